// Named shader constants: every distinct name gets a small id, in the order of first
// registration, so that the engine sets values by id and the back end resolves its shaders'
// constant names to the same ids. Interactive thread only.
#pragma once

#include "Base/Os/OsTypes.h"

unsigned GrMaterialConstantRegister(const char *name, unsigned registerCount);
unsigned GrMaterialConstantGetId(const char *name);
// The name of an id, or "" for an id never handed out.
const char *GrMaterialConstantGetName(unsigned id);
// The register count kept for a name's id (0 for an unknown id).
unsigned GrMaterialConstantGetRegisterCount(unsigned id);
