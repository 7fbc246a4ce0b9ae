// The start page: its title, the offer banner, the band under it and the category cards with their
// headers and rows of product tiles.
#include "Client/Ui/Store/StoreStart.h"

#include <algorithm>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StorePagesPriv.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

using namespace storepage;

namespace {

enum : u32 {
    TEXT_TITLE = 73491,
    TEXT_CARD_LINK = 73492,
    TEXT_DECOR = 73493,
    TEXT_PAGE0 = 73494,
    TEXT_PAGE1 = 73495,
};
constexpr u32 kBandArt = 296979;
constexpr u32 kChildStyles = 0x300;
constexpr u32 kViewStyles = 0x20300;
constexpr u32 kLinkStyles = 0x20300;
constexpr u32 kTextFlags = FRAME_TEXT_SHADOW_SOFT;
constexpr u32 kTitleStyle = 9, kCardTitleStyle = 8, kCardLinkStyle = 1;
// Used three times: as the height of the art slice that is painted, as the height the start page
// gives its band, and as the least height a card header reports.
constexpr float kBandHeight = 24;

// The banner's kind by the cart's offer flags, the first row that matches.
struct OfferRow {
    u32 offer;
    // A banner kind in the first table, a product id in the second. Both tables are searched from
    // the top, so the order of the rows is the priority: when the tests for 0x4 and 0x8 both pass,
    // the kind is 1.
    u32 value;
};
constexpr OfferRow kBannerKinds[] = {
    {0x4, 1},      {0x8, 4},      {0x20, 7},     {0x40, 8},     {0x40000, 20}, {0x100, 10},    {0x80, 9},
    {0x80000, 21}, {0x200, 11},   {0x400, 12},   {0x4000, 16},  {0x8000, 17},  {0x10000, 18}, {0x20000, 19},
};
// The product a banner click selects.
constexpr OfferRow kBannerProducts[] = {
    {0x20, 73}, {0x8, 61},     {0x40, 76},  {0x40000, 95}, {0x100, 17},
    {0x80, 79}, {0x80000, 98}, {0x200, 83}, {0x400, 87},   {0x20000, 92},
};

// A markup text with its text style and flags.
FrameId MakeMarkup(FrameId parent, u32 styles, u32 code, u32 textId, u32 textStyle) {
    const FrameId text = FrameCreate(parent, styles, code, CtlTextMlProc, const_cast<char16_t *>(TextEncodeId(textId)),
                                     nullptr);
    // When the create gives 0, the style and flags are skipped and the 0 goes back to the caller,
    // so a caller that uses the frame further has to test it.
    if (text) {
        FrameSetTextStyle(text, textStyle);
        FrameSendMsg(text, CTL_TEXTML_MSG_SET_TEXT_FLAGS, Word(kTextFlags), nullptr);
    }
    return text;
}

// The band art (32 x 24 of its 32 x 32) over the rect.
void PaintBand(FrameId id, const void *msgData) {
    const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
    // Only bit 0 of the dirty layers concerns the band; without this test the art would be added
    // again on a paint meant for other layers.
    if (!(paint->dirtyLayers & 1))
        return;
    char16_t path[3];
    FileMakeArchivePath(kBandArt, path);
    const Coord2u dims = {32, 32};
    const Coord2f uvPos = {0, 0}, uvSize = {32, kBandHeight};
    FrameAddArt(id, &paint->frame, path, &dims, &uvPos, &uvSize, 7, 18, 0, nullptr);
}

// The message carries the address of the parameter, which is gone once this returns, so a receiver
// has to read the page number during the broadcast and not keep the pointer.
void GoToPage(u32 page) {
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
}

}  // namespace

// The start page calls this once, while it creates the banner, and hands the result over as the
// create parameter. The product, in contrast, is looked up anew at each click.
u32 StoreStartBannerKind() {
    for (const OfferRow &row : kBannerKinds)
        if (StoreShopCartTestOffer(row.offer))
            return row.value;
    return STORE_START_BANNER_NONE;
}

// Some offers have a banner kind but no row here. With only 0x4 matching, the kind is 1 and this
// gives -1, so the banner shows and a click on it does nothing.
i32 StoreStartBannerProduct() {
    for (const OfferRow &row : kBannerProducts)
        if (StoreShopCartTestOffer(row.offer))
            return i32(row.value);
    return -1;
}

// ---- band and card header -----------------------------------------------------------------------

int StoreStartDecorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Create and paint go on to the default handler after their own work. Measure returns at once,
    // so the size written here is the answer.
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameShow(MakeMarkup(hdr->frameId, kChildStyles, 0, TEXT_DECOR, kTitleStyle), false);
        break;
    case FRAME_MSG_PAINT:
        PaintBand(hdr->frameId, msgData);
        break;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(msgData)->size = {32, kBandHeight};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

namespace {

// Two paths lead to Open: a mouse track on the header itself, and the anchor click that the link
// child reports as a notification. The page number from the create parameter selects the title
// text and is what Open broadcasts.
class CStoreCategoryHeader : public UiCtlHandler {
public:
    void OnCreate(void *data) override {
        // Any nonzero parameter becomes 1, so m_page is 0 or 1 and always has a matching title
        // text.
        m_page = WordOf(CreateParam(data)) ? 1 : 0;
        MakeMarkup(m_frameId, kLinkStyles, STORE_CARD_HEADER_CHILD_LINK, TEXT_CARD_LINK, kCardLinkStyle);
        const FrameId title =
            MakeMarkup(m_frameId, kChildStyles, STORE_CARD_HEADER_CHILD_TITLE, m_page ? TEXT_PAGE1 : TEXT_PAGE0,
                       kCardTitleStyle);
        if (title)
            FrameSetMouseFlags(title, 0, 0xFFFFFFFFu);
    }
    void OnPaint(void *data) override { PaintBand(m_frameId, data); }
    void OnMouseTrack(void *data) override {
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        // Other buttons, and a pointer outside the header, are ignored.
        if (mouse->button == 0 && mouse->inside)
            Open();
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (notify->controlId == STORE_CARD_HEADER_CHILD_LINK && notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            Open();
    }
    void Open() {
        StorePlayClick();
        GoToPage(m_page);
    }
    // The title at the left, the link at the right, both centred on the band.
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        // The width is split as gap, title, gap, link, gap, which is where the 3 * gap below comes
        // from. With w = 300, gap = 8 and a link 60 wide, the title gets 216 and spans 8 to 224,
        // and the link spans 232 to 292.
        const float gap = FrameGetTextHeight(m_frameId) / 2, w = size->clientSize.x, h = size->clientSize.y;
        const FrameId link = FrameGetChild(m_frameId, STORE_CARD_HEADER_CHILD_LINK);
        const Coord2f linkSize = Measure(link);
        PlaceAt(link, w - gap - linkSize.x, (h - linkSize.y) / 2, linkSize);
        const FrameId title = FrameGetChild(m_frameId, STORE_CARD_HEADER_CHILD_TITLE);
        // The link keeps its measured width and the title takes what is left. On a header too
        // narrow for both, the difference turns negative and is held at 0.
        const float titleWidth = std::max(0.0f, w - 3 * gap - linkSize.x);
        // The height is measured for the width just worked out, because text that wraps in a
        // narrower space gets taller.
        const Coord2f titleSize = {titleWidth, Measure(title, titleWidth).y};
        PlaceAt(title, gap, (h - titleSize.y) / 2, titleSize);
    }
    // The mirror of OnSize: a title of 120, a link of 60 and gaps of 8 ask for 204, and at that
    // width OnSize gives the title exactly 120 again. Change the gaps in both places together.
    void OnMeasure(void *data) override {
        const float gap = FrameGetTextHeight(m_frameId) / 2;
        const Coord2f link = Measure(FrameGetChild(m_frameId, STORE_CARD_HEADER_CHILD_LINK));
        const Coord2f title = Measure(FrameGetChild(m_frameId, STORE_CARD_HEADER_CHILD_TITLE));
        *static_cast<FrameMsgMeasure *>(data)->size = {title.x + link.x + 3 * gap,
                                                       std::max({title.y, link.y, kBandHeight})};
    }

    u32 m_page = 0;
};

// The card's tiles left to right, measured as the sum of their widths and the largest height.
void LayOutRow(const TArray<FrameId> *items, const FrameMsgSize *) {
    float x = 0;
    for (unsigned i = 0; i < items->Count(); ++i) {
        const FrameId item = (*items)[i];
        const Coord2f size = Measure(item);
        // Here y = 0 is the bottom edge, so tiles of different heights stand on one line. Each
        // keeps its measured size, and the row neither wraps nor shrinks to the list's size.
        PlaceAt(item, x, 0, size);
        x += size.x;
    }
}

// Has to add up the same sizes that LayOutRow steps by: tiles of 100, 120 and 80 are placed at 0,
// 100 and 220, and the row reports 300. An empty list reports 0 by 0.
void MeasureRow(const TArray<FrameId> *items, FrameMsgMeasure *measure) {
    Coord2f total = {0, 0};
    for (unsigned i = 0; i < items->Count(); ++i) {
        const Coord2f size = Measure((*items)[i]);
        total.x += size.x;
        total.y = std::max(total.y, size.y);
    }
    *measure->size = total;
}

// Stacks a header over a frame list and passes its page number on to both: to the header as its
// create parameter, to the list through the fill call.
class CStoreCategoryCard : public UiCtlHandler {
public:
    void OnCreate(void *data) override {
        m_page = WordOf(CreateParam(data)) ? 1 : 0;
        FrameCreate(m_frameId, kChildStyles, STORE_CARD_CHILD_HEADER, StoreCategoryHeaderProc, Word(m_page), nullptr);
        if (const FrameId list = FrameCreate(m_frameId, kChildStyles, STORE_CARD_CHILD_LIST, CtlFrameListProc, nullptr,
                                             nullptr)) {
            // These two callbacks make the general frame list a single row; they are set before
            // the fill so that the tiles are added to a list that already has its layout.
            CtlFrameListSetLayoutFunc(list, LayOutRow);
            CtlFrameListSetMeasureFunc(list, MeasureRow);
        }
        StoreStartFillList(m_frameId, m_page);
    }
    // The header across the top, the row of tiles under it.
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        const float w = size->clientSize.x, h = size->clientSize.y;
        const FrameId header = FrameGetChild(m_frameId, STORE_CARD_CHILD_HEADER);
        // The header is measured at the card's full width and the list gets the remaining height.
        // With h = 200 and a header of 24, the header sits at y = 176 and the list covers 0 to
        // 176.
        const float headerHeight = Measure(header, w).y;
        PlaceAt(header, 0, h - headerHeight, {w, headerHeight});
        PlaceAt(FrameGetChild(m_frameId, STORE_CARD_CHILD_LIST), 0, 0, {w, std::max(0.0f, h - headerHeight)});
    }
    void OnMeasure(void *data) override {
        const Coord2f header = Measure(FrameGetChild(m_frameId, STORE_CARD_CHILD_HEADER));
        const Coord2f list = Measure(FrameGetChild(m_frameId, STORE_CARD_CHILD_LIST));
        *static_cast<FrameMsgMeasure *>(data)->size = {std::max(header.x, list.x), header.y + list.y};
    }

    u32 m_page = 0;
};

}  // namespace

int StoreCategoryHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreCategoryHeader>::Proc(hdr, msgData, result);
}

int StoreCategoryCardProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreCategoryCard>::Proc(hdr, msgData, result);
}

// ---- start page ----------------------------------------------------------------------------------

namespace {

// Builds the column of title, banner, band and cards, and turns a banner click into two
// broadcasts. The card headers broadcast their page change themselves, so OnNotify handles the
// banner alone.
class CStoreStartPage : public UiCtlHandler {
public:
    void OnCreate(void *) override {
        const FrameId id = m_frameId;
        if (const FrameId title = MakeMarkup(id, kChildStyles, STORE_START_CHILD_TITLE, TEXT_TITLE, kTitleStyle)) {
            const u32 white = 0xFFFFFFFFu;
            FrameSendMsg(title, CTL_TEXTML_MSG_SET_TEXT_COLOR, const_cast<u32 *>(&white), nullptr);
        }
        FrameCreate(id, kChildStyles, STORE_START_CHILD_DECOR, StoreStartDecorProc, nullptr, nullptr);
        FrameCreate(id, kChildStyles, STORE_START_CHILD_BANNER, StoreOfferBannerProc, Word(StoreStartBannerKind()),
                    nullptr);
        if (const FrameId view = FrameCreate(id, kViewStyles, STORE_START_CHILD_CARDS, UiCtlViewProc, nullptr, nullptr)) {
            CtlViewSetPage(view, kChildStyles, CtlFrameListProc, nullptr);
            // The loop number serves as the item's code in the list and as the card's create
            // parameter, which the card hands to its header, so cards 0 and 1 stand for store
            // pages 0 and 1.
            if (const FrameId cards = CtlViewGetPageFrame(view))
                for (u32 page = 0; page < 2; ++page)
                    CtlFrameListAddItem(cards, kChildStyles, page, StoreCategoryCardProc, Word(page));
        }
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (notify->controlId != STORE_START_CHILD_BANNER || notify->notifyId != STORE_BANNER_NOTIFY_CLICK)
            return;
        const i32 product = StoreStartBannerProduct();
        // Must stay ahead of the lookup below, where -1 cast to unsigned would become 4294967295
        // as a product id.
        if (product < 0)
            return;
        // The product's store page first, then the product on it.
        GoToPage(ConstStoreGet(u32(product))->category);
        u32 item = u32(product);
        FrameBroadcastMsg(STORE_MSG_SELECT, &item, nullptr);
    }
    void OnMeasure(void *data) override { StorePageMeasureRoom(data); }
    // From the top: the title, the banner, the band, then the cards' view over the rest.
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        const float w = size->clientSize.x;
        // Heights count from the bottom, so top starts at the full height and drops by each row
        // placed. With a height of 600, a title of 30 and a banner of 200, the title sits at y =
        // 570, the banner at 370, the band at 346, and the cards get 0 to 346.
        float top = size->clientSize.y;
        const FrameId title = FrameGetChild(m_frameId, STORE_START_CHILD_TITLE);
        const Coord2f titleSize = Measure(title, w);
        PlaceAt(title, (w - titleSize.x) / 2, top - titleSize.y, titleSize);
        top -= titleSize.y;
        // The banner spans the screen: it is centred on the page.
        const FrameId banner = FrameGetChild(m_frameId, STORE_START_CHILD_BANNER);
        // Measured without a width limit, unlike the title, so the banner may be wider than the
        // page. Its x is then negative: a banner of 1200 on a page of 800 starts at -200 and
        // sticks out equally on both sides.
        const Coord2f bannerSize = Measure(banner);
        PlaceAt(banner, (w - bannerSize.x) / 2, top - bannerSize.y, bannerSize);
        top -= bannerSize.y;
        PlaceAt(FrameGetChild(m_frameId, STORE_START_CHILD_DECOR), 0, top - kBandHeight, {w, kBandHeight});
        top -= kBandHeight;
        // On a page too low for the rows above, top is negative here and the view gets height 0
        // instead.
        PlaceAt(FrameGetChild(m_frameId, STORE_START_CHILD_CARDS), 0, 0, {w, std::max(0.0f, top)});
    }
};

}  // namespace

int StoreStartPageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreStartPage>::Proc(hdr, msgData, result);
}
