// A checkout's request: the checkout record built for a 20-line cart, its fields taken in wire
// order by the purchase request and the card encrypted as the checkout message carries it
// (KsmEncrypt, RSAES-OAEP SHA-1 with the test store key), against OpenSSL's EVP encryption of the
// same text with the same key alone, timed alternately in one run: microseconds per checkout of
// each and their ratio.
#include <benchmark/benchmark.h>
#include <string.h>

#include <chrono>
#include <string>

#include "Base/Rtl/Str.h"
#include "Bench/BenchOaep.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Net/Services/KsmEncrypt/KsmEncrypt.h"

namespace {

u8 s_cipher[KSM_OUT_BYTES];
unsigned s_cipherBytes;

// The network layer's part of the checkout that is not the message itself: the card's block.
void EncryptCard(unsigned, const u32 *, const u32 *, const u32 *, const VcCheckoutForm *form) {
    s_cipherBytes = KsmEncrypt(sizeof(s_cipher), s_cipher, form->field[VC_CHECKOUT_CARD], form->field[VC_CHECKOUT_CODE]);
}

void BuildRecord(StoreCheckoutRecord *record) {
    memset(record, 0, sizeof(*record));
    record->lineCount = 20;
    for (u32 i = 0; i < 20; ++i) {
        record->itemCodes[i] = StoreItemGetShopCode(i * 5);
        record->counts[i] = 1 + i % 3;
    }
    record->cardType = 1;
    StrCopy(record->securityCode, u"737", 6);
    StrCopy(record->cardName, u"Ada Lovelace", 64);
    StrCopy(record->cardNumber, u"4111111111111111", 64);
    StrCopy(record->expiry, u"03/2045", 64);
    StrCopy(record->street, u"12 Analytical Row\nFlat 2", 64);
    StrCopy(record->city, u"London", 28);
    StrCopy(record->stateCode, u"Ot", 3);
    StrCopy(record->country, u"GB", 3);
    StrCopy(record->postalCode, u"N1 9GU", 12);
}

void BM_CheckoutRequestVsOpenSslOaep(benchmark::State &state) {
    CBenchOaep openssl;
    if (!openssl.Ready()) {
        state.SkipWithError("no test store key");
        return;
    }
    const std::string text = "4111111111111111:737";
    StoreReqHooks hooks = {};
    hooks.checkout = EncryptCard;
    StoreReqSetHooksForTest(&hooks);

    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, peer{};
    size_t passes = 0;
    u8 out[KSM_OUT_BYTES];
    for (auto _ : state) {
        auto t0 = Clock::now();
        StoreCheckoutRecord record;
        BuildRecord(&record);
        StoreReqPurchase(&record);
        explicit_bzero(&record, sizeof(record));
        benchmark::DoNotOptimize(s_cipherBytes);
        auto t1 = Clock::now();
        size_t bytes = sizeof(out);
        benchmark::DoNotOptimize(openssl.Encrypt(out, &bytes, text.data(), text.size()));
        benchmark::ClobberMemory();
        auto t2 = Clock::now();
        ours += t1 - t0;
        peer += t2 - t1;
        ++passes;
    }
    if (s_cipherBytes != KSM_OUT_BYTES)
        state.SkipWithError("the card was not encrypted");
    const double oursUs = std::chrono::duration<double, std::micro>(ours).count() / double(passes);
    const double peerUs = std::chrono::duration<double, std::micro>(peer).count() / double(passes);
    state.counters["checkout_us"] = oursUs;
    state.counters["openssl_us"] = peerUs;
    state.counters["ratio"] = oursUs / peerUs;
    StoreReqSetHooksForTest(nullptr);
}
BENCHMARK(BM_CheckoutRequestVsOpenSslOaep)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
