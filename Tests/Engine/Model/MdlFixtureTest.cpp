// The committed model fixtures (written by Tools/content/mdl.py) load to what the independent
// reader Tools/content/mdlread.py makes of them: the same JSON of counts, values and load errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Engine/Model/MdlFile.h"
#include "Tests/Engine/Gr/GrGeosetFixture.h"
#include "Tests/TestSupport.h"

namespace {

using Dump = std::map<std::string, std::vector<long long>>;

// Copies the four bytes out, so `off` needs no alignment. Nothing checks the range, so the caller
// must keep `off + 4` inside the buffer.
u32 Word(const u8 *p, size_t off) {
    u32 v;
    memcpy(&v, p + off, 4);
    return v;
}

// Floats go into the dump as their bit pattern, so the JSON holds integers only and the comparison
// is exact: 1.0f becomes 1065353216, and -0.0f differs from 0.0f.
u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}

// The fold over the comma operator pushes the arguments left to right, so their order at each call
// is the column order of the JSON. Rows are laid end to end with no separator.
template <class... T>
void Add(std::vector<long long> *out, T... values) {
    (out->push_back((long long)values), ...);
}

// Writes one entry per key, even when the model has none of that item: taking the reference
// through `o[...]` creates the key, and an empty list prints as `[]`. The load error comes from
// the caller, because it is read from the log and not from the model.
void DumpGeometry(const CModelGeom &g, u32 error, Dump *d) {
    auto &o = *d;
    o["geom.error"] = {error};
    o["geom.flags"] = {g.m_geometryFlags};
    o["geom.transforms"] = {g.m_transformCount};
    o["geom.signature"] = {g.m_signature[0], g.m_signature[1]};
    o["geom.classFlags"] = {g.m_classFlags};
    // The cast is required: `size_t` to `long long` inside braces is a narrowing conversion and
    // would not compile.
    o["geom.textureNames"] = {(long long)g.m_textureNames.size()};
    o["geom.lights"] = {g.m_lightCount};
    auto &ticks = o["geom.lightTicks"];
    for (const auto &anim : g.m_lightAnims) {
        // Four key counts sit at bytes 8 to 20 of the block, and the tracks follow from byte 24.
        u64 keys[4] = {Word(anim.data(), 8), Word(anim.data(), 12), Word(anim.data(), 16),
                       Word(anim.data(), 20)};
        size_t at = 24;
        for (int t = 0; t < 4; ++t) {
            // Each track stores all its 4-byte ticks first, then 3 more bytes per key in track 0
            // or 4 in the others. With 2 keys in track 0, its ticks are at 24 and 28 and track 1
            // starts at 24 + 2 * 7 = 38, which is not a multiple of 4. The signed cast keeps
            // negative ticks negative.
            for (u64 k = 0; k < keys[t]; ++k)
                ticks.push_back((i32)Word(anim.data(), at + 4 * k));
            at += keys[t] * (t ? 8 : 7);
        }
    }
    auto &mtls = o["geom.layeredMtls"];
    for (const auto &m : g.m_layeredMtls)
        Add(&mtls, m.flags, m.secondary, m.layerCount, m.sortGroup, m.value, m.reserved, m.pixelShader);
    auto &layers = o["geom.layers"];
    // Layers are held as parallel arrays; the loop gathers index `l` of each into one row.
    for (u32 l = 0; l < g.m_layerCount; ++l)
        Add(&layers, g.m_layerFlags[l], g.m_layerTexArray[l], g.m_layerTexHash[l], g.m_layerOps[l],
            g.m_layerTexNames[l], g.m_layerBlends[l]);
    auto &bin = o["geom.binaryMtls"];
    for (const auto &m : g.m_binaryMtls)
        Add(&bin, m.flags, m.secondary, m.nameIndex, m.textureCount, m.value, m.reserved,
            m.firstConstant, m.endConstant, m.bindingCount);
    auto &texs = o["geom.binaryTextures"];
    for (const auto &t : g.m_binaryTextures)
        Add(&texs, t.layerFlags, t.nameIndex, t.blend);
    auto &consts = o["geom.constants"];
    // Only the length of the name is compared, not its text.
    for (const auto &c : g.m_binaryConstants)
        Add(&consts, c.first, c.second, c.name.size());
    auto &binds = o["geom.bindings"];
    for (const auto &b : g.m_bindings)
        Add(&binds, b.hash, b.reserved, b.value);
    o["geom.cloths"] = {g.m_clothCount};
    o["geom.clothBytes"] = {(long long)g.m_cloths.size()};
    o["geom.lightnings"] = {g.m_lightningCount};
    auto &geosets = o["geom.geosets"];
    auto &indices = o["geom.indices"];
    for (const auto &s : g.m_geosets) {
        Add(&geosets, s.materialIndex, s.indexCount[0], s.indexCount[1], s.indexCount[2],
            s.vertexCount, s.fvf, s.groupCount, s.paletteCount, s.seamCount);
        // Index values are compared for the first of the three lists only; the other two are
        // covered by their counts in the row above.
        indices.insert(indices.end(), s.indices[0].begin(), s.indices[0].end());
    }
    o["geom.collisions"] = {g.m_collisionCount, g.m_collision2Count};
    o["geom.streaks"] = {g.m_streakSystemCount, g.m_streakCount};
    auto &vis = o["geom.visLists"];
    for (const auto &list : g.m_visLists) {
        // The count of pairs goes before the values, so the boundary between lists survives the
        // flattening: a list of 6 values gives 3 and then the 6.
        vis.push_back((long long)list.size() / 2);
        vis.insert(vis.end(), list.begin(), list.end());
    }
    o["geom.clouds"] = {g.m_sClouds, g.m_emitterCount, g.m_obstacleCount};
    auto &cloud = o["geom.emitterCloud"];
    auto &ordinal = o["geom.emitterOrdinal"];
    auto &points = o["geom.emitterPoints"];
    for (u32 i = 0; i < g.m_emitterCount; ++i) {
        cloud.push_back(g.m_emitterCloud[i]);
        ordinal.push_back(g.m_emitterOrdinal[i]);
        // Emitter records are 80 bytes apart, and the word compared is at byte 16 of each. The
        // `ull` keeps the offset arithmetic in 64 bits.
        points.push_back(Word(g.m_emitters.data(), 80ull * i + 16));
    }
    auto &types = o["geom.obstacleTypes"];
    // The types form their own array after all the 20-byte obstacle records: with 3 obstacles they
    // are at bytes 60, 64 and 68.
    for (u32 i = 0; i < g.m_obstacleCount; ++i)
        types.push_back(Word(g.m_obstacles.data(), 20ull * g.m_obstacleCount + 4ull * i));
}

void DumpSkeleton(const CModelSkel &s, u32 error, Dump *d) {
    auto &o = *d;
    o["skel.error"] = {error};
    o["skel.flags"] = {s.m_skeletonFlags};
    o["skel.headerFlags"] = {s.m_headerFlags};
    o["skel.signatures"] = {s.m_modelSignature, s.m_visSignature};
    o["skel.classFlags"] = {s.m_classFlags};
    o["skel.attach"] = {s.m_attachKey};
    o["skel.scale"] = {Bits(s.m_scale)};
    o["skel.impostor"] = {Bits(s.m_impostorDistance)};
    o["skel.boneSection"] = {s.m_boneSection};
    auto &cyl = o["skel.cylinders"];
    for (const auto &c : s.m_cylinders)
        Add(&cyl, Bits(c.radius), Bits(c.top), Bits(c.bottom));
    o["skel.actionPoints"] = {s.m_actionPointCount};
    auto &bones = o["skel.bones"];
    for (const auto &b : s.m_bones) {
        u16 keys[3];
        // Three 16-bit key counts are packed in bytes 16 to 21, right after the word at 12.
        memcpy(keys, b.data() + 16, 6);
        Add(&bones, Word(b.data(), 12), keys[0], keys[1], keys[2]);
    }
    o["skel.visTracks"] = {s.m_visTrackCount};
    auto &kinds = o["skel.eventKinds"];
    auto &seconds = o["skel.eventSeconds"];
    for (u32 i = 0; i < s.m_eventCount; ++i) {
        kinds.push_back(s.m_eventKinds[i]);
        seconds.push_back(Bits(s.m_eventSeconds[i]));
    }
    auto &seqs = o["skel.sequences"];
    for (const auto &q : s.m_sequences)
        Add(&seqs, q.lineage, q.animationId, q.start, q.end, q.firstEvent, q.endEvent, q.loopStart,
            Bits(q.info));
    o["skel.boneLists"] = {s.m_boneListCount};
    o["skel.sounds"] = {s.m_soundCount, s.m_keyedNameCount};
    o["skel.texAnims"] = {s.m_texAnimCount};
    o["skel.tracks"] = {s.m_colourTrackCount, s.m_rampCount, s.m_floatTrackCount,
                        s.m_byteTrackCount, s.m_vectorTrackCount};
    o["skel.modelEvents"] = {s.m_modelEventCount};
    o["skel.names"] = {(long long)s.m_soundNames.size(), (long long)s.m_eventModels.size(),
                       (long long)s.m_animFileNames.size()};
    auto &lineage = o["skel.lineage"];
    // Each model in the lineage is represented by its sequence count alone, in lineage order.
    for (const CModelSkel *anim : s.m_lineage)
        lineage.push_back(anim->m_seqCount);
}

// The map iterates in key order, so the order in which the dump functions fill it does not matter.
// The result is compared as text, so the lack of spaces and the final newline are part of the
// format.
std::string Json(const Dump &d) {
    std::string out = "{";
    for (const auto &[key, values] : d) {
        if (out.size() > 1)
            out += ",";
        out += "\"" + key + "\":[";
        for (size_t i = 0; i < values.size(); ++i)
            out += (i ? "," : "") + std::to_string(values[i]);
        out += "]";
    }
    return out + "}\n";
}

class MdlFixtureTest : public GrGeometryTest {
protected:
    // A failed ASSERT leaves the test before the loop reaches its own cache cleanup, so the cache
    // is also emptied here, ahead of the base class teardown.
    void TearDown() override {
        ModelFileCacheDestroy();
        GrGeometryTest::TearDown();
    }
};

}  // namespace

TEST_F(MdlFixtureTest, EveryFixtureLoadsAsTheReferenceReaderSays) {
    namespace fs = std::filesystem;
    CTestDir dir;
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(TestDataPath("Model"))) {
        std::string name = entry.path().filename().string();
        if (entry.path().extension() == ".mdl") {
            fs::copy_file(entry.path(), dir.File(name.c_str()));
            names.push_back(name);
        }
    }
    // Directory iteration has no specified order; sorting makes the run order repeatable.
    std::sort(names.begin(), names.end());
    // Keeps the test from passing with few or no fixtures found.
    ASSERT_GE(names.size(), 60u);
    for (const std::string &name : names) {
        std::string path = dir.File(name.c_str());
        std::u16string path16 = TestU16(path);
        CTestLog log;
        CModelGeom *geom = nullptr;
        CModelSkel *skel = nullptr;
        ModelFileLoad(path16.c_str(), &geom, &skel, nullptr);
        ASSERT_TRUE(geom && skel) << name;
        // A broken skeleton is reported twice (the second try after the re-expansion), then a
        // broken geometry once.
        std::vector<u32> codes;
        // The prefix ends at the opening bracket, so the number starts right after it and `stoul`
        // stops at the first non-digit.
        std::string prefix = "load failed on '" + path + "' (";
        for (const std::string &line : log.Take())
            if (size_t at = line.find(prefix); at != std::string::npos)
                codes.push_back((u32)std::stoul(line.substr(at + prefix.size())));
        u32 skelError = 0, geomError = 0;
        // Codes 5, 5 mean skeleton error 5 and no geometry error; 5, 5, 7 add geometry error 7; a
        // lone 7 is the geometry's. Two different codes fit no case and fail below.
        if (codes.size() >= 2 && codes[0] == codes[1]) {
            skelError = codes[0];
            geomError = codes.size() > 2 ? codes[2] : 0;
        } else if (codes.size() == 1) {
            geomError = codes[0];
        } else if (!codes.empty()) {
            ADD_FAILURE() << name << ": " << codes.size() << " load failures logged";
        }
        Dump d;
        DumpGeometry(*geom, geomError, &d);
        DumpSkeleton(*skel, skelError, &d);
        // Dropping the last four characters removes `.mdl`, so `a.mdl` is compared with `a.json`.
        std::string want = TestReadFile(TestDataPath(("Model/" + name.substr(0, name.size() - 4) + ".json").c_str()));
        EXPECT_EQ(Json(d), want) << name;
        // Must stay after the last use of `geom` and `skel`, which this test never frees itself.
        ModelFileCacheDestroy();
    }
}

TEST(MdlConvertTest, EveryInputConvertsAsThePythonModel) {
    std::string content = TestDataPath("../../Tools/content");
    // Prints one line per conversion function, where the n-th number is the result for input n.
    // The layer flags run over 131072 inputs, the others over 256.
    std::string script =
        "import sys\nsys.path.insert(0, '" + content + "')\nimport mdlread as m\n"
        "out = open(sys.argv[1], 'w')\n"
        "for fn, n in ((m.material_flags, 256), (m.secondary_flags, 256), (m.sort_group, 256),\n"
        "              (m.operation, 256), (m.blend, 256), (m.layer_flags, 1 << 17)):\n"
        "    out.write(' '.join(str(fn(i)) for i in range(n)) + '\\n')\n";
    std::string text = TestPythonOutput(script.c_str());
    // The order must match the tuple in the script, since lines and functions are paired by
    // position only.
    u32 (*const fns[])(u32) = {IMdlConvertMaterialFlags, IMdlConvertSecondaryFlags,
                               IMdlConvertSortGroup, IMdlConvertOperation, IMdlConvertBlend,
                               IMdlConvertLayerFlags};
    size_t at = 0;
    for (size_t t = 0; t < std::size(fns); ++t) {
        auto fn = fns[t];
        size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        const char *p = text.c_str() + at;
        u32 mismatches = 0, count = 0;
        // `strtoul` skips the blank before a number and leaves `next` just past its digits, so `i`
        // is the input that produced each value. The loop ends when `p` reaches the newline.
        for (u32 i = 0; p < text.c_str() + end; ++i, ++count) {
            char *next;
            unsigned long want = strtoul(p, &next, 10);
            // Counting gives one failure per table instead of one for each wrong input.
            mismatches += fn(i) != want;
            p = next;
        }
        EXPECT_EQ(mismatches, 0u) << "table " << t;
        // An empty or short line would otherwise pass with zero mismatches.
        EXPECT_GE(count, 256u);
        at = end + 1;
    }
}
