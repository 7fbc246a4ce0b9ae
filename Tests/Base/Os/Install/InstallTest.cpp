/*
 * Runs the installer against temporary folders, from its texts and folder checks to whole
 * installs, rollbacks and uninstalls. The first fixture loads the texts and the game id; the
 * second adds a home folder, a separate runtime folder, a verifier that accepts a made-up
 * signature and a switch for being root. An install writes the image and starts it, the test waits
 * on a pipe until the copy has run, and then compares file listings taken before and after. Hooks
 * and environment variables are process-wide, so the fixtures and tests set them before use and
 * put the hooks back afterwards.
 */
#include <SDL.h>
#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Tests/TestSupport.h"

namespace {

// The installer asks for these by index, so their order is fixed: 0 is the game name, 4 and 5 are
// the folder errors, 13 is the space text with megabytes required and available, and 14 the
// uninstall notice.
const char *const s_texts[INSTALL_STRINGS] = {
    "Veyrmont", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "/opt", "Veyrmont Web Site",
    "Veyrmont Support Web Site", "https://www.example.com/", "https://support.example.com/",
    "The location you've chosen to install Veyrmont is on a disk that doesn't have enough free "
    "space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or "
    "free additional disk space to proceed with installation.",
    "Uninstall Successful"};
const u32 s_gameId[4] = {0x12345678, 0x9ABCDEF0, 0x11223344, 0x55667788};

// UTF-16 needs at most one unit for a UTF-8 byte, so size() + 1 is room enough. The result is cut
// to the returned length, so it compares equal to a literal without a terminator.
std::u16string U(const std::string &s) {
    std::u16string out(s.size() + 1, u'\0');
    out.resize((size_t)OsStrToUnicode(out.data(), s.c_str(), (int)out.size()));
    return out;
}

// Does not check the room: dst must hold src.size() + 1 units.
void StrCopy16(char16_t *dst, const std::u16string &src) {
    std::copy(src.begin(), src.end(), dst);
    dst[src.size()] = 0;
}

std::string OsStrToUtf8ForTest(const char16_t *text) {
    std::string out(4096, '\0');
    out.resize((size_t)OsStrToAnsi(out.data(), text, (int)out.size()));
    return out;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override {
        InstallResetForTest();
        InstallInitialize(s_texts, s_gameId);
        setenv("XDG_DATA_HOME", (m_dir.Path() + "/data").c_str(), 1);
    }
    void TearDown() override {
        OsSetDiskFreeSpaceForTest(nullptr);
        InstallResetForTest();
    }
    CTestDir m_dir;
};

TEST_F(Install, IdentityAndUserData) {
    EXPECT_EQ(std::u16string(IInStrGetLocalizedGameName()), u"Veyrmont");
    char16_t text[64];
    EXPECT_EQ(std::u16string(InstallGetStringW(14, 64, text)), u"Uninstall Successful");
    char id[64];
    InstallGetGameIdText(id, sizeof(id));
    // The words are printed from the high digits down: 0x9ABCDEF0 gives 9ABC-DEF0, and 0x11223344
    // is split around the last dash.
    EXPECT_STREQ(id, "{12345678-9ABC-DEF0-1122-334455667788}");
    char16_t data[OS_MAX_PATH];
    InstallGetUserDataPath(data, OS_MAX_PATH);
    EXPECT_EQ(std::u16string(data), U(m_dir.Path() + "/data/Veyrmont"));
    EXPECT_TRUE(InstallIsUserAdmin());
    // 15 is one past the last text.
    EXPECT_EXIT(InstallGetString(15), ::testing::ExitedWithCode(1), "index < arrsize");
}

TEST_F(Install, FolderChecks) {
    char16_t path[OS_MAX_PATH] = {0}, text[4096];
    // An empty path: text 4 with the system's text of error 3.
    EXPECT_FALSE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text));
    std::u16string message = text;
    // rfind from position 0 that returns 0 means "starts with".
    EXPECT_EQ(message.rfind(u"Invalid folder name ", 0), 0u);
    EXPECT_NE(message.find(u"(3)"), std::u16string::npos);

    // 3,599,999,999 bytes free are refused (3,599 MB < 3,600); the test leaves nothing behind.
    std::string target = m_dir.Path() + "/a b/Veyrmont";
    std::u16string wide = U(target);
    StrCopy16(path, wide);
    u64 free = 3599999999ull;
    OsSetDiskFreeSpaceForTest(&free);
    EXPECT_FALSE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text));
    message = text;
    // A megabyte is 1,000,000 bytes here and the division rounds down, so a single missing byte
    // shows as 3599.
    EXPECT_NE(message.find(u"Required:  3600 MB\n    Available: 3599 MB"), std::u16string::npos);
    struct stat st;
    EXPECT_NE(stat(target.c_str(), &st), 0);

    // Exactly the required amount is enough.
    free = 3600000000ull;
    OsSetDiskFreeSpaceForTest(&free);
    EXPECT_TRUE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text)) << OsStrToUtf8ForTest(text);
    // Success empties the text, so the message of the refused call before does not linger.
    EXPECT_EQ(text[0], 0);

    // A file in the way of the folder.
    std::string blocked = m_dir.Path() + "/file";
    FILE *f = fopen(blocked.c_str(), "w");
    fclose(f);
    // The parent of the wanted folder is a plain file, so the folder cannot be made whatever the
    // rights are.
    StrCopy16(path, U(blocked + "/sub"));
    EXPECT_FALSE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text));
    EXPECT_EQ(std::u16string(text).rfind(u"Error: unable to create folder.", 0), 0u);

    // The try joins the game name and removes what it made.
    StrCopy16(path, U(m_dir.Path() + "/try"));
    EXPECT_TRUE(InstallTryDirectory(OS_MAX_PATH, path));
    EXPECT_EQ(std::u16string(path), U(m_dir.Path() + "/try/Veyrmont"));
    // The parent "try" did not exist before either, so it has to go along with the folder made
    // inside it.
    EXPECT_NE(stat((m_dir.Path() + "/try").c_str(), &st), 0);
    path[0] = 0;
    EXPECT_FALSE(InstallTryDirectory(OS_MAX_PATH, path));
}

}  // namespace

// ---- Installing and uninstalling -------------------------------------------------------------

namespace {

// Read through the hook whenever the installer asks, so a test can change it between two calls.
BOOL s_root;
BOOL IsRootForTest() {
    return s_root;
}

// Accepts an image whose signature is all 'S'.
BOOL VerifySs(const void *, unsigned, const void *sig, unsigned sigBytes) {
    const char *s = (const char *)sig;
    for (unsigned i = 0; i < sigBytes; ++i)
        if (s[i] != 'S')
            return FALSE;
    // The loop accepts an empty signature without looking at anything, so the length decides that
    // case.
    return sigBytes > 0;
}

// Every file and folder under root with its mode, one a line, sorted.
std::string Tree(const std::string &root) {
    std::vector<std::string> lines;
    std::vector<std::string> stack = {root};
    while (!stack.empty()) {
        std::string dir = stack.back();
        stack.pop_back();
        // A missing folder adds nothing, so a missing root and an empty one both list as "".
        DIR *d = opendir(dir.c_str());
        if (!d)
            continue;
        while (dirent *e = readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = dir + "/" + name;
            struct stat st;
            // lstat lists a symbolic link as itself, so the walk does not follow it out of the
            // tree.
            if (lstat(path.c_str(), &st) != 0)
                continue;
            char mode[8];
            snprintf(mode, sizeof(mode), "%03o", (unsigned)(st.st_mode & 0777));
            // Gives lines such as "/Veyrmont/ 755" for a folder and "/Veyrmont/Vy 755" for a file.
            // Contents are not listed, so tests compare those separately.
            lines.push_back(path.substr(root.size()) + (S_ISDIR(st.st_mode) ? "/ " : " ") + mode);
            if (S_ISDIR(st.st_mode))
                stack.push_back(path);
        }
        closedir(d);
    }
    // readdir promises no order, so two listings of the same tree compare equal only once sorted.
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string &line : lines)
        out += line + "\n";
    return out;
}

// What desktop-file-validate says of a file ("" when it passes).
std::string Validate(const std::string &path) {
    // The echo puts the validator's exit code into the output, since pclose would report that of
    // the echo. The single quotes keep $ and double quotes in a path away from the shell.
    std::string cmd = "desktop-file-validate '" + path + "' 2>&1; echo rc=$?";
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof(buf), p))
        out.append(buf, n);
    pclose(p);
    // Nothing but "rc=0" passes, so a warning is reported even when the exit code is 0, and so is
    // a validator that cannot be run.
    return out == "rc=0\n" ? "" : out;
}

// What a started stand-in wrote to path, a pipe made before it started.
std::string WaitForFile(const std::string &path) {
    return TestReadFifo(path);
}

// Gives the installer a whole desktop of its own. What the tests compare lies under m_dir, while
// pipes, registry files and other helpers lie under m_runtime and so never show up in a listing.
class InstallRunTest : public Install {
protected:
    void SetUp() override {
        Install::SetUp();
        m_home = m_dir.Path() + "/home";
        mkdir(m_home.c_str(), 0700);
        mkdir((m_home + "/Desktop").c_str(), 0700);
        // A fatal failure in SetUp keeps the test body from running on a half-made home.
        ASSERT_EQ(PathCreateDirectory(TestU16(m_home + "/.local/share").c_str(), PATH_CREATE_PARENTS), 0u);
        setenv("HOME", m_home.c_str(), 1);
        setenv("XDG_DATA_HOME", (m_home + "/.local/share").c_str(), 1);
        // The registry store lies outside the folders the tests compare.
        setenv("XDG_CONFIG_HOME", m_runtime.Path().c_str(), 1);
        // The first entry is where machine-wide menu entries go, so they land inside the test
        // folder.
        setenv("XDG_DATA_DIRS", (m_dir.Path() + "/usr/share:/usr/share").c_str(), 1);
        // A value from the user's own session would send the desktop entry outside the test home.
        unsetenv("XDG_DESKTOP_DIR");
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        setenv("VY_PATCH_TEST_OUT", m_runtime.File("started.txt").c_str(), 1);
        // The committed image's program and trailer, "signed" with 'S's.
        std::string signedPart = TestReadFile(TestDataPath("OsPatch/Relaunch.img"));
        // The signature is the image's last OS_PATCH_SIG_BYTES bytes. Swapping it for as many 'S's
        // keeps the size and the rest of the layout.
        signedPart.resize(signedPart.size() - OS_PATCH_SIG_BYTES);
        m_image = signedPart + std::string(OS_PATCH_SIG_BYTES, 'S');
        OsPatchSetVerifyProc(VerifySs);
        s_root = FALSE;
        InstallSetRootCheckForTest(IsRootForTest);
    }
    void TearDown() override {
        // Run returns before its own unlock when an install fails, so the lock is released here
        // too.
        OsPatchUnlockForTest();
        OsPatchSetVerifyProc(nullptr);
        InstallSetRootCheckForTest(nullptr);
        Install::TearDown();
    }
    // Installs and waits until the installed copy has started.
    BOOL Run(const std::string &program) {
        std::string started = m_runtime.File("started.txt");
        // The pipe has to exist before the installed copy starts and writes to it.
        EXPECT_TRUE(TestMakeFifo(started));
        // A refused install starts nothing, so waiting on the pipe would never end.
        if (!InstallRun(m_image.data(), (unsigned)m_image.size(), TestU16(program).c_str(), FALSE))
            return FALSE;
        EXPECT_NE(WaitForFile(started), "");
        // Frees the lock so that the same test can install again.
        OsPatchUnlockForTest();
        return TRUE;
    }
    // The desktop entries install wrote, with their modes.
    std::vector<std::string> Entries(const std::string &root) {
        std::vector<std::string> found;
        std::string tree = Tree(root);
        for (size_t start = 0, nl; (nl = tree.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::string line = tree.substr(start, nl - start);
            // The blank after ".desktop" belongs to the mode that follows a file name. A folder's
            // line has "/ " there and is left out.
            if (line.find(".desktop ") != std::string::npos)
                found.push_back(line);
        }
        return found;
    }
    CTestDir m_runtime;
    std::string m_home, m_image;
};

TEST_F(InstallRunTest, PerUserInstallWithoutRootAndExactUninstall) {
    // The player's own files: a log in the user data folder must survive the uninstall.
    std::string data = m_home + "/.local/share/Veyrmont";
    ASSERT_EQ(PathCreateDirectory(TestU16(data).c_str(), PATH_CREATE_PARENTS), 0u);
    TestWriteFile(data + "/notes.log", "mine");
    // Folders a desktop has: install creates only its own below them.
    mkdir((m_home + "/Games").c_str(), 0700);
    mkdir((m_home + "/.local/share/applications").c_str(), 0700);
    // Taken after the player's files and folders are in place, since this is the state the
    // uninstall has to restore.
    std::string before = Tree(m_dir.Path());

    // A folder name with a space and characters the desktop entry must quote.
    std::string program = m_home + "/Games/Vy $HOME 100% \"x\"/Vy";
    ASSERT_TRUE(Run(program));
    EXPECT_EQ(TestReadFile(program), m_image);
    struct stat st;
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    // A per-user install is for its owner alone; a machine-wide one gets 755.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    char16_t installed[OS_MAX_PATH];
    ASSERT_TRUE(InstallGetInstalledPath(OS_MAX_PATH, installed));
    EXPECT_EQ(std::u16string(installed), TestU16(program));

    // Nothing machine-wide: no entries under $XDG_DATA_DIRS, no machine registry values.
    EXPECT_EQ(Tree(m_dir.Path() + "/usr"), "");
    EXPECT_EQ(TestReadFile(m_runtime.Path() + "/Marrowin/machine.reg").find("Path"),
              std::string::npos);

    std::vector<std::string> entries = Entries(m_home);
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "/.local/share/applications/Veyrmont/Veyrmont Support Web Site.desktop 600",
                           "/.local/share/applications/Veyrmont/Veyrmont Web Site.desktop 600",
                           "/.local/share/applications/Veyrmont/Veyrmont.desktop 600",
                           "/Desktop/Veyrmont.desktop 600"}));
    for (const char *entry : {"/.local/share/applications/Veyrmont/Veyrmont.desktop",
                              "/.local/share/applications/Veyrmont/Veyrmont Web Site.desktop",
                              "/Desktop/Veyrmont.desktop"})
        EXPECT_EQ(Validate(m_home + entry), "") << entry;
    std::string entry = TestReadFile(m_home + "/Desktop/Veyrmont.desktop");
    // Two rules apply in turn: quoting puts a backslash before $ and the double quote, and the
    // entry's string format doubles that backslash. A percent sign is written twice, as a single
    // one would start a field code.
    std::string exec = "\"" + m_home + "/Games/Vy \\\\$HOME 100%% \\\\\"x\\\\\"/Vy\"";
    EXPECT_NE(entry.find("\nExec=" + exec + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nExec=" + exec + " -uninstall\n"), std::string::npos) << entry;

    // Territory and chapters go where "Path" was found.
    EXPECT_EQ(InstallGetTerritory(), -1);
    InstallSetTerritory(3);
    InstallSetChapter(2);
    EXPECT_EQ(InstallGetTerritory(), 3);
    std::string user = TestReadFile(m_runtime.Path() + "/Marrowin/user.reg");
    // A chapter is a value of its own, named after its number and set to 1. It lies in the user's
    // store because the per-user install recorded "Path" there.
    EXPECT_NE(user.find("\"Chapter 2\"=\"1\""), std::string::npos) << user;

    // What the program writes while it runs goes too; the player's log stays.
    for (const char *name : {"/Vy.dat", "/Vy.log", "/Marrowin.log", "/NetworkDiag.log"})
        TestWriteFile(data + name, "x");
    InstallUninstall();
    // Equality covers names and modes: folders the install made are gone, and those that were
    // there before remain, even when empty.
    EXPECT_EQ(Tree(m_dir.Path()), before);
    EXPECT_EQ(TestReadFile(data + "/notes.log"), "mine");
    EXPECT_FALSE(InstallGetInstalledPath(OS_MAX_PATH, installed));
    EXPECT_EQ(InstallGetTerritory(), -1);
}

TEST_F(InstallRunTest, WithoutAnImageTheRunningProgramInstallsItsOwnFile) {
    std::string running = m_runtime.File("running");
    // The script stands for the running program, and the installed copy has to match it byte for
    // byte.
    std::string own = TestReadFile(TestDataPath("OsPatch/Relaunch.sh"));  // unsigned: code already running
    TestWriteFile(running, own);
    chmod(running.c_str(), 0700);
    OsPatchSetProgramPathForTest(TestU16(running).c_str());
    OsPatchSetVerifyProc(nullptr);  // no key: no image could verify, the own file needs none
    std::string program = m_home + "/Games/Veyrmont/Vy", started = m_runtime.File("started.txt");
    ASSERT_TRUE(TestMakeFifo(started));
    ASSERT_TRUE(InstallRun(nullptr, 0, TestU16(program).c_str(), FALSE));
    EXPECT_EQ(TestReadFile(program), own);
    // The started copy writes its own path as the first line. Comparing one character more takes
    // in the line break, so a longer path cannot pass.
    EXPECT_EQ(WaitForFile(started).substr(0, program.size() + 1), program + "\n");
    OsPatchUnlockForTest();
    char16_t installed[OS_MAX_PATH];
    ASSERT_TRUE(InstallGetInstalledPath(OS_MAX_PATH, installed));
    EXPECT_EQ(std::u16string(installed), TestU16(program));

    // Where it already is nothing is written: it is recorded and started again.
    ASSERT_TRUE(TestMakeFifo(started));
    OsPatchSetProgramPathForTest(TestU16(program).c_str());
    std::string before = Tree(m_home);
    ASSERT_TRUE(InstallRun(nullptr, 0, TestU16(program).c_str(), FALSE));
    EXPECT_EQ(WaitForFile(started).substr(0, program.size() + 1), program + "\n");
    EXPECT_EQ(Tree(m_home), before);
    EXPECT_EQ(TestReadFile(program), own);
    OsPatchSetProgramPathForTest(nullptr);
}

TEST_F(InstallRunTest, RootInstallsForEveryUser) {
    s_root = TRUE;
    std::string program = m_dir.Path() + "/opt/Veyrmont/Vy";
    // Goes through the actions directly rather than InstallRun, because the handle and the scope
    // are needed again for the removal.
    HINSTALLACTIONS actions = InstallBuildActions(TestU16(program).c_str(),
                                                  TestU16(program).c_str(), m_image.data(),
                                                  (unsigned)m_image.size());
    u32 scope = 0;
    ASSERT_TRUE(InstallApplyActions(actions, &scope));
    EXPECT_EQ(scope, INSTALL_SCOPE_MACHINE);
    EXPECT_EQ(Entries(m_dir.Path() + "/usr"),
              (std::vector<std::string>{
                  "/share/applications/Veyrmont/Veyrmont Support Web Site.desktop 644",
                  "/share/applications/Veyrmont/Veyrmont Web Site.desktop 644",
                  "/share/applications/Veyrmont/Veyrmont.desktop 644"}));
    // Folder and program are readable and executable for other users, as an install for everyone
    // needs.
    EXPECT_EQ(Tree(m_dir.Path() + "/opt"), "/Veyrmont/ 755\n/Veyrmont/Vy 755\n");
    EXPECT_EQ(Entries(m_home), std::vector<std::string>{});  // per-user entries are skipped
    char16_t installed[OS_MAX_PATH];
    ASSERT_TRUE(InstallGetInstalledPath(OS_MAX_PATH, installed));
    EXPECT_NE(TestReadFile(m_runtime.Path() + "/Marrowin/machine.reg").find("Path"),
              std::string::npos);

    // Without root a machine-wide installation is left alone.
    s_root = FALSE;
    InstallUninstall();
    // The installed path is still on record, so the call without root has removed nothing.
    EXPECT_TRUE(InstallGetInstalledPath(OS_MAX_PATH, installed));
    s_root = TRUE;
    // Takes the scope that the apply step reported, and has to come before the actions are
    // destroyed.
    InstallRemoveActions(actions, scope);
    InstallDestroyActions(actions);
    EXPECT_EQ(Tree(m_dir.Path() + "/usr"), "");
    EXPECT_EQ(Tree(m_dir.Path() + "/opt"), "");
}

TEST_F(InstallRunTest, AFailedProgramWriteRollsBackEverything) {
    // An earlier installation elsewhere, which a failed reinstall must leave as it was.
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
    ASSERT_TRUE(OsRegSetString(key, u"Path", u"/old/Vy"));
    ASSERT_TRUE(OsRegSetDword(key, u"Territory", 2));
    OsRegCloseKey(key);
    // A program file already at the target, which a failed write must not empty or remove.
    std::string program = m_home + "/Games/Veyrmont/Vy";
    ASSERT_EQ(PathCreateDirectory(TestU16(m_home + "/Games/Veyrmont").c_str(), PATH_CREATE_PARENTS), 0u);
    TestWriteFile(program, "old program");
    std::string before = Tree(m_dir.Path());
    std::string tampered = m_image;
    // The last byte lies in the signature, so VerifySs refuses the image although its program part
    // is intact.
    tampered.back() = 'T';
    // The first pass gives an altered image to a working verifier, the second a good image with no
    // verifier set. Both must be refused before anything changes.
    for (int verifier = 0; verifier < 2; ++verifier) {
        OsPatchSetVerifyProc(verifier ? nullptr : VerifySs);  // no key: every image refused
        const std::string &image = verifier ? m_image : tampered;
        EXPECT_FALSE(InstallRun(image.data(), (unsigned)image.size(), TestU16(program).c_str(), FALSE));
        EXPECT_EQ(Tree(m_dir.Path()), before);
    }
    // A write that fails, and a path the registry cannot record.
    OsPatchSetVerifyProc(VerifySs);
    // Fails writes with a full disk and lets other file operations through, so the install gets as
    // far as its first write.
    OsSetFsFailProcForTest([](OsFsOp op, const char *) { return op == OS_FS_WRITE ? ENOSPC : 0; });
    EXPECT_FALSE(Run(program));
    OsSetFsFailProcForTest(nullptr);
    EXPECT_EQ(Tree(m_dir.Path()), before);
    // The listing shows names and modes alone, so the old contents are checked here.
    EXPECT_EQ(TestReadFile(program), "old program");
    EXPECT_FALSE(Run(m_home + "/Games/line\nbreak/Vy"));
    EXPECT_EQ(Tree(m_dir.Path()), before);
    char16_t installed[OS_MAX_PATH];
    EXPECT_TRUE(InstallGetInstalledPath(OS_MAX_PATH, installed));
    EXPECT_EQ(std::u16string(installed), u"/old/Vy");
    EXPECT_EQ(InstallGetTerritory(), 2);
}

TEST_F(InstallRunTest, FailedEntriesDoNotStopTheInstall) {
    // A file where the game's applications folder goes.
    std::string apps = m_home + "/.local/share/applications";
    ASSERT_EQ(PathCreateDirectory(TestU16(apps).c_str(), PATH_CREATE_PARENTS), 0u);
    TestWriteFile(apps + "/Veyrmont", "in the way");
    std::string program = m_home + "/Games/Veyrmont/Vy";
    ASSERT_TRUE(Run(program));
    EXPECT_EQ(TestReadFile(program), m_image);
    // The menu entries have no folder to go into, yet the desktop entry is written: one failed
    // entry does not hold back the next.
    EXPECT_EQ(Entries(m_home), std::vector<std::string>{"/Desktop/Veyrmont.desktop 600"});
}

TEST_F(InstallRunTest, Folders) {
    char16_t path[OS_MAX_PATH];
    // "-" stands for a folder the installer did not find or make, so both outcomes compare as
    // text.
    auto folder = [&](int which) {
        return InstallGetFolderPath(which, OS_MAX_PATH, path) ? OsStrToUtf8ForTest(path) : "-";
    };
    EXPECT_EQ(folder(INSTALL_FOLDER_DESKTOP), m_home + "/Desktop");
    // XDG_CONFIG_HOME points at the runtime folder, which is why the desktop's own settings file
    // is written there.
    TestWriteFile(m_runtime.Path() + "/user-dirs.dirs",
                  "# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\n");
    EXPECT_EQ(folder(INSTALL_FOLDER_DESKTOP), "-");  // only one that exists
    // The create flag does not help here: a missing desktop folder stays missing, unlike the
    // programs folder below.
    EXPECT_EQ(folder(INSTALL_FOLDER_DESKTOP | INSTALL_FOLDER_FLAG_CREATE), "-");
    mkdir((m_home + "/Bureau").c_str(), 0700);
    EXPECT_EQ(folder(INSTALL_FOLDER_DESKTOP), m_home + "/Bureau");
    // The variable wins over the settings file, which still names Bureau.
    setenv("XDG_DESKTOP_DIR", m_home.c_str(), 1);
    EXPECT_EQ(folder(INSTALL_FOLDER_DESKTOP), m_home);

    EXPECT_EQ(folder(INSTALL_FOLDER_PROGRAMS), "-");
    EXPECT_EQ(folder(INSTALL_FOLDER_PROGRAMS | INSTALL_FOLDER_FLAG_CREATE),
              m_home + "/.local/share/applications");
    EXPECT_EQ(folder(INSTALL_FOLDER_COMMON_PROGRAMS | INSTALL_FOLDER_FLAG_CREATE),
              m_dir.Path() + "/usr/share/applications");
    // Without root, programs go to a folder in the user's home. With root the same request gives
    // /opt, as checked below.
    EXPECT_EQ(folder(INSTALL_FOLDER_PROGRAM_FILES | INSTALL_FOLDER_FLAG_CREATE), m_home + "/Games");
    EXPECT_EQ(folder(INSTALL_FOLDER_COMMON_DESKTOP), "-");
    s_root = TRUE;
    EXPECT_EQ(folder(INSTALL_FOLDER_PROGRAM_FILES), "/opt");

    // The default directory: the installed program's once there is one, else the running
    // program's (this test is no setup launcher).
    InstallGetDirectory(OS_MAX_PATH, path);
    char16_t exe[OS_MAX_PATH];
    ASSERT_TRUE(GetExeName(exe, OS_MAX_PATH));
    std::u16string exeDir = exe;
    // Cuts the file name and the slash before it, leaving the folder to compare with.
    exeDir.resize(exeDir.find_last_of(u'/'));
    EXPECT_EQ(std::u16string(path), exeDir);
    s_root = FALSE;
    ASSERT_TRUE(Run(m_home + "/Games/Veyrmont/Vy"));
    InstallGetDirectory(OS_MAX_PATH, path);
    EXPECT_EQ(OsStrToUtf8ForTest(path), m_home + "/Games/Veyrmont");
}

TEST_F(InstallRunTest, ShellExecuteOpensOnlyWebAddressesAndExistingFiles) {
    // A stand-in opener records what it was given.
    std::string bin = m_runtime.Path() + "/bin";
    mkdir(bin.c_str(), 0700);
    std::string out = m_runtime.File("opened.txt");
    ASSERT_TRUE(TestMakeFifo(out));
    // Prints one argument a line, so the output shows how an address was split.
    TestWriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + out + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0700);
    std::string oldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    // The refused cases fail on one point each: the verb, the scheme, a leading dash that would
    // read as an option, a relative path, and a file that does not exist.
    struct {
        const char16_t *verb, *file;
        BOOL ok;
    } const cases[] = {
        {u"open", u"https://www.example.com/a b", TRUE},
        {u"runas", u"https://www.example.com/", FALSE},
        {u"open", u"file:///etc/passwd", FALSE},
        {u"open", u"-x", FALSE},
        {u"open", u"relative.txt", FALSE},
        {u"open", u"/no/such/file", FALSE},
    };
    for (const auto &c : cases) {
        InstallShellExecuteInfo info = {c.verb, c.file, nullptr};
        EXPECT_EQ(InstallShellExecute(&info), c.ok) << OsStrToUtf8ForTest(c.file);
    }
    // One line for an address with a blank in it: it was passed as a single argument, and the
    // refused cases did not reach the opener.
    EXPECT_EQ(WaitForFile(out), "https://www.example.com/a b\n");
    setenv("PATH", oldPath.c_str(), 1);
}

// The browse hook gets just the window, so the test passes the text and the closing key through
// these.
std::string s_typed;
u32 s_lastKey;

// The window id directs the event to the dialog. The same event is sent again as the key up, so no
// key stays held.
void FeedKey(HWND window, SDL_Scancode key) {
    SDL_Event e = {};
    e.type = SDL_KEYDOWN;
    e.key.windowID = OsWindowGetId(window);
    e.key.keysym.scancode = key;
    OsInputFeedEvent(&e);
    e.type = SDL_KEYUP;
    OsInputFeedEvent(&e);
}

// Types s_typed in pieces, then s_lastKey.
void TypeInDialog(HWND window) {
    // SDL's text event holds 32 bytes, and 20 with the terminator fit. Pieces are cut by bytes, so
    // a character of several bytes across a cut would be torn apart.
    for (size_t at = 0; at < s_typed.size(); at += 20) {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = OsWindowGetId(window);
        std::string piece = s_typed.substr(at, 20);
        memcpy(e.text.text, piece.c_str(), piece.size() + 1);
        OsInputFeedEvent(&e);
    }
    FeedKey(window, SDL_SCANCODE_BACKSPACE);
    FeedKey(window, (SDL_Scancode)s_lastKey);
}

TEST_F(InstallRunTest, BrowseFolderDialog) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // The reset comes after the driver is chosen, so the dialog starts its video with it.
    OsInputResetForTest();
    InstallSetBrowseHookForTest(TypeInDialog);
    // 4,000 MB, above the 3,600 MB the folder check asks for, so the real disk has no say in the
    // result.
    u64 free = 4000000000ull;
    OsSetDiskFreeSpaceForTest(&free);
    std::string chosen = m_home + "/Chosen place/Veyrmont";
    char16_t path[OS_MAX_PATH] = u"/start";
    // Typed after the initial text, one character taken back, confirmed with Enter.
    s_typed = "/../" + chosen.substr(1) + "x";
    s_lastKey = SDL_SCANCODE_RETURN;
    EXPECT_TRUE(InstallBrowseFolder(OS_MAX_PATH, path));
    EXPECT_EQ(OsStrToUtf8ForTest(path), chosen);
    // Escape cancels and leaves the path alone.
    s_lastKey = SDL_SCANCODE_ESCAPE;
    // The hook types the same text again before Escape, so the check below shows that typed text
    // is thrown away.
    EXPECT_FALSE(InstallBrowseFolder(OS_MAX_PATH, path));
    EXPECT_EQ(OsStrToUtf8ForTest(path), chosen);
    InstallSetBrowseHookForTest(nullptr);
    // Video has to be down before the driver is changed, or the running one would still serve the
    // dialog.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);

    // Without a display: FALSE at once.
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(InstallBrowseFolder(OS_MAX_PATH, path));
    EXPECT_EQ(OsStrToUtf8ForTest(path), chosen);
}

}  // namespace
