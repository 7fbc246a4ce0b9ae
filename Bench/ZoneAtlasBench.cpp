// Packing cluster-kind textures: ZoneAtlasPack against stb_rect_pack on the same size sets, in the
// same run. The rectangle packer has a fixed bin, so it is given the smallest power-of-two atlas
// (square or twice as wide) it fills, tried in growing order; each benchmark reports the atlas
// area ("area", texels) beside its time per call: compare both pairs.
#include <benchmark/benchmark.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb_rect_pack.h>

#include <random>
#include <vector>

#include "Engine/Map/Zones/ZonesInt.h"

namespace {

// count textures of the cluster kinds' size classes 0-12 (8 x 8 to 512 x 512), weighted towards
// the small ones as grass kinds are.
std::vector<Coord2u> SizeSet(unsigned count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> size(0, 9);
    std::vector<Coord2u> sizes(count);
    for (Coord2u &s : sizes) {
        unsigned c = size(rng);
        s = {8u << ((c + 1) / 2), 8u << (c / 2)};
    }
    return sizes;
}

bool StbFits(const std::vector<Coord2u> &sizes, Coord2u atlas, std::vector<stbrp_node> *nodes,
             std::vector<stbrp_rect> *rects) {
    stbrp_context context;
    nodes->resize(atlas.x);
    stbrp_init_target(&context, (int)atlas.x, (int)atlas.y, nodes->data(), (int)atlas.x);
    rects->resize(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i)
        (*rects)[i] = stbrp_rect{(int)i, (int)sizes[i].x, (int)sizes[i].y, 0, 0, 0};
    return stbrp_pack_rects(&context, rects->data(), (int)rects->size()) == 1;
}

Coord2u StbPack(const std::vector<Coord2u> &sizes, std::vector<stbrp_node> *nodes,
                std::vector<stbrp_rect> *rects) {
    for (unsigned k = 0; k <= 16; ++k) {
        Coord2u atlas = {8u << ((k + 1) / 2), 8u << (k / 2)};
        if (StbFits(sizes, atlas, nodes, rects))
            return atlas;
    }
    return {0, 0};
}

void BM_ZoneAtlasPack(benchmark::State &state) {
    std::vector<Coord2u> sizes = SizeSet((unsigned)state.range(0), 84);
    std::vector<Coord2u> places(sizes.size());
    Coord2u atlas{};
    for (auto _ : state) {
        ZoneAtlasPack((unsigned)sizes.size(), sizes.data(), &atlas, places.data());
        benchmark::DoNotOptimize(places.data());
    }
    state.counters["area"] = (double)atlas.x * atlas.y;
}

void BM_StbRectPack(benchmark::State &state) {
    std::vector<Coord2u> sizes = SizeSet((unsigned)state.range(0), 84);
    std::vector<stbrp_node> nodes;
    std::vector<stbrp_rect> rects;
    Coord2u atlas{};
    for (auto _ : state) {
        atlas = StbPack(sizes, &nodes, &rects);
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["area"] = (double)atlas.x * atlas.y;
}

}  // namespace

BENCHMARK(BM_ZoneAtlasPack)->Arg(4)->Arg(16)->Arg(48);
BENCHMARK(BM_StbRectPack)->Arg(4)->Arg(16)->Arg(48);
BENCHMARK_MAIN();
