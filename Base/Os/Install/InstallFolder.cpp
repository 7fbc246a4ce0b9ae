// Where things go: the desktop's folders and the default installation directory.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Os/Err.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallInt.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

// An unset variable and one set to nothing both come back as the empty string, so callers need
// only one test.
std::string Env(const char *name) {
    const char *value = getenv(name);
    return value ? value : "";
}

// HOME counts only when it is absolute and longer than "/". Otherwise the result is empty, and
// callers must check that before joining, or "/.config" would land in the root.
std::string Home() {
    std::string home = Env("HOME");
    return home.size() > 1 && home[0] == '/' ? home : "";
}

// A user folder of the desktop (XDG_<name>_DIR): the environment, else user-dirs.dirs, else
// ~/<fallback>. Relative values are not folders and are passed over.
std::string UserDir(const char *name, const char *fallback) {
    std::string var = std::string("XDG_") + name + "_DIR";
    std::string value = Env(var.c_str());
    if (!value.empty() && value[0] == '/')
        return value;
    std::string home = Home();
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/')
        config = home.empty() ? "" : home + "/.config";
    if (!config.empty()) {
        // The "e" opens the file close-on-exec, so a program started meanwhile does not inherit
        // it.
        if (FILE *f = fopen((config + "/user-dirs.dirs").c_str(), "re")) {
            char line[1024];
            std::string found;
            while (fgets(line, sizeof(line), f)) {
                std::string text = line;
                while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                    text.pop_back();
                // The comparison includes the "=", so a longer variable name with the same
                // beginning does not match.
                if (text.compare(0, var.size() + 1, var + "=") != 0)
                    continue;
                text = text.substr(var.size() + 1);
                if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                    text = text.substr(1, text.size() - 2);
                // With home "/home/ann", "$HOME/Documents" becomes "/home/ann/Documents". Without
                // a home the text keeps its "$" and fails the test for a leading slash below.
                if (text.compare(0, 5, "$HOME") == 0 && !home.empty())
                    text = home + text.substr(5);
                // The loop runs on after a match, so the last usable line wins, as it would if a
                // shell read the file.
                if (!text.empty() && text[0] == '/')
                    found = text;
            }
            fclose(f);
            if (!found.empty())
                return found;
        }
    }
    return home.empty() ? "" : home + "/" + fallback;
}

// Takes the folder number with the create flag already removed; with it still set, no case would
// match. An empty result means there is no such folder.
std::string FolderOf(int folder) {
    switch (folder) {
    case INSTALL_FOLDER_PROGRAMS: {
        char16_t data[OS_MAX_PATH];
        if (!GetPersonalDir(data, arrsize(data)))
            return "";
        return IInstallNarrow(data) + "/applications";
    }
    case INSTALL_FOLDER_PERSONAL:
        return UserDir("DOCUMENTS", "Documents");
    case INSTALL_FOLDER_DESKTOP:
        return UserDir("DESKTOP", "Desktop");
    case INSTALL_FOLDER_COMMON_PROGRAMS: {
        std::string dirs = Env("XDG_DATA_DIRS");
        if (dirs.empty())
            dirs = "/usr/local/share:/usr/share";
        // Only the first entry is used: "/usr/local/share:/usr/share" gives
        // "/usr/local/share/applications". Without a colon, find returns npos and substr takes the
        // whole text.
        std::string first = dirs.substr(0, dirs.find(':'));
        return !first.empty() && first[0] == '/' ? first + "/applications" : "";
    }
    case INSTALL_FOLDER_PROGRAM_FILES:
        if (IInstallIsRoot())
            return "/opt";
        return Home().empty() ? "" : Home() + "/Games";
    default:
        return "";
    }
}

}  // namespace

// Recurses up to the nearest existing ancestor, then makes folders on the way back down. If only
// "/a" exists, "/a/b/c" makes "/a/b" first, then "/a/b/c". Parents already made stay when a later
// step fails, and created still names the highest of them.
BOOL IInstallMakeDirs(const std::string &path, mode_t mode, std::string *created) {
    if (created)
        created->clear();
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    size_t slash = path.find_last_of('/');
    // A slash at position 0 ends the recursion, since the parent is then the root.
    if (slash != std::string::npos && slash > 0 &&
        !IInstallMakeDirs(path.substr(0, slash), mode, created))
        return FALSE;
    if (mkdir(path.c_str(), mode) != 0)
        return FALSE;
    // The mode is meant exactly, whatever the umask.
    chmod(path.c_str(), mode);
    // The innermost call gets here first, so the highest new folder is recorded and the outer
    // calls leave it alone.
    if (created && created->empty())
        *created = path;
    return TRUE;
}

// On failure dst holds the empty string, which is why chars must be at least 1.
BOOL InstallGetFolderPath(int folder, unsigned chars, char16_t *dst) {
    ASSERT(chars);
    dst[0] = 0;
    std::string path = FolderOf(folder & ~INSTALL_FOLDER_FLAG_CREATE);
    if (path.empty())
        return FALSE;
    struct stat st;
    BOOL exists = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // The desktop is used only when the player has one.
    BOOL mayCreate = (folder & INSTALL_FOLDER_FLAG_CREATE) &&
                     (folder & ~INSTALL_FOLDER_FLAG_CREATE) != INSTALL_FOLDER_DESKTOP;
    // Folders made by root are readable by other users; a user's own stay private.
    if (!exists && !(mayCreate && IInstallMakeDirs(path, IInstallIsRoot() ? 0755 : 0700, nullptr)))
        return FALSE;
    std::u16string wide = IInstallWiden(path.c_str());
    // Equal length fails too, because the terminator needs a place.
    if (wide.size() >= chars)
        return FALSE;
    StrCopy(dst, wide.c_str(), chars);
    return TRUE;
}

// The first source that answers wins: the installed copy, the running program's folder, the
// standard folders, the registry, and last the home folder or "/tmp".
void InstallGetDirectory(unsigned chars, char16_t *directory) {
    ASSERT(chars);
    ASSERT(directory);
    ASSERT(*IInStrGetLocalizedGameName());
    char16_t path[OS_MAX_PATH];
    auto dirOf = [&](const char16_t *file) {
        std::u16string dir = file;
        size_t slash = dir.find_last_of(u'/');
        // "/opt/x/game" gives "/opt/x", "/game" keeps the root "/", and a name without a slash
        // gives the empty string.
        dir.resize(slash == 0 ? 1 : slash == std::u16string::npos ? 0 : slash);
        StrCopy(directory, dir.c_str(), chars);
    };
    if (InstallGetInstalledPath(arrsize(path), path)) {
        dirOf(path);
        return;
    }
    if (GetExeName(path, arrsize(path))) {
        std::u16string name = PathGetFileName(path);
        // A program with either of these names does not settle the directory by its own location;
        // the search goes on.
        if (name != u"RoDovar" && name != u"RoDovarFull") {
            dirOf(path);
            return;
        }
    }
    char16_t candidate[OS_MAX_PATH];
    for (int folder : {INSTALL_FOLDER_PROGRAM_FILES, INSTALL_FOLDER_PERSONAL}) {
        // The create flag is not passed, so a missing folder is skipped rather than made.
        if (InstallGetFolderPath(folder, arrsize(candidate), candidate) &&
            InstallTryDirectory(arrsize(candidate), candidate)) {
            StrCopy(directory, candidate, chars);
            return;
        }
    }
    HKEY key = OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows\\CurrentVersion",
                            KEY_READ);
    BOOL stored = OsRegGetString(key, u"ProgramFilesDir", arrsize(candidate), candidate);
    OsRegCloseKey(key);
    // stored is tested first, since candidate may still hold a folder from the loop above.
    if (stored && InstallTryDirectory(arrsize(candidate), candidate)) {
        StrCopy(directory, candidate, chars);
        return;
    }
    std::u16string home = IInstallWiden(Home().empty() ? "/tmp" : Home().c_str());
    // Nothing is returned, so an empty directory is how the caller learns that the path did not
    // fit.
    if (!IInstallJoin(directory, chars, home.c_str(), IInStrGetLocalizedGameName()))
        directory[0] = 0;
}
