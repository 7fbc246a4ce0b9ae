/*
 * Draws the small child frames that lie over a skill icon and answers the messages that change
 * them. Procedures that paint from image lists load them once when their class starts and share
 * them among all frames of that class. What differs between frames sits in a record made on create
 * and freed on destroy, which outside callers can also reach by frame id. Set messages change that
 * record and painting reads it back; the duration bar instead keeps its values in a child meter.
 * The fill, the active loop and the clock also move on update ticks, and the clock notifies its
 * control when it runs out.
 */
#include "Client/Ui/Game/GmCtlSkImageEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmClock.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr float kAnimationStep = 0.0625f;   // seconds a loop frame shows
constexpr u32 kAnimationFrames = 16;
constexpr float kBlinkLead = 4;              // seconds before the end the countdown blinks
constexpr float kBlinkLongest = 0.33333334f;
constexpr u32 kMaskColor = 0x80FFFFFF;

// One image list: image is the size of a cell and art the size of the whole texture, both in
// texels. For the 16 animation frames, 64 x 64 cells on 256 x 256 art give four columns by four
// rows.
struct ListDesc {
    u32 format, op, flags;
    Coord2u image, art;
    u32 fileId, count;
};

HFrameImageList MakeList(const ListDesc &d) {
    char16_t path[3];
    FileMakeArchivePath(d.fileId, path);
    return FrameImageListCreate(d.format, d.op, d.flags, &d.image, &d.art, path, d.count);
}

// The list must be empty here, because overwriting a live handle would lose the only reference to
// it. Class init and class uninit therefore have to come in pairs.
void InitList(HFrameImageList *list, const ListDesc &d) {
    ASSERT(!*list && "!sm_imageList");
    *list = MakeList(d);
}

void UninitList(HFrameImageList *list) {
    ASSERT(*list && "sm_imageList");
    HandleClose(*list);
    *list = nullptr;
}

// Bit n of dirtyLayers stands for render layer n. Adding an image for a layer that is not being
// repainted is what this test prevents.
BOOL PaintsLayer0(const void *msgData) {
    return (static_cast<const FrameMsgPaint *>(msgData)->dirtyLayers & 1) ? TRUE : FALSE;
}

// ---- overlays of one still image --------------------------------------------------------------------

struct StillDesc {
    ListDesc list;
    u32 image;
    u32 color;   // 0: the image's own
};

// The descriptor is a template argument by reference, so each descriptor object gets its own
// instantiation and its own s_list. That holds even for kMark and kAltMark, whose list settings
// are equal: they load two lists and close them independently.
template <const StillDesc &D>
int StillProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static HFrameImageList s_list;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        InitList(&s_list, D.list);
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        UninitList(&s_list);
        return 0;
    case FRAME_MSG_PAINT: {
        if (!PaintsLayer0(msgData))
            break;
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        HGrModel model = nullptr;
        // A model is requested only when a colour must be applied to it. With colour 0 the pointer
        // passed is null, model stays null and the image keeps its own colours.
        FrameAddImage(hdr->frameId, &paint->client, s_list, D.image, 0, D.color ? &model : nullptr);
        if (model) {
            GrModelSetColor(model, &D.color);
            // The handle returned here is a reference of this procedure's own, so it is closed
            // once the colour is set; the frame keeps drawing the image.
            HandleClose(model);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

constexpr StillDesc kMark = {{0, 7, 410, {32, 32}, {64, 64}, 157942, 4}, 3, 0};
constexpr StillDesc kAltMark = {{0, 7, 410, {32, 32}, {64, 64}, 157942, 4}, 1, 0};
// The mask's one image is the file's texels at (0, 0).
constexpr StillDesc kMask = {{15, 7, 410, {56, 56}, {56, 56}, 122685, 1}, 0, kMaskColor};
constexpr StillDesc kOverlay = {{2, 7, 384, {56, 56}, {64, 64}, 265557, 1}, 0, 0};
constexpr StillDesc kHover = {{21, 14, 0x100180, {64, 64}, {64, 64}, 144753, 1}, 0, 0};
constexpr StillDesc kReady = {{21, 14, 0x100180, {64, 64}, {64, 64}, 143776, 1}, 0, 0};
constexpr StillDesc kSelected = {{2, 7, 410, {56, 56}, {64, 64}, 265562, 1}, 0, 0};

// ---- instance records ------------------------------------------------------------------------------

template <typename T>
std::unordered_map<FrameId, T *> &Live() {
    // One map per record type, since the static belongs to the template instantiation. Looking up
    // a clock's frame id among the fills therefore finds nothing instead of a record of the wrong
    // type.
    static std::unordered_map<FrameId, T *> live;
    return live;
}

// Makes the frame's record with its members value-initialised, stores it in the frame's parameter
// slot and enters it in the map. The slot must still be empty, so a procedure calls this once, on
// create, before any handler that uses Get.
template <typename T>
T *Create(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    T *t = new T{};
    t->frameId = hdr->frameId;
    *hdr->param = t;
    Live<T>()[hdr->frameId] = t;
    return t;
}

template <typename T>
T *Get(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "ptr");
    return static_cast<T *>(*hdr->param);
}

// Removes the map entry before freeing the record, so Find cannot return a dangling pointer. It
// frees the record alone; anything the record owns through raw pointers or handles must be
// released by the caller first, as the clock does.
template <typename T>
void Destroy(const FrameMsgHdr *hdr) {
    T *t = Get<T>(hdr);
    Live<T>().erase(hdr->frameId);
    delete t;
    *hdr->param = nullptr;
}

template <typename T>
T *Find(FrameId id) {
    const auto it = Live<T>().find(id);
    return it == Live<T>().end() ? nullptr : it->second;
}

// Advances an animation's frame; TRUE when it moved.
BOOL Animate(u32 *frame, float *phase, float dt) {
    *phase += dt;
    // The phase is reset to zero and the excess dropped, so one tick moves at most one frame. With
    // phase 0.05 and dt 0.2 the sum 0.25 passes the 0.0625 step once, and the frame goes from 15
    // back to 0 at the end of the loop.
    if (*phase < kAnimationStep)
        return FALSE;
    *frame = (*frame + 1) % kAnimationFrames;
    *phase = 0;
    return TRUE;
}

// Anything but a positive time counts as zero: a null message, a negative value, and NaN too,
// since its comparison is false. Timers fed from here never run backwards.
float TickSeconds(const void *msgData) {
    const auto *tick = static_cast<const FrameMsgUpdateTick *>(msgData);
    return tick && tick->raw > 0 ? tick->raw : 0;
}

// ---- adrenaline fill -------------------------------------------------------------------------------

using Fill = GmCtlSkImageFillState;
HFrameImageList s_fillList;
constexpr ListDesc kFillList = {15, 13, 394, {64, 64}, {256, 256}, 143772, 16};

// Draws the current animation cell in two pieces that meet at the fill level. In a client 64 high
// with ratio 0.25 the level is 16: the lower piece covers 0 to 16 with a quarter of the cell's
// height, and the upper piece covers 16 to 64.
void FillPaint(const Fill *f, const FrameMsgPaint *paint) {
    Coord2f texDims, texPos;
    HGrMaterial material = FrameImageListGetMaterial(s_fillList, f->frame, &texDims, &texPos);
    if (!material)
        return;
    const Rect2f &r = paint->client;
    // A hidden fill puts the level at zero. The lower piece then has no height and the upper one
    // covers the whole client, which is how the blink's off phase looks.
    const float d = f->hidden ? 0 : (r.y1 - r.y0) * f->ratio;
    // Above the level: one texel row stretched; below it, the cell's share.
    const Rect2f top = {r.x0, d, r.x1, r.y1}, bottom = {r.x0, r.y0, r.x1, d};
    const Coord2f rowSize = {texDims.x, 0}, cellSize = {texDims.x, f->ratio * texDims.y};
    FrameAddMaterial(f->frameId, &top, material, &rowSize, &texPos, 0, nullptr);
    FrameAddMaterial(f->frameId, &bottom, material, &cellSize, &texPos, 0, nullptr);
    HandleClose(material);
}

// ---- active loop -----------------------------------------------------------------------------------

struct Active {
    FrameId frameId;
    u32 frame;
    float phase;
};
HFrameImageList s_activeList;
constexpr ListDesc kActiveList = {21, 14, 0x100180, {64, 64}, {256, 256}, 143774, 16};

// ---- key label -------------------------------------------------------------------------------------

struct Key {
    FrameId frameId;
    u32 key;
};
HFrameImageList s_keyList;
constexpr ListDesc kKeyList = {17, 7, 10, {24, 24}, {128, 128}, GM_SKILL_KEY_GLYPH_ART, GM_SKILL_KEY_IMAGES};
constexpr float kKeySide = 24;

// ---- placeholder -----------------------------------------------------------------------------------

struct Pending {
    FrameId frameId;
    u32 m_pendingFileId;
};
HFrameImageList s_pendingList;
constexpr ListDesc kPendingList = {19, 7, 410, {56, 56}, {64, 64}, 257172, 1};
constexpr float kPendingPoll = 1;
constexpr float kPendingFade = 1.5f;

// ---- duration bar ----------------------------------------------------------------------------------

constexpr u32 kBarMax = 10000;
// Shares of the client: the bar's width of its width, and the gap above the bar of its height.
constexpr float kBarWidthShare = 0.85f, kBarTopShare = 0.04f;

// Starts from 0, so a bar that gives no answer counts as empty.
u32 BarValue(FrameId bar) {
    u32 value = 0;
    FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
    return value;
}

// Turns remaining and total seconds into the meter's 0 to 10000 scale and a rate of change. For
// {15, 20} the value is 7500 and the rate -500, which reaches zero after 15 seconds. Infinite
// remaining time gives a full bar that stands still; a total of zero or less gives an empty one
// with no rate.
void DurationSet(FrameId id, const float *times) {
    const FrameId bar = FrameGetChild(id, 0);
    if (!bar || !times)
        return;
    u32 value = 0;
    float rate = 0;
    if (std::isinf(times[0])) {
        value = kBarMax;
    } else if (times[1] > 0) {
        value = u32(std::floor(std::clamp(times[0] / times[1], 0.0f, 1.0f) * float(kBarMax)));
        rate = -float(kBarMax) / times[1];
    }
    // The bar flashes only when its value goes up, as when an effect is renewed. The old value has
    // to be read before the next message overwrites it.
    if (BarValue(bar) < value)
        FrameSendMsg(bar, UI_CTL_METER_MSG_FLASH, nullptr, nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, reinterpret_cast<void *>(uintptr_t(value)), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, &rate, nullptr);
}

// Centres the bar near the top edge at its natural height, which it learns by offering unlimited
// space. With a 56 x 56 client and pixel size 1 the width is 47.6, the left edge 4.2 and the gap
// above floor(2.24) = 2.
void DurationPlace(FrameId id, const FrameMsgSize *size) {
    const FrameId bar = FrameGetChild(id, 0);
    if (!bar)
        return;
    Coord2f measured = {0, 0};
    FrameMsgMeasure measure = {{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
                               &measured};
    FrameForwardMsg(bar, FRAME_MSG_MEASURE, &measure, nullptr);
    const float w = size->clientSize.x, h = size->clientSize.y, p = FrameGetPixelSize();
    // Rounding the gap down to whole pixels keeps the bar's edge from landing between two of them.
    // A pixel size of zero would divide by zero, so the gap is then zero.
    const float width = kBarWidthShare * w, top = p > 0 ? std::floor(h * kBarTopShare / p) * p : 0;
    const Coord2f pos = {(w - width) / 2, h - top - measured.y}, dims = {width, measured.y};
    FrameSetRectAnchored(bar, &pos, &dims, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// ---- clock -----------------------------------------------------------------------------------------

struct Clock {
    FrameId frameId;
    GmClock *clock;
    HGrModel model;
    // TRUE while the frame is registered for update ticks. It keeps registering and unregistering
    // balanced when times are set repeatedly.
    BOOL ticking;
};

// Starts, restarts or freezes the sweep, passing the clock the time already elapsed and the full
// length. {3, 10} becomes 7 of 10 seconds. Null times change nothing.
void ClockSet(Clock *c, const float *times) {
    if (!times)
        return;
    const float remaining = times[0] > 0 ? times[0] : 0, total = times[1] > 0 ? times[1] : 0;
    if (std::isinf(remaining)) {
        // No end: a still sweep over the whole icon.
        c->clock->Set(0, 1);
        if (c->ticking)
            FrameUnregisterMsg(c->frameId, FRAME_MSG_UPDATE_TICK);
        // Without ticks the clock never advances, so a recharge without end never sends the
        // clock-done notice.
        c->ticking = FALSE;
    } else {
        // A total that is infinite or shorter than the remaining time cannot be the full length,
        // so the remaining time takes its place: {12, 10} becomes 0 of 12 and the sweep starts
        // from its beginning.
        const float seconds = std::isfinite(total) && total >= remaining ? total : remaining;
        c->clock->Set(std::max(seconds - remaining, 0.0f), seconds);
        if (!c->ticking)
            FrameRegisterMsg(c->frameId, FRAME_MSG_UPDATE_TICK);
        c->ticking = TRUE;
    }
    FrameInvalidateContentLayers(c->frameId, 1);
}

// ---- requirement indicators ------------------------------------------------------------------------

struct Req {
    FrameId frameId;
    GmCtlSkImageRequirements r;
};
HFrameImageList s_providedList, s_requiredList, s_weaponList, s_failedList;
constexpr ListDesc kProvidedList = {0, 7, 410, {32, 32}, {128, 64}, 164476, 6};
constexpr ListDesc kRequiredList = {0, 7, 410, {32, 32}, {128, 64}, 164477, 6};
constexpr ListDesc kWeaponList = {19, 7, 410, {21, 64}, {128, 128}, 158160, 9};
constexpr ListDesc kFailedList = {0, 7, 410, {56, 56}, {64, 64}, 158162, 1};
// The lists hold their cells in a different order from the link and weapon numbers, so these
// tables translate a number into a cell. Their lengths set the ranges asserted in ReqPaint; a new
// number needs an entry here and a wider assertion there.
constexpr u32 kProvidedImage[6] = {3, 0, 1, 2, 4, 5};
constexpr u32 kWeaponImage[9] = {3, 0, 4, 2, 5, 7, 8, 6, 1};
constexpr u32 kRequiredImage[5] = {3, 0, 1, 2, 4};
// Image sizes over a 56-texel icon: 32 / 56 for a link, 64 / 56 and 21 / 56 for the weapon's
// height and width. The indicators so keep their proportions to the icon at any control size.
constexpr float kLinkShare = 0.5714286f, kWeaponHeightShare = 1.1428572f, kWeaponWidthShare = 0.375f;

// Paints two layers that can be dirty separately: the failed overlay on layer 0 and the indicators
// on layer 5, whose bit is 0x20. The provided link takes the upper right corner, the requirement
// the upper left.
void ReqPaint(const Req *q, const FrameMsgPaint *paint) {
    const Rect2f &r = paint->client;
    ASSERT(r.x1 >= r.x0 && r.y1 >= r.y0 && "MathRectIsValid(rect)");
    const float w = r.x1 - r.x0, h = r.y1 - r.y0;
    if ((paint->dirtyLayers & 1) && q->r.requirementsFailed)
        FrameAddImage(q->frameId, &r, s_failedList, 0, 0, nullptr);
    if (!(paint->dirtyLayers & 0x20))
        return;
    if (q->r.providedComboLink != GM_SKILL_COMBO_LINK_NONE) {
        ASSERT(q->r.providedComboLink < 6 && "No valid case for switch variable");
        const Rect2f at = {r.x1 - kLinkShare * w, r.y1 - kLinkShare * h, r.x1, r.y1};
        FrameAddImage(q->frameId, &at, s_providedList, kProvidedImage[q->r.providedComboLink], 5, nullptr);
    }
    if (q->r.requiredWeaponType != GM_SKILL_WEAPON_TYPE_NONE) {
        ASSERT(q->r.requiredWeaponType < 9 && "No valid case for switch variable");
        // The weapon image is taller than the icon: on a 56-high client it runs from 56 down to
        // -8, past the lower edge.
        const Rect2f at = {0, r.y1 - kWeaponHeightShare * h, kWeaponWidthShare * w, r.y1};
        FrameAddImage(q->frameId, &at, s_weaponList, kWeaponImage[q->r.requiredWeaponType], 5, nullptr);
    } else if (q->r.requiredComboLink != GM_SKILL_COMBO_LINK_NONE) {
        ASSERT(q->r.requiredComboLink < 5 && "No valid case for switch variable");
        const Rect2f at = {0, r.y1 - kLinkShare * h, kLinkShare * w, r.y1};
        FrameAddImage(q->frameId, &at, s_requiredList, kRequiredImage[q->r.requiredComboLink], 5, nullptr);
    }
}

}  // namespace

int GmCtlSkImageMarkProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kMark>(hdr, msgData, result);
}
int GmCtlSkImageAltMarkProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kAltMark>(hdr, msgData, result);
}
int GmCtlSkImageMaskProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kMask>(hdr, msgData, result);
}
int GmCtlSkImageOverlayProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kOverlay>(hdr, msgData, result);
}
int GmCtlSkImageHoverProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kHover>(hdr, msgData, result);
}
int GmCtlSkImageReadyProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kReady>(hdr, msgData, result);
}
int GmCtlSkImageSelectedProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return StillProc<kSelected>(hdr, msgData, result);
}

// Advances the animation and the countdown, and returns TRUE when the fill must be repainted.
// While time remains that is every tick; with none left only a new animation frame counts. When
// the countdown ends the fill stays hidden until GM_SKILL_OVERLAY_MSG_SET2 shows it again.
BOOL GmCtlSkImageFillStep(GmCtlSkImageFillState *f, float dt) {
    BOOL changed = Animate(&f->frame, &f->phase, dt);
    if (f->remaining > 0) {
        f->remaining -= dt;
        if (f->remaining <= 0) {
            f->remaining = 0;
            f->hidden = TRUE;
        } else if (f->remaining <= f->blinkAt) {
            f->hidden = !f->hidden;
            // The time to the next toggle is an eighth of what remains, held between 0.0625 and a
            // third of a second, so the blinking quickens towards the end. At 4 seconds an eighth
            // is 0.5, cut to 0.333, and the next toggle is due at 3.667; at 1 second it is 0.125,
            // due at 0.875.
            const float e = std::max(f->remaining * 0.125f, kAnimationStep);
            f->blinkAt = std::max(f->remaining - std::min(e, kBlinkLongest), 0.0f);
        }
        changed = TRUE;
    }
    return changed;
}

int GmCtlSkImageFillProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        InitList(&s_fillList, kFillList);
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        UninitList(&s_fillList);
        return 0;
    case FRAME_MSG_CREATE: {
        Fill *f = Create<Fill>(hdr);
        f->ratio = 1;
        // A random frame from 0 to 15 and a random phase within one step keep fills created
        // together from animating in unison.
        f->frame = RandomGetUnsigned() & 15;
        f->phase = RandomGetFloatRange(0, kAnimationStep);
        f->remaining = std::numeric_limits<float>::infinity();
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
        break;
    }
    case FRAME_MSG_DESTROY:
        Destroy<Fill>(hdr);
        break;
    case FRAME_MSG_PAINT:
        if (PaintsLayer0(msgData))
            FillPaint(Get<Fill>(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_UPDATE_TICK:
        if (GmCtlSkImageFillStep(Get<Fill>(hdr), TickSeconds(msgData)))
            FrameInvalidateContentLayers(hdr->frameId, 1);
        break;
    case GM_SKILL_OVERLAY_MSG_SET: {
        Fill *f = Get<Fill>(hdr);
        const float *ratio = static_cast<const float *>(msgData);
        // Limits the level to 0 to 1. Null, negative and NaN all give an empty fill, and 1.5 gives
        // a full one.
        const float r = ratio && *ratio > 0 ? std::min(*ratio, 1.0f) : 0;
        if (r != f->ratio) {
            f->ratio = r;
            FrameInvalidateContentLayers(hdr->frameId, 1);
        }
        return 1;
    }
    case GM_SKILL_OVERLAY_MSG_SET2: {
        Fill *f = Get<Fill>(hdr);
        const float *seconds = static_cast<const float *>(msgData);
        ASSERT(seconds);
        f->remaining = *seconds > 0 ? *seconds : 0;   // NaN and negatives: none left
        // Infinity means no countdown, the same as zero: the fill is shown steadily and never
        // blinks.
        if (std::isinf(f->remaining))
            f->remaining = 0;
        // Blinking starts 4 seconds before the end. A shorter time, say 2 seconds, makes blinkAt
        // equal to the time itself, so the first tick that takes time off already toggles the
        // fill.
        f->blinkAt = std::min(f->remaining, kBlinkLead);
        f->hidden = FALSE;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCtlSkImageActiveProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        InitList(&s_activeList, kActiveList);
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        UninitList(&s_activeList);
        return 0;
    case FRAME_MSG_CREATE: {
        Active *a = Create<Active>(hdr);
        a->frame = RandomGetUnsigned() & 15;
        a->phase = RandomGetFloatRange(0, kAnimationStep);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
        break;
    }
    case FRAME_MSG_DESTROY:
        Destroy<Active>(hdr);
        break;
    case FRAME_MSG_PAINT:
        if (PaintsLayer0(msgData))
            FrameAddImage(hdr->frameId, &static_cast<const FrameMsgPaint *>(msgData)->client, s_activeList,
                          Get<Active>(hdr)->frame, 0, nullptr);
        break;
    case FRAME_MSG_UPDATE_TICK: {
        Active *a = Get<Active>(hdr);
        if (Animate(&a->frame, &a->phase, TickSeconds(msgData)))
            FrameInvalidateContentLayers(hdr->frameId, 1);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Maps a physical key to its label cell. Keys 49 to 57 and 96 to 104 share cells 0 to 8, 48 and 95
// share cell 9, and 32 to 43 take cells 10 to 21. Any other key gives GM_SKILL_KEY_IMAGES, one
// past the last cell, which the paint handler takes as no label.
u32 GmCtlSkImageKeyImage(u32 key) {
    if (key >= 49 && key <= 57)
        return key - 49;
    if (key >= 96 && key <= 104)
        return key - 96;
    if (key == 48 || key == 95)
        return 9;
    if (key >= 32 && key <= 43)
        return key - 22;
    return GM_SKILL_KEY_IMAGES;
}

int GmCtlSkImageKeyProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        InitList(&s_keyList, kKeyList);
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        UninitList(&s_keyList);
        return 0;
    case FRAME_MSG_CREATE:
        Create<Key>(hdr)->key = GM_SKILL_KEY_NONE;
        break;
    case FRAME_MSG_DESTROY:
        Destroy<Key>(hdr);
        break;
    case FRAME_MSG_PAINT: {
        const u32 image = GmCtlSkImageKeyImage(Get<Key>(hdr)->key);
        if (PaintsLayer0(msgData) && image < GM_SKILL_KEY_IMAGES)
            FrameAddImage(hdr->frameId, &static_cast<const FrameMsgPaint *>(msgData)->client, s_keyList, image, 0,
                          nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto *m = static_cast<const FrameMsgMeasure *>(msgData);
        // Asks for 24 units a side but never more than is offered, so a small control shrinks its
        // label.
        m->size->x = std::min(m->available.x, kKeySide);
        m->size->y = std::min(m->available.y, kKeySide);
        return 1;
    }
    case GM_SKILL_OVERLAY_MSG_SET: {
        Key *k = Get<Key>(hdr);
        // The key number travels in the pointer value itself, so msgData must not be dereferenced
        // here.
        const u32 key = u32(reinterpret_cast<uintptr_t>(msgData));
        ASSERT(key <= FRAME_KEYS && "key <= KEYS");
        if (key != k->key) {
            k->key = key;
            FrameInvalidateContentLayers(hdr->frameId, 1);
        }
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCtlSkImagePendingProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        InitList(&s_pendingList, kPendingList);
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        UninitList(&s_pendingList);
        return 0;
    case FRAME_MSG_CREATE: {
        Pending *p = Create<Pending>(hdr);
        // The create parameter is the icon's file id carried in the pointer value; zero is not
        // allowed, as there would be no file to wait for.
        p->m_pendingFileId = u32(reinterpret_cast<uintptr_t>(msgData));
        ASSERT(p->m_pendingFileId && "m_pendingFileId");
        FrameSetTimer(hdr->frameId, 0, kPendingPoll);
        break;
    }
    case FRAME_MSG_DESTROY:
        Destroy<Pending>(hdr);
        break;
    case FRAME_MSG_PAINT:
        if (PaintsLayer0(msgData))
            FrameAddImage(hdr->frameId, &static_cast<const FrameMsgPaint *>(msgData)->client, s_pendingList, 0, 0,
                          nullptr);
        break;
    case FRAME_MSG_TIMER:
        // Checks once a second whether the icon's file has arrived, then fades the placeholder out
        // over 1.5 seconds. Without a default archive there is nothing to wait for, so it fades at
        // the first check. The timer is set again only after a failed check, which ends the
        // polling once the fade starts.
        if (!FileHasDefaultArchive() || FileExists(nullptr, Get<Pending>(hdr)->m_pendingFileId, 0))
            FrameFade(hdr->frameId, 1.0f, 0.0f, kPendingFade, 1);
        else
            FrameSetTimer(hdr->frameId, 0, kPendingPoll);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCtlSkImageDurationProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The bar is child 0, the id by which the size and set handlers find it again. This frame
        // needs no record, because the meter holds the value, maximum and rate.
        const FrameId bar = FrameCreate(hdr->frameId, FRAME_STYLE_PARENT_SIZE, 0, UiCtlProgressMeterProc, nullptr,
                                        nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, reinterpret_cast<void *>(uintptr_t(kBarMax)), nullptr);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_SIZE:
        DurationPlace(hdr->frameId, static_cast<const FrameMsgSize *>(msgData));
        break;
    case GM_SKILL_OVERLAY_MSG_SET:
        if (const FrameId bar = FrameGetChild(hdr->frameId, 0))
            FrameSendMsg(bar, UI_CTL_METER_MSG_SET_COLOR, msgData, nullptr);
        return 1;
    case GM_SKILL_OVERLAY_MSG_SET2:
        DurationSet(hdr->frameId, static_cast<const float *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCtlSkImageClockProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        Clock *c = Create<Clock>(hdr);
        c->clock = new GmClock(1);
        static const Rect2f kUnit = {0, 0, 1, 1};
        // The sweep is drawn once on a unit square and the model kept. Painting scales it to the
        // client, so a resize needs no new model.
        c->model = c->clock->Draw(&kUnit);
        break;
    }
    case FRAME_MSG_DESTROY: {
        Clock *c = Get<Clock>(hdr);
        if (c->model)
            HandleClose(c->model);
        // The record has no destructor to free the clock, so this must come before Destroy, which
        // deletes the record and with it the pointer.
        delete c->clock;
        Destroy<Clock>(hdr);
        break;
    }
    case FRAME_MSG_PAINT: {
        Clock *c = Get<Clock>(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (!(paint->dirtyLayers & 1) || !c->model)
            break;
        const Coord3f scale = {paint->clientWidth, paint->clientHeight, 1};
        // The model takes its transform from the current world matrix, so the scale is set inside
        // a push and pop; otherwise it would carry over to whatever is drawn next.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleVec(GR_TRANSFORM_WORLD, &scale);
        GrModelSetTransform(c->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameAddModels(hdr->frameId, 1, &c->model, 0);
        break;
    }
    case FRAME_MSG_UPDATE_TICK: {
        Clock *c = Get<Clock>(hdr);
        FrameInvalidateContentLayers(hdr->frameId, 1);
        if (!c->clock->Advance(TickSeconds(msgData))) {
            FrameUnregisterMsg(hdr->frameId, FRAME_MSG_UPDATE_TICK);
            // Cleared before the notice goes out, so that times set in answer to it register for
            // ticks again.
            c->ticking = FALSE;
            // The control destroys this frame.
            FrameNotify(hdr->frameId, GM_CTL_SKILL_IMAGE_NOTIFY_CLOCK_DONE, nullptr, nullptr);
            // The notice may have freed the record and the frame, so nothing after it touches
            // either, and the message is not passed on to FrameDefProc.
            return 1;
        }
        break;
    }
    case GM_SKILL_OVERLAY_MSG_SET:
        ClockSet(Get<Clock>(hdr), static_cast<const float *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmCtlSkImageReqProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        InitList(&s_providedList, kProvidedList);
        InitList(&s_requiredList, kRequiredList);
        InitList(&s_weaponList, kWeaponList);
        InitList(&s_failedList, kFailedList);
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        UninitList(&s_providedList);
        UninitList(&s_requiredList);
        UninitList(&s_weaponList);
        UninitList(&s_failedList);
        return 0;
    case FRAME_MSG_CREATE:
        // A new frame shows requirements as failed, with no indicators, until the first
        // GM_SKILL_OVERLAY_MSG_SET2 replaces this.
        Create<Req>(hdr)->r = {GM_SKILL_COMBO_LINK_NONE, GM_SKILL_COMBO_LINK_NONE, GM_SKILL_WEAPON_TYPE_NONE, TRUE};
        break;
    case FRAME_MSG_DESTROY:
        Destroy<Req>(hdr);
        break;
    case FRAME_MSG_PAINT:
        ReqPaint(Get<Req>(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    // Here this message is a query: it changes nothing and writes the failed flag to result, which
    // must not be null.
    case GM_SKILL_OVERLAY_MSG_SET: {
        u32 *failed = static_cast<u32 *>(result);
        ASSERT(failed && "requirementsFailed");
        *failed = Get<Req>(hdr)->r.requirementsFailed ? 1 : 0;
        return 1;
    }
    case GM_SKILL_OVERLAY_MSG_SET2: {
        Req *q = Get<Req>(hdr);
        const auto *r = static_cast<const GmCtlSkImageRequirements *>(msgData);
        ASSERT(r);
        ASSERT(r->requiredWeaponType <= GM_SKILL_WEAPON_TYPE_NONE &&
               "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
        const BOOL same = q->r.providedComboLink == r->providedComboLink &&
                          q->r.requiredComboLink == r->requiredComboLink &&
                          q->r.requiredWeaponType == r->requiredWeaponType &&
                          q->r.requirementsFailed == r->requirementsFailed;
        if (!same) {
            q->r = *r;
            // 0x21 is layer 0 for the failed overlay and layer 5 for the indicators, the two that
            // ReqPaint draws.
            FrameInvalidateContentLayers(hdr->frameId, 0x21);
        }
        // The caller may pass a null result; otherwise it learns whether anything changed, 1 for
        // new requirements and 0 for the same ones.
        if (result)
            *static_cast<u32 *>(result) = same ? 0 : 1;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Null when the frame is not a live fill. The pointer refers to the live record, so it follows
// later changes and must not be kept past the frame's destruction.
const GmCtlSkImageFillState *GmCtlSkImageFillGetState(FrameId frameId) {
    return Find<Fill>(frameId);
}

// The clock still belongs to its frame, which deletes it on destroy; callers must not free it or
// hold it longer than that.
GmClock *GmCtlSkImageClockGet(FrameId frameId) {
    const Clock *c = Find<Clock>(frameId);
    return c ? c->clock : nullptr;
}

const GmCtlSkImageRequirements *GmCtlSkImageReqGet(FrameId frameId) {
    const Req *q = Find<Req>(frameId);
    return q ? &q->r : nullptr;
}
