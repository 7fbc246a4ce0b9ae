// The tip chrome and the text and live tips.
#include "Client/Ui/UiTip/UiTip.h"

#include <algorithm>

#include "Base/File/File.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"

namespace {

enum : u32 {
    kArtFrame = 143005,
    kArtFrameTinted = 284000,
    kArtClose = 134733,
};
// Painting and hit testing both place the button from these two values, so the picture and its
// clickable area stay together.
constexpr float kCloseSize = 16;
constexpr float kCloseMargin = 4;

// One list shared by all tips, made when the class is set up and closed when it is torn down.
HFrameImageList s_closeImgList;

// The chrome keeps the colour itself in its param slot, not a pointer to it, so there is nothing
// to free and an empty slot reads as 0.
u32 Tint(const FrameMsgHdr *hdr) {
    return u32(reinterpret_cast<uintptr_t>(*hdr->param));
}
// Only the alpha byte counts: 0x80FF0000 is a tint, 0x00FF0000 is none.
bool HasTint(u32 argb) {
    return (argb >> 24) != 0;
}
bool HasClose(const FrameMsgHdr *hdr) {
    return hdr->classFlags & UI_CTL_TIP_CLOSE;
}

// Stretches a texture of one colour over the frame, 2 units in from each edge.
void PaintTint(FrameId id, const Rect2f &r, u32 tint) {
    HGrTexture texture = GrBuildSolidColorTexture(&tint);
    const unsigned texOp = 7;
    const u32 texFlags = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    const Rect2f rect = {r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2};
    const Coord2f uvSize = {1, 1}, uvPos = {0, 0};
    FrameAddMaterial(id, &rect, material, &uvSize, &uvPos, 0, nullptr);
    HandleClose(material);
    HandleClose(texture);
}

// Each dirty bit stands for one layer: 1 for the tint on layer 0, 2 for the frame art on layer 1
// and 4 for the close button on layer 2. The tint also picks the frame art, so a new tint has to
// repaint more than its own layer.
void Paint(const FrameMsgHdr *hdr, const FrameMsgPaint *paint) {
    const FrameId id = hdr->frameId;
    const u32 tint = Tint(hdr);
    const Rect2f &r = paint->frame;
    if ((paint->dirtyLayers & 1) && HasTint(tint))
        PaintTint(id, r, tint);
    if (paint->dirtyLayers & 2) {
        char16_t path[3];
        FileMakeArchivePath(HasTint(tint) ? kArtFrameTinted : kArtFrame, path);
        const Coord2u dims = {32, 32};
        FrameAddArtFrameThirds(id, &r, path, &dims, 7, 0, 1, nullptr);
    }
    if ((paint->dirtyLayers & 4) && HasClose(hdr)) {
        // For a frame from (0, 0) to (200, 100) the button covers (180, 80) to (196, 96).
        const float x1 = r.x1 - kCloseMargin, y1 = r.y1 - kCloseMargin;
        const Rect2f rect = {x1 - kCloseSize, y1 - kCloseSize, x1, y1};
        FrameAddImage(id, &rect, s_closeImgList, UiCtlCloseImageIndex(paint), 2, nullptr);
    }
}

void HitTest(const FrameMsgHitTest *test) {
    const float x = test->point.x, y = test->point.y, w = test->size.x, h = test->size.y;
    const float x1 = w - kCloseMargin, y1 = h - kCloseMargin;
    // The far edges are left out, so in a tip 200 wide x = 180 hits and x = 196 does not. Outside
    // the button the hit value is left as it was.
    if (x >= x1 - kCloseSize && x < x1 && y >= y1 - kCloseSize && y < y1)
        *test->hit = FRAME_HIT_CLOSE;
}

// The text is measured within the style's width cap; the chrome's insets come on top.
void Measure(const FrameMsgHdr *hdr, FrameMsgMeasure *measure) {
    // Narrow wins when both styles are set. An offer 1000 wide becomes 400 without either style,
    // while one of 150 stays 150; the height is passed on unchanged.
    const float cap = (hdr->styles & UI_TIP_STYLE_NARROW) ? 200.0f : (hdr->styles & UI_TIP_STYLE_WIDE) ? 600.0f : 400.0f;
    const Coord2f offer = {std::min(measure->available.x, cap), measure->available.y};
    // Relies on the text being child 0, as CreateText makes it.
    FrameMeasure(measure->size, FrameGetChild(hdr->frameId, 0), &offer);
}

FrameId CreateText(FrameId frameId, const char16_t *codedText) {
    const FrameId child = FrameCreate(frameId, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_PARENT_LAYOUT, 0, CtlTextMlProc,
                                      nullptr, nullptr);
    // The text must not take the mouse, or it could cover the tip's own close button.
    FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    CtlTextMlSetCodedText(child, codedText);
    return child;
}

// Makes the chrome the base of both tips, which is why neither handles painting, insets or hit
// testing itself.
int AnswerBase(void *msgData) {
    *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTipProc;
    return 0;
}

struct TextTip {
    FrameId frameId;
};

// The tip owns the content its factory returns and deletes it on destroy.
struct LiveTip {
    FrameId frameId;
    UiTipContent *content;
};

// Null when there is no slot or nothing is stored in it yet, so callers must allow for null.
template <class T>
T *Obj(const FrameMsgHdr *hdr) {
    return hdr->param ? static_cast<T *>(*hdr->param) : nullptr;
}

}  // namespace

// The caller owns the list and must close it. The art is a strip of 16 x 16 images, from which
// UiCtlCloseImageIndex picks one.
HFrameImageList UiCtlCloseImageListCreate() {
    char16_t path[3];
    FileMakeArchivePath(kArtClose, path);
    const Coord2u image = {16, 16}, art = {64, 16};
    return FrameImageListCreate(0, 7, 18, &image, &art, path, 3);
}

// 0 is idle, 1 is under the pointer and 2 is pressed. A press dragged off the button shows 0
// again, because 2 needs the pointer still on it.
u32 UiCtlCloseImageIndex(const FrameMsgPaint *paint) {
    const bool tracked = paint->trackElement == FRAME_HIT_CLOSE;
    return tracked && paint->clickElement == FRAME_HIT_CLOSE ? 2 : tracked ? 1 : 0;
}

// The colour is copied out of the message data. Storing the same colour again costs no repaint.
void UiCtlTintStore(const FrameMsgHdr *hdr, const void *msgData) {
    const u32 argb = *static_cast<const u32 *>(msgData);
    if (argb != Tint(hdr)) {
        *hdr->param = reinterpret_cast<void *>(uintptr_t(argb));
        FrameInvalidateContent(hdr->frameId);
    }
}

int UiCtlTipProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_closeImgList && "!s_closeImgList");
        s_closeImgList = UiCtlCloseImageListCreate();
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_closeImgList);
        s_closeImgList = nullptr;
        break;
    case FRAME_MSG_PAINT:
        Paint(hdr, static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        *hdr->param = nullptr;
        break;
    // The last inset grows from 9 to 20 with a close button: its 16 units and the margin of 4.
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {7, 9, 7, HasClose(hdr) ? 20.0f : 9.0f};
        return 0;
    case FRAME_MSG_HIT_TEST:
        if (HasClose(hdr))
            HitTest(static_cast<const FrameMsgHitTest *>(msgData));
        return 0;
    case FRAME_MSG_NONCLIENT_STATE:
        // Only a change of the close button's state matters here, and only its layer (mask 4) is
        // redrawn.
        if (static_cast<const FrameMsgNonclientState *>(msgData)->changedMask & (1u << FRAME_HIT_CLOSE))
            FrameInvalidateContentLayers(id, 4);
        break;
    case UI_CTL_DLG_MSG_SET_TINT:
        UiCtlTintStore(hdr, msgData);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiTipTextProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return AnswerBase(msgData);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        // The create message's data points to the create parameter, hence the extra dereference.
        const auto *coded = static_cast<const char16_t *>(*static_cast<void **>(msgData));
        ASSERT(coded && "msg.createParam");
        *hdr->param = new TextTip{id};
        CreateText(id, coded);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Obj<TextTip>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE:
        Measure(hdr, static_cast<FrameMsgMeasure *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int UiTipProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return AnswerBase(msgData);
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        const auto *param = static_cast<const UiTipCreateParam *>(*static_cast<void **>(msgData));
        ASSERT(param && "msg.createParam");
        ASSERT(param->factory && "createParam.factory");
        auto *tip = new LiveTip{id, nullptr};
        *hdr->param = tip;
        tip->content = param->factory(param);
        ASSERT(tip->content && "content");
        CreateText(id, tip->content->GetText());
        TArray<u32> msgIds;
        msgIds.SetGrowStep(64);
        // The content lists the messages it follows. Once registered they arrive in the default
        // case below, which offers them to OnMessage.
        tip->content->GetMessages(&msgIds);
        for (u32 msgId : msgIds)
            FrameRegisterMsg(id, msgId);
        break;
    }
    case FRAME_MSG_DESTROY: {
        LiveTip *tip = Obj<LiveTip>(hdr);
        // The content goes first, since it is reached through the tip.
        if (tip)
            delete tip->content;
        delete tip;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_MEASURE:
        Measure(hdr, static_cast<FrameMsgMeasure *>(msgData));
        break;
    default:
        // A true answer means the text must be read again. The content sees every message not
        // handled above, and the default procedure still runs afterwards.
        if (LiveTip *tip = Obj<LiveTip>(hdr); tip && tip->content->OnMessage(hdr, msgData, result)) {
            if (const FrameId child = FrameGetChild(id, 0))
                CtlTextMlSetCodedText(child, tip->content->GetText());
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
