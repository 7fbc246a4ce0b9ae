/*
 * Drives the music plug-in module against a fake generator and checks both what the module returns
 * and what reached the generator. The fake is a set of free functions that read their answers from
 * s_fake and leave their call counts there. A test writes the MusicPath registry value, hands the
 * module a function table, loads it and starts a stream, whose token the later calls must carry.
 * The state checked along the way is 0 with nothing installed, 1 for a failed load, 2 once loaded
 * and 3 while streaming.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsReg.h"
#include "Engine/Sound/Artistry/Artistry.h"
#include "Tests/TestSupport.h"

namespace artistry_test {

// A generator answering as each test sets it, counting its calls.
struct FakePlugin {
    // For these three results 1 is success and 0 a refusal, so an untouched fake loads, starts and
    // reports its format.
    int initializeResult = 1;
    int startResult = 1;
    int formatResult = 1;
    // The values agree with each other: 2 channels of 16 bits make 4 bytes a frame, and 44100
    // frames of 4 bytes make 176400 bytes a second.
    WAVEFORMATEX format = {WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    std::vector<u32> chunks;  // the counts getData reports in turn; 0 after them
    int volume = -300;
    int initializes = 0, destroys = 0, starts = 0, stops = 0;
    std::vector<u32> volumeTokens;
    SndMusicPluginRequest lastRequest;
};
// Shared by all the functions below, because plain function pointers carry no object; SetUp
// replaces it, so no count survives into the next test.
FakePlugin s_fake;

int Initialize() {
    ++s_fake.initializes;
    return s_fake.initializeResult;
}
void Destroy() {
    ++s_fake.destroys;
}
void SetLogging() {
    ADD_FAILURE() << "never called";
}
int Start(const SndMusicPluginRequest *request) {
    ++s_fake.starts;
    // Copied, since the caller's request may be a local that is gone when the test looks, as in
    // LoadAndStart.
    s_fake.lastRequest = *request;
    return s_fake.startResult;
}
void Stop() {
    ++s_fake.stops;
}
int GetFormat(WAVEFORMATEX *format) {
    *format = s_fake.format;
    return s_fake.formatResult;
}
// Writes at most what was asked, whatever it reports.
u32 GetData(void *dest, u32 bytes) {
    if (s_fake.chunks.empty())
        return 0;
    const u32 reported = s_fake.chunks.front();
    s_fake.chunks.erase(s_fake.chunks.begin());
    // With 500 reported for 100 asked, 100 bytes are filled and 500 is returned, so holding the
    // count to the request is left to the module under test.
    memset(dest, 0x5A, std::min(reported, bytes));
    return reported;
}
int GetVolume(u32 token) {
    s_fake.volumeTokens.push_back(token);
    return s_fake.volume;
}

// Filled by position: Destroy, SetLogging and Stop have the same signature, so swapping them would
// still compile.
const SndMusicPluginTable FULL_TABLE = {Initialize, Destroy,   SetLogging, Start,
                                        Stop,       GetFormat, GetData,    GetVolume};

class ArtistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry values are kept below this folder, so a fresh one starts each test without
        // a MusicPath.
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        s_fake = FakePlugin();
    }
    void TearDown() override {
        // The module's state outlives the fixture, so the generator is unloaded before its table
        // is taken away.
        SndMusicPluginUnload();
        SndMusicPluginSetTableForTest(nullptr);
        SndMusicPluginUnload();  // from state 1 as well
    }
    void SetPath(HKEY root, const char16_t *value) {
        HKEY key = OsRegCreateKey(root, u"Software\\MusicPlug", KEY_READ | KEY_WRITE);
        // A fatal assertion leaves only this helper; the calling test carries on.
        ASSERT_NE(key, nullptr);
        ASSERT_TRUE(OsRegSetString(key, u"MusicPath", value));
        OsRegCloseKey(key);
    }
    // Loads the fake generator and starts a stream; its token.
    u32 LoadAndStart() {
        SetPath(HKEY_LOCAL_MACHINE, u"/opt/music");
        SndMusicPluginSetTableForTest(&FULL_TABLE);
        // EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(SndMusicPluginLoad());
        SndMusicPluginRequest request;
        return SndMusicPluginStart(&request);
    }

    CTestDir m_dir;
    CTestLog m_log;
};

TEST_F(ArtistryTest, WithoutTheRegistryValueNothingIsInstalled) {
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndGetMusicPluginState(), 0);
    SetPath(HKEY_CURRENT_USER, u"");
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndGetMusicPluginState(), 0);
    SndMusicPluginRequest request;
    EXPECT_EQ(SndMusicPluginStart(&request), 0u);
    EXPECT_TRUE(m_log.Take().empty());
}

TEST_F(ArtistryTest, AnInstalledGeneratorIsNeverLoadedAndSaysSoOnce) {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // A folder for each pass, so the value written under the first root is not there when the
        // second is tried.
        CTestDir dir;
        setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
        SetPath(root, u"/home/player/music");
        EXPECT_FALSE(SndMusicPluginLoad());
        EXPECT_EQ(SndGetMusicPluginState(), 1);
        EXPECT_EQ(m_log.Take(),
                  std::vector<std::string>{
                      "Sound: Music plug-in /home/player/music/ds_Veyrmont.dll is not supported"});
        // Nothing to stream from, and the unload keeps the state the options page shows.
        SndMusicPluginRequest request;
        EXPECT_EQ(SndMusicPluginStart(&request), 0u);
        SndMusicPluginUnload();
        EXPECT_EQ(SndGetMusicPluginState(), 1);
    }
}

TEST_F(ArtistryTest, LoadNeedsEveryEntryPointAndASuccessfulInitialize) {
    SetPath(HKEY_LOCAL_MACHINE, u"/opt/music");
    SndMusicPluginTable missing = FULL_TABLE;
    // One absent entry is enough to refuse the table, and that is found before Initialize is
    // called.
    missing.getVolume = nullptr;
    SndMusicPluginSetTableForTest(&missing);
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndGetMusicPluginState(), 1);
    EXPECT_EQ(s_fake.initializes, 0);

    s_fake.initializeResult = 0;
    SndMusicPluginSetTableForTest(&FULL_TABLE);
    EXPECT_FALSE(SndMusicPluginLoad());
    EXPECT_EQ(SndGetMusicPluginState(), 1);
    // One call comes from the table without getVolume, whose Initialize never ran, and one from
    // the refused Initialize.
    EXPECT_EQ(s_fake.destroys, 2);  // each failed load unloads what it resolved

    s_fake.initializeResult = 1;
    EXPECT_TRUE(SndMusicPluginLoad());
    EXPECT_EQ(SndGetMusicPluginState(), 2);
    SndMusicPluginUnload();
    EXPECT_EQ(SndGetMusicPluginState(), 0);
    EXPECT_EQ(s_fake.destroys, 3);
}

TEST_F(ArtistryTest, StartsGiveNewTokensAndOnlyTheCurrentOneReachesTheGenerator) {
    // A refused start returns 0, leaves the generator loaded and uses up no token: the next start
    // still gets 1.
    s_fake.startResult = 0;
    EXPECT_EQ(LoadAndStart(), 0u);
    EXPECT_EQ(SndGetMusicPluginState(), 2);

    s_fake.startResult = 1;
    SndMusicPluginRequest request;
    request.mode = 2;
    request.region = 7;
    request.params[2] = 9;
    const u32 first = SndMusicPluginStart(&request);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(SndGetMusicPluginState(), 3);
    // The test never sets the version; it reaches the generator as 1 all the same.
    EXPECT_EQ(s_fake.lastRequest.version, 1u);
    EXPECT_EQ(s_fake.lastRequest.mode, 2);
    EXPECT_EQ(s_fake.lastRequest.region, 7);
    EXPECT_EQ(s_fake.lastRequest.params[2], 9);
    // Starting again without a stop replaces the stream; the generator gets no Stop for the first
    // one, as the count of 0 below shows.
    const u32 second = SndMusicPluginStart(&request);
    EXPECT_EQ(second, 2u);

    // The first stream's token is stale: every call on it is ignored.
    WAVEFORMATEX format = {};
    u8 buffer[8];
    SndMusicPluginStop(first);
    EXPECT_EQ(s_fake.stops, 0);
    EXPECT_FALSE(SndMusicPluginGetFormat(first, &format));
    s_fake.chunks = {8};
    EXPECT_EQ(SndMusicPluginGetData(first, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(SndMusicPluginGetVolume(first), 0);
    // Token 0 is what a failed start returns, so it must never match a stream.
    EXPECT_EQ(SndMusicPluginGetVolume(0), 0);
    EXPECT_TRUE(s_fake.volumeTokens.empty());

    EXPECT_EQ(SndMusicPluginGetVolume(second), -300);
    EXPECT_EQ(s_fake.volumeTokens, std::vector<u32>{second});
    SndMusicPluginStop(second);
    EXPECT_EQ(s_fake.stops, 1);
    EXPECT_EQ(SndGetMusicPluginState(), 2);
    // The stop also ends the token, although the generator stays loaded.
    EXPECT_EQ(SndMusicPluginGetVolume(second), 0);

    SndMusicPluginUnload();
    EXPECT_EQ(SndMusicPluginStart(&request), 0u);
    EXPECT_EQ(SndGetMusicPluginState(), 0);
}

TEST_F(ArtistryTest, DataIsGatheredUntilFullOrDryAndNeverOverReported) {
    const u32 token = LoadAndStart();
    ASSERT_NE(token, 0u);
    struct Case {
        std::vector<u32> chunks;
        u32 wanted;
        u32 total;
    };
    // In the fourth case 60 bytes arrive first, which leaves 40 to ask for; the reported 500 is
    // held to 40 and the total is 100.
    const Case cases[] = {
        {{30, 30}, 100, 60},     // dry after two pieces
        {{40, 60, 50}, 100, 100},  // full: the third is not asked for
        {{500}, 100, 100},        // more reported than asked is held to the request
        {{60, 500}, 100, 100},    // likewise for the rest of the request
        {{}, 100, 0},
    };
    for (const Case &c : cases) {
        s_fake.chunks = c.chunks;
        // The buffer starts as zeros, so the number of 0x5A bytes is the number really written.
        std::vector<u8> buffer(c.wanted);
        EXPECT_EQ(SndMusicPluginGetData(token, buffer.data(), c.wanted), c.total);
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0x5A), (long)c.total);
    }
}

TEST_F(ArtistryTest, OnlyPlayablePcmFormatsGiveAStream) {
    const u32 token = LoadAndStart();
    ASSERT_NE(token, 0u);
    struct Case {
        WAVEFORMATEX format;
        bool playable;
    };
    // Playable means 16-bit PCM, one or two channels, and a block align of channels times 2. A
    // rate of 8000 passes and 7999 does not; 48000 passes and 96000 does not.
    const Case cases[] = {
        {{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0}, true},
        {{WAVE_FORMAT_PCM, 1, 8000, 16000, 2, 16, 0}, true},
        {{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0}, true},
        {{3, 2, 44100, 352800, 8, 32, 0}, false},            // float
        {{WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0}, false},  // 8-bit
        {{WAVE_FORMAT_PCM, 0, 44100, 0, 0, 16, 0}, false},
        {{WAVE_FORMAT_PCM, 3, 44100, 264600, 6, 16, 0}, false},
        {{WAVE_FORMAT_PCM, 2, 7999, 31996, 4, 16, 0}, false},
        {{WAVE_FORMAT_PCM, 2, 96000, 384000, 4, 16, 0}, false},
        {{WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0}, false},  // block align of one channel
    };
    for (const Case &c : cases) {
        s_fake.format = c.format;
        WAVEFORMATEX out = {};
        EXPECT_EQ(SndMusicPluginGetFormat(token, &out) != FALSE, c.playable)
            << c.format.nChannels << " " << c.format.nSamplesPerSec;
        if (c.playable) {
            EXPECT_EQ(memcmp(&out, &c.format, sizeof(out)), 0);
        }
    }
    // Back to a playable format, so that only the generator's 0 result can cause the refusal.
    s_fake.format = cases[0].format;
    s_fake.formatResult = 0;
    WAVEFORMATEX out = {};
    EXPECT_FALSE(SndMusicPluginGetFormat(token, &out));
}

}  // namespace artistry_test
