// The cinematic client (slot PROP_SLOT_CINEMATIC): the server sends a script in chunks, begins it,
// names its characters and scenes and ends it; the client plays it with its own camera while the
// map, the agent views and downloads pause. The game camera asks for the camera every frame while
// a cinematic plays.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Net/Msg/MsgChannel.h"

// Payloads of the UI messages (ids in Client/Char/CharUiMsg.h); they live only for the post.
struct UiMsgCameraGetView {
    Coord3f *position;
    Coord3f *target;
    float *fov;
};
struct UiMsgCinematicEvent {
    u32 a, b;
};
struct UiMsgCameraShake {
    float strength, seconds;
};
struct UiMsgCameraShakeEx {
    float first, second, seconds;
};
struct UiMsgCinematicText {
    const char16_t *text;   // coded
    u32 ms;
};
struct UiMsgCinematicTitle {
    const char16_t *first, *second;   // coded
    u32 value;
};
struct UiMsgCinematicDelay {
    float seconds;
};
struct UiMsgCinematicFade {
    float seconds;
    u32 color;   // alpha << 24 | red << 16 | green << 8 | blue
    u32 mode;
};

// Bits of CinematicCliUpdate's flags.
enum : u32 {
    CINEMATIC_UPDATE_ENDED  = 1,   // the script ended in this update and the cinematic stopped
    CINEMATIC_UPDATE_MOVING = 2,   // the look-at point moves
};

// Slot callbacks of PROP_SLOT_CINEMATIC and the game channel's tables (one client message, eight
// server messages).
void CinematicCliRegister();
void CinematicMsgRegister();
const MsgRecvEntry *CinematicMsgGetRecvTable(unsigned *count);
const MsgSendEntry *CinematicMsgGetSendTable(unsigned *count);

// A script exists: from its last chunk or a start message until it ends.
BOOL CinematicCliIsPlaying();
// Per frame while playing: advances the script and gives its camera. The cinematic must play.
void CinematicCliUpdate(float elapsedSeconds, Coord3f *eye, Coord3f *lookAt, float *fov, u32 *flags);
// The game connection ended: the cinematic stops without telling the user interface.
void CinematicCliReset();
// The player skips: message 0x62 when a cinematic plays. Returns 0.
u32 CinematicCliRequestSkip();
