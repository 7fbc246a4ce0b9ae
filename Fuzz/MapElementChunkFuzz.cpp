// The map element chunks over any bytes, by the first byte: 0 cube map, 1 occluders, 2 sound,
// 3 collision (parsed as the bloat does), 4 locations (Bloated), 5 the locations bloat. A chunk is
// refused or loads into an element that answers its queries; a locations bloat that succeeds
// writes a chunk that loads.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Map/Collision/Collision.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Locations/Locations.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Services/MapNames.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Sound/Snd.h"

namespace {

// Discards every message; the entry point registers it once as a log handler.
void Quiet(unsigned, const char16_t *) {}

void CubeMap(u32 bytes, const u8 *data) {
    CubeMapElement *el = CubeMapLoad(bytes, data, nullptr);
    if (!el)
        return;
    Coord3f p = {1, 2, 3};
    // The point is arbitrary: a cube map that loads must answer for it, so null here is a failure,
    // not a refusal.
    if (!CubeMapGetNearest(el, &p))
        abort();
    // No first texture is an accepted answer; a handle that does come back is closed here.
    if (HGrTextureCube first = CubeMapGetFirst(el, 1))
        HandleClose(first);
    CubeMapDestroy(el);
}

void Occluders(u32 bytes, const u8 *data) {
    OccludersElement *el = OccludersLoad(bytes, data);
    if (!el)
        return;
    // One eye at the origin and one far out on each side along x.
    for (float x : {0.0f, 20000.0f, -1e6f}) {
        Coord3f eye = {x, 0, 0};
        TArray<Coord3f> points;
        u32 count = 0;
        OccludersGetQuads(el, &eye, &points, &count);
        // Each quad is four points, so a count of 2 needs exactly 8, and no more quads may come
        // back than were loaded.
        if (points.Count() != 4 * count || count > OccludersGetCount(el))
            abort();
    }
    OccludersDestroy(el);
}

void Sound(u32 bytes, const u8 *data) {
    // The literal's own terminator follows the last written one, so an empty name ends the list.
    static const char16_t names[] = u"a.wav\0b.wav\0";
    // Taken before the load, so a refused chunk must give back its names too.
    unsigned before = MapNameGetCount();
    MapSoundElement *el = MapSoundLoad(bytes, data, names);
    if (el) {
        for (float x : {0.0f, 10.0f, 100.0f, 1e5f}) {
            Coord3f listener = {x, x, 0};
            MapSoundUpdate(el, &listener);
        }
        MapSoundSetEnabled(el, FALSE, TRUE);
        MapSoundDestroy(el);
    }
    // Every volume is a number, and every name reference is given back.
    for (const std::string &line : SndTakeLog())
        if (line.find("nan") != std::string::npos)
            abort();
    SndResetForTest();
    if (MapNameGetCount() != before)
        abort();
}

void Collision(u32 bytes, const u8 *data) {
    CollisionElement *el = CollisionLoad(bytes, data, TRUE);
    if (!el)
        return;
    TArray<PathPoint> points;
    TArray<PathPoint2> pairs;
    CollisionGetPathData(el, &points, &pairs);
    unsigned total = 0;
    for (unsigned i = 0; i < CollisionGetShapeCount(el); ++i)
        total += CollisionGetShape(el, i)->pointCount;
    // One path point per shape point and at most two pairs for each: shapes of 4 and 3 points need
    // 7 points and allow 14 pairs.
    if (points.Count() != total || pairs.Count() > 2 * total)
        abort();
    CollisionDestroy(el);
}

void Locations(u32 bytes, const u8 *data) {
    if (LocationsElement *el = LocationsLoad(bytes, data))
        LocationsDestroy(el);
}

void LocationsBloatThenLoad(u32 bytes, const u8 *data) {
    TArray<u8> out;
    if (!LocationsBloat(bytes, data, &out))
        return;
    LocationsElement *el = LocationsLoad(out.Count(), out.Ptr());
    // Unlike in Locations, a refusal here aborts, because the bloat reported this output as good.
    if (!el)
        abort();
    LocationsDestroy(el);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > 1 << 20)
        return 0;
    // The comma expression runs both registrations on the first input only, so handlers do not
    // pile up.
    static bool s_quiet = (LogAddHandler(Quiet), ImgRegisterAll(), true);
    (void)s_quiet;
    // Size is at least 1 here, so this cannot wrap; a one-byte input gives an empty chunk.
    u32 bytes = (u32)size - 1;
    const u8 *chunk = data + 1;
    // The byte is used as it is, so 6 to 255 do nothing.
    switch (data[0]) {
    case 0: CubeMap(bytes, chunk); break;
    case 1: Occluders(bytes, chunk); break;
    case 2: Sound(bytes, chunk); break;
    case 3: Collision(bytes, chunk); break;
    case 4: Locations(bytes, chunk); break;
    case 5: LocationsBloatThenLoad(bytes, chunk); break;
    default: break;
    }
    return 0;
}
