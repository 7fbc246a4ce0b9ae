// The progress tracker on counter snapshots fed through a fake file client and an injected clock;
// the expected values come from a separate Python model of the estimator's rules.
#include <gtest/gtest.h>

#include "Base/Os/Exe.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"
#include "Tests/PropFixture.h"

namespace DnTrackTestNs {

namespace {

FileCliProgress s_progress;
EFileCliState s_state = FILECLI_STATE_CONNECTED;
u32 s_now;

const DownloadFcProcs s_fake = {
    [](const u32 *, unsigned, unsigned) { return (u32)1; },
    [](u32) {},
    [](u32) { return FILECLI_STATE_CONNECTED; },
    [](FileCliProgress *p) {
        *p = s_progress;
        return s_state;
    },
    [](u32) {},
    []() { return (BOOL)FALSE; },
};

struct Details {
    unsigned key, percent, progress, display;
    int bytes, rate, remaining;
};

class DnTrack : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&s_fake);
        DownloadSetEnabled(TRUE);
        s_progress = {};
        s_state = FILECLI_STATE_CONNECTED;
        s_now = 1000;
        ExeTimeSetSourceForTest([] { return s_now; });
        ExeTimeResetOffsetForTest();
    }
    void TearDown() override {
        ExeTimeSetSourceForTest(nullptr);
        ExeTimeResetOffsetForTest();
        DownloadResetForTest();
        PropContextTest::TearDown();
    }
    Details At(u32 ms, const FileCliProgress &p) {
        s_now = 1000 + ms;
        Details d;
        ITrackGetDetails(s_state, &p, &d.key, &d.percent, &d.progress, &d.display, &d.bytes, &d.rate,
                         &d.remaining);
        return d;
    }
};

FileCliProgress Counters(u32 total, u32 downloaded, u32 skipped, u32 finished, u32 bytes,
                         u32 fileDone = 0, u32 fileTotal = 0) {
    FileCliProgress p = {};
    p.indexTotal = total;
    p.downloadIndex = downloaded;
    p.skipIndex = skipped;
    p.bloatIndex = finished;
    p.bytesTotal = bytes;
    p.fileBytesDone = fileDone;
    p.fileBytesTotal = fileTotal;
    return p;
}

TEST_F(DnTrack, EstimatorFollowsBytesAndFileCount) {
    ITrackBegin(FALSE, FALSE);
    // Ten files, nothing transferred: 15,360 a file plus the 131,072 pad; nothing moves.
    EXPECT_EQ(At(0, Counters(10, 0, 0, 0, 0)).progress, 0u);
    // The first file's 20,000 bytes against 9 x 15,360 + 131,072 still to come.
    Details d = At(50, Counters(10, 0, 0, 0, 20000, 20000, 20000));
    EXPECT_EQ(d.progress, 281u);
    EXPECT_EQ(d.percent, 281u * 100 >> 12);
    EXPECT_EQ(d.display, 2u);
    EXPECT_EQ(d.remaining, 10);
    EXPECT_EQ(At(100, Counters(10, 9, 0, 9, 1000000)).progress, 3520u);
    // Everything transferred but one file not stored: the bar waits at 4095.
    d = At(200, Counters(10, 10, 0, 9, 1000000));
    EXPECT_EQ(d.progress, 4095u);
    EXPECT_EQ(d.display, 3u);
    d = At(300, Counters(10, 10, 0, 10, 1000000));
    EXPECT_EQ(d.progress, 4096u);
    EXPECT_EQ(d.percent, 100u);
    EXPECT_EQ(d.display, 4u);
    EXPECT_EQ(d.remaining, 0);
    // Never back.
    EXPECT_EQ(At(400, Counters(20, 10, 0, 10, 1000000)).progress, 4096u);
}

TEST_F(DnTrack, InstantFilesDoNotHoldTheBarOrJumpIt) {
    ITrackBegin(FALSE, FALSE);
    // 250 of 500 present files finished within 100 ms: 240 count as instant, so the file-count
    // bound is 11 of 260 files, not half of the bar.
    EXPECT_EQ(At(100, Counters(500, 500, 500, 250, 0)).progress, 173u);
    EXPECT_EQ(At(5000, Counters(500, 500, 500, 499, 0)).progress, 4095u);
}

TEST_F(DnTrack, WaitingAndResolvingHoldTheValues) {
    s_progress = Counters(3, 3, 0, 3, 500);
    ITrackBegin(TRUE, TRUE);
    EXPECT_TRUE(ITrackIsLoadingScreenActive());
    Details d = At(10, Counters(3, 3, 0, 3, 500));
    EXPECT_EQ(d.remaining, -1);
    EXPECT_EQ(d.display, 0u);
    EXPECT_EQ(d.progress, 0u);
    ITrackStopWaiting();
    FileCliProgress p = Counters(5, 3, 0, 3, 500);
    p.resolving = 1;
    d = At(20, p);
    EXPECT_EQ(d.remaining, -1);
    EXPECT_EQ(d.progress, 0u);
    ITrackEnd();
    EXPECT_FALSE(ITrackIsLoadingScreenActive());
}

TEST_F(DnTrack, RateFallsOffWhenDataStops) {
    ITrackBegin(FALSE, FALSE);
    At(100, Counters(2, 0, 0, 0, 1000, 1000, 9000));
    At(200, Counters(2, 0, 0, 0, 2000, 2000, 9000));
    Details d = At(300, Counters(2, 0, 0, 0, 3000, 3000, 9000));
    EXPECT_EQ(d.rate, 10000);
    EXPECT_EQ(d.bytes, 3000);
    // Up to twice the average interval the rate holds, then the silence counts.
    EXPECT_EQ(At(500, Counters(2, 0, 0, 0, 3000, 3000, 9000)).rate, 10000);
    EXPECT_EQ(At(700, Counters(2, 0, 0, 0, 3000, 3000, 9000)).rate, 5000);
    // Other states: failure shows 5, no rate; the key changes with the display state.
    s_state = FILECLI_STATE_CONNECT_FAILURE;
    d = At(800, Counters(2, 0, 0, 0, 3000, 3000, 9000));
    EXPECT_EQ(d.display, 5u);
    EXPECT_EQ(d.rate, 0);
    EXPECT_EQ(d.key, 5u * 0x400000 + ((d.progress * 819200u) & 0xFE000000u) + (u32)-1);
}

TEST_F(DnTrack, DisabledDownloadShowsDone) {
    DownloadSetEnabled(FALSE);
    ITrackBegin(FALSE, FALSE);
    Details d = At(0, Counters(4, 0, 0, 0, 0));
    EXPECT_EQ(d.key, 100u);
    EXPECT_EQ(d.percent, 100u);
    EXPECT_EQ(d.progress, 4096u);
    EXPECT_EQ(d.display, 4u);
}

}  // namespace

}  // namespace DnTrackTestNs
