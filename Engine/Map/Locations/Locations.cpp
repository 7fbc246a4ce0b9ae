/*
 * Turns marked map points from a compact byte form into a float form, and from there into
 * in-memory lists, one per kind. LocationsBloat rewrites stripped bytes as bloated bytes,
 * LocationsLoad parses bloated bytes into a new element through LocationsRead, and the getters
 * expose the lists. Both parsers check the 8-byte header, then walk tagged chunks up to the end
 * tag, holding each entry count against the bytes left before reading entries. The caller owns a
 * loaded element and releases it with LocationsDestroy.
 */
#include "Engine/Map/Locations/Locations.h"

#include <bit>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// An angle byte counts 256ths of a turn: 64 becomes about 1.5708 radians, a quarter turn.
constexpr float ANGLE_STEP = 0.024543693f;   // 2 pi / 256
// The 16-bit value keeps its magnitude and is not normalised: 65535 becomes about 65534.
constexpr float VALUE_STEP = 0.99998474f;    // 65535 / 65536

void AddU32(TArray<u8> *out, u32 v) {
    u8 bytes[4];
    StoreU32Le(bytes, v);
    out->AddN(bytes, 4);
}

void AddF32(TArray<u8> *out, float v) {
    AddU32(out, std::bit_cast<u32>(v));
}

BOOL ReadHeader(const u8 **cursor, const u8 *end) {
    // The size test comes first so that neither load runs past the end; the cursor moves only on
    // success.
    if (end - *cursor < 8 || LoadU32Le(*cursor) != LOCATIONS_MAGIC || LoadU32Le(*cursor + 4) != 0)
        return FALSE;
    *cursor += 8;
    return TRUE;
}

}  // namespace

struct LocationsElement {
    std::vector<Location> kinds[LOCATIONS_KINDS];
};

LocationsElement *LocationsCreate() {
    return new LocationsElement();
}

// Entries parsed before a failure stay in the element, which is why LocationsLoad destroys it on
// FALSE.
BOOL LocationsRead(LocationsElement *el, unsigned stage, u32 bytes, const void *data) {
    ASSERT(el);
    if (!data)
        return FALSE;
    const u8 *cursor = (const u8 *)data, *end = cursor + bytes;
    unsigned tag = 0;
    if (!ReadHeader(&cursor, end) || !MsChunkReadHeader(stage, &cursor, end, &tag, nullptr))
        return FALSE;
    for (;;) {
        if (tag == MS_CHUNK_TAG_END)
            return TRUE;
        if (tag >= LOCATIONS_KINDS || end - cursor < 2)
            return FALSE;
        unsigned n = LoadU16Le(cursor);
        cursor += 2;
        // Nothing is reserved for more entries than the bytes left hold.
        if ((u64)n * LOCATIONS_BLOAT_ENTRY_BYTES > (u64)(end - cursor))
            return FALSE;
        std::vector<Location> &kind = el->kinds[tag];
        // A tag may occur more than once; later entries are appended to the earlier ones.
        kind.reserve(kind.size() + n);
        for (unsigned i = 0; i < n; ++i, cursor += LOCATIONS_BLOAT_ENTRY_BYTES)
            kind.push_back({LoadF32Le(cursor), LoadF32Le(cursor + 4), LoadF32Le(cursor + 8),
                            LoadF32Le(cursor + 12)});
        kind.shrink_to_fit();
        if (!MsChunkReadHeader(stage, &cursor, end, &tag, nullptr))
            return FALSE;
    }
}

LocationsElement *LocationsLoad(u32 bytes, const void *data) {
    LocationsElement *el = LocationsCreate();
    if (!LocationsRead(el, MAP_STAGE_BLOAT, bytes, data)) {
        LocationsDestroy(el);
        return nullptr;
    }
    return el;
}

void LocationsDestroy(LocationsElement *locations) {
    ASSERT(locations);
    delete locations;
}

BOOL LocationsBloat(u32 bytes, const void *data, TArray<u8> *out) {
    if (!data)
        return FALSE;
    const u8 *cursor = (const u8 *)data, *end = cursor + bytes;
    if (!ReadHeader(&cursor, end))
        return FALSE;
    out->AddN((const u8 *)data, 8);
    for (;;) {
        unsigned tag = 0;
        // Data ending without the end tag fails.
        if (!MsChunkReadHeader(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr))
            return FALSE;
        if (tag >= LOCATIONS_KINDS && tag != MS_CHUNK_TAG_END)
            return FALSE;
        u32 lengthOffset = 0;
        MsChunkWriteTag(MAP_STAGE_BLOAT, tag, 0, &lengthOffset, out);
        if (tag == MS_CHUNK_TAG_END)
            return TRUE;
        if (end - cursor < 2)
            return FALSE;
        // Three entries take 2 + 3 * 11 = 35 bytes here and 2 + 3 * 16 = 50 in the output.
        unsigned n = LoadU16Le(cursor);
        out->AddN(cursor, 2);
        cursor += 2;
        if ((u64)n * LOCATIONS_STRIP_ENTRY_BYTES > (u64)(end - cursor))
            return FALSE;
        for (unsigned i = 0; i < n; ++i, cursor += LOCATIONS_STRIP_ENTRY_BYTES) {
            out->AddN(cursor, 8);  // x, y
            AddF32(out, (float)cursor[8] * ANGLE_STEP);
            AddF32(out, (float)LoadU16Le(cursor + 9) * VALUE_STEP);
        }
        // The length is known only once the entries are written, so it is filled in afterwards.
        MsChunkPatchLength(MAP_STAGE_BLOAT, lengthOffset, out);
    }
}

unsigned LocationsGetCount(const LocationsElement *el, unsigned kind) {
    ASSERT(kind < LOCATIONS_KINDS);
    return el ? (unsigned)el->kinds[kind].size() : 0;
}

// Points into the element's own storage, so a further LocationsRead into it or LocationsDestroy
// can invalidate the result. Unlike LocationsGetCount, this needs a non-null element.
const Location *LocationsGet(const LocationsElement *el, unsigned kind) {
    ASSERT(kind < LOCATIONS_KINDS);
    return el->kinds[kind].data();
}
