// Digest, cipher and modular exponentiation speed against OpenSSL's libcrypto and GMP.
#include <benchmark/benchmark.h>
#include <gmp.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <vector>

#include "Base/Crypt/BigNum.h"
#include "Base/Crypt/CptApi.h"
#include "Base/Crypt/CptRc4.h"

// Runs hashing, RC4 and modular exponentiation in pairs, one benchmark for the project's own code
// and one for a reference library, on identical input. The hash and cipher pairs read one shared
// 64 KiB buffer and report bytes per second; the exponentiation pair reads its three numbers from
// PowModBytes and reports time per call. Both inputs are generated on first use from fixed
// starting values, so they are the same in every run.
static constexpr unsigned BUFFER_BYTES = 1 << 16;

static const std::vector<u8> &Buffer() {
    static std::vector<u8> buffer = [] {
        std::vector<u8> data(BUFFER_BYTES);
        u32 x = 1;
        for (u8 &b : data) {
            x = x * 1664525 + 1013904223;
            // The top byte is taken because the low bits of a generator that wraps at a power of
            // two repeat after short periods.
            b = (u8)(x >> 24);
        }
        return data;
    }();
    return buffer;
}

static void OursHash(benchmark::State &state, unsigned algorithm) {
    const std::vector<u8> &data = Buffer();
    // Large enough for both algorithms used here: SHA-1 writes 20 bytes, SHA-256 writes 32.
    u8 digest[32];
    for (auto _ : state) {
        CryptHashBuffer(algorithm, digest, BUFFER_BYTES, data.data());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER_BYTES);
}

static void OpenSslHash(benchmark::State &state, const char *name) {
    const std::vector<u8> &data = Buffer();
    // Fetched once before the loop, so looking up the algorithm by name is not timed with each
    // digest.
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    u8 digest[EVP_MAX_MD_SIZE];
    unsigned bytes;
    for (auto _ : state) {
        EVP_Digest(data.data(), BUFFER_BYTES, digest, &bytes, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(md);
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER_BYTES);
}

static void Sha1_Ours(benchmark::State &state) {
    OursHash(state, CPT_ALG_SHA1);
}
static void Sha1_OpenSsl(benchmark::State &state) {
    OpenSslHash(state, "SHA1");
}
static void Sha256_Ours(benchmark::State &state) {
    OursHash(state, CPT_ALG_SHA256);
}
static void Sha256_OpenSsl(benchmark::State &state) {
    OpenSslHash(state, "SHA256");
}
BENCHMARK(Sha1_Ours);
BENCHMARK(Sha1_OpenSsl);
BENCHMARK(Sha256_Ours);
BENCHMARK(Sha256_OpenSsl);

static const u8 RC4_KEY[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

static void Rc4_Ours(benchmark::State &state) {
    const std::vector<u8> &data = Buffer();
    std::vector<u8> out(BUFFER_BYTES);
    Rc4State rc4;
    // The key is set up once, outside the timing. The state then carries over, so each iteration
    // continues the keystream instead of restarting it, as the OpenSSL benchmark does with its
    // context.
    Rc4Init(&rc4, sizeof(RC4_KEY), RC4_KEY);
    for (auto _ : state) {
        Rc4Process(&rc4, out.data(), data.data(), BUFFER_BYTES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER_BYTES);
}
BENCHMARK(Rc4_Ours);

// RC4 lives in OpenSSL's legacy provider.
static void Rc4_OpenSsl(benchmark::State &state) {
    OSSL_PROVIDER *legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    // Loading any provider explicitly stops OpenSSL from loading the default one by itself, so it
    // is loaded here as well.
    OSSL_PROVIDER *base = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    if (!legacy || !cipher) {
        state.SkipWithError("OpenSSL legacy provider not available");
        return;
    }
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // RC4 takes no IV, and the 16-byte key matches the cipher's default key length, so no length
    // has to be set.
    EVP_EncryptInit_ex(ctx, cipher, nullptr, RC4_KEY, nullptr);
    const std::vector<u8> &data = Buffer();
    std::vector<u8> out(BUFFER_BYTES);
    int outBytes;
    for (auto _ : state) {
        EVP_EncryptUpdate(ctx, out.data(), &outBytes, data.data(), BUFFER_BYTES);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * BUFFER_BYTES);
    // Released in reverse order: the context, then the cipher, and the providers last.
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    OSSL_PROVIDER_unload(base);
    OSSL_PROVIDER_unload(legacy);
}
BENCHMARK(Rc4_OpenSsl);

// 512-bit operands, as in a key agreement over a 64-byte prime.
static const u8 *PowModBytes(unsigned which) {
    static u8 bytes[3][64];
    static bool made = false;
    if (!made) {
        u32 x = 7;
        for (auto &number : bytes) {
            for (u8 &b : number) {
                x = x * 1664525 + 1013904223;
                b = (u8)(x >> 24);
            }
        }
        bytes[2][0] |= 1;     // odd modulus
        bytes[2][63] |= 0x80;  // of full size
        made = true;
    }
    return bytes[which];
}

static void PowMod512_Ours(benchmark::State &state) {
    CBigNum base(64, PowModBytes(0)), exponent(64, PowModBytes(1)), modulus(64, PowModBytes(2));
    CBigNum result;
    for (auto _ : state) {
        result.PowMod(&base, &exponent, &modulus);
        // Reads the result's size after each call so that the call has a visible use.
        benchmark::DoNotOptimize(result.Count());
    }
}
BENCHMARK(PowMod512_Ours);

static void PowMod512_Gmp(benchmark::State &state) {
    mpz_t base, exponent, modulus, result;
    // The argument list is variadic and ends at the null pointer; the same holds for mpz_clears.
    mpz_inits(base, exponent, modulus, result, nullptr);
    // The order -1 means least significant byte first, with words of one byte and no unused bits,
    // so the array is read as a 512-bit little-endian number.
    mpz_import(base, 64, -1, 1, 0, 0, PowModBytes(0));
    mpz_import(exponent, 64, -1, 1, 0, 0, PowModBytes(1));
    mpz_import(modulus, 64, -1, 1, 0, 0, PowModBytes(2));
    for (auto _ : state) {
        mpz_powm(result, base, exponent, modulus);
        benchmark::DoNotOptimize(result);
    }
    mpz_clears(base, exponent, modulus, result, nullptr);
}
BENCHMARK(PowMod512_Gmp);

BENCHMARK_MAIN();
