// Materials over the recording back end: textures to build them from and what the back end pulls.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/TestSupport.h"

// The ids copied here hold no reference, so they are good just as long as the material lives.
struct GrDrawInfo {
    u32 shaderId = 0, shaderFlags = 0, textureSetId = 0, materialFlags = 0;
    unsigned sortOrder = 0;
    explicit GrDrawInfo(HGrMaterial material) {
        GrMaterialGetDrawInfo(GrMaterialFromHandle(material), &shaderId, &shaderFlags, &textureSetId,
                              &materialFlags, &sortOrder);
    }
};

// One pass as the pass-state callback answers it.
struct GrPassAnswer {
    BOOL ok = FALSE, last = FALSE;
    u32 flags = 0;
    std::vector<GrStageDef> records;
};

class GrMaterialTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_device = Create();
        ASSERT_TRUE(m_device);
    }
    // Everything given to Keep or made by Texture is closed here, so a test that closes a material
    // itself must first take it out of m_materials. Materials go before the textures they use, and
    // both before the base class's teardown.
    void TearDown() override {
        for (HGrMaterial m : m_materials)
            HandleClose(m);
        for (HGrTexture t : m_textures)
            HandleClose(t);
        GrDeviceTest::TearDown();
    }

    HGrTexture Texture(u32 flags = 0) {
        Coord2u dims{4, 4};
        HGrTexture t = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, flags);
        m_textures.push_back(t);
        return t;
    }
    std::vector<HGrTexture> Textures(unsigned n) {
        std::vector<HGrTexture> out;
        for (unsigned i = 0; i < n; ++i)
            out.push_back(Texture());
        return out;
    }
    HGrMaterial Keep(HGrMaterial m) {
        m_materials.push_back(m);
        return m;
    }
    // A layered material over fresh textures.
    HGrMaterial Layered(std::vector<unsigned> ops, std::vector<u32> flags = {}, u32 materialFlags = 0,
                        unsigned sortOrder = 0, std::vector<HGrTexture> textures = {}) {
        // Fresh textures give each call its own texture set; a test on sharing passes the same
        // textures to both calls.
        if (textures.empty())
            textures = Textures((unsigned)ops.size());
        return Keep(GrMaterialCreate((unsigned)ops.size(), textures.data(), ops.data(),
                                     flags.empty() ? nullptr : flags.data(), nullptr, nullptr,
                                     materialFlags, sortOrder));
    }
    // Asks the pass-state callback for one pass. The vector earlier lists the record counts of the
    // passes before it, so it must hold exactly as many entries as pass says; the capacity is
    // added after them, and the callback replaces it with the number of records it wrote. Pass 1
    // after a first pass of three records is Pass(shader, 1, 7, {3}).
    static GrPassAnswer Pass(u32 shaderId, unsigned pass, unsigned capacity,
                             std::vector<unsigned> earlier = {}) {
        GrPassAnswer a;
        earlier.push_back(capacity);
        // A refused pass still gets two default records, even when the capacity is 1.
        std::vector<GrStageDef> records(std::max(capacity, 2u));
        a.ok = GrMaterialDdiGetPassState(shaderId, pass, earlier.data(), records.data(), &a.flags, &a.last);
        records.resize(earlier[pass]);
        a.records = records;
        return a;
    }
    static std::vector<u32> TextureIds(HGrMaterial m) {
        unsigned count;
        const u32 *ids;
        GrMaterialDdiGetTextures(GrDrawInfo(m).textureSetId, &count, &ids);
        return std::vector<u32>(ids, ids + count);
    }
    static u32 TextureId(HGrTexture t) { return IGrTextureGetId(IGrTextureFromHandle(t)); }
    u32 DeviceIndex() { return Index(m_device); }

    HGrDevice m_device = nullptr;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_textures;
};
