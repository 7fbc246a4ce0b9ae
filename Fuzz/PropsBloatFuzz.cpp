// Stripped props payloads over any bytes, with model collision points from the input: a payload is
// either refused or bloats into one that imports with every prop and its pathing data.
//   input: u8 n, n collision points of 16 bytes (layer, flags, portal, other layer, f32 x, y, z),
//   then the stripped payload.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/Props.h"

namespace {

const uint8_t *s_points;
unsigned s_count;

void Quiet(unsigned, const char16_t *) {}
// 0x103 is missing from the archive; 0x102 has no collision data.
BOOL FuzzExists(u32 fileId) {
    return fileId != 0x103;
}
HFile FuzzOpen(const char16_t *name, unsigned *) {
    return ExtractArchiveFileId(name, nullptr) == 0x101 ? (HFile)(uintptr_t)1 : nullptr;
}
void FuzzSummary(HFile, TArray<ModelPathRecord> *points, TArray<ModelCylinderRecord> *bounds) {
    for (unsigned i = 0; i < s_count; ++i) {
        ModelPathRecord r;
        const uint8_t *p = s_points + 16 * i;
        r.reserved = p[0];
        r.flags = p[1];
        r.width = p[2];
        r.reserved2 = p[3];
        memcpy(&r.position, p + 4, 12);
        points->Add(r);
    }
    bounds->Add(ModelCylinderRecord{0, 12.5f, 40, 0});
}
void FuzzClose(HFile) {}
const PropsModelCalls s_calls = {FuzzExists, FuzzOpen, FuzzSummary, FuzzClose};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > 1 << 20)
        return 0;
    static bool s_setup = (LogAddHandler(Quiet), PropsSetModelCalls(&s_calls), true);
    (void)s_setup;
    s_count = data[0];
    if (size < 1 + 16 * (size_t)s_count)
        return 0;
    s_points = data + 1;
    const uint8_t *payload = data + 1 + 16 * s_count;
    size_t bytes = size - 1 - 16 * s_count;
    if (!bytes)
        return 0;
    static const char16_t names[] = u"\x0101\x0101\0\x0102\x0101\0models/disk.mdl\0\x0103\x0101\0";
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    TArray<u8> out;
    if (!PropsBloat((u32)bytes, payload, names, &progress, &out))
        return 0;
    if (progress.m_tasks.Count() != 1 || !(progress.m_value <= 1.0001f))
        abort();
    const Rect2f rect = {-195072, -195072, 195072, 195072};
    Props *props = PropsImport(&rect, out.Count(), out.Ptr(), names, TRUE);
    if (!props)
        abort();
    TArray<PathPoint> points;
    TArray<Coord2f> portals;
    PropsGetPathingPoints(props, &points, &portals);
    unsigned maps = 0;
    PropsGetPathMapProps(props, &maps);
    // Every prop layer's map is numbered in the table; portal pairs come two by two.
    for (const PathPoint &p : points) {
        if (p.map && p.map >= maps)
            abort();
    }
    if (portals.Count() % 2)
        abort();
    PropsDestroy(props);
    return 0;
}
