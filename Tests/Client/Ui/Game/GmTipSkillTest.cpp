// The skill tooltip: the stats each skill record asks for, the name and the description at the
// right rank, the AI hints, the row and description layout and measure, and the three notices.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmCtlSkStat.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Tests/Support/GmViewHost.h"

namespace GmTipSkillTest {

// The stats a record asks for, by the record's fields, in creation order.
std::vector<u32> ExpectedStats(const SkillConst &k) {
    std::vector<u32> stats;
    if (k.value250)
        stats.push_back(1);
    if (*ConstSkillGetEnergy(k.energyIndex))
        stats.push_back(3);
    if (k.value100)
        stats.push_back(4);
    if (k.cost && (k.flags & 1))
        stats.push_back(9);
    if (k.recharge && k.recharge != 0x7FFFFFFF)
        stats.push_back(6);
    if (k.seconds1 != 0)
        stats.push_back(5);
    if (k.scale3[0] == 0x20000)
        stats.push_back(7);
    return stats;
}

u32 FindSkill(const std::function<bool(const SkillConst &)> &match) {
    for (u32 s = 1; s < SKILLS; ++s)
        if (match(*ConstSkillGet(s)))
            return s;
    return SKILLS;
}

class GmTipSkillTest : public GmViewSupport::GmViewHost {
protected:
    void TearDown() override {
        AttribStateRemove(kAgent);
        GmViewHost::TearDown();
    }
    FrameId Tip(u32 skill, u32 flags, u32 powerType, u32 agent = 0, u32 rank = 0) {
        TipSkillMsgCreate create = {skill, flags, powerType, agent, rank};
        return FrameCreate(m_parent, 0, 0, GmTipSkillProc, &create, nullptr);
    }
    static std::u16string Coded(FrameId tip, u32 child) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(tip, child), &coded);
        return coded.Ptr();
    }
    static std::vector<u32> Stats(FrameId tip) {
        std::vector<u32> stats;
        for (u32 code = 0; code < CHILD_STAT_TERM; ++code)
            if (FrameGetChild(tip, code))
                stats.push_back(code);
        return stats;
    }
    static constexpr u32 kAgent = 41;
};

// Every 5th skill of the table: its stats exactly, its name and its default description.
TEST_F(GmTipSkillTest, StatsNameAndDescriptionFollowTheSkillRecord) {
    unsigned withStats = 0, bare = 0;
    for (u32 s = 1; s < SKILLS; s += 5) {
        const SkillConst &k = *ConstSkillGet(s);
        const FrameId tip = Tip(s, 0, TIP_SKILL_POWER_DEFAULT);
        std::vector<u32> want = ExpectedStats(k);
        std::sort(want.begin(), want.end());
        ASSERT_EQ(Stats(tip), want) << s;
        (want.empty() ? bare : withStats) += 1;
        EXPECT_EQ(Coded(tip, TIP_SKILL_CHILD_NAME), std::u16string(TextEncodeId(k.nameText))) << s;
        EXPECT_EQ(Coded(tip, TIP_SKILL_CHILD_DESCRIPTION), std::u16string(GmSkillGetDescription(s))) << s;
        FrameDestroy(tip);
        TextReleaseBuffers();
    }
    EXPECT_GT(withStats, 0u);
    // An unending recharge shows no recharge stat.
    const u32 endless = FindSkill([](const SkillConst &k) { return k.recharge == 0x7FFFFFFF; });
    ASSERT_LT(endless, SKILLS);
    const FrameId tip = Tip(endless, 0, TIP_SKILL_POWER_DEFAULT);
    EXPECT_FALSE(FrameGetChild(tip, GM_CTL_SKILL_STAT_RECHARGE));
    // The stat controls' values: activation in quarters, the others as numbers.
    const u32 timed = FindSkill([](const SkillConst &k) { return k.seconds1 == 1.5f; });
    ASSERT_LT(timed, SKILLS);
    EXPECT_EQ(std::u16string(GmCtlSkStatGetValueText(timed, GM_CTL_SKILL_STAT_ACTIVATION)),
              std::u16string(GmSkillFormatSeconds(1.5f)));
    EXPECT_EQ(GmCtlSkStatGetValueText(timed, GM_CTL_SKILL_STAT_SPECIAL), nullptr);
    // The tip wears the tooltip chrome.
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
}

// Rank sources: the agent's attribute (and its change notice), the ranges, a given rank; flag 50
// changes every tip's text; the hero hints end the description.
TEST_F(GmTipSkillTest, DescriptionFollowsRankSourceNoticesAndHints) {
    const u32 s = FindSkill([](const SkillConst &k) {
        return k.title == CHAR_TITLES && k.attribute < CHAR_ATTRIBS && k.type != 8 && k.scale1[0] != k.scale1[1];
    });
    ASSERT_LT(s, SKILLS);
    const u32 attrib = ConstSkillGet(s)->attribute;
    AttribStateCreate(kAgent, 0, 0);
    AttribEntry &entry = AttribStateGet(kAgent)->attrib[attrib];
    entry.attrib = attrib;
    entry.value = 4;
    const FrameId byAgent = Tip(s, 0, TIP_SKILL_POWER_AGENT, kAgent);
    const FrameId ranges = Tip(s, 0, TIP_SKILL_POWER_DEFAULT);
    const FrameId atRank = Tip(s, 0, TIP_SKILL_POWER_RANK, 0, 11);
    EXPECT_EQ(Coded(byAgent, 11), std::u16string(GmSkillGetDescriptionAtRank(s, 4)));
    EXPECT_EQ(Coded(atRank, 11), std::u16string(GmSkillGetDescriptionAtRank(s, 11)));

    entry.value = 10;
    CharAttribChangedMsg other = {kAgent + 1, &entry}, mine = {kAgent, &entry};
    FrameBroadcastMsg(UI_MSG_ATTRIB_CHANGED, &other, nullptr);
    EXPECT_EQ(Coded(byAgent, 11), std::u16string(GmSkillGetDescriptionAtRank(s, 4)));
    FrameBroadcastMsg(UI_MSG_ATTRIB_CHANGED, &mine, nullptr);
    EXPECT_EQ(Coded(byAgent, 11), std::u16string(GmSkillGetDescriptionAtRank(s, 10)));
    EXPECT_EQ(Coded(ranges, 11), std::u16string(GmSkillGetDescription(s)));

    const std::u16string before = Coded(ranges, 11);
    const BOOL concise = !PrefGetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS);
    PrefSetFlag(PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS, concise);
    EXPECT_NE(Coded(ranges, 11), before);
    EXPECT_EQ(Coded(ranges, 11), std::u16string(GmSkillBuildDescription(s, 0, 12, concise)));
    EXPECT_EQ(Coded(atRank, 11), std::u16string(GmSkillBuildDescription(s, 11, 11, concise)));

    // Hints name the key of action 208, or the action itself while no key is bound to it.
    u32 keys[117];
    FrameKeyGetRemapTable(117, keys);
    const std::vector<u32> saved(keys, keys + 117);
    for (u32 i = 0; i < 117; ++i)
        keys[i] = keys[i] == 208 ? i : keys[i];
    FrameKeySetRemapTable(117, keys);
    for (u32 flags : {1u, 2u}) {
        const FrameId tip = Tip(s, flags, TIP_SKILL_POWER_RANK, 0, 3);
        const char16_t *withBreak = TextConcatId(GmSkillGetDescriptionAtRank(s, 3), 7);
        EXPECT_EQ(Coded(tip, 11), std::u16string(TextConcat(withBreak, flags == 1 ? 54515 : 56680, TEXT_PARAM_CODED_1,
                                                            ConstKeyGetText(208), 0)))
            << flags;
        FrameDestroy(tip);
    }
    keys[40] = 208;
    FrameKeySetRemapTable(117, keys);
    const FrameId bound = Tip(s, 2, TIP_SKILL_POWER_RANK, 0, 3);
    const char16_t *withBreak = TextConcatId(GmSkillGetDescriptionAtRank(s, 3), 7);
    EXPECT_EQ(Coded(bound, 11),
              std::u16string(TextConcat(withBreak, 56680, TEXT_PARAM_CODED_1, ConstKeyGetText(40), 0)));
    FrameKeySetRemapTable(117, saved.data());
}

// A row of stats wider than 200 sets the width and the description wraps within it; a narrow row
// lets the description take up to 200; the description sits 5 below the taller of name and row.
TEST_F(GmTipSkillTest, RowAndDescriptionShareTheWidth) {
    const u32 many = FindSkill([](const SkillConst &k) { return ExpectedStats(k).size() >= 4; });
    const u32 few = FindSkill([](const SkillConst &k) { return ExpectedStats(k).size() == 2; });
    ASSERT_LT(many, SKILLS);
    ASSERT_LT(few, SKILLS);
    std::u16string longText;
    for (int i = 0; i < 60; ++i)
        longText += u"word ";
    for (u32 s : {many, few}) {
        const FrameId tip = Tip(s, 0, TIP_SKILL_POWER_DEFAULT);
        // Texts of the host's pending string, decoded by hand.
        for (auto [child, text] : {std::pair{TIP_SKILL_CHILD_NAME, s == many ? u"A rather long skill name" : u"Hex"},
                                   std::pair{TIP_SKILL_CHILD_DESCRIPTION, longText.c_str()}}) {
            CtlTextMlSetCodedText(FrameGetChild(tip, child), m_coded.c_str());
            Decoded(FrameGetChild(tip, child), 0, text);
        }
        Coord2f name;
        FrameMeasureUnbounded(&name, FrameGetChild(tip, TIP_SKILL_CHILD_NAME));
        float row = name.x + 2, rowHeight = 0;
        for (u32 stat : ExpectedStats(*ConstSkillGet(s))) {
            Coord2f size;
            FrameMeasureUnbounded(&size, FrameGetChild(tip, stat));
            row += std::max(size.x, 35.0f);
            rowHeight = std::max(rowHeight, size.y);
        }
        Coord2f size = {};
        FrameMsgMeasure measure = {{1000, 1000}, &size};
        FrameForwardMsg(tip, FRAME_MSG_MEASURE, &measure, nullptr);
        const float width = std::max(row, 200.0f);
        if (s == many) {
            ASSERT_GT(row, 200);
            EXPECT_FLOAT_EQ(size.x, row);
        } else {
            ASSERT_LT(row, 200);
            EXPECT_LE(size.x, 200);
            EXPECT_GT(size.x, 160);
        }
        Coord2f text;
        const Coord2f at = {width, 0};
        FrameMeasure(&text, FrameGetChild(tip, TIP_SKILL_CHILD_DESCRIPTION), &at);
        EXPECT_FLOAT_EQ(size.y, std::max(name.y, rowHeight) + 5 + text.y) << s;

        // Laid out at its measured size: the name at the top left, the first stat (recharge or
        // the next) at the right edge reaching 4 above, the description below both.
        Place(tip, 0, 0, size.x, size.y);
        Tick(16);
        Coord2f pos, dims;
        FrameGetRect(FrameGetChild(tip, TIP_SKILL_CHILD_NAME), &pos, &dims, nullptr, nullptr);
        EXPECT_FLOAT_EQ(pos.x, 0);
        const FrameId description = FrameGetChild(tip, TIP_SKILL_CHILD_DESCRIPTION);
        Coord2f dpos, ddims;
        FrameGetRect(description, &dpos, &ddims, nullptr, nullptr);
        EXPECT_FLOAT_EQ(dpos.x, 0);
        EXPECT_LE(dpos.y + ddims.y, pos.y - 5 + 0.01f);
        FrameDestroy(tip);
    }
}

TEST_F(GmTipSkillTest, BadCreateRecordsAreFatal) {
    EXPECT_EXIT(FrameCreate(m_parent, 0, 0, GmTipSkillProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
    EXPECT_EXIT(Tip(0, 0, 1), testing::ExitedWithCode(1), "m_skillId");
    EXPECT_EXIT(Tip(5, 0, 3), testing::ExitedWithCode(1), "No valid case for switch variable 'm_powerType'");
    EXPECT_EXIT(Tip(5, 3, 1), testing::ExitedWithCode(1), "FLAG_SHOW_ENABLE_AI_HINT");
    EXPECT_EXIT(FrameCreate(m_parent, 0, 0, GmCtlSkStatProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "msg.createParam");
}

}  // namespace GmTipSkillTest
