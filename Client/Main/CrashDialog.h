// The crash report dialog of the report helper: the error explained, the player's notes, the
// report itself behind a details button, the reply-address choice and the send button that counts
// down while the mail thread runs. Built on the platform windows.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "Base/Os/Err.h"
#include "Client/Alert/Alert.h"
#include "Client/Main/CrashMail.h"

// Item ids.
enum : int {
    CRASH_ID_SEND     = 1,
    CRASH_ID_DONT     = 2,
    CRASH_ID_ABOUT    = 1000,
    CRASH_ID_THANKS   = 1001,
    CRASH_ID_PROMPT   = 1002,
    CRASH_ID_REPORT   = 1003,
    CRASH_ID_NOTES    = 1004,
    CRASH_ID_REPLY    = 1005,
    CRASH_ID_DETAILS  = 1006,
};

constexpr unsigned CRASH_NOTES_MAX_UNITS = 512;

struct CrashDialogParams {
    const char *program;       // the caption
    const char *title;         // "Assertion" or "Exception"
    const char *file;
    unsigned line;
    const char *report;
    const char *texts[ERR_STRINGS];
    const char *replyAddress;  // the player's, or empty
    CrashMailConfig config;
};

enum CRASH_DIALOG_OUTCOME {
    CRASH_DIALOG_NOT_SENT,
    CRASH_DIALOG_SENT,
    CRASH_DIALOG_FAILED,
};

class CCrashDialog : public CAlertWnd {
public:
    explicit CCrashDialog(const CrashDialogParams *params);
    ~CCrashDialog() override;

    void OnInput(const OsMsg *msg) override;
    void OnCommand(int id) override;
    // The 50 ms timer's work while sending: the countdown and the end of the mail thread.
    void OnTick();

    CAlertCtl *Item(int id) const;
    BOOL IsShown(int id) const;
    const std::u16string &Notes() const { return m_notes; }
    BOOL IsReplyChecked() const { return m_replyChecked; }
    unsigned ReportTopLine() const { return m_reportTop; }
    // Waits for the mail thread to end (tests: so that a tick sees its result without sleeping).
    void JoinMailForTest();
    // Ends a send still running (its result kept when it had already succeeded); the outcome.
    CRASH_DIALOG_OUTCOME Finish();

    BOOL m_ended = FALSE;
    CRASH_DIALOG_OUTCOME m_outcome = CRASH_DIALOG_NOT_SENT;
    std::string m_message;  // the text last shown after a send

private:
    class CEdit;
    class CCheck;
    friend class CEdit;
    friend class CCheck;

    void Show(int id, BOOL show);
    void Focus(CAlertCtl *ctl);
    BOOL Send();
    void StopMail();
    void ShowResult(int text);
    void ScrollReport(int lines);
    unsigned VisibleReportLines() const;
    void End();

    CrashDialogParams m_params;
    std::string m_texts[ERR_STRINGS];
    OsRect m_rects[9] = {};
    std::u16string m_notes;
    std::string m_notesUtf8;
    BOOL m_replyChecked = TRUE;
    BOOL m_inputDisabled = FALSE;
    unsigned m_reportTop = 0;
    unsigned m_reportLines = 0;
    unsigned m_attempts = 0;
    u32 m_deadline = 0;
    unsigned m_secondsShown = ~0u;
    BOOL m_sending = FALSE;
    std::thread m_mail;
    std::atomic<int> m_mailResult{-1};  // -1 running, 0 sent, 1 not sent
    int m_cancelFd = -1;
    CrashMailReport m_mailReport{};
};

// Runs the dialog to its end: FALSE when no window could be made (nothing was asked), else TRUE
// with the outcome.
BOOL CrashDialogRun(const CrashDialogParams *params, CRASH_DIALOG_OUTCOME *outcome);

// Text 8 with its "%u" replaced by seconds; any other '%' stays as written (the text comes from
// outside and is never a format).
std::string CrashDialogCountdownText(const char *text, unsigned seconds);
// A text without its '&' mnemonic marks ("&&" stays one '&').
std::string CrashDialogPlainText(const char *text);
