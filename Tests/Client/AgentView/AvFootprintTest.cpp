// Footprints: the pieces laid in the chunk's dynaset against the reference cut of each quad by the
// 96-unit grid's triangles (Tools/avref/avfoot.py), the step and edge rules, the vertex ring, the
// chunk age list, mirror codes and the two styles.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvFootprint.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvView.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Agent/AgentOpenField.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AvFootprintTestNs {

struct Laid {
    std::vector<AvFootprintVertex> vertices;
    std::vector<u16> indices;
};

// What the back end would draw of a chunk: its dynaset's vertices and indices.
Laid Contents(void *dynaset) {
    CIGrDynaset *d = GrDynasetFromHandle((HGrDynaset)dynaset);
    const u32 fvf = d->GetVertexFvf();
    const unsigned stride = GrDynasetVertexSize(fvf);
    std::vector<u8> bytes((size_t)d->GetVertexCount() * stride);
    Laid out;
    out.indices.resize(d->GetIndexCount());
    BOOL transformed;
    d->OutputVertices(d->GetVertexCount(), bytes.data(), fvf, d->GetIndexCount(), out.indices.data(), nullptr,
                      nullptr, &transformed, 0);
    const unsigned uvAt = fvf == AV_FOOTPRINT_FVF_BUMP ? 48 : 12;
    for (size_t i = 0; i < d->GetVertexCount(); ++i) {
        AvFootprintVertex v;
        memcpy(v.pos, bytes.data() + i * stride, 12);
        memcpy(v.uv, bytes.data() + i * stride + uvAt, 8);
        out.vertices.push_back(v);
    }
    return out;
}

u32 s_caps;
u32 Caps() { return s_caps; }

class AvFootprintTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        m_previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        m_archive.emplace(TestU16(m_dir.File("local.dat")), Context());
        MapCreate(u"(null)", 0, nullptr, nullptr);
        MapGetRect(m_rect);
        AgentSetMapProcs(&AgentOpenField::s_procs);
        AgentSetWorldRect(m_rect);
        AvInitialize();
        AvRecordTakeLog();
    }
    void TearDown() override {
        AvShutdown();
        AvFootprintSetCapsForTest(nullptr);
        AvFootprintSetRectForTest(nullptr);
        AgentSetMapProcs(nullptr);
        MapDestroy();
        AvRecordTakeLog();
        ModelFileCacheDestroy();
        m_archive.reset();
        HandleClose(m_device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, m_previous);
        PropContextTest::TearDown();
    }
    // Restarts the footprints with the device capabilities given.
    void Restart(u32 caps) {
        AvFootprintShutdown();
        s_caps = caps;
        AvFootprintSetCapsForTest(Caps);
        AvFootprintInitialize();
    }
    static void Add(float x, float y, float fx = 1, float fy = 0, float size = 1, u32 code = 2, u32 plane = 0) {
        const Coord3f at = {x, y, Altitude(x, y)};
        const float facing[2] = {fx, fy};
        AvFootprintAdd(&at, plane, facing, size, code);
    }
    static float Altitude(float x, float y) {
        const AgentPoint p = {x, y, 0, nullptr};
        return MapGetAltitude(&p, 1.0f);
    }
    static std::vector<AvFootprintChunkInfo> Chunks() {
        TArray<AvFootprintChunkInfo> list;
        AvFootprintGetChunks(&list);
        return {list.begin(), list.end()};
    }
    float m_rect[4];
    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    DdiEntry m_previous = nullptr;
    HGrDevice m_device = nullptr;
};

// The grid triangle holding a point: column, row, 1 above the square's diagonal.
std::tuple<int, int, int> GridTriangle(double x, double y) {
    const int c = (int)std::floor(x / 96.0), r = (int)std::floor(y / 96.0);
    return {c, r, (y - r * 96.0) > (x - c * 96.0) ? 1 : 0};
}

bool InTriangle(const std::tuple<int, int, int> &t, const float *p) {
    const double eps = 1e-3;
    const double dx = p[0] - std::get<0>(t) * 96.0, dy = p[1] - std::get<1>(t) * 96.0;
    if (dx < -eps || dx > 96 + eps || dy < -eps || dy > 96 + eps)
        return false;
    return std::get<2>(t) ? dy >= dx - eps : dy <= dx + eps;
}

TEST_F(AvFootprintTest, PiecesMatchTheReferenceCutPerGridTriangle) {
    std::ifstream in(TestDataPath("AgentView/avfoot.txt"));
    ASSERT_TRUE(in);
    std::map<std::tuple<int, int, int>, double> expected, laid;
    std::string line;
    u32 prints = 0;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "print") {
            float x, y, fx, fy, size;
            u32 code;
            s >> x >> y >> fx >> fy >> size >> code;
            Add(x, y, fx, fy, size, code);
            ++prints;
        } else {
            int c, r, half;
            double area;
            s >> c >> r >> half >> area;
            expected[{c, r, half}] = area;
        }
    }
    ASSERT_EQ(prints, 10u);
    u32 footprints = 0;
    for (const AvFootprintChunkInfo &chunk : Chunks()) {
        footprints += chunk.footprints;
        const Laid l = Contents(chunk.dynaset);
        ASSERT_EQ(l.indices.size() % 3, 0u);
        for (const AvFootprintVertex &v : l.vertices)
            EXPECT_FLOAT_EQ(v.pos[2], Altitude(v.pos[0], v.pos[1]) - 1) << v.pos[0] << " " << v.pos[1];
        for (size_t i = 0; i < l.indices.size(); i += 3) {
            const float *a = l.vertices[l.indices[i]].pos, *b = l.vertices[l.indices[i + 1]].pos,
                        *c = l.vertices[l.indices[i + 2]].pos;
            const auto t = GridTriangle((a[0] + b[0] + c[0]) / 3.0, (a[1] + b[1] + c[1]) / 3.0);
            EXPECT_TRUE(InTriangle(t, a) && InTriangle(t, b) && InTriangle(t, c))
                << "a piece crosses a terrain triangle near " << a[0] << " " << a[1];
            laid[t] += std::fabs(((double)b[0] - a[0]) * ((double)c[1] - a[1]) -
                                 ((double)c[0] - a[0]) * ((double)b[1] - a[1])) / 2;
        }
    }
    EXPECT_EQ(footprints, 10u);
    ASSERT_EQ(laid.size(), expected.size());
    for (const auto &[t, area] : expected) {
        ASSERT_TRUE(laid.count(t)) << std::get<0>(t) << " " << std::get<1>(t) << " " << std::get<2>(t);
        EXPECT_NEAR(laid[t], area, area * 1e-4) << std::get<0>(t) << " " << std::get<1>(t) << " " << std::get<2>(t);
    }
}

TEST_F(AvFootprintTest, StepsEdgesPlanesAndSurfacesDecideWhatIsLaid) {
    const float x = m_rect[0] + 500, y = m_rect[1] + 500;
    const struct {
        const char *what;
        float dx, dy;
        u32 plane;
        u32 laid;
    } steps[] = {
        {"first", 0, 0, 0, 1},
        {"2.9 units on", 2.9f, 0, 0, 0},
        {"3.0 units from the last accepted", 3.0f, 0, 0, 1},
        {"on a prop's plane", 10, 0, 1, 0},
        {"3 units from the refused one", 13, 0, 0, 1},
    };
    u32 footprints = 0;
    for (const auto &s : steps) {
        Add(x + s.dx, y + s.dy, 1, 0, 1, 2, s.plane);
        const std::vector<AvFootprintChunkInfo> c = Chunks();
        const u32 now = c.empty() ? 0 : c[0].footprints;
        EXPECT_EQ(now - footprints, s.laid) << s.what;
        footprints = now;
    }
    // Within 7 x size of the map's edge nothing is laid; just inside it is.
    const struct {
        float x, y, size;
        u32 laid;
    } edges[] = {
        {m_rect[0] + 6.9f, y + 100, 1, 0},
        {m_rect[0] + 7.5f, y + 200, 1, 1},
        {x + 100, m_rect[3] - 13.9f, 2, 0},
        {x + 200, m_rect[3] - 14.5f, 2, 1},
    };
    for (const auto &e : edges) {
        const u32 before = AvFootprintVerticesLaid();
        Add(e.x, e.y, 1, 0, e.size);
        EXPECT_EQ(AvFootprintVerticesLaid() > before, e.laid != 0) << e.x << " " << e.y;
    }
    // The surface rows and exclusions of both styles.
    const struct {
        u32 surface;
        BOOL bump, ok;
        u32 row;
        float factor;
    } kinds[] = {
        {0, FALSE, TRUE, 1, 1}, {24, FALSE, TRUE, 0, 1}, {48, FALSE, TRUE, 0, 1}, {8, FALSE, FALSE, 0, 0},
        {40, TRUE, FALSE, 0, 0}, {44, TRUE, TRUE, 0, 0.15f}, {48, TRUE, TRUE, 1, 4}, {0, TRUE, TRUE, 0, 0},
        {56, TRUE, TRUE, 0, 1}, {56, FALSE, TRUE, 0, 1},
    };
    for (const auto &k : kinds) {
        u32 row = 9;
        float factor = -1;
        EXPECT_EQ(AvFootprintSurface(k.surface, k.bump, &row, &factor), k.ok) << k.surface;
        if (k.ok) {
            EXPECT_TRUE(row == k.row && factor == k.factor) << k.surface << " " << k.bump;
        }
    }
}

TEST_F(AvFootprintTest, MirrorCodesReverseTheSideAndTheTextureColumn) {
    const float foot[3] = {1010, 1040, 0}, forward[3] = {0.6f, 0.8f, 0}, normal[3] = {0, 0, -1};
    for (u32 code : {0u, 2u}) {
        std::vector<AvFootprintVertex> plain, mirror;
        std::vector<u16> i0, i1;
        ASSERT_EQ(AvFootprintBuildMesh(foot, forward, normal, 1, code, 0, 0.5f, 0, &plain, &i0), 4u);
        ASSERT_EQ(AvFootprintBuildMesh(foot, forward, normal, 1, code + 1, 0, 0.5f, 0, &mirror, &i1), 4u);
        // Each corner of the mirror is the plain corner reflected across the forward axis, with
        // the same texture coordinate: the same image, flipped.
        for (size_t k = 0; k < 4; ++k) {
            const float dx = plain[k].pos[0] - foot[0], dy = plain[k].pos[1] - foot[1];
            const float along = dx * forward[0] + dy * forward[1];
            const float rx = foot[0] + 2 * along * forward[0] - dx, ry = foot[1] + 2 * along * forward[1] - dy;
            EXPECT_NEAR(mirror[k].pos[0], rx, 1e-3) << code << " " << k;
            EXPECT_NEAR(mirror[k].pos[1], ry, 1e-3) << code << " " << k;
            EXPECT_EQ(mirror[k].uv[0], plain[k].uv[0] == 0.5f ? 0.75f : 0.5f);
            EXPECT_EQ(mirror[k].uv[1], plain[k].uv[1]);
        }
        // Both wound to face up (clockwise seen from above), so that culling keeps both feet.
        for (const auto &[v, i] : {std::pair{&plain, &i0}, std::pair{&mirror, &i1}})
            for (size_t t = 0; t < i->size(); t += 3) {
                const float *a = (*v)[(*i)[t]].pos, *b = (*v)[(*i)[t + 1]].pos, *c = (*v)[(*i)[t + 2]].pos;
                EXPECT_LT((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]), 0) << code;
            }
    }
}

TEST_F(AvFootprintTest, AFullChunkRecyclesItsOldestFootprintsOnly) {
    // Small footprints inside one grid triangle take 4 vertices; one across a square's diagonal 8.
    const float other = -AV_FOOTPRINT_CELL + 10;
    auto inTriangle = [](u32 i) { Add(20 + (float)(i % 8) * 6, 90 + (float)(i / 8) * 96, 0, 1, 0.2f); };
    Add(other, 40, 0, 1);
    for (u32 i = 0; i < 127; ++i)
        inTriangle(i);
    std::vector<AvFootprintChunkInfo> c = Chunks();
    ASSERT_EQ(c.size(), 2u);
    ASSERT_EQ(c[1].cell[0], 0);
    EXPECT_EQ(c[1].vertexCount, 508u);
    const Laid before = Contents(c[1].dynaset);
    // 8 more do not fit: the chunk becomes a ring of its 508 slots; the two oldest footprints
    // give theirs, the other chunk is untouched.
    Add(50 + 960, 50 + 960, 0, 1, 0.2f);
    c = Chunks();
    EXPECT_EQ(c[1].vertexCount, 508u);
    EXPECT_EQ(c[1].footprints, 126u);
    EXPECT_EQ(c[0].footprints, 1u);
    const Laid after = Contents(c[1].dynaset);
    ASSERT_EQ(after.indices.size(), before.indices.size() - 12 + 12);
    // The old list less the first two footprints' indices, then the new one's in slots 0-7.
    for (size_t i = 0; i + 12 < before.indices.size(); ++i)
        ASSERT_EQ(after.indices[i], before.indices[i + 12]) << i;
    for (size_t i = after.indices.size() - 12; i < after.indices.size(); ++i)
        EXPECT_LT(after.indices[i], 8u);
    for (u32 slot = 8; slot < 508; ++slot)
        EXPECT_EQ(memcmp(&after.vertices[slot], &before.vertices[slot], sizeof(AvFootprintVertex)), 0) << slot;
    // A 4-vertex footprint would fit after the ring's slots, but still takes the next ring slots
    // (8-11, the oldest footprint's), so that the ring keeps its order.
    inTriangle(127);
    c = Chunks();
    EXPECT_EQ(c[1].vertexCount, 508u);
    EXPECT_EQ(c[1].footprints, 126u);
    const Laid ring = Contents(c[1].dynaset);
    for (size_t i = ring.indices.size() - 6; i < ring.indices.size(); ++i)
        EXPECT_TRUE(ring.indices[i] >= 8 && ring.indices[i] < 12) << ring.indices[i];
    // Every index names a slot of the ring.
    for (u16 i : ring.indices)
        EXPECT_LT(i, 508u);
}

TEST_F(AvFootprintTest, AHugeFootprintIsRefusedWithALine) {
    CTestLog log;
    Add((m_rect[0] + m_rect[2]) / 2, (m_rect[1] + m_rect[3]) / 2, 1, 0, 60);
    EXPECT_EQ(AvFootprintVerticesLaid(), 0u);
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("footprint of") != std::string::npos; }));
}

TEST_F(AvFootprintTest, The257thCellDestroysTheCellDrawnLeastRecently) {
    // The flat map holds 2 x 2 cells: footprints beyond it lie on its edge's altitude, which is
    // all this needs of the ground.
    static const float wide[4] = {-20 * AV_FOOTPRINT_CELL, -20 * AV_FOOTPRINT_CELL, 20 * AV_FOOTPRINT_CELL,
                                  20 * AV_FOOTPRINT_CELL};
    AvFootprintSetRectForTest(wide);
    std::vector<std::pair<i32, i32>> cells;
    for (i32 i = 0; i < 256; ++i)
        cells.push_back({i % 16, i / 16});
    const i32 x0 = -8, y0 = -8;
    auto centre = [&](i32 cx, i32 cy) {
        return Coord3f{(float)(x0 + cx) * AV_FOOTPRINT_CELL + 1000, (float)(y0 + cy) * AV_FOOTPRINT_CELL + 1000, 0};
    };
    for (auto [cx, cy] : cells) {
        const Coord3f p = centre(cx, cy);
        Add(p.x, p.y);
    }
    ASSERT_EQ(AvFootprintChunkCount(), 256u);
    // Drawing around cell (1, 1) makes its 3 x 3 neighbourhood the youngest.
    const Coord3f eye = centre(1, 1), look = {eye.x, eye.y + 1, eye.z};
    AvSetViewRay(&eye, &look);
    TArray<HGrModel> drawn;
    AvFootprintRender(&drawn);
    EXPECT_EQ(drawn.Count(), 9u);
    // Each model comes with a reference of its own for the caller to close.
    for (HGrModel m : drawn)
        HandleClose(m);
    const Coord3f p = centre(16, 0);
    Add(p.x, p.y);
    const std::vector<AvFootprintChunkInfo> c = Chunks();
    ASSERT_EQ(c.size(), 256u);
    // Cell (3, 0) was the oldest not drawn: cells (0..2, 0..2) were moved to the young end.
    EXPECT_EQ(c[0].cell[0], x0 + 4);
    for (const AvFootprintChunkInfo &k : c)
        EXPECT_FALSE(k.cell[0] == x0 + 3 && k.cell[1] == y0) << "the least recently drawn cell stays";
    EXPECT_EQ(c.back().cell[0], x0 + 16);
}

TEST_F(AvFootprintTest, TheStyleFollowsTheDeviceCapabilities) {
    const struct {
        u32 caps;
        BOOL bump;
        u32 stride;
    } styles[] = {{0x808000, TRUE, 56}, {0x808200, FALSE, 20}, {0x8000, FALSE, 20}, {0xFF808000 & ~0x200u, TRUE, 56}};
    for (const auto &s : styles) {
        CTestLog log;
        Restart(s.caps);
        EXPECT_EQ(AvFootprintIsBump(), s.bump) << std::hex << s.caps;
        Add(1000, 1000, 0, 1, 1, 0);
        const std::vector<AvFootprintChunkInfo> c = Chunks();
        ASSERT_EQ(c.size(), 1u) << std::hex << s.caps;
        CIGrDynaset *d = GrDynasetFromHandle((HGrDynaset)c[0].dynaset);
        EXPECT_EQ(GrDynasetVertexSize(d->GetVertexFvf()), s.stride);
        const Laid l = Contents(c[0].dynaset);
        ASSERT_FALSE(l.vertices.empty());
        for (const AvFootprintVertex &v : l.vertices) {
            EXPECT_GE(v.uv[0], 0.5f);  // code 0: the first print set's columns
        }
        // The team-made compiled material of the bump style is accepted.
        for (const std::string &line : log.Take())
            EXPECT_EQ(line.find("aterial"), std::string::npos) << line;
    }
}

}  // namespace AvFootprintTestNs
