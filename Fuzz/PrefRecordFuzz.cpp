// Arbitrary bytes as an account record and as a character record, at their own version and
// relabelled with every older one so the upgrade steps see them too. No input may crash, read
// outside the record or leave a stored string unterminated.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Main/ProgramModules.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefRecord.h"

namespace {

void Check() {
    for (unsigned i = 0; i < PREF_STRINGS; ++i) {
        const char16_t *text = PrefGetString(i);
        unsigned n = 0;
        while (n < PREF_STRING_CHARS && text[n])
            ++n;
        if (n >= PREF_STRING_CHARS)
            __builtin_trap();
    }
    for (unsigned i = 0; i < PREF_ENUMS; ++i)
        PrefGetEnum(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_ready = [] {
        // The mapped values ask the interface's tables, which the registration names.
        ProgramRegisterModules();
        // No archive here: the local file is not read.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        return true;
    }();
    (void)s_ready;
    std::vector<uint8_t> copy(data, data + size);
    PrefLoadAccount((unsigned)copy.size(), copy.empty() ? nullptr : copy.data());
    PrefLoadCharacter((unsigned)copy.size(), copy.empty() ? nullptr : copy.data());
    if (copy.size() >= 2) {
        for (unsigned version = 0; version < PREF_ACCOUNT_RECORD_VERSION; ++version) {
            copy[0] = (uint8_t)version;
            copy[1] = 0;
            std::vector<uint8_t> exact(copy);
            PrefLoadAccount((unsigned)exact.size(), exact.data());
            if (version < PREF_CHARACTER_RECORD_VERSION)
                PrefLoadCharacter((unsigned)exact.size(), exact.data());
        }
    }
    Check();
    PrefResetAccount();
    PrefResetCharacter();
    return 0;
}
