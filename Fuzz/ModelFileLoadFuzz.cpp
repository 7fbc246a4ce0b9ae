// One model file image, loaded from a disk file with both its objects through the model-file
// cache: whatever the image holds, the loader refuses it or fills objects whose counts match
// their arrays. Animation files it names resolve in the harness's folder (and are absent, or the
// file itself, which is a cycle).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlFile.h"
#include "Fuzz/FuzzTempDir.h"

namespace {

PropContext *s_context;
HGrDevice s_device;

void End() {
    ModelFileCacheDestroy();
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
        s_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!s_device)
            abort();
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

void Check(const CModelGeom &g, const CModelSkel &s) {
    bool ok = g.m_geosets.size() == g.m_geoCount && g.m_lights.size() == 28ull * g.m_lightCount &&
              g.m_lightAnims.size() == g.m_lightAnimCount && g.m_visLists.size() == g.m_visListCount &&
              g.m_collisionGeosets.size() == g.m_collisionCount &&
              g.m_emitterCloud.size() == g.m_emitterCount && g.m_clouds.size() == 88ull * g.m_sClouds &&
              s.m_sequences.size() == s.m_seqCount && s.m_bones.size() == s.m_boneCount &&
              s.m_actionPoints.size() == 24ull * s.m_actionPointCount &&
              s.m_visTracks.size() == s.m_visTrackCount && s.m_texAnims.size() == s.m_texAnimCount &&
              s.m_eventKinds.size() == s.m_eventCount;
    for (const ModelGeoset &geo : g.m_geosets)
        for (const auto &list : geo.indices)
            for (u16 i : list)
                ok = ok && i < geo.vertexCount;
    for (const ModelSequenceRec &q : s.m_sequences)
        ok = ok && q.start <= q.end && q.endEvent <= s.m_eventCount && q.firstEvent <= q.endEvent;
    if (!ok)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    EnsureContext();
    std::string path = fuzz::WriteTempFile("model", data, size);
    char16_t path16[1024];
    StrCopy(path16, std::u16string(path.begin(), path.end()).c_str(), 1024);
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    ModelFileLoad(path16, &geom, &skel, nullptr);
    if (!geom || !skel)
        abort();
    Check(*geom, *skel);
    ModelFileCacheDestroy();
    remove(path.c_str());
    return 0;
}
