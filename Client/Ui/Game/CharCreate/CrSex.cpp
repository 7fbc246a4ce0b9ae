// The sex page: preview models of both sexes, the shared render targets they are drawn into, the
// fallback cards, and the targets made again after a device reset.
#include "Client/Ui/Game/CharCreate/CrSex.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrPage.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Client/Ui/UiCharModel.h"
#include "Client/Ui/UiChModel.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Gr/GrDeviceTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"

namespace {

// Draws a model of each sex into a shared render target after a frame has rendered, and uses those
// targets as the pictures of the page's cards. OnCreate makes targets, models and cards in that
// order; Refresh dresses the models from the context, and OnRenderDone leads through Render to
// RenderPreview for each sex. Targets, their materials and the light zone are shared by the live
// pages and go with the last one, counted in s_users. Where targets cannot be made, CardMaterial
// hands out the card art. A picked card comes back through OnNotify, which stores the sex in the
// context.
constexpr u32 kHeadAttach = 36543;
constexpr float kHalfFov = 0.1563035f;
constexpr float kProjectionDistance = 1000;
// Both offsets are added to the head point. The preview's up vector is -z, so a larger z is lower:
// eye and target sit a little below the head, the eye lowest.
const Coord3f kEyeOffset = {0, 67.06707f, 1.401402f};
const Coord3f kTargetOffset = {0, 0, 0.700701f};
const float kFullTexture[4] = {0, 0, 1, 1};

// Shared by every sex page.
HGrTexture s_target[CR_SEXES];
HGrMaterial s_material[CR_SEXES];
// The device's reset count when the targets were last made; Render takes a different count as the
// sign that they are stale.
u32 s_resetCount = 0;
u32 s_users = 0;
// The previews' light zone, made with the first page and closed with the last.
HGrLightZone s_zone;
u32 s_previewsDrawn = 0;
u32 s_targetsMade = 0;

// The null entries matter: MakeTargets skips targets that exist, and CardMaterial falls back to
// the art where a material is null.
void ReleaseTargets() {
    for (u32 i = 0; i < CR_SEXES; ++i) {
        HandleCloseSafe(s_material[i]);
        HandleCloseSafe(s_target[i]);
        s_material[i] = nullptr;
        s_target[i] = nullptr;
    }
}

// The targets that do not exist yet; on any failure none (the cards then show their art).
void MakeTargets() {
    GrDeviceEndSubFrame(nullptr);
    // Read before anything is created, so a reset that happens during the making leaves the counts
    // different and the next Render makes the targets again.
    s_resetCount = GrDeviceGetResetCount(nullptr);
    const Coord2u dims = {CR_SEX_TARGET_WIDTH, CR_SEX_TARGET_HEIGHT};
    bool failed = false;
    for (u32 i = 0; i < CR_SEXES && !failed; ++i) {
        if (s_target[i])
            continue;
        s_target[i] = GrTextureCreateRenderTarget(&dims, TRUE);
        if (!s_target[i]) {
            failed = true;
            break;
        }
        ++s_targetsMade;
        GrDeviceSetRenderTarget(nullptr, s_target[i], TRUE);
        if (!GrDeviceEndSubFrame(nullptr)) {
            failed = true;
            break;
        }
        const unsigned op = 0;
        const u32 flags = 0x180;
        s_material[i] = GrMaterialCreate(1, &s_target[i], &op, &flags, nullptr, nullptr, 0x100, 0);
        // A device that cannot draw the material is refused like one without targets.
        if (!GrDeviceValidateMaterial(nullptr, s_material[i]))
            failed = true;
    }
    // Both breaks leave just the loop, so the target is unbound on a failure too, before
    // ReleaseTargets closes it.
    GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    if (failed) {
        LogMsg(LOG_TYPE_ERROR, "Character creation: no preview render targets; the sex cards show their art");
        // All or nothing: if sex 1 fails after sex 0 succeeded, both are dropped, so the cards do
        // not mix a preview with plain art.
        ReleaseTargets();
    }
    if (!GrDeviceValidate(nullptr))
        LogMsg(LOG_TYPE_ERROR, "Character creation: the device is not valid after making the preview targets");
}

// The sex's card art over the whole target, seen through an orthographic view of that square.
HGrModel BuildFallback(HGrMaterial material) { return UiArtBuildTargetQuad(material); }

class CrSex;
std::vector<CrSex *> &Live() {
    static std::vector<CrSex *> s_live;
    return s_live;
}

class CrSex : public CrPage {
public:
    CrSex() { Live().push_back(this); }
    ~CrSex() override { std::erase(Live(), this); }

    // Claims both context messages with answer 0. A chapter change alone redresses nothing; the
    // models are refreshed on the profession change.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *, void *, int *answer) {
        if (hdr->msgId == CR_MSG_PROFESSION_CHANGED)
            UiCtlInstancePtr<CrSex>(hdr)->Refresh();
        else if (hdr->msgId != CR_MSG_CHAPTER_CHANGED)
            return false;
        *answer = 0;
        return true;
    }

    void OnCreate(void *data) override {
        CrPage::OnCreate(data);
        // The old count is tested, so just the first live page makes the zone; OnDestroy mirrors
        // this with a pre-decrement.
        if (!s_users++)
            s_zone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
        UiCharModelLightsAcquire(s_zone);
        m_clock = ModelGetClock();
        m_targets = (GrDeviceGetMetric(EventGetGrDevice(), GR_METRIC_CAPS) & CR_SEX_CAPS_RENDER_TARGETS) != 0;
        // Has to come before AddCard below, because CardMaterial chooses between target and art by
        // whether the shared material exists.
        if (m_targets)
            MakeTargets();
        for (u32 i = 0; i < CR_SEXES; ++i) {
            m_fallbackMaterial[i] = UiCardSelectPictureMaterial(CR_SEX_ART[i]);
            m_fallback[i] = BuildFallback(m_fallbackMaterial[i]);
            m_models[i] = new UiChModel;
            m_models[i]->AddRef();
        }
        // Gives the card the target's proportions, so the preview is not stretched: 0.4 * 512 /
        // 256 = 0.8.
        const float height = 0.4f * float(CR_SEX_TARGET_HEIGHT) / float(CR_SEX_TARGET_WIDTH);
        const FrameId cards = MakeCards({0.4f, height, -0.2f, 0, 1.0f, 4});
        // Cards are added in sex order, which is why OnNotify can use a card's index as the sex.
        for (u32 i = 0; i < CR_SEXES; ++i)
            AddCard(cards, CardMaterial(i), kFullTexture, CR_SEX_TEXT[i], 0);
        SelectCard(m_context->GetSex());
        Refresh();
        // Registered last: Refresh and Render use the models and cards without checking that they
        // exist.
        for (u32 msg : {u32(FRAME_MSG_RENDER_DONE), CR_MSG_CHAPTER_CHANGED, CR_MSG_PROFESSION_CHANGED})
            FrameRegisterMsg(m_frameId, msg);
    }
    void OnDestroy() override {
        for (u32 i = 0; i < CR_SEXES; ++i) {
            HandleCloseSafe(m_fallback[i]);
            HandleCloseSafe(m_fallbackMaterial[i]);
            m_lists[i].Free();
            if (m_models[i])
                m_models[i]->Release();
            m_models[i] = nullptr;
        }
        UiCharModelLightsRelease();
        if (!--s_users) {
            ReleaseTargets();
            HandleCloseSafe(s_zone);
        }
    }
    void OnNotify(void *data) override {
        const auto *notify = static_cast<const FrameMsgNotify *>(data);
        if (!notify || notify->controlId != CR_PAGE_CHILD_CARDS || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECTED)
            return;
        const UiCardSelectNotice *notice = CrPageSelection(notify->notifyData);
        if (!notice || notice->index >= CR_SEXES)
            return;
        m_context->SetSex(notice->index);
        if (notice->activate)
            AskNext();
    }
    void OnRenderDone(void *) override {
        // While the page is hidden m_clock is not advanced, so the first elapsed time after it
        // shows again covers the hidden stretch as well.
        if (m_targets && FrameIsVisible(m_frameId))
            Render();
    }

    UiChModel *m_models[CR_SEXES] = {};

private:
    HGrMaterial CardMaterial(u32 sex) const { return s_material[sex] ? s_material[sex] : m_fallbackMaterial[sex]; }

    void Refresh() {
        // A PvP character has no chosen chapter to read, so the campaign stands in: campaign 0
        // dresses as chapter 1. A chapter still at 0 also counts as 1.
        u32 chapter = m_context->IsPvp() ? m_context->GetCampaign() + 1 : m_context->GetChapter();
        if (!chapter)
            chapter = 1;
        for (u32 i = 0; i < CR_SEXES; ++i) {
            m_models[i]->SetAppearance(m_context->GetAppearanceForSex(i));
            m_models[i]->DressStarter(chapter, m_context->GetSlotColor(0));
            u32 index = i;
            FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_ENABLE, &index, nullptr);
        }
    }

    void Render() {
        // After a reset the targets are made again and the cards take the new materials.
        if (GrDeviceGetResetCount(nullptr) != s_resetCount) {
            // Released first because MakeTargets would skip targets that still exist. If the
            // making fails, the loop below puts the art back on the cards.
            ReleaseTargets();
            MakeTargets();
            for (u32 i = 0; i < CR_SEXES; ++i) {
                UiCardSelectMaterial set = {i, CardMaterial(i)};
                FrameSendMsg(Cards(), UI_CARD_SELECT_MSG_SET_MATERIAL, &set, nullptr);
            }
        }
        const i64 clock = ModelGetClock();
        // 100000 clock units make an elapsed time of 1.0.
        const float elapsed = float(clock - m_clock) * 0.00001f;
        m_clock = clock;
        const u32 resets = s_resetCount;
        for (u32 i = 0; i < CR_SEXES; ++i) {
            // A reset during the last preview drops this frame's rest: those targets are gone.
            if (!s_target[i] || GrDeviceGetResetCount(nullptr) != resets)
                break;
            RenderPreview(i, elapsed);
        }
        GrDeviceSetRenderTarget(nullptr, nullptr, TRUE);
    }

    // Draws one sex into its target: finds the head, aims the camera at it, updates the model into
    // a render list, then draws that list together with the card art. The transforms pushed here
    // are popped at the end, so the caller's view is unchanged.
    void RenderPreview(u32 sex, float elapsed) {
        UiChModel *model = m_models[sex];
        Coord3f head = {0, 0, 0};
        TArray<Coord3f> heads;
        model->GetActionPoints(kHeadAttach, &heads, nullptr);
        if (heads.Count())
            head = heads[0];
        heads.Free();
        // A head exactly at the origin counts as not found, which also covers a model that
        // returned no action points.
        const bool found = head.x != 0 || head.y != 0 || head.z != 0;

        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        const float aspect = float(CR_SEX_TARGET_WIDTH) / float(CR_SEX_TARGET_HEIGHT);
        // The half angle gives a half width of about 1000 * 0.1576 = 157.6 at the projection
        // distance; the aspect of 0.5 makes the half height twice that, about 315.2.
        const float halfWidth = kProjectionDistance * tanf(kHalfFov), halfHeight = halfWidth / aspect;
        const float rect[4] = {-halfWidth, -halfHeight, halfWidth, halfHeight};
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformFrustum(GR_TRANSFORM_PROJECTION, rect, kProjectionDistance);
        const Coord3f eye = {head.x + kEyeOffset.x, head.y + kEyeOffset.y, head.z + kEyeOffset.z};
        const Coord3f target = {head.x + kTargetOffset.x, head.y + kTargetOffset.y, head.z + kTargetOffset.z};
        const Coord3f up = {0, 0, -1};
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        Coord3f viewPoint, viewDirection;
        GrTransformScreenToWorld(&viewPoint, 0, 0, FALSE);
        GrTransformScreenToDirection(&viewDirection, 0, 0);
        ModelViewSet(viewPoint.x, viewPoint.y, viewPoint.z, viewDirection.x, viewDirection.y, viewDirection.z);

        TArray<HGrModel> &list = m_lists[sex];
        CloseModels(&list);
        // Updated even when no head was found, so the model keeps advancing; its render models are
        // then closed below and the art is drawn alone.
        model->Update(elapsed, &list);
        if (found && list.Count()) {
            GrModelsSetView(list.Count(), list.Ptr());
            UiCharModelLightsApply(list.Count(), list.Ptr());
        } else {
            CloseModels(&list);
        }
        // Taken before the fallback is added, to tell owned from borrowed handles: with 3
        // character models the list grows to 4, is cut back to 3, and just those 3 are closed.
        const unsigned characters = list.Count();
        list.Add(m_fallback[sex]);

        GrDeviceSetRenderTarget(nullptr, s_target[sex], TRUE);
        const u32 zero = 0;
        GrDeviceClear(nullptr, 3, &zero);
        GrDeviceRenderModels(nullptr, list.Count(), list.Ptr(), 0);
        GrDeviceEndSubFrame(nullptr);
        // The fallback card is borrowed; the character's render models are our duplicates.
        list.SetCountFewer(characters);
        CloseModels(&list);
        ++s_previewsDrawn;
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }

    // Closes the handles and empties the list; the list's memory is given back by Free in
    // OnDestroy.
    static void CloseModels(TArray<HGrModel> *list) {
        for (HGrModel model : *list)
            HandleClose(model);
        list->SetCountFewer(0);
    }

    TArray<HGrModel> m_lists[CR_SEXES];
    i64 m_clock = 0;
    HGrModel m_fallback[CR_SEXES] = {};
    HGrMaterial m_fallbackMaterial[CR_SEXES] = {};
    // Set once in OnCreate from the capability bit; when false, OnRenderDone does nothing and the
    // cards keep their art.
    bool m_targets = false;
};

}  // namespace

int CrSexProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CrSex>::Proc(hdr, msgData, result);
}

// The pointer is lent without an added reference, so it is good while the page holds the model. A
// sex out of range gives null.
UiChModel *CrSexGetModelForTest(FrameId page, u32 sex) {
    for (CrSex *self : Live())
        if (self->m_frameId == page && sex < CR_SEXES)
            return self->m_models[sex];
    return nullptr;
}

u32 CrSexGetTargetsMadeForTest() {
    return s_targetsMade;
}

u32 CrSexGetPreviewsDrawnForTest() {
    return s_previewsDrawn;
}
