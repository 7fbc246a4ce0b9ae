// The selection screen on the recording device, with the account's characters set here: the
// button table, rebuilds with the sort orders and the stored slot order, play with and without a
// request and the replies that come too late, delete with the slots the others keep, rename,
// new slots from the feature list, and an account without characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Char/UiChDialogs.h"
#include "Client/Ui/Char/UiChInfo.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/UiCardSelect.h"
#include "Client/Ui/UiChSummary.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace ui_ch_select_test {

// The feature id under which SetAccount stores the number of extra slots.
constexpr u32 kFeatureExtraSlots = 1;

// A flattened copy of one notification to the parent. Which members are filled depends on the
// code; names and play data are copied out, so they can be checked after the call that carried
// them has returned.
struct Notice {
    u32 code;
    std::u16string name;   // the name the notification carries, when it carries one
    uintptr_t value;       // its data as a number (slot of 8)
    CharPlayInfo play;     // notification 14
    bool withData;
};

// Global because the log handler is a plain function with no object passed to it. SetUp empties
// it, so a search covers the whole current test.
std::vector<std::u16string> g_errors;
void CatchErrors(unsigned severity, const char16_t *text) {
    if (severity >= LOG_TYPE_ERROR)
        g_errors.push_back(text);
}

// The id is filled with a single byte, so a test can tell whose id it got: idByte 1 reads as
// 0x01010101 when taken as a 32-bit word. The status becomes the server value that can stop a
// play.
CharSummary Character(const char16_t *name, u8 idByte, u32 status = 0) {
    CharSummary c = {};
    StrCopy(c.name, name, arrsize(c.name));
    memset(c.id, idByte, sizeof(c.id));
    // The appearance-only form.
    c.summaryBytes = 8;
    c.summary[0] = idByte;
    c.serverValue = status;
    return c;
}

class UiChSelectTest : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        VcAuthResetForTest();
        // Requests are reported as posted without going anywhere, so the tests deliver the replies
        // themselves through Reply.
        VcSetPostProcForTest([](u32, const void *, u32) { return BOOL(TRUE); });
        g_errors.clear();
        LogAddHandler(CatchErrors);
        // In place before the parent is created, because the parent runs on the test procedure
        // that calls this hook.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) { return React(hdr, data, result); };
        m_parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, FrameTestProc, nullptr, nullptr);
        // The parent has to register for the logout message for React to count it.
        FrameRegisterMsg(m_parent, UI_MSG_LOGOUT);
    }
    void TearDown() override {
        // The screen goes down with its parent while the account and the hooks it was built on are
        // still there; these are reset afterwards.
        FrameDestroy(m_parent);
        LogRemoveHandler(CatchErrors);
        VcAuthResetForTest();
        VcSetPostProcForTest(nullptr);
        UiSharedFixture::TearDown();
    }
    int React(const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId == m_shell)
            return Shell(hdr, data, result);
        if (hdr->frameId == m_parent && hdr->msgId == UI_MSG_LOGOUT) {
            ++m_logouts;
            return 0;
        }
        if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (n->notifyId < FRAME_NOTIFY_EX)
                return 0;
            // The data is also kept as a plain number, because the create notification passes a
            // slot in the pointer itself. Slot 0 therefore looks like no data, and tests should
            // read value rather than withData for it.
            Notice notice = {n->notifyId, {}, reinterpret_cast<uintptr_t>(n->notifyData), {}, n->notifyData != nullptr};
            if (n->notifyData && (n->notifyId == UI_CH_SELECT_NOTIFY_FOCUS || n->notifyId == UI_CH_SELECT_NOTIFY_DELETED))
                notice.name = static_cast<const char16_t *>(n->notifyData);
            if (n->notifyData && n->notifyId == UI_CH_SELECT_NOTIFY_RENAMED)
                notice.name = static_cast<const UiChRenameNotice *>(n->notifyData)->newName;
            if (n->notifyData && n->notifyId == UI_CH_SELECT_NOTIFY_CHARACTER) {
                const auto *announce = static_cast<const UiChSelectAnnounce *>(n->notifyData);
                // For an announced character the data is present even for an empty slot, so
                // withData is redefined here to say whether a summary came with it. An empty slot
                // keeps the name "".
                notice.withData = announce->summary != nullptr;
                if (announce->summary)
                    notice.name = announce->summary->name;
            }
            if (n->notifyData && n->notifyId == UI_CH_SELECT_NOTIFY_PLAY)
                notice.play = *static_cast<const CharPlayInfo *>(n->notifyData);
            m_notes.push_back(notice);
            return 1;
        }
        if (hdr->frameId == m_info && hdr->msgId == UI_CH_INFO_MSG_SHOW)
            m_infoShown.push_back(static_cast<const char16_t *>(data));
        return 0;
    }

    // The account: characters, extra slots, the current character.
    static void SetAccount(std::vector<CharSummary> characters, u32 extraSlots, const char16_t *current) {
        // Replaces the characters and the features but leaves the sort order and the stored slots,
        // which a test sets itself. The tests count two slots plus the extra ones. The current
        // name decides the first selection and whether Play needs a request.
        VcAccountState *account = VcAuthAccount();
        account->characters = std::move(characters);
        account->features.clear();
        if (extraSlots)
            account->features.push_back({u16(kFeatureExtraSlots), u16(extraSlots)});
        StrCopy(account->characterName, current, arrsize(account->characterName));
    }
    void Open() {
        m_screen = FrameCreate(m_parent, 0x80, 1, UiChSelectProc, nullptr, nullptr);
        ASSERT_NE(m_screen, 0u);
        // The panel is watched only once the screen is built, so names it was given while being
        // created are not in m_infoShown.
        WatchInfo();
    }
    // The info panel, once made, records what it is told.
    void WatchInfo() {
        // The panel is missing when the account has no characters. The comparison with m_info
        // keeps the test procedure from being added twice to the same panel.
        const FrameId info = Child(UI_CH_SELECT_CHILD_INFO);
        if (info && info != m_info) {
            m_info = info;
            FrameAddClass(info, FrameTestProc, 0);
        }
    }
    // One loop step: the frames' update and layout.
    static void Tick(u32 ms) {
        // Nothing else advances time or layout here: the frame-begin event brings the elapsed
        // milliseconds, then the same header is turned into the frame-end event that drives the
        // update.
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        EventFrameRecord record = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &record;
        FrameUpdateHandler(&hdr, &ms);
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_screen, code); }
    FrameId Cards() const { return Child(UI_CH_SELECT_CHILD_SELECTOR); }
    void Click(u32 code) { FrameNotify(Child(code), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); }
    // A fresh snapshot on each call; one held across a click or a reply shows the state from
    // before it.
    UiChSelectStateForTest State() const {
        UiChSelectStateForTest state = {};
        EXPECT_TRUE(UiChSelectGetStateForTest(m_screen, &state));
        return state;
    }
    std::u16string Selected() const { return State().selected; }
    std::vector<u32> Codes() {
        std::vector<u32> out;
        for (const Notice &n : m_notes)
            out.push_back(n.code);
        return out;
    }
    // The names of the characters announced by the last rebuild, "" for an empty slot.
    std::vector<std::u16string> Announced() const {
        // A clear starts the list over, so clear, A, B, clear, B gives just B. Characters
        // announced without a clear are added to what is already there.
        std::vector<std::u16string> out;
        for (const Notice &n : m_notes) {
            if (n.code == UI_CH_SELECT_NOTIFY_CLEAR)
                out.clear();
            else if (n.code == UI_CH_SELECT_NOTIFY_CHARACTER)
                out.push_back(n.name);
        }
        return out;
    }
    // A card without a name becomes "", the same form Announced() uses, so the two lists can be
    // compared directly.
    std::vector<std::u16string> CardNames() const {
        std::vector<std::u16string> out;
        for (u32 i = 0; i < UiChSelectorCountForTest(Cards()); ++i) {
            const char16_t *name = UiChSelectorNameForTest(Cards(), i);
            out.push_back(name ? name : u"");
        }
        return out;
    }
    // A client message as the event layer hands it to the frames: {error, name}.
    static void Reply(u32 msgId, u32 error, const char16_t *name = u"", u32 bytes = 88) {
        // The event header comes first, then the body with the error at 0 and the name at 4. The
        // body needs at least 4 bytes for the error.
        std::vector<u8> payload(sizeof(EventMessage) + bytes, 0);
        const EventMessage head = {msgId, nullptr, bytes};
        memcpy(payload.data(), &head, sizeof(head));
        memcpy(payload.data() + sizeof(head), &error, 4);
        // At most 19 units, so the zero fill still ends a 20-unit field. That field reaches to 4 +
        // 40 = 44, which is why a shorter body gets no name.
        const size_t units = std::min<size_t>(StrLen(name), 19);
        if (bytes >= 44)
            memcpy(payload.data() + sizeof(head) + 4, name, units * 2);
        const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, u32(payload.size()), nullptr, nullptr};
        FrameInputEventHandler(&hdr, payload.data());
    }
    // Matches any part of an error logged since the test began, so an earlier error with the same
    // words would also satisfy it.
    bool Logged(const std::u16string &part) const {
        for (const std::u16string &line : g_errors)
            if (line.find(part) != std::u16string::npos)
                return true;
        return false;
    }
    // The stored slot order's bytes, up to the first zero.
    static std::vector<u8> StoredOrder() {
        std::vector<u8> out;
        // Two bytes are packed in a unit, the low one first. The order {3, 1, 2} is held as
        // 0x0103, 0x0002, and the zero high byte of the second unit ends the list.
        for (const char16_t *unit = PrefGetString(PREF_STRING_SLOT_ORDER); *unit; ++unit)
            for (u8 byte : {u8(*unit & 0xFF), u8(*unit >> 8)}) {
                if (!byte)
                    return out;
                out.push_back(byte);
            }
        return out;
    }
    static void StoreOrder(std::initializer_list<u8> bytes) {
        // Leaves a zero unit at the end for both odd and even counts: three bytes give (3 + 2) / 2
        // + 1 = 3 units, two of them used.
        std::vector<char16_t> units((bytes.size() + 2) / 2 + 1, 0);
        unsigned i = 0;
        for (u8 byte : bytes) {
            units[i / 2] = char16_t(units[i / 2] | (byte << ((i & 1) * 8)));
            ++i;
        }
        PrefSetString(PREF_STRING_SLOT_ORDER, units.data());
    }
    static std::u16string Coded(const char16_t *coded) { return coded; }

    FrameId m_parent = 0, m_screen = 0, m_info = 0;
    // Grows until a test clears it; tests clear it just before the step they look at.
    std::vector<Notice> m_notes;
    std::vector<std::u16string> m_infoShown;
    // In these tests a play that needs a request raises this by one, and handing up the current
    // character at once leaves it alone.
    int m_logouts = 0;
};

// ---- building ------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, BuildsCardsForEverySlotAndSelectsTheCurrentCharacter) {
    // Bram is first in the account but Ayla by name, so the announced order proves that sort order
    // 1 was applied. Two characters and two extra slots make the four cards.
    SetAccount({Character(u"Bram", 1), Character(u"Ayla", 2)}, 2, u"Bram");
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 1);
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"Ayla", u"Bram", u"", u""}));
    EXPECT_EQ(CardNames(), Announced());
    // Models go up with every character's announcement; empty slots carry none.
    ASSERT_FALSE(m_notes.empty());
    // The focus comes after the announcements, when the parent already knows the character it
    // names.
    EXPECT_EQ(m_notes.back().code, UI_CH_SELECT_NOTIFY_FOCUS);
    EXPECT_EQ(m_notes.back().name, u"Bram");
    const UiChSelectStateForTest state = State();
    EXPECT_EQ(state.charCount, 2u);
    EXPECT_EQ(state.slotTotal, 4u);
    EXPECT_EQ(Selected(), u"Bram");
    EXPECT_EQ(state.selectedSlot, 1u);
    // Starts at -1 so that an unanswered query cannot pass for a slot.
    int selected = -1;
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 1);
    // The panel shows the selection; the counter reads total, then characters.
    ASSERT_NE(Child(UI_CH_SELECT_CHILD_INFO), 0u);
    TArray<char16_t> label;
    CtlTextGetCodedText(Child(UI_CH_SELECT_CHILD_SLOT_COUNT), &label);
    EXPECT_EQ(std::u16string(label.Ptr()), Coded(TextEncode(UI_CH_SELECT_TEXT_SLOTS, TEXT_PARAM_NUM_1, 4u,
                                                             TEXT_PARAM_NUM_2, 2u, 0)));
    label.Free();
    EXPECT_EQ(Codes()[0], UI_CH_SELECT_NOTIFY_CLEAR);
}

TEST_F(UiChSelectTest, AnAccountWithoutCharactersOpensCreationForSlot0) {
    SetAccount({}, 0, u"");
    Open();
    ASSERT_FALSE(m_notes.empty());
    EXPECT_EQ(m_notes.back().code, UI_CH_SELECT_NOTIFY_CREATE);
    // The slot travels as the data itself, so slot 0 arrives as a null pointer.
    EXPECT_EQ(m_notes.back().value, 0u);
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"", u""}));
    EXPECT_EQ(Child(UI_CH_SELECT_CHILD_INFO), 0u);
}

TEST_F(UiChSelectTest, TheStoredSlotOrderPlacesCharactersAndIsRepairedWhenInconsistent) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2), Character(u"Cole", 3)}, 2, u"Ayla");
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 0);
    // Ayla in slot 2, Bram in slot 0, Cole's byte repeats Bram's: Cole takes the lowest free slot.
    StoreOrder({3, 1, 1});
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"Bram", u"Cole", u"Ayla", u""}));
    // The repair is written back: Cole went to slot 1, so the repeated 1 becomes 2.
    EXPECT_EQ(StoredOrder(), (std::vector<u8>{3, 1, 2}));
}

// ---- buttons -------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, ButtonsFollowSelectionEnableStateAndFreeSlots) {
    struct Case {
        const char *what;
        u32 extraSlots;
        const char16_t *select;   // null: an empty slot
        bool enabled;
        // shown / enabled: Play, PlayNoChar, Create, CreateNoChar, Delete, Rename, EditAcct, Status
        const char *shown, *active;
    };
    // An empty slot swaps Play and Create for their other variants and greys Delete and Rename
    // without hiding them. A disabled screen turns all eight off but shows the same ones. With no
    // extra slots the two characters fill the account, so both Create buttons are off.
    const Case cases[] = {
        {"character", 1, u"Ayla", true, "10101111", "11111111"},
        {"empty slot", 1, nullptr, true, "01011111", "00110010"},
        {"disabled", 1, u"Ayla", false, "10101111", "00000000"},
        {"full", 0, u"Ayla", true, "10101111", "11001111"},
    };
    const u32 codes[] = {UI_CH_SELECT_CHILD_PLAY,   UI_CH_SELECT_CHILD_PLAY_NO_CHAR, UI_CH_SELECT_CHILD_CREATE,
                         UI_CH_SELECT_CHILD_CREATE_NO_CHAR, UI_CH_SELECT_CHILD_DELETE,  UI_CH_SELECT_CHILD_RENAME,
                         UI_CH_SELECT_CHILD_EDIT_ACCOUNT, UI_CH_SELECT_CHILD_STATUS};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, c.extraSlots, u"Ayla");
        Open();
        // A null name moves the selection to an empty slot.
        FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(c.select), nullptr);
        FrameEnable(m_screen, c.enabled);
        std::string shown, active;
        for (u32 code : codes) {
            shown += FrameIsShown(Child(code)) ? '1' : '0';
            active += FrameIsEnabled(Child(code)) ? '1' : '0';
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_LOGOUT)), c.enabled);
        // The next case needs a screen built from its own account.
        FrameDestroy(m_screen);
    }
}

TEST_F(UiChSelectTest, AnEmptyCardHidesThePanelAndActivatingItCreatesInItsSlot) {
    SetAccount({Character(u"Ayla", 1)}, 1, u"Ayla");
    Open();
    m_notes.clear();
    // An empty card's notice has no name. The second member is 0 for a mere selection and 1 for an
    // activation, and the third is the slot: with one character and one extra slot, 2 is the last.
    UiChSelectorNotice empty = {nullptr, 0, 2};
    FrameNotify(Cards(), UI_CH_SELECTOR_NOTIFY_SELECTED, &empty, nullptr);
    EXPECT_EQ(Selected(), u"");
    EXPECT_EQ(State().selectedSlot, 2u);
    EXPECT_TRUE(FrameIsShown(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR)));
    ASSERT_EQ(Codes(), (std::vector<u32>{UI_CH_SELECT_NOTIFY_FOCUS}));
    EXPECT_FALSE(m_notes[0].withData);
    // The panel fades out rather than going.
    for (unsigned i = 0; i < 30; ++i)
        Tick(16);
    // Thirty ticks of 16 ms give the fade 480 ms. The panel is still a child of the screen, just
    // fully transparent.
    EXPECT_EQ(FrameGetOpacity(Child(UI_CH_SELECT_CHILD_INFO)), 0.0f);

    m_notes.clear();
    UiChSelectorNotice activated = {nullptr, 1, 2};
    u32 two = 2;
    // Moves the selection of the cards themselves to slot 2 before the notice is sent, so the
    // screen and its cards agree on the slot.
    FrameSendMsg(FrameGetChild(Cards(), UI_CH_SELECTOR_CHILD_CARDS), UI_CARD_SELECT_MSG_SELECT, &two, nullptr);
    FrameNotify(Cards(), UI_CH_SELECTOR_NOTIFY_SELECTED, &activated, nullptr);
    ASSERT_EQ(m_notes.back().code, UI_CH_SELECT_NOTIFY_CREATE);
    EXPECT_EQ(m_notes.back().value, 2u);
}

// ---- sorting -------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, ASortChangeWritesThePreferenceAndKeepsTheSelection) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2), Character(u"Cole", 3)}, 0, u"Ayla");
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 0);
    StoreOrder({3, 2, 1});
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"Cole", u"Bram", u"Ayla"}));
    // Bram is in the middle both before and after the sort, so the test relies on his name for the
    // selection and on the announced list for the new order.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Bram"), nullptr);
    m_notes.clear();
    // The chosen row travels as a number in the notification's data; row 1 is the sort order
    // written to the preference.
    FrameNotify(FrameGetChild(Child(UI_CH_SELECT_CHILD_SORT), UI_CH_SORT_CHILD_LIST), CTL_DROPLIST_NOTIFY_SELECT,
                reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER), 1);
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"Ayla", u"Bram", u"Cole"}));
    EXPECT_EQ(Selected(), u"Bram");
    EXPECT_EQ(State().selectedSlot, 1u);
    EXPECT_EQ(m_notes.back().code, UI_CH_SELECT_NOTIFY_FOCUS);
    EXPECT_EQ(m_notes.back().name, u"Bram");
    // The pre-game scene's refresh keeps the order.
    m_notes.clear();
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_REFRESH, nullptr, nullptr);
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"Ayla", u"Bram", u"Cole"}));
}

// ---- play ----------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, PlayOnTheCurrentCharacterHandsItUpAtOnce) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    Open();
    // The third status row: do not disturb (2).
    CtlDropListSetSelection(Child(UI_CH_SELECT_CHILD_STATUS), 2);
    m_notes.clear();
    Click(UI_CH_SELECT_CHILD_PLAY);
    // Play is the sole notification and comes during the click, with no reply needed.
    ASSERT_EQ(Codes(), (std::vector<u32>{UI_CH_SELECT_NOTIFY_PLAY}));
    const CharPlayInfo &info = m_notes[0].play;
    EXPECT_EQ(std::u16string(info.characterName), u"Ayla");
    EXPECT_EQ(info.characterId[0], 0x01010101u);
    EXPECT_EQ(info.summaryBytes, 8u);
    EXPECT_EQ(info.summary[0], 1);
    EXPECT_EQ(info.statusOverride, 2u);
    EXPECT_EQ(m_logouts, 0);
    EXPECT_FALSE(State().playPending);
    // No request: the account keeps its current character.
    EXPECT_EQ(std::u16string(VcAuthAccount()->characterName), u"Ayla");
}

TEST_F(UiChSelectTest, PlayOnAnotherCharacterWaitsForTheServersReply) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    Open();
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Bram"), nullptr);
    m_notes.clear();
    Click(UI_CH_SELECT_CHILD_PLAY);
    // Nothing goes up yet; the screen disables itself and shows its waiting box until the reply
    // arrives.
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(State().playPending);
    EXPECT_FALSE(FrameIsEnabled(m_screen));
    EXPECT_NE(Child(UI_CH_SELECT_CHILD_PLAY_WAIT), 0u);
    EXPECT_EQ(m_logouts, 1);
    Reply(VC_MSG_PLAY_CHARACTER, 0, u"Bram");
    EXPECT_EQ(Child(UI_CH_SELECT_CHILD_PLAY_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    ASSERT_EQ(Codes(), (std::vector<u32>{UI_CH_SELECT_NOTIFY_PLAY}));
    // The reply's name matches the selection, so the character handed up is the selected one, with
    // the status from the drop list.
    EXPECT_EQ(std::u16string(m_notes[0].play.characterName), u"Bram");
    EXPECT_EQ(m_notes[0].play.statusOverride, 1u);   // the first row: online
}

TEST_F(UiChSelectTest, LateOrUnwantedPlayRepliesChangeNothing) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    Open();
    // Cancelled from the box: the request is cancelled, the screen enabled, the reply ignored.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Bram"), nullptr);
    Click(UI_CH_SELECT_CHILD_PLAY);
    FrameNotify(Child(UI_CH_SELECT_CHILD_PLAY_WAIT), DLG_MSG_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_EQ(Child(UI_CH_SELECT_CHILD_PLAY_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    EXPECT_FALSE(State().playPending);
    m_notes.clear();
    // A successful reply for the very character still selected, so the cancelled request is the
    // one thing that stops it.
    Reply(VC_MSG_PLAY_CHARACTER, 0, u"Bram");
    EXPECT_TRUE(m_notes.empty());

    // The selection cleared while the request was out: nothing is played.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Bram"), nullptr);
    Click(UI_CH_SELECT_CHILD_PLAY);
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, nullptr, nullptr);
    m_notes.clear();
    // The request is still out here, unlike in the first half, but there is no selected character
    // to play. The reply must end the wait all the same, so the screen is enabled again.
    Reply(VC_MSG_PLAY_CHARACTER, 0, u"Bram");
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    EXPECT_TRUE(Logged(u"no longer selected"));
}

TEST_F(UiChSelectTest, PlayRefusalsShowTheirBoxOrTheRenameDialog) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2, UI_CH_STATUS_RENAME_REQUIRED), Character(u"Cole", 3, 44)},
               0, u"Ayla");
    Open();
    m_notes.clear();
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Bram"), nullptr);
    // Bram's status opens the rename dialog, and further down Cole's opens an error box. Both are
    // settled from the account's own record before a request goes out, so no play is pending
    // afterwards.
    Click(UI_CH_SELECT_CHILD_PLAY);
    EXPECT_NE(Child(UI_CH_SELECT_CHILD_RENAME_REQUIRED), 0u);
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Cole"), nullptr);
    Click(UI_CH_SELECT_CHILD_PLAY);
    EXPECT_NE(Child(UI_CH_SELECT_CHILD_ERROR), 0u);
    // Cleared away so that the error box checked after the server's refusal has to be a new one.
    FrameDestroy(Child(UI_CH_SELECT_CHILD_ERROR));
    EXPECT_FALSE(State().playPending);
    // The server's refusal: its box over an enabled screen.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Ayla"), nullptr);
    // With no current character, playing Ayla has to go through a request; otherwise she would be
    // handed up at once and the server would have nothing to refuse.
    VcAuthAccount()->characterName[0] = 0;
    Click(UI_CH_SELECT_CHILD_PLAY);
    Reply(VC_MSG_PLAY_CHARACTER, 8, u"Ayla");
    EXPECT_NE(Child(UI_CH_SELECT_CHILD_ERROR), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    // None of the three refusals may have let a character through.
    for (const Notice &n : m_notes)
        EXPECT_NE(n.code, UI_CH_SELECT_NOTIFY_PLAY);
}

TEST_F(UiChSelectTest, TheStartUpCharacterIsPlayedByRequestEvenWhenCurrent) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    Open();
    // A name the account does not list selects nothing.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_PLAY, const_cast<char16_t *>(u"Zed"), nullptr);
    EXPECT_TRUE(Logged(u"'Zed' is not listed"));
    EXPECT_EQ(Selected(), u"Ayla");
    EXPECT_FALSE(State().playPending);
    m_notes.clear();
    // Ayla is already current, and the Play button would hand her up directly. This message asks
    // the server even so, and nothing is reported until the reply.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_PLAY, const_cast<char16_t *>(u"Ayla"), nullptr);
    EXPECT_TRUE(State().playPending);
    EXPECT_EQ(m_logouts, 1);
    EXPECT_TRUE(m_notes.empty());
    Reply(VC_MSG_PLAY_CHARACTER, 0, u"Ayla");
    ASSERT_EQ(Codes(), (std::vector<u32>{UI_CH_SELECT_NOTIFY_PLAY}));
    EXPECT_EQ(std::u16string(m_notes[0].play.characterName), u"Ayla");
}

// ---- delete and rename ---------------------------------------------------------------------------

TEST_F(UiChSelectTest, ADeleteFreesItsSlotAndTheOthersKeepTheirs) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2), Character(u"Cole", 3)}, 2, u"Ayla");
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 0);
    // Taking one off each byte puts Ayla in slot 3, Bram in 0 and Cole in 2, which leaves slot 1
    // empty.
    StoreOrder({4, 1, 3});
    Open();
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"Bram", u"", u"Cole", u"Ayla"}));
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Bram"), nullptr);
    Click(UI_CH_SELECT_CHILD_DELETE);
    const FrameId dialog = Child(UI_CH_SELECT_CHILD_DELETE_DIALOG);
    ASSERT_NE(dialog, 0u);
    // The framework tells the screen of its dialog.
    EXPECT_FALSE(FrameIsEnabled(m_screen));
    // The confirmation is sent by hand, so the dialog is then destroyed by hand as well. The
    // screen has to stay disabled, now because of the pending delete.
    FrameNotify(dialog, UI_CH_DIALOG_NOTIFY_CONFIRMED, const_cast<char16_t *>(u"Bram"), nullptr);
    FrameDestroy(dialog);
    EXPECT_TRUE(State().deletePending);
    EXPECT_NE(Child(UI_CH_SELECT_CHILD_DELETE_WAIT), 0u);
    EXPECT_FALSE(FrameIsEnabled(m_screen));

    // The account client marks the character deleted before the reply reaches the screen.
    VcAuthAccount()->characters[1].state = VC_CHARACTER_DELETED;
    m_notes.clear();
    // This reply is shorter: 4 bytes of error and one 20-unit name make 44.
    Reply(VC_MSG_DELETE_CHARACTER, 0, u"Bram", 44);
    EXPECT_EQ(Child(UI_CH_SELECT_CHILD_DELETE_WAIT), 0u);
    EXPECT_TRUE(FrameIsEnabled(m_screen));
    ASSERT_FALSE(m_notes.empty());
    // The deletion is reported ahead of the rebuild's own notifications.
    EXPECT_EQ(m_notes[0].code, UI_CH_SELECT_NOTIFY_DELETED);
    EXPECT_EQ(m_notes[0].name, u"Bram");
    // Bram's byte is removed and the others keep their values, so {4, 1, 3} becomes {4, 3}. Cole
    // stays in slot 2 and Ayla in slot 3 although both could have moved up.
    EXPECT_EQ(StoredOrder(), (std::vector<u8>{4, 3}));
    EXPECT_EQ(Announced(), (std::vector<std::u16string>{u"", u"", u"Cole", u"Ayla"}));
    EXPECT_EQ(State().charCount, 2u);
}

TEST_F(UiChSelectTest, DeletingTheLastCharacterOpensCreationForSlot0) {
    SetAccount({Character(u"Ayla", 1)}, 0, u"Ayla");
    Open();
    Click(UI_CH_SELECT_CHILD_DELETE);
    FrameNotify(Child(UI_CH_SELECT_CHILD_DELETE_DIALOG), UI_CH_DIALOG_NOTIFY_CONFIRMED,
                const_cast<char16_t *>(u"Ayla"), nullptr);
    VcAuthAccount()->characters[0].state = VC_CHARACTER_DELETED;
    m_notes.clear();
    Reply(VC_MSG_DELETE_CHARACTER, 0, u"Ayla", 44);
    const std::vector<u32> codes = Codes();
    // Searched for rather than taken from the end, so the test does not depend on what follows it.
    // Codes() has one entry per note, so the position also finds the note itself.
    const auto create = std::find(codes.begin(), codes.end(), UI_CH_SELECT_NOTIFY_CREATE);
    ASSERT_NE(create, codes.end());
    EXPECT_EQ(m_notes[size_t(create - codes.begin())].value, 0u);
    EXPECT_EQ(State().charCount, 0u);
    EXPECT_EQ(Selected(), u"");
}

TEST_F(UiChSelectTest, DeleteRepliesForNoRequestOrAnUnlistedCharacterChangeNothing) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    Open();
    m_notes.clear();
    // No delete was asked for, so even a listed name has no effect.
    Reply(VC_MSG_DELETE_CHARACTER, 0, u"Ayla", 44);
    EXPECT_TRUE(m_notes.empty());
    // A request out, and the reply names someone this screen does not list.
    Click(UI_CH_SELECT_CHILD_DELETE);
    FrameNotify(Child(UI_CH_SELECT_CHILD_DELETE_DIALOG), UI_CH_DIALOG_NOTIFY_CONFIRMED,
                const_cast<char16_t *>(u"Ayla"), nullptr);
    // The name matches no one, so no deletion is reported, but the reply still ends the wait and
    // the screen is usable again.
    Reply(VC_MSG_DELETE_CHARACTER, 0, u"Zed", 44);
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(Logged(u"'Zed', which is not listed"));
    EXPECT_EQ(State().charCount, 2u);
    EXPECT_TRUE(FrameIsEnabled(m_screen));
}

TEST_F(UiChSelectTest, ARenameUpdatesThePanelTheCardAndTheScene) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, 1);
    Open();
    Click(UI_CH_SELECT_CHILD_RENAME);
    const FrameId dialog = Child(UI_CH_SELECT_CHILD_RENAME_DIALOG);
    ASSERT_NE(dialog, 0u);
    m_notes.clear();
    m_infoShown.clear();
    // The server's reply renamed the account's record before the dialog confirms.
    StrCopy(VcAuthAccount()->characters[0].name, u"Aylin", 20);
    UiChRenameNotice names = {u"Ayla", u"Aylin"};
    FrameNotify(dialog, UI_CH_DIALOG_NOTIFY_CONFIRMED, &names, nullptr);
    // One notification and no clear: the rename changes the card in place instead of rebuilding
    // the list.
    ASSERT_EQ(Codes(), (std::vector<u32>{UI_CH_SELECT_NOTIFY_RENAMED}));
    EXPECT_EQ(m_notes[0].name, u"Aylin");
    EXPECT_EQ(Selected(), u"Aylin");
    EXPECT_EQ(m_infoShown, (std::vector<std::u16string>{u"Aylin"}));
    EXPECT_EQ(CardNames(), (std::vector<std::u16string>{u"Aylin", u"Bram"}));
    // Later selection by the new name finds its card.
    FrameSendMsg(m_screen, UI_CH_SELECT_MSG_FOCUS, const_cast<char16_t *>(u"Aylin"), nullptr);
    int card = -1;
    // The selector writes its answer through the message's data pointer, while the screen's own
    // query for the selection uses the result pointer.
    FrameSendMsg(Cards(), UI_CH_SELECTOR_MSG_GET_SELECTED, &card, nullptr);
    EXPECT_EQ(card, 0);
    // A rename of someone no longer listed changes nothing.
    m_notes.clear();
    UiChRenameNotice stale = {u"Ayla", u"Other"};
    // Sent from the same dialog frame, but the old name no longer matches any character, so it is
    // logged and dropped.
    FrameNotify(dialog, UI_CH_DIALOG_NOTIFY_CONFIRMED, &stale, nullptr);
    EXPECT_TRUE(m_notes.empty());
    EXPECT_TRUE(Logged(u"'Ayla', which is not listed"));
}

// ---- features ------------------------------------------------------------------------------------

TEST_F(UiChSelectTest, NewSlotsFromTheFeatureListAddEmptyCards) {
    SetAccount({Character(u"Ayla", 1), Character(u"Bram", 2)}, 0, u"Ayla");
    Open();
    // Two characters fill the two slots, so there is nowhere to create another.
    EXPECT_FALSE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_CREATE)));
    m_notes.clear();
    VcAuthAccount()->features = {{u16(kFeatureExtraSlots), 3}};
    // This body has room for the error alone; the screen takes the new number of slots from the
    // account, which was updated first.
    Reply(VC_MSG_FEATURES, 0, u"", 4);
    // Three announcements and no clear: the new slots are added behind the existing cards, which
    // are not announced again.
    EXPECT_EQ(Codes(), (std::vector<u32>(3, UI_CH_SELECT_NOTIFY_CHARACTER)));
    EXPECT_EQ(CardNames(), (std::vector<std::u16string>{u"Ayla", u"Bram", u"", u"", u""}));
    EXPECT_EQ(State().slotTotal, 5u);
    EXPECT_TRUE(FrameIsEnabled(Child(UI_CH_SELECT_CHILD_CREATE)));
    // The same list again adds nothing.
    m_notes.clear();
    // The account still gives 2 + 3 = 5 slots and the screen already has five, so there is nothing
    // to add.
    Reply(VC_MSG_FEATURES, 0, u"", 4);
    EXPECT_TRUE(m_notes.empty());
}

}  // namespace ui_ch_select_test
