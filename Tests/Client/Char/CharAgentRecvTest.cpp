// Server messages on agents, players, equipment, agent events, camera and sounds through the
// registered dispatch, with the agent-view calls they make (the agent views' call log), and the
// character client's queries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CharAgentRecvTestNs {

using Lines = std::vector<std::string>;
constexpr u32 TEAM = 0x74656131;
constexpr u32 PLAYER = 5;

u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A receive record of a message built field by field.
class Rec {
public:
    explicit Rec(u32 id) : m_entry(CharMsgFindRecv(id)) {
        EXPECT_NE(m_entry, nullptr) << std::hex << id;
        m_words.resize(MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_SMALL) / 4 + 1);
        m_words[0] = id;
    }
    Rec &Set(unsigned field, u32 value, unsigned part = 0) {
        std::memcpy(Place(field) + part * 4, &value, 4);
        return *this;
    }
    Rec &SetF(unsigned field, float value, unsigned part = 0) { return Set(field, Bits(value), part); }
    Rec &Text(unsigned field, const char16_t *text) {
        std::memcpy(Place(field), text, (StrLen(text) + 1) * 2);
        return *this;
    }
    // Through the dispatch the game channel's table names.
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

// UI messages as "0xID w0 ..." with the payload's leading words.
Lines g_posts;
unsigned PostWords(unsigned id) {
    switch (id) {
        case UI_MSG_BUNDLE_EQUIPPED:
        case UI_MSG_TITLE_VALUE:
        case UI_MSG_SKILL_USED:
            return 2;
    }
    return 1;
}
void Tap(unsigned id, const void *payload, void *) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", id);
    std::string line = text;
    for (unsigned i = 0; payload && i < PostWords(id); ++i)
        line += " " + std::to_string(((const u32 *)payload)[i]);
    g_posts.push_back(line);
}

// Items: the type byte and the file id come from the item id (item = type << 16 | file).
ItemCliData g_item;
const ItemCliData *ItemData(u32 item) {
    g_item = {item & 0xFFFF, item >> 16, 0, 0};
    return &g_item;
}
u32 ItemType(u32 item) {
    return item >> 16;
}
Lines g_parties;
void AddMinion(u32 party, u32 agent) {
    g_parties.push_back("add " + std::to_string(party) + " " + std::to_string(agent));
}
void RemoveMinion(u32 party, u32 agent) {
    g_parties.push_back("remove " + std::to_string(party) + " " + std::to_string(agent));
}
// A party of a game team as the server announces it (0x1ac {party, team, flags, colour,
// allegiance, name}).
void AddTeamParty(u32 party, u32 team) {
    const u32 record[16] = {0x1ac, party, team, 0, 0, 7};
    EXPECT_EQ(MissionMsgDispatch(record, nullptr), 1);
}

// The clock the drop lines' throttle reads: each case moves it past the throttle's 10 seconds.
u32 g_clock;
u32 Clock() {
    return g_clock++;
}

class CharAgentRecvTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        g_posts.clear();
        g_parties.clear();
        AgentSetMapProcs(&AgentOpenField::s_procs);
        const float rect[4] = {0, 0, 20000, 20000};
        AgentSetWorldRect(rect);
        WorldUiTapSet(Tap, nullptr);
        m_procs.itemGetData = ItemData;
        m_procs.itemGetType = ItemType;
        m_procs.partyAddMinion = AddMinion;
        m_procs.partyRemoveMinion = RemoveMinion;
        WorldSetProcs(&m_procs);
        // Team 3 has parties 30 and 31.
        AddTeamParty(30, 3);
        AddTeamParty(31, 3);
        Ctx()->playerTeamToken = TEAM;
        AvRecordTakeLog();
        SndResetForTest();
        ExeTimeSetSourceForTest(Clock);
    }
    void TearDown() override {
        ExeTimeSetSourceForTest(nullptr);
        AgentSetMapProcs(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(nullptr);
        MissionCliSetGameInfoForTest(nullptr);
        AvCharDataShutdown();
        AvRecordTakeLog();
        SndResetForTest();
        PropContextTest::TearDown();
    }
    CharCliContext *Ctx() { return CharCliGetContext(); }
    // The agent counts as valid without a view once its character data has a level.
    static void Valid(AgentId id) { AvCharDataGet(id)->level = 1; }
    CChar *Create(AgentId id, u32 classId, u32 team = TEAM) {
        AgentMsgCreate m = {};
        m.id = AGENT_SMSG_CREATE;
        m.agent = id;
        m.agentClass = classId;
        m.agentDef = 1;
        m.position[0] = 1000 + 10.0f * id, m.position[1] = 1000;
        m.direction[0] = 1;
        m.maxSpeed = 300;
        m.moveSpeed = 1;
        m.boundingRadius = 20;
        m.teamToken = team;
        AgentRecvCreate(&m, nullptr);
        u32 def;
        void *object = nullptr;
        EXPECT_TRUE(AgentGetDef(id, &def, &object));
        AvRecordTakeLog();
        return (CChar *)object;
    }
    // The own player 5 on agent 1, bound as the controlled character.
    CChar *Own() {
        MissionCliGameInfo info = {MISSION_MAP_OUTPOST, PLAYER, FALSE};
        MissionCliSetGameInfoForTest(&info);
        Ctx()->ownPlayerId = PLAYER;
        Rec(0x58).Set(1, PLAYER).Set(2, 1).Text(7, u"Own").Dispatch();
        CChar *c = Create(1, CHAR_CLASS_PLAYER_BASE + PLAYER);
        g_posts.clear();
        AvRecordTakeLog();
        return c;
    }
    // The agent-view calls since the last take, less the view checks.
    static Lines Av() {
        Lines out;
        for (std::string &line : AvRecordTakeLog())
            if (line.rfind("AvValidate", 0) != 0)
                out.push_back(line);
        return out;
    }
    static Lines Posts() { return std::move(g_posts); }
    bool Dropped(const char *why) {
        for (const std::string &line : m_log.Take())
            if (line.find("dropped: ") != std::string::npos && line.find(why) != std::string::npos)
                return true;
        return false;
    }
    WorldProcs m_procs = {};
    CTestLog m_log;
};

// ---- agents, players, classes and equipment --------------------------------------------------------
TEST_F(CharAgentRecvTest, AgentMessagesKeepTheirTablesAndTellTheViews) {
    Valid(7);
    MissionCliGameInfo info = {MISSION_MAP_GAME, PLAYER, FALSE};
    MissionCliSetGameInfoForTest(&info);
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    struct Step {
        Rec record;
        Lines av;
        Lines posts;
    };
    // Record builders for the table.
    auto name = [](AgentId a, const char16_t *n) { return Rec(0x9a).Set(1, a).Text(2, n); };
    auto prop = [](AgentId a, u32 p, u32 item) { return Rec(0x6e).Set(1, a).Set(2, p).Set(3, item); };
    const std::string henchAdd = "0x10000036 ", henchRemove = "0x10000037 ", charData = "0x1000001e ";
    const std::string party = "0x10000048 ";
    Step steps[] = {
        // A name for an agent outside the display list posts nothing; in it, only a change posts.
        {name(7, u"Wolf"), {}, {}},
        {Rec(0xa9).Set(1, 7).Set(2, 3).Set(3, CHAR_CLASS_MONSTER_BASE + 2), {}, {}},
        {name(7, u"Wolf"), {}, {}},
        {name(7, u"Grey Wolf"), {}, {charData + "7"}},
        {name(7, u"Grey Wolf"), {}, {}},
        // The henchman list takes an agent once.
        {Rec(0x70).Set(1, 7), {}, {henchAdd + "7"}},
        {Rec(0x70).Set(1, 7), {}, {}},
        {Rec(0x70).Set(1, 4), {}, {henchAdd + "4"}},
        // Properties 3 and 4 are view slots 5 and 3.
        {prop(7, 3, 0x10009), {"AvCharEquip(7, 5, 65545)"}, {}},
        {prop(7, 4, 0), {"AvUnequipChar(7, 3)"}, {}},
        // A bundle in hand is announced, and its loss.
        {prop(7, 0, (6 << 16) | 3), {"AvCharEquip(7, 0, 393219)"}, {"0x10000031 7 393219"}},
        {prop(7, 0, 0), {"AvUnequipChar(7, 0)"}, {"0x10000032 7"}},
        {Rec(0x6c).Set(1, 7).Set(2, 1).Set(3, 2), {"AvCharEquip(7, 0, 1)", "AvCharEquip(7, 1, 2)"}, {}},
        // Groups: the first move posts the player; naming the same leader again changes nothing.
        {Rec(0xb0).Set(1, 8).Set(2, 9), {}, {party + "8"}},
        {Rec(0xb0).Set(1, 8).Set(2, 9), {}, {}},
        {Rec(0xb0).Set(1, 6).Set(2, 9), {}, {party + "6"}},
        {Rec(0xaf).Set(1, 9).Set(2, 4), {}, {party + "8", party + "6"}},
        // The agent leaves: its parties lose the minion, the lists their records.
        {Rec(0x3d).Set(1, 7), {"AvCharResetPendingData(7)"}, {henchRemove + "7"}},
        // An agent in neither list only loses its table record and its pending view data.
        {Rec(0x3d).Set(1, 30), {"AvCharResetPendingData(30)"}, {}},
        {Rec(0x47).Set(1, 7).Set(2, 1), {"AvSetCharVisible(7, 1)"}, {}},
        {Rec(0xa5).Set(1, 7).Set(2, 3).Set(3, 4), {"AvCharSetProfessions(7, 3, 4)"}, {"0x1000001d 7"}},
        {Rec(0xad).Set(1, 7).Set(2, 5), {"AvCharSetMonsterModel(7, 0x20000005)"}, {}},
        {Rec(0xad).Set(1, 7).Set(2, 0), {"AvCharRebuildComposite(7)"}, {}},
        {Rec(0x5b).Set(1, 1).Set(2, 7).Set(3, 2), {}, {}},
        {Rec(0xf3).Set(1, 9).Set(2, 12), {}, {"0x10000064 9 12"}},
        {Rec(0xbd).Set(1, 7), {"AvRefreshCharEquipment(7)"}, {}},
        {Rec(0xaa), {}, {"0x10000013"}},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].record.Dispatch();
        EXPECT_EQ(Av(), steps[i].av) << "step " << i;
        EXPECT_EQ(Posts(), steps[i].posts) << "step " << i;
        EXPECT_FALSE(Dropped("")) << "step " << i;
    }
    EXPECT_EQ(g_parties, (Lines{"add 30 7", "add 31 7", "remove 30 7", "remove 31 7"}));
    EXPECT_EQ(CharCliAgentHasDisplay(7), FALSE);
    unsigned index = 0;
    EXPECT_EQ(CharCliHenchmanEnum(&index), 4u);
    EXPECT_EQ(CharCliHenchmanEnum(&index), 0u);
    EXPECT_EQ(Ctx()->agentInfo[7].name, nullptr);
    EXPECT_EQ(CharCliPlayerGetTitle(9), 12u);
    // The members' leader's group words are the pair every member reads.
    EXPECT_EQ(CharCliPlayerGetLinkedPair(8)[0], 9u);
    EXPECT_EQ(CharCliPlayerGetLinkedPair(8)[1], 4u);
    EXPECT_EQ(CharCliAgentGetEquippedItem(7, 0), 1u);
    EXPECT_TRUE(std::isinf(Ctx()->lastStopPoint.x));
}

TEST_F(CharAgentRecvTest, PlayersComeAndGo) {
    Rec(0x57).Set(1, 3).Text(2, u"Plain").Dispatch();
    EXPECT_EQ(std::u16string(CharCliPlayerGetPlainName(3)), u"Plain");
    EXPECT_EQ(CharCliPlayerFindByPlainName(u"Plain"), 3u);
    EXPECT_EQ(CharCliPlayerFindByPlainName(u"plain"), 0u);
    EXPECT_EQ(CharCliPlayerFindByPlainName(nullptr), 0u);
    EXPECT_NE(CharCliPlayerGetName(3), nullptr);
    // Appearance 0x...: the profession slot of the packed appearance becomes class word 5.
    Rec(0x58).Set(1, 4).Set(2, 12).Set(3, 0).Set(4, 2).Set(5, 0x800).Text(7, u"Four").Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvCharSetProfessions(12, 0, 2)"}));
    EXPECT_EQ(CharCliPlayerGetClassData(4)->words[4], 0x808u);
    EXPECT_EQ(CharCliPlayerGetAgent(4), 12u);
    // A player without an agent only loses its record; one with an agent loses the agent too.
    Rec(0x59).Set(1, 3).Dispatch();
    EXPECT_EQ(CharCliPlayerGetPlainName(3), nullptr);
    EXPECT_EQ(Av(), Lines{});
    Rec(0x59).Set(1, 4).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvCharResetPendingData(12)"}));
    EXPECT_EQ(CharCliPlayerGetAgent(4), 0u);
    // A player id of the u16 fields beyond the table only grows it within the bound.
    Rec(0xb0).Set(1, 2).Set(2, 0xFFFF).Dispatch();
    EXPECT_EQ(Ctx()->players.Count(), 0x10000u);
}

TEST_F(CharAgentRecvTest, MessagesOutsideTheirExpectationsAreDropped) {
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    struct Case {
        Rec record;
        const char *why;
    };
    Case cases[] = {
        {Rec(0x6c).Set(1, 8), "equipment of an agent that is no character"},
        {Rec(0x6d).Set(1, 7), "equipment of an agent without a view"},
        {Rec(0xad).Set(1, 8).Set(2, 3), "override class of an agent that is no character"},
        {Rec(0x9f).Set(1, 14).Set(2, 7).Set(3, 5).Set(4, 1), "composite part index out of range"},
        {Rec(0xed).Set(1, CHAR_STATS).Set(2, 1), "stat out of range"},
        {Rec(0xa3).Set(1, 8), "projectile of an unknown agent"},
        {Rec(0xa7), "sound file 0"},
        {Rec(0xa8).Set(1, 7), "voice file 0"},
        {Rec(0x35).Set(1, 7).SetF(2, 0).SetF(3, 1), "animation timing of 0"},
        // File ids past the archive's path range, and player slots past the u16 wire fields.
        {Rec(0xa7).Set(3, FILE_MAX_PATH_ID + 1), "file id out of range"},
        {Rec(0xa8).Set(1, 7).Set(2, 0xFFFFFFFF), "file id out of range"},
        {Rec(0x69).Set(1, FILE_MAX_PATH_ID + 1), "file id out of range"},
        {Rec(0x86).Set(3, 5).Set(8, FILE_MAX_PATH_ID + 1), "file id out of range"},
        {Rec(0x9e).Set(1, 0).Set(2, 7).Set(3, FILE_MAX_PATH_ID + 1), "composite file id out of range"},
        {Rec(0x9f).Set(1, 14).Set(2, 7).Set(3, 1).Set(4, 0xFFFFFFFF), "composite file id out of range"},
        {Rec(0xb0).Set(1, 0x10000).Set(2, 1), "player id out of range"},
        {Rec(0xb0).Set(1, 2).Set(2, 0x10000), "player id out of range"},
        {Rec(0xaf).Set(1, 0x10000), "player id out of range"},
    };
    for (const Case &c : cases) {
        g_clock += 20000;
        c.record.Dispatch();
        EXPECT_TRUE(Dropped(c.why)) << c.why;
        EXPECT_EQ(Av(), Lines{}) << c.why;
    }
    // The last id of the range still plays.
    g_clock += 20000;
    Rec(0xa7).Set(3, FILE_MAX_PATH_ID).Dispatch();
    EXPECT_FALSE(Dropped("file id"));
    Valid(7);
    g_clock += 20000;
    Rec(0x6e).Set(1, 7).Set(2, 9).Set(3, 1).Dispatch();
    EXPECT_TRUE(Dropped("equipment property out of range"));
    EXPECT_EQ(Av(), Lines{});
    EXPECT_EQ(Ctx()->agentInfo.Count() > 7 ? Ctx()->agentInfo[7].partFiles[4] : 0u, 0u);
}

TEST_F(CharAgentRecvTest, CostumeAurasComeAndGoWithTheirItems) {
    // The aura's model is preloaded from the archive.
    CTestDir dir;
    std::u16string path = TestU16(dir.File("local.dat"));
    HArchive archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(Context());
    Valid(7);
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    // Body costumes of the constant tables, one with an aura and one without.
    u32 withAura = 0, without = 0, aura = 0;
    for (unsigned set = 1; set <= COSTUME_BODY_COUNT; ++set) {
        u32 file = ConstCostumeGetBodyPart(set, 3, 0);
        unsigned found = file ? ConstCostumeFindBody(file, 0) : 0;
        if (!found || file > 0xFFFF)
            continue;
        u32 a = ConstCostumeGetBody(found);
        if (a == AURAS && !without)
            without = file;
        else if (a != AURAS && !withAura)
            withAura = file, aura = a;
    }
    ASSERT_NE(withAura, 0u);
    const std::string a = std::to_string(aura);
    Rec(0x6e).Set(1, 7).Set(2, 7).Set(3, withAura).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvCharSetAura(7, " + a + ", 1)", "AvCharEquip(7, 7, " + std::to_string(withAura) + ")"}));
    Rec(0x6e).Set(1, 7).Set(2, 7).Set(3, 0).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvCharSetAura(7, " + a + ", 0)", "AvUnequipChar(7, 7)"}));
    if (without) {
        Rec(0x6e).Set(1, 7).Set(2, 7).Set(3, without).Dispatch();
        EXPECT_EQ(Av(), (Lines{"AvCharEquip(7, 7, " + std::to_string(without) + ")"}));
    }
    PropContextSet(nullptr);
    HandleCloseSafe(archive);
    PropContextSet(Context());
    ExeFileWaitClosedForTest(path.c_str());
}

TEST_F(CharAgentRecvTest, ForgettingAnAgentEmptiesItsStores) {
    const u32 zero[5] = {};
    HeroDataAdd(4, 1, 0, 0, 0, 0, 0, 0, 0, zero, zero, nullptr);
    HeroActivate(4, 9, 1, 0);
    BuffTargetAdd(9, 0, 1, 2, 3);
    Ctx()->effectPairs.Add({9, 5});
    Ctx()->effectPairs.Add({2, 6});
    EXPECT_EQ(CharCliEffectPairGet(9), 5u);
    Rec(0xf7).Set(1, 9).Dispatch();
    unsigned index = 0;
    EXPECT_EQ(CharCliBuffTargetEnum(9, &index), nullptr);
    EXPECT_EQ(CharCliHeroGetByAgent(9), nullptr);
    EXPECT_EQ(CharCliHeroDataGet(4)->agent, 0u);
    EXPECT_EQ(CharCliEffectPairGet(9), 0u);
    EXPECT_EQ(CharCliEffectPairGet(2), 6u);
    // The monster class's composite dwords, exactly as many as sent.
    Rec(0x55).Set(1, 3).Set(4, 77).Set(8, 12).Text(9, u"x").Dispatch();
    Rec(0x56).Set(1, 3).Set(2, 2).Set(3, 0xA).Set(3, 0xB, 1).Dispatch();
    ASSERT_NE(Ctx()->monsterClasses[3].parts, nullptr);
    EXPECT_EQ(Ctx()->monsterClasses[3].parts->Count(), 2u);
    EXPECT_EQ(Ctx()->monsterClasses[3].data.words[7], 12u);
    EXPECT_EQ(Ctx()->monsterClasses[3].data.words[2], 77u);
}

// ---- agent events ------------------------------------------------------------------------------------
TEST_F(CharAgentRecvTest, IntegerEventsForwardByType) {
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    struct Case {
        u32 type;
        const char *line;   // null: nothing forwarded
    };
    const Case cases[] = {
        {0, "AvRefreshCharEquipment(7)"}, {1, "AvCharAttackImpact(7)"}, {2, "AvCharAttackFinish(7)"},
        {3, "AvCharAttackStop(7)"}, {4, "AvCharAttack(7, 3, 0)"}, {5, nullptr}, {6, "AvCharSetAura(7, 9, 1)"},
        {7, "AvCharSetAura(7, 9, 0)"}, {8, nullptr}, {9, "AvCharCameraImpulse(7)"}, {10, nullptr},
        {11, "AvCharSetBang(7, 9)"}, {12, "AvCharClearBang(7)"}, {13, "AvCharRefreshComposite(7)"},
        {14, "AvRefreshCharEquipment(7)"}, {15, "AvRefreshCharEquipment(7)"}, {16, nullptr}, {17, nullptr},
        {18, nullptr}, {19, "AvCharSetPendingFlag(7)"}, {20, "AvCharPlayEffect(7, 3, 9)"},
        {21, "AvCharPlayEffect(7, 7, 9)"}, {22, "AvCharEmote(7, 0x9, 0, 0x0)"}, {23, nullptr}, {24, nullptr},
        {25, nullptr}, {26, nullptr}, {27, nullptr}, {28, "AvCharEmote(7, 0x9, 9, 0x19)"},
        {29, "AvSetCharGlow(7, 9)"}, {30, "AvCharSetModelWord(7, 9)"}, {31, "AvCharResetModelWord(7, 9)"},
        {33, nullptr}, {34, nullptr}, {35, "AvCharQueueKnockdown(7, 0.4)"}, {36, "AvCharSetLevel(7, 9)"},
        {37, "AvCharLevelUp(7, 9)"}, {38, "AvCharAttackResult(7, 3, 9)"}, {39, "AvCharInteract(7, 9)"},
        {40, nullptr}, {41, "AvCharSetStatMaximum(7, 0, 9)"}, {42, "AvCharSetStatMaximum(7, 1, 9)"},
        {43, nullptr}, {44, nullptr}, {45, "AvCharNoOp(7)"}, {46, "AvCharSkillImpact(7)"},
        {47, "AvCharSkillFinish(7)"}, {48, nullptr}, {49, "AvCharSkillCastInterrupt(7)"},
        {50, "AvCharSkillCast(7, 3, 9)"}, {51, nullptr}, {52, nullptr}, {53, nullptr},
        {54, "AvCharShowFloatNumber(7, 0, 9)"}, {55, nullptr}, {56, nullptr}, {57, "AvCharNoOp(7)"},
        {58, "AvCharSkillRelease(7)"}, {59, "AvCharSkillActivateInterrupt(7)"},
        {60, "AvCharSkillActivate(7, 3, 9)"}, {61, nullptr}, {62, nullptr}, {63, nullptr}, {64, nullptr},
        {65, "AvCharSetNameColorIndex(7, 9)"}, {66, "AvCharSetExtraByte(7, 9)"}, {67, nullptr}, {200, nullptr},
    };
    for (const Case &c : cases) {
        Rec(0x9f).Set(1, c.type).Set(2, 7).Set(3, 3).Set(4, 9).Dispatch();
        Lines want = c.line ? Lines{c.line} : Lines{};
        // Without a view the selection looks at the agent again after a name colour.
        if (c.type == 65)
            want.push_back("SelectRefreshAgent(7)");
        EXPECT_EQ(Av(), want) << c.type;
    }
    // Type 32 sets both the rate and the value; 48 only posts.
    Rec(0x9e).Set(1, 32).Set(2, 7).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvCharSetStatRate(7, 1, 0)", "AvCharSetStatValue(7, 1, 1)"}));
    Posts();
    Rec(0x9e).Set(1, 48).Set(2, 7).Set(3, 44).Dispatch();
    EXPECT_EQ(Posts(), (Lines{"0x10000025 7 44"}));
    // The agent table keeps the composite and level values.
    const CharCliAgentInfo &info = Ctx()->agentInfo[7];
    EXPECT_EQ(info.compositeFile, 9u);
    EXPECT_EQ(info.partFiles[3], 9u);
    EXPECT_EQ(info.partColors[3], 9u);
    EXPECT_EQ(CharCliAgentGetLevel(7), 9u);
    EXPECT_EQ(Ctx()->observedAgent, 7u);
}

TEST_F(CharAgentRecvTest, FloatEventsForwardByTypeAndTakeThePendingSource) {
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    Rec(0x9e).Set(1, 10).Set(2, 7).Set(3, 42).Dispatch();
    struct Case {
        u32 type;
        const char *line;
    };
    const Case cases[] = {
        {16, "AvShowCharDamage(7, 3, 1.5, 42, 0x0)"}, {17, "AvShowCharDamage(7, 3, 1.5, 0, 0x1)"},
        {18, "AvShowCharDamage(7, 3, 1.5, 0, 0x2)"}, {33, "AvCharSetStatValue(7, 0, 1.5)"},
        {34, "AvCharSetStatValue(7, 1, 1.5)"}, {43, "AvCharSetStatRate(7, 0, 1.5)"},
        {44, "AvCharSetStatRate(7, 1, 1.5)"}, {52, "AvShowCharStatChange(7, 3, 0, 1.5, 0, 0x0)"},
        {53, "AvShowCharStatChange(7, 3, 0, 1.5, 0, 0x1)"}, {55, "AvShowCharStatChange(7, 3, 1, 1.5, 0, 0x0)"},
        {56, "AvShowCharStatChange(7, 3, 1, 1.5, 0, 0x1)"}, {61, "AvCharSetSkillActivationTime(7, 1.5)"},
        {62, "AvCharAddEnergy(7, 0, 1.5)"}, {63, "AvCharQueueKnockdown(7, 1.5)"}, {40, nullptr}, {5, nullptr},
        {64, nullptr}, {1000, nullptr},
    };
    for (const Case &c : cases) {
        Rec(0xa2).Set(1, c.type).Set(2, 7).Set(3, 3).SetF(4, 1.5f).Dispatch();
        EXPECT_EQ(Av(), c.line ? Lines{c.line} : Lines{}) << c.type;
    }
    // 55 takes the pending value as 16 does; the 0xa1 form has source 0.
    Rec(0x9e).Set(1, 10).Set(2, 7).Set(3, 8).Dispatch();
    Rec(0xa1).Set(1, 55).Set(2, 7).SetF(3, -2).Dispatch();
    Rec(0xa1).Set(1, 16).Set(2, 7).SetF(3, -2).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvShowCharStatChange(7, 0, 1, -2, 8, 0x0)", "AvShowCharDamage(7, 0, -2, 0, 0x0)"}));
}

TEST_F(CharAgentRecvTest, EmoteParametersWaitForTheirEmote) {
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    auto event = [](u32 type, u32 value) { Rec(0x9e).Set(1, type).Set(2, 7).Set(3, value).Dispatch(); };
    event(23, 5);
    event(24, 7);
    event(22, 0x40);
    event(22, 0x41);
    EXPECT_EQ(Av(), (Lines{"AvCharEmote(7, 0x40, 7, 0x5)", "AvCharEmote(7, 0x41, 0, 0x0)"}));
    // 26 comes first and the others are emptied with it.
    event(25, 2);
    event(26, 3);
    event(22, 0x42);
    event(22, 0x43);
    event(27, 4);
    event(22, 0x44);
    event(25, 6);
    event(22, 0x45);
    EXPECT_EQ(Av(), (Lines{"AvCharPlaySequenceEffect(7, 0x42, 3)", "AvCharEmote(7, 0x43, 0, 0x0)",
                           "AvCharPlaySequenceEffectIndexed(7, 0x44, 4)", "AvCharEmoteProfession(7, 69, 6)"}));
}

TEST_F(CharAgentRecvTest, SynthEventsReachOnlyThePoolsAndTheCharacter) {
    CChar *c = Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    Rec(0x5a).Set(1, CHAR_CLIENT_FLAG_SYNTH).Dispatch();
    Rec(0x9e).Set(1, 36).Set(2, 7).Set(3, 20).Dispatch();
    Rec(0x9e).Set(1, 10).Set(2, 7).Set(3, 4).Dispatch();
    Rec(0x9e).Set(1, 64).Set(2, 7).Dispatch();
    Rec(0x9e).Set(1, 13).Set(2, 7).Set(3, 0x6).Dispatch();
    Rec(0xa1).Set(1, 16).Set(2, 7).SetF(3, 1).Dispatch();
    EXPECT_EQ(Av(), Lines{});
    EXPECT_EQ(Ctx()->agentInfo.Count() > 7 ? Ctx()->agentInfo[7].level : 0u, 0u);
    EXPECT_EQ(Ctx()->pendingSourceValue, 4u);
    EXPECT_EQ(Ctx()->observedAgent, 7u);
    EXPECT_EQ(c->m_partMask, 0x6u);
    ASSERT_GT(Ctx()->agentPools.Count(), 7u);
}

TEST_F(CharAgentRecvTest, StatDeltasShowAndAnnounceOnce) {
    Own();
    AvHoldActionsForTest(TRUE);
    Rec(0xed).Set(1, 0).Set(2, 5).Dispatch();
    Rec(0xed).Set(1, 2).Set(2, 3).Dispatch();
    Rec(0xed).Set(1, 7).Set(2, 1).Dispatch();
    Rec(0xed).Set(1, 1).Set(2, (u32)-4).Dispatch();
    // One announcement waits for the actions queued before the first delta.
    EXPECT_EQ(Av(), (Lines{"AvCharShowTextNumber(1, 5)", "AvRunAfterActions()", "AvCharShowTextNumberColored(1, 1, 3)"}));
    EXPECT_EQ(CharCliGetStat(1), 0u);
    AvHoldActionsForTest(FALSE);
    EXPECT_EQ(CharCliGetStat(0), 5u);
    EXPECT_EQ(CharCliGetStat(1), (u32)-4);
    EXPECT_EQ(Posts(), (Lines{"0x10000066 0", "0x10000066 1", "0x10000066 2", "0x10000066 7"}));
}

TEST_F(CharAgentRecvTest, CameraScreenAndStatusMessages) {
    CChar *c = Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    Rec(0x6a).Set(1, 255).Set(2, 3).Dispatch();
    Rec(0x44).SetF(1, 2).SetF(2, 0.5f).Dispatch();
    Lines posts = Posts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0], "0x10000034 3");
    EXPECT_EQ(posts[1], "0x10000070 " + std::to_string(Bits(2)));
    // The screen effect's intensity is a fifth of the byte.
    struct {
        u32 kind;
        float intensity;
    } seen = {};
    WorldUiTapSet([](unsigned, const void *p, void *out) { std::memcpy(out, p, 8); }, &seen);
    Rec(0x6a).Set(1, 255).Set(2, 3).Dispatch();
    EXPECT_EQ(seen.intensity, 51.0f);
    WorldUiTapSet(Tap, nullptr);
    Rec(0xef).Set(1, 7).Set(2, CHAR_STATUS_DEAD).Dispatch();
    Rec(0xf0).Set(1, 7).Set(2, 0).Dispatch();
    EXPECT_EQ(Av(), (Lines{"AvSetCharStatus(7, 0x10)", "AvCharUpdateStatus(7, 0x0)"}));
    EXPECT_FALSE(c->IsDead());
    Rec(0xa0).SetF(1, 5).SetF(1, 6, 1).Set(2, 1).Set(3, 7).Set(4, 300).Set(5, 2).Set(6, 9).Dispatch();
    Rec(0xa6).Set(1, 7).Set(2, 4).Set(3, 5).Dispatch();
    Rec(0xab).Set(1, 7).Set(2, 1).Dispatch();
    Rec(0xac).Set(1, 2).Dispatch();
    Rec(0x87).Set(1, 2).Dispatch();
    // The observer follows first, then the target follows it.
    EXPECT_EQ(Av(), (Lines{"AvCharPlayEffectAtPoint((5, 6, 1), 7, 300, 2, 9)", "AvCharWaitProjectile(7, 4, 5)",
                           "AvSetControlledAgent(7)", "AvGetManualTarget()", "AvSelectAgent(7)", "AvFollowMarker(2)",
                           "AvSelectAgent(0)", "AvMannequinClear(2)"}));
}

TEST_F(CharAgentRecvTest, PointSoundsThatEndedAreLetGo) {
    for (int i = 0; i < 3; ++i)
        Rec(0xa7).SetF(1, 1).SetF(1, 2, 1).Set(3, 400 + i).Dispatch();
    EXPECT_EQ(SndTakeLog().size(), 3u);
    EXPECT_EQ(Ctx()->sounds.Count(), 3u);
    SndSetFailForTest(TRUE);
    Rec(0xa7).Set(3, 9).Dispatch();
    EXPECT_EQ(Ctx()->sounds.Count(), 3u);
    SndSetFailForTest(FALSE);
    for (HSound s : Ctx()->sounds)
        SndStop(s, 0);
    Rec(0xa7).Set(3, 10).Dispatch();
    EXPECT_EQ(Ctx()->sounds.Count(), 1u);
}

// ---- queries -----------------------------------------------------------------------------------------
TEST_F(CharAgentRecvTest, NamesFallThroughInOrder) {
    Own();
    // Before the own name is known: the agent table's name, then the player's.
    const char16_t *playerName = CharCliAgentGetName(1);
    EXPECT_EQ(std::u16string(playerName), std::u16string(Ctx()->players[PLAYER].name));
    Rec(0x9a).Set(1, 1).Text(2, u"Given").Dispatch();
    EXPECT_EQ(std::u16string(CharCliAgentGetName(1)), u"Given");
    // The own name as the server sends it, coded as every player's name is.
    Rec(0xae).Text(1, u"Mine").Dispatch();
    const std::u16string mine = TextEncode(2729, TEXT_PARAM_LITERAL_1, u"Mine", 0);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(1)), mine);
    EXPECT_TRUE(TextValidateCoded(CharCliAgentGetName(1)));
    EXPECT_EQ(std::u16string(CharCliPlayerGetName(PLAYER)), mine);
    EXPECT_EQ(std::u16string(CharCliGetOwnName()), u"Mine");
    // A monster: its class name; an agent the engine does not know: text 3.
    Rec(0x55).Set(1, 2).Text(9, u"Wolf").Dispatch();
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    EXPECT_EQ(std::u16string(CharCliAgentGetName(7)), u"Wolf");
    EXPECT_EQ(std::u16string(CharCliAgentGetName(99)), std::u16string(TextEncodeId(3)));
}

TEST_F(CharAgentRecvTest, QueriesAnswerOutsideValuesWithoutStopping) {
    EXPECT_EQ(CharCliAgentTestTarget(1, 7), FALSE);   // no such agent
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    EXPECT_EQ(CharCliAgentTestTarget(1, 7), FALSE);   // no controlled character
    Own();
    EXPECT_EQ(CharCliAgentTestTarget(1, 7), TRUE);
    EXPECT_EQ(CharCliAgentTestTarget(11, 7), FALSE);  // a living target
    EXPECT_EQ(CharCliAgentTestTarget(0, 1), TRUE);
    EXPECT_EQ(CharCliAgentTestTarget(2, 1), FALSE);
    EXPECT_EQ(CharCliAgentTestTarget(17, 7), FALSE);
    Create(8, CHAR_CLASS_MONSTER_BASE + 2, 0x99);
    EXPECT_EQ(CharCliAgentTestTarget(5, 8), TRUE);
    EXPECT_EQ(CharCliAgentTestTarget(3, 8), FALSE);
    EXPECT_EQ(CharCliAgentGetCompositePart(50000, 4), 0u);
    EXPECT_EQ(CharCliAgentGetCompositeModel(50000), 0u);
    EXPECT_EQ(CharCliClassGetData(0x10000005)->words[4], 0u);
    EXPECT_EQ(CharCliClassGetData(CHAR_CLASS_MONSTER_BASE + 900)->words[4], 0u);
    const u32 *pair = CharCliPlayerGetLinkedPair(60000);
    EXPECT_EQ(pair[0] | pair[1], 0u);
    EXPECT_EQ(CharCliPlayerGetName(60000), nullptr);
    // Mission bits beyond both sets are clear.
    Ctx()->missionBits[0].Add(0x1);
    Ctx()->missionBits[1].Add(0x3);
    EXPECT_EQ(CharCliMissionTestModeA(0), 3u);
    EXPECT_EQ(CharCliMissionTestModeA(1), 1u);
    EXPECT_EQ(CharCliMissionTestModeA(1000), 0u);
    EXPECT_EQ(CharCliMissionTestModeB(0), 0u);
    // Without an active quest: no marker, no mission; null outs only give the answer.
    u32 id = 9, mission = 0;
    AgentPoint marker = {};
    EXPECT_FALSE(CharCliChallengeGetActive(nullptr, nullptr, nullptr));
    EXPECT_FALSE(CharCliChallengeGetActive(&id, &marker, &mission));
    EXPECT_EQ(id, 0u);
    EXPECT_TRUE(std::isinf(marker.x) && std::isinf(marker.y));
    EXPECT_EQ(mission, MISSION_NONE);
    CharCliTextValue entry;
    CharCliQuestLogEntryGet(4, &entry);
    EXPECT_EQ(std::u16string(entry.text), u"");
    // Titles enumerate by a nonzero current value.
    Ctx()->titles.SetCount(3);
    Ctx()->titles.Zero(0, 3);
    Ctx()->titles[2].current = 7;
    unsigned index = 0;
    EXPECT_EQ(CharCliTitleEnum(&index), 2u);
    EXPECT_EQ(CharCliTitleEnum(&index), (u32)-1);
    EXPECT_EQ(CharCliTitleGetValue(2), 7u);
    EXPECT_EQ(CharCliTitleGetValue(3), 0u);
    EXPECT_EQ(CharCliTitleGet(3), nullptr);
    // The forwarded reads: an attribute id past the table, the skill bar of agent 0.
    EXPECT_EQ(CharCliAttribGet(1, CHAR_ATTRIBS), nullptr);
    u32 skill = 5, copy = 5;
    EXPECT_EQ(CharCliSkillGetHotKey(0, 0, &skill, &copy), 1u);
    EXPECT_EQ(skill | copy, 0u);
    EXPECT_EQ(CharCliSkillGetRecharge(0, 0), 0u);
}

// ---- the same events reaching the agent views ---------------------------------------------------
// Inside a map every character agent has its view: the events queue there and show in step with
// the animation.
class CharAgentViewTest : public CharAgentRecvTest {
protected:
    void SetUp() override {
        CharAgentRecvTest::SetUp();
        // A hit shown builds its effect models, whose files are looked for in the archive.
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        MapCreate(u"(null)", 0, nullptr, nullptr);
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);  // the views' model build reads a preference
        PrefInitialize();
        AvInitialize();
    }
    void TearDown() override {
        AvShutdown();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        MapDestroy();
        m_archive.reset();
        CharAgentRecvTest::TearDown();
    }
    static std::vector<u32> Actions(AgentId id) {
        std::vector<u32> out;
        const AvCharQueue *queue = AvCharQueueFind(id);
        for (auto *a = queue->actionQueue.Head(); a; a = queue->actionQueue.Next(a))
            out.push_back(a->code);
        return out;
    }
    static float Health(AgentId id) {
        AvStatBars bars;
        AvGetStatBars(id, &bars);
        return bars.fraction;
    }
    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
};

TEST_F(CharAgentViewTest, AnAttackShowsItsDamageWhenTheSwingLands) {
    Create(7, CHAR_CLASS_MONSTER_BASE + 2);
    Create(8, CHAR_CLASS_MONSTER_BASE + 2);
    ASSERT_NE(AvCharQueueFind(7), nullptr);
    ASSERT_NE(AvCharQueueFind(8), nullptr);
    Rec(0x9f).Set(1, 4).Set(2, 7).Set(3, 8).Dispatch();     // attack 8
    Rec(0x9f).Set(1, 1).Set(2, 7).Set(3, 8).Dispatch();     // impact
    Rec(0xa2).Set(1, 16).Set(2, 8).Set(3, 7).SetF(4, -0.25f).Dispatch();
    Rec(0x9f).Set(1, 2).Set(2, 7).Set(3, 8).Dispatch();     // finish
    EXPECT_EQ(Actions(7), (std::vector<u32>{AV_ACTION_ATTACK, AV_ACTION_ATTACK_IMPACT, AV_ACTION_ATTACK_FINISH}));
    const AvCharQueue *target = AvCharQueueFind(8);
    ASSERT_NE(target->effectQueue.Head(), nullptr);
    const AvCharQueue *attacker = AvCharQueueFind(7);
    EXPECT_EQ(target->effectQueue.Head()->source, attacker->actionQueue.Next(attacker->actionQueue.Head()));
    // The swing starts and waits for its impact; the health shown has not moved yet.
    AvUpdate(0.01f);
    EXPECT_TRUE(Actions(7).empty());
    EXPECT_FLOAT_EQ(Health(8), 1.0f);
    // The impact, due at half the one-second swing, releases the damage.
    AvUpdate(0.3f);
    EXPECT_FLOAT_EQ(Health(8), 1.0f);
    AvUpdate(0.3f);
    EXPECT_TRUE(target->effectQueue.Empty());
    EXPECT_FLOAT_EQ(Health(8), 0.75f);
    EXPECT_TRUE(AvCharQueueFind(7)->actionSidelineQueue.Empty());
}

}  // namespace CharAgentRecvTestNs
