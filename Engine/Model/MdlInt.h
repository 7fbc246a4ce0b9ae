// Loader state shared by the parsers.
#pragma once

#include "Engine/Model/MdlData.h"

// The display name of the file being parsed, for messages.
const char16_t *MdlCurrentDisplayName();

// Runs the expansion of an archive model's packed stream into its other streams, when one is set.
void IMdlExpand(u32 fileId);
// Destroys a data object now: a cached one leaves the model-file cache, a private one is freed.
void IMdlDataDestroy(CModelData *data);
