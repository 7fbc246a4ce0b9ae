// The status indicator on the control test host, reading a download layer, ping and transfer key
// the test sets. Update ticks are sent with exact seconds.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/ExeAddr.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/UiDnStat.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace uidnstattest {

struct Fake {
    bool busy = false;
    int rate = 0;
    u32 lastPing = 0, averagePing = 0;
    unsigned begins = 0, ends = 0;
} s_fake;

const DnStatSources kFakeSources = {
    [] { return BOOL(s_fake.busy); },
    [](int *bytes) { *bytes = s_fake.rate; },
    [](BOOL, BOOL) { ++s_fake.begins; },
    [] { ++s_fake.ends; },
    [](u32 *last, u32 *average) {
        *last = s_fake.lastPing;
        *average = s_fake.averagePing;
    },
    [](MissionCliTransferKey *key) { memset(key, 0, sizeof(*key)); },
};

MissionCliTransferKey Key(const char *address) {
    ExeAddr addr = {};
    addr.in.sin_family = AF_INET;
    addr.in.sin_port = htons(9112);
    inet_pton(AF_INET, address, &addr.in.sin_addr);
    MissionCliTransferKey key;
    memcpy(&key, &addr, sizeof(key));
    return key;
}

std::u16string Coded(const TArray<char16_t> &buffer) {
    return std::u16string(buffer.Ptr(), buffer.Count());
}

class UiDnStatTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        s_fake = {};
        DnStatResetForTest();
        DnStatSetSourcesForTest(&kFakeSources);
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        DnStatSetSourcesForTest(nullptr);
        DnStatResetForTest();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }
    static void Update(FrameId f, float seconds) {
        FrameMsgUpdateTick tick = {seconds, seconds};
        FrameForwardMsg(f, FRAME_MSG_UPDATE_TICK, &tick, nullptr);
    }
    static bool IconShown(FrameId f) { return FrameIsShown(FrameGetChild(f, 0)); }
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

TEST(UiDnStatGrade, ByTheLastPing) {
    const struct {
        u32 last, average, grade;
    } cases[] = {{0, 0, DNSTAT_GRADE_NONE}, {0, 300, DNSTAT_GRADE_GOOD}, {249, 900, DNSTAT_GRADE_GOOD},
                 {250, 10, DNSTAT_GRADE_FAIR}, {749, 0, DNSTAT_GRADE_FAIR}, {750, 0, DNSTAT_GRADE_POOR},
                 {5000, 5000, DNSTAT_GRADE_POOR}};
    for (const auto &c : cases)
        EXPECT_EQ(DnStatGrade(c.last, c.average), c.grade) << c.last << " " << c.average;
}

// The parts after the frame counter, each behind two breaks: the ping when either value is
// set, the server when the key names one, the rate in kilobytes below 1,024,000 bytes a second,
// else in megabytes with one decimal.
TEST_F(UiDnStatTest, TipPartsAndRates) {
    struct Rate {
        u32 id, first, second;
    };
    const struct {
        u32 last, average;
        const char *server;   // null: a zero key
        const char16_t *serverText;
        u32 rate;
        Rate shown;   // id 0: no rate part
    } cases[] = {
        {0, 0, nullptr, nullptr, 0, {}},
        {300, 280, nullptr, nullptr, 1023999, {DNSTAT_TEXT_RATE_KB, 999, 0}},
        {0, 40, nullptr, nullptr, 1024000, {DNSTAT_TEXT_RATE_MB, 1, 0}},
        {0, 0, nullptr, nullptr, 1536000, {DNSTAT_TEXT_RATE_MB, 1, 5}},
        {0, 0, nullptr, nullptr, 1023, {DNSTAT_TEXT_RATE_KB, 0, 0}},
        {10, 0, "10.0.0.1", u"10.0.0.1", 0, {}},
        {0, 0, "255.255.255.255", u"255.255.255.255", 2048, {DNSTAT_TEXT_RATE_KB, 2, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rate);
        TArray<char16_t> want, got;
        auto part = [&] {
            TextBufferAppendId(&want, DNSTAT_TEXT_BREAK);
            TextBufferAppendId(&want, DNSTAT_TEXT_BREAK);
        };
        TextBufferSet(&want, DNSTAT_TEXT_FRAMES, TEXT_PARAM_NUM_1, 60, 0);
        if (c.last || c.average) {
            part();
            TextBufferAppend(&want, DNSTAT_TEXT_PING, TEXT_PARAM_NUM_1, c.last, TEXT_PARAM_NUM_2, c.average, 0);
        }
        if (c.serverText) {
            part();
            TextBufferAppend(&want, DNSTAT_TEXT_SERVER, TEXT_PARAM_LITERAL_1, c.serverText, 0);
        }
        if (c.shown.id == DNSTAT_TEXT_RATE_KB) {
            part();
            TextBufferAppend(&want, DNSTAT_TEXT_DOWNLOAD, TEXT_PARAM_CODED_1,
                             TextEncode(DNSTAT_TEXT_RATE_KB, TEXT_PARAM_NUM_1, c.shown.first, 0), 0);
        } else if (c.shown.id == DNSTAT_TEXT_RATE_MB) {
            part();
            TextBufferAppend(&want, DNSTAT_TEXT_DOWNLOAD, TEXT_PARAM_CODED_1,
                             TextEncode(DNSTAT_TEXT_RATE_MB, TEXT_PARAM_NUM_1, c.shown.first, TEXT_PARAM_NUM_2,
                                        c.shown.second, 0),
                             0);
        }
        const MissionCliTransferKey key = c.server ? Key(c.server) : MissionCliTransferKey{};
        DnStatBuildTip(&got, 60, c.last, c.average, &key, c.rate);
        EXPECT_EQ(Coded(got), Coded(want));
        TextReleaseBuffers();
    }
}

// Busy downloads show the icon and start tracking; once they end the icon stays until 3 seconds
// after the rate last changed, then hides and tracking ends.
TEST_F(UiDnStatTest, IconHidesThreeSecondsAfterTheLastChange) {
    const FrameId f = Place(FrameCreate(m_parent, 0, 3, DnStatProc, nullptr, nullptr), 10, 10, 16, 16);
    DnStatSetEnabled(TRUE);
    Update(f, 0.5f);
    EXPECT_FALSE(IconShown(f));
    EXPECT_EQ(s_fake.begins, 0u);

    s_fake.busy = true;
    s_fake.rate = 4096;
    Update(f, 0.5f);
    EXPECT_TRUE(IconShown(f));
    EXPECT_EQ(s_fake.begins, 1u);
    s_fake.busy = false;
    Update(f, 2.0f);
    s_fake.rate = 8192;   // a change restarts the quiet time
    Update(f, 2.0f);
    Update(f, 1.5f);
    Update(f, 1.5f);      // exactly 3 seconds: still shown
    EXPECT_TRUE(IconShown(f));
    EXPECT_EQ(s_fake.ends, 0u);
    Update(f, 0.25f);
    EXPECT_FALSE(IconShown(f));
    EXPECT_EQ(s_fake.ends, 1u);
    Update(f, 5);
    EXPECT_EQ(s_fake.begins, 1u);

    // Switched off while tracking: tracking ends and the icon goes at the next tick.
    s_fake.busy = true;
    Update(f, 0.1f);
    EXPECT_TRUE(IconShown(f));
    EXPECT_EQ(s_fake.begins, 2u);
    DnStatSetEnabled(FALSE);
    EXPECT_EQ(s_fake.ends, 2u);
    Update(f, 0.1f);
    EXPECT_FALSE(IconShown(f));
    EXPECT_EQ(s_fake.ends, 2u);
}

// Every second the ping is read; the grade's icon is painted over the widget, none without a ping.
TEST_F(UiDnStatTest, PingTimerSetsTheGradeIcon) {
    const FrameId f = Place(FrameCreate(m_parent, 0, 3, DnStatProc, nullptr, nullptr), 10, 10, 16, 16);
    Tick(0);
    EXPECT_TRUE(FrameHasTip(f));
    auto images = [&] {
        unsigned n = 0;
        for (const std::string &line : FrameTestDumpLines(f))
            n += line.rfind("0 image ", 0) == 0;
        return n;
    };
    EXPECT_EQ(images(), 0u);
    s_fake.lastPing = 750;
    s_fake.averagePing = 100;
    FrameTimerAdvance(1.0f);
    Tick(0);
    EXPECT_EQ(images(), 1u);
    Coord2f size = {};
    FrameMsgMeasure measure = {{100, 100}, &size};
    FrameForwardMsg(f, FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(std::vector<float>({size.x, size.y}), std::vector<float>({16, 16}));
}

}  // namespace uidnstattest
