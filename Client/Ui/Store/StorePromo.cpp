// The promotion page: a full advertisement of a big picture, four icons and twelve labels whose
// texts follow the shop's currency; its link label leads back into the store.
#include <algorithm>

#include "Base/File/File.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StorePagesPriv.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Client/Ui/Store/StoreStart.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

using namespace storepage;

namespace {

// Label texts by the cart's currency (columns 0 to 3), labels 5 to 16.
constexpr u32 kLabelTexts[STORE_PROMO_LABELS][STORE_CURRENCIES] = {
    {63737, 63737, 63737, 63737}, {75236, 75236, 75236, 75236}, {75240, 75240, 75241, 75242},
    {63494, 63494, 63494, 63494}, {63611, 63611, 63611, 63611}, {63728, 63728, 63728, 63728},
    {63729, 63729, 63729, 63729}, {63438, 63438, 63438, 63438}, {63731, 63731, 63732, 63733},
    {63730, 63730, 63730, 63730}, {63736, 63736, 63736, 63736}, {63735, 63735, 63735, 63735},
};

enum : u32 {
    ART_IMAGE = 327193,
    ART_ICON = 327191,
    ART_BANNER = 341300,
    ART_BAND = 296979,
    ART_BACK = 327189,
    ART_LABEL_BAND = 200548,
};
// The first label doubles as the link: it is created with the other labels, then gets the click
// handling at the end of OnCreate.
constexpr u32 kLink = STORE_PROMO_CHILD_LABELS;
// The link label's click, to the page (the label's own 6 is its decode).
constexpr u32 kLinkNotifyClick = 70;
// OnSize names the same two labels when it reserves room for the bands, so a change here needs the
// same change there.
constexpr u32 kBandedLabels[] = {14, 16};
constexpr u32 kChildStyles = 0x300;
constexpr u32 kLabelFlags = FRAME_TEXT_SHADOW;
constexpr unsigned kIcons = 4;
constexpr float kImageSide = 256, kIconSide = 32, kInset = 5, kMargin = 20;

// Extra creation styles, combined with kChildStyles in OnCreate. Label 5 has the 0x4000 bit of
// labels 6 and 7 and 0x20000 besides.
u32 LabelStyles(u32 label) {
    if (label == 5)
        return 0x24000;
    return label == 6 || label == 7 ? 0x4000 : 0;
}

u32 LabelTextStyle(u32 label) {
    switch (label) {
    case 5: return 8;
    case 6: return 9;
    case 7:
    case 12:
    case 14:
    case 16: return 7;
    default: return 0;
    }
}

// Turns a file id into an archive path and adds the picture to the frame. uvPos and uvSize count
// in the same units as dims, not in fractions: the banner passes 1024 x 256 for both dims and
// uvSize to show the whole picture.
void AddArt(FrameId id, const Rect2f &rect, u32 art, Coord2u dims, Coord2f uvPos, Coord2f uvSize, u32 texOp,
            u32 texFlags, u32 layer) {
    char16_t path[3];
    FileMakeArchivePath(art, path);
    FrameAddArt(id, &rect, path, &dims, &uvPos, &uvSize, texOp, texFlags, layer, nullptr);
}

// The link label's click goes to the page, which tells the store frame.
int PromoLinkProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Only button 0 with the pointer inside counts as a click. It is consumed here with 0, while
    // every other message, including tracking of other buttons, goes on to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_MOUSE_TRACK) {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button == 0 && mouse->inside) {
            FrameNotify(hdr->frameId, kLinkNotifyClick, nullptr, nullptr);
            return 0;
        }
    }
    return FrameDefProc(hdr, msgData, result);
}

class CStorePromoPage : public UiCtlHandler {
public:
    void OnCreate(void *) override;
    void OnPaint(void *data) override;
    void OnMouseTrack(void *data) override {
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        if (mouse->inside)
            StorePlayClick();
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        // The link also sends its own notifications, such as the decode one, so both the control
        // and the notification id must match before the page leaves.
        if (notify->controlId != kLink || notify->notifyId != kLinkNotifyClick)
            return;
        StorePlayClick();
        FrameNotify(m_frameId, STORE_PROMO_NOTIFY_LEAVE, nullptr, nullptr);
    }
    void OnSize(void *data) override;
    void OnMeasure(void *data) override { StorePageMeasureRoom(data); }

    FrameId Label(u32 label) const { return FrameGetChild(m_frameId, label); }
    // The banner art is 1024 x 256, so the height is a quarter of the width left between the
    // insets: a width of 810 gives 800 / 4 = 200. OnPaint and OnSize both use this, which keeps
    // the texts over the art; a narrower width than the insets gives 0.
    float BannerHeight(float width) const { return std::max(0.0f, width - 2 * kInset) / 4; }
};

void CStorePromoPage::OnCreate(void *) {
    const FrameId id = m_frameId;
    MakeImage(id, STORE_PROMO_CHILD_IMAGE, ART_IMAGE, {kImageSide, kImageSide}, {0, 0}, {1, 1});
    for (u32 i = 0; i < kIcons; ++i)
        MakeImage(id, STORE_PROMO_CHILD_ICONS + i, ART_ICON, {kIconSide, kIconSide}, {0, 0}, {1, 1});
    // The currency is read once, at creation. Nothing in this class sets the label texts again, so
    // a page that already exists keeps the texts of the currency it was created with.
    const u32 currency = StoreShopCartGet()->currency;
    const u32 white = 0xFFFFFFFFu;
    for (u32 label = STORE_PROMO_CHILD_LABELS; label < STORE_PROMO_CHILD_LABELS + STORE_PROMO_LABELS; ++label) {
        const FrameId text =
            FrameCreate(id, kChildStyles | LabelStyles(label), label, CtlTextProc,
                        const_cast<char16_t *>(TextEncodeId(StorePromoLabelText(label, currency))), nullptr);
        if (!text)
            continue;
        CtlTextSetColor(text, &white);
        // The flags travel in the pointer value itself, not behind it.
        FrameSendMsg(text, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(kLabelFlags)), nullptr);
        FrameSetTextStyle(text, LabelTextStyle(label));
    }
    if (const FrameId link = Label(kLink)) {
        FrameAddClass(link, StoreHoverFrameProc, 0);
        FrameAddClass(link, PromoLinkProc, 0);
        FrameSetMouseFlags(link, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
    }
}

void CStorePromoPage::OnPaint(void *data) {
    const auto *paint = static_cast<const FrameMsgPaint *>(data);
    // All art of this page is added to layer 5, so nothing is rebuilt unless that layer is dirty.
    if (paint->dirtyLayers & (1u << 5)) {
        const Rect2f &c = paint->client;
        const float bannerHeight = BannerHeight(c.x1 - c.x0);
        // y grows upwards, so the art is stacked down from the top edge y1. In a client area of
        // 810 x 700 from the origin the banner spans 495 to 695, the band 471 to 495 and the
        // background 5 to 471.
        const float bannerBottom = c.y1 - kInset - bannerHeight;
        AddArt(m_frameId, {c.x0 + kInset, bannerBottom, c.x1 - kInset, c.y1 - kInset}, ART_BANNER, {1024, 256},
               {0, 0}, {1024, 256}, 0, 18, 5);
        // The band is 24 high, matching the 24 rows taken from its 32 x 32 art. OnSize subtracts
        // the same 24 to start the content below it.
        const float bandBottom = bannerBottom - 24;
        AddArt(m_frameId, {c.x0 + kInset, bandBottom, c.x1 - kInset, bannerBottom}, ART_BAND, {32, 32}, {0, 0},
               {32, 24}, 0, 18, 5);
        AddArt(m_frameId, {c.x0 + kInset, c.y0 + kInset, c.x1 - kInset, bandBottom}, ART_BACK, {256, 256}, {0, 0},
               {256, 256}, 0, 18, 5);
        // The bands behind labels 14 and 16, a quarter line above and below, mirrored left to right:
        // the window runs from the art's right edge to its left.
        const float quarter = FrameGetTextHeight(m_frameId) / 4;
        for (u32 label : kBandedLabels) {
            // A missing or hidden label gets no band, which would otherwise be drawn around
            // nothing.
            if (!Label(label) || !FrameIsShown(Label(label)))
                continue;
            Coord2f pos = {0, 0}, size = {0, 0};
            FrameGetRect(Label(label), &pos, &size, nullptr, nullptr);
            const Rect2f rect = {pos.x, pos.y - quarter, pos.x + size.x, pos.y + size.y + quarter};
            AddArt(m_frameId, rect, ART_LABEL_BAND, {256, 64}, {255, 0}, {-254, 58}, 7, 3090, 5);
        }
    }
}

// The banner with the title (6), the price (7) and the link (5) over it; below the band the big
// picture at the left and beside it the icons with labels 8 to 11, then labels 12 to 16.
void CStorePromoPage::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y;
    const float gap = FrameGetTextHeight(m_frameId) / 2;
    const float bannerHeight = BannerHeight(w), textWidth = std::max(0.0f, w - 2 * kMargin);
    // top is the upper edge of the next item and moves down as items are placed. With a height of
    // 700 it starts at 675; a text 20 high and a gap of 8 put the first text at y 655 and the next
    // top at 647.
    float top = h - kInset - kMargin;
    // This is the order from top to bottom, not the order of the child numbers: the link comes
    // last.
    for (u32 label : {6u, 7u, 5u}) {
        const FrameId text = Label(label);
        // Each text is measured at the width it will get, so that its height fits that width.
        const Coord2f measured = {textWidth, Measure(text, textWidth).y};
        PlaceAt(text, kMargin, top - measured.y, measured);
        top -= measured.y + gap;
    }
    // The cursor restarts below the band whatever the height of the banner texts. At 810 x 700 it
    // is 700 - 5 - 200 - 24 - 20 = 451, which puts the picture's lower edge at 195.
    top = h - kInset - bannerHeight - 24 - kMargin;
    PlaceAt(FrameGetChild(m_frameId, STORE_PROMO_CHILD_IMAGE), kMargin, top - kImageSide, {kImageSide, kImageSide});
    // The right column starts at 20 + 256 + 20 = 296; a page 810 wide leaves it 810 - 296 - 20 =
    // 494. A page too narrow gives 0 instead of a negative width.
    const float column = kMargin + kImageSide + kMargin, columnWidth = std::max(0.0f, w - column - kMargin);
    for (u32 i = 0; i < kIcons; ++i) {
        const FrameId text = Label(8 + i);
        const float labelWidth = std::max(0.0f, columnWidth - kIconSide - gap);
        // Icon i belongs to label 8 + i. A row is at least as high as its icon, so that a short
        // label cannot let the next icon overlap this one.
        const float height = std::max(kIconSide, Measure(text, labelWidth).y);
        PlaceAt(FrameGetChild(m_frameId, STORE_PROMO_CHILD_ICONS + i), column, top - kIconSide, {kIconSide, kIconSide});
        PlaceAt(text, column + kIconSide + gap, top - height, {labelWidth, height});
        top -= height + gap;
    }
    for (u32 label = 12; label <= 16; ++label) {
        const FrameId text = Label(label);
        const Coord2f measured = {columnWidth, Measure(text, columnWidth).y};
        // A banded label keeps a quarter line free above and below for its band.
        const float band = (label == 14 || label == 16) ? gap / 2 : 0;
        // The band's share is taken off both above and below the text. With a text height of 16
        // the gap is 8 and the band 4: from top 100 a label 16 high sits at y 80, and the next top
        // is 80 - 8 - 4 = 68. gap / 2 equals the quarter line that OnPaint draws.
        top -= band;
        PlaceAt(text, column, top - measured.y, measured);
        top -= measured.y + gap + band;
    }
    // OnPaint takes the label bands from the rectangles just set, so the content must be drawn
    // again after each layout.
    FrameInvalidateContent(m_frameId);
}

}  // namespace

// The row is the label number less the first label's, the column the currency: label 7 with
// currency 2 gives 75241, and with an out-of-range currency such as 9 it falls back to column 0,
// 75240. A label outside the table is a caller's error and asserts.
u32 StorePromoLabelText(u32 label, u32 currency) {
    ASSERT(label >= STORE_PROMO_CHILD_LABELS && label < STORE_PROMO_CHILD_LABELS + STORE_PROMO_LABELS);
    // The catalogue's currency is below 4; the store opens at 0 before it arrives.
    return kLabelTexts[label - STORE_PROMO_CHILD_LABELS][currency < STORE_CURRENCIES ? currency : 0];
}

int StorePromoPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStorePromoPage>::Proc(hdr, msgData, result);
}
