// Content layers, art, fades, the caret, the curtain and the scene dump, on the UI test host.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/glm.hpp>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace {

// Runs for the paint of every frame made with PaintProc, so a hook that cares about one frame has
// to compare the id first. The hooks capture test locals by reference, which is why SetUp,
// TearDown and BuildOne reset this pointer.
std::function<void(FrameId, const FrameMsgPaint &)> g_paint;
// Sees the messages before the paint hook and the base class do. A non-zero answer ends the
// handling there, so a hook that just listens must return 0 or the frame never paints.
std::function<int(FrameId, u32, void *)> g_react;

// A class over the base class whose paint runs g_paint.
int PaintProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // Answered ahead of the hooks, so g_react never sees this question and cannot disturb how the
    // class is set up.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        auto *get = static_cast<FrameMsgGetBase *>(data);
        *get->baseProc = FrameBaseProc;
        *get->baseFlags = 0;
        return 0;
    }
    if (g_react)
        if (int answer = g_react(hdr->frameId, hdr->msgId, data))
            return answer;
    if (hdr->msgId == FRAME_MSG_PAINT && g_paint)
        g_paint(hdr->frameId, *static_cast<FrameMsgPaint *>(data));
    // The default handling follows the hook, also for a paint, and that is where the base class
    // adds its background. Frames with no hook of their own therefore still hold one model in
    // layer 0.
    return FrameDefProc(hdr, data, result);
}

// Holds copies, so the numbers stay valid after the model or its geoset has gone.
struct Geometry {
    std::vector<FrameVertex> vertices;
    std::vector<u16> indices;
};

// Reads the first submodel alone: from its geoset to the id, and from the id to the vertex and
// index arrays, which are then copied.
Geometry GeometryOf(HGrModel model) {
    const GrSubmodel &sub = GrModelFromHandle(model)->m_submodel[0];
    const u32 id = GrGeosetGetId(sub.geoset);
    u32 vertexCount, indexCount, fvf, used;
    const void *vertices;
    const u16 *indices;
    GrGeosetGetVertexInfo(id, &vertexCount, &vertices, &fvf);
    GrGeosetGetIndexInfo(id, &indexCount, &indices, &used);
    // The cast below is right for this vertex format alone. It is an EXPECT because gtest's ASSERT
    // macros need a function that returns void.
    EXPECT_EQ(fvf, kFrameVertexFvf);
    const auto *v = static_cast<const FrameVertex *>(vertices);
    return {{v, v + vertexCount}, {indices, indices + indexCount}};
}

// Gives the bare object without opening a handle, so the caller has nothing to close. Comparing
// two results tells whether two models share one texture.
CIGrTexture *TextureOf(HGrModel model) {
    return GrModelFromHandle(model)->m_submodel[0].material->m_textureSet->m_texture[0];
}

std::u16string ArtPath(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    // The length is given as two units, so the string does not depend on what stands in the third.
    return std::u16string(path, 2);
}

// Drives layout and content by hand through Update, with exact time steps, so that fades, the
// caret and the curtain can be checked at chosen moments without a clock.
class FrameContentTest : public FrameTestHost {
protected:
    void SetUp() override {
        // The hooks are globals and outlive a test. They are emptied before the host starts, so no
        // frame can reach a lambda whose captured locals are gone.
        g_paint = nullptr;
        g_react = nullptr;
        FrameTestHost::SetUp();
        // Art names archive files; an empty archive leaves them loading for ever.
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context current, and the host's context is
        // put back straight after, because the frame calls that follow run under it. TearDown
        // closes the handle in the same way.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        Update(0);  // the root's first rebuild
    }
    void TearDown() override {
        // The test body has returned by now, so the locals its hooks captured no longer exist. The
        // hooks must go before FrameShutdown, which may still send messages to the frames.
        g_paint = nullptr;
        g_react = nullptr;
        FrameShutdown();  // lets go of the art before its archive
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // The archive's file lies in m_dir, which is destroyed after TearDown, so the file has to
        // be closed by then.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        FrameTestHost::TearDown();
    }
    // A frame over its whole parent (the screen is 1024 x 768).
    static FrameId MakePainted(FrameId parent = 0, u32 styles = 0) {
        const FrameId f = FrameCreate(parent, styles, 0, PaintProc, nullptr, nullptr);
        // Anchored to the four sides with zero offsets, the frame takes its parent's size. Under
        // the root its client area is 0, 0 to 1024, 768, which the expected coordinates below rely
        // on.
        FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP, 0, 0, 0, 0};
        FrameSetPlacement(f, &fill);
        return f;
    }
    // The layout pass and the content update of a rendered frame, with an exact time step.
    static void Update(float seconds) {
        // Layout goes first so that the content pass of the same update works with the new rects:
        // a frame moved off screen loses its models in one Update. A step of 0 rebuilds content
        // without moving any timed effect on.
        FrameLayoutUpdate();
        FrameContentUpdate(seconds);
    }
    // Copies the list, but the handles still belong to the frame: do not close them, and fetch
    // them again after a rebuild of the layer.
    static std::vector<HGrModel> Models(FrameId frame, u32 layer) {
        const HGrModel *models;
        const unsigned count = FrameGetLayerModels(frame, layer, &models);
        return {models, models + count};
    }
    static unsigned ModelCount(FrameId frame) {
        unsigned n = 0;
        for (u32 layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            n += unsigned(Models(frame, layer).size());
        return n;
    }
    // Builds one model in layer 1 of a new frame through add, and answers it.
    HGrModel BuildOne(const std::function<void(FrameId)> &add) {
        // The frame is left alive on purpose, since it is what keeps the answered model in being
        // until the test ends.
        const FrameId f = MakePainted();
        g_paint = [&](FrameId id, const FrameMsgPaint &) {
            if (id == f)
                add(id);
        };
        Update(0);
        // The lambda refers to f and add, which end with this call, so it must not stay installed.
        g_paint = nullptr;
        const std::vector<HGrModel> models = Models(f, 1);
        // Null stands for no model as well as for two or more, so a test that gets a handle also
        // knows that add made exactly one. The base class's background is in layer 0 and does not
        // count.
        return models.size() == 1 ? models[0] : nullptr;
    }

private:
    // Declared first, so it is destroyed last of these members.
    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// ---- shapes ---------------------------------------------------------------------------------------

TEST_F(FrameContentTest, BackgroundIsOneFlatQuadInTheLayersColour) {
    // No hook is set, so the quad found here is the base class's own.
    const FrameId f = MakePainted();
    Update(0);
    const std::vector<HGrModel> models = Models(f, 0);
    ASSERT_EQ(models.size(), 1u);
    const Geometry g = GeometryOf(models[0]);
    // (x0, y0), (x1, y0), (x0, y1), (x1, y1); the screen is 1024 x 768
    ASSERT_EQ(g.vertices.size(), 4u);
    // The columns are x, y, u and v. Frame y grows upwards while v grows downwards, so the bottom
    // edge y = 0 has v = 1 and the top edge y = 768 has v = 0.
    const float want[4][4] = {{0, 0, 0, 1}, {1024, 0, 1, 1}, {0, 768, 0, 0}, {1024, 768, 1, 0}};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(g.vertices[i].x, want[i][0]);
        EXPECT_EQ(g.vertices[i].y, want[i][1]);
        EXPECT_EQ(g.vertices[i].z, 0);
        EXPECT_EQ(g.vertices[i].u, want[i][2]);
        EXPECT_EQ(g.vertices[i].v, want[i][3]);
    }
    // Two triangles that share the edge between vertices 1 and 2 and run the same way round;
    // swapping two indices of one would turn it over.
    EXPECT_EQ(g.indices, (std::vector<u16>{0, 2, 1, 1, 2, 3}));
    CIGrModel *model = GrModelFromHandle(models[0]);
    EXPECT_EQ(model->m_debugId, HandleKey("frme"));
    EXPECT_EQ(model->m_renderLayer, 6u);
    // Bits 5 to 9 must all be set; the other bits of the flags are left open.
    EXPECT_EQ(model->m_submodel[0].materialFlags & 0x3E0, 0x3E0u);
}

TEST_F(FrameContentTest, ArtSamplesHalfATexelInsideItsWindow) {
    const std::u16string art = ArtPath(0x123);
    const HGrModel model = BuildOne([&](FrameId f) {
        const Rect2f rect = {10, 20, 42, 36};
        const Coord2u dims = {64, 32};
        const Coord2f pos = {8, 4}, size = {16, 8};
        FrameAddArt(f, &rect, art.c_str(), &dims, &pos, &size, 7, 0, 1, nullptr);
    });
    ASSERT_TRUE(model);
    const Geometry g = GeometryOf(model);
    ASSERT_EQ(g.vertices.size(), 4u);
    // The window covers texels 8 to 24 across and 4 to 12 down. Half a texel in from each side
    // gives 8.5 to 23.5 over 64 and 4.5 to 11.5 over 32, so filtering does not pull in texels from
    // outside the window. The drawn rect is twice the window's size and plays no part in this.
    const float u0 = 8.5f / 64, u1 = 23.5f / 64, vTop = 4.5f / 32, vBottom = 11.5f / 32;
    EXPECT_FLOAT_EQ(g.vertices[0].u, u0);
    EXPECT_FLOAT_EQ(g.vertices[1].u, u1);
    // the first texel row is at the top edge
    EXPECT_EQ(g.vertices[2].y, 36);
    EXPECT_FLOAT_EQ(g.vertices[2].v, vTop);
    EXPECT_FLOAT_EQ(g.vertices[0].v, vBottom);
}

TEST_F(FrameContentTest, ArtWithAnEmptyRectAddsNothing) {
    const std::u16string art = ArtPath(0x123);
    // A made-up non-null value, so the test can tell that the call wrote null rather than left the
    // variable alone. It must never be used or closed as a handle.
    HGrModel out = reinterpret_cast<HGrModel>(uintptr_t{1});
    const HGrModel model = BuildOne([&](FrameId f) {
        // Both x are 10, so the rect has height but no width.
        const Rect2f rect = {10, 20, 10, 36};
        const Coord2u dims = {64, 32};
        const Coord2f pos = {0, 0}, size = {64, 32};
        FrameAddArt(f, &rect, art.c_str(), &dims, &pos, &size, 7, 0, 1, &out);
    });
    EXPECT_FALSE(model);
    EXPECT_EQ(out, nullptr);
}

// Cuts and texture coordinates of a 64 x 32 art with corners {16, 8, 16, 4}.
TEST_F(FrameContentTest, NineSliceCutsAndTextureCoordinates) {
    const std::u16string art = ArtPath(0x200);
    struct Case {
        Rect2f rect;
        float xs[4], us[4];
    };
    const float w = 64;
    // A fraction of the texture is squeezed into the range from half a texel to half a texel
    // before the end: f * (1 - 1/w) + 0.5/w. For the left corner 16/64 = 0.25 becomes 16.25/64,
    // and for the right one 0.75 becomes 47.75/64.
    const float inner0 = 16 / w * (1 - 1 / w) + 0.5f / w, inner1 = (1 - 16 / w) * (1 - 1 / w) + 0.5f / w;
    // In the first case 100 units leave room for both corners, so the cuts are at 100 + 16 and 200
    // - 16. In the second the corners need 32 units and have 20, so each gets 10 and shows 10 of
    // its texels: it is cropped, not shrunk. The middle column then has no width.
    const Case cases[] = {
        // wide enough: corners keep their texels
        {{100, 10, 200, 60}, {100, 116, 184, 200}, {0.5f / w, inner0, inner1, 1 - 0.5f / w}},
        // 20 wide with corners 16 and 16: both cuts at x0 + 10
        {{100, 10, 120, 60}, {100, 110, 110, 120}, {0.5f / w, 10 / w, 1 - 10 / w, 1 - 0.5f / w}},
    };
    for (const Case &c : cases) {
        const HGrModel model = BuildOne([&](FrameId f) {
            const Rect2f corners = {16, 8, 16, 4};
            const Coord2u dims = {64, 32};
            FrameAddArtFrame(f, &c.rect, &corners, art.c_str(), &dims, 7, 0, 1, nullptr);
        });
        ASSERT_TRUE(model);
        const Geometry g = GeometryOf(model);
        // A grid of 4 by 4 vertices, stored row by row, and 9 cells of two triangles each: 9 * 6 =
        // 54 indices.
        ASSERT_EQ(g.vertices.size(), 16u);
        ASSERT_EQ(g.indices.size(), 54u);
        for (unsigned col = 0; col < 4; ++col) {
            EXPECT_FLOAT_EQ(g.vertices[col].x, c.xs[col]) << c.rect.x1 << " col " << col;
            EXPECT_FLOAT_EQ(g.vertices[col].u, c.us[col]) << c.rect.x1 << " col " << col;
        }
        // rows bottom to top: y0, y0 + 8, y1 - 4, y1; v from the top
        const float h = 32;
        // The rect is 50 high in both cases and the corners take 8 + 4, so the rows are not
        // cropped. The corner rect reads left, bottom, right, top, hence 10 + 8 and 60 - 4.
        const float ys[4] = {10, 18, 56, 60};
        // The same squeeze as for u, with v counted from the top: the lower cut is 1 - 8/32 =
        // 0.75, which becomes 23.75/32, and the upper one is 4/32, which becomes 4.375/32.
        const float vs[4] = {1 - 0.5f / h, (1 - 8 / h) * (1 - 1 / h) + 0.5f / h, 4 / h * (1 - 1 / h) + 0.5f / h,
                             0.5f / h};
        for (unsigned row = 0; row < 4; ++row) {
            EXPECT_FLOAT_EQ(g.vertices[row * 4].y, ys[row]);
            EXPECT_FLOAT_EQ(g.vertices[row * 4].v, vs[row]);
        }
        // the first cell: vertices 0, 4, 1 and 1, 4, 5
        EXPECT_EQ(std::vector<u16>(g.indices.begin(), g.indices.begin() + 6), (std::vector<u16>{0, 4, 1, 1, 4, 5}));
    }
}

TEST_F(FrameContentTest, OutlineRepeatsItsPatternEvery32Units) {
    const HGrModel model = BuildOne([&](FrameId f) {
        FrameRectOutline outline = {f, {10, 20, 74, 36}, 0xFF00FF00, 0x0F0F0F0F, 1, nullptr};
        FrameAddRectOutline(&outline);
    });
    ASSERT_TRUE(model);
    const Geometry g = GeometryOf(model);
    // Each of the four edges has two vertices of its own. Corners cannot be shared because u
    // starts again at 0 on every edge.
    ASSERT_EQ(g.vertices.size(), 8u);
    // Each edge is a triangle whose last vertex is repeated, so it is a line without area.
    EXPECT_EQ(g.indices, (std::vector<u16>{0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7}));
    // One unit of u is 32 units of length: the 64 long edges run through the pattern twice, the 16
    // long ones through half of it.
    const float us[8] = {0, 64.0f / 32, 0, 64.0f / 32, 0, 16.0f / 32, 0, 16.0f / 32};
    const float xs[8] = {10, 74, 10, 74, 10, 10, 74, 74}, ys[8] = {20, 20, 36, 36, 20, 36, 20, 36};
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(g.vertices[i].u, us[i]) << i;
        EXPECT_EQ(g.vertices[i].x, xs[i]) << i;
        EXPECT_EQ(g.vertices[i].y, ys[i]) << i;
    }
    // texel column i holds the colour when bit i is set
    HGrTexture texture = IGrTextureMakeHandle(TextureOf(model));
    for (unsigned column = 0; column < 32; ++column) {
        // With a width of 32, column / 31 times 31 lands on the column itself. For 0x0F0F0F0F
        // columns 0 to 3 must be opaque, 4 to 7 empty, and so on.
        const float uv[2] = {column / 31.0f, 0.5f};  // the sampler picks texel u * (width - 1)
        EXPECT_EQ(GrTextureSampleAlpha(texture, uv, 0), (0x0F0F0F0Fu >> column & 1) ? 255.0f : 0.0f) << column;
    }
    HandleClose(texture);
}

TEST_F(FrameContentTest, ArtQuadsOfOneFileShareTheCachedTexture) {
    const std::u16string art = ArtPath(0x300);
    const FrameId f = MakePainted();
    g_paint = [&](FrameId id, const FrameMsgPaint &) {
        if (id != f)
            return;
        const Coord2u dims = {32, 32};
        const Coord2f pos = {0, 0}, size = {32, 32};
        for (const Rect2f &rect : {Rect2f{0, 0, 32, 32}, Rect2f{40, 0, 72, 32}})
            FrameAddArt(f, &rect, art.c_str(), &dims, &pos, &size, 7, 0, 2, nullptr);
    };
    Update(0);
    const std::vector<HGrModel> models = Models(f, 2);
    ASSERT_EQ(models.size(), 2u);
    // Compares the objects: two quads make two models, but one file is loaded into one texture.
    EXPECT_EQ(TextureOf(models[0]), TextureOf(models[1]));
    // Clearing the cache keeps the models' textures.
    EXPECT_TRUE(FrameCtx().content.art);
    FrameArtCacheClear();
    EXPECT_FALSE(FrameCtx().content.art);
    EXPECT_EQ(TextureOf(models[0]), TextureOf(models[1]));
    // The layers are painted again with an empty cache, so the art has to be looked up from the
    // start and both quads must come back.
    FrameInvalidateContent(f);
    Update(0);
    EXPECT_EQ(Models(f, 2).size(), 2u);
}

// ---- the paint protocol ----------------------------------------------------------------------------

TEST_F(FrameContentTest, OnlyDirtyLayersAreRebuiltWithTheMaskInThePaint) {
    const FrameId f = MakePainted();
    std::vector<u32> masks;
    g_paint = [&](FrameId id, const FrameMsgPaint &paint) {
        if (id != f)
            return;
        masks.push_back(paint.dirtyLayers);
        const Rect2f rect = {0, 0, 10, 10};
        // Needs no test of the mask because both paints here, 0x3FF and 0x18, include layer 3.
        // Adding to a layer that is not being rebuilt is fatal, which is why layer 4 is checked
        // first.
        FramePaintBackground(f, 0, 0, &rect, 3, nullptr);
        if (paint.dirtyLayers & 0x10)
            FramePaintBackground(f, 0, 0, &rect, 4, nullptr);
    };
    Update(0);
    const HGrModel background = Models(f, 0)[0];
    FrameInvalidateContentLayers(f, 0x18);
    Update(0);
    Update(0);  // nothing dirty: no paint
    // 0x3FF has a bit for each of the layers 0 to 9, as a new frame is dirty in full; 0x18 is bits
    // 3 and 4. The third Update adds no entry.
    EXPECT_EQ(masks, (std::vector<u32>{0x3FF, 0x18}));
    EXPECT_EQ(Models(f, 0)[0], background);  // layer 0 kept its model
    EXPECT_EQ(Models(f, 3).size(), 1u);
    EXPECT_EQ(Models(f, 4).size(), 1u);
}

TEST_F(FrameContentTest, HiddenFramesHoldNoModelsAndShowingRebuildsTheSubtree) {
    const FrameId parent = MakePainted(), child = MakePainted(parent);
    Update(0);
    EXPECT_EQ(ModelCount(parent), 1u);
    EXPECT_EQ(ModelCount(child), 1u);
    // The child is not hidden itself. It loses its model through its parent and gets it back
    // without a call of its own.
    FrameShow(parent, false);
    Update(0);
    EXPECT_EQ(ModelCount(parent), 0u);
    EXPECT_EQ(ModelCount(child), 0u);
    FrameShow(parent, true);
    Update(0);
    EXPECT_EQ(ModelCount(parent), 1u);
    EXPECT_EQ(ModelCount(child), 1u);
}

TEST_F(FrameContentTest, FramesClippedAwayHoldNoModels) {
    const FrameId f = MakePainted();
    const Coord2f size = {50, 50}, outside = {2000, 10}, inside = {10, 10};
    FrameSetRect(f, &inside, &size);
    Update(0);
    EXPECT_EQ(ModelCount(f), 1u);
    // Beyond the right edge of the 1024 wide screen, so nothing of the frame is left after
    // clipping.
    FrameSetPosition(f, &outside);
    Update(0);
    EXPECT_TRUE(FrameGetState(f) & FRAME_STATE_CLIPPED);
    EXPECT_EQ(ModelCount(f), 0u);
    FrameSetPosition(f, &inside);
    Update(0);
    EXPECT_EQ(ModelCount(f), 1u);
}

// A frame that invalidates itself while painting is rebuilt once an update, not in a loop.
TEST_F(FrameContentTest, CyclicPaintWaitsForTheNextUpdate) {
    const FrameId f = MakePainted(), other = MakePainted();
    Update(0);
    // Counting starts after the first full rebuild, so the numbers below belong to the
    // invalidations of this test alone.
    unsigned paints = 0, otherPaints = 0;
    g_paint = [&](FrameId id, const FrameMsgPaint &) {
        if (id == other) {
            ++otherPaints;
            return;
        }
        ++paints;
        FrameInvalidateContentLayers(f, 0x4);
        // This frame was clean when the update began, yet it is painted in the same update. Just
        // the frame that dirties itself during its own paint has to wait.
        FrameInvalidateContentLayers(other, 0x4);  // another frame joins this drain
    };
    CTestLog log;
    FrameInvalidateContentLayers(f, 0x4);
    Update(0);
    EXPECT_EQ(paints, 1u);
    EXPECT_EQ(otherPaints, 1u);
    // The number in the message is the layer mask 0x4, that is layer 2, not a layer index.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Frame: Cyclical model invalidation detected (layers:4)"}));
    Update(0);
    EXPECT_EQ(paints, 2u);
}

TEST_F(FrameContentTest, MisuseIsFatal) {
    const FrameId f = MakePainted();
    const Rect2f rect = {0, 0, 1, 1};
    // No paint is running, so no layer is open for new models. EXPECT_DEATH runs the statement in
    // a child process, which leaves f usable for the next line. The patterns quote the failed
    // conditions, so rewording an assertion means changing its pattern here; the bars are escaped
    // because the pattern is a regular expression.
    EXPECT_DEATH(FramePaintBackground(f, 0, 0, &rect, 1, nullptr), "s_layerInvalid & 1 << layer");
    EXPECT_DEATH(FrameAddModels(f, 1, nullptr, 1), "!modelCount \\|\\| models");
    EXPECT_DEATH(FrameAddModels(f, 0, nullptr, FRAME_CONTENT_LAYERS), "layer < FRAME_CONTENT_LAYERS");
    EXPECT_DEATH(FrameInvalidateContentLayers(f, 0), "flags");
    EXPECT_DEATH(FrameSetOpacity(f, 1.5f), "opacity <= 1");
    EXPECT_DEATH(FrameFade(f, 0, 1, -1, 0), "seconds >= 0");
    EXPECT_DEATH(FrameSetProjection(f, 0, 10, 0), "fov > 0.0f");
}

TEST_F(FrameContentTest, ReadyModelsAreSharedWithTheCaller) {
    HGrModel mine = nullptr;
    const FrameId f = MakePainted();
    g_paint = [&](FrameId id, const FrameMsgPaint &) {
        if (id != f)
            return;
        const Rect2f rect = {0, 0, 8, 8};
        FramePaintBackground(f, 0, 0, &rect, 5, &mine);
        FrameAddModels(f, 1, &mine, 6);
    };
    Update(0);
    ASSERT_TRUE(mine);
    // Compares the objects behind the handles, as the frame and the caller may hold different
    // handles to one model.
    EXPECT_EQ(GrModelFromHandle(Models(f, 5)[0]), GrModelFromHandle(mine));
    EXPECT_EQ(Models(f, 6).size(), 1u);
    FrameDestroy(f);
    GrModelSetAlpha(mine, 10);  // still ours
    // The handle that the paint call handed out belongs to the caller, so destroying the frame
    // does not close it.
    HandleClose(mine);
}

// ---- opacity and fades --------------------------------------------------------------------------

TEST_F(FrameContentTest, FadesFollowTheirClosedForms) {
    struct Case {
        float start, source, target, seconds;
        u32 flags;
        std::vector<float> after;  // opacity after each update of 0.5 s
    };
    // In the first case the opacity gains 0.5 a second, so from 0.5 it reaches 0.75 and then 1.
    // FRAME_FADE_FROM_SOURCE drops it to 0 at once and needs the full two seconds. A fade of no
    // length arrives in the next update. The last goes 1 - 0.8 * 0.5 = 0.6, then 0.2.
    const Case cases[] = {
        // at 0.5 a fade 0 -> 1 over 2 s starts one second in
        {0.5f, 0, 1, 2, 0, {0.75f, 1, 1}},
        {0.5f, 0, 1, 2, FRAME_FADE_FROM_SOURCE, {0.25f, 0.5f, 0.75f, 1}},
        {0.5f, 0, 1, 0, 0, {1}},
        {1, 1, 0.2f, 1, 0, {0.6f, 0.2f}},
    };
    for (const Case &c : cases) {
        const FrameId f = MakePainted();
        FrameSetOpacity(f, c.start);
        FrameFade(f, c.source, c.target, c.seconds, c.flags);
        if (c.flags & FRAME_FADE_FROM_SOURCE) {
            EXPECT_EQ(FrameGetOpacity(f), c.source);
        }
        for (float want : c.after) {
            Update(0.5f);
            EXPECT_NEAR(FrameGetOpacity(f), want, 1e-6f) << c.start << " " << c.flags << " " << c.seconds;
        }
        // A finished fade must take its frame off the list of running fades, in the same update
        // that reaches the target.
        EXPECT_FALSE(FrameIdGetObject(f)->content.fadeLink.IsLinked());
        FrameDestroy(f);
    }
}

TEST_F(FrameContentTest, OpacityReachesModelsAndChildrenButNotTopLevelOnes) {
    const FrameId parent = MakePainted(), child = MakePainted(parent),
                  top = MakePainted(parent, FRAME_STYLE_TOPLEVEL);
    Update(0);
    FrameSetOpacity(child, 0.5f);
    FrameSetOpacity(parent, 0.5f);
    // The alpha is the top byte of the colour. It is read without an Update in between, so a new
    // opacity has to reach existing models at once.
    auto alpha = [](FrameId f) { return GrModelFromHandle(Models(f, 0)[0])->m_submodel[0].color >> 24; };
    // Opacities multiply down the tree: 255 * 0.5 = 127.5 gives 128, and 255 * 0.25 = 63.75 gives
    // 64. The top-level frame starts afresh at 1 although it has the same parent.
    EXPECT_EQ(alpha(parent), 128u);
    EXPECT_EQ(alpha(child), 64u);
    EXPECT_EQ(alpha(top), 255u);
    // new models start at the effective opacity
    FrameInvalidateContent(child);
    Update(0);
    EXPECT_EQ(alpha(child), 64u);
    // a custom-opacity frame is told instead
    std::vector<float> told;
    g_react = [&](FrameId id, u32 msg, void *data) {
        if (id == child && msg == FRAME_MSG_OPACITY)
            told.push_back(*static_cast<float *>(data));
        return 0;
    };
    FrameSetCustomOpacity(child, true);
    FrameSetOpacity(parent, 1);
    // The message carries the effective opacity, 1 * 0.5, and comes once over both calls. The
    // model keeps 64, where a frame without custom opacity would now show 128.
    EXPECT_EQ(told, (std::vector<float>{0.5f}));
    EXPECT_EQ(alpha(child), 64u);
}

TEST_F(FrameContentTest, FadedOutFramesAreTransparentAndFadeBackIn) {
    const FrameId f = MakePainted(), child = MakePainted(f);
    Update(0);
    FrameFade(f, 1, 0, 1, 0);
    Update(1);
    EXPECT_TRUE(FrameGetState(f) & FRAME_STATE_TRANSPARENT);
    // The fade has ended and marked the frame; the test allows one more content pass, without
    // time, for the models to go. The way back below takes the same two steps.
    Update(0);
    EXPECT_EQ(ModelCount(f), 0u);
    EXPECT_EQ(ModelCount(child), 0u);
    FrameFade(f, 0, 1, 1, 0);
    Update(0.5f);
    EXPECT_FALSE(FrameGetState(f) & FRAME_STATE_TRANSPARENT);
    Update(0);
    EXPECT_EQ(ModelCount(f), 1u);
    EXPECT_EQ(ModelCount(child), 1u);
}

TEST_F(FrameContentTest, DestroyingFadeEndsTheFrameInTheNextUpdate) {
    const FrameId f = MakePainted();
    FrameFade(f, 1, 0, 1, FRAME_FADE_DESTROY);
    Update(0.5f);
    Update(0.5f);
    // The fade is complete after two half seconds, but the id stays valid until the next update,
    // so code that runs in between can still use the frame.
    EXPECT_TRUE(FrameIsValid(f));
    Update(0.5f);
    EXPECT_FALSE(FrameIsValid(f));
}

// ---- caret and curtain ------------------------------------------------------------------------------

TEST_F(FrameContentTest, CaretBlinksOnlyOnTheFocusedFrame) {
    const FrameId focused = MakePainted(), other = MakePainted();
    g_paint = [&](FrameId id, const FrameMsgPaint &) {
        if (id != focused && id != other)
            return;
        const Rect2f rect = {0, 0, 2, 10};
        FramePaintBackground(id, 0, 0, &rect, FRAME_CONTENT_CARET_LAYER, nullptr);
    };
    Update(0);
    auto shown = [](FrameId f) {
        return bool(GrModelFromHandle(Models(f, FRAME_CONTENT_CARET_LAYER)[0])->m_submodel[0].visible);
    };
    EXPECT_FALSE(shown(focused));
    EXPECT_FALSE(shown(other));
    // Sets the focus bit, and the call near the end clears it with the two masks swapped. The
    // caret has to show at once, before any time passes, as the first entry of the schedule
    // demands.
    FrameStateChange(FrameIdGetObject(focused), FRAME_STATE_FOCUS, 0, 0);
    // shown for 0.5 s, hidden for 0.5 s, and so on
    const bool schedule[] = {true, true, false, false, true, true};
    for (bool want : schedule) {
        EXPECT_EQ(shown(focused), want);
        EXPECT_FALSE(shown(other));
        Update(0.25f);
    }
    // a rebuild while hidden stays hidden
    EXPECT_FALSE(shown(focused));
    // The rebuild makes a new caret model, which must take over the current phase of the blinking
    // rather than start out visible.
    FrameInvalidateContent(focused);
    Update(0);
    EXPECT_FALSE(shown(focused));
    FrameStateChange(FrameIdGetObject(focused), 0, FRAME_STATE_FOCUS, 0);
    // Half a second more would bring the caret back if the blinking still ran; without focus it
    // stays hidden.
    Update(0.5f);
    EXPECT_FALSE(shown(focused));
}

TEST_F(FrameContentTest, CurtainDarkensOverAQuarterSecond) {
    const FrameId modal = MakePainted(0, FRAME_STYLE_MODAL);
    Update(0);
    const std::vector<HGrModel> layer0 = Models(modal, 0);
    ASSERT_EQ(layer0.size(), 2u);  // the curtain, then the background
    // The same handle serves for the whole table, so the darkening must recolour this model and
    // not build a new one.
    const HGrModel curtain = layer0[0];
    auto alpha = [&] { return GrModelFromHandle(curtain)->m_submodel[0].color >> 24; };
    EXPECT_EQ(alpha(), 0u);
    // The steps add up to 0.0625, 0.125, 0.25 and 0.75 seconds. The values fit 51 * (1 - (1 -
    // t)^2) with t as the part of the quarter second that has passed: t = 0.25 gives 22.3 and t =
    // 0.5 gives 38.25. After t = 1 the value stays at 51.
    const std::pair<float, unsigned> table[] = {{0.0625f, 22}, {0.0625f, 38}, {0.125f, 51}, {0.5f, 51}};
    for (const auto &[step, want] : table) {
        Update(step);
        EXPECT_EQ(alpha(), want) << step;
    }
    EXPECT_EQ(GrModelFromHandle(curtain)->m_submodel[0].material->m_sortOrder, 10u);
    // the material lives as long as a curtain does
    const FrameId second = MakePainted(0, FRAME_STYLE_MODAL);
    EXPECT_TRUE(FrameCtx().content.curtainMaterial);
    FrameDestroy(modal);
    EXPECT_TRUE(FrameCtx().content.curtainMaterial);
    FrameDestroy(second);  // while still darkening
    EXPECT_FALSE(FrameCtx().content.curtainMaterial);
    // Has no expectation of its own: the timed pass just has to get through after a frame was
    // destroyed in the middle of its darkening.
    Update(0.1f);
}

// ---- projection ----------------------------------------------------------------------------------------

TEST_F(FrameContentTest, ProjectionConvertsOnlyOtherPerspectiveTypes) {
    const FrameId f = MakePainted();
    Update(0);
    auto matrix = [] { return *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION); };
    // Compares bit for bit, so the expected matrix must come from the same operations in the same
    // order. The flags of the matrix are left out.
    auto same = [](const GrMatrix &a, const GrMatrix &b) { return memcmp(a.m, b.m, sizeof(a.m)) == 0; };
    const float aspect = 1024.0f / 768.0f;
    for (u32 type : {0u, 1u, 2u}) {
        FrameSetProjection(f, 1.0f, 500, type);
        // A copy, because the expected matrix is built in the same transform slot next.
        const GrMatrix got = matrix();
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        const auto t = EGrPerspectiveType(type);
        // Type 0 takes the angle as it is. The others convert it from the diagonal at a fixed 4:3,
        // while the aspect passed below is the screen's, which happens to be the same ratio here.
        const float fov = type ? GrTransformConvertFov(1.0f, 4.0f / 3.0f, GR_PERSPECTIVE_DIAGONAL, t) : 1.0f;
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, 500, aspect, t);
        EXPECT_TRUE(same(got, matrix())) << type;
    }
    // The projection is shared state, so it is put back for whatever runs next.
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
}

// ---- views -----------------------------------------------------------------------------------------------

// The projection and view of a view object, as the back end receives them.
void MatricesOf(CIGrView *object, float view[16], float proj[16]) {
    u32 viewId;
    const float(*planes)[4];
    const float(*occluders)[4];
    float depth;
    unsigned occluderCount;
    // Called for the id alone, which the matrices are looked up by; the other results are not
    // used.
    GrViewGetInfo(object, &viewId, &planes, &depth, &occluderCount, &occluders);
    Coord3f eye;
    GrViewGetMatrices(viewId, view, proj, &eye);
}

// The same for glm's orthographic projection of the area times the depth factor, and a view that
// moves the origin to the client corner.
void ReferenceView(const Rect2f &area, const Coord2f &origin, float view[16], float proj[16]) {
    // Both stacks are pushed before anything is changed and popped at the end, so the caller's
    // transforms come through untouched.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    Coord3f nearPoint;
    // Must come while both transforms are still the identity: the z of this point is the depth
    // factor that the projection is scaled by.
    GrTransformScreenToWorld(&nearPoint, 0, 0, FALSE);
    const glm::mat4 ortho = glm::ortho(area.x0, area.x1, area.y0, area.y1, 1.0f, -1.0f) * nearPoint.z;
    GrMatrix m = {};
    // glm stores columns first, so the indices are swapped. GrMatrix has three rows here, and the
    // last row of the glm matrix is dropped.
    for (unsigned r = 0; r < 3; ++r)
        for (unsigned c = 0; c < 4; ++c)
            m.m[r][c] = ortho[c][r];
    m.flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    GrTransformSetMatrix(GR_TRANSFORM_PROJECTION, &m);
    const Coord3f move = {origin.x, origin.y, 1};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &move);
    // Has to be read before the pops, while the two transforms above are still in force.
    MatricesOf(GrTransformGetViewObject(), view, proj);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

void ExpectView(HGrModel model, const Rect2f &area, const Coord2f &origin, const char *what) {
    float view[16], proj[16], refView[16], refProj[16];
    MatricesOf(GrModelFromHandle(model)->m_frustum, view, proj);
    ReferenceView(area, origin, refView, refProj);
    for (unsigned i = 0; i < 16; ++i) {
        // Projection elements differ widely in size, so the tolerance grows with the expected
        // value. The view holds pixel offsets and gets a fixed one.
        EXPECT_NEAR(proj[i], refProj[i], 1e-6f * (1 + fabsf(refProj[i]))) << what << " projection " << i;
        EXPECT_NEAR(view[i], refView[i], 1e-4f) << what << " view " << i;
    }
}

// Layers 0-3 and 9 see through the parent's clip rect, 4-8 through the frame's own, both snapped
// outward; the origin is the client corner rounded to a pixel. A move re-attaches, rebuilding nothing.
TEST_F(FrameContentTest, ViewsClipByTheirGroupAndFollowMoves) {
    const FrameId parent = MakePainted(0, FRAME_STYLE_CLIP_CHILDREN);
    const Coord2f parentPos = {100.3f, 50.6f}, parentSize = {400, 300};
    FrameSetRect(parent, &parentPos, &parentSize);
    const FrameId child = MakePainted(parent, FRAME_STYLE_CLIP_CHILDREN);
    const Coord2f childPos = {10, 20}, childSize = {500, 100};
    FrameSetRect(child, &childPos, &childSize);
    unsigned paints = 0;
    g_paint = [&](FrameId id, const FrameMsgPaint &) {
        if (id != child)
            return;
        ++paints;
        const Rect2f rect = {0, 0, 4, 4};
        FramePaintBackground(id, 0, 0, &rect, 5, nullptr);
    };
    Update(0);
    ASSERT_EQ(paints, 1u);
    // client (110.3, 70.6) .. (610.3, 170.6); the parent clips at (100.3, 50.6) .. (500.3, 350.6)
    ExpectView(Models(child, 0)[0], {100, 50, 501, 351}, {110, 71}, "parent group");
    // The child would reach 610.3, but its parent ends at 500.3, so its own group is cut at 501 as
    // well.
    ExpectView(Models(child, 5)[0], {110, 70, 501, 171}, {110, 71}, "own group");

    const Coord2f moved = {200.2f, 60.4f};
    FrameSetPosition(parent, &moved);
    Update(0);
    EXPECT_EQ(paints, 1u);
    // The child's corner is now 210.2, 80.4 and rounds to 210, 80. The parent ends at 600.2,
    // 360.4, which is widened to 601, 361.
    ExpectView(Models(child, 0)[0], {200, 60, 601, 361}, {210, 80}, "moved parent group");
    ExpectView(Models(child, 5)[0], {210, 80, 601, 181}, {210, 80}, "moved own group");
}

// ---- the scene dump ----------------------------------------------------------------------------------

class FrameSceneDumpTest : public FrameContentTest {
protected:
    // A frame at (pos, size) under the root whose paint runs add.
    FrameId Place(float x, float y, float w, float h, u32 styles, std::function<void(FrameId)> add) {
        const FrameId f = FrameCreate(0, styles, 0, PaintProc, nullptr, nullptr);
        const Coord2f pos = {x, y}, size = {w, h};
        FrameSetRect(f, &pos, &size);
        m_adds.push_back({f, std::move(add)});
        // Each call installs the same kind of hook again. It searches m_adds at paint time, so
        // frames placed later are found too, and the list is a member because the hook runs after
        // this function has returned.
        g_paint = [this](FrameId id, const FrameMsgPaint &) {
            for (auto &[frame, add] : m_adds)
                if (frame == id && add)
                    add(id);
        };
        return f;
    }
    static void ExpectGolden(const char *name) {
        const std::string want = TestReadFile(TestDataPath((std::string("Frame/SceneDump/") + name + ".txt").c_str()));
        // Compares the full text, so a change to the dump's format means that the stored files
        // have to change with it.
        EXPECT_EQ(FrameSceneDump(), want) << name;
    }

private:
    std::vector<std::pair<FrameId, std::function<void(FrameId)>>> m_adds;
};

TEST_F(FrameSceneDumpTest, SolidQuad) {
    // With no function to run, just the base class's background is drawn. The x of 10.4 lies
    // between two pixels, so the corner has to be rounded.
    Place(10.4f, 20, 100, 50, 0, nullptr);
    Update(0);
    ExpectGolden("SolidQuad");
}

// The quad's art is not in the archive, the nine-slice's is.
TEST_F(FrameSceneDumpTest, ArtQuadAndNineSlice) {
    const std::u16string art = ArtPath(0x1a2b), stored = ArtPath(0x1a2c);
    // Three bytes of text are no picture; the entry merely has to exist in the archive that the
    // fixture made the default. The handle is closed before the frames are painted.
    HFile file = FileOpenArchiveStream(nullptr, 0x1a2c, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, "art", 3);
    HandleClose(file);
    Place(10, 20, 64, 32, 0, [&](FrameId f) {
        const Rect2f rect = {0, 0, 64, 32};
        const Coord2u dims = {128, 64};
        const Coord2f pos = {32, 16}, size = {64, 32};
        FrameAddArt(f, &rect, art.c_str(), &dims, &pos, &size, 7, 0, 2, nullptr);
    });
    Place(200, 100, 20, 60, 0, [&](FrameId f) {
        // The corners need 16 + 16 units and the rect is 20 wide, so this is the cropped case of
        // the nine-slice test.
        const Rect2f rect = {0, 0, 20, 60};
        const Rect2f corners = {16, 8, 16, 8};
        const Coord2u dims = {64, 32};
        FrameAddArtFrame(f, &rect, &corners, stored.c_str(), &dims, 7, 0, 3, nullptr);
    });
    Update(0);
    ExpectGolden("ArtAndNine");
}

TEST_F(FrameSceneDumpTest, Outline) {
    Place(300, 400, 50, 40, 0, [](FrameId f) {
        // One unit inside the 50 by 40 frame on every side, which keeps the lines off the edge of
        // the clip rect.
        const FrameRectOutline outline = {f, {1, 1, 49, 39}, 0xFFFFEAB8, 0x0F0F0F0F, 4, nullptr};
        FrameAddRectOutline(&outline);
    });
    Update(0);
    ExpectGolden("Outline");
}

TEST_F(FrameSceneDumpTest, FadedFrameAndItsChild) {
    const FrameId f = Place(0, 0, 200, 100, 0, nullptr);
    const FrameId child = FrameCreate(f, 0, 0, PaintProc, nullptr, nullptr);
    const Coord2f pos = {10, 10}, size = {20, 20};
    FrameSetRect(child, &pos, &size);
    FrameFade(f, 1, 0, 1, 0);
    // Builds the models without moving the fade. The half second after it then brings the frame to
    // an opacity of 0.5, which its child must follow.
    Update(0);
    Update(0.5f);
    ExpectGolden("Faded");
}

TEST_F(FrameSceneDumpTest, ModalCurtain) {
    Place(312, 234, 400, 300, FRAME_STYLE_MODAL, nullptr);
    Update(0);
    // Half of the quarter second, where the curtain's table above expects an alpha of 38.
    Update(0.125f);
    ExpectGolden("Curtain");
}

// With VY_UI_SCENE_DUMP set at the start, every rendered frame replaces the file.
TEST_F(FrameSceneDumpTest, TheFileFollowsEachRenderedFrame) {
    CTestDir dir;
    const std::string path = dir.File("scene.txt");
    // The variable is looked at when the frames start up, so the host's running instance has to go
    // down and come up again while it is set. It is removed straight after, so later tests do not
    // write the file.
    FrameShutdown();
    EventReleaseGrDevice();
    setenv("VY_UI_SCENE_DUMP", path.c_str(), 1);
    FrameInit(Device());
    unsetenv("VY_UI_SCENE_DUMP");
    Place(10, 20, 100, 50, 0, nullptr);
    // A whole frame of the host rather than Update, since the file is written for rendered frames.
    Tick(16);
    EXPECT_EQ(TestReadFile(path), FrameSceneDump());
    // Two empty texts would be equal as well, so the frame's quad, 10 + 100 by 20 + 50 and fully
    // opaque, is looked for too.
    EXPECT_NE(FrameSceneDump().find(" quad 10.00 20.00 110.00 70.00 255"), std::string::npos);
    // Shuts the frames down while dir and path still exist. TearDown calls it once more, so a
    // second call has to do no harm.
    FrameShutdown();
}

}  // namespace
