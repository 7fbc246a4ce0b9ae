// Unlock notices in their queue on the fixed clock: the display time against max(6, 1 + 0.075 n),
// each kind's picture, title and chat line posted when it shows (not before), the time it stays,
// a click that removes it at once with the next following, and records the server got wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmUnlock.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Client/Ui/UiMapPicture.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Tests/Support/GmViewHost.h"

namespace GmUnlockTestNs {

using GmViewSupport::Contains;
using GmViewSupport::g_posts;
using GmViewSupport::IsText;

constexpr u32 kHero = 1, kPvpIndex = 2, kMap = 5, kSkill = 1;

TEST(GmUnlockTimeTest, TheDescriptionsReadingTimeWithASixSecondFloor) {
    const struct {
        int chars;   // -1: no description
        float seconds;
    } cases[] = {{-1, 6.0f}, {0, 6.0f}, {20, 6.0f}, {66, 6.0f}, {80, 7.0f}, {100, 8.5f}};
    for (const auto &c : cases) {
        const std::u16string text(c.chars < 0 ? 0 : size_t(c.chars), u'a');
        EXPECT_NEAR(GmUnlockGetDisplayTime(c.chars < 0 ? nullptr : text.c_str()), c.seconds, 1e-5f) << c.chars;
    }
}

class GmUnlockTest : public GmViewSupport::GmViewHost {
protected:
    void SetUp() override {
        GmViewHost::SetUp();
        static const u32 priority = 1;
        m_queue = Place(FrameCreate(m_parent, 0, 97, UiFrameQueueProc, const_cast<u32 *>(&priority), nullptr), 0, 0,
                        600, 300);
        m_pvpName = TextEncodeId(2);
        m_pvpDescription = TextEncodeId(3);
    }
    void TearDown() override {
        if (FrameIsValid(m_queue))
            FrameDestroy(m_queue);
        GmViewHost::TearDown();
    }

    FrameId Enqueue(u32 kind, const void *data) {
        GmUnlock unlock = {kind, data};
        UiPlacementCreate create = {0, kind, UnlockBlurbProc, &unlock};
        return FrameId(FrameSendMsg(m_queue, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr));
    }
    // One of each kind; each record lives only for the call, as a posted message's does.
    FrameId EnqueueKind(u32 kind, bool pvpDescription = true) {
        switch (kind) {
        case GM_UNLOCK_HERO: {
            const u32 record[4] = {kHero, 0, 0, 0};
            return Enqueue(kind, record);
        }
        case GM_UNLOCK_PVP: {
            const AccountUnlockNotice notice = {kPvpIndex, m_pvpName.c_str(),
                                                pvpDescription ? m_pvpDescription.c_str() : nullptr, 0};
            return Enqueue(kind, &notice);
        }
        case GM_UNLOCK_MAP: {
            const CharWordPair bit = {kMap, 1};
            return Enqueue(kind, &bit);
        }
        default: {
            const u32 skill = kSkill;
            return Enqueue(kind, &skill);
        }
        }
    }
    // The description's decode arriving with a text of that many characters.
    static void Decode(FrameId notice, unsigned chars) {
        const std::u16string text(chars, u'a');
        Decoded(FrameGetChild(notice, GM_UNLOCK_CHILD_DESCRIPTION), 0, text.c_str());
    }
    void ClickOn(FrameId frame) {
        Rect2f r;
        FrameGetScreenRect(frame, &r);
        Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    }
    static bool Gone(FrameId frame) { return !FrameIsValid(frame) || FrameIsDestroying(frame); }
    static unsigned ChatLines(u32 textId) {
        unsigned n = 0;
        for (const auto &post : g_posts)
            n += post.channel == 10 && IsText(post.coded, textId);
        return n;
    }

    FrameId m_queue = 0;
    std::u16string m_pvpName, m_pvpDescription;
};

// Each kind: its picture child, its title, the name's colour and kind, and its chat line (with the
// name) only once the notice shows.
TEST_F(GmUnlockTest, EachKindShowsItsPictureAndPostsItsChatLineWhenShown) {
    const struct {
        u32 kind, picture, title, chat, name;
    } cases[] = {
        {GM_UNLOCK_HERO, GM_UNLOCK_CHILD_DOLL, 55785, 55786, ConstHeroGet(kHero)->nameText},
        {GM_UNLOCK_PVP, GM_UNLOCK_CHILD_IMAGE, 1154, 1157, 2},
        {GM_UNLOCK_MAP, GM_UNLOCK_CHILD_MAP, 1155, 1158, ConstMissionGetClientData(kMap)->nameText},
        {GM_UNLOCK_SKILL, GM_UNLOCK_CHILD_SKILL, 1156, 1159, ConstSkillGet(kSkill)->nameText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        g_posts.clear();
        const FrameId notice = EnqueueKind(c.kind);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(FrameTestStyles(notice, FRAME_STYLE_TOPLEVEL));
        EXPECT_FLOAT_EQ(FrameGetOpacity(notice), 0);
        const FrameId title = FrameGetChild(notice, GM_UNLOCK_CHILD_TITLE);
        TArray<char16_t> coded;
        FrameSendMsg(title, CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
        EXPECT_TRUE(IsText(coded.Ptr(), c.title));
        const FrameId name = FrameGetChild(notice, GM_UNLOCK_CHILD_NAME);
        EXPECT_EQ(FrameGetUserValue(name), c.kind);
        const FrameId picture = FrameGetChild(notice, c.picture);
        // A PvP unlock's picture is read from the archive, which the host has none of.
        if (c.kind != GM_UNLOCK_PVP) {
            ASSERT_TRUE(picture);
        }
        if (c.kind == GM_UNLOCK_HERO) {
            GmDollState doll;
            ASSERT_TRUE(GmDollGetState(picture, &doll));
            EXPECT_TRUE(doll.model);
            EXPECT_EQ(doll.styles & 0xD000u, 0xD000u);
        } else if (c.kind == GM_UNLOCK_SKILL) {
            ASSERT_TRUE(GmCtlSkImageGetState(picture));
            EXPECT_EQ(GmCtlSkImageGetState(picture)->skillId, kSkill);
        } else if (c.kind == GM_UNLOCK_MAP) {
            EXPECT_TRUE(FrameHasClass(picture, UiMapPictureProc));
        }
        Advance(100);
        // The other kinds' texts decode (as empty) at once here.
        if (c.kind == GM_UNLOCK_PVP) {
            EXPECT_EQ(ChatLines(c.chat), 0u) << "not before its time is known";
            EXPECT_FLOAT_EQ(FrameGetOpacity(notice), 0);
        }
        Decode(notice, 10);
        Advance(16);
        EXPECT_GT(FrameGetOpacity(notice), 0);
        ASSERT_EQ(ChatLines(c.chat), 1u);
        for (const auto &post : g_posts)
            if (IsText(post.coded, c.chat)) {
                EXPECT_TRUE(Contains(post.coded, c.name));
            }
        FrameSendMsg(m_queue, UI_FRAME_QUEUE_MSG_DESTROY_ALL, nullptr, nullptr);
        Advance(16);
        EXPECT_TRUE(Gone(notice));
    }
}

// Fade-in and display time + 1 s at full opacity, then a 1-s fade; without a description it
// stays 6 s without waiting for a decode.
TEST_F(GmUnlockTest, ANoticeStaysItsDisplayTimeThenFadesAndGoes) {
    const struct {
        int chars;   // -1: no description
        u32 ms;      // display time
    } cases[] = {{20, 6000}, {100, 8500}, {-1, 6000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.chars);
        const FrameId notice = EnqueueKind(GM_UNLOCK_PVP, c.chars >= 0);
        ASSERT_TRUE(notice);
        if (c.chars >= 0)
            Decode(notice, unsigned(c.chars));
        Advance(c.ms + 1000 - 40);
        EXPECT_FLOAT_EQ(FrameGetOpacity(notice), 1);
        EXPECT_NE(FrameGetUserValue(notice), UI_FRAME_QUEUE_NOT_QUEUED);
        Advance(60);
        EXPECT_EQ(FrameGetUserValue(notice), UI_FRAME_QUEUE_NOT_QUEUED);
        EXPECT_LT(FrameGetOpacity(notice), 1);
        Advance(1100);
        EXPECT_TRUE(Gone(notice));
    }
}

// A click removes the shown notice at once; the next one then shows and posts its line.
TEST_F(GmUnlockTest, AClickRemovesANoticeAndTheNextFollows) {
    const FrameId first = EnqueueKind(GM_UNLOCK_MAP);
    const FrameId second = EnqueueKind(GM_UNLOCK_SKILL);
    ASSERT_TRUE(first && second);
    Decode(second, 30);
    Decode(first, 30);
    Advance(1100);
    EXPECT_FLOAT_EQ(FrameGetOpacity(first), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(second), 0);
    EXPECT_EQ(ChatLines(1159), 0u);
    ClickOn(first);
    EXPECT_TRUE(Gone(first));
    Advance(100);
    EXPECT_GT(FrameGetOpacity(second), 0);
    EXPECT_EQ(ChatLines(1158), 1u);
    EXPECT_EQ(ChatLines(1159), 1u);
}

// Ids the tables do not have, and an unlock without data: no notice. One that is queued anyway
// leaves its queue at the next frame.
TEST_F(GmUnlockTest, IdsOutsideTheirTablesShowNoNotice) {
    const u32 hero[4] = {HEROES, 0, 0, 0}, skill = SKILLS, emptySkill = 0;
    const AccountUnlockNotice pvp = {ITEM_PVP_UNLOCK_COUNT, m_pvpName.c_str(), nullptr, 0};
    const CharWordPair map = {MISSIONS, 1};
    const GmUnlock bad[] = {{GM_UNLOCK_HERO, hero},  {GM_UNLOCK_PVP, &pvp},       {GM_UNLOCK_MAP, &map},
                            {GM_UNLOCK_SKILL, &skill}, {GM_UNLOCK_SKILL, &emptySkill}, {GM_UNLOCK_MAP, nullptr}};
    for (const GmUnlock &unlock : bad) {
        SCOPED_TRACE(unlock.kind);
        EXPECT_FALSE(GmUnlockIsShowable(unlock));
        const FrameId notice = Enqueue(unlock.kind, unlock.data);
        ASSERT_TRUE(notice);
        EXPECT_FALSE(FrameGetChild(notice, GM_UNLOCK_CHILD_TITLE));
        Advance(32);
        EXPECT_TRUE(Gone(notice));
        EXPECT_TRUE(g_posts.empty());
    }
}

}  // namespace GmUnlockTestNs
