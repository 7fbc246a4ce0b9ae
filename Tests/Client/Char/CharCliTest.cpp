// The character client's context: reset, the controlled character, the stat announcement, the
// explored map and the UI message ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextCoded.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Base/Rtl/Handle.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/World/World.h"
#include "Engine/Sound/Snd.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CharCliTestNs {

namespace {

// One message caught by the UI tap. The payload's own type is not kept, so a test compares just
// the id and the leading word.
struct Posted {
    unsigned id;
    u32 value;   // the first word of the payload, 0 without one
};
// Tap and Chat are plain functions without a test object to write into, so what they see goes into
// these two lists. SetUp empties both, and a test that runs several rounds empties them between
// rounds.
std::vector<Posted> g_posted;
std::vector<std::u16string> g_chat;

// The payload is read as a u32 whatever its real type is, so a tapped message with a payload must
// carry at least four bytes.
void Tap(unsigned id, const void *payload, void *) {
    g_posted.push_back({id, payload ? *(const u32 *)payload : 0});
}
// The text is copied into a string here, so the later comparison does not depend on how long the
// sender keeps its buffer. The channel is checked on the spot because the list does not record it.
void Chat(u32 channel, const char16_t *coded) {
    EXPECT_EQ(channel, 10u);
    g_chat.push_back(coded);
}

// Routes the context's two outputs, UI messages and chat text, into the lists above. The base
// fixture supplies the property context that CharCliGetContext reads.
class CharCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        g_posted.clear();
        g_chat.clear();
        WorldUiTapSet(Tap, nullptr);
        // The braces clear the whole table first, so the entries this fixture does not fill hold
        // no stray pointers.
        WorldProcs procs = {};
        procs.commPostText = Chat;
        WorldSetProcs(&procs);
    }
    // The tap, the procs and the game info are global and would reach the next test if left set.
    // The base goes last, mirroring SetUp, where it came first.
    void TearDown() override {
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(nullptr);
        MissionCliSetGameInfoForTest(nullptr);
        AvRecordTakeLog();
        PropContextTest::TearDown();
    }
    CharCliContext *Ctx() { return CharCliGetContext(); }
};

// The context frees the texts it holds, which must not happen to a literal, so the tests hand it
// heap copies.
char16_t *Text(const char16_t *s) {
    return StrDup(s);
}

// ---- reset ---------------------------------------------------------------------------------------
TEST_F(CharCliTest, ResetEmptiesTheConnectionAndKeepsTheMapAndBitSets) {
    CharCliContext *c = Ctx();
    ASSERT_EQ(c, PropGetSlot(PROP_SLOT_CHAR));
    EXPECT_EQ(c->lastStopPoint.x, std::numeric_limits<float>::infinity());
    c->acctNameData = new CharCliAccountName{Text(u"acct"), {}};
    c->chatText.Add(u'a');
    c->accumIntList[0].Add(1);
    c->accumMapInitData.Add(7);
    c->accumMapInitDims = {32, 16};
    c->agentPools.SetCount(3);
    c->labels.Add({1, Text(u"label")});
    c->activeQuest = 12;
    c->challengeSortArray.Add({5, 1, Text(u"q"), nullptr, nullptr, 0, {}, 877, Text(u"d"), nullptr});
    c->questLog.Add({1, Text(u"log"), 2});
    c->ownCharName = Text(u"Name");
    c->playerTeamToken = 9;
    c->pendingStat = 1;
    c->stat[3] = {4, 4};
    // The values differ by position, so the check after the reset can tell a kept entry from a
    // cleared one: 22 can only be index 2, and likewise 33 below can only be faction index 3.
    for (unsigned i = 0; i < 5; ++i)
        c->emoteParams[i] = 20 + i;
    for (unsigned i = 0; i < 4; ++i)
        c->factionValues[i] = 30 + i;
    CharCliAgentInfoGet(c, 6)->name = Text(u"agent");
    CharCliPlayerGet(c, 2)->plainName = Text(u"plain");
    c->titles.Add({1, 2, {}, Text(u"t"), nullptr});
    SndResetForTest();
    // Counted before the two sounds exist, so an equal count after the reset means that both of
    // their handles were given back.
    const unsigned handles = HandleGetAllocCount();
    c->sounds.Add(SndPlay(u"a.wav", 0));
    c->sounds.Add(SndPlay(u"b.wav", 0));
    // Kept:
    c->mapBits.Add(0xF0);
    c->mapDims = {32, 1};
    c->missionBits[2].Add(0x8);
    c->sixthBits.Add(1);
    c->completedChallenges.Add(0x10);
    c->titleTiers.Add({1, 5, Text(u"tier")});
    const u32 scores[3] = {1, 2, 3};
    ASSERT_TRUE(ScoreHistorySet(&c->scoreState, 1, 1, 3, scores));

    CharCliReset();
    EXPECT_EQ(c->acctNameData, nullptr);
    // The counts are unsigned, so a sum of 0 means that none of the ten containers kept an
    // element.
    EXPECT_EQ(c->chatText.Count() + c->accumIntList[0].Count() + c->accumMapInitData.Count() +
                  c->agentPools.Count() + c->labels.Count() + c->challengeSortArray.Count() + c->questLog.Count() +
                  c->agentInfo.Count() + c->players.Count() + c->titles.Count(),
              0u);
    EXPECT_EQ(c->accumMapInitDims.x, 0u);
    EXPECT_EQ(c->sounds.Count(), 0u);
    std::vector<std::string> sounds = SndTakeLog();
    // One stop line is expected for each of the two sounds added above.
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), "SndStop(500)"), 2);
    // The stopped sounds' handles are released with them.
    EXPECT_EQ(HandleGetAllocCount(), handles);
    // No quest is active, not even one of id 0 that the next connection lists.
    EXPECT_EQ(c->activeQuest, u32(-1));
    c->challengeSortArray.Add({0, 1, Text(u"q0"), nullptr, nullptr, 0, {}, 877, nullptr, nullptr});
    EXPECT_FALSE(CharCliChallengeGetActive(nullptr, nullptr, nullptr));
    EXPECT_EQ(c->ownCharName, nullptr);
    EXPECT_EQ(c->playerTeamToken, 0u);
    EXPECT_EQ(c->pendingStat, 0u);
    EXPECT_EQ(c->stat[3].pending, 0u);
    // This test never wrote partyFlag; infinity, not zero, is what a reset context holds there.
    EXPECT_EQ(c->partyFlag[0], std::numeric_limits<float>::infinity());
    // The third emote parameter and the fourth faction value stay.
    EXPECT_EQ(std::vector<u32>(c->emoteParams, c->emoteParams + 5), (std::vector<u32>{0, 0, 22, 0, 0}));
    EXPECT_EQ(std::vector<u32>(c->factionValues, c->factionValues + 4), (std::vector<u32>{0, 0, 0, 33}));
    EXPECT_EQ(c->mapBits.Count(), 1u);
    EXPECT_EQ(c->mapDims.x, 32u);
    EXPECT_EQ(c->missionBits[2][0], 0x8u);
    EXPECT_EQ(c->sixthBits.Count(), 1u);
    EXPECT_EQ(c->completedChallenges[0], 0x10u);
    EXPECT_EQ(c->titleTiers.Count(), 1u);
    EXPECT_EQ(c->scoreState.m_timeSliceCount, 1u);
    // Twice is harmless; the fixture destroys the context after (LeakSanitizer checks the texts).
    CharCliReset();
}

TEST_F(CharCliTest, CreateResetDestroyOnAContextOfItsOwn) {
    // A second context beside the fixture's. It is destroyed at the end of this body, before the
    // fixture's TearDown runs, so its whole life falls inside the test.
    CTestPropContext other;
    CharCliContext *c = CharCliGetContext();
    ASSERT_NE(c, nullptr);
    CharCliPlayerGet(c, 40)->name = Text(u"x");
    CharCliReset();
    CharCliReset();
    // Set after the last reset, so this name has to be freed by the destruction of the context.
    CharCliPlayerGet(c, 3)->name = Text(u"left for destroy");
}

// ---- controlled character ------------------------------------------------------------------------
TEST_F(CharCliTest, ControlledAgentFromThePlayerTable) {
    // Without game info there is no player id to look up; the answer is 0 and the question alone
    // must not create table entries.
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(Ctx()->players.Count(), 0u);
    MissionCliGameInfo info = {MISSION_MAP_GAME, 5, FALSE};
    MissionCliSetGameInfoForTest(&info);
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    // Asking for player 5 grew the table to hold index 5, so six entries. The new entry has no
    // agent yet, which is why the answer above was still 0.
    EXPECT_EQ(Ctx()->players.Count(), 6u);
    Ctx()->players[5].agent = 77;
    EXPECT_EQ(CharCliAgentGetControlled(), 77u);
    // A player id carrying class bits is refused, not asserted.
    CTestLog log;
    // Each id has bits above the plain player number. Had one been used as an index, the table
    // would have grown enormously, so the test wants one log line per id and the table still at
    // six entries.
    for (u32 id : {CHAR_CLASS_PLAYER_BASE + 5, 0x10000000u, 0x80000001u}) {
        info.playerId = id;
        MissionCliSetGameInfoForTest(&info);
        EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    }
    EXPECT_EQ(log.Take().size(), 3u);
    EXPECT_EQ(Ctx()->players.Count(), 6u);
    // An id past the agent range grows nothing.
    info.playerId = AGENT_ID_LIMIT;
    MissionCliSetGameInfoForTest(&info);
    EXPECT_EQ(CharCliAgentGetControlled(), 0u);
    EXPECT_EQ(Ctx()->players.Count(), 6u);
}

// ---- stat announcement ---------------------------------------------------------------------------
TEST_F(CharCliTest, StatAnnouncementPostsChangesInOrder) {
    CharCliContext *c = Ctx();
    c->pendingStat = 1;
    c->stat[7].pending = 4;
    c->stat[2].pending = 1;
    // The pair is pending 6 over announced 5. The next line takes pending back to 5, equal to what
    // was announced, so stat 5 must not be posted.
    c->stat[5] = {6, 5};
    c->stat[5].pending = 5;   // raised and lowered in one batch
    // Called directly instead of waiting for it to be scheduled. It walks the stats by index, so 2
    // is posted before 7 although 7 was set first, and it clears pendingStat.
    CharCliStatFlushCallback();
    ASSERT_EQ(g_posted.size(), 2u);
    EXPECT_EQ(g_posted[0].id, UI_MSG_CHAR_STAT_CHANGED);
    EXPECT_EQ(g_posted[0].value, 2u);
    EXPECT_EQ(g_posted[1].value, 7u);
    EXPECT_EQ(c->stat[7].announced, 4u);
    EXPECT_TRUE(g_chat.empty());
    EXPECT_EQ(c->pendingStat, 0u);

    // A reset while the announcement waited: nothing happens.
    c->stat[1].pending = 3;
    CharCliStatFlushCallback();
    EXPECT_EQ(g_posted.size(), 2u);
}

TEST_F(CharCliTest, StatNineTellsTheChatItsCap) {
    // The second number is the largest multiple of 5 strictly below the value: 15 gives 10, while
    // 16 gives 15. The cases sit on both sides of such a step.
    const u32 cases[][2] = {{10, 5}, {11, 10}, {15, 10}, {16, 15}};
    for (const auto &k : cases) {
        g_chat.clear();
        g_posted.clear();
        // The flush clears this flag, so each round must set it again. The four values all differ
        // from their predecessor; a repeated one would count as already announced.
        Ctx()->pendingStat = 1;
        Ctx()->stat[9].pending = k[0];
        CharCliStatFlushCallback();
        ASSERT_EQ(g_posted.size(), 1u);
        EXPECT_EQ(g_posted[0].value, 9u);
        ASSERT_EQ(g_chat.size(), 1u);
        EXPECT_EQ(g_chat[0], std::u16string(TextEncode(84410, TEXT_PARAM_NUM_1, k[0], TEXT_PARAM_NUM_2, k[1], 0)))
            << k[0];
    }
}

// ---- explored map --------------------------------------------------------------------------------
void SetData(const std::vector<u8> &bytes, u32 x, u32 y) {
    CharCliContext *c = CharCliGetContext();
    // Freed first because Append would otherwise add to the bytes of the previous case.
    // CharCliMapBitsBuild then reads the data and the dimensions from the context.
    c->accumMapInitData.Free();
    c->accumMapInitData.Append(bytes.data(), (unsigned)bytes.size());
    c->accumMapInitDims = {x, y};
}

// Returns a copy of the current bits, so a result can be compared as a value. With no map the
// count is 0 and the vector is empty.
std::vector<u32> Words() {
    unsigned n;
    const u32 *w = CharCliGetMapBits(&n);
    return std::vector<u32>(w, w + n);
}

TEST_F(CharCliTest, MapRecordOfThePart) {
    SetData({4, 0, 3, 0, 255, 252}, 32, 16);
    ASSERT_TRUE(CharCliMapBitsBuild());
    // A row 32 cells wide fills one word, so 16 rows make 16 words. The lowest bit is column 0, so
    // 0x8 in word 0 is column 3 of row 0.
    std::vector<u32> expected(16, 0);
    expected[0] = 0x8;
    EXPECT_EQ(Words(), expected);
    // Too little data leaves the map clear.
    SetData({4}, 32, 32);
    ASSERT_TRUE(CharCliMapBitsBuild());
    EXPECT_EQ(Words(), std::vector<u32>(32, 0));
}

TEST_F(CharCliTest, MapSizesOutsideTheLimitsAreRefused) {
    CTestLog log;
    // In turn: a width that is no multiple of 32, one below 32, one past 8192, a height past 8192,
    // and a pair whose product wraps. The last would come to 32 cells in 32-bit arithmetic, so the
    // sides must be checked before they are multiplied.
    const u32 bad[][2] = {{33, 16}, {16, 16}, {8192 + 32, 16}, {32, 8193}, {0xFFFFFFE0u, 0xFFFFFFFFu}};
    for (const auto &b : bad) {
        SetData({2, 0, 0, 5}, b[0], b[1]);
        EXPECT_FALSE(CharCliMapBitsBuild()) << b[0] << "x" << b[1];
        EXPECT_TRUE(Words().empty());
        u32 x, y;
        CharCliGetMapDims(&x, &y);
        EXPECT_EQ(x + y, 0u);
    }
    EXPECT_EQ(log.Take().size(), arrsize(bad));
    // The largest size allowed, with both limits included: 67108864 cells in 2097152 words.
    SetData({}, 8192, 8192);
    EXPECT_TRUE(CharCliMapBitsBuild());
    EXPECT_EQ(Words().size(), 8192u * 8192u / 32u);
}

TEST_F(CharCliTest, MapMarksStayInsideTheMap) {
    SetData({}, 64, 3);
    ASSERT_TRUE(CharCliMapBitsBuild());
    ASSERT_EQ(Words().size(), 6u);
    // Marks columns 30 to 63 of row 1. A row of 64 takes two words, so row 1 starts at word 2: its
    // top two bits are columns 30 and 31, and word 3 is filled. The run may end exactly at the
    // right edge.
    EXPECT_TRUE(CharCliMapBitsMark(30, 1, 34));
    EXPECT_EQ(Words(), (std::vector<u32>{0, 0, 0xC0000000u, 0xFFFFFFFFu, 0, 0}));
    EXPECT_TRUE(CharCliMapBitsMark(63, 2, 1));
    EXPECT_EQ(Words()[5], 0x80000000u);
    CTestLog log;
    // In turn: a row just past the last, a run that crosses the right edge, an empty run, a column
    // whose sum with the length wraps to 1, and a row whose product with the width would wrap.
    const u32 bad[][3] = {{0, 3, 1}, {63, 2, 2}, {0, 0, 0}, {0xFFFFFFFFu, 0, 2}, {1, 0xFFFFFFFFu, 1}};
    for (const auto &b : bad)
        EXPECT_FALSE(CharCliMapBitsMark(b[0], b[1], b[2]));
    EXPECT_EQ(log.Take().size(), arrsize(bad));
}

// Base 16 accepts digits with or without a 0x prefix, so this serves both the encoder's output and
// the ids found in headers.
u32 Hex32(const std::string &s) {
    return (u32)std::stoul(s, nullptr, 16);
}

// Random maps encoded by the tool written from the format's description.
TEST_F(CharCliTest, MapMatchesTheIndependentEncoder) {
    std::string script = "import sys; sys.path.insert(0, '" VY_SOURCE_DIR "/Tools'); import exploremap; "
                         "sys.argv = ['x', sys.argv[1]]; exploremap.main()";
    std::istringstream in(TestPythonOutput(script.c_str()));
    std::string dims, hex, words;
    unsigned cases = 0;
    // A case is three lines: the dimensions, the encoded bytes in hex, and the expected words.
    // Output that breaks off within a case ends the loop, which the count at the end then reveals.
    while (std::getline(in, dims) && std::getline(in, hex) && std::getline(in, words)) {
        u32 x, y;
        ASSERT_EQ(sscanf(dims.c_str(), "%u %u", &x, &y), 2);
        std::vector<u8> data;
        // Comparing i + 1 with the size keeps an empty line from producing a byte; size() - 1
        // would wrap there.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            data.push_back((u8)Hex32(hex.substr(i, 2)));
        std::vector<u32> expected;
        std::istringstream w(words);
        for (std::string token; w >> token;)
            expected.push_back(Hex32(token));
        SetData(data, x, y);
        ASSERT_TRUE(CharCliMapBitsBuild());
        ASSERT_EQ(Words(), expected) << "case " << cases << ": " << dims << " " << hex;
        ++cases;
    }
    // Without this the test would pass if the script printed nothing.
    EXPECT_EQ(cases, 200u);
}

// ---- UI message ids ------------------------------------------------------------------------------
// Every header that defines a UI message id, wherever it lives; names given as another id are
// aliases and not read.
TEST(CharUiMsgTest, NoIdIsUsedTwice) {
    std::map<u32, std::string> seen;
    // Group 1 is the name and group 2 the value. The value has to be a hex literal, so an id
    // written in decimal would escape this check.
    std::regex entry(R"(\b((?:WORLD_)?UI_MSG_\w+)\s*=\s*(0x[0-9A-Fa-f]+)\b)");
    unsigned headers = 0;
    for (const char *root : {VY_SOURCE_DIR "/Client", VY_SOURCE_DIR "/Engine"}) {
        for (const auto &file : std::filesystem::recursive_directory_iterator(root)) {
            if (file.path().extension() != ".h")
                continue;
            std::ifstream f(file.path());
            std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            bool defines = false;
            for (std::sregex_iterator it(text.begin(), text.end(), entry), end; it != end; ++it) {
                defines = true;
                u32 id = Hex32((*it)[2]);
                // emplace keeps the first entry when the id is taken, so on a repeat fresh is
                // false and where names the earlier holder for the failure text.
                auto [where, fresh] = seen.emplace(id, (*it)[1].str() + " (" + file.path().filename().string() + ")");
                EXPECT_TRUE(fresh) << (*it)[1] << " in " << file.path().filename() << " repeats " << where->second;
            }
            headers += defines;
        }
    }
    // A lower bound, so a walk that finds few or no headers fails instead of passing with nothing
    // compared.
    EXPECT_GE(headers, 18u);
    EXPECT_EQ(seen.count(UI_MSG_CHAR_STAT_CHANGED), 1u);
    EXPECT_EQ(seen.count(UI_MSG_GET_UI_STATE), 1u) << "the shell's ids are checked with the others";
    EXPECT_EQ(seen.count(0x1000005b), 1u) << "ids of headers not named for their messages are read";
}

}  // namespace

}  // namespace CharCliTestNs
