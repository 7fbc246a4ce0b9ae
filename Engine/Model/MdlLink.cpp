// Instances linked to the action points of other instances. A parent holds one reference to each
// instance linked to it.
#include <algorithm>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/MdlAnim.h"

namespace {

constexpr u32 kLinkStateMask = MODEL_FLAG_LINKED | MODEL_FLAG_LINK_TRANSIENT |
                               MODEL_FLAG_LINK_DETACHED | MODEL_FLAG_LINK_SEQUENCES |
                               MODEL_FLAG_LINK_OPACITY;

ModelActionPointPose *FindPose(CModel *model, u32 key) {
    for (ModelActionPointPose &pose : model->m_actionPoints)
        if (pose.key == key)
            return &pose;
    return nullptr;
}

// The link's state goes with its last link; the reference it held goes last, as it may be the
// link's last.
void Detach(CModel *parent, CModel *link) {
    IModelSetEmitterSources(parent, link, FALSE);
    link->m_flags = (link->m_flags & ~kLinkStateMask) | MODEL_FLAG_DIRTY;
    --parent->m_linkCount;
    link->Release();
}

}  // namespace

void ModelLink(HModel parentHandle, u32 key, HModel linkHandle, u32 linkFlags) {
    CModel *parent = IModelFromHandle(parentHandle);
    CModel *link = static_cast<CModel *>(HandleGetObject(linkHandle, MODEL_KEY));
    ASSERT(link);
    IModelLink(parent, key, link, linkFlags);
}

void IModelLink(CModel *parent, u32 key, CModel *link, u32 linkFlags) {
    if (link->m_flags & MODEL_FLAG_LINKED) {
        LogMsg(LOG_TYPE_ERROR, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    ModelActionPointPose *pose = FindPose(parent, key);
    if (!pose)
        return;
    // A transient link goes once its particles are gone: one that has none to lose would never go.
    if ((linkFlags & MODEL_LINK_TRANSIENT) && !(link->m_flags & MODEL_FLAG_LOADED)) {
        char16_t display[OS_MAX_PATH];
        FileDisplayNameInit(display, OS_MAX_PATH, link->m_skel->m_name.c_str());
        LogMsg(LOG_TYPE_ERROR, "Model %S: invalid model file cannot be linked", display);
        return;
    }
    if (!pose->links)
        pose->links = new std::vector<CModel *>;
    pose->links->push_back(link);
    link->m_flags |= MODEL_FLAG_LINKED;
    if (linkFlags & MODEL_LINK_TRANSIENT)
        link->m_flags |= MODEL_FLAG_LINK_TRANSIENT;
    ++parent->m_linkCount;
    link->AddRef();
    if (linkFlags & MODEL_LINK_ALWAYS)
        link->m_flags |= MODEL_FLAG_LINK_ALWAYS;
    if (linkFlags & MODEL_LINK_DETACHED)
        link->m_flags |= MODEL_FLAG_LINK_DETACHED;
    if (!(linkFlags & MODEL_LINK_OWN_OPACITY)) {
        link->m_flags |= MODEL_FLAG_LINK_OPACITY;
        IModelSetOpacity(link, parent->m_opacity);
    }
    if (!(linkFlags & MODEL_LINK_OWN_SEQUENCE)) {
        link->m_flags |= MODEL_FLAG_LINK_SEQUENCES;
        if (parent->m_skel->m_seqCount && link->m_skel->m_seqCount) {
            u32 id = parent->m_skel->m_sequences[parent->m_seq.seq].animationId;
            u32 play = (linkFlags & MODEL_LINK_TRANSIENT) ? MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE
                                                          : MODEL_PLAY_NO_FADE;
            IModelStartSequence(link, IModelFindSequence(link, id), play);
        }
    }
    IModelSetEmitterSources(parent, link, TRUE);
    parent->m_flags |= MODEL_FLAG_DIRTY;
    if (parent->m_flags & MODEL_FLAG_FULL_DETAIL)
        link->m_flags |= MODEL_FLAG_FULL_DETAIL;
}

void ModelUnlink(HModel parentHandle, u32 key, HModel linkHandle) {
    CModel *parent = IModelFromHandle(parentHandle);
    CModel *link = static_cast<CModel *>(HandleGetObject(linkHandle, MODEL_KEY));
    ASSERT(link);
    if (!(link->m_flags & MODEL_FLAG_LINKED))
        return;
    ModelActionPointPose *pose = FindPose(parent, key);
    if (!pose || !pose->links)
        return;
    IModelUnlinkAt(parent, pose, link);
}

BOOL IModelUnlinkAt(CModel *parent, ModelActionPointPose *pose, CModel *link) {
    std::vector<CModel *> &list = *pose->links;
    auto at = std::find(list.begin(), list.end(), link);
    if (at == list.end())
        return FALSE;
    // The last one takes its place; the list stays for the next link.
    *at = list.back();
    list.pop_back();
    Detach(parent, link);
    return TRUE;
}

void IModelUnlinkAll(CModel *model) {
    for (ModelActionPointPose &pose : model->m_actionPoints) {
        std::vector<CModel *> *links = pose.links;
        pose.links = nullptr;
        if (!links)
            continue;
        for (CModel *link : *links)
            Detach(model, link);
        delete links;
    }
}

void IModelCarryLinks(CModel *model, std::vector<ModelActionPointPose> *old) {
    std::vector<bool> filled(model->m_actionPoints.size(), false);
    for (ModelActionPointPose &was : *old) {
        if (!was.key)
            continue;
        for (size_t i = 0; i < model->m_actionPoints.size(); ++i) {
            ModelActionPointPose &now = model->m_actionPoints[i];
            if (now.key != was.key)
                continue;
            // The first point of the key takes the first record of it; a second record of the same
            // key finds it taken and its links go.
            if (!filled[i]) {
                filled[i] = true;
                now = was;
                now.active = 1;
                was.links = nullptr;
            }
            break;
        }
    }
    // What linked at keys that are gone is unlinked.
    std::vector<ModelActionPointPose> rest = std::move(*old);
    old->clear();
    for (ModelActionPointPose &was : rest) {
        if (!was.links)
            continue;
        for (CModel *link : *was.links)
            Detach(model, link);
        delete was.links;
    }
}
