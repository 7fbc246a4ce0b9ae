// Shore element chunks over any bytes: a chunk is either refused or loads into chains whose counts,
// points and texture names come from inside the chunk and the name list; the loaded element then
// builds its cells around the map's centre and collects them.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Map/Shore/ShoreInt.h"

namespace {

void Quiet(unsigned, const char16_t *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    static bool s_quiet = (LogAddHandler(Quiet), ImgRegisterAll(), true);
    (void)s_quiet;
    static const char16_t names[] = u"a\0b\0";
    const float rect[4] = {-6144, -6144, 6144, 6144};
    ShoreElement *shore = ShoreImport(rect, (u32)size, data, names);
    if (!shore)
        return 0;
    for (const ShoreChain *chain : shore->chains) {
        if (chain->GetPointCount() < 2 || (size_t)chain->GetPointCount() * 8 > size)
            abort();
        if (!(chain->m_opacity >= 0 && chain->m_opacity <= 1) || !std::isfinite(chain->m_height))
            abort();
        if (chain->m_texture != u"a" && chain->m_texture != u"b")
            abort();
    }
    const Coord3f eye = {0, 0, -100};
    ShoreUpdate(shore, 0.25f, -10, &eye);
    TArray<HGrModel> models;
    ShoreRender(shore, &models);
    ShoreDestroy(shore);
    return 0;
}
