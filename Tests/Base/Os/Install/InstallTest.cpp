#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Tests/TestSupport.h"

namespace {

const char *const s_texts[INSTALL_STRINGS] = {
    "Veyrmont", "&Location", "&Folders", "Select installation folder", "Invalid folder name",
    "Error: unable to create folder.", "OK", "Cancel", "/opt", "Veyrmont Web Site",
    "Veyrmont Support Web Site", "https://www.example.com/", "https://support.example.com/",
    "The location you've chosen to install Veyrmont is on a disk that doesn't have enough free "
    "space.\n    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or "
    "free additional disk space to proceed with installation.",
    "Uninstall Successful"};
const u32 s_gameId[4] = {0x12345678, 0x9ABCDEF0, 0x11223344, 0x55667788};

std::u16string U(const std::string &s) {
    std::u16string out(s.size() + 1, u'\0');
    out.resize((size_t)OsStrToUnicode(out.data(), s.c_str(), (int)out.size()));
    return out;
}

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
    EXPECT_STREQ(id, "{12345678-9ABC-DEF0-1122-334455667788}");
    char16_t data[OS_MAX_PATH];
    InstallGetUserDataPath(data, OS_MAX_PATH);
    EXPECT_EQ(std::u16string(data), U(m_dir.Path() + "/data/Veyrmont"));
    EXPECT_TRUE(InstallIsUserAdmin());
    EXPECT_EXIT(InstallGetString(15), ::testing::ExitedWithCode(1), "index < arrsize");
}

TEST_F(Install, FolderChecks) {
    char16_t path[OS_MAX_PATH] = {0}, text[4096];
    // An empty path: text 4 with the system's text of error 3.
    EXPECT_FALSE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text));
    std::u16string message = text;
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
    EXPECT_NE(message.find(u"Required:  3600 MB\n    Available: 3599 MB"), std::u16string::npos);
    struct stat st;
    EXPECT_NE(stat(target.c_str(), &st), 0);

    free = 3600000000ull;
    OsSetDiskFreeSpaceForTest(&free);
    EXPECT_TRUE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text)) << OsStrToUtf8ForTest(text);
    EXPECT_EQ(text[0], 0);

    // A file in the way of the folder.
    std::string blocked = m_dir.Path() + "/file";
    FILE *f = fopen(blocked.c_str(), "w");
    fclose(f);
    StrCopy16(path, U(blocked + "/sub"));
    EXPECT_FALSE(InstallCheckFolderText(OS_MAX_PATH, path, 4096, text));
    EXPECT_EQ(std::u16string(text).rfind(u"Error: unable to create folder.", 0), 0u);

    // The try joins the game name and removes what it made.
    StrCopy16(path, U(m_dir.Path() + "/try"));
    EXPECT_TRUE(InstallTryDirectory(OS_MAX_PATH, path));
    EXPECT_EQ(std::u16string(path), U(m_dir.Path() + "/try/Veyrmont"));
    EXPECT_NE(stat((m_dir.Path() + "/try").c_str(), &st), 0);
    path[0] = 0;
    EXPECT_FALSE(InstallTryDirectory(OS_MAX_PATH, path));
}

}  // namespace
