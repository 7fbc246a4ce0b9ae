// The diagnostics dialog: six labels with their status texts and one button, built with the alert
// window toolkit. The runner's news crosses to the dialog's thread through a locked list that the
// dialog reads when idle; without a display the news goes to stderr instead.
#include <stdio.h>

#include <mutex>
#include <string>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Client/Alert/Alert.h"
#include "Client/Const/Const.h"
#include "Client/Diag/DiagDialog.h"
#include "Engine/Gr/GrDevice.h"
#include "Net/DiagLib/Diag.h"

namespace {

constexpr u32 kBlack = 0xFF000000;
constexpr u32 kFace = 0xFFECE9D8;
constexpr int kButtonId = 2;
constexpr unsigned kWidth = 480, kHeight = 190;

// Button texts; the '&' marks a mnemonic, which this toolkit does not draw.
const char *const kButtonTexts[] = {"&Cancel", "Canceling", "&View results"};

std::string WithoutMnemonic(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p)
        if (*p != '&' || p[1] == '&')
            out += *p == '&' ? *++p : *p;
    return out;
}

struct Post {
    DiagNotify what;
    unsigned index;
    std::string text;
};

class CDiagDialog : public CAlertWnd {
public:
    CDiagDialog() : CAlertWnd(ConstTxtEmbGet(52), kWidth, kHeight, TRUE) {
        m_button = new CAlertButton(kButtonId, {190, 152, 290, 176}, kFace, kBlack, ALERT_CTL_DEFAULT, "");
        std::vector<CAlertCtl *> labels, statuses;
        for (unsigned i = 0; i < DIAG_TESTS; ++i) {
            int y = 16 + 20 * (int)i;
            labels.push_back(new CAlertText({16, y, 256, y + 18}, kBlack, 0, DiagGetLabel(i)));
            m_status[i] = new CAlertText({264, y, 464, y + 18}, kBlack, 0, "");
            statuses.push_back(m_status[i]);
        }
        AddControls({m_button, labels[0], labels[1], labels[2], labels[3], labels[4], labels[5],
                     statuses[0], statuses[1], statuses[2], statuses[3], statuses[4], statuses[5]});
        SetState(DIAG_STATE_RUNNING);
    }

    static void NotifyProc(void *param, DiagNotify what, unsigned index, const char *text) {
        CDiagDialog *dlg = (CDiagDialog *)param;
        {
            std::lock_guard<std::mutex> guard(dlg->m_lock);
            dlg->m_posts.push_back({what, index, text ? text : ""});
        }
        OsWindowWake();
    }

    void OnIdle() override {
        std::vector<Post> posts;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            posts.swap(m_posts);
        }
        for (const Post &p : posts)
            Take(p);
        CAlertWnd::OnIdle();
    }

    void OnCommand(int id) override {
        if (id != kButtonId)
            return;
        switch (m_state) {
        case DIAG_STATE_RUNNING:
            DiagRunCancel(m_run);
            SetState(DIAG_STATE_CANCELING);
            break;
        case DIAG_STATE_CANCELING:
            break;
        case DIAG_STATE_FINISHED:
            End(1);
            break;
        default:
            ASSERT(!"No valid case for switch variable 'state'");
        }
    }

    void SetState(unsigned state) {
        m_state = state;
        m_button->SetText(WithoutMnemonic(kButtonTexts[state]).c_str());
        // Cancelling takes no further presses.
        m_button->m_id = state == DIAG_STATE_CANCELING ? 0 : kButtonId;
        SetDirty();
    }

    void End(int result) {
        m_result = result;
        m_ended = TRUE;
        Close();
    }

    HDiagRun m_run = nullptr;
    unsigned m_state = DIAG_STATE_RUNNING;
    BOOL m_ended = FALSE;
    int m_result = 0;

private:
    void Take(const Post &p) {
        switch (p.what) {
        case DIAG_NOTIFY_TESTING:
        case DIAG_NOTIFY_COMPLETE:
            m_status[p.index]->SetText(p.what == DIAG_NOTIFY_TESTING ? "Testing..." : "Complete");
            break;
        case DIAG_NOTIFY_LOG_FAILED:
            m_status[p.index]->SetText(p.text.c_str());
            break;
        case DIAG_NOTIFY_END:
            if (p.index)
                End(0);
            else
                SetState(DIAG_STATE_FINISHED);
            break;
        }
        SetDirty();
    }

    CAlertButton *m_button;
    CAlertText *m_status[DIAG_TESTS];
    std::mutex m_lock;
    std::vector<Post> m_posts;
};

// Without a display: the progress as lines on stderr.
void PrintProc(void *, DiagNotify what, unsigned index, const char *text) {
    switch (what) {
    case DIAG_NOTIFY_TESTING:
    case DIAG_NOTIFY_COMPLETE:
        fprintf(stderr, "%s: %s\n", DiagGetLabel(index), what == DIAG_NOTIFY_TESTING ? "Testing..." : "Complete");
        break;
    case DIAG_NOTIFY_LOG_FAILED:
        fprintf(stderr, "%s\n", text);
        break;
    case DIAG_NOTIFY_END:
        fprintf(stderr, "Network diagnostics %s\n", index ? "canceled" : "complete");
        break;
    }
}

}  // namespace

// The game's window steps aside while the dialog runs. It comes back afterwards, minimised when
// the player goes on to read the results. Null when there was nothing shown to hide.
static HWND HideGameWindow() {
    if (!GrDeviceExists())
        return nullptr;
    HWND game = (HWND)GrDeviceGetWindow(nullptr);
    return game && OsWindowShow(game, FALSE) ? game : nullptr;
}

static void ReturnGameWindow(HWND game, int result) {
    if (!game)
        return;
    OsWindowShow(game, TRUE);
    if (result > 0)
        OsWindowMinimize(game);
}

int DiagRunDialog(const char16_t *logPath) {
    char path[OS_MAX_PATH * 3] = "";
    if (!logPath || !OsStrToUtf8Strict(path, logPath, sizeof(path)))
        path[0] = 0;
    CDiagDialog dlg;
    if (!dlg.GetWindow()) {
        HDiagRun run = DiagRunStart(logPath, PrintProc, nullptr);
        DiagRunEnd(run);
        fprintf(stderr, "Network diagnostics log: %s\n", path);
        return 0;
    }
    HWND game = HideGameWindow();
    dlg.m_run = DiagRunStart(logPath, CDiagDialog::NotifyProc, &dlg);
    while (!dlg.m_ended && OsWindowPumpMessages(TRUE)) {
    }
    // The close box: it cancels a running test and, once finished, shows the results.
    if (!dlg.m_ended)
        dlg.m_result = dlg.m_state == DIAG_STATE_FINISHED ? 1 : 0;
    DiagRunCancel(dlg.m_run);
    DiagRunEnd(dlg.m_run);
    dlg.m_run = nullptr;
    ReturnGameWindow(game, dlg.m_result);
    if (dlg.m_result > 0)
        UrlOpenFile(path);
    return dlg.m_result;
}
