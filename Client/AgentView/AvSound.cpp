// Agent sounds: footsteps, condition steps, weapon hits by class and struck material, attack
// results, projectile flights, model events and plain effects, all as positional sounds.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

#include "Base/File/File.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvProj.h"
#include "Client/AgentView/AvRecord.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

namespace {

#include "Client/AgentView/AvSoundFootstep.inc"

// Turns agent events into 3D sounds: a caller passes what happened and where, and the code picks a
// sound file and starts it. The file is either an archive number from the tables here or one of
// the model's own sequence sounds, drawn at random when several fit. AvSoundPlayModelEvent and
// AvSoundPlayFile return the handle to the caller; the other players detach and close it through
// Release. Hits also feed a sliding time window that can add a swarm sound. AvSoundInitialize has
// to run before hits are played, since it builds the sorted table they are looked up in.
constexpr u32 SOUND_EFFECTS = 1;
constexpr u32 SOUND_FILE_EFFECT[SOUND_EFFECTS] = {230194};
constexpr u32 SOUND_FILE_PROJECTILE = 301114;
constexpr u32 SOUND_FILE_ATTACK_RESULT = 276806;
constexpr u32 SOUND_VAR_PROJECTILE_DELAY = 0xF604410C;
constexpr u32 SOUND_VAR_CLASS = 0x590BA63D;
constexpr u32 SOUND_VAR_RESULT = 0x590BC47E;
constexpr u32 SOUND_VAR_MATERIAL = 0x590BC668;
constexpr u32 SOUND_VAR_CRITICAL = 0xD2064289;
constexpr u32 SOUND_VAR_FATAL = 0xD204D98E;
constexpr u32 SOUND_KEY_HIT_COMMON = 0x371374D6;
constexpr u32 MATERIALS = 10;
constexpr u32 WEAPON_SOUND_CLASSES = 15;
constexpr u32 PLAY_FLAGS = 0x41;
constexpr u32 OWN_FLAG = 0x2000;  // the controlled character's own sounds

constexpr u32 MODEL_EVENT_KEYS[] = {0x300F0AA8, 0xC0933155, 0x9D240AA8, 0x4FA575C2, 0x7F99CF5D, 0x3282286F};

// Keys of the attacker model's own hit sounds by material bit index, tried in order.
constexpr u32 MATERIAL_KEYS[MATERIALS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};

// Hit sounds of weapon classes 1 to 7 by material bit index.
constexpr u32 HIT_FILES[7][MATERIALS] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// Indexed by sound class. Entries left out at the end are zero, and zero means the class has no
// swarm sound.
constexpr u32 HIT_SWARM_FILES[WEAPON_SOUND_CLASSES] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
// Fallback when the key table has no file. Classes 1 to 7 are zero here because their files come
// from HIT_FILES, so an unlisted material stays silent for them.
constexpr u32 HIT_DEFAULT_FILES[WEAPON_SOUND_CLASSES] = {0,      0,      0,      0,      0,      0,      0,     0,
                                                         111858, 107746, 111859, 107738, 111861, 107742, 111860};

// Condition step sounds by kind, for the first of the flags 0x20, 0x2, 0x200, 0x40 present.
constexpr u32 CONDITION_FLAGS[4] = {0x20, 0x2, 0x200, 0x40};
// Rows are the kind, columns follow the order of CONDITION_FLAGS, so both arrays must be changed
// together.
constexpr u32 CONDITION_FILES[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};

// A table of sound files by 32-bit key, sorted for the binary search.
struct SoundKeyRecord {
    u32 key;
    u32 file;
};
using SoundKeyTable = std::array<SoundKeyRecord, 7 * MATERIALS>;

// The key is the class in the upper half and the material bit in the lower: class 3 with material
// index 4 gives 0x30010 and file 175220. Ten material bits stay below bit 16, so classes can't
// collide.
void SoundKeyTableBuild(SoundKeyTable *table) {
    unsigned n = 0;
    for (u32 c = 0; c < 7; ++c)
        for (u32 m = 0; m < MATERIALS; ++m)
            (*table)[n++] = {(c + 1) << 16 | 1u << m, HIT_FILES[c][m]};
    std::sort(table->begin(), table->end(), [](const SoundKeyRecord &a, const SoundKeyRecord &b) { return a.key < b.key; });
}

// Returns 0 when the key is absent, which callers take as no file. The binary search needs the
// ascending order made by the sort in SoundKeyTableBuild.
u32 SoundKeyTableFind(const SoundKeyTable &table, u32 key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const SoundKeyRecord &r, u32 k) { return r.key < k; });
    return it != table.end() && it->key == key ? it->file : 0;
}

SoundKeyTable s_hitSounds;

// Hits in the last four slices of 1.5 s: enough of them turn into a swarm.
constexpr float HIT_SLICE = 1.5f;
// Has to stay the reciprocal of HIT_SLICE, as CountHit counts slices with one and moves the start
// with the other.
constexpr float HIT_SLICE_INV = 0.6666667f;
constexpr float HIT_WINDOW_RESET = 12.0f;
constexpr u32 HIT_SWARM_COUNT = 16;
// A ring of four slices: cursor is the oldest bucket, start is the time at which that bucket
// begins, and total is kept equal to the sum of the buckets.
struct HitWindow {
    u32 buckets[4];
    u32 cursor;
    float start;
    u32 total;
};
HitWindow s_hitWindow;

// Scratch list shared by the calls of AvSoundPickModelFile and empty between them.
TArray<const char16_t *> s_reusableFileArray;

u32 PlayFlags(BOOL own) {
    return own ? PLAY_FLAGS | OWN_FLAG : PLAY_FLAGS;
}

HSound PlayArchiveFile(u32 file, u32 flags, const Coord3f *point, float distance) {
    char16_t path[3];
    FileMakeArchivePath(file, path);
    return SndPlay3d(path, flags, point, distance);
}

// Fire and forget: detached, the sound plays to its end without our handle.
void Release(HSound sound) {
    // Lets callers pass the result of a play call straight in, even when nothing started.
    if (!sound)
        return;
    SndDetach(sound);
    HandleClose(sound);
}

void CountHit() {
    HitWindow &w = s_hitWindow;
    const float now = (float)AvProjGetClock();
    u32 n = 0;
    // After eight slices nothing in the four-slice window can still count, so it restarts at now.
    // This also bounds the stepping loop below.
    if (now - w.start >= HIT_WINDOW_RESET) {
        w = {};
        w.start = now;
    } else {
        // Whole slices since start; a clock that lies before start counts as slice 0.
        n = (u32)std::max((now - w.start) * HIT_SLICE_INV, 0.0f);
        if (n >= 4) {
            // Drops just enough old slices for now to land in the newest one. At 10 s after start
            // n is 6, so three buckets are cleared and start moves 4.5 s, leaving now 5.5 s in,
            // which is slice 3.
            for (u32 step = 0; step < n - 3; ++step) {
                w.start += HIT_SLICE;
                w.total -= w.buckets[w.cursor];
                w.buckets[w.cursor] = 0;
                w.cursor = (w.cursor + 1) % 4;
            }
            n = 3;
        }
    }
    ++w.buckets[(w.cursor + n) % 4];
    ++w.total;
}

}  // namespace

using AvRecordNs::Hex;
using AvRecordNs::Record;

void AvSoundInitialize() {
    SoundKeyTableBuild(&s_hitSounds);
    s_hitWindow = {};
    s_hitWindow.start = (float)AvProjGetClock();
}

void AvSoundShutdown() {
    s_hitWindow = {};
    s_reusableFileArray.Free();
}

// Returns null if the model has no file for the key.
const char16_t *AvSoundPickModelFile(HModel model, u32 key) {
    ASSERT(!s_reusableFileArray.Count());
    ModelGetSequenceSoundFiles(model, key, &s_reusableFileArray);
    const unsigned count = s_reusableFileArray.Count();
    const char16_t *file = nullptr;
    if (count == 1)
        file = s_reusableFileArray[0];
    else if (count > 1)
        file = s_reusableFileArray[RandomGetUnsigned() % count];
    // The pointer is read out before this; emptying the list here satisfies the assert of the next
    // call.
    s_reusableFileArray.SetCount(0);
    return file;
}

HSound AvSoundPlayModelEvent(HModel model, u32 event, const Coord3f *position, BOOL own) {
    Record(__func__, event, position->x, position->y, position->z, own);
    if (!model || event >= std::size(MODEL_EVENT_KEYS))
        return nullptr;
    const char16_t *file = AvSoundPickModelFile(model, MODEL_EVENT_KEYS[event]);
    return file ? SndPlay3d(file, PlayFlags(own), position, 0) : nullptr;
}

void AvSoundRelease(HSound sound) {
    Release(sound);
}

HSound AvSoundPlayFile(const char16_t *path, const Coord3f *position, BOOL own) {
    return SndPlay3d(path, PlayFlags(own), position, 0);
}

void AvSoundPlayEffect(u32 effect, const Coord3f *position, BOOL own) {
    Record(__func__, effect, position->x, position->y, position->z, own);
    ASSERT(effect < SOUND_EFFECTS);
    if (SOUND_FILE_EFFECT[effect])
        Release(PlayArchiveFile(SOUND_FILE_EFFECT[effect], PlayFlags(own), position, 0));
}

// The key table holds 20 entries per tile type, two feet for each of ten professions, and tile
// types and professions count from 1. Tile type 3, profession 5, foot 1 gives 40 + 8 + 1 = 49.
// Profession 0 uses the keys of profession 2.
void AvSoundPlayFootstep(HModel model, u32 foot, u32 profession, u32 tileType, const Coord3f *position, BOOL own) {
    Record(__func__, foot, profession, tileType, position->x, position->y, position->z, own);
    ASSERT(tileType);
    const u32 footClass = profession ? profession : 2;
    // Computed in 64 bits so that a huge tile type can't wrap back into the table and pass the
    // bounds check.
    const u64 index = (u64)(tileType - 1) * 20 + (u64)(footClass - 1) * 2 + foot;
    if (index >= std::size(s_footstepKeys) || !model)
        return;
    if (const char16_t *file = AvSoundPickModelFile(model, s_footstepKeys[index]))
        Release(SndPlay3d(file, PlayFlags(own), position, 0));
}

void AvSoundPlayConditionStep(u32 kind, u32 materials, const Coord3f *position, BOOL own) {
    Record(__func__, kind, Hex{materials}, position->x, position->y, position->z, own);
    const u32 device = SndGetDeviceType();
    // Device type 0 plays nothing, type 1 only the controlled character's steps, and 2 or above
    // everyone's.
    if (device < 1 || (!own && device < 2) || kind > 1)
        return;
    for (u32 i = 0; i < 4; ++i) {
        // The first match wins: materials 0x42 with kind 0 takes flag 0x2 and plays 230040,
        // ignoring 0x40.
        if (materials & CONDITION_FLAGS[i]) {
            Release(PlayArchiveFile(CONDITION_FILES[kind][i], PlayFlags(own), position, 0));
            return;
        }
    }
}

void AvSoundPlayProjectile(float flightTime, const Coord3f *start, const Coord3f *end, BOOL own) {
    Record(__func__, flightTime, start->x, start->y, start->z, end->x, end->y, end->z, own);
    // The sound sits nine tenths of the way from start to end, near the impact.
    const Coord3f point = {start->x + 0.9f * (end->x - start->x), start->y + 0.9f * (end->y - start->y),
                           start->z + 0.9f * (end->z - start->z)};
    HSound sound = PlayArchiveFile(SOUND_FILE_PROJECTILE, own ? 0x2001 : 1, &point, 0);
    if (!sound)
        return;
    // A flight of 1.5 s gives 1280 ms. Flights under about 0.32 s are raised to the minimum of
    // 100.
    const float ms = std::trunc((flightTime - 0.22f) * 1000.0f);
    // A server's flight time may be longer than the variable holds: it keeps its largest value.
    const u32 delay = ms >= 4294967296.0f ? 0xFFFFFFFFu : ms > 100.0f ? (u32)ms : 100u;
    SndSetScriptVariable(sound, SOUND_VAR_PROJECTILE_DELAY, delay);
    Release(sound);
}

void AvSoundPlayHit(HModel attackerModel, u32 soundClass, u32 material, const Coord3f *position, float range,
                    BOOL critical, BOOL killed, BOOL own) {
    Record(__func__, soundClass, Hex{material}, position->x, position->y, position->z, range, critical, killed, own);
    // Counted before the swarm test, so this hit is part of the total, and it counts even if no
    // file is found later.
    CountHit();
    // The swarm sound plays in addition to the normal hit, for about one hit in six once the
    // window is full enough.
    if (s_hitWindow.total >= HIT_SWARM_COUNT && soundClass < WEAPON_SOUND_CLASSES && HIT_SWARM_FILES[soundClass] &&
        RandomGetUnsigned() % 6 == 0)
        Release(PlayArchiveFile(HIT_SWARM_FILES[soundClass], 0x41, position, range));

    // Picks one of the set material bits with equal chance by clearing a random number of the
    // lowest ones. With 0b10110 and skip 1, 0b10100 remains and the lowest bit gives index 2. At
    // least one bit must be set.
    u32 targets = material;
    ASSERT(targets);
    const u32 count = (u32)std::popcount(targets);
    if (count > 1)
        for (u32 skip = RandomGetUnsigned() % count; skip; --skip)
            targets &= targets - 1;
    const u32 bit = targets & (0u - targets);
    const u32 bitIndex = (u32)std::countr_zero(bit);

    const char16_t *modelFile = nullptr;
    u32 file = 0;
    // Class 0 asks the attacker's model first: the two keys for the material, then the common key.
    // Without a model file it borrows the class 3 row of the table.
    if (soundClass == 0) {
        if (attackerModel && bitIndex < MATERIALS) {
            for (u32 key : MATERIAL_KEYS[bitIndex])
                if (!modelFile)
                    modelFile = AvSoundPickModelFile(attackerModel, key);
            if (!modelFile)
                modelFile = AvSoundPickModelFile(attackerModel, SOUND_KEY_HIT_COMMON);
        }
        if (!modelFile)
            file = SoundKeyTableFind(s_hitSounds, 3u << 16 | bit);
    } else {
        file = SoundKeyTableFind(s_hitSounds, soundClass << 16 | bit);
        if (!file && soundClass < WEAPON_SOUND_CLASSES)
            file = HIT_DEFAULT_FILES[soundClass];
    }
    if (!modelFile && !file)
        return;
    const u32 flags = own ? 0x2001 : 1;
    HSound sound = modelFile ? SndPlay3d(modelFile, flags, position, range) : PlayArchiveFile(file, flags, position, range);
    if (!sound)
        return;
    // Script variables need the open handle, so they are set before Release.
    if (critical)
        SndSetScriptVariable(sound, SOUND_VAR_CRITICAL, 1);
    if (killed)
        SndSetScriptVariable(sound, SOUND_VAR_FATAL, 1);
    Release(sound);
}

void AvSoundPlayAttackResult(u32 soundClass, u32 material, u32 result, const Coord3f *position, BOOL own) {
    Record(__func__, soundClass, Hex{material}, result, position->x, position->y, position->z, own);
    HSound sound = PlayArchiveFile(SOUND_FILE_ATTACK_RESULT, own ? 0x2001 : 1, position, 0);
    if (!sound)
        return;
    SndSetScriptVariable(sound, SOUND_VAR_CLASS, soundClass);
    SndSetScriptVariable(sound, SOUND_VAR_RESULT, result);
    // Sends the index of the highest set bit, so 0x14 gives 4. Zero is handled apart because 31 -
    // 32 would wrap to a huge value.
    SndSetScriptVariable(sound, SOUND_VAR_MATERIAL, material ? 31u - (u32)std::countl_zero(material) : 0u);
    Release(sound);
}
