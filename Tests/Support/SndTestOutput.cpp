/*
 * Turns WAV output into numbers a test can compare, and drives the engine frame by frame while a
 * sound plays. The samples from SndReadWavSamples are the interleaved input SndSteadyRms expects.
 */
#include "Tests/Support/SndTestOutput.h"

#include <math.h>

#include "Base/Os/ByteOrder.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndThread.h"
#include "Tests/TestSupport.h"

std::vector<i16> SndReadWavSamples(const std::string &path) {
    const std::string bytes = TestReadFile(path);
    std::vector<i16> out(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (i16)LoadU16Le(bytes.data() + 44 + 2 * i);
    return out;
}

bool SndSteadyRms(const std::vector<i16> &out, size_t minFrames, double rms[2]) {
    constexpr size_t kEdge = 8820;  // a fifth of a second
    size_t first = 0, last = out.size() / 2;
    while (first < last && !out[2 * first] && !out[2 * first + 1])
        ++first;
    while (last > first && !out[2 * last - 2] && !out[2 * last - 1])
        --last;
    // Demanding more than both edges, 17640 frames, keeps the middle from being empty and the
    // division below from being by zero. On false rms is left unwritten.
    if (last - first <= minFrames || last - first <= 2 * kEdge)
        return false;
    double sum[2] = {0, 0};
    const size_t from = first + kEdge, to = last - kEdge;
    for (size_t i = from; i < to; ++i)
        for (int side = 0; side < 2; ++side)
            sum[side] += (double)out[2 * i + side] * out[2 * i + side];
    for (int side = 0; side < 2; ++side)
        rms[side] = sqrt(sum[side] / (double)(to - from));
    return true;
}

int SndRunWhilePlaying(HSound sound, std::atomic<u32> *nowMs, int maxFrames) {
    int frames = 0;
    // A result of maxFrames can mean that the sound still plays.
    for (; frames < maxFrames && SndIsPlaying(sound); ++frames) {
        SndCacheWaitLoadsForTest();
        SndDecodeRunPassForTest();
        *nowMs += 20;
        SndUpdate();
    }
    return frames;
}
