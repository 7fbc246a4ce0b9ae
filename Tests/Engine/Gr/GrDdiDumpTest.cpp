// A scripted run of device calls produces the same recorder dump every time; Tools/DdiDecode.py
// decodes the committed dump into the expected commands (Tests/Tools/DdiDecodeTest.py).
// Set VY_WRITE_DDI_DUMP to a path to write the dump there.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/TestSupport.h"

namespace {

// The device calls of the run, in a process where nothing has taken an id yet: the first device
// is id 1, its frame-time graph id 1, the first material's shader and texture set and the first
// geoset ids 1.
void ScriptedRun(HGrDevice device, std::string *out) {
    ASSERT_EQ(GrDeviceGetDefaultId(), 1u);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800);
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, 600);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetTitle(device, u"Veyrmont");
    ASSERT_TRUE(GrDeviceValidate(device));

    const u32 fog = 0xFF405060;
    GrDeviceSetFog(device, &fog, 10, 200);  // outside a frame: applied with the settings
    GrDeviceSetHaze(device, 50, 150);
    const u32 black = 0xFF000000;
    GrDeviceClear(device, 3, &black);
    const float viewport[4] = {0, 0, 0.5f, 0.75f};
    GrDeviceSetViewport(device, viewport);
    const float plane[1][4] = {{0, 0, 1, -2.5f}};
    GrDeviceSetClipPlanes(device, 1, plane);

    // A draw batch as the model pass writes it: shader, texture set, one geoset draw (the first
    // geoset, id 1, which the back end builds from the geoset callbacks). The shader and the
    // texture set are the first material's (ids 1), which the back end pulls through theirs.
    Coord2u dims{4, 4};
    HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
    const unsigned load = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &load, nullptr, nullptr, nullptr, 0, 0);
    u32 shaderId, shaderFlags, textureSetId, materialFlags;
    unsigned sortOrder;
    GrMaterialGetDrawInfo(GrMaterialFromHandle(material), &shaderId, &shaderFlags, &textureSetId,
                          &materialFlags, &sortOrder);
    ASSERT_EQ(shaderId, 1u);
    ASSERT_EQ(textureSetId, 1u);
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const u16 triangle[3] = {0, 1, 2};
    HGrGeoset geoset = GrGeosetCreate(3, GR_FVF_POSITION, corners, 3, triangle, 0);
    ASSERT_EQ(GrGeosetGetId(GrGeosetFromHandle(geoset)), 1u);
    const u32 batchBytes = DDI_BATCH_BYTES + DDI_SHADER_BYTES + DDI_TEXSET_BYTES + DDI_DRAW_BYTES;
    u8 *batch = (u8 *)GrDeviceAllocCommand(device, 2, batchBytes);
    DdiSetU32(batch, DDI_HDR_SIZE, DDI_BATCH_BYTES);
    DdiSetU32(batch, DDI_HDR_TYPE, DDI_CMD_DRAW_BATCH);
    DdiSetU32(batch, DDI_BATCH_BATCH_BYTES, batchBytes);
    u8 *shader = batch + DDI_BATCH_BYTES;
    DdiSetHeader(shader, DDI_SHADER_BYTES, DDI_CMD_DRAW_SHADER);
    DdiSetU32(shader, DDI_SHADER_ID, shaderId);
    DdiSetU32(shader, DDI_SHADER_FLAGS, 0x80000);
    u8 *texset = shader + DDI_SHADER_BYTES;
    DdiSetHeader(texset, DDI_TEXSET_BYTES, DDI_CMD_DRAW_TEXTURE_SET);
    DdiSetU32(texset, DDI_TEXSET_ID, textureSetId);
    DdiSetFloat(texset, DDI_TEXSET_DEPTH, 12.5f);
    u8 *draw = texset + DDI_TEXSET_BYTES;
    static const u8 constants[DDI_CONSTANT_BYTES] = {};
    DdiSetHeader(draw, DDI_DRAW_BYTES, DDI_CMD_DRAW_GEOSET);
    // Model 0: made by hand, no model whose matrices the back end could ask for (ids start at 1).
    const u32 words[] = {0, 2, 1, 1, 0x2000, 0x7F7F7F7F, 1, 0x5};
    for (u32 i = 0; i < arrsize(words); i++)
        DdiSetU32(draw, DDI_DRAW_MODEL + 4 * i, words[i]);
    DdiSetAddr(draw, DDI_DRAW_CONSTANTS, constants);
    DdiSetU32(draw, DDI_DRAW_CONSTANT_COUNT, 1);

    GrDevicePresent(device);
    GrDeviceSetDebugMode(device, 1);
    EXPECT_TRUE(GrDeviceImeCommand(device, 3, 4, 5));
    GrDeviceDisableCaps(device, 0x8000);
    TimeAdvanceContextClock(20);
    GrDevicePresent(device);
    HandleClose(device);
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    *out = DdiRecordDump();
}

// The ids of the dump are those a fresh process hands out; the other tests of this program take
// ids before it, so the run is made in a program started again for this test alone.
TEST_F(GrDeviceTest, ScriptedRunDump) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string dump;
            ScriptedRun(GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr), &dump);
            if (const char *path = getenv("VY_WRITE_DDI_DUMP"))
                TestWriteFile(path, dump);
            const std::string want = TestReadFile(TestDataPath("Gr/ScriptedRun.dump"));
            if (dump != want) {
                size_t at = 0;
                while (at < dump.size() && at < want.size() && dump[at] == want[at])
                    ++at;
                fprintf(stderr, "the dump differs from the committed one at byte %zu\n", at);
            }
            _exit(::testing::Test::HasFailure() || dump != want ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
