// The software mixer by manual rendering, against the closed forms its header gives.
#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <vector>

#include "Platform/Audio/Audio.h"

namespace {

// Renders known samples through the mixer's manual output and compares the frames with values
// worked out in each test. A test makes a Mixer, creates a sound, plays it to get a channel
// handle, changes the channel and calls Render. Only Render moves the play cursors, so a test can
// act at an exact frame. Output is interleaved stereo: the left sample of frame i is at 2 * i and
// the right one follows it.
constexpr u32 kLoop = AUDIO_MODE_MEMORY | AUDIO_MODE_RAW | AUDIO_MODE_SOFTWARE | AUDIO_MODE_LOOP_ON |
                      AUDIO_MODE_2D;
// Loop-on has to be cleared before loop-off is set, because a mode that carries both is refused,
// as the last test shows.
constexpr u32 kOnce = (kLoop & ~AUDIO_MODE_LOOP_ON) | AUDIO_MODE_LOOP_OFF;
// 2-D is swapped for 3-D in the same way, since the two exclude each other. The clamp flag holds
// the gain constant beyond the maximum distance.
constexpr u32 k3d = (kOnce & ~AUDIO_MODE_2D) | AUDIO_MODE_3D | AUDIO_MODE_3D_CLAMP_MAX;

// Owns one audio system in manual output mode and releases it at the end of the scope. Tests do
// not release their sounds, except where the release itself is tested.
class Mixer {
public:
    Mixer() {
        // The checks here are EXPECT because gtest's ASSERT macros return from the function, which
        // a constructor does not allow.
        EXPECT_EQ(AudioSystemCreate(&m_system), AUDIO_OK);
        EXPECT_EQ(AudioSystemSetOutput(m_system, AUDIO_OUTPUT_MANUAL), AUDIO_OK);
        EXPECT_EQ(AudioSystemInit(m_system, AUDIO_MAX_CHANNELS, 0), AUDIO_OK);
    }
    ~Mixer() { AudioSystemRelease(m_system); }
    HAudioSystem System() const { return m_system; }

    HAudioSound Sound(const std::vector<i16> &data, int channels, int rate, u32 mode) {
        // The length is in bytes and data.size() counts the samples of all channels: 64 stereo
        // frames are 128 samples, or 256 bytes.
        AudioSoundInfo info{sizeof(info), (u32)(data.size() * 2), channels, rate, AUDIO_FORMAT_PCM16};
        HAudioSound sound = nullptr;
        EXPECT_EQ(AudioSoundCreate(m_system, data.data(), mode, &info, &sound), AUDIO_OK);
        return sound;
    }
    HAudioChannel Play(HAudioSound sound) {
        HAudioChannel channel = HAudioChannel::None;
        // Index -1 leaves the choice of channel to the mixer, and FALSE starts it unpaused.
        EXPECT_EQ(AudioSystemPlaySound(m_system, -1, sound, FALSE, &channel), AUDIO_OK);
        return channel;
    }
    std::vector<i16> Render(u32 frames) {
        std::vector<i16> out(2 * frames);
        EXPECT_EQ(AudioSystemRender(m_system, out.data(), frames), AUDIO_OK);
        return out;
    }
    BOOL Playing(HAudioChannel channel) {
        // Starts as TRUE and the result code is ignored, so a dead handle reads as ended only if
        // the call itself writes FALSE.
        BOOL playing = TRUE;
        AudioChannelIsPlaying(m_system, channel, &playing);
        return playing;
    }

private:
    HAudioSystem m_system = nullptr;
};

std::vector<i16> Constant(size_t frames, int channels, i16 value) {
    return std::vector<i16>(frames * channels, value);
}

// Amplitude of the f Hz component and the power of what remains, over whole periods of x.
void FitSine(const std::vector<double> &x, double f, double rate, double *amplitude,
             double *residualDb) {
    // Correlates x with a sine and a cosine, so the phase of the signal does not matter. Over
    // whole periods the two are independent and each has a mean square of one half, which is why
    // the sums are scaled by 2 / n below. With a fraction of a period left over they would leak
    // into each other.
    double s = 0, c = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        s += x[i] * sin(2 * M_PI * f * i / rate);
        c += x[i] * cos(2 * M_PI * f * i / rate);
    }
    s *= 2.0 / x.size();
    c *= 2.0 / x.size();
    // Splits the signal into the fitted wave and what is left. Both are sums of squares, so their
    // ratio takes 10 * log10: -40 dB means the rest has a ten-thousandth of the fitted power.
    double fit = 0, rest = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double y = s * sin(2 * M_PI * f * i / rate) + c * cos(2 * M_PI * f * i / rate);
        fit += y * y;
        rest += (x[i] - y) * (x[i] - y);
    }
    *amplitude = hypot(s, c);
    *residualDb = 10 * log10(rest / fit);
}

TEST(AudioMix, VolumeAndPanLaws) {
    // A mono sound is panned at equal power: with angle (pan + 1) * pi / 4 the left gain is the
    // cosine and the right gain the sine. Pan 0 gives sqrt(0.5) on both sides and pan -0.5 gives
    // the angle pi / 8. A stereo sound keeps the near side at full gain and scales the far side
    // linearly, so pan 0.5 halves the left.
    const double r = sqrt(0.5);
    struct Case {
        int channels;
        float volume, pan;
        double left, right;
    } cases[] = {
        {2, 1, 0, 1, 1},                        // unity
        {2, 0.501187f, 0, 0.501187, 0.501187},  // -600 mB
        {2, 1, -1, 1, 0},
        {2, 1, 0.5f, 0.5, 1},
        {1, 1, -1, 1, 0},
        {1, 1, 0, r, r},
        {1, 1, 1, 0, 1},
        {1, 0.5f, -0.5f, 0.5 * cos(M_PI / 8), 0.5 * sin(M_PI / 8)},
        {1, 2, 7, 0, 1},  // clamped to 1 and 1
    };
    for (const Case &c : cases) {
        Mixer m;
        // With a constant signal any frame shows the gain. The first one is checked, so volume and
        // pan must act at once, without a ramp.
        HAudioChannel ch = m.Play(m.Sound(Constant(64, c.channels, 20000), c.channels, 44100, kOnce));
        ASSERT_EQ(AudioChannelSetVolume(m.System(), ch, c.volume), AUDIO_OK);
        ASSERT_EQ(AudioChannelSetPan(m.System(), ch, c.pan), AUDIO_OK);
        std::vector<i16> out = m.Render(8);
        SCOPED_TRACE(testing::Message() << c.channels << " channels, volume " << c.volume << ", pan " << c.pan);
        EXPECT_NEAR(out[0], 20000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 20000 * c.right, 1.0);
    }
}

TEST(AudioMix, UnityGainPassesStereoSamplesUnchangedAndTheSumSaturates) {
    Mixer m;
    std::vector<i16> data;
    // The left side rises from -16000 to 16769 while the right falls from 15000 to -14403, so
    // swapped sides or a shift by one frame would show in the exact comparison.
    for (int i = 0; i < 100; ++i) {
        data.push_back((i16)(i * 331 - 16000));
        data.push_back((i16)(15000 - i * 297));
    }
    m.Play(m.Sound(data, 2, 44100, kOnce));
    EXPECT_EQ(m.Render(100), data);

    // The first sound has played out its 100 frames, so only these two add up: 60000 and -60000,
    // held at the limits of 16 bits.
    std::vector<i16> loud = {30000, -30000, 30000, -30000};
    m.Play(m.Sound(loud, 2, 44100, kOnce));
    m.Play(m.Sound(loud, 2, 44100, kOnce));
    std::vector<i16> out = m.Render(2);
    EXPECT_EQ(out, (std::vector<i16>{32767, -32768, 32767, -32768}));
}

TEST(AudioMix, SineAt22050ResampledTo44100KeepsItsFrequencyWithoutDistortion) {
    Mixer m;
    // One second holds 1000 whole periods, so the looped data joins without a jump that would
    // count as distortion.
    std::vector<i16> data(22050);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (i16)lrint(16000 * sin(2 * M_PI * 1000 * i / 22050.0));
    m.Play(m.Sound(data, 1, 22050, kLoop));
    m.Render(1000);
    // One second again, for the whole periods that FitSine needs. The 1000 frames rendered before
    // shift this window, so it also crosses the loop seam at output frame 44100.
    std::vector<i16> out = m.Render(44100);
    std::vector<double> left(44100);
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = out[2 * i];
    double amplitude, residualDb;
    FitSine(left, 1000, 44100, &amplitude, &residualDb);
    // The centre pan's 1/sqrt 2, and linear interpolation's droop of 0.06 dB at 1 kHz.
    EXPECT_NEAR(20 * log10(amplitude / (16000 * sqrt(0.5))), -0.06, 0.05);
    EXPECT_LT(residualDb, -40);
    // A neighbouring frequency fits badly: the fit above tells the frequency.
    FitSine(left, 1010, 44100, &amplitude, &residualDb);
    // Above 0 dB the remainder has more power than the fitted wave, so almost nothing of the
    // signal lies at 1010 Hz.
    EXPECT_GT(residualDb, 0);
}

// A looped period of a sine at 22,050 Hz: every output frame, the seam included, is the straight
// line between two neighbouring input frames of the periodic sequence.
TEST(AudioMix, LoopSeamInterpolatesIntoTheFirstFrame) {
    Mixer m;
    std::vector<i16> period(50);  // 441 Hz
    for (size_t i = 0; i < period.size(); ++i)
        period[i] = (i16)lrint(20000 * sin(2 * M_PI * i / 50.0));
    m.Play(m.Sound(period, 1, 22050, kLoop));
    std::vector<i16> out = m.Render(400);
    for (int i = 0; i < 400; ++i) {
        // Each input frame spans two output frames: even ones fall on it and odd ones halfway to
        // the next. At i = 99 the neighbours are frame 49 and, past the seam, frame 0.
        double a = period[(i / 2) % 50], b = period[(i / 2 + 1) % 50];
        double want = (i % 2 ? (a + b) / 2 : a) * sqrt(0.5);
        ASSERT_NEAR(out[2 * i], want, 1.0) << "frame " << i;
    }
}

TEST(AudioMix, LoopCountsEndAtTheEndOfTheData) {
    std::vector<i16> ramp(100);
    // Runs from 100 to 10000 and never touches zero, so an audible frame cannot be taken for
    // silence.
    for (int i = 0; i < 100; ++i)
        ramp[i] = (i16)(100 * i + 100);
    // The count is of passes after the current one. Set to 2 at the start it gives 3 * 100 frames;
    // set to 0 at frame 150 it lets the second pass end at 200. Set to 0 exactly at frame 200, the
    // third pass counts as begun and still sounds, up to 300.
    struct Case {
        const char *what;
        int setAfter;   // frames rendered before the loop count is set
        int loopCount;
        int audible;    // frames before silence
    } cases[] = {
        {"two more passes", 0, 2, 300},
        {"stop looping in the second pass", 150, 0, 200},
        {"stop looping at a pass boundary", 200, 0, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mixer m;
        HAudioChannel ch = m.Play(m.Sound(ramp, 1, 44100, kLoop));
        // Hard left gives a mono sound a left gain of 1, so the samples can be compared exactly
        // instead of after the centre pan's factor.
        ASSERT_EQ(AudioChannelSetPan(m.System(), ch, -1), AUDIO_OK);
        // In the first case this asks for no frames at all, which must still return AUDIO_OK.
        std::vector<i16> out = m.Render(c.setAfter);
        ASSERT_EQ(AudioChannelSetLoopCount(m.System(), ch, c.loopCount), AUDIO_OK);
        std::vector<i16> rest = m.Render(400 - c.setAfter);
        out.insert(out.end(), rest.begin(), rest.end());
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(out[2 * i], i < c.audible ? ramp[i % 100] : 0) << "frame " << i;
        EXPECT_FALSE(m.Playing(ch));
    }
}

TEST(AudioMix, ChannelsOfOneSoundKeepTheirOwnCursorsAndEndedOnesStayEnded) {
    Mixer m;
    // 200 samples in two channels are 100 frames, and no value is zero.
    std::vector<i16> ramp(200);
    for (int i = 0; i < 200; ++i)
        ramp[i] = (i16)(10 * i + 5);
    HAudioSound sound = m.Sound(ramp, 2, 44100, kOnce);
    HAudioChannel a = m.Play(sound);
    // Puts a 30 frames ahead of b, so a cursor shared through the sound would show up in the
    // positions below.
    m.Render(30);
    HAudioChannel b = m.Play(sound);
    // Volume 0 silences a but does not stop it: its cursor goes on through the next render.
    ASSERT_EQ(AudioChannelSetVolume(m.System(), a, 0), AUDIO_OK);
    std::vector<i16> out = m.Render(10);
    EXPECT_EQ(out[0], ramp[0]);  // only b is heard, from the start
    EXPECT_EQ(out[2], ramp[2]);
    u32 bytesA = 0, bytesB = 0, framesB = 0;
    ASSERT_EQ(AudioChannelGetPosition(m.System(), a, &bytesA, AUDIO_UNIT_BYTES), AUDIO_OK);
    ASSERT_EQ(AudioChannelGetPosition(m.System(), b, &bytesB, AUDIO_UNIT_BYTES), AUDIO_OK);
    ASSERT_EQ(AudioChannelGetPosition(m.System(), b, &framesB, AUDIO_UNIT_FRAMES), AUDIO_OK);
    // a has played 30 + 10 frames of 4 bytes each, while b has played only the last 10.
    EXPECT_EQ(bytesA, 40u * 4);
    EXPECT_EQ(bytesB, 10u * 4);
    EXPECT_EQ(framesB, 10u);

    m.Render(60);  // a has played its 100 frames
    EXPECT_FALSE(m.Playing(a));
    // A channel that has reached its end takes its handle with it, so later calls on that handle
    // are refused instead of acting on whatever plays next.
    EXPECT_EQ(AudioChannelSetVolume(m.System(), a, 1), AUDIO_ERR_INVALID_CHANNEL);
    HAudioChannel c = m.Play(sound);  // may take a's slot; a's handle stays dead
    EXPECT_NE(c, a);
    EXPECT_FALSE(m.Playing(a));
    // b started 30 frames later and stands at frame 70 of 100.
    EXPECT_TRUE(m.Playing(b));

    // Releasing the sound ends every channel that plays it.
    ASSERT_EQ(AudioSoundRelease(sound), AUDIO_OK);
    EXPECT_FALSE(m.Playing(b));
    EXPECT_FALSE(m.Playing(c));
}

TEST(AudioMix, PausedChannelsHoldTheirPlace) {
    Mixer m;
    HAudioChannel ch = HAudioChannel::None;
    HAudioSound sound = m.Sound(Constant(100, 1, 1000), 1, 44100, kOnce);
    // The TRUE creates the channel paused, so not one frame sounds before the test lets it go.
    ASSERT_EQ(AudioSystemPlaySound(m.System(), -1, sound, TRUE, &ch), AUDIO_OK);
    // The samples are all 1000, so 40 zeros, or 20 stereo frames, can only come from the pause.
    EXPECT_EQ(m.Render(20), std::vector<i16>(40, 0));
    EXPECT_TRUE(m.Playing(ch));
    ASSERT_EQ(AudioChannelSetPaused(m.System(), ch, FALSE), AUDIO_OK);
    m.Render(20);
    u32 frames = 0;
    AudioChannelGetPosition(m.System(), ch, &frames, AUDIO_UNIT_FRAMES);
    // 40 frames have been rendered since the play began, but the 20 paused ones did not move the
    // cursor.
    EXPECT_EQ(frames, 20u);
}

TEST(AudioMix, ThreeDimensionalGainAndPan) {
    // Listener at the origin facing +y with up (0, 0, -1): its right axis is +x.
    const float origin[3] = {0, 0, 0}, forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
    // The gain expected at distance d is min / (min + rolloff * (d - min)), with d held between
    // 100 and 4000. At 200 it is 100 / 200 = 0.5, with rolloff 1.5 it is 100 / (100 + 150) = 0.4,
    // and at 4000 it is 100 / 4000 = 1 / 40. Direction then pans the result: full to one side on
    // the x axis, sqrt(0.5) a side straight ahead or at the listener itself, where there is no
    // direction.
    const double r = sqrt(0.5);
    struct Case {
        float rolloff;
        float x, y;
        double left, right;
    } cases[] = {
        {1, 0, 100, r, r},                    // at the minimum distance, straight ahead
        {1, 0, 50, r, r},                     // inside it
        {1, 0, 200, r / 2, r / 2},            // twice the minimum
        {1, 0, 4000, r / 40, r / 40},         // the maximum
        {1, 0, 8000, r / 40, r / 40},         // constant beyond it
        {1.5f, 0, 200, r * 0.4, r * 0.4},     // rolloff scales the distance past the minimum
        {0, 0, 3000, r, r},
        {1, 100, 0, 0, 1},                    // +x: right
        {1, -200, 0, 0.5, 0},                 // -x: left
        {1, 0, 0, r, r},                      // on the listener
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rolloff " << c.rolloff << " at " << c.x << ", " << c.y);
        Mixer m;
        ASSERT_EQ(AudioSystemSet3dSettings(m.System(), 1, 0.0254f, c.rolloff), AUDIO_OK);
        ASSERT_EQ(AudioSystemSet3dListener(m.System(), 0, origin, origin, forward, up), AUDIO_OK);
        HAudioChannel ch = m.Play(m.Sound(Constant(64, 1, 20000), 1, 44100, k3d));
        const float pos[3] = {c.x, c.y, 0};
        ASSERT_EQ(AudioChannelSet3dMinMaxDistance(m.System(), ch, 100, 4000), AUDIO_OK);
        ASSERT_EQ(AudioChannelSet3dAttributes(m.System(), ch, pos, origin), AUDIO_OK);
        ASSERT_EQ(AudioChannelSetPan(m.System(), ch, -1), AUDIO_OK);  // ignored in 3-D
        std::vector<i16> out = m.Render(4);
        EXPECT_NEAR(out[0], 20000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 20000 * c.right, 1.0);
    }
}

// The right axis is perpendicular to both facing and up, so it is undefined when the two are
// parallel. The mixer then has to keep the last axis it had, or +x if there was none, and must not
// let the pan collapse.
TEST(AudioMix, AListenerFacingAlongItsUpKeepsItsRightAxis) {
    // A camera looking straight down or up faces along the listener's fixed up (0, 0, -1).
    const float origin[3] = {0, 0, 0}, up[3] = {0, 0, -1};
    // Facing +x makes -y the right side. Turning from there to straight up or down keeps that
    // axis, so a source at y = -100 stays right and one at y = +100 stays left. The facing (0, 0,
    // 2) shows that the length of the vector does not matter.
    struct Case {
        const char *what;
        std::vector<std::array<float, 3>> facings;  // in turn; the last one hears the sound
        float x, y;
        double left, right;
    } cases[] = {
        {"a fresh listener looking down: right is +x", {{0, 0, 1}}, 100, 0, 0, 1},
        {"looking down, -x is left", {{0, 0, 1}}, -200, 0, 0.5, 0},
        {"from facing +x (right -y) to looking up", {{1, 0, 0}, {0, 0, -1}}, 0, -100, 0, 1},
        {"from facing +x to looking down, +y is left", {{1, 0, 0}, {0, 0, 2}}, 0, 100, 1, 0},
        {"and back to a level facing", {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, 100, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mixer m;
        ASSERT_EQ(AudioSystemSet3dSettings(m.System(), 1, 0.0254f, 1), AUDIO_OK);
        // The facings have to be applied in order, because the axis that is kept comes from the
        // call before.
        for (const std::array<float, 3> &f : c.facings)
            ASSERT_EQ(AudioSystemSet3dListener(m.System(), 0, origin, origin, f.data(), up), AUDIO_OK);
        HAudioChannel ch = m.Play(m.Sound(Constant(64, 1, 20000), 1, 44100, k3d));
        const float pos[3] = {c.x, c.y, 0};
        ASSERT_EQ(AudioChannelSet3dMinMaxDistance(m.System(), ch, 100, 4000), AUDIO_OK);
        ASSERT_EQ(AudioChannelSet3dAttributes(m.System(), ch, pos, origin), AUDIO_OK);
        std::vector<i16> out = m.Render(4);
        EXPECT_NEAR(out[0], 20000 * c.left, 1.0);
        EXPECT_NEAR(out[1], 20000 * c.right, 1.0);
    }
    // A listener that faces nowhere is still refused.
    Mixer m;
    // Unlike a facing parallel to up, a zero vector gives no direction at all.
    const float none[3] = {0, 0, 0};
    EXPECT_EQ(AudioSystemSet3dListener(m.System(), 0, origin, origin, none, up), AUDIO_ERR_INVALID_PARAM);
}

TEST(AudioMix, ResamplingFollowsTheChannelFrequency) {
    Mixer m;
    std::vector<i16> ramp(100);
    for (int i = 0; i < 100; ++i)
        ramp[i] = (i16)(200 * i);
    HAudioChannel ch = m.Play(m.Sound(ramp, 1, 44100, kOnce));
    ASSERT_EQ(AudioChannelSetPan(m.System(), ch, -1), AUDIO_OK);
    // At a quarter of the rate each output frame moves a quarter of an input frame, so the ramp's
    // steps of 200 become steps of 50.
    ASSERT_EQ(AudioChannelSetFrequency(m.System(), ch, 44100 * 0.25f), AUDIO_OK);
    std::vector<i16> out = m.Render(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[2 * i], 50 * i);
    // The eight frames above moved the cursor by two input frames, so the next output is ramp[2] =
    // 400. At double rate the one after it is ramp[4] = 800.
    ASSERT_EQ(AudioChannelSetFrequency(m.System(), ch, 88200), AUDIO_OK);
    out = m.Render(2);
    EXPECT_EQ(out[0], 400);
    EXPECT_EQ(out[2], 800);
    float f = 0;
    EXPECT_EQ(AudioChannelSetFrequency(m.System(), ch, 0), AUDIO_ERR_INVALID_PARAM);
    // NaN compares false with every number, so a simple check for values at or below zero would
    // let it through.
    EXPECT_EQ(AudioChannelSetFrequency(m.System(), ch, NAN), AUDIO_ERR_INVALID_PARAM);
    // Too high a frequency is not an error: it is lowered to the maximum, as reading it back
    // shows.
    ASSERT_EQ(AudioChannelSetFrequency(m.System(), ch, 1e9f), AUDIO_OK);
    ASSERT_EQ(AudioChannelGetFrequency(m.System(), ch, &f), AUDIO_OK);
    EXPECT_EQ(f, AUDIO_MAX_CHANNEL_FREQUENCY);
}

TEST(AudioMix, LockGivesTwoPiecesWhenItWrapsAndUnlockWritesThem) {
    Mixer m;
    HAudioSound sound = m.Sound(Constant(50, 1, 0), 1, 44100, kLoop);  // 100 bytes
    void *p1 = nullptr, *p2 = nullptr;
    u32 b1 = 0, b2 = 0;
    // 40 bytes from offset 80 of 100 run past the end, so p1 covers the last 20 bytes (frames 40
    // to 49) and p2 the first 20 (frames 0 to 9).
    ASSERT_EQ(AudioSoundLock(sound, 80, 40, &p1, &p2, &b1, &b2), AUDIO_OK);
    EXPECT_EQ(b1, 20u);
    EXPECT_EQ(b2, 20u);
    ASSERT_TRUE(p1 && p2);
    void *q1, *q2;
    u32 c1, c2;
    // A sound takes one lock at a time, so a second one before the unlock is a state error.
    EXPECT_EQ(AudioSoundLock(sound, 0, 10, &q1, &q2, &c1, &c2), AUDIO_ERR_STATE);
    for (int i = 0; i < 10; ++i) {
        ((i16 *)p1)[i] = (i16)(1000 + i);
        ((i16 *)p2)[i] = (i16)(2000 + i);
    }
    ASSERT_EQ(AudioSoundUnlock(sound, p1, p2, b1, b2), AUDIO_OK);
    HAudioChannel ch = m.Play(sound);
    AudioChannelSetPan(m.System(), ch, -1);
    std::vector<i16> out = m.Render(50);
    for (int i = 0; i < 50; ++i) {
        // The second piece comes out first, as it lies at the start of the data, and the untouched
        // frames 10 to 39 stay zero.
        int want = i < 10 ? 2000 + i : i >= 40 ? 1000 + i - 40 : 0;
        ASSERT_EQ(out[2 * i], want) << "frame " << i;
    }

    // A lock inside the data has one piece; what the caller does not unlock is not written.
    ASSERT_EQ(AudioSoundLock(sound, 10, 20, &p1, &p2, &b1, &b2), AUDIO_OK);
    // Offset 10 is frame 5, so the two values written below go to frames 5 and 14.
    EXPECT_EQ(b1, 20u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b2, 0u);
    ((i16 *)p1)[0] = 7;
    ((i16 *)p1)[9] = 7;
    // Only the first 2 of the 20 locked bytes are handed back, so frame 5 becomes 7 and frame 14
    // keeps its zero.
    ASSERT_EQ(AudioSoundUnlock(sound, p1, nullptr, 2, 0), AUDIO_OK);
    // The looping channel has played exactly its 50 frames and is back at the start. Five more
    // bring it to the locked part, so out[0] is frame 5.
    m.Render(5);
    out = m.Render(15);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[2 * 9], 0);

    // An offset at the very end, an empty range and a range longer than the data are each refused.
    struct Bad {
        u32 offset, bytes;
    } bad[] = {{100, 1}, {0, 0}, {0, 101}};
    for (const Bad &b : bad)
        EXPECT_EQ(AudioSoundLock(sound, b.offset, b.bytes, &p1, &p2, &b1, &b2), AUDIO_ERR_INVALID_PARAM);
    ASSERT_EQ(AudioSoundLock(sound, 0, 4, &p1, &p2, &b1, &b2), AUDIO_OK);
    // Claims 8 bytes where 4 were locked.
    EXPECT_EQ(AudioSoundUnlock(sound, p1, nullptr, 8, 0), AUDIO_ERR_INVALID_PARAM);
    EXPECT_EQ(AudioSoundLock(sound, 0, 4, &p1, &p2, &b1, &b2), AUDIO_OK);  // the bad unlock ended it
    EXPECT_EQ(AudioSoundUnlock(sound, p1, nullptr, b1, 0), AUDIO_OK);
}

TEST(AudioMix, RefusesSoundsItCannotPlayAndPlaysWhileChannelsLast) {
    Mixer m;
    std::vector<i16> data(64);
    // The rates 7999 and 48001 are refused on either side of the accepted range. A length of 3 is
    // not a whole number of 4-byte stereo frames, and 4, a single frame, is enough. The oversized
    // length must be refused before any copying, since data holds only 128 bytes.
    struct Case {
        u32 mode;
        int channels, rate, format;
        u32 length;
        AudioResult result;
    } cases[] = {
        {kOnce, 3, 22050, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_FORMAT},
        {kOnce, 1, 7999, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_FORMAT},
        {kOnce, 1, 48001, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_FORMAT},
        {kOnce, 1, 22050, 1, 128, AUDIO_ERR_FORMAT},
        {kOnce, 2, 22050, AUDIO_FORMAT_PCM16, 3, AUDIO_ERR_INVALID_PARAM},
        {kOnce, 1, 22050, AUDIO_FORMAT_PCM16, AUDIO_MAX_SOUND_BYTES + 1, AUDIO_ERR_MEMORY},
        {kOnce | AUDIO_MODE_LOOP_ON, 1, 22050, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_INVALID_PARAM},
        {kOnce | AUDIO_MODE_3D, 1, 22050, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_INVALID_PARAM},
        {kOnce & ~AUDIO_MODE_RAW, 1, 22050, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_INVALID_PARAM},
        {kOnce | 0x4, 1, 22050, AUDIO_FORMAT_PCM16, 128, AUDIO_ERR_INVALID_PARAM},
        {kOnce, 2, 8000, AUDIO_FORMAT_PCM16, 4, AUDIO_OK},
    };
    for (const Case &c : cases) {
        AudioSoundInfo info{sizeof(info), c.length, c.channels, c.rate, c.format};
        HAudioSound sound = nullptr;
        EXPECT_EQ(AudioSoundCreate(m.System(), data.data(), c.mode, &info, &sound), c.result)
            << std::hex << c.mode << std::dec << " " << c.channels << " " << c.rate << " " << c.length;
        // A refused creation leaves no handle behind.
        EXPECT_EQ(sound != nullptr, c.result == AUDIO_OK);
    }

    HAudioSound sound = m.Sound(data, 1, 22050, kLoop);
    HAudioChannel ch;
    // Paused channels hold their slots just as sounding ones do, so this fills the mixer without
    // rendering.
    for (unsigned i = 0; i < AUDIO_MAX_CHANNELS; ++i)
        ASSERT_EQ(AudioSystemPlaySound(m.System(), -1, sound, TRUE, &ch), AUDIO_OK);
    EXPECT_EQ(AudioSystemPlaySound(m.System(), -1, sound, TRUE, &ch), AUDIO_ERR_NO_CHANNEL);
    // ch still held the last good handle, so the failed play has to overwrite it with None.
    EXPECT_EQ(ch, HAudioChannel::None);
    // A named channel is taken over.
    EXPECT_EQ(AudioSystemPlaySound(m.System(), 5, sound, TRUE, &ch), AUDIO_OK);
    EXPECT_EQ(AudioSystemPlaySound(m.System(), 128, sound, TRUE, &ch), AUDIO_ERR_INVALID_PARAM);
}

}  // namespace
