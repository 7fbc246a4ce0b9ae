// The window-class dispatcher and the dialog chrome on the UI test host, with an empty archive for
// the art (it stays loading, so its models exist) and the preferences started.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Engine/Frame/FrameContentPriv.h"
#include "Engine/Gr/GrModelInt.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextDecode.h"
#include "Tests/FrameTestHost.h"
#include "Tests/StringFileMaker.h"
#include "Tests/TestSupport.h"

namespace {

// Log shared by LowerProc and CRecorder, in order of arrival: "slot N" for a handler call, "lower
// N" for a message id, and one entry each for creation and deletion. It is global and outlives a
// test, so SetUp clears it and tests clear it again before the step they look at.
std::vector<std::string> g_events;

// The lower class under the window classes: logs what reaches it.
int LowerProc(const FrameMsgHdr *hdr, void *data, void *result) {
    (void)data, (void)result;
    // The base query and messages without a frame are left out, so the log holds only what was
    // sent to an existing frame.
    if (hdr->msgId != FRAME_MSG_GET_BASE && hdr->frameId)
        g_events.push_back("lower " + std::to_string(hdr->msgId));
    return 0;
}

// Logs every slot the dispatcher calls.
class CRecorder : public UiCtlHandler {
public:
    // Answers the base query with LowerProc, which puts that class under every frame made from the
    // recorder. True means that the message is dealt with and *answer holds the result. False
    // leaves it to the normal dispatch.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
        if (hdr->msgId != FRAME_MSG_GET_BASE)
            return false;
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = LowerProc;
        *answer = 0;
        return true;
    }
    // The only trace of the object's end. It shows that the deletion comes after OnDestroy and not
    // before.
    ~CRecorder() override { g_events.push_back("deleted"); }
    // The number is the position of the handler in UiCtlHandler, which HandlerSlotsKeepTheirOrder
    // checks against the virtual table. It is not a message id.
    void Log(int slot) { g_events.push_back("slot " + std::to_string(slot)); }

    // From here each override logs its own position. A handler added or moved in UiCtlHandler
    // means new numbers here, in the slot list and in the message table of the tests.
    void OnRenderTick(void *) override { Log(0); }
    void OnUpdateTick(void *) override { Log(1); }
    void OnPaintBackground(void *) override { Log(2); }
    void OnChar(void *) override { Log(3); }
    void OnQueryClose(void *) override { Log(4); }
    void OnPaint(void *) override { Log(5); }
    // Logs the frame id and the creation parameter in place of a slot number. The data points to
    // the parameter, which is read as a C string, so each frame using this class has to be created
    // with one. The id in the entry shows that m_frameId is set before this call.
    void OnCreate(void *data) override {
        g_events.push_back("create frame=" + std::to_string(m_frameId) + " param=" +
                           static_cast<const char *>(*static_cast<void **>(data)));
    }
    void OnReserved7() override { Log(7); }
    void OnDestroy() override { Log(8); }
    void OnEnable(void *) override { Log(9); }
    void OnGetInsets(void *) override { Log(10); }
    void OnReserved11(u32) override { Log(11); }
    void OnReserved12(u32) override { Log(12); }
    void OnKeyDown(void *) override { Log(13); }
    void OnKeyRemapChanged() override { Log(14); }
    void OnLanguageChanged(void *) override { Log(15); }
    void OnMouseButton(void *) override { Log(16); }
    void OnMouseOver(void *) override { Log(17); }
    void OnMouseMove(void *) override { Log(18); }
    void OnMouseTrack(void *) override { Log(19); }
    void OnInputEvent(void *) override { Log(20); }
    void OnNotify(void *) override { Log(21); }
    void OnNotifySelf(void *, void *) override { Log(22); }
    void OnMove(void *) override { Log(23); }
    void OnRenderDone(void *) override { Log(24); }
    void OnRender(void *) override { Log(25); }
    void OnShow(void *) override { Log(26); }
    void OnSize(void *) override { Log(27); }
    void OnMeasure(void *) override { Log(28); }
    void OnTextDecoded(void *) override { Log(29); }
    void OnTimer(void *) override { Log(30); }
};

// The virtual-table slot of a member function on this ABI (x86-64 g++): its pointer holds one
// more than the slot's byte offset.
template <class F>
size_t SlotOf(F f) {
    // A member function pointer is two words on this ABI: the function word and the adjustment of
    // the object pointer. The bytes are copied out because such a pointer cannot be cast to an
    // integer.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } raw;
    // Stops the build where member function pointers have another size, as the arithmetic below
    // would then mean nothing.
    static_assert(sizeof(f) == sizeof(raw));
    memcpy(&raw, &f, sizeof(raw));
    // Slot 3 lies at byte offset 24, so its pointer holds 25, and (25 - 1) / 8 gives 3 again.
    return (raw.ptr - 1) / sizeof(void *);
}

// Fixture for the dispatcher and the dialog chrome: the frame test host with its own archive as
// the default one, started preferences and text style 1. The static helpers make dialogs and
// question them, and Strings adds a language file for the tests that need real text.
class UiCtlTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        g_events.clear();
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        ASSERT_NE(m_archive, nullptr);
        // The default archive is set with no property context selected, and the host's context
        // comes back right after. TearDown closes the archive in the same way.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        PrefResetForTest();
        // Set before PrefInitialize so that the flag is in force while the preferences start, and
        // cleared again in TearDown so that it does not reach another test.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
        FrameTextStyleSet(1, 0, 0, 0xFFFFFFFF, u"Title");
    }
    void TearDown() override {
        FrameShutdown();  // lets go of the art before its archive
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        TextReleaseBuffers();
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // Waits, by path, for the archive file to be closed before the base class shuts down and
        // before m_dir is destroyed with the fixture.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        FrameTestHost::TearDown();
    }
    // A 300 x 200 dialog at (100, 100) wearing the chrome with the flags.
    static FrameId Dialog(u32 flags, float w = 300, float h = 200) {
        const FrameId f = Place(Make(), 100, 100, w, h);
        FrameAddClass(f, UiCtlDlgProc, flags);
        return f;
    }
    // Takes a point relative to the dialog's lower left corner, with y going up. The size is fixed
    // at 300 x 200, so it fits only dialogs of the default size. The answer starts at -1 and stays
    // so when no class claims the point.
    static int HitTest(FrameId f, float x, float y) {
        int hit = -1;
        FrameMsgHitTest test = {{x, y}, {300, 200}, &hit};
        FrameForwardMsg(f, FRAME_MSG_HIT_TEST, &test, &hit);
        return hit;
    }
    // Counts the paint messages since the last call and empties the log, so every call starts a
    // new count. Calling it without using the result just throws away earlier paints.
    static unsigned Paints() {
        unsigned n = 0;
        for (const FrameTestMsg &m : FrameTestLog())
            n += m.msgId == FRAME_MSG_PAINT;
        FrameTestLog().clear();
        return n;
    }
    // English strings from a file written now, decoded on the reading thread.
    void Strings(const std::string &rows) {
        TextSetDownloadProc([](unsigned) {}, 4);
        m_strings = TestU16(m_dir.File("en"));
        const char16_t *paths[] = {m_strings.c_str()};
        TextSetLanguageFiles(LANGUAGE_ENGLISH, 1, paths);
        TextSetLanguage(LANGUAGE_ENGLISH);
        // The string file is built from the rows at the path that was registered above for
        // English.
        TestMakeStringFile(m_dir.File("en.txt"), m_dir.File("en"), rows);
    }
    CTestDir m_dir;
    std::u16string m_archivePath, m_strings;
    HArchive m_archive = nullptr;
};

// ---- dispatcher -------------------------------------------------------------------------------------

TEST_F(UiCtlTest, HandlerSlotsKeepTheirOrder) {
    // Listed by position: entry i must be the handler in slot i, 0 to 30. A virtual function put
    // in between shifts every later entry, and so the test names all the handlers that moved.
    const size_t slots[] = {
        SlotOf(&UiCtlHandler::OnRenderTick), SlotOf(&UiCtlHandler::OnUpdateTick),
        SlotOf(&UiCtlHandler::OnPaintBackground), SlotOf(&UiCtlHandler::OnChar), SlotOf(&UiCtlHandler::OnQueryClose),
        SlotOf(&UiCtlHandler::OnPaint), SlotOf(&UiCtlHandler::OnCreate), SlotOf(&UiCtlHandler::OnReserved7),
        SlotOf(&UiCtlHandler::OnDestroy), SlotOf(&UiCtlHandler::OnEnable), SlotOf(&UiCtlHandler::OnGetInsets),
        SlotOf(&UiCtlHandler::OnReserved11), SlotOf(&UiCtlHandler::OnReserved12), SlotOf(&UiCtlHandler::OnKeyDown),
        SlotOf(&UiCtlHandler::OnKeyRemapChanged), SlotOf(&UiCtlHandler::OnLanguageChanged),
        SlotOf(&UiCtlHandler::OnMouseButton), SlotOf(&UiCtlHandler::OnMouseOver), SlotOf(&UiCtlHandler::OnMouseMove),
        SlotOf(&UiCtlHandler::OnMouseTrack), SlotOf(&UiCtlHandler::OnInputEvent), SlotOf(&UiCtlHandler::OnNotify),
        SlotOf(&UiCtlHandler::OnNotifySelf), SlotOf(&UiCtlHandler::OnMove), SlotOf(&UiCtlHandler::OnRenderDone),
        SlotOf(&UiCtlHandler::OnRender), SlotOf(&UiCtlHandler::OnShow), SlotOf(&UiCtlHandler::OnSize),
        SlotOf(&UiCtlHandler::OnMeasure), SlotOf(&UiCtlHandler::OnTextDecoded), SlotOf(&UiCtlHandler::OnTimer),
    };
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], i);
}

// Each message of the table reaches its slot and then the lower class; others go straight on.
TEST_F(UiCtlTest, EachMessageReachesItsSlotThenTheLowerClasses) {
    // The parameter is a string because the recorder's OnCreate reads it as one.
    const FrameId f = FrameCreate(0, 0, 0, UiCtlInstance<CRecorder>::Proc, const_cast<char *>("p"), nullptr);
    const struct {
        // Creation and destruction are not in the table. They need a real frame to come or go and
        // have a test of their own.
        u32 msgId;
        // The expected slot number as the recorder logs it, or -1 for a message that has no
        // handler and must only reach the lower class.
        int slot;   // -1: none
    } cases[] = {
        {FRAME_MSG_RENDER_TICK, 0}, {FRAME_MSG_UPDATE_TICK, 1}, {FRAME_MSG_PAINT_BACKGROUND, 2}, {FRAME_MSG_CHAR, 3},
        {FRAME_MSG_QUERY_CLOSE, 4}, {FRAME_MSG_PAINT, 5}, {FRAME_MSG_ENABLE, 9}, {FRAME_MSG_GET_INSETS, 10},
        {FRAME_MSG_KEY_DOWN, 13}, {FRAME_MSG_KEY_REMAP_CHANGED, 14}, {FRAME_MSG_LANGUAGE_CHANGED, 15},
        {FRAME_MSG_MOUSE_BUTTON, 16}, {FRAME_MSG_MOUSE_OVER, 17}, {FRAME_MSG_MOUSE_MOVE, 18},
        {FRAME_MSG_MOUSE_TRACK, 19}, {FRAME_MSG_INPUT_EVENT, 20}, {FRAME_MSG_NOTIFY, 21}, {FRAME_MSG_NOTIFY_SELF, 22},
        {FRAME_MSG_MOVE, 23}, {FRAME_MSG_RENDER_DONE, 24}, {FRAME_MSG_RENDER, 25}, {FRAME_MSG_SHOW, 26},
        {FRAME_MSG_SIZE, 27}, {FRAME_MSG_MEASURE, 28}, {FRAME_MSG_TEXT_DECODED, 29}, {FRAME_MSG_TIMER, 30},
        {FRAME_MSG_ACTIVATE, -1}, {FRAME_MSG_HIT_TEST, -1}, {FRAME_MSG_KEY_UP, -1}, {FRAME_MSG_MOVE_END, -1},
        {FRAME_MSG_EX, -1}, {0x10000083, -1},
    };
    for (const auto &c : cases) {
        g_events.clear();
        // Sent without data, which works because the recorder's handlers for these messages never
        // look at it.
        FrameForwardMsg(f, c.msgId, nullptr, nullptr);
        std::vector<std::string> want;
        if (c.slot >= 0)
            want.push_back("slot " + std::to_string(c.slot));
        // The whole log is compared, so the order counts, and a second handler call or a message
        // passed on twice fails as well.
        want.push_back("lower " + std::to_string(c.msgId));
        EXPECT_EQ(g_events, want) << c.msgId;
    }
    FrameDestroy(f);
}

// OnCreate runs with the object bound; OnDestroy runs, then the object is deleted; a real key
// still reaches the lower classes after OnKeyDown.
TEST_F(UiCtlTest, ObjectLivesFromCreateToDestroyAndKeysPassOn) {
    const FrameId f = FrameCreate(0, 0, 0, UiCtlInstance<CRecorder>::Proc, const_cast<char *>("made"), nullptr);
    Place(f, 0, 0, 100, 100);
    // Searched for in the whole log, since creating and placing the frame sends other messages
    // too.
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), "create frame=" + std::to_string(f) + " param=made"),
              g_events.end());
    // A key goes to the frame with the focus, and the log is cleared after this so that focus
    // messages do not come before the key's entries.
    FrameSetFocus(f);
    g_events.clear();
    KeyDown(20);
    // 13 is the slot of OnKeyDown, while 30 is the id of the key message as LowerProc sees it. The
    // key pressed is 20, and it appears in neither entry.
    const std::vector<std::string> key = {"slot 13", "lower 30"};
    // Only the first two entries are compared, as more may follow the key. The limit keeps the
    // range inside a log that is shorter than that.
    EXPECT_EQ(std::vector<std::string>(g_events.begin(), g_events.begin() + std::min<size_t>(2, g_events.size())), key);
    g_events.clear();
    FrameDestroy(f);
    // Destroying a frame sends further messages, so only the two entries of interest are picked
    // out, in the order they came.
    std::vector<std::string> tail;
    for (const std::string &e : g_events)
        if (e == "slot 8" || e == "deleted")
            tail.push_back(e);
    EXPECT_EQ(tail, (std::vector<std::string>{"slot 8", "deleted"}));
}

TEST_F(UiCtlTest, InstancePtrOfAFrameWithoutObjectIsFatal) {
    // The header points to a frame's object pointer that is null, the state of a frame before its
    // object is made or after it is gone.
    void *empty = nullptr;
    const FrameMsgHdr hdr = {1, FRAME_MSG_PAINT, &empty, 0, 0, 0};
    // The call runs in a child process, which must end with code 1 and print a text that contains
    // "ptr". The test itself goes on.
    EXPECT_EXIT(UiCtlInstancePtr<CRecorder>(&hdr), testing::ExitedWithCode(1), "ptr");
}

// ---- chrome: hit test, insets, close button -------------------------------------------------------------

TEST_F(UiCtlTest, HitTestFindsGripsCloseButtonAndCaption) {
    // The grips come from two flags: 0x08 gives the right edge, 0x10 the bottom edge and both
    // together the corner. The point (280, 190) lies in the close button and also in the caption
    // strip, and the button wins when the dialog has one. The untitled button reaches 2 units
    // above the frame's top at 200, so a point at that height still hits it.
    const struct {
        u32 flags;
        float x, y;
        // The hit code expected, or -1 where the chrome leaves the point unanswered.
        int hit;
    } cases[] = {
        {0x59, 295, 10, FRAME_HIT_BOTTOMRIGHT},
        {0x49, 295, 10, FRAME_HIT_RIGHT},
        {0x51, 295, 10, FRAME_HIT_BOTTOM},
        {0x59, 272, 0, FRAME_HIT_BOTTOMRIGHT},     // lower bounds included
        {0x59, 271, 10, -1},
        {0x59, 295, 24, -1},                       // upper bounds excluded
        {0x41, 280, 190, FRAME_HIT_CLOSE},         // 276..292 x 182..198
        {0x41, 276, 182, FRAME_HIT_CLOSE},
        {0x41, 292, 190, FRAME_HIT_CAPTION},
        {0x41, 100, 190, FRAME_HIT_CAPTION},       // the top 20 units
        {0x41, 100, 170, -1},
        {0x40, 280, 190, FRAME_HIT_CAPTION},       // no close button
        {0x01, 280, 200, FRAME_HIT_CLOSE},         // untitled: 274..290 x 186..202
        {0x01, 100, 190, -1},                      // no caption
        {0x00, 295, 10, -1},
        {0x19, 280, 190, FRAME_HIT_CLOSE},         // resizing implies the title
    };
    for (const auto &c : cases) {
        const FrameId f = Dialog(c.flags);
        EXPECT_EQ(HitTest(f, c.x, c.y), c.hit) << std::hex << c.flags << std::dec << " at " << c.x << "," << c.y;
        FrameDestroy(f);
    }
}

// Only the top inset follows title and close button: 10 when plain, 16 with a button alone, 30
// with a title. Flag 0x20 narrows the other sides to 9, 10 and 9 and takes 7 off the top, 10 to 3
// and 30 to 23, but a button without a title keeps its 16.
TEST_F(UiCtlTest, InsetsFollowTheFlags) {
    const struct {
        u32 flags;
        FrameInsets insets;
    } cases[] = {
        {0x00, {14, 16, 14, 10}}, {0x01, {14, 16, 14, 16}}, {0x41, {14, 16, 14, 30}}, {0x10, {14, 16, 14, 30}},
        {0x20, {9, 10, 9, 3}},    {0x21, {9, 10, 9, 16}},   {0x63, {9, 10, 9, 23}},
    };
    for (const auto &c : cases) {
        const FrameId f = Dialog(c.flags);
        // Cleared for every case, so the values come from this dialog alone.
        FrameInsets insets = {};
        FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &insets);
        EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
                  std::vector<float>({c.insets.left, c.insets.bottom, c.insets.right, c.insets.top}))
            << std::hex << c.flags;
        FrameDestroy(f);
    }
}

// Image 2 while pressed and over it, 0 when the press leaves it, 1 when over it unpressed (the
// frame system tracks the element from a press to its release); a release over it closes.
TEST_F(UiCtlTest, CloseButtonShowsItsStatesAndCloses) {
    const FrameId f = Dialog(0x41);
    // Redraws the dialog and works out from the texture position which image the close button
    // shows. The answer is -1 unless layer 2 holds exactly one model, the button.
    auto shown = [&]() -> int {
        Tick(16);
        const HGrModel *models;
        if (FrameGetLayerModels(f, 2, &models) != 1)
            return -1;
        const GrSubmodel &sub = GrModelFromHandle(models[0])->m_submodel[0];
        const u32 id = GrGeosetGetId(sub.geoset);
        u32 count, fvf;
        const void *vertices;
        GrGeosetGetVertexInfo(id, &count, &vertices, &fvf);
        const float u = static_cast<const FrameVertex *>(vertices)[0].u;
        // Dropping the fraction gives the image even when the corner lies slightly inside it:
        // image 2 starts at texel 32, and 32.5 / 16 still becomes 2.
        return int(u * 64 / 16);   // 16-unit images side by side in a 64-texel art
    };
    EXPECT_EQ(shown(), 0);
    // (384, 290) is (284, 190) inside the dialog, which lies on the button. The pointer alone does
    // not change the image, since no press has been made yet.
    MoveTo(384, 290);
    EXPECT_EQ(shown(), 0);
    Press(384, 290);
    EXPECT_EQ(shown(), 2);
    // (300, 250) is still on the dialog but off the button. The press is held, so coming back
    // below shows image 2 again.
    MoveTo(300, 250);
    EXPECT_EQ(shown(), 0);
    MoveTo(384, 290);
    EXPECT_EQ(shown(), 2);
    // A vetoed close leaves the button tracked and no longer pressed.
    FrameTestReact() = [](const FrameMsgHdr *hdr, void *, void *result) {
        // Answers 1 to the close query, which refuses the close. The dialog then outlives the
        // release and its button can be looked at.
        if (hdr->msgId == FRAME_MSG_QUERY_CLOSE)
            *static_cast<int *>(result) = 1;
        return 0;
    };
    Release(384, 290);
    EXPECT_TRUE(FrameIsValid(f));
    EXPECT_EQ(shown(), 1);
    // The refusal has to be taken away before the last click, which is expected to close the
    // dialog.
    FrameTestReact() = nullptr;
    // A press on the button that is let go elsewhere must not close the dialog. No refusal is in
    // place now, so only the place of the release prevents it.
    Press(384, 290);
    MoveTo(300, 250);
    Release(300, 250);
    EXPECT_TRUE(FrameIsValid(f));
    Click(384, 290);
    EXPECT_FALSE(FrameIsValid(f));
}

// ---- chrome: tint, Escape, move reports ------------------------------------------------------------------

TEST_F(UiCtlTest, ATintSetTwiceInvalidatesOnce) {
    const FrameId f = Dialog(0x41);
    Tick(16);
    // Throws away the paints of the dialog's first drawing, so the next count belongs to the tint
    // alone.
    Paints();
    UiCtlDlgSetTint(f, 0xBE3060C0);
    Tick(16);
    EXPECT_EQ(Paints(), 1u);
    // The same colour as before, so no new paint may be asked for. A tick runs all the same, to
    // give an unwanted paint the chance to happen.
    UiCtlDlgSetTint(f, 0xBE3060C0);
    Tick(16);
    EXPECT_EQ(Paints(), 0u);
    // Going back to 0, no tint, is a change like any other and paints once.
    UiCtlDlgSetTint(f, 0);
    Tick(16);
    EXPECT_EQ(Paints(), 1u);
    const FrameId plain = Place(Make(), 0, 0, 10, 10);
    // The tint call is meant for frames that wear the dialog class. On another frame it ends the
    // process, and the pattern expects the failed condition in the output, with its brackets
    // escaped.
    EXPECT_EXIT(UiCtlDlgSetTint(plain, 0xFF000000), testing::ExitedWithCode(1), "FrameHasClass\\(frame, UiCtlDlgProc\\)");
}

TEST_F(UiCtlTest, EscapeFollowsThePreferenceWhileTheDialogIsOpen) {
    const struct {
        // Escape goes with the close button flag 0x01: without it, as in 0x40, the dialog stays.
        // Flag 0x02 keeps the dialog open even though 0x43 has the button.
        u32 flags;
        bool closes;
    } cases[] = {{0x41, true}, {0x01, true}, {0x43, false}, {0x40, false}};
    for (const auto &c : cases) {
        FrameId f = Dialog(c.flags);
        // The preference is switched while the dialog exists, so the first key must be ignored and
        // the second followed without the dialog being made again.
        PrefStoreFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE, 1, FALSE);
        Type(9);
        EXPECT_TRUE(FrameIsValid(f)) << std::hex << c.flags;
        PrefStoreFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE, 0, FALSE);
        Type(9);
        EXPECT_EQ(FrameIsValid(f), !c.closes) << std::hex << c.flags;
        // A dialog that Escape has closed is gone already and must not be destroyed a second time.
        if (FrameIsValid(f))
            FrameDestroy(f);
    }
    // Made while the preference is on: no Escape until it goes off.
    PrefStoreFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE, 1, FALSE);
    const FrameId f = Dialog(0x41);
    Type(9);
    EXPECT_TRUE(FrameIsValid(f));
    PrefStoreFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE, 0, FALSE);
    Type(9);
    EXPECT_FALSE(FrameIsValid(f));
}

// Ids of the dialogs reported as moved, in order. ListenerProc fills it and each case clears it
// before its drag.
std::vector<FrameId> g_moved;

int ListenerProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // The data of this message points to the id of the dialog that was moved or resized.
    if (hdr->msgId == UI_MSG_DIALOG_MOVED)
        g_moved.push_back(*static_cast<const FrameId *>(data));
    // The listener has no base class, so it answers that query itself. All other messages take the
    // default way.
    return hdr->msgId == FRAME_MSG_GET_BASE ? 0 : FrameDefProc(hdr, data, result);
}

TEST_F(UiCtlTest, UserMovesAndResizesAreReportedUnlessTheFlagSaysNo) {
    const FrameId listener = FrameCreate(0, 0, 0, ListenerProc, nullptr, nullptr);
    // Reports go to frames registered for the message. The listener is no relative of the dialogs
    // and would hear nothing without this call.
    FrameRegisterMsg(listener, UI_MSG_DIALOG_MOVED);
    const struct {
        // The flags come in pairs that differ only in 0x04, the bit that keeps a move silent: 0x41
        // and 0x45, 0x59 and 0x5D.
        u32 flags;
        // Relative to the dialog, the first drag starts at (100, 190), in the caption, and the
        // other at (295, 5), on the corner grip.
        float x0, y0, x1, y1;   // the drag in screen units
        bool reported;
    } cases[] = {
        {0x41, 200, 290, 250, 250, true},    // by the caption
        {0x45, 200, 290, 250, 250, false},
        {0x59, 395, 105, 420, 90, true},     // by the corner grip
        {0x5D, 395, 105, 420, 90, false},
    };
    for (const auto &c : cases) {
        g_moved.clear();
        const FrameId f = Dialog(c.flags);
        Tick(16);
        Drag(c.x0, c.y0, c.x1, c.y1);
        // Compared as a whole list, so a drag has to give exactly one report, with the id of this
        // dialog.
        EXPECT_EQ(g_moved, c.reported ? std::vector<FrameId>{f} : std::vector<FrameId>{}) << std::hex << c.flags;
        FrameDestroy(f);
    }
}

// ---- chrome: scene dumps --------------------------------------------------------------------------------

// 300 x 200 at (100, 100): the art rect A is the frame rect grown by 3 sideways, 5 below and 12
// above, in screen units {97, 95, 403, 312}; corners are a third of each art.
TEST_F(UiCtlTest, SceneDumpsOfTitledUntitledTranslucentAndTintedDialogs) {
    // The numbers after the kind are left, bottom, right and top on the screen. A titled dialog
    // splits the art rect at 280, which leaves a strip of 312 - 280 = 32 for the title art, and an
    // untitled one draws a single piece. A third of 128 texels is cut to 42 and a third of 32 to
    // 10. The tint lies on layer 0, behind the frame art on layer 1, and the close button on layer
    // 2.
    const struct {
        u32 flags;
        // 0 means that no tint is set on the dialog at all.
        u32 tint;
        // The complete dump in order, so an extra model fails the case just as a missing one does.
        std::vector<std::string> lines;
    } cases[] = {
        {0x41, 0, {"1 nine 97.00 280.00 403.00 312.00 255 file=0x020e4b missing texels=0,0,128,32 corners=42,10,42,10",
                   "1 nine 97.00 95.00 403.00 280.00 255 file=0x020e38 missing texels=0,0,128,128 corners=42,42,42,42",
                   "2 image 376.00 282.00 392.00 298.00 255"}},
        {0x01, 0, {"1 nine 97.00 95.00 403.00 312.00 255 file=0x020e36 missing texels=0,0,128,128 corners=42,42,42,42",
                   "2 image 374.00 286.00 390.00 302.00 255"}},
        {0x80, 0, {"1 nine 97.00 95.00 403.00 312.00 255 file=0x020e36 missing texels=0,0,128,128 corners=42,42,42,42"}},
        {0x59, 0xBE3060C0, {"0 quad 107.00 109.00 393.00 280.00 255 color=0xbe3060c0",
                            "1 nine 97.00 280.00 403.00 312.00 255 file=0x020e4b missing texels=0,0,128,32 corners=42,10,42,10",
                            "1 nine 97.00 95.00 403.00 280.00 255 file=0x026b14 missing texels=0,0,128,128 corners=42,42,42,42",
                            "2 image 376.00 282.00 392.00 298.00 255"}},
        {0x19, 0, {"1 nine 97.00 280.00 403.00 312.00 255 file=0x020e4b missing texels=0,0,128,32 corners=42,10,42,10",
                   "1 nine 97.00 95.00 403.00 280.00 255 file=0x020e37 missing texels=0,0,128,128 corners=42,42,42,42",
                   "2 image 376.00 282.00 392.00 298.00 255"}},
        {0x08, 0, {"1 nine 97.00 280.00 403.00 312.00 255 file=0x020e4b missing texels=0,0,128,32 corners=42,10,42,10",
                   "1 nine 97.00 95.00 403.00 280.00 255 file=0x04789c missing texels=0,0,128,128 corners=42,42,42,42"}},
        {0x10, 0, {"1 nine 97.00 280.00 403.00 312.00 255 file=0x020e4b missing texels=0,0,128,32 corners=42,10,42,10",
                   "1 nine 97.00 95.00 403.00 280.00 255 file=0x04789d missing texels=0,0,128,128 corners=42,42,42,42"}},
        {0x01, 0xBE3060C0, {"1 nine 97.00 95.00 403.00 312.00 255 file=0x020e36 missing texels=0,0,128,128 corners=42,42,42,42",
                            "2 image 374.00 286.00 390.00 302.00 255"}},   // untitled: no tint
    };
    for (const auto &c : cases) {
        const FrameId f = Dialog(c.flags);
        if (c.tint)
            UiCtlDlgSetTint(f, c.tint);
        Tick(16);
        EXPECT_EQ(FrameTestDumpLines(f), c.lines) << std::hex << c.flags;
        // The translucent frame's art is drawn in its colour.
        const HGrModel *models;
        // At least one model must be on the layer before the first one is read.
        ASSERT_GE(FrameGetLayerModels(f, 1, &models), 1u);
        const u32 colour = GrModelFromHandle(models[0])->m_submodel[0].color;
        // Flag 0x80 uses the same art file as the plain untitled dialog, so the dump lines cannot
        // tell the two apart and the colour has to be checked as well.
        if (c.flags == 0x80)
            EXPECT_EQ(colour, 0x50FFFFFFu);
        else
            EXPECT_NE(colour, 0x50FFFFFFu);
        FrameDestroy(f);
    }
}

// "%s  [%s]" into 64 units: the title, two blanks and the hot key in brackets, cut at 63.
TEST_F(UiCtlTest, TheTitleShowsItsHotKeyAndIsCutAt63Units) {
    // 70 units are already over the limit of 63, so the cut falls inside the title and none of its
    // hot key is left.
    const std::string longTitle(70, 'W');
    Strings("0\tutf16\tInventory\n1\tutf16\tI\n2\tutf16\t" + longTitle + "\n");
    // Made 1000 wide instead of 300, which gives the long title far more room on the line.
    const FrameId f = Dialog(0x41, 1000, 200);
    const FrameId cut = Dialog(0x40, 1000, 200);
    // Titles and hot keys are set as coded text ids, which refer to the rows written above and are
    // decoded later.
    FrameSetTitle(f, TextEncodeId(0));
    FrameSetHotkeyText(f, TextEncodeId(1));
    FrameSetTitle(cut, TextEncodeId(2));
    FrameSetHotkeyText(cut, TextEncodeId(1));
    // The strings arrive from the reading thread, so the test waits until the decoded texts are no
    // longer empty. The tick after it then draws the titles with them.
    FrameTestDecodeUntil([&] { return *FrameGetHotkeyText(f) && *FrameGetTitle(cut) && *FrameGetHotkeyText(cut); });
    Tick(16);
    // Finds the text line of layer 3 and returns what follows " 255 ", a mark of five characters.
    // "(none)" makes a missing title show up as a plain mismatch.
    auto title = [&](FrameId frame) {
        for (const std::string &line : FrameTestDumpLines(frame))
            if (line.rfind("3 text ", 0) == 0)
                return line.substr(line.find(" 255 ") + 5);
        return std::string("(none)");
    };
    EXPECT_EQ(title(f), "Inventory  [I]");
    // Builds the full text and cuts it the same way. With 70 letters in front, what is left is 63
    // times W.
    EXPECT_EQ(title(cut), (longTitle + "  [I]").substr(0, 63));
}

}  // namespace
