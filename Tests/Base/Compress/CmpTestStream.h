// A reading of compressed streams for the tests, written from the format's description with
// its own code tables: it lists the tokens instead of expanding them.
#pragma once

#include <vector>

#include "Base/Compress/CmpHuff.h"

struct CmpTestToken {
    char kind;        // 'L' literal, 'W' window match, 'D' delta match
    unsigned length;  // 1 for a literal
    long long value;  // the byte, the distance, or the signed difference
    bool operator==(const CmpTestToken &o) const {
        return kind == o.kind && length == o.length && value == o.value;
    }
};

struct CmpTestStream {
    unsigned method = 0;
    std::vector<unsigned> blockCodes;
    std::vector<CmpTestToken> tokens;
};

inline CmpTestStream CmpTestParse(const void *data, unsigned bytes, unsigned outputBytes) {
    // DEFLATE's length and distance tables (RFC 1951, 3.2.5).
    static const unsigned lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    // Magnitude code m: DEFLATE's distance code m (base one less) extended past 29.
    auto magBase = [](unsigned m) -> long long { return m < 4 ? m : (long long)(2 + (m & 1)) << (m / 2 - 1); };
    auto magExtra = [](unsigned m) -> unsigned { return m < 4 ? 0 : m / 2 - 1; };

    CmpTestStream out;
    CCmpBitReader reader(data, bytes);
    out.method = reader.Read(4);
    unsigned minWindow = reader.Read(4) + 1;
    unsigned minDelta = out.method == 1 ? reader.Read(4) + 1 : 0;
    unsigned produced = 0;
    while (produced < outputBytes) {
        CHuffDecoder litLen, dist, delta;
        if (!litLen.Read(&reader, out.method ? 314 : 285) || !dist.Read(&reader, 32) ||
            (out.method && !delta.Read(&reader, 124)))
            return out;
        unsigned code = reader.Read(4);
        out.blockCodes.push_back(code);
        for (unsigned t = 0; t < (code + 1) * 4096 && produced < outputBytes; ++t) {
            unsigned s, d;
            if (!litLen.Decode(&reader, &s))
                return out;
            if (s < 256) {
                out.tokens.push_back({'L', 1, s});
                ++produced;
            } else if (s < 285) {
                unsigned length = minWindow - 3 + lengthBase[s - 256] + reader.Read(lengthExtra[s - 256]);
                if (!dist.Decode(&reader, &d))
                    return out;
                long long distance = magBase(d) + reader.Read(magExtra(d)) + 1;
                out.tokens.push_back({'W', length, distance});
                produced += length;
            } else {
                unsigned length = minDelta - 3 + lengthBase[s - 285] + reader.Read(lengthExtra[s - 285]);
                if (!delta.Decode(&reader, &d))
                    return out;
                long long magnitude = magBase(d / 2) + reader.Read(magExtra(d / 2));
                out.tokens.push_back({'D', length, (d & 1) ? -magnitude : magnitude});
                produced += length;
            }
        }
    }
    return out;
}
