#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpHuff.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Tests/TestSupport.h"

namespace {

std::vector<u8> FromHex(const char *hex) {
    std::vector<u8> bytes;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
        bytes.push_back((u8)std::stoul(std::string(hex + i, 2), nullptr, 16));
    return bytes;
}

std::vector<u8> Compress(const std::vector<u8> &source, const std::vector<u8> *old = nullptr) {
    std::vector<u8> out(source.size() + 1);
    unsigned bytes = 12345;
    CmpCompress(out.data(), &bytes, source.data(), (unsigned)source.size(),
                old ? old->data() : nullptr, old ? (unsigned)old->size() : 0, 0);
    EXPECT_LE(bytes, source.size());
    out.resize(bytes);
    return out;
}

BOOL Expand(std::vector<u8> *out, size_t bytes, const std::vector<u8> &stream,
            const std::vector<u8> *old = nullptr) {
    out->assign(bytes, 0xCD);
    return CmpDecompress(out->data(), (unsigned)bytes, stream.data(), (unsigned)stream.size(),
                         old ? old->data() : nullptr, old ? (unsigned)old->size() : 0);
}

unsigned MethodOf(const std::vector<u8> &stream) {
    return stream.size() >= 4 ? stream[3] >> 4 : 99;
}

std::vector<u8> ReadCorpus(const char *name) {
    std::string data = TestReadFile(TestDataPath((std::string("Compress/") + name).c_str()));
    EXPECT_FALSE(data.empty()) << name;
    return std::vector<u8>(data.begin(), data.end());
}

// An older version: a stretch overwritten, bytes inserted near the start, some removed near
// the end.
std::vector<u8> OlderVersion(const std::vector<u8> &data) {
    std::vector<u8> old = data;
    for (size_t i = old.size() / 2; i < old.size() / 2 + 100 && i < old.size(); ++i)
        old[i] ^= 0x5A;
    old.insert(old.begin() + old.size() / 10, 50, 'x');
    old.erase(old.end() - old.size() / 10, old.end() - old.size() / 10 + 30);
    return old;
}

const char *const s_vectorA = "061d010210421ae44208218408218410218410428410d200104208210c0048840000cf83";
const char *const s_vectorDelta =
    "201350120869d068218410428410420810420821420821840821841000151042000000e8374836300000cf20";

struct CDeltaVector {
    std::vector<u8> old, now;
    CDeltaVector() : old(120) {
        for (unsigned i = 0; i < 120; ++i)
            old[i] = (u8)(37 * i + 11);
        now.assign(old.begin(), old.begin() + 50);
        now.push_back(0);
        now.push_back(1);
        now.insert(now.end(), old.end() - 70, old.end());
    }
};

TEST(CmpApi, WorkedVectors) {
    std::vector<u8> as(1000, 0x61), back;
    EXPECT_EQ(Compress(as), FromHex(s_vectorA));
    EXPECT_TRUE(Expand(&back, 1000, FromHex(s_vectorA)));
    EXPECT_EQ(back, as);

    CDeltaVector v;
    EXPECT_EQ(Compress(v.now, &v.old), FromHex(s_vectorDelta));
    EXPECT_TRUE(Expand(&back, v.now.size(), FromHex(s_vectorDelta), &v.old));
    EXPECT_EQ(back, v.now);
}

TEST(CmpApi, CorpusRoundTrips) {
    for (const char *name : {"text.txt", "binary.bin", "floats.bin", "random.bin"}) {
        SCOPED_TRACE(name);
        std::vector<u8> data = ReadCorpus(name), back;
        std::vector<u8> plain = Compress(data);
        ASSERT_TRUE(Expand(&back, data.size(), plain));
        EXPECT_EQ(back, data);
        if (std::string(name) == "random.bin") {
            EXPECT_EQ(plain, data);  // stored as it is
        } else {
            EXPECT_EQ(MethodOf(plain), 0u);
            EXPECT_LE(plain.size() + 4, data.size());
        }

        std::vector<u8> old = OlderVersion(data);
        std::vector<u8> delta = Compress(data, &old);
        EXPECT_EQ(MethodOf(delta), 1u);
        EXPECT_LT(delta.size(), data.size() / 20);
        ASSERT_TRUE(Expand(&back, data.size(), delta, &old));
        EXPECT_EQ(back, data);

        // Without its old data (or with other old data) a delta stream fails at a delta match.
        EXPECT_FALSE(Expand(&back, data.size(), delta));
        std::vector<u8> shortOld(old.begin(), old.begin() + old.size() / 2);
        EXPECT_FALSE(Expand(&back, data.size(), delta, &shortOld));
    }
}

TEST(CmpApi, SmallAndEmptyBuffers) {
    std::vector<u8> back;
    EXPECT_TRUE(Compress({}).empty());
    EXPECT_TRUE(Expand(&back, 0, {}));
    // Below 8 bytes no stream can be 4 bytes shorter: stored.
    for (size_t n = 1; n < 12; ++n) {
        std::vector<u8> data(n, 'z');
        std::vector<u8> out = Compress(data);
        if (n < 8) {
            EXPECT_EQ(out, data);
        }
        EXPECT_TRUE(out == data || out.size() + 4 <= n);
        ASSERT_TRUE(Expand(&back, n, out));
        EXPECT_EQ(back, data);
    }
    // Old data more than twice as large (or small) is not used.
    std::vector<u8> data(100, 'q'), big(201, 'q');
    EXPECT_EQ(MethodOf(Compress(data, &big)), 0u);
}

// The encoder's tables are kept from call to call: a small source allocates nothing large once
// they exist, and what one call left in them never changes the next call's output.
size_t g_largestAlloc;
BOOL RecordSize(size_t bytes) {
    g_largestAlloc = std::max(g_largestAlloc, bytes);
    return FALSE;
}

TEST(CmpApi, RepeatedSmallCompressionsReuseTheTables) {
    CDeltaVector v;
    std::vector<u8> text = ReadCorpus("text.txt");
    text.resize(std::min<size_t>(text.size(), 3000));
    const std::vector<u8> plain = Compress(v.now), delta = Compress(v.now, &v.old);
    ASSERT_EQ(MethodOf(delta), (unsigned)CMP_METHOD_DELTA);
    Compress(text);
    Compress(text, &text);

    g_largestAlloc = 0;
    MemSetFailProcForTest(RecordSize);
    const std::vector<u8> plainAgain = Compress(v.now), deltaAgain = Compress(v.now, &v.old);
    MemSetFailProcForTest(nullptr);
    EXPECT_LT(g_largestAlloc, 4096u);
    EXPECT_EQ(plainAgain, plain);
    EXPECT_EQ(deltaAgain, delta);
}

TEST(CmpApi, LargeInputsRoundTrip) {
    // Several blocks of mixed content: text with edits, noise, long runs, counters.
    std::vector<u8> text = ReadCorpus("text.txt"), data;
    std::mt19937 rng(3);
    while (data.size() < 1500000) {
        switch (rng() % 4) {
        case 0: {
            size_t at = rng() % text.size(), n = std::min<size_t>(text.size() - at, 1 + rng() % 20000);
            data.insert(data.end(), text.begin() + at, text.begin() + at + n);
            break;
        }
        case 1:
            for (unsigned i = rng() % 5000; i; --i)
                data.push_back((u8)rng());
            break;
        case 2:
            data.insert(data.end(), rng() % 100000, (u8)rng());
            break;
        default:
            for (u32 i = 0, n = rng() % 4000; i < n; ++i)
                data.push_back((u8)(i * 7 >> 3));
        }
    }
    std::vector<u8> back;
    std::vector<u8> plain = Compress(data);
    ASSERT_TRUE(Expand(&back, data.size(), plain));
    EXPECT_TRUE(back == data);
    std::vector<u8> old = OlderVersion(data);
    std::vector<u8> delta = Compress(data, &old);
    EXPECT_LT(delta.size(), plain.size() / 10);
    ASSERT_TRUE(Expand(&back, data.size(), delta, &old));
    EXPECT_TRUE(back == data);
}

// A hand-made stream of one block: tables from the given symbol frequencies, then the tokens
// (symbol lists: a literal/length symbol, then the match's distance symbol). Extra bits are
// zeros. With single-symbol tables every token takes no bits.
struct CCrafted {
    unsigned method;
    std::vector<unsigned> litLen, dist, delta;  // symbols that occur
    unsigned blockCode;
    std::vector<std::vector<unsigned>> tokens;

    std::vector<u8> Stream() const {
        std::vector<u8> out(1 << 16);
        CCmpBitWriter writer(out.data(), (unsigned)out.size());
        writer.Write(method, 4);
        writer.Write(2, 4);
        if (method == 1)
            writer.Write(5, 4);
        unsigned freqLit[314] = {}, freqDist[32] = {}, freqDelta[124] = {};
        for (unsigned s : litLen)
            freqLit[s] = 1;
        for (unsigned s : dist)
            freqDist[s] = 1;
        for (unsigned s : delta)
            freqDelta[s] = 1;
        CHuffEncoder encLit, encDist, encDelta;
        encLit.Build(method ? 314 : 285, freqLit, &writer);
        encDist.Build(32, freqDist, &writer);
        if (method == 1)
            encDelta.Build(124, freqDelta, &writer);
        writer.Write(blockCode, 4);
        for (const std::vector<unsigned> &token : tokens) {
            encLit.WriteSymbol(&writer, token[0]);
            if (token.size() > 1 && token[0] < 285)
                encDist.WriteSymbol(&writer, token[1]);
            if (token.size() > 1 && token[0] >= 285)
                encDelta.WriteSymbol(&writer, token[1]);
            if (token.size() > 1)
                writer.Write(0, 20);  // extra bits of both the length and the distance
        }
        writer.FlushPartial();
        out.resize(writer.BytesStored());
        return out;
    }
};

// Streams written from random tokens with unusual tables: codes from none to 31 bits, tables of
// one symbol, every length and distance symbol with random extra bits, other minimum lengths,
// blocks of both methods. The output is made by applying the tokens byte by byte.
class CRandomStream {
public:
    explicit CRandomStream(unsigned seed) : m_rng(seed), m_old(5000) {
        for (u8 &b : m_old)
            b = (u8)m_rng();
    }

    std::vector<u8> stream, output;
    const std::vector<u8> *Old() const { return m_method ? &m_old : nullptr; }

    void Make() {
        std::vector<u8> bytes(1 << 20);
        CCmpBitWriter writer(bytes.data(), (unsigned)bytes.size());
        m_method = m_rng() % 2;
        m_minLength = 1 + m_rng() % 16;
        m_minDelta = 1 + m_rng() % 16;
        writer.Write(m_method, 4);
        writer.Write(m_minLength - 1, 4);
        if (m_method)
            writer.Write(m_minDelta - 1, 4);
        output.clear();
        m_expected = m_previous = 0;
        for (unsigned blocks = 1 + m_rng() % 3; blocks; --blocks)
            Block(&writer, blocks == 1);
        writer.FlushPartial();
        ASSERT_FALSE(writer.Overflowed());
        stream.assign(bytes.begin(), bytes.begin() + writer.BytesStored());
    }

private:
    // Lengths before the minimum and magnitudes, as the format codes them.
    static unsigned LengthBase(unsigned c) {
        static const u8 base[29] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
                                    28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
        return base[c];
    }
    static unsigned LengthExtra(unsigned c) { return c < 8 || c == 28 ? 0 : (c - 4) / 4; }
    static u32 MagBase(unsigned m) { return m < 4 ? m : (2u + (m & 1)) << (m / 2 - 1); }
    static unsigned MagExtra(unsigned m) { return m < 4 ? 0 : m / 2 - 1; }
    static unsigned MagCode(u32 v) {
        unsigned m = 0;
        while (m < 61 && MagBase(m + 1) <= v)
            ++m;
        return m;
    }

    // Frequencies for the chosen symbols: even, random, powers of two, or growing like the
    // Fibonacci numbers (codes of up to 31 bits).
    std::vector<unsigned> Frequencies(const std::vector<unsigned> &symbols, unsigned alphabet) {
        std::vector<unsigned> freq(alphabet);
        unsigned kind = m_rng() % 4, a = 1, b = 1;
        for (unsigned s : symbols) {
            freq[s] = kind == 0 ? 1 : kind == 1 ? 1 + m_rng() % 1000 : kind == 2 ? 1u << (m_rng() % 20) : a;
            unsigned next = a + b;
            a = b;
            b = next > 100000000 ? 100000000 : next;
        }
        return freq;
    }

    std::vector<unsigned> Pick(unsigned from, unsigned count, unsigned most) {
        std::vector<unsigned> all;
        for (unsigned s = from; s < from + count; ++s)
            all.push_back(s);
        std::shuffle(all.begin(), all.end(), m_rng);
        all.resize(1 + m_rng() % std::min(most, count));
        return all;
    }

    void Block(CCmpBitWriter *writer, bool last) {
        // A table of one length symbol at distance 1 once output exists; otherwise literals,
        // window lengths and delta lengths.
        std::vector<unsigned> lit, dist, delta;
        const bool single = !output.empty() && m_rng() % 6 == 0;
        if (single) {
            lit = {256 + (unsigned)(m_rng() % 29)};
            dist = {0};
        } else {
            lit = Pick(0, 256, m_rng() % 2 ? 256 : 3);
            std::vector<unsigned> lengths = Pick(256, 29, 29);
            lit.insert(lit.end(), lengths.begin(), lengths.end());
            if (m_method) {
                lengths = Pick(285, 29, 29);
                lit.insert(lit.end(), lengths.begin(), lengths.end());
            }
            dist = Pick(0, 30, m_rng() % 2 ? 30 : 4);
        }
        std::vector<unsigned> deltas(124);
        for (unsigned g = 0; g < 124; ++g)
            deltas[g] = g;
        std::shuffle(lit.begin(), lit.end(), m_rng);
        std::shuffle(dist.begin(), dist.end(), m_rng);
        std::vector<unsigned> litFreq = Frequencies(lit, m_method ? 314 : 285);
        std::vector<unsigned> distFreq = Frequencies(dist, 32);
        std::vector<unsigned> deltaFreq = Frequencies(deltas, 124);
        CHuffEncoder encLit, encDist, encDelta;
        encLit.Build(m_method ? 314 : 285, litFreq.data(), writer);
        encDist.Build(32, distFreq.data(), writer);
        if (m_method)
            encDelta.Build(124, deltaFreq.data(), writer);
        unsigned blockCode = m_rng() % 2;
        writer->Write(blockCode, 4);

        unsigned tokens = (blockCode + 1) * 4096;
        if (last)
            tokens = 1 + m_rng() % tokens;
        for (unsigned t = 0; t < tokens; ++t) {
            unsigned symbol = lit[m_rng() % lit.size()];
            if (symbol < 256) {
                encLit.WriteSymbol(writer, symbol);
                output.push_back((u8)symbol);
                ++m_expected;
                continue;
            }
            unsigned c = symbol - (symbol < 285 ? 256 : 285);
            u32 extra = m_rng() & ((1u << LengthExtra(c)) - 1);
            unsigned length = (symbol < 285 ? m_minLength : m_minDelta) + LengthBase(c) + extra;
            if (symbol < 285) {
                // A distance inside the output.
                unsigned d = dist[m_rng() % dist.size()];
                if (MagBase(d) >= output.size()) {
                    if (single)
                        return;  // no output yet: the block ends early, as a last one
                    --t;
                    continue;
                }
                u32 most = std::min<u32>((u32)output.size() - 1 - MagBase(d), (1u << MagExtra(d)) - 1);
                u32 v = MagBase(d) + (u32)(m_rng() % (most + 1ull));
                encLit.WriteSymbol(writer, symbol);
                writer->Write(extra, LengthExtra(c));
                encDist.WriteSymbol(writer, d);
                writer->Write(v - MagBase(d), MagExtra(d));
                for (unsigned i = 0; i < length; ++i)
                    output.push_back(output[output.size() - v - 1]);
                m_expected += length;
                continue;
            }
            // A delta match at a random old position, near the previous one at times.
            i64 source = m_rng() % (m_old.size() - length + 1);
            if (m_rng() % 2)
                source = std::min<i64>(std::max<i64>(m_previous + (i64)(m_rng() % 600) - 300, 0),
                                       (i64)(m_old.size() - length));
            i64 difference = source - m_expected;
            u32 magnitude = (u32)(difference < 0 ? -difference : difference);
            unsigned g = 2 * MagCode(magnitude) + (difference <= 0 ? 1 : 0);
            encLit.WriteSymbol(writer, symbol);
            writer->Write(extra, LengthExtra(c));
            encDelta.WriteSymbol(writer, g);
            writer->Write(magnitude - MagBase(g / 2), MagExtra(g / 2));
            output.insert(output.end(), m_old.begin() + source, m_old.begin() + source + length);
            i64 jump = source - m_previous;
            m_expected = jump <= m_minDelta + 255 && jump >= -(i64)(m_minDelta + 255)
                             ? source + length
                             : m_expected + length;
            m_previous = source;
        }
    }

    std::mt19937 m_rng;
    std::vector<u8> m_old;
    unsigned m_method = 0, m_minLength = 3, m_minDelta = 6;
    i64 m_expected = 0, m_previous = 0;
};

TEST(CmpApi, RandomTablesExpandToTheirTokens) {
    std::vector<u8> back;
    unsigned expanded = 0;
    for (unsigned seed = 0; seed < 150; ++seed) {
        CRandomStream r(seed);
        r.Make();
        if (HasFatalFailure())
            return;
        if (r.stream.size() >= r.output.size())
            continue;  // would be taken for stored data
        ++expanded;
        ASSERT_TRUE(Expand(&back, r.output.size(), r.stream, r.Old())) << "seed " << seed;
        ASSERT_TRUE(back == r.output) << "seed " << seed;
    }
    EXPECT_GT(expanded, 100u);
}

TEST(CmpApi, CorruptDataFails) {
    std::vector<u8> back, old48(48);
    for (unsigned i = 0; i < 48; ++i)
        old48[i] = (u8)(i * 11);
    std::vector<u8> methodTwo = FromHex(s_vectorA);
    methodTwo[3] = (methodTwo[3] & 0x0F) | 0x20;
    std::vector<u8> vectorA = FromHex(s_vectorA);
    CDeltaVector v;
    std::vector<u8> oldShort(v.old.begin(), v.old.begin() + 100);
    // 40,000 one-bit literals, then a match with window-distance symbol 30: its distance would
    // lie inside the output, but the symbol never occurs in a written stream.
    CCrafted far = {0, {'a', 256}, {30}, {}, 15, {}};
    far.tokens.assign(40000, {'a'});
    far.tokens.push_back({256, 30});

    struct Case {
        const char *name;
        std::vector<u8> stream;
        size_t outputBytes;
        const std::vector<u8> *old;
    } cases[] = {
        {"method 2", methodTwo, 1000, nullptr},
        {"window match past the output's end", vectorA, 999, nullptr},
        {"window match before the output's start", CCrafted{0, {256}, {0}, {}, 0, {}}.Stream(), 100, nullptr},
        {"window distance symbol 30", far.Stream(), 40003, nullptr},
        {"delta without old data", FromHex(s_vectorDelta), v.now.size(), nullptr},
        {"delta range past the old data", FromHex(s_vectorDelta), v.now.size(), &oldShort},
        {"delta source before the old data", CCrafted{1, {285}, {0}, {3}, 0, {}}.Stream(), 48, &old48},
    };
    LogQueue log = LogQueueCreate(0);
    for (const Case &c : cases) {
        ASSERT_LT(c.stream.size(), c.outputBytes) << c.name;
        EXPECT_FALSE(Expand(&back, c.outputBytes, c.stream, c.old)) << c.name;
        unsigned severity = 0;
        const char16_t *text = LogQueueRead(log, &severity);
        EXPECT_TRUE(text && std::u16string(text) == u"CmpDecompress(): corrupt data") << c.name;
        EXPECT_EQ(severity, (unsigned)LOG_TYPE_ERROR) << c.name;
    }
    LogQueueDestroy(log);
    // Sizes no writer produces: more compressed bytes than output, or a declared size over the
    // cap (refused before anything is written).
    EXPECT_FALSE(Expand(&back, vectorA.size() - 1, vectorA));
    u8 one[1];
    EXPECT_FALSE(CmpDecompress(one, CMP_MAX_OUTPUT_BYTES + 1, vectorA.data(), (unsigned)vectorA.size(), nullptr, 0));

    // Controls. Zero-bit tokens expand a few bytes to any size (hence the cap); delta matches
    // at difference 0 follow the old data; symbol 29 reaches back 24,577 bytes and more.
    std::vector<u8> as = CCrafted{0, {'a'}, {0}, {}, 15, {}}.Stream();
    EXPECT_LE(as.size(), 16u);
    EXPECT_TRUE(Expand(&back, 65536, as));
    EXPECT_EQ(back, std::vector<u8>(65536, 'a'));
    EXPECT_TRUE(Expand(&back, 48, CCrafted{1, {285}, {0}, {1}, 0, {}}.Stream(), &old48));
    EXPECT_EQ(back, old48);
    far.dist = {29};
    far.tokens.back() = {256, 29};
    EXPECT_TRUE(Expand(&back, 40003, far.Stream()));
    EXPECT_EQ(back, std::vector<u8>(40003, 'a'));
}

TEST(CmpApi, DamagedStreamsAreSafe) {
    // Flipped bits and truncations never read or write out of bounds (the sanitizers watch);
    // the result may be FALSE, or TRUE with wrong bytes.
    std::vector<u8> text = ReadCorpus("text.txt");
    text.resize(8000);
    std::vector<u8> old = OlderVersion(text);
    std::vector<u8> streams[] = {Compress(text), Compress(text, &old)};
    std::mt19937 rng(11);
    std::vector<u8> back;
    for (const std::vector<u8> &stream : streams) {
        for (int round = 0; round < 300; ++round) {
            std::vector<u8> damaged = stream;
            if (round % 3 == 0)
                damaged.resize(rng() % damaged.size());
            for (unsigned flips = 1 + rng() % 4; flips && !damaged.empty(); --flips)
                damaged[rng() % damaged.size()] ^= (u8)(1 << (rng() % 8));
            Expand(&back, text.size(), damaged, round % 2 ? &old : nullptr);
        }
    }
}

}  // namespace

namespace {

TEST(CmpApiDeathTest, CallerErrorsAreFatal) {
    std::vector<u8> data(64, 'k'), out(64);
    unsigned bytes;
    EXPECT_EXIT(CmpCompress(out.data(), &bytes, data.data(), 64, nullptr, 0, 1),
                ::testing::ExitedWithCode(1), "!flags");
    EXPECT_EXIT(CmpCompress(data.data() + 8, &bytes, data.data(), 32, nullptr, 0, 0),
                ::testing::ExitedWithCode(1), "outputData \\+ sourceBytes <= \\(unsigned_ptr\\)sourceData");
    EXPECT_EXIT(CmpDecompress(out.data(), 64, data.data(), 8, nullptr, 5), ::testing::ExitedWithCode(1),
                "oldSourceData \\|\\| !oldSourceBytes");
}

}  // namespace
