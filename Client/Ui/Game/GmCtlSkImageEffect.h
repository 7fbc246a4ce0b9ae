// The skill image's overlays: child frames the skill image control creates over its icon while a
// state shows (marks, highlights, the unavailable mask, the key label, the download placeholder,
// the animated loops, the adrenaline fill, the duration bar, the recharge clock and the
// requirement indicators). Each class shares one image list among all icons.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

class GmClock;
struct GmCtlSkImageRequirements;

// The overlays' own messages (70 and 71; their meaning is per overlay).
enum : u32 {
    GM_SKILL_OVERLAY_MSG_SET = 70,
    GM_SKILL_OVERLAY_MSG_SET2 = 71,
};

int GmCtlSkImageMarkProc(const FrameMsgHdr *hdr, void *msgData, void *result);       // 0
int GmCtlSkImageFillProc(const FrameMsgHdr *hdr, void *msgData, void *result);       // 1: 70 ratio, 71 seconds
int GmCtlSkImageDurationProc(const FrameMsgHdr *hdr, void *msgData, void *result);   // 3: 70 colour, 71 times
int GmCtlSkImageMaskProc(const FrameMsgHdr *hdr, void *msgData, void *result);       // 4
int GmCtlSkImageOverlayProc(const FrameMsgHdr *hdr, void *msgData, void *result);    // 5
int GmCtlSkImageKeyProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // 6: 70 key
int GmCtlSkImagePendingProc(const FrameMsgHdr *hdr, void *msgData, void *result);    // 7: createParam file id
int GmCtlSkImageHoverProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // 8
int GmCtlSkImageActiveProc(const FrameMsgHdr *hdr, void *msgData, void *result);     // 9
int GmCtlSkImageAltMarkProc(const FrameMsgHdr *hdr, void *msgData, void *result);    // 10
int GmCtlSkImageReadyProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // 11
int GmCtlSkImageClockProc(const FrameMsgHdr *hdr, void *msgData, void *result);      // 12: 70 times
int GmCtlSkImageReqProc(const FrameMsgHdr *hdr, void *msgData, void *result);        // 13: 70 failed?, 71 set
int GmCtlSkImageSelectedProc(const FrameMsgHdr *hdr, void *msgData, void *result);   // 14

// The key label's image of a physical key; GM_SKILL_KEY_IMAGES: nothing drawn.
constexpr u32 GM_SKILL_KEY_IMAGES = 22;
u32 GmCtlSkImageKeyImage(u32 key);

// The fill's countdown, as its update ticks leave it.
struct GmCtlSkImageFillState {
    FrameId frameId;
    float ratio;
    u32 frame;
    float phase;
    float remaining;   // +infinity: no countdown
    float blinkAt;
    BOOL hidden;
};
// Null for a frame without the proc.
const GmCtlSkImageFillState *GmCtlSkImageFillGetState(FrameId frameId);
// One step of the fill's countdown by dt seconds; TRUE when the fill's look changed.
BOOL GmCtlSkImageFillStep(GmCtlSkImageFillState *fill, float dt);
// The clock child's sweep (null without one).
GmClock *GmCtlSkImageClockGet(FrameId frameId);
// What the requirement indicators show (null for a frame without the proc).
const GmCtlSkImageRequirements *GmCtlSkImageReqGet(FrameId frameId);
