/*
 * Drives the engine's sound functions and checks both what they return and the text lines they
 * record. The call log comes from SndTakeLog as exact strings in call order, and the debug log
 * comes from a CTestLog. Reading either one empties it, so each check covers only what happened
 * since the last. The fixture puts the context clock in the tests' hands and resets the sound
 * state afterwards, so that one test's volumes and callbacks do not reach the next.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndMusic.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

class SndTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        TimeEnableContextClocks();
        // A fixed start, so a sound's end depends only on how far a test advances the clock.
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
    }
    // Undoes SetUp in reverse: the sound state is reset while the test's clock is still in force,
    // and the base fixture goes last.
    void TearDown() override {
        SndResetForTest();
        TimeResetModeForTest();
        PropContextTest::TearDown();
    }
};

}  // namespace

TEST_F(SndTest, SoundsPlayUntilStoppedOrTheirDurationEnds) {
    const Coord3f at{1, 2, 3};
    HSound held = SndPlay3d(u"a.wav", 0x811, &at, 50);
    // Set between the two plays: held started without a duration and outlasts the clock's move,
    // while timed gets 100.
    SndSetDurationForTest(100);
    HSound timed = SndPlay(u"b.wav", 3);
    ASSERT_TRUE(held && timed);
    EXPECT_TRUE(SndSetPosition(timed, &at));
    TimeAdvanceContextClock(100);
    // The clock stands exactly at start plus 100, so the end itself already counts as over.
    EXPECT_FALSE(SndSetPosition(timed, &at));
    EXPECT_TRUE(SndSetPosition(held, &at));
    SndStop(held, 500);
    EXPECT_FALSE(SndSetPosition(held, &at));
    SndDetach(timed);
    SndSetFailForTest(TRUE);
    EXPECT_EQ(SndPlay(u"c.wav", 0), nullptr);
    // Refused calls are recorded too: the four SndSetPosition lines are two successes and two
    // failures, and the failed play of c.wav has its line.
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{
                                "SndPlay3d(a.wav, 0x811, 1 2 3, 50)", "SndPlay(b.wav, 0x3)",
                                "SndSetPosition(1 2 3)", "SndSetPosition(1 2 3)",
                                "SndSetPosition(1 2 3)", "SndStop(500)", "SndSetPosition(1 2 3)",
                                "SndDetach()", "SndPlay(c.wav, 0)"}));
    HandleClose(held);
    HandleClose(timed);
    SndUpdate();
}

// Files may ask for these; nothing could stop them.
TEST_F(SndTest, LoopingOrMusicWithoutAHandleIsRefusedWithALogLine) {
    CTestLog log;
    SndPlayInfo info;
    info.flags = SND_FLAG_NO_HANDLE | SND_FLAG_LOOPING;
    // Null alone does not show a refusal, because a sound played without a handle returns null as
    // well. The log line tells the two apart.
    EXPECT_EQ(SndCreate(u"a.wav", &info), nullptr);
    // Without the looping flag, music is still refused, while the same flags let the plain sound
    // below play.
    info.flags = SND_FLAG_NO_HANDLE;
    EXPECT_EQ(SndMusicCreate(u"m.mp3", &info), nullptr);
    const std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("Sound a.wav refused"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("Music m.mp3 refused"), std::string::npos) << lines[1];
    // Fire and forget alone still plays.
    EXPECT_EQ(SndCreate(u"b.wav", &info), nullptr);
    EXPECT_TRUE(log.Take().empty());
}

// Type volumes keep what was set until the reset; a callback runs by its key until it is removed.
TEST_F(SndTest, TypeVolumesAndScriptCallbacks) {
    EXPECT_NEAR(SndGetVolume(3), 0.8f, 0.001f);
    SndSetVolume(3, 0.25f);
    EXPECT_NEAR(SndGetVolume(3), 0.25f, 0.001f);
    int first = 0;
    // The key finds the callback, and the pointer given here comes back as its argument, so the
    // counter shows both worked.
    SndRegisterCallback([](void *p) { ++*(int *)p; }, 7, &first);
    EXPECT_TRUE(SndRunCallbackForTest(7));
    EXPECT_EQ(first, 1);
    SndUnregisterCallback(7);
    EXPECT_FALSE(SndRunCallbackForTest(7));
    SndSetTypeScale(4, 0.5f, 250);
    SndSetVariable(0x302FD00D, 1);
    // Reading a volume and running a callback leave no line; only the five changes do.
    EXPECT_EQ(SndTakeLog(), (std::vector<std::string>{"SndSetVolume(3, 0.25)", "SndRegisterCallback(0x7)",
                                                      "SndUnregisterCallback(0x7)", "SndSetTypeScale(4, 0.5, 250)",
                                                      "SndSetVariable(0x302fd00d, 1)"}));
    SndResetForTest();
    EXPECT_NEAR(SndGetVolume(3), 0.8f, 0.001f);
}

// The engine's settings each leave one line in the call log with their arguments; the client
// start-up's calls also leave it in the debug log, where the start sequence is followed.
TEST_F(SndTest, SettingsLogOneLineEach) {
    char16_t categories[3];
    // 0x2AC57 is 175191 in decimal, the number in the SndLoadCategories line. A null path is
    // logged as 0.
    FileMakeArchivePath(0x2AC57, categories);
    // Lambdas without captures convert to plain function pointers, so the path has to come in as
    // an argument.
    const struct {
        void (*call)(const char16_t *path);
        const char *line;
        bool debug;
    } cases[] = {
        {[](const char16_t *) { SndSetDeviceType(3); }, "SndSetDeviceType(3)", true},
        {[](const char16_t *) { SndSetWindow(nullptr); }, "SndSetWindow((nil))", false},
        {[](const char16_t *path) { SndLoadCategories(path); }, "SndLoadCategories(175191)", true},
        {[](const char16_t *) { SndLoadEnvironments(nullptr); }, "SndLoadEnvironments(0)", true},
        {[](const char16_t *) { SndInitialize(0); }, "SndInitialize(0)", true},
        {[](const char16_t *) { SndSetActive(FALSE); }, "SndSetActive(0)", true},
        {[](const char16_t *) { SndSetMasterScale(0.4f); }, "SndSetMasterScale(0.4)", false},
        {[](const char16_t *) { SndSetVolume(3, 0.75f); }, "SndSetVolume(3, 0.75)", false},
        {[](const char16_t *) { SndSetQuality(4); }, "SndSetQuality(4)", false},
        {[](const char16_t *) { SndSetOptimizeStereo(TRUE); }, "SndSetOptimizeStereo(1)", false},
        {[](const char16_t *) { SndSetHardware3d(TRUE); }, "SndSetHardware3d(1)", false},
        {[](const char16_t *) { SndSetEax(2); }, "SndSetEax(2)", false},
        {[](const char16_t *) { SndSetGlobalFocus(FALSE); }, "SndSetGlobalFocus(0)", false},
        {[](const char16_t *) { SndSetMusicRegion(877); }, "SndSetMusicRegion(877)", false},
        {[](const char16_t *) { SndSetMusicMode(1, 0); }, "SndSetMusicMode(1, 0)", false},
        // Values are signed: a negative one is not shown as a huge unsigned number.
        {[](const char16_t *) { SndSetVariable(0x9F0460BA, -1); }, "SndSetVariable(0x9f0460ba, -1)", true},
        {[](const char16_t *) { SndShutdown(); }, "SndShutdown()", true},
    };
    for (const auto &c : cases) {
        CTestLog debugLog;
        c.call(categories);
        EXPECT_EQ(SndTakeLog(), std::vector<std::string>{c.line});
        const std::vector<std::string> lines = debugLog.Take();
        // Looks for a debug line that starts with the call's name and bracket, such as
        // "SndSetEax("; rfind from position 0 can match only at the start. The bracket keeps a
        // name from matching a longer one that begins alike.
        const bool named = std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.rfind(std::string(c.line).substr(0, std::string(c.line).find('(') + 1), 0) == 0;
        });
        // Checked both ways: a case marked false fails if its name does turn up.
        EXPECT_EQ(named, c.debug) << c.line;
    }
}
