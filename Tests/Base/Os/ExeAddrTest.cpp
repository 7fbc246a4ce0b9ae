/*
 * Tests numeric address parsing, comparison and printing directly, then the asynchronous name
 * lookup through a fixture. Lookup results arrive on another thread in OnLookup, which records
 * them in s_done under s_mutex. A test starts its lookups, blocks in WaitForCompletions until
 * enough have arrived, and then holds the mutex while it inspects them. Two substitute resolvers
 * let a test count the resolutions or hold one open. The record list and the resolver hook are
 * global, so the fixture clears the first before each test and removes the second afterwards.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <pthread.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/ExeAddr.h"

static std::string Text(const ExeAddr &addr) {
    char16_t wide[32];
    ExeAddrToString(&addr, wide, 32, EXE_ADDR_FORMAT_HOST_PORT);
    // Narrowing each char16_t to one char loses nothing, because a printed address has only
    // digits, dots and a colon.
    return std::string(wide, wide + std::char_traits<char16_t>::length(wide));
}

TEST(ExeAddrTest, FromStringFollowsItsOwnRules) {
    struct {
        const char16_t *text;
        unsigned defaultPort;
        const char *expected;  // NULL: refused
    } cases[] = {
        {u" \t\n10.0.0.1:80", 0, "10.0.0.1:80"},
        {u"10.1", 6112, "10.1.0.0:6112"},  // missing low bytes are 0, not inet_aton's form
        {u"10", 1, "10.0.0.0:1"},
        {u"0x7f.0.0.01", 5, "127.0.0.1:5"},
        {u"010.0.0.1:0x50", 5, "8.0.0.1:80"},
        {u"1.2.3.4 trailing text", 9, "1.2.3.4:9"},
        {u"1.2.3.4:65535", 0, "1.2.3.4:65535"},
        {u"256.1.1.1", 80, nullptr},
        {u"1.2.3.4.5", 80, nullptr},
        {u"0.0.0.0", 80, nullptr},
        {u"0", 80, nullptr},
        {u"1.2.3.4:0", 80, nullptr},
        {u"1.2.3.4", 0, nullptr},  // no port at all
        {u"1.2.3.4:65536", 80, nullptr},
        {u"1.2.3.4:4294967297", 80, nullptr},  // never wrapped
        {u"1.2.3.4:-1", 80, nullptr},
        {u"1..2", 80, nullptr},
        {u"1.2.", 80, nullptr},
        {u"a.b.c.d", 80, nullptr},
        {u"-1.2.3.4", 80, nullptr},
        {u"", 80, nullptr},
        {u"1.2.3.4x", 80, nullptr},
    };
    for (const auto &c : cases) {
        ExeAddr addr;
        // The junk fill makes the zero check below meaningful: a refused parse must clear the
        // whole struct, not just leave it alone.
        memset(&addr, 0xCD, sizeof(addr));
        BOOL ok = ExeAddrFromString(&addr, c.text, c.defaultPort);
        std::string shown(c.text, c.text + std::char_traits<char16_t>::length(c.text));
        EXPECT_EQ(ok, c.expected != nullptr) << shown;
        if (c.expected) {
            EXPECT_EQ(Text(addr), c.expected) << shown;
            EXPECT_EQ(addr.in.sin_family, AF_INET);
        } else {
            static const ExeAddr zero{};
            EXPECT_EQ(memcmp(&addr, &zero, sizeof(addr)), 0) << shown;
        }
    }
}

TEST(ExeAddrTest, PortsCompareAndText) {
    ExeAddr a, b;
    ASSERT_TRUE(ExeAddrFromString(&a, u"10.0.0.1:80", 0));
    ASSERT_TRUE(ExeAddrFromString(&b, u"10.0.0.1:81", 0));
    EXPECT_EQ(ExeAddrGetPort(&a), 80u);
    EXPECT_TRUE(ExeAddrIsSameHost(&a, &b));
    // Equal addresses: the difference of the ports as stored (network order).
    EXPECT_EQ(ExeAddrCompare(&a, &b), (int)htons(80) - (int)htons(81));
    // On a little-endian machine the stored ports are 0x5000 and 0x5100, so the comparison above
    // yields 20480 - 20736 = -256. With equal ports it yields 0.
    ExeAddrSetPort(81, &a);
    EXPECT_EQ(ExeAddrCompare(&a, &b), 0);
    // Addresses compare as stored: 1.0.0.2 reads larger than 2.0.0.1 on this machine.
    ASSERT_TRUE(ExeAddrFromString(&a, u"2.0.0.1", 1));
    ASSERT_TRUE(ExeAddrFromString(&b, u"1.0.0.2", 1));
    EXPECT_EQ(ExeAddrCompare(&a, &b), -1);
    EXPECT_EQ(ExeAddrCompare(&b, &a), 1);
    EXPECT_FALSE(ExeAddrIsSameHost(&a, &b));
    char16_t text[16];
    ExeAddrToString(&b, text, 16, EXE_ADDR_FORMAT_HOST);
    EXPECT_EQ(std::u16string(text), u"1.0.0.2");
    ExeAddrToString(&b, text, 8, EXE_ADDR_FORMAT_HOST_PORT);  // cut, always terminated
    EXPECT_EQ(std::u16string(text), u"1.0.0.2");
}

// Collects every completion of the lookups of one test.
struct Completion {
    std::u16string name;
    // Copied in the callback, so a test does not depend on how long the callback's array lives.
    std::vector<ExeAddr> addrs;
    std::string thread;
};
static std::mutex s_mutex;
static std::condition_variable s_cond;
static std::vector<Completion> s_done;

// The param is the test's own int counter. It is raised under the same lock that guards s_done, so
// a test holding s_mutex sees both in step.
static void OnLookup(void *param, const char16_t *name, unsigned count, const ExeAddr *addrs) {
    char thread[16] = "";
    pthread_getname_np(pthread_self(), thread, sizeof(thread));
    std::lock_guard<std::mutex> lock(s_mutex);
    // No results must come with a null array, and results with a non-null one.
    EXPECT_EQ(count == 0, addrs == nullptr);
    s_done.push_back({name, std::vector<ExeAddr>(addrs, addrs + count), thread});
    ++*(int *)param;
    s_cond.notify_all();
}

static BOOL WaitForCompletions(size_t n) {
    std::unique_lock<std::mutex> lock(s_mutex);
    // The predicate is tested before sleeping, so a completion that came early is not missed. A
    // lost callback makes this return false after 20 seconds instead of hanging the run.
    return s_cond.wait_for(lock, std::chrono::seconds(20), [&] { return s_done.size() >= n; });
}

class ExeLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_done.clear();
    }
    void TearDown() override { ExeLookupSetResolverForTest(nullptr); }
};

TEST_F(ExeLookupTest, LocalhostWithAPortSuffix) {
    int calls = 0;
    unsigned id = 0;
    ExeAddrLookup(&id, OnLookup, u"localhost:80", 6112, &calls);
    // Lookup ids have the lowest bit set. The cancel test keeps to this when it forms a different
    // id with id + 2.
    EXPECT_EQ(id & 1, 1u);
    ASSERT_TRUE(WaitForCompletions(1));
    std::lock_guard<std::mutex> lock(s_mutex);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(s_done[0].name, u"localhost:80");  // as given, suffix included
    EXPECT_EQ(s_done[0].thread, "ExeLookup");
    ASSERT_FALSE(s_done[0].addrs.empty());
    for (const ExeAddr &addr : s_done[0].addrs) {
        // Accepts the whole 127.x.x.x range, since only the top byte is compared.
        EXPECT_EQ(ntohl(addr.in.sin_addr.s_addr) >> 24, 127u);
        EXPECT_EQ(ExeAddrGetPort(&addr), 80u);
    }
}

static std::atomic<int> s_resolves;
static unsigned CountingResolver(const char *, u32 *addrs, unsigned) {
    ++s_resolves;
    addrs[0] = htonl(0x7F000001);
    return 1;
}

// Nine lookups must give nine completions but just one resolver call, for "notinvalid".
// "host:0x10050" is port 65616, whose low 16 bits are 80, so cutting it to 16 bits would wrongly
// accept it.
TEST_F(ExeLookupTest, RefusedNamesCompleteWithNoneAndNeverReachTheResolver) {
    ExeLookupSetResolverForTest(CountingResolver);
    s_resolves = 0;
    std::u16string longName(EXE_ADDR_LOOKUP_MAX_NAME, u'a');
    const char16_t *refused[] = {
        u"auth.invalid", u"FILE.Srv.INVALID:6112", u"invalid", u"x.invalid.", u"host:70000",
        u"host:0x10050", longName.c_str(),
    };
    int calls = 0;
    for (const char16_t *name : refused)
        ExeAddrLookup(nullptr, OnLookup, name, 80, &calls);
    ExeAddrLookup(nullptr, OnLookup, u"notinvalid", 80, &calls);  // only the suffix counts
    // One character shorter than the refused long name, so its length is allowed and the port
    // 70000, above 65535, is what refuses it.
    ExeAddrLookup(nullptr, OnLookup, longName.substr(1).c_str(), 70000, &calls);  // the default port
    ASSERT_TRUE(WaitForCompletions(arrsize(refused) + 2));
    std::lock_guard<std::mutex> lock(s_mutex);
    EXPECT_EQ(calls, (int)arrsize(refused) + 2);
    EXPECT_EQ(s_resolves.load(), 1);
    for (const Completion &c : s_done)
        EXPECT_EQ(c.addrs.size(), c.name == u"notinvalid" ? 1u : 0u);
}

static std::mutex s_gateMutex;
static std::condition_variable s_gateCond;
static bool s_gateOpen, s_resolverEntered, s_resolverLeft;
// Reports that it was entered, blocks until the test opens the gate, then reports that it is
// leaving. One condition variable serves both directions, hence notify_all and a predicate on each
// wait.
static unsigned GatedResolver(const char *, u32 *addrs, unsigned) {
    std::unique_lock<std::mutex> lock(s_gateMutex);
    s_resolverEntered = true;
    s_gateCond.notify_all();
    s_gateCond.wait(lock, [] { return s_gateOpen; });
    addrs[0] = htonl(0x7F000001);
    s_resolverLeft = true;
    s_gateCond.notify_all();
    return 1;
}

TEST_F(ExeLookupTest, ACancelCompletesAtOnceAndTheLateResultIsDropped) {
    ExeLookupSetResolverForTest(GatedResolver);
    s_gateOpen = s_resolverEntered = s_resolverLeft = false;
    int calls = 0, other = 0;
    unsigned id = 0;
    ExeAddrLookup(&id, OnLookup, u"slow.example", 80, &calls);
    {
        // Waiting for entry makes sure that the cancel meets a lookup already inside the resolver,
        // not one still queued.
        std::unique_lock<std::mutex> lock(s_gateMutex);
        ASSERT_TRUE(s_gateCond.wait_for(lock, std::chrono::seconds(20), [] { return s_resolverEntered; }));
    }
    ExeAddrCancelLookup(OnLookup, id + 2);  // another id: nothing
    // Id 0 cancels without naming one lookup. The gate is still closed, so the completion awaited
    // next cannot be the resolver's answer.
    ExeAddrCancelLookup(OnLookup, 0);
    ASSERT_TRUE(WaitForCompletions(1));
    {
        std::unique_lock<std::mutex> lock(s_gateMutex);
        s_gateOpen = true;
        s_gateCond.notify_all();
        ASSERT_TRUE(s_gateCond.wait_for(lock, std::chrono::seconds(20), [] { return s_resolverLeft; }));
    }
    // A second completion is awaited after the resolver has returned. A late callback for the
    // cancelled lookup recorded by then would make calls 2.
    ExeAddrLookup(nullptr, OnLookup, u"after.invalid", 80, &other);
    ASSERT_TRUE(WaitForCompletions(2));
    std::lock_guard<std::mutex> lock(s_mutex);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(s_done[0].name, u"slow.example");
    EXPECT_TRUE(s_done[0].addrs.empty());
}
