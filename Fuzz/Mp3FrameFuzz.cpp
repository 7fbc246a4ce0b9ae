// Opens arbitrary bytes as an MP3 and decodes every frame: each call hands out one whole frame of
// PCM or nothing, within the room given, and the stream ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Sound/Mp3/Mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int started = Mp3Startup();
    (void)started;
    static Mp3Stream s_stream;
    Mp3Stream *mp = &s_stream;
    WAVEFORMATEX format;
    if (!Mp3Open(mp, data, (unsigned)size, &format))
        return 0;
    if (format.nChannels != 1 && format.nChannels != 2)
        abort();
    unsigned frameBytes = Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2);
    std::vector<uint8_t> out(MP3_MAX_FRAME_PCM_BYTES + 1);
    // Every source byte starts at most one frame.
    for (size_t frames = 0; frames <= size; ++frames) {
        unsigned char *dst = out.data();
        // Every eighth frame gets too little room.
        unsigned room = frames % 8 == 7 ? frameBytes - 2 : (unsigned)out.size();
        unsigned before = room;
        int result = Mp3DecodeFrame(mp, &dst, &room);
        if (result == 0)
            return 0;
        if (result == MP3_DECODE_NO_ROOM) {
            if (room != before || dst != out.data() || frames % 8 != 7)
                abort();
            continue;
        }
        if (result != 1 || before - room != frameBytes || dst != out.data() + frameBytes)
            abort();
    }
    abort(); // the stream never ended
}
