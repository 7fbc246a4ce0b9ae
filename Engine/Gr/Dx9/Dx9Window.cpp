// The game window on SDL: creation, styles per device mode, placement, its procedure and the
// hardware cursor.
#include "Engine/Gr/Dx9/Dx9Window.h"

#include <SDL.h>

#include "Base/Os/Err.h"
#include "Base/Os/Ime/OsIme.h"
#include "Base/Os/OsFpu.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Dx9Dev.h"
#include "Engine/Gr/Dx9/Dx9PerfHud.h"
#include "Engine/Gr/Dx9/Dx9Place.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Keeps one SDL window in step with the device mode and with the metrics held by the graphics
// core. Creation hands IDxDevWndProc to the input layer, which then delivers the window's events
// as messages, and React turns the player's changes into pending metrics or a mode switch. In the
// other direction IDxDevPlaceWindow computes the client rectangle and stores it as metrics, and
// IDxDevMoveWindow applies those metrics to SDL, so placing comes before moving. The clientRect
// array ties both directions together: React compares events with it to recognise moves the back
// end made itself.
constexpr u32 VK_RETURN = 0x0D;
constexpr u32 VK_TAB = 0x09;

const DdiCallbacks *Cb() {
    return DdiGetCallbacks();
}

SDL_Window *Sdl(const DxContext *c) {
    return static_cast<SDL_Window *>(c->devSdlWindow);
}

BOOL Metric(const DxContext *c, u32 metric, u32 *out) {
    return IDxDevMetric(c, metric, out);
}

u32 MetricOr(const DxContext *c, u32 metric, u32 absent) {
    return IDxDevMetricOr(c, metric, absent);
}

// The value is stored for the current device mode. React passes pending TRUE for what the player
// did to the window; IDxDevPlaceWindow passes FALSE for the rectangle it has computed.
void SetMetric(const DxContext *c, u32 metric, u32 value, BOOL pending) {
    Cb()->GrDeviceDdiSetMetric(c->deviceIndex, c->devMode, metric, value, pending);
}

// Stores the border widths as left, top, right, bottom, which is not the order of SDL's arguments.
// Where SDL cannot report them the window counts as frameless.
void MeasureFrame(DxContext *c) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(Sdl(c), &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    c->windowFrame[0] = left;
    c->windowFrame[1] = top;
    c->windowFrame[2] = right;
    c->windowFrame[3] = bottom;
}

// A parent window from the graphics core has no meaning for an SDL window: logged once.
bool HasParent(const DxContext *c) {
    // The callback is optional; without it the window counts as having no parent.
    if (!Cb()->GrDeviceDdiGetParentWindow ||
        !Cb()->GrDeviceDdiGetParentWindow(c->deviceIndex))
        return false;
    static bool s_logged;
    if (!s_logged) {
        LogMsg(LOG_TYPE_ERROR, "Game window: a parent window is not supported; ignored");
        s_logged = true;
    }
    return true;
}

void OnDestroy(DxContext *c) {
    // The mode and the count of visible windows change together, so a window that is already
    // hidden is not counted out a second time.
    if (c->devMode != GR_MODE_HIDDEN) {
        c->devMode = GR_MODE_HIDDEN;
        IDxDevVisibleAdd(-1);
    }
    // The device draws into this window: it goes first, so nothing draws into a dead window.
    IDxDevReleaseObjects(c, TRUE);
    HWND window = (HWND)c->devWindow;
    ImeShutdown(window);
    SDL_Window *sdl = Sdl(c);
    SDL_SetWindowGrab(sdl, SDL_FALSE);
    if (c->cursorIcon) {
        // The default cursor is selected before the custom one is freed, so the current cursor is
        // not one that has just gone.
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(static_cast<SDL_Cursor *>(c->cursorIcon));
        c->cursorIcon = nullptr;
    }
    // The input layer's game window stays named: a close it carries out still ends the game.
    OsInputRemoveWindowProc(window);
    // The window's procedure is already removed here, so events raised by the destruction do not
    // come back into a context that is half torn down.
    SDL_DestroyWindow(sdl);
    // Other functions test these fields: a null devSdlWindow makes a second destroy do nothing,
    // and a null devWindow stops IDxDevWndProc from posting the message it is handling.
    c->devSdlWindow = nullptr;
    c->devWindow = nullptr;
    c->monitor = nullptr;
}

// Maximise and Alt+Return: switch to `mode`, falling back to the mode before when that fails.
void SwitchMode(DxContext *c, u32 mode, bool retryRefresh) {
    const u32 previous = c->devMode;
    Cb()->GrDeviceDdiSetMode(c->deviceIndex, mode, FALSE);
    // The switch counts as done only when the settings were applied and a window exists
    // afterwards.
    if (IDxDevApplySettings(c, DX_SETTINGS_RECOVER) && c->devWindow)
        return;
    // Only the step from windowed to full screen is retried. AltEnter asks for a retry in both
    // directions, but leaving full screen fails this test; maximise does not ask at all.
    if (retryRefresh && previous == GR_MODE_WINDOWED && mode == GR_MODE_FULLSCREEN &&
        c->devWindow) {
        // The display may refuse the refresh rate asked for: once more at its default.
        u32 refresh;
        const bool hadRefresh = Metric(c, GR_METRIC_REFRESH_RATE, &refresh);
        Cb()->GrDeviceDdiSetMetric(c->deviceIndex, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0,
                                   FALSE);
        if (IDxDevApplySettings(c, DX_SETTINGS_RECOVER) && c->devWindow)
            return;
        // The second attempt failed as well, so the rate that was read before goes back. When it
        // succeeds, the function has already returned and the 0 stays.
        if (hadRefresh)
            Cb()->GrDeviceDdiSetMetric(c->deviceIndex, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE,
                                       refresh, FALSE);
    }
    // The core gets its former mode back even when no window is left; settings are applied again
    // only to a window that still exists.
    Cb()->GrDeviceDdiSetMode(c->deviceIndex, previous, FALSE);
    if (c->devWindow)
        IDxDevApplySettings(c, DX_SETTINGS_RECOVER);
}

// Hidden mode matches neither branch, so the key combination does nothing there.
void AltEnter(DxContext *c) {
    if (c->devMode == GR_MODE_WINDOWED)
        SwitchMode(c, GR_MODE_FULLSCREEN, true);
    else if (c->devMode == GR_MODE_FULLSCREEN)
        SwitchMode(c, GR_MODE_WINDOWED, true);
}

void React(DxContext *c, const OsRawMsg *msg) {
    SDL_Window *sdl = Sdl(c);
    // Read once for all cases. While the window is minimised its position and size are not ones to
    // store, so the move and size cases drop out.
    const bool minimized = sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED);
    switch (msg->message) {
        case WM_MOVE: {
            if (IDxDevIsUpdating() || minimized)
                break;
            // Both halves are signed, because a display left of or above the first one has
            // negative coordinates: a low word of 0xFF38 means x = -200, not 65336.
            const i32 x = (i16)(msg->lParam & 0xFFFF), y = (i16)(msg->lParam >> 16);
            // Our own moves come back as events too; only the player's are news.
            if (x == c->clientRect[0] && y == c->clientRect[1])
                break;
            SetMetric(c, GR_METRIC_WINDOW_X, (u32)x, TRUE);
            SetMetric(c, GR_METRIC_WINDOW_Y, (u32)y, TRUE);
            if (c->devMode == GR_MODE_WINDOWED && sdl) {
                // Displays are kept as index + 1, the form IDxDevPlaceWindow stores, so display 0
                // differs from null. SDL's failure value of -1 becomes null.
                void *monitor = (void *)(intptr_t)(SDL_GetWindowDisplayIndex(sdl) + 1);
                // On another display the width is written back with its old value but as pending,
                // so crossing over registers as a pending size metric and not only as a new
                // position.
                if (monitor != c->monitor)
                    SetMetric(c, GR_METRIC_WIDTH, MetricOr(c, GR_METRIC_WIDTH, 0), TRUE);
            }
            break;
        }
        case WM_SIZE: {
            // A maximised size is not stored: maximising is treated as a request for full screen
            // under WM_SYSCOMMAND.
            if (IDxDevIsUpdating() || minimized ||
                (sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED)))
                break;
            const i32 width = (i32)(msg->lParam & 0xFFFF), height = (i32)(msg->lParam >> 16);
            if (width == c->clientRect[2] && height == c->clientRect[3])
                break;
            SetMetric(c, GR_METRIC_WIDTH, (u32)width, TRUE);
            SetMetric(c, GR_METRIC_HEIGHT, (u32)height, TRUE);
            break;
        }
        case WM_ACTIVATEAPP:
            // The mouse is confined only while the application is active in full screen. Losing
            // activation always releases it, so the player can reach other windows.
            if (sdl)
                SDL_SetWindowGrab(sdl, msg->wParam && c->devMode == GR_MODE_FULLSCREEN
                                           ? SDL_TRUE
                                           : SDL_FALSE);
            break;
        case WM_DISPLAYCHANGE:
            if (c->devMode == GR_MODE_WINDOWED) {
                // A display change that arrives during an update is parked in pendingSettings, so
                // that settings are not applied from inside another run of the same work.
                if (IDxDevIsUpdating())
                    c->pendingSettings = DX_SETTINGS_DISPLAY_CHANGE;
                else
                    IDxDevApplySettings(c, DX_SETTINGS_DISPLAY_CHANGE);
            } else if (c->devMode == GR_MODE_FULLSCREEN) {
                // Full screen keeps its mode and only refreshes the stored desktop size, which the
                // style and the placement read.
                IDxDevReadDesktopMode(c);
            }
            break;
        case WM_SYSCOMMAND:
            if (msg->wParam == SC_MAXIMIZE) {
                // A minimised window is restored first, so the mode switch starts from a normal
                // window.
                if (minimized)
                    SDL_RestoreWindow(sdl);
                SwitchMode(c, GR_MODE_FULLSCREEN, false);
            } else if (msg->wParam == SC_KEYMENU && msg->lParam == VK_RETURN) {
                AltEnter(c);
            }
            break;
        // Bit 30 of lParam says the key was already down. A held Alt+Return therefore skips the
        // switch and falls to the overlay branch, where DxSystemChar turns it into 0.
        case WM_SYSKEYDOWN:
            // Alt+Return, pressed (not repeated).
            if (msg->wParam == VK_RETURN && !(msg->lParam & (1u << 30)))
                AltEnter(c);
            else if (c->perfHud)
                IDxPerfHudOnChar(c->perfHud, DxSystemChar(msg->wParam, OsInputIsKeyDown(KEY_SHIFT)));
            break;
        case WM_KEYDOWN:
            // The desktop's input gives Tab no character: its key is the overlay's.
            if (msg->wParam == VK_TAB && c->perfHud)
                IDxPerfHudCycle(c->perfHud, OsInputIsKeyDown(KEY_SHIFT));
            break;
        case WM_MOUSEMOVE:
            if (c->cursorIcon)
                SDL_ShowCursor(SDL_ENABLE);
            break;
        default:
            break;
    }
}

}  // namespace

// ---- creation and destruction -----------------------------------------------------------------

BOOL IDxDevCreateWindow(DxContext *c) {
    // The hints come before SDL starts its video, because SDL reads many of them only during
    // start-up or when a window is made.
    OsInputSdlHints();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        LogMsg(LOG_TYPE_ERROR, "Game window: no video: %s", SDL_GetError());
        return FALSE;
    }
    // Set before the window exists: if a later step fails, the video stays started and
    // IDxDevStopVideo still has to be called to balance it.
    c->videoStarted = TRUE;
    SDL_Rect usable;
    // Without usable bounds, or with empty ones, the window starts at 1024 x 768 in the corner.
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0)
        usable = {0, 0, 1024, 768};
    u32 flags = SDL_WINDOW_HIDDEN;
    IGfxFactory *d3d = IDxD3dGet();
    // SDL fixes OpenGL support when the window is created, so the factory has to be asked now; the
    // flag cannot be added to an existing window.
    if (d3d && d3d->NeedsGlWindow())
        flags |= SDL_WINDOW_OPENGL;
    const char *title = Cb()->GrDeviceDdiGetTitle ? Cb()->GrDeviceDdiGetTitle(c->deviceIndex)
                                                  : nullptr;
    SDL_Window *sdl =
        SDL_CreateWindow(title ? title : "", usable.x, usable.y, usable.w, usable.h, flags);
    if (!sdl) {
        LogMsg(LOG_TYPE_ERROR, "Game window not made: %s", SDL_GetError());
        return FALSE;
    }
    // The context gets its window before the procedure is registered, so a message that arrives
    // during the remaining steps finds devSdlWindow and devWindow set.
    c->devSdlWindow = sdl;
    HWND window = OsWindowFromId(SDL_GetWindowID(sdl));
    c->devWindow = window;
    OsInputSetWindowProc(window, IDxDevWndProc, c);
    OsInputSetGameWindow(window);
    ImeInitialize();
    ImeAttachWindow(window);
    MeasureFrame(c);
    IDxDevReadDesktopMode(c);
    return TRUE;
}

void IDxDevDestroyWindow(DxContext *c) {
    if (c->devSdlWindow)
        OnDestroy(c);
}

// Separate from destroying the window, so the window can be made and destroyed by itself. The flag
// limits this to one quit for the start that IDxDevCreateWindow recorded.
void IDxDevStopVideo(DxContext *c) {
    if (c->videoStarted) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        c->videoStarted = FALSE;
    }
}

// ---- styles, placement, moves -----------------------------------------------------------------

void IDxDevSetWindowStyle(DxContext *c) {
    SDL_Window *sdl = Sdl(c);
    if (!sdl || c->devMode == GR_MODE_HIDDEN)
        return;
    if (c->devMode == GR_MODE_FULLSCREEN) {
        SDL_DisplayMode mode = {};
        mode.w = (int)c->desktopMode[0];
        mode.h = (int)c->desktopMode[1];
        // A missing rate gives 0, which SDL takes as no preference when it looks for the closest
        // mode.
        mode.refresh_rate = (int)MetricOr(c, GR_METRIC_REFRESH_RATE, 0);
        SDL_DisplayMode closest;
        int display = SDL_GetWindowDisplayIndex(sdl);
        // The display mode is set before full screen is entered, because SDL switches to the mode
        // stored on the window. If no close mode is found, the one already stored is used.
        if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &mode, &closest))
            SDL_SetWindowDisplayMode(sdl, &closest);
        if (SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) != 0)
            LogMsg(LOG_TYPE_ERROR, "Game window: full screen refused: %s", SDL_GetError());
        SDL_SetWindowAlwaysOnTop(sdl, SDL_TRUE);
    } else {
        // Full screen and the maximised state are left first, so the border and resize changes
        // below apply to a normal window.
        SDL_SetWindowFullscreen(sdl, 0);
        if (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(sdl);
        SDL_SetWindowAlwaysOnTop(sdl, SDL_FALSE);
        // The parent is asked about only when the metric wants no border; a parent named by the
        // core keeps the border on.
        const bool borderless = MetricOr(c, GR_METRIC_BORDERLESS, 0) != 0 && !HasParent(c);
        SDL_SetWindowBordered(sdl, borderless ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowResizable(sdl, borderless ? SDL_FALSE : SDL_TRUE);
        SDL_SetWindowGrab(sdl, SDL_FALSE);
    }
    // The frame is measured again because the border may just have changed, and IDxDevPlaceWindow
    // uses its top width. The style therefore has to be set before placing.
    MeasureFrame(c);
}

void IDxDevPlaceWindow(DxContext *c, u32 settingsMask) {
    SDL_Window *sdl = Sdl(c);
    // Gathers the metrics, the display and the stored work area for DxPlaceClient, which decides
    // the rectangle. Absent metrics keep the zero from this initialiser and are marked by their
    // has flags.
    DxPlaceInput in = {};
    in.mode = c->devMode;
    in.desktopWidth = c->desktopMode[0];
    in.desktopHeight = c->desktopMode[1];
    int w = 0, h = 0;
    if (sdl)
        SDL_GetWindowSize(sdl, &w, &h);
    in.clientWidth = (u32)w;
    in.clientHeight = (u32)h;
    u32 value;
    if ((in.hasX = Metric(c, GR_METRIC_WINDOW_X, &value)))
        in.x = (i32)value;
    if ((in.hasY = Metric(c, GR_METRIC_WINDOW_Y, &value)))
        in.y = (i32)value;
    in.hasWidth = Metric(c, GR_METRIC_WIDTH, &in.width);
    in.hasHeight = Metric(c, GR_METRIC_HEIGHT, &in.height);
    in.borderless = MetricOr(c, GR_METRIC_BORDERLESS, 0);
    const int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : -1;
    SDL_Rect bounds, usable;
    // The chain stops at the first failure, so bounds and usable are filled only when hasMonitor
    // is true and are read only under that condition.
    in.hasMonitor = display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0 &&
                    SDL_GetDisplayUsableBounds(display, &usable) == 0;
    c->monitor = in.hasMonitor ? (void *)(intptr_t)(display + 1) : nullptr;
    if (in.hasMonitor) {
        in.monitor = {bounds.x, bounds.y, bounds.w, bounds.h};
        in.monitorWork = {usable.x, usable.y, usable.w, usable.h};
    }
    in.storedWork = {c->workArea[0], c->workArea[1], c->workArea[2], c->workArea[3]};
    in.hasParent = HasParent(c);
    in.frameTop = c->windowFrame[1];
    in.settingsMask = settingsMask;
    in.fixedSize = MetricOr(c, GR_METRIC_FIXED_SIZE, 0) != 0;
    DxRect r = DxPlaceClient(in);
    // Held as x, y, width, height. It is written before the window moves, so the events that the
    // move causes match it and React ignores them.
    c->clientRect[0] = r.x;
    c->clientRect[1] = r.y;
    c->clientRect[2] = r.width;
    c->clientRect[3] = r.height;
    SetMetric(c, GR_METRIC_WINDOW_X, (u32)r.x, FALSE);
    SetMetric(c, GR_METRIC_WINDOW_Y, (u32)r.y, FALSE);
    SetMetric(c, GR_METRIC_WIDTH, (u32)r.width, FALSE);
    SetMetric(c, GR_METRIC_HEIGHT, (u32)r.height, FALSE);
}

void IDxDevMoveWindow(DxContext *c) {
    SDL_Window *sdl = Sdl(c);
    if (!sdl || c->devMode == GR_MODE_HIDDEN)
        return;
    const i32 x = (i32)MetricOr(c, GR_METRIC_WINDOW_X, 0);
    const i32 y = (i32)MetricOr(c, GR_METRIC_WINDOW_Y, 0);
    const i32 width = (i32)MetricOr(c, GR_METRIC_WIDTH, 0);
    const i32 height = (i32)MetricOr(c, GR_METRIC_HEIGHT, 0);
    if (c->devMode == GR_MODE_FULLSCREEN) {
        // Full screen has to start at the origin, and the window is not positioned in that mode;
        // only its size is set below.
        if (x)
            ErrAssertFailed("!x", __FILE__, __LINE__);
        if (y)
            ErrAssertFailed("!y", __FILE__, __LINE__);
    } else {
        // SDL places the client area; the frame goes around it.
        SDL_SetWindowPosition(sdl, x, y);
    }
    // A missing metric reads as 0, and in that case the window keeps its present size.
    if (width > 0 && height > 0)
        SDL_SetWindowSize(sdl, width, height);
}

void IDxDevShowWindow(DxContext *c, BOOL show) {
    if (SDL_Window *sdl = Sdl(c)) {
        if (show)
            SDL_ShowWindow(sdl);
        else
            SDL_HideWindow(sdl);
    }
}

BOOL IDxDevIsMinimized(const DxContext *c) {
    SDL_Window *sdl = Sdl(c);
    return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED);
}

void IDxDevSetTitle(DxContext *c) {
    const char *title = Cb()->GrDeviceDdiGetTitle ? Cb()->GrDeviceDdiGetTitle(c->deviceIndex)
                                                  : nullptr;
    if (SDL_Window *sdl = Sdl(c))
        SDL_SetWindowTitle(sdl, title ? title : "");
}

void IDxDevReadWorkArea(DxContext *c) {
    SDL_Window *sdl = Sdl(c);
    int display = sdl ? SDL_GetWindowDisplayIndex(sdl) : 0;
    SDL_Rect usable;
    // If SDL gives no usable bounds, the whole desktop size counts as the work area.
    if (SDL_GetDisplayUsableBounds(display < 0 ? 0 : display, &usable) != 0)
        usable = {0, 0, (int)c->desktopMode[0], (int)c->desktopMode[1]};
    c->workArea[0] = usable.x;
    c->workArea[1] = usable.y;
    c->workArea[2] = usable.w;
    c->workArea[3] = usable.h;
}

// ---- cursor -----------------------------------------------------------------------------------

void DxCursorPixels(const u8 alpha[1024], const void *colour, bool rgb565, u32 out[1024]) {
    for (unsigned i = 0; i < 1024; ++i) {
        // The cursor has no partial transparency: alpha 127 gives a fully clear pixel and 128 a
        // fully opaque one.
        if (alpha[i] < 128) {
            out[i] = 0;
            continue;
        }
        u32 rgb;
        if (rgb565) {
            const u16 p = static_cast<const u16 *>(colour)[i];
            const u32 r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
            // The top bits of each channel are repeated in its low bits, so full intensity reaches
            // 255: 31 becomes 248 | 7. The pixel 0x8410 has channels 16, 32, 16 and gives 132,
            // 130, 132, or 0xFF848284 with alpha.
            rgb = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        } else {
            rgb = static_cast<const u32 *>(colour)[i] & 0xFFFFFF;
        }
        out[i] = 0xFF000000u | rgb;
    }
}

void IDxDevApplyCursor(DxContext *c) {
    // The old cursor goes first in every case, so the early return below leaves the default cursor
    // in place of an outdated one.
    if (c->cursorIcon) {
        SDL_SetCursor(SDL_GetDefaultCursor());
        SDL_FreeCursor(static_cast<SDL_Cursor *>(c->cursorIcon));
        c->cursorIcon = nullptr;
    }
    if (!Sdl(c) || c->cursorTextureId == DDI_INVALID_ID || !Cb()->DdiTextureBlt)
        return;
    SDL_ShowCursor(SDL_DISABLE);
    // The buffers hold 32 x 32 pixels and are shared by all calls, so two contexts must not build
    // a cursor at the same time.
    static u8 s_alpha[1024];
    static u32 s_colour[1024];
    static u32 s_pixels[1024];
    const bool rgb565 = c->device && IDxDevDisplayBits(c) == 16;
    // The last sizes are bytes per row: 32 for alpha, then 64 or 128 for colour at two or four
    // bytes a pixel. DxCursorPixels must get the same rgb565 value as the read-back.
    Cb()->DdiTextureBlt(c->cursorTextureId, s_alpha, GR_FORMAT_A8, 32, 0);
    Cb()->DdiTextureBlt(c->cursorTextureId, s_colour, rgb565 ? GR_FORMAT_RGB565 : GR_FORMAT_ARGB8888,
                        rgb565 ? 64 : 128, 0);
    DxCursorPixels(s_alpha, s_colour, rgb565, s_pixels);
    // The surface only wraps s_pixels and does not own it, so the buffer has to outlive the
    // surface; freeing the surface leaves the buffer alone.
    SDL_Surface *surface = SDL_CreateRGBSurfaceWithFormatFrom(s_pixels, 32, 32, 32, 128,
                                                              SDL_PIXELFORMAT_ARGB8888);
    SDL_Cursor *cursor =
        surface ? SDL_CreateColorCursor(surface, c->cursorHotSpot[0], c->cursorHotSpot[1])
                : nullptr;
    if (surface)
        SDL_FreeSurface(surface);
    if (!cursor) {
        // The default cursor stays.
        LogMsg(LOG_TYPE_DEBUG, "Game window: cursor not made: %s", SDL_GetError());
        SDL_ShowCursor(SDL_ENABLE);
        return;
    }
    SDL_SetCursor(cursor);
    SDL_ShowCursor(SDL_ENABLE);
    // The context owns the cursor from here until the next rebuild or until OnDestroy frees it.
    c->cursorIcon = cursor;
}

// ---- procedure --------------------------------------------------------------------------------

char DxSystemChar(u32 vKey, BOOL shift) {
    // Virtual keys of digits and capital letters equal their ASCII codes, so 0x41 is 'A' with
    // Shift and becomes 'a' without it.
    if (vKey >= '0' && vKey <= '9')
        return (char)vKey;
    if (vKey >= 'A' && vKey <= 'Z')
        return (char)(shift ? vKey : vKey - 'A' + 'a');
    return 0;
}

BOOL IDxDevWndProc(HWND window, const OsRawMsg *msg, void *param) {
    auto *c = static_cast<DxContext *>(param);
    // The handlers run with the precision selected by 0, and the caller's setting is put back on
    // both ways out.
    const u16 precision = OsFpuSetPrecision(0);
    // Returns without posting, since the window and its handle are gone once the destroy has run.
    if (msg->message == 0x0002) {  // destroy: the input layer carried out a close
        IDxDevDestroyWindow(c);
        OsFpuSetPrecision(precision);
        return TRUE;
    }
    React(c, msg);
    // Every message of a visible window also goes to the input layer's queue.
    if (c->devWindow && c->devMode != GR_MODE_HIDDEN)
        OsInputPostMessage(window, msg->message, msg->wParam, msg->lParam);
    OsFpuSetPrecision(precision);
    return TRUE;
}

// ---- commands -----------------------------------------------------------------------------------

u32 IDxDevCmdDestroyWindow(DxContext *c, const void *) {
    if (c && c->devWindow) {
        // The handle is copied because destroying clears devWindow, and the comparison below still
        // needs it.
        HWND window = (HWND)c->devWindow;
        IDxDevDestroyWindow(c);
        // OnDestroy leaves the input layer's game window named. This command clears it, so only a
        // close carried out by the input layer keeps the name.
        if (OsInputGetGameWindow() == window)
            OsInputSetGameWindow(nullptr);
        if (c->devWindow)
            ErrAssertFailed("!context->devWindow", __FILE__, __LINE__);
    }
    return DDI_OK;
}

u32 IDxDevCmdCursor(DxContext *c, const void *record) {
    if (!c)
        return DDI_ERR_NO_DEVICE;
    // Texture and hot spot are stored even when there is no window yet, so a later
    // IDxDevApplyCursor can use them. A cursor that cannot be made still returns DDI_OK.
    c->cursorTextureId = DdiGetU32(record, DDI_CURSOR_TEXTURE);
    c->cursorHotSpot[0] = (i32)DdiGetU32(record, DDI_CURSOR_HOTSPOT_X);
    c->cursorHotSpot[1] = (i32)DdiGetU32(record, DDI_CURSOR_HOTSPOT_Y);
    IDxDevApplyCursor(c);
    return DDI_OK;
}

u32 IDxDevCmdIme(DxContext *c, const void *record) {
    // Without a window there is nothing to compose into, so the command is accepted and dropped
    // before its record is read.
    if (!c || !c->devWindow)
        return DDI_OK;
    const u32 command = DdiGetU32(record, DDI_IME_COMMAND);
    if (command > IME_CMD_COMPLETE_COMPOSITION)
        FATAL("No valid case for switch variable 'command'");
    ImeCommand(command, DdiGetU32(record, DDI_IME_FIRST), DdiGetU32(record, DDI_IME_SECOND));
    return DDI_OK;
}
