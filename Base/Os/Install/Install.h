// Installing on a Linux desktop: the installation's identity and texts, where the game and the
// user's data live, and the checks of the installation folder.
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

// Tests: forget the texts.
void InstallResetForTest();
