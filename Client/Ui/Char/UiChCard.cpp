// Character cards: the background chosen by the region of the character's last map, the head
// portraits drawn into eight shared render targets, and the band along the card frame's bottom.
#include "Client/Ui/Char/UiChCard.h"

#include <math.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiChSummary.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"

// Holds a copy of the summary, a counted reference to the model (which may be null) and its own
// quad (null if the art could not be made). UiChCardDestroy gives all of them back.
struct UiChCard {
    CharSummary summary;
    UiChModel *model;
    HGrModel quad;
    // Scratch for rendering, kept to spare an allocation per portrait.
    TArray<HGrModel> renderModels;
    // Refilled for each portrait; the head pointer in UiChPortraitRender points into it, so it
    // must not change until the camera is set.
    TArray<Coord3f> points;
};

namespace {

// Indexed by region. Some regions share art: 25 and 26 use region 0's 164400, and 22 uses region
// 13's 256674. A new region needs its entry at its own index and UI_CH_CARD_REGIONS raised to
// match.
constexpr u32 kRegionArt[UI_CH_CARD_REGIONS] = {
    164400, 164406, 164414, 164418, 164410, 164402, 164422, 164404, 164420,  // 0..8
    164408, 164416, 164412, 256676, 256674, 256670, 256672, 256678, 283980,  // 9..17
    283986, 283982, 283984, 293931, 256674, 283984, 164412, 164400, 164400,  // 18..26
};

constexpr u32 kCardMaterialFlags = 448;
constexpr u32 kEmptyTextureFlags = 32;
constexpr u32 kEmptyMaterialFlags = 384;
constexpr u32 kLayerFlags = 0x180;
constexpr u32 kBandArt = 200570;
constexpr float kBandHeight = 256;
constexpr float kBandPart = 502;

// The caller owns the returned handle and closes it.
HGrTexture ArchiveTexture(u32 fileId, u32 flags) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return GrTextureCreateFromFile(path, flags);
}

HGrMaterial LayerMaterial(HGrTexture texture, u32 materialFlags) {
    const unsigned op = 0;
    return GrMaterialCreate(1, &texture, &op, &kLayerFlags, nullptr, nullptr, materialFlags, 0);
}

// The art over the whole target, seen through an orthographic view of that square.
HGrModel BuildQuad(u32 art) {
    HGrTexture texture = ArchiveTexture(art, 0);
    HGrMaterial material = LayerMaterial(texture, kCardMaterialFlags);
    // Each handle is closed as soon as the next object has been built from it; only the model is
    // passed on to the caller.
    HandleCloseSafe(texture);
    HGrModel model = material ? UiArtBuildTargetQuad(material) : nullptr;
    HandleCloseSafe(material);
    if (!model)
        LogMsg(LOG_TYPE_ERROR, "Character card: the background of art %u could not be made", art);
    return model;
}

// Closes each handle but keeps the array's storage for the next portrait. The list must hold only
// handles it owns, which is why UiChPortraitRender takes the quad off first.
void CloseModels(TArray<HGrModel> *list) {
    for (HGrModel model : *list)
        HandleClose(model);
    list->SetCountFewer(0);
}

// Also cleans up a half-made set, and can run twice because the handles are nulled. The empty
// card's material is left alone.
void ReleaseTargets(UiChPortraits *portraits) {
    for (unsigned i = 0; i < UI_CH_PORTRAIT_TARGETS; ++i) {
        HandleCloseSafe(portraits->materials[i]);
        HandleCloseSafe(portraits->targets[i]);
        portraits->materials[i] = nullptr;
        portraits->targets[i] = nullptr;
    }
    portraits->on = FALSE;
}

// All eight targets, each made current once to prove it; any failure leaves none.
void MakeTargets(UiChPortraits *portraits) {
    // Ends the sub-frame under way before the render target is switched.
    GrDeviceEndSubFrame(nullptr);
    // Noted before the targets are made, so a device reset during or after the work shows up as a
    // different count at the next render.
    portraits->resetCount = GrDeviceGetResetCount(nullptr);
    const Coord2u dims = {UI_CH_PORTRAIT_SIZE, UI_CH_PORTRAIT_SIZE};
    bool failed = false;
    for (unsigned i = 0; i < UI_CH_PORTRAIT_TARGETS && !failed; ++i) {
        portraits->targets[i] = GrTextureCreateRenderTarget(&dims, TRUE);
        if (!portraits->targets[i]) {
            failed = true;
            break;
        }
        GrDeviceSetRenderTarget(nullptr, portraits->targets[i], TRUE);
        // The result of ending the sub-frame is the proof that the target can be drawn to.
        if (!GrDeviceEndSubFrame(nullptr)) {
            failed = true;
            break;
        }
        portraits->materials[i] = LayerMaterial(portraits->targets[i], kEmptyMaterialFlags);
        if (!portraits->materials[i])
            failed = true;
    }
    // The default target comes back on failure too, before ReleaseTargets closes the one that may
    // still be current.
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    if (failed) {
        LogMsg(LOG_TYPE_ERROR, "Character cards: the portrait render targets could not be made; cards show their art");
        ReleaseTargets(portraits);
        return;
    }
    // Set only when all the targets and materials exist, so the renderer need not check them one
    // by one.
    portraits->on = TRUE;
}

}  // namespace

u32 UiChCardArtForRegion(u32 region) {
    return region < UI_CH_CARD_REGIONS ? kRegionArt[region] : UI_CH_CARD_ART_UNKNOWN;
}

u32 UiChCardArt(const CharSummary *summary) {
    ASSERT(summary);
    UiChSummary decoded;
    BOOL outdated = FALSE;
    // The stored byte count is capped at the buffer's size before it is used as a length.
    const unsigned bytes = std::min<u32>(summary->summaryBytes, NET_CHARACTER_SUMMARY_MAX);
    // The order matters: outdated and mapId are read only after a successful decode, and mapId is
    // checked against MISSIONS before it is looked up.
    if (!decoded.Decode(bytes, summary->summary, &outdated) || outdated || decoded.mapId >= MISSIONS)
        return UI_CH_CARD_ART_UNKNOWN;
    return UiChCardArtForRegion(ConstMissionGetClientData(decoded.mapId)->region);
}

// The summary is copied and the model gets a reference of its own, so the caller keeps and
// releases its own. A null model gives a card that shows only its background.
UiChCard *UiChCardCreate(const CharSummary *summary, UiChModel *model) {
    ASSERT(summary);
    UiChCard *card = new UiChCard{*summary, model, nullptr, {}, {}};
    if (model)
        model->AddRef();
    // The art is chosen once, here; UiChCardRename changes only the name and leaves the quad as it
    // is.
    card->quad = BuildQuad(UiChCardArt(summary));
    return card;
}

void UiChCardDestroy(UiChCard *card) {
    if (!card)
        return;
    if (card->model)
        card->model->Release();
    HandleCloseSafe(card->quad);
    CloseModels(&card->renderModels);
    card->renderModels.Free();
    card->points.Free();
    delete card;
}

const CharSummary *UiChCardGetSummary(const UiChCard *card) { return &card->summary; }

void UiChCardRename(UiChCard *card, const char16_t *name) {
    StrCopy(card->summary.name, name, arrsize(card->summary.name));
}

// The quad stays the card's property: the caller must not close it or use it after
// UiChCardDestroy.
HGrModel UiChCardGetQuad(const UiChCard *card) { return card->quad; }

// Clears the structure without closing anything, so it must be new or already released.
void UiChPortraitsInit(UiChPortraits *portraits) {
    *portraits = {};
    HGrTexture texture = ArchiveTexture(UI_CH_CARD_ART_EMPTY, kEmptyTextureFlags);
    portraits->emptyMaterial = LayerMaterial(texture, kEmptyMaterialFlags);
    HandleCloseSafe(texture);
    // Without the capability, on stays FALSE from the clearing above, and UiChPortraitRender
    // answers null.
    if (GrDeviceGetMetric(EventGetGrDevice(), GR_METRIC_CAPS) & UI_CH_PORTRAIT_CAPS)
        MakeTargets(portraits);
}

void UiChPortraitsRelease(UiChPortraits *portraits) {
    ReleaseTargets(portraits);
    HandleCloseSafe(portraits->emptyMaterial);
    *portraits = {};
}

// Replaces the current projection and view, so the caller has to push both first, as
// UiChPortraitRender does.
void UiChPortraitSetCamera(const Coord3f *head) {
    // Without a head point the camera looks 60 units above the origin: the up vector is -z, so a
    // negative z is higher.
    const Coord3f look = head ? *head : Coord3f{0, 0, -60};
    // Half the view's width at the camera distance: a field of view of 90 degrees would give tan
    // 45 = 1, so exactly the distance. The same value serves for the height, as the targets are
    // square.
    const float halfWidth = UI_CH_PORTRAIT_DISTANCE * tanf(UI_CH_PORTRAIT_FOV / 2);
    const float rect[4] = {-halfWidth, -halfWidth, halfWidth, halfWidth};
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, UI_CH_PORTRAIT_DISTANCE);
    const Coord3f eye = {look.x + UI_CH_PORTRAIT_EYE_OFFSET.x, look.y + UI_CH_PORTRAIT_EYE_OFFSET.y,
                         look.z + UI_CH_PORTRAIT_EYE_OFFSET.z};
    const Coord3f up = {0, 0, -1};
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &look, &up);
}

// Draws the card into the next shared target and returns that target's material, which stays the
// property of portraits. The picture lasts only until the ring comes round, when the eighth later
// call draws over it. Null means that no portrait can be drawn.
HGrMaterial UiChPortraitRender(UiChPortraits *portraits, UiChCard *card) {
    ASSERT(portraits && card);
    if (!portraits->on)
        return nullptr;
    // Targets of a reset device are gone: make and test them again before drawing.
    if (GrDeviceGetResetCount(nullptr) != portraits->resetCount) {
        ReleaseTargets(portraits);
        MakeTargets(portraits);
        if (!portraits->on)
            return nullptr;
    }
    // Steps before use and wraps, so 7 is followed by 0 and the first portrait after
    // UiChPortraitsInit goes into target 1.
    portraits->nextTarget = (portraits->nextTarget + 1) % UI_CH_PORTRAIT_TARGETS;
    const unsigned target = portraits->nextTarget;

    // Emptied first, so a card without a model or a head point gives a null head and the default
    // camera.
    card->points.SetCountFewer(0);
    if (card->model)
        card->model->GetActionPoints(UI_CH_PORTRAIT_HEAD_POINT, &card->points, nullptr);
    const Coord3f *head = card->points.Count() ? &card->points[0] : nullptr;

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    UiChPortraitSetCamera(head);
    Coord3f viewPoint, viewDirection;
    // These read the camera that was just set, so they have to come after UiChPortraitSetCamera.
    GrTransformScreenToWorld(&viewPoint, 0, 0, FALSE);
    GrTransformScreenToDirection(&viewDirection, 0, 0);
    ModelViewSet(viewPoint.x, viewPoint.y, viewPoint.z, viewDirection.x, viewDirection.y, viewDirection.z);

    TArray<HGrModel> &list = card->renderModels;
    CloseModels(&list);
    if (card->model)
        card->model->GetRenderModels(&list);
    // Done before the quad joins the list: the quad has its own orthographic view and must not get
    // the portrait camera.
    if (list.Count())
        GrModelsSetView(list.Count(), list.Ptr());
    // Remembered so that the quad, added last, can be cut off again before the models are closed.
    const unsigned characters = list.Count();
    if (card->quad)
        list.Add(card->quad);

    // Clearing and drawing go to the target until the sub-frame ends; only then is the default
    // target put back.
    GrDeviceSetRenderTarget(nullptr, portraits->targets[target], TRUE);
    const u32 zero = 0;
    GrDeviceClear(nullptr, 3, &zero);
    if (list.Count())
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
    GrDeviceEndSubFrame(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    // The quad is the card's; the character's models are our duplicates.
    list.SetCountFewer(characters);
    CloseModels(&list);
    // Popped in the reverse order of the pushes, which restores the caller's view and projection.
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    return portraits->materials[target];
}

// Four column edges for three strips: two ends of fixed width and a stretched middle. A width of
// 1200 gives 0, 502, 698, 1200. Below 1004 the ends no longer fit, so each takes half and the
// middle vanishes: 800 gives 0, 400, 400, 800.
void UiChSelectorBandColumns(float width, float x[4], float u[4]) {
    float part = kBandPart;
    if (width < 2 * kBandPart)
        part = width / 2;
    const float xs[4] = {0, part, width - part, width};
    // The middle strip starts and ends at 0.5, so it repeats one column of the art however wide it
    // is.
    const float us[4] = {1.0f / 512, 0.5f, 0.5f, 511.0f / 512};
    std::copy(xs, xs + 4, x);
    std::copy(us, us + 4, u);
}

void UiChSelectorPaintBand(FrameId frameId, const void *paintData) {
    const auto *paint = static_cast<const FrameMsgPaint *>(paintData);
    ASSERT(paint);
    if (!(paint->dirtyLayers & 1))
        return;
    float x[4], u[4];
    UiChSelectorBandColumns(paint->clientWidth, x, u);
    UiArtDrawColumns(frameId, kBandArt, x, u, 0, kBandHeight, 0, 1, 0);
}
