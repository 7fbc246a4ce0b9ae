// The drag model and the model view.
#include "Engine/Controls/Ctl3dModel.h"

#include <string.h>

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"

namespace {

// Draws 3D models inside frames, in two ways. The drag model keeps one graphics model in its
// instance slot and adds it to the frame's paint on a layer of its own. The model view keeps a
// model instance, a light and a camera in a C3dModel, and draws them itself on each render message
// with its own view, projection and light zone. The Ctl3dModel functions at the end pack their
// arguments into messages, which C3dModel::Handler maps to the functions that change the view. A
// view needs both a model and a light before it renders.
constexpr u32 kDragModelLayer = 4;

// ---- drag model -----------------------------------------------------------------------------------

struct DragModel {
    // A duplicate owned by this record, or null when there is nothing to draw.
    HGrModel model = nullptr;
};

// Takes a handle of its own, so the caller keeps and closes the one it passed. The invalidation
// has the content painted again with the new model, or without one after null.
void HoldModel(FrameId frameId, DragModel *drag, HGrModel model) {
    if (drag->model)
        HandleClose(drag->model);
    drag->model = model ? HandleDuplicate(model) : nullptr;
    FrameInvalidateContent(frameId);
}

// ---- model view -----------------------------------------------------------------------------------

constexpr float kFar = 1000.0f;
constexpr u32 kModelFlags = 50;
constexpr u32 kClearDepth = 2;

// Owns the light, the zone and the model handle, each null until set. The render list only
// borrows: its entries belong to m_model, so the list must be emptied whenever the model is
// replaced.
class C3dModel : public CtlObject {
public:
    ~C3dModel() override {
        if (m_light)
            HandleClose(m_light);
        if (m_lightZone)
            HandleClose(m_lightZone);
        if (m_model)
            HandleClose(m_model);
        // Frees the list's storage only; the entries are not closed one by one, because they
        // belonged to the model.
        m_renderList.Free();
    }
    static FrameProc Handler(u32 msgId);

    void SetLight(const Ctl3dModelLight *light);
    void SetModel(const char16_t *fileName);
    void SetInstance(HModel model);
    void Render(float elapsed);

    // Eye and target both start at the origin; the camera has a direction only once they differ.
    Coord3f m_eye = {0, 0, 0};
    Coord3f m_target = {0, 0, 0};
    HGrLight m_light = nullptr;
    // Made anew with each light that has an intensity. Turning the light off keeps the old zone
    // until the next such light or the destructor.
    HGrLightZone m_lightZone = nullptr;
    HModel m_model = nullptr;
    TArray<HGrModel> m_renderList;
};

void C3dModel::SetLight(const Ctl3dModelLight *light) {
    if (m_light)
        HandleClose(m_light);
    m_light = nullptr;
    // One non-zero intensity is enough for a light: 0 for the directional part with 0.5 ambient
    // still creates one. With both at 0 the view is left without a light, and Render requires one.
    if (light->lightIntensity == 0 && light->ambientIntensity == 0)
        return;
    if (m_lightZone)
        HandleClose(m_lightZone);
    m_lightZone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    m_light = GrLightCreateInZone(m_lightZone, GR_LIGHT_DIRECTIONAL, light->lightRgb, light->lightIntensity);
    GrLightSetDirection(m_light, &light->direction, FALSE);
    GrLightSetAmbient(m_light, light->ambientRgb, light->ambientIntensity);
    // Lit only while this view renders, so it lights nothing else.
    GrLightDisable(m_light);
}

void C3dModel::SetModel(const char16_t *fileName) {
    if (m_model)
        HandleClose(m_model);
    // The list's handles belonged to the instance just closed.
    m_renderList.SetCountFewer(0);
    const Coord3f origin = {0, 0, 0};
    m_model = ModelCreate(fileName, &origin, kModelFlags, nullptr);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    // A step of zero time fills the render list without moving the animation on, so an empty model
    // is noticed at load and not at the first frame.
    ModelUpdate(m_model, 0.0f, &m_renderList, 0);
    // Model files are content: one that draws nothing leaves the view empty.
    if (!m_renderList.Count()) {
        LogMsg(LOG_TYPE_ERROR, u"Ctl3dModel: '%s' has nothing to draw", fileName);
        return;
    }
    // Entry 0 exists here, since an empty list returned above.
    GrModelSetTransform(m_renderList[0], 0);
}

// The view holds its own duplicate and the caller keeps its handle. Null leaves the view without a
// model. The list stays empty until the next Render fills it.
void C3dModel::SetInstance(HModel model) {
    if (m_model)
        HandleClose(m_model);
    m_renderList.SetCountFewer(0);
    m_model = model ? static_cast<HModel>(HandleDuplicate(model)) : nullptr;
}

// Each call advances the model by the elapsed time, collects what it draws and renders that
// through the view's own camera. The device state is shared with other drawing, so what is pushed
// here has to be popped before returning.
void C3dModel::Render(float elapsed) {
    ASSERT(m_model && "m_model");
    ASSERT(m_light && "m_light");
    m_renderList.SetCountFewer(0);
    ModelUpdate(m_model, elapsed, &m_renderList, 0);
    const unsigned count = m_renderList.Count();
    // Returns before the first push, so the transform and fog stacks stay balanced.
    if (!count)
        return;
    const HGrModel *list = m_renderList.Ptr();
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // Up is the negative z axis.
    const Coord3f up = {0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &m_eye, &m_target, &up);
    // Comes after the push, so that the pop below brings back the projection of the surrounding
    // drawing.
    FrameSetProjection(m_frameId, CTL_3DMODEL_FOV, kFar, GR_PERSPECTIVE_DIAGONAL);
    GrModelsSetView(count, list);
    GrModelsSetLightZone(count, list, m_lightZone);
    const u32 black = 0;
    // Only the depth flag is passed: depth left by earlier drawing cannot hide the model, and the
    // colours already there stay behind it.
    GrDeviceClear(nullptr, kClearDepth, &black);
    GrLightEnable(m_light);
    // Saves the current fog, which the pop below restores, so the values set next hold for this
    // view only.
    GrDevicePushFog(nullptr);
    GrDeviceSetFog(nullptr, &black, 0.0f, 0.0f);
    GrDeviceSetHaze(nullptr, 0.0f, 0.0f);
    GrDeviceRenderModels(nullptr, count, list, 0);
    GrLightDisable(m_light);
    GrDevicePopFog(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

C3dModel *View(const FrameMsgHdr *hdr) {
    return CtlInstancePtr<C3dModel>(hdr);
}

// Render is driven by this message, so the frame registers for it as soon as it exists.
int OnCreate(const FrameMsgHdr *hdr, void *, void *) {
    FrameRegisterMsg(hdr->frameId, FRAME_MSG_RENDER);
    return 0;
}
int OnRender(const FrameMsgHdr *hdr, void *msgData, void *) {
    View(hdr)->Render(static_cast<const FrameMsgRender *>(msgData)->elapsed);
    return 0;
}
// Copies the point out of the message, so the sender's record may be a local that ends with the
// call.
int OnSetEye(const FrameMsgHdr *hdr, void *msgData, void *) {
    View(hdr)->m_eye = *static_cast<const Coord3f *>(msgData);
    return 0;
}
int OnSetTarget(const FrameMsgHdr *hdr, void *msgData, void *) {
    View(hdr)->m_target = *static_cast<const Coord3f *>(msgData);
    return 0;
}
int OnSetLight(const FrameMsgHdr *hdr, void *msgData, void *) {
    View(hdr)->SetLight(static_cast<const Ctl3dModelLight *>(msgData));
    return 0;
}
int OnSetModel(const FrameMsgHdr *hdr, void *msgData, void *) {
    View(hdr)->SetModel(static_cast<const char16_t *>(msgData));
    return 0;
}
int OnSetInstance(const FrameMsgHdr *hdr, void *msgData, void *) {
    // The message carries a pointer to a handle, not the handle. A null pointer and a pointer to a
    // null handle both clear the model.
    View(hdr)->SetInstance(msgData ? *static_cast<const HModel *>(msgData) : nullptr);
    return 0;
}
// Needs a model to be set already. The sequence is not remembered by the view, so after a change
// of model it has to be sent again.
int OnPlaySequence(const FrameMsgHdr *hdr, void *msgData, void *) {
    C3dModel *view = View(hdr);
    ASSERT(view->m_model && "m_model");
    const auto *sequence = static_cast<const Ctl3dModelSequence *>(msgData);
    ModelPlaySequence(view->m_model, sequence->animationId, sequence->playFlags);
    return 0;
}

// Null marks a message for which the view has no function of its own.
FrameProc C3dModel::Handler(u32 msgId) {
    switch (msgId) {
    case FRAME_MSG_CREATE: return OnCreate;
    case FRAME_MSG_RENDER: return OnRender;
    case CTL_3DMODEL_MSG_SET_EYE: return OnSetEye;
    case CTL_3DMODEL_MSG_SET_LIGHT: return OnSetLight;
    case CTL_3DMODEL_MSG_SET_MODEL: return OnSetModel;
    case CTL_3DMODEL_MSG_PLAY_SEQUENCE: return OnPlaySequence;
    case CTL_3DMODEL_MSG_SET_TARGET: return OnSetTarget;
    case CTL_3DMODEL_MSG_SET_INSTANCE: return OnSetInstance;
    default: return nullptr;
    }
}

}  // namespace

int CtlDragModelProc(const FrameMsgHdr *hdr, void *msgData, void *) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        const auto *drag = static_cast<const DragModel *>(*hdr->param);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // dirtyLayers has one bit per layer: layer 4 is bit 0x10. The model is added only when
        // that bit is set and a model is held.
        if (drag && drag->model && (paint->dirtyLayers & (1u << kDragModelLayer)))
            FrameAddModels(frameId, 1, &drag->model, kDragModelLayer);
        break;
    }
    case FRAME_MSG_CREATE: {
        auto *drag = new DragModel;
        *hdr->param = drag;
        FrameSetMouseFlags(frameId, 0, 0xFFFFFFFFu);
        // msgData points to a pointer to the create record. A null record starts the frame without
        // a model, to be set later by message.
        if (const auto *create = static_cast<const CtlDragModelCreate *>(*static_cast<void **>(msgData)))
            HoldModel(frameId, drag, create->model);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The held handle is closed before its record is deleted, and the slot is cleared so that
        // a later paint finds null instead of a freed record.
        if (auto *drag = static_cast<DragModel *>(*hdr->param)) {
            if (drag->model)
                HandleClose(drag->model);
            delete drag;
            *hdr->param = nullptr;
        }
        break;
    case CTL_DRAGMODEL_MSG_SET_MODEL: {
        auto *drag = static_cast<DragModel *>(*hdr->param);
        ASSERT(drag && "prop");
        // A null msgData drops the current model.
        HoldModel(frameId, drag, msgData ? *static_cast<const HGrModel *>(msgData) : nullptr);
        break;
    }
    default:
        break;
    }
    return 0;
}

int Ctl3dModelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return CtlInstance<C3dModel>::Proc(hdr, msgData, result);
}

void Ctl3dModelSetEye(FrameId frameId, const Coord3f *eye) {
    // The message argument is not const, so a local copy is sent rather than the caller's point.
    Coord3f value = *eye;
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_EYE, &value, nullptr);
}

void Ctl3dModelSetLight(FrameId frameId, const Coord3f *direction, const u8 lightRgb[3], float lightIntensity,
                        const u8 ambientRgb[3], float ambientIntensity) {
    Ctl3dModelLight light = {};
    memcpy(light.ambientRgb, ambientRgb, 3);
    light.ambientIntensity = ambientIntensity;
    light.direction = *direction;
    memcpy(light.lightRgb, lightRgb, 3);
    light.lightIntensity = lightIntensity;
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_LIGHT, &light, nullptr);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t *fileName) {
    // The cast only fits the message's argument type; OnSetModel reads the name as const again.
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_MODEL, const_cast<char16_t *>(fileName), nullptr);
}

void Ctl3dModelSetInstance(FrameId frameId, HModel model) {
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_SET_INSTANCE, &model, nullptr);
}

void Ctl3dModelPlaySequence(FrameId frameId, u32 animationId, u32 playFlags) {
    // The record holds the flags first, the reverse of this function's parameters. Both are u32,
    // so a swap would compile unnoticed.
    Ctl3dModelSequence sequence = {playFlags, animationId};
    FrameSendMsg(frameId, CTL_3DMODEL_MSG_PLAY_SEQUENCE, &sequence, nullptr);
}
