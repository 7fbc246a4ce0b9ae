// The transform kernels and their choice. The sums are computed once, in one order, for every
// version; versions differ only in the 16-bit conversion of the windowing step.
#include <cmath>
#include <cstring>
#include <cpuid.h>
#include <emmintrin.h>

#include "Engine/Sound/Mp3/Mp3Int.h"
#include "Engine/Sound/Mp3/Mp3Kernels.h"

namespace {

const double kPi = 3.14159265358979323846;

// The 36-point IMDCT has 18 distinct outputs: y[17 - i] = -y[i] and y[53 - i] = y[i]. The matrix
// gives y[0..8] and y[18..26] ([line][output], padded to 20); the window follows.
alignas(16) float s_imdctLong[18][20];
alignas(16) float s_imdctShort[6][12];
// Matrixing is a 32-point DCT-II, X[m] = sum S[k] cos(m (2k + 1) pi / 64), split recursively:
// the even outputs are the half-size transform of S[k] + S[N - 1 - k], the odd ones X[2m + 1] =
// Y[m] + Y[m + 1] with Y the half-size transform of (S[k] - S[N - 1 - k]) / (2 cos((2k + 1) pi / 2N)).
// The factors of size N sit at s_dctScale[N / 2 - 1 + k].
float s_dctScale[31];

Mp3KernelChoice s_choice = {MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN};

inline void StoreOut(const float *z, const float *overlap, unsigned sb, float *out, unsigned stride) {
    // Frequency inversion: odd samples of odd subbands change sign.
    float odd = (sb & 1) ? -1.0f : 1.0f;
#pragma GCC unroll 9
    for (unsigned i = 0; i < 18; i += 2) {
        out[i * stride] = z[i] + overlap[i];
        out[(i + 1) * stride] = (z[i + 1] + overlap[i + 1]) * odd;
    }
}

inline float ClampSample(float v) {
    return v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
}

}  // namespace

void Mp3KernelsBuild() {
    float *w = &g_mp3.imdctWindow[0][0];
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned i = 0; i < 36; ++i)
            w[b * 36 + i] = 0.0f;
    for (unsigned i = 0; i < 36; ++i)
        g_mp3.imdctWindow[0][i] = (float)sin((i + 0.5) * kPi / 36);
    for (unsigned i = 0; i < 18; ++i) {
        g_mp3.imdctWindow[1][i] = g_mp3.imdctWindow[0][i];
        g_mp3.imdctWindow[3][i + 18] = g_mp3.imdctWindow[0][i + 18];
    }
    for (unsigned i = 0; i < 6; ++i) {
        g_mp3.imdctWindow[1][18 + i] = 1.0f;
        g_mp3.imdctWindow[1][24 + i] = (float)sin((i + 6 + 0.5) * kPi / 12);
        g_mp3.imdctWindow[3][6 + i] = (float)sin((i + 0.5) * kPi / 12);
        g_mp3.imdctWindow[3][12 + i] = 1.0f;
    }
    for (unsigned i = 0; i < 12; ++i)
        g_mp3.imdctWindow[2][i] = (float)sin((i + 0.5) * kPi / 12);
    for (unsigned k = 0; k < 18; ++k)
        for (unsigned j = 0; j < 20; ++j) {
            unsigned i = j < 9 ? j : 9 + j;
            s_imdctLong[k][j] = j < 18 ? (float)cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1)) : 0.0f;
        }
    for (unsigned k = 0; k < 6; ++k)
        for (unsigned i = 0; i < 12; ++i)
            s_imdctShort[k][i] = (float)(g_mp3.imdctWindow[2][i] * cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
    for (unsigned h = 1; h <= 16; h *= 2)
        for (unsigned k = 0; k < h; ++k)
            s_dctScale[h - 1 + k] = (float)(0.5 / cos((2 * k + 1) * kPi / (4 * h)));
    // D[i] = w[i] in even blocks of 64 and -w[i] in odd ones, with w[512 - i] = w[i]. Output is
    // full scale at 1.0: the window carries the factor 32,768 of 16-bit samples.
    for (unsigned i = 0; i < 512; ++i) {
        float w = (float)g_mp3WindowHalf[i <= 256 ? i : 512 - i] * (32768.0f / 65536.0f);
        g_mp3.window[i] = ((i / 64) & 1) ? -w : w;
    }
}

unsigned Mp3CpuFeatures() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    if (!(edx & (1u << 23)))
        return 0;
    unsigned features = MP3_CPU_MMX;
    if (edx & (1u << 25))
        features |= MP3_CPU_SSE;
    unsigned top = __get_cpuid_max(0x80000000, nullptr);
    if (top >= 0x80000001 && __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (edx & (1u << 31)))
        features |= MP3_CPU_3DNOW;
    return features;
}

void Mp3SelectKernels(unsigned features) {
    Mp3KernelVersion other = (features & MP3_CPU_3DNOW) ? MP3_KERNEL_TRUNCATE : MP3_KERNEL_PLAIN;
    s_choice.imdctLong = s_choice.imdctShort = s_choice.matrix = other;
    s_choice.window = (features & MP3_CPU_SSE) ? MP3_KERNEL_SSE : other;
}

Mp3KernelChoice Mp3GetKernels() {
    return s_choice;
}

void Mp3ImdctLong(const float *in, unsigned sb, unsigned blockType, float *overlap, float *out, unsigned stride) {
    // Accumulators in registers: one vector of four outputs each. Unrolled without a test for zero
    // lines, whose branch costs more than it saves.
    __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0, a4 = a0;
#pragma GCC unroll 18
    for (unsigned k = 0; k < 18; ++k) {
        __m128 x = _mm_set1_ps(in[k]);
        const float *t = s_imdctLong[k];
        a0 = _mm_add_ps(a0, _mm_mul_ps(x, _mm_load_ps(t)));
        a1 = _mm_add_ps(a1, _mm_mul_ps(x, _mm_load_ps(t + 4)));
        a2 = _mm_add_ps(a2, _mm_mul_ps(x, _mm_load_ps(t + 8)));
        a3 = _mm_add_ps(a3, _mm_mul_ps(x, _mm_load_ps(t + 12)));
        a4 = _mm_add_ps(a4, _mm_mul_ps(x, _mm_load_ps(t + 16)));
    }
    alignas(16) float u[20];
    _mm_store_ps(u, a0);
    _mm_store_ps(u + 4, a1);
    _mm_store_ps(u + 8, a2);
    _mm_store_ps(u + 12, a3);
    _mm_store_ps(u + 16, a4);
    const float *w = g_mp3.imdctWindow[blockType & 3];
    alignas(16) float z[36];
#pragma GCC unroll 9
    for (unsigned i = 0; i < 9; ++i) {
        z[i] = u[i] * w[i];
        z[17 - i] = -u[i] * w[17 - i];
        z[18 + i] = u[9 + i] * w[18 + i];
        z[35 - i] = u[9 + i] * w[35 - i];
    }
    StoreOut(z, overlap, sb, out, stride);
    for (unsigned i = 0; i < 18; ++i)
        overlap[i] = z[18 + i];
}

void Mp3ImdctShort(const float *in, unsigned sb, float *overlap, float *out, unsigned stride) {
    alignas(16) float z[36] = {};
    for (unsigned w = 0; w < 3; ++w) {
        __m128 acc[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
        for (unsigned k = 0; k < 6; ++k) {
            __m128 x = _mm_set1_ps(in[3 * k + w]);
            for (unsigned v = 0; v < 3; ++v)
                acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(x, _mm_load_ps(&s_imdctShort[k][4 * v])));
        }
        alignas(16) float y[12];
        for (unsigned v = 0; v < 3; ++v)
            _mm_store_ps(&y[4 * v], acc[v]);
        for (unsigned i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i];
    }
    StoreOut(z, overlap, sb, out, stride);
    for (unsigned i = 0; i < 18; ++i)
        overlap[i] = z[18 + i];
}

namespace {

// The DCT-II of N values, each vector holding four time slots.
template <unsigned N>
__attribute__((always_inline)) inline void DctSlots(const __m128 *in, __m128 *out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr unsigned H = N / 2;
        __m128 a[H], b[H], even[H], odd[H];
#pragma GCC unroll 16
        for (unsigned k = 0; k < H; ++k) {
            a[k] = in[k] + in[N - 1 - k];
            b[k] = (in[k] - in[N - 1 - k]) * _mm_set1_ps(s_dctScale[H - 1 + k]);
        }
        DctSlots<H>(a, even);
        DctSlots<H>(b, odd);
#pragma GCC unroll 16
        for (unsigned m = 0; m + 1 < H; ++m) {
            out[2 * m] = even[m];
            out[2 * m + 1] = odd[m] + odd[m + 1];
        }
        out[N - 2] = even[H - 1];
        out[N - 1] = odd[H - 1];
    }
}

}  // namespace

void Mp3Matrix4(const float *const subbands[4], float (*vectors)[64]) {
    __m128 in[32], x[32];
#pragma GCC unroll 8
    for (unsigned q = 0; q < 32; q += 4) {
        __m128 r0 = _mm_load_ps(subbands[0] + q), r1 = _mm_load_ps(subbands[1] + q);
        __m128 r2 = _mm_load_ps(subbands[2] + q), r3 = _mm_load_ps(subbands[3] + q);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        in[q] = r0, in[q + 1] = r1, in[q + 2] = r2, in[q + 3] = r3;
    }
    DctSlots<32>(in, x);
    // Back to one row per slot; the 64 values follow from 32 by the cosine's symmetries:
    // v[i] = X[16 + i] for i < 16, v[16] = 0, v[i] = -X[48 - i] for 17..48, v[48 + i] = -X[i].
    const __m128 sign = _mm_set1_ps(-0.0f);
#pragma GCC unroll 8
    for (unsigned q = 0; q < 32; q += 4) {
        __m128 r[4] = {x[q], x[q + 1], x[q + 2], x[q + 3]};
        _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
        for (unsigned s = 0; s < 4; ++s) {
            float *v = vectors[s];
            if (q >= 16) {
                _mm_store_ps(v + q - 16, r[s]);
            } else {
                _mm_store_ps(v + 48 + q, _mm_xor_ps(r[s], sign));
            }
            // X[q + 3] .. X[q] reversed and negated land at v[45 - q .. 48 - q].
            _mm_storeu_ps(v + 45 - q, _mm_xor_ps(_mm_shuffle_ps(r[s], r[s], _MM_SHUFFLE(0, 1, 2, 3)), sign));
        }
    }
    for (unsigned s = 0; s < 4; ++s)
        vectors[s][16] = 0.0f;
}

i16 Mp3KernelConvert(Mp3KernelVersion version, float value) {
    float v = ClampSample(value);
    if (version == MP3_KERNEL_TRUNCATE)
        return (i16)(int)v;
    if (version == MP3_KERNEL_SSE) {
        __m128i i = _mm_cvtps_epi32(_mm_set1_ps(v));
        return (i16)_mm_extract_epi16(_mm_packs_epi32(i, i), 0);
    }
    return (i16)lrintf(v);
}

void Mp3Window(const float (*ring)[64], unsigned slot, i16 *pcm, unsigned step) {
    const float *d = g_mp3.window;
    // Eight accumulators in registers; each ring vector is found once and serves all 32 sums.
    __m128 acc[8];
#pragma GCC unroll 8
    for (unsigned v = 0; v < 8; ++v)
        acc[v] = _mm_setzero_ps();
    for (unsigned i = 0; i < 8; ++i) {
        const float *even = ring[(slot + 2 * i) & 15];
        const float *odd = ring[(slot + 2 * i + 1) & 15] + 32;
        const float *de = d + 64 * i, *dd = d + 64 * i + 32;
#pragma GCC unroll 8
        for (unsigned v = 0; v < 8; ++v) {
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_load_ps(even + 4 * v), _mm_load_ps(de + 4 * v)));
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_load_ps(odd + 4 * v), _mm_load_ps(dd + 4 * v)));
        }
    }
    if (s_choice.window == MP3_KERNEL_SSE) {
        const __m128 hi = _mm_set1_ps(32767.0f), lo = _mm_set1_ps(-32768.0f);
        alignas(16) i16 out[32];
        for (unsigned v = 0; v < 8; v += 2) {
            __m128i a = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(acc[v], hi), lo));
            __m128i b = _mm_cvtps_epi32(_mm_max_ps(_mm_min_ps(acc[v + 1], hi), lo));
            _mm_store_si128((__m128i *)&out[4 * v], _mm_packs_epi32(a, b));
        }
        if (step == 1) {
            memcpy(pcm, out, sizeof(out));
            return;
        }
        for (unsigned j = 0; j < 32; ++j)
            pcm[j * step] = out[j];
        return;
    }
    alignas(16) float sums[32];
    for (unsigned v = 0; v < 8; ++v)
        _mm_store_ps(&sums[4 * v], acc[v]);
    for (unsigned j = 0; j < 32; ++j)
        pcm[j * step] = Mp3KernelConvert(s_choice.window, sums[j]);
}
