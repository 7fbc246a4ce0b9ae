// Arbitrary bytes as a character summary record, as they come and relabelled with every stored
// version so the upgrade steps see them too. No input may crash or read outside the record, and a
// record read is written back and read again to the same data.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Char/CharSummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    for (int version = -1; version <= 7; ++version) {
        if (version >= 0 && copy.size() >= 2) {
            copy[0] = (uint8_t)version;
            copy[1] = 0;
        }
        CharSummaryData out;
        BOOL upgraded;
        if (!CharSummaryRead((unsigned)copy.size(), copy.empty() ? nullptr : copy.data(), &out, &upgraded))
            continue;
        TArray<u8> again;
        CharSummaryData back;
        if (!CharSummaryWrite(&out, &again) || !CharSummaryRead(again.Count(), again.Ptr(), &back, &upgraded) ||
            memcmp(&back, &out, sizeof(out)) != 0 || upgraded)
            __builtin_trap();
    }
    return 0;
}
