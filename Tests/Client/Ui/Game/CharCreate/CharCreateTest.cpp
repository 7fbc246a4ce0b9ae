// The creation root on the recording device: its pages by state, the state bar, the Create
// button's gate, Cancel, and the create request with its replies, hostile ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Char/CharSkills.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearance.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrState.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Frame/FrameImageList.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"

namespace char_create_test {

// Filled by Sink as decimal text, so a create request, game message 0x8a, reads "138". MakeRoot
// empties it once the root stands, so a test compares only what its own steps sent.
std::vector<std::string> g_sent;  // ids of the game messages that left
const char16_t *g_enteredName = u"Bob";
// The verdict and the name are globals because NameEntryProc is a plain frame procedure with no
// fixture to reach; SetUp puts both back for the next test.
int g_nameValid = 1;

// Takes the id from the record's first four bytes and ignores the size, so a record must hold at
// least four. The memcpy makes no demand on the record's alignment.
void Sink(const void *record, unsigned, void *) {
    u32 id;
    std::memcpy(&id, record, 4);
    g_sent.push_back(std::to_string(id));
}

// The name entry: answers its verdict and copies the entered name.
int NameEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Laid over the sender's data for message 70, so the order and widths of the two fields must
    // match what the sender passes.
    struct NameGet {
        u32 length;
        char16_t *buffer;
    };
    // Both answers go out through msgData, not through result; the return of 1 marks the message
    // as handled, and the rest falls to the default procedure.
    if (hdr->msgId == 72) {
        *static_cast<int *>(msgData) = g_nameValid;
        return 1;
    }
    if (hdr->msgId == 70) {
        auto *get = static_cast<NameGet *>(msgData);
        StrCopy(get->buffer, g_enteredName, get->length);
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The record is copied by value, because the notify passes only a pointer to it. It stays zeroed
// for codes other than CHAR_CREATE_NOTIFY_CREATED.
struct Notice {
    u32 code;
    UiGameCreatedRecord record;
};

// Stands the creation root between a test parent, which collects its notices, and a test preview,
// which records camera framings and names the slot. Outgoing game messages end in Sink, and the
// server's replies are played by hand with broadcasts (Done, the professions answer) or a client
// event (PlayResult). A test sets m_param and the account first, then calls MakeRoot, which leaves
// a root with no request outstanding.
class CharCreateTest : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_sent.clear();
        g_enteredName = u"Bob";
        g_nameValid = 1;
        // The sink takes the place of a connection. Setting it to null makes sending fail, which
        // the last part of FailuresAndHostileReplies uses.
        WorldSendSinkSet(Sink, nullptr);
        UiScreenTable table = *UiScreenTableGet();
        // Saved before the name entry is swapped, so that TearDown restores the table as it was.
        // The swap comes before MakeRoot, so the name page is built with NameEntryProc.
        m_savedTable = table;
        table.uiNameCreatorProc = NameEntryProc;
        UiScreenTableSet(&table);
        // The reaction captures this, so TearDown has to take it out before the fixture object
        // goes. It does so after destroying the frames, which can still reach React while they
        // close.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *result) { return React(hdr, data, result); };
        m_parent = FrameCreate(0, 0, 0, FrameTestProc, nullptr, nullptr);
        m_preview = FrameCreate(0, 0, 1, FrameTestProc, nullptr, nullptr);
        // Only a default: a test that wants a PvP creation changes m_param.pvp before MakeRoot,
        // since the root is given the parameters when it is created.
        m_param = {FALSE, m_preview};
    }
    void TearDown() override {
        // Zero when a test never made a root, as with the bar on its own, or has already destroyed
        // it and cleared the id.
        if (m_root)
            FrameDestroy(m_root);
        FrameDestroy(m_parent);
        FrameDestroy(m_preview);
        FrameTestReact() = nullptr;
        UiScreenTableSet(&m_savedTable);
        WorldSendSinkSet(nullptr, nullptr);
        VcGameUnregister();
        // The account outlives the test, so characters pushed by one test would otherwise count in
        // the next one's slot order.
        VcAuthAccount()->characters.clear();
        UiSharedFixture::TearDown();
    }
    // Sees the messages of the test frames. A return of 1 means answered, 0 leaves the message
    // alone; a camera framing is recorded and still returns 0.
    int React(const FrameMsgHdr *hdr, void *data, void *result) {
        if (hdr->frameId == m_preview && hdr->msgId == PREGAME_MSG_SET_CAMERA)
            m_framing.push_back(*static_cast<u32 *>(data));
        if (hdr->frameId == m_preview && hdr->msgId == PREGAME_MSG_GET_CREATE_SLOT) {
            *static_cast<u32 *>(result) = m_slot;
            return 1;
        }
        if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY) {
            const auto *notify = static_cast<const FrameMsgNotify *>(data);
            // The codes from LEAVE to CREATED are taken as one unbroken range, so a new creation
            // notify has to lie between them to be recorded. Other notifies to the parent are left
            // unanswered.
            if (notify->notifyId < CHAR_CREATE_NOTIFY_LEAVE || notify->notifyId > CHAR_CREATE_NOTIFY_CREATED)
                return 0;
            Notice notice = {notify->notifyId, {}};
            // Only this code's data is read as a created record; the data of the other codes is
            // not touched.
            if (notify->notifyId == CHAR_CREATE_NOTIFY_CREATED)
                notice.record = *static_cast<const UiGameCreatedRecord *>(notify->notifyData);
            m_notices.push_back(notice);
            return 1;
        }
        return 0;
    }
    void MakeRoot() {
        m_root = FrameCreate(m_parent, 0, 3, CharCreateProc, &m_param, nullptr);
        ASSERT_NE(m_root, 0u);
        m_cr = CharCreateGetContext(m_root);
        ASSERT_NE(m_cr, nullptr);
        // The chapter page chooses chapter 3 at once; the server answers its profession request,
        // and the next request comes after the debounce.
        if (m_cr->IsRequestPending()) {
            // Framings caused by the answer below are cut off again, while those from the creation
            // itself stay in the list.
            const size_t framed = m_framing.size();
            // The second field is the primary profession. Sending back the one the context already
            // holds clears the request without changing the choice.
            const u32 answer[3] = {0, m_cr->GetProfession(), 0};
            FrameBroadcastMsg(UI_MSG_AGENT_PROFESSIONS, const_cast<u32 *>(answer), nullptr);
            m_framing.resize(framed);
            // Without this step a test's own RequestProfession would still fall inside the
            // debounce after the creation's request.
            TimeAdvanceContextClock(CR_PROFESSION_DEBOUNCE_MS);
        }
        g_sent.clear();
    }
    FrameId Child(u32 id) const { return FrameGetChild(m_root, id); }
    // One loop step: layout and paint.
    void Tick(u32 ms = 16) {
        // The two handlers run in this order, elapsed time first and then the update. The layout
        // tests read rects and layer models only after a Tick.
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
        FrameElapsedHandler(&hdr, &ms);
        EventFrameRecord record = {};
        hdr.id = EVENT_FRAME_END;
        hdr.data = &record;
        FrameUpdateHandler(&hdr, &ms);
    }
    bool Shown(u32 id) const { return Child(id) && FrameIsShown(Child(id)); }
    // Notifies the button directly, with no mouse input and no check here that it is shown or
    // enabled. That lets a test press a hidden Next and expect the root to ignore it.
    void Click(u32 id) { FrameNotify(Child(id), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr); }
    // The shown children of the page rows.
    std::vector<u32> ShownRows() const {
        std::vector<u32> out;
        for (u32 id = 0; id < CHAR_CREATE_CHILD_ROWS; ++id)
            if (Shown(id))
                out.push_back(id);
        return out;
    }
    static int Ask(u32 msgId) {
        // A question nobody answers reads as 0, the same as a plain no.
        int answer = 0;
        FrameBroadcastMsg(msgId, nullptr, &answer);
        return answer;
    }
    // To the name page with a valid name and no request outstanding.
    void ToNamePage() {
        m_cr->SetState(5);
        // Until the entry sends this notify the context counts as having no name, even though
        // NameEntryProc would give one. Readiness also needs no request outstanding, which
        // MakeRoot has seen to.
        FrameNotify(FrameGetChild(Child(CHAR_CREATE_CHILD_NAME), 1), 6, nullptr, nullptr);
        ASSERT_TRUE(m_cr->IsReady());
    }
    // Plays the server's reply to a create request, with key 1 to 4 and map 77. The summary bytes
    // count up from 1, so byte 63 holds 64, and they wrap to 0 at index 255. Name and summary live
    // only for this call, so whatever is kept of them must be copied during the broadcast.
    void Done(u32 summaryBytes, const char16_t *name = u"Bob") {
        std::vector<u8> summary(summaryBytes);
        for (u32 i = 0; i < summaryBytes; ++i)
            summary[i] = u8(i + 1);
        WorldCharCreateDone done = {{1, 2, 3, 4}, name, 77, summaryBytes, summary.data()};
        FrameBroadcastMsg(UI_MSG_CHAR_CREATE_DONE, &done, nullptr);
    }
    // Client event 35 as the event layer hands it to the frames.
    static void PlayResult(u32 code) {
        // The message head is followed by 80 bytes, of which the first four are the result code
        // and the rest stay zero. The head is copied in because the buffer is a plain byte array.
        u8 payload[sizeof(EventMessage) + 80] = {};
        const EventMessage head = {VC_MSG_PLAY_CHARACTER, nullptr, 80};
        std::memcpy(payload, &head, sizeof(head));
        std::memcpy(payload + sizeof(head), &code, 4);
        const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, sizeof(payload), nullptr, nullptr};
        FrameInputEventHandler(&hdr, payload);
    }
    // Empties the list as it reads it, so a second call gives only what came since. A test that
    // needs the record looks at m_notices before calling this.
    std::vector<u32> Codes() {
        std::vector<u32> out;
        for (const Notice &n : m_notices)
            out.push_back(n.code);
        m_notices.clear();
        return out;
    }

    UiScreenTable m_savedTable = {};
    FrameId m_parent = 0, m_preview = 0, m_root = 0;
    CharCreateParam m_param = {};
    // Belongs to the current m_root and is fetched anew by each MakeRoot; it must not be used
    // after that root is destroyed.
    CrContext *m_cr = nullptr;
    // The preview's answer for the new character's slot. The slot order preference is expected to
    // hold it as 5, one higher.
    u32 m_slot = 4;
    std::vector<u32> m_framing;
    std::vector<Notice> m_notices;
};

// Walks the pages with Next and Prev and checks which children are shown at each state. A page
// left and entered again must be the same frame, so that the choices made on it survive.
TEST_F(CharCreateTest, PagesFollowTheStateAndStayAlive) {
    MakeRoot();
    EXPECT_EQ(m_cr->GetState(), 0u);
    EXPECT_FALSE(m_cr->IsPvp());
    EXPECT_EQ(ShownRows(), (std::vector<u32>{3, 9, 10, 12, 14}));
    EXPECT_NE(Child(CHAR_CREATE_CHILD_DOLL), 0u) << "the doll is made first, hidden";
    // The loop only counts: three presses lead from state 0 to state 3.
    for (u32 state = 1; state <= 3; ++state)
        Click(CHAR_CREATE_CHILD_NEXT);
    // Next from the sex page: the appearance group and the doll.
    EXPECT_EQ(m_cr->GetState(), 3u);
    EXPECT_EQ(ShownRows(), (std::vector<u32>{0, 4, 9, 12, 13, 14}));
    const FrameId appearance = Child(CHAR_CREATE_CHILD_APPEARANCE);
    // Made while the page opens, the hair-style picker is active with the keys.
    const FrameId style = FrameGetChild(appearance, CR_APPEARANCE_CHILD_HAIR_STYLE);
    CrAppearancePickState pick = {};
    ASSERT_TRUE(CrAppearancePickGetStateForTest(style, &pick));
    EXPECT_TRUE(pick.active);
    EXPECT_EQ(pick.state, 3u);
    EXPECT_EQ(FrameGetFocus(), style);
    Click(CHAR_CREATE_CHILD_PREV);
    EXPECT_EQ(ShownRows(), (std::vector<u32>{8, 9, 12, 13, 14}));
    Click(CHAR_CREATE_CHILD_NEXT);
    // Equal frame ids show that the page was hidden and shown again rather than destroyed and
    // rebuilt.
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_APPEARANCE), appearance) << "kept, not made again";
    m_cr->SetState(5);
    EXPECT_EQ(ShownRows(), (std::vector<u32>{2, 4, 6, 9, 11, 13, 14}));
    Click(CHAR_CREATE_CHILD_NEXT);  // hidden on the name page: nothing happens
    EXPECT_EQ(m_cr->GetState(), 5u);
}

TEST_F(CharCreateTest, TheStateBarJumpsAndFramesThePreview) {
    // Set before MakeRoot, because the context takes its PvP mode from the parameters of the
    // creation.
    m_param.pvp = TRUE;
    MakeRoot();
    EXPECT_TRUE(m_cr->IsPvp());
    const FrameId bar = Child(CHAR_CREATE_CHILD_STATE);
    // The bar's child ids are the state numbers, so notifying child 4 jumps straight to state 4
    // without passing the pages between.
    FrameNotify(FrameGetChild(bar, 4), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_cr->GetState(), 4u);
    EXPECT_EQ(ShownRows(), (std::vector<u32>{1, 4, 5, 9, 12, 13, 14}));
    FrameNotify(FrameGetChild(bar, 5), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    FrameNotify(FrameGetChild(bar, 3), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    FrameNotify(FrameGetChild(bar, 0), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // Covers the creation and the four jumps to 4, 5, 3 and 0; framings that MakeRoot's own answer
    // brought on are not in it.
    EXPECT_EQ(m_framing, (std::vector<u32>{0, 1, 3, 2, 3}));
}

// Create has two conditions, a name and no outstanding request. The name is given first, while the
// profession request is still open, so only the answer's arrival can enable the button, with no
// further input on the page.
TEST_F(CharCreateTest, CreateEnablesItselfWhenTheLastAnswerArrives) {
    MakeRoot();
    m_cr->SetState(5);
    const FrameId create = Child(CHAR_CREATE_CHILD_CREATE);
    EXPECT_FALSE(FrameIsEnabled(create)) << "no name yet";
    m_cr->RequestProfession(3);
    FrameNotify(FrameGetChild(Child(CHAR_CREATE_CHILD_NAME), 1), 6, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(create)) << "the profession request is outstanding";
    const u32 answer[3] = {0, 3, 0};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSIONS, const_cast<u32 *>(answer), nullptr);
    EXPECT_TRUE(FrameIsEnabled(create));
    EXPECT_EQ(m_cr->GetProfession(), 3u);
}

TEST_F(CharCreateTest, CancelIsAnsweredFromThenOn) {
    MakeRoot();
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_IS_CANCELLED), 0);
    Click(CHAR_CREATE_CHILD_CANCEL);
    EXPECT_EQ(Codes(), (std::vector<u32>{CHAR_CREATE_NOTIFY_CANCELLED}));
    // The root still answers after the parent has been notified, and a cancelled creation does not
    // count as entering.
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_IS_CANCELLED), 1);
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_IS_ENTERING), 0);
}

TEST_F(CharCreateTest, CreatingEntersTheNewCharacter) {
    // Pushed out of name order on purpose of the check below: the order preference follows the
    // names, not the account's list.
    for (const char16_t *name : {u"Cy", u"Al"}) {
        CharSummary summary = {};
        StrCopy(summary.name, name, 20);
        VcAuthAccount()->characters.push_back(summary);
    }
    CharSummary deleted = {};
    // A nonzero state marks this character as deleted. Ann sorts before Bob, so counting her would
    // put Bob third instead of second.
    deleted.state = 3600;
    StrCopy(deleted.name, u"Ann", 20);
    VcAuthAccount()->characters.push_back(deleted);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"\x2\x1");
    MakeRoot();
    ToNamePage();
    Click(CHAR_CREATE_CHILD_CREATE);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"138"}));
    // Written at the click, before any reply. The live names in order are Al and Cy with slots 2
    // and 1; Bob falls between them, so his 5 goes in second, giving 2, 5, 1.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(u"\x2\x5\x1"));
    EXPECT_FALSE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_NEXT)));
    // 64 bytes is the largest summary accepted; FailuresAndHostileReplies shows 65 refused. From
    // here until the play result the root waits and answers that it is entering.
    Done(64);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Bob");
    EXPECT_NE(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_IS_ENTERING), 1);
    PlayResult(0);
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
    EXPECT_EQ(Ask(UI_MSG_CHAR_CREATE_IS_ENTERING), 0);
    // Exactly one notice: the parent hears of the new character only once the play request has
    // succeeded, not when the creation is confirmed.
    ASSERT_EQ(m_notices.size(), 1u);
    const Notice &created = m_notices[0];
    EXPECT_EQ(created.code, CHAR_CREATE_NOTIFY_CREATED);
    EXPECT_EQ(created.record.key[3], 4u);
    EXPECT_EQ(created.record.map, 77u);
    EXPECT_EQ(created.record.summaryBytes, 64u) << "a 64-byte summary is kept whole";
    EXPECT_EQ(created.record.summary[63], 64u);
    EXPECT_EQ(std::u16string(created.record.name), u"Bob");
}

TEST_F(CharCreateTest, SlotOrderPreferenceShorterThanTheCharacters) {
    for (const char16_t *name : {u"Al", u"Cy", u"Di"}) {
        CharSummary summary = {};
        StrCopy(summary.name, name, 20);
        VcAuthAccount()->characters.push_back(summary);
    }
    struct Case {
        const char16_t *before, *after;
    } cases[] = {{u"", u"\x5"}, {u"\x2", u"\x2\x5"}, {u"\x2\x3\x1\x9\x9", u"\x2\x5\x3\x1"}};
    for (const Case &c : cases) {
        PrefSetString(PREF_STRING_SLOT_ORDER, c.before);
        // One root serves the three cases, made only after the first preference is set. Each round
        // writes its own preference first, so nothing carries over from the round before.
        if (!m_root) {
            MakeRoot();
            ToNamePage();
        }
        Click(CHAR_CREATE_CHILD_CREATE);
        EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), std::u16string(c.after));
        u32 error = 5;
        // The failure ends the request; without it the root would stay frozen and the next round's
        // click would not count.
        FrameBroadcastMsg(UI_MSG_CHAR_CREATE_FAILED, &error, nullptr);
        if (const FrameId box = Child(CHAR_CREATE_CHILD_CREATE_ERROR))
            FrameDestroy(box);
    }
}

TEST_F(CharCreateTest, FailuresAndHostileReplies) {
    MakeRoot();
    ToNamePage();
    CTestLog log;
    // Replies without a request.
    Done(10);
    u32 error = 25;
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_FAILED, &error, nullptr);
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_NET_WAIT), 0u);
    EXPECT_EQ(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 0u);
    EXPECT_FALSE(m_cr->IsFrozen());
    // Summaries past 64 bytes are failed creations.
    for (u32 bytes : {65u, 1024u}) {
        Click(CHAR_CREATE_CHILD_CREATE);
        Done(bytes);
        EXPECT_FALSE(m_cr->IsFrozen()) << bytes;
        EXPECT_NE(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 0u) << bytes;
        EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_CREATE))) << bytes;
        FrameDestroy(Child(CHAR_CREATE_CHILD_CREATE_ERROR));
    }
    // A failure keeps the choices; retry sends again.
    Click(CHAR_CREATE_CHILD_CREATE);
    FrameBroadcastMsg(UI_MSG_CHAR_CREATE_FAILED, &error, nullptr);
    const FrameId box = Child(CHAR_CREATE_CHILD_CREATE_ERROR);
    ASSERT_NE(box, 0u);
    g_sent.clear();
    // The box's other button is the retry: it sends the create request again with the same
    // choices, without going back through the Create button.
    FrameNotify(box, UI_ERROR_NOTIFY_OTHER, nullptr, nullptr);
    EXPECT_EQ(g_sent, (std::vector<std::string>{"138"}));
    // A primary profession outside 1-10 is dropped and the request cleared.
    m_cr->RequestProfession(4);
    const u32 answer[3] = {0, 12, 0};
    FrameBroadcastMsg(UI_MSG_AGENT_PROFESSIONS, const_cast<u32 *>(answer), nullptr);
    // Still the profession MakeRoot's answer left. Neither the 4 that was asked for nor the 12
    // that came back is taken over.
    EXPECT_EQ(m_cr->GetProfession(), 1u);
    EXPECT_FALSE(m_cr->IsRequestPending());
    // No connection: the create request is not sent.
    WorldSendSinkSet(nullptr, nullptr);
    g_sent.clear();
    Click(CHAR_CREATE_CHILD_CREATE);
    EXPECT_TRUE(g_sent.empty());
    // The name page hides Next, so being hidden is accepted in place of being enabled. Prev is
    // shown there and proves that the pages did not stay frozen.
    EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_NEXT)) || !Shown(CHAR_CREATE_CHILD_NEXT));
    EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_PREV)));
}

// Code 1 leaves at once with no box. Code 7 first shows an error box and sends no notice; the
// leave notice follows when the box is confirmed.
TEST_F(CharCreateTest, PlayResultsOtherThanSuccess) {
    struct Case {
        u32 code;
        std::vector<u32> notices;
    } cases[] = {{1, {CHAR_CREATE_NOTIFY_LEAVE}}, {7, {}}};
    for (const Case &c : cases) {
        MakeRoot();
        ToNamePage();
        Click(CHAR_CREATE_CHILD_CREATE);
        // A summary of no bytes is still a successful creation, so the root goes on to the play
        // request.
        Done(0);
        PlayResult(c.code);
        EXPECT_EQ(Codes(), c.notices) << c.code;
        if (c.code != 1) {
            const FrameId box = Child(CHAR_CREATE_CHILD_PLAY_ERROR);
            ASSERT_NE(box, 0u);
            FrameNotify(box, UI_ERROR_NOTIFY_OK, nullptr, nullptr);
            EXPECT_EQ(Codes(), (std::vector<u32>{CHAR_CREATE_NOTIFY_LEAVE}));
        }
        // Each code needs a root that has just created its character, so the old one goes.
        // Clearing the id keeps TearDown from destroying it a second time.
        FrameDestroy(m_root);
        m_root = 0;
    }
}

// The bar on its own, 1,024 x 64, after a jump from the chapter page to the body page: the
// buttons centred side by side, each the bar's height; the current one wider by its label, drawn
// as the band's three quads; the others a marker, with the tick over the ones before it.
TEST_F(CharCreateTest, TheStateBarLaysOutAndDrawsItsButtons) {
    // The bar works on the context alone, without a creation root. The bar holds a pointer to this
    // local, so it is destroyed at the end of the test, before the context goes out of scope.
    CrContext context;
    context.Init(0);
    context.ClearPvp();
    const FrameId bar = FrameCreate(0, 0, 7, CrStateProc, &context, nullptr);
    const Coord2f origin = {0, 0}, barSize = {1024, 64};
    FrameSetRect(bar, &origin, &barSize);
    const FrameId body = FrameGetChild(bar, 4), bodyLabel = FrameGetChild(body, CR_STATE_BTN_CHILD_LABEL);
    ASSERT_NE(bodyLabel, 0u);
    // Gives the label a known, nonzero width, since the current button's size and the bar's
    // centring both depend on it.
    CtlTextSetText(bodyLabel, u"Body and colours");
    Coord2f labelSize;
    FrameMeasureUnbounded(&labelSize, bodyLabel);
    ASSERT_GT(labelSize.x, 0);
    FrameNotify(body, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    ASSERT_EQ(context.GetState(), 4u);
    Tick();
    // Six buttons of 32, one of them widened by the label. With a label 100 wide the total is 292,
    // the first button starts at 366, and the current one sits at 494 with a width of 132.
    const float total = 6 * 32 + labelSize.x;
    float x = (1024 - total) / 2;
    for (u32 state = 0; state < CREATE_STATES; ++state) {
        SCOPED_TRACE(state);
        const FrameId button = FrameGetChild(bar, state);
        Coord2f pos, size;
        FrameGetRect(button, &pos, &size, nullptr, nullptr);
        const float width = state == 4 ? 32 + labelSize.x : 32;
        EXPECT_FLOAT_EQ(pos.x, x);
        EXPECT_FLOAT_EQ(size.x, width);
        EXPECT_EQ(size.y, 64);
        x += width;
        EXPECT_EQ(FrameIsShown(FrameGetChild(button, CR_STATE_BTN_CHILD_LABEL)), state == 4);
        const HGrModel *models;
        const unsigned count = FrameGetLayerModels(button, 0, &models);
        if (state != 4) {
            // The tick is a second model on buttons 0 to 3; button 5, after the current page, has
            // the marker only.
            EXPECT_EQ(count, state < 4 ? 2u : 1u) << "the marker, and the tick before the current page";
            continue;
        }
        ASSERT_EQ(count, 1u);
        // The band: caps of 16 each side of the label, over the button's height.
        u32 vertexCount = 0, fvf = 0;
        const void *data = nullptr;
        GrGeosetGetVertexInfo(GrModelFromHandle(models[0])->m_submodel[0].geosetId, &vertexCount, &data, &fvf);
        // Three quads side by side share their inner edges: two rows of four vertices, five floats
        // each. For a label 100 wide the columns are at 0, 16, 116 and 132.
        ASSERT_EQ(vertexCount, 8u);
        const float *v = static_cast<const float *>(data);
        const float columns[4] = {0, 16, 16 + labelSize.x, width};
        for (unsigned col = 0; col < 4; ++col) {
            EXPECT_FLOAT_EQ(v[col * 5], columns[col]);
            EXPECT_FLOAT_EQ(v[(4 + col) * 5], columns[col]);
        }
        // The first row of four lies along the button's top at 64, the second along its bottom at
        // 0, because y grows upwards.
        EXPECT_EQ(v[1], 64);
        EXPECT_EQ(v[4 * 5 + 1], 0);
        // The label under the centred box, across the button's middle.
        Coord2f labelPos;
        FrameGetRect(bodyLabel, &labelPos, nullptr, nullptr, nullptr);
        EXPECT_FLOAT_EQ(labelPos.x, 16);
        // The sum is the label's top edge, 7 units above the button's bottom.
        EXPECT_FLOAT_EQ(labelPos.y + labelSize.y, 16 - 9);
    }
    // Back to the chapter page: every button a marker again, none ticked.
    FrameNotify(FrameGetChild(bar, 0), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // Rects and models are rebuilt only by the next step, so the checks below need it after the
    // jump.
    Tick();
    Coord2f size;
    FrameGetRect(body, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.x, 32);
    EXPECT_FALSE(FrameIsShown(bodyLabel));
    const HGrModel *models;
    EXPECT_EQ(FrameGetLayerModels(body, 0, &models), 1u);
    FrameDestroy(bar);
}

// The name page: the label along the top, 4 units, then the entry across the page; it measures
// as wide as the wider child and as high as both and the gap.
TEST_F(CharCreateTest, NamePageLayout) {
    MakeRoot();
    m_cr->SetState(5);
    const FrameId page = Child(CHAR_CREATE_CHILD_NAME), label = FrameGetChild(page, 0), entry = FrameGetChild(page, 1);
    ASSERT_TRUE(label && entry);
    CtlTextSetText(label, u"Name your character");
    const Coord2f origin = {0, 0}, pageSize = {336, 120};
    FrameSetRect(page, &origin, &pageSize);
    Tick();
    Coord2f labelPos, labelSize, client, entryPos, entrySize;
    // The third output is the client size of the page the label lies in, the area both children
    // are placed against.
    FrameGetRect(label, &labelPos, &labelSize, &client, nullptr);
    FrameGetRect(entry, &entryPos, &entrySize, nullptr, nullptr);
    ASSERT_GT(labelSize.x, 0);
    EXPECT_EQ(labelPos.x, 0);
    // With y growing upwards this says that the label's top edge touches the top of the page.
    EXPECT_EQ(labelPos.y + labelSize.y, client.y);
    EXPECT_EQ(entryPos.x, 0);
    EXPECT_EQ(entrySize.x, client.x);
    // The entry's top edge lies 4 below the label's bottom edge: a label at y 80 puts it at 76.
    EXPECT_EQ(entryPos.y + entrySize.y, labelPos.y - 4);
    // The measure is the content's plus the panel's insets.
    Coord2f measured, entryMeasured;
    FrameMeasureUnbounded(&measured, page);
    FrameMeasureUnbounded(&entryMeasured, entry);
    FrameInsets insets;
    FrameGetInsets(page, &insets);
    // The width takes the wider child because the two are stacked, while the height below adds
    // both and the gap of 4. The insets come off first, since the page's own measure includes
    // them.
    EXPECT_FLOAT_EQ(measured.x - insets.left - insets.right, std::max(labelSize.x, entryMeasured.x));
    EXPECT_FLOAT_EQ(measured.y - insets.top - insets.bottom, labelSize.y + entryMeasured.y + 4);
}

}  // namespace char_create_test
