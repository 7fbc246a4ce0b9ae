// Two controls that put 3-D models into the user interface. The drag model is the procedure of the
// drag frame that follows the cursor: it shows one ready graphics model. The model view renders an
// animated model instance with its own camera, projection and directional light in its frame's
// render callback (frames created with FRAME_STYLE_CLIP_CHILDREN get one); the colour behind the
// model is left as the interface drew it, only the depth buffer is cleared. The view shows a model
// file it loads itself, or an instance its owner made (a composite's, a copy of an agent's).
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Model/Model.h"

// ---- drag model -----------------------------------------------------------------------------------
// Create parameter: a CtlDragModelCreate or null. The control keeps a duplicate of the model.
struct CtlDragModelCreate {
    HGrModel model;
};
int CtlDragModelProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 CTL_DRAGMODEL_MSG_SET_MODEL = 70;  // data: const HGrModel * (a null handle allowed)

// ---- model view -----------------------------------------------------------------------------------
// Its field of view, across the frame's diagonal.
constexpr float CTL_3DMODEL_FOV = 0.5235988f;  // 30 degrees
int Ctl3dModelProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CTL_3DMODEL_MSG_SET_EYE = 70,        // data: const Coord3f *
    CTL_3DMODEL_MSG_SET_LIGHT = 71,      // data: const Ctl3dModelLight *
    CTL_3DMODEL_MSG_SET_MODEL = 73,      // data: const char16_t * file name
    CTL_3DMODEL_MSG_PLAY_SEQUENCE = 74,  // data: const Ctl3dModelSequence *
    CTL_3DMODEL_MSG_SET_TARGET = 75,     // data: const Coord3f *
    CTL_3DMODEL_MSG_SET_INSTANCE = 76,   // data: const HModel * (null or a null handle: none)
};
// Both intensities 0: the view holds no light.
struct Ctl3dModelLight {
    u8 ambientRgb[3];
    float ambientIntensity;
    Coord3f direction;
    u8 lightRgb[3];
    float lightIntensity;
};
struct Ctl3dModelSequence {
    u32 playFlags;
    u32 animationId;
};

void Ctl3dModelSetEye(FrameId frameId, const Coord3f *eye);
void Ctl3dModelSetLight(FrameId frameId, const Coord3f *direction, const u8 lightRgb[3], float lightIntensity,
                        const u8 ambientRgb[3], float ambientIntensity);
void Ctl3dModelSetModel(FrameId frameId, const char16_t *fileName);
// The view keeps a duplicate of the instance and animates it as its own; the caller keeps its
// handle. A view without a model must not be drawn: hide it.
void Ctl3dModelSetInstance(FrameId frameId, HModel model);
void Ctl3dModelPlaySequence(FrameId frameId, u32 animationId, u32 playFlags);
