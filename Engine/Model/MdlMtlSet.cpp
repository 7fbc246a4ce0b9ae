// Geometry textures, material sets and their cache, fixed textures and materials.
#include <algorithm>
#include <list>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlMtlData.h"

namespace {

bool s_texInitialized;
unsigned s_variant;
// A count of nested requests, not a switch; anything but 0 means textures load at once.
int s_syncLoad;
// Advanced only by MdlMtlSetPurge, in the caller's ticks. Release times are measured against it.
i32 s_clock;
// Holds the unreferenced sets of all geometries. They also stay in their geometry's own list, so
// both must be updated when one is destroyed.
std::list<MdlMtlSet *> s_free;  // oldest release first
HGrTexture s_fixedTexs[MDL_FIXED_TEXS];
HGrMaterial s_fixedMtls[MDL_FIXED_MTLS];
HGrMaterialProgram s_program;

// The fixed objects exist from the first need on.
void Ready() {
    if (!s_texInitialized)
        MdlTexInitialize();
}

// ARGB with alpha in the top byte, in the order of the fixed texture indices: the position of a
// colour is its index.
constexpr u32 kFixedColors[MDL_FIXED_TEXS] = {
    0x00000000, 0xFFA0A0A0, 0xFFC8C8C8, 0xFF300000, 0xFF003000, 0xFFFFFFFF,
    0x99000000, 0x60FF0000, 0x6000FF00, 0x600000FF, 0xFFFF0000, 0xFF00FF00,
};

// A material of a single layer; the texture is an index into s_fixedTexs, which must be filled
// first.
struct FixedMtl {
    unsigned texture;
    unsigned op;
    u32 layerFlags;
    u32 materialFlags;
};
// Layer flags: 0x400000 starts a new pass (lines draw over what is there); 0x62 modulates by the
// diffuse colour and alpha (the error material shows the model's vertex colours); 0x1A modulates
// by the constant colour and alpha.
constexpr FixedMtl kFixedMtls[MDL_FIXED_MTLS] = {
    {MDL_FIXED_TEX_RED, 0, 0, 0x80},          {MDL_FIXED_TEX_GREEN, 0, 0, 0x80},
    {MDL_FIXED_TEX_WHITE, 0, 0, 0x80},        {MDL_FIXED_TEX_WHITE, 0, 0x400000, 0x80},
    {MDL_FIXED_TEX_WHITE, 0, 0x62, 0x80},     {MDL_FIXED_TEX_RED_60, 7, 0, 0x80},
    {MDL_FIXED_TEX_GREEN_60, 7, 0, 0x80},     {MDL_FIXED_TEX_BLUE_60, 7, 0, 0x80},
    {MDL_FIXED_TEX_WHITE, 7, 0x1A, 0},
};

// Creates the geometry's material data on first use and widens baseTexs to one entry for each
// texture name, so a name index below the name count can be used on it without a further check.
// MdlTexReleaseGeometry frees it.
MdlGeomMtls *Mtls(CModelGeom *geom) {
    if (!geom->m_mtls)
        geom->m_mtls = new MdlGeomMtls;
    MdlGeomMtls *m = geom->m_mtls;
    if (m->baseTexs.size() < geom->m_textureNames.size())
        m->baseTexs.resize(geom->m_textureNames.size(), nullptr);
    return m;
}

// The texture of a stored path, beside the model; a name the model may not open is logged and
// gets the fallback texture.
HGrTexture Load(const CModelGeom *geom, u32 index, BOOL cube, u32 flags) {
    char16_t path[OS_MAX_PATH];
    // The caller owns the result on each path, which is why the fallback is handed out as a
    // duplicate: it gets closed like a loaded texture.
    if (!IMdlResolveGeomName(geom, geom->m_textureNames[index], path)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, geom->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Model: '%S' names a texture it may not open", display);
        return HandleDuplicate(s_fixedTexs[MDL_FIXED_TEX_FALLBACK]);
    }
    if (cube)
        return reinterpret_cast<HGrTexture>(GrTextureCubeCreateFromFile(path, flags & ~GR_TEXTURE_ENABLE_MODIFICATION));
    return GrTextureCreateFromFile(path, flags);
}

// The flag mirrors membership of s_free, so a set in use costs no list search.
void Unfree(MdlMtlSet *set) {
    if (set->free) {
        s_free.remove(set);
        set->free = false;
    }
}

// Keeps recently used sets where the cache search starts: moving C in A, B, C gives C, A, B. This
// reorders the list, so a loop over it must not go on afterwards.
void MoveToFront(MdlGeomMtls *m, MdlMtlSet *set) {
    auto at = std::find(m->sets.begin(), m->sets.end(), set);
    ASSERT(at != m->sets.end());
    std::rotate(m->sets.begin(), at, at + 1);
}

// Takes the old set's flags out of the instance before the new ones are added. A flag that both
// sets carry is cleared here and then raised again by the caller.
void ReleasePrevious(CModelGeom *geom, MdlMtlSet **set, u32 *flags) {
    if (*set) {
        *flags &= ~(*set)->instanceFlags;
        MdlMtlSetRelease(geom, *set);
        *set = nullptr;
    }
}

// The constants a compiled material animates, appended to the set's list.
void AppendConstants(const CModelGeom *geom, MdlMtlSet *set, unsigned i, const u8 *effect) {
    const ModelBinaryMtl &mtl = geom->m_binaryMtls[i];
    u32 constCount = (u32)geom->m_binaryConstants.size();
    // The stored end is clipped to the constants that exist, so a range reaching too far is cut
    // short.
    auto ownRange = [&] {
        for (u32 k = mtl.firstConstant; k < mtl.endConstant && k < constCount; ++k)
            set->constants.push_back(k);
    };
    u32 key = set->key;
    if (key == MDL_KEY_DEBUG_MIPS) {
        ownRange();
        return;
    }
    if (key == MDL_KEY_DEBUG_FLAT || key == MDL_KEY_EXTRA_LAYER)
        return;
    // A material that no effect replaced animates its own range, except in the translucent set,
    // where it gets none.
    if (!effect) {
        if (key != MDL_KEY_TRANSLUCENT)
            ownRange();
        return;
    }
    ModelEffectEntry e = ModelEffectsReadEntry(set->effectTable.get(), effect);
    for (u32 p = 0; p < e.paramCount; ++p) {
        if (ModelEffectsWord(e.paramKinds, p) != MMET_PARAM_ANIMATED)
            continue;
        // The stored value counts from the material's first constant: 2 with a first constant of
        // 10 is constant 12. The sum is 64 bits wide so that a huge value cannot wrap round to a
        // small index.
        u64 index = (u64)ModelEffectsWord(e.paramValues, p) + mtl.firstConstant;
        // An index past the end becomes constant 0, which keeps one list entry for each animated
        // parameter; the translucent set leaves it out instead.
        if (index < constCount)
            set->constants.push_back((u32)index);
        else if (key != MDL_KEY_TRANSLUCENT)
            set->constants.push_back(0);
    }
}

bool PowerOfTwo(u32 v) {
    return v && !(v & (v - 1));
}

}  // namespace

// Recolours the compressed blocks in place and leaves level 0 alone, so a surface shows which
// level it samples: red for 1, green for 2, blue from 3 on. The argument is an array of level
// pointers. The texel indices stay, so only the two end colours of each block change.
void MdlTexTintMips(void *bits, u32 format, Coord2u dims, u32 levels) {
    // RGB565 pairs with the larger value first; the second is only slightly darker, so a block
    // stays nearly one colour.
    static const u16 kEnds[3][2] = {{0xF800, 0xF000}, {0x07E0, 0x07D0}, {0x001F, 0x001E}};
    void *const *level = static_cast<void *const *>(bits);
    unsigned blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    for (u32 l = 1; l < levels; ++l) {
        // Levels under 16 texels keep their colours: 4x4 is tinted, 8x1 is not.
        u32 w = std::max(1u, dims.x >> l), h = std::max(1u, dims.y >> l);
        if (w * h < 16)
            continue;
        const u16 *ends = kEnds[std::min(l, 3u) - 1];
        u8 *p = static_cast<u8 *>(level[l]);
        // Rounds up to whole 4x4 blocks, so a level of 16x8 has 4 * 2 = 8 of them.
        u32 blocks = ((w + 3) / 4) * ((h + 3) / 4);
        for (u32 b = 0; b < blocks; ++b) {
            // The colour half is the last 8 bytes of a block. DXT1 has nothing else; in DXT3 and
            // DXT5 the 8 alpha bytes come first and stay as they are.
            u8 *color = p + (size_t)b * blockBytes + (blockBytes - 8);
            u16 c0, c1;
            memcpy(&c0, color, 2);
            memcpy(&c1, color + 2, 2);
            // In DXT1 the order of the two colours chooses the mode, and with the first not
            // greater, index 3 is transparent. Swapping the new pair for such blocks keeps that
            // order and so the cut-out texels.
            bool threeColor = format == GR_FORMAT_DXT1 && c0 <= c1;
            u16 out[2] = {ends[threeColor ? 1 : 0], ends[threeColor ? 0 : 1]};
            memcpy(color, out, 4);
        }
    }
}

// A ramp in steps of 51 from white at 0 through green at 5 and yellow at 10 to red at 15; higher
// counts stay red. For 3, red and blue are 255 - 153 = 102 and green is 255.
u32 MdlTexDebugColor(unsigned n) {
    n = std::min(n, 15u);
    u32 r, g, b;
    if (n <= 5)
        r = 255 - 51 * n, g = 255, b = 255 - 51 * n;
    else if (n <= 10)
        r = 51 * (n - 5), g = 255, b = 0;
    else
        r = 255, g = 255 - 51 * (n - 10), b = 0;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

namespace {

// The debug textures of a geometry, read once.
void LoadDebugTextures(CModelGeom *geom) {
    MdlGeomMtls *m = Mtls(geom);
    // A filled list means the work is done, failures included: a file that could not be read is
    // not tried again.
    if (!m->debugTexs.empty() || geom->m_textureNames.empty())
        return;
    for (u32 i = 0; i < geom->m_textureNames.size(); ++i) {
        char16_t path[OS_MAX_PATH];
        void *bits = nullptr;
        u32 format = GR_FORMATS, levels = 0;
        Coord2u dims{};
        HGrTexture texture = nullptr;
        const char16_t *name = geom->m_textureNames[i].c_str();
        if (!IMdlResolveGeomName(geom, geom->m_textureNames[i], path) ||
            !GrImageLoadFromFile(path, &bits, nullptr, &format, &dims, &levels)) {
            LogMsg(LOG_TYPE_ERROR, u"MdlTex: can't load texture '%s'", name);
        } else if (!PowerOfTwo(dims.x) || !PowerOfTwo(dims.y)) {
            LogMsg(LOG_TYPE_ERROR, u"MdlTex: Invalid texture dimensions for '%s'", name);
        } else if (format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXT3 || format == GR_FORMAT_DXT5) {
            MdlTexTintMips(bits, format, dims, levels);
            texture = GrTextureCreate(bits, format, &dims, levels, 0);
        }
        if (bits)
            GrImageFree(bits);
        m->debugTexs.push_back(texture ? texture : HandleDuplicate(s_fixedTexs[MDL_FIXED_TEX_WHITE]));
    }
}

HGrMaterial DebugLayered(CModelGeom *geom, unsigned m, u32 firstRow) {
    const ModelLayeredMtl &mtl = geom->m_layeredMtls[m];
    const MdlGeomMtls *g = geom->m_mtls;
    MdlLayers layers;
    // The layer tables are flat over all layered materials, so this one's rows begin where the
    // previous material's ended.
    for (u32 l = 0; l < mtl.layerCount; ++l) {
        u32 row = firstRow + l;
        // The low seven bits are the name index. LoadDebugTextures must have run before, as the
        // texture list is read without creating it.
        u32 index = geom->m_layerTexNames[row] & 0x7F;
        layers.textures[l] = index < g->debugTexs.size() ? g->debugTexs[index]
                                                         : s_fixedTexs[MDL_FIXED_TEX_FALLBACK];
        layers.ops[l] = geom->m_layerOps[row];
        layers.flags[l] = MdlLayerFlags(geom, row) | 0x10000;
        layers.arrays[l] = (int)geom->m_layerTexArray[row];
        layers.transforms[l] = row < geom->m_layerTransforms.size() ? (int)geom->m_layerTransforms[row] : 0;
    }
    return MdlMtlCreate(mtl.layerCount, layers.textures, layers.ops, layers.flags, layers.arrays,
                        layers.transforms, mtl.flags, mtl.sortGroup);
}

HGrMaterial DebugBinary(CModelGeom *geom, unsigned m, u32 firstTexture, u32 firstBinding) {
    const ModelBinaryMtl &mtl = geom->m_binaryMtls[m];
    const MdlGeomMtls *g = geom->m_mtls;
    std::vector<HGrTexture> textures;
    // As with the layers, textures and bindings are runs in flat tables, and the caller passes
    // where this material's runs begin.
    for (u32 t = 0; t < mtl.textureCount; ++t) {
        u32 index = geom->m_binaryTextures[firstTexture + t].nameIndex & 0x7F;
        textures.push_back(index < g->debugTexs.size() ? g->debugTexs[index]
                                                       : s_fixedTexs[MDL_FIXED_TEX_FALLBACK]);
    }
    std::vector<u32> transforms;
    for (u32 b = 0; b < mtl.bindingCount; ++b)
        transforms.push_back(geom->m_bindings[firstBinding + b].reserved);
    const std::u16string &file = geom->m_mtlNames[mtl.nameIndex];
    return MdlMtlCreateFromFile(geom->m_name.c_str(), file.c_str(), (unsigned)textures.size(),
                                textures.data(), (unsigned)transforms.size(), transforms.data(), mtl.flags);
}

}  // namespace

// ---- fixed objects -------------------------------------------------------------------------------

BOOL MdlTexIsInitialized() {
    return s_texInitialized;
}

// The handle is lent, not given: it is closed by MdlTexReleaseUnused, so whoever keeps it needs a
// duplicate, as the texture loader makes.
HGrTexture MdlTexFixed(unsigned index) {
    ASSERT(index < MDL_FIXED_TEXS);
    Ready();
    return s_fixedTexs[index];
}

HGrMaterialProgram MdlTexProgram() {
    Ready();
    return s_program;
}

HGrMaterial MdlMtlFixed(unsigned index) {
    ASSERT(index < MDL_FIXED_MTLS);
    Ready();
    return s_fixedMtls[index];
}

void MdlTexInitialize() {
    ASSERT(!s_texInitialized);
    // Set before anything is made, so that a getter called during the creation does not start it a
    // second time.
    s_texInitialized = true;
    // Textures before materials, as each fixed material is made from one of them.
    for (unsigned i = 0; i < MDL_FIXED_TEXS; ++i)
        s_fixedTexs[i] = GrBuildSolidColorTexture(&kFixedColors[i]);
    for (unsigned i = 0; i < MDL_FIXED_MTLS; ++i) {
        const FixedMtl &f = kFixedMtls[i];
        s_fixedMtls[i] = MdlMtlCreate(1, &s_fixedTexs[f.texture], &f.op, &f.layerFlags, nullptr,
                                      nullptr, f.materialFlags, 0);
    }
    s_program = GrMaterialProgramCreate(0, sizeof kMdlProgram, kMdlProgram, 0, nullptr);
}

void MdlTexShutdown() {
    MdlTexReleaseUnused();
    // The two slots are the ones MdlMtlEffectSlot chooses between. The unused sets go first, and
    // with them their shares of these tables.
    ModelEffectsClear(0);
    ModelEffectsClear(1);
}

void MdlTexReleaseUnused() {
    // Only unreferenced sets are destroyed. Sets in use hold duplicates of the fixed materials
    // they show, and the next getter or build makes the fixed objects anew.
    MdlMtlSetFlushAll();
    if (s_texInitialized) {
        for (HGrMaterial &m : s_fixedMtls)
            HandleClose(m), m = nullptr;
        for (HGrTexture &t : s_fixedTexs)
            HandleClose(t), t = nullptr;
        HandleClose(s_program);
        s_program = nullptr;
        s_texInitialized = false;
    }
}

// ---- geometry textures ---------------------------------------------------------------------------

void MdlTexReleaseGeometry(CModelGeom *geom) {
    MdlGeomMtls *m = geom->m_mtls;
    if (!m)
        return;
    // Each destroy unlinks the set from this list, which is what ends the loop. It also asserts
    // that the set has no references, so the instances must have released theirs first.
    while (!m->sets.empty())
        MdlMtlSetDestroy(m->sets.front());
    auto close = [](HGrTexture &t) {
        if (t)
            HandleClose(t);
        t = nullptr;
    };
    std::for_each(m->baseTexs.begin(), m->baseTexs.end(), close);
    std::for_each(m->debugTexs.begin(), m->debugTexs.end(), close);
    std::for_each(std::begin(m->slotTexs), std::end(m->slotTexs), close);
    std::for_each(std::begin(m->pairedTexs), std::end(m->pairedTexs), close);
    delete m;
    geom->m_mtls = nullptr;
}

void MdlTexLoadModelTextures(CModelGeom *geom, BOOL flag80, HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
                             u32 instanceFlags) {
    Ready();
    MdlGeomMtls *m = Mtls(geom);
    u32 pathCount = (u32)geom->m_textureNames.size();
    // Loads what one layer or binding names. In the path word the low seven bits are the name and
    // 0x80 marks a cube map, so 0x83 is name 3 as a cube. In the slot word the low five bits are
    // the slot; a number beyond the slots means a plain texture, which all instances of the
    // geometry share.
    auto one = [&](u32 pathWord, u32 slotWord, u32 flags) {
        u32 index = pathWord & 0x7F;
        BOOL cube = (pathWord & 0x80) != 0;
        if (index >= pathCount)
            return;
        u32 slot = slotWord & 0x1F;
        if (slot >= MODEL_NUM_TEX_BLITIDS) {
            // The first use decides the flags: a later layer with the same name finds the texture
            // loaded and its own flags have no effect.
            if (!m->baseTexs[index])
                m->baseTexs[index] = Load(geom, index, cube, flags);
            return;
        }
        // A texture already in the slot, such as one from MdlTexSetBlitTexture, is kept.
        if (blitTexs[slot])
            return;
        if (!m->slotTexs[slot] && !(instanceFlags & MODEL_FLAG_NO_SLOT_TEXTURES)) {
            u32 slotFlags = flags | (cube ? 0u : (u32)GR_TEXTURE_ENABLE_MODIFICATION) | (flag80 ? 0x80u : 0u);
            m->slotTexs[slot] = Load(geom, index, cube, slotFlags);
            // Bit 0x20 asks for a companion, stored under the next name; it is loaded once and not
            // if this is the last name.
            if ((slotWord & 0x20) && !m->pairedTexs[slot] && index + 1 < pathCount)
                m->pairedTexs[slot] = Load(geom, index + 1, cube, 0);
        }
        // The geometry keeps the loaded texture and the instance gets its own clone, so instances
        // can differ. Cube maps, loaded without modification, are shared by a duplicated handle.
        if (m->slotTexs[slot])
            blitTexs[slot] = cube ? HandleDuplicate(m->slotTexs[slot]) : GrTextureClone(m->slotTexs[slot]);
    };
    // Runs on over all materials, since the layer tables are not split by material.
    u32 row = 0;
    for (const ModelLayeredMtl &mtl : geom->m_layeredMtls) {
        u32 flags = (mtl.secondary & 0x8) ? (u32)GR_TEXTURE_NO_MIP_LEVELS : 0u;
        for (u32 l = 0; l < mtl.layerCount; ++l, ++row)
            one(geom->m_layerTexNames[row], geom->m_layerBlends[row], flags);
    }
    for (const ModelBinaryTexture &t : geom->m_binaryTextures)
        one(t.nameIndex, t.blend, 0);
}

// Returns a handle the caller does not own. The instance's slot texture comes before the
// geometry's base texture, and the fallback stands in for a name out of range or a texture that
// was not loaded.
HGrTexture MdlTexResolve(const CModelGeom *geom, u32 pathWord, u32 slotWord,
                         const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS]) {
    u32 index = pathWord & 0x7F, slot = slotWord & 0x1F;
    Ready();
    if (index >= geom->m_textureNames.size())
        return s_fixedTexs[MDL_FIXED_TEX_FALLBACK];
    if (slot < MODEL_NUM_TEX_BLITIDS && blitTexs[slot])
        return blitTexs[slot];
    // A slot the instance keeps empty (no slot textures) never loaded its base texture.
    const MdlGeomMtls *m = geom->m_mtls;
    if (!m || index >= m->baseTexs.size() || !m->baseTexs[index])
        return s_fixedTexs[MDL_FIXED_TEX_FALLBACK];
    return m->baseTexs[index];
}

// ---- material sets -------------------------------------------------------------------------------

u32 MdlMtlBuildFlags(u32 instanceFlags) {
    // Textures load in the background only for models not yet shown, and not while synchronous
    // loading is on. The result is part of the cache key, so instances that differ here get
    // separate sets.
    u32 flags = ((instanceFlags & MODEL_FLAG_SHOWN) || s_syncLoad) ? 0u : (u32)MDL_MTL_ASYNC_LOAD;
    if (instanceFlags & MDL_FLAG_SYNC_TEXTURES)
        flags |= 0x1000;
    if (instanceFlags & MDL_FLAG_TEXTURE_80)
        flags |= 0x100;
    if (instanceFlags & MDL_FLAG_TEXTURE_100)
        flags |= 0x800;
    return flags;
}

unsigned MdlMtlEffectSlot(const CModelGeom *geom) {
    return (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_DISK_FILE) ? 1 : 0;
}

const ModelEffectTable *MdlMtlGetEffectTable(const CModelGeom *geom) {
    return ModelEffectsGetTable(MdlMtlEffectSlot(geom));
}

// Puts the set for this key into *set, from the geometry's cache or newly built, with one
// reference for the caller. The flags are input as well as output: they choose the build flags,
// then lose the old set's flags and gain the new one's.
void MdlMtlSetBuild(CModelGeom *geom, u32 key, const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
                    u32 transformCount, MdlMtlSet **set, u32 *flags) {
    ASSERT(blitTexs);
    Ready();
    MdlGeomMtls *g = Mtls(geom);
    u32 buildFlags = MdlMtlBuildFlags(*flags);
    for (MdlMtlSet *hit : g->sets) {
        // The slot handles are compared too, as the materials were made from them; instances with
        // different slot textures do not share a set.
        if (hit->key != key || hit->buildFlags != buildFlags ||
            !std::equal(hit->blitTexs, hit->blitTexs + MODEL_NUM_TEX_BLITIDS, blitTexs))
            continue;
        Unfree(hit);
        // Counted before the old set is released, because the two may be the same: the count goes
        // from 1 to 2 and back to 1 instead of touching 0 and landing in the free list.
        ++hit->refCount;
        ReleasePrevious(geom, set, flags);
        MoveToFront(g, hit);
        *flags |= hit->instanceFlags;
        *set = hit;
        // The list has just been reordered under this loop, so it has to end here.
        return;
    }
    MdlMtlSet *s = new MdlMtlSet;
    s->geom = geom;
    s->key = key;
    std::copy(blitTexs, blitTexs + MODEL_NUM_TEX_BLITIDS, s->blitTexs);
    s->buildFlags = buildFlags;
    s->refCount = 1;
    // Layered materials come first, then the compiled ones: with 3 layered, compiled material 1 is
    // entry 4. The geosets' material indices count in this order.
    size_t layered = geom->m_layeredMtls.size(), count = layered + geom->m_binaryMtls.size();
    s->mtls.assign(count, nullptr);
    s->constStart.assign(count, 0);
    s->constEnd.assign(count, 0);
    s->effects.assign(count, nullptr);
    const ModelEffectTable *table = MdlMtlGetEffectTable(geom);
    bool debug = key == MDL_KEY_DEBUG_MIPS || key == MDL_KEY_DEBUG_FLAT;
    // The set shares the table because the effect entries it stores are read against it later,
    // when constants are applied.
    if (!debug)
        s->effectTable = ModelEffectsShareTable(MdlMtlEffectSlot(geom));
    if (key == MDL_KEY_DEBUG_MIPS)
        LoadDebugTextures(geom);

    u32 row = 0;
    for (unsigned m = 0; m < layered; ++m) {
        const ModelLayeredMtl &mtl = geom->m_layeredMtls[m];
        // Holds the layer count under the limit before the builders below use it.
        ASSERT(mtl.layerCount < MDLEXP_MAX_MTL_SHADERS);
        HGrMaterial out;
        switch (key) {
        case MDL_KEY_DEBUG_MIPS: out = DebugLayered(geom, m, row); break;
        // A duplicate for each entry, so that MdlMtlSetDestroy can close them one by one.
        case MDL_KEY_DEBUG_FLAT: out = HandleDuplicate(s_fixedMtls[MDL_FIXED_MTL_FLAT]); break;
        case MDL_KEY_TRANSLUCENT:
            out = MdlMtlCreateLayeredTranslucent(geom, m, row, blitTexs, transformCount, buildFlags,
                                                 &s->instanceFlags);
            break;
        case MDL_KEY_EXTRA_LAYER: out = MdlMtlCreateLayeredEffect2(geom, m, row, blitTexs, buildFlags); break;
        default:
            out = MdlMtlCreateLayered(geom, m, row, key, blitTexs, transformCount, buildFlags,
                                      &s->instanceFlags);
            break;
        }
        ASSERT(out && "newMtls->mtls[i]");
        s->mtls[m] = out;
        row += mtl.layerCount;
    }
    u32 texture = 0, binding = 0;
    for (unsigned i = 0; i < geom->m_binaryMtls.size(); ++i) {
        const ModelBinaryMtl &mtl = geom->m_binaryMtls[i];
        HGrMaterial out;
        const u8 *effect = nullptr;
        if (key == MDL_KEY_DEBUG_MIPS)
            out = DebugBinary(geom, i, texture, binding);
        else if (key == MDL_KEY_DEBUG_FLAT)
            out = HandleDuplicate(s_fixedMtls[MDL_FIXED_MTL_FLAT]);
        else
            out = MdlMtlCreateBinary(geom, i, texture, binding, key, table, blitTexs, buildFlags, &effect);
        ASSERT(out && "newMtls->mtls[m_layeredMtls.mtlCount + i]");
        s->mtls[layered + i] = out;
        s->effects[layered + i] = effect;
        // The material's constants are the part of the shared list between these two marks; equal
        // marks mean it animates none.
        s->constStart[layered + i] = (u32)s->constants.size();
        AppendConstants(geom, s, i, effect);
        s->constEnd[layered + i] = (u32)s->constants.size();
        // Both run on whether or not the key used them, so the next material finds its own
        // textures and bindings.
        texture += mtl.textureCount;
        binding += mtl.bindingCount;
    }
    // The colour request is looked up by the whole key, and only for geometries with compiled
    // materials.
    u32 effectFlags = 0;
    if (!debug && key != MDL_KEY_TRANSLUCENT && key != MDL_KEY_EXTRA_LAYER && !geom->m_binaryMtls.empty() &&
        ModelEffectsGetLayerFlags(table, key, &effectFlags) && (effectFlags & MMET_EFFECT_SUBMODEL_COLOR))
        s->instanceFlags |= MDL_INSTANCE_FLAG_SUBMODEL_COLOR;
    // These cases overwrite what the layer builders gathered instead of adding to it.
    if (key == MDL_KEY_TRANSLUCENT)
        s->instanceFlags = MODEL_FLAG_COLOR_DIRTY;
    else if (key == MDL_KEY_EXTRA_LAYER || debug)
        s->instanceFlags = 0;

    // Linked before the old set is released, and the old set's flags are taken out before the new
    // ones go in; the other way round would lose flags that both have.
    g->sets.insert(g->sets.begin(), s);
    ReleasePrevious(geom, set, flags);
    *set = s;
    *flags |= s->instanceFlags;
}

void MdlMtlSetRelease(CModelGeom *geom, MdlMtlSet *set) {
    ASSERT(set->refCount && "mtl->refCount");
    MdlGeomMtls *g = geom->m_mtls;
    ASSERT(g && std::find(g->sets.begin(), g->sets.end(), set) != g->sets.end() &&
           "m_lMtls.IsLinked(mtl)");
    // Counts as a use even when the last reference goes, so an instance that builds the same set
    // again soon finds it early.
    MoveToFront(g, set);
    if (--set->refCount)
        return;
    set->releaseTime = s_clock;
    set->free = true;
    // Added at the end with the current clock, which keeps the list in order of release time.
    s_free.push_back(set);
}

void MdlMtlSetDestroy(MdlMtlSet *set) {
    ASSERT(!set->refCount);
    for (HGrMaterial m : set->mtls)
        if (m)
            HandleClose(m);
    // Takes the set off the free list and then off its geometry's list, so the geometry must still
    // exist.
    Unfree(set);
    MdlGeomMtls *g = set->geom->m_mtls;
    g->sets.erase(std::find(g->sets.begin(), g->sets.end(), set));
    delete set;
}

void MdlMtlSetPurge(i32 ticks) {
    // Summed in 64 bits. If the clock would pass the largest i32 or go below 0, it restarts at 0
    // and all free sets are dropped, since their release times would lie ahead of it.
    i64 clock = (i64)s_clock + ticks;
    if (clock > INT32_MAX || clock < 0) {
        s_clock = 0;
        MdlMtlSetFlushAll();
        return;
    }
    s_clock = (i32)clock;
    // The oldest is at the front, so the first set that has not expired ends the search.
    while (!s_free.empty() && s_clock - s_free.front()->releaseTime >= MDL_MTL_SET_EXPIRY)
        MdlMtlSetDestroy(s_free.front());
}

void MdlMtlSetFlushAll() {
    while (!s_free.empty())
        MdlMtlSetDestroy(s_free.front());
}

unsigned MdlMtlSetFreeCount() {
    return (unsigned)s_free.size();
}

// ---- globals -------------------------------------------------------------------------------------

void ModelSetTextureVariant(unsigned variant) {
    // Drops the unused sets so that none made under the old variant is picked up again; sets in
    // use are left as they are.
    if (variant != s_variant)
        MdlMtlSetFlushAll();
    s_variant = variant;
}

unsigned ModelGetTextureVariant() {
    return s_variant;
}

// Each enable needs one matching disable, and the new count is returned.
int ModelSetSyncTextureLoad(int enable) {
    return s_syncLoad += enable ? 1 : -1;
}

BOOL MdlTexIsSyncLoad() {
    return s_syncLoad != 0;
}

HGrTexture ModelCreateImpostorTexture(u32 textureFlags) {
    // One white DXT1 block: both colours white, every index 2.
    static const u32 kBlock[2] = {0xFFFFFFFF, 0xAAAAAAAA};
    // The levels of 4x4, 2x2 and 1x1 each take one whole block, so the same block serves all
    // three. Its equal colours select the mode where index 2 is their average, opaque white, and
    // index 3 would be transparent.
    static const void *const kLevels[3] = {kBlock, kBlock, kBlock};
    Coord2u dims{4, 4};
    return GrTextureCreate(kLevels, GR_FORMAT_DXT1, &dims, 3, textureFlags);
}
