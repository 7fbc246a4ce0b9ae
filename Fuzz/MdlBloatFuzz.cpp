// One packed model file image, expanded into a temporary archive in one call and again in the
// two-call form, then loaded: whatever the image holds, the expansion writes only the file's own
// streams and the loader refuses or accepts what it wrote.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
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
HArchive s_archive;
std::string s_archivePath;

void End() {
    ModelFileCacheDestroy();
    HandleClose(s_device);
    PropContextSet(nullptr);
    HandleClose(s_archive);
    PropContextDestroy(s_context);
    remove(s_archivePath.c_str());
}

void EnsureContext() {
    static bool s_ready = [] {
        ProgramRegisterModules();
        s_archivePath = std::string(fuzz::TempDir()) + "/local.dat";
        char16_t path16[1024];
        StrCopy(path16, std::u16string(s_archivePath.begin(), s_archivePath.end()).c_str(), 1024);
        s_archive = FileOpenArchive(path16, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        if (!s_archive)
            abort();
        FileSetDefaultArchive(s_archive);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    EnsureContext();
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
    FileArchiveDelete(nullptr, kFileId);
    return 0;
}
