// One 122-unit chat line through the character rule and then the word filter at level 3, timed
// alternately with a plain copy of the same line in one run: nanoseconds per line for both and
// their ratio (how many copies one filtered line costs).
// The chat client's filter with a 500-word list of ChatFilter.ini on 200,000 generated lines, in
// the same run as `LC_ALL=C grep -F -i -o -f` on the same lines and words and (where CMake finds
// it) Hyperscan's block mode over one caseless literal database: lines per second of each and the
// filter's rate over theirs. The chat dump of those lines (UTF-16LE, CRLF, synced to disk) against
// `iconv -f UTF-8 -t UTF-16LE` of the same text: MB of UTF-16 written per second and the ratio.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#ifdef VY_BENCH_HYPERSCAN
#include <hs/hs.h>
#endif

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsStr.h"
#include "Bench/BenchChild.h"
#include "Bench/BenchContext.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatInt.h"
#include "Net/GameLib/ChatText.h"

static void BM_ChatLineVsCopy(benchmark::State &state) {
    // Mixed case, punctuation, a listed word, a split one and full-width letters: every path.
    const char16_t line[] =
        u"Anyone up for the Grumbix run? We need a healer, p.l o r f; blat! "
        u"\uFF47\uFF4F\uFF4F\uFF44 luck all, meet at the gate in 5 minutes, bring mana";
    static_assert(sizeof(line) / sizeof(line[0]) == 123);
    char16_t dst[122];
    using Clock = std::chrono::steady_clock;
    Clock::duration filter{}, copy{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        u32 failure;
        ChatTextFilter(dst, line, 122, 0, FALSE, &failure);
        ChatFilterProfanity(dst, 3);
        benchmark::DoNotOptimize(dst);
        auto t1 = Clock::now();
        memcpy(dst, line, sizeof(dst));
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        filter += t1 - t0;
        copy += t2 - t1;
    }
    double n = (double)state.iterations();
    double filterNs = std::chrono::duration<double, std::nano>(filter).count() / n;
    double copyNs = std::chrono::duration<double, std::nano>(copy).count() / n;
    state.counters["filter_ns_per_line"] = filterNs;
    state.counters["copy_ns_per_line"] = copyNs;
    state.counters["filter_over_copy"] = filterNs / copyNs;
}
BENCHMARK(BM_ChatLineVsCopy);

namespace {

constexpr unsigned kLines = 200000;
constexpr unsigned kWords = 500;
using Clock = std::chrono::steady_clock;

struct Corpus {
    std::string home;       // XDG_DATA_HOME of the run
    std::string userData;   // the user data folder inside it
    std::string wordsFile;  // one word a line, for grep
    std::string linesFile;  // UTF-8, one line a line
    std::vector<std::string> words;
    std::vector<std::string> lines;
    std::u16string text;  // every line, each ended by a line feed
};

std::string RandomWord(std::mt19937 &rng, unsigned minLen, unsigned maxLen) {
    std::string w(std::uniform_int_distribution<unsigned>(minLen, maxLen)(rng), 'a');
    for (char &c : w)
        c = (char)('a' + rng() % 26);
    return w;
}

const Corpus &GetCorpus() {
    static const Corpus s_corpus = [] {
        static BenchProgramContext s_context;
        Corpus c;
        char home[] = "/tmp/vy-chatbench-XXXXXX";
        if (!mkdtemp(home))
            abort();
        c.home = home;
        static std::string s_home = home;
        atexit([] { Run({"/bin/rm", "-rf", s_home}); });
        setenv("XDG_DATA_HOME", home, 1);
        char16_t folder[1024];
        InstallGetUserDataPath(folder, 1024);
        char folder8[4096];
        OsStrToUtf8Strict(folder8, folder, sizeof(folder8));
        c.userData = folder8;
        mkdir(c.userData.c_str(), 0700);
        std::mt19937 rng(128);
        while (c.words.size() < kWords) {
            std::string w = RandomWord(rng, 4, 8);
            bool seen = false;
            for (const std::string &o : c.words)
                seen |= o == w;
            if (!seen)
                c.words.push_back(w);
        }
        std::ofstream ini(c.userData + "/ChatFilter.ini", std::ios::binary);
        std::ofstream words(c.wordsFile = c.home + "/words.txt", std::ios::binary);
        ini << "[ChatFilter]\r\n";
        for (const std::string &w : c.words) {
            ini << w << " = Censor\r\n";
            words << w << "\n";
        }
        const char *seps[] = {" ", " ", " ", ", ", ". ", "! ", " - "};
        std::ofstream lines(c.linesFile = c.home + "/lines.txt", std::ios::binary);
        for (unsigned i = 0; i < kLines; ++i) {
            std::string line;
            const unsigned tokens = 5 + rng() % 8;
            for (unsigned t = 0; t < tokens; ++t) {
                std::string w = rng() % 10 ? RandomWord(rng, 2, 8) : c.words[rng() % kWords];
                if (rng() % 4 == 0)
                    w[0] = (char)(w[0] - 32);
                line += w;
                if (t + 1 < tokens)
                    line += seps[rng() % 7];
            }
            lines << line << "\n";
            c.text.append(line.begin(), line.end());
            c.text.push_back(u'\n');
            c.lines.push_back(std::move(line));
        }
        return c;
    }();
    return s_corpus;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

#ifdef VY_BENCH_HYPERSCAN
int OnMatch(unsigned, unsigned long long, unsigned long long, unsigned, void *count) {
    ++*(u64 *)count;
    return 0;
}
#endif

void BM_ChatFilterListVsGrepAndHyperscan(benchmark::State &state) {
    const Corpus &c = GetCorpus();
    std::vector<std::u16string> lines;
    for (const std::string &l : c.lines)
        lines.emplace_back(l.begin(), l.end());
#ifdef VY_BENCH_HYPERSCAN
    std::vector<const char *> exprs;
    std::vector<unsigned> flags(kWords, HS_FLAG_CASELESS), ids(kWords);
    std::vector<size_t> lens;
    for (unsigned i = 0; i < kWords; ++i) {
        exprs.push_back(c.words[i].c_str());
        lens.push_back(c.words[i].size());
        ids[i] = i;
    }
    hs_database_t *db = nullptr;
    hs_compile_error_t *error = nullptr;
    if (hs_compile_lit_multi(exprs.data(), flags.data(), ids.data(), lens.data(), kWords, HS_MODE_BLOCK, nullptr,
                             &db, &error) != HS_SUCCESS) {
        state.SkipWithError(error ? error->message : "hs_compile_lit_multi");
        return;
    }
    hs_scratch_t *scratch = nullptr;
    hs_alloc_scratch(db, &scratch);
    Clock::duration hyperscan{};
    u64 hsMatches = 0;
#endif
    Clock::duration filter{}, grep{};
    u64 censored = 0;
    for (auto _ : state) {
        ChatFilterResetForTest();
        std::u16string buffer;
        auto t0 = Clock::now();
        for (const std::u16string &l : lines) {
            buffer = l;
            ChatFilterText(buffer.data(), 0);
            censored += buffer != l;
        }
        auto t1 = Clock::now();
        Run({"/usr/bin/grep", "-F", "-i", "-o", "-f", c.wordsFile, c.linesFile}, {"LC_ALL=C"}, "/dev/null");
        auto t2 = Clock::now();
        filter += t1 - t0;
        grep += t2 - t1;
#ifdef VY_BENCH_HYPERSCAN
        auto t3 = Clock::now();
        for (const std::string &l : c.lines)
            hs_scan(db, l.data(), (unsigned)l.size(), 0, scratch, OnMatch, &hsMatches);
        hyperscan += Clock::now() - t3;
#endif
    }
    const double n = (double)state.iterations() * kLines;
    state.counters["filter_lines_per_s"] = n / Seconds(filter);
    state.counters["grep_lines_per_s"] = n / Seconds(grep);
    state.counters["filter_over_grep"] = Seconds(grep) / Seconds(filter);
    state.counters["censored_lines"] = (double)censored / (double)state.iterations();
#ifdef VY_BENCH_HYPERSCAN
    state.counters["hyperscan_lines_per_s"] = n / Seconds(hyperscan);
    state.counters["filter_over_hyperscan"] = Seconds(hyperscan) / Seconds(filter);
    hs_free_scratch(scratch);
    hs_free_database(db);
#endif
}
BENCHMARK(BM_ChatFilterListVsGrepAndHyperscan)->Iterations(1)->Unit(benchmark::kMillisecond);

void RemoveDumps(const std::string &folder) {
    if (DIR *dir = opendir(folder.c_str())) {
        while (const dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                unlink((folder + "/" + e->d_name).c_str());
        closedir(dir);
    }
}

void BM_ChatDumpVsIconv(benchmark::State &state) {
    const Corpus &c = GetCorpus();
    const std::string dumps = c.userData + "/ChatDump", out = c.home + "/iconv.out";
    Clock::duration dump{}, iconv{};
    for (auto _ : state) {
        auto t0 = Clock::now();
        ChatLogDumpWrite(c.text.c_str());
        auto t1 = Clock::now();
        Run({"/usr/bin/iconv", "-f", "UTF-8", "-t", "UTF-16LE", "-o", out, c.linesFile});
        auto t2 = Clock::now();
        dump += t1 - t0;
        iconv += t2 - t1;
        RemoveDumps(dumps);
    }
    const double mb = (double)state.iterations() * 2.0 * (double)c.text.size() / 1e6;
    state.counters["dump_mb_per_s"] = mb / Seconds(dump);
    state.counters["iconv_mb_per_s"] = mb / Seconds(iconv);
    state.counters["dump_over_iconv"] = Seconds(iconv) / Seconds(dump);
}
BENCHMARK(BM_ChatDumpVsIconv)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
