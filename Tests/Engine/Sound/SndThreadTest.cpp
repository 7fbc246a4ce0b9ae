// The decode thread on the recording device: whole-file decodes against a plain decode of the same
// data, streams and their refills with the cursor moved by the test, fade-outs on an injected
// clock, and the life of tasks and their handles. Passes are run on demand; nothing waits on time.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/Support/SndRecordingDevice.h"
#include "Tests/TestSupport.h"

namespace snd_thread_test {

constexpr u32 KIB = 1024;
// 44.1 kHz stereo: one frame, and the ring of a stream.
constexpr u32 Q = 4608;
// 152 * 4608 = 700416 bytes, just under four seconds at 44100 * 4 bytes a second.
constexpr u32 RING = 152 * Q;

// The milliseconds Now reports in place of real time. Atomic, so a read on another thread while a
// test moves it is well defined.
std::atomic<u32> s_nowMs;
u32 Now() {
    return s_nowMs.load();
}

// A file made by repeating the frames of a committed fixture (Tools/sound/mp3rep.py).
const std::string &Repeated(const char *source, u32 bytes, long lead = -1, long trail = 0) {
    // Each distinct argument string is made once per process. A std::map does not move its
    // elements, so references already handed out stay valid as more files are added.
    static std::map<std::string, std::string> s_made;
    std::string args = "'" + TestDataPath((std::string("Sound/") + source).c_str()) + "', sys.argv[1], '" +
                       std::to_string(bytes) + "'";
    // A negative lead, the default, leaves --amp out altogether, whereas 0 and 0 still pass it
    // with zero skips.
    if (lead >= 0)
        args += ", '--amp', '" + std::to_string(lead) + "', '" + std::to_string(trail) + "'";
    std::string &made = s_made[args];
    if (made.empty()) {
        // Python evaluates the new list before assigning it, so the sys.argv[1] inside args still
        // reads the argument this script was started with.
        const std::string script = "import runpy, sys\nsys.argv = ['mp3rep', " + args +
                                   "]\nrunpy.run_path('" VY_SOURCE_DIR "/Tools/sound/mp3rep.py', run_name='__main__')\n";
        made = TestPythonOutput(script.c_str());
    }
    return made;
}

// The PCM of a plain frame-by-frame decode.
std::vector<u8> PlainDecode(const std::string &data) {
    Mp3Startup();
    Mp3Stream *mp = new Mp3Stream;
    std::vector<u8> pcm;
    // Data that does not open gives an empty result.
    if (Mp3Open(mp, data.data(), (unsigned)data.size(), nullptr)) {
        for (;;) {
            const size_t used = pcm.size();
            // Makes room for the largest frame, then cuts back to what was written. The decoder
            // lowers room by its output, so a frame of 4608 bytes makes the vector grow by exactly
            // 4608.
            pcm.resize(used + MP3_MAX_FRAME_PCM_BYTES);
            // Taken after the resize, which may move the buffer.
            u8 *dst = pcm.data() + used;
            unsigned room = MP3_MAX_FRAME_PCM_BYTES;
            const int result = Mp3DecodeFrame(mp, &dst, &room);
            pcm.resize(used + MP3_MAX_FRAME_PCM_BYTES - room);
            // Tested after the cut, so output of the last call is kept and no unused space stays
            // at the end.
            if (result != 1)
                break;
        }
    }
    delete mp;
    return pcm;
}

// Both ends are clamped: a start past the end gives an empty result, and Slice(ring, tail, RING)
// means everything from tail on.
std::vector<u8> Slice(const std::vector<u8> &v, size_t from, size_t n) {
    from = std::min(from, v.size());
    return std::vector<u8>(v.begin() + (ptrdiff_t)from, v.begin() + (ptrdiff_t)std::min(v.size(), from + n));
}

// A stand-in for the file handle the cache passes: the task keeps a duplicate.
class CFakeFile final : public CRefObj {};

void CountCall(void *param) {
    ++*(int *)param;
}

// Tests create tasks, run the decode passes themselves and compare what reached the recording
// device. A finished task keeps its reference to the voice until it is collected, so tests call
// Collect before they count what is left over.
class SndThreadTest : public testing::Test {
protected:
    // The clock and the recording device go in before SndInitialize, so the engine starts on both;
    // the assertion confirms that the device was taken.
    void SetUp() override {
        s_nowMs = 50000;
        ExeTimeSetSourceForTest(Now);
        SndResetForTest();
        m_device.Install();
        m_device.Ignore("HasFailed");
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &m_device);
        m_file = HandleCreate<HFile>(new CFakeFile, "HFile", 0);
        // The baseline includes the file handle made above, so a later excess comes from the
        // test's own tasks.
        m_handles = HandleGetAllocCount();
        m_device.TakeLog();
        m_log.Take();
    }

    // The device is examined after the engine's reset: a sound still listed then has a reference
    // that nobody released, such as the caller's own from a poll.
    void TearDown() override {
        HandleClose(m_file);
        SndDecodeSetBudgetForTest(0);
        SndResetForTest();
        EXPECT_TRUE(m_device.GetSounds().empty()) << "device sounds leaked";
        ExeTimeSetSourceForTest(nullptr);
    }

    HDecodeTask Create(const std::string &data, u32 flags) {
        return SndDecodeTaskCreate(m_file, data.data(), (u32)data.size(), flags, nullptr);
    }

    // Runs passes until the task is ready; the poll's results.
    struct Polled {
        DevSound voice = nullptr;
        u32 bytes = 0;
        WAVEFORMATEX format = {};
    };
    // Takes the handle's address because the poll sets it to null when it closes it. The poll
    // comes before each pass, so a task that is ready runs no further one, and the bound keeps a
    // task that is never ready from hanging the test.
    Polled WaitReady(HDecodeTask *task) {
        Polled p;
        for (int i = 0; i < 100000 && !SndDecodeTaskPoll(task, &p.voice, &p.bytes, &p.format); ++i)
            SndDecodeRunPassForTest();
        return p;
    }

    // Deletes what finished, whatever the time since the last collection.
    void Collect() {
        SndDecodeResetCollectForTest();
        SndDecodeCollect();
    }

    // Taking the log empties it whether or not the text is found, so the same lines cannot be
    // searched twice.
    bool Logged(const char *text) {
        for (const std::string &line : m_log.Take())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    CSndRecordingDevice m_device;
    CTestLog m_log;
    HFile m_file = nullptr;
    unsigned m_handles = 0;
};

TEST_F(SndThreadTest, DataUpTo256KiBIsDecodedWholeAndLargerStreamsUnlessItsSkipsMustBeKeptOnALoop) {
    const std::string &small = Repeated("noise44_320.mp3", 200 * KIB);
    const std::string &large = Repeated("noise44_320.mp3", 300 * KIB);
    const std::string &skips = Repeated("noise44_320.mp3", 300 * KIB, 1105, 2000);
    // Passes the skip option with zeros: a loop has nothing to cut here, so this file may stream.
    const std::string &noSkips = Repeated("noise44_320.mp3", 300 * KIB, 0, 0);
    // Exactly 256 KiB, which is still decoded whole, and one byte more, which streams.
    std::string edge(0x40000, '\0'), over(0x40001, '\0');
    // Skips alone do not prevent streaming: without flags, or with the 3D flag, the large file
    // still streams. Looping or timed play makes the same file decode whole.
    struct Case {
        const std::string *data;
        u32 flags;
        BOOL stream;
    } cases[] = {
        {&small, 0, FALSE},
        {&edge, 0, FALSE},
        {&over, 0, TRUE},
        {&large, 0, TRUE},
        {&large, SND_FLAG_LOOPING, TRUE},
        {&skips, 0, TRUE},
        {&skips, SND_FLAG_3D, TRUE},
        {&skips, SND_FLAG_LOOPING, FALSE},
        {&skips, SND_FLAG_TIMED, FALSE},
        {&noSkips, SND_FLAG_LOOPING, TRUE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SndShouldStream(c.data->data(), (u32)c.data->size(), c.flags), c.stream)
            << c.data->size() << " bytes, flags " << c.flags;
}

TEST_F(SndThreadTest, AWholeFileDecodeGivesTheVoiceOfThePlainDecodeAndIsCollectedOnceHandedOver) {
    const std::string &data = Repeated("noise44_320.mp3", 200 * KIB);
    ASSERT_GT(data.size(), 190 * KIB);
    const std::vector<u8> expected = PlainDecode(data);
    // The file's 196 frames give 196 * 4608 = 903168 bytes, or 882 KiB.
    ASSERT_GT(expected.size(), 800 * KIB);

    HDecodeTask task = Create(data, SND_FLAG_IMPORTANT);
    EXPECT_EQ(SndDecodeGetInFlight(), 1);
    EXPECT_EQ(SndGetStat(4), 1);
    EXPECT_EQ(HandleGetAllocCount(), m_handles + 2) << "the handle and the file's duplicate";
    Polled p = WaitReady(&task);
    EXPECT_EQ(task, nullptr) << "a whole-file task's handle is closed once ready";
    ASSERT_NE(p.voice, nullptr);
    EXPECT_EQ(p.bytes, expected.size());
    EXPECT_EQ(p.format.nSamplesPerSec, 44100u);
    EXPECT_EQ(p.format.nChannels, 2u);
    EXPECT_EQ(p.format.nBlockAlign, 4u);
    EXPECT_TRUE(m_device.GetBytes(p.voice) == expected);
    EXPECT_EQ(m_device.Lines("CreateSound"),
              std::vector<std::string>{"CreateSound id=1 flags=0x2000 rate=44100 ch=2 bits=16 bytes=" +
                                       std::to_string(expected.size()) + " data=1"});
    EXPECT_EQ(m_device.GetRefs(p.voice), 2u) << "the task's and the caller's";

    // Collection drops the task's reference and its duplicate of the file handle, which brings the
    // handle count back to the baseline. The voice lives on through the caller's reference until
    // the release below.
    Collect();
    EXPECT_EQ(m_device.GetRefs(p.voice), 1u);
    EXPECT_EQ(SndDecodeGetInFlight(), 0);
    EXPECT_EQ(HandleGetAllocCount(), m_handles);
    m_device.Release(p.voice);
}

TEST_F(SndThreadTest, AmpSkipsAreCutInWholeSampleFramesAndClampedToThePcm) {
    // Every file of the table has the same frames after its header.
    const std::vector<u8> plain = PlainDecode(Repeated("noise44_320.mp3", 40 * KIB, 0, 0));
    const u32 size = (u32)plain.size();
    // Skips count 16-bit samples across both channels, and cuts are made in whole frames of 4
    // bytes. A lead of 1105 is 2210 bytes, cut to 2208; a trail of 1 is 2 bytes and removes
    // nothing; size / 2 samples are all the PCM there is.
    struct Case {
        u32 lead, trail;
        u32 from, bytes;  // of the plain decode; bytes 0: the task fails
    } cases[] = {
        {1105, 2000, 2208, size - 2208 - 4000},  // 2210 and 4000 bytes, cut to stereo frames
        {0, 1, 0, size},
        {size / 2, 0, size, 0},
        {0, size / 2, 0, 0},
        {0xFFFFFFFF, 0, 0, 0},
        {0x80000000, 0x80000000, 0, 0},  // the sum does not wrap into a small skip
        {100, 0xFFFFFFFF, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "skips " << c.lead << " " << c.trail);
        // Repeated takes a lead of -1 as no option at all, so 0xFFFFFFFF needs a long of 64 bits
        // to arrive as a positive number.
        const std::string &data = Repeated("noise44_320.mp3", 40 * KIB, c.lead, c.trail);
        HDecodeTask task = Create(data, SND_FLAG_LOOPING);
        Polled p = WaitReady(&task);
        if (!c.bytes) {
            EXPECT_EQ(p.voice, nullptr);
            // This also empties the log, so the next failing case must write a line of its own.
            EXPECT_TRUE(Logged("no PCM"));
            continue;
        }
        ASSERT_NE(p.voice, nullptr);
        EXPECT_EQ(p.bytes, c.bytes);
        EXPECT_TRUE(m_device.GetBytes(p.voice) == Slice(plain, c.from, c.bytes));
        m_device.Release(p.voice);
    }
    Collect();
}

TEST_F(SndThreadTest, ALoopingSoundOver256KiBWithSkipsIsDecodedWholeWithoutThem) {
    const std::string &data = Repeated("noise44_320.mp3", 300 * KIB, 1152, 576);
    // A precondition for the rest: the voice below stands for real playback only if the engine
    // chooses a whole decode for this data.
    ASSERT_FALSE(SndShouldStream(data.data(), (u32)data.size(), SND_FLAG_LOOPING));
    const std::vector<u8> plain = PlainDecode(data);
    HDecodeTask task = Create(data, SND_FLAG_LOOPING);
    Polled p = WaitReady(&task);
    ASSERT_NE(p.voice, nullptr);
    // The skips are 2304 and 1152 bytes, both multiples of 4, so nothing is rounded and the voice
    // is 3456 bytes shorter than the plain decode.
    EXPECT_EQ(p.bytes, plain.size() - (1152 + 576) * 2);
    EXPECT_TRUE(m_device.GetBytes(p.voice) == Slice(plain, 1152 * 2, p.bytes));
    EXPECT_TRUE(m_device.IsLooping(p.voice));
    m_device.Release(p.voice);
    Collect();
}

TEST_F(SndThreadTest, AWholeFileDecodeBeyondTheCacheBudgetFailsWithALogLine) {
    const std::string &data = Repeated("noise44_320.mp3", 200 * KIB);
    // The budget is measured against the PCM, not the file: 200 KiB of MP3 would fit, but its
    // 903168 bytes of samples exceed 512000.
    SndDecodeSetBudgetForTest(500 * KIB);
    HDecodeTask task = Create(data, 0);
    Polled p = WaitReady(&task);
    EXPECT_EQ(task, nullptr);
    EXPECT_EQ(p.voice, nullptr);
    EXPECT_EQ(p.bytes, 0u);
    EXPECT_TRUE(Logged("more than the cache budget"));
    EXPECT_TRUE(m_device.Lines("CreateSound").empty());
    Collect();
    EXPECT_EQ(SndDecodeGetInFlight(), 0);

    // Data without a frame fails the same way, for a decode and for a stream.
    const std::string junk(5000, 'x');
    // An MP3 frame header starts with a 0xFF byte, which the junk lacks. A stream that fails to
    // open loses its handle like a whole-file task, unlike a stream with a voice.
    for (u32 flags : {0u, SND_FLAG_STREAMING}) {
        task = Create(junk, flags);
        p = WaitReady(&task);
        EXPECT_EQ(task, nullptr);
        EXPECT_EQ(p.voice, nullptr);
        EXPECT_TRUE(Logged("no MP3 frame"));
    }
    Collect();
}

// A stream of the 300 KiB file, opened; the test moves the play cursor.
class SndStreamTest : public SndThreadTest {
protected:
    // The added flag makes a stream whatever the data's size, so short files can be tested as
    // streams too. A failed ASSERT here leaves only this function, not the calling test.
    void Open(const std::string &data, u32 flags) {
        m_task = Create(data, flags | SND_FLAG_STREAMING);
        m_stream = WaitReady(&m_task);
        ASSERT_NE(m_task, nullptr) << "a stream with a voice keeps its handle";
        ASSERT_NE(m_stream.voice, nullptr);
        ASSERT_EQ(m_stream.bytes, RING);
        m_device.Ignore("GetPosition");
        m_device.TakeLog();
    }

    // Moves the cursor, runs a pass; the lock it made ("" for none).
    std::string RefillAt(u32 cursor) {
        // The cursor is set first because the pass works out from it how much has been heard. Only
        // the first lock of the pass is returned, and the log is emptied.
        m_device.SetCursor(m_stream.voice, cursor);
        SndDecodeRunPassForTest();
        std::vector<std::string> locks = m_device.Lines("Lock");
        m_device.TakeLog();
        return locks.empty() ? "" : locks[0];
    }

    std::vector<u8> Ring() { return m_device.GetBytes(m_stream.voice); }

    // The order matters: closing the handle tells the task to end, the pass lets it notice, and
    // Collect then drops the task's own reference to the voice.
    void Close() {
        if (m_task)
            HandleClose(m_task);
        m_task = nullptr;
        m_device.Release(m_stream.voice);
        SndDecodeRunPassForTest();
        Collect();
    }

    HDecodeTask m_task = nullptr;
    Polled m_stream;
};

TEST_F(SndStreamTest, RefillsWriteWholeQuantaBehindTheCursorAroundTheRing) {
    const std::string &data = Repeated("sweep44_128.mp3", 300 * KIB);
    const std::vector<u8> pcm = PlainDecode(data);
    ASSERT_GT(pcm.size(), 2 * RING);
    Open(data, 0);
    EXPECT_EQ(m_device.GetFlags(m_stream.voice), SND_FLAG_STREAMING);
    EXPECT_TRUE(Ring() == Slice(pcm, 0, RING));

    // The cases build on one another: each starts from the write position that the one before it
    // left.
    struct Case {
        u32 cursor;
        const char *lock;
    } cases[] = {
        {0, ""},                                        // nothing heard
        {Q + 32, ""},                                   // no more than a quantum and the guard
        {Q + 33, "Lock id=1 offset=0 bytes=4608 -> 4608+0"},
        {Q + 33, ""},                                   // the write reached the cursor
        {5 * Q + 31, "Lock id=1 offset=4608 bytes=13824 -> 13824+0"},  // rounded down to quanta
        {RING - 100, "Lock id=1 offset=18432 bytes=677376 -> 677376+0"},
        {3 * Q, "Lock id=1 offset=695808 bytes=13824 -> 4608+9216"},   // wraps
    };
    // Opening filled the whole ring, so the PCM goes on at RING while the next write lands at
    // offset 0.
    u32 written = RING;
    u32 writePos = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cursor);
        const std::string lock = RefillAt(c.cursor);
        EXPECT_EQ(lock, c.lock);
        // The bytes from the write position round to the cursor have been heard and may be
        // overwritten. Equal positions give 0, meaning a full ring with nothing heard.
        const u32 free = (c.cursor + RING - writePos) % RING;
        // Stays 32 bytes behind the cursor and writes whole quanta. With the cursor at 5 * Q + 31
        // = 23071 and writePos at 4608, free is 18463; less 32 that holds 3 quanta, so 13824
        // bytes.
        const u32 bytes = free > Q + 32 ? (free - 32) / Q * Q : 0;
        const std::vector<u8> ring = Ring();
        for (u32 i = 0; i < bytes; ++i)
            ASSERT_EQ(ring[(writePos + i) % RING], pcm[written + i]) << "byte " << i;
        written += bytes;
        writePos = (writePos + bytes) % RING;
    }
    EXPECT_TRUE(m_device.Lines("StopLooping").empty());
    Close();
}

TEST_F(SndStreamTest, AStreamClosedByItsOwnerEndsAtItsNextStepAndIsCollected) {
    Open(Repeated("noise44_320.mp3", 300 * KIB), 0);
    HDecodeTask task = m_task;
    // The steps of Close are done by hand here so that the references can be checked between them.
    m_task = nullptr;
    HandleClose(task);
    SndDecodeRunPassForTest();
    // The stream has ended but is not yet collected, so the task still holds its reference beside
    // the test's.
    EXPECT_EQ(m_device.GetRefs(m_stream.voice), 2u);
    Collect();
    EXPECT_EQ(m_device.GetRefs(m_stream.voice), 1u) << "the task's reference went with it";
    EXPECT_EQ(HandleGetAllocCount(), m_handles);
    m_device.Release(m_stream.voice);
}

TEST_F(SndStreamTest, AFailedLockEndsTheStreamAndAFailedPositionWaits) {
    Open(Repeated("noise44_320.mp3", 300 * KIB), 0);
    m_device.SetFail("GetPosition", true);
    // Without a position the pass writes nothing, but the stream lives on: the same cursor leads
    // to a lock attempt below.
    EXPECT_EQ(RefillAt(RING / 2), "");
    m_device.SetFail("GetPosition", false);
    m_device.SetFail("Lock", true);
    // Half the ring is 350208 bytes; less the 32 of the guard that holds 75 quanta, or 345600
    // bytes.
    EXPECT_EQ(RefillAt(RING / 2), "Lock id=1 offset=0 bytes=345600 -> fail");
    m_device.SetFail("Lock", false);
    EXPECT_EQ(RefillAt(RING - 100), "") << "the stream has ended";
    Close();
}

// The 200 KiB file gives 196 frames: the ring holds 152, the last 44 come on the second lap.
TEST_F(SndStreamTest, TheEndPlaysOutOnlyOnceEverythingLeftLiesBeforeTheRingsEnd) {
    const std::string &data = Repeated("noise44_320.mp3", 200 * KIB);
    const std::vector<u8> pcm = PlainDecode(data);
    // The offsets below depend on this exact length.
    ASSERT_EQ(pcm.size(), 196 * Q);
    const u32 tail = 44 * Q;
    Open(data, 0);

    // The end is written at 44 quanta while the cursor is at 100 on the first lap: stopping the
    // loop now would end the sound at the ring's end and lose the ring's start.
    EXPECT_EQ(RefillAt(100 * Q + 100), "Lock id=1 offset=0 bytes=460800 -> 460800+0");
    EXPECT_TRUE(m_device.Lines("StopLooping").empty());
    // The 100 quanta just written are the last 44 of the data and 56 of silence.
    std::vector<u8> ring = Ring();
    EXPECT_TRUE(Slice(ring, 0, tail) == Slice(pcm, RING, tail));
    EXPECT_TRUE(Slice(ring, tail, 100 * Q - tail) == std::vector<u8>(100 * Q - tail, 0));

    // On the last lap (cursor behind the write) the rest of the ring turns silent and plays out.
    EXPECT_EQ(RefillAt(10), "Lock id=1 offset=460800 bytes=235008 -> 235008+0");
    ring = Ring();
    EXPECT_TRUE(Slice(ring, 0, tail) == Slice(pcm, RING, tail)) << "still to be heard";
    // The lock returned above ends at quantum 151, yet silence is expected up to 152, so this
    // covers the last quantum as well.
    EXPECT_TRUE(Slice(ring, tail, RING) == std::vector<u8>(RING - tail, 0));
    EXPECT_FALSE(m_device.IsLooping(m_stream.voice));
    Close();
}

TEST_F(SndStreamTest, AnEndWrittenOnTheLastLapPlaysOutAtOnce) {
    const std::string &data = Repeated("noise44_320.mp3", 200 * KIB);
    const std::vector<u8> pcm = PlainDecode(data);
    ASSERT_EQ(pcm.size(), 196 * Q);
    const u32 tail = 44 * Q;
    Open(data, 0);
    // Writes 30 of the 44 quanta left, so 14 are still to come.
    EXPECT_EQ(RefillAt(30 * Q + 33), "Lock id=1 offset=0 bytes=138240 -> 138240+0");
    // The cursor went round to the ring's start: the write up to the ring's end holds the end of
    // the data, and the one quantum it leaves before the ring's end is made silent.
    m_device.SetCursor(m_stream.voice, 10);
    // Stepped by hand because this pass makes two locks, and RefillAt would return only the first.
    SndDecodeRunPassForTest();
    // Free is 10 + 700416 - 138240 = 562186 bytes, room for 121 quanta: 14 of data and 107 of
    // silence, ending at 695808. The second lock takes the one quantum that remains.
    EXPECT_EQ(m_device.Lines("Lock"), (std::vector<std::string>{
                                          "Lock id=1 offset=138240 bytes=557568 -> 557568+0",
                                          "Lock id=1 offset=695808 bytes=4608 -> 4608+0",
                                      }));
    EXPECT_EQ(m_device.Lines("StopLooping"), std::vector<std::string>{"StopLooping id=1"});
    const std::vector<u8> ring = Ring();
    EXPECT_TRUE(Slice(ring, 0, tail) == Slice(pcm, RING, tail));
    EXPECT_TRUE(Slice(ring, tail, RING) == std::vector<u8>(RING - tail, 0));
    Close();
}

TEST_F(SndStreamTest, ALoopingStreamStartsItsDataOverAndAShortOneEndsAtItsFirstRefill) {
    const std::string &data = Repeated("noise44_320.mp3", 40 * KIB);
    const std::vector<u8> pcm = PlainDecode(data);
    // Less than half the ring, so a looping stream has to start the data over at least twice just
    // to fill it.
    ASSERT_LT(pcm.size(), RING / 2);
    Open(data, SND_FLAG_LOOPING);
    const std::vector<u8> ring = Ring();
    for (u32 i = 0; i < RING; ++i)
        ASSERT_EQ(ring[i], pcm[i % pcm.size()]) << "byte " << i;
    EXPECT_NE(RefillAt(RING / 2), "");
    EXPECT_TRUE(m_device.Lines("StopLooping").empty());
    Close();

    Open(data, 0);
    // Without looping, the ring behind the data is already silent when the stream opens.
    EXPECT_TRUE(Slice(Ring(), 0, pcm.size()) == pcm);
    EXPECT_TRUE(Slice(Ring(), pcm.size(), RING) == std::vector<u8>(RING - pcm.size(), 0));
    // Its next step, whenever the cursor is, lets the ring play out.
    SndDecodeRunPassForTest();
    EXPECT_FALSE(m_device.IsLooping(m_stream.voice));
    Close();
}

TEST_F(SndThreadTest, AFadeFallsToSilenceOnTheClockAndKeepsItsVoiceAlive) {
    const WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    DevSound voice = m_device.CreateSound(0, &format, 100, nullptr);
    DevSound cut = m_device.CreateSound(0, &format, 100, nullptr);
    SndFadeOut(voice, 1000, -600);
    SndFadeOut(cut, 0, -600);
    // The test gives up its references at once, so the volumes read below exist only because the
    // fades hold their own.
    m_device.Release(voice);
    m_device.Release(cut);
    SndDecodeRunPassForTest();
    // At its first pass the long fade stands at the -600 it was given, while a fade of 0 ms is
    // already silent.
    EXPECT_EQ(m_device.GetVolume(voice), -600);
    EXPECT_EQ(m_device.GetVolume(cut), SND_MIN_VOLUME);
    s_nowMs += 500;
    SndDecodeRunPassForTest();
    // The fall is even in linear amplitude, not in millibels: halfway through, the factor is 0.5,
    // and the starting -600 is added after the conversion.
    EXPECT_EQ(m_device.GetVolume(voice), SndLinearToMillibels(0.5f) - 600);
    s_nowMs += 500;
    SndDecodeRunPassForTest();
    EXPECT_EQ(m_device.GetVolume(voice), SND_MIN_VOLUME);
    Collect();
    EXPECT_TRUE(m_device.GetSounds().empty()) << "the fades ended and released their voices";
}

TEST_F(SndThreadTest, StoppingTheThreadDeletesQueuedTasksWithoutTheirCallbacks) {
    const std::string &data = Repeated("noise44_320.mp3", 200 * KIB);
    int calls = 0;
    HDecodeTask stream = Create(Repeated("noise44_320.mp3", 300 * KIB), SND_FLAG_STREAMING);
    // Run before the other two tasks are queued, so the stop meets a task that has had a step and
    // two that have not.
    SndDecodeRunPassForTest();
    HDecodeTask whole = Create(data, 0);
    HDecodeTask plugin = SndDecodeTaskCreatePlugin(1);
    SndDecodeTaskSetCallback(stream, CountCall, &calls);
    SndDecodeTaskSetCallback(whole, CountCall, &calls);
    SndDecodeTaskSetCallback(plugin, CountCall, &calls);
    SndDecodeThreadStop();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(SndDecodeGetInFlight(), 0);
    EXPECT_TRUE(m_device.GetSounds().empty());
    // The handles outlive their tasks: a poll closes them, a callback is called at once.
    for (HDecodeTask *task : {&stream, &whole, &plugin}) {
        // With the task gone there is nothing to wait for, so each of the three calls raises the
        // count by one.
        SndDecodeTaskSetCallback(*task, CountCall, &calls);
        DevSound voice;
        u32 bytes;
        WAVEFORMATEX format;
        EXPECT_TRUE(SndDecodeTaskPoll(task, &voice, &bytes, &format));
        EXPECT_EQ(*task, nullptr);
        EXPECT_EQ(voice, nullptr);
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(HandleGetAllocCount(), m_handles);
    ASSERT_TRUE(SndDecodeThreadStart());
}

TEST_F(SndThreadTest, ACallbackIsCalledWhenItsTaskIsCollectedAndThePluginStreamFails) {
    int calls = 0;
    // Token 1 is no stream of a plug-in: it gives no format.
    HDecodeTask plugin = SndDecodeTaskCreatePlugin(1);
    HDecodeTask whole = Create(Repeated("noise44_320.mp3", 40 * KIB), 0);
    // This task is followed through its callback and never polled, so its handle stays open until
    // it is closed by hand below.
    SndDecodeTaskSetCallback(whole, CountCall, &calls);
    SndDecodeRunPassForTest();
    Polled p = WaitReady(&plugin);
    EXPECT_EQ(plugin, nullptr);
    EXPECT_EQ(p.voice, nullptr);
    EXPECT_TRUE(Logged("plug-in"));
    while (calls == 0) {
        // One pass may not finish the decode, and finishing alone does not call back: the callback
        // comes with the collection.
        SndDecodeRunPassForTest();
        Collect();
    }
    EXPECT_EQ(calls, 1);
    // The callback ran while this handle was open; closing it and collecting again must not run it
    // a second time.
    HandleClose(whole);
    Collect();
    EXPECT_EQ(calls, 1);
}

}  // namespace snd_thread_test
