// Installing and uninstalling as a list of reversible actions.
#include <unistd.h>

#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallInt.h"
#include "Base/Rtl/Log.h"

namespace {

BOOL (*s_isRootForTest)();

}  // namespace

struct InstallActionList {
    std::vector<std::u16string> paths;
};

BOOL IInstallIsRoot() {
    return s_isRootForTest ? s_isRootForTest() : geteuid() == 0;
}

void InstallSetRootCheckForTest(BOOL (*isRoot)()) {
    s_isRootForTest = isRoot;
}

HINSTALLACTIONS InstallBuildActions(const char16_t *program, const char16_t *file,
                                    const void *image, unsigned bytes) {
    (void)program, (void)file, (void)image, (void)bytes;
    return new InstallActionList;
}

BOOL InstallApplyActions(HINSTALLACTIONS actions, u32 *scope) {
    (void)actions;
    *scope = 0;
    return FALSE;
}

void InstallRemoveActions(HINSTALLACTIONS actions, u32 scope) {
    (void)actions, (void)scope;
}

void InstallDestroyActions(HINSTALLACTIONS actions) {
    delete actions;
}

unsigned InstallActionCount(HINSTALLACTIONS actions) {
    return (unsigned)actions->paths.size();
}

const char16_t *InstallActionPath(HINSTALLACTIONS actions, unsigned index, u32 *scope) {
    ASSERT(index < actions->paths.size());
    if (scope)
        *scope = 0;
    return actions->paths[index].c_str();
}

BOOL InstallRun(const void *image, unsigned bytes, const char16_t *target, BOOL withImage) {
    (void)image, (void)bytes, (void)target, (void)withImage;
    LogMsg(LOG_TYPE_ERROR, "Install: not available yet");
    return FALSE;
}

void InstallUninstall() {
    LogMsg(LOG_TYPE_ERROR, "Uninstall: not available yet");
}

BOOL InstallShellExecute(const InstallShellExecuteInfo *cmd) {
    ASSERT(cmd);
    ASSERT(cmd->verb);
    return FALSE;
}

void InstallRestartElevated() {
}
