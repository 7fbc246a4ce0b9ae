// The skill icon's two materials drawn on the OpenGL device (Mesa's software rasteriser through
// SDL's off-screen driver): an opaque green icon under a half-transparent blue frame, normal and
// grey, at the centre of each icon. At shader level 0 the device draws their fixed-function form,
// checked against the closed form of the alpha-blended layers; at level 3 their pixel programs
// (which the device translates), checked against the programs' formulas. Without GL here the
// test skips.
#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Client/Ui/Game/GmCtlSkIconMaterial.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTransform.h"
#include "Tests/FrameGlHost.h"

namespace GmCtlSkIconMaterialGlTestNs {

constexpr u32 kIcon = 0xFF00FF00, kFrames = 0x800000FF, kFallback = 0xC0404040;

HGrTexture Solid(u32 argb) {
    u32 texels[16];
    for (u32 &t : texels)
        t = argb;
    const Coord2u dims = {4, 4};
    void *levels[1] = {texels};
    return GrTextureCreate(levels, GR_FORMAT_ARGB8888, &dims, 1, 0);
}

HGrMaterial &Material(int grey) {
    static HGrMaterial materials[2];
    return materials[grey];
}

// A unit quad with the icon's two coordinate sets, scaled to the frame.
template <int kGrey>
int IconProc(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        struct Vertex {
            float x, y, z, u0, v0, u1, v1;
        };
        const Vertex vertices[4] = {
            {0, 0, 0, 0, 1, 0, 1}, {1, 0, 0, 1, 1, 1, 1}, {0, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 1, 0, 1, 0}};
        static const u16 kIndices[6] = {0, 2, 1, 1, 2, 3};
        HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0 | (GR_FVF_TEXCOORD0 << 1), vertices,
                                          6, kIndices, 0);
        HGrMaterial material = Material(kGrey);
        HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
        GrModelSetRenderLayer(model, 6);
        const Coord3f scale = {paint->clientWidth, paint->clientHeight, 1};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleVec(GR_TRANSFORM_WORLD, &scale);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameAddModels(hdr->frameId, 1, &model, 5);
        HandleClose(model);
        HandleClose(geoset);
        return 1;
    }
    return FrameDefProc(hdr, data, result);
}

float Channel(u32 argb, unsigned shift) {
    return float(argb >> shift & 0xFF);
}
float Alpha(u32 argb) {
    return Channel(argb, 24) / 255;
}
// dst with src blended over it by src's alpha, per channel.
void Over(float dst[3], u32 src) {
    const float a = Alpha(src);
    for (unsigned c = 0; c < 3; ++c)
        dst[c] = Channel(src, 16 - 8 * c) * a + dst[c] * (1 - a);
}

// The program form: c = icon x icon.a; grey: c = 0.25 c + 0.75 dot(c, luminance); then the frame
// by its alpha. The model's alpha (1) is the output's.
void Program(float dst[3], bool grey) {
    float c[3];
    for (unsigned i = 0; i < 3; ++i)
        c[i] = Channel(kIcon, 16 - 8 * i) * Alpha(kIcon);
    if (grey) {
        const float l = 0.2125f * c[0] + 0.7154f * c[1] + 0.0721f * c[2];
        for (float &v : c)
            v = 0.25f * v + 0.75f * l;
    }
    const float a = Alpha(kFrames);
    for (unsigned i = 0; i < 3; ++i)
        dst[i] = Channel(kFrames, 16 - 8 * i) * a + c[i] * (1 - a);
}

class GmCtlSkIconMaterialGl : public FrameGlHost, public testing::WithParamInterface<u32> {};

TEST_P(GmCtlSkIconMaterialGl, BlendIconFallbackAndFrame) {
    const u32 level = GetParam();
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_SHADER_LEVEL, level);
    Tick(0);
    HGrTexture icon = Solid(kIcon), frames = Solid(kFrames), fallback = Solid(kFallback);
    Material(0) = GmCtlSkIconMaterialCreate(icon, frames, nullptr);
    Material(1) = GmCtlSkIconMaterialCreate(icon, frames, fallback);
    ASSERT_TRUE(GrDeviceValidateMaterial(nullptr, Material(0)));
    ASSERT_TRUE(GrDeviceValidateMaterial(nullptr, Material(1)));
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const float unit = screen.x / kSize;
    for (u32 grey = 0; grey < 2; ++grey) {
        const FrameId id = FrameCreate(0, 0, 10 + grey, grey ? IconProc<1> : IconProc<0>, nullptr, nullptr);
        const Coord2f pos = {(8 + 64 * float(grey)) * unit, 40 * unit}, size = {48 * unit, 48 * unit};
        FrameSetRectAnchored(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
    Tick(0);
    const std::vector<u32> pixels = Tick(0);
    ASSERT_EQ(pixels.size(), size_t(kSize) * kSize);
    for (u32 grey = 0; grey < 2; ++grey) {
        SCOPED_TRACE(grey ? "grey" : "normal");
        float expected[3] = {Channel(kBackground, 16), Channel(kBackground, 8), Channel(kBackground, 0)};
        if (level) {
            Program(expected, grey);
        } else {
            Over(expected, kIcon);
            if (grey)
                Over(expected, kFallback);
            Over(expected, kFrames);
        }
        const u32 x = 32 + 64 * grey, y = kSize / 2;
        const u32 got = pixels[y * kSize + x];
        for (unsigned c = 0; c < 3; ++c)
            EXPECT_NEAR(Channel(got, 16 - 8 * c), expected[c], 3) << std::hex << got << " channel " << c;
    }
    HandleClose(Material(0));
    HandleClose(Material(1));
    Material(0) = Material(1) = nullptr;
    HandleClose(icon);
    HandleClose(frames);
    HandleClose(fallback);
}

INSTANTIATE_TEST_SUITE_P(ShaderLevels, GmCtlSkIconMaterialGl, testing::Values(0u, 3u));

}  // namespace GmCtlSkIconMaterialGlTestNs
