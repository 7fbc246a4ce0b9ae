// Model file images made in memory: a triangle geometry, a one-bone skeleton, name lists and the
// chunked file around them.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"

namespace mdltest {

// Little-endian bytes of a file image.
struct CBytes {
    std::string b;
    CBytes &U8(u32 v) { b.push_back((char)v); return *this; }
    CBytes &U16(u32 v) { return U8(v & 0xFF).U8(v >> 8); }
    CBytes &U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    CBytes &F32(float f) { u32 v; memcpy(&v, &f, 4); return U32(v); }
    CBytes &Zero(size_t n) { b.append(n, '\0'); return *this; }
    CBytes &Put(size_t off, u32 v, int width = 4) {
        for (int i = 0; i < width; ++i)
            b[off + i] = (char)(v >> (8 * i));
        return *this;
    }
};

// The geometry chunk of a triangle with one textureless layered material on transform slot `slot`.
// levels holds the index lists of the detail levels; a level left out is as fine as the one before
// it.
inline CBytes TriangleGeometry(std::vector<std::vector<u16>> levels = {{0, 1, 2}}, u32 slot = 0) {
    CBytes g;
    g.U32(MDL_FILE_VERSION).Zero(80);
    g.Put(24, 1, 1).Put(28, 1, 1).Put(68, 1);
    g.U8(0).U8(0).U32(0).U8(0).U8(1);          // material: one layer
    g.U16(0x0010).U8(0).U32(0).U8(0).U8(0);    // layer without a texture name
    while (levels.size() < 3)
        levels.push_back(levels.back());
    g.U16(0).U16(0);
    for (auto &l : levels)
        g.U32((u32)l.size());
    g.U32(3).U32(GR_FVF_POSITION).U32(1).U32(1).U32(0);
    for (size_t l = 0; l < 3; ++l)
        if (!l || levels[l].size() != levels[l - 1].size())
            for (u16 i : levels[l])
                g.U16(i);
    for (float v : {0.f, 0.f, 0.f, 10.f, 0.f, 0.f, 0.f, 10.f, 0.f})
        g.F32(v);
    g.U32(1).U32(slot);  // one group of one transform
    return g;
}

// A skeleton of one bone, one sequence (animation id 7, from 0 to end ticks) and one cylinder. A
// sequence of no length leaves the instance still once drawn.
inline CBytes OneBoneSkeleton(u32 flags = 0, i32 end = 0) {
    CBytes s;
    s.U32(MDL_FILE_VERSION).Zero(84);
    s.Put(8, flags).Put(20, 1).Put(24, 1).Put(44, 1);
    s.U32(0).F32(100.f).F32(50.f).F32(0.f);
    s.F32(0).F32(0).F32(0).U32(0).U16(0).U16(0).U16(0);
    s.U8(0).U32(7).U32(0).U32((u32)end).U8(0).U8(0).U32(0).F32(1.f);
    return s;
}

inline CBytes NameList(std::initializer_list<std::u16string> names) {
    CBytes n;
    n.U32((u32)names.size());
    for (const auto &s : names) {
        for (char16_t c : s)
            n.U16(c);
        n.U16(0);
    }
    return n;
}

inline std::string Riff(std::vector<std::pair<u32, CBytes>> chunks, u32 type = 2) {
    CBytes f;
    f.U32(RIFF_SIGNATURE).U8(type);
    for (auto &c : chunks)
        f.U32(c.first).U32((u32)c.second.b.size()).b += c.second.b;
    return f.b;
}


// The skeleton with one action point per key, all on its bone.
inline CBytes WithActionPoints(CBytes skel, std::initializer_list<u32> keys) {
    CBytes points;
    for (u32 key : keys)
        points.U32(key).Zero(20);
    skel.Put(52, (u32)keys.size());
    skel.b.insert(MDL_SKELETON_HEADER_BYTES + 16, points.b);
    return skel;
}

// The geometry with collision layers appended: each a triangle list over its own corners.
inline CBytes WithCollision(CBytes geom, const std::vector<std::vector<float>> &layers) {
    geom.Put(76, (u32)layers.size(), 2);
    for (const std::vector<float> &corners : layers) {
        u32 count = (u32)corners.size() / 3;
        geom.U32(count).U32(count);
        for (u32 i = 0; i < count; ++i)
            geom.U16(i);
        for (float v : corners)
            geom.F32(v);
    }
    return geom;
}

// Particle records: 22 words a cloud, 20 an emitter, in the file's order (clouds, emitters).
struct Particles {
    std::vector<std::vector<u32>> clouds, emitters;
};

inline u32 FloatWord(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// A cloud of `emitters` emitters on slot 0 with material 0, living 1 to 2 seconds.
inline std::vector<u32> Cloud(u32 emitters) {
    std::vector<u32> w(22, 0);
    w[4] = FloatWord(1.0f);
    w[13] = FloatWord(1.0f);
    w[14] = FloatWord(2.0f);
    w[20] = emitters;
    return w;
}

// An emitter of the kind at the action point with period 0.1 and unit mass.
inline std::vector<u32> Emitter(u32 kind, u32 actionPoint) {
    std::vector<u32> w(20, 0);
    w[16] = kind;
    w[17] = FloatWord(0.1f);
    w[4] = actionPoint;
    w[14] = w[15] = FloatWord(1.0f);
    return w;
}

// The geometry with particles appended (they come last).
inline CBytes WithParticles(CBytes geom, const Particles &p) {
    CBytes block;
    for (const auto *list : {&p.clouds, &p.emitters})
        for (const std::vector<u32> &record : *list)
            for (u32 w : record)
                block.U32(w);
    geom.Put(52, (u32)block.b.size()).Put(56, (u32)p.clouds.size()).Put(60, (u32)p.emitters.size());
    geom.b += block.b;
    return geom;
}

// ---- a skeleton chunk with every section the animation reads -------------------------------------

struct Key3 {
    i32 t;
    float v[3];
};
struct KeyQ {
    i32 t;
    float q[4];
};
struct BoneSpec {
    Coord3f pivot{};
    u32 flags = 0;
    std::vector<Key3> position;
    std::vector<KeyQ> rotation;
    std::vector<Key3> scale;
};
struct SeqSpec {
    u32 id;
    i32 start, end, loop = 0;
    // Its events: [firstEvent, endEvent) of SkelSpec::events.
    u8 firstEvent = 0, endEvent = 0;
};
struct SoundSpec {
    u32 seq;
    i32 time;
    u32 name;
    Coord3f offset{};
};
struct ModelEventSpec {
    i32 time;
    u32 name;
};
struct ColorKey {
    i32 t;
    u32 argb;
};

struct SkelSpec {
    std::vector<BoneSpec> bones{BoneSpec{}};
    std::vector<SeqSpec> seqs{{7, 0, 0}};
    std::vector<std::pair<u32, Coord3f>> points;  // key, local position; all on bone 0
    u32 attachKey = 0;
    std::vector<SoundSpec> sounds;
    // {u32, animation id, sub-key, bones (one-based)}
    std::vector<std::pair<u32, std::vector<u32>>> deformers;
    std::vector<std::pair<u32, std::vector<ColorKey>>> colours;
    std::vector<ModelEventSpec> modelEvents;
    // Sequence events: time in 1/100000 s, kind.
    std::vector<std::pair<i32, u8>> events;
    ModelCylinder bound{36, 72, 0};
    struct VisTrack {
        u32 control, start;
        std::vector<i32> times;
    };
    std::vector<VisTrack> visTracks;
};

inline CBytes Tracks(const std::vector<Key3> &keys) {
    CBytes b;
    for (auto &k : keys)
        b.U32((u32)k.t);
    for (auto &k : keys)
        b.F32(k.v[0]).F32(k.v[1]).F32(k.v[2]);
    return b;
}

inline CBytes Skeleton(const SkelSpec &s) {
    CBytes h;
    h.U32(MDL_FILE_VERSION).Zero(84);
    h.Put(20, 1).Put(24, (u32)s.seqs.size()).Put(36, s.attachKey).Put(44, (u32)s.bones.size());
    h.Put(52, (u32)s.points.size()).Put(60, (u32)s.events.size(), 2).Put(62, (u32)s.modelEvents.size(), 2).Put(64, (u32)s.sounds.size());
    h.Put(80, (u32)s.colours.size(), 2).Put(82, (u32)s.deformers.size(), 2).Put(56, (u32)s.visTracks.size());
    h.U32(0).F32(s.bound.radius).F32(s.bound.top).F32(s.bound.bottom);
    for (auto &p : s.points)
        h.U32(p.first).F32(p.second.x).F32(p.second.y).F32(p.second.z).U32(0).U32(0);
    for (size_t i = 0; i < s.bones.size(); ++i) {
        const BoneSpec &b = s.bones[i];
        u32 flags = b.flags | (i == 0 ? (u32)s.points.size() << 8 : 0);
        h.F32(b.pivot.x).F32(b.pivot.y).F32(b.pivot.z).U32(flags);
    }
    for (auto &b : s.bones) {
        h.U16((u32)b.position.size()).U16((u32)b.rotation.size()).U16((u32)b.scale.size());
        h.b += Tracks(b.position).b;
        for (auto &k : b.rotation)
            h.U32((u32)k.t);
        for (auto &k : b.rotation)
            h.F32(k.q[0]).F32(k.q[1]).F32(k.q[2]).F32(k.q[3]);
        h.b += Tracks(b.scale).b;
    }
    for (auto &v : s.visTracks) {
        h.U32(v.control).U32((u32)v.times.size()).U32(v.start);
        for (i32 t : v.times)
            h.U32((u32)t);
    }
    for (auto &e : s.events)
        h.U32((u32)e.first);
    for (auto &e : s.events)
        h.U8(e.second);
    for (auto &q : s.seqs)
        h.U8(0).U32(q.id).U32((u32)q.start).U32((u32)q.end).U8(q.firstEvent).U8(q.endEvent).U32((u32)q.loop).F32(0.5f);
    for (auto &d : s.deformers) {
        h.U32(0).U32(d.first).U32(0).U32((u32)d.second.size());
        for (u32 bone : d.second)
            h.U32(bone);
    }
    for (auto &snd : s.sounds)
        h.U32(snd.seq);
    for (auto &snd : s.sounds)
        h.U32((u32)snd.time).U32(snd.name).F32(500.f).U16((u32)(i32)snd.offset.x & 0xFFFF)
            .U16((u32)(i32)snd.offset.y & 0xFFFF).U16((u32)(i32)snd.offset.z & 0xFFFF);
    for (auto &c : s.colours) {
        h.U32(c.first).U32((u32)c.second.size());
        for (auto &k : c.second)
            h.U32((u32)k.t);
        for (auto &k : c.second)
            h.U32(k.argb);
    }
    for (auto &e : s.modelEvents)
        h.U32((u32)e.time);
    for (auto &e : s.modelEvents)
        h.U32(0).U32(e.name);
    return h;
}

// The path-record and collision-plane chunks.
inline CBytes PathChunk(const std::vector<ModelPathRecord> &records) {
    CBytes c;
    c.U32(2).U32((u32)records.size());
    for (const ModelPathRecord &r : records)
        c.U8(0).U8(r.flags).U8(r.width).U8(0).F32(r.position.x).F32(r.position.y).F32(r.position.z);
    return c;
}

inline CBytes PlaneChunk(const std::vector<std::pair<u32, std::vector<ModelPlane>>> &layers) {
    CBytes c;
    c.U32(1).U32((u32)layers.size());
    for (auto &layer : layers) {
        c.U32(layer.first).U32((u32)layer.second.size());
        for (const ModelPlane &p : layer.second)
            c.F32(p.a).F32(p.b).F32(p.c).F32(p.d);
    }
    return c;
}

// The archive at path as the default archive while it lives; the context is the test's own.
class CTestDefaultArchive {
public:
    CTestDefaultArchive(const std::u16string &path, PropContext *context) : m_path(path), m_context(context) {
        m_archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(m_context);
    }
    ~CTestDefaultArchive() {
        PropContextSet(nullptr);
        HandleCloseSafe(m_archive);
        PropContextSet(m_context);
        ExeFileWaitClosedForTest(m_path.c_str());
    }
    HArchive Get() const { return m_archive; }

private:
    std::u16string m_path;
    PropContext *m_context;
    HArchive m_archive;
};

}  // namespace mdltest
