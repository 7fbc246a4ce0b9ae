// Decoding coded strings from string files written by Tools/MakeStringFile.py: loading, caching
// and unloading, polling, cancelling, record forms and damaged files.
#include "Engine/Text/TextDecode.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Base/Crypt/CptApi.h"
#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace {

// Passed to the tool as --count and to the decoder with the download procedure, and the two must
// agree: the first registered file holds ids 0 to 3, the second 4 to 7.
constexpr unsigned kStrings = 4;  // strings per file

// The texts a result procedure received, in order.
struct Results {
    std::vector<std::string> texts;
};

// The address of the Results is the request's param, so it also tells requests apart when
// TextDecodeCancel is given OnText. It must outlive each request that can still complete.
void OnText(void *param, const char16_t *text) {
    ((Results *)param)->texts.push_back(TextUtf8(text));
}

std::vector<u32> s_downloads;
void RecordDownload(unsigned fileId) {
    s_downloads.push_back(fileId);
}

// A coded string of one id segment carrying a key (written with at least two digits, so its first
// word has the continuation bit).
std::u16string KeyedId(unsigned id, u64 key) {
    TArray<char16_t> words;
    TextWriteValue(&words, id);
    std::vector<unsigned> digits;
    // Digits go in front, so the highest comes first. A key of 0 yields none here and gets both
    // from the padding below; a key of 5 becomes 0, 5, with its value unchanged.
    for (u64 v = key; v; v /= TEXT_VALUE_RADIX)
        digits.insert(digits.begin(), (unsigned)(v % TEXT_VALUE_RADIX));
    while (digits.size() < 2)
        digits.insert(digits.begin(), 0u);
    for (size_t i = 0; i < digits.size(); ++i)
        words.Add((char16_t)(WORD_VALUE_BASE + digits[i] +
                             (i + 1 < digits.size() ? WORD_BIT_MORE : 0)));
    return std::u16string(words.Ptr(), words.Count()) + u'\0';
}

class TextDecodeTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        s_downloads.clear();
    }
    // Handles from Preload are closed while the context still exists. The archive serves as the
    // default one, so it is closed after the base class has taken the context down, and m_dir
    // outlasts both.
    void TearDown() override {
        for (auto &[path, file] : m_preloads)
            HandleClose(file);
        m_preloads.clear();
        TextReleaseBuffers();
        PropContextTest::TearDown();
        if (m_archive) {
            HandleClose(m_archive);
            ExeFileWaitClosedForTest(TestU16(m_dir.File("local.dat")).c_str());
        }
    }

    // Writes the string file name from table rows "id<TAB>form<TAB>text" with the tool.
    std::string MakeFile(const char *name, const std::vector<std::string> &rows, u32 first = 0,
                         std::vector<std::string> extra = {}) {
        std::string table = m_dir.File((std::string(name) + ".txt").c_str());
        std::string out = m_dir.File(name);
        std::string text;
        for (const std::string &row : rows)
            text += row + "\n";
        TestWriteFile(table, text);
        std::string script = std::string(VY_SOURCE_DIR) + "/Tools/MakeStringFile.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, table, out, "--count",
                                          std::to_string(kStrings), "--first",
                                          std::to_string(first)};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers lead into the strings of args, so args must not change from here until the
        // spawn. posix_spawn needs the null entry to find the end of the list.
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid;
        int status = -1;
        EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        waitpid(pid, &status, 0);
        // A raw status of 0 means a normal exit with code 0. EXPECT is used because ASSERT cannot
        // leave a function that returns a value.
        EXPECT_EQ(status, 0) << name;
        return out;
    }

    // Registers one language's files (paths outlive the context: they are copied anyway).
    void Register(LANGUAGE language, const std::vector<std::string> &paths) {
        // A context gets the procedure and the strings-per-file count once, before its first
        // files, while Register runs once per language. Tests that make a context of their own
        // clear the flag, so that the new context gets them too.
        if (!m_registered) {
            TextSetDownloadProc(RecordDownload, kStrings);
            m_registered = true;
        }
        std::vector<std::u16string> wide;
        for (const std::string &path : paths)
            wide.push_back(TestU16(path));
        // Taken in a second loop, after wide has its final size: growth moves the strings, and a
        // short one keeps its characters inside itself, so earlier pointers would dangle.
        std::vector<const char16_t *> ptrs;
        for (const std::u16string &w : wide)
            ptrs.push_back(w.c_str());
        TextSetLanguageFiles(language, (unsigned)ptrs.size(), ptrs.data());
    }

    // Loads the file through a handle of the test's own, so the decoder's open finds it ready.
    void Preload(const std::string &path) {
        // The data is released at once; the open handle in m_preloads is what keeps the file ready
        // until Unload or TearDown. If the open fails, ASSERT returns from this helper only and
        // the test goes on.
        HFile file = FileOpen(TestU16(path).c_str(), FILE_OPEN_READ, nullptr);
        ASSERT_NE(file, nullptr) << path;
        unsigned bytes;
        FileReleaseData(file, FileRead(file, &bytes));
        m_preloads[path] = file;
    }
    void Unload(const std::string &path) {
        // The path must have been preloaded, as operator[] would otherwise add a null handle and
        // pass that on.
        HandleClose(m_preloads[path]);
        m_preloads.erase(path);
    }

    // The result of decoding coded, when it comes before TextDecodeAsync returns ("<pending>"
    // otherwise; the request stays).
    std::string DecodeNow(const char16_t *coded, Results *results) {
        size_t before = results->texts.size();
        TextDecodeAsync(coded, OnText, results);
        return results->texts.size() > before ? results->texts.back() : "<pending>";
    }

    // Steps the cache until results holds count texts; the loads finish on the worker threads.
    void UpdateUntil(const Results &results, size_t count, unsigned stepMs) {
        // The pass limit turns a load that never ends into a failed assertion instead of a hang,
        // and the yield gives the workers time to run. Extra texts fail too, as the count must
        // match exactly.
        for (unsigned i = 0; i < 1000000 && results.texts.size() < count; ++i) {
            TextUpdate(stepMs);
            sched_yield();
        }
        ASSERT_EQ(results.texts.size(), count);
    }

    CTestDir m_dir;
    std::map<std::string, HFile> m_preloads;
    HArchive m_archive = nullptr;
    bool m_registered = false;
};

TEST_F(TextDecodeTest, PluralTemplatesInEnglishAndFrench) {
    std::string en = MakeFile("en", {"1\tutf16\t%num1% item[s]"});
    std::string fr = MakeFile("fr", {"1\tutf16\t%num1% objet[s]"});
    Register(LANGUAGE_ENGLISH, {en});
    Register(LANGUAGE_FRENCH, {fr});
    Preload(en);
    Preload(fr);
    const std::pair<u32, const char *> cases[][2] = {
        {{1, "1 item"}, {1, "1 objet"}},
        {{2, "2 items"}, {2, "2 objets"}},
        {{1234, "1,234 items"}, {1234, "1.234 objets"}},
    };
    Results results;
    for (const auto &row : cases) {
        TextSetLanguage(LANGUAGE_ENGLISH);
        EXPECT_EQ(DecodeNow(TextEncode(1, TEXT_PARAM_NUM_1, row[0].first, 0), &results),
                  row[0].second);
        TextSetLanguage(LANGUAGE_FRENCH);
        EXPECT_EQ(DecodeNow(TextEncode(1, TEXT_PARAM_NUM_1, row[1].first, 0), &results),
                  row[1].second);
    }
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_FRENCH);
}

TEST_F(TextDecodeTest, NestedParametersDecodeInnermostFirstAndCachedDecodesCompleteAtOnce) {
    std::string path = MakeFile("en", {"0\tutf16\tTake %str1%.", "1\tutf16\t[the] %str1%",
                                       "2\tutf16\tsword"});
    Register(LANGUAGE_ENGLISH, {path});
    // Built from the inside out: id 2 gives "sword", id 1 turns it into "[the] sword" and so "the
    // sword", and id 0 puts that into "Take %str1%.".
    const char16_t *inner = TextEncodeId(2);
    const char16_t *middle = TextEncode(1, TEXT_PARAM_CODED_1, inner, 0);
    const char16_t *coded = TextEncode(0, TEXT_PARAM_CODED_1, middle, 0);
    Results results;
    TextDecodeAsync(coded, OnText, &results);
    UpdateUntil(results, 1, 0);
    EXPECT_EQ(results.texts[0], "Take the sword.");

    // Every string is cached now: the file is gone and the text still comes before the return.
    unlink(path.c_str());
    EXPECT_EQ(DecodeNow(coded, &results), "Take the sword.");
}

TEST_F(TextDecodeTest, CancelMatchesProcedureAndParamAndTheStringsStillLoad) {
    std::string path = m_dir.File("en");
    Register(LANGUAGE_ENGLISH, {path});
    Results a, b, c;
    TextDecodeAsync(TextEncodeId(1), OnText, &a);
    TextDecodeAsync(TextEncodeId(2), OnText, &a);
    TextDecodeAsync(TextEncodeId(1), OnText, &b);
    // Drops both requests that carry &a. The one for &b asks for the same id 1 with the same
    // procedure, so matching by procedure or by id alone would lose it.
    TextDecodeCancel(OnText, &a);

    MakeFile("en", {"1\tutf16\tone", "2\tutf16\ttwo"});
    Preload(path);
    TextUpdate(1);
    EXPECT_TRUE(a.texts.empty());
    EXPECT_EQ(b.texts, std::vector<std::string>{"one"});
    Unload(path);
    unlink(path.c_str());
    // The one request for id 2 was cancelled before the file appeared. The file is gone again, so
    // "two" has to come from the cache, which shows it was loaded anyway.
    EXPECT_EQ(DecodeNow(TextEncodeId(2), &c), "two");
}

TEST_F(TextDecodeTest, ADestroyedContextFreesPendingRequestsWithoutCallingThem) {
    Results results, cancelled;
    {
        // Lives in the inner block so that it is destroyed with a request still pending, while
        // both Results outlive it and would record a stray call.
        CTestPropContext context;
        m_registered = false;
        Register(LANGUAGE_ENGLISH, {m_dir.File("missing")});
        TextDecodeAsync(TextEncodeId(1), OnText, &results);
        TextDecodeAsync(TextEncodeId(2), OnText, &cancelled);
        TextDecodeCancel(OnText, &cancelled);
        TextUpdate(100);
    }
    EXPECT_TRUE(results.texts.empty());
    EXPECT_TRUE(cancelled.texts.empty());
}

TEST_F(TextDecodeTest, StringsUnloadAfterSixtySecondsUnusedButNeverWhilePending) {
    // Both sides of the limit: after 60,000 ms idle the string is still cached and reads "old";
    // one ms more unloads it, and the next decode reads the file again and gets "new".
    for (unsigned idle : {60000u, 60001u}) {
        CTestPropContext context;
        m_registered = false;
        std::string path = MakeFile("en", {"1\tutf16\told"});
        Register(LANGUAGE_ENGLISH, {path});
        Preload(path);
        Results results;
        EXPECT_EQ(DecodeNow(TextEncodeId(1), &results), "old");
        Unload(path);
        // A second read of the file would see the new text.
        MakeFile("en", {"1\tutf16\tnew"});
        Preload(path);
        TextUpdate(idle);
        EXPECT_EQ(DecodeNow(TextEncodeId(1), &results), idle == 60000 ? "old" : "new") << idle;
        Unload(path);
    }

    // A string waiting for its file past the expiry time is delivered when the file comes.
    m_registered = false;
    std::string path = m_dir.File("late");
    // The loop registered its files in contexts of its own, now destroyed, so the fixture's
    // context is set up here for the first time.
    Register(LANGUAGE_ENGLISH, {path});
    Results results;
    EXPECT_EQ(DecodeNow(TextEncodeId(3), &results), "<pending>");
    TextUpdate(59900);
    MakeFile("late", {"3\tutf16\tlate"});
    Preload(path);
    TextUpdate(101);  // cache clock 60,001; the poll time crosses 59,904 + 128
    EXPECT_EQ(results.texts, std::vector<std::string>{"late"});
}

TEST_F(TextDecodeTest, FilesArePolledAt32MsBoundariesThenAt128) {
    std::string early = m_dir.File("early");
    // Neither file exists at first. The second request, for id 5, falls in the range 4 to 7 and so
    // waits for this file, not for early.
    std::string later = m_dir.File("later");
    Register(LANGUAGE_ENGLISH, {early, later});
    Results first, second;
    TextDecodeAsync(TextEncodeId(1), OnText, &first);
    TextDecodeAsync(TextEncodeId(kStrings + 1), OnText, &second);
    TextUpdate(10);  // both polled: their time was 0

    MakeFile("early", {"1\tutf16\tearly"});
    Preload(early);
    TextUpdate(21);  // 31: no boundary
    EXPECT_TRUE(first.texts.empty());
    TextUpdate(1);  // 32
    EXPECT_EQ(first.texts, std::vector<std::string>{"early"});

    TextUpdate(250);  // 282
    MakeFile("later", {std::to_string(kStrings + 1) + "\tutf16\tlater"}, kStrings);
    Preload(later);
    // From 282 to 383 the clock passes 288, 320 and 352, which would have polled at the 32 ms
    // spacing. The next multiple of 128 is 384.
    TextUpdate(101);  // 383: past 256 only multiples of 128 count
    EXPECT_TRUE(second.texts.empty());
    TextUpdate(1);  // 384
    EXPECT_EQ(second.texts, std::vector<std::string>{"later"});
    EXPECT_TRUE(s_downloads.empty());  // plain paths are not downloaded
}

TEST_F(TextDecodeTest, AMissingArchiveFileIsDownloadedOnceAndItsWaitersAreNotLeftWaiting) {
    m_archive = FileOpenArchive(TestU16(m_dir.File("local.dat")).c_str(),
                                FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(m_archive, nullptr);
    // The default archive is set outside event contexts, as at start-up.
    PropContextSet(nullptr);
    FileSetDefaultArchive(m_archive);
    PropContextSet(Context());
    char16_t pseudo[3];
    FileMakeArchivePath(77, pseudo);
    std::u16string pseudoPath(pseudo, 3);
    const char16_t *paths[] = {pseudoPath.c_str()};
    TextSetDownloadProc(RecordDownload, kStrings);
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);

    CTestLog log;
    Results waiting, later;
    TextDecodeAsync(TextEncodeId(1), OnText, &waiting);
    EXPECT_EQ(s_downloads, std::vector<u32>{77});
    // The steps add up to TEXT_FILE_WAIT_MS, rounded up to a multiple of 16, and the waiter must
    // still be pending then. The two 200 ms steps below each cross a multiple of 128, and by their
    // end the wait is given up with an empty text.
    for (unsigned ms = 0; ms < TEXT_FILE_WAIT_MS; ms += 16)
        TextUpdate(16);
    EXPECT_TRUE(waiting.texts.empty());
    TextUpdate(200);
    TextUpdate(200);
    EXPECT_EQ(waiting.texts, std::vector<std::string>{""});
    unsigned logged = 0;
    for (const std::string &line : log.Take())
        logged += line.find("not available") != std::string::npos;
    EXPECT_EQ(logged, 1u);

    std::string content = TestReadFile(MakeFile("en", {"1\tutf16\tarrived"}));
    HFile file = FileOpen(pseudo, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, content.data(), (unsigned)content.size());
    HandleClose(file);
    TextDecodeAsync(TextEncodeId(1), OnText, &later);
    // The earlier empty result did not settle the id for good: a new request finds the file. Steps
    // of 128 ms cross a polling boundary on each pass.
    UpdateUntil(later, 1, 128);
    EXPECT_EQ(later.texts[0], "arrived");
    EXPECT_EQ(s_downloads, std::vector<u32>{77});
}

TEST_F(TextDecodeTest, RecordForms) {
    // The key bytes the tool enciphers with are those the decoder derives from the segment's key.
    constexpr u64 key = 0x0123456789ABCDEFull;
    // Lowest byte first: keyBytes starts EF, CD, AB. The derived bytes go into the table row as
    // hex, so the tool enciphers with what the decoder must arrive at from the segment's key.
    u8 keyBytes[8];
    for (unsigned i = 0; i < 8; ++i)
        keyBytes[i] = (u8)(key >> (8 * i));
    TArray<u8> derived;
    CryptKeyDerive(CPT_ALG_RC4, 0, 8, keyBytes, &derived);
    std::string keyHex;
    for (u8 byte : derived) {
        char hex[3];
        snprintf(hex, sizeof(hex), "%02x", byte);
        keyHex += hex;
    }
    // Row 0 is read from the low bits up: a1 0d is 0x0DA1 = 27 * 128 + 33. Codes 33, 0x61 and 0x62
    // come out as base + code - 32, so 33 with base 0x41 gives 0x42, 'B', and 0x61 with base 0
    // gives 0x41, 'A'. The last byte of row 1 has no partner and counts as 0x0062.
    std::string path = MakeFile("en", {
        "0\traw 0x41 7\ta10d",                 // codes 33 and 27: 'B' and a blank
        "1\traw 0 16\t610062",                 // odd 16-bit payload: codes 0x61, 0x62
        "2\tutf16 rc4 " + keyHex + "\tSecret \\u00e9",
        "3\tutf16\tline\\nbreak",
    });
    std::string packed = MakeFile("packed", {
        "4\tpacked 7 0x41\tBIG 12, \"deal\"!",
        "5\tpacked 16 0x20\t\\u4e2d (\\u6587)",
        "6\tutf16\ttab\\there",
    }, kStrings);
    Register(LANGUAGE_ENGLISH, {path, packed});
    Preload(path);
    Preload(packed);
    std::u16string keyed = KeyedId(2, key);
    std::u16string wrongKey = KeyedId(2, key + 1);
    const std::pair<const char16_t *, const char *> cases[] = {
        {TextEncodeId(0), "B "},
        {TextEncodeId(1), "AB"},
        {keyed.c_str(), "Secret \xc3\xa9"},
        {TextEncodeId(3), "line\nbreak"},
        {TextEncodeId(7), ""},  // the 6-byte empty record
        {TextEncodeId(4), "BIG 12, \"deal\"!"},
        {TextEncodeId(5), "\xe4\xb8\xad (\xe6\x96\x87)"},
    };
    Results results;
    for (const auto &[coded, text] : cases)
        EXPECT_EQ(DecodeNow(coded, &results), text) << TextHex(coded);
    // Runs after the right key has decoded id 2, so text kept from that decode must not be handed
    // out for another key.
    EXPECT_NE(DecodeNow(wrongKey.c_str(), &results), "Secret \xc3\xa9");
}

TEST_F(TextDecodeTest, ControlCharactersAreRefusedWithTheirDump) {
    std::string path = MakeFile("en", {"1\tutf16\ttab\\there now", "2\tutf16\tsay %str1%"});
    Register(LANGUAGE_ENGLISH, {path});
    Preload(path);
    Results results;
    CTestLog log;
    // One tab refuses the whole text, not just that unit. The dump has eight units a line: "tab",
    // 0009 and "here" fill the first, " now" the second.
    EXPECT_EQ(DecodeNow(TextEncodeId(1), &results), "");
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Invalid string:",
                                                     "0074 0061 0062 0009 0068 0065 0072 0065 ",
                                                     "0020 006e 006f 0077 "}));
    // A literal parameter from a server with a unit below 32 other than a newline.
    EXPECT_EQ(DecodeNow(TextEncode(2, TEXT_PARAM_LITERAL_1, u"a\x1f", 0), &results), "");
    EXPECT_EQ(log.Take(), (std::vector<std::string>{"Invalid string:",
                                                     "0073 0061 0079 0020 0061 001f "}));
}

TEST_F(TextDecodeTest, DamagedFilesAreLoggedAndEveryWaiterCompletes) {
    struct Case {
        const char *name;
        std::vector<std::string> rows;
        std::vector<std::string> extra;
    };
    // All four cases go wrong at string 1, the second of the three. String 0 before it must still
    // read, and string 2 after it reads as empty.
    const Case cases[] = {
        {"bits0", {"0\tutf16\tzero", "1\traw 0 0\t4142", "2\tutf16\ttwo"}, {}},
        {"bytes3", {"0\tutf16\tzero", "1\tutf16 bytes 3\tx", "2\tutf16\ttwo"}, {}},
        {"bytesBig", {"0\tutf16\tzero", "1\tutf16 bytes 900\tx", "2\tutf16\ttwo"}, {}},
        {"cut", {"0\tutf16\tzero", "1\tutf16\tone", "2\tutf16\ttwo"}, {"--truncate", "20"}},
    };
    for (const Case &c : cases) {
        CTestPropContext context;
        m_registered = false;
        std::string path = MakeFile(c.name, c.rows, 0, c.extra);
        Register(LANGUAGE_ENGLISH, {path});
        Preload(path);
        CTestLog log;
        Results results;
        // Asks for strings 0 and 2 in one coded text, so the result is "zero" followed by nothing.
        // This request and the next one leave a single log line between them.
        TextDecodeAsync(TextConcatId(TextEncodeId(0), 2), OnText, &results);
        EXPECT_EQ(DecodeNow(TextEncodeId(0), &results), "zero") << c.name;
        EXPECT_EQ(results.texts[0], "zero") << c.name;  // string 2 reads as empty
        EXPECT_EQ(log.Take(), std::vector<std::string>{
                                  "Invalid text string file data at language 0 string 1"})
            << c.name;
        Unload(path);
    }
}

TEST_F(TextDecodeTest, IdsWithoutAStringFileReadAsEmptyAndAreLoggedOnce) {
    std::string path = MakeFile("en", {"1\tutf16\tone"});
    Register(LANGUAGE_ENGLISH, {path});
    Preload(path);
    CTestLog log;
    Results results;
    // The one file covers ids 0 to 3. In the joined text the part with id 1 still decodes, and
    // 5000 adds nothing to it.
    EXPECT_EQ(DecodeNow(TextConcatId(TextEncodeId(1), 5000), &results), "one");
    EXPECT_EQ(DecodeNow(TextEncodeId(5000), &results), "");
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"Text string 5000 has no string file in language 0"});
}

// A result procedure that starts one decode and cancels another, inside TextUpdate.
struct Reentrant {
    Results own;
    Results *started;
    Results *cancelled;
};
void OnReentrant(void *param, const char16_t *text) {
    Reentrant *r = (Reentrant *)param;
    r->own.texts.push_back(TextUtf8(text));
    // The OnText request for id 2 is withdrawn while TextUpdate is still handing out results, so
    // the delivery must cope with a removal and an addition made from inside a callback.
    TextDecodeCancel(OnText, r->cancelled);
    TextDecodeAsync(TextEncodeId(1), OnText, r->started);
}

TEST_F(TextDecodeTest, AResultProcedureMayStartAndCancelDecodes) {
    std::string path = m_dir.File("en");
    Register(LANGUAGE_ENGLISH, {path});
    Results started, cancelled;
    Reentrant reentrant{{}, &started, &cancelled};
    // This request must come first: its callback cancels the one for id 2, which has to be still
    // undelivered at that moment. Both strings lie in one file and arrive in the same update.
    TextDecodeAsync(TextEncodeId(1), OnReentrant, &reentrant);
    TextDecodeAsync(TextEncodeId(2), OnText, &cancelled);
    MakeFile("en", {"1\tutf16\tone", "2\tutf16\ttwo"});
    Preload(path);
    TextUpdate(1);
    EXPECT_EQ(reentrant.own.texts, std::vector<std::string>{"one"});
    EXPECT_EQ(started.texts, std::vector<std::string>{"one"});
    EXPECT_TRUE(cancelled.texts.empty());
}

}  // namespace
