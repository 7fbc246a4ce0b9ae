// Download manifests: the id-list decoder against the reference codec's cases, the requests and
// answers of a streamed manifest, priorities, refusals, the version check and the cache file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace MissionManifestTestNs {

// Turns pairs of hex digits into bytes: "0300fe" gives 3, 0, 0xfe. The case file writes an empty
// list as "-", because a blank field would let the next word be read as the hex. A trailing odd
// digit is dropped by the loop bound.
std::vector<u8> Hex(const std::string &hex) {
    std::vector<u8> out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each line of the case file holds a verdict, the encoded bytes in hex and then the ids the list
// decodes to, so cases can be added there without touching this code.
TEST(ManifestDecode, AgreesWithTheReferenceCodec) {
    std::ifstream in(TestDataPath("Mission/manifest-cases.txt"));
    ASSERT_TRUE(in.good());
    std::string line;
    unsigned cases = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string verdict, hex;
        words >> verdict >> hex;
        std::vector<u32> expected;
        for (unsigned long id; words >> id;)
            expected.push_back((u32)id);
        const std::vector<u8> data = Hex(hex);
        // The list starts with a stray id so that the comparison below also proves that decoding
        // replaces old contents, and that a refused list leaves the output empty.
        std::vector<u32> ids = {99};
        const BOOL ok = ManifestDecode(data.data(), data.size(), &ids);
        EXPECT_EQ(ok, verdict == "ok") << line;
        EXPECT_EQ(ids, ok ? expected : std::vector<u32>{}) << line;
        ++cases;
    }
    // Without a floor on the count, a truncated or empty case file would pass with nothing
    // checked.
    EXPECT_GT(cases, 30u);
}

// ---- the client ----------------------------------------------------------------------------------

struct Download {
    std::vector<u32> ids;
    u32 flags;
};
// The hooks installed by SetUp are lambdas without captures, so what they record has to live in
// globals. SetUp clears the records before each test.
std::vector<Download> g_requests;
std::vector<std::string> g_calls;  // when-done, cancel and composite calls in order
// The completion last registered through downloadWhenDone. No download really runs: a test decides
// when it finishes by calling RunCompletion.
void (*g_whenDone)() = nullptr;
BOOL g_loadScreen = FALSE;
std::vector<std::vector<u32>> g_sent;
std::vector<std::pair<u32, std::vector<u32>>> g_posts;
// Fake clock in milliseconds. SetUp doesn't reset it, so time keeps moving forward from one test
// to the next.
u32 g_ms = 1000;

// Runs the manifest client with its surroundings replaced. Records go in through the registered
// message dispatch, while download requests, sent records and UI posts are caught in the globals
// above. Tests start in a game map with nothing requested.
class MissionManifestTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_requests.clear();
        g_calls.clear();
        g_sent.clear();
        g_posts.clear();
        g_whenDone = nullptr;
        g_loadScreen = FALSE;
        ExeTimeSetSourceForTest([] { return g_ms; });
        WorldSendSinkSet(
            [](const void *record, unsigned bytes, void *) {
                // Keeps the record as u32 slots with the message number first, which is why the
                // tests compare against lists such as {0x92, 6}.
                g_sent.emplace_back((const u32 *)record, (const u32 *)record + (bytes + 3) / 4);
            },
            nullptr);
        WorldUiTapSet(
            [](unsigned id, const void *payload, void *) {
                std::vector<u32> files;
                // The payload's type depends on the message id, so it is cast only once the id is
                // known. Other messages are recorded with an empty list.
                if (id == UI_MSG_MANIFEST_SKILL_FILES) {
                    const WorldSkillFiles *p = (const WorldSkillFiles *)payload;
                    files.assign(p->files, p->files + p->count);
                }
                g_posts.emplace_back(id, files);
            },
            nullptr);
        MissionManifestProcs procs = {};
        procs.downloadRequest = [](unsigned count, const u32 *ids, u32 flags) {
            g_requests.push_back({std::vector<u32>(ids, ids + count), flags});
        };
        procs.downloadWhenDone = [](void (*proc)(), BOOL afterStore) {
            g_whenDone = proc;
            // The store flag is kept in the recorded text: "when done 2" if it was set, "when done
            // 1" if not.
            g_calls.push_back(afterStore ? "when done 2" : "when done 1");
        };
        // Only logs the call. g_whenDone stays as it was, so a cancelled completion shows up in
        // g_calls and not as a null pointer.
        procs.downloadCancelWhenDone = [](void (*)()) { g_calls.push_back("cancel when done"); };
        procs.downloadCancelAll = [] { g_calls.push_back("cancel all"); };
        procs.downloadIsLoadingScreenActive = [] { return g_loadScreen; };
        procs.compositeGetAllFiles = [](TArray<u32> *files) {
            g_calls.push_back("all composites");
            // 900 lies outside the ids the tests put in their file lists, so its presence in a
            // request shows that this hook supplied it.
            files->Push(900);
        };
        // Maps a composite id to a file id by adding 1000, so that a request shows where its ids
        // came from: composite 40 appears as 1040.
        procs.compositeGetManifestFiles = [](unsigned count, const u32 *ids, TArray<u32> *files) {
            g_calls.push_back("composites " + std::to_string(count));
            for (unsigned i = 0; i < count; ++i)
                files->Push(ids[i] + 1000);
        };
        MissionManifestSetProcs(&procs);
        SetMap(MISSION_MAP_GAME);
    }
    // Takes the hooks out before the base fixture goes down, so that nothing called later reaches
    // this test's lambdas.
    void TearDown() override {
        MissionManifestSetProcs(nullptr);
        ExeTimeSetSourceForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        WorldUiTapSet(nullptr, nullptr);
        VcGameUnregister();
        PropContextTest::TearDown();
    }
    // The last field is the observing flag, off here. The version test sets it by hand for its
    // observing case.
    static void SetMap(u32 map) {
        const MissionCliGameInfo info = {map, 5, FALSE};
        MissionCliSetGameInfoForTest(&info);
    }
    // A server record through the registered dispatch; fields are u32 slots, a byte array is its
    // count and its bytes, a group its count and its repetitions.
    static int Dispatch(std::vector<u32> words, const std::vector<u8> &bytes = {}) {
        MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        const MsgRecvEntry *entry = MsgChannelGetRecvMsg(channel, words[0]);
        // The buffer gets the unpacked size that the message's own format yields and starts
        // zeroed, so arrays and groups shorter than their maximum are followed by zeros.
        std::vector<u8> record(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE));
        EXPECT_LE(4 * words.size() + bytes.size(), record.size());
        std::memcpy(record.data(), words.data(), 4 * words.size());
        if (!bytes.empty())
            std::memcpy(record.data() + 4 * words.size(), bytes.data(), bytes.size());
        g_ms += 20000;  // past the drop line's throttle
        return entry->dispatch(record.data(), nullptr);
    }
    // Phase 0 opens the composite list and phase 1 the file list. The numbers are also the indexes
    // into manifest.buffers.
    static int Phase(u32 phase) { return Dispatch({0x197, phase}); }
    static int Data(const std::vector<u8> &bytes) { return Dispatch({0x195, (u32)bytes.size()}, bytes); }
    static int Complete(u32 type, u32 mission, u32 version) { return Dispatch({0x196, type, mission, version}); }
    // A whole manifest of file ids in the file phase.
    static int Manifest(u32 type, u32 mission, u32 version, const std::vector<u8> &files) {
        // Composites are never opened here, so the request comes from the file list, plus whatever
        // the map adds. The first two records must be accepted; the result is that of the
        // completing record, so a caller can expect 0 for a list that doesn't decode.
        EXPECT_EQ(Phase(1), 1);
        EXPECT_EQ(Data(files), 1);
        return Complete(type, mission, version);
    }
    static void RunCompletion() {
        ASSERT_NE(g_whenDone, nullptr);
        void (*proc)() = g_whenDone;
        // Cleared before the call, so that a completion registered from within proc survives, and
        // a second run without a new registration fails the check above.
        g_whenDone = nullptr;
        proc();
    }
    static MissionCliContext *Ctx() { return MissionCliGetContext(); }
    CTestLog m_log;
};

const std::vector<u8> kFiles = {3, 0, 16, 0, 0, 0, 0, 0xfe, 1, 0};  // 16, 17, 273

// Follows two manifests from their records to the completion, then repeats the file part in an
// outpost. Nothing is answered at request time; the UI post, the 0x87 record and the verified mark
// come with the completion.
TEST_F(MissionManifestTest, AStreamedGameManifestIsRequestedAndAnsweredWhenPresent) {
    const SkillConst *skill = ConstSkillGet(10);
    // The test needs a real icon file; with id 0 the skill-files post would have nothing to show.
    ASSERT_NE(skill->iconFile, 0u);
    MissionManifestOnConnect();
    // Composites 40 and 41 in two pieces, then the files with a skill's art among them.
    std::vector<u8> files = {4, 0};
    const u32 art = skill->iconFile;
    // The id goes in lowest byte first, taken from the constant data, so the test doesn't depend
    // on a particular icon id.
    files.insert(files.end(), {(u8)art, (u8)(art >> 8), (u8)(art >> 16), (u8)(art >> 24), 0xff, 0x10, 0, 0, 0});
    EXPECT_EQ(Phase(0), 1);
    // The cut falls inside the four bytes of id 40, so the pieces must be joined before the list
    // can be decoded.
    EXPECT_EQ(Data({2, 0, 40, 0}), 1);
    EXPECT_EQ(Data({0, 0, 0}), 1);
    EXPECT_EQ(Complete(0, 33, 7), 1);  // no file phase: the composites alone
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].ids, (std::vector<u32>{1040, 1041}));
    EXPECT_EQ(g_requests[0].flags, 0x3u);
    RunCompletion();
    g_requests.clear();
    g_calls.clear();

    EXPECT_EQ(Phase(1), 1);
    EXPECT_EQ(Data(files), 1);
    EXPECT_EQ(Complete(0, 34, 9), 1);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].ids, (std::vector<u32>{art, art + 16}));
    // No composite call appears, so the composite list of the manifest before has not leaked into
    // this one.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"when done 2"}));
    // The phase is closed and the buffer emptied as soon as the request is made, while the
    // download is still pending.
    EXPECT_EQ(Ctx()->manifest.phase, MANIFEST_PHASE_NONE);
    EXPECT_TRUE(Ctx()->manifest.buffers[1].empty());
    // Emptied just before the completion, so that what follows is known to come from it and not
    // from the request.
    g_sent.clear();
    g_posts.clear();
    RunCompletion();
    ASSERT_EQ(g_posts.size(), 1u);
    EXPECT_EQ(g_posts[0].first, (u32)UI_MSG_MANIFEST_SKILL_FILES);
    // art + 16 was requested too but isn't posted: the message names just the skill art in the
    // list.
    EXPECT_EQ(g_posts[0].second, std::vector<u32>{art});
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x87}}));
    u32 version = 0;
    EXPECT_TRUE(MissionManifestIsVerified(34, &version));
    EXPECT_EQ(version, 9u);
    // MANIFEST_TYPES, one past the last type, stands for no manifest under way.
    EXPECT_EQ(Ctx()->manifest.type, MANIFEST_TYPES);
    EXPECT_EQ(Ctx()->manifest.requestedMission, MISSION_NONE);

    // In an outpost every composite's files join, nothing is verified and only 0x87 answers.
    SetMap(MISSION_MAP_OUTPOST);
    g_requests.clear();
    g_sent.clear();
    g_posts.clear();
    EXPECT_EQ(Manifest(0, 35, 1, kFiles), 1);
    EXPECT_EQ(g_requests[0].ids, (std::vector<u32>{16, 17, 273, 900}));
    RunCompletion();
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x87}}));
    EXPECT_TRUE(g_posts.empty());
    EXPECT_FALSE(MissionManifestIsVerified(35, &version));
}

// A manifest that outranks the running one cancels its completion and its downloads before
// registering its own. From the cases, 0 outranks 1 and both outrank 3, while 0 and 2 share a
// rank. A lower one is dropped silently.
TEST_F(MissionManifestTest, PrioritiesDecideBetweenARunningAndANewManifest) {
    struct Case {
        u32 running;  // MANIFEST_TYPES: none
        u32 type;
        BOOL loadScreen;
        std::vector<std::string> calls;
        // 0 can stand for no request because each request expected here carries at least bit 0x1.
        // The flags follow the type: 0 gives 0x3, 1 gives 0x11, 2 gives 0x1 and 3 gives 0x9.
        u32 flags;  // 0: nothing requested
    };
    const Case cases[] = {
        {3, 1, FALSE, {"cancel when done", "cancel all", "when done 2"}, 0x11},
        {3, 0, FALSE, {"cancel when done", "cancel all", "when done 2"}, 0x3},
        {0, 3, FALSE, {}, 0},
        {1, 0, FALSE, {"cancel when done", "cancel all", "when done 2"}, 0x3},
        {MANIFEST_TYPES, 3, TRUE, {}, 0},
        {MANIFEST_TYPES, 3, FALSE, {"when done 1"}, 0x9},
        {MANIFEST_TYPES, 2, TRUE, {}, 0x1},
        {0, 2, FALSE, {}, 0x1},  // equal: both run
        {2, 0, FALSE, {"when done 2"}, 0x3},
    };
    for (const Case &c : cases) {
        // Ends what the previous case left running; otherwise its type would take part in this
        // case's decision.
        MissionManifestReset(Ctx());
        if (c.running != MANIFEST_TYPES) {
            ASSERT_EQ(Manifest(c.running, 20, 1, kFiles), 1);
        }
        g_requests.clear();
        g_calls.clear();
        // Raised only after the running manifest has started, since type 3 is dropped while the
        // load screen is up. It is lowered again below for the next case.
        g_loadScreen = c.loadScreen;
        // Losing on priority isn't a protocol error: the record is accepted with 1 even when the
        // manifest is dropped.
        EXPECT_EQ(Manifest(c.type, 21, 2, kFiles), 1);
        g_loadScreen = FALSE;
        const std::string name = std::to_string(c.running) + " then " + std::to_string(c.type);
        EXPECT_EQ(g_calls, c.calls) << name;
        ASSERT_EQ(g_requests.size(), c.flags ? 1u : 0u) << name;
        if (c.flags) {
            EXPECT_EQ(g_requests[0].flags, c.flags) << name;
        }
        // Requested or dropped, the buffers are empty and no phase is open.
        EXPECT_TRUE(Ctx()->manifest.buffers[1].empty()) << name;
        EXPECT_EQ(Ctx()->manifest.phase, MANIFEST_PHASE_NONE) << name;
        // A dropped manifest leaves the running type in place. For type 3 under the load screen
        // with nothing running, that is still MANIFEST_TYPES.
        EXPECT_EQ(Ctx()->manifest.type, c.flags ? c.type : c.running) << name;
    }
}

// Each case sends some accepted records and then one that must return 0, log one line with its
// reason, request nothing and leave no half-built manifest behind.
TEST_F(MissionManifestTest, AMalformedManifestIsRefusedWithALineAndFailsTheConnection) {
    struct Case {
        const char *name;
        std::vector<std::vector<u32>> before;  // records that are accepted
        std::vector<u32> record;
        std::vector<u8> bytes;
        u32 map;
        const char *line;
    };
    // Announces one byte. The byte itself is passed to Dispatch separately: 7 when this is the
    // refused record, 5 when it is among those sent before.
    const std::vector<u32> data = {0x195, 1};
    // The bounds are tested at their first bad value: phase 2 after 0 and 1, type 4 after 0 to 3,
    // mission 877 after 876, which the cache test uses as a valid mission.
    const Case cases[] = {
        {"phase 2", {}, {0x197, 2}, {}, MISSION_MAP_GAME, "phase out of range"},
        {"data, no phase", {}, data, {7}, MISSION_MAP_GAME, "data with no phase open"},
        {"type 4", {{0x197, 1}}, {0x196, 4, 1, 1}, {}, MISSION_MAP_GAME, "type out of range"},
        {"mission 877", {{0x197, 1}}, {0x196, 0, 877, 1}, {}, MISSION_MAP_GAME, "mission out of range"},
        {"no map", {{0x197, 1}}, {0x196, 0, 1, 1}, {}, MISSION_MAPS, "no map known"},
        {"one byte", {{0x197, 1}, data}, {0x196, 0, 1, 1}, {}, MISSION_MAP_GAME, "file list malformed"},
        {"one-byte composites", {{0x197, 0}, data}, {0x196, 0, 1, 1}, {}, MISSION_MAP_GAME,
         "composite list malformed"},
    };
    for (const Case &c : cases) {
        MissionManifestReset(Ctx());
        SetMap(c.map);
        g_requests.clear();
        for (const std::vector<u32> &r : c.before)
            ASSERT_EQ(r[0] == 0x195 ? Dispatch(r, {5}) : Dispatch(r), 1) << c.name;
        // Discards lines logged while the case was set up, so the count below covers the refused
        // record alone.
        m_log.Take();
        EXPECT_EQ(Dispatch(c.record, c.bytes), 0) << c.name;
        const std::vector<std::string> lines = m_log.Take();
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_NE(lines[0].find(std::string("Manifest refused: ") + c.line), std::string::npos) << lines[0];
        EXPECT_TRUE(g_requests.empty()) << c.name;
        EXPECT_EQ(Ctx()->manifest.phase, MANIFEST_PHASE_NONE) << c.name;
        // Both buffers must be emptied, or bytes of the refused manifest would be joined to the
        // next one.
        EXPECT_TRUE(Ctx()->manifest.buffers[0].empty() && Ctx()->manifest.buffers[1].empty()) << c.name;
    }
    // An operand running past the end, and a phase buffer that would pass 4 MiB.
    SetMap(MISSION_MAP_GAME);
    // The Data record inside Manifest is still accepted: a list is decoded when the manifest
    // completes, so a bad operand shows up only there.
    EXPECT_EQ(Manifest(0, 1, 1, {1, 0, 5, 0, 0, 0, 0xfe, 1}), 0);
    EXPECT_EQ(Phase(1), 1);
    const std::vector<u8> piece(1024, 0);
    // Fills the buffer to exactly the limit, 4096 pieces of 1024 bytes, and each piece is
    // accepted. The single byte after that is the first to be refused.
    for (unsigned i = 0; i < MANIFEST_MAX_BUFFER_BYTES / 1024; ++i)
        ASSERT_EQ(Data(piece), 1);
    EXPECT_EQ(Data({0}), 0);
    EXPECT_TRUE(Ctx()->manifest.buffers[1].empty());
    EXPECT_TRUE(g_requests.empty());
}

TEST_F(MissionManifestTest, TheVersionCheckFetchesStaleMissionsOneByOneThenSendsTheMask) {
    SetMap(MISSION_MAP_OUTPOST);
    // Mission 4 is current (version 0 in an empty cache), 6 and 9 are stale, 900 is no mission.
    m_log.Take();
    // The 4 after the message number is the count of pairs, each a mission and its version: (4,
    // 0), (6, 2), (900, 1), (9, 3). The unknown mission costs a log line but doesn't refuse the
    // record.
    EXPECT_EQ(Dispatch({0x19e, 4, 4, 0, 6, 2, 900, 1, 9, 3}), 1);
    EXPECT_EQ(m_log.Take().size(), 1u);
    // Only the first stale mission is asked for. Mission 9 waits until the manifest for 6 has
    // completed.
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x92, 6}}));
    u32 version;
    EXPECT_TRUE(MissionManifestIsVerified(4, &version));
    EXPECT_FALSE(MissionManifestIsVerified(6, &version));

    g_sent.clear();
    // Type 3 is verified in an outpost, unlike type 0 in the first test. Its completion asks for
    // the next stale mission and sends no 0x87.
    EXPECT_EQ(Manifest(3, 6, 2, kFiles), 1);
    RunCompletion();
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x92, 9}}));
    EXPECT_TRUE(MissionManifestIsVerified(6, &version));
    EXPECT_EQ(version, 2u);

    g_sent.clear();
    EXPECT_EQ(Manifest(3, 9, 3, kFiles), 1);
    RunCompletion();
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0][0], 0x91u);
    EXPECT_EQ(g_sent[0][1], MISSION_MASK_BYTES);
    const u8 *mask = (const u8 *)&g_sent[0][2];
    // Mission m is bit m % 8 of byte m / 8. Missions 4 and 6 fall in byte 0, giving 0x50, and
    // mission 9 is bit 1 of byte 1.
    EXPECT_EQ(mask[0], 1u << 4 | 1u << 6);
    EXPECT_EQ(mask[1], 1u << 1);

    // Every pair current: the mask at once. 0x18d in an outpost sends the next step too.
    g_sent.clear();
    EXPECT_EQ(Dispatch({0x19e, 2, 6, 2, 9, 3}), 1);
    EXPECT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0][0], 0x91u);
    EXPECT_EQ(Dispatch({0x18d}), 1);
    EXPECT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1][0], 0x91u);
    // Not in a game map, nor while observing.
    SetMap(MISSION_MAP_GAME);
    EXPECT_EQ(Dispatch({0x18d}), 1);
    const MissionCliGameInfo observing = {MISSION_MAP_OUTPOST, 5, TRUE};
    MissionCliSetGameInfoForTest(&observing);
    EXPECT_EQ(Dispatch({0x18d}), 1);
    // Both records were accepted, yet the count is unchanged, so neither was answered.
    EXPECT_EQ(g_sent.size(), 2u);
}

// ---- the cache file ------------------------------------------------------------------------------

class MissionManifestCacheTest : public MissionManifestTest {
protected:
    void SetUp() override {
        MissionManifestTest::SetUp();
        m_path = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no prop context current, and TearDown closes the handle
        // in the same state. The fixture's context is put back right after.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        TimeEnableContextClocks();
        // Pins the clock, because the cache file carries a date and the rewritten file is compared
        // byte for byte with a stored one.
        TimeSetContextClock(TimeSecondsToFileTime(800000000), 1000);
    }
    void TearDown() override {
        TimeResetModeForTest();
        PropContextSet(nullptr);
        HandleCloseSafe(m_archive);
        PropContextSet(Context());
        ExeFileWaitClosedForTest(m_path.c_str());
        MissionManifestTest::TearDown();
    }
    // The cache file's bytes as they stand in the archive, or an empty string if there is none.
    // They are copied out before the data is released and the handle closed.
    static std::string Stored() {
        if (!FileExists(nullptr, MISSION_VERSION_FILE_ID, 0))
            return "";
        HFile file = FileOpenArchiveFile(MISSION_VERSION_FILE_ID, FILE_OPEN_READ, nullptr);
        unsigned bytes = 0;
        const void *data = FileRead(file, &bytes);
        std::string out((const char *)data, bytes);
        FileReleaseData(file, data);
        HandleClose(file);
        return out;
    }
    static void Store(const std::string &bytes) {
        HFile file = FileOpenArchiveFile(MISSION_VERSION_FILE_ID, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, bytes.data(), (unsigned)bytes.size());
        HandleClose(file);
    }
    // Forgets the cache in memory (writing it when dirty) and stores a fixture in its place.
    void Load(const char *fixture) {
        // The reset has to come first: it may write a dirty cache, which would replace a fixture
        // stored before it. The next query then loads the fixture.
        MissionManifestReset(Ctx());
        Store(TestReadFile(TestDataPath((std::string("Mission/") + fixture + ".riff").c_str())));
    }
    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
};

TEST_F(MissionManifestCacheTest, OnlyAWholeFileOfTheFormatIsTakenAndAStaleMaskIsCleared) {
    // The fixture's versions are 7m + 3; missions 0, 7, 100 and 876 are marked.
    struct Case {
        const char *fixture;
        // A file has three outcomes: taken whole, taken with its versions but without its marks,
        // or refused, which leaves versions 0 and no marks.
        bool accepted, maskKept;
    };
    const Case cases[] = {
        {"CacheValid", true, true},        {"CacheStale", true, false},
        {"CacheType3", false, false},      {"CacheCount876", false, false},
        {"CacheChunk0Long", false, false}, {"CacheChunk0Short", false, false},
        {"CacheChunk1Long", false, false}, {"CacheChunk1Short", false, false},
        {"CacheChunk2Long", false, false}, {"CacheChunk2Short", false, false},
    };
    for (const Case &c : cases) {
        Load(c.fixture);
        m_log.Take();
        // Starts at 1 so that the 0 expected for a refused file must have been written by the
        // call.
        u32 version = 1;
        EXPECT_EQ(MissionManifestIsVerified(100, &version), c.maskKept) << c.fixture;
        // By the fixture's rule mission 100 has version 7 * 100 + 3 = 703. A stale file still
        // yields it, though the mission no longer counts as verified.
        EXPECT_EQ(version, c.accepted ? 703u : 0u) << c.fixture;
        EXPECT_EQ(MissionManifestIsVerified(876, &version), c.maskKept) << c.fixture;
        EXPECT_EQ(version, c.accepted ? 876u * 7 + 3 : 0u) << c.fixture;
        // Mission 1 isn't marked in the fixture, so it stays unverified even when the file is
        // accepted.
        EXPECT_FALSE(MissionManifestIsVerified(1, &version)) << c.fixture;
        // Three queries give at most one line, so a refused file isn't loaded and reported again
        // by each of them.
        EXPECT_EQ(m_log.Take().size(), c.accepted ? 0u : 1u) << c.fixture;
        EXPECT_EQ(Ctx()->versions.flags & MISSION_VERSIONS_DIRTY, c.maskKept ? 0u : MISSION_VERSIONS_DIRTY)
            << c.fixture;
    }
    // The stale mask was dated now when it was cleared, and the reset wrote it so.
    Load("CacheStale");
    u32 version;
    // Called for its side effect: the first query loads the file and clears the stale mask, which
    // leaves the cache dirty for the reset to write.
    MissionManifestIsVerified(0, &version);
    MissionManifestReset(Ctx());
    EXPECT_EQ(Stored(), TestReadFile(TestDataPath("Mission/CacheStaleRewritten.riff")));
}

TEST_F(MissionManifestCacheTest, ALanguageChangeClearsTheMaskAndIsSentOnlyWhileConnected) {
    Load("CacheValid");
    MissionCliSetTextLanguage(11);  // no language: nothing changes
    u32 version;
    EXPECT_TRUE(MissionManifestIsVerified(7, &version));
    MissionCliSetTextLanguage(3);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_FALSE(MissionManifestIsVerified(7, &version));
    // The version, 7 * 7 + 3 = 52, outlives the language change; only the mark is lost.
    EXPECT_EQ(version, 52u);
    // Written at once: a fresh load finds the cleared mask.
    Ctx()->versions = MissionVersionCache{};
    EXPECT_FALSE(MissionManifestIsVerified(0, &version));
    EXPECT_EQ(version, 3u);

    Ctx()->playerFlags |= PLAYER_FLAG_CONNECTED;
    MissionCliSetTextLanguage(2);
    MissionCliSetSecondLanguage(10);
    MissionCliSetSecondLanguage(11);
    // The text language goes out as 0x93 and the second language as 0x94. The call with 11 adds no
    // record.
    EXPECT_EQ(g_sent, (std::vector<std::vector<u32>>{{0x93, 2}, {0x94, 10}}));
}

TEST_F(MissionManifestCacheTest, TheResetCancelsTheDownloadAndKeepsWhatWasVerified) {
    EXPECT_EQ(Manifest(0, 12, 4, kFiles), 1);
    RunCompletion();
    // Left without its completion, so a download is still under way when the reset comes.
    EXPECT_EQ(Manifest(1, 13, 5, kFiles), 1);
    g_calls.clear();
    MissionManifestReset(Ctx());
    EXPECT_EQ(g_calls, (std::vector<std::string>{"cancel when done", "cancel all"}));
    EXPECT_EQ(Ctx()->manifest.type, MANIFEST_TYPES);
    EXPECT_EQ(Ctx()->manifest.requestedMission, MISSION_NONE);
    EXPECT_EQ(Ctx()->versions.flags, MISSION_VERSIONS_DIRTY);
    u32 version;
    // Mission 12 was completed before the reset, so its version and mark are still found
    // afterwards.
    EXPECT_TRUE(MissionManifestIsVerified(12, &version));
    EXPECT_EQ(version, 4u);
    // Nothing under way: nothing to cancel.
    g_calls.clear();
    MissionManifestReset(Ctx());
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace MissionManifestTestNs
