/*
 * Exercises the frame system through its public calls and checks the exact messages that frames
 * get back. Most frames here carry a chain of two classes, DerivedProc over BaseProc, and both
 * write what they receive into the shared g_log. A test clears the log with Take, makes a call,
 * and compares the next Take with the expected lines. Where a test must act in the middle of a
 * delivery, it puts a lambda into g_react, which DerivedProc runs before passing the message down.
 * The later tests leave the log aside and check broadcasts, timers, frame time smoothing and the
 * assertions that stop misuse.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"
#include "Tests/FrameTestHost.h"

namespace FrameTestNs {

namespace {

// What the recording classes saw, one line a call: "<class>:<frame>:<msg>".
std::vector<std::string> g_log;
// Per-test reactions of the recording classes.
std::function<int(const FrameMsgHdr *, void *, void *)> g_react;
// The class that DerivedProc names as its base when asked; SetUp points it at BaseProc.
FrameProc g_base;

void Log(const char *cls, const FrameMsgHdr *hdr) {
    g_log.push_back(std::string(cls) + ":" + std::to_string(hdr->frameId) + ":" + std::to_string(hdr->msgId));
}

// Ends the chain: it answers get-base without filling in a base, so no class follows it.
int BaseProc(const FrameMsgHdr *hdr, void *data, void *result) {
    Log("B", hdr);
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    return FrameDefProc(hdr, data, result);
}

// The most derived class. It answers get-base itself, before g_react is looked at, so a reaction
// never sees that message.
int DerivedProc(const FrameMsgHdr *hdr, void *data, void *result) {
    Log("D", hdr);
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        auto *get = static_cast<FrameMsgGetBase *>(data);
        *get->baseProc = g_base;
        *get->baseFlags = 7;
        return 0;
    }
    // A non-zero reaction ends the message here and BaseProc does not see it. A reaction that only
    // watches, or answers through result, returns 0 so that the message goes on down.
    if (g_react)
        if (int r = g_react(hdr, data, result))
            return r;
    return FrameDefProc(hdr, data, result);
}

class FrameTest : public FrameTestHost {
protected:
    // The globals outlive a single test, so they are reset before the host's own set-up can send
    // messages.
    void SetUp() override {
        g_log.clear();
        g_react = nullptr;
        g_base = BaseProc;
        FrameTestHost::SetUp();
    }
    void TearDown() override {
        FrameTestHost::TearDown();
        g_react = nullptr;
    }
    // The code is the number under which FrameGetChild finds the new frame in its parent.
    static FrameId Make(FrameId parent = 0, u32 styles = 0, u32 code = 0) {
        return FrameCreate(parent, styles, code, DerivedProc, nullptr, nullptr);
    }
    // Empties the log as it returns it, so each check covers only what happened since the last
    // call. Calling it for nothing but that effect drops the messages of the preparation.
    static std::vector<std::string> Take() {
        auto out = g_log;
        g_log.clear();
        return out;
    }
};

TEST_F(FrameTest, IdsAreReusedOnlyAfterTheFlushLastReleasedFirst) {
    const FrameId a = Make();
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(a));
    const FrameId b = Make();
    // Destroying makes the id invalid at once, but it is not handed out again until a tick has
    // passed.
    EXPECT_NE(a, b);
    Tick(16);
    EXPECT_EQ(Make(), a);

    const FrameId c = Make(), d = Make();
    FrameDestroy(c);
    FrameDestroy(d);
    Tick(16);
    // Released ids come back like a stack: c went first and d second, so d is taken first.
    EXPECT_EQ(Make(), d);
    EXPECT_EQ(Make(), c);
    EXPECT_FALSE(FrameIsValid(0));
    EXPECT_EQ(FrameDestroy(c + 100), 0);
}

TEST_F(FrameTest, ARecordTakenAgainStartsAfresh) {
    // Destroyed frames' records are reused: nothing of the old frame may show in the new one.
    const FrameId parent = Make();
    // Each round leaves its frame with a user value set and disabled, and the tick at its end
    // frees the ids. The next round must then see 0 and enabled again.
    for (int round = 0; round < 3; ++round) {
        const FrameId f = Make(parent, FRAME_STYLE_HIDDEN, 5);
        const FrameId child = Make(f, 0, 6);
        EXPECT_EQ(FrameGetUserValue(f), 0u);
        EXPECT_FALSE(FrameIsShown(f));
        EXPECT_TRUE(FrameIsEnabled(f));
        EXPECT_EQ(FrameGetChildId(f), 5u);
        EXPECT_EQ(FrameGetChild(f, 6), child);
        EXPECT_EQ(FrameGetRelative(child, 1, 0), 0u);
        EXPECT_EQ(FrameGetChild(parent, 5), f);
        FrameSetUserValue(f, 0xABCD);
        FrameEnable(f, false);
        FrameDestroy(f);
        // The child goes with its parent, and the lookup by code fails at once, before the tick.
        EXPECT_FALSE(FrameIsValid(child));
        EXPECT_EQ(FrameGetChild(parent, 5), 0u);
        Tick(16);
    }
    Take();
    const FrameId plain = Make(parent);
    EXPECT_TRUE(FrameIsShown(plain));
    EXPECT_EQ(FrameGetUserValue(plain), 0u);
    EXPECT_EQ(Take().size(), 10u);  // get-base, create, both created notifications and created, to both classes
}

TEST_F(FrameTest, CreationAndDestructionRunInTheirMessageOrder) {
    const FrameId parent = Make();
    Take();
    const FrameId f = Make(parent, 0, 9);
    // The ids are chosen by the frame system, so the expected lines are built from the real ones.
    const std::string p = std::to_string(parent), s = std::to_string(f);
    const std::vector<std::string> create = {
        "D:0:5", "D:0:4", "B:0:5", "B:0:4",           // class init before each first get-base
        "B:" + s + ":9", "D:" + s + ":9",             // create from the base up
        "D:" + s + ":47", "B:" + s + ":47",           // created notification to itself first
        "D:" + p + ":46", "B:" + p + ":46",           // then its parent
        "D:" + s + ":10", "B:" + s + ":10",
    };
    // Class init goes only to procs met for the first time (the parent met them already).
    std::vector<std::string> expected = {"D:0:4", "B:0:4"};
    // Skips the first four entries, which hold the class init of both procs. With the two get-base
    // lines in front that leaves ten lines: two, then four pairs.
    expected.insert(expected.end(), create.begin() + 4, create.end());
    EXPECT_EQ(Take(), expected);
    EXPECT_EQ(FrameGetChild(parent, 9), f);

    FrameDestroy(parent);
    // The notifications go out from the parent down before either frame gets message 11, and
    // message 11 then reaches the child before the parent. Within a frame it runs from D to B, the
    // reverse of message 9 at creation.
    const std::vector<std::string> destroy = {
        "D:" + p + ":47", "B:" + p + ":47",           // the parent's destroyed notification (root: none)
        "D:" + s + ":47", "B:" + s + ":47", "D:" + p + ":46", "B:" + p + ":46",
        "D:" + s + ":11", "B:" + s + ":11",           // classes end most derived first
        "D:" + p + ":11", "B:" + p + ":11",
    };
    EXPECT_EQ(Take(), destroy);
}

TEST_F(FrameTest, ClassInitOnceAndUninitWhenTheLastFrameDies) {
    Make();
    Make();
    int inits = 0;
    // Class messages carry frame id 0, so the line is the same whichever frame caused it, and two
    // frames must give it once.
    for (const auto &line : Take())
        inits += line == "D:0:5";
    EXPECT_EQ(inits, 1);
    FrameShutdown();
    const auto log = Take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "D:0:6"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "B:0:6"), 1);
    EventReleaseGrDevice();
    // Leaves the frame system running, as SetUp did. FrameInit asserts that it is not initialised
    // yet, so it can only follow the shutdown.
    FrameInit(Device());
}

TEST_F(FrameTest, DestroyingFromItsOwnDestroyedNotificationStopsCleanly) {
    const FrameId f = Make();
    const FrameId child = Make(f);
    g_react = [&](const FrameMsgHdr *hdr, void *data, void *) {
        // The message id is tested before data is cast, because other messages carry other data.
        // The child has a destroyed notification of its own, so the frame id keeps the nested
        // destroy to f.
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF &&
            static_cast<FrameMsgNotify *>(data)->notifyId == FRAME_NOTIFY_DESTROYED && hdr->frameId == f)
            FrameDestroy(f);
        return 0;
    };
    FrameDestroy(f);
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_FALSE(FrameIsValid(child));
}

// Closing asks twice: first the frame itself, through a query, then its parent, through a
// notification. Either can refuse, and a refusal by the frame means the parent is never told.
TEST_F(FrameTest, CloseVetoes) {
    struct Case {
        bool queryVeto, parentVeto;
        int closed;
    };
    for (const Case c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        const FrameId parent = Make();
        const FrameId f = Make(parent);
        bool closeNotified = false;
        g_react = [&](const FrameMsgHdr *hdr, void *data, void *result) {
            // The veto is the int behind result, not the return value, which stays 0.
            if (hdr->msgId == FRAME_MSG_QUERY_CLOSE && hdr->frameId == f && c.queryVeto)
                *static_cast<int *>(result) = 1;
            if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == parent) {
                auto *n = static_cast<FrameMsgNotify *>(data);
                if (n->notifyId == FRAME_NOTIFY_CLOSE) {
                    closeNotified = true;
                    // In a notification the parent's answer goes through notifyParam instead of
                    // result.
                    if (c.parentVeto)
                        *static_cast<int *>(n->notifyParam) = 1;
                }
            }
            return 0;
        };
        EXPECT_EQ(FrameClose(f), c.closed);
        EXPECT_EQ(FrameIsValid(f), !c.closed);
        // With {false, true, 0} the parent is told and refuses; with {true, false, 0} it hears
        // nothing. The frame stays valid in both.
        EXPECT_EQ(closeNotified, !c.queryVeto);
        // The lambda refers to locals of this round, so it must go before they do.
        g_react = nullptr;
        FrameDestroy(parent);
    }
}

TEST_F(FrameTest, ShowEnableAndHiddenStyle) {
    const FrameId f = Make(0, FRAME_STYLE_HIDDEN);
    EXPECT_FALSE(FrameIsShown(f));
    Take();
    // The frame is hidden already, so no message may be sent.
    FrameShow(f, false);
    EXPECT_TRUE(Take().empty());
    FrameShow(f, true);
    EXPECT_EQ(Take().front(), "D:" + std::to_string(f) + ":50");
    const FrameId dialog = Make();
    const FrameId control = Make(dialog);
    // A top-level child does not take over the disabled state of its parent, while the plain
    // control does.
    const FrameId popup = Make(dialog, FRAME_STYLE_TOPLEVEL);
    FrameEnable(dialog, false);
    EXPECT_FALSE(FrameIsEnabledInTree(control));
    EXPECT_TRUE(FrameIsEnabledInTree(popup));
    // Hiding is counted: after two hides the first show changes nothing and the second brings the
    // UI back.
    FrameShowUi(false);
    FrameShowUi(false);
    FrameShowUi(true);
    EXPECT_FALSE(FrameIsUiShown());
    FrameShowUi(true);
    EXPECT_TRUE(FrameIsUiShown());
}

TEST_F(FrameTest, AddedClassComesFirstAndDefProcPassesDown) {
    const FrameId f = Make();
    static u32 s_seenFlags;
    // Starts as a non-null address, so finding null later proves that the create message arrived.
    // Both variables are static because a lambda must capture nothing to convert to a FrameProc.
    static void *s_seenCreate = &s_seenFlags;
    FrameProc top = [](const FrameMsgHdr *hdr, void *data, void *result) -> int {
        if (hdr->msgId == FRAME_MSG_CREATE)
            s_seenCreate = *static_cast<void **>(data);
        s_seenFlags = hdr->classFlags;
        g_log.push_back("T:" + std::to_string(hdr->msgId));
        return FrameDefProc(hdr, data, result);
    };
    // The result is the new class's place in the chain: BaseProc and DerivedProc hold 0 and 1, so
    // it is 2.
    EXPECT_EQ(FrameAddClass(f, top, 0x55), 2u);
    EXPECT_EQ(s_seenCreate, nullptr);
    Take();
    FrameSendMsg(f, 100, nullptr, nullptr);
    // The top bit is masked off, so the test makes no statement about it.
    EXPECT_EQ(s_seenFlags & 0x7fffffffu, 0x55u);
    EXPECT_EQ(Take(), (std::vector<std::string>{"T:100", "D:" + std::to_string(f) + ":100",
                                                "B:" + std::to_string(f) + ":100"}));
    EXPECT_TRUE(FrameHasClass(f, top));
}

// Class n keeps n + 1 in its slot from its creation to its destruction.
template <int N>
int SlotProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // The param points at a pointer kept for this class in this frame.
    void **slot = static_cast<void **>(hdr->param);
    if (!slot)  // the frameless class messages
        return 0;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        *slot = reinterpret_cast<void *>(uintptr_t(N + 1));
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The value is logged before it is cleared, which shows that it lasted until the end:
        // class 9 writes "end 9:10".
        g_log.push_back("end " + std::to_string(N) + ":" + std::to_string(reinterpret_cast<uintptr_t>(*slot)));
        *slot = nullptr;
    } else {
        g_log.push_back(std::to_string(N) + ":" + std::to_string(reinterpret_cast<uintptr_t>(*slot)));
    }
    // Create and destroy are not passed down, yet the test expects an end line from all ten
    // classes, so the frame system must deliver these two to each class itself.
    return hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY ? 0 : FrameDefProc(hdr, data, result);
}

TEST_F(FrameTest, ALongChainKeepsItsOrderAndEachClassItsSlot) {
    const FrameId f = Make();
    const FrameProc procs[] = {SlotProc<0>, SlotProc<1>, SlotProc<2>, SlotProc<3>, SlotProc<4>,
                               SlotProc<5>, SlotProc<6>, SlotProc<7>, SlotProc<8>, SlotProc<9>};
    for (unsigned i = 0; i < std::size(procs); ++i)
        EXPECT_EQ(FrameAddClass(f, procs[i], 0), i + 2);
    Take();
    FrameSendMsg(f, 100, nullptr, nullptr);
    std::vector<std::string> expected;
    // The class added last is asked first, so the lines run from "9:10" to "0:1", and then the two
    // original classes follow.
    for (int n = 9; n >= 0; --n)
        expected.push_back(std::to_string(n) + ":" + std::to_string(n + 1));
    expected.push_back("D:" + std::to_string(f) + ":100");
    expected.push_back("B:" + std::to_string(f) + ":100");
    EXPECT_EQ(Take(), expected);
    FrameDestroy(f);
    std::vector<std::string> ends;
    // Destroying also sends notifications through the same procs, so only the lines starting with
    // "end " are kept.
    for (const std::string &line : Take())
        if (line.starts_with("end "))
            ends.push_back(line);
    // An assertion rather than an expectation, because front and back need a list that is not
    // empty.
    ASSERT_EQ(ends.size(), 10u);
    EXPECT_EQ(ends.front(), "end 9:10");
    EXPECT_EQ(ends.back(), "end 0:1");
}

TEST_F(FrameTest, BroadcastsFollowSubscriptionOrderAndChangesDuringDelivery) {
    const FrameId a = Make(), b = Make(), c = Make(), late = Make();
    for (FrameId f : {a, b, c}) {
        FrameRegisterMsg(f, 0x10000001);
        // The second registration must add nothing: each frame is still reached once, and a single
        // unregister removes b.
        FrameRegisterMsg(f, 0x10000001);
    }
    std::vector<FrameId> got;
    g_react = [&](const FrameMsgHdr *hdr, void *, void *) {
        if (hdr->msgId != 0x10000001)
            return 0;
        got.push_back(hdr->frameId);
        // The first receiver changes the list while it is being walked. b, still to come, must be
        // skipped, and late must wait for the next broadcast, which gives a and c only.
        if (hdr->frameId == a) {
            FrameUnregisterMsg(b, 0x10000001);
            FrameRegisterMsg(late, 0x10000001);
        }
        return 1;
    };
    FrameBroadcastMsg(0x10000001, nullptr, nullptr);
    EXPECT_EQ(got, (std::vector<FrameId>{a, c}));
    got.clear();
    FrameBroadcastMsg(0x10000001, nullptr, nullptr);
    // late joined behind a, which was moved back first, and in front of c.
    EXPECT_EQ(got, (std::vector<FrameId>{a, late, c}));
    got.clear();
    FrameDestroy(c);
    FrameBroadcastMsg(0x10000002, nullptr, nullptr);
    // c lost its subscription by being destroyed and a gives its own up here, which leaves late
    // alone.
    FrameUnregisterMsg(a, 0x10000001);
    FrameBroadcastMsg(0x10000001, nullptr, nullptr);
    EXPECT_EQ(got, (std::vector<FrameId>{late}));
}

TEST_F(FrameTest, Timers) {
    const FrameId f = Make(), g = Make();
    std::vector<std::pair<FrameId, u32>> fired;
    g_react = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId != FRAME_MSG_TIMER)
            return 0;
        auto *t = static_cast<FrameMsgTimer *>(data);
        fired.push_back({hdr->frameId, t->code});
        // A zero delay set inside the handler must not fire again in the same advance, so two
        // advances give two entries.
        if (t->code == 3)
            FrameSetTimer(hdr->frameId, 3, 0);   // re-armed: fires next tick
        if (t->code == 4)
            FrameDestroy(g);
        return 1;
    };
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0.5f);
    FrameSetTimer(f, 2, 0.5f);
    FrameTimerAdvance(0.016f);
    EXPECT_EQ(fired, (std::vector<std::pair<FrameId, u32>>{{f, 1}}));
    fired.clear();
    FrameKillTimer(f, 2);
    // One second is well past the half second of code 2, so silence shows that the kill worked. It
    // also shows that code 1 fired once and does not repeat.
    FrameTimerAdvance(1);
    EXPECT_TRUE(fired.empty());

    FrameSetTimer(f, 3, 0);
    FrameTimerAdvance(0.016f);
    FrameTimerAdvance(0.016f);
    EXPECT_EQ(fired.size(), 2u);
    fired.clear();
    // Code 3 has armed itself again and would otherwise turn up in the next expected list.
    FrameKillTimer(f, 3);

    // g was given its timer first, so f (at the head) is walked first and destroys g.
    FrameSetTimer(g, 5, 0);
    FrameSetTimer(f, 4, 0);
    FrameTimerAdvance(0.016f);
    EXPECT_EQ(fired, (std::vector<std::pair<FrameId, u32>>{{f, 4}}));
    EXPECT_FALSE(FrameIsValid(g));

    // A frame destroyed by its own timer stops the walk of its timers.
    fired.clear();
    g_react = [&](const FrameMsgHdr *hdr, void *, void *) {
        if (hdr->msgId == FRAME_MSG_TIMER) {
            fired.push_back({hdr->frameId, 0});
            FrameDestroy(hdr->frameId);
        }
        return 0;
    };
    FrameSetTimer(f, 6, 0);
    FrameSetTimer(f, 7, 0);
    FrameTimerAdvance(0.016f);
    EXPECT_EQ(fired.size(), 1u);

    // A handler killing its own code (0, the walk marker's too) kills the timers alone.
    const FrameId h = Make();
    fired.clear();
    g_react = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->msgId == FRAME_MSG_TIMER) {
            fired.push_back({hdr->frameId, static_cast<FrameMsgTimer *>(data)->code});
            FrameKillTimer(hdr->frameId, 0);
        }
        return 0;
    };
    // Both timers have code 0. The first fires at once and its handler kills the code, so the
    // advance by 2 must not bring the one set for a second later.
    FrameSetTimer(h, 0, 0);
    FrameSetTimer(h, 0, 1);
    FrameTimerAdvance(0.016f);
    FrameTimerAdvance(2);
    EXPECT_EQ(fired, (std::vector<std::pair<FrameId, u32>>{{h, 0}}));
    // The kill must not stop code 0 from being used again. The list was not cleared, so 2 is the
    // earlier entry plus this one.
    FrameSetTimer(h, 0, 0);
    FrameTimerAdvance(0.016f);
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(FrameTest, SmoothingFollowsItsRecurrence) {
    // The state expected straight after set-up, in seconds, so no tick may come before the loop.
    double average = 0.03, carry = 0;
    for (u32 ms : {16u, 16u, 33u, 300u, 16u, 0u, 16u}) {
        const double raw = ms / 1000.0;
        double smoothed;
        if (raw < 0.25) {
            // The average moves an eighth of the way to the new time. The first 16 ms give 0.03 -
            // 0.014 / 8 = 0.02825.
            average += (raw - average) * 0.125;
            smoothed = average + carry * 0.125;
            // Carry is the real time not yet handed out, negative when too much was. After the
            // first frame it is 0.016 - 0.02825 = -0.01225, and an eighth of it goes into the next
            // smoothed time.
            carry += raw - smoothed;
        } else {
            // A frame of 0.25 s or more is not smoothed. It settles the whole carry, so the
            // smoothed times add up to the real ones again, and it leaves the average alone.
            smoothed = raw + carry;
            carry = 0;
        }
        Tick(ms);
        float gotSmoothed, gotRaw;
        FrameGetLastTimes(&gotSmoothed, &gotRaw);
        EXPECT_NEAR(gotSmoothed, smoothed, 1e-5) << ms;
        EXPECT_FLOAT_EQ(gotRaw, float(raw)) << ms;
    }
}

// Under a fixed step (a scripted run's clock) every frame lasts the step, however many frames of
// real time came before it; back on real time the smoothing goes on from the step.
TEST_F(FrameTest, AFixedStepIsEveryFramesTime) {
    // Turns the fixed step off when the test body is left, so that it cannot reach later tests.
    struct StepOff {
        ~StepOff() { EventSetFrameStep(0); }
    } stepOff;
    for (u32 warmUp : {0u, 1u, 7u}) {
        // Mixes 300 ms and 33 ms frames, so both the long and the smoothed path have left their
        // traces before the step begins.
        for (u32 i = 0; i < warmUp; ++i)
            Tick(i % 2 ? 33 : 300);
        EventSetFrameStep(16);
        for (int i = 0; i < 3; ++i) {
            Tick(16);
            float smoothed, raw;
            FrameGetLastTimes(&smoothed, &raw);
            // Compared exactly, since under a fixed step no remainder of the earlier smoothing may
            // show.
            EXPECT_EQ(smoothed, 0.016f) << warmUp << " " << i;
        }
        EventSetFrameStep(0);
    }
    Tick(16);
    float smoothed, raw;
    FrameGetLastTimes(&smoothed, &raw);
    // Exact only if the average is the step itself and nothing is carried: a 16 ms frame then
    // changes neither.
    EXPECT_EQ(smoothed, 0.016f);
}

using FrameDeath = FrameTest;

TEST_F(FrameDeath, Misuse) {
    struct Case {
        std::function<void()> call;
        // A regular expression looked for in the dying process's error output, which is why the
        // parentheses are escaped.
        const char *text;
    };
    const Case cases[] = {
        {[] { FrameSendMsg(0, 100, nullptr, nullptr); }, "frameId"},
        {[] { FrameSendMsg(77, 100, nullptr, nullptr); }, "Validate\\(id\\)"},
        {[] { FrameBroadcastMsg(FRAME_MSG_UPDATE_TICK, nullptr, nullptr); }, "msgId >= FRAME_MSG_EX"},
        {[] { FrameCreate(77, 0, 0, DerivedProc, nullptr, nullptr); }, "Validate\\(id\\)"},
        {[] { FrameSetTimer(FrameGetRoot(), 1, -1); }, "seconds >= 0"},
        {[this] { FrameInit(Device()); }, "!s_initialized"},
        {[] {
             FrameCreate(0, 0, 0,
                         [](const FrameMsgHdr *hdr, void *data, void *) {
                             if (hdr->msgId == FRAME_MSG_GET_BASE)
                                 *static_cast<FrameMsgGetBase *>(data)->baseFlags = CLASS_FLAG_DISPATCHABLE;
                             return 0;
                         },
                         nullptr, nullptr);
         },
         "baseFlags & CLASS_FLAG_DISPATCHABLE"},
    };
    // A death test runs its call in a child process, so the cases do not disturb one another or
    // this process.
    for (const Case &c : cases)
        EXPECT_DEATH(
            c.call(),
            c.text);
}

}  // namespace

}  // namespace FrameTestNs
