/*
 * Turns the matrices stored per slot into one matrix per geometry group, and from those the world
 * spheres and submodel bounds. Build lays out one array, with the groups' matrices first in
 * submodel order and then the slots that cannot live in a group's entry, and writes the list of
 * blends and copies between them. Storing a slot just writes its entry and sets the dirty flag;
 * Evaluate runs the list and refreshes the bounds, so palettes and bounds are current after it and
 * not before. Build zeroes the matrices and reassigns the entries, so slot values must be saved
 * before it and restored after.
 */
#include "Engine/Gr/GrCombiner.h"

#include <string.h>

#include <cmath>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr u32 NONE = 0xFFFFFFFF;
constexpr u32 END = 0xFFFFFFFF;
constexpr float TRANSLATION_LIMIT = 1000000.0f;
constexpr unsigned MAX_BAD_MESSAGES = 8;

// Module-wide work array of the build, grown to the largest slot range seen.
TArray<u32> s_best;
unsigned s_badMessages;

// transformIndex is one flat list: the slots of group 0, then those of group 1, and so on. A
// reader finds a group's slots by summing the transformCount of the groups before it.
struct Groups {
    u32 count;
    u32 range;
    const u32 *transformCount;
    const u32 *transformIndex;
};

Groups GroupsOf(const GrCombinerSubmodel &s) {
    Groups g;
    if (s.geoset) {
        g.count = GrGeosetGetGroupCount(s.geoset);
        g.range = GrGeosetGetTransformRange(s.geoset);
        GrGeosetGetGroupTransforms(s.geoset, &g.transformCount, &g.transformIndex);
    } else {
        ASSERT(s.dynaset);
        g.count = s.dynaset->m_groupCount;
        g.range = s.dynaset->m_transformRange;
        GrDynasetGetGroupTransforms(s.dynaset, &g.transformCount, &g.transformIndex);
    }
    return g;
}

// Equal-weight average of two to four matrices, taken element by element. The flags are united, so
// a blend counts as rotated or scaled as soon as one source is. The sum goes to a local first, so
// dst may also be one of the sources.
void Blend(GrMatrix *dst, const GrMatrix *const *src, unsigned n) {
    const float scale = n == 4 ? 0.25f : n == 3 ? 0.33333334f : 0.5f;
    GrMatrix out;
    u32 flags = 0;
    for (unsigned r = 0; r < 3; r++) {
        for (unsigned col = 0; col < 4; col++) {
            float sum = src[0]->m[r][col];
            for (unsigned i = 1; i < n; i++)
                sum += src[i]->m[r][col];
            out.m[r][col] = sum * scale;
        }
    }
    for (unsigned i = 0; i < n; i++)
        flags |= src[i]->flags;
    out.flags = flags;
    *dst = out;
}

// Logs the bad position, then raw words in hex: the whole list when it has at most 7 words,
// otherwise up to eight starting at the bad one. When the list ended too early, at equals the
// count and a long list shows no words.
void ReportInvalid(const GrCombiner *c, unsigned at) {
    const unsigned count = c->m_instruction.Count();
    LogMsg(LOG_TYPE_ERROR, "GrCombiner: Invalid combine instruction at %u of %u for model 0x%x", at,
           count, c->m_debugId);
    TArray<char> text;
    auto append = [&](const char *s) { text.AddN(s, StrLen(s)); };
    unsigned first = 0, last = count;
    if (count > 7) {
        append("GrCombiner: Instructions: ");
        first = at;
        last = at + 8 < count ? at + 8 : count;
    } else {
        append("GrCombiner: All instructions: ");
    }
    for (unsigned i = first; i < last; i++) {
        char word[16];
        StrPrintf(word, arrsize(word), "%08x ", c->m_instruction[i]);
        append(word);
    }
    text.Add(0);
    LogMsg(LOG_TYPE_ERROR, "%s", text.Ptr());
}

// Runs the four sections; the position of the first bad word, or NONE.
u32 RunInstructions(GrCombiner *c) {
    const u32 *word = c->m_instruction.Ptr();
    const u32 count = c->m_instruction.Count();
    const u32 matrices = c->m_combinedTransform.Count();
    GrMatrix *m = c->m_combinedTransform.Ptr();
    u32 at = 0;
    // A word run does not carry its length; the section it stands in does. Section n holds runs of
    // n + 1 words, the destination followed by n sources, up to its end word.
    for (unsigned n = 4; n >= 1; n--) {
        for (;;) {
            if (at >= count)
                return at;
            if (word[at] == END) {
                at++;
                break;
            }
            // The run's last word is at + n, so this keeps the reads below inside the list.
            if (at + n >= count)
                return at;
            const GrMatrix *src[4];
            // Checks destination and sources before anything is written. An end word inside a run
            // is caught here too, being larger than any matrix count. Runs before the bad one have
            // already been carried out.
            for (unsigned i = 0; i <= n; i++)
                if (word[at + i] >= matrices)
                    return at;
            for (unsigned i = 0; i < n; i++)
                src[i] = &m[word[at + 1 + i]];
            if (n == 1)
                m[word[at]] = *src[0];
            else
                Blend(&m[word[at]], src, n);
            at += n + 1;
        }
    }
    return NONE;
}

bool NoRotationOrScale(const GrMatrix &m) {
    return !(m.flags & (GR_MATRIX_ROTATION | GR_MATRIX_SCALE));
}

}  // namespace

void GrCombinerBuild(GrCombiner *c, unsigned submodelCount, const GrCombinerSubmodel *submodels) {
    // Slot range and the submodels' runs.
    u32 range = 0;
    c->m_submodelRange.SetCount(submodelCount + 1);
    c->m_submodelRange[0] = 0;
    // Running sum of group counts: submodels with 2, 3 and 1 groups give 0, 2, 5, 6. Submodel s
    // owns the combined entries from element s up to, but not including, element s + 1.
    for (unsigned s = 0; s < submodelCount; s++) {
        Groups g = GroupsOf(submodels[s]);
        range = g.range > range ? g.range : range;
        c->m_submodelRange[s + 1] = c->m_submodelRange[s] + g.count;
    }
    const u32 combinedTransformRange = c->m_submodelRange[submodelCount];
    ASSERT(combinedTransformRange);

    // Each slot's home: the group with the fewest transforms that uses it, among equals the one
    // with the highest combined index.
    s_best.SetCount(range);
    c->m_worldToCombined.SetCount(range);
    for (u32 w = 0; w < range; w++)
        s_best[w] = c->m_worldToCombined[w] = NONE;
    u32 totalTransformCount = 0;
    for (unsigned s = 0, j = 0; s < submodelCount; s++) {
        Groups g = GroupsOf(submodels[s]);
        for (u32 group = 0, slot = 0; group < g.count; group++, j++) {
            const u32 transformCount = g.transformCount[group];
            totalTransformCount += transformCount;
            for (u32 i = 0; i < transformCount; i++) {
                const u32 w = g.transformIndex[slot++];
                // Packs both criteria into one number where smaller is better: the transform count
                // weighs 0x1000000 and a higher j lowers the key. A single-transform group 3 gives
                // 0xFFFFFD and beats group 0 with 0x1000000; a two-transform group 5 gives
                // 0x1FFFFFB and loses to both. The ordering holds while combined indices stay
                // below 0x1000000.
                const u32 key = transformCount * 0x1000000u - j;
                if (key < s_best[w]) {
                    s_best[w] = key;
                    c->m_worldToCombined[w] = j;
                }
            }
        }
    }

    // Slots whose home blends several transforms get an entry of their own: the blend is
    // written into the home group's entry and would overwrite the slot's matrix.
    u32 next = combinedTransformRange;
    u32 directPlacements = 0;
    for (u32 w = range; w-- > 0;) {
        // Keys up to 0x1000000 come from single-transform groups, so the slot can share that
        // group's entry. Slots that no group uses still have the key NONE and also get an entry of
        // their own, which gives every slot below range a valid place to store to.
        if (s_best[w] < 0x1000001)
            directPlacements++;
        else
            c->m_worldToCombined[w] = next++;
    }
    c->m_combinedTransform.SetCount(next);
    c->m_combinedTransform.Zero(0, next);
    ASSERT(combinedTransformRange >= directPlacements);
    ASSERT(totalTransformCount >= combinedTransformRange);

    // The instructions: blends of four, three and two, then copies; an end word after each.
    const u32 instructionCount = combinedTransformRange + totalTransformCount - 2 * directPlacements + 4;
    c->m_instruction.SetCount(instructionCount);
    u32 instruction = 0;
    for (u32 n = 4; n >= 1; n--) {
        for (unsigned s = 0, j = 0; s < submodelCount; s++) {
            Groups g = GroupsOf(submodels[s]);
            for (u32 group = 0, slot = 0; group < g.count; group++, j++) {
                const u32 transformCount = g.transformCount[group];
                ASSERT(transformCount);
                ASSERT(transformCount <= 4);
                const u32 *slots = g.transformIndex + slot;
                // Must advance before the skips below, or the following groups would read the
                // wrong slots.
                slot += transformCount;
                if (transformCount != n)
                    continue;
                // The slot's matrix is stored straight into this group's entry, so there is
                // nothing to copy. Other single-transform groups of the same slot copy from it.
                if (n == 1 && c->m_worldToCombined[slots[0]] == j)
                    continue;
                // No destination written here is the home of a slot: blended groups lost that role
                // above and home groups are skipped. Running the list therefore leaves the stored
                // slot matrices intact, and it can be run again after one slot changes.
                c->m_instruction[instruction++] = j;
                for (u32 i = 0; i < n; i++)
                    c->m_instruction[instruction++] = c->m_worldToCombined[slots[i]];
            }
        }
        c->m_instruction[instruction++] = END;
    }
    ASSERT(instruction == instructionCount);

    // Local bounds per group.
    c->m_combinedBound.SetCount(combinedTransformRange);
    c->m_combinedTransformedBound.SetCount(combinedTransformRange);
    c->m_combinedTransformedBound.Zero(0, combinedTransformRange);
    c->m_dynasetToBound.SetCount(0);
    for (unsigned s = 0; s < submodelCount; s++) {
        const u32 first = c->m_submodelRange[s];
        GrBound *bounds = c->m_combinedBound.Ptr(first);
        if (submodels[s].geoset) {
            GrGeosetGetGroupBounds(submodels[s].geoset, bounds);
            const GrBound &b = bounds[0];
            // Seeds the first sphere with the untransformed bound; Evaluate overwrites it.
            c->m_combinedTransformedBound[first] = {
                {b.m_center.x, b.m_center.y, b.m_center.z, b.m_sphereRadius}};
        } else {
            GrDynasetGetGroupBounds(submodels[s].dynaset, bounds);
            // A dynaset's bounds can change without a transform being set, so its run is
            // remembered and Evaluate fetches it again on each call.
            c->m_dynasetToBound.Add({submodels[s].dynaset, first});
        }
    }
    c->m_combinedDirty = 1;
}

void GrCombinerEvaluate(GrCombiner *c, unsigned submodelCount, GrCombinerSubmodel *submodels) {
    if (!c->m_combinedDirty) {
        const TArray<GrCombinerDynasetBound> &m_dynasetToBound = c->m_dynasetToBound;
        const u32 m_combinedDirty = c->m_combinedDirty;
        // With nothing dirty, a call has work to do only if some dynaset may have moved its
        // bounds.
        ASSERT(m_combinedDirty || m_dynasetToBound.Count());
    } else {
        c->m_combinedDirty = 0;
        u32 bad = RunInstructions(c);
        if (bad != NONE) {
            ReportInvalid(c, bad);
            // The rebuild sets the dirty flag again, so the next call runs the new list. This call
            // returns with the submodels' world bounds as they were.
            GrCombinerBuild(c, submodelCount, submodels);
            return;
        }
    }

    for (const GrCombinerDynasetBound &d : c->m_dynasetToBound)
        GrDynasetGetGroupBounds(d.dynaset, c->m_combinedBound.Ptr(d.firstBound));

    const TArray<GrCombinerSphere> &m_combinedTransformedBound = c->m_combinedTransformedBound;
    const TArray<GrBound> &m_combinedBound = c->m_combinedBound;
    ASSERT(m_combinedTransformedBound.Count());
    ASSERT(m_combinedTransformedBound.Count() == m_combinedBound.Count());
    for (u32 j = c->m_combinedBound.Count(); j-- > 0;) {
        const GrBound &b = c->m_combinedBound[j];
        const GrMatrix &m = c->m_combinedTransform[j];
        GrCombinerSphere &out = c->m_combinedTransformedBound[j];
        // A pure translation moves the centre and keeps the radius. Otherwise the radius grows by
        // the largest scale, so the sphere still encloses the group under uneven scaling.
        if (NoRotationOrScale(m)) {
            out = {{b.m_center.x + m.m[0][3], b.m_center.y + m.m[1][3], b.m_center.z + m.m[2][3],
                    b.m_sphereRadius}};
        } else {
            Coord3f p = b.m_center;
            GrMatrixTransformPoints(&m, 1, &p);
            out = {{p.x, p.y, p.z, b.m_sphereRadius * GrMatrixGetMaxScale(&m)}};
        }
    }

    for (unsigned s = 0; s < submodelCount; s++) {
        const u32 first = c->m_submodelRange[s];
        const u32 count = c->m_submodelRange[s + 1] - first;
        const GrMatrix &m = c->m_combinedTransform[first];
        GrBound &world = submodels[s].worldBound;
        // A lone translated group keeps its whole local bound, shifted, instead of one derived
        // from its sphere.
        if (count == 1 && NoRotationOrScale(m)) {
            world = c->m_combinedBound[first];
            world.m_center.x += m.m[0][3];
            world.m_center.y += m.m[1][3];
            world.m_center.z += m.m[2][3];
        } else {
            GrBoundFromSpheres(&world, count,
                               (const float(*)[4])c->m_combinedTransformedBound.Ptr(first));
        }
    }
}

// Writes the slot's home entry, which for a directly placed slot is also the group's palette
// matrix. Blends and copies follow at the next Evaluate.
void GrCombinerStoreTransform(GrCombiner *c, unsigned index, const GrMatrix *matrix) {
    GrMatrix m = *matrix;
    ASSERT(!(m.flags & GR_MATRIX_SHEAR));
    float lengths[3];
    bool bad = false;
    for (unsigned r = 0; r < 3; r++) {
        // These are squared row lengths, so a row whose square overflows to infinity is refused as
        // well. A translation of 999,999 passes, 1,000,000 does not.
        lengths[r] = m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2];
        // NaN counts as bad too: it would reach the bound invariants.
        if (!(lengths[r] < INFINITY) || !(std::fabs(m.m[r][3]) < TRANSLATION_LIMIT))
            bad = true;
    }
    if (bad) {
        // The limit is shared by all combiners and silences only the log; the matrix is replaced
        // by the identity either way.
        if (s_badMessages < MAX_BAD_MESSAGES) {
            s_badMessages++;
            LogMsg(LOG_TYPE_ERROR, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)",
                   (int)index, c->m_debugId, (double)std::fabs(lengths[0]),
                   (double)std::fabs(lengths[1]), (double)std::fabs(lengths[2]));
            for (unsigned r = 0; r < 3; r++)
                LogMsg(LOG_TYPE_ERROR, "(%f, %f, %f, %f)", (double)m.m[r][0], (double)m.m[r][1],
                       (double)m.m[r][2], (double)m.m[r][3]);
        }
        GrMatrixSetIdentity(&m);
    }
    const TArray<u32> &m_worldToCombined = c->m_worldToCombined;
    ASSERT(index < m_worldToCombined.Count());
    c->m_combinedTransform[c->m_worldToCombined[index]] = m;
    c->m_combinedDirty = 1;
}

void GrCombinerSetTransform(GrCombiner *c, unsigned index) {
    GrCombinerStoreTransform(c, index, GrTransformGetMatrix(GR_TRANSFORM_WORLD));
}

void GrCombinerResetTransform(GrCombiner *c, unsigned index) {
    const TArray<u32> &m_worldToCombined = c->m_worldToCombined;
    ASSERT(index < m_worldToCombined.Count());
    GrMatrixSetIdentity(&c->m_combinedTransform[c->m_worldToCombined[index]]);
    c->m_combinedDirty = 1;
}

void GrCombinerLoadTransform(const GrCombiner *c, unsigned index, GrMatrix *out) {
    const TArray<u32> &m_worldToCombined = c->m_worldToCombined;
    ASSERT(index < m_worldToCombined.Count());
    *out = c->m_combinedTransform[c->m_worldToCombined[index]];
}

// Goes by slot and not by combined index, because a rebuild may give a slot a different entry.
void GrCombinerSaveTransforms(const GrCombiner *c, TArray<GrMatrix> *saved) {
    const u32 slots = c->m_worldToCombined.Count();
    saved->SetCount(slots);
    for (u32 w = 0; w < slots; w++)
        (*saved)[w] = c->m_combinedTransform[c->m_worldToCombined[w]];
}

void GrCombinerRestoreTransforms(GrCombiner *c, const TArray<GrMatrix> &saved) {
    const u32 slots = c->m_worldToCombined.Count();
    // If the slot range shrank, the surplus saved matrices are ignored; if it grew, the new slots
    // keep the zero matrices from the build.
    for (u32 w = 0; w < slots && w < saved.Count(); w++)
        c->m_combinedTransform[c->m_worldToCombined[w]] = saved[w];
    c->m_combinedDirty = 1;
}

// The pointer leads into the combined array itself, so it must not be kept across a Build, which
// resizes that array.
void GrCombinerGetSubmodelRun(const GrCombiner *c, unsigned submodel, unsigned *count,
                              const GrMatrix **matrices) {
    const u32 offset = c->m_submodelRange[submodel];
    *count = c->m_submodelRange[submodel + 1] - offset;
    ASSERT(offset + *count <= c->m_combinedBound.Count());
    *matrices = c->m_combinedTransform.Ptr(offset);
}

void GrCombinerResetForTest() {
    s_badMessages = 0;
}
