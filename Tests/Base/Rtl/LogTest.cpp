/*
 * Drives the log queues, the log file and the throttled calls through their public functions. Each
 * queue is a separate reader over one store shared by the process: LogMsg appends to it, the
 * helper Read pulls a queue's next text, and LogQueueGetRetainedBytes shows when messages are let
 * go. Because a queue left behind would keep messages alive for later tests, the queue tests
 * destroy their readers, and several then expect zero retained bytes. The death tests pass bad
 * arguments and match the assertion text.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Tests/TestSupport.h"

// Copies the text at once, because the pointer from LogQueueRead is good only until the same queue
// is read again. A null result becomes a marker string, so an empty queue can be compared like any
// other text.
static std::u16string Read(LogQueue q, unsigned *severity = nullptr) {
    unsigned sev;
    const char16_t *text = LogQueueRead(q, &sev);
    if (severity)
        *severity = sev;
    return text ? std::u16string(text) : u"<none>";
}

TEST(LogQueue, ReadersSeeMessagesFromWhereTheyStart) {
    LogQueue startup = LogQueueCreate(0);
    unsigned severity = 0;
    EXPECT_EQ(LogQueueRead(startup, &severity), nullptr);
    // An empty queue reports LOG_NUM_LOGTYPES, one past the last valid severity, so it can't be
    // taken for a real one.
    EXPECT_EQ(severity, (unsigned)LOG_NUM_LOGTYPES);

    LogMsg(LOG_TYPE_ERROR, u"first %d", 1);
    // Flag 0 starts behind everything already logged. LOG_QUEUE_FROM_HEAD starts at the oldest
    // message still kept, which exists here only because startup has not read it yet.
    LogQueue tail = LogQueueCreate(0);
    LogQueue head = LogQueueCreate(LOG_QUEUE_FROM_HEAD);
    EXPECT_EQ(Read(tail), u"<none>");
    EXPECT_EQ(Read(head, &severity), u"first 1");
    EXPECT_EQ(severity, (unsigned)LOG_TYPE_ERROR);
    EXPECT_EQ(Read(head), u"<none>");

    // In a narrow format %s takes narrow text and %S wide text; the char16_t formats in this test
    // file pass wide text to %s.
    LogMsg(LOG_TYPE_PERF, "second %s %S", "narrow", u"wide");
    EXPECT_EQ(Read(tail, &severity), u"second narrow wide");
    EXPECT_EQ(severity, (unsigned)LOG_TYPE_PERF);
    EXPECT_EQ(Read(startup), u"first 1");
    EXPECT_EQ(Read(startup), u"second narrow wide");
    EXPECT_EQ(Read(startup), u"<none>");

    // This reader never fetched the second message, so that one stays retained until head is
    // destroyed.
    LogQueueDestroy(head);
    LogQueueDestroy(tail);
    LogQueueDestroy(startup);
    EXPECT_EQ(LogQueueGetRetainedBytes(), 0u);
    // Without a reader nothing is kept.
    LogMsg(LOG_TYPE_DEBUG, u"unheard");
    EXPECT_EQ(LogQueueGetRetainedBytes(), 0u);
}

TEST(LogQueue, MessagesLiveUntilEveryReaderPassesThem) {
    LogQueue slow = LogQueueCreate(0);
    LogQueue fast = LogQueueCreate(0);
    LogMsg(LOG_TYPE_DEBUG, u"m1");
    // The texts m1 and m2 have equal length, so this figure serves as the unit for the byte checks
    // below.
    size_t oneMessage = LogQueueGetRetainedBytes();
    LogMsg(LOG_TYPE_DEBUG, u"m2");
    ASSERT_EQ(LogQueueGetRetainedBytes(), 2 * oneMessage);

    unsigned severity;
    // The raw pointer is kept on purpose, since a copy made by Read could not show that the stored
    // text survives.
    const char16_t *held = LogQueueRead(fast, &severity);
    EXPECT_EQ(std::u16string(held), u"m1");
    // The slow reader passing m1 leaves it alive for the fast one, which handed it out last.
    EXPECT_EQ(Read(slow), u"m1");
    EXPECT_EQ(Read(slow), u"m2");
    EXPECT_EQ(std::u16string(held), u"m1");
    EXPECT_EQ(LogQueueGetRetainedBytes(), 2 * oneMessage);

    // Moving on releases m1, which slow has already passed. Now m2 is the last text handed to both
    // readers, so one message remains.
    EXPECT_EQ(Read(fast), u"m2");
    EXPECT_EQ(LogQueueGetRetainedBytes(), oneMessage);
    EXPECT_EQ(Read(fast), u"<none>");
    // A read that finds nothing still gives up the text handed out before it; m2 goes when the
    // second reader does this.
    EXPECT_EQ(Read(slow), u"<none>");
    EXPECT_EQ(LogQueueGetRetainedBytes(), 0u);

    // Destroying the reader that alone holds messages frees them.
    LogMsg(LOG_TYPE_DEBUG, u"m3");
    EXPECT_EQ(Read(fast), u"m3");
    EXPECT_EQ(Read(fast), u"<none>");
    EXPECT_EQ(LogQueueGetRetainedBytes(), oneMessage);
    LogQueueDestroy(slow);
    EXPECT_EQ(LogQueueGetRetainedBytes(), 0u);
    LogQueueDestroy(fast);
}

TEST(LogQueue, KeepsOnlyTheNewestMegabyteAndNeverTheTextInUse) {
    LogQueue startup = LogQueueCreate(0);
    LogQueue reader = LogQueueCreate(0);
    LogMsg(LOG_TYPE_ERROR, u"held");
    unsigned severity;
    const char16_t *held = LogQueueRead(reader, &severity);

    // Each message has 5 digits, a space and 900 fillers, 906 units or 1812 bytes of text. 2000 of
    // them make about 3.6 million bytes, enough to force old ones out.
    std::u16string filler(900, u'x');
    const int kMessages = 2000;
    for (int i = 0; i < kMessages; ++i)
        LogMsg(LOG_TYPE_DEBUG, u"%05d %s", i, filler.c_str());
    EXPECT_LE(LogQueueGetRetainedBytes(), LOG_QUEUE_MAX_BYTES);
    // The lower bound shows that trimming stops soon after the total fits: 4096 bytes is room for
    // only about two of these messages.
    EXPECT_GT(LogQueueGetRetainedBytes(), LOG_QUEUE_MAX_BYTES - 4096);
    EXPECT_EQ(std::u16string(held), u"held");

    // The start-up reader gets the held message, then the newest ones in order, the last one
    // included.
    EXPECT_EQ(Read(startup), u"held");
    std::u16string text = Read(startup);
    int first = std::stoi(std::string(text.begin(), text.begin() + 5));
    // Message 0 must have been dropped, otherwise the limit was never reached. The index is read
    // from the five zero-padded digits at the front.
    EXPECT_GT(first, 0);
    int count = 1, last = first;
    while ((text = Read(startup)) != u"<none>") {
        int n = std::stoi(std::string(text.begin(), text.begin() + 5));
        // Numbers must rise by exactly one, so trimming may cut the old end but leave no gap
        // inside the run.
        ASSERT_EQ(n, last + 1);
        last = n;
        ++count;
    }
    EXPECT_EQ(last, kMessages - 1);
    EXPECT_GT(count, 500);
    LogQueueDestroy(reader);
    LogQueueDestroy(startup);
    EXPECT_EQ(LogQueueGetRetainedBytes(), 0u);
}

TEST(LogQueue, OverlongMessagesAreCut) {
    LogQueue q = LogQueueCreate(0);
    std::u16string longText(3000, u'y');
    LogMsg(LOG_TYPE_DEBUG, u"%s", longText.c_str());
    std::string narrow(3000, 'z');
    LogMsg(LOG_TYPE_DEBUG, "%s", narrow.c_str());
    // Both the wide and the narrow text stop at LOG_MAX_CHARS - 1 units, which leaves one for the
    // terminator.
    EXPECT_EQ(Read(q), std::u16string(LOG_MAX_CHARS - 1, u'y'));
    EXPECT_EQ(Read(q), std::u16string(LOG_MAX_CHARS - 1, u'z'));
    LogQueueDestroy(q);
}

TEST(LogFile, WritesSeverityNameAndText) {
    CTestDir dir;
    std::string path = dir.File("Vy.log");
    std::u16string widePath(path.begin(), path.end());
    // The parent directory does not exist, so opening fails and returns 0, the value that means no
    // file.
    EXPECT_EQ(LogFileOpen((widePath + u"/missing/x.log").c_str()), 0u);

    unsigned file = LogFileOpen(widePath.c_str());
    ASSERT_NE(file, 0u);
    LogMsg(LOG_TYPE_ERROR, u"Disk check");
    // The two escaped bytes are one UTF-8 character and must reach the file unchanged. A fatal
    // severity only labels the line here; the process carries on.
    LogMsg(LOG_TYPE_FATAL, "caf\xc3\xa9 %u", 7u);
    LogFileClose(file);
    LogMsg(LOG_TYPE_ERROR, u"after close");
    EXPECT_EQ(TestReadFile(path), "Error: Disk check\nFatal: caf\xc3\xa9 7\n");
}

static u32 s_fakeMs;
static u32 FakeMs() {
    return s_fakeMs;
}

// Takes the line number as a parameter so that one helper can pose as several call sites.
static void LogRepeated(int line, const char16_t *text) {
    LogMsgThrottled(LOG_TYPE_ERROR, "Throttle.cpp", line, u"%s", text);
}

TEST(LogThrottle, RepeatsWithinTenSecondsAreDropped) {
    ExeTimeSetSourceForTest(FakeMs);
    LogQueue q = LogQueueCreate(0);
    const int kMs[] = {0, 5000, 9900, 10100};
    for (int ms : kMs) {
        s_fakeMs = 100000 + ms;
        LogRepeated(10, u"Slow frame");
        LogRepeated(11, u"Slow frame");
    }
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Read(q), u"Slow frame");
        EXPECT_EQ(Read(q), u"Slow frame");
    }
    EXPECT_EQ(Read(q), u"<none>");

    // The finished text is logged as it stands, never read as a format again.
    LogMsgThrottled(LOG_TYPE_DEBUG, __FILE__, __LINE__, "rate %s", "50%d");
    unsigned severity;
    EXPECT_EQ(Read(q, &severity), u"rate 50%d");
    EXPECT_EQ(severity, (unsigned)LOG_TYPE_DEBUG);
    LogQueueDestroy(q);
    // Without this, later tests in the process would keep running on the frozen fake time.
    ExeTimeSetSourceForTest(nullptr);
}

// Readers come and go while other threads log: the handler table and queue stay consistent.
TEST(LogQueue, ReadersComeAndGoWhileThreadsLog) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&stop, t] {
            for (int i = 0; !stop.load(); ++i)
                LogMsg(LOG_TYPE_DEBUG, u"thread %d message %d", t, i);
        });
    for (int round = 0; round < 200; ++round) {
        LogQueue q = LogQueueCreate(round & 1 ? (unsigned)LOG_QUEUE_FROM_HEAD : 0u);
        for (int i = 0; i < 20; ++i)
            Read(q);
        LogQueueDestroy(q);
    }
    // The flag has to be set before the joins, or the writers would loop for ever. They hold a
    // reference to it, so they must also end before it goes out of scope.
    stop.store(true);
    for (std::thread &t : writers)
        t.join();
    EXPECT_EQ(LogQueueGetRetainedBytes(), 0u);
}

TEST(LogDeathTest, BadArgumentsAreFatal) {
    // EXPECT_EXIT runs its statement in a child process and matches this pattern against the
    // child's error output, so an assertion ends the child and not the test run.
    const char *kSeverity = "severity >= 0 && severity < LOG_NUM_LOGTYPES";
    EXPECT_EXIT(LogMsg(LOG_NUM_LOGTYPES, u"x"), ::testing::ExitedWithCode(1), kSeverity);
    EXPECT_EXIT(LogMsg(-1, "x"), ::testing::ExitedWithCode(1), kSeverity);
    EXPECT_EXIT(LogMsgThrottled(7, __FILE__, __LINE__, u"x"), ::testing::ExitedWithCode(1), kSeverity);
    EXPECT_EXIT(LogMsg(LOG_TYPE_DEBUG, (const char16_t *)nullptr), ::testing::ExitedWithCode(1),
                "Assertion: format");
    EXPECT_EXIT(LogMsgV(LOG_TYPE_DEBUG, u"x", nullptr), ::testing::ExitedWithCode(1), "argListPtr");
    EXPECT_EXIT(LogQueueDestroy(nullptr), ::testing::ExitedWithCode(1), "logQ");
}
