// Messages of the frame user-interface framework that the event system's users send: the frame
// system turns EVENT_FRAME_BEGIN and EVENT_FRAME_END into the two tick messages, and the
// preferences announce their changes to every subscribed frame.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    // The frame system's EVENT_FRAME_END handler passes the frame record on with this message
    // (the root frame's update).
    FRAME_MSG_RENDER_TICK = 60,
    // Broadcast by the frame system's EVENT_FRAME_BEGIN handler with {smoothed seconds, raw
    // seconds}.
    FRAME_MSG_UPDATE_TICK = 61,
};

// Payload: {u32 pref, u32 value}; the window message's is {u32 pref, pointer to the stored
// window record} (Client/Pref's PrefMsg and PrefWindowMsg).
enum : u32 {
    UI_MSG_PREF_ENUM_CHANGED   = 0x1000013E,
    UI_MSG_PREF_FLAG_CHANGED   = 0x1000013F,
    UI_MSG_PREF_VALUE_CHANGED  = 0x10000140,
    UI_MSG_PREF_WINDOW_CHANGED = 0x10000141,
};
