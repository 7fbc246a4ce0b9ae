// Hands outside bytes to the material layer as compiled material data: creates a material over
// them, binds it, and has the recording back end pull every pass at every capacity, as a back end
// does with data from the archive or the file servers. Nothing may assert or read out of range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

constexpr unsigned TEXTURES = 4;

PropContext *s_context;
HGrDevice s_device;
HGrTexture s_textures[TEXTURES];

void End() {
    for (HGrTexture t : s_textures)
        HandleClose(t);
    HandleClose(s_device);
    PropContextSet(nullptr);
    PropContextDestroy(s_context);
}

void EnsureContext() {
    static bool s_ready = [] {
        ProgramRegisterModules();
        s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_context);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        s_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!s_device)
            abort();
        Coord2u dims{4, 4};
        for (HGrTexture &t : s_textures)
            t = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, &dims, 0, 0);
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size || size > (1u << 20))
        return 0;
    EnsureContext();
    // An exact copy, so reading one byte past the end is caught.
    std::vector<u8> bytes(data, data + size);
    const u32 transforms[3] = {0, 5, 9};
    // The texture and transform counts vary with the data so both checks get both answers.
    unsigned textureCount = 1 + size % TEXTURES;
    unsigned transformCount = (unsigned)(size / TEXTURES) % 4;
    HGrMaterial material = GrMaterialCreateFromData((unsigned)size, bytes.data(), textureCount, s_textures,
                                                    transformCount, transforms, 0);
    CGrMaterial *ptr = GrMaterialFromHandle(material);
    u32 shaderId, shaderFlags, textureSetId, materialFlags;
    unsigned sortOrder;
    GrMaterialGetDrawInfo(ptr, &shaderId, &shaderFlags, &textureSetId, &materialFlags, &sortOrder);
    if (sortOrder == 0 || sortOrder >= GR_SORTS)
        abort();
    // Every pass at every capacity, valid material or not: the callback must answer either way.
    for (unsigned capacity = 1; capacity <= 7; ++capacity) {
        unsigned counts[64];
        GrStageDef records[8];
        BOOL last = FALSE;
        for (unsigned pass = 0; pass < 64 && !last; ++pass) {
            counts[pass] = capacity;
            if (!GrMaterialDdiGetPassState(shaderId, pass, counts, records, &shaderFlags, &last))
                break;
            if (counts[pass] < 2 || counts[pass] > capacity)
                abort();
        }
    }
    GrDeviceValidateMaterial(s_device, material);
    HandleClose(material);
    return 0;
}
