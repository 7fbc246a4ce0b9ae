// The district counts context on the test's context clock: when a request reaches the server,
// the records' states and ages, the answers it takes and the ones it drops, and the purge.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/Rtl/Time.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiDistrictCounts.h"
#include "Tests/FrameTestHost.h"

namespace UiDistrictCountsTestNs {
namespace {

BOOL SwallowPost(u32, const void *, u32) {
    return TRUE;
}

class UiDistrictCountsTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // The sign-in and requests go nowhere.
        VcSetPostProcForTest(SwallowPost);
        UiDistrictCountsCreate();
        m_listener = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_DISTRICT_COUNTS);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == UI_MSG_DISTRICT_COUNTS) {
                const u32 *key = static_cast<const u32 *>(data);
                m_heard.push_back({key[0], key[1]});
            }
            return 0;
        };
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        UiDistrictCountsDestroy();
        VcTransDestroyAll();
        VcSetPostProcForTest(nullptr);
        FrameTestHost::TearDown();
    }
    // Client message 27 as the network layer posts it.
    static void Answer(u32 map, u32 region, const std::vector<u32> &counts, u32 result = 0) {
        u8 payload[sizeof(EventMessage) + 64] = {};
        const EventMessage head = {VC_MSG_DISTRICT_COUNTS, nullptr, 64};
        memcpy(payload, &head, sizeof(head));
        const u32 words[5] = {result, 3, map, region, 0};
        memcpy(payload + sizeof(head), words, sizeof(words));
        memcpy(payload + sizeof(head) + 20, counts.data(), 4 * std::min<size_t>(counts.size(), 11));
        EventContextGetActive()->dispatch.Dispatch(EVENT_FLAG_LIVE, EVENT_MESSAGE, sizeof(payload), payload, nullptr);
    }

    FrameId m_listener = 0;
    std::vector<std::pair<u32, u32>> m_heard;
};

TEST_F(UiDistrictCountsTest, ARecordAsksAtMostEvery31Seconds) {
    UiDistrictCountsRequest(10, 2);
    EXPECT_EQ(UiDistrictCountsQueryState(10, 2), UI_DISTRICT_COUNTS_FRESH);   // waiting
    EXPECT_EQ(UiDistrictCountsGet(10, 2, 0), 0u);
    UiDistrictCountsRequest(10, 2);   // still pending
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);

    Answer(10, 2, {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    EXPECT_EQ(m_heard, (std::vector<std::pair<u32, u32>>{{10, 2}}));
    EXPECT_EQ(UiDistrictCountsGet(10, 2, 0), 4u);
    EXPECT_EQ(UiDistrictCountsGet(10, 2, 10), 9u);
    TimeAdvanceContextClock(30999);
    UiDistrictCountsRequest(10, 2);   // fresh
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);
    EXPECT_EQ(UiDistrictCountsQueryState(10, 2), UI_DISTRICT_COUNTS_FRESH);

    TimeAdvanceContextClock(1);
    EXPECT_EQ(UiDistrictCountsQueryState(10, 2), UI_DISTRICT_COUNTS_STALE);
    UiDistrictCountsRequest(10, 2);
    EXPECT_EQ(UiDistrictCountsRequests(), 2u);
    // The old counts stay readable while the new request is out.
    EXPECT_EQ(UiDistrictCountsQueryState(10, 2), UI_DISTRICT_COUNTS_STALE);
    EXPECT_EQ(UiDistrictCountsGet(10, 2, 10), 9u);
}

TEST_F(UiDistrictCountsTest, AnswersWithoutARecordOrWithAnErrorAreDropped) {
    UiDistrictCountsRequest(10, 2);
    const struct {
        u32 map, region, result;
    } dropped[] = {
        {10, 3, 0},    // another region: no record
        {11, 2, 0},    // another map
        {10, 2, 7},    // failed
        {877, 2, 0},   // no such map
        {0xFFFFFFFF, 2, 0},
    };
    for (const auto &d : dropped) {
        Answer(d.map, d.region, {5, 5, 5}, d.result);
        EXPECT_EQ(UiDistrictCountsQueryState(d.map, int(d.region)), d.map == 10 && d.region == 2
                                                                        ? UI_DISTRICT_COUNTS_FRESH
                                                                        : UI_DISTRICT_COUNTS_NONE);
        EXPECT_EQ(UiDistrictCountsGet(10, 2, 0), 0u);
    }
    EXPECT_TRUE(m_heard.empty());
    // The failed request stays pending: asking again sends nothing, even much later.
    TimeAdvanceContextClock(60000);
    UiDistrictCountsRequest(10, 2);
    EXPECT_EQ(UiDistrictCountsRequests(), 1u);
}

TEST_F(UiDistrictCountsTest, ThePurgeDropsAnswersOlderThan300999Ms) {
    // An unanswered record counts as answered at 0xFFFFFFFF ms: it goes once the clock is past 300,998.
    UiDistrictCountsRequest(10, 0);
    UiDistrictCountsRequest(11, 0);
    Answer(11, 0, {1});
    TimeAdvanceContextClock(300999);
    UiDistrictCountsPurge();
    EXPECT_EQ(UiDistrictCountsQueryState(11, 0), UI_DISTRICT_COUNTS_STALE);   // exactly 300,999 old
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_NONE);    // never answered
    TimeAdvanceContextClock(1);
    UiDistrictCountsPurge();
    EXPECT_EQ(UiDistrictCountsQueryState(11, 0), UI_DISTRICT_COUNTS_NONE);
}

TEST_F(UiDistrictCountsTest, ResetForgetsEveryRecord) {
    UiDistrictCountsRequest(10, 0);
    Answer(10, 0, {1});
    UiDistrictCountsReset();
    EXPECT_EQ(UiDistrictCountsQueryState(10, 0), UI_DISTRICT_COUNTS_NONE);
    EXPECT_EQ(UiDistrictCountsRequests(), 0u);
}

TEST_F(UiDistrictCountsTest, MisuseIsFatal) {
    EXPECT_EXIT(UiDistrictCountsGet(1, 0, 0), testing::ExitedWithCode(1), "queryRecord");
    UiDistrictCountsRequest(1, 0);
    EXPECT_EXIT(UiDistrictCountsGet(1, 0, 11), testing::ExitedWithCode(1),
                "language < marrsize\\(DistrictCounts::QueryRecord, districtCounts\\)");
    EXPECT_EXIT(UiDistrictCountsCreate(), testing::ExitedWithCode(1), "!DistrictCounts::s_context");
}

}  // namespace

}  // namespace UiDistrictCountsTestNs
