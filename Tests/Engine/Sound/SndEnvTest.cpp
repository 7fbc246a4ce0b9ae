/*
 * Checks how the sound engine loads environments from a profile file, blends them into one
 * listener environment and works out each sound's occlusion. The fixture puts a recording device
 * in the mute slot and a hand-moved clock under the engine. A test then loads a file, lists
 * scripted sounds or steps frames, and reads what reached the device or stayed in the state.
 * Line-of-sight answers come from one shared fake map, which the fixture resets before each test.
 * Time has to be moved before SndUpdate, and SndUpdate run before a sound's environment is
 * updated, which is the order Frame keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/Os/Exe.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndEnv.h"
#include "Engine/Sound/SndSource.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/TestSupport.h"

namespace snd_env_test {

// The engine's clock source. It moves only when a test adds to it, so frame lengths are exact.
u32 s_nowMs;
u32 Now() {
    return s_nowMs;
}

// A device that keeps the environments it is given.
class CEnvDevice final : public ISndDevice {
public:
    std::vector<SndEnvironment> listener;
    std::vector<SndSoundEnvironment> sounds;

    void AddRef(DevSound) override {}
    // No voice is ever made here; the tests hand VOICE straight to the environment update instead.
    DevSound CreateSound(u32, const WAVEFORMATEX *, u32, const void *) override { return nullptr; }
    void Shutdown() override {}
    DevSound DuplicateSound(DevSound) override { return nullptr; }
    BOOL HasFailed() override { return FALSE; }
    u32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return "Env"; }
    u32 GetEaxVersion() override { return 4; }
    u32 Get2dChannels() override { return 32; }
    u32 Get3dChannels() override { return 32; }
    BOOL GetPosition(DevSound, u32 *) override { return FALSE; }
    u32 GetSpeakerConfig() override { return 0; }
    const char *GetVendorName() override { return "Env"; }
    BOOL Initialize() override { return TRUE; }
    BOOL Lock(DevSound, u32, u32, void **, u32 *, void **, u32 *) override { return FALSE; }
    void Play(const SndPlayInfo *, const WAVEFORMATEX *, DevSound) override {}
    BOOL IsPlaying(DevSound) override { return FALSE; }
    u32 Release(DevSound) override { return 0; }
    void SetMaxEaxVersion(u32) override {}
    void SetMaxHardwareSounds(u32) override {}
    void SetForceStereo(BOOL) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}
    void StopLooping(DevSound) override {}
    void Update() override {}
    void SetFrequency(DevSound, u32) override {}
    void UpdateListener(const float *, const float *) override {}
    // Copies the values, so a record keeps what was sent at that moment even if the engine later
    // changes its own structure.
    void SetEnvironment(const SndEnvironment *env) override { listener.push_back(*env); }
    void SetPan(DevSound, float) override {}
    void SetPosition(DevSound, const float *) override {}
    void SetSoundEnvironment(DevSound, const SndSoundEnvironment *env) override { sounds.push_back(*env); }
    void SetVolume(DevSound, int) override {}
    void Unlock(DevSound, void *, u32, void *, u32) override {}
};

// A scripted sound as the listener mix sees it: its handle volume.
class CEnvSound final : public ISound {
public:
    explicit CEnvSound(int handleVolume) : m_handleVolume(handleVolume) {}
    void Detach() override {}
    void SetPosition(const Coord3f *) override {}
    void SetVolume(float) override {}
    HSndScriptContext GetContext() override { return nullptr; }
    DevSound GetBuffer() override { return nullptr; }
    // Stays 0 whatever the handle volume is, so a mix that read this instead of GetHandleVolume
    // would fail the -600 case.
    int GetVolume() override { return 0; }
    BOOL IsVirtual() override { return FALSE; }
    BOOL StartStream() override { return FALSE; }
    BOOL Start() override { return FALSE; }
    BOOL IsAlive() override { return TRUE; }
    void AttachScript(HSndScriptCode) override {}
    void ApplyGroupVolume(unsigned) override {}
    int GetHandleVolume() override { return m_handleVolume; }
    float GetLevel() override { return 0; }
    void ResetScript() override {}

private:
    int m_handleVolume;
};

// The map as occlusion sees it.
struct FakeMap {
    BOOL created = TRUE;
    float hit = 0.5f;  // fraction of the way; 1 or more: clear
    int calls = 0;
    Coord3f from{}, to{};
    u32 flags = 0;
};
// The two queries below are plain functions without a context argument, so their script and their
// records have to live at namespace scope.
FakeMap s_map;
BOOL MapCreated() {
    return s_map.created;
}
BOOL LineOfSight(const Coord3f *from, const Coord3f *to, u32 flags, float *distance, float) {
    // Counted before the result is chosen, so a clear line counts as a test too.
    ++s_map.calls;
    s_map.from = *from;
    s_map.to = *to;
    s_map.flags = flags;
    // On a clear line the distance is left unwritten; only a hit reports its fraction.
    if (s_map.hit >= 1.0f)
        return FALSE;
    *distance = s_map.hit;
    return TRUE;
}

// The sound engine's own log lines, without the call records.
std::vector<std::string> Errors(CTestLog &log) {
    std::vector<std::string> errors;
    // rfind with start 0 can match only at the beginning of the line, so text that merely contains
    // the prefix is dropped.
    for (std::string &line : log.Take())
        if (line.rfind("Sound: ", 0) == 0)
            errors.push_back(line);
    return errors;
}

// A non-null token; the recording device ignores its handle arguments and never dereferences it.
DevSound const VOICE = reinterpret_cast<DevSound>(0x10);

// Independent reference: millibels of a linear factor.
int Millibels(double factor) {
    // The cast cuts toward zero: a factor of 0.2 gives -1397.94 and so -1397, and 0.5 gives
    // -602.06 and so -602.
    return (int)(2000.0 * std::log10(factor));
}

class SndEnvTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_nowMs = 50000;
        s_map = FakeMap();
        ExeTimeSetSourceForTest(Now);
        SndSetDeviceObject(SND_DEVICE_MUTE, &m_device);
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        SndSetEax(1);
        SndSetQuality(3);
        SndUpdate();
        // Set-up can send environments and log lines of its own. Both records are emptied so that
        // tests can compare exact counts and whole lists.
        m_device.listener.clear();
        m_log.Take();
    }
    void TearDown() override {
        SndResetForTest();
        // The recording device is a member of the fixture and dies with it, so the slot has to get
        // the engine's own mute device back.
        SndSetDeviceObject(SND_DEVICE_MUTE, SndGetMuteDevice());
        ExeTimeSetSourceForTest(nullptr);
    }

    std::u16string WriteFile(const std::string &text) {
        const std::string path = m_dir.File("Env.ini");
        // UTF-16LE with its mark, as the profile reader wants.
        std::string bytes = "\xFF\xFE";
        // A zero high byte after each character is valid UTF-16LE only for ASCII text, so test
        // files have to stay within ASCII.
        for (char c : text) {
            bytes += c;
            bytes += '\0';
        }
        TestWriteFile(path, bytes);
        return TestU16(path);
    }
    // A failed ASSERT in this helper leaves only the helper; the calling test still runs on.
    void Load(const std::string &text) { ASSERT_TRUE(SndLoadEnvironments(WriteFile(text).c_str())); }

    // One engine frame ms later, then the sound's environment as the per-update pass sets it.
    void Frame(SndSoundEnvState *state, float distanceSq, u32 ms = 100) {
        // The clock moves first so that SndUpdate sees the new time and the sound update after it
        // works with that frame's length.
        s_nowMs += ms;
        SndUpdate();
        // The sound lies on the x axis at the root of the squared distance. The distance is passed
        // on separately and does not follow a listener that a test has moved.
        const Coord3f position = {std::sqrt(distanceSq), 0, 0};
        // With EAX on, the -300 comes back as the sound's room and roomHF.
        SndUpdateSoundEnvironment(state, &position, distanceSq, -300, VOICE);
    }

    CEnvDevice m_device;
    CTestDir m_dir;
    CTestLog m_log;
};

// The names are out of alphabetical order and each RoomEffect differs, so an entry's room value
// shows which section landed at which index.
const char THREE_SECTIONS[] =
    "[zeta]\r\nRoomEffect = -100\r\nReflectionsPan = 0.5, -0.25, 1\r\n"
    "[alpha]\r\nRoomEffect = -200\r\nDecayTime = 3.5\r\n"
    "[mid]\r\nRoomEffect = -300\r\nReverb = 1000\r\n";

TEST_F(SndEnvTest, SectionsAreEnvironmentsInFileOrderWithDefaultsForMissingKeys) {
    Load(THREE_SECTIONS);
    ASSERT_EQ(SndGetEnvironmentCount(), 3u);
    EXPECT_EQ(SndGetEnvironmentEntry(0)->room, -100);
    EXPECT_EQ(SndGetEnvironmentEntry(1)->room, -200);
    EXPECT_EQ(SndGetEnvironmentEntry(2)->room, -300);
    EXPECT_EQ(SndGetEnvironmentEntry(3), nullptr);

    const SndEnvironment *zeta = SndGetEnvironmentEntry(0);
    EXPECT_FLOAT_EQ(zeta->reflectionsPan[0], 0.5f);
    EXPECT_FLOAT_EQ(zeta->reflectionsPan[1], -0.25f);
    EXPECT_FLOAT_EQ(zeta->reflectionsPan[2], 1.0f);
    EXPECT_FLOAT_EQ(SndGetEnvironmentEntry(1)->decayTime, 3.5f);
    EXPECT_EQ(SndGetEnvironmentEntry(2)->reverb, 1000);
    // The rest of a section: the table's defaults.
    EXPECT_EQ(zeta->roomHF, -100);
    EXPECT_EQ(zeta->reflections, -2602);
    EXPECT_FLOAT_EQ(zeta->decayTime, 1.49f);
    EXPECT_FLOAT_EQ(zeta->decayHFRatio, 0.83f);
    EXPECT_FLOAT_EQ(zeta->reverbPan[0], 1.0f);
    EXPECT_FLOAT_EQ(zeta->reverbPan[1], 0.0f);
    EXPECT_FLOAT_EQ(zeta->airAbsorptionHF, -5.0f);
    EXPECT_FLOAT_EQ(zeta->echoTime, 0.25f);
    EXPECT_TRUE(Errors(m_log).empty());

    // A second file replaces the table.
    Load("[only]\r\n");
    EXPECT_EQ(SndGetEnvironmentCount(), 1u);
    // An empty section still makes an entry, here with the default room.
    EXPECT_EQ(SndGetEnvironmentEntry(0)->room, -1000);
}

TEST_F(SndEnvTest, ValuesOutsideTheirRangesAreHeldToThem) {
    Load("[x]\r\nRoomEffect = 500\r\nReflections = -20000\r\nDecayTime = 99\r\n"
         "ReflectionsPan = 0.5, 2, -3\r\nAirAbsorptionHF = 1\r\nEchoTime = 0.01\r\n");
    const SndEnvironment *env = SndGetEnvironmentEntry(0);
    EXPECT_EQ(env->room, 0);
    EXPECT_EQ(env->reflections, -10000);
    EXPECT_FLOAT_EQ(env->decayTime, 20.1f);
    EXPECT_FLOAT_EQ(env->reflectionsPan[0], 0.5f);
    EXPECT_FLOAT_EQ(env->reflectionsPan[1], 1.0f);
    EXPECT_FLOAT_EQ(env->reflectionsPan[2], -1.0f);
    EXPECT_FLOAT_EQ(env->airAbsorptionHF, 0.0f);
    EXPECT_FLOAT_EQ(env->echoTime, 0.075f);
    const std::vector<std::string> lines = Errors(m_log);
    // One line for each value held: RoomEffect, Reflections, DecayTime, two of the three
    // ReflectionsPan values, AirAbsorptionHF and EchoTime. The pan's 0.5 is in range and logs
    // nothing.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "Sound: Environment 'x' has RoomEffect[0] 500 outside -10000..0; using 0");
}

TEST_F(SndEnvTest, AFileWithoutEnvironmentsIsLoggedAndLeavesTheTableEmpty) {
    Load(THREE_SECTIONS);
    const std::string missing = m_dir.File("Missing.ini");
    EXPECT_FALSE(SndLoadEnvironments(TestU16(missing).c_str()));
    EXPECT_EQ(SndGetEnvironmentCount(), 0u);
    EXPECT_EQ(Errors(m_log), std::vector<std::string>{"Sound: Failed to load eax init file " + missing});
    // A file that can be read but has no section fails as well, and so does a null path.
    EXPECT_FALSE(SndLoadEnvironments(WriteFile("Key = 1\r\n").c_str()));
    EXPECT_FALSE(SndLoadEnvironments(nullptr));

    // With no table the listener keeps what it had.
    CEnvSound sound(0);
    // Number 0 is beyond an empty table, so this listed sound gives the mix nothing to work with.
    SndEnvListSet(&sound, 0);
    SndUpdateListenerEnvironment();
    EXPECT_TRUE(m_device.listener.empty());
}

TEST_F(SndEnvTest, OneSoundAtFullVolumeGivesItsEntryAndAtMinus600HalfOfIt) {
    Load(THREE_SECTIONS);
    CEnvSound full(0);
    SndEnvListSet(&full, 2);
    SndUpdateListenerEnvironment();
    ASSERT_EQ(m_device.listener.size(), 1u);
    // At volume 0 the weight is 1, and minimum plus (entry minus minimum) gives back the entry in
    // every byte: for room, -10000 + 9700 = -300.
    EXPECT_EQ(memcmp(&m_device.listener[0], SndGetEnvironmentEntry(2), sizeof(SndEnvironment)), 0);
    // The same result again is not passed on.
    SndUpdateListenerEnvironment();
    EXPECT_EQ(m_device.listener.size(), 1u);

    // Taken off the list first, or both sounds would be added together.
    SndEnvListRemove(&full);
    CEnvSound half(-600);
    SndEnvListSet(&half, 2);
    SndUpdateListenerEnvironment();
    ASSERT_EQ(m_device.listener.size(), 2u);
    const SndEnvironment &mix = m_device.listener[1];
    const SndEnvironment *entry = SndGetEnvironmentEntry(2);
    const double weight = std::pow(10.0, -600 / 2000.0);  // 0.501
    // Integer fields are cut at each addition.
    EXPECT_EQ(mix.room, -10000 + (int)(weight * (entry->room + 10000)));
    EXPECT_EQ(mix.reverb, -10000 + (int)(weight * (entry->reverb + 10000)));
    EXPECT_NEAR(mix.decayTime, 0.1 + weight * (entry->decayTime - 0.1), 1e-5);
    // The entry has the default pan of 1 and the minimum is -1, so the span is 2. The 95 below is
    // likewise the way from -100 up to the default -5.
    EXPECT_NEAR(mix.reverbPan[0], -1 + weight * 2, 1e-5);
    EXPECT_NEAR(mix.airAbsorptionHF, -100 + weight * 95, 1e-4);
    // A rough cross-check against the plain midpoint: -5139 lies within 100 of -5150.
    EXPECT_NEAR(mix.room, (entry->room - 10000) / 2.0, 0.01 * 10000);
}

TEST_F(SndEnvTest, TheMixAddsUpToFourSoundsSkipsUnknownNumbersAndHoldsTheSum) {
    // The added section gets index 3 and has the defaults in every field but Reflections.
    Load(THREE_SECTIONS + std::string("[loud]\r\nReflections = 1000\r\n"));
    CEnvSound a(0), b(0), c(0), d(0), e(0);
    SndEnvListSet(&a, 99);  // beyond the table: adds nothing
    SndEnvListSet(&b, 3);
    SndEnvListSet(&c, 3);
    SndEnvListSet(&d, 0);
    SndEnvListSet(&e, 1);   // fifth: not mixed
    SndUpdateListenerEnvironment();
    ASSERT_EQ(m_device.listener.size(), 1u);
    const SndEnvironment &mix = m_device.listener[0];
    // Two loud entries would pass the maximum.
    EXPECT_EQ(mix.reflections, 1000);
    // Room: -10000 + 3 x (-1000 + 10000) + (-100 + 10000) passes 0 and is held there.
    EXPECT_EQ(mix.room, 0);
    // Only b, c and d count, each with the default decay time: 0.1 + 3 x 1.39 = 4.27. The unknown
    // number of a still uses one of the four places; otherwise e, with its 3.5, would add another
    // 3.4.
    EXPECT_FLOAT_EQ(mix.decayTime, 0.1f + 3 * (1.49f - 0.1f));

    // Changing a sound's number moves the mix; without EAX the listener changes unseen.
    SndEnvListRemove(&b);
    SndEnvListRemove(&c);
    SndEnvListSet(&a, 2);
    SndEnvListRemove(&d);
    SndEnvListRemove(&e);
    SndSetEax(0);
    // Switching EAX off sends an environment itself, so the record is cleared after the switch and
    // before the update under test.
    m_device.listener.clear();
    SndSetEax(1);
    SndUpdateListenerEnvironment();
    EXPECT_EQ(SndGetListenerEnvironment()->room, -300);
    EXPECT_EQ(m_device.listener.size(), 1u);
    // Setting a listed sound again replaces its number. Were 2 and 0 both mixed, room would be
    // held at 0 instead of reaching -100.
    SndEnvListSet(&a, 0);
    SndSetEax(0);
    m_device.listener.clear();
    SndUpdateListenerEnvironment();
    // The engine's own listener environment still follows the mix; only the call to the device is
    // left out.
    EXPECT_EQ(SndGetListenerEnvironment()->room, -100);
    EXPECT_TRUE(m_device.listener.empty());
}

TEST_F(SndEnvTest, EaxOffSwitchesTheListenerAndEachSoundsRoomOff) {
    SndSoundEnvState state;
    Frame(&state, 1000);
    EXPECT_EQ(state.values.room, -300);
    EXPECT_EQ(state.values.roomHF, -300);

    SndSetEax(0);
    ASSERT_EQ(m_device.listener.size(), 1u);
    // Off means the default environment with room at its minimum and roomHF and roomLF at 0, so
    // the other fields keep their default values.
    const SndEnvironment &off = m_device.listener[0];
    EXPECT_EQ(off.room, -10000);
    EXPECT_EQ(off.roomHF, 0);
    EXPECT_EQ(off.roomLF, 0);
    EXPECT_EQ(off.reflections, -2602);
    EXPECT_FLOAT_EQ(off.decayTime, 1.49f);
    Frame(&state, 1000);
    EXPECT_EQ(state.values.room, -10000);
    EXPECT_EQ(state.values.roomHF, -10000);
    EXPECT_EQ(m_device.sounds.back().room, -10000);
}

// The hit at half way counts as blocking. The level then depends on the squared distance: just
// past 240 units the factor is 0.39968, or -796 millibels; it falls to 0.2 at 35942400 and stays
// there beyond.
TEST_F(SndEnvTest, OcclusionSettlesByDistanceAndNeverWithin240Units) {
    SndSetMapQueries(MapCreated, LineOfSight);
    struct Case {
        float distanceSq;
        int occlusion;
    };
    const Case cases[] = {
        {57600.0f, 0},  // 240 units: never tested
        {57601.0f, Millibels(0.4 - 0.2 * 57601.0 / 35942400.0)},
        {35942400.0f, Millibels(0.2)},
        {1.0e9f, Millibels(0.2)},
    };
    // Pins the reference function itself, since later tests use -1397 as a literal.
    EXPECT_EQ(Millibels(0.2), -1397);
    for (const Case &c : cases) {
        s_map.calls = 0;
        // A new state for each case, so that each one begins with a first test.
        SndSoundEnvState state;
        Frame(&state, c.distanceSq);
        // The first test sets the level at once; later ones hold it.
        EXPECT_EQ(state.values.occlusion, c.occlusion) << c.distanceSq;
        // Forty frames of 100 ms are four seconds, long enough for later tests to come due.
        for (int i = 0; i < 40; ++i)
            Frame(&state, c.distanceSq);
        EXPECT_EQ(state.values.occlusion, c.occlusion) << c.distanceSq;
        EXPECT_EQ(m_device.sounds.back().occlusion, c.occlusion);
        // Blocked sounds must have been tested again, or the steady level would prove nothing
        // about later tests.
        EXPECT_EQ(s_map.calls > 1, c.occlusion != 0) << c.distanceSq;
    }
    // The ear is 120 below the listener's point; the solids are 0x1C.
    const Coord3f listener = {10, 20, 300};
    const Coord3f forward = {0, 1, 0};
    SndSetListener(&listener, &forward);
    SndSoundEnvState state;
    Frame(&state, 1.0e6f);
    EXPECT_EQ(s_map.from.x, 10);
    EXPECT_EQ(s_map.from.y, 20);
    // 300 - 120 = 180.
    EXPECT_EQ(s_map.from.z, 180);
    // The line ends at the sound, which Frame put at x = 1000, the root of 1.0e6.
    EXPECT_EQ(s_map.to.x, 1000);
    EXPECT_EQ(s_map.flags, 0x1Cu);
}

TEST_F(SndEnvTest, OcclusionMovesAtHalfASecondAndAClearOrFarHitLeavesItOpen) {
    SndSetMapQueries(MapCreated, LineOfSight);
    s_map.hit = 0.75f;  // the hit must be nearer than that
    SndSoundEnvState state;
    Frame(&state, 1.0e8f);
    EXPECT_EQ(state.values.occlusion, 0);
    s_map.hit = 0.1f;
    // At the next test the target becomes 0.2; from there 0.05 in each 100-ms frame.
    int calls = s_map.calls;
    // The time of the next test varies, so frames are stepped until the map is asked again.
    while (s_map.calls == calls)
        Frame(&state, 1.0e8f);
    // The frame that made the test has already taken the first step, so each check comes before
    // the next frame: 0.95 at i = 0, down to 0.2 at i = 15 and held there.
    float expected = 1.0f;
    for (int i = 0; i < 20; ++i) {
        expected = std::max(expected - 0.05f, 0.2f);
        // The factor lives in whole millibels: each step may gain a little.
        EXPECT_NEAR(SndMillibelsToLinear(state.values.occlusion), expected, 0.01) << i;
        Frame(&state, 1.0e8f);
    }
    // Once the target is reached the gains from rounding are gone and the value is exact.
    EXPECT_EQ(state.values.occlusion, -1397);
}

TEST_F(SndEnvTest, NoOcclusionWithoutMapEaxOrQuality) {
    struct Case {
        const char *name;
        bool hooks;
        BOOL created;
        int eax;
        int quality;
    };
    // Each row takes away one condition and sets all the others, so nothing carries over from the
    // row before.
    const Case cases[] = {
        {"no hooks", false, TRUE, 1, 4},
        {"no map", true, FALSE, 1, 4},
        {"eax off", true, TRUE, 0, 4},
        {"quality 2", true, TRUE, 1, 2},
    };
    for (const Case &c : cases) {
        SndSetMapQueries(c.hooks ? MapCreated : nullptr, c.hooks ? LineOfSight : nullptr);
        s_map.created = c.created;
        s_map.calls = 0;
        SndSetEax(c.eax);
        SndSetQuality(c.quality);
        SndSoundEnvState state;
        for (int i = 0; i < 30; ++i)
            Frame(&state, 1.0e8f);
        // The map must not be asked at all; an unused answer would still cost a trace.
        EXPECT_EQ(s_map.calls, 0) << c.name;
        EXPECT_EQ(state.values.occlusion, 0) << c.name;
    }
}

TEST_F(SndEnvTest, AtMostThreeTestsAFrameBesideFirstTestsAndTheRestWait) {
    SndSetMapQueries(MapCreated, LineOfSight);
    SndSetQuality(4);
    SndSoundEnvState states[5];
    const Coord3f position = {10000, 0, 0};
    s_nowMs += 100;
    SndUpdate();
    // Called directly, because Frame would run SndUpdate for each sound and give each a frame of
    // its own.
    for (SndSoundEnvState &state : states)
        SndUpdateSoundEnvironment(&state, &position, 1.0e8f, 0, VOICE);
    EXPECT_EQ(s_map.calls, 5);  // first tests
    for (const SndSoundEnvState &state : states)
        EXPECT_EQ(state.values.occlusion, -1397);

    // Past every sound's next test: three now, two in the next frame, none lose their level.
    s_nowMs += 2100;
    for (int frame = 0; frame < 2; ++frame) {
        SndUpdate();
        s_map.calls = 0;
        for (SndSoundEnvState &state : states)
            SndUpdateSoundEnvironment(&state, &position, 1.0e8f, 0, VOICE);
        // The three sounds tested in the first pass are not due again 16 ms later, which leaves
        // the two that waited.
        EXPECT_EQ(s_map.calls, frame == 0 ? 3 : 2);
        EXPECT_EQ(SndGetOcclusionTestsForTest(), frame == 0 ? 3u : 2u);
        for (const SndSoundEnvState &state : states)
            EXPECT_EQ(state.values.occlusion, -1397);
        s_nowMs += 16;
    }
}

TEST_F(SndEnvTest, TestsKeepTheirPaceAcrossTheClockWrap) {
    SndSetMapQueries(MapCreated, LineOfSight);
    // In unsigned arithmetic, 0 minus the engine time is the way left to the wrap, so this lands a
    // second before it whatever the time is now.
    s_nowMs += (0u - SndGetTimeMs()) - 1000;  // a second before the engine clock wraps
    SndSoundEnvState state;
    Frame(&state, 1.0e8f);
    EXPECT_EQ(s_map.calls, 1);
    // The next test lies 1.5 to 2 seconds on, past the wrap; the one after that beyond 3.
    for (int i = 0; i < 25; ++i)
        Frame(&state, 1.0e8f);
    // From 900 ms before the wrap, 25 frames of 100 ms lead to 1600 ms after it.
    EXPECT_LT(SndGetTimeMs(), 10000u);
    // A plain comparison of times would go wrong across the wrap, testing in every frame or not
    // again; exactly two tests rule out both.
    EXPECT_EQ(s_map.calls, 2);
}

TEST_F(SndEnvTest, TheEnvironmentScaleBoundsOcclusionAndValuesGoOutHeld) {
    SndSoundEnvState state;
    // Out-of-range values are put straight into the state to show that what goes to the device is
    // held to its range.
    state.values.direct = 5000;
    state.values.obstructionLFRatio = -2.0f;
    Frame(&state, 1000);
    EXPECT_EQ(state.values.occlusion, 0);
    // A reference into the record, good only until the next Frame, whose push_back may move the
    // elements.
    const SndSoundEnvironment &sent = m_device.sounds.back();
    EXPECT_EQ(sent.direct, 1000);
    EXPECT_EQ(sent.obstructionLFRatio, 0.0f);
    EXPECT_EQ(sent.exclusionLFRatio, 1.0f);

    // A fade to 0.5 over a second: 0.75 halfway, 0.5 once over.
    SndSetEnvironmentScale(0.5f, 1000);
    // No map queries are set in this test, so the occlusion comes from the scale alone: 1 - 0.5 x
    // 500 / 1000 = 0.75, or -249 millibels.
    Frame(&state, 1000, 500);
    EXPECT_EQ(state.values.occlusion, Millibels(0.75));
    // 1100 ms in all, past the end of the fade.
    Frame(&state, 1000, 600);
    EXPECT_EQ(state.values.occlusion, Millibels(0.5));

    // A script's 3 is held to 1; the level then climbs from 0.5 at 0.5 a second.
    SndSetEnvironmentScale(3.0f, 0);
    EXPECT_EQ(Errors(m_log), std::vector<std::string>{"Sound: Environment scale 3 outside 0..1; using 1"});
    // The scale jumps at once, but the sound's level keeps its own pace: 100 ms at 0.5 a second
    // adds 0.05.
    Frame(&state, 1000);
    EXPECT_NEAR(SndMillibelsToLinear(state.values.occlusion), 0.55, 0.002);

    // Loading a file puts the scale back to 1 at once.
    SndSetEnvironmentScale(0.0f, 0);
    Load(THREE_SECTIONS);
    // The old state would still be climbing; a new one takes its level at once and so shows the
    // scale itself.
    SndSoundEnvState fresh;
    Frame(&fresh, 1000);
    EXPECT_EQ(fresh.values.occlusion, 0);
}

}  // namespace snd_env_test
