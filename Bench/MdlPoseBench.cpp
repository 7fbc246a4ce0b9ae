// The pose of a 64-bone skeleton with two blended sequences and 4 deformers, in microseconds per
// pose, against an Eigen baseline that does the same per-bone work in the same run: key search,
// interpolation of both sequences' position, rotation and scale keys, their blend, and the affine
// composition down the bone chain. Counters: us per pose of each and their ratio (ours over the
// baseline; lower is better).
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlFile.h"
#include "Bench/MdlBenchDevice.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace {

using namespace mdltest;

constexpr u32 BONES = 64, KEYS = 16, SPAN = 100000;

// Each bone a child of the one before in chains of eight, keyed in both sequences.
SkelSpec MakeSkeleton() {
    SkelSpec s;
    s.bones.clear();
    s.seqs = {{1, 0, SPAN}, {2, SPAN, 2 * SPAN}};
    for (u32 b = 0; b < BONES; ++b) {
        BoneSpec bone;
        bone.flags = (b % 8 == 0 && b) ? 8 : 0;
        bone.pivot = {(float)b, 0, 0};
        for (u32 k = 0; k < 2 * KEYS; ++k) {
            i32 t = (i32)(k * (2 * SPAN) / (2 * KEYS - 1));
            float a = 0.05f * (float)(k + b);
            Eigen::Quaternionf q(Eigen::AngleAxisf(a, Eigen::Vector3f(0.3f, 0.5f, 0.8f).normalized()));
            bone.position.push_back({t, {0.1f * k, 0.2f * b, 0}});
            bone.rotation.push_back({t, {q.x(), q.y(), q.z(), q.w()}});
            bone.scale.push_back({t, {1 + 0.01f * k, 1, 1}});
        }
        s.bones.push_back(bone);
    }
    s.seqs.push_back({3, 0, SPAN});
    s.deformers = {{3, {5, 17, 33, 49}}};
    return s;
}

struct Scene : MdlBenchDevice {
    std::string path;
    HModel model;

    Scene() {
        path = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/MdlPoseBench.mdl";
        std::ofstream(path, std::ios::binary)
            << Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()}, {MDL_CHUNK_SKELETON, Skeleton(MakeSkeleton())}});
        std::u16string path16(path.begin(), path.end());
        const Coord3f at{0, 0, 0};
        model = ModelCreate(path16.c_str(), &at, 0, nullptr);
        ModelPlaySequence(model, 1, MODEL_PLAY_NO_FADE);
        ModelBlendSequence(model, 1, 0.2f, 1.0f, 0.1f, 0.1f, 0.5f);
        ModelPlayDeformer(model, 3, 0.5f, MODEL_PLAY_FROZEN);
        IModelAdvance(IModelFromHandle(model), 30000);
    }
    ~Scene() {
        HandleClose(model);
        remove(path.c_str());
    }
};

// The baseline's copy of the keys.
struct BaselineBone {
    Eigen::Vector3f pivot;
    int parent;
    std::vector<i32> times;
    std::vector<Eigen::Vector3f> position, scale;
    std::vector<Eigen::Quaternionf> rotation;
};

struct Sample {
    Eigen::Vector3f p, s;
    Eigen::Quaternionf q;
};

Sample At(const BaselineBone &b, i32 t) {
    auto hi = std::upper_bound(b.times.begin(), b.times.end(), t);
    size_t i = (size_t)std::clamp<ptrdiff_t>(hi - b.times.begin(), 1, (ptrdiff_t)b.times.size() - 1) - 1;
    float f = std::clamp((float)(t - b.times[i]) / (float)(b.times[i + 1] - b.times[i]), 0.0f, 1.0f);
    return {b.position[i] + f * (b.position[i + 1] - b.position[i]),
            b.scale[i] + f * (b.scale[i + 1] - b.scale[i]), b.rotation[i].slerp(f, b.rotation[i + 1])};
}

std::vector<BaselineBone> Baseline(const SkelSpec &s) {
    std::vector<BaselineBone> out;
    for (u32 i = 0; i < s.bones.size(); ++i) {
        const BoneSpec &b = s.bones[i];
        BaselineBone o{{b.pivot.x, b.pivot.y, b.pivot.z}, i % 8 ? (int)i - 1 : -1, {}, {}, {}, {}};
        for (size_t k = 0; k < b.position.size(); ++k) {
            o.times.push_back(b.position[k].t);
            o.position.emplace_back(b.position[k].v[0], b.position[k].v[1], b.position[k].v[2]);
            o.scale.emplace_back(b.scale[k].v[0], b.scale[k].v[1], b.scale[k].v[2]);
            const float *q = b.rotation[k].q;
            o.rotation.emplace_back(q[3], q[0], q[1], q[2]);
        }
        out.push_back(o);
    }
    return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

static void BM_ModelPose(benchmark::State &state) {
    Scene scene;
    CModel *m = IModelFromHandle(scene.model);
    const std::vector<BaselineBone> bones = Baseline(MakeSkeleton());
    std::vector<Eigen::Affine3f> world(bones.size());
    const i32 a = 30000, b = 150000;
    const float x = 0.5f;
    double ours = 0, peer = 0;
    u64 poses = 0;
    float sink = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        IModelPose(m, x);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        ours += Seconds(start);
        start = std::chrono::steady_clock::now();
        for (size_t i = 0; i < bones.size(); ++i) {
            const BaselineBone &bone = bones[i];
            Sample sa = At(bone, a), sb = At(bone, b);
            // Deformed bones blend a third sample over the first.
            if (i == 4 || i == 16 || i == 32 || i == 48) {
                Sample sd = At(bone, 50000);
                sa = {0.5f * (sa.p + sd.p), 0.5f * (sa.s + sd.s), sa.q.slerp(0.5f, sd.q)};
            }
            Eigen::Affine3f local = Eigen::Translation3f(bone.pivot + (1 - x) * sa.p + x * sb.p) *
                                    sa.q.slerp(x, sb.q) * Eigen::Scaling((1 - x) * sa.s + x * sb.s) *
                                    Eigen::Translation3f(-bone.pivot);
            world[i] = bone.parent < 0 ? local : world[(size_t)bone.parent] * local;
        }
        sink += world.back().matrix()(0, 3);
        peer += Seconds(start);
        ++poses;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["us_per_pose"] = 1e6 * ours / (double)poses;
    state.counters["eigen_us_per_pose"] = 1e6 * peer / (double)poses;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_ModelPose);

BENCHMARK_MAIN();
