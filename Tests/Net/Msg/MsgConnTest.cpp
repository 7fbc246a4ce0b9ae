/*
 * Drives a client connection against a small server end in the same process, without a socket.
 * Capture collects what the connection writes, and CTestServer answers the public packet with a
 * seed and derives the matching key. From then on Sent deciphers the client's output, and Receive
 * enciphers plain bytes and feeds them in. Both directions are running cipher streams, so bytes
 * have to pass through once and in order. The records of writes, ready calls and dispatches are
 * global and are cleared for each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <math.h>
#include <random>
#include <string>
#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsReg.h"
#include "Net/Msg/MsgConn.h"
#include "Tests/Net/Msg/MsgTestChannel.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

typedef std::vector<u8> Bytes;

// One entry for each socket write, so tests can check how output was split as well as its bytes.
static std::vector<Bytes> s_writes;
// The error code of each Ready call, where 0 means the handshake succeeded.
static std::vector<unsigned> s_ready;
// What Ready returns to the connection; 0 makes it refuse a handshake that was otherwise good.
static int s_readyResult = 1;
// Any distinct non-null address will do here, as Capture only checks that the connection hands the
// same one back.
static W9xSocket *const SOCKET = (W9xSocket *)&s_writes;  // never dereferenced

// Copies the bytes, so the record stays as written whatever happens to the caller's buffer
// afterwards.
static BOOL Capture(W9xSocket *socket, const void *data, unsigned bytes) {
    EXPECT_EQ(socket, SOCKET);
    s_writes.emplace_back((const u8 *)data, (const u8 *)data + bytes);
    return TRUE;
}

static int Ready(void *, unsigned error) {
    s_ready.push_back(error);
    return s_readyResult;
}

// Reads two digits at a time and drops an odd last one, so callers must pad a number of odd length
// themselves.
static Bytes FromHex(const std::string &hex) {
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((u8)strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

static std::string ToHex(const Bytes &bytes) {
    std::string s;
    char two[3];
    for (u8 b : bytes) {
        snprintf(two, sizeof(two), "%02x", b);
        s += two;
    }
    return s;
}

// A big-endian hex number of the key file as little-endian bytes.
static Bytes KeyNumber(const char *name) {
    std::string json = TestReadFile(TestDataPath("../../Tools/TestServer/keys/testkey.json"));
    // The search is for the exact text, with one space after the colon, so the key file has to
    // keep that layout.
    std::string tag = std::string("\"") + name + "\": \"";
    size_t at = json.find(tag);
    EXPECT_NE(at, std::string::npos) << name;
    at += tag.size();
    std::string hex = json.substr(at, json.find('"', at) - at);
    // A leading zero keeps the digits paired from the right: abc becomes 0abc, which is 0a bc, and
    // reversed bc 0a.
    if (hex.size() & 1)
        hex = "0" + hex;
    Bytes be = FromHex(hex);
    return Bytes(be.rbegin(), be.rend());
}

// The server's side of the handshake, from the key file's secret: shared = P^s mod p.
class CTestServer {
public:
    // Plays the server's answer to the client's first packet. It sets up both ciphers and returns
    // the seed packet still in the clear, and it must run before Encrypt or Decrypt.
    Bytes Accept(const Bytes &publicPacket, const Bytes &seed) {
        EXPECT_EQ(publicPacket[0], MSGCONN_PACKET_PUBLIC);
        // The second byte is the length of the whole packet, including the two header bytes
        // skipped below.
        EXPECT_EQ(publicPacket[1], publicPacket.size());
        Bytes p = KeyNumber("p"), s = KeyNumber("s");
        CBigNum prime((unsigned)p.size(), p.data()), secret((unsigned)s.size(), s.data());
        CBigNum clientPublic((unsigned)publicPacket.size() - 2, publicPacket.data() + 2);
        CBigNum shared;
        shared.PowMod(&clientPublic, &secret, &prime);
        unsigned bytes;
        const u8 *data = (const u8 *)shared.GetBytes(&bytes);
        // Only the first 20 bytes of the shared number are used. A shorter one leaves the rest of
        // key at zero.
        u8 key[20] = {};
        for (unsigned i = 0; i < 20 && i < bytes; ++i)
            key[i] = data[i];
        // Mixing in the seed gives a different key for each seed even when both secrets stay the
        // same.
        for (unsigned i = 0; i < 20; ++i)
            key[i] ^= seed[i];
        MsgCipherInit(&m_send, 20, key);
        // Both directions start from the same state and then advance separately, each by the bytes
        // that pass its way.
        m_recv = m_send;
        // 22 is the two header bytes and the 20 of the seed.
        Bytes packet = {MSGCONN_PACKET_SEED, 22};
        packet.insert(packet.end(), seed.begin(), seed.end());
        return packet;
    }
    // Each call moves the stream on, so the result must reach the client completely and in order
    // or the two ends fall out of step.
    Bytes Encrypt(const Bytes &plain) { return Apply(&m_send, plain); }
    Bytes Decrypt(const Bytes &cipher) { return Apply(&m_recv, cipher); }

private:
    static Bytes Apply(MsgCipher *cipher, const Bytes &in) {
        Bytes out(in.size());
        MsgCipherApply(cipher, (unsigned)in.size(), in.data(), out.data());
        return out;
    }
    // These hold no usable state until Accept has run, and each Accept starts them afresh.
    MsgCipher m_send, m_recv;
};

// A fixed seed together with the fixed m_secret gives the same key on each run.
static const Bytes SEED = FromHex("000102030405060708090a0b0c0d0e0f10111213");

class MsgConnTest : public ::testing::Test {
protected:
    void SetUp() override {
        MsgChannelListDestroy();
        MsgTest::RegisterChannel();
        // The capture must be in place before a connection is created, because creating one sends
        // the public packet at once.
        MsgConnSetSocketSendForTest(Capture);
        s_writes.clear();
        s_ready.clear();
        s_readyResult = 1;
        MsgTest::Dispatched().clear();
        MsgTest::DispatchResult() = 1;
        // The bytes A0 to B3. With a constant secret each Create produces the same public packet,
        // which lets one recorded transcript be replayed to many connections.
        for (unsigned i = 0; i < 20; ++i)
            m_secret[i] = (u8)(0xA0 + i);
    }
    void TearDown() override {
        // The connection goes first, while its channel is still registered and its writes still
        // end up in Capture.
        if (m_mc)
            MsgConnDestroy(m_mc, FALSE, 0);
        MsgConnSetSocketSendForTest(nullptr);
        MsgChannelListDestroy();
    }

    // Replaces the current connection. The records are cleared after the old one is destroyed, so
    // that they hold only what the new one produces.
    MsgConn *Create() {
        if (m_mc)
            MsgConnDestroy(m_mc, FALSE, 0);
        s_writes.clear();
        s_ready.clear();
        unsigned bytes;
        const void *blob = MsgGetKeyBlob(&bytes);
        m_mc = MsgConnCreate(SOCKET, MSG_TEST_CHANNEL, Ready, bytes, blob, 20, m_secret);
        return m_mc;
    }
    // The plain bytes the server answers with: its seed packet.
    Bytes SeedPacket() {
        // Exactly one write is expected: the public packet and nothing after it.
        EXPECT_EQ(s_writes.size(), 1u);
        return m_server.Accept(s_writes.at(0), SEED);
    }
    // Runs the handshake to the end. A failed ASSERT here returns only from Connect, and the
    // calling test carries on.
    void Connect() {
        ASSERT_TRUE(Create());
        Bytes seed = SeedPacket();
        ASSERT_TRUE(MsgConnReceive(m_mc, seed.data(), (unsigned)seed.size(), nullptr));
        ASSERT_EQ(s_ready, std::vector<unsigned>{0});
        // The public packet is not enciphered, so it must be gone before Sent deciphers what was
        // written.
        s_writes.clear();
    }
    // Everything written since the last call, deciphered.
    Bytes Sent() {
        // The writes are joined first because the cipher runs over a stream of bytes and takes no
        // notice of where one write ends.
        Bytes all;
        for (const Bytes &w : s_writes)
            all.insert(all.end(), w.begin(), w.end());
        s_writes.clear();
        return m_server.Decrypt(all);
    }
    // Takes plain wire bytes as the server would send them and returns what the connection made of
    // them.
    BOOL Receive(const Bytes &plain) {
        Bytes cipher = m_server.Encrypt(plain);
        return MsgConnReceive(m_mc, cipher.data(), (unsigned)cipher.size(), nullptr);
    }

    MsgConn *m_mc = nullptr;
    CTestServer m_server;
    u8 m_secret[20];
};

// Hand-worked wire bytes of one message per field type (ids with bit 15 as the client sends
// them), the arguments that make them, and the record the client unpacks from the same bytes
// coming back under the plain id.
struct FieldCase {
    // The id comes first, then one value per field. A blob or string is passed as a pointer, an
    // array as a count and a pointer, and a group as a count followed by the fields of each
    // repetition.
    std::vector<MsgArg> args;
    const char *wire;      // client to server
    const char *record;    // MsgTest::Describe of the echo
};

static const char16_t s_hello[] = u"Hi\u00e9";
// Shared by messages of different sizes, each of which reads only the length or count it needs
// from the front.
static const u8 s_blob20[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
static const u32 s_words[2] = {0x11223344, 0x55667788};
static const char16_t s_name[] = u"ab";
static const char16_t s_empty[] = u"";

// Counts of strings and arrays take two bytes on the wire and a group count takes one. The first
// row for id 13 is 0d80 for the id, 02 for the group count, 07000000, then 0200 6100 6200 for "ab"
// and 0100 01 for the array; the second repetition is 09000000 with two zero counts. Id 5 sends
// three bytes, which the record widens to four.
static const FieldCase s_fieldCases[] = {
    {{0}, "0080", "0"},
    {{1, 0x12345678}, "018078563412", "1 78563412"},
    {{2, 0x3F800000}, "02800000803f", "2 0000803f"},
    {{3, 0x3F800000, 0xC0000000}, "03800000803f000000c0", "3 0000803f000000c0"},
    {{4, 1, 2, 3}, "0480010000000200000003000000", "4 010000000200000003000000"},
    {{5, 0xABCDEF}, "0580efcdab", "5 efcdab00"},
    {{6, (MsgArg)s_blob20}, "06800102030405060708090a0b0c0d0e0f1011121314",
     "6 0102030405060708090a0b0c0d0e0f1011121314"},
    {{7, 3, (MsgArg)s_blob20}, "07800300010203", "7 #3 010203"},
    {{8, (MsgArg)s_hello}, "088003004800690" "0e900", "8 \"Hi\xe9\""},
    {{9, 0xBEEF}, "0980efbe", "9 efbe0000"},
    {{10, (MsgArg)s_blob20}, "0a80010203040506070809", "10 010203040506070809"},
    {{11, 2, (MsgArg)s_words}, "0b8002004433221188776655", "11 #2 4433221188776655"},
    {{12, 0, (MsgArg)s_words}, "0c800000", "12 #0"},
    {{13, 2, 7, (MsgArg)s_name, 1, (MsgArg)s_blob20, 9, (MsgArg)s_empty, 0, (MsgArg)s_blob20},
     "0d8002070000000200610062000100010900000000000000",
     "13 x2 07000000 \"ab\" #1 01 09000000 \"\" #0"},
    {{13, 0}, "0d8000", "13 x0"},
};

TEST_F(MsgConnTest, EveryFieldTypeRoundTrips) {
    Connect();
    for (const FieldCase &c : s_fieldCases) {
        MsgConnSendArgs(m_mc, c.args.data(), (unsigned)c.args.size());
        // A short message waits in the connection's buffer, so without the flush Sent would find
        // nothing.
        MsgConnFlush(m_mc);
        Bytes wire = Sent();
        EXPECT_EQ(ToHex(wire), c.wire) << "id " << c.args[0];
        // The echo: the same fields under the plain id.
        wire[1] &= 0x7F;
        // Leaves only the record of the echo to compare.
        MsgTest::Dispatched().clear();
        EXPECT_TRUE(Receive(wire));
        EXPECT_EQ(MsgTest::Dispatched(), std::vector<std::string>{c.record});
    }
}

// The send tap sees each message's plain fields (the wire bytes after the id) and its channel,
// whichever way it was sent; without a tap nothing is kept.
static std::vector<std::string> s_sendTapped;

// Formats the fields during the call and does not hold on to the pointer.
static void RecordSendTap(u32 channelId, u32 msgId, const void *fields, unsigned bytes) {
    const Bytes data((const u8 *)fields, (const u8 *)fields + bytes);
    s_sendTapped.push_back(std::to_string(channelId) + " " + std::to_string(msgId) + " " + ToHex(data));
}

TEST_F(MsgConnTest, TheSendTapSeesThePlainFields) {
    Connect();
    s_sendTapped.clear();
    // The tap is global and stays set for later connections, so the test removes it again below.
    MsgConnSetSendTap(RecordSendTap);
    for (const FieldCase &c : s_fieldCases) {
        MsgConnSendArgs(m_mc, c.args.data(), (unsigned)c.args.size());
        MsgConnFlush(m_mc);
        // Sent also keeps the server's stream in step with the client, besides supplying the
        // expected bytes.
        const std::string wire = ToHex(Sent());
        ASSERT_FALSE(s_sendTapped.empty());
        // Four hex digits are the two bytes of the id, which the tap does not get among the
        // fields. It receives the id without bit 15.
        EXPECT_EQ(s_sendTapped.back(), std::to_string(MSG_TEST_CHANNEL) + " " + std::to_string(c.args[0]) + " " +
                                       wire.substr(4))
            << "id " << c.args[0];
    }
    // One call per message, so none was reported twice.
    EXPECT_EQ(s_sendTapped.size(), std::size(s_fieldCases));
    MsgConnSetSendTap(nullptr);
    const MsgArg args[] = {13, 0};
    MsgConnSendArgs(m_mc, args, 2);
    EXPECT_EQ(s_sendTapped.size(), std::size(s_fieldCases));
}

TEST_F(MsgConnTest, RecordSendMatchesArgumentSend) {
    Connect();
    // id 13 as a record: count 1, then room for all 4 repetitions of {u32, 8 chars, count, 6}.
    u8 record[4 + 4 + 4 * (4 + 16 + 4 + 6)] = {};
    // Fields sit at fixed offsets whatever their content: the id at 0, the group count at 4, then
    // the first repetition with its number at 8, 8 characters from 12, the array count at 28 and
    // up to 6 bytes from 32.
    StoreU32Le(record, 13);
    StoreU32Le(record + 4, 1);
    StoreU32Le(record + 8, 7);
    StoreU16Le(record + 12, 'a');
    StoreU16Le(record + 14, 'b');
    StoreU32Le(record + 28, 1);
    record[32] = 1;
    // The size passed is that of the full record, 128 bytes, although only one repetition is in
    // use and only its contents go out.
    MsgConnSend(m_mc, sizeof(record), record);
    MsgConnFlush(m_mc);
    EXPECT_EQ(ToHex(Sent()), "0d800107000000020061006200010001");

    // A 4,096-byte receive field: the largest array.
    Bytes big = {7, 0, 0x00, 0x10};
    // The two bytes after the id are the count, 0x1000 in little-endian order, and this many bytes
    // must follow it.
    for (unsigned i = 0; i < 4096; ++i)
        big.push_back((u8)i);
    EXPECT_TRUE(Receive(big));
    ASSERT_EQ(MsgTest::Dispatched().size(), 1u);
    // The first 16 characters cover the id, the count and four bytes of data.
    EXPECT_EQ(MsgTest::Dispatched()[0].substr(0, 16), "7 #4096 00010203");
}

TEST_F(MsgConnTest, FormatMisuseIsFatal) {
    Connect();
    u8 shortRecord[8] = {1, 0, 0, 0};  // id 1 needs 8 bytes: one over
    u8 record[12] = {1, 0, 0, 0};
    // A record must have exactly the size of its format: 12 bytes are too many for id 1 and the 6
    // below too few.
    EXPECT_EXIT(MsgConnSend(m_mc, sizeof(record), record), testing::ExitedWithCode(1),
                "MsgDefErr: 1");
    EXPECT_EXIT(MsgConnSend(m_mc, 6, shortRecord), testing::ExitedWithCode(1), "MsgDefErr: 1");
    // Id 1 has a single field, so the third value is left over.
    MsgArg tooMany[] = {1, 2, 3};
    EXPECT_EXIT(MsgConnSendArgs(m_mc, tooMany, 3), testing::ExitedWithCode(1), "MsgDefErr: 1");
    char16_t longName[40];
    for (char16_t &c : longName)
        c = u'x';
    // 39 characters and a terminator, which is more than the string field of id 8 can hold.
    longName[39] = 0;
    MsgArg longString[] = {8, (MsgArg)longName};
    EXPECT_EXIT(MsgConnSendArgs(m_mc, longString, 2), testing::ExitedWithCode(1),
                "strLen < MSG_FIELD_COUNT_GET");
    MsgArg overCount[] = {11, 17, (MsgArg)s_words};
    EXPECT_EXIT(MsgConnSendArgs(m_mc, overCount, 3), testing::ExitedWithCode(1),
                "msg <= MSG_FIELD_COUNT_GET");
    // The group of id 13 repeats at most 4 times.
    MsgArg overGroup[] = {13, 5};
    EXPECT_EXIT(MsgConnSendArgs(m_mc, overGroup, 2), testing::ExitedWithCode(1),
                "structCount <= MSG_FIELD_COUNT_GET");
    MsgArg unknown[] = {40};
    EXPECT_EXIT(MsgConnSendArgs(m_mc, unknown, 1), testing::ExitedWithCode(1),
                "messageId < channel->m_sendMsgs.Count");
    // Two bytes cannot hold even the 4-byte id that every record starts with.
    EXPECT_EXIT(MsgConnSend(m_mc, 2, record), testing::ExitedWithCode(1), "bytes >= sizeof");
}

// A transcript of the seed and several messages, fed at every split point and in random
// chunks, must dispatch the same records: splits fall inside ids, u16 counts, strings and
// repeated groups.
TEST_F(MsgConnTest, AnyChunkingGivesOneDispatchSequence) {
    ASSERT_TRUE(Create());
    Bytes publicPacket = s_writes.at(0);
    Bytes plain;
    for (const FieldCase &c : s_fieldCases) {
        Bytes wire = FromHex(c.wire);
        // Clears bit 15 of the id, whose high byte comes second on the wire, to turn a client
        // message into the server's form.
        wire[1] &= 0x7F;
        plain.insert(plain.end(), wire.begin(), wire.end());
    }
    // Accept has to come before Encrypt, since it sets up the cipher. The seed packet goes into
    // the transcript in the clear and only the messages after it are enciphered.
    Bytes transcript = m_server.Accept(publicPacket, SEED);
    Bytes cipher = m_server.Encrypt(plain);
    transcript.insert(transcript.end(), cipher.begin(), cipher.end());

    // Feeds the transcript to a fresh connection in pieces. cuts holds the end offset of each
    // piece, so the last one must be the transcript's size.
    auto run = [&](const std::vector<size_t> &cuts) {
        EXPECT_TRUE(Create());
        MsgTest::Dispatched().clear();
        size_t from = 0;
        for (size_t to : cuts) {
            EXPECT_TRUE(MsgConnReceive(m_mc, transcript.data() + from, (unsigned)(to - from), nullptr));
            from = to;
        }
        return MsgTest::Dispatched();
    };
    // One undivided delivery is the reference that the other splits are compared with.
    std::vector<std::string> expected = run({transcript.size()});
    ASSERT_EQ(expected.size(), std::size(s_fieldCases));
    for (size_t cut = 1; cut < transcript.size(); ++cut)
        ASSERT_EQ(run({cut, transcript.size()}), expected) << "split at " << cut;
    // A fixed seed makes the same cuts on each run.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        std::vector<size_t> cuts;
        for (size_t at = 0; at < transcript.size();) {
            // Pieces are 1 to 9 bytes long. The step is at least 1, so the loop ends, and the last
            // cut is held to the transcript's size.
            at += 1 + random() % 9;
            cuts.push_back(at < transcript.size() ? at : transcript.size());
        }
        ASSERT_EQ(run(cuts), expected) << "round " << round;
    }
}

// packet is the hex of what the server sends first, and ready lists the codes that Ready must have
// been given.
struct HandshakeCase {
    const char *name;
    const char *packet;
    std::vector<unsigned> ready;
};

TEST_F(MsgConnTest, BadHandshakePacketsStopTheConnection) {
    // The second byte must equal the packet's full size for its type. A refusal has 6 bytes, with
    // its code in the last four, and only a complete one is reported through Ready, here as 7. A
    // seed packet has 22 bytes, so 0x15, which is 21, fails, and lengths 0 and 1 are shorter than
    // the header itself.
    const HandshakeCase cases[] = {
        {"refusal", "020607000000", {7}},
        {"short refusal", "0205070000", {}},
        {"seed of 21", "0115000102030405060708090a0b0c0d0e0f101112", {}},
        {"type 3", "0302", {}},
        {"type 0", "0002", {}},
        {"length 1", "0101", {}},
        {"length 0", "0100", {}},
    };
    for (const HandshakeCase &c : cases) {
        ASSERT_TRUE(Create());
        s_ready.clear();
        Bytes packet = FromHex(c.packet);
        EXPECT_FALSE(MsgConnReceive(m_mc, packet.data(), (unsigned)packet.size(), nullptr)) << c.name;
        EXPECT_EQ(s_ready, c.ready) << c.name;
        // A failed connection refuses everything after.
        Bytes seed = m_server.Accept(s_writes.at(0), SEED);
        // The seed is valid this time, so the refusal can only come from the earlier failure.
        EXPECT_FALSE(MsgConnReceive(m_mc, seed.data(), (unsigned)seed.size(), nullptr)) << c.name;
    }
}

TEST_F(MsgConnTest, SplitSeedIsReassembledAndReadyMayRefuse) {
    ASSERT_TRUE(Create());
    Bytes seed = SeedPacket();
    // The first piece ends before the length byte, so the connection cannot yet know how much to
    // wait for. The three pieces of 1, 10 and 11 bytes make up the 22 of the packet.
    EXPECT_TRUE(MsgConnReceive(m_mc, seed.data(), 1, nullptr));
    EXPECT_TRUE(MsgConnReceive(m_mc, seed.data() + 1, 10, nullptr));
    // Ready must not be called until the whole seed has arrived.
    EXPECT_TRUE(s_ready.empty());
    EXPECT_TRUE(MsgConnReceive(m_mc, seed.data() + 11, 11, nullptr));
    EXPECT_EQ(s_ready, std::vector<unsigned>{0});
    EXPECT_EQ(MsgConnGetMode(m_mc), MSGCONN_MODE_ENCRYPTED);

    ASSERT_TRUE(Create());
    s_ready.clear();
    // The seed is good, but a 0 from Ready must still make the receive fail.
    s_readyResult = 0;
    seed = SeedPacket();
    EXPECT_FALSE(MsgConnReceive(m_mc, seed.data(), (unsigned)seed.size(), nullptr));
}

TEST_F(MsgConnTest, ServerErrorsStopTheConnectionWithTheirCode) {
    // plain is the id followed by the count at fault and ends there, so the error has to be raised
    // from the count alone. A string count of 0x20 equals the field's maximum and is refused
    // because the terminator needs a place too.
    struct Case {
        const char *name;
        const char *plain;
        u32 error;
    } cases[] = {
        {"unknown id", "2a00", MSGCONN_ERROR_UNKNOWN_MSG},
        {"string of its maximum", "08002000", MSGCONN_ERROR_COUNT},
        {"array over its maximum", "0b001100", MSGCONN_ERROR_COUNT},
        {"group over its maximum", "0d0005", MSGCONN_ERROR_COUNT},
    };
    for (const Case &c : cases) {
        // Each case needs a new connection, because an error is final for the one that met it.
        Connect();
        EXPECT_FALSE(Receive(FromHex(c.plain))) << c.name;
        EXPECT_EQ(MsgConnGetError(m_mc), c.error) << c.name;
        // Message 0 has no fields and is valid, so it is refused here only because of the earlier
        // error.
        EXPECT_FALSE(Receive(FromHex("0000"))) << c.name;
    }
    Connect();
    // A handler that returns 0 ends the connection with a code of its own.
    MsgTest::DispatchResult() = 0;
    EXPECT_FALSE(Receive(FromHex("0000")));
    EXPECT_EQ(MsgConnGetError(m_mc), MSGCONN_ERROR_HANDLER);
}

TEST_F(MsgConnTest, SendsBeforeTheSeedAreDroppedAndBigSendsSplit) {
    ASSERT_TRUE(Create());
    MsgArg early[] = {1, 5};
    MsgConnSendArgs(m_mc, early, 2);
    // There is no key before the seed arrives, so the message is dropped and not kept for later.
    EXPECT_EQ(MsgConnGetPendingBytes(m_mc), 0u);
    Bytes seed = SeedPacket();
    ASSERT_TRUE(MsgConnReceive(m_mc, seed.data(), (unsigned)seed.size(), nullptr));
    s_writes.clear();

    MsgQueue *queue = MsgQueueCreate(16);
    MsgConnSetQueue(m_mc, queue);
    // With nothing waiting there is no deadline, which the queue reports as infinity.
    EXPECT_TRUE(isinf(MsgQueueGetTimeToFlush(queue)));
    u8 blob[500] = {};
    MsgArg big[] = {MSG_TEST_BIG_SEND, (MsgArg)blob, (MsgArg)blob, (MsgArg)blob, (MsgArg)blob};
    MsgConnSendArgs(m_mc, big, 5);
    ASSERT_EQ(s_writes.size(), 1u);
    // The message takes 2,000 bytes on the wire. A full 1,460 leave at once and the other 540 wait
    // for the queue.
    EXPECT_EQ(s_writes[0].size(), 1460u);
    float wait = MsgQueueGetTimeToFlush(queue);
    // The 16 given to the queue are milliseconds. Some of the delay may have passed already, so
    // only the upper limit is checked.
    EXPECT_LE(wait, 0.016f);
    MsgQueueFlush(queue);
    ASSERT_EQ(s_writes.size(), 2u);
    EXPECT_EQ(s_writes[1].size(), 540u);
    EXPECT_TRUE(isinf(MsgQueueGetTimeToFlush(queue)));
    Bytes wire = Sent();
    EXPECT_EQ(wire[0], MSG_TEST_BIG_SEND);
    EXPECT_EQ(wire[1], 0x80);
    MsgQueueDestroy(queue);
    // The connection outlives its queue without a dangling link.
    MsgConnSendArgs(m_mc, early, 2);
    // Two bytes of id and four of the value stay pending, as no queue is left to flush them.
    EXPECT_EQ(MsgConnGetPendingBytes(m_mc), 6u);
}

TEST_F(MsgConnTest, KeyBlobSettingIsCheckedBeforeUse) {
    CTestDir dir;
    const char *old = getenv("XDG_CONFIG_HOME");
    // Copied at once, since setenv may invalidate the pointer from getenv. After this old only
    // tells whether the variable was set.
    std::string saved = old ? old : "";
    // Settings now go to a temporary directory, so the test neither reads nor changes the user's
    // own.
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);

    unsigned bytes;
    const u8 *blob = (const u8 *)MsgGetKeyBlob(&bytes);
    ASSERT_EQ(bytes, MSG_KEY_BLOB_BYTES);
    EXPECT_EQ(LoadU32Le(blob), MSG_KEY_BLOB_VERSION);
    // The two numbers take 64 bytes each, from offset 8 and offset 72, in little-endian order.
    EXPECT_EQ(Bytes(blob + 8, blob + 72), KeyNumber("p"));
    EXPECT_EQ(Bytes(blob + 72, blob + 136), KeyNumber("S"));

    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
    ASSERT_TRUE(key);
    // The first value is too short. The second has the right length, 272 digits for 136 bytes, but
    // g is not a hex digit.
    const std::u16string bad[] = {u"0100", std::u16string(272, u'g')};
    for (const std::u16string &value : bad) {
        OsRegSetString(key, MSG_SETTING_KEY_BLOB, value.c_str());
        CTestLog log;
        EXPECT_EQ(MsgGetKeyBlob(&bytes), nullptr);
        EXPECT_EQ(bytes, 0u);
        // Passes on the empty result of the lookup, which must yield no connection rather than a
        // crash.
        EXPECT_EQ(MsgConnCreate(SOCKET, MSG_TEST_CHANNEL, Ready, bytes, nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(log.Take().size(), 2u);
    }
    OsRegCloseKey(key);
    // A blob of another version is refused too; nothing is sent.
    u8 other[MSG_KEY_BLOB_BYTES] = {2};
    // Cleared so that the check below proves that nothing was written before the blob was refused.
    s_writes.clear();
    EXPECT_EQ(MsgConnCreate(SOCKET, MSG_TEST_CHANNEL, Ready, sizeof(other), other, 0, nullptr),
              nullptr);
    EXPECT_TRUE(s_writes.empty());
    // A variable that was not set is removed again rather than left empty.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

TEST_F(MsgConnTest, OwnSecretsDifferAndUnregisteredChannelsFail) {
    unsigned bytes;
    const void *blob = MsgGetKeyBlob(&bytes);
    // With no secret passed in, each connection makes its own, so the two public packets must
    // differ.
    MsgConn *a = MsgConnCreate(SOCKET, MSG_TEST_CHANNEL, Ready, bytes, blob, 0, nullptr);
    MsgConn *b = MsgConnCreate(SOCKET, MSG_TEST_CHANNEL, Ready, bytes, blob, 0, nullptr);
    ASSERT_EQ(s_writes.size(), 2u);
    EXPECT_NE(s_writes[0], s_writes[1]);
    // Two header bytes and a public number of at most 64 bytes, the size of p.
    EXPECT_LE(s_writes[0].size(), 66u);
    // The number is sent in whole 4-byte words, which leaves 2 for the header.
    EXPECT_EQ(s_writes[0].size() % 4, 2u);
    // TearDown knows only m_mc, so these two have to be destroyed here.
    MsgConnDestroy(a, FALSE, 0);
    MsgConnDestroy(b, FALSE, 0);
    EXPECT_EQ(MsgConnCreate(SOCKET, 99, Ready, bytes, blob, 0, nullptr), nullptr);
}

TEST(MsgCipherTest, KeysLongerThanTwentyBytesAreFatal) {
    MsgCipher cipher;
    // One byte over the longest key allowed.
    u8 key[21] = {};
    EXPECT_EXIT(MsgCipherInit(&cipher, 21, key), testing::ExitedWithCode(1), "init");
}

// Key streams from Tools/TestServer/vytestsrv/crypto.py, written from the protocol document.
TEST(MsgCipherTest, KeyStreamsMatchThePeer) {
    struct Case {
        const char *key;
        const char *stream;
    } cases[] = {
        {"0000000000000000000000000000000000000000", "af4e978580164a35505abc51cd72dc46"},
        {"0102030405060708090a0b0c0d0e0f1011121314", "e44fbbf34ffcb4ccf14bce25faf6be19"},
        {"010203", "ed9d19b2d61fc6cc8c984a15376f70e6"},
    };
    for (const Case &c : cases) {
        Bytes key = FromHex(c.key);
        MsgCipher cipher;
        MsgCipherInit(&cipher, (unsigned)key.size(), key.data());
        // Enciphering zeros makes the key stream itself appear in out.
        Bytes zero(16), out(16);
        // Two calls: the stream runs on.
        MsgCipherApply(&cipher, 5, zero.data(), out.data());
        // The first call stops after 5 bytes, in the middle of a 4-byte word, and this one must
        // carry on at the sixth byte of the stream.
        MsgCipherApply(&cipher, 11, zero.data(), out.data() + 5);
        EXPECT_EQ(ToHex(out), c.stream) << c.key;
    }
}
