// The start menu: the HUD button (child 110 of the game view), its popup with one entry per shown
// item, the activation of an item and what the view does with the menu's notifications.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// GmStartMenuItemGetKey reports this for an item without a key, and EntryCreate then makes no
// hotkey text.
constexpr u32 kNoOsKey = 117;
// One past the last item index, so a test against START_MENU_ITEMS rejects it along with the
// separators' codes.
constexpr u32 kNoItem = START_MENU_ITEMS;

// The button.
constexpr u32 kBarStyles = 0x38000;
constexpr u32 kBarTip = 842;
constexpr float kBarWidth = 84, kBarHeight = 21;
constexpr u32 kPopupChild = 0;
constexpr u32 kPopupStyles = 0x300 | FRAME_STYLE_UNCLIPPED;
constexpr float kPopupGap = 15;
// Distance from the press point at which a held press on the button turns into picking from the
// popup.
constexpr float kHoverDistance = 4;
// Its art: four images of 128 x 32 stacked in a 128 x 128 file, drawn 128/21 of the button's
// height wide and reaching 3/21 of it above and below.
constexpr u32 kArtBar = 151288;
constexpr float kBarArtWidth = 128.0f / 21, kBarArtOverhang = 3.0f / 21;
constexpr u32 kBarArtLayer = 1;

// The popup and its entries.
constexpr u32 kEntryStyles = 0x300;
constexpr float kPopupMinWidth = 180;
// Separators are children of the popup too. Their codes start well above the item indexes, so a
// code below START_MENU_ITEMS is sure to be an item.
constexpr u32 kSeparatorCodeFirst = 100;
constexpr float kSeparatorHeight = 8;
constexpr u32 kPopupBackground = 0xE0101010;
// Hands out the popup's own state, for GmStartMenuPopupGetHighlight. The pointer stays owned by
// the popup.
constexpr u32 kPopupMsgGetState = 0x7FFFFFFF;   // tests: data Popup **
constexpr float kIconSize = 24, kIconHotspot = 12;
constexpr float kDragDistance = 4;
// The same code is given to FrameBeginDrag and looked for in the accept value when the drag ends;
// the two must agree.
constexpr u32 kDragCodeItem = 9;
constexpr u32 kLabelTextStyle = 7;
constexpr u32 kColorAvailable = 0xFFFFEAB8, kColorUnavailable = 0xFFA0A0A0;
// A key name up to kHotkeyNarrow wide gets a column of fixed width, and a wider one gets its own
// width plus kHotkeyGap.
constexpr float kLabelGap = 4, kHotkeyGap = 8, kHotkeyNarrow = 26, kHotkeyNarrowColumn = 30;

// The view's side.
constexpr u32 kLeaveObservingCode = 87;
constexpr u32 kLeaveObservingText = 830, kTextYes = 25, kTextNo = 26;
constexpr u32 kLeaveObservingStyles = 0x254030;
constexpr u32 kPrefPartyShown = 36;      // observers: the party windows are shown
constexpr u32 kPrefPartyWindow = 72;
constexpr u32 kPartyWindowStyles = FRAME_STYLE_TOPLEVEL;

// Shared by all start menu buttons: made when the class is initialised, closed when it is
// uninitialised, and needed by PaintBar in between.
HFrameImageList sm_imageList;

// The index is asserted, not corrected, so values from outside must be checked before they come
// here.
const GmStartMenuItem &Item(u32 item) {
    ASSERT(item < START_MENU_ITEMS);
    unsigned count;
    return GmStartMenuGetItems(&count)[item];
}

// Valid from the frame's FRAME_MSG_CREATE until its FRAME_MSG_DESTROY, which clears the slot. The
// type isn't checked: T must be what that frame's own procedure stored.
template <class T>
T *State(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<T *>(*hdr->param);
}

// Whether a frame lies in the left (x) or lower (y) half of the screen, by its centre.
bool InLowerHalf(FrameId frame, bool vertical) {
    // Screen y grows upwards here. On a screen 600 high, a frame from y 0 to 21 has its centre at
    // 10.5, below 300, and counts as lower. A centre exactly in the middle counts as upper or
    // right.
    Rect2f rect;
    FrameGetScreenRect(frame, &rect);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    return vertical ? (rect.y0 + rect.y1) / 2 < screen.y / 2 : (rect.x0 + rect.x1) / 2 < screen.x / 2;
}

// Straight-line distance with the limit included. For a limit of 4, a move by (3, 0) is not
// enough, while (3, 3), about 4.24, is.
bool Moved(const Coord2f &from, float x, float y, float distance) {
    return std::hypot(x - from.x, y - from.y) >= distance;
}

// After a notification the receivers may have destroyed the notifying frame: only a live one goes on.
int AfterNotify(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // For a frame that is gone or going the answer is 1, handled, and its state isn't touched.
    // Callers must likewise not use their state pointer after the notification.
    return FrameIsValid(hdr->frameId) && !FrameIsDestroying(hdr->frameId) ? FrameDefProc(hdr, msgData, result) : 1;
}

// ---- the button -------------------------------------------------------------------------------------
struct Bar {
    // Where the press began, in the button's own coordinates. It is compared with later moves
    // while tracking is set.
    Coord2f pressPoint = {};
    bool tracking = false;   // the left button went down on the button and is held
    bool hovering = false;   // ... and moved far enough to pick in the popup
};

// Runs when the popup opens and when the button changes size. Without a popup there is nothing to
// do.
void PlacePopup(FrameId bar) {
    const FrameId popup = FrameGetChild(bar, kPopupChild);
    if (!popup)
        return;
    Coord2f size;
    // The size is asked for before the position is worked out, since a popup below or to the left
    // is placed by its own height or width.
    FrameMeasureUnbounded(&size, popup);
    Coord2f barSize;
    FrameGetRect(bar, nullptr, &barSize, nullptr, nullptr);
    const bool above = InLowerHalf(bar, true), toRight = InLowerHalf(bar, false);
    // The popup opens towards the middle of the screen. For an 84 x 21 button and a 180 x 200
    // popup, a button at the lower left puts it at (0, 36). One at the upper right puts it at (84
    // - 180, -15 - 200) = (-96, -215).
    const Coord2f pos = {toRight ? 0 : barSize.x - size.x, above ? barSize.y + kPopupGap : -kPopupGap - size.y};
    FrameSetRect(popup, &pos, &size);
    // The popup's art turns towards the button.
    FrameSetUserValue(popup, above ? 1 : 0);
}

// Asking for the state the popup is already in creates and destroys nothing, so callers needn't
// look first. Closing destroys the popup with its entries, so code running on their behalf must
// check them afterwards.
void ShowPopup(FrameId bar, bool open) {
    const FrameId popup = FrameGetChild(bar, kPopupChild);
    if (open && !popup) {
        FrameCreate(bar, kPopupStyles, kPopupChild, GmStartMenuProc, nullptr, nullptr);
        PlacePopup(bar);
    } else if (!open && popup) {
        FrameDestroy(popup);
    }
    // The check mark makes BarImage show the pressed picture for as long as the popup is open.
    CtlBtnSetCheck(bar, open);
}

// Index into the four stacked images: 0 at rest, 1 hot, 2 down, 3 down and hot. Down covers an
// open popup as well as a held press.
u32 BarImage(FrameId bar) {
    const bool hot = FrameIsMouseOver(bar) || FrameHasFocus(bar);
    const bool down = CtlBtnIsPushed(bar) || CtlBtnGetCheck(bar);
    return (down ? 2 : 0) + (hot ? 1 : 0);
}

void PaintBar(FrameId bar, const FrameMsgPaint &paint) {
    ASSERT(sm_imageList && "sm_imageList");
    // At the usual height of 21 this gives a picture 128 wide that reaches from y -3 to 24.
    const float height = paint.clientHeight, width = height * kBarArtWidth, overhang = height * kBarArtOverhang;
    // The picture is wider than the button and runs over on the side facing the screen's middle.
    // In the left half it starts at 0; in the right half an 84 wide button starts it at 84 - 128 =
    // -44.
    const float x0 = InLowerHalf(bar, false) ? 0 : paint.clientWidth - width;
    const Rect2f rect = {x0, -overhang, x0 + width, height + overhang};
    FrameAddImage(bar, &rect, sm_imageList, BarImage(bar), kBarArtLayer, nullptr);
}

// The popup's report: an item chosen, or one dragged out (its screen point).
int BarOnPopupNotify(FrameId bar, const FrameMsgNotify &n) {
    if (n.notifyId == GM_START_MENU_NOTIFY_CHOSEN) {
        // The data is the item's index itself, carried in the pointer, and not an address.
        const u32 item = u32(uintptr_t(n.notifyData));
        ShowPopup(bar, false);
        // An item that isn't available closes the menu like any other, but the view isn't told.
        if (item < START_MENU_ITEMS && GmStartMenuIsItemAvailable(item))
            FrameNotify(bar, GM_START_MENU_NOTIFY_BAR_CHOSEN, reinterpret_cast<void *>(uintptr_t(item)), nullptr);
        return 1;
    }
    if (n.notifyId == GM_START_MENU_NOTIFY_DRAGGED) {
        // A drag the view did not take only closes the menu.
        if (!n.notifyData) {
            ShowPopup(bar, false);
            return 1;
        }
        // A copy, because the point is rewritten from screen coordinates to those of the button's
        // parent, and the sender's data is const.
        GmStartMenuDrop drop = *static_cast<const GmStartMenuDrop *>(n.notifyData);
        const Coord2f screen = drop.point;
        // Frame 0 stands for the screen. The parent's coordinates are wanted because the view
        // places the icon at this point among its own children.
        FrameMapPoint(&drop.point, 0, &screen, FrameGetParent(bar));
        // The menu is closed before the view is told, so the view acts with the popup already
        // gone.
        ShowPopup(bar, false);
        FrameNotify(bar, GM_START_MENU_NOTIFY_BAR_DROPPED, &drop, nullptr);
        return 1;
    }
    return 0;
}

// ---- the popup --------------------------------------------------------------------------------------
struct Popup {
    // Index of the entry marked by a press held from the button, or kNoItem. It is set by the
    // hover message and read by the choose message.
    u32 highlight = kNoItem;
    // Holds separators as well as items. Measuring, layout and hit testing all walk this list, so
    // a child missing from it would get no place.
    std::vector<u32> codes;   // children top-down
};

int SeparatorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        static_cast<FrameMsgMeasure *>(msgData)->size->y = kSeparatorHeight;
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const float mid = paint->clientHeight / 2;
        // The line is one unit thick and centred: a height of 8 puts it from y 3.5 to 4.5, with 4
        // left free at both ends.
        const Rect2f line = {4, mid - 0.5f, paint->clientWidth - 4, mid + 0.5f};
        FrameAddBackground(hdr->frameId, &line, kColorUnavailable, 1, nullptr);
    }
    return FrameDefProc(hdr, msgData, result);
}

void PopupSetHighlight(FrameId popup, Popup *self, u32 item) {
    // Hover messages come with each mouse move, and most moves stay on one entry, so an unchanged
    // item sends nothing.
    if (item == self->highlight)
        return;
    // The old entry is switched off before the new one is switched on, so no two are marked by the
    // popup together. Null data means off and anything else means on.
    if (self->highlight != kNoItem)
        if (const FrameId old = FrameGetChild(popup, self->highlight))
            FrameSendMsg(old, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, nullptr, nullptr);
    self->highlight = item;
    if (item != kNoItem)
        if (const FrameId entry = FrameGetChild(popup, item))
            FrameSendMsg(entry, GM_START_MENU_ENTRY_MSG_HIGHLIGHT, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
}

// The entry under a point of the popup, 17 for none.
u32 PopupEntryAt(FrameId popup, const Popup &self, const Coord2f &point) {
    // The point is in the popup's coordinates, like the children's rectangles. The lower edges
    // count as inside and the upper ones don't, so a point on the border of two entries belongs to
    // just one. A point on a separator gives kNoItem.
    for (u32 code : self.codes) {
        if (code >= START_MENU_ITEMS)
            continue;
        Coord2f pos, size;
        FrameGetRect(FrameGetChild(popup, code), &pos, &size, nullptr, nullptr);
        if (point.x >= pos.x && point.x < pos.x + size.x && point.y >= pos.y && point.y < pos.y + size.y)
            return code;
    }
    return kNoItem;
}

// As wide as the widest child but at least kPopupMinWidth, and as high as all children together.
// Two entries of 24, 150 and 210 wide, with a separator of 8 between them, give 210 x 56.
Coord2f PopupMeasure(FrameId popup, const Popup &self) {
    Coord2f total = {kPopupMinWidth, 0};
    for (u32 code : self.codes) {
        Coord2f size;
        FrameMeasureUnbounded(&size, FrameGetChild(popup, code));
        total.x = std::max(total.x, size.x);
        total.y += size.y;
    }
    return total;
}

void PopupLayout(FrameId popup, const Popup &self, float width, float height) {
    // With y growing upwards, the first code goes to the top and the rest stack down from there.
    // At a height of 56, children of 24, 8 and 24 land at y 32, 24 and 0. The stack ends at 0
    // because PopupMeasure added up the same heights.
    float top = height;
    for (u32 code : self.codes) {
        const FrameId child = FrameGetChild(popup, code);
        Coord2f size;
        FrameMeasureUnbounded(&size, child);
        top -= size.y;
        const Coord2f pos = {0, top}, rect = {width, size.y};
        FrameSetRect(child, &pos, &rect);
    }
}

// ---- the entries ------------------------------------------------------------------------------------
struct Entry {
    // The item's index, which is also the entry's child id in the popup.
    u32 item;
    // The left button went down on this entry. It is cleared by the release or the end of a drag.
    bool pressed = false;
    // Set once per press: it keeps further moves from starting a second drag and keeps the release
    // from choosing the item.
    bool dragging = false;
    // The popup's mark, set by message. It is kept apart from the mouse being over the entry,
    // which is asked for when needed.
    bool highlighted = false;
    Coord2f pressPoint = {};
};

int SelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameSetMouseFlags(hdr->frameId, 0, ~0u);
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const Rect2f rect = {0, 0, paint->clientWidth, paint->clientHeight};
        // The highlight is a child of its own, so marking an entry means showing or hiding that
        // child.
        UiArtDrawHighlight(hdr->frameId, &rect, 0, false, true, nullptr);
    }
    return FrameDefProc(hdr, msgData, result);
}

void EntryShowSelection(FrameId entry, const Entry &self) {
    const FrameId selectionFrameId = FrameGetChild(entry, GM_START_MENU_ENTRY_SELECTION);
    ASSERT(selectionFrameId);
    // Either cause is enough: an entry that loses the popup's mark stays lit while the mouse is
    // over it.
    FrameShow(selectionFrameId, self.highlighted || FrameIsMouseOver(entry));
}

// Makes the icon, the highlight and the label for any item, and the hotkey text just for an item
// with a key. EntryLayout asserts the first three and treats the last as optional.
void EntryCreate(FrameId entry, u32 item) {
    const FrameId icon = FrameCreate(entry, 0, GM_START_MENU_ENTRY_ICON, GmStartMenuIconProc,
                                     reinterpret_cast<void *>(uintptr_t(item)), nullptr);
    FrameSetMouseFlags(icon, 0, ~0u);
    // Starts hidden; EntryShowSelection shows it later.
    FrameCreate(entry, FRAME_STYLE_HIDDEN, GM_START_MENU_ENTRY_SELECTION, SelectionProc, nullptr, nullptr);
    // Items that aren't available are still listed, in the other colour. The refusal comes later,
    // in BarOnPopupNotify.
    const u32 color = GmStartMenuIsItemAvailable(item) ? kColorAvailable : kColorUnavailable;
    const std::u16string label = GmStartMenuItemGetText(item);
    const FrameId text = FrameCreate(entry, CTL_TEXT_STYLE_ALIGN_VCENTER | CTL_TEXT_STYLE_SINGLE_LINE,
                                     GM_START_MENU_ENTRY_LABEL, CtlTextProc, const_cast<char16_t *>(label.c_str()),
                                     nullptr);
    FrameSetTextStyle(text, kLabelTextStyle);
    CtlTextSetColor(text, &color);
    u32 keyAction, osKey;
    GmStartMenuItemGetKey(item, &keyAction, &osKey);
    if (osKey == kNoOsKey)
        return;
    const std::u16string keyName = ConstKeyGetText(osKey);
    const FrameId hotkey = FrameCreate(entry, CTL_TEXT_STYLE_ALIGN_VCENTER | CTL_TEXT_STYLE_SINGLE_LINE,
                                       GM_START_MENU_ENTRY_HOTKEY, CtlTextProc,
                                       const_cast<char16_t *>(keyName.c_str()), nullptr);
    FrameSetTextStyle(hotkey, kLabelTextStyle);
    CtlTextSetColor(hotkey, &color);
}

// Widths of the two text columns, gaps included, and the height of the row. The icon's width is
// not in them and is added by the users.
struct EntryColumns {
    float label, hotkey, height;
};

// Used both to report the entry's size and to lay it out, so the two agree on where the columns
// begin.
EntryColumns EntryMeasure(FrameId entry) {
    const FrameId labelFrameId = FrameGetChild(entry, GM_START_MENU_ENTRY_LABEL);
    ASSERT(labelFrameId);
    Coord2f label;
    FrameMeasureUnbounded(&label, labelFrameId);
    Coord2f hotkey = {0, 0};
    if (const FrameId hotkeyFrame = FrameGetChild(entry, GM_START_MENU_ENTRY_HOTKEY))
        FrameMeasureUnbounded(&hotkey, hotkeyFrame);
    // A name 20 wide gets 30, and one 40 wide gets 48. An entry without a hotkey has width 0 here
    // and so still keeps the narrow column of 30.
    const float hotkeyColumn = hotkey.x <= kHotkeyNarrow ? kHotkeyNarrowColumn : hotkey.x + kHotkeyGap;
    // The row is never lower than the icon. A label 100 wide makes a column of 104.
    return {label.x + kLabelGap, hotkeyColumn, std::max({kIconSize, label.y, hotkey.y})};
}

void EntryLayout(FrameId entry, float width, float height) {
    const FrameId iconFrameId = FrameGetChild(entry, GM_START_MENU_ENTRY_ICON);
    ASSERT(iconFrameId);
    const FrameId labelFrameId = FrameGetChild(entry, GM_START_MENU_ENTRY_LABEL);
    ASSERT(labelFrameId);
    const FrameId selectionFrameId = FrameGetChild(entry, GM_START_MENU_ENTRY_SELECTION);
    ASSERT(selectionFrameId);
    const EntryColumns columns = EntryMeasure(entry);
    // The icon is centred in the height: a row of 30 puts it at y 3.
    const Coord2f iconPos = {0, (height - kIconSize) / 2}, iconSize = {kIconSize, kIconSize};
    FrameSetRect(iconFrameId, &iconPos, &iconSize);
    const Coord2f origin = {0, 0}, whole = {width, height};
    // The highlight covers the whole row, including the icon and the hotkey.
    FrameSetRect(selectionFrameId, &origin, &whole);
    const Coord2f labelPos = {kIconSize, 0}, labelSize = {columns.label, height};
    FrameSetRect(labelFrameId, &labelPos, &labelSize);
    if (const FrameId hotkey = FrameGetChild(entry, GM_START_MENU_ENTRY_HOTKEY)) {
        const Coord2f pos = {kIconSize + columns.label, 0};
        // The hotkey takes what the row has left, but no less than its own column. In a row 200
        // wide with a label column of 104 it starts at 128 and gets 72.
        const Coord2f size = {std::max(width - pos.x, columns.hotkey), height};
        FrameSetRect(hotkey, &pos, &size);
    }
}

void EntryMouseMove(FrameId entry, Entry *self, const FrameMsgMouse &mouse) {
    // Bit 0 of buttons is the left button still being held. Small moves are let through, so that a
    // slightly shaky click still chooses the item.
    if (!self->pressed || self->dragging || !(mouse.buttons & 1) ||
        !Moved(self->pressPoint, mouse.x, mouse.y, kDragDistance))
        return;
    // Set before the drag begins, so a move that arrives while it is being set up starts nothing
    // more.
    self->dragging = true;
    u32 item = self->item;
    // The item's index travels as the drag's data, handed over by address and size.
    FrameBeginDrag(entry, 0, 0, kDragCodeItem, &item, sizeof(item));
    // The hotspot is the middle of the 24 x 24 icon. EntryDragEnd subtracts the same 12 again, so
    // the icon lands where it was seen.
    const Coord2f hotspot = {kIconHotspot, kIconHotspot}, size = {kIconSize, kIconSize};
    FrameCreateDragFrame(0, GmStartMenuIconProc, reinterpret_cast<void *>(uintptr_t(item)), &hotspot, &size);
}

// Dropped on the view (which accepts the item's drag type): the icon's corner on the screen; anywhere
// else no data. The menu closes either way: a release that ends a drag leaves its source's press
// held in the frame system, so the source must not outlive its drag.
void EntryDragEnd(FrameId entry, Entry *self, const FrameMsgDrag &drag) {
    // Cleared before any notification, as the bar closes the popup in answer to it and this entry
    // goes with it.
    self->dragging = self->pressed = false;
    if (drag.accept.value != kDragCodeItem) {
        FrameNotify(entry, GM_START_MENU_NOTIFY_DRAGGED, nullptr, nullptr);
        return;
    }
    const Coord2f at = {drag.x, drag.y};
    Coord2f screen;
    // The release point comes in the entry's coordinates and is turned into a screen point, since
    // the entry is gone by the time the view uses it.
    FrameMapPoint(&screen, entry, &at, 0);
    // The corner is the one with the smaller x and y: a release at (300, 200) on the screen gives
    // (288, 188). The drop is a local, so receivers may use it just during the notification;
    // BarOnPopupNotify copies it.
    GmStartMenuDrop drop = {self->item, {screen.x - kIconHotspot, screen.y - kIconHotspot}};
    FrameNotify(entry, GM_START_MENU_NOTIFY_DRAGGED, &drop, nullptr);
}

// ---- the view's side ---------------------------------------------------------------------------------
FrameId OpenPartyWindow(FrameId viewId) {
    // Creates the party window and puts it where its preference says. Both kinds of toggle below
    // use it, and the caller must have made sure that none is open.
    const FrameId party = FrameCreate(viewId, kPartyWindowStyles, CONTROL_PARTY_MAIN, PtFrameProc, nullptr, u"Party");
    if (!party)
        return 0;
    // A value other than zero means the view keeps this window hidden, so it is created but not
    // shown. The toggle below reads the value the same way.
    if (GmViewGetVisibility(CONTROL_PARTY_MAIN))
        FrameShow(party, false);
    GmViewDialogApplyPlacement(party, FALSE, FALSE, kPrefPartyWindow);
    return party;
}

}  // namespace

// ---- activation ---------------------------------------------------------------------------------------

void GmViewStartMenuActivate(FrameId viewId, u32 item) {
    // Reached from a choice in the menu and from a click on a placed icon. The index is asserted
    // here, so both callers pass items already within range.
    const GmStartMenuItem &i = Item(item);
    // Tested at the moment of activation, because a placed icon can be clicked long after it was
    // put there.
    if (!GmStartMenuIsItemEnabled(item))
        return;
    switch (i.activation) {
    case GM_START_MENU_DIALOG:
        GmViewDialogToggle(viewId, i.dialog, nullptr);
        break;
    case GM_START_MENU_OPTIONS_MENU:
        FrameBroadcastMsg(UI_MSG_OPTIONS_MENU, nullptr, nullptr);
        break;
    case GM_START_MENU_OPTIONS_MENU_2:
        FrameBroadcastMsg(UI_MSG_OPTIONS_MENU_2, nullptr, nullptr);
        break;
    case GM_START_MENU_WORLD_MAP:
        GmViewWorldMapToggle(viewId);
        break;
    case GM_START_MENU_PARTY_WINDOW:
        GmStartMenuPartyWindowToggle(viewId);
        break;
    case GM_START_MENU_LEAVE_OBSERVING:
        GmStartMenuLeaveObservingPrompt(viewId);
        break;
    default:
        ASSERT(!"activation");
    }
}

void GmStartMenuPartyWindowToggle(FrameId viewId) {
    const FrameId party = FrameGetChild(viewId, CONTROL_PARTY_MAIN);
    // Outside observing, the window's existence is the state: the toggle destroys an open one or
    // creates a missing one.
    if (!MissionCliIsObserver()) {
        if (party)
            FrameDestroy(party);
        else
            OpenPartyWindow(viewId);
        return;
    }
    // Observers keep their windows and show or hide them all.
    GmViewState &state = GmViewGetState();
    // Bit 0 set means hidden, so the old value of the bit is the new answer to "show". From 1 the
    // toggle shows and stores 0; from 0 it hides and stores 1. The other bits are kept.
    const bool show = state.partyHidden & 1;
    state.partyHidden = u8(show ? state.partyHidden & ~1 : state.partyHidden | 1);
    // The preference holds the opposite sense of the bit: true for shown.
    PrefSetFlag(kPrefPartyShown, show);
    // Comes before the walk over the children, so that a window created here is covered by it too.
    if (show && !party)
        OpenPartyWindow(viewId);
    // The user's wish doesn't override the view: a window the view hides stays hidden, although
    // the flag and the preference have changed.
    const bool shown = show && GmViewGetVisibility(CONTROL_PARTY_MAIN) == 0;
    // Goes through the view's children instead of asking for one id, so that all windows with
    // either code are shown or hidden together.
    for (FrameId child = FrameGetRelative(viewId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(viewId, FRAME_REL_NEXT_SIBLING, child)) {
        const u32 code = FrameGetChildId(child);
        if (code == CONTROL_PARTY_MAIN || code == CONTROL_PARTY_SPAWNED)
            FrameShow(child, shown);
    }
}

void GmStartMenuLeaveObservingPrompt(FrameId viewId) {
    // There is one prompt at a time: asking again brings the open one forward.
    if (const FrameId open = FrameGetChild(viewId, kLeaveObservingCode)) {
        FrameActivate(open);
        return;
    }
    const FrameId box = FrameCreate(viewId, kLeaveObservingStyles, kLeaveObservingCode, UiCtlMsgBoxProc,
                                    const_cast<char16_t *>(TextEncodeId(kLeaveObservingText)), nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    // The button texts are sent to the finished box, replacing what it shows on its yes and no
    // buttons.
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, const_cast<char16_t *>(TextEncodeId(kTextYes)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, const_cast<char16_t *>(TextEncodeId(kTextNo)), nullptr);
}

// TRUE means the notification was one of the menu's and is dealt with; FALSE leaves it to the
// caller. It covers the button itself and the icons placed on the view.
BOOL GmStartMenuOnNotify(FrameId viewId, const FrameMsgNotify *notify) {
    const u32 code = notify->controlId;
    if (code == GM_VIEW_CHILD_START_MENU_BAR) {
        if (notify->notifyId == GM_START_MENU_NOTIFY_BAR_DROPPED) {
            const auto *drop = static_cast<const GmStartMenuDrop *>(notify->notifyData);
            // An icon's child code is the first icon code plus the item's index, which the code
            // below reverses. The point is already in the view's coordinates, as BarOnPopupNotify
            // mapped it to the button's parent.
            GmStartMenuIconPlace(viewId, drop->item, GM_START_MENU_ICON_CODE_FIRST + drop->item, &drop->point);
            return TRUE;
        }
        if (notify->notifyId == GM_START_MENU_NOTIFY_BAR_CHOSEN) {
            GmViewStartMenuActivate(viewId, u32(uintptr_t(notify->notifyData)));
            return TRUE;
        }
        return FALSE;
    }
    // The range is half open: the first code past the last item isn't an icon.
    if (code < GM_START_MENU_ICON_CODE_FIRST || code >= GM_START_MENU_ICON_CODE_FIRST + START_MENU_ITEMS)
        return FALSE;
    const u32 item = code - GM_START_MENU_ICON_CODE_FIRST;
    switch (notify->notifyId) {
    case GM_START_MENU_NOTIFY_ICON_CLICK:
        GmViewStartMenuActivate(viewId, item);
        return TRUE;
    case GM_START_MENU_NOTIFY_ICON_REMOVED:
        GmStartMenuIconRemove(viewId, item, code);
        return TRUE;
    case GM_START_MENU_NOTIFY_ICON_MOVED: {
        // The point is copied out first, because the data comes from the icon that the next line
        // removes. A move is a removal followed by a new placement under the same code.
        const Coord2f point = static_cast<const GmStartMenuDrop *>(notify->notifyData)->point;
        GmStartMenuIconRemove(viewId, item, code);
        GmStartMenuIconPlace(viewId, item, code, &point);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// ---- frame procedures ---------------------------------------------------------------------------------

int GmStartMenuBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId bar = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // The button control is the base, so messages passed to FrameDefProc get its behaviour and
        // this procedure adds the popup and the art.
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = CtlBtnProc;
        *base->styles |= kBarStyles;
        return 0;
    }
    case FRAME_MSG_CLASS_INIT: {
        // The list belongs to the class and not to one button, so it must be empty at this point;
        // a second list would lose the first.
        ASSERT(!sm_imageList && "!sm_imageList");
        char16_t path[3];
        FileMakeArchivePath(kArtBar, path);
        // A 128 x 128 file cut into 128 x 32 pieces holds four images, the 0 to 3 that BarImage
        // returns.
        const Coord2u image = {128, 32}, art = {128, 128};
        sm_imageList = FrameImageListCreate(0, 7, 18, &image, &art, path, 4);
        return 0;
    }
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(sm_imageList && "sm_imageList");
        HandleClose(sm_imageList);
        // Cleared so that a later class initialisation passes its assertion.
        sm_imageList = nullptr;
        return 0;
    case FRAME_MSG_CREATE: {
        *hdr->param = new Bar;
        const std::u16string tip = TextEncodeId(kBarTip);
        // The size is in bytes and includes the terminator: a tip of 10 characters takes 22.
        FrameSetTip(bar, 0, UiTipTextProc, const_cast<char16_t *>(tip.c_str()), u32((tip.size() + 1) * sizeof(char16_t)));
        break;
    }
    case FRAME_MSG_DESTROY:
        delete State<Bar>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        // The default goes first and its result is then replaced, so the button's size is fixed
        // whatever its base would ask for.
        FrameDefProc(hdr, msgData, result);
        *static_cast<FrameMsgMeasure *>(msgData)->size = {kBarWidth, kBarHeight};
        return 1;
    }
    case FRAME_MSG_SIZE:
        // The popup's position is worked out from the button's size, so a new size moves an open
        // popup.
        PlacePopup(bar);
        break;
    case FRAME_MSG_PAINT: {
        // The base paints before the art is added, and its answer is kept as the result.
        const int answer = FrameDefProc(hdr, msgData, result);
        PaintBar(bar, *static_cast<const FrameMsgPaint *>(msgData));
        return answer;
    }
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_FOCUS:
        // BarImage depends on mouse and focus, and neither change repaints the picture by itself.
        FrameInvalidateContent(bar);
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // A left press starts a new track and forgets the last one. The message still goes on to
        // the base, whose click on the press opens or closes the popup, so one gesture can press,
        // slide to an entry and let go.
        if (mouse->button == 0) {
            Bar *self = State<Bar>(hdr);
            self->pressPoint = {mouse->x, mouse->y};
            self->tracking = true;
            self->hovering = false;
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        Bar *self = State<Bar>(hdr);
        const FrameId popup = FrameGetChild(bar, kPopupChild);
        // Picking needs a press that began on the button, an open popup and the left button still
        // held.
        if (!self->tracking || !popup || !(mouse->buttons & 1))
            break;
        // The distance counts just for the start. Once picking has begun, coming back near the
        // press point doesn't end it.
        if (!self->hovering && !Moved(self->pressPoint, mouse->x, mouse->y, kHoverDistance))
            break;
        self->hovering = true;
        const Coord2f at = {mouse->x, mouse->y};
        Coord2f inPopup;
        // The popup tests its entries in its own coordinates, so the point is mapped from the
        // button first.
        FrameMapPoint(&inPopup, bar, &at, popup);
        FrameSendMsg(popup, GM_START_MENU_POPUP_MSG_HOVER, &inPopup, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        Bar *self = State<Bar>(hdr);
        if (mouse->button != 0 || !self->tracking)
            break;
        // Remembered before both flags are cleared, as the choice below can end in the button
        // being destroyed.
        const bool choose = self->hovering;
        self->tracking = self->hovering = false;
        const FrameId popup = FrameGetChild(bar, kPopupChild);
        // A plain click never set hovering, so its release leaves the menu open for a second
        // click. A release after picking but off the entries leaves it open too, since the popup
        // then has nothing to choose.
        if (choose && popup) {
            FrameSendMsg(popup, GM_START_MENU_POPUP_MSG_CHOOSE, nullptr, nullptr);
            // The choice runs through the popup, BarOnPopupNotify and the view before it returns
            // here, so the button may be gone by now.
            return AfterNotify(hdr, msgData, result);
        }
        break;
    }
    case FRAME_MSG_NOTIFY_SELF: {
        // The button's own click (on the press) opens or closes the popup; the view hears of items only.
        const auto *n = static_cast<const FrameMsgNotify *>(msgData);
        // Notifications from other frames are left to the default.
        if (n->frameId != bar)
            break;
        if (n->notifyId == CTL_BTN_NOTIFY_CLICK)
            ShowPopup(bar, !FrameGetChild(bar, kPopupChild));
        // The checked and unchecked notifications are consumed along with the click, as they
        // merely follow ShowPopup's check mark.
        if (n->notifyId == CTL_BTN_NOTIFY_CLICK || n->notifyId == CTL_BTN_NOTIFY_CHECKED ||
            n->notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
            if (result)
                *static_cast<int *>(result) = 1;
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *n = static_cast<const FrameMsgNotify *>(msgData);
        // The popup is usually destroyed by now, and the view may have destroyed the button as
        // well, hence AfterNotify.
        if (n->controlId == kPopupChild && BarOnPopupNotify(bar, *n))
            return AfterNotify(hdr, msgData, result);
        break;
    }
    case GM_START_MENU_BAR_MSG_TOGGLE:
        // Takes the same path as a click, so the check mark and the popup stay in step.
        ShowPopup(bar, !FrameGetChild(bar, kPopupChild));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmStartMenuProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId popup = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *self = new Popup;
        *hdr->param = self;
        unsigned count;
        const u32 *order = GmStartMenuGetPopupOrder(&count);
        // The separators are numbered 100, 101 and so on, so that they don't share a child id.
        u32 separator = kSeparatorCodeFirst;
        for (unsigned i = 0; i < count; ++i) {
            // The order decides both the children and the codes list. Items that aren't shown get
            // neither, while their neighbouring separators stay.
            if (order[i] == GM_START_MENU_SEPARATOR) {
                FrameCreate(popup, kEntryStyles, separator, SeparatorProc, nullptr, nullptr);
                self->codes.push_back(separator++);
            } else if (GmStartMenuIsItemShown(order[i])) {
                FrameCreate(popup, kEntryStyles, order[i], GmStartMenuEntryProc,
                            reinterpret_cast<void *>(uintptr_t(order[i])), nullptr);
                self->codes.push_back(order[i]);
            }
        }
        break;
    }
    case FRAME_MSG_DESTROY:
        delete State<Popup>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        // The default's answer is replaced by the sum over the entries.
        FrameDefProc(hdr, msgData, result);
        *static_cast<FrameMsgMeasure *>(msgData)->size = PopupMeasure(popup, *State<Popup>(hdr));
        return 1;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        PopupLayout(popup, *State<Popup>(hdr), size->clientSize.x, size->clientSize.y);
        break;
    }
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const Rect2f rect = {0, 0, paint->clientWidth, paint->clientHeight};
        FrameAddBackground(popup, &rect, kPopupBackground, 0, nullptr);
        break;
    }
    case GM_START_MENU_POPUP_MSG_HOVER: {
        Popup *self = State<Popup>(hdr);
        // The popup gets no press of its own in this gesture: the button holds it and sends the
        // points here. A point outside the entries takes the mark away.
        PopupSetHighlight(popup, self, PopupEntryAt(popup, *self, *static_cast<const Coord2f *>(msgData)));
        return 1;
    }
    case kPopupMsgGetState:
        *static_cast<Popup **>(msgData) = State<Popup>(hdr);
        return 1;
    case GM_START_MENU_POPUP_MSG_CHOOSE: {
        // With no entry marked nothing is reported, and the popup stays open.
        const u32 item = State<Popup>(hdr)->highlight;
        if (item != kNoItem)
            FrameNotify(popup, GM_START_MENU_NOTIFY_CHOSEN, reinterpret_cast<void *>(uintptr_t(item)), nullptr);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        // The entries' reports go up as the popup's own.
        const auto *n = static_cast<const FrameMsgNotify *>(msgData);
        // Separators have codes above the items and report nothing of interest.
        if (n->controlId >= START_MENU_ITEMS)
            break;
        // The alternate button's notification isn't among those passed up, so it ends in the
        // default handling.
        if (n->notifyId == GM_START_MENU_NOTIFY_CHOSEN || n->notifyId == GM_START_MENU_NOTIFY_DRAGGED) {
            // The bar closes the popup when it hears either of these, so this frame is normally
            // being destroyed once the call returns.
            FrameNotify(popup, n->notifyId, n->notifyData, nullptr);
            return AfterNotify(hdr, msgData, result);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmStartMenuEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId entry = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The creation parameter is the item's index carried in a pointer; msgData points to that
        // pointer.
        const u32 item = u32(uintptr_t(*static_cast<void **>(msgData)));
        ASSERT(item < START_MENU_ITEMS);
        *hdr->param = new Entry{item};
        EntryCreate(entry, item);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete State<Entry>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        FrameDefProc(hdr, msgData, result);
        // The entry asks for the icon, the label column and the hotkey column side by side: 24 +
        // 104 + 30 = 158 for a label 100 wide and a short key name.
        const EntryColumns columns = EntryMeasure(entry);
        *static_cast<FrameMsgMeasure *>(msgData)->size = {kIconSize + columns.label + columns.hotkey, columns.height};
        return 1;
    }
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        EntryLayout(entry, size->clientSize.x, size->clientSize.y);
        break;
    }
    case GM_START_MENU_ENTRY_MSG_HIGHLIGHT: {
        Entry *self = State<Entry>(hdr);
        // The data serves as a flag: any pointer but null switches the mark on.
        self->highlighted = msgData != nullptr;
        EntryShowSelection(entry, *self);
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        EntryShowSelection(entry, *State<Entry>(hdr));
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        Entry *self = State<Entry>(hdr);
        // Button 0 arms the entry for a click or a drag, decided by the moves and the release that
        // follow. Button 2 reports at once, on the press.
        if (mouse->button == 0) {
            self->pressed = true;
            self->pressPoint = {mouse->x, mouse->y};
        } else if (mouse->button == 2) {
            FrameNotify(entry, GM_START_MENU_NOTIFY_ALT, reinterpret_cast<void *>(uintptr_t(self->item)), nullptr);
            return AfterNotify(hdr, msgData, result);
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        EntryMouseMove(entry, State<Entry>(hdr), *static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        Entry *self = State<Entry>(hdr);
        // A release without a press on this entry, or one after a drag has begun, doesn't choose
        // anything.
        if (mouse->button != 0 || !self->pressed || self->dragging)
            break;
        self->pressed = false;
        // Letting go outside the entry cancels the click; the press is already cleared.
        if (!mouse->inside)
            break;
        FrameNotify(entry, GM_START_MENU_NOTIFY_CHOSEN, reinterpret_cast<void *>(uintptr_t(self->item)), nullptr);
        return AfterNotify(hdr, msgData, result);
    }
    case FRAME_MSG_DRAG_END:
        // Whether or not the drop was taken, the report makes the bar close the menu, so this
        // entry must be checked before the default sees the message.
        EntryDragEnd(entry, State<Entry>(hdr), *static_cast<const FrameMsgDrag *>(msgData));
        return AfterNotify(hdr, msgData, result);
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Asks by message, since the state is kept in the popup's own slot. If nothing fills the pointer
// the answer is kNoItem.
u32 GmStartMenuPopupGetHighlight(FrameId popupId) {
    Popup *self = nullptr;
    FrameSendMsg(popupId, kPopupMsgGetState, &self, nullptr);
    return self ? self->highlight : kNoItem;
}
