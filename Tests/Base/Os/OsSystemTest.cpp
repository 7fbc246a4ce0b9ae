/*
 * Exercises the machine description, the locale queries, the stepwise memory stress test and the
 * hardware failure report. The first test stores video and sound records and expects a later query
 * to return them inside one structure. The locale test steers its queries through environment
 * variables. The stress tests share state that outlives a single test, so their fixture resets it
 * before and after. The failure report ends the process, so it runs in a death test's child
 * process and is judged by exit code and stderr text.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "Base/Os/OsSystem.h"

TEST(OsSystemTest, DescriptionHoldsTheMachineAndTheDeviceRecords) {
    OsVideoDeviceInfo video{};
    video.vendorId = 0x10DE;
    video.deviceId = 0x1234;
    video.memoryMb = 512;
    strcpy(video.description, "Test adapter");
    strcpy(video.driverVersion, "1.2.3.4");
    OsSetVideoDeviceInfo(&video);
    // The last three arguments come back packed in soundCaps as 3 + (0x12 << 4) + (8 << 16), which
    // is 0x80123. Both texts are cut to fit their fields: 23 characters of the first and 15 of the
    // second remain, followed by the terminator.
    OsSetSoundDeviceInfo("A sound device name longer than its field", "Second text too long", 0x12,
                         8, 3);

    OsSystemInfo info;
    // With 0xAB in the bytes beforehand, a field that the call leaves unwritten cannot pass for
    // zero, which the zero0 check depends on.
    memset(&info, 0xAB, sizeof(info));
    OsGetSystemInfo(&info);
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.zero0, 0);
    EXPECT_EQ(info.size, 180);
    EXPECT_EQ(info.processors, (u16)sysconf(_SC_NPROCESSORS_ONLN));
    // Every x86-64 processor has these.
    EXPECT_EQ(info.features & (OS_CPU_SSE2 | OS_CPU_TSC | OS_CPU_MMX), OS_CPU_SSE2 | OS_CPU_TSC | OS_CPU_MMX);
    EXPECT_GT(info.clockMhz, 100);
    EXPECT_NE(info.vendor[0], 0);
    EXPECT_GT(info.osMajor, 2);
    EXPECT_GT(info.memoryMb, 0u);
    EXPECT_EQ(info.directXLevel, 0x9020);
    EXPECT_EQ(info.videoVendorId, 0x10DEu);
    EXPECT_EQ(info.videoDeviceId, 0x1234u);
    EXPECT_EQ(info.videoMemoryMb, 512u);
    EXPECT_STREQ(info.videoDescription, "Test adapter");
    EXPECT_STREQ(info.videoDriverVersion, "1.2.3.4");
    EXPECT_STREQ(info.soundName, "A sound device name lon");
    EXPECT_STREQ(info.soundSecond, "Second text too");
    EXPECT_EQ(info.soundCaps, 3u + (0x12u << 4) + (8u << 16));
}

TEST(OsSystemTest, LanguageRegionAndCodePageFollowTheLocale) {
    // Language, region and code page are judged separately: en_US and en_GB share language 0 but
    // differ in region, while cs_CZ has the code page of pl_PL without its language.
    struct {
        const char *lcAll, *lcMessages, *lang;
        int language, region, codePage;
    } cases[] = {
        {nullptr, nullptr, nullptr, 0, -1, 1},
        {"C", nullptr, "de_DE.UTF-8", 0, -1, 1},  // LC_ALL wins
        {"", nullptr, "POSIX", 0, -1, 1},          // empty counts as unset
        {nullptr, nullptr, "en_US.UTF-8", 0, 0, 1},
        {nullptr, nullptr, "en_CA", 0, 0, 1},
        {nullptr, nullptr, "en_PR.UTF-8", 0, 0, 1},
        {nullptr, nullptr, "en_GB.UTF-8", 0, -1, 1},
        {nullptr, "fr_FR.UTF-8", "de_DE", 2, -1, 1},  // LC_MESSAGES before LANG
        {nullptr, nullptr, "de_AT@euro", 3, -1, 1},
        {nullptr, nullptr, "it_IT", 4, -1, 1},
        {nullptr, nullptr, "ca_ES.UTF-8", 5, -1, 1},
        {nullptr, nullptr, "eu_ES", 5, -1, 1},
        {nullptr, nullptr, "gl_ES", 5, -1, 1},
        {nullptr, nullptr, "es_MX", 5, -1, 1},
        {nullptr, nullptr, "ko_KR.UTF-8", 1, 1, 2},
        {nullptr, nullptr, "ja_JP.UTF-8", 8, -1, 5},
        {nullptr, nullptr, "zh_CN.UTF-8", 7, -1, 4},
        {nullptr, nullptr, "zh_SG", 7, -1, 4},
        {nullptr, nullptr, "zh_TW.UTF-8", 6, -1, 3},
        {nullptr, nullptr, "zh_HK", 6, -1, 3},
        {nullptr, nullptr, "zh_MO", 6, -1, 3},
        {nullptr, nullptr, "zh", 0, -1, 0},
        {nullptr, nullptr, "pl_PL", 9, -1, 6},
        {nullptr, nullptr, "cs_CZ", 0, -1, 6},
        {nullptr, nullptr, "ru_RU.UTF-8", 10, -1, 7},
        {nullptr, nullptr, "uk_UA", 0, -1, 7},
        {nullptr, nullptr, "el_GR", 0, -1, 0},
        {nullptr, nullptr, "tr_TR", 0, -1, 0},
    };
    for (const auto &c : cases) {
        const char *names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
        const char *values[] = {c.lcAll, c.lcMessages, c.lang};
        for (int i = 0; i < 3; ++i) {
            // A null entry has to unset its variable, or the value from the previous case would
            // still be in force.
            if (values[i])
                setenv(names[i], values[i], 1);
            else
                unsetenv(names[i]);
        }
        // Used only to label a failure. It follows the lookup order, skipping an empty LC_ALL, and
        // may end up null, hence the "(none)" below.
        const char *shown = c.lcAll && *c.lcAll ? c.lcAll : c.lcMessages ? c.lcMessages : c.lang;
        EXPECT_EQ(OsGetUserLanguage(), c.language) << (shown ? shown : "(none)");
        EXPECT_EQ(OsGetUserRegion(), c.region) << (shown ? shown : "(none)");
        EXPECT_EQ(OsGetCodePageClass(), c.codePage) << (shown ? shown : "(none)");
    }
}

class OsStressFixture : public ::testing::Test {
protected:
    void SetUp() override { OsStressTestResetForTest(); }
    void TearDown() override { OsStressTestResetForTest(); }
};

TEST_F(OsStressFixture, TheCommittedChecksumsHoldTheKnownAnchors) {
    // Reading index 1023 requires a table of at least 1,024 entries.
    const u32 *sums = OsStressTestGetChecksums();
    EXPECT_EQ(sums[0], 0x4C3CDF18u);
    EXPECT_EQ(sums[1], 0x8DCF1A5Bu);
    EXPECT_EQ(sums[2], 0x14E7F9A7u);
    EXPECT_EQ(sums[1023], 0xDE704B71u);
}

TEST_F(OsStressFixture, AFullCycleRunsWithoutFailureAndStartsAgain) {
    // Eight steps only fill memory; the ninth makes the first check.
    ASSERT_TRUE(OsStressTestRunSteps(7));
    // The pass counter stays at 1,024 or more while memory is being filled; the eighth step
    // completes the fill and brings it to 0.
    EXPECT_GE(OsStressTestGetPass(), 1024u);
    ASSERT_TRUE(OsStressTestRunSteps(1));
    EXPECT_EQ(OsStressTestGetPass(), 0u);
    // 1,024 passes over eight blocks, then the refill and the first pass of the next cycle.
    ASSERT_TRUE(OsStressTestRunSteps(8192));
    EXPECT_GE(OsStressTestGetPass(), 1024u);
    // Eight steps refill the blocks and eight more check them once, so exactly one pass is
    // complete.
    ASSERT_TRUE(OsStressTestRunSteps(8 + 8));
    EXPECT_EQ(OsStressTestGetPass(), 1u);
    EXPECT_TRUE(OsStressTest(1));
}

TEST_F(OsStressFixture, AWrongResultFailsForTheRestOfTheProcess) {
    // Eight filling steps and five checks stop partway through the first pass, so the very next
    // step is a check that meets the corruption.
    ASSERT_TRUE(OsStressTestRunSteps(8 + 5));
    OsStressTestCorruptForTest();
    EXPECT_FALSE(OsStressTestRunSteps(1));
    EXPECT_FALSE(OsStressTest(1));
    // No reset happens in between, so the failure must persist however many further steps are
    // asked for.
    EXPECT_FALSE(OsStressTestRunSteps(100));
}

TEST(OsSystemDeathTest, AHardwareFailureIsReportedAndEndsTheProcess) {
    OsSetAppCaption("Veyrmont");
    // The exit happens in a child process, so the test itself carries on; the pattern is searched
    // for in what the child wrote to stderr.
    EXPECT_EXIT(OsReportHardwareFailure(), ::testing::ExitedWithCode(1),
                "Veyrmont detected a possible hardware malfunction");
}

// Stands in for a real message box. It writes to stderr because that is the stream EXPECT_EXIT
// matches.
static void BoxToStderr(const char *title, const char *text) {
    fprintf(stderr, "box [%s] %s\n", title, text);
}

TEST(OsSystemDeathTest, AHardwareFailureAlsoGoesToTheMessageBox) {
    OsSetAppCaption("Veyrmont");
    OsSetMessageBoxProc(BoxToStderr);
    EXPECT_EXIT(OsReportHardwareFailure(), ::testing::ExitedWithCode(1),
                "box \\[Veyrmont\\] Veyrmont detected a possible hardware malfunction");
    // The child's exit leaves the procedure installed in this process, so it is removed here
    // before other tests run.
    OsSetMessageBoxProc(nullptr);
}
