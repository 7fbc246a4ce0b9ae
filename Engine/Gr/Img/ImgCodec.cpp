/*
 * Gives the codecs one shared log line for refused files and the byte total of a level chain,
 * added up level by level.
 */
#include "Engine/Gr/Img/ImgCodec.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgCalc.h"

BOOL ImgCodecRefuse(const char *codec, const char *reason) {
    LogMsg(LOG_TYPE_ERROR, "%s file refused: %s", codec, reason);
    return FALSE;
}

u64 ImgCodecChainBytes(unsigned format, const Coord2u *dims, unsigned levels) {
    u64 total = 0;
    for (unsigned level = 0; level < levels; ++level)
        total += ImgCalcLevelBytes(format, dims, level);
    return total;
}
