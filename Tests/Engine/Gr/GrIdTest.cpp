// Back-end ids, per-device records and the texture preload set.
#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrHook.h"
#include "Tests/Engine/Gr/GrFixture.h"

namespace {

template <u32 kType>
struct CTestIdObject : CIGrIdObject {
    CTestIdObject() : CIGrIdObject(kType) { AddRef(); }
};
using CModelObject = CTestIdObject<DDI_ID_MODEL>;
using CTextureObject = CTestIdObject<DDI_ID_TEXTURE>;

// Other tests of the program may hold ids or have freed some: the ids are compared with each other.
TEST_F(GrDeviceTest, IdsAreDistinctAndTheLastFreedIsReusedFirst) {
    CModelObject *objects[4];
    for (CModelObject *&object : objects)
        object = new CModelObject;
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_NE(objects[i]->m_id, 0u);
        EXPECT_TRUE(GrIdIsValid(DDI_ID_MODEL, objects[i]->m_id));
        EXPECT_EQ(GrIdGet<CIGrIdObject>(DDI_ID_MODEL, objects[i]->m_id), objects[i]);
        for (unsigned j = 0; j < i; ++j)
            EXPECT_NE(objects[i]->m_id, objects[j]->m_id);
    }
    EXPECT_FALSE(GrIdIsValid(DDI_ID_MODEL, 0));
    const u32 freed = objects[2]->m_id;
    objects[2]->Release();
    EXPECT_FALSE(GrIdIsValid(DDI_ID_MODEL, freed));
    EXPECT_TRUE(GrIdIsValid(DDI_ID_MODEL, objects[3]->m_id));
    CModelObject *again = new CModelObject;
    EXPECT_EQ(again->m_id, freed);
    again->Release();
    for (CModelObject *object : {objects[0], objects[1], objects[3]})
        object->Release();
}

TEST_F(GrDeviceTest, DestroyingAnIdTellsEveryDeviceThatHeldIt) {
    HGrDevice first = Create();
    HGrDevice second = Create();
    u32 firstIndex = Index(first), secondIndex = Index(second);
    CTextureObject *texture = new CTextureObject;
    CTextureObject *unmarked = new CTextureObject;
    GrIdMarkDirty(firstIndex, DDI_ID_TEXTURE, texture->m_id);
    GrIdMarkDirty(secondIndex, DDI_ID_TEXTURE, texture->m_id);
    const u32 rect[4] = {1, 2, 3, 4};
    GrIdUpdateTextureRect(texture->m_id, rect);
    const u32 textureId = texture->m_id;
    unmarked->Release();  // no device holds it: nothing is written
    texture->Release();
    DdiRecordClearLog();
    for (HGrDevice device : {first, second}) {
        GrDeviceSetHaze(device, 0, 1);
        GrDeviceFlush(device);  // the recorder never built the texture: it refuses the destroy
    }
    // Queue 0 (the destroy) goes first, then queue 1 (the rectangle), then queue 2.
    EXPECT_EQ(DdiRecordTypes(), "28 34 10 28 34 10");
    for (const std::vector<u8> &destroy : DdiRecordFind(DDI_CMD_DESTROY_ID)) {
        EXPECT_EQ(DdiGetU32(destroy.data(), DDI_DESTROY_ID_TYPE), DDI_ID_TEXTURE);
        EXPECT_EQ(DdiGetU32(destroy.data(), DDI_DESTROY_ID_ID), textureId);
    }
    EXPECT_EQ(LastWord(DDI_CMD_UPDATE_TEXTURE_RECT, DDI_TEXRECT_Y1), 4u);
    std::string dump = DdiRecordDump();
    EXPECT_NE(dump.find("exec " + std::to_string(firstIndex) + " "), std::string::npos);
    EXPECT_NE(dump.find("exec " + std::to_string(secondIndex) + " "), std::string::npos);
}

TEST_F(GrDeviceTest, PreloadTakesMaskedIds) {
    HGrDevice device = Create();
    u32 index = Index(device);
    struct Case {
        std::vector<u32> ids;
        u32 mask;
        std::vector<u32> words;
    } cases[] = {
        {{3, 4, 5}, 0b101, {0x28}},
        {{3, DDI_INVALID_ID, 5}, 0b111, {0x28}},
        {{}, 0, {}},
    };
    for (const Case &c : cases) {
        DdiRecordClearLog();
        EXPECT_EQ(GrIdRequestPreload(index, (u32)c.ids.size(), c.ids.data(), c.mask, 0), c.ids.size());
        GrDeviceFlush(device);
        std::vector<std::vector<u8>> found = DdiRecordFind(DDI_CMD_PRELOAD_TEXTURES);
        if (c.words.empty())
            continue;
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(DdiGetU32(found[0].data(), DDI_PRELOAD_WORDS), 1u);
        EXPECT_EQ(DdiGetU32(found[0].data(), DDI_PRELOAD_BITS), c.words[0]);
    }
    // 40 ids are all taken whatever the mask; the set grows to cover id 70.
    std::vector<u32> many;
    for (u32 i = 0; i < 40; i++)
        many.push_back(31 + i);
    DdiRecordClearLog();
    GrIdRequestPreload(index, 40, many.data(), 0, 0.5f);
    GrDeviceFlush(device);
    std::vector<u8> record = DdiRecordFind(DDI_CMD_PRELOAD_TEXTURES).back();
    ASSERT_EQ(DdiGetU32(record.data(), DDI_PRELOAD_WORDS), 3u);
    EXPECT_EQ(DdiGetU32(record.data(), DDI_PRELOAD_BITS), 0x80000000u);
    EXPECT_EQ(DdiGetU32(record.data(), DDI_PRELOAD_BITS + 4), 0xFFFFFFFFu);
    EXPECT_EQ(DdiGetU32(record.data(), DDI_PRELOAD_BITS + 8), 0x7Fu);
    // Each flush clears the set; its words stay.
    DdiRecordClearLog();
    GrDeviceFlush(device);
    record = DdiRecordFind(DDI_CMD_PRELOAD_TEXTURES).back();
    EXPECT_EQ(DdiGetU32(record.data(), DDI_PRELOAD_BITS + 4), 0u);
}

TEST_F(GrDeviceTest, GraphSampleKeepsItsGraphUntilFlushed) {
    HGrDevice device = Create();
    u32 index = Index(device);
    const char16_t *series[] = {u"a", u"b", u"c"};
    const u32 colors[] = {1, 2, 3};
    const char16_t *toggles[] = {u"x"};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Graph", 3, series, colors, nullptr, 1, toggles);
    const float values[3] = {1, 2, 3};
    GrPerfGraphAddSample(graph, values);
    u32 graphId = LastWord(DDI_CMD_PERF_GRAPH_SAMPLE, DDI_GRAPH_ID);  // nothing logged yet
    EXPECT_EQ(graphId, 0xDEADBEEFu);
    HandleClose(graph);  // closed while its sample waits in the queue
    DdiRecordClearLog();
    EXPECT_TRUE(GrDeviceFlush(device));  // the recorder reads the sample: the graph must live
    graphId = LastWord(DDI_CMD_PERF_GRAPH_SAMPLE, DDI_GRAPH_ID);
    EXPECT_TRUE(DdiRecordIsMarked(index, DDI_ID_PERF_GRAPH, graphId));
    // Once that flush ran, the graph went, and the next flush tells the back end.
    EXPECT_FALSE(GrIdIsValid(DDI_ID_PERF_GRAPH, graphId));
    DdiRecordClearLog();
    EXPECT_TRUE(GrDeviceFlush(device));
    EXPECT_EQ(DdiRecordTypes(), "28");
    EXPECT_FALSE(DdiRecordIsMarked(index, DDI_ID_PERF_GRAPH, graphId));

    // The overlay's callbacks on a graph that is gone answer zero counts.
    GrGraphData gone(graphId);
    EXPECT_EQ(gone.seriesCount, 0u);
    EXPECT_EQ(gone.toggleCount, 0u);
    EXPECT_EQ(gone.title, nullptr);
}

TEST_F(GrDeviceTest, GraphTogglesAndData) {
    const char16_t *series[] = {u"s"};
    const u32 colors[] = {0xFF00FF00};
    const float range[2] = {-1, 1};
    const char16_t *toggles[] = {u"t0", u"t1"};
    HGrPerfGraph graph = GrPerfGraphCreate(u"G", 1, series, colors, range, 2, toggles);
    CIGrPerfGraph *object = static_cast<CIGrPerfGraph *>(
        GrIdFromHandle((HHandle)graph, HandleKey("grpg"), DDI_ID_PERF_GRAPH));
    EXPECT_EQ(object->m_toggles, 0xFFFFFFFFu);
    GrPerfGraphDdiSetToggles(object->m_id, 0x2);
    GrGraphData data(object->m_id);
    EXPECT_EQ(std::u16string(data.title), u"G");
    EXPECT_EQ(data.seriesCount, 1u);
    EXPECT_EQ(data.seriesColors[0], 0xFF00FF00u);
    EXPECT_EQ(data.range[0], -1.0f);
    EXPECT_EQ(data.toggleCount, 2u);
    EXPECT_EQ(std::u16string(data.toggleNames[1]), u"t1");
    EXPECT_EQ(data.toggles, 0x2u);
    HandleClose(graph);
}

TEST_F(PropContextTest, GraphicsCoreRegistersItsSlots) {
    // Every hook slot whose module has landed is filled once the program's modules register.
    const u32 landed[] = {GR_HOOK_PERF_FRAME, GR_HOOK_FONT_END_FRAME, GR_HOOK_COLOR_RAMP_FRAME};
    for (u32 hook : landed)
        EXPECT_NE(GrHookGet(hook), nullptr) << hook;
    u8 record[DDI_PRESENT_BYTES] = {};
    DdiSetHeader(record, sizeof(record), DDI_CMD_PRESENT);
    EXPECT_EQ(GrDeviceSetInterfaceEntry(GR_INTERFACE_NULL, DdiNullExecute), DdiNullExecute);
    EXPECT_EQ(DdiNullExecute(0, sizeof(record), record), DDI_ERR_UNSUPPORTED);
}

}  // namespace
