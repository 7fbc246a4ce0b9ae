// Bloated sight chunks over any bytes: the loader either refuses them or gives an element whose
// queries, thin and thick, stay inside its arrays.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Sight/Sight.h"

namespace {

void Quiet(unsigned, const char16_t *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    static bool s_quiet = (LogAddHandler(Quiet), true);
    (void)s_quiet;
    const Rect2f rect = {-1000, -1000, 1000, 1000};
    SightState *sight = SightBloat(&rect, (u32)size, size ? data : nullptr);
    if (!sight)
        return 0;
    static const Coord3f s_points[] = {{-100, 0, 0}, {100, 0, 0}, {0, -100, 5}, {0, 100, -5},
                                       {55, 55, 0}, {-55, 60, 1}};
    for (const Coord3f &from : s_points) {
        for (const Coord3f &to : s_points) {
            float fraction = 2;
            BOOL blocked = SightQueryLine(sight, &from, &to, 12, &fraction, 0);
            if (blocked && !(fraction >= 0 && fraction < 1))
                abort();
            SightQueryLine(sight, &from, &to, 0, &fraction, 3);
        }
    }
    SightSetSolidEnabled(sight, 7, 1);
    SightDestroy(sight);
    return 0;
}
