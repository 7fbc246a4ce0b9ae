// Coded text. Encoding: frames of 16 typical segments (an id, a number and a literal) through the
// scratch pool and one TextReleaseBuffers, against the same words built in a fresh
// std::u16string each time, in the same run; counters give the ratio and the heap allocations
// per warm frame (the aim is none). Fix-ups: units per second through tokenize and apply against
// a plain copy of the same text.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <string>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextFixup.h"

namespace {

// A frame uses as many scratch buffers as the pool keeps spare between frames.
constexpr unsigned SEGMENTS = TEXT_SCRATCH_SPARE_MAX;
const char16_t s_literal[] = u"Ironbark Longbow";

std::atomic<u64> s_allocs;
BOOL CountAlloc(size_t) {
    s_allocs.fetch_add(1, std::memory_order_relaxed);
    return FALSE;
}

class CContext {
public:
    CContext() {
        ProgramRegisterModules();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    ~CContext() {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

private:
    PropContext *m_context;
};

void EncodeFrame() {
    for (unsigned i = 0; i < SEGMENTS; ++i)
        benchmark::DoNotOptimize(TextEncode(1240 + i, TEXT_PARAM_NUM_1, 40000 + i,
                                            TEXT_PARAM_LITERAL_1, s_literal, 0));
    TextReleaseBuffers();
}

void PushValue(std::u16string *out, u32 value) {
    if (value < TEXT_VALUE_RADIX) {
        out->push_back((char16_t)(WORD_VALUE_BASE + value));
        return;
    }
    out->push_back((char16_t)(value / TEXT_VALUE_RADIX + WORD_BIT_MORE + WORD_VALUE_BASE));
    out->push_back((char16_t)(value % TEXT_VALUE_RADIX + WORD_VALUE_BASE));
}

void StringFrame() {
    for (unsigned i = 0; i < SEGMENTS; ++i) {
        std::u16string words;
        PushValue(&words, 1240 + i);
        words.push_back(WORD_VALUE_BASE + 1);
        PushValue(&words, 40000 + i);
        words.push_back(WORD_VALUE_BASE + 7);
        words.append(s_literal);
        words.push_back(TERM_INTERMEDIATE);
        words.push_back(TERM_FINAL);
        benchmark::DoNotOptimize(words.data());
    }
}

template <class Frame>
void Measure(benchmark::State &state, Frame frame) {
    for (int i = 0; i < 100; ++i)
        frame();
    MemSetFailProcForTest(CountAlloc);
    s_allocs = 0;
    u64 frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    MemSetFailProcForTest(nullptr);
    state.counters["allocs_per_frame"] = frames ? (double)s_allocs.load() / (double)frames : 0;
    state.SetItemsProcessed((int64_t)(frames * SEGMENTS));
}

void BM_EncodeScratch(benchmark::State &state) {
    CContext context;
    Measure(state, EncodeFrame);
}
BENCHMARK(BM_EncodeScratch);

void BM_EncodeFreshString(benchmark::State &state) {
    Measure(state, StringFrame);
}
BENCHMARK(BM_EncodeFreshString);

// The two side by side in one run, as a ratio.
void BM_EncodeRatio(benchmark::State &state) {
    CContext context;
    double scratchNs = 0, stringNs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        EncodeFrame();
        auto t1 = std::chrono::steady_clock::now();
        StringFrame();
        auto t2 = std::chrono::steady_clock::now();
        scratchNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        stringNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["scratch_over_string"] = stringNs ? scratchNs / stringNs : 0;
}
BENCHMARK(BM_EncodeRatio);

std::u16string FixupText() {
    std::u16string text;
    for (int i = 0; i < 50; ++i)
        text += u"You receive 1[sep]234[plur] gold and [an] apple; 2[plur] item[s] remain. ";
    return text;
}

void BM_FixupApply(benchmark::State &state) {
    CContext context;
    std::u16string text = FixupText();
    TArray<char16_t> dest;
    for (auto _ : state) {
        dest.SetCount(0);
        CFixup::Apply(&dest, text.c_str(), 0, 0);
        benchmark::DoNotOptimize(dest.Ptr());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_FixupApply);

void BM_FixupPlainCopy(benchmark::State &state) {
    std::u16string text = FixupText();
    TArray<char16_t> dest;
    for (auto _ : state) {
        dest.SetCount(0);
        dest.Append(text.c_str(), (unsigned)text.size() + 1);
        benchmark::DoNotOptimize(dest.Ptr());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)text.size());
}
BENCHMARK(BM_FixupPlainCopy);

}  // namespace

BENCHMARK_MAIN();
