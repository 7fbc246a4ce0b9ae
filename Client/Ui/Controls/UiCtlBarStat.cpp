// The meter and stat bars, the stat label and the bullet.
#include <math.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Client/Ui/Controls/UiCtlBarPriv.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/TextCoded.h"

// ---- meter bar -------------------------------------------------------------------------------------------

namespace {

// The default springTime; SpringStep turns it into omega = 2 / 0.5 = 4.
constexpr float kSpringTime = 0.5f;

// One template for the whole class: class init builds it, each bar clones it twice at creation,
// and class uninit closes it.
HGrModel sm_whiteRectangleModel;

// The quad spans 0 to 1 on both axes, so the scale in a bar's matrix is the drawn size itself.
// Each local handle is closed once the next object has been built from it, which leaves the model
// as the only handle this code still has to close.
void BuildWhiteRectangle() {
    ASSERT(!sm_whiteRectangleModel && "!sm_whiteRectangleModel");
    const u32 white = 0xFFFFFFFF;
    HGrTexture texture = GrBuildSolidColorTexture(&white);
    const unsigned texOp = 7;
    const u32 texFlags = 26;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    const float rect[4] = {0, 0, 1, 1};
    sm_whiteRectangleModel = GrBuildQuadGeosetColored(rect, 0, 0, material);
    HandleClose(material);
    ASSERT(sm_whiteRectangleModel && "sm_whiteRectangleModel");
}

// The models are the bar's own clones, since colour and transform are set on the model itself.
// flashValue blends the foreground towards white, 0 for its plain colour and 1 for white;
// flashTarget stays 0, so a flash fades back to the plain colour.
struct MeterBar {
    FrameId frameId = 0;
    UiBarModels models;   // layer 0 the background, layer 1 the foreground
    float springTime = kSpringTime;
    float flashValue = 0;
    float flashTarget = 0;
    float flashVelocity = 0;
    float opacity = 1;
    u32 color = 0xFFFFFFFF;

    HGrModel Background() const { return models.layers[0][0]; }
    HGrModel Foreground() const { return models.layers[1][0]; }
};

// Recomputes both colours from opacity, color and flashValue, so it has to follow a change to one
// of these. The alpha is the square of the opacity: 0.5 gives 0.25 * 255 = 63.75, rounded to 64.
// The background is black with that alpha, and the top byte of color is ignored.
void ApplyMeterColors(MeterBar *bar) {
    const u32 alpha = u32(lroundf(bar->opacity * bar->opacity * 255)) << 24;
    const u32 background = alpha;
    u32 foreground = alpha;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        const float c = float((bar->color >> shift) & 0xFF);
        // Moves the channel the flashValue share of the way to 255: 100 at flashValue 0.4 becomes
        // 100 + 155 * 0.4 = 162.
        foreground |= u32(lroundf(c + (255 - c) * bar->flashValue)) << shift;
    }
    GrModelSetColor(bar->Background(), &background);
    GrModelSetColor(bar->Foreground(), &foreground);
}

// Scale goes on the diagonal and position in the fourth column, so the unit quad's corner (1, 1)
// lands on (x + w, y + h). The model is given its transform while the matrix is on top of the
// world stack; the pop then puts back what was there before.
void PlaceUnitRect(HGrModel model, float x, float y, float w, float h) {
    GrMatrix m = {};
    m.m[0][0] = w;
    m.m[1][1] = h;
    m.m[2][2] = 1;
    m.m[0][3] = x;
    m.m[1][3] = y;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetMatrix(GR_TRANSFORM_WORLD, &m);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Works in whole pixels so that the edges stay sharp: the background covers the frame, and the
// foreground lies one pixel inside it on each side. It has to run again when the size, the maximum
// or the current value changes.
void ApplyMeterTransforms(MeterBar *bar) {
    const FrameId id = bar->frameId;
    const float p = FrameGetPixelSize();
    Coord2f size = {};
    FrameGetRect(id, nullptr, &size, nullptr, nullptr);
    const float w = roundf(size.x / p) * p, h = roundf(size.y / p) * p;
    PlaceUnitRect(bar->Background(), 0, 0, w, h);
    const u32 max = UiBarGetMax(id);
    const u32 curr = CtlProgressGetCurrent(id);
    // A curr above max from the server fills the bar and no more.
    const double f = max ? std::min(1.0, double(curr) / max) : 0.0;
    // With a pixel size of 1, a width of 102 and 50 of 200, the foreground is (102 - 2) * 0.25 =
    // 25 pixels wide. The floor of 0.001 keeps the horizontal scale above zero for an empty bar, a
    // zero maximum or a frame narrower than two pixels.
    const float pixels = std::max(0.001f, roundf(float((w - 2 * p) * f / p)));
    PlaceUnitRect(bar->Foreground(), p, p, pixels * p, std::max(0.0f, h - 2 * p));
}

// A critically damped spring towards the target.
void SpringStep(MeterBar *bar, float dt) {
    const float omega = 2 / bar->springTime;
    const float x = omega * dt;
    // k approximates e^-x through the first four terms of the series for e^x; it shrinks towards 0
    // as x grows, so a long tick doesn't make the spring blow up.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    // d and temp come from the old value and velocity, so both are taken before either field is
    // written. From value 1, target 0 and velocity 0, a dt of 0.1 gives temp 0.4 and k about
    // 0.671, hence velocity about -1.07 and value about 0.94.
    const float d = bar->flashValue - bar->flashTarget;
    const float temp = (bar->flashVelocity + omega * d) * dt;
    bar->flashVelocity = (bar->flashVelocity - omega * temp) * k;
    bar->flashValue = bar->flashTarget + (d + temp) * k;
}

}  // namespace

// Cases that return 0 answer the message in full; those that break go on to FrameDefProc, so the
// base handles them as well. The models are cloned once at creation and later only recoloured or
// moved, not rebuilt.
int UiCtlProgressMeterProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return UiBarAnswerBase(msgData);
    case FRAME_MSG_CLASS_INIT:
        BuildWhiteRectangle();
        break;
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(sm_whiteRectangleModel && "sm_whiteRectangleModel");
        HandleClose(sm_whiteRectangleModel);
        sm_whiteRectangleModel = nullptr;
        break;
    case FRAME_MSG_CREATE: {
        UiBarCreate<MeterBar>(hdr);
        MeterBar *bar = UiBarRecord<MeterBar>(hdr);
        bar->models.layers[0].Add(GrModelClone(sm_whiteRectangleModel));
        bar->models.layers[1].Add(GrModelClone(sm_whiteRectangleModel));
        FrameSetCustomOpacity(id, true);
        ApplyMeterColors(bar);
        ApplyMeterTransforms(bar);
        break;
    }
    case FRAME_MSG_DESTROY:
        UiBarDestroy<MeterBar>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        UiBarSetInsets(result, {0, 0, 0, 0});
        return 0;
    case FRAME_MSG_MEASURE:
        UiBarMeasure(msgData, FrameGetPixelSize() * 3);
        return 0;
    case FRAME_MSG_OPACITY: {
        MeterBar *bar = UiBarRecord<MeterBar>(hdr);
        const float opacity = *static_cast<const float *>(msgData);
        if (opacity != bar->opacity) {
            bar->opacity = opacity;
            ApplyMeterColors(bar);
        }
        break;
    }
    case FRAME_MSG_SIZE:
        ApplyMeterTransforms(UiBarRecord<MeterBar>(hdr));
        break;
    case FRAME_MSG_UPDATE_TICK: {
        MeterBar *bar = UiBarRecord<MeterBar>(hdr);
        SpringStep(bar, UiBarElapsed(msgData));
        ApplyMeterColors(bar);
        break;
    }
    case CTL_PROGRESS_MSG_DRAW: {
        MeterBar *bar = UiBarRecord<MeterBar>(hdr);
        const u32 dirty = static_cast<const CtlProgressDraw *>(msgData)->dirtyLayers;
        if (dirty & 1) {
            HGrModel model = bar->Background();
            FrameAddModels(id, 1, &model, 0);
        }
        if (dirty & 2) {
            HGrModel model = bar->Foreground();
            FrameAddModels(id, 1, &model, 1);
        }
        return 0;
    }
    case CTL_PROGRESS_MSG_INVALIDATE:
        // The models stay as they are and only take new transforms, so a changed value needs no
        // new models.
        if (u32(uintptr_t(msgData)) & 3)
            ApplyMeterTransforms(UiBarRecord<MeterBar>(hdr));
        return 0;
    case UI_CTL_METER_MSG_FLASH: {
        MeterBar *bar = UiBarRecord<MeterBar>(hdr);
        // Jumps straight to white and shows it at once; the ticks registered here then let
        // SpringStep bring it back to flashTarget.
        bar->flashValue = 1;
        ApplyMeterColors(bar);
        UiBarRegisterTick(id);
        break;
    }
    case UI_CTL_METER_MSG_SET_COLOR: {
        MeterBar *bar = UiBarRecord<MeterBar>(hdr);
        ASSERT(msgData && "color");
        const u32 color = *static_cast<const u32 *>(msgData);
        if (color != bar->color) {
            bar->color = color;
            ApplyMeterColors(bar);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- stat bar --------------------------------------------------------------------------------------------

namespace {

constexpr float kStatFade = 0.2f;
constexpr u32 kNoLimit = 0xFFFFFFFF;
constexpr u32 kLimitFill = 7;
// One past the last colour id, so SET_COLOR_ID with COLOR_IDS takes the team colour away again.
constexpr u32 kNoTeam = COLOR_IDS;
constexpr unsigned kDimAlpha = 60;

// fadeTime counts down from kStatFade to 0 while prevFill gives way to currFill. A limit of
// kNoLimit can't be below a maximum, so no limit fill is drawn. widestText only grows, which keeps
// the arrows from jumping when a shorter text follows a longer one.
struct StatBar {
    FrameId frameId = 0;
    UiBarModels models;
    float fadeTime = 0;
    u32 prevFill = FILL_SOURCE_INDEX_NONE;
    bool fading = false;   // layer 5 holds the previous fill
    u32 currFill = FILL_SOURCE_INDEX_NONE;
    u32 limit = kNoLimit;
    int arrows = 0;
    u32 skinType = UI_CTL_PROGRESS_STAT_SKINS;
    u32 m_teamColorId = kNoTeam;
    float widestText = 0;
    u32 overlayBits = 0;
};

bool Dim(FrameId id) {
    return FrameTestStyles(id, UI_CTL_STATBAR_STYLE_DIM);
}

// Without a team colour the skin picks the fill from the table, whose extra last entry stands for
// no skin. With one, only skin 5 has a fill, that of the team. A fade starts only from one real
// fill to another on a bar that isn't dimmed: going from skin 2 to skin 5 without a team fades
// fill 2 into fill 5 over 0.2.
void SelectStatFill(StatBar *bar) {
    static const u32 kTypeFill[UI_CTL_PROGRESS_STAT_SKINS + 1] = {0, 1, 2, 3, 4, 5, 6, 8, 9, FILL_SOURCE_INDEX_NONE};
    u32 fill = FILL_SOURCE_INDEX_NONE;
    if (bar->m_teamColorId == kNoTeam) {
        fill = kTypeFill[bar->skinType];
    } else if (bar->skinType == 5) {
        ASSERT(bar->m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST) &&
               "m_teamColorId < (FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST)");
        fill = FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + bar->m_teamColorId;
    }
    bar->prevFill = bar->currFill;
    bar->currFill = fill;
    if (bar->prevFill != FILL_SOURCE_INDEX_NONE && fill != FILL_SOURCE_INDEX_NONE && !Dim(bar->frameId)) {
        bar->fadeTime = kStatFade;
        UiBarRegisterTick(bar->frameId);
    } else {
        bar->fadeTime = 0;
    }
    UiBarInvalidate(bar->frameId, (1u << kBarLayerFill) | (1u << kBarLayerFade));
}

unsigned FadingAlpha(const StatBar *bar) {
    return UiBarAlpha(1 - UiCtlEase(bar->fadeTime, kStatFade));
}

// Rebuilds only the dirty layers, releasing a layer's old models before adding new ones. The
// nine-piece border goes on kBarLayerText, and the text with its arrows on kBarLayerFrame.
void DrawStat(StatBar *bar, const CtlProgressDraw *draw) {
    const FrameId id = bar->frameId;
    const Rect2f &r = draw->rect;
    const u32 dirty = draw->dirtyLayers;
    const u32 max = draw->max;
    u32 rebuilt = 0;
    if (dirty & (1u << kBarLayerFill)) {
        bar->models.Release(kBarLayerFill);
        UiBarAddFill(id, kBarLayerFill, UiBarStatFill(bar->currFill), r, draw->curr, max,
                     &bar->models.layers[kBarLayerFill]);
        rebuilt |= 1u << kBarLayerFill;
    }
    if (dirty & (1u << kBarLayerFade)) {
        bar->models.Release(kBarLayerFade);
        bar->fading = false;
        // The limit and the fade share this layer, and the limit wins: with limit 60 and max 100
        // the limit fill covers 60 of 100 and no fade is shown. fading stays false then, so
        // UpdateStat doesn't change the limit fill's alpha.
        if (bar->limit < max) {
            UiBarAddFill(id, kBarLayerFade, UiBarStatFill(kLimitFill), r, bar->limit, max,
                         &bar->models.layers[kBarLayerFade]);
        } else if (bar->fadeTime > 0) {
            UiBarAddFill(id, kBarLayerFade, UiBarStatFill(bar->prevFill), r, draw->curr, max,
                         &bar->models.layers[kBarLayerFade]);
            bar->fading = true;
            bar->models.SetAlpha(kBarLayerFade, FadingAlpha(bar));
        }
        rebuilt |= 1u << kBarLayerFade;
    }
    if (dirty & (1u << kBarLayerText)) {
        bar->models.Release(kBarLayerText);
        if (FrameTestStyles(id, UI_CTL_STATBAR_STYLE_WIDE_FRAME))
            UiBarAddNine(id, kBarLayerText, 205437, 32, {r.x0 - 7, r.y0 - 2, r.x1 + 7, r.y1 + 2}, true, 7,
                         &bar->models.layers[kBarLayerText]);
        else
            UiBarAddNine(id, kBarLayerText, 205438, 16, {r.x0 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2}, true, 7,
                         &bar->models.layers[kBarLayerText]);
        rebuilt |= 1u << kBarLayerText;
    }
    if (dirty & (1u << kBarLayerFrame)) {
        bar->models.Release(kBarLayerFrame);
        const bool always = FrameTestStyles(id, UI_CTL_STATBAR_STYLE_TEXT_ALWAYS);
        bool drawn = false;
        if (draw->text && (always || UiBarTextFits(id, r))) {
            // Moving both sides by 5000 leaves the centre where it was, so the text stays centred
            // on the bar but may run past its ends: 10 to 110 becomes -4990 to 5110, still centred
            // on 60.
            const Rect2f rect = always ? Rect2f{r.x0 - 5000, r.y0, r.x1 + 5000, r.y1} : r;
            UiBarAddText(id, kBarLayerFrame, draw->text, rect, FRAME_TEXT_SHADOW, &bar->models.layers[kBarLayerFrame]);
            Coord2f size;
            FrameMeasureText(&size, id, draw->text, -1, &rect,
                             FRAME_TEXT_ALIGN_HCENTER | FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_SINGLE_LINE,
                             FRAME_TEXT_STYLE_DEFAULT, FRAME_TEXT_SHADOW, nullptr);
            bar->widestText = std::max(bar->widestText, size.x);
            drawn = true;
        }
        if (bar->arrows)
            UiCtlProgressDrawArrows(id, kBarLayerFrame, r, bar->arrows, FrameGetTextHeight(id),
                                    drawn ? bar->widestText : 0, &bar->models.layers[kBarLayerFrame]);
        rebuilt |= 1u << kBarLayerFrame;
    }
    if (dirty & (1u << kBarLayerOverlay)) {
        bar->models.Release(kBarLayerOverlay);
        static const u32 kOverlayArt[4] = {0, 205439, 205440, 205441};
        // Bit 1 alone picks 205439, bit 2 alone 205440 and both together 205441; entry 0 is never
        // reached because no bits means no art.
        if (bar->overlayBits)
            UiBarAddNine(id, kBarLayerOverlay, kOverlayArt[bar->overlayBits & 3], 16,
                         {r.x0 - 2, r.y0 - 2, r.x1 + 2, r.y1 + 2}, true, 7, &bar->models.layers[kBarLayerOverlay]);
        rebuilt |= 1u << kBarLayerOverlay;
    }
    // Dimming comes last because it sets the alpha of whatever was just built, and it skips layers
    // that weren't rebuilt, whose models already carry it.
    if (Dim(id))
        for (u32 layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
            if (rebuilt & (1u << layer))
                bar->models.SetAlpha(layer, kDimAlpha);
}

// While time is left only the alpha of the fading models changes. When it runs out, both layers
// are invalidated, and the next draw, finding fadeTime at 0, builds the fade layer without the
// previous fill.
void UpdateStat(StatBar *bar, float dt) {
    if (bar->fadeTime <= 0)
        return;
    bar->fadeTime = std::max(0.0f, bar->fadeTime - dt);
    if (bar->fadeTime > 0) {
        if (bar->fading)
            bar->models.SetAlpha(kBarLayerFade, FadingAlpha(bar));
    } else {
        UiBarInvalidate(bar->frameId, (1u << kBarLayerFill) | (1u << kBarLayerFade));
    }
}

void SetOverlayBit(StatBar *bar, u32 bit, bool on) {
    const u32 bits = on ? bar->overlayBits | bit : bar->overlayBits & ~bit;
    if (bits == bar->overlayBits)
        return;
    bar->overlayBits = bits;
    UiBarInvalidate(bar->frameId, 1u << kBarLayerOverlay);
}

}  // namespace

// The setters store the value and invalidate only the layers that depend on it, and DrawStat does
// the building later. Small values travel in the msgData pointer itself, not behind it.
int UiCtlProgressStatProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return UiBarAnswerBase(msgData);
    case FRAME_MSG_CLASS_INIT:
        UiBarStatFillsBuild();
        UiBarArrowsAddRef();
        break;
    case FRAME_MSG_CLASS_UNINIT:
        UiBarStatFillsRelease();
        UiBarArrowsRelease();
        break;
    case FRAME_MSG_CREATE:
        UiBarCreate<StatBar>(hdr);
        break;
    case FRAME_MSG_DESTROY:
        UiBarDestroy<StatBar>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        if (!(hdr->styles & UI_CTL_STATBAR_STYLE_WIDE_FRAME))
            UiBarSetInsets(result, {2, 2, 2, 2});
        return 0;
    case FRAME_MSG_MEASURE:
        UiBarMeasure(msgData, FrameGetTextHeight(id) + 2);
        return 0;
    case FRAME_MSG_UPDATE_TICK:
        UpdateStat(UiBarRecord<StatBar>(hdr), UiBarElapsed(msgData));
        break;
    case CTL_PROGRESS_MSG_DRAW:
        DrawStat(UiBarRecord<StatBar>(hdr), static_cast<const CtlProgressDraw *>(msgData));
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE: {
        const u32 parts = u32(uintptr_t(msgData));
        // Part 1 redraws layer 4, part 2 layers 4 and 5, and part 4 layer 8; parts 1 and 4
        // together give 0x110.
        u32 layers = (parts & 2) ? 0x30 : 0;
        layers |= (parts & 1) ? 0x10 : 0;
        layers |= (parts & 4) ? 0x100 : 0;
        UiBarInvalidate(id, layers);
        return 0;
    }
    case UI_CTL_STATBAR_MSG_SET_OVERLAY_1:
        SetOverlayBit(UiBarRecord<StatBar>(hdr), 1, msgData != nullptr);
        break;
    case UI_CTL_STATBAR_MSG_SET_OVERLAY_2:
        SetOverlayBit(UiBarRecord<StatBar>(hdr), 2, msgData != nullptr);
        break;
    case UI_CTL_STATBAR_MSG_SET_LIMIT: {
        StatBar *bar = UiBarRecord<StatBar>(hdr);
        const u32 limit = u32(uintptr_t(msgData));
        if (limit != bar->limit) {
            bar->limit = limit;
            UiBarInvalidate(id, 1u << kBarLayerFade);
        }
        break;
    }
    case UI_CTL_STATBAR_MSG_SET_ARROWS: {
        StatBar *bar = UiBarRecord<StatBar>(hdr);
        const int arrows = int(intptr_t(msgData));
        if (arrows != bar->arrows) {
            bar->arrows = arrows;
            UiBarInvalidate(id, 1u << kBarLayerFrame);
        }
        break;
    }
    case UI_CTL_STATBAR_MSG_SET_SKIN: {
        StatBar *bar = UiBarRecord<StatBar>(hdr);
        const u32 skin = u32(uintptr_t(msgData));
        // The value one past the last skin is accepted, because kTypeFill has an entry for it that
        // means no fill.
        ASSERT(skin <= UI_CTL_PROGRESS_STAT_SKINS && "skin <= UI_CTL_PROGRESS_STAT_SKINS");
        if (skin != bar->skinType) {
            bar->skinType = skin;
            SelectStatFill(bar);
        }
        break;
    }
    case UI_CTL_STATBAR_MSG_SET_COLOR_ID: {
        StatBar *bar = UiBarRecord<StatBar>(hdr);
        const u32 colorId = u32(uintptr_t(msgData));
        ASSERT(colorId <= COLOR_IDS && "colorId <= COLOR_IDS");
        if (colorId != bar->m_teamColorId) {
            bar->m_teamColorId = colorId;
            SelectStatFill(bar);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- stat label ------------------------------------------------------------------------------------------

namespace {

constexpr u32 kNameMargins = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;    // 134
constexpr u32 kValueMargins = FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;  // 138
constexpr u32 kTextStatValue = 4;
constexpr u32 kTextStatValueNegative = 5;

struct StatLabel {
    FrameId frameId = 0;
};

// The value is placed first and takes its width from margins, so the name gets what is left and
// can't push the value out. params is cleared in between so that nothing of the first placement
// carries over.
void PlaceStatLabel(FrameId id, const FrameMsgSize *size) {
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    FrameMarginsParams params = {};
    FrameMarginsPlace(FrameGetChild(id, 1), kValueMargins, &margins, &params);
    params = {};
    FrameMarginsPlace(FrameGetChild(id, 0), kNameMargins, &margins, &params);
}

// Uses the same order as PlaceStatLabel and adds 5 between the value and the name.
void MeasureStatLabel(FrameId id, FrameMsgMeasure *measure) {
    Rect2f margins = {0, 0, measure->available.x, measure->available.y};
    Coord2f occupied = {0, 0};
    FrameMarginsParams params = {};
    FrameMarginsMeasure(FrameGetChild(id, 1), kValueMargins, &margins, &occupied, &params);
    FrameMarginsReserveMeasure(5, FRAME_MARGINS_RIGHT, &margins, &occupied);
    params = {};
    FrameMarginsMeasure(FrameGetChild(id, 0), kNameMargins, &margins, &occupied, &params);
    *measure->size = occupied;
}

// The value as text 4 with it, or text 5 with the magnitude of a negative value (as unsigned,
// so that the most negative value has one too).
void SetStatValue(FrameId id, int value) {
    // The negation is done in unsigned arithmetic, where wrapping is defined: -5 is 4294967291 as
    // u32, and 0 minus that is 5. The lowest int gives 2147483648.
    const u32 magnitude = value < 0 ? 0u - u32(value) : u32(value);
    const char16_t *coded = TextEncode(value < 0 ? kTextStatValueNegative : kTextStatValue, TEXT_PARAM_NUM_1,
                                       magnitude, 0);
    CtlTextSetCodedText(FrameGetChild(id, 1), coded);
}

// The value sits on a panel whose bottom inset is 2 less.
int StatValuePanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const int answer = UiCtlPanelProc(hdr, msgData, result);
    if (hdr->msgId == FRAME_MSG_GET_INSETS)
        static_cast<FrameInsets *>(result)->bottom -= 2;
    return answer;
}

}  // namespace

int UiCtlStatValueProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        auto *get = static_cast<FrameMsgGetBase *>(msgData);
        *get->baseProc = CtlTextProc;
        *get->styles |= 0xA4000;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const u32 color = 0xFFF0F0F0;
        CtlTextSetColor(hdr->frameId, &color);
        FrameSendMsg(hdr->frameId, CTL_TEXT_MSG_SET_TEXT_FLAGS, reinterpret_cast<void *>(uintptr_t(FRAME_TEXT_SHADOW_SOFT)),
                     nullptr);
        FrameAddClass(hdr->frameId, StatValuePanelProc, 0);
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The base measures the text first; the result is then widened to at least 23, so short
        // values share one width.
        FrameDefProc(hdr, msgData, result);
        Coord2f *size = static_cast<FrameMsgMeasure *>(msgData)->size;
        size->x = std::max(size->x, 23.0f);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Makes a record and two text children, whose ids 0 and 1 the layout and the setters look up
// again. SET_NAME and SET_VALUE_TEXT take coded text, while SET_VALUE takes the number in msgData
// itself.
int UiCtlStatProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new StatLabel{id};
        const FrameId name = FrameCreate(id, 0x80300, 0, CtlTextProc, nullptr, nullptr);
        FrameSetMouseFlags(name, 0, 0xFFFFFFFFu);
        FrameCreate(id, 0, 1, UiCtlStatValueProc, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete UiBarRecord<StatLabel>(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 2, 0, 2};
        return 0;
    case FRAME_MSG_SIZE:
        PlaceStatLabel(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        MeasureStatLabel(id, static_cast<FrameMsgMeasure *>(msgData));
        return 0;
    case UI_CTL_STAT_MSG_SET_NAME:
        UiBarRecord<StatLabel>(hdr);
        ASSERT(msgData && "codedName");
        CtlTextSetCodedText(FrameGetChild(id, 0), static_cast<const char16_t *>(msgData));
        break;
    case UI_CTL_STAT_MSG_SET_VALUE_TEXT:
        UiBarRecord<StatLabel>(hdr);
        ASSERT(msgData && "codedText");
        CtlTextSetCodedText(FrameGetChild(id, 1), static_cast<const char16_t *>(msgData));
        break;
    case UI_CTL_STAT_MSG_SET_VALUE:
        UiBarRecord<StatLabel>(hdr);
        SetStatValue(id, int(intptr_t(msgData)));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- bullet ----------------------------------------------------------------------------------------------

namespace {
// Shared by all bullets: class init creates it and class uninit closes it, so the single frames
// only use it.
HFrameImageList s_bulletImageList;
}

int UiCtlBulletProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlImageListProc;
        return 0;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_bulletImageList && "!s_bulletImageList");
        char16_t path[3];
        FileMakeArchivePath(108147, path);
        // Two images 13 wide fit side by side in art 32 wide, which leaves room for the indexes 0
        // and 1 that the bullet switches between.
        const Coord2u image = {13, 13}, art = {32, 16};
        s_bulletImageList = FrameImageListCreate(2, 7, 18, &image, &art, path, 2);
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_bulletImageList);
        s_bulletImageList = nullptr;
        break;
    case FRAME_MSG_CREATED:
        CtlImageListSetImage(id, s_bulletImageList, 0);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = {0, 0, 2, 0};
        return 0;
    case FRAME_MSG_MEASURE:
        *static_cast<FrameMsgMeasure *>(msgData)->size = {10, 10};
        return 0;
    case UI_CTL_BULLET_MSG_SET:
        // A non-null msgData shows image 0, the one set at creation, and null shows image 1.
        FrameSendMsg(id, CTL_IMAGELIST_MSG_SET_INDEX, reinterpret_cast<void *>(uintptr_t(msgData ? 0 : 1)), nullptr);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
