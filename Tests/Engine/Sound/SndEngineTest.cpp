#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Os/OsSystem.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace snd_engine_test {

u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

// A device that answers as configured and records the calls the engine makes.
class CTestDevice final : public ISndDevice {
public:
    explicit CTestDevice(const char *name) : m_name(name) {}

    std::vector<std::string> calls;
    BOOL initOk = TRUE;
    BOOL failed = FALSE;
    u32 channels2d = 0, channels3d = 0, eax = 0;

    void AddRef(DevSound) override {}
    DevSound CreateSound(u32, const WAVEFORMATEX *, u32, const void *) override { return nullptr; }
    void Shutdown() override { calls.push_back("Shutdown"); }
    DevSound DuplicateSound(DevSound) override { return nullptr; }
    BOOL HasFailed() override { return failed; }
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return m_name; }
    u32 GetEaxVersion() override { return eax; }
    u32 Get2dChannels() override { return channels2d; }
    u32 Get3dChannels() override { return channels3d; }
    BOOL GetPosition(DevSound, u32 *) override { return FALSE; }
    u32 GetSpeakerConfig() override { return 3; }
    const char *GetVendorName() override { return "Test Vendor"; }
    BOOL Initialize() override {
        calls.push_back("Initialize");
        return initOk;
    }
    BOOL Lock(DevSound, u32, u32, void **, u32 *, void **, u32 *) override { return FALSE; }
    void Play(const SndPlayInfo *, const WAVEFORMATEX *, DevSound) override {}
    BOOL IsPlaying(DevSound) override { return FALSE; }
    u32 Release(DevSound) override { return 0; }
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHardwareSounds(u32) override {}
    void SetForceStereo(BOOL on) override { calls.push_back("SetForceStereo " + std::to_string(on)); }
    void Set3dParams(float rolloff, float minScale, float maxScale, float distance) override {
        char line[96];
        snprintf(line, sizeof(line), "Set3dParams %g %g %g %g", rolloff, minScale, maxScale, distance);
        calls.push_back(line);
    }
    void ClearFailed() override { calls.push_back("ClearFailed"); }
    void StopLooping(DevSound) override {}
    void Update() override {}
    void SetFrequency(DevSound, u32) override {}
    void UpdateListener(const float *pos, const float *front) override {
        char line[96];
        snprintf(line, sizeof(line), "UpdateListener %g %g %g, %g %g %g", pos[0], pos[1], pos[2],
                 front[0], front[1], front[2]);
        calls.push_back(line);
    }
    void SetEnvironment(const SndEnvironment *) override {}
    void SetPan(DevSound, float) override {}
    void SetPosition(DevSound, const float *) override {}
    void SetSoundEnvironment(DevSound, const SndSoundEnvironment *) override {}
    void SetVolume(DevSound, int) override {}
    void Unlock(DevSound, void *, u32, void *, u32) override {}

    // The calls of one kind, in order.
    std::vector<std::string> Take(const std::string &prefix = "") {
        std::vector<std::string> out;
        for (const std::string &c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        calls.clear();
        return out;
    }

private:
    const char *m_name;
};

bool Logged(CTestLog &log, const std::string &text) {
    for (const std::string &line : log.Take())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class SndEngineTest : public PropContextTest {
protected:
    CTestDevice mixer{"Mixer"}, direct{"Direct"};

    void SetUp() override {
        PropContextTest::SetUp();
        s_nowMs = 100000;
        ExeTimeSetSourceForTest(Now);
        ExeTimeResetOffsetForTest();
        SndResetForTest();
        SndSetDeviceObject(SND_DEVICE_FMOD, &mixer);
        SndSetDeviceObject(SND_DEVICE_DSOUND, &direct);
    }
    void TearDown() override {
        SndResetForTest();
        SndSetDeviceObject(SND_DEVICE_FMOD, nullptr);
        SndSetDeviceObject(SND_DEVICE_DSOUND, nullptr);
        ExeTimeSetSourceForTest(nullptr);
        ExeTimeResetOffsetForTest();
        PropContextTest::TearDown();
    }
    void Frame(u32 ms) {
        s_nowMs += ms;
        SndUpdate();
    }
};


TEST(SndNameKeyTest, LowerCaseLettersAreBase23Digits) {
    const struct {
        const char *name;
        u32 key;
    } cases[] = {
        // The keys the engine and the client use.
        {"default", 0xD2FA8D3F},
        {"asio", 0x30027BEA},
        {"winmm", 0x30311CD0},
        {"fastbuf", 0x636FFF0F},
        {"music", 0x300A2B5B},
        // Upper case, digits and punctuation count for nothing.
        {"Default", SndNameKey("efault")},
        {"de-FAULT_1fault", SndNameKey("default")},
        {"", 0x30000000},
        {"a", 0x30000000},
        {"b", 0x30000001},
        {"ba", 0x30000001},
        {"ab", 0x30000000 + 23},
        // Letters that share a digit.
        {"k", SndNameKey("j")},
        {"v", SndNameKey("q")},
        {"z", SndNameKey("x")},
        {"w", 0x30000000 + 20},
        {"y", 0x30000000 + 22},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SndNameKey(c.name), c.key) << c.name;
    EXPECT_NE(SndNameKey("k"), SndNameKey("l"));
}

// Which device a start opens, by the preference and the hardware 3-D option; a missing object is
// the null device.
TEST_F(SndEngineTest, TheStartChoosesTheDeviceByPreferenceAndHardware3d) {
    const struct {
        int preference;
        BOOL hardware3d;
        ISndDevice *expected;
    } cases[] = {
        {0, FALSE, &mixer},           {0, TRUE, &direct},
        {1, FALSE, &mixer},           {1, TRUE, &mixer},
        {2, FALSE, &direct},          {2, TRUE, &direct},
        {3, FALSE, SndGetMuteDevice()}, {3, TRUE, SndGetMuteDevice()},
        {4, FALSE, SndGetNullDevice()}, {4, TRUE, SndGetNullDevice()},
    };
    for (const auto &c : cases) {
        SndSetDeviceType(c.preference);
        SndSetHardware3d(c.hardware3d);
        SndInitialize(1);
        EXPECT_EQ(SndGetDevice(), c.expected) << c.preference << " " << c.hardware3d;
        SndShutdown();
        EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    }
    // Until the direct device registers, its preference plays nothing.
    SndSetDeviceObject(SND_DEVICE_DSOUND, nullptr);
    SndSetDeviceType(2);
    CTestLog log;
    SndInitialize(1);
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    EXPECT_TRUE(Logged(log, "Sound failed to init"));
}

// The start opens the device with the stereo option, gives it the 3-D settings, tells the system
// description about it and leaves the music variables at 0.
TEST_F(SndEngineTest, TheStartOpensAndDescribesTheDevice) {
    SndSetDeviceType(1);
    SndSetOptimizeStereo(TRUE);
    SndSetVariable(SND_VAR_MUSIC_MODE, 5);
    SndSetVariable(SND_VAR_START, 9);
    SndInitialize(7);
    EXPECT_EQ(mixer.Take(), (std::vector<std::string>{"SetForceStereo 1", "Initialize",
                                                       "Set3dParams 1.5 0.3 40 480"}));
    EXPECT_EQ(SndGetVariable(SND_VAR_START), 0);
    EXPECT_EQ(SndGetMusicMode(), 0);
    EXPECT_EQ(SndGet3dMode(), 2);
    EXPECT_EQ(SndGetVoiceBudget(), 44u);
    EXPECT_FLOAT_EQ(SndGetMaxDistanceSq(), 19200.0f * 19200.0f);
    OsSystemInfo info;
    OsGetSystemInfo(&info);
    EXPECT_STREQ(info.soundName, "Mixer");
    EXPECT_EQ(SndGetSpeakerConfig(), 3u);
}

// A device that fails to open, or that fails while running, leaves the engine on the null device
// with its log line and the status "not found".
TEST_F(SndEngineTest, DeviceFailuresEndOnTheNullDevice) {
    SndSetDeviceType(1);
    mixer.initOk = FALSE;
    {
        CTestLog log;
        SndInitialize(1);
        EXPECT_TRUE(Logged(log, "Sound failed to init"));
    }
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    EXPECT_EQ(mixer.Take("Initialize").size(), 1u);  // no second try with another device

    EXPECT_EQ(SndGetDeviceStatus(), SND_DEVICE_STATUS_NOT_FOUND);  // a device that cannot say why

    mixer.initOk = TRUE;
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), &mixer);
    Frame(16);
    EXPECT_EQ(SndGetDevice(), &mixer);
    EXPECT_EQ(SndGetDeviceStatus(), SND_DEVICE_STATUS_READY);
    mixer.failed = TRUE;
    EXPECT_EQ(SndGetDeviceStatus(), SND_DEVICE_STATUS_NOT_FOUND);  // gone before the frame sees it
    mixer.Take();
    CTestLog log;
    Frame(16);
    EXPECT_TRUE(Logged(log, "A serious sound error occurred, turning off sound."));
    EXPECT_EQ(SndGetDevice(), SndGetNullDevice());
    EXPECT_EQ(SndGetDeviceStatus(), SND_DEVICE_STATUS_NOT_FOUND);
    EXPECT_EQ(mixer.Take("ClearFailed").size(), 1u);
    // Every call stays harmless on the null device.
    const Coord3f at = {1, 2, 3};
    HSound sound = SndPlay3d(u"a.wav", 1, &at, 0);
    EXPECT_TRUE(sound);
    Frame(16);
    SndStopAll(0);
    HandleClose(sound);
}

// Changing hardware 3-D while running re-creates the device, which may switch kinds; the mute
// preference stays mute.
TEST_F(SndEngineTest, OptionChangesReinitializeTheDevice) {
    const struct {
        int preference;
        ISndDevice *before, *after;
    } cases[] = {
        {0, &mixer, &direct},
        {1, &mixer, &direct},
        {2, &direct, &direct},
        {3, SndGetMuteDevice(), SndGetMuteDevice()},
    };
    for (const auto &c : cases) {
        SndSetDeviceType(c.preference);
        SndInitialize(1);
        ASSERT_EQ(SndGetDevice(), c.before) << c.preference;
        mixer.Take();
        direct.Take();
        SndSetHardware3d(TRUE);
        EXPECT_EQ(SndGetDevice(), c.after) << c.preference;
        if (c.before != SndGetMuteDevice()) {
            CTestDevice *before = static_cast<CTestDevice *>(c.before);
            const std::vector<std::string> closed = before->Take();
            ASSERT_GE(closed.size(), 2u);
            EXPECT_EQ(closed[0], "ClearFailed");
            EXPECT_EQ(closed[1], "Shutdown");
        }
        SndSetHardware3d(FALSE);
        SndShutdown();
    }
    // Without a running device a change only stores the option.
    SndSetOptimizeStereo(TRUE);
    EXPECT_TRUE(mixer.Take().empty());
    EXPECT_TRUE(SndGetOptimizeStereo());
}

// Restoring the defaults puts the options back, re-creating the device for a changed one.
TEST_F(SndEngineTest, RestoreDefaultsPutsTheOptionsBack) {
    SndSetHardware3d(TRUE);
    SndSetQuality(4);
    SndSetGlobalFocus(TRUE);
    SndSetEax(2);
    SndSetVolume(1, 0.3f);
    SndInitialize(1);
    ASSERT_EQ(SndGetDevice(), &direct);
    SndRestoreDefaults();
    EXPECT_EQ(SndGetDevice(), &mixer);
    EXPECT_FALSE(SndGetHardware3d());
    EXPECT_FALSE(SndGetGlobalFocus());
    EXPECT_FALSE(SndGetOptimizeStereo());
    EXPECT_EQ(SndGetEax(), 0);
    EXPECT_EQ(SndGetQuality(), 2);
    EXPECT_EQ(SndGetVoiceBudget(), 44u);
    EXPECT_NEAR(SndGetVolume(1), 0.8f, 0.001f);
    EXPECT_EQ(SndTakeLog().back(), "SndRestoreDefaults()");
}

// 3-D mode and voice budget follow the device's channels, the option and the quality level.
TEST_F(SndEngineTest, ModeAndBudgetFollowChannelsAndQuality) {
    const struct {
        BOOL hardware3d;
        u32 channels2d, channels3d;
        int quality;
        int mode;
        unsigned budget;
    } cases[] = {
        {FALSE, 64, 64, 2, 2, 44}, {FALSE, 64, 64, 4, 2, 92}, {FALSE, 0, 0, 0, 2, 28},
        {TRUE, 28, 64, 4, 0, 64},  {TRUE, 28, 30, 4, 0, 30},  {TRUE, 27, 64, 4, 1, 28},
        {TRUE, 64, 100, 9, 0, 92}, {TRUE, 64, 100, -3, 0, 28},
    };
    SndSetDeviceType(2);
    for (const auto &c : cases) {
        direct.channels2d = c.channels2d;
        direct.channels3d = c.channels3d;
        SndSetQuality(c.quality);
        SndSetHardware3d(c.hardware3d);
        SndInitialize(1);
        EXPECT_EQ(SndGet3dMode(), c.mode) << c.channels2d << " " << c.quality;
        EXPECT_EQ(SndGetVoiceBudget(), c.budget) << c.channels2d << " " << c.quality;
        SndShutdown();
    }
    EXPECT_EQ(SndGetQuality(), 0);
    // Turning hardware 3-D off clears EAX.
    SndSetEax(3);
    SndSetHardware3d(FALSE);
    EXPECT_EQ(SndGetEax(), 0);
}

// The listener moves only past the quality's thresholds; the listener goes to the device on
// frames where the 3-D pass is due and the listener was set, every frame with the mixer device.
TEST_F(SndEngineTest, ListenerThresholdsAndThe3dPass) {
    SndSetDeviceType(2);
    SndInitialize(1);
    Frame(16);
    EXPECT_EQ(direct.Take("UpdateListener"), (std::vector<std::string>{"UpdateListener 0 0 0, 0 1 0"}));
    // Quality 2: 24 units and cos 12 degrees.
    const Coord3f near = {20, 10, 0}, far = {24, 1, 0};
    // 10 degrees from straight on, then 20 more.
    const Coord3f slight = {0.173648f, 0.984808f, 0}, turned = {0.5f, 0.866025f, 0};
    SndSetListener(&near, &slight);
    EXPECT_EQ(SndGetListenerPosition()->x, 0.0f);
    Frame(16);  // not due yet
    EXPECT_TRUE(direct.Take("UpdateListener").empty());
    Frame(100);  // due: the stored listener goes out although it did not change
    EXPECT_EQ(direct.Take("UpdateListener"), (std::vector<std::string>{"UpdateListener 0 0 0, 0 1 0"}));
    Frame(200);  // due, but nobody set the listener
    EXPECT_TRUE(direct.Take("UpdateListener").empty());
    SndSetListener(&far, &slight);
    EXPECT_EQ(SndGetListenerPosition()->x, 24.0f);
    SndSetListener(&far, &turned);
    Frame(100);
    EXPECT_EQ(direct.Take("UpdateListener"), (std::vector<std::string>{"UpdateListener 24 1 0, 0.5 0.866025 0"}));
    SndShutdown();

    SndSetDeviceType(1);
    SndInitialize(1);
    Frame(1);
    Frame(1);
    EXPECT_EQ(mixer.Take("UpdateListener").size(), 2u);
}

// Headroom moves with the elapsed frame time, which a stall limits to 200 ms.
TEST_F(SndEngineTest, HeadroomMovesByTheElapsedTimeAtMost200Ms) {
    SndSetDeviceType(3);
    SndInitialize(1);
    Frame(16);
    EXPECT_EQ(SndGetElapsedMs(), 0u);  // the first frame starts the clock
    Frame(16);
    EXPECT_EQ(SndGetElapsedMs(), 16u);
    EXPECT_EQ(SndGetHeadroom(), 1.0f);  // nothing queued: no load
    // Far below its target the factor rises 0.03 a second: 0.2 s worth after a minute's stall.
    SndSetHeadroomForTest(0.5f);
    const u32 before = SndGetTimeMs();
    Frame(60000);
    EXPECT_EQ(SndGetElapsedMs(), 200u);
    EXPECT_EQ(SndGetTimeMs() - before, 60000u);  // the clock itself moves on
    EXPECT_FLOAT_EQ(SndGetHeadroom(), 0.506f);
    Frame(1000);
    EXPECT_FLOAT_EQ(SndGetHeadroom(), 0.512f);
    // Within 0.1 of the target it stays.
    SndSetHeadroomForTest(0.95f);
    Frame(100);
    EXPECT_EQ(SndGetHeadroom(), 0.95f);
}

// Variables hold one value per key; callbacks run by key, a second registration adding a second
// record and unregistering the first one found.
TEST_F(SndEngineTest, VariablesAndCallbacks) {
    EXPECT_EQ(SndGetVariable(0x31234567), 0);
    SndSetVariable(0x31234567, 4);
    SndSetVariable(0x31234567, -2);
    EXPECT_EQ(SndGetVariable(0x31234567), -2);
    SndSetMusicMode(2, 7);
    EXPECT_EQ(SndGetMusicMode(), 2);
    EXPECT_EQ(SndGetVariable(SND_VAR_MUSIC_PARAM), 7);
    SndSetMusicRegion(3);
    EXPECT_EQ(SndGetVariable(SND_VAR_MUSIC_REGION), 3);

    int count = 0;
    SndCallCallback(9);  // none: nothing happens
    SndUnregisterCallback(9);
    SndRegisterCallback([](void *p) { ++*(int *)p; }, 9, &count);
    SndRegisterCallback([](void *p) { *(int *)p += 10; }, 9, &count);
    SndCallCallback(9);
    EXPECT_TRUE(count == 1 || count == 10);
    SndUnregisterCallback(9);
    EXPECT_TRUE(SndRunCallbackForTest(9));
    SndUnregisterCallback(9);
    EXPECT_FALSE(SndRunCallbackForTest(9));
    EXPECT_EQ(count, 11);
    // A shutdown forgets both.
    SndRegisterCallback([](void *) {}, 9, nullptr);
    SndShutdown();
    EXPECT_EQ(SndGetVariable(0x31234567), 0);
    EXPECT_FALSE(SndRunCallbackForTest(9));
}

TEST_F(SndEngineTest, BadArgumentsAreFatal) {
    EXPECT_EXIT(SndSet3dParams(10.5f, 0.3f, 40, 480), testing::ExitedWithCode(1), "rolloff <= 10");
    EXPECT_EXIT(SndRegisterCallback(nullptr, 1, nullptr), testing::ExitedWithCode(1), "func");
    EXPECT_EXIT(SndPlay(u"a.wav", 0x80), testing::ExitedWithCode(1), "0xF0001F80");
}

}  // namespace snd_engine_test
