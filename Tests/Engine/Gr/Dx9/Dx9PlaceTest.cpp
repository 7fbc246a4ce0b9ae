// The game window's placement for each mode, with scripted monitors.
#include <gtest/gtest.h>

#include "Engine/Gr/Dx9/Dx9Place.h"

namespace {

// Baseline input that each case edits. The work area is 40 rows shorter than the monitor, so a
// result of 1040 or 1080 shows which rectangle was used.
DxPlaceInput Windowed() {
    DxPlaceInput in{};
    in.mode = DX_MODE_WINDOWED;
    in.desktopWidth = 1920;
    in.desktopHeight = 1080;
    in.clientWidth = 800;
    in.clientHeight = 600;
    in.hasMonitor = true;
    in.monitor = {0, 0, 1920, 1080};
    in.monitorWork = {0, 0, 1920, 1040};
    in.storedWork = {0, 0, 1920, 1040};
    in.frameTop = 30;
    return in;
}

TEST(Dx9Place, ClientRectangleByModeAndMonitor) {
    struct Case {
        const char *name;
        // A plain function pointer takes only lambdas without captures, so a case can change
        // nothing but the input it is handed.
        void (*setup)(DxPlaceInput &);
        DxRect expect;
    };
    const Case cases[] = {
        {"borderless 1 fills the work area", [](DxPlaceInput &in) { in.borderless = 1; },
         {0, 0, 1920, 1040}},
        {"borderless 2 fills the monitor", [](DxPlaceInput &in) { in.borderless = 2; },
         {0, 0, 1920, 1080}},
        {"metrics place the window",
         [](DxPlaceInput &in) {
             in.hasX = in.hasY = in.hasWidth = in.hasHeight = true;
             in.x = 100, in.y = 200, in.width = 1024, in.height = 768;
         },
         {100, 200, 1024, 768}},
        {"too large is cut to the work area less the frame top",
         [](DxPlaceInput &in) {
             in.hasWidth = in.hasHeight = true;
             // The height loses the 30 rows of frame top: 1040 - 30 = 1010, with the client
             // starting at y 30.
             in.width = 2500, in.height = 1500;
         },
         {0, 30, 1920, 1010}},
        {"far left keeps the frame top's width inside",
         [](DxPlaceInput &in) {
             in.hasX = in.hasY = true;
             // The left limit is 30 - 800 = -770, which leaves the last 30 client columns on the
             // monitor.
             in.x = -5000, in.y = 100;
         },
         {30 - 800, 100, 800, 600}},
        {"far right and low are pulled back",
         [](DxPlaceInput &in) {
             in.hasX = in.hasY = true;
             // At y 1040 the client starts just below the work area, so the 30 rows of frame above
             // it are still inside.
             in.x = 5000, in.y = 5000;
         },
         {1920 - 30, 1040, 800, 600}},
        {"a second monitor's work area",
         [](DxPlaceInput &in) {
             in.monitor = {1920, 0, 1280, 1024};
             // storedWork still describes the first monitor, so the expected x of 1150 can only
             // come from this rectangle.
             in.monitorWork = {1920, 0, 1280, 1000};
             in.hasX = in.hasY = true;
             in.x = 0, in.y = 0;
         },
         {1920 + 30 - 800, 30, 800, 600}},
        {"borderless top keeps x",
         [](DxPlaceInput &in) {
             in.settingsMask = DX_SETTINGS_BORDERLESS_TOP;
             in.hasX = in.hasY = true;
             // Only y is forced, from 500 to the frame top's 30; x escapes the limit of -770.
             in.x = -5000, in.y = 500;
         },
         {-5000, 30, 800, 600}},
        {"a child window has no frame top",
         [](DxPlaceInput &in) {
             in.hasParent = true;
             in.hasHeight = true;
             // Without a frame top the full 1040 rows are available and y stays 0.
             in.height = 2000;
         },
         {0, 0, 800, 1040}},
        {"a fixed-size window keeps its size and place beyond the work area",
         [](DxPlaceInput &in) {
             in.fixedSize = true;
             in.monitor = {0, 0, 1024, 768};
             in.monitorWork = in.storedWork = {0, 0, 1024, 768};
             in.hasX = in.hasY = in.hasWidth = in.hasHeight = true;
             // y stays 0 here too, although frameTop is still 30.
             in.x = 0, in.y = 0, in.width = 1280, in.height = 1024;
         },
         {0, 0, 1280, 1024}},
        {"no monitor: no clamping of position",
         [](DxPlaceInput &in) {
             in.hasMonitor = false;
             in.hasX = true;
             in.x = -5000;
         },
         {-5000, 0, 800, 600}},
        {"full screen takes the desktop mode",
         [](DxPlaceInput &in) {
             in.mode = DX_MODE_FULLSCREEN;
             // Set to show that the mode wins: borderless 1 in a window would give a height of
             // 1040.
             in.borderless = 1;
         },
         {0, 0, 1920, 1080}},
        {"hidden starts at 256 square", [](DxPlaceInput &in) { in.mode = DX_MODE_HIDDEN; },
         {0, 0, 256, 256}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh baseline for each case keeps one case's edits out of the next.
        DxPlaceInput in = Windowed();
        c.setup(in);
        DxRect r = DxPlaceClient(in);
        EXPECT_EQ(r.x, c.expect.x);
        EXPECT_EQ(r.y, c.expect.y);
        EXPECT_EQ(r.width, c.expect.width);
        EXPECT_EQ(r.height, c.expect.height);
    }
}

}  // namespace
