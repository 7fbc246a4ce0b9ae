// The model view drawn by the frame system on the OpenGL device (Mesa's software rasteriser
// through SDL's off-screen driver) against a golden image: a 128 x 128 window holding a view set up
// as a typical preview. Without GL here the test skips with the reason.
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Gr/GrImage.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/FrameGlHost.h"

namespace Ctl3dModelGlTestNs {

namespace {

using namespace mdltest;

constexpr u32 kSize = FrameGlHost::kSize;
constexpr u32 kBackground = FrameGlHost::kBackground;

// An 8 x 8 checker of squares of 2 texels, as a TGA under the name given.
void WriteChecker(const std::string &path) {
    const Coord2u dims{8, 8};
    void *image = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *texels = static_cast<u32 *>(static_cast<void **>(image)[0]);
    for (u32 y = 0; y < 8; ++y)
        for (u32 x = 0; x < 8; ++x)
            texels[y * 8 + x] = ((x / 2 + y / 2) & 1) ? 0xFFC03020 : 0xFFF0E8C0;
    const std::string tga = path + ".tga";
    ASSERT_TRUE(GrImageSave(TestU16(tga).c_str(), image, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(image);
    ASSERT_EQ(rename(tga.c_str(), path.c_str()), 0);
}

// A square pyramid on the plane y = 0, its base 10 across and its apex 5 towards +y, so the
// preview's eye on the +y axis looks down on it. Each side is flat (its own normal) and carries the
// checker through a lit layer (texture modulated by the diffuse colour): under the preview's light
// two sides are lit and two show only the ambient.
CBytes Pyramid() {
    struct V {
        float x, y, z;
    };
    const V apex = {0, 5, 0};
    const V a = {-5, 0, -5}, b = {5, 0, -5}, c = {5, 0, 5}, d = {-5, 0, 5};
    const float r = 0.70710678f;
    // Wound clockwise as the eye sees them.
    const struct {
        V left, right, normal;
    } sides[] = {{a, d, {-r, r, 0}}, {d, c, {0, r, r}}, {c, b, {r, r, 0}}, {b, a, {0, r, -r}}};
    CBytes g;
    g.U32(MDL_FILE_VERSION).Zero(80);
    g.Put(24, 1, 1).Put(28, 1, 1).Put(68, 1);
    g.U8(0).U8(0).U32(0).U8(0).U8(1);        // material: one layer
    g.U16(0x0A).U8(0).U32(0).U8(0).U8(0);    // lit, texture 0
    g.U16(0).U16(0).U32(12).U32(12).U32(12);
    g.U32(12).U32(0x15).U32(1).U32(1).U32(0);  // position, normal, texture set 0
    for (u32 i = 0; i < 12; ++i)
        g.U16(i);
    for (const auto &s : sides) {
        const V corners[3] = {apex, s.left, s.right};
        const float uv[3][2] = {{0.5f, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < 3; ++i)
            g.F32(corners[i].x).F32(corners[i].y).F32(corners[i].z)
                .F32(s.normal.x).F32(s.normal.y).F32(s.normal.z)
                .F32(uv[i][0]).F32(uv[i][1]);
    }
    g.U32(1).U32(0);  // one group of one transform: the bone's slot
    return g;
}

using Ctl3dModelGl = FrameGlHost;

// The view takes the window's middle 96 x 96 pixels; around it the background stays as it was.
TEST_F(Ctl3dModelGl, TypicalPreviewMatchesItsImage) {
    WriteChecker(m_dir.File("checker.tga"));
    const std::string file = m_dir.File("pyramid.mdl");
    TestWriteFile(file, Riff({{MDL_CHUNK_TEXTURE_NAMES, NameList({u"checker.tga"})},
                              {MDL_CHUNK_GEOMETRY, Pyramid()},
                              {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const float unit = screen.x / kSize;
    const FrameId view = FrameCreate(0, FRAME_STYLE_CLIP_CHILDREN, 1, Ctl3dModelProc, nullptr, nullptr);
    const Coord2f pos = {16 * unit, 16 * unit}, size = {96 * unit, 96 * unit};
    FrameSetRectAnchored(view, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const Coord3f eye = {0, 39.5f, 0}, direction = {1, -1, -1};
    const u8 white[3] = {255, 255, 255};
    Ctl3dModelSetEye(view, &eye);
    Ctl3dModelSetLight(view, &direction, white, 0.75f, white, 0.1f);
    Ctl3dModelSetModel(view, TestU16(file).c_str());

    Tick(16);
    const std::vector<u32> image = Tick(16);
    ASSERT_EQ(image.size(), size_t(kSize) * kSize);
    // The corners are outside the view; the middle is the apex.
    EXPECT_EQ(image[0], kBackground);
    EXPECT_EQ(image[kSize * kSize - 1], kBackground);
    EXPECT_NE(image[kSize * kSize / 2 + kSize / 2], kBackground);
    EXPECT_TRUE(GfxGoldenCompare("ModelViewPreview", image, kSize, kSize, m_glVersion));
}

}  // namespace

}  // namespace Ctl3dModelGlTestNs
