// A card's portrait on the OpenGL device (Mesa's software rasteriser through SDL's off-screen
// driver): the fixture character (Tools/content/mdl.py's character.mdl standing as the skeleton of
// a player composite) over the card's background, rendered into a 128 x 128 target, shown through
// the material the card gets, and read back against a golden image in Tests/Data/Gfx/Char. The
// fixture's untextured parts leave no pixels at the portrait's framing, so the picture is the
// region's background as the target and its material carry it.
// Without GL here the test skips with the reason.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Char/UiChCard.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiChSummary.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Model/Model.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Tests/Client/Composite/CompPlayerFixture.h"
#include "Tests/Client/Ui/UiGlHost.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace ui_ch_portrait_gl_test {

using namespace compplayer;

constexpr u32 kSize = UI_CH_PORTRAIT_SIZE;

// A 32-bit TGA of one colour (rows from the bottom).
std::string SolidTga(u32 side, u32 argb) {
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(side & 0xFF), out[13] = char(side >> 8);
    out[14] = char(side & 0xFF), out[15] = char(side >> 8);
    out[16] = 32, out[17] = 8;
    for (u32 i = 0; i < side * side; ++i)
        for (int shift : {0, 8, 16, 24})
            out += char((argb >> shift) & 0xFF);
    return out;
}

bool StoreFile(u32 fileId, const std::string &bytes) {
    HFile file = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, bytes.data(), unsigned(bytes.size()));
    HandleClose(file);
    return true;
}

class UiChPortraitGlTest : public UiGlHost {
protected:
    UiChPortraitGlTest() : UiGlHost(kSize, kSize, 0xFF808080) {}
    void SetUp() override {
        OpenDevice();
        if (IsSkipped() || HasFatalFailure())
            return;
        GrDevicePresent(m_device);
        ModelSetSyncTextureLoad(TRUE);
        m_models = new mdltest::CTestDefaultArchive(TestU16(m_dir.File("local.dat")), Context());
        ASSERT_TRUE(StoreInterfaceCharacterModels());
        const std::string data = InterfaceCharacterData();
        ASSERT_TRUE(CompositeDataLoadBytes(data.data(), (unsigned)data.size())) << CompositeDataGetError();
        RandomSetSeed(0x1234, 0x5678);
    }
    void TearDown() override {
        if (m_models) {
            CompositeShutdown();
            CompositeDataFree();
        }
        delete m_models;
        ModelViewSet(0, 0, 0, 0, 1, 0);
        ModelSetSyncTextureLoad(FALSE);
        ModelFileCacheDestroy();
        CloseDevice();
    }

    // The material over the whole back buffer, read back as opaque ARGB words, top row first.
    std::vector<u32> Show(HGrMaterial material) {
        struct Vertex {
            float x, y, z, u, v;
        };
        const Vertex vertices[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
        const u16 indices[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
        const u32 white = 0xFFFFFFFF;
        HGrModel quad = GrModelCreate(1, &geoset, &material, nullptr, &white);
        HandleClose(geoset);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(quad, 0);
        const float square[4] = {-1, -1, 1, 1};
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, square, 1);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrModelSetView(quad);
        const u32 background = 0xFF808080;
        GrDeviceClear(m_device, 7, &background);
        GrDeviceRenderModels(m_device, 1, &quad, 0);
        std::vector<u32> pixels(kSize * kSize);
        const u32 dims[2] = {kSize, kSize};
        GrDeviceCaptureScreen(m_device, GR_FORMAT_ARGB8888, dims, pixels.data());
        GrDevicePresent(m_device);
        HandleClose(quad);
        for (u32 &p : pixels)
            p |= 0xFF000000;
        return pixels;
    }

    mdltest::CTestDefaultArchive *m_models = nullptr;
};

TEST_F(UiChPortraitGlTest, TheHeadOverTheCardsBackground) {
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS,
                          GrDeviceGetMetric(m_device, GR_METRIC_CAPS) | UI_CH_PORTRAIT_CAPS);
    // A map of region 0: its background art, one colour.
    u32 map = 1;
    while (map < MISSIONS && ConstMissionGetClientData(map)->region != 0)
        ++map;
    ASSERT_LT(map, MISSIONS);
    ASSERT_TRUE(StoreFile(UiChCardArtForRegion(0), SolidTga(16, 0xFF2060A0)));

    auto *model = new UiChModel;
    model->AddRef();
    model->SetAppearance(CharCliAppearanceMake(CHAR_APPEARANCE_PROFESSION, PROF));
    for (int frame = 0; frame < 4 && CompositeGetPendingCount(); ++frame)
        CompositeUpdate();
    model->Update(0, nullptr);
    TArray<Coord3f> heads;
    model->GetActionPoints(UI_CH_PORTRAIT_HEAD_POINT, &heads, nullptr);
    ASSERT_EQ(heads.Count(), 1u) << "the fixture character has its head point";
    heads.Free();

    CharSummary c = {};
    StrCopy(c.name, u"Portrait", arrsize(c.name));
    UiChSummary s;
    s.mapId = map;
    s.chapter = 1;
    TArray<u8> record;
    s.Encode(&record);
    c.summaryBytes = record.Count();
    std::copy(record.Ptr(), record.Ptr() + record.Count(), c.summary);
    UiChCard *card = UiChCardCreate(&c, model);
    model->Release();

    UiChPortraits portraits;
    UiChPortraitsInit(&portraits);
    ASSERT_TRUE(portraits.on);
    HGrMaterial material = UiChPortraitRender(&portraits, card);
    ASSERT_NE(material, nullptr);
    const std::vector<u32> pixels = Show(material);
    EXPECT_TRUE(GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/Char/", "Portrait", pixels, kSize,
                                   kSize, m_glVersion));
    UiChCardDestroy(card);
    UiChPortraitsRelease(&portraits);
}

}  // namespace ui_ch_portrait_gl_test
