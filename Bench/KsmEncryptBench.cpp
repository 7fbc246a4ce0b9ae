// Checkout card encryption (RSAES-OAEP SHA-1, 2048 bits) against OpenSSL's EVP encryption with
// the same key in the same run.
#include <benchmark/benchmark.h>

#include <string>

#include "Bench/BenchOaep.h"
#include "Net/Services/KsmEncrypt/KsmEncrypt.h"

namespace {

// Each iteration encrypts one fixed card number and security code into a stack buffer. KsmEncrypt
// takes the two as separate UTF-16 strings, while the peer takes them as one byte string joined by
// a colon.
void BM_KsmEncrypt(benchmark::State &state) {
    u8 out[KSM_OUT_BYTES];
    for (auto _ : state) {
        benchmark::DoNotOptimize(KsmEncrypt(sizeof(out), out, u"4111111111111111", u"123"));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KsmEncrypt);

void BM_OpenSslOaepSha1(benchmark::State &state) {
    CBenchOaep peer;
    if (!peer.Ready()) {
        state.SkipWithError("no test store key");
        return;
    }
    const std::string text = "4111111111111111:123";
    u8 out[KSM_OUT_BYTES];
    for (auto _ : state) {
        // Encrypt takes the size by pointer and may change it, so each pass starts again from the
        // full buffer size.
        size_t bytes = sizeof(out);
        benchmark::DoNotOptimize(peer.Encrypt(out, &bytes, text.data(), text.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenSslOaepSha1);

}  // namespace

BENCHMARK_MAIN();
