// Loader state shared by the parsers.
#pragma once

#include <string>

#include "Base/Os/OsPath.h"
#include "Engine/Model/MdlData.h"

// The display name of the file being parsed, for messages.
const char16_t *MdlCurrentDisplayName();

// Runs the expansion of an archive model's packed stream into its other streams, when one is set.
void IMdlExpand(u32 fileId);
// Destroys a data object now: a cached one leaves the model-file cache, a private one is freed.
void IMdlDataDestroy(CModelData *data);
// Resolves a file name stored in a model against the model's own name, or fails: an archive model
// names archive files only, a disk model relative paths that stay below its directory.
bool IMdlResolveName(const char16_t *model, const std::u16string &name, char16_t out[OS_MAX_PATH]);
// A texture or material name stored in a geometry: resolved against its file, or as it stands in
// a combined geometry, whose names were resolved against their parts.
bool IMdlResolveGeomName(const CModelGeom *geom, const std::u16string &name, char16_t out[OS_MAX_PATH]);
