// One packed model file image, expanded into a temporary archive in one call and again in the
// two-call form, then loaded: whatever the image holds, the expansion writes only the file's own
// streams and the loader refuses or accepts what it wrote. Every input gets a new archive, closed
// before it returns, so an input runs the same alone as after others, and what it allocates is
// freed within it (the archive's commits otherwise finish during the next input, which looks
// like a leak and makes libFuzzer rerun the input with a full leak check).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Model/MdlBloat.h"
#include "Engine/Model/MdlFile.h"
#include "Fuzz/FuzzTempDir.h"

namespace {

constexpr u32 kFileId = 5;
PropContext *s_context;
HGrDevice s_device;
std::string s_archivePath;
std::u16string s_archivePath16;

void End() {
    PropContextSet(s_context);
    ModelFileCacheDestroy();
    HandleClose(s_device);
    PropContextSet(nullptr);
    PropContextDestroy(s_context);
}

void EnsureContext() {
    static bool s_ready = [] {
        ProgramRegisterModules();
        s_archivePath = std::string(fuzz::TempDir()) + "/local.dat";
        s_archivePath16.assign(s_archivePath.begin(), s_archivePath.end());
        s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        PropContextSet(s_context);
        s_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        PropContextSet(nullptr);
        if (!s_device)
            abort();
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

// The default archive is set and closed outside the context, as the program does.
HArchive OpenArchive() {
    HArchive archive = FileOpenArchive(s_archivePath16.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                       nullptr, nullptr);
    if (!archive)
        abort();
    FileSetDefaultArchive(archive);
    PropContextSet(s_context);
    return archive;
}

void CloseArchive(HArchive archive) {
    PropContextSet(nullptr);
    HandleClose(archive);
    ExeFileWaitClosedForTest(s_archivePath16.c_str());
    remove(s_archivePath.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    EnsureContext();
    HArchive archive = OpenArchive();
    HFile packed = FileOpenArchiveStream(nullptr, kFileId, MDL_STREAM_PACKED, FILE_OPEN_WRITE, nullptr);
    if (!packed)
        abort();
    FileWrite(packed, data, (unsigned)size);
    HandleClose(packed);
    MdlBloat(kFileId, (unsigned)size, data, nullptr);
    MdlBloatState *state = nullptr;
    for (int call = 0; call < 2; ++call) {
        MdlBloat(kFileId, (unsigned)size, data, &state);
        if (!state)
            break;
    }
    if (state)
        abort();
    IMdlDecompUnpackUiImpostor(kFileId);
    char16_t name[3];
    FileMakeArchivePath(kFileId, name);
    CModelGeom *geom = nullptr;
    CModelSkel *skel = nullptr;
    ModelFileLoad(name, &geom, &skel, nullptr);
    ModelFileCacheDestroy();
    CloseArchive(archive);
    return 0;
}
