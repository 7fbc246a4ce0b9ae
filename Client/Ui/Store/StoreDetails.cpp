// The details page of one product: description with the product's pictures, price with offers,
// availability notice, the add button and, for skill-unlock packs, the item image and the pop-up
// list of the skills the pack unlocks.
#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreFile.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StoreProducts.h"
#include "Client/Ui/Store/StoreProductsPriv.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

using namespace storeprod;

namespace {

enum : u32 {
    TEXT_ADD = 32948,
    TEXT_PHONE = 71948,
    TEXT_NOTICE = 54242,
    TEXT_SKILLS = 54218,
};
constexpr u32 kNoticeColour = 0xFFFC423Bu;
constexpr u32 kTextStyle = 7;
// Show treats this store index apart from the others: on offer, its reduced price comes from
// StoreGetHalfListPrice and its list price becomes the regular one.
constexpr u32 kHalfPriceItem = 63;
constexpr u32 kImageTextureFlags = 48;
constexpr u32 kImageLayerFlags = 402;
constexpr float kImageSide = 128;
// Strip kept free at the right edge, on top of the usual gap, by both the description and the
// right-aligned controls.
constexpr float kRightFree = 30;
// Extra space between the description and the row with the skills button, item image and buttons;
// the skill list starts below it too.
constexpr float kSkillBand = 25;
// Private to this page, and the number is not unique: STORE_BUTTON_MSG_GLOW is 71 as well. Send it
// only to a frame known to have the StoreDetailsProc class.
constexpr u32 kMsgGetShown = 71;  // result: i32

// Compared with StoreConst::value to choose the page's text parameters and layout. Layout also
// falls back to KIND_OWN while no product is shown, which places the description alone.
enum : u32 {
    KIND_PLAIN = 0,
    KIND_PICTURE = 1,
    KIND_OWN = 2,
    KIND_SKILLS = 3,
};

// The web address of a description's link, URL_ID_NONE when the product has none.
unsigned LinkUrl(u32 item, u32 link) {
    // Link 1 depends on the account's territory and not on the product, so it is answered before
    // the table is searched.
    if (link == 1)
        return VcGetAccountTerritory() == 2 ? 49 : 48;
    // One range of store indexes, both ends included, with the pages of links 2 and 3; a page of 0
    // means there is none.
    struct Row {
        u32 first, last;
        unsigned link2, link3;
    };
    // The ranges do not overlap, so the order of the rows does not matter. Item 70, for example,
    // falls in 68 to 86: link 2 gives 50 and link 3 gives 0.
    static const Row kRows[] = {
        {58, 58, 41, 46}, {59, 59, 42, 46}, {60, 60, 43, 45}, {61, 61, 40, 0}, {62, 62, 44, 47},
        {68, 86, 50, 0},  {90, 99, 50, 0},  {87, 89, 51, 0},
    };
    for (const Row &row : kRows)
        if (item >= row.first && item <= row.last)
            return link == 2 ? row.link2 : link == 3 ? row.link3 : 0;
    return 0;
}

// Runs the details page around one store index, m_shownItem. Show sets that index and refills the
// child controls, then Layout arranges them, once to measure the height and once to place the
// frames. Cart and variant messages come in through ClassMsg and lead back to Show, so every
// refresh takes the same path. While picture files are missing, an update tick polls them and
// rebuilds the description as they arrive. Clicks and links of the children arrive in OnNotify.
class CStoreDetails : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override {
        // Mirrors the registrations of OnCreate; the tick is registered on demand, so it is
        // dropped only if m_ticking says it is still active.
        for (u32 msgId : kMsgs)
            FrameUnregisterMsg(m_frameId, msgId);
        if (m_ticking)
            FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE_TICK);
    }
    void OnUpdateTick(void *data) override;
    void OnNotify(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    // Null until the first successful Show, so callers must check the result.
    const StoreConst *Shown() const { return m_shownItem >= 0 ? ConstStoreGet(u32(m_shownItem)) : nullptr; }
    void Show(u32 index);
    void UpdateButtons();
    void SetDescription();
    void FollowVariant();
    void OnAdd();
    void OnLink(u32 link);
    // Lays the children out for the width (when place) and answers the height they need.
    float Layout(float width, float height, bool place);

    // Messages registered for the page's lifetime. ClassMsg names the same five in its own test,
    // so a new one has to be added in both places, or it is registered and then declined.
    static constexpr u32 kMsgs[] = {STORE_MSG_CART_LINE_ADDED, STORE_MSG_CART_LINE_REMOVED,
                                    STORE_MSG_CART_LINE_REPLACED, STORE_MSG_VARIANTS_RESOLVED,
                                    STORE_MSG_CART_COUNT_CHANGED};
    // Readiness of file1 to file4 of the shown product, in that order, as last answered by
    // StoreFileIsReady. Show takes the first reading and OnUpdateTick updates it.
    u32 m_fileReady[4] = {};
    // Store index of the product on the page, -1 before the first one.
    i32 m_shownItem = -1;
    // Filled by the skill list when Show sends it the product; SetDescription reads it for the
    // numbers in the text.
    StoreSkillCounts m_counts = {};
    // True while FRAME_MSG_UPDATE_TICK is registered, which keeps repeated Show calls from
    // registering it twice.
    bool m_ticking = false;
};

// Creates every child once, before any product is known. Show later fills, shows and hides them
// but creates none.
void CStoreDetails::OnCreate(void *) {
    const FrameId id = m_frameId;
    FrameCreate(id, 0x20302, STORE_DETAILS_CHILD_ADD, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_ADD)),
                nullptr);
    FrameCreate(id, 0x20302, STORE_DETAILS_CHILD_PHONE, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_PHONE)),
                nullptr);
    FrameCreate(id, 0x300, STORE_DETAILS_CHILD_IMAGE, CtlImgProc, nullptr, nullptr);
    const FrameId notice = FrameCreate(id, 0x301, STORE_DETAILS_CHILD_NOTICE, CtlTextProc,
                                       const_cast<char16_t *>(TextEncodeId(TEXT_NOTICE)), nullptr);
    FrameSetTextStyle(notice, kTextStyle);
    CtlTextSetColor(notice, &kNoticeColour);
    StorePrice price = {};
    price.currency = i32(StoreShopCartGet()->currency);
    const FrameId priceText = FrameCreate(id, 0x300, STORE_DETAILS_CHILD_PRICE, StorePriceTextProc, &price, nullptr);
    FrameSetTextStyle(priceText, kTextStyle);
    FrameCreate(id, 0x300, STORE_DETAILS_CHILD_CART_ICON, StoreCartIconProc, nullptr, nullptr);
    // The non-zero parameter makes this the icon of a cart that holds something; the one before it
    // gets null and is the empty cart.
    FrameCreate(id, 0x300, STORE_DETAILS_CHILD_CART_ICON_FILLED, StoreCartIconProc, Word(1), nullptr);
    FrameCreate(id, 0x300, STORE_DETAILS_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
    FrameCreate(id, 0x8301, STORE_DETAILS_CHILD_SKILLS_BUTTON, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_SKILLS)), nullptr);
    if (const FrameId skills = FrameCreate(id, 0x300, STORE_DETAILS_CHILD_SKILLS, StoreSkillListProc, nullptr, nullptr)) {
        // This class lets the list be closed like a dialog; the close arrives in OnNotify as
        // FRAME_NOTIFY_CLOSE.
        FrameAddClass(skills, UiCtlDlgProc, UI_CTL_DLG_CLOSE);
        // Layout gives the list the same area as the buttons and the image, so it needs a layer of
        // its own to cover them.
        FrameSetLayer(skills, 1);
    }
    for (u32 msgId : kMsgs)
        FrameRegisterMsg(id, msgId);
}

// Brings the buttons, price and notice in line with what the cart says about the product. It must
// run after m_shownItem or the cart changes.
void CStoreDetails::UpdateButtons() {
    if (m_shownItem < 0)
        return;
    const u32 item = u32(m_shownItem);
    const bool available = StoreShopCartAvailability(item) == STORE_AVAIL_YES;
    FrameEnable(Child(STORE_DETAILS_CHILD_ADD), available);
    FrameEnable(Child(STORE_DETAILS_CHILD_PHONE), available);
    // Visibility follows the listing and enabling follows availability, so this button can be
    // visible and disabled at once.
    FrameShow(Child(STORE_DETAILS_CHILD_PHONE), StoreShopCartIsListed(item) != FALSE);
    FrameShow(Child(STORE_DETAILS_CHILD_PRICE), available);
    const FrameId notice = Child(STORE_DETAILS_CHILD_NOTICE);
    // The notice explains why a product cannot be added; it is left out when the product is
    // already in the cart.
    if (available || StoreShopCartFind(item) >= 0) {
        FrameShow(notice, false);
    } else {
        CtlTextSetCodedText(notice, TextEncodeId(TEXT_NOTICE));
        FrameShow(notice, true);
    }
}

// Builds the description from the product's text with its picture files and name as parameters. It
// runs on Show and again when a file arrives, since setting the text anew is what brings the
// picture in.
void CStoreDetails::SetDescription() {
    const StoreConst *item = Shown();
    const FrameId description = Child(STORE_DETAILS_CHILD_DESCRIPTION);
    if (!item || !item->text3)
        return;
    const char16_t *name = TextEncodeId(item->text2);
    if (item->value == KIND_PLAIN || item->value == KIND_PICTURE) {
        CtlTextMlSetCodedText(description, TextEncode(item->text3, TEXT_PARAM_NUM_1, item->file1, TEXT_PARAM_NUM_2,
                                                      item->file2, TEXT_PARAM_NUM_3, item->file3, TEXT_PARAM_CODED_1,
                                                      name, 0));
    } else if (item->value == KIND_SKILLS) {
        // Here the numbers 3 to 5 carry the skill counts and file3 moves to number 6. With 10
        // basic and 5 further skills the text receives 15, 10 and 5.
        const u32 a = m_counts.basic, b = m_counts.further;
        CtlTextMlSetCodedText(description,
                              TextEncode(item->text3, TEXT_PARAM_NUM_1, item->file1, TEXT_PARAM_NUM_2, item->file2,
                                         TEXT_PARAM_NUM_3, a + b, TEXT_PARAM_NUM_4, a, TEXT_PARAM_NUM_5, b,
                                         TEXT_PARAM_NUM_6, item->file3, TEXT_PARAM_CODED_1, name, 0));
    }
}

// Puts a product on the page and also serves as the refresh when the same index is passed again. A
// refresh closes an open skill list, because the list is hidden on each call.
void CStoreDetails::Show(u32 index) {
    if (index >= STORE_ITEMS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StoreDetails: no store item %u to show", index);
        return;
    }
    // Refreshes pass the index already shown, so only a real change is logged.
    if (m_shownItem != i32(index))
        LogMsg(LOG_TYPE_DEBUG, "StoreDetails: store item %u shown", index);
    // Set before the calls below, because UpdateButtons and SetDescription read the product from
    // this field.
    m_shownItem = i32(index);
    UpdateButtons();
    const StoreConst *item = ConstStoreGet(index);
    const StoreShopCart *cart = StoreShopCartGet();

    StorePrice price = {};
    price.currency = i32(cart->currency);
    StoreGetListPrice(index, price.price);
    // The currency indexes price.price further down, so one outside the table must skip the offer
    // prices.
    const bool knownCurrency = cart->currency < STORE_CURRENCIES;
    if (knownCurrency && StoreShopCartIsOnOffer(index, FALSE)) {
        // For the other products the list price is already the reduced one, and the regular price
        // is worked out from it.
        if (index != kHalfPriceItem) {
            price.regular = StoreShopCartRegularPrice(price.price[cart->currency]);
        } else if (StoreShopCartIsOnOffer(kHalfPriceItem, TRUE)) {
            // The list price has to be saved as the regular one first, because the next call
            // overwrites price.price.
            price.regular = price.price[cart->currency];
            StoreGetHalfListPrice(index, price.price);
        }
    }
    // Both cart icons start hidden for each product, and Layout leaves no room for hidden
    // controls.
    FrameShow(Child(STORE_DETAILS_CHILD_CART_ICON_FILLED), false);
    FrameShow(Child(STORE_DETAILS_CHILD_CART_ICON), false);
    FrameSendMsg(Child(STORE_DETAILS_CHILD_PRICE), STORE_PRICE_TEXT_MSG_SET, &price, nullptr);

    const u32 files[4] = {item->file1, item->file2, item->file3, item->file4};
    // This first reading is the baseline: the tick then rebuilds the text only for files that
    // arrive later.
    for (unsigned i = 0; i < 4; ++i)
        m_fileReady[i] = StoreFileIsReady(files[i]);

    if (item->value == KIND_PLAIN || item->value == KIND_PICTURE) {
        SetDescription();
        FrameShow(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), false);
        FrameShow(Child(STORE_DETAILS_CHILD_IMAGE), false);
    } else if (item->value == KIND_SKILLS) {
        m_counts = {};
        // Must come before SetDescription, which puts the counts returned here into the text.
        FrameSendMsg(Child(STORE_DETAILS_CHILD_SKILLS), STORE_SKILL_LIST_MSG_FILL, Word(index), &m_counts);
        SetDescription();
        const FrameId button = Child(STORE_DETAILS_CHILD_SKILLS_BUTTON);
        // The list is hidden further down, so the button that opens it must not stay checked.
        CtlBtnSetCheck(button, false);
        FrameShow(button, true);
        const FrameId image = Child(STORE_DETAILS_CHILD_IMAGE);
        // Without the archive there is no texture to show.
        if (item->file4 && FileHasDefaultArchive()) {
            HGrMaterial material = StoreMaterialFromArtFlags(item->file4, kImageTextureFlags, kImageLayerFlags);
            const CtlImgImage shown = {material, {1, 1}, {0, 0}, {kImageSide, kImageSide}};
            FrameSendMsg(image, CTL_IMG_MSG_SET_IMAGE, const_cast<CtlImgImage *>(&shown), nullptr);
            // Gives up this function's own handle once the image control has received the
            // material.
            HandleCloseSafe(material);
        }
        FrameShow(image, true);
    }
    FrameShow(Child(STORE_DETAILS_CHILD_SKILLS), false);
    FrameInvalidateContent(m_frameId);
    FrameInvalidateSize(m_frameId);
    // The tick is started even if all files are ready; the first one then finds nothing to wait
    // for and unregisters itself.
    if (!m_ticking) {
        m_ticking = true;
        FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE_TICK);
    }
}

void CStoreDetails::OnUpdateTick(void *) {
    // The description's pictures appear once their files arrive.
    const StoreConst *item = Shown();
    if (!item)
        return;
    const u32 files[4] = {item->file1, item->file2, item->file3, item->file4};
    bool arrived = false, waiting = false;
    for (unsigned i = 0; i < 4; ++i) {
        // Skips files the product does not have and those already there. With file1 ready, file2
        // pending and the other two 0, only file2 is asked for.
        if (!files[i] || m_fileReady[i])
            continue;
        m_fileReady[i] = StoreFileIsReady(files[i]);
        arrived |= m_fileReady[i] != 0;
        waiting |= !m_fileReady[i];
    }
    // One rebuild covers all files that arrived in this tick.
    if (arrived)
        SetDescription();
    if (!waiting) {
        m_ticking = false;
        FrameUnregisterMsg(m_frameId, FRAME_MSG_UPDATE_TICK);
    }
}

// Moves the page to the shown product's counterpart after the language variant changes. Products
// are matched across variants by shop code within the same category.
void CStoreDetails::FollowVariant() {
    const StoreConst *shown = Shown();
    const u32 variant = StoreGetVariant();
    if (!shown || shown->region == variant)
        return;
    const u32 code = StoreItemGetShopCode(shown->id);
    const StoreCategory category = ConstStoreGetCategory(shown->category);
    // category.last points at the last entry, not past it, hence the <= in the loop. Region 0 fits
    // every variant, and the first match in category order wins.
    for (const StoreConst *const *p = category.first; p <= category.last; ++p)
        if (StoreItemGetShopCode((*p)->id) == code && ((*p)->region == variant || (*p)->region == 0)) {
            Show((*p)->id);
            return;
        }
    for (const StoreConst *const *p = category.first; p <= category.last; ++p)
        if ((*p)->region == shown->region || (*p)->region == 0) {
            Show((*p)->id);
            return;
        }
    // The catalogue has nothing of this language: the product stays.
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                    "StoreDetails: no product of category %u for language variant %u; store item %u stays",
                    unsigned(shown->category), variant, shown->id);
}

void CStoreDetails::OnAdd() {
    if (m_shownItem < 0)
        return;
    const u32 item = u32(m_shownItem);
    // The button is live only while the product can be added.
    if (StoreShopCartAvailability(item) != STORE_AVAIL_YES)
        return;
    const FrameId description = Child(STORE_DETAILS_CHILD_DESCRIPTION);
    // The fly picture uses the product's file1 and starts over the description.
    StoreDetailsFly fly = {ConstStoreGet(item)->file1, m_frameId, {0, 0}, {0, 0}};
    Rect2f screen = {}, page = {};
    FrameGetScreenRect(description, &screen);
    FrameGetScreenRect(m_frameId, &page);
    // Screen coordinates become page coordinates: a description at x 110 on a page at x 100 starts
    // the flight at 10.
    fly.pos = {screen.x0 - page.x0, screen.y0 - page.y0};
    fly.size = {screen.x1 - screen.x0, screen.y1 - screen.y0};
    // The parent's handler may destroy this page during the notification. The id is copied so that
    // validity can be tested without touching the object, and no member may be used until that
    // test has passed.
    const FrameId id = m_frameId;
    FrameNotify(id, STORE_DETAILS_NOTIFY_FLY, &fly, nullptr);
    if (!FrameIsValid(id))
        return;
    // The cart changes first, so that UpdateButtons reads the new availability.
    StoreShopCartAdd(item);
    UpdateButtons();
    StorePlayClick();
}

// Opens the page behind an anchor of the description. A missing product and a link without a page
// both come out as 0, which is logged and opens nothing.
void CStoreDetails::OnLink(u32 link) {
    const unsigned url = m_shownItem >= 0 ? LinkUrl(u32(m_shownItem), link) : 0;
    if (url == 0) {
        // The link comes from the description's text.
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StoreDetails: link %u of store item %d opens nothing",
                        link, int(m_shownItem));
        return;
    }
    UiOpenUrl(url);
}

void CStoreDetails::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 code = notify->controlId;
    // The description and the skill list send notifications of their own kinds, so they are
    // handled before the filter that lets only button clicks through.
    if (code == STORE_DETAILS_CHILD_DESCRIPTION) {
        if (notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            OnLink(WordOf(notify->notifyData));
        return;
    }
    if (code == STORE_DETAILS_CHILD_SKILLS) {
        if (notify->notifyId == FRAME_NOTIFY_CLOSE) {
            // Closing hides the list and keeps the frame, so the button can show it again. The
            // button's check is cleared too, since this close did not come from a click on it.
            FrameShow(Child(STORE_DETAILS_CHILD_SKILLS), false);
            CtlBtnSetCheck(Child(STORE_DETAILS_CHILD_SKILLS_BUTTON), false);
            if (notify->notifyParam)
                *static_cast<int *>(notify->notifyParam) = 1;
        }
        return;
    }
    if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
        return;
    switch (code) {
    case STORE_DETAILS_CHILD_ADD:
        OnAdd();
        break;
    case STORE_DETAILS_CHILD_PHONE:
        if (m_shownItem >= 0) {
            StoreShopCartSetPhoneItem(u32(m_shownItem));
            StorePlayClick();
        }
        break;
    case STORE_DETAILS_CHILD_SKILLS_BUTTON: {
        const FrameId skills = Child(STORE_DETAILS_CHILD_SKILLS);
        // Each click flips the list between shown and hidden.
        FrameShow(skills, !FrameIsShown(skills));
        FrameInvalidateSize(m_frameId);
        StorePlayClick();
        break;
    }
    default:
        break;
    }
}

// Measuring and placing share this one calculation, so the height asked for matches what is later
// used. The height parameter matters only when placing.
float CStoreDetails::Layout(float width, float height, bool place) {
    const StoreConst *item = Shown();
    const u32 kind = item ? item->value : KIND_OWN;
    // Half a text line is the gap used throughout, so the spacing grows with the font.
    const float g = FrameGetTextHeight(m_frameId) / 2;
    // Right edge of the content: with width 400 and a gap of 8 it is 362, which leaves the
    // description 354 wide.
    const float right = width - g - kRightFree;
    // Distances are measured down from the top; frames are placed with y upwards.
    auto put = [&](FrameId frame, float x, float down, Coord2f size) {
        // Turns a distance from the top into a bottom-based y: in a height of 300, a frame 50 high
        // placed 8 down gets y 242.
        if (place)
            Place(frame, x, height - down - size.y, size.x, size.y);
    };
    const FrameId description = Child(STORE_DETAILS_CHILD_DESCRIPTION);
    // The width is fixed first because the wrapped text's height depends on it; a page narrower
    // than its margins gives 0 instead of a negative width.
    const Coord2f descSize = {std::max(0.0f, right - g), Measure(description, std::max(0.0f, right - g)).y};
    put(description, g, g, descSize);
    float down = g + descSize.y;
    float bottom = down;
    // A column of controls at x (right-aligned to the right edge when x < 0), each only when shown.
    auto stack = [&](std::initializer_list<u32> codes, float x, float top) {
        float y = top;
        for (u32 code : codes) {
            const FrameId child = Child(code);
            if (!child || !FrameIsShown(child))
                continue;
            const Coord2f size = Measure(child);
            y += g;
            put(child, x < 0 ? right - size.x : x, y, size);
            y += size.y;
        }
        return y;
    };
    if (kind == KIND_PLAIN || kind == KIND_PICTURE) {
        if (kind == KIND_PICTURE) {
            const FrameId image = Child(STORE_DETAILS_CHILD_IMAGE);
            if (image && FrameIsShown(image)) {
                const Coord2f size = Measure(image);
                down += g;
                put(image, right - size.x, down, size);
                down += size.y;
            }
        }
        bottom = stack({STORE_DETAILS_CHILD_ADD, STORE_DETAILS_CHILD_PHONE, STORE_DETAILS_CHILD_NOTICE,
                        STORE_DETAILS_CHILD_PRICE, STORE_DETAILS_CHILD_CART_ICON,
                        STORE_DETAILS_CHILD_CART_ICON_FILLED},
                       -1, down);
    } else if (kind == KIND_SKILLS) {
        const float top = down + kSkillBand;
        const FrameId button = Child(STORE_DETAILS_CHILD_SKILLS_BUTTON);
        const Coord2f buttonSize = Measure(button);
        put(button, g, top, buttonSize);
        const float imageX = g + buttonSize.x + g;
        // The image takes a fixed square, so the column to its right keeps its place whether or
        // not a texture was set.
        put(Child(STORE_DETAILS_CHILD_IMAGE), imageX, top, {kImageSide, kImageSide});
        const float stackX = imageX + kImageSide + g;
        // Starting one gap higher cancels the gap stack adds first, so the first control lines up
        // with the tops of the button and the image.
        float y = stack({STORE_DETAILS_CHILD_ADD, STORE_DETAILS_CHILD_PHONE, STORE_DETAILS_CHILD_PRICE,
                         STORE_DETAILS_CHILD_CART_ICON, STORE_DETAILS_CHILD_CART_ICON_FILLED},
                        stackX, top - g);
        y = stack({STORE_DETAILS_CHILD_NOTICE}, stackX, y);
        // Three columns stand side by side, and the lowest one decides the height.
        bottom = std::max({y, top + buttonSize.y, top + kImageSide});
        // The pop-up covers the page below the band.
        if (place)
            Place(Child(STORE_DETAILS_CHILD_SKILLS), g, 0, right - g, std::max(0.0f, height - top));
    }
    return bottom + g;
}

void CStoreDetails::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    Layout(size->clientSize.x, size->clientSize.y, true);
}

void CStoreDetails::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    // If no width is offered, the description's own measured width is used, as Layout needs a
    // width to work out the height.
    const float width = measure->available.x > 0 ? measure->available.x : Measure(Child(STORE_DETAILS_CHILD_DESCRIPTION)).x;
    *measure->size = {width, Layout(width, 0, false)};
}

// Handles the messages the handler's virtual methods do not cover. It returns true with the answer
// 0 for those it takes and false for all others.
bool CStoreDetails::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    const u32 msgId = hdr->msgId;
    const bool local = msgId == STORE_MSG_CART_LINE_ADDED || msgId == STORE_MSG_CART_LINE_REMOVED ||
                       msgId == STORE_MSG_CART_LINE_REPLACED || msgId == STORE_MSG_VARIANTS_RESOLVED ||
                       msgId == STORE_MSG_CART_COUNT_CHANGED;
    // The header's parameter leads to the page's instance; without one there is nothing to act on
    // and the message is declined.
    if ((msgId != STORE_DETAILS_MSG_SHOW && msgId != kMsgGetShown && !local) || !hdr->param || !*hdr->param)
        return false;
    CStoreDetails *self = UiCtlInstancePtr<CStoreDetails>(hdr);
    switch (msgId) {
    case STORE_DETAILS_MSG_SHOW:
        self->Show(WordOf(msgData));
        break;
    case kMsgGetShown:
        if (result)
            *static_cast<i32 *>(result) = self->m_shownItem;
        break;
    case STORE_MSG_CART_LINE_REPLACED: {
        const auto *replace = static_cast<const StoreCartReplaceMsg *>(msgData);
        // Follows the replacement only if the replaced product is the one on the page; other cart
        // lines do not concern it.
        if (replace && self->m_shownItem >= 0 && replace->oldIndex == u32(self->m_shownItem))
            self->Show(replace->newIndex);
        break;
    }
    case STORE_MSG_VARIANTS_RESOLVED:
        self->FollowVariant();
        break;
    default:
        // Lines added or removed and count changes can alter prices and availability, so the same
        // product is shown again in full.
        if (self->m_shownItem >= 0)
            self->Show(u32(self->m_shownItem));
        break;
    }
    *answer = 0;
    return true;
}

}  // namespace

int StoreDetailsProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStoreDetails>::Proc(hdr, msgData, result);
}

i32 StoreDetailsGetShownItem(FrameId page) {
    i32 shown = -1;
    // The class test keeps the private message number from reaching a frame that gives it another
    // meaning. A null or foreign frame yields -1, the same as a page that shows nothing yet.
    if (page && FrameHasClass(page, StoreDetailsProc))
        FrameSendMsg(page, kMsgGetShown, nullptr, &shown);
    return shown;
}
