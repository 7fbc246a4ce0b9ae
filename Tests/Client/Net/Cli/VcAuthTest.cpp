// The authentication client's own state on a temporary archive, fed server messages through a
// socketless connection: the stored file, the preferred-server and installation records, what
// the server sends unasked, sign-in and logout, an empty lookup.
#include <algorithm>
#include <gtest/gtest.h>

#include <string.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcConn.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/Client/Net/Cli/VcAuthLink.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace VcAuthTestNs {

namespace {

struct Posted {
    u32 id;
    std::vector<u8> data;
};
std::vector<Posted> s_posted;
// The lookup's completion posts from its own thread.
std::mutex s_pumpLock;
// Wakes the lookup test. It is notified with s_pumpLock held, and the waiter tests s_pumps under
// the same lock, so a pump posted before the wait starts is still seen.
std::condition_variable s_pumpWake;
unsigned s_pumps;

// Stands in for the client's message posting. Pump requests can come from the lookup's thread, so
// they are only counted, under the lock. Other messages are copied into s_posted, which has no
// lock and so relies on being used from the test's thread alone.
BOOL Post(u32 msgId, const void *data, u32 bytes) {
    if (msgId == VC_SOCKMSG_PUMP) {
        std::lock_guard<std::mutex> lock(s_pumpLock);
        ++s_pumps;
        s_pumpWake.notify_all();
        return TRUE;
    }
    s_posted.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    return TRUE;
}

// Timer requests are dropped, so no timed callback runs through these seams and each step of a
// test happens only when the test makes it.
void NoTimerAdd(float, VcTimerProc, u32) {}
void NoTimerRemove(VcTimerProc, u32) {}
const VcTimerSeams kTimers = {NoTimerAdd, NoTimerRemove};

// The client's time in seconds, read through Clock. SetUp does not reset it, so a test that moves
// it has to put it back.
u32 s_now = 1000000;
u32 Clock() {
    return s_now;
}

// Reads a u32 in host byte order. It uses memcpy because the offset need not be aligned, and it
// checks no bounds: data must hold at least offset + 4 bytes.
u32 At(const std::vector<u8> &data, unsigned offset) {
    u32 v;
    memcpy(&v, data.data() + offset, 4);
    return v;
}

class VcAuthTest : public PropContextTest {
protected:
    void SetUp() override {
        m_path = TestU16(m_dir.File("local.dat"));
        OpenArchive();
        PropContextTest::SetUp();
        MsgChannelListDestroy();
        VcAuthResetForTest();
        VcAuthSetClockForTest(Clock);
        VcSetPostProcForTest(Post);
        VcSetTimersForTest(&kTimers);
        s_posted.clear();
        s_pumps = 0;
    }
    // The session is closed first, while the handler, the post procedure and the timer seams are
    // still in place. The archive, opened first in SetUp, goes last.
    void TearDown() override {
        m_link.Close();
        VcAuthUnregister();
        VcAuthResetForTest();
        VcAuthSetClockForTest(nullptr);
        VcSetPostProcForTest(nullptr);
        VcSetTimersForTest(nullptr);
        MsgChannelListDestroy();
        PropContextTest::TearDown();
        CloseArchive();
    }
    void OpenArchive() {
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        FileSetDefaultArchive(m_archive);
    }
    // Does nothing when the archive never opened or is already closed. The wait follows the
    // handle's close, so that the file is done with before the temporary directory member is
    // destroyed.
    void CloseArchive() {
        if (!m_archive)
            return;
        HandleClose(m_archive);
        m_archive = nullptr;
        ExeFileWaitClosedForTest(m_path.c_str());
    }
    // The null archive argument means the default one, so OpenArchive must have run before this or
    // ReadStream is used.
    static void WriteStream(u32 file, unsigned stream, const void *data, unsigned bytes) {
        HFile f = FileOpenArchiveStream(nullptr, file, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(f, nullptr);
        FileWrite(f, data, bytes);
        HandleClose(f);
    }
    // A stream that cannot be opened reads as empty, so callers cannot tell it from a stream of no
    // bytes. The bytes are copied out before the file's buffer is released.
    static std::vector<u8> ReadStream(u32 file, unsigned stream) {
        HFile f = FileOpenArchiveStream(nullptr, file, stream, FILE_OPEN_READ, nullptr);
        if (!f)
            return {};
        unsigned bytes = 0;
        const u8 *data = (const u8 *)FileRead(f, &bytes);
        std::vector<u8> out(data, data + bytes);
        FileReleaseData(f, data);
        HandleClose(f);
        return out;
    }
    // Registered, connected and welcomed: the session is current.
    void Welcome() {
        // Registration comes before the link opens. The welcome is ten bytes on the wire: id 01
        // 00, then 77 as 4D 00 00 00 and 5 as 05 00 00 00. The final check holds the session to
        // being current, which later requests need to be sent at once.
        VcAuthRegister();
        ASSERT_TRUE(m_link.Open());
        ASSERT_TRUE(m_link.Feed(VcWire(0x01).U32(77).U32(5)));
        u32 id;
        ASSERT_EQ(VcAuthGetConnection(&id), 0);
    }
    bool Posts(u32 id) {
        for (const Posted &p : s_posted)
            if (p.id == id)
                return true;
        return false;
    }
    // Gives the newest message with this id, or null. The test i-- compares before it decrements,
    // so the body sees size - 1 down to 0 and an empty list is never entered. The pointer goes
    // into s_posted and is good only until the next post or clear.
    const Posted *Last(u32 id) {
        for (size_t i = s_posted.size(); i--;)
            if (s_posted[i].id == id)
                return &s_posted[i];
        return nullptr;
    }
    // A sign-in answered with the server's replies (fixed address, so no lookup; the connection
    // layer is stopped, so no socket).
    void SignIn(u32 status = 0) {
        VcSetAuthServer(u"127.0.0.1:1");
        VcAuthConnect(0, nullptr);
        Welcome();
        u8 user[16] = {1}, token[16] = {2};
        VcAuthSignIn(user, token, u"");
        VcTransaction *t = VcTransFirst();
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->m_state, (u32)VC_STATE_AWAITING);
        // The replies must carry this id to reach the request. It is copied because the
        // transaction is no longer in the list after the pump.
        u32 trans = t->m_transId;
        // Distinct fill bytes let the logout test tell the account id, which stays, from the
        // character id, which is zeroed.
        u8 account[16], character[16];
        memset(account, 0xA1, 16);
        memset(character, 0xC1, 16);
        // Pairs of little-endian u16 values, feature then count. Array prefixes the length in
        // bytes, here 8, not the number of pairs.
        std::vector<u8> features = {9, 0, 1, 0, 4, 0, 6, 0};  // {9: 1}, {4: 6}
        // The values come back in the account view: 21 as territory, 23 as accountValue and the
        // final 2 as paidRenames. LogoutKeepsTheAccountButNotTheCharacter checks them, so change
        // both together.
        ASSERT_TRUE(m_link.Feed(VcWire(0x11).U32(trans).U32(21).U32(22).Zeros(16).Bytes(account, 16)
                                    .Bytes(character, 16).U32(23).Array(features).U8(1).U32(2)));
        ASSERT_TRUE(m_link.Feed(VcWire(0x14).U32(trans).U32(1)));
        // The status given to SignIn travels in this character record and is what VcFindCharacter
        // later returns as serverValue.
        ASSERT_TRUE(m_link.Feed(VcWire(0x07).U32(trans).Bytes(character, 16).U32(status).Str(u"Ada").Array({})));
        ASSERT_TRUE(m_link.Feed(VcWire(0x1b).U32(trans).U32(0).U32(0).U32(0)));
        // The replies alone do not take the request off the list; the pump does that once the last
        // of them, 0x1b, has been fed.
        VcTransPump();
        ASSERT_EQ(VcTransGetCount(), 0u);
        ASSERT_TRUE(VcIsLoggedIn());
    }

    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    VcAuthLink m_link;
};

// Builds a stored file as the server sends it: u32 plain size, u32 CRC of the plain bytes, then
// the compressed data. A nonzero crcDelta spoils only the CRC. The buffer has room for
// plain.size() compressed bytes, so use input that shrinks, such as repeating text.
std::vector<u8> StoredFile(const std::vector<u8> &plain, u32 crcDelta = 0) {
    std::vector<u8> out(8 + plain.size());
    unsigned packed = 0;
    CmpCompress(out.data() + 8, &packed, plain.data(), (unsigned)plain.size(), nullptr, 0, 0);
    out.resize(8 + packed);
    u32 size = (u32)plain.size(), crc = CrcCompute(0, plain.data(), size) + crcDelta;
    memcpy(out.data(), &size, 4);
    memcpy(out.data() + 4, &crc, 4);
    return out;
}

TEST_F(VcAuthTest, StoredFileIsReplacedOnlyWhenWholeAndChecked) {
    std::vector<u8> old = {'o', 'l', 'd'};
    WriteStream(10, 0, old.data(), (unsigned)old.size());
    std::vector<u8> text(6000);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = (u8)("stored file "[i % 12]);
    // The order matters: the refused files come first and must leave "old" in place, since the
    // accepted one overwrites it.
    struct Case {
        const char *name;
        std::vector<u8> file;
        std::vector<u8> expect;
    } cases[] = {
        {"bad CRC", StoredFile(text, 1), old},
        {"over the cap", std::vector<u8>(VC_STORED_FILE_MAX + 1, 0x55), old},
        {"accepted", StoredFile(text), text},
    };
    Welcome();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s_posted.clear();
        CTestLog log;
        // Sent in pieces of at most 4096 bytes, the last one shorter; 5000 bytes would go as 4096
        // and 904. The client has to join them before it can check anything.
        for (size_t at = 0; at < c.file.size(); at += 4096) {
            std::vector<u8> chunk(c.file.begin() + at, c.file.begin() + std::min(c.file.size(), at + 4096));
            ASSERT_TRUE(m_link.Feed(VcWire(0x17).Array(chunk)));
        }
        // An empty piece marks the end of the file, and only then is the outcome decided. The
        // interface is told in each case, refused or accepted.
        ASSERT_TRUE(m_link.Feed(VcWire(0x17).Array({})));
        EXPECT_EQ(ReadStream(10, 0), c.expect);
        EXPECT_TRUE(Posts(VC_MSG_STORED_FILE));
        bool capLogged = false;
        for (const std::string &line : log.Take())
            capLogged |= line.find("stored file exceeds") != std::string::npos;
        // The log line belongs to the size limit alone: a file with a bad CRC must not produce it,
        // and one byte over the limit must.
        EXPECT_EQ(capLogged, c.file.size() > VC_STORED_FILE_MAX);
    }
}

TEST_F(VcAuthTest, PreferredRecordIsUsedForTwelveHours) {
    ExeAddr addr;
    ASSERT_TRUE(ExeAddrFromString(&addr, u"10.1.2.3", 6112));
    VcAuthConnect(0, &addr);  // no fixed address: becomes preferred (the lookup finds nothing)
    struct Case {
        u32 age;
        bool used;
    } cases[] = {{0, true}, {43199, true}, {43200, false}, {43201, false}};
    // The record was stamped with this time by VcAuthConnect above, so each case's age is counted
    // from it. Twelve hours are 43200 seconds, and the limit itself is already too old: 43199 is
    // used, 43200 is not.
    u32 written = s_now;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age);
        VcAuthResetForTest();  // read back from the archive
        s_now = written + c.age;
        const ExeAddr *preferred = VcAuthGetPreferredAddress();
        EXPECT_EQ(preferred != nullptr, c.used);
        if (preferred) {
            EXPECT_EQ(ExeAddrCompare(preferred, &addr), 0);
        }
    }
    s_now = written;
}

TEST_F(VcAuthTest, InstallationIdRules) {
    char16_t computer[256];
    OsGetComputerName(arrsize(computer), computer);
    // Must be computed as the client does it, or the "same computer" case would look like another
    // machine.
    u32 hash = StrHashI(computer, 256);
    // The record is a 16-byte id, a u32 count of generations at 16 and a u32 computer hash at 20.
    // A foreign hash with count 2 gives a new id and count 3; with count 3 the id is kept. A
    // 23-byte record counts as none, so the count starts again at 1.
    struct Case {
        const char *name;
        unsigned bytes;
        u32 times, hash;
        bool kept;
        u32 timesAfter;
    } cases[] = {
        {"none", 0, 0, 0, false, 1},
        {"same computer", 24, 1, hash, true, 1},
        {"other computer", 24, 2, hash + 1, false, 3},
        {"other computer, regenerated three times", 24, 3, hash + 1, true, 3},
        {"short record", 23, 1, hash, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VcAuthResetForTest();
        u8 record[24];
        memset(record, 0x5A, 16);
        memcpy(record + 16, &c.times, 4);
        memcpy(record + 20, &c.hash, 4);
        if (c.bytes)
            WriteStream(2, 1, record, c.bytes);
        else
            FileArchiveDelete(nullptr, 2);
        const u8 *id = VcAuthGetInstallationId();
        EXPECT_EQ(memcmp(id, record, 16) == 0, c.kept);
        std::vector<u8> after = ReadStream(2, 1);
        ASSERT_EQ(after.size(), 24u);
        EXPECT_EQ(memcmp(after.data(), id, 16), 0);
        EXPECT_EQ(At(after, 16), c.timesAfter);
        // A kept record is not rewritten for this computer: the foreign hash + 1 stays. A new id
        // is stored with this computer's hash.
        EXPECT_EQ(At(after, 20), c.kept ? c.hash : hash);
        // Read once per run.
        EXPECT_EQ(VcAuthGetInstallationId(), id);
    }
}

TEST_F(VcAuthTest, UnaskedMessagesFillTheListAndReachTheInterface) {
    Welcome();
    u8 id[16];
    memset(id, 0x33, 16);
    std::u16string text(255, u'x');
    ASSERT_TRUE(m_link.Feed(VcWire(0x10).U32(4).U32(0).Bytes(id, 16).Str(u"From").Str(u"To").Str(text)));
    // The second id differs from the first in one byte only, so the lookups below also show that
    // entries are not mixed up.
    id[0] = 0x34;
    ASSERT_TRUE(m_link.Feed(VcWire(0x12).U32(5).U32(0).Bytes(id, 16).Str(u"B").Str(u"").Str(u"hi")));
    ASSERT_NE(Last(VC_MSG_MESSAGE_ADDED), nullptr);
    EXPECT_EQ(Last(VC_MSG_MESSAGE_ADDED)->data, std::vector<u8>(id, id + 16));
    ASSERT_TRUE(m_link.Feed(VcWire(0x13).U32(9)));
    ASSERT_NE(Last(VC_MSG_MESSAGE_LIST), nullptr);
    // Both messages, from 0x10 and 0x12, are in the list by the time 0x13 arrives, hence the count
    // of 2.
    EXPECT_EQ(At(Last(VC_MSG_MESSAGE_LIST)->data, 0), 2u);
    ASSERT_NE(Last(VC_MSG_SERVER_TEXT), nullptr);
    EXPECT_EQ(Last(VC_MSG_SERVER_TEXT)->data.size(), VC_SERVER_TEXT_BYTES);
    EXPECT_EQ(At(Last(VC_MSG_SERVER_TEXT)->data, 0), 9u);
    // A server text copies only what its record holds: nothing left over from a longer record.
    ASSERT_TRUE(m_link.Feed(VcWire(0x04).U32(0).Str(std::u16string(1500, u'y'))));
    // This record is 18 bytes, far shorter than the 1500-character one just before it, so bytes
    // left over from that one would show up in the check for zeros.
    ASSERT_TRUE(m_link.Feed(VcWire(0x0d).U32(1).U32(2).Str(u"a").Str(u"b")));
    const std::vector<u8> &t = Last(VC_MSG_SERVER_TEXT)->data;
    ASSERT_EQ(t.size(), VC_SERVER_TEXT_BYTES);
    EXPECT_EQ(At(t, 4), 2u);
    // Two u32 values take the first 8 bytes, then each string has a field of 512 bytes: "a" is at
    // 8, "b" at 520, and from 1032 on there must be only zeros.
    EXPECT_EQ(t[8], 'a');
    EXPECT_EQ(t[8 + 512], 'b');
    EXPECT_EQ(std::count(t.begin() + 8 + 1024, t.end(), 0), (long)(t.size() - 8 - 1024));
    VcMessageEntry e;
    ASSERT_TRUE(VcGetMessageEntry(id, &e));
    EXPECT_EQ(e.value, 5u);
    EXPECT_EQ(std::u16string(e.name), u"B");
    EXPECT_EQ(std::u16string(e.text), u"hi");
    id[0] = 0x33;
    ASSERT_TRUE(VcGetMessageEntry(id, &e));
    EXPECT_EQ(std::u16string(e.text), text);

    // 0x0c: {value, name, text and terminator}; 0x20: widened fields in the interface's order.
    ASSERT_TRUE(m_link.Feed(VcWire(0x0c).U32(3).Str(u"Bo").Str(u"yo")));
    ASSERT_NE(Last(VC_MSG_NOTICE_0C), nullptr);
    // 44 bytes for the value and the fixed name field, then "yo" with its terminator: three
    // characters of two bytes, 6 in all.
    EXPECT_EQ(Last(VC_MSG_NOTICE_0C)->data.size(), 44u + 6u);
    ASSERT_TRUE(m_link.Feed(VcWire(0x20).U32(0x11223344).U16(0x5566).U8(7).U8(8).Str(u"N")));
    const std::vector<u8> &n = Last(VC_MSG_NOTICE_20)->data;
    // A name field of 40 bytes and four u32 values make 56. The u16 sent second on the wire comes
    // last here, at 52, after the two u8 values.
    ASSERT_EQ(n.size(), 56u);
    EXPECT_EQ(n[0], 'N');
    EXPECT_EQ(At(n, 40), 0x11223344u);
    EXPECT_EQ(At(n, 44), 7u);
    EXPECT_EQ(At(n, 48), 8u);
    EXPECT_EQ(At(n, 52), 0x5566u);

    // 0x18 replaces the features (kept sorted); 0x1f with unequal counts stops the connection.
    ASSERT_TRUE(m_link.Feed(VcWire(0x18).U32(0).Zeros(16).Array({8, 0, 2, 0, 3, 0, 5, 0})));
    EXPECT_EQ(VcGetAccountFeatureCount(3), 5u);
    EXPECT_EQ(VcGetAccountFeatureCount(8), 2u);
    EXPECT_TRUE(Posts(VC_MSG_FEATURES));
    // Each array is complete for its own count, 3 * 4 = 12 and 4 * 4 = 16 bytes, so only the
    // unequal counts can cause the refusal. It has to stay the last message, because the
    // connection stops here.
    EXPECT_FALSE(m_link.Feed(VcWire(0x1f).U32(1).U16(3).Zeros(12).U16(4).Zeros(16)));
}

TEST_F(VcAuthTest, LogoutKeepsTheAccountButNotTheCharacter) {
    SignIn();
    VcAccountView view;
    VcAuthGetAccount(&view);
    EXPECT_EQ(std::u16string(view.characterName), u"Ada");
    EXPECT_EQ(VcGetAccountFeatureCount(4), 6u);
    // Puts one message in the list, so that the count of 0 after logout shows it was emptied.
    ASSERT_TRUE(m_link.Feed(VcWire(0x10).U32(4).U32(0).Zeros(16).Str(u"").Str(u"").Str(u"")));
    s_posted.clear();
    VcLogout();
    ASSERT_NE(Last(VC_MSG_LOGIN_STATE), nullptr);
    EXPECT_EQ(At(Last(VC_MSG_LOGIN_STATE)->data, 0), 0u);
    EXPECT_FALSE(VcAuthIsSignedIn());
    VcAuthGetAccount(&view);
    EXPECT_EQ(view.characterName[0], 0);
    EXPECT_EQ(view.characterCount, 0u);
    EXPECT_EQ(view.featureCount, 0u);
    EXPECT_EQ(VcAuthGetMessageCount(), 0u);
    u8 zero[16] = {}, account[16];
    memset(account, 0xA1, 16);
    EXPECT_EQ(memcmp(view.characterId, zero, 16), 0);
    EXPECT_EQ(memcmp(view.accountId, account, 16), 0);
    EXPECT_EQ(view.territory, 21u);
    EXPECT_EQ(view.accountValue, 23u);
    EXPECT_EQ(view.paidRenames, 2u);
}

// The selection refuses play on the status; lost, a character due a rename would play.
TEST_F(VcAuthTest, ACharactersStatusIsKept) {
    SignIn(107);
    CharSummary c = {};
    ASSERT_TRUE(VcFindCharacter(u"Ada", &c));
    EXPECT_EQ(c.serverValue, 107u);
}

TEST_F(VcAuthTest, ALostConnectionEndsTheAwaitedRequestWith7) {
    SignIn();
    u8 user[16] = {}, token[16] = {};
    VcAuthSignIn(user, token, u"Ada");
    ASSERT_EQ(VcTransFirst()->m_state, (u32)VC_STATE_AWAITING);
    // The first sign-in already posted a result and a login state; without the clear, Last could
    // find those instead of the ones caused by the drop.
    s_posted.clear();
    m_link.Drop();
    VcTransPump();
    ASSERT_NE(Last(VC_MSG_SIGN_IN), nullptr);
    EXPECT_EQ(At(Last(VC_MSG_SIGN_IN)->data, 0), (u32)VC_ERROR_LOST);
    // Lost while signed in: logged out for the interface.
    EXPECT_EQ(At(Last(VC_MSG_LOGIN_STATE)->data, 0), 0u);
}

TEST_F(VcAuthTest, TwoRequestsInARowAreSentOneAfterTheOther) {
    VcSetAuthServer(u"127.0.0.1:1");
    VcAuthConnect(0, nullptr);
    Welcome();
    u8 user[16] = {}, token[16] = {};
    VcAuthSignIn(user, token, u"A");
    VcAuthSignIn(user, token, u"B");
    ASSERT_EQ(VcTransGetCount(), 2u);
    VcTransaction *first = VcTransFirst();
    EXPECT_EQ(first->m_state, (u32)VC_STATE_AWAITING);
    EXPECT_EQ(first->m_next->m_state, (u32)VC_STATE_NEW);
    // Taken while the first request is still in the list, to show afterwards that the one
    // remaining is the second.
    u32 second = first->m_next->m_transId;
    // Ends the first request with error 3. The single pump below then both removes it and sends
    // the second.
    ASSERT_TRUE(m_link.Feed(VcWire(0x03).U32(first->m_transId).U32(3)));
    VcTransPump();
    ASSERT_EQ(VcTransGetCount(), 1u);
    EXPECT_EQ(VcTransFirst()->m_transId, second);
    EXPECT_EQ(VcTransFirst()->m_state, (u32)VC_STATE_AWAITING);
}

TEST_F(VcAuthTest, AnEmptyLookupEndsRequestsWith26) {
    // Unlike the tests with a fixed address, this one needs the connection layer running, because
    // the lookup completes through it on another thread.
    VcConnInit(6112, 1);
    VcAuthRegister();
    u8 user[16] = {}, token[16] = {};
    VcAuthSignIn(user, token, u"A");  // the name is under .invalid: no address, no query
    {
        std::unique_lock<std::mutex> lock(s_pumpLock);
        ASSERT_TRUE(s_pumpWake.wait_for(lock, std::chrono::seconds(20), [] { return s_pumps > 0; }));
    }
    // The lookup's thread only asks for a pump. The request ends when that message is handled on
    // this thread, so no result may exist before the call below.
    EXPECT_EQ(Last(VC_MSG_SIGN_IN), nullptr);
    VcSrvHandleMessage(VC_SOCKMSG_PUMP, nullptr, 0);
    ASSERT_NE(Last(VC_MSG_SIGN_IN), nullptr);
    EXPECT_EQ(At(Last(VC_MSG_SIGN_IN)->data, 0), (u32)VC_ERROR_NO_ADDRESS);
    VcConnShutdown();
}

}  // namespace

}  // namespace VcAuthTestNs
