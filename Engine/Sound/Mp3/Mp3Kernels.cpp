// The transform kernels and their choice. The sums are computed once, in one order, for every
// version; versions differ only in the 16-bit conversion of the windowing step.
#include <cmath>
#include <cpuid.h>
#include <emmintrin.h>

#include "Engine/Sound/Mp3/Mp3Int.h"
#include "Engine/Sound/Mp3/Mp3Kernels.h"

namespace {

const double kPi = 3.14159265358979323846;

// IMDCT matrices with the block type's window folded in: [block type][line][time sample].
alignas(16) float s_imdctLong[4][18][36];
alignas(16) float s_imdctShort[6][12];
// Matrixing: [subband][m], cos(m (2k + 1) pi / 64).
alignas(16) float s_matrix[32][32];

Mp3KernelChoice s_choice = {MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN, MP3_KERNEL_PLAIN};

inline void StoreOut(const float *z, const float *overlap, unsigned sb, float *out, unsigned stride) {
    // Frequency inversion: odd samples of odd subbands change sign.
    float odd = (sb & 1) ? -1.0f : 1.0f;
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
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned k = 0; k < 18; ++k)
            for (unsigned i = 0; i < 36; ++i)
                s_imdctLong[b][k][i] =
                    (float)(g_mp3.imdctWindow[b][i] * cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1)));
    for (unsigned k = 0; k < 6; ++k)
        for (unsigned i = 0; i < 12; ++i)
            s_imdctShort[k][i] = (float)(g_mp3.imdctWindow[2][i] * cos(kPi / 24 * (2 * i + 1 + 6) * (2 * k + 1)));
    for (unsigned k = 0; k < 32; ++k)
        for (unsigned m = 0; m < 32; ++m)
            s_matrix[k][m] = (float)cos(m * (2 * k + 1) * kPi / 64);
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
    alignas(16) float z[36];
    const float(*t)[36] = s_imdctLong[blockType & 3];
    __m128 acc[9];
    for (unsigned v = 0; v < 9; ++v)
        acc[v] = _mm_setzero_ps();
    for (unsigned k = 0; k < 18; ++k) {
        if (in[k] == 0.0f)
            continue;
        __m128 x = _mm_set1_ps(in[k]);
        for (unsigned v = 0; v < 9; ++v)
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(x, _mm_load_ps(&t[k][4 * v])));
    }
    for (unsigned v = 0; v < 9; ++v)
        _mm_store_ps(&z[4 * v], acc[v]);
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

void Mp3Matrix(const float *subbands, float *vector) {
    __m128 acc[8];
    for (unsigned v = 0; v < 8; ++v)
        acc[v] = _mm_setzero_ps();
    for (unsigned k = 0; k < 32; ++k) {
        __m128 x = _mm_set1_ps(subbands[k]);
        for (unsigned v = 0; v < 8; ++v)
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(x, _mm_load_ps(&s_matrix[k][4 * v])));
    }
    alignas(16) float x[32];
    for (unsigned v = 0; v < 8; ++v)
        _mm_store_ps(&x[4 * v], acc[v]);
    // The 64 values follow from 32 by the cosine's symmetries.
    for (unsigned i = 0; i < 16; ++i) {
        vector[i] = x[16 + i];
        vector[48 + i] = -x[i];
    }
    vector[16] = 0.0f;
    for (unsigned i = 17; i < 48; ++i)
        vector[i] = -x[48 - i];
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
    __m128 acc[8];
    for (unsigned v = 0; v < 8; ++v)
        acc[v] = _mm_setzero_ps();
    for (unsigned i = 0; i < 8; ++i) {
        const float *even = ring[(slot + 2 * i) & 15];
        const float *odd = ring[(slot + 2 * i + 1) & 15];
        for (unsigned v = 0; v < 8; ++v) {
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_load_ps(&even[4 * v]), _mm_load_ps(&d[64 * i + 4 * v])));
            acc[v] = _mm_add_ps(acc[v], _mm_mul_ps(_mm_load_ps(&odd[32 + 4 * v]), _mm_load_ps(&d[64 * i + 32 + 4 * v])));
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
