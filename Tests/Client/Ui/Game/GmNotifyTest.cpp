// Notices in the view's queues on the fixed clock: the notify text's display time against
// 1 + 0.075 n with the extra second and the 4-s floor, empty and malformed texts that leave the
// queue to the next notice; the hint's timing, the skill-slot icon and the picture, and its
// broadcast; the blurb's bullets, showing again with a new line, clearing and the click that
// dismisses it at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvShared.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmNotify.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Tests/Support/GmAgentWorld.h"
#include "Tests/Support/GmViewHost.h"

namespace GmNotifyTestNs {

constexpr u32 PLAYER = 5, OWN = 1;

class GmNotifyTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        m_listener = Make();
        FrameRegisterMsg(m_listener, UI_MSG_HERO_COMMANDER_FADE);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_listener && hdr->msgId == UI_MSG_HERO_COMMANDER_FADE)
                m_fades.push_back(u32(reinterpret_cast<uintptr_t>(data)));
            return 0;
        };
        m_queue = Queue(96, 0);
        m_text = TextEncodeId(2);
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        for (FrameId queue : m_queues)
            if (FrameIsValid(queue))
                FrameDestroy(queue);
        GmViewHost::TearDown();
    }

    FrameId Queue(u32 code, u32 kind) {
        static const u32 kinds[4] = {0, 1, 2, 3};
        const FrameId queue =
            Place(FrameCreate(m_parent, 0, code, UiFrameQueueProc, const_cast<u32 *>(&kinds[kind]), nullptr), 0, 0, 600, 300);
        m_queues.push_back(queue);
        return queue;
    }
    static FrameId Enqueue(FrameId queue, u32 code, FrameProc proc, void *param) {
        UiPlacementCreate create = {0, code, proc, param};
        return FrameId(FrameSendMsg(queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr));
    }
    // The label's decode arriving with a text of that many characters.
    static void Decode(FrameId notice, unsigned chars) {
        const std::u16string text(chars, u'a');
        Decoded(FrameGetChild(notice, 0), 0, text.c_str());
    }
    static bool Gone(FrameId frame) { return !FrameIsValid(frame) || FrameIsDestroying(frame); }
    static bool Queued(FrameId frame) {
        return FrameIsValid(frame) && FrameGetUserValue(frame) != UI_FRAME_QUEUE_NOT_QUEUED;
    }

    FrameId m_listener = 0, m_queue = 0;
    std::vector<FrameId> m_queues;
    std::vector<u32> m_fades;
    std::u16string m_text;
};

// ---- notify text ------------------------------------------------------------------------------------

TEST(GmNotifyTextTimeTest, ReadingTimePlusASecondWithAFourSecondFloor) {
    const struct {
        unsigned chars;
        float seconds;
    } cases[] = {{0, 4.0f}, {20, 4.0f}, {26, 4.0f}, {40, 5.0f}, {100, 9.5f}};
    for (const auto &c : cases) {
        const std::u16string text(c.chars, u'a');
        EXPECT_NEAR(GmNotifyTextShownSeconds(text.c_str()), c.seconds, 1e-5f) << c.chars;
        EXPECT_NEAR(GmNotifyTextShownSeconds(text.c_str()), std::max(1.0f + 0.075f * float(c.chars) + 1.0f, 4.0f), 1e-5f);
    }
}

// In its queue: fades in once its text is decoded, leaves after its time, fades out and goes;
// the next text then shows.
TEST_F(GmNotifyTest, ANotifyTextStaysItsTimeThenTheNextShows) {
    const struct {
        unsigned chars;
        u32 ms;
    } cases[] = {{20, 4000}, {100, 9500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chars);
        const WorldText record = {m_text.c_str()};
        const FrameId first = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&record));
        const FrameId second = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&record));
        ASSERT_TRUE(first && second);
        EXPECT_FLOAT_EQ(FrameGetOpacity(first), 0);
        Advance(100);
        EXPECT_FLOAT_EQ(FrameGetOpacity(first), 0) << "not before its text is known";
        Decode(second, 10);
        Decode(first, c.chars);
        Advance(c.ms - 40);
        EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1);
        EXPECT_TRUE(Queued(first));
        EXPECT_FLOAT_EQ(FrameGetOpacity(second), 0);
        Advance(60);
        EXPECT_FALSE(Queued(first));
        EXPECT_LT(FrameGetOpacity(first), 1);
        Advance(1100);
        EXPECT_TRUE(Gone(first));
        EXPECT_GT(FrameGetOpacity(second), 0);
        FrameSendMsg(m_queue, UI_FRAME_QUEUE_MSG_DESTROY_ALL, nullptr, nullptr);
        Advance(16);
    }
}

// Nothing to show: one line, no label text, and the queue moves on at the next frame.
TEST_F(GmNotifyTest, AnEmptyOrMalformedNotifyTextLetsTheNextOneShow) {
    for (const char16_t *bad : {u"", u"x"}) {
        SCOPED_TRACE(GmViewSupport::Utf8(bad));
        const WorldText empty = {bad}, good = {m_text.c_str()};
        const FrameId first = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&empty));
        const FrameId second = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&good));
        ASSERT_TRUE(first && second);
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(first, 0), &coded);
        EXPECT_EQ(coded.Count() ? coded.Ptr()[0] : u'\0', u'\0');
        Decode(second, 10);
        Advance(32);
        EXPECT_TRUE(Gone(first));
        Advance(500);
        EXPECT_GT(FrameGetOpacity(second), 0);
        FrameSendMsg(m_queue, UI_FRAME_QUEUE_MSG_DESTROY_ALL, nullptr, nullptr);
        Advance(16);
    }
}

// Asked to hide, it answers 0 and fades out by itself.
TEST_F(GmNotifyTest, TheQueuesHideFadesANotifyTextOut) {
    const WorldText record = {m_text.c_str()};
    const FrameId text = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&record));
    Decode(text, 10);
    Advance(1000);
    int hide = 1;
    FrameSendMsg(text, UI_FRAME_QUEUE_WND_MSG_HIDE, nullptr, &hide);
    EXPECT_EQ(hide, 0);
    EXPECT_FALSE(Gone(text));
    Advance(1100);
    EXPECT_TRUE(Gone(text));
}

// ---- hint -------------------------------------------------------------------------------------------

class GmHintTest : public GmNotifyTest {
protected:
    void SetUp() override {
        GmNotifyTest::SetUp();
        GmViewSupport::AgentWorldSetUp(&m_procs);
        const MissionCliGameInfo info = {MISSION_MAP_OUTPOST, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        CharCliGetContext()->ownPlayerId = PLAYER;
        GmViewSupport::AgentCreate(OWN, CHAR_CLASS_PLAYER_BASE + PLAYER, 1);
        AvSetControlledAgent(OWN);
        CharCliPlayerGet(CharCliGetContext(), PLAYER)->agent = OWN;
        m_hintQueue = Queue(95, 2);
    }
    void TearDown() override {
        for (FrameId queue : m_queues)
            if (FrameIsValid(queue))
                FrameDestroy(queue);
        m_queues.clear();
        GmViewSupport::AgentWorldTearDown();
        MissionCliSetGameInfoForTest(nullptr);
        GmNotifyTest::TearDown();
    }
    FrameId Hint(u32 id, u32 kind, u32 ms, u32 image = 0, const char16_t *text = nullptr) {
        m_hint = {id, text, image, ms, kind};
        return Enqueue(m_hintQueue, id, GmHintProc, &m_hint);
    }
    static void LoadSlot(u32 slot, u32 skill) {
        u32 skills[8] = {}, copies[8] = {};
        skills[slot] = skill;
        SkillBarLoad(OWN, 8, skills, copies, TRUE);
    }

    AvCharCliProcs m_procs = GmViewSupport::AgentCharProcs();
    FrameId m_hintQueue = 0;
    UiMsgHint m_hint = {};
};

// Duration + 1 s shown; the skill bar hears the kind when it shows; a hint of duration 0 never
// fades in.
TEST_F(GmHintTest, AHintStaysItsDurationPlusASecondAndZeroNeverShows) {
    const FrameId hint = Hint(7, 18, 3000, 0, m_text.c_str());
    ASSERT_TRUE(hint);
    EXPECT_TRUE(FrameTestStyles(hint, FRAME_STYLE_TOPLEVEL));
    EXPECT_EQ(m_fades, std::vector<u32>{18});
    Advance(3960);
    EXPECT_FLOAT_EQ(FrameGetOpacity(hint), 1);
    EXPECT_TRUE(Queued(hint));
    Advance(60);
    EXPECT_FALSE(Queued(hint));
    Advance(1100);
    EXPECT_TRUE(Gone(hint));

    m_fades.clear();
    const FrameId sticky = Hint(8, 18, 0, 0, m_text.c_str());
    Advance(2000);
    EXPECT_FLOAT_EQ(FrameGetOpacity(sticky), 0);
    EXPECT_TRUE(Queued(sticky));
    EXPECT_TRUE(m_fades.empty());
    // The server takes it back.
    FrameSendMsg(m_hintQueue, UI_FRAME_QUEUE_MSG_DEQUEUE, reinterpret_cast<void *>(uintptr_t(8)), nullptr);
    Advance(1100);
    EXPECT_TRUE(Gone(sticky));
}

// Kinds 6 to 13 show the skill of their bar slot, and never the picture; an empty slot shows
// neither. Other kinds show the picture at 96 x 96.
TEST_F(GmHintTest, SlotKindsShowTheSlotsSkillAndOtherKindsThePicture) {
    u32 skill = 1;
    while (skill < SKILLS && !ConstSkillGet(skill)->iconFile)
        ++skill;
    LoadSlot(3, skill);
    u32 held = 0, copy = 0;
    CharCliSkillGetHotKey(CharCliAgentGetControlled(), 3, &held, &copy);
    ASSERT_EQ(held, skill) << CharCliAgentGetControlled();
    const FrameId slotHint = Hint(1, 9, 1000, 151817);
    const FrameId icon = FrameGetChild(slotHint, GM_HINT_CHILD_ICON);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(GmCtlSkImageGetState(icon));
    EXPECT_EQ(GmCtlSkImageGetState(icon)->skillId, skill);
    EXPECT_FALSE(FrameGetChild(slotHint, GM_HINT_CHILD_IMAGE));
    EXPECT_FALSE(FrameGetChild(slotHint, GM_HINT_CHILD_TEXT));

    LoadSlot(0, skill);   // slot 3 empty now
    const FrameId emptySlot = Hint(2, 9, 1000, 151817, m_text.c_str());
    EXPECT_FALSE(FrameGetChild(emptySlot, GM_HINT_CHILD_ICON));
    EXPECT_FALSE(FrameGetChild(emptySlot, GM_HINT_CHILD_IMAGE));
    EXPECT_TRUE(FrameGetChild(emptySlot, GM_HINT_CHILD_TEXT));

    const FrameId picture = Hint(3, 18, 1000, 151817, m_text.c_str());
    const FrameId image = FrameGetChild(picture, GM_HINT_CHILD_IMAGE);
    ASSERT_TRUE(image);
    EXPECT_FALSE(FrameGetChild(picture, GM_HINT_CHILD_ICON));
    Advance(16);
    Coord2f size = {};
    FrameMeasureUnbounded(&size, picture);
    EXPECT_GE(size.x, GM_HINT_IMAGE_SIDE);
    EXPECT_GE(size.y, GM_HINT_IMAGE_SIDE);
}

// ---- blurb ------------------------------------------------------------------------------------------

class GmBlurbTest : public GmNotifyTest {
protected:
    void SetUp() override {
        GmNotifyTest::SetUp();
        m_blurbQueue = Queue(94, 0);
    }
    void TearDown() override {
        for (CharCliValueText &label : CharCliGetContext()->labels)
            FREE(label.text);
        CharCliGetContext()->labels.Free();
        GmNotifyTest::TearDown();
    }
    FrameId MakeBlurb() {
        m_blurb = Enqueue(m_blurbQueue, 0, GmBlurbProc, nullptr);
        return m_blurb;
    }
    static void Store(const char16_t *coded, u32 flags) {
        CharCliValueText label = {flags, nullptr};
        CharRecvTextReplace(&label.text, coded);
        CharCliGetContext()->labels.Add(label);
    }
    void Line(const char16_t *coded, u32 flags = 0) {
        CharTextValue line = {coded, flags};
        FrameSendMsg(m_blurb, UI_MSG_CHAR_NAME_TEXT, &line, nullptr);
    }
    FrameId List() const { return FrameGetChild(m_blurb, 0); }
    std::vector<bool> Bullets() const {
        std::vector<bool> out;
        FrameId item = 0;
        u32 code = 0;
        CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
        while (item) {
            const FrameId bullet = FrameGetChild(item, GM_BLURB_LINE_CHILD_BULLET);
            out.push_back(bullet && FrameIsShown(bullet));
            CtlFrameListGetItem(List(), CTL_FRAMELIST_REL_AFTER, code, &item, &code);
        }
        return out;
    }

    FrameId m_blurbQueue = 0, m_blurb = 0;
};

// A lone line has no bullet; from the second line on every line has one, headings never.
TEST_F(GmBlurbTest, BulletsShowFromTheSecondLine) {
    Store(m_text.c_str(), 0);
    MakeBlurb();
    EXPECT_EQ(Bullets(), std::vector<bool>{false});
    Line(m_text.c_str());
    EXPECT_EQ(Bullets(), (std::vector<bool>{true, true}));
    Line(m_text.c_str(), GM_BLURB_LINE_NEW_BLURB | GM_BLURB_LINE_HEADING);
    EXPECT_EQ(Bullets(), std::vector<bool>{false});
    Line(m_text.c_str());
    EXPECT_EQ(Bullets(), (std::vector<bool>{false, true}));
    // Lines that are not coded texts are left out.
    Line(u"plain");
    Line(u"");
    EXPECT_EQ(Bullets().size(), 2u);
}

// Without lines it stays out of the way of the other queues; a line shows it for 21 s, after
// which it hides and the window stays for the next line.
TEST_F(GmBlurbTest, ALineShowsItFor21SecondsAndItWaitsForTheNext) {
    MakeBlurb();
    Advance(32);
    EXPECT_FALSE(FrameIsShown(m_blurb));
    const WorldText record = {m_text.c_str()};
    const FrameId text = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&record));
    Decode(text, 10);
    Advance(500);
    EXPECT_GT(FrameGetOpacity(text), 0) << "the empty blurb blocks no queue";
    Advance(4600);
    ASSERT_TRUE(Gone(text));

    Line(m_text.c_str());
    EXPECT_TRUE(FrameIsShown(m_blurb));
    Advance(20960);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_blurb), 1);
    Advance(1100);
    EXPECT_FALSE(FrameIsShown(m_blurb));
    EXPECT_FALSE(Gone(m_blurb));
    Line(m_text.c_str());
    EXPECT_TRUE(FrameIsShown(m_blurb));
    Advance(500);
    EXPECT_GT(FrameGetOpacity(m_blurb), 0);
}

// A click (a release inside) or the close box: hidden at once, not faded; the queue moves on.
TEST_F(GmBlurbTest, AClickOrACloseDismissesItAtOnce) {
    Store(m_text.c_str(), 0);
    MakeBlurb();
    Advance(1500);
    ASSERT_FLOAT_EQ(FrameGetOpacity(m_blurb), 1);
    const WorldText record = {m_text.c_str()};
    const FrameId text = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&record));
    Decode(text, 10);
    FrameMsgMouse mouse = {0, 0, 10, 10, 1, 0, 0};
    FrameDispatch(FrameIdGetObject(m_blurb), FRAME_MSG_MOUSE_TRACK, &mouse, nullptr);
    EXPECT_FLOAT_EQ(FrameGetOpacity(m_blurb), 0);
    EXPECT_FALSE(FrameIsShown(m_blurb));
    Advance(500);
    EXPECT_GT(FrameGetOpacity(text), 0);
    Advance(4600);
    ASSERT_TRUE(Gone(text));

    // The close box, also while it fades out after its time: the queue is not left waiting.
    Line(m_text.c_str());
    ASSERT_TRUE(FrameIsShown(m_blurb));
    Advance(21500);
    ASSERT_LT(FrameGetOpacity(m_blurb), 1);
    ASSERT_TRUE(FrameIsShown(m_blurb));
    EXPECT_EQ(FrameClose(m_blurb), 0) << "vetoed: the window stays";
    EXPECT_FALSE(FrameIsShown(m_blurb));
    const FrameId later = Enqueue(m_queue, 0, GmNotifyTextProc, const_cast<WorldText *>(&record));
    Decode(later, 10);
    Advance(500);
    EXPECT_GT(FrameGetOpacity(later), 0);
}

// Cleared lines fade it out; the next line starts a new list.
TEST_F(GmBlurbTest, ClearedLinesGoWithTheNextLine) {
    Store(m_text.c_str(), 0);
    Store(m_text.c_str(), 0);
    MakeBlurb();
    EXPECT_EQ(Bullets().size(), 2u);
    Advance(1500);
    FrameSendMsg(m_blurb, UI_MSG_CHAR_TEXT_CLEARED, nullptr, nullptr);
    Advance(1100);
    EXPECT_FALSE(FrameIsShown(m_blurb));
    Line(m_text.c_str());
    EXPECT_EQ(Bullets(), std::vector<bool>{false});
    EXPECT_TRUE(FrameIsShown(m_blurb));
}

}  // namespace GmNotifyTestNs
