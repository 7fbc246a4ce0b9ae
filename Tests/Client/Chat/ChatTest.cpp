// The chat client: the filter against the independent model's runs (Tools/ChatFilterModel.py),
// the user file's reloads on the injected clock and the archive's lists; the log's ring,
// whispers held and released, their senders and sounds, the authentication notices; the dump's
// file numbering and format read back by Python; the name copy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Os/Install/Install.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Chat/ChatInt.h"
#include "Client/Net/Cli/VcAuthTable.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

// Drives the chat client through its calls and messages with its surroundings replaced: a clock
// moved by hand, a temporary user data folder, fake name lookups and world procs that record
// posts. ChatTest puts these in place before a test and takes them away after it, and results are
// read from g_posts, g_ui, g_lookups and the captured logs. Messages enter ChatOnClientMessage as
// byte records, and expected lines are encoded the same way and compared as whole posts.
// ChatDumpTest adds the dump folder and has Python read the files back.
extern char **environ;

namespace ChatTestNs {

// Stands still until a test adds to it. SetUp does not put it back, so tests move it by steps and
// never rely on its absolute value.
u32 g_ms = 5000;
u32 Clock() {
    return g_ms;
}

struct Post {
    u32 channel;
    std::u16string coded;
    bool operator==(const Post &) const = default;
};
std::vector<Post> g_posts;
std::vector<u32> g_ui;
std::vector<std::string> g_lookups;

// Takes an own copy at once, so that a stored post does not depend on the encoder's buffer. Null
// becomes empty text.
std::u16string Copy(const char16_t *scratch) {
    return scratch ? std::u16string(scratch) : std::u16string();
}

std::string Utf8(const std::u16string &s) {
    // A UTF-16 unit needs at most three bytes in UTF-8, so four a unit and one for the closing
    // zero is always enough room.
    std::string out(4 * s.size() + 1, '\0');
    OsStrToUtf8Strict(out.data(), s.c_str(), out.size());
    out.resize(strlen(out.c_str()));
    return out;
}

// Four hex digits make one UTF-16 unit, so "0041" is the letter A. A dash stands for empty text,
// since reading with >> would skip an empty column and shift those after it.
std::u16string FromHex(const std::string &hex) {
    std::u16string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        out.push_back((char16_t)std::stoul(hex.substr(i, 4), nullptr, 16));
    return out;
}

// What iconv makes of UTF-8 text, behind a UTF-16LE byte-order mark.
std::string Utf16FileWithIconv(const CTestDir &dir, const std::string &utf8) {
    const std::string in = dir.File("iconv.in"), out = dir.File("iconv.out");
    TestWriteFile(in, utf8);
    // Naming the byte order makes iconv write no mark of its own, which is why the two mark bytes
    // are put in front below.
    const char *argv[] = {"iconv", "-f", "UTF-8", "-t", "UTF-16LE", "-o", out.c_str(), in.c_str(), nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ))
        return "";
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return std::string("\xFF\xFE", 2) + TestReadFile(out);
}

// Each fake notes its call before it answers, so a test can see who was asked and in which order,
// not just the outcome. Friend answers with a status number, 0 for a name it does not know.
struct Lookups {
    static BOOL Party(const char16_t *name) {
        g_lookups.push_back("party " + Utf8(name));
        return std::u16string(name) == u"Pal";
    }
    static u32 Friend(const char16_t *name) {
        g_lookups.push_back("friend " + Utf8(name));
        const std::u16string n = name;
        return n == u"One" ? 1 : n == u"Two" ? 2 : n == u"Three" ? 3 : n == u"Four" || n == u"Trader" ? 4 : 0;
    }
    static BOOL Trade(const char16_t *name) {
        g_lookups.push_back("trade " + Utf8(name));
        return std::u16string(name) == u"Trader";
    }
};
const ChatWhisperLookups s_fakes = {Lookups::Party, Lookups::Friend, Lookups::Trade};

// -1 holds the archive's lists back and 0 lets them load. The call count shows when the filter
// asks and when it has stopped asking.
int g_listState = -1;
unsigned g_listStateCalls = 0;
int ListState() {
    ++g_listStateCalls;
    return g_listState;
}

class ChatTest : public PropContextTest {
protected:
    void SetUp() override {
        // Set before anything asks for the user data path, so that files land in the temporary
        // folder.
        setenv("XDG_DATA_HOME", m_dir.Path().c_str(), 1);
        PropContextTest::SetUp();
        TimeResetModeForTest();
        ExeTimeSetSourceForTest(Clock);
        PrefResetForTest();
        PrefInitialize();
        SndResetForTest();
        ChatFilterResetForTest();
        ChatFilterSetListStateForTest(ListState);
        ChatSetWhisperLookupsForTest(&s_fakes);
        g_listState = -1;
        g_listStateCalls = 0;
        g_posts.clear();
        g_ui.clear();
        g_lookups.clear();
        // The whole table is kept and only two entries are replaced in a copy; TearDown restores
        // this one.
        m_saved = *WorldGetProcs();
        WorldProcs procs = m_saved;
        procs.commPostText = [](u32 channel, const char16_t *coded) { g_posts.push_back({channel, coded}); };
        // Makes the text number traceable to its code: 7 gives 5007. Code 0 has no text.
        procs.commChannelGetText = [](u32 code) { return code ? 5000 + code : 0u; };
        WorldSetProcs(&procs);
        WorldUiTapSet([](unsigned id, const void *, void *) { g_ui.push_back(id); }, nullptr);
        char16_t folder[1024];
        InstallGetUserDataPath(folder, 1024);
        m_data = Utf8(folder);
        // Stops the test if the path is not inside the temporary folder; otherwise the tests would
        // write and delete files in the real user's data.
        ASSERT_EQ(m_data.rfind(m_dir.Path(), 0), 0u);
        mkdir(m_data.c_str(), 0700);
    }
    void TearDown() override {
        ChatClear();
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(&m_saved);
        ChatSetWhisperLookupsForTest(nullptr);
        ChatFilterSetListStateForTest(nullptr);
        ChatFilterResetForTest();
        ExeTimeSetSourceForTest(nullptr);
        PropContextTest::TearDown();
        unsetenv("XDG_DATA_HOME");
    }
    std::string UserFile() const { return m_data + "/ChatFilter.ini"; }
    // The filter works in place, so it gets a copy. The result is cut at the first zero, which
    // makes a suppressed text come back as empty.
    std::u16string Filter(const std::u16string &text, unsigned level, BOOL *result = nullptr) {
        std::u16string buffer = text;
        const BOOL r = ChatFilterText(buffer.data(), level);
        if (result)
            *result = r;
        return std::u16string(buffer.c_str());
    }

    CTestDir m_dir;
    std::string m_data;
    WorldProcs m_saved;
};

// ---- the filter ---------------------------------------------------------------------------------

TEST_F(ChatTest, TheFilterMatchesTheModelsRunsFromUtf8AndIconvMadeUtf16Files) {
    // A run line names the encoding, ini lines carry the filter file in hex, and text lines hold
    // the input, the expected result and the expected output.
    std::ifstream file(TestDataPath("Chat/filter-runs.txt"));
    ASSERT_TRUE(file.good());
    std::string line, encoding, ini;
    unsigned runs = 0, texts = 0, suppressed = 0, censored = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "run") {
            in >> encoding;
            ini.clear();
            ++runs;
        } else if (tag == "ini") {
            std::string hex;
            in >> hex;
            ini += Utf8(FromHex(hex)) + "\n";
        } else if (tag == "text") {
            // The file is written at the first text after its ini lines and the collected lines
            // are then cleared, so later texts of the run use the lists already loaded.
            if (ini.size()) {
                TestWriteFile(UserFile(), encoding == "utf16" ? Utf16FileWithIconv(m_dir, ini) : ini);
                // Without the reset the clock, which stands still here, would keep the filter from
                // looking at the new file.
                ChatFilterResetForTest();
                ini.clear();
            }
            std::string input, output;
            int result;
            in >> input >> result >> output;
            BOOL got;
            EXPECT_EQ(Utf8(Filter(FromHex(input), 0, &got)), Utf8(FromHex(output)))
                << "run " << runs << " (" << encoding << ") text " << Utf8(FromHex(input));
            EXPECT_EQ(got, result) << "run " << runs << " text " << Utf8(FromHex(input));
            ++texts;
            suppressed += result;
            censored += !result && input != output;
            // One wrong rule tends to fail many texts, so the first failure ends the test.
            if (HasFailure())
                return;
        }
    }
    // Lower bounds on what was covered, so that a cut or one-sided data file cannot pass
    // unnoticed.
    EXPECT_GE(runs, 60u);
    EXPECT_GE(suppressed, 50u);
    EXPECT_GE(censored, 100u);
    EXPECT_EQ(g_listStateCalls, 0u);  // level 0 never asks for the archive's lists
    (void)texts;
}

TEST_F(ChatTest, TheUserFileIsLookedAtOnceASecondAndReloadsWhenItShrinksOrChanges) {
    TestWriteFile(UserFile(), "[ChatFilter]\nwolf = Censor\nbear = Censor\n");
    EXPECT_EQ(Filter(u"wolf bear", 0), u"---- ----");
    // Shrunk: seen only once more than 999 ms have passed.
    TestWriteFile(UserFile(), "[ChatFilter]\nwolf = Censor\n");
    g_ms += 999;
    EXPECT_EQ(Filter(u"wolf bear", 0), u"---- ----");
    g_ms += 1;
    // The bear entry is gone from the file and its word shows again, so a reload replaces the
    // lists rather than adding to them.
    EXPECT_EQ(Filter(u"wolf bear", 0), u"---- bear");
    // The same size with another word: the time tells.
    TestWriteFile(UserFile(), "[ChatFilter]\nbear = Censor\n");
    // Only the modification time is set, to a moment in 1970. It is older than the last one seen,
    // so a time that merely differs must be enough to reload.
    struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, UserFile().c_str(), times, 0), 0);
    g_ms += 1000;
    EXPECT_EQ(Filter(u"wolf bear", 0), u"wolf ----");
    // A file that goes leaves the lists as they were.
    unlink(UserFile().c_str());
    g_ms += 1000;
    EXPECT_EQ(Filter(u"wolf bear", 0), u"wolf ----");
}

TEST_F(ChatTest, AUserFileThatIsNeitherUtf16NorUtf8GivesNoListsAndALogLine) {
    CTestLog log;
    // The byte F6 cannot start a UTF-8 character. One bad byte rejects the whole file, which is
    // why the valid bear entry has no effect either.
    TestWriteFile(UserFile(), "[ChatFilter]\nw\xF6lf = Censor\nbear = Censor\n");
    EXPECT_EQ(Filter(u"bear", 0), u"bear");
    bool said = false;
    for (const std::string &l : log.Take())
        said |= l.find("ChatFilter.ini is unreadable") != std::string::npos;
    EXPECT_TRUE(said);
    // A pipe in the file's place is passed over at once, the lists as they were.
    unlink(UserFile().c_str());
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a filter
    // that opened it plainly would hang the test.
    ASSERT_TRUE(TestMakeFifo(UserFile()));
    g_ms += 1000;
    EXPECT_EQ(Filter(u"bear", 0), u"bear");
    unlink(UserFile().c_str());
}

TEST_F(ChatTest, TheArchiveListsApplyAboveLevelZeroOnceTheConnectionLayerAllowsThem) {
    const std::u16string path = TestU16(m_dir.File("local.dat"));
    HArchive archive = FileOpenArchive(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    PropContextSet(nullptr);
    FileSetDefaultArchive(archive);
    PropContextSet(Context());
    const char16_t list[] = u"\xFEFF[ChatFilter]\nzork = Censor, Word\nquux = Suppress\n";
    if (HFile f = FileOpenArchiveStream(nullptr, 10, 0, FILE_OPEN_WRITE, nullptr)) {
        // Two bytes less than the array leaves out the closing zero, so that the stored list ends
        // with its last line feed.
        FileWrite(f, list, sizeof(list) - 2);
        HandleClose(f);
    }
    TestWriteFile(UserFile(), "[ChatFilter]\nzork = Suppress, Word\n");

    // Not yet allowed: only the user lists, and the archive is asked again next time. The state
    // is no suppression.
    BOOL result;
    // With the Word option neither zorkish nor zork! counts as zork, while zork before a full stop
    // or at the end of the text does.
    EXPECT_EQ(Filter(u"zorkish zork!", 1, &result), u"zorkish zork!");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_listStateCalls, 1u);
    EXPECT_EQ(Filter(u"zorkish quux", 1, &result), u"zorkish quux");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_listStateCalls, 2u);
    // From here the lists may load. The next call with a level above 0 is the third and last to
    // ask, as the count of 3 below shows.
    g_listState = 0;
    // User suppress comes first; the archive's suppress before its censor.
    EXPECT_EQ(Filter(u"a zork.", 1, &result), u"");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Filter(u"zorkish quux zork", 2, &result), u"");
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Filter(u"zorkish zork!", 2, &result), u"zorkish zork!");
    EXPECT_EQ(Filter(u"zorkish zork", 0, &result), u"");  // the user's suppress entry
    EXPECT_EQ(g_listStateCalls, 3u);
    TestWriteFile(UserFile(), "[ChatFilter]\n");
    // The emptied user file is taken up after a second, which leaves the archive's entries alone
    // to act: zork is now censored instead of suppressing the line.
    g_ms += 1000;
    EXPECT_EQ(Filter(u"zorkish zork", 3, &result), u"zorkish ----");
    EXPECT_EQ(result, 0);
    // The same text passes unchanged at level 0, where the archive's lists do not apply.
    EXPECT_EQ(Filter(u"zorkish zork", 0, &result), u"zorkish zork");

    PropContextSet(nullptr);
    HandleCloseSafe(archive);
    PropContextSet(Context());
    // Waits for the file itself to be closed before the test ends.
    ExeFileWaitClosedForTest(path.c_str());
}

// The lists are allowed but no archive holds them. The second call uses another level and must
// still not log the failure again.
TEST_F(ChatTest, AMissingArchiveListIsLoggedOnce) {
    g_listState = 0;
    CTestLog log;
    Filter(u"text", 1);
    Filter(u"text", 2);
    unsigned lines = 0;
    for (const std::string &l : log.Take())
        lines += l.find("Failed to load message of the day file.") != std::string::npos;
    EXPECT_EQ(lines, 1u);
}

// ---- the log ------------------------------------------------------------------------------------

TEST_F(ChatTest, TheRingKeepsTheLast512LinesAndNeverChannel7) {
    unsigned position = 0, channel = 1;
    u64 time = 1;
    // Before ChatInit there is no log: adding returns 0 and enumerating gives null.
    EXPECT_EQ(ChatLogAddText(u"x", 0), 0);
    EXPECT_EQ(ChatLogEnum(&position, &channel, &time), nullptr);
    ChatInit();
    EXPECT_EQ(ChatLogEnum(&position, &channel, &time), nullptr);
    EXPECT_EQ(channel, COMM_TYPES);
    EXPECT_EQ(time, 0u);
    // Channel 7 is accepted, so the call succeeds, but the line must not turn up in the
    // enumeration below.
    EXPECT_NE(ChatLogAddText(u"seven", 7), 0);
    for (unsigned i = 1; i <= 513; ++i)
        ASSERT_NE(ChatLogAddText(Copy(TestU16("line " + std::to_string(i)).c_str()).c_str(), i % 7), 0);
    position = 0;
    std::vector<std::string> got;
    while (const char16_t *text = ChatLogEnum(&position, &channel, &time)) {
        got.push_back(Utf8(text));
        EXPECT_NE(time, 0u);
        EXPECT_EQ(channel, (unsigned)(got.size() + 1) % 7);
    }
    ASSERT_EQ(got.size(), 512u);
    EXPECT_EQ(got.front(), "line 2");
    EXPECT_EQ(got.back(), "line 513");
    // At the end the channel is set to COMM_TYPES, a value no line can have.
    EXPECT_EQ(channel, COMM_TYPES);
    ChatClear();
    position = 0;
    EXPECT_EQ(ChatLogEnum(&position, &channel, &time), nullptr);
    // Runs in a child process, so the assertion does not end the other tests.
    EXPECT_DEATH(ChatLogAddText(nullptr, 0), "text");
}

TEST_F(ChatTest, ChannelPreferences) {
    // The hiding flag of each channel, 94 for none.
    const unsigned want[COMM_TYPES] = {4, 9, 94, 8, 94, 94, 6, 94, 94, 7, 94, 9, 10, 94, 94};
    for (unsigned c = 0; c < COMM_TYPES; ++c) {
        const unsigned pref = ChatGetChannelPrefId(c);
        EXPECT_EQ(pref, want[c]) << c;
        EXPECT_FALSE(ChatIsChannelHidden(c));
        if (pref != 94) {
            PrefSetFlag(pref, 1);
            EXPECT_TRUE(ChatIsChannelHidden(c)) << c;
            // Channels 1 and 11 share flag 9. Left set, it would make channel 11 start out hidden
            // and fail the check above.
            PrefSetFlag(pref, 0);
        }
    }
    EXPECT_FALSE(ChatIsLanguageValid(7));
    EXPECT_TRUE(ChatIsLanguageValid(8));
    EXPECT_DEATH(ChatGetChannelPrefId(COMM_TYPES), "commType < COMM_TYPES");
}

// ---- whispers -----------------------------------------------------------------------------------

std::vector<u8> Whisper(const std::u16string &sender, const std::u16string &text) {
    // A value of 4 bytes, a name field of 20 units and the text with its closing zero, so "hi"
    // gives 4 + 40 + 6 = 50 bytes.
    std::vector<u8> m(4 + 40 + 2 * (text.size() + 1), 0);
    const u32 value = 9;
    memcpy(m.data(), &value, 4);
    // A name of 20 units or more fills its field and has no closing zero.
    memcpy(m.data() + 4, sender.data(), 2 * std::min<size_t>(sender.size(), 20));
    memcpy(m.data() + 44, text.data(), 2 * text.size());
    return m;
}

// Wraps plain words as a literal parameter of text 1, because a whisper whose body is not coded
// text is dropped.
std::u16string Said(const char *words) {
    return Copy(TextEncode(1, TEXT_PARAM_LITERAL_1, TestU16(words).c_str(), 0));
}

// Message 45 carries a whisper. Going in this way covers the record's layout as well as the
// handling behind it.
void Receive(const std::u16string &sender, const std::u16string &text) {
    std::vector<u8> m = Whisper(sender, text);
    ChatOnClientMessage(45, m.data(), (u32)m.size());
}

// The line expected for a whisper: channel 14 and text 1645, with the name as a literal and the
// body as coded text inside it.
Post Shown(const std::u16string &sender, const std::u16string &text) {
    return {14, Copy(TextEncode(1645, TEXT_PARAM_LITERAL_1, sender.c_str(), TEXT_PARAM_CODED_1, text.c_str(), 0))};
}

// Counts sounds played since the log was last taken, so calling it also starts the next count from
// zero.
unsigned Sounds() {
    unsigned n = 0;
    for (const std::string &l : SndTakeLog())
        n += l.rfind("SndPlay(", 0) == 0;
    return n;
}

TEST_F(ChatTest, WhispersAreHeldUntilReleasedInArrivalOrderWithOneSoundPerRecentSender) {
    ChatInit();
    // Drops what was logged so far, so that the count below covers just these whispers.
    SndTakeLog();
    const std::u16string a = Said("first"), b = Said("second"), c = Said("third");
    Receive(u"Ann", a);
    Receive(u"Bob", b);
    Receive(u"Ann", c);
    EXPECT_TRUE(g_posts.empty());
    EXPECT_EQ(ChatGetHeldWhisperCountForTest(), 3u);
    ChatLogReleaseWhispers();
    EXPECT_EQ(g_posts, (std::vector<Post>{Shown(u"Ann", a), Shown(u"Bob", b), Shown(u"Ann", c)}));
    // Three whispers from two senders: Ann's second one follows too soon after her first to sound
    // again.
    EXPECT_EQ(Sounds(), 2u);
    EXPECT_EQ(ChatGetHeldWhisperCountForTest(), 0u);

    // Released: shown at once. A sender's sound comes again once three minutes have passed.
    g_posts.clear();
    g_ms += 179999;
    Receive(u"Ann", a);
    EXPECT_EQ(Sounds(), 0u);
    // A full three minutes after the silent whisper too, so the sound is due whether the time runs
    // from the last sound or from the last whisper.
    g_ms += 180000;
    Receive(u"Ann", a);
    EXPECT_EQ(Sounds(), 1u);
    EXPECT_EQ(g_posts.size(), 2u);

    // Holding works again after a release: Bob's whisper adds no post.
    ChatLogHoldWhispers();
    Receive(u"Bob", b);
    EXPECT_EQ(g_posts.size(), 2u);
    EXPECT_DEATH(({ ChatClear(); ChatLogReleaseWhispers(); }), "s_log");
}

// The party is asked first, then friends, then the trade partner, and the asking stops as soon as
// the answer is clear. Friend status 1 and 3 let a whisper through, 0 and 2 refuse it, and 4
// leaves it to the trade partner.
TEST_F(ChatTest, OnlyFriendsPartyAndTradePartnerMayWhisperUnderPreference85) {
    ChatInit();
    // Released first, so that an allowed whisper is posted at once and the number of posts shows
    // the decision.
    ChatLogReleaseWhispers();
    PrefSetFlag(85, 1);
    const struct {
        const char16_t *sender;
        bool shown;
        std::vector<std::string> asked;
    } cases[] = {
        {u"Pal", true, {"party Pal"}},
        {u"One", true, {"party One", "friend One"}},
        {u"Two", false, {"party Two", "friend Two"}},
        {u"Three", true, {"party Three", "friend Three"}},
        {u"Four", false, {"party Four", "friend Four", "trade Four"}},
        {u"Trader", true, {"party Trader", "friend Trader", "trade Trader"}},
        {u"Nobody", false, {"party Nobody", "friend Nobody"}},
    };
    const std::u16string text = Said("hello");
    for (const auto &c : cases) {
        g_posts.clear();
        g_lookups.clear();
        Receive(c.sender, text);
        EXPECT_EQ(g_posts.size(), c.shown ? 1u : 0u) << Utf8(c.sender);
        EXPECT_EQ(g_lookups, c.asked) << Utf8(c.sender);
    }
    PrefSetFlag(85, 0);
    g_posts.clear();
    g_lookups.clear();
    // With the preference off nobody is asked, and an unknown sender gets through.
    Receive(u"Nobody", text);
    EXPECT_EQ(g_posts.size(), 1u);
    EXPECT_TRUE(g_lookups.empty());
}

TEST_F(ChatTest, FilteredInvalidAndSurplusWhispersAreDropped) {
    ChatInit();
    TestWriteFile(UserFile(), "[ChatFilter]\nspam = Suppress\nrude = Suppress\n");
    CTestLog log;
    // The text is harmless here. The sender's name is filtered too, and the entry in small letters
    // matches it.
    Receive(u"Rude", Said("hi"));
    Receive(u"Ann", Said("buy spam"));
    Receive(u"Ann", u"plain words");  // not coded
    EXPECT_EQ(ChatGetHeldWhisperCountForTest(), 0u);
    bool invalid = false;
    for (const std::string &l : log.Take())
        invalid |= l.find("Invalid coded string received from server") != std::string::npos;
    EXPECT_TRUE(invalid);

    std::vector<std::u16string> texts;
    // Sends one more than may be held, so texts[0] is pushed out and the released posts start with
    // texts[1].
    for (unsigned i = 0; i <= CHAT_HELD_WHISPERS_MAX; ++i) {
        texts.push_back(Said(("n" + std::to_string(i)).c_str()));
        Receive(u"Ann", texts.back());
    }
    EXPECT_EQ(ChatGetHeldWhisperCountForTest(), CHAT_HELD_WHISPERS_MAX);
    bool dropped = false;
    for (const std::string &l : log.Take())
        dropped |= l.find("the oldest is dropped") != std::string::npos;
    EXPECT_TRUE(dropped);
    ChatLogReleaseWhispers();
    ASSERT_EQ(g_posts.size(), CHAT_HELD_WHISPERS_MAX);
    EXPECT_EQ(g_posts.front(), Shown(u"Ann", texts[1]));
    EXPECT_EQ(g_posts.back(), Shown(u"Ann", texts.back()));
}

// The network layer's own reading of the authentication server's whisper and text records.
std::vector<std::pair<u32, std::vector<u8>>> g_clientMessages;
// Copies the bytes, since the pointer belongs to the caller and the messages are used after the
// notices have returned.
BOOL Capture(u32 msgId, const void *data, u32 bytes) {
    g_clientMessages.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    return TRUE;
}

TEST_F(ChatTest, TheNetworkLayersWhisperAndServerTextReachTheLogAsTheyArePosted) {
    ChatInit();
    ChatLogReleaseWhispers();
    g_clientMessages.clear();
    VcSetPostProcForTest(Capture);
    const std::u16string text = Said("over the wire");
    // The notice has four bytes in front that the client message lacks: the value, name and text
    // sit at 4, 8 and 48 here, and at 0, 4 and 44 in Whisper.
    std::vector<u8> whisper(4 + 4 + 40 + 512, 0);
    const u32 value = 3;
    memcpy(whisper.data() + 4, &value, 4);
    // Six bytes are the three letters; the zero-filled record supplies the closing zero.
    memcpy(whisper.data() + 8, u"Ann", 6);
    memcpy(whisper.data() + 48, text.data(), 2 * text.size());
    VcAuthOnNotice(0x0c, whisper.data());
    std::vector<u8> serverText(4 + 8 + 1024, 0);
    const u32 code = 7, number = 11;
    memcpy(serverText.data() + 4, &code, 4);
    memcpy(serverText.data() + 8, &number, 4);
    memcpy(serverText.data() + 12, u"Zed", 6);
    memcpy(serverText.data() + 12 + 512, text.data(), 2 * text.size());
    VcAuthOnNotice(0x0d, serverText.data());
    VcSetPostProcForTest(nullptr);
    ASSERT_EQ(g_clientMessages.size(), 2u);
    // Passes on what the network layer made, so a mismatch between its layout and the one the chat
    // client reads would show here.
    for (const auto &[id, data] : g_clientMessages)
        ChatOnClientMessage(id, data.data(), (u32)data.size());
    EXPECT_EQ(g_posts, (std::vector<Post>{Shown(u"Ann", text),
                                          {10, Copy(TextEncode(5007, TEXT_PARAM_NUM_1, 11, TEXT_PARAM_LITERAL_1, u"Zed",
                                                               TEXT_PARAM_CODED_1, text.c_str(), 0))}}));
}

// ---- the other notices --------------------------------------------------------------------------

std::vector<u8> ServerText(u32 code, u32 number, const std::u16string &name, const std::u16string &coded) {
    // The code and number take 8 bytes, then come two fields of 256 units, the name at 8 and the
    // coded text at 520. Both texts must be shorter than their field, which nothing here enforces.
    std::vector<u8> m(8 + 2 * 256 * 2, 0);
    memcpy(m.data(), &code, 4);
    memcpy(m.data() + 4, &number, 4);
    memcpy(m.data() + 8, name.data(), 2 * name.size());
    memcpy(m.data() + 8 + 512, coded.data(), 2 * coded.size());
    return m;
}

TEST_F(ChatTest, AuthenticationNoticesBecomeChatLines) {
    const std::u16string coded = Said("reason");
    auto post = [](u32 id, const std::vector<u8> &m) { ChatOnClientMessage(id, m.data(), (u32)m.size()); };
    auto words = [](std::initializer_list<u32> w) {
        std::vector<u8> m(4 * w.size());
        memcpy(m.data(), w.begin(), m.size());
        return m;
    };
    // Code 0 has no text number, so nothing may be posted.
    post(46, ServerText(0, 1, u"Zed", coded));
    EXPECT_TRUE(g_posts.empty());
    post(46, ServerText(7, 3, u"Zed", coded));
    // An empty coded text is left out of the line, so the one expected for code 118 has no coded
    // parameter.
    post(46, ServerText(118, 4, u"Zed", u""));
    post(46, ServerText(231, 5, u"Zed", coded));
    post(47, words({0}));
    post(47, words({2}));
    post(49, words({0}));
    post(50, words({29}));
    // One notice can give two lines: 30 gives text 1892, as 29 does, and then 1926.
    post(50, words({30}));
    const std::vector<Post> want = {
        {10, Copy(TextEncode(5007, TEXT_PARAM_NUM_1, 3, TEXT_PARAM_LITERAL_1, u"Zed", TEXT_PARAM_CODED_1,
                             coded.c_str(), 0))},
        {10, Copy(TextEncode(1917, TEXT_PARAM_LITERAL_1, u"Zed", 0))},
        {10, Copy(TextEncode(5118, TEXT_PARAM_NUM_1, 4, TEXT_PARAM_LITERAL_1, u"Zed", 0))},
        {10, Copy(TextEncode(5231, TEXT_PARAM_NUM_1, 5, TEXT_PARAM_LITERAL_1, u"Zed", TEXT_PARAM_CODED_1,
                             coded.c_str(), 0))},
        {13, Copy(TextEncodeId(1925))},
        {10, Copy(TextEncode(1890, TEXT_PARAM_LITERAL_1, u"", 0))},
        {10, Copy(TextEncode(1892, TEXT_PARAM_NUM_1, 29, 0))},
        {10, Copy(TextEncode(1892, TEXT_PARAM_NUM_1, 30, 0))},
        {10, Copy(TextEncodeId(1926))},
    };
    EXPECT_EQ(g_posts, want);
    EXPECT_EQ(g_ui, std::vector<u32>{UI_MSG_ACCOUNT_ITEM_NOTICE});

    // Outside coded text that does not check, and records too short to read, post nothing.
    g_posts.clear();
    // Keeps the log lines that these refused messages may cause.
    CTestLog log;
    post(46, ServerText(7, 3, u"Zed", u"bad"));
    post(45, words({1, 2}));
    // Four bytes, while a server text needs 8 + 1024.
    post(46, words({7}));
    EXPECT_TRUE(g_posts.empty());
}

// ---- the dump -----------------------------------------------------------------------------------

class ChatDumpTest : public ChatTest {
protected:
    std::string Folder() const { return m_data + "/ChatDump"; }
    // Fills the folder with numbered files from the first to the last number inclusive, three
    // digits each, to stand for earlier dumps. An existing folder is kept, as mkdir's failure is
    // ignored.
    void Touch(unsigned from, unsigned to) {
        mkdir(Folder().c_str(), 0700);
        char name[32];
        for (unsigned i = from; i <= to; ++i) {
            snprintf(name, sizeof(name), "/vy%03u.txt", i);
            TestWriteFile(Folder() + name, "x");
        }
    }
    // Python's reading of a dump file: "mode|folder mode|text" with CR LF kept as \r\n.
    std::string ReadBack(const char *name) {
        // Text comes back only if the file has an even length and ends in two zero bytes,
        // otherwise BAD. The third column counts line feeds without a carriage return before them
        // and should be 0.
        const std::string script =
            "import os, stat, sys\n"
            "p = " + std::string("'") + Folder() + "/" + name + "'\n"
            "d = open(p, 'rb').read()\n"
            "ok = d.endswith(b'\\x00\\x00') and len(d) % 2 == 0\n"
            "t = d[:-2].decode('utf-16-le') if ok else 'BAD'\n"
            "bare = t.replace('\\r\\n', '').count('\\n')\n"
            "m = oct(stat.S_IMODE(os.stat(p).st_mode))\n"
            "f = oct(stat.S_IMODE(os.stat(os.path.dirname(p)).st_mode))\n"
            "open(sys.argv[1], 'w').write('%s|%s|%d|%s' % (m, f, bare, t.replace('\\r', '\\\\r').replace('\\n', '\\\\n')))\n";
        return TestPythonOutput(script.c_str());
    }
};

// The folder is not made beforehand, so the dump must create it, with access for the owner alone.
// The post names the finished file with its full path.
TEST_F(ChatDumpTest, TheFirstDumpIsVy001InUtf16LeWithCrLfAndAClosingZero) {
    ChatLogDumpWrite(u"Ann: hi\nBob: h\u00e9\n\n");
    EXPECT_EQ(ReadBack("vy001.txt"), "0o600|0o700|0|Ann: hi\\r\\nBob: h\u00e9\\r\\n\\r\\n");
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0], (Post{10, Copy(TextEncode(37650, TEXT_PARAM_LITERAL_1,
                                                    TestU16(Folder() + "/vy001.txt").c_str(), 0))}));
    ChatLogDumpWrite(u"again");
    EXPECT_EQ(ReadBack("vy002.txt"), "0o600|0o700|0|again");
}

TEST_F(ChatDumpTest, NumbersFollowTheHighestThenFillTheLowestGap) {
    Touch(1, 998);
    ChatLogDumpWrite(u"a");
    EXPECT_EQ(ReadBack("vy999.txt"), "0o600|0o700|0|a");
    // With 999 in use there is no number after the highest, so the search turns to the lowest free
    // one, which is now 5.
    unlink((Folder() + "/vy005.txt").c_str());
    TestWriteFile(Folder() + "/vy5.txt", "x");       // not a dump name
    TestWriteFile(Folder() + "/vyabc.txt", "x");
    ChatLogDumpWrite(u"b");
    EXPECT_EQ(ReadBack("vy005.txt"), "0o600|0o700|0|b");
    // All taken: the text that says so, with the folder.
    g_posts.clear();
    ChatLogDumpWrite(u"c");
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0], (Post{10, Copy(TextEncode(37651, TEXT_PARAM_LITERAL_1, TestU16(Folder()).c_str(), 0))}));
}

TEST_F(ChatDumpTest, ADumpNeverWritesThroughALinkOrIntoAFileThatIsNotAFolder) {
    // A file where the folder should be: the dump ends without a line.
    TestWriteFile(Folder(), "not a folder");
    // Neither text 37650 nor 37651 may be posted, as no file was written and the numbers are not
    // used up.
    ChatLogDumpWrite(u"a");
    EXPECT_TRUE(g_posts.empty());
    unlink(Folder().c_str());
    // A dangling link under the next name is a taken name, never followed.
    Touch(1, 1);
    const std::string target = m_dir.File("elsewhere");
    // The link's target does not exist, so a test that follows links would call the name free, and
    // opening it would then create the target. The last check shows that it was not created.
    ASSERT_EQ(symlink(target.c_str(), (Folder() + "/vy002.txt").c_str()), 0);
    ChatLogDumpWrite(u"b");
    EXPECT_EQ(ReadBack("vy003.txt"), "0o600|0o700|0|b");
    EXPECT_EQ(access(target.c_str(), F_OK), -1);
}

TEST_F(ChatDumpTest, TheDumpDecodesTheVisibleLinesEachFollowedByTwoLineFeeds) {
    // A string file with string 1 its literal parameter and string 2 a line feed.
    const std::string table = m_dir.File("strings.txt"), strings = m_dir.File("strings.en");
    TestWriteFile(table, "1\tutf16\t%str1%\n2\tutf16\t\\n\n");
    const std::string script = std::string(VY_SOURCE_DIR) + "/Tools/MakeStringFile.py";
    const char *argv[] = {"/usr/bin/python3", script.c_str(), table.c_str(), strings.c_str(), "--count", "4", nullptr};
    pid_t pid;
    int status = -1;
    // Started by full path with this process's environment; the test stops here if the string file
    // cannot be made, as decoding needs it.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, (char *const *)argv, environ), 0);
    waitpid(pid, &status, 0);
    ASSERT_EQ(status, 0);
    TextSetDownloadProc([](unsigned) {}, 4);
    const std::u16string path = TestU16(strings);
    const char16_t *paths[] = {path.c_str()};
    TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
    TextSetLanguage(LANGUAGE_ENGLISH);

    ChatInit();
    // The log is empty, so no file and no post may come of this; the single post counted at the
    // end confirms it.
    ChatLogDump();  // nothing to write
    auto line = [](const char *words) { return Copy(TextEncode(1, TEXT_PARAM_LITERAL_1, TestU16(words).c_str(), 0)); };
    ChatLogAddText(line("Ann: hi").c_str(), 0);
    ChatLogAddText(line("hidden").c_str(), 3);
    ChatLogAddText(line("Bob: yo").c_str(), 14);
    // Set after the line was added, so the flag must be read when the dump is made, not when a
    // line arrives.
    PrefSetFlag(ChatGetChannelPrefId(3), 1);
    ChatLogDump();
    // Decoding goes on inside TextUpdate, so the dump ends some updates later and its post is the
    // signal. The limit turns a dump that never ends into a failure instead of a hang.
    for (unsigned i = 0; i < 1000000 && g_posts.empty(); ++i) {
        TextUpdate(16);
        sched_yield();
    }
    // String 2 is the line feed after each line, and two of them follow even the last one.
    EXPECT_EQ(ReadBack("vy001.txt"), "0o600|0o700|0|Ann: hi\\r\\n\\r\\nBob: yo\\r\\n\\r\\n");
    EXPECT_EQ(g_posts.size(), 1u);
    TextReleaseBuffers();
}

// ---- names --------------------------------------------------------------------------------------

TEST(ChatCopyNameTest, CopiesTheNameWithoutItsSuffix) {
    // The size counts the closing zero: 6 units hold "Alf B", and 5 would hold "Alf " with its
    // space, which is then cut. A bracket starts a suffix at the beginning or after a blank, so
    // "Alf(x) y" stays whole while "[Tag] Alf" leaves nothing. Leading spaces are kept.
    const struct {
        const char16_t *src;
        unsigned units;
        const char16_t *want;
    } cases[] = {
        {u"Alf Bert (Guild) x", 64, u"Alf Bert"},
        {u"Alf Bert (Guild) x", 4, u"Alf"},
        {u"Alf Bert", 6, u"Alf B"},
        {u"Alf Bert", 5, u"Alf"},  // never ends in the space before a cut word
        {u"Alf\tBert [x] y", 64, u"Alf\tBert"},
        {u"  Alf  ", 64, u"  Alf"},
        {u"[Tag] Alf", 64, u""},
        {u"Alf(x) y", 64, u"Alf(x) y"},
        {u"Alf", 1, u""},
        {u"", 8, u""},
    };
    for (const auto &c : cases) {
        char16_t dst[64];
        // Fills the buffer with a visible character, so the closing zero must come from the copy
        // itself.
        std::fill(std::begin(dst), std::end(dst), u'#');
        ChatCopyName(dst, c.src, c.units);
        EXPECT_EQ(std::u16string(dst), std::u16string(c.want)) << Utf8(c.src) << " " << c.units;
    }
    char16_t dst[1];
    // A size of 0 leaves no room even for the closing zero, so it is asserted rather than handled.
    EXPECT_DEATH(ChatCopyName(dst, u"a", 0), "destCharCount");
}

}  // namespace ChatTestNs
