// The choice of device form: the GL device by default, the null device by name or, with one log
// line saying why, where GL cannot start; a named form never falls back.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Gfx/Gl/GfxGl.h"
#include "Tests/Platform/Gfx/Gl/PinMesa.h"
#include "Tests/TestSupport.h"

namespace {

// The variable's value to put back, or its absence.
struct SavedEnv {
    const char *name;
    bool set;
    std::string value;
};

class GfxFactoryChoice : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char *name : {"VY_GFX", "SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
            const char *v = getenv(name);
            m_saved.push_back({name, v != nullptr, v ? v : ""});
        }
        PinMesa();
        GfxGlRegister();
    }
    void TearDown() override {
        for (const SavedEnv &s : m_saved) {
            if (s.set)
                setenv(s.name, s.value.c_str(), 1);
            else
                unsetenv(s.name);
        }
    }
    static void Set(const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Whether GL starts on the off-screen video driver here.
    static bool GlStartsOffscreen() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        char why[256] = "";
        IGfxFactory *gl = GfxGlTryCreateFactory(why, sizeof(why));
        if (gl)
            gl->Release();
        return gl != nullptr;
    }

    std::vector<SavedEnv> m_saved;
};

enum Made { MADE_NONE, MADE_NULL, MADE_GL };

TEST_F(GfxFactoryChoice, DefaultIsGlAndFallsBackToNullWithOneLineWhereGlCannotStart) {
    const bool gl = GlStartsOffscreen();
    struct Case {
        const char *vyGfx;  // nullptr: unset
        const char *video;  // SDL_VIDEODRIVER
        bool needsGl;       // the row needs GL on the off-screen driver
        Made made;
        const char *line;   // a piece of the one line logged, nullptr for no line
    };
    const Case cases[] = {
        {nullptr, "offscreen", true, MADE_GL, nullptr},
        {"", "offscreen", true, MADE_GL, nullptr},
        {nullptr, "dummy", false, MADE_NULL, "null device, which shows nothing: SDL's video driver is \"dummy\""},
        {"", "dummy", false, MADE_NULL, "null device, which shows nothing: SDL's video driver is \"dummy\""},
        // No display: the X11 driver without DISPLAY cannot start video at all.
        {nullptr, "x11", false, MADE_NULL, "null device, which shows nothing: No video for OpenGL"},
        {"null", "offscreen", false, MADE_NULL, nullptr},
        {"null", "dummy", false, MADE_NULL, nullptr},
        // Named, GL reports its failure and gives a factory of no adapters: nothing is hidden.
        {"gl", "dummy", false, MADE_GL, "No OpenGL window on this video driver"},
        {"vulkan", "offscreen", false, MADE_NONE, "Graphics device layer \"vulkan\" is not available"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("VY_GFX=") + (c.vyGfx ? c.vyGfx : "(unset)") + " SDL_VIDEODRIVER=" + c.video);
        if (c.needsGl && !gl)
            continue;
        Set("VY_GFX", c.vyGfx);
        Set("SDL_VIDEODRIVER", c.video);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        CTestLog log;
        IGfxFactory *factory = GfxCreateFactory();
        const std::vector<std::string> lines = log.Take();
        switch (c.made) {
        case MADE_NONE: EXPECT_FALSE(factory); break;
        case MADE_NULL:
            ASSERT_TRUE(factory);
            EXPECT_FALSE(factory->NeedsGlWindow());
            EXPECT_EQ(factory->GetAdapterCount(), 1u);
            break;
        case MADE_GL:
            ASSERT_TRUE(factory);
            EXPECT_TRUE(factory->NeedsGlWindow());
            EXPECT_EQ(factory->GetAdapterCount(), c.vyGfx && !strcmp(c.vyGfx, "gl") ? 0u : 1u);
            break;
        }
        // Lines of GL's own start (its version, at debug level) aside, the one line or none.
        std::vector<std::string> said;
        for (const std::string &line : lines)
            if (line.rfind("GL_VERSION", 0))
                said.push_back(line);
        if (c.line) {
            ASSERT_EQ(said.size(), 1u) << (said.empty() ? "" : said[0]);
            EXPECT_NE(said[0].find(c.line), std::string::npos) << said[0];
        } else {
            EXPECT_TRUE(said.empty()) << said[0];
        }
        if (factory)
            factory->Release();
    }
}

}  // namespace
