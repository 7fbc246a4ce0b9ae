/*
 * Decides whether this process may go on and, if so, opens the local archive that becomes the
 * client's default one. DownloadOpenArchive goes from the patch step through the instance check to
 * the archive and stops at the first step that says no. The open handle and its path stay in
 * file-level state, so that DownloadShutdown can close the one and wait on the other.
 */
#include "Client/Main/MainDownload.h"

#include <stdio.h>

#include "Base/File/File.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Main/ClientSeams.h"
#include "Client/Main/MainAlert.h"
#include "Net/FileCli/FcCli.h"

// The built-in text: another instance is already running.
static const unsigned kTextAlreadyRunning = 11;

static HArchive s_archive;
static char16_t s_archivePath[OS_MAX_PATH];

static BOOL OpenLocalArchive() {
    char16_t dir[OS_MAX_PATH];
    InstallGetUserDataPath(dir, arrsize(dir));
    char16_t name[OS_MAX_PATH];
    // The name is built in place: folder /data/Vy and short name Vy give /data/Vy/Vy, then
    // /data/Vy/Vy.dat. An empty folder or a failing step ends in the same message.
    if (!dir[0] || !PathMake(name, dir, PropGetShortName(), arrsize(name)) ||
        !PathSetExt(name, name, u".dat", arrsize(name)) || !PathFromString(s_archivePath, name, arrsize(s_archivePath))) {
        MainShowError("The archive's folder is unknown: set XDG_DATA_HOME or HOME");
        return FALSE;
    }
    PathCreateDirectory(dir, PATH_CREATE_PARENTS);
    // Asked before the open, which may create the file; afterwards the log line could not tell the
    // two cases apart.
    BOOL existed = PathFileExists(s_archivePath);
    int error = FILE_SUCCESS;
    s_archive = FileOpenArchive(s_archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!s_archive) {
        char text[OS_MAX_PATH * 3 + 64];
        char path[OS_MAX_PATH * 3];
        OsStrToAnsi(path, s_archivePath, (int)sizeof(path));
        snprintf(text, sizeof(text), "The archive %s cannot be opened (error %d)", path, error);
        MainShowError(text);
        s_archivePath[0] = 0;
        return FALSE;
    }
    FileSetDefaultArchive(s_archive);
    LogMsg(LOG_TYPE_DEBUG, u"Archive %s %s", s_archivePath, existed ? u"opened" : u"created");
    return TRUE;
}

BOOL DownloadOpenArchive() {
    ASSERT(PropIsDefault());
    // An update copy that has put itself in place ends here.
    if (!OsPatchApply())
        return FALSE;
    BOOL failed = FALSE;
    // TRUE means this process must stop; failed only picks between a message box and a log line.
    if (OsCheckSingleInstance(DOWNLOAD_INSTANCE_NAME, &failed)) {
        if (failed)
            MainShowError(ConstTxtEmbGet(kTextAlreadyRunning));
        else
            LogMsg(LOG_TYPE_DEBUG, "Another instance is running: this one ends");
        return FALSE;
    }
    return OpenLocalArchive();
}

void DownloadShutdown() {
    ASSERT(PropIsDefault());
    DownloadCloseSplash();
    FcShutdown();
    // Null when the open failed or was not reached, so shutdown may follow either result of
    // DownloadOpenArchive.
    if (s_archive) {
        HandleClose(s_archive);
        s_archive = nullptr;
        // The last close commits; wait until that is on disk.
        ExeFileWaitClosed(s_archivePath);
        LogMsg(LOG_TYPE_DEBUG, u"Archive %s committed and closed", s_archivePath);
        s_archivePath[0] = 0;
    }
}
