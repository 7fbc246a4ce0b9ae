// The small controls and frame classes the store's pages share: the price text and its currency
// formatting, the click sound, the page panel art, the big buttons, the hover frame, the cart
// icon, the picture that flies into the cart, the edit-field class and the field status panel.
// Each is a frame procedure, or a class added on top of another control with FrameAddClass.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Client/Ui/Store/Store.h"


// What a price text shows: a price per currency, the cart's currency and the regular price the
// current one is reduced from (0: none).
struct StorePrice {
    float price[STORE_CURRENCIES];
    i32 currency;
    float regular;
};

// Archive files of the controls.
enum : u32 {
    STORE_SOUND_CLICK = 175330,
    STORE_ART_PANEL = 200552,
    STORE_ART_PANEL_HEADER = 200554,
    STORE_ART_HOVER = 296963,
    STORE_ART_CART_ICON = 366331,
    STORE_ART_FIELD_STATUS = 157942,
};
constexpr unsigned STORE_BUTTON_KINDS = 5;
extern const u32 STORE_ART_BUTTONS[STORE_BUTTON_KINDS];

// Text ids.
enum : u32 {
    STORE_TEXT_PRICE = 33142,
    STORE_TEXT_PRICE_COMMA = 34889,    // currency 2
    STORE_TEXT_PRICE_CURRENCY3 = 34891,
    STORE_TEXT_PRICE_REDUCED = 78936,  // regular price (10) and the current one (11)
    STORE_TEXT_PRICE_JOIN = 2,         // between the two prices of currency 0
    STORE_TEXT_CART = 80522,
    STORE_TEXT_CART_EMPTY = 88096,
};

// Plays the store's click.
void StorePlayClick();

// The amount as "%.2f" in the "C" locale within its currency's text: currency 2 with a decimal
// comma (text 34889), 3 text 34891, any other 33142, the number their literal parameter. A coded
// text in the scratch buffers.
const char16_t *StoreFormatPrice(u32 currency, float amount);
// The price in the record's currency, after its regular price when there is one; currency 0 shows
// the prices of currencies 2 and 3 side by side. A coded text in the scratch buffers.
const char16_t *StorePriceText(const StorePrice *price);

// A markup text of a price. Create parameter: a StorePrice or null.
int StorePriceTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PRICE_TEXT_MSG_SET = 78;  // data: const StorePrice *

// Added to every store edit box: the characters '>' and '<' never enter it, typed, pasted or
// committed by the input method.
int StoreEditFieldProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// FRAME_MSG_MEASURE of a page: the whole room offered, so that a page no form places fills the
// store.
void StorePageMeasureRoom(void *msgData);

// Added to store pages and panels: the panel art around the frame and insets of 5. Class flag bit
// 0 picks the header's art.
int StorePanelArtProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_PANEL_ART_HEADER = 1;

// Added to product pictures: the hover art while the mouse is over them.
int StoreHoverFrameProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The cart icon with its label. Create parameter: non-zero when the cart holds something.
int StoreCartIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The store's big button. Create parameter: the coded label. Its kind by style: none or 0x1000
// kind 0, 0x2000 kind 1, 0x4000 kind 2, 0x8000 kind 3, 0x10000 kind 4. It notifies its parent
// STORE_BUTTON_NOTIFY_CLICK when clicked (or sent STORE_BUTTON_MSG_CLICK).
int StoreButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    STORE_BUTTON_STYLE_KIND0 = 0x1000,
    STORE_BUTTON_STYLE_KIND1 = 0x2000,
    STORE_BUTTON_STYLE_KIND2 = 0x4000,
    STORE_BUTTON_STYLE_KIND3 = 0x8000,
    STORE_BUTTON_STYLE_KIND4 = 0x10000,
};
enum : u32 {
    STORE_BUTTON_MSG_CLICK = 70,
    STORE_BUTTON_MSG_GLOW = 71,      // data: BOOL
    STORE_BUTTON_MSG_SELECT = 72,    // data: BOOL
};
constexpr u32 STORE_BUTTON_NOTIFY_CLICK = 6;
unsigned StoreButtonGetKind(u32 styles);

// The picture that flies into the cart, looping once on its way, then fades out and destroys
// itself. Create parameter: a StoreFlyImage.
struct StoreFlyImage {
    u32 artFile;
    Coord2f startPos;
    Coord2f startSize;
    Coord2f endPos;
    Coord2f endSize;
};
int StoreFlyImageProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// The status icon and text beside an account field. Create parameter: the text id.
int StoreFieldStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_FIELD_STATUS_MSG_SET = 70;  // data: BOOL ok
enum : u32 {
    STORE_FIELD_STATUS_IMAGE_BAD = 1,
    STORE_FIELD_STATUS_IMAGE_OK = 3,
};

// Layout of the store's pages: a frame's size with no bound ({0, 0} without the frame), and its
// rect in its parent (negative sizes become 0; nothing without the frame).
Coord2f StoreMeasure(FrameId frame);
void StorePlace(FrameId frame, float x, float y, float w, float h);

// A one-layer material of the art file; dim darkens and desaturates its own copy of the texture.
HGrMaterial StoreMaterialFromArt(u32 artFile, BOOL dim);
// A one-layer material (texture operation 7) of the art file's texture made with textureFlags,
// the layer's texture flags layerFlags.
HGrMaterial StoreMaterialFromArtFlags(u32 artFile, u32 textureFlags, u32 layerFlags);
