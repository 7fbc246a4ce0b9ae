// Small services against plain references, each pair timed in the same run; the counter
// "ratio" is our time over the reference's (below 1: ours is faster).
//   - CIdCache::Contains, hits and misses, against std::unordered_set<u32>;
//   - SpaceAlloc/SpaceFree of 4-64 KiB buffers against malloc/free;
//   - ProfileParse of a 1 MiB profile against a plain UTF-16 line splitter over the same text.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Base/Services/IdCache.h"
#include "Base/Services/Profile.h"
#include "Base/Services/Space.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times three services and their plain counterparts with one shared pattern. In each pass a
// benchmark runs both sides over identical input, one after the other, and Seconds adds the wall
// time of each to its own total. Report then turns the two totals into nanoseconds per item and a
// ratio. Input is built before the loop from fixed seeds or fixed text, so every run of the
// program measures the same work.
template <class Fn>
double Seconds(Fn fn) {
    auto t0 = Clock::now();
    fn();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Takes total seconds for both sides and the number of items each handled. For example, 0.002 s
// over 65536 items is about 30.5 ns each; the ratio does not depend on the item count.
void Report(benchmark::State &state, double ours, double ref, double items) {
    state.counters["ours_ns"] = ours * 1e9 / items;
    state.counters["ref_ns"] = ref * 1e9 / items;
    state.counters["ratio"] = ours / ref;
}

// ---- id sets ------------------------------------------------------------------------------------

void BM_IdCacheContainsVsUnorderedSet(benchmark::State &state) {
    const unsigned ids = (unsigned)state.range(0);
    std::mt19937 rng(37);
    std::vector<u32> members(ids), probes(1 << 16);
    for (u32 &id : members)
        id = rng() | 1;  // odd ids are members
    // Odd positions pick a member and even ones clear the lowest bit. Members are all odd, so an
    // even probe can never match by chance.
    for (unsigned i = 0; i < probes.size(); ++i)
        probes[i] = i & 1 ? members[rng() % ids] : rng() & ~1u;  // half hits, half misses
    CIdCache cache;
    cache.AddArray(ids, members.data());
    std::unordered_set<u32> reference(members.begin(), members.end());
    double ours = 0, ref = 0;
    // Both sides add to this sum, and its use after the loop keeps the compiler from dropping the
    // lookups.
    unsigned found = 0;
    for (auto _ : state) {
        ours += Seconds([&] {
            for (u32 id : probes)
                found += cache.Contains(id);
        });
        ref += Seconds([&] {
            for (u32 id : probes)
                found += (unsigned)reference.count(id);
        });
    }
    benchmark::DoNotOptimize(found);
    Report(state, ours, ref, (double)state.iterations() * (double)probes.size());
}
BENCHMARK(BM_IdCacheContainsVsUnorderedSet)->Arg(1000)->Arg(100000);

// ---- scratch buffers ----------------------------------------------------------------------------

void BM_SpaceVsMalloc(benchmark::State &state) {
    std::mt19937 rng(41);
    std::vector<unsigned> sizes(4096);
    // The modulus is 61441, so sizes run from 4096 to 65536 with both ends included.
    for (unsigned &size : sizes)
        size = 4096 + rng() % (65536 - 4096 + 1);
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ours += Seconds([&] {
            for (unsigned size : sizes) {
                void *p = SpaceAlloc(size, FALSE);
                benchmark::DoNotOptimize(p);
                SpaceFree(p);
            }
        });
        ref += Seconds([&] {
            for (unsigned size : sizes) {
                void *p = malloc(size);
                // Without this the compiler may remove a malloc and free pair whose memory is
                // never used.
                benchmark::DoNotOptimize(p);
                free(p);
            }
        });
    }
    // An item here is one allocation together with its free, 4096 of them per pass.
    Report(state, ours, ref, (double)state.iterations() * (double)sizes.size());
}
BENCHMARK(BM_SpaceVsMalloc);

// ---- profiles -----------------------------------------------------------------------------------

// About 1 MiB of UTF-16: 64 sections of keys with one to three values, comments and blank lines.
const std::u16string &ProfileText() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::u16string text = [] {
        // The text opens with a byte order mark, which SplitLines steps over.
        std::u16string utf16(1, u'\uFEFF');
        // Widens byte by byte, which is right for ASCII only.
        auto add = [&utf16](const char *ascii) {
            while (*ascii)
                utf16.push_back((char16_t)*ascii++);
        };
        char line[128];
        // A char16_t is two bytes, hence the doubling. The size is tested between sections, so the
        // text ends a little over 1 MiB. Names wrap at 64: the section after Section63 is Section0
        // again, so the parser meets repeated sections.
        for (unsigned section = 0; utf16.size() * 2 < (1u << 20); ++section) {
            snprintf(line, sizeof(line), "[Section%u]\r\n; settings\r\n", section % 64);
            add(line);
            for (unsigned key = 0; key < 40; ++key) {
                // Every third key has a number alone, the others three values, one of them quoted
                // with a comma inside. In section 2, key 1 gives 1 * 7919 + 2 = 7921 followed by
                // the two texts, while key 3 gives just 23759.
                snprintf(line, sizeof(line), "Key%u = %u%s\r\n", key, key * 7919 + section,
                         key % 3 ? ", \"a, b\", text value" : "");
                add(line);
            }
            add("\r\n");
        }
        return utf16;
    }();
    return text;
}

// The reference: the text cut into lines, each line's '=' found.
unsigned SplitLines(const std::u16string &text) {
    unsigned keys = 0;
    // Skipping one character for the mark requires a text that is not empty.
    const char16_t *p = text.data() + 1, *end = text.data() + text.size();
    while (p < end) {
        const char16_t *line = p;
        while (p < end && *p != u'\r' && *p != u'\n')
            ++p;
        // Stops at the first '=', so a line counts once however many it holds.
        for (const char16_t *q = line; q < p; ++q)
            if (*q == u'=') {
                ++keys;
                break;
            }
        // Takes a whole run of line ends at once, so CR LF and blank lines yield no extra lines,
        // and the outer loop moves on even when it starts on a line end.
        while (p < end && (*p == u'\r' || *p == u'\n'))
            ++p;
    }
    return keys;
}

void BM_ProfileParseVsLineSplitter(benchmark::State &state) {
    const std::u16string &text = ProfileText();
    double ours = 0, ref = 0;
    unsigned keys = 0;
    for (auto _ : state) {
        // Each pass parses into a new profile; creating and closing it stays outside the time
        // credited to the parser.
        HProfile profile = ProfileCreate();
        ours += Seconds([&] { ProfileParse(profile, text.c_str()); });
        HandleClose(profile);
        ref += Seconds([&] { keys += SplitLines(text); });
    }
    benchmark::DoNotOptimize(keys);
    state.counters["text_MiB"] = (double)text.size() * 2 / (1 << 20);
    // The item is a whole parse, so ours_ns and ref_ns are nanoseconds per text, not per key.
    Report(state, ours, ref, (double)state.iterations());
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size() * 2);
}
BENCHMARK(BM_ProfileParseVsLineSplitter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
