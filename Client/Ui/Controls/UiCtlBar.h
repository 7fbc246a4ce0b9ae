// The game's bars, skins placed on the engine progress bar (CtlProgressProc, whose curr and max
// they show): the action bar (recharge, activation and download bars: an art fill per skin,
// cross-faded, and two flash overlays), the fill bar (mission progress: tinted fill and border,
// rate arrows), the meter bar (a thin flat bar that flashes white and settles with a spring) and
// the stat bar (health, energy, experience: an art fill per skin or team colour, a limit mark,
// rate arrows, a text and two overlays). Also the stat label (a name and a value) and the bullet.
//
// curr and max come from the server: windows check them before they set them (skins and colour
// ids out of range are fatal). A curr above max draws a full bar.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrameImageList.h"

// ---- fill sources --------------------------------------------------------------------------------
// Art laid along a bar: its material and texture window, its size and where its fill ends (the
// cap between capStart and capEnd sits on the fill's end).
struct UiCtlFillSource {
    HGrMaterial material;
    float u0, v0, u1, v1;
    u32 artWidth;
    u32 artHeight;
    u32 capStart;
    u32 capEnd;
};
enum : u32 {
    FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST = 10,
    FILL_SOURCE_INDEX_TEAM_HEALTH_TERM = 18,
    FILL_SOURCE_INDICES = 18,
    FILL_SOURCE_INDEX_NONE = 18,
};

// The strip of the source's art over rect for curr of max, on render layer 6 (a new model).
// vertical lays it from the bottom up.
HGrModel UiCtlProgressBuildFillModel(const UiCtlFillSource *source, const Rect2f &rect, u32 curr, u32 max,
                                     bool vertical = false);
// Rate arrows around the rect's centre, left for negative counts and right for positive ones,
// leaving room for a text of textWidth (0: none). With models, each image's model is appended.
void UiCtlProgressDrawArrows(FrameId frameId, u32 contentLayer, const Rect2f &boundingRect, int arrows,
                             float arrowHeight, float textWidth, TArray<HGrModel> *models);
// 0 at a = b, 1 at a = 0, smoothly between (1 when b <= 0).
float UiCtlEase(float a, float b);

// ---- action bar ----------------------------------------------------------------------------------
int UiCtlProgressActionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_CTL_PROGRESS_ACTION_SKINS = 4;   // skins 0 to 3 have art; 4 is the plain fill
enum : u32 {
    UI_CTL_ACTION_MSG_FLASH_A = 80,
    UI_CTL_ACTION_MSG_FLASH_B = 81,
    UI_CTL_ACTION_MSG_SET_SKIN = 82,   // data: the skin
};

// ---- fill bar ------------------------------------------------------------------------------------
int UiCtlProgressFillProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_FILL_MSG_SET_BORDER_COLOR = 80,   // data: const u32 * ARGB, faded in over 0.5 s
    UI_CTL_FILL_MSG_SET_FILL_COLOR = 81,     // data: const u32 * ARGB, faded in over 0.5 s
    UI_CTL_FILL_MSG_SET_ARROWS = 82,         // data: the signed count
};

// ---- meter bar -----------------------------------------------------------------------------------
int UiCtlProgressMeterProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_METER_MSG_FLASH = 80,
    UI_CTL_METER_MSG_SET_COLOR = 81,   // data: const u32 * ARGB
};

// ---- stat bar ------------------------------------------------------------------------------------
int UiCtlProgressStatProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_CTL_PROGRESS_STAT_SKINS = 9;   // skin types 0 to 9; 9 is the plain fill
constexpr u32 COLOR_IDS = 8;                    // team colours 0 to 7; 8 is none
enum : u32 {
    UI_CTL_STATBAR_STYLE_TEXT_ALWAYS = 0x8000,
    UI_CTL_STATBAR_STYLE_WIDE_FRAME = 0x10000,
    UI_CTL_STATBAR_STYLE_DIM = 0x20000,
};
enum : u32 {
    UI_CTL_STATBAR_MSG_SET_OVERLAY_1 = 80,   // data: bool
    UI_CTL_STATBAR_MSG_SET_LIMIT = 81,       // data: u32, 0xFFFFFFFF none
    UI_CTL_STATBAR_MSG_SET_ARROWS = 82,      // data: the signed count
    UI_CTL_STATBAR_MSG_SET_OVERLAY_2 = 83,   // data: bool
    UI_CTL_STATBAR_MSG_SET_SKIN = 84,        // data: the skin type
    UI_CTL_STATBAR_MSG_SET_COLOR_ID = 85,    // data: the team colour id
};

// ---- stat label and bullet -------------------------------------------------------------------------
int UiCtlStatProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiCtlStatValueProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_STAT_MSG_SET_NAME = 70,         // data: coded text
    UI_CTL_STAT_MSG_SET_VALUE_TEXT = 71,   // data: coded text
    UI_CTL_STAT_MSG_SET_VALUE = 72,        // data: the signed value
};
int UiCtlBulletProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 UI_CTL_BULLET_MSG_SET = 74;   // data: bool; false shows the hollow image
