// Fill sources, fill strips, rate arrows, and the action and fill bars.
#include <math.h>

#include <algorithm>
#include <utility>

#include "Base/File/File.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlBarPriv.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

namespace {

constexpr u32 kPlainFull = 0xFFFF00FF;
constexpr u32 kPlainEmpty = 0xFF800080;
constexpr u32 kBarTextColor = 0xFFF0F0F0;
constexpr u32 kFvf = 0x101;   // position and one texture set

// The layout must match kFvf: three position floats followed by one pair of texture coordinates,
// without gaps.
struct Vertex {
    float x, y, z;
    float u, v;
};

// Returns a model whose handle the caller must close. The geoset handle is closed here once the
// model has been made, while the material stays the caller's.
HGrModel BuildModel(const Vertex *vertices, unsigned count, const u16 *indices, unsigned indexCount,
                    HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(count, kFvf, vertices, indexCount, indices, 0);
    ASSERT(geoset && "geoset");
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    ASSERT(model && "model");
    // The transform is set under an identity world matrix, so the vertices' own coordinates count;
    // the pop then gives the caller its matrix back.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetRenderLayer(model, 6);
    return model;
}

void ArchivePath(u32 artId, char16_t path[3]) {
    FileMakeArchivePath(artId, path);
}

// ---- fill sources ----------------------------------------------------------------------------------

struct FillSet {
    HFrameImageList list = nullptr;
    // Entry i is the index of the fill source that owns image i of the list, so it grows in step
    // with the images.
    TArray<u32> imageIndexToFillSourceIndexLut;
};

// capStart and capEnd are art columns that bound the moving edge of a fill. Art before them shows
// the filled part, art after them the empty part.
struct FillArt {
    u32 artId;
    u32 width, height, capStart, capEnd;
};

// The art copied into a new image of the set's list; the source takes the page material.
void BuildFillSource(FillSet *set, UiCtlFillSource *source, u32 index, const FillArt &art, int colorId) {
    // A source must be released before it is built again, or its old material handle would be
    // lost.
    ASSERT(!source->material && "!fillSource->material");
    const Coord2u dims = {art.width, art.height};
    // The first art decides the image size of the whole list, so all arts of one set share the
    // same dimensions.
    if (!set->list)
        set->list = FrameImageListCreateBlank(0, 7, 18, &dims);
    const u32 image = FrameImageListAllocIndex(set->list);
    // Images must be handed out in the order 0, 1, 2 and so on, because the table is filled by
    // appending.
    ASSERT(set->imageIndexToFillSourceIndexLut.Count() == image && "imageIndexToFillSourceIndexLut.Count() == imageIndex");
    set->imageIndexToFillSourceIndexLut.Add(index);
    char16_t path[3];
    ArchivePath(art.artId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 112);
    // A negative colour id keeps the art's own colours.
    if (colorId >= 0) {
        // A copy of its own: the loaded texture may be shared with other users of the art.
        HGrTexture copy = GrTextureClone(texture);
        HandleClose(texture);
        texture = copy;
        const ItemColor *color = ConstColorGetRecord(unsigned(colorId));
        GrTextureAdjustColor(texture, color->offset, color->multiplier, color->hue, color->saturation,
                             color->lightness);
    }
    const Coord2u origin = {0, 0};
    FrameImageListSetImage(set->list, image, texture, &origin, 0, 0);
    // The source keeps the list's material and not this texture, so the local handle is closed on
    // both paths, cloned or not.
    HandleClose(texture);
    Coord2f size, pos;
    // Position and size locate the image in the page's texture coordinates; the source stores them
    // as its two corners.
    source->material = FrameImageListGetMaterial(set->list, image, &size, &pos);
    source->u0 = pos.x;
    source->v0 = pos.y;
    source->u1 = pos.x + size.x;
    source->v1 = pos.y + size.y;
    source->artWidth = art.width;
    source->artHeight = art.height;
    source->capStart = art.capStart;
    source->capEnd = art.capEnd;
}

// Resetting the sources clears their materials, which the assertion in BuildFillSource relies on.
// The table is emptied along with the list, since a new list numbers its images from 0 again.
void ReleaseFillSet(FillSet *set, UiCtlFillSource *sources, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        HandleCloseSafe(sources[i].material);
        sources[i] = {};
    }
    HandleCloseSafe(set->list);
    set->list = nullptr;
    set->imageIndexToFillSourceIndexLut.SetCount(0);
}

// A missing material means that the set has not been built yet or has already been released.
const UiCtlFillSource &CheckedFill(const UiCtlFillSource *ptr) {
    ASSERT(ptr->material && "ptr->material");
    return *ptr;
}

constexpr u32 kActionFills = 4;
// The action set lives from class init to uninit of the action bar; the stat set lives between
// UiBarStatFillsBuild and UiBarStatFillsRelease.
FillSet s_actionSet;
UiCtlFillSource s_actionFills[kActionFills];
FillSet s_statSet;
UiCtlFillSource s_statFills[FILL_SOURCE_INDICES];

// The fill bar's own sources, each over a material of its own.
UiCtlFillSource sm_fillBaseFillSource;
UiCtlFillSource sm_fillMarkerFillSource;

// Here the art is a texture of its own and not part of a page, so the texture coordinates run over
// the full 0 to 1.
void BuildOwnFillSource(UiCtlFillSource *source, u32 artId) {
    ASSERT(!source->material && "!fillSource->material");
    char16_t path[3];
    ArchivePath(artId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 48);
    const unsigned texOp = 7;
    const u32 texFlags = 410;
    source->material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    *source = {source->material, 0, 0, 1, 1, 16, 16, 6, 5};
    ASSERT(source->material && "ptr->material");
}

// Shared by the users of the rate arrows and counted: the first reference creates the list, the
// last release closes it.
HFrameImageList sm_rateArrowImageList;
u32 sm_referenceCount;

}  // namespace

// ---- shared pieces ---------------------------------------------------------------------------------------

float UiCtlEase(float a, float b) {
    // A zero length counts as finished and avoids the division.
    if (b <= 0)
        return 1;
    // a is the time left of b, so the result climbs from 0 to 1 as a runs down: a quarter left
    // gives s = 0.75 and 0.84. Keep a within 0 to b, as a value above b would not give 0.
    const float s = 1 - a / b;
    return std::clamp(3 * s * s - 2 * s * s * s, 0.0f, 1.0f);
}

// The lists own their model handles. Emptying the list after closing them keeps SetAlpha and a
// second release away from closed handles.
void UiBarModels::Release(u32 layer) {
    for (HGrModel model : layers[layer])
        HandleClose(model);
    layers[layer].SetCount(0);
}

void UiBarModels::ReleaseAll() {
    for (u32 layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
        Release(layer);
}

void UiBarModels::SetAlpha(u32 layer, unsigned alpha) {
    for (HGrModel model : layers[layer])
        GrModelSetAlpha(model, alpha);
}

// A tick without data counts as no time passed.
float UiBarElapsed(const void *msgData) {
    return msgData ? static_cast<const FrameMsgUpdateTick *>(msgData)->smoothed : 0.0f;
}

void UiBarRegisterTick(FrameId frameId) {
    FrameRegisterMsg(frameId, FRAME_MSG_UPDATE_TICK);
}

void UiBarInvalidate(FrameId frameId, u32 layerMask) {
    if (layerMask)
        FrameInvalidateContentLayers(frameId, layerMask);
}

u32 UiBarGetMax(FrameId frameId) {
    // Stays 0 when nothing answers the message, and the fill code takes a maximum of 0 as an empty
    // bar.
    u32 max = 0;
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_GET_MAX, nullptr, &max);
    return max;
}

// Slides the art along the bar so that its cap columns sit at the value, clips it to the bar and
// stretches its end columns over what remains. Example: a 256 wide art with caps 180 and 186 in a
// bar from 0 to 200 at half gives p = 97, q = 103, l = -83 and rr = 173. The art is cut at 0, ends
// at 173, and its last column fills 173 to 200. The caller owns the model.
HGrModel UiCtlProgressBuildFillModel(const UiCtlFillSource *source, const Rect2f &rect, u32 curr, u32 max,
                                     bool vertical) {
    const UiCtlFillSource &s = CheckedFill(source);
    // Laid out along x; a vertical bar swaps the axes.
    const Rect2f r = vertical ? Rect2f{rect.y0, rect.x0, rect.y1, rect.x1} : rect;
    // Server values may put curr above max: the bar ends full.
    const double f = max ? std::min(1.0, double(curr) / max) : 0.0;
    // The cap's width is taken off the travel, so that a full bar ends with capEnd at its far
    // edge. It is negative when capEnd lies before capStart; the swap below then restores p <= q.
    const float e = float(int(s.capEnd) - int(s.capStart));
    // Rounding puts the edge on a whole coordinate.
    float p = roundf(float(r.x0 + f * (r.x1 - r.x0 - e)));
    float q = p + e;
    if (e < 0)
        std::swap(p, q);
    // l and rr are where the art's outer ends would fall without clipping; they may lie outside
    // the bar.
    const float l = p - float(s.capStart);
    const float rr = q + float(s.artWidth - s.capEnd);
    const float left = std::max(r.x0, l), right = std::min(r.x1, rr);
    const float du = s.u1 - s.u0, w = float(s.artWidth);
    struct Column {
        float x, u;
    } columns[4];
    unsigned n = 0;
    // If the art starts inside the bar, an extra column at the bar's start repeats u0, so the gap
    // is filled with the art's first column.
    if (l > r.x0)
        columns[n++] = {r.x0, s.u0};
    // A clipped end moves its texture coordinate by the same share as its position, so clipping
    // does not squeeze the art.
    columns[n++] = {left, s.u0 + du * (left - l) / w};
    columns[n++] = {right, s.u1 - du * (rr - right) / w};
    if (rr < r.x1)
        columns[n++] = {r.x1, s.u1};
    // At most four columns arise, when the art lies wholly inside the bar: 8 vertices and 3 quads
    // of 6 indices.
    Vertex vertices[8];
    u16 indices[18];
    unsigned count = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Top (y1, v0) then bottom (y0, v1).
        Vertex top = {columns[i].x, r.y1, 0, columns[i].u, s.v0};
        Vertex bottom = {columns[i].x, r.y0, 0, columns[i].u, s.v1};
        // Swapping back turns the layout upright. The texture coordinates stay with their
        // vertices, so the art turns with the bar.
        if (vertical) {
            std::swap(top.x, top.y);
            std::swap(bottom.x, bottom.y);
        }
        vertices[2 * i] = top;
        vertices[2 * i + 1] = bottom;
        if (i) {
            // Each column after the first forms a quad with the two vertices of the one before it,
            // as two triangles sharing the diagonal a + 1, a + 2.
            const u16 a = u16(2 * i - 2);
            const u16 quad[6] = {a, u16(a + 1), u16(a + 2), u16(a + 2), u16(a + 1), u16(a + 3)};
            std::copy(quad, quad + 6, indices + count);
            count += 6;
        }
    }
    return BuildModel(vertices, 2 * n, indices, count, s.material);
}

void UiBarAddFill(FrameId frameId, u32 layer, const UiCtlFillSource *source, const Rect2f &rect, u32 curr,
                  u32 max, TArray<HGrModel> *list) {
    const bool vertical = CtlProgressRectIsVertical(rect);
    // The built model goes to the frame, and the list keeps the handle for later alpha or colour
    // changes and for its release.
    if (source) {
        HGrModel model = UiCtlProgressBuildFillModel(source, rect, curr, max, vertical);
        FrameAddModels(frameId, 1, &model, layer);
        list->Add(model);
        return;
    }
    // Without a source the bar is drawn as two flat rectangles that meet at the value: in a bar
    // from 0 to 200 at a quarter, full ends at 50 and empty starts there.
    const float f = max ? float(std::min(1.0, double(curr) / max)) : 0.0f;
    Rect2f full = rect, empty = rect;
    if (vertical)
        full.y1 = empty.y0 = rect.y0 + f * (rect.y1 - rect.y0);
    else
        full.x1 = empty.x0 = rect.x0 + f * (rect.x1 - rect.x0);
    const std::pair<Rect2f, u32> parts[] = {{full, kPlainFull}, {empty, kPlainEmpty}};
    for (const auto &[part, color] : parts) {
        // An empty or a full bar has one part without area, which is skipped.
        if (!(part.x1 > part.x0) || !(part.y1 > part.y0))
            continue;
        HGrModel model = nullptr;
        FrameAddBackground(frameId, &part, color, layer, &model);
        if (model)
            list->Add(model);
    }
}

void UiBarAddNine(FrameId frameId, u32 layer, u32 artId, u32 artSize, const Rect2f &rect, bool thirds, u32 texOp,
                  TArray<HGrModel> *list) {
    char16_t path[3];
    ArchivePath(artId, path);
    const Coord2u dims = {artSize, artSize};
    HGrModel model = nullptr;
    // The art is cut either into thirds or into corners of half its size, 16 for a 32 art. A null
    // list means the caller wants no handle, so none is asked for.
    if (thirds) {
        FrameAddArtFrameThirds(frameId, &rect, path, &dims, texOp, 26, layer, list ? &model : nullptr);
    } else {
        const float c = float(artSize / 2);
        const Rect2f corners = {c, c, c, c};
        FrameAddArtFrame(frameId, &rect, &corners, path, &dims, texOp, 26, layer, list ? &model : nullptr);
    }
    if (model)
        list->Add(model);
}

bool UiBarTextFits(FrameId frameId, const Rect2f &rect) {
    // Text may be up to about 18 percent higher than the bar: a height of 20 needs a bar of 17.
    // Vertical bars get no text.
    return !CtlProgressRectIsVertical(rect) && 0.85f * FrameGetTextHeight(frameId) <= rect.y1 - rect.y0;
}

void UiBarAddText(FrameId frameId, u32 layer, const char16_t *text, const Rect2f &rect, u32 textFlags, TArray<HGrModel> *list) {
    // y grows upwards, so this moves the text down by one unit.
    const Rect2f moved = {rect.x0, rect.y0 - 1, rect.x1, rect.y1 - 1};
    FrameAddText(frameId, text, -1, &moved, FRAME_TEXT_ALIGN_HCENTER | FRAME_TEXT_ALIGN_VCENTER | FRAME_TEXT_SINGLE_LINE,
                 FRAME_TEXT_STYLE_DEFAULT, textFlags, kBarTextColor, nullptr, list, layer);
}

void UiBarStatFillsBuild() {
    static const u32 kArt[10] = {205426, 205427, 205428, 205429, 205430, 205431, 205432, 205433, 205434, 205436};
    // The first ten sources pair one art with one index, in the original colours.
    for (u32 i = 0; i < 10; ++i)
        BuildFillSource(&s_statSet, &s_statFills[i], i, {kArt[i], 16, 16, 5, 4}, -1);
    // The team health sources share one art and differ by colour id: source i takes colour i, but
    // the first takes colour 7.
    for (u32 i = 0; i < FILL_SOURCE_INDEX_TEAM_HEALTH_TERM - FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST; ++i) {
        const u32 index = FILL_SOURCE_INDEX_TEAM_HEALTH_FIRST + i;
        BuildFillSource(&s_statSet, &s_statFills[index], index, {205435, 16, 16, 5, 4}, i ? int(i) : 7);
    }
}

void UiBarStatFillsRelease() {
    ReleaseFillSet(&s_statSet, s_statFills, FILL_SOURCE_INDICES);
}

const UiCtlFillSource *UiBarStatFill(u32 index) {
    // Null is a valid answer here: UiBarAddFill then draws its flat colours.
    if (index == FILL_SOURCE_INDEX_NONE)
        return nullptr;
    ASSERT(index < FILL_SOURCE_INDICES);
    return &CheckedFill(&s_statFills[index]);
}

void UiBarArrowsAddRef() {
    // Later references just raise the count; each one needs its own UiBarArrowsRelease.
    if (sm_referenceCount++)
        return;
    ASSERT(!sm_rateArrowImageList && "!sm_rateArrowImageList");
    char16_t path[3];
    ArchivePath(31522, path);
    const Coord2u image = {10, 16}, art = {32, 16};
    sm_rateArrowImageList = FrameImageListCreate(17, 7, 18, &image, &art, path, 2);
}

void UiBarArrowsRelease() {
    // A release without a reference would wrap the unsigned count and keep the list alive.
    ASSERT(sm_referenceCount && "sm_referenceCount");
    if (--sm_referenceCount)
        return;
    HandleCloseSafe(sm_rateArrowImageList);
    sm_rateArrowImageList = nullptr;
}

// The sign of arrows gives the direction and its size the count: negative ones run left from the
// middle, positive ones right. The caller must hold a reference from UiBarArrowsAddRef and skip
// the call for 0.
void UiCtlProgressDrawArrows(FrameId frameId, u32 contentLayer, const Rect2f &r, int arrows, float arrowHeight,
                             float textWidth, TArray<HGrModel> *models) {
    ASSERT(frameId && "frameId");
    ASSERT(contentLayer < FRAME_CONTENT_LAYERS && "contentLayer < FRAME_CONTENT_LAYERS");
    ASSERT(r.x1 >= r.x0 && r.y1 >= r.y0 && "MathRectIsValid(boundingRect)");
    ASSERT(0 != arrows && "0 != arrows");
    ASSERT(arrowHeight > 0.0f && "arrowHeight > 0.0f");
    ASSERT(textWidth >= 0.0f && "textWidth >= 0.0f");
    ASSERT(sm_rateArrowImageList && "sm_rateArrowImageList");
    Coord2f image;
    FrameImageListGetImageDims(&image, sm_rateArrowImageList);
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    // Keeps the image's proportions: a 10 x 16 image drawn 16 high is 10 wide.
    const float w = arrowHeight * image.x / image.y;
    // Widened before negating, because the lowest int has no positive counterpart.
    const unsigned n = unsigned(arrows < 0 ? -i64(arrows) : i64(arrows));
    const float room = w * float(n + 1);
    const float gap = textWidth > 0 ? textWidth + 2 * w : 3 * w;
    const float y0 = cy - arrowHeight / 2, y1 = cy + arrowHeight / 2;
    // The row starts half a gap from the centre but moves inwards if it would not fit with one
    // arrow width to spare. With w = 10, a bar from 0 to 100, three arrows and no text, the start
    // is min(65, 60) = 60 and the arrows end at 90.
    const float first = arrows < 0 ? std::max(cx - gap / 2, r.x0 + room) : std::min(cx + gap / 2, r.x1 - room);
    for (unsigned i = 0; i < n; ++i) {
        Rect2f rect;
        if (arrows < 0)
            rect = {first - w * float(i + 1), y0, first - w * float(i), y1};
        else
            rect = {first + w * float(i), y0, first + w * float(i + 1), y1};
        // In a bar too narrow for the row, the first arrow that crosses an edge ends it.
        if (rect.x0 < r.x0 || rect.x1 > r.x1)
            break;
        HGrModel model = nullptr;
        FrameAddImage(frameId, &rect, sm_rateArrowImageList, arrows < 0 ? 0 : 1, contentLayer, models ? &model : nullptr);
        if (model)
            models->Add(model);
    }
}

// ---- action bar ----------------------------------------------------------------------------------------

namespace {

constexpr float kActionFade = 0.3f;
constexpr float kFlashRise = 0.2f;
constexpr float kFlashFall = 1.0f;
// States 0 and 1 are the two running flashes, which differ in their art.
constexpr u32 kFlashNone = 2;

struct ActionBar {
    FrameId frameId = 0;
    UiBarModels models;
    float opacity = 1;
    // Time left of the cross-fade, counted down from kActionFade; 0 means no fade.
    float fadeTime = 0;
    // UI_CTL_PROGRESS_ACTION_SKINS stands for no skin, so the first real skin appears without a
    // fade.
    u32 prevFill = UI_CTL_PROGRESS_ACTION_SKINS;
    u32 currFill = UI_CTL_PROGRESS_ACTION_SKINS;
    HGrModel overlay = nullptr;   // in models.layers[9]
    float overlayAlpha = 0;
    u32 flashState = kFlashNone;
    float flashTime = 0;
    u32 skin = UI_CTL_PROGRESS_ACTION_SKINS;
};

// The value for no skin must map to null here, never to an array element.
const UiCtlFillSource *ActionFill(u32 fill) {
    return fill < kActionFills ? &s_actionFills[fill] : nullptr;
}

void ApplyActionAlphas(ActionBar *bar) {
    for (u32 layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        // The old fill lies on the fade layer and goes from opaque to clear: with the full 0.3 s
        // left the ease is 0 and the factor 1. The frame's opacity scales each layer, so the two
        // kinds of fade combine.
        if (layer == kBarLayerFade)
            bar->models.SetAlpha(layer, UiBarAlpha((1 - UiCtlEase(bar->fadeTime, kActionFade)) * bar->opacity));
        else if (layer == kBarLayerOverlay)
            bar->models.SetAlpha(layer, UiBarAlpha(bar->opacity * bar->overlayAlpha));
        else
            bar->models.SetAlpha(layer, UiBarAlpha(bar->opacity));
    }
}

// Each dirty layer closes its old models before adding new ones, so that the lists hold just what
// is on show.
void DrawAction(ActionBar *bar, const CtlProgressDraw *draw) {
    const FrameId id = bar->frameId;
    const Rect2f &r = draw->rect;
    const u32 dirty = draw->dirtyLayers;
    if (dirty & (1u << kBarLayerFill)) {
        bar->models.Release(kBarLayerFill);
        UiBarAddFill(id, kBarLayerFill, ActionFill(bar->currFill), r, draw->curr, draw->max,
                     &bar->models.layers[kBarLayerFill]);
    }
    if (dirty & (1u << kBarLayerFade)) {
        bar->models.Release(kBarLayerFade);
        // Without a running fade the layer stays empty, which is how the old fill disappears when
        // the fade ends.
        if (bar->fadeTime > 0)
            UiBarAddFill(id, kBarLayerFade, ActionFill(bar->prevFill), r, draw->curr, draw->max,
                         &bar->models.layers[kBarLayerFade]);
    }
    if (dirty & (1u << kBarLayerText)) {
        bar->models.Release(kBarLayerText);
        if (draw->text && UiBarTextFits(id, r))
            UiBarAddText(id, kBarLayerText, draw->text, r, FRAME_TEXT_SHADOW_SOFT, &bar->models.layers[kBarLayerText]);
    }
    const Rect2f art = {r.x0 - 3, r.y0 - 3, r.x1 + 4, r.y1 + 2};
    if (dirty & (1u << kBarLayerFrame)) {
        bar->models.Release(kBarLayerFrame);
        UiBarAddNine(id, kBarLayerFrame, 205424, 32, art, false, 7, &bar->models.layers[kBarLayerFrame]);
    }
    if (dirty & (1u << kBarLayerOverlay)) {
        bar->models.Release(kBarLayerOverlay);
        // The release has closed the model this pointed to.
        bar->overlay = nullptr;
        if (bar->flashState != kFlashNone) {
            UiBarAddNine(id, kBarLayerOverlay, bar->flashState == 0 ? 205423 : 205425, 32, art, false, 4,
                         &bar->models.layers[kBarLayerOverlay]);
            if (bar->models.layers[kBarLayerOverlay].Count())
                bar->overlay = bar->models.layers[kBarLayerOverlay][0];
        }
    }
    // New models know nothing of the current opacity, fade or flash, so the alphas are set again
    // after each draw.
    ApplyActionAlphas(bar);
}

void UpdateAction(ActionBar *bar, float dt) {
    bool changed = false;
    if (bar->fadeTime > 0) {
        // Clamped to exactly 0, so that the test below is met once, on the tick that ends the
        // fade.
        bar->fadeTime = std::max(0.0f, bar->fadeTime - dt);
        changed = true;
        if (bar->fadeTime == 0)
            UiBarInvalidate(bar->frameId, (1u << kBarLayerFill) | (1u << kBarLayerFade));
    }
    switch (bar->flashState) {
    case 0:
    case 1:
        bar->flashTime += dt;
        changed = true;
        if (bar->flashTime < kFlashRise) {
            // The ease takes the time left, so the rise passes the remaining time and climbs to 1
            // over 0.2 s. The fall passes the elapsed time and sinks back to 0 over 1 s: 0.7 s
            // into the flash the alpha is 0.5.
            bar->overlayAlpha = UiCtlEase(kFlashRise - bar->flashTime, kFlashRise);
        } else if (bar->flashTime < kFlashRise + kFlashFall) {
            bar->overlayAlpha = UiCtlEase(bar->flashTime - kFlashRise, kFlashFall);
        } else {
            bar->flashState = kFlashNone;
            bar->overlayAlpha = 0;
            // The redraw finds kFlashNone and removes the overlay's model.
            UiBarInvalidate(bar->frameId, 1u << kBarLayerOverlay);
        }
        break;
    case kFlashNone:
        break;
    default:
        ASSERT(!"No valid case for switch variable '\"\"'");
    }
    if (changed)
        ApplyActionAlphas(bar);
}

void SetActionSkin(ActionBar *bar, u32 skin) {
    ASSERT(skin <= UI_CTL_PROGRESS_ACTION_SKINS && "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
    if (skin == bar->skin)
        return;
    bar->skin = skin;
    // The skin on show must be saved before currFill is overwritten, as the fade layer draws it.
    bar->prevFill = bar->currFill;
    bar->currFill = skin;
    // Only a change between two real skins fades; to or from no skin the switch is immediate.
    if (bar->prevFill != UI_CTL_PROGRESS_ACTION_SKINS && bar->currFill != UI_CTL_PROGRESS_ACTION_SKINS) {
        bar->fadeTime = kActionFade;
        // Without ticks fadeTime would not run down and the old fill would stay on top.
        UiBarRegisterTick(bar->frameId);
    } else {
        bar->fadeTime = 0;
    }
    UiBarInvalidate(bar->frameId, (1u << kBarLayerFill) | (1u << kBarLayerFade));
}

}  // namespace

int UiCtlProgressActionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return UiBarAnswerBase(msgData);
    case FRAME_MSG_CLASS_INIT: {
        static const u32 kArt[kActionFills] = {205419, 205420, 205421, 205422};
        // The art is 256 wide with its moving edge in columns 180 to 186, so it covers both sides
        // of the edge in bars much wider than the cap.
        for (u32 i = 0; i < kActionFills; ++i)
            BuildFillSource(&s_actionSet, &s_actionFills[i], i, {kArt[i], 256, 16, 180, 186}, -1);
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        ReleaseFillSet(&s_actionSet, s_actionFills, kActionFills);
        break;
    case FRAME_MSG_CREATE:
        UiBarCreate<ActionBar>(hdr);
        // The class applies the opacity to its models itself, on FRAME_MSG_OPACITY below.
        FrameSetCustomOpacity(id, true);
        break;
    case FRAME_MSG_DESTROY:
        UiBarDestroy<ActionBar>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        UiBarSetInsets(result, {4, 2, 4, 2});
        return 0;
    case FRAME_MSG_MEASURE:
        // One text line and 2 units more, so that UiBarTextFits holds at the measured height.
        UiBarMeasure(msgData, FrameGetTextHeight(id) + 2);
        return 0;
    case FRAME_MSG_OPACITY: {
        ActionBar *bar = UiBarRecord<ActionBar>(hdr);
        bar->opacity = *static_cast<const float *>(msgData);
        ApplyActionAlphas(bar);
        break;
    }
    case FRAME_MSG_UPDATE_TICK:
        UpdateAction(UiBarRecord<ActionBar>(hdr), UiBarElapsed(msgData));
        break;
    case CTL_PROGRESS_MSG_DRAW:
        DrawAction(UiBarRecord<ActionBar>(hdr), static_cast<const CtlProgressDraw *>(msgData));
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
        UiBarInvalidate(id, UiBarLayersOf(u32(uintptr_t(msgData)), 0x30, 0x40));
        return 0;
    case UI_CTL_ACTION_MSG_FLASH_A:
    case UI_CTL_ACTION_MSG_FLASH_B: {
        ActionBar *bar = UiBarRecord<ActionBar>(hdr);
        // A flash sent during another one replaces it and starts from the beginning, with a clear
        // overlay. The state must be set before the redraw, which picks the art by it.
        bar->flashState = hdr->msgId == UI_CTL_ACTION_MSG_FLASH_A ? 0 : 1;
        bar->flashTime = 0;
        bar->overlayAlpha = 0;
        UiBarRegisterTick(id);
        UiBarInvalidate(id, 1u << kBarLayerOverlay);
        break;
    }
    case UI_CTL_ACTION_MSG_SET_SKIN:
        // The skin number travels in the pointer value itself; msgData must not be dereferenced.
        SetActionSkin(UiBarRecord<ActionBar>(hdr), u32(uintptr_t(msgData)));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- fill bar --------------------------------------------------------------------------------------------

namespace {

constexpr float kColorFade = 0.5f;

// A colour faded in from the one shown before it.
struct FadingColor {
    // Time left of the fade; at 0 the new colour is fully shown.
    float time = 0;
    u32 before = 0xFFFFFFFF;
    u32 color = 0xFFFFFFFF;

    u32 Shown() const {
        if (time <= 0)
            return color;
        if (time >= kColorFade)
            return before;
        const float k = UiCtlEase(time, kColorFade);
        u32 out = 0;
        // Each byte is blended on its own, alpha included: from 0 to 255 with half the time left
        // gives 127.
        for (unsigned shift = 0; shift < 32; shift += 8) {
            const float a = float((before >> shift) & 0xFF), b = float((color >> shift) & 0xFF);
            out |= u32(int(a + k * (b - a)) & 0xFF) << shift;
        }
        return out;
    }
    void Set(u32 argb) {
        // Must run before the new colour and time are stored. A change in the middle of a fade
        // then goes on from the blend on screen instead of jumping.
        before = Shown();
        color = argb;
        time = kColorFade;
    }
};

struct FillBar {
    FrameId frameId = 0;
    UiBarModels models;
    int arrows = 0;
    FadingColor border;
    FadingColor fill;
};

void ColorModels(TArray<HGrModel> &models, u32 argb) {
    for (HGrModel model : models)
        GrModelSetColor(model, &argb);
}

void DrawFillBar(FillBar *bar, const CtlProgressDraw *draw) {
    const FrameId id = bar->frameId;
    const Rect2f &r = draw->rect;
    const u32 dirty = draw->dirtyLayers;
    if (dirty & (1u << kBarLayerFill)) {
        bar->models.Release(kBarLayerFill);
        UiBarAddFill(id, kBarLayerFill, &sm_fillBaseFillSource, r, draw->curr, draw->max,
                     &bar->models.layers[kBarLayerFill]);
        // The new model takes the colour of the moment, so a redraw does not disturb a running
        // fade.
        ColorModels(bar->models.layers[kBarLayerFill], bar->fill.Shown());
    }
    if (dirty & (1u << kBarLayerFade)) {
        // Here the fade layer holds a second fill at the same value, the marker, which keeps its
        // own colours.
        bar->models.Release(kBarLayerFade);
        UiBarAddFill(id, kBarLayerFade, &sm_fillMarkerFillSource, r, draw->curr, draw->max,
                     &bar->models.layers[kBarLayerFade]);
    }
    // Zero arrows must be caught here, since UiCtlProgressDrawArrows asserts on them. The null
    // list means their handles are not kept; nothing recolours them later.
    if ((dirty & (1u << kBarLayerText)) && bar->arrows)
        UiCtlProgressDrawArrows(id, kBarLayerText, r, bar->arrows, FrameGetTextHeight(id), 0, nullptr);
    if (dirty & (1u << kBarLayerFrame)) {
        bar->models.Release(kBarLayerFrame);
        const Rect2f art = {r.x0 - 3, r.y0 - 3, r.x1 + 3, r.y1 + 3};
        UiBarAddNine(id, kBarLayerFrame, 198583, 16, art, true, 7, &bar->models.layers[kBarLayerFrame]);
        ColorModels(bar->models.layers[kBarLayerFrame], bar->border.Shown());
    }
}

// Recolours the existing models in place, so a colour fade needs no redraw. The last step lands on
// time 0 and sets the exact final colour.
void UpdateFillBar(FillBar *bar, float dt) {
    if (bar->fill.time > 0) {
        bar->fill.time = std::max(0.0f, bar->fill.time - dt);
        ColorModels(bar->models.layers[kBarLayerFill], bar->fill.Shown());
    }
    if (bar->border.time > 0) {
        bar->border.time = std::max(0.0f, bar->border.time - dt);
        ColorModels(bar->models.layers[kBarLayerFrame], bar->border.Shown());
    }
}

}  // namespace

int UiCtlProgressFillProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        return UiBarAnswerBase(msgData);
    case FRAME_MSG_CLASS_INIT:
        BuildOwnFillSource(&sm_fillBaseFillSource, 198581);
        BuildOwnFillSource(&sm_fillMarkerFillSource, 198582);
        // Holds the arrow images for as long as the class exists; the release in class uninit is
        // the counterpart.
        UiBarArrowsAddRef();
        break;
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(sm_fillBaseFillSource.material);
        HandleCloseSafe(sm_fillMarkerFillSource.material);
        sm_fillBaseFillSource = {};
        sm_fillMarkerFillSource = {};
        UiBarArrowsRelease();
        break;
    case FRAME_MSG_CREATE:
        UiBarCreate<FillBar>(hdr);
        // Ticks are registered for the frame's whole life, so the colour messages below need not
        // ask for them.
        UiBarRegisterTick(id);
        break;
    case FRAME_MSG_DESTROY:
        UiBarDestroy<FillBar>(hdr);
        break;
    case FRAME_MSG_GET_INSETS:
        UiBarSetInsets(result, {2, 2, 2, 2});
        return 0;
    case FRAME_MSG_MEASURE:
        UiBarMeasure(msgData, FrameGetTextHeight(id) + 2);
        return 0;
    case FRAME_MSG_UPDATE_TICK:
        UpdateFillBar(UiBarRecord<FillBar>(hdr), UiBarElapsed(msgData));
        break;
    case CTL_PROGRESS_MSG_DRAW:
        DrawFillBar(UiBarRecord<FillBar>(hdr), static_cast<const CtlProgressDraw *>(msgData));
        return 0;
    case CTL_PROGRESS_MSG_INVALIDATE:
        UiBarInvalidate(id, UiBarLayersOf(u32(uintptr_t(msgData)), 0x30, 0));
        return 0;
    case UI_CTL_FILL_MSG_SET_BORDER_COLOR:
        ASSERT(msgData && "borderColor");
        // Starting the fade is enough: the next tick recolours the border's models.
        UiBarRecord<FillBar>(hdr)->border.Set(*static_cast<const u32 *>(msgData));
        break;
    case UI_CTL_FILL_MSG_SET_FILL_COLOR:
        ASSERT(msgData && "fillColor");
        UiBarRecord<FillBar>(hdr)->fill.Set(*static_cast<const u32 *>(msgData));
        break;
    case UI_CTL_FILL_MSG_SET_ARROWS: {
        FillBar *bar = UiBarRecord<FillBar>(hdr);
        // The signed count is the pointer value itself, where a negative number means arrows to
        // the left.
        const int arrows = int(intptr_t(msgData));
        // An unchanged count costs no redraw. A change to 0 does invalidate the layer, so that the
        // old arrows go.
        if (arrows != bar->arrows) {
            bar->arrows = arrows;
            UiBarInvalidate(id, 1u << kBarLayerText);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
