/*
 * Chooses between two embedded compiled materials and binds the icon, the frames art and, for
 * grey, a fallback texture to the chosen one.
 */
#include "Client/Ui/Game/GmCtlSkIconMaterial.h"

#include "Base/Os/OsTypes.h"

namespace {

#include "Client/Ui/Game/GmCtlSkIconMaterials.inc"

}  // namespace

void GmCtlSkIconMaterialGetData(BOOL grey, unsigned *bytes, const u8 **data) {
    *bytes = grey ? sizeof(kGmCtlSkIconMaterialGrey) : sizeof(kGmCtlSkIconMaterialNormal);
    *data = grey ? kGmCtlSkIconMaterialGrey : kGmCtlSkIconMaterialNormal;
}

HGrMaterial GmCtlSkIconMaterialCreate(HGrTexture icon, HGrTexture frames, HGrTexture greyFallback) {
    ASSERT(icon && frames);
    const HGrTexture textures[3] = {icon, frames, greyFallback};
    unsigned bytes;
    const u8 *data;
    // The fallback decides both the data and the texture count (3 or 2), which must agree.
    GmCtlSkIconMaterialGetData(greyFallback != nullptr, &bytes, &data);
    return GrMaterialCreateFromData(bytes, data, greyFallback ? 3 : 2, textures, 0, nullptr,
                                    GM_CTL_SK_ICON_MATERIAL_FLAGS);
}
