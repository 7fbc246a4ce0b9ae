// Writes model effect table files for tests: the header, then every array, each reached through a
// self-relative offset as the format lays down.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"

// Turns a table described in plain structs into the bytes of one binary file, returned as a
// string. The caller fills an MmetTable and passes it to Write, which lays down a zeroed 76-byte
// header, appends blocks behind it and fills in offset fields once their targets have a position.
// Words, Offsets and Wide append through Reserve and return the new block's position, which Link
// turns into a distance. Positions are kept as indexes, not pointers, since growth can move the
// buffer.
struct MmetLayer {
    u32 op;     // in the model file's numbering
    u32 type;   // 0 colour, 1 texture, 2 none
    u32 index;
    u32 flags;  // the model file's layer flags
    i32 array;
};

struct MmetParam {
    u32 name, kind, value;
};

struct MmetEntry {
    u32 fileId = 0;
    std::u16string path;
    std::vector<std::pair<u32, u32>> textures;  // {type, index}
    std::vector<MmetParam> params;
};

struct MmetEffect {
    u32 key;
    u32 flags = 0;
    std::vector<MmetLayer> layers;
    std::vector<MmetEntry> entries;  // one per compiled material key
};

struct MmetTable {
    // Bit 0 picks ids (set, the default) or paths (clear) for binaries, textures and entries
    // alike. Write ignores the other form, so a test fills only the matching members.
    u32 flags = 1;
    std::vector<MmetEffect> effects;
    std::vector<u32> binaryIds;
    std::vector<std::u16string> binaryPaths;
    std::vector<std::string> constantNames;
    std::vector<u32> textureIds;
    std::vector<std::u16string> texturePaths;
    std::vector<u32> colors;
    std::vector<std::array<float, 4>> vectors;
};

class CMmetWriter {
public:
    std::string Write(const MmetTable &t) {
        m_b.assign(76, '\0');
        memcpy(&m_b[0], "MMET", 4);
        Put(4, 1);
        bool ids = t.flags & 1;
        u32 binaries = (u32)(ids ? t.binaryIds.size() : t.binaryPaths.size());
        u32 textures = (u32)(ids ? t.textureIds.size() : t.texturePaths.size());
        Put(12, t.flags);
        Put(16, (u32)t.effects.size());
        Put(32, binaries);
        Put(52, textures);
        Put(60, (u32)t.colors.size());
        std::vector<u32> keys;
        for (const auto &e : t.effects)
            keys.push_back(e.key);
        Link(20, Words(keys));
        std::vector<size_t> records, lists;
        for (const auto &e : t.effects) {
            size_t rec = Reserve(28);
            Put(rec, e.flags);
            Put(rec + 4, (u32)e.layers.size());
            // Layers go out as five parallel arrays: the 28-byte record holds the flags, the layer
            // count and offsets at 8, 12, 16, 20 and 24, and layer n is element n of each array.
            std::vector<u32> a[5];
            for (const auto &l : e.layers) {
                a[0].push_back(l.op);
                a[1].push_back(l.type);
                a[2].push_back(l.index);
                a[3].push_back(l.flags);
                // The sign survives as a bit pattern: -1 is written as 0xFFFFFFFF.
                a[4].push_back((u32)l.array);
            }
            for (int i = 0; i < 5; ++i)
                Link(rec + 8 + 4 * i, Words(a[i]));
            records.push_back(rec);
            // The entries are reserved as one block before their arrays are appended, so entry m
            // stays at list + 32 * m with no array data in between.
            size_t list = Reserve(32 * e.entries.size());
            for (size_t m = 0; m < e.entries.size(); ++m) {
                const MmetEntry &en = e.entries[m];
                size_t at = list + 32 * m;
                if (ids)
                    Put(at, en.fileId);
                else
                    Link(at, Wide(en.path));
                Put(at + 4, (u32)en.textures.size());
                std::vector<u32> types, index, names, kinds, values;
                for (auto &p : en.textures)
                    types.push_back(p.first), index.push_back(p.second);
                for (auto &p : en.params)
                    names.push_back(p.name), kinds.push_back(p.kind), values.push_back(p.value);
                Link(at + 8, Words(types));
                Link(at + 12, Words(index));
                Put(at + 16, (u32)en.params.size());
                Link(at + 20, Words(names));
                Link(at + 24, Words(kinds));
                Link(at + 28, Words(values));
            }
            lists.push_back(list);
        }
        Link(28, Offsets(records));
        Link(40, Offsets(lists));
        if (ids) {
            Link(36, Words(t.binaryIds));
            Link(56, Words(t.textureIds));
        } else {
            std::vector<size_t> paths, texs;
            for (auto &p : t.binaryPaths)
                paths.push_back(Wide(p));
            for (auto &p : t.texturePaths)
                texs.push_back(Wide(p));
            Link(36, Offsets(paths));
            Link(56, Offsets(texs));
        }
        std::vector<size_t> names;
        for (auto &n : t.constantNames) {
            // The extra byte and the zero fill terminate the name: "abcd" asks for 5 bytes and
            // takes 8.
            names.push_back(Reserve(n.size() + 1));
            memcpy(&m_b[names.back()], n.c_str(), n.size());
        }
        Link(48, Offsets(names));
        Link(64, Words(t.colors));
        size_t vectors = Reserve(16 * t.vectors.size());
        for (size_t i = 0; i < t.vectors.size(); ++i)
            memcpy(&m_b[vectors + 16 * i], t.vectors[i].data(), 16);
        Link(72, vectors);
        Put(8, 16);
        return m_b;
    }

private:
    void Put(size_t at, u32 v) { memcpy(&m_b[at], &v, 4); }
    size_t Reserve(size_t bytes) {
        size_t at = m_b.size();
        // Rounding up keeps every block on a multiple of 4, as the 76-byte header already is. Zero
        // bytes add nothing, so an empty array's position is the current end of the buffer.
        m_b.append((bytes + 3) & ~size_t(3), '\0');
        return at;
    }
    // The distance counts from the field itself, not from the file start: the keys sit right
    // behind the header, so field 20 gets 76 - 20 = 56.
    void Link(size_t field, size_t target) { Put(field, (u32)(i32)((long long)target - (long long)field)); }
    size_t Words(const std::vector<u32> &w) {
        size_t at = Reserve(4 * w.size());
        if (!w.empty())
            memcpy(&m_b[at], w.data(), 4 * w.size());
        return at;
    }
    size_t Offsets(const std::vector<size_t> &targets) {
        size_t at = Reserve(4 * targets.size());
        for (size_t i = 0; i < targets.size(); ++i)
            Link(at + 4 * i, targets[i]);
        return at;
    }
    size_t Wide(const std::u16string &s) {
        size_t at = Reserve(2 * (s.size() + 1));
        memcpy(&m_b[at], s.c_str(), 2 * s.size());
        return at;
    }
    std::string m_b;
};
