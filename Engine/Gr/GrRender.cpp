// Model submission: the visible submodels of a list of models are dropped into sort groups by the
// model code, each group is ordered by its sort type, lights are chosen per record, and the
// groups go out lowest first as draw batches in queue 2.
#include <string.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrPerf.h"

namespace {

constexpr unsigned GROUP_GROW = 64;
// Indexed by sort group: group 0 has type 0, groups 1 to 3 type 1, groups 12 to 14 type 3, and the
// rest type 2. WriteBatch looks the type up again through a record's sortOrder, so that field must
// stay below GR_SORTS.
constexpr unsigned s_sortType[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

struct Groups {
    Groups() {
        for (GrSortGroup &g : group)
            g.SetGrowStep(GROUP_GROW);
        chain.SetGrowStep(GROUP_GROW);
    }
    GrSortGroup group[GR_SORTS];
    GrSortGroup chain;  // every record in drawing order
};
// Created by the first GroupsGet and freed by GrRenderShutdown. The groups keep their records
// until the next GrDeviceRenderModels empties them.
Groups *s_groups;
// The nearest depth per shader id and per texture-set id.
TArray<float> s_shaderDepth;
// Indexed directly by id, so each array grows to the highest id met. WriteBatch also sends the
// texture-set depth to the back end.
TArray<float> s_textureDepth;

Groups &GroupsGet() {
    if (!s_groups)
        s_groups = new Groups;
    return *s_groups;
}

// Makes keys[id] valid without touching entries that already exist. With 3 entries and id 5 the
// array grows to 6, and entries 3, 4 and 5 get the fill value.
void Cover(TArray<float> *keys, u32 id, float fill) {
    const unsigned old = keys->Count();
    if (id < old)
        return;
    keys->SetCount(id + 1);
    for (unsigned i = old; i <= id; ++i)
        (*keys)[i] = fill;
}

// Without keep, every key restarts at infinity and ends as the smallest sortDepth among the
// records using that id. With keep, the keys of the previous call stand, and only ids beyond the
// arrays are added, at depth 0. Either way each id in the groups has an entry afterwards, which
// the state sort and WriteBatch rely on when they index without a check.
void UpdateDepthKeys(Groups &g, BOOL keep) {
    if (!keep) {
        for (float &k : s_shaderDepth)
            k = INFINITY;
        for (float &k : s_textureDepth)
            k = INFINITY;
    }
    const float fill = keep ? 0.0f : INFINITY;
    // The decrement happens inside the test, so the body runs from GR_SORTS - 1 down to 1 and
    // group 0 is not visited.
    for (unsigned group = GR_SORTS; group-- > 1;) {
        for (GrSubmodel *r : g.group[group]) {
            Cover(&s_shaderDepth, r->shaderId, fill);
            Cover(&s_textureDepth, r->textureSetId, fill);
            if (keep)
                continue;
            float &shader = s_shaderDepth[r->shaderId];
            float &texture = s_textureDepth[r->textureSetId];
            // A NaN sortDepth fails the comparison and leaves the key as it was.
            shader = r->sortDepth < shader ? r->sortDepth : shader;
            texture = r->sortDepth < texture ? r->sortDepth : texture;
        }
    }
}

// Ascending with the float's value; -0 sorts with +0 and a NaN past either infinity, so the keys
// stay a total order whatever a depth holds.
inline u32 DepthBits(float depth) {
    // The test is true for -0 as well, so both zeros end up with the bits of +0.
    if (depth == 0)
        depth = 0;
    u32 bits;
    memcpy(&bits, &depth, sizeof(bits));
    // Negative values have all bits flipped, because a larger magnitude must sort lower; the
    // others only get the top bit set, which puts them above every negative. So -2 gives
    // 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

// Compares instead of subtracting, since an unsigned difference would wrap and lose its sign.
inline int Order(u32 a, u32 b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

inline int OrderKeys(float a, float b) {
    return Order(DepthBits(a), DepthBits(b));
}

inline int OrderIds(const GrSubmodel *a, const GrSubmodel *b) {
    if (int c = Order(a->shaderId, b->shaderId))
        return c;
    if (int c = Order(a->textureSetId, b->textureSetId))
        return c;
    return Order(a->viewId, b->viewId);
}

// The pairwise form of the order that MakeKey packs into words; the two must change together. It
// returns 0 for records that agree in all compared fields, where the sort falls back on their
// position in the group.
template <unsigned TYPE>
inline int Compare(const GrSubmodel *a, const GrSubmodel *b) {
    if constexpr (TYPE == GR_SORT_TYPE_STATE) {
        if (a->shaderId != b->shaderId) {
            // Two shaders can share the same nearest depth. The id then decides, so the records of
            // one shader stay next to each other and don't alternate with the other's.
            if (int c = OrderKeys(s_shaderDepth[a->shaderId], s_shaderDepth[b->shaderId]))
                return c;
            return Order(a->shaderId, b->shaderId);
        }
        if (a->textureSetId != b->textureSetId) {
            if (int c = OrderKeys(s_textureDepth[a->textureSetId], s_textureDepth[b->textureSetId]))
                return c;
            return Order(a->textureSetId, b->textureSetId);
        }
        return Order(a->viewId, b->viewId);
    } else if constexpr (TYPE == GR_SORT_TYPE_DEPTH) {
        // The arguments are swapped, so the larger sortDepth comes first.
        if (int c = OrderKeys(b->sortDepth, a->sortDepth))
            return c;
        return OrderIds(a, b);
    } else {
        return OrderIds(a, b);
    }
}

// The sort: each record's place as one key of three words, compared in order. The last word
// ends in the record's position in the group, so no two keys tie: the order is the comparison's,
// equal records keep their submission order, and the cost is n log n whatever the keys.
struct SortKey {
    u64 word[3];
    GrSubmodel *record;
};
static_assert(std::is_trivially_copyable_v<SortKey>);
// Scratch shared by all sorts, so one sort must finish before another starts.
TArray<SortKey> s_sortKeys;

inline bool KeyLess(const SortKey &a, const SortKey &b) {
    if (a.word[0] != b.word[0])
        return a.word[0] < b.word[0];
    if (a.word[1] != b.word[1])
        return a.word[1] < b.word[1];
    return a.word[2] < b.word[2];
}

// The high half decides first and the low half breaks its ties: Pair(2, 5) is 0x0000000200000005.
// The cast must come before the shift, because shifting a 32-bit value by 32 is undefined.
inline u64 Pair(u32 high, u32 low) {
    return (u64)high << 32 | low;
}

template <unsigned TYPE>
inline void MakeKey(const GrSubmodel *r, u32 position, SortKey *key) {
    if constexpr (TYPE == GR_SORT_TYPE_STATE) {
        key->word[0] = Pair(DepthBits(s_shaderDepth[r->shaderId]), r->shaderId);
        key->word[1] = Pair(DepthBits(s_textureDepth[r->textureSetId]), r->textureSetId);
        key->word[2] = Pair(r->viewId, position);
    } else if constexpr (TYPE == GR_SORT_TYPE_DEPTH) {
        // Inverting the bits turns the ascending key order into descending depth: depth 2 becomes
        // 0x3FFFFFFF and sorts ahead of depth 1, which becomes 0x407FFFFF.
        key->word[0] = Pair(~DepthBits(r->sortDepth), r->shaderId);
        key->word[1] = Pair(r->textureSetId, r->viewId);
        key->word[2] = position;
    } else {
        key->word[0] = Pair(r->shaderId, r->textureSetId);
        key->word[1] = Pair(r->viewId, position);
        // The position is already in word 1, so this word only needs to be the same for all keys.
        key->word[2] = 0;
    }
}

template <unsigned TYPE>
void SortByKeys(GrSubmodel **records, unsigned count) {
    s_sortKeys.SetCount(count);
    SortKey *keys = s_sortKeys.Ptr();
    for (unsigned i = 0; i < count; ++i) {
        MakeKey<TYPE>(records[i], i, &keys[i]);
        // The key carries the pointer because the loop after the sort overwrites the records
        // array.
        keys[i].record = records[i];
    }
    // std::sort does not keep equal elements in order by itself; the position inside each key does
    // that here.
    std::sort(keys, keys + count, KeyLess);
    for (unsigned i = 0; i < count; ++i)
        records[i] = keys[i].record;
}

// The records of the batch from start: those whose lights fit the batch's slots (the first always
// stays). Lights go out as records ahead of the batch.
unsigned SelectLights(CIGrDevice *device, const GrSortGroup &chain, unsigned start) {
    // Gathers the lights of the whole batch and starts empty for each one, so a record that did
    // not fit is tried again as the first of the next batch.
    u32 used = 0;
    unsigned i = start;
    for (; i < chain.Count(); ++i) {
        GrSubmodel *r = chain[i];
        const BOOL capable = !r->dynaset || (r->dynaset->GetVertexFvf() & GR_FVF_NORMAL);
        // 0x80000 in a shader's flags: it reads the diffuse lighting.
        if (capable && ((r->shaderFlags & GR_SHADER_FLAG_DIFFUSE_ARG) || device->m_debug)) {
            // The selection runs before the test on i, so the first record gets its lights even
            // when the call fails. Keeping that record means each batch holds at least one, which
            // is what lets the loop in GrDeviceRenderModels advance.
            if (!GrLightSelect(device->m_id, r->lightZone, r->lightSet, &r->worldBound, TRUE,
                               &r->lights, &used) &&
                i != start)
                break;
        } else {
            // Clears the field because WriteBatch sends it for every record.
            r->lights = 0;
        }
    }
    return i;
}

// Walks the records twice: once to size the allocation, once to fill it. Both walks must use the
// same conditions for shader and texture-set commands. Three records with one shader and texture
// sets 1, 1, 2 need one shader command, two texture-set commands and three draws.
void WriteBatch(CIGrDevice *device, const GrSortGroup &chain, unsigned start, unsigned end) {
    u32 bytes = DDI_BATCH_BYTES;
    for (unsigned i = start; i < end; ++i) {
        const GrSubmodel *r = chain[i];
        const GrSubmodel *prev = i > start ? chain[i - 1] : nullptr;
        // prev is null at the start of the batch, so each batch states its own shader and texture
        // set and depends on nothing sent before it.
        if (!prev || prev->shaderId != r->shaderId)
            bytes += DDI_SHADER_BYTES;
        if (!prev || prev->textureSetId != r->textureSetId)
            bytes += DDI_TEXSET_BYTES;
        bytes += DDI_DRAW_BYTES;
    }
    u32 landed;
    u8 *out = (u8 *)GrDeviceAllocIn(device, 2, bytes, &landed);
    u8 *batch = out;
    DdiSetU32(batch, DDI_HDR_TYPE, DDI_CMD_DRAW_BATCH);
    DdiSetU32(batch, DDI_BATCH_AMBIENT, 0);
    out += DDI_BATCH_BYTES;
    u32 run = 0;
    for (unsigned i = start; i < end; ++i) {
        const GrSubmodel *r = chain[i];
        const GrSubmodel *prev = i > start ? chain[i - 1] : nullptr;
        if (!prev || prev->shaderId != r->shaderId) {
            DdiSetHeader(out, DDI_SHADER_BYTES, DDI_CMD_DRAW_SHADER);
            DdiSetU32(out, DDI_SHADER_ID, r->shaderId);
            DdiSetU32(out, DDI_SHADER_FLAGS, r->shaderFlags);
            out += DDI_SHADER_BYTES;
        }
        if (!prev || prev->textureSetId != r->textureSetId) {
            DdiSetHeader(out, DDI_TEXSET_BYTES, DDI_CMD_DRAW_TEXTURE_SET);
            DdiSetU32(out, DDI_TEXSET_ID, r->textureSetId);
            DdiSetFloat(out, DDI_TEXSET_DEPTH, s_textureDepth[r->textureSetId]);
            out += DDI_TEXSET_BYTES;
        }
        // A new sort group starts a new run, and in depth-sorted groups each record is a run of
        // its own. Two records of a state-sorted group followed by two of a depth-sorted one get
        // runs 1, 1, 2, 3.
        if (!prev || prev->sortOrder != r->sortOrder || s_sortType[r->sortOrder] == GR_SORT_TYPE_DEPTH)
            ++run;
        const BOOL dynaset = r->dynasetId != DDI_INVALID_ID;
        DdiSetHeader(out, DDI_DRAW_BYTES, dynaset ? DDI_CMD_DRAW_DYNASET : DDI_CMD_DRAW_GEOSET);
        DdiSetU32(out, DDI_DRAW_MODEL, r->modelId);
        DdiSetU32(out, DDI_DRAW_SUBMODEL, r->index);
        DdiSetU32(out, DDI_DRAW_GEOMETRY, dynaset ? r->dynasetId : r->geosetId);
        DdiSetU32(out, DDI_DRAW_VIEW, r->viewId);
        DdiSetU32(out, DDI_DRAW_MATERIAL_FLAGS, r->materialFlags);
        // Halves all four bytes at once; the mask removes the bit each byte receives from its
        // upper neighbour. 0xFF804020 shifts to 0x7FC02010 and is masked to 0x7F402010.
        DdiSetU32(out, DDI_DRAW_COLOR,
                  (r->materialFlags & GR_MATERIAL_FLAG_HALF_COLOR) ? (r->color >> 1) & 0x7F7F7F7F
                                                                   : r->color);
        DdiSetU32(out, DDI_DRAW_RUN, run);
        DdiSetU32(out, DDI_DRAW_LIGHT_MASK, r->lights);
        // Only the address of the record's array goes out, so the array must stay in place and
        // unchanged until the command has been read.
        DdiSetAddr(out, DDI_DRAW_CONSTANTS, r->constants.Ptr());
        DdiSetU32(out, DDI_DRAW_CONSTANT_COUNT, r->constants.Count());
        out += DDI_DRAW_BYTES;
    }
    const u32 batchBytesOffset = DDI_BATCH_BATCH_BYTES;
    ASSERT(batchBytesOffset);
    ASSERT((u32)(out - batch) == bytes);
    // The total goes in last, after the assertion has confirmed that the filling walk used exactly
    // the bytes the sizing walk counted.
    DdiSetU32(batch, batchBytesOffset, bytes);
}

}  // namespace

unsigned GrRenderGetSortType(unsigned group) {
    ASSERT(group < GR_SORTS);
    return s_sortType[group];
}

// For GR_SORT_TYPE_STATE the depth arrays must already cover the ids of both records, as they do
// after UpdateDepthKeys.
int GrRenderCompare(unsigned sortType, const GrSubmodel *a, const GrSubmodel *b) {
    switch (sortType) {
    case GR_SORT_TYPE_STATE:
        return Compare<GR_SORT_TYPE_STATE>(a, b);
    case GR_SORT_TYPE_DEPTH:
        return Compare<GR_SORT_TYPE_DEPTH>(a, b);
    case GR_SORT_TYPE_IDS:
        return Compare<GR_SORT_TYPE_IDS>(a, b);
    default:
        FATAL("No valid case for switch variable 's_sortType[sortGroup]'");
        return 0;
    }
}

void GrRenderSort(unsigned sortType, GrSubmodel **records, unsigned count) {
    if (count < 2)
        return;
    switch (sortType) {
    case GR_SORT_TYPE_STATE:
        SortByKeys<GR_SORT_TYPE_STATE>(records, count);
        break;
    case GR_SORT_TYPE_DEPTH:
        SortByKeys<GR_SORT_TYPE_DEPTH>(records, count);
        break;
    case GR_SORT_TYPE_IDS:
        SortByKeys<GR_SORT_TYPE_IDS>(records, count);
        break;
    default:
        FATAL("No valid case for switch variable 's_sortType[sortGroup]'");
    }
}

// Points at an array of GR_SORTS groups, valid until GrRenderShutdown.
const GrSortGroup *GrRenderGetSortGroups() {
    return GroupsGet().group;
}

void GrDeviceRenderModels(HGrDevice device, u32 count, const HGrModel *models, u32 flags) {
    CIGrDevice *ptr = GrDeviceResolve(device);
    ASSERT(ptr);
    GrDeviceOpenSubFrameIn(ptr);
    GrPerfCount(GR_COUNTER_RENDER_CALLS, 1);
    GrPerfCount(GR_COUNTER_MODELS, count);

    Groups &g = GroupsGet();
    for (GrSortGroup &group : g.group)
        group.SetCount(0);
    g.chain.SetCount(0);
    for (u32 i = 0; i < count; ++i)
        IGrModelQueue(ptr->m_id, GrModelFromHandle(models[i]), ptr->m_layerTriangles, 0xFFFFFFFF,
                      flags, g.group);

    // Must come after all models are queued, since a key is the minimum over all records, and
    // before the sorts, which read the keys.
    UpdateDepthKeys(g, (flags & GR_RENDER_KEEP_DEPTH_KEYS) != 0);
    const GrSortGroup *array = g.group;
    ASSERT(!array[GR_SORT_DEFAULT].Count());
    // Starts at 1 like the loop in UpdateDepthKeys: a record in group 0 would get no depth key and
    // would not be drawn.
    for (unsigned sortGroup = 1; sortGroup < GR_SORTS; ++sortGroup) {
        GrSortGroup &group = g.group[sortGroup];
        if (group.Count() >= 2)
            GrRenderSort(s_sortType[sortGroup], group.Ptr(), group.Count());
        g.chain.AddArray(group);
    }

    // An empty chain writes no batch at all.
    for (unsigned start = 0; start < g.chain.Count();) {
        const unsigned end = SelectLights(ptr, g.chain, start);
        WriteBatch(ptr, g.chain, start, end);
        start = end;
    }
}

// Assigning empty arrays drops the depth keys too, so a later call that keeps keys finds none and
// starts its ids at 0.
void GrRenderShutdown() {
    delete s_groups;
    s_groups = nullptr;
    s_shaderDepth = TArray<float>();
    s_textureDepth = TArray<float>();
    s_sortKeys = TArray<SortKey>();
}
