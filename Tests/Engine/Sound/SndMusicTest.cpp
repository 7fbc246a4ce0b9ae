/*
 * Drives the music track queue against a recording sound device, on a clock that stands still
 * until a test advances it. A request enters through SndMusicCreate, and rounds of waiting and
 * updating carry it through opening, loading and playing; the checks then read the device's call
 * log and the voice's volume. Fades are stepped by running decode passes by hand, and a track
 * counts as finished once its stream was collected and an update followed. Some tests swap the
 * file decoder for a scripted plug-in whose functions share one global object, rebuilt in SetUp.
 * TearDown closes the tracks, resets the engine and then checks that the device holds no sounds.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/OsReg.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/Support/SndRecordingDevice.h"
#include "Tests/TestSupport.h"

namespace snd_music_test {

// Milliseconds handed to the engine through Now. Nothing but the tests moves it, so a fade can be
// sampled at an exact point.
u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

// A music generator: mono 22.05 kHz, each data call giving the next count of fill bytes.
struct FakePlugin {
    // The fields agree with each other: 1 channel of 16 bits is a block of 2 bytes, and 22050 x 2
    // = 44100 bytes a second. One test breaks nBlockAlign on purpose.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    std::vector<u32> chunks;
    u8 fill = 0x5A;
    // Expected to be added to the music group's volume, so the plug-in's voice plays 300 below a
    // file's.
    int volume = -300;
    int starts = 0, stops = 0;
    // A copy, so that a test can look at the request after Start has returned.
    SndMusicPluginRequest lastRequest;
};
// Global because the table holds plain functions without a context argument.
FakePlugin s_fake;

int Initialize() { return 1; }
void Destroy() {}
void SetLogging() {}
int Start(const SndMusicPluginRequest *request) {
    ++s_fake.starts;
    s_fake.lastRequest = *request;
    return 1;
}
void Stop() { ++s_fake.stops; }
int GetFormat(WAVEFORMATEX *format) {
    *format = s_fake.format;
    return 1;
}
u32 GetData(void *dest, u32 bytes) {
    // An empty list means no data for now: the engine is expected to leave silence in the ring,
    // not to end the track.
    if (s_fake.chunks.empty())
        return 0;
    // An entry is used up by one call even when it is cut: 100000 against a request of 8820 bytes
    // writes 8820, and the other 91180 are gone.
    const u32 n = std::min(s_fake.chunks.front(), bytes);
    s_fake.chunks.erase(s_fake.chunks.begin());
    memset(dest, s_fake.fill, n);
    return n;
}
int GetVolume(u32) { return s_fake.volume; }

// Filled by position, so the order must follow the members of the table type. Destroy, SetLogging
// and Stop have the same signature, and swapping them would still compile.
const SndMusicPluginTable TABLE = {Initialize, Destroy, SetLogging, Start, Stop, GetFormat, GetData, GetVolume};

// The engine on the recording device with the decode thread running; no plug-in unless a test
// installs the fake one. Voices are numbered from 1.
class SndMusicTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Moves the per-user configuration folder into the test's own directory, replacing a value
        // already set, so that settings written by a test stay out of the user's.
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        s_fake = FakePlugin();
        s_nowMs = 50000;
        ExeTimeSetSourceForTest(Now);
        SndResetForTest();
        m_device.Install();
        // These calls are left out of the log. Several are polls whose number depends on timing,
        // and tests such as the first one expect an exact count of lines.
        m_device.Ignore("HasFailed Update IsPlaying GetPosition Lock Unlock AddRef Release UpdateListener "
                        "Set3dParams SetForceStereo Initialize Shutdown ClearFailed SetSoundEnvironment");
        // The device is installed and its type chosen before SndInitialize, which settles on a
        // device; the assertion below proves it took this one.
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), &m_device);
        SndUpdate();
        // Start-up calls and messages are thrown away, so a test sees what it caused itself.
        m_device.TakeLog();
        m_log.Take();
    }
    void TearDown() override {
        for (HMusic music : m_music)
            HandleClose(music);
        // The reset comes before the leak check, as the engine may hold device sounds of its own
        // until then. The plug-in table and the clock are withdrawn last, when the engine has been
        // reset.
        SndResetForTest();
        EXPECT_TRUE(m_device.GetSounds().empty()) << "device sounds leaked";
        SndMusicPluginSetTableForTest(nullptr);
        ExeTimeSetSourceForTest(nullptr);
    }

    // Restarts the decode thread with the fake plug-in installed.
    void InstallPlugin() {
        // The path and the table must be in place before the thread starts again, since a running
        // thread would not pick them up. A failed ASSERT leaves this helper but not the calling
        // test.
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\MusicPlug", KEY_READ | KEY_WRITE);
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(OsRegSetString(key, u"MusicPath", u"/opt/music"));
        OsRegCloseKey(key);
        SndMusicPluginSetTableForTest(&TABLE);
        SndDecodeThreadStop();
        ASSERT_TRUE(SndDecodeThreadStart());
        ASSERT_EQ(SndGetMusicPluginState(), 2);
    }

    std::u16string Mp3() { return TestU16(TestDataPath("Sound/noise44_320.mp3")); }
    std::u16string File(const char *name, const std::string &contents) {
        const std::string path = m_dir.File(name);
        TestWriteFile(path, contents);
        return TestU16(path);
    }

    // Keeps the handle for TearDown, whether or not the track ever plays.
    HMusic Request(const std::u16string &name, u32 flags = SND_TYPE_MUSIC) {
        SndPlayInfo info;
        info.flags = flags;
        HMusic music = SndMusicCreate(name.c_str(), &info);
        m_music.push_back(music);
        return music;
    }
    // The clock moves first, so the update already sees the later time.
    void Frame(u32 ms = 10) {
        s_nowMs += ms;
        SndUpdate();
    }
    // Open, load and play take an update each; the waits stand for the file and the decode thread.
    void Start() {
        // Each round waits before it updates, so that the update finds the work done. Together the
        // rounds move the clock by 30 ms.
        for (int i = 0; i < 3; ++i) {
            SndMusicWaitForTest();
            Frame();
        }
    }
    // Lets the stopping track's stream end and be collected: its track is then finished.
    void EndStream() {
        // The update must come last, because it is what notices that the stream is gone. A decode
        // pass alone leaves the track playing, as the test with three requests shows.
        SndDecodeRunPassForTest();
        SndDecodeResetCollectForTest();
        Frame();
    }
    // Empties the whole log, including lines that do not match, so ask once for all that is
    // needed. An empty prefix returns every line.
    std::vector<std::string> Calls(const std::string &prefix) {
        std::vector<std::string> out;
        for (const std::string &line : m_device.TakeLog())
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    int Volume(int voice) { return m_device.GetVolume(m_device.Find(voice)); }
    // The fade of voice starting now ends after ms: at nine tenths of it the level is a tenth.
    void ExpectFade(int voice, u32 ms, int startVolume) {
        // Decode passes move the level here; no update runs. For 1000 ms the clock goes 900 and
        // then 100, for 3500 ms 3150 and then 350. Use multiples of 10, or the two parts fall
        // short of ms through integer division.
        s_nowMs += ms * 9 / 10;
        SndDecodeRunPassForTest();
        EXPECT_NEAR(Volume(voice), startVolume + SndLinearToMillibels(0.1f), 2) << "at nine tenths";
        s_nowMs += ms / 10;
        SndDecodeRunPassForTest();
        EXPECT_EQ(Volume(voice), SND_MIN_VOLUME) << "silent at " << ms << " ms";
    }
    // Lets the fade-outs end and be collected.
    void EndFades() {
        // No fade-out may last longer than this, so one jump ends whichever are running.
        s_nowMs += SND_MUSIC_MAX_FADE_MS;
        EndStream();
    }

    CTestDir m_dir;
    CTestLog m_log;
    CSndRecordingDevice m_device;
    // Closed by TearDown. A test that closes a handle itself must clear this list, or the handle
    // would be closed twice.
    std::vector<HMusic> m_music;
};

TEST_F(SndMusicTest, ATrackStreamsItsFileInTheMusicCategoryUntilItsHandleCloses) {
    HMusic music = Request(Mp3());
    Start();
    std::vector<std::string> calls = Calls("");
    ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0].rfind("CreateSound id=1 flags=0x40040003 rate=44100 ch=2", 0), 0u) << calls[0];
    // Asked from the engine instead of written as a number, so the test holds for whatever default
    // the group has.
    const int group = SndGetTypeVolume(SND_TYPE_MUSIC);
    EXPECT_EQ(calls[1].rfind("Play id=1 flags=0x40040003 vol=" + std::to_string(group) + " ", 0), 0u) << calls[1];
    EXPECT_TRUE(SndMusicIsPlaying(music));

    SndMusicSetVolume(music, 0.5f);
    // Volumes add up on the device's logarithmic scale, so a factor of 0.5 becomes an offset to
    // the group's. It takes effect without an update, while the group's change below is given one.
    EXPECT_EQ(Volume(1), group + SndLinearToMillibels(0.5f));
    SndSetVolume(SND_TYPE_MUSIC, 0.25f);
    Frame(200);
    // Without this the next check could pass although the group's volume never changed.
    ASSERT_NE(SndGetTypeVolume(SND_TYPE_MUSIC), group);
    EXPECT_EQ(Volume(1), SndGetTypeVolume(SND_TYPE_MUSIC) + SndLinearToMillibels(0.5f))
        << "the music group's volume reaches the track";

    HandleClose(music);
    m_music.clear();
    EXPECT_FALSE(m_device.Lines("SetVolume").empty()) << "closing the handle fades the track out";
    EndFades();
    EXPECT_TRUE(m_device.GetSounds().empty());
}

TEST_F(SndMusicTest, OfThreeRequestsThePlayingTrackFadesOverASecondTheSecondIsDroppedAndTheThirdPlays) {
    HMusic first = Request(Mp3());
    Start();
    // From here the log holds just what the two later requests cause, which is what makes the
    // count of one Play below meaningful.
    m_device.TakeLog();
    HMusic second = Request(Mp3());
    HMusic third = Request(Mp3());
    ExpectFade(1, 1000, SndGetTypeVolume(SND_TYPE_MUSIC));
    EXPECT_TRUE(SndMusicIsPlaying(first)) << "until its stream has ended";
    EndStream();
    EXPECT_FALSE(SndMusicIsPlaying(first));
    EXPECT_FALSE(SndMusicIsPlaying(second));
    // The third request reports playing before the rounds of Start below have taken it to its
    // voice, so a waiting track that has become current already counts.
    EXPECT_TRUE(SndMusicIsPlaying(third));
    Start();
    const std::vector<std::string> plays = Calls("Play ");
    ASSERT_EQ(plays.size(), 1u);
    EXPECT_EQ(plays[0].rfind("Play id=2 ", 0), 0u) << plays[0];
}

TEST_F(SndMusicTest, ATrackThatKeepsItsMusicMakesLaterRequestsWaitUntilItEnds) {
    HMusic kept = Request(Mp3(), SND_TYPE_MUSIC | SND_FLAG_KEEP_MUSIC);
    Start();
    m_device.TakeLog();
    HMusic next = Request(Mp3());
    // Five times the longest fade passes, so a fade wrongly started by the second request would
    // have silenced the voice.
    for (int i = 0; i < 5; ++i)
        EndFades();
    EXPECT_EQ(Volume(1), SndGetTypeVolume(SND_TYPE_MUSIC)) << "no fade";
    EXPECT_TRUE(SndMusicIsPlaying(kept));
    // Plays the part of the voice reaching its end; the kept track gives way to the next one for
    // no other reason here.
    m_device.SetPlaying(m_device.Find(1), false);
    Frame();
    EndStream();
    EXPECT_FALSE(SndMusicIsPlaying(kept));
    Start();
    EXPECT_EQ(Calls("Play ").size(), 1u);
    EXPECT_TRUE(SndMusicIsPlaying(next));
}

TEST_F(SndMusicTest, StopFadeIsHeldToThreeAndAHalfSecondsAndDropsWaitingRequests) {
    Request(Mp3(), SND_TYPE_MUSIC | SND_FLAG_KEEP_MUSIC);
    Start();
    HMusic waiting = Request(Mp3());
    // Asks for 10000 ms and gets 3500. The keep flag protects the track from later requests but
    // not from this call.
    SndMusicStopFade(10000);
    EXPECT_FALSE(SndMusicIsPlaying(waiting));
    ExpectFade(1, 3500, SndGetTypeVolume(SND_TYPE_MUSIC));
}

TEST_F(SndMusicTest, MissingScriptAndEmptyFilesFinishTheirTrack) {
    const std::u16string missing = TestU16(m_dir.File("missing.mp3"));
    // The length of 5 is given because the text is binary; the same five bytes open the script
    // images built in SndScriptTest.cpp.
    const std::u16string script = File("music.scr", std::string("ffwm\x08", 5) + std::string(64, '\0'));
    const std::u16string empty = File("empty.mp3", "");
    const struct {
        std::u16string name;
        bool logged;
    } cases[] = {{missing, true}, {script, false}, {empty, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(&c - cases);
        HMusic music = Request(c.name);
        Start();
        EXPECT_FALSE(SndMusicIsPlaying(music));
        EXPECT_TRUE(Calls("CreateSound").empty());
        std::vector<std::string> lines;
        // Take empties the log, so each case judges its own messages. Just the missing file is
        // worth one.
        for (const std::string &line : m_log.Take())
            if (line.find("Music") != std::string::npos)
                lines.push_back(line);
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("Music '" + m_dir.File("missing.mp3") + "' failed to open (", 0), 0u)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
}

TEST_F(SndMusicTest, WithThePluginARequestPlaysItsStreamWithItsVolumeOffset) {
    InstallPlugin();
    // Two calls deliver 1000 + 500 bytes, so the first 1500 bytes of the ring carry the fill and
    // the rest stays zero.
    s_fake.chunks = {1000, 500};
    SndSetMusicMode(2, 0);
    SndSetMusicRegion(7);
    HMusic music = Request(Mp3());
    Start();
    EXPECT_EQ(s_fake.starts, 1);
    EXPECT_EQ(s_fake.lastRequest.version, 1u);
    EXPECT_EQ(s_fake.lastRequest.mode, 2);
    EXPECT_EQ(s_fake.lastRequest.region, 7);
    const std::vector<std::string> calls = Calls("");
    ASSERT_EQ(calls.size(), 2u) << ::testing::PrintToString(calls);
    // Four seconds of 22.05 kHz mono.
    EXPECT_EQ(calls[0].rfind("CreateSound id=1 flags=0x40000000 rate=22050 ch=1 bits=16 bytes=176400", 0), 0u)
        << calls[0];
    const std::string volume = std::to_string(SndGetTypeVolume(SND_TYPE_MUSIC) - 300);
    EXPECT_EQ(calls[1].rfind("Play id=1 flags=0x40040003 vol=" + volume + " ", 0), 0u) << calls[1];
    const std::vector<u8> ring = m_device.GetBytes(m_device.Find(1));
    EXPECT_EQ(std::count(ring.begin(), ring.begin() + 1500, 0x5A), 1500);
    EXPECT_EQ(std::count(ring.begin() + 1500, ring.end(), 0), (long)ring.size() - 1500) << "then silence";
    // Heard space is refilled in whole hundredths of the ring, keeping a guard before the cursor.
    s_fake.fill = 0x33;
    // Larger than any free space in the ring, so the amount written is the engine's choice and not
    // the plug-in's.
    s_fake.chunks = {100000};
    m_device.Advance(m_device.Find(1), 10000);
    SndDecodeRunPassForTest();
    const std::vector<u8> refilled = m_device.GetBytes(m_device.Find(1));
    // A hundredth of the 176400-byte ring is 1764 bytes. Of the 10000 bytes heard, five whole
    // pieces fit: 5 x 1764 = 8820. The byte after them still holds the silence of the first fill.
    EXPECT_EQ(std::count(refilled.begin(), refilled.begin() + 8820, 0x33), 8820);
    EXPECT_EQ(refilled[8820], 0);

    HandleClose(music);
    m_music.clear();
    EndStream();
    EXPECT_EQ(s_fake.stops, 1) << "the plug-in's stream ends with its task";
}

TEST_F(SndMusicTest, AMusicFileRequestPlaysTheFileEvenWithThePlugin) {
    InstallPlugin();
    HMusic music = Request(Mp3(), SND_TYPE_MUSIC | SND_FLAG_MUSIC_FILE);
    Start();
    EXPECT_EQ(s_fake.starts, 0);
    const std::vector<std::string> creates = Calls("CreateSound");
    ASSERT_EQ(creates.size(), 1u);
    // The rate and channels tell the sources apart: the file is 44.1 kHz stereo, the plug-in 22.05
    // kHz mono.
    EXPECT_NE(creates[0].find("rate=44100 ch=2"), std::string::npos) << creates[0];
    EXPECT_TRUE(SndMusicIsPlaying(music));
}

TEST_F(SndMusicTest, APluginFormatNothingCanPlayEndsTheTrack) {
    InstallPlugin();
    // Contradicts the rest of the format, as a mono 16-bit block is 2 bytes. Set after the plug-in
    // was installed, so the format is read when a stream starts.
    s_fake.format.nBlockAlign = 3;
    HMusic music = Request(Mp3());
    Start();
    EXPECT_FALSE(SndMusicIsPlaying(music));
    EXPECT_TRUE(Calls("CreateSound").empty());
}

TEST_F(SndMusicTest, OnTheNullDeviceARequestHasNoTrack) {
    SndShutdown();
    ASSERT_TRUE(SndIsNullDevice());
    HMusic music = Request(Mp3());
    EXPECT_FALSE(SndMusicIsPlaying(music));
    // With no track behind the handle, the volume, the fade and the update have nothing to act on;
    // the test is that they return.
    SndMusicSetVolume(music, 0.5f);
    SndMusicStopFade(100);
    Frame();
}

}  // namespace snd_music_test
