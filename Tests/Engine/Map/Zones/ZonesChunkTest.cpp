/*
 * Builds small zone chunks in memory and checks how the zones element imports them, converts them
 * from stripped to bloated form, and refuses damaged ones. A Chunk describes the content once and
 * writes it in either layout through Bytes, while Good supplies a valid example that tests alter
 * one detail at a time. Import passes the bloated bytes and the matching dependency list to
 * ZonesImportEx, and the tests then look into the element's definitions, kinds, zones and masks.
 * The last tests cover settings, links and the rule that an update comes before rendering.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Map/Zones/ZonesInt.h"
#include "Tests/Engine/Map/MapTestSupport.h"
#include "Tests/TestSupport.h"

using maptest::Logged;

namespace {

// Appends values byte by byte, low byte first, so the output does not depend on the host's byte
// order. Each writer returns the object itself, which lets a whole record be written as one chain.
struct Bytes {
    std::string s;
    // The cast keeps the low eight bits only, which is why the wider writers mask and shift before
    // they call this.
    Bytes &U8(unsigned v) { s.push_back((char)v); return *this; }
    Bytes &U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    Bytes &U32(u32 v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // The bit pattern is copied, not the value, so NaN and infinity reach the importer as such.
    Bytes &F32(float v) { return U32(std::bit_cast<u32>(v)); }
    // No length is written; a zero code unit ends the text.
    Bytes &Str(const std::u16string &t) {
        for (char16_t c : t)
            U16(c);
        return U16(0);
    }
    Bytes &Raw(const std::string &t) { s += t; return *this; }
    // A record with its u32 length.
    Bytes &Record(unsigned tag, const std::string &payload) {
        return U8(tag).U32((u32)payload.size()).Raw(payload);
    }
};

// One layer of a definition. choices and flags are parallel, one entry of each per model, but only
// the size of choices is written as the count. A test that resizes one must resize the other, or
// every array after them shifts.
struct Layer {
    u32 fade = 0;
    float spacing = 20, clearance = 5, density = 1, scale = 0.25f;
    u8 pattern = 0;
    std::vector<float> choices = {0.5f, 1.0f};
    std::vector<u32> flags = {0, 1};
};

struct Def {
    u32 id;
    // Written by Stripped() alone; the bloated form has no place for it.
    std::u16string name;
    std::vector<Layer> layers = {Layer{}};
    int modelCountDelta = 0;  // added to the entry's model count M
};

struct ZoneIn {
    u32 def;
    u8 seed;
    u16 code;         // stripped altitude
    float altitude;   // bloated altitude
    std::vector<Coord2f> v;
    // Byte offset into the masks record, used by Bloated() alone, as the stripped form carries no
    // masks.
    u32 maskOffset;
    // Left, top, right and bottom in mask cells, with right and bottom exclusive: {0, 0, 4, 2} is
    // four cells by two. At two bits a cell that takes 2 bytes.
    int rect[4];
};

struct Chunk {
    std::vector<Def> defs;
    std::vector<u32> kindNames;
    std::vector<u8> kindClasses;
    std::vector<ZoneIn> zones;
    std::string masks;
    u32 version = ZONES_VERSION;

    unsigned ModelCount() const {
        unsigned n = 0;
        for (const Def &d : defs)
            for (const Layer &l : d.layers)
                n += (unsigned)l.choices.size();
        return n;
    }
    // Names are numbered across all definitions in the order their models are written, so Good()
    // gets modela to modeld. Each name ends in a null and one more null closes the list. After 26
    // models the letters start again at a.
    std::u16string Deps() const {
        std::u16string out;
        for (unsigned i = 0; i < ModelCount(); ++i)
            out += u"model" + std::u16string(1, (char16_t)(u'a' + i % 26)) + u".mdl" + std::u16string(1, 0);
        return out + std::u16string(1, 0);
    }
    // Stores by field, not by layer: every layer's fade, then every spacing, and so on. The
    // per-model arrays come last, flattened in layer order, so a reader needs the model counts
    // before it can split them. Both chunk forms share this block.
    std::string DefArrays(const Def &d) const {
        Bytes b;
        for (const Layer &l : d.layers) b.U32(l.fade);
        for (const Layer &l : d.layers) b.F32(l.spacing);
        for (const Layer &l : d.layers) b.F32(l.clearance);
        for (const Layer &l : d.layers) b.F32(l.density);
        for (const Layer &l : d.layers) b.F32(l.scale);
        for (const Layer &l : d.layers) b.U8(l.pattern);
        for (const Layer &l : d.layers) b.U32((u32)l.choices.size());
        for (const Layer &l : d.layers) for (float c : l.choices) b.F32(c);
        for (const Layer &l : d.layers) for (u32 f : l.flags) b.U32(f);
        return b.s;
    }
    static u32 Models(const Def &d) {
        u32 m = 0;
        for (const Layer &l : d.layers)
            m += (u32)l.choices.size();
        // A negative delta wraps in unsigned arithmetic and still gives the intended count: 3
        // models with a delta of -1 are written as 2.
        return m + d.modelCountDelta;
    }
    // The count is taken from kindNames, so kindClasses must have as many entries. Two classes
    // share a byte, the first in the low half; an odd last class leaves the high half zero. Two
    // kinds take 1 + 2 * 4 + 1 = 10 bytes.
    std::string Kinds() const {
        Bytes b;
        b.U8((unsigned)kindNames.size());
        for (u32 n : kindNames) b.U32(n);
        for (size_t k = 0; k < kindClasses.size(); k += 2)
            b.U8(kindClasses[k] | (k + 1 < kindClasses.size() ? kindClasses[k + 1] << 4 : 0));
        return b.s;
    }
    // Layout with a u32 version and a length before every record's payload. Masks have their own
    // record, and an empty record with tag 255 ends the chunk.
    std::string Bloated() const {
        Bytes defsRecord, zonesRecord;
        defsRecord.U32((u32)defs.size());
        for (const Def &d : defs)
            defsRecord.U32(d.id).U32((u32)d.layers.size()).U32(Models(d)).Raw(DefArrays(d));
        zonesRecord.U32((u32)zones.size());
        for (const ZoneIn &z : zones) {
            zonesRecord.U32(z.def).U8(z.seed).F32(z.altitude).U32((u32)z.v.size());
            for (Coord2f p : z.v) zonesRecord.F32(p.x).F32(p.y);
            zonesRecord.U32(z.maskOffset);
            for (int c : z.rect) zonesRecord.U32((u32)c);
        }
        Bytes b;
        b.U32(ZONES_MAGIC).U32(version);
        b.Record(1, defsRecord.s).Record(2, Kinds()).Record(3, zonesRecord.s).Record(4, masks);
        return b.Record(255, "").s;
    }
    // Layout with a one-byte version. Definitions and zones follow their tags directly with a
    // count and no byte length, so a reader can find their end only by parsing them. Altitude is a
    // 16-bit code, and neither mask offsets nor rectangles are written.
    std::string Stripped() const {
        Bytes b;
        b.U32(ZONES_MAGIC).U8(version);
        b.U8(1).U32((u32)defs.size());
        for (const Def &d : defs)
            b.U32(d.id).Str(d.name).U32((u32)d.layers.size()).U32(Models(d)).Raw(DefArrays(d));
        b.Record(2, Kinds());
        b.U8(3).U32((u32)zones.size());
        for (const ZoneIn &z : zones) {
            b.U32(z.def).U8(z.seed).U16(z.code).U32((u32)z.v.size());
            for (Coord2f p : z.v) b.F32(p.x).F32(p.y);
        }
        return b.Record(255, "end").s;
    }
};

const Rect2f kRect = {-3072, -3072, 3072, 3072};
const std::vector<Coord2f> kSquare = {{-100, -100}, {-100, 484}, {484, 484}, {484, -100}};

// Two definitions (ids 3 and 9), two kinds, one zone of each and one without definition.
Chunk Good() {
    Chunk c;
    Layer big;
    big.spacing = 100;
    big.choices = {1.0f};
    big.flags = {2};
    // Meadow owns models 0 to 2 and Rocks model 3, which fixes the dependency names the tests
    // expect: modelc is the only model of Meadow's second layer, modeld that of Rocks.
    c.defs = {{3, u"Meadow", {Layer{}, big}}, {9, u"Rocks", {big}}};
    c.kindNames = {0, 1};
    c.kindClasses = {3, 10};
    c.zones = {{3, 7, 0, 12.5f, kSquare, 0, {-1, -1, 3, 3}},
               {9, 8, 32768, 13.5f, kSquare, 0, {-1, -1, 3, 3}},
               {0, 9, 65535, 12.6f, {{10, 10}, {10, 300}, {300, 300}, {300, 10}}, 4, {0, 0, 4, 2}}};
    // Each byte is a row of four cells, leftmost cell in the top bits. 0x7D is 01 11 11 01:
    // partial, full, full, partial. The first two zones both read bytes 0 to 3; the third starts
    // at byte 4, where 0x50 means two partial cells and two uncovered ones.
    c.masks = std::string("\x55\x7D\x7D\x55\x50\x50", 6);
    return c;
}

// Chunk bytes go in with an explicit size because they contain zeros. The dependency list has no
// size, so its closing null must be part of the string.
ZonesElement *Import(const std::string &bytes, const std::u16string &deps, u32 flags = 0) {
    return ZonesImportEx(&kRect, 0x20, (u32)bytes.size(), bytes.data(), deps.c_str(), flags);
}

}  // namespace

TEST(ZonesImport, TheEmptyElement) {
    // Each count is zero, but the count fields must still be there: four bytes for definitions and
    // zones, one byte for kinds.
    std::string bytes = Bytes().U32(ZONES_MAGIC).U32(10).Record(1, std::string(4, 0))
                            .Record(2, std::string(1, 0)).Record(3, std::string(4, 0))
                            .Record(4, "").Record(255, "").s;
    ZonesElement *zones = Import(bytes, u"");
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->list.zones.Count(), 0u);
    EXPECT_TRUE(zones->models.kinds.empty());
    TArray<HGrModel> models;
    const Coord3f eye = {100, 100, -500}, target = {200, 200, 0};
    // Must come before ZonesRender, which otherwise stops the process on its !m_propsInvalid
    // check. The flag is set again by the end of this test.
    ZonesUpdate(zones, &eye, &target);
    ZonesRender(zones, 0, 0, 0, 1, &models);
    EXPECT_EQ(models.Count(), 0u);
    TArray<ZonePlacement> placements;
    ZonesGetPlacements(zones, 4, TRUE, &placements);
    EXPECT_EQ(placements.Count(), 0u);
    EXPECT_TRUE(zones->m_propsInvalid);
    ZonesDestroy(zones);
}

TEST(ZonesImport, DefinitionsKindsZonesAndMasks) {
    Chunk c = Good();
    ZonesElement *zones = Import(c.Bloated(), c.Deps());
    ASSERT_NE(zones, nullptr);
    ZoneDef *meadow = zones->defs.m_defArray[3];
    ASSERT_NE(meadow, nullptr);
    // The array is indexed by id, so the highest id, 9, gives ten slots.
    EXPECT_EQ(zones->defs.m_defArray.Count(), 10u);
    ASSERT_EQ(meadow->layers.size(), 2u);
    EXPECT_EQ(meadow->layers[0].level, 2u);
    EXPECT_EQ(meadow->layers[1].level, 4u);
    EXPECT_EQ(meadow->layers[0].fadeDistance, 6796.0f);
    EXPECT_EQ(std::u16string(meadow->layers[1].models[0].name), u"modelc.mdl");
    EXPECT_EQ(meadow->layers[1].models[0].flags, 2u);
    EXPECT_EQ(std::u16string(zones->defs.m_defArray[9]->layers[0].models[0].name), u"modeld.mdl");
    EXPECT_FALSE(meadow->hasName);
    // Counts the zones that use the definition; only the first zone refers to id 3.
    EXPECT_EQ(meadow->refCount, 1u);
    // Kinds: class 3 and class 10.
    ASSERT_NE(ZoneKindFind(&zones->models, u"MODELA.mdl"), nullptr);
    EXPECT_EQ(ZoneKindFind(&zones->models, u"modelb.mdl")->width, 256u);
    EXPECT_EQ(ZoneKindFind(&zones->models, u"modelb.mdl")->height, 256u);
    // Zones: altitudes rounded to even, definitions, masks, partition.
    ASSERT_EQ(zones->list.zones.Count(), 3u);
    // The inputs 12.5, 13.5 and 12.6 show that halves go to the even neighbour: 12.5 falls to 12
    // while 13.5 rises to 14.
    const float altitudes[] = {12, 14, 13};
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(zones->list.zones[i]->altitude, altitudes[i]);
    EXPECT_EQ(zones->list.zones[0]->def, meadow);
    EXPECT_EQ(zones->list.zones[2]->def, nullptr);
    EXPECT_EQ(zones->list.zones[1]->seed, 8u);
    EXPECT_EQ(ZoneChunkCoverage(&zones->list, zones->list.zones[0], 1, 0, 0), ZONE_COVER_FULL);
    EXPECT_EQ(ZoneChunkCoverage(&zones->list, zones->list.zones[2], 1, 0, 1), ZONE_COVER_PARTIAL);
    EXPECT_EQ(ZoneChunkCoverage(&zones->list, zones->list.zones[2], 1, 2, 0), ZONE_COVER_NONE);
    // Row 2 lies below the two rows of this zone's mask, and a cell outside the mask counts as
    // uncovered.
    EXPECT_EQ(ZoneChunkCoverage(&zones->list, zones->list.zones[2], 1, 0, 2), ZONE_COVER_NONE);
    u32 cells[4];
    // The third zone meets this box only at its corner (10, 10), yet it is expected among the
    // results.
    const float box[4] = {0, 0, 10, 10};
    PartitionQuery(&zones->list.partition, PartitionGetCellRect(&zones->list.partition, cells, box));
    TArray<void *> found;
    PartitionCollectObjects(&zones->list.partition, &found);
    EXPECT_EQ(found.Count(), 3u);
    ZonesDestroy(zones);
}

TEST(ZonesImport, TheDownloadContextGetsNoClusterKinds) {
    Chunk c = Good();
    ZonesElement *zones = Import(c.Bloated(), c.Deps(), ZONES_IMPORT_NO_GRAPHICS);
    ASSERT_NE(zones, nullptr);
    EXPECT_TRUE(zones->models.kinds.empty());
    EXPECT_FALSE(zones->map.windows);
    ZonesDestroy(zones);
}

// A bad vertex count drops just that zone, unlike the faults in MalformedChunksAreRefused, which
// fail the whole import. Of the three zones added here only the square stays, giving 3 + 1 = 4.
TEST(ZonesImport, ZonesThatFormNoUsablePolygonAreLeftOut) {
    Chunk c = Good();
    std::vector<Coord2f> many;
    for (unsigned i = 0; i < 101; ++i)
        many.push_back({(float)i, (float)(i % 2)});
    c.zones.push_back({3, 0, 0, 0, many, 0, {0, 0, 0, 0}});
    c.zones.push_back({3, 0, 0, 0, {{0, 0}, {1, 1}}, 0, {0, 0, 0, 0}});
    c.zones.push_back({9, 0, 0, 0, kSquare, 0, {-1, -1, 3, 3}});
    CTestLog log;
    ZonesElement *zones = Import(c.Bloated(), c.Deps());
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->list.zones.Count(), 4u);
    // Two zones now use id 9: the one from Good() and the added square.
    EXPECT_EQ(zones->defs.m_defArray[9]->refCount, 2u);
    std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Logged(lines, "Zone vertex count exceeded 100"));
    EXPECT_TRUE(Logged(lines, "a zone with 2 vertices is left out"));
    ZonesDestroy(zones);
}

// Every case puts one change into a fresh Good() and expects no element at all. For the masks,
// offset 5 plus the zone's 2 bytes ends at 7, past the 6-byte record, and offset 0xFFFFFFFF plus 2
// would wrap to 1 in 32 bits, so a plain sum could not detect it.
TEST(ZonesImport, MalformedChunksAreRefused) {
    struct Case {
        const char *what;
        std::function<void(Chunk &)> change;
    } cases[] = {
        {"version", [](Chunk &c) { c.version = 11; }},
        {"layer of 257 models", [](Chunk &c) {
             // Both arrays grow together, and the model total and dependency list are derived from
             // them, so the layer's size is the only thing wrong.
             c.defs[1].layers[0].choices.assign(257, 1.0f);
             c.defs[1].layers[0].flags.assign(257, 0);
         }},
        {"scale", [](Chunk &c) { c.defs[0].layers[1].scale = 0.51f; }},
        {"scale NaN", [](Chunk &c) { c.defs[0].layers[1].scale = NAN; }},
        {"negative scale", [](Chunk &c) { c.defs[0].layers[1].scale = -0.01f; }},
        {"pattern", [](Chunk &c) { c.defs[0].layers[0].pattern = 5; }},
        {"spacing", [](Chunk &c) { c.defs[0].layers[0].spacing = -1; }},
        {"spacing NaN", [](Chunk &c) { c.defs[0].layers[0].spacing = NAN; }},
        {"clearance", [](Chunk &c) { c.defs[0].layers[0].clearance = INFINITY; }},
        {"density", [](Chunk &c) { c.defs[0].layers[0].density = NAN; }},
        {"choice", [](Chunk &c) { c.defs[0].layers[0].choices[1] = INFINITY; }},
        {"model counts", [](Chunk &c) { c.defs[0].modelCountDelta = -1; }},
        {"repeated id", [](Chunk &c) { c.defs[1].id = 3; }},
        {"id 65536", [](Chunk &c) { c.defs[1].id = 65536; }},
        {"zone without definition", [](Chunk &c) { c.zones[0].def = 4; }},
        {"zone definition beyond", [](Chunk &c) { c.zones[0].def = 70000; }},
        {"vertex NaN", [](Chunk &c) { c.zones[1].v[2].y = NAN; }},
        {"vertex infinite", [](Chunk &c) { c.zones[1].v[0].x = -INFINITY; }},
        {"altitude NaN", [](Chunk &c) { c.zones[0].altitude = NAN; }},
        {"altitude too high", [](Chunk &c) { c.zones[0].altitude = 3.0e6f; }},
        {"kind index", [](Chunk &c) { c.kindNames[1] = 4; }},
        {"mask width", [](Chunk &c) { c.zones[2].rect[2] = 3; }},
        {"mask inverted", [](Chunk &c) { c.zones[2].rect[3] = -1; }},
        {"mask far out", [](Chunk &c) { c.zones[2].rect[0] = INT32_MIN; }},
        {"mask past record", [](Chunk &c) { c.zones[2].maskOffset = 5; }},
        {"mask offset huge", [](Chunk &c) { c.zones[2].maskOffset = 0xFFFFFFFF; }},
    };
    for (const Case &k : cases) {
        Chunk c = Good();
        k.change(c);
        CTestLog log;
        // Both strings are built after the change, so the dependency list still fits the altered
        // model count. The temporaries live until the call has returned.
        EXPECT_EQ(Import(c.Bloated(), c.Deps()), nullptr) << k.what;
    }
    // A dependency list one name short.
    Chunk c = Good();
    std::u16string deps = c.Deps();
    // A name with its null takes 11 units and the list's closing null one more. Erasing 11 units
    // from 12 before the end therefore removes modeld.mdl and keeps the closing null.
    deps.erase(deps.size() - 12, 11);
    ASSERT_EQ(deps.substr(deps.size() - 12), u"modelc.mdl" + std::u16string(2, 0));
    EXPECT_EQ(Import(c.Bloated(), deps), nullptr);
    EXPECT_EQ(ZonesImport(&kRect, 0, (u32)c.Bloated().size(), c.Bloated().data(), nullptr), nullptr);
}

TEST(ZonesImport, EveryCutOrWrongTagIsRefused) {
    Chunk c = Good();
    std::string bytes = c.Bloated();
    std::u16string deps = c.Deps();
    CTestLog log;
    for (size_t n = 0; n < bytes.size(); ++n)
        EXPECT_EQ(Import(bytes.substr(0, n), deps), nullptr) << n;
    // Offset 8 is the first record's tag, after the two u32 header fields. Five bytes from the end
    // is the tag of the empty end record, one tag byte plus four length bytes.
    for (size_t at : {size_t(8), bytes.size() - 5}) {
        std::string bad = bytes;
        bad[at] = 7;
        EXPECT_EQ(Import(bad, deps), nullptr) << at;
    }
}

TEST(ZonesBloat, StrippedToBloatedAndBack) {
    Chunk c = Good();
    c.zones[0].v = {{-100, -100}, {-100, 484}, {484, 484}, {484, -100}};
    c.zones.push_back({3, 1, 100, 0, {{0, 0}, {5, 5}}, 0, {0, 0, 0, 0}});  // two vertices: left out
    std::string stripped = c.Stripped();
    TArray<u8> out;
    // A byte already in the output shows that ZonesBloat appends and leaves earlier content alone;
    // the comparison below therefore starts at index 1.
    out.Add(0xEE);
    CTestLog log;
    ASSERT_TRUE(ZonesBloat(&kRect, 0, (u32)stripped.size(), stripped.data(), &out));
    EXPECT_EQ(out[0], 0xEE);
    std::string bloated((const char *)out.Ptr() + 1, out.Count() - 1);

    // The expected chunk: names dropped, kinds and end copied, masks computed in zone order.
    Chunk expected = Good();
    // The 16-bit code maps to code * 0.762939453125 - 25000, so code 0 gives -25000, 32768 gives
    // exactly 0 and 65535 about 24999.237.
    expected.zones[0].altitude = -25000.0f;
    expected.zones[1].altitude = 0.0f;
    // Bloating writes a separate mask for each zone, even for equal polygons. The first two take 4
    // bytes each, so the offsets are 0, 4 and 8 and the record holds 10 bytes, where Good() shares
    // one mask.
    expected.zones[1].maskOffset = 4;
    expected.zones[2].altitude = (float)(65535 * 0.762939453125 - 25000.0);
    expected.zones[2].maskOffset = 8;
    expected.masks = std::string("\x55\x7D\x7D\x55\x55\x7D\x7D\x55\x50\x50", 10);
    std::string want = expected.Bloated();
    // The stripped end record's payload is copied.
    want = want.substr(0, want.size() - 5) + Bytes().Record(255, "end").s;
    EXPECT_EQ(bloated, want);
    EXPECT_NEAR(expected.zones[2].altitude, 24999.237f, 0.001f);
    // The kinds' size classes 3 and 10 share the byte 0xA3.
    EXPECT_NE(bloated.find(std::string("\x02\x0A\x00\x00\x00\x02", 6)), std::string::npos);
    EXPECT_NE(bloated.find("\xA3"), std::string::npos);

    ZonesElement *zones = Import(bloated, c.Deps());
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->list.zones[1]->altitude, 0.0f);
    EXPECT_EQ(zones->list.zones[0]->altitude, -25000.0f);
    ZonesDestroy(zones);
}

TEST(ZonesBloat, MalformedStrippedChunksAreRefused) {
    Chunk c = Good();
    std::string stripped = c.Stripped();
    CTestLog log;
    TArray<u8> out;
    for (size_t n = 0; n < stripped.size(); ++n) {
        // The cut is made by the size argument alone. The output array is reused for every length,
        // so the count check also shows that a failed call leaves nothing behind.
        EXPECT_FALSE(ZonesBloat(&kRect, 0, (u32)n, stripped.data(), &out)) << n;
        EXPECT_EQ(out.Count(), 0u);
    }
    struct Case {
        const char *what;
        std::function<void(Chunk &)> change;
    } cases[] = {
        {"version 11", [](Chunk &c) { c.version = 11; }},
        {"vertex NaN", [](Chunk &c) { c.zones[1].v[1].x = NAN; }},
        {"model count past the chunk", [](Chunk &c) { c.defs[0].modelCountDelta = 1000; }},
    };
    // With a delta of 1000 Meadow claims 1003 models; at eight bytes each for choice and flag,
    // that is more than the chunk contains.
    for (const Case &k : cases) {
        Chunk bad = Good();
        k.change(bad);
        std::string bytes = bad.Stripped();
        EXPECT_FALSE(ZonesBloat(&kRect, 0, (u32)bytes.size(), bytes.data(), &out)) << k.what;
        EXPECT_EQ(out.Count(), 0u);
    }
    // A map rectangle the element cannot hold.
    const Rect2f huge = {0, 0, 1e9f, 1e9f};
    EXPECT_FALSE(ZonesBloat(&huge, 0, (u32)stripped.size(), stripped.data(), &out));
    EXPECT_EQ(ZonesCreate(&huge, 0), nullptr);
}

TEST(ZonesElementApi, DetailLevelLinksAndActivity) {
    // Zero is below the lowest level and is raised to 1.
    ZonesSetDetailLevel(0);
    EXPECT_EQ(ZonesGetDetailLevel(), 1u);
    ZonesElement *zones = ZonesCreate(&kRect, 0);
    ZonesSetDetailLevel(2);
    EXPECT_EQ(zones->map.detailLevel, 1u);  // takes effect with the next element
    ZonesElement *next = ZonesCreate(&kRect, 0);
    EXPECT_EQ(next->map.detailLevel, 2u);
    // The level is shared by all elements created later in the process, so it goes back to 1 for
    // the tests that follow.
    ZonesSetDetailLevel(1);
    // The second element only supplies a pointer to compare; it is neither a terrain nor an
    // environment.
    EXPECT_EQ(ZonesLinkTerrain(zones, (ClientTerrain *)next), (ClientTerrain *)next);
    ZonesLinkEnvironment(zones, (EnvElement *)next);
    EXPECT_EQ(zones->list.environment, (EnvElement *)next);
    ZonesSetActive(zones, FALSE);
    EXPECT_TRUE(zones->map.frozen);
    ZonesSetActive(zones, TRUE);
    EXPECT_FALSE(zones->map.frozen);
    ZonesDestroy(next);
    ZonesDestroy(zones);
}

TEST(ZonesElementApiDeath, RenderingBeforeTheUpdateIsFatal) {
    // The block runs in a child process that must exit with code 1 and print the failed condition,
    // so the element needs no ZonesDestroy here.
    EXPECT_EXIT(
        {
            ZonesElement *zones = ZonesCreate(&kRect, 0);
            TArray<HGrModel> models;
            ZonesRender(zones, 0, 0, 0, 0, &models);
        },
        testing::ExitedWithCode(1), "!m_propsInvalid");
}
