// The life of the shared model data after loading: holder counts, the unused list that keeps an
// object for a second after its last holder goes, derived skeletons, and the collision stream.
#pragma once

#include "Base/File/File.h"
#include "Engine/Model/MdlData.h"

// How long an object without holders stays reusable.
constexpr u32 MDL_UNUSED_EXPIRY_MS = 1000;

// One more holder; an object waiting on the unused list leaves it.
void MdlDataTake(CModelData *data);
// One holder less. At none: destroyNow destroys it, else it joins the tail of the unused list,
// due MDL_UNUSED_EXPIRY_MS from now.
void MdlDataGiveBack(CModelData *data, BOOL destroyNow);
// Destroys the unused objects that are due, oldest first, stopping at the first that is not.
void MdlDataTrimUnused();
// Destroys every unused object (shutdown, and the last instance with build option 0).
void MdlDataDrainUnused();
unsigned MdlDataUnusedCount();

// A private skeleton copied from source, which it holds; a source with a lineage gives the child
// its own copy of every entry, each holding the entry it was copied from.
CModelSkel *MdlSkelDerive(CModelSkel *source);
// Makes a derived skeleton a fresh copy of its parent again (its lineage likewise).
void MdlSkelResetToParent(CModelSkel *skel);

