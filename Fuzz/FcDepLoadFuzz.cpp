// Dependency lists from a server: a list either loads whole, expands to each id once, or is
// refused with nothing loaded.
#include <cstdint>
#include <cstdlib>
#include <unordered_set>

#include "Net/FileCli/FcDep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    FcDepFreeAll();
    int error = FcDepLoad((unsigned)size, data);
    TArray<FcDepPair> all;
    FcDepGetAll(&all);
    if (error && all.Count())
        abort();
    TArray<FcDepPair> strict;
    if ((FcDepParseStrict((unsigned)size, data, &strict) != 0) != (error && error <= 5))
        abort();
    TArray<FcDepPair> pairs(all);
    FcDepSortContext *ctx = nullptr;
    FcDepExpand(&pairs, &ctx, FALSE);
    FcDepSortFree(ctx);
    std::unordered_set<u32> seen;
    for (const FcDepPair &p : pairs)
        if (!seen.insert(p.baseId).second)
            abort();
    if (pairs.Count() != all.Count())
        abort();
    FcDepFreeAll();
    return 0;
}
