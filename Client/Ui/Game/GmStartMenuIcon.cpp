// The start menu's icons: the item's art in the popup's entries, under the cursor while an item is
// dragged, and on the game view where the player dropped it (children 114..130), with its place
// kept in the item's window preference.
#include <cmath>
#include <cstdint>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Frame/FrameImageList.h"

namespace {

constexpr float kIconSize = 24;
constexpr float kIconHotspot = 12;
// Distance the mouse must travel from the press before it becomes a drag, so a slightly shaky
// click stays a click.
constexpr float kDragDistance = 8;
// Passed to FrameBeginDrag and compared with the accept value at the end of the drag, so a target
// taking the icon as a move must answer with this code.
constexpr u32 kDragCodeIcon = 10;
constexpr u32 kIconStates = 4;
// The icons' art: four states of every item, 24 x 24 each, ten to a row.
constexpr u32 kArtIcons = 151290;
constexpr u32 kArtIconsSide = 256;
constexpr u32 kIconLayer = 1;

// One image list shared by all icon frames: the first instance creates it and the last closes it.
// Drag frames count as instances too, since they run the same procedure.
HFrameImageList s_icons;
unsigned s_instanceCount;

// Per-frame state, allocated in OnCreate, held through the frame's param slot and freed in
// OnDestroy.
struct Icon {
    u32 item;
    bool pressed = false;
    bool dragging = false;
    Coord2f pressPoint = {};
};

Icon *Self(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Icon *>(*hdr->param);
}

// True for codes 114 to 130. It tells icons on the view from the same procedure's other uses,
// which must not start a drag of their own.
bool IsPlaced(FrameId frame) {
    const u32 code = FrameGetChildId(frame);
    return code >= GM_START_MENU_ICON_CODE_FIRST && code < GM_START_MENU_ICON_CODE_FIRST + START_MENU_ITEMS;
}

// State 3 hovered or focused, 2 otherwise, each one lower while not pushed.
u32 ArtIndex(FrameId frame, const Icon &icon) {
    const bool hot = FrameIsMouseOver(frame) || FrameHasFocus(frame);
    const u32 state = (icon.pressed ? 2 : 0) + (hot ? 1 : 0);
    return icon.item * kIconStates + state;
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    // The message data points at the create parameter, whose pointer value is itself the item
    // number; it must not be dereferenced further.
    const u32 item = u32(uintptr_t(*static_cast<void **>(msgData)));
    ASSERT(item < START_MENU_ITEMS);
    if (s_instanceCount++ == 0) {
        ASSERT(!s_icons && "!s_icons");
        char16_t path[3];
        FileMakeArchivePath(kArtIcons, path);
        const Coord2u image = {u32(kIconSize), u32(kIconSize)}, art = {kArtIconsSide, kArtIconsSide};
        // 17 items of 4 states make 68 images, matching the highest index ArtIndex can give, 16 *
        // 4 + 3 = 67.
        s_icons = FrameImageListCreate(0, 7, 18, &image, &art, path, START_MENU_ITEMS * kIconStates);
    }
    *hdr->param = new Icon{item};
    const std::u16string tip = GmStartMenuItemGetText(item);
    // The length is in bytes and includes the terminator: a five-unit text passes 12.
    FrameSetTip(hdr->frameId, 0, UiTipTextProc, const_cast<char16_t *>(tip.c_str()),
                u32((tip.size() + 1) * sizeof(char16_t)));
}

void OnDestroy(const FrameMsgHdr *hdr) {
    delete Self(hdr);
    *hdr->param = nullptr;
    ASSERT(s_instanceCount);
    if (--s_instanceCount == 0) {
        ASSERT(s_icons && "s_icons");
        HandleClose(s_icons);
        // Cleared so that the next first instance passes the assertion in OnCreate.
        s_icons = nullptr;
    }
}

// Dropped back on the view: moved there; anywhere else: removed. Either way the view makes the icon
// anew: a release that ends a drag leaves its source's press held in the frame system.
void OnDragEnd(FrameId frame, Icon *icon, const FrameMsgDrag &drag) {
    // Both flags are reset before any notification, since the view may destroy this icon while
    // handling one. Nothing may touch the icon after FrameNotify.
    icon->dragging = icon->pressed = false;
    FrameInvalidateContent(frame);
    if (drag.accept.value != kDragCodeIcon) {
        FrameNotify(frame, GM_START_MENU_NOTIFY_ICON_REMOVED, nullptr, nullptr);
        return;
    }
    const Coord2f at = {drag.x, drag.y};
    Coord2f inView;
    // The drop point arrives in the icon's own coordinates, while placement needs the parent's.
    FrameMapPoint(&inView, frame, &at, FrameGetParent(frame));
    // The cursor holds the icon by its middle, so half the size is taken off to get the lower-left
    // corner: a drop at (200, 100) in the view becomes (188, 88). The struct lives on the stack,
    // so its pointer is good only during the notification.
    GmStartMenuDrop drop = {icon->item, {inView.x - kIconHotspot, inView.y - kIconHotspot}};
    FrameNotify(frame, GM_START_MENU_NOTIFY_ICON_MOVED, &drop, nullptr);
}

void OnMouseMove(FrameId frame, Icon *icon, const FrameMsgMouse &mouse) {
    // The dragging test prevents a second drag from starting on later moves, and the button bit
    // must still be set.
    if (!icon->pressed || icon->dragging || !IsPlaced(frame) || !(mouse.buttons & 1))
        return;
    // Straight-line distance: from a press at (5, 5), a move to (9, 9) is about 5.7 and ignored,
    // while (11, 13) is 10 and starts the drag.
    if (std::hypot(mouse.x - icon->pressPoint.x, mouse.y - icon->pressPoint.y) < kDragDistance)
        return;
    icon->dragging = true;
    u32 item = icon->item;
    FrameBeginDrag(frame, 0, 0, kDragCodeIcon, &item, sizeof(item));
    const Coord2f hotspot = {kIconHotspot, kIconHotspot}, size = {kIconSize, kIconSize};
    // The frame under the cursor runs this same procedure with the same item, so it draws the same
    // art; its hotspot is the icon's centre.
    FrameCreateDragFrame(0, GmStartMenuIconProc, reinterpret_cast<void *>(uintptr_t(item)), &hotspot, &size);
}

// The window preference after the icon's placement: placed and visible.
void StorePlacement(FrameId icon, u32 item) {
    FramePlacement placement;
    FrameGetPlacement(icon, &placement);
    const u32 pref = GmStartMenuItemGetPref(item);
    PrefWindow window;
    PrefWindowFromPlacement(pref, &placement, &window);
    window.flags = (window.flags | PREF_WINDOW_VISIBLE) & ~u32(PREF_WINDOW_DEFAULT);
    PrefSetWindow(pref, &window);
}

// One axis: the nearer edge when it is nearer than the centre, else none (centred).
u32 AxisAnchor(float pos, float extent, u32 low, u32 high) {
    const float toLow = pos, toHigh = extent - (pos + kIconSize);
    const float toCentre = std::fabs(pos + kIconSize / 2 - extent / 2);
    if (std::fmin(toLow, toHigh) >= toCentre)
        return 0;
    return toLow <= toHigh ? low : high;
}

// Replaces any icon already under the code, so two children never share it. The new frame has no
// placement yet: callers must set one, and must cope with a zero id when creation fails.
FrameId MakeIcon(FrameId viewId, u32 item, u32 code) {
    if (const FrameId old = FrameGetChild(viewId, code))
        FrameDestroy(old);
    const FrameId icon = FrameCreate(viewId, 0, code, GmStartMenuIconProc, reinterpret_cast<void *>(uintptr_t(item)),
                                     nullptr);
    // Hidden while a cinematic or the world map hides the HUD.
    if (icon && code < CONTROL_DIRECTLY_MAPPED_TERM && GmViewGetVisibility(code))
        FrameShow(icon, false);
    return icon;
}

}  // namespace

// Messages that break out of the switch still reach FrameDefProc; measure, a completed click and
// the end of a drag return 1 and skip it.
int GmStartMenuIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr);
        break;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(msgData)->size = {kIconSize, kIconSize};
        return 1;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const Rect2f rect = {0, 0, paint->clientWidth, paint->clientHeight};
        ASSERT(s_icons && "s_icons");
        FrameAddImage(hdr->frameId, &rect, s_icons, ArtIndex(hdr->frameId, *Self(hdr)), kIconLayer, nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_OVER:
    case FRAME_MSG_FOCUS:
        // ArtIndex reads hover and focus at paint time, so a change in either needs a repaint.
        FrameInvalidateContent(hdr->frameId);
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse->button == 0) {
            Icon *icon = Self(hdr);
            icon->pressed = true;
            // Kept as the origin for the drag distance in OnMouseMove.
            icon->pressPoint = {mouse->x, mouse->y};
            FrameInvalidateContent(hdr->frameId);
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE:
        OnMouseMove(hdr->frameId, Self(hdr), *static_cast<const FrameMsgMouse *>(msgData));
        break;
    case FRAME_MSG_MOUSE_TRACK: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        Icon *icon = Self(hdr);
        // During a drag the release belongs to OnDragEnd, so it must not count as a click here.
        if (mouse->button != 0 || !icon->pressed || icon->dragging)
            break;
        // Cleared before the notification, after which the icon may be gone.
        icon->pressed = false;
        FrameInvalidateContent(hdr->frameId);
        // A release over the icon is a click; the view may destroy the icon for it.
        if (!mouse->inside)
            break;
        FrameNotify(hdr->frameId, GM_START_MENU_NOTIFY_ICON_CLICK, nullptr, nullptr);
        return 1;
    }
    case FRAME_MSG_DRAG_END:
        OnDragEnd(hdr->frameId, Self(hdr), *static_cast<const FrameMsgDrag *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The default flag doubles as "not on the view": GmStartMenuIconRemove sets it and StorePlacement
// clears it.
BOOL GmStartMenuIsIconPlaced(u32 item) {
    PrefWindow window;
    PrefGetWindow(GmStartMenuItemGetPref(item), &window);
    return !(window.flags & PREF_WINDOW_DEFAULT);
}

// Restores the stored place and leaves the preference unchanged, unlike GmStartMenuIconPlace,
// which writes it.
void GmStartMenuIconCreate(FrameId viewId, u32 item, u32 code) {
    const FrameId icon = MakeIcon(viewId, item, code);
    if (!icon)
        return;
    PrefWindow window;
    PrefGetWindow(GmStartMenuItemGetPref(item), &window);
    FramePlacement placement;
    PrefWindowToPlacement(&window, &placement);
    FrameSetPlacement(icon, &placement);
}

void GmStartMenuIconPlace(FrameId viewId, u32 item, u32 code, const Coord2f *point) {
    const FrameId icon = MakeIcon(viewId, item, code);
    if (!icon)
        return;
    Coord2f view;
    FrameGetRect(icon, nullptr, nullptr, &view, nullptr);
    // Each axis is anchored separately, so an icon can hold to the left edge while staying centred
    // vertically.
    const u32 anchors = AxisAnchor(point->x, view.x, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT) |
                        AxisAnchor(point->y, view.y, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP);
    const Coord2f size = {kIconSize, kIconSize};
    FrameSetRectAnchored(icon, point, &size, anchors);
    StorePlacement(icon, item);
}

void GmStartMenuIconRemove(FrameId viewId, u32 item, u32 code) {
    if (const FrameId icon = FrameGetChild(viewId, code))
        FrameDestroy(icon);
    // The preference is reset even if no icon frame exists, so a later GmStartMenuCreateIcons does
    // not bring it back. Items sharing a preference, such as 13 and 14, lose their place together.
    PrefWindow window = {PREF_WINDOW_VISIBLE | PREF_WINDOW_DEFAULT, 0, 0, 0, 0};
    PrefSetWindow(GmStartMenuItemGetPref(item), &window);
}

void GmStartMenuCreateIcons(FrameId viewId) {
    // The test reads the value before the decrement, so the body sees 16 first and 0 last, and the
    // unsigned wrap after 0 is never used.
    for (u32 item = START_MENU_ITEMS; item-- > 0;) {
        const u32 code = GM_START_MENU_ICON_CODE_FIRST + item;
        // An icon already present is left as it is, so repeated calls neither duplicate nor
        // rebuild it.
        if (GmStartMenuIsItemEnabled(item) && GmStartMenuIsIconPlaced(item) && !FrameGetChild(viewId, code))
            GmStartMenuIconCreate(viewId, item, code);
    }
}
