/*
 * Draws a cinematic's overlay as a set of optional child frames, driven by the messages that
 * GmCinematicEffectsProc hands to its handlers. Most of the state is simply which children exist:
 * the skip button and the count mark a running cinematic, the bottom bar speaks for both bars, and
 * the colour layer is there while the view is covered or fading. Handlers that add bars or text
 * invalidate the layout, and OnSize then gives those children their rectangles. The one value
 * stored per frame is whether the start was a resumed one, which OnStart writes and OnEnd reads. A
 * start has to come before an end; stray ones are logged at a limited rate and dropped.
 */
#include "Client/Ui/Game/GmCinematic.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Cinematic/CinematicCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmLabel.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_SKIP = 755,
    TEXT_SKIP_COUNT = 756,
    TEXT_INTRO_TITLE = 47340,
    TEXT_INTRO_SUB_TEXT = 47341,
};
enum : u32 {
    SKIP_BUTTON_STYLES = 0x222100,
    SKIP_COUNT_STYLES = 0x101,
    COLOUR_LAYER_STYLES = 0x80,
    STYLE_START_BLACK = 0x1000,
    SUBTITLE_TEXT_STYLE = 11,
    SUBTITLE_TEXT_FLAGS = 16,
    KEY_FLAGS = 41,
    TIMER_SUBTITLE = 0,
};
enum : u32 {
    TEX_OP_SOLID = 7,
    TEX_FLAGS_SOLID = 18,
    MATERIAL_FLAGS_SOLID = 992,
};
constexpr u32 kBlack = 0xFF000000;
constexpr u32 kTitleColour = 0xFFFFFFFF;
constexpr float kIntroHoldSeconds = 5000;
constexpr float kEndFadeSeconds = 0.5f;
constexpr float kPictureAspect = 1.85f;
constexpr float kSubtitleWidth = 0.8f;
// The server's stray starts and ends get a line at most this often.
constexpr u32 kLogEveryMs = 5000;

// Lives in the frame's param slot from create to destroy. OnEnd takes the label down only when
// resumed is FALSE, that is, when OnStart had put up the intro title itself.
struct Effects {
    BOOL resumed = FALSE;
};

Effects *Get(const FrameMsgHdr *hdr) {
    auto *fx = hdr->param ? static_cast<Effects *>(*hdr->param) : nullptr;
    ASSERT(fx && "effects");
    return fx;
}

// One kind of stray message from the server.
struct Stray {
    const char *what;
    u32 lastMs = 0;
    bool logged = false;
};
// Each kind has its own record, so a burst of one does not silence the other. The records are
// shared by all frames that use this proc.
Stray s_secondStart = {"a second start"};
Stray s_endWithoutStart = {"an end without a start"};

void LogStray(Stray *stray) {
    const u32 now = TimeGetMs();
    // The logged flag lets the first message through, as lastMs means nothing until then. The
    // unsigned difference survives the millisecond counter's wrap: last 0xFFFFFF00 and now 0x100
    // give 512, still under 5000, so the line is held back.
    if (stray->logged && int(now - stray->lastMs) < int(kLogEveryMs))
        return;
    stray->logged = true;
    stray->lastMs = now;
    LogMsg(LOG_TYPE_ERROR, "Cinematic effects: %s ignored", stray->what);
}

void *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// A one-layer material of a solid colour; the caller closes it.
HGrMaterial SolidMaterial(u32 colour, u32 texOp) {
    HGrTexture texture = GrBuildSolidColorTexture(&colour);
    const unsigned op = texOp;
    const u32 texFlags = TEX_FLAGS_SOLID;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, MATERIAL_FLAGS_SOLID, 0);
    // Our handle on the texture is given up here, so the material is the only thing the caller has
    // to close.
    HandleClose(texture);
    return material;
}

// Returns 0 when the frame could not be created; the material handle is closed either way. The
// layers in use are -1 for the colour, 0 for the label, 1 for the bars and 2 for the button and
// texts that stand on the bars.
FrameId MakeSolid(FrameId fx, u32 styles, u32 code, u32 colour, u32 texOp, int layer) {
    HGrMaterial material = SolidMaterial(colour, texOp);
    CtlImgImage image = {material, {1, 1}, {0, 0}, {1, 1}};
    const FrameId id = FrameCreate(fx, styles, code, CtlImgProc, &image, nullptr);
    HandleCloseSafe(material);
    if (id)
        FrameSetLayer(id, layer);
    return id;
}

// The bars are made and destroyed as a pair, so testing the bottom one is enough to keep a second
// call from adding duplicates.
void ShowBars(FrameId fx) {
    if (FrameGetChild(fx, GM_CINEMATIC_CHILD_BAR_BOTTOM))
        return;
    MakeSolid(fx, 0, GM_CINEMATIC_CHILD_BAR_BOTTOM, kBlack, TEX_OP_SOLID, 1);
    MakeSolid(fx, 0, GM_CINEMATIC_CHILD_BAR_TOP, kBlack, TEX_OP_SOLID, 1);
    // New bars have no rectangle of their own yet; OnSize places them when the layout runs.
    FrameInvalidateLayout(fx);
}

// Does nothing when the bars are already gone, so OnEnd may call it after the key or a bars
// message has hidden them.
void HideBars(FrameId fx) {
    const FrameId bottom = FrameGetChild(fx, GM_CINEMATIC_CHILD_BAR_BOTTOM);
    if (!bottom)
        return;
    const FrameId top = FrameGetChild(fx, GM_CINEMATIC_CHILD_BAR_TOP);
    ASSERT(top && "barTopFrameId");
    FrameDestroy(bottom);
    FrameDestroy(top);
}

// Seconds from a script: what is not a positive finite number is at once.
float Seconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

void FadeToColour(FrameId fx, u32 colour, u32 texOp, float seconds) {
    FrameId layer = FrameGetChild(fx, GM_CINEMATIC_CHILD_COLOUR);
    if (!layer) {
        layer = MakeSolid(fx, COLOUR_LAYER_STYLES, GM_CINEMATIC_CHILD_COLOUR, colour, texOp, -1);
        if (!layer)
            return;
        // A new layer starts clear, so the fade below rises from 0 instead of flashing the full
        // colour first.
        FrameSetOpacity(layer, 0);
    } else {
        // An existing layer takes the new colour at once and keeps its opacity; only the opacity
        // is faded. The old material is replaced, so no second layer piles up.
        HGrMaterial material = SolidMaterial(colour, texOp);
        const Coord2f size = {1, 1}, uvSize = {1, 1}, uvPos = {0, 0};
        CtlImgSetImage(layer, material, &size, &uvSize, &uvPos);
        HandleCloseSafe(material);
    }
    // The fade starts from the present opacity, so one that interrupts another carries on from
    // there: at 0.4 with 2 seconds it runs from 0.4 to 1 in 2 seconds. Zero, negative, infinite or
    // NaN seconds make the layer opaque at once.
    if (Seconds(seconds) > 0)
        FrameFade(layer, std::clamp(FrameGetOpacity(layer), 0.0f, 1.0f), 1, seconds, 0);
    else
        FrameSetOpacity(layer, 1);
}

// The colour layer fades out and goes.
void FadeIn(FrameId fx, float seconds) {
    // Without a colour layer there is nothing to uncover and the call is dropped. The layer goes
    // with the end of the fade, so a later FadeToColour builds a new one.
    if (const FrameId layer = FrameGetChild(fx, GM_CINEMATIC_CHILD_COLOUR))
        FrameFade(layer, 1, 0, Seconds(seconds), FRAME_FADE_DESTROY);
}

void ShowLabel(FrameId fx, const char16_t *text, const char16_t *subText, float hold) {
    const GmLabelText label = {text, subText, FALSE, hold, kTitleColour};
    if (const FrameId id = GmLabelShow(fx, GM_CINEMATIC_CHILD_LABEL, &label))
        FrameSetLayer(id, 0);
}

// Runs at create and again on a path resync, so the registration follows the privilege as it
// stands at that moment.
void RegisterKeys(FrameId fx) {
    if (MissionCliIsPrivileged())
        FrameRegisterKey(fx, GM_CINEMATIC_KEY_BARS, KEY_FLAGS);
}

void DestroyChild(FrameId fx, u32 code) {
    if (const FrameId child = FrameGetChild(fx, code))
        FrameDestroy(child);
}

void OnCreate(const FrameMsgHdr *hdr) {
    const FrameId fx = hdr->frameId;
    ASSERT(!*hdr->param && "!*hdr.param");
    *hdr->param = new Effects;
    FrameSetMouseFlags(fx, 0, ~0u);
    RegisterKeys(fx);
    // Zero seconds makes the black opaque during create, before any cinematic message has arrived.
    if (hdr->styles & STYLE_START_BLACK)
        FadeToColour(fx, kBlack, TEX_OP_SOLID, 0);
    // The list matches the UI_MSG cases of GmCinematicEffectsProc; a new case needs its message
    // here too.
    static const u32 kMessages[] = {UI_MSG_CINEMATIC_EVENT,    UI_MSG_CINEMATIC_START, UI_MSG_CINEMATIC_TEXT,
                                    UI_MSG_CINEMATIC_TITLE,    UI_MSG_CINEMATIC_BARS,  UI_MSG_CINEMATIC_START_EX,
                                    UI_MSG_CINEMATIC_END,      UI_MSG_CINEMATIC_DELAY, UI_MSG_CINEMATIC_FADE,
                                    UI_MSG_PATH_RESYNC};
    for (u32 msg : kMessages)
        FrameRegisterMsg(fx, msg);
}

void OnStart(FrameId fx, Effects *effects, const u32 *value) {
    // The server may start again without an end: the running one stays as it is.
    if (FrameGetChild(fx, GM_CINEMATIC_CHILD_BUTTON_SKIP) || FrameGetChild(fx, GM_CINEMATIC_CHILD_SKIP_COUNT)) {
        LogStray(&s_secondStart);
        return;
    }
    // Missing data or a zero word means a fresh start. A resumed one gets the button, count and
    // bars but neither the black nor the intro title.
    const BOOL resumed = value && *value ? TRUE : FALSE;
    if (const FrameId skip = FrameCreate(fx, SKIP_BUTTON_STYLES, GM_CINEMATIC_CHILD_BUTTON_SKIP, UiCtlBtnProc,
                                         Coded(TEXT_SKIP), nullptr))
        FrameSetLayer(skip, 2);
    if (const FrameId count = FrameCreate(fx, SKIP_COUNT_STYLES, GM_CINEMATIC_CHILD_SKIP_COUNT, CtlTextProc, nullptr,
                                          nullptr))
        FrameSetLayer(count, 2);
    ShowBars(fx);
    if (!resumed) {
        FadeToColour(fx, kBlack, TEX_OP_SOLID, 0);
        // The hold is 5000 seconds, so in practice it is OnEnd and not the label's own time that
        // removes the title.
        ShowLabel(fx, TextEncodeId(TEXT_INTRO_TITLE), TextEncodeId(TEXT_INTRO_SUB_TEXT), kIntroHoldSeconds);
    }
    effects->resumed = resumed;
    FrameInvalidateLayout(fx);
}

void OnEnd(FrameId fx, const Effects *effects) {
    const FrameId skip = FrameGetChild(fx, GM_CINEMATIC_CHILD_BUTTON_SKIP);
    const FrameId count = FrameGetChild(fx, GM_CINEMATIC_CHILD_SKIP_COUNT);
    if (!skip || !count) {
        LogStray(&s_endWithoutStart);
        return;
    }
    FrameDestroy(skip);
    FrameDestroy(count);
    HideBars(fx);
    DestroyChild(fx, GM_CINEMATIC_CHILD_SUBTITLE);
    // A timer left running would fire into the next cinematic and cut its subtitle short.
    FrameKillTimer(fx, TIMER_SUBTITLE);
    FadeIn(fx, kEndFadeSeconds);
    if (!effects->resumed)
        DestroyChild(fx, GM_CINEMATIC_CHILD_LABEL);
}

void OnSkipCount(FrameId fx, const UiMsgCinematicEvent *event) {
    const FrameId count = FrameGetChild(fx, GM_CINEMATIC_CHILD_SKIP_COUNT);
    if (!count || !event)
        return;
    // A zero first number hides the count and keeps the frame for later; otherwise both numbers go
    // into the text, and the layout runs again because the new text may have another width to
    // centre.
    if (event->a) {
        CtlTextSetCodedText(count, TextEncode(TEXT_SKIP_COUNT, TEXT_PARAM_NUM_1, event->a, TEXT_PARAM_NUM_2, event->b, 0));
        FrameShow(count, true);
        FrameInvalidateLayout(fx);
    } else {
        FrameShow(count, false);
    }
}

void OnText(FrameId fx, const UiMsgCinematicText *text) {
    if (!text)
        return;
    DestroyChild(fx, GM_CINEMATIC_CHILD_SUBTITLE);
    if (const FrameId subtitle = FrameCreate(fx, 0, GM_CINEMATIC_CHILD_SUBTITLE, CtlTextMlProc,
                                             const_cast<char16_t *>(text->text), nullptr)) {
        FrameSetLayer(subtitle, 2);
        FrameSetTextStyle(subtitle, SUBTITLE_TEXT_STYLE);
        CtlTextMlSetTextFlags(subtitle, SUBTITLE_TEXT_FLAGS);
    }
    // The old deadline is dropped before the new one is set, so an earlier subtitle's timer cannot
    // remove this one. A text of 2500 ms stays for 2.5 seconds.
    FrameKillTimer(fx, TIMER_SUBTITLE);
    FrameSetTimer(fx, TIMER_SUBTITLE, float(text->ms) / 1000);
    FrameInvalidateLayout(fx);
}

void OnTitle(FrameId fx, const UiMsgCinematicTitle *title) {
    if (title)
        ShowLabel(fx, title->first, title->second, float(title->value / 1000));
}

// The button is disabled before the request goes out, so a second click sends nothing more and
// GmCinematicGetState reports the skip as taken. The next start creates a fresh, separate button.
void OnSkipClicked(FrameId fx) {
    if (const FrameId skip = FrameGetChild(fx, GM_CINEMATIC_CHILD_BUTTON_SKIP))
        FrameEnable(skip, false);
    CinematicCliRequestSkip();
}

// Centres the child horizontally on a band's middle line.
void PlaceCentred(FrameId child, float maxWidth, float bandHeight, float width, float middle) {
    Coord2f size;
    const Coord2f max = {maxWidth, bandHeight};
    FrameMeasure(&size, child, &max);
    // With a width of 1000, a middle of 50 and a child measured at 200 x 20, the position is (400,
    // 40).
    const Coord2f pos = {(width - size.x) / 2, middle - size.y / 2};
    FrameSetRect(child, &pos, &size);
}

void OnSize(FrameId fx, const FrameMsgSize *size) {
    Coord2f screen;
    FrameGetScreenSize(&screen);
    // Whole display pixels, so that the drawn bars keep the height the formula gives.
    const float unitsPerPixel = FrameGetPixelSize();
    // The height comes from the screen size, while the positions below use the frame's client
    // size.
    float e = GmCinematicBarHeight(screen.x, screen.y);
    // With 0.75 units per pixel, a height of 50 is 66.7 pixels, rounds to 67 and becomes 50.25. A
    // pixel size of 0 skips the step and with it the division.
    if (unitsPerPixel > 0)
        e = std::round(e / unitsPerPixel) * unitsPerPixel;
    const float w = size->clientSize.x, h = size->clientSize.y;
    if (const FrameId bottom = FrameGetChild(fx, GM_CINEMATIC_CHILD_BAR_BOTTOM)) {
        const Coord2f pos = {0, 0}, dims = {w, e};
        FrameSetRect(bottom, &pos, &dims);
    }
    if (const FrameId top = FrameGetChild(fx, GM_CINEMATIC_CHILD_BAR_TOP)) {
        // y grows upwards, so the top bar starts at h - e and the bottom one at 0.
        const Coord2f pos = {0, h - e}, dims = {w, e};
        FrameSetRect(top, &pos, &dims);
    }
    if (const FrameId skip = FrameGetChild(fx, GM_CINEMATIC_CHILD_BUTTON_SKIP)) {
        Coord2f measured;
        const Coord2f max = {w, e};
        FrameMeasure(&measured, skip, &max);
        // The button sits at the right end of the bottom bar and takes the bar's full height,
        // whatever height it measured.
        const Coord2f pos = {w - measured.x, 0}, dims = {measured.x, e};
        FrameSetRect(skip, &pos, &dims);
    }
    // The count is centred in the top bar and the subtitle in the bottom one, at most 80% of the
    // width. Both are placed even while the bars are hidden, since e does not depend on them.
    if (const FrameId count = FrameGetChild(fx, GM_CINEMATIC_CHILD_SKIP_COUNT))
        PlaceCentred(count, w, e, w, h - e / 2);
    if (const FrameId subtitle = FrameGetChild(fx, GM_CINEMATIC_CHILD_SUBTITLE))
        PlaceCentred(subtitle, kSubtitleWidth * w, e, w, e / 2);
}

}  // namespace

// 1600 x 1200 leaves 1200 - 864.9 = 335.1, so each bar is 167.6. At 1920 x 1080 only 42.2 is left,
// the floor of 1080 / 8 = 135 applies and each bar is 67.5. At 600 x 1000 the leftover 675.7 is
// capped at 500, giving 250.
float GmCinematicBarHeight(float width, float height) {
    return std::max(std::min(height - width / kPictureAspect, height / 2), height / 8) / 2;
}

// Reads everything from the skip button: present means active, enabled means the skip may be
// asked. Either output may be null, and an effects frame of 0 gives FALSE for both.
void GmCinematicGetState(FrameId effects, BOOL *active, BOOL *skip) {
    const FrameId button = effects ? FrameGetChild(effects, GM_CINEMATIC_CHILD_BUTTON_SKIP) : 0;
    if (active)
        *active = button ? TRUE : FALSE;
    if (skip)
        *skip = button && FrameIsEnabled(button) ? TRUE : FALSE;
}

int GmCinematicEffectsProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId fx = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_KEY_DOWN: {
        const auto *key = static_cast<const FrameMsgKey *>(msgData);
        // The privilege is tested again here, since it may have changed after the key was
        // registered.
        if (key && key->key == GM_CINEMATIC_KEY_BARS && MissionCliIsPrivileged()) {
            if (FrameGetChild(fx, GM_CINEMATIC_CHILD_BAR_BOTTOM))
                HideBars(fx);
            else
                ShowBars(fx);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == GM_CINEMATIC_CHILD_BUTTON_SKIP && notify->notifyId == CTL_BTN_NOTIFY_CLICK) {
            OnSkipClicked(fx);
            return 1;
        }
        break;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer *>(msgData)->code == TIMER_SUBTITLE)
            DestroyChild(fx, GM_CINEMATIC_CHILD_SUBTITLE);
        break;
    case FRAME_MSG_MEASURE: {
        // Claims all the space offered, so the overlay can cover the whole view.
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = measure->available;
        return 1;
    }
    case FRAME_MSG_SIZE:
        OnSize(fx, static_cast<const FrameMsgSize *>(msgData));
        break;
    case UI_MSG_CINEMATIC_EVENT:
        OnSkipCount(fx, static_cast<const UiMsgCinematicEvent *>(msgData));
        return 0;
    case UI_MSG_CINEMATIC_START:
        OnStart(fx, Get(hdr), static_cast<const u32 *>(msgData));
        return 0;
    case UI_MSG_CINEMATIC_TEXT:
        OnText(fx, static_cast<const UiMsgCinematicText *>(msgData));
        return 0;
    case UI_MSG_CINEMATIC_TITLE:
        OnTitle(fx, static_cast<const UiMsgCinematicTitle *>(msgData));
        return 0;
    case UI_MSG_CINEMATIC_BARS:
        // Missing data counts as 0 and hides the bars.
        if (msgData && *static_cast<const u32 *>(msgData))
            ShowBars(fx);
        else
            HideBars(fx);
        return 0;
    case UI_MSG_CINEMATIC_START_EX:
        if (const FrameId skip = FrameGetChild(fx, GM_CINEMATIC_CHILD_BUTTON_SKIP))
            FrameEnable(skip, false);
        return 0;
    case UI_MSG_CINEMATIC_DELAY:
        if (msgData)
            FadeIn(fx, static_cast<const UiMsgCinematicDelay *>(msgData)->seconds);
        return 0;
    case UI_MSG_CINEMATIC_FADE:
        if (const auto *fade = static_cast<const UiMsgCinematicFade *>(msgData))
            FadeToColour(fx, fade->color, fade->mode, fade->seconds);
        return 0;
    case UI_MSG_CINEMATIC_END:
        OnEnd(fx, Get(hdr));
        return 0;
    case UI_MSG_PATH_RESYNC:
        // The keys are dropped first, so the key is not registered twice and is gone if the
        // privilege is.
        FrameUnregisterKeys(fx);
        RegisterKeys(fx);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
