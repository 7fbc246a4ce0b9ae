// The draw cache: the draw order of the frames, the command list it replays (viewports, batches by
// layer slot, render callbacks) and the draws the recording back end receives for it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrModelInt.h"
#include "Tests/FrameTestHost.h"

namespace {

class FrameCacheTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        // Each frame paints one flat quad a layer listed for it, coloured by frame and layer.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == FRAME_MSG_RENDER)
                m_renders.push_back({hdr->frameId, *static_cast<FrameMsgRender *>(data)});
            if (hdr->msgId != FRAME_MSG_PAINT)
                return 0;
            const auto *paint = static_cast<const FrameMsgPaint *>(data);
            for (u32 layer : m_layers[hdr->frameId])
                if (paint->dirtyLayers & 1u << layer)
                    FrameAddBackground(hdr->frameId, &paint->client, 0xFF000000u | hdr->frameId << 8 | layer, layer,
                                       nullptr);
            return 0;
        };
    }

    FrameId Place(FrameId parent, float x, float y, float w, float h, std::vector<u32> layers, u32 styles = 0) {
        const FrameId f = Make(parent, styles);
        const Coord2f pos = {x, y}, size = {w, h};
        FrameSetRect(f, &pos, &size);
        m_layers[f] = std::move(layers);
        return f;
    }

    static std::vector<FrameId> DrawList() {
        unsigned count;
        Frame *const *list = FrameCacheGetDrawList(&count);
        std::vector<FrameId> ids;
        for (unsigned i = 0; i < count; ++i)
            ids.push_back(list[i]->id);
        return ids;
    }
    static u32 Key(FrameId f) { return FrameCacheGetDrawKey(FrameIdGetObject(f)); }

    // The dump without the root's lines: "frame:layer" for models, "viewport" for viewports.
    static std::vector<std::string> Order() {
        std::vector<std::string> out;
        std::istringstream in(FrameSceneDump());
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string a, b;
            words >> a >> b;
            out.push_back(a == "viewport" ? a : a + ":" + b);
        }
        return out;
    }

    std::map<FrameId, std::vector<u32>> m_layers;
    std::vector<std::pair<FrameId, FrameMsgRender>> m_renders;
};

// Popups come above the whole tree, overlays above the popups in ascending layer order; hidden
// subtrees are left out, and frames hidden with the UI only while it is hidden, not their children.
TEST_F(FrameCacheTest, DrawOrder) {
    const FrameId root = FrameGetRoot();
    const FrameId a = Make(), b = Make();
    const FrameId a1 = Make(a), a2 = Make(a);
    const FrameId overHigh = Make(0, FRAME_STYLE_UNCLIPPED), overLow = Make(0, FRAME_STYLE_UNCLIPPED);
    FrameSetLayer(overHigh, 5);
    FrameSetLayer(overLow, 2);
    const FrameId popup = Make(a2, FRAME_STYLE_TOPLEVEL);
    const FrameId inPopup = Make(popup);
    const FrameId hidden = Make(b), underHidden = Make(hidden);
    FrameShow(hidden, false);
    (void)underHidden;

    EXPECT_EQ(DrawList(), (std::vector<FrameId>{root, a, b, a1, a2, popup, inPopup, overLow, overHigh}));
    EXPECT_EQ(Key(root), 0u);
    EXPECT_EQ(Key(a), 1u);
    EXPECT_EQ(Key(a1), 2u);
    EXPECT_EQ(Key(popup), 3u);
    EXPECT_EQ(Key(inPopup), 4u);
    EXPECT_EQ(Key(overLow), 5u);
    EXPECT_EQ(Key(overHigh), 6u);

    // A popup under a hidden frame is not drawn; neither is a hidden popup's subtree.
    FrameShow(a2, false);
    EXPECT_EQ(DrawList(), (std::vector<FrameId>{root, a, b, a1, overLow, overHigh}));
    FrameShow(a2, true);

    FrameSetHideWithUi(a, true);
    FrameSetHideWithUi(a1, false);
    FrameShowUi(false);
    const std::vector<FrameId> uiHidden = DrawList();
    EXPECT_EQ(std::count(uiHidden.begin(), uiHidden.end(), a), 0);
    EXPECT_EQ(std::count(uiHidden.begin(), uiHidden.end(), a1), 1);
    EXPECT_EQ(std::count(uiHidden.begin(), uiHidden.end(), b), 0);  // frames start hidden with the UI
    FrameShowUi(true);
    EXPECT_EQ(DrawList().size(), 9u);
}

// A child starting a new layer among its siblings draws above every frame of the siblings before it.
TEST_F(FrameCacheTest, NewLayerKeysTopTheSubtreeBefore) {
    const FrameId p = Make();
    const FrameId low = Make(p), high = Make(p);
    const FrameId deep = Make(Make(low));
    FrameSetLayer(high, 1);
    EXPECT_EQ(Key(low), 2u);
    EXPECT_EQ(Key(deep), 4u);
    EXPECT_EQ(Key(high), 5u);
    const std::vector<FrameId> list = DrawList();
    EXPECT_EQ(list.back(), high);
}

// Frames of one key and viewport are batched layer slot by layer slot; each batch is one call, and
// the recorder draws the models in the dump's order under the dump's viewports. b clips its
// children, so its layers 4 to 8 have a viewport of their own.
TEST_F(FrameCacheTest, SiblingsShareBatchesBySlotAndTheDumpFollowsTheDraws) {
    const FrameId a = Place(0, 10, 10, 100, 100, {0, 2});
    const FrameId b = Place(0, 200, 10, 100, 100, {1, 3, 5}, FRAME_STYLE_CLIP_CHILDREN);
    Tick(16);
    const std::string A = std::to_string(a), B = std::to_string(b);
    EXPECT_EQ(Order(), (std::vector<std::string>{"viewport", A + ":0", B + ":1", A + ":2", B + ":3", "viewport",
                                                 B + ":5"}));

    // The recorder drew the same models, batch by batch. Within a batch the back end orders the
    // draws by its state (shader, texture set), whose ids depend on what the program made before:
    // each batch is compared as a set.
    std::map<u32, std::string> byId;
    for (FrameId f : {a, b})
        for (u32 layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
            const HGrModel *models;
            const unsigned count = FrameGetLayerModels(f, layer, &models);
            for (unsigned i = 0; i < count; ++i)
                byId[GrModelFromHandle(models[i])->m_id] = std::to_string(f) + ":" + std::to_string(layer);
        }
    // The recording adapter has no hardware cursor: the software cursor comes after the frames.
    byId[GrModelFromHandle(FrameCursorSoftwareModel())->m_id] = "cursor";
    const std::vector<DdiRecordDraw> &draws = DdiRecordGetDraws();
    ASSERT_EQ(draws.size(), 6u);
    EXPECT_EQ(byId[draws.back().modelId], "cursor");
    std::vector<std::set<std::string>> batches;
    for (size_t i = 0; i + 1 < draws.size(); ++i) {
        if (!i || draws[i].batch != draws[i - 1].batch)
            batches.emplace_back();
        batches.back().insert(byId.count(draws[i].modelId) ? byId[draws[i].modelId] : "?");
    }
    EXPECT_EQ(batches, (std::vector<std::set<std::string>>{{A + ":0", B + ":1"}, {A + ":2", B + ":3"}, {B + ":5"}}));

    // Viewports: the screen, b's clip rect, then the whole target again.
    std::vector<std::vector<float>> viewports;
    for (const std::vector<u8> &record : DdiRecordFind(DDI_CMD_SET_VIEWPORT)) {
        std::vector<float> v(4);
        memcpy(v.data(), record.data() + DDI_VIEWPORT_X0, sizeof(float) * 4);
        viewports.push_back(v);
    }
    const std::vector<std::vector<float>> want = {
        {0, 0, 1, 1}, {200 / 1024.0f, 10 / 768.0f, 300 / 1024.0f, 110 / 768.0f}, {0, 0, 1, 1}};
    EXPECT_EQ(viewports, want);

    // Nothing changed: the same commands are replayed, each model still held once by the cache.
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(DdiRecordGetDraws().size(), 5u + 1);  // and the cursor
    const HGrModel *models;
    FrameGetLayerModels(b, 5, &models);
    EXPECT_EQ(GrModelFromHandle(models[0])->m_cachedCount, 1u);
    // Releasing the models lets the cache go first; a destroyed frame leaves the draws.
    FrameDestroy(b);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(DdiRecordGetDraws().size(), 2u + 1);
}

// Activating a popup reorders the draws without any content change, also when a draw-list query
// rebuilt the list first.
TEST_F(FrameCacheTest, ActivationReordersTheCommands) {
    const FrameId p1 = Place(0, 10, 10, 50, 50, {0}, FRAME_STYLE_TOPLEVEL);
    const FrameId p2 = Place(0, 20, 20, 50, 50, {0}, FRAME_STYLE_TOPLEVEL);
    Tick(16);
    const std::string P1 = std::to_string(p1) + ":0", P2 = std::to_string(p2) + ":0";
    EXPECT_EQ(Order(), (std::vector<std::string>{"viewport", P1, P2}));
    FrameActivate(p1);
    EXPECT_EQ(DrawList().back(), p1);
    Tick(16);
    EXPECT_EQ(Order(), (std::vector<std::string>{"viewport", P2, P1}));
}

// A frame whose clip rect lies beyond the screen's edge gets no client viewport, and the models of
// its own-clip layers are not drawn; its parent-clipped layers are.
TEST_F(FrameCacheTest, ClipOffScreenDrawsNothingOfThatRow) {
    const FrameId f = Place(0, 1024, 10, 50, 50, {0, 4}, FRAME_STYLE_CLIP_CHILDREN);
    Tick(16);
    EXPECT_FALSE(FrameGetState(f) & FRAME_STATE_CLIPPED);
    const std::string F = std::to_string(f);
    EXPECT_EQ(Order(), (std::vector<std::string>{"viewport", F + ":0", "viewport"}));
    EXPECT_TRUE(m_renders.empty());

    // Moved on screen without new content, it is drawn whole.
    const Coord2f pos = {500, 10};
    FrameSetPosition(f, &pos);
    Tick(16);
    EXPECT_EQ(Order(), (std::vector<std::string>{"viewport", F + ":0", "viewport", F + ":4"}));
    EXPECT_EQ(m_renders.size(), 1u);
}

// A clipping frame's render callback comes after its lower layers under its client viewport;
// FrameSetRenderCallback(false) silences it.
TEST_F(FrameCacheTest, RenderCallback) {
    const FrameId f = Place(0, 256, 192, 512, 384, {0, 4}, FRAME_STYLE_CLIP_CHILDREN);
    Tick(16);
    ASSERT_EQ(m_renders.size(), 1u);
    EXPECT_EQ(m_renders[0].first, f);
    float smoothed, raw;
    FrameGetLastTimes(&smoothed, &raw);
    EXPECT_FLOAT_EQ(m_renders[0].second.elapsed, smoothed);
    const float want[4] = {0.25f, 0.25f, 0.75f, 0.75f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(m_renders[0].second.viewport[i], want[i]) << i;

    FrameSetRenderCallback(f, false);
    EXPECT_TRUE(FrameGetState(f) & FRAME_STATE_NO_RENDER_MSG);
    m_renders.clear();
    Tick(16);
    EXPECT_TRUE(m_renders.empty());
    FrameSetRenderCallback(f, true);
    Tick(16);
    EXPECT_EQ(m_renders.size(), 1u);
}

}  // namespace
