// Golden images: a rendered image (ARGB words, top row first, at most 128 x 128, or a whole 640 x 480
// user-interface capture) against a PNG in
// Tests/Data/Gfx. The goldens were made on the GL version named in Tests/Data/Gfx/GL_VERSION:
// there the images must be equal; on another version each channel may differ by 2 on all but
// 0.1 % of the pixels and by 24 at most anywhere. On failure the actual image and a difference
// image (the difference times 8, opaque) are written to VY_GOLDEN_OUT or the test's temporary
// folder, and the message names them. VY_GOLDEN_UPDATE=1 writes the goldens instead.
#pragma once

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "Base/Os/OsTypes.h"
#include "Tests/TestSupport.h"

inline bool GfxPngWrite(const std::string &path, const std::vector<u32> &pixels, u32 w, u32 h) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_BGRA;  // the bytes of an ARGB word on this machine
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

inline bool GfxPngRead(const std::string &path, std::vector<u32> *pixels, u32 *w, u32 *h) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_BGRA;
    pixels->assign((size_t)image.width * image.height, 0);
    *w = image.width;
    *h = image.height;
    return png_image_finish_read(&image, nullptr, pixels->data(), 0, nullptr) != 0;
}

// The comparison against the goldens in dir (ending in '/').
inline ::testing::AssertionResult GfxGoldenCompareIn(const std::string &dir, const char *name,
                                                     const std::vector<u32> &pixels, u32 w, u32 h,
                                                     const std::string &glVersion) {
    const bool uiCapture = w == 640 && h == 480;
    if ((!uiCapture && (w > 128 || h > 128)) || pixels.size() != (size_t)w * h)
        return ::testing::AssertionFailure() << "golden images are at most 128 x 128, or 640 x 480";
    const std::string golden = dir + name + ".png";
    const char *update = getenv("VY_GOLDEN_UPDATE");
    if (update && !strcmp(update, "1")) {
        TestWriteFile(dir + "GL_VERSION", glVersion + "\n");
        if (!GfxPngWrite(golden, pixels, w, h))
            return ::testing::AssertionFailure() << "cannot write " << golden;
        return ::testing::AssertionSuccess();
    }
    std::string made = TestReadFile(dir + "GL_VERSION");
    while (!made.empty() && (made.back() == '\n' || made.back() == '\r'))
        made.pop_back();
    const bool exact = made == glVersion;
    std::vector<u32> want;
    u32 gw = 0, gh = 0;
    std::string why;
    if (!GfxPngRead(golden, &want, &gw, &gh)) {
        why = "no golden " + golden;
    } else if (gw != w || gh != h) {
        why = "golden is " + std::to_string(gw) + " x " + std::to_string(gh);
    } else {
        u32 over2 = 0, worst = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            u32 d = 0;
            for (int shift = 0; shift < 32; shift += 8)
                d = std::max(d, (u32)abs((int)((pixels[i] >> shift) & 0xFF) -
                                         (int)((want[i] >> shift) & 0xFF)));
            worst = std::max(worst, d);
            over2 += d > 2;
        }
        if (exact ? worst != 0 : (worst > 24 || over2 * 1000 > pixels.size()))
            why = "differs (largest " + std::to_string(worst) + ", " + std::to_string(over2) +
                  " pixels above 2" + (exact ? ", exact on this GL version" : "") + ")";
    }
    if (why.empty())
        return ::testing::AssertionSuccess();
    const char *out = getenv("VY_GOLDEN_OUT");
    std::string base = (out && *out ? std::string(out) + "/" : ::testing::TempDir()) + name;
    GfxPngWrite(base + ".actual.png", pixels, w, h);
    if (want.size() == pixels.size()) {
        std::vector<u32> diff(pixels.size());
        for (size_t i = 0; i < pixels.size(); ++i) {
            u32 v = 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8) {
                int d = abs((int)((pixels[i] >> shift) & 0xFF) - (int)((want[i] >> shift) & 0xFF));
                v |= (u32)std::min(255, d * 8) << shift;
            }
            diff[i] = v;
        }
        GfxPngWrite(base + ".diff.png", diff, w, h);
    }
    return ::testing::AssertionFailure() << name << ": " << why << "; actual " << base
                                         << ".actual.png, difference " << base << ".diff.png";
}

inline ::testing::AssertionResult GfxGoldenCompare(const char *name, const std::vector<u32> &pixels,
                                                   u32 w, u32 h, const std::string &glVersion) {
    return GfxGoldenCompareIn(std::string(VY_SOURCE_DIR) + "/Tests/Data/Gfx/", name, pixels, w, h,
                              glVersion);
}
