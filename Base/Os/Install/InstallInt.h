// Shared inside the installer module.
#pragma once

#include <sys/types.h>

#include <string>

#include "Base/Os/Install/Install.h"

const char16_t *IInstallRegistryFolder();
std::u16string IInstallWiden(const char *utf8);
std::string IInstallNarrow(const char16_t *text);
// dst = a + "/" + b; FALSE when it does not fit.
BOOL IInstallJoin(char16_t *dst, unsigned chars, const char16_t *a, const char16_t *b);
// The effective user is root (or the test's answer).
BOOL IInstallIsRoot();
// A control's text in the open folder dialog; nothing for other windows.
void IInstallBrowseSetControlText(HWND dialog, unsigned controlId, const char *text);
// Creates path and its missing parents with mode; created receives the highest folder made
// (empty when none). FALSE when it cannot be made or a file is in the way.
BOOL IInstallMakeDirs(const std::string &path, mode_t mode, std::string *created);
