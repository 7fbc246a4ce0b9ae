// The graphics page of the options window and its advanced panel.
//
// DlgOptGrProc chooses the display mode (three windowed kinds or a full-screen resolution), the
// refresh rate, multisampling and the UI scale, and offers one quality slider that sets a preset
// of every detail. A change of resolution, refresh or multisampling goes to the device at once;
// a mode change waits 15 seconds in the timeout box for the player to keep it, and a device that
// refuses the new settings gets the old ones back.
//
// DlgOptGrAdvancedProc (child 0 of the page, layout "Advanced") sets each detail on its own: map
// and shadow preferences, device metrics of both modes, post-processing, the frame-rate cap and
// the full-screen gamma. Every change is written to its preference at once.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int DlgOptGrProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int DlgOptGrAdvancedProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Gamma slider position (0..1000) to device gamma (16.16 fixed point) and back; gamma 0 is read
// as 1.0 and the answer is held to 0..1000.
u32 DlgOptGrSliderToGamma(u32 g);
u32 DlgOptGrGammaToSlider(u32 G);
// The quality slider's position (0..3) for the detail preferences; a terrain quality outside 1..3
// is taken as the nearest with a log line.
u32 DlgOptGrQualityFromPrefs(int terrain, int reflections, int shadows, BOOL postProcess);

enum : u32 {
    DLG_OPT_GR_CHILD_ADVANCED = 0,
    DLG_OPT_GR_CHILD_TIMEOUT = 8,
    DLG_OPT_GR_CHILD_REFUSED = 9,
    DLG_OPT_GR_CHILD_RESOLUTION = 11,
    DLG_OPT_GR_CHILD_REFRESH = 12,
    DLG_OPT_GR_CHILD_MULTISAMPLE = 13,
    DLG_OPT_GR_CHILD_QUALITY = 14,
    DLG_OPT_GR_CHILD_SCALE = 15,
};
enum : u32 {
    DLG_OPT_GR_ADV_TERRAIN = 15,
    DLG_OPT_GR_ADV_REFLECTIONS = 16,
    DLG_OPT_GR_ADV_TEXTURE = 17,
    DLG_OPT_GR_ADV_SHADOWS = 18,
    DLG_OPT_GR_ADV_SHADER = 19,
    DLG_OPT_GR_ADV_FPS = 20,
    DLG_OPT_GR_ADV_GAMMA = 21,
    DLG_OPT_GR_ADV_FORCE_FILTERING = 8,
    DLG_OPT_GR_ADV_POST_PROCESS = 9,
    DLG_OPT_GR_ADV_VSYNC = 10,
    DLG_OPT_GR_ADV_PLAYER_RESOLUTION = 11,
    DLG_OPT_GR_ADV_NO_LOD = 12,
    DLG_OPT_GR_ADV_INTERFACE = 13,
    DLG_OPT_GR_ADV_AUTO_DETECT = 14,
};
enum : u32 {
    DLG_OPT_GR_ADV_MSG_REFRESH = FRAME_MSG_EX,  // the panel reads every setting again
    DLG_OPT_GR_ADV_NOTIFY_APPLIED = 6,          // to the page: read the device again
};
// The three windowed rows come first in the resolution list.
constexpr u32 DLG_OPT_GR_WINDOWED_ROWS = 3;
constexpr u32 DLG_OPT_GR_CONFIRM_SECONDS = 15;
