// The alert window: a small self-painted window toolkit for the times there is no user interface
// (the graphics device failed or never started), and the two modal dialogs built on it. Windows
// paint a list of controls into the COsWindow back buffer, blending each colour by its alpha.
#pragma once

#include <initializer_list>
#include <vector>

#include "Base/Os/Window/OsWindow.h"

// Control flags: kinds, then states.
enum : u32 {
    ALERT_CTL_BUTTON  = 0x1,
    ALERT_CTL_NO      = 0x2,  // set on the "No" button; no behaviour of its own
    ALERT_CTL_DEFAULT = 0x4,
    ALERT_CTL_HOVER   = 0x8,
    ALERT_CTL_TABSTOP = 0x10,
    ALERT_CTL_MARKED  = 0x20,
    ALERT_CTL_PRESSED = 0x40,
    ALERT_CTL_FOCUS   = 0x80,
    ALERT_CTL_HOT     = 0x100,
};

// Text flags beyond the OS_TEXT_* alignment and wrap bits: the font.
enum : u32 {
    ALERT_TEXT_BOLD      = 0x20,
    ALERT_TEXT_UNDERLINE = 0x40,
    ALERT_TEXT_SIZE_18   = 0x80,
    ALERT_TEXT_SIZE_22   = 0x100,
};

class CAlertWnd;

class CAlertCtl {
public:
    CAlertCtl(u32 flags, int id, const OsRect &rect, u32 colourA, u32 colourB, u32 textFlags,
              const char *text);
    virtual ~CAlertCtl() = default;
    virtual void Paint(CAlertWnd *wnd) = 0;
    const char *Text() const { return (const char *)m_data.data(); }
    // Replaces the text; the owner marks the window dirty.
    void SetText(const char *text);

    std::vector<u8> m_data;  // the text with its terminator
    u32 m_flags;
    int m_id;
    OsRect m_rect;
    int m_width, m_height;
    u32 m_colourA, m_colourB;
    u32 m_textFlags;
};

class CAlertButton : public CAlertCtl {
public:
    CAlertButton(int id, const OsRect &rect, u32 face, u32 textColour, u32 flags, const char *text);
    void Paint(CAlertWnd *wnd) override;
};

class CAlertFill : public CAlertCtl {
public:
    CAlertFill(const OsRect &rect, u32 colour);
    void Paint(CAlertWnd *wnd) override;
};

class CAlertLink : public CAlertCtl {
public:
    CAlertLink(int id, const OsRect &rect, u32 normal, u32 hot, u32 textFlags, const char *text);
    void Paint(CAlertWnd *wnd) override;
};

class CAlertText : public CAlertCtl {
public:
    CAlertText(const OsRect &rect, u32 colour, u32 textFlags, const char *text);
    void Paint(CAlertWnd *wnd) override;
};

class CAlertWnd : public COsWindow {
public:
    CAlertWnd(const char *caption, unsigned width, unsigned height, BOOL sysMenu);
    ~CAlertWnd() override;

    void OnIdle() override;
    void OnInput(const OsMsg *msg) override;
    void OnPaint(void *pixels, unsigned width) override;
    virtual void OnCommand(int id) { (void)id; }

    // Appends the controls (the window owns them), then sets up the focus.
    void AddControls(std::initializer_list<CAlertCtl *> controls);
    // The first control whose flags hold every bit of mask, else NULL.
    CAlertCtl *FindControl(u32 mask) const;
    // The topmost control under the point (right and bottom edges excluded), else NULL.
    CAlertCtl *ControlAt(int x, int y) const;
    unsigned ControlCount() const { return (unsigned)m_controls.size(); }
    CAlertCtl *Control(unsigned index) const { return m_controls[index]; }
    BOOL IsDirty() const { return m_dirty; }
    void SetDirty() { m_dirty = TRUE; }

    // Painting primitives; only inside OnPaint. Colours are 0xAARRGGBB.
    void PaintFill(const OsRect &rect, u32 argb);
    void PaintFrame(const OsRect &rect, int thickness, u32 argb);
    void PaintBevel(const OsRect &rect, u32 face, int topLeft, int bottomRight, BOOL pressed);
    void PaintDotted(const OsRect &rect, u32 argb);
    // Draws the text as the text flags say; outExtent (optional) receives the first line's box.
    void PaintText(const OsRect &rect, u32 argb, u32 textFlags, const char *text, OsRect *outExtent);

protected:
    std::vector<CAlertCtl *> m_controls;
    u8 *m_pixels = nullptr;
    unsigned m_stride = 0;

private:
    void MoveFocus(BOOL backwards);
    void Press(CAlertCtl *ctl);
    void Activate(CAlertCtl *ctl);
    unsigned FontOf(u32 textFlags) const;

    BOOL m_dirty = TRUE;
    unsigned m_fonts[3][3];  // [size 15, 18, 22][regular, bold, underlined]
};

// The ready-made dialog behind AlertShow (no question) and AlertAsk; tests drive it directly.
class CAlertDialog : public CAlertWnd {
public:
    CAlertDialog(const char *message, const char *question, unsigned urlId);
    void OnCommand(int id) override;
    BOOL m_ended = FALSE;
    BOOL m_yes = FALSE;

private:
    unsigned m_urlId;
};

// Modal message with a link and an OK button. Without a display the text is logged.
void AlertShow(const char *text, unsigned urlId);
// Modal question; TRUE when the user chose Yes. Without a display the text is logged and the
// marked button's answer, Yes, is given.
BOOL AlertAsk(const char *message, const char *question, unsigned urlId);
