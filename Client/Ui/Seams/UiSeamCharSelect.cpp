// Stand-ins of the character selection page and its preview models.
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiChSelect.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiChSummary.h"

// ---- preview models -------------------------------------------------------------------------------
// Both keep the reference count: it belongs to the holder, not to the model's state.
void UiChModelInit(UiChModel *model) {
    if (model) {
        const u32 refs = model->refs;
        *model = UiChModel{};
        model->refs = refs;
    }
}

void UiChModelDestroy(UiChModel *model) {
    UiChModelInit(model);
}

void UiChModelCreate(UiChModel *model) {
    if (model)
        model->created = true;
}

void UiChModelMakeCurrent(UiChModel *model) {
    if (model)
        model->current = true;
}

void UiChModelSetPlacement(UiChModel *model, const Coord3f *position, const Coord3f *forward) {
    if (!model)
        return;
    if (position)
        model->position = *position;
    if (forward)
        model->forward = *forward;
}

void UiChModelSetSequence(UiChModel *model, unsigned sequence, unsigned count, const u32 *ids) {
    if (!model || sequence >= 7 || (count && !ids))
        return;
    model->sequence = sequence;
    model->sequenceIds.assign(ids, ids + count);
}

void UiChModelInvalidate(UiChModel *model) {
    if (model)
        ++model->invalidations;
}

void UiChModelSetAppearance(UiChModel *model, u32 appearance) {
    if (model)
        model->appearance = appearance;
}

void UiChModelGetHeights(const UiChModel *, float heights[2], float *fullHeight) {
    if (heights)
        heights[0] = heights[1] = 0;
    if (fullHeight)
        *fullHeight = 0;
}

float UiChModelGetScale(const UiChModel *) {
    return 1.0f;
}

void UiChModelSetOption(UiChModel *model, u32 value, unsigned index) {
    // Option indexes are the creation pages' own few; a wild one is not worth a huge array.
    if (!model || index >= 64)
        return;
    if (model->options.size() <= index)
        model->options.resize(index + 1);
    model->options[index] = value;
}

void UiChModelPreUpdate(UiChModel *model) {
    if (model)
        ++model->preUpdates;
}

void UiChModelCollect(UiChModel *, void *) {
}

void UiChModelGetModels(UiChModel *, u32, TArray<HGrModel> *) {
}

void UiChModelGetAttachPos(UiChModel *, u32, Coord3f *, Coord3f *) {
}

void UiChModelAddItem(UiChModel *model, u32 compositeId, u32 dye1, u32 dye2) {
    if (model)
        model->items.push_back({compositeId, dye1, dye2, false});
}

void UiChModelAddItemDefault(UiChModel *model, u32 compositeId) {
    if (model)
        model->items.push_back({compositeId, 0, 0, true});
}

void UiChModelClearItems(UiChModel *model) {
    if (model)
        model->items.clear();
}

void UiChModelDressDefault(UiChModel *model, u32 chapter, u32 dyeColor) {
    if (!model)
        return;
    model->dressChapter = chapter;
    model->dressColor = dyeColor;
}

static u32 s_liveModels;

UiChModel *UiChModelNew() {
    auto *model = new UiChModel;
    model->refs = 1;
    ++s_liveModels;
    return model;
}

void UiChModelAddRef(UiChModel *model) {
    if (model)
        ++model->refs;
}

void UiChModelRelease(UiChModel *model) {
    if (!model)
        return;
    ASSERT(model->refs && "model->refs");
    if (--model->refs)
        return;
    UiChModelDestroy(model);
    delete model;
    --s_liveModels;
}

void UiChModelSetAnimationSet(UiChModel *model, u32 chapter, u32 pose) {
    if (!model)
        return;
    model->animationChapter = chapter;
    model->animationPose = pose;
}

u32 UiChModelGetLiveForTest() {
    return s_liveModels;
}

static u32 s_lightRefs;

void UiCharModelLightsAcquire() {
    ++s_lightRefs;
}

void UiCharModelLightsRelease() {
    if (s_lightRefs)
        --s_lightRefs;
}

u32 UiCharModelLightsGetRefsForTest() {
    return s_lightRefs;
}

void UiCharModelApplyLights(unsigned count, UiChModel *const *models) {
    ASSERT(count && models);
    UiSeamCall("UiCharModelApplyLights(%u)", count);
}

// ---- the selection page ---------------------------------------------------------------------------
// The page's choice: the character the sign-in settled on when the account has it, else the first.
static int s_selected = -1;

// Announces every character of the account to the parent, as the page does, and plays the chosen
// one once the account has signed in.
static void SelectAnnounce(FrameId frameId) {
    if (s_selected >= 0)
        FrameNotify(frameId, UI_CH_SELECT_NOTIFY_CLEAR, nullptr, nullptr);
    s_selected = -1;
    const char16_t *wanted = UiSeamSignInCharacter();
    char16_t chosen[20] = {};
    CharSummary character;
    for (unsigned i = 0; VcGetCharacter(i, &character); ++i) {
        UiChSummary summary;
        if (character.summaryBytes <= sizeof(character.summary))
            summary.Decode(character.summaryBytes, character.summary, nullptr);
        // The parent takes its own reference to the model it keeps.
        UiChModel *model = UiChModelNew();
        UiChModelSetAppearance(model, summary.appearance);
        UiChSelectAnnounce announce = {&character, model};
        FrameNotify(frameId, UI_CH_SELECT_NOTIFY_CHARACTER, &announce, nullptr);
        UiChModelRelease(model);
        if (s_selected < 0 || (wanted[0] && !StrCmp(character.name, wanted, arrsize(character.name)))) {
            s_selected = int(i);
            StrCopy(chosen, character.name, arrsize(chosen));
        }
    }
    if (chosen[0])
        UiSeamSignInPlay(chosen);
}

static int SelectQuery(const FrameMsgHdr *hdr, void *, void *result) {
    if (hdr->msgId != UI_CH_SELECT_MSG_GET_SELECTED)
        return 0;
    *static_cast<int *>(result) = s_selected;
    return 1;
}

int UiChSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiChSelectProc", nullptr, SelectQuery};
    const int answer = UiSeamProc(form, hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATED:
        SelectAnnounce(hdr->frameId);
        break;
    case UI_CH_SELECT_MSG_REFRESH:
        SelectAnnounce(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        s_selected = -1;
        break;
    default:
        break;
    }
    return answer;
}
