// An expanded terrain element for the benchmarks: rolling heights, a few tiles, no shadow masks,
// one tile texture name expected.
#pragma once

#include <cmath>
#include <cstring>
#include <string>

#include "Base/Os/ByteOrder.h"
#include "Engine/Map/Terrain/Terrain.h"

// Builds the element in memory as a magic number and a version followed by records, each a
// one-byte tag, a 32-bit little-endian length and its payload. The length is written before the
// payload, so a change to a record's contents must change the number given to tag as well.
// Per-sample records go through blocks, which fixes their order; the rest are appended directly.
inline std::string TerrainBenchElement(u32 chunksAcross, u32 chunksDown) {
    const u32 w = chunksAcross * 32, h = chunksDown * 32, samples = w * h;
    std::string out;
    auto u32le = [&](u32 v) {
        char b[4];
        StoreU32Le(b, v);
        out.append(b, 4);
    };
    auto f32le = [&](float v) {
        u32 bits;
        memcpy(&bits, &v, 4);
        u32le(bits);
    };
    auto tag = [&](u8 t, u32 length) {
        out.push_back((char)t);
        u32le(length);
    };
    u32le(TERRAIN_ELEMENT_MAGIC);
    u32le(TERRAIN_ELEMENT_VERSION);
    // 26 bytes follow: six 4-byte values and the 2-byte string between them.
    tag(0, 26);
    u32le(w);
    u32le(h);
    f32le(15360.0f);
    f32le(0.7f);
    out.append("\x10\x84", 2);
    f32le(0.5f);
    f32le(0.9f);
    // Chunk after chunk, 32 rows of 32 each: the block order of every per-sample record.
    auto blocks = [&](auto value) {
        for (u32 cy = 0; cy < chunksDown; ++cy)
            for (u32 cx = 0; cx < chunksAcross; ++cx)
                for (u32 y = cy * 32; y < cy * 32 + 32; ++y)
                    for (u32 x = cx * 32; x < cx * 32 + 32; ++x)
                        value(x, y);
    };
    tag(1, samples * 4);
    // With two chunks across, sample (32, 0) comes 1,025th, after all 1,024 samples of the first
    // chunk.
    blocks([&](u32 x, u32 y) { f32le(std::round(400 * std::sin(x * 0.05f) * std::cos(y * 0.03f))); });
    tag(2, samples);
    blocks([&](u32 x, u32 y) { out.push_back((char)(((x / 40) + (y / 56)) % 3)); });
    tag(4, 4);
    out.append("\x03\x01\x05\x09", 4);
    tag(5, 4);
    out.append("\x03\x04\x10\x23", 4);
    tag(3, samples / 4);
    // One byte covers four samples; 0x1b is binary 00 01 10 11, so the four two-bit values differ.
    out.append(samples / 4, '\x1b');
    tag(9, samples);
    blocks([&](u32 x, u32 y) { out.push_back((char)((x * 7 + y * 3) & 0xFF)); });
    const u32 chunks = chunksAcross * chunksDown;
    tag(7, chunks * (4 + 128));
    for (u32 c = 0; c < chunks; ++c) {
        u32le(0);
        out.append(128, '\0');
    }
    tag(255, 0);
    return out;
}
