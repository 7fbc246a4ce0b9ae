// Opens arbitrary bytes as a sound-script file, loads its code and runs up to 1,000 steps of a
// context on the mute device, with an engine update after each step (plays, music, faders). The
// script is named by an archive pseudo-path, so the files it plays are looked up in an archive
// that does not exist and fail quietly. Any stop must be orderly: no assertion, no leak.
#include <cstdint>
#include <vector>

#include "Base/File/File.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndScript.h"

namespace {

constexpr int MAX_STEPS = 1000;

void StartEngine() {
    static bool s_started;
    if (s_started)
        return;
    s_started = true;
    SndSetDeviceTypeForTest(3);
    SndInitialize(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    StartEngine();
    std::vector<u8> copy(data, data + size);
    HRiff riff = RiffOpen(0, (unsigned)size, copy.data());
    if (!riff)
        return 0;
    char16_t path[3];
    FileMakeArchivePath(0x5C41, path);
    HSndScriptCode code = SndScriptCodeLoad(path, riff);
    HandleClose(riff);
    const Coord3f position = {10, 0, -5};
    HSndScriptContext context = SndScriptContextCreate(code, &position, 100.0f, 0x2000);
    HandleClose(code);
    for (int i = 0; i < MAX_STEPS && SndScriptStep(context); ++i)
        SndUpdate();
    SndScriptStop(context, 0);
    HandleClose(context);
    SndStopAll(0);
    SndUpdate();
    return 0;
}
