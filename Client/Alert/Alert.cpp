/*
 * Draws and runs small modal alert windows in software, using 24-bit pixels. A dialog fills a
 * window with controls; input changes only the controls' flag bits and sets a dirty mark, and
 * OnIdle turns that mark into a redraw in which the controls paint themselves through the window's
 * Paint helpers. Pressing and activating are separate steps: a control is marked pressed on key or
 * button down, and its id reaches OnCommand on release. RunDialog pumps messages until a command
 * ends the dialog, then hands back the yes/no answer.
 */
#include "Client/Alert/Alert.h"

#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Engine/Gr/GrDevice.h"

namespace {

// Key codes of the input layer for the keys the windows answer.
constexpr u32 kKeyTab = 22, kKeyDown = 28, kKeyLeft = 29, kKeyUp = 31;

// How long the pointer must rest on a hover control before the timer moves the focus there.
constexpr unsigned kHoverMs = 500;
constexpr u32 kBlack = 0xFF000000;

// The 128 rounds to nearest. Alpha 255 gives exactly the new colour and alpha 0 exactly the old
// one, so opaque and invisible fills need no special case.
u8 Blend(u8 old, u8 colour, unsigned alpha) {
    return (u8)((old * (255 - alpha) + colour * alpha + 128) / 255);
}

// Works on int, so that sums below 0 or above 255 are caught before the value is cut down to a
// byte.
int Clamp255(int v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Each channel of the colour moved by delta, alpha kept.
u32 Shade(u32 argb, int delta) {
    u32 out = argb & 0xFF000000;
    // Each channel is clamped on its own, so nothing carries into its neighbour. 0xFFECE9D8 moved
    // by 64 becomes 0xFFFFFFFF, and moved by -64 it becomes 0xFFACA998.
    for (int shift = 0; shift < 24; shift += 8)
        out |= (u32)Clamp255((int)((argb >> shift) & 0xFF) + delta) << shift;
    return out;
}

// Halves red, green and blue in one shift. The mask drops the bit that each channel would push
// into the one below it: 0xFFACA998 gives 0xFF56544C.
u32 Half(u32 argb) {
    return (argb & 0xFF000000) | ((argb >> 1) & 0x7F7F7F);
}

// Blue comes first, the byte order of the pixel buffer and of the colour given to DrawText. Alpha
// is dropped, so text does not use it.
void ToBgr(u32 argb, unsigned char bgr[3]) {
    bgr[0] = (u8)argb;
    bgr[1] = (u8)(argb >> 8);
    bgr[2] = (u8)(argb >> 16);
}

// Right and bottom are exclusive, so controls that share an edge never both contain a point.
bool Contains(const OsRect &r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// ---- controls -------------------------------------------------------------------------------------

CAlertCtl::CAlertCtl(u32 flags, int id, const OsRect &rect, u32 colourA, u32 colourB, u32 textFlags,
                     const char *text)
    : m_flags(flags), m_id(id), m_rect(rect), m_width(rect.right - rect.left),
      m_height(rect.bottom - rect.top), m_colourA(colourA), m_colourB(colourB),
      m_textFlags(textFlags) {
    SetText(text);
}

void CAlertCtl::SetText(const char *text) {
    if (!text)
        text = "";
    // Copies the text with its terminator, so the caller's buffer may go away afterwards; null is
    // stored as an empty string.
    m_data.assign(text, text + strlen(text) + 1);
}

// Colour A is the face and colour B the text. The caller's flags only add to the three that make
// it clickable, hoverable and reachable by Tab.
CAlertButton::CAlertButton(int id, const OsRect &rect, u32 face, u32 textColour, u32 flags,
                           const char *text)
    : CAlertCtl(flags | ALERT_CTL_BUTTON | ALERT_CTL_HOVER | ALERT_CTL_TABSTOP, id, rect, face,
                textColour, OS_TEXT_CENTER | OS_TEXT_VCENTER, text) {}

void CAlertButton::Paint(CAlertWnd *wnd) {
    if (m_width < 2 || m_height < 2)
        return;
    BOOL marked = (m_flags & ALERT_CTL_MARKED) != 0, pressed = (m_flags & ALERT_CTL_PRESSED) != 0;
    OsRect face = m_rect;
    // A marked button gives its outermost pixel to the black frame painted below, so the bevel
    // moves in by one on each side.
    if (marked)
        face = {m_rect.left + 1, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
    // Band widths for PaintBevel. A released button has 1 pixel at the top left and 2 at the
    // bottom right; a pressed one has equal bands, 1 when marked and 2 when not.
    int topLeft = 1, bottomRight = 2;
    if (pressed)
        topLeft = bottomRight = marked ? 1 : 2;
    wnd->PaintBevel(face, m_colourA, topLeft, bottomRight, pressed);
    if (marked)
        wnd->PaintFrame(m_rect, 1, kBlack);
    // The label moves one pixel right and down while pressed, which makes the button appear to
    // sink.
    OsRect text = m_rect;
    if (pressed) {
        ++text.left, ++text.right;
        ++text.top, ++text.bottom;
    }
    wnd->PaintText(text, m_colourB, m_textFlags, Text(), nullptr);
    // The ring sits 4 pixels inside every edge, so a button of 8 pixels or less has no room for
    // it.
    if ((m_flags & ALERT_CTL_FOCUS) && m_width > 8 && m_height > 8)
        wnd->PaintDotted({m_rect.left + 4, m_rect.top + 4, m_rect.right - 4, m_rect.bottom - 4}, kBlack);
}

CAlertFill::CAlertFill(const OsRect &rect, u32 colour) : CAlertCtl(0, 0, rect, colour, 0, 0, nullptr) {}

void CAlertFill::Paint(CAlertWnd *wnd) {
    wnd->PaintFill(m_rect, m_colourA);
}

// Carries the button flag too, so it takes focus, Enter and clicks like a button. The added
// underline flag makes FontOf pick the underlined font.
CAlertLink::CAlertLink(int id, const OsRect &rect, u32 normal, u32 hot, u32 textFlags, const char *text)
    : CAlertCtl(ALERT_CTL_BUTTON | ALERT_CTL_HOVER | ALERT_CTL_TABSTOP, id, rect, normal, hot,
                textFlags | ALERT_TEXT_UNDERLINE, text) {}

void CAlertLink::Paint(CAlertWnd *wnd) {
    // PaintText reports the box the text really covers, so the focus ring hugs the words and not
    // the whole control rectangle.
    OsRect extent;
    wnd->PaintText(m_rect, (m_flags & ALERT_CTL_HOT) ? m_colourB : m_colourA, m_textFlags, Text(), &extent);
    if (m_flags & ALERT_CTL_FOCUS)
        wnd->PaintDotted({extent.left - 1, extent.top - 1, extent.right + 1, extent.bottom + 1}, kBlack);
}

CAlertText::CAlertText(const OsRect &rect, u32 colour, u32 textFlags, const char *text)
    : CAlertCtl(0, 0, rect, colour, 0, textFlags, text) {}

void CAlertText::Paint(CAlertWnd *wnd) {
    wnd->PaintText(m_rect, m_colourA, m_textFlags, Text(), nullptr);
}

// ---- the window -----------------------------------------------------------------------------------

CAlertWnd::CAlertWnd(const char *caption, unsigned width, unsigned height, BOOL sysMenu)
    : COsWindow(caption, width, height, sysMenu) {
    // The size order and the style order (plain, bold, underlined) must match the indexes FontOf
    // computes.
    static const int kHeights[3] = {-15, -18, -22};
    for (int size = 0; size < 3; ++size) {
        m_fonts[size][0] = CreateFont(kHeights[size], FALSE, FALSE);
        m_fonts[size][1] = CreateFont(kHeights[size], TRUE, FALSE);
        m_fonts[size][2] = CreateFont(kHeights[size], FALSE, TRUE);
    }
}

CAlertWnd::~CAlertWnd() {
    // The window owns every control given to AddControls, so controls must be made with new and
    // not deleted elsewhere.
    for (size_t i = m_controls.size(); i-- > 0;)
        delete m_controls[i];
}

void CAlertWnd::OnIdle() {
    if (!m_dirty)
        return;
    // Cleared before the redraw, so a change made during painting sets it again and gets its own
    // redraw. Many changes between two idle calls cost one redraw.
    m_dirty = FALSE;
    Redraw();
}

void CAlertWnd::OnPaint(void *pixels, unsigned width) {
    m_pixels = (u8 *)pixels;
    m_stride = width;
    // Painting follows the order of adding, so later controls cover earlier ones and a background
    // fill must be added first.
    for (CAlertCtl *ctl : m_controls)
        ctl->Paint(this);
    // The buffer is only used during this call; with the pointer null, PaintFill does nothing.
    m_pixels = nullptr;
}

void CAlertWnd::AddControls(std::initializer_list<CAlertCtl *> controls) {
    for (CAlertCtl *ctl : controls)
        m_controls.push_back(ctl);
    // With no focus left, MoveFocus starts from the beginning, so the first tab stop in adding
    // order gets the focus whenever controls are added.
    for (CAlertCtl *ctl : m_controls)
        ctl->m_flags &= ~ALERT_CTL_FOCUS;
    MoveFocus(FALSE);
}

// A control must have every bit of the mask; the first match in adding order wins.
CAlertCtl *CAlertWnd::FindControl(u32 mask) const {
    for (CAlertCtl *ctl : m_controls)
        if ((ctl->m_flags & mask) == mask)
            return ctl;
    return nullptr;
}

CAlertCtl *CAlertWnd::ControlAt(int x, int y) const {
    // Searched backwards, the reverse of painting, so the control seen on top is the one hit.
    for (size_t i = m_controls.size(); i-- > 0;)
        if (Contains(m_controls[i]->m_rect, x, y))
            return m_controls[i];
    return nullptr;
}

void CAlertWnd::MoveFocus(BOOL backwards) {
    // An index equal to count means that nothing has the focus.
    size_t count = m_controls.size(), current = count;
    for (size_t i = 0; i < count; ++i) {
        if (m_controls[i]->m_flags & ALERT_CTL_FOCUS)
            current = i;
        m_controls[i]->m_flags &= ~(ALERT_CTL_MARKED | ALERT_CTL_FOCUS);
    }
    CAlertCtl *focus = nullptr;
    if (current < count) {
        if (backwards) {
            for (size_t i = current; i-- > 0 && !focus;)
                if (m_controls[i]->m_flags & ALERT_CTL_TABSTOP)
                    focus = m_controls[i];
        } else {
            for (size_t i = current + 1; i < count && !focus; ++i)
                if (m_controls[i]->m_flags & ALERT_CTL_TABSTOP)
                    focus = m_controls[i];
        }
    }
    // Reached when there was no focus or no tab stop remains in that direction: wraps to the first
    // tab stop going forward, the last going backwards. With controls 3, 4 and 5 as tab stops,
    // forward from 5 gives 3 and backwards from 3 gives 5.
    if (!focus) {
        for (size_t n = 0; n < count && !focus; ++n) {
            CAlertCtl *ctl = m_controls[backwards ? count - 1 - n : n];
            if (ctl->m_flags & ALERT_CTL_TABSTOP)
                focus = ctl;
        }
    }
    // The black frame follows the focus when that is on a button, and otherwise falls back to the
    // default button.
    CAlertCtl *marked = FindControl(ALERT_CTL_DEFAULT);
    if (focus) {
        focus->m_flags |= ALERT_CTL_FOCUS;
        if (focus->m_flags & ALERT_CTL_BUTTON)
            marked = focus;
    }
    if (marked)
        marked->m_flags |= ALERT_CTL_MARKED;
    m_dirty = TRUE;
}

void CAlertWnd::Press(CAlertCtl *ctl) {
    if (!ctl)
        return;
    ctl->m_flags |= ALERT_CTL_PRESSED;
    m_dirty = TRUE;
}

void CAlertWnd::Activate(CAlertCtl *ctl) {
    // A command runs only if the release lands on the control that was pressed; dragging off
    // before letting go cancels it. Id 0 means no command, as for fills and texts.
    int command = ctl && (ctl->m_flags & ALERT_CTL_PRESSED) ? ctl->m_id : 0;
    // All pressed marks go before OnCommand runs, since the command may close the window.
    for (CAlertCtl *c : m_controls)
        c->m_flags &= ~ALERT_CTL_PRESSED;
    m_dirty = TRUE;
    if (command)
        OnCommand(command);
}

void CAlertWnd::OnInput(const OsMsg *msg) {
    switch (msg->type) {
    case OS_MSG_KEY_DOWN:
        if (msg->param == KEY_ENTER) {
            // Keyboard use cancels a pending hover, which would otherwise pull the focus to the
            // mouse a moment later.
            StopTimer();
            CAlertCtl *focus = FindControl(ALERT_CTL_BUTTON | ALERT_CTL_FOCUS);
            // Enter falls back to the marked button when no button has the focus; Space below has
            // no such fallback.
            Press(focus ? focus : FindControl(ALERT_CTL_MARKED));
        } else if (msg->param == KEY_SPACE) {
            StopTimer();
            Press(FindControl(ALERT_CTL_BUTTON | ALERT_CTL_FOCUS));
        } else if (msg->param == kKeyTab || msg->param == kKeyLeft || msg->param == KEY_RIGHT ||
                   msg->param == kKeyUp || msg->param == kKeyDown) {
            StopTimer();
            // The focus stays put while something is pressed, so the release acts on the control
            // the user saw go down.
            if (!FindControl(ALERT_CTL_PRESSED)) {
                // Tab goes backwards only with Shift; Left and Up go backwards, Right and Down
                // forward.
                BOOL backwards = msg->param == kKeyTab ? OsInputIsKeyDown(KEY_SHIFT)
                                                       : msg->param == kKeyLeft || msg->param == kKeyUp;
                MoveFocus(backwards);
            }
        }
        break;
    case OS_MSG_KEY_UP:
        if (msg->param == KEY_ENTER || msg->param == KEY_SPACE)
            Activate(FindControl(ALERT_CTL_PRESSED));
        break;
    case OS_MSG_BUTTON_DOWN:
        StopTimer();
        Press(ControlAt(msg->x, msg->y));
        break;
    case OS_MSG_BUTTON_UP:
        Activate(ControlAt(msg->x, msg->y));
        break;
    case OS_MSG_MOUSE_MOVE: {
        CAlertCtl *hot = FindControl(ALERT_CTL_HOT);
        CAlertCtl *under = ControlAt(msg->x, msg->y);
        // Controls without the hover flag, such as the background, count as empty space, so
        // leaving a button for the background clears its highlight.
        if (under && !(under->m_flags & ALERT_CTL_HOVER))
            under = nullptr;
        if (under == hot)
            break;
        if (hot)
            hot->m_flags &= ~ALERT_CTL_HOT;
        if (under) {
            under->m_flags |= ALERT_CTL_HOT;
            // Entering another hover control starts the wait for that one; moves within the same
            // control left through the break above and do not restart it.
            StartTimer(kHoverMs);
        } else {
            StopTimer();
        }
        m_dirty = TRUE;
        break;
    }
    case OS_MSG_TIMER: {
        CAlertCtl *hot = FindControl(ALERT_CTL_HOT);
        CAlertCtl *focus = FindControl(ALERT_CTL_FOCUS);
        // Resting on a control gives it the focus, so Enter and Space then act on it. Nothing is
        // redrawn if it already had the focus.
        if (hot && hot != focus) {
            if (focus)
                focus->m_flags &= ~ALERT_CTL_FOCUS;
            hot->m_flags |= ALERT_CTL_FOCUS;
            m_dirty = TRUE;
        }
        break;
    }
    default:
        break;
    }
}

// ---- painting -------------------------------------------------------------------------------------

void CAlertWnd::PaintFill(const OsRect &rect, u32 argb) {
    if (!m_pixels)
        return;
    // Clipped to the window, so callers may pass rectangles that reach outside it; an empty or
    // inverted one leaves the loops without a pass.
    int x0 = rect.left > 0 ? rect.left : 0, y0 = rect.top > 0 ? rect.top : 0;
    int x1 = rect.right < (int)m_stride ? rect.right : (int)m_stride;
    int y1 = rect.bottom < (int)GetHeight() ? rect.bottom : (int)GetHeight();
    unsigned alpha = argb >> 24;
    unsigned char bgr[3];
    ToBgr(argb, bgr);
    for (int y = y0; y < y1; ++y) {
        // Rows are packed with 3 bytes a pixel and the stride counts pixels: in a 600-wide window,
        // point (16, 16) starts at byte (16 * 600 + 16) * 3 = 28848.
        u8 *p = m_pixels + ((size_t)y * m_stride + (size_t)x0) * 3;
        for (int x = x0; x < x1; ++x, p += 3)
            for (int c = 0; c < 3; ++c)
                p[c] = Blend(p[c], bgr[c], alpha);
    }
}

void CAlertWnd::PaintFrame(const OsRect &rect, int thickness, u32 argb) {
    // The sides stop short of the top and bottom bands, so a translucent colour is not blended
    // twice at the corners.
    int t = thickness;
    PaintFill({rect.left, rect.top, rect.right, rect.top + t}, argb);
    PaintFill({rect.left, rect.bottom - t, rect.right, rect.bottom}, argb);
    PaintFill({rect.left, rect.top + t, rect.left + t, rect.bottom - t}, argb);
    PaintFill({rect.right - t, rect.top + t, rect.right, rect.bottom - t}, argb);
}

// Top and left bands in the raised (released) or lowered (pressed) face colour, bottom and right
// in the lowered colour with the outer line of a 2-pixel band at half of it.
void CAlertWnd::PaintBevel(const OsRect &r, u32 face, int tl, int br, BOOL pressed) {
    // While pressed the light colour equals the dark one, which turns the raised look into a
    // sunken one.
    u32 light = Shade(face, pressed ? -64 : 64), dark = Shade(face, -64);
    PaintFill({r.left + tl, r.top + tl, r.right - br, r.bottom - br}, face);
    PaintFill({r.left, r.top, r.right - br, r.top + tl}, light);
    PaintFill({r.left, r.top + tl, r.left + tl, r.bottom - br}, light);
    // A 2-pixel band is two separate lines, the inner one dark and the outer one half as bright.
    // Each line ends where its neighbour begins, so the corners are covered once.
    if (br == 2) {
        PaintFill({r.left, r.bottom - 2, r.right - 1, r.bottom - 1}, dark);
        PaintFill({r.right - 2, r.top, r.right - 1, r.bottom - 2}, dark);
        PaintFill({r.left, r.bottom - 1, r.right, r.bottom}, Half(dark));
        PaintFill({r.right - 1, r.top, r.right, r.bottom - 1}, Half(dark));
    } else {
        PaintFill({r.left, r.bottom - br, r.right, r.bottom}, dark);
        PaintFill({r.right - br, r.top, r.right, r.bottom - br}, dark);
    }
}

void CAlertWnd::PaintDotted(const OsRect &r, u32 argb) {
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            bool edge = y == r.top || y == r.bottom - 1 || x == r.left || x == r.right - 1;
            // Paints edge pixels whose distance from the top-left corner, x plus y, is even. The
            // pattern therefore runs on around the corners.
            if (edge && ((x - r.left + y - r.top) & 1) == 0)
                PaintFill({x, y, x + 1, y + 1}, argb);
        }
}

// Size 22 wins over 18, and underline wins over bold: text with both style flags is drawn
// underlined and not bold.
unsigned CAlertWnd::FontOf(u32 textFlags) const {
    int size = (textFlags & ALERT_TEXT_SIZE_22) ? 2 : (textFlags & ALERT_TEXT_SIZE_18) ? 1 : 0;
    int style = (textFlags & ALERT_TEXT_UNDERLINE) ? 2 : (textFlags & ALERT_TEXT_BOLD) ? 1 : 0;
    return m_fonts[size][style];
}

void CAlertWnd::PaintText(const OsRect &rect, u32 argb, u32 textFlags, const char *text, OsRect *outExtent) {
    unsigned font = FontOf(textFlags);
    unsigned char bgr[3];
    ToBgr(argb, bgr);
    int height = (int)GetFontHeight(font);
    // The extent describes a single line: its measured width, cut to the rectangle unless
    // wrapping, placed by the same alignment flags as the text.
    if (outExtent) {
        int width = (int)MeasureText(font, text);
        if (!(textFlags & OS_TEXT_WRAP) && width > rect.right - rect.left)
            width = rect.right - rect.left;
        int x = (textFlags & OS_TEXT_RIGHT)    ? rect.right - width
                : (textFlags & OS_TEXT_CENTER) ? (rect.left + rect.right - width) / 2
                                               : rect.left;
        int y = (textFlags & OS_TEXT_BOTTOM)    ? rect.bottom - height
                : (textFlags & OS_TEXT_VCENTER) ? rect.top + (rect.bottom - rect.top - height) / 2
                                                : rect.top;
        *outExtent = {x, y, x + width, y + height};
    }
    // Only the alignment and wrap bits go on to DrawText; the size and style bits have already
    // done their work in choosing the font.
    u32 flags = textFlags & (OS_TEXT_CENTER | OS_TEXT_RIGHT | OS_TEXT_VCENTER | OS_TEXT_BOTTOM | OS_TEXT_WRAP);
    if (!(flags & OS_TEXT_WRAP)) {
        DrawText(font, bgr, &rect, flags, text, nullptr);
        return;
    }
    // Wrapped text is placed line by line from the top, so vertical alignment must go, or each
    // line would be aligned within the space left below it.
    flags &= ~(OS_TEXT_VCENTER | OS_TEXT_BOTTOM);
    int step = height + (int)GetFontSizeClass(font);
    for (int y = rect.top; *text && y < rect.bottom; y += step) {
        // Each line gets the rest of the rectangle, and DrawText reports through next where the
        // following line begins.
        OsRect line = {rect.left, y, rect.right, rect.bottom};
        const char *next = nullptr;
        DrawText(font, bgr, &line, flags, text, &next);
        // Stops when there is no following line or no progress was made, which would otherwise
        // repeat the same text down the rectangle.
        if (!next || next == text)
            break;
        text = next;
    }
}

// ---- the dialogs ----------------------------------------------------------------------------------

namespace {

constexpr u32 kFace = 0xFFECE9D8, kLinkNormal = 0xFF003399, kLinkHot = 0xFFFF3300;

}  // namespace

// Command ids: 1 is the link, 2 the default button and 3 the refusing one. The fill is added first
// so that it lies under the rest, and button 2 is the first tab stop, so it starts with the focus.
CAlertDialog::CAlertDialog(const char *message, const char *question, unsigned urlId)
    : CAlertWnd(ConstTxtEmbGet(52), 600, 200, FALSE), m_urlId(urlId) {
    // A local buffer is enough, since the link control keeps its own copy of the text.
    char url[261];
    UrlGetDefault(urlId, sizeof(url), url);
    auto *fill = new CAlertFill({0, 0, 600, 200}, kFace);
    // Without a question there is one button, centred on x = 300; with one, two 76-pixel buttons
    // stand 8 pixels apart around the same centre, and the question takes the lower text row.
    if (!question) {
        AddControls({fill, new CAlertText({16, 16, 584, 128}, kBlack, OS_TEXT_WRAP, message),
                     new CAlertButton(2, {262, 167, 338, 190}, kFace, kBlack, ALERT_CTL_DEFAULT, ConstTxtEmbGet(55)),
                     new CAlertLink(1, {16, 128, 584, 144}, kLinkNormal, kLinkHot, 0, url)});
        return;
    }
    AddControls({fill, new CAlertText({16, 16, 584, 96}, kBlack, OS_TEXT_WRAP, message),
                 new CAlertText({16, 128, 584, 144}, kBlack, OS_TEXT_WRAP, question),
                 new CAlertButton(2, {220, 167, 296, 190}, kFace, kBlack, ALERT_CTL_DEFAULT, ConstTxtEmbGet(53)),
                 new CAlertButton(3, {304, 167, 380, 190}, kFace, kBlack, ALERT_CTL_NO, ConstTxtEmbGet(54)),
                 new CAlertLink(1, {16, 96, 584, 128}, kLinkNormal, kLinkHot, 0, url)});
}

void CAlertDialog::OnCommand(int id) {
    // The link leaves the dialog open, so the user can come back from the page and still answer.
    if (id == 1) {
        // Out of the way of the browser: the game's window goes down, the alert stays.
        if (GrDeviceExists()) {
            if (HWND game = (HWND)GrDeviceGetWindow(nullptr))
                OsWindowMinimize(game);
        }
        UrlOpen(m_urlId);
        return;
    }
    // Button 2 counts as yes in both layouts, so a plain message closed by its only button also
    // answers TRUE.
    m_yes = id == 2;
    // This is what ends the loop in RunDialog; the answer is stored before it.
    m_ended = TRUE;
    Close();
}

static BOOL RunDialog(const char *message, const char *question, unsigned urlId) {
    CAlertDialog dialog(message, question, urlId);
    // Without a window nobody could answer, so the text goes to the log and the call returns at
    // once instead of waiting.
    if (!dialog.GetWindow()) {
        LogMsg(LOG_TYPE_ERROR, "Alert: %s%s%s", message ? message : "", question ? " " : "",
               question ? question : "");
        return TRUE;  // as the marked button would answer
    }
    // Keeps the caller here until a button ends the dialog or the pump returns false. The dialog
    // lives on this stack frame, so its answer is read before it is destroyed.
    while (!dialog.m_ended && OsWindowPumpMessages(TRUE)) {
    }
    return dialog.m_yes;
}

// With a null question the dialog shows its one-button layout, and the answer is dropped.
void AlertShow(const char *text, unsigned urlId) {
    RunDialog(text, nullptr, urlId);
}

BOOL AlertAsk(const char *message, const char *question, unsigned urlId) {
    return RunDialog(message, question, urlId);
}
