// The in-game interface context and the calls the shell makes into it (stand-ins until they land).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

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
