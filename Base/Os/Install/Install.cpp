// Runs on the main thread during start-up; no locks.
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallInt.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Os/Err.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

namespace {

// Empty until InstallInitialize fills it. The ASSERTs in this file use the first character as the
// "initialised" mark, so nothing else may leave it empty.
char16_t s_registryFolder[OS_MAX_PATH];
// Only the pointers are kept, so the caller's strings must stay alive as long as install texts are
// read.
const char *s_installStrings[INSTALL_STRINGS];
char16_t s_gameName[OS_MAX_PATH];
u32 s_gameId[4];

// The highest folder the last directory test created (empty when it created none): removing the
// test's folders stops there, so an empty folder of the player's is never taken with them.
std::string s_createdRoot;

// Walks up from full until stat finds something, remembering the last path that was missing. With
// only /home/a present, /home/a/x/y gives /home/a/x; a path that already exists gives an empty
// string.
std::string HighestMissing(const std::string &full) {
    std::string missing, path = full;
    struct stat st;
    while (!path.empty() && path != "/" && stat(path.c_str(), &st) != 0) {
        missing = path;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            break;
        path.resize(slash);
    }
    return missing;
}

// Climbs from full towards s_createdRoot, removing one folder per step. With root /home/a/x, it
// removes /home/a/x/y, then /home/a/x, and stops at /home/a because that is shorter than the root.
// rmdir refuses a folder with contents, which ends the climb early.
void RemoveCreated(const char16_t *full) {
    if (s_createdRoot.empty())
        return;
    std::string path = IInstallNarrow(full);
    while (path.size() >= s_createdRoot.size() && path.compare(0, s_createdRoot.size(), s_createdRoot) == 0) {
        if (rmdir(path.c_str()) != 0)
            break;
        size_t slash = path.find_last_of('/');
        if (slash == std::string::npos)
            break;
        path.resize(slash);
    }
    s_createdRoot.clear();
}

}  // namespace

void InstallInitialize(const char *const strings[INSTALL_STRINGS], const u32 gameId[4]) {
    ASSERT(!s_registryFolder[0]);
    for (unsigned i = 0; i < INSTALL_STRINGS; ++i)
        s_installStrings[i] = strings[i];
    memcpy(s_gameId, gameId, sizeof(s_gameId));
    std::u16string folder = u"Software\\Marrowin\\";
    folder += PropGetProductName();
    StrCopy(s_registryFolder, folder.c_str(), arrsize(s_registryFolder));
    StrCopy(s_gameName, IInstallWiden(strings[INSTALL_STR_GAME_NAME]).c_str(), arrsize(s_gameName));
}

const char16_t *IInStrGetLocalizedGameName() {
    return s_gameName;
}

const char *InstallGetString(unsigned index) {
    ASSERT(index < arrsize(s_installStrings));
    // A text that was not supplied reads as "", so callers can pass the result straight to %s or
    // std::string.
    return s_installStrings[index] ? s_installStrings[index] : "";
}

char16_t *InstallGetStringW(unsigned index, unsigned chars, char16_t *dest) {
    ASSERT(index < arrsize(s_installStrings));
    // With chars 0 dest is left untouched. It is returned in either case, so the call can stand
    // inside an argument list, as in InstallCheckFolder.
    if (chars)
        OsStrToUnicode(dest, InstallGetString(index), (int)chars);
    return dest;
}

void InstallGetGameIdText(char *dest, size_t bytes) {
    // The middle two words are split into 16-bit halves: {0x1, 0x00020003, 0x00040005, 0x6} gives
    // {00000001-0002-0003-0004-000500000006}. That is 38 characters, so dest needs 39 bytes to
    // hold it whole.
    snprintf(dest, bytes, "{%08X-%04X-%04X-%04X-%04X%08X}", s_gameId[0], s_gameId[1] >> 16,
             s_gameId[1] & 0xFFFF, s_gameId[2] >> 16, s_gameId[2] & 0xFFFF, s_gameId[3]);
}

void InstallGetUserDataPath(char16_t *userDataPath, unsigned chars) {
    ASSERT(userDataPath);
    ASSERT(chars);
    userDataPath[0] = 0;
    char16_t personal[OS_MAX_PATH];
    if (!GetPersonalDir(personal, arrsize(personal)))
        return;
    if (!IInstallJoin(userDataPath, chars, personal, s_gameName))
        userDataPath[0] = 0;
}

BOOL InstallIsUserAdmin() {
    return TRUE;
}

// chars bounds path only; full must hold OS_MAX_PATH characters whatever chars is. Folders created
// here stay on disk, and it is the callers in this file that follow up with RemoveCreated.
int InstallTestDirectory(unsigned chars, char16_t *path, char16_t *full) {
    full[0] = 0;
    if (!path[0])
        return 3;  // path not found
    if (!PathFromString(full, path, OS_MAX_PATH))
        return ENAMETOOLONG;
    // Has to run before the folders are created; afterwards every level would exist and nothing
    // would be recorded for removal.
    s_createdRoot = HighestMissing(IInstallNarrow(full));
    unsigned err = PathCreateDirectory(full, PATH_CREATE_PARENTS | PATH_CREATE_ERRNO);
    if (err)
        return (int)err;
    char16_t probe[OS_MAX_PATH];
    if (!IInstallJoin(probe, arrsize(probe), full, u"_temp$.dat"))
        return ENAMETOOLONG;
    std::string probePath = IInstallNarrow(probe);
    // O_EXCL makes a file already bearing this name fail the test with EEXIST, instead of being
    // opened here and then deleted by the unlink below.
    int fd = open(probePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno;
    close(fd);
    unlink(probePath.c_str());
    // Reached only on success, so after a failure path still holds what the caller passed in.
    StrCopy(path, full, chars);
    return 0;
}

BOOL InstallTryDirectory(unsigned chars, char16_t *path) {
    if (!path[0])
        return FALSE;
    // The test works on a copy, so a rejected candidate leaves path as it was and the caller still
    // has its base folder.
    char16_t joined[OS_MAX_PATH], full[OS_MAX_PATH];
    if (!IInstallJoin(joined, arrsize(joined), path, s_gameName))
        return FALSE;
    BOOL ok = InstallTestDirectory(arrsize(joined), joined, full) == 0;
    // full is still empty when the test stopped before resolving the path; joined stands in for it
    // then. On success the test has already written the full path back into joined, and that is
    // what the caller receives.
    RemoveCreated(full[0] ? full : joined);
    if (ok)
        StrCopy(path, joined, chars);
    return ok;
}

BOOL InstallCheckFolderText(unsigned chars, char16_t *path, unsigned textChars, char16_t *text) {
    text[0] = 0;
    char16_t full[OS_MAX_PATH];
    int err = InstallTestDirectory(chars, path, full);
    std::string message;
    if (err) {
        char16_t system[256];
        // 3 is InstallTestDirectory's own code for an empty path, not an errno, so ENOENT is used
        // to look up the system's wording. The number printed in the message remains 3.
        OsFormatSystemError(err == 3 ? ENOENT : err, arrsize(system), system);
        char line[1024];
        snprintf(line, sizeof(line), "%s %s (%u)",
                 InstallGetString(err == 3 ? INSTALL_STR_INVALID_FOLDER
                                           : INSTALL_STR_CREATE_FAILED),
                 IInstallNarrow(system).c_str(), (unsigned)err);
        message = line;
    } else {
        // Measured while the tested folder still exists, hence before RemoveCreated. The division
        // rounds down: 3,599,999,999 bytes count as 3599 and are refused, 3,600,000,000 are
        // accepted.
        u64 freeMb = OsGetDiskFreeSpace(full) / 1000000;
        if (freeMb < INSTALL_REQUIRED_MB) {
            // The text's own format: required and available MB.
            char line[2048];
            std::string format = InstallGetString(INSTALL_STR_NO_SPACE);
            // The text is cut at its first two "%u" rather than used as a printf format, so any
            // other percent sign in it is printed as it stands. "Need %u, have %u" with 1200 MB
            // free becomes "Need 3600, have 1200". A text with fewer than two is shown unchanged.
            size_t a = format.find("%u"), b = a == std::string::npos ? a : format.find("%u", a + 2);
            if (b == std::string::npos) {
                message = format;
            } else {
                snprintf(line, sizeof(line), "%s%u%s%u%s", format.substr(0, a).c_str(),
                         (unsigned)INSTALL_REQUIRED_MB, format.substr(a + 2, b - a - 2).c_str(),
                         (unsigned)freeMb, format.substr(b + 2).c_str());
                message = line;
            }
        }
    }
    RemoveCreated(full);
    if (message.empty())
        return TRUE;
    OsStrToUnicode(text, message.c_str(), (int)textChars);
    return FALSE;
}

BOOL InstallCheckFolder(HWND owner, unsigned chars, char16_t *path) {
    char16_t text[4096];
    if (InstallCheckFolderText(chars, path, arrsize(text), text))
        return TRUE;
    char16_t caption[256];
    InstallMessageBox(owner, text,
                      InstallGetStringW(INSTALL_STR_INVALID_FOLDER, arrsize(caption), caption));
    return FALSE;
}

void InstallMessageBox(HWND owner, const char16_t *text, const char16_t *caption) {
    std::string t = IInstallNarrow(text), c = IInstallNarrow(caption);
    if (!owner)
        owner = OsWindowGetLast();
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Window *parent = owner ? SDL_GetWindowFromID(OsWindowGetId(owner)) : nullptr;
        // SDL returns 0 once the box has been shown and closed; any other result falls through to
        // stderr and the log, so the message is not lost.
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, c.c_str(), t.c_str(), parent) == 0)
            return;
    }
    // No display: the default button answers.
    fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    LogMsg(LOG_TYPE_ERROR, "%s: %s", c.c_str(), t.c_str());
}

const char16_t *IInstallRegistryFolder() {
    ASSERT(s_registryFolder[0]);
    return s_registryFolder;
}

std::u16string IInstallWiden(const char *utf8) {
    // One unit per byte is enough, since UTF-8 never takes fewer bytes than UTF-16 takes units: a
    // four-byte character becomes two units. The extra one is for the terminator, which the resize
    // drops.
    std::u16string out(strlen(utf8) + 1, u'\0');
    int n = OsStrToUnicode(out.data(), utf8, (int)out.size());
    out.resize((size_t)n);
    return out;
}

std::string IInstallNarrow(const char16_t *text) {
    // A single UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for
    // its two units, so three per unit plus a terminator is enough.
    std::string out(OsStrLen16(text) * 3 + 1, '\0');
    int n = OsStrToAnsi(out.data(), text, (int)out.size());
    out.resize((size_t)n);
    return out;
}

// Builds the result in a temporary, so dst may be the same buffer as a or b, and it is left
// untouched on failure. chars includes the terminator: "/opt" and "Game" make 9 characters and
// need chars of at least 10. An empty a adds no slash.
BOOL IInstallJoin(char16_t *dst, unsigned chars, const char16_t *a, const char16_t *b) {
    std::u16string joined = a;
    if (!joined.empty() && joined.back() != u'/')
        joined += u'/';
    joined += b;
    if (joined.size() >= chars)
        return FALSE;
    StrCopy(dst, joined.c_str(), chars);
    return TRUE;
}

void InstallResetForTest() {
    // Clearing this lets the ASSERT in InstallInitialize pass a second time.
    s_registryFolder[0] = 0;
    memset(s_installStrings, 0, sizeof(s_installStrings));
    s_gameName[0] = 0;
}

// ---- Registry values of the installation -------------------------------------------------------

namespace {

const char16_t *const s_pathValue = u"Path";

// The root where "Path" is recorded, per user first; NULL when the game is not installed.
HKEY InstalledRoot(unsigned chars, char16_t *path) {
    ASSERT(s_registryFolder[0]);
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = OsRegOpenKey(root, s_registryFolder, KEY_READ);
        // An empty "Path" counts as not installed, so the search moves on to the machine-wide
        // root.
        BOOL found = OsRegGetString(key, s_pathValue, chars, path) && path[0];
        OsRegCloseKey(key);
        if (found)
            return root;
    }
    if (chars)
        path[0] = 0;
    return nullptr;
}

// Writes one value where "Path" was found; nothing when the game is not installed.
template <class Write>
void SetInstalledValue(Write write) {
    char16_t path[OS_MAX_PATH];
    // The value must go to the root that holds "Path", because InstallGetDiscPath and similar
    // readers look for the installation there.
    HKEY root = InstalledRoot(arrsize(path), path);
    if (!root)
        return;
    HKEY key = OsRegCreateKey(root, s_registryFolder, KEY_READ | KEY_WRITE);
    if (key)
        write(key);
    OsRegCloseKey(key);
}

}  // namespace

BOOL InstallGetInstalledPath(unsigned chars, char16_t *dst) {
    ASSERT(chars);
    char16_t path[OS_MAX_PATH];
    dst[0] = 0;
    if (!InstalledRoot(arrsize(path), path))
        return FALSE;
    if (!PathFromString(dst, path, chars)) {
        dst[0] = 0;
        return FALSE;
    }
    return TRUE;
}

BOOL InstallGetDiscPath(unsigned chars, char16_t *dst) {
    ASSERT(chars);
    char16_t path[OS_MAX_PATH];
    HKEY root = InstalledRoot(arrsize(path), path);
    dst[0] = 0;
    if (!root)
        return FALSE;
    // Read from the root that supplied "Path", so a per-user installation is never paired with a
    // machine-wide "CD".
    HKEY key = OsRegOpenKey(root, s_registryFolder, KEY_READ);
    BOOL found = OsRegGetString(key, u"CD", chars, dst) && dst[0];
    OsRegCloseKey(key);
    if (!found)
        dst[0] = 0;
    return found;
}

int InstallGetTerritory() {
    ASSERT(s_registryFolder[0]);
    // Unlike the setter, this does not look at "Path": a per-user "Territory" wins even if the
    // installation is recorded machine-wide. A stored 0xFFFFFFFF comes back as -1, the same as
    // absent.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        HKEY key = OsRegOpenKey(root, s_registryFolder, KEY_READ);
        u32 value;
        BOOL found = OsRegGetDword(key, u"Territory", &value);
        OsRegCloseKey(key);
        if (found)
            return (int)value;
    }
    return -1;
}

void InstallSetTerritory(u32 territory) {
    SetInstalledValue([&](HKEY key) { OsRegSetDword(key, u"Territory", territory); });
}

// Each chapter has a value of its own, so marking one leaves the others alone: chapter 3 stores
// the string "1" under "Chapter 3".
void InstallSetChapter(int chapter) {
    char name[32];
    snprintf(name, sizeof(name), "Chapter %d", chapter);
    std::u16string wide = IInstallWiden(name);
    SetInstalledValue([&](HKEY key) { OsRegSetString(key, wide.c_str(), u"1"); });
}

void InstallSetDialogTexts(HWND dialog, unsigned count, const unsigned char controlIds[],
                           const unsigned char stringIndices[]) {
    // The two arrays run in parallel and must both hold count entries; each string index must be
    // below INSTALL_STRINGS, which InstallGetString asserts.
    for (unsigned i = 0; i < count; ++i) {
        if (controlIds[i] == 0)
            OsSetWindowText(dialog, InstallGetString(stringIndices[i]));
        else
            IInstallBrowseSetControlText(dialog, controlIds[i], InstallGetString(stringIndices[i]));
    }
}
