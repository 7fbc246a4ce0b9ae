// 60 seconds of 44.1 kHz stereo at 128 and 320 kbit/s (the test fixtures repeated) decoded by our
// decoder and by libmpg123 with its generic decoder and its default one; the ratios follow the
// table. The goal is at least the generic decoder's speed.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bench/BenchSoundFixture.h"
#include "Engine/Sound/Mp3/Mp3.h"

namespace {

typedef std::vector<unsigned char> Buffer;

enum EDecoder { DECODER_OURS, DECODER_GENERIC, DECODER_DEFAULT };
const char *const s_decoderNames[] = {"Ours", "Mpg123Generic", "Mpg123Default"};

// The fixture repeated to 60 seconds (its first frame needs no reservoir, so copies join cleanly).
Buffer Minute(const char *name, double seconds) {
    const Buffer one = BenchReadSoundFixture(name);
    Buffer all;
    for (double t = 0; t < 60.0; t += seconds)
        all.insert(all.end(), one.begin(), one.end());
    return all;
}

struct Input {
    const char *label;
    Buffer bytes;
};

std::vector<Input> &Inputs() {
    static std::vector<Input> inputs = {
        {"128kbps", Minute("sweep44_128.mp3", 2.0)},
        {"320kbps", Minute("noise44_320.mp3", 0.8)},
    };
    return inputs;
}

size_t DecodeOurs(const Buffer &in, Buffer *out) {
    static Mp3Stream s_stream;
    if (!Mp3Open(&s_stream, in.data(), (unsigned)in.size(), nullptr))
        return 0;
    size_t total = 0;
    for (;;) {
        unsigned char *dst = out->data();
        unsigned room = (unsigned)out->size();
        if (Mp3DecodeFrame(&s_stream, &dst, &room) != 1)
            return total;
        total += out->size() - room;
    }
}

size_t DecodeMpg123(const char *decoder, const Buffer &in, Buffer *out) {
    int err = MPG123_OK;
    mpg123_handle *mh = mpg123_new(decoder, &err);
    if (!mh)
        return 0;
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, in.data(), in.size());
    size_t total = 0;
    for (;;) {
        size_t done = 0;
        int r = mpg123_read(mh, out->data(), out->size(), &done);
        total += done;
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done))
            continue;
        break;
    }
    mpg123_delete(mh);
    return total;
}

void BM_Decode(benchmark::State &state, EDecoder decoder, size_t input) {
    const Buffer &in = Inputs()[input].bytes;
    Buffer out(decoder == DECODER_OURS ? MP3_MAX_FRAME_PCM_BYTES : 65536);
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = decoder == DECODER_OURS ? DecodeOurs(in, &out)
                                        : DecodeMpg123(decoder == DECODER_GENERIC ? "generic" : nullptr, in, &out);
        benchmark::DoNotOptimize(out.data());
    }
    if (!bytes)
        state.SkipWithError("nothing decoded");
    state.SetBytesProcessed((int64_t)(bytes * state.iterations()));
    state.counters["pcm_bytes"] = (double)bytes;
}

class CRatioReporter : public CBenchMedianReporter {
public:
    CRatioReporter() : CBenchMedianReporter(false) {}
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Processor time, the median of the repetitions: wall time on a busy machine says little.
        printf("\nOur decoder's speed relative to libmpg123 by median processor time (above 1: ours is faster):\n");
        for (const Input &input : Inputs()) {
            auto seconds = [&](int d) {
                return Median(std::string("BM_Decode/") + s_decoderNames[d] + "/" + input.label);
            };
            if (seconds(0) <= 0 || seconds(1) <= 0 || seconds(2) <= 0)
                continue;
            printf("  %s: ours %.1f ms per minute of audio   vs generic x%.2f   vs default x%.2f\n", input.label,
                   seconds(0) * 1e3, seconds(1) / seconds(0), seconds(2) / seconds(0));
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    Mp3Startup();
    for (size_t i = 0; i < Inputs().size(); ++i)
        for (int d = 0; d < 3; ++d) {
            std::string name = std::string("BM_Decode/") + s_decoderNames[d] + "/" + Inputs()[i].label;
            benchmark::RegisterBenchmark(name.c_str(), BM_Decode, (EDecoder)d, i)->Unit(benchmark::kMillisecond);
        }
    benchmark::Initialize(&argc, argv);
    CRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
