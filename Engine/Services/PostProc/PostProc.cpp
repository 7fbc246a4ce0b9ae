#include "Engine/Services/PostProc/PostProc.h"

#include "Engine/Gr/GrDevice.h"

void PostProcDeviceReset() {}
void PostProcShutdown() {}
BOOL PostProcIsEnabled() { return FALSE; }
void PostProcReset() {}
void PostProcSetBloom(float, BOOL) {}
void PostProcSetTintBase(float, const u8 *, float) {}
void PostProcTransitionIn(float) {}
void PostProcTransitionOut(float) {}
void PostProcSetBloomTarget(float) {}
void PostProcSetDistortion(float, float, float) {}
void PostProcSetLevels(float, float) {}
void PostProcSetTint(float, const u8 *, float) {}
void PostProcUpdate(float) {}

void PostProcRenderScene(const TArray<HGrModel> *models, const TArray<HGrModel> *, BOOL clearColor,
                         const u32 *clearArgb) {
    GrDeviceClear(nullptr, clearColor ? 3 : 2, clearArgb);
    if (models && models->Count())
        GrDeviceRenderModels(nullptr, models->Count(), models->Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
}

HGrTexture PostProcGetRenderTarget(unsigned) { return nullptr; }
