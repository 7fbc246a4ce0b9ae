// Packed geometry (chunk 3000) to loadable geometry (chunk 4000): sections copied after their
// checks, geosets decoded from their quantised streams with detail levels by mesh reduction.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlBloatInt.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlMeshReduce.h"
#include "Engine/Model/MdlVertex.h"

namespace {

// Rebuilds a packed geometry as a loadable one. IMdlBloatGeometry walks the chunk once with a
// single reader; header flags and counts say which sections follow, and their order is fixed
// because nothing marks where one begins. Each section is checked, appended to the output and,
// where the loadable header has a field for it, its count is patched in. Geosets are rebuilt by
// ExpandGeoset and cloths by IMdlDecompCloth, while the other sections keep their bytes. The first
// broken rule ends the whole conversion with false, and out may then hold a partial result.
constexpr unsigned kPackedHeaderBytes = 48;
// A reduced list must stay below this. The full list is not held to it.
constexpr unsigned kMaxReducedIndices = 65535;

// Returns false so that a failed check can log and leave in one statement.
bool Refuse(const MdlBloatFile &file, const char *what) {
    LogMsg(LOG_TYPE_ERROR, "Model Decomp: '%S': %s", file.display, what);
    return false;
}

// A packed normal {u16 x, u16 y}; FALSE when it is not close to unit length.
bool DecodeNormal(const u8 *p, float out[3]) {
    // The 16 bits of x and the low 15 bits of y each spread over -1 to 1, and the top bit of y is
    // the sign of z. So x = 0x8000 with y = 0x4000 is close to (0, 0, 1), and y = 0xC000 turns it
    // to (0, 0, -1).
    u16 x = MdlGet<u16>(p), y = MdlGet<u16>(p, 2);
    float nx = (float)x * 0.000030518044f - 1.0f;
    float ny = (float)(y & 0x7FFF) * 0.00006103702f - 1.0f;
    float xy = nx * nx + ny * ny;
    // Without the clamp, rounding or bad input with xy above 1 would take the root of a negative
    // number.
    float nz = std::sqrt(1.0f - std::min(1.0f, xy));
    if (y & 0x8000)
        nz = -nz;
    out[0] = nx;
    out[1] = ny;
    out[2] = nz;
    // Up to xy = 1 the derived z makes the length right by itself, so this only catches larger xy.
    // Both fields at their maximum give xy = 2, off by 1, and are refused.
    return std::fabs(xy + nz * nz - 1.0f) <= 0.14f;
}

// Filled by a memcpy of the 32-byte packed head, so the order and size of the fields are the file
// layout.
struct PackedGeoset {
    u32 flags, material, indexCount, vertexCount, sets, groups, palette, seams;
};

// Texture coordinates: runs of integer parts for u and for v, then per set and vertex the
// fractions. Values are taken in order through the runs.
bool DecodeTexCoords(CMdlReader &r, const PackedGeoset &h, std::vector<std::vector<float>> *sets) {
    // With run lengths 3 and 2 and integer parts 0 and 1, the first three values get 0 and the
    // next two get 1. One sequence of runs per axis goes through all sets, vertex by vertex,
    // without starting again at a new set.
    u16 runs[2];
    if (!r.U16(&runs[0]) || !r.U16(&runs[1]))
        return false;
    const u8 *lengths[2], *ints[2];
    lengths[0] = r.Take(2ull * runs[0]);
    lengths[1] = r.Take(2ull * runs[1]);
    ints[0] = r.Take(2ull * runs[0]);
    ints[1] = r.Take(2ull * runs[1]);
    u64 total = (u64)h.sets * h.vertexCount;
    const u8 *fractions = r.Take(4 * total);
    // One test stands for all five blocks; it counts on a reader that has failed once to go on
    // failing.
    if (!fractions)
        return false;
    for (int axis = 0; axis < 2; ++axis) {
        u64 covered = 0;
        for (unsigned i = 0; i < runs[axis]; ++i)
            covered += MdlGet<u16>(lengths[axis], 2 * i);
        // This keeps the decoding loop in bounds: with enough values covered, run never steps past
        // the last entry. Runs that cover more than needed are accepted.
        if (covered < total)
            return false;
    }
    sets->assign(h.sets, std::vector<float>(2ull * h.vertexCount));
    for (int axis = 0; axis < 2; ++axis) {
        unsigned run = 0;
        u32 left = runs[axis] ? MdlGet<u16>(lengths[axis]) : 0;
        for (u64 i = 0; i < total; ++i) {
            // A loop and not a single step, since a run may have length 0.
            while (!left) {
                ++run;
                left = MdlGet<u16>(lengths[axis], 2 * run);
            }
            --left;
            float whole = (float)MdlGet<i16>(ints[axis], 2 * run);
            // Each value takes 4 bytes, u first and v 2 bytes on. The factor is 1/65535, so a
            // fraction of 0x8000 on an integer part of 1 gives about 1.5.
            float frac = (float)MdlGet<u16>(fractions, 4 * i + 2 * axis) * 0.000015259022f;
            (*sets)[i / h.vertexCount][2 * (i % h.vertexCount) + axis] = frac + whole;
        }
    }
    return true;
}

// Reduces the full list to one detail level; empty when the result is not used.
std::vector<u16> ReduceLevel(u32 fvf, u32 vertexCount, const std::vector<u8> &vertices,
                             const std::vector<u16> &full,
                             const std::vector<u16> &locked, const MeshReduceAdjacency &adjacency,
                             float maxError) {
    TArray<u16> out;
    MeshReduceToError(fvf, vertexCount, vertices.data(), (unsigned)full.size(), full.data(),
                      (unsigned)locked.size(), locked.data(), &adjacency, maxError, 100.0f, 100.0f,
                      &out);
    if (out.Count() >= kMaxReducedIndices) {
        LogMsg(LOG_TYPE_ERROR, "Model Decomp: reduced list of %u indices not used", out.Count());
        return {};
    }
    // A level has to save more than a tenth to be worth its own list: from 3000 indices, 2850 are
    // dropped and 2400 kept. An empty return makes the caller keep what the level already had.
    if ((double)out.Count() >= 0.9 * (double)full.size())
        return {};
    return std::vector<u16>(out.begin(), out.end());
}

// The loadable head goes to heads, the lists, vertices and groups to out: the loader reads all
// heads before the first tail.
bool ExpandGeoset(const MdlBloatFile &file, CMdlReader &r, bool forceGroups, const float thresholds[2],
                  std::vector<u8> *heads, std::vector<u8> *out) {
    const u8 *head = r.Take(32);
    if (!head)
        return Refuse(file, "geoset head past the end");
    PackedGeoset h;
    memcpy(&h, head, 32);
    // These bounds hold up the code below: u16 indices reach 65536 vertices at most, the array of
    // set pointers has 8 places, the material is stored as u16, and the list must be whole
    // triangles.
    if (!h.indexCount || !h.vertexCount || h.vertexCount > 65536 || h.sets > 8 || !h.groups ||
        h.indexCount % 3 || h.material > 0xFFFF)
        return Refuse(file, "geoset counts out of range");
    const u8 *indexBytes = r.Take(2ull * h.indexCount);
    const u8 *positions = r.Take(12ull * h.vertexCount);
    const u8 *normals = r.Take(4ull * h.vertexCount);
    // Flag 0x08 brings tangents and 0x10 bitangents. A block that is not flagged takes no bytes,
    // so reading it anyway would shift all that follows.
    const u8 *tangents = (h.flags & 0x08) ? r.Take(4ull * h.vertexCount) : nullptr;
    const u8 *bitangents = (h.flags & 0x10) ? r.Take(4ull * h.vertexCount) : nullptr;
    if (!r.Ok())
        return Refuse(file, "geoset data past the end");
    std::vector<std::vector<float>> texCoords;
    if (!DecodeTexCoords(r, h, &texCoords))
        return Refuse(file, "geoset texture coordinates invalid");
    const u8 *groupSizes = r.Take(2ull * h.groups);
    const u8 *transformCounts = r.Take(h.groups);
    const u8 *palette = r.Take(h.palette);
    const u8 *seams = r.Take(12ull * h.seams);
    if (!r.Ok())
        return Refuse(file, "geoset groups past the end");

    std::vector<u16> full(h.indexCount);
    memcpy(full.data(), indexBytes, 2ull * h.indexCount);
    // Has to pass before the reducer sees the list, which works on the vertices by these indices.
    for (u16 i : full)
        if (i >= h.vertexCount)
            return Refuse(file, "geoset index past its vertices");
    std::vector<u32> sizes(h.groups);
    u64 covered = 0, paletteUsed = 0;
    for (u32 g = 0; g < h.groups; ++g) {
        sizes[g] = MdlGet<u16>(groupSizes, 2 * g);
        covered += sizes[g];
        u8 n = transformCounts[g];
        // The palette holds the transforms of all groups one after another, so groups of 2 and 3
        // transforms need exactly 5 entries. Vertices are treated less strictly: the group sizes
        // may add up to more than there are, but not to fewer.
        if (n < 1 || n > 4)
            return Refuse(file, "group transform count outside 1-4");
        paletteUsed += n;
    }
    if (covered < h.vertexCount || paletteUsed != h.palette)
        return Refuse(file, "groups do not cover the vertices or the palette");
    std::vector<u16> locked;
    for (u32 s = 0; s < h.seams; ++s) {
        u32 v = MdlGet<u32>(seams, 12 * s);
        // Seam items are 12 bytes and must rise by their whole first word, equal words allowed.
        // The low half of that word is the vertex: 0x00010002 names vertex 2, which the reduction
        // then gets as locked.
        if ((v & 0xFFFF) >= h.vertexCount || (s && v < MdlGet<u32>(seams, 12 * (s - 1))))
            return Refuse(file, "seam items out of range or unsorted");
        locked.push_back((u16)v);
    }

    std::vector<float> decoded[3];
    // A stream that is absent leaves its decoded array empty, and the vertex format is chosen
    // without it.
    const u8 *packedFrames[3] = {normals, tangents, bitangents};
    for (int k = 0; k < 3; ++k) {
        if (!packedFrames[k])
            continue;
        decoded[k].resize(3ull * h.vertexCount);
        for (u32 v = 0; v < h.vertexCount; ++v)
            if (!DecodeNormal(packedFrames[k] + 4ull * v, &decoded[k][3ull * v]))
                return Refuse(file, "packed normal is not of unit length");
    }
    unsigned stride = 0;
    u32 meshFlags = MdlVertexMeshFormat(TRUE, tangents != nullptr, bitangents != nullptr, forceGroups,
                                        h.sets, h.groups, &stride);
    u32 fvf = MdlMeshFlagsToFvf(meshFlags);
    ASSERT(stride == GrFvfGetVertexSize(fvf));
    std::vector<u8> vertices((size_t)stride * h.vertexCount);
    // Places past the last set stay null.
    const void *sets[8] = {};
    for (u32 s = 0; s < h.sets; ++s)
        sets[s] = texCoords[s].data();
    MdlVertexInterleave(vertices.data(), fvf, stride, h.vertexCount, positions, decoded[0].data(),
                        decoded[1].data(), decoded[2].data(), sets, h.groups, sizes.data());

    // A level is switched off by its flag or by a threshold of 0. With both off, the adjacency is
    // not built at all.
    float t1 = (h.flags & 0x02) ? 0.0f : thresholds[0];
    float t2 = (h.flags & 0x04) ? 0.0f : thresholds[1];
    std::vector<u16> levels[3] = {full, full, full};
    if (t1 != 0.0f || t2 != 0.0f) {
        MeshReduceAdjacency adjacency;
        MeshReduceBuildAdjacency(stride, h.vertexCount, vertices.data(), h.indexCount, full.data(),
                                 0.1f, &adjacency);
        if (t1 != 0.0f) {
            std::vector<u16> l1 = ReduceLevel(fvf, h.vertexCount, vertices, full, locked, adjacency, t1);
            if (!l1.empty())
                levels[1] = std::move(l1);
        }
        // Level 2 falls back on level 1, not on the full list, when it is switched off or its
        // reduction is rejected. Its own reduction still starts from the full list, so errors do
        // not add up from level to level.
        levels[2] = levels[1];
        if (t2 != 0.0f) {
            std::vector<u16> l2 = ReduceLevel(fvf, h.vertexCount, vertices, full, locked, adjacency, t2);
            if (!l2.empty())
                levels[2] = std::move(l2);
        }
    }

    // The head records all three list sizes, also for lists that are not written below.
    MdlPut(heads, (u16)h.material);
    MdlPut(heads, (u16)((h.flags & 0x20) ? 1 : 0));
    for (const auto &l : levels)
        MdlPut(heads, (u32)l.size());
    for (u32 v : {h.vertexCount, meshFlags, h.groups, h.palette, h.seams})
        MdlPut(heads, v);
    // A level as long as the one before gets no list of its own: sizes 3000, 3000 and 1500 are
    // followed by two lists, of 3000 and 1500 indices.
    for (int l = 0; l < 3; ++l)
        if (!l || levels[l].size() != levels[l - 1].size())
            MdlAppend(out, (const u8 *)levels[l].data(), 2 * levels[l].size());
    MdlAppend(out, vertices.data(), vertices.size());
    // Transform counts and palette entries are single bytes in the packed form and are widened to
    // u32 here.
    for (u32 g = 0; g < h.groups; ++g)
        MdlPut(out, (u32)transformCounts[g]);
    for (u32 p = 0; p < h.palette; ++p)
        MdlPut(out, (u32)palette[p]);
    MdlAppend(out, seams, 12ull * h.seams);
    return true;
}

// {u32 n; n x {[u32,] u32 indices, u32 vertices, indices x u16, vertices x 12 bytes}}.
bool CopyCollisionMeshes(CMdlReader &r, bool leadingWord, u32 *count, std::vector<u8> *out) {
    // The callers store the count in a u16 header field.
    if (!r.U32(count) || *count > 0xFFFF)
        return false;
    for (u32 i = 0; i < *count; ++i) {
        // Marked before the optional leading word, so the copy takes in the record whole. A mesh
        // without indices or without vertices is refused, while a count of 0 meshes passes.
        const u8 *start = r.Pos();
        if (leadingWord && !r.Take(4))
            return false;
        u32 indices, vertices;
        if (!r.U32(&indices) || !r.U32(&vertices) || !indices || !vertices ||
            !r.Take(2ull * indices + 12ull * vertices))
            return false;
        MdlAppend(out, start, (u64)(r.Pos() - start));
    }
    return true;
}

}  // namespace

bool IMdlBloatGeometry(const MdlBloatFile &file, const u8 *data, unsigned bytes, std::vector<u8> *out) {
    out->clear();
    // A chunk with nothing behind its version word is valid and leaves out empty; ConvertAll still
    // writes the empty chunk.
    if (bytes < 5)
        return true;
    if (bytes < kPackedHeaderBytes || MdlGet<u32>(data) != MDL_FILE_VERSION)
        return Refuse(file, "geometry header short or of another version");
    const u8 *hdr = data;
    u32 flags = MdlGet<u32>(hdr, 8);
    float thresholds[2] = {MdlGet<float>(hdr, 40), MdlGet<float>(hdr, 44)};
    // A NaN would count as a threshold other than 0 in ExpandGeoset and go on to the reducer.
    if (!std::isfinite(thresholds[0]) || !std::isfinite(thresholds[1]))
        return Refuse(file, "detail thresholds not finite");
    // The packed head becomes the start of the larger loadable one. The zero fill matters: the
    // count of a section that is not flagged stays 0, and the patches below write into this space.
    out->assign(hdr, hdr + kPackedHeaderBytes);
    out->resize(MDL_GEOMETRY_HEADER_BYTES, 0);
    CMdlReader r(data + kPackedHeaderBytes, bytes - kPackedHeaderBytes);
    u32 n = 0;

    if (flags & 0x02) {
        if (!r.U32(&n) || n > 4 || !r.Take(28ull * n))
            return Refuse(file, "lights invalid");
        (*out)[48] = (u8)n;
        // Take has moved the reader behind the lights, so the copy steps back by their size; two
        // lights are 56 bytes. Later sections do the same.
        MdlAppend(out, r.Pos() - 28ull * n, 28ull * n);
    }
    if (flags & 0x40) {
        if (!r.U32(&n) || n > 0xFFFF)
            return Refuse(file, "light animations invalid");
        const u8 *heads = r.Take(24ull * n);
        if (!heads)
            return Refuse(file, "light animations past the end");
        // All heads come first and their tails follow. A head with the counts 10, 2, 1 and 0 adds
        // 70 + 24 = 94 bytes. The sum is kept in 64 bits because the four counts are unchecked
        // 32-bit words.
        u64 tails = 0;
        for (u32 i = 0; i < n; ++i) {
            const u8 *h = heads + 24ull * i;
            tails += 7ull * MdlGet<u32>(h, 8) +
                     8ull * ((u64)MdlGet<u32>(h, 12) + MdlGet<u32>(h, 16) + MdlGet<u32>(h, 20));
        }
        if (!r.Take(tails))
            return Refuse(file, "light animations past the end");
        MdlAppend(out, heads, 24ull * n + tails);
        MdlPutAt(out, 80, (u16)n);
    }
    // Layered materials.
    u32 mtls = hdr[24], layers = hdr[28], ext = MdlGet<u32>(hdr, 32);
    if (mtls == 255 || layers >= 128 || ext >= 8)
        return Refuse(file, "layered-material header invalid");
    // No flag guards this section; its counts are in the header and may be 0. A layer takes one
    // byte more when the ext word is set: 2 materials and 3 layers then make 16 + 30 = 46 bytes.
    u64 layeredBytes = 8ull * mtls + (9ull + (ext ? 1 : 0)) * layers;
    if (!r.Take(layeredBytes))
        return Refuse(file, "layered materials past the end");
    MdlAppend(out, r.Pos() - layeredBytes, layeredBytes);
    // Binary materials.
    u32 bins = hdr[25], constants = MdlGet<u16>(hdr, 26), textures = hdr[29],
        bindings = MdlGet<u16>(hdr, 30);
    if (bins == 255 || constants >= 256 || bindings >= 256)
        return Refuse(file, "binary-material header invalid");
    // The names inside have no stored length, so the size of the section is known only after
    // walking over them. The start is kept for the copy, and the Takes are judged together by the
    // Ok() behind them.
    const u8 *binStart = r.Pos();
    r.Take(9ull * bins + (3ull + (ext ? 1 : 0)) * textures + 8ull * constants);
    // Ok() in the condition ends the walk at the first name that runs out of data.
    for (u32 k = 0; k < constants && r.Ok(); ++k) {
        u8 ch = 1;
        while (ch && r.U8(&ch)) {
        }
    }
    r.Take(8ull * bindings);
    if (!r.Ok())
        return Refuse(file, "binary materials past the end");
    MdlAppend(out, binStart, (u64)(r.Pos() - binStart));

    if (flags & 0x20) {
        u32 size, count;
        if (!r.U32(&size) || !r.U32(&count) || !count)
            return Refuse(file, "cloth head invalid");
        const u8 *records = r.Take(size);
        if (!records)
            return Refuse(file, "cloths past the end");
        std::vector<u8> cloths;
        // Logs its own reason, so there is no Refuse here. The size written ahead of the records
        // is that of the expanded cloths, not the packed size read above.
        if (!IMdlDecompCloth(size, count, records, &cloths))
            return false;
        if (cloths.size() > 0xFFFFFFFFull)
            return Refuse(file, "cloths too large");
        MdlPut(out, (u32)cloths.size());
        MdlPut(out, count);
        out->insert(out->end(), cloths.begin(), cloths.end());
    }
    if (flags & 0x80) {
        u32 a, b, c;
        if (!r.U32(&a) || !r.U32(&b) || !r.U32(&c) || !a || !b || !c || a > 0xFFFF)
            return Refuse(file, "lightning head invalid");
        // Counts of 1, 2 and 3 give 48 + 48 + 48 = 144 bytes. The first count goes into a u16
        // header field, which is why it alone has an upper limit.
        u64 size = 48ull * a + 24ull * b + 16ull * c;
        if (!r.Take(size))
            return Refuse(file, "lightning past the end");
        MdlAppend(out, r.Pos() - size, size);
        MdlPutAt(out, 82, (u16)a);
    }
    if (flags & 0x08) {
        if (!r.U32(&n) || n > 254)
            return Refuse(file, "geoset count above 254");
        // Collected apart and joined once each geoset has passed, so two geosets come out as head
        // 0, head 1, tail 0, tail 1.
        std::vector<u8> heads, tails;
        for (u32 i = 0; i < n; ++i)
            if (!ExpandGeoset(file, r, (flags & 0x01) != 0, thresholds, &heads, &tails))
                return false;
        out->insert(out->end(), heads.begin(), heads.end());
        out->insert(out->end(), tails.begin(), tails.end());
        MdlPutAt(out, 68, n);
    }
    if (flags & 0x10) {
        if (!CopyCollisionMeshes(r, false, &n, out))
            return Refuse(file, "collision meshes invalid");
        MdlPutAt(out, 76, (u16)n);
    }
    // These meshes differ from the ones above by a leading word per mesh, and they are counted at
    // 78 instead of 76.
    if (flags & 0x400) {
        if (!CopyCollisionMeshes(r, true, &n, out))
            return Refuse(file, "second collision meshes invalid");
        MdlPutAt(out, 78, (u16)n);
    }
    if (flags & 0x200) {
        u32 systems, emitters;
        // The upper limits also keep both counts within the single header bytes they are stored
        // in.
        if (!r.U32(&systems) || !r.U32(&emitters) || systems < 1 || systems > 32 || emitters < 1 ||
            emitters > 255)
            return Refuse(file, "streak head invalid");
        u64 size = 16ull * systems + 84ull * emitters;
        if (!r.Take(size))
            return Refuse(file, "streaks past the end");
        MdlAppend(out, r.Pos() - size, size);
        (*out)[49] = (u8)systems;
        (*out)[50] = (u8)emitters;
    }
    if (flags & 0x100) {
        if (!MdlCopyRecords(r, 4, 0, 8, 0xFFFFFFFFu, &n, out))
            return Refuse(file, "visibility lists invalid");
        MdlPutAt(out, 72, n);
    }
    if (flags & 0x04) {
        // The first word is the size of the block in bytes. The second and third must not be 0,
        // and the fourth is passed on unchecked. All four land in the header at 52, 56, 60 and 64.
        u32 head[4];
        for (u32 &w : head)
            if (!r.U32(&w))
                return Refuse(file, "particle head past the end");
        if (!head[1] || !head[2] || !r.Take(head[0]))
            return Refuse(file, "particle block invalid");
        MdlAppend(out, r.Pos() - head[0], head[0]);
        for (int i = 0; i < 4; ++i)
            MdlPutAt(out, 52 + 4 * i, head[i]);
    }
    // The sections must use up the chunk exactly. A single byte left over shows that the counts
    // and the data disagree, and the whole geometry is refused.
    if (!r.Ok() || r.Left())
        return Refuse(file, "bytes left behind the last section");
    if (out->size() > 0xFFFFFFFFull)
        return Refuse(file, "geometry too large");
    return true;
}
