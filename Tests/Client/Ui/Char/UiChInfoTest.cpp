// The info panel on the control test host: what each label says for characters of the account
// (their summaries encoded as the server sends them), which labels show, the queries, and the
// panel's size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharData.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Char/UiChInfo.h"
#include "Client/Ui/UiChSummary.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace ui_ch_info_test {

// The panel's child codes. Shown() walks from 0 to KIND, so KIND has to stay the highest and the
// numbers without gaps.
enum : u32 { CAMPAIGN = 0, LEVEL = 1, LOCATION = 2, NAME = 3, PROFESSIONS = 4, INVALID = 5, KIND = 6 };

// The parts of a summary these tests vary. The defaults describe a valid roleplaying character
// with a campaign, two professions, a map and no guild, so a test changes just what it is about.
struct Look {
    u32 isPvp = 0;
    u32 chapter = 2;
    u32 primary = 3, secondary = 5;
    u32 level = 17;
    u32 mapId = 12;
    bool guild = false;
    u32 sex = 0;  // appearance slot 6: which suffix the texts take
    u32 visibility = 0;
};

// Appends and never replaces. The panel is given a bare name to look up, so names should differ
// within a test. The name copy is bounded, the summary copy is not: the bytes must fit c.summary.
void AddCharacter(const char16_t *name, const std::vector<u8> &bytes) {
    CharSummary c = {};
    StrCopy(c.name, name, arrsize(c.name));
    c.summaryBytes = u32(bytes.size());
    std::copy(bytes.begin(), bytes.end(), c.summary);
    VcAuthAccount()->characters.push_back(c);
}

// Goes through the real encoder, so the panel decodes a genuine record. The primary profession and
// the sex travel inside the appearance word, while the secondary profession has a field of its
// own.
std::vector<u8> Encode(const Look &look) {
    UiChSummary s;
    s.appearance = CharDataAppearanceMake(CHAR_APPEARANCE_PROFESSION, look.primary) |
                   CharDataAppearanceMake(CHAR_APPEARANCE_SEX, look.sex);
    s.chapter = look.chapter;
    // One nonzero word in the id is enough for the character to count as being in a guild.
    if (look.guild)
        s.guildId[2] = 9;
    s.level = look.level;
    s.mapId = look.mapId;
    s.isPvp = look.isPvp;
    s.profSecondary = look.secondary;
    s.visibilityFlag = look.visibility;
    TArray<u8> record;
    s.Encode(&record);
    return std::vector<u8>(record.Ptr(), record.Ptr() + record.Count());
}

// A version-3 record: readable, but upgraded on reading.
std::vector<u8> Outdated(u32 appearance) {
    std::vector<u8> r(33, 0);
    r[0] = 3;
    // The appearance is stored low byte first at offset 8: 0x01020304 becomes 04 03 02 01 in bytes
    // 8 to 11.
    for (unsigned i = 0; i < 4; ++i)
        r[8 + i] = u8(appearance >> 8 * i);
    return r;
}

std::u16string Str(const char16_t *coded) { return coded; }

class UiChInfoTest : public CtlTestHost {
protected:
    // The account is shared by the whole process, so characters left from another test would still
    // be listed; it is cleared on the way in and on the way out.
    void SetUp() override {
        CtlTestHost::SetUp();
        VcAuthAccount()->characters.clear();
    }
    void TearDown() override {
        VcAuthAccount()->characters.clear();
        CtlTestHost::TearDown();
    }
    // The first call creates the panel with the name as its parameter, and later calls send the
    // name to that same panel. Labels therefore carry their text over from one character to the
    // next, which the location test depends on.
    FrameId Show(const char16_t *name) {
        if (!m_panel) {
            m_panel = FrameCreate(m_parent, 0, 14, UiChInfoProc, const_cast<char16_t *>(name), nullptr);
        } else {
            FrameSendMsg(m_panel, UI_CH_INFO_MSG_SHOW, const_cast<char16_t *>(name), nullptr);
        }
        return m_panel;
    }
    std::u16string Coded(u32 label) const {
        TArray<char16_t> text;
        CtlTextGetCodedText(FrameGetChild(m_panel, label), &text);
        return text.Ptr();
    }
    // Collects codes in ascending order, so expected lists have to be written that way too.
    std::vector<u32> Shown() const {
        std::vector<u32> out;
        for (u32 label = 0; label <= KIND; ++label)
            if (FrameIsShown(FrameGetChild(m_panel, label)))
                out.push_back(label);
        return out;
    }
    u32 Query(u32 msg) const {
        // Starts at a value no query is expected to give, so a message that goes unanswered fails
        // the comparison instead of passing as 0.
        u32 value = 0xDEAD;
        FrameSendMsg(m_panel, msg, &value, nullptr);
        return value;
    }
    // Text 10 is the suffix for a nonzero sex and text 11 for sex 0.
    static std::u16string Suffixed(const char16_t *coded, u32 sex) { return TextConcatId(coded, sex ? 10 : 11); }

    FrameId m_panel = 0;
};

TEST_F(UiChInfoTest, AnOutdatedSummaryShowsOnlyItsLine) {
    // The first pass creates the panel and the second updates it, so both ways of showing a
    // character are covered.
    for (u32 sex : {0u, 1u}) {
        SCOPED_TRACE(sex);
        const std::u16string name = sex ? u"Olderia" : u"Oldman";
        AddCharacter(name.c_str(), Outdated(CharDataAppearanceMake(CHAR_APPEARANCE_SEX, sex)));
        Show(name.c_str());
        EXPECT_EQ(Shown(), (std::vector<u32>{NAME, INVALID}));
        // The name is encoded without the suffix, unlike the line below it.
        EXPECT_EQ(Coded(NAME), Str(TextEncode(8, TEXT_PARAM_LITERAL_1, name.c_str(), 0)));
        EXPECT_EQ(Coded(INVALID), Suffixed(TextEncodeId(460), sex));
        // The queries give their "none" values even though the record's appearance could be read:
        // all bits set for the chapter and 11 for both professions.
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_CHAPTER), 0xFFFFFFFFu);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_PROF_PRIMARY), 11u);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_PROF_SECONDARY), 11u);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_SUMMARY_VALID), 0u);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_PVP), 0u);
    }
    // Bytes that are no summary at all read the same way.
    AddCharacter(u"Garbled", {9, 9, 9});
    Show(u"Garbled");
    EXPECT_EQ(Shown(), (std::vector<u32>{NAME, INVALID}));
}

TEST_F(UiChInfoTest, KindCampaignLevelAndProfessionsOfValidCharacters) {
    struct Case {
        const char16_t *name;
        Look look;
        std::vector<u32> shown;
        u32 kindText;
        std::u16string professions;  // before the suffix
    };
    auto prof = [](u32 p) { return Str(TextEncodeId(ConstCharGetProfessionName(p))); };
    auto two = [](u32 p, u32 q) {
        return Str(TextEncode(767, TEXT_PARAM_CODED_1, TextEncodeId(ConstCharGetProfessionName(p)), TEXT_PARAM_CODED_2,
                              TextEncodeId(ConstCharGetProfessionName(q)), 0));
    };
    Look pvp;
    pvp.isPvp = 1;
    // A real chapter on a PvP character, so the missing campaign label is due to the PvP flag and
    // not to an absent chapter.
    pvp.chapter = 3;
    pvp.sex = 1;
    pvp.visibility = 1;
    Look single;
    single.secondary = 0;
    Look none;
    // Primary 0 and secondary 11 are the two edges of "none". With neither profession left the
    // label falls back to text 3.
    none.primary = 0;
    none.secondary = 11;
    none.chapter = 5;
    Look noCampaign;
    noCampaign.chapter = 0;
    // The secondary is still valid, so the text keeps its two-part form with the name for
    // profession 0 in the primary's place: two(0, 4).
    noCampaign.primary = 12;  // from 11 up it counts as none
    noCampaign.secondary = 4;
    const std::vector<u32> all = {CAMPAIGN, LEVEL, LOCATION, NAME, PROFESSIONS, KIND};
    const std::vector<u32> noCampaignLabel = {LEVEL, LOCATION, NAME, PROFESSIONS, KIND};
    const Case cases[] = {
        {u"Roleplayer", Look{}, all, 456, two(3, 5)},
        {u"Arena", pvp, noCampaignLabel, 457, two(3, 5)},
        {u"Single", single, all, 456, prof(3)},
        {u"Nobody", none, all, 456, Str(TextEncodeId(3))},
        {u"Drifter", noCampaign, noCampaignLabel, 456, two(0, 4)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + StrLen(c.name)));
        AddCharacter(c.name, Encode(c.look));
        Show(c.name);
        EXPECT_EQ(Shown(), c.shown);
        EXPECT_EQ(Coded(KIND), Suffixed(TextEncodeId(c.kindText), c.look.sex));
        EXPECT_EQ(Coded(LEVEL), Suffixed(TextEncode(458, TEXT_PARAM_NUM_1, c.look.level, 0), c.look.sex));
        EXPECT_EQ(Coded(PROFESSIONS), Suffixed(c.professions.c_str(), c.look.sex));
        // A hidden campaign label may still hold an earlier character's text, so its text is
        // compared only where the label shows.
        if (!c.look.isPvp && c.look.chapter) {
            EXPECT_EQ(Coded(CAMPAIGN), Suffixed(TextEncodeId(ConstChapterGetText2(c.look.chapter)), c.look.sex));
        }
        // The queries return what the record stores, not what the label made of it: Drifter's
        // primary comes back as 12.
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_CHAPTER), c.look.chapter);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_PVP), c.look.isPvp);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_PROF_PRIMARY), c.look.primary);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_PROF_SECONDARY), c.look.secondary);
        EXPECT_EQ(Query(UI_CH_INFO_MSG_GET_SUMMARY_VALID), 1u);
    }
}

// The guild hall before any map; map 0 and a map the tables do not hold keep what the label
// said, without suffix, rather than reaching past the map table.
TEST_F(UiChInfoTest, LocationFromTheGuildOrTheMap) {
    auto location = [](const char16_t *place) { return Str(TextEncode(455, TEXT_PARAM_CODED_1, place, 0)); };
    const std::u16string mapText = location(TextEncodeId(ConstMissionGetClientData(12)->nameText));
    const std::u16string lastMapText = location(TextEncodeId(ConstMissionGetClientData(MISSIONS - 1)->nameText));
    Look inGuild;
    inGuild.guild = true;
    Look onMap;
    Look lastMap;
    // The last index in the map table; MISSIONS below is the first one past it, and 0xFFFF lies
    // far outside.
    lastMap.mapId = MISSIONS - 1;
    Look noMap;
    noMap.mapId = 0;
    Look farMap;
    farMap.mapId = MISSIONS;
    Look farthest;
    farthest.mapId = 0xFFFF;
    AddCharacter(u"Guilder", Encode(inGuild));
    AddCharacter(u"Mapper", Encode(onMap));
    AddCharacter(u"Edger", Encode(lastMap));
    AddCharacter(u"Homeless", Encode(noMap));
    AddCharacter(u"Faraway", Encode(farMap));
    AddCharacter(u"Farthest", Encode(farthest));
    // The order matters, since one panel shows them all. Mapper sets a text that Homeless and
    // Faraway must leave alone; Edger then changes it, so Farthest is seen keeping the latest text
    // and not merely the first one. Guilder also has map 12, which shows that the guild wins.
    const struct {
        const char16_t *name;
        std::u16string want;
    } steps[] = {
        {u"Guilder", location(TextEncodeId(511))},
        {u"Mapper", mapText},
        {u"Homeless", mapText},
        {u"Faraway", mapText},
        {u"Edger", lastMapText},
        {u"Farthest", lastMapText},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(std::string(step.name, step.name + StrLen(step.name)));
        Show(step.name);
        EXPECT_EQ(Coded(LOCATION), step.want);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(m_panel, LOCATION)));
    }
}

TEST_F(UiChInfoTest, QueriesNeedTheirOutPointer) {
    AddCharacter(u"Asker", Encode(Look{}));
    Show(u"Asker");
    const struct {
        u32 msg;
        const char *text;
    } queries[] = {
        {UI_CH_INFO_MSG_GET_CHAPTER, "chapter"},
        {UI_CH_INFO_MSG_GET_PVP, "isPvp"},
        {UI_CH_INFO_MSG_GET_PROF_PRIMARY, "profPrimary"},
        {UI_CH_INFO_MSG_GET_PROF_SECONDARY, "profSecondary"},
        {UI_CH_INFO_MSG_GET_SUMMARY_VALID, "summaryIsValid"},
    };
    // Each query runs in a child process and must end it with the name of the missing value in the
    // message; the panel here lives on for the next one.
    for (const auto &q : queries)
        EXPECT_EXIT(FrameSendMsg(m_panel, q.msg, nullptr, nullptr), testing::ExitedWithCode(1), q.text);
}

// The shown labels stacked from the top in their order, 15 units in from the left and the top
// (so the name is clear of the panel art's edge), half a line apart; the panel never smaller than
// 256 x 140.
TEST_F(UiChInfoTest, LabelsStackDownTheLeftEdge) {
    Look pvp;
    // PvP hides the campaign label, so the stack must close up with no gap where that label would
    // be.
    pvp.isPvp = 1;
    AddCharacter(u"Stacked", Encode(pvp));
    Show(u"Stacked");
    Coord2f size;
    FrameMeasureUnbounded(&size, m_panel);
    EXPECT_GE(size.x, 256);
    EXPECT_GE(size.y, 140);
    Place(m_panel, 0, 0, 400, 300);
    // Runs the layout, so the rectangles read below belong to the new size.
    Tick(0);
    const float gap = FrameGetTextHeight(m_panel) / 2;
    // Heights count up from the bottom, so the first label's upper edge is at 300 - 15 = 285. If
    // labels were 16 high and the gap 8, the first would span 269 to 285 and the next would end at
    // 261.
    float top = 300 - 15;
    for (u32 label : {NAME, PROFESSIONS, KIND, LEVEL, LOCATION}) {
        SCOPED_TRACE(label);
        Coord2f pos, labelSize;
        FrameGetRect(FrameGetChild(m_panel, label), &pos, &labelSize, nullptr, nullptr);
        EXPECT_EQ(pos.x, 15);
        EXPECT_FLOAT_EQ(pos.y + labelSize.y, top);
        top = pos.y - gap;
    }
}

}  // namespace ui_ch_info_test
