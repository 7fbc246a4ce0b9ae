// The name entry: the rule lines a mode shows, the checks, marks and status of typed text, and the
// control's modes, lines and answers on the frame test host.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/GameLib/Name.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace ui_name_creator_test {

std::vector<u32> Checks(u32 ruleFlags) {
    UiNameRuleLine lines[UI_NAME_RULE_CHECKS];
    std::vector<u32> checks;
    for (unsigned i = 0, n = UiNameRuleLines(ruleFlags, lines); i < n; ++i)
        checks.push_back(lines[i].check);
    return checks;
}

TEST(UiNameRules, EachModeShowsItsLinesInTableOrder) {
    const struct {
        u32 flags;
        std::vector<u32> checks;
    } cases[] = {
        {119, {0, 1, 3, 5, 2}},   // Chinese and Japanese names
        {59, {0, 1, 4, 2}},       // English: two words, no native-script line
        {23, {0, 1, 3, 2}},       // Korean: foreign characters alone still give the script line
        {0x73, {0, 1, 5, 2}},     // guild tags
        {0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Checks(c.flags), c.checks) << c.flags;
    // The landed modes give those flags.
    EXPECT_EQ(NameGetRuleFlags(NAME_MODE_ENGLISH), 59u);
    EXPECT_EQ(NameGetRuleFlags(NAME_MODE_KOREAN), 23u);
    EXPECT_EQ(NameGetGuildTagRuleFlags(), 0x73u);
    // The length lines stand for the rules of their meaning, not for bits 1 and 2 in order.
    UiNameRuleLine lines[UI_NAME_RULE_CHECKS];
    UiNameRuleLines(59, lines);
    EXPECT_EQ(lines[0].bits, NAME_RULE_FLAG_MINIMUM_CHARS);
    EXPECT_EQ(lines[1].bits, NAME_RULE_FLAG_MAXIMUM_CHARS);
}

TEST(UiNameRules, MarksStatusAndValidity) {
    const struct {
        u32 type, mode;
        std::u16string typed;
        u32 status;
        bool valid;
        std::vector<u32> marks;
    } cases[] = {
        {UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENGLISH, u"", 1173, false, {}},
        {UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENGLISH, u"Ann Lee", 1171, true, {0, 0, 0, 0, 0, 0, 0}},
        // A digit is replaced by '#' in the cleaned copy: only it is marked.
        {UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENGLISH, u"Ann L3e", 1171, false, {0, 0, 0, 0, 0, 1, 0}},
        // A trailing space is refused in English.
        {UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENGLISH, u"Ann ", 1171, false, {0, 0, 0, 1}},
        {UI_NAME_CREATOR_GUILD_TAG, NAME_MODE_ENGLISH, u"A", 1173, false, {0}},
        {UI_NAME_CREATOR_GUILD_TAG, NAME_MODE_ENGLISH, u"ABCD", 1172, true, {0, 0, 0, 0}},
        // Too long: what exceeds the maximum is marked from the end, and nothing fits any more.
        {UI_NAME_CREATOR_GUILD_TAG, NAME_MODE_ENGLISH, u"ABCDEF", 1172, false, {0, 0, 0, 0, 1, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
        UiNameCheck check;
        UiNameCheckText(c.type, c.mode, c.typed.c_str(), &check);
        EXPECT_EQ(check.statusTextId, c.status);
        EXPECT_EQ(check.failedFlags == 0, c.valid);
        EXPECT_EQ(check.marks, c.marks);
    }
    // Typed text beyond 32 units is never checked: all of it is marked.
    const std::u16string longName = u"Abcdefghij Abcdefghij Abcdefghij Abcdefghij";
    UiNameCheck check;
    UiNameCheckText(UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENGLISH, longName.c_str(), &check);
    ASSERT_EQ(check.marks.size(), longName.size());
    EXPECT_NE(check.failedFlags & NAME_RULE_FLAG_MAXIMUM_CHARS, 0u);
    for (size_t i = UI_NAME_MAX_CHARS; i < longName.size(); ++i)
        EXPECT_EQ(check.marks[i], 1u) << i;
    EXPECT_EQ(check.marks[0], 0u);
}

class UiNameCreatorTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                ++m_changes;
            return 0;
        };
    }
    void TearDown() override {
        VcAuthAccount()->territory = 0;
        ActLoginHost::TearDown();
    }
    FrameId Open(u32 territory, u32 type = UI_NAME_CREATOR_CHARACTER) {
        VcAuthAccount()->territory = territory;
        m_entry = FrameCreate(m_parent, 0, 20, UiNameCreatorProc, reinterpret_cast<void *>(uintptr_t(type)), nullptr);
        return m_entry;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_entry, code); }
    void Type(const char16_t *text) {
        CtlEditSetText(Child(UI_NAME_CHILD_EDIT), text);
        FrameNotify(Child(UI_NAME_CHILD_EDIT), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    bool Valid() {
        int valid = -1;
        FrameSendMsg(m_entry, UI_NAME_MSG_IS_VALID, &valid, nullptr);
        return valid == 1;
    }
    // The rule lines shown, by rule check.
    std::vector<u32> Lines() const {
        std::vector<u32> shown;
        for (FrameId f = FrameGetRelative(m_entry, FRAME_REL_FIRST_SIBLING, 0); f;
             f = FrameGetRelative(m_entry, FRAME_REL_NEXT_SIBLING, f)) {
            const u32 code = FrameGetChildId(f);
            if (code >= UI_NAME_CHILD_RULE_FIRST && FrameIsShown(f))
                shown.push_back(code - UI_NAME_CHILD_RULE_FIRST);
        }
        return shown;
    }
    static std::u16string Coded(FrameId frame) {
        TArray<char16_t> coded;
        CtlTextGetCodedText(frame, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    std::u16string Line(u32 check) const {
        return Coded(FrameGetChild(Child(UI_NAME_CHILD_RULE_FIRST + check), UI_NAME_RULE_CHILD_LABEL));
    }
    std::u16string Status() const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(Child(UI_NAME_CHILD_STATUS), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }

    FrameId m_entry = 0;
    unsigned m_changes = 0;
};

TEST_F(UiNameCreatorTest, OneModeHidesTheListAndAnEmptyNameFailsTheMinimum) {
    Open(0);
    EXPECT_FALSE(FrameIsShown(Child(UI_NAME_CHILD_MODES)));
    EXPECT_FALSE(FrameIsShown(Child(UI_NAME_CHILD_MODE_LABEL)));
    // English names: their explanation and the lines of flags 59.
    EXPECT_EQ(Coded(Child(UI_NAME_CHILD_EXPLANATION)), std::u16string(TextEncodeId(1176)));
    EXPECT_EQ(Lines(), (std::vector<u32>{0, 1, 4, 2}));
    EXPECT_EQ(Status(), std::u16string(TextEncodeId(1173)));
    EXPECT_FALSE(Valid());
    int min = 0, max = 0;
    NameGetCharacterLength(NAME_MODE_ENGLISH, &min, &max);
    EXPECT_EQ(Line(0), std::u16string(TextEncode(1179, TEXT_PARAM_NUM_1, min, 0)));
    EXPECT_EQ(Line(1), std::u16string(TextEncode(1182, TEXT_PARAM_NUM_1, max, 0)));

    Type(u"Ann Lee");
    EXPECT_TRUE(Valid());
    EXPECT_EQ(m_changes, 1u);
    EXPECT_EQ(Line(0), std::u16string(TextEncode(1180, TEXT_PARAM_NUM_1, min, 0)));
    EXPECT_EQ(Line(4), std::u16string(TextEncodeId(1192)));
    EXPECT_EQ(Line(2), std::u16string(TextEncodeId(1198)));
    UiNameCheck check;
    UiNameCheckText(UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENGLISH, u"Ann Lee", &check);
    EXPECT_EQ(Status(), std::u16string(TextEncode(1171, TEXT_PARAM_NUM_1, check.vacant, 0)));

    char16_t name[20] = {};
    UiNameGetName get = {20, name};
    FrameSendMsg(m_entry, UI_NAME_MSG_GET_NAME, &get, nullptr);
    EXPECT_EQ(std::u16string(name), u"Ann Lee");
    u32 length = 0;
    FrameSendMsg(m_entry, UI_NAME_MSG_GET_LENGTH, &length, nullptr);
    EXPECT_EQ(length, 7u);
}

TEST_F(UiNameCreatorTest, AModeChangeRebuildsTheLinesAndChecksTheSameTextAgain) {
    // Territory 1 offers Korean first, then English.
    Open(1);
    const FrameId modes = Child(UI_NAME_CHILD_MODES);
    ASSERT_TRUE(FrameIsShown(modes));
    ASSERT_EQ(CtlDropListGetCount(modes), 2u);
    EXPECT_EQ(CtlDropListGetItemValue(modes, 0), NAME_MODE_KOREAN);
    EXPECT_EQ(Lines(), (std::vector<u32>{0, 1, 3, 2}));
    EXPECT_EQ(Coded(Child(UI_NAME_CHILD_EXPLANATION)), std::u16string(TextEncodeId(1178)));

    Type(u"Ann");
    const unsigned changes = m_changes;
    CtlDropListSetSelection(modes, 1);
    FrameNotify(modes, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    EXPECT_EQ(m_changes, changes + 1);
    EXPECT_EQ(Lines(), (std::vector<u32>{0, 1, 4, 2}));
    EXPECT_EQ(Coded(Child(UI_NAME_CHILD_EXPLANATION)), std::u16string(TextEncodeId(1176)));
    // One English word breaks the two-word rule, which the Korean lines did not have.
    EXPECT_EQ(Line(4), std::u16string(TextEncodeId(1191)));
    EXPECT_EQ(Line(2), std::u16string(TextEncodeId(1198)));
    EXPECT_FALSE(Valid());
    Type(u"Ann Lee");
    EXPECT_TRUE(Valid());
    // A layout pass places every shown child, the rule lines' marks and texts too.
    const Coord2f pos = {10, 10}, size = {400, 600};
    FrameSetRectAnchored(m_entry, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Tick(16);
    Rect2f edit, status;
    FrameGetScreenRect(Child(UI_NAME_CHILD_EDIT), &edit);
    FrameGetScreenRect(Child(UI_NAME_CHILD_STATUS), &status);
    EXPECT_FLOAT_EQ(edit.x1 - edit.x0, 250.0f);
    EXPECT_LE(status.y1, edit.y0 + 0.01f);  // y grows upwards: the status below the edit
}

TEST_F(UiNameCreatorTest, ATagHasNoExplanationAndChecksTwoToFour) {
    Open(1, UI_NAME_CREATOR_GUILD_TAG);
    // Tags use the guild list: one mode, no drop list, never an explanation.
    EXPECT_FALSE(FrameIsShown(Child(UI_NAME_CHILD_MODES)));
    EXPECT_FALSE(FrameIsShown(Child(UI_NAME_CHILD_EXPLANATION)));
    EXPECT_EQ(Lines(), (std::vector<u32>{0, 1, 5, 2}));
    EXPECT_EQ(Line(0), std::u16string(TextEncode(1179, TEXT_PARAM_NUM_1, 2, 0)));
    EXPECT_EQ(Line(2), std::u16string(TextEncodeId(1204)));
    for (const auto &[text, valid] : {std::pair{u"A", false}, {u"AB", true}, {u"ABCD", true}, {u"ABCDE", false}}) {
        Type(text);
        EXPECT_EQ(Valid(), valid);
    }
    EXPECT_EQ(Line(1), std::u16string(TextEncode(1181, TEXT_PARAM_NUM_1, 4, 0)));
}

TEST_F(UiNameCreatorTest, SimplifiedChineseHasNoExplanation) {
    // Territory 5 offers Simplified Chinese first.
    Open(5);
    EXPECT_EQ(CtlDropListGetItemValue(Child(UI_NAME_CHILD_MODES), 0), NAME_MODE_CHINESE_SIMPLIFIED);
    EXPECT_FALSE(FrameIsShown(Child(UI_NAME_CHILD_EXPLANATION)));
    EXPECT_EQ(Lines(), (std::vector<u32>{0, 1, 3, 5, 2}));
    EXPECT_EQ(Line(3), std::u16string(TextEncodeId(18430)));
}

TEST_F(UiNameCreatorTest, EnableReachesEveryChild) {
    Open(1);
    FrameEnable(m_entry, false);
    EXPECT_FALSE(FrameIsEnabled(Child(UI_NAME_CHILD_EDIT)));
    EXPECT_FALSE(FrameIsEnabled(Child(UI_NAME_CHILD_MODES)));
    FrameEnable(m_entry, true);
    EXPECT_TRUE(FrameIsEnabled(Child(UI_NAME_CHILD_EDIT)));
}

TEST_F(UiNameCreatorTest, AnUnknownCreatorTypeIsFatal) {
    EXPECT_EXIT(Open(0, UI_NAME_CREATOR_TYPES), testing::ExitedWithCode(1), "m_creatorType < NAME_CREATOR_TYPES");
}

}  // namespace ui_name_creator_test
