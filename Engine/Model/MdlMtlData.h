// The data the model material constructors embed (written by Tools/content/mdlmtldata.py): the
// two-layer pixel program and the compiled materials of devices without it.
#pragma once

#include "Base/Os/OsTypes.h"

extern const u8 kMdlProgram[60];
extern const u8 kMdlBlobOpaque0[112];
extern const u8 kMdlBlobOpaque1[112];
extern const u8 kMdlBlobBlended0[112];
extern const u8 kMdlBlobBlended1[112];
extern const u8 kMdlBlobThree[132];
