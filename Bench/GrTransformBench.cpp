// Transforming points in place through the world stack (rotation and uniform scale), against
// Eigen's affine product on the same points. Compare the two items' times: the ratio is ours over
// Eigen's.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>
#include <random>
#include <vector>

#include "Engine/Gr/GrTransform.h"

namespace {

// 1 << 20 is 1,048,576 points, which is also the item count of one iteration.
constexpr unsigned POINTS = 1 << 20;
constexpr float ANGLE = 0.7f, SCALE = 1.5f;

// The fixed seed gives both benchmarks identical points.
std::vector<Coord3f> MakePoints() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-100, 100);
    std::vector<Coord3f> points(POINTS);
    for (Coord3f &p : points)
        p = {dist(rng), dist(rng), dist(rng)};
    return points;
}

void BM_GrTransformPoints(benchmark::State &state) {
    std::vector<Coord3f> points = MakePoints();
    // The transform stacks are shared state, so anything left by earlier calls is cleared first.
    GrTransformResetForTest();
    // The axis has unit length: 0.36 + 0.64 = 1.
    Coord3f axis = {0, 0.6f, 0.8f}, offset = {1, 2, 3};
    // Translate, rotate, scale is the same order as the factors of the Eigen product below, where
    // the scale acts on a point first.
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    GrTransformRotate(GR_TRANSFORM_WORLD, ANGLE, &axis);
    GrTransformScale(GR_TRANSFORM_WORLD, SCALE);
    for (auto _ : state) {
        GrTransformPoints(GR_TRANSFORM_WORLD, FALSE, POINTS, points.data());
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_GrTransformPoints)->Unit(benchmark::kMillisecond);

void BM_EigenAffinePoints(benchmark::State &state) {
    std::vector<Coord3f> points = MakePoints();
    // Views the points as a 3 x N matrix without copying, which requires Coord3f to be exactly
    // three packed floats.
    Eigen::Map<Eigen::Matrix3Xf> map(&points[0].x, 3, POINTS);
    // The angle is negated to match GrTransformRotate, which turns the opposite way for the same
    // axis.
    Eigen::Affine3f m = Eigen::Translation3f(1, 2, 3) *
                        Eigen::AngleAxisf(-ANGLE, Eigen::Vector3f(0, 0.6f, 0.8f)) *
                        Eigen::Scaling(SCALE);
    for (auto _ : state) {
        map = m * map;
        benchmark::DoNotOptimize(points.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_EigenAffinePoints)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
