// What the focus and key module and the mouse module ask of each other inside the frame library.
#pragma once

#include "Engine/Frame/FramePriv.h"

// A key press or release as the key handlers take it; the mouse's extra buttons come this way.
void FrameKeyPress(u32 key, u32 repeat, u32 modifiers);
void FrameKeyRelease(u32 key, u32 flags, u32 modifiers);
// Escape: cancels a drag, else closes the ephemeral frame; false when there was neither.
bool FrameMouseEscape();
// The focus frame (null for none).
Frame *FrameKeyFocus();
// Gamepad mode stops the mouse's hover tracking; leaving it lets the next update find the hover.
void FrameMouseSetHoverOff(bool off);
// The gamepad focus while gamepad mode is on.
bool FrameGamepadModeFocus(FrameId *focus);
