// The map picture.
#include "Client/Ui/UiMapPicture.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kLabelText = 691;
constexpr u32 kLabelStyles = 0xA4080;
constexpr u32 kLabelTextStyle = 8;
constexpr u32 kLabelColor = 0xFFE6E6E6;
constexpr int kImageLayer = 1;
constexpr float kArtSide = 256;

// The record lookup has no range check of its own, so the caller must pass 0 or an id below
// MISSIONS. Map 0 never touches the table. A record whose file id is 0 gives the solid colour and
// skips the download request. The caller owns the returned material.
HGrMaterial PictureMaterial(u32 mapId) {
    const u32 fileId = mapId ? ConstMissionGetClientData(mapId)->file1 : UI_MAP_PICTURE_FILE_DEFAULT;
    if (!fileId)
        return GrBuildSolidColorMaterial(&UI_MAP_PICTURE_NO_PICTURE_COLOR);
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_URGENT);
    return UiArtCreateMaterial(fileId);
}

// Replaces the picture in the existing image child, so it serves both creation and a later change
// of map. A map without a record still sends the message, with a null material, which takes the
// place of the previous map's picture.
void ShowMap(FrameId frameId, u32 mapId) {
    const FrameId image = FrameGetChild(frameId, UI_MAP_PICTURE_CHILD_IMAGE);
    ASSERT(image);
    // Map ids reach us from the server: one past the table ("no map") or beyond shows nothing.
    HGrMaterial material = nullptr;
    if (mapId < MISSIONS)
        material = PictureMaterial(mapId);
    else
        LogMsg(LOG_TYPE_ERROR, "UiMapPicture: map %u has no record; no picture shown", mapId);
    CtlImgImage picture = {material, {1, 1}, {0, 0}, {kArtSide, kArtSide}};
    FrameSendMsg(image, CTL_IMG_MSG_SET_IMAGE, &picture, nullptr);
    // Closes the reference PictureMaterial returned, once the message has been sent; it is null
    // for an id out of range.
    if (material)
        HandleClose(material);
}

void Create(FrameId frameId, u32 mapId) {
    FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
    const FrameId image = FrameCreate(frameId, FRAME_STYLE_FILL_PARENT, UI_MAP_PICTURE_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
    FrameSetLayer(image, kImageLayer);
    // The border class of the image (unless UI_MAP_PICTURE_STYLE_NO_BORDER) comes with the
    // game's frame skins.
    if (!FrameTestStyles(frameId, UI_MAP_PICTURE_STYLE_NO_LABEL)) {
        const FrameId label = FrameCreate(frameId, kLabelStyles, UI_MAP_PICTURE_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t *>(TextEncodeId(kLabelText)), nullptr);
        FrameSetTextStyle(label, kLabelTextStyle);
        CtlTextSetColor(label, &kLabelColor);
    }
    // Comes after the image child is created, because ShowMap asserts that the child exists.
    ShowMap(frameId, mapId);
}

}  // namespace

int UiMapPictureProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // At creation msgData points to the slot holding the parameter, hence the extra
        // dereference; UI_MAP_PICTURE_MSG_SET_MAP carries the id in msgData itself.
        Create(id, u32(reinterpret_cast<uintptr_t>(*static_cast<void **>(msgData))));
        break;
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        // The shorter side decides, so the control stays square: 300 x 200 available gives 200 x
        // 200.
        const float side = measure->available.x < measure->available.y ? measure->available.x : measure->available.y;
        *measure->size = {side, side};
        return 0;
    }
    case UI_MAP_PICTURE_MSG_SET_MAP:
        ShowMap(id, u32(reinterpret_cast<uintptr_t>(msgData)));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
