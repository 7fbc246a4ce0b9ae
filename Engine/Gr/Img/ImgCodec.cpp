#include "Engine/Gr/Img/ImgCodec.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgCalc.h"

BOOL ImgCodecRefuse(const char *codec, const char *reason) {
    LogMsg(LOG_TYPE_ERROR, "%s file refused: %s", codec, reason);
    return FALSE;
}

unsigned ImgCodecFormatFromMasks(const ImgFmtMasks *masks, BOOL luminance, u32 bitCount) {
    u32 wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (unsigned format = 0; format < GR_FORMATS; ++format) {
        if (!(ImgFmtClassify(format) & wanted) || ImgFmtGetBitsPerPixel(format) != bitCount)
            continue;
        ImgFmtMasks m;
        ImgFmtGetChannelMasks(&m, format);
        if (m.blue == masks->blue && m.green == masks->green && m.red == masks->red &&
            m.alpha == masks->alpha)
            return format;
    }
    return GR_FORMATS;
}

u64 ImgCodecChainBytes(unsigned format, const Coord2u *dims, unsigned levels) {
    u64 total = 0;
    for (unsigned level = 0; level < levels; ++level)
        total += ImgCalcLevelBytes(format, dims, level);
    return total;
}
