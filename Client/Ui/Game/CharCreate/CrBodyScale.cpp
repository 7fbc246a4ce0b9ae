// The body-scale page, its slider and marker.
#include "Client/Ui/Game/CharCreate/CrBodyScale.h"

#include <math.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Lets the player set the character's body scale with a vertical slider that stands beside the
// previewed figure. The slider's notifications write the scale to the CrContext, and the context's
// change messages bring the value back to the slider. After every rendered frame the page asks the
// preview where the character stands, moves its parts when that has changed enough, and sways the
// track's texture. For the sway, the slider hands the page the track's model each time it paints
// one, and the page owns that handle from then on.
constexpr u32 TEXT_LABEL = 418;
constexpr u32 kLabelStyles = 0x24000;
constexpr u32 kLabelTextStyle = 8;
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr u32 SOUND_SLIDER = 175330;
constexpr float kThumbWidth = 16, kThumbHeight = 32;
constexpr float kFadeSeconds = 1;
constexpr float kNearlyHidden = 0.2f;
constexpr float kMoveShare = 0.1f;
// From the character's lower point: the slider starts below it, the marker and label above that.
constexpr float kSliderBelow = 48, kSliderExtra = 32;
constexpr float kMarkerWidth = 32, kMarkerInset = 16;
constexpr float kLabelBack = 144, kLabelUp = 130;
constexpr float kSwayRate = 5.737337f, kSwayAmount = 0.011021f;
constexpr u32 kArtLayer = 0;

// Draws the whole image into the rectangle, since the texture area spans the full dims. A caller
// that passes outModel receives the model's handle and must see that it is closed.
void AddArt(FrameId frame, u32 art, const Coord2u &dims, const Rect2f &rect, u32 layer, HGrModel *outModel) {
    char16_t path[3];
    FileMakeArchivePath(art, path);
    const Coord2f uvPos = {0, 0}, uvSize = {float(dims.x), float(dims.y)};
    FrameAddArt(frame, &rect, path, &dims, &uvPos, &uvSize, 7, 18, layer, outModel);
}

// ---- the slider and its marker ---------------------------------------------------------------------

int CrScaleSliderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // Builds on the standard slider and adds the vertical style to whatever styles are already
        // set.
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->styles |= CTL_SLIDER_STYLE_VERT;
        *base->baseProc = CtlSliderProc;
        return 0;
    }
    case CTL_SLIDER_MSG_GET_METRICS:
        if (auto *metrics = static_cast<CtlSliderMetrics *>(result)) {
            metrics->thumbWidth = kThumbWidth;
            metrics->thumbHeight = kThumbHeight;
        }
        break;
    case FRAME_MSG_PAINT_BACKGROUND: {
        auto *paint = static_cast<FrameMsgPaintBackground *>(msgData);
        // Only the track is drawn here, and only while no model has been supplied; the other parts
        // go to the standard slider.
        if (paint->value != CTL_SLIDER_TRACK || paint->outModel)
            break;
        // The page sways the track's texture, so it keeps the model.
        HGrModel model = nullptr;
        AddArt(hdr->frameId, CR_BODY_SCALE_ART_TRACK, {64, 16}, paint->rect, paint->layer, &model);
        if (!model)
            return 0;
        // Ownership passes to the page with this message. Without a parent nobody would take the
        // handle, so it is closed here.
        if (const FrameId page = FrameGetParent(hdr->frameId))
            FrameSendMsg(page, CR_BODY_SCALE_MSG_TRACK_MODEL, &model, nullptr);
        else
            HandleClose(model);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int CrScaleMarkerProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT) {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Adds the art only when its own layer is to be repainted; the default handling runs in
        // either case.
        if (paint->dirtyLayers & (1u << kArtLayer))
            AddArt(hdr->frameId, CR_BODY_SCALE_ART_MARKER, {32, 32}, paint->client, kArtLayer, nullptr);
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the page ----------------------------------------------------------------------------------------

struct BodyScale {
    CrContext *context;
    FrameId frame;
    float first;   // the character's lower and upper edge when the parts were last placed
    // Follow compares the new upper edge with this one to decide whether the parts must move.
    float second;
    // Owned by the page: closed when a new track model replaces it and when the page is destroyed.
    // Null until the slider has painted its track.
    HGrModel track;
    float time;
};

// Lists the pages that exist, so that the test query can tell a page's frame from other frames.
std::vector<BodyScale *> &Live() {
    static std::vector<BodyScale *> s_live;
    return s_live;
}

FrameId Slider(const BodyScale *page) {
    return FrameGetChild(page->frame, CR_BODY_SCALE_CHILD_SLIDER);
}

// Copies the context's scale to the slider; the stored field is unsigned and has to be turned into
// a signed value first.
void ShowScale(const BodyScale *page) {
    if (const FrameId slider = Slider(page))
        CtlSliderSetValue(slider, CrBodyScaleFromField(page->context->GetProperty(CHAR_APPEARANCE_BODY_SCALE)));
}

// Creates the children and then registers for the messages that keep them current. The page, label
// and marker all get their mouse flags changed; the slider, which the player drags, keeps its own.
void Build(BodyScale *page) {
    const FrameId frame = page->frame;
    FrameSetMouseFlags(frame, 0, ~0u);
    const std::u16string text = TextEncodeId(TEXT_LABEL);
    if (const FrameId label = FrameCreate(frame, kLabelStyles, CR_BODY_SCALE_CHILD_LABEL, CtlTextProc,
                                          const_cast<char16_t *>(text.c_str()), u"Label")) {
        FrameSetTextStyle(label, kLabelTextStyle);
        CtlTextSetColor(label, &kLabelColor);
        FrameSetMouseFlags(label, 0, ~0u);
    }
    CtlSliderRange range = {CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX};
    FrameCreate(frame, 0, CR_BODY_SCALE_CHILD_SLIDER, CrScaleSliderProc, &range, u"ScaleSlider");
    if (const FrameId marker = FrameCreate(frame, 0, CR_BODY_SCALE_CHILD_MARKER, CrScaleMarkerProc, nullptr,
                                           u"SliderMarker"))
        FrameSetMouseFlags(marker, 0, ~0u);
    ShowScale(page);
    FrameApplyForm(frame, u"CharCreate-AppearanceBodyScale");
    for (u32 msg : {u32(FRAME_MSG_RENDER_DONE), CR_MSG_PROPERTY_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_PROFESSION_CHANGED})
        FrameRegisterMsg(frame, msg);
}

void SetRect(FrameId frame, float x, float y, float width, float height) {
    if (!frame)
        return;
    // A negative width or height becomes zero, which can happen when the given edges are reversed
    // or very close.
    const Coord2f pos = {x, y}, size = {std::max(0.0f, width), std::max(0.0f, height)};
    FrameSetRect(frame, &pos, &size);
}

// Slider, marker and label beside the character, whose edges are given as the parent's
// normalised heights (lower first).
void PlaceParts(BodyScale *page, float first, float second) {
    const FrameId parent = FrameGetParent(page->frame);
    Coord2f origin = {0, 0};
    FrameGetRect(page->frame, &origin, nullptr, nullptr, nullptr);
    const Coord2f n0 = {0, first}, n1 = {0, second};
    Coord2f p0, p1;
    FrameNormalToPoint(&p0, parent, &n0);
    FrameNormalToPoint(&p1, parent, &n1);
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // Subtracting the page's origin turns the parent's coordinates into the page's own. With the
    // origin at 0, a screen 1024 wide and edges at 200 and 500, half is 512, start is 152 and
    // length is 332.
    const float half = screen.x / 2 - origin.x;
    const float start = p0.y - origin.y - kSliderBelow, length = p1.y - p0.y + kSliderExtra;
    // The slider spans the left half of the screen. In the example above the marker gets x 480, y
    // 168 and height 300, so its right edge meets the middle of the screen.
    SetRect(Slider(page), -origin.x, start, screen.x / 2, length);
    SetRect(FrameGetChild(page->frame, CR_BODY_SCALE_CHILD_MARKER), half - kMarkerWidth, start + kMarkerInset,
            kMarkerWidth, length - 2 * kMarkerInset);
    if (const FrameId label = FrameGetChild(page->frame, CR_BODY_SCALE_CHILD_LABEL)) {
        Coord2f size;
        FrameMeasureUnbounded(&size, label);
        SetRect(label, half - kLabelBack, start + kLabelUp, size.x, size.y);
    }
}

void Follow(BodyScale *page) {
    const FrameId slider = Slider(page);
    if (!slider)
        return;
    // Stays at zero when there is no preview frame, which the test below treats like a character
    // without a place.
    float span[2] = {0, 0};
    if (const FrameId preview = page->context->GetPreviewFrame())
        FrameSendMsg(preview, PREGAME_MSG_GET_CREATE_SPAN, nullptr, span);
    if ((span[0] == 0 && span[1] == 0) || span[1] > 1 || span[0] < -1) {
        ShowScale(page);
        FrameFade(slider, 1, 0, kFadeSeconds, 0);
        return;
    }
    // Measured against the edge at the last placement, not the last frame, so slow drift adds up
    // until it counts. With 0.5 stored, 0.54 leaves the parts alone and 0.56 moves them.
    const bool moved = fabsf(span[1] - page->second) > kMoveShare * fabsf(page->second);
    if (!moved && FrameGetOpacity(slider) >= kNearlyHidden)
        return;
    page->first = span[0];
    page->second = span[1];
    if (FrameGetOpacity(slider) < 1)
        FrameFade(slider, 0, 1, kFadeSeconds, 0);
    PlaceParts(page, span[0], span[1]);
}

void Sway(BodyScale *page, float elapsed) {
    // Time runs on without a model, so a replaced track continues the sway where it would have
    // been. One full swing takes about 1.1 seconds.
    page->time += elapsed;
    if (!page->track)
        return;
    const Coord3f shift = {sinf(page->time * kSwayRate) * kSwayAmount, 0, 0};
    // The shift is built on a pushed transform and popped afterwards, so that drawing elsewhere
    // does not inherit it.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &shift);
    GrModelSetTexTransform(page->track, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void PaintBand(FrameId frame, const FrameMsgPaint *paint) {
    // The band keeps a fixed width of 128 from the left edge and stretches over the full height.
    const Rect2f band = {paint->client.x0, paint->client.y0, paint->client.x0 + 128, paint->client.y1};
    AddArt(frame, CR_BODY_SCALE_ART_BAND, {128, 64}, band, kArtLayer, nullptr);
}

void OnNotify(BodyScale *page, const FrameMsgNotify *notify) {
    if (notify->controlId != CR_BODY_SCALE_CHILD_SLIDER ||
        (notify->notifyId != CTL_SLIDER_NOTIFY_CHANGE && notify->notifyId != CTL_SLIDER_NOTIFY_RELEASE))
        return;
    // The value travels in the pointer itself and may be negative. Stored as u32 its low four bits
    // stay intact: -1 becomes 0xFFFFFFFF, which CrBodyScaleFromField reads as 15 - 16 = -1.
    const int value = int(reinterpret_cast<intptr_t>(notify->notifyData));
    page->context->SetProperty(CHAR_APPEARANCE_BODY_SCALE, u32(CrBodyScaleClamp(value)));
    UiPlaySoundFile(SOUND_SLIDER, FALSE);
}

}  // namespace

int CrBodyScaleClamp(int value) {
    return std::clamp(value, CR_BODY_SCALE_MIN, CR_BODY_SCALE_MAX);
}

int CrBodyScaleFromField(u32 field) {
    // Reads the low four bits as a two's complement number: 7 stays 7, 8 becomes 8 - 16 = -8 and
    // 15 becomes -1. Higher bits are ignored.
    return int(field & 0xF) - int((field & 0x8) << 1);
}

int CrBodyScaleProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    auto *page = static_cast<BodyScale *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!page && "!obj");
        auto *context = static_cast<CrContext *>(*static_cast<void **>(msgData));
        ASSERT(context && "msg.createParam");
        page = new BodyScale{context, frame, 1, 1, nullptr, 0};
        *hdr->param = page;
        // The page is stored and listed before Build, so a message sent to it while the children
        // are created finds its state.
        Live().push_back(page);
        Build(page);
        return 0;
    }
    case FRAME_MSG_DESTROY:
        if (page) {
            // The track's handle must be closed before the page is deleted, as the page holds the
            // pointer to it.
            HandleCloseSafe(page->track);
            std::erase(Live(), page);
            delete page;
            *hdr->param = nullptr;
        }
        return 0;
    default:
        break;
    }
    if (!page)
        return FrameDefProc(hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & (1u << kArtLayer))
            PaintBand(frame, paint);
        break;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(page, static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case FRAME_MSG_SHOW:
        if (reinterpret_cast<uintptr_t>(msgData))
            FrameFade(frame, 0, 1, kFadeSeconds, FRAME_FADE_FROM_SOURCE);
        break;
    case FRAME_MSG_SIZE:
        // Puts the remembered edge back to 1. Follow then places the parts again if the
        // character's upper edge is more than 0.1 away from that.
        page->first = page->second = 1;
        break;
    case FRAME_MSG_RENDER_DONE:
        Follow(page);
        // The message data are the elapsed seconds; without data the sway stands still for this
        // frame.
        Sway(page, msgData ? *static_cast<const float *>(msgData) : 0);
        return 0;
    case CR_BODY_SCALE_MSG_TRACK_MODEL:
        // The slider may paint its track again at any time, so the earlier model is released
        // before the new one is taken over.
        HandleCloseSafe(page->track);
        page->track = msgData ? *static_cast<HGrModel *>(msgData) : nullptr;
        return 0;
    case CR_MSG_PROPERTY_CHANGED:
    case CR_MSG_SEX_CHANGED:
    case CR_MSG_PROFESSION_CHANGED:
        ShowScale(page);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

bool CrBodyScaleGetTrackForTest(FrameId frame, float *time, bool *hasModel) {
    for (const BodyScale *page : Live())
        if (page->frame == frame) {
            *time = page->time;
            *hasModel = page->track != nullptr;
            return true;
        }
    return false;
}
