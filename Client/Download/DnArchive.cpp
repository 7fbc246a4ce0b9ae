// The local archive of the running client: Vy.dat in the user data folder, opened at start-up with
// a few attempts (another program may briefly hold it), counted by reference, closed at exit.
#include <string.h>

#include <string>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnInt.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"

namespace {

// The built-in text: the archive cannot be opened (formatted with the path).
const unsigned kTextArchiveUnavailable = 10;
const unsigned kOpenAttempts           = 10;
const unsigned kOpenRetryMs            = 500;

HArchive s_archive;
CExeArchive *s_archiveInterface;
u32 s_archiveRefCount;
char16_t s_archivePath[OS_MAX_PATH];
BOOL s_repairShown;
void (*s_sleep)(unsigned ms) = ExeSleep;

// The text with its one "%S" replaced by the path; the text is never used as a format.
void ShowUnavailable(const char16_t *path) {
    char utf8[OS_MAX_PATH * 3];
    OsStrToAnsi(utf8, path, (int)sizeof(utf8));
    std::string text = ConstTxtEmbGet(kTextArchiveUnavailable);
    size_t at = text.find("%S");
    if (at != std::string::npos)
        text.replace(at, 2, utf8);
    DnErrorShow(text.c_str());
}

BOOL MakePath() {
    char16_t dir[OS_MAX_PATH];
    char16_t name[OS_MAX_PATH];
    InstallGetUserDataPath(dir, arrsize(dir));
    if (!dir[0] || !PathMake(name, dir, PropGetShortName(), arrsize(name)) ||
        !PathSetExt(name, name, u".dat", arrsize(name)) ||
        !PathFromString(s_archivePath, name, arrsize(s_archivePath))) {
        s_archivePath[0] = 0;
        return FALSE;
    }
    PathCreateDirectory(dir, PATH_CREATE_PARENTS);
    return TRUE;
}

}  // namespace

BOOL ArchiveOpen(BOOL open) {
    ++s_archiveRefCount;
    if (s_archive || !open)
        return TRUE;
    if (!MakePath()) {
        DnErrorShow("The archive's folder is unknown: set XDG_DATA_HOME or HOME");
        return FALSE;
    }
    BOOL existed = PathFileExists(s_archivePath);
    int error = FILE_SUCCESS;
    for (unsigned attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt) {
            if (attempt == 1 && !InstallIsUserAdmin())
                return FALSE;
            s_sleep(kOpenRetryMs);
        }
        s_archive = FileOpenArchive(s_archivePath, FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                    ArchiveOnOpenProgress);
        if (s_archive)
            break;
        LogMsg(LOG_TYPE_DEBUG, u"Archive %s not opened (error %d)", s_archivePath, error);
    }
    if (!s_archive) {
        ShowUnavailable(s_archivePath);
        return FALSE;
    }
    // The archive stays private to the user (the file layer creates it 0600).
    FileSetDefaultArchive(s_archive);
    s_archiveInterface = FileGetImpl(s_archive);
    LogMsg(LOG_TYPE_DEBUG, u"Archive %s %s", s_archivePath, existed ? u"opened" : u"created");
    return TRUE;
}

void ArchiveClose() {
    ASSERT(s_archiveRefCount);
    if (s_archiveRefCount > 1 || !s_archive) {
        --s_archiveRefCount;
        return;
    }
    ArchiveSetFlushDelay(1);
    s_archiveRefCount = 0;
    HandleClose(s_archive);
    s_archive = nullptr;
    s_archiveInterface = nullptr;
    // The last close commits; wait until that is on disk.
    ExeFileWaitClosed(s_archivePath);
    LogMsg(LOG_TYPE_DEBUG, u"Archive %s committed and closed", s_archivePath);
}

HArchive ArchiveGetHandle() {
    return s_archive;
}

CExeArchive *ArchiveGetObject() {
    ASSERT(s_archiveInterface);
    ASSERT(s_archiveRefCount);
    return s_archiveInterface;
}

void ArchiveSetFlushDelay(unsigned delay) {
    ASSERT(s_archive);
    ASSERT(s_archiveRefCount);
    FileArchiveSetAutoFlush(s_archive, delay == 0);
}

void ArchiveOnOpenProgress(unsigned done, unsigned total) {
    const DnPromptProcs *prompt = DnGetPromptProcs();
    if (!s_repairShown) {
        if (done == total)
            return;
        s_repairShown = TRUE;
        prompt->repairOpen();
    }
    prompt->repairSetProgress(total ? (unsigned)((u64)done * 4096 / total) : 4096);
    if (done == total) {
        prompt->repairClose();
        s_repairShown = FALSE;
    }
}

void ArchiveSetSleepForTest(void (*sleepMs)(unsigned ms)) {
    s_sleep = sleepMs ? sleepMs : ExeSleep;
}

const char16_t *ArchiveGetPathForTest() {
    return s_archivePath;
}

void ArchiveResetForTest() {
    if (s_archive)
        HandleClose(s_archive);
    s_archive = nullptr;
    s_archiveInterface = nullptr;
    s_archiveRefCount = 0;
    s_archivePath[0] = 0;
    s_repairShown = FALSE;
}
