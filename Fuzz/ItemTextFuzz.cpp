// Item codes from the server through the item text builder. Input: a 32-byte header (quantity,
// type, scaling, build flags, item flags, unit value, price tag, base-name length in words), the
// base name's 16-bit words, then the code words. Every text built must be valid coded text, and
// nothing may assert, whatever the words name.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Item/ItemText.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"

namespace {

PropContext *s_context;

void EndContext() {
    PropContextSet(nullptr);
    PropContextDestroy(s_context);
}

void EnsureContext() {
    static bool s_ready = [] {
        ProgramRegisterModules();
        s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_context);
        atexit(EndContext);
        return true;
    }();
    (void)s_ready;
}

void Check(const TArray<char16_t> &text) {
    if (text.Count() && !TextValidateCoded(text.Ptr()))
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 32 || size > 1 << 14)
        return 0;
    EnsureContext();
    u32 head[8];
    memcpy(head, data, sizeof head);
    data += 32;
    size -= 32;
    size_t baseWords = head[7] % 64;
    if (baseWords * 2 > size)
        baseWords = size / 2;
    std::vector<char16_t> base(baseWords + 1, 0);
    memcpy(base.data(), data, baseWords * 2);
    data += baseWords * 2;
    size -= baseWords * 2;
    std::vector<u32> code(size / 4);
    if (!code.empty())
        memcpy(code.data(), data, code.size() * 4);

    TArray<char16_t> name, single, description;
    ItemNameBuild(base.data(), head[0], head[1] % 46, head[2], head[3], head[4], head[5], head[6], (u32)code.size(),
                  code.data(), &name, &single, &description);
    Check(name);
    Check(single);
    Check(description);
    TextReleaseBuffers();
    return 0;
}
