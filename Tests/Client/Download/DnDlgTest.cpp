// The download dialog's controls painted into a buffer of our own, the BC1 decoding against a
// separate model of the block rules, the centring of pictures, and the splash texts.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <vector>

#include "Client/Download/DnSplash.h"

namespace {

constexpr int kW = 64, kH = 32;

class CTestDlg : public CDnDlg {
public:
    CTestDlg() : CDnDlg("Test", kW, kH, FALSE) {}
    // Paints every control over a background of grey g.
    void PaintAll(u8 g) {
        m_buf.assign((size_t)kW * kH * 3, g);
        OnPaint(m_buf.data(), kW);
    }
    u32 At(int x, int y) const {
        const u8 *p = &m_buf[((size_t)y * kW + (size_t)x) * 3];
        return (u32)p[2] << 16 | (u32)p[1] << 8 | p[0];
    }
    std::vector<u8> m_buf;
};

class DnDlg : public ::testing::Test {
protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(DnDlg, PatternBarsAndFrame) {
    CTestDlg dlg;
    const u8 pattern[16] = {0x73, 0x73, 0x73, 9, 0x73, 0x73, 0x73, 9, 0x7D, 0x7D, 0x7D, 9, 0x7D, 0x7D, 0x7D, 9};
    dlg.AddControls({new CDnPattern({0, 0, kW, kH}, pattern, 4), new CDnPercentBar(2, {0, 0, 44, 10}, 0xFF102030, 0xFF102030),
                     new CDnBar(5, {0, 20, 40, 24}, 0xFFFF0000), new CDnFrame({50, 20, 60, 30}, 0xFF00FF00)});
    u32 value = 100;
    dlg.SetControlData(2, &value, 4);
    value = 2048;
    dlg.SetControlData(5, &value, 4);
    dlg.PaintAll(0);
    // Two-pixel stripes from the left edge; the fourth byte is ignored.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dlg.At(x, 15), (x & 2) ? 0x7D7D7Du : 0x737373u) << x;
    // 100 % fills exactly the inner width: 2..41, then the frame at 42, 43.
    EXPECT_EQ(dlg.At(41, 5), 0x102030u);
    EXPECT_EQ(dlg.At(42, 5), 0x102030u);
    EXPECT_EQ(dlg.At(46, 5), 0x7D7D7Du);
    // Half the bar; values above 4096 count as 4096.
    EXPECT_EQ(dlg.At(19, 22), 0xFF0000u);
    EXPECT_NE(dlg.At(20, 22), 0xFF0000u);
    value = 9999;
    dlg.SetControlData(5, &value, 4);
    dlg.PaintAll(0);
    EXPECT_EQ(dlg.At(39, 22), 0xFF0000u);
    // A 2-pixel frame, hollow inside.
    EXPECT_EQ(dlg.At(51, 21), 0x00FF00u);
    EXPECT_NE(dlg.At(52, 22), 0x00FF00u);
    // Replacing the controls keeps the window.
    dlg.ClearControls();
    EXPECT_EQ(dlg.ControlCount(), 0u);
}

TEST_F(DnDlg, PercentBarRoundsToTheInnerWidth) {
    CTestDlg dlg;
    dlg.AddControls({new CDnPercentBar(2, {0, 0, 54, 10}, 0xFFFFFFFF, 0x00000000)});
    // (percent x 50 + 50) / 100 inner pixels from x 2.
    for (u32 percent : {0u, 1u, 50u, 99u, 150u}) {
        dlg.SetControlData(2, &percent, 4);
        dlg.PaintAll(0);
        u32 p = percent > 100 ? 100 : percent;
        int filled = (int)((p * 50 + 50) / 100);
        int x = 2;
        while (x < 52 && dlg.At(x, 3) == 0xFFFFFFu)
            ++x;
        EXPECT_EQ(x - 2, filled) << percent;
    }
}

// The block rules written out separately: 5:6:5 widening, thirds or a half, index 3 transparent.
u32 ModelTexel(u16 c0, u16 c1, unsigned index, bool *transparent) {
    auto ch = [](u16 c, int i) {
        unsigned v = i == 0 ? (c >> 11) & 31 : i == 1 ? (c >> 5) & 63 : c & 31;
        return i == 1 ? (v << 2) | (v >> 4) : (v << 3) | (v >> 2);
    };
    u32 out = 0;
    *transparent = c0 <= c1 && index == 3;
    for (int i = 0; i < 3; ++i) {
        unsigned a = ch(c0, i), b = ch(c1, i), v;
        if (index < 2)
            v = index == 0 ? a : b;
        else if (c0 > c1)
            v = index == 2 ? (2 * a + b + 1) / 3 : (a + 2 * b + 1) / 3;
        else
            v = index == 2 ? (a + b + 1) / 2 : 0;
        out |= v << (16 - 8 * i);
    }
    return out;
}

TEST_F(DnDlg, Bc1BothEndpointOrders) {
    for (auto [c0, c1] : {std::pair<u16, u16>{0xF81F, 0x07E0}, {0x07E0, 0xF81F}, {0x1234, 0x1234}}) {
        u8 block[8] = {(u8)c0, (u8)(c0 >> 8), (u8)c1, (u8)(c1 >> 8), 0xE4, 0xE4, 0x1B, 0x1B};
        DnTexel texels[16];
        DnDecodeBc1(block, texels);
        u32 indices = 0x1B1BE4E4;
        for (int i = 0; i < 16; ++i) {
            bool transparent;
            u32 want = ModelTexel(c0, c1, (indices >> (2 * i)) & 3, &transparent);
            EXPECT_EQ(!!texels[i].transparent, transparent) << i;
            if (!transparent) {
                EXPECT_EQ(texels[i].rgb, want) << std::hex << c0 << " " << i;
            }
        }
    }
}

TEST_F(DnDlg, CenterRect) {
    struct Case {
        OsRect in;
        unsigned w, h;
        OsRect out;
    } cases[] = {
        {{28, 50, 488, 186}, 460, 136, {28, 50, 488, 186}},
        {{28, 50, 488, 186}, 512, 360, {0, 0, 512, 360}},
        {{400, 300, 500, 350}, 200, 100, {312, 260, 512, 360}},
    };
    for (const Case &c : cases) {
        OsRect r = DnCenterRect(c.in, c.w, c.h, 512, 360);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
}

TEST_F(DnDlg, ShineBrightensOnlyTheKeyRange) {
    CTestDlg dlg;
    dlg.AddControls({new CDnShine(1, {0, 0, kW, kH}, 0xFFE0E0E0, 0xFF6A6A6A, 0xFF404040)});
    u32 s = 0;
    dlg.PaintAll(0x50);
    EXPECT_EQ(dlg.At(10, 10), 0x505050u);  // nothing while s is 0
    s = 84;
    dlg.SetControlData(1, &s, 4);
    dlg.PaintAll(0x50);
    // The brightest line is x + y = s - 64 = 20: the full step 63 x (0xE0 - 0x6A) / 63.
    EXPECT_EQ(dlg.At(10, 10), 0xC6C6C6u);
    // Half a band away (x + y = 52) the step is 63 - 32 = 31: 31 x 0x76 / 63 = 58.
    EXPECT_EQ(dlg.At(26, 26) & 0xFF, 0x50u + 58);
    // Outside the band, and outside the key range, nothing changes.
    EXPECT_EQ(dlg.At(60, 30), 0x505050u);
    dlg.PaintAll(0x30);
    EXPECT_EQ(dlg.At(10, 10), 0x303030u);
}

TEST_F(DnDlg, SplashTexts) {
    char text[64];
    DnFormatStatus(2, 1023999, 2048, text);
    EXPECT_STREQ(text, "Downloading 999KB (2KB/sec)");
    DnFormatStatus(2, 1024000, 511, text);
    EXPECT_STREQ(text, "Downloading 1.0MB (0KB/sec)");
    DnFormatStatus(5, 0, 0, text);
    EXPECT_STREQ(text, "Download failed!");
    DnFormatRemaining(1, text);
    EXPECT_STREQ(text, "1 file remaining");
    DnFormatRemaining(0, text);
    EXPECT_STREQ(text, "0 files remaining");
    DnFormatRemaining(-1, text);
    EXPECT_STREQ(text, "");
}

TEST_F(DnDlg, ConnectingAnimationDecelerates) {
    // Values from a separate model of the step rule.
    const struct {
        u32 t;
        unsigned value;
    } cases[] = {{0, 0}, {1, 33}, {10, 41}, {100, 131}, {750, 781}, {2000, 1363}, {5000, 2068}, {20000, 3309}};
    for (const auto &c : cases)
        EXPECT_EQ(DnConnectingValue(c.t), c.value) << c.t;
}

}  // namespace
