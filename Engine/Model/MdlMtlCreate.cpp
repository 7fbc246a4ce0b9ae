// Construction of one model material, with the candidates a device may refuse and the fallbacks
// after them.
#include <algorithm>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlInt.h"
#include "Engine/Model/MdlBuild.h"
#include "Engine/Model/MdlMtl.h"
#include "Engine/Model/MdlMtlData.h"

namespace {

BOOL ValidateOnDefaultDevice(HGrMaterial material) {
    return GrDeviceValidateMaterial(nullptr, material);
}

// Shared by every construction in this file through Accept. It is never null, because the setter
// puts the default back when given null.
MdlMtlValidateFn s_validate = ValidateOnDefaultDevice;

// Texture flags of the layer conversions.
constexpr u32 FLAG_ARG_MODULATE = 0x02;
constexpr u32 FLAG_ARG_DIFFUSE = 0x20;
// Both bits are needed for a match in HasAlphaArgs; a layer with just one of them is not treated
// as modulated by the diffuse colour.
constexpr u32 FLAG_ALPHA_ARGS = FLAG_ARG_MODULATE | FLAG_ARG_DIFFUSE;  // modulate by the diffuse colour
// Bits removed from a stored layer's flags before it becomes a stage of a translucent candidate,
// where the stage's own state and operations are given instead.
constexpr u32 FLAG_STAGE_ARGS = 0x7B;
constexpr u32 FLAG_STAGE_ARGS_ALPHA_TEST = 0x4007B;
constexpr u32 FLAG_IDENTITY_ARGS = 0x200022;

constexpr unsigned SORT_OVERLAY = 11;
constexpr unsigned SORT_TRANSLUCENT = 15;
constexpr unsigned BLEND_ALPHA = 7;

bool HasAlphaArgs(u32 flags) {
    return (flags & FLAG_ALPHA_ARGS) == FLAG_ALPHA_ARGS;
}

// A candidate the device refuses is closed.
HGrMaterial Accept(HGrMaterial material) {
    // Null passes straight through, so a creation that failed and one the device refused look the
    // same to the caller, who then tries the next candidate.
    if (material && !s_validate(material)) {
        HandleClose(material);
        return nullptr;
    }
    return material;
}

// The fixed material is shared, so callers get their own handle to it and can close it like any
// other result.
HGrMaterial ErrorMaterial() {
    return HandleDuplicate(MdlMtlFixed(MDL_FIXED_MTL_ERROR));
}

// The stored layers of a layered material.
void FillLayers(const CModelGeom *geom, unsigned m, u32 firstRow,
                const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], MdlLayers *out) {
    // The layers of one material occupy consecutive rows of the geometry's layer arrays, starting
    // at firstRow. With firstRow 5 and two layers, rows 5 and 6 fill entries 0 and 1. The textures
    // put in are not referenced.
    const ModelLayeredMtl &mtl = geom->m_layeredMtls[m];
    out->count = mtl.layerCount;
    for (u32 l = 0; l < mtl.layerCount; ++l) {
        u32 row = firstRow + l;
        out->textures[l] = MdlTexResolve(geom, geom->m_layerTexNames[row], geom->m_layerBlends[row], blitTexs);
        out->ops[l] = geom->m_layerOps[row];
        out->flags[l] = MdlLayerFlags(geom, row);
        out->arrays[l] = (int)geom->m_layerTexArray[row];
        // The transform array may be shorter than the others; rows beyond it use transform 0.
        out->transforms[l] = row < geom->m_layerTransforms.size() ? (int)geom->m_layerTransforms[row] : 0;
    }
}

// A layer that draws no texture of its own and names no argument to draw instead.
bool DrawsNoTexture(u32 flags) {
    return (flags & GR_TEXFLAG_TEXTURE_IDENTITY) && !(flags & GR_TEXFLAG_OP_ARG_MASK);
}

// The texture a layer draws with: white for a layer without one, or one that draws none of its
// own, in every stage of every pass as in a single-pass material.
HGrTexture LayerTexture(const MdlLayers &l, unsigned layer) {
    if (!l.textures[layer] || DrawsNoTexture(l.flags[layer]))
        return MdlTexFixed(MDL_FIXED_TEX_WHITE);
    return l.textures[layer];
}

// One multi-pass candidate: the per-stage lists in pass order.
struct CStages {
    // Stages belong to passes by position: the first counts[0] stages go to pass 0, the next
    // counts[1] to pass 1, and so on. The counts must therefore add up to total by the time Create
    // runs, but Pass and Stage may be called in either order. The arrays hold at most 4 passes and
    // 8 stages.
    unsigned passes = 0;
    unsigned buffer[4];
    unsigned counts[4];
    unsigned total = 0;
    int args[8];
    HGrTexture textures[8];
    unsigned opA[8], opB[8];
    u32 flags[8];
    int arrays[8], transforms[8];

    void Pass(unsigned bufferValue, unsigned stages) {
        buffer[passes] = bufferValue;
        counts[passes++] = stages;
    }
    void Stage(int state, const MdlLayers &l, unsigned layer, unsigned a, unsigned b, u32 f) {
        args[total] = state;
        textures[total] = LayerTexture(l, layer);
        opA[total] = a;
        opB[total] = b;
        // LayerTexture has put white in for such a layer, so the flag that keeps a texture from
        // being drawn has to go as well.
        flags[total] = DrawsNoTexture(l.flags[layer]) ? f & ~GR_TEXFLAG_TEXTURE_IDENTITY : f;
        arrays[total] = l.arrays[layer];
        transforms[total++] = l.transforms[layer];
    }
    // Returns null when the device refuses the candidate; the caller then moves on.
    HGrMaterial Create(u32 materialFlags, unsigned sortOrder) const {
        return Accept(GrMaterialCreateMultiPass(passes, buffer, counts, total, args, textures, opA, opB,
                                                flags, arrays, transforms, materialFlags, sortOrder));
    }
};

unsigned VariantOp() {
    return ModelGetTextureVariant() == 1 ? 14 : 13;
}

}  // namespace

// Replaces the device check for later constructions; null restores the default one.
void MdlMtlSetValidateFn(MdlMtlValidateFn fn) {
    s_validate = fn ? fn : ValidateOnDefaultDevice;
}

// Chooses the sort order for the translucent form of a material. One that already blended or was
// an overlay gets 15, the others 11: order 2 with first operation 0 gives 11, with first operation
// 7 it gives 15.
unsigned MdlMtlSortOrder(unsigned sortOrder, unsigned firstOp) {
    bool blended = firstOp == 1 || firstOp == 2 || firstOp == 7 || firstOp == 8;
    return sortOrder == SORT_OVERLAY || blended ? SORT_TRANSLUCENT : SORT_OVERLAY;
}

// Makes a single-pass material from the layers. Textures and flags are adjusted in local copies,
// so the caller's arrays stay as they were and can serve another candidate. A null texFlags means
// no flags on any layer. The result does not go through Accept, which makes this the fallback
// after the validated candidates.
HGrMaterial MdlMtlCreate(unsigned layerCount, const HGrTexture *textures, const unsigned *ops,
                         const u32 *texFlags, const int *texArray, const int *texTransform,
                         u32 materialFlags, unsigned sortOrder) {
    ASSERT(layerCount && layerCount <= MDLEXP_MAX_MTL_SHADERS);
    HGrTexture tex[MDLEXP_MAX_MTL_SHADERS];
    u32 flags[MDLEXP_MAX_MTL_SHADERS];
    for (unsigned l = 0; l < layerCount; ++l) {
        tex[l] = textures[l];
        flags[l] = texFlags ? texFlags[l] : 0;
        // A layer that draws no texture of its own and names no argument to draw instead draws
        // white; so does a layer without a texture.
        if (DrawsNoTexture(flags[l])) {
            flags[l] &= ~GR_TEXFLAG_TEXTURE_IDENTITY;
            // Cleared so that the test below puts white in, as for a layer that had no texture.
            tex[l] = nullptr;
        }
        if (!tex[l])
            tex[l] = MdlTexFixed(MDL_FIXED_TEX_WHITE);
        // Under variant 1 such a layer modulates at double strength, and the half-colour flag goes
        // with it to balance the doubling. The flag is for the whole material, so one matching
        // layer is enough to raise it.
        if (ModelGetTextureVariant() == 1 && texFlags && HasAlphaArgs(flags[l])) {
            flags[l] = (flags[l] & ~FLAG_ARG_MODULATE) | GR_TEXFLAG_MODULATE_2X_ARG;
            materialFlags |= MDL_MTL_HALF_COLOR;
        }
    }
    return GrMaterialCreate(layerCount, tex, ops, flags, texArray, texTransform, materialFlags, sortOrder);
}

// Builds the ordinary form of a layered material, with the effect of key laid over it when key is
// nonzero. A material that asks for a pixel shader tries the program path first and takes the
// single-pass form when that gives null. A material without layers becomes the error material.
HGrMaterial MdlMtlCreateLayered(const CModelGeom *geom, unsigned m, u32 firstRow, u32 key,
                                const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], unsigned transformCount,
                                u32 buildFlags, u32 *setFlags) {
    const ModelLayeredMtl &mtl = geom->m_layeredMtls[m];
    if (!mtl.layerCount)
        return ErrorMaterial();
    MdlLayers layers;
    FillLayers(geom, m, firstRow, blitTexs, &layers);
    u32 effectFlags = 0;
    bool effect = false;
    // Overlays and materials whose first operation is 3 ignore the effect and are built plain. For
    // the rest the lookup rewrites the layer arrays and their count in place, so everything below
    // works on the changed layers.
    if (key && mtl.sortGroup != SORT_OVERLAY && layers.ops[0] != 3) {
        if (!ModelEffectsFindLayerEffect(MdlMtlGetEffectTable(geom), key, &layers.count, layers.textures,
                                         layers.ops, layers.flags, layers.arrays, layers.transforms,
                                         transformCount, setFlags, &effectFlags)) {
            LogMsg(LOG_TYPE_PERF, "no effect found for 0x%x", key);
            return ErrorMaterial();
        }
        // Remembered apart from the flags because the program path takes a null pointer to mean
        // that no effect applies, which differs from an effect whose flags are 0.
        effect = true;
    }
    u32 flags = buildFlags | mtl.flags;
    HGrMaterial out = nullptr;
    if (mtl.pixelShader == 1 || mtl.pixelShader == 2)
        out = MdlMtlCreateProgram(layers, flags, mtl.sortGroup, effect ? &effectFlags : nullptr, FALSE);
    if (!out)
        out = MdlMtlCreate(layers.count, layers.textures, layers.ops, layers.flags, layers.arrays,
                           layers.transforms, flags, mtl.sortGroup);
    ASSERT(out && "material");
    return out;
}

// Tries translucent forms from the closest to the crudest, each one only when those before it gave
// null: the program, the single blended pass, two special layer patterns, and at last the ordinary
// material without an effect.
HGrMaterial MdlMtlCreateLayeredTranslucent(const CModelGeom *geom, unsigned m, u32 firstRow,
                                           const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS],
                                           unsigned transformCount, u32 buildFlags, u32 *setFlags) {
    const ModelLayeredMtl &mtl = geom->m_layeredMtls[m];
    if (!mtl.layerCount)
        return ErrorMaterial();
    MdlLayers l;
    FillLayers(geom, m, firstRow, blitTexs, &l);
    u32 flags = buildFlags | mtl.flags;
    unsigned sort = MdlMtlSortOrder(mtl.sortGroup, l.ops[0]);
    HGrMaterial out = nullptr;
    if (mtl.pixelShader == 1 || mtl.pixelShader == 2)
        out = MdlMtlCreateProgram(l, flags, SORT_TRANSLUCENT, nullptr, TRUE);
    if (!out)
        out = MdlMtlCreateTranslucentFallback(l, flags, mtl.sortGroup);
    // Operation 0 followed by a diffuse-modulated 5 fits one blended pass when the layers trade
    // places: layer 1 becomes the first stage and layer 0 the second.
    if (!out && l.count == 2 && l.ops[0] == 0 && l.ops[1] == 5 && HasAlphaArgs(l.flags[1])) {
        CStages s;
        s.Pass(BLEND_ALPHA, 2);
        s.Stage(3075, l, 1, VariantOp(), 0, l.flags[1] & ~FLAG_STAGE_ARGS);
        s.Stage(9, l, 0, 19, 0, l.flags[0] & ~FLAG_STAGE_ARGS);
        out = s.Create(flags, sort);
    }
    // When every layer uses operation 3 and has none of the low three flag bits, operation 4 and
    // flags 0x12 take their place. An empty list would pass these tests too, but a material
    // without layers has already returned.
    if (!out && std::all_of(l.ops, l.ops + l.count, [](unsigned op) { return op == 3; }) &&
        std::none_of(l.flags, l.flags + l.count, [](u32 f) { return f & 0x7; })) {
        MdlLayers t = l;
        for (unsigned i = 0; i < t.count; ++i) {
            t.ops[i] = 4;
            t.flags[i] |= 0x12;
        }
        out = MdlMtlCreate(t.count, t.textures, t.ops, t.flags, t.arrays, t.transforms, flags, sort);
    }
    // Key 0 skips the effect lookup, and the stored sort group is used instead of the translucent
    // one.
    if (!out)
        out = MdlMtlCreateLayered(geom, m, firstRow, 0, blitTexs, transformCount, buildFlags, setFlags);
    return out;
}

// Builds the form for the extra-layer effect by appending one layer with the fixed clear texture
// to the stored ones.
HGrMaterial MdlMtlCreateLayeredEffect2(const CModelGeom *geom, unsigned m, u32 firstRow,
                                       const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 buildFlags) {
    const ModelLayeredMtl &mtl = geom->m_layeredMtls[m];
    if (!mtl.layerCount)
        return ErrorMaterial();
    MdlLayers l;
    FillLayers(geom, m, firstRow, blitTexs, &l);
    // The old count is the index of the new layer: two stored layers give extra = 2 and a count of
    // 3.
    unsigned extra = l.count++;
    l.textures[extra] = MdlTexFixed(MDL_FIXED_TEX_CLEAR);
    l.ops[extra] = 1;
    l.flags[extra] = 0;
    l.arrays[extra] = -1;
    l.transforms[extra] = 0;
    u32 flags = buildFlags | mtl.flags | MDL_MTL_EXTRA_LAYER;
    HGrMaterial out = nullptr;
    if (mtl.pixelShader == 1 || mtl.pixelShader == 2)
        out = MdlMtlCreateProgram(l, flags, mtl.sortGroup, nullptr, FALSE);
    // These forms pass sort order 0, not the stored group. A first layer with operation 0 skips
    // this step and goes to the plain white one below.
    if (!out && l.ops[0])
        out = MdlMtlCreate(l.count, l.textures, l.ops, l.flags, l.arrays, l.transforms, flags, 0);
    if (!out) {
        HGrTexture white = MdlTexFixed(MDL_FIXED_TEX_WHITE);
        // One layer is made, so only entry 0 of each array is read: white drawn with the first
        // layer's operation and flags.
        out = MdlMtlCreate(1, &white, l.ops, l.flags, l.arrays, l.transforms, flags, 0);
    }
    return out;
}

// Opens a compiled material and never passes a failure on as null: a refused name or a failed load
// is logged and gives the error material.
HGrMaterial MdlMtlCreateFromFile(const char16_t *folder, const char16_t *fileName, unsigned textureCount,
                                 const HGrTexture *textures, unsigned transformCount,
                                 const u32 *transforms, u32 flags) {
    // A name from the model opens beside it, never elsewhere; a replacement of the effect table
    // (folder NULL) as it stands.
    char16_t path[OS_MAX_PATH];
    // Copied first for the case without a folder; with one, a successful resolve writes the full
    // path over it.
    StrCopy(path, fileName, OS_MAX_PATH);
    if (folder && !IMdlResolveName(folder, fileName, path)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, folder);
        LogMsg(LOG_TYPE_ERROR, "Model: '%S' names a material it may not open", display);
        return ErrorMaterial();
    }
    if (ModelGetTextureVariant() == 0)
        flags |= MDL_MTL_VARIANT0;
    HGrMaterial out = GrMaterialCreateFromFile(path, textureCount, textures, transformCount, transforms, flags);
    if (!out) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, path);
        LogMsg(LOG_TYPE_ERROR, "Model: material '%S' could not be made", display);
        return ErrorMaterial();
    }
    return out;
}

// Builds a compiled material, either as the geometry stores it or, for a nonzero key with a loaded
// table, as the replacement that table names. *effect is set only when a replacement entry was
// used and points into the table's data, so the table has to outlive it.
HGrMaterial MdlMtlCreateBinary(const CModelGeom *geom, unsigned m, u32 firstTexture, u32 firstBinding,
                               u32 key, const ModelEffectTable *table,
                               const HGrTexture blitTexs[MODEL_NUM_TEX_BLITIDS], u32 buildFlags,
                               const u8 **effect) {
    ASSERT(effect && "effect");
    *effect = nullptr;
    const ModelBinaryMtl &mtl = geom->m_binaryMtls[m];
    u32 refCount = (u32)geom->m_binaryTextures.size();
    // The index is 64 bits wide so that firstTexture + t cannot wrap around and pass the range
    // check. An index past the end gets the fallback texture.
    auto ownTexture = [&](u64 index) {
        if (index >= refCount)
            return MdlTexFixed(MDL_FIXED_TEX_FALLBACK);
        const ModelBinaryTexture &t = geom->m_binaryTextures[index];
        return MdlTexResolve(geom, t.nameIndex, t.blend, blitTexs);
    };
    if (mtl.nameIndex >= geom->m_mtlNames.size())
        return ErrorMaterial();
    const char16_t *materialFile = geom->m_mtlNames[mtl.nameIndex].c_str();
    std::vector<HGrTexture> textures;
    std::u16string file;
    const char16_t *folder = geom->m_name.c_str();
    if (!key || !table || !table->data) {
        for (u32 t = 0; t < mtl.textureCount; ++t)
            textures.push_back(ownTexture((u64)firstTexture + t));
        file = materialFile;
    } else {
        // A key unknown to the table is reported apart from a known key that lacks an entry for
        // this one material, which is handled further down.
        if (!ModelEffectsHasKey(table, key)) {
            LogMsg(LOG_TYPE_ERROR, "no effect found for 0x%x", key);
            return ErrorMaterial();
        }
        const u8 *entry = nullptr;
        // A table identifies materials either by archive file id or by path, never both at once;
        // the flag decides which lookup and which file name form is used below.
        bool ids = ModelEffectsFlags(table) & MMET_FLAG_FILE_IDS;
        u32 fileId = 0;
        std::u16string relative;
        if (ids) {
            fileId = ExtractArchiveFileId(materialFile, nullptr);
            entry = ModelEffectsFindEntry(table, key, fileId, nullptr);
        } else {
            char16_t joined[OS_MAX_PATH], rel[OS_MAX_PATH];
            // The order matters: the first call fills joined, which the second turns into a path
            // relative to the art root.
            if (!IMdlResolveGeomName(geom, materialFile, joined) ||
                !PathMakeRelative(rel, 2, ModelEffectsGetArtRoot(), 0, joined, OS_MAX_PATH)) {
                char16_t display[OS_MAX_PATH];
                FileDisplayNameInit(display, OS_MAX_PATH, folder);
                LogMsg(LOG_TYPE_PERF, u"unable to create effect key for model %s", display);
                return ErrorMaterial();
            }
            StrLower(rel, OS_MAX_PATH);
            // The search key is lower case and without a leading dot and slash, so ./Unit/A is
            // looked up as unit/a.
            relative = (rel[0] == u'.' && PathIsSlash(rel[1])) ? rel + 2 : rel;
            entry = ModelEffectsFindEntry(table, key, 0, relative.c_str());
        }
        ModelEffectEntry e{};
        if (entry)
            e = ModelEffectsReadEntry(table, entry);
        // An entry that names no file, by a zero id or an empty path, counts as missing.
        if (!entry || (ids ? !e.fileId : e.path.empty())) {
            if (ids)
                LogMsg(LOG_TYPE_PERF, "binary material 0x%x lacks effect entry for for 0x%x", fileId, key);
            else
                LogMsg(LOG_TYPE_PERF, u"binary material '%s' lacks effect entry for 0x%x", relative.c_str(), key);
            return ErrorMaterial();
        }
        if (ids) {
            char16_t name[3];
            FileMakeArchivePath(e.fileId, name);
            // The length is given, so all three units are taken as they are, with no search for a
            // terminator.
            file.assign(name, 3);
        } else {
            file = std::u16string(ModelEffectsGetArtRoot()) + e.path;
        }
        // Each texture of a replacement comes from the table or from the material's own list. With
        // firstTexture 10 and textureCount 3, own index 1 is stored texture 11, while index 3 is
        // out of range and gets the fallback.
        for (u32 t = 0; t < e.texCount; ++t) {
            u32 index = ModelEffectsWord(e.texIndex, t);
            if (ModelEffectsWord(e.texTypes, t) == MMET_TEX_TABLE)
                textures.push_back(table->textures[index]);
            else
                textures.push_back(index < mtl.textureCount ? ownTexture((u64)firstTexture + index)
                                                            : MdlTexFixed(MDL_FIXED_TEX_FALLBACK));
        }
        *effect = entry;
    }
    std::vector<u32> transforms;
    // Stops at the end of the stored bindings even when the material claims more.
    for (u32 b = 0; b < mtl.bindingCount && firstBinding + b < geom->m_bindings.size(); ++b)
        transforms.push_back(geom->m_bindings[firstBinding + b].reserved);
    // A replacement's path is already complete, and the names in a combined geometry were resolved
    // against their parts. Both are opened without a folder, since resolving them again would go
    // against the wrong base.
    bool asItStands = *effect || (geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED);
    return MdlMtlCreateFromFile(asItStands ? nullptr : folder, file.c_str(), (unsigned)textures.size(),
                                textures.data(), (unsigned)transforms.size(), transforms.data(),
                                buildFlags | mtl.flags);
}

// Picks the form by device capability: with both capabilities the embedded program, with pixel
// programs alone a prebuilt material blob, otherwise fixed stages. Only one program form is tried;
// if it does not suit the layer count or the device refuses it, the fixed multi-pass form follows.
// The result can still be null, and callers must be ready for that.
HGrMaterial MdlMtlCreateProgram(const MdlLayers &layers, u32 flags, unsigned sortOrder,
                                const u32 *effectFlags, BOOL translucent) {
    u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // Only sort order 2 counts as opaque, and a translucent request overrides it.
    bool opaque = sortOrder == 2 && !translucent;
    // Programs and compiled materials take a texture in every place.
    HGrTexture textures[MDLEXP_MAX_MTL_SHADERS];
    for (unsigned l = 0; l < layers.count; ++l)
        textures[l] = layers.textures[l] ? layers.textures[l] : MdlTexFixed(MDL_FIXED_TEX_WHITE);
    HGrMaterial out = nullptr;
    if ((caps & MDL_CAPS_PIXEL_PROGRAMS) && (caps & MDL_CAPS_PROGRAM_BLEND)) {
        // Only two layers fit the program. Other counts leave out null and go to the multi-pass
        // form without trying the blobs.
        if (layers.count == 2) {
            HGrMaterialProgram program = MdlTexProgram();
            unsigned count = 2, blend = opaque ? 0 : BLEND_ALPHA;
            out = Accept(GrMaterialCreateProgram(1, &program, nullptr, &count, textures, layers.flags,
                                                 layers.arrays, layers.transforms, &blend,
                                                 flags | MDL_MTL_PROGRAM, sortOrder));
        }
    } else if (caps & MDL_CAPS_PIXEL_PROGRAMS) {
        bool variant1 = ModelGetTextureVariant() == 1;
        const u8 *blob = nullptr;
        unsigned bytes = 0;
        if (layers.count == 2) {
            blob = opaque ? (variant1 ? kMdlBlobOpaque1 : kMdlBlobOpaque0)
                          : (variant1 ? kMdlBlobBlended1 : kMdlBlobBlended0);
            // One size serves all four two-layer blobs, so they must keep the same length.
            bytes = sizeof kMdlBlobOpaque0;
        } else if (layers.count == 3 && layers.ops[2] == 14 && variant1) {
            blob = kMdlBlobThree;
            bytes = sizeof kMdlBlobThree;
        }
        if (blob)
            out = Accept(GrMaterialCreateFromData(bytes, blob, layers.count, textures, 0, nullptr, flags));
    }
    // Receives the original layers, not the filled texture list, because CStages puts white in by
    // itself.
    if (!out)
        out = MdlMtlCreateFixedMultiPass(layers, flags, sortOrder, effectFlags, translucent);
    return out;
}

// Lays the layers out as fixed stages: one pass of one stage for two layers, passes of 1 and 2
// stages for three, and of 1, 2 and 2 for the last form. Layer 0 gets no stage in any of them; the
// first pass draws layer 1, and each later pass draws one further layer with layer 1 repeated
// behind it. Fewer than two layers give null.
HGrMaterial MdlMtlCreateFixedMultiPass(const MdlLayers &l, u32 flags, unsigned sortOrder,
                                       const u32 *effectFlags, BOOL translucent) {
    if (l.count < 2)
        return nullptr;
    unsigned blend = sortOrder == 2 && !translucent ? 0 : BLEND_ALPHA;
    // Bit 0 of the effect flags changes only the stage of the last layer, and only with three
    // layers or more; null flags count as no effect.
    bool eff = effectFlags && (*effectFlags & 1);
    auto carried = [&](unsigned layer) { return l.flags[layer] | GR_TEXFLAG_CARRIED; };
    // As the blend of a whole pass, a layer's operation 3 is replaced by 4; the others carry over
    // unchanged.
    auto passOp = [&](unsigned layer) { return l.ops[layer] == 3 ? 4u : l.ops[layer]; };
    auto opB = [&](unsigned layer) { return l.ops[layer] == 7 ? 21u : 16u; };
    CStages s;
    if (l.count == 2) {
        s.Pass(blend, 1);
        s.Stage(0x603, l, 1, 14, 14, l.flags[1]);
    } else if (l.count == 3) {
        s.Pass(blend, 1);
        s.Pass(passOp(2), 2);
        s.Stage(3075, l, 1, VariantOp(), 14, l.flags[1]);
        s.Stage(eff ? 771 : 3, l, 2, eff ? 13 : 0, opB(2), carried(2));
        s.Stage(2, l, 1, 16, 14, carried(1));
    } else {
        s.Pass(blend, 1);
        s.Pass(passOp(2), 2);
        s.Pass(passOp(3), 2);
        s.Stage(3075, l, 1, VariantOp(), 14, l.flags[1]);
        s.Stage(3, l, 2, 0, opB(2), carried(2));
        s.Stage(2, l, 1, 16, 14, carried(1));
        s.Stage(eff ? 771 : 3, l, 3, eff ? 13 : 0, opB(3), carried(3));
        s.Stage(2, l, 1, 16, 14, carried(1));
    }
    return s.Create(flags, sortOrder);
}

// Puts one to four layers into a single alpha-blended pass. It takes only a first operation of 0,
// 1, 2, 7 or 8 followed by 13 or 14 throughout, and returns null for anything else so that the
// caller can try its next form.
HGrMaterial MdlMtlCreateTranslucentFallback(const MdlLayers &l, u32 flags, unsigned sortOrder) {
    if (!l.count || l.count > 4)
        return nullptr;
    unsigned first = l.ops[0];
    if (!(first == 0 || first == 1 || first == 2 || first == 7 || first == 8))
        return nullptr;
    for (unsigned i = 1; i < l.count; ++i)
        if (l.ops[i] != 13 && l.ops[i] != 14)
            return nullptr;
    // One diffuse-modulated layer anywhere is enough to change the first stage.
    bool alpha = std::any_of(l.flags, l.flags + l.count, HasAlphaArgs);
    CStages s;
    // With such a layer and first operation 0 the state is 0x621; without one and with first
    // operation 1 it is 0x203.
    int state = (alpha ? 0x601 : 0x201) | (first ? 2 : 0x20);
    s.Stage(state, l, 0, alpha ? VariantOp() : 0, 13, l.flags[0] & ~FLAG_STAGE_ARGS_ALPHA_TEST);
    // A layer with all the identity bits set gets no stage; a partial match still does.
    for (unsigned i = 1; i < l.count; ++i)
        if ((l.flags[i] & FLAG_IDENTITY_ARGS) != FLAG_IDENTITY_ARGS)
            s.Stage(1, l, i, l.ops[i], 16, l.flags[i] & ~FLAG_STAGE_ARGS_ALPHA_TEST);
    // Added after the stages because skipped layers make the count known only now: three layers
    // with one skipped give a pass of 2.
    s.Pass(BLEND_ALPHA, s.total);
    return s.Create(flags, MdlMtlSortOrder(sortOrder, first));
}
