// The window-class dispatcher and the dialog chrome.
#include "Client/Ui/Controls/UiCtl.h"

#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Frame/FrameImageList.h"

int UiCtlDispatch(UiCtlHandler *object, const FrameMsgHdr *hdr, void *msgData, void *result) {
    ASSERT(object);
    switch (hdr->msgId) {
    case FRAME_MSG_RENDER_TICK: object->OnRenderTick(msgData); break;
    case FRAME_MSG_UPDATE_TICK: object->OnUpdateTick(msgData); break;
    case FRAME_MSG_PAINT_BACKGROUND: object->OnPaintBackground(msgData); break;
    case FRAME_MSG_CHAR: object->OnChar(msgData); break;
    // This slot gets the result pointer in place of msgData, since the handler answers through it.
    case FRAME_MSG_QUERY_CLOSE: object->OnQueryClose(result); break;
    case FRAME_MSG_PAINT: object->OnPaint(msgData); break;
    case FRAME_MSG_CREATE: object->OnCreate(msgData); break;
    case FRAME_MSG_DESTROY: object->OnDestroy(); break;
    case FRAME_MSG_ENABLE: object->OnEnable(msgData); break;
    case FRAME_MSG_GET_INSETS: object->OnGetInsets(result); break;
    case FRAME_MSG_KEY_DOWN: object->OnKeyDown(msgData); break;
    case FRAME_MSG_KEY_REMAP_CHANGED: object->OnKeyRemapChanged(); break;
    case FRAME_MSG_LANGUAGE_CHANGED: object->OnLanguageChanged(msgData); break;
    case FRAME_MSG_MOUSE_BUTTON: object->OnMouseButton(msgData); break;
    case FRAME_MSG_MOUSE_OVER: object->OnMouseOver(msgData); break;
    case FRAME_MSG_MOUSE_MOVE: object->OnMouseMove(msgData); break;
    case FRAME_MSG_MOUSE_TRACK: object->OnMouseTrack(msgData); break;
    case FRAME_MSG_INPUT_EVENT: object->OnInputEvent(msgData); break;
    case FRAME_MSG_NOTIFY: object->OnNotify(msgData); break;
    case FRAME_MSG_NOTIFY_SELF: object->OnNotifySelf(msgData, result); break;
    case FRAME_MSG_MOVE: object->OnMove(msgData); break;
    case FRAME_MSG_RENDER_DONE: object->OnRenderDone(msgData); break;
    case FRAME_MSG_RENDER: object->OnRender(msgData); break;
    case FRAME_MSG_SHOW: object->OnShow(msgData); break;
    case FRAME_MSG_SIZE: object->OnSize(msgData); break;
    case FRAME_MSG_MEASURE: object->OnMeasure(msgData); break;
    case FRAME_MSG_TEXT_DECODED: object->OnTextDecoded(msgData); break;
    case FRAME_MSG_TIMER: object->OnTimer(msgData); break;
    default: break;
    }
    // The handlers return nothing, so the return value comes from the lower classes whether or not
    // a slot ran.
    return FrameDefProc(hdr, msgData, result);
}

// ---- dialog chrome -------------------------------------------------------------------------------------

namespace {

enum : u32 {
    kArtUntitled = 134710,
    kArtBodyResizable = 134711,
    kArtBody = 134712,
    kArtTitle = 134731,
    kArtBodyTinted = 158484,
    kArtBodyWidth = 293020,
    kArtBodyHeight = 293021,
};
constexpr u32 kKeyEscape = 9;
// The eight UI_CTL_DLG flags fill the low byte of the class flags; bits above it are ignored here.
constexpr u32 kFlagsMask = 0xFF;
constexpr u32 kResizable = UI_CTL_DLG_RESIZE_WIDTH | UI_CTL_DLG_RESIZE_HEIGHT;
// A resize flag alone is enough for a title strip, so tests for a title use this mask and not
// UI_CTL_DLG_TITLE.
constexpr u32 kTitled = UI_CTL_DLG_TITLE | kResizable;
constexpr u32 kTranslucentColor = 0x50FFFFFF;
constexpr u32 kTitleColor = 0xFFDCDCDC;
constexpr unsigned kTitleChars = 64;

// One list serves the close buttons of all dialog frames, from class init to class uninit.
HFrameImageList s_imgList;

u32 Flags(const FrameMsgHdr *hdr) {
    return hdr->classFlags & kFlagsMask;
}
// The instance word holds the ARGB value itself and not a pointer, so there is nothing to free
// behind it.
u32 Tint(const FrameMsgHdr *hdr) {
    return u32(reinterpret_cast<uintptr_t>(*hdr->param));
}
// An alpha byte of 0 means no tint: 0x00FF0000 counts as untinted although it names a colour.
bool HasTint(u32 argb) {
    return (argb >> 24) != 0;
}

// The art as a nine-slice with corners of a third, flags 7, layer 1.
void AddNine(FrameId frameId, const Rect2f &rect, u32 artId, u32 width, u32 height, HGrModel *outModel = nullptr) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    const Coord2u dims = {width, height};
    FrameAddArtFrameThirds(frameId, &rect, path, &dims, 7, 0, 1, outModel);
}

// The tint changes the art of resizable windows alone; a fixed-size body keeps kArtBody either
// way. With both resize flags set the switch takes its default case.
u32 BodyArt(u32 flags, u32 tint) {
    switch (flags & kResizable) {
    case 0: return kArtBody;
    case UI_CTL_DLG_RESIZE_WIDTH: return HasTint(tint) ? kArtBodyTinted : kArtBodyWidth;
    case UI_CTL_DLG_RESIZE_HEIGHT: return HasTint(tint) ? kArtBodyTinted : kArtBodyHeight;
    default: return HasTint(tint) ? kArtBodyTinted : kArtBodyResizable;
    }
}

// The close button's right and top edges relative to a frame rect's (x1, y1) corner.
Coord2f CloseCorner(u32 flags, float x1, float y1) {
    // y grows upwards, so the button's top edge is 2 below the frame's top in a titled window and
    // 2 above it in an untitled one.
    return (flags & kTitled) ? Coord2f{x1 - 8, y1 - 2} : Coord2f{x1 - 10, y1 + 2};
}

// Draws into the top 20 units of the frame. The hot key text is dereferenced at once, so it must
// not be null; an empty one leaves the title without brackets.
void PaintTitle(FrameId frameId, u32 flags, const Rect2f &r) {
    const char16_t *text = FrameGetTitle(frameId);
    const char16_t *hotkey = FrameGetHotkeyText(frameId);
    char16_t buffer[kTitleChars];
    if (*hotkey) {
        StrPrintf(buffer, kTitleChars, u"%s  [%s]", text, hotkey);
        text = buffer;
    }
    // The close button reaches from x1 - 24 to x1 - 8 here, so a right margin of 28 keeps the text
    // 4 clear of it.
    const Rect2f rect = {r.x0 + 16, r.y1 - 20, r.x1 - ((flags & UI_CTL_DLG_CLOSE) ? 28 : 16), r.y1};
    FrameAddText(frameId, text, -1, &rect, FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_SINGLE_LINE, 1,
                 FRAME_TEXT_SHADOW_SOFT, kTitleColor, nullptr, nullptr, 3);
}

// Bit n of the dirty mask stands for content layer n: 1 is the tint, 2 the art, 4 the close
// button, 8 the title. Each layer is added again only when its bit is set.
void Paint(const FrameMsgHdr *hdr, const FrameMsgPaint *paint) {
    const FrameId id = hdr->frameId;
    const u32 flags = Flags(hdr);
    const u32 tint = Tint(hdr);
    const u32 dirty = paint->dirtyLayers;
    const Rect2f &r = paint->frame;
    // The art reaches beyond the frame on each side, by 12 at the top. The 32 high title strip
    // therefore covers the frame's top 20 units, the same band PaintTitle and HitTest use.
    const Rect2f a = {r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12};
    if (flags & kTitled) {
        if (dirty & 2)
            AddNine(id, {a.x0, a.y1 - 32, a.x1, a.y1}, kArtTitle, 128, 32);
        const Rect2f body = {a.x0, a.y0, a.x1, a.y1 - 32};
        // The tint lies on layer 0 beneath the body art on layer 1 and is inset at the sides and
        // bottom, but runs up to the title strip.
        if ((dirty & 1) && HasTint(tint)) {
            const Rect2f inner = {body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1};
            FrameAddBackground(id, &inner, tint, 0, nullptr);
        }
        if (dirty & 2)
            AddNine(id, body, BodyArt(flags, tint), 128, 128);
        if (dirty & 8)
            PaintTitle(id, flags, r);
    } else if (dirty & 2) {
        // The model handle is asked for only when the art must be recoloured, and it is closed
        // once the colour is set.
        HGrModel model = nullptr;
        AddNine(id, a, kArtUntitled, 128, 128, (flags & UI_CTL_DLG_TRANSLUCENT) ? &model : nullptr);
        if (model) {
            GrModelSetColor(model, &kTranslucentColor);
            HandleClose(model);
        }
    }
    if ((flags & UI_CTL_DLG_CLOSE) && (dirty & 4)) {
        const Coord2f c = CloseCorner(flags, r.x1, r.y1);
        // The 16 x 16 box must stay equal to the one in HitTest, or clicks would miss the picture.
        const Rect2f rect = {c.x - 16, c.y - 16, c.x, c.y};
        FrameAddImage(id, &rect, s_imgList, UiCtlCloseImageIndex(paint), 2, nullptr);
    }
}

// The fields run left, bottom, right, top. A normal window gets 14, 16, 14, 10, and a title raises
// the top to 30; a compact titled one has 23. An untitled window with a close button gets 16 at
// the top whatever its borders, 2 more than the button reaches into the frame.
void GetInsets(u32 flags, FrameInsets *insets) {
    *insets = {9, 10, 9, 3};
    if (!(flags & UI_CTL_DLG_COMPACT))
        *insets = {insets->left + 5, insets->bottom + 6, insets->right + 5, insets->top + 7};
    if (flags & kTitled)
        insets->top += 20;
    else if (flags & UI_CTL_DLG_CLOSE)
        insets->top = 16;
}

// The point is relative to the frame's bottom left corner. When no part matches, *hit is left as
// the caller set it.
void HitTest(u32 flags, const FrameMsgHitTest *test) {
    const float x = test->point.x, y = test->point.y, w = test->size.x, h = test->size.y;
    // The grip is a box 28 wide and 24 high in the bottom right corner, even when just one
    // direction can be resized; the flags choose which edge the drag moves.
    if ((flags & kResizable) && x >= w - 28 && x < w && y >= 0 && y < 24) {
        const u32 resize = flags & kResizable;
        *test->hit = resize == kResizable ? FRAME_HIT_BOTTOMRIGHT
                   : resize == UI_CTL_DLG_RESIZE_WIDTH ? FRAME_HIT_RIGHT : FRAME_HIT_BOTTOM;
        return;
    }
    if (flags & UI_CTL_DLG_CLOSE) {
        // With the size passed as the corner, the shared helper gives the button in frame
        // coordinates. This test must come before the caption's, because a titled window's button
        // lies inside the caption band.
        const Coord2f c = CloseCorner(flags, w, h);
        if (x >= c.x - 16 && x < c.x && y >= c.y - 16 && y < c.y) {
            *test->hit = FRAME_HIT_CLOSE;
            return;
        }
    }
    if ((flags & kTitled) && x >= 0 && x < w && y >= h - 20 && y < h)
        *test->hit = FRAME_HIT_CAPTION;
}

void UpdateCloseKey(FrameId frameId, u32 flags) {
    UiCtlDlgUpdateCloseKey(frameId, flags & UI_CTL_DLG_CLOSE, !(flags & UI_CTL_DLG_NO_ESCAPE));
}

}  // namespace

int UiCtlDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        // The list must be gone from any earlier class init, otherwise its handle would be lost
        // here.
        ASSERT(!s_imgList && "!s_imgList");
        s_imgList = UiCtlCloseImageListCreate();
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_imgList);
        s_imgList = nullptr;
        break;
    case FRAME_MSG_PAINT:
        Paint(hdr, static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_CREATE:
        UpdateCloseKey(id, Flags(hdr));
        // Listens for preference changes, so that the Escape registration can be redone while the
        // window is open.
        FrameRegisterMsg(id, UI_MSG_PREF_FLAG_CHANGED);
        // The close box of a window without a title stands above its top edge.
        FrameSetMouseFlags(id, FRAME_MOUSE_HIT_OUTSIDE, 0);
        break;
    // The tint word is just cleared, as it owns nothing.
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_GET_INSETS:
        // Insets and hit tests are answered completely here, so they return without reaching the
        // lower classes.
        GetInsets(Flags(hdr), static_cast<FrameInsets *>(result));
        return 0;
    case FRAME_MSG_HIT_TEST:
        HitTest(Flags(hdr), static_cast<const FrameMsgHitTest *>(msgData));
        return 0;
    case FRAME_MSG_KEY_DOWN:
        // The close flags and the preference are not checked again here; they act through the
        // key's registration.
        if (static_cast<const FrameMsgKey *>(msgData)->key == kKeyEscape)
            FrameClose(id);
        break;
    case FRAME_MSG_NONCLIENT_STATE:
        // A change of the close button's state redraws layer 2 alone, where its image lies; the
        // frame art stays.
        if (static_cast<const FrameMsgNonclientState *>(msgData)->changedMask & (1u << FRAME_HIT_CLOSE))
            FrameInvalidateContentLayers(id, 4);
        break;
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_RESIZE_END:
        if (!(Flags(hdr) & UI_CTL_DLG_NO_MOVE_REPORT)) {
            FrameId moved = id;
            FrameBroadcastMsg(UI_MSG_DIALOG_MOVED, &moved, nullptr);
        }
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        // Other preference flags arrive through the same message and leave the key alone.
        if (static_cast<const PrefMsg *>(msgData)->pref == PREF_FLAG_WINDOW_DISABLE_CLOSE)
            UpdateCloseKey(id, Flags(hdr));
        break;
    case UI_CTL_DLG_MSG_SET_TINT:
        UiCtlTintStore(hdr, msgData);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

void UiCtlDlgUpdateCloseKey(FrameId frameId, bool closable, bool escapeAllowed) {
    // The preference is read at the time of the call, so this has to run again whenever it or the
    // flags change.
    if (closable && escapeAllowed && !PrefGetFlag(PREF_FLAG_WINDOW_DISABLE_CLOSE))
        FrameRegisterKey(frameId, kKeyEscape, 0);
    else
        FrameUnregisterKey(frameId, kKeyEscape, 0);
}

void UiCtlDlgSetTint(FrameId frameId, u32 argb) {
    ASSERT(FrameHasClass(frameId, UiCtlDlgProc) && "FrameHasClass(frame, UiCtlDlgProc)");
    // The message carries a pointer to the local colour, so the receiver must copy the value
    // before this call returns.
    FrameSendMsg(frameId, UI_CTL_DLG_MSG_SET_TINT, &argb, nullptr);
}
