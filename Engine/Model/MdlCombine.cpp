// Combining part geometries: gathering each part's objects into combination sets by material and
// visibility track, the merged texture and compiled-material path tables, the material tables of
// the result and the texture animations it keeps. Each part is gathered into a copy of the state
// and kept only when the whole part fits, so a refused part leaves nothing behind.
#include "Engine/Model/MdlCombine.h"

#include <algorithm>
#include <bit>

#include "Base/File/File.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlClothRec.h"
#include "Engine/Model/MdlCombineInt.h"
#include "Engine/Model/MdlInt.h"

namespace {

// Merges the objects of several part geometries into one result for a given skeleton. GatherParts
// fills an MdlCombineState part by part, with GetComboSet sorting each cloud, cloth and geoset
// into the set for its material and visibility track. MdlCombineGeometry then runs the later steps
// over that state in a fixed order: groups and seams, action points, visibility lists, bones,
// material tables, and last the vertices and objects. The sets point at the parts' own geosets, so
// the parts must stay alive and unchanged until the call ends.
constexpr u32 kTexFlagTransform = 0x800;
// Limits the layers of a layered material and the textures of a compiled one alike.
constexpr u32 kMaxLayers = 15;
constexpr u32 kMaxSetVertices = 65536;  // triangle lists index with u16

std::u16string Display(const std::u16string &name) {
    char16_t display[OS_MAX_PATH];
    FileDisplayNameInit(display, OS_MAX_PATH, name.c_str());
    return display;
}

// The reason a part is left out; always FALSE.
bool Refuse(const CModelGeom *part, const char *why) {
    LogMsg(LOG_TYPE_ERROR, "Model: part '%S' left out of the combination: %s",
           Display(part->m_name).c_str(), why);
    return false;
}

// Folds only A to Z; paths that differ in the case of other letters stay different keys.
std::u16string Lower(const std::u16string &s) {
    std::u16string out = s;
    for (char16_t &c : out)
        if (c >= u'A' && c <= u'Z')
            c = (char16_t)(c - u'A' + u'a');
    return out;
}

// The index of a path resolved against the part that names it; a name the part may not open, or
// one past its table, stands for no texture (it drew the fallback in the part too).
u32 Intern(MdlCombinePaths *table, const CModelGeom *part, const std::vector<std::u16string> &names,
           u32 nameIndex, bool *full) {
    if (nameIndex >= names.size())
        return MDL_COMBINE_NO_PATH;
    char16_t path[OS_MAX_PATH];
    if (!IMdlResolveName(part->m_name.c_str(), names[nameIndex], path))
        return MDL_COMBINE_NO_PATH;
    // The lower-case key finds the entry, while the table keeps the path as first spelled.
    std::u16string key = Lower(path);
    auto it = table->index.find(key);
    if (it != table->index.end())
        return it->second;
    // A path already in the table is still found when the table is full; only a new one sets full.
    // The return value is the same as for a name without a texture, so callers have to test full.
    if (table->paths.size() >= MDL_COMBINE_MAX_PATHS) {
        *full = true;
        return MDL_COMBINE_NO_PATH;
    }
    u32 index = (u32)table->paths.size();
    table->paths.push_back(path);
    table->index.emplace(std::move(key), index);
    return index;
}

// A layer's texture path: the first path met in a blit slot serves every later layer of that slot.
u32 InternLayerPath(MdlCombineState *st, const CModelGeom *part, u32 sourceWord, u32 slotWord,
                    bool *full) {
    u32 slot = slotWord & 0x1F;
    // Slot numbers from MODEL_NUM_TEX_BLITIDS up have no cache entry and are resolved layer by
    // layer.
    if (slot < MODEL_NUM_TEX_BLITIDS && st->texPaths.slotCache[slot] != MDL_COMBINE_NONE)
        return st->texPaths.slotCache[slot];
    // The low seven bits of the source word index the part's own name table.
    u32 index = Intern(&st->texPaths, part, part->m_textureNames, sourceWord & 0x7F, full);
    // A name that gave no path is not cached, so a later layer in the slot can still supply the
    // texture.
    if (slot < MODEL_NUM_TEX_BLITIDS && index != MDL_COMBINE_NO_PATH)
        st->texPaths.slotCache[slot] = index;
    return index;
}

u32 Rotl3(u32 h) {
    return std::rotl(h, 3);
}

// The array, hash and operation are compared for layered materials only; GetComboSet stores zeros
// there for compiled ones.
bool SameLayers(const std::vector<MdlCombineLayer> &a, const std::vector<MdlCombineLayer> &b,
                bool layered) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const MdlCombineLayer &x = a[i], &y = b[i];
        // Only the low five bits of the slot count, the same bits WriteMaterials stores.
        if (x.path != y.path || x.sourceWord != y.sourceWord || (x.slot & 0x1F) != (y.slot & 0x1F) ||
            x.flags != y.flags)
            return false;
        if (layered && (x.texArray != y.texArray || x.hash != y.hash || x.op != y.op))
            return false;
    }
    return true;
}

// The track is part of a set's identity: one material used on tracks 1 and 2 makes two sets, and
// so two materials in the result.
bool SameSet(const MdlComboSet &a, const MdlComboSet &b) {
    if (a.type != b.type || a.track != b.track)
        return false;
    if (a.type == 0) {
        const ModelLayeredMtl &x = a.layered, &y = b.layered;
        return x.flags == y.flags && x.secondary == y.secondary && x.sortGroup == y.sortGroup &&
               x.value == y.value && x.layerCount == y.layerCount && x.pixelShader == y.pixelShader &&
               SameLayers(a.layers, b.layers, true);
    }
    const ModelBinaryMtl &x = a.binary, &y = b.binary;
    // The interned file too: equal name indices of two parts may name different files.
    if (x.nameIndex != y.nameIndex || a.mtlPath != b.mtlPath || x.flags != y.flags ||
        x.secondary != y.secondary || x.value != y.value || x.textureCount != y.textureCount ||
        x.bindingCount != y.bindingCount || !SameLayers(a.layers, b.layers, false) ||
        a.constants.size() != b.constants.size())
        return false;
    for (size_t i = 0; i < a.constants.size(); ++i)
        if (a.constants[i].first != b.constants[i].first || a.constants[i].second != b.constants[i].second)
            return false;
    // Each bindings vector holds bindingCount entries, and the counts were found equal above, so
    // the index fits both.
    for (size_t i = 0; i < a.bindings.size(); ++i)
        if (a.bindings[i].hash != b.bindings[i].hash || a.bindings[i].value != b.bindings[i].value)
            return false;
    return true;
}

// Whether the instance lacks a slot texture the material needs.
bool MissesSlot(const MdlCombineState *st, const std::vector<MdlCombineLayer> &layers) {
    if (!(st->resultFlags & MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES))
        return false;
    for (const MdlCombineLayer &l : layers) {
        u32 slot = l.slot & 0x1F;
        if (slot < MODEL_NUM_TEX_BLITIDS && !st->slotPresence[slot])
            return true;
    }
    return false;
}

// Found covers a set just appended as well. Missing drops a single object and lets the part go on,
// while Refused ends the whole part.
enum class SetResult { Found, Missing, Refused };

// The combination set of a material and track (appended when new); Missing when the material needs
// a slot texture the instance lacks, Refused (logged) for material data the result cannot hold.
SetResult GetComboSet(MdlCombineState *st, const CModelGeom *part, u32 mtlIndex, u32 track,
                      u32 *setIndex) {
    MdlComboSet c;
    c.track = track;
    bool full = false;
    u32 layeredCount = (u32)part->m_layeredMtls.size();
    // Material indices run through the layered materials first and then the compiled ones: with 2
    // layered materials, index 3 is compiled material 1.
    if (mtlIndex < layeredCount) {
        c.type = 0;
        c.layered = part->m_layeredMtls[mtlIndex];
        // Materials do not store where their layers start, so the counts before them are summed.
        // With layer counts 2, 1 and 3, material 2 owns layers 3 to 5.
        u32 first = 0;
        for (u32 m = 0; m < mtlIndex; ++m)
            first += part->m_layeredMtls[m].layerCount;
        // Checked before any layer is read. The comma expression logs the reason and then yields
        // Refused.
        if (c.layered.layerCount > kMaxLayers || first + c.layered.layerCount > part->m_layerCount)
            return Refuse(part, "layers past the layer table"), SetResult::Refused;
        for (u32 l = first; l < first + c.layered.layerCount; ++l) {
            MdlCombineLayer layer{part->m_layerBlends[l], part->m_layerFlags[l], part->m_layerTexArray[l],
                                  part->m_layerTexHash[l], part->m_layerOps[l], part->m_layerTexNames[l], 0};
            if (layer.hash && !(layer.flags & kTexFlagTransform))
                return Refuse(part, "a transform hash on a layer without a texture transform"),
                       SetResult::Refused;
            c.layers.push_back(layer);
        }
        // Tested before any path is interned, so a dropped material neither takes a place in the
        // path table nor fills a slot's cache.
        if (MissesSlot(st, c.layers))
            return SetResult::Missing;
        for (MdlCombineLayer &l : c.layers)
            l.path = InternLayerPath(st, part, l.sourceWord, l.slot, &full);
        // The hash only narrows the search, and SameSet decides. Flags 0 with one layer of
        // operation 7 and flags 0 give 7 rotated left by 3, which is 56. Layer paths are left out
        // here and compared in SameSet.
        u32 h = c.layered.flags;
        for (const MdlCombineLayer &l : c.layers)
            h = Rotl3(h ^ l.op ^ l.flags);
        c.hash = h;
    } else if (mtlIndex - layeredCount < part->m_binaryMtls.size()) {
        c.type = 1;
        c.binary = part->m_binaryMtls[mtlIndex - layeredCount];
        // Textures and bindings start at the sum of the earlier counts, whereas constants carry
        // their own range.
        u32 firstTexture = 0, firstBinding = 0;
        for (u32 m = 0; m < mtlIndex - layeredCount; ++m) {
            firstTexture += part->m_binaryMtls[m].textureCount;
            firstBinding += part->m_binaryMtls[m].bindingCount;
        }
        const ModelBinaryMtl &b = c.binary;
        // The constant range is half open, so firstConstant equal to endConstant is valid and
        // means no constants.
        if (b.textureCount > kMaxLayers || firstTexture + b.textureCount > part->m_binaryTextures.size() ||
            firstBinding + b.bindingCount > part->m_bindings.size() || b.firstConstant > b.endConstant ||
            b.endConstant > part->m_binaryConstants.size())
            return Refuse(part, "compiled material past its tables"), SetResult::Refused;
        if (b.nameIndex >= part->m_mtlNames.size())
            return Refuse(part, "compiled material name index out of range"), SetResult::Refused;
        for (u32 t = firstTexture; t < firstTexture + b.textureCount; ++t) {
            const ModelBinaryTexture &tex = part->m_binaryTextures[t];
            c.layers.push_back({tex.blend, tex.layerFlags, 0, 0, 0, tex.nameIndex, 0});
        }
        if (MissesSlot(st, c.layers))
            return SetResult::Missing;
        c.constants.assign(part->m_binaryConstants.begin() + b.firstConstant,
                           part->m_binaryConstants.begin() + b.endConstant);
        c.bindings.assign(part->m_bindings.begin() + firstBinding,
                          part->m_bindings.begin() + firstBinding + b.bindingCount);
        c.mtlPath = Intern(&st->mtlPaths, part, part->m_mtlNames, b.nameIndex, &full);
        // A texture without a path is tolerated, but a compiled material without its file refuses
        // the part.
        if (c.mtlPath == MDL_COMBINE_NO_PATH)
            return Refuse(part, "a compiled material it may not open"), SetResult::Refused;
        for (MdlCombineLayer &l : c.layers)
            l.path = InternLayerPath(st, part, l.sourceWord, l.slot, &full);
        // Paths go into this hash: material path 2 with one texture path 1 gives 2 ^ 1 = 3,
        // rotated to 24.
        u32 h = c.mtlPath;
        for (const MdlCombineLayer &l : c.layers)
            h = Rotl3(h ^ l.path);
        c.hash = h;
    } else {
        return Refuse(part, "material index out of range"), SetResult::Refused;
    }
    // Tested before the set lookup, because a layer that did not fit carries the no-path value and
    // could match a set that truly has no texture.
    if (full)
        return Refuse(part, "more than 127 texture paths in the result"), SetResult::Refused;
    // Different sets can share a hash, so each candidate with this hash is compared in full.
    auto range = st->setHash.equal_range(c.hash);
    for (auto it = range.first; it != range.second; ++it)
        if (SameSet(st->sets[it->second], c)) {
            *setIndex = it->second;
            return SetResult::Found;
        }
    *setIndex = (u32)st->sets.size();
    // Sets are found by position, so the index must be the size before the push, and the hash is
    // read before c is moved away.
    st->setHash.emplace(c.hash, *setIndex);
    st->sets.push_back(std::move(c));
    return SetResult::Found;
}

// The visibility track (1-based, 0 none) of each geoset, cloud and cloth of a part.
struct PartTracks {
    // Each vector has one entry per object of its kind, indexed as in the part.
    std::vector<u32> geosets, clouds, cloths;
};

// Turns the lists, which name objects by track, into a track per object. An object named by
// several lists keeps the last one's track.
bool ReadTracks(const MdlCombineState *st, const CModelGeom *part, PartTracks *t) {
    t->geosets.assign(part->m_geoCount, 0);
    t->clouds.assign(part->m_sClouds, 0);
    t->cloths.assign(part->m_clothCount, 0);
    for (size_t list = 0; list < part->m_visLists.size(); ++list) {
        const std::vector<u32> &entries = part->m_visLists[list];
        u32 track = (u32)list + 1;
        // Entries are pairs of type and index; an odd word at the end is ignored.
        for (size_t k = 0; k + 1 < entries.size(); k += 2) {
            u32 type = entries[k], index = entries[k + 1];
            std::vector<u32> *target = nullptr;
            switch (type) {
            case MDL_VIS_GEOSET: target = &t->geosets; break;
            case MDL_VIS_CLOUD: target = &t->clouds; break;
            case MDL_VIS_CLOTH: target = &t->cloths; break;
            // Action points get no track here and skip the range checks below.
            case MDL_VIS_ACTION_POINT: continue;
            case MDL_VIS_UNSUPPORTED:
                LogMsg(LOG_TYPE_ERROR, "unsupported visobject");
                return Refuse(part, "a light on a visibility track");
            default: return Refuse(part, "a visibility entry of an unknown type");
            }
            if (index >= target->size())
                return Refuse(part, "a visibility entry names no object");
            // Reached only by entries that name an object, so a surplus list that is empty or
            // holds only action points does not refuse the part. List 0 is track 1, hence the
            // comparison with > and not >=.
            if (track > st->skel->m_visTrackCount)
                return Refuse(part, "more visibility tracks than the skeleton");
            (*target)[index] = track;
        }
    }
    return true;
}

// The comparison is unsigned, so a negative index stored in a word fails as well.
bool BoneOk(const MdlCombineState *st, u32 bone) {
    return bone < st->skel->m_boneCount;
}

bool GatherClouds(MdlCombineState *st, const CModelGeom *part, const PartTracks &tracks) {
    const u8 *clouds = part->m_clouds.data();
    u32 obstacle = 0, n = part->m_obstacleCount;
    // The obstacle section needs 24 bytes per obstacle: a 16-byte plane, a 4-byte drag and a
    // 4-byte type.
    if (part->m_clouds.size() < (size_t)MDL_CLOUD_BYTES * part->m_sClouds ||
        part->m_emitters.size() < (size_t)MDL_EMITTER_BYTES * part->m_emitterCount ||
        part->m_emitterCloud.size() < part->m_emitterCount ||
        part->m_obstacles.size() < 24ull * n)
        return Refuse(part, "particle tables short");
    for (u32 c = 0; c < part->m_sClouds; ++c) {
        const u8 *cloud = clouds + (size_t)MDL_CLOUD_BYTES * c;
        // Only a positive bone number is checked; zero and negative values pass through unchanged.
        i32 slot = (i32)MdlWord(cloud, 4);
        if (slot > 0 && !BoneOk(st, (u32)slot))
            return Refuse(part, "a particle cloud on a bone the skeleton lacks");
        // The negated comparison refuses a NaN scale too.
        if (!(MdlFloat(cloud, 16) >= 0))
            return Refuse(part, "a particle cloud of negative scale");
        u32 obstacles = MdlWord(cloud, 84);
        // The obstacles used so far never exceed n, so the subtraction cannot wrap.
        if (obstacles > n - obstacle)
            return Refuse(part, "cloud obstacles past the obstacle table");
        u32 setIndex;
        SetResult r = GetComboSet(st, part, MdlWord(cloud, 8), tracks.clouds[c], &setIndex);
        if (r == SetResult::Refused)
            return false;
        if (r == SetResult::Missing) {
            // A dropped cloud still steps over its obstacles; otherwise the next cloud would take
            // them as its own.
            obstacle += obstacles;
            continue;
        }
        // Taken only after GetComboSet, which may grow the vector of sets and move its elements.
        MdlComboSet &set = st->sets[setIndex];
        // The cloud's index within its set, taken before the append: the third cloud of a set gets
        // 2. Its emitters are tagged with this number and not with the part's cloud index.
        u32 local = (u32)(set.clouds.size() / MDL_CLOUD_BYTES);
        set.clouds.insert(set.clouds.end(), cloud, cloud + MDL_CLOUD_BYTES);
        // The stored emitters are sorted; their ordinals give back each cloud's own order.
        std::vector<u32> own;
        for (u32 e = 0; e < part->m_emitterCount; ++e)
            if (part->m_emitterCloud[e] == c)
                own.push_back(e);
        std::sort(own.begin(), own.end(),
                  [&](u32 a, u32 b) { return part->m_emitterOrdinal[a] < part->m_emitterOrdinal[b]; });
        for (u32 e : own) {
            const u8 *rec = part->m_emitters.data() + (size_t)MDL_EMITTER_BYTES * e;
            if (!BoneOk(st, MdlWord(rec, 0)))
                return Refuse(part, "an emitter on a bone the skeleton lacks");
            set.emitters.insert(set.emitters.end(), rec, rec + MDL_EMITTER_BYTES);
            set.emitterCloud.push_back(local);
        }
        // The three tables lie one after another. With n = 10, obstacle = 2 and 3 obstacles, the
        // planes are bytes 32 to 79, the drags 168 to 179 and the types 208 to 219.
        const u8 *ob = part->m_obstacles.data();
        set.planes.insert(set.planes.end(), ob + 16ull * obstacle, ob + 16ull * (obstacle + obstacles));
        set.drags.insert(set.drags.end(), ob + 16ull * n + 4ull * obstacle,
                         ob + 16ull * n + 4ull * (obstacle + obstacles));
        set.types.insert(set.types.end(), ob + 20ull * n + 4ull * obstacle,
                         ob + 20ull * n + 4ull * (obstacle + obstacles));
        obstacle += obstacles;
    }
    return true;
}

bool GatherCloths(MdlCombineState *st, const CModelGeom *part, const PartTracks &tracks) {
    u64 at = 0;
    for (u32 c = 0; c < part->m_clothCount; ++c) {
        const u8 *rec = part->m_cloths.data() + at;
        MdlClothLayout lay;
        // Records differ in length, so each is measured against what is left. Success means the
        // whole record fits, which makes the reads below valid and keeps the offset within the
        // section.
        if (!MdlClothMeasure(rec, part->m_cloths.size() - at, &lay))
            return Refuse(part, "a cloth record past its section");
        at += lay.bytes;
        u64 sum = 0;
        for (u32 g = 0; g < lay.groups; ++g) {
            u32 n = MdlWord(rec, lay.groupsAt + 4ull * g);
            // An empty group is refused as well as one that is too large.
            if (n < 1 || n > MDL_COMBINE_MAX_TRANSFORMS)
                return Refuse(part, "a cloth group of more than 4 transforms");
            sum += n;
        }
        // Groups take their transforms in sequence: groups of 2 and 3 need exactly 5.
        if (sum != lay.transforms)
            return Refuse(part, "cloth groups do not use its transforms exactly");
        for (u32 t = 0; t < lay.transforms; ++t)
            if (!BoneOk(st, MdlWord(rec, lay.transformsAt + 4ull * t)))
                return Refuse(part, "a cloth on a bone the skeleton lacks");
        for (u64 k = 0; k < lay.colliders; ++k)
            if (!BoneOk(st, MdlWord(rec, lay.collidersAt + MDL_CLOTH_COLLIDER_BYTES * k)))
                return Refuse(part, "a cloth collider on a bone the skeleton lacks");
        u32 setIndex;
        SetResult r = GetComboSet(st, part, MdlWord(rec, 8), tracks.cloths[c], &setIndex);
        if (r == SetResult::Refused)
            return false;
        // The record is copied whole, unlike geosets, which are kept by pointer. A cloth whose
        // material misses a slot texture is left out.
        if (r == SetResult::Found)
            st->sets[setIndex].cloths.emplace_back(rec, rec + lay.bytes);
    }
    return true;
}

bool GatherGeosets(MdlCombineState *st, const CModelGeom *part, const PartTracks &tracks) {
    for (u32 i = 0; i < part->m_geoCount; ++i) {
        const ModelGeoset &g = part->m_geosets[i];
        u32 setIndex;
        SetResult r = GetComboSet(st, part, g.materialIndex, tracks.geosets[i], &setIndex);
        if (r == SetResult::Refused)
            return false;
        if (r == SetResult::Missing)
            continue;
        MdlComboSet &set = st->sets[setIndex];
        // Clouds and cloths may already have created this set, so its vertex format is fixed by
        // its first geoset and not when the set is made.
        if (set.geosets.empty()) {
            if (!(g.fvf & GR_FVF_POSITION) || !(g.fvf & GR_FVF_GROUP) || !(g.fvf & GR_FVF_NORMAL) ||
                (g.fvf & GR_FVF_DIFFUSE))
                return Refuse(part, "a geoset without position, group and normal, or with colours");
            set.fvf = g.fvf;
            set.vertexSize = GrFvfGetVertexSize(g.fvf);
        } else if (set.fvf != g.fvf) {
            return Refuse(part, "geosets of one material in different vertex formats");
        }
        // The limit holds across all parts in the set, since its vertices share one range of
        // 16-bit indices, 0 to 65535.
        if (set.vertexTotal + g.vertexCount > kMaxSetVertices)
            return Refuse(part, "more than 65536 vertices of one material");
        size_t consumed = 0;
        for (u32 n : g.groupTransformCounts) {
            if (n < 1 || n > MDL_COMBINE_MAX_TRANSFORMS)
                return Refuse(part, "a vertex group of more than 4 transforms");
            consumed += n;
        }
        // Groups consume the palette in order, so a sum that is off would leave entries unused or
        // read past its end.
        if (consumed != g.palette.size())
            return Refuse(part, "a palette its vertex groups do not use exactly");
        for (u32 t : g.palette)
            if (!BoneOk(st, t))
                return Refuse(part, "a vertex group on a bone the skeleton lacks");
        // Seam items name vertices in ascending order.
        for (u32 s = 0; s < g.seamCount; ++s) {
            // An item is 12 bytes and starts with its vertex. The order is strict, so a vertex
            // named twice is refused too.
            u32 v = MdlWord(g.seams.data(), 12ull * s);
            if (v >= g.vertexCount || (s && v <= MdlWord(g.seams.data(), 12ull * (s - 1))))
                return Refuse(part, "seam items out of order or past the vertices");
        }
        // Stores a pointer into the part, not a copy.
        set.geosets.push_back(&g);
        set.vertexTotal += g.vertexCount;
        for (int l = 0; l < 3; ++l)
            set.indexTotals[l] += g.indexCount[l];
    }
    return true;
}

// One part into the state; FALSE (logged) when the part is refused.
bool GatherPart(MdlCombineState *st, const CModelGeom *part) {
    if (part->m_lightCount || part->m_lightningCount || part->m_streakSystemCount)
        return Refuse(part, "lights, lightnings or streaks");
    PartTracks tracks;
    if (!ReadTracks(st, part, &tracks))
        return false;
    // Merged before gathering because MissesSlot reads the result's flags: a part that sets
    // MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES has its own materials checked. Objects gathered from
    // earlier parts are not checked again.
    st->resultFlags |= part->m_geometryFlags;
    st->resultClass |= part->m_classFlags;
    if (!GatherClouds(st, part, tracks) || !GatherCloths(st, part, tracks) ||
        !GatherGeosets(st, part, tracks))
        return false;
    // Emitters name their cloud in one byte.
    size_t clouds = 0;
    // Counts the clouds of the parts already kept along with this one's, so the same part may fit
    // or not depending on what came before it.
    for (const MdlComboSet &set : st->sets)
        clouds += set.clouds.size() / MDL_CLOUD_BYTES;
    return clouds <= 256 || Refuse(part, "more than 256 particle clouds in the result");
}

void GatherParts(MdlCombineState *st, unsigned count, CModelGeom *const *parts, u32 *partFlags) {
    // Parts are taken in order, and earlier ones have first claim on path table places, slot
    // textures and vertex room.
    for (unsigned i = 0; i < count; ++i) {
        const CModelGeom *part = parts[i];
        partFlags[i] = 0;
        if (!part)
            continue;
        // Both signatures must match the skeleton's before bone and track numbers of the part mean
        // anything in it.
        if (part->m_signature[0] != st->skel->m_modelSignature) {
            DebugMsg("Unmatched skeletons for '%S' and '%S'", part->m_name.c_str(), st->skel->m_name.c_str());
            continue;
        }
        if (part->m_signature[1] != st->skel->m_visSignature) {
            DebugMsg("Unmatched visability for '%S' and '%S'", part->m_name.c_str(), st->skel->m_name.c_str());
            continue;
        }
        // The copy covers the sets, path tables, slot cache and merged flags, all of which
        // GatherPart may have changed before it refuses.
        MdlCombineState trial = *st;
        if (!GatherPart(&trial, part))
            continue;
        *st = std::move(trial);
        // Written only for a part that was kept; the others stay at 0.
        partFlags[i] = part->m_classFlags;
    }
}

// The order is kept, because the layer and material words of the result store positions in this
// table.
std::vector<std::u16string> PathTable(const MdlCombinePaths &table) {
    return table.paths;
}

// Layered materials are written in one pass and compiled ones in a second, each in set order. The
// resultMtl numbers given out in MdlCombineGeometry rely on exactly this order.
void WriteMaterials(const MdlCombineState *st, CModelGeom *r) {
    for (const MdlComboSet &c : st->sets) {
        if (c.type != 0)
            continue;
        ModelLayeredMtl m = c.layered;
        m.reserved = 0;
        r->m_layeredMtls.push_back(m);
        for (const MdlCombineLayer &l : c.layers) {
            r->m_layerBlends.push_back(l.slot & 0x1F);
            r->m_layerFlags.push_back(l.flags);
            r->m_layerTexArray.push_back(l.texArray);
            r->m_layerTexHash.push_back(l.hash);
            r->m_layerOps.push_back(l.op);
            // The name index in the low seven bits gives way to the merged path index and the
            // higher bits stay: source word 0x105 with path 3 becomes 0x103.
            r->m_layerTexNames.push_back(l.path | (l.sourceWord & ~0x7Fu));
        }
    }
    r->m_layerCount = (u32)r->m_layerFlags.size();
    u32 constant = 0;
    for (const MdlComboSet &c : st->sets) {
        if (c.type != 1)
            continue;
        ModelBinaryMtl m = c.binary;
        m.nameIndex = c.mtlPath;
        m.reserved = 0;
        // Ranges are rebuilt against the merged constant table: sets with 2 and 3 constants get 0
        // to 2 and 2 to 5, the end excluded.
        m.firstConstant = constant;
        constant += (u32)c.constants.size();
        m.endConstant = constant;
        r->m_binaryMtls.push_back(m);
        for (const MdlCombineLayer &l : c.layers)
            r->m_binaryTextures.push_back({l.flags, l.path | (l.sourceWord & ~0x7Fu), l.slot & 0x1F});
        for (const ModelBinaryConstant &k : c.constants)
            r->m_binaryConstants.push_back({k.first, k.second, 0, k.constantId, k.name});
        for (const ModelBinding &b : c.bindings)
            r->m_bindings.push_back({b.hash, 0, b.value});
    }
}

// The skeleton keeps the texture animations a layer or binding of the result names.
void CompactTexAnims(const CModelGeom *r, CModelSkel *skel) {
    // Looks in the result's layer hashes and bindings, so the materials must have been written
    // first.
    auto named = [&](u32 hash) {
        return std::find(r->m_layerTexHash.begin(), r->m_layerTexHash.end(), hash) != r->m_layerTexHash.end() ||
               std::any_of(r->m_bindings.begin(), r->m_bindings.end(),
                           [&](const ModelBinding &b) { return b.hash == hash; });
    };
    std::vector<std::vector<u8>> kept;
    // The hash is the word at byte 16, so a record shorter than 20 bytes has none and is dropped.
    // The others keep their order.
    for (std::vector<u8> &anim : skel->m_texAnims)
        if (anim.size() >= 20 && named(MdlWord(anim.data(), 16)))
            kept.push_back(std::move(anim));
    skel->m_texAnims = std::move(kept);
    skel->m_texAnimCount = (u32)skel->m_texAnims.size();
}

}  // namespace

// The head can fit while the arrays do not, so the full size is compared with room at the end. In
// that case out is already filled although the result is false.
bool MdlClothMeasure(const u8 *r, u64 room, MdlClothLayout *out) {
    MdlClothRecord c;
    if (!MdlClothReadHead(r, room, &c))
        return false;
    out->groups = c.groupCount;
    out->transforms = c.transformCount;
    out->groupsAt = c.groupsAt;
    out->transformsAt = c.transformsAt;
    out->collidersAt = c.collidersAt;
    out->colliders = c.colliderCount;
    out->bytes = c.bytes;
    return c.bytes <= room;
}

// The result must come in without geosets, cloths or lightnings; its flags are merged with those
// of the parts. The skeleton is changed too: its texture animations are cut down to those the
// result uses.
void MdlCombineGeometry(CModelGeom *result, unsigned count, CModelGeom *const *parts,
                        CModelSkel *skel, const u32 slotPresence[MODEL_NUM_TEX_BLITIDS],
                        u32 *partFlags) {
    ASSERT(result && skel && slotPresence && partFlags && (parts || !count));
    ASSERT(!result->m_geoCount && result->m_geosets.empty() && !result->m_clothCount &&
           !result->m_lightningCount);
    result->m_signature[0] = skel->m_modelSignature;
    result->m_signature[1] = skel->m_visSignature;

    MdlCombineState st;
    st.skel = skel;
    st.display = Display(skel->m_name);
    st.resultFlags = result->m_geometryFlags;
    st.resultClass = result->m_classFlags;
    st.slotPresence = slotPresence;
    for (const std::vector<u8> &bone : skel->m_bones) {
        MdlCombineBone b;
        // Reads 16 bytes from each bone record, so a record must be at least that long.
        memcpy(b.words, bone.data(), 16);
        st.bones.push_back(b);
    }
    // All later steps work on what this leaves in the state, including the case where no part was
    // kept.
    GatherParts(&st, count, parts, partFlags);
    result->m_geometryFlags = st.resultFlags | MODEL_GEOMETRY_FLAG_COMBINED;
    result->m_classFlags = st.resultClass;

    IMdlCombineRegisterGroups(&st);
    IMdlCombineCollectSeams(&st);
    IMdlCombineSeamGroups(&st);
    IMdlCombineNumberGroups(&st);
    // The visibility lists name the action points in their sorted places, read from the
    // skeleton before compaction replaces its points.
    const bool placed = IMdlCombineActionPoints(&st);
    // Written before the bones are compacted, so a failure there has to clear these lists again.
    if (placed)
        IMdlCombineVisLists(&st, result);
    // When the action points fail, the bones are not compacted at all. On either failure the
    // result keeps its signatures, flags and class flags but gets no materials or objects, and
    // partFlags keeps what gathering wrote.
    if (!placed || !IMdlCombineCompactBones(&st)) {
        result->m_visLists.clear();
        result->m_visListCount = 0;
        return;
    }

    result->m_textureNames = PathTable(st.texPaths);
    result->m_mtlNames = PathTable(st.mtlPaths);
    // Numbers the layered sets first and then the compiled ones: sets of types 1, 0, 1 get
    // materials 1, 0, 2.
    u32 mtl = 0;
    for (int type = 0; type < 2; ++type)
        for (MdlComboSet &c : st.sets)
            if (c.type == (u32)type)
                c.resultMtl = mtl++;
    WriteMaterials(&st, result);
    // Has to follow WriteMaterials, since it searches the hashes just written and would find none
    // before.
    CompactTexAnims(result, skel);

    IMdlCombineCopyVertices(&st);
    IMdlCombineWriteGeosets(&st, result);
    IMdlCombineWriteEmitters(&st, result);
    IMdlCombineWriteCloths(&st, result);
    result->m_transformCount = st.transformCount;
    // Tested after the emitters and cloths are written, when the counts describe the result and
    // not a single part.
    if (result->m_sClouds || result->m_clothCount)
        result->m_geometryFlags |= MODEL_GEOMETRY_FLAG_ANIMATED;
}
