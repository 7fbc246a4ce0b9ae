#include "Engine/Sound/SndUtility.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndMusic.h"

namespace {

// The millibels of 0.8, every group's user volume until the preferences set it.
constexpr int DEFAULT_GROUP_VOLUME = -193;

// Category names are at most this many characters.
constexpr unsigned CATEGORY_NAME_CHARS = 7;
// The bounds the category file's voice counts are held to.
constexpr int CATEGORY_MAX_SOUNDS = 256;

int s_volume[SND_NUM_TYPES] = {DEFAULT_GROUP_VOLUME, DEFAULT_GROUP_VOLUME, DEFAULT_GROUP_VOLUME,
                               DEFAULT_GROUP_VOLUME, DEFAULT_GROUP_VOLUME};
SndFader s_fader[SND_NUM_TYPES];

class CSndCategory final : public ISndCategory {
public:
    explicit CSndCategory(u32 key) : m_key(key) {}

    int GetVolume() override { return m_volume; }
    int GetEffects() override { return m_effects; }
    int GetCurrentLimit() override { return m_currentLimit; }
    int GetNumPlaying() override { return m_playing; }
    void AddPlaying() override { ++m_playing; }
    void RemovePlaying() override {
        ASSERT(m_playing > 0);
        --m_playing;
    }
    int GetSoundType() override { return m_soundType; }
    int Get3dMode() override { return m_3dMode; }
    int GetSolo() override { return m_solo; }
    int GetMute() override { return m_mute; }
    const char *GetName() override { return m_name; }

    u32 m_key;
    int m_volume = 0;
    int m_effects = 0;
    int m_playing = 0;
    int m_maxSounds = 0;
    int m_currentLimit = 0;
    int m_minSounds = 0;
    int m_soundType = 0;
    int m_3dMode = 0;
    int m_solo = 0;
    int m_mute = 0;
    char m_name[CATEGORY_NAME_CHARS + 1] = {};
};

// Made once and never destroyed: sounds may still name categories during exit.
std::unordered_map<u32, CSndCategory *> &s_categories = *new std::unordered_map<u32, CSndCategory *>;
// Set until a category file is read: categories made on demand then get a generous voice range.
BOOL s_noFile = TRUE;
// Set once any category of the file plays solo.
BOOL s_solo = FALSE;

float Clamp01(float value) {
    // Written so that NaN gives 0.
    return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
}

void ApplyGroupVolume(unsigned type) {
    SndCacheApplyGroupVolume(type);
    SndMusicApplyGroupVolume(type);
}

void ApplyLimit(CSndCategory *category, float headroom) {
    if (category->m_mute || (s_solo && !category->m_solo)) {
        category->m_currentLimit = 0;
        return;
    }
    // nearbyint rounds halves to even in the default rounding mode.
    const int limit = (int)std::nearbyint(
        (float)category->m_minSounds + (float)(category->m_maxSounds - category->m_minSounds) * headroom);
    if (std::abs(category->m_currentLimit - limit) > 1)
        category->m_currentLimit = limit;
}

// Reads one integer of a section (default 0), replacing a value outside 0..hi with 0 and a log line.
int ReadUpTo(HProfile profile, const char16_t *section, const char16_t *key, int hi) {
    const int value = ProfileGetInt(profile, section, key, 0, 0);
    if (value >= 0 && value <= hi)
        return value;
    LogMsg(LOG_TYPE_ERROR, u"Sound: Category '%s' has %s %d outside 0..%d; using 0", section, key, value, hi);
    return 0;
}

void ReadCategory(HProfile profile, const char16_t *section) {
    const unsigned chars = StrLen(section);
    if (chars > CATEGORY_NAME_CHARS) {
        LogMsg(LOG_TYPE_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
        return;
    }
    const int volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
    const int effects = ProfileGetInt(profile, section, u"Effects", SND_MIN_VOLUME, 0);
    const int minRead = ProfileGetInt(profile, section, u"MinSounds", 4, 0);
    const int maxRead = ProfileGetInt(profile, section, u"MaxSounds", 8, 0);
    // Outside data: a sound type past the groups would reach the group assertions, and voice
    // counts must form a range the limit rule can walk.
    const int soundType = ReadUpTo(profile, section, u"SoundType", SND_NUM_TYPES - 1);
    const int mode3d = ReadUpTo(profile, section, u"3DMode", 2);
    const int maxSounds = std::clamp(maxRead, 0, CATEGORY_MAX_SOUNDS);
    const int minSounds = std::clamp(minRead, 0, maxSounds);
    if (minSounds != minRead || maxSounds != maxRead)
        LogMsg(LOG_TYPE_ERROR, u"Sound: Category '%s' has MinSounds %d and MaxSounds %d; using %d and %d",
               section, minRead, maxRead, minSounds, maxSounds);
    const int solo = ProfileGetInt(profile, section, u"Solo", 0, 0);
    const int mute = ProfileGetInt(profile, section, u"Mute", 0, 0);

    // 8-bit name; a unit beyond ASCII becomes '?' rather than a letter it is not.
    char name[CATEGORY_NAME_CHARS + 1] = {};
    for (unsigned i = 0; i < chars; ++i)
        name[i] = section[i] < 0x80 ? (char)section[i] : '?';

    CSndCategory *category = static_cast<CSndCategory *>(SndFindOrCreateCategory(SndNameKey(name)));
    category->m_volume = volume;
    category->m_effects = effects;
    category->m_minSounds = minSounds;
    category->m_maxSounds = maxSounds;
    category->m_currentLimit = maxSounds;
    category->m_soundType = soundType;
    category->m_3dMode = mode3d;
    category->m_solo = solo;
    category->m_mute = mute;
    if (solo)
        s_solo = TRUE;
    StrCopy(category->m_name, name, arrsize(category->m_name));
    ApplyLimit(category, SndGetHeadroom());
}

// FALSE when the file cannot be opened or holds no named section (an empty file, or bytes that
// are no such text): either way there is no category to go by. Lines before the first section
// belong to no category.
BOOL ReadCategoryFile(const char16_t *path) {
    HProfile profile = ProfileCreate();
    BOOL read = FALSE;
    if (ProfileAddFile(profile, path)) {
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t *section = ProfileSectionEnumNext(sections)) {
            if (!*section)
                continue;
            read = TRUE;
            ReadCategory(profile, section);
        }
        HandleClose(sections);
    }
    HandleClose(profile);
    return read;
}

}  // namespace

// ---- millibels ------------------------------------------------------------------------------------

int SndLinearToMillibels(float volume) {
    ASSERT(volume >= 0.0f);
    ASSERT(volume <= 1.0f);
    if (volume < 0.01f)
        return SND_MIN_VOLUME;
    const int result = (int)(2000.0f * std::log10(volume));
    ASSERT(result <= 0);
    return result;
}

float SndMillibelsToLinear(int millibels) {
    return std::pow(10.0f, (float)millibels / 2000.0f);
}

// ---- volume groups and faders ---------------------------------------------------------------------

void SndFaderStart(SndFader *fader, float target, u32 timeMs) {
    // Due times compare by signed difference: keep the end within its reach.
    timeMs = std::min<u32>(timeMs, 0x7FFFFFFF);
    fader->startMs = SndGetTimeMs();
    fader->endMs = fader->startMs + timeMs;
    fader->startFactor = fader->factor;
    fader->targetFactor = target;
    fader->active = TRUE;
}

void SndFaderAdvance(SndFader *fader, u32 nowMs) {
    const int span = (int)(fader->endMs - fader->startMs);
    if ((int)(nowMs - fader->endMs) <= 0 && span > 0) {
        const float done = (float)(int)(nowMs - fader->startMs) / (float)span;
        fader->factor = Clamp01(fader->startFactor + done * (fader->targetFactor - fader->startFactor));
    } else {
        fader->factor = fader->targetFactor;
        fader->active = FALSE;
    }
    fader->millibels = SndLinearToMillibels(fader->scale * fader->factor);
}

void SndSetVolume(unsigned type, float volume) {
    ASSERT((unsigned)type < arrsize(s_volume));
    SndRecord("SndSetVolume(%u, %g)", type, volume);
    const int millibels = SndLinearToMillibels(Clamp01(volume));
    if (millibels == s_volume[type])
        return;
    s_volume[type] = millibels;
    ApplyGroupVolume(type);
}

float SndGetVolume(unsigned type) {
    ASSERT((unsigned)type < arrsize(s_volume));
    return Clamp01(SndMillibelsToLinear(s_volume[type]));
}

void SndSetTypeScale(unsigned type, float scale, u32 timeMs) {
    ASSERT(type < SND_NUM_TYPES);
    ASSERT(scale >= 0.0f && scale <= 1.0f);
    SndRecord("SndSetTypeScale(%u, %g, %u)", type, scale, timeMs);
    SndFaderStart(&s_fader[type], scale, timeMs);
}

void SndSetMasterScale(float scale) {
    SndRecord("SndSetMasterScale(%g)", scale);
    scale = Clamp01(scale);
    for (SndFader &fader : s_fader) {
        fader.scale = scale;
        fader.active = TRUE;
    }
}

int SndGetTypeVolume(unsigned type) {
    ASSERT(type < SND_NUM_TYPES);
    return s_fader[type].millibels + s_volume[type];
}

void SndUpdateFaders(u32 nowMs) {
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type) {
        if (!s_fader[type].active)
            continue;
        SndFaderAdvance(&s_fader[type], nowMs);
        ApplyGroupVolume(type);
    }
}

int SndComputeVolume(const SndPlayInfo *info) {
    if (!SndIsActive() && !SndGetGlobalFocus())
        return SND_MIN_VOLUME;
    // Wide sum: offsets driven by scripts may be anything.
    i64 volume = (i64)SndGetTypeVolume(info->flags & SND_FLAG_TYPE_MASK) + info->handleVolume +
                 info->volumeOffset;
    if (info->flags & SND_FLAG_CATEGORY)
        volume += SndGetCategory(info->category)->GetVolume();
    return (int)std::clamp<i64>(volume, SND_MIN_VOLUME, SND_MAX_VOLUME);
}

// ---- categories -----------------------------------------------------------------------------------

void SndLoadCategories(const char16_t *path) {
    SndRecordStartup("SndLoadCategories(%u)", SndPathFileId(path));
    s_noFile = FALSE;
    if (!path || !*path) {
        s_noFile = TRUE;
        return;
    }
    if (!ReadCategoryFile(path)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, arrsize(display), path);
        LogMsg(LOG_TYPE_ERROR, u"Sound: Failed to load category init file %s", display);
        s_noFile = TRUE;
    }
}

ISndCategory *SndFindOrCreateCategory(u32 key) {
    CSndCategory *&category = s_categories[key];
    if (!category) {
        category = new CSndCategory(key);
        if (s_noFile) {
            category->m_minSounds = 4;
            category->m_currentLimit = 8;
            category->m_maxSounds = 12;
        }
    }
    return category;
}

ISndCategory *SndGetCategory(u32 key) {
    auto it = s_categories.find(key);
    return it != s_categories.end() ? it->second : SndFindOrCreateCategory(SND_CATEGORY_DEFAULT);
}

void SndUpdateCategoryLimits() {
    SndUpdateCategoryLimitsAt(SndGetHeadroom());
}

void SndUpdateCategoryLimitsAt(float headroom) {
    for (auto &entry : s_categories)
        ApplyLimit(entry.second, headroom);
}

void SndDeleteCategories() {
    for (auto &entry : s_categories)
        delete entry.second;
    s_categories.clear();
}

void SndUtilityResetForTest() {
    for (int &volume : s_volume)
        volume = DEFAULT_GROUP_VOLUME;
    for (SndFader &fader : s_fader)
        fader = SndFader();
    SndDeleteCategories();
    s_noFile = TRUE;
    s_solo = FALSE;
}
