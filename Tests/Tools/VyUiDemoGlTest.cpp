// VyUiDemo's scenes on the OpenGL device (Mesa, SDL's off-screen driver) against golden images:
// the golden scene's top-left 128 x 128 pixels of its 1024 x 768 back buffer, and the login
// dialog's whole 640 x 480 capture. Without GL here the tests skip with the reason.
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Platform/Gfx/GfxGolden.h"
#include "Tests/Platform/Gfx/Gl/GlDeviceFixture.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace {

constexpr u32 kCrop = 128;

// A 24-bit BMP's top-left w x h pixels as ARGB words, top row first; empty when unreadable.
std::vector<u32> ReadBmpCrop(const std::string &bytes, u32 w, u32 h) {
    auto u32At = [&](size_t at) {
        u32 v;
        memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0 || (u32At(28) & 0xFFFF) != 24)
        return {};
    const u32 offset = u32At(10), width = u32At(18);
    const int32_t height = int32_t(u32At(22));
    const u32 rows = u32(height < 0 ? -height : height);
    const size_t pitch = (size_t(width) * 3 + 3) & ~size_t(3);
    if (width < w || rows < h || bytes.size() < offset + pitch * rows)
        return {};
    std::vector<u32> pixels;
    for (u32 y = 0; y < h; ++y) {
        const size_t row = offset + pitch * (height < 0 ? y : rows - 1 - y);
        for (u32 x = 0; x < w; ++x) {
            const u8 *p = reinterpret_cast<const u8 *>(bytes.data()) + row + x * 3;
            pixels.push_back(0xFF000000u | u32(p[2]) << 16 | u32(p[1]) << 8 | p[0]);
        }
    }
    return pixels;
}

class VyUiDemoGl : public CGlDeviceTest {
protected:
    // Runs the demo on the GL device (off-screen) with the arguments and extra environment; its exit status.
    static int Run(std::vector<const char *> args, std::vector<std::string> env) {
        // Mesa's driver is unloaded before the leak check could name what it holds.
        env.insert(env.end(), {"SDL_VIDEODRIVER=offscreen", "VY_GFX=gl", "ASAN_OPTIONS=detect_leaks=0"});
        const size_t asan = env.size() - 1;
        for (char **e = environ; *e; ++e) {
            const std::string entry = *e;
            if (!entry.rfind("ASAN_OPTIONS=", 0))
                env[asan] = entry + ":detect_leaks=0";
            else if (entry.rfind("SDL_VIDEODRIVER=", 0) && entry.rfind("VY_GFX=", 0))
                env.push_back(entry);
        }
        std::vector<char *> envp;
        for (std::string &entry : env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        args.insert(args.begin(), VY_UIDEMO_PATH);
        args.push_back(nullptr);
        pid_t pid;
        if (posix_spawn(&pid, args[0], nullptr, nullptr, const_cast<char **>(args.data()), envp.data()) != 0)
            return -1;
        int status = -1;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + status;
    }
};

TEST_F(VyUiDemoGl, GoldenSceneMatchesItsImage) {
    CTestDir dir;
    const std::string capture = dir.File("golden.bmp");
    ASSERT_EQ(Run({"--scene", "golden", "--frames", "3", "--capture", capture.c_str()}, {}), 0);
    const std::vector<u32> image = ReadBmpCrop(TestReadFile(capture), kCrop, kCrop);
    ASSERT_EQ(image.size(), size_t(kCrop) * kCrop);
    EXPECT_TRUE(GfxGoldenCompare("UiScene", image, kCrop, kCrop, m_glVersion));
}

// The last frame the frame system's own capture saved (640 x 480) after the scene's frames.
std::vector<u32> LastCapture(const CTestDir &dir) {
    std::string last;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        if (entry.path().extension() == ".bmp" && entry.path().filename().string() > last)
            last = entry.path().filename().string();
    return last.empty() ? std::vector<u32>{} : ReadBmpCrop(TestReadFile(dir.File(last.c_str())), 640, 480);
}

// The idle login dialog and the yes/no message box (the box's frames are counted once its texts
// are in).
TEST_F(VyUiDemoGl, SkinnedScenesMatchTheirImages) {
    const char *update = getenv("VY_GOLDEN_UPDATE");
    for (const char *scene : {"login", "msgbox"}) {
        if (TestReadFile(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/" + scene + ".png").empty() &&
            !(update && !strcmp(update, "1"))) {
            ADD_FAILURE() << "no golden Tests/Data/Gfx/" << scene << ".png (VY_GOLDEN_UPDATE=1 takes it)";
            continue;
        }
        CTestDir dir;
        ASSERT_EQ(Run({"--scene", scene, "--frames", "6"}, {"VY_UI_CAPTURE_DIR=" + dir.Path()}), 0);
        const std::vector<u32> image = LastCapture(dir);
        ASSERT_EQ(image.size(), size_t(640) * 480) << scene;
        EXPECT_TRUE(GfxGoldenCompare(scene, image, 640, 480, m_glVersion)) << scene;
    }
}

}  // namespace
