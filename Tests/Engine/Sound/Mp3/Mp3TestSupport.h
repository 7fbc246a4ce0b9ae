// Decoding helpers of the MP3 tests: our decoder over bytes, and the mpg123 command as the
// independent reference.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Sound/Mp3/Mp3.h"
#include "Tests/TestSupport.h"

// Gives the MP3 tests two decodings of the same data to compare. DecodeBytes runs our decoder over
// bytes in memory, Mpg123Decode runs the external command on a file, and Compare measures how far
// the two sample vectors differ. Mp3Startup must have been called before DecodeBytes, as the
// decoder asserts it.
extern char **environ;

namespace Mp3Test {

// If the stream does not open, pcm stays empty and frames stays 0.
struct Decoded {
    WAVEFORMATEX format = {};
    std::vector<i16> pcm;
    int frames = 0;
    BOOL opened = FALSE;
};

inline Decoded DecodeBytes(const std::string &bytes) {
    Decoded d;
    Mp3Stream *mp = new Mp3Stream;
    d.opened = Mp3Open(mp, bytes.data(), (unsigned)bytes.size(), &d.format);
    if (d.opened) {
        std::vector<u8> frame(MP3_MAX_FRAME_PCM_BYTES);
        for (;;) {
            unsigned char *dst = frame.data();
            unsigned room = (unsigned)frame.size();
            // Any result other than 1 ends the loop, so an error ends the output just as the end
            // of the stream does.
            if (Mp3DecodeFrame(mp, &dst, &room) != 1)
                break;
            // The decoder lowers room by the bytes it wrote: a 4,608-byte frame gives 2,304
            // samples.
            size_t n = (frame.size() - room) / 2;
            size_t at = d.pcm.size();
            d.pcm.resize(at + n);
            memcpy(&d.pcm[at], frame.data(), n * 2);
            ++d.frames;
        }
    }
    delete mp;
    return d;
}

// Tests ask this first and skip, since a command that cannot run yields an empty vector.
inline bool HaveMpg123() {
    return access("/usr/bin/mpg123", X_OK) == 0;
}

// mpg123's raw 16-bit output for a file; its messages go to *messages.
inline std::vector<i16> Mpg123Decode(const std::string &path, std::string *messages = nullptr) {
    CTestDir dir;
    std::string out = dir.File("pcm.raw"), err = dir.File("err.txt");
    // Gapless trimming and info-frame parsing are off so that the reference keeps every frame our
    // decoder outputs and the lengths can match. Quiet mode leaves the messages empty unless
    // something is wrong.
    const char *argv[] = {"mpg123", "-q", "--no-gapless", "--no-infoframe", "-e", "s16", "-s", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    std::vector<i16> pcm;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, (char *const *)argv, environ) == 0) {
        int status;
        // The output file is complete only once the child has ended.
        waitpid(pid, &status, 0);
        std::string raw = TestReadFile(out);
        pcm.resize(raw.size() / 2);
        memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (messages)
        *messages = TestReadFile(err);
    return pcm;
}

struct Diff {
    size_t differing = 0;
    int largest = 0;
};

// Compares only the length both share, so callers check the sizes themselves. The from index
// counts samples, not frames: 4,608 skips two stereo frames of 1,152.
inline Diff Compare(const std::vector<i16> &a, const std::vector<i16> &b, size_t from = 0) {
    Diff d;
    for (size_t i = from; i < a.size() && i < b.size(); ++i) {
        int e = abs(a[i] - b[i]);
        if (e) {
            ++d.differing;
            d.largest = std::max(d.largest, e);
        }
    }
    return d;
}

inline std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Sound/") + name).c_str()));
}

}  // namespace Mp3Test
