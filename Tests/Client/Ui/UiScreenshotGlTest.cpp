// Screenshots of the OpenGL device (Mesa, off-screen): a back buffer cleared to one colour comes
// back from the JPEG file as Pillow decodes it (within 3 per channel) and from the BMP file exactly.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "Base/Os/Install/Install.h"
#include "Client/Param/Param.h"
#include "Client/Ui/UiScreenshot.h"
#include "Client/World/World.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/GrDevice.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace UiScreenshotGlTestNs {
namespace {

// Each test clears the back buffer to one colour, lets the screenshot code write it to disk and
// compares the pixels of that file. The fixture picks the off-screen OpenGL back end, sizes the
// windowed mode and points the data folder at a temporary directory, so a shot lands there under a
// known name. Both tests take the shot through Shoot and differ in the BMP flag and in how they
// decode the result.
constexpr u32 kWidth = 96, kHeight = 64;
// The three channels all differ, so an exchange of red and blue on the way to the file would show.
constexpr u32 kColor = 0xFF3C78B4;   // r 60, g 120, b 180

void NoChat(u32, const char16_t *) {}

class UiScreenshotGl : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        PinMesa();
        // SDL reads its driver name when video starts, so the variable has to be set before the
        // device is created.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("VY_GFX", "gl", 1);
        GfxGlRegister();
        IDxD3dUnloadForTest();
        m_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!m_device)
            GTEST_SKIP() << "no OpenGL device on the off-screen video driver";
        GrDeviceSetDefault(m_device);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, kWidth);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, kHeight);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        if (!GrDeviceValidate(m_device))
            GTEST_SKIP() << "no OpenGL 4.5 game window on the off-screen video driver";
        setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
        InstallResetForTest();
        static const char *const kTexts[INSTALL_STRINGS] = {"Veyrmont"};
        static const u32 kGameId[4] = {1, 2, 3, 4};
        InstallInitialize(kTexts, kGameId);
        m_procs = *WorldGetProcs();
        WorldProcs procs = m_procs;
        procs.commPostText = NoChat;
        WorldSetProcs(&procs);
    }
    void TearDown() override {
        // After a skip for want of a device the pointer is still null, and none of the steps in
        // this block were reached by SetUp.
        if (m_device) {
            WorldSetProcs(&m_procs);
            ParamSetFlag(PARAM_BMP, 0);
            InstallResetForTest();
            unsetenv("XDG_DATA_HOME");
            HandleClose(m_device);
        }
        IDxD3dUnloadForTest();
        setenv("VY_GFX", "null", 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        PropContextTest::TearDown();
    }
    // The order matters: the clear has to fall between the two calls, because the finishing call
    // saves what the device has drawn by then.
    void Shoot() {
        UiScreenBeginCapture(TRUE);
        GrDeviceClear(m_device, 7, &kColor);
        UiScreenFinishCapture();
    }
    // The folder name repeats the first text that SetUp hands to InstallInitialize.
    std::string Shot(const char *name) const { return m_dir.Path() + "/Veyrmont/Screens/" + name; }

    HGrDevice m_device = nullptr;
    WorldProcs m_procs{};
    CTestDir m_dir;
};

TEST_F(UiScreenshotGl, TheJpegHoldsTheClearedColour) {
    Shoot();
    // The script reduces the image to the smallest and largest value per channel, so checking two
    // extremes covers every pixel.
    const std::string script = "import sys\nfrom PIL import Image\nim = Image.open('" + Shot("vy001.jpg") +
                               "').convert('RGB')\nw, h = im.size\n"
                               "lo = [255] * 3\nhi = [0] * 3\n"
                               "for p in im.getdata():\n"
                               "    lo = [min(a, b) for a, b in zip(lo, p)]\n"
                               "    hi = [max(a, b) for a, b in zip(hi, p)]\n"
                               "open(sys.argv[1], 'w').write('%d %d %s %s' % (w, h, lo, hi))\n";
    const std::string out = TestPythonOutput(script.c_str());
    int w = 0, h = 0, lo[3] = {}, hi[3] = {};
    // The pattern follows Python's way of printing lists, as in "96 64 [60, 120, 180] [61, 121,
    // 180]". Fewer than eight numbers means the script failed, and its output is then shown.
    ASSERT_EQ(sscanf(out.c_str(), "%d %d [%d, %d, %d] [%d, %d, %d]", &w, &h, &lo[0], &lo[1], &lo[2], &hi[0], &hi[1],
                     &hi[2]),
              8)
        << out;
    EXPECT_EQ(w, int(kWidth));
    EXPECT_EQ(h, int(kHeight));
    const int want[3] = {60, 120, 180};
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(lo[c], want[c] - 3) << c;
        EXPECT_LE(hi[c], want[c] + 3) << c;
    }
}

TEST_F(UiScreenshotGl, TheBmpHoldsItExactly) {
    ParamSetFlag(PARAM_BMP, 1);
    Shoot();
    const std::string bmp = TestReadFile(Shot("vy001.bmp"));
    // BMP rows are padded to a multiple of four bytes; 96 x 3 = 288 already is one.
    const size_t row = (kWidth * 3 + 3) / 4 * 4;
    ASSERT_GE(bmp.size(), 54u);
    u32 offset;
    // Bytes 10 to 13 of a BMP hold the offset of its pixels.
    memcpy(&offset, bmp.data() + 10, 4);
    ASSERT_GE(bmp.size(), offset + row * kHeight);
    // Wrong pixels are counted so that a bad image gives one failure instead of up to 6144. Row
    // order does not matter with a single colour.
    size_t wrong = 0;
    for (u32 y = 0; y < kHeight; ++y)
        for (u32 x = 0; x < kWidth; ++x) {
            const u8 *p = reinterpret_cast<const u8 *>(bmp.data()) + offset + y * row + x * 3;
            wrong += p[0] != 180 || p[1] != 120 || p[2] != 60;   // blue, green, red
        }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace UiScreenshotGlTestNs
