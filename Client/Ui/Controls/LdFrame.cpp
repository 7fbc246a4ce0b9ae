// The load screen.
#include "Client/Ui/Controls/LdFrame.h"

#include <string.h>

#include <utility>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Ui/Controls/LdProgress.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Builds and runs the load screen as one frame whose state lives in file-level variables, so they
// describe a single screen at a time. LdFrameProc directs the messages: creation builds the
// children and starts download tracking, a size message lays them out, and each update tick
// fetches the download progress and shows it when the gate lets it through. The finish message
// stops those updates and starts a fade that ends by destroying the frame, and destruction then
// ends the tracking. The helpers reach the children through s_frame, so it has to be set before
// they are used.
enum : u32 {
    LD_STATE_CONTENT = 0x1,   // the content frames exist
    LD_STATE_DONE = 0x2,      // told to finish: no more updates
};

// 0 while there is no load screen; LdGetFrame hands this value out.
FrameId s_frame;
u32 s_mapId;
u32 s_state;
u32 s_count;
u32 s_savedMetric;
LdProgressGate s_gate;   // the change token and time of the last progress display

constexpr u32 TEXT_CONNECTING = 680;
constexpr u32 TEXT_LITERAL = 8;
constexpr u32 CAPS_CAPTURE = 0x80000;
constexpr float FIELD_OF_VIEW = 1.308997f;   // 75 degrees
constexpr float FAR_DISTANCE = 48000;

// Archive file numbers indexed by a map's region, so the order is part of the data: inserting an
// entry in the middle would change the picture of the regions after it. Entry 0 also serves
// unknown maps and regions out of range.
const u32 kRegionArt[LD_REGION_ARTS] = {
    134761, 134767, 134771, 134773, 134769, 134763, 134775, 134765, 164522,
    164516, 164520, 164518, 205497, 205495, 205491, 205493, 205499, 283969,
    283975, 283971, 283973, 293929, 337363, 337357, 337361, 337359, 369352,
};

// The map's client record, or null for an id the tables do not know (server data).
const MissionClientData *MapData(u32 mapId) {
    return mapId < UI_MISSION_NONE ? ConstMissionGetClientData(mapId) : nullptr;
}

FrameId Child(u32 code) {
    return FrameGetChild(s_frame, code);
}

}  // namespace

// Renders the current map once from its default camera, reads the screen back and returns it as a
// texture that the caller has to close. A map must exist and both sizes must be above zero, since
// the aspect ratio divides by height; BuildBackground checks this before calling. The projection
// and view transforms stay as set here.
HGrTexture LdCaptureMapView(u32 width, u32 height) {
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, FIELD_OF_VIEW, FAR_DISTANCE, float(width) / float(height),
                           GR_PERSPECTIVE_DIAGONAL);
    Coord3f eye, target;
    MapGetDefaultCamera(&eye, &target);
    // Up is negative z, as heights in this world decrease upward.
    const Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    // Paired with AvShowAll at the end. An early return added in between would have to call that
    // as well, or they would stay hidden.
    AvHideAll();
    MapRenderFrame(&eye, &target, &up, nullptr);
    GrDeviceEndSubFrame(nullptr);

    const Coord2u captureDims = {width, height};
    const u32 dims[2] = {width, height};
    // The allocation is used as a table of pixel pointers. Entry 0 is the block that the capture
    // fills and the scaling reads.
    void *capture = GrImageAlloc(GR_FORMAT_ARGB8888, &captureDims, 1, nullptr);
    GrDeviceCaptureScreen(nullptr, GR_FORMAT_ARGB8888, dims, static_cast<void **>(capture)[0]);
    // Each side is rounded up on its own, so 800 x 600 becomes 1024 x 1024 where the cap allows
    // it. That distorts the picture in the texture, and BuildBackground undoes it by drawing the
    // whole texture at the screen's width and height.
    const Coord2u textureDims = {LdTextureSize(width), LdTextureSize(height)};
    void *scaled = GrImageAlloc(GR_FORMAT_ARGB8888, &textureDims, 1, nullptr);
    GrImageScale(static_cast<void **>(scaled)[0], nullptr, GR_FORMAT_ARGB8888, &textureDims,
                 static_cast<void **>(capture)[0], nullptr, GR_FORMAT_ARGB8888, &captureDims, 0.5f);
    HGrTexture texture = GrTextureCreate(scaled, GR_FORMAT_ARGB8888, &textureDims, 1, 48);
    GrImageFree(capture);
    GrImageFree(scaled);
    AvShowAll();
    return texture;
}

namespace {

// The background's one-stage material; a device that rejects it gets the plain form the band
// uses, and one that rejects both no picture (a load screen never ends the program). Null then.
HGrMaterial BackgroundMaterial(HGrTexture texture) {
    const unsigned bufferOp = 7, stageCount = 1, colorOp = 9, alphaOp = 0;
    const u32 texFlags = 0x20612;
    HGrMaterial material = GrMaterialCreateMultiPass(1, &bufferOp, &stageCount, 1, nullptr, &texture, &colorOp,
                                                     &alphaOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    // Each material is validated right after it is made. A rejected one is closed before the next
    // attempt, because nothing else holds it; an accepted one passes to the caller, who closes it.
    if (GrDeviceValidateMaterial(nullptr, material))
        return material;
    HandleClose(material);
    LogMsg(LOG_TYPE_ERROR, "Load screen: the device rejects the background material; drawing it plainly");
    const unsigned texOp = 7;
    const u32 plainFlags = 0x112;
    material = GrMaterialCreate(1, &texture, &texOp, &plainFlags, nullptr, nullptr, 0x3E0, 0);
    if (GrDeviceValidateMaterial(nullptr, material))
        return material;
    HandleClose(material);
    LogMsg(LOG_TYPE_ERROR, "Load screen: the device rejects the plain background material too; no picture");
    return nullptr;
}

// Child 6: the view of the map being re-entered when it can be captured, else the region's art.
void BuildBackground(u32 showMapView) {
    // A background left from an earlier call is destroyed first, so that two children never share
    // this code.
    if (const FrameId old = Child(LD_CHILD_BACKGROUND))
        FrameDestroy(old);
    const FrameId child = FrameCreate(s_frame, 0x2080, LD_CHILD_BACKGROUND, CtlImgProc, nullptr, nullptr);
    // Layer -1 keeps the picture behind the band on 0, the bar and texts on 1 and the server
    // address on 2.
    FrameSetLayer(child, -1);
    FrameSetHideWithUi(child, false);

    const MissionClientData *data = MapData(s_mapId);
    const u32 width = GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const u32 height = GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // All of these must hold for a live view: a known map that is not the one marked as having
    // none, the caller's request, a device that can capture, and a screen with a real size. If one
    // fails, the region's art is used without a log entry.
    bool mapView = data && s_mapId != LD_MAP_NO_VIEW && showMapView &&
                   (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & CAPS_CAPTURE) && width && height;
    // The server's word that the map is loaded is not trusted: without a map there is no view.
    if (mapView && !MapIsCreated()) {
        LogMsg(LOG_TYPE_ERROR, "Load screen: map %u has no view to show", s_mapId);
        mapView = false;
    }

    CtlImgImage image = {};
    HGrTexture texture;
    if (mapView) {
        texture = LdCaptureMapView(width, height);
        image.uvSize = {1, 1};
        image.uvPos = {0, 0};
        image.size = {float(width), float(height)};
    } else {
        char16_t path[3];
        // A map without a record uses region 0, and LdGetRegionArt also turns a region past the
        // table into 0, so there is always a picture number to load.
        FileMakeArchivePath(LdGetRegionArt(data ? data->region : 0), path);
        texture = GrTextureCreateFromFile(path, 16);
        // A 1024 x 512 texture holding a 1024 x 768 picture, sampled at texel centres.
        image.uvPos = {0.5f / 1024, 0.5f / 512};
        // Horizontally the sample runs from 0.5/1024 to 0.5/1024 + 1023/1024 = 1023.5/1024, and
        // vertically from 0.5/512 to 511.5/512. Staying half a texel inside keeps filtering from
        // blending in texels from beyond the edge. The size below then stretches the 512 rows to
        // 768.
        image.uvSize = {1 - 1.0f / 1024, 1 - 1.0f / 512};
        image.size = {1024, 768};
    }
    image.material = BackgroundMaterial(texture);
    // Closed before the null test, so the texture handle is released whether or not a material was
    // made. Without a material the child stays in place and simply has no picture.
    HandleClose(texture);
    if (!image.material)
        return;
    FrameSendMsg(child, CTL_IMG_MSG_SET_IMAGE, &image, nullptr);
    HandleClose(image.material);
}

// The coded text travels as the create parameter, which is not const, hence the cast. Create
// passes null here when the map is unknown.
FrameId MakeText(u32 code, u32 styles, const char16_t *coded, const char16_t *layoutName) {
    const FrameId child = FrameCreate(s_frame, styles, code, CtlTextProc, const_cast<char16_t *>(coded), layoutName);
    FrameSetLayer(child, 1);
    return child;
}

void Create(const FrameMsgHdr *hdr, const LdCreateParam *param) {
    ASSERT(param && "createParam");
    u32 &count = s_count;
    ASSERT(!count++);
    const FrameId frame = hdr->frameId;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    s_savedMetric = GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE, LD_FRAME_RATE);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, LD_FRAME_RATE);

    // Created hidden. ShowServerAddress fills it in later and takes its being shown as the sign
    // that the work is done.
    const FrameId server = FrameCreate(frame, FRAME_STYLE_HIDDEN, LD_CHILD_SERVER, CtlTextProc, nullptr, u"ServerIp");
    const u32 grey = 0xFF7F7F7F;
    CtlTextSetColor(server, &grey);
    FrameSetTextStyle(server, 2);
    FrameSetLayer(server, 2);

    // Set before BuildBackground and MakeText, which create their children under s_frame. The
    // server text above is created through the local frame handle instead.
    s_frame = frame;
    // A plain assignment, so a DONE bit left by an earlier load screen is cleared; with it still
    // set, Update would return at once and no progress would appear.
    s_state = LD_STATE_CONTENT;
    s_mapId = param->mapId;
    // An unknown map is logged but does not stop the screen: the background falls back to region 0
    // and the map name is created without text.
    const MissionClientData *data = MapData(s_mapId);
    if (!data)
        LogMsg(LOG_TYPE_ERROR, "Load screen: map %u unknown", s_mapId);
    BuildBackground(param->showMapView);
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE_TICK);

    // The cancel comes first, since after the manifest request it could drop that request along
    // with the rest.
    DownloadCancelAll();
    DownloadRequestManifest();
    // The first tick shows the download state at once, whatever the clock reads.
    s_gate = {0, ExeTimeGetMs() - LD_PROGRESS_INTERVAL_MS};
    // Matched by DownloadTrackEnd in Destroy.
    DownloadTrackBegin(param->trackDownload, TRUE);

    const FrameId name = MakeText(LD_CHILD_MAP_NAME, 0x24000, data ? TextEncodeId(data->nameText) : nullptr, u"Mission");
    FrameSetTextStyle(name, 8);
    const u32 white = 0xFFFFFFFF;
    CtlTextSetColor(name, &white);

    const FrameId bar = FrameCreate(frame, 0x2100, LD_CHILD_PROGRESS, UiCtlProgressActionProc, nullptr, nullptr);
    FrameSetLayer(bar, 1);
    // The message data is the number 1 itself carried in the pointer, not an address. The text
    // flags below are passed the same way.
    FrameSendMsg(bar, UI_CTL_ACTION_MSG_SET_SKIN, reinterpret_cast<void *>(uintptr_t(1)), nullptr);

    // Both texts start with the same connecting message and keep it until the first progress
    // update that passes the gate replaces it.
    for (const auto &[code, styles] : {std::pair<u32, u32>{LD_CHILD_STATUS, 0x80100}, {LD_CHILD_FILES_LEFT, 0x8100}}) {
        const FrameId text = MakeText(code, styles, TextEncodeId(TEXT_CONNECTING), nullptr);
        FrameSendMsg(text, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(8)), nullptr);
    }

    FrameCreate(frame, FRAME_STYLE_FILL_PARENT, LD_CHILD_OVERLAY, LdOverlayProc, nullptr, nullptr);

    char16_t path[3];
    FileMakeArchivePath(LD_ART_BAND, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 48);
    const unsigned texOp = 7;
    const u32 texFlags = 0x112;
    CtlImgImage band = {GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0), {1, 1}, {0, 0},
                        {8, 32}};
    HandleClose(texture);
    const FrameId bandFrame = FrameCreate(frame, FRAME_STYLE_PARENT_SIZE, LD_CHILD_BAND, CtlImgProc, &band, nullptr);
    FrameSetLayer(bandFrame, 0);
    // The image frame received the material when it was created above, so only the local handle is
    // given up here.
    HandleClose(band.material);

    FrameApplyForm(frame, u"Loading");
}

// Works everything out again from the client size. The background, overlay, server address and map
// name are not placed here.
void Layout(const Coord2f &client) {
    const float w = client.x, h = client.y;
    const FrameId bar = Child(LD_CHILD_PROGRESS);
    Coord2f barSize;
    // The bar may take 80% of the width and is centred by the size it actually measures. On a 1024
    // x 768 client the bound is 819.2; a bar that fills it starts at x 102.4, and its top is at
    // 768 / 48 = 16.
    const Coord2f barBound = {0.8f * w, 0};
    FrameMeasure(&barSize, bar, &barBound);
    const Coord2f barPos = {(w - barSize.x) / 2, h / 48};
    FrameSetRect(bar, &barPos, &barSize);

    const FrameId status = Child(LD_CHILD_STATUS), files = Child(LD_CHILD_FILES_LEFT);
    Coord2f statusSize, filesSize;
    FrameMeasure(&statusSize, status, &client);
    FrameMeasure(&filesSize, files, &client);
    const float textY = barPos.y + barSize.y + 4;
    const Coord2f statusPos = {barPos.x, textY};
    FrameSetRect(status, &statusPos, &statusSize);
    // Right-aligned with the bar, unless it would run into the status text.
    const Coord2f filesPos = {barPos.x + barSize.x - filesSize.x, textY};
    // With the bar at x 100 and 800 wide, a files text of 150 starts at 750. A status text of 600
    // ends at 700, so both are shown; one of 660 ends at 760 and the files text is hidden, not
    // moved. Ending exactly at 750 still counts as fitting.
    const bool fits = !(filesPos.x < barPos.x + statusSize.x);
    if (fits)
        FrameSetRect(files, &filesPos, &filesSize);
    FrameShow(files, fits);

    // The band's height follows the client's: 100 at a height of 768, about 141 at 1080.
    const Coord2f bandPos = {0, 0}, bandSize = {w, h * 100 / 768};
    FrameSetRect(Child(LD_CHILD_BAND), &bandPos, &bandSize);
}

// Runs on each tick until an address turns up; after that the shown text ends it at the first
// test, so the address is set once.
void ShowServerAddress() {
    const FrameId server = Child(LD_CHILD_SERVER);
    if (FrameIsShown(server))
        return;
    MissionCliTransferKey key;
    MissionCliGetTransferKey(&key);
    // The key is copied byte for byte into the address, which is valid only while both types have
    // the same size. The assertion stops the build if one of them changes.
    static_assert(sizeof(key) == sizeof(ExeAddr));
    ExeAddr addr;
    memcpy(&addr, &key, sizeof(addr));
    // A first byte of zero is taken as no address yet. The text stays hidden and the next tick
    // tries again.
    if (!reinterpret_cast<const u8 *>(&addr)[0])
        return;
    char16_t text[32];
    ExeAddrToString(&addr, text, 32, EXE_ADDR_FORMAT_HOST);
    // The control takes coded text, so the plain address is wrapped as a literal parameter.
    CtlTextSetCodedText(server, TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, text, 0));
    FrameShow(server, true);
}

void Update() {
    // After the finish message the bar and texts keep their last values while the screen fades.
    if (s_state & LD_STATE_DONE)
        return;
    // Called ahead of the gate, so the address does not have to wait for a progress update to be
    // let through.
    ShowServerAddress();
    unsigned token, percent, state;
    int bytes, rate, filesLeft;
    DownloadGetProgressDetails(&token, &percent, &state, &bytes, &rate, &filesLeft);
    // When the gate refuses, the fetched values are dropped and the display stays as it is until a
    // later tick.
    if (!LdProgressGatePass(&s_gate, ExeTimeGetMs(), token))
        return;
    CtlProgressSetPercent(Child(LD_CHILD_PROGRESS), percent);
    const LdProgressTexts texts = LdProgressFormat(state, bytes, rate, filesLeft);
    CtlTextSetCodedText(Child(LD_CHILD_STATUS), texts.status);
    CtlTextSetCodedText(Child(LD_CHILD_FILES_LEFT), texts.filesLeft);
}

void Destroy(const FrameMsgHdr *hdr) {
    u32 &count = s_count;
    ASSERT(!--count);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE, s_savedMetric);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, s_savedMetric);
    DownloadTrackEnd();
    FrameUnregisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
    // From here LdGetFrame reports that there is no load screen, and the handle of the destroyed
    // frame is not used again.
    s_frame = 0;
}

}  // namespace

u32 LdGetRegionArt(u32 index) {
    return kRegionArt[index < LD_REGION_ARTS ? index : 0];
}

FrameId LdGetFrame() {
    return s_frame;
}

// The smallest power of two that holds the pixels: 600 gives 1024, 1024 stays 1024, and 0 gives 1.
// Doubling stops once LD_TEXTURE_MAX is reached, so a larger screen is scaled down to fit.
u32 LdTextureSize(u32 pixels) {
    u32 size = 1;
    while (size < pixels && size < LD_TEXTURE_MAX)
        size <<= 1;
    return size;
}

int LdFrameProc(const FrameMsgHdr *hdr, void *msgData, void *) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // On creation msgData points to a pointer to the parameter, so it is dereferenced once
        // before the cast.
        Create(hdr, static_cast<const LdCreateParam *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_DESTROY:
        Destroy(hdr);
        break;
    case FRAME_MSG_SIZE:
        Layout(static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_UPDATE_TICK:
        Update();
        break;
    case LD_MSG_FINISH:
        // Set before the fade starts, so ticks that arrive during it change nothing. The fade runs
        // from opaque to clear and then destroys the frame, which brings the destroy message back
        // to this procedure.
        s_state |= LD_STATE_DONE;
        if (s_state & LD_STATE_CONTENT)
            FrameFade(s_frame, 1, 0, LD_FADE_SECONDS, FRAME_FADE_DESTROY);
        break;
    default:
        break;
    }
    return 0;
}

int LdOverlayProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFFu);
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Only layer 0 carries the art, so a paint for other layers draws nothing here.
        if (paint->dirtyLayers & 0x1) {
            const float size[2] = {paint->clientWidth, paint->clientHeight};
            UiArtDrawLoadScreen(hdr->frameId, size, 0);
        }
        break;
    }
    default:
        break;
    }
    // Every message goes on to the default procedure, including those handled above, unlike
    // LdFrameProc, which answers 0 itself.
    return FrameDefProc(hdr, msgData, result);
}
