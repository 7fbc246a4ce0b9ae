#include "Client/Main/MainInst.h"

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Download/DnSeams.h"
#include "Client/Param/Param.h"

// The first of the fifteen built-in texts the installer shows.
static const unsigned kInstallTextFirst = 27;
// The game's installation identity, {5E1A7C29-3B84-4F0D-9A62-C8D41E7B03F5}.
static const u32 s_gameId[4] = {0x5E1A7C29, 0x4F0D3B84, 0xD4C8629A, 0xF5037B1E};

static BOOL s_installed;
static const char16_t *s_programForTest;

static BOOL GetProgram(char16_t *exe, unsigned chars) {
    if (!s_programForTest)
        return GetExeName(exe, chars);
    StrCopy(exe, s_programForTest, chars);
    return TRUE;
}

void MainInstInitialize() {
    const char *texts[INSTALL_STRINGS];
    for (unsigned i = 0; i < INSTALL_STRINGS; ++i)
        texts[i] = ConstTxtEmbGet(kInstallTextFirst + i);
    InstallInitialize(texts, s_gameId);
}

// A program file carries no extension on Linux; its update copies (P.tmp, P.000 ...) do.
static BOOL IsProgramFile(const char16_t *exe) {
    return !PathGetExt(PathGetFileName(exe))[0];
}

BOOL MainInstCheck(int mode) {
    char16_t installed[OS_MAX_PATH];
    if (!InstallGetInstalledPath(arrsize(installed), installed) || !installed[0])
        return TRUE;
    BOOL uninstall = ParamGetFlag(PARAM_UNINSTALL) != 0;
    char16_t exe[OS_MAX_PATH];
    if (!GetProgram(exe, arrsize(exe)) || !IsProgramFile(exe))
        return TRUE;
    if (!uninstall) {
        if (!StrCmp(exe, installed)) {
            s_installed = TRUE;
            return TRUE;
        }
        // A copy carried with its own archive counts as installed.
        char16_t archive[OS_MAX_PATH];
        if (PathGetDir(archive, exe, arrsize(archive)) &&
            PathMake(archive, archive, PropGetShortName(), arrsize(archive)) &&
            PathSetExt(archive, archive, u".dat", arrsize(archive)) && PathFileExists(archive)) {
            s_installed = TRUE;
            return TRUE;
        }
    }
    if (!InstallIsUserAdmin())
        return FALSE;
    unsigned inst = DownloadRunSplashModal(installed, uninstall, mode != 0);
    switch (inst) {
        case 0:
            // Run the installed copy, when there is one, and end this process.
            if (!PathFileExists(installed))
                return TRUE;
            OsPatchWriteProgram(nullptr, 0, installed, mode);
            return FALSE;
        case 1:
            // The update at the first event installs again.
            s_installed = FALSE;
            return TRUE;
        case 2:
            InstallUninstall();
            return FALSE;
        case 3:
            return FALSE;
        default:
            FATAL("No valid case for switch variable 'inst'");
    }
    return FALSE;
}

BOOL MainInstIsInstalled() {
    return s_installed;
}

void MainInstResetForTest() {
    s_installed = FALSE;
    s_programForTest = nullptr;
}

void MainInstSetProgramPathForTest(const char16_t *path) {
    s_programForTest = path;
}
