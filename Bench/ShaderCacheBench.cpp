// Vertex-shader lookups in the shader cache against a std::unordered_map keyed by the same key
// words, and the time the generator takes per key.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <array>
#include <unordered_map>
#include <vector>

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

// Measures three costs over one set of 192 keys: a request to the shader cache, a find in a hash
// map and a run of the shader generator. Keys builds the set, and each benchmark walks it round
// and round. The two lookup benchmarks put every key in before timing starts, so first-time
// insertion is not measured. Only the cache needs a device, which NullDevice supplies.
struct Key {
    u32 flags, format, count;
    std::array<u32, 2> words;
};

// A spread of keys a frame meets: lights, haze modes and a few formats.
std::vector<Key> Keys() {
    std::vector<Key> keys;
    const u32 formats[] = {0x112, 0x212, 0x152, 0x8116};
    for (u32 format : formats)
        for (u32 lights = 0; lights < 16; ++lights)
            for (u32 haze = 0; haze < 3; ++haze)
                keys.push_back({0x100 | haze << 6 | (lights & 3) << 3 | (lights >> 2), format, 1,
                                {0, 0}});
    return keys;
}

struct KeyHash {
    // Leaves out count and the second word, which are the same in all keys here. Different keys
    // can still collide: 0x100 with format 0x112 and 0x140 with 0x152 both hash to 0x12, and KeyEq
    // tells them apart.
    size_t operator()(const Key &k) const { return k.flags ^ k.format ^ k.words[0]; }
};
struct KeyEq {
    bool operator()(const Key &a, const Key &b) const {
        return a.flags == b.flags && a.format == b.format && a.count == b.count &&
               a.words == b.words;
    }
};

// The factory is released here; the device passes to the caller, who must release it.
IGfxDevice *NullDevice() {
    setenv("VY_GFX", "null", 1);
    setenv("VY_GFX_LOG", "/dev/null", 1);
    GfxNullReset();
    IGfxFactory *factory = GfxCreateFactory();
    GfxPresentParameters params{};
    params.BackBufferWidth = params.BackBufferHeight = 64;
    params.BackBufferFormat = GFX_FMT_X8R8G8B8;
    params.Windowed = TRUE;
    IGfxDevice *device = nullptr;
    factory->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, GFX_CREATE_HARDWARE_VERTEXPROCESSING,
                          &params, &device);
    factory->Release();
    return device;
}

void BM_CacheLookup(benchmark::State &state) {
    IGfxDevice *device = NullDevice();
    DxShaderCache *cache = Dx9ShaderCacheCreate(device);
    std::vector<Key> keys = Keys();
    const DxConstantMap *map;
    // Requests each key once, so the generation of new shaders falls before the timed loop.
    for (const Key &k : keys)
        Dx9ShaderCacheGetVertexShader(cache, &map, 0xFFFFFFFF, k.flags, k.format, k.count,
                                      k.words.data(), 67);
    size_t i = 0;
    for (auto _ : state) {
        const Key &k = keys[i++ % keys.size()];
        benchmark::DoNotOptimize(Dx9ShaderCacheGetVertexShader(
            cache, &map, 0xFFFFFFFF, k.flags, k.format, k.count, k.words.data(), 67));
    }
    state.SetItemsProcessed(state.iterations());
    // The cache was created on this device, so it goes first.
    Dx9ShaderCacheDestroy(cache);
    device->Release();
}
BENCHMARK(BM_CacheLookup);

void BM_UnorderedMapLookup(benchmark::State &state) {
    std::vector<Key> keys = Keys();
    std::unordered_map<Key, int, KeyHash, KeyEq> table;
    for (size_t i = 0; i < keys.size(); ++i)
        table.emplace(keys[i], (int)i);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(table.find(keys[i++ % keys.size()]));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapLookup);

void BM_GeneratePerKey(benchmark::State &state) {
    std::vector<Key> keys = Keys();
    // Both outputs live outside the loop and are handed to every call, so constructing them is not
    // part of the time per key.
    std::vector<u32> tokens;
    DxConstantMap map;
    size_t i = 0;
    for (auto _ : state) {
        const Key &k = keys[i++ % keys.size()];
        benchmark::DoNotOptimize(Dx9ShaderGenerate(&tokens, &map, k.flags, k.format, k.count,
                                                   k.words.data(), 67));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GeneratePerKey);

}  // namespace

BENCHMARK_MAIN();
