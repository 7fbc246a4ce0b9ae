// The "Game" frame's events on the recording device with the screens' stand-ins: lost connections
// by reason, reconnect record and flags; mission errors; every child's notification; the account
// wizards and the two message boxes. The mission client's network calls are recorded, its
// reconnect record lives in a test archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Str.h"
#include "Base/Os/ExeFile.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiContext.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiGamePriv.h"
#include "Client/Ui/UiReconnect.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Tests/Client/Ui/PregameRecorder.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace UiGameEventsTestNs {

// The same four words serve as the playing character's key, as the key written into the reconnect
// record and, stored as bytes, as the id of the account's current character. They differ from one
// another, so a swapped or dropped word would show.
constexpr u32 kCharacter[4] = {11, 12, 13, 14};

// What the frame made happen, in order: broadcasts and the mission client's network calls.
std::vector<std::string> g_log;

void Log(const std::string &line) {
    g_log.push_back(line);
}

// The entries are positional, so their order must follow the members of MissionCliNetProcs.
// Lambdas without captures turn into plain function pointers; that is why they write to the global
// g_log and not to a member of the fixture. Nothing here answers a request, so a connect or
// transfer stays pending until a test clears the mission client's flags.
const MissionCliNetProcs kNet = {
    [](u32 server, u32 mission, const ExeAddr *, u32, u32, u32) {
        // The numbers come from the stored record: server 50 and mission 120 of
        // WriteReconnectRecord appear as "connect 50 120".
        Log("connect " + std::to_string(server) + " " + std::to_string(mission));
    },
    [](int gameType, u32 map, u32, int, const char16_t *, const u8 *, const u8 *, u32) {
        Log("transfer " + std::to_string(gameType) + " " + std::to_string(map));
    },
    [] { Log("transfer default"); },
    [](u32) { Log("cancel"); },
    [](int) {},
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [](float, MissionCliTimerProc, u32) {},
    [](MissionCliTimerProc, u32) {},
};

// Each test drives the real UiGameProc with broadcasts or child notifications and then looks at
// three things: the live children, the frame's flags and g_log. The network table and the listener
// write to the same log, so an expectation such as "logout 1,0" followed by "connect 50 120" also
// checks the order between a broadcast and a network call. Much of the state is global (screen
// table, mission client, default archive, preferences), so whatever SetUp replaces, TearDown has
// to put back.
class UiGameEventsTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        UiContextCreate();
        UiSeamResetForTest();
        g_log.clear();
        // The path is kept in a member because TearDown needs it again to wait until the archive
        // file is closed.
        m_path = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context active, and the test's own context
        // comes back right after. TearDown closes the archive in the same way.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        // Installed before the game frame exists, so no mission call made by the frame can reach
        // the real network procedures.
        MissionCliSetNetProcsForTest(&kNet);
        // The installation's registry folder, where the account wizard reads the territory.
        InstallResetForTest();
        const char *strings[INSTALL_STRINGS];
        // Every slot is filled, so InstallInitialize gets no uninitialised pointer, whichever
        // string it reads.
        std::fill(std::begin(strings), std::end(strings), "Veyrmont");
        const u32 gameId[4] = {1, 2, 3, 4};
        InstallInitialize(strings, gameId);
        // The authentication client's logout posts to a network context the test has not.
        VcSetPostProcForTest([](u32, const void *, u32) { return BOOL(TRUE); });

        // A hidden frame that only listens. It is registered for each message the tests want to
        // see; a new case in the switch below also needs its message id in this list.
        m_listener = Make(0, FRAME_STYLE_HIDDEN, 7);
        for (u32 msgId : {UI_MSG_LOGOUT, UI_MSG_PREGAME_RESULT, UI_MSG_GAME_SUSPEND, UI_MSG_PREGAME_LOGIN_ENTERED,
                          UI_MSG_CHAR_CREATE_IS_ENTERING, UI_MSG_CHAR_CREATE_IS_CANCELLED, UI_MSG_OPEN_URL})
            FrameRegisterMsg(m_listener, msgId);
        // The hook can see messages of other test frames as well, so it answers only for the
        // listener. It captures this, which is why TearDown clears it before anything else.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->frameId != m_listener)
                return 0;
            switch (hdr->msgId) {
            case UI_MSG_LOGOUT: {
                const auto *m = static_cast<const UiLogoutMsg *>(data);
                // The first number tells the two kinds of logout apart: "logout 1,0" comes before
                // a character starts to play, "logout 0,0" goes back to the selection or the login
                // page.
                Log("logout " + std::to_string(m->playStarts) + "," + std::to_string(m->value));
                return 0;
            }
            case UI_MSG_GAME_SUSPEND: {
                const auto *m = static_cast<const UiGameSuspendMsg *>(data);
                Log("suspend " + std::to_string(m->on) + "," + std::to_string(m->keepSelection));
                return 0;
            }
            case UI_MSG_PREGAME_RESULT: Log("pregame result"); return 0;
            case UI_MSG_OPEN_URL: Log(std::string("url ") + static_cast<const UiUrlMsg *>(data)->url); return 0;
            case UI_MSG_PREGAME_LOGIN_ENTERED: Log("login page"); return 0;
            // The two creation queries are answered both through the result pointer and through
            // the return value. A test picks the answer with m_entering or m_cancelled; both start
            // at 0.
            case UI_MSG_CHAR_CREATE_IS_ENTERING: *static_cast<int *>(result) = m_entering; return m_entering;
            case UI_MSG_CHAR_CREATE_IS_CANCELLED: *static_cast<int *>(result) = m_cancelled; return m_cancelled;
            default: return 0;
            }
        };

        // The whole table is saved for TearDown, and only the pre-game procedure is replaced. The
        // recorder keeps the messages and the create parameter that IsLoginPage and SeamMessages
        // read.
        m_screens = *UiScreenTableGet();
        UiScreenTable screens = m_screens;
        screens.uiPregameProc = PregameRecorderProc;
        UiScreenTableSet(&screens);
        // The key must be the one WriteReconnectRecord uses, since a record is offered for the
        // character it names.
        MissionCliSetCharacterKey(kCharacter);
        MissionCliSetCharacterName(u"Tester");
        m_game = FrameCreate(0, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game");
        ASSERT_NE(m_game, 0u);
        // Whatever the creation of the frame logged is dropped, so each test starts with an empty
        // log.
        g_log.clear();
        UiSeamTakeCalls();
    }
    void TearDown() override {
        FrameTestReact() = nullptr;
        FrameShutdown();
        UiScreenTableSet(&m_screens);
        MissionCliSetNetProcsForTest(nullptr);
        VcSetPostProcForTest(nullptr);
        VcAuthResetForTest();
        InstallResetForTest();
        UrlSetLanguage(-1);
        // The mission client's context outlives the frames. A connecting flag left here would make
        // the next test's lost connection change no screen.
        MissionCliGetContext()->gameFlags = 0;
        PropContextSet(nullptr);
        HandleCloseSafe(m_archive);
        PropContextSet(Context());
        // The file has to be closed before the test directory, a member destroyed after TearDown,
        // goes away.
        ExeFileWaitClosedForTest(m_path.c_str());
        UiContextDestroy();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        UiSeamResetForTest();
        TextReleaseBuffers();
        FrameTestHost::TearDown();
    }

    // A reconnect record for the playing character, as the mission client writes one.
    static void WriteReconnectRecord() {
        // Server and mission are chosen to be recognised later in the log. The function returns
        // void because the ASSERT macros need that.
        MissionConnectRequest request = {};
        request.server = 50;
        request.mission = 120;
        request.reconnectable = 1;
        request.transferKey.words[0] = 0x5C110002;
        request.transferKey.words[1] = 0x0100007F;
        u8 record[MISSION_RECONNECT_BYTES];
        // The record is encoded by the client's own function and stamped with the current minute.
        // The last assertion confirms that the client accepts it for this character, so a test
        // that sees no reconnect offer cannot blame the record.
        MissionReconnectEncode(&request, kCharacter, TimeGetMinutes(), record);
        HFile file = FileOpenArchiveFile(MISSION_RECONNECT_FILE_ID, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
        ASSERT_TRUE(MissionCliCanReconnect(kCharacter));
    }
    // With or without the record, the frame's flags, and nothing logged yet.
    static void Prepare(bool record, u32 flags) {
        // The table tests share one archive, so a row without a record must actively remove what
        // an earlier row may have left. The log is emptied last, which hides anything these
        // preparations caused.
        if (record)
            WriteReconnectRecord();
        else
            MissionCliForgetReconnect();
        UiGameSetFlags(flags);
        TakeLog();
    }
    // Looks for the stored file itself and does not ask whether the client would accept it, so it
    // shows whether the record was deleted.
    static bool HasReconnectRecord() { return FileExists(nullptr, MISSION_RECONNECT_FILE_ID, 0); }

    // Gives 0 when the frame has no live child with this code.
    FrameId Child(u32 code) const { return UiGameGetChild(m_game, code); }
    // The live children's codes, ascending, space-separated.
    std::string Children() const {
        // The scan stops at the connection error box, code 17, so a child with a higher code would
        // not be listed. "5 17", for example, means the pre-game frame and that box.
        std::string out;
        for (u32 code = 0; code <= UI_GAME_CHILD_ERROR_CONNECTION; ++code)
            if (Child(code))
                out += (out.empty() ? "" : " ") + std::to_string(code);
        return out;
    }
    // Reading also empties the log, so each call returns only what happened since the previous
    // one. Several tests call it just to discard the noise of their preparations.
    static std::vector<std::string> TakeLog() { return std::exchange(g_log, {}); }
    // The messages a stand-in child got since it was made, from the first of msgIds on.
    static std::vector<u32> SeamMessages(FrameId frame, std::initializer_list<u32> only) {
        // Order and repeats are kept, so callers can count messages as well as look for them. A
        // frame without a record gives an empty list.
        std::vector<u32> out;
        if (const UiSeamRecord *record = UiSeamGetRecord(frame))
            for (u32 m : record->messages)
                if (std::find(only.begin(), only.end(), m) != only.end())
                    out.push_back(m);
        return out;
    }
    // The reason is passed by address; it lives only for the duration of this call.
    void Disconnect(u32 reason) const { FrameBroadcastMsg(UI_MSG_GAME_DISCONNECTED, &reason, nullptr); }
    static void MissionError(u32 code) {
        WorldMissionError error = {code, {0x5C110002, 0x0100007F, 0, 0, 0, 0}, 0};
        FrameBroadcastMsg(UI_MSG_MISSION_ERROR, &error, nullptr);
    }
    // A reconnect dialog as the frame makes it.
    FrameId OpenReconnect(u32 code) const {
        // Making the dialog directly lets the notification test open either reconnect dialog
        // without first losing a connection or signing in.
        DlgReconnectParams params = {0, TextEncodeId(47342)};
        return UiGameCreateChild(m_game, code, 0, &params);
    }
    bool IsLoginPage() const {
        // The pre-game frame is made with a non-null create parameter when it opens on the login
        // page and without one when it opens on the selection. The result is also false when there
        // is no pre-game frame, so callers check for the frame separately.
        const FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
        const UiSeamRecord *record = pregame ? UiSeamGetRecord(pregame) : nullptr;
        return record && record->createParam != nullptr;
    }

    UiScreenTable m_screens = {};
    CTestDir m_dir;
    std::u16string m_path;
    HArchive m_archive = nullptr;
    FrameId m_listener = 0;
    FrameId m_game = 0;
    int m_entering = 0;
    int m_cancelled = 0;
};

// ---- lost connections ----------------------------------------------------------------------------

TEST_F(UiGameEventsTest, ALostConnectionGoesByReasonRecordAndFlags) {
    enum Outcome { RECONNECT, SELECTION, LOGIN };
    // With reason 7 a record alone decides: the reconnect is offered, even with the to-login flag
    // set. Without a record the box appears and the flag chooses between login and selection.
    // Reasons 0 and 1 show no box, and reason 0 does not offer a reconnect although the record
    // exists. The creation travel flag leads to the login page by itself, as the row with reason 1
    // shows.
    const struct {
        u32 reason;
        bool record;
        u32 flags;
        Outcome outcome;
        bool box;       // error box 17 with the reason
    } cases[] = {
        {7, true, 0, RECONNECT, false},
        {7, true, UI_GAME_FLAG_TO_LOGIN, RECONNECT, false},
        {7, false, 0, SELECTION, true},
        {7, false, UI_GAME_FLAG_TO_LOGIN, LOGIN, true},
        {0, true, 0, SELECTION, false},
        {1, false, UI_GAME_FLAG_CREATE_TRAVEL, LOGIN, false},
        {0, false, UI_GAME_FLAG_CREATE_TRAVEL | UI_GAME_FLAG_TO_LOGIN | UI_GAME_FLAG_CREATE_PVP, LOGIN, false},
        {3, true, UI_GAME_FLAG_SUSPENDED, SELECTION, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("reason " + std::to_string(c.reason) + " record " + std::to_string(c.record) + " flags " +
                     std::to_string(c.flags));
        // Removes the dialog and box of the previous row, so the checks below see only what this
        // row's lost connection opened.
        UiGameReturnToPregame(m_game);
        Prepare(c.record, c.flags);
        Disconnect(c.reason);
        const std::vector<std::string> log = TakeLog();
        const FrameId reconnect = Child(UI_GAME_CHILD_RECONNECT_LOST);
        // Comparing two booleans checks both directions: the dialog must be there for a reconnect
        // and must be missing for the other outcomes.
        EXPECT_EQ(reconnect != 0, c.outcome == RECONNECT);
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_CONNECTION) != 0, c.box);
        switch (c.outcome) {
        case RECONNECT:
            // Offered without a countdown; the frame stays where it was and keeps its flags.
            EXPECT_TRUE(FrameIsEnabled(FrameGetChild(reconnect, DLG_RECONNECT_CHILD_YES)));
            EXPECT_EQ(UiGameGetFlags(), c.flags);
            EXPECT_TRUE(log.empty());
            break;
        case SELECTION:
            EXPECT_EQ(log, std::vector<std::string>{"logout 0,0"});
            EXPECT_FALSE(IsLoginPage());
            EXPECT_EQ(UiGameGetFlags(), 0u);
            break;
        case LOGIN:
            EXPECT_EQ(log, (std::vector<std::string>{"logout 0,0", "login page"}));
            EXPECT_TRUE(IsLoginPage());
            EXPECT_EQ(UiGameGetFlags(), 0u);
            break;
        }
        // The pre-game frame is there in every outcome, also behind the reconnect dialog.
        EXPECT_NE(Child(UI_GAME_CHILD_PREGAME), 0u);
    }
}

TEST_F(UiGameEventsTest, ALostConnectionWhileCreationIsEnteredOrAConnectionIsUnderWayChangesNoScreen) {
    // Creation (3) and the pre-game frame (5) must survive; the game view is added to show that it
    // is the one child removed.
    UiGameCreateChild(m_game, UI_GAME_CHILD_CHAR_CREATE, 0, nullptr);
    UiGameCreateChild(m_game, UI_GAME_CHILD_VIEW, 0, nullptr);
    m_entering = 1;
    Disconnect(7);
    EXPECT_EQ(Children(), "3 5");   // only the game view went, with its farewell
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"suspend 0,0"});
    // The creation query now answers no, so in this second half only the connecting flag can hold
    // the frame back.
    m_entering = 0;
    MissionCliGetContext()->gameFlags |= MISSION_GAME_CONNECTING;
    Disconnect(3);
    EXPECT_EQ(Children(), "3 5");
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(UiGameEventsTest, ALostConnectionAfterACancelledCreationReturnsToTheSelection) {
    // The id is remembered to prove that the same frame lives on and was not replaced by a new one
    // of the same code.
    const FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    UiGameCreateChild(m_game, UI_GAME_CHILD_CHAR_CREATE, 0, nullptr);
    m_cancelled = 1;
    Disconnect(7);
    // The scene stays and ends creation; the reason is still told.
    EXPECT_EQ(Children(), "5 17");
    EXPECT_EQ(Child(UI_GAME_CHILD_PREGAME), pregame);
    EXPECT_EQ(SeamMessages(pregame, {PREGAME_MSG_END_CREATE}), std::vector<u32>{PREGAME_MSG_END_CREATE});

    // Without the creation and the pre-game frames it is logged, not fatal.
    UiGameDestroyAllChildren(m_game);
    Disconnect(0);
    EXPECT_EQ(Children(), "");
}

// ---- mission errors -----------------------------------------------------------------------------

TEST_F(UiGameEventsTest, MissionErrorsOfferAReconnectLogOutAskForDetailsOrShowTheirCode) {
    enum Outcome { NOTHING, RECONNECT, LOGOUT, ACCOUNT, BOX };
    // Codes 5 and 187 offer a reconnect when there is a record, and code 5 without one falls back
    // to the box. Codes 106 and 116 ask for account details, and 42 shows its box although a
    // record exists. Code 1 logs out, unless the creation travel flag is set: then no logout,
    // dialog or box follows.
    const struct {
        u32 code;
        bool record;
        u32 flags;
        Outcome outcome;
    } cases[] = {
        {0, true, 0, NOTHING},
        {1, false, 0, LOGOUT},
        {1, true, UI_GAME_FLAG_CREATE_TRAVEL, NOTHING},
        {5, true, 0, RECONNECT},
        {5, false, 0, BOX},
        {187, true, 0, RECONNECT},
        {106, true, 0, ACCOUNT},
        {116, false, 0, ACCOUNT},
        {42, true, 0, BOX},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code) + " record " + std::to_string(c.record));
        UiGameReturnToPregame(m_game);
        // Both travel dialogs are opened in each row, whatever its code, so the checks after the
        // error can tell which of them it closed.
        UiGameCreateChild(m_game, UI_GAME_CHILD_TRAVEL, 0, nullptr);
        UiGameCreateChild(m_game, UI_GAME_CHILD_CREATE_TRAVEL, 0, nullptr);
        Prepare(c.record, c.flags);
        MissionError(c.code);
        const std::vector<std::string> log = TakeLog();
        // The travel's dialog goes in every case, creation's travel dialog unless nothing failed.
        EXPECT_EQ(Child(UI_GAME_CHILD_TRAVEL), 0u);
        EXPECT_EQ(Child(UI_GAME_CHILD_CREATE_TRAVEL) != 0, c.code == 0);
        // The record is kept only where it is offered or nothing failed.
        EXPECT_EQ(HasReconnectRecord(), c.record && (c.outcome == RECONNECT || c.code == 0));
        const FrameId reconnect = Child(UI_GAME_CHILD_RECONNECT_LOST);
        EXPECT_EQ(reconnect != 0, c.outcome == RECONNECT);
        if (reconnect) {   // with the countdown
            EXPECT_FALSE(FrameIsEnabled(FrameGetChild(reconnect, DLG_RECONNECT_CHILD_YES)));
        }
        // For the other outcomes this says only that the log is not exactly the logout pair; they
        // may have logged something else.
        EXPECT_EQ(log == (std::vector<std::string>{"logout 0,0", "login page"}), c.outcome == LOGOUT);
        const FrameId edit = Child(UI_GAME_CHILD_ACCOUNT_EDIT);
        EXPECT_EQ(edit != 0, c.outcome == ACCOUNT);
        // The account outcome opens two children together: the edit wizard and an error box with a
        // code of its own.
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_EDIT) != 0, c.outcome == ACCOUNT);
        if (edit) {
            // The wizard adds its own style 0x80 to the one it was made with.
            EXPECT_EQ(FrameTestStyles(edit, ~0x80u), u32(UI_GAME_ACCOUNT_EDIT_DETAILS));
        }
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_MISSION) != 0, c.outcome == BOX);
        // Clears the pre-game frame too; UiGameReturnToPregame makes it again at the start of the
        // next row.
        UiGameDestroyAllChildren(m_game);
    }
}

// ---- the children's notifications ---------------------------------------------------------------------

TEST_F(UiGameEventsTest, ReconnectDialogsReconnectOrGiveUp) {
    const struct {
        u32 child;
        u32 button;
        bool record;
        std::vector<std::string> log;
        bool failedBox;     // box 17 with "reconnect failed"
    } cases[] = {
        // After a lost connection: "no" forgets and logs out; "yes" reconnects (the record is used
        // up) or logs out with a box.
        {UI_GAME_CHILD_RECONNECT_LOST, DLG_RECONNECT_NOTIFY_NO, true, {"logout 0,0", "login page"}, false},
        {UI_GAME_CHILD_RECONNECT_LOST, DLG_RECONNECT_NOTIFY_YES, true, {"connect 50 120"}, false},
        {UI_GAME_CHILD_RECONNECT_LOST, DLG_RECONNECT_NOTIFY_YES, false, {"logout 0,0", "login page"}, true},
        // After the sign-in: "no" forgets; "yes" plays the account's current character again.
        {UI_GAME_CHILD_RECONNECT_SIGNIN, DLG_RECONNECT_NOTIFY_NO, true, {}, false},
        {UI_GAME_CHILD_RECONNECT_SIGNIN, DLG_RECONNECT_NOTIFY_YES, true, {"logout 1,0", "connect 50 120"}, false},
        {UI_GAME_CHILD_RECONNECT_SIGNIN, DLG_RECONNECT_NOTIFY_YES, false, {"logout 1,0"}, true},
    };
    // The account's current character, whose key the record names (a logout forgets it).
    CharSummary current = {};
    // The id holds the key as little-endian words, word i at byte 4 * i: 11 fills bytes 0 to 3, 12
    // bytes 4 to 7, and so on. The account's character thus matches the key in the record.
    for (unsigned i = 0; i < 4; ++i)
        StoreU32Le(current.id + 4 * i, kCharacter[i]);
    StrCopy(current.name, u"Tester", arrsize(current.name));
    for (const auto &c : cases) {
        SCOPED_TRACE("child " + std::to_string(c.child) + " button " + std::to_string(c.button));
        UiGameReturnToPregame(m_game);
        // After the sign-in the character comes from the account, not from before.
        VcAuthAccount()->characters.assign(1, current);
        // The name has to equal the one in the summary, so that the account's current character is
        // the entry just assigned.
        StrCopy(VcAuthAccount()->characterName, u"Tester", arrsize(VcAuthAccount()->characterName));
        static const u32 kNoCharacter[4] = {};
        // In the sign-in rows the client starts with a key other than the record's. The expected
        // "connect 50 120" can then come about only if the frame takes the key from the account.
        MissionCliSetCharacterKey(c.child == UI_GAME_CHILD_RECONNECT_SIGNIN ? kNoCharacter : kCharacter);
        Prepare(c.record, 0);
        const FrameId dialog = OpenReconnect(c.child);
        TakeLog();
        // Sent in the dialog's name straight to its parent, so the dialog's countdown and buttons
        // play no part here.
        FrameNotify(dialog, c.button, nullptr, nullptr);
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(Child(c.child), 0u);
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_CONNECTION) != 0, c.failedBox);
        // True for every row: "no" forgets the record, "yes" uses it up, and the remaining rows
        // had none.
        EXPECT_FALSE(HasReconnectRecord());
        // The recorded connect is never answered, so its trace in the client's flags is cleared
        // before the next row.
        MissionCliGetContext()->gameFlags = 0;
    }
}

TEST_F(UiGameEventsTest, TravelDialogsAndBoxesActOnTheirCodes) {
    // A fixed language makes the address computed here the same one that the wizard's notification
    // asks for.
    UrlSetLanguage(0);
    char accountPage[256];
    UrlGetDefault(48, sizeof(accountPage), accountPage);
    // What a code means depends on the child that sends it: 7 cancels from a travel dialog but
    // chooses the selection from the choice dialog. Cancelling the creation travel reports no
    // pre-game result, while cancelling the normal travel does.
    const struct {
        const char *name;
        u32 child;
        u32 code;
        std::vector<std::string> log;
        std::string children;   // live children after
    } cases[] = {
        {"creation travel cancelled", UI_GAME_CHILD_CREATE_TRAVEL, 7, {"cancel"}, "5"},
        {"travel cancelled", UI_GAME_CHILD_TRAVEL, 7, {"cancel", "pregame result"}, "5"},
        {"choice: log out", UI_GAME_CHILD_CHOICE, 6, {"logout 0,0", "login page"}, "5"},
        {"choice: selection", UI_GAME_CHILD_CHOICE, 7, {"logout 0,0"}, "5"},
        {"mission error: log out", UI_GAME_CHILD_ERROR_MISSION, UI_ERROR_NOTIFY_OK,
         {"logout 0,0", "login page", "pregame result"}, "5"},
        {"mission error: retry", UI_GAME_CHILD_ERROR_MISSION, UI_ERROR_NOTIFY_OTHER, {"transfer default"}, "5 13 16"},
        {"yes/no: no", UI_GAME_CHILD_CONFIRM, DLG_MSG_NOTIFY_NO, {"pregame result"}, "5 12"},
        {"account edit: web page", UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_ACCOUNT_EDIT_WEB,
         {std::string("url ") + accountPage}, "2 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UiGameReturnToPregame(m_game);
        MissionCliGetContext()->gameFlags = 0;
        MissionCliTravelDefault(TRUE);   // the travel a cancel ends and a retry repeats
        TakeLog();
        FrameId child = 0;
        if (c.child == UI_GAME_CHILD_CHOICE) {
            // A plain test frame is enough here, because the game frame goes by the child's code
            // and the notification.
            child = Make(m_game, 0, UI_GAME_CHILD_CHOICE);
        } else if (c.child == UI_GAME_CHILD_ERROR_MISSION) {
            ErrorRecord record = {};
            record.code = 42;
            child = UiErrorShowCode(m_game, c.child, 29, &record);
        } else if (c.child == UI_GAME_CHILD_CONFIRM) {
            child = UiGameCreateChild(m_game, c.child, 0, const_cast<char16_t *>(TextEncodeId(1260)));
        } else if (c.child == UI_GAME_CHILD_ACCOUNT_EDIT) {
            child = UiGameCreateChild(m_game, c.child, 0, nullptr);
        } else {
            child = UiGameCreateChild(m_game, c.child, 0, nullptr);
            // Brings the screens into the state they have during a travel, so the check at the end
            // shows that the cancel enabled them.
            UiGameEnableScreens(m_game, FALSE);
        }
        ASSERT_NE(child, 0u);
        TakeLog();
        FrameNotify(child, c.code, nullptr, nullptr);
        EXPECT_EQ(TakeLog(), c.log);
        // The notification is sent directly and not by a click, so a box can stay open: in the
        // retry row "5 13 16" holds both the error box and the new travel dialog, and "5 12" still
        // holds the yes/no box.
        EXPECT_EQ(Children(), c.children);
        // A travel dialog that goes enables the screens again; the retry's disables them.
        const bool waiting = Child(UI_GAME_CHILD_TRAVEL) != 0;
        EXPECT_EQ(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)), !waiting);
        UiGameDestroyAllChildren(m_game);
    }
}

TEST_F(UiGameEventsTest, AClosedTravelDialogEnablesTheScreens) {
    for (u32 code : {UI_GAME_CHILD_TRAVEL, UI_GAME_CHILD_CREATE_TRAVEL}) {
        const FrameId dialog = UiGameCreateChild(m_game, code, 0, nullptr);
        UiGameEnableScreens(m_game, FALSE);
        ASSERT_FALSE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME)));
        // No notification is sent, so destroying the dialog must by itself be enough to enable the
        // screens.
        FrameDestroy(dialog);
        EXPECT_TRUE(FrameIsEnabled(Child(UI_GAME_CHILD_PREGAME))) << code;
    }
}

TEST_F(UiGameEventsTest, ThePregamesNotificationsOpenWizardsTheStoreAndCreationTravel) {
    const FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    const struct {
        u32 code;
        u32 child;      // the child it opens
        u32 styles;
    } wizards[] = {
        {UI_GAME_PREGAME_ACCOUNT_CREATE, UI_GAME_CHILD_ACCOUNT_CREATE, 0},
        {UI_GAME_PREGAME_ACCOUNT_EDIT, UI_GAME_CHILD_ACCOUNT_EDIT, 0},
        {UI_GAME_PREGAME_ACCOUNT_CREATE_ALT, UI_GAME_CHILD_ACCOUNT_CREATE, UI_GAME_ACCOUNT_CREATE_ALT},
        {UI_GAME_PREGAME_ACCOUNT_EDIT_ALT, UI_GAME_CHILD_ACCOUNT_EDIT, UI_GAME_ACCOUNT_EDIT_ALT},
    };
    for (const auto &w : wizards) {
        SCOPED_TRACE(w.code);
        // The recorder's list grows over all rows, so each row compares with the count before it:
        // one message hides the page and one shows it, hence shown + 2.
        const size_t shown = SeamMessages(pregame, {PREGAME_MSG_SHOW_PAGE}).size();
        FrameNotify(pregame, w.code, nullptr, nullptr);
        const FrameId wizard = Child(w.child);
        ASSERT_NE(wizard, 0u);
        EXPECT_EQ(FrameTestStyles(wizard, ~0x80u), w.styles);   // less the wizards' own style
        // It hides the pre-game page; the wizard's close shows it again.
        FrameNotify(wizard, UI_GAME_PAGE_CLOSED, nullptr, nullptr);
        // Rows share child codes, so the wizard is removed to let the next row open one of its
        // own.
        FrameDestroy(wizard);
        EXPECT_EQ(SeamMessages(pregame, {PREGAME_MSG_SHOW_PAGE}).size(), shown + 2);
    }

    // The store: the request's first two words change places.
    u32 storeWords[3] = {};
    // This copy already contains the pre-game recorder from SetUp. Restoring it later therefore
    // brings back the test's table and not the one that m_screens holds.
    UiScreenTable saved = *UiScreenTableGet(), screens = saved;
    // The screen procedure must be a plain function pointer, so the lambda cannot capture the
    // local array and reaches it through this static pointer.
    static u32 *s_words;
    s_words = storeWords;
    screens.storeFrameProc = [](const FrameMsgHdr *hdr, void *data, void *result) {
        // On creation, data points to the create parameter, which here is the address of the
        // request. The three words are copied at once and compared after the call: {1, 2, 3} sent
        // by the pre-game frame arrives as {2, 1, 3}.
        if (hdr->msgId == FRAME_MSG_CREATE)
            memcpy(s_words, *static_cast<void **>(data), 3 * sizeof(u32));
        return FrameTestProc(hdr, data, result);
    };
    UiScreenTableSet(&screens);
    UiGameStoreRequest request = {1, 2, 3};
    FrameNotify(pregame, UI_GAME_PREGAME_STORE, &request, nullptr);
    UiScreenTableSet(&saved);
    EXPECT_EQ(std::vector<u32>(storeWords, storeWords + 3), (std::vector<u32>{2, 1, 3}));
    EXPECT_EQ(Children(), "4 5");
    // The pre-game frame stays alive under the store but gets no render messages until the store
    // reports that it closed.
    EXPECT_TRUE(FrameGetState(pregame) & FRAME_STATE_NO_RENDER_MSG);
    FrameNotify(Child(UI_GAME_CHILD_STORE), UI_GAME_PAGE_CLOSED, nullptr, nullptr);
    EXPECT_FALSE(FrameGetState(pregame) & FRAME_STATE_NO_RENDER_MSG);
    // The list covers the frame's whole life, so exactly one refresh also means that closing the
    // wizards above sent none.
    EXPECT_EQ(SeamMessages(pregame, {PREGAME_MSG_REFRESH_SELECT}), std::vector<u32>{PREGAME_MSG_REFRESH_SELECT});

    // Creation travel: PvP and roleplay.
    for (uintptr_t pvp : {1, 0}) {
        SCOPED_TRACE(pvp);
        // The PvP flag is set beforehand so that the second pass, with pvp 0, has to clear it. The
        // to-login flag must survive both passes.
        UiGameSetFlags(UI_GAME_FLAG_CREATE_PVP | UI_GAME_FLAG_TO_LOGIN);
        TakeLog();
        // The choice is carried in the pointer value itself, so a null here means roleplay and not
        // a notification without its record.
        FrameNotify(pregame, UI_GAME_PREGAME_CREATE_TRAVEL, reinterpret_cast<void *>(pvp), nullptr);
        EXPECT_NE(Child(UI_GAME_CHILD_CREATE_TRAVEL), 0u);
        EXPECT_FALSE(FrameIsEnabled(pregame));
        EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_TO_LOGIN | UI_GAME_FLAG_CREATE_TRAVEL | (pvp ? u32(UI_GAME_FLAG_CREATE_PVP) : 0u));
        EXPECT_EQ(TakeLog(), std::vector<std::string>{"transfer default"});
        // Destroying the dialog enables the pre-game frame again; otherwise the next pass would
        // find it disabled from the start.
        FrameDestroy(Child(UI_GAME_CHILD_CREATE_TRAVEL));
        MissionCliGetContext()->gameFlags = 0;
    }

    // The login name goes to the mission client.
    FrameNotify(pregame, UI_GAME_PREGAME_LOGIN_NAME, const_cast<char16_t *>(u"player@example.invalid"), nullptr);
    EXPECT_EQ(std::u16string(MissionCliGetLoginName()), u"player@example.invalid");

    // Notifications that should carry a record and come without one are logged and change nothing.
    const std::string before = Children();
    for (u32 code : {UI_GAME_PREGAME_STORE, UI_GAME_PREGAME_SIGNED_IN, UI_GAME_PREGAME_PLAY,
                     UI_GAME_PREGAME_LOGIN_NAME}) {
        FrameNotify(pregame, code, nullptr, nullptr);
        EXPECT_EQ(Children(), before) << code;
    }
    EXPECT_EQ(std::u16string(MissionCliGetLoginName()), u"player@example.invalid");
}

TEST_F(UiGameEventsTest, PlayingOrCreatingACharacterEntersTheWorldWithItsKeyAndName) {
    const FrameId pregame = Child(UI_GAME_CHILD_PREGAME);
    UiGamePlayRecord play = {{1, 2, 3, 4}, u"Played", 0, 0, 0, nullptr};
    FrameNotify(pregame, UI_GAME_PREGAME_PLAY, &play, nullptr);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Played");
    EXPECT_EQ(std::vector<u32>(MissionCliGetCharacterKey(), MissionCliGetCharacterKey() + 4),
              (std::vector<u32>{1, 2, 3, 4}));
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL), 0u);
    // Only the first entry is checked: the logout has to come before whatever the travel requests.
    EXPECT_EQ(TakeLog().front(), "logout 1,0");
    UiGameDestroyAllChildren(m_game);
    MissionCliGetContext()->gameFlags = 0;

    // From creation: the creation travel ends.
    const FrameId create = UiGameCreateChild(m_game, UI_GAME_CHILD_CHAR_CREATE, 0, nullptr);
    // Set by hand to stand for a finished creation travel; the notification must clear it before
    // the character plays.
    UiGameSetFlags(UI_GAME_FLAG_CREATE_TRAVEL);
    UiGameCreatedRecord created = {{5, 6, 7, 8}, 0, 0, u"Created", {}};
    FrameNotify(create, UI_GAME_CREATE_DONE, &created, nullptr);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Created");
    EXPECT_EQ(MissionCliGetCharacterKey()[0], 5u);
    EXPECT_EQ(UiGameGetFlags() & UI_GAME_FLAG_CREATE_TRAVEL, 0u);
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL), 0u);

    // A summary longer than a summary can be is not read: the character plays without it.
    UiGameReturnToPregame(m_game);
    MissionCliGetContext()->gameFlags = 0;
    // One byte more than the largest summary, the smallest size that has to be refused.
    u8 big[NET_CHARACTER_SUMMARY_MAX + 1] = {};
    UiGamePlayRecord oversized = {{1, 2, 3, 4}, u"Played", 0, 0, sizeof(big), big};
    // The pre-game frame is looked up again because the one remembered at the top was destroyed in
    // between.
    FrameNotify(Child(UI_GAME_CHILD_PREGAME), UI_GAME_PREGAME_PLAY, &oversized, nullptr);
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL), 0u);
}

TEST_F(UiGameEventsTest, CreationsCancelAndLogOutNotifications) {
    const FrameId create = UiGameCreateChild(m_game, UI_GAME_CHILD_CHAR_CREATE, 0, nullptr);
    UiGameSetFlags(UI_GAME_FLAG_CREATE_TRAVEL | UI_GAME_FLAG_CREATE_PVP);
    FrameNotify(create, UI_GAME_CREATE_CANCEL, nullptr, nullptr);
    // Cancelling clears only the creation travel flag and leaves the PvP choice as it was.
    EXPECT_EQ(UiGameGetFlags(), UI_GAME_FLAG_CREATE_PVP);
    EXPECT_EQ(TakeLog(), std::vector<std::string>{"suspend 0,0"});
    // The creation frame is still alive after the cancel, so it can send this second notification.
    // The logout is what removes it.
    FrameNotify(create, UI_GAME_CREATE_LOGOUT, nullptr, nullptr);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"logout 0,0", "login page"}));
    EXPECT_EQ(Children(), "5");
}

// ---- message boxes ------------------------------------------------------------------------------------

TEST_F(UiGameEventsTest, ServerTextsOpenTheMessageBoxesOnlyWhenTheyAreSoundCodedText) {
    const char16_t *good = TextEncodeId(1260);
    const char16_t bad[] = {0x0001, 0};   // not coded text
    const struct {
        u32 msgId;
        u32 child;
        u32 styles;
    } boxes[] = {
        {UI_MSG_MISSION_MESSAGE_A8, UI_GAME_CHILD_MESSAGE, 0x288000},
        {UI_MSG_PARTY_STATUS_TEXT, UI_GAME_CHILD_CONFIRM, 0x294000},
    };
    for (const auto &b : boxes) {
        SCOPED_TRACE(b.child);
        // A missing text and a malformed one are tried before the good one, while no box is open,
        // so a box that appears can only come from the text under test.
        for (const char16_t *text : {static_cast<const char16_t *>(nullptr), bad}) {
            WorldText a8 = {text};
            WorldPartyCodeText status = {0, text};
            // The two messages carry different structures, with the text as the first member in
            // one and the second in the other. The cast gives both branches of the conditional a
            // common pointer type.
            FrameBroadcastMsg(b.msgId, b.msgId == UI_MSG_MISSION_MESSAGE_A8 ? static_cast<void *>(&a8) : &status,
                              nullptr);
            EXPECT_EQ(Child(b.child), 0u);
        }
        WorldText a8 = {good};
        WorldPartyCodeText status = {0, good};
        void *data = b.msgId == UI_MSG_MISSION_MESSAGE_A8 ? static_cast<void *>(&a8) : &status;
        FrameBroadcastMsg(b.msgId, data, nullptr);
        const FrameId box = Child(b.child);
        ASSERT_NE(box, 0u);
        // Only the style bits inside the mask are compared; the others are left open.
        EXPECT_EQ(FrameTestStyles(box, 0xFFF000), b.styles);
        // A second text replaces the box.
        FrameBroadcastMsg(b.msgId, data, nullptr);
        // A different id shows that the box was made anew and not just given another text.
        EXPECT_NE(Child(b.child), box);
        EXPECT_NE(Child(b.child), 0u);
    }
}

TEST_F(UiGameEventsTest, TheYesNoBoxsYesTravelsAgainToTheLastDestination) {
    // Map 120 is the mark that must turn up again in the log after the "yes".
    UiTravelDest dest = UiTravelDestByMap(120);
    UiGameTravel(m_game, &dest, FALSE);
    // Ends the first travel by hand, dialog and client flags alike, so the travel dialog found
    // later can only come from the "yes".
    UiGameDestroyChild(m_game, UI_GAME_CHILD_TRAVEL);
    MissionCliGetContext()->gameFlags = 0;
    TakeLog();
    WorldPartyCodeText status = {0, TextEncodeId(1260)};
    FrameBroadcastMsg(UI_MSG_PARTY_STATUS_TEXT, &status, nullptr);
    const FrameId box = Child(UI_GAME_CHILD_CONFIRM);
    ASSERT_NE(box, 0u);
    // The click starts at the button, so it passes through the dialog's own handling before it
    // reaches the game frame, unlike the notifications sent in a box's name elsewhere.
    FrameNotify(FrameGetChild(box, DLG_MSG_CHILD_BTN_YES), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_NE(Child(UI_GAME_CHILD_TRAVEL), 0u);
    const std::vector<std::string> log = TakeLog();
    // A single entry means that travelling again does not log out first.
    ASSERT_EQ(log.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The game type in between is left open.
    EXPECT_EQ(log[0].rfind("transfer ", 0), 0u);
    EXPECT_NE(log[0].find(" 120"), std::string::npos);
}

}  // namespace UiGameEventsTestNs
