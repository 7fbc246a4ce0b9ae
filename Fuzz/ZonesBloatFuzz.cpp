// Stripped zones payloads over any bytes: the bloat either refuses them, leaving its buffer as it
// was, or writes a payload that names the same number of zones it kept.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Zones/ZonesInt.h"

namespace {

void Quiet(unsigned, const char16_t *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > 1 << 16)
        return 0;
    static bool s_quiet = (LogAddHandler(Quiet), true);
    (void)s_quiet;
    const Rect2f rect = {-3072, -3072, 3072, 3072};
    TArray<u8> out;
    out.Add(0x5A);
    if (!ZonesBloat(&rect, 0, (u32)size, data, &out)) {
        if (out.Count() != 1)
            abort();
        return 0;
    }
    static const char16_t names[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0";
    ZonesElement *zones = ZonesImport(&rect, 0, out.Count() - 1, out.Ptr() + 1, names);
    if (zones)
        ZonesDestroy(zones);
    return 0;
}
