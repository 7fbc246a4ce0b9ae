// Creating, loading and destroying the sight element. The bloated chunk comes from the archive, so
// every count, offset, index and float of it is checked before a query can meet it.
#include <cmath>
#include <unordered_set>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Sight/SightInt.h"

// ---- data and state ---------------------------------------------------------------------------------
SightData *SightDataCreate(const Rect2f *mapRect) {
    SightData *data = new SightData();
    // The creator holds this first reference and must either release it or hand it on, as
    // SightBloat does to StateCreate.
    data->m_refCount = 1;
    data->mapRect = *mapRect;
    return data;
}

void SightDataAddRef(SightData *data) {
    ++data->m_refCount;
}

// Drops one reference; the last one frees the data, so a caller must not touch it afterwards
// unless it holds another. A count of 2 falls to 1 and the data stays, a count of 1 falls to 0 and
// it goes.
void SightDataRelease(SightData *data) {
    ASSERT(data->m_refCount);
    if (--data->m_refCount)
        return;
    ASSERT(!data->m_refCount);
    delete data;
}

// Takes over the caller's reference instead of adding one, so the single release in SightDestroy
// balances it. The two arrays run parallel to the placements and are sized here only, so the
// placements must be complete by now.
static SightState *StateCreate(SightData *data) {
    SightState *state = new SightState();
    state->data = data;
    // The query counter also starts at 0, but SightQueryLine raises it before walking, so a stamp
    // of 0 reads as not yet tested.
    state->stamps.assign(data->placements.size(), 0);
    state->states.assign(data->placements.size(), 0);
    return state;
}

// Makes an element without nodes or placements, for which SightQueryLine returns FALSE before any
// walk.
SightState *SightCreate(const Rect2f *mapRect) {
    ASSERT(mapRect);
    return StateCreate(SightDataCreate(mapRect));
}

// Null is accepted. The stamps and states die with this element, the data only with its last
// reference.
void SightDestroy(SightState *sight) {
    if (!sight)
        return;
    SightDataRelease(sight->data);
    delete sight;
}

unsigned SightGetPlacementCount(SightState *sight) {
    ASSERT(sight);
    return (unsigned)sight->data->placements.size();
}

unsigned SightGetNodeCount(SightState *sight) {
    ASSERT(sight);
    return (unsigned)sight->data->nodes.size();
}

// ---- loading ----------------------------------------------------------------------------------------
namespace {

// A tree deeper than the build ever makes is refused: queries walk it recursively.
constexpr unsigned MAX_LOAD_DEPTH = 2 * SIGHT_MAX_SPLIT_DEPTH;

// Working state of one load. The payload pointers point into the caller's chunk, and the maps make
// a model or solid referenced from several places load once and share one index.
struct Reader {
    SightData *data;
    const u8 *nodes;
    u32 nodeBytes;
    const u8 *placements;
    u32 placementBytes;
    const u8 *models;
    u32 modelBytes;
    std::unordered_map<u32, u32> modelIndex;  // byte offset in tag 2 -> index
    std::unordered_map<u32, u32> solidIndex;
    const char *error;
};

// Keeps the first error, which is the cause nearest the bad bytes, and returns FALSE so that a
// check can fail in one statement. SightBloat relies on failures passing through here to have a
// text to log.
BOOL Fail(Reader *r, const char *error) {
    if (!r->error)
        r->error = error;
    return FALSE;
}

// Whether [offset, offset + bytes) lies inside a payload of length size.
bool Fits(u64 offset, u64 bytes, u64 size) {
    // Written as a subtraction after the first test so that nothing can wrap. With size 20, offset
    // 16 and bytes 8, the offset passes but 8 > 4, so the range is refused.
    return offset <= size && bytes <= size - offset;
}

// Resolves a byte offset to a solid index, loading the solid on first sight. A failure can leave
// planes already appended, which is acceptable because SightBloat then drops the whole data.
BOOL ReadSolid(Reader *r, u32 offset, u32 *index) {
    auto found = r->solidIndex.find(offset);
    if (found != r->solidIndex.end()) {
        *index = found->second;
        return TRUE;
    }
    if (!Fits(offset, 8, r->modelBytes))
        return Fail(r, "solid outside the models record");
    const u8 *p = r->models + offset;
    u32 planeCount = LoadU32Le(p + 4);
    // The count is unchecked input, so the product is taken in 64 bits: 0x10000000 planes times 16
    // would wrap to 0 in 32 bits and pass.
    if (!Fits((u64)offset + 8, (u64)planeCount * 16, r->modelBytes))
        return Fail(r, "solid planes run past the models record");
    SightData *data = r->data;
    // The plane count of the data before the loop is where this solid's run begins, so the planes
    // must be appended without a gap.
    SightSolid solid{LoadU32Le(p), (u32)data->planes.size(), planeCount};
    for (u32 i = 0; i < planeCount; ++i) {
        const u8 *q = p + 8 + 16 * (size_t)i;
        ModelPlane plane{LoadF32Le(q), LoadF32Le(q + 4), LoadF32Le(q + 8), LoadF32Le(q + 12)};
        // A NaN would make every comparison in SolidHit false, and the plane would silently stop
        // bounding its solid.
        if (!std::isfinite(plane.a) || !std::isfinite(plane.b) || !std::isfinite(plane.c) ||
            !std::isfinite(plane.d))
            return Fail(r, "plane not finite");
        data->planes.push_back(plane);
    }
    *index = (u32)data->solids.size();
    data->solids.push_back(solid);
    r->solidIndex.emplace(offset, *index);
    return TRUE;
}

BOOL ReadModel(Reader *r, u32 offset, u32 *index) {
    auto found = r->modelIndex.find(offset);
    if (found != r->modelIndex.end()) {
        *index = found->second;
        return TRUE;
    }
    if (!Fits(offset, 4, r->modelBytes))
        return Fail(r, "model outside the models record");
    u32 solidCount = LoadU32Le(r->models + offset);
    // This also bounds the allocation below: the solid count cannot exceed a quarter of the
    // payload's bytes.
    if (!Fits((u64)offset + 4, (u64)solidCount * 4, r->modelBytes))
        return Fail(r, "model's solids run past the models record");
    SightData *data = r->data;
    std::vector<u32> solids(solidCount);
    for (u32 i = 0; i < solidCount; ++i) {
        if (!ReadSolid(r, LoadU32Le(r->models + offset + 4 + 4 * (size_t)i), &solids[i]))
            return FALSE;
    }
    *index = (u32)data->models.size();
    // Added once all its solids have resolved. The start is read before the insert: with 5 entries
    // present and 3 solids, the model gets first 5 and count 3.
    data->models.push_back({(u32)data->modelSolids.size(), solidCount});
    data->modelSolids.insert(data->modelSolids.end(), solids.begin(), solids.end());
    r->modelIndex.emplace(offset, *index);
    return TRUE;
}

// Expects a payload of whole records, which SightBloat checks beforehand. The array index is the
// number that nodes, keys, stamps and states use for a placement.
BOOL ReadPlacements(Reader *r) {
    SightData *data = r->data;
    unsigned count = r->placementBytes / SIGHT_PLACEMENT_BYTES;
    data->placements.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        const u8 *p = r->placements + (size_t)i * SIGHT_PLACEMENT_BYTES;
        SightPlacement &placement = data->placements[i];
        if (!ReadModel(r, LoadU32Le(p), &placement.model))
            return FALSE;
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col) {
                float v = LoadF32Le(p + 4 + 16 * row + 4 * col);
                if (!std::isfinite(v))
                    return Fail(r, "placement transform not finite");
                placement.rows[row][col] = v;
            }
        }
        // The record is a 4-byte model offset, 12 floats and the key, so the key sits at 4 + 48 =
        // 52.
        placement.key = LoadU32Le(p + 52);
        // A placement without a key cannot be reached by SightSetSolidEnabled and keeps state 0.
        // For a repeated key, emplace keeps the first placement.
        if (placement.key != SIGHT_NO_KEY)
            data->keys.emplace(placement.key, i);
    }
    return TRUE;
}

// The nodes from the root down. The writer puts every child after its parent's record and
// references each node once: anything else (a cycle, a shared child, an overlap) is refused.
BOOL ReadNodes(Reader *r) {
    // An empty record is valid and leaves no nodes, which SightQueryLine tests for.
    if (!r->nodeBytes)
        return TRUE;
    SightData *data = r->data;
    struct Pending {
        u32 offset;
        u32 minOffset;
        unsigned depth;
        u32 slot;  // node index whose child this is, and which child; the root has none
        int which;
    };
    // The root is the only entry with which -1, so nothing is patched for it; being popped first,
    // it becomes node 0.
    std::vector<Pending> stack{{0, 0, 0, 0, -1}};
    std::unordered_set<u32> seen;
    while (!stack.empty()) {
        Pending at = stack.back();
        stack.pop_back();
        // The minimum is the end of the parent's record, so offsets grow strictly down a path and
        // no cycle can form. The set refuses an offset that two parents name.
        if (at.offset < at.minOffset || !seen.insert(at.offset).second)
            return Fail(r, "node not after its parent");
        if (at.depth > MAX_LOAD_DEPTH)
            return Fail(r, "tree too deep");
        if (!Fits(at.offset, 16, r->nodeBytes))
            return Fail(r, "node outside the nodes record");
        const u8 *p = r->nodes + at.offset;
        u32 child0 = LoadU32Le(p), child1 = LoadU32Le(p + 4);
        float split = LoadF32Le(p + 8);
        u32 count = LoadU32Le(p + 12);
        if (!Fits((u64)at.offset + 16, (u64)count * 4, r->nodeBytes))
            return Fail(r, "node's placements run past the nodes record");
        if (!std::isfinite(split))
            return Fail(r, "split not finite");
        // Zero stands for no child, which is unambiguous because a child lies past its parent.
        // Demanding both or neither lets the walks test child[0] alone.
        if (!child0 != !child1)
            return Fail(r, "node with one child");
        SightNode node{{0, 0}, split, (u32)data->indices.size(), count};
        for (u32 i = 0; i < count; ++i) {
            u32 index = LoadU32Le(p + 16 + 4 * (size_t)i);
            // Needs the placements loaded already; TestNode indexes with this value and only
            // asserts it.
            if (index >= data->placements.size())
                return Fail(r, "placement index out of range");
            data->indices.push_back(index);
        }
        u32 nodeIndex = (u32)data->nodes.size();
        data->nodes.push_back(node);
        // A child's index is known only once it is stored, so it is written into the parent now.
        // The parent is found by index because push_back may move the nodes.
        if (at.which >= 0)
            data->nodes[at.slot].child[at.which] = nodeIndex;
        if (child0) {
            // Cannot wrap, since this end was just shown to lie within the payload. A node at 32
            // with 3 placements ends at 32 + 16 + 12 = 60, the lowest offset its children may
            // have.
            u32 end = at.offset + 16 + 4 * count;
            // Child 1 is pushed first so that child 0 is popped first, which stores the nodes in
            // depth-first order.
            stack.push_back({child1, end, at.depth + 1, nodeIndex, 1});
            stack.push_back({child0, end, at.depth + 1, nodeIndex, 0});
        }
    }
    return TRUE;
}

// Leaves the cursor just past the payload, ready for the next record, so the calls must follow the
// order of the records in the chunk.
BOOL ReadRecord(Reader *r, const u8 **cursor, const u8 *end, unsigned tag, const u8 **payload,
                u32 *length) {
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, cursor, end, tag, length))
        return Fail(r, "record missing or cut short");
    *payload = *cursor;
    *cursor += *length;
    return TRUE;
}

}  // namespace

SightState *SightBloat(const Rect2f *mapRect, u32 bytes, const void *bloatData) {
    ASSERT(bloatData || !bytes);
    ASSERT(mapRect);
    SightData *data = SightDataCreate(mapRect);
    Reader r{};
    r.data = data;
    const u8 *cursor = (const u8 *)bloatData;
    const u8 *end = cursor + bytes;
    BOOL ok = FALSE;
    // The length test comes first so that neither load reads past a short or empty chunk.
    if (bytes < 8 || LoadU32Le(cursor) != SIGHT_MAGIC || LoadU32Le(cursor + 4) != SIGHT_VERSION) {
        Fail(&r, "bad magic or version");
    } else {
        cursor += 8;
        u32 endLength;
        const u8 *endPayload;
        ok = ReadRecord(&r, &cursor, end, SIGHT_TAG_NODES, &r.nodes, &r.nodeBytes) &&
             ReadRecord(&r, &cursor, end, SIGHT_TAG_PLACEMENTS, &r.placements,
                        &r.placementBytes) &&
             ReadRecord(&r, &cursor, end, SIGHT_TAG_MODELS, &r.models, &r.modelBytes) &&
             ReadRecord(&r, &cursor, end, SIGHT_TAG_END, &endPayload, &endLength);
        if (ok && r.placementBytes % SIGHT_PLACEMENT_BYTES)
            ok = Fail(&r, "placements not a multiple of 56 bytes");
        // Placements go first because the nodes' indices are checked against their number.
        ok = ok && ReadPlacements(&r) && ReadNodes(&r);
    }
    if (!ok) {
        LogMsg(LOG_TYPE_ERROR, "Sight: malformed chunk (%s)", r.error);
        // This is the only reference, so everything loaded so far is freed with it.
        SightDataRelease(data);
        return nullptr;
    }
    return StateCreate(data);
}
