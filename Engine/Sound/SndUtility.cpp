// Stand-in: volume groups keep the user volume and record the calls; categories are made on demand
// with the defaults of a missing category file.
#include "Engine/Sound/SndUtility.h"

#include <cmath>
#include <unordered_map>

#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEngine.h"

namespace {

int s_volume[SND_NUM_TYPES] = {-193, -193, -193, -193, -193};

class CCategory : public ISndCategory {
public:
    int GetVolume() override { return 0; }
    int GetEffects() override { return 0; }
    int GetCurrentLimit() override { return 8; }
    int GetNumPlaying() override { return m_playing; }
    void AddPlaying() override { ++m_playing; }
    void RemovePlaying() override { --m_playing; }
    int GetSoundType() override { return 0; }
    int Get3dMode() override { return 0; }
    int GetSolo() override { return 0; }
    int GetMute() override { return 0; }
    const char *GetName() override { return ""; }

private:
    int m_playing = 0;
};

std::unordered_map<u32, CCategory *> &s_categories = *new std::unordered_map<u32, CCategory *>;

}  // namespace

int SndLinearToMillibels(float volume) {
    ASSERT(volume >= 0.0f);
    ASSERT(volume <= 1.0f);
    if (volume < 0.01f)
        return SND_MIN_VOLUME;
    return (int)(2000.0f * std::log10(volume));
}

float SndMillibelsToLinear(int millibels) {
    return std::pow(10.0f, (float)millibels / 2000.0f);
}

void SndSetVolume(unsigned type, float volume) {
    ASSERT(type < SND_NUM_TYPES);
    SndRecord("SndSetVolume(%u, %g)", type, volume);
    s_volume[type] = SndLinearToMillibels(std::fmin(std::fmax(volume, 0.0f), 1.0f));
}

float SndGetVolume(unsigned type) {
    ASSERT(type < SND_NUM_TYPES);
    return std::fmin(SndMillibelsToLinear(s_volume[type]), 1.0f);
}

void SndSetTypeScale(unsigned type, float scale, u32 timeMs) {
    ASSERT(type < SND_NUM_TYPES);
    SndRecord("SndSetTypeScale(%u, %g, %u)", type, scale, timeMs);
}

void SndSetMasterScale(float scale) {
    SndRecord("SndSetMasterScale(%g)", scale);
}

int SndGetTypeVolume(unsigned type) {
    ASSERT(type < SND_NUM_TYPES);
    return s_volume[type];
}

int SndComputeVolume(const SndPlayInfo *info) {
    int volume = SndGetTypeVolume(info->flags & SND_FLAG_TYPE_MASK) + info->handleVolume +
                 info->volumeOffset;
    return volume > SND_MAX_VOLUME ? SND_MAX_VOLUME : volume < SND_MIN_VOLUME ? SND_MIN_VOLUME : volume;
}

void SndUpdateFaders(u32) {}

void SndLoadCategories(const char16_t *path) {
    SndRecordStartup("SndLoadCategories(%u)", SndPathFileId(path));
}

ISndCategory *SndFindOrCreateCategory(u32 key) {
    CCategory *&category = s_categories[key];
    if (!category)
        category = new CCategory;
    return category;
}

ISndCategory *SndGetCategory(u32 key) {
    auto it = s_categories.find(key);
    return it != s_categories.end() ? it->second : SndFindOrCreateCategory(0xD2FA8D3F);
}

void SndUpdateCategoryLimits() {}

void SndDeleteCategories() {
    for (auto &entry : s_categories)
        delete entry.second;
    s_categories.clear();
}

void SndUtilityResetForTest() {
    for (int &volume : s_volume)
        volume = -193;
    SndDeleteCategories();
}
