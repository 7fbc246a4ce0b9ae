// The template store on a temporary data folder: names, the walk, enumeration with filters, data
// read from files, saves that survive failures, renames, deletes and id reuse.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Client/Account/AcctStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/World/World.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace AcctStoreTestNs {

// Holds each kept message as its id and first payload word, in the order posted. Tests compare the
// whole vector, so a missing, extra or reordered message fails them.
std::vector<std::pair<u32, u32>> g_posted;

void Tap(unsigned id, const void *payload, void *) {
    // The check relies on the numeric order of the message ids. Anything outside the range is
    // ignored before its payload is touched, and of the rest only the first word is read.
    if (id >= UI_MSG_ACCOUNT_FEATURE_UPDATE && id <= UI_MSG_TEMPLATE_CHANGED)
        g_posted.emplace_back(id, *(const u32 *)payload);
}

std::string Utf8(const char16_t *text) {
    // A UTF-16 unit needs at most three bytes of UTF-8 (a surrogate pair makes four from two
    // units), so this holds a text of OS_MAX_PATH units with its terminator.
    char out[OS_MAX_PATH * 3];
    EXPECT_TRUE(OsStrToUtf8Strict(out, text, sizeof(out)));
    return out;
}

// Builds expected file contents with the store's own encoder, so a comparison with Read() tells
// which record a file holds, not whether the encoding itself is right.
std::string Code(const TemplateSkillData &data) {
    TArray<char16_t> code;
    EXPECT_TRUE(AcctTemplateSkillToCode(&data, &code));
    return Utf8(code.Ptr());
}

TemplateSkillData Bar(u32 profession, u32 skill0 = 0) {
    TemplateSkillData data = {};
    data.profPrimary = profession;
    data.skill[0] = skill0;
    return data;
}

// The seam fails one operation on paths containing g_failMatch, and counts reads.
int g_failOp = -1;
// A failure thus hits the temporary copy of a save by default. The deletion test points it at a
// real file instead, and TearDown puts this value back because the globals outlive each test.
const char *g_failMatch = "/.vytmp-";
int g_reads = 0;
// Returns the errno to fail with, or 0 to let the operation go on. Reads are counted before the
// match is tried, so g_reads grows on any path, even while g_failOp is -1. The path may be null
// and is tested before strstr.
int FailProc(OsFsOp op, const char *path) {
    if (op == OS_FS_READ)
        ++g_reads;
    return (int)op == g_failOp && path && std::strstr(path, g_failMatch) ? EIO : 0;
}

// Gives each test a private data folder and two views of it: Write, Read, Exists and Listing go
// straight to the disk, while Files, Folders and Find ask the store. Tests compare the two to see
// whether the records and the files agree.
class AcctStoreTest : public PropContextTest {
protected:
    void SetUp() override {
        // Has to come before the store is asked for a path, since the template folder is found
        // through this variable.
        setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
        PropContextTest::SetUp();
        WorldUiTapSet(Tap, nullptr);
        g_posted.clear();
        char16_t path[OS_MAX_PATH];
        AccountCliTemplateGetDirPath(ACCOUNT_TEMPLATE_TYPE_SKILL, 0, path);
        m_skills = Utf8(path);
        // rfind limited to position 0 is a prefix test. Together with the next check it proves
        // that the store points into the temporary folder; a fatal failure here skips the test
        // body, so nothing is saved or deleted elsewhere.
        ASSERT_EQ(m_skills.rfind(m_dir.Path(), 0), 0u) << m_skills;
        // 17 is the length of the suffix: 10 characters for "/Templates" and 7 for "/Skills".
        ASSERT_EQ(m_skills.substr(m_skills.size() - 17), "/Templates/Skills");
    }
    void TearDown() override {
        // Comes first so that the rest of the teardown runs without injected failures.
        OsSetFsFailProcForTest(nullptr);
        g_failOp = -1;
        g_failMatch = "/.vytmp-";
        WorldUiTapSet(nullptr, nullptr);
        PropContextTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }
    // Puts a file on the disk behind the store's back; the store lists it only after the next
    // AccountCliTemplateLoad.
    void Write(const std::string &relative, const std::string &contents) {
        std::string path = m_skills + "/" + relative;
        std::string dir = path.substr(0, path.rfind('/'));
        // Creates each missing parent in turn, starting below the temporary folder. For
        // "sub/inner.txt" the prefixes ending in Templates and Skills come first, then npos makes
        // substr return the whole path down to sub. The mkdir result is ignored because a parent
        // may already exist. The break must come before the next search, as npos + 1 wraps to 0
        // and would start over.
        for (size_t at = dir.find('/', m_dir.Path().size() + 1);; at = dir.find('/', at + 1)) {
            mkdir(dir.substr(0, at).c_str(), 0700);
            if (at == std::string::npos)
                break;
        }
        TestWriteFile(path, contents);
    }
    std::string Read(const std::string &relative) { return TestReadFile(m_skills + "/" + relative); }
    bool Exists(const std::string &relative) { return access((m_skills + "/" + relative).c_str(), F_OK) == 0; }
    // Names of the templates (or folders) the iterator lists for a filter.
    std::vector<std::string> Files(const char16_t *filter) {
        std::vector<std::string> names;
        // The id is both cursor and result: 0 starts the enumeration, each successful call leaves
        // the next match in it, and FALSE ends the loop.
        for (unsigned id = 0; AccountCliTemplateFileEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id);)
            names.push_back(Utf8(AccountCliTemplateGetName(id)));
        return names;
    }
    std::vector<std::string> Folders(const char16_t *filter) {
        std::vector<std::string> names;
        for (unsigned id = 0; AccountCliTemplateFolderEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, filter, &id);)
            names.push_back(Utf8(AccountCliTemplateDirGetName(id)));
        return names;
    }
    // Compares names with exact case and looks only at the top folder, because the filter is
    // empty. 0 means not found, which no listed template uses as its id.
    unsigned Find(const char *name) {
        for (unsigned id = 0; AccountCliTemplateFileEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"", &id);)
            if (Utf8(AccountCliTemplateGetName(id)) == name)
                return id;
        return 0;
    }
    // The entries of the folder, temporaries included.
    std::vector<std::string> Listing() {
        std::vector<std::string> names;
        if (DIR *dir = opendir(m_skills.c_str())) {
            while (dirent *e = readdir(dir))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                    names.push_back(e->d_name);
            closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    CTestDir m_dir;
    std::string m_skills;
};

TEST(AcctStoreName, TheFilterKeepsOnlyUsableNames) {
    // Dots are removed before components are judged: "..\..\etc" becomes "\\etc", whose first
    // component is empty, so it is refused and cannot climb out of the folder. "...." is refused
    // because nothing remains.
    struct {
        const char16_t *name;
        const char16_t *want;  // null: refused
    } cases[] = {
        {u"  .my build  ", u"my build"},
        {u"a.b", u"ab"},
        {u"x/y*z:<>|\"?", u"xyz"},
        {u"\tname\x01\x1f", u"name"},
        {u"sub\\name", u"sub\\name"},
        {u"..\\..\\etc", nullptr},     // a leading empty component
        {u"a\\\\b", nullptr},          // an empty component
        {u"a\\", nullptr},
        {u"   ", nullptr},
        {u"....", nullptr},
        {u"\xD800x", nullptr},         // not UTF-16
    };
    for (const auto &c : cases) {
        char16_t out[OS_MAX_PATH];
        BOOL ok = AccountCliTemplateFilterName(c.name, out, OS_MAX_PATH);
        EXPECT_EQ((bool)ok, c.want != nullptr) << Utf8(c.want ? c.want : u"");
        if (c.want) {
            EXPECT_EQ(std::u16string(out), c.want);
        }
    }
    // Components up to 255 bytes of UTF-8; a name too long for a path is refused, never cut.
    char16_t out[OS_MAX_PATH];
    EXPECT_TRUE(AccountCliTemplateFilterName(std::u16string(255, u'a').c_str(), out, OS_MAX_PATH));
    EXPECT_FALSE(AccountCliTemplateFilterName(std::u16string(256, u'a').c_str(), out, OS_MAX_PATH));
    // The limit counts bytes, not characters: 128 of these letters at two bytes each make 256, one
    // too many.
    EXPECT_FALSE(AccountCliTemplateFilterName(std::u16string(128, u'\u00e9').c_str(), out, OS_MAX_PATH));
    std::u16string deep;
    for (int i = 0; i < 300; ++i)
        deep += u"abc\\";
    // The final letter keeps the last component from being empty, which would be refused by
    // itself. With 300 * 4 + 1 = 1201 units in short components, only the total length is left as
    // a reason.
    deep += u"x";
    EXPECT_FALSE(AccountCliTemplateFilterName(deep.c_str(), out, OS_MAX_PATH));
}

TEST_F(AcctStoreTest, SavedNamesAreFilteredAndAnnounced) {
    TemplateSkillData bar = Bar(1);
    int error = -1;
    EXPECT_TRUE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"  .my build  ", &bar, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_OK);
    // Spelled out instead of taken from Code(), so a change in the encoding shows here. The exact
    // match also proves that no line end is written.
    EXPECT_EQ(Read("my build.txt"), "OQAAAAAAAAAAAAAA");
    EXPECT_TRUE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"a.b", &bar, nullptr));
    EXPECT_TRUE(Exists("ab.txt"));
    EXPECT_TRUE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"deep\\er\\one", &bar, nullptr));
    EXPECT_TRUE(Exists("deep/er/one.txt"));
    struct stat st;
    ASSERT_EQ(stat((m_skills + "/deep/er/one.txt").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode carries beside the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((m_skills + "/deep/er").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u" . ", &bar, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_NAME);
    // A name differing only in case replaces the same record and file.
    unsigned id = Find("my build");
    TemplateSkillData other = Bar(2);
    EXPECT_TRUE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"MY BUILD", &other, nullptr));
    EXPECT_EQ(Read("my build.txt"), Code(other));
    EXPECT_FALSE(Exists("MY BUILD.txt"));
    // The ids run on without a gap and the refused " . " save left no message. The save in other
    // case posts a change with the first id, not a fourth addition.
    EXPECT_EQ(g_posted, (std::vector<std::pair<u32, u32>>{{UI_MSG_TEMPLATE_ADDED, id},
                                                          {UI_MSG_TEMPLATE_ADDED, id + 1},
                                                          {UI_MSG_TEMPLATE_ADDED, id + 2},
                                                          {UI_MSG_TEMPLATE_CHANGED, id}}));
    // A record the layout cannot hold is refused before anything is written.
    TemplateSkillData bad = Bar(11);
    EXPECT_FALSE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"bad", &bad, &error));
    // The decode error also stands for a record that cannot be encoded.
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_DECODE);
    EXPECT_FALSE(Exists("bad.txt"));
}

TEST_F(AcctStoreTest, TheWalkListsFoldersAndTemplatesWithTheirRealFiles) {
    Write("x.y.txt", Code(Bar(3)) + "\r\n");
    Write("top.TXT", Code(Bar(4)));
    Write("notes.md", "x");
    Write(".hidden.txt", Code(Bar(1)));
    Write("sub/inner.txt", Code(Bar(5)));
    Write("sub/deeper/deep.txt", Code(Bar(6)));
    Write("bad.txt", "!!!");
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_TRUE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_EQUIP));
    EXPECT_EQ(g_posted, (std::vector<std::pair<u32, u32>>{{UI_MSG_TEMPLATES_LOADED, ACCOUNT_TEMPLATE_TYPE_SKILL}}));
    std::vector<std::string> top = Files(u"");
    // The order in which a directory lists its entries is not specified, so the names are sorted
    // before comparing.
    std::sort(top.begin(), top.end());
    // "bad" is listed although its contents do not decode: the walk goes by names, and an error
    // appears only when the data are requested.
    EXPECT_EQ(top, (std::vector<std::string>{"bad", "top", "xy"}));
    EXPECT_EQ(Files(u"sub\\"), std::vector<std::string>{"inner"});
    EXPECT_EQ(Files(u"SUB\\deeper\\"), std::vector<std::string>{"deep"});
    EXPECT_EQ(Folders(u""), std::vector<std::string>{"sub"});
    // A folder's name is its whole path below the root without a closing backslash, whereas the
    // filter that lists its contents ends in one.
    EXPECT_EQ(Folders(u"sub\\"), std::vector<std::string>{"sub\\deeper"});

    // "xy" reads its real file x.y.txt, up to the line end.
    TemplateSkillData data;
    int error = -1;
    EXPECT_TRUE(AccountCliTemplateGetSkills(Find("xy"), &data, &error));
    EXPECT_EQ(data.profPrimary, 3u);
    EXPECT_TRUE(AccountCliTemplateGetSkills(Find("top"), &data, &error));
    EXPECT_EQ(data.profPrimary, 4u);
    EXPECT_FALSE(AccountCliTemplateGetSkills(Find("bad"), &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_DECODE);
    // data still held profession 4 from the call before, so 0 shows that a failed read clears the
    // caller's record.
    EXPECT_EQ(data.profPrimary, 0u);
    // A file gone since the walk.
    unlink((m_skills + "/top.TXT").c_str());
    unsigned topId = Find("top");
    EXPECT_TRUE(AccountCliTemplateGetSkills(topId, &data, &error));  // cached
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_FALSE(AccountCliTemplateIsReady(ACCOUNT_TEMPLATE_TYPE_SKILL));
    EXPECT_EQ(Files(u"").size(), 0u);
    // The five are bad, top, xy, inner and deep. The folders sub and sub\deeper add no message,
    // nor did the reads.
    EXPECT_EQ(g_posted.size(), 1u + 5u);  // loaded, then one removal per template
}

// Links are never followed; the walk stops at its depth.
TEST_F(AcctStoreTest, TheWalkEndsOnLinkLoopsAndDeepTrees) {
    Write("a/one.txt", Code(Bar(1)));
    // The target is relative to the link's own folder, so "up" leads back to the root and
    // following it would enter "a" again without end. "loop" names itself and never resolves.
    ASSERT_EQ(symlink("..", (m_skills + "/a/up").c_str()), 0);
    ASSERT_EQ(symlink("loop", (m_skills + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("a/one.txt", (m_skills + "/link.txt").c_str()), 0);
    std::string deep;
    for (int i = 0; i < 20; ++i)
        deep += "d/";
    Write(deep + "deep.txt", Code(Bar(2)));
    CTestLog log;
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(Files(u"a\\"), std::vector<std::string>{"one"});
    EXPECT_EQ(Find("link"), 0u);
    EXPECT_EQ(Find("deep"), 0u);
    unsigned folders = 0;
    for (unsigned id = 0; AccountCliTemplateFolderEnum(ACCOUNT_TEMPLATE_TYPE_SKILL, u"d", &id);)
        ++folders;
    EXPECT_EQ(folders, 1u);  // the filter lists the top "d" only
    bool limitLogged = false;
    for (const std::string &line : log.Take())
        limitLogged |= line.find("stopped at its limits") != std::string::npos;
    EXPECT_TRUE(limitLogged);
}

// A template file is read only up to its limit: a huge one is refused after a few reads.
TEST_F(AcctStoreTest, AHugeFileIsRefusedUnread) {
    Write("huge.txt", "");
    // Extends the file to 200,000,000 bytes without writing them, so the test stays quick.
    ASSERT_EQ(truncate((m_skills + "/huge.txt").c_str(), 200 * 1000 * 1000), 0);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    // Installed after the walk so that only the request below is counted. g_failOp is still -1, so
    // the hook fails nothing.
    OsSetFsFailProcForTest(FailProc);
    g_reads = 0;
    TemplateSkillData data;
    int error = -1;
    EXPECT_FALSE(AccountCliTemplateGetSkills(Find("huge"), &data, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_LE(g_reads, 4);
}

TEST_F(AcctStoreTest, RenameNeverReplacesAndLoadsFirst) {
    TemplateSkillData one = Bar(1), two = Bar(2);
    AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"One", &one, nullptr);
    AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"Two", &two, nullptr);
    unsigned idOne = Find("One");
    int error = -1;
    // Onto another template's name in any case, or onto its own in another case: taken.
    for (const char16_t *name : {u"Two", u"tWO", u"ONE"}) {
        EXPECT_FALSE(AccountCliTemplateRename(idOne, name, &error)) << Utf8(name);
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    }
    // Both files are compared because a refused rename must harm neither the source nor the
    // template that owns the name.
    EXPECT_EQ(Read("One.txt"), Code(one));
    EXPECT_EQ(Read("Two.txt"), Code(two));
    EXPECT_EQ(Find("One"), idOne);

    // A template whose data were never read (loaded from the folder) keeps them when renamed.
    Write("disk.txt", Code(Bar(7)));
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_TRUE(AccountCliTemplateRename(Find("disk"), u"moved", &error));
    EXPECT_EQ(Read("moved.txt"), Code(Bar(7)));
    EXPECT_FALSE(Exists("disk.txt"));
    // One that cannot be read stops the rename and loses nothing.
    Write("broken.txt", "#");
    AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
    AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_FALSE(AccountCliTemplateRename(Find("broken"), u"fixed", &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_DECODE);
    EXPECT_EQ(Read("broken.txt"), "#");
    EXPECT_FALSE(Exists("fixed.txt"));
}

TEST_F(AcctStoreTest, DeleteFreesIdsForReuseLastFreedFirst) {
    TemplateSkillData bar = Bar(1);
    for (const char16_t *name : {u"a", u"b", u"c"})
        AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, name, &bar, nullptr);
    unsigned a = Find("a"), c = Find("c");
    EXPECT_EQ(AccountCliTemplateGetValue(a), ACCOUNT_TEMPLATE_TYPE_SKILL);
    EXPECT_EQ(AccountCliTemplateGetStore(a), ACCOUNT_TEMPLATE_STORE_LOCAL);
    int error = -1;
    EXPECT_TRUE(AccountCliTemplateDelete(a, &error));
    EXPECT_TRUE(AccountCliTemplateDelete(c, &error));
    EXPECT_FALSE(Exists("a.txt"));
    g_posted.clear();
    AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"d", &bar, nullptr);
    AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"e", &bar, nullptr);
    // "a" was deleted before "c", so the id of "c" is handed out first and that of "a" second. An
    // id kept across a deletion may therefore name a different template later.
    EXPECT_EQ(Find("d"), c);
    EXPECT_EQ(Find("e"), a);
    // A failed deletion keeps the record and its file.
    OsSetFsFailProcForTest(FailProc);
    g_failOp = OS_FS_UNLINK;
    // The leading slash limits the match to this file; "/bad.txt", for instance, does not contain
    // "/d.txt".
    g_failMatch = "/d.txt";
    EXPECT_FALSE(AccountCliTemplateDelete(Find("d"), &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
    EXPECT_EQ(Find("d"), c);
    EXPECT_TRUE(Exists("d.txt"));
}

// A save that fails at its flush or its rename leaves the old file whole and no temporary.
TEST_F(AcctStoreTest, AFailedSaveLeavesTheOldFileWhole) {
    TemplateSkillData old = Bar(1), fresh = Bar(2);
    AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"keep", &old, nullptr);
    // Installed only after the first save, which has to succeed to leave an old file to protect.
    OsSetFsFailProcForTest(FailProc);
    for (int op : {OS_FS_SYNC, OS_FS_RENAME, OS_FS_WRITE, OS_FS_OPEN}) {
        g_failOp = op;
        int error = -1;
        EXPECT_FALSE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"keep", &fresh, &error)) << op;
        EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_FILE);
        EXPECT_EQ(Read("keep.txt"), Code(old)) << op;
        // Listing shows dot files too, so a temporary left behind by the failed step would appear
        // here.
        EXPECT_EQ(Listing(), std::vector<std::string>{"keep.txt"}) << op;
    }
    g_failOp = -1;
    // The same save succeeds once the failure is lifted, so the four failed attempts left nothing
    // behind that blocks it.
    EXPECT_TRUE(AccountCliSkillsSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"keep", &fresh, nullptr));
    EXPECT_EQ(Read("keep.txt"), Code(fresh));
}

// An equipment template without items keeps its first word 0, so it is read on every request.
TEST_F(AcctStoreTest, AnEmptyEquipmentTemplateIsReadEachTime) {
    TemplateEquipData empty = {};
    ASSERT_TRUE(AccountCliEquipSave(ACCOUNT_TEMPLATE_STORE_LOCAL, u"gear", &empty, nullptr));
    unsigned id = 0;
    ASSERT_TRUE(AccountCliTemplateFileEnum(ACCOUNT_TEMPLATE_TYPE_EQUIP, u"", &id));
    TemplateEquipData one = {};
    one.itemCount = 1;
    one.items[0] = {2, 5, 0, {0, 0, 0}, 3};
    TArray<char16_t> code;
    ASSERT_TRUE(AcctTemplateEquipToCode(&one, &code));
    char16_t dir[OS_MAX_PATH];
    AccountCliTemplateGetDirPath(ACCOUNT_TEMPLATE_TYPE_EQUIP, 0, dir);
    // Replaces the file without telling the store. Had the empty record from the save been served
    // from memory, itemCount below would be 0; 1 proves that the file was read again.
    TestWriteFile(Utf8(dir) + "/gear.txt", Utf8(code.Ptr()));
    TemplateEquipData out;
    EXPECT_TRUE(AccountCliTemplateGetEquip(id, &out, nullptr));
    EXPECT_EQ(out.itemCount, 1u);
    EXPECT_EQ(out.items[0].color, 3u);
}

}  // namespace AcctStoreTestNs
