// Inside the content layers: model building shared by the primitives, and what they read of the
// placement module.
#pragma once

#include "Engine/Frame/FramePriv.h"

struct FrameVertex {
    float x, y, z;
    float u, v;
};
constexpr u32 kFrameVertexFvf = 0x101;  // position and one texture set

// One submodel over a new geoset: identity world transform, debug id "frme", render layer 6.
HGrModel FrameBuildModel(const FrameVertex *vertices, unsigned vertexCount, const u16 *indices,
                         unsigned indexCount, HGrMaterial material);
// A quad; uv0 belongs to the top-left corner (x0, y1), uv1 to the bottom-right (x1, y0).
HGrModel FrameBuildQuad(const Rect2f &rect, HGrMaterial material, const Coord2f &uv0, const Coord2f &uv1);
// Views the model in screen UI units (the curtain, the software cursor).
void FrameContentSetScreenView(HGrModel model);
// Asserts the frame id and the layer; the frame.
Frame *FrameContentCheck(FrameId frameId, u32 layer);
// Adds the models the frame had in the layer being repainted for a text call given the same; with
// models, the caller's own references to them too. False when it had none.
bool FrameContentTakeText(Frame *frame, u32 layer, const FrameTextModelKey &key, TArray<HGrModel> *models);
// FrameContentAddModel for a line of text, with what its text call was given.
void FrameContentAddTextModel(Frame *frame, u32 layer, HGrModel model, const Rect2f *rect, std::string detail,
                              HGrModel *outModel, std::shared_ptr<const FrameTextModelKey> key);

// The placement module's rects in screen coordinates, from its last layout pass.
Rect2f FrameContentClientRect(const Frame *frame);
Rect2f FrameContentClipRect(const Frame *frame);
Rect2f FrameContentFrameRect(const Frame *frame);
// The client rect's lower-left corner rounded to whole pixels: the origin of the frame's models.
Coord2f FrameContentOrigin(const Frame *frame);
// A rect in client coordinates snapped up to whole pixels.
Rect2f FrameContentSnap(const Rect2f &rect);
// A faded-in frame takes the keyboard focus.
void FrameContentTakeFocus(Frame *frame);

