// Installing and uninstalling as a list of reversible actions. Runs on the main thread during
// start-up or from the install splash; no locks.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Err.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/Install/InstallInt.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/Window/OsWindow.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

extern char **environ;

namespace {

BOOL (*s_isRootForTest)();

constexpr u32 SCOPE_MASK = INSTALL_SCOPE_MACHINE | INSTALL_SCOPE_USER;

std::string Narrow(const std::u16string &s) {
    return IInstallNarrow(s.c_str());
}

std::string DirOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : slash == 0 ? "/" : path.substr(0, slash);
}

BOOL WriteAll(int fd, const void *data, size_t bytes) {
    const char *p = (const char *)data;
    for (size_t done = 0; done < bytes;) {
        ssize_t n = OsFsInjected(OS_FS_WRITE, nullptr) ? -1 : write(fd, p + done, bytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return FALSE;
        done += (size_t)n;
    }
    return TRUE;
}

// Writes bytes as a new file with exactly mode; FALSE (nothing left) on any failure.
BOOL WriteNewFile(const std::string &path, const void *data, size_t bytes, mode_t mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return FALSE;
    BOOL ok = fchmod(fd, mode) == 0 && WriteAll(fd, data, bytes) &&
              !OsFsInjected(OS_FS_SYNC, path.c_str()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlink(path.c_str());
    return ok;
}

class CInstallAction {
public:
    explicit CInstallAction(u32 scope) : m_scope(scope) {}
    virtual ~CInstallAction() = default;
    virtual BOOL Apply() = 0;
    virtual void Remove() = 0;
    // The file or folder the action writes, for the record.
    virtual std::string Path() const { return ""; }
    u32 m_scope;
};

// A folder; removal takes it only when empty, and after a failed installation also the parents
// that Apply created, never a folder that was there before.
class CDirectoryAction : public CInstallAction {
public:
    CDirectoryAction(u32 scope, std::string path, mode_t mode)
        : CInstallAction(scope), m_path(std::move(path)), m_mode(mode) {}
    BOOL Apply() override {
        return IInstallMakeDirs(m_path, m_mode, &m_created);
    }
    void Remove() override {
        std::string path = m_path;
        std::string stop = m_created.empty() ? m_path : m_created;
        while (path.size() >= stop.size() && rmdir(path.c_str()) == 0 && path != stop)
            path = DirOf(path);
        m_created.clear();
    }
    std::string Path() const override { return m_path; }

private:
    std::string m_path, m_created;
    mode_t m_mode;
};

// A file written from memory (desktop entries); a path it could not create is forgotten.
class CFileAction : public CInstallAction {
public:
    CFileAction(u32 scope, std::string path, std::string data, mode_t mode)
        : CInstallAction(scope), m_path(std::move(path)), m_data(std::move(data)), m_mode(mode) {}
    BOOL Apply() override {
        if (WriteNewFile(m_path, m_data.data(), m_data.size(), m_mode))
            return TRUE;
        LogMsg(LOG_TYPE_ERROR, "Install: unable to write %s [%u]", m_path.c_str(), (unsigned)errno);
        m_path.clear();
        return FALSE;
    }
    void Remove() override {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    std::string Path() const override { return m_path; }

private:
    std::string m_path, m_data;
    mode_t m_mode;
};

// The program file: written only when the image is a verified update, or the running program's
// own file (code already running here, never downloaded). It is written beside the target and
// renamed over it, so a failed write leaves the old file; a program file that was there before
// is kept in memory and put back if the installation fails later. A running program's file can be
// replaced on Linux.
class CProgramFileAction : public CInstallAction {
public:
    CProgramFileAction(std::u16string path, const void *image, unsigned bytes, BOOL ownFile)
        : CInstallAction(0), m_path(std::move(path)), m_image(image), m_bytes(bytes), m_ownFile(ownFile) {}
    BOOL Apply() override {
        if (!m_ownFile && !OsPatchCheckUpdate(m_image, m_bytes)) {
            m_path.clear();
            return FALSE;
        }
        const std::string path = Narrow(m_path);
        m_hadOld = ReadOld(path);
        // Root installs for every user: readable and runnable by all, writable by root only.
        if (!Replace(path, m_image, m_bytes, IInstallIsRoot() ? 0755 : 0700)) {
            LogMsg(LOG_TYPE_ERROR, "Install: unable to write %s [%u]", path.c_str(), (unsigned)errno);
            m_path.clear();
            return FALSE;
        }
        return TRUE;
    }
    void Remove() override {
        if (m_path.empty())
            return;
        const std::string path = Narrow(m_path);
        if (!m_hadOld)
            unlink(path.c_str());
        else if (!Replace(path, m_old.data(), m_old.size(), m_oldMode))
            LogMsg(LOG_TYPE_ERROR, "Install: unable to restore %s [%u]", path.c_str(), (unsigned)errno);
    }
    std::string Path() const override { return Narrow(m_path); }

private:
    BOOL ReadOld(const std::string &path) {
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return FALSE;
        struct stat st;
        BOOL ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (ok) {
            m_oldMode = st.st_mode & 07777;
            m_old.resize((size_t)st.st_size);
            size_t done = 0;
            while (done < m_old.size()) {
                ssize_t n = read(fd, m_old.data() + done, m_old.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += (size_t)n;
            }
            m_old.resize(done);
        }
        close(fd);
        return ok;
    }
    static BOOL Replace(const std::string &path, const void *data, size_t bytes, mode_t mode) {
        const std::string temp = path + ".new";
        if (!WriteNewFile(temp, data, bytes, mode))
            return FALSE;
        if (OsFsInjected(OS_FS_RENAME, temp.c_str()) || rename(temp.c_str(), path.c_str()) != 0) {
            int err = errno;
            unlink(temp.c_str());
            errno = err;
            return FALSE;
        }
        return TRUE;
    }

    std::u16string m_path;
    const void *m_image;
    unsigned m_bytes;
    BOOL m_ownFile;
    BOOL m_hadOld = FALSE;
    std::string m_old;
    mode_t m_oldMode = 0700;
};

// A registry key, with a value when a name is given. Removal deletes the value and then the key.
// After a failed installation it puts back what was there instead, so a reinstall that fails
// keeps the player's settings and the earlier installation.
class CRegistryAction : public CInstallAction {
public:
    CRegistryAction(u32 scope, std::u16string key, std::u16string name, std::u16string text)
        : CInstallAction(scope), m_key(std::move(key)), m_name(std::move(name)),
          m_text(std::move(text)) {}
    BOOL Apply() override {
        HKEY root = Root();
        HKEY existing = OsRegOpenKey(root, m_key.c_str(), KEY_READ);
        m_existed = existing != nullptr;
        char16_t old[OS_MAX_PATH];
        m_hadOld = !m_name.empty() && OsRegGetString(existing, m_name.c_str(), arrsize(old), old);
        m_old = m_hadOld ? old : u"";
        OsRegCloseKey(existing);
        HKEY key = OsRegCreateKey(root, m_key.c_str(), KEY_READ | KEY_WRITE);
        if (!key)
            return FALSE;
        m_applied = TRUE;
        BOOL ok = m_name.empty() || OsRegSetString(key, m_name.c_str(), m_text.c_str());
        OsRegCloseKey(key);
        return ok;
    }
    void Remove() override {
        HKEY root = Root();
        if (m_applied && !m_name.empty()) {
            HKEY key = OsRegOpenKey(root, m_key.c_str(), KEY_READ | KEY_WRITE);
            if (m_hadOld)
                OsRegSetString(key, m_name.c_str(), m_old.c_str());
            else
                OsRegDeleteValue(key, m_name.c_str());
            OsRegCloseKey(key);
        }
        if (!m_applied || !m_existed)
            OsRegDeleteKey(root, m_key.c_str());
        m_applied = FALSE;
    }

private:
    HKEY Root() const {
        return (m_scope & INSTALL_SCOPE_MACHINE) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    }
    std::u16string m_key, m_name, m_text, m_old;
    BOOL m_applied = FALSE, m_existed = FALSE, m_hadOld = FALSE;
};

// A file the program writes while it runs: nothing to install, deleted at uninstall.
class CFileToDeleteAction : public CInstallAction {
public:
    explicit CFileToDeleteAction(std::string path) : CInstallAction(0), m_path(std::move(path)) {}
    BOOL Apply() override { return TRUE; }
    void Remove() override { unlink(m_path.c_str()); }
    std::string Path() const override { return m_path; }

private:
    std::string m_path;
};

// ---- Desktop entries ----------------------------------------------------------------------

BOOL HasControl(const std::string &text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return TRUE;
    return FALSE;
}

// A value of type string or localestring: backslashes escaped, a leading space kept.
std::string EntryString(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\')
            out += "\\\\";
        else if (c == ' ' && i == 0)
            out += "\\s";
        else
            out += c;
    }
    return out;
}

// One Exec argument, quoted so that no folder name can split it or slip in a field code.
std::string ExecArgument(const std::string &arg) {
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return EntryString(quoted + "\"");
}

BOOL IsWebAddress(const std::string &url) {
    return (strncasecmp(url.c_str(), "http://", 7) == 0 && url.size() > 7) ||
           (strncasecmp(url.c_str(), "https://", 8) == 0 && url.size() > 8);
}

}  // namespace

// The desktop entry starting program, with an Uninstall action; empty when a name or the path
// holds a control character (no key can carry it).
std::string IInstallDesktopEntry(const std::string &name, const std::string &program) {
    if (HasControl(name) || HasControl(program) || name.empty())
        return "";
    std::string exec = ExecArgument(program);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=" + EntryString(name) + "\n"
           "Exec=" + exec + "\n"
           "Terminal=false\n"
           "Categories=Game;\n"
           "Actions=Uninstall;\n"
           "\n"
           "[Desktop Action Uninstall]\n"
           "Name=Uninstall\n"
           "Exec=" + exec + " -uninstall\n";
}

// A web shortcut; empty unless the address is an absolute http or https address.
std::string IInstallLinkEntry(const std::string &name, const std::string &url) {
    if (HasControl(name) || HasControl(url) || name.empty() || !IsWebAddress(url))
        return "";
    return "[Desktop Entry]\n"
           "Type=Link\n"
           "Version=1.4\n"
           "Name=" + EntryString(name) + "\n"
           "URL=" + EntryString(url) + "\n";
}

struct InstallActionList {
    std::vector<std::unique_ptr<CInstallAction>> actions;
    std::u16string pathForRecord;
};

BOOL IInstallIsRoot() {
    return s_isRootForTest ? s_isRootForTest() : geteuid() == 0;
}

void InstallSetRootCheckForTest(BOOL (*isRoot)()) {
    s_isRootForTest = isRoot;
}

namespace {

HINSTALLACTIONS BuildActions(const char16_t *program, const char16_t *file, const void *image,
                             unsigned bytes, BOOL ownFile) {
    auto *list = new InstallActionList;
    auto add = [&](CInstallAction *action) { list->actions.emplace_back(action); };
    std::string p = IInstallNarrow(program);
    const char16_t *folder = IInstallRegistryFolder();
    BOOL root = IInstallIsRoot();

    add(new CDirectoryAction(0, DirOf(p), root ? 0755 : 0700));
    if (file)
        add(new CProgramFileAction(file, image, bytes, ownFile));

    char16_t running[OS_MAX_PATH];
    if (!GetExeName(running, arrsize(running)))
        running[0] = 0;
    for (u32 scope : {INSTALL_SCOPE_MACHINE, INSTALL_SCOPE_USER})
        add(new CRegistryAction(scope, u"Software\\Marrowin", u"", u""));
    for (u32 scope : {INSTALL_SCOPE_MACHINE, INSTALL_SCOPE_USER})
        add(new CRegistryAction(scope, folder, u"Path", program));
    for (u32 scope : {INSTALL_SCOPE_MACHINE, INSTALL_SCOPE_USER})
        add(new CRegistryAction(scope, folder, u"Src", running));

    // Desktop entries: the applications folders (in a folder named after the game, with the web
    // shortcuts) and the player's desktop when there is one.
    std::string game = IInstallNarrow(IInStrGetLocalizedGameName());
    // The name also names a folder and files: one that could leave the folder makes no entries.
    std::string entry = game.find('/') == std::string::npos && game != "." && game != ".."
                            ? IInstallDesktopEntry(game, p)
                            : "";
    struct {
        int folder;
        u32 scope;
        BOOL web;
    } const folders[] = {
        {INSTALL_FOLDER_COMMON_PROGRAMS, INSTALL_SCOPE_MACHINE | INSTALL_SCOPE_OPTIONAL, TRUE},
        {INSTALL_FOLDER_PROGRAMS, INSTALL_SCOPE_USER | INSTALL_SCOPE_OPTIONAL, TRUE},
        {INSTALL_FOLDER_DESKTOP,
         INSTALL_SCOPE_USER | INSTALL_SCOPE_OPTIONAL | INSTALL_SCOPE_NOTIFY, FALSE},
    };
    for (const auto &f : folders) {
        std::string dir = IInstallFolderName(f.folder);
        if (dir.empty() || entry.empty())
            continue;
        BOOL machine = (f.scope & INSTALL_SCOPE_MACHINE) != 0;
        mode_t fileMode = machine ? 0644 : 0600;
        if (f.web) {
            dir += "/" + game;
            add(new CDirectoryAction(f.scope, dir, machine ? 0755 : 0700));
        }
        add(new CFileAction(f.scope, dir + "/" + game + ".desktop", entry, fileMode));
        if (!f.web)
            continue;
        for (unsigned i : {9u, 10u}) {
            std::string name = InstallGetString(i);
            std::string link = IInstallLinkEntry(name, InstallGetString(i + 2));
            if (!link.empty() && name.find('/') == std::string::npos)
                add(new CFileAction(f.scope, dir + "/" + name + ".desktop", link, fileMode));
        }
    }

    // Only at uninstall: what the program itself writes beside the program and in the user data
    // folder, never other files of those folders.
    if (!image) {
        std::string base = p;
        if (const char16_t *ext = PathGetExt(program); ext && *ext)
            base.resize(base.size() - IInstallNarrow(ext).size());
        add(new CFileToDeleteAction(base + ".tmp"));
        char16_t data[OS_MAX_PATH];
        InstallGetUserDataPath(data, arrsize(data));
        if (data[0]) {
            std::string d = IInstallNarrow(data);
            std::string shortName = IInstallNarrow(PropGetShortName());
            for (const std::string &name :
                 {shortName + ".dat", shortName + ".log", std::string(ERR_CRASH_LOG_NAME),
                  std::string("NetworkDiag.log")})
                add(new CFileToDeleteAction(d + "/" + name));
        }
    }
    return list;
}

}  // namespace

HINSTALLACTIONS InstallBuildActions(const char16_t *program, const char16_t *file,
                                    const void *image, unsigned bytes) {
    return BuildActions(program, file, image, bytes, FALSE);
}

namespace {

BOOL Skipped(u32 decided, u32 scope) {
    scope &= SCOPE_MASK;
    return (decided == INSTALL_SCOPE_MACHINE && scope == INSTALL_SCOPE_USER) ||
           (decided == INSTALL_SCOPE_USER && scope == INSTALL_SCOPE_MACHINE);
}

}  // namespace

BOOL InstallApplyActions(HINSTALLACTIONS list, u32 *scope) {
    u32 decided = 0;
    size_t count = list->actions.size(), i;
    BOOL failed = FALSE;
    for (i = 0; i < count; ++i) {
        CInstallAction *action = list->actions[i].get();
        u32 actionScope = action->m_scope & SCOPE_MASK;
        if (Skipped(decided, actionScope))
            continue;
        // Machine-wide changes are root's: without it they fail and the install goes per user.
        BOOL ok = (actionScope & INSTALL_SCOPE_MACHINE) && !IInstallIsRoot() ? FALSE
                                                                             : action->Apply();
        if (ok) {
            decided |= actionScope;
            continue;
        }
        if (!actionScope || decided) {
            if (action->m_scope & INSTALL_SCOPE_OPTIONAL)
                continue;
            failed = TRUE;
            break;
        }
        decided = actionScope == INSTALL_SCOPE_MACHINE ? INSTALL_SCOPE_USER : INSTALL_SCOPE_MACHINE;
    }
    if (scope)
        *scope = decided;
    if (!failed)
        return TRUE;
    LogMsg(LOG_TYPE_ERROR, "Install: failed at %s; rolling back",
           list->actions[i]->Path().c_str());
    for (size_t j = i + 1; j-- > 0;)
        if (!Skipped(decided, list->actions[j]->m_scope))
            list->actions[j]->Remove();
    return FALSE;
}

void InstallRemoveActions(HINSTALLACTIONS list, u32 scope) {
    for (size_t j = list->actions.size(); j-- > 0;)
        if (!Skipped(scope, list->actions[j]->m_scope))
            list->actions[j]->Remove();
}

void InstallDestroyActions(HINSTALLACTIONS list) {
    delete list;
}

unsigned InstallActionCount(HINSTALLACTIONS list) {
    return (unsigned)list->actions.size();
}

const char16_t *InstallActionPath(HINSTALLACTIONS list, unsigned index, u32 *scope) {
    ASSERT(index < list->actions.size());
    if (scope)
        *scope = list->actions[index]->m_scope;
    list->pathForRecord = IInstallWiden(list->actions[index]->Path().c_str());
    return list->pathForRecord.c_str();
}

namespace {

// The running program's own file, whole; empty when it cannot be read.
std::string ReadOwnFile(const char16_t *path) {
    std::string data;
    int fd = open(IInstallNarrow(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[65536];
    for (;;) {
        ssize_t got = read(fd, buf, sizeof(buf));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            data.clear();
        if (got <= 0)
            break;
        data.append(buf, (size_t)got);
    }
    close(fd);
    return data;
}

}  // namespace

BOOL InstallRun(const void *image, unsigned bytes, const char16_t *target, BOOL withImage) {
    ASSERT(target);
    char16_t full[OS_MAX_PATH], running[OS_MAX_PATH];
    if (!PathFromString(full, target, arrsize(full)) || PathIsSlash(full[OsStrLen16(full) - 1])) {
        LogMsg(LOG_TYPE_ERROR, "Install: unusable program path");
        return FALSE;
    }
    BOOL isRunning = OsPatchGetProgramPath(running, arrsize(running)) && std::u16string(running) == full;
    std::u16string file = full;
    std::string own;
    // No verified update: the running program installs its own file, and only that file. Where
    // it already is nothing is written.
    BOOL ownFile = !image, inPlace = ownFile && isRunning;
    if (ownFile) {
        if (!inPlace) {
            own = ReadOwnFile(running);
            if (own.empty() || own.size() > 0xFFFFFFFFu) {
                LogMsg(LOG_TYPE_ERROR, "Install: unable to read the running program");
                return FALSE;
            }
        }
        image = own.data();
        bytes = (unsigned)own.size();
    } else if (isRunning) {
        // The running program is not overwritten: its copy goes beside it and the update puts it
        // in place.
        if (const char16_t *ext = PathGetExt(full); ext && *ext)
            file.resize(file.size() - OsStrLen16(ext));
        file += u".tmp";
    }
    HINSTALLACTIONS list = BuildActions(full, inPlace ? nullptr : file.c_str(), image, bytes, ownFile);
    u32 scope;
    BOOL ok = InstallApplyActions(list, &scope);
    InstallDestroyActions(list);
    if (!ok)
        return FALSE;
    LogMsg(LOG_TYPE_DEBUG, "Install: installed for %s", scope == INSTALL_SCOPE_MACHINE ? "all users" : "this user");
    // The own file runs as written: it is started, nothing is written beside it.
    return ownFile ? OsPatchWriteProgram(nullptr, 0, file.c_str(), withImage)
                   : OsPatchWriteProgram(image, bytes, file.c_str(), withImage);
}

void InstallUninstall() {
    char16_t program[OS_MAX_PATH];
    u32 scope = 0;
    for (u32 s : {INSTALL_SCOPE_USER, INSTALL_SCOPE_MACHINE}) {
        HKEY key = OsRegOpenKey(s == INSTALL_SCOPE_USER ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE,
                                IInstallRegistryFolder(), KEY_READ);
        BOOL found = OsRegGetString(key, u"Path", arrsize(program), program) && program[0];
        OsRegCloseKey(key);
        if (found) {
            scope = s;
            break;
        }
    }
    char16_t full[OS_MAX_PATH];
    if (!scope || PathIsRelative(program) || !PathFromString(full, program, arrsize(full)) ||
        PathIsSlash(full[OsStrLen16(full) - 1])) {
        LogMsg(LOG_TYPE_ERROR, "Uninstall: no installation recorded");
        return;
    }
    // Machine-wide entries are root's to remove.
    if (scope == INSTALL_SCOPE_MACHINE && !IInstallIsRoot()) {
        LogMsg(LOG_TYPE_ERROR, "Uninstall: installed for all users; needs root");
        return;
    }
    HINSTALLACTIONS list = InstallBuildActions(full, full, nullptr, 0);
    InstallRemoveActions(list, scope);
    InstallDestroyActions(list);
    OsRegDeleteKey(HKEY_CURRENT_USER, IInstallRegistryFolder());
    if (IInstallIsRoot())
        OsRegDeleteKey(HKEY_LOCAL_MACHINE, IInstallRegistryFolder());
    char16_t text[256];
    InstallMessageBox(OsWindowGetLast(), InstallGetStringW(INSTALL_STR_UNINSTALLED, arrsize(text), text),
                      IInStrGetLocalizedGameName());
}

BOOL InstallShellExecute(const InstallShellExecuteInfo *cmd) {
    ASSERT(cmd);
    ASSERT(cmd->verb);
    if (std::u16string(cmd->verb) != u"open" || !cmd->file) {
        LogMsg(LOG_TYPE_ERROR, "InstallShellExecute: only \"open\" of a file or address");
        return FALSE;
    }
    std::string file = IInstallNarrow(cmd->file);
    struct stat st;
    if (!IsWebAddress(file) && !(file[0] == '/' && stat(file.c_str(), &st) == 0)) {
        LogMsg(LOG_TYPE_ERROR, "InstallShellExecute: refused %s", file.c_str());
        return FALSE;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir = cmd->directory ? IInstallNarrow(cmd->directory) : "";
    if (!dir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char opener[] = "xdg-open";
    char *argv[] = {opener, file.data(), nullptr};
    pid_t pid;
    int err = posix_spawnp(&pid, opener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err) {
        LogMsg(LOG_TYPE_ERROR, "InstallShellExecute: xdg-open failed [%d]", err);
        return FALSE;
    }
    // The opener hands over to the desktop and ends; reap it.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return TRUE;
}

void InstallRestartElevated() {
    // Never relaunched as root: a per-user install needs no administrator.
}
