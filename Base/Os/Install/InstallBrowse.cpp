// The folder dialog: a caption, the path box (typing, Backspace, paste), OK and Cancel. The
// desktop's own file chooser is not used: it may not be there, and the box is all the choice
// needs.
#include <SDL.h>

#include <string.h>

#include <string>

#include "Base/Os/Err.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallInt.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// Control ids, as the dialog's texts name them.
enum : unsigned {
    CONTROL_OK     = 1,
    CONTROL_CANCEL = 2,
    CONTROL_LABEL  = 101,
    CONTROL_TREE_LABEL = 102,
};

const unsigned char s_controls[] = {0, CONTROL_OK, CONTROL_CANCEL, CONTROL_LABEL,
                                    CONTROL_TREE_LABEL};
const unsigned char s_texts[] = {3, 6, 7, 1, 2};

constexpr unsigned WIDTH = 480, HEIGHT = 112;
constexpr int MARGIN = 12, BUTTON_W = 96, BUTTON_H = 28;

class CBrowseDialog;
CBrowseDialog *s_open;
void (*s_hookForTest)(HWND);

class CBrowseDialog : public COsWindow {
public:
    CBrowseDialog(const char16_t *path)
        : COsWindow(InstallGetString(3), WIDTH, HEIGHT, TRUE), m_path(path) {
        m_font = CreateFont(14, FALSE, FALSE);
        s_open = this;
    }
    ~CBrowseDialog() override { s_open = nullptr; }

    void SetControlText(unsigned id, const char *text) {
        switch (id) {
        case CONTROL_OK: m_ok = text; break;
        case CONTROL_CANCEL: m_cancel = text; break;
        case CONTROL_LABEL: m_label = text; break;
        default: return;  // no folder tree here
        }
        Redraw();
    }

    void OnInput(const OsMsg *msg) override {
        switch (msg->type) {
        case OS_MSG_CHAR:
            // Control characters are keys, not text.
            if (msg->param >= 0x20 && msg->param != 0x7F && m_path.size() + 1 < OS_MAX_PATH)
                m_path += (char16_t)msg->param;
            break;
        case OS_MSG_KEY_DOWN:
            if (msg->param == KEY_BACKSPACE && !m_path.empty()) {
                m_path.pop_back();
                if (!m_path.empty() && (m_path.back() & 0xFC00) == 0xD800)
                    m_path.pop_back();
            } else if (msg->param == KEY_ENTER) {
                Confirm();
            } else if (msg->param == KEY_ESCAPE) {
                Close();
                return;
            } else if (OsInputIsKeyDown(KEY_CTRL) && OsInputKeyToChar(msg->param) == 'V') {
                Paste();
            }
            break;
        case OS_MSG_BUTTON_DOWN:
            if (Inside(OkRect(), msg->x, msg->y))
                Confirm();
            else if (Inside(CancelRect(), msg->x, msg->y))
                Close();
            return;
        default:
            return;
        }
        if (GetWindow())
            Redraw();
    }

    void OnPaint(void *pixels, unsigned width) override {
        u8 *p = (u8 *)pixels;
        for (unsigned i = 0; i < width * GetHeight() * 3; ++i)
            p[i] = 0xF0;
        static const unsigned char black[3] = {0, 0, 0};
        OsRect label = {MARGIN, MARGIN, (i32)WIDTH - 2 * MARGIN - BUTTON_W, MARGIN + 18};
        DrawText(m_font, black, &label, 0, m_label.c_str(), nullptr);
        OsRect box = {MARGIN, MARGIN + 24, label.right, MARGIN + 24 + BUTTON_H};
        Fill(p, width, box, 0xFF);
        OsRect inner = {box.left + 4, box.top, box.right - 4, box.bottom};
        // A path wider than the box shows its end, where the typing is.
        std::string text = IInstallNarrow(m_path.c_str()) + "|";
        unsigned flags = OS_TEXT_VCENTER;
        if (MeasureText(m_font, text.c_str()) > (unsigned)(inner.right - inner.left))
            flags |= OS_TEXT_RIGHT;
        DrawText(m_font, black, &inner, flags, text.c_str(), nullptr);
        OsRect ok = OkRect(), cancel = CancelRect();
        Fill(p, width, ok, 0xD8);
        Fill(p, width, cancel, 0xD8);
        DrawText(m_font, black, &ok, OS_TEXT_CENTER | OS_TEXT_VCENTER, m_ok.c_str(), nullptr);
        DrawText(m_font, black, &cancel, OS_TEXT_CENTER | OS_TEXT_VCENTER, m_cancel.c_str(),
                 nullptr);
    }

    BOOL m_confirmed = FALSE;
    std::u16string m_path;

private:
    static OsRect OkRect() {
        return {(i32)WIDTH - MARGIN - BUTTON_W, MARGIN, (i32)WIDTH - MARGIN, MARGIN + BUTTON_H};
    }
    static OsRect CancelRect() {
        OsRect r = OkRect();
        r.top += BUTTON_H + 8;
        r.bottom += BUTTON_H + 8;
        return r;
    }
    static BOOL Inside(const OsRect &r, i32 x, i32 y) {
        return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    }
    void Fill(u8 *p, unsigned width, const OsRect &r, u8 grey) {
        for (i32 y = r.top; y < r.bottom && y < (i32)GetHeight(); ++y)
            for (i32 x = r.left; x < r.right && x < (i32)width; ++x)
                memset(p + ((size_t)y * width + (size_t)x) * 3, grey, 3);
    }
    void Paste() {
        TArray<char16_t> text;
        const char16_t *clip = OsClipboardGetText(OS_MAX_PATH, &text);
        for (; clip && *clip && m_path.size() + 1 < OS_MAX_PATH; ++clip)
            if (*clip >= 0x20 && *clip != 0x7F)
                m_path += *clip;
    }
    // Closes when the folder can hold the game; otherwise the check has said why.
    void Confirm() {
        char16_t path[OS_MAX_PATH];
        StrCopy(path, m_path.c_str(), arrsize(path));
        if (!InstallCheckFolder(GetWindow(), arrsize(path), path))
            return;
        m_path = path;
        m_confirmed = TRUE;
        Close();
    }

    unsigned m_font;
    std::string m_ok = "OK", m_cancel = "Cancel", m_label;
};

}  // namespace

BOOL InstallBrowseFolder(unsigned chars, char16_t *path) {
    ASSERT(chars);
    CBrowseDialog dialog(path);
    HWND window = dialog.GetWindow();
    if (!window) {
        LogMsg(LOG_TYPE_ERROR, "InstallBrowseFolder: no display for the folder dialog");
        return FALSE;
    }
    InstallSetDialogTexts(window, arrsize(s_controls), s_controls, s_texts);
    OsWindowCenter(window);
    if (s_hookForTest)
        s_hookForTest(window);
    while (dialog.GetWindow() && OsWindowPumpMessages(TRUE)) {
    }
    if (!dialog.m_confirmed || dialog.m_path.size() >= chars)
        return FALSE;
    StrCopy(path, dialog.m_path.c_str(), chars);
    return TRUE;
}

void IInstallBrowseSetControlText(HWND dialog, unsigned controlId, const char *text) {
    if (s_open && s_open->GetWindow() == dialog)
        s_open->SetControlText(controlId, text);
}

void InstallSetBrowseHookForTest(void (*hook)(HWND dialog)) {
    s_hookForTest = hook;
}
