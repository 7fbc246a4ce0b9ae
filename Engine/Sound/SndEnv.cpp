/*
 * Mixes the listener's reverberation from a table of environments, and works out each sound's
 * effects send and occlusion. SndLoadEnvironments fills the table, scripted sounds join a list
 * that refers to it by number, and SndUpdateListenerEnvironment blends the head of that list into
 * the current environment. SndEnvBeginSoundPass must open each frame's pass, as
 * SndUpdateSoundEnvironment relies on the fader level and test count it leaves. Records are
 * handled as 32-bit words, so one field table drives reading, mixing and clamping. The functions
 * share s_env, which has no lock.
 */
#include "Engine/Sound/SndEnv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndSource.h"
#include "Engine/Sound/SndUtility.h"

namespace {

constexpr unsigned ENV_WORDS = 23;
constexpr unsigned SOUND_ENV_WORDS = 12;
constexpr unsigned MIX_SOUNDS = 4;

// Occlusion: nearer sounds are never tested; the ear sits this far above the listener's point.
constexpr float OCCLUSION_MIN_DISTANCE_SQ = 57600.0f;  // 240 units
constexpr float OCCLUSION_FAR_DISTANCE_SQ = 35942400.0f;
constexpr float LISTENER_EAR_DROP = 120.0f;
constexpr u32 OCCLUSION_SOLIDS = 0x1C;
constexpr float OCCLUSION_HIT_FRACTION = 0.75f;
constexpr unsigned OCCLUSION_TESTS_PER_FRAME = 3;
constexpr int OCCLUSION_MIN_QUALITY = 3;
constexpr float OCCLUSION_RATE = 0.5f;  // factor per second
constexpr u32 OCCLUSION_INTERVAL_MS = 1500;  // and up to 499 more

// One 32-bit value of a record: its kind, default and range.
struct Field {
    const char16_t *key;  // NULL: the value of a key named before, at the next index
    bool isInt;
    float def, lo, hi;
};

// Row i describes word i of SndEnvironment, so rows must follow the order and kind of its members;
// a swapped pair would still compile and fill the wrong members.
const Field ENV_FIELDS[ENV_WORDS] = {
    {u"RoomEffect", true, -1000, -10000, 0},
    {u"RoomEffectHF", true, -100, -10000, 0},
    {u"RoomEffectLF", true, 0, -10000, 0},
    {u"RoomRolloffFactor", false, 0.0f, 0.0f, 10.0f},
    {u"DecayTime", false, 1.49f, 0.1f, 20.1f},
    {u"DecayHFRatio", false, 0.83f, 0.1f, 2.0f},
    {u"DecayLFRatio", false, 1.0f, 0.1f, 2.0f},
    {u"Reflections", true, -2602, -10000, 1000},
    {u"ReflectionsDelay", false, 0.007f, 0.0f, 0.3f},
    {u"ReflectionsPan", false, 0, -1, 1},
    {nullptr, false, 0, -1, 1},
    {nullptr, false, 0, -1, 1},
    {u"EchoTime", false, 0.25f, 0.075f, 0.25f},
    {u"EchoDepth", false, 0.0f, 0.0f, 1.0f},
    {u"ModulationTime", false, 0.25f, 0.04f, 4.0f},
    {u"ModulationDepth", false, 0.0f, 0.0f, 1.0f},
    {u"Reverb", true, 200, -10000, 2000},
    {u"ReverbDelay", false, 0.011f, 0.0f, 1.0f},
    {u"ReverbPan", false, 1.0f, -1, 1},
    {nullptr, false, 0, -1, 1},
    {nullptr, false, 0, -1, 1},
    {u"EnvironmentDiffusion", false, 0.0f, 0.0f, 1.0f},
    {u"AirAbsorptionHF", false, -5.0f, -100.0f, 0.0f},
};

const Field SOUND_ENV_FIELDS[SOUND_ENV_WORDS] = {
    {u"direct", true, 0, -10000, 1000},
    {u"direct HF", true, 0, -10000, 0},
    {u"room", true, 0, -10000, 1000},
    {u"room HF", true, 0, -10000, 0},
    {u"room rolloff", false, 0.0f, 0.0f, 10.0f},
    {u"obstruction", true, 0, -10000, 0},
    {u"unused", false, 1.5f, 0.0f, 10.0f},
    {u"obstruction LF", false, 0.25f, 0.0f, 1.0f},
    {u"occlusion", true, 0, -10000, 0},
    {u"occlusion LF", false, 0.25f, 0.0f, 1.0f},
    {u"exclusion", true, 0, -10000, 0},
    {u"exclusion LF", false, 1.0f, 0.0f, 1.0f},
};

template <size_t N>
using Words = std::array<u32, N>;

// memcpy avoids the aliasing trouble of reading mixed members through a u32 pointer. The size
// check does not notice members that change places.
template <size_t N, class T>
Words<N> ToWords(const T &record) {
    static_assert(sizeof(T) == N * 4);
    Words<N> words;
    std::memcpy(words.data(), &record, sizeof(record));
    return words;
}

template <size_t N, class T>
void FromWords(T *record, const Words<N> &words) {
    static_assert(sizeof(T) == N * 4);
    std::memcpy(static_cast<void *>(record), words.data(), sizeof(*record));
}

// Keeps the bits of either kind: int -1000 becomes 0xFFFFFC18 and float 1.0 becomes 0x3F800000.
// Int values lose their fraction.
u32 Word(const Field &field, double value) {
    return field.isInt ? (u32)(int)value : std::bit_cast<u32>((float)value);
}

double Value(const Field &field, u32 word) {
    return field.isInt ? (double)(int)word : (double)std::bit_cast<float>(word);
}

// Holds every value to its range.
template <size_t N>
void ClampWords(Words<N> *words, const Field (&fields)[N]) {
    for (unsigned i = 0; i < N; ++i) {
        const Field &field = fields[i];
        if (field.isInt)
            (*words)[i] = (u32)std::clamp((int)(*words)[i], (int)field.lo, (int)field.hi);
        else
            (*words)[i] = Word(field, std::clamp(std::bit_cast<float>((*words)[i]), field.lo, field.hi));
    }
}

template <size_t N, class T>
T Record(const Field (&fields)[N], float Field::*value) {
    Words<N> words;
    for (unsigned i = 0; i < N; ++i)
        words[i] = Word(fields[i], fields[i].*value);
    T record;
    FromWords<N>(&record, words);
    return record;
}

// Must stay above s_env: initialization runs in order of definition, and EnvState copies this
// record into its current environment.
const SndEnvironment ENV_DEFAULT = Record<ENV_WORDS, SndEnvironment>(ENV_FIELDS, &Field::def);
const SndEnvironment ENV_MINIMUM = Record<ENV_WORDS, SndEnvironment>(ENV_FIELDS, &Field::lo);

SndEnvironment EnvOff() {
    SndEnvironment env = ENV_DEFAULT;
    env.room = SND_MIN_VOLUME;
    env.roomHF = 0;
    env.roomLF = 0;
    return env;
}

// The sound is borrowed, not owned: if it were deleted while listed, the mix would call
// GetHandleVolume on freed memory. The number is checked at mixing, not on entry.
struct ListEntry {
    ISound *sound;
    unsigned environment;
};

struct EnvState {
    std::vector<SndEnvironment> table;
    SndEnvironment current = ENV_DEFAULT;
    SndFader fader;
    std::vector<ListEntry> list;
    unsigned testsThisFrame = 0;
    SndMapIsCreatedFunc isCreated = nullptr;
    SndMapLineOfSightFunc lineOfSight = nullptr;
    CRandomLcg random;
    EnvState() { random.Seed(0); }
};

// Never deleted, so code that runs during exit can still use it.
EnvState &s_env = *new EnvState;

// A value read from the file, held to its range; outside data gets a log line.
double ReadValue(HProfile profile, const char16_t *section, const char16_t *key, unsigned index,
                 const Field &field) {
    double value = field.isInt ? (double)ProfileGetInt(profile, section, key, (int)field.def, index)
                               : (double)ProfileGetFloat(profile, section, key, field.def, index);
    // Must come before the clamp: comparisons with NaN are false, so std::clamp would hand it back
    // unchanged.
    if (std::isnan(value)) {
        LogMsg(LOG_TYPE_ERROR, u"Sound: Environment '%s' has %s[%u] not a number; using %g", section,
               key, index, (double)field.def);
        return field.def;
    }
    const double held = std::clamp(value, (double)field.lo, (double)field.hi);
    if (held != value)
        LogMsg(LOG_TYPE_ERROR, u"Sound: Environment '%s' has %s[%u] %g outside %g..%g; using %g",
               section, key, index, value, (double)field.lo, (double)field.hi, held);
    return held;
}

SndEnvironment ReadEnvironment(HProfile profile, const char16_t *section) {
    Words<ENV_WORDS> words;
    const char16_t *key = nullptr;
    unsigned index = 0;
    // A row without a key continues the one before: ReflectionsPan is read at index 0, the two
    // rows after it at 1 and 2, and EchoTime starts again at 0. The first row therefore needs a
    // key.
    for (unsigned i = 0; i < ENV_WORDS; ++i) {
        const Field &field = ENV_FIELDS[i];
        if (field.key) {
            key = field.key;
            index = 0;
        } else {
            ++index;
        }
        words[i] = Word(field, ReadValue(profile, section, key, index, field));
    }
    SndEnvironment env;
    FromWords<ENV_WORDS>(&env, words);
    return env;
}

void SetCurrent(const SndEnvironment &env, bool toDevice) {
    s_env.current = env;
    if (toDevice)
        SndGetDevice()->SetEnvironment(&s_env.current);
}

// The next occlusion target of a sound whose test is due; FALSE when the frame's tests are used
// up, so that the test waits for a later frame rather than dropping the occlusion it found.
bool OcclusionTarget(const SndSoundEnvState &state, const Coord3f &position, float distanceSq,
                     float *target) {
    const bool first = !state.tested;
    *target = 1.0f;
    // Failing a condition is an answer, not a delay: the target is 1 and the caller books the next
    // test, so an occluded sound that comes within 240 units opens up again. The negated
    // comparison also sends NaN this way.
    if (!s_env.isCreated || !s_env.lineOfSight || !s_env.isCreated() || !SndGetEax() ||
        !(distanceSq > OCCLUSION_MIN_DISTANCE_SQ) || SndGetQuality() < OCCLUSION_MIN_QUALITY)
        return true;
    // False leaves nextTestMs in the past, so the sound asks again next frame. First tests pass
    // the limit but still count towards it.
    if (s_env.testsThisFrame >= OCCLUSION_TESTS_PER_FRAME && !first)
        return false;
    ++s_env.testsThisFrame;
    Coord3f ear = *SndGetListenerPosition();
    ear.z -= LISTENER_EAR_DROP;
    float hit = 1.0f;
    // A hit value of 0.75 or more does not occlude. At 2400 units, 5760000 / 35942400 is about
    // 0.16, giving a target of 0.4 - 0.2 x 0.16 = 0.368; from the far distance on it stays 0.2.
    if (s_env.lineOfSight(&ear, &position, OCCLUSION_SOLIDS, &hit, 0.0f) &&
        hit < OCCLUSION_HIT_FRACTION)
        *target = 0.4f - 0.2f * std::min(distanceSq / OCCLUSION_FAR_DISTANCE_SQ, 1.0f);
    return true;
}

}  // namespace

// ---- the environment file and the listener ---------------------------------------------------------

BOOL SndLoadEnvironments(const char16_t *path) {
    SndRecordStartup("SndLoadEnvironments(%u)", SndPathFileId(path));
    // Done before the NULL check, so a call without a path still ends a fade but keeps the table.
    s_env.fader = SndFader();
    if (!path)
        return FALSE;
    // The old table is gone from here on, so a file that cannot be read leaves none and the
    // listener mix stops.
    s_env.table.clear();
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path)) {
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t *section = ProfileSectionEnumNext(sections)) {
            // Keys before the first section line belong to no environment.
            if (*section)
                s_env.table.push_back(ReadEnvironment(profile, section));
        }
        HandleClose(sections);
    }
    HandleClose(profile);
    if (s_env.table.empty()) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, arrsize(display), path);
        LogMsg(LOG_TYPE_ERROR, u"Sound: Failed to load eax init file %s", display);
        return FALSE;
    }
    return TRUE;
}

unsigned SndGetEnvironmentCount() {
    return (unsigned)s_env.table.size();
}

const SndEnvironment *SndGetEnvironmentEntry(unsigned number) {
    return number < s_env.table.size() ? &s_env.table[number] : nullptr;
}

void SndClearEnvironments() {
    s_env.table.clear();
    s_env.table.shrink_to_fit();
}

// Unlike the mix, this reaches the device without asking SndGetEax, so the room is silenced there
// even with the option off.
void SndEnvironmentsOff() {
    SetCurrent(EnvOff(), true);
}

const SndEnvironment *SndGetListenerEnvironment() {
    return &s_env.current;
}

// Only starts the fade; SndEnvBeginSoundPass moves it along. A scale of 1.5 becomes 1 and a
// negative one 0, both logged. NaN is logged too, since it is unequal to everything.
void SndSetEnvironmentScale(float scale, u32 fadeMs) {
    SndRecord("SndSetEnvironmentScale(%g, %u)", scale, fadeMs);
    // Written so that NaN gives 0.
    const float held = scale > 0.0f ? (scale < 1.0f ? scale : 1.0f) : 0.0f;
    if (held != scale)
        LogMsg(LOG_TYPE_ERROR, "Sound: Environment scale %g outside 0..1; using %g", (double)scale,
               (double)held);
    SndFaderStart(&s_env.fader, held, fadeMs);
}

void SndUpdateListenerEnvironment() {
    if (s_env.table.empty() || s_env.list.empty())
        return;
    // Each sound adds weight x (value - minimum) to the minimum, so a silent one adds nothing. One
    // sound at weight 0.5 with a Room of -1000 gives -10000 + 0.5 x 9000 = -5500; two at full
    // weight give 8000, which ClampWords brings down to 0.
    const Words<ENV_WORDS> minimum = ToWords<ENV_WORDS>(ENV_MINIMUM);
    Words<ENV_WORDS> mix = minimum;
    // Counted before the numbers are checked, so an entry past the table's end still uses up one
    // of the four places.
    const size_t count = std::min<size_t>(s_env.list.size(), MIX_SOUNDS);
    for (size_t n = 0; n < count; ++n) {
        const ListEntry &entry = s_env.list[n];
        if (entry.environment >= s_env.table.size())
            continue;
        // A handle volume is at most full; held so that no sum can leave the int range.
        const float weight =
            std::clamp(SndMillibelsToLinear(entry.sound->GetHandleVolume()), 0.0f, 1.0f);
        const Words<ENV_WORDS> words = ToWords<ENV_WORDS>(s_env.table[entry.environment]);
        for (unsigned i = 0; i < ENV_WORDS; ++i) {
            const Field &field = ENV_FIELDS[i];
            const double add = weight * (Value(field, words[i]) - Value(field, minimum[i]));
            if (field.isInt)
                mix[i] = (u32)((int)mix[i] + (int)add);
            else
                mix[i] = Word(field, std::bit_cast<float>(mix[i]) + (float)add);
        }
    }
    ClampWords(&mix, ENV_FIELDS);
    if (mix == ToWords<ENV_WORDS>(s_env.current))
        return;
    SndEnvironment env;
    FromWords<ENV_WORDS>(&env, mix);
    SetCurrent(env, SndGetEax() != 0);
}

// ---- the environment list ---------------------------------------------------------------------------

void SndEnvListSet(ISound *sound, unsigned environment) {
    // A listed sound keeps its place when its number changes, and the list holds one entry per
    // sound.
    for (ListEntry &entry : s_env.list)
        if (entry.sound == sound) {
            entry.environment = environment;
            return;
        }
    s_env.list.push_back({sound, environment});
}

void SndEnvListRemove(ISound *sound) {
    // The others keep their order, so a sound in fifth place moves up into the mix.
    std::erase_if(s_env.list, [sound](const ListEntry &entry) { return entry.sound == sound; });
}

void SndEnvListClear() {
    s_env.list.clear();
}

// ---- per sound -----------------------------------------------------------------------------------

void SndSetMapQueries(SndMapIsCreatedFunc isCreated, SndMapLineOfSightFunc lineOfSight) {
    s_env.isCreated = isCreated;
    s_env.lineOfSight = lineOfSight;
}

void SndEnvBeginSoundPass() {
    if (s_env.fader.active)
        SndFaderAdvance(&s_env.fader, SndGetTimeMs());
    // Without this the count would stay at its limit and repeat tests would stop.
    s_env.testsThisFrame = 0;
}

void SndUpdateSoundEnvironment(SndSoundEnvState *state, const Coord3f *position, float distanceSq,
                               int effects, DevSound voice) {
    SndSoundEnvironment &values = state->values;
    const int room = SndGetEax() ? effects : SND_MIN_VOLUME;
    values.room = room;
    values.roomHF = room;

    const u32 now = SndGetTimeMs();
    const bool first = !state->tested;
    bool tested = false;
    // The signed difference survives the clock's wrap: with nextTestMs 0xFFFFFFF0 and now 0x10 it
    // is 32, so the test is due.
    if (first || (int)(now - state->nextTestMs) > 0) {
        float target;
        if (OcclusionTarget(*state, *position, distanceSq, &target)) {
            state->occlusionTarget = target;
            // The random part spreads sounds that started together, so that their repeats do not
            // compete for the same frame's tests.
            state->nextTestMs = now + OCCLUSION_INTERVAL_MS + s_env.random.NextRange(0, 499);
            state->tested = TRUE;
            tested = true;
        }
    }

    // The stored millibels are the only record of the current factor and include the fader's
    // ceiling, so after a fade to 0 and back the sound climbs at the rate below instead of
    // jumping.
    float factor = SndMillibelsToLinear(values.occlusion);
    // The first test applies at once: a sound that starts behind a wall is occluded from the
    // start.
    if (first && tested) {
        factor = state->occlusionTarget;
    } else {
        // A 20 ms update moves the factor by at most 0.01, so going from 1 to 0.2 takes about 1.6
        // seconds.
        const float step = OCCLUSION_RATE * SndGetElapsedSeconds();
        factor += std::clamp(state->occlusionTarget - factor, -step, step);
    }
    factor = std::clamp(factor, 0.0f, 1.0f);
    // The lower level wins: with the sound's own value at -200 and the fader at -600, the result
    // is -600.
    values.occlusion = std::min(SndLinearToMillibels(factor), s_env.fader.millibels);

    Words<SOUND_ENV_WORDS> words = ToWords<SOUND_ENV_WORDS>(values);
    ClampWords(&words, SOUND_ENV_FIELDS);
    FromWords<SOUND_ENV_WORDS>(&values, words);
    if (voice)
        SndGetDevice()->SetSoundEnvironment(voice, &values);
}

// ---- for tests ------------------------------------------------------------------------------------

unsigned SndGetOcclusionTestsForTest() {
    return s_env.testsThisFrame;
}

// The random sequence is not restarted, so test delays after a reset can differ from those of a
// fresh start.
void SndEnvResetForTest() {
    s_env.table.clear();
    s_env.current = ENV_DEFAULT;
    s_env.fader = SndFader();
    s_env.list.clear();
    s_env.testsThisFrame = 0;
    s_env.isCreated = nullptr;
    s_env.lineOfSight = nullptr;
}
