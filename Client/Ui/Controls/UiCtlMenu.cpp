// Drop menus, their button and standard entry, and the divider that separates entries.
#include "Client/Ui/Controls/UiCtlMenu.h"

#include <stddef.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Runs a drop menu as a message procedure over two children: a button, child 0, and a popup list
// that exists only while the menu is open. The button's down notification creates the list and
// asks the menu's parent to fill it, and the parent answers with add messages. A click travels
// from the entry through the list to the menu, which reads the entry's value, closes the list and
// then reports the value. The button's user value links a closing list to the press that closed
// it. The standard entry, the button and the divider measure and paint themselves through the same
// kind of messages.
constexpr u32 kListStyles = u32(CTL_FRAMELIST_STYLE_FIT_WIDTH) | FRAME_STYLE_TOPLEVEL | FRAME_STYLE_EPHEMERAL;

// ---- menu ------------------------------------------------------------------------------------------------

void AddEntry(FrameId menu, const UiCtlDropMenuEntry *entry, bool enabled) {
    // Entries live in the list, so adding one to a closed menu fails the assertion below. The fill
    // notification sent by OpenList is the moment to add them.
    const FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES);
    ASSERT(list && "listFrame");
    ASSERT(entry && "entry");
    const FrameProc proc = entry->entryClass ? entry->entryClass : UiCtlDropMenuEntryProc;
    // The item gets the address of entryClass, not of the record. UiCtlDropMenuEntryProc steps
    // back from that address to the start of the record.
    const FrameId item = CtlFrameListAddItem(list, 0, 0, proc, const_cast<FrameProc *>(&entry->entryClass));
    if (!item)
        return;
    // OnMenuNotify reads this value back from the item when it is clicked, so a custom entry class
    // must leave its frame's user value alone.
    FrameSetUserValue(item, entry->value);
    if (!enabled)
        FrameEnable(item, false);
}

void OpenList(FrameId menu, FrameId button) {
    // Example: the list is open and the button's state is 2 (down). The press destroys the list,
    // which sets the user value to 1 and the state to 0. The button then toggles to 2 and notifies
    // down, and this test puts it back to 0.
    if (FrameGetUserValue(button) == 1) {
        // The press that closed the list: the button goes up again and nothing opens.
        FrameSendMsg(button, UI_CTL_MENU_BTN_MSG_SET_DOWN, nullptr, nullptr);
        return;
    }
    // The list is found by its child code everywhere, so a second one under the same code would
    // make those lookups ambiguous.
    ASSERT(!FrameGetChild(menu, CTL_LIST_ENTRIES) && "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    const FrameId list = FrameCreate(menu, kListStyles, CTL_LIST_ENTRIES, CtlFrameListProc, nullptr, nullptr);
    FrameAddClass(list, UiCtlTipProc, 0);
    const Coord2f origin = {0, 0};
    FrameSetRectAnchored(list, &origin, &origin, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
    // This comes last because the parent's add messages look the list up and assert that it
    // exists.
    FrameNotify(menu, UI_CTL_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
}

void CloseList(FrameId menu) {
    // With the menu already closed this does nothing. When a list is destroyed, its
    // FRAME_NOTIFY_DESTROYED reaches OnMenuNotify, which raises the button, so callers do not have
    // to.
    if (const FrameId list = FrameGetChild(menu, CTL_LIST_ENTRIES))
        FrameDestroy(list);
}

void OnMenuNotify(FrameId menu, const FrameMsgNotify *notify) {
    const FrameId button = FrameGetChild(menu, 0);
    // The extra test of button keeps a notification with a null frame id from matching a button
    // that does not exist.
    if (notify->frameId == button && button) {
        if (notify->notifyId == UI_CTL_MENU_BTN_NOTIFY_DOWN)
            OpenList(menu, button);
        else if (notify->notifyId == UI_CTL_MENU_BTN_NOTIFY_UP)
            CloseList(menu);
        return;
    }
    if (notify->controlId != CTL_LIST_ENTRIES)
        return;
    if (notify->notifyId == FRAME_NOTIFY_DESTROYED) {
        // While the menu or its button is being torn down there is no button left to raise, and no
        // later tick to wait for.
        if (FrameIsDestroying(menu) || !button || FrameIsDestroying(button))
            return;
        // Marks the button as just closed. The render tick registered next clears the mark in
        // UiCtlDropMenuProc, so a later press opens the list normally.
        FrameSetUserValue(button, 1);
        FrameRegisterMsg(menu, FRAME_MSG_RENDER_TICK);
        // SET_DOWN changes the button without a notification, so raising it here does not come
        // back as an up event and call CloseList again.
        FrameSendMsg(button, UI_CTL_MENU_BTN_MSG_SET_DOWN, nullptr, nullptr);
        return;
    }
    if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        // The list passes on an entry's notification as its own data: the outer record names the
        // list, the inner one the entry. A custom entry class must send
        // UI_CTL_DROPMENU_ENTRY_NOTIFY_CLICK to be selectable.
        const auto *item = static_cast<const FrameMsgNotify *>(notify->notifyData);
        if (!item || item->notifyId != UI_CTL_DROPMENU_ENTRY_NOTIFY_CLICK)
            return;
        // Read before CloseList, because the entry is destroyed together with the list and its
        // user value goes with it.
        const uintptr_t value = FrameGetUserValue(item->frameId);
        CloseList(menu);
        // The value itself travels in the data pointer; it is not an address to read from. This is
        // the last step because the receiver may destroy the menu.
        FrameNotify(menu, UI_CTL_DROPMENU_NOTIFY_SELECT, reinterpret_cast<void *>(value), nullptr);
    }
}

// ---- standard entry --------------------------------------------------------------------------------------

constexpr u32 kEntryIcon = 0, kEntryLabel = 1;
constexpr u32 kIconMargins = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;
constexpr u32 kLabelMargins = FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V;
// The label is measured at its own width instead of filling the row, so that the result reflects
// the text and not the space on offer.
constexpr u32 kLabelMeasureMargins = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;

bool EntryHovered(const FrameMsgHdr *hdr) {
    // The frame's parameter word serves as the hover flag: null when not hovered, 1 when hovered.
    // Nothing is allocated behind it.
    return *hdr->param != nullptr;
}

// Brings the label, the icon and the entry's own content in line with the enabled and hover
// states. It runs after each change of either state and once at the end of creation.
void EntryColours(const FrameMsgHdr *hdr) {
    const FrameId id = hdr->frameId;
    const bool enabled = FrameIsEnabled(id);
    const bool over = EntryHovered(hdr);
    if (const FrameId label = FrameGetChild(id, kEntryLabel)) {
        // Disabled wins over hover, so a disabled entry stays grey under the mouse.
        const u32 colour = !enabled ? 0xFFA0A0A0 : over ? 0xFFFFEAB8 : 0xFFF0F0F0;
        CtlTextSetColor(label, &colour);
    }
    // Whatever class the icon has, it receives message 70 with a bool in the data pointer, so a
    // custom icon class must not give that number another meaning.
    if (const FrameId icon = FrameGetChild(id, kEntryIcon))
        FrameSendMsg(icon, UI_CTL_MENU_BTN_MSG_SET_HIGHLIGHT, reinterpret_cast<void *>(uintptr_t(over && enabled)),
                     nullptr);
    FrameInvalidateContent(id);
}

// Places the icon at the left and gives the label the rest. In a client 100 wide with an icon 16
// wide, the icon spans 2 to 18 and the label 22 to 98. EntryMeasure reserves the same 2, 2 and 4,
// and the two must change together.
void EntryLayout(FrameId id, const FrameMsgSize *size) {
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    FrameMarginsReserve(2, FRAME_MARGINS_LEFT, &margins);
    FrameMarginsReserve(2, FRAME_MARGINS_RIGHT, &margins);
    if (const FrameId icon = FrameGetChild(id, kEntryIcon)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(icon, kIconMargins, &margins, &params);
        // The gap is reserved only next to an icon; without one the label starts at 2.
        FrameMarginsReserve(4, FRAME_MARGINS_LEFT, &margins);
    }
    if (const FrameId label = FrameGetChild(id, kEntryLabel)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(label, kLabelMargins, &margins, &params);
    }
}

// Adds up the space the entry needs, in the same order as EntryLayout. An icon 16 wide and a label
// 50 wide give 2 + 2 + 16 + 4 + 50 = 74.
void EntryMeasure(FrameId id, FrameMsgMeasure *measure) {
    Rect2f margins = {0, 0, measure->available.x, measure->available.y};
    Coord2f occupied = {0, 0};
    FrameMarginsReserveMeasure(2, FRAME_MARGINS_LEFT, &margins, &occupied);
    FrameMarginsReserveMeasure(2, FRAME_MARGINS_RIGHT, &margins, &occupied);
    if (const FrameId icon = FrameGetChild(id, kEntryIcon)) {
        FrameMarginsParams params = {};
        FrameMarginsMeasure(icon, kIconMargins, &margins, &occupied, &params);
        FrameMarginsReserveMeasure(4, FRAME_MARGINS_LEFT, &margins, &occupied);
    }
    if (const FrameId label = FrameGetChild(id, kEntryLabel)) {
        FrameMarginsParams params = {};
        FrameMarginsMeasure(label, kLabelMeasureMargins, &margins, &occupied, &params);
    }
    *measure->size = occupied;
}

// ---- divider ---------------------------------------------------------------------------------------------

void DividerPaint(FrameId id, const FrameMsgPaint *paint) {
    if (!(paint->dirtyLayers & 0x1))
        return;
    // A vertical divider is laid out lying down, with width and height exchanged about the
    // lower-left corner, and turned upright at the end. A client of {0, 0, 1, 100} becomes {0, 0,
    // 100, 1}.
    const bool vertical = FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_VERTICAL);
    Rect2f rect = paint->client;
    if (vertical)
        rect = {rect.x0, rect.y0, rect.x0 + (rect.y1 - rect.y0), rect.y0 + (rect.x1 - rect.x0)};
    char16_t path[3];
    HGrModel model = nullptr;
    if (FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_FRAMED)) {
        // The framed art reaches past the client at both ends: 0 to 100 becomes -7 to 108.
        const Rect2f wide = {rect.x0 - 7, rect.y0, rect.x1 + 8, rect.y1};
        const Rect2f corners = {5, 5, 5, 5};
        const Coord2u dims = {32, 16};
        FileMakeArchivePath(294789, path);
        FrameAddArtFrame(id, &wide, &corners, path, &dims, 7, 0, 0, &model);
    } else {
        const Coord2u dims = {32, 4};
        const Coord2f uvPos = {0, 0}, uvSize = {32, 1};
        // The alternate style matters only here; a framed divider ignores it.
        FileMakeArchivePath(FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_ALT) ? 329728 : 143760, path);
        FrameAddArt(id, &rect, path, &dims, &uvPos, &uvSize, 7, 0, 0, &model);
    }
    // Without a model there is nothing to turn and no handle to close.
    if (!model)
        return;
    if (vertical) {
        // Mirrored across the diagonal: x and y swap, both moved by half a unit.
        static const float kRow0[4] = {0, 1, 0, 0.5f}, kRow1[4] = {1, 0, 0, 0.5f}, kRow2[4] = {0, 0, 1, 0};
        // The model must take the transform between the multiply and the pop, which restores the
        // world transform for other drawing. With these rows the point (100, 0) goes to (0.5,
        // 100.5).
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformMultiply(GR_TRANSFORM_WORLD, kRow0, kRow1, kRow2);
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // The art call handed out this handle through its last argument, so it is released here on
    // both the horizontal and the vertical path.
    HandleClose(model);
}

}  // namespace

// ---- menu ------------------------------------------------------------------------------------------------

int UiCtlDropMenuProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto *create = static_cast<const UiCtlDropMenuCreate *>(*static_cast<void **>(msgData));
        ASSERT(create && "msg.createParam");
        // The button gets child code 0, which is how the other cases and OnMenuNotify find it.
        FrameCreate(id, FRAME_STYLE_FILL_PARENT, 0, create->buttonClass, create->buttonParam, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        // The menu is as large as its button; an open list does not count. Without a button the
        // size is left as the caller set it.
        if (const FrameId button = FrameGetChild(id, 0))
            FrameMeasure(measure->size, button, &measure->available);
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        OnMenuNotify(id, static_cast<const FrameMsgNotify *>(msgData));
        // A handler of the select notification may have destroyed the menu, in which case the id
        // must not reach FrameDefProc.
        if (!FrameIsValid(id))
            return 0;
        break;
    // Ends the just-closed state and unregisters itself, so the tick runs once for each closing.
    case FRAME_MSG_RENDER_TICK:
        if (const FrameId button = FrameGetChild(id, 0))
            FrameSetUserValue(button, 0);
        FrameUnregisterMsg(id, FRAME_MSG_RENDER_TICK);
        break;
    case FRAME_MSG_ENABLE: {
        const bool enable = msgData != nullptr;
        // An open list goes first, so that nothing can be chosen from a disabled menu.
        if (!enable)
            CloseList(id);
        if (const FrameId button = FrameGetChild(id, 0))
            FrameEnable(button, enable);
        break;
    }
    case UI_CTL_DROPMENU_MSG_ADD_ENTRY:
    case UI_CTL_DROPMENU_MSG_ADD_DISABLED_ENTRY:
        AddEntry(id, static_cast<const UiCtlDropMenuEntry *>(msgData),
                 hdr->msgId == UI_CTL_DROPMENU_MSG_ADD_ENTRY);
        return 0;
    case UI_CTL_DROPMENU_MSG_ADD_SEPARATOR: {
        const FrameId list = FrameGetChild(id, CTL_LIST_ENTRIES);
        ASSERT(list && "listFrame");
        // Here result is an input: the pointer is the separator's class itself, not a place to
        // write an answer.
        const FrameProc proc = result ? reinterpret_cast<FrameProc>(result) : UiCtlDividerProc;
        CtlFrameListAddItem(list, 0, 1, proc, nullptr);
        return 0;
    }
    case UI_CTL_DROPMENU_MSG_GET_BUTTON: {
        auto *out = static_cast<FrameId *>(result);
        ASSERT(out && "buttonFrameId");
        *out = FrameGetChild(id, 0);
        return 0;
    }
    case UI_CTL_DROPMENU_MSG_REFILL:
        // A closed menu ignores this, since opening it asks for the entries anyway. Clearing keeps
        // the list frame, so the button stays down and the menu stays open.
        if (const FrameId list = FrameGetChild(id, CTL_LIST_ENTRIES)) {
            CtlFrameListClear(list);
            FrameNotify(id, UI_CTL_DROPMENU_NOTIFY_FILL, nullptr, nullptr);
        }
        return 0;
    case UI_CTL_DROPMENU_MSG_SET_VALUE:
        if (const FrameId button = FrameGetChild(id, 0))
            FrameSendMsg(button, UI_CTL_MENU_BTN_MSG_SET_VALUE, msgData, nullptr);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- menu button -----------------------------------------------------------------------------------------

bool UiCtlMenuBtn::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    // The range test relies on the three messages being consecutive, 70 to 72. Other ids return
    // false and are left to the caller; a new message needs the range widened and its own case, or
    // it lands in the default branch.
    if (hdr->msgId < UI_CTL_MENU_BTN_MSG_SET_HIGHLIGHT || hdr->msgId > UI_CTL_MENU_BTN_MSG_SET_DOWN)
        return false;
    auto *obj = static_cast<UiCtlMenuBtn *>(UiCtlInstancePtr<UiCtlMenuBtn>(hdr));
    const bool on = msgData != nullptr;
    switch (hdr->msgId) {
    case UI_CTL_MENU_BTN_MSG_SET_HIGHLIGHT: obj->SetState(UI_CTL_MENU_BTN_HIGHLIGHT, on); break;
    case UI_CTL_MENU_BTN_MSG_SET_DOWN: obj->SetState(UI_CTL_MENU_BTN_DOWN, on); break;
    default: {
        // The default branch is SET_VALUE. The number is carried in the pointer and cut to 32
        // bits, and an unchanged value causes no repaint.
        const u32 value = u32(reinterpret_cast<uintptr_t>(msgData));
        if (value != obj->m_value) {
            obj->m_value = value;
            FrameInvalidateContent(obj->m_frameId);
        }
        break;
    }
    }
    *answer = 0;
    return true;
}

// Sets or clears one state bit and repaints only on a change. From state 1, turning down on gives
// 3, and turning it off again gives 1. It sends no notification, unlike OnMouseButton.
void UiCtlMenuBtn::SetState(u32 bit, bool on) {
    const u32 state = on ? m_state | bit : m_state & ~bit;
    if (state == m_state)
        return;
    m_state = state;
    FrameInvalidateContent(m_frameId);
}

void UiCtlMenuBtn::OnCreate(void *data) {
    // The create parameter is the value itself, not a pointer to it, so a menu's buttonParam or an
    // entry's iconParam is a plain number for this class.
    m_value = u32(reinterpret_cast<uintptr_t>(*static_cast<void **>(data)));
    // An icon leaves the mouse to the entry that holds it, so clicks on the picture still choose
    // the entry.
    if (FrameTestStyles(m_frameId, UI_CTL_MENU_BTN_STYLE_ICON))
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFFu);
}

void UiCtlMenuBtn::OnMouseButton(void *data) {
    const auto *mouse = static_cast<const FrameMsgMouse *>(data);
    if (mouse->button != 0 || !mouse->inside)
        return;
    // The state changes before the notification because the receiver may answer with SET_DOWN, as
    // OpenList does, and that answer must have the last word. Nothing touches the object after the
    // notification.
    m_state ^= UI_CTL_MENU_BTN_DOWN;
    FrameInvalidateContent(m_frameId);
    FrameNotify(m_frameId, m_state & UI_CTL_MENU_BTN_DOWN ? UI_CTL_MENU_BTN_NOTIFY_DOWN : UI_CTL_MENU_BTN_NOTIFY_UP,
                nullptr, nullptr);
}

void UiCtlMenuBtn::OnMouseOver(void *data) {
    SetState(UI_CTL_MENU_BTN_HIGHLIGHT, data != nullptr);
}

void UiCtlMenuBtn::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    // The button is a square of at most 24. An available size of zero or less sets no limit: 100
    // by 18 gives 18, and 0 by 0 gives 24.
    float side = 24;
    if (measure->available.x > 0)
        side = std::min(side, measure->available.x);
    if (measure->available.y > 0)
        side = std::min(side, measure->available.y);
    *measure->size = {side, side};
}

void UiCtlMenuBtn::OnPaint(void *data) {
    const auto *paint = static_cast<const FrameMsgPaint *>(data);
    const bool down = m_state & UI_CTL_MENU_BTN_DOWN;
    if ((paint->dirtyLayers & 0x1) && !FrameTestStyles(m_frameId, UI_CTL_MENU_BTN_STYLE_ICON))
        FramePaintBackground(m_frameId, down ? UI_CTL_MENU_BTN_ART_BACK_DOWN : UI_CTL_MENU_BTN_ART_BACK_UP, 0,
                             &paint->frame, 0, nullptr);
    // The value goes along with the request, so a derived class can choose the face art by it.
    if (paint->dirtyLayers & 0x2)
        FramePaintBackground(m_frameId, down ? UI_CTL_MENU_BTN_ART_FACE_DOWN : UI_CTL_MENU_BTN_ART_FACE_UP, m_value,
                             &paint->frame, 1, nullptr);
    // Hover is not drawn while the button is down. The highlight bit is tested as well as the
    // mouse because an icon ignores the mouse and learns of hovering from its entry.
    if ((paint->dirtyLayers & 0x4) && !down &&
        ((m_state & UI_CTL_MENU_BTN_HIGHLIGHT) || FrameIsMouseOver(m_frameId)))
        FramePaintBackground(m_frameId, UI_CTL_MENU_BTN_ART_HOVER, 0, &paint->frame, 2, nullptr);
}

int UiCtlMenuBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<UiCtlMenuBtn>::Proc(hdr, msgData, result);
}

// ---- standard entry --------------------------------------------------------------------------------------

int UiCtlDropMenuEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The create parameter is the record's class word; the standard entry's data follows it.
        const auto *classWord = static_cast<const FrameProc *>(*static_cast<void **>(msgData));
        ASSERT(classWord && "msg.createParam");
        // Goes back from the class word to the start of the record. This works only if the creator
        // passed the address of the entryClass field inside a whole UiCtlDropMenuEntry, as
        // AddEntry does.
        const auto *entry = reinterpret_cast<const UiCtlDropMenuEntry *>(
            reinterpret_cast<const char *>(classWord) - offsetof(UiCtlDropMenuEntry, entryClass));
        *hdr->param = nullptr;   // the hover flag
        // The style value contains 0x1000, which UiCtlMenuBtn reads as UI_CTL_MENU_BTN_STYLE_ICON.
        if (entry->iconClass)
            FrameCreate(id, 0x1300, kEntryIcon, entry->iconClass, entry->iconParam, nullptr);
        if (entry->codedLabel) {
            const FrameId label = FrameCreate(id, 0xA0200, kEntryLabel, CtlTextProc,
                                              const_cast<char16_t *>(entry->codedLabel), nullptr);
            FrameSendMsg(label, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(64)), nullptr);
        }
        // Runs after the children exist and the hover flag is cleared, so both get their first
        // colours.
        EntryColours(hdr);
        break;
    }
    case FRAME_MSG_ENABLE:
        EntryColours(hdr);
        break;
    case FRAME_MSG_MOUSE_OVER:
        *hdr->param = msgData ? reinterpret_cast<void *>(uintptr_t(1)) : nullptr;
        EntryColours(hdr);
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 0x1)
            UiArtDrawHighlight(id, &paint->client, 0, false, EntryHovered(hdr), nullptr);
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 2, 0, 2};
        return 0;
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // A release outside the entry chooses nothing. The notification makes the menu close its
        // list, which destroys this entry, hence the validity test before the default handling.
        if (mouse->button == 0 && mouse->inside) {
            FrameNotify(id, UI_CTL_DROPMENU_ENTRY_NOTIFY_CLICK, nullptr, nullptr);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    }
    case FRAME_MSG_SIZE:
        EntryLayout(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        EntryMeasure(id, static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- divider ---------------------------------------------------------------------------------------------

int UiCtlDividerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
        break;
    case FRAME_MSG_GET_INSETS: {
        const float p = FrameGetPixelSize();
        auto *insets = static_cast<FrameInsets *>(result);
        // Framed is tested first, so a divider that is both framed and vertical has no insets.
        if (FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_FRAMED))
            *insets = {0, 0, 0, 0};
        else if (FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_VERTICAL))
            *insets = {3 * p, 0, 3 * p, 0};
        else
            *insets = {0, 3 * p, 0, 4 * p};
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The default measure runs first and sets both dimensions; then only the thickness is
        // replaced, and the length along the line stays as measured.
        const int answer = FrameDefProc(hdr, msgData, result);
        const float p = FrameGetPixelSize();
        // Thickness counts pixels, not units: with a pixel size of 0.5 a plain line is 0.5 thick
        // and a framed one 6.
        const float thickness = FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_FRAMED) ? 12 * p : p;
        Coord2f *size = static_cast<FrameMsgMeasure *>(msgData)->size;
        if (FrameTestStyles(id, UI_CTL_DIVIDER_STYLE_VERTICAL))
            size->x = thickness;
        else
            size->y = thickness;
        return answer;
    }
    case FRAME_MSG_PAINT:
        DividerPaint(id, static_cast<const FrameMsgPaint *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
