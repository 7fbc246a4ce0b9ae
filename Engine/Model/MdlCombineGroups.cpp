// Combined geosets: vertices regrouped by the set of bones that skins them, the seams between
// parts snapped to one position and normal and welded where their texture coordinates agree, and
// one vertex buffer with its triangle lists per combination set.
#include <algorithm>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCombineInt.h"
#include "Engine/Model/MdlVertex.h"

namespace {

// The group of exactly these transforms in the set, added when new.
u32 FindGroup(MdlComboSet *set, u32 count, const u32 *transforms) {
    ASSERT(count >= 1 && count <= MDL_COMBINE_MAX_TRANSFORMS);
    // The key is the count followed by the transforms in ascending order, with unused places left
    // 0. Transforms {7, 3} give {2, 3, 7, 0, 0}, the same key as {3, 7}. The leading count keeps a
    // lone transform 0 apart from a padded place.
    std::array<u32, 5> key{count, 0, 0, 0, 0};
    // At most four: sorted in place by insertion.
    for (u32 i = 0; i < count; ++i) {
        u32 j = i + 1;
        for (; j > 1 && key[j - 1] > transforms[i]; --j)
            key[j] = key[j - 1];
        key[j] = transforms[i];
    }
    auto it = set->groupIndex.find(key);
    if (it != set->groupIndex.end())
        return it->second;
    MdlCombineGroup g;
    g.count = count;
    std::copy(key.begin() + 1, key.begin() + 1 + count, g.transforms);
    // Callers get an index rather than a reference, because the push_back below can move the
    // groups and leave references into the vector dangling.
    u32 index = (u32)set->groups.size();
    set->groups.push_back(g);
    set->groupIndex.emplace(key, index);
    return index;
}

// Marks are made in the skeleton's original bone numbering, the one group transforms are stored in
// until the vertex copy translates them.
void Use(MdlCombineState *st, u32 transform) {
    st->bones[transform].usage = MDL_BONE_USED;
}

void UseGroup(MdlCombineState *st, const MdlCombineGroup &g) {
    for (u32 i = 0; i < g.count; ++i)
        Use(st, g.transforms[i]);
}

// Returns the group number the part itself wrote in the vertex. It counts within that geoset only,
// so it has to go through geosetGroups before it can index set.groups.
u32 GroupOf(const MdlComboSet &set, u32 geoset, u32 vertex) {
    const ModelGeoset &g = *set.geosets[geoset];
    unsigned offset = MdlFvfComponentOffset(set.fvf, GR_FVF_GROUP);
    return MdlWord(g.vertices.data(), (size_t)vertex * set.vertexSize + offset);
}

}  // namespace

// Runs before the seam pass, which needs geosetGroups. Groups and colliders of cloths mark their
// bones as used at once. Geoset groups are only registered here, with no flag and no bone marked,
// so one that ends up without vertices costs nothing.
void IMdlCombineRegisterGroups(MdlCombineState *st) {
    for (MdlComboSet &set : st->sets) {
        for (const std::vector<u8> &cloth : set.cloths) {
            MdlClothLayout lay;
            bool ok = MdlClothMeasure(cloth.data(), cloth.size(), &lay);
            ASSERT(ok);
            u64 at = lay.transformsAt;
            // The transforms of all groups lie back to back, so at runs on from one group to the
            // next. Counts 2 and 1 read 12 bytes in total, which the assertion after the loop
            // checks against the layout.
            for (u32 g = 0; g < lay.groups; ++g) {
                u32 n = MdlWord(cloth.data(), lay.groupsAt + 4ull * g);
                u32 t[MDL_COMBINE_MAX_TRANSFORMS];
                for (u32 i = 0; i < n; ++i, at += 4)
                    Use(st, t[i] = MdlWord(cloth.data(), at));
                // Flag 2 keeps the group numbered and written out even when no vertex belongs to
                // it.
                set.groups[FindGroup(&set, n, t)].flags |= 2;
            }
            ASSERT(at == lay.transformsAt + 4ull * lay.transforms);
            for (u64 k = 0; k < lay.colliders; ++k) {
                u32 t = MdlWord(cloth.data(), lay.collidersAt + MDL_CLOTH_COLLIDER_BYTES * k);
                Use(st, t);
                // A collider hangs on a single bone, so it gets a group of one transform, shared
                // with vertices skinned by just that bone.
                set.groups[FindGroup(&set, 1, &t)].flags |= 2;
            }
        }
        for (const ModelGeoset *g : set.geosets) {
            std::vector<u32> map;
            size_t at = 0;
            for (u32 n : g->groupTransformCounts) {
                // Equal bone sets from different parts land on one group here, whatever order
                // their palettes list them in.
                map.push_back(FindGroup(&set, n, g->palette.data() + at));
                at += n;
            }
            ASSERT(at == g->palette.size());
            set.geosetGroups.push_back(std::move(map));
        }
        for (size_t c = 0; c < set.clouds.size() / MDL_CLOUD_BYTES; ++c) {
            i32 slot = (i32)MdlWord(set.clouds.data(), MDL_CLOUD_BYTES * c + 4);
            // The slot is compared as a signed number, so 0 and negative values mark no bone.
            if (slot > 0)
                Use(st, (u32)slot);
        }
    }
}

// Walks each geoset's vertices in order and cuts them into copies: runs of ordinary vertices
// sharing a group, and single seam vertices. With 10 vertices, a seam at 4 and the group changing
// at 6, the copies are 0-3, 4, 5 and 6-9. Seams are matched across all sets, welds only within
// one.
void IMdlCombineCollectSeams(MdlCombineState *st) {
    for (u32 s = 0; s < st->sets.size(); ++s) {
        MdlComboSet &set = st->sets[s];
        unsigned normalAt = MdlFvfComponentOffset(set.fvf, GR_FVF_NORMAL);
        for (u32 gi = 0; gi < set.geosets.size(); ++gi) {
            const ModelGeoset &g = *set.geosets[gi];
            u32 seam = 0, v = 0;
            while (v < g.vertexCount) {
                // A seam record is three words: the vertex, then the pair a, b that identifies the
                // seam. Records must be in ascending vertex order, since only the next one is
                // compared. Past the last record vertexCount serves as a limit no vertex reaches.
                u32 seamVertex = seam < g.seamCount ? MdlWord(g.seams.data(), 12ull * seam) : g.vertexCount;
                u32 group = set.geosetGroups[gi][GroupOf(set, gi, v)];
                if (v != seamVertex) {
                    u32 end = v + 1;
                    while (end < seamVertex && GroupOf(set, gi, end) == GroupOf(set, gi, v))
                        ++end;
                    // Only ordinary vertices mark their bones as used here. Bones met on seam
                    // vertices wait for IMdlCombineSeamGroups, which must be able to tell which
                    // ones something else needs.
                    UseGroup(st, set.groups[group]);
                    set.groups[group].copies.push_back((u32)set.copies.size());
                    set.groups[group].flags |= 1;
                    set.copies.push_back({end - v, v, gi, MDL_COMBINE_NONE});
                    v = end;
                    continue;
                }
                const u8 *vertex = g.vertices.data() + (size_t)v * set.vertexSize;
                u32 a = MdlWord(g.seams.data(), 12ull * seam + 4), b = MdlWord(g.seams.data(), 12ull * seam + 8);
                auto found = st->seamIndex.find({a, b});
                u32 sv;
                if (found == st->seamIndex.end()) {
                    sv = (u32)st->seams.size();
                    MdlCombineSeam fresh{a, b, {}, {}, {}, {}};
                    // The first occurrence found supplies the position and normal that the other
                    // occurrences take over when vertices are copied.
                    memcpy(fresh.position, vertex, 12);
                    memcpy(fresh.normal, vertex + normalAt, 12);
                    st->seams.push_back(std::move(fresh));
                    st->seamIndex.emplace(std::make_pair(a, b), sv);
                } else {
                    sv = found->second;
                }
                // Welded occurrences are recorded too, because their bones count when the seam's
                // common group is chosen.
                st->seams[sv].groups.emplace_back(s, group);
                u32 copy = (u32)set.copies.size();
                set.copies.push_back({1, v, gi, MDL_COMBINE_NONE});
                bool welded = false;
                for (u32 cmd : st->seams[sv].cmds) {
                    MdlCombineSeamCmd &c = st->cmds[cmd];
                    // Each set has its own vertex buffer, so a vertex of another set can't be
                    // shared, only given the same position and normal.
                    if (c.set != s)
                        continue;
                    const MdlCombineCopy &first = set.copies[c.copy];
                    const u8 *other = set.geosets[first.geoset]->vertices.data() +
                                      (size_t)first.first * set.vertexSize;
                    if (MdlVertexTexCoordsEqual(set.fvf, set.vertexSize, vertex, other)) {
                        c.welded.push_back(copy);
                        welded = true;
                        break;
                    }
                }
                // A vertex whose texture coordinates match no earlier one is written as its own
                // vertex. A welded copy joins no group's list and keeps MDL_COMBINE_NONE as its
                // seam, so it is never written and only its remap entry is set later.
                if (!welded) {
                    st->seams[sv].cmds.push_back((u32)st->cmds.size());
                    st->cmds.push_back({s, copy, {}});
                    set.copies[copy].seam = sv;
                    set.groups[group].copies.push_back(copy);
                    set.groups[group].flags |= 1;
                }
                ++seam;
                ++v;
            }
            ASSERT(seam == g.seamCount);
        }
    }
}

// Gives all written vertices of a seam the same bones, so they move together and the seam stays
// closed. It needs the bone marks of every set, so IMdlCombineCollectSeams must have finished. If
// the occurrences use {2, 5} and {5, 9} and nothing else uses 9, the seam goes to {2, 5}.
void IMdlCombineSeamGroups(MdlCombineState *st) {
    for (MdlCombineSeam &seam : st->seams) {
        u32 held[MDL_COMBINE_MAX_TRANSFORMS], count = 0;
        for (auto [s, gi] : seam.groups) {
            const MdlCombineGroup &g = st->sets[s].groups[gi];
            for (u32 i = 0; i < g.count; ++i) {
                u32 t = g.transforms[i];
                if (st->bones[t].usage == MDL_BONE_UNUSED || std::find(held, held + count, t) != held + count)
                    continue;
                // A vertex group holds at most four transforms, so further bones are logged and
                // left out, and those met first win.
                if (count == MDL_COMBINE_MAX_TRANSFORMS) {
                    LogMsg(LOG_TYPE_ERROR, "too many seam groups for combine");
                    continue;
                }
                held[count++] = t;
            }
        }
        // None of the seam's bones is in use elsewhere, so its vertices stay in their own groups
        // and those bones are marked now. Later seams in the list then see them as used.
        if (!count) {
            for (auto [s, gi] : seam.groups)
                UseGroup(st, st->sets[s].groups[gi]);
            continue;
        }
        for (u32 cmd : seam.cmds) {
            MdlCombineSeamCmd &c = st->cmds[cmd];
            MdlComboSet &set = st->sets[c.set];
            // This may add a group and move the vector, so it comes before the loop that takes
            // references into set.groups.
            u32 to = FindGroup(&set, count, held);
            for (MdlCombineGroup &g : set.groups) {
                auto it = std::find(g.copies.begin(), g.copies.end(), c.copy);
                if (it == g.copies.end())
                    continue;
                if (&g == &set.groups[to])
                    break;
                g.copies.erase(it);
                // Only the vertex flag is cleared. A group that a cloth uses keeps flag 2 and with
                // it its number.
                if (g.copies.empty())
                    g.flags &= ~1u;
                set.groups[to].copies.push_back(c.copy);
                set.groups[to].flags |= 1;
                break;
            }
        }
    }
}

// Numbers the flagged groups without gaps, so flags 1, 0, 2 give 0, none, 1. It has to follow the
// seam regrouping, which can still add, fill or empty groups.
void IMdlCombineNumberGroups(MdlCombineState *st) {
    bool logged = false;
    for (MdlComboSet &set : st->sets) {
        u32 next = 0;
        for (MdlCombineGroup &g : set.groups) {
            if (!g.flags)
                continue;
            g.index = next++;
            if (g.index > 255 && !logged) {
                LogMsg(LOG_TYPE_ERROR, "Too many groups for '%S'", st->display.c_str());
                logged = true;
            }
        }
    }
}

// Writes vertices group by group and records in remaps where each source vertex went, which the
// triangle lists then follow. Group numbers and the bones' final transform numbers must be
// assigned beforehand.
void IMdlCombineCopyVertices(MdlCombineState *st) {
    for (MdlComboSet &set : st->sets) {
        if (set.geosets.empty())
            continue;
        unsigned groupAt = MdlFvfComponentOffset(set.fvf, GR_FVF_GROUP);
        unsigned normalAt = MdlFvfComponentOffset(set.fvf, GR_FVF_NORMAL);
        // vertexTotal is an upper bound, since welded vertices are not written. With 100 source
        // vertices and 6 welded, the buffer is cut to 94 at the end.
        set.verts.assign((size_t)set.vertexTotal * set.vertexSize, 0);
        set.remaps.clear();
        for (const ModelGeoset *g : set.geosets)
            set.remaps.emplace_back(g->vertexCount, 0u);
        u32 out = 0;
        for (const MdlCombineGroup &g : set.groups) {
            for (u32 ci : g.copies) {
                const MdlCombineCopy &copy = set.copies[ci];
                const ModelGeoset &src = *set.geosets[copy.geoset];
                ASSERT(out + copy.count <= set.vertexTotal);
                for (u32 k = 0; k < copy.count; ++k) {
                    u8 *dst = set.verts.data() + (size_t)(out + k) * set.vertexSize;
                    memcpy(dst, src.vertices.data() + (size_t)(copy.first + k) * set.vertexSize, set.vertexSize);
                    // The copied vertex still holds its part's own group number, which is replaced
                    // by the number in the combined set.
                    IMdlCombineWrite(dst, groupAt, g.index);
                    set.remaps[copy.geoset][copy.first + k] = out + k;
                }
                // A seam copy is always one vertex, so out is its place. Position and normal are
                // replaced by the seam's, while the texture coordinates stay its own.
                if (copy.seam != MDL_COMBINE_NONE) {
                    const MdlCombineSeam &seam = st->seams[copy.seam];
                    u8 *dst = set.verts.data() + (size_t)out * set.vertexSize;
                    memcpy(dst, seam.position, 12);
                    memcpy(dst + normalAt, seam.normal, 12);
                    for (u32 cmd : seam.cmds) {
                        MdlCombineSeamCmd &c = st->cmds[cmd];
                        // Copies are numbered per set, so the copy number alone could match a
                        // command of another set.
                        if (&st->sets[c.set] != &set || c.copy != ci)
                            continue;
                        for (u32 w : c.welded) {
                            const MdlCombineCopy &other = set.copies[w];
                            ASSERT(other.count == 1 && other.seam == MDL_COMBINE_NONE);
                            // Triangles that used the welded vertex now point at the one written
                            // in its place.
                            set.remaps[other.geoset][other.first] = out;
                        }
                        c.welded.clear();
                    }
                }
                out += copy.count;
            }
        }
        set.vertexCount = out;
        set.verts.resize((size_t)out * set.vertexSize);

        for (int d = 0; d < 3; ++d) {
            set.tris[d].clear();
            if (!set.indexTotals[d])
                continue;
            for (u32 gi = 0; gi < set.geosets.size(); ++gi) {
                const ModelGeoset &g = *set.geosets[gi];
                // A level with the same index count as the one before has no list of its own, so
                // the search steps back to the level that does. With counts 300, 300, 120, level 1
                // reads list 0 and level 2 its own.
                int level = d;
                while (level && g.indexCount[level] == g.indexCount[level - 1])
                    --level;
                for (u16 i : g.indices[level])
                    set.tris[d].push_back((u16)set.remaps[gi][i]);
            }
            ASSERT(set.tris[d].size() == set.indexTotals[d]);
        }

        set.groupCounts.clear();
        set.transforms.clear();
        // The same flag test in the same order as the numbering, so entry i of groupCounts
        // describes the group whose index is i.
        for (const MdlCombineGroup &g : set.groups) {
            if (!g.flags)
                continue;
            set.groupCounts.push_back(g.count);
            for (u32 i = 0; i < g.count; ++i) {
                // Translates the original bone number to the one the compacted skeleton uses. A
                // bone that was never given a transform trips the assertion.
                u32 t = st->bones[g.transforms[i]].transform;
                ASSERT(t != MDL_COMBINE_NONE);
                set.transforms.push_back(t);
            }
        }
    }
}

void IMdlCombineWriteGeosets(MdlCombineState *st, CModelGeom *result) {
    for (const MdlComboSet &set : st->sets) {
        // A set can exist just for cloths or clouds, and it then adds no geoset to the result.
        if (set.geosets.empty()) {
            ASSERT(!set.cloths.empty() || !set.clouds.empty());
            continue;
        }
        ModelGeoset g{};
        g.materialIndex = set.resultMtl;
        g.vertexCount = set.vertexCount;
        g.fvf = set.fvf;
        g.vertices = set.verts;
        for (int d = 0; d < 3; ++d) {
            g.indexCount[d] = set.indexTotals[d];
            // A level as fine as the one before it stores no list of its own.
            if (!d || g.indexCount[d] != g.indexCount[d - 1])
                g.indices[d] = set.tris[d];
        }
        g.groupCount = (u32)set.groupCounts.size();
        g.groupTransformCounts = set.groupCounts;
        g.palette = set.transforms;
        g.paletteCount = (u32)g.palette.size();
        ASSERT(g.groupCount && g.paletteCount);
        result->m_geosets.push_back(std::move(g));
    }
    // Taken from the list rather than from the number of sets, because sets without geosets were
    // skipped.
    result->m_geoCount = (u32)result->m_geosets.size();
}
