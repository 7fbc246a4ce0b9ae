// The map's light chunk over any bytes: refused, or every record becomes a light.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/MapLight.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    LightElement *element = MapLightCreate();
    if (MapLightLoad(element, (u32)size, data)) {
        if (element->lights.Count() != element->handles.Count())
            abort();
    }
    MapLightDestroy(element);
    return 0;
}
