// The registry: a file-backed store of keys and values in the configuration folder
// ($XDG_CONFIG_HOME/Marrowin, else ~/.config/Marrowin), one file per root in the text syntax of
// registry exports: user.reg holds HKEY_CURRENT_USER, machine.reg HKEY_LOCAL_MACHINE. Key and
// value names compare without regard to case. Only strings and 32-bit numbers are read and
// written; values of other kinds stay in the file as they were written.
//
// Every change takes an exclusive lock beside the store, reads it again, and replaces it whole
// (temporary file, flush, rename), so concurrent writers lose nothing and a crash leaves the old
// or the new store. Lines that do not parse are kept as written.
#pragma once

#include "Base/Os/OsTypes.h"

// An open key; NULL means nothing was opened, and every call but the open and create calls
// accepts NULL and then does nothing.
struct OsRegKey;
typedef OsRegKey *HKEY;
extern HKEY const HKEY_CURRENT_USER;
extern HKEY const HKEY_LOCAL_MACHINE;

typedef u32 REGSAM;
constexpr REGSAM KEY_READ = 0x1;
constexpr REGSAM KEY_WRITE = 0x2;

// Results of the calls that report one.
enum : int {
    OS_REG_SUCCESS = 0,
    OS_REG_ERROR_NOT_FOUND = 2,
    OS_REG_ERROR_ACCESS = 5,  // the key has sub-keys, or the handle lacks KEY_WRITE
    OS_REG_ERROR_STORE = 29,  // the store could not be read or written; the old one stands
    OS_REG_ERROR_INVALID = 87,  // a name or text that the store cannot hold (a line break, bad UTF-16)
};

// The key of the game's own values and settings.
#define OS_REG_PRODUCT_KEY u"Software\\Marrowin\\Veyrmont"

// NULL when the key does not exist.
HKEY OsRegOpenKey(HKEY root, const char16_t *keyName, REGSAM access);
// Opens the key, creating it when missing; NULL when the store cannot be written.
HKEY OsRegCreateKey(HKEY root, const char16_t *keyName, REGSAM access);
void OsRegCloseKey(HKEY key);
// Deletes a key that has no sub-keys (OS_REG_ERROR_ACCESS otherwise). A NULL root does nothing.
int OsRegDeleteKey(HKEY root, const char16_t *keyName);
int OsRegDeleteValue(HKEY key, const char16_t *value);

// A string value into at most chars units; unit chars - 1 is always 0. A missing value, one of
// another kind or one that does not fit gives an empty string (FALSE).
BOOL OsRegGetString(HKEY key, const char16_t *value, unsigned chars, char16_t *string);
// TRUE with the number when the value is a 32-bit number; else FALSE and 0.
BOOL OsRegGetDword(HKEY key, const char16_t *value, u32 *result);
// Writes replace a value of any kind. FALSE (logged) when the store was not changed.
BOOL OsRegSetString(HKEY key, const char16_t *value, const char16_t *string);
BOOL OsRegSetDword(HKEY key, const char16_t *value, u32 number);
// Reads "Software\<programName>" valueName under the machine root, else the user root; dest is
// empty when neither key exists.
void OsRegGetProgramString(const char16_t *programName, const char16_t *valueName, char16_t *dest,
                           unsigned chars);

// The store's folder (UTF-8, no trailing '/'); FALSE when no folder can be named.
BOOL OsRegGetStoreDir(char *dst, size_t dstBytes);
