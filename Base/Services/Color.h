// Colour arithmetic of dye colours: RGB byte triples (channel order as the caller stores them) and
// HSL <-> RGB on floats in [0, 1].
#pragma once

#include "Base/Os/OsTypes.h"

// Per channel, the average of count colours (3 bytes each), rounded up. count must be at least 1.
void ColorAverage(unsigned count, const u8 *colors, u8 out[3]);

void ColorHslToRgb(float h, float s, float l, float *r, float *g, float *b);
void ColorRgbToHsl(float r, float g, float b, float *h, float *s, float *l);
// One channel of an HSL colour from its p, q and hue offset t; clamped to [0, 1].
float ColorHueToRgb(float p, float q, float t);
