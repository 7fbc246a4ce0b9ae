/*
 * Averages RGB byte triples one channel at a time and converts colours between RGB and HSL as
 * floats. ColorHslToRgb reduces saturation and lightness to the bounds p and q, from which
 * ColorHueToRgb makes each channel at its own hue offset. Hue is a fraction of a full turn,
 * brought back by one turn where an offset leaves [0, 1].
 */
#include "Base/Services/Color.h"

#include <algorithm>

// One third and two thirds as the stored colours were made with.
static constexpr float THIRD = 0.333333f;
static constexpr float TWO_THIRDS = 0.666666f;

void ColorAverage(unsigned count, const u8 *colors, u8 out[3]) {
    ASSERT(count >= 1);
    for (unsigned ch = 0; ch < 3; ++ch) {
        u64 sum = 0;
        for (unsigned i = 0; i < count; ++i)
            sum += 255 - colors[3 * i + ch];
        // Averaging the distances from 255 turns the truncation into rounding up: 10 and 11 give
        // 489 / 2 = 244, so 11.
        out[ch] = (u8)(255 - sum / count);
    }
}

float ColorHueToRgb(float p, float q, float t) {
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    float v;
    if (6 * t < 1)
        v = p + (q - p) * 6 * t;
    else if (2 * t < 1)
        v = q;
    else if (3 * t < 2)
        v = p + (q - p) * (TWO_THIRDS - t) * 6;
    else
        v = p;
    return std::clamp(v, 0.0f, 1.0f);
}

void ColorHslToRgb(float h, float s, float l, float *r, float *g, float *b) {
    if (s == 0) {
        *r = *g = *b = l;
        return;
    }
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    *r = ColorHueToRgb(p, q, h + THIRD);
    *g = ColorHueToRgb(p, q, h);
    *b = ColorHueToRgb(p, q, h - THIRD);
}

void ColorRgbToHsl(float r, float g, float b, float *h, float *s, float *l) {
    float max = std::max({r, g, b});
    float min = std::min({r, g, b});
    *l = (max + min) / 2;
    // Equal channels have no hue, and d would be 0 as a divisor.
    if (max == min) {
        *h = *s = 0;
        return;
    }
    float d = max - min;
    *s = *l < 0.5f ? d / (max + min) : d / (2 - max - min);
    float dR = ((max - r) / 6 + d / 2) / d;
    float dG = ((max - g) / 6 + d / 2) / d;
    float dB = ((max - b) / 6 + d / 2) / d;
    float hue;
    if (r == max)
        hue = dB - dG;
    else if (g == max)
        hue = THIRD + dR - dB;
    else
        hue = TWO_THIRDS + dG - dR;
    // Red 1, green 0, blue 0.5 gives 0.583 - 0.667 = -0.083, the same hue as 0.917.
    if (hue < 0)
        hue += 1;
    if (hue > 1)
        hue -= 1;
    *h = hue;
}
