// The decoder's interface: frame sizes, room for the PCM, synchronisation over junk and across a
// change of rate, start-up and shutdown, and the checks of its own invariants.
#include <gtest/gtest.h>

#include "Tests/Engine/Sound/Mp3/Mp3TestSupport.h"

namespace Mp3StreamTest {

using namespace Mp3Test;

class Mp3StreamTest : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
};

struct FrameCase {
    const char *file;
    unsigned bytes; // PCM bytes of one frame
};

TEST_F(Mp3StreamTest, FramesYieldTheirRatesPcmBytes) {
    EXPECT_EQ(4608u, Mp3GetFrameBytes(44100, 2, 2));
    EXPECT_EQ(1152u, Mp3GetFrameBytes(22050, 1, 2));
    EXPECT_EQ(2304u, Mp3GetFrameBytes(32000, 1, 2));
    const FrameCase cases[] = {
        {"sweep44_128.mp3", 4608}, {"clicks_mono.mp3", 2304}, {"tone22.mp3", 2304}, {"speech8_16.mp3", 1152},
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.file);
        std::string bytes = Fixture(c.file);
        Mp3Stream mp;
        WAVEFORMATEX format;
        ASSERT_TRUE(Mp3Open(&mp, bytes.data(), (unsigned)bytes.size(), &format));
        EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
        EXPECT_EQ(16, format.wBitsPerSample);
        EXPECT_EQ(format.nChannels * 2u, format.nBlockAlign);
        EXPECT_EQ(format.nSamplesPerSec * format.nBlockAlign, format.nAvgBytesPerSec);
        EXPECT_EQ(0, format.cbSize);
        EXPECT_EQ(c.bytes, Mp3GetFrameBytes(format.nSamplesPerSec, format.nChannels, 2));
        std::vector<u8> out(8192);
        unsigned char *dst = out.data();
        unsigned room = (unsigned)out.size();
        ASSERT_EQ(1, Mp3DecodeFrame(&mp, &dst, &room));
        EXPECT_EQ(c.bytes, (unsigned)(dst - out.data()));
        EXPECT_EQ(out.size() - c.bytes, room);
    }
}

TEST_F(Mp3StreamTest, TooLittleRoomCopiesNothingAndDropsThatFrame) {
    std::string bytes = Fixture("sweep44_128.mp3");
    Decoded whole = DecodeBytes(bytes);
    Mp3Stream mp;
    ASSERT_TRUE(Mp3Open(&mp, bytes.data(), (unsigned)bytes.size(), nullptr));
    std::vector<u8> out(4608, 0xAB);
    unsigned char *dst = out.data();
    unsigned room = 4000;
    EXPECT_EQ(MP3_DECODE_NO_ROOM, Mp3DecodeFrame(&mp, &dst, &room));
    EXPECT_EQ(out.data(), dst);
    EXPECT_EQ(4000u, room);
    EXPECT_EQ(std::vector<u8>(4608, 0xAB), out);
    // The next call hands out the second frame.
    room = 4608;
    ASSERT_EQ(1, Mp3DecodeFrame(&mp, &dst, &room));
    EXPECT_EQ(0, memcmp(out.data(), &whole.pcm[2304], 4608));
}

TEST_F(Mp3StreamTest, JunkBeforeTheFirstFrameIsSkippedWithinTheSearchLimit) {
    std::string bytes = Fixture("tone22.mp3");
    Decoded plain = DecodeBytes(bytes);
    struct JunkCase {
        size_t junk;
        bool opens;
    } cases[] = {{0, true}, {3000, true}, {4000, true}, {5000, false}};
    for (const JunkCase &c : cases) {
        SCOPED_TRACE(c.junk);
        // Junk without 0xFF bytes holds no false frame start.
        std::string junk(c.junk, '\0');
        for (size_t i = 0; i < c.junk; ++i)
            junk[i] = (char)(i * 7 % 255);
        Decoded d = DecodeBytes(junk + bytes);
        EXPECT_EQ(c.opens, (bool)d.opened);
        if (c.opens) {
            EXPECT_EQ(plain.pcm, d.pcm);
        }
    }
}

TEST_F(Mp3StreamTest, AChangeOfRateEndsTheStream) {
    std::string first = Fixture("sweep44_128.mp3");
    Decoded alone = DecodeBytes(first);
    for (const char *second : {"tone22.mp3", "intensity22.mp3", "speech8_16.mp3"}) {
        SCOPED_TRACE(second);
        Decoded joined = DecodeBytes(first + Fixture(second));
        EXPECT_EQ(alone.frames, joined.frames);
        EXPECT_EQ(alone.pcm, joined.pcm);
    }
}

TEST_F(Mp3StreamTest, NoFrameInTheBytesIsRefused) {
    Mp3Stream mp;
    EXPECT_FALSE(Mp3Open(&mp, nullptr, 0, nullptr));
    const u8 reserved[][8] = {
        {0xFF, 0xFB, 0xF0, 0x40, 0, 0, 0, 0}, // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x40, 0, 0, 0, 0}, // rate index 3
        {0xFF, 0xFD, 0x90, 0x40, 0, 0, 0, 0}, // Layer II
        {0xFF, 0xEB, 0x90, 0x40, 0, 0, 0, 0}, // 2.5 with the MPEG-1 bit
        {0xFF, 0xFB, 0x90, 0x40, 0, 0, 0, 0}, // a good header without its side information
    };
    for (const auto &bytes : reserved)
        EXPECT_FALSE(Mp3Open(&mp, bytes, sizeof(bytes), nullptr));
    // After a failed open the stream decodes nothing.
    std::vector<u8> out(4608);
    unsigned char *dst = out.data();
    unsigned room = (unsigned)out.size();
    EXPECT_EQ(0, Mp3DecodeFrame(&mp, &dst, &room));
}

// Frames whose side information names code tables that do not exist (4 and 14) and more big
// values than a granule holds: each still yields its frame, silent.
TEST_F(Mp3StreamTest, GranulesThatCannotBeReadAreSilent) {
    Decoded d = DecodeBytes(Fixture("damaged44.mp3"));
    EXPECT_EQ(4, d.frames);
    EXPECT_EQ(std::vector<i16>(4 * 1152 * 2, 0), d.pcm);
}

// A free-format frame (bitrate index 0) has no main data: it decodes to silence from an empty
// reservoir, and the search for the next frame goes on after its side information.
TEST_F(Mp3StreamTest, FreeFormatFramesCarryNoMainData) {
    std::string bytes("\xFF\xFB\x00\x40", 4);
    bytes += std::string(32, '\0');
    bytes += bytes;
    Decoded d = DecodeBytes(bytes);
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(2, d.frames);
    EXPECT_EQ(std::vector<i16>(2 * 1152 * 2, 0), d.pcm);
}

TEST_F(Mp3StreamTest, ALoopReopensTheStreamAndPlaysItAgain) {
    std::string bytes = Fixture("clicks_mono.mp3");
    Decoded once = DecodeBytes(bytes);
    Mp3Stream mp;
    ASSERT_TRUE(Mp3Open(&mp, bytes.data(), (unsigned)bytes.size(), nullptr));
    std::vector<u8> out(2304);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<i16> pcm;
        for (;;) {
            unsigned char *dst = out.data();
            unsigned room = (unsigned)out.size();
            if (Mp3DecodeFrame(&mp, &dst, &room) != 1)
                break;
            pcm.insert(pcm.end(), (i16 *)out.data(), (i16 *)dst);
        }
        EXPECT_EQ(once.pcm, pcm) << pass;
        ASSERT_TRUE(Mp3Open(&mp, bytes.data(), (unsigned)bytes.size(), nullptr));
    }
}

TEST_F(Mp3StreamTest, StartupAfterShutdownBuildsTheTablesAgain) {
    std::string bytes = Fixture("tone22.mp3");
    Decoded before = DecodeBytes(bytes);
    EXPECT_EQ(1, Mp3Startup());
    Mp3Shutdown();
    EXPECT_EQ(1, Mp3Startup());
    EXPECT_EQ(before.pcm, DecodeBytes(bytes).pcm);
}

using Mp3StreamDeathTest = Mp3StreamTest;

TEST_F(Mp3StreamDeathTest, CallersBreakingTheContractStopAtAnAssertion) {
    Mp3Stream mp;
    unsigned char *dst = nullptr;
    unsigned room = 0;
    EXPECT_EXIT(Mp3DecodeFrame(nullptr, &dst, &room), ::testing::ExitedWithCode(1), "mp");
    EXPECT_EXIT(Mp3DecodeFrame(&mp, nullptr, &room), ::testing::ExitedWithCode(1), "dstPtr");
    EXPECT_EXIT(Mp3DecodeFrame(&mp, &dst, nullptr), ::testing::ExitedWithCode(1), "dstBytes");
    EXPECT_EXIT(Mp3GetFrameBytes(44100, 3, 2), ::testing::ExitedWithCode(1), "channels==1 \\|\\| channels==2");
    EXPECT_EXIT(Mp3GetFrameBytes(44100, 2, 1), ::testing::ExitedWithCode(1), "bytesPerSample == 2");
    EXPECT_EXIT((Mp3Shutdown(), Mp3DecodeFrame(&mp, &dst, &room)), ::testing::ExitedWithCode(1), "s_mp3Started");
}

}  // namespace Mp3StreamTest
