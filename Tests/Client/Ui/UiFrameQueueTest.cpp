// The placement container's anchors and placement, and the frame queues against the independent
// model in Tools/ref/framequeue.py (2,000 seeded random steps over four queues), with the queues'
// main cases spelled out.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiFrameQueueTestNs {

// What the queued windows were told, and which answer 0 to the next hide request.
struct Content {
    std::vector<std::pair<FrameId, u32>> log;
    // A mark works once: ContentProc removes it when it answers, and the window's next hide
    // request is handled as usual.
    std::set<FrameId> answer0;
    unsigned told72 = 0;
    std::vector<u32> shownBroadcasts;
};
// The window procedures are plain functions without access to the fixture, so what they record is
// shared here and SetUp has to clear it for each test.
Content &Seen() {
    static Content content;
    return content;
}

int ContentProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case UI_FRAME_QUEUE_WND_MSG_ACTIVATE: Seen().log.push_back({hdr->frameId, hdr->msgId}); break;
    case UI_FRAME_QUEUE_WND_MSG_HIDE:
        Seen().log.push_back({hdr->frameId, hdr->msgId});
        // erase returns 1 only for a marked window, so the lookup and the removal are one step.
        // For other windows the result is left as the sender set it.
        if (Seen().answer0.erase(hdr->frameId))
            *static_cast<int *>(result) = 0;
        break;
    case UI_FRAME_QUEUE_WND_MSG_QUEUED: ++Seen().told72; break;
    default: break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Listens to UI_MSG_FRAME_QUEUE_SHOWN.
int ListenerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The value is 1 when a window comes up and 0 when it goes.
    if (hdr->msgId == UI_MSG_FRAME_QUEUE_SHOWN)
        Seen().shownBroadcasts.push_back(*static_cast<const u32 *>(msgData));
    return FrameDefProc(hdr, msgData, result);
}

class UiFrameQueueTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        Seen() = {};
        // The listener exists before a test makes its first queue, so the broadcast for the first
        // window is recorded as well.
        m_listener = FrameCreate(0, 0, 900, ListenerProc, nullptr, nullptr);
        FrameRegisterMsg(m_listener, UI_MSG_FRAME_QUEUE_SHOWN);
    }
    static FrameId MakeQueue(u32 priority, u32 code, u32 styles = 0) {
        // The priority is passed as the address of a parameter that ends with this function, so
        // the queue has to read it while it is being created.
        const FrameId queue = FrameCreate(0, styles, code, UiFrameQueueProc, &priority, nullptr);
        return Place(queue, 0, 0, 300, 200);
    }
    static FrameId Enqueue(FrameId queue, u32 code) {
        // The request lives on the stack for the length of the message only. The reply to the
        // message is the new window's id.
        UiPlacementCreate create = {0, code, ContentProc, nullptr};
        return FrameId(FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr));
    }
    static int Ask(FrameId window, u32 notify) {
        // Starts at -1 so that an unanswered query is not taken for a 0. Active would count such a
        // window as active, and the comparison would fail.
        int answer = -1;
        FrameNotify(window, notify, nullptr, &answer);
        return answer;
    }
    static void Dequeue(FrameId queue, u32 code) {
        FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_DEQUEUE, reinterpret_cast<void *>(uintptr_t(code)), nullptr);
    }
    // The windows that answer query 10 with non-zero.
    static std::vector<FrameId> Active(const std::vector<FrameId> &windows) {
        // Returns a list, not a single window, so that two active windows at once would be seen.
        // Destroyed windows are skipped and the order is that of the argument.
        std::vector<FrameId> active;
        for (FrameId w : windows)
            if (FrameIsValid(w) && Ask(w, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE))
                active.push_back(w);
        return active;
    }

    FrameId m_listener = 0;
};

TEST_F(UiFrameQueueTest, AWindowShowsAfterTheOneBeforeItInItsQueue) {
    const FrameId queue = MakeQueue(3, 1);
    const FrameId a = Enqueue(queue, 10), b = Enqueue(queue, 11);
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_FALSE(FrameIsShown(b));
    EXPECT_EQ(Seen().told72, 1u);  // a was told that b joined
    EXPECT_EQ(Active({a, b}), std::vector<FrameId>{a});
    EXPECT_EQ(Ask(a, UI_FRAME_QUEUE_NOTIFY_SIBLING_QUEUED), 1);

    // a fades out: leaves the queue, then hides.
    FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_EQ(Active({a, b}), std::vector<FrameId>{a});
    FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsShown(a));
    EXPECT_TRUE(FrameIsShown(b));
    EXPECT_EQ(Active({a, b}), std::vector<FrameId>{b});
    EXPECT_EQ(Ask(b, UI_FRAME_QUEUE_NOTIFY_SIBLING_QUEUED), 0);
    // a comes up, a goes, b comes up: the hide is announced before the next window is shown.
    EXPECT_EQ(Seen().shownBroadcasts, (std::vector<u32>{1, 0, 1}));
    // One entry for each window, so hiding by its own notification sends a no further logged
    // message.
    const std::vector<std::pair<FrameId, u32>> log = {{a, 70}, {b, 70}};
    EXPECT_EQ(Seen().log, log);
}

TEST_F(UiFrameQueueTest, AHigherPriorityWindowWaitsForTheActiveOneThenGoesFirst) {
    const FrameId low = MakeQueue(1, 1), high = MakeQueue(5, 2);
    const FrameId a = Enqueue(low, 10), b = Enqueue(low, 11);
    // The higher priority does not push out the window already showing; it counts only when the
    // next one is chosen, where c goes ahead of the older b.
    const FrameId c = Enqueue(high, 20);
    EXPECT_EQ(Active({a, b, c}), std::vector<FrameId>{a});
    EXPECT_EQ(Seen().told72, 1u);  // only b joined a's queue
    Dequeue(low, 10);
    EXPECT_FALSE(FrameIsShown(a));
    EXPECT_EQ(Active({a, b, c}), std::vector<FrameId>{c});
    // Destroying the active window ends its turn just as dequeuing does.
    FrameDestroy(c);
    EXPECT_EQ(Active({a, b}), std::vector<FrameId>{b});
}

TEST_F(UiFrameQueueTest, QueuesOfOnePriorityActAsOne) {
    const FrameId q1 = MakeQueue(3, 1), q2 = MakeQueue(3, 2);
    // Holds the turn while the other two are queued, so that both are waiting when the choice is
    // made.
    const FrameId first = Enqueue(q2, 10);
    const FrameId older = Enqueue(q2, 11);
    const FrameId newer = Enqueue(q1, 20);
    // q1 comes first in the list, but the oldest queued window among both goes first.
    FrameDestroy(first);
    EXPECT_EQ(Active({older, newer}), std::vector<FrameId>{older});
    FrameDestroy(older);
    EXPECT_EQ(Active({newer}), std::vector<FrameId>{newer});
}

TEST_F(UiFrameQueueTest, AWindowThatAnswers0StaysVisibleButLeavesTheQueue) {
    const FrameId queue = MakeQueue(3, 1);
    const FrameId a = Enqueue(queue, 10), b = Enqueue(queue, 11);
    // The mark must be set before the close, because closing is what sends the hide request.
    Seen().answer0.insert(a);
    FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_CLOSE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsShown(a));
    EXPECT_EQ(FrameGetUserValue(a), UI_FRAME_QUEUE_NOT_QUEUED);
    EXPECT_EQ(Active({a, b}), std::vector<FrameId>{b});
    // It moved to the end of the child order.
    EXPECT_EQ(FrameGetRelative(queue, FRAME_REL_LAST_SIBLING, 0), a);
    // Closing a hidden window destroys it.
    FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
    FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(a));
}

TEST_F(UiFrameQueueTest, RequeueMessagesAndSelfDestroyingQueue) {
    const FrameId queue = MakeQueue(3, 1, UI_FRAME_QUEUE_STYLE_AUTO_DESTROY);
    const FrameId a = Enqueue(queue, 10), b = Enqueue(queue, 11), c = Enqueue(queue, 12);
    FrameId got = 0;
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_GET_CHILD, reinterpret_cast<void *>(uintptr_t(11)), &got);
    EXPECT_EQ(got, b);
    // b asks to go again: it is queued behind c.
    FrameNotify(b, UI_FRAME_QUEUE_NOTIFY_REQUEUE, nullptr, nullptr);
    FrameDestroy(a);
    EXPECT_EQ(Active({b, c}), std::vector<FrameId>{c});
    // Removes the remaining windows, and with the auto-destroy style the queue goes with them.
    FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_DESTROY_ALL, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_FALSE(FrameIsValid(c));
    EXPECT_FALSE(FrameIsValid(queue));
}

TEST_F(UiFrameQueueTest, MisuseIsFatal) {
    const FrameId queue = MakeQueue(3, 1);
    const FrameId a = Enqueue(queue, 10);
    // Each of these statements runs in a child process, so the queue and window a are unchanged
    // for the next one. The expected string must appear in the error output.
    EXPECT_EXIT(FrameCreate(0, 0, 2, UiFrameQueueProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
    EXPECT_EXIT(FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE, nullptr, nullptr), testing::ExitedWithCode(1),
                "isActive");
    EXPECT_EXIT(FrameNotify(a, UI_FRAME_QUEUE_NOTIFY_SIBLING_QUEUED, nullptr, nullptr),
                testing::ExitedWithCode(1), "isSiblingEnqueued");
    // Code 10 does exist, so the failure comes from the null output pointer and not from the
    // lookup; 99 below is a code that was never queued.
    EXPECT_EXIT(FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_GET_CHILD, reinterpret_cast<void *>(uintptr_t(10)), nullptr),
                testing::ExitedWithCode(1), "childFrame");
    EXPECT_EXIT(FrameSendMsg(queue, UI_PLACEMENT_MSG_DESTROY, reinterpret_cast<void *>(uintptr_t(99)), nullptr),
                testing::ExitedWithCode(1), "itemFrame");
    EXPECT_EXIT(FrameSendMsg(queue, UI_PLACEMENT_MSG_GET_SLOT, reinterpret_cast<void *>(uintptr_t(10)), nullptr),
                testing::ExitedWithCode(1), "itemFrame");
}

// Four queues of priorities 3, 5, 1 and 3 made in that order, driven by the model's random steps;
// after every step the active window, the shown windows and the count of message 72 agree.
TEST_F(UiFrameQueueTest, RandomStepsAgreeWithTheModel) {
    // Passes on the first argument the interpreter was given and adds fixed ones. The 2000 must
    // agree with the step count checked at the end, and the last four numbers with the priorities
    // array below.
    const char *const script = "import runpy, sys; sys.argv = ['framequeue', sys.argv[1], '11', '2000', '3', "
                               "'5', '1', '3']; runpy.run_path('" VY_SOURCE_DIR
                               "/Tools/ref/framequeue.py', run_name='__main__')";
    std::istringstream lines(TestPythonOutput(script));
    const u32 priorities[] = {3, 5, 1, 3};
    std::vector<FrameId> queues;
    for (u32 q = 0; q < 4; ++q)
        queues.push_back(MakeQueue(priorities[q], q + 1));
    // Numbers start at 1 because 0 means that no window is active. The same number is the window's
    // code in its queue, so a dequeue can use it directly.
    std::map<unsigned, FrameId> windows;  // the model's numbers
    unsigned nextWindow = 1, steps = 0;
    for (std::string line; std::getline(lines, line); ++steps) {
        std::istringstream words(line);
        char op = 0;
        unsigned arg = 0;
        words >> op >> arg;
        // For q the argument is a queue index and not a window. For the other steps at() throws if
        // the model names a window that is already gone here.
        const FrameId w = op == 'q' ? 0 : windows.at(arg);
        switch (op) {
        case 'q': windows[nextWindow] = Enqueue(queues[arg], nextWindow); ++nextWindow; break;
        case 'd': Dequeue(FrameGetParent(w), arg); break;
        case 'c': FrameNotify(w, UI_FRAME_QUEUE_NOTIFY_CLOSE, nullptr, nullptr); break;
        case 'l': FrameNotify(w, UI_FRAME_QUEUE_NOTIFY_LEAVE, nullptr, nullptr); break;
        case 'h': FrameNotify(w, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr); break;
        case 'r': FrameNotify(w, UI_FRAME_QUEUE_NOTIFY_REQUEUE, nullptr, nullptr); break;
        case 'z': Seen().answer0.insert(w); break;
        case 'x': FrameDestroy(w); break;
        default: FAIL() << line;
        }
        std::string active = "0", shown;
        // The map runs in ascending order of the model's numbers, which fixes the order of the
        // shown list.
        for (auto it = windows.begin(); it != windows.end();) {
            if (!FrameIsValid(it->second)) {
                // Drops an unused mark with its window, so that it cannot apply to a later window
                // should the id be given out again.
                Seen().answer0.erase(it->second);
                it = windows.erase(it);
                continue;
            }
            if (Ask(it->second, UI_FRAME_QUEUE_NOTIFY_IS_ACTIVE)) {
                // A second active window in the same step fails here, before it could overwrite
                // the first.
                ASSERT_EQ(active, "0") << line;
                active = std::to_string(it->first);
            }
            if (FrameIsShown(it->second))
                shown += (shown.empty() ? "" : ",") + std::to_string(it->first);
            ++it;
        }
        // Active window, shown windows and message count: after two windows join the first queue
        // this is 1|1|1. The model's line has the same form after its first bar.
        const std::string state = active + "|" + shown + "|" + std::to_string(Seen().told72);
        ASSERT_EQ(line.substr(line.find('|') + 1), state) << "step " << steps << ": " << line;
    }
    // Output that is empty or ends early would otherwise pass without a complaint.
    EXPECT_EQ(steps, 2000u);
}

// ---- placement container ------------------------------------------------------------------------------

class UiPlacementTest : public FrameTestHost {};

TEST_F(UiPlacementTest, ChildrenGoTowardsTheNearestScreenEdgesRecomputedOnMove) {
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const FrameId container = FrameCreate(0, 0, 1, UiPlacementContainerProc, nullptr, nullptr);
    const FrameId child = UiPlacementCalc(container, 0, 5, FrameTestProc, nullptr);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(UiPlacementGetSlot(container, 5), child);
    EXPECT_EQ(UiPlacementGetSlot(container, 6), 0u);
    EXPECT_TRUE(FrameTestStyles(child, FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT));
    EXPECT_EQ(FrameGetMouseFlags(container), 0u);
    // The child's content is 40 x 20.
    FrameTestReact() = [child](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId != child || hdr->msgId != FRAME_MSG_MEASURE)
            return 0;
        *static_cast<FrameMsgMeasure *>(data)->size = {40, 20};
        return 1;
    };

    // Positions are relative to the 200 x 100 container. Against the far edges the child sits at
    // 200 - 40 = 160 and 100 - 20 = 80, and centred at half of each, 80 and 40. The two axes are
    // decided separately, as the left edge at middle height shows with 0 and 40.
    const struct {
        const char *where;
        float x, y;
        Coord2f expect;
    } cases[] = {
        {"lower left", 0, 0, {0, 0}},
        {"upper right", screen.x - 200, screen.y - 100, {160, 80}},
        {"centre", screen.x / 2 - 100, screen.y / 2 - 50, {80, 40}},
        {"left edge, middle height", 10, screen.y / 2 - 50, {0, 40}},
        {"lower left again", 5, 5, {0, 0}},
    };
    // One container is moved through all the positions, and the last case returns to the first
    // corner, so anchors kept from an earlier place would show.
    for (const auto &c : cases) {
        Place(container, c.x, c.y, 200, 100);
        // The move finds the new anchors and asks for a size: the next pass places the child.
        Tick(16);
        Tick(16);
        Coord2f pos, size;
        FrameGetRect(child, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos.x, c.expect.x) << c.where;
        EXPECT_EQ(pos.y, c.expect.y) << c.where;
        EXPECT_EQ(size.x, 40) << c.where;
        EXPECT_EQ(size.y, 20) << c.where;
    }
    // The slot number given at creation, not the frame id, selects the child to destroy.
    FrameSendMsg(container, UI_PLACEMENT_MSG_DESTROY, reinterpret_cast<void *>(uintptr_t(5)), nullptr);
    EXPECT_FALSE(FrameIsValid(child));
}

}  // namespace UiFrameQueueTestNs
