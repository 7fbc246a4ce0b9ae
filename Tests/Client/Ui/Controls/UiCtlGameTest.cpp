// The game's small controls on the UI test host, with an empty archive for the art.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "Base/Event/EvtContext.h"
#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Array.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Stands for the root frame, which opens the addresses the controls ask for.
int RootOpensUrls(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The open-URL message ends here with a result of 1. Everything else takes the default path,
    // so the frame otherwise behaves as a plain root.
    if (hdr->msgId == UI_MSG_OPEN_URL) {
        // UrlOpenText is the end of the path under test: with VY_URL_SINK set by SetUp, the
        // address lands in a file that Opened() reads back.
        UrlOpenText(static_cast<const UiUrlMsg *>(msgData)->url);
        return 1;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Adds to the test host what these controls need: an archive in the test's own directory, a sink
// file for opened addresses and a root frame that answers UI_MSG_OPEN_URL. The placement tests
// derive from it, so its SetUp and TearDown also bracket theirs.
class UiCtlGameTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        // Kept as a member because TearDown waits on this same path after closing the handle.
        m_archivePath = TestU16(m_dir.File("local.dat"));
        m_archive = FileOpenArchive(m_archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        // A fatal assertion returns from SetUp at once, so a null archive is never made the
        // default; the test body is then skipped, but TearDown still runs.
        ASSERT_NE(m_archive, nullptr);
        // The default archive is installed with no property context current, and the host's
        // context is put back straight after. TearDown closes the archive under the same null
        // context.
        PropContextSet(nullptr);
        FileSetDefaultArchive(m_archive);
        PropContextSet(Context());
        // A known language, so that addresses compared as literals, such as the wiki ones, do not
        // depend on what was set before.
        UrlSetLanguage(0);
        m_sink = m_dir.File("opened.txt");
        // The last argument overwrites a value that is already set. The environment belongs to the
        // whole process, so TearDown has to remove the variable again.
        setenv("VY_URL_SINK", m_sink.c_str(), 1);
        // The frame has no parent and is registered for this one message, which is how a click
        // deep in a control reaches RootOpensUrls.
        FrameRegisterMsg(FrameCreate(0, 0, 0, RootOpensUrls, nullptr, nullptr), UI_MSG_OPEN_URL);
        Tick(16);
    }
    void TearDown() override {
        unsetenv("VY_URL_SINK");
        FrameShutdown();  // lets go of the art before its archive
        TextReleaseBuffers();
        // The null context again, as when the archive was made the default.
        PropContextSet(nullptr);
        HandleClose(m_archive);
        PropContextSet(Context());
        // The wait stands between closing the handle and the host's teardown. m_dir is a member
        // and so is destroyed only after TearDown has returned.
        ExeFileWaitClosedForTest(m_archivePath.c_str());
        CtlTestHost::TearDown();
    }
    // Reads the sink and then deletes it, so a later call cannot pick up an address from an
    // earlier click. Each expected value ends in a newline, which the opener writes after the
    // address.
    std::string Opened() {
        std::string s = TestReadFile(m_sink);
        remove(m_sink.c_str());
        return s;
    }
    // Fixed frame times: n steps of ms each.
    void Run(unsigned n, u32 ms) {
        // Run(30, 10) passes 300 ms as thirty ticks, so fades and waits advance in small steps
        // instead of one jump.
        for (unsigned i = 0; i < n; ++i)
            Tick(ms);
    }
    // For messages whose data is a number: the value travels in the pointer itself, so the
    // receiver must not dereference it. No result is asked for.
    static void Send(FrameId f, u32 msgId, uintptr_t value) {
        FrameSendMsg(f, msgId, reinterpret_cast<void *>(value), nullptr);
    }
    // The address as the control holds it now, without opening it. The returned string copies the
    // characters before the local buffer goes away.
    static std::string Address(FrameId link) {
        char url[256];
        UiCtlWebLinkGetAddress(link, url, sizeof(url));
        return url;
    }

    // Declared first, hence destroyed last of these members; the archive and the sink both live in
    // this directory.
    CTestDir m_dir;
    std::u16string m_archivePath;
    // Opened in SetUp and closed in TearDown, once the frames that draw from it are gone.
    HArchive m_archive = nullptr;
    std::string m_sink;
};

// ---- animated selection ----------------------------------------------------------------------------------

TEST_F(UiCtlGameTest, SelectionRingRunsAroundTheUnitRect) {
    // Five corner pairs, outer vertex then inner, make ten vertices; the four sides between them,
    // at six indices each, make 24.
    UiCtlRingVertex v[10];
    u16 idx[24];
    const float w = 10.0f / 77;
    // The band's width as a fraction of the unit square: 10 of 77 is about 0.13.
    UiCtlAnimSelectionBuildRing(w, 0.5f, 1.0f, v, idx);
    // Columns are x, y, u, v. Even rows are outer corners at v 0.5, odd rows the inner ones, moved
    // in by w, at v 1. Each side takes a quarter of u. The first corner comes twice, with u 0 and
    // u 1, so the last side runs from 0.75 up to 1 instead of back to 0.
    const float want[10][4] = {
        {0, 1, 0, 0.5f},      {w, 1 - w, 0, 1},        // top-left
        {1, 1, 0.25f, 0.5f},  {1 - w, 1 - w, 0.25f, 1},  // top-right
        {1, 0, 0.5f, 0.5f},   {1 - w, w, 0.5f, 1},     // bottom-right
        {0, 0, 0.75f, 0.5f},  {w, w, 0.75f, 1},        // bottom-left
        {0, 1, 1, 0.5f},      {w, 1 - w, 1, 1},        // top-left again
    };
    for (unsigned i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(v[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].y, want[i][1]) << i;
        EXPECT_EQ(v[i].z, 0) << i;
        EXPECT_FLOAT_EQ(v[i].u, want[i][2]) << i;
        EXPECT_FLOAT_EQ(v[i].v, want[i][3]) << i;
    }
    // The quad of side n starts at vertex 2n and is split along its 2n+1 to 2n+2 diagonal. For n =
    // 3 that gives 6, 7, 8 and 8, 7, 9, stored from index 3 * 6 = 18.
    const u16 firstQuad[6] = {0, 1, 2, 2, 1, 3}, lastQuad[6] = {6, 7, 8, 8, 7, 9};
    for (unsigned k = 0; k < 6; ++k) {
        EXPECT_EQ(idx[k], firstQuad[k]);
        EXPECT_EQ(idx[18 + k], lastQuad[k]);
    }
}

// The offset runs at the look's speed by the timer's seconds, wrapping at 1.
TEST_F(UiCtlGameTest, SelectionOffsetAdvancesWithTheFrameTimer) {
    // Both looks go through the same steps; only the expected speed differs.
    for (const u32 styles : {0u, UI_CTL_ANIMSEL_STYLE_THIN}) {
        const FrameId f = Place(FrameCreate(m_parent, styles, 3, UiCtlAnimSelectionProc, nullptr, nullptr), 10, 10,
                                77, 77);
        const float speed = UiCtlAnimSelectionGetSpeed(f);
        EXPECT_FLOAT_EQ(speed, styles ? 0.2f : 0.5f);
        float offset = 0;
        // 300 ticks of 20 ms are 6 s: three full turns at 0.5, one and a fifth at 0.2. At 0.5 the
        // sum ends right at the wrap, so the test adds up the same float steps as the timer; a
        // closed formula could land on the other side of 1.
        for (unsigned i = 0; i < 300; ++i) {
            Tick(20);
            offset = fmodf(offset + speed * 0.02f, 1.0f);
        }
        EXPECT_NEAR(UiCtlAnimSelectionGetOffset(f), offset, 1e-4) << styles;
        EXPECT_LT(UiCtlAnimSelectionGetOffset(f), 1.0f);
        const HGrModel *models;
        // Both looks are expected to draw with exactly one model in this layer.
        EXPECT_EQ(FrameGetLayerModels(f, 9, &models), 1u);
        FrameDestroy(f);
    }
}

// ---- web address button and wiki link --------------------------------------------------------------------

TEST_F(UiCtlGameTest, UrlButtonOpensItsRowsAddress) {
    // The create parameter is the row number itself, cast to a pointer.
    const FrameId f = FrameCreate(m_parent, 0, 3, UiCtlUrlProc, reinterpret_cast<void *>(uintptr_t(11)), nullptr);
    FrameSendMsg(f, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    char want[256];
    // The expected address comes through the row's own urlId, so this checks the click and its
    // route to the root, not the table's contents.
    UrlGetDefault(UiCtlUrlGetInfo(11)->urlId, sizeof(want), want);
    EXPECT_EQ(Opened(), std::string(want) + "\n");
    Send(f, UI_CTL_URL_MSG_SET_INDEX, 13);
    FrameSendMsg(f, CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
    // Here the URL number is written out, which pins row 13 to URL 17 and shows that the new index
    // replaced row 11.
    UrlGetDefault(17, sizeof(want), want);
    EXPECT_EQ(Opened(), std::string(want) + "\n");
    // EXPECT_EXIT runs the statement in a child process, so the fatal check does not end this
    // test. The pattern is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(Send(f, UI_CTL_URL_MSG_SET_INDEX, 26), testing::ExitedWithCode(1), "url < arrsize\\(s_urlInfo\\)");
}

// Expected escapes from a model of the escape rule: A-Z a-z 0-9 _ kept, blank '+', else %XX:
//   esc = lambda b: ''.join(chr(c) if c < 128 and (chr(c).isalnum() or chr(c) == '_')
//                           else '+' if c == 32 else '%%%02X' % c for c in b)
//   esc(name.replace(' ', '_').encode())
TEST_F(UiCtlGameTest, WikiLinkAddressesForEveryType) {
    // One link serves all the cases below, so each message must fully replace the target left by
    // the one before.
    const FrameId link = FrameCreate(m_parent, 0, 3, UiCtlWebLinkProc, nullptr, nullptr);
    char fixed[256];
    UrlGetDefault(4, sizeof(fixed), fixed);
    EXPECT_EQ(Address(link), fixed);   // the default link
    // A map of kind 2 and one of another kind.
    u32 explorable = MISSIONS, mission = MISSIONS;
    // MISSIONS is one past the last valid index and doubles as "not found yet"; the loop keeps the
    // first map of each sort.
    for (u32 m = 0; m < MISSIONS; ++m) {
        const u32 kind = ConstMissionGetClientData(m)->mapType;
        if (kind == 2 && explorable == MISSIONS)
            explorable = m;
        if (kind != 2 && mission == MISSIONS)
            mission = m;
    }
    // Stops here if the tables lack either sort, before an index out of range reaches the link.
    ASSERT_LT(explorable, MISSIONS);
    ASSERT_LT(mission, MISSIONS);
    const std::string wiki = "https://wiki.veyrmont.invalid/wiki/";
    // The four pairings of map kind and map type. An outpost type gives an Outpost page whatever
    // the kind; a game type gives Explorable for kind 2 and Mission for the other.
    const UiCtlWebLinkMap outpostOfGame = {explorable, MISSION_MAP_OUTPOST}, game2 = {explorable, MISSION_MAP_GAME},
                          gameOther = {mission, MISSION_MAP_GAME}, outpost = {mission, MISSION_MAP_OUTPOST};
    // What data points to depends on the message: a number cast to a pointer, a guild name or a
    // UiCtlWebLinkMap. In guild names blanks turn into underscores before escaping, so "A%+&B ~.-"
    // becomes A%25%2B%26B_%7E%2E%2D and no '+' appears for the blank.
    const struct {
        u32 msg;
        const void *data;
        std::string address;
    } cases[] = {
        {UI_CTL_WEBLINK_MSG_SET_QUEST, reinterpret_cast<void *>(uintptr_t(1451)), wiki + "Game_link:Quest_1451"},
        {UI_CTL_WEBLINK_MSG_SET_GUILD, u"Iron Wolves", wiki + "Guild:Iron_Wolves"},
        {UI_CTL_WEBLINK_MSG_SET_GUILD, u"Zo\u00eb \u00c5lund", wiki + "Guild:Zo%C3%AB_%C3%85lund"},
        {UI_CTL_WEBLINK_MSG_SET_GUILD, u"A%+&B ~.-", wiki + "Guild:A%25%2B%26B_%7E%2E%2D"},
        {UI_CTL_WEBLINK_MSG_SET_MAP, &outpostOfGame, wiki + "Game_link:Outpost_" + std::to_string(explorable)},
        {UI_CTL_WEBLINK_MSG_SET_MAP, &outpost, wiki + "Game_link:Outpost_" + std::to_string(mission)},
        {UI_CTL_WEBLINK_MSG_SET_MAP, &game2, wiki + "Game_link:Explorable_" + std::to_string(explorable)},
        {UI_CTL_WEBLINK_MSG_SET_MAP, &gameOther, wiki + "Game_link:Mission_" + std::to_string(mission)},
        {UI_CTL_WEBLINK_MSG_SET_SKILL, reinterpret_cast<void *>(uintptr_t(3433)), wiki + "Game_link:Skill_3433"},
        {UI_CTL_WEBLINK_MSG_SET_PROFESSION, reinterpret_cast<void *>(uintptr_t(10)),
         wiki + "Game_link:Skills_for_profession_10"},
        {UI_CTL_WEBLINK_MSG_SET_URL, reinterpret_cast<void *>(uintptr_t(20)), wiki + "Main_Page"},
    };
    for (const auto &c : cases) {
        FrameSendMsg(link, c.msg, const_cast<void *>(c.data), nullptr);
        EXPECT_EQ(Address(link), c.address) << c.address;
        // The click goes to the link's inner button, child 0, so the address is checked twice: as
        // stored, and as it arrives at the root.
        FrameSendMsg(FrameGetChild(link, 0), CTL_TEXTBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(Opened(), c.address + "\n");
    }
    u32 available = 0;
    // Starts from 0, so a query that nobody answers fails the check below.
    FrameSendMsg(link, UI_CTL_WEBLINK_MSG_GET_PAGE_AVAILABLE, &available, nullptr);
    EXPECT_EQ(available, 1u);
    // CHALLENGES is the first number past the valid range.
    EXPECT_EXIT(Send(link, UI_CTL_WEBLINK_MSG_SET_QUEST, CHALLENGES), testing::ExitedWithCode(1),
                "challengeId < CHALLENGES");
    // An empty name is refused outright, so callers must not send one for a character without a
    // guild.
    EXPECT_EXIT(FrameSendMsg(link, UI_CTL_WEBLINK_MSG_SET_GUILD, const_cast<char16_t *>(u""), nullptr),
                testing::ExitedWithCode(1), "guildName\\[0\\]");
    EXPECT_EXIT(Send(link, UI_CTL_WEBLINK_MSG_SET_URL, 0), testing::ExitedWithCode(1), "urlId != URL_ID_NONE");
}

// The scheme is dropped in each case, http as well as https. Only the wiki page is cut back to its
// host; other addresses keep their path.
TEST_F(UiCtlGameTest, WikiLinkTipShowsTheHostOfWikiPages) {
    const struct {
        const char *address, *tip;
    } cases[] = {
        {"https://wiki.veyrmont.invalid/wiki/Guild:Iron_Wolves", "wiki.veyrmont.invalid"},
        {"https://www.veyrmont.invalid/support/page.html", "www.veyrmont.invalid/support/page.html"},
        {"http://other.invalid/a/b", "other.invalid/a/b"},
    };
    for (const auto &c : cases) {
        char tip[256];
        UiCtlWebLinkTipText(c.address, tip, sizeof(tip));
        EXPECT_STREQ(tip, c.tip) << c.address;
    }
}

// ---- group header ----------------------------------------------------------------------------------------

TEST_F(UiCtlGameTest, GroupHeaderOpensByToggleAndByLeftPressOnTheName) {
    // Forms come from the source tree, loaded before the header is created and laid out.
    FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
    std::vector<int> toggled;
    // The hook sees the messages of many frames, so it picks out notifications that reach the
    // parent from control 4. It returns 0 throughout and only observes.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        // The cast is made before the message is known to be a notification; n is dereferenced
        // only after the msgId test has passed, so the order of the conditions matters.
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == m_parent && n->controlId == 4 &&
            n->notifyId == UI_CTL_GROUP_NOTIFY_TOGGLED)
            toggled.push_back(int(uintptr_t(n->notifyData)));
        return 0;
    };
    const FrameId h = Place(FrameCreate(m_parent, 0, 4, UiCtlGroupHeaderProc, const_cast<char16_t *>(m_coded.c_str()),
                                        nullptr), 100, 100, 200, 20);
    Tick(16);
    // Child 0 is the toggle and child 1 the name; both must exist for the clicks below.
    const FrameId toggle = FrameGetChild(h, 0), name = FrameGetChild(h, 1);
    ASSERT_TRUE(toggle && name);
    auto isOpen = [&] {
        // 7 is neither answer, so a query left unanswered shows up as a failure.
        u32 open = 7;
        FrameSendMsg(h, UI_CTL_GROUP_MSG_IS_OPEN, nullptr, &open);
        return open;
    };
    EXPECT_EQ(isOpen(), 0u);
    FrameSendMsg(toggle, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(isOpen(), 1u);
    Rect2f r;
    // The rectangle is valid only after the tick above has laid the header out; an empty one would
    // send the clicks to the wrong place.
    FrameGetScreenRect(name, &r);
    ASSERT_GT(r.x1, r.x0);
    ASSERT_GT(r.y1, r.y0);
    Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 2);   // the right button
    EXPECT_EQ(isOpen(), 1u);
    Click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(isOpen(), 0u);
    // 1 from the toggle's click, 0 from the left press on the name, and nothing from the right
    // button.
    EXPECT_EQ(toggled, (std::vector<int>{1, 0}));
    Send(h, UI_CTL_GROUP_MSG_SET_OPEN, 1);   // no notification
    EXPECT_EQ(isOpen(), 1u);
    EXPECT_EQ(toggled.size(), 2u);
    // The hook refers to the local vector, so it must go before the test returns.
    FrameTestReact() = nullptr;
}

// ---- shy text and fading panel ---------------------------------------------------------------------------

TEST_F(UiCtlGameTest, ShyTextFadesWhileTheMouseIsOverItsSibling) {
    // Covers 100 to 200 both ways, with its child at 110 to 130, so (115, 115) below is over the
    // child.
    const FrameId sibling = Place(Make(m_parent, 0, 7), 100, 100, 100, 100);
    Place(Make(sibling, 0, 1), 10, 10, 20, 20);   // a descendant counts as the sibling
    const FrameId shy = Place(FrameCreate(m_parent, 0, 8, UiCtlTextShyProc, nullptr, nullptr), 300, 100, 100, 20);
    const FrameId never = Place(FrameCreate(m_parent, 0, 9, UiCtlTextShyProc, nullptr, nullptr), 300, 200, 100, 20);
    // The sibling is named by its child code under the same parent, not by its frame id.
    Send(shy, UI_CTL_SHY_MSG_SET_SIBLING, 7);
    // With -1 as the sibling the text must stay opaque, wherever the mouse is.
    Send(never, UI_CTL_SHY_MSG_SET_SIBLING, uintptr_t(-1));
    Run(5, 10);
    MoveTo(115, 115);
    Run(10, 10);   // about half of the 0.2 s fade
    // Halfway from 1.0 to 0.2 is 0.6. The fade covers 0.04 in each 10 ms tick, so the tolerance of
    // 0.1 allows about two ticks of lag.
    EXPECT_NEAR(FrameGetOpacity(shy), 0.6f, 0.1);
    // 300 ms since the mouse went in, past the 0.2 s fade, so the end value can be checked
    // closely.
    Run(20, 10);
    EXPECT_NEAR(FrameGetOpacity(shy), 0.2f, 0.001);
    EXPECT_EQ(FrameGetOpacity(never), 1.0f);
    MoveTo(600, 600);
    Run(30, 10);   // about half of the 0.6 s fade back
    EXPECT_NEAR(FrameGetOpacity(shy), 0.6f, 0.1);
    // 700 ms since the mouse left, past the slower 0.6 s fade back.
    Run(40, 10);
    EXPECT_NEAR(FrameGetOpacity(shy), 1.0f, 0.001);
    EXPECT_EQ(FrameGetOpacity(never), 1.0f);
}

TEST_F(UiCtlGameTest, FadingPanelIsOpaqueWhileTheMouseIsInside) {
    const FrameId panel = Place(FrameCreate(m_parent, 0, 8, UiCtlFadePanelProc, nullptr, nullptr), 100, 100, 100, 100);
    Place(Make(panel, 0, 1), 10, 10, 20, 20);
    Run(5, 10);
    // With the mouse outside, the resting opacity is 0.7, not 1.
    EXPECT_FLOAT_EQ(FrameGetOpacity(panel), 0.7f);
    MoveTo(115, 115);   // over the child
    Run(10, 10);
    // 100 ms in, the panel is halfway between 0.7 and 1.0, so this fade also takes about 0.2 s.
    EXPECT_NEAR(FrameGetOpacity(panel), 0.85f, 0.05);
    Run(20, 10);
    EXPECT_NEAR(FrameGetOpacity(panel), 1.0f, 0.001);
    MoveTo(600, 600);
    Run(30, 10);
    EXPECT_NEAR(FrameGetOpacity(panel), 0.7f, 0.001);
}

// ---- hide-interface button -------------------------------------------------------------------------------

TEST_F(UiCtlGameTest, HideUiWaitsCountsThenHidesAndInputShowsAgain) {
    const FrameId b = Place(FrameCreate(m_parent, 0, 8, UiCtlHideUiProc, nullptr, nullptr), 100, 100, 120, 24);
    // Checking the button is what arms it: the event handlers are registered and the wait begins.
    Send(b, CTL_BTN_MSG_SET_CHECK, 1);
    EXPECT_TRUE(UiCtlHideUiHandlersRegistered());
    // 0.9 s, still inside the first wait.
    Run(9, 100);
    EXPECT_TRUE(FrameIsUiShown());
    Run(100, 100);   // the one-second wait, then 9 s of the count
    EXPECT_TRUE(FrameIsUiShown());
    // 12.4 s since the check. The interface was still shown at 10.9 s, so it hides somewhere
    // between the two.
    Run(15, 100);
    EXPECT_FALSE(FrameIsUiShown());
    // Hiding leaves the button checked, which is why input can start the whole wait again.
    EXPECT_TRUE(CtlBtnGetCheck(b));
    // Input through the event context shows it again and restarts the wait.
    auto input = [](u32 id) {
        EventMousePayload p = {0, 0, 0.5f, 0.5f, 0, 0};
        EventContextGetActive()->dispatch.Dispatch(EVENT_FLAG_LIVE, id, sizeof(p), &p, nullptr);
    };
    input(EVENT_MOUSE_MOVE);
    EXPECT_TRUE(FrameIsUiShown());
    // 10.5 s after the mouse move; without a restart the interface would already be hidden.
    Run(105, 100);
    EXPECT_TRUE(FrameIsUiShown());
    // 11.5 s after the move, past the wait and the count together.
    Run(10, 100);
    EXPECT_FALSE(FrameIsUiShown());
    input(EVENT_MOUSE_DOWN);
    EXPECT_TRUE(FrameIsUiShown());
    // Unchecked: no count, no handlers.
    Send(b, CTL_BTN_MSG_SET_CHECK, 0);
    EXPECT_FALSE(UiCtlHideUiHandlersRegistered());
    // 13 s, longer than the 12.4 s that led to hiding above.
    Run(130, 100);
    EXPECT_TRUE(FrameIsUiShown());
}

TEST_F(UiCtlGameTest, HideUiSecondButtonReplacesTheFirstAndArmingTwiceRegistersOnce) {
    const FrameId first = FrameCreate(m_parent, 0, 8, UiCtlHideUiProc, nullptr, nullptr);
    Send(first, CTL_BTN_MSG_SET_CHECK, 1);
    Send(first, CTL_BTN_MSG_SET_CHECK, 1);
    const FrameId second = FrameCreate(m_parent, 0, 9, UiCtlHideUiProc, nullptr, nullptr);
    // The two have different child codes, so it is the creation of another such button that
    // destroys the first.
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_TRUE(FrameIsValid(second));
    // The first button's armed state goes with it; the second starts out unarmed.
    EXPECT_FALSE(UiCtlHideUiHandlersRegistered());
    Send(second, CTL_BTN_MSG_SET_CHECK, 1);
    Send(second, CTL_BTN_MSG_SET_CHECK, 1);
    // Hidden when destroyed: shown again, and no handler is left behind.
    Run(120, 100);
    EXPECT_FALSE(FrameIsUiShown());
    // Destroying the button while the interface is hidden must bring it back, as no button would
    // be left to do so.
    FrameDestroy(second);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_FALSE(UiCtlHideUiHandlersRegistered());
}

// ---- hint panel, divider-free panels, plus button ----------------------------------------------------------

TEST_F(UiCtlGameTest, HintPanelInsetsAndCloseBox) {
    // Insets are in the order left, bottom, right, top. The close flag raises only the top, from
    // 12 to 26, to make room for the box; the warning flag adds nothing.
    const struct {
        u32 flags;
        FrameInsets insets;
    } cases[] = {{0, {10, 12, 10, 12}}, {UI_CTL_HINT_FLAG_CLOSE, {10, 12, 10, 26}},
                 {UI_CTL_HINT_FLAG_CLOSE | UI_CTL_HINT_FLAG_WARNING, {10, 12, 10, 26}}};
    for (const auto &c : cases) {
        const FrameId f = Place(Make(m_parent, 0, 5), 100, 100, 200, 100);
        // The hint is laid over a plain frame as an added class, with its flags as the third
        // argument.
        FrameAddClass(f, UiCtlHintProc, c.flags);
        FrameInsets insets = {};
        FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &insets);
        EXPECT_EQ(std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
                  std::vector<float>({c.insets.left, c.insets.bottom, c.insets.right, c.insets.top}));
        // The box: x 182..198, y 74..90 of the 200 x 100 frame.
        const struct {
            float x, y;
            bool close;
        } points[] = {{190, 80, true}, {182, 74, true}, {198, 80, false}, {190, 90, false}, {100, 50, false}};
        // The box is half-open: 182 and 74 belong to it, 198 and 90 do not. Without the close flag
        // no point may answer as close.
        for (const auto &p : points) {
            int hit = -1;
            FrameMsgHitTest test = {{p.x, p.y}, {200, 100}, &hit};
            FrameForwardMsg(f, FRAME_MSG_HIT_TEST, &test, &hit);
            EXPECT_EQ(hit == FRAME_HIT_CLOSE, p.close && (c.flags & UI_CTL_HINT_FLAG_CLOSE)) << p.x << "," << p.y;
        }
        // Each case builds a fresh frame, so flags from one do not carry over to the next.
        FrameDestroy(f);
    }
}

// The framed button passes its messages to the inner button and its notifications up; disabled,
// both are transparent to the mouse; its insets are the tip chrome's less 2.
TEST_F(UiCtlGameTest, FramedButtonWrapsACompactButton) {
    // Collects only ids from FRAME_NOTIFY_EX upwards, which leaves lower ones out of the
    // comparison below.
    std::vector<u32> notified;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        const auto *n = static_cast<const FrameMsgNotify *>(data);
        if (hdr->msgId == FRAME_MSG_NOTIFY && hdr->frameId == m_parent && n->controlId == 5 &&
            n->notifyId >= FRAME_NOTIFY_EX)
            notified.push_back(n->notifyId);
        return 0;
    };
    const FrameId f = Place(FrameCreate(m_parent, 0, 5, UiCtlTipBtnProc, const_cast<char16_t *>(m_coded.c_str()),
                                        nullptr), 100, 100, 80, 30);
    const FrameId button = FrameGetChild(f, 0);
    ASSERT_TRUE(button);
    EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
    // Sent to the wrapper, the click must come back under the wrapper's control code 5, since the
    // hook ignores other codes; the owner never has to deal with the inner button.
    FrameSendMsg(f, CTL_BTN_MSG_CLICK, nullptr, nullptr);
    EXPECT_EQ(notified, (std::vector<u32>{CTL_BTN_NOTIFY_CLICK}));
    // Disabling the wrapper carries through to the inner button, and enabling it does too.
    FrameEnable(f, false);
    EXPECT_FALSE(FrameIsEnabled(button));
    EXPECT_EQ(FrameGetMouseFlags(f), 0u);
    EXPECT_EQ(FrameGetMouseFlags(button), 0u);
    FrameEnable(f, true);
    EXPECT_EQ(FrameGetMouseFlags(f), 0x11u);
    EXPECT_EQ(FrameGetMouseFlags(button), 0x11u);
    // A plain tip frame gives the reference insets, so the test holds if the tip chrome changes.
    const FrameId tip = FrameCreate(m_parent, 0, 6, UiCtlTipProc, nullptr, nullptr);
    FrameInsets a = {}, b = {};
    FrameForwardMsg(f, FRAME_MSG_GET_INSETS, nullptr, &a);
    FrameForwardMsg(tip, FRAME_MSG_GET_INSETS, nullptr, &b);
    EXPECT_EQ(std::vector<float>({a.left, a.bottom, a.right, a.top}),
              std::vector<float>({b.left - 2, b.bottom - 2, b.right - 2, b.top - 2}));
    // The hook refers to the local vector above.
    FrameTestReact() = nullptr;
}

TEST_F(UiCtlGameTest, PlusButtonIs16WiderThanItsBase) {
    const FrameId plus = FrameCreate(m_parent, 0, 5, UiCtlPlusBtnProc, nullptr, nullptr);
    // The base is built by hand to match: the same "+" label, no indicator and the compact flag.
    // Only the 16 should then set the widths apart.
    const FrameId base = FrameCreate(m_parent, CTL_BTN_STYLE_NO_INDICATOR, 6, UiCtlBtnProc,
                                     const_cast<char16_t *>(TextEncode(8, TEXT_PARAM_LITERAL_1, u"+", 0)), nullptr);
    FrameSetClassFlags(base, UiCtlBtnProc, UI_CTL_BTN_FLAG_COMPACT, 0);
    const Coord2f offered = {500, 100};
    Coord2f a, b;
    FrameMeasure(&a, plus, &offered);
    FrameMeasure(&b, base, &offered);
    EXPECT_EQ(a.x, b.x + 16);
    EXPECT_EQ(a.y, b.y);
}

// ---- placement handle ------------------------------------------------------------------------------------

class UiCtlPlaceTest : public UiCtlGameTest {
protected:
    void SetUp() override {
        UiCtlGameTest::SetUp();
        PrefResetForTest();
        // Set before PrefInitialize, so the preferences start up with the flag in force; TearDown
        // sets it back to 0 for later tests.
        ParamSetFlag(PARAM_PREFRESETLOCAL, 1);
        PrefInitialize();
    }
    void TearDown() override {
        // The hook holds this fixture and reads m_target, so it is dropped before the frames are
        // shut down.
        FrameTestReact() = nullptr;
        // The frames go before the preferences are reset, since the handle stores placements in
        // them.
        FrameShutdown();
        PrefResetForTest();
        ParamSetFlag(PARAM_PREFRESETLOCAL, 0);
        UiCtlGameTest::TearDown();
    }
    // A target window measuring 200 x 150 whatever it is offered, and its handle.
    void Make2(bool placed) {
        m_target = Make(m_parent, 0, 20);
        // Answers the measure message for the target alone, and only while m_measures is set.
        // Turning that flag off later gives a window with a rectangle but no measure.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_target && hdr->msgId == FRAME_MSG_MEASURE && m_measures) {
                *static_cast<FrameMsgMeasure *>(data)->size = {200, 150};
                return 1;
            }
            return 0;
        };
        if (placed)
            Place(m_target, 100, 100, 200, 150);
        // With placed false the target has neither a rectangle nor a measure, the state in which a
        // handle has to wait.
        m_measures = placed;
        // Names the target by its child code 20 and the preference its placement goes to.
        m_create = {20, kPref};
        m_handle = FrameCreate(m_parent, 0, 21, UiCtlPlaceProc, &m_create, nullptr);
        Tick(16);
        Tick(16);   // laid out, then placed by the handle
    }
    // A drag laid out between its moves, as frames pass while the mouse moves.
    void DragOverTicks(float x0, float y0, float x1, float y1) {
        MoveTo(x0, y0);
        Press(x0, y0);
        Tick(16);
        MoveTo(x1, y1);
        Tick(16);
        Release(x1, y1);
        // Two ticks, as in Make2: layout first, then the handle.
        Tick(16);
        Tick(16);
    }
    // x, y, width and height in one vector, so that a mismatch prints all four.
    std::vector<float> RectOf(FrameId f) {
        Coord2f pos, size;
        FrameGetRect(f, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, size.x, size.y};
    }
    static constexpr u32 kPref = 5;
    FrameId m_target = 0, m_handle = 0;
    bool m_measures = false;   // the target measures 200 x 150, else nothing
    UiCtlPlaceCreate m_create = {};
};

TEST_F(UiCtlPlaceTest, HandleSquaresAnswerTheirElements) {
    Make2(true);
    // Points are in the handle's own space of 200 x 150, with y growing upwards. Small squares sit
    // at the corners and the middles of the sides, outer edges included, and the rest moves the
    // window: (3, 3) is still the corner, (4, 4) no longer, and (50, 150) lies on the top edge
    // between two squares.
    const struct {
        float x, y;
        int element;
    } cases[] = {
        {0, 150, UI_CTL_PLACE_TOPLEFT},     {200, 150, UI_CTL_PLACE_TOPRIGHT}, {199, 1, UI_CTL_PLACE_BOTTOMRIGHT},
        {3, 3, UI_CTL_PLACE_BOTTOMLEFT},    {100, 147, UI_CTL_PLACE_TOP},      {197, 75, UI_CTL_PLACE_RIGHT},
        {100, 0, UI_CTL_PLACE_BOTTOM},      {0, 75, UI_CTL_PLACE_LEFT},        {100, 75, UI_CTL_PLACE_MOVE},
        {4, 4, UI_CTL_PLACE_MOVE},          {50, 150, UI_CTL_PLACE_MOVE},
    };
    for (const auto &c : cases) {
        int hit = -1;
        FrameMsgHitTest test = {{c.x, c.y}, {200, 150}, &hit};
        FrameForwardMsg(m_handle, FRAME_MSG_HIT_TEST, &test, &hit);
        EXPECT_EQ(hit, c.element) << c.x << "," << c.y;
    }
}

// Made before its window has a size, the handle waits and places itself on the first tick after.
TEST_F(UiCtlPlaceTest, AHandleWaitsForItsWindowsSize) {
    Make2(false);
    Tick(16);
    // After three ticks the handle still has no width, as its window has no size.
    EXPECT_EQ(RectOf(m_handle)[2], 0);
    m_measures = true;
    Place(m_target, 100, 100, 200, 150);
    Tick(16);
    Tick(16);
    // The same handle took over the window's rectangle; nobody had to create it again.
    EXPECT_EQ(RectOf(m_handle), (std::vector<float>{100, 100, 200, 150}));
}

// A top-left drag keeps the bottom-right corner of a window that keeps its size; a move places it
// and stores the placement; arrow keys move both by a pixel and store it.
TEST_F(UiCtlPlaceTest, DragsAndArrowKeysMoveTheWindowAndStoreItsPlacement) {
    Make2(true);
    ASSERT_EQ(RectOf(m_handle), (std::vector<float>{100, 100, 200, 150}));
    // The window spans 100 to 300 by 100 to 250, so the press is at (1, 149) inside the handle.
    DragOverTicks(101, 249, 91, 259);   // the top-left square, 10 left and 10 up
    // The corner at (300, 100) stays and the measure holds the size at 200 x 150, which leaves the
    // rectangle as it was.
    EXPECT_EQ(RectOf(m_target), (std::vector<float>{100, 100, 200, 150}));
    EXPECT_EQ(RectOf(m_handle), (std::vector<float>{100, 100, 200, 150}));
    DragOverTicks(200, 175, 230, 185);   // the middle: a move
    // The mouse went 30 right and 10 up, so the corner goes from (100, 100) to (130, 110).
    EXPECT_EQ(RectOf(m_target), (std::vector<float>{130, 110, 200, 150}));
    PrefWindow stored;
    PrefGetWindow(kPref, &stored);
    FramePlacement placement;
    FrameGetPlacement(m_target, &placement);
    PrefWindow expected;
    // The expected record is derived from the target's live placement, so the test does not depend
    // on how a placement is encoded.
    PrefWindowFromPlacement(kPref, &placement, &expected);
    EXPECT_TRUE(PrefWindowEqual(stored, expected));
    // Arrow keys, with the handle focused by the press.
    const float p = FrameGetPixelSize();
    EXPECT_TRUE(FrameHasFocus(m_handle));
    Type(30);
    Type(31);
    Tick(16);
    // Between them the two keys add one pixel to x and one to y, and leave the size alone.
    EXPECT_EQ(RectOf(m_target), (std::vector<float>{130 + p, 110 + p, 200, 150}));
    PrefGetWindow(kPref, &stored);
    FrameGetPlacement(m_target, &placement);
    PrefWindowFromPlacement(kPref, &placement, &expected);
    EXPECT_TRUE(PrefWindowEqual(stored, expected));
    // The end of customising destroys the handle.
    FrameBroadcastMsg(UI_MSG_CUSTOMIZE_PLACEMENT, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(m_handle));
}

// A window that measures nothing takes the dragged size; the bottom-right corner still stays.
TEST_F(UiCtlPlaceTest, ATopLeftDragResizesAWindowWithoutAMeasure) {
    Make2(true);
    // Turned off after the layout, so the window starts at 200 x 150 but nothing holds it there.
    m_measures = false;
    DragOverTicks(101, 249, 91, 259);
    // The left edge goes from 100 to 90 and the top from 250 to 260, which makes 210 x 160; the
    // right edge at 300 and the bottom at 100 have not moved.
    EXPECT_EQ(RectOf(m_target), (std::vector<float>{90, 100, 210, 160}));
    EXPECT_EQ(RectOf(m_handle), (std::vector<float>{90, 100, 210, 160}));
}

}  // namespace
