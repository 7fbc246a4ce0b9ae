// Installing on a Linux desktop: the installation's identity and texts, where the game and the
// user's data live, the checks of the installation folder, and installing and uninstalling as a
// list of reversible actions (folders, the program file, registry values in the store of OsReg.h,
// XDG desktop entries).
//
// Machine-wide actions need root; without it the first one fails and the installation goes on
// per user. Nothing ever asks for or relaunches as root.
#pragma once

#include "Base/Os/Input/OsInput.h"
#include "Base/Os/OsTypes.h"

constexpr unsigned INSTALL_STRINGS = 15;
// Install texts (UTF-8): the game name, dialog labels, messages, shortcut names and addresses.
enum : unsigned {
    INSTALL_STR_GAME_NAME      = 0,
    INSTALL_STR_INVALID_FOLDER = 4,
    INSTALL_STR_CREATE_FAILED  = 5,
    INSTALL_STR_NO_SPACE       = 13,
    INSTALL_STR_UNINSTALLED    = 14,
};
// Disk space the game needs, in units of 1,000,000 bytes.
constexpr u64 INSTALL_REQUIRED_MB = 3600;

// Stores the texts and the game id; once.
void InstallInitialize(const char *const strings[INSTALL_STRINGS], const u32 gameId[4]);
const char16_t *IInStrGetLocalizedGameName();
const char *InstallGetString(unsigned index);
char16_t *InstallGetStringW(unsigned index, unsigned chars, char16_t *dest);
// The game id as text, "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
void InstallGetGameIdText(char *dest, size_t bytes);

// The user's data folder: $XDG_DATA_HOME (else ~/.local/share) joined with the game name; empty
// when it cannot be read.
void InstallGetUserDataPath(char16_t *userDataPath, unsigned chars);
// A per-user install needs no administrator: always TRUE.
BOOL InstallIsUserAdmin();

// 0 when the folder can hold the game: made full, created as needed and written to (a file
// "_temp$.dat" created and deleted); path becomes the full path. An empty path gives 3; other
// failures their errno, with full emptied.
int InstallTestDirectory(unsigned chars, char16_t *path, char16_t *full);
// The path joined with the game name, tested, and what the test created removed again.
BOOL InstallTryDirectory(unsigned chars, char16_t *path);
// TRUE when the folder can hold the game; otherwise says why in a message box and returns FALSE.
BOOL InstallCheckFolder(HWND owner, unsigned chars, char16_t *path);
// The text InstallCheckFolder shows (empty when it would accept the folder).
BOOL InstallCheckFolderText(unsigned chars, char16_t *path, unsigned textChars, char16_t *text);

// A message box over the owner (else the last window); without a display the text goes to
// stderr and the log, answered OK.
void InstallMessageBox(HWND owner, const char16_t *text, const char16_t *caption);

// Sets the texts of a window's controls from install texts; control id 0 is the window's caption.
// Other ids name the controls of the folder dialog while it is open; elsewhere they do nothing.
void InstallSetDialogTexts(HWND dialog, unsigned count, const unsigned char controlIds[],
                           const unsigned char stringIndices[]);

// The installed program file ("Path", per user first, then machine-wide) made full; empty and
// FALSE when absent.
BOOL InstallGetInstalledPath(unsigned chars, char16_t *dst);
// The folder the installer ran from ("CD" beside "Path"); empty and FALSE when not recorded.
BOOL InstallGetDiscPath(unsigned chars, char16_t *dst);
// "Territory" (per user first, then machine-wide); -1 when absent.
int InstallGetTerritory();
// Territory and chapter values are written where "Path" was found (nothing when it was not).
void InstallSetTerritory(u32 territory);
void InstallSetChapter(int chapter);

// Folders InstallGetFolderPath knows (the values of the shell's folder ids).
enum : int {
    INSTALL_FOLDER_PROGRAMS         = 0x02,  // $XDG_DATA_HOME/applications
    INSTALL_FOLDER_PERSONAL         = 0x05,  // $XDG_DOCUMENTS_DIR, else ~/Documents
    INSTALL_FOLDER_DESKTOP          = 0x10,  // $XDG_DESKTOP_DIR, else user-dirs.dirs, else ~/Desktop
    INSTALL_FOLDER_COMMON_PROGRAMS  = 0x17,  // the first folder of $XDG_DATA_DIRS + /applications
    INSTALL_FOLDER_COMMON_DESKTOP   = 0x19,  // none on Linux: always FALSE
    INSTALL_FOLDER_PROGRAM_FILES    = 0x26,  // /opt for root, else ~/Games
    INSTALL_FOLDER_FLAG_CREATE      = 0x8000,
};
// FALSE when the folder is unknown, cannot be named, or (without INSTALL_FOLDER_FLAG_CREATE)
// does not exist. With the flag missing folders are created 0700 (0755 for root).
BOOL InstallGetFolderPath(int folder, unsigned chars, char16_t *dst);
// The default installation directory: the installed program's, else the running program's unless
// it is a setup launcher ("RoDovar", "RoDovarFull"), else the first usable of Program Files,
// documents and the stored "ProgramFilesDir", else the home folder; each joined with the game
// name.
void InstallGetDirectory(unsigned chars, char16_t *directory);
// The modal folder dialog started on path: TRUE with the chosen folder in path when the player
// confirms one that InstallCheckFolder accepts, FALSE on Cancel. Without a display FALSE at once.
BOOL InstallBrowseFolder(unsigned chars, char16_t *path);

// Scope flags of install actions; neither machine nor user means always.
enum : u32 {
    INSTALL_SCOPE_MACHINE  = 0x1,
    INSTALL_SCOPE_USER     = 0x2,
    INSTALL_SCOPE_OPTIONAL = 0x4,  // a failed Apply does not stop the installation
    INSTALL_SCOPE_NOTIFY   = 0x8,  // a desktop folder: kept for the record, Linux needs no notice
};
struct InstallActionList;
typedef InstallActionList *HINSTALLACTIONS;
// The actions installing program to the program path program writes: its directory, the program
// file (file, with the image), the registry values, the desktop entries and, when no image is
// given at all, the files the program writes (removed at uninstall).
HINSTALLACTIONS InstallBuildActions(const char16_t *program, const char16_t *file,
                                    const void *image, unsigned bytes);
// Applies the actions in order, deciding machine or user scope; on failure removes what was done
// and returns FALSE. scope receives the decided scope.
BOOL InstallApplyActions(HINSTALLACTIONS actions, u32 *scope);
// Removes every action from the last to the first, skipping those outside scope.
void InstallRemoveActions(HINSTALLACTIONS actions, u32 scope);
void InstallDestroyActions(HINSTALLACTIONS actions);
// Number of actions, and the path each one writes (empty for none): for tests and logs.
unsigned InstallActionCount(HINSTALLACTIONS actions);
const char16_t *InstallActionPath(HINSTALLACTIONS actions, unsigned index, u32 *scope);

// Installs the signed program image as target and starts it (OsPatchWriteProgram). With no image
// the running program's own file is installed (nothing where it already is) and started. FALSE,
// with nothing left behind, when the image is not a verified update (OsPatchCheckUpdate) or any
// required step fails.
BOOL InstallRun(const void *image, unsigned bytes, const char16_t *target, BOOL withImage);
// Removes the installation recorded by "Path", then says so in a message box.
void InstallUninstall();

// Opens a file or an absolute http/https address with the desktop's handler (xdg-open, no shell).
// Only the verb "open"; FALSE for anything else or when it cannot be started.
struct InstallShellExecuteInfo {
    const char16_t *verb;
    const char16_t *file;
    const char16_t *directory;  // may be NULL
};
BOOL InstallShellExecute(const InstallShellExecuteInfo *cmd);
// A per-user install never needs elevation: does nothing.
void InstallRestartElevated();

// Tests: forget the texts; replace the root check (NULL: the effective user id is 0).
void InstallResetForTest();
void InstallSetRootCheckForTest(BOOL (*isRoot)());
// Tests: called with the folder dialog's window once it is open, before its loop runs.
void InstallSetBrowseHookForTest(void (*hook)(HWND dialog));
