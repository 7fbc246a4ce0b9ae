// Models over a recording device: cubes, materials of every sort group and a camera to draw with.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Gr/GrMaterialInt.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrTransformFixture.h"

class GrModelTest : public GrTransformTest {
protected:
    void SetUp() override {
        GrTransformTest::SetUp();
        m_device = nullptr;  // the default device
        m_index = GrDeviceGetDefaultId();
        LookAlongZ();
    }
    void TearDown() override {
        GrDeviceEndSubFrame(nullptr);
        for (HGrModel m : m_models)
            HandleClose(m);
        for (HGrGeoset g : m_geosets)
            HandleClose(g);
        for (HGrMaterial m : m_materials)
            HandleClose(m);
        for (HGrTexture t : m_textures)
            HandleClose(t);
        GrTransformTest::TearDown();
    }

    // From the origin along +z, 90 degrees wide and high, far plane at 100.
    static void LookAlongZ() {
        const float rect[4] = {-100, -100, 100, 100};
        Camera({0, 0, 0}, {0, 0, 1}, {0, 1, 0}, rect, 100);
    }

    // A cube of 8 vertices and 12 triangles (position only).
    HGrGeoset Cube(float half = 1) {
        float v[8][3];
        for (unsigned i = 0; i < 8; ++i) {
            v[i][0] = (i & 1) ? half : -half;
            v[i][1] = (i & 2) ? half : -half;
            v[i][2] = (i & 4) ? half : -half;
        }
        static const u16 faces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                      2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
        HGrGeoset g = GrGeosetCreate(8, GR_FVF_POSITION, v, 36, faces, 0);
        m_geosets.push_back(g);
        return g;
    }

    HGrTexture Texture() {
        Coord2u dims{4, 4};
        HGrTexture t = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
        m_textures.push_back(t);
        return t;
    }
    // A layered material; shared textures make shared texture sets.
    HGrMaterial Material(std::vector<unsigned> ops, unsigned sortOrder,
                         std::vector<HGrTexture> textures = {}, u32 materialFlags = 0,
                         std::vector<int> texTransform = {}, std::vector<u32> texFlags = {}) {
        while (textures.size() < ops.size())
            textures.push_back(Texture());
        HGrMaterial m = GrMaterialCreate((unsigned)ops.size(), textures.data(), ops.data(),
                                         texFlags.empty() ? nullptr : texFlags.data(), nullptr, texTransform.empty() ? nullptr : texTransform.data(),
                                         materialFlags, sortOrder);
        m_materials.push_back(m);
        return m;
    }
    // Opaque layer lists take sort orders 1 to 3 and 12 to 14, translucent ones the rest.
    HGrMaterial MaterialForGroup(unsigned group, unsigned variant, std::vector<HGrTexture> textures = {}) {
        static const std::vector<unsigned> opaque[] = {{0}, {0, 3}, {0, 13}, {0, 3, 3}};
        static const std::vector<unsigned> translucent[] = {{3}, {13}, {3, 3}, {3, 13}};
        const bool isOpaque = (group >= 1 && group <= 3) || (group >= 12 && group <= 14);
        return Material(isOpaque ? opaque[variant % 4] : translucent[variant % 4], group, textures);
    }

    // A model of one submodel per material over one geometry, its slot 0 at the identity
    // translated to pos, drawn with the current view.
    HGrModel Model(HGrGeoset geometry, std::vector<HGrMaterial> materials, Coord3f pos = {0, 0, 10}) {
        std::vector<HGrGeoset> geo(materials.size(), geometry);
        HGrModel m = GrModelCreate((unsigned)materials.size(), geo.data(), materials.data(), nullptr,
                                   nullptr);
        m_models.push_back(m);
        Place(m, pos);
        GrModelSetView(m);
        return m;
    }
    static void Place(HGrModel m, Coord3f pos, unsigned slot = 0) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, &pos);
        GrModelSetTransform(m, slot);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    void Close(HGrModel m) {
        std::erase(m_models, m);
        HandleClose(m);
    }
    static CIGrModel *Obj(HGrModel m) { return GrModelFromHandle(m); }
    static const GrSubmodel &Sub(HGrModel m, unsigned i) { return Obj(m)->m_submodel[i]; }

    // Draws and ends the sub-frame; the draws logged by the back end.
    std::vector<DdiRecordDraw> Render(std::vector<HGrModel> models, u32 flags = 0) {
        DdiRecordClearLog();
        GrDeviceRenderModels(m_device, (u32)models.size(), models.data(), flags);
        GrDeviceEndSubFrame(m_device);
        return DdiRecordGetDraws();
    }

    HGrDevice m_device = nullptr;
    u32 m_index = 0;
    std::vector<HGrModel> m_models;
    std::vector<HGrGeoset> m_geosets;
    std::vector<HGrMaterial> m_materials;
    std::vector<HGrTexture> m_textures;
};
