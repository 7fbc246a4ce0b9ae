// DXT1 and DXT5 block encoding on three generated 512 x 512 images: our encoder against the two
// modes of stb_dxt and the range and cluster fits of libsquish, one thread, same run. Reports
// megapixels per second and PSNR (RGB for DXT1, RGBA for DXT5) after decoding every result with
// our decoder. The encoder's algorithm is fixed by the file format's needs, so quality is
// reported, not tuned; speed is the goal.
#include <benchmark/benchmark.h>
#include <math.h>
#include <squish.h>
#include <string.h>

#include <chrono>
#include <random>
#include <vector>

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#include "Engine/Gr/Img/ImgDxt.h"

namespace {

// Must be a multiple of 4, the side of a DXT block. 512 gives 128 x 128 = 16,384 blocks.
constexpr int SIDE = 512;

// 0 smooth gradients, 1 noisy photo-like texture, 2 hard-edged shapes with fine detail.
std::vector<u32> MakeImage(int kind) {
    std::vector<u32> img(SIDE * SIDE);
    // Seeded by kind, so each image is the same in every run and the PSNR figures can be compared.
    std::mt19937 rng(kind + 1);
    std::vector<double> noise(SIDE * SIDE);
    for (double &n : noise)
        n = (double)(rng() % 1000) / 1000.0;
    for (int y = 0; y < SIDE; ++y) {
        for (int x = 0; x < SIDE; ++x) {
            // Alpha is a smooth wave from 0 to 255. Kinds 0 and 1 keep it, while kind 2 replaces
            // it.
            double r, g, b, a = 255.0 * (0.5 + 0.5 * sin(x * 0.02 + y * 0.013));
            if (kind == 0) {
                r = 128 + 127 * sin(x * 0.011);
                g = 128 + 127 * sin(y * 0.017 + 1);
                b = 128 + 127 * sin((x + y) * 0.007 + 2);
            } else if (kind == 1) {
                // The base runs from 40 to 160 and the noise adds up to about 50. All three
                // channels share both, so the colours stay correlated.
                double base = 100 + 60 * sin(x * 0.05) * cos(y * 0.03);
                double n = noise[y * SIDE + x] * 50;
                r = base + n;
                g = base * 0.8 + n * 0.7 + 20;
                b = base * 0.5 + n * 0.4;
            } else {
                // Integer division cuts the image into cells of 37 x 23, and every third one along
                // a row or column is inside. At y = 0, x from 0 to 36 is inside and x = 37 is not.
                bool inside = ((x / 37) + (y / 23)) % 3 == 0;
                // Lines two pixels wide every 16 columns and one pixel high every 24 rows put
                // sharp edges within single blocks.
                bool line = (x % 16) < 2 || (y % 24) == 0;
                r = inside ? 220 : 30;
                g = line ? 240 : 60;
                b = inside != line ? 180 : 10;
                // Only three alpha values occur: 255 inside, and 0 or 128 outside, by bit 6 of x ^
                // y.
                a = inside ? 255 : ((x ^ y) & 64) ? 0 : 128;
            }
            // The limits come before the cast, because converting a negative double to an unsigned
            // type is undefined. Fractions are cut off, so 254.9 becomes 254.
            auto clamp = [](double v) { return (u32)(v < 0 ? 0 : v > 255 ? 255 : v); };
            img[y * SIDE + x] = clamp(a) << 24 | clamp(r) << 16 | clamp(g) << 8 | clamp(b);
        }
    }
    return img;
}

// Copies one 4 x 4 block row by row. For bx = 2, by = 1, i = 6 it reads row 5, column 10, which is
// index 5 * 512 + 10 = 2,570.
void Gather(u32 out[16], const std::vector<u32> &img, int bx, int by) {
    for (int i = 0; i < 16; ++i)
        out[i] = img[(by * 4 + i / 4) * SIDE + bx * 4 + i % 4];
}

// The peers take bytes in the order R, G, B, A, while the image packs alpha in the top byte.
// 0x80FF4020 becomes FF 40 20 80.
void ToRgba(u8 out[64], const u32 pixels[16]) {
    for (int i = 0; i < 16; ++i) {
        u32 p = pixels[i];
        out[4 * i] = (u8)(p >> 16);
        out[4 * i + 1] = (u8)(p >> 8);
        out[4 * i + 2] = (u8)p;
        out[4 * i + 3] = (u8)(p >> 24);
    }
}

enum Method { OURS, STB_NORMAL, STB_HIGH, SQUISH_RANGE, SQUISH_CLUSTER };

// Encodes one block with the chosen method and writes 8 bytes to dest for DXT1 or 16 for DXT5.
void EncodeOne(u8 *dest, const u32 pixels[16], Method m, bool dxt5) {
    u8 rgba[64];
    if (m == OURS) {
        // The encoder gets a copy, so the caller's pixels stay unchanged whatever it does with its
        // input.
        u32 scratch[16], words[4];
        memcpy(scratch, pixels, sizeof scratch);
        unsigned count;
        ImgDxtEncodeBlock(words, &count, scratch,
                          dxt5 ? IMG_DXT_ALPHA_INTERPOLATED : IMG_DXT_ALPHA_NONE,
                          IMG_DXT_COLOR_PLAIN);
        // The encoder reports its size in 32-bit words: two for DXT1 and four for DXT5 exactly
        // fill the block's slot in the output.
        memcpy(dest, words, count * 4);
        return;
    }
    ToRgba(rgba, pixels);
    if (!dxt5) {
        // DXT1 is compared as opaque colour: the peers would make low alpha transparent.
        for (int i = 0; i < 16; ++i)
            rgba[4 * i + 3] = 255;
    }
    if (m == STB_NORMAL || m == STB_HIGH) {
        stb_compress_dxt_block(dest, rgba, dxt5 ? 1 : 0,
                               m == STB_HIGH ? STB_DXT_HIGHQUAL : STB_DXT_NORMAL);
        return;
    }
    int flags = (dxt5 ? squish::kDxt5 : squish::kDxt1) |
                (m == SQUISH_RANGE ? squish::kColourRangeFit : squish::kColourClusterFit);
    squish::Compress(rgba, dest, flags);
}

void Encode(benchmark::State &state, bool dxt5, Method method) {
    int kind = (int)state.range(0);
    // Built on the first call and shared by all methods, so every encoder gets the same pixels and
    // image generation is never timed.
    static std::vector<u32> images[3] = {MakeImage(0), MakeImage(1), MakeImage(2)};
    const std::vector<u32> &img = images[kind];
    const int blocks = SIDE / 4, blockBytes = dxt5 ? 16 : 8;
    // For DXT1 this is 128 * 128 * 8 = 131,072 bytes, and twice that for DXT5.
    std::vector<u8> out((size_t)blocks * blocks * blockBytes);
    for (auto _ : state) {
        for (int by = 0; by < blocks; ++by) {
            for (int bx = 0; bx < blocks; ++bx) {
                u32 pixels[16];
                // Gathering the block is part of the timed work for every method, as are the copy
                // or byte reordering in EncodeOne.
                Gather(pixels, img, bx, by);
                EncodeOne(&out[(size_t)(by * blocks + bx) * blockBytes], pixels, method, dxt5);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Quality is measured outside the timed loop, on the output of the last iteration.
    double se = 0;
    for (int by = 0; by < blocks; ++by) {
        for (int bx = 0; bx < blocks; ++bx) {
            u32 pixels[16], decoded[16];
            Gather(pixels, img, bx, by);
            ImgDxtDecodeBlock(decoded, (const u32 *)&out[(size_t)(by * blocks + bx) * blockBytes],
                              dxt5 ? IMG_DXT_ALPHA_INTERPOLATED : IMG_DXT_ALPHA_NONE,
                              IMG_DXT_COLOR_PLAIN);
            for (int i = 0; i < 16; ++i) {
                // Shifts 0, 8 and 16 select blue, green and red. Shift 24 adds alpha for DXT5
                // only, which matches the 3 or 4 samples per pixel below.
                for (int shift = 0; shift < (dxt5 ? 32 : 24); shift += 8) {
                    double d = (double)((pixels[i] >> shift) & 0xFF) -
                               (double)((decoded[i] >> shift) & 0xFF);
                    se += d * d;
                }
            }
        }
    }
    double samples = (double)SIDE * SIDE * (dxt5 ? 4 : 3);
    double mse = se / samples;
    // A mean squared error of 65.025 gives 10 * log10(1000) = 30 dB. An exact match would divide
    // by zero, so it reports 99 instead.
    state.counters["PSNR_dB"] = mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99;
    // The value is the total of megapixels over all iterations. kIsRate makes the library divide
    // it by the elapsed time.
    state.counters["Mpix_per_s"] = benchmark::Counter(
        (double)SIDE * SIDE * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// Defines the benchmark function and registers it. DenseRange includes both ends, so each method
// runs on images 0, 1 and 2.
#define DXT_BENCH(name, dxt5, method)                                                         \
    void name(benchmark::State &state) { Encode(state, dxt5, method); }                      \
    BENCHMARK(name)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)

DXT_BENCH(Dxt1Ours, false, OURS);
DXT_BENCH(Dxt1StbNormal, false, STB_NORMAL);
DXT_BENCH(Dxt1StbHigh, false, STB_HIGH);
DXT_BENCH(Dxt1SquishRange, false, SQUISH_RANGE);
DXT_BENCH(Dxt1SquishCluster, false, SQUISH_CLUSTER);
// The same five methods again, now with 16-byte blocks and the source alpha kept.
DXT_BENCH(Dxt5Ours, true, OURS);
DXT_BENCH(Dxt5StbNormal, true, STB_NORMAL);
DXT_BENCH(Dxt5StbHigh, true, STB_HIGH);
DXT_BENCH(Dxt5SquishRange, true, SQUISH_RANGE);
DXT_BENCH(Dxt5SquishCluster, true, SQUISH_CLUSTER);

}  // namespace

BENCHMARK_MAIN();
