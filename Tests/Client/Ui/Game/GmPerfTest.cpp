// The performance display: the view makes it only with the -perf flag; its frames share one graph
// and one 1-s timer on the context's clock, which outlive all but the last frame, and each second
// gives every frame the same figures line.
#include <gtest/gtest.h>

#include <string>

#include "Base/Event/EvtContext.h"
#include "Client/Param/Param.h"
#include "Client/Ui/Game/GmPerf.h"
#include "Tests/Support/GmViewHost.h"

namespace GmPerfTestNs {

class GmPerfTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        m_context = EventContextGetActive();
        ASSERT_TRUE(m_context);
        m_timers = m_context->timers.Count();
    }
    void TearDown() override {
        ParamSetFlag(PARAM_PERF, 0);
        GmViewHost::TearDown();
    }
    FrameId Perf() { return FrameCreate(m_parent, 0, 7, GmPerfProc, nullptr, u"Perf"); }
    unsigned Timers() const { return m_context->timers.Count() - m_timers; }
    // The context's clock a second on, with its timers run.
    void Second() {
        m_context->clock += 1000;
        EventRunTimers(m_context);
    }

    EventContext *m_context = nullptr;
    unsigned m_timers = 0;
};

TEST_F(GmPerfTest, TheViewMakesItOnlyWithThePerfFlag) {
    for (bool perf : {false, true}) {
        SCOPED_TRACE(perf);
        ParamSetFlag(PARAM_PERF, perf);
        ASSERT_TRUE(CreateView());
        const FrameId display = Child(7);
        EXPECT_EQ(display != 0, perf);
        EXPECT_EQ(GmPerfGetGraph() != nullptr, perf);
        EXPECT_EQ(Timers(), perf ? 1u : 0u);
        if (display) {
            EXPECT_TRUE(FrameHasClass(display, GmPerfProc));
            EXPECT_EQ(FrameIdGetObject(display)->relation.layer, 8);
        }
        DestroyView();
        EXPECT_FALSE(GmPerfGetGraph());
        EXPECT_EQ(Timers(), 0u);
    }
}

TEST_F(GmPerfTest, FramesShareOneGraphAndOneTimerUntilTheLastGoes) {
    const FrameId first = Perf();
    const HGrPerfGraph graph = GmPerfGetGraph();
    ASSERT_TRUE(graph);
    const FrameId second = Perf();
    EXPECT_EQ(GmPerfGetGraph(), graph);
    EXPECT_EQ(Timers(), 1u);
    // The first tick is due at once, the next a second later; both frames get the same line.
    EventRunTimers(m_context);
    const std::u16string line = GmPerfGetCodedText(first);
    EXPECT_TRUE(GmViewSupport::IsText(line, GM_PERF_TEXT));
    EXPECT_EQ(std::u16string(GmPerfGetCodedText(second)), line);
    EXPECT_EQ(Timers(), 1u);
    FrameForwardMsg(first, FRAME_MSG_RENDER_DONE, nullptr, nullptr);
    FrameDestroy(first);
    EXPECT_EQ(GmPerfGetGraph(), graph);
    EXPECT_EQ(Timers(), 1u);
    Second();
    EXPECT_EQ(Timers(), 1u);
    EXPECT_EQ(std::u16string(GmPerfGetCodedText(second)), line);
    FrameDestroy(second);
    EXPECT_FALSE(GmPerfGetGraph());
    EXPECT_EQ(Timers(), 0u);
}

}  // namespace GmPerfTestNs
