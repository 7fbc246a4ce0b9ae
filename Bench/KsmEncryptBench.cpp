// Checkout card encryption (RSAES-OAEP SHA-1, 2048 bits) against OpenSSL's EVP encryption with
// the same key in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <string>

#include "Net/Services/KsmEncrypt/KsmEncrypt.h"

namespace {

const char *kKey = VY_SOURCE_DIR "/Tools/TestServer/keys/store-test-rsa.pem";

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
    FILE *f = fopen(kKey, "r");
    EVP_PKEY *key = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    if (!key) {
        state.SkipWithError("no test store key");
        return;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING);
    EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1());
    EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, EVP_sha1());
    const std::string text = "4111111111111111:123";
    u8 out[KSM_OUT_BYTES];
    for (auto _ : state) {
        size_t bytes = sizeof(out);
        benchmark::DoNotOptimize(EVP_PKEY_encrypt(ctx, out, &bytes, (const u8 *)text.data(), text.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
}
BENCHMARK(BM_OpenSslOaepSha1);

}  // namespace

BENCHMARK_MAIN();
