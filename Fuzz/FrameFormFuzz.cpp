// Any bytes loaded as a form file, then every form of it applied to a frame whose children are
// named by the form's keys and laid out: nothing in a form file may crash the client or leave a
// child with a size no field could give.
#include <math.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Client/Main/ProgramModules.h"
#include "Engine/Event/EvtGr.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Gr/DdiRecord/DdiRecord.h"
#include "Engine/Gr/GrDevice.h"
#include "Fuzz/FuzzTempDir.h"

namespace {

PropContext *s_context;
HGrDevice s_device;

void End() {
    FrameShutdown();
    EventReleaseGrDevice();
    HandleClose(s_device);
    PropContextSet(nullptr);
    PropContextDestroy(s_context);
}

void EnsureFrames() {
    static bool s_ready = [] {
        ProgramRegisterModules();
        s_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(s_context);
        TimeEnableContextClocks();
        TimeSetContextClock(TIME_FILETIME_2001, 1000);
        GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
        DdiRecordSetLogging(FALSE);
        s_device = GrDeviceCreate(GR_INTERFACE_DDI, 0, nullptr);
        if (!s_device)
            abort();
        const u32 size[2] = {1024, 768};
        EventTrackInput(EVENT_WINDOW_SIZE, size);
        FrameInit(s_device);
        atexit(End);
        return true;
    }();
    (void)s_ready;
}

// One loop step with its layout pass.
void Tick() {
    u32 ms = 16;
    EventFrameRecord record = {};
    EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
    FrameElapsedHandler(&hdr, &ms);
    hdr.id = EVENT_FRAME_END;
    hdr.data = &record;
    FrameUpdateHandler(&hdr, &ms);
}

struct Form {
    std::u16string name;
    std::vector<std::u16string> keys;
};

std::vector<Form> ReadForms(const char16_t *path) {
    std::vector<Form> forms;
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path)) {
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t *section = ProfileSectionEnumNext(sections))
            forms.push_back({section, {}});
        HandleClose(sections);
        for (Form &form : forms) {
            HProfKeyEnum keys = ProfileKeyEnumCreate(profile, form.name.c_str());
            while (const char16_t *key = ProfileKeyEnumNext(keys))
                form.keys.push_back(key);
            HandleClose(keys);
        }
    }
    HandleClose(profile);
    ExeFileWaitClosedForTest(path);
    return forms;
}

// A size no form field can give (fields are at most 65535; stretching adds the parent's size).
bool Sane(float value) {
    return isfinite(value) && fabsf(value) < 1.0e6f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    EnsureFrames();
    static unsigned s_count;
    const std::string path = std::string(fuzz::TempDir()) + "/f" + std::to_string(s_count++);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), std::streamsize(size));
    const std::u16string path16(path.begin(), path.end());
    FrameLoadFormFile(path16.c_str());
    ExeFileWaitClosedForTest(path16.c_str());
    const std::vector<Form> forms = ReadForms(path16.c_str());
    unlink(path.c_str());

    for (const Form &form : forms) {
        const FrameId parent = FrameCreate(0, 0, 1, FrameDefProc, nullptr, nullptr);
        const Coord2f pos = {40, 30}, parentSize = {600, 500};
        FrameSetRect(parent, &pos, &parentSize);
        std::vector<FrameId> children;
        for (size_t i = 0; i < form.keys.size(); ++i)
            children.push_back(FrameCreate(parent, 0, u32(i), FrameDefProc, nullptr, form.keys[i].c_str()));
        FrameApplyForm(parent, form.name.c_str());
        Tick();
        Coord2f measured;
        FrameMeasureUnbounded(&measured, parent);
        for (FrameId child : children) {
            Coord2f childPos, childSize;
            FrameGetRect(child, &childPos, &childSize, nullptr, nullptr);
            if (!Sane(childPos.x) || !Sane(childPos.y) || !Sane(childSize.x) || !Sane(childSize.y) ||
                childSize.x < 0 || childSize.y < 0)
                abort();
        }
        FrameDestroy(parent);
    }
    return 0;
}
