// The gadget client through its registered dispatch: definitions, gadget agents and the view calls
// they make (the gadget views' call log), the joined text, the prop messages, team colours, and
// records a hostile server could send.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace GadgetCliTestNs {

using Lines = std::vector<std::string>;
constexpr u32 TEAM = 0x7e40, TEAM_NO_PARTY = 0x7e41, TEAM_NO_COLOUR = 0x7e42;

const MsgRecvEntry *FindRecv(u32 id) {
    unsigned count;
    const MsgRecvEntry *table = GadgetMsgGetRecvTable(&count);
    for (unsigned i = 0; i < count; ++i)
        if (table[i].cmds[0] == id)
            return &table[i];
    return nullptr;
}

// A receive record built field by field (fields numbered from 1 in format order).
class Rec {
public:
    explicit Rec(u32 id) : m_entry(FindRecv(id)) {
        EXPECT_NE(m_entry, nullptr) << std::hex << id;
        m_words.resize(MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_LARGE) / 4 + 1);
        m_words[0] = id;
    }
    Rec &Set(unsigned field, u32 value) {
        std::memcpy(Place(field), &value, 4);
        return *this;
    }
    Rec &Text(unsigned field, const char16_t *text) {
        std::memcpy(Place(field), text, (StrLen(text) + 1) * 2);
        return *this;
    }
    void Dispatch() const { EXPECT_EQ(m_entry->dispatch(m_words.data(), nullptr), 1); }

private:
    u8 *Place(unsigned field) {
        CharMsgFieldPlace place;
        EXPECT_TRUE(CharMsgFieldLocate(m_entry->cmds, m_entry->count, field, 0, &place));
        return (u8 *)m_words.data() + place.offset;
    }
    const MsgRecvEntry *m_entry;
    std::vector<u32> m_words;
};

std::string Utf8(const char16_t *text) {
    if (!text)
        return "null";
    std::string out;
    for (; *text; ++text)
        out += (char)*text;
    return out;
}

// UI messages of the gadget client as "id words... text".
Lines g_posts;
void Tap(unsigned id, const void *payload, void *) {
    char line[64];
    if (id == UI_MSG_GADGET_TEXT || id == UI_MSG_GADGET_MESSAGE) {
        const CharGadgetText *t = (const CharGadgetText *)payload;
        snprintf(line, sizeof(line), "0x%x %u %u ", id, t->one, t->agent);
        g_posts.push_back(line + Utf8(t->text));
    } else if (id == UI_MSG_NPC_SERVICE) {
        const CharNpcService *n = (const CharNpcService *)payload;
        snprintf(line, sizeof(line), "0x%x %u %u %u ", id, n->service, n->agent, n->value);
        g_posts.push_back(line + Utf8(n->text));
    }
}

// The prop calls as lines.
Lines g_map;
void PlaySequence(u32 prop, u32 sequence, u32 flags) {
    char line[64];
    snprintf(line, sizeof(line), "sequence %u 0x%x %u", prop, sequence, flags);
    g_map.push_back(line);
}
const ItemColor *g_color;
void SetColor(u32 prop, const ItemColor *color) {
    g_color = color;
    g_map.push_back("color " + std::to_string(prop));
}
void RestoreBlit(u32 prop, unsigned slot) {
    g_map.push_back("restore " + std::to_string(prop) + " " + std::to_string(slot));
}
void SetVariant(u32 prop, u32 token, void (*callback)(HGrTexture, u32, BOOL)) {
    EXPECT_EQ(callback, token ? GadgetCliTeamColorCallback : nullptr);
    g_map.push_back("variant " + std::to_string(prop) + " " + std::to_string(token));
}
void SetPathOpen(u32 prop, u32 layer, BOOL open) {
    g_map.push_back("path " + std::to_string(prop) + " " + std::to_string(layer) + " " + std::to_string(open));
}
void SetSight(u32 prop, u32 state) {
    g_map.push_back("sight " + std::to_string(prop) + " " + std::to_string(state));
}
const GadgetMapProcs s_map = {PlaySequence, SetColor, RestoreBlit, SetVariant, SetPathOpen, SetSight};

// A party of a game team as the server announces it (0x1ac {party, team, flags, colour,
// allegiance, name}).
void AddTeamParty(u32 party, u32 team, u32 colour) {
    const u32 record[16] = {0x1ac, party, team, 0, colour, 7};
    EXPECT_EQ(MissionMsgDispatch(record, nullptr), 1);
}

// The drop lines' throttle reads the clock: each line comes 10 s after the last.
u32 g_clock;
u32 Clock() {
    return g_clock += 20000;
}

class GadgetCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        ExeTimeSetSourceForTest(Clock);
        // The views load the definitions' models from the archive; none of them is there.
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        MapCreate(u"(null)", 0, nullptr, nullptr);
        float rect[4];
        MapGetRect(rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(rect);
        WorldUiTapSet(Tap, nullptr);
        GadgetCliSetMapProcs(&s_map);
        // The game's teams: TEAM's first party has colour 4, TEAM_NO_COLOUR's none.
        const MissionCliGameInfo game = {MISSION_MAP_GAME, 0, FALSE};
        MissionCliSetGameInfoForTest(&game);
        AddTeamParty(1000, TEAM, 4);
        AddTeamParty(1001, TEAM_NO_COLOUR, 0);
        AvInitialize();
        // The joined text is the module's, not the context's: start without one.
        Rec(0x10b).Dispatch();
        g_posts.clear();
        g_map.clear();
        AvRecordTakeLog();
        m_log.Take();
    }
    void TearDown() override {
        AvShutdown();
        MissionCliSetGameInfoForTest(nullptr);
        GadgetCliSetMapProcs(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        m_archive.reset();
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
    }
    static void Define(u32 index, u32 model, u32 flags, u32 scale, const char16_t *name) {
        Rec(0x106).Set(1, index).Set(2, model).Set(3, flags).Set(4, scale).Text(5, name).Dispatch();
    }
    static void Create(AgentId id, u32 defIndex, u32 agentDef = VY_AGENTDEF_GADGET) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = defIndex;
        m.agentDef = agentDef;
        m.position[0] = 100.0f * id, m.position[1] = 100;
        m.direction[0] = 1;
        m.moveSpeed = 1;
        AgentRecvCreate(&m, nullptr);
    }
    static void Remove(AgentId id) {
        const AgentMsgAgent m = {AGENT_SMSG_REMOVE, id};
        AgentRecvRemove(&m, nullptr);
    }
    // The gadget view calls since the last take.
    static Lines Av() {
        Lines out;
        for (std::string &line : AvRecordTakeLog())
            if (line.find("Gadget") != std::string::npos)
                out.push_back(std::move(line));
        return out;
    }
    // The gadget view's flag word (AV_FLAG_*, AV_GADGET_FLAG_*); 0 without a view.
    static u32 ViewFlags(u32 agentId) {
        std::pair<u32, u32> found = {agentId, 0};
        AvEnumViews(
            [](const AvViewInfo *info, void *param) {
                auto *f = (std::pair<u32, u32> *)param;
                if (info->agentId == f->first)
                    f->second = info->flags;
            },
            &found);
        return found.second;
    }
    static Lines Posts() { return std::move(g_posts); }
    static Lines Map() { return std::move(g_map); }
    // Whether a line holding the text was logged since the last look.
    bool Logged(const char *text) {
        bool found = false;
        for (const std::string &line : m_log.Take())
            found |= line.find(text) != std::string::npos;
        return found;
    }
    CTestLog m_log;
    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
};

// ---- the tables ------------------------------------------------------------------------------------
TEST_F(GadgetCliTest, FifteenMessagesWithTheirRecordSizes) {
    // The id, each integer in a 32-bit slot, a string in all its units.
    const struct {
        u32 id;
        unsigned bytes;
    } rows[] = {{0x106, 4 + 16 + 64}, {0x107, 8},  {0x108, 8 + 244}, {0x109, 8 + 244 + 8}, {0x10a, 4 + 244},
                {0x10b, 8},           {0x10c, 8},  {0x10d, 16},      {0x10e, 12},          {0x10f, 12},
                {0x110, 16},          {0x111, 12}, {0x112, 8 + 64},  {0x113, 12},          {0x114, 12}};
    unsigned count;
    const MsgRecvEntry *recv = GadgetMsgGetRecvTable(&count);
    ASSERT_EQ(count, std::size(rows));
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(recv[i].cmds[0], rows[i].id);
        EXPECT_EQ(MsgFormatValidate(recv[i].cmds, recv[i].count, MSG_FIELD_LIMIT_LARGE), rows[i].bytes)
            << std::hex << rows[i].id;
    }
}

// ---- definitions -----------------------------------------------------------------------------------
TEST_F(GadgetCliTest, DefinitionsGrowKeepTheirNameAndHide) {
    Define(3, 501, 6, 150, u"Lever");
    ASSERT_EQ(GadgetCliGetDefCount(), 4u);
    struct Case {
        const char *name;
        u32 index;
        u32 model, flags, scale;
        const char *defName;
    };
    auto check = [](const Case &c) {
        SCOPED_TRACE(c.name);
        const GadgetDef *def = GadgetCliGetDef(c.index);
        EXPECT_EQ(def->modelFileId, c.model);
        EXPECT_EQ(def->flags, c.flags);
        EXPECT_EQ(def->scalePercent, c.scale);
        EXPECT_EQ(Utf8(def->name), c.defName);
    };
    check({"sent", 3, 501, 6, 150, "Lever"});
    check({"below one sent, never sent itself", 1, 0, 0, 0, "null"});
    check({"past every one sent", 9, 0, 0, 0, "null"});
    // An empty name keeps the old one; the other fields are replaced.
    Define(3, 502, 2, 100, u"");
    check({"empty name", 3, 502, 2, 100, "Lever"});
    Define(3, 502, 2, 100, u"Big lever");
    check({"new name", 3, 502, 2, 100, "Big lever"});
    // Hiding sets the flags to exactly 1 and grows the array like a definition.
    Rec(0x107).Set(1, 3).Dispatch();
    check({"hidden", 3, 502, 1, 100, "Big lever"});
    Rec(0x107).Set(1, 12).Dispatch();
    EXPECT_EQ(GadgetCliGetDefCount(), 13u);
    check({"hidden unsent", 12, 0, 1, 0, "null"});
    // The last index a definition may take; the next is refused and nothing grows.
    Define(GADGET_DEF_LIMIT - 1, 7, 0, 100, u"Last");
    EXPECT_EQ(GadgetCliGetDefCount(), GADGET_DEF_LIMIT);
    m_log.Take();
    for (u32 index : {GADGET_DEF_LIMIT, 0xFFFFFFFFu}) {
        Define(index, 7, 0, 100, u"Over");
        EXPECT_TRUE(Logged("Game message 0x106 dropped: definition index out of range")) << index;
        Rec(0x107).Set(1, index).Dispatch();
        EXPECT_TRUE(Logged("Game message 0x107 dropped: definition index out of range")) << index;
    }
    EXPECT_EQ(GadgetCliGetDefCount(), GADGET_DEF_LIMIT);
}

// ---- gadget agents ---------------------------------------------------------------------------------
TEST_F(GadgetCliTest, AgentsOpenCloseLaunchAndColourTheirViews) {
    Define(1, 501, 6, 100, u"Door");
    Define(2, 502, 6, 100, u"Chest");
    Rec(0x107).Set(1, 2).Dispatch();   // chests get no view
    Create(10, 1);
    Create(11, 2);
    Create(12, 1, 3);  // definition 3: no record, no view
    EXPECT_EQ(Av(), Lines{"AvCreateGadgetView(10, 1)"});
    EXPECT_EQ(AvGetKind(10), (u32)AV_KIND_GADGET);
    EXPECT_EQ(AvGetKind(11), 0u);
    // The view reads the definition through the gadget client: targetable flags, value 6.
    EXPECT_TRUE(AvMatchesKind(10, AV_KIND_GADGET));
    EXPECT_EQ(AvGetGadgetValue(10), 6u);
    // What each step leaves on view 10: open, and found by the kind test.
    struct Step {
        Rec record;
        Lines av;
        u32 state10, state11;
        bool open, matched;
    };
    auto state = [](AgentId a, u32 s) { return Rec(0x114).Set(1, a).Set(2, s); };
    auto launch = [](AgentId a) { return Rec(0x10c).Set(1, a); };
    auto colour = [](AgentId a, u32 c) { return Rec(0x111).Set(1, a).Set(2, c); };
    auto team = [](AgentId a, u32 t) { return Rec(0x113).Set(1, a).Set(2, t); };
    Step steps[] = {
        {state(10, 1), {"AvGadgetOpen(10, 0x1)"}, 1, 0, true, true},
        // Bit 5 turns the gadget untargetable only when it changes.
        {state(10, 0x21), {"AvGadgetOpen(10, 0x21)", "AvGadgetSetUntargetable(10, 1)"}, 0x21, 0, true, false},
        {state(10, 0x2c), {"AvGadgetClose(10, 0x2c)"}, 0x2c, 0, false, false},
        {state(10, 0x0d), {"AvGadgetOpen(10, 0xd)", "AvGadgetSetUntargetable(10, 0)"}, 0x0d, 0, true, true},
        // A launch clears the open bit of the state; the view keeps its open sequence.
        {launch(10), {"AvGadgetLaunch(10)"}, 0x0c, 0, true, true},
        // Without a view the state is kept and nothing is opened, launched or made untargetable.
        {state(11, 0x21), {}, 0x0c, 0x21, true, true},
        {launch(11), {}, 0x0c, 0x21, true, true},
        {colour(10, 3), {"AvGadgetSetColor(10, 3)"}, 0x0c, 0x21, true, true},
        {colour(11, 3), {}, 0x0c, 0x21, true, true},
        // The view asks the gadget client for the team's colour (the first party's, 4); a model
        // without a team texture takes it as its colour.
        {team(10, TEAM), {"AvGadgetSetTeam(10, 0x7e40)", "AvGadgetSetColor(10, 4)"}, 0x0c, 0x21, true, true},
        {team(11, TEAM), {}, 0x0c, 0x21, true, true},
        // Agents that are no live gadgets: ignored.
        {state(12, 1), {}, 0x0c, 0x21, true, true},
        {launch(40), {}, 0x0c, 0x21, true, true},
        {colour(40, 3), {}, 0x0c, 0x21, true, true},
    };
    for (const Step &s : steps) {
        s.record.Dispatch();
        EXPECT_EQ(Av(), s.av);
        EXPECT_EQ(GadgetCliGetState(10), s.state10);
        EXPECT_EQ(GadgetCliGetState(11), s.state11);
        EXPECT_EQ((ViewFlags(10) & AV_GADGET_FLAG_OPEN) != 0, s.open) << s.av.size();
        EXPECT_EQ((bool)AvMatchesKind(10, AV_KIND_GADGET), s.matched) << s.av.size();
    }
    // A definition hidden later: the view reports its flags as they are now.
    Rec(0x107).Set(1, 1).Dispatch();
    EXPECT_EQ(AvGetGadgetValue(10), 1u);
    Remove(10);
    Remove(11);
    Remove(12);
    EXPECT_EQ(Av(), Lines{"AvRemoveGadgetView(10)"});
    EXPECT_EQ(AvGetKind(10), 0u);
    EXPECT_EQ(GadgetCliGetState(10), 0u);
}

TEST_F(GadgetCliTest, AnAgentsOwnNameComesBeforeItsDefinitions) {
    Define(1, 501, 6, 100, u"Door");
    Define(2, 502, 6, 100, u"");
    Create(10, 1);
    Create(11, 2);
    EXPECT_EQ(Utf8(GadgetGetName(10)), "Door");
    EXPECT_EQ(Utf8(GadgetGetName(11)), "null");
    Rec(0x112).Set(1, 10).Text(2, u"Gate").Dispatch();
    EXPECT_EQ(Utf8(GadgetGetName(10)), "Gate");
    Rec(0x112).Set(1, 10).Text(2, u"").Dispatch();
    EXPECT_EQ(Utf8(GadgetGetName(10)), "Gate");
    // A later name of the definition does not replace the agent's own.
    Define(1, 501, 6, 100, u"Portal");
    EXPECT_EQ(Utf8(GadgetGetName(10)), "Gate");
    Rec(0x112).Set(1, 40).Text(2, u"Nobody").Dispatch();
}

// ---- texts -----------------------------------------------------------------------------------------
TEST_F(GadgetCliTest, ChunksJoinIntoTheShownTextAndNoticesPost) {
    Rec(0x10a).Text(1, u"ab").Dispatch();
    Rec(0x10a).Text(1, u"cd").Dispatch();
    EXPECT_EQ(GadgetCliGetPendingTextLength(), 4u);
    Rec(0x10b).Set(1, 10).Dispatch();
    Rec(0x10b).Set(1, 11).Dispatch();
    Rec(0x108).Set(1, 7).Text(2, u"Sealed").Dispatch();
    Rec(0x109).Set(1, 3).Text(2, u"Trade").Set(3, 10).Set(4, 65535).Dispatch();
    EXPECT_EQ(Posts(), (Lines{"0x100000a4 0 10 abcd", "0x100000a4 0 11 null", "0x100000a2 0 7 Sealed",
                              "0x100000a1 3 10 65535 Trade"}));
    EXPECT_EQ(GadgetCliGetPendingTextLength(), 0u);
}

TEST_F(GadgetCliTest, AJoinedTextStopsAtItsCapAndTheShowFreesIt) {
    std::u16string chunk(121, u'x');
    const unsigned fit = GADGET_TEXT_MAX / 121;
    for (unsigned i = 0; i < fit + 5; ++i)
        Rec(0x10a).Text(1, chunk.c_str()).Dispatch();
    EXPECT_EQ(GadgetCliGetPendingTextLength(), fit * 121);
    unsigned lines = 0;
    for (const std::string &line : m_log.Take())
        lines += line.find("Gadget text over 65535 units") != std::string::npos;
    EXPECT_EQ(lines, 1u);
    Rec(0x10b).Set(1, 10).Dispatch();
    EXPECT_EQ(GadgetCliGetPendingTextLength(), 0u);
    // The next text starts afresh.
    Rec(0x10a).Text(1, u"ok").Dispatch();
    Rec(0x10b).Set(1, 10).Dispatch();
    const Lines posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].size(), std::string("0x100000a4 0 10 ").size() + fit * 121);
    EXPECT_EQ(posts[1], "0x100000a4 0 10 ok");
}

// ---- props -----------------------------------------------------------------------------------------
TEST_F(GadgetCliTest, PropMessagesReachTheMapsProps) {
    struct Step {
        Rec record;
        Lines map;
    };
    auto sequence = [](u32 index, u32 flags) { return Rec(0x10d).Set(1, 7).Set(2, index).Set(3, flags); };
    auto colour = [](u32 c) { return Rec(0x10e).Set(1, 7).Set(2, c); };
    auto team = [](u32 t) { return Rec(0x10f).Set(1, 7).Set(2, t); };
    auto passage = [](u32 open, u32 changed) { return Rec(0x110).Set(1, 7).Set(2, open).Set(3, changed); };
    Step steps[] = {
        // Flag bit 0 plays with 3, bit 1 with 4; entries 14 and 15 are the same sequence.
        {sequence(0, 0), {"sequence 7 0x0 0"}},
        {sequence(1, 1), {"sequence 7 0x35e6ae29 3"}},
        {sequence(9, 2), {"sequence 7 0x36f05e31 4"}},
        {sequence(14, 3), {"sequence 7 0x3036b0ec 7"}},
        {sequence(15, 0xfc), {"sequence 7 0x3036b0ec 0"}},
        {sequence(25, 1), {"sequence 7 0x4312f307 3"}},
        {colour(0), {"restore 7 1", "restore 7 2"}},
        {colour(5), {"color 7"}},
        {team(TEAM), {"variant 7 32320"}},
        {team(0), {"variant 7 0"}},
        // Each changed layer, lowest first: its path opens or closes, then its sight state.
        {passage(0xffffffff, 0), {}},
        {passage(4, 5), {"path 7 0 0", "sight 7 1", "path 7 2 1", "sight 7 2"}},
        {passage(0x80000000, 0x80000000), {"path 7 31 1", "sight 7 2"}},
    };
    for (const Step &s : steps) {
        s.record.Dispatch();
        EXPECT_EQ(Map(), s.map);
    }
    colour(5).Dispatch();
    EXPECT_EQ(g_color, ConstColorGetRecord(5));
    Map();
    // A sequence past the table is dropped with a line.
    m_log.Take();
    for (u32 index : {26u, 255u}) {
        sequence(index, 1).Dispatch();
        EXPECT_EQ(Map(), Lines{});
        EXPECT_TRUE(Logged("Game message 0x10d dropped: sequence index out of range")) << index;
    }
}

TEST_F(GadgetCliTest, PropMessagesWithoutAMapChangeNothing) {
    GadgetCliSetMapProcs(nullptr);
    AvShutdown();
    MapDestroy();
    ASSERT_FALSE(MapIsCreated());
    Rec(0x10d).Set(1, 7).Set(2, 1).Set(3, 1).Dispatch();
    Rec(0x10e).Set(1, 7).Set(2, 0).Dispatch();
    Rec(0x10e).Set(1, 7).Set(2, 5).Dispatch();
    Rec(0x10f).Set(1, 7).Set(2, TEAM).Dispatch();
    Rec(0x110).Set(1, 7).Set(2, 1).Set(3, 3).Dispatch();
    EXPECT_TRUE(Logged("Gadget prop message without a map ignored"));
    MapCreate(u"(null)", 0, nullptr, nullptr);
    AvInitialize();
}

// ---- teams -----------------------------------------------------------------------------------------
TEST_F(GadgetCliTest, TeamsTheGameDoesNotHoldAreRefusedWithALine) {
    Define(1, 501, 6, 100, u"Flag");
    Create(10, 1);
    Av();
    struct Case {
        u32 token;
        const char *line;
    } cases[] = {
        {0x1234, "unknown team token 0x1234 ignored"},
        {0, "unknown team token 0x0 ignored"},
        // A team is known by its parties: one without any is unknown.
        {TEAM_NO_PARTY, "unknown team token 0x7e41 ignored"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        Rec(0x113).Set(1, 10).Set(2, c.token).Dispatch();
        EXPECT_EQ(Av(), Lines{});
        EXPECT_TRUE(Logged(c.line));
        // The prop variant's callback refuses it before touching the texture.
        GadgetCliTeamColorCallback(nullptr, c.token, TRUE);
        EXPECT_TRUE(Logged(c.line));
    }
    // A team whose party has no colour index leaves the texture alone.
    GadgetCliTeamColorCallback(nullptr, TEAM_NO_COLOUR, FALSE);
    EXPECT_TRUE(Logged("team token 0x7e42 has no colour"));
    // Outside a game map a known team's parties are not asked.
    MissionCliSetGameInfoForTest(nullptr);
    Rec(0x113).Set(1, 10).Set(2, TEAM).Dispatch();
    EXPECT_EQ(Av(), Lines{});
    EXPECT_TRUE(Logged("team token 0x7e40 has no party"));
}

// ---- hostile records -------------------------------------------------------------------------------
TEST_F(GadgetCliTest, AgentsOutOfRangeOrOfUnsentDefinitionsAreRefusedOrZero) {
    // Agent ids past the simulation's are dropped with the dispatch's line.
    const struct {
        Rec record;
        const char *line;
    } drops[] = {
        {Rec(0x10b).Set(1, AGENT_ID_LIMIT), "0x10b dropped: agent id out of range"},
        {Rec(0x10c).Set(1, AGENT_ID_LIMIT), "0x10c dropped: agent id out of range"},
        {Rec(0x111).Set(1, 0xFFFFFFFF).Set(2, 1), "0x111 dropped: agent id out of range"},
        {Rec(0x112).Set(1, AGENT_ID_LIMIT).Text(2, u"x"), "0x112 dropped: agent id out of range"},
        {Rec(0x113).Set(1, AGENT_ID_LIMIT).Set(2, TEAM), "0x113 dropped: agent id out of range"},
        {Rec(0x114).Set(1, AGENT_ID_LIMIT).Set(2, 1), "0x114 dropped: agent id out of range"},
        {Rec(0x109).Set(1, 1).Text(2, u"x").Set(3, AGENT_ID_LIMIT), "0x109 dropped: agent id out of range"},
        // A model file id past the archive's path range.
        {Rec(0x106).Set(1, 1).Set(2, 0xFE010001).Text(5, u"x"), "0x106 dropped: model file id out of range"},
    };
    for (const auto &d : drops) {
        d.record.Dispatch();
        EXPECT_TRUE(Logged(d.line)) << d.line;
    }
    EXPECT_EQ(Posts(), Lines{});
    // An agent of a definition never sent is made with a zeroed one: it gets a view.
    Create(10, 70000);
    EXPECT_TRUE(Logged("Gadget agent 10: definition 70000 never sent"));
    EXPECT_EQ(Av(), Lines{"AvCreateGadgetView(10, 70000)"});
    EXPECT_EQ(Utf8(GadgetGetName(10)), "null");
    Rec(0x114).Set(1, 10).Set(2, 0x20).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvGadgetClose(10, 0x20)", "AvGadgetSetUntargetable(10, 1)"}));
}

TEST_F(GadgetCliTest, WithoutRunningViewsNoViewIsChanged) {
    Define(1, 501, 6, 100, u"Door");
    AvShutdown();
    Create(10, 1);
    Rec(0x114).Set(1, 10).Set(2, 0x21).Dispatch();
    Rec(0x111).Set(1, 10).Set(2, 2).Dispatch();
    Rec(0x113).Set(1, 10).Set(2, TEAM).Dispatch();
    EXPECT_EQ(Av(), Lines{"AvCreateGadgetView(10, 1)"});
    EXPECT_EQ(GadgetCliGetState(10), 0x21u);
    EXPECT_TRUE(Logged("Gadget agent 10 has no view"));
    AvInitialize();
}

}  // namespace GadgetCliTestNs
