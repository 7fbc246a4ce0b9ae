/*
 * Shows the crash window and runs it to an outcome: CrashDialogRun builds it and pumps messages
 * until End sets m_ended. Keys and clicks arrive in OnInput and OnCommand, which edit the notes,
 * scroll the report or start a send. A send runs on one worker thread that reports back through
 * m_mailResult and a window wake; OnTick polls that result on the timer and redraws the countdown.
 * The worker reads m_params, m_mailReport and m_notesUtf8 without a lock, so they must stay
 * unchanged until StopMail has joined it.
 */
#include "Client/Main/CrashDialog.h"

#include <SDL.h>
#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "Base/Os/Exe.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"

namespace {

// Key codes of the input layer the dialog answers beyond the window's own.
constexpr u32 kKeyDown = 28, kKeyLeft = 29, kKeyUp = 31;

constexpr u32 kFace = 0xFFECE9D8, kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kGrey = 0xFF808080;
constexpr u32 kTickMs = 50;
constexpr int kLineStep = 17;  // the 15-pixel font and its gap
constexpr int kScrollBar = 12;

// Dialog units to pixels.
constexpr int X(int units) {
    // Integer division drops the half pixel of an odd product: 409 units give 613. Box converts
    // both edges instead of the width, so items that share an edge in units share it in pixels
    // too.
    return units * 3 / 2;
}
constexpr int Y(int units) {
    return units * 2;
}
constexpr OsRect Box(int x, int y, int w, int h) {
    return {X(x), Y(y), X(x + w), Y(y + h)};
}

// 630 by 244 pixels. The report starts at Y(121) = 242 and ends at 494, so it has room only after
// the details button has grown the window.
constexpr unsigned kWidth = (unsigned)X(420), kHeight = (unsigned)Y(122);

// The items in their order, indices of m_rects.
constexpr int kItemIds[9] = {CRASH_ID_ABOUT, CRASH_ID_THANKS, CRASH_ID_DETAILS, CRASH_ID_SEND, CRASH_ID_DONT,
                             CRASH_ID_REPLY, CRASH_ID_PROMPT, CRASH_ID_NOTES, CRASH_ID_REPORT};
// Parallel to kItemIds: entry i is the place of item i, and ItemIndex links the two. A new item
// needs an entry at the same position in both, and the array sizes and loop bounds raised.
constexpr OsRect kItemRects[9] = {Box(10, 3, 399, 24),   Box(10, 30, 399, 16), Box(10, 49, 66, 14),
                                  Box(212, 49, 120, 14), Box(339, 49, 70, 14), Box(212, 64, 185, 10),
                                  Box(10, 73, 399, 8),   Box(10, 84, 399, 33), Box(10, 121, 399, 126)};

int ItemIndex(int id) {
    for (int i = 0; i < 9; ++i)
        if (kItemIds[i] == id)
            return i;
    return -1;
}

// UTF-16 units to UTF-8; an unpaired surrogate is left out.
std::string ToUtf8(const std::u16string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        u32 cp = text[i];
        // A high surrogate counts only with a low one right behind it, and the ++i consumes that
        // second unit. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (u32)(text[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            continue;
        u8 bytes[4];
        unsigned n = OsUtf8Encode(cp, bytes);
        out.append((const char *)bytes, n);
    }
    return out;
}

}  // namespace

std::string CrashDialogPlainText(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        // A lone mark is dropped, "&&" yields its second '&', and a '&' at the very end is kept
        // because no letter follows it. "&Save && quit" becomes "Save & quit".
        if (*p == '&' && p[1] && p[1] != '&')
            continue;
        if (*p == '&' && p[1] == '&')
            ++p;
        out += *p;
    }
    return out;
}

std::string CrashDialogCountdownText(const char *text, unsigned seconds) {
    std::string out = text;
    size_t at = out.find("%u");
    // Only the first "%u" is replaced, and a text without one is used unchanged: "Cancel (%u)"
    // with 59 gives "Cancel (59)".
    if (at != std::string::npos)
        out.replace(at, 2, std::to_string(seconds));
    if (out.size() > 63)
        out.resize(63);  // the button's 64 bytes
    return out;
}

// ---- the notes box and the report view --------------------------------------------------------------

class CCrashDialog::CEdit : public CAlertCtl {
public:
    // Serves both boxes, told apart by m_id. It holds no text of its own: the notes and the scroll
    // position belong to the dialog and are read at each paint, so a change there needs just
    // SetDirty.
    CEdit(CCrashDialog *dialog, int id, const OsRect &rect)
        : CAlertCtl(ALERT_CTL_TABSTOP, id, rect, kWhite, kBlack, 0, nullptr), m_dialog(dialog) {}

    void Paint(CAlertWnd *wnd) override {
        // Show gives a hidden item an empty rectangle, and this test is what keeps such an item
        // from drawing.
        if (m_width < 4 || m_height < 4)
            return;
        BOOL notes = m_id == CRASH_ID_NOTES;
        wnd->PaintFill(m_rect, notes && m_dialog->m_inputDisabled ? kFace : kWhite);
        wnd->PaintFrame(m_rect, 1, kGrey);
        OsRect inner = {m_rect.left + 3, m_rect.top + 2, m_rect.right - 3 - kScrollBar, m_rect.bottom - 2};
        if (notes)
            PaintNotes(wnd, inner);
        else
            PaintReport(wnd, inner);
    }

private:
    // Wrapped, the last lines in view, with the caret after the text while focused.
    void PaintNotes(CAlertWnd *wnd, const OsRect &inner) {
        std::string text = ToUtf8(m_dialog->m_notes);
        // Starts with one empty line, so lines.back() is valid and the caret has a row even when
        // there are no notes.
        std::vector<std::string> lines(1);
        const int width = inner.right - inner.left;
        for (size_t i = 0; i < text.size();) {
            if (text[i] == '\n') {
                lines.emplace_back();
                ++i;
                continue;
            }
            size_t n = 1;
            // Takes the continuation bytes (10xxxxxx) along with their lead byte, so that a wrap
            // can't split a UTF-8 character.
            while (i + n < text.size() && ((u8)text[i + n] & 0xC0) == 0x80)
                ++n;
            std::string grown = lines.back() + text.substr(i, n);
            // Wraps between characters, not words, by measuring the whole line with the next
            // character added. The empty-line test puts a character wider than the box on the
            // current row instead of leaving a blank one above it.
            if (!lines.back().empty() && (int)wnd->MeasureText(0, grown.c_str()) > width)
                lines.emplace_back(text.substr(i, n));
            else
                lines.back() = grown;
            i += n;
        }
        // At least one row is shown. The notes box is 66 pixels high, 62 inside its insets, so 62
        // / 17 = 3 rows fit; with five lines, first is 2 and the last three are drawn.
        const size_t fit = (size_t)((inner.bottom - inner.top) / kLineStep > 0 ? (inner.bottom - inner.top) / kLineStep : 1);
        size_t first = lines.size() > fit ? lines.size() - fit : 0;
        int y = inner.top;
        for (size_t i = first; i < lines.size(); ++i, y += kLineStep)
            wnd->PaintText({inner.left, y, inner.right, y + kLineStep}, kBlack, 0, lines[i].c_str(), nullptr);
        if ((m_flags & ALERT_CTL_FOCUS) && !m_dialog->m_inputDisabled) {
            int x = inner.left + (int)wnd->MeasureText(0, lines.back().c_str());
            // The loop left y one step below the last row, so stepping back gives the top of the
            // caret's row.
            int top = y - kLineStep;
            wnd->PaintFill({x, top + 1, x + 1, top + kLineStep - 1}, kBlack);
        }
    }

    // One report line a row from the top line, and a scroll bar.
    void PaintReport(CAlertWnd *wnd, const OsRect &inner) {
        const char *text = m_dialog->m_params.report;
        unsigned line = 0;
        int y = inner.top;
        for (const char *p = text; *p && y + kLineStep <= inner.bottom; ++line) {
            const char *end = strchr(p, '\n');
            // Lines above the scroll position are walked and counted but move y nowhere, so the
            // room in the box is spent on visible rows alone.
            if (line >= m_dialog->m_reportTop) {
                std::string row(p, end ? (size_t)(end - p) : strlen(p));
                if (!row.empty() && row.back() == '\r')
                    row.pop_back();
                wnd->PaintText({inner.left, y, inner.right, y + kLineStep}, kBlack, 0, row.c_str(), nullptr);
                y += kLineStep;
            }
            if (!end)
                break;
            p = end + 1;
        }
        OsRect track = {m_rect.right - 1 - kScrollBar, m_rect.top + 1, m_rect.right - 1, m_rect.bottom - 1};
        wnd->PaintFill(track, kFace);
        unsigned total = m_dialog->m_reportLines ? m_dialog->m_reportLines : 1;
        int height = track.bottom - track.top;
        // Position and size are shares of the track. A 250-pixel track with 140 lines, 14 visible
        // and 70 scrolled off puts the thumb 125 pixels down and makes it 25 high. The u64 product
        // can't overflow as a 32-bit one could.
        int top = track.top + (int)((u64)height * m_dialog->m_reportTop / total);
        int size = (int)((u64)height * m_dialog->VisibleReportLines() / total);
        if (size > height)
            size = height;
        // A very long report would shrink the thumb to nothing. This minimum can push it past the
        // end of the track, which is why the bevel's bottom edge is clamped below.
        if (size < 8)
            size = 8;
        wnd->PaintBevel({track.left, top, track.right, top + size < track.bottom ? top + size : track.bottom}, kFace, 1,
                        2, FALSE);
        if (m_flags & ALERT_CTL_FOCUS)
            wnd->PaintDotted({m_rect.left + 1, m_rect.top + 1, track.left - 1, m_rect.bottom - 1}, kBlack);
    }

    CCrashDialog *m_dialog;
};

class CCrashDialog::CCheck : public CAlertCtl {
public:
    // The tick itself is the dialog's m_replyChecked. Being flagged as a button, the box also
    // takes the marked state when Focus selects it.
    CCheck(CCrashDialog *dialog, const OsRect &rect, const char *text)
        : CAlertCtl(ALERT_CTL_BUTTON | ALERT_CTL_TABSTOP, CRASH_ID_REPLY, rect, kWhite, kBlack, OS_TEXT_VCENTER,
                    text),
          m_dialog(dialog) {}

    void Paint(CAlertWnd *wnd) override {
        if (m_width < 4 || m_height < 4)
            return;
        // The square is at most 13 pixels and centred: in the 20-pixel item it starts (20 - 13) /
        // 2 = 3 pixels down.
        int size = m_height < 13 ? m_height : 13;
        OsRect box = {m_rect.left, m_rect.top + (m_height - size) / 2, m_rect.left + size, 0};
        box.bottom = box.top + size;
        wnd->PaintFill(box, m_dialog->m_inputDisabled ? kFace : kWhite);
        wnd->PaintFrame(box, 1, kGrey);
        if (m_dialog->m_replyChecked)
            wnd->PaintFill({box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, kBlack);
        OsRect text = {box.right + 5, m_rect.top, m_rect.right, m_rect.bottom}, extent;
        wnd->PaintText(text, m_dialog->m_inputDisabled ? kGrey : kBlack, m_textFlags, Text(), &extent);
        if (m_flags & ALERT_CTL_FOCUS)
            wnd->PaintDotted({extent.left - 1, extent.top, extent.right + 1, extent.bottom}, kBlack);
    }

private:
    CCrashDialog *m_dialog;
};

// ---- the dialog ------------------------------------------------------------------------------------

CCrashDialog::CCrashDialog(const CrashDialogParams *params)
    : CAlertWnd(params->program, kWidth, kHeight, TRUE), m_params(*params) {
    // A missing text falls back to the built-in one. The texts are copied, while the pointers in
    // m_params still refer to the caller's memory, which has to outlive the dialog.
    for (unsigned i = 0; i < ERR_STRINGS; ++i)
        m_texts[i] = params->texts[i] ? params->texts[i] : ErrGetString(i);
    if (!m_params.report)
        m_params.report = "";
    // Lines are newlines plus one, so an empty report counts as one line and "a\nb\n" as three,
    // the last of them empty.
    for (const char *p = m_params.report; *p; ++p)
        m_reportLines += *p == '\n';
    ++m_reportLines;
    memcpy(m_rects, kItemRects, sizeof(m_rects));

    std::string details = CrashDialogPlainText(m_texts[9].c_str()), send = CrashDialogPlainText(m_texts[0].c_str());
    std::string dont = CrashDialogPlainText(m_texts[1].c_str()), reply = CrashDialogPlainText(m_texts[5].c_str());
    std::string prompt = CrashDialogPlainText(m_texts[4].c_str());
    std::string about = CrashDialogPlainText(m_texts[2].c_str()), thanks = CrashDialogPlainText(m_texts[3].c_str());
    // Must follow the order of kItemIds and kItemRects, since the indices into m_rects are the
    // same.
    CAlertCtl *items[9] = {
        new CAlertText(m_rects[0], kBlack, OS_TEXT_WRAP, about.c_str()),
        new CAlertText(m_rects[1], kBlack, OS_TEXT_WRAP, thanks.c_str()),
        new CAlertButton(CRASH_ID_DETAILS, m_rects[2], kFace, kBlack, 0, details.c_str()),
        new CAlertButton(CRASH_ID_SEND, m_rects[3], kFace, kBlack, ALERT_CTL_DEFAULT, send.c_str()),
        new CAlertButton(CRASH_ID_DONT, m_rects[4], kFace, kBlack, 0, dont.c_str()),
        new CCheck(this, m_rects[5], reply.c_str()),
        new CAlertText(m_rects[6], kBlack, 0, prompt.c_str()),
        new CEdit(this, CRASH_ID_NOTES, m_rects[7]),
        new CEdit(this, CRASH_ID_REPORT, m_rects[8]),
    };
    // The text controls take no id in their constructor; without these, Item could not find them
    // and Show would do nothing.
    items[0]->m_id = CRASH_ID_ABOUT;
    items[1]->m_id = CRASH_ID_THANKS;
    items[6]->m_id = CRASH_ID_PROMPT;
    // The background is 600 pixels high, more than the 504 of the opened window, so growing it
    // uncovers no unpainted strip.
    AddControls({new CAlertFill({0, 0, (int)kWidth, Y(300)}, kFace), items[0], items[1], items[2], items[3], items[4],
                 items[5], items[6], items[7], items[8]});
    for (CAlertCtl *ctl : m_controls)
        ctl->m_flags &= ~ALERT_CTL_HOVER;  // the window's one timer belongs to the countdown
    // Show and Item search m_controls, so this has to come after AddControls. The report starts
    // hidden and the notes take the first keystrokes.
    Show(CRASH_ID_REPORT, FALSE);
    Focus(Item(CRASH_ID_NOTES));
}

CCrashDialog::~CCrashDialog() {
    // The worker uses members of this object, and destroying a std::thread that is still joinable
    // would terminate the process.
    StopMail();
}

CAlertCtl *CCrashDialog::Item(int id) const {
    for (CAlertCtl *ctl : m_controls)
        if (ctl->m_id == id)
            return ctl;
    return nullptr;
}

BOOL CCrashDialog::IsShown(int id) const {
    CAlertCtl *ctl = Item(id);
    return ctl && ctl->m_rect.right > ctl->m_rect.left;
}

// A hidden item keeps no room: nothing paints, hits or focuses it.
void CCrashDialog::Show(int id, BOOL show) {
    CAlertCtl *ctl = Item(id);
    int index = ItemIndex(id);
    if (!ctl || index < 0)
        return;
    ctl->m_rect = show ? m_rects[index] : OsRect{0, 0, 0, 0};
    ctl->m_width = ctl->m_rect.right - ctl->m_rect.left;
    ctl->m_height = ctl->m_rect.bottom - ctl->m_rect.top;
    // The three plain texts are left out because they are no keyboard stops. Notes and reply box
    // stay out of the tab order once input is disabled, even if shown again.
    if (id != CRASH_ID_ABOUT && id != CRASH_ID_THANKS && id != CRASH_ID_PROMPT) {
        if (show && !(m_inputDisabled && (id == CRASH_ID_NOTES || id == CRASH_ID_REPLY)))
            ctl->m_flags |= ALERT_CTL_TABSTOP;
        else
            ctl->m_flags &= ~ALERT_CTL_TABSTOP;
    }
    // Comes after the flag was cleared, so the search for a new focus can't return the item being
    // hidden.
    if (!show && (ctl->m_flags & ALERT_CTL_FOCUS))
        Focus(FindControl(ALERT_CTL_TABSTOP));
    SetDirty();
}

void CCrashDialog::Focus(CAlertCtl *ctl) {
    // Clearing both flags everywhere first leaves at most one focused and one marked control.
    for (CAlertCtl *c : m_controls)
        c->m_flags &= ~(ALERT_CTL_FOCUS | ALERT_CTL_MARKED);
    // The mark goes to the default button unless the focus is itself on a button: with the focus
    // in the notes Send is marked, with it on Don't that one is.
    CAlertCtl *marked = FindControl(ALERT_CTL_DEFAULT);
    if (ctl) {
        ctl->m_flags |= ALERT_CTL_FOCUS;
        if (ctl->m_flags & ALERT_CTL_BUTTON)
            marked = ctl;
    }
    if (marked)
        marked->m_flags |= ALERT_CTL_MARKED;
    SetDirty();
}

unsigned CCrashDialog::VisibleReportLines() const {
    const OsRect &r = m_rects[ItemIndex(CRASH_ID_REPORT)];
    // Measures the report's planned rectangle, not the control's current one, so the result also
    // holds while it is hidden. 252 pixels less 4 of inset, divided by 17, make 14 rows.
    return (unsigned)((r.bottom - r.top - 4) / kLineStep);
}

void CCrashDialog::ScrollReport(int lines) {
    unsigned visible = VisibleReportLines();
    // Signed 64-bit arithmetic lets the sum go below zero before it is clamped. With 100 lines and
    // 14 visible the top line ranges from 0 to 86; a report that fits stays at 0.
    i64 top = (i64)m_reportTop + lines;
    i64 last = m_reportLines > visible ? (i64)(m_reportLines - visible) : 0;
    m_reportTop = (unsigned)(top < 0 ? 0 : top > last ? last : top);
    SetDirty();
}

void CCrashDialog::OnInput(const OsMsg *msg) {
    CAlertCtl *focus = FindControl(ALERT_CTL_FOCUS);
    const int focusId = focus ? focus->m_id : 0;
    switch (msg->type) {
    case OS_MSG_TIMER:
        if (m_sending)
            OnTick();
        return;
    case OS_MSG_CHAR:
        if (focusId == CRASH_ID_NOTES && !m_inputDisabled && m_notes.size() < CRASH_NOTES_MAX_UNITS) {
            m_notes += (char16_t)msg->param;
            SetDirty();
        }
        return;
    case OS_MSG_KEY_DOWN:
        // Escape means "don't send" whatever has the focus, and during a send it cancels through
        // End.
        if (msg->param == KEY_ESCAPE) {
            OnCommand(CRASH_ID_DONT);
            return;
        }
        if (focusId == CRASH_ID_NOTES && !m_inputDisabled) {
            // Enter is a new line here and is kept from the base window.
            if (msg->param == KEY_ENTER) {
                if (m_notes.size() < CRASH_NOTES_MAX_UNITS)
                    m_notes += u'\n';
                SetDirty();
                return;
            }
            if (msg->param == KEY_BACKSPACE) {
                if (!m_notes.empty()) {
                    char16_t last = m_notes.back();
                    m_notes.pop_back();
                    // A character stored as a surrogate pair goes in one keystroke; otherwise half
                    // of it would remain, which ToUtf8 leaves out of the mail.
                    if (last >= 0xDC00 && last < 0xE000 && !m_notes.empty() && m_notes.back() >= 0xD800 &&
                        m_notes.back() < 0xDC00)
                        m_notes.pop_back();
                }
                SetDirty();
                return;
            }
            if (msg->param == kKeyLeft || msg->param == KEY_RIGHT || msg->param == kKeyUp || msg->param == kKeyDown)
                return;  // the caret stays at the end
        }
        if (focusId == CRASH_ID_REPORT) {
            int step = msg->param == kKeyUp          ? -1
                       : msg->param == kKeyDown      ? 1
                       : msg->param == KEY_PAGE_UP   ? -(int)VisibleReportLines()
                       : msg->param == KEY_PAGE_DOWN ? (int)VisibleReportLines()
                                                     : 0;
            // Left and right scroll by zero, which merely swallows them. Other keys without a
            // step, such as Tab, go on to the base window.
            if (step || msg->param == kKeyLeft || msg->param == KEY_RIGHT) {
                ScrollReport(step);
                return;
            }
        }
        break;
    case OS_MSG_KEY_UP:
        // The press was taken as a new line above, so the base window must not see its release
        // either.
        if (focusId == CRASH_ID_NOTES && msg->param == KEY_ENTER)
            return;
        break;
    case OS_MSG_WHEEL:
        if (IsShown(CRASH_ID_REPORT)) {
            // The i16 cast restores the sign of the low 16 bits. A param of 120 gives -3, three
            // lines towards the top.
            ScrollReport(-(int)(i16)(u16)msg->param / 40);  // three lines a notch
            return;
        }
        break;
    default:
        break;
    }
    CAlertWnd::OnInput(msg);
    // The window's keys and clicks stop its timer; the countdown goes on.
    if (m_sending && (msg->type == OS_MSG_KEY_DOWN || msg->type == OS_MSG_BUTTON_DOWN))
        StartTimer(kTickMs);
}

void CCrashDialog::OnCommand(int id) {
    switch (id) {
    case CRASH_ID_SEND:
        // The thread is joinable from its start in Send until StopMail, so one button first sends
        // and then cancels.
        if (!m_mail.joinable()) {
            Send();
        } else {
            End();  // "Cancel send"
        }
        break;
    case CRASH_ID_DONT:
        End();
        break;
    case CRASH_ID_DETAILS: {
        // Grows by the report's room below the notes, half of it upwards.
        const OsRect &report = m_rects[ItemIndex(CRASH_ID_REPORT)], &notes = m_rects[ItemIndex(CRASH_ID_NOTES)];
        // The report ends at 494 and the notes at 234, so a height of 244 becomes 504 and the
        // margin of 10 pixels below the lowest box is kept.
        SetSize(GetWidth(), GetHeight() + (unsigned)(report.bottom - notes.bottom));
        Show(CRASH_ID_DETAILS, FALSE);
        Show(CRASH_ID_REPORT, TRUE);
        break;
    }
    case CRASH_ID_REPLY:
        if (!m_inputDisabled) {
            m_replyChecked = !m_replyChecked;
            Focus(Item(CRASH_ID_REPLY));
        }
        break;
    case CRASH_ID_NOTES:
    case CRASH_ID_REPORT:
        Focus(Item(id));
        break;
    default:
        break;
    }
}

BOOL CCrashDialog::Send() {
    // The count is not reset, so a failed or cancelled send can't be repeated from this dialog.
    if (m_attempts)
        return FALSE;  // one attempt per report
    ++m_attempts;
    StartTimer(kTickMs);
    // Input is locked before the texts are gathered, so what the worker reads can't change under
    // it. If the notes had the focus it moves to the send button, now the cancel button.
    m_inputDisabled = TRUE;
    Show(CRASH_ID_REPLY, FALSE);
    Show(CRASH_ID_DONT, FALSE);
    if (CAlertCtl *notes = Item(CRASH_ID_NOTES)) {
        notes->m_flags &= ~ALERT_CTL_TABSTOP;
        if (notes->m_flags & ALERT_CTL_FOCUS)
            Focus(Item(CRASH_ID_SEND));
    }

    // Kept in a member because m_mailReport holds bare pointers that the worker still reads after
    // this function has returned.
    m_notesUtf8 = ToUtf8(m_notes);
    m_mailReport = {};
    m_mailReport.title = m_params.title ? m_params.title : "";
    m_mailReport.program = m_params.program ? m_params.program : "";
    m_mailReport.file = m_params.file ? m_params.file : "";
    m_mailReport.line = m_params.line;
    m_mailReport.text = m_params.report;
    m_mailReport.notes = m_notesUtf8.c_str();
    // Null makes CrashMailSend name the configured sender instead.
    m_mailReport.replyAddress = m_replyChecked ? m_params.replyAddress : nullptr;

    // The descriptor and the reset result have to be in place before the thread starts, since the
    // worker reads the one and writes the other.
    m_cancelFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_mailResult.store(-1);
    m_sending = TRUE;
    m_mail = std::thread([this] {
        pthread_setname_np(pthread_self(), "CrashMail");
        BOOL sent = CrashMailIsConfigured(&m_params.config) &&
                    CrashMailSend(&m_params.config, &m_mailReport, m_cancelFd);
        // Stored before the wake, so the window thread finds the result once it runs.
        m_mailResult.store(sent ? 0 : 1);
        OsWindowWake();
    });
    m_deadline = ExeTimeGetMs() + m_params.config.timeoutMs;
    // No real count of seconds equals this value, so the OnTick call below sets the button's text
    // at once instead of a tick later.
    m_secondsShown = ~0u;
    OnTick();
    return TRUE;
}

void CCrashDialog::OnTick() {
    if (!m_sending)
        return;
    // The signed difference survives a wrap of the 32-bit clock: a deadline of 0x100 seen at
    // 0xFFFFFF00 leaves 0x200 = 512 ms.
    const i32 left = (i32)(m_deadline - ExeTimeGetMs());
    const unsigned seconds = left > 0 ? (unsigned)left / 1000 : 0;
    if (seconds != m_secondsShown) {
        m_secondsShown = seconds;
        if (CAlertCtl *send = Item(CRASH_ID_SEND))
            send->SetText(CrashDialogCountdownText(m_texts[8].c_str(), seconds).c_str());
        SetDirty();
    }
    // Read after the countdown and tested before the time limit, so a mail that went out at the
    // last moment still counts as sent.
    const int result = m_mailResult.load();
    if (result == 0) {
        StopTimer();
        // Cleared before the message box opens, so a tick that arrives meanwhile does nothing and
        // the result is shown once.
        m_sending = FALSE;
        Show(CRASH_ID_SEND, FALSE);
        m_outcome = CRASH_DIALOG_SENT;
        ShowResult(6);
        End();
    } else if (result > 0 || left <= 0) {
        // No second attempt; the dialog stays for the player to close.
        StopTimer();
        m_sending = FALSE;
        Show(CRASH_ID_SEND, FALSE);
        // Send and Don't are both hidden by now; Escape still reaches End.
        m_outcome = CRASH_DIALOG_FAILED;
        ShowResult(7);
    }
}

void CCrashDialog::ShowResult(int text) {
    m_message = m_texts[text];
    SDL_ShowSimpleMessageBox(text == 6 ? SDL_MESSAGEBOX_INFORMATION : SDL_MESSAGEBOX_ERROR,
                             m_params.program ? m_params.program : "", m_message.c_str(), nullptr);
}

void CCrashDialog::StopMail() {
    if (m_mail.joinable()) {
        // Makes the descriptor readable, which ends the worker's current wait. Nobody reads the
        // value back, so each later wait fails too.
        u64 one = 1;
        if (write(m_cancelFd, &one, sizeof(one)) != (ssize_t)sizeof(one))
            LogMsg(LOG_TYPE_ERROR, "Crash mail cancel failed: %d", errno);
        m_mail.join();
    }
    // Closed after the join, because the worker may poll it until then. Setting it to -1 lets End,
    // Finish and the destructor each call this without closing it twice.
    if (m_cancelFd >= 0)
        close(m_cancelFd);
    m_cancelFd = -1;
    m_sending = FALSE;
}

CRASH_DIALOG_OUTCOME CCrashDialog::Finish() {
    // Closed from its caption while sending: the send ends with the dialog, unless it was done.
    StopTimer();
    // Taken before StopMail, which clears the flag. After the join the result is final, so a mail
    // accepted just before closing is reported as sent.
    BOOL wasSending = m_sending;
    StopMail();
    if (wasSending && m_mailResult.load() == 0)
        m_outcome = CRASH_DIALOG_SENT;
    return m_outcome;
}

void CCrashDialog::JoinMailForTest() {
    if (m_mail.joinable())
        m_mail.join();
}

void CCrashDialog::End() {
    StopTimer();
    StopMail();
    // Set after the worker has been joined; it is what ends the loop in CrashDialogRun.
    m_ended = TRUE;
    Close();
}

BOOL CrashDialogRun(const CrashDialogParams *params, CRASH_DIALOG_OUTCOME *outcome) {
    CCrashDialog dialog(params);
    *outcome = CRASH_DIALOG_NOT_SENT;
    // FALSE tells the caller that the player was never asked, which differs from a player who
    // chose not to send.
    if (!dialog.GetWindow())
        return FALSE;
    while (!dialog.m_ended && OsWindowPumpMessages(TRUE)) {
    }
    *outcome = dialog.Finish();
    return TRUE;
}
