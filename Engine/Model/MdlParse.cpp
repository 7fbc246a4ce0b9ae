// The parsers of the loadable geometry and skeleton chunks. Every read is checked against the chunk
// (sizes in 64 bits) before anything is allocated; values later code relies on are checked once
// here and refused with codes 40 and 41.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlClothRec.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/MdlVertex.h"

namespace {

// Copies the value out with memcpy, because chunk fields can fall on odd offsets (a cloth record
// has a float at byte 13). It checks no bounds: the caller must already have taken the bytes it
// reads.
template <class T>
T Get(const u8 *p, size_t off = 0) {
    T v;
    memcpy(&v, p + off, sizeof v);
    return v;
}

// A bounded cursor over a chunk.
class CCursor {
public:
    CCursor(const u8 *p, const u8 *end) : m_p(p), m_end(end) {}
    // Returns the next bytes in place and steps past them, or null if fewer are left, in which
    // case the cursor stays put. The size is compared with what is left rather than added to the
    // pointer, so a huge count cannot run past the end. Taking 0 bytes succeeds even there, so
    // null purely means a short chunk.
    const u8 *Take(u64 bytes) {
        if (bytes > (u64)(m_end - m_p))
            return nullptr;
        const u8 *p = m_p;
        m_p += bytes;
        return p;
    }
    bool Copy(u64 bytes, std::vector<u8> *out) {
        const u8 *p = Take(bytes);
        if (!p)
            return false;
        out->assign(p, p + bytes);
        return true;
    }
    u64 Left() const { return (u64)(m_end - m_p); }
    const u8 *Pos() const { return m_p; }

private:
    const u8 *m_p;
    const u8 *m_end;
};

// Logs which check refused the file.
u32 Refuse(u32 code, const char *check) {
    LogMsg(LOG_TYPE_ERROR, "Model: check failed on '%S': %s", MdlCurrentDisplayName(), check);
    return code;
}

// Model ticks of a key time in seconds; FALSE for a time the clock cannot hold.
bool SecondsToTicks(float seconds, i32 *ticks) {
    // Worked in double so the range test is exact: 1.5 s gives 150000 ticks. The cast cuts toward
    // zero, so anything above -2147483649 still fits, and NaN is caught by isfinite because both
    // comparisons would be false for it.
    double t = (double)seconds * 100000.0;
    if (!std::isfinite(t) || t >= 2147483648.0 || t <= -2147483649.0)
        return false;
    *ticks = (i32)t;
    return true;
}

// Key times of a track must not fall.
bool TimesRise(const u8 *times, u64 count) {
    for (u64 i = 1; i < count; ++i)
        if (Get<i32>(times, 4 * i) < Get<i32>(times, 4 * (i - 1)))
            return false;
    return true;
}

// Records {u32 hash, u32 n} each followed by n times (i32) and n values of valueBytes.
bool ReadKeyedTracks(CCursor &c, u32 count, u64 valueBytes, bool timed,
                     std::vector<std::vector<u8>> *out, bool *timesOk) {
    out->clear();
    // Each record takes at least 8 bytes, so the reserve is capped by what the chunk could hold
    // and not by the count it claims.
    out->reserve(std::min<u64>(count, c.Left() / 8));
    for (u32 i = 0; i < count; ++i) {
        const u8 *head = c.Take(8);
        if (!head)
            return false;
        u64 n = Get<u32>(head, 4);
        const u8 *body = c.Take(n * ((timed ? 4 : 0) + valueBytes));
        if (!body)
            return false;
        // A falling time is only noted: the walk goes on, so a chunk that is also too short fails
        // with the section's own code, and the caller tests timesOk after its last track section.
        if (timed && !TimesRise(body, n))
            *timesOk = false;
        out->emplace_back(head, body + n * ((timed ? 4 : 0) + valueBytes));
    }
    return true;
}

constexpr u32 kSortGroups[11] = {0, 1, 2, 3, 4, 5, 5, 5, 11, 11, 15};
constexpr u32 kOperations[13] = {0, 3, 4, 5, 7, 8, 13, 14, 1, 2, 9, 10, 6};
constexpr u32 kBlends[7] = {6, 0, 1, 2, 3, 4, 5};
constexpr u32 kLayerFlagMap[17][2] = {
    {0x0001, 0x1},      {0x0002, 0x2},     {0x0004, 0x8},     {0x0008, 0x20},
    {0x0010, 0x200000}, {0x0020, 0x40000}, {0x0040, 0x800},   {0x0080, 0x80},
    {0x0100, 0x100},    {0x0200, 0x200},   {0x0400, 0x400},   {0x0800, 0x10},
    {0x1000, 0x40},     {0x2000, 0x4000},  {0x4000, 0x8000},  {0x8000, 0x20000},
    {0x10000, 0x80000},
};

void MarkTransform(CModelGeom *geom, u32 index) {
    // Adding 1 to the all-ones index would wrap to 0, so it is turned into slot 0 and flagged. Any
    // other index raises the count just enough to cover it: index 5 needs at least 6 transforms.
    if (index == 0xFFFFFFFFu) {
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_IDENTITY_SLOT;
        index = 0;
    }
    geom->m_transformCount = std::max(geom->m_transformCount, index + 1);
}

}  // namespace

u32 IMdlConvertMaterialFlags(u32 flags) {
    u32 out = 0;
    if (flags & 0x02)
        out |= 0x20000;
    if (flags & 0x04)
        out |= 0x80000;
    if ((flags & 0x06) == 0x06)
        out |= 0x40000;
    if (flags & 0x01)
        out |= 0x80;
    if (flags & 0x08)
        out |= 0x40;
    return out;
}

u32 IMdlConvertSecondaryFlags(u32 flags) {
    // Bits 4 and 5 move down to 2 and 3 and bit 1 stays, so 0x32 becomes 0x0E. Bit 0 is always
    // clear here; the material parsers set it themselves.
    return ((flags >> 2) & 0x0C) | (flags & 0x02);
}

u32 IMdlConvertSortGroup(u32 group) {
    // The top bit is dropped before the lookup: 0x88 is looked up as 8 and gives 11. Groups past
    // the table give 0.
    group &= 0x7F;
    return group < 11 ? kSortGroups[group] : 0;
}

u32 IMdlConvertOperation(u32 op) {
    return op < 13 ? kOperations[op] : 0;
}

u32 IMdlConvertBlend(u32 blend) {
    u32 low = blend & 0x1F;
    // Bit 0x20 rides along with the looked-up value: 0x23 finds entry 3, which is 2, and gives
    // 0x22. A blend past the table gives 6 and loses that bit.
    return low < 7 ? (kBlends[low] | (blend & 0x20)) : 6;
}

u32 IMdlConvertLayerFlags(u32 flags) {
    u32 out = 0;
    for (const auto &m : kLayerFlagMap)
        if (flags & m[0])
            out |= m[1];
    // The cleaning works on the converted bits, and its order matters. First the pairs 0x1 with
    // 0x2, 0x8 with 0x20 and 0x10 with 0x40 cancel each other when both are set.
    if ((out & 0x3) == 0x3)
        out &= ~0x3u;
    if ((out & 0x28) == 0x28)
        out &= ~0x28u;
    if ((out & 0x50) == 0x50)
        out &= ~0x50u;
    // What is left of 0x3 and 0x78 survives only together. Source flags 0x0D become 0x29, the 0x28
    // pair cancels to leave 0x1, and the last test then drops that too, giving 0; testing before
    // cancelling would leave a lone 0x1.
    if (!(out & 0x3))
        out &= ~0x78u;
    if (!(out & 0x78))
        out &= ~0x3u;
    return out;
}

BOOL IMdlConvertEffectStages(unsigned count, u32 *operations, u32 *layerFlags, i32 *textureArrays) {
    // All array indices are tested before a word is changed, so FALSE leaves the arrays as they
    // were. Each array may be null.
    for (unsigned i = 0; i < count; ++i)
        if (textureArrays && textureArrays[i] < -3)
            return FALSE;
    for (unsigned i = 0; i < count; ++i) {
        // Converted in place, so this must run once per array: operation 1 becomes 3, and a second
        // run would make it 5.
        if (operations)
            operations[i] = IMdlConvertOperation(operations[i]);
        if (layerFlags)
            layerFlags[i] = IMdlConvertLayerFlags(layerFlags[i]);
    }
    return TRUE;
}

// ---- geometry ------------------------------------------------------------------------------------

static u32 ParseLayeredMaterials(CModelGeom *g, CCursor &c, const u8 *hdr) {
    u32 count = hdr[24], layers = hdr[28], ext = Get<u32>(hdr, 32);
    if (count == 255 || layers > 127 || ext > 7)
        return MDL_ERR_MATERIALS;
    // The section is stored by column, one array after another, so these takes must keep the
    // file's order. A failed take gives null, which the single test below catches whichever it
    // was.
    const u8 *mtl = c.Take(8ull * count);
    const u8 *flags = c.Take(2ull * layers);
    const u8 *arrays = c.Take(1ull * layers);
    const u8 *hashes = c.Take(4ull * layers);
    const u8 *ops = c.Take(1ull * layers);
    const u8 *names = c.Take(1ull * layers);
    // Without the extension there is no blend column, and mtl merely fills the pointer for the
    // null test; blends is read only when ext is set.
    const u8 *blends = ext ? c.Take(1ull * layers) : mtl;
    if (!mtl || !flags || !arrays || !hashes || !ops || !names || !blends)
        return MDL_ERR_MATERIALS;
    u64 sum = 0;
    for (u32 m = 0; m < count; ++m) {
        u32 n = mtl[8 * m + 7];
        if (n > 15)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "more than 15 layers in a material");
        if (mtl[8 * m + 6] > 2)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "pixel shader id above 2");
        // The layers of all materials share one set of arrays, so their counts must add up to the
        // total; the last loop walks the arrays on the strength of that.
        sum += n;
    }
    if (sum != layers)
        return MDL_ERR_MATERIALS;
    g->m_layerCount = layers;
    g->m_layerFlags.resize(layers);
    g->m_layerTexArray.resize(layers);
    g->m_layerTexHash.resize(layers);
    g->m_layerOps.resize(layers);
    g->m_layerTexNames.resize(layers);
    g->m_layerBlends.resize(layers);
    for (u32 l = 0; l < layers; ++l) {
        u32 lf = IMdlConvertLayerFlags(Get<u16>(flags, 2 * l));
        // The byte is signed: 0xFF is read as -1, and is later stored as the unsigned word
        // 0xFFFFFFFF.
        i32 array = (i8)arrays[l];
        u32 hash = Get<u32>(hashes, 4 * l);
        u32 name = names[l];
        if (array < -3)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "texture-array index below -3");
        // Bit 0x80 of the name byte is separate from the index, hence the mask. The texture names
        // must be loaded before this runs, or each layer without flag 0x200000 is refused.
        if (!(lf & 0x200000) && (name & 0x7F) >= g->m_textureNames.size())
            return MDL_ERR_MATERIALS;
        // A negative array index without converted flag 0x800 marks a projected-texture layer: it
        // may carry no transform hash, and one such layer is enough to reserve the projection
        // transform for the whole model.
        if (array < 0 && !(lf & 0x800)) {
            if (hash)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "transform hash on a projected-texture layer");
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;
        }
        // 6 is the blend used when the file has no blend column. Blend 5 counts only if bit 0x80
        // of the name byte is set, otherwise it falls back to 6 as well.
        u32 blend = ext ? IMdlConvertBlend(blends[l]) : 6;
        if (blend == 5 && !(name & 0x80))
            blend = 6;
        g->m_layerFlags[l] = lf;
        g->m_layerTexArray[l] = (u32)array;
        g->m_layerTexHash[l] = hash;
        g->m_layerOps[l] = IMdlConvertOperation(ops[l]);
        g->m_layerTexNames[l] = name;
        g->m_layerBlends[l] = blend;
    }
    g->m_layeredMtls.resize(count);
    u32 layer = 0;
    for (u32 m = 0; m < count; ++m) {
        const u8 *r = mtl + 8 * m;
        ModelLayeredMtl &out = g->m_layeredMtls[m];
        out = {IMdlConvertMaterialFlags(r[0]), IMdlConvertSecondaryFlags(r[0]), r[7],
               IMdlConvertSortGroup(r[1]), Get<u32>(r, 2), 0, r[6]};
        // The layer index runs on across materials: with 2 and 3 layers, the first material owns
        // layers 0-1 and the second 2-4. One layer with converted bit 0x20 or 0x40 sets bit 0 of
        // the whole material's secondary flags.
        for (u32 l = 0; l < out.layerCount; ++l, ++layer)
            if (g->m_layerFlags[layer] & 0x60)
                out.secondary |= 1;
    }
    return 0;
}

static u32 ParseBinaryMaterials(CModelGeom *g, CCursor &c, const u8 *hdr) {
    u32 count = hdr[25], consts = Get<u16>(hdr, 26), texs = hdr[29], binds = Get<u16>(hdr, 30);
    u32 ext = Get<u32>(hdr, 32);
    const u8 *mtl = c.Take(9ull * count);
    const u8 *texFlags = c.Take(2ull * texs);
    const u8 *texNames = c.Take(1ull * texs);
    const u8 *texBlends = ext ? c.Take(1ull * texs) : texNames;
    const u8 *first = c.Take(4ull * consts);
    const u8 *second = c.Take(4ull * consts);
    if (!mtl || !texFlags || !texNames || !texBlends || !first || !second)
        return MDL_ERR_MATERIALS;
    g->m_binaryConstants.resize(consts);
    for (u32 k = 0; k < consts; ++k) {
        // Names vary in length, so the reader moves its own cursor, bounded by the end of the
        // chunk, and the take below moves ours by the same amount. The hashes start where the last
        // name ends.
        const char *cursor = reinterpret_cast<const char *>(c.Pos());
        const char *name = RiffReadString(&cursor, c.Pos() + c.Left());
        if (!name)
            return MDL_ERR_MATERIALS;
        c.Take((u64)(cursor - reinterpret_cast<const char *>(c.Pos())));
        g->m_binaryConstants[k] = {Get<u32>(first, 4 * k), Get<u32>(second, 4 * k), 0,
                                   GrMaterialConstantGetId(name), name};
    }
    const u8 *hashes = c.Take(4ull * binds);
    const u8 *values = c.Take(4ull * binds);
    if (!hashes || !values)
        return MDL_ERR_MATERIALS;
    u64 constSum = 0;
    for (u32 m = 0; m < count; ++m)
        constSum += mtl[9 * m + 7];
    if (constSum != consts)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "binary constant counts do not add up");
    g->m_binaryMtls.resize(count);
    u32 k = 0;
    for (u32 m = 0; m < count; ++m) {
        const u8 *r = mtl + 9 * m;
        // Each material gets a half-open range of constants: counts of 2 and 3 give 0 to 2 and 2
        // to 5. Bit 0 of the secondary flags is set for all of these, whereas a layered material
        // gets it from its layers.
        g->m_binaryMtls[m] = {IMdlConvertMaterialFlags(r[0]), IMdlConvertSecondaryFlags(r[0]) | 1,
                              r[1], r[6], Get<u32>(r, 2), 0, k, k + r[7], r[8]};
        k += r[7];
    }
    g->m_binaryTextures.resize(texs);
    for (u32 t = 0; t < texs; ++t)
        g->m_binaryTextures[t] = {IMdlConvertLayerFlags(Get<u16>(texFlags, 2 * t)), texNames[t],
                                  ext ? IMdlConvertBlend(texBlends[t]) : 6u};
    g->m_bindings.resize(binds);
    for (u32 b = 0; b < binds; ++b) {
        g->m_bindings[b] = {Get<u32>(hashes, 4 * b), 0, Get<u32>(values, 4 * b)};
        if (!g->m_bindings[b].value)
            g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    }
    return 0;
}

bool MdlClothReadHead(const u8 *r, u64 room, MdlClothRecord *out) {
    // Only the fixed 46-byte head is checked and read here. The offsets and c.bytes are worked out
    // from its counts alone, so the caller must compare c.bytes with the room before it follows
    // any of them.
    if (room < 46)
        return false;
    MdlClothRecord &c = *out;
    c.groupCount = Get<u32>(r, 0);
    c.transformCount = Get<u32>(r, 4);
    c.material = Get<u32>(r, 8);
    c.flags = r[12];
    c.weight = Get<float>(r, 13);
    c.rigidness = r[17];
    c.texSets = r[19];
    c.vertexCount = Get<u16>(r, 20);
    c.indexCount = Get<u32>(r, 22);
    c.lockedCount = Get<u32>(r, 26);
    c.colliderCount = Get<u32>(r, 30);
    c.softLockCount = Get<u16>(r, 34);
    c.edgeCount[0] = Get<u16>(r, 36);
    c.edgeCount[1] = Get<u16>(r, 38);
    c.lodVertexCount = Get<u16>(r, 40);
    c.lodIndexCount = Get<u32>(r, 42);
    c.perVertexCount = (c.flags & 0x40) ? c.vertexCount : c.lockedCount;
    // The vertices past the coarse level's: 100 vertices with 40 coarse ones leave 60. A coarse
    // count of 0, or one above the vertex count, gives 0 rather than a wrapped subtraction.
    c.transitionCount = c.lodVertexCount && c.lodVertexCount <= c.vertexCount ? c.vertexCount - c.lodVertexCount : 0;
    // Each offset is the one before plus that array's size, so the order here is the layout of the
    // record. The sums are in 64 bits, because the head's 32-bit counts could overflow a narrower
    // one.
    c.groupsAt = 46;
    c.transformsAt = c.groupsAt + 4ull * c.groupCount;
    c.perVertexAt = c.transformsAt + 4ull * c.transformCount;
    c.verticesAt = c.perVertexAt + 4ull * c.perVertexCount;
    c.indicesAt = c.verticesAt + (u64)c.vertexCount * (12 + 8ull * c.texSets);
    c.collidersAt = c.indicesAt + 2ull * c.indexCount;
    c.softLocksAt = c.collidersAt + 36ull * c.colliderCount;
    c.edgesAt[0] = c.softLocksAt + 4ull * c.softLockCount;
    // An edge takes 8 bytes: two 16-bit indices, stored for the whole level first, then a float
    // length for each edge. With 10 edges the pairs fill 40 bytes and the lengths the next 40.
    c.edgesAt[1] = c.edgesAt[0] + 8ull * c.edgeCount[0];
    c.lodIndicesAt = c.edgesAt[1] + 8ull * c.edgeCount[1];
    c.weightsAt = c.lodIndicesAt + 2ull * c.lodIndexCount;
    c.sourcesAt = c.weightsAt + 12ull * c.transitionCount;
    c.bytes = c.sourcesAt + 6ull * c.transitionCount;
    return true;
}

static u32 CheckCloth(const CModelGeom *g, const u8 *r, u64 room, u64 *bytes) {
    MdlClothRecord rec;
    if (!MdlClothReadHead(r, room, &rec))
        return MDL_ERR_CLOTHS;
    u32 mtl = rec.material, rigidness = rec.rigidness;
    u64 n = rec.vertexCount, indexCount = rec.indexCount, locked = rec.lockedCount;
    u64 weights = rec.softLockCount, edges0 = rec.edgeCount[0], edges1 = rec.edgeCount[1],
        n1 = rec.lodVertexCount, indexCount1 = rec.lodIndexCount, transitions = rec.transitionCount;
    u64 index0 = rec.indicesAt, edges0At = rec.edgesAt[0], edges1At = rec.edgesAt[1],
        index1 = rec.lodIndicesAt, transAt = rec.sourcesAt;
    *bytes = rec.bytes;
    // From here on each read lies inside the record, since the offsets were built from the same
    // counts as this size.
    if (*bytes > room)
        return MDL_ERR_CLOTHS;
    // This comes before the subtraction n - locked below, which would wrap if more vertices were
    // locked than exist.
    if (locked > n || n1 > n)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloth vertex counts out of range");
    // Either no soft locks or one for each free vertex: 100 vertices with 10 locked allow 0 or 90.
    if (weights && weights != n - locked)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloth soft-lock count is not its free vertices");
    if (rigidness < 1 || rigidness > 31)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloth rigidness outside 1-31");
    // Layered materials come first and binary ones follow in one numbering, so both kinds must
    // have been parsed before the cloths.
    if (mtl >= g->m_layeredMtls.size() + g->m_binaryMtls.size())
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloth material index out of range");
    auto below = [&](u64 at, u64 count, u64 limit) {
        for (u64 i = 0; i < count; ++i)
            if (Get<u16>(r, at + 2 * i) >= limit)
                return false;
        return true;
    };
    // The coarse level moves only its own vertices.
    const u64 coarse = (rec.flags & 2) ? n : n1;
    if (!below(index0, indexCount, n) || !below(edges0At, 2 * edges0, n) ||
        !below(edges1At, 2 * edges1, coarse) || !below(index1, indexCount1, n1) ||
        !below(transAt, 3 * transitions, n1))
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloth index past its vertices");
    // The rest lengths follow each level's edge pairs.
    const u64 lengthsAt[2] = {edges0At + 4 * edges0, edges1At + 4 * edges1}, lengths[2] = {edges0, edges1};
    for (int level = 0; level < 2; ++level)
        for (u64 i = 0; i < lengths[level]; ++i) {
            const float length = Get<float>(r, lengthsAt[level] + 4 * i);
            if (!std::isfinite(length) || length < 0)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloth rest length not a finite length");
        }
    return 0;
}

static u32 ParseCloths(CModelGeom *g, CCursor &c) {
    const u8 *head = c.Take(8);
    if (!head)
        return MDL_ERR_CLOTHS;
    u64 size = Get<u32>(head, 0);
    u32 count = Get<u32>(head, 4);
    // Each record is at least 46 bytes, so an impossible count is refused before the copy. The
    // checks then run on the copy, which is what the model keeps.
    if (46ull * count > size || !c.Copy(size, &g->m_cloths))
        return MDL_ERR_CLOTHS;
    u64 at = 0;
    for (u32 i = 0; i < count; ++i) {
        u64 bytes = 0;
        if (u32 code = CheckCloth(g, g->m_cloths.data() + at, size - at, &bytes))
            return code;
        // CheckCloth has kept bytes within size - at, so at cannot pass size; the test after the
        // loop then demands an exact fill.
        at += bytes;
    }
    if (at != size)
        return MDL_ERR_CLOTHS;
    g->m_clothCount = count;
    return 0;
}

static u32 ParseLightAnims(CModelGeom *g, CCursor &c, u32 count) {
    const u8 *heads = c.Take(24ull * count);
    if (!heads)
        return MDL_ERR_LIGHTS;
    g->m_lightAnimCount = count;
    g->m_lightAnims.resize(count);
    for (u32 i = 0; i < count; ++i) {
        const u8 *h = heads + 24 * i;
        u32 id = Get<u32>(h, 0);
        // Light ids count from 1, and m_lightCount must be set before this runs.
        if (id < 1 || id > g->m_lightCount)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "light animation names no light");
        u64 keys[4] = {Get<u32>(h, 8), Get<u32>(h, 12), Get<u32>(h, 16), Get<u32>(h, 20)};
        // The first track has 7 bytes a key, a 4-byte time and 3 bytes of value; the other three
        // have 8. Key counts 2, 1, 0, 0 give 14 + 8 = 22 bytes.
        u64 tail = 7 * keys[0] + 8 * (keys[1] + keys[2] + keys[3]);
        const u8 *t = c.Take(tail);
        if (!t)
            return MDL_ERR_LIGHTS;
        std::vector<u8> &rec = g->m_lightAnims[i];
        rec.assign(h, h + 24);
        rec.insert(rec.end(), t, t + tail);
        u8 *p = rec.data() + 24;
        for (int track = 0; track < 4; ++track) {
            for (u64 k = 0; k < keys[track]; ++k) {
                i32 ticks;
                // Seconds are replaced by ticks in the stored copy, 4 bytes for 4, so the layout
                // does not change. The order is tested afterwards on the ticks, so keys that are
                // cut to the same tick pass.
                if (!SecondsToTicks(Get<float>(p, 4 * k), &ticks))
                    return Refuse(MDL_ERR_CHECK_GEOMETRY, "light key time out of range");
                memcpy(p + 4 * k, &ticks, 4);
            }
            if (!TimesRise(p, keys[track]))
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "light key times fall");
            p += keys[track] * (track ? 8 : 7);
        }
    }
    return 0;
}

static u32 ParseGeoset(CModelGeom *g, const u8 *h, CCursor &c, ModelGeoset *out) {
    out->materialIndex = Get<u16>(h, 0);
    out->storedFlags = Get<u32>(h, 0);
    for (int l = 0; l < 3; ++l)
        out->indexCount[l] = Get<u32>(h, 4 + 4 * l);
    out->vertexCount = Get<u32>(h, 16);
    out->fvf = MdlMeshFlagsToFvf(Get<u32>(h, 20));
    out->groupCount = Get<u32>(h, 24);
    out->paletteCount = Get<u32>(h, 28);
    out->seamCount = Get<u32>(h, 32);
    if (!out->indexCount[0] || !out->vertexCount || !out->groupCount || !out->paletteCount)
        return MDL_ERR_GEOSETS;
    unsigned size = GrFvfGetVertexSize(out->fvf);
    if (!(out->fvf & GR_FVF_POSITION) || !size)
        return MDL_ERR_GEOSETS;
    for (int l = 0; l < 3; ++l) {
        // A level with as many indices as the one before is not stored, and its list stays empty
        // here. Counts 300, 300, 120 mean 600 bytes for level 0, nothing for level 1 and 240 bytes
        // for level 2.
        if (l && out->indexCount[l] == out->indexCount[l - 1])
            continue;
        const u8 *p = c.Take(2ull * out->indexCount[l]);
        if (!p)
            return MDL_ERR_GEOSETS;
        out->indices[l].resize(out->indexCount[l]);
        if (out->indexCount[l])  // a level may have no indices and no storage
            memcpy(out->indices[l].data(), p, 2ull * out->indexCount[l]);
    }
    if (!c.Copy((u64)out->vertexCount * size, &out->vertices))
        return MDL_ERR_GEOSETS;
    const u8 *groups = c.Take(4ull * out->groupCount);
    const u8 *palette = groups ? c.Take(4ull * out->paletteCount) : nullptr;
    if (!palette || !c.Copy(12ull * out->seamCount, &out->seams))
        return MDL_ERR_GEOSETS;
    if (out->materialIndex >= g->m_layeredMtls.size() + g->m_binaryMtls.size())
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "geoset material index out of range");
    // 16-bit indices reach 0 to 65535, so further vertices could not be addressed.
    if (out->vertexCount > 65536)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "more than 65536 vertices in a geoset");
    for (const auto &list : out->indices)
        for (u16 i : list)
            if (i >= out->vertexCount)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "geoset index past its vertices");
    out->groupTransformCounts.resize(out->groupCount);
    // The groups cut the palette into consecutive runs: counts 1, 2 and 3 need a palette of
    // exactly 6 entries.
    u64 consumed = 0;
    for (u32 i = 0; i < out->groupCount; ++i) {
        u32 n = Get<u32>(groups, 4 * i);
        if (n < 1 || n > 4)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "group transform count outside 1-4");
        out->groupTransformCounts[i] = n;
        consumed += n;
    }
    if (consumed != out->paletteCount)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "transform palette not exactly consumed");
    out->palette.resize(out->paletteCount);
    memcpy(out->palette.data(), palette, 4ull * out->paletteCount);
    for (u32 entry : out->palette) {
        // Unlike MarkTransform, the palette does not accept the all-ones index; entry + 1 would
        // wrap to 0 and leave the transform count too low.
        if (entry == 0xFFFFFFFFu)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "transform palette entry wraps");
        g->m_transformCount = std::max(g->m_transformCount, entry + 1);
    }
    if (out->fvf & GR_FVF_GROUP) {
        unsigned offset = MdlFvfComponentOffset(out->fvf, GR_FVF_GROUP);
        for (u32 v = 0; v < out->vertexCount; ++v)
            if (Get<u32>(out->vertices.data(), (size_t)v * size + offset) >= out->groupCount)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "vertex group index past the groups");
    }
    return 0;
}

// leadingWord: each record starts with a word that is not read (the second section's form).
static u32 ParseCollision(CCursor &c, u32 count, bool leadingWord, std::vector<HGrGeoset> *out) {
    const u32 skip = leadingWord ? 4 : 0;
    for (u32 i = 0; i < count; ++i) {
        const u8 *h = c.Take(skip + 8);
        if (!h)
            return MDL_ERR_GEOSETS;
        u32 indexCount = Get<u32>(h, skip), vertexCount = Get<u32>(h, skip + 4);
        if (!indexCount || !vertexCount)
            return MDL_ERR_GEOSETS;
        const u8 *idx = c.Take(2ull * indexCount);
        const u8 *vtx = idx ? c.Take(12ull * vertexCount) : nullptr;
        if (!vtx)
            return MDL_ERR_GEOSETS;
        if (vertexCount > 65536)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "more than 65536 collision vertices");
        std::vector<u16> indices(indexCount);
        memcpy(indices.data(), idx, 2ull * indexCount);
        for (u16 v : indices)
            if (v >= vertexCount)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "collision index past its vertices");
        HGrGeoset geo = GrGeosetCreate(vertexCount, GR_FVF_POSITION, vtx, indexCount, indices.data(), 0);
        if (!geo)
            return MDL_ERR_GEOSETS;
        // Stored at once, so geosets made before a later record is refused stay reachable through
        // the list.
        out->push_back(geo);
    }
    return 0;
}

static u32 ParseParticles(CModelGeom *g, CCursor &c, const u8 *hdr) {
    u64 size = Get<u32>(hdr, 52);
    if (!size)
        return 0;
    u32 clouds = Get<u32>(hdr, 56), emitters = Get<u32>(hdr, 60), obstacles = Get<u32>(hdr, 64);
    if (!clouds || !emitters)
        return MDL_ERR_PARTICLES;
    // The size must match the counts exactly: 1 cloud, 2 emitters and 1 obstacle take 88 + 160 +
    // 24 = 272 bytes. The pointer steps below rely on it.
    if (88ull * clouds + 80ull * emitters + 24ull * obstacles != size)
        return MDL_ERR_PARTICLES;
    const u8 *block = c.Take(size);
    if (!block)
        return MDL_ERR_PARTICLES;
    g->m_sClouds = clouds;
    g->m_emitterCount = emitters;
    g->m_obstacleCount = obstacles;
    g->m_clouds.assign(block, block + 88ull * clouds);
    const u8 *em = block + 88ull * clouds;
    g->m_obstacles.assign(em + 80ull * emitters, block + size);
    u64 sum = 0;
    // Emitters are stored in runs, one run for each cloud: counts 3 and 1 give the owners 0, 0, 0,
    // 1. The sum is tested before each run is written, which keeps the writes inside owner.
    std::vector<u8> owner(emitters);
    for (u32 i = 0; i < clouds; ++i) {
        const u8 *cl = g->m_clouds.data() + 88ull * i;
        u32 n = Get<u32>(cl, 80);
        if (sum + n > emitters)
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloud emitter counts do not add up");
        for (u32 e = 0; e < n; ++e)
            owner[sum + e] = (u8)i;
        sum += n;
        MarkTransform(g, Get<u32>(cl, 4));
        // Written as a negated test so that NaN is refused too.
        if (!(Get<float>(cl, 16) >= 0.0f))
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloud scale below 0");
        // Flip-book words 16-19 mean nothing without cells in word 15.
        if (!Get<u32>(cl, 60) && (Get<u32>(cl, 64) || Get<u32>(cl, 68) || Get<u32>(cl, 72) ||
                                   Get<u32>(cl, 76)))
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "flip-book words without cells");
        u32 mtl = Get<u32>(cl, 8);
        // Materials used by a cloud are changed in place, so both material sections must be parsed
        // first. Value 8 is set in the secondary flags, and a layered material in sort group 0 or
        // 11 moves to 15.
        if (mtl < g->m_layeredMtls.size()) {
            ModelLayeredMtl &m = g->m_layeredMtls[mtl];
            m.secondary |= 8;
            if (m.sortGroup == 0 || m.sortGroup == 11)
                m.sortGroup = 15;
        } else if (mtl - g->m_layeredMtls.size() < g->m_binaryMtls.size()) {
            g->m_binaryMtls[mtl - g->m_layeredMtls.size()].secondary |= 8;
        } else {
            return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloud material index out of range");
        }
    }
    if (sum != emitters)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "cloud emitter counts do not add up");
    // Cloud indices are kept in a byte, so 256 clouds use 0 to 255. The test comes before
    // m_emitterCloud is filled from owner.
    if (clouds > 256)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "more than 256 particle clouds");
    std::vector<u32> order(emitters);
    for (u32 i = 0; i < emitters; ++i)
        order[i] = i;
    // The sort key is the low byte of the word at offset 16. A stable sort keeps file order among
    // equal keys, so the ordinals below are well defined.
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) {
        return (Get<u32>(em, 80ull * a + 16) & 0xFF) < (Get<u32>(em, 80ull * b + 16) & 0xFF);
    });
    g->m_emitters.resize(80ull * emitters);
    g->m_emitterCloud.resize(emitters);
    g->m_emitterOrdinal.resize(emitters);
    std::vector<u32> seen(clouds);
    for (u32 i = 0; i < emitters; ++i) {
        memcpy(g->m_emitters.data() + 80ull * i, em + 80ull * order[i], 80);
        // Owners 0, 0, 1 with keys 5, 2, 2 sort to emitters 1, 2, 0: their clouds are 0, 1, 0 and
        // their ordinals within the cloud 0, 0, 1.
        u8 cloud = owner[order[i]];
        g->m_emitterCloud[i] = cloud;
        g->m_emitterOrdinal[i] = (u8)seen[cloud]++;
    }
    // An obstacle's 24 bytes are split: 20 for each come first, then a type word for each. A type
    // of 4 or more becomes 0 instead of failing the load.
    u8 *types = g->m_obstacles.data() + 20ull * obstacles;
    for (u32 i = 0; i < obstacles; ++i)
        if (Get<u32>(types, 4ull * i) >= 4)
            memset(types + 4ull * i, 0, 4);
    return 0;
}

// Visibility entries show and hide geosets, lights, clouds and cloths by index; action points
// (type 3) are the skeleton's and checked where both are known.
static u32 CheckVisLists(const CModelGeom *g) {
    // The lists hold type and index side by side, so k moves by 2. The limits are counts set by
    // the other sections, so those must be parsed before this runs.
    for (const std::vector<u32> &list : g->m_visLists)
        for (size_t k = 0; k < list.size(); k += 2) {
            u32 type = list[k], index = list[k + 1], limit;
            switch (type) {
            case 0: case 5: limit = g->m_geoCount; break;
            case 1: limit = g->m_lightCount; break;
            case 2: limit = g->m_sClouds; break;
            case 4: limit = g->m_clothCount; break;
            default: continue;
            }
            if (index >= limit)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "visibility entry names no object");
        }
    return 0;
}

u32 IMdlParseGeometry(CModelGeom *g, unsigned bytes, const void *data) {
    const u8 *hdr = static_cast<const u8 *>(data);
    if (bytes < 4 || Get<u32>(hdr) != MDL_FILE_VERSION)
        return MDL_ERR_VERSION;
    if (bytes < MDL_GEOMETRY_HEADER_BYTES)
        return MDL_ERR_SHORT;
    // One cursor goes through the whole chunk, and each section starts where the last one ended,
    // so each must be consumed fully and in this order.
    CCursor c(hdr + MDL_GEOMETRY_HEADER_BYTES, hdr + bytes);
    u32 sectionFlags = Get<u32>(hdr, 8);
    g->m_signature[0] = Get<u32>(hdr, 12);
    g->m_signature[1] = Get<u32>(hdr, 16);
    g->m_classFlags = Get<u32>(hdr, 36);
    g->m_layerExtension = Get<u32>(hdr, 32);
    if (g->m_classFlags & 0x1000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_CLASS_1000;
    if (g->m_classFlags & 0x8000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    if (g->m_classFlags & 0x10000)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM;

    u32 lights = hdr[48];
    if (lights > 4)
        return Refuse(MDL_ERR_CHECK_GEOMETRY, "more than 4 lights");
    if (!c.Copy((u64)MDL_LIGHT_BYTES * lights, &g->m_lights))
        return MDL_ERR_LIGHTS;
    g->m_lightCount = lights;
    if (u32 code = ParseLightAnims(g, c, Get<u16>(hdr, 80)))
        return code;
    if (hdr[24])
        if (u32 code = ParseLayeredMaterials(g, c, hdr))
            return code;
    if (hdr[25])
        if (u32 code = ParseBinaryMaterials(g, c, hdr))
            return code;

    if (sectionFlags & 0x20)
        if (u32 code = ParseCloths(g, c))
            return code;

    if (sectionFlags & 0x80) {
        u32 count = Get<u16>(hdr, 82);
        const u8 *recs = c.Take(48ull * count);
        if (!recs)
            return MDL_ERR_LIGHTNINGS;
        u64 sources = 0, targets = 0;
        // Sources take 24 bytes and targets 16, all of them after the last head. The sums are
        // 64-bit, so many large counts cannot wrap into a small size.
        for (u32 i = 0; i < count; ++i) {
            sources += Get<u32>(recs, 48ull * i + 40);
            targets += Get<u32>(recs, 48ull * i + 44);
        }
        if (!sources || !targets || !c.Take(24 * sources + 16 * targets))
            return MDL_ERR_LIGHTNINGS;
        g->m_lightnings.assign(recs, c.Pos());
        g->m_lightningCount = count;
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_IDENTITY_SLOT;
    }

    u32 geoCount = Get<u32>(hdr, 68);
    if (geoCount > 254)
        return MDL_ERR_GEOSETS;
    const u8 *heads = c.Take(36ull * geoCount);
    if (!heads)
        return MDL_ERR_GEOSETS;
    g->m_geosets.resize(geoCount);
    for (u32 i = 0; i < geoCount; ++i)
        if (u32 code = ParseGeoset(g, heads + 36ull * i, c, &g->m_geosets[i]))
            return code;
    g->m_geoCount = geoCount;

    if (u32 code = ParseCollision(c, Get<u16>(hdr, 76), false, &g->m_collisionGeosets))
        return code;
    g->m_collisionCount = (u32)g->m_collisionGeosets.size();
    // The expansion's second collision-mesh section follows the first, a word in front of each mesh.
    if (u32 code = ParseCollision(c, Get<u16>(hdr, 78), true, &g->m_collision2Geosets))
        return code;
    g->m_collision2Count = (u32)g->m_collision2Geosets.size();

    if (u32 systems = hdr[49]) {
        u32 emitters = hdr[50];
        if (!emitters || !c.Copy(16ull * systems + 84ull * emitters, &g->m_streaks))
            return MDL_ERR_STREAKS;
        for (u32 i = 0; i < systems; ++i)
            MarkTransform(g, Get<u32>(g->m_streaks.data(), 16ull * i + 8));
        // An emitter's first word is the index of its system.
        for (u32 i = 0; i < emitters; ++i)
            if (Get<u32>(g->m_streaks.data(), 16ull * systems + 84ull * i) >= systems)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "streak emitter names no streak system");
        g->m_streakSystemCount = systems;
        g->m_streakCount = emitters;
    }

    u32 visLists = Get<u32>(hdr, 72);
    // Even an empty list takes 4 bytes, which bounds the reserve whatever count the header claims.
    g->m_visLists.reserve(std::min<u64>(visLists, c.Left() / 4));
    for (u32 i = 0; i < visLists; ++i) {
        const u8 *h = c.Take(4);
        u64 n = h ? Get<u32>(h) : 0;
        const u8 *e = h ? c.Take(8 * n) : nullptr;
        if (!e)
            return MDL_ERR_VIS_LISTS;
        std::vector<u32> list(2 * n);
        if (n)  // an empty list has no storage to copy into
            memcpy(list.data(), e, 8 * n);
        for (u64 k = 0; k < n; ++k)
            if (list[2 * k] > 5)
                return Refuse(MDL_ERR_CHECK_GEOMETRY, "visibility entry type above 5");
        g->m_visLists.push_back(std::move(list));
    }
    g->m_visListCount = visLists;

    if (u32 code = ParseParticles(g, c, hdr))
        return code;
    // The lists were read before the particles, but cloud entries can be checked only now that the
    // cloud count is known.
    if (u32 code = CheckVisLists(g))
        return code;
    if (g->m_sClouds || g->m_clothCount || g->m_lightningCount)
        g->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ANIMATED;
    // Bytes left over mean the counts and the data disagree, so the chunk must be used up exactly.
    if (c.Left())
        return MDL_ERR_TRAILING;
    return 0;
}

// ---- skeleton ------------------------------------------------------------------------------------

static u32 ParseBones(CModelSkel *s, CCursor &c, u32 count) {
    const u8 *heads = c.Take(16ull * count);
    if (!heads)
        return MDL_ERR_BONES;
    s->m_bones.resize(count);
    // The composited flag must already be set from the header when this runs, since it turns off
    // the stack check below.
    bool composited = s->m_skeletonFlags & MODEL_SKELETON_FLAG_COMPOSITED;
    u32 depth = 0;
    for (u32 b = 0; b < count; ++b) {
        const u8 *h = heads + 16ull * b;
        const u8 *n = c.Take(6);
        if (!n)
            return MDL_ERR_BONES;
        u64 keys[3] = {Get<u16>(n, 0), Get<u16>(n, 2), Get<u16>(n, 4)};
        // Tracks 0 and 2 have 16 bytes a key, a time and 12 of value, and track 1 has 20. Key
        // counts 2, 1, 0 take 32 + 20 = 52 bytes.
        const u8 *tracks = c.Take(16 * (keys[0] + keys[2]) + 20 * keys[1]);
        if (!tracks)
            return MDL_ERR_BONES;
        const u8 *p = tracks;
        const u64 valueBytes[3] = {12, 16, 12};
        for (int t = 0; t < 3; ++t) {
            if (!TimesRise(p, keys[t]))
                return Refuse(MDL_ERR_CHECK_SKELETON, "bone key times fall");
            p += keys[t] * (4 + valueBytes[t]);
        }
        if (!composited) {
            // Bits 0-7 pop that many transforms before the bone pushes its own.
            u32 pop = Get<u32>(h, 12) & 0xFF;
            // Tested first, as the unsigned subtraction below would wrap. A depth of 3 with a pop
            // of 2 leaves 1, and the bone's own push makes it 2.
            if (pop > depth)
                return Refuse(MDL_ERR_CHECK_SKELETON, "bone pops beyond the stack");
            depth = depth - pop + 1;
            if (depth > MDL_MAX_BONE_DEPTH)
                return Refuse(MDL_ERR_CHECK_SKELETON, "bones nest deeper than the stack");
        }
        std::vector<u8> &rec = s->m_bones[b];
        // By now p has walked to the end of the last track, so the record is the 16-byte head, the
        // 6 count bytes and all keys. A bone without keys is 22 bytes, which IMdlParseSkeleton
        // uses to recognise it.
        rec.assign(h, h + 16);
        rec.insert(rec.end(), n, p);
    }
    s->m_boneCount = count;
    return 0;
}

// Records of a fixed head whose tail of perCount bytes a count at countOffset gives.
static bool ReadRecordsInline(CCursor &c, u32 count, unsigned headBytes, unsigned countOffset,
                              u64 perCount, std::vector<std::vector<u8>> *out) {
    out->clear();
    out->reserve(std::min<u64>(count, c.Left() / headBytes));
    for (u32 i = 0; i < count; ++i) {
        const u8 *h = c.Take(headBytes);
        if (!h)
            return false;
        const u8 *t = c.Take(perCount * Get<u32>(h, countOffset));
        if (!t)
            return false;
        out->emplace_back(h, c.Pos());
    }
    return true;
}

u32 IMdlParseSkeleton(CModelSkel *s, unsigned bytes, const void *data) {
    const u8 *hdr = static_cast<const u8 *>(data);
    if (bytes < 4 || Get<u32>(hdr) != MDL_FILE_VERSION)
        return MDL_ERR_VERSION;
    if (bytes < MDL_SKELETON_HEADER_BYTES)
        return MDL_ERR_SHORT;
    CCursor c(hdr + MDL_SKELETON_HEADER_BYTES, hdr + bytes);
    u32 flags = Get<u32>(hdr, 8);
    s->m_headerFlags = flags;
    if (flags & 1)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED;
    if (flags & 6)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    s->m_modelSignature = Get<u32>(hdr, 12);
    s->m_visSignature = Get<u32>(hdr, 16);
    u32 cylinders = Get<u32>(hdr, 20), seqs = Get<u32>(hdr, 24);
    s->m_classFlags = Get<u32>(hdr, 28);
    float impostor = Get<float>(hdr, 32);
    s->m_attachKey = Get<u32>(hdr, 36);
    float scale = Get<float>(hdr, 40);
    s->m_scale = scale == 0.0f ? 1.0f : scale;
    u32 bones = Get<u32>(hdr, 44);
    s->m_boneSection = Get<i32>(hdr, 48);
    u32 points = Get<u32>(hdr, 52), visTracks = Get<u32>(hdr, 56);
    u32 events = Get<u16>(hdr, 60), modelEvents = Get<u16>(hdr, 62);
    u32 sounds = Get<u32>(hdr, 64), keyed = Get<u32>(hdr, 68), texAnims = Get<u32>(hdr, 72);
    u32 colours = Get<u16>(hdr, 80), boneLists = Get<u16>(hdr, 82);
    u32 ramps = hdr[84], floats = hdr[85], byteTracks = hdr[86], vectors = hdr[87];

    // Bounding cylinders: slots 0-2, a missing slot takes the first record's values.
    const u8 *cyl = c.Take(16ull * cylinders);
    if (!cyl)
        return MDL_ERR_CYLINDERS;
    for (u32 slot = 0, at = 0; slot < 3 && cylinders; ++slot) {
        // The position at moves on only when its record matches the slot, so records must come in
        // rising slot order. Records for slots 0 and 2 fill those two, and slot 1 gets record 0's
        // values.
        const u8 *r = (at < cylinders && Get<u32>(cyl, 16ull * at) == slot) ? cyl + 16ull * at++ : cyl;
        s->m_cylinders[slot] = {Get<float>(r, 4), Get<float>(r, 8), Get<float>(r, 12)};
    }

    if (!c.Copy(24ull * points, &s->m_actionPoints))
        return MDL_ERR_ACTION_POINTS;
    s->m_actionPointCount = points;
    if (!bones)
        return MDL_ERR_BONES;
    if (u32 code = ParseBones(s, c, bones))
        return code;
    // Bits 8-12 of a bone's flags count the action points that follow it.
    u64 pointsOfBones = 0;
    for (const std::vector<u8> &bone : s->m_bones)
        pointsOfBones += (Get<u32>(bone.data(), 12) >> 8) & 0x1F;
    if (pointsOfBones > points)
        return Refuse(MDL_ERR_CHECK_SKELETON, "bones hold more action points than there are");
    for (u32 i = 0; i < points; ++i) {
        const u8 *p = s->m_actionPoints.data() + 24ull * i;
        if (Get<u32>(p, 16) >= bones || Get<u32>(p, 20) > visTracks)
            return Refuse(MDL_ERR_CHECK_SKELETON, "action point names no bone or track");
    }

    s->m_visTracks.clear();
    s->m_visTracks.reserve(std::min<u64>(visTracks, c.Left() / 12));
    for (u32 i = 0; i < visTracks; ++i) {
        const u8 *h = c.Take(12);
        const u8 *t = h ? c.Take(4ull * Get<u32>(h, 4)) : nullptr;
        if (!t)
            return MDL_ERR_VIS_TRACKS;
        if (!TimesRise(t, Get<u32>(h, 4)))
            return Refuse(MDL_ERR_CHECK_SKELETON, "visibility key times fall");
        s->m_visTracks.emplace_back(h, c.Pos());
    }
    s->m_visTrackCount = visTracks;

    const u8 *times = c.Take(4ull * events);
    const u8 *kinds = times ? c.Take(events) : nullptr;
    if (!kinds)
        return MDL_ERR_EVENTS;
    s->m_eventCount = events;
    s->m_eventKinds.resize(events);
    s->m_eventSeconds.resize(events);
    for (u32 i = 0; i < events; ++i) {
        s->m_eventKinds[i] = kinds[i];
        s->m_eventSeconds[i] = (float)(Get<i32>(times, 4ull * i) * 0.00001);
        // Appended without a clear, so parsing twice into one skeleton would double this list,
        // unlike the two arrays above.
        s->m_events.push_back({s->m_eventKinds[i], s->m_eventSeconds[i]});
    }

    if (!seqs)
        return MDL_ERR_SEQUENCES;
    const u8 *seq = c.Take(23ull * seqs);
    if (!seq)
        return MDL_ERR_SEQUENCES;
    s->m_sequences.resize(seqs);
    for (u32 i = 0; i < seqs; ++i) {
        const u8 *r = seq + 23ull * i;
        ModelSequenceRec &q = s->m_sequences[i];
        q = {r[0], Get<u32>(r, 1), Get<i32>(r, 5), Get<i32>(r, 9), r[13], r[14], Get<i32>(r, 15),
             Get<float>(r, 19)};
        if (q.start > q.end)
            return Refuse(MDL_ERR_CHECK_SKELETON, "sequence ends before it starts");
        // The events are a half-open range, so equal ends mean none and endEvent may be the size
        // of the table.
        if (q.firstEvent > q.endEvent || q.endEvent > events)
            return Refuse(MDL_ERR_CHECK_SKELETON, "sequence events outside the event table");
        if (q.lineage > s->m_animFileNames.size())
            return Refuse(MDL_ERR_CHECK_SKELETON, "sequence lineage past the animation files");
        // The loop start counts from the start of the sequence: for 1000 to 3000 it must be 0 to
        // 1999. A value outside is set to 0 instead of refusing the file, and only a nonzero one
        // is logged. The length is taken in 64 bits, since end - start can exceed an i32.
        if (q.loopStart < 0 || (i64)q.loopStart >= (i64)q.end - q.start) {
            if (q.loopStart)
                LogMsg(LOG_TYPE_ERROR, "Model: loop start outside its sequence in '%S'",
                       MdlCurrentDisplayName());
            q.loopStart = 0;
        }
    }
    s->m_seqCount = seqs;

    if (!ReadRecordsInline(c, boneLists, 16, 12, 4, &s->m_boneLists))
        return MDL_ERR_BONE_LISTS;
    s->m_boneListCount = boneLists;

    // A sound takes 22 bytes in two columns, a 4-byte sequence index and an 18-byte record, and
    // the 12-byte keyed names follow them all. With 2 sounds the records start at byte 8 and the
    // keyed names at 44.
    if (!c.Copy(22ull * sounds + 12ull * keyed, &s->m_sounds))
        return MDL_ERR_SOUNDS;
    for (u32 i = 0; i < sounds; ++i) {
        // Sorted sequence indexes, a sound of the whole model (0x10000) last; found by search.
        u32 seq = Get<u32>(s->m_sounds.data(), 4ull * i);
        if ((seq >= seqs && seq != 0x10000) || (i && seq < Get<u32>(s->m_sounds.data(), 4ull * (i - 1))))
            return Refuse(MDL_ERR_CHECK_SKELETON, "sound sequence index out of range or order");
        if (Get<u32>(s->m_sounds.data(), 4ull * sounds + 18ull * i + 4) >= s->m_soundNames.size())
            return Refuse(MDL_ERR_CHECK_SKELETON, "sound-name index past the names");
    }
    for (u32 i = 0; i < keyed; ++i)
        if (Get<u32>(s->m_sounds.data(), 22ull * sounds + 12ull * i) >= s->m_soundNames.size())
            return Refuse(MDL_ERR_CHECK_SKELETON, "keyed-name index past the names");
    s->m_soundCount = sounds;
    s->m_keyedNameCount = keyed;

    // Texture animations: heads first, then each one's tracks.
    const u8 *texHeads = c.Take(20ull * texAnims);
    if (!texHeads)
        return MDL_ERR_TEX_ANIMS;
    if (texAnims > 254)
        return Refuse(MDL_ERR_CHECK_SKELETON, "more than 254 texture animations");
    s->m_texAnims.resize(texAnims);
    for (u32 i = 0; i < texAnims; ++i) {
        const u8 *n = c.Take(4);
        u64 a = n ? Get<u16>(n, 0) : 0, b = n ? Get<u16>(n, 2) : 0;
        const u8 *t = n ? c.Take(16 * (a + b)) : nullptr;
        if (!t)
            return MDL_ERR_TEX_ANIMS;
        if (!TimesRise(t, a) || !TimesRise(t + 16 * a, b))
            return Refuse(MDL_ERR_CHECK_SKELETON, "texture animation key times fall");
        // The head lies apart from its tracks, so the record is joined from two pieces: 20 bytes
        // of head, then 4 of counts with 16 for each key. Key counts 1 and 2 give 72 bytes.
        s->m_texAnims[i].assign(texHeads + 20ull * i, texHeads + 20ull * i + 20);
        s->m_texAnims[i].insert(s->m_texAnims[i].end(), n, c.Pos());
    }
    s->m_texAnimCount = texAnims;

    // One flag serves the five sections below, which are read in file order. Ramps have no times,
    // so they cannot clear it.
    bool timesOk = true;
    if (!ReadKeyedTracks(c, colours, 4, true, &s->m_colourTracks, &timesOk))
        return MDL_ERR_COLOUR_TRACKS;
    s->m_colourTrackCount = colours;
    if (!ReadKeyedTracks(c, ramps, 8, false, &s->m_ramps, &timesOk))
        return MDL_ERR_PARTICLES;
    s->m_rampCount = ramps;
    if (!ReadKeyedTracks(c, floats, 4, true, &s->m_floatTracks, &timesOk))
        return MDL_ERR_FLOAT_TRACKS;
    s->m_floatTrackCount = floats;
    if (!ReadKeyedTracks(c, byteTracks, 1, true, &s->m_byteTracks, &timesOk))
        return MDL_ERR_BYTE_TRACKS;
    s->m_byteTrackCount = byteTracks;
    if (!ReadKeyedTracks(c, vectors, 16, true, &s->m_vectorTracks, &timesOk))
        return MDL_ERR_VECTOR_TRACKS;
    s->m_vectorTrackCount = vectors;
    if (!timesOk)
        return Refuse(MDL_ERR_CHECK_SKELETON, "track key times fall");

    if (!c.Copy(12ull * modelEvents, &s->m_modelEvents))
        return MDL_ERR_MODEL_EVENTS;
    for (u32 i = 0; i < modelEvents; ++i) {
        // The block begins with a 4-byte column, so the 8-byte records start after 4 *
        // modelEvents. Only a record whose first word is 0 has its second word checked as a name
        // index.
        const u8 *r = s->m_modelEvents.data() + 4ull * modelEvents + 8ull * i;
        if (Get<u32>(r, 0) == 0 && Get<u32>(r, 4) >= s->m_eventModels.size())
            return Refuse(MDL_ERR_CHECK_SKELETON, "model-event index past the names");
    }
    s->m_modelEventCount = modelEvents;

    // A bone record of 22 bytes has no keys. Counts of 0 were refused above for both sequences and
    // bones, so a still model has exactly one of each.
    bool still = seqs == 1 && bones == 1 && s->m_bones[0].size() == 22 && !visTracks &&
                 s->m_boneSection >= 0 && !colours && !texAnims;
    if (!still)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_ANIMATED;

    // A positive value from the file is kept as it is. Otherwise the larger of the first
    // cylinder's diameter and top sets it: a size of 1000 gives about 6788, while 200 gives about
    // 1358 and is raised to 3000.
    if (impostor <= 0.0f || std::isnan(impostor)) {
        float size = std::max(2.0f * s->m_cylinders[0].radius, s->m_cylinders[0].top);
        impostor = size * 5.2083335f / 0.767327f;
        // NaN is handled apart, because clamping compares and no ordered comparison with NaN
        // holds.
        impostor = std::isnan(impostor) ? 3000.0f : std::clamp(impostor, 3000.0f, 16000.0f);
    }
    s->m_impostorDistance = impostor;
    return 0;
}
