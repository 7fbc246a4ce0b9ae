// The user-interface shell's shared helpers, below the controls that call them: web addresses,
// anchors, the countdown timer, the UI state, districts, skill icons, territory names, account
// unlocks and interface sounds. The UI language is in UiLanguage.h, the shared art in UiArt.h, the
// district counts in UiDistrictCounts.h.
#pragma once

#include "Base/Lang/LangApi.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Snd.h"
#include "Client/Ui/Shared/UiDistrictCounts.h"
#include "Client/Ui/Shared/UiLanguage.h"

// ---- web addresses ---------------------------------------------------------------------------------------
// Ask the root frame to open an address (UI_MSG_OPEN_URL with a UiUrlMsg): fixed address urlId
// (1 to URL_IDS - 1, anything else is fatal), or an explicit one, UTF-8 or UTF-16; a null or
// empty one is refused with a log line. The root confirms and opens it.
void UiOpenUrl(unsigned urlId);
void UiOpenUrlString(const char *address);
void UiOpenUrlWide(const char16_t *address);
// The address is on the wiki host (begins with the wiki site's address).
BOOL UiUrlIsWiki(const char *address);

// ---- anchors ---------------------------------------------------------------------------------------------
// The anchor flags of a rect within an area: left or right, bottom or top by the nearer edge on
// each axis, none on an axis whose centre is nearer still (unless noCentre).
u32 UiRectCalcAnchor(const float pos[2], const float size[2], const float area[2], BOOL noCentre);

// ---- countdown timer -------------------------------------------------------------------------------------
struct UiTimer {
    float seconds;
};
void UiTimerSet(UiTimer *timer, int seconds);
// *secondChanged (optional) says whether the whole second (rounded down) changed.
void UiTimerAdvance(UiTimer *timer, float delta, BOOL *secondChanged);
int UiTimerGetSeconds(const UiTimer *timer);
// Coded text 1130 with |whole seconds| as minutes and seconds, each "%02i" literal text (scratch).
const char16_t *UiTimerFormat(const UiTimer *timer);
constexpr u32 UI_TEXT_TIMER = 1130;

// ---- agent views and where the player is (their own modules) -------------------------------------------
constexpr u32 UI_MISSION_NONE = MISSION_NONE;       // no map
constexpr int UI_LANGUAGE_NONE = MISSION_LANGUAGE_NONE;   // no district language

// ---- UI state --------------------------------------------------------------------------------------------
// The screen the interface is in (UI_STATE_*, ShellUiMsg.h): UI_MSG_GET_UI_STATE's answer,
// UI_STATE_NONE when no frame answers.
int UiGetState();

// ---- districts, skills, territories ----------------------------------------------------------------------
// Where a map is entered: the last visited district's territory and language, mended to ones the
// account can reach.
void UiGetPreferredDistrict(u32 mission, int *preferredTerritory, int *preferredLanguage);
// The skill's icon file id (its alternative one for accounts of the alternative content).
u32 UiSkillGetIcon(unsigned skillId);
// Whether the account's skill unlocks hold the skill.
BOOL UiAccountSkillIsUnlocked(unsigned skillId);
// The text naming a territory; 100298 (no text) for an unknown one.
u32 UiTerritoryGetNameText(int territory);
constexpr u32 UI_TEXT_NONE = 100298;

// ---- account unlocks -------------------------------------------------------------------------------------
// The unlock types of the vendor, unlock and game-view windows (0 to 4) and the account features
// they count; UI_UNLOCK_TYPES is "none".
constexpr unsigned UI_UNLOCK_TYPES = 5;
u32 UiAccountFeatureGetNameText(unsigned unlockType);
// The units left to unlock, summed over the type's features.
u32 UiAccountFeatureGetUnlockCount(unsigned unlockType);
unsigned UiAccountFeatureToUnlockType(unsigned feature);

// ---- interface sounds ------------------------------------------------------------------------------------
// Plays an interface (two-dimensional) sound; variant picks the second play flags.
HSound UiPlaySound(const char16_t *soundFile, BOOL variant);
// The same for a sound stored in the archive under its file id.
HSound UiPlaySoundFile(u32 fileId, BOOL variant);

// ---- mapped preferences ----------------------------------------------------------------------------------
// The choices the interface offers for value preferences 0 (the tournament window's party order),
// 16, 17 and 18 (the skill lists' rarity filter, sort method and view mode), each with the value
// the account record keeps; the first is the default. Another preference is a fault of the caller.
void UiGetPrefMapping(unsigned pref, const PrefValueMapping **table, unsigned *count);
