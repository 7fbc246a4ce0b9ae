// The phone payment page: its tiles and panels on springs, the offer query and the purchase, the
// panels' code field and links, and the information box.
#include "Client/Ui/Store/StorePhone.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsSetting.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/Store.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreLimits.h"
#include "Client/Ui/Store/StoreMsg.h"
#include "Client/Ui/Store/StorePagesPriv.h"
#include "Client/Ui/Store/StoreShopCart.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

using namespace storepage;

namespace {

// Lets the player pay for one store item by phone. Start resets the page for an item and shows two
// option tiles; a click on a tile runs Choose and Query, the answer arrives in OnInputEvent, and
// the panel of that option drops in. The panel collects a code and notifies the page, which sends
// the purchase. Four damped springs hold the positions of tiles and panels, and each rendered
// frame advances them and places the children. Options and offer kinds run crosswise: option 0
// asks for kind 1, option 1 for kind 0. Page and panels both read the chosen item from the shop
// cart.
enum : u32 {
    TEXT_WAIT = 41250,
    TEXT_BUY = 31,
    TEXT_CLOSE = 40,
    TEXT_TILE0 = 71949,
    TEXT_TILE1 = 71950,
    TEXT_OFFER_KIND0 = 63045,  // option 0's offer, with the text of kind 1
    TEXT_OFFER_KIND1 = 77599,  // option 1's offer, with the text of kind 0
    TEXT_INFO_LINK = 63256,
    TEXT_PANEL11 = 78153,
    TEXT_PANEL12 = 63046,
    TEXT_LINK1 = 63437,
    TEXT_LINK2 = 68152,
    TEXT_LINK3 = 63436,
    TEXT_INFO_OFFER = 63377,
};
// The fixed paragraphs of the information box, in display order. They take the child codes after
// STORE_PHONE_INFO_CHILD_TEXT, so a longer list needs further free codes there.
constexpr u32 kInfoTexts[] = {63426, 63427, 63433, 63434, 63435};

enum : u32 {
    ART_TILE0 = 329731,
    ART_TILE1 = 329733,
    ART_BULLET = 200559,
    ART_PHONE = 329739,
    ART_PROVIDER = 329737,
    ART_LOGO = 329735,
    ART_INFO = 327195,
};

// One past the last valid shop code; the page also uses it to mean that no item has been set.
constexpr u32 NET_SHOP_ITEMS = STORE_SHOP_ITEMS;
constexpr u32 kChildStyles = 0x300;
constexpr u32 kWaitStyles = 48;
constexpr u32 kBuyStyles = 0x20300;
constexpr u32 kCodeStyles = 0x800300;
constexpr u32 kInfoStyles = 48;
constexpr u32 kInfoCloseStyles = 0x26300;
constexpr u32 kPanelTextStyle = 7;
constexpr float kSmoothSeconds = 0.25f;
constexpr float kFadeSeconds = 0.25f;
constexpr float kTileSide = 128;
// Top edge of a panel about to drop in. The springs count y downwards, so a negative value lies
// above the screen.
constexpr float kPanelDropFrom = -1500;
// The two countries of the answer, by STORE_PHONE_COUNTRY_*.
const char16_t *const kCountries[] = {u"GB", u"DE"};

FrameId MakeMarkup(FrameId parent, u32 code, const char16_t *coded, u32 styles = kChildStyles) {
    return FrameCreate(parent, styles, code, CtlTextMlProc, const_cast<char16_t *>(coded), nullptr);
}

// Replaces the coded text of an existing markup child; a missing child is skipped, so callers can
// pass a lookup result directly.
void SetMarkup(FrameId frame, const char16_t *coded) {
    if (frame)
        FrameSendMsg(frame, CTL_TEXTML_MSG_SET_CODED_TEXT, const_cast<char16_t *>(coded), nullptr);
}

// A text of the answer: at most units units at byte offset, ended by the first 0.
std::u16string AnswerText(const u8 *answer, unsigned offset, unsigned units) {
    // The caller vouches that offset + 2 * units bytes can be read, since no length is passed in.
    // With units = 3 and the units 'D', 'E', 0 the result is "DE"; without a 0 the text ends after
    // the third unit.
    std::u16string text;
    for (unsigned i = 0; i < units; ++i) {
        const char16_t c = char16_t(LoadU16Le(answer + offset + 2 * i));
        if (!c)
            break;
        text += c;
    }
    return text;
}

// Places a child at x with its top edge at *top (y up), width w; *top moves below it and a gap.
void Stack(FrameId child, float x, float w, float *top, float gap) {
    // A hidden child takes neither height nor gap, so the children below it move up.
    if (!child || !FrameIsShown(child))
        return;
    // Height is measured at the final width because wrapped text grows taller as it gets narrower.
    // With *top = 300, a height of 40 and a gap of 8, the child sits at y = 260 and *top becomes
    // 252.
    const Coord2f size = {w, Measure(child, w).y};
    const Coord2f pos = {x, *top - size.y};
    FrameSetRect(child, &pos, &size);
    *top -= size.y + gap;
}

}  // namespace

// ---- the payment provider's pages ----------------------------------------------------------------

void StorePhoneLinkSetting(unsigned table, unsigned entry, char16_t name[STORE_PHONE_SETTING_CHARS],
                           char16_t defaultValue[STORE_PHONE_SETTING_CHARS]) {
    // Builds the setting name and the built-in default for one link. Tables count from 1 in the
    // names: table 0, entry 5 gives "StorePhoneLink1_05". Both buffers must hold
    // STORE_PHONE_SETTING_CHARS units.
    ASSERT(table < STORE_PHONE_LINK_TABLES && entry < STORE_PHONE_LINK_ENTRIES);
    StrPrintf(name, STORE_PHONE_SETTING_CHARS, u"StorePhoneLink%u_%02u", table + 1, entry);
    StrPrintf(defaultValue, STORE_PHONE_SETTING_CHARS, u"https://phone-payment.invalid/page%u/%02u", table + 1,
              entry);
}

// Maps an item to one of 24 entries: slots 0 to 7 as they are, 8 to 15 for option 1, and 16 to 23
// for STORE_PHONE_COUNTRY_DE. Item 51 has slot 51 - 49 + 3 = 5, so it yields 5, 13 or 21. An item
// without a slot yields -1, which the caller must check before using the result as an index.
int StorePhoneLinkEntry(u32 item, u32 option, u32 country) {
    // The product slot of the phone item.
    int slot;
    if (item >= 37 && item <= 42)
        slot = 0;
    else if (item == 19)
        slot = 1;
    else if (item == 55)
        slot = 2;
    else if (item >= 49 && item <= 53)
        slot = int(item) - 49 + 3;
    else
        return -1;
    // Tested before the option, so both options share one entry in this country.
    if (country == STORE_PHONE_COUNTRY_DE)
        return slot + 16;
    return option == 1 ? slot + 8 : slot;
}

// ---- option tile ---------------------------------------------------------------------------------

namespace {

// A clickable tile for one payment option. It doesn't store the choice: the page owns that, and
// the tile asks for it on each paint.
class CStorePhoneOption : public UiCtlHandler {
public:
    // Takes the price message for an existing instance and passes it on to the price child.
    // Returning false leaves the message to the rest of the class procedure.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
        if (hdr->msgId != STORE_PHONE_TILE_MSG_PRICE || !hdr->param || !*hdr->param)
            return false;
        if (const FrameId price = FrameGetChild(hdr->frameId, STORE_PHONE_TILE_CHILD_PRICE))
            FrameSendMsg(price, STORE_PRICE_TEXT_MSG_SET, msgData, nullptr);
        // The new price text may have another height, which OnMeasure adds into the tile's size.
        FrameInvalidateSize(hdr->frameId);
        *answer = 0;
        return true;
    }

    void OnCreate(void *data) override {
        // Any word other than 0 counts as option 1.
        m_option = WordOf(CreateParam(data)) ? 1 : 0;
        FrameAddClass(m_frameId, StorePanelArtProc, 0);
        FrameAddClass(m_frameId, StoreHoverFrameProc, 0);
        MakeImage(m_frameId, STORE_PHONE_TILE_CHILD_IMAGE, m_option ? ART_TILE1 : ART_TILE0, {kTileSide, kTileSide},
                  {0, 0}, {1, 1});
        FrameCreate(m_frameId, kChildStyles | CTL_TEXT_STYLE_ALIGN_HCENTER, STORE_PHONE_TILE_CHILD_LABEL, CtlTextProc,
                    const_cast<char16_t *>(TextEncodeId(m_option ? TEXT_TILE1 : TEXT_TILE0)), nullptr);
        FrameCreate(m_frameId, kChildStyles, STORE_PHONE_TILE_CHILD_PRICE, StorePriceTextProc, nullptr, nullptr);
    }
    void OnPaint(void *) override {
        // The chosen tile wears the header's panel art. The art class above has painted already:
        // a change shows from the next paint.
        u32 chosen = 0;
        // chosen starts at 0, so a parent that does not answer leaves the tile with the plain
        // look.
        FrameNotify(m_frameId, STORE_PHONE_TILE_NOTIFY_IS_CHOSEN, &chosen, nullptr);
        // Needed to end the cycle: the change below requests another paint, and without this test
        // every paint would request the next.
        if ((chosen != 0) == m_chosenLook)
            return;
        m_chosenLook = chosen != 0;
        FrameSetClassFlags(m_frameId, StorePanelArtProc, m_chosenLook ? STORE_PANEL_ART_HEADER : 0,
                           m_chosenLook ? 0 : STORE_PANEL_ART_HEADER);
        FrameInvalidateContent(m_frameId);
    }
    void OnMouseTrack(void *data) override {
        // The release of the left button over the tile.
        const auto *mouse = static_cast<const FrameMsgMouse *>(data);
        // A press that is dragged off the tile and released elsewhere does not choose it.
        if (mouse->button != 0 || !mouse->inside)
            return;
        const FrameId id = m_frameId;
        FrameInvalidateContent(id);
        StorePlayClick();
        FrameNotify(id, STORE_PHONE_TILE_NOTIFY_CHOSEN, nullptr, nullptr);
    }
    // Stacks the children from the top edge down, with the picture centred: a width of 160 puts it
    // at x = (160 - 128) / 2 = 16.
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        const float gap = FrameGetTextHeight(m_frameId) / 2, w = size->clientSize.x;
        float top = size->clientSize.y;
        Stack(FrameGetChild(m_frameId, STORE_PHONE_TILE_CHILD_IMAGE), (w - kTileSide) / 2, kTileSide, &top, gap);
        Stack(FrameGetChild(m_frameId, STORE_PHONE_TILE_CHILD_LABEL), 0, w, &top, gap);
        Stack(FrameGetChild(m_frameId, STORE_PHONE_TILE_CHILD_PRICE), 0, w, &top, gap);
    }
    // Must agree with the gaps OnSize uses. With a line of 16, a label of 16 and a price of 20 the
    // height is 128 + 24 + 16 + 20 = 188.
    void OnMeasure(void *data) override {
        // The picture, the label and the price, half a text line after each.
        const float line = FrameGetTextHeight(m_frameId);
        const float label = Measure(FrameGetChild(m_frameId, STORE_PHONE_TILE_CHILD_LABEL), kTileSide).y;
        const float price = Measure(FrameGetChild(m_frameId, STORE_PHONE_TILE_CHILD_PRICE), kTileSide).y;
        *static_cast<FrameMsgMeasure *>(data)->size = {kTileSide, kTileSide + 1.5f * line + label + price};
    }

    u32 m_option = 0;
    // The look last applied to the art class, kept so that OnPaint can tell whether anything
    // changed.
    bool m_chosenLook = false;
};

}  // namespace

int StorePhoneOptionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStorePhoneOption>::Proc(hdr, msgData, result);
}

// ---- information box -----------------------------------------------------------------------------

namespace {

// The pictures are slices of one art strip: 6 * 83 = 498 of its 512 units are used, and 498 is
// also the width of the box.
constexpr unsigned kInfoPictures = 6;
constexpr float kInfoPictureWidth = 83, kInfoPictureHeight = 60;
constexpr float kInfoArtWidth = 512, kInfoArtHeight = 64;
constexpr float kInfoWidth = kInfoPictures * kInfoPictureWidth;

// A closable box with a row of pictures, the offer's text and fixed paragraphs. Layout serves both
// measuring and placing, so the two use the same gaps.
class CStorePhoneInfo : public UiCtlHandler {
public:
    void OnCreate(void *data) override {
        const auto *offer = static_cast<const char16_t *>(CreateParam(data));
        // Texture coordinates are fractions of the strip. Picture 2 starts at 166 / 512 = 0.324
        // and is 83 / 512 = 0.162 wide.
        for (unsigned i = 0; i < kInfoPictures; ++i)
            MakeImage(m_frameId, STORE_PHONE_INFO_CHILD_PICTURES + i, ART_INFO, {kInfoPictureWidth, kInfoPictureHeight},
                      {kInfoPictureWidth * float(i) / kInfoArtWidth, 0},
                      {kInfoPictureWidth / kInfoArtWidth, kInfoPictureHeight / kInfoArtHeight});
        // The create parameter is the offer text; a null one is shown as an empty text. It is
        // encoded here during creation.
        MakeMarkup(m_frameId, STORE_PHONE_INFO_CHILD_TEXT,
                   TextEncode(TEXT_INFO_OFFER, TEXT_PARAM_LITERAL_1, offer ? offer : u"", 0));
        for (unsigned i = 0; i < arrsize(kInfoTexts); ++i)
            MakeMarkup(m_frameId, STORE_PHONE_INFO_CHILD_TEXT + 1 + i, TextEncodeId(kInfoTexts[i]));
        FrameCreate(m_frameId, kInfoCloseStyles, STORE_PHONE_INFO_CHILD_CLOSE, UiCtlBtnProc,
                    const_cast<char16_t *>(TextEncodeId(TEXT_CLOSE)), nullptr);
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (notify->controlId != STORE_PHONE_INFO_CHILD_CLOSE || notify->notifyId != CTL_BTN_NOTIFY_CLICK)
            return;
        StorePlayClick();
        // Disabling the box first keeps a second click from starting the fade again. The box
        // remains the panel's child until the fade destroys it, so OpenInfo makes no second one
        // before then.
        FrameEnable(m_frameId, false);
        FrameFade(m_frameId, 1, 0, kFadeSeconds, FRAME_FADE_DESTROY);
    }
    // The pictures in a row, the texts under them, the close button at the lower right.
    float Layout(float width, bool place) {
        // With place false only the height is returned: the picture row, the texts with a gap
        // after each, and the close button.
        const float gap = FrameGetTextHeight(m_frameId) / 2;
        const FrameId close = FrameGetChild(m_frameId, STORE_PHONE_INFO_CHILD_CLOSE);
        const Coord2f closeSize = Measure(close);
        float height = kInfoPictureHeight + gap + closeSize.y;
        // The bound is inclusive because the offer's paragraph comes before the fixed ones, which
        // makes arrsize(kInfoTexts) + 1 texts.
        for (unsigned i = 0; i <= arrsize(kInfoTexts); ++i)
            height += Measure(FrameGetChild(m_frameId, STORE_PHONE_INFO_CHILD_TEXT + i), width).y + gap;
        if (!place)
            return height;
        // Placing starts from the height the box really got, which may differ from the sum above;
        // spare room then lies above the close button at y = 0.
        float top = m_height;
        for (unsigned i = 0; i < kInfoPictures; ++i)
            PlaceAt(FrameGetChild(m_frameId, STORE_PHONE_INFO_CHILD_PICTURES + i), kInfoPictureWidth * float(i),
                    top - kInfoPictureHeight, {kInfoPictureWidth, kInfoPictureHeight});
        top -= kInfoPictureHeight + gap;
        for (unsigned i = 0; i <= arrsize(kInfoTexts); ++i)
            Stack(FrameGetChild(m_frameId, STORE_PHONE_INFO_CHILD_TEXT + i), 0, width, &top, gap);
        PlaceAt(close, width - closeSize.x, 0, closeSize);
        return height;
    }
    void OnSize(void *data) override {
        const auto *size = static_cast<const FrameMsgSize *>(data);
        // Stored before Layout runs, since Layout takes its top edge from it.
        m_height = size->clientSize.y;
        Layout(size->clientSize.x, true);
    }
    void OnMeasure(void *data) override {
        *static_cast<FrameMsgMeasure *>(data)->size = {kInfoWidth, Layout(kInfoWidth, false)};
    }

    // Client height from the latest OnSize; measuring does not read it.
    float m_height = 0;
};

}  // namespace

int StorePhoneInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStorePhoneInfo>::Proc(hdr, msgData, result);
}

// ---- offer panel ---------------------------------------------------------------------------------

namespace {

class CStorePhonePanel;
// Registry of the existing panels, filled by the constructor and emptied by the destructor, so
// StorePhonePanelGetForTest can find an instance by its frame. The vector is built on first use.
std::vector<CStorePhonePanel *> &LivePanels() {
    static std::vector<CStorePhonePanel *> s_panels;
    return s_panels;
}

// The offer of one option with its code field, buy button and links. The page feeds it through
// messages for price, reset and answer; the panel itself sends nothing to the server and hands the
// typed code up with a notification.
class CStorePhonePanel : public UiCtlHandler {
public:
    CStorePhonePanel() { LivePanels().push_back(this); }
    ~CStorePhonePanel() override { std::erase(LivePanels(), this); }

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    // Undoes the registration made at the end of OnCreate.
    void OnDestroy() override { FrameUnregisterMsg(m_frameId, STORE_MSG_PURCHASE_REPLY); }
    void OnNotify(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override {
        *static_cast<FrameMsgMeasure *>(data)->size = {STORE_PHONE_PANEL_WIDTH, STORE_PHONE_PANEL_HEIGHT};
    }

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    void Reset();
    // Buy is enabled only while the code field exists and holds at least one character. Runs after
    // each edit and at the end of Reset.
    void UpdateBuy() {
        if (const FrameId buy = Child(STORE_PHONE_PANEL_CHILD_BUY)) {
            const FrameId code = Child(STORE_PHONE_PANEL_CHILD_CODE);
            FrameEnable(buy, code && CtlEditGetTextLength(code) != 0);
        }
    }
    void ShowAnswer(const u8 *answer);
    void ShowPrice(const StorePrice *price);
    void Buy();
    void OpenInfo();
    void OpenLink(unsigned table);

    // Index into kCountries. An answer with a country that is not in the table leaves the previous
    // value in place.
    u32 m_country = STORE_PHONE_COUNTRY_GB;
    // Kept after being shown because OpenInfo passes it to the information box.
    std::u16string m_offerText;
    // 0 or 1, fixed at creation. It selects the offer kind, the link entry, and whether the info
    // link and provider picture may show.
    u32 m_option = 0;
};

void CStorePhonePanel::OnCreate(void *data) {
    m_option = WordOf(CreateParam(data)) ? 1 : 0;
    const FrameId id = m_frameId;
    FrameAddClass(id, StorePanelArtProc, 0);
    // Starts disabled because the code field is empty; UpdateBuy enables it.
    FrameCreate(id, kBuyStyles | FRAME_STYLE_DISABLED, STORE_PHONE_PANEL_CHILD_BUY, UiCtlBtnProc,
                const_cast<char16_t *>(TextEncodeId(TEXT_BUY)), nullptr);
    // The code is shown as typed but held as a secret: never copied out, wiped when it changes.
    if (const FrameId code = FrameCreate(id, kCodeStyles | CTL_EDIT_STYLE_SECRET, STORE_PHONE_PANEL_CHILD_CODE,
                                         UiCtlEditProc, nullptr, nullptr)) {
        FrameAddClass(code, StoreEditFieldProc, 0);
        FrameSendMsg(code, CTL_EDIT_MSG_SET_MAX_CHARS, Word(STORE_PHONE_CODE_CHARS), nullptr);
    }
    if (const FrameId price = FrameCreate(id, kChildStyles, STORE_PHONE_PANEL_CHILD_PRICE, StorePriceTextProc,
                                          nullptr, nullptr))
        FrameSetTextStyle(price, kPanelTextStyle);
    // The name and the offer start without text and are filled by ShowPrice and ShowAnswer.
    for (u32 code : {STORE_PHONE_PANEL_CHILD_NAME, STORE_PHONE_PANEL_CHILD_OFFER})
        FrameSetTextStyle(MakeMarkup(id, code, nullptr), kPanelTextStyle);
    MakeMarkup(id, STORE_PHONE_PANEL_CHILD_INFO_LINK, TextEncodeId(TEXT_INFO_LINK));
    FrameShow(Child(STORE_PHONE_PANEL_CHILD_INFO_LINK), m_option == 0);
    MakeMarkup(id, STORE_PHONE_PANEL_CHILD_TEXT11, TextEncodeId(TEXT_PANEL11));
    MakeMarkup(id, STORE_PHONE_PANEL_CHILD_TEXT12, TextEncodeId(TEXT_PANEL12));
    MakeMarkup(id, STORE_PHONE_PANEL_CHILD_LINK1, TextEncodeId(TEXT_LINK1));
    MakeMarkup(id, STORE_PHONE_PANEL_CHILD_LINK2, TextEncodeId(TEXT_LINK2));
    MakeMarkup(id, STORE_PHONE_PANEL_CHILD_LINK3, TextEncodeId(TEXT_LINK3));
    for (u32 code : {STORE_PHONE_PANEL_CHILD_BULLET1, STORE_PHONE_PANEL_CHILD_BULLET2})
        MakeImage(id, code, ART_BULLET, {16, 16}, {0, 0}, {1, 1});
    MakeImage(id, STORE_PHONE_PANEL_CHILD_PHONE, ART_PHONE, {128, 128}, {0, 0}, {1, 1});
    // The coordinates equal 222 / 256 and 27 / 32, matching the picture's 222 x 27 size.
    MakeImage(id, STORE_PHONE_PANEL_CHILD_PROVIDER, ART_PROVIDER, {222, 27}, {0, 0}, {0.8671875f, 0.84375f});
    // Stays hidden until an answer has told the country.
    FrameShow(Child(STORE_PHONE_PANEL_CHILD_PROVIDER), false);
    MakeImage(id, STORE_PHONE_PANEL_CHILD_LOGO, ART_LOGO, {128, 44}, {0, 0}, {1, 0.6875f});
    // Broadcast purchase replies reach a frame through this registration; ClassMsg handles them as
    // a reset.
    FrameRegisterMsg(id, STORE_MSG_PURCHASE_REPLY);
}

// Handles the panel's own messages and the purchase reply. Messages that come while no instance is
// attached are declined, since the cases below use self.
bool CStorePhonePanel::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    const u32 msgId = hdr->msgId;
    if (msgId != STORE_PHONE_PANEL_MSG_RESET && msgId != STORE_PHONE_PANEL_MSG_ANSWER &&
        msgId != STORE_PHONE_PANEL_MSG_PRICE && msgId != STORE_MSG_PURCHASE_REPLY)
        return false;
    if (!hdr->param || !*hdr->param)
        return false;
    CStorePhonePanel *self = UiCtlInstancePtr<CStorePhonePanel>(hdr);
    switch (msgId) {
    case STORE_PHONE_PANEL_MSG_ANSWER:
        if (msgData)
            self->ShowAnswer(static_cast<const u8 *>(msgData));
        break;
    case STORE_PHONE_PANEL_MSG_PRICE:
        if (msgData)
            self->ShowPrice(static_cast<const StorePrice *>(msgData));
        break;
    default:
        // A reset request and a purchase reply end here alike: the code field that Buy disabled
        // becomes usable again and is emptied, whatever the reply says.
        self->Reset();
        break;
    }
    *answer = 0;
    return true;
}

void CStorePhonePanel::Reset() {
    if (const FrameId buy = Child(STORE_PHONE_PANEL_CHILD_BUY))
        FrameEnable(buy, false);
    if (const FrameId code = Child(STORE_PHONE_PANEL_CHILD_CODE)) {
        FrameEnable(code, true);
        CtlEditSetText(code, u"");
    }
    // Reads the length again after the text was cleared, so the button ends up disabled without
    // relying on a change notification from the edit.
    UpdateBuy();
}

// Reads country and offer text at fixed offsets without a length check; the page forwards an
// answer only after StoreAnswerValidate has accepted it.
void CStorePhonePanel::ShowAnswer(const u8 *answer) {
    const std::u16string country = AnswerText(answer, STORE_PHONE_ANSWER_COUNTRY, STORE_PHONE_COUNTRY_UNITS);
    // The matching index becomes m_country, so "DE" gives 1; without a match the loop changes
    // nothing.
    for (u32 i = 0; i < arrsize(kCountries); ++i)
        if (country == kCountries[i])
            m_country = i;
    // Option 1 shows the offer of kind 0, option 0 that of kind 1.
    if (m_option == 1) {
        m_offerText = AnswerText(answer, STORE_PHONE_ANSWER_TEXT_KIND0, STORE_PHONE_TEXT_KIND0_UNITS);
        SetMarkup(Child(STORE_PHONE_PANEL_CHILD_OFFER), TextEncode(TEXT_OFFER_KIND1, TEXT_PARAM_LITERAL_1,
                                                                   m_offerText.c_str(), 0));
    } else {
        m_offerText = AnswerText(answer, STORE_PHONE_ANSWER_TEXT_KIND1, STORE_PHONE_TEXT_KIND1_UNITS);
        SetMarkup(Child(STORE_PHONE_PANEL_CHILD_OFFER), TextEncode(TEXT_OFFER_KIND0, TEXT_PARAM_LITERAL_1,
                                                                   m_offerText.c_str(), 0));
    }
    FrameShow(Child(STORE_PHONE_PANEL_CHILD_INFO_LINK), m_option == 0);
    // The provider's picture belongs to option 0 in STORE_PHONE_COUNTRY_GB alone.
    FrameShow(Child(STORE_PHONE_PANEL_CHILD_PROVIDER), m_option == 0 && m_country == STORE_PHONE_COUNTRY_GB);
    // Text heights and visible children may have changed, and OnSize stacks by both.
    FrameInvalidateLayout(m_frameId);
}

void CStorePhonePanel::ShowPrice(const StorePrice *price) {
    if (const FrameId text = Child(STORE_PHONE_PANEL_CHILD_PRICE))
        FrameSendMsg(text, STORE_PRICE_TEXT_MSG_SET, const_cast<StorePrice *>(price), nullptr);
    const u32 item = StoreShopCartGet()->phoneItem;
    // The cart may hold no valid phone item, so the index is tested before the item table is read;
    // the old name then stays.
    if (item < STORE_ITEMS)
        SetMarkup(Child(STORE_PHONE_PANEL_CHILD_NAME), TextEncodeId(ConstStoreGet(item)->text1));
    FrameInvalidateLayout(m_frameId);
}

// Locks the panel and hands the code to the page. Button and field stay disabled until Reset runs,
// so one code is not sent twice while a reply is pending.
void CStorePhonePanel::Buy() {
    FrameBroadcastMsg(STORE_MSG_SHOW_WAIT, nullptr, nullptr);
    const FrameId codeEdit = Child(STORE_PHONE_PANEL_CHILD_CODE);
    FrameEnable(Child(STORE_PHONE_PANEL_CHILD_BUY), false);
    // Zeroed at the start, so a missing code field sends an empty string.
    char16_t code[STORE_PHONE_CODE_CHARS] = {};
    if (codeEdit) {
        FrameEnable(codeEdit, false);
        CtlEditGetText(codeEdit, STORE_PHONE_CODE_CHARS, code);
    }
    // code lives on this stack frame, so the receiver has to finish with it inside the
    // notification.
    FrameNotify(m_frameId, STORE_PHONE_PANEL_NOTIFY_BUY, code, nullptr);
    // Wipes the code before the frame is left. A plain memset of a buffer that is not read again
    // could be dropped by the optimiser.
    explicit_bzero(code, sizeof(code));
    StorePlayClick();
}

void CStorePhonePanel::OpenInfo() {
    // While a box exists, even one that is fading out, a click only plays the sound.
    if (!Child(STORE_PHONE_PANEL_CHILD_INFO)) {
        const FrameId box = FrameCreate(m_frameId, kInfoStyles, STORE_PHONE_PANEL_CHILD_INFO, StorePhoneInfoProc,
                                        const_cast<char16_t *>(m_offerText.c_str()), nullptr);
        if (box) {
            FrameAddClass(box, UiCtlDlgProc, 0);
            FrameFade(box, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
        }
    }
    StorePlayClick();
}

// Opens the page for one of the three links: the item, option and country give the entry, and the
// entry with the table gives the setting. Item 51 in the option 1 panel with country GB and table
// 0 reads "StorePhoneLink1_13".
void CStorePhonePanel::OpenLink(unsigned table) {
    StorePlayClick();
    const u32 item = StoreShopCartGet()->phoneItem;
    const int entry = StorePhoneLinkEntry(item, m_option, m_country);
    if (entry < 0) {
        // The details page may offer any product by phone; only some have the provider's pages.
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StorePhone: store item %u has no payment page", item);
        return;
    }
    char16_t name[STORE_PHONE_SETTING_CHARS], fallback[STORE_PHONE_SETTING_CHARS], address[512];
    StorePhoneLinkSetting(table, unsigned(entry), name, fallback);
    // The setting may replace the built-in address; fallback applies when it is absent.
    OsSettingGet(name, fallback, arrsize(address), address);
    UrlOpenText(address);
}

void CStorePhonePanel::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 id = notify->notifyId;
    switch (notify->controlId) {
    case STORE_PHONE_PANEL_CHILD_BUY:
        if (id == CTL_BTN_NOTIFY_CLICK)
            Buy();
        break;
    case STORE_PHONE_PANEL_CHILD_CODE:
        if (id == CTL_EDIT_NOTIFY_CHANGED)
            UpdateBuy();
        break;
    case STORE_PHONE_PANEL_CHILD_INFO_LINK:
        if (id == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            OpenInfo();
        break;
    case STORE_PHONE_PANEL_CHILD_LINK1:
    case STORE_PHONE_PANEL_CHILD_LINK2:
    case STORE_PHONE_PANEL_CHILD_LINK3:
        // The subtraction yields table 0, 1 or 2, so the three link codes must stay consecutive.
        if (id == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            OpenLink(notify->controlId - STORE_PHONE_PANEL_CHILD_LINK1);
        break;
    default:
        break;
    }
}

void CStorePhonePanel::OnSize(void *data) {
    // The pictures down the left, the texts and links down the right, the code and buy at the bottom.
    const auto *size = static_cast<const FrameMsgSize *>(data);
    // Here y grows upwards from the lower edge, so h - margin is the top of both columns.
    const float w = size->clientSize.x, h = size->clientSize.y;
    const float gap = FrameGetTextHeight(m_frameId) / 2, margin = 10, column = 150;
    PlaceAt(Child(STORE_PHONE_PANEL_CHILD_PHONE), margin, h - margin - 128, {128, 128});
    PlaceAt(Child(STORE_PHONE_PANEL_CHILD_LOGO), margin, h - margin - 128 - gap - 44, {128, 44});
    PlaceAt(Child(STORE_PHONE_PANEL_CHILD_PROVIDER), margin, margin, {222, 27});

    // The right column begins at x = 150 and stops at the margin: a width of 600 leaves 600 - 150
    // - 10 = 440.
    const float textWidth = w - column - margin;
    float top = h - margin;
    for (u32 code : {STORE_PHONE_PANEL_CHILD_NAME, STORE_PHONE_PANEL_CHILD_PRICE, STORE_PHONE_PANEL_CHILD_OFFER,
                     STORE_PHONE_PANEL_CHILD_INFO_LINK})
        Stack(Child(code), column, textWidth, &top, gap);
    // Texts 11 and 12 with their bullets.
    const u32 bulleted[][2] = {{STORE_PHONE_PANEL_CHILD_BULLET1, STORE_PHONE_PANEL_CHILD_TEXT11},
                               {STORE_PHONE_PANEL_CHILD_BULLET2, STORE_PHONE_PANEL_CHILD_TEXT12}};
    for (const auto &pair : bulleted) {
        // Placed before Stack moves top, so the bullet lines up with the upper edge of its text.
        PlaceAt(Child(pair[0]), column, top - 16, {16, 16});
        Stack(Child(pair[1]), column + 16 + gap, textWidth - 16 - gap, &top, gap);
    }
    for (u32 code : {STORE_PHONE_PANEL_CHILD_LINK1, STORE_PHONE_PANEL_CHILD_LINK2, STORE_PHONE_PANEL_CHILD_LINK3})
        Stack(Child(code), column, textWidth, &top, gap);

    const FrameId buy = Child(STORE_PHONE_PANEL_CHILD_BUY);
    // Buy is measured first because the code field gets what is left of the row.
    const Coord2f buySize = Measure(buy);
    PlaceAt(buy, w - margin - buySize.x, margin, buySize);
    if (const FrameId code = Child(STORE_PHONE_PANEL_CHILD_CODE)) {
        // With w = 600, a button 80 wide and a gap of 8 the field gets 600 - 10 - 80 - 8 - 150 =
        // 352. The clamp keeps a narrow panel from giving a negative width.
        const float codeWidth = std::max(0.0f, w - margin - buySize.x - gap - column);
        PlaceAt(code, column, margin, {codeWidth, std::max(buySize.y, Measure(code, codeWidth).y)});
    }
}

}  // namespace

int StorePhonePanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStorePhonePanel>::Proc(hdr, msgData, result);
}

// Either output may be null. The text pointer belongs to the panel and holds until its next answer
// or its destruction.
bool StorePhonePanelGetForTest(FrameId panel, u32 *country, const char16_t **offerText) {
    for (const CStorePhonePanel *self : LivePanels())
        if (self->m_frameId == panel) {
            if (country)
                *country = self->m_country;
            if (offerText)
                *offerText = self->m_offerText.c_str();
            return true;
        }
    return false;
}

// ---- page ----------------------------------------------------------------------------------------

namespace {

// Spring slots: tile 0, panel 2, tile 1, panel 3.
constexpr u32 kSpringChild[4] = {STORE_PHONE_CHILD_TILE0, STORE_PHONE_CHILD_PANEL2, STORE_PHONE_CHILD_TILE1,
                                 STORE_PHONE_CHILD_PANEL3};
// Gives the slot in m_springs for a child code. Codes outside kSpringChild are a caller's error:
// the assertion fires, and slot 0 is the fallback where assertions are off.
unsigned SpringOf(u32 child) {
    for (unsigned i = 0; i < 4; ++i)
        if (kSpringChild[i] == child)
            return i;
    ASSERT(!"SpringOf");
    return 0;
}

class CStorePhonePage;
// The page created last, for StorePhonePageGetForTest.
CStorePhonePage *s_livePage;

// Owns the choice, the pending query and the motion. Tiles and panels report to it by
// notification, and it answers them by message.
class CStorePhonePage : public UiCtlHandler {
public:
    CStorePhonePage() {
        for (MathSpring2d &spring : m_springs)
            spring = {kSmoothSeconds, {0, 0}, {0, 0}, {0, 0}};
    }
    ~CStorePhonePage() override {
        // Compared first, so an old page that is destroyed after a new one was created does not
        // clear the new one's entry.
        if (s_livePage == this)
            s_livePage = nullptr;
    }

    // Restarts the page for another item. The data points to the item index; null means the cart's
    // phone item.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
        (void)result;
        if (hdr->msgId != STORE_MSG_PHONE_CHOSEN || !hdr->param || !*hdr->param)
            return false;
        UiCtlInstancePtr<CStorePhonePage>(hdr)->Start(msgData ? *static_cast<const u32 *>(msgData)
                                                              : StoreShopCartGet()->phoneItem);
        *answer = 0;
        return true;
    }

    void OnCreate(void *) override;
    void OnDestroy() override {
        for (u32 msgId : kMsgs)
            FrameUnregisterMsg(m_frameId, msgId);
    }
    void OnRenderDone(void *data) override {
        // Without data the springs advance by no time, and the children are only placed again.
        const float dt = data ? *static_cast<const float *>(data) : 0.0f;
        for (MathSpring2d &spring : m_springs)
            MathDampedSpring2d(&spring, dt);
        Place();
    }
    void OnInputEvent(void *data) override;
    void OnNotify(void *data) override;
    void OnMeasure(void *data) override { StorePageMeasureRoom(data); }

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    MathSpring2d &Spring(u32 child) { return m_springs[SpringOf(child)]; }
    // Panels have a fixed size, so they can be placed before they are laid out; tiles are measured
    // on each call because their texts may change. A missing tile counts as 0 x 0.
    Coord2f SizeOf(u32 child) const {
        if (child == STORE_PHONE_CHILD_PANEL2 || child == STORE_PHONE_CHILD_PANEL3)
            return {STORE_PHONE_PANEL_WIDTH, STORE_PHONE_PANEL_HEIGHT};
        Coord2f size = {0, 0};
        if (const FrameId frame = Child(child))
            FrameMeasureUnbounded(&size, frame);
        return size;
    }
    static Coord2f Screen() {
        Coord2f screen = {0, 0};
        FrameGetScreenSize(&screen);
        return screen;
    }
    // With current false only the target moves and the spring glides there from where it is. With
    // current true it jumps and loses its velocity, so no earlier motion carries over.
    static void Set(MathSpring2d &spring, float x, float y, bool current) {
        spring.target[0] = x;
        spring.target[1] = y;
        if (current) {
            spring.current[0] = x;
            spring.current[1] = y;
            spring.velocity[0] = spring.velocity[1] = 0;
        }
    }

    void Start(u32 item);
    void PlaceStart();
    void PlaceTilesSideBySide();
    void PlaceTilesAside();
    void Place();
    void Query(u32 kind);
    void Choose(u32 option);
    void Purchase(u32 panel, const char16_t *code);

    // Shared by OnCreate and OnDestroy, so registration and removal cover the same messages.
    static constexpr u32 kMsgs[] = {FRAME_MSG_RENDER_DONE, FRAME_MSG_INPUT_EVENT, STORE_MSG_PHONE_CHOSEN};
    // Ordered as kSpringChild, not by child code; use Spring() to go from a code to its slot.
    MathSpring2d m_springs[4];
    // The shop code sent in requests, not the store item index that Start receives.
    u32 m_currentItem = NET_SHOP_ITEMS;
    u32 m_chosenOption = STORE_PHONE_NONE_CHOSEN;
    // True from sending a query until its answer arrives; answers at other times are dropped.
    bool m_querying = false;
};

void CStorePhonePage::OnCreate(void *) {
    s_livePage = this;
    const FrameId id = m_frameId;
    // The option is added to the first tile and panel codes, so each pair of codes must be
    // consecutive.
    for (u32 option = 0; option < 2; ++option) {
        FrameCreate(id, kChildStyles, STORE_PHONE_CHILD_TILE0 + option, StorePhoneOptionProc, Word(option), nullptr);
        FrameCreate(id, kChildStyles | FRAME_STYLE_HIDDEN, STORE_PHONE_CHILD_PANEL2 + option, StorePhonePanelProc,
                    Word(option), nullptr);
    }
    for (u32 msgId : kMsgs)
        FrameRegisterMsg(id, msgId);
    // Comes last, since it shows, hides and messages the children created above.
    Start(StoreShopCartGet()->phoneItem);
}

// Positions are the top-left corners of the rects on the screen, y growing downwards: panels drop
// in from above and leave below.
void CStorePhonePage::PlaceStart() {
    const Coord2f screen = Screen(), panel = SizeOf(STORE_PHONE_CHILD_PANEL2);
    Set(Spring(STORE_PHONE_CHILD_TILE0), 0.33f * screen.x, -100, true);
    Set(Spring(STORE_PHONE_CHILD_TILE1), 0.66f * screen.x, -100, true);
    // The target is set as well as the position, so a panel rests just below the screen until it
    // is called for.
    for (u32 child : {STORE_PHONE_CHILD_PANEL2, STORE_PHONE_CHILD_PANEL3})
        Set(Spring(child), (screen.x - panel.x) / 2, screen.y + panel.y, true);
    for (MathSpring2d &spring : m_springs)
        spring.smoothTime = kSmoothSeconds;
}

void CStorePhonePage::PlaceTilesSideBySide() {
    const Coord2f screen = Screen(), t0 = SizeOf(STORE_PHONE_CHILD_TILE0), t1 = SizeOf(STORE_PHONE_CHILD_TILE1);
    // On a 1000 x 600 screen a 128 x 188 tile 0 is centred on x = 330 and y = 300, so its corner
    // is (266, 206). Only the target changes.
    Set(Spring(STORE_PHONE_CHILD_TILE0), 0.33f * screen.x - t0.x / 2, screen.y / 2 - t0.y / 2, false);
    Set(Spring(STORE_PHONE_CHILD_TILE1), 0.66f * screen.x - t1.x / 2, screen.y / 2 - t1.y / 2, false);
}

void CStorePhonePage::PlaceTilesAside() {
    const Coord2f screen = Screen(), t0 = SizeOf(STORE_PHONE_CHILD_TILE0), t1 = SizeOf(STORE_PHONE_CHILD_TILE1);
    // The tiles go to the left edge, one above the other. On a 600 high screen a 188 high tile 0
    // aims at y = 198 - 94 = 104.
    Set(Spring(STORE_PHONE_CHILD_TILE0), 10, 0.33f * screen.y - t0.y / 2, false);
    Set(Spring(STORE_PHONE_CHILD_TILE1), 10, 0.66f * screen.y - t1.y / 2, false);
}

// Turns spring positions into child rects; it moves nothing by itself, so it can run at any time
// after the springs change.
void CStorePhonePage::Place() {
    const Coord2f screen = Screen();
    const FrameId root = FrameGetRoot();
    for (unsigned i = 0; i < 4; ++i) {
        const FrameId child = Child(kSpringChild[i]);
        if (!child)
            continue;
        const Coord2f size = SizeOf(kSpringChild[i]);
        // The screen's frame coordinates grow upwards from its lower edge.
        const Coord2f corner = {m_springs[i].current[0], screen.y - m_springs[i].current[1] - size.y};
        Coord2f pos;
        // Child rects are relative to the page, so the screen position is mapped from the root
        // into it.
        FrameMapPoint(&pos, root, &corner, m_frameId);
        FrameSetRect(child, &pos, &size);
    }
}

void CStorePhonePage::Start(u32 item) {
    // An invalid item returns before anything is touched, so the page keeps its earlier content.
    if (item >= STORE_ITEMS) {
        LogMsg(LOG_TYPE_ERROR, "StorePhone: no store item %u to pay by phone", item);
        return;
    }
    const u32 shopCode = StoreItemGetShopCode(item);
    m_chosenOption = STORE_PHONE_NONE_CHOSEN;
    // The order matters: PlaceStart sets positions and targets above the screen, then the next
    // call changes only the tiles' targets, which makes them slide in. Swapped, the tiles would
    // stay at the start.
    PlaceStart();
    PlaceTilesSideBySide();
    for (u32 panel : {STORE_PHONE_CHILD_PANEL2, STORE_PHONE_CHILD_PANEL3})
        FrameShow(Child(panel), false);
    // Set before the query below, which sends it.
    m_currentItem = shopCode;
    const bool listed = StoreShopCartIsListed(item) != FALSE;
    for (u32 tile : {STORE_PHONE_CHILD_TILE0, STORE_PHONE_CHILD_TILE1})
        FrameShow(Child(tile), listed);
    if (!listed) {
        // Nothing to choose: straight to the offer of kind 0.
        m_chosenOption = 1;
        Query(0);
    }
    const StoreShopCart *cart = StoreShopCartGet();
    // Both tiles and both panels get their price now, so a panel already shows it when it drops
    // in.
    for (u32 option = 0; option < 2; ++option) {
        StorePrice price = {{}, i32(cart->currency), 0};
        (option == 0 ? StoreGetPriceB : StoreGetPriceC)(item, price.price);
        if (const FrameId tile = Child(STORE_PHONE_CHILD_TILE0 + option))
            FrameSendMsg(tile, STORE_PHONE_TILE_MSG_PRICE, &price, nullptr);
        if (const FrameId panel = Child(STORE_PHONE_CHILD_PANEL2 + option))
            FrameSendMsg(panel, STORE_PHONE_PANEL_MSG_PRICE, &price, nullptr);
    }
    Place();
}

// Sends the request and locks the page until OnInputEvent unlocks it, which keeps a tile from
// being clicked while an answer is due.
void CStorePhonePage::Query(u32 kind) {
    StoreReqPhoneQuery(m_currentItem, kind);
    m_querying = true;
    FrameEnable(m_frameId, false);
    // A wait box left from an earlier query has the same child code, so it is removed before the
    // new one is made.
    if (const FrameId old = Child(STORE_PHONE_CHILD_WAIT))
        FrameDestroy(old);
    if (const FrameId wait = FrameCreate(m_frameId, kWaitStyles, STORE_PHONE_CHILD_WAIT, CtlTextProc,
                                         const_cast<char16_t *>(TextEncodeId(TEXT_WAIT)), nullptr))
        FrameAddClass(wait, UiCtlDlgProc, 0);
}

void CStorePhonePage::Choose(u32 option) {
    // A click on the tile already chosen sends no second query.
    if (option == m_chosenOption)
        return;
    m_chosenOption = option;
    // The crosswise mapping: option 0 asks for kind 1 and option 1 for kind 0, which is what
    // ShowAnswer expects to read.
    Query(option == 0 ? 1 : 0);
    // Both tiles repaint because one gains and the other loses the chosen look; each asks for its
    // state in OnPaint.
    for (u32 tile : {STORE_PHONE_CHILD_TILE0, STORE_PHONE_CHILD_TILE1})
        FrameInvalidateContent(Child(tile));
}

// Uses the same crosswise mapping as Choose: panel 2 belongs to option 0 and so buys kind 1.
void CStorePhonePage::Purchase(u32 panel, const char16_t *code) {
    ASSERT(m_currentItem < NET_SHOP_ITEMS);
    StoreReqPhonePurchase(m_currentItem, panel == STORE_PHONE_CHILD_PANEL2 ? 1 : 0, 1, code);
}

// Receives the offer answer. Ends the wait first, then either reports the failure to the store
// frame or moves the tiles aside and drops in the chosen panel.
void CStorePhonePage::OnInputEvent(void *data) {
    const auto *event = static_cast<const FrameMsgInputEvent *>(data);
    if (!event || event->proc || event->msgId != VC_MSG_STORE_22)
        return;
    if (!m_querying) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "StorePhone: an offer answer without a query; ignored");
        return;
    }
    m_querying = false;
    const StoreAnswerCheck check = StoreAnswerValidate(VC_MSG_STORE_22, event->payload, event->bytes);
    // Unlocked before the verdict is looked at, so a failed answer does not leave the page
    // disabled.
    FrameEnable(m_frameId, true);
    if (const FrameId wait = Child(STORE_PHONE_CHILD_WAIT))
        FrameDestroy(wait);
    // Both a malformed record and a well-formed one carrying an error count as failure.
    if (check.verdict != STORE_ANSWER_OK || check.error != 0) {
        // The store frame steps back and shows the failure; a record too short to read goes as none.
        const void *record = check.verdict == STORE_ANSWER_SHORT ? nullptr : event->payload;
        FrameNotify(m_frameId, STORE_PHONE_NOTIFY_FAILED, const_cast<void *>(record), nullptr);
        return;
    }
    const Coord2f screen = Screen(), panel = SizeOf(STORE_PHONE_CHILD_PANEL2);
    PlaceTilesAside();
    const u32 chosen = m_chosenOption == 1 ? STORE_PHONE_CHILD_PANEL3 : STORE_PHONE_CHILD_PANEL2;
    const u32 other = chosen == STORE_PHONE_CHILD_PANEL3 ? STORE_PHONE_CHILD_PANEL2 : STORE_PHONE_CHILD_PANEL3;
    // Sends the panel of the other option down off the screen; if it is there already, nothing is
    // seen to move.
    Set(Spring(other), (screen.x - panel.x) / 2, screen.y + panel.y, false);
    MathSpring2d &drop = Spring(chosen);
    // First a jump above the screen, then a second call that moves only the target to the centre.
    // The panel thus falls in from the top even if it was last below.
    Set(drop, (screen.x - panel.x) / 2, kPanelDropFrom, true);
    Set(drop, (screen.x - panel.x) / 2, (screen.y - panel.y) / 2, false);
    if (const FrameId frame = Child(chosen)) {
        FrameShow(frame, true);
        // Clears a code typed for an earlier offer before the new offer is shown.
        FrameSendMsg(frame, STORE_PHONE_PANEL_MSG_RESET, nullptr, nullptr);
        FrameSendMsg(frame, STORE_PHONE_PANEL_MSG_ANSWER, const_cast<void *>(event->payload), nullptr);
    }
    // Applies the jump at once, so the panel just shown is not drawn at its old place until the
    // next rendered frame.
    Place();
}

void CStorePhonePage::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 child = notify->controlId, id = notify->notifyId;
    switch (child) {
    case STORE_PHONE_CHILD_TILE0:
    case STORE_PHONE_CHILD_TILE1:
        // The tile's child code is compared with the option directly, and Choose takes it as the
        // option too, so the tile codes have to be 0 and 1.
        if (id == STORE_PHONE_TILE_NOTIFY_IS_CHOSEN && notify->notifyData)
            *static_cast<u32 *>(notify->notifyData) = m_chosenOption == child ? 1 : 0;
        else if (id == STORE_PHONE_TILE_NOTIFY_CHOSEN)
            Choose(child);
        break;
    case STORE_PHONE_CHILD_PANEL2:
    case STORE_PHONE_CHILD_PANEL3:
        if (id == STORE_PHONE_PANEL_NOTIFY_BUY)
            Purchase(child, static_cast<const char16_t *>(notify->notifyData));
        break;
    default:
        break;
    }
}

}  // namespace

int StorePhonePageProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CStorePhonePage>::Proc(hdr, msgData, result);
}

// Copies the state out only if the given frame is that of the live page; otherwise out stays
// untouched.
bool StorePhonePageGetForTest(FrameId page, StorePhonePageForTest *out) {
    const CStorePhonePage *self = s_livePage;
    if (!self || self->m_frameId != page || !out)
        return false;
    out->currentItem = self->m_currentItem;
    out->chosenOption = self->m_chosenOption;
    for (unsigned i = 0; i < 4; ++i)
        out->springs[i] = self->m_springs[i];
    return true;
}
