// The effect bar: the effects on one agent as a grid of icons, or in upkeep mode the buffs that
// agent maintains on others. It owns no game state: it reads the character client's buffs when
// its agent is set and follows the character client's broadcasts. Each icon is a child of one of
// five kinds, kept sorted by a sort group and laid out from a corner that depends on where the bar
// sits on the screen.
#pragma once

#include <string>

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharStore.h"
#include "Engine/Frame/Frame.h"

// Styles of the bar (0x100 is the framework's parent-size bit).
enum : u32 {
    EFFECT_BAR_STYLE_HUD = 0x1000,      // fills the offered size; larger appearance animation
    EFFECT_BAR_STYLE_UPKEEP = 0x2000,   // the maintained buffs instead of the effects
    EFFECT_BAR_STYLE_COMPACT = 0x4000,  // icons get the child styles 0x1300 instead of 0x300
};

// Control messages of the bar.
enum : u32 {
    EFFECT_BAR_MSG_SET_AGENT = 70,          // wparam agent id
    EFFECT_BAR_MSG_SET_MAX_ICON_SIZE = 71,  // wparam -> float
};

// Control messages of the icons, sent by the bar.
enum : u32 {
    EFFECT_ICON_MSG_ACTIVATE = 70,       // play the appearance
    EFFECT_ICON_MSG_SET_PLACEMENT = 71,  // wparam the bar's placement bits
    EFFECT_ICON_MSG_ADD_BUFF = 72,       // wparam -> BuffTarget; skill effect icons only
};

// Notifications of an icon to the bar.
enum : u32 {
    EFFECT_ICON_NOTIFY_SORT = 6,
    EFFECT_ICON_NOTIFY_REMOVE = 7,
};

// Placement bits of the bar.
enum : u32 {
    EFFECT_PLACE_RIGHT = 1,     // centre x at least half the screen width
    EFFECT_PLACE_TOP = 2,       // centre y less than half the screen height (y grows upwards)
    EFFECT_PLACE_VERTICAL = 4,  // width < height
};

// Child codes; the icon kind follows from the code.
enum : u32 {
    CTL_EFFECT_MISSION = 1,
    CTL_EFFECT_LIST_VALUE = 2,
    CTL_EFFECT_MORALE = 3,
    CTL_EFFECT_SKILL_FIRST = 4,
    CTL_EFFECT_SKILL_TERM = 0x1000004,
    CTL_EFFECT_UPKEEP_FIRST = 0x1000004,
    CTL_EFFECT_UPKEEP_TERM = 0x2000004,
};

// The skill whose effect is the mission status icon.
constexpr u32 GM_EFFECT_MISSION_SKILL = 1912;
constexpr u32 GM_EFFECT_GROUP_UNSET = 14;

int GmEffectBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmEffectIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmUpkeepIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmEffectMissionIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmEffectValueIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmEffectMoraleIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmUpkeepInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Create parameters of the icons.
struct GmEffectIconCreate {
    u32 agentId;
    u32 skillId;
};
struct GmUpkeepIconCreate {
    u32 sourceAgentId;
    BuffSource buff;   // extra: the agent the buff is maintained on
};
struct GmUpkeepInfoCreate {
    u32 buffId;
    u32 skillId;
    u32 targetAgentId;
};

// The sort group of a child code, and of a skill by its type (14 and a log line for a type that
// has no group).
u32 GmEffectSortGroup(u32 code);
u32 GmEffectSkillSortGroup(u32 skillId);

// Tooltip placement of an icon from the bar's placement bits.
void GmEffectTipPlacementFromMode(u32 placement, u32 *flags, u32 *anchor);

// The mission state of the current map (each output required).
void GmEffectGetMissionState(BOOL *missionCanBeCompleted, BOOL *missionUsesMedals, BOOL *missionIsComplete);
BOOL GmEffectMissionIsDone();
// The map modes a completable map may have.
bool GmEffectMissionModeIsValid(u32 mode);

// Morale shows as an icon unless it is 100 (or unknown, 0); its text is "+10%" or "-15%".
bool GmEffectMoraleShown(u32 morale);
std::u16string GmEffectMoraleText(u32 morale);

// The ending blink of a skill effect icon.
struct GmEffectTimer {
    float total;
    float elapsed;
    float duration;
    float blinkStart;
    float opacity;   // of the icon image
    BOOL running;
};
// FALSE when seconds do not exceed the time that remains (nothing changes).
BOOL GmEffectTimerSet(GmEffectTimer *timer, float seconds);
void GmEffectTimerTick(GmEffectTimer *timer, float dt);

// What a skill effect icon holds, for tests and the benchmark; null for another frame.
struct GmEffectIconInfo {
    u32 agentId;
    u32 skillId;
    u32 rank;
    u32 buffs;
    GmEffectTimer timer;
};
const GmEffectIconInfo *GmEffectIconGetInfo(FrameId frameId);

// The layout of n icons on a bar of w x h: the icon edge and the measured size.
float GmEffectBarIconSize(float w, float h, float maxIconSize);
void GmEffectBarMeasure(float w, float h, float maxIconSize, u32 icons, float out[2]);
