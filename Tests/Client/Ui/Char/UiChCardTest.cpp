// The cards' pictures on the recording device, with an empty archive for the art (it stays
// loading, so models and materials exist): the background by the region of the character's map,
// the portrait targets and their tests, and the band's geometry read back through the geoset
// callbacks.
#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/glm.hpp>

#include <algorithm>
#include <functional>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharData.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Char/UiChCard.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiChSummary.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace ui_ch_card_test {

// Checks a character card's three kinds of picture: the background art chosen from the summary,
// the portrait render targets and camera, and the band painted along the bottom. Summary builds
// the character record the cards are made from, and MapInRegion supplies a map for a wanted
// region. The fixture opens an empty archive as the default one, so art requests have a source but
// nothing arrives. Portrait tests set the device's capability first and then initialize
// UiChPortraits, while the band test paints through BandPainterProc and s_paint. Results are read
// back from the recorded device commands, the view matrices and the geosets.
CharSummary Summary(u32 mapId, bool outdated = false) {
    CharSummary c = {};
    StrCopy(c.name, u"Carded", arrsize(c.name));
    TArray<u8> record;
    if (outdated) {
        // An outdated record is 33 bytes, all zero but for a first byte of 3. The map id is not
        // used on this path.
        record.SetCount(33);
        std::fill(record.Ptr(), record.Ptr() + 33, 0);
        record[0] = 3;
    } else {
        UiChSummary s;
        s.chapter = 1;
        s.mapId = mapId;
        s.Encode(&record);
    }
    c.summaryBytes = record.Count();
    std::copy(record.Ptr(), record.Ptr() + record.Count(), c.summary);
    return c;
}

// A map of the placeholder tables in the region, or MISSIONS.
u32 MapInRegion(u32 region) {
    // Starts at 1, so map 0 is not offered. MISSIONS as the result means no map was found, and
    // callers assert against it before they use the value.
    for (u32 map = 1; map < MISSIONS; ++map)
        if (ConstMissionGetClientData(map)->region == region)
            return map;
    return MISSIONS;
}

// Normalised device coordinates of a world point through a 4 x 4 row-vector pair.
glm::vec3 Ndc(const float view[16], const float proj[16], glm::vec3 p) {
    // Row vector times matrix, with element (r, col) at index 4 * r + col. A glm matrix holds its
    // columns one after another for column vectors, which is the same order in memory, so the
    // reference matrices can be passed to this function unchanged. The final division by w turns
    // clip space into device coordinates.
    glm::vec4 v(p, 1), c(0), clip(0);
    for (int col = 0; col < 4; col++)
        for (int r = 0; r < 4; r++)
            c[col] += v[r] * view[4 * r + col];
    for (int col = 0; col < 4; col++)
        for (int r = 0; r < 4; r++)
            clip[col] += c[r] * proj[4 * r + col];
    return glm::vec3(clip) / clip.w;
}

// A frame procedure is a plain function, so the painter to run is kept here. When empty, painting
// falls through to the default; TearDown empties it for the next test.
std::function<void(FrameId, const FrameMsgPaint *)> s_paint;
int BandPainterProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // Answered here with 0 and not passed on to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_GET_BASE)
        return 0;
    if (hdr->msgId == FRAME_MSG_PAINT && s_paint)
        s_paint(hdr->frameId, static_cast<const FrameMsgPaint *>(data));
    return FrameDefProc(hdr, data, result);
}

class UiChCardTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set under the null property context, and the test's context is
        // put back before the tick. TearDown closes the archive under the null context as well.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        Tick(16);
    }
    void TearDown() override {
        s_paint = nullptr;
        // Frames go before the archive, because their models may still be loading art from it.
        FrameShutdown();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // Waits until the file is really closed, before the fixture and its m_dir are destroyed.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        FrameTestHost::TearDown();
    }
    // The capability is stored per display mode. A device that has no mode yet reports GR_MODES or
    // more, so it is put into windowed mode first to give the metric a valid mode to belong to.
    // Call this before UiChPortraitsInit.
    static void SetCaps(u32 caps) {
        HGrDevice device = EventGetGrDevice();
        if (GrDeviceGetMode(device) >= GR_MODES)
            GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetModeMetric(device, GrDeviceGetMode(device), GR_METRIC_CAPS, caps);
    }
    static unsigned Targets(const UiChPortraits &p) {
        return unsigned(std::count_if(p.targets, p.targets + UI_CH_PORTRAIT_TARGETS, [](HGrTexture t) { return t; }));
    }

    CTestDir m_dir;
    std::u16string m_archivePath;
    HArchive m_archive = nullptr;
};

// Every region row through a map of that region, then the places without a row.
TEST_F(UiChCardTest, BackgroundByTheRegionOfTheLastMap) {
    // Indexed by region number. Several regions share a picture: 0, 25 and 26 all expect 164400,
    // and 13 and 22 both expect 256674. An equal id is therefore no sign of a wrong row.
    const u32 art[UI_CH_CARD_REGIONS] = {164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,
                                         164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,
                                         283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400};
    for (u32 region = 0; region < UI_CH_CARD_REGIONS; ++region) {
        SCOPED_TRACE(region);
        const u32 map = MapInRegion(region);
        ASSERT_LT(map, MISSIONS) << "the tables hold a map of every region";
        const CharSummary c = Summary(map);
        EXPECT_EQ(UiChCardArt(&c), art[region]);
    }
    // The region number equal to the table's size is the first one without a row, which tests the
    // bound exactly.
    const u32 unlisted = MapInRegion(UI_CH_CARD_REGIONS);
    ASSERT_LT(unlisted, MISSIONS);
    // Each of these has to fall back to the unknown art. MISSIONS is the first map id past the
    // tables, and 0xFFFF lies far beyond them.
    const struct {
        const char *what;
        CharSummary summary;
    } fallbacks[] = {
        {"outdated summary", Summary(MapInRegion(0), true)},
        {"region past the table", Summary(unlisted)},
        {"map past the tables", Summary(MISSIONS)},
        {"largest map id", Summary(0xFFFF)},
    };
    for (const auto &f : fallbacks) {
        SCOPED_TRACE(f.what);
        EXPECT_EQ(UiChCardArt(&f.summary), UI_CH_CARD_ART_UNKNOWN);
    }
    // Only the length is wrong here: it claims 500 bytes, and the reader has to reject that before
    // it decodes anything.
    CharSummary garbled = {};
    garbled.summaryBytes = 500;  // more than the record holds
    EXPECT_EQ(UiChCardArt(&garbled), UI_CH_CARD_ART_UNKNOWN);
}

TEST_F(UiChCardTest, ACardHoldsItsModelAndItsOwnCopyOfTheSummary) {
    // The count is compared with this starting value, so models alive from elsewhere do not
    // matter. The test adds one reference and gives it up after creating the card; live + 1 then
    // means that the card holds its own, and destroying the card brings the count back.
    const u32 live = UiChModel::GetLiveForTest();
    auto *model = new UiChModel;
    model->AddRef();
    CharSummary c = Summary(MapInRegion(3));
    UiChCard *card = UiChCardCreate(&c, model);
    model->Release();
    EXPECT_EQ(UiChModel::GetLiveForTest(), live + 1);
    EXPECT_NE(UiChCardGetQuad(card), nullptr);
    // Changes the caller's record after the card was made. The card still says "Carded", so it
    // does not point into c.
    StrCopy(c.name, u"Changed", arrsize(c.name));
    EXPECT_EQ(std::u16string(UiChCardGetSummary(card)->name), u"Carded");
    UiChCardRename(card, u"Renamed");
    EXPECT_EQ(std::u16string(UiChCardGetSummary(card)->name), u"Renamed");
    UiChCardDestroy(card);
    EXPECT_EQ(UiChModel::GetLiveForTest(), live);
}

TEST_F(UiChCardTest, WithoutTheCapabilityPortraitsStayOff) {
    SetCaps(0);
    UiChPortraits p;
    UiChPortraitsInit(&p);
    EXPECT_FALSE(p.on);
    EXPECT_EQ(Targets(p), 0u);
    // The material for an empty portrait exists even when portraits are off, and it is still
    // released with the rest.
    EXPECT_NE(p.emptyMaterial, nullptr);
    CharSummary c = Summary(1);
    UiChCard *card = UiChCardCreate(&c, nullptr);
    EXPECT_EQ(UiChPortraitRender(&p, card), nullptr);
    // Neither the initialization nor the render call may have touched the render target when the
    // capability is missing.
    EXPECT_TRUE(DdiRecordFind(DDI_CMD_SET_RENDER_TARGET).empty());
    UiChCardDestroy(card);
    UiChPortraitsRelease(&p);
}

// Each portrait goes to the next of the eight targets in turn; after a device reset the targets
// are made and tested again before anything is drawn.
TEST_F(UiChCardTest, PortraitsCycleThroughEightTargetsAndSurviveAReset) {
    SetCaps(UI_CH_PORTRAIT_CAPS);
    UiChPortraits p;
    UiChPortraitsInit(&p);
    ASSERT_TRUE(p.on);
    EXPECT_EQ(Targets(p), UI_CH_PORTRAIT_TARGETS);
    CharSummary c = Summary(1);
    UiChCard *card = UiChCardCreate(&c, nullptr);
    // The index moves on before drawing, so the first portrait goes to 1 and not 0. With eight
    // targets, i = 8 wraps to 0 and the ninth render uses 1 again.
    for (unsigned i = 1; i <= UI_CH_PORTRAIT_TARGETS + 1; ++i)
        EXPECT_EQ(UiChPortraitRender(&p, card), p.materials[i % UI_CH_PORTRAIT_TARGETS]) << i;

    const HGrTexture before = p.targets[0];
    DdiRecordLoseDevice(GrDeviceGetDefaultId());
    Tick(16);
    // The tick handles the lost device, but p keeps its old reset count until the next render
    // compares the two. That render is what rebuilds the targets.
    ASSERT_NE(GrDeviceGetResetCount(nullptr), p.resetCount);
    const HGrMaterial material = UiChPortraitRender(&p, card);
    EXPECT_TRUE(p.on);
    EXPECT_EQ(p.resetCount, GrDeviceGetResetCount(nullptr));
    EXPECT_NE(p.targets[0], before);
    // After a render, nextTarget is the index just drawn to, not the one that follows.
    EXPECT_EQ(material, p.materials[p.nextTarget]);

    // A reset after which the targets fail their test turns portraits off.
    DdiRecordLoseDevice(GrDeviceGetDefaultId());
    Tick(16);
    // Injected after the tick and directly before the render, so that the failure meets the test
    // of the rebuilt targets. One failed target is enough to drop all of them.
    DdiRecordInjectStatus(DDI_CMD_SET_RENDER_TARGET, DDI_ERR_UNSUPPORTED, 1);
    EXPECT_EQ(UiChPortraitRender(&p, card), nullptr);
    EXPECT_FALSE(p.on);
    EXPECT_EQ(Targets(p), 0u);
    UiChCardDestroy(card);
    UiChPortraitsRelease(&p);
}

TEST_F(UiChCardTest, ATargetThatCannotBeMadeCurrentLeavesPortraitsOff) {
    SetCaps(UI_CH_PORTRAIT_CAPS);
    // Has to be queued before the initialization, which tries the targets out as it makes them.
    DdiRecordInjectStatus(DDI_CMD_SET_RENDER_TARGET, DDI_ERR_UNSUPPORTED, 1);
    UiChPortraits p;
    UiChPortraitsInit(&p);
    EXPECT_FALSE(p.on);
    EXPECT_EQ(Targets(p), 0u);
    EXPECT_NE(p.emptyMaterial, nullptr);
    UiChPortraitsRelease(&p);
}

// The camera as the back end receives it, against the reference's left-handed look-at and
// frustum (near plane at 1/1024 of the far distance, as the graphics core places it): at the head
// point, and at (0, 0, -60) without one.
TEST_F(UiChCardTest, PortraitCameraMatchesTheReference) {
    const Coord3f head = {12, -7, -95};
    // 0.21055 is the full view angle in radians, so half of it gives the half extent at the far
    // plane: 1000 * tan(0.105275) is about 105.67. Scaled to the near plane at 1000 / 1024, about
    // 0.977, this is about 0.103. The same extent serves both axes, so the view is square.
    const float farDist = 1000, n = farDist / 1024, half = farDist * tanf(0.21055f / 2);
    const glm::mat4 refProj = glm::frustumLH_ZO(-half * n / farDist, half * n / farDist, -half * n / farDist,
                                                half * n / farDist, n, farDist);
    for (const Coord3f *point : {&head, static_cast<const Coord3f *>(nullptr)}) {
        SCOPED_TRACE(point ? "head" : "no head");
        const glm::vec3 target = point ? glm::vec3(point->x, point->y, point->z) : glm::vec3(0, 0, -60);
        // The eye keeps a fixed offset from the target. For the head (12, -7, -95) it stands at
        // (12, 70.077, -67.272), and without a head at (0, 77.077, -32.272). Up is negative z.
        const glm::vec3 eye = target + glm::vec3(0, 77.077f, 27.728f);
        const glm::mat4 refView = glm::lookAtLH(eye, target, glm::vec3(0, 0, -1));
        // Both stacks are pushed so that the camera replaces just the top entries; the pops at the
        // end of the pass restore what was there.
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        UiChPortraitSetCamera(point);
        float view[16], proj[16];
        Coord3f outEye;
        u32 viewId = 0;
        float depth = 0;
        unsigned occluders = 0;
        const float(*planes)[4] = nullptr;
        const float(*occluderPlanes)[4] = nullptr;
        // Only viewId is used further on, as the key for the matrices. The other outputs are there
        // because the call fills them.
        GrViewGetInfo(GrTransformGetViewObject(), &viewId, &planes, &depth, &occluders, &occluderPlanes);
        GrDeviceGetCallbacks()->GrViewGetMatrices(viewId, view, proj, &outEye);
        EXPECT_NEAR(outEye.x, eye.x, 1e-3f);
        EXPECT_NEAR(outEye.y, eye.y, 1e-3f);
        EXPECT_NEAR(outEye.z, eye.z, 1e-3f);
        // Points spread through the volume in front of the eye.
        for (int i = 0; i < 27; ++i) {
            // Reads i as three base-3 digits, which gives a 3 x 3 x 3 grid with steps of -4, 0 and
            // 4. For i = 5 the offset is (4, 0, -4).
            const glm::vec3 offset((i % 3 - 1) * 4.0f, (i / 3 % 3 - 1) * 4.0f, (i / 9 - 1) * 4.0f);
            const glm::vec3 p = target + offset;
            const glm::vec3 got = Ndc(view, proj, p), want = Ndc(&refView[0][0], &refProj[0][0], p);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], want[k], 1e-4f) << i << " axis " << k;
        }
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
}

// The band along the bottom: 502-unit parts at both ends and the middle stretched, or two halves
// of a frame narrower than 1,004; u inset by 1/512 at the outer edges.
TEST_F(UiChCardTest, BandGeometry) {
    // x1 and x2 are the inner edges. At 1200 the right part starts at 1200 - 502 = 698. At 900 two
    // parts of 502 do not fit, so both edges meet in the middle at 450. At 1004 they meet at 502,
    // the border between the two rules.
    const struct {
        float width;
        float x1, x2;
    } cases[] = {{1200, 502, 698}, {900, 450, 450}, {1004, 502, 502}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        // Set before the frame is created, so the painter is in place when the tick paints.
        s_paint = [](FrameId id, const FrameMsgPaint *paint) { UiChSelectorPaintBand(id, paint); };
        const FrameId f = Place(FrameCreate(0, 0, 9, BandPainterProc, nullptr, nullptr), 0, 0, c.width, 600);
        Tick(0);
        const HGrModel *models;
        ASSERT_EQ(FrameGetLayerModels(f, 0, &models), 1u);
        u32 count = 0, indexCount = 0, limit = 0, fvf = 0;
        const void *data = nullptr;
        const u16 *indices = nullptr;
        const u32 geoset = GrModelFromHandle(models[0])->m_submodel[0].geosetId;
        GrGeosetGetVertexInfo(geoset, &count, &data, &fvf);
        GrGeosetGetIndexInfo(geoset, &indexCount, &indices, &limit);
        EXPECT_EQ(fvf, u32(GR_FVF_POSITION | GR_FVF_TEXCOORD0));
        // Four columns of two vertices make 8, and three quads of two triangles make 18 indices.
        // The numbers stay the same for the narrow cases, where the middle quad has no width.
        ASSERT_EQ(count, 8u);
        EXPECT_EQ(indexCount, 18u);
        std::vector<std::vector<float>> got, want;
        const float *v = static_cast<const float *>(data);
        // Each vertex is five floats, three for the position and two for the texture, as the
        // format checked above says.
        for (unsigned i = 0; i < 8; ++i, v += 5)
            got.push_back({v[0], v[1], v[2], v[3], v[4]});
        // Both inner columns use u = 0.5, so the middle part stretches a single column of the
        // texture however wide the frame is. In the loop, v is 1 at y = 0 and 0 at y = 256.
        const float xs[4] = {0, c.x1, c.x2, c.width}, us[4] = {1.0f / 512, 0.5f, 0.5f, 511.0f / 512};
        for (unsigned col = 0; col < 4; ++col) {
            want.push_back({xs[col], 0, 0, us[col], 1});
            want.push_back({xs[col], 256, 0, us[col], 0});
        }
        // Both lists are sorted because the order of the vertices in the geoset is not part of the
        // check. The values themselves must match exactly.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        FrameDestroy(f);
    }
}

}  // namespace ui_ch_card_test
