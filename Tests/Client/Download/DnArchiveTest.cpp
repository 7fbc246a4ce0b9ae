// The local archive's opening and closing, the expansion of received files by kind, and the
// install from a disc series written by the independent archive writer (Tools/DiscFixtures.py).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Base/File/Archive.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/OsStr.h"
#include "Client/Download/DnSeams.h"
#include "Client/Download/Download.h"
#include "Client/Main/MainInst.h"
#include "Client/Main/ProgramModules.h"
#include "Tests/TestSupport.h"

namespace {

// ---- a scripted prompt interface -------------------------------------------------------------
struct PromptScript {
    // Percent values and prompts go to lists of their own, so the first and last entries here can
    // be checked as the opening and closing of the window however many steps lie between.
    std::vector<std::string> events;
    std::vector<unsigned> percents;
    std::vector<unsigned> prompts;
    // What the player does when disc n is asked for; DN_PROMPT_CANCEL ends the install.
    std::function<int(unsigned)> onPrompt;
};
// The procedures below are plain function pointers without a context argument, so they reach the
// running test's script through this pointer. It must be set whenever they are installed.
PromptScript *s_script;

const DnPromptProcs s_scriptProcs = {
    [] { s_script->events.push_back("repair open"); },
    [](unsigned p) { s_script->events.push_back("repair " + std::to_string(p)); },
    [] { s_script->events.push_back("repair close"); },
    [] { s_script->events.push_back("disc open"); },
    [](unsigned p) { s_script->percents.push_back(p); },
    [](unsigned n) {
        // The prompt is recorded before the handler runs, so a handler that looks at
        // prompts.size() already counts the current one.
        s_script->prompts.push_back(n);
        // Without a handler each prompt cancels, which ends an install that would otherwise keep
        // asking for the disc.
        return s_script->onPrompt ? s_script->onPrompt(n) : (int)DN_PROMPT_CANCEL;
    },
    [] { return (BOOL)TRUE; },
    [] { s_script->events.push_back("disc close"); },
};

// Matches a part of a line, so the expected text need not cover whatever else the log puts around
// it.
bool Contains(const std::vector<std::string> &lines, const std::string &text) {
    for (const std::string &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Gives each test its own data and config directories, a scripted prompt interface and a sleep
// that only counts. The disc tests build on it with an archive that is already open.
class DnArchive : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_DATA_HOME", m_dir.File("data").c_str(), 1);
        // Only the config directory is made here. The disc tests open the archive without making
        // the data directory, while the lock test makes it by hand because it needs the file
        // before ArchiveOpen runs.
        mkdir(m_dir.File("config").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", m_dir.File("config").c_str(), 1);
        DownloadResetForTest();
        MainInstResetForTest();
        InstallResetForTest();
        MainInstInitialize();
        s_script = &m_script;
        DnSetPromptProcsForTest(&s_scriptProcs);
        // Counts the waits and adds up their lengths instead of sleeping; the lock test would
        // otherwise take 4.5 seconds. The counters are static because a lambda without captures
        // cannot reach the fixture.
        ArchiveSetSleepForTest([](unsigned ms) { ++s_sleeps, s_sleptMs += ms; });
        s_sleeps = s_sleptMs = 0;
    }
    void TearDown() override {
        DownloadResetForTest();
        DnSetPromptProcsForTest(nullptr);
        ArchiveSetSleepForTest(nullptr);
        MainInstResetForTest();
        InstallResetForTest();
        // Cleared only after the scripted procedures are uninstalled, since they dereference it
        // without a check.
        s_script = nullptr;
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string ArchivePath() const { return m_dir.File("data") + "/Veyrmont/Vy.dat"; }

    CTestDir m_dir;
    PromptScript m_script;
    static unsigned s_sleeps, s_sleptMs;
};
unsigned DnArchive::s_sleeps, DnArchive::s_sleptMs;

TEST_F(DnArchive, LockedArchiveIsTriedTenTimesThenReportedWithItsPath) {
    mkdir(m_dir.File("data").c_str(), 0700);
    mkdir((m_dir.File("data") + "/Veyrmont").c_str(), 0700);
    int fd = open(ArchivePath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // An flock belongs to the open file description, so a second open of the same file conflicts
    // with it even within one process.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);  // as another process would hold it
    {
        CTestLog log;
        EXPECT_FALSE(ArchiveOpen(TRUE));
        // Ten tries have nine gaps between them: there is no wait after the last failure, which
        // gives 9 x 500 = 4500 ms.
        EXPECT_EQ(s_sleeps, 9u);
        EXPECT_EQ(s_sleptMs, 9u * 500);
        EXPECT_TRUE(Contains(log.Take(), "The archive file \"" + ArchivePath() + "\" could not be opened"));
    }
    ArchiveClose();  // the failed open counted its reference too
    // This is the only descriptor of that open file, so closing it also drops the lock.
    close(fd);

    // Free again: it opens, private to the user; a second instance's reference keeps it open.
    ASSERT_TRUE(ArchiveOpen(TRUE));
    struct stat st;
    ASSERT_EQ(stat(ArchivePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ArchiveOpen(FALSE));
    // Two opens are outstanding, so this close only gives one reference back and the archive
    // object must survive. The close after it drops the last one, and only then is the archive
    // committed.
    ArchiveClose();
    EXPECT_NE(ArchiveGetObject(), nullptr);
    CTestLog log;
    ArchiveClose();
    EXPECT_TRUE(Contains(log.Take(), "committed and closed"));
    EXPECT_FALSE(FileHasDefaultArchive());
}

TEST_F(DnArchive, RepairWindowOnlyForARepairThatTakesMoreThanOneCall) {
    // The first call already reports the end of the work, so no window may flash up.
    ArchiveOnOpenProgress(7, 7);
    EXPECT_TRUE(m_script.events.empty());
    ArchiveOnOpenProgress(0, 3);
    ArchiveOnOpenProgress(1, 3);
    ArchiveOnOpenProgress(3, 3);
    // Progress is shown in 4096ths, rounded down: 1 of 3 gives 4096 / 3 = 1365, and 3 of 3 gives
    // 4096. Reaching the total also closes the window.
    EXPECT_EQ(m_script.events, (std::vector<std::string>{"repair open", "repair 0", "repair 1365",
                                                         "repair 4096", "repair close"}));
}

// ---- expansion -------------------------------------------------------------------------------

std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath(name));
}

struct ExpandCall {
    unsigned type;
    unsigned bytes;
};
std::vector<ExpandCall> s_expandCalls;
std::string s_expandOutput;
int s_expandResult;

// An expander is not told which type it was registered for, so each type gets its own instance,
// and the recorded number shows which one was called. Output and result come from the statics that
// the test sets beforehand.
template <unsigned Type>
int TestExpander(u32, unsigned bytes, const void *, TArray<u8> *newData, void **) {
    s_expandCalls.push_back({Type, bytes});
    newData->SetCount((unsigned)s_expandOutput.size());
    // An empty array may have no buffer, and memcpy must not be given a null pointer even for zero
    // bytes.
    if (!s_expandOutput.empty())
        memcpy(newData->Ptr(), s_expandOutput.data(), s_expandOutput.size());
    return s_expandResult;
}

// Replaces the process-wide table of expanders with recording ones for four types; the other types
// stay without one, so their handling can be tested too.
class DnBloat : public ::testing::Test {
protected:
    void SetUp() override {
        s_expandCalls.clear();
        s_expandOutput.clear();
        s_expandResult = 1;
        // The program registers real expanders: only the test's own are in place here.
        for (unsigned type = 0; type < DOWNLOAD_FILE_TYPES; ++type)
            DownloadRegisterExpander(type, nullptr);
        DownloadRegisterExpander(DOWNLOAD_FILE_MTEX, TestExpander<DOWNLOAD_FILE_MTEX>);
        DownloadRegisterExpander(DOWNLOAD_FILE_MAP, TestExpander<DOWNLOAD_FILE_MAP>);
        DownloadRegisterExpander(DOWNLOAD_FILE_MODEL, TestExpander<DOWNLOAD_FILE_MODEL>);
        DownloadRegisterExpander(DOWNLOAD_FILE_TERRAIN_TEX, TestExpander<DOWNLOAD_FILE_TERRAIN_TEX>);
    }
    void TearDown() override {
        for (unsigned type = 0; type < DOWNLOAD_FILE_TYPES; ++type)
            DownloadRegisterExpander(type, nullptr);
        // The table outlives the test, so the program's own registrations are put back for the
        // tests that follow.
        ProgramRegisterModules();
    }
    // -> failed; the expanded output in *out.
    static BOOL Bloat(const std::string &data, std::string *out = nullptr) {
        // Starts as neither TRUE nor FALSE, so the comparison in the table test notices if
        // DownloadBloat never sets it.
        BOOL failed = 2;
        TArray<u8> newData;
        // The id 0x1234 has no other use than to be found again in the mismatch message.
        DownloadBloat(0x1234, (unsigned)data.size(), data.data(), &failed, &newData, nullptr);
        if (out)
            out->assign((const char *)newData.Ptr(), newData.Count());
        return failed;
    }
};

TEST_F(DnBloat, FilesAreToldApartByTheirFirstBytes) {
    struct Case {
        const char *name;
        // The texture case passes its length explicitly, because a string built from the bare
        // literal would stop at the first zero byte. Three bytes are too few for a four-byte tag,
        // so "MTE" counts as plain.
        std::string data;
        unsigned type;
        // A missing expander is not a failure by itself: plain files and riff 8 pass without one,
        // while server maps, model 5 and the invalid kinds fail.
        BOOL failed;
        u32 flags;
    } cases[] = {
        {"3 bytes", "MTE", DOWNLOAD_FILE_PLAIN, FALSE, 0},
        {"plain", "hello, archive", DOWNLOAD_FILE_PLAIN, FALSE, 0},
        {"texture", std::string("MTEX\0\0\0\0", 8), DOWNLOAD_FILE_MTEX, FALSE, 0},
        {"terrain texture", "MTTX", DOWNLOAD_FILE_TERRAIN_TEX, FALSE, 0},
        {"server map", Fixture("Riff/Type1.riff"), DOWNLOAD_FILE_SERVER_MAP, TRUE, 0},
        {"model", Fixture("Riff/Type2.riff"), DOWNLOAD_FILE_MODEL, FALSE, 0},
        {"map", Fixture("Riff/Type3.riff"), DOWNLOAD_FILE_MAP, FALSE, 3},
        {"riff 4", Fixture("Riff/Type4.riff"), DOWNLOAD_FILE_INVALID, TRUE, 0},
        {"model 5 without expander", Fixture("Riff/Type5.riff"), DOWNLOAD_FILE_MODEL5, TRUE, 0},
        {"riff 6", Fixture("Riff/Type6.riff"), DOWNLOAD_FILE_INVALID, TRUE, 0},
        {"riff 7", Fixture("Riff/Type7.riff"), DOWNLOAD_FILE_INVALID, TRUE, 0},
        {"riff 8", Fixture("Riff/Type8.riff"), DOWNLOAD_FILE_RIFF8, FALSE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.empty());
        EXPECT_EQ(DownloadGetFileType((unsigned)c.data.size(), c.data.data()), c.type);
        EXPECT_EQ(DownloadGetBloatFlags((unsigned)c.data.size(), c.data.data()), c.flags);
        s_expandCalls.clear();
        EXPECT_EQ(Bloat(c.data), c.failed);
        bool expanded = c.type == DOWNLOAD_FILE_MTEX || c.type == DOWNLOAD_FILE_MAP ||
                        c.type == DOWNLOAD_FILE_MODEL || c.type == DOWNLOAD_FILE_TERRAIN_TEX;
        // Stops the test on a wrong count, as the next check reads element 0.
        ASSERT_EQ(s_expandCalls.size(), expanded ? 1u : 0u);
        if (expanded) {
            EXPECT_EQ(s_expandCalls[0].type, c.type);
        }
    }
}

TEST_F(DnBloat, ResultsOfTheExpanders) {
    // A terrain texture counts as expanded even when nothing came out.
    s_expandResult = 0;
    EXPECT_FALSE(Bloat("MTTX"));
    // Any other failing expander fails the file.
    EXPECT_TRUE(Bloat("MTEX1234"));

    // Output that keeps the received bytes in front is fine; altered output is logged, kept.
    s_expandResult = 1;
    s_expandOutput = "MTEX1234 and more";
    CTestLog log;
    std::string out;
    EXPECT_FALSE(Bloat("MTEX1234", &out));
    EXPECT_FALSE(Contains(log.Take(), "Bloating mismatch"));
    // The seventh byte differs from what was received, 'X' for '3'. This is logged but is no
    // failure, and the altered output is what the caller gets.
    s_expandOutput = "MTEX12X4 and more";
    EXPECT_FALSE(Bloat("MTEX1234", &out));
    EXPECT_EQ(out, s_expandOutput);
    EXPECT_TRUE(Contains(log.Take(), "Bloating mismatch 0x1234 type 1"));
    // Output shorter than the received data, 4 bytes against 8, cannot hold all of it in front and
    // so counts as a mismatch too.
    s_expandOutput = "MTEX";
    EXPECT_FALSE(Bloat("MTEX1234", &out));
    EXPECT_TRUE(Contains(log.Take(), "Bloating mismatch 0x1234 type 1"));
}

// ---- disc install ----------------------------------------------------------------------------

struct ManifestLine {
    u32 id;
    unsigned stream;
    unsigned bytes;
    u32 crc;
    bool secondDisc;
};

std::vector<ManifestLine> DiscManifest() {
    std::vector<ManifestLine> out;
    std::istringstream in(Fixture("Disc/Manifest.txt"));
    std::string word;
    // The leading word of a line only drives the loop and is dropped, as is the field after the
    // id. Id and checksum are hexadecimal, stream and size decimal, so the base is switched within
    // the line.
    while (in >> word) {
        ManifestLine line;
        std::string lowest;
        in >> std::hex >> line.id >> lowest >> std::dec >> line.stream >> line.bytes >> std::hex >>
            line.crc >> std::dec;
        // These two ids are the ones that must be missing after an install from disc 1 alone.
        line.secondDisc = line.id == 0x12 || line.id == 0x13;
        out.push_back(line);
    }
    return out;
}

class DnDisc : public DnArchive {
protected:
    void SetUp() override {
        // The base comes first: it points the data directory into the test's own folder before the
        // archive is opened there.
        DnArchive::SetUp();
        mkdir(m_dir.File("series").c_str(), 0700);
        mkdir(m_dir.File("series/disc").c_str(), 0700);
        ASSERT_TRUE(ArchiveOpen(TRUE));
    }
    void TearDown() override {
        // Gives back the reference taken in SetUp before the base resets the modules and the
        // environment.
        ArchiveClose();
        DnArchive::TearDown();
    }
    void Record(const std::string &disc) {
        // Records where the disc is found. Without the "CD" value DiscInstall has nothing to do
        // and succeeds without a window.
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
        ASSERT_TRUE(OsRegSetString(key, u"Path", TestU16(m_dir.File("Vy")).c_str()));
        ASSERT_TRUE(OsRegSetString(key, u"CD", TestU16(disc).c_str()));
        OsRegCloseKey(key);
    }
    // Puts a disc in the drive: its description and its archive (under the name of disc n).
    void Insert(const std::string &ini, const char *fixture, unsigned n) {
        // The description lies one level above the archives: the recorded disc path is
        // series/disc, and CDROM.ini is in series.
        TestWriteFile(m_dir.File("series/CDROM.ini"), ini);
        // Takes the previous disc out, so that its archive cannot be found beside the new one.
        for (const char *name : {"Vy.dat", "Vy2.dat", "Vy3.dat"})
            unlink((m_dir.File("series/disc/") + name).c_str());
        // Disc 1 has no number in its name: 1 gives Vy.dat, 2 gives Vy2.dat. The contents are
        // chosen separately, so disc 3 can carry the fixture of disc 2.
        std::string name = n == 1 ? "Vy.dat" : "Vy" + std::to_string(n) + ".dat";
        TestWriteFile(m_dir.File("series/disc/") + name, Fixture(fixture));
    }
    // Files of the local archive against the manifest (second-disc files when wanted).
    void ExpectFiles(bool secondDisc) {
        for (const ManifestLine &line : DiscManifest()) {
            SCOPED_TRACE(line.id);
            HFile file = FileOpenArchiveStream(nullptr, line.id, line.stream, FILE_OPEN_READ, nullptr);
            if (line.secondDisc && !secondDisc) {
                EXPECT_EQ(file, nullptr);
                if (file)
                    HandleClose(file);
                continue;
            }
            ASSERT_NE(file, nullptr);
            unsigned bytes = 0;
            const void *data = FileRead(file, &bytes);
            EXPECT_EQ(bytes, line.bytes);
            // Size and checksum together show that the stored stream unpacks to the bytes the
            // manifest describes.
            EXPECT_EQ(crc32(0, (const Bytef *)data, bytes), line.crc);
            FileReleaseData(file, data);
            HandleClose(file);
        }
    }
    std::string UserReg() { return TestReadFile(m_dir.File("config") + "/Marrowin/user.reg"); }
};

// Bytes holds this disc's share and the series total: 4552 + 5040 + 4552 = 14144 over the three
// discs. Disc holds the number and the count.
const char kDisc1Of3[] = "[CDROM]\nBytes = 4552, 14144\nDisc = 1, 3\nChapter = 3\n";
const char kDisc2Of3[] = "[CDROM]\nBytes = 5040, 14144\nDisc = 2, 3\nChapter = 3\n";
const char kDisc3Of3[] = "[CDROM]\nBytes = 4552, 14144\nDisc = 3, 3\nChapter = 3\n";

TEST_F(DnDisc, ASeriesIsCopiedDiscByDiscAskingUntilTheRightDiscIsOffered) {
    Record(m_dir.File("series/disc"));
    // Nothing in the drive at first; later disc 2 is offered again while disc 3 is asked for.
    unsigned offer = 0;
    // Steps through the offers by call count, not by disc number, so it can answer the same
    // request differently the second time. A fifth prompt cancels, which keeps a failing install
    // from asking forever.
    m_script.onPrompt = [&](unsigned n) {
        switch (offer++) {
        case 0: EXPECT_EQ(n, 1u); Insert(kDisc1Of3, "Disc/Vy.dat", 1); break;
        case 1: EXPECT_EQ(n, 2u); Insert(kDisc2Of3, "Disc/Vy2.dat", 2); break;
        case 2: EXPECT_EQ(n, 3u); Insert(kDisc2Of3, "Disc/Vy2.dat", 2); break;
        case 3: EXPECT_EQ(n, 3u); Insert(kDisc3Of3, "Disc/Vy2.dat", 3); break;
        default: return (int)DN_PROMPT_CANCEL;
        }
        return (int)DN_PROMPT_RETRY;
    };
    EXPECT_TRUE(DiscInstall());
    EXPECT_EQ(m_script.prompts, (std::vector<unsigned>{1, 2, 3, 3}));
    EXPECT_EQ(m_script.events.front(), "disc open");
    EXPECT_EQ(m_script.events.back(), "disc close");
    ExpectFiles(true);
    ASSERT_FALSE(m_script.percents.empty());
    // Progress runs over the whole series, so it must not fall back when the next disc starts.
    for (size_t i = 1; i < m_script.percents.size(); ++i)
        EXPECT_GE(m_script.percents[i], m_script.percents[i - 1]);
    EXPECT_LE(m_script.percents.back(), 100u);
    EXPECT_NE(UserReg().find("\"Chapter 3\"=\"1\""), std::string::npos) << UserReg();
}

TEST_F(DnDisc, ADescriptionWithoutKeysIsDiscOneOfOneChapterZero) {
    Record(m_dir.File("series/disc"));
    // A missing Bytes key is accepted, unlike a stated total of 0, which the refusal test shows
    // being turned down.
    Insert("[CDROM]\n", "Disc/Vy.dat", 1);
    EXPECT_TRUE(DiscInstall());
    EXPECT_TRUE(m_script.prompts.empty());
    ExpectFiles(false);
    EXPECT_NE(UserReg().find("\"Chapter 0\"=\"1\""), std::string::npos) << UserReg();
}

TEST_F(DnDisc, CancelsAndRefusals) {
    // No disc path recorded: nothing to do, no window.
    EXPECT_TRUE(DiscInstall());
    EXPECT_TRUE(m_script.events.empty());

    // A cancelled prompt fails the install and records no chapter.
    Record(m_dir.File("series/disc"));
    // The drive is still empty and no handler is set, so the first prompt is cancelled.
    EXPECT_FALSE(DiscInstall());
    EXPECT_EQ(m_script.prompts, (std::vector<unsigned>{1}));
    EXPECT_EQ(UserReg().find("Chapter"), std::string::npos);

    // A disc whose series total leaves no room for it is refused and asked for again.
    m_script.prompts.clear();
    // The disc claims 4552 bytes of a series of 0, so its share exceeds the total.
    Insert("[CDROM]\nBytes = 4552, 0\n", "Disc/Vy.dat", 1);
    CTestLog log;
    EXPECT_FALSE(DiscInstall());
    EXPECT_EQ(m_script.prompts, (std::vector<unsigned>{1}));
    EXPECT_TRUE(Contains(log.Take(), "Disc 1 refused"));
    EXPECT_FALSE(FileExists(nullptr, 0x10, 0));

    // A disc whose archive holds no files is refused the same way.
    m_script.prompts.clear();
    Insert("[CDROM]\n", "Disc/Vy.dat", 1);
    const std::string blank = m_dir.File("series/disc/Vy.dat");
    // The fixture archive just inserted has to go first, so that the open below creates a new
    // archive with nothing in it.
    unlink(blank.c_str());
    HArchive empty = FileOpenArchive(TestU16(blank).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    HandleClose(empty);
    ExeFileWaitClosedForTest(TestU16(blank).c_str());
    EXPECT_FALSE(DiscInstall());
    EXPECT_EQ(m_script.prompts, (std::vector<unsigned>{1}));
    EXPECT_TRUE(Contains(log.Take(), "Disc 1 refused: its archive holds no files"));
    EXPECT_EQ(UserReg().find("Chapter"), std::string::npos);
}

// A stream that fails its check on the disc is not copied, and the chapter is not recorded.
TEST_F(DnDisc, ADamagedStreamLeavesTheChapterUnrecorded) {
    Record(m_dir.File("series/disc"));
    Insert("[CDROM]\n", "Disc/Vy.dat", 1);
    const std::string path = m_dir.File("series/disc/Vy.dat");
    TArray<ArchiveFileRecord> files;
    HArchive disc = FileOpenArchive(TestU16(path).c_str(), FILE_OPEN_READ, nullptr, nullptr);
    ASSERT_NE(disc, nullptr);
    // The records give the place of each stream in the file, so the damage can be put inside
    // stream data and leave the archive's own tables readable.
    ExeArchiveEnumFiles(FileGetImpl(disc), &files);
    HandleClose(disc);
    ExeFileWaitClosedForTest(TestU16(path).c_str());
    ASSERT_GT(files.Count(), 0u);
    std::string bytes = TestReadFile(path);
    // Changes one byte in the middle of the first stream; a stream of 100 bytes at offset 512
    // would be hit at 562. XOR with a nonzero value changes the byte whatever it was.
    bytes[files[0].offset + files[0].bytes / 2] ^= 0x5a;
    TestWriteFile(path, bytes);
    CTestLog log;
    // Unlike a cancelled prompt, a damaged stream does not fail the install; it shows only in the
    // log and in the missing chapter entry.
    EXPECT_TRUE(DiscInstall());
    EXPECT_TRUE(Contains(log.Take(), "not copied"));
    EXPECT_EQ(UserReg().find("Chapter"), std::string::npos);
}

// Byte counts past 4 GiB, and a wrong disc in the drive first: the series is the one of the disc
// asked for.
TEST_F(DnDisc, ALargeSeriesAfterAWrongFirstDisc) {
    Record(m_dir.File("series/disc"));
    // This disc belongs to another series, with two discs and chapter 4. Recording chapter 3 at
    // the end shows that its description was not taken over.
    Insert("[CDROM]\nBytes = 100, 200\nDisc = 2, 2\nChapter = 4\n", "Disc/Vy2.dat", 2);
    // The total does not fit in 32 bits: 7500000000 would wrap to 3205032704, and progress
    // measured against that could pass 100 percent.
    const char *big[] = {"[CDROM]\nBytes = 2500000000, 7500000000\nDisc = 1, 3\nChapter = 3\n",
                         "[CDROM]\nBytes = 2500000000, 7500000000\nDisc = 2, 3\nChapter = 3\n",
                         "[CDROM]\nBytes = 2500000000, 7500000000\nDisc = 3, 3\nChapter = 3\n"};
    m_script.onPrompt = [&](unsigned n) {
        // The current prompt is already in the list, so a fourth one cancels. The range check also
        // keeps big[n - 1] within its three entries.
        if (n < 1 || n > 3 || m_script.prompts.size() > 3)
            return (int)DN_PROMPT_CANCEL;
        Insert(big[n - 1], n == 1 ? "Disc/Vy.dat" : "Disc/Vy2.dat", n);
        return (int)DN_PROMPT_RETRY;
    };
    EXPECT_TRUE(DiscInstall());
    EXPECT_EQ(m_script.prompts, (std::vector<unsigned>{1, 2, 3}));
    for (unsigned percent : m_script.percents)
        EXPECT_LE(percent, 100u);
    EXPECT_NE(UserReg().find("\"Chapter 3\"=\"1\""), std::string::npos) << UserReg();
}

}  // namespace
