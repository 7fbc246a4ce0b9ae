// Mip levels rebuilt from the level above.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

// Makes levels levelsProvided to levelsRequested - 1 of levelBits, each from the one above by
// halving. dims are those of level 0; levelPitches may be NULL (every level packed), and a pitch
// of 0 also means packed.
void ImgMipRegenerate(void **levelBits, unsigned format, const Coord2u *dims,
                      const unsigned *levelPitches, unsigned levelsProvided,
                      unsigned levelsRequested);
