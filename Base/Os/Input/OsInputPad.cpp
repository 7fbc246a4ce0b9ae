// Gamepads through SDL's game controllers. The layer starts at the first poll, with or without a
// window; when it cannot start, every poll answers FALSE and it is not tried again. A pad keeps
// the index it got when it was connected until it is unplugged.
#include <SDL.h>
#include <math.h>
#include <stdlib.h>

#include "Base/Os/Input/OsInputInt.h"
#include "Base/Rtl/Log.h"

namespace {

// Failed sticks, so a failed start is logged once and later polls return early; only
// OsInputGamepadShutdown goes back to NotTried.
enum class PadLayer { NotTried, Running, Failed };
PadLayer s_layer = PadLayer::NotTried;
// Each slot owns an open controller, and its position is the index callers poll; null marks a free
// slot.
SDL_GameController *s_pads[OS_INPUT_MAX_GAMEPADS];

bool StartLayer() {
    if (s_layer == PadLayer::NotTried) {
        OsInputSdlHints();
        if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0) {
            s_layer = PadLayer::Running;
            // The static's initialiser runs once, so a restart after a shutdown doesn't register
            // the exit handler again.
            static bool s_atExit = (atexit(OsInputGamepadShutdown), true);
            (void)s_atExit;
        } else {
            LogMsg(LOG_TYPE_ERROR, "No gamepads: %s", SDL_GetError());
            s_layer = PadLayer::Failed;
        }
    }
    return s_layer == PadLayer::Running;
}

bool IsOpen(SDL_JoystickID id) {
    // Compares instance ids, since SDL's device indexes shift when pads come and go.
    for (SDL_GameController *pad : s_pads)
        if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id)
            return true;
    return false;
}

// Drops unplugged pads, then gives new ones the lowest free index.
void Refresh() {
    SDL_GameControllerUpdate();
    for (SDL_GameController *&pad : s_pads)
        if (pad && !SDL_GameControllerGetAttached(pad)) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (!SDL_IsGameController(i) || IsOpen(SDL_JoystickGetDeviceInstanceID(i)))
            continue;
        // With all slots taken the pad is passed over; it gets another chance at each refresh, as
        // does one that failed to open and left its slot null.
        for (SDL_GameController *&pad : s_pads)
            if (!pad) {
                pad = SDL_GameControllerOpen(i);
                break;
            }
    }
}

// SDL's Y points down; ours up. -32,768 saturates instead of wrapping.
int NegateAxis(int v) {
    return v == -32768 ? 32767 : -v;
}

float TriggerByte(int v, u32 *buttons, u32 bit) {
    // The button bit follows the reduced byte: 127 gives 0 and no press, 128 gives 1 and sets the
    // bit.
    u32 byte = v > 0 ? (u32)v >> 7 : 0;  // 0 to 32,767 -> 0 to 255
    if (byte)
        *buttons |= 1u << bit;
    return (float)byte / 255.0f;
}

}  // namespace

void OsInputStickFilter(int x, int y, float *outX, float *outY) {
    // The half-step offset makes the uneven range symmetric: -32,768 becomes exactly -1 and 32,767
    // exactly 1.
    float nx = ((float)x + 0.5f) / 32767.5f;
    float ny = ((float)y + 0.5f) / 32767.5f;
    float mm = nx * nx + ny * ny;
    // 0.0576 is 0.24 squared, so the radius is tested without a root. Returning here also keeps
    // the later division by m away from zero.
    if (mm < 0.0576f) {
        *outX = *outY = 0;
        return;
    }
    float m = sqrtf(mm);
    // Rescales the radius so output grows from 0 at the dead zone's edge to 1 at full tilt,
    // keeping the direction. With x = 16,384 and y = 0, m is about 0.5 and outX about 0.26 / 0.76
    // = 0.34. In a corner m is about 1.41 but counts as 1, giving about 0.71 on each axis.
    float s = ((m < 1 ? m : 1) - 0.24f) / 0.76f;
    auto clamp = [](float v) { return v < -1 ? -1.0f : v > 1 ? 1.0f : v; };
    *outX = clamp(s * nx / m);
    *outY = clamp(s * ny / m);
}

BOOL OsInputGetGamepad(unsigned index, OsGamepadState *out) {
    ASSERT(index < OS_INPUT_MAX_GAMEPADS);
    if (!StartLayer())
        return FALSE;
    // Once a pass over the pads, which starts at pad 0.
    static bool s_refreshed;
    // Polling pad 0 updates every slot, and the higher indexes then read that same state; the flag
    // covers a first poll that starts elsewhere.
    if (index == 0 || !s_refreshed)
        Refresh();
    s_refreshed = true;
    SDL_GameController *pad = s_pads[index];
    if (!pad)
        return FALSE;
    // A pad can drop out after the refresh; freeing its slot here lets the next refresh reuse the
    // index.
    if (!SDL_GameControllerGetAttached(pad)) {
        SDL_GameControllerClose(pad);
        s_pads[index] = nullptr;
        return FALSE;
    }
    auto axis = [pad](SDL_GameControllerAxis a) { return (int)SDL_GameControllerGetAxis(pad, a); };
    OsInputStickFilter(axis(SDL_CONTROLLER_AXIS_LEFTX), NegateAxis(axis(SDL_CONTROLLER_AXIS_LEFTY)),
                       &out->leftX, &out->leftY);
    OsInputStickFilter(axis(SDL_CONTROLLER_AXIS_RIGHTX),
                       NegateAxis(axis(SDL_CONTROLLER_AXIS_RIGHTY)), &out->rightX, &out->rightY);
    // The triggers add bits 9 and 10 to this mask before the table below fills in the rest.
    u32 buttons = 0;
    out->leftTrigger = TriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT), &buttons, 9);
    out->rightTrigger = TriggerByte(axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), &buttons, 10);
    static const struct {
        SDL_GameControllerButton button;
        u32 bit;
    } kButtons[] = {
        {SDL_CONTROLLER_BUTTON_A, 1},          {SDL_CONTROLLER_BUTTON_B, 2},
        {SDL_CONTROLLER_BUTTON_X, 3},          {SDL_CONTROLLER_BUTTON_Y, 4},
        {SDL_CONTROLLER_BUTTON_START, 5},      {SDL_CONTROLLER_BUTTON_BACK, 6},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 7}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 8},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 11}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 12},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 13}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 14},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 15},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 16},
    };
    for (auto &b : kButtons)
        if (SDL_GameControllerGetButton(pad, b.button))
            buttons |= 1u << b.bit;
    out->buttons = buttons;
    return TRUE;
}

// Pads are closed before their subsystem quits. A repeated call, such as the one at exit, finds
// empty slots and NotTried and does nothing.
void OsInputGamepadShutdown() {
    for (SDL_GameController *&pad : s_pads)
        if (pad) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    if (s_layer == PadLayer::Running)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    s_layer = PadLayer::NotTried;
}
