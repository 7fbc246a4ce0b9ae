// The cinematic client through its registered dispatch, and script playback: the camera tracks,
// timed statements, repeats, sounds and what a script's end resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Cinematic/CinematicScript.h"
#include "Client/World/World.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CinematicCliTestNs {

// Builds cinematic scripts byte by byte, sends them to the client as server messages and checks
// what comes out. St and Script make the bytes, Load cuts them into chunks, and Play adds the
// messages that begin the cinematic and start scene 1. From there only Update moves time forward.
// Results return through several channels: the camera Update fills in, the user interface messages
// Tap records in m_posted, the records Sink stores in m_sent, and the text, sound and Av logs.
// Taking a log or clearing m_posted just before a step limits the check to that step.
constexpr double PI = 3.14159265358979323846;

// ---- script bytes --------------------------------------------------------------------------------
using Arg = std::variant<u32, std::u16string>;

// One statement of a script with flag byte flag, its fields laid out by the kind's definition.
std::vector<u8> St(u32 kind, u32 scene, int ms, std::vector<Arg> args, u32 sequence = 0, u8 flag = 0) {
    // The definition from CiCommandGetStatement drives the layout, so args must list only the
    // fields that are not header fields, in definition order. St(10, 1, 0, {7u}) gives 8 bytes:
    // kind, scene, four bytes of time and a two-byte value.
    std::vector<u8> out;
    // Writes the lowest bytes of v, least significant first. A negative number cast to u32
    // therefore keeps its two's complement form in a narrower field too.
    auto put = [&](u32 v, unsigned bytes) {
        for (unsigned i = 0; i < bytes; ++i)
            out.push_back((u8)(v >> (8 * i)));
    };
    size_t next = 0;
    for (const CineStatementDef *e = CiCommandGetStatement(kind); e->targetField != CINE_TARGET_END; ++e) {
        // The header cases use continue, which goes on to the next field of the for loop, so they
        // never take an entry from args.
        switch (e->targetField) {
        case CINE_TARGET_KIND: put(kind, 1); continue;
        // The sequence byte exists only in flagged scripts. The flag given here must match the one
        // given to Script, or the fields after it shift by one byte.
        case CINE_TARGET_SEQUENCE: if (flag) put(sequence, 1); continue;
        case CINE_TARGET_SCENE: put(scene, 1); continue;
        case CINE_TARGET_TIME: put((u32)ms, 4); continue;
        }
        // Too few args throw from at(), and an arg of the wrong type throws from std::get, so a
        // badly written statement cannot pass silently.
        const Arg &arg = args.at(next++);
        if (e->valueType == CINE_VALUE_STRING) {
            for (char16_t u : std::get<std::u16string>(arg))
                put(u, 2);
            // Strings carry no length; a zero unit ends them.
            put(0, 2);
        } else {
            put(std::get<u32>(arg), e->valueType == CINE_VALUE_U8 ? 1 : e->valueType == CINE_VALUE_U16 ? 2 : 4);
        }
    }
    // Catches surplus args, which the loop would otherwise leave unused.
    EXPECT_EQ(next, args.size()) << kind;
    return out;
}

// Puts the flag byte in front of the statements and joins them without separators or a count, so a
// single wrong field width would misplace all that follows.
std::vector<u8> Script(std::vector<std::vector<u8>> statements, u8 flag = 0) {
    std::vector<u8> out = {flag};
    for (const auto &s : statements)
        out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Lets yaw, pitch and field of view be written as signed degrees: Deg(-60) becomes 0xFFFFFFC4,
// from which put takes as many low bytes as the field has.
u32 Deg(int degrees) {
    return (u32)degrees;
}

// ---- the fixture ---------------------------------------------------------------------------------
struct Posted {
    unsigned id;
    std::vector<u32> words;   // the payload's 32-bit words (pointers left out)
    std::u16string text;      // the first text of a text or title payload
};

// Float payload fields are recorded as raw 32-bit words; this turns such a word back into its
// float for comparison.
float F(u32 bits) {
    return CineSlotFloat(bits);
}

struct Camera {
    Coord3f eye, lookAt;
    float fov;
    u32 flags;
};

class CinematicTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        // The sound state and the Av log outlive a single test, so both are emptied before the tap
        // and sink are set. The last Take drops whatever the setup itself logged.
        SndResetForTest();
        AvRecordTakeLog();
        WorldUiTapSet(Tap, this);
        WorldSendSinkSet(Sink, this);
        m_log.Take();
    }
    void TearDown() override {
        // The client is reset first, because ending a cinematic still acts on characters, as the
        // lip sync test shows, and their data is shut down below. Tap and sink hold a pointer to
        // this fixture and must be gone before it is destroyed.
        CinematicCliReset();
        WorldUiTapSet(nullptr, nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        AvCharDataShutdown();
        AvRecordTakeLog();
        SndResetForTest();
        PropContextTest::TearDown();
    }

    static void Tap(unsigned id, const void *payload, void *param) {
        CinematicTest *t = (CinematicTest *)param;
        Posted p = {id, {}, {}};
        // Copies the first n words of the payload during the call, so the record does not depend
        // on the payload afterwards. n must not exceed the payload's size.
        auto words = [&](unsigned n) {
            p.words.resize(n);
            std::memcpy(p.words.data(), payload, 4 * n);
        };
        // There is no default case: a message not listed here, such as the cinematic's end, is
        // still recorded, but with its id alone.
        switch (id) {
        case UI_MSG_CAMERA_GET_VIEW:
            // The query is answered by writing through the pointers in its payload. With m_answer
            // false nothing is written, which is how a test gets the client's fixed start camera.
            if (t->m_answer) {
                const UiMsgCameraGetView *q = (const UiMsgCameraGetView *)payload;
                *q->position = t->m_cameraPosition;
                *q->target = t->m_cameraTarget;
                *q->fov = 0.9f;
            }
            return;  // a query, not a post the tests count
        case UI_MSG_CINEMATIC_START: case UI_MSG_CINEMATIC_DELAY: words(1); break;
        case UI_MSG_CINEMATIC_EVENT: case UI_MSG_CAMERA_SHAKE: words(2); break;
        case UI_MSG_CINEMATIC_FADE: case UI_MSG_CAMERA_SHAKE_EX: words(3); break;
        case UI_MSG_CINEMATIC_TEXT: {
            const UiMsgCinematicText *m = (const UiMsgCinematicText *)payload;
            p.text = m->text;
            p.words = {m->ms};
            break;
        }
        case UI_MSG_CINEMATIC_TITLE: {
            const UiMsgCinematicTitle *m = (const UiMsgCinematicTitle *)payload;
            p.text = std::u16string(m->first) + u"|" + m->second;
            p.words = {m->value};
            break;
        }
        }
        t->m_posted.push_back(p);
    }
    static void Sink(const void *record, unsigned bytes, void *param) {
        // The record is stored as whole 32-bit words, so its size has to be a multiple of four.
        std::vector<u32> words(bytes / 4);
        std::memcpy(words.data(), record, bytes);
        ((CinematicTest *)param)->m_sent.push_back(words);
    }

    // One server message through the registered table: the id, then the record's words.
    void Receive(u32 id, std::vector<u32> fields = {}, const void *tail = nullptr, size_t tailBytes = 0) {
        // Uses the entry registered on the game channel and falls back to the client's own table
        // when the channel or the entry is not found, so the dispatch can run either way.
        MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        const MsgRecvEntry *entry = nullptr;
        if (channel)
            entry = MsgChannelGetRecvMsg(channel, id);
        if (!entry) {
            unsigned count;
            const MsgRecvEntry *table = CinematicMsgGetRecvTable(&count);
            for (unsigned i = 0; i < count; ++i)
                if (table[i].cmds[0] == id)
                    entry = &table[i];
        }
        ASSERT_NE(entry, nullptr) << id;
        // MsgFormatValidate gives the size of the unpacked record. The vector starts zeroed, so a
        // short tail leaves zeros behind it. For 0x103 that is 1032 bytes: id, count and room for
        // 1024 script bytes.
        std::vector<u8> record(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE));
        fields.insert(fields.begin(), id);
        std::memcpy(record.data(), fields.data(), 4 * fields.size());
        // The closing chunk passes a null tail, which must not reach memcpy.
        if (tailBytes)
            std::memcpy(record.data() + 4 * fields.size(), tail, tailBytes);
        EXPECT_EQ(entry->dispatch(record.data(), nullptr), 1);
    }
    void Chunk(const u8 *bytes, size_t count) { Receive(0x103, {(u32)count}, bytes, count); }
    void Load(const std::vector<u8> &script) {
        for (size_t at = 0; at < script.size(); at += 1024)
            Chunk(script.data() + at, std::min<size_t>(1024, script.size() - at));
        // An empty chunk marks the end of the script; until it arrives the client only collects
        // bytes. 2065 bytes go out as 1024, 1024, 17 and 0.
        Chunk(nullptr, 0);
    }
    void Token(u32 token, u32 agent, const std::u16string &name) {
        // Sends the name with its terminator, which has to fit the 160 bytes left in the 172-byte
        // record after id, token and agent. Call it after Load, since the message is ignored while
        // there is no script.
        Receive(0x101, {token, agent}, name.c_str(), 2 * (name.size() + 1));
    }
    // Loads, begins and plays scene 1.
    void Play(const std::vector<u8> &script) {
        // The order matters: both messages below are ignored when no script is loaded. Tests that
        // bind character tokens spell these steps out so that Token can come between them.
        Load(script);
        Receive(0x102);
        Receive(0xff, {1});
    }
    Camera Update(float seconds) {
        Camera c;
        // Read eye, lookAt and fov only from an update of a playing script. After the end the
        // client leaves them as passed in, and c is passed in without values.
        CinematicCliUpdate(seconds, &c.eye, &c.lookAt, &c.fov, &c.flags);
        return c;
    }
    std::vector<unsigned> Ids() {
        std::vector<unsigned> ids;
        for (const Posted &p : m_posted)
            ids.push_back(p.id);
        return ids;
    }
    // Sets the game camera the query answers: the eye at target + offset.
    void AnswerCamera(Coord3f target, Coord3f offset) {
        // Stays on for the rest of the test, so a case that needs the unanswered query has to come
        // before the first call.
        m_answer = true;
        m_cameraTarget = target;
        m_cameraPosition = {target.x + offset.x, target.y + offset.y, target.z + offset.z};
    }
    static std::vector<std::string> Matching(const std::vector<std::string> &lines, const char *prefix) {
        std::vector<std::string> out;
        for (const std::string &l : lines)
            if (l.rfind(prefix, 0) == 0)
                out.push_back(l);
        return out;
    }

    CTestLog m_log;
    std::vector<Posted> m_posted;
    std::vector<std::vector<u32>> m_sent;
    bool m_answer = false;
    Coord3f m_cameraPosition = {}, m_cameraTarget = {};
};

// The eye the orbit formula gives.
void ExpectOrbit(const Camera &c, Coord3f lookAt, double distance, double yawDeg, double pitchDeg) {
    // Z decreases upwards, hence the minus in the last line. With lookAt (10, 20, 30), distance
    // 500, yaw 60 and pitch 30 the eye is at about (226.5, 395, -220). The eye gets a wider
    // tolerance than the look-at point.
    const double y = yawDeg * PI / 180, p = pitchDeg * PI / 180;
    EXPECT_NEAR(c.lookAt.x, lookAt.x, 1e-3);
    EXPECT_NEAR(c.lookAt.y, lookAt.y, 1e-3);
    EXPECT_NEAR(c.lookAt.z, lookAt.z, 1e-3);
    EXPECT_NEAR(c.eye.x, lookAt.x + distance * std::cos(y) * std::cos(p), 2e-2);
    EXPECT_NEAR(c.eye.y, lookAt.y + distance * std::sin(y) * std::cos(p), 2e-2);
    EXPECT_NEAR(c.eye.z, lookAt.z - distance * std::sin(p), 2e-2);
}

// ---- tables and the client -----------------------------------------------------------------------
TEST_F(CinematicTest, TablesHaveTheirRecordSizesOnTheGameChannel) {
    struct Row {
        u32 id;
        unsigned bytes;
    } rows[] = {{0xfd, 4}, {0xfe, 12}, {0xff, 8}, {0x100, 8}, {0x101, 172}, {0x102, 4}, {0x103, 1032}, {0x104, 4}};
    unsigned count;
    const MsgRecvEntry *recv = CinematicMsgGetRecvTable(&count);
    // Has to stop the test on a mismatch, because the loop uses the client's count to index rows.
    ASSERT_EQ(count, std::size(rows));
    for (unsigned i = 0; i < count; ++i) {
        EXPECT_EQ(recv[i].cmds[0], rows[i].id);
        EXPECT_EQ(MsgFormatValidate(recv[i].cmds, recv[i].count, MSG_FIELD_LIMIT_LARGE), rows[i].bytes) << rows[i].id;
    }
    const MsgSendEntry *send = CinematicMsgGetSendTable(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(send[0].cmds[0], 0x62u);
    EXPECT_EQ(MsgFormatValidate(send[0].cmds, send[0].count, MSG_FIELD_LIMIT_SMALL), 4u);
}

TEST_F(CinematicTest, ChunksJoinIntoOneScriptAndBeginPausesTheWorld) {
    // 258 statements of 8 bytes and the flag byte make 2065. The first cut at 1024 falls inside a
    // statement, 7 bytes in, so the count of 258 below holds only if the chunks are joined before
    // parsing.
    std::vector<std::vector<u8>> delays(258, St(10, 1, 0, {7u}));
    const std::vector<u8> script = Script(delays);
    ASSERT_EQ(script.size(), 2065u);
    Chunk(script.data(), 1024);
    Chunk(script.data() + 1024, 1024);
    Chunk(script.data() + 2048, 17);
    EXPECT_FALSE(CinematicCliIsPlaying());
    Chunk(nullptr, 0);
    ASSERT_TRUE(CinematicCliIsPlaying());
    EXPECT_EQ(CinematicCliGetScript()->GetData().statements.size(), 258u);
    EXPECT_TRUE(m_posted.empty());

    Receive(0xfe, {1, 2});  // before the begin: nothing
    EXPECT_TRUE(m_posted.empty());
    Receive(0x102);
    Receive(0xfe, {3, 4});
    ASSERT_EQ(Ids(), (std::vector<unsigned>{UI_MSG_CINEMATIC_START, UI_MSG_CINEMATIC_EVENT}));
    // The word is 1 when a script was loaded; StartReplacesARunningScript sees 0 for a start
    // without one.
    EXPECT_EQ(m_posted[0].words, std::vector<u32>{1});
    EXPECT_EQ(m_posted[1].words, (std::vector<u32>{3, 4}));
    EXPECT_EQ(Matching(AvRecordTakeLog(), "Av"), std::vector<std::string>{"AvBeginCinematic()"});
    // Every sound type's scale goes to 1 at once.
    EXPECT_EQ(Matching(SndTakeLog(), "SndSetTypeScale").size(), 5u);
}

TEST_F(CinematicTest, MessagesThatNeedAScriptAreIgnoredWithoutOne) {
    Receive(0xff, {1});
    Token(1, 2, u"x");
    Receive(0x102);
    Receive(0x104);
    Receive(0xfd);
    Receive(0xfe, {1, 1});
    EXPECT_FALSE(CinematicCliIsPlaying());
    EXPECT_TRUE(m_posted.empty());
    // The return value is 0 with a script as well, so the empty m_sent is what shows that no
    // request went out.
    EXPECT_EQ(CinematicCliRequestSkip(), 0u);
    EXPECT_TRUE(m_sent.empty());
}

// 0x104 lets the scheduled statements run; the update after the last one ends the cinematic.
TEST_F(CinematicTest, EndWhenDoneWaitsForTheLastStatement) {
    Play(Script({St(10, 1, 2000, {5u})}));
    Receive(0x104);
    m_posted.clear();
    // Time stands at 1.0 s here, before the statement at 2000 ms. The next update takes it to 2.5
    // s, and that one call both runs the statement and ends the cinematic, in this order.
    EXPECT_EQ(Update(1.0f).flags & CINEMATIC_UPDATE_ENDED, 0u);
    EXPECT_TRUE(CinematicCliIsPlaying());
    Camera c = Update(1.5f);
    EXPECT_EQ(c.flags & CINEMATIC_UPDATE_ENDED, (u32)CINEMATIC_UPDATE_ENDED);
    EXPECT_FALSE(CinematicCliIsPlaying());
    EXPECT_EQ(Ids(), (std::vector<unsigned>{UI_MSG_CINEMATIC_DELAY, UI_MSG_CINEMATIC_END}));
    EXPECT_EQ(Matching(AvRecordTakeLog(), "AvEndCinematic"), std::vector<std::string>{"AvEndCinematic()"});
    // The camera, still in its cinematic mode, updates on: the view it gives is kept.
    Camera camera = {{1, 2, 3}, {4, 5, 6}, 0.5f, 0};
    CinematicCliUpdate(0.016f, &camera.eye, &camera.lookAt, &camera.fov, &camera.flags);
    EXPECT_EQ(camera.flags, u32(CINEMATIC_UPDATE_ENDED));
    EXPECT_EQ(camera.eye.y, 2.0f);
    EXPECT_EQ(camera.lookAt.z, 6.0f);
    EXPECT_EQ(camera.fov, 0.5f);
}

TEST_F(CinematicTest, SkipRequestAndTheServersAnswerEndIt) {
    Play(Script({St(10, 1, 60000, {5u})}));
    // The request only sends 0x62. The cinematic ends in the first update after the server's 0xfd,
    // without running the statement still waiting at 60 s.
    EXPECT_EQ(CinematicCliRequestSkip(), 0u);
    ASSERT_EQ(m_sent.size(), 1u);
    EXPECT_EQ(m_sent[0], std::vector<u32>{0x62});
    Receive(0xfd);
    m_posted.clear();
    EXPECT_EQ(Update(0.01f).flags & CINEMATIC_UPDATE_ENDED, (u32)CINEMATIC_UPDATE_ENDED);
    EXPECT_EQ(Ids(), std::vector<unsigned>{UI_MSG_CINEMATIC_END});
}

// A start while a script plays ends it (with its end message), then begins without a script.
TEST_F(CinematicTest, StartReplacesARunningScript) {
    Play(Script({St(10, 1, 60000, {5u})}));
    m_posted.clear();
    Receive(0x100, {1});
    ASSERT_TRUE(CinematicCliIsPlaying());
    // The end of the old script must come first, or the user interface would take it as the end of
    // the new start.
    EXPECT_EQ(Ids(), (std::vector<unsigned>{UI_MSG_CINEMATIC_END, UI_MSG_CINEMATIC_START, UI_MSG_CINEMATIC_START_EX}));
    EXPECT_EQ(m_posted[1].words, std::vector<u32>{0});
    // The empty script logs like any bad one.
    std::vector<std::string> lines = m_log.Take();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Invalid cinematic script received"), lines.end());
}

// Losing the connection resumes everything but tells the user interface nothing.
TEST_F(CinematicTest, ResetIsSilent) {
    Play(Script({St(10, 1, 60000, {5u})}));
    m_posted.clear();
    AvRecordTakeLog();
    // Goes through the world's registered resets. Unlike a skip or a replacing start it posts no
    // end message, yet the Av side still has to leave its cinematic state.
    WorldRunResets();
    EXPECT_FALSE(CinematicCliIsPlaying());
    EXPECT_TRUE(m_posted.empty());
    EXPECT_EQ(Matching(AvRecordTakeLog(), "AvEndCinematic"), std::vector<std::string>{"AvEndCinematic()"});
}

TEST_F(CinematicTest, ChunksOverTheCapAreDiscarded) {
    // 1024 blocks of 1024 bytes are exactly 1048576, which is still accepted. The single byte sent
    // after the loop is the first one over the cap.
    std::vector<u8> block(1024, 0);
    for (unsigned i = 0; i < 1024; ++i)
        Chunk(block.data(), block.size());
    EXPECT_TRUE(Matching(m_log.Take(), "Cinematic script over").empty());
    Chunk(block.data(), 1);
    EXPECT_EQ(Matching(m_log.Take(), "Cinematic script over"),
              std::vector<std::string>{"Cinematic script over 1048576 bytes discarded"});
    // The empty chunk closes the discarded script without starting it, and this also clears the
    // way for the next Load.
    Chunk(nullptr, 0);
    EXPECT_FALSE(CinematicCliIsPlaying());
    // The next script is received afresh.
    Load(Script({St(10, 1, 0, {5u})}));
    ASSERT_TRUE(CinematicCliIsPlaying());
    EXPECT_EQ(CinematicCliGetScript()->GetData().statements.size(), 1u);
}

// ---- the camera ----------------------------------------------------------------------------------
TEST_F(CinematicTest, CameraFollowsTheOrbitFormulaAtEventTimes) {
    AnswerCamera({10, 20, 30}, {100, 0, 0});
    // Byte 1: interpolate linearly, the shorter way round.
    Play(Script({St(23, 1, 0, {500u, Deg(60), Deg(30), 0u}), St(23, 1, 1000, {300u, Deg(-60), Deg(10), 1u})}));
    const Coord3f target = {10, 20, 30};
    // An update of zero seconds is needed to run the statements at time 0 and place the camera on
    // the first view.
    ExpectOrbit(Update(0), target, 500, 60, 30);
    // Halfway between the two views each value is the mean: distance (500 + 300) / 2 = 400, yaw
    // (60 - 60) / 2 = 0, pitch (30 + 10) / 2 = 20. Past the last statement the final view holds.
    ExpectOrbit(Update(0.5f), target, 400, 0, 20);
    ExpectOrbit(Update(0.5f), target, 300, -60, 10);
    ExpectOrbit(Update(5), target, 300, -60, 10);
}

TEST_F(CinematicTest, InterpolationBytesEaseAndChooseTheYawDirection) {
    // Distance goes from 100 to 200, so at half time t cubed gives 100 + 100 * 0.125 = 112.5.
    // Going downwards from 170 to -170 covers 340 degrees, an eighth of which is 42.5, hence
    // 127.5. The long way up from -170 covers 340 as well, and its linear half ends at 0.
    struct Case {
        u32 byte;
        int from, to;
        double distanceAtHalf, yawAtHalf;
    } cases[] = {
        {0x00, 0, 0, 100, 0},             // no interpolation: the camera jumps when reached
        {0x01, 0, 0, 150, 0},             // linear
        {0x09, 0, 0, 112.5, 0},           // t cubed
        {0x11, 0, 0, 100 + 100 * std::pow(0.5, 0.333), 0},  // t to the power 0.333
        {0x01, 170, -170, 150, 180},      // the shorter way: upwards through 20 degrees
        {0x0A, 170, -170, 112.5, 127.5},  // downwards, t cubed
        {0x04, -170, 170, 150, 0},        // upwards the long way
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.byte);
        SCOPED_TRACE(c.from);
        AnswerCamera({0, 0, 0}, {100, 0, 0});
        Play(Script({St(23, 1, 0, {100u, Deg(c.from), 0u, 0u}), St(23, 1, 1000, {200u, Deg(c.to), 0u, c.byte})}));
        Update(0);
        // The byte under test sits on the second statement, so it is the view being approached
        // that decides how the camera gets there.
        ExpectOrbit(Update(0.5f), {0, 0, 0}, c.distanceAtHalf, c.yawAtHalf, 0);
        ExpectOrbit(Update(0.5f), {0, 0, 0}, 200, c.to, 0);
        // Drops the finished script, which keeps its last view while loaded, so that the next case
        // starts from its own.
        CinematicCliReset();
    }
}

TEST_F(CinematicTest, FieldOfViewOutsideItsRangeBecomesTheDefault) {
    struct Case {
        int degrees;
        double fov;
    } cases[] = {{20, 75}, {-20, 75}, {120, 120}, {30, 30}};
    // The statement takes degrees and the camera returns radians. 30 and 120 are accepted as they
    // are, while 20 and -20 give 75 degrees, about 1.309.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        Play(Script({St(25, 1, 0, {Deg(c.degrees), 0u})}));
        EXPECT_NEAR(Update(0).fov, c.fov * PI / 180, 1e-5);
        CinematicCliReset();
    }
}

// Without an answer to the camera query, the start camera is fixed; a camera straight above its
// target has yaw 0; a zero distance keeps the last usable one and logs once.
TEST_F(CinematicTest, StartCameraSafeForms) {
    // Must be the first case, as AnswerCamera has not been called yet. The statement at 60 s only
    // keeps the script alive, leaving the start camera in view. Its pitch is 0.5 radians,
    // converted because ExpectOrbit takes degrees.
    Play(Script({St(1, 1, 60000, {0u})}));
    ExpectOrbit(Update(0), {0, 0, 0}, 1000, 0, 0.5 * 180 / PI);
    EXPECT_NEAR(Update(0).fov, 1.308997, 1e-6);
    CinematicCliReset();

    AnswerCamera({5, 6, 7}, {0, 0, -100});
    Play(Script({St(1, 1, 60000, {0u})}));
    ExpectOrbit(Update(0), {5, 6, 7}, 100, 0, 90);
    CinematicCliReset();

    AnswerCamera({5, 6, 7}, {0, 0, 0});
    Play(Script({St(1, 1, 60000, {0u})}));
    m_log.Take();
    // Eye and target coincide, so there is no direction to derive; distance 1 with yaw and pitch 0
    // is used instead. The second update meets the same case and must not log again.
    ExpectOrbit(Update(0), {5, 6, 7}, 1, 0, 0);
    Update(0);
    EXPECT_EQ(Matching(m_log.Take(), "Cinematic Camera: mission=").size(), 1u);
}

TEST_F(CinematicTest, LookAtPositionTokensAndTheirFailures) {
    AnswerCamera({1, 2, 3}, {100, 0, 0});
    Play(Script({St(8, 0, 0, {4u, (u32)-300, 200u, (u32)-50}), St(30, 1, 0, {4u, 0u}),
                 St(30, 1, 1000, {9u, 0u}), St(29, 1, 2000, {7u, 0u})}));
    // The position is defined in scene 0 while scene 1 plays, and it still resolves. The look-at
    // point moves from the game camera's (1, 2, 3) to (-300, 200, -50).
    Camera c = Update(0);
    EXPECT_EQ(c.lookAt.x, -300.0f);
    EXPECT_EQ(c.lookAt.y, 200.0f);
    EXPECT_EQ(c.lookAt.z, -50.0f);
    m_log.Take();
    c = Update(1);  // unknown position token: the point stays
    EXPECT_EQ(c.lookAt.x, -300.0f);
    EXPECT_EQ(Matching(m_log.Take(), "Position token"), std::vector<std::string>{"Position token 9 unavailable for resolution"});
    // Character token 7 was never bound by a Token call. As with the unknown position, the last
    // good point is kept instead of falling back to the start camera's target.
    c = Update(1);
    EXPECT_EQ(c.lookAt.x, -300.0f);
    EXPECT_EQ(Matching(m_log.Take(), "Character token"),
              std::vector<std::string>{"Character token 7 unavailable for resolution"});
}

// ---- timed statements ----------------------------------------------------------------------------
TEST_F(CinematicTest, TimedStatementsPostTheirMessages) {
    const std::u16string first = TextEncodeId(1201), second = TextEncodeId(1202);
    Play(Script({St(10, 1, 0, {1500u}), St(11, 1, 0, {250u}), St(12, 1, 0, {250u, 3u}), St(12, 1, 0, {250u, 12u}),
                 St(21, 1, 0, {50u, 2000u}), St(22, 1, 0, {3u, 40u, 500u}), St(34, 1, 0, {first, 4u}),
                 St(76, 1, 0, {first, second, 9u}), St(34, 1, 0, {u"plain", 4u}), St(1, 1, 0, {77u})}));
    m_posted.clear();
    m_log.Take();
    Update(0);
    // Ten statements give eight posts: the plain text is skipped and the last statement posts
    // nothing. All are due at time 0 and arrive in script order, which the indices below rely on.
    ASSERT_EQ(m_posted.size(), 8u);
    EXPECT_EQ(m_posted[0].id, UI_MSG_CINEMATIC_DELAY);
    // Script times are in milliseconds and these messages carry seconds: 1500 becomes 1.5 and the
    // fade's 250 becomes 0.25. The text message differs, turning its 4 into 4000 ms.
    EXPECT_EQ(F(m_posted[0].words[0]), 1.5f);
    EXPECT_EQ(m_posted[1].id, UI_MSG_CINEMATIC_FADE);
    EXPECT_EQ(F(m_posted[1].words[0]), 0.25f);
    EXPECT_EQ(m_posted[1].words[1], 0xFF000000u);
    EXPECT_EQ(m_posted[1].words[2], 7u);
    EXPECT_EQ(m_posted[2].words[1], 0x23288CFFu);
    EXPECT_EQ(m_posted[2].words[2], 4u);
    EXPECT_EQ(m_posted[3].words[1], 0xFF000000u);  // a row past the table
    EXPECT_EQ(m_posted[4].id, UI_MSG_CAMERA_SHAKE);
    EXPECT_EQ(F(m_posted[4].words[0]), 16.0f);
    EXPECT_EQ(F(m_posted[4].words[1]), 2.0f);
    EXPECT_EQ(m_posted[5].id, UI_MSG_CAMERA_SHAKE_EX);
    // The script's 40 arrives as 0.4, a hundredth of its value.
    EXPECT_FLOAT_EQ(F(m_posted[5].words[1]), 0.4f);
    EXPECT_EQ(m_posted[6].id, UI_MSG_CINEMATIC_TEXT);
    EXPECT_EQ(m_posted[6].text, first);
    EXPECT_EQ(m_posted[6].words[0], 4000u);
    EXPECT_EQ(m_posted[7].id, UI_MSG_CINEMATIC_TITLE);
    EXPECT_EQ(m_posted[7].text, first + u"|" + second);
    // The plain text is no coded text: skipped with a line.
    EXPECT_EQ(Matching(m_log.Take(), "Cinematic text"),
              std::vector<std::string>{"Cinematic text skipped: invalid coded text"});
}

// The speech pair posts its first line and keeps the second for the sound script's callback;
// a name that is no coded text skips the statement.
TEST_F(CinematicTest, SpeechPairAndItsCallback) {
    const std::u16string name = TextEncodeId(1300), first = TextEncodeId(1301), second = TextEncodeId(1302);
    Load(Script({St(41, 1, 0, {3u, first, second}), St(40, 1, 0, {4u, first})}));
    // Tokens are bound after Load, which they need, and before the scene starts, so that both
    // speech statements find their names.
    Token(3, 9, name);
    Token(4, 10, u"plain name");
    Receive(0x102);
    Receive(0xff, {1});
    m_posted.clear();
    m_log.Take();
    Update(0);
    ASSERT_EQ(Ids(), std::vector<unsigned>{UI_MSG_CINEMATIC_TEXT});
    // The speech statement has no duration field; its line is posted with 10000 ms.
    EXPECT_EQ(m_posted[0].words[0], 10000u);
    EXPECT_EQ(m_posted[0].text, std::u16string(TextEncode(754, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, first.c_str(), 0)));
    EXPECT_EQ(Matching(m_log.Take(), "Cinematic speech"),
              std::vector<std::string>{"Cinematic speech of token 4 skipped: invalid coded text"});
    m_posted.clear();
    // Runs the callback by hand in place of the sound script. It posts the pair's second line
    // under the same name.
    EXPECT_TRUE(SndRunCallbackForTest(CINE_SND_SPEECH_CALLBACK));
    ASSERT_EQ(Ids(), std::vector<unsigned>{UI_MSG_CINEMATIC_TEXT});
    EXPECT_EQ(m_posted[0].text, std::u16string(TextEncode(754, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, second.c_str(), 0)));
    CinematicCliReset();
    // The reset has to drop both the waiting line and the callback; otherwise a late sound could
    // post text after the cinematic is over.
    EXPECT_TRUE(CinematicGetPendingSpeech().empty());
    EXPECT_FALSE(SndRunCallbackForTest(CINE_SND_SPEECH_CALLBACK));
}

TEST_F(CinematicTest, RepeatSequenceRunsAgainAndTheCapHolds) {
    Play(Script({St(10, 1, 0, {7u}, 5, 1), St(90, 1, 100, {3u}, 5, 1), St(10, 1, 0, {8u}, 6, 1)}, 1));
    m_posted.clear();
    Update(10);
    // Sequence 5's delay once and three more times; sequence 6 once.
    const std::vector<unsigned> ids = Ids();
    // 1 + 3 from sequence 5 and 1 from sequence 6 make 5. A repeat that ignored the sequence
    // number would copy the 8u delay too and raise the count.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), UI_MSG_CINEMATIC_DELAY), 5);
    EXPECT_EQ(CinematicCliGetScript()->GetTimedCount(), 0u);
    CinematicCliReset();

    // Eight repeats of one sequence would schedule 255^8 copies.
    std::vector<std::vector<u8>> sts(8, St(90, 1, 0, {255u}, 2, 1));
    // Gives the repeats an ordinary statement in their own sequence. The single update below must
    // stop scheduling at 65536 and still work off all that was queued, leaving a timed count of 0.
    sts.push_back(St(1, 1, 0, {0u}, 2, 1));
    Play(Script(sts, 1));
    m_log.Take();
    Update(1);
    EXPECT_EQ(Matching(m_log.Take(), "Cinematic script scheduled"),
              std::vector<std::string>{"Cinematic script scheduled 65536 statements; the rest are dropped"});
    EXPECT_EQ(CinematicCliGetScript()->GetTimedCount(), 0u);
}

// Sounds at a bound character and at a point; the category volume and its clamps; what the
// script's end stops and resets.
TEST_F(CinematicTest, SoundsLipSyncAndTheirEnd) {
    // Full volumes, which the end puts back as they were.
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        SndSetVolume(type, 1.0f);
    // Agent 9 is a character the client reported (a known level).
    AvCharDataGet(9)->level = 1;
    // Statement 19 plays at character token 3 with volume 50, statement 17 at position token 2
    // with volume 100. The last two set category volumes: 150 is above the range and category 4 is
    // not accepted.
    Load(Script({St(8, 0, 0, {2u, 10u, 20u, 30u}), St(19, 1, 0, {3u, 77u, 50u}), St(17, 1, 0, {2u, 78u, 100u}),
                 St(14, 1, 0, {0u, 100u}), St(13, 1, 0, {2u, 150u, 300u}), St(13, 1, 0, {4u, 50u, 0u})}));
    Token(3, 9, u"name");
    Receive(0x102);
    Receive(0xff, {1});
    SndTakeLog();
    AvRecordTakeLog();
    m_log.Take();
    Update(0);
    std::vector<std::string> snd = SndTakeLog();
    // Volume 50 adds a SndSetHandleVolume(0.5) line, while 100 adds none. The category's 150 is
    // clamped to a scale of 1 and its 300 is passed on as the last argument.
    ASSERT_EQ(snd.size(), 4u);
    EXPECT_EQ(snd[0].rfind("SndPlay3d(", 0), 0u);
    EXPECT_NE(snd[0].find(", 0x12004, 0 0 0, 0)"), std::string::npos) << snd[0];
    EXPECT_EQ(snd[1], "SndSetHandleVolume(0.5)");
    EXPECT_NE(snd[2].find(", 0x2001, 10 20 30, 0)"), std::string::npos) << snd[2];
    EXPECT_EQ(snd[3], "SndSetTypeScale(3, 1, 300)");
    EXPECT_EQ(Matching(m_log.Take(), "Cinematic sound"), std::vector<std::string>{"Cinematic sound category 4 ignored"});
    std::vector<std::string> av = AvRecordTakeLog();
    EXPECT_EQ(Matching(av, "AvStartLipSync(9,").size(), 1u);

    CinematicCliReset();
    snd = SndTakeLog();
    // Compared as a whole, so order counts: the volumes and scales of the five types, the stops,
    // the variable and callback, and last the scales again with 250.
    std::vector<std::string> want = {"SndSetVolume(0, 1)",
                                     "SndSetTypeScale(0, 1, 0)",
                                     "SndSetVolume(1, 1)",
                                     "SndSetTypeScale(1, 1, 0)",
                                     "SndSetVolume(2, 1)",
                                     "SndSetTypeScale(2, 1, 0)",
                                     "SndSetVolume(3, 1)",
                                     "SndSetTypeScale(3, 1, 0)",
                                     "SndSetVolume(4, 1)",
                                     "SndSetTypeScale(4, 1, 0)",
                                     "SndStop(500)",
                                     "SndStop(500)",
                                     "SndSetVariable(0x302fd00d, 0)",
                                     "SndUnregisterCallback(0x9f04894d)",
                                     "SndSetTypeScale(0, 1, 250)",
                                     "SndSetTypeScale(1, 1, 250)",
                                     "SndSetTypeScale(2, 1, 250)",
                                     "SndSetTypeScale(3, 1, 250)",
                                     "SndSetTypeScale(4, 1, 250)"};
    EXPECT_EQ(snd, want);
    av = Matching(AvRecordTakeLog(), "Av");
    // The lip sync and fade lines name agent 9, bound through token 3, so its character data must
    // still exist when the reset runs.
    std::vector<std::string> wantAv = {"AvEndCinematic()", "AvStopLipSync(9)", "AvCharFadeTo(9, 1, 0)"};
    EXPECT_EQ(av, wantAv);
}

}  // namespace CinematicCliTestNs
