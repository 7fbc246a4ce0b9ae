/*
 * Runs the sound cache against a recording device and fake sounds, and checks which plays share an
 * entry, how bytes are counted, what is evicted and which loads are skipped. A play goes through
 * SndCachePlay to the factory, which makes a CFakeSound that registers with its source. File
 * reads, decode passes and cache updates, pumped by the fixture, then bring that sound its voice
 * or its stream. The tests read the results from the static lists of CFakeSound, the device's call
 * log and the cache's byte count. The sounds have to be deleted before the engine is reset,
 * because their destructors call into their source and the device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/OsTypes.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/Support/SndRecordingDevice.h"
#include "Tests/TestSupport.h"

namespace snd_cache_test {

// A sound object as the cache sees it: registers with its source, starts when its source gives a
// voice (or always, when told), and unregisters when deleted.
class CFakeSound final : public ISound {
public:
    // In order of creation: the constructor appends and the destructor erases, so back() is the
    // newest sound still alive. A sound the cache drops leaves this list by itself.
    static std::vector<CFakeSound *> s_live;
    static std::vector<ISndSource *> s_made;  // the source of every sound made, in order
    // Makes Start report success with a null voice, so a test can keep sounds running on files
    // whose contents give no voice.
    static bool s_startWithoutVoice;
    static int s_deleted;

    CFakeSound(ISndSource *source, CSoundHandle *handle, u32 flags) : m_source(source), m_flags(flags) {
        if (handle) {
            handle->m_sound = this;
            m_handle = handle;
        }
        s_live.push_back(this);
        s_made.push_back(source);
        source->AddSound(this);
    }
    // Gives back what the sound took. The stream buffer is released only for a voice that came
    // through StartStream, since a voice from CreateVoice was never accounted with
    // AccountStreamBuffer. RemoveSound follows the last other use of the source.
    ~CFakeSound() override {
        if (m_handle)
            m_handle->m_sound = nullptr;
        if (m_voice && m_streamOpened)
            m_source->ReleaseStreamBuffer();
        if (m_stream)
            HandleClose(m_stream);
        if (m_voice)
            SndGetDevice()->Release(m_voice);
        m_source->RemoveSound(this);
        s_live.erase(std::find(s_live.begin(), s_live.end(), this));
        ++s_deleted;
    }

    // Forgetting the handle keeps the destructor from writing to it later.
    void Detach() override { m_handle = nullptr; }
    void SetPosition(const Coord3f *) override {}
    void SetVolume(float) override {}
    HSndScriptContext GetContext() override { return nullptr; }
    DevSound GetBuffer() override { return m_voice; }
    int GetVolume() override { return 0; }
    BOOL IsVirtual() override { return FALSE; }
    // Works in two phases. The first call only opens the stream and returns FALSE; each later call
    // polls until the source reports a result. A result without a voice invalidates the source but
    // still counts as started, so Decode does not wait for this sound any longer.
    BOOL StartStream() override {
        if (!m_streamOpened) {
            m_streamOpened = true;
            m_source->OpenStream(&m_stream);
            return FALSE;
        }
        if (!m_source->PollStream(&m_stream, &m_voice))
            return FALSE;
        if (!m_voice)
            m_source->Invalidate();
        m_source->AccountStreamBuffer();
        m_started = true;
        return TRUE;
    }
    BOOL Start() override {
        m_voice = m_source->CreateVoice();
        m_started = m_voice != nullptr || s_startWithoutVoice;
        return m_started;
    }
    // A fake never ends by itself, so it keeps its entry in use until a test or the cache deletes
    // it.
    BOOL IsAlive() override { return TRUE; }
    void AttachScript(HSndScriptCode code) override { m_script = code; }
    void ApplyGroupVolume(unsigned type) override { m_appliedGroups.push_back(type); }
    int GetHandleVolume() override { return 0; }
    float GetLevel() override { return 0; }
    void ResetScript() override {}

    ISndSource *m_source;
    u32 m_flags;
    CSoundHandle *m_handle = nullptr;
    DevSound m_voice = nullptr;
    HDecodeTask m_stream = nullptr;
    // Set by the first StartStream call and never cleared; the destructor uses it to tell a
    // stream's voice from one made by Start.
    bool m_streamOpened = false;
    bool m_started = false;
    HSndScriptCode m_script = nullptr;
    // Gets one element per call, so comparing it with {3} also proves that the volume was applied
    // exactly once.
    std::vector<unsigned> m_appliedGroups;
};

std::vector<CFakeSound *> CFakeSound::s_live;
std::vector<ISndSource *> CFakeSound::s_made;
bool CFakeSound::s_startWithoutVoice;
int CFakeSound::s_deleted;

ISound *MakeFake(ISndSource *source, CSoundHandle *handle, u32 flags, const SndPlayInfo *) {
    return new CFakeSound(source, handle, flags);
}

// Only SetUp writes this, so the engine's clock stands still during a test.
u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

std::string ReadFixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Sound/") + name).c_str()));
}

// The engine runs on a recording device with its decode thread; the cache makes fake sounds.
class SndCacheTest : public ::testing::Test {
protected:
    // The clock and the device are in place before SndInitialize runs, so the start already uses
    // both. The logs are emptied last, which leaves a test only the calls and lines it causes
    // itself.
    void SetUp() override {
        CFakeSound::s_made.clear();
        CFakeSound::s_startWithoutVoice = false;
        CFakeSound::s_deleted = 0;
        s_nowMs = 50000;
        ExeTimeSetSourceForTest(Now);
        SndResetForTest();
        m_device.Install();
        m_device.Ignore("HasFailed");
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        // Every check of device calls depends on the engine having picked the recording device, so
        // a wrong choice ends the test here.
        ASSERT_EQ(SndGetDevice(), &m_device);
        SndCacheSetSoundFactoryForTest(MakeFake);
        // 16 MiB; tests that want eviction set a smaller budget themselves.
        SndCacheSetBudgetForTest(0x1000000);
        m_device.TakeLog();
        m_log.Take();
    }
    void TearDown() override {
        // Each delete erases the sound from s_live, which ends the loop. This comes before the
        // reset so that the destructors still find their sources, and so that the checks below see
        // only what the cache itself failed to free.
        while (!CFakeSound::s_live.empty())
            delete CFakeSound::s_live.back();
        SndResetForTest();
        EXPECT_EQ(SndCacheGetBytes(), 0u);
        EXPECT_TRUE(m_device.GetSounds().empty()) << "device sounds leaked";
        SndCacheSetSoundFactoryForTest(nullptr);
        ExeTimeSetSourceForTest(nullptr);
    }

    std::u16string File(const char *name, const std::string &contents) {
        const std::string path = m_dir.File(name);
        TestWriteFile(path, contents);
        return TestU16(path);
    }
    void Play(const std::u16string &name, u32 flags) {
        SndPlayInfo info;
        info.flags = flags;
        SndCachePlay(name.c_str(), nullptr, flags, &info);
    }
    // Lets every entry that waits read its file.
    void Settle() {
        // The reads have to be finished before the update, which then acts on their results in one
        // call.
        SndCacheWaitLoadsForTest();
        SndCacheUpdate();
    }
    // Takes the whole captured log, so lines that do not match are lost too, and a second call
    // sees only what was logged since the first.
    std::vector<std::string> Lines(const std::string &text) {
        std::vector<std::string> out;
        for (const std::string &line : m_log.Take())
            if (line.find(text) != std::string::npos)
                out.push_back(line);
        return out;
    }
    // Runs decode passes and cache updates until no sound waits for its data.
    void Decode() {
        // The limit on passes turns a sound that never starts into a failed expectation instead of
        // a hang. Each pass follows the data: file read, decode, then the update that hands the
        // result to the sounds.
        for (int i = 0; i < 100000 && Waiting(); ++i) {
            SndCacheWaitLoadsForTest();
            SndDecodeRunPassForTest();
            SndCacheUpdate();
        }
        EXPECT_FALSE(Waiting());
    }
    // A sound the cache has deleted is no longer in s_live and so does not count as waiting;
    // Decode therefore also ends when a play is skipped.
    static bool Waiting() {
        for (CFakeSound *sound : CFakeSound::s_live)
            if (!sound->m_started)
                return true;
        return false;
    }
    // Plays name and decodes it: the bytes its entry added.
    u32 PlayDecoded(const std::u16string &name, u32 flags) {
        // The difference is 0 when the play shares data already decoded or loads nothing. It is
        // unsigned, so it means something only if no bytes are freed in between.
        const u32 before = SndCacheGetBytes();
        Play(name, flags);
        Decode();
        return SndCacheGetBytes() - before;
    }
    // Needs at least one live sound, as back() of an empty vector is undefined.
    CFakeSound *Last() { return CFakeSound::s_live.back(); }
    // Reading the lines does not empty the device's log, so this count grows over a test until
    // TakeLog is called.
    std::vector<std::string> Created() { return m_device.Lines("CreateSound"); }

    CSndRecordingDevice m_device;
    CTestDir m_dir;
    CTestLog m_log;
};

TEST_F(SndCacheTest, OneEntryPerFileAndPlayClassWhateverTheCaseOfTheName) {
    const std::u16string a = File("a.mp3", "not really sound");
    const std::u16string b = File("b.mp3", "not really sound either");
    std::u16string upperA = a;
    // Replaces just the five units of "a.mp3", so the directory part keeps its case.
    upperA.replace(upperA.size() - 5, 5, u"A.MP3");
    const struct {
        std::u16string name;
        u32 flags;
        char entry;  // plays share an entry exactly when they name the same one
    } plays[] = {
        {a, 0, 'a'},
        {a, SND_FLAG_3D, '3'},
        {a, SND_FLAG_PAN, 'p'},
        {a, SND_FLAG_FREQUENCY, 'f'},
        {a, SND_FLAG_PAN | SND_FLAG_FREQUENCY, 'q'},
        {a, SND_FLAG_3D | SND_FLAG_MOVABLE | SND_FLAG_TIMED | 2, '3'},  // only 0x700 tells classes apart
        {a, SND_FLAG_LOOPING | SND_FLAG_TICKS | 1, 'a'},
        {upperA, 0, 'a'},
        {b, 0, 'b'},
        {b, SND_FLAG_3D, 'B'},
    };
    for (const auto &play : plays)
        Play(play.name, play.flags);
    const std::vector<ISndSource *> &made = CFakeSound::s_made;
    ASSERT_EQ(made.size(), std::size(plays));
    // Compares every pair in both directions: equal letters must share a source and different
    // letters must not. Play 7, the upper-case name, has to match plays 0 and 6 and no other.
    for (size_t i = 0; i < std::size(plays); ++i)
        for (size_t j = 0; j < i; ++j)
            EXPECT_EQ(made[i] == made[j], plays[i].entry == plays[j].entry) << "plays " << i << ", " << j;
    // An entry keeps the name of its first play and the class flags of it.
    EXPECT_EQ(std::u16string(made[1]->GetName()), a);
    EXPECT_EQ(made[1]->GetFlags() & 0x700, SND_FLAG_3D);
}

TEST_F(SndCacheTest, AUniquePlayMakesNothingWhileASoundOfTheEntryLives) {
    const std::u16string a = File("a.mp3", "data");
    CFakeSound::s_startWithoutVoice = true;
    Play(a, SND_FLAG_UNIQUE);
    Play(a, SND_FLAG_UNIQUE);
    EXPECT_EQ(CFakeSound::s_made.size(), 1u);
    // Another class of the file is another entry; a play without the flag always plays.
    Play(a, SND_FLAG_UNIQUE | SND_FLAG_3D);
    Play(a, 0);
    // One from the first unique play, one from the 3-D class and one from the play without the
    // flag; the second unique play added none.
    EXPECT_EQ(CFakeSound::s_made.size(), 3u);
    while (!CFakeSound::s_live.empty())
        delete CFakeSound::s_live.back();
    Play(a, SND_FLAG_UNIQUE);
    EXPECT_EQ(CFakeSound::s_made.size(), 4u);
}

TEST_F(SndCacheTest, AMissingFileIsLoggedOnceAndItsSoundsNeverStart) {
    char16_t archived[3];
    // The table below reads this buffer as a null-terminated string, so its three units have to
    // include the terminator.
    FileMakeArchivePath(0x2AC59, archived);
    const std::u16string missing = TestU16(m_dir.File("missing.mp3"));
    const struct {
        std::u16string name;
        std::string shown;
    } cases[] = {
        {archived, "Sound '0x02ac59' not found"},  // no archive is open
        {missing, "Sound '" + m_dir.File("missing.mp3") + "' not found"},
    };
    for (const auto &c : cases) {
        Play(c.name, 0);
        Play(c.name, SND_FLAG_LOOPING);
        // Two plays but one line: the second finds the entry the first one made. Taking the log
        // here also lets the last check show that Settle logs nothing more.
        EXPECT_EQ(Lines("not found"), std::vector<std::string>{c.shown});
        Settle();
    }
    EXPECT_EQ(CFakeSound::s_made.size(), 4u);
    EXPECT_TRUE(CFakeSound::s_live.empty());
    // The test deletes nothing itself, so all four sounds, two for each name, were dropped by the
    // cache.
    EXPECT_EQ(CFakeSound::s_deleted, 4);
    EXPECT_TRUE(Lines("not found").empty());
}

TEST_F(SndCacheTest, NamesTooLongForAPathAreRefusedWhole) {
    // The file's path padded with "./" to exactly one unit below the limit opens; one unit more
    // must not be cut back to it.
    const std::u16string file = File("s.mp3", "data");
    std::u16string fits = TestU16(m_dir.Path()) + u"/";
    // Five units are kept for "s.mp3". Steps of two end one or two units below the limit, and the
    // single slash evens out the second case. With a limit of 260, a total of 255 grows to 257 and
    // 259 and is done, while 254 grows to 256 and 258 and needs the slash to reach 259.
    while (fits.size() + 5 < OS_MAX_PATH - 2)
        fits += u"./";
    if (fits.size() + 5 < OS_MAX_PATH - 1)
        fits += u"/";
    fits += u"s.mp3";
    ASSERT_EQ(fits.size(), OS_MAX_PATH - 1u);
    // Both long names agree in every unit but the last, so cutting them to the limit would turn
    // both into the name that opens. Two log lines and two different sources show that this does
    // not happen.
    const std::u16string tooLong = fits + u"x";
    const std::u16string tooLong2 = fits + u"y";

    Play(fits, 0);
    EXPECT_TRUE(Lines("not found").empty());
    Play(tooLong, 0);
    Play(tooLong2, 0);
    EXPECT_EQ(Lines("not found").size(), 2u);
    ASSERT_EQ(CFakeSound::s_made.size(), 3u);
    EXPECT_NE(CFakeSound::s_made[1], CFakeSound::s_made[2]);
    EXPECT_EQ(std::u16string(CFakeSound::s_made[2]->GetName()), tooLong2);
}

TEST_F(SndCacheTest, AScriptFileGivesItsSoundsTheCodeAndStaysThroughAFlush) {
    // A chunk file of type 8 with one chunk.
    std::string script = std::string("ffwm") + char(8);
    const char chunk[] = {1, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    // The length is passed because the chunk contains zero bytes. The file is 5 + 10 = 15 bytes
    // long, which is the count the cache has to report after loading it.
    script.append(chunk, sizeof(chunk));
    const std::u16string name = File("s.scr", script);
    Play(name, 0);
    Settle();
    ASSERT_EQ(CFakeSound::s_live.size(), 1u);
    EXPECT_NE(Last()->m_script, nullptr);
    EXPECT_EQ(SndCacheGetBytes(), script.size());
    // The first sound is still alive here, and its code pointer is what the second play is
    // compared with.
    SndCacheFlushSamples();
    Play(name, 0);
    Settle();
    ASSERT_EQ(CFakeSound::s_live.size(), 2u);
    EXPECT_EQ(Last()->m_script, CFakeSound::s_live[0]->m_script) << "one code object for the file";
    EXPECT_EQ(Created().size(), 0u);
}

TEST(SndCacheBudgetTest, TheBudgetGrowsWithPhysicalMemory) {
    const struct {
        u32 mb, budget;
    } cases[] = {
        {0, 0x1000000}, {271, 0x1000000}, {272, 0x2000000}, {399, 0x2000000}, {400, 0x4000000}, {65536, 0x4000000},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SndCacheBudgetForMemory(c.mb), c.budget) << c.mb;
}

TEST_F(SndCacheTest, GroupVolumesReachEverySoundOfEveryEntry) {
    CFakeSound::s_startWithoutVoice = true;
    Play(File("a.mp3", "a"), 0);
    Play(File("b.mp3", "b"), SND_FLAG_3D);
    SndCacheApplyGroupVolume(3);
    ASSERT_EQ(CFakeSound::s_live.size(), 2u);
    for (CFakeSound *sound : CFakeSound::s_live)
        EXPECT_EQ(sound->m_appliedGroups, std::vector<unsigned>{3});
}




TEST_F(SndCacheTest, TwoDAndThreeDPlaysOfAFileDecodeIntoTwoEntries) {
    const std::u16string tone = File("tone.mp3", ReadFixture("tone22.mp3"));
    const u32 bytes2d = PlayDecoded(tone, 0);
    const u32 bytes3d = PlayDecoded(tone, SND_FLAG_3D);
    EXPECT_GT(bytes2d, 0u);
    EXPECT_EQ(bytes3d, bytes2d);
    EXPECT_EQ(Created().size(), 2u);
    // The statistic has to cover both entries, as each class holds its own decoded copy of the
    // same file.
    EXPECT_EQ(SndGetStat(3), (int)(bytes2d + bytes3d));
    // A third play of either class shares the decoded sample.
    EXPECT_EQ(PlayDecoded(tone, 0), 0u);
    EXPECT_EQ(Created().size(), 2u);
    // Three plays give three duplicates but only two created samples: every sound, even the first
    // of an entry, plays a duplicate and leaves the entry's sample alone.
    EXPECT_EQ(m_device.Lines("DuplicateSound").size(), 3u);
    for (CFakeSound *sound : CFakeSound::s_live)
        EXPECT_NE(sound->m_voice, nullptr);
}

TEST_F(SndCacheTest, EvictionTakesOnlyUnusedEntriesOldestFirstUntilStrictlyBelowTheBudget) {
    const std::u16string a = File("a.mp3", ReadFixture("tone22.mp3"));
    const std::u16string b = File("b.mp3", ReadFixture("crc22.mp3"));
    const std::u16string c = File("c.mp3", ReadFixture("full8.mp3"));
    const u32 bytesA = PlayDecoded(a, 0);
    CFakeSound *soundA = Last();
    const u32 bytesB = PlayDecoded(b, 0);
    CFakeSound *soundB = Last();
    const u32 bytesC = PlayDecoded(c, 0);
    ASSERT_EQ(SndCacheGetBytes(), bytesA + bytesB + bytesC);

    // Over budget while every entry is in use: nothing goes.
    SndCacheSetBudgetForTest(bytesC);
    SndCacheTrim();
    EXPECT_EQ(SndCacheGetBytes(), bytesA + bytesB + bytesC);

    // B's sound ends first, then A's: B is the oldest unused entry. At exactly the budget the
    // trim goes on, so A goes too and C, in use, stays.
    delete soundB;
    delete soundA;
    // Evicting B leaves exactly bytesA + bytesC, which equals the budget and is not below it, so A
    // has to go as well.
    SndCacheSetBudgetForTest(bytesA + bytesC);
    // Drops the releases of the two deleted sounds' own voices, so that only the samples released
    // by the trim are counted.
    m_device.TakeLog();
    SndCacheTrim();
    EXPECT_EQ(SndCacheGetBytes(), bytesC);
    const std::vector<std::string> released = m_device.Lines("Release");
    ASSERT_EQ(released.size(), 2u);
    // Ids follow the order of creation, a sample and then its duplicate for each file: A has 1 and
    // 2, B has 3 and 4. So id 3 is B's sample and id 1 is A's.
    EXPECT_EQ(released[0].rfind("Release id=3 ", 0), 0u) << released[0];
    EXPECT_EQ(released[1].rfind("Release id=1 ", 0), 0u) << released[1];

    // Below the budget an unused entry stays, and a play of it decodes nothing again.
    delete Last();
    // The smallest budget that bytesC is strictly below.
    SndCacheSetBudgetForTest(bytesC + 1);
    SndCacheTrim();
    EXPECT_EQ(SndCacheGetBytes(), bytesC);
    EXPECT_EQ(PlayDecoded(c, 0), 0u);
}

TEST_F(SndCacheTest, AQuietGroupGetsNoNewOneShotsButLoopsAndOtherGroupsLoad) {
    // The same bytes under three names make three entries, so only the flags of the plays can
    // cause different results.
    const std::string mp3 = ReadFixture("tone22.mp3");
    const std::u16string shot = File("shot.mp3", mp3);
    const std::u16string loop = File("loop.mp3", mp3);
    const std::u16string music = File("music.mp3", mp3);
    SndSetVolume(SND_TYPE_EFFECT, 0.005f);
    Play(shot, SND_TYPE_EFFECT);
    Decode();
    EXPECT_TRUE(Created().empty());
    EXPECT_TRUE(CFakeSound::s_live.empty());  // skipped, not queued
    EXPECT_GT(PlayDecoded(loop, SND_TYPE_EFFECT | SND_FLAG_LOOPING), 0u);
    EXPECT_GT(PlayDecoded(music, SND_TYPE_MUSIC), 0u);
    // Once the group is heard again the skipped file loads at its next play.
    SndSetVolume(SND_TYPE_EFFECT, 1.0f);
    EXPECT_GT(PlayDecoded(shot, SND_TYPE_EFFECT), 0u);
    EXPECT_NE(Last()->m_voice, nullptr);
}

TEST_F(SndCacheTest, OneShotsAreSkippedWhileDecodingIsSaturated) {
    const std::string mp3 = ReadFixture("crc22.mp3");
    const u32 limit = SndGetQualitySettings()->decodesInFlight;
    // Whole-file decodes count as in flight until the engine's update collects them.
    for (u32 i = 0; i < limit; ++i)
        Play(File(("busy" + std::to_string(i) + ".mp3").c_str(), mp3), SND_TYPE_UI);
    Settle();
    ASSERT_EQ(SndGetStat(4), (int)limit);
    // The baseline for the skipped play: its sound has to be gone again after the update, which
    // brings the count back to this value.
    const size_t waiting = CFakeSound::s_live.size();

    const std::u16string shot = File("shot.mp3", mp3);
    Play(shot, SND_TYPE_UI);
    SndCacheWaitLoadsForTest();
    SndCacheUpdate();
    EXPECT_EQ(SndDecodeGetInFlight(), (int)limit);
    EXPECT_EQ(CFakeSound::s_live.size(), waiting);
    // A looping sound or one of another group still queues.
    Play(File("loop.mp3", mp3), SND_TYPE_UI | SND_FLAG_LOOPING);
    Play(File("talk.mp3", mp3), SND_TYPE_DIALOG);
    SndCacheWaitLoadsForTest();
    SndCacheUpdate();
    // One more for the loop, which passes although its group is UI, and one for the one-shot of
    // the dialog group.
    EXPECT_EQ(SndDecodeGetInFlight(), (int)limit + 2);
    Decode();
}

TEST_F(SndCacheTest, AFailedDuplicateFreesTheEntrysDataUntilItIsEvicted) {
    const std::u16string a = File("a.mp3", ReadFixture("tone22.mp3"));
    const u32 bytes = PlayDecoded(a, 0);
    ASSERT_GT(bytes, 0u);
    m_device.SetFail("DuplicateSound", true);
    m_device.TakeLog();
    Play(a, 0);
    EXPECT_EQ(CFakeSound::s_live.size(), 1u);  // the new sound did not start
    // The bytes go although the first sound of the entry is still alive; that sound plays its own
    // duplicate, not the released sample.
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    EXPECT_EQ(m_device.Lines("Release id=1").size(), 1u);
    m_device.SetFail("DuplicateSound", false);
    // Later plays fail...
    Play(a, 0);
    Decode();
    EXPECT_EQ(CFakeSound::s_live.size(), 1u);
    // ...until the entry, unused, is evicted.
    delete Last();
    // The failed entry holds 0 bytes, and 0 is not strictly below a budget of 0, so the trim still
    // removes it. The next play then makes a new entry and decodes again.
    SndCacheSetBudgetForTest(0);
    SndCacheTrim();
    EXPECT_EQ(PlayDecoded(a, 0), bytes);
}

TEST_F(SndCacheTest, ALargeFileStreamsEverySoundFromTheEntrysDataAndCountsTheRings) {
    const std::string mp3 = ReadFixture("noise44_320.mp3");
    std::string data;
    // Whole copies are appended until the file is larger than 0x40000 bytes, so the data always
    // ends on a complete copy.
    while (data.size() <= 0x40000)
        data += mp3;
    const std::u16string name = File("long.mp3", data);
    const u32 ring = PlayDecoded(name, 0);
    ASSERT_EQ(CFakeSound::s_live.size(), 1u);
    EXPECT_NE(Last()->m_voice, nullptr);
    EXPECT_TRUE(Last()->m_source->GetFlags() & SND_FLAG_STREAMING);
    EXPECT_GT(ring, 0u);
    // A second sound gets a stream of its own from the same entry.
    EXPECT_EQ(PlayDecoded(name, 0), ring);
    EXPECT_EQ(Created().size(), 2u);
    EXPECT_EQ(m_device.Lines("DuplicateSound").size(), 0u);
    while (!CFakeSound::s_live.empty())
        delete CFakeSound::s_live.back();
    // Deleting the sounds is enough to reach 0 without a trim, since each destructor gives its
    // ring back through ReleaseStreamBuffer.
    EXPECT_EQ(SndCacheGetBytes(), 0u);
}

TEST_F(SndCacheTest, AFlushDropsSampleEntriesSoThatTheNextPlayDecodesAgain) {
    const std::u16string a = File("a.mp3", ReadFixture("tone22.mp3"));
    const u32 bytes = PlayDecoded(a, 0);
    // Leaves the entry unused before the flush.
    delete Last();
    SndCacheFlushSamples();
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    EXPECT_EQ(PlayDecoded(a, 0), bytes);
    // The second created sample shows that the flushed entry was really decoded again and not just
    // counted again.
    EXPECT_EQ(Created().size(), 2u);
}

TEST_F(SndCacheTest, TicksOfAnEntryWithTheFilterFlagReadTheLevelOfItsSample) {
    const std::string mp3 = ReadFixture("loud16_160.mp3");
    PlayDecoded(File("lips.mp3", mp3), SND_FLAG_TICKS);
    PlayDecoded(File("plain.mp3", mp3), 0);
    ASSERT_EQ(CFakeSound::s_live.size(), 2u);
    ISndSource *lips = CFakeSound::s_live[0]->m_source;
    ISndSource *plain = CFakeSound::s_live[1]->m_source;
    // The level may be 0 on some ticks, so only the highest of the 40 has to be above 0, while the
    // entry without the flag has to read 0 after every tick.
    float highest = 0;
    for (int i = 0; i < 40; ++i) {
        lips->Tick(10);
        plain->Tick(10);
        highest = std::max(highest, lips->GetLevel());
        EXPECT_EQ(plain->GetLevel(), 0.0f);
    }
    EXPECT_GT(highest, 0.0f);
}

}  // namespace snd_cache_test
