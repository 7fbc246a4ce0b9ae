/*
 * Drives the file client's server layer without sockets or real time. The tests install fake
 * network procedures, fake client procedures and a fake clock, then play the server by calling the
 * lookup, connect, receive and timer entry points directly. What the layer does in response lands
 * in the static record vectors, which the tests compare with expected messages, files and state.
 * The usual order is start, answer the lookups, report a connection, feed an info message, and
 * only then exercise the server that became current. Several tests call SetUp and TearDown
 * themselves to get a fresh start for each case.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/OsReg.h"
#include "Base/Services/Profile.h"
#include "Base/Rtl/Handle.h"
#include "Net/FileCli/FcSrv.h"
#include "Tests/TestSupport.h"

namespace FcSrvTestNs {

typedef std::vector<u8> Bytes;

namespace {

// Advances only when a test changes it, so time limits can be checked to the millisecond. SetUp
// does not reset it; tests rely on differences, not on absolute values.
u32 s_now = 1000000;
u32 FakeMs() {
    return s_now;
}

// One recorded name lookup. The index is what FcSrvOnLookup needs to tell which name is being
// answered.
struct Lookup {
    unsigned index;
    std::u16string name;
    unsigned port;
};
// One recorded connection attempt. Address and preamble are copied, so they can be examined after
// the callback has returned.
struct Connect {
    HFcServer server;
    ExeAddr addr;
    Bytes preamble;
};
// These records are static because the callbacks below are captureless lambdas and can reach no
// fixture member. SetUp empties them.
std::vector<Lookup> s_lookups;
std::vector<Connect> s_connects;
std::vector<std::pair<void *, Bytes>> s_sends;
std::vector<void *> s_disconnects;

struct Received {
    u32 fileId, crc, outputBytes, compressedBytes;
    Bytes data;
};
// Pairs are {program, list}, the reverse of the order in which Info takes and sends the two ids.
std::vector<std::pair<u32, u32>> s_changes;
std::vector<Received> s_files;
std::vector<u32> s_cancels;
// The answer the file callback gives. FALSE makes the layer drop the server that delivered the
// file.
BOOL s_wanted = TRUE;

// The fakes only record. Nothing completes by itself: a test has to report each lookup result,
// connection or failure, which lets it choose the order of events.
const FcSrvNetProcs s_net = {
    [](unsigned index, const char16_t *name, unsigned port) {
        s_lookups.push_back({index, name, port});
    },
    [](HFcServer server, const ExeAddr *addr, const void *data, unsigned bytes) {
        s_connects.push_back({server, *addr, Bytes((const u8 *)data, (const u8 *)data + bytes)});
    },
    [](void *socket, const void *data, unsigned bytes) {
        s_sends.push_back({socket, Bytes((const u8 *)data, (const u8 *)data + bytes)});
        return (BOOL)TRUE;
    },
    [](void *socket) { s_disconnects.push_back(socket); },
    [](void *) {},
};

const FcSrvClientProcs s_client = {
    [](u32 program, u32 list) { s_changes.push_back({program, list}); },
    [](u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, TArray<u8> *data) {
        s_files.push_back({fileId, crc, outputBytes, compressedBytes, Bytes(data->begin(), data->end())});
        return s_wanted;
    },
    [](u32 lastFileId) { s_cancels.push_back(lastFileId); },
};

// Appends the word low byte first, whatever the host's byte order, to match Get32.
void Put32(Bytes *b, u32 v) {
    for (int i = 0; i < 4; ++i)
        b->push_back((u8)(v >> (8 * i)));
}

// Builds one message: sequence byte, type byte, 16-bit size with the low byte first, payload. The
// size counts the 4-byte header too, so a 19,996-byte payload gives 20,000 = 0x4E20, sent as 0x20,
// 0x4E.
Bytes Msg(u8 seq, u8 type, const Bytes &payload) {
    Bytes m{seq, type, (u8)((payload.size() + 4) & 0xFF), (u8)((payload.size() + 4) >> 8)};
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

Bytes Words(std::initializer_list<u32> words) {
    Bytes b;
    for (u32 w : words)
        Put32(&b, w);
    return b;
}

// Builds the type 2 message that makes a connected server a candidate for current. Seven words
// follow the header, 32 bytes in all, with the list id ahead of the program id.
Bytes Info(u8 seq, u32 list, u32 program, u32 alternative = 0) {
    return Msg(seq, 2, Words({0, list, program, 0, 0, 0, alternative}));
}

// The cast on the top byte matters: a u8 promotes to int, and shifting a value of 0x80 or more by
// 24 would not fit in a signed int.
u32 Get32(const Bytes &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

// Messages the client sent to socket, parsed: {type, seq, first word}.
struct Sent {
    // The sequence byte comes first, as on the wire, and the braces in SentTo fill the fields in
    // this order.
    u8 seq, type;
    u32 word, word2;
};
// Joins what was recorded for one socket in sending order. One send may carry several messages, so
// each buffer is walked header by header.
std::vector<Sent> SentTo(void *socket) {
    std::vector<Sent> out;
    for (auto &[s, bytes] : s_sends) {
        if (s != socket)
            continue;
        for (size_t at = 0; at + 4 <= bytes.size();) {
            unsigned size = bytes[at + 2] | bytes[at + 3] << 8;
            // A word the message is too short to hold reads as 0. A bare 4-byte message therefore
            // gives word and word2 both 0.
            out.push_back({bytes[at], bytes[at + 1], size >= 8 ? Get32(bytes, at + 4) : 0,
                           size >= 12 ? Get32(bytes, at + 8) : 0});
            at += size;
        }
    }
    return out;
}

}  // namespace

// Keeps one temporary directory for the whole test, even when the test calls SetUp again, so a
// saved port file outlives a restart within the test.
class FcSrvTest : public ::testing::Test {
protected:
    // Installs clock, settings and fakes before anything starts. Tests also call it by hand,
    // sometimes straight after the framework's own call, so it has to work when run twice in a
    // row.
    void SetUp() override {
        ExeTimeSetSourceForTest(FakeMs);
        setenv("VY_FILE_SERVERS", "127.0.0.1,127.0.0.2,127.0.0.3", 1);
        setenv("VY_FILE_PORTS", "6112,80", 1);
        FcSrvSetNetForTest(&s_net);
        m_portPath = TestU16(m_dir.File("port.ini"));
        FcSrvSetPortPath(m_portPath.c_str());
        FcSrvSetClient(&s_client);
        s_lookups.clear();
        s_connects.clear();
        s_sends.clear();
        s_disconnects.clear();
        s_changes.clear();
        s_files.clear();
        s_cancels.clear();
        s_wanted = TRUE;
    }
    void TearDown() override {
        // Stops first, while the fakes are still installed, so that calls made during the stop are
        // recorded instead of going to the real procedures.
        FcSrvStop();
        FcSrvSetClient(nullptr);
        FcSrvSetNetForTest(nullptr);
        FcSrvSetPortPath(nullptr);
        ExeTimeSetSourceForTest(nullptr);
    }

    // Starts and resolves names 1..3 (groups 0, 1, 2), each to its loopback address.
    void StartResolved() {
        FcSrvStart(FALSE);
        ASSERT_EQ(s_lookups.size(), 3u);
        // The name is itself a loopback address and is simply parsed, with no resolver involved. A
        // count of 1 reports one address, and each answer must lead to a connection attempt at
        // once, hence the three connects checked below.
        for (const Lookup &l : s_lookups) {
            ExeAddr addr;
            std::u16string name = l.name;
            ASSERT_TRUE(ExeAddrFromString(&addr, name.c_str(), l.port));
            FcSrvOnLookup(l.index, 1, &addr);
        }
        ASSERT_EQ(s_connects.size(), 3u);
    }
    // Finds a server by the last byte of its IPv4 address, so 2 means 127.0.0.2. Retries append
    // further entries; the first match is returned, or null if that address was never tried.
    HFcServer ServerAt(unsigned hostByte) {
        for (const Connect &c : s_connects)
            if ((ntohl(c.addr.in.sin_addr.s_addr) & 0xFF) == hostByte)
                return c.server;
        return nullptr;
    }
    // A made-up handle, distinct for each host byte. It is only compared, never dereferenced.
    static void *Sock(unsigned hostByte) { return (void *)(uintptr_t)(0x1000 + hostByte); }

    // Connects the server and feeds its info after latencyMs.
    BOOL Answer(unsigned hostByte, u32 latencyMs, u32 list = 0x1001, u32 program = 0x1006) {
        // Latency is the clock's advance between the connection attempt and the info message. To
        // give several servers latencies from the same start, a test turns s_now back between
        // calls.
        HFcServer server = ServerAt(hostByte);
        EXPECT_TRUE(FcSrvOnConnected(server, Sock(hostByte)));
        s_now += latencyMs;
        return Feed(server, Info(0xF1, list, program));
    }

    // Offers bytes in blocks of `block` the way the socket layer does: unused bytes come again.
    BOOL Feed(HFcServer server, const Bytes &bytes, size_t block = 1 << 20) {
        Bytes pending;
        for (size_t at = 0; at < bytes.size();) {
            size_t n = std::min(block, bytes.size() - at);
            pending.insert(pending.end(), bytes.begin() + (ptrdiff_t)at, bytes.begin() + (ptrdiff_t)(at + n));
            at += n;
            BOOL keep;
            unsigned used = FcSrvReceive(server, pending.data(), (unsigned)pending.size(), &keep);
            if (!keep)
                return FALSE;
            pending.erase(pending.begin(), pending.begin() + used);
        }
        m_left = pending.size();
        return TRUE;
    }

    // One server current (127.0.0.1, 20 ms), its sends cleared.
    HFcServer Current() {
        StartResolved();
        EXPECT_TRUE(Answer(1, 20));
        HFcServer server = FcSrvGetCurrentServer();
        EXPECT_EQ(server, ServerAt(1));
        // Drops what was sent while connecting, so a test sees only what its own steps cause. At
        // this point the sequence byte is still 0xF1.
        s_sends.clear();
        return server;
    }

    CTestDir m_dir;
    std::u16string m_portPath;
    size_t m_left = 0;
};

TEST_F(FcSrvTest, LooksUpOnlyGivenNamesAndSendsThePreamble) {
    StartResolved();
    std::vector<unsigned> indexes;
    for (const Lookup &l : s_lookups)
        indexes.push_back(l.index);
    // Sorted because the order in which the names are looked up is not part of what is checked.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(s_lookups[0].port, 6112u);
    // Five leading bytes, then a message in the usual framing: sequence 0xF1, type 0, size 16,
    // which is the header plus three words. This is where the 0xF1 in the later tests comes from.
    EXPECT_EQ(s_connects[0].preamble,
              (Bytes{1, 0, 0, 0, 0, 0xF1, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(FcGetState(), FILECLI_STATE_CONNECTING);
}

TEST_F(FcSrvTest, ReceiveSplitsAndSizes) {
    // A 20,000-byte message carries the whole file; a small file follows.
    Bytes all = Msg(0xF1, 5, Words({0x77, 19996, 19996, 0xABCD}));
    // The header announces 19,996 bytes, and this message brings them all. Being far larger than
    // the odd block size, it has to be offered repeatedly until it is complete.
    Bytes big = Msg(0xF1, 6, Bytes(19996, 0x5A));
    Bytes header2 = Msg(0xF1, 5, Words({0x78, 4, 4, 1}));
    Bytes small = Msg(0xF1, 6, {1, 2, 3, 4});
    for (const Bytes *m : {&big, &header2, &small})
        all.insert(all.end(), m->begin(), m->end());

    struct Case {
        const char *what;
        size_t block;
    };
    for (const Case &c : {Case{"byte by byte", 1}, Case{"odd blocks", 1459}, Case{"one block", 1 << 20}}) {
        SetUp();
        HFcServer server = Current();
        s_files.clear();
        ASSERT_TRUE(Feed(server, all, c.block)) << c.what;
        ASSERT_EQ(s_files.size(), 2u) << c.what;
        EXPECT_EQ(s_files[0].data, Bytes(19996, 0x5A));
        EXPECT_EQ(s_files[1].data, (Bytes{1, 2, 3, 4}));
        EXPECT_EQ(m_left, 0u);
        TearDown();
    }

    // Sizes: 32,772 is the largest message, 32,773 and 3 are refused.
    struct SizeCase {
        unsigned size;
        bool keep;
    };
    for (SizeCase c : {SizeCase{32772, true}, SizeCase{32773, false}, SizeCase{3, false}}) {
        SetUp();
        HFcServer server = Current();
        Bytes m{0xF1, 1, (u8)(c.size & 0xFF), (u8)(c.size >> 8)};
        // At least 8 bytes are offered even for size 3, so the refusal comes from the size field
        // and not from a lack of data.
        m.resize(std::max(c.size, 8u));
        EXPECT_EQ(Feed(server, m, 1000), c.keep) << c.size;
        EXPECT_EQ(FcSrvGetCurrentServer() != nullptr, c.keep) << c.size;
        TearDown();
    }
}

TEST_F(FcSrvTest, ReceiveSeveralMessagesInOneBlockAndPartialOnesWait) {
    HFcServer server = Current();
    Bytes block = Msg(0xF1, 5, Words({0x55, 8, 8, 7}));
    Bytes d1 = Msg(0xF1, 6, {1, 2, 3});
    Bytes d2 = Msg(0xF1, 6, {4, 5, 6, 7, 8});
    block.insert(block.end(), d1.begin(), d1.end());
    block.insert(block.end(), d2.begin(), d2.begin() + 5);  // d2 cut short
    ASSERT_TRUE(Feed(server, block));
    // The second data message is 9 bytes long, 4 of header and 5 of payload. Its first 5 are here,
    // so the header is readable but the message must stay unconsumed.
    EXPECT_EQ(m_left, 5u);
    EXPECT_TRUE(s_files.empty());
    BOOL keep;
    // Offers the 5 unused bytes again with the 4 missing ones behind them, as a socket layer
    // would. All 9 must now be reported as used.
    Bytes whole(block.end() - 5, block.end());
    whole.insert(whole.end(), d2.begin() + 5, d2.end());
    EXPECT_EQ(FcSrvReceive(server, whole.data(), (unsigned)whole.size(), &keep), whole.size());
    ASSERT_EQ(s_files.size(), 1u);
    EXPECT_EQ(s_files[0].data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(s_files[0].crc, 7u);
}

TEST_F(FcSrvTest, SequenceBytes) {
    struct Case {
        const char *what;
        u8 seq;
        bool keep;
    };
    // The client's seq goes from 0xF1 to 0xF2 with a request.
    const Case cases[] = {
        {"equal to the last echoed", 0xF1, true},
        {"one ahead", 0xF2, true},
        {"two ahead", 0xF3, false},
        {"behind", 0xF0, false},
    };
    for (const Case &c : cases) {
        SetUp();
        HFcServer server = Current();
        FcSrvRequestEntry e{0x10, 0};
        // Sending a request advances the client's sequence byte, which opens the range the server
        // may echo: the last echoed value or the new one.
        FcSrvSendRequests(1, &e);
        EXPECT_EQ(Feed(server, Msg(c.seq, 9, {})), c.keep) << c.what;
        TearDown();
    }

    // Wrap past 0xFF.
    SetUp();
    HFcServer server = Current();
    FcSrvRequestEntry e{0x10, 0};
    u8 expect = 0xF1;
    // Twenty steps from 0xF1 give 0x105, which is 0x05 in a byte. Each reply echoes the new value,
    // so the next request can advance it again.
    for (int i = 0; i < 20; ++i) {
        FcSrvSendRequests(1, &e);
        ++expect;
        ASSERT_TRUE(Feed(server, Msg(expect, 9, {}))) << i;
    }
    u8 acked;
    EXPECT_EQ(FcSrvGetServerSeq(server, &acked), 0x05);
    EXPECT_EQ(acked, 0x05);
}

TEST_F(FcSrvTest, RoundTripWindowsInBothModes) {
    struct Case {
        unsigned mode;
        u32 rtt;
        unsigned expect;
    };
    const Case cases[] = {
        {0, 10000, 32768},  // four fast samples double the window (capped)
        {0, 20000, 8192},   // four slow ones halve it
        {0, 15000, 16384},  // in between: counts reset
        {1, 500, 1024},
        {1, 1000, 512},     // not below 512
    };
    for (const Case &c : cases) {
        SetUp();
        HFcServer server = Current();
        FcSrvSetMode(c.mode);
        FcSrvRequestEntry e{0x10, 0};
        // One round trip per pass: the request advances the sequence byte, and the reply echoing
        // it rtt ms later completes the sample. Four samples are enough for the window to change.
        for (int i = 0; i < 4; ++i) {
            FcSrvSendRequests(1, &e);
            u8 seq = FcSrvGetServerSeq(server, nullptr);
            s_now += c.rtt;
            ASSERT_TRUE(Feed(server, Msg(seq, 9, {})));
        }
        EXPECT_EQ(FcSrvGetServerWindow(server, c.mode), c.expect) << c.mode << " " << c.rtt;
        std::vector<Sent> sent = SentTo(Sock(1));
        unsigned lastWindow = 0;
        for (const Sent &s : sent)
            if (s.type == 16) {
                EXPECT_EQ(s.word, 4u);
                lastWindow = s.word2;
            }
        // An unchanged window is not announced again. In mode 0 that leaves lastWindow at 0, as
        // with 15,000 ms; in mode 1 the 512 from the mode switch is the last one seen.
        unsigned initial = c.mode ? 512 : 0;  // mode 1 was announced by FcSrvSetMode
        EXPECT_EQ(lastWindow, c.expect == (c.mode ? 512u : 16384u) ? initial : c.expect);
        TearDown();
    }
}

TEST_F(FcSrvTest, AcknowledgementsAtTheWindowAndTheLastAtOnce) {
    HFcServer server = Current();
    FcSrvSetRequestsPending(TRUE);
    ASSERT_TRUE(Feed(server, Msg(0xF1, 5, Words({0x99, 40000, 40000, 0}))));
    Bytes chunk(1000, 0x11);
    // 16 chunks make 16,000 bytes, still under the mode 0 window of 16,384, so no acknowledgement
    // may go out yet.
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(Feed(server, Msg(0xF1, 6, chunk)));
    EXPECT_TRUE(SentTo(Sock(1)).empty());
    ASSERT_TRUE(Feed(server, Msg(0xF1, 6, chunk)));  // 17,000 >= 16,384
    std::vector<Sent> sent = SentTo(Sock(1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 7);
    EXPECT_EQ(sent[0].word, 17000u);
    EXPECT_EQ(sent[0].seq, 0xF2);  // advanced before the acknowledgement
    // The rest with nothing else pending: one more acknowledgement at the window (seq stays
    // 0xF2: the server has not echoed it yet), the last one at once when the file completes.
    FcSrvSetRequestsPending(FALSE);
    s_sends.clear();
    // 23,000 bytes remain. The count restarts after an acknowledgement, so 11 pieces of 1,400 give
    // 15,400 and the twelfth reaches 16,800, past the window. The last 6,200 are acknowledged when
    // the file completes.
    for (unsigned left = 40000 - 17000; left;) {
        unsigned n = std::min(left, 1400u);
        ASSERT_TRUE(Feed(server, Msg(0xF1, 6, Bytes(n, 3))));
        left -= n;
    }
    ASSERT_EQ(s_files.size(), 1u);
    EXPECT_EQ(s_files[0].data.size(), 40000u);
    sent = SentTo(Sock(1));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].word, 16800u);
    EXPECT_EQ(sent[1].type, 7);
    EXPECT_EQ(sent[1].word, 23000u - 16800u);
    EXPECT_EQ(sent[1].seq, 0xF2);
    // A further byte beyond the file, or data without a header, drops the server.
    EXPECT_FALSE(Feed(server, Msg(0xF2, 6, {1})));
}

// While held, the acknowledgement due at the window waits and silence is no time-out; the release
// sends it as it would have gone.
TEST_F(FcSrvTest, HeldAcknowledgementGoesOutOnRelease) {
    HFcServer server = Current();
    FcSrvSetRequestsPending(TRUE);
    FcSrvSetReceiveHeld(TRUE);
    ASSERT_TRUE(Feed(server, Msg(0xF1, 5, Words({0x99, 40000, 40000, 0}))));
    for (int i = 0; i < 17; ++i)
        ASSERT_TRUE(Feed(server, Msg(0xF1, 6, Bytes(1000, 0x11))));
    EXPECT_TRUE(SentTo(Sock(1)).empty());
    // Without the hold this much silence with requests pending would drop the server.
    s_now += FCSRV_TIMEOUT_PENDING_MS;
    FcSrvTimerTick();
    EXPECT_TRUE(s_disconnects.empty());
    EXPECT_EQ(FcSrvGetCurrentServer(), server);

    FcSrvSetReceiveHeld(FALSE);
    std::vector<Sent> sent = SentTo(Sock(1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 7);
    EXPECT_EQ(sent[0].word, 17000u);
    EXPECT_EQ(sent[0].seq, 0xF2);
    // The silence is counted afresh from the release, not from the last receipt, so one
    // millisecond short of the limit the server must still be there.
    s_now += FCSRV_TIMEOUT_PENDING_MS - 1;
    FcSrvTimerTick();
    EXPECT_TRUE(s_disconnects.empty());
    // Released below the window: nothing is due, nothing goes.
    s_sends.clear();
    FcSrvSetReceiveHeld(TRUE);
    // Echoes 0xF2, the value the released acknowledgement carried. Only these 1,000 bytes count
    // towards the window now, as the 17,000 have been acknowledged.
    ASSERT_TRUE(Feed(server, Msg(0xF2, 6, Bytes(1000, 0x22))));
    FcSrvSetReceiveHeld(FALSE);
    EXPECT_TRUE(SentTo(Sock(1)).empty());
}

TEST_F(FcSrvTest, FileHeaderRules) {
    struct Case {
        const char *what;
        Bytes msg;
        bool keep;
    };
    // The header's words are file id, output size, compressed size and CRC. The output size must
    // lie between 1 and 0x3F00000, and all four words must be present. Type 16 is one the client
    // sends; coming from a server it is refused.
    const Case cases[] = {
        {"zero output", Msg(0xF1, 5, Words({1, 0, 5, 0})), false},
        {"too large", Msg(0xF1, 5, Words({1, 0x3F00001, 5, 0})), false},
        {"largest", Msg(0xF1, 5, Words({1, 0x3F00000, 5, 0})), true},
        {"short", Msg(0xF1, 5, Words({1, 5, 5})), false},
        {"unknown type", Msg(0xF1, 4, {}), false},
        {"type 16", Msg(0xF1, 16, Words({1, 2})), false},
    };
    for (const Case &c : cases) {
        SetUp();
        HFcServer server = Current();
        EXPECT_EQ(Feed(server, c.msg), c.keep) << c.what;
        TearDown();
    }
    // A second header during a transfer.
    SetUp();
    HFcServer server = Current();
    ASSERT_TRUE(Feed(server, Msg(0xF1, 5, Words({1, 10, 10, 0}))));
    EXPECT_FALSE(Feed(server, Msg(0xF1, 5, Words({2, 10, 10, 0}))));
    // Losing the current server is reported to the client as a change to program 0 and list 0.
    EXPECT_EQ(s_changes.back(), (std::pair<u32, u32>{0, 0}));
}

TEST_F(FcSrvTest, UnwantedFileDropsAndCancelReplyIsPassedOn) {
    HFcServer server = Current();
    ASSERT_TRUE(Feed(server, Msg(0xF1, 15, Words({0x42}))));
    EXPECT_EQ(s_cancels, (std::vector<u32>{0x42}));
    s_wanted = FALSE;
    ASSERT_TRUE(Feed(server, Msg(0xF1, 5, Words({1, 2, 2, 0}))));
    // The refusal comes only once the file is complete, because the client is asked when it is
    // handed the data. The header alone was accepted.
    EXPECT_FALSE(Feed(server, Msg(0xF1, 6, {1, 2})));
    EXPECT_EQ(FcGetState(), FILECLI_STATE_CONNECTING);
}

TEST_F(FcSrvTest, TimeOutsKeepAliveAndPortSave) {
    HFcServer server = Current();
    FcSrvSetRequestsPending(TRUE);
    // With requests pending the limit is 30,000 ms since the last receipt, here the info message
    // fed by Current.
    s_now += 29999;
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), server);
    s_now += 1;
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), nullptr);
    EXPECT_EQ(s_disconnects.back(), Sock(1));
    TearDown();

    SetUp();
    server = Current();
    // With nothing pending, silence first brings a type 8 message at 300,000 ms. Sending it does
    // not restart the idle limit, which still ends at 360,000 ms.
    s_now += 299999;
    FcSrvTimerTick();
    EXPECT_TRUE(SentTo(Sock(1)).empty());
    s_now += 1;
    FcSrvTimerTick();
    std::vector<Sent> sent = SentTo(Sock(1));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 8);
    s_now += 59999;  // idle time-out: 360,000 ms since the last receipt
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), server);
    s_now += 1;
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), nullptr);
    TearDown();

    // A server on the other port: its port is saved after 17 ticks.
    SetUp();
    StartResolved();
    HFcServer first = ServerAt(1);
    FcSrvOnConnectFailed(first);
    s_now += 10001;
    FcSrvTimerTick();  // 127.0.0.1 again, now on port 80
    // The retry reuses the server's handle, which is why ServerAt and Answer still find it by its
    // first entry.
    ASSERT_EQ(s_connects.back().server, first);
    EXPECT_EQ(ExeAddrGetPort(&s_connects.back().addr), 80u);
    ASSERT_TRUE(Answer(1, 10));
    EXPECT_EQ(FcGetClientPort(), 80u);
    // The clock stands still here: the delay before saving is counted in timer ticks, not in
    // milliseconds. After 16 the file is still empty; the next tick writes it.
    for (int i = 0; i < 16; ++i)
        FcSrvTimerTick();
    EXPECT_EQ(TestReadFile(m_dir.File("port.ini")), "");
    FcSrvTimerTick();
    HProfile profile = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(profile, m_portPath.c_str()));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"File", u"ClientPort", 0, 0), 80u);
    HandleClose(profile);
    TearDown();

    // The test directory is unchanged, so this start reads back the port file written above.
    SetUp();
    FcSrvStart(FALSE);
    EXPECT_EQ(FcGetClientPort(), 80u);
}

TEST_F(FcSrvTest, ServerChoice) {
    // Below 200 ms: current at once; a later one replaces it only 50 ms faster.
    StartResolved();
    ASSERT_TRUE(Answer(2, 150, 0x2001, 0x2006));
    EXPECT_EQ(FcSrvGetCurrentServer(), ServerAt(2));
    EXPECT_EQ(s_changes.back(), (std::pair<u32, u32>{0x2006, 0x2001}));
    s_now -= 150;  // the others' attempts started at the same time
    // Server 2 took 150 ms and this one 101, a gain of 49 ms, one short of what a replacement
    // needs. The next case uses 100 ms and does replace it.
    ASSERT_TRUE(Answer(3, 101));
    EXPECT_EQ(FcSrvGetCurrentServer(), ServerAt(2));
    EXPECT_TRUE(s_disconnects.empty() || s_disconnects.back() != Sock(2));
    TearDown();

    SetUp();
    StartResolved();
    ASSERT_TRUE(Answer(2, 150));
    s_now -= 150;
    ASSERT_TRUE(Answer(3, 100));
    EXPECT_EQ(FcSrvGetCurrentServer(), ServerAt(3));
    TearDown();

    // All slower than 200 ms: nothing until every group is settled.
    SetUp();
    StartResolved();
    ASSERT_TRUE(Answer(1, 400, 0x11, 0x16));
    EXPECT_EQ(FcSrvGetCurrentServer(), nullptr);
    s_now -= 400;
    ASSERT_TRUE(Answer(2, 300, 0x21, 0x26));
    EXPECT_EQ(FcSrvGetCurrentServer(), nullptr);
    // Group 2's one server stays silent: it is ready from 3,001 ms after its attempt.
    s_now += 3001 - 300;
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), ServerAt(2));
    TearDown();

    SetUp();
    StartResolved();
    ASSERT_TRUE(Answer(1, 400));
    s_now += 2600 - 1;  // 2,999 ms after the attempts: not settled
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), nullptr);
    // Steps from 2,999 to 3,001 ms, the first moment the two silent groups count as settled.
    s_now += 2;
    FcSrvTimerTick();
    EXPECT_EQ(FcSrvGetCurrentServer(), ServerAt(1));
    TearDown();

    // Ids with bit 31 set are refused: that server is dropped, never chosen.
    SetUp();
    StartResolved();
    EXPECT_FALSE(Answer(2, 150, 0x80001101, 0x2006));
    EXPECT_EQ(FcSrvGetCurrentServer(), nullptr);
}

TEST_F(FcSrvTest, StateWithoutAnswers) {
    FcSrvStart(FALSE);
    EXPECT_EQ(FcGetState(), FILECLI_STATE_DISCONNECTED);
    // Iterates over a copy because a new lookup made during the loop would append to s_lookups and
    // could invalidate the iterators.
    for (const Lookup &l : std::vector<Lookup>(s_lookups))
        FcSrvOnLookup(l.index, 0, nullptr);
    EXPECT_EQ(FcGetState(), FILECLI_STATE_CONNECT_FAILURE);
    size_t before = s_lookups.size();
    // After every lookup has failed, all three names are tried again, but not before 30,000 ms
    // have passed.
    s_now += 29999;
    FcSrvTimerTick();
    EXPECT_EQ(s_lookups.size(), before);
    s_now += 1;
    FcSrvTimerTick();
    EXPECT_EQ(s_lookups.size(), before + 3);
}

TEST_F(FcSrvTest, NamesAndPortsFromSettings) {
    // SetUp has set both variables. They must go so that the built-in values, and later the stored
    // settings, take effect.
    unsetenv("VY_FILE_SERVERS");
    unsetenv("VY_FILE_PORTS");
    const char *old = getenv("XDG_CONFIG_HOME");
    // Copied at once, since the pointer from getenv may not survive the setenv that follows.
    std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);

    // Without settings: the twelve built-in names, each looked up once.
    FcSrvStart(FALSE);
    ASSERT_EQ(s_lookups.size(), 12u);
    std::vector<std::u16string> names;
    for (const Lookup &l : s_lookups) {
        EXPECT_EQ(l.port, 6112u);
        if (l.index == 0 || l.index == 11)
            names.push_back(l.name);
    }
    std::sort(names.begin(), names.end());
    // Indexes count from 0 and the names from 1, so the first and last index belong to File1 and
    // File12.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"File1.marrowin.invalid", u"File12.marrowin.invalid"}));
    FcSrvStop();

    // Entries left empty or not given are never looked up; bad ports fall back to 6112,80.
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
    ASSERT_TRUE(key);
    // The blank middle entry keeps its place in the numbering: the third name is looked up as
    // index 2, not 1.
    OsRegSetString(key, FCSRV_SETTING_SERVERS, u"127.0.0.9, ,127.0.0.7:81");
    OsRegSetString(key, FCSRV_SETTING_PORTS, u"6112,x");
    OsRegCloseKey(key);
    s_lookups.clear();
    // Created before the start so that it catches the message about the unusable port setting.
    CTestLog log;
    FcSrvStart(FALSE);
    std::vector<unsigned> indexes;
    for (const Lookup &l : s_lookups)
        indexes.push_back(l.index);
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<unsigned>{0, 2}));
    bool logged = false;
    for (const std::string &line : log.Take())
        logged = logged || line.find("are not two ports") != std::string::npos;
    EXPECT_TRUE(logged);
    FcSrvStop();
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

}  // namespace FcSrvTestNs
