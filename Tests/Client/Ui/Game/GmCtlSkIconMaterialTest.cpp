// The skill icon's two compiled materials on the null device: both load and validate on an
// adapter without pixel programs (as the OpenGL device reports itself), drawn there by their
// fixed-function layers, and on a ps_1_1 adapter, which makes their pixel programs; the grey one
// wants its fallback texture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/GmCtlSkIconMaterial.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Platform/Gfx/GfxNull.h"
#include "Tests/PropFixture.h"

namespace GmCtlSkIconMaterialTestNs {

HGrTexture Solid(u32 argb) {
    u32 texels[16];
    for (u32 &t : texels)
        t = argb;
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}

// The lines logged while it lives.
class LogLines {
public:
    LogLines() : m_queue(LogQueueCreate(0)) {}
    ~LogLines() { LogQueueDestroy(m_queue); }
    std::string All() {
        unsigned severity;
        while (const char16_t *text = LogQueueRead(m_queue, &severity)) {
            for (const char16_t *p = text; *p; ++p)
                m_text += char(*p);
            m_text += '\n';
        }
        return m_text;
    }

private:
    LogQueue m_queue;
    std::string m_text;
};

class GmCtlSkIconMaterialTest : public PropContextTest, public testing::WithParamInterface<const char *> {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
        GfxNullSetProfile(GfxNullProfileGet(GetParam()));
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        ASSERT_TRUE(m_device);
        GrDeviceSetDefault(m_device);
        GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_SHADER_LEVEL, 3);
        GrDevicePresent(m_device);
        m_icon = Solid(0xFFFF0000);
        m_frames = Solid(0x800000FF);
        m_fallback = Solid(0xC0404040);
    }
    void TearDown() override {
        HandleCloseSafe(m_icon);
        HandleCloseSafe(m_frames);
        HandleCloseSafe(m_fallback);
        if (m_device)
            HandleClose(m_device);
        GfxNullReset();
        PropContextTest::TearDown();
    }
    static bool Programs() { return std::string(GetParam()) == "ps11"; }
    static unsigned Count(const std::string &log, const std::string &what) {
        unsigned n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    }

    HGrDevice m_device = nullptr;
    HGrTexture m_icon = nullptr, m_frames = nullptr, m_fallback = nullptr;
};

TEST_P(GmCtlSkIconMaterialTest, BothLoadAndValidate) {
    LogLines log;
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "normal");
        const unsigned before = Count(GfxNullLog(), "CreatePixelShader");
        HGrMaterial material = GmCtlSkIconMaterialCreate(m_icon, m_frames, grey ? m_fallback : nullptr);
        ASSERT_TRUE(material);
        CGrMaterial *object = GrMaterialFromHandle(material);
        EXPECT_TRUE(GrMaterialIsValid(object));
        EXPECT_TRUE(GrDeviceValidateMaterial(nullptr, material));
        // Only the ps_1_1 adapter takes the program; the other draws the layers.
        EXPECT_EQ(Count(GfxNullLog(), "CreatePixelShader") - before, Programs() ? 1u : 0u) << GfxNullLog();
        HandleClose(material);
    }
    // Texture counts, kinds and the compiled technique all agree with what the device takes.
    EXPECT_EQ(log.All(), "");
}

TEST_P(GmCtlSkIconMaterialTest, TheGreyMaterialWithoutItsFallbackIsRefused) {
    // Two textures where the grey data name three: invalid, never drawn, not fatal.
    unsigned bytes;
    const u8 *data;
    GmCtlSkIconMaterialGetData(TRUE, &bytes, &data);
    const HGrTexture two[2] = {m_icon, m_frames};
    HGrMaterial material = GrMaterialCreateFromData(bytes, data, 2, two, 0, nullptr, GM_CTL_SK_ICON_MATERIAL_FLAGS);
    ASSERT_TRUE(material);
    EXPECT_FALSE(GrMaterialIsValid(GrMaterialFromHandle(material)));
    EXPECT_FALSE(GrDeviceValidateMaterial(nullptr, material));
    HandleClose(material);
}

INSTANTIATE_TEST_SUITE_P(Adapters, GmCtlSkIconMaterialTest, testing::Values("gl", "ps11"));

}  // namespace GmCtlSkIconMaterialTestNs
