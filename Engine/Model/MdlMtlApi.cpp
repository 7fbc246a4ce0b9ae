// The public material calls of an instance: blit textures, material effects and debug modes.
#include "Engine/Model/MdlInst.h"
#include "Engine/Model/MdlMtl.h"

void ModelSetBlitTexture(HModel handle, unsigned blitTexId, HGrTexture texture) {
    MdlTexSetBlitTexture(IModelFromHandle(handle), blitTexId, texture);
}

// Either output pointer may be null to skip it. A texture is handed out as a duplicated handle,
// which the caller has to close; an empty slot yields null.
void ModelGetTexture(HModel handle, unsigned blitTexId, HGrTexture *blitTex, HGrTexture *fileTex) {
    ASSERT(blitTexId < MODEL_NUM_TEX_BLITIDS && "blitTexId < MODEL_NUM_TEX_BLITIDS");
    const CModel *model = IModelFromHandle(handle);
    if (blitTex) {
        HGrTexture t = model->m_blitTexs[blitTexId];
        *blitTex = t ? HandleDuplicate(t) : nullptr;
    }
    if (fileTex) {
        const MdlGeomMtls *m = model->m_geom->m_mtls;
        // The geometry may have no texture record yet, which reads as an empty slot.
        HGrTexture t = m ? m->pairedTexs[blitTexId] : nullptr;
        *fileTex = t ? HandleDuplicate(t) : nullptr;
    }
}

// Copies the model's own texture back over the contents of the instance's blit texture. The handle
// stays the same, so materials already built with it need no rebuild.
void ModelRestoreBlitTexture(HModel handle, unsigned blitTexId) {
    ASSERT(blitTexId < MODEL_NUM_TEX_BLITIDS && "blitTexId < MODEL_NUM_TEX_BLITIDS");
    const CModel *model = IModelFromHandle(handle);
    HGrTexture dest = model->m_blitTexs[blitTexId];
    const MdlGeomMtls *m = model->m_geom->m_mtls;
    // The objects behind the handles are compared, since different handles can refer to one
    // texture.
    HGrTexture source = m ? m->slotTexs[blitTexId] : nullptr;
    // A cube slot shares the model's texture rather than a copy: nothing to restore.
    if (!dest || !source || HandleGetObject(dest, GR_TEXTURE_KEY) == HandleGetObject(source, GR_TEXTURE_KEY))
        return;
    const Coord2u origin{0, 0};
    GrTextureBltAll(dest, &origin, source, 0);
}

void ModelAddMaterialEffect(HModel handle, u32 effectId) {
    MdlTexAddEffect(IModelFromHandle(handle), effectId);
}

void ModelRemoveMaterialEffect(HModel handle, u32 effectId) {
    MdlTexRemoveEffect(IModelFromHandle(handle), effectId);
}

// The success result of MdlTexSetDebugMode is dropped here.
void ModelSetDebugMaterialMode(HModel handle, u32 mode) {
    MdlTexSetDebugMode(IModelFromHandle(handle), mode);
}
