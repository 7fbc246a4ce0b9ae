// The browsing pieces of the store pages: the scrolling product list with its animated header, the
// product tile, the offer banner with its text tab, and the start page's two product lists.
#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreProductsPriv.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

using namespace storeprod;

// ---- shared helpers -----------------------------------------------------------------------------

namespace storeprod {

// Turns the shop's item constants into clickable tiles, lists and banners. A tile click broadcasts
// the item's page and then the item; the product list remembers the page of a state change and the
// selected item, slides away, refills itself out of sight and slides back with the selection
// marked. Pictures can come later than their tiles, so a tile sets its picture at creation or when
// its file is announced. Tiles and lists work together through messages and item numbers only, and
// an item number is tested against STORE_ITEMS before the constants are read with it.
constexpr u32 kMarkerArt = 200559;

FrameId MakeMarker(FrameId parent, u32 code) {
    // The art lives in the archive; without one the marker stays blank.
    HGrMaterial material = FileHasDefaultArchive() ? StoreMaterialFromArt(kMarkerArt, FALSE) : nullptr;
    // The image record is a local that points at the material, so the handle is closed only after
    // FrameCreate has returned.
    const CtlImgImage image = {material, {1, 1}, {0, 0}, {kMarkerSide, kMarkerSide}};
    const FrameId marker = FrameCreate(parent, 0x300, code, CtlImgProc,
                                       material ? const_cast<CtlImgImage *>(&image) : nullptr, nullptr);
    HandleCloseSafe(material);
    return marker;
}

// Region 0 marks an item offered in every variant; another region has to equal the store's current
// one. The index is not checked here, so the caller must have tested it against STORE_ITEMS, as
// StoreStartFillList does.
bool IsCurrentVariant(u32 index) {
    const u32 variant = ConstStoreGet(index)->region;
    return variant == 0 || variant == StoreGetVariant();
}

}  // namespace storeprod

namespace {

// Stands for no category in two places: the list's state before its first page, and the header
// message that fades the title out. The header has titles for 0 and 1 only.
constexpr u32 kCategoryNone = 2;
constexpr float kFadeSeconds = 0.125f;
constexpr float kSlideSmooth = 0.125f;
// The spring only approaches its target, so the list counts as out of sight once less than this
// share of the screen height is left.
constexpr float kSlideOut = 0.01f;
constexpr unsigned kSelectItems = 100;
constexpr float kListX = 10;

// Sends a store message to the first items of a frame list.
void SendToItems(FrameId list, u32 msgId, void *data, unsigned count) {
    // Walks the list by item code: each step asks for the item after the code just visited, and
    // the same call replaces that code with the next one. The walk ends when no further item is
    // found or after count items.
    FrameId item = 0;
    u32 code = 0;
    CtlFrameListGetItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    for (unsigned i = 0; item && i < count; ++i) {
        FrameSendMsg(item, msgId, data, nullptr);
        // Set to 0 before the lookup, so a lookup that finds nothing and leaves it alone ends the
        // loop.
        FrameId next = 0;
        CtlFrameListGetItem(list, CTL_FRAMELIST_REL_AFTER, code, &next, &code);
        item = next;
    }
}

// Lets a ClassMsg pick out its own messages first, before it touches the instance.
bool IsStoreMsg(u32 msgId, std::initializer_list<u32> ids) {
    return std::find(ids.begin(), ids.end(), msgId) != ids.end();
}

// ---- product list -------------------------------------------------------------------------------

class CStoreProductList : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override {
        FrameUnregisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
        for (u32 msgId : kMsgs)
            FrameUnregisterMsg(m_frameId, msgId);
    }
    void OnRenderDone(void *data) override;
    void OnSize(void *data) override {
        m_size = static_cast<const FrameMsgSize *>(data)->clientSize;
        PlaceList();
    }

    FrameId View() const { return FrameGetChild(m_frameId, STORE_PRODUCT_LIST_CHILD_VIEW); }
    FrameId Items() const {
        const FrameId view = View();
        return view ? CtlViewGetPageFrame(view) : 0;
    }
    FrameId Header() const {
        const FrameId view = View();
        return view ? CtlViewGetHeaderFrame(view) : 0;
    }
    void Refill();
    // The slide runs from 0 (hidden) to 1 (in place) and y counts upwards, so the view is moved
    // down by the missing share of the screen height. With a height of 1000, a slide of 0.25 gives
    // y = -750 and a slide of 1 gives y = 0.
    void PlaceList() {
        Coord2f screen;
        FrameGetScreenSize(&screen);
        const float h = screen.y;
        Place(View(), kListX, h * m_slide.current - h, m_size.x, m_size.y);
    }
    void OnStateChanged(u32 page);

    // Registered in OnCreate and unregistered in OnDestroy. ClassMsg tests for the same six ids,
    // so a message added here must be added there too or it is passed over.
    static constexpr u32 kMsgs[] = {STORE_MSG_CART_LINE_ADDED,   STORE_MSG_STATE_CHANGED,
                                    STORE_MSG_SELECT,            STORE_MSG_CART_LINE_REMOVED,
                                    STORE_MSG_CART_COUNT_CHANGED, STORE_MSG_VARIANTS_RESOLVED};
    // Current and target both start at 0, so the list begins hidden and the first OnRenderDone
    // takes the refill branch and starts the slide in.
    MathSpring m_slide = {kSlideSmooth, 0, 0, 0};
    u32 m_category = kCategoryNone;
    // Outlives the tiles: a refill destroys them, and OnRenderDone hands this value to the new
    // ones. -1 means that nothing is selected.
    i32 m_selectedItem = -1;
    Coord2f m_size = {0, 0};
};

void CStoreProductList::OnCreate(void *) {
    if (const FrameId view =
            FrameCreate(m_frameId, 0x20300, STORE_PRODUCT_LIST_CHILD_VIEW, UiCtlViewProc, nullptr, nullptr)) {
        CtlViewSetHeader(view, 0x300, StoreProductListHeaderProc, nullptr);
        CtlViewSetPage(view, 0x300, CtlFrameListProc, nullptr);
        // The sort function asks the tiles for their item numbers, so it suits only lists whose
        // items answer STORE_TILE_MSG_GET_ITEM.
        if (const FrameId items = Items())
            CtlFrameListSetSortFunc(items, StoreProductOrder);
    }
    FrameRegisterMsg(m_frameId, FRAME_MSG_RENDER_DONE);
    for (u32 msgId : kMsgs)
        FrameRegisterMsg(m_frameId, msgId);
}

// Rebuilds the tiles from m_category and leaves the scroll position at the top. Before the first
// page is known it does nothing, so a cart or variant message that comes early is harmless to the
// empty list.
void CStoreProductList::Refill() {
    if (m_category == kCategoryNone)
        return;
    const FrameId items = Items();
    if (!items)
        return;
    CtlFrameListClear(items);
    CtlViewSetVScrollPos(View(), 0);
    const StoreCategory category = ConstStoreGetCategory(m_category);
    // The category's last pointer is part of the range, hence <=. The item's id serves both as the
    // child code, by which SendToItems walks the list, and as the tile's create parameter.
    for (const StoreConst *const *p = category.first; p <= category.last; ++p)
        if (StoreShopCartIsListed((*p)->id))
            CtlFrameListAddItem(items, 0x300, (*p)->id, StoreProductTileProc, Word((*p)->id));
    FrameSendMsg(Header(), STORE_PRODUCT_LIST_HEADER_MSG_SET, Word(m_category), nullptr);
}

// Only notes the new page and starts the slide out; the old tiles stay until OnRenderDone finds
// the list hidden and refills it. A page that changes again during the slide just replaces
// m_category, so the refill shows the latest one.
void CStoreProductList::OnStateChanged(u32 page) {
    if (page >= ConstStoreGetCategoryCount()) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StoreProductList: no store page %u", page);
        return;
    }
    if (page == m_category)
        return;
    m_category = page;
    // When the target is already 0 the list is hidden or on its way out, and the next refill will
    // pick up the new page. The header is therefore told to fade out only once for each slide.
    if (m_slide.target != 0) {
        m_slide.target = 0;
        FrameSendMsg(Header(), STORE_PRODUCT_LIST_HEADER_MSG_SET, Word(kCategoryNone), nullptr);
    }
}

void CStoreProductList::OnRenderDone(void *data) {
    // The message carries the frame time as a float; without data the spring is stepped by 0.
    const float dt = data ? *static_cast<const float *>(data) : 0;
    MathDampedSpring(&m_slide, dt);
    // The turning point of the slide. Setting the target to 1 first makes this branch run once for
    // each slide out. For example, a current value of 0.009 with target 0 refills the list and
    // sends it back up, while 0.02 waits for another frame.
    if (m_slide.target == 0 && m_slide.current < kSlideOut) {
        m_slide.target = 1;
        Refill();
        // The tiles were created just now and have missed any earlier STORE_MSG_SELECT, so the
        // remembered item is sent to them. The -1 of no selection becomes 0xFFFFFFFF and matches
        // no valid item.
        i32 selected = m_selectedItem;
        SendToItems(Items(), STORE_TILE_MSG_SELECT, Word(u32(selected)), kSelectItems);
    }
    PlaceList();
}

bool CStoreProductList::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    const u32 msgId = hdr->msgId;
    // The second half of the test makes sure that an instance exists before it is fetched. On
    // false the message is not taken here and *answer is left untouched.
    if (!IsStoreMsg(msgId, {STORE_MSG_CART_LINE_ADDED, STORE_MSG_STATE_CHANGED, STORE_MSG_SELECT,
                            STORE_MSG_CART_LINE_REMOVED, STORE_MSG_CART_COUNT_CHANGED, STORE_MSG_VARIANTS_RESOLVED}) ||
        !hdr->param || !*hdr->param)
        return false;
    CStoreProductList *self = UiCtlInstancePtr<CStoreProductList>(hdr);
    switch (msgId) {
    case STORE_MSG_STATE_CHANGED:
        if (msgData)
            self->OnStateChanged(*static_cast<const u32 *>(msgData));
        break;
    case STORE_MSG_SELECT:
        if (msgData)
            self->m_selectedItem = *static_cast<const i32 *>(msgData);
        break;
    case STORE_MSG_VARIANTS_RESOLVED:
        // Which items are listed may differ by variant, so the tiles are rebuilt; unlike the cart
        // case below, the list goes back to the top.
        self->Refill();
        break;
    default: {
        // A cart change refills the list where the player had scrolled it.
        CtlScrollState scroll = {};
        // Has to be read before Refill, which sets the scroll position to 0.
        if (const FrameId view = self->View())
            CtlViewGetVScroll(view, &scroll);
        self->Refill();
        if (const FrameId view = self->View())
            CtlViewSetVScrollPos(view, scroll.pos);
        break;
    }
    }
    *answer = 0;
    return true;
}

// ---- list header --------------------------------------------------------------------------------

constexpr u32 kHeaderTexts[] = {32943, 32944};
constexpr u32 kHeaderStyle = 8;

// A plain procedure without an instance: its state is all in its two children, the text with code
// 0 and the marker with code 1.
int HeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const FrameId text = FrameCreate(id, 0x300, 0, CtlTextProc, nullptr, nullptr);
        FrameSetTextStyle(text, kHeaderStyle);
        // Starts invisible because no category is known yet; the first valid category message
        // fades it in.
        FrameSetOpacity(text, 0);
        MakeMarker(id, 1);
        break;
    }
    case STORE_PRODUCT_LIST_HEADER_MSG_SET: {
        const FrameId text = FrameGetChild(id, 0);
        // The category is packed into the pointer value itself. Category 0 is valid, so msgData
        // must be neither tested for null nor followed.
        const u32 category = WordOf(msgData);
        if (category == kCategoryNone) {
            // The old words stay in the text while it fades, and are replaced only when the next
            // category arrives.
            FrameFade(text, 1, 0, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
        } else if (category < std::size(kHeaderTexts)) {
            CtlTextSetCodedText(text, TextEncodeId(kHeaderTexts[category]));
            FrameFade(text, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
        } else {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StoreProductListHeader: no store page %u", category);
        }
        return 0;
    }
    case FRAME_MSG_SIZE: {
        // The marker at the left, the text beside it.
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        const float h = size->clientSize.y, g = FrameGetTextHeight(id) / 2;
        Place(FrameGetChild(id, 1), 0, (h - kMarkerSide) / 2, kMarkerSide, kMarkerSide);
        Place(FrameGetChild(id, 0), kMarkerSide + g, 0, size->clientSize.x - kMarkerSide - g, h);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        const float g = FrameGetTextHeight(id) / 2;
        // Adds the same marker width and gap that FRAME_MSG_SIZE takes away, so a header of its
        // measured width leaves the text the room it asked for. A wider offer is taken whole.
        const Coord2f text = Measure(FrameGetChild(id, 0));
        *measure->size = {std::max(measure->available.x, kMarkerSide + g + text.x),
                          std::max({text.y, kMarkerSide, FrameGetTextHeight(id)})};
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- product tile -------------------------------------------------------------------------------

constexpr u32 kTileNameStyle = 1;
constexpr float kTilePicture = 128;
constexpr float kTilePictureWide = 200;

class CStoreProductTile : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override {
        FrameUnregisterMsg(m_frameId, STORE_MSG_FILE_READY);
        FrameUnregisterMsg(m_frameId, STORE_MSG_SELECT);
    }
    void OnMouseTrack(void *data) override {
        // The release of the left button over the tile.
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        // Button 0 is the left one; a release outside the tile counts as no click, so the player
        // can drag off it to cancel.
        if (mouse->button == 0 && mouse->inside)
            Click();
    }
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    bool Compact() const { return FrameTestStyles(m_frameId, STORE_TILE_STYLE_COMPACT) != 0; }
    // Keeps the proportions of the item's picture area at a fixed width. An area of 185 x 256 at
    // width 128 gives a height of 128 * 256 / 185, about 177; at the wide tile's 200 it gives
    // about 277. A square area gives 128 x 128. An invalid item gets the 256 x 256 area, so there
    // is no division by zero.
    Coord2f PictureSize() const {
        const float width = FrameTestStyles(m_frameId, STORE_TILE_STYLE_WIDE) ? kTilePictureWide : kTilePicture;
        const Coord2f area = StoreTilePictureArea(m_item);
        return {width, width * area.y / area.x};
    }
    void ApplyPicture();
    void Select(u32 item);
    void Click();

    // Either below STORE_ITEMS or STORE_ITEM_NONE once OnCreate has run. The other methods test it
    // before reading the item's constants.
    u32 m_item = STORE_ITEM_NONE;
};

// A bad item number still makes a tile, with an empty name and picture and no reaction to clicks,
// so the list around it keeps working.
void CStoreProductTile::OnCreate(void *data) {
    m_item = CreateWord(data);
    if (m_item >= STORE_ITEMS) {
        LogMsg(LOG_TYPE_ERROR, "StoreProductTile: no store item %u", m_item);
        m_item = STORE_ITEM_NONE;
    }
    const StoreConst *item = m_item < STORE_ITEMS ? ConstStoreGet(m_item) : nullptr;
    const FrameId name = FrameCreate(m_frameId, 0x4300, STORE_TILE_CHILD_NAME, CtlTextProc,
                                     item ? const_cast<char16_t *>(TextEncodeId(item->text1)) : nullptr, nullptr);
    FrameSetTextStyle(name, kTileNameStyle);
    if (!Compact())
        MakeMarker(m_frameId, STORE_TILE_CHILD_MARKER);
    if (const FrameId picture = FrameCreate(m_frameId, 0x300, STORE_TILE_CHILD_PICTURE, CtlImgProc, nullptr,
                                            u"ImgItem")) {
        FrameAddClass(picture, StoreHoverFrameProc, 0);
        // The picture asks for hovering only; the left button is asked for by the tile itself
        // further down, whose OnMouseTrack handles the click.
        FrameSetMouseFlags(picture, FRAME_MOUSE_HOVER, 0);
    }
    // The picture child must exist by now, since ApplyPicture sends the image to it. If the file
    // is not ready, STORE_MSG_FILE_READY does this later.
    if (item && StoreFileIsReady(item->file1))
        ApplyPicture();
    FrameRegisterMsg(m_frameId, STORE_MSG_FILE_READY);
    FrameRegisterMsg(m_frameId, STORE_MSG_SELECT);
    FrameSetMouseFlags(m_frameId, FRAME_MOUSE_LEFT, 0);
}

void CStoreProductTile::ApplyPicture() {
    if (m_item >= STORE_ITEMS || !FileHasDefaultArchive())
        return;
    const StoreConst *item = ConstStoreGet(m_item);
    HGrMaterial material = StoreMaterialFromArt(item->file1, FALSE);
    const Coord2f area = StoreTilePictureArea(m_item);
    // The area is counted in texels of a 256-texel square, and the second member is the share of
    // the texture to show: 185 x 256 gives {0.72, 1} and 230 x 230 gives {0.90, 0.90}.
    const CtlImgImage image = {material, {area.x / 256, area.y / 256}, {0, 0}, area};
    FrameSendMsg(FrameGetChild(m_frameId, STORE_TILE_CHILD_PICTURE), CTL_IMG_MSG_SET_IMAGE,
                 const_cast<CtlImgImage *>(&image), nullptr);
    HandleCloseSafe(material);
}

// Can be called again with the same item: the selection frame is made only if it is missing and
// destroyed only if it is there. Compact tiles never show one.
void CStoreProductTile::Select(u32 item) {
    if (Compact())
        return;
    const FrameId mark = FrameGetChild(m_frameId, STORE_TILE_CHILD_SELECTION);
    // The range test keeps a tile without a valid item from being marked when the selection is no
    // item either.
    if (item == m_item && m_item < STORE_ITEMS) {
        if (!mark)
            if (const FrameId made =
                    FrameCreate(m_frameId, 0x1380, STORE_TILE_CHILD_SELECTION, UiCtlAnimSelectionProc, nullptr, nullptr))
                FrameSetLayer(made, 1);
    } else if (mark) {
        FrameDestroy(mark);
    }
}

void CStoreProductTile::Click() {
    if (m_item >= STORE_ITEMS)
        return;
    // Both values are copied before the first broadcast, so the second does not depend on what the
    // handlers of the first did to this tile. The messages carry addresses, which the receivers
    // read during the call.
    u32 page = ConstStoreGet(m_item)->category, item = m_item;
    StorePlayClick();
    // The page goes out before the selection.
    FrameBroadcastMsg(STORE_MSG_GO_TO_PAGE, &page, nullptr);
    FrameBroadcastMsg(STORE_MSG_SELECT, &item, nullptr);
}

void CStoreProductTile::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float w = size->clientSize.x, h = size->clientSize.y, g = FrameGetTextHeight(m_frameId) / 2;
    const Coord2f picture = PictureSize();
    const FrameId name = FrameGetChild(m_frameId, STORE_TILE_CHILD_NAME);
    const FrameId pictureFrame = FrameGetChild(m_frameId, STORE_TILE_CHILD_PICTURE);
    if (Compact()) {
        // The picture above the name.
        Place(pictureFrame, (w - picture.x) / 2, h - picture.y, picture.x, picture.y);
        // The height is kept at 0 or more for a tile shorter than its picture and gap: a height of
        // 120 with a picture of 128 and a gap of 8 would give -16.
        Place(name, 0, 0, w, std::max(0.0f, h - picture.y - g));
    } else {
        // The marker at the left, the picture beside it, the name under the picture.
        const float x = kMarkerSide + g;
        Place(FrameGetChild(m_frameId, STORE_TILE_CHILD_MARKER), 0, h - kMarkerSide, kMarkerSide, kMarkerSide);
        Place(pictureFrame, x, h - picture.y, picture.x, picture.y);
        Place(name, x, 0, w - x, std::max(0.0f, h - picture.y - g));
    }
    Place(FrameGetChild(m_frameId, STORE_TILE_CHILD_SELECTION), 0, 0, w, h);
}

void CStoreProductTile::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    const float g = FrameGetTextHeight(m_frameId) / 2;
    const Coord2f picture = PictureSize();
    const float x = Compact() ? 0 : kMarkerSide + g;
    // The name is measured within the picture's width, so a long one counts with the height it
    // needs there. The sum below mirrors OnSize: name at the bottom, gap, picture on top.
    const Coord2f name = Measure(FrameGetChild(m_frameId, STORE_TILE_CHILD_NAME), picture.x);
    *measure->size = {x + std::max(picture.x, name.x), picture.y + g + name.y};
}

bool CStoreProductTile::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    const u32 msgId = hdr->msgId;
    if (!IsStoreMsg(msgId, {STORE_MSG_FILE_READY, STORE_MSG_SELECT, STORE_TILE_MSG_GET_ITEM, STORE_TILE_MSG_SELECT}) ||
        !hdr->param || !*hdr->param)
        return false;
    CStoreProductTile *self = UiCtlInstancePtr<CStoreProductTile>(hdr);
    switch (msgId) {
    case STORE_MSG_FILE_READY:
        // The message names a file, not an item, so each tile compares it with its own picture
        // file.
        if (msgData && self->m_item < STORE_ITEMS && *static_cast<const u32 *>(msgData) == ConstStoreGet(self->m_item)->file1)
            self->ApplyPicture();
        break;
    case STORE_MSG_SELECT:
        if (msgData)
            self->Select(*static_cast<const u32 *>(msgData));
        break;
    // The same selection as STORE_MSG_SELECT but packed differently: here the item number is the
    // pointer value, there the pointer leads to it. The list sends this form to its new tiles.
    case STORE_TILE_MSG_SELECT:
        self->Select(WordOf(msgData));
        break;
    // Used by StoreProductOrder. A tile without a valid item answers STORE_ITEM_NONE, which sorts
    // behind the known items.
    case STORE_TILE_MSG_GET_ITEM:
        if (result)
            *static_cast<u32 *>(result) = self->m_item;
        break;
    default:
        break;
    }
    *answer = 0;
    return true;
}

// ---- offer banner -------------------------------------------------------------------------------

constexpr u32 kTextNone = 0;
constexpr u32 kGold = 0xFFFFBA00u;
constexpr u32 kWhite = 0xFFFFFFFFu;
constexpr u32 kFillerArt = 296965;
constexpr u32 kTitleStyle = 9;

struct OfferKind {
    u32 title;
    u32 text;
    u32 colour;
    u32 style;
    u32 art;
};
// Indexed by offer kind. HasTab and StoreBannerLayout go by the same numbers, so a new row needs a
// look at both. A text of kTextNone leaves its label empty, and art 0, as for kind 3, leaves the
// picture unset.
constexpr OfferKind kOffers[STORE_OFFER_KINDS] = {
    {kTextNone, kTextNone, kWhite, 9, 337049}, {78769, 78771, kWhite, 9, 347722},
    {80948, 80949, kWhite, 9, 341300},         {78770, 78772, kWhite, 9, 0},
    {kTextNone, 88095, kWhite, 10, 352364},    {kTextNone, 88928, kWhite, 9, 353690},
    {kTextNone, 89037, kWhite, 9, 354847},     {kTextNone, 90035, kWhite, 9, 357498},
    {kTextNone, 92286, kWhite, 9, 361133},     {kTextNone, 92295, kWhite, 9, 368340},
    {93367, 92304, kWhite, 10, 353690},        {kTextNone, 93056, kWhite, 9, 365004},
    {kTextNone, 94066, kWhite, 9, 369093},     {kTextNone, 94706, kGold, 9, 369569},
    {kTextNone, 94706, kGold, 9, 369567},      {kTextNone, 94706, kGold, 9, 369559},
    {94703, 94699, kGold, 9, 369565},          {94704, 94699, kGold, 9, 369563},
    {94705, 94699, kGold, 9, 369561},          {kTextNone, 96305, kWhite, 9, 371688},
    {kTextNone, 97690, kWhite, 9, 373561},     {kTextNone, 97841, kWhite, 9, 375812},
};

// Leaves the tab to kinds 2 and 3 and to those above 21. Kind 0 passes too, but its banner returns
// from OnCreate before asking.
bool HasTab(u32 kind) {
    return kind != 1 && !(kind >= 4 && kind <= 21);
}

// Art of the archive on a picture child, size x size of the art's texels.
void SetArt(FrameId picture, u32 art, float width, float height) {
    // Does nothing for art 0, a missing child or a missing archive, so callers can pass the
    // table's art on without testing it.
    if (!picture || !art || !FileHasDefaultArchive())
        return;
    HGrMaterial material = StoreMaterialFromArt(art, FALSE);
    const CtlImgImage image = {material, {1, 1}, {0, 0}, {width, height}};
    FrameSendMsg(picture, CTL_IMG_MSG_SET_IMAGE, const_cast<CtlImgImage *>(&image), nullptr);
    HandleCloseSafe(material);
}

FrameId MakeBannerText(FrameId banner, u32 code, u32 text, u32 colour, u32 style) {
    const FrameId label = FrameCreate(banner, 0x4300, code, CtlTextProc,
                                      text ? const_cast<char16_t *>(TextEncodeId(text)) : nullptr, nullptr);
    FrameSetTextStyle(label, style);
    FrameSetLayer(label, 1);
    // Takes the address of the parameter, this function's own copy of the colour.
    CtlTextSetColor(label, &colour);
    FrameSendMsg(label, CTL_TEXT_MSG_SET_TEXT_FLAGS, Word(FRAME_TEXT_SHADOW), nullptr);
    return label;
}

class CStoreOfferBanner : public UiCtlHandler {
public:
    void OnCreate(void *data) override;
    void OnMouseTrack(void *data) override {
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        if (mouse->button == 0 && mouse->inside)
            Click();
    }
    void OnNotify(void *data) override {
        // The tab is a button of the banner.
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (notify->controlId == STORE_BANNER_CHILD_TAB && notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            Click();
    }
    void OnSize(void *data) override;
    void OnMeasure(void *data) override {
        auto *measure = static_cast<FrameMsgMeasure *>(data);
        Coord2f screen;
        FrameGetScreenSize(&screen);
        *measure->size = {screen.x, Measure(FrameGetChild(m_frameId, STORE_BANNER_CHILD_PICTURE)).y};
    }

    void Click() {
        StorePlayClick();
        // Clicks on the banner and on its tab both end here, so the owner gets one kind of
        // notification, with the offer kind packed into the pointer value.
        FrameNotify(m_frameId, STORE_BANNER_NOTIFY_CLICK, Word(m_kind), nullptr);
    }

    u32 m_kind = 0;
};

void CStoreOfferBanner::OnCreate(void *data) {
    m_kind = CreateWord(data);
    // Kind 0 is an empty banner: no children and no mouse flags, hence no clicks. OnSize stops at
    // the same test.
    if (m_kind == 0)
        return;
    // A kind beyond the table gets a null offer and so a banner with no art and empty white texts,
    // instead of a read past the table's end.
    const OfferKind *offer = m_kind < STORE_OFFER_KINDS ? &kOffers[m_kind] : nullptr;
    const FrameId id = m_frameId;
    const FrameId picture = FrameCreate(id, 0x300, STORE_BANNER_CHILD_PICTURE, CtlImgProc, nullptr, nullptr);
    SetArt(picture, offer ? offer->art : 0, 1024, 256);
    for (u32 code : {STORE_BANNER_CHILD_FILL_LEFT, STORE_BANNER_CHILD_FILL_RIGHT}) {
        const FrameId filler = FrameCreate(id, 0x300, code, CtlImgProc, nullptr, nullptr);
        // The fillers go to layer -1 and the texts and tab to layer 1, while the picture keeps its
        // default layer.
        FrameSetLayer(filler, -1);
        SetArt(filler, kFillerArt, 64, 64);
    }
    MakeBannerText(id, STORE_BANNER_CHILD_TITLE, offer ? offer->title : kTextNone, kWhite, kTitleStyle);
    MakeBannerText(id, STORE_BANNER_CHILD_TEXT, offer ? offer->text : kTextNone, offer ? offer->colour : kWhite,
                   offer ? offer->style : kTitleStyle);
    if (HasTab(m_kind)) {
        const FrameId tab = FrameCreate(id, 0x300, STORE_BANNER_CHILD_TAB, StoreTextTabProc, nullptr, nullptr);
        FrameSetLayer(tab, 1);
        // The tab does not ask for the left button itself; without this flag its OnMouseTrack
        // would not see the click it passes on.
        FrameSetMouseFlags(tab, FRAME_MOUSE_LEFT, 0);
    }
    FrameSetMouseFlags(id, FRAME_MOUSE_LEFT, 0);
}

void CStoreOfferBanner::OnSize(void *) {
    if (m_kind == 0)
        return;
    Coord2f screen;
    FrameGetScreenSize(&screen);
    const float s = screen.x;
    const FrameId picture = FrameGetChild(m_frameId, STORE_BANNER_CHILD_PICTURE);
    const Coord2f pic = Measure(picture);
    // The picture is centred and the fillers take the rest: a screen of 1920 and a picture of 1024
    // leave 448 on each side, the right filler starting at 1472.
    const float side = (s - pic.x) / 2;
    Place(picture, side, 0, pic.x, pic.y);
    Place(FrameGetChild(m_frameId, STORE_BANNER_CHILD_FILL_LEFT), 0, 0, side, pic.y);
    Place(FrameGetChild(m_frameId, STORE_BANNER_CHILD_FILL_RIGHT), side + pic.x, 0, side, pic.y);
    const FrameId text = FrameGetChild(m_frameId, STORE_BANNER_CHILD_TEXT);
    const FrameId title = FrameGetChild(m_frameId, STORE_BANNER_CHILD_TITLE);
    const FrameId tab = FrameGetChild(m_frameId, STORE_BANNER_CHILD_TAB);
    // The text box's width decides the heights of its texts.
    StoreBannerPlaces places = {};
    // The first of two passes. The text width depends only on the kind and the picture's width, so
    // zeros will do for the other sizes; the positions of this pass are not used.
    if (!StoreBannerLayout(m_kind, s, pic.x, pic.y, 0, 0, 0, 0, &places))
        return;
    const float a = places.textWidth;
    const float t = Measure(text, a).y, u = Measure(title, a).y, w = Measure(tab).x;
    // The second pass has the heights measured at that width and gives the final positions. Its
    // result needs no test, as the kind has already been accepted.
    StoreBannerLayout(m_kind, s, pic.x, pic.y, FrameGetTextHeight(m_frameId), t, u, w, &places);
    Place(text, places.text.x, places.text.y, a, t);
    Place(title, places.title.x, places.title.y, a, u);
    const Coord2f tabSize = Measure(tab);
    Place(tab, places.tab.x, places.tab.y, tabSize.x, tabSize.y);
}

// ---- text tab -----------------------------------------------------------------------------------

constexpr u32 kTabText = 80950;
constexpr u32 kTabArt = 341298, kTabArtOver = 341296;
constexpr float kTabMinWidth = 120;

class CStoreTextTab : public UiCtlHandler {
public:
    void OnCreate(void *) override {
        const FrameId text = FrameCreate(m_frameId, 0x4300 | CTL_TEXT_STYLE_ALIGN_VCENTER, 0, CtlTextProc,
                                         const_cast<char16_t *>(TextEncodeId(kTabText)), nullptr);
        // Clears all mouse flags of the label, so that the pointer works on the tab and not on the
        // text covering it.
        FrameSetMouseFlags(text, 0, 0xFFFFFFFFu);
    }
    void OnPaint(void *data) override {
        const auto *paint = static_cast<const FrameMsgPaint *>(data);
        if (!(paint->dirtyLayers & (1u << 5)))
            return;
        const Rect2f &f = paint->frame;
        // The art reaches beyond the frame on all four sides. A frame of 120 x 20 is drawn as 154
        // x 54, though OnMeasure reports only the 120 x 20.
        const Rect2f rect = {f.x0 - 9, f.y0 - 12, f.x1 + 25, f.y1 + 22};
        const Rect2f corners = {16.6667f, 12, 34.3333f, 12};
        char16_t art[3];
        FileMakeArchivePath(FrameIsMouseOver(m_frameId) ? kTabArtOver : kTabArt, art);
        const Coord2u dims = {64, 64};
        FrameAddArtFrame(m_frameId, &rect, &corners, art, &dims, 7, 18, 5, nullptr);
    }
    // OnPaint chooses the art by whether the mouse is over the tab, so the content has to be
    // redrawn when that changes.
    void OnMouseOver(void *) override { FrameInvalidateContent(m_frameId); }
    void OnMouseTrack(void *data) override {
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        // Sends a button's click id although the tab is no button control; the banner's OnNotify
        // looks for just this id from its tab.
        if (mouse->button == 0 && mouse->inside)
            FrameNotify(m_frameId, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    void OnMeasure(void *data) override {
        auto *measure = static_cast<FrameMsgMeasure *>(data);
        const Coord2f text = Measure(FrameGetChild(m_frameId, 0));
        *measure->size = {std::max(kTabMinWidth, text.x), std::max(text.y, FrameGetTextHeight(m_frameId))};
    }
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        Place(FrameGetChild(m_frameId, 0), 0, 0, size->clientSize.x, size->clientSize.y);
    }
};

// ---- start page lists ---------------------------------------------------------------------------

constexpr u32 kStartList0[] = {67, 63, 64, 0, 1, 2, 3, 4, 5, 31, 32, 33, 34, 35,
                               36, 65, 7, 8, 9, 10, 11, 12, 66, 14, 16, 17, 18};
constexpr u32 kFeaturedSlots = 6;
struct Featured {
    u32 offer;  // 0: the row when no other matches
    u32 items[kFeaturedSlots];
};
// Searched from the top, so an earlier row wins when several offers are active. The row with offer
// 0 must stay last: it is the fallback and also what ends the search.
constexpr Featured kFeatured[] = {
    {0x800, {87, 49, 50, 51, 52, 53}},   {0x1000, {70, 79, 98, 100, 100, 100}},
    {0x2000, {19, 61, 87, 89, 58, 49}},  {0x4000, {59, 58, 87, 89, 61, 19}},
    {0x10000, {19, 87, 88, 89, 61, 58}}, {0, {61, 58, 49, 87, 89, 19}},
};
// Styles of the tiles in each start list, indexed by list number. A tile reads its layout, compact
// or wide, from its own styles.
constexpr u32 kListStyles[STORE_START_LISTS] = {0x6300, 0x2300};

}  // namespace

// ---- public -------------------------------------------------------------------------------------

u32 StoreProductSortKey(u32 index) {
    // Indexed by item number; a smaller key belongs to an earlier place. Keys are not unique:
    // items 0, 31 and 64 all have key 2.
    static constexpr u8 kKeys[STORE_ITEMS] = {
        2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0,  10,
        99, 99, 99, 99, 99, 99, 99, 38, 39, 40, 41, 2,  3,  4,  5,  6,  7,  50, 50, 50,
        50, 50, 50, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 29, 50, 20, 21,
        22, 11, 61, 1,  2,  3,  4,  1,  30, 31, 0,  36, 37, 0,  45, 46, 0,  32, 33, 0,
        40, 41, 42, 0,  43, 44, 0,  23, 24, 25, 38, 39, 0,  47, 48, 0,  34, 35, 0,  0,
    };
    // An index outside the table gets the largest u32, above every key in it.
    return index < STORE_ITEMS ? kKeys[index] : 0xFFFFFFFFu;
}

// Tells only whether a's key is greater than b's: 1 if so, else 0, also for equal keys. It is not
// a three-way comparison. Both numbers start as STORE_ITEM_NONE, so a frame that does not answer
// is ordered like an invalid item.
int StoreProductOrder(FrameId a, FrameId b) {
    u32 itemA = STORE_ITEM_NONE, itemB = STORE_ITEM_NONE;
    FrameSendMsg(a, STORE_TILE_MSG_GET_ITEM, nullptr, &itemA);
    FrameSendMsg(b, STORE_TILE_MSG_GET_ITEM, nullptr, &itemB);
    return StoreProductSortKey(itemA) > StoreProductSortKey(itemB);
}

Coord2f StoreTilePictureArea(u32 index) {
    if (index == 54)
        return {230, 230};
    // Also keeps an invalid index away from ConstStoreGet below. Item 56 is settled here, so its
    // kind has no say in its area.
    if (index == 56 || index >= STORE_ITEMS)
        return {256, 256};
    const u32 kind = ConstStoreGet(index)->value;
    if ((index >= 37 && index <= 42) || kind == 1 || kind == 3)
        return {185, 256};
    return {256, 256};
}

// Places the texts by shares of the picture size, with y counted upwards. a is the text box's
// width, e the distance from its right edge to the picture's right edge, and f the height of the
// text's top edge as a share of h. The result is cleared first, so kind 0 returns false with all
// places zero.
bool StoreBannerLayout(u32 kind, float s, float w, float h, float line, float textHeight, float titleHeight,
                       float tabWidth, StoreBannerPlaces *out) {
    *out = {};
    if (kind == 0)
        return false;
    float a = 0, e = 0, f = 0;
    switch (kind) {
    case 1: a = 0.375f * w, e = 0.95f * w - a, f = 0.85f; break;
    case 2:
    // With s = 1920, w = 1024 and h = 256, a is about 290 and e about 51, so x is 448 + 1024 - 290
    // - 51, about 1131. The text's top edge lies at 0.6 * 256 = 153.6.
    case 3: a = 0.33333f * w - 0.05f * w, e = 0.05f * w, f = 0.6f; break;
    case 4: a = 0.6f * w, e = 0.4f * w, f = 0.6f; break;
    case 5: a = 0.35f * w, e = 0.375f * w - a, f = 0.37f; break;
    case 6: a = 0.35f * w, e = 0.375f * w - a, f = 0.47f; break;
    // Here e is negative, -0.16 * w: the box ends beyond the picture's right edge, by about 164
    // for a width of 1024.
    case 10: a = 0.75f * w, e = 0.59f * w - a, f = 0.45f; break;
    case 13: case 14: case 15: case 16: case 17: case 18:
        a = 0.4f * w, e = 0.425f * w - a, f = 0.47f;
        break;
    case 7: case 8: case 9: case 11: case 12: case 19: case 20: case 21:
        a = 0.35f * w, e = 0.375f * w - a, f = 0.5f;
        break;
    default: break;  // above 21: the box at the picture's right edge, without width
    }
    const float side = (s - w) / 2;
    const float x = side + w - a - e;
    out->textWidth = a;
    out->text = {x, f * h - textHeight};
    // The title hangs below the text. With text y 113.6, a title height of 30 and a line of 16 it
    // lands at 113.6 - 30 - 16 + 10 = 77.6.
    out->title = {x, out->text.y - titleHeight - line + 10};
    // Centres the tab on the text box and sets it two lines below the title's y. A tab wider than
    // the box sticks out equally on both sides.
    out->tab = {side + w - e - (tabWidth + a) / 2, out->title.y - 2 * line};
    return true;
}

int StoreProductListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreProductList>::Proc(hdr, msgData, result);
}

int StoreProductListHeaderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return HeaderProc(hdr, msgData, result);
}

int StoreProductTileProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreProductTile>::Proc(hdr, msgData, result);
}

int StoreOfferBannerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreOfferBanner>::Proc(hdr, msgData, result);
}

int StoreTextTabProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreTextTab>::Proc(hdr, msgData, result);
}

// Fills child 1 of the owner with list 0, the fixed row of items, or list 1, the featured items of
// the first matching offer. Another list number leaves both pointers null and fails the assertion.
void StoreStartFillList(FrameId owner, u32 list) {
    const u32 *itemCurrent = nullptr, *itemTerm = nullptr;
    if (list == 0) {
        itemCurrent = std::begin(kStartList0);
        itemTerm = std::end(kStartList0);
    } else if (list == 1) {
        const Featured *row = std::begin(kFeatured);
        while (row->offer && !StoreShopCartTestOffer(row->offer))
            ++row;
        itemCurrent = std::begin(row->items);
        itemTerm = std::end(row->items);
    }
    ASSERT(itemCurrent && itemTerm && "itemCurrent && itemTerm");
    const FrameId items = FrameGetChild(owner, 1);
    if (!items)
        return;
    CtlFrameListClear(items);
    for (; itemCurrent != itemTerm; ++itemCurrent) {
        const u32 index = *itemCurrent;
        // The range test must come first, since IsCurrentVariant reads the item's constants
        // unchecked. Numbers out of range are skipped, so a featured row may show fewer than six
        // tiles.
        if (index >= STORE_ITEMS || !IsCurrentVariant(index))
            continue;
        if (StoreShopCartIsListed(index))
            CtlFrameListAddItem(items, kListStyles[list], index, StoreProductTileProc, Word(index));
    }
}
