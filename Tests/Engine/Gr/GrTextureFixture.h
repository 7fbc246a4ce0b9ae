// Textures over the recording back end: handles kept for the test, fixtures copied into the
// test's folder, and the back end's view of a texture (info, format, pixels).
#pragma once

#include <sched.h>

#include <string>
#include <vector>

#include "Base/Os/Mem.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/TestSupport.h"

struct Info {
    u32 dims[2] = {}, levels = 0, flags = 0;
};

class GrTextureTest : public GrDeviceTest {
protected:
    void TearDown() override {
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        GrDeviceTest::TearDown();
    }
    HGrTexture Keep(HGrTexture texture) {
        m_textures.push_back(texture);
        return texture;
    }
    // A fixture copied into the test's folder; the path the texture calls take.
    std::u16string Copy(const char *fixture, const char *name) {
        TestWriteFile(m_dir.File(name),
                      TestReadFile(TestDataPath((std::string("Img/Tex/") + fixture).c_str())));
        return TestU16(m_dir.File(name));
    }
    static u32 Id(HGrTexture texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); }
    static Info GetInfo(HGrTexture texture) {
        Info info;
        GrTextureDdiGetInfo(Id(texture), info.dims, &info.levels, &info.flags);
        return info;
    }
    static u32 Format(HGrTexture texture) {
        u32 format, bpp;
        GrTextureDdiGetLevelFormat(Id(texture), 0, &format, &bpp);
        return format;
    }
    // Level 0 as the back end reads it, in ARGB 8888.
    static std::vector<u32> Pixels(HGrTexture texture, u32 width, u32 height, u32 level = 0) {
        std::vector<u32> out(width * height, 0xDEADBEEF);
        DdiTextureBlt(Id(texture), out.data(), GR_FORMAT_ARGB8888, width * 4, level);
        return out;
    }
    // Runs the pump until the texture is ready: the file's read runs on the file thread.
    static void PumpUntilReady(HGrTexture texture) {
        for (u32 i = 0; i < 1000000 && !IGrTextureIsReady(IGrTextureFromHandle(texture)); ++i) {
            GrTextureProcessFrame();
            sched_yield();
        }
        ASSERT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(texture)));
    }
    static void ExpectMatchesPillow(const std::vector<u32> &argb, const char *fixture) {
        std::string rgba = TestReadFile(TestDataPath((std::string("Img/Tex/") + fixture).c_str()));
        ASSERT_EQ(rgba.size(), argb.size() * 4);
        for (size_t i = 0; i < argb.size(); ++i) {
            const u8 *p = (const u8 *)rgba.data() + 4 * i;
            ASSERT_EQ(argb[i], (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2]) << i;
        }
    }

    CTestDir m_dir;
    CTestLog m_log;
    std::vector<HGrTexture> m_textures;
};
