/*
 * Tests the sound script interpreter, first by itself and then inside the running engine. The
 * project's Python assembler turns script text into file images, which are loaded as code and run
 * by a context one step at a time; a step returns the milliseconds until the next one is due, or 0
 * when the script has finished. The first fixture never starts the engine, so sounds a script
 * plays go on until they are stopped, and tests compare the interpreter's state after a step. The
 * second fixture plays real script files on a recording device, where SndUpdate steps the scripts
 * on a clock the tests advance.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/Support/SndRecordingDevice.h"
#include "Tests/TestSupport.h"

namespace snd_script_test {

// Script sources travel to Python as hex digits, so quotes, backslashes and line breaks in them
// cannot end the string literal they are put in: a line break becomes 0a.
std::string Hex(const std::string &text) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string out;
    // Unsigned, because a byte of 0x80 or more could otherwise be negative and index before the
    // digits.
    for (unsigned char c : text) {
        out += DIGITS[c >> 4];
        out += DIGITS[c & 15];
    }
    return out;
}

// Takes two digits a byte and ignores an odd one at the end. Writing the test as i + 1 < size, and
// not i < size - 1, keeps an empty string from wrapping around.
std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

// The file images Tools/sound/sndasm.py makes of the sources, in one run of the assembler.
std::vector<std::string> Assemble(const std::vector<std::string> &sources) {
    // Python decodes each source, assembles it and writes one line of hex for each image to the
    // path in its first argument. The images come back in the order of the sources.
    std::string script = "import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/sound')\nimport sndasm\n"
                         "srcs = [";
    for (const std::string &source : sources)
        script += "'" + Hex(source) + "',";
    script += "]\nopen(sys.argv[1], 'w').write('\\n'.join(sndasm.script_file(bytes.fromhex(s).decode()).hex() "
              "for s in srcs))\n";
    const std::string out = TestPythonOutput(script.c_str());
    std::vector<std::string> images;
    size_t start = 0;
    while (start < out.size()) {
        // The lines are joined and not terminated, so the last one ends with the text and has no
        // line break to find.
        size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        images.push_back(Unhex(out.substr(start, end - start)));
        start = end + 1;
    }
    EXPECT_EQ(images.size(), sources.size()) << "the assembler did not run";
    // Callers index the result by source. After a failed run they get empty images, and the test
    // fails instead of reading past the end.
    images.resize(sources.size());
    return images;
}

std::string Assemble(const std::string &source) {
    // The vector type is spelled out, since a bare {source} could choose this overload again and
    // never return.
    return Assemble(std::vector<std::string>{source})[0];
}

// The path matters even though no such file is read: names inside the script are resolved against
// its folder, so a.mp3 becomes scripts/a.mp3. Callers go on using the code after the RIFF handle
// is closed here, and often after the image itself is destroyed.
HSndScriptCode Load(const std::string &image, const char16_t *path = u"scripts/test.snd") {
    HRiff riff = RiffOpen(0, (unsigned)image.size(), image.data());
    EXPECT_NE(riff, nullptr);
    if (!riff)
        return nullptr;
    HSndScriptCode code = SndScriptCodeLoad(path, riff);
    HandleClose(riff);
    return code;
}

// Contexts on the engine before it starts: plays make handles of the null device, which report
// playing until stopped.
class SndScriptTest : public ::testing::Test {
protected:
    void SetUp() override { SndResetForTest(); }
    void TearDown() override {
        // Contexts are closed before the code they run.
        for (HSndScriptContext context : m_contexts)
            HandleClose(context);
        for (HSndScriptCode code : m_codes)
            HandleClose(code);
        SndResetForTest();
    }
    // Loads the code anew for each context, so two contexts of one image share nothing through it.
    // Both handles are recorded for TearDown. Returns null when the image does not load.
    HSndScriptContext Context(const std::string &image, u32 ownerFlags = 0, const Coord3f &position = {1, 2, 3}) {
        HSndScriptCode code = Load(image);
        if (!code)
            return nullptr;
        m_codes.push_back(code);
        HSndScriptContext context = SndScriptContextCreate(code, &position, 40.0f, ownerFlags);
        m_contexts.push_back(context);
        return context;
    }
    // Returns a snapshot, so take a new one after each step whose effect is to be seen.
    SndScriptStateForTest State(HSndScriptContext context) {
        SndScriptStateForTest state;
        SndScriptGetStateForTest(context, &state);
        return state;
    }
    std::vector<HSndScriptCode> m_codes;
    std::vector<HSndScriptContext> m_contexts;
};

// ---- the opcode table -------------------------------------------------------------------------------

using Check = void (*)(const SndScriptStateForTest &);

struct Row {
    const char *name;
    const char *source;
    // Stacks are listed from the bottom, the top being last: sub on {5, 7} computes 5 - 7 and
    // leaves {-2}.
    std::vector<int> before, after;
    u32 flags;  // pending flags after the step
    // A stopped script has a program counter of -1 and its step returns 0.
    bool stopped;
    // Given to the context when it is created. The row named important shows them reach the
    // pending flags: 0x2000 becomes 0x2001.
    u32 ownerFlags = 0;
    Check check = nullptr;
    // Normally the 1000 of the wait appended to each running row. The wait row yields its own 100.
    // The full stack row yields 32, because its push of 99 was dropped and the wait took the old
    // top.
    u32 ms = 1000;  // what a running row's step yields
};

const u32 KEY_SOUND = 0x30000010;

void ExpectPan(const SndScriptStateForTest &s, float pan) {
    EXPECT_FLOAT_EQ(s.pending.pan, pan);
}

// Many rows pin down what a bad operand does, and the instructions differ. Out of range, vol, pan
// and freq store a fallback and stop the script, as 19 for freq leaves 0.2, while volmb and mode3d
// go on. Signed comparison is traced by lt on {0, -1, 0}: -1 < 0 gives 1, then 0 < 1 gives 1; an
// unsigned comparison would end in 0.
const Row ROWS[] = {
    {"locals", "push 7\nstl 3\ndrop\nldl 3\nldl 4", {}, {7, 0}, 1, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.locals[3], 7); }},
    {"ldl beyond the locals uses local 0", "push 5\nstl 0\ndrop\nldl 32", {}, {5}, 1, true},
    {"stl on an empty stack", "stl 0\npush 1", {}, {}, 1, true},
    {"push i32", "push -5\npush 0x7fffffff", {}, {-5, 0x7fffffff}, 1, false},
    {"drop on an empty stack is no stop", "drop\npush 1", {}, {1}, 1, false},
    {"add wraps", "add", {0x7fffffff, 1}, {INT32_MIN}, 1, false},
    {"sub", "sub", {5, 7}, {-2}, 1, false},
    {"lt is signed", "lt\nlt", {0, -1, 0}, {1}, 1, false},
    {"jz taken", "jz skip\npush 1\nskip:\npush 2", {0}, {2}, 1, false},
    {"jz not taken", "jz skip\npush 1\nskip:\npush 2", {9}, {1, 2}, 1, false},
    {"jnz taken", "jnz skip\npush 1\nskip:\npush 2", {9}, {2}, 1, false},
    {"jmp", "jmp skip\npush 1\nskip:\npush 2", {}, {2}, 1, false},
    {"jump beyond the code", "jmp 0x4000", {}, {}, 1, true},
    {"end", "end\npush 1", {}, {}, 1, true},
    {"wait", "push 100\nwait\npush 1", {}, {}, 1, false, 0, nullptr, 100},
    {"wait 0", "push 0\nwait", {}, {}, 1, true},
    {"wait beyond 300000", "push 300001\nwait", {}, {}, 1, true},
    {"rand of one value", "rand", {4, 4}, {4}, 1, false},
    {"pan", "push -50\npan", {}, {}, 0x101, false, 0, [](const SndScriptStateForTest &s) { ExpectPan(s, -0.5f); }},
    {"pan beyond 1", "push 101\npan", {}, {}, 0x101, true, 0, [](const SndScriptStateForTest &s) { ExpectPan(s, -1); }},
    {"vol", "push 50\nvol", {}, {}, 0x81, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.volumeOffset, SndLinearToMillibels(0.5f)); }},
    {"vol beyond 1", "push 101\nvol", {}, {}, 0x81, true, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.volumeOffset, SND_MIN_VOLUME); }},
    {"freq", "push 150\nfreq", {}, {}, 0x201, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.frequency, 1.5f); }},
    {"freq below 0.2", "push 19\nfreq", {}, {}, 0x201, true, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.frequency, 0.2f); }},
    {"mode3d 1", "push 1\nmode3d", {}, {}, 0x1401, false},
    {"mode3d 2", "push 2\nmode3d", {}, {}, 0x1C01, false},
    {"mode3d 3 does nothing", "push 3\nmode3d\npush 0\nmode3d", {}, {}, 0x1, false},
    {"mode3d after pan stays 2-D", "push 0\npan\npush 2\nmode3d", {}, {}, 0x101, false},
    {"pop", "pop", {1, 2}, {1}, 1, false},
    {"dur timed", "push 250\ndur", {}, {}, 0x4001, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.durationMs, 250u); }},
    {"dur 0 loops", "push 0\ndur", {}, {}, 0x11, false},
    {"dur 0 of a sound without a handle", "push 0\ndur", {}, {}, 0x80000001, false, 0x80000040},
    {"volkey", "push 500\npush -300\nvolkey", {}, {}, 0x80081, false, 0,
     [](const SndScriptStateForTest &s) {
         // A single volkey at 500 ms leaves two keys, with the script's own at index 1. In the
         // rows whose key is at time 0 it is found at index 0. The assertion keeps the indexing
         // below in range.
         ASSERT_EQ(s.pending.volumeEnvelope.keys.size(), 2u);
         EXPECT_EQ(s.pending.volumeEnvelope.keys[1].value, -300);
         EXPECT_EQ(s.pending.volumeEnvelope.keys[1].timeMs, 500u);
     }},
    {"volkey above 0", "push 0\npush 1\nvolkey", {}, {}, 0x80081, true, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.volumeEnvelope.keys.at(0).value, -10000); }},
    {"pankey", "push 0\npush 25\npankey", {}, {}, 0x200101, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.panEnvelope.keys.at(0).value, 0.25f); }},
    {"freqkey", "push 0\npush 300\nfreqkey", {}, {}, 0x100201, true, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.frequencyEnvelope.keys.at(0).value, 0.2f); }},
    {"volmb", "push -200\nvolmb", {}, {}, 0x81, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.volumeOffset, -200); }},
    {"volmb above 0 is silence, no stop", "push 5\nvolmb", {}, {}, 0x81, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.volumeOffset, -10000); }},
    {"cat", "push 0x30000010\ncat", {}, {}, 0x40000, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_EQ(s.pending.category, KEY_SOUND); }},
    {"getmode", "getmode", {}, {0}, 1, false},
    {"music with a bad index goes on", "push 0\npush 0\npush 0\npush 7\nmusic\npush 1", {}, {1}, 1, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FALSE(s.music); }},
    {"music", ".file theme.mp3\npush 0\npush 0\npush 0\npush 0\nmusic", {}, {}, 3, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_TRUE(s.music); }},
    {"waitkids without children goes on", "waitkids\npush 1", {}, {1}, 1, false},
    {"eq", "eq\neq", {3, 4, 4}, {0}, 1, false},
    {"musicon", "musicon", {}, {0}, 1, false},
    {"musicstop", "musicstop", {6}, {6}, 1, false},
    {"important", "important", {}, {0x2000}, 0x2001, false, 0x2000},
    {"filter", "filter", {}, {}, 0x10001, false},
    {"ne", "ne", {3, 4}, {1}, 1, false},
    {"typescale", "push 0\npush 50\npush 4\ntypescale", {}, {}, 1, false},
    {"typescale group 5", "push 0\npush 50\npush 5\ntypescale", {}, {}, 1, true},
    {"typescale scale above 1", "push 0\npush 101\npush 0\ntypescale", {}, {}, 1, true},
    {"typescale negative fade", "push -1\npush 50\npush 0\ntypescale", {}, {}, 1, true},
    {"envscale", "push 100\npush 40\nenvscale", {}, {}, 1, false},
    {"envscale below 0", "push 100\npush -1\nenvscale", {}, {}, 1, true},
    {"dist", "push 10\ndist", {}, {}, 1, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.distance, 120.0f); }},
    {"dist negative", "push -3\ndist", {}, {}, 1, false, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.distance, 0.0f); }},
    {"script variables", "push 9\npush 77\nsetlv\npush 77\ngetlv\npush 78\ngetlv", {}, {9, 0}, 1, false},
    {"engine variables", "push 9\npush 77\nsetgv\npush 77\ngetgv", {}, {9}, 1, false},
    {"opcode 48", ".byte 48\npush 1", {}, {}, 1, true},
    {"cut instruction", ".byte 2 1", {}, {}, 1, true},
    {"an empty pop yields the bottom slot", "drop\ndist", {7}, {}, 1, true, 0,
     [](const SndScriptStateForTest &s) { EXPECT_FLOAT_EQ(s.pending.distance, 84.0f); }},
    {"an empty top stops", "add", {3}, {}, 1, true},
    {"a push on a full stack is dropped", "push 99\nwait",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
     1, false, 0, nullptr, 32},
};

TEST_F(SndScriptTest, EachOpcodeRowLeavesItsStackFlagsAndInfo) {
    std::vector<std::string> sources;
    // A running row ends in a wait, so that it is told from a stopped one.
    for (const Row &row : ROWS)
        sources.push_back(std::string(row.source) + (row.stopped ? "" : "\npush 1000\nwait\n"));
    // All rows are assembled in one run, so image i belongs to row i.
    const std::vector<std::string> images = Assemble(sources);
    for (size_t i = 0; i < arrsize(ROWS); ++i) {
        const Row &row = ROWS[i];
        SCOPED_TRACE(row.name);
        HSndScriptContext context = Context(images[i], row.ownerFlags);
        ASSERT_NE(context, nullptr);
        // Values are placed on the stack directly, so a row can start from a stack without
        // spending instructions on filling it.
        SndScriptSetStackForTest(context, row.before);
        const u32 ms = SndScriptStep(context);
        const SndScriptStateForTest state = State(context);
        EXPECT_EQ(state.pc == -1, row.stopped);
        EXPECT_EQ(ms, row.stopped ? 0u : row.ms);
        // The 1000 pushed by the appended ending is taken off again by its wait and does not show
        // here.
        EXPECT_EQ(state.stack, row.after);
        EXPECT_EQ(state.pending.flags, row.flags) << std::hex << state.pending.flags;
        if (row.check)
            row.check(state);
    }
}

// A step resumes behind the wait that ended the one before, and running into the end returns 0.
TEST_F(SndScriptTest, WaitYieldsItsMillisecondsAndGoesOnAtTheNextStep) {
    HSndScriptContext context = Context(Assemble("push 100\nwait\npush 250\nwait\nend"));
    EXPECT_EQ(SndScriptStep(context), 100u);
    EXPECT_EQ(SndScriptStep(context), 250u);
    EXPECT_EQ(SndScriptStep(context), 0u);
    EXPECT_EQ(State(context).pc, -1);
}

TEST_F(SndScriptTest, CodeWithoutChunkTwoFinishesAtOnce) {
    // Names alone: only the appended end remains.
    HSndScriptContext context = Context(Assemble(".file a.mp3"));
    EXPECT_EQ(SndScriptStep(context), 0u);
}

TEST_F(SndScriptTest, AStepRunsAtMost499Instructions) {
    // With push and wait added, 497 filters make 499 instructions and the step reaches its wait.
    // One filter more makes 500, and the script is stopped before it can yield.
    std::string exact, over;
    for (int i = 0; i < 497; ++i)
        exact += "filter\n";
    over = exact + "filter\n";
    const std::vector<std::string> images = Assemble({exact + "push 5\nwait", over + "push 5\nwait"});
    EXPECT_EQ(SndScriptStep(Context(images[0])), 5u);
    HSndScriptContext context = Context(images[1]);
    EXPECT_EQ(SndScriptStep(context), 0u);
    EXPECT_EQ(State(context).pc, -1);
}

TEST_F(SndScriptTest, ALoopWithoutAWaitStopsWhileItsChildrenPlayOn) {
    // The jump loops without yielding until the instruction limit stops the script. The child is
    // still playing, so the step asks to be called again instead of returning 0.
    HSndScriptContext context = Context(Assemble(".file a.mp3\npush 0\nplay\ntop:\njmp top"));
    EXPECT_EQ(SndScriptStep(context), SND_SCRIPT_POLL_MS);
    SndScriptStateForTest state = State(context);
    EXPECT_EQ(state.pc, -1);
    EXPECT_EQ(state.children, 1u);
    // Polled until the child ends.
    EXPECT_EQ(SndScriptStep(context), SND_SCRIPT_POLL_MS);
    // Ends the child, which would otherwise play on for good here. The next step then finds no
    // children left and reports the script finished.
    SndStopAll(0);
    EXPECT_EQ(SndScriptStep(context), 0u);
    EXPECT_EQ(State(context).children, 0u);
}

TEST_F(SndScriptTest, WaitForChildrenHoldsTheScriptOnItsInstruction) {
    HSndScriptContext context = Context(Assemble(".file a.mp3\npush 0\nplay\nwaitkids\npush 42\nwait"));
    // The same instruction is met again at each step, and 500 ms is its polling interval. Once the
    // child has stopped, the script moves on within that very step and reaches the wait of 42.
    EXPECT_EQ(SndScriptStep(context), 500u);
    EXPECT_EQ(SndScriptStep(context), 500u);
    SndStopAll(0);
    EXPECT_EQ(SndScriptStep(context), 42u);
}

TEST_F(SndScriptTest, PlayHandsThePendingInfoOnAndStartsOverFromTheBaseFlags) {
    HSndScriptContext context = Context(Assemble(".file a.mp3\n.file b.mp3\n"
                                                 "push 0\npush -100\nvolkey\npush 2\nmode3d\npush 1\nplay\n"
                                                 "push 0\nplay\npush 5\nplay\npush 1\nwait"),
                                        0x2000 | SND_FLAG_LOOPING);
    // Drops what was logged earlier, so that the list below is exactly what this step created.
    SndTakeLog();
    // The owner's 0x2000 is carried into the pending flags but its looping flag is not, which
    // gives a base of 0x2001. The first play adds 0x80080 from volkey and 0x1c00 from mode3d,
    // making 0x83c81; the second is back at 0x2001.
    SndScriptStep(context);
    // The default category has 3DMode 0: no flags of its own. Index 5 is beyond the table.
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndCreate(scripts/b.mp3, 0x83c81)",
                                                      "SndCreate(scripts/a.mp3, 0x2001)"}));
    const SndScriptStateForTest state = State(context);
    // The play of index 5 stopped the script, so its last wait was never reached. The two sounds
    // made before it remain its children.
    EXPECT_EQ(state.pc, -1);
    EXPECT_EQ(state.children, 2u);
    EXPECT_EQ(state.pending.flags, 0x2001u);
    // The envelope belonged to the first play and must not leak into a later one.
    EXPECT_TRUE(state.pending.volumeEnvelope.keys.empty());
}

TEST_F(SndScriptTest, AGroupThreePlayStartsTheFileAsMusic) {
    // Music is volume group 3 once a music start set it.
    HSndScriptContext context = Context(Assemble(".file theme.mp3\npush 0\npush 0\npush 0\npush 0\nmusic\n"
                                                 "push 0\nplay\npush 1\nwait"));
    SndTakeLog();
    EXPECT_EQ(SndScriptStep(context), 1u);
    const SndScriptStateForTest state = State(context);
    EXPECT_TRUE(state.music);
    // The music is held apart from the children, so waiting for children would not wait for it.
    EXPECT_EQ(state.children, 0u);
    EXPECT_TRUE(SndTakeLog().empty()) << "no sound was made";
    // The music instruction alone leaves 3 here, as its row in the table shows; the play has put
    // the flags back to their base.
    EXPECT_EQ(state.pending.flags, 1u);
}

TEST_F(SndScriptTest, RandomDrawsFollowTheSeedAndAvoidTheExcludedValue) {
    // The first draw is from 1 to 3 with 2 excluded, the second from 1 to 6, so each step leaves
    // two values.
    const std::string image = Assemble("top:\npush 2\npush 3\npush 1\nrandx\npush 1\npush 6\nrand\npush 1\nwait\njmp top");
    auto draws = [&](u32 seed) {
        // Seeded anew for each run, before the context exists, so that equal seeds must give equal
        // sequences.
        SndScriptSeed(seed);
        HSndScriptContext context = Context(image);
        std::vector<int> out;
        for (int i = 0; i < 200; ++i) {
            // The loop never takes its results off. Without clearing, 16 steps of two values would
            // fill the 32 slots and later draws would be lost.
            SndScriptSetStackForTest(context, {});
            SndScriptStep(context);
            const std::vector<int> stack = State(context).stack;
            EXPECT_EQ(stack.size(), 2u);
            out.insert(out.end(), stack.begin(), stack.end());
        }
        return out;
    };
    const std::vector<int> a = draws(7), b = draws(7), c = draws(8);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::set<int> excluded, dice;
    // Even places hold the draw with the exclusion, odd places the die. Over 200 rounds each value
    // that is allowed should turn up, so the sets are compared exactly and not just checked for
    // strays.
    for (size_t i = 0; i < a.size(); i += 2) {
        excluded.insert(a[i]);
        dice.insert(a[i + 1]);
    }
    EXPECT_EQ(excluded, (std::set<int>{1, 3}));
    EXPECT_EQ(dice, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(SndScriptTest, EnvironmentSelectionIsTakenOnce) {
    HSndScriptContext context = Context(Assemble("push 3\nenv\npush 1\nwait"));
    SndScriptStep(context);
    EXPECT_EQ(SndScriptGetEnvironment(context), 3u);
    // The first take reports the selection and the second reports nothing new, so a caller that
    // polls acts on it once.
    EXPECT_TRUE(SndScriptTakeEnvironment(context));
    EXPECT_FALSE(SndScriptTakeEnvironment(context));
}

TEST_F(SndScriptTest, CallbackAndMusicModeInstructionsReachTheEngine) {
    // Static, because the callback is a lambda without captures. It is zeroed on the next line so
    // that repeating the test in one process still counts from 0.
    static int s_calls;
    s_calls = 0;
    SndRegisterCallback([](void *) { ++s_calls; }, 0x30000123, nullptr);
    SndSetMusicMode(2, 5);
    HSndScriptContext context = Context(
        Assemble("push 0x30000123\ncall\nmodeparam\npush 2\nmodebit\npush 1\nmodebit\npush 40\nmodebit\n"
                 "getmode\npush 4\nsetmode\ngetmode\npush 1\nwait"));
    SndScriptStep(context);
    EXPECT_EQ(s_calls, 1);
    // From the bottom: the mode's parameter 5; then modebit for 2, 1 and 40, where 2 matches the
    // mode and yields 1 << 2 = 4 and the others yield 0; then the mode before and after setmode, 2
    // and 4. The callback leaves nothing on the stack.
    EXPECT_EQ(State(context).stack, (std::vector<int>{5, 4, 0, 0, 2, 4}));
    EXPECT_EQ(SndGetMusicMode(), 4);
    // The registration belongs to the engine and not to the context, so it is taken back here.
    SndUnregisterCallback(0x30000123);
}

TEST_F(SndScriptTest, ScriptVariablesSetFromOutsideAreRead) {
    HSndScriptContext context = Context(Assemble("push 0x30000200\ngetlv\npush 1\nwait"));
    // The key and value come from outside the script, before its first step, and getlv must find
    // them.
    SndScriptSetVariable(context, 0x30000200, -8);
    SndScriptStep(context);
    EXPECT_EQ(State(context).stack, std::vector<int>{-8});
}

TEST_F(SndScriptTest, ALoopAddingEnvelopeKeysOrVariablesStopsAtTheirLimit) {
    // The type is named because two bare literals in braces could also build a single std::string
    // from a pair of pointers. The first script adds a key on each step, the second sets a
    // variable whose number it counts up in local 0.
    const std::vector<std::string> images = Assemble(std::vector<std::string>{
        "top:\npush 0\npush -100\nvolkey\npush 1\nwait\njmp top",
        "top:\npush 1\nldl 0\nsetlv\nldl 0\npush 1\nadd\nstl 0\ndrop\npush 1\nwait\njmp top"});
    for (const std::string &image : images) {
        CTestLog log;
        HSndScriptContext context = Context(image);
        unsigned steps = 0;
        // The bound of 1000 ends the test should the limit fail to stop the script.
        while (State(context).pc != -1 && steps < 1000) {
            SndScriptStep(context);
            ++steps;
        }
        // Each step adds one entry: 64 fit, and the 65th step is the one that stops the script.
        EXPECT_EQ(steps, 65u);
        EXPECT_LE(State(context).pending.volumeEnvelope.keys.size(), SND_SCRIPT_MAX_ENVELOPE_KEYS);
        bool logged = false;
        for (const std::string &line : log.Take())
            logged |= line.find("Sound script: more than 64") != std::string::npos;
        EXPECT_TRUE(logged);
    }
    // Variables already set are still written at the limit.
    HSndScriptContext context = Context(Assemble("push 5\npush 0x30000200\nsetlv\npush 1\nwait"));
    // Fills the table to its limit with the script's own variable among the entries, put in place
    // of key 7. Its setlv then overwrites and adds nothing, so the step yields 1 instead of
    // stopping.
    for (u32 key = 0; key < SND_SCRIPT_MAX_VARIABLES; ++key)
        SndScriptSetVariable(context, key == 7 ? 0x30000200 : key, 0);
    EXPECT_EQ(SndScriptStep(context), 1u);
}

TEST_F(SndScriptTest, StopAndResetLetGoOfChildrenAndMusic) {
    const std::string image = Assemble(".file a.mp3\n.file m.mp3\npush 0\nplay\npush 0\npush 0\npush 0\npush 1\nmusic\n"
                                       "push 7\nstl 5\npush 1000\nwait");
    HSndScriptContext context = Context(image);
    SndScriptStep(context);
    ASSERT_EQ(State(context).children, 1u);
    SndTakeLog();
    SndScriptStop(context, 300);
    // The fade time is passed on to the one child. Letting go of the music leaves no line in this
    // log.
    EXPECT_EQ(SndTakeLog(), std::vector<std::string>{"SndStop(300)"});
    SndScriptStateForTest state = State(context);
    EXPECT_EQ(state.pc, -1);
    EXPECT_EQ(state.children, 0u);
    EXPECT_FALSE(state.music);
    // Stopping has already dropped the children, so there is nothing to poll for and the step
    // returns 0 at once.
    EXPECT_EQ(SndScriptStep(context), 0u);

    HSndScriptContext again = Context(image);
    SndScriptStep(again);
    SndScriptReset(again);
    state = State(again);
    EXPECT_EQ(state.pc, 0);
    EXPECT_TRUE(state.stack.empty());
    // The script had stored 7 here, so 0 shows that the reset clears the locals too.
    EXPECT_EQ(state.locals[5], 0);
    EXPECT_EQ(state.children, 0u);
    EXPECT_FALSE(state.music);
    // Going on behind the wait would have met the end and returned 0.
    EXPECT_EQ(SndScriptStep(again), 1000u) << "it runs from the start";
}

TEST_F(SndScriptTest, FileNamesAreReadWithinTheChunkAndOnlySafeOnesOpen) {
    char16_t pseudo[3];
    FileMakeArchivePath(0x2AC57, pseudo);
    // Chunk 1 of odd size whose last name has no terminator.
    std::string names;
    for (const char16_t *name : {u"a.mp3", u"/etc/x", u"../x.mp3", u"d/../../x", u"sub/b.mp3", (const char16_t *)pseudo}) {
        // Names are stored as UTF-16 with the low byte first, so a becomes the bytes 61 00, and
        // two zero bytes end each name.
        for (const char16_t *p = name; *p; ++p)
            names += std::string{(char)(*p & 0xFF), (char)(*p >> 8)};
        names += std::string(2, '\0');
    }
    // Three bytes: one whole character and half of another. This makes the chunk's size odd and
    // leaves its last name without a terminator.
    names += std::string("c\0.", 3);
    // The signature, then the chunk number 1 in four bytes; the size and the names follow. Lengths
    // are given because the literals contain zero bytes.
    std::string image = std::string("ffwm\x08", 5) + std::string("\x01\0\0\0", 4);
    const u32 bytes = (u32)names.size();
    image += std::string((const char *)&bytes, 4) + names;

    char16_t buffer[64];
    HSndScriptCode code = Load(image, u"/data/snd/s.snd");
    m_codes.push_back(code);
    const Coord3f origin = {};
    HSndScriptContext disk = SndScriptContextCreate(code, &origin, 0, 0);
    m_contexts.push_back(disk);
    // An empty entry stands for a name that must be refused: an absolute path, and a step to the
    // parent folder at the start or in the middle. Accepted relative names are placed in the
    // script's folder, while the archive name is returned unchanged.
    const std::vector<std::u16string> wanted = {u"/data/snd/a.mp3", u"", u"", u"", u"/data/snd/sub/b.mp3", pseudo};
    for (unsigned i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(SndScriptGetFileName(disk, i, buffer, 64) != FALSE, !wanted[i].empty());
        if (!wanted[i].empty()) {
            EXPECT_EQ(std::u16string(buffer), wanted[i]);
        }
    }
    EXPECT_FALSE(SndScriptGetFileName(disk, 6, buffer, 64)) << "the unterminated name is not one";
    // The full name /data/snd/a.mp3 has 15 characters, so a buffer of 10 is refused instead of
    // being given a shortened name.
    EXPECT_FALSE(SndScriptGetFileName(disk, 0, buffer, 10)) << "too long for the buffer";

    char16_t scriptPath[3];
    FileMakeArchivePath(77, scriptPath);
    // A script that itself lies in an archive has no folder to resolve names against, so the same
    // image now yields just its archive name.
    HSndScriptCode archived = Load(image, scriptPath);
    m_codes.push_back(archived);
    HSndScriptContext archive = SndScriptContextCreate(archived, &origin, 0, 0);
    m_contexts.push_back(archive);
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_FALSE(SndScriptGetFileName(archive, i, buffer, 64)) << i;
    ASSERT_TRUE(SndScriptGetFileName(archive, 5, buffer, 64));
    EXPECT_EQ(std::u16string(buffer), std::u16string(pseudo));
}

// ---- scripted sounds in the engine ---------------------------------------------------------------

u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

// The engine on the recording device with its decode thread; scripts and a short MP3 sit in a
// folder, categories "theme" (music) and "ambient" (3-D).
class SndScriptEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_nowMs = 50000;
        // The clock is replaced before the engine is reset and started, so no time from the real
        // clock gets into its state.
        ExeTimeSetSourceForTest(Now);
        SndResetForTest();
        // Copied next to the scripts, because a script's file names are resolved against its own
        // folder.
        TestWriteFile(m_dir.File("click.mp3"), TestReadFile(TestDataPath("Sound/clicks_mono.mp3")));
        TestWriteFile(m_dir.File("categories.ini"),
                      TestPythonOutput("import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/sound')\n"
                                       "import sndini\nopen(sys.argv[1], 'wb').write(sndini.profile_bytes(["
                                       "('theme', {'SoundType': 3}), ('ambient', {'3DMode': 2})]))\n"));
        m_device.Install();
        m_device.Ignore("HasFailed Update IsPlaying GetPosition Lock Unlock AddRef UpdateListener Set3dParams "
                        "SetForceStereo Initialize Shutdown ClearFailed SetSoundEnvironment SetEnvironment");
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &m_device);
        // The categories are loaded once the engine is running. The update and the emptied log
        // after them leave a test with its own calls alone.
        SndLoadCategories(TestU16(m_dir.File("categories.ini")).c_str());
        Frame(0);
        SndTakeLog();
    }
    void TearDown() override {
        // Handles go first, then the engine; the device must hold no sound after both.
        for (HSound sound : m_sounds)
            HandleClose(sound);
        SndResetForTest();
        EXPECT_TRUE(m_device.GetSounds().empty()) << "device sounds leaked";
        ExeTimeSetSourceForTest(nullptr);
    }
    // Assembles the source into the test's folder and returns the path to play, so .file click.mp3
    // in it finds the copied MP3.
    std::u16string Script(const char *name, const std::string &source) {
        TestWriteFile(m_dir.File(name), Assemble(source));
        return TestU16(m_dir.File(name));
    }
    HSound Keep(HSound sound) {
        m_sounds.push_back(sound);
        return sound;
    }
    // An update ms later, the files read and the decode thread through a pass first.
    void Frame(u32 ms) {
        // Loads and decoding are completed before the update, so what the update sees does not
        // depend on how fast other threads run.
        s_nowMs += ms;
        SndCacheWaitLoadsForTest();
        SndDecodeRunPassForTest();
        SndUpdate();
    }
    static HSndScriptContext ContextOf(HSound sound) {
        // The sound's handle must still be open, as the object found is used without a test. Null
        // is returned when the handle no longer has a sound.
        const CSoundHandle *h = static_cast<CSoundHandle *>(HandleGetObject(sound, SND_KEY));
        return h->m_sound ? h->m_sound->GetContext() : nullptr;
    }
    // Cuts creations, stops and moves down to the call's name, as paths and other arguments vary
    // from run to run, and marks those that mention the MP3. Other lines are dropped, and the log
    // is emptied.
    std::vector<std::string> Creates() {
        std::vector<std::string> out;
        for (const std::string &line : SndTakeLog())
            if (line.rfind("SndCreate(", 0) == 0 || line.rfind("SndStop(", 0) == 0 ||
                line.rfind("SndSetPosition(", 0) == 0)
                out.push_back(line.substr(0, line.find('(')) +
                              (line.find("click") != std::string::npos ? " click" : ""));
        return out;
    }

    CTestDir m_dir;
    CSndRecordingDevice m_device;
    std::vector<HSound> m_sounds;
};

TEST_F(SndScriptEngineTest, PushWaitEndKeepsItsSoundAHundredMilliseconds) {
    HSound sound = Keep(SndPlay(Script("wait.snd", "push 100\nwait\nend").c_str(), 0));
    // The script's first step runs here and yields 100 ms. The sound is therefore still alive 99
    // ms later and gone at exactly 100.
    Frame(0);
    EXPECT_TRUE(SndIsPlaying(sound));
    EXPECT_EQ(SndGetStat(2), 1);
    Frame(99);
    EXPECT_TRUE(SndIsPlaying(sound));
    Frame(1);
    EXPECT_FALSE(SndIsPlaying(sound));
    EXPECT_EQ(SndGetStat(2), 0);
}

TEST_F(SndScriptEngineTest, ChildrenFollowTheirScriptedSoundAndStopWithIt) {
    const Coord3f at = {100, 0, 0}, moved = {400, 0, 0};
    // A duration of 0 makes the child loop, so it cannot end by itself before the script's sound
    // is moved and stopped.
    HSound sound = Keep(SndPlay3d(Script("amb.snd", ".file click.mp3\npush 0\ndur\npush 0\nplay\n"
                                                    "push 5000\nwait").c_str(), 0x800, &at, 0));
    Frame(0);
    EXPECT_EQ(Creates(), std::vector<std::string>{"SndCreate click"});
    HSndScriptContext context = ContextOf(sound);
    ASSERT_NE(context, nullptr);
    SndScriptStateForTest state;
    SndScriptGetStateForTest(context, &state);
    EXPECT_EQ(state.children, 1u);
    // The position given to the sound has become the one its script hands on to children.
    EXPECT_EQ(state.pending.position.x, 100.0f);
    SndSetPosition(sound, &moved);
    // One line for the scripted sound and one for its child; the stop below is counted the same
    // way.
    EXPECT_EQ(Creates(), (std::vector<std::string>{"SndSetPosition", "SndSetPosition"}));
    SndStop(sound, 200);
    EXPECT_EQ(Creates(), (std::vector<std::string>{"SndStop", "SndStop"}));
    EXPECT_FALSE(SndIsPlaying(sound));
    Frame(10);
    EXPECT_EQ(SndGetStat(2), 0);
}

TEST_F(SndScriptEngineTest, AnAmbientCategoryMakesItsChildrenThreeDimensional) {
    const Coord3f at = {100, 0, 0};
    Keep(SndPlay3d(Script("amb.snd", ".file click.mp3\npush key(\"ambient\")\ncat\npush 0\nplay\n"
                                     "push 0\nplay\npush 5000\nwait").c_str(), 0, &at, 0));
    SndTakeLog();
    Frame(0);
    // 3DMode 2 of the category: both plays are 3-D and movable.
    std::vector<std::string> creates;
    // Keeps what follows the last comma, which is the flags and the closing bracket.
    for (const std::string &line : SndTakeLog())
        if (line.rfind("SndCreate(", 0) == 0)
            creates.push_back(line.substr(line.rfind(", ") + 2));
    // The category marks just the first play, with 0x40000, but the 0x1c00 it brought for 3-D
    // stays in force for the second.
    EXPECT_EQ(creates, (std::vector<std::string>{"0x41c00)", "0x1c01)"}));
}

TEST_F(SndScriptEngineTest, AMusicGroupPlayStartsMusicThatStopsWithTheScript) {
    // The category theme has sound type 3, which turns an ordinary play into a music start.
    HSound sound = Keep(SndPlay(Script("m.snd", ".file click.mp3\npush key(\"theme\")\ncat\npush 0\nplay\n"
                                                "push 5000\nwait").c_str(), 0));
    Frame(0);
    EXPECT_TRUE(Creates().empty()) << "no sound but music";
    SndScriptStateForTest state;
    SndScriptGetStateForTest(ContextOf(sound), &state);
    EXPECT_TRUE(state.music);
    // The music track needs several updates to open, load and play, with the waits letting its
    // file and stream get ready between them.
    for (int i = 0; i < 5; ++i) {
        SndMusicWaitForTest();
        Frame(10);
    }
    EXPECT_EQ(m_device.Lines("Play ").size(), 1u) << "the music's stream plays";
    SndStop(sound, 0);
    EXPECT_FALSE(SndIsPlaying(sound));
}

TEST_F(SndScriptEngineTest, AnEnvironmentTheScriptSelectsBecomesTheListeners) {
    TestWriteFile(m_dir.File("env.ini"),
                  TestPythonOutput("import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/sound')\n"
                                   "import sndini\nopen(sys.argv[1], 'wb').write(sndini.environments())\n"));
    ASSERT_TRUE(SndLoadEnvironments(TestU16(m_dir.File("env.ini")).c_str()));
    // Remembered so that the final value can be shown to come from the script and not to have been
    // there already.
    const float before = SndGetListenerEnvironment()->decayTime;
    // Environment 1 of the file is the small room.
    Keep(SndPlay(Script("env.snd", "push 1\nenv\npush 5000\nwait").c_str(), 0));
    Frame(0);
    const Coord3f listener = {500, 0, 0}, forward = {0, 0, 1};
    SndSetListener(&listener, &forward);
    // One update a second later is enough for the listener's environment to have arrived at the
    // selected values.
    Frame(1000);
    EXPECT_NE(SndGetListenerEnvironment()->decayTime, before);
    EXPECT_FLOAT_EQ(SndGetListenerEnvironment()->decayTime, 0.4f);
}

TEST_F(SndScriptEngineTest, AScriptPlayingItselfGrowsByOneLevelAnUpdate) {
    Keep(SndPlay(Script("self.snd", ".file self.snd\npush 0\nplay\npush 5000\nwait").c_str(), 0));
    Frame(0);
    // The sound and the child its first step made. The child's own script does not run until the
    // next update, which is what keeps a script that plays itself from recursing without end
    // inside one update.
    EXPECT_EQ(SndGetStat(2), 2);
    Frame(10);
    EXPECT_EQ(SndGetStat(2), 3);
    // The test holds a handle to the outermost sound alone, so the whole chain is stopped here.
    SndStopAll(0);
}

}  // namespace snd_script_test
