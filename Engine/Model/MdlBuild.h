// The steps of an instance build that depend only on the shared data: what makes data drawable,
// the flags it gives an instance, the graphics geosets of a geometry and the placeholder model.
#pragma once

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlData.h"

// The placeholder drawn for a model without valid data: a white ring.
constexpr float MDL_PLACEHOLDER_RADIUS = 36.0f;
constexpr float MDL_PLACEHOLDER_HEIGHT = 72.0f;

// Geosets, particle emitters, cloths, lightnings or streaks.
BOOL MdlGeomHasContent(const CModelGeom *geom);
// It carries sequence data.
BOOL MdlSkelIsValid(const CModelSkel *skel);
// The MODEL_FLAG_ANIMATED, MODEL_FLAG_COLOR_ANIM and MODEL_FLAG_CONST_ANIM bits valid data give an
// instance.
u32 MdlBuildAnimFlags(const CModelGeom *geom, const CModelSkel *skel);
// Transform slots the skeleton's bones fill, counting up from 0 (bones marked as having none are
// skipped); at least 1, slot 0 being also where parts on no bone are placed.
u32 MdlSkelSlotCount(const CModelSkel *skel);
// FALSE, with *why, when a geoset's transform palette names a slot no bone fills.
bool MdlGeomCheckPalette(const CModelGeom *geom, const CModelSkel *skel, const char **why);
// Fills m_grGeosets once: every geoset in three detail levels.
void MdlGeomBuildGeosets(CModelGeom *geom);
// Once per geometry, with the first instance: the texture transform each layer and each compiled
// binding draws with, found by hash among the skeleton's texture animations, or the reserved
// identity and projection slots; projected layers mark their animation. FALSE, with *why, when the
// records name a slot that is not there. Bound projected layers draw with texture flag 0x800
// (MdlLayerFlags).
bool MdlGeomBindAnimations(CModelGeom *geom, CModelSkel *skel, const char **why);
u32 MdlLayerFlags(const CModelGeom *geom, u32 row);
// A new white ring of the placeholder's size.
HGrModel MdlBuildPlaceholderModel();
