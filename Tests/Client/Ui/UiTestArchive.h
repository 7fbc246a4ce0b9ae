// Pictures for the user-interface tests that read art from the archive: files stored in the
// default archive, and TGA pictures of one colour (with a band of columns in another).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Base/File/File.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"

inline void UiTestStore(u32 fileId, const std::string &bytes) {
    HFile out = FileOpenArchiveStream(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(out, nullptr);
    FileWrite(out, bytes.data(), unsigned(bytes.size()));
    HandleClose(out);
}

// ARGB colours; the columns [x0, x1) in band.
inline std::string UiTestTga(u32 width, u32 height, u32 color, u32 x0 = 0, u32 x1 = 0, u32 band = 0) {
    const Coord2u dims = {width, height};
    void *bits = GrImageAlloc(GR_FORMAT_ARGB8888, &dims, 1, nullptr);
    u32 *pixels = static_cast<u32 *>(static_cast<void **>(bits)[0]);
    for (u32 y = 0; y < height; ++y)
        for (u32 x = 0; x < width; ++x)
            pixels[y * width + x] = x >= x0 && x < x1 ? band : color;
    TArray<u8> out;
    EXPECT_TRUE(GrImageEncode(&out, u"tga", bits, nullptr, GR_FORMAT_ARGB8888, &dims, 1));
    GrImageFree(bits);
    return std::string(reinterpret_cast<const char *>(out.Ptr()), out.Count());
}
