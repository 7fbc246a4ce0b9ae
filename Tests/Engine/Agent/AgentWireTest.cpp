// The agent messages on the wire: bytes the loopback peer encodes from the protocol document go
// through a real game-channel connection into the handlers, and the clock messages come out.
#include <gtest/gtest.h>

#include <stdio.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Agent/AgentInt.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AgentWireTestNs {

namespace {

// Runs agent messages through a live, enciphered game connection in both directions. A JSON script
// goes to the Python peer, which returns wire bytes; Feed enciphers them as the server would and
// hands them to the connection, which decodes them and calls the agent handlers. Going out, the
// socket hook captures what the client writes and Sent deciphers it to hex. The test holds the
// server's end of both ciphers, so all traffic after the key exchange has to pass through Feed and
// Sent in order, or the two ends fall out of step.
typedef std::vector<u8> Bytes;

std::vector<Bytes> s_writes;
std::vector<std::string> s_notes;

// Copies the bytes, as the buffer belongs to the connection, and reports the send as done. The
// socket is not looked at.
BOOL Capture(W9xSocket *, const void *data, unsigned bytes) {
    s_writes.emplace_back((const u8 *)data, (const u8 *)data + bytes);
    return TRUE;
}
int Ready(void *, unsigned) {
    return 1;
}
void Note(const AgentNotifyRecord *r) {
    s_notes.push_back(std::to_string(r->code) + ":" + std::to_string(r->agent) + ":" +
                      std::to_string(r->value));
}
void Factory(AgentId, u32, u32, AgentNotifyFunc *notify, void **, float *, u32 *) {
    *notify = Note;
}

// Two digits make a byte: "1e00" gives 0x1e, 0x00. An odd digit at the end is left out.
Bytes FromHex(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((u8)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

// Lower-case digits with leading zeros, the form in which the expected strings are written.
std::string Hex(const Bytes &bytes) {
    std::string s;
    char two[3];
    for (u8 b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        s += two;
    }
    return s;
}

class AgentWireTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        s_writes.clear();
        s_notes.clear();
        // The channel list is emptied first, so the game channel holds just what the agent module
        // registers next. The send hook has to be set before Open, because the connection already
        // writes during the key exchange.
        MsgChannelListDestroy();
        AgentMsgRegister();
        MsgConnSetSocketSendForTest(Capture);
        AgentRegisterDef(1, Factory);
        const float rect[4] = {0, 0, 20000, 20000};
        AgentSetWorldRect(rect);
        Open();
    }
    void TearDown() override {
        // The agent module lets go of the connection before it is destroyed. The hook and the
        // channels go after it, as the connection uses both. A failed Open can leave no
        // connection, hence the null test.
        AgentSetConnection(nullptr);
        if (m_mc)
            MsgConnDestroy(m_mc, FALSE, 0);
        MsgConnSetSocketSendForTest(nullptr);
        MsgChannelListDestroy();
        PropContextTest::TearDown();
    }

    // The client's connection with its key agreed; the server's ciphers from the same secret.
    void Open() {
        static const u8 secret[20] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        unsigned blobBytes;
        const void *blob = MsgGetKeyBlob(&blobBytes);
        m_mc = MsgConnCreate((W9xSocket *)&s_writes, MSG_CHANNEL_GAME, Ready, blobBytes, blob,
                             sizeof(secret), secret);
        ASSERT_TRUE(m_mc);
        u8 key[20];
        TArray<u8> publicValue;
        // Repeats the exchange with the client's own secret and blob, so the test arrives at the
        // same key as the connection.
        MsgKeyExchange(blobBytes, blob, sizeof(secret), secret, key, &publicValue);
        // Two bytes of header, the type and the full length of 22, then 20 bytes of seed of which
        // the unnamed ones are zero.
        u8 seed[22] = {MSGCONN_PACKET_SEED, 22, 3, 1, 4, 1, 5};
        // Both ends mix the seed into the agreed key, byte by byte past the header; the first key
        // byte is combined with 3.
        for (unsigned i = 0; i < 20; ++i)
            key[i] ^= seed[2 + i];
        MsgCipherInit(&m_serverSend, sizeof(key), key);
        // One cipher for each direction, copied before either has been used so that both start
        // from the same state.
        m_serverRecv = m_serverSend;
        // The seed itself travels in the clear; enciphered traffic starts after it, which the mode
        // check confirms.
        ASSERT_TRUE(MsgConnReceive(m_mc, seed, sizeof(seed), nullptr));
        ASSERT_EQ(MsgConnGetMode(m_mc), MSGCONN_MODE_ENCRYPTED);
        s_writes.clear();  // the public packet
    }

    // Plain server bytes, enciphered as the server would; the receive's result.
    bool Feed(const Bytes &plain) {
        Bytes cipher(plain.size());
        // Uses up the server's send cipher in call order, so plain bytes must be fed in the order
        // the client is to receive them, and each just once.
        MsgCipherApply(&m_serverSend, (unsigned)plain.size(), plain.data(), cipher.data());
        return MsgConnReceive(m_mc, cipher.data(), (unsigned)cipher.size(), nullptr);
    }

    // What the client has sent since the last call, deciphered.
    std::string Sent() {
        // Messages may still be held in the connection, so they are pushed out first. The captured
        // writes are then joined in order, because how they were split does not matter to the
        // cipher.
        MsgConnFlush(m_mc);
        Bytes all;
        for (const Bytes &w : s_writes)
            all.insert(all.end(), w.begin(), w.end());
        s_writes.clear();
        Bytes plain(all.size());
        MsgCipherApply(&m_serverRecv, (unsigned)all.size(), all.data(), plain.data());
        return Hex(plain);
    }

    // The wire messages the peer encodes for a script, in its time order.
    std::vector<Bytes> Encode(const std::string &script) {
        std::string path = m_dir.File("script.jsonl");
        FILE *f = fopen(path.c_str(), "w");
        EXPECT_TRUE(f);
        fputs(script.c_str(), f);
        // Closed before the peer starts, so that it reads the whole script and not what happens to
        // have left the buffer.
        fclose(f);
        std::string root = TestDataPath("../..");
        std::string cmd = "PYTHONPATH=" + root + "/Tools/TestServer /usr/bin/python3 -m vytestsrv agent-encode " + path;
        FILE *p = popen(cmd.c_str(), "r");
        EXPECT_TRUE(p);
        std::vector<Bytes> out;
        char line[4096];
        while (p && fgets(line, sizeof(line), p)) {
            unsigned ms;
            char hex[4000];
            // Each output line is a time and a hex string. The time is read past and dropped; only
            // the order counts here. The width 3999 leaves room for the terminator in the 4,000
            // byte buffer.
            if (sscanf(line, "%u %3999s", &ms, hex) == 2)
                out.push_back(FromHex(hex));
        }
        // A peer that fails to start or exits with an error fails the test here, instead of
        // passing for a short list of messages.
        EXPECT_EQ(p ? pclose(p) : -1, 0) << cmd;
        return out;
    }

    CTestDir m_dir;
    MsgConn *m_mc = nullptr;
    MsgCipher m_serverSend, m_serverRecv;
};

TEST_F(AgentWireTest, PeerVectorsReachTheHandlers) {
    // Agent 7 stands (solid, turning while it moves); agent 8 is created moving east at 100
    // units/s with 2 s to go; 7 is then moved, turned, given a team token and an event.
    std::vector<Bytes> wire = Encode(
        R"({"id": 31, "fields": [1000], "at_ms": 0}
{"id": 32, "fields": [7, 77, 1, 5, 1000, 1000, 0, 1, 0, 0, 100, 1, "0x41200000", 3, "0x40a00000", 0, 0, 0, 0, 0, 0, "0x7f800000", "0x7f800000", 0, 0, "0x7f800000", "0x7f800000", 0], "at_ms": 1}
{"id": 32, "fields": [8, 88, 1, 1, 3000, 500, 2, 1, 0, 1, 100, "0x3f800000", "0x41200000", 0, "0x41200000", 3000, 0, 1000, 0, 100, 0, 3200, 500, 2, 0, 3200, 500, 2], "at_ms": 2}
{"id": 41, "fields": [7, 2000, 1000, 0, 0], "at_ms": 3}
{"id": 46, "fields": [7, "0x3fc00000", "0x40000000"], "at_ms": 4}
{"id": 47, "fields": [7, 9], "at_ms": 5}
{"id": 34, "fields": [7, 42], "at_ms": 6}
)");
    ASSERT_EQ(wire.size(), 7u);
    // Quoted hex in the script gives the bits of a float: 0x41200000 arrives as the radius 10 and
    // 0x3fc00000 as the angle 1.5.
    EXPECT_EQ(wire[1].size(), 99u);
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    ASSERT_TRUE(channel);
    const MsgRecvEntry *create = MsgChannelGetRecvMsg(channel, AGENT_SMSG_CREATE);
    ASSERT_TRUE(create);
    // The registered field list must decode to exactly the size of the struct that the handler
    // reads, or its members would shift against the wire.
    EXPECT_EQ(MsgFormatValidate(create->cmds, create->count, MSG_FIELD_LIMIT_SMALL),
              sizeof(AgentMsgCreate));

    // One stream, split at a byte inside the create record.
    Bytes stream;
    for (const Bytes &m : wire)
        stream.insert(stream.end(), m.begin(), m.end());
    // The connection has to keep the incomplete record until the second call brings the rest; each
    // part continues the same cipher stream.
    ASSERT_TRUE(Feed(Bytes(stream.begin(), stream.begin() + 40)));
    ASSERT_TRUE(Feed(Bytes(stream.begin() + 40, stream.end())));

    AgentObject *sync7 = AgentFind(WORLD_SYNC, 7), *client7 = AgentFind(WORLD_CLIENT, 7);
    AgentObject *sync8 = AgentFind(WORLD_SYNC, 8);
    ASSERT_TRUE(sync7 && client7 && sync8);
    EXPECT_EQ(AgentGetTime(), 1000u);
    EXPECT_EQ(sync7->m_agentClass, 77u);
    EXPECT_EQ(sync7->m_boundingRadius, 10);
    EXPECT_EQ(sync7->m_teamRadius, 5);
    // The move reached only the sync copy.
    EXPECT_TRUE(sync7->IsMoving());
    EXPECT_EQ(sync7->m_targetPoint.x, 2000);
    EXPECT_FALSE(client7->IsMoving());
    EXPECT_EQ(sync7->m_targetAngle, 1.5f);
    EXPECT_EQ(sync7->m_rotationRate, 2.0f);
    EXPECT_EQ(client7->m_teamToken, 9u);
    // Agent 8 carries its segment, velocity and stop time from the record.
    EXPECT_TRUE(sync8->IsMoving());
    // The clock stands at 1,000 ms and the agent has 2 s left, so it stops at 3,000. At 100 units
    // a second that is 200 units, from 3,000 to the segment's end at 3,200.
    EXPECT_EQ(sync8->m_timeStopMovement, 3000u);
    EXPECT_EQ(sync8->m_velocity[0], 100);
    EXPECT_EQ(sync8->m_point.plane, 2u);
    EXPECT_EQ(sync8->m_segmentPoint.x, 3200);
    EXPECT_EQ(sync8->m_teamToken, 0u);
    // Notes come in the order of arrival; the clock, move and rotate messages leave none.
    EXPECT_EQ(s_notes, (std::vector<std::string>{"0:7:0", "0:8:0", "3:7:9", "2:7:42"}));
    EXPECT_EQ(Sent(), "");
}

TEST_F(AgentWireTest, BadMessagesAreDroppedAndTheConnectionStays) {
    std::vector<Bytes> wire = Encode(
        R"({"id": 31, "fields": [1000], "at_ms": 0}
{"id": 32, "fields": [7, 0, 1, 1, "0x7fc00000", 1000, 0, 1, 0, 0, 100, 1, "0x41200000", 0, "0x40a00000", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "at_ms": 1}
{"id": 32, "fields": [8, 0, 6, 1, 1000, 1000, 0, 1, 0, 0, 100, 1, "0x41200000", 0, "0x40a00000", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "at_ms": 2}
{"id": 30, "fields": ["0x80000000"], "at_ms": 3}
{"id": 41, "fields": [99, 2000, 1000, 0, 0], "at_ms": 4}
{"id": 39, "fields": [7, "0x7fc00000"], "at_ms": 5}
{"id": 32, "fields": [9, 0, 1, 1, 1000, 1000, 0, 1, 0, 0, 100, 1, "0x41200000", 0, "0x40a00000", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0], "at_ms": 6}
{"id": 34, "fields": [9, 5], "at_ms": 7}
)");
    ASSERT_EQ(wire.size(), 8u);
    CTestLog log;
    // Fed one at a time, so a message that broke the connection would be named. The last two are
    // valid and show that a good agent still gets through after the bad ones.
    for (const Bytes &m : wire)
        ASSERT_TRUE(Feed(m)) << Hex(m);
    std::vector<std::string> lines = log.Take();
    std::string all;
    for (const std::string &line : lines)
        all += line + "\n";
    // Agent 7 appears twice: its creation is refused for a NaN position, so the later speed
    // message finds no such agent. The search is by substring, so the text around each reason is
    // free to differ.
    for (const char *expected :
         {"Agent message 0x20 for agent 7 dropped: bad position", "Agent message 0x20 for agent 8 dropped: bad definition",
          "Agent message 0x1e for agent 0 dropped: bad elapsed", "Agent message 0x29 for agent 99 dropped: bad agent",
          "Agent message 0x27 for agent 7 dropped: bad agent"})
        EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
    // Still the time first set: the refused advance of 0x80000000 added nothing.
    EXPECT_EQ(AgentGetTime(), 1000u);
    EXPECT_FALSE(AgentFind(WORLD_SYNC, 7));
    EXPECT_EQ(s_notes, (std::vector<std::string>{"0:9:0", "2:9:5"}));
}

TEST_F(AgentWireTest, ClockStallAndResumeAreSentOnce) {
    // Clock messages go out by this connection; until it is set, the agent module has nowhere to
    // send them.
    AgentSetConnection(m_mc);
    for (int i = 0; i < 12; ++i)
        AgentUpdate(100);
    EXPECT_EQ(Sent(), "");  // 1,200 ms without server time
    // The thirteenth update brings the silence to 1,300 ms, past the 1,250 at which the client
    // clock starts to slow, and the stall is reported.
    AgentUpdate(100);
    EXPECT_EQ(Sent(), "0b80");
    // Three more seconds of silence must not repeat the report.
    for (int i = 0; i < 30; ++i)
        AgentUpdate(100);
    EXPECT_EQ(Sent(), "");
    // A time advance of 0 ms: it carries no time but ends the stall.
    ASSERT_TRUE(Feed(FromHex("1e0000000000")));
    EXPECT_EQ(Sent(), "");  // the time message alone sends nothing
    // The resume goes out from an update, and the second update shows that it is not sent again.
    AgentUpdate(16);
    AgentUpdate(16);
    EXPECT_EQ(Sent(), "0c80");
    // Without a connection the stall passes silently.
    AgentSetConnection(nullptr);
    // Again 1,300 ms of silence, enough for a stall, but this time there is no connection to
    // report it on.
    for (int i = 0; i < 13; ++i)
        AgentUpdate(100);
    EXPECT_EQ(Sent(), "");
}

}  // namespace

}  // namespace AgentWireTestNs
