// What the bar classes share: fill sources, the rate arrows, model lists and flat fills.
#pragma once

#include <math.h>

#include <algorithm>

#include "Client/Ui/Controls/UiCtlBar.h"

constexpr u32 kBarLayerFill = 4;
constexpr u32 kBarLayerFade = 5;
constexpr u32 kBarLayerText = 6;
constexpr u32 kBarLayerFrame = 8;
constexpr u32 kBarLayerOverlay = 9;

// The models a bar added, per content layer (its own references).
struct UiBarModels {
    TArray<HGrModel> layers[FRAME_CONTENT_LAYERS];
    void Release(u32 layer);
    void ReleaseAll();
    void SetAlpha(u32 layer, unsigned alpha);
};

// The fill of a source (the plain magenta and purple fill without one) on a content layer, its
// models appended to list.
void UiBarAddFill(FrameId frameId, u32 layer, const UiCtlFillSource *source, const Rect2f &rect, u32 curr,
                  u32 max, TArray<HGrModel> *list);
// A nine-slice of an archive art on a layer; the model appended to list when given.
void UiBarAddNine(FrameId frameId, u32 layer, u32 artId, u32 artSize, const Rect2f &rect, bool thirds,
                  u32 texOp, TArray<HGrModel> *list);
// The text of a bar on a layer: alignment 21 over the rect moved down a unit; its models appended to list.
void UiBarAddText(FrameId frameId, u32 layer, const char16_t *text, const Rect2f &rect, u32 textFlags, TArray<HGrModel> *list);
bool UiBarTextFits(FrameId frameId, const Rect2f &rect);

// The stat and team fills (FILL_SOURCE_INDICES), built and released with the stat bar class.
void UiBarStatFillsBuild();
void UiBarStatFillsRelease();
const UiCtlFillSource *UiBarStatFill(u32 index);   // null for FILL_SOURCE_INDEX_NONE
// The arrow images, counted across the fill and stat bar classes.
void UiBarArrowsAddRef();
void UiBarArrowsRelease();
// Elapsed seconds of an update tick.
float UiBarElapsed(const void *msgData);
void UiBarRegisterTick(FrameId frameId);
void UiBarInvalidate(FrameId frameId, u32 layerMask);
u32 UiBarGetMax(FrameId frameId);

// ---- records in the instance slot --------------------------------------------------------------------
template <class T>
T *UiBarRecord(const FrameMsgHdr *hdr) {
    T *ptr = hdr->param ? static_cast<T *>(*hdr->param) : nullptr;
    ASSERT(ptr && "ptr");
    return ptr;
}

template <class T>
void UiBarCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    auto *record = new T;
    record->frameId = hdr->frameId;
    *hdr->param = record;
}

template <class T>
void UiBarDestroy(const FrameMsgHdr *hdr) {
    T *record = UiBarRecord<T>(hdr);
    record->models.ReleaseAll();
    delete record;
    *hdr->param = nullptr;
}

inline unsigned UiBarAlpha(float value) {
    return unsigned(lroundf(std::clamp(value, 0.0f, 1.0f) * 255));
}

inline void UiBarMeasure(void *msgData, float height) {
    auto *measure = static_cast<FrameMsgMeasure *>(msgData);
    *measure->size = {measure->available.x, height};
}

inline int UiBarAnswerBase(void *msgData) {
    *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlProgressProc;
    return 0;
}

inline void UiBarSetInsets(void *result, const FrameInsets &insets) {
    ASSERT(result && "clientBorder");
    *static_cast<FrameInsets *>(result) = insets;
}

// The engine's fill parts (bits 0 and 1) and text (bit 2) as this bar's layers.
inline u32 UiBarLayersOf(u32 parts, u32 fillLayers, u32 textLayers) {
    return ((parts & 3) ? fillLayers : 0) | ((parts & 4) ? textLayers : 0);
}

