// Shore chains: one coast line's points, bounding box, band settings and texture.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Shore/ShoreInt.h"

// Copies the points, so the caller's array may go away afterwards. The box starts as the first
// point instead of zeros, which would wrongly pull the origin into it; that read is why count must
// not be zero.
ShoreChain::ShoreChain(unsigned count, const ShorePoint *points, float frequency, float height,
                       BOOL loop, float opacity, const char16_t *texture)
    : m_frequency(frequency), m_height(height), m_loop(loop), m_opacity(opacity),
      m_texture(texture ? texture : u"") {
    ASSERT(count);
    ASSERT(points);
    m_points.assign(points, points + count);
    m_box[0] = m_box[2] = points[0].x;
    m_box[1] = m_box[3] = points[0].y;
    for (const ShorePoint &p : m_points) {
        m_box[0] = std::min(m_box[0], p.x);
        m_box[1] = std::min(m_box[1], p.y);
        m_box[2] = std::max(m_box[2], p.x);
        m_box[3] = std::max(m_box[3], p.y);
    }
}

// Reads the image's dimensions on the first call and keeps them; a width of 0 means not read yet.
// The 128 x 128 fallback therefore also ends the retries, and ShoreBuildStrip can divide by the
// width.
const u32 *ShoreChain::GetTextureSize() {
    ASSERT(!m_texture.empty() && "m_texture");
    if (!m_textureSize[0]) {
        Coord2u dims = {0, 0};
        if (!GrImageLoadFromFile(m_texture.c_str(), nullptr, nullptr, nullptr, &dims, nullptr) ||
            !dims.x) {
            dims = {128, 128};
            LogMsg(LOG_TYPE_ERROR, "Could not get texture dimensions for shore texture.\n");
        }
        m_textureSize[0] = dims.x;
        m_textureSize[1] = dims.y;
    }
    return m_textureSize;
}
