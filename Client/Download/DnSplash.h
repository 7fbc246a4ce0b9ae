// The fixed 512 x 360 windows shown before the user interface exists: the error window, the
// update splash and the install splash, and the update step that drives them.
#pragma once

#include "Client/Download/DnDlg.h"
#include "Net/FileCli/FcSrv.h"

enum : unsigned {
    DN_SPLASH_WIDTH  = 512,
    DN_SPLASH_HEIGHT = 360,
};

// The grey-striped background pattern over rect.
void DnAddPattern(CDnDlg *dlg, const OsRect &rect);
// The pattern background and the logo every download window starts with.
void DnAddFrame(CDnDlg *dlg);

// The status line for a display state and the files-remaining line, as the update splash shows
// them (64 characters at most).
void DnFormatStatus(unsigned displayState, int bytes, int rate, char out[64]);
void DnFormatRemaining(int filesRemaining, char out[64]);

// The connecting animation's bar value after t milliseconds (0..4096).
unsigned DnConnectingValue(u32 t);

class CDnSplash : public CDnDlg {
public:
    CDnSplash();
    ~CDnSplash() override;
    // FALSE: the player ended the step (or closed the window).
    virtual BOOL Update(EFileCliState state, const FileCliProgress &progress) = 0;
    virtual BOOL Ready() = 0;

protected:
    // Handles pending messages; FALSE when the player closed the window or a quit was asked for
    // (a wait for the player ends then too). Without a display no window was made and nothing
    // can be answered: the step goes on.
    BOOL Pump(BOOL wait);
    // A failure panel nobody can answer (no window, or no display and no script standing for
    // the player): its text goes to stderr and the log.
    BOOL Unanswerable(unsigned text);
    BOOL m_made;
};

class CDnUpdateSplash : public CDnSplash {
public:
    BOOL Update(EFileCliState state, const FileCliProgress &progress) override;
    BOOL Ready() override { return m_screen == 1; }
    void OnCommand(int id) override;

    unsigned m_screen = 0;  // 0 new, 1 progress, 2 failure shown, 3 ended by the player

private:
    void UpdateTexts(EFileCliState state, const FileCliProgress &progress);
    u32 m_lastKey = 0xFFFFFFFF;
    u32 m_lastMs = 0;
};

class CDnInstallSplash : public CDnSplash {
public:
    BOOL Update(EFileCliState state, const FileCliProgress &progress) override;
    BOOL Ready() override { return m_screen == 4; }
    void OnCommand(int id) override;
    void ShowInstallFailed();

    // 0 new, 1 connecting, 2 folder choice, 3 folder chosen, 4 downloading, 5 connection failed,
    // 6 install failed, 7 ended by the player
    unsigned m_screen = 0;

private:
    void ShowConnecting();
    void ShowFolderChoice();
    void ShowDownloading();
    void ShowFailure(unsigned text, BOOL emblem);
    BOOL Animate(BOOL connected);
    void SetBar(u32 value);

    u32 m_lastValue = 0xFFFFFFFF;
    u32 m_lastSweep = 0;
    BOOL m_connectingTimed = FALSE;
    u32 m_connectingMs = 0;
    BOOL m_emblemShown = FALSE;
    u32 m_emblemMs = 0;
};

// Update-step test seams: the file-client calls beyond DownloadFcProcs, the sleep between turns
// and the windows' clock (NULL, or a NULL member, restores the real ones).
struct DnUpdateProcs {
    EFileCliState (*getProgramFileState)(u32 *outFileId);
    u32 (*requestProgramFile)();
    void (*sleepMs)(unsigned ms);
    u32 (*nowMs)();
};
void DnSetUpdateProcsForTest(const DnUpdateProcs *procs);
