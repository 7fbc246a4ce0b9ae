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
#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"
#include "Fuzz/FuzzTempDir.h"
#include "Tools/FrameDriver/FrameDriverHost.h"

namespace {

FrameDriverHost *s_host;

void End() {
    s_host->Stop();
    delete s_host;
}

void EnsureFrames() {
    static bool s_ready = [] {
        s_host = new FrameDriverHost;
        if (!s_host->Start())
            abort();
        atexit(End);
        return true;
    }();
    (void)s_ready;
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
        s_host->Tick();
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
