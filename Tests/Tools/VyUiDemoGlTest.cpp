// VyUiDemo's golden scene on the OpenGL device (Mesa, SDL's off-screen driver): the top-left
// 128 x 128 pixels of its 1024 x 768 back buffer against a golden image. Without GL here the test
// skips with the reason.
#include <spawn.h>
#include <stdint.h>
#include <string.h>
#include <sys/wait.h>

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

class VyUiDemoGl : public CGlDeviceTest {};

TEST_F(VyUiDemoGl, GoldenSceneMatchesItsImage) {
    CTestDir dir;
    const std::string capture = dir.File("golden.bmp");
    // Mesa's driver is unloaded before the leak check could name what it holds.
    std::vector<std::string> env = {"SDL_VIDEODRIVER=offscreen", "VY_GFX=gl", "ASAN_OPTIONS=detect_leaks=0"};
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.rfind("ASAN_OPTIONS=", 0))
            env[2] = entry + ":detect_leaks=0";
        else if (entry.rfind("SDL_VIDEODRIVER=", 0) && entry.rfind("VY_GFX=", 0))
            env.push_back(entry);
    }
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const char *argv[] = {VY_UIDEMO_PATH, "--scene", "golden", "--frames", "3", "--capture", capture.c_str(),
                          nullptr};
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char **>(argv), envp.data()), 0);
    int status = -1;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::vector<u32> image = ReadBmpCrop(TestReadFile(capture), kCrop, kCrop);
    ASSERT_EQ(image.size(), size_t(kCrop) * kCrop);
    EXPECT_TRUE(GfxGoldenCompare("UiScene", image, kCrop, kCrop, m_glVersion));
}

}  // namespace
