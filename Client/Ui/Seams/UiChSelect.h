// The character selection page and its preview models (stand-ins until the
// selection page lands).
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Client/Ui/UiScreen.h"

// ---- preview models -------------------------------------------------------------------------------
// A preview model, constructed in place and destroyed by its holder, or made by UiChModelNew and
// reference-counted; the stand-in keeps what it is given and draws nothing.
struct UiChModel {
    struct Item {
        u32 compositeId, dye1, dye2;
        bool isDefault;
    };
    bool created = false, current = false;
    u32 invalidations = 0, preUpdates = 0;
    Coord3f position = {}, forward = {};
    u32 sequence = 0;
    std::vector<u32> sequenceIds;
    u32 appearance = 0;
    std::vector<u32> options;   // value by index
    std::vector<Item> items;
    u32 dressChapter = 0, dressColor = 0;
    u32 animationChapter = 0, animationPose = 0;
    u32 refs = 0;   // held by UiChModelNew's callers
};
void UiChModelInit(UiChModel *model);
void UiChModelDestroy(UiChModel *model);
void UiChModelCreate(UiChModel *model);
void UiChModelMakeCurrent(UiChModel *model);
void UiChModelSetPlacement(UiChModel *model, const Coord3f *position, const Coord3f *forward);
// sequence < 7; another is refused.
void UiChModelSetSequence(UiChModel *model, unsigned sequence, unsigned count, const u32 *ids);
void UiChModelInvalidate(UiChModel *model);
void UiChModelSetAppearance(UiChModel *model, u32 appearance);
// Zeros without geometry.
void UiChModelGetHeights(const UiChModel *model, float heights[2], float *fullHeight);
// 1 without a model.
float UiChModelGetScale(const UiChModel *model);
void UiChModelSetOption(UiChModel *model, u32 value, unsigned index);
void UiChModelPreUpdate(UiChModel *model);
void UiChModelCollect(UiChModel *model, void *renderList);
void UiChModelGetModels(UiChModel *model, u32 timeMs, TArray<HGrModel> *out);
// Writes the attachment point only when the model is loaded: never, here.
void UiChModelGetAttachPos(UiChModel *model, u32 attachId, Coord3f *position, Coord3f *forward);
void UiChModelAddItem(UiChModel *model, u32 compositeId, u32 dye1, u32 dye2);
void UiChModelAddItemDefault(UiChModel *model, u32 compositeId);
void UiChModelClearItems(UiChModel *model);
void UiChModelDressDefault(UiChModel *model, u32 chapter, u32 dyeColor);
UiChModel *UiChModelNew();
void UiChModelAddRef(UiChModel *model);
void UiChModelRelease(UiChModel *model);
void UiChModelSetAnimationSet(UiChModel *model, u32 chapter, u32 pose);
// Models made by UiChModelNew and not yet freed.
u32 UiChModelGetLiveForTest();

// The shared lights of the previews.
void UiCharModelLightsAcquire();
void UiCharModelLightsRelease();
u32 UiCharModelLightsGetRefsForTest();
void UiCharModelApplyLights(unsigned count, UiChModel *const *models);

// ---- the selection page ---------------------------------------------------------------------------
// Notifies its parent with 6, 7 {UiChSelectAnnounce}, 8 {slot}, 9, 10 {name} ... 16; answers 70
// with its selected index (-1: none); accepts 72 {focused name or null} and 73. The stand-in
// announces the account's characters when created and on 73 (after a clear, 9, when it had any)
// and plays the chosen one when a sign-in waits for it.
int UiChSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CH_SELECT_MSG_GET_SELECTED = 70,
    UI_CH_SELECT_MSG_FOCUS = 72,
    UI_CH_SELECT_MSG_REFRESH = 73,
    UI_CH_SELECT_NOTIFY_CHARACTER = 7,
    UI_CH_SELECT_NOTIFY_CLEAR = 9,
};
