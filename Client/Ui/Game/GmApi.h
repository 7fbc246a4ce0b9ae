// Entry points of the game UI that the shell, the dialogs and other subsystems reach without
// knowing the game UI's units.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

struct MissionClientData;

// One entry of an art table (pairs of small numbers the art painter reads).
struct GmArtPair {
    u32 a;
    u32 b;
};

constexpr unsigned GM_MAP_KIND_LOCKED = 10;  // a mission the character has not unlocked yet
constexpr unsigned GM_UNLOCK_TEXT_NONE = 100298;

// ---- the skill-icon texture cache (GmTextureCache.cpp) -------------------------------------------
// Makes the cache at the first reference (there must be none yet), else counts one more.
void GmCtlSkImageCacheAddRef();
// Loads the icons into the cache without referencing them.
void GmApiSkImageCachePreload(unsigned count, const u32 *iconFileIds);
// Releases the least recently used unreferenced icons beyond 100; the cache must exist.
void GmCtlSkImageCacheTrim();
// Drops one reference; the last one deletes the cache.
void GmApiSkImageCacheRelease();

// ---- camera ---------------------------------------------------------------------------------------
void GmApiSetCameraFov(float degrees);
void GmApiSetCameraRate(float rate);
void GmApiCalcOrbitView(const float point[2], float angle, Coord3f *target, Coord3f *eye);

// ---- texts, art, maps -----------------------------------------------------------------------------
// The skill's coded description at its default rank, concise or full.
const char16_t *GmApiGetSkillDescription(u32 skillId, BOOL concise);
// The art table of the id; both outputs are cleared first (no table: null and 0).
void GmApiGetArt(unsigned artId, const GmArtPair **art, unsigned *count);
// Seconds to show a text: 1 + 0.075 per character.
float GmTextGetDisplayTime(const char16_t *text);
// The kind value of the mission's map (GM_MAP_KIND_LOCKED: a mission the character has not
// unlocked yet).
unsigned GmMissionGetMapKind(unsigned missionId);
// The same for a record of the mission's kind (tests give records of their own).
unsigned GmMissionGetMapKindOf(unsigned missionId, const MissionClientData *record);
// The text naming the kind of an unlockable item; GM_UNLOCK_TEXT_NONE for none.
unsigned GmItemGetUnlockKindText(unsigned itemType, u32 flags);
// Bit b of a bit set of 32-bit words (bits beyond the words are clear).
BOOL GmBitTest(const TArray<u32> &bits, unsigned bit);

// ---- friends and keys -----------------------------------------------------------------------------
// Adds the player by its account name to the friend list of the kind; nothing for a player
// without a name.
void GmFriendAddPlayer(u32 playerId, u32 kind);
// 1 while a key bound to key action 148 is held; 0 while observing.
BOOL GmKeyActionIsDown();
