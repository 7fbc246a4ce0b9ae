// The platform's own small windows, for the times the graphics device and the frame user interface
// are not there: fixed-size, centred, captioned, painted from a 24-bit back buffer with FreeType
// text, fed by the input layer as OsMsg records and driven by a modal pump. One thread at a time
// uses them: the main thread before the interactive context exists, its worker after.
#pragma once

#include "Base/Os/Input/OsInput.h"

// DrawText flags.
enum : unsigned {
    OS_TEXT_CENTER  = 0x01,
    OS_TEXT_RIGHT   = 0x02,
    OS_TEXT_VCENTER = 0x04,
    OS_TEXT_BOTTOM  = 0x08,
    OS_TEXT_WRAP    = 0x10,
};

class COsWindow {
public:
    // Width and height are raised to the next multiple of 4. Without a display no window is made
    // (logged); the object still exists.
    COsWindow(const char *caption, unsigned width, unsigned height, BOOL closeBox);
    virtual ~COsWindow();
    COsWindow(const COsWindow &) = delete;
    COsWindow &operator=(const COsWindow &) = delete;

    virtual void OnIdle() {}
    virtual void OnInput(const OsMsg *) {}
    // pixels: width x height, 3 bytes a pixel (blue, green, red), rows top-down.
    virtual void OnPaint(void *pixels, unsigned width) {
        (void)pixels;
        (void)width;
    }

    // A FreeType face of DejaVu Sans (Bold) at |height| pixels; returns its index.
    unsigned CreateFont(int height, BOOL bold, BOOL underline);
    unsigned GetFontHeight(unsigned font) const;
    unsigned GetFontSizeClass(unsigned font) const;
    // UTF-8 text; only while painting (0 otherwise, or for a bad font index).
    unsigned MeasureText(unsigned font, const char *text) const;
    void DrawText(unsigned font, const unsigned char colour[3], const OsRect *rect, unsigned flags,
                  const char *text, const char **outNext);
    void Redraw();
    void StartTimer(unsigned ms);
    void StopTimer();
    BOOL Close();
    // New size (raised to multiples of 4), keeping the window's middle where it was; FALSE when
    // there is no window or while painting.
    BOOL SetSize(unsigned width, unsigned height);

    HWND GetWindow() const;
    unsigned GetWidth() const;
    unsigned GetHeight() const;

private:
    unsigned m_record;
};

// Tests script the input with VY_WINDOW_SCRIPT=FILE, read when a window is made and none is
// open: one line at a time, each only once the windows are idle (so every step is painted),
// sent to the last window made: "key NAME" (Tab, Return, space, Left, Right, Up, Down, Escape,
// each with an optional "shift+"), "move X Y", "click X Y", "wait MS" (also until every window
// timer due by then has been delivered), "close" (the window is destroyed).
// FALSE when no COsWindow has a window, or once the quit query says the program is ending (a
// wait ends within a slice of 100 ms then). Otherwise, with no event waiting, every window's
// OnIdle runs and, unless wait, TRUE is returned at once; then one event is taken (waiting for
// it) and dispatched.
BOOL OsWindowPumpMessages(BOOL wait);
// Any thread may make the query TRUE: every modal loop on the pump then ends as if its window
// were gone. NULL (the default) never ends one.
void OsWindowSetQuitQuery(BOOL (*query)());
// Any thread: wakes a pump waiting for an event, so that the windows' OnIdle runs.
void OsWindowWake();
// The last window made here that is still open, else NULL.
HWND OsWindowGetLast();
void OsWindowCenter(HWND window);
BOOL OsWindowMinimize(HWND window);
void OsWindowRestore(HWND window);
// Shows or hides a window; answers whether it was shown before (FALSE for no window).
BOOL OsWindowShow(HWND window, BOOL show);
// Window titles in UTF-8; FALSE for a window that is not there (text emptied).
BOOL OsGetWindowText(HWND window, char *text, unsigned bytes);
BOOL OsSetWindowText(HWND window, const char *text);
// Installs the window layer's hooks: the drop before a fatal report, the raise of the last
// modal window for a second start.
void OsWindowRegister();
// Renders UTF-8 texts in DejaVu Sans at |pixels| pixels into an 8-bit coverage image (width x
// height, rows top-down, cleared first): text i fills the band of rows pixels x i onwards and is
// clipped to it. FALSE (logged) when the font cannot be loaded; the image is then all zero.
BOOL OsTextCoverage(unsigned pixels, unsigned count, const char *const texts[], u8 *coverage,
                    unsigned width, unsigned height);
// The focused window, when shown and always on top, leaves the top band and hides. Only on the
// thread that owns the windows.
void OsWindowDropTopMost();
