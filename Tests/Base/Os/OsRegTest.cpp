/*
 * Exercises a registry kept as text files, one for each of the two roots, and the settings lookup
 * built on top of it. Tests write through the key functions and then compare the file byte for
 * byte, or write the file by hand and read it through the key functions. Injected failures and two
 * processes writing together check that a store is replaced as a whole or not at all. The fixture
 * points the configuration directory at a temporary one, so the stores start out missing in each
 * test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsSetting.h"
#include "Tests/TestSupport.h"

class OsRegTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be set before the first key is opened, since it decides where both stores are
        // looked for.
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        m_user = m_dir.Path() + "/Marrowin/user.reg";
        m_machine = m_dir.Path() + "/Marrowin/machine.reg";
    }
    // Takes the failure hook away even when an ASSERT leaves a test early, so that it cannot reach
    // the next one.
    void TearDown() override { OsSetFsFailProcForTest(nullptr); }

    // Writes a store by hand, as an editor or another program would.
    void WriteUser(const std::string &text) {
        // The result is ignored because the directory may already exist.
        mkdir((m_dir.Path() + "/Marrowin").c_str(), 0700);
        TestWriteFile(m_user, text);
    }
    // The '#' filling reveals a read that leaves the buffer untouched: a missing value has to
    // write an empty string. Here chars is the buffer size with the terminator, and returning
    // c_str() cuts the text at the first 0.
    std::u16string GetString(HKEY key, const char16_t *name, unsigned chars = 64) {
        std::u16string out(chars, u'#');
        OsRegGetString(key, name, chars, out.data());
        return out.c_str();
    }

    CTestDir m_dir;
    std::string m_user, m_machine;
};

TEST_F(OsRegTest, ValuesRoundTripThroughTheFileWithNamesInAnyCase) {
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\Marrowin\\Veyrmont", KEY_READ | KEY_WRITE);
    ASSERT_NE(key, nullptr);
    EXPECT_TRUE(OsRegSetString(key, u"Path", u"/games/Vy \"quoted\" \\ back"));
    EXPECT_TRUE(OsRegSetDword(key, u"Territory", 42));
    EXPECT_TRUE(OsRegSetString(key, u"Caf\u00e9", u"\u00fcml\u00e4ut \U0001F600"));
    // The new number takes the place of the old one, and the first spelling "Territory" stays in
    // the file.
    EXPECT_TRUE(OsRegSetDword(key, u"territory", 0xFFFFFFFF));  // replaces, whatever the case
    OsRegCloseKey(key);

    // Quotes and backslashes inside text get a backslash in front, numbers are written as eight
    // lower-case hex digits, and other characters go out as UTF-8. Values keep the order in which
    // they were first set.
    EXPECT_EQ(TestReadFile(m_user),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Marrowin\\Veyrmont]\n"
              "\"Path\"=\"/games/Vy \\\"quoted\\\" \\\\ back\"\n"
              "\"Territory\"=dword:ffffffff\n"
              "\"Caf\xc3\xa9\"=\"\xc3\xbc" "ml\xc3\xa4ut \xf0\x9f\x98\x80\"\n"
              "\n");
    // The store and its directory are open to their owner alone.
    struct stat st;
    ASSERT_EQ(stat(m_user.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((m_dir.Path() + "/Marrowin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(access(m_machine.c_str(), F_OK), -1);  // the other root is untouched

    HKEY read = OsRegOpenKey(HKEY_CURRENT_USER, u"software\\MARROWIN\\veyrmont", KEY_READ);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(GetString(read, u"PATH"), u"/games/Vy \"quoted\" \\ back");
    // Ignoring case goes beyond ASCII: É finds the value that was stored under é.
    EXPECT_EQ(GetString(read, u"caf\u00c9"), u"\u00fcml\u00e4ut \U0001F600");
    u32 number = 1;
    EXPECT_TRUE(OsRegGetDword(read, u"TERRITORY", &number));
    EXPECT_EQ(number, 0xFFFFFFFFu);
    // The access asked for when opening is enforced on each write, whatever the file's own
    // permissions allow.
    EXPECT_FALSE(OsRegSetString(read, u"Path", u"x"));  // opened for reading only
    OsRegCloseKey(read);

    // Parents exist through their sub-keys; others do not.
    HKEY parent = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Marrowin", KEY_READ);
    EXPECT_NE(parent, nullptr);
    OsRegCloseKey(parent);
    // Key names are compared part by part, so "Marrow" is not found just because "Marrowin" begins
    // with it.
    EXPECT_EQ(OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Marrow", KEY_READ), nullptr);
    EXPECT_EQ(OsRegOpenKey(HKEY_LOCAL_MACHINE, u"Software\\Marrowin", KEY_READ), nullptr);
}

TEST_F(OsRegTest, ReadsOfMissingOtherOrOversizedValuesGiveNothing) {
    // Uses CRLF line ends, a value continued on a second line and upper-case hex digits, none of
    // which the store writes itself but which it has to read.
    WriteUser("Windows Registry Editor Version 5.00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Test]\r\n"
              "\"Expand\"=hex(2):25,00,50,00,00,00\r\n"
              "\"Multi\"=hex(7):61,00,00,00,\\\r\n"
              "  00,00\r\n"
              "\"Text\"=\"12345\"\r\n"
              "\"Number\"=dword:0000002A\r\n"
              "@=\"default\"\r\n");
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Test", KEY_READ);
    ASSERT_NE(key, nullptr);
    // A value of another kind reads as empty text, as a missing one does. "12345" needs 6 units
    // with its terminator, so 5 give an empty string rather than "1234". The empty name reads the
    // default value, written as "@".
    struct {
        const char16_t *name;
        unsigned chars;
        const char16_t *expected;
    } strings[] = {
        {u"Expand", 64, u""}, {u"Multi", 64, u""},   {u"Number", 64, u""}, {u"Missing", 64, u""},
        {u"Text", 5, u""},    {u"Text", 6, u"12345"}, {u"", 64, u"default"},
    };
    for (const auto &c : strings)
        EXPECT_EQ(GetString(key, c.name, c.chars), c.expected) << c.chars;
    // A failed read sets the number to 0, so the 7 must not survive.
    u32 number = 7;
    EXPECT_FALSE(OsRegGetDword(key, u"Text", &number));
    EXPECT_EQ(number, 0u);
    EXPECT_TRUE(OsRegGetDword(key, u"number", &number));
    // The file has 0000002A, which is 2 * 16 + 10 = 42.
    EXPECT_EQ(number, 42u);
    OsRegCloseKey(key);

    // A NULL key does nothing.
    EXPECT_FALSE(OsRegGetDword(nullptr, u"Text", &number));
    EXPECT_EQ(GetString(nullptr, u"Text"), u"");
    EXPECT_FALSE(OsRegSetString(nullptr, u"Text", u"x"));
    OsRegCloseKey(nullptr);
}

TEST_F(OsRegTest, RewritesKeepUnknownKindsCommentsAndBrokenLinesAsWritten) {
    const std::string before =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "; written by hand\n"
        "[HKEY_CURRENT_USER\\Software\\Test]\n"
        "\"Multi\"=hex(7):61,00,00,00,\\\n"
        "  62,00,00,00,00,00\n"
        "this line is not a value\n"
        "\"Old\"=dword:00000001\n"
        "\n"
        "[HKEY_LOCAL_MACHINE\\Elsewhere]\n"
        "\"Foreign\"=\"kept\"\n";
    WriteUser(before);
    CTestLog log;
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Software\\Test", KEY_READ | KEY_WRITE);
    ASSERT_NE(key, nullptr);
    // "Foreign" stands under another root's section in the user's file, so this key does not see
    // it.
    EXPECT_EQ(GetString(key, u"Foreign"), u"");
    EXPECT_TRUE(OsRegSetString(key, u"New", u"v"));
    EXPECT_TRUE(OsRegSetDword(key, u"Old", 2));
    OsRegCloseKey(key);

    // "Old" changes in place and "New" joins the end of its section, before the blank line. The
    // rest comes back unchanged, including the lines that the store could not interpret.
    EXPECT_EQ(TestReadFile(m_user),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "; written by hand\n"
              "[HKEY_CURRENT_USER\\Software\\Test]\n"
              "\"Multi\"=hex(7):61,00,00,00,\\\n"
              "  62,00,00,00,00,00\n"
              "this line is not a value\n"
              "\"Old\"=dword:00000002\n"
              "\"New\"=\"v\"\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\Elsewhere]\n"
              "\"Foreign\"=\"kept\"\n");
    // Each line the store cannot use is logged once, however often the store is read.
    int broken = 0, foreign = 0;
    for (const std::string &m : log.Take()) {
        broken += m.find("this line is not a value") != std::string::npos;
        foreign += m.find("Elsewhere") != std::string::npos;
    }
    EXPECT_EQ(broken, 1);
    EXPECT_EQ(foreign, 1);
}

TEST_F(OsRegTest, DeletesValuesAndOnlyKeysWithoutSubKeys) {
    HKEY key = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"A\\B", KEY_WRITE | KEY_READ);
    ASSERT_NE(key, nullptr);
    OsRegSetDword(key, u"V", 1);
    // Deletion ignores case too, and a second attempt reports that the value is gone.
    EXPECT_EQ(OsRegDeleteValue(key, u"v"), OS_REG_SUCCESS);
    EXPECT_EQ(OsRegDeleteValue(key, u"v"), OS_REG_ERROR_NOT_FOUND);
    OsRegCloseKey(key);
    HKEY a = OsRegCreateKey(HKEY_LOCAL_MACHINE, u"A", KEY_WRITE);
    // A still has the sub-key B, so deleting it is refused instead of taking B along.
    EXPECT_EQ(OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"A"), OS_REG_ERROR_ACCESS);
    // The name is relative to the open key. Once B is gone, A has no sub-keys and can be deleted
    // below.
    EXPECT_EQ(OsRegDeleteKey(a, u"b"), OS_REG_SUCCESS);
    EXPECT_EQ(OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"a\\B"), OS_REG_ERROR_NOT_FOUND);
    EXPECT_EQ(OsRegDeleteKey(HKEY_LOCAL_MACHINE, u"A"), OS_REG_SUCCESS);
    EXPECT_EQ(OsRegOpenKey(HKEY_LOCAL_MACHINE, u"A", KEY_READ), nullptr);
    EXPECT_EQ(OsRegDeleteKey(nullptr, u"A"), OS_REG_ERROR_NOT_FOUND);
    // The handle still has to be closed although its key no longer exists.
    OsRegCloseKey(a);
}

// The hook is a plain function without a context argument, so the operation to fail is passed
// through this variable.
static OsFsOp s_failOp;
static int FailOp(OsFsOp op, const char *) {
    return op == s_failOp ? ENOSPC : 0;
}

TEST_F(OsRegTest, AFailedWriteLeavesTheOldStoreAndIsReported) {
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"K", KEY_READ | KEY_WRITE);
    ASSERT_TRUE(OsRegSetString(key, u"V", u"old"));
    const std::string before = TestReadFile(m_user);
    // Fails one step of saving at a time. Whichever it is, the call must report it and log it,
    // with the old file left byte for byte as it was.
    for (OsFsOp op : {OS_FS_WRITE, OS_FS_SYNC, OS_FS_RENAME, OS_FS_LOCK}) {
        CTestLog log;
        s_failOp = op;
        OsSetFsFailProcForTest(FailOp);
        EXPECT_FALSE(OsRegSetString(key, u"V", u"new")) << op;
        // Taken off before the checks, so that they read the store without injected failures.
        OsSetFsFailProcForTest(nullptr);
        EXPECT_EQ(TestReadFile(m_user), before) << op;
        // The open key must also go on giving the old value, not the one that never reached the
        // disk.
        EXPECT_EQ(GetString(key, u"V"), u"old");
        EXPECT_FALSE(log.Take().empty()) << op;
    }
    // A store that exists but cannot be read is never replaced by one built from nothing.
    s_failOp = OS_FS_READ;
    OsSetFsFailProcForTest(FailOp);
    EXPECT_FALSE(OsRegSetString(key, u"Other", u"x"));
    OsSetFsFailProcForTest(nullptr);
    EXPECT_EQ(TestReadFile(m_user), before);
    // No temporary file may stay behind after a failed save.
    EXPECT_EQ(access((m_user + ".tmp").c_str(), F_OK), -1);
    // Text with a line break would become lines of its own.
    EXPECT_FALSE(OsRegSetString(key, u"V", u"a\nb"));
    EXPECT_FALSE(OsRegSetString(key, u"V\r", u"a"));
    EXPECT_EQ(TestReadFile(m_user), before);
    OsRegCloseKey(key);
}

// "p<process>_<index>"
static std::u16string ValueName(int process, int i) {
    return TestU16("p" + std::to_string(process) + "_" + std::to_string(i));
}

TEST_F(OsRegTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kValues = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Both children inherit the configuration directory from the environment and so work on
        // the same file.
        children[c] = fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // Each write replaces the whole file. Unless reading, changing and replacing happen
            // under one lock, a child could write back a copy without the other's latest value,
            // and some of the 80 would be missing below.
            HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Shared", KEY_WRITE);
            BOOL ok = key != nullptr;
            for (int i = 0; i < kValues && ok; ++i)
                ok = OsRegSetDword(key, ValueName(c, i).c_str(), (u32)i);
            // Ends the child here, without the parent's remaining checks or the destructors of the
            // fixture.
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = OsRegOpenKey(HKEY_CURRENT_USER, u"Shared", KEY_READ);
    ASSERT_NE(key, nullptr);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kValues; ++i) {
            // 99 lies outside the values written, 0 to 39, so a read that changes nothing cannot
            // pass.
            u32 value = 99;
            EXPECT_TRUE(OsRegGetDword(key, ValueName(c, i).c_str(), &value));
            EXPECT_EQ(value, (u32)i);
        }
    OsRegCloseKey(key);
}

TEST_F(OsRegTest, SettingsComeFromTheUserThenTheMachineThenTheDefault) {
    char16_t value[16];
    // The result tells whether a stored value was used. With the default it is FALSE although the
    // buffer is filled, and a NULL default gives an empty string.
    EXPECT_FALSE(OsSettingGet(u"Host", u"auth.invalid", 16, value));
    EXPECT_EQ(std::u16string(value), u"auth.invalid");
    EXPECT_FALSE(OsSettingGet(u"Host", nullptr, 16, value));
    EXPECT_EQ(std::u16string(value), u"");

    HKEY machine = OsRegCreateKey(HKEY_LOCAL_MACHINE, OS_REG_PRODUCT_KEY, KEY_WRITE);
    HKEY user = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_WRITE);
    OsRegSetString(machine, u"Host", u"machine");
    // The name is found in any case, as with other values.
    EXPECT_TRUE(OsSettingGet(u"host", u"default", 16, value));
    EXPECT_EQ(std::u16string(value), u"machine");
    OsRegSetString(user, u"Host", u"user");
    EXPECT_TRUE(OsSettingGet(u"Host", u"default", 16, value));
    EXPECT_EQ(std::u16string(value), u"user");
    // A user value that cannot be used falls through to the machine's.
    OsRegSetString(user, u"Host", u"much too long for sixteen");
    // The user's text has 25 characters and cannot fit in 16 units, so it is skipped rather than
    // cut.
    EXPECT_TRUE(OsSettingGet(u"Host", u"default", 16, value));
    EXPECT_EQ(std::u16string(value), u"machine");
    // Now neither store helps: the user's text is too long and the machine's value is a number,
    // not text. That leaves the default.
    OsRegSetDword(machine, u"Host", 5);
    EXPECT_FALSE(OsSettingGet(u"Host", u"default", 16, value));
    EXPECT_EQ(std::u16string(value), u"default");
    OsRegCloseKey(machine);
    OsRegCloseKey(user);
}
