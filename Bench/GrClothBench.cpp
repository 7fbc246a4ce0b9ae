// Cloth: µs per simulation step of a 20 x 30 grid (600 vertices, 1,150 links, the top row
// locked) with 8 solver passes, against a widely used soft-body library stepping a patch of the
// same nodes and links with 8 position iterations, in the same run (ratio of the two times). And
// the step with the interpolated output the back end pulls.
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "Bench/BenchContext.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Both cloths are built from these sizes, so the two step times compare equal work. Vertex indices
// are stored as u16, which bounds COLUMNS * ROWS.
constexpr unsigned COLUMNS = 20, ROWS = 30, PASSES = 8;
constexpr float SPACING = 0.1f;

// The cloth under test with the device, material and model it needs. The program member comes
// first, so it exists before the constructor body creates any handle and is destroyed after the
// destructor body has closed them.
struct ClothScene {
    BenchProgramContext program;
    DdiEntry previous = nullptr;
    HGrDevice device = nullptr;
    HGrTexture texture = nullptr;
    HGrMaterial material = nullptr;
    HGrCloth cloth = nullptr;
    HGrModel model = nullptr;
    unsigned links = 0;

    ClothScene() {
        // The recording entry goes in before GrDeviceCreate asks for that interface. The old entry
        // is kept so that the destructor can put it back.
        previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        Coord2u dims{4, 4};
        texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
        unsigned op = 0;
        material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 2);

        // Row 0 first: it is the locked one.
        std::vector<float> vertices;
        // Five floats a vertex: position, then texture coordinates. The sheet hangs in the plane y
        // = 0, and row 29 lies at z = -2.9.
        for (unsigned r = 0; r < ROWS; r++)
            for (unsigned c = 0; c < COLUMNS; c++)
                vertices.insert(vertices.end(), {c * SPACING, 0, -(float)r * SPACING,
                                                 (float)c / COLUMNS, (float)r / ROWS});
        std::vector<u16> indices, pairs;
        std::vector<float> rests;
        // Row-major index, the order in which the vertices were pushed. The largest is 29 * 20 +
        // 19 = 599.
        auto at = [](unsigned r, unsigned c) { return (u16)(r * COLUMNS + c); };
        for (unsigned r = 0; r < ROWS; r++) {
            for (unsigned c = 0; c < COLUMNS; c++) {
                // Each vertex links only to its right and lower neighbour, so no link is listed
                // twice: 30 * 19 across and 29 * 20 down make 1,150.
                if (c + 1 < COLUMNS)
                    pairs.insert(pairs.end(), {at(r, c), at(r, c + 1)});
                if (r + 1 < ROWS)
                    pairs.insert(pairs.end(), {at(r, c), at(r + 1, c)});
                if (r + 1 < ROWS && c + 1 < COLUMNS)
                    indices.insert(indices.end(), {at(r, c), at(r + 1, c), at(r, c + 1),
                                                   at(r, c + 1), at(r + 1, c), at(r + 1, c + 1)});
            }
        }
        // Two entries in pairs make one link. Each rest length equals the grid spacing, so the
        // sheet starts unstretched.
        links = (unsigned)pairs.size() / 2;
        rests.assign(links, SPACING);
        // COLUMNS is passed as the number of locked vertices, which picks out the top row only
        // because row 0 was pushed first.
        cloth = GrClothCreate(1, COLUMNS * ROWS, vertices.data(), (unsigned)indices.size(),
                              indices.data(), COLUMNS, nullptr, 1, nullptr, 0, nullptr,
                              GR_CLOTH_NORMALIZE);
        GrClothSetConstraints(cloth, 0, links, pairs.data(), rests.data());
        HGrGeoset geometry = (HGrGeoset)cloth;
        model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(model, 0);
    }
    // Handles are closed from the model down to the device. The recorder is reset and the old
    // entry restored only after the device handle is closed.
    ~ClothScene() {
        HandleClose(model);
        HandleClose(cloth);
        HandleClose(material);
        HandleClose(texture);
        HandleClose(device);
        DdiRecordReset();
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
    }
    // Advances by one fixed step under the same gravity that PeerCloth uses. Keep the two vectors
    // equal, or the ratio compares different motion.
    void Step() {
        const Coord3f gravity = {0.5f, 0, -9.8f};
        GrClothUpdate(cloth, GR_CLOTH_STEP, PASSES, model, 0, &gravity, 1);
    }
};

// The same sheet in Bullet, stepped by hand without a dynamics world. The body keeps a pointer to
// info, so info must outlive it: the destructor deletes the body before the members go.
struct PeerCloth {
    btSoftBodyWorldInfo info;
    btSoftBody *body;

    PeerCloth() {
        info.m_gravity.setValue(0.5f, 0, -9.8f);
        info.m_sparsesdf.Initialize();
        // The patch is given by its corners, so its sides span one interval fewer than the node
        // counts: 19 * 0.1 = 1.9 by 2.9. No corner is fixed here and no diagonal links are made,
        // which matches the link pattern of ClothScene.
        const float w = (COLUMNS - 1) * SPACING, h = (ROWS - 1) * SPACING;
        body = btSoftBodyHelpers::CreatePatch(info, btVector3(0, 0, 0), btVector3(w, 0, 0),
                                              btVector3(0, 0, -h), btVector3(w, 0, -h), COLUMNS,
                                              ROWS, 0, false);
        // A mass of 0 pins a node in Bullet. The first COLUMNS nodes are the row between the first
        // two corners, the counterpart of the locked row.
        for (unsigned c = 0; c < COLUMNS; c++)
            body->setMass((int)c, 0);
        body->m_cfg.piterations = PASSES;
    }
    ~PeerCloth() { delete body; }
    // The order matters: the prediction applies gravity and moves the nodes, the solver corrects
    // those positions, and the last call completes the step from the result.
    void Step() {
        body->predictMotion(GR_CLOTH_STEP);
        body->solveConstraints();
        body->integrateMotion();
    }
};

// Runs f once and returns the wall time in microseconds. The cost of reading the clock is
// included, equally for both cloths.
template <class F>
double Micros(F &&f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

// The two steps alternate within each iteration, so a change in machine speed falls on both. The
// framework's own time covers the pair; the separate figures are in the counters.
static void BM_ClothStepVsPeer(benchmark::State &state) {
    ClothScene scene;
    PeerCloth peer;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        ours += Micros([&] { scene.Step(); });
        theirs += Micros([&] { peer.Step(); });
    }
    const double n = (double)state.iterations();
    state.counters["vertices"] = COLUMNS * ROWS;
    state.counters["links"] = scene.links;
    // Reported beside our own link count so that a mismatch in the amount of work shows.
    state.counters["peer_links"] = (double)peer.body->m_links.size();
    state.counters["step_us"] = ours / n;
    state.counters["peer_step_us"] = theirs / n;
    // Below 1 means our step is the faster: 50 µs against 100 µs gives 0.5.
    state.counters["ratio"] = theirs ? ours / theirs : 0;
}
BENCHMARK(BM_ClothStepVsPeer)->Unit(benchmark::kMicrosecond);

// A step and the output of its interpolated vertices, as one frame draws a cloth.
static void BM_ClothStepAndOutput(benchmark::State &state) {
    ClothScene scene;
    CIGrCloth *cloth = GrClothFromHandle(scene.cloth);
    // Room for 32 bytes a vertex, 19,200 for the 600. A larger vertex format would need a larger
    // buffer.
    std::vector<u8> vertices((size_t)cloth->GetVertexCount() * 32);
    std::vector<u16> indices(cloth->GetIndexCount());
    const u32 modelId = GrModelFromHandle(scene.model)->m_id;
    BOOL transformed;
    for (auto _ : state) {
        scene.Step();
        // Fetched after the step, in each frame, so that no matrix pointer is carried over from an
        // earlier one.
        const GrMatrix *w;
        GrModelGetSubmodelMatrix(modelId, 0, &w);
        cloth->OutputVertices(cloth->GetVertexCount(), vertices.data(), cloth->GetVertexFvf(),
                              (u32)indices.size(), indices.data(), w, nullptr, &transformed, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    // Items are vertices, 600 an iteration, so the rate reads as vertices a second.
    state.SetItemsProcessed((int64_t)state.iterations() * COLUMNS * ROWS);
}
BENCHMARK(BM_ClothStepAndOutput)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
