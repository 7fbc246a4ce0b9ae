/*
 * Checks colour averaging over byte triples and the conversions between RGB and HSL on floats,
 * where all components, hue included, run from 0 to 1. Both conversions have the same signature,
 * so one helper runs either of them over a table of inputs and expected results. The hue helper is
 * also tested directly, with inputs outside its normal range.
 */
#include <gtest/gtest.h>

#include "Base/Services/Color.h"

// Any fraction rounds up, not just a half: in the third case the last channel is 7 / 3 = 2.33 and
// gives 3. An exact mean such as 510 / 3 = 170 stays as it is.
TEST(Color, AverageRoundsUp) {
    struct Case {
        std::vector<u8> colors;
        u8 expect[3];
    } cases[] = {
        {{0, 0, 0, 255, 255, 255}, {128, 128, 128}},
        {{10, 20, 30}, {10, 20, 30}},
        {{1, 2, 3, 2, 2, 2, 2, 2, 2}, {2, 2, 3}},
        {{0, 100, 255, 1, 101, 255, 1, 100, 0}, {1, 101, 170}},
    };
    for (const Case &c : cases) {
        u8 out[3];
        // The count is in colours, not bytes, hence the division by 3.
        ColorAverage((unsigned)c.colors.size() / 3, c.colors.data(), out);
        EXPECT_EQ(out[0], c.expect[0]);
        EXPECT_EQ(out[1], c.expect[1]);
        EXPECT_EQ(out[2], c.expect[2]);
    }
}

TEST(ColorDeathTest, AverageOfNothing) {
    u8 out[3];
    EXPECT_EXIT(ColorAverage(0, nullptr, out), ::testing::ExitedWithCode(1), "count >= 1");
}

struct ConversionCase {
    float in[3];
    double want[3];
};

// N is deduced from the table, so adding a case needs no other change.
template <size_t N>
static void ExpectConversions(void (*convert)(float, float, float, float *, float *, float *),
                              const ConversionCase (&cases)[N]) {
    for (const ConversionCase &c : cases) {
        float out[3];
        convert(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(out[i], c.want[i], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

// References from a standard HLS conversion run with the thirds these colours use (0.333333 and
// 0.666666) in place of exact ones.
TEST(Color, HslToRgbMatchesReference) {
    // Worked for hue 0.1, saturation 0.6, lightness 0.3: the high level is 0.3 * 1.6 = 0.48, the
    // low one 0.6 - 0.48 = 0.12, and green lies between them at 0.12 + 0.36 * 6 * 0.1 = 0.336.
    const ConversionCase cases[] = {
        {{0, 0, 0.5f}, {0.5, 0.5, 0.5}},
        {{0, 1, 0.5f}, {1, 0, 0}},
        {{0.333333f, 1, 0.5f}, {0, 1, 0}},
        {{0.666666f, 1, 0.5f}, {0, 0, 1}},
        {{0.1f, 0.6f, 0.3f}, {0.48, 0.336, 0.12}},
        {{0.45f, 0.25f, 0.8f}, {0.75, 0.85, 0.8200002}},
        {{0.6f, 0.9f, 0.55f}, {0.145, 0.46899676, 0.955}},
        {{0.95f, 0.4f, 0.65f}, {0.79, 0.51, 0.59399832}},
        {{0.75f, 0.5f, 0.2f}, {0.1999996, 0.1, 0.3}},
        {{0.5f, 1, 0.25f}, {0, 0.499998, 0.5}},
    };
    ExpectConversions(ColorHslToRgb, cases);
}

// References from a standard RGB to HLS conversion (exact thirds: the stored ones are within
// 1e-6 of them).
TEST(Color, RgbToHslMatchesReference) {
    // For 0.9, 0.1, 0.5 the raw hue is (0.1 - 0.5) / 0.8 / 6 = -0.083, which wraps to 0.917. Grey
    // has no spread between its channels, so hue and saturation are expected to be 0.
    const ConversionCase cases[] = {
        {{1, 0, 0}, {0, 1, 0.5}},
        {{0, 1, 0}, {0.333333333, 1, 0.5}},
        {{0, 0, 1}, {0.666666667, 1, 0.5}},
        {{0.2f, 0.4f, 0.6f}, {0.583333333, 0.5, 0.4}},
        {{0.9f, 0.1f, 0.5f}, {0.916666667, 0.8, 0.5}},
        {{0.3f, 0.8f, 0.25f}, {0.318181818, 0.578947368, 0.525}},
        {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5}},
    };
    ExpectConversions(ColorRgbToHsl, cases);
}

TEST(Color, HueToRgbWrapsAndClamps) {
    EXPECT_FLOAT_EQ(ColorHueToRgb(0.2f, 0.8f, -0.6f), 0.8f);  // t becomes 0.4
    EXPECT_FLOAT_EQ(ColorHueToRgb(0.2f, 0.8f, 1.9f), 0.2f);   // t becomes 0.9
    // Levels outside 0 to 1 are clamped in the result: 2.0 becomes 1, and -0.5 becomes 0.
    EXPECT_EQ(ColorHueToRgb(-0.5f, 2.0f, 0.4f), 1.0f);
    EXPECT_EQ(ColorHueToRgb(-0.5f, 2.0f, 0.9f), 0.0f);
}
