// The game's small controls.
#include "Client/Ui/Controls/UiCtlGame.h"

#include <math.h>

#include <string>

#include "Base/File/File.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/TextCoded.h"

namespace {

// A row's position is the index that callers pass as the create parameter or in
// UI_CTL_URL_MSG_SET_INDEX, so inserting or reordering rows changes what existing indices open.
// The array is sized by UI_CTL_URLS, not by its rows: a missing row would be filled with zeros and
// still pass the range check.
const UiCtlUrlInfo s_urlInfo[UI_CTL_URLS] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};

// Takes the full pointer-sized value and checks it before narrowing. Narrowed first, a 64-bit
// value such as 0x100000000 would become 0 and pass as a valid index.
u32 UrlIndexChecked(uintptr_t url) {
    ASSERT(url < std::size(s_urlInfo) && "url < arrsize(s_urlInfo)");
    return u32(url);
}

// Coded text 8 with one literal: the text as it stands.
const char16_t *LiteralCoded(const char16_t *text) {
    return TextEncode(8, TEXT_PARAM_LITERAL_1, text, 0);
}

// ---- hint panel ------------------------------------------------------------------------------------------

HFrameImageList s_closeStandardImgList;
// The close image lists are shared by all hint panels: made once in FRAME_MSG_CLASS_INIT and
// closed in FRAME_MSG_CLASS_UNINIT, never by a single panel.
HFrameImageList s_closeAltImgList;
HFrameImageList s_closeWarningImgList;

// Cuts a 32 x 16 sheet into 16 x 16 images, which gives two: painting uses image 0 for the plain
// box and image 1 for the lit one.
HFrameImageList HintCloseList(u32 art) {
    char16_t path[3];
    FileMakeArchivePath(art, path);
    const Coord2u image = {16, 16}, dims = {32, 16};
    return FrameImageListCreate(0, 7, 18, &image, &dims, path, 2);
}

// The close box: the 16 x 16 square 2 units left of and 10 below the frame's top-right corner.
Rect2f HintCloseRect(const Rect2f &frame) {
    // The y axis points up, so the top edge is y1. A frame from (0, 0) to (200, 100) gives a box
    // from (182, 74) to (198, 90).
    return {frame.x1 - 18, frame.y1 - 26, frame.x1 - 2, frame.y1 - 10};
}

}  // namespace

// The pointer leads into the static table, so it stays valid and the caller must not free it. An
// index out of range asserts.
const UiCtlUrlInfo *UiCtlUrlGetInfo(u32 index) {
    return &s_urlInfo[UrlIndexChecked(index)];
}

// ---- web address button ----------------------------------------------------------------------------------

int UiCtlUrlProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    // The base text button expects coded text as its create parameter, while this control is
    // created with an index. The index is therefore swapped for its label here, before the base
    // sees it.
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        const u32 index = UrlIndexChecked(reinterpret_cast<uintptr_t>(base->createParam));
        *base->baseProc = CtlTextBtnProc;
        *base->baseCreateParam = const_cast<char16_t *>(TextEncodeId(s_urlInfo[index].labelText));
        return 0;
    }
    // The parameter slot holds the index itself rather than a pointer to allocated state, so the
    // control needs no destroy case.
    case FRAME_MSG_CREATE:
        *hdr->param = reinterpret_cast<void *>(uintptr_t(UrlIndexChecked(
            reinterpret_cast<uintptr_t>(*static_cast<void **>(msgData)))));
        break;
    // The index is read from the slot at the time of the click, so a button changed by
    // UI_CTL_URL_MSG_SET_INDEX opens its new address.
    case FRAME_MSG_NOTIFY_SELF: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->notifyId == CTL_TEXTBTN_NOTIFY_CLICK)
            UiOpenUrl(s_urlInfo[UrlIndexChecked(reinterpret_cast<uintptr_t>(*hdr->param))].urlId);
        break;
    }
    // The index travels in msgData itself, not behind a pointer. Slot and label change together,
    // so the button cannot show one address and open another.
    case UI_CTL_URL_MSG_SET_INDEX: {
        const u32 index = UrlIndexChecked(reinterpret_cast<uintptr_t>(msgData));
        *hdr->param = reinterpret_cast<void *>(uintptr_t(index));
        CtlTextBtnSetCodedText(hdr->frameId, TextEncodeId(s_urlInfo[index].labelText));
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- framed button ---------------------------------------------------------------------------------------

int UiCtlTipBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    // The frame itself is a tip panel; the button is a separate child with id 0, made on create.
    // The other cases keep the two acting as one control.
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // Style bits from 12 up are handed to the button, while the low 12 are dropped and
        // replaced by the two layout styles. Styles 0x2345, for example, pass on only 0x2000.
        const u32 styles = (hdr->styles & ~0xFFFu) | FRAME_STYLE_FILL_PARENT | FRAME_STYLE_PARENT_LAYOUT;
        const FrameId button = FrameCreate(id, styles, 0, UiCtlBtnProc, *static_cast<void **>(msgData), nullptr);
        FrameSetClassFlags(button, UiCtlBtnProc, UI_CTL_BTN_FLAG_COMPACT, 0);
        break;
    }
    // Panel and button are switched together. Disabling also clears all mouse flags on both, and
    // enabling puts back just the left button and hover flags. A missing button is skipped, and
    // the message still goes on to the base.
    case FRAME_MSG_ENABLE: {
        const bool enable = msgData != nullptr;
        const FrameId button = FrameGetChild(id, 0);
        if (button)
            FrameEnable(button, enable);
        for (const FrameId f : {id, button}) {
            if (!f)
                continue;
            if (enable)
                FrameSetMouseFlags(f, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
            else
                FrameSetMouseFlags(f, 0, 0xFFFFFFFFu);
        }
        break;
    }
    // The base must answer first, because its insets are then reduced in place. Each side loses 2
    // units, so a base inset of 8 becomes 6 and the button reaches further into the panel's
    // border.
    case FRAME_MSG_GET_INSETS: {
        const int answer = FrameDefProc(hdr, msgData, result);
        auto *insets = static_cast<FrameInsets *>(result);
        insets->left -= 2, insets->bottom -= 2, insets->right -= 2, insets->top -= 2;
        return answer;
    }
    // The control's size is that of its button, measured within the same available space. Without
    // a button the size is left untouched.
    case FRAME_MSG_MEASURE: {
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        if (const FrameId button = FrameGetChild(id, 0))
            FrameMeasure(measure->size, button, &measure->available);
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        // Control id 0 is the button made on create. Its extended notifications are sent again in
        // the panel's own name, so the parent deals with one control; lower notification ids take
        // the default path.
        if (notify->notifyId >= FRAME_NOTIFY_EX && notify->controlId == 0) {
            FrameNotify(id, notify->notifyId, notify->notifyData, notify->notifyParam);
            return 0;
        }
        break;
    }
    default:
        // Messages from FRAME_MSG_EX up to, but not including, 0x10000000 go to the button and its
        // answer is returned, so callers can address the panel as if it were the button.
        // Everything else, or a panel without a button, falls to the default handling.
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < 0x10000000u)
            if (const FrameId button = FrameGetChild(id, 0))
                return FrameSendMsg(button, hdr->msgId, msgData, result);
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- hint panel ------------------------------------------------------------------------------------------

int UiCtlHintProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    const u32 flags = hdr->classFlags;
    switch (hdr->msgId) {
    // Runs for the class, not for each panel. The asserts catch a second set-up that would
    // overwrite, and so leak, lists still open.
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_closeStandardImgList && "!s_closeStandardImgList");
        s_closeStandardImgList = HintCloseList(151818);
        s_closeAltImgList = HintCloseList(151820);
        ASSERT(!s_closeWarningImgList && "!s_closeWarningImgList");
        s_closeWarningImgList = HintCloseList(151820);
        break;
    // The handles are set to null after closing so that a later class set-up passes its asserts
    // and no stale handle is painted.
    case FRAME_MSG_CLASS_UNINIT:
        for (HFrameImageList *list : {&s_closeStandardImgList, &s_closeAltImgList, &s_closeWarningImgList}) {
            HandleCloseSafe(*list);
            *list = nullptr;
        }
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // The panel art and the close box sit on separate layers, 0x2 and 0x4, so a hover change
        // can redraw the box alone.
        if (paint->dirtyLayers & 0x2) {
            // The warning flag is tested first, so a panel with both flags gets the warning art.
            // The close image below is chosen in the same order and must stay in step.
            const u32 art = flags & UI_CTL_HINT_FLAG_WARNING ? 151819 : flags & UI_CTL_HINT_FLAG_ALT ? 344369 : 151817;
            char16_t path[3];
            FileMakeArchivePath(art, path);
            const Coord2u dims = {32, 32};
            FrameAddArtFrameThirds(id, &paint->frame, path, &dims, 7, 0, 1, nullptr);
        }
        if ((paint->dirtyLayers & 0x4) && (flags & UI_CTL_HINT_FLAG_CLOSE)) {
            const HFrameImageList list = flags & UI_CTL_HINT_FLAG_WARNING ? s_closeWarningImgList
                                         : flags & UI_CTL_HINT_FLAG_ALT  ? s_closeAltImgList
                                                                          : s_closeStandardImgList;
            const bool lit = paint->clickElement == FRAME_HIT_CLOSE || paint->trackElement == FRAME_HIT_CLOSE;
            const Rect2f box = HintCloseRect(paint->frame);
            FrameAddImage(id, &box, list, lit ? 1 : 0, 2, nullptr);
        }
        break;
    }
    // The last inset is the top one. With a close box it is 26, the 10 unit gap plus the 16 unit
    // box, so content starts just below the box.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) =
            flags & UI_CTL_HINT_FLAG_CLOSE ? FrameInsets{10, 12, 10, 26} : FrameInsets{10, 12, 10, 12};
        return 0;
    case FRAME_MSG_HIT_TEST: {
        if (!(flags & UI_CTL_HINT_FLAG_CLOSE))
            break;
        const auto *test = static_cast<const FrameMsgHitTest *>(msgData);
        // The point is relative to the frame, so the box is worked out for a frame at the origin.
        // Using the same helper as the painting keeps the clickable area on the drawn box.
        const Rect2f box = HintCloseRect({0, 0, test->size.x, test->size.y});
        // Left and bottom edges count as inside, right and top edges do not. In a panel 200 wide,
        // x = 182 hits and x = 198 misses.
        if (test->point.x >= box.x0 && test->point.x < box.x1 && test->point.y >= box.y0 && test->point.y < box.y1) {
            *test->hit = FRAME_HIT_CLOSE;
            return 0;
        }
        break;
    }
    case FRAME_MSG_NONCLIENT_STATE:
        // changedMask has one bit per hit element. Changes to other elements cause no redraw here.
        if (static_cast<const FrameMsgNonclientState *>(msgData)->changedMask & (1u << FRAME_HIT_CLOSE))
            FrameInvalidateContentLayers(id, 0x4);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- shy text --------------------------------------------------------------------------------------------

namespace {

// Whether the mouse frame is the parent's child with the code, or lies inside it.
bool OverSibling(FrameId id, int code, FrameId mouse) {
    // A negative code means no sibling is set. It must be ruled out before the cast below, which
    // would turn -1 into child id 0xFFFFFFFF.
    if (code < 0 || !mouse)
        return false;
    const FrameId parent = FrameGetParent(id);
    ASSERT(parent && "parentFrameId");
    const FrameId sibling = FrameGetChild(parent, u32(code));
    return sibling && FrameIsAncestor(sibling, mouse);
}

// Fades only when the state really changes, so moving the mouse between frames inside the sibling
// does not restart the fade. The text drops to 0.2 opacity while the mouse is over the sibling and
// returns to 1 afterwards.
void ShyFade(FrameId id, bool was, bool now) {
    if (was == now)
        return;
    if (now)
        FrameFade(id, 1.0f, 0.2f, 0.2f, 0);
    else
        FrameFade(id, 0.2f, 1.0f, 0.6f, 0);
}

// The slot stores the code as a signed number, and going through intptr_t keeps -1 negative on the
// way back.
int ShyCode(const FrameMsgHdr *hdr) {
    return int(intptr_t(*hdr->param));
}

}  // namespace

int UiCtlTextShyProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlTextProc;
        return 0;
    // The slot starts at -1 because 0 is a valid child code: left at zero, the text would react to
    // child 0 before any sibling was set.
    case FRAME_MSG_CREATE:
        *hdr->param = reinterpret_cast<void *>(intptr_t(-1));
        FrameRegisterMsg(id, FRAME_MSG_MOUSE_OVER_CHANGED);
        break;
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        break;
    // ids[0] is the frame now under the mouse and ids[1] the one before it; either may be 0.
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        const auto *ids = static_cast<const FrameId *>(msgData);
        ShyFade(id, OverSibling(id, ShyCode(hdr), ids[1]), OverSibling(id, ShyCode(hdr), ids[0]));
        break;
    }
    // The old state must be taken before the slot is overwritten. With the mouse resting on child
    // 3, changing the code from -1 to 3 gives was = false and now = true, so the text fades at
    // once; setting -1 again brings it back.
    case UI_CTL_SHY_MSG_SET_SIBLING: {
        const int code = int(intptr_t(msgData));
        const FrameId mouse = FrameGetMouseOver();
        const bool was = OverSibling(id, ShyCode(hdr), mouse);
        *hdr->param = reinterpret_cast<void *>(intptr_t(code));
        ShyFade(id, was, OverSibling(id, code, mouse));
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- fading panel ----------------------------------------------------------------------------------------

namespace {

// Its layout stays empty: the frame's own sizes apply.
class CFadePanel : public CtlObject {
public:
    static FrameProc Handler(u32 msgId) {
        switch (msgId) {
        case FRAME_MSG_CREATE: return OnCreate;
        case FRAME_MSG_MOUSE_OVER_CHANGED: return OnMouseOverChanged;
        default: return nullptr;
        }
    }

private:
    static int OnCreate(const FrameMsgHdr *hdr, void *, void *) {
        // The resting opacity of 0.7 must match the start and end values of the fades in
        // OnMouseOverChanged, or the panel would jump when a fade begins.
        FrameSetOpacity(hdr->frameId, 0.7f);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
        return 0;
    }
    static int OnMouseOverChanged(const FrameMsgHdr *hdr, void *msgData, void *) {
        const FrameId id = CtlInstancePtr<CFadePanel>(hdr)->m_frameId;
        const auto *ids = static_cast<const FrameId *>(msgData);
        // Child frames count as inside the panel. Moving from one child to another leaves both
        // values true, and no fade starts.
        const bool now = ids[0] && FrameIsAncestor(id, ids[0]);
        const bool was = ids[1] && FrameIsAncestor(id, ids[1]);
        if (now && !was)
            FrameFade(id, 0.7f, 1.0f, 0.2f, 0);
        else if (was && !now)
            FrameFade(id, 1.0f, 0.7f, 0.2f, 0);
        return 0;
    }
};

}  // namespace

int UiCtlFadePanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<CFadePanel>::Proc(hdr, msgData, result);
}

// ---- section panel ---------------------------------------------------------------------------------------

int UiCtlSectionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const Rect2f &f = paint->frame;
        if (paint->dirtyLayers & 0x1) {
            char16_t path[3];
            FileMakeArchivePath(134732, path);
            const Coord2u dims = {128, 32};
            // The bar is 32 units high, like its art, and sticks out 12 units above the frame. For
            // a frame from (0, 0) to (200, 100) it spans x 5 to 195 and y 80 to 112, with the
            // title in x 32 to 168 and y 80 to 100.
            const Rect2f bar = {f.x0 + 5, f.y1 - 20, f.x1 - 5, f.y1 + 12};
            FrameAddArtFrameThirds(id, &bar, path, &dims, 7, 0, 0, nullptr);
        }
        if (paint->dirtyLayers & 0x8) {
            const Rect2f title = {f.x0 + 32, f.y1 - 20, f.x1 - 32, f.y1};
            FrameAddText(id, FrameGetTitle(id), -1, &title, 0x14, 1, 64, 0xFFDCDCDC, nullptr, nullptr, 3);
        }
        break;
    }
    // The top inset of 20 matches the part of the bar that lies inside the frame, which keeps
    // content from running under it.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 0, 0, 20};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- plus button -----------------------------------------------------------------------------------------

int UiCtlPlusBtnProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // The text is copied once into a static string because the base receives a bare pointer to
        // it, which has to outlive this call. All plus buttons share the copy.
        static const std::u16string s_plus = LiteralCoded(u"+");
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = UiCtlBtnProc;
        *base->styles |= CTL_BTN_STYLE_NO_INDICATOR;
        *base->baseFlags |= UI_CTL_BTN_FLAG_COMPACT;
        *base->baseCreateParam = const_cast<char16_t *>(s_plus.c_str());
        return 0;
    }
    // The base has to measure first, since the 16 extra units are added to the width it wrote.
    case FRAME_MSG_MEASURE: {
        const int answer = FrameDefProc(hdr, msgData, result);
        static_cast<FrameMsgMeasure *>(msgData)->size->x += 16;
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- animated selection ----------------------------------------------------------------------------------

namespace {

constexpr u32 kSelectionTimer = 1;
// Seconds between ticks, about 60 a second. It sets only how smooth the motion is; the speed comes
// from the elapsed time.
constexpr float kSelectionPeriod = 0.01666f;

// Per-frame state, owned through the parameter slot from create to destroy. offset stays in 0 to
// 1, in texture widths, speed is in widths per second, and model may be null, which the timer and
// paint cases test.
struct AnimSelection {
    FrameId frameId;
    float offset;
    float speed;
    HGrModel model;
};

AnimSelection *Selection(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<AnimSelection *>(*hdr->param);
    ASSERT(obj && "obj");
    return obj;
}

// Builds two rings of the same shape that take different halves of the texture: v runs from outer
// 0.5 to inner 1 in the first and from 0 to 0.5 in the second. The caller owns the returned model;
// the handles used to build it are closed here.
HGrModel BuildSelectionModel(float width) {
    char16_t path[3];
    FileMakeArchivePath(164397, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x20);
    const unsigned texOp = 4;
    const u32 texFlags[2] = {0x31A, 0x31A | 0x800};
    HGrMaterial materials[2];
    // Both materials use the same texture and differ only in the 0x800 texture flag of the second.
    for (unsigned i = 0; i < 2; ++i)
        materials[i] = GrMaterialCreate(1, &texture, &texOp, &texFlags[i], nullptr, nullptr, 0x1E0, 15);
    static const float kV[2][2] = {{0.5f, 1.0f}, {0.0f, 0.5f}};
    HGrGeoset geosets[2];
    for (unsigned i = 0; i < 2; ++i) {
        UiCtlRingVertex vertices[10];
        u16 indices[24];
        UiCtlAnimSelectionBuildRing(width, kV[i][0], kV[i][1], vertices, indices);
        geosets[i] = GrGeosetCreate(10, 0x101, vertices, 24, indices, 0);
    }
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    for (unsigned i = 0; i < 2; ++i) {
        HandleCloseSafe(geosets[i]);
        HandleCloseSafe(materials[i]);
    }
    HandleCloseSafe(texture);
    return model;
}

}  // namespace

// Builds a square ring in the unit square, as five pairs of outer and inner vertices joined by
// four quads. The first corner is repeated at the end because it needs u = 0 where the texture
// starts and u = 1 where it ends; a shared vertex would run the last side backwards through the
// whole texture. width is a fraction of the side, and 0.5 closes the hole.
void UiCtlAnimSelectionBuildRing(float width, float vOuter, float vInner, UiCtlRingVertex vertices[10],
                                 u16 indices[24]) {
    // Top-left, top-right, bottom-right, bottom-left, top-left; y up.
    static const float kCorner[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    for (unsigned i = 0; i < 5; ++i) {
        const float x = kCorner[i][0], y = kCorner[i][1], u = 0.25f * float(i);
        // Moves each corner inwards on both axes. With width 0.1, the top-left (0, 1) gives (0.1,
        // 0.9) and the bottom-right (1, 0) gives (0.9, 0.1).
        const float ix = x ? 1 - width : width, iy = y ? 1 - width : width;
        vertices[2 * i] = {x, y, 0, u, vOuter};
        vertices[2 * i + 1] = {ix, iy, 0, u, vInner};
    }
    // Each quad joins one vertex pair to the next as two triangles. For q = 3, a is 6 and the
    // indices are 6, 7, 8 and 8, 7, 9, so the highest index is 9, the last of the ten vertices.
    for (unsigned q = 0; q < 4; ++q) {
        const u16 a = u16(2 * q);
        const u16 quad[6] = {a, u16(a + 1), u16(a + 2), u16(a + 2), u16(a + 1), u16(a + 3)};
        for (unsigned k = 0; k < 6; ++k)
            indices[6 * q + k] = quad[k];
    }
}

// The model is built once; ticks move only its texture and paints only rescale it. The slot owns
// the state, so create and destroy must stay paired.
int UiCtlAnimSelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        const bool thin = FrameTestStyles(id, UI_CTL_ANIMSEL_STYLE_THIN);
        auto *obj = new AnimSelection{id, 0, thin ? 0.2f : 0.5f, nullptr};
        *hdr->param = obj;
        // Widths are fractions of the frame's sides: on a 77 x 77 frame they come to 4 or 10
        // units. On an oblong frame the two longer sides and the two shorter ones get different
        // thicknesses.
        obj->model = BuildSelectionModel(thin ? 4.0f / 77 : 10.0f / 77);
        FrameSetTimer(id, kSelectionTimer, kSelectionPeriod);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (auto *obj = static_cast<AnimSelection *>(*hdr->param)) {
            // The timer is stopped before the state is deleted, so no later tick can ask for it.
            // If create never stored a state there is nothing to undo.
            FrameKillTimer(id, kSelectionTimer);
            HandleCloseSafe(obj->model);
            delete obj;
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_TIMER: {
        AnimSelection *obj = Selection(hdr);
        const auto *timer = static_cast<const FrameMsgTimer *>(msgData);
        // Each tick arms the timer again, which keeps the animation running until destroy.
        FrameSetTimer(id, kSelectionTimer, kSelectionPeriod);
        // Scaling by elapsed seconds keeps the speed steady when ticks come late. From offset
        // 0.98, 0.1 s at speed 0.5 gives 1.03, which wraps to 0.03. A full turn takes 2 s, or 5 s
        // in the thin style.
        obj->offset = fmodf(obj->offset + obj->speed * timer->seconds, 1.0f);
        if (obj->model) {
            const Coord3f shift = {-obj->offset, 0, 0};
            // The texture transform is changed only between push and pop, so other drawing finds
            // the stack as it was.
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &shift);
            GrModelSetTexTransform(obj->model, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        }
        FrameInvalidateContent(id);
        break;
    }
    case FRAME_MSG_PAINT: {
        AnimSelection *obj = Selection(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (!obj->model)
            break;
        // The unit square is stretched to the client size at each paint, so a resized frame needs
        // no new geometry.
        const Coord3f scale = {paint->clientWidth, paint->clientHeight, 1};
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleVec(GR_TRANSFORM_WORLD, &scale);
        GrModelSetTransform(obj->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameAddModels(id, 1, &obj->model, 9);
        break;
    }
    // The result must have room for two floats: the offset, then the speed.
    case UI_CTL_ANIMSEL_MSG_GET_STATE: {
        const AnimSelection *obj = Selection(hdr);
        auto *state = static_cast<float *>(result);
        state[0] = obj->offset;
        state[1] = obj->speed;
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

float UiCtlAnimSelectionGetOffset(FrameId frameId) {
    // The zeros are what the caller gets if the frame does not answer the message.
    float state[2] = {0, 0};
    FrameSendMsg(frameId, UI_CTL_ANIMSEL_MSG_GET_STATE, nullptr, state);
    return state[0];
}

float UiCtlAnimSelectionGetSpeed(FrameId frameId) {
    float state[2] = {0, 0};
    FrameSendMsg(frameId, UI_CTL_ANIMSEL_MSG_GET_STATE, nullptr, state);
    return state[1];
}
