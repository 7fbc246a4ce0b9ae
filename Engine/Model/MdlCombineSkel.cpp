// The composite skeleton cut down to the bones a combined geometry uses, its action points
// rebuilt from its own and those of the particle emitters, the visibility lists naming the
// result's objects, and the result's particle clouds, emitters and cloths.
#include <algorithm>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlCombineInt.h"

namespace {

// Fits a composite skeleton and the geometry combined from it to each other, with MdlCombineState
// carrying the numbering between steps. IMdlCombineActionPoints merges and numbers the action
// points and marks the bones they sit on. IMdlCombineVisLists pairs that numbering with the
// skeleton's old points, so it belongs before IMdlCombineCompactBones replaces them. Compaction
// renumbers the bones and hands out transform indexes, which the emitter and cloth writers then
// store in place of bone indexes.
constexpr u32 kParentOnly = 0x10000000;
// Bits of a bone's fourth word that survive compaction; the rest of the word is built anew.
constexpr u32 kKeptBits = 0xC0000000;
// Largest value of the one-byte fields filled here: an emitter's point, a bone's pop count and the
// depth left open at the end.
constexpr u32 kByteLimit = 255;

bool Fail(const MdlCombineState *st, const char *why) {
    LogMsg(LOG_TYPE_ERROR, "Model: '%S' cannot be combined: %s", st->display.c_str(), why);
    return false;
}

// The skeleton's bone records over the new words of the kept bones, each with its own tracks.
void RebuildBones(const MdlCombineState *st, CModelSkel *skel) {
    // Needs the final words and new indexes in st->bones, and one m_bones record per entry, since
    // b indexes both. It can run once per skeleton: the records are moved out and the old
    // numbering is lost.
    std::vector<std::vector<u8>> kept;
    for (size_t b = 0; b < st->bones.size(); ++b) {
        const MdlCombineBone &bone = st->bones[b];
        if (bone.newIndex == MDL_COMBINE_NONE)
            continue;
        std::vector<u8> rec = std::move(skel->m_bones[b]);
        memcpy(rec.data(), bone.words, 16);
        kept.push_back(std::move(rec));
    }
    skel->m_bones = std::move(kept);
    skel->m_boneCount = (u32)skel->m_bones.size();
    for (std::vector<u8> &list : skel->m_boneLists) {
        if (list.size() < 16)
            continue;
        u32 n = MdlWord(list.data(), 12);
        // The stored count is held to the bytes present, so a count past the list's end stops at
        // the last whole entry.
        for (u32 i = 0; i < n && 16 + 4ull * (i + 1) <= list.size(); ++i) {
            u32 oneBased = MdlWord(list.data(), 16 + 4ull * i);
            // Entries are one-based, 0 meaning no bone. Entry 5 names bone 4; if its new index is
            // 2, the entry becomes 3. A dropped or out-of-range bone becomes 0, so the list keeps
            // its length.
            u32 to = oneBased && oneBased <= st->bones.size() ? st->bones[oneBased - 1].newIndex : MDL_COMBINE_NONE;
            IMdlCombineWrite(list.data(), 16 + 4ull * i, to == MDL_COMBINE_NONE ? 0 : to + 1);
        }
    }
}

}  // namespace

void IMdlCombineVisLists(MdlCombineState *st, CModelGeom *result) {
    const CModelSkel *skel = st->skel;
    std::vector<std::vector<u32>> lists(skel->m_visTrackCount);
    // Tracks are one-based: 0 means no track, and a number past the track count is dropped.
    auto add = [&](u32 track, u32 type, u32 index) {
        if (track && track <= lists.size()) {
            lists[track - 1].push_back(type);
            lists[track - 1].push_back(index);
        }
    };
    if (!(st->resultFlags & MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES))
        for (u32 i = 0; i < skel->m_actionPointCount; ++i) {
            const u8 *p = skel->m_actionPoints.data() + (size_t)MDL_ACTION_POINT_BYTES * i;
            if (MdlWord(p, 0))
                add(MdlWord(p, 20), MDL_VIS_ACTION_POINT, st->skelPoints[i]);
        }
    // These counters follow the order in which the result's objects are laid out, and they advance
    // even when add drops the entry. A set's geosets count as one object: sets holding 2, 0 and 1
    // geosets give indexes 0, none and 1.
    u32 geoset = 0, cloth = 0, cloud = 0;
    for (const MdlComboSet &set : st->sets) {
        if (!set.geosets.empty())
            add(set.track, MDL_VIS_GEOSET, geoset++);
        for (size_t c = 0; c < set.cloths.size(); ++c)
            add(set.track, MDL_VIS_CLOTH, cloth++);
        for (size_t c = 0; c < set.clouds.size() / MDL_CLOUD_BYTES; ++c)
            add(set.track, MDL_VIS_CLOUD, cloud++);
    }
    result->m_visLists = std::move(lists);
    result->m_visListCount = (u32)result->m_visLists.size();
}

bool IMdlCombineActionPoints(MdlCombineState *st) {
    const CModelSkel *skel = st->skel;
    struct Point {
        u8 bytes[MDL_ACTION_POINT_BYTES];
        u32 bone, emitter, skelIndex;
    };
    std::vector<Point> points;
    if (!(st->resultFlags & MODEL_GEOMETRY_FLAG_NO_SLOT_TEXTURES))
        for (u32 i = 0; i < skel->m_actionPointCount; ++i) {
            Point p;
            memcpy(p.bytes, skel->m_actionPoints.data() + (size_t)MDL_ACTION_POINT_BYTES * i, sizeof p.bytes);
            p.bone = MdlWord(p.bytes, 16);
            p.emitter = MDL_COMBINE_NONE;
            p.skelIndex = i;
            points.push_back(p);
        }
    u32 emitters = 0;
    for (const MdlComboSet &set : st->sets)
        for (size_t e = 0; e < set.emitters.size() / MDL_EMITTER_BYTES; ++e) {
            const u8 *rec = set.emitters.data() + MDL_EMITTER_BYTES * e;
            // The zeroed record leaves words 0 and 20 at 0, so an emitter's point has no
            // visibility track. Just the position and the bone are taken from the emitter.
            Point p{};
            memcpy(p.bytes + 4, rec + 4, 12);
            p.bone = MdlWord(rec, 0);
            IMdlCombineWrite(p.bytes, 16, p.bone);
            p.emitter = emitters++;
            p.skelIndex = MDL_COMBINE_NONE;
            points.push_back(p);
        }
    for (const Point &p : points) {
        if (p.bone >= st->bones.size())
            return Fail(st, "an action point on a bone the skeleton lacks");
        MdlCombineBone &bone = st->bones[p.bone];
        // A bone that merely carries a point must survive compaction but gets no transform, hence
        // parent-only.
        if (bone.usage == MDL_BONE_UNUSED)
            bone.usage = MDL_BONE_PARENT_ONLY;
        if (++bone.points >= MDL_COMBINE_MAX_BONE_POINTS)
            return Fail(st, "more than 30 action points on a bone");
    }
    // Puts each bone's points in one run, in bone order, to match the per-bone counts that
    // compaction stores. Stability keeps the skeleton's own points ahead of the emitters' on the
    // same bone.
    std::stable_sort(points.begin(), points.end(), [](const Point &a, const Point &b) { return a.bone < b.bone; });
    st->actionPoints.clear();
    st->emitterPoints.assign(emitters, 0);
    st->skelPoints.assign(skel->m_actionPointCount, MDL_COMBINE_NONE);
    for (u32 i = 0; i < points.size(); ++i) {
        st->actionPoints.insert(st->actionPoints.end(), points[i].bytes, points[i].bytes + MDL_ACTION_POINT_BYTES);
        if (points[i].skelIndex != MDL_COMBINE_NONE)
            st->skelPoints[points[i].skelIndex] = i;
        if (points[i].emitter != MDL_COMBINE_NONE) {
            // Emitters keep their point in one byte.
            if (i > kByteLimit)
                return Fail(st, "an emitter past the first 256 action points");
            st->emitterPoints[points[i].emitter] = i;
        }
    }
    return true;
}

bool IMdlCombineCompactBones(MdlCombineState *st) {
    CModelSkel *skel = st->skel;
    std::vector<MdlCombineBone> &bones = st->bones;
    u32 count = (u32)bones.size();
    // RebuildBones indexes these files' records by the composite's bone numbers, so the counts
    // must agree.
    for (const CModelSkel *kin : skel->m_lineage)
        if (kin->m_boneCount != count || kin->m_bones.size() != count)
            return Fail(st, "an animation file of another bone count");
    // Walking from the last bone to the first lets one pass mark whole ancestor chains, as parents
    // precede their children. With a chain 0, 1, 2 where bone 2 alone is used, 2 marks 1 and then
    // 1 marks 0. The parent byte is one-based; 0 is a root.
    for (u32 b = count; b-- > 0;) {
        u32 parent = bones[b].words[3] & 0xFF;
        if (bones[b].usage != MDL_BONE_UNUSED && parent) {
            if (parent > count)
                return Fail(st, "a bone's parent past the bones");
            if (bones[parent - 1].usage == MDL_BONE_UNUSED)
                bones[parent - 1].usage = MDL_BONE_PARENT_ONLY;
        }
    }
    std::vector<u32> stack;
    u32 nextBone = 0, nextTransform = 0;
    for (u32 b = 0; b < count; ++b) {
        MdlCombineBone &bone = bones[b];
        bone.transform = MDL_COMBINE_NONE;
        if (bone.usage == MDL_BONE_UNUSED) {
            bone.newIndex = MDL_COMBINE_NONE;
            continue;
        }
        bool parentOnly = bone.usage == MDL_BONE_PARENT_ONLY;
        if (!parentOnly)
            bone.transform = nextTransform++;
        bone.newIndex = nextBone++;
        u32 parent = bone.words[3] & 0xFF;
        size_t keep = 0;
        if (parent) {
            // The stack holds the old indexes on the path to the previous kept bone. With stack
            // {0, 1, 2} and parent byte 1, bone 0 is found, keep is 1 and pop is 2. A parent
            // already popped fails, so bones must come depth first.
            auto it = std::find(stack.rbegin(), stack.rend(), parent - 1);
            if (it == stack.rend())
                return Fail(st, "a bone whose parent does not come before it");
            keep = (size_t)(stack.rend() - it);
        }
        u32 pop = (u32)(stack.size() - keep);
        stack.resize(keep);
        stack.push_back(b);
        if (pop > kByteLimit)
            return Fail(st, "a bone pops more than 255 transforms");
        // The low byte changes from parent to pop count, so a second run would misread it. For
        // word 0x80000002 on a parent-only bone with two points and one pop, the result is
        // 0x90000201.
        bone.words[3] = (bone.words[3] & kKeptBits) | (parentOnly ? kParentOnly : 0) | bone.points << 8 | pop;
    }
    if (stack.size() > kByteLimit)
        return Fail(st, "bones end deeper than 255");

    // The failure returns lie above this point, so a failed call leaves the skeleton itself
    // unchanged, though not st->bones.
    st->transformCount = nextTransform;
    skel->m_boneSection = (i32)(((u32)skel->m_boneSection & ~0xFFu) | (u32)stack.size());
    RebuildBones(st, skel);
    for (CModelSkel *kin : skel->m_lineage)
        RebuildBones(st, kin);
    skel->m_actionPoints = st->actionPoints;
    skel->m_actionPointCount = (u32)(st->actionPoints.size() / MDL_ACTION_POINT_BYTES);
    return true;
}

void IMdlCombineWriteEmitters(MdlCombineState *st, CModelGeom *result) {
    std::vector<u8> clouds, emitters, planes, drags, types;
    std::vector<u32> owner;
    u32 cloudBase = 0, k = 0;
    for (const MdlComboSet &set : st->sets) {
        ASSERT(set.planes.size() / 16 == set.drags.size() / 4 && set.drags.size() == set.types.size());
        u32 n = (u32)(set.clouds.size() / MDL_CLOUD_BYTES);
        for (u32 c = 0; c < n; ++c) {
            size_t at = clouds.size();
            clouds.insert(clouds.end(), set.clouds.begin() + MDL_CLOUD_BYTES * c,
                          set.clouds.begin() + MDL_CLOUD_BYTES * (c + 1));
            // A positive value is a bone index and becomes that bone's transform; zero and
            // negative values stay as stored.
            i32 slot = (i32)MdlWord(clouds.data(), at + 4);
            if (slot > 0)
                IMdlCombineWrite(clouds.data(), at + 4, st->bones[(u32)slot].transform);
            IMdlCombineWrite(clouds.data(), at + 8, set.resultMtl);
        }
        for (size_t e = 0; e < set.emitters.size() / MDL_EMITTER_BYTES; ++e, ++k) {
            size_t at = emitters.size();
            emitters.insert(emitters.end(), set.emitters.begin() + MDL_EMITTER_BYTES * e,
                            set.emitters.begin() + MDL_EMITTER_BYTES * (e + 1));
            // k runs on across the sets in the same order in which IMdlCombineActionPoints
            // numbered the emitters, so both loops must change together.
            IMdlCombineWrite(emitters.data(), at + 16, st->emitterPoints[k]);
            // Cloud numbers are local to a set: after a first set with 2 clouds, cloud 0 of the
            // next is cloud 2 of the result.
            owner.push_back(cloudBase + set.emitterCloud[e]);
        }
        planes.insert(planes.end(), set.planes.begin(), set.planes.end());
        drags.insert(drags.end(), set.drags.begin(), set.drags.end());
        types.insert(types.end(), set.types.begin(), set.types.end());
        cloudBase += n;
    }
    u32 count = (u32)owner.size();
    // Indexes are sorted instead of records, so that records and owners can be picked through the
    // same order.
    std::vector<u32> order(count);
    for (u32 i = 0; i < count; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) {
        return (MdlWord(emitters.data(), MDL_EMITTER_BYTES * (size_t)a + 16) & 0xFF) <
               (MdlWord(emitters.data(), MDL_EMITTER_BYTES * (size_t)b + 16) & 0xFF);
    });
    result->m_emitters.resize((size_t)MDL_EMITTER_BYTES * count);
    result->m_emitterCloud.resize(count);
    result->m_emitterOrdinal.resize(count);
    std::vector<u32> seen(cloudBase);
    for (u32 i = 0; i < count; ++i) {
        memcpy(result->m_emitters.data() + (size_t)MDL_EMITTER_BYTES * i,
               emitters.data() + (size_t)MDL_EMITTER_BYTES * order[i], MDL_EMITTER_BYTES);
        result->m_emitterCloud[i] = (u8)owner[order[i]];
        // Counted after the sort: sorted emitters of clouds 0, 1, 0 get ordinals 0, 0, 1.
        result->m_emitterOrdinal[i] = (u8)seen[owner[order[i]]]++;
    }
    result->m_clouds = std::move(clouds);
    result->m_sClouds = cloudBase;
    result->m_emitterCount = count;
    result->m_obstacleCount = (u32)(drags.size() / 4);
    result->m_obstacles = std::move(planes);
    result->m_obstacles.insert(result->m_obstacles.end(), drags.begin(), drags.end());
    result->m_obstacles.insert(result->m_obstacles.end(), types.begin(), types.end());
}

void IMdlCombineWriteCloths(MdlCombineState *st, CModelGeom *result) {
    u32 count = 0;
    for (const MdlComboSet &set : st->sets)
        for (const std::vector<u8> &cloth : set.cloths) {
            size_t at = result->m_cloths.size();
            result->m_cloths.insert(result->m_cloths.end(), cloth.begin(), cloth.end());
            // Taken after the insert, which may move the buffer.
            u8 *rec = result->m_cloths.data() + at;
            MdlClothLayout lay;
            bool ok = MdlClothMeasure(rec, cloth.size(), &lay);
            ASSERT(ok);
            for (u32 t = 0; t < lay.transforms; ++t) {
                u64 off = lay.transformsAt + 4ull * t;
                // The word is read as an old bone index and overwritten with its transform, so a
                // record can be converted just once.
                IMdlCombineWrite(rec, off, st->bones[MdlWord(rec, off)].transform);
            }
            for (u64 c = 0; c < lay.colliders; ++c) {
                u64 off = lay.collidersAt + MDL_CLOTH_COLLIDER_BYTES * c;
                IMdlCombineWrite(rec, off, st->bones[MdlWord(rec, off)].transform);
            }
            IMdlCombineWrite(rec, 8, set.resultMtl);
            ++count;
        }
    result->m_clothCount = count;
}
