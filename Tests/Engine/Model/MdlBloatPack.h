// A small packer of model files in their delivered form, written from the format's description,
// for the expansion tests and the fuzz corpus.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Services/Riff.h"

// Appends values to a byte string, low byte first, and returns itself so that fields chain in the
// order they lie in the record. Wider writers split down to U8, which keeps the low 8 bits of what
// it gets.
struct CPack {
    std::string b;
    CPack &U8(u32 v) { b.push_back((char)v); return *this; }
    CPack &U16(u32 v) { return U8(v & 0xFF).U8(v >> 8); }
    CPack &U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    CPack &F32(float f) { u32 v; memcpy(&v, &f, 4); return U32(v); }
    CPack &Zero(size_t n) { b.append(n, '\0'); return *this; }
    CPack &Add(const CPack &o) { b += o.b; return *this; }
    // Overwrites bytes that are already there, low byte first. It does not grow the string, so off
    // + width must not pass the end.
    CPack &Put(size_t off, u32 v, int width = 4) {
        for (int i = 0; i < width; ++i)
            b[off + i] = (char)(v >> (8 * i));
        return *this;
    }
    // One signed delta code of value against base.
    CPack &Signed(u16 base, u16 value) {
        // The difference is taken modulo 65536 and the shorter direction is coded, so the
        // magnitude is at most 0x8000. Bits go out 6, 7, then the rest; 0x40 marks a negative step
        // and 0x80 a following byte. From 10 to 75 the magnitude is 65, coded 0x81 0x01; from 10
        // to 5 it is the single byte 0x45.
        u16 diff = (u16)(value - base);
        bool negative = diff > 0x7FFF;
        u32 m = negative ? (u16)(base - value) : diff;
        u8 b0 = (u8)((m & 0x3F) | (negative ? 0x40 : 0));
        if (m < 0x40)
            return U8(b0);
        U8(b0 | 0x80);
        if (m < 0x2000)
            return U8((m >> 6) & 0x7F);
        return U8(((m >> 6) & 0x7F) | 0x80).U8(m >> 13);
    }
    // Second-difference codes of rising times.
    CPack &Times(const std::vector<u32> &times) {
        u32 last1 = 0, last2 = 0;
        for (u32 t : times) {
            // The prediction continues the last step, 2 * last1 - last2 modulo 2^32, and the code
            // holds the miss. Times 10, 20, 32 are predicted as 0, 20, 30, so the misses 10, 0, 2
            // become 0x4A, 0x40, 0x42. Here 0x40 means add, the opposite of its sense in Signed.
            i64 d = (i64)t - (i64)(u32)(2 * last1 - last2);
            bool add = d >= 0;
            u64 m = add ? (u64)d : (u64)-d;
            u8 first = (u8)((m & 0x3F) | (add ? 0x40 : 0));
            m >>= 6;
            if (!m) {
                U8(first);
            } else {
                U8(first | 0x80);
                for (int level = 0; level < 3 && m; ++level) {
                    u8 part = m & 0x7F;
                    m >>= 7;
                    U8(part | (m ? 0x80 : 0));
                }
                // The magnitude stays below 2^32 and 6 + 3 * 7 = 27 bits are already out, so at
                // most 5 bits remain for this last byte.
                if (m)
                    U8((u8)m);
            }
            last2 = last1;
            last1 = t;
        }
        return *this;
    }
    CPack &Name(const std::u16string &s) {
        for (char16_t c : s)
            U16(c);
        return U16(0);
    }
};

inline CPack PackNameList(const std::vector<std::u16string> &names, u32 version = 1) {
    CPack p;
    p.U32(version).U32((u32)names.size());
    for (const auto &n : names)
        p.Name(n);
    return p;
}

inline std::string PackRiff(const std::vector<std::pair<u32, CPack>> &chunks, u32 type = 2) {
    CPack f;
    // The header is 5 bytes, signature and type; then each chunk follows as id, size and contents
    // with no padding between them.
    f.U32(RIFF_SIGNATURE).U8(type);
    for (const auto &c : chunks)
        f.U32(c.first).U32((u32)c.second.b.size()).b += c.second.b;
    return f.b;
}

// A packed unit normal.
inline void PackNormal(CPack *p, float x, float y, float z) {
    // x maps from -1..1 to 0..65535, and y to 0..32767, which leaves bit 15 for the sign of z. The
    // size of z is not stored and has to come from x and y. For (0, 0, -1) the codes are 32768 and
    // 16384 | 0x8000 = 0xC000.
    u32 px = (u32)std::lround((x + 1.0f) * 65535.0f / 2.0f);
    u32 py = (u32)std::lround((y + 1.0f) * 32767.0f / 2.0f) | (z < 0 ? 0x8000 : 0);
    p->U16(px).U16(py);
}

struct PackedMesh {
    std::vector<u16> indices;
    std::vector<float> positions;  // 3 a vertex
    std::vector<float> uvs;        // 2 a vertex, one set (empty: none)
    // A lone 0xFFFF stands for one group over all vertices; PackGeoset replaces it with the vertex
    // count. Other lists are written as given, so a test can make them cover too few vertices.
    std::vector<u16> groupSizes = {0xFFFF};
    std::vector<u32> seams;        // vertex indices
    u32 flags = 0;
};

// One packed geoset; normals all (0, 0, -1).
inline CPack PackGeoset(const PackedMesh &m) {
    u32 n = (u32)m.positions.size() / 3;
    u32 sets = m.uvs.empty() ? 0 : 1;
    std::vector<u16> groups = m.groupSizes;
    if (groups.size() == 1 && groups[0] == 0xFFFF)
        groups[0] = (u16)n;
    CPack p;
    // Eight 32-bit fields, 32 bytes, come before the arrays. Tests that patch a packed geoset
    // count their offsets from here, so a new field moves them.
    p.U32(m.flags).U32(0).U32((u32)m.indices.size()).U32(n).U32(sets).U32((u32)groups.size())
        .U32((u32)groups.size()).U32((u32)m.seams.size());
    for (u16 i : m.indices)
        p.U16(i);
    for (float f : m.positions)
        p.F32(f);
    for (u32 v = 0; v < n; ++v)
        PackNormal(&p, 0, 0, -1);
    if (sets) {
        // One run a value: integer part floor, fraction in 1/65535.
        p.U16(n).U16(n);
        for (int axis = 0; axis < 2; ++axis)
            for (u32 v = 0; v < n; ++v)
                p.U16(1);
        // Whole parts go out as all u, then all v, while the fractions below alternate u and v by
        // vertex. Floor keeps the fraction from being negative: -1.5 is stored as -2 and 0.5, the
        // latter as 32768.
        for (int axis = 0; axis < 2; ++axis)
            for (u32 v = 0; v < n; ++v)
                p.U16((u16)(i16)std::floor(m.uvs[2 * v + axis]));
        for (u32 v = 0; v < n; ++v)
            for (int axis = 0; axis < 2; ++axis) {
                float f = m.uvs[2 * v + axis];
                p.U16((u32)std::lround((f - std::floor(f)) * 65535.0f));
            }
    } else {
        p.U16(0).U16(0);
    }
    for (u16 g : groups)
        p.U16(g);
    for (size_t g = 0; g < groups.size(); ++g)
        p.U8(1);
    for (size_t g = 0; g < groups.size(); ++g)
        p.U8((u32)g);
    for (u32 s : m.seams)
        p.U32(s).U32(1).U32(2);
    return p;
}

// A packed geometry of geosets over one textureless layered material.
inline CPack PackGeometry(const std::vector<CPack> &geosets, float t1 = 0, float t2 = 0,
                          u32 classFlags = 0) {
    CPack g;
    // The fixed part is 4 + 44 = 48 bytes, and the calls below fill fields inside it by offset;
    // the two detail thresholds take its last 8 bytes. The material adds 8 bytes and its layer 9,
    // so the geoset count starts at byte 65.
    g.U32(38).Zero(44);
    g.Put(8, 0x08).Put(24, 1, 1).Put(28, 1, 1).Put(36, classFlags);
    g.b.resize(48);
    memcpy(&g.b[40], &t1, 4);
    memcpy(&g.b[44], &t2, 4);
    g.U8(0).U8(0).U32(0).U8(0).U8(1);        // material: one layer
    g.U16(0x0010).U8(0).U32(0).U8(0).U8(0);  // layer without a texture
    g.U32((u32)geosets.size());
    for (const auto &s : geosets)
        g.Add(s);
    return g;
}

// The events of a sequence are the half-open range firstEvent to endEvent in the skeleton's event
// list; equal values mean none.
struct PackedSeq {
    u32 id;
    i32 start, end;
    u8 firstEvent = 0, endEvent = 0;
};

// Angles are 16-bit codes over a full turn: 0 is -pi and 65535 is +pi, so 32768 lies just above
// zero.
struct PackedKey {
    u32 time;
    u16 angles[3];
};

// A packed skeleton: one bone with the rotation keys given, the sequences and events, and sound
// effects {time, animation id, offset, name index} in the 21-byte form.
inline CPack PackSkeleton(const std::vector<PackedSeq> &seqs, const std::vector<PackedKey> &keys = {},
                          const std::vector<std::pair<i32, u8>> &events = {},
                          const std::vector<std::vector<u32>> &sounds = {}, u32 modelSig = 0x51,
                          u32 classFlags = 0, bool wideSounds = true) {
    CPack s;
    // The event and sound sections are written further down only if their lists are not empty, and
    // these bits must agree with that.
    u32 flags = 0x10 | (events.empty() ? 0 : 0x100) | (sounds.empty() ? 0 : 0x200);
    s.U32(38).U32(0).U32(flags).U32(modelSig).U32(0x77).U32(1).U32((u32)seqs.size())
        .U32(classFlags).F32(0).U32(0).F32(1);
    s.U32(0).F32(100).F32(50).F32(0);                 // cylinder
    s.U32(1).U32(0);                                  // one bone
    s.F32(0).F32(0).F32(0).U32(0).U16(0).U16((u32)keys.size()).U16(0);
    std::vector<u32> times;
    for (const auto &k : keys)
        times.push_back(k.time);
    // The times of all keys come first, then the angle codes. Each axis is coded against the same
    // axis of the previous key, and the first key against 0.
    s.Times(times);
    u16 prev[3] = {0, 0, 0};
    for (const auto &k : keys)
        for (int a = 0; a < 3; ++a) {
            s.Signed(prev[a], k.angles[a]);
            prev[a] = k.angles[a];
        }
    if (!events.empty()) {
        s.U32((u32)events.size());
        for (const auto &e : events)
            s.U32((u32)e.first);
        for (const auto &e : events)
            s.U8(e.second);
    }
    for (const auto &q : seqs)
        s.U32(q.id).U32((u32)q.start).U32((u32)q.end).U8(q.firstEvent).U8(q.endEvent).U32(0).F32(1);
    if (!sounds.empty()) {
        // Bit 16 of the count field selects the form with a 16-bit offset, 21 bytes a record
        // instead of 20, so the count itself must stay below 0x10000.
        s.U32((wideSounds ? 0x10000 : 0) | (u32)sounds.size()).U32(1);
        for (const auto &e : sounds) {
            s.U32(e[0]).U32(e[1]);
            if (wideSounds)
                s.U16(e[2]);
            else
                s.U8(e[2]);
            s.U8(e[3]).F32(100).U16(1).U16(2).U16(3);
        }
        s.U32(0).U32(0).U32(7);
    }
    return s;
}

struct PackedCloth {
    std::vector<float> positions;  // 3 a vertex
    std::vector<u16> indices;
    // The locked vertices are the first ones of the list, so this is a count and not an index.
    u16 locked = 1;
    u8 flags = 0;
    u8 bending = 0;
    std::vector<std::pair<u16, u8>> soft;
};

// One packed cloth record: no A values, one transform, rigidness 4, no texture sets or colliders.
inline CPack PackCloth(const PackedCloth &c) {
    u32 n = (u32)c.positions.size() / 3;
    CPack p;
    p.U32(0).U32(1).U32(0).U8(c.flags).F32(1.0f).U8(4).U8(c.bending).U8(0).U16(n)
        .U32((u32)c.indices.size()).U16(c.locked).U8(0).U16((u32)c.soft.size());
    p.U32(0);  // transform index
    // Flag 0x40 asks for one value per vertex here, otherwise one per locked vertex. ReadCloth
    // makes the same choice when it steps over the expanded array.
    for (u32 v = 0; v < ((c.flags & 0x40) ? n : c.locked); ++v)
        p.U32(0);
    for (float f : c.positions)
        p.F32(f);
    for (u16 i : c.indices)
        p.U16(i);
    for (const auto &s : c.soft)
        p.U16(s.first).U8(s.second);
    return p;
}

// A flat grid of w x h vertices, spacing 10, row 0 first; two triangles a cell.
inline PackedCloth GridCloth(unsigned w, unsigned h, u16 locked) {
    PackedCloth c;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            c.positions.insert(c.positions.end(), {10.0f * x, 10.0f * y, 0.0f});
    for (unsigned y = 0; y + 1 < h; ++y)
        for (unsigned x = 0; x + 1 < w; ++x) {
            // For w = 5 the first cell has the corners 0, 1, 5, 6 and gives the triangles 0 5 1
            // and 1 5 6. With locked equal to w, exactly row 0 is held.
            u16 a = (u16)(y * w + x), b = (u16)(a + 1), d = (u16)(a + w), e = (u16)(d + 1);
            c.indices.insert(c.indices.end(), {a, d, b, b, d, e});
        }
    c.locked = locked;
    return c;
}
