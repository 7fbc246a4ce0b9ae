// The store's shared page controls: price texts against Python's "%.2f" of the same float, the
// edit-field class, the big button's kinds, click and notification, the fly image's path and end,
// the field status icon and the panel art's rect and insets.
#include <math.h>

#include <algorithm>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/File/File.h"
#include "Base/Os/Input/OsInput.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/FrameTestHost.h"

namespace StoreControlsTest {

// A null result turns into empty text, since building a string from a null pointer is undefined.
// The copy also lets a test compare contents, not pointers.
std::u16string Coded(const char16_t *text) {
    return text ? std::u16string(text) : std::u16string();
}
// The expected text is built by encoding the finished number as a literal under the given text id,
// so the price tests compare coded strings and need no rendered wording. The closing 0 ends the
// parameter list.
std::u16string Price(u32 textId, const char16_t *number) {
    return Coded(TextEncode(textId, TEXT_PARAM_LITERAL_1, number, 0));
}

// The text system lives in a context.
class StorePrices : public PropContextTest {};

TEST_F(StorePrices, FormatPrintsTheFloatAsPythonDoesWithACommaForCurrencyTwo) {
    // Python: "%.2f" % struct.unpack('f', struct.pack('f', amount))[0]. 1234.005 as a float lies
    // above the half, so it rounds up where the double would not.
    struct Case {
        float amount;
        const char16_t *point;
        const char16_t *comma;
    };
    // Floats near 1234 lie 1/8192 apart, so 1234.005f is stored as 1234 + 41/8192 = 1234.00500488,
    // which rounds up to 1234.01. 1e7 is exact in a float and shows that no thousands separator is
    // put in.
    const Case cases[] = {
        {0.0f, u"0.00", u"0,00"},
        {4.5f, u"4.50", u"4,50"},
        {1234.005f, u"1234.01", u"1234,01"},
        {1e7f, u"10000000.00", u"10000000,00"},
    };
    // Currency 2 has its own text and a comma, currency 3 its own text and a point. The values 0,
    // 1 and 4 stand for the rest, which share the general text with a point.
    for (const Case &c : cases) {
        EXPECT_EQ(Coded(StoreFormatPrice(2, c.amount)), Price(STORE_TEXT_PRICE_COMMA, c.comma)) << c.amount;
        EXPECT_EQ(Coded(StoreFormatPrice(3, c.amount)), Price(STORE_TEXT_PRICE_CURRENCY3, c.point)) << c.amount;
        for (u32 other : {0u, 1u, 4u})
            EXPECT_EQ(Coded(StoreFormatPrice(other, c.amount)), Price(STORE_TEXT_PRICE, c.point)) << c.amount;
    }
}

TEST_F(StorePrices, TextShowsTheCurrencyItsRegularPriceOrBothCurrencies) {
    // The expected order is the price of currency 2, the joining text, then the price of currency
    // 3. The two numbers are price[2] = 4.5 and price[3] = 5.25 of the struct below, each in its
    // own currency's format.
    const std::u16string both =
        Coded(TextConcatCoded(TextConcatId(TextEncode(STORE_TEXT_PRICE_COMMA, TEXT_PARAM_LITERAL_1, u"4,50", 0),
                                           STORE_TEXT_PRICE_JOIN),
                              TextEncode(STORE_TEXT_PRICE_CURRENCY3, TEXT_PARAM_LITERAL_1, u"5.25", 0)));
    // Currency 0: the prices of 2 and 3 whatever price[0] and the regular price hold.
    StorePrice price = {{99.0f, 1.0f, 4.5f, 5.25f}, 0, 7.0f};
    EXPECT_EQ(Coded(StorePriceText(&price)), both);
    // A currency the store does not know shows the same, with a log line.
    price.currency = 9;
    EXPECT_EQ(Coded(StorePriceText(&price)), both);

    // Currency 1 picks price[1]. A regular price of 0 means there is no reduction to show, so the
    // plain price text comes back.
    price = {{0.0f, 4.99f, 0.0f, 0.0f}, 1, 0.0f};
    EXPECT_EQ(Coded(StorePriceText(&price)), Price(STORE_TEXT_PRICE, u"4.99"));
    // With a regular price of 9.99 over a current 4.99, the reduced text wraps two already coded
    // prices: the regular one as the first parameter, the current one as the second.
    price.regular = 9.99f;
    const std::u16string reduced = Coded(TextEncode(
        STORE_TEXT_PRICE_REDUCED, TEXT_PARAM_CODED_1, TextEncode(STORE_TEXT_PRICE, TEXT_PARAM_LITERAL_1, u"9.99", 0),
        TEXT_PARAM_CODED_2, TextEncode(STORE_TEXT_PRICE, TEXT_PARAM_LITERAL_1, u"4.99", 0), 0));
    EXPECT_EQ(Coded(StorePriceText(&price)), reduced);
    // Both halves of a reduced price follow the currency's format: regular 5 and price[2] = 3 come
    // out as 5,00 and 3,00.
    price = {{0.0f, 0.0f, 3.0f, 0.0f}, 2, 5.0f};
    EXPECT_EQ(Coded(StorePriceText(&price)),
              Coded(TextEncode(STORE_TEXT_PRICE_REDUCED, TEXT_PARAM_CODED_1,
                               TextEncode(STORE_TEXT_PRICE_COMMA, TEXT_PARAM_LITERAL_1, u"5,00", 0), TEXT_PARAM_CODED_2,
                               TextEncode(STORE_TEXT_PRICE_COMMA, TEXT_PARAM_LITERAL_1, u"3,00", 0), 0)));
}

TEST(StoreButtonGetKind, KindsByStyleInTheirOrderOfPrecedence) {
    // The combined rows pin neighbours in the order 0x1000, 0x10000, 0x4000, 0x2000, 0x8000, the
    // earlier style winning. For example 0x2000 | 0x8000 gives kind 1, not 3, although 0x8000 is
    // the higher bit. The last row shows that an unrelated style leaves kind 0.
    const struct {
        u32 styles;
        unsigned kind;
    } cases[] = {
        {0, 0}, {0x1000, 0}, {0x2000, 1}, {0x4000, 2}, {0x8000, 3}, {0x10000, 4},
        {0x1000 | 0x10000, 0}, {0x10000 | 0x4000, 4}, {0x4000 | 0x2000, 2}, {0x2000 | 0x8000, 1}, {0x20, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(StoreButtonGetKind(c.styles), c.kind) << std::hex << c.styles;
}

class StoreControls : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        SndResetForTest();
        // The result is dropped on purpose: a test that counts sounds must start from an empty
        // log.
        SndTakeLog();
    }
    void TearDown() override {
        SndResetForTest();
        FrameTestHost::TearDown();
    }
    // The click's archive path as the sound log writes it.
    static std::string ClickLine() {
        // There is room for two path units and the terminator that ends the loop below.
        char16_t path[3];
        FileMakeArchivePath(STORE_SOUND_CLICK, path);
        std::string line;
        for (const char16_t *c = path; *c; ++c) {
            // Each unit becomes a backslash, a u and four hex digits: six characters and a
            // terminator, which fit in eight bytes.
            char unit[8];
            snprintf(unit, sizeof(unit), "\\u%04x", unsigned(*c));
            line += unit;
        }
        return line;
    }
};

TEST_F(StoreControls, EditFieldsNeverTakeMarkupBracketsTypedPastedOrComposed) {
    // The clipboard used below belongs to SDL's video subsystem, so that must be up first. The
    // last line of the test shuts it down again.
    ASSERT_TRUE(OsInputInitVideo());
    const FrameId edit = FrameCreate(Make(), CTL_EDIT_STYLE_ENABLE_IME, 1, CtlEditProc, nullptr, nullptr);
    // The class is added on top of a finished edit control, so it has to filter each way text can
    // get in: typed, pasted, composed and set by code.
    FrameAddClass(edit, StoreEditFieldProc, 0);
    auto text = [edit] {
        char16_t buffer[64];
        CtlEditGetText(edit, 64, buffer);
        return std::u16string(buffer);
    };
    for (char16_t c : std::u16string(u"a<b>c")) {
        FrameMsgKey key = {c, 0, 0};
        FrameForwardMsg(edit, FRAME_MSG_CHAR, &key, nullptr);
    }
    EXPECT_EQ(text(), u"abc");
    OsClipboardSetText(u"<d>");
    // Ctrl with key 86 is the paste. It adds to the typed text, so only the d of the clipboard's
    // <d> joins abc.
    FrameMsgKey paste = {86, 0, FRAME_MOD_CTRL};
    FrameForwardMsg(edit, FRAME_MSG_KEY_DOWN, &paste, nullptr);
    EXPECT_EQ(text(), u"abcd");
    // The input method shows what it composes; what it commits loses the brackets.
    FrameMsgInputLanguage language = {1, 3};
    FrameForwardMsg(edit, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    // The composition carries the field's whole text, not just the new part: abcd is already there
    // and <e> is new. The length 8 counts the seven characters and the terminator.
    const char16_t composed[] = u"abcd<e>";
    FrameMsgImeComposition composing = {{7, 7, 0, 1, 0}, composed, 8, nullptr, 0};
    FrameForwardMsg(edit, FRAME_MSG_IME_COMPOSITION, &composing, nullptr);
    EXPECT_EQ(text(), u"abcd<e>");
    // This differs from the composing message only in the fourth number, 0 in place of 1, which
    // marks the text as final. That is when the brackets must go.
    FrameMsgImeComposition committed = {{7, 7, 0, 0, 0}, composed, 8, nullptr, 0};
    FrameForwardMsg(edit, FRAME_MSG_IME_COMPOSITION, &committed, nullptr);
    EXPECT_EQ(text(), u"abcde");
    // Setting the text replaces the old contents, and the brackets are removed on this way in too.
    CtlEditSetText(edit, u"<f>");
    EXPECT_EQ(text(), u"f");
    FrameDestroy(edit);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(StoreControls, ButtonClickSelectsPlaysTheClickAndNotifiesItsParent) {
    const FrameId page = Make();
    const FrameId button = FrameCreate(page, STORE_BUTTON_STYLE_KIND2, 3, StoreButtonProc,
                                       const_cast<char16_t *>(TextEncodeId(1234)), nullptr);
    ASSERT_TRUE(button);
    const FrameId label = FrameGetChild(button, 0);
    ASSERT_TRUE(label);
    // The label's colour follows the button's enabled state, so it is read before and after
    // disabling. The button is enabled again because the click below needs the normal state.
    u32 colour = 0;
    FrameSendMsg(label, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFFDCDCDCu);
    FrameEnable(button, false);
    FrameSendMsg(label, CTL_TEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(colour, 0xFF808080u);
    FrameEnable(button, true);

    // Messages from creating and enabling the button are dropped here, so the list below holds
    // only what the click sends.
    FrameTestLog().clear();
    FrameSendMsg(button, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
    std::vector<u32> notes;
    for (const FrameTestMsg &m : FrameTestLog())
        if (m.frame == page && m.msgId == FRAME_MSG_NOTIFY) {
            const auto *n = static_cast<const FrameMsgNotify *>(m.data);
            EXPECT_EQ(n->frameId, button);
            EXPECT_EQ(n->controlId, 3u);
            notes.push_back(n->notifyId);
        }
    // Comparing the whole list proves that the click sent a single notification, not merely that
    // one was among them.
    EXPECT_EQ(notes, std::vector<u32>{STORE_BUTTON_NOTIFY_CLICK});
    const std::vector<std::string> sounds = SndTakeLog();
    ASSERT_EQ(sounds.size(), 1u);
    // A match of rfind at position 0 means the line starts with this text. The arguments after the
    // path are left open.
    EXPECT_EQ(sounds[0].rfind("SndPlay(" + ClickLine() + ",", 0), 0u) << sounds[0];

    // A parent that destroys the button on the notification ends the click there.
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *, void *) {
        // The destruction runs inside the button's own click message, so the click handler must
        // not touch the button's data once the notification returns.
        if (hdr->frameId == page && hdr->msgId == FRAME_MSG_NOTIFY)
            FrameDestroy(button);
        return 0;
    };
    FrameSendMsg(button, STORE_BUTTON_MSG_CLICK, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(button));
}

// The union of the frame's models on a content layer in the scene dump; false when it has none.
bool LayerBounds(FrameId frame, unsigned wanted, Rect2f *out) {
    // The output is written only when a line matches, so a caller must check the result before
    // reading the bounds.
    bool found = false;
    for (const std::string &line : FrameTestDumpLines(frame)) {
        unsigned layer;
        char kind[32];
        Rect2f r;
        // A line counts only if all six fields parse. The width 31 leaves room for the terminator
        // in kind.
        if (sscanf(line.c_str(), "%u %31s %f %f %f %f", &layer, kind, &r.x0, &r.y0, &r.x1, &r.y1) != 6 ||
            layer != wanted)
            continue;
        *out = found ? Rect2f{std::min(out->x0, r.x0), std::min(out->y0, r.y0), std::max(out->x1, r.x1),
                              std::max(out->y1, r.y1)}
                     : r;
        found = true;
    }
    return found;
}

TEST_F(StoreControls, HoverFrameShowsOnlyWhileTheMouseIsOver) {
    const FrameId picture = Make();
    FrameAddClass(picture, StoreHoverFrameProc, 0);
    const Coord2f pos = {100, 100}, size = {64, 64};
    FrameSetRect(picture, &pos, &size);
    Tick(16);
    Rect2f bounds;
    EXPECT_FALSE(LayerBounds(picture, 5, &bounds));
    // The point is the middle of the picture, which spans 100 to 164 both ways. The tick after
    // each move lets the scene be rebuilt before it is read.
    MoveTo(132, 132);
    Tick(16);
    ASSERT_TRUE(LayerBounds(picture, 5, &bounds));
    // The hover frame reaches 4 beyond the picture on each side: 100 - 4 = 96 and 164 + 4 = 168.
    EXPECT_FLOAT_EQ(bounds.x0, 96);
    EXPECT_FLOAT_EQ(bounds.y0, 96);
    EXPECT_FLOAT_EQ(bounds.x1, 168);
    EXPECT_FLOAT_EQ(bounds.y1, 168);
    MoveTo(500, 500);
    Tick(16);
    EXPECT_FALSE(LayerBounds(picture, 5, &bounds));
}

TEST_F(StoreControls, ButtonClicksOnAReleaseOverIt) {
    const FrameId page = Make(0, FRAME_STYLE_FILL_PARENT);
    const FrameId button = FrameCreate(page, 0, 1, StoreButtonProc, nullptr, nullptr);
    const Coord2f pos = {100, 100}, size = {200, 64};
    FrameSetRect(button, &pos, &size);
    Tick(16);
    // Clicks are counted as the page receives them, so the test can tell the press from the
    // release that follows it.
    unsigned clicks = 0;
    FrameTestReact() = [&](const FrameMsgHdr *hdr, void *data, void *) {
        if (hdr->frameId == page && hdr->msgId == FRAME_MSG_NOTIFY &&
            static_cast<const FrameMsgNotify *>(data)->notifyId == STORE_BUTTON_NOTIFY_CLICK)
            ++clicks;
        return 0;
    };
    // The point lies inside the button, which spans 100 to 300 across and 100 to 164 up. A press
    // alone must not click.
    Press(150, 130);
    EXPECT_EQ(clicks, 0u);
    Release(150, 130);
    EXPECT_EQ(clicks, 1u);
    // Pressed over it, released elsewhere: no click.
    Press(150, 130);
    Release(600, 600);
    EXPECT_EQ(clicks, 1u);
}

TEST_F(StoreControls, ButtonGlowPulsesBetweenItsTurningPoints) {
    const FrameId button = FrameCreate(Make(0, FRAME_STYLE_FILL_PARENT), 0, 1, StoreButtonProc, nullptr, nullptr);
    const Coord2f pos = {10, 10}, size = {200, 64};
    FrameSetRect(button, &pos, &size);
    // The flag travels in the data pointer itself: a non-null value turns the glow on, null turns
    // it off.
    FrameSendMsg(button, STORE_BUTTON_MSG_GLOW, reinterpret_cast<void *>(uintptr_t(TRUE)), nullptr);
    // The glow image's alpha frame by frame as the device draws it (the face is opaque): up past
    // 0.9, back below 0.1, up again.
    std::vector<int> turns;
    // The value -1 means no earlier frame, so the first alpha is never taken for a turn.
    int last = -1;
    DdiRecordSetLogging(TRUE);
    // The limit of 400 frames makes a glow that never turns fail the count below instead of
    // looping for ever.
    for (int frame = 0; frame < 400 && turns.size() < 3; ++frame) {
        // Clearing before each tick keeps the draws of one frame apart from those of the last.
        DdiRecordClearLog();
        Tick(16);
        // The face draws at 255, so the lowest alpha of the frame is the glow's.
        int now = 255;
        for (const DdiRecordDraw &draw : DdiRecordGetDraws())
            now = std::min(now, int(draw.color >> 24));
        // An even count of turns means the glow is rising, so a drop marks the frame before as a
        // peak: 200, 235, 220 records 235. An odd count means it is falling, and a rise marks a
        // low point. Equal values are no turn.
        if (last >= 0 && turns.size() % 2 == 0 && now < last)
            turns.push_back(last);
        else if (last >= 0 && turns.size() % 2 == 1 && now > last)
            turns.push_back(last);
        last = now;
    }
    DdiRecordSetLogging(FALSE);
    ASSERT_EQ(turns.size(), 3u) << last;
    // Alpha runs to 255, so 0.9 is 229.5 and a peak must reach 230. In the same way 0.1 is 25.5
    // and the low point must be 25 or less.
    EXPECT_GT(turns[0], 229);
    EXPECT_LT(turns[1], 26);
    EXPECT_GT(turns[2], 229);
    // Off: the glow image goes, the face stays.
    FrameSendMsg(button, STORE_BUTTON_MSG_GLOW, nullptr, nullptr);
    DdiRecordSetLogging(TRUE);
    DdiRecordClearLog();
    Tick(16);
    DdiRecordSetLogging(FALSE);
    // Without this check a frame that drew nothing would pass the loop below.
    ASSERT_FALSE(DdiRecordGetDraws().empty());
    for (const DdiRecordDraw &draw : DdiRecordGetDraws())
        EXPECT_EQ(draw.color >> 24, 255u);
}

TEST_F(StoreControls, CartIconLabelSaysWhetherTheCartHoldsSomething) {
    for (uintptr_t full : {uintptr_t(0), uintptr_t(1)}) {
        // Whether the cart is full is passed as the value of the creation pointer, not as
        // something it points to.
        const FrameId icon = FrameCreate(Make(), 0, 0, StoreCartIconProc, reinterpret_cast<void *>(full), nullptr);
        TArray<char16_t> coded;
        CtlTextGetCodedText(FrameGetChild(icon, 0), &coded);
        EXPECT_EQ(Coded(coded.Ptr()), Coded(TextEncodeId(full ? STORE_TEXT_CART : STORE_TEXT_CART_EMPTY)));
        Coord2f size;
        FrameMeasureUnbounded(&size, icon);
        EXPECT_EQ(size.x, 128);
        EXPECT_EQ(size.y, 128);
    }
}

TEST_F(StoreControls, FlyImageLoopsAlongItsLineThenFadesOutAndGoes) {
    Tick(16);
    const FrameId parent = Make(0, FRAME_STYLE_FILL_PARENT);
    // The picture goes from (100, 200) at size 40 by 20 to (500, 100) at size 10 by 10, as the
    // formulas below spell out.
    StoreFlyImage fly = {200559, {100, 200}, {40, 20}, {500, 100}, {10, 10}};
    const FrameId image = FrameCreate(parent, 0, 1, StoreFlyImageProc, &fly, nullptr);
    ASSERT_TRUE(image);
    // The flying picture takes no mouse input, so it cannot block the controls it passes over.
    EXPECT_EQ(FrameGetMouseFlags(image), 0u);
    // The exact critically damped path from rest at 0 towards 1: 1 - (1 + w t) e^(-w t), w = 8
    // (each step's cubic stand-in for the exponential keeps within a unit of it). It passes 0.98 after w t = 5.83 (0.73 s): then the picture stays where it is and fades out.
    const float dt = 0.05f;
    FramePlacement last = {};
    unsigned moves = 0;
    for (unsigned step = 1; step <= 30; ++step) {
        float seconds = dt;
        // The message is sent by hand with a fixed step of 0.05 s, so each position can be
        // compared with the formula at an exact time.
        FrameForwardMsg(image, FRAME_MSG_RENDER_DONE, &seconds, nullptr);
        FramePlacement at;
        FrameGetPlacement(image, &at);
        // Steps that leave the picture in place are skipped, so moves ends as the last step that
        // moved it. The first step is always checked, as there is no earlier placement to compare.
        if (step > 1 && at.left == last.left && at.bottom == last.bottom && at.right == last.right)
            continue;
        last = at;
        moves = step;
        // Placed from its lower-left corner: left and bottom the position, right and top its far edges.
        const double w = 8, t = step * dt;
        const double value = 1 - (1 + w * t) * exp(-w * t);
        // The picture makes one full turn around the moving point during the flight. Halfway, at
        // value 0.5, the angle is pi, so x = 300 - 20 = 280 and y = 150, with a size of 25 by 15.
        const double angle = 2 * M_PI * value;
        const double x = 100 + value * 400 + cos(angle) * 20, y = 200 - value * 100 + sin(angle) * 10;
        EXPECT_NEAR(at.left, x, 1.0) << step;
        EXPECT_NEAR(at.bottom, y, 1.0) << step;
        EXPECT_NEAR(at.right - at.left, 40 + value * (10 - 40), 0.1) << step;
        EXPECT_NEAR(at.top - at.bottom, 20 + value * (10 - 20), 0.1) << step;
    }
    // After step 14 the exact path is at 0.9756 and after step 15 at 0.9827, so step 15 is the
    // first past 0.98. One more step is allowed for the approximation.
    EXPECT_GE(moves, 15u);
    EXPECT_LE(moves, 16u);
    // A quarter-second fade, then it is gone.
    for (int i = 0; i < 30 && FrameIsValid(image); ++i)
        Tick(16);
    EXPECT_FALSE(FrameIsValid(image));
}

TEST_F(StoreControls, FieldStatusShowsTheOkOrTheBadIcon) {
    const FrameId status =
        FrameCreate(Make(), 0, 0, StoreFieldStatusProc, reinterpret_cast<void *>(uintptr_t(5555)), nullptr);
    const FrameId icon = FrameGetChild(status, 0);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(FrameGetChild(status, 1));
    // Until the first set message the icon shows no image, which differs from the bad state.
    EXPECT_EQ(CtlImageListGetIndex(icon), CTL_IMAGELIST_NONE);
    FrameSendMsg(status, STORE_FIELD_STATUS_MSG_SET, reinterpret_cast<void *>(uintptr_t(TRUE)), nullptr);
    EXPECT_EQ(CtlImageListGetIndex(icon), u32(STORE_FIELD_STATUS_IMAGE_OK));
    // Null is the false flag here: it selects the bad icon and does not clear the status.
    FrameSendMsg(status, STORE_FIELD_STATUS_MSG_SET, nullptr, nullptr);
    EXPECT_EQ(CtlImageListGetIndex(icon), u32(STORE_FIELD_STATUS_IMAGE_BAD));
}

TEST_F(StoreControls, PanelArtFramesThePageBeyondItsRectWithInsetsOfFive) {
    const FrameId page = Make();
    FrameAddClass(page, StorePanelArtProc, 0);
    const Coord2f pos = {100, 100}, size = {300, 200};
    FrameSetRect(page, &pos, &size);
    Tick(16);
    FrameInsets insets = {};
    FrameGetInsets(page, &insets);
    EXPECT_EQ(insets.left, 5);
    EXPECT_EQ(insets.bottom, 5);
    EXPECT_EQ(insets.right, 5);
    EXPECT_EQ(insets.top, 5);
    // The art on layer 1: 13 left, 26 down, 11 right and 16 up of the page.
    Rect2f bounds;
    ASSERT_TRUE(LayerBounds(page, 1, &bounds));
    // Worked from the page's rect of 100 to 400 across and 100 to 300 up: 100 - 13 = 87, 100 - 26
    // = 74, 400 + 11 = 411 and 300 + 16 = 316.
    EXPECT_FLOAT_EQ(bounds.x0, 87);
    EXPECT_FLOAT_EQ(bounds.y0, 74);
    EXPECT_FLOAT_EQ(bounds.x1, 411);
    EXPECT_FLOAT_EQ(bounds.y1, 316);
}

}  // namespace StoreControlsTest
