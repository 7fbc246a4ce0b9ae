// Combining the part geometries of a composite model (a head, a body, gloves ...) into one
// geometry over the instance's own composite skeleton, which is cut down to what the result uses.
#pragma once

#include "Engine/Model/MdlData.h"
#include "Engine/Model/ModelConst.h"

// Fills result (new and empty) from the parts and rewrites skel (the instance's composite
// skeleton, with its lineage) in place. slotPresence: non-zero where the instance supplies that
// blit texture. partFlags receives each part's class flags, 0 for a part left out. A part that
// does not fit the skeleton or carries what a combination cannot take is left out and logged; a
// skeleton that cannot be compacted leaves the result empty.
void MdlCombineGeometry(CModelGeom *result, unsigned count, CModelGeom *const *parts,
                        CModelSkel *skel, const u32 slotPresence[MODEL_NUM_TEX_BLITIDS],
                        u32 *partFlags);
