// The browsing pieces on the UI test host: the offer banner's layout against the independent
// transcription of Tools/ref/storebanner.py, the banner's children by kind and its click, the
// product list's slide and header with the cart listing nothing, the tiles' selection mark and
// click, and the start page lists.
#include <gtest/gtest.h>

#include <math.h>

#include <sstream>
#include <string>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace StoreProductsTest {

// Carries a number in the pointer-sized parameter of a frame or message. The receiver must read
// the pointer itself as the value and never follow it.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// Each output line is one case: eight inputs, a colon, then the seven expected values. Both sides
// work out the layout separately, so a change to the rules has to be made in the script and in the
// C++ code.
TEST(StoreBannerLayout, MatchesTheTranscriptionForKinds1_2_4_13And22) {
    const std::string lines = TestPythonOutput(
        "import runpy, sys\n"
        "runpy.run_path('" VY_SOURCE_DIR "/Tools/ref/storebanner.py', run_name='__main__')\n");
    ASSERT_FALSE(lines.empty());
    std::istringstream in(lines);
    std::string line;
    unsigned cases = 0;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        // The kind is read as a float like its neighbours and turned into an integer for the call.
        float kind, s, w, h, l, t, u, tw, want[7];
        char colon;
        row >> kind >> s >> w >> h >> l >> t >> u >> tw >> colon;
        for (float &v : want)
            row >> v;
        // One missing or unreadable field puts the stream into a failed state, so a malformed line
        // stops the test here instead of being compared with leftover values.
        ASSERT_TRUE(row) << line;
        StoreBannerPlaces got = {};
        ASSERT_TRUE(StoreBannerLayout(u32(kind), s, w, h, l, t, u, tw, &got)) << line;
        // The order must be that of the script's result columns, since the two are compared by
        // index.
        const float have[7] = {got.text.x, got.text.y, got.title.x, got.title.y, got.tab.x, got.tab.y, got.textWidth};
        for (unsigned i = 0; i < 7; ++i)
            EXPECT_NEAR(have[i], want[i], 0.01f) << line << " value " << i;
        ++cases;
    }
    // Fails when the script prints fewer or more cases than expected, which the loop alone would
    // not notice.
    EXPECT_EQ(cases, 15u);
    // Kind 0 places nothing.
    StoreBannerPlaces none = {};
    EXPECT_FALSE(StoreBannerLayout(0, 1024, 1024, 256, 16, 10, 10, 10, &none));
}

// Puts the frames under test below one parent and records what reaches it as short strings, in
// order of arrival. A test acts on a frame and compares TakeEvents with the expected strings, so
// both the content and the order of messages are checked.
class StoreProducts : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        StoreShopCartInit();
        m_parent = Make(0, 0, 1);
        // The parent registers for both store messages so that it hears them too, and the hook
        // below can record them.
        for (u32 msgId : {STORE_MSG_GO_TO_PAGE, STORE_MSG_SELECT})
            FrameRegisterMsg(m_parent, msgId);
        // The hook sees messages for other frames as well, so those not meant for the parent are
        // passed over. It returns 0 throughout and merely listens.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId != m_parent)
                return 0;
            if (hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *notify = static_cast<const FrameMsgNotify *>(data);
                // Notifications below FRAME_NOTIFY_EX are left out, so the events hold just those
                // from the controls. Their data is recorded as a number because the banner sends
                // its kind in the pointer itself.
                if (notify->notifyId >= FRAME_NOTIFY_EX)
                    m_events.push_back("notify " + std::to_string(notify->notifyId) + " " +
                                       std::to_string(uintptr_t(notify->notifyData)));
            } else if (hdr->msgId == STORE_MSG_GO_TO_PAGE) {
                m_events.push_back("page " + std::to_string(*static_cast<const u32 *>(data)));
            } else if (hdr->msgId == STORE_MSG_SELECT) {
                m_events.push_back("select " + std::to_string(*static_cast<const u32 *>(data)));
            }
            return 0;
        };
    }
    void TearDown() override {
        // The frames go first, while the hook still works. The hook captures this fixture, so it
        // must be cleared before the fixture ends, and the cart's lines are freed because the cart
        // outlives the test.
        FrameDestroy(m_parent);
        FrameTestReact() = nullptr;
        StoreShopCartGet()->lines.Free();
        StoreFileReleaseAll();
        FrameTestHost::TearDown();
    }
    // The frame gets a real size at once, which gives its layout something to work with and a
    // mouse release an area to land in. Frames alive at the same time are given different codes.
    FrameId Create(FrameProc proc, u32 param, u32 styles = 0, u32 code = 2) {
        const FrameId frame = FrameCreate(m_parent, styles, code, proc, Word(param), nullptr);
        const Coord2f pos = {0, 0}, size = {300, 400};
        FrameSetRect(frame, &pos, &size);
        return frame;
    }
    // A left-button release inside the frame, as the mouse delivers it.
    static void Release(FrameId frame) {
        FrameMsgMouse mouse = {0, 0, 1, 1, 1, 0, 0};
        FrameForwardMsg(frame, FRAME_MSG_MOUSE_TRACK, &mouse, nullptr);
    }
    // Hands over the events and leaves the list empty, so the next check starts from nothing.
    std::vector<std::string> TakeEvents() {
        std::vector<std::string> out;
        out.swap(m_events);
        return out;
    }

    FrameId m_parent = 0;
    std::vector<std::string> m_events;
};

TEST_F(StoreProducts, TheBannerBuildsItsChildrenByKindAndNotifiesItsKindWhenClicked) {
    struct Case {
        u32 kind;
        bool built, tab;
        u32 title, text;
    };
    // A title or text of 0 means that the frame must hold an empty text. Kind 0 builds no children
    // at all, and kind 4 has a text without a title.
    const Case cases[] = {{0, false, false, 0, 0},      {1, true, false, 78769, 78771},
                          {2, true, true, 80948, 80949}, {4, true, false, 0, 88095},
                          {16, true, false, 94703, 94699}, {22, true, true, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        const FrameId banner = Create(StoreOfferBannerProc, c.kind);
        EXPECT_EQ(FrameGetChild(banner, STORE_BANNER_CHILD_PICTURE) != 0, c.built);
        EXPECT_EQ(FrameGetChild(banner, STORE_BANNER_CHILD_TAB) != 0, c.tab);
        if (c.built) {
            TArray<char16_t> title, text;
            CtlTextGetCodedText(FrameGetChild(banner, STORE_BANNER_CHILD_TITLE), &title);
            CtlTextGetCodedText(FrameGetChild(banner, STORE_BANNER_CHILD_TEXT), &text);
            EXPECT_EQ(std::u16string(title.Ptr()), c.title ? std::u16string(TextEncodeId(c.title)) : u"");
            EXPECT_EQ(std::u16string(text.Ptr()), c.text ? std::u16string(TextEncodeId(c.text)) : u"");
        }
        // The release is sent for kind 0 as well: a banner without children still reports its
        // click.
        Release(banner);
        if (c.tab)
            FrameNotify(FrameGetChild(banner, STORE_BANNER_CHILD_TAB), 6, nullptr, nullptr);
        // With a tab there are two clicks, one on the banner and one on the tab, and both must
        // arrive as the same notification with the banner's kind. For kind 2 that is "notify 6 2"
        // twice.
        std::vector<std::string> clicks(c.tab ? 2 : 1, "notify 6 " + std::to_string(c.kind));
        EXPECT_EQ(TakeEvents(), clicks);
        // The next row creates its banner under the same child code.
        FrameDestroy(banner);
    }
}

TEST_F(StoreProducts, TheProductListSlidesOutAndBackWithItsHeaderWhileTheCartListsNothing) {
    const FrameId list = Create(StoreProductListProc, 0);
    const FrameId view = FrameGetChild(list, STORE_PRODUCT_LIST_CHILD_VIEW);
    const FrameId items = CtlViewGetPageFrame(view);
    const FrameId header = CtlViewGetHeaderFrame(view);
    ASSERT_NE(header, 0u);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // Measures the view against its list, so the result is 0 when the view is fully in place,
    // wherever the list itself lies.
    auto viewY = [&] {
        Rect2f r = {}, l = {};
        FrameGetScreenRect(view, &r);
        FrameGetScreenRect(list, &l);
        return r.y0 - l.y0;
    };
    // Placements made after one frame show in the next frame's layout.
    auto render = [&](int frames) {
        for (int i = 0; i < frames; ++i)
            Tick(16);
    };
    auto headerText = [&] {
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(header, 0), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    };
    // Out of view below until it slides in.
    render(2);
    // Two frames are enough for the starting place to be laid out, one screen height away, but too
    // few for the slide to get far.
    EXPECT_NEAR(viewY(), -screen.y, 1);
    render(120);
    EXPECT_NEAR(viewY(), 0, 1);
    // Store page 1: out, then back in with its header.
    u32 page = 1;
    // A known page makes the view leave and return. Three frames later it must have moved; 240
    // frames leave time for both slides.
    FrameBroadcastMsg(STORE_MSG_STATE_CHANGED, &page, nullptr);
    render(3);
    EXPECT_LT(viewY(), -1);
    render(240);
    EXPECT_NEAR(viewY(), 0, 1);
    EXPECT_EQ(headerText(), std::u16string(TextEncodeId(32944)));
    // Nothing is listed for sale, so the list stays empty through cart changes.
    StoreShopCartAdd(61);
    // Adding to the cart must not by itself put a product into the list.
    EXPECT_TRUE(CtlFrameListIsEmpty(items));
    // A page it does not know is left alone.
    page = 7;
    FrameBroadcastMsg(STORE_MSG_STATE_CHANGED, &page, nullptr);
    render(3);
    // After the same three frames that moved the view for page 1, it is still in place, so the
    // unknown page started no slide.
    EXPECT_NEAR(viewY(), 0, 1);
}

TEST_F(StoreProducts, TilesMarkTheSelectedProductAndAClickOpensItsPage) {
    const FrameId a = Create(StoreProductTileProc, 61, 0, 2), b = Create(StoreProductTileProc, 58, 0, 3);
    // Shows the same product as the first tile, so the differences below come from the compact
    // style alone.
    const FrameId compact = Create(StoreProductTileProc, 61, STORE_TILE_STYLE_COMPACT, 4);
    u32 item = 0;
    FrameSendMsg(a, STORE_TILE_MSG_GET_ITEM, nullptr, &item);
    EXPECT_EQ(item, 61u);
    EXPECT_NE(FrameGetChild(a, STORE_TILE_CHILD_MARKER), 0u);
    EXPECT_EQ(FrameGetChild(compact, STORE_TILE_CHILD_MARKER), 0u);
    auto marked = [](FrameId tile) { return FrameGetChild(tile, STORE_TILE_CHILD_SELECTION) != 0; };
    u32 selected = 61;
    // A broadcast reaches all three tiles and passes the address of the product number. The
    // compact tile shows product 61 too and must still stay unmarked.
    FrameBroadcastMsg(STORE_MSG_SELECT, &selected, nullptr);
    EXPECT_TRUE(marked(a));
    EXPECT_FALSE(marked(b));
    EXPECT_FALSE(marked(compact));
    // This message goes to one tile and carries the number itself, not its address. Sending 58 to
    // both marks the tile of 58 and takes the mark from the tile of 61.
    FrameSendMsg(b, STORE_TILE_MSG_SELECT, Word(58), nullptr);
    FrameSendMsg(a, STORE_TILE_MSG_SELECT, Word(58), nullptr);
    EXPECT_FALSE(marked(a));
    EXPECT_TRUE(marked(b));
    // The parent also heard the broadcast selection, which must not be counted with the click.
    TakeEvents();
    Release(b);
    // The click first sends the page of the product's category and then the selection, in that
    // order.
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"page " + std::to_string(ConstStoreGet(58)->category),
                                                      "select 58"}));
    // Picture areas: the squares, the narrow pictures of the item kinds, and the exceptions.
    EXPECT_EQ(StoreTilePictureArea(54).x, 230.0f);
    EXPECT_EQ(StoreTilePictureArea(39).x, 185.0f);
    EXPECT_EQ(StoreTilePictureArea(52).x, 185.0f);  // a skill pack (layout kind 3)
    EXPECT_EQ(StoreTilePictureArea(56).x, 256.0f);
    // The sort keys put the smaller first.
    EXPECT_TRUE(StoreProductOrder(a, b) == (StoreProductSortKey(61) > StoreProductSortKey(58)));
}

TEST_F(StoreProducts, TheStartListsHoldOnlyWhatIsListedAndAThirdListIsFatal) {
    const FrameId owner = Make(m_parent, 0, 5);
    // The filling code is given just the owner, so the list is placed below it under child code 1.
    const FrameId items = FrameCreate(owner, 0x300, 1, CtlFrameListProc, nullptr, nullptr);
    // One item is put in beforehand, so the first empty result proves that filling removes old
    // entries and does not just add none.
    CtlFrameListAddItem(items, 0x300, 1234, CtlTextProc, nullptr);
    // No offer flag, then two different ones: an offer flag alone must not bring in a product that
    // is not listed.
    for (u32 offers : {0u, 0x800u, 0x2000u}) {
        StoreShopCartGet()->offerFlags = offers;
        for (u32 list = 0; list < STORE_START_LISTS; ++list) {
            StoreStartFillList(owner, list);
            EXPECT_TRUE(CtlFrameListIsEmpty(items)) << offers << " " << list;
        }
    }
    // The call runs in a child process, which must end with exit code 1 and print the text given
    // here, so the test itself goes on. Index 2 is the first one past the two lists.
    EXPECT_EXIT(StoreStartFillList(owner, 2), ::testing::ExitedWithCode(1), "itemCurrent && itemTerm");
}

}  // namespace StoreProductsTest
