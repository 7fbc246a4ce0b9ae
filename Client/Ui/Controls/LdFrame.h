// The load screen: one full-screen frame shown while the client connects to a game server and
// loads a map. It shows a view of the map being re-entered (or the art of the map's region), the
// map's name, a progress bar with the download state of the files the map still needs, the count
// of files left and the game server's address. Only one exists at a time.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTexture.h"

// The create parameter the game frame passes: FrameCreate(game, 0x80, 0, LdFrameProc, &param, null).
struct LdCreateParam {
    u32 mapId;
    u32 showMapView;     // the map being entered is the one already loaded: its view can be shown
    u32 trackDownload;   // passed to DownloadTrackBegin
};
int LdFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Child 8: the shell's frame art over the whole load frame.
int LdOverlayProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    LD_MSG_FINISH = 70,   // the game is ready to show: the screen fades out over 1.5 s and is destroyed
};
constexpr float LD_FADE_SECONDS = 1.5f;

enum : u32 {
    LD_CHILD_BAND = 0,        // bottom band picture
    LD_CHILD_SERVER = 1,      // server address, hidden until known
    LD_CHILD_PROGRESS = 2,    // action bar with the percentage
    LD_CHILD_MAP_NAME = 3,
    LD_CHILD_STATUS = 4,      // download status text
    LD_CHILD_FILES_LEFT = 5,
    LD_CHILD_BACKGROUND = 6,  // map view or region art
    LD_CHILD_OVERLAY = 8,     // frame art
};

constexpr u32 LD_MAP_NO_VIEW = 855;      // a map whose view is never shown
constexpr u32 LD_REGION_ARTS = 27;
constexpr u32 LD_ART_BAND = 205453;
constexpr u32 LD_FRAME_RATE = 60;        // device metric 3 while the screen is up
constexpr u32 LD_TEXTURE_MAX = 1024;     // the captured view is scaled to at most this a side

// The art of a load art index; index 0's for anything out of range.
u32 LdGetRegionArt(u32 index);
// The live load frame, 0 when there is none.
FrameId LdGetFrame();
// The texture size of a captured back buffer dimension: the next power of two, at most 1024.
u32 LdTextureSize(u32 pixels);
// The current map from its default camera, rendered into the back buffer of width x height,
// captured and scaled to a texture of LdTextureSize of each side (the agents hidden meanwhile).
// The map must exist.
HGrTexture LdCaptureMapView(u32 width, u32 height);
