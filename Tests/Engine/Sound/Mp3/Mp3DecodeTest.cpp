// The decoder against an independent one: each fixture decoded here and by the mpg123 command.
#include <gtest/gtest.h>

#include "Tests/Engine/Sound/Mp3/Mp3TestSupport.h"

namespace Mp3DecodeTest {

using namespace Mp3Test;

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
        {"full8.mp3", 1, 8000},        {"crc22.mp3", 1, 22050},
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
        if (!strcmp(c.file, "loud16_160.mp3")) {
            // The fixture is louder than full scale after synthesis: both ends saturate.
            EXPECT_NE(ours.pcm.end(), std::find(ours.pcm.begin(), ours.pcm.end(), 32767));
            EXPECT_NE(ours.pcm.end(), std::find(ours.pcm.begin(), ours.pcm.end(), -32768));
        }
    }
}

// A file entered mid-stream: frames whose reservoir lies before the cut are silent, and the
// stream carries on with the reference's output from there.
TEST_F(Mp3DecodeTest, AStreamCutMidwayIsSilentUntilItsReservoirIsWhole) {
    if (!HaveMpg123())
        GTEST_SKIP() << "mpg123 is not installed (make deps installs it)";
    // Frame 18 of the sweep starts at byte 7,523; its data begins 439 bytes back, frame 19's
    // 504: both lack their reservoir, frame 20 has it.
    std::string whole = Fixture("sweep44_128.mp3");
    CTestDir dir;
    std::string path = dir.File("cut.mp3");
    TestWriteFile(path, whole.substr(7523));
    Decoded ours = DecodeBytes(whole.substr(7523));
    std::vector<i16> ref = Mpg123Decode(path);
    ASSERT_EQ(ref.size(), ours.pcm.size());
    const size_t frameSamples = 1152 * 2;
    for (size_t i = 0; i < 2 * frameSamples; ++i)
        ASSERT_EQ(0, ours.pcm[i]) << i;
    Diff d = Compare(ours.pcm, ref, 2 * frameSamples);
    EXPECT_LE(d.largest, 1);
    EXPECT_LE(d.differing, ref.size() / 100);
}

}  // namespace Mp3DecodeTest
