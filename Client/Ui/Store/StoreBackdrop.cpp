// The store's backdrop: targets by page state and category, springs, drawing and the panel.
#include "Client/Ui/Store/StoreBackdrop.h"

#include <algorithm>

#include "Base/File/File.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"

// Turns a page state and a category into a background colour, one visible model and sometimes a
// music mode, then eases towards them and draws the result. StoreUpdateBackdrop sets only spring
// targets, StoreBackdropAdvance moves the springs, and StoreBackdropRender reads their current
// values, so a change shows only as the springs advance. The panel takes a separate path:
// StoreBackdropPaint builds it for the client size, and the render draws it last.
// StoreBackdropInit must run before StoreBackdropCreateModels, which asserts that the model slots
// are empty.
const u32 STORE_BACKDROP_MODEL_FILES[STORE_BACKDROP_MODELS] = {193159, 193156, 296983, 272066, 200569};

namespace {

constexpr u32 kModelFlags = 130;
constexpr float kColourSmoothTime = 1.0f;
constexpr float kWeightSmoothTime = 0.25f;
// Even a fully weighted model stays translucent over the clear colour: 1 * 0.4 * 255 gives an
// alpha of 102.
constexpr float kWeightAlpha = 0.4f;
constexpr float kFov = 1.308997f;
constexpr float kFar = 1000.0f;
constexpr u32 kPanelTexFlags = 402;

struct Row {
    unsigned model;
    u8 rgb[3];
};

// Indexed by page state, so the order is fixed. Model 3 does not occur here and is reached only
// through kCategoryRows.
const Row kStateRows[STORE_BACKDROP_STATES] = {
    {0, {4, 16, 97}},  {4, {95, 66, 22}}, {0, {42, 41, 71}},  {0, {4, 16, 97}},
    {0, {0, 51, 153}}, {0, {37, 75, 43}}, {0, {0, 51, 153}},  {2, {60, 25, 39}},
    {0, {77, 37, 26}}, {1, {95, 66, 22}}, {4, {37, 75, 43}},
};

struct CategoryRow {
    Row row;
    u32 music;
};
// CategoryOverride picks these rows by position, so reordering them means changing its indices
// too.
const CategoryRow kCategoryRows[] = {
    {{0, {4, 16, 97}}, 0xA916DEDAu},
    {{1, {95, 66, 22}}, 0x41BDBC26u},
    {{3, {113, 63, 106}}, 0x6838B489u},
    {{2, {60, 25, 39}}, 0xF1145736u},
};

// The override row of a category, or none.
const CategoryRow *CategoryOverride(u32 category) {
    // Both ends are inclusive: 17 takes the last row, while 18 to 26 and STORE_CATEGORY_NONE match
    // nothing and fall back to the state's row.
    const auto in = [category](u32 first, u32 last) { return category >= first && category <= last; };
    if (in(0, 6) || category == 27 || in(31, 36) || in(43, 48))
        return &kCategoryRows[0];
    if (in(7, 13) || category == 28)
        return &kCategoryRows[1];
    if (category == 14 || category == 15 || category == 29)
        return &kCategoryRows[2];
    if (category == 16 || category == 17)
        return &kCategoryRows[3];
    return nullptr;
}

// The promotion and start pages.
bool StateHasPanel(unsigned state) {
    return state != 7 && state != 8;
}

u8 ColourByte(float component) {
    // Truncated as the clear colour takes it; a spring that overshoots stays in range.
    return u8(std::clamp(component, 0.0f, 255.0f));
}

struct PanelVertex {
    float x, y, z;
    float u, v;
};
// The vertices are handed over as raw data described by kPanelFvf, so the struct must be exactly
// five packed floats.
static_assert(sizeof(PanelVertex) == 20, "position and one texture set");
constexpr u32 kPanelFvf = GR_FVF_POSITION | GR_FVF_TEXCOORD0;

// Each handle is closed once the next object has been built from it, which leaves the caller only
// the returned model to close. The height must be above the offset, as StoreBackdropPaint checks.
HGrModel BuildPanel(float width, float height, float offset) {
    char16_t path[3];
    FileMakeArchivePath(STORE_BACKDROP_PANEL_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 48);
    const unsigned texOp = 7;
    const u32 texFlags = kPanelTexFlags;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    // y runs up from the bottom edge. The art is cropped at the top rather than squeezed: height
    // 600 with offset 105 gives top 495 and vTop 0.825.
    const float top = height - offset, vTop = 1 - offset / height;
    const PanelVertex vertices[4] = {
        {0, 0, 0, 0, 0}, {0, top, 0, 0, vTop}, {width, 0, 0, 1, 0}, {width, top, 0, 1, vTop},
    };
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, kPanelFvf, vertices, 6, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(material);
    // The vertices are already in client units, so the model gets an identity transform; the push
    // and pop keep the caller's world matrix.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// The panel in the frame's client units, one unit a UI unit on the screen: a perspective through
// the viewport with the panel pushed back to just inside the far plane, behind the models.
void RenderPanel(HGrModel panel, FrameId frameId) {
    Rect2f client;
    FrameGetClientRect(frameId, &client);
    const float width = client.x1 - client.x0, height = client.y1 - client.y0;
    // Written as negated comparisons so that a NaN size returns as well.
    if (!(width > 0) || !(height > 0))
        return;
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // The near plane at 1 over the viewport centred on the origin (the far plane is 1024 times on).
    constexpr float kNearToFar = 1024;
    // The rectangle at distance 1024 is 1024 times the client size, so at distance 1 it is exactly
    // the client: for a width of 800, -409600 to 409600 there and -400 to 400 here.
    const float farRect[4] = {-width / 2 * kNearToFar, -height / 2 * kNearToFar, width / 2 * kNearToFar,
                              height / 2 * kNearToFar};
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, farRect, kNearToFar);
    Coord3f farPoint;
    // Asked before the scale and the moves below, because its z supplies the scale.
    GrTransformScreenToWorld(&farPoint, 0, 0, TRUE);
    // Exactly on the far plane the depth test would drop the panel.
    // The view stays rigid and the projection perspective: the scale follows the perspective, the
    // moves are the view's (which acts first).
    GrTransformScale(GR_TRANSFORM_PROJECTION, farPoint.z * 0.999f);
    // Centres the panel, whose corner is at 0, on the view axis and puts it at depth 1, where one
    // unit is one client unit. The scale then enlarges x, y and z alike, so the size on screen is
    // unchanged.
    const Coord3f centre = {-width / 2, -height / 2, 0}, forward = {0, 0, 1};
    GrTransformTranslate(GR_TRANSFORM_VIEW, &centre);
    GrTransformTranslate(GR_TRANSFORM_VIEW, &forward);
    GrModelSetView(panel);
    GrDeviceRenderModels(nullptr, 1, &panel, 0);
    GrDeviceEndSubFrame(nullptr);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

}  // namespace

StoreBackdropTarget StoreBackdropGetTarget(unsigned state, u32 category) {
    ASSERT(state < STORE_BACKDROP_STATES && "state < STORE_BACKDROP_STATES");
    // The start page keeps its own look whatever was selected before.
    const CategoryRow *byCategory = state == 8 ? nullptr : CategoryOverride(category);
    // State 0 with category 14 gives model 3, colour 113, 63, 106 and music; state 8 with the same
    // category gives model 0, colour 77, 37, 26 and no music.
    const Row &row = byCategory ? byCategory->row : kStateRows[state];
    StoreBackdropTarget target = {row.model, {row.rgb[0], row.rgb[1], row.rgb[2]}, byCategory != nullptr,
                                  byCategory ? int(byCategory->music) : 0};
    return target;
}

void StoreBackdropInit(StoreBackdrop *backdrop) {
    // Slots are overwritten without being closed, so the backdrop must not hold any handles yet.
    for (HModel &model : backdrop->models)
        model = nullptr;
    backdrop->colour = {kColourSmoothTime, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    for (MathSpring &weight : backdrop->weights)
        weight = {kWeightSmoothTime, 0, 0, 0};
    backdrop->panel = nullptr;
    backdrop->renderList.SetCountFewer(0);
}

void StoreBackdropCreateModels(StoreBackdrop *backdrop) {
    const Coord3f origin = {0, 0, 0};
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        ASSERT(!backdrop->models[i] && "!models[i]");
        char16_t path[3];
        FileMakeArchivePath(STORE_BACKDROP_MODEL_FILES[i], path);
        backdrop->models[i] = ModelCreate(path, &origin, kModelFlags, nullptr);
    }
}

void StoreBackdropRelease(StoreBackdrop *backdrop) {
    HandleCloseSafe(backdrop->panel);
    backdrop->panel = nullptr;
    // The list's handles belong to the models, so it is emptied before they are closed.
    backdrop->renderList.SetCountFewer(0);
    for (HModel &model : backdrop->models) {
        HandleCloseSafe(model);
        model = nullptr;
    }
    backdrop->renderList.Free();
    SndSetMusicMode(STORE_MUSIC_MODE, STORE_MUSIC_DEFAULT);
}

void StoreUpdateBackdrop(StoreBackdrop *backdrop, unsigned state, u32 category) {
    const StoreBackdropTarget target = StoreBackdropGetTarget(state, category);
    // A category without a row of its own leaves the current music playing.
    if (target.setsMusic)
        SndSetMusicMode(STORE_MUSIC_MODE, target.music);
    for (unsigned c = 0; c < 3; ++c)
        backdrop->colour.target[c] = target.rgb[c];
    // One weight aims at 1 and the rest at 0, so during a change the old and new models are both
    // drawn in part.
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i)
        backdrop->weights[i].target = i == target.model ? 1.0f : 0.0f;
}

void StoreBackdropAdvance(StoreBackdrop *backdrop, float seconds) {
    MathDampedSpring3d(&backdrop->colour, seconds);
    for (MathSpring &weight : backdrop->weights)
        MathDampedSpring(&weight, seconds);
}

void StoreBackdropRender(StoreBackdrop *backdrop, FrameId frameId, const FrameMsgRender *render) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetProjection(frameId, kFov, kFar, 0);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // The camera sits on the negative x axis and looks at the origin, where the models are
    // created; negative z is up.
    const Coord3f eye = {-60, 0, 0}, target = {0, 0, 0}, up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);

    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    GrDeviceSetViewport(nullptr, render->viewport);
    const float *rgb = backdrop->colour.current;
    // Packed as alpha, red, green, blue: 95, 66, 22 becomes 0xFF5F4216.
    const u32 clear = 0xFF000000u | u32(ColourByte(rgb[0])) << 16 | u32(ColourByte(rgb[1])) << 8 | ColourByte(rgb[2]);
    GrDeviceClear(nullptr, 3, &clear);

    TArray<HGrModel> &list = backdrop->renderList;
    for (unsigned i = 0; i < STORE_BACKDROP_MODELS; ++i) {
        if (!backdrop->models[i])
            continue;
        list.SetCountFewer(0);
        // Runs for models at weight 0 too, so a hidden model still receives the elapsed time.
        ModelUpdate(backdrop->models[i], render->elapsed, &list, 0);
        // A spring may overshoot, and a negative weight must not reach the unsigned conversion
        // below. Weight 0.5 gives alpha 51.
        const float weight = std::clamp(backdrop->weights[i].current, 0.0f, 1.0f);
        const unsigned alpha = unsigned(weight * kWeightAlpha * 255);
        for (HGrModel model : list)
            GrModelSetAlpha(model, alpha);
        if (list.Count()) {
            GrModelsSetView(list.Count(), list.Ptr());
            GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        }
        GrDeviceEndSubFrame(nullptr);
    }
    // The lists' handles belong to the instances.
    list.SetCountFewer(0);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);

    if (backdrop->panel)
        RenderPanel(backdrop->panel, frameId);
}

// 0 is a valid offset, a panel of full height, so callers must test for a negative value to detect
// no panel.
float StoreBackdropPanelOffset(unsigned state) {
    if (!StateHasPanel(state))
        return -1;
    return state == 9 || state == 10 ? STORE_BACKDROP_PANEL_DROP : 0;
}

void StoreBackdropPaint(StoreBackdrop *backdrop, unsigned state, const FrameMsgPaint *paint) {
    if (!(paint->dirtyLayers & 1))
        return;
    // Closed before the checks below, so a state or size without a panel also drops the old one.
    HandleCloseSafe(backdrop->panel);
    backdrop->panel = nullptr;
    const float offset = StoreBackdropPanelOffset(state);
    if (offset < 0)
        return;
    const float width = paint->clientWidth, height = paint->clientHeight;
    // With an offset of 105, a client height of 105 gives no panel and 106 gives a strip one unit
    // high.
    if (!(width > 0) || !(height > offset))
        return;
    backdrop->panel = BuildPanel(width, height, offset);
}
