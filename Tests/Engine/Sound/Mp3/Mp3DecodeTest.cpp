// The decoder against an independent one: each fixture decoded here and by the mpg123 command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "Engine/Sound/Mp3/Mp3.h"
#include "Tests/TestSupport.h"

extern char **environ;

namespace Mp3DecodeTest {

struct Decoded {
    WAVEFORMATEX format = {};
    std::vector<i16> pcm;
    int frames = 0;
    BOOL opened = FALSE;
};

Decoded DecodeBytes(const std::string &bytes) {
    Decoded d;
    Mp3Stream *mp = new Mp3Stream;
    d.opened = Mp3Open(mp, bytes.data(), (unsigned)bytes.size(), &d.format);
    if (d.opened) {
        std::vector<u8> frame(MP3_MAX_FRAME_PCM_BYTES);
        for (;;) {
            unsigned char *dst = frame.data();
            unsigned room = (unsigned)frame.size();
            if (Mp3DecodeFrame(mp, &dst, &room) != 1)
                break;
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

bool HaveMpg123() {
    return access("/usr/bin/mpg123", X_OK) == 0;
}

// mpg123's raw 16-bit output for a file; its messages go to *messages.
std::vector<i16> Mpg123Decode(const std::string &path, std::string *messages = nullptr) {
    CTestDir dir;
    std::string out = dir.File("pcm.raw"), err = dir.File("err.txt");
    const char *argv[] = {"mpg123", "-q", "--no-gapless", "--no-infoframe", "-e", "s16", "-s", path.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    std::vector<i16> pcm;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, (char *const *)argv, environ) == 0) {
        int status;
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

Diff Compare(const std::vector<i16> &a, const std::vector<i16> &b, size_t from = 0) {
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

class Mp3DecodeTest : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
};

struct FixtureCase {
    const char *file;
    unsigned channels;
    unsigned rate;
};

TEST_F(Mp3DecodeTest, FixturesMatchAnIndependentDecoder) {
    if (!HaveMpg123())
        GTEST_SKIP() << "mpg123 is not installed (make deps installs it)";
    const FixtureCase cases[] = {
        {"sweep44_128.mp3", 2, 44100}, {"noise44_320.mp3", 2, 44100}, {"clicks_mono.mp3", 1, 44100},
        {"tone22.mp3", 2, 22050},      {"loud16_160.mp3", 2, 16000},  {"speech8_16.mp3", 1, 8000},
        {"full8.mp3", 1, 8000},
        // Frames of Tools/sound/mp3frames.py: what lame never writes.
        {"intensity44.mp3", 2, 44100}, {"mixed44.mp3", 2, 44100}, {"intensity22.mp3", 2, 22050},
    };
    for (const FixtureCase &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = TestDataPath((std::string("Sound/") + c.file).c_str());
        Decoded ours = DecodeBytes(TestReadFile(path));
        ASSERT_TRUE(ours.opened);
        EXPECT_EQ(c.channels, ours.format.nChannels);
        EXPECT_EQ(c.rate, ours.format.nSamplesPerSec);
        std::string messages;
        std::vector<i16> ref = Mpg123Decode(path, &messages);
        ASSERT_FALSE(ref.empty());
        EXPECT_EQ("", messages);
        EXPECT_EQ(ref.size(), ours.pcm.size());
        Diff d = Compare(ours.pcm, ref);
        EXPECT_LE(d.largest, 1);
        EXPECT_LE(d.differing, ref.size() / 100) << "of " << ref.size();
    }
}

}  // namespace Mp3DecodeTest
