// The folder dialog.
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallInt.h"
#include "Base/Rtl/Log.h"

// There is no dialog behind these entry points: asking for a folder logs an error and returns
// FALSE with path unwritten, and control text is discarded.
BOOL InstallBrowseFolder(unsigned chars, char16_t *path) {
    (void)chars, (void)path;
    LogMsg(LOG_TYPE_ERROR, "InstallBrowseFolder: no folder dialog");
    return FALSE;
}

void IInstallBrowseSetControlText(HWND dialog, unsigned controlId, const char *text) {
    (void)dialog, (void)controlId, (void)text;
}
