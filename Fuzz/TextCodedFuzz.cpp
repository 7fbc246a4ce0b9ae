// Coded strings from the servers: the bytes as 16-bit words are checked with TextValidateCoded,
// and only valid strings reach the parser passes. The same words as display text go through the
// grammar fix-ups in every language.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextParser.h"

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

const char16_t *ResolveProc(unsigned value) {
    static const char16_t name[] = {0x0107, 0};
    return value & 1 ? name : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16)
        return 0;
    EnsureContext();

    std::vector<char16_t> words(size / 2 + 1);
    memcpy(words.data(), data, size / 2 * 2);
    words[size / 2] = 0;
    const char16_t *coded = words.data();
    const char16_t *term = coded + StrLen(coded) + 1;

    if (TextValidateCoded(coded)) {
        TArray<u32> ids;
        if (CParser::CollectIds(coded, term, &ids) != term || !ids.Count())
            abort();
        for (u32 id : ids) {
            u64 key = 0;
            CParser::FindKey(coded, term, id, &key);
        }
        TArray<char16_t> dest;
        TArray<u32> ready;
        CParser::Substitute(coded, term, ids[0], u"%num1% %str1%[s]", &dest, &ready);
        if (CParser::Validate(dest.Ptr(), dest.Term(), FALSE) != dest.Term())
            abort();
        const char16_t *resolved = TextResolveParams(coded, 13, 15, ResolveProc);
        if (!TextValidateCoded(resolved))
            abort();
        TextReleaseBuffers();
    }

    // Display text holds no control characters but the words between literal runs.
    for (char16_t &ch : words) {
        if (ch && ch < 10 && ch != 1 && ch != 3)
            ch = u' ';
    }
    for (unsigned language : {0u, 1u, 2u, 3u, 4u, 5u, 7u}) {
        TArray<char16_t> text;
        CFixup::Apply(&text, words.data(), language, language & 1);
        if (!text.Count() || text.Top())
            abort();
    }
    return 0;
}
