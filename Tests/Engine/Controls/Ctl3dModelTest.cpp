#include <gtest/gtest.h>

#include <string.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDdiCmd.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Sound/Snd.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/Engine/Model/MdlTestFile.h"

namespace Ctl3dModelTestNs {

namespace {

int Refs(HGrModel model) {
    return HandleGetObject(model, GR_MODEL_KEY)->GetRefCount();
}

class Ctl3dModelTest : public CtlTestHost {
protected:
    void TearDown() override {
        FrameDestroyChildren(m_parent);
        ModelFileCacheDestroy();
        SndResetForTest();
        CtlTestHost::TearDown();
    }
    std::u16string ModelFile(const char *name = "view.mdl") {
        using namespace mdltest;
        TestWriteFile(m_dir.File(name), Riff({{MDL_CHUNK_GEOMETRY, TriangleGeometry()},
                                               {MDL_CHUNK_SKELETON, OneBoneSkeleton()}}));
        return TestU16(m_dir.File(name));
    }
    // A model view set up as a typical preview: the eye above the origin, a white light from
    // (1, -1, -1) and a little white ambient.
    FrameId Preview(const std::u16string &file) {
        const FrameId f = FrameCreate(m_parent, FRAME_STYLE_CLIP_CHILDREN, 3, Ctl3dModelProc, nullptr, nullptr);
        Place(f, 100, 100, 200, 200);
        const Coord3f eye = {0, 39.5f, 0}, direction = {1, -1, -1};
        const u8 white[3] = {255, 255, 255};
        Ctl3dModelSetEye(f, &eye);
        Ctl3dModelSetLight(f, &direction, white, 0.75f, white, 0.1f);
        Ctl3dModelSetModel(f, file.c_str());
        return f;
    }
    // The draws of the last ticks whose view is a camera at (0, 39.5, 0) looking at the origin with
    // up (0, 0, -1): a left-handed look-at written out, rows x = (-1, 0, 0), y = (0, 0, -1),
    // z = (0, -1, 0) as columns, the eye's distance in the last row.
    static unsigned PreviewDraws() {
        const float want[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 39.5f, 1};
        unsigned n = 0;
        for (const DdiRecordDraw &d : DdiRecordGetDraws()) {
            bool same = true;
            for (int i = 0; i < 16; ++i)
                same = same && std::fabs(d.view[i] - want[i]) < 1e-4f;
            n += same;
        }
        return n;
    }
    static std::vector<std::vector<u8>> Records(u32 type) { return DdiRecordFind(type); }
    static u32 Word(const std::vector<u8> &rec, u32 offset) {
        u32 v;
        memcpy(&v, rec.data() + offset, 4);
        return v;
    }
    static float Float(const std::vector<u8> &rec, u32 offset) {
        float v;
        memcpy(&v, rec.data() + offset, 4);
        return v;
    }
};

TEST_F(Ctl3dModelTest, DragModelHoldsItsOwnDuplicate) {
    const u32 opaque = 0xFF204060;
    HGrMaterial material = GrBuildSolidColorMaterial(&opaque);
    const float rect[4] = {0, 0, 10, 10};
    HGrModel first = GrBuildQuadGeosetColored(rect, 0, 1, material);
    HGrModel second = GrBuildQuadGeosetColored(rect, 0, 1, material);
    const int base = Refs(first);

    CtlDragModelCreate create = {first};
    const FrameId f = FrameCreate(m_parent, 0, 4, CtlDragModelProc, &create, nullptr);
    Place(f, 10, 10, 40, 40);
    EXPECT_GT(Refs(first), base);
    EXPECT_EQ(FrameGetMouseFlags(f), 0u);
    Tick(16);
    const HGrModel *models;
    ASSERT_EQ(FrameGetLayerModels(f, 4, &models), 1u);

    FrameSendMsg(f, CTL_DRAGMODEL_MSG_SET_MODEL, &second, nullptr);
    Tick(16);  // the content layer lets go of the old one
    EXPECT_EQ(Refs(first), base);  // the caller's handle stays valid
    EXPECT_GT(Refs(second), base);
    HGrModel none = nullptr;
    FrameSendMsg(f, CTL_DRAGMODEL_MSG_SET_MODEL, &none, nullptr);
    Tick(16);
    EXPECT_EQ(FrameGetLayerModels(f, 4, &models), 0u);
    FrameSendMsg(f, CTL_DRAGMODEL_MSG_SET_MODEL, &second, nullptr);
    Tick(16);
    FrameDestroy(f);
    EXPECT_EQ(Refs(second), base);

    // Created without a model it paints nothing.
    const FrameId empty = FrameCreate(m_parent, 0, 5, CtlDragModelProc, nullptr, nullptr);
    Place(empty, 10, 10, 40, 40);
    Tick(16);
    EXPECT_EQ(FrameGetLayerModels(empty, 4, &models), 0u);
    FrameDestroy(empty);
    HandleClose(first);
    HandleClose(second);
    HandleClose(material);
}

TEST_F(Ctl3dModelTest, RenderLooksFromTheEyeClearsDepthAndRestoresFog) {
    const FrameId f = Preview(ModelFile());
    const u32 fog = 0xFF112233;
    GrDeviceSetFog(nullptr, &fog, 10, 500);
    GrMatrix viewBefore = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    GrMatrix projectionBefore = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(PreviewDraws(), 1u);
    EXPECT_EQ(memcmp(&viewBefore, GrTransformGetMatrix(GR_TRANSFORM_VIEW), sizeof(GrMatrix)), 0);
    EXPECT_EQ(memcmp(&projectionBefore, GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), sizeof(GrMatrix)), 0);

    // Depth only; fog off for the model, then back as it was.
    const auto clears = Records(DDI_CMD_CLEAR);
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(Word(clears.back(), DDI_CLEAR_FLAGS), 2u);
    const auto fogs = Records(DDI_CMD_SET_FOG);
    ASSERT_GE(fogs.size(), 2u);
    EXPECT_EQ(Float(fogs[fogs.size() - 2], DDI_FOG_END), 0.0f);
    EXPECT_EQ(Word(fogs.back(), DDI_FOG_COLOR), fog);
    EXPECT_EQ(Float(fogs.back(), DDI_FOG_START), 10.0f);
    EXPECT_EQ(Float(fogs.back(), DDI_FOG_END), 500.0f);

    // A target of its own turns the camera away from the origin.
    const Coord3f target = {5, 0, 0};
    FrameSendMsg(f, CTL_3DMODEL_MSG_SET_TARGET, const_cast<Coord3f *>(&target), nullptr);
    FrameInvalidateContent(f);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(PreviewDraws(), 0u);
}

TEST_F(Ctl3dModelTest, LightsAndModelsAreReplacedNotAdded) {
    const FrameId f = Preview(ModelFile());
    Tick(16);
    const Coord3f direction = {0, 0, -1};
    const u8 red[3] = {255, 0, 0};
    // Set twice: the view keeps one light and one zone, the earlier ones are gone.
    Ctl3dModelSetLight(f, &direction, red, 1, red, 0);
    Ctl3dModelSetLight(f, &direction, red, 1, red, 0);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(PreviewDraws(), 1u);

    // A new model starts over; sequences play on it.
    Ctl3dModelSetModel(f, ModelFile("other.mdl").c_str());
    Ctl3dModelPlaySequence(f, 7, 0);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(PreviewDraws(), 1u);

    // Intensities of 0 leave no light: rendering then is the window's mistake.
    const u8 black[3] = {0, 0, 0};
    Ctl3dModelSetLight(f, &direction, black, 0, black, 0);
    EXPECT_DEATH(Tick(16), "m_light");
    FrameSendMsg(f, 72, nullptr, nullptr);  // not used
}

// An instance its owner made is drawn as the view's own: the view holds a duplicate, so the
// owner's handle may go; a new instance or a file replaces it.
TEST_F(Ctl3dModelTest, AnInstanceFromItsOwnerIsDrawnAndOutlivesTheOwnersHandle) {
    const FrameId f = FrameCreate(m_parent, FRAME_STYLE_CLIP_CHILDREN, 3, Ctl3dModelProc, nullptr, nullptr);
    Place(f, 100, 100, 200, 200);
    const Coord3f eye = {0, 39.5f, 0}, direction = {1, -1, -1}, origin = {0, 0, 0};
    const u8 white[3] = {255, 255, 255};
    Ctl3dModelSetEye(f, &eye);
    Ctl3dModelSetLight(f, &direction, white, 0.75f, white, 0.1f);
    HModel instance = ModelCreate(ModelFile().c_str(), &origin, 50, nullptr);
    const int refs = HandleGetObject(instance, MODEL_KEY)->GetRefCount();
    Ctl3dModelSetInstance(f, instance);
    EXPECT_EQ(HandleGetObject(instance, MODEL_KEY)->GetRefCount(), refs + 1);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(PreviewDraws(), 1u);
    HandleClose(instance);
    FrameInvalidateContent(f);
    DdiRecordClearLog();
    Tick(16);
    EXPECT_EQ(PreviewDraws(), 1u);
    // Replaced by another instance, then the view is gone: nothing of either is left open.
    HModel other = ModelCreate(ModelFile("other.mdl").c_str(), &origin, 50, nullptr);
    Ctl3dModelSetInstance(f, other);
    FrameDestroy(f);
    EXPECT_EQ(HandleGetObject(other, MODEL_KEY)->GetRefCount(), refs);
    HandleClose(other);
}

TEST_F(Ctl3dModelTest, RenderingWithoutAModelIsFatal) {
    const FrameId f = FrameCreate(m_parent, FRAME_STYLE_CLIP_CHILDREN, 3, Ctl3dModelProc, nullptr, nullptr);
    Place(f, 100, 100, 200, 200);
    EXPECT_DEATH(Tick(16), "m_model");
}

}  // namespace

}  // namespace Ctl3dModelTestNs
