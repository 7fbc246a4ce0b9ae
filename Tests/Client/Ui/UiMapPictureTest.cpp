// The map picture on the null device: which file each map shows, magenta without a picture, the
// urgent request of a picture not yet in the archive and the picture once it has arrived, and
// map ids beyond the table from the server.
#include <gtest/gtest.h>
#include <sched.h>

#include <optional>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Ui/UiMapPicture.h"
#include "Net/FileCli/FcCli.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Tests/Client/Ui/UiTestArchive.h"
#include "Tests/Engine/Model/MdlTestFile.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiMapPictureTestNs {

// One call of FakeRequest; the defaulted equality lets a test compare the whole list of requests
// at once.
struct Request {
    std::vector<u32> ids;
    unsigned flags;
    bool operator==(const Request &) const = default;
};
std::vector<Request> s_requests;
u32 FakeRequest(const u32 *baseIds, unsigned count, unsigned flags) {
    // Copies the ids, so the record does not depend on the caller's array after the call.
    s_requests.push_back({std::vector<u32>(baseIds, baseIds + count), flags});
    // The list's new size serves as the request id: the first is 1, and 0 is not handed out.
    return u32(s_requests.size());
}
void FakeCancel(u32) {}
// Gives the zero state every time, so no request makes progress here; a test delivers a file by
// storing it in the archive itself.
EFileCliState FakeState(u32) {
    return EFileCliState{};
}
EFileCliState FakeProgress(FileCliProgress *) {
    return EFileCliState{};
}
void FakeMode(u32) {}
BOOL FakeFlush() {
    return TRUE;
}

class UiMapPictureTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        m_archive.emplace(TestU16(m_dir.File("maps.dat")), Context());
        s_requests.clear();
        // Static because only its address is handed over, and the table has to stay valid until
        // TearDown takes it out.
        static const DownloadFcProcs procs = {FakeRequest, FakeCancel, FakeState, FakeProgress, FakeMode, FakeFlush};
        // State left by an earlier test goes first, then the fakes go in, and downloading is
        // enabled last, so that requests reach the fakes.
        DownloadResetForTest();
        DownloadSetFcProcsForTest(&procs);
        DownloadSetEnabled(TRUE);
    }
    void TearDown() override {
        // The picture frames go while the fakes and the archive they may use are still in place.
        FrameDestroyChildren(FrameGetRoot());
        DownloadSetFcProcsForTest(nullptr);
        DownloadResetForTest();
        m_archive.reset();
        FrameTestHost::TearDown();
    }
    static FrameId Make(u32 map, u32 styles = 0) {
        // The map id travels as the pointer value itself, not as an address; widening through
        // uintptr_t keeps all 32 bits.
        const FrameId f = FrameCreate(0, styles, 0, UiMapPictureProc, reinterpret_cast<void *>(uintptr_t(map)), nullptr);
        return Place(f, 10, 10, 128, 128);
    }
    // Whether the image control draws a picture after a layout pass; its texture's id kept.
    bool Picture(FrameId picture) {
        Tick(16);
        const FrameId image = FrameGetChild(picture, UI_MAP_PICTURE_CHILD_IMAGE);
        const HGrModel *models = nullptr;
        // No models on layer 5 means nothing is drawn; m_textureId then keeps its earlier value,
        // so call Texel only after this has returned true.
        if (!FrameGetLayerModels(image, 5, &models))
            return false;
        // Follows the first model to its first submodel's material, from there to the texture set,
        // and from that to the texture ids.
        CGrMaterial *material = GrModelFromHandle(models[0])->m_submodel[0].material;
        u32 shaderId, shaderFlags, textureSetId, materialFlags;
        unsigned sortOrder;
        GrMaterialGetDrawInfo(material, &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
        unsigned count = 0;
        const u32 *ids = nullptr;
        GrMaterialDdiGetTextures(textureSetId, &count, &ids);
        EXPECT_EQ(count, 1u);
        m_textureId = count ? ids[0] : 0;
        return true;
    }
    // The colour of the drawn texture's first texel once it is opaque (its file has been read).
    u32 Texel() {
        std::vector<u32> pixels;
        // Gives up after 100000 rounds and returns the last value read, so a file that never
        // arrives fails the comparison instead of hanging the test.
        for (unsigned i = 0; i < 100000; ++i) {
            GrTextureProcessFrame();
            // The size is asked for in each round, because the texture can change its dimensions
            // once its file is read.
            u32 dims[2], levels, flags;
            GrTextureDdiGetInfo(m_textureId, dims, &levels, &flags);
            pixels.assign(size_t(dims[0]) * dims[1], 0);
            DdiTextureBlt(m_textureId, pixels.data(), GR_FORMAT_ARGB8888, dims[0] * 4, 0);
            // Any alpha above zero ends the wait: 0xFF336699 shifted right by 24 gives 0xFF, while
            // a clear texel gives 0.
            if (pixels[0] >> 24)
                break;
            sched_yield();
        }
        return pixels.empty() ? 0 : pixels[0];
    }

    CTestDir m_dir;
    std::optional<mdltest::CTestDefaultArchive> m_archive;
    u32 m_textureId = 0;
};

// A map with a picture file and one without (placeholder tables: found by searching).
u32 MapWithPicture(bool withPicture) {
    // Starts at 1 because map 0 has a fixed file of its own; that leaves 0 free to mean that no
    // such map was found.
    for (u32 map = 1; map < MISSIONS; ++map)
        if ((ConstMissionGetClientData(map)->file1 != 0) == withPicture)
            return map;
    return 0;
}

TEST_F(UiMapPictureTest, Map0ShowsItsFixedFileOnceTheUrgentDownloadHasBroughtIt) {
    const FrameId picture = Make(0);
    // Creating the frame is enough to send the request: one, with a single file id, marked urgent.
    EXPECT_EQ(s_requests, (std::vector<Request>{{{UI_MAP_PICTURE_FILE_DEFAULT}, FILECLI_PRIORITY_URGENT}}));
    // The control must already draw a texture before the file exists, and that same texture is
    // read again below.
    ASSERT_TRUE(Picture(picture));
    // The file is not in the archive yet: the texture waits for it.
    UiTestStore(UI_MAP_PICTURE_FILE_DEFAULT, UiTestTga(256, 256, 0xFF336699));
    EXPECT_EQ(Texel(), 0xFF336699u);
    // The label is there without style 0x2000.
    EXPECT_NE(FrameGetChild(picture, UI_MAP_PICTURE_CHILD_LABEL), 0u);
    EXPECT_EQ(FrameGetChild(Make(0, UI_MAP_PICTURE_STYLE_NO_LABEL), UI_MAP_PICTURE_CHILD_LABEL), 0u);
}

TEST_F(UiMapPictureTest, AMapWithAPictureShowsItsFileAndOneWithoutShowsMagenta) {
    const u32 withPicture = MapWithPicture(true), without = MapWithPicture(false);
    ASSERT_NE(withPicture, 0u);
    const u32 file = ConstMissionGetClientData(withPicture)->file1;
    // Stored before the frame is created, so the picture does not depend on a download.
    UiTestStore(file, UiTestTga(64, 64, 0xFF20C040));
    const FrameId picture = Make(withPicture);
    ASSERT_TRUE(Picture(picture));
    EXPECT_EQ(Texel(), 0xFF20C040u);
    if (without) {
        // Forgets requests made so far; an empty list after the switch then shows that a map
        // without a picture asks for nothing.
        s_requests.clear();
        FrameSendMsg(picture, UI_MAP_PICTURE_MSG_SET_MAP, reinterpret_cast<void *>(uintptr_t(without)), nullptr);
        EXPECT_TRUE(s_requests.empty());
        // Looks the texture up again, since the switch to another map can put a different one on
        // the control.
        ASSERT_TRUE(Picture(picture));
        EXPECT_EQ(Texel(), UI_MAP_PICTURE_NO_PICTURE_COLOR);
    }
}

TEST_F(UiMapPictureTest, MapIdsBeyondTheTableShowNothingAndLog) {
    CTestLog log;
    // Starts from map 0, which has a picture, so the first bad id must also take an existing
    // picture away.
    const FrameId picture = Make(0);
    log.Take();
    // The first id past the table, one further out, and the largest 32-bit value.
    for (u32 map : {MISSIONS, 900u, 0xFFFFFFFFu}) {
        FrameSendMsg(picture, UI_MAP_PICTURE_MSG_SET_MAP, reinterpret_cast<void *>(uintptr_t(map)), nullptr);
        EXPECT_FALSE(Picture(picture)) << map;
        size_t lines = 0;
        for (const std::string &line : log.Take())
            lines += line.find("UiMapPicture") != std::string::npos;
        // Taken after the layout pass in Picture, so the one line covers both the message and the
        // drawing that follows.
        EXPECT_EQ(lines, 1u) << map;
    }
    // A bad id given at creation must be handled as well, not only one sent later.
    EXPECT_FALSE(Picture(Make(900)));
}

TEST_F(UiMapPictureTest, PreferredSizeIsASquare) {
    const FrameId picture = Make(0);
    Coord2f size = {};
    // The space offered is 300 by 120 and the answer is written through the pointer to size. The
    // shorter side sets the square, so both results are 120.
    FrameMsgMeasure measure = {{300, 120}, &size};
    FrameForwardMsg(picture, FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(size.x, 120);
    EXPECT_EQ(size.y, 120);
}

}  // namespace UiMapPictureTestNs
