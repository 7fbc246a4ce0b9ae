// PathTraceOutlines on a 1,024 x 1,024-sample terrain (rolling ground with raised islands the
// flood goes around) against OpenCV's findContours and approxPolyDP (tolerance 136 units, the
// tracer's chord distance) on the same flood mask, timed alternately in one run: ms per call,
// segments out, and the time ratio (above 1 means ours is faster). Ours also classifies the slopes
// and floods; the reference starts from the finished mask.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <vector>

#include "Engine/Map/Path/Path.h"

namespace {

constexpr unsigned SIDE = 1024;
constexpr float TILE = 96;
const float CORNER[2] = {0, SIDE * TILE};

const std::vector<float> &Samples() {
    static std::vector<float> samples = [] {
        std::vector<float> s((size_t)SIDE * SIDE);
        for (unsigned r = 0; r < SIDE; ++r)
            for (unsigned c = 0; c < SIDE; ++c)
                s[(size_t)r * SIDE + c] = 50 * std::sin(c * 0.11f) * std::sin(r * 0.13f) +
                                          25 * std::sin(c * 0.031f + r * 0.017f) +
                                          18 * std::sin(c * 0.7f + r * 0.45f) - 15;
        return s;
    }();
    return samples;
}

const float SEED[2] = {SIDE * TILE / 2 + 10, SIDE * TILE / 2 + 10};

void BM_TraceVsOpenCv(benchmark::State &state) {
    const std::vector<float> &samples = Samples();
    // The mask of the reference: one pixel per tile, set where the tracer flooded.
    PathTraceDebug debug;
    {
        TArray<PathSegment> segments;
        PathTraceOutlines(0, SIDE, SIDE, samples.data(), CORNER, 0, 1, SEED, 0, nullptr, &segments,
                          &debug);
    }
    cv::Mat mask(SIDE + 2, SIDE + 2, CV_8U);
    for (int r = 0; r < mask.rows; ++r)
        for (int c = 0; c < mask.cols; ++c)
            mask.at<u8>(r, c) = debug.flooded[(size_t)r * mask.cols + c] ? 255 : 0;

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, peer{};
    size_t ourSegments = 0, peerSegments = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        TArray<PathSegment> segments;
        PathTraceOutlines(0, SIDE, SIDE, samples.data(), CORNER, 0, 1, SEED, 0, nullptr, &segments);
        benchmark::DoNotOptimize(segments.Ptr());
        auto t1 = Clock::now();
        std::vector<std::vector<cv::Point>> contours;
        std::vector<cv::Vec4i> hierarchy;
        cv::findContours(mask, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
        size_t count = 0;
        std::vector<cv::Point> approx;
        for (const std::vector<cv::Point> &contour : contours) {
            cv::approxPolyDP(contour, approx, 136.0 / TILE, true);
            count += approx.size();
        }
        benchmark::DoNotOptimize(count);
        auto t2 = Clock::now();
        ours += t1 - t0;
        peer += t2 - t1;
        ourSegments = segments.Count();
        peerSegments = count;
    }
    double n = (double)state.iterations();
    double oursMs = std::chrono::duration<double, std::milli>(ours).count() / n;
    double peerMs = std::chrono::duration<double, std::milli>(peer).count() / n;
    state.counters["PathTraceOutlines_ms"] = oursMs;
    state.counters["OpenCV_ms"] = peerMs;
    state.counters["segments"] = (double)ourSegments;
    state.counters["OpenCV_segments"] = (double)peerSegments;
    state.counters["ratio"] = peerMs / oursMs;
}
BENCHMARK(BM_TraceVsOpenCv)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
