// Impostors: far instances drawn as one camera-facing quad showing a picture of the model. The
// pictures live in regions of a few shared render-target sheets, one per view direction, shared by
// every instance of a model facing the same way; the least used give way to the most used when the
// sheets run out of room.
#pragma once

#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"

class CModelGeom;
class CModelSkel;

constexpr u32 MODEL_IMPOSTOR_ANGLES = 8;
constexpr unsigned MODEL_IMPOSTOR_SHEETS = 14;
constexpr unsigned MODEL_IMPOSTOR_SHEET_SIZE = 256;
constexpr i32 MODEL_IMPOSTOR_FADE = 150000;         // ticks
constexpr i64 MODEL_IMPOSTOR_MAINTENANCE = 50000;   // ticks

// ModelImpostorUpdate flags (the instance update flags).
enum : u32 {
    MODEL_IMPOSTOR_ONLY    = 0x1,  // no cross-fade
    MODEL_IMPOSTOR_NO_FADE = 0x2,  // no fade or use bookkeeping
};

// Counters.
enum : unsigned {
    IMP_COUNTER_LAYERED,
    IMP_COUNTER_OTHER,
    IMP_COUNTER_32,
    IMP_COUNTER_64,
    IMP_COUNTER_OTHER_SIZE,
    IMP_COUNTER_RENDERS,
    IMP_COUNTER_TARGETS,
    IMP_COUNTERS,
};

// At interface start when the device renders to textures; released at its shutdown.
void ModelImpostorsCreateSheets();
void ModelImpostorsReleaseSheets();
BOOL ModelImpostorsAvailable();
// Once a frame with the model clock before its advance: device resets and sheet maintenance.
void ModelImpostorsFrameUpdate(i64 clock);

// forward's z is ignored. Never 0.
u32 ModelImpostorCreate(CModelGeom *geom, CModelSkel *skel, const Coord3f *position, Coord3f forward,
                        const Coord3f *up, u32 angles, u32 variant);
BOOL ModelImpostorDestroy(u32 id);
// Whether to show the impostor seen from eye; *engaged tells whether it took part at all (in reach
// or still fading).
BOOL ModelImpostorUpdate(u32 id, const Coord3f *eye, float switchDist2, i64 clock, u32 flags,
                         BOOL *engaged);
// rows: a 3 x 4 rotation (its translation unused); dir: the horizontal unit direction from the eye.
void ModelImpostorPlace(u32 id, const float rows[3][4], const Coord2f *dir, float scale);
void ModelImpostorSetPosition(u32 id, const Coord3f *position, Coord3f forward, const Coord3f *up);
i32 ModelImpostorGetFade(u32 id);
HGrModel ModelImpostorGetGrModel(u32 id);
// Gives the quad its share of opacity and *modelOpacity the rest; TRUE once fully faded in.
BOOL ModelImpostorSetAlpha(u32 id, float opacity, u8 *modelOpacity);

// The facing octant of a horizontal direction: the index of the view direction against it.
u32 ModelImpostorOctant(float x, float y);
// Picture size of a model with bounding cylinder 0.
Coord2u ModelImpostorPictureSize(float radius, float top, float bottom);

// Tests.
u32 ModelImpostorGetCounter(unsigned counter);
void ModelImpostorsSetSheetCountForTest(unsigned count);  // 0: the default
// The target set of an impostor: its id, and per angle the region and its use count.
u32 ModelImpostorGetSetForTest(u32 id);
HGrTexture ModelImpostorGetRegionForTest(u32 setId, u32 angle, u32 *useCount);
void ModelImpostorGetExtentsForTest(u32 setId, float extents[4], float *depth, Coord2u *size);

class CModel;
// The instance update's switch to the impostor: nonzero when only the impostor is drawn (the
// caller returns it), 0 when the model is drawn too, at the opacity the cross-fade leaves it.
u32 IModelImpostorSwitch(CModel *model, TArray<HGrModel> *renderList, u32 flags, bool texturesLoaded);
