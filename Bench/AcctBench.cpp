// Template codes decoded and encoded, against OpenSSL's base64 block calls on text and bytes of
// the same lengths (the same six-bit mapping without its validation); and the template store's
// load of 9,900 files in 100 folders (10,000 entries, the walk's limit) against
// `find DIR -name '*.txt'` on the same tree.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Bench/BenchContext.h"
#include "Client/Account/AcctStore.h"
#include "Client/Const/Const.h"

// Runs two groups of benchmarks. The codec group builds its records from a fixed seed and turns
// them into codes before the timed loops, so our decoder, our encoder and both OpenSSL loops work
// on the same 1,000 records or on lengths taken from them. The walk group shares one directory
// tree, built on first use, whose constructor also points XDG_DATA_HOME at it. That is why the
// load benchmark asks for the tree before it creates its own program context.
extern char **environ;

namespace {

constexpr unsigned CODES = 1000;

// Valid skill records of a profession, its attributes and template skills.
std::vector<TemplateSkillData> Records() {
    // The seed is fixed, so repeated calls return equal records and the benchmarks stay
    // comparable.
    std::mt19937 rng(111);
    std::vector<TemplateSkillData> records;
    while (records.size() < CODES) {
        TemplateSkillData d = {};
        d.profPrimary = 1 + rng() % 10;
        unsigned cursor = 0;
        // The enumerator runs before the count is tested, so with four attributes already stored a
        // fifth may be fetched and is then dropped.
        for (unsigned a; (a = ConstAttribEnumByProfession(d.profPrimary, &cursor)) < CHAR_ATTRIBS && d.attribCount < 4;) {
            d.attrib[d.attribCount] = a;
            d.attribValue[d.attribCount++] = rng() % 13;
        }
        unsigned n = 0;
        // Ids rise by 1 to 40 a step, so no skill repeats within a record. Reaching SKILLS before
        // eight matches leaves the remaining slots zero from the initialiser.
        for (u32 s = 1 + rng() % 500; s < SKILLS && n < 8; s += 1 + rng() % 40) {
            const SkillConst *k = ConstSkillGet(s);
            if (k->smallValues[3] == 1 && (k->profession == 0 || k->profession == d.profPrimary))
                d.skill[n++] = s;
        }
        records.push_back(d);
    }
    return records;
}

std::vector<std::u16string> Codes(const std::vector<TemplateSkillData> &records) {
    std::vector<std::u16string> codes;
    for (const TemplateSkillData &d : records) {
        TArray<char16_t> code;
        AcctTemplateSkillToCode(&d, &code);
        // Built from a bare pointer, the string ends at the first zero character, so the encoder's
        // array must carry a terminator.
        codes.emplace_back(code.Ptr());
    }
    return codes;
}

void BM_TemplateDecode(benchmark::State &state) {
    std::vector<std::u16string> codes = Codes(Records());
    unsigned valid = 0;
    for (auto _ : state)
        for (const std::u16string &code : codes) {
            TemplateSkillData d;
            int error;
            valid += AcctTemplateSkillFromCode(code.c_str(), &d, &error);
        }
    // The return values must add up to exactly one per code and iteration; a single refused code
    // marks the run as failed.
    if (valid != CODES * state.iterations())
        state.SkipWithError("a code did not decode");
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_TemplateDecode)->Unit(benchmark::kMicrosecond);

void BM_TemplateEncode(benchmark::State &state) {
    std::vector<TemplateSkillData> records = Records();
    TArray<char16_t> code;
    for (auto _ : state)
        for (const TemplateSkillData &d : records) {
            AcctTemplateSkillToCode(&d, &code);
            // Hands the result to an opaque use, so the compiler cannot treat the encoding as dead
            // work.
            benchmark::DoNotOptimize(code.Ptr());
        }
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_TemplateEncode)->Unit(benchmark::kMicrosecond);

// Base64 text of each code's length (rounded up to whole blocks) decoded with EVP_DecodeBlock.
void BM_OpenSslDecodeBlock(benchmark::State &state) {
    std::vector<std::u16string> codes = Codes(Records());
    std::vector<std::string> texts;
    for (const std::u16string &code : codes) {
        std::string text(code.begin(), code.end());
        // EVP_DecodeBlock takes whole groups of four characters: 22 characters become (22 + 3) / 4
        // * 4 = 24, the last two being 'A', six zero bits each.
        text.resize((text.size() + 3) / 4 * 4, 'A');
        texts.push_back(text);
    }
    // Four characters decode to three bytes, so the buffer serves texts of up to 1,364 characters
    // (1,023 bytes).
    unsigned char out[1024];
    for (auto _ : state)
        for (const std::string &text : texts)
            benchmark::DoNotOptimize(EVP_DecodeBlock(out, (const unsigned char *)text.data(), (int)text.size()));
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_OpenSslDecodeBlock)->Unit(benchmark::kMicrosecond);

void BM_OpenSslEncodeBlock(benchmark::State &state) {
    std::vector<std::u16string> codes = Codes(Records());
    std::vector<std::string> bytes;
    for (const std::u16string &code : codes)
        bytes.emplace_back(code.size() * 6 / 8, '\x5a');
    // Encoding writes four characters per started group of three bytes plus a terminating zero, so
    // 765 input bytes (1,021 written) are the most that fit.
    unsigned char out[1024];
    for (auto _ : state)
        for (const std::string &b : bytes)
            benchmark::DoNotOptimize(EVP_EncodeBlock(out, (const unsigned char *)b.data(), (int)b.size()));
    state.SetItemsProcessed(state.iterations() * CODES);
}
BENCHMARK(BM_OpenSslEncodeBlock)->Unit(benchmark::kMicrosecond);

// ---- the store's walk ----------------------------------------------------------------------------
constexpr unsigned FOLDERS = 100;
// Each folder counts as an entry beside its files: 100 * (1 + 99) = 10,000.
constexpr unsigned FILES_PER_FOLDER = 99;

// Left in the temporary folder for the process's life; `make bench` runs are short.
struct Tree {
    std::string root;
    std::string skills;
    Tree() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char temp[] = "/tmp/vy-acct-bench-XXXXXX";
        root = mkdtemp(temp) ? temp : "/tmp";
        // Must precede the path query: the loop that makes the directories presumes that the
        // returned path begins with root.
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        BenchProgramContext context;
        char16_t path[OS_MAX_PATH];
        AccountCliTemplateGetDirPath(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, path);
        for (const char16_t *p = path; *p; ++p)
            skills += (char)*p;
        // Creates each missing level below root in turn. With root /tmp/x and skills /tmp/x/a/b it
        // makes /tmp/x/a, then finds no further slash; substr(0, npos) is the whole path, so
        // /tmp/x/a/b is made before the break.
        for (size_t at = skills.find('/', root.size() + 1);; at = skills.find('/', at + 1)) {
            mkdir(skills.substr(0, at).c_str(), 0700);
            if (at == std::string::npos)
                break;
        }
        for (unsigned f = 0; f < FOLDERS; ++f) {
            std::string folder = skills + "/folder" + std::to_string(f);
            mkdir(folder.c_str(), 0700);
            // Inside the if, f is the open file and hides the folder counter. A file that cannot
            // be created is skipped here and shows later as a wrong count in BM_TemplateLoad.
            for (unsigned i = 0; i < FILES_PER_FOLDER; ++i)
                if (FILE *f = fopen((folder + "/build " + std::to_string(i) + ".txt").c_str(), "w")) {
                    fputs("OQAAAAAAAAAAAAAA", f);
                    fclose(f);
                }
        }
    }
};

Tree &TheTree() {
    // The library may call a benchmark function several times while it settles the iteration
    // count; the static keeps the tree from being built again.
    static Tree tree;
    return tree;
}

void BM_TemplateLoad(benchmark::State &state) {
    TheTree();
    BenchProgramContext context;
    unsigned count = 0;
    for (auto _ : state) {
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
        count = 0;
        // id is the enumeration's cursor: it starts at 0 and each call advances it. The
        // enumeration is timed along with the unload and load.
        for (unsigned id = 0; AccountCliTemplateFileEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"\\", &id);)
            ++count;
    }
    // count restarts in each iteration, so this checks the last one.
    if (count != FOLDERS * FILES_PER_FOLDER)
        state.SkipWithError("the walk missed templates");
    state.SetItemsProcessed(state.iterations() * FOLDERS * FILES_PER_FOLDER);
}
BENCHMARK(BM_TemplateLoad)->Unit(benchmark::kMillisecond);

void BM_FindTxt(benchmark::State &state) {
    Tree &tree = TheTree();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        // No shell is involved, so the pattern reaches find unexpanded and needs no quotes.
        const char *argv[] = {"find", tree.skills.c_str(), "-name", "*.txt", nullptr};
        pid_t pid;
        // Stays -1 if the spawn fails, so one test below catches both a failed start and a nonzero
        // exit.
        int status = -1;
        if (posix_spawnp(&pid, "find", &actions, nullptr, (char *const *)argv, environ) == 0)
            waitpid(pid, &status, 0);
        if (status != 0)
            state.SkipWithError("find failed");
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetItemsProcessed(state.iterations() * FOLDERS * FILES_PER_FOLDER);
}
BENCHMARK(BM_FindTxt)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
