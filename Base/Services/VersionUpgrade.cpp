#include "Base/Services/VersionUpgrade.h"

unsigned VersionUpgrade(unsigned bytes, const void *data, unsigned fromVersion, unsigned toVersion,
                        const VersionUpgradeStep steps[], void *context, TArray<u8> *out) {
    ASSERT(out);
    ASSERT(data || !bytes);
    // Steps write alternately into out and the scratch array; the current record is the other.
    TArray<u8> scratch;
    scratch.SetGrowStep(256);
    TArray<u8> *current = nullptr;  // NULL: the caller's data
    unsigned version = fromVersion;
    for (; version < toVersion; ++version) {
        if (!steps[version])
            break;
        TArray<u8> *dst = current == out ? &scratch : out;
        dst->SetCountFewer(0);
        if (!steps[version](bytes, data, context, dst))
            break;
        current = dst;
        data = dst->Ptr();
        bytes = dst->Count();
    }
    if (current != out)
        out->Assign((const u8 *)data, bytes);
    return version;
}
