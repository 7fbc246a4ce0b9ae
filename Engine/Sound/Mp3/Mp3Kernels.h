// The four innermost steps of decoding and the choice of their versions by processor features.
// Every version computes the same transforms; they differ in how the final 16-bit conversion rounds.
#pragma once

#include "Base/Os/OsTypes.h"

// Feature bits of Mp3CpuFeatures.
constexpr unsigned MP3_CPU_MMX = 1;
constexpr unsigned MP3_CPU_3DNOW = 2;
constexpr unsigned MP3_CPU_SSE = 4;

// The processor's feature bits (0 when it cannot identify itself).
unsigned Mp3CpuFeatures();

// Versions of a step. PLAIN rounds to nearest and clamps (the default for the transforms),
// TRUNCATE converts toward zero and saturates, SSE rounds to nearest and saturates when packing.
enum Mp3KernelVersion : u8 { MP3_KERNEL_PLAIN, MP3_KERNEL_TRUNCATE, MP3_KERNEL_SSE };

struct Mp3KernelChoice {
    Mp3KernelVersion imdctLong;
    Mp3KernelVersion imdctShort;
    Mp3KernelVersion matrix;
    Mp3KernelVersion window;
};

// Applies the selection order to the given feature bits: windowing uses SSE when present, else
// the 3DNow! stand-in (truncating), else plain; the other steps the 3DNow! stand-in when present,
// else plain. Mp3Startup calls it with Mp3CpuFeatures(); tests call it with chosen bits.
void Mp3SelectKernels(unsigned features);
Mp3KernelChoice Mp3GetKernels();

// Long IMDCT of one subband: 18 lines in, windowed by the block type (0, 1 or 3), the subband's 18-value
// overlap (read and replaced); writes 18 time samples at out[0], out[stride], ... with odd samples
// of odd subbands negated.
void Mp3ImdctLong(const float *in, unsigned sb, unsigned blockType, float *overlap, float *out, unsigned stride);
// Three 12-point IMDCTs of one short-block subband (lines interleaved 3k + window).
void Mp3ImdctShort(const float *in, unsigned sb, float *overlap, float *out, unsigned stride);
// 32-point matrixing of four time slots (16-byte aligned rows of 32 subband samples) into their
// 64-value synthesis vectors.
void Mp3Matrix4(const float *const subbands[4], float (*vectors)[64]);
// Windowing of the 16 newest synthesis vectors (ring[(slot + i) % 16], slot the newest) into 32
// samples written every `step` samples of pcm.
void Mp3Window(const float (*ring)[64], unsigned slot, i16 *pcm, unsigned step);
// The 16-bit conversion of each windowing version, for tests: one value as the version stores it.
i16 Mp3KernelConvert(Mp3KernelVersion version, float value);
