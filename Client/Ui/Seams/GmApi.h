// The game view, the in-game interface context and the calls the shell makes into them
// (stand-ins until the game view lands).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Child 6 of the "Game" frame; create parameter: the connect flags (u32).
int GmViewProc(const FrameMsgHdr *hdr, void *msgData, void *result);

struct GmContext {
    GmContext();
    u32 resets = 0;
};
GmContext *GmContextCreate();
void GmContextDestroy(GmContext *context);
void GmContextReset(GmContext *context);

void GmApiSetCameraFov(float degrees);
void GmApiSetCameraRate(float rate);
// Computes the orbit camera's view for the position; without a camera nothing changes.
void GmApiCalcOrbitView(const float position[2], float cameraValue);
// The coded text of the skill's description; null when nobody knows the skill.
const char16_t *GmApiGetSkillDescription(u32 skillId, BOOL concise);

// The skill-icon cache.
void GmApiSkImageCachePreload(unsigned count, const u32 *skillIds);
void GmCtlSkImageCacheAddRef();
void GmApiSkImageCacheRelease();
void GmCtlSkImageCacheTrim();
u32 GmSkImageCacheGetRefsForTest();
