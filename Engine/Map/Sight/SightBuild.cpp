// The bloat of the sight chunk: the placements' models' solids, their corners and world
// rectangles, the k-d tree, and the three records written from it.
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Sight/SightInt.h"

// ---- model calls ---------------------------------------------------------------------------------------
// Names come from map data: only archive pseudo-paths are opened.
static BOOL DefaultReadSolids(const char16_t *modelName, TArray<u32> *flags,
                              TArray<u32> *planeCounts, TArray<ModelPlane> *planes) {
    if (!ExtractArchiveFileId(modelName, nullptr)) {
        LogMsg(LOG_TYPE_ERROR, "Sight: a model name that is not an archive file is ignored");
        return FALSE;
    }
    HFile file = ModelOpenCollisionFile(modelName, nullptr);
    // No collision file means the model has no solids to offer, and MeetModel then marks it
    // unusable.
    if (!file)
        return FALSE;
    ModelFileReadCollisionPlanes(file, flags, planeCounts, planes);
    HandleClose(file);
    return TRUE;
}
static const SightModelCalls s_defaultCalls = {DefaultReadSolids};
static const SightModelCalls *s_calls = &s_defaultCalls;

// Keeps the pointer, not a copy: the table must stay alive for as long as builds may use it.
void SightSetModelCalls(const SightModelCalls *calls) {
    s_calls = calls ? calls : &s_defaultCalls;
}

// ---- corners --------------------------------------------------------------------------------------------
static bool PlaneCorner(const ModelPlane &p0, const ModelPlane &p1, const ModelPlane &p2,
                        double out[3]) {
    // Solves n . p + d = 0 for three planes at once by cross products, in double because the
    // corners are compared with a tolerance afterwards. The planes x = 1, y = 2 and z = 3 have d
    // of -1, -2 and -3 and a determinant of 1, and give (1, 2, 3).
    const double n[3][3] = {{p0.a, p0.b, p0.c}, {p1.a, p1.b, p1.c}, {p2.a, p2.b, p2.c}};
    const double d[3] = {p0.d, p1.d, p2.d};
    auto cross = [](const double *u, const double *v, double *w) {
        w[0] = u[1] * v[2] - u[2] * v[1];
        w[1] = u[2] * v[0] - u[0] * v[2];
        w[2] = u[0] * v[1] - u[1] * v[0];
    };
    double c12[3], c20[3], c01[3];
    cross(n[1], n[2], c12);
    cross(n[2], n[0], c20);
    cross(n[0], n[1], c01);
    double det = n[0][0] * c12[0] + n[0][1] * c12[1] + n[0][2] * c12[2];
    // A determinant near zero means that two planes are parallel or all three run along one
    // direction, so they share no single point.
    if (std::fabs(det) <= 0.01)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = -(d[0] * c12[i] + d[1] * c20[i] + d[2] * c01[i]) / det;
    return true;
}

// Tries each triple once and appends to corners without clearing it. A cube's 6 planes make 20
// triples: 12 contain a parallel pair and 8 give the corners. Where more than three planes meet,
// the same point is added several times, which does not change the bounds taken from it. The work
// grows with the fourth power of the plane count.
void SightSolidCorners(unsigned planeCount, const ModelPlane *planes, TArray<Coord3f> *corners) {
    for (unsigned i = 0; i < planeCount; ++i) {
        for (unsigned j = i + 1; j < planeCount; ++j) {
            for (unsigned k = j + 1; k < planeCount; ++k) {
                double p[3];
                if (!PlaneCorner(planes[i], planes[j], planes[k], p))
                    continue;
                bool inside = true;
                for (unsigned m = 0; m < planeCount && inside; ++m) {
                    const ModelPlane &n = planes[m];
                    // The tolerance is needed because a computed corner lies on its own three
                    // planes only up to rounding.
                    inside = n.a * p[0] + n.b * p[1] + n.c * p[2] + n.d <= 0.01;
                }
                if (inside)
                    corners->Add({(float)p[0], (float)p[1], (float)p[2]});
            }
        }
    }
}

// ---- the build ------------------------------------------------------------------------------------------
namespace {

// Marks an offset or index as not written yet. The writers use it to write shared models and
// placements once.
constexpr u32 NONE = (u32)-1;

struct BuildSolid {
    u32 flags;
    std::vector<ModelPlane> planes;
};

// One per model name, shared by the placements that use it. met is set even when the read fails,
// so a bad model is not read again. corners pools the corners of all its solids and serves only to
// find the placements' rectangles.
struct BuildModel {
    bool met = false;
    bool usable = false;
    std::vector<BuildSolid> solids;
    std::vector<Coord3f> corners;
    // Where the model starts in the models record, set by WriteModels and read by WritePlacements.
    u32 byteOffset = NONE;
};

// Owned by the list in BuildRecords; the tree holds plain pointers, and one placement may stand in
// the lists of several nodes.
struct BuildPlacement {
    BuildModel *model;
    float rows[3][4];  // local to world
    u32 key;
    Rect2f rect;
    u32 index = NONE;
};

// A node has both children or none. Inner nodes keep a list too, for placements too large to pass
// down. The split axis is not stored: it alternates with the depth, starting with x at the root.
struct BuildNode {
    Rect2f rect;
    float split;
    std::unique_ptr<BuildNode> child[2];
    std::vector<BuildPlacement *> list;
    u32 byteOffset = NONE;
};

// In double, so that the product of two large extents keeps its precision for the comparison in
// Insert.
double Area(const Rect2f &r) {
    return ((double)r.x1 - r.x0) * ((double)r.y1 - r.y0);
}

// axis 0 splits on x, 1 on y.
void Insert(BuildPlacement *p, BuildNode *node, int axis, unsigned depth);

// Sends the placement to the side or sides its extent reaches. With the split at 50, 10..50 goes
// to child 0, 50..70 to child 1 and 40..60 to both. One that lies flat on the split goes to child
// 0 alone, since that test comes first.
void InsertChildren(BuildPlacement *p, BuildNode *node, int axis, unsigned depth) {
    float lo = axis ? p->rect.y0 : p->rect.x0;
    float hi = axis ? p->rect.y1 : p->rect.x1;
    if (hi <= node->split) {
        Insert(p, node->child[0].get(), !axis, depth + 1);
    } else if (lo >= node->split) {
        Insert(p, node->child[1].get(), !axis, depth + 1);
    } else {
        Insert(p, node->child[0].get(), !axis, depth + 1);
        Insert(p, node->child[1].get(), !axis, depth + 1);
    }
}

// Cuts the node's rectangle at its split: x 0..100 with a split at 50 becomes 0..50 and 50..100.
// Both children exist before anything is handed down, as a straddling placement needs both.
void Split(BuildNode *node, int axis, unsigned depth) {
    for (int c = 0; c < 2; ++c) {
        auto child = std::make_unique<BuildNode>();
        child->rect = node->rect;
        if (axis == 0)
            (c ? child->rect.x0 : child->rect.x1) = node->split;
        else
            (c ? child->rect.y0 : child->rect.y1) = node->split;
        // The child splits on the other axis, at its middle.
        child->split = axis == 0 ? (child->rect.y0 + child->rect.y1) * 0.5f
                                 : (child->rect.x0 + child->rect.x1) * 0.5f;
        node->child[c] = std::move(child);
    }
    // The list is emptied first and all of it goes down, large placements included; the size test
    // in Insert then applies to each child.
    std::vector<BuildPlacement *> moved;
    moved.swap(node->list);
    for (BuildPlacement *p : moved)
        InsertChildren(p, node, axis, depth);
}

// Below the depth limit nodes keep whatever reaches them: coincident placements of no area would
// otherwise fit a quarter of every node and split for ever.
void Insert(BuildPlacement *p, BuildNode *node, int axis, unsigned depth) {
    // A leaf takes five placements and the sixth may split it. Whether a placement goes down
    // depends on its area: in a node of 100 x 100 the limit is 2500, so a 40 x 40 placement goes
    // down, while a 60 x 60 one stays here however long the list gets.
    if ((node->child[0] || node->list.size() >= 5) && Area(p->rect) <= Area(node->rect) / 4 &&
        depth < SIGHT_MAX_SPLIT_DEPTH) {
        if (!node->child[0])
            Split(node, axis, depth);
        InsertChildren(p, node, axis, depth);
        return;
    }
    node->list.push_back(p);
}

// Parent first, then child 0 and child 1. The root is thus the first node written, at offset 0.
template <class Fn>
void PreOrder(BuildNode *node, Fn &&fn) {
    fn(node);
    if (node->child[0]) {
        PreOrder(node->child[0].get(), fn);
        PreOrder(node->child[1].get(), fn);
    }
}

void PutU32(TArray<u8> *out, u32 v) {
    u8 b[4];
    StoreU32Le(b, v);
    out->AddN(b, 4);
}
void PutF32(TArray<u8> *out, float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}
// Takes an offset rather than a pointer because the array may move as it grows. The four bytes
// must have been written already.
void PatchU32(TArray<u8> *out, u32 offset, u32 v) {
    StoreU32Le(out->Ptr() + offset, v);
}

// Writes each model once, in the order the tree first meets it: the solid count, one offset per
// solid, then the solids. For a model at 0 with two solids the offsets stand at 4 and 8 and the
// first solid at 12; with 6 planes it takes 8 + 96 bytes, so the second starts at 116.
void WriteModels(BuildNode *root, TArray<u8> *out) {
    PreOrder(root, [out](BuildNode *node) {
        for (BuildPlacement *p : node->list) {
            BuildModel *model = p->model;
            if (model->byteOffset != NONE)
                continue;
            ASSERT(model->solids.size());
            model->byteOffset = out->Count();
            PutU32(out, (u32)model->solids.size());
            u32 slots = out->Count();
            // Placeholders: a solid's position is known only once those before it are written.
            for (size_t s = 0; s < model->solids.size(); ++s)
                PutU32(out, 0);
            for (size_t s = 0; s < model->solids.size(); ++s) {
                const BuildSolid &solid = model->solids[s];
                ASSERT(solid.planes.size());
                // Counted from the start of the models record, not from the start of this model.
                PatchU32(out, slots + 4 * (u32)s, out->Count());
                PutU32(out, solid.flags);
                PutU32(out, (u32)solid.planes.size());
                for (const ModelPlane &plane : solid.planes) {
                    PutF32(out, plane.a);
                    PutF32(out, plane.b);
                    PutF32(out, plane.c);
                    PutF32(out, plane.d);
                }
            }
        }
    });
}

// World to local; a transform too close to singular to invert is kept as it is.
void InvertTransform(const float in[3][4], float out[3][4]) {
    const double m[3][3] = {{in[0][0], in[0][1], in[0][2]},
                            {in[1][0], in[1][1], in[1][2]},
                            {in[2][0], in[2][1], in[2][2]}};
    // The determinant of the 3 x 3 part alone; the translation in the fourth column does not
    // affect whether the transform can be inverted.
    double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                 m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                 m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) <= 1e-8) {
        memcpy(out, in, sizeof(float) * 12);
        return;
    }
    double inv[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Cofactor of m[j][i] over the determinant.
            int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            // Taking the row and column indices cyclically already gives each cofactor its sign,
            // so no separate sign factor is needed.
            inv[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    }
    for (int i = 0; i < 3; ++i) {
        double t = 0;
        for (int j = 0; j < 3; ++j) {
            out[i][j] = (float)inv[i][j];
            // The inverse's translation is the old one carried through the inverted matrix and
            // negated: a scale of 2 with an offset of 10 becomes a scale of 0.5 with an offset of
            // -5.
            t -= inv[i][j] * in[j][3];
        }
        out[i][3] = (float)t;
    }
}

// Needs the model offsets, so WriteModels must have run on the same tree. A record is the model
// offset, twelve floats of the world-to-local transform and the key: 4 + 48 + 4 = 56 bytes.
void WritePlacements(BuildNode *root, TArray<u8> *out) {
    PreOrder(root, [out](BuildNode *node) {
        for (BuildPlacement *p : node->list) {
            // A placement that straddled a split is met again in another node; it keeps the index
            // of its first visit.
            if (p->index != NONE)
                continue;
            ASSERT(out->Count() % SIGHT_PLACEMENT_BYTES == 0);
            p->index = out->Count() / SIGHT_PLACEMENT_BYTES;
            ASSERT(p->model->byteOffset != (unsigned)-1);
            PutU32(out, p->model->byteOffset);
            float local[3][4];
            InvertTransform(p->rows, local);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j)
                    PutF32(out, local[i][j]);
            PutU32(out, p->key);
        }
    });
}

// Runs last, since the lists refer to placement indices. A node takes 16 bytes plus 4 for each
// entry, so a root with two placements puts its first child at 24.
void WriteNodes(BuildNode *root, TArray<u8> *out) {
    PreOrder(root, [out](BuildNode *node) {
        ASSERT(node->byteOffset == (unsigned)-1);
        node->byteOffset = out->Count();
        // Room for the two child offsets. A leaf keeps the zeros, which cannot be mistaken for a
        // child: offset 0 is the root's.
        PutU32(out, 0);
        PutU32(out, 0);
        PutF32(out, node->split);
        PutU32(out, (u32)node->list.size());
        for (BuildPlacement *p : node->list) {
            ASSERT(p->index != (unsigned)-1);
            PutU32(out, p->index);
        }
    });
    // A second pass, because a parent is written before its children and their offsets are not
    // known until the first pass ends.
    PreOrder(root, [out](BuildNode *node) {
        ASSERT(node->byteOffset != (unsigned)-1);
        if (node->child[0]) {
            PatchU32(out, node->byteOffset, node->child[0]->byteOffset);
            PatchU32(out, node->byteOffset + 4, node->child[1]->byteOffset);
        }
    });
}

// Reads the model's solids and their corners once; FALSE when it has none usable.
bool MeetModel(const char16_t *name, BuildModel *model) {
    if (model->met)
        return model->usable;
    // Set before the read, so that each failure below leaves the model met but not usable, and
    // later placements of the same name are turned away at once.
    model->met = true;
    TArray<u32> flags, planeCounts;
    TArray<ModelPlane> planes;
    if (!s_calls->readSolids(name, &flags, &planeCounts, &planes))
        return false;
    if (flags.Count() != planeCounts.Count()) {
        LogMsg(LOG_TYPE_ERROR, "Sight: a model's solid lists disagree");
        return false;
    }
    // Summed in 64 bits so that large counts cannot wrap round to the right total. The slices
    // taken below stay inside planes only because the two agree.
    u64 total = 0;
    for (u32 count : planeCounts)
        total += count;
    if (total != planes.Count()) {
        LogMsg(LOG_TYPE_ERROR, "Sight: a model's plane count disagrees with its planes");
        return false;
    }
    unsigned first = 0;
    for (unsigned s = 0; s < flags.Count(); ++s) {
        // Keeps the two state bits and the two kind bits; higher bits do not reach the chunk.
        BuildSolid solid{flags[s] & 0xF, {}};
        solid.planes.assign(planes.Ptr() + first, planes.Ptr() + first + planeCounts[s]);
        first += planeCounts[s];
        // One bad plane drops the whole model. Solids already added stay behind in it, but usable
        // is still false, so nothing reads them.
        for (const ModelPlane &n : solid.planes) {
            if (!std::isfinite(n.a) || !std::isfinite(n.b) || !std::isfinite(n.c) ||
                !std::isfinite(n.d))
                return false;
        }
        TArray<Coord3f> corners;
        // A solid with fewer than three planes has no corners either, so the test below also turns
        // away empty solids, which WriteModels asserts against.
        SightSolidCorners((unsigned)solid.planes.size(), solid.planes.data(), &corners);
        if (!corners.Count())
            return false;  // a degenerate solid makes the model unusable
        model->corners.insert(model->corners.end(), corners.begin(), corners.end());
        model->solids.push_back(std::move(solid));
    }
    // A model read without error may still have no solids; it counts as unusable, as WriteModels
    // needs at least one.
    model->usable = !model->solids.empty();
    return model->usable;
}

// Carries the model's corners into the world and takes their rectangle in x and y; the tree has
// two dimensions, so z plays no part. FALSE leaves the placement out of the build.
bool PlacementBounds(const SightPlacementIn &in, BuildModel *model, BuildPlacement *out) {
    out->model = model;
    out->key = in.key;
    ModelMakeTransform(&in.position, &in.forward, &in.up, in.scale, out->rows[0], out->rows[1],
                       out->rows[2]);
    // Starts inside out, so the first corner sets all four sides. MeetModel has made sure there is
    // one.
    Rect2f r{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const Coord3f &c : model->corners) {
        float x = out->rows[0][0] * c.x + out->rows[0][1] * c.y + out->rows[0][2] * c.z +
                  out->rows[0][3];
        float y = out->rows[1][0] * c.x + out->rows[1][1] * c.y + out->rows[1][2] * c.z +
                  out->rows[1][3];
        r.x0 = std::fmin(r.x0, x);
        r.x1 = std::fmax(r.x1, x);
        r.y0 = std::fmin(r.y0, y);
        r.y1 = std::fmax(r.y1, y);
    }
    out->rect = r;
    // The rectangle alone would not show a bad transform: the third row does not enter it, and
    // fmin and fmax pass over a NaN.
    for (const auto &row : out->rows)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return std::isfinite(r.x0) && std::isfinite(r.x1) && std::isfinite(r.y0) &&
           std::isfinite(r.y1);
}

void BuildRecords(const Rect2f *mapRect, unsigned propCount, const SightPlacementIn *props,
                  unsigned zoneCount, const SightPlacementIn *zones, TArray<u8> *buffer) {
    // Collection: props without the no-sight flag, then every ground-cover item (no key).
    std::vector<SightPlacementIn> collected;
    for (unsigned i = 0; i < propCount; ++i) {
        // A null name is skipped here because the name becomes a string key below.
        if (!(props[i].flags & SIGHT_PLACEMENT_NO_SIGHT) && props[i].modelName)
            collected.push_back(props[i]);
    }
    for (unsigned i = 0; i < zoneCount; ++i) {
        if (!zones[i].modelName)
            continue;
        // Works on a copy, as the caller's items are const. Ground cover is always placed upright
        // and unrotated, and without a key it has no state of its own to switch.
        SightPlacementIn item = zones[i];
        item.forward = {0, 1, 0};
        item.up = {0, 0, -1};
        item.key = SIGHT_NO_KEY;
        collected.push_back(item);
    }

    // A map and owned pointers, because both keep their entries in place while growing: placements
    // hold pointers to models, and nodes hold pointers to placements.
    std::map<std::u16string, BuildModel> models;
    std::vector<std::unique_ptr<BuildPlacement>> placements;
    for (const SightPlacementIn &in : collected) {
        BuildModel *model = &models[std::u16string(in.modelName)];
        if (!MeetModel(in.modelName, model))
            continue;
        auto placement = std::make_unique<BuildPlacement>();
        if (!PlacementBounds(in, model, placement.get()))
            continue;
        placements.push_back(std::move(placement));
    }

    BuildNode root;
    root.rect = *mapRect;
    // The root splits on x, which is why Insert starts with axis 0. Insert does not compare
    // positions with the node's rectangle, so a placement beyond the map's border still ends up in
    // a node on its side.
    root.split = (mapRect->x0 + mapRect->x1) * 0.5f;
    for (auto &p : placements)
        Insert(p.get(), &root, 0, 0);

    // Without a placement the three records stay empty and queries answer at once.
    TArray<u8> models2, placements1, nodes0;
    if (!placements.empty()) {
        // The order follows the references: placements need model offsets, nodes need placement
        // indices. The records go into the chunk the other way round, which is why each is built
        // in its own array.
        WriteModels(&root, &models2);
        WritePlacements(&root, &placements1);
        WriteNodes(&root, &nodes0);
    }
    MsChunkWriteTag(MAP_STAGE_BLOAT, SIGHT_TAG_NODES, nodes0.Count(), nullptr, buffer);
    buffer->AddArray(nodes0);
    MsChunkWriteTag(MAP_STAGE_BLOAT, SIGHT_TAG_PLACEMENTS, placements1.Count(), nullptr, buffer);
    buffer->AddArray(placements1);
    MsChunkWriteTag(MAP_STAGE_BLOAT, SIGHT_TAG_MODELS, models2.Count(), nullptr, buffer);
    buffer->AddArray(models2);
}

}  // namespace

// All checks come before the first write to buffer, so on FALSE nothing has been appended. The new
// chunk goes after whatever buffer already holds; the offsets inside it count from their own
// records and do not depend on that.
BOOL SightImport(const Rect2f *mapRect, unsigned propCount, const SightPlacementIn *props,
                 unsigned zoneCount, const SightPlacementIn *zones, u32 stripBytes,
                 const void *stripData, TArray<u8> *buffer) {
    ASSERT(stripData || !stripBytes);
    ASSERT(buffer);
    ASSERT(mapRect);
    ASSERT(props || !propCount);
    ASSERT(zones || !zoneCount);
    // A split that compares false both ways would send every placement down both sides.
    if (!std::isfinite(mapRect->x0) || !std::isfinite(mapRect->y0) ||
        !std::isfinite(mapRect->x1) || !std::isfinite(mapRect->y1)) {
        LogMsg(LOG_TYPE_ERROR, "Sight: the map rectangle is not finite");
        return FALSE;
    }
    const u8 *cursor = (const u8 *)stripData;
    const u8 *end = cursor + stripBytes;
    // The length test has to stand first: it keeps the two loads inside the data.
    if (stripBytes < 8 || LoadU32Le(cursor) != SIGHT_MAGIC ||
        LoadU32Le(cursor + 4) != SIGHT_VERSION) {
        LogMsg(LOG_TYPE_ERROR, "Sight: stripped chunk has a bad magic or version");
        return FALSE;
    }
    cursor += 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, end, SIGHT_TAG_END, nullptr)) {
        LogMsg(LOG_TYPE_ERROR, "Sight: stripped chunk has no end record");
        return FALSE;
    }
    u8 header[8];
    StoreU32Le(header, SIGHT_MAGIC);
    StoreU32Le(header + 4, SIGHT_VERSION);
    buffer->AddN(header, 8);
    BuildRecords(mapRect, propCount, props, zoneCount, zones, buffer);
    MsChunkWriteTag(MAP_STAGE_BLOAT, SIGHT_TAG_END, 0, nullptr, buffer);
    return TRUE;
}
