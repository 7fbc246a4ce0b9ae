#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndUtility.h"
#include "Tests/TestSupport.h"

namespace snd_util_test {

u32 s_fakeMs;
u32 FakeMs() {
    return s_fakeMs;
}

// One section of a category file: its name and its keys with their values, as written.
struct Section {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> keys;
};

class SndUtilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_fakeMs = 100000;
        ExeTimeSetSourceForTest(FakeMs);
        SndUpdate();
    }
    void TearDown() override {
        SndResetForTest();
        ExeTimeSetSourceForTest(nullptr);
    }

    // Moves the engine clock on and runs one update (a fader pass when its interval passed).
    void Advance(u32 ms) {
        s_fakeMs += ms;
        SndUpdate();
    }

    // Writes a category file with the profile writer and returns its path.
    std::u16string WriteCategories(const std::vector<Section> &sections) {
        HProfile profile = ProfileCreate();
        for (const Section &section : sections)
            for (const auto &key : section.keys)
                ProfileSetString(profile, section.name.c_str(), key.first.c_str(), key.second.c_str(), 0);
        const std::u16string path = TestU16(m_dir.File("Categories.ini"));
        EXPECT_TRUE(ProfileSave(profile, path.c_str()));
        ExeFileWaitClosedForTest(path.c_str());
        HandleClose(profile);
        return path;
    }

    CTestDir m_dir;
    CTestLog m_log;
};

ISndCategory *Category(const char *name) {
    return SndGetCategory(SndNameKey(name));
}

// "" stands for no line.
std::vector<std::string> Lines(const std::string &line) {
    return line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line};
}

// Errors logged, without the debug lines of the engine's own calls.
std::vector<std::string> Errors(CTestLog &log) {
    std::vector<std::string> errors;
    for (std::string &line : log.Take())
        if (line.rfind("Sound: ", 0) == 0)
            errors.push_back(std::move(line));
    return errors;
}

TEST(SndMillibels, BothWays) {
    // 2000 x log10, truncated towards zero; below 0.01 silent.
    const struct {
        float linear;
        int millibels;
    } cases[] = {{0.0f, -10000}, {0.005f, -10000}, {0.0099f, -10000}, {0.01f, -4000},
                 {0.5f, -602},   {0.8f, -193},     {1.0f, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(SndLinearToMillibels(c.linear), c.millibels) << c.linear;

    const struct {
        int millibels;
        float linear;
    } back[] = {{0, 1.0f},       {-193, 0.80078f}, {-602, 0.50003f},
                {-2000, 0.1f},   {-4000, 0.01f},   {-10000, 0.00001f}};
    for (const auto &c : back)
        EXPECT_NEAR(SndMillibelsToLinear(c.millibels), c.linear, c.linear * 1e-4f) << c.millibels;

    EXPECT_DEATH(SndLinearToMillibels(1.01f), "volume <= 1.0f");
    EXPECT_DEATH(SndLinearToMillibels(-0.5f), "volume >= 0.0f");
}

TEST_F(SndUtilityTest, GroupVolumesAreStoredAsMillibels) {
    // Every group starts at the millibels of 0.8.
    for (unsigned type = 0; type < SND_NUM_TYPES; ++type)
        EXPECT_EQ(SndGetTypeVolume(type), -193) << type;

    const struct {
        float set;
        int millibels;
    } cases[] = {{0.005f, -10000}, {0.8f, -193}, {1.0f, 0}, {1.7f, 0}, {-0.3f, -10000}, {NAN, -10000}};
    for (const auto &c : cases) {
        SndSetVolume(SND_TYPE_MUSIC, c.set);
        EXPECT_EQ(SndGetTypeVolume(SND_TYPE_MUSIC), c.millibels) << c.set;
    }
    SndSetVolume(SND_TYPE_UI, 0.5f);
    EXPECT_NEAR(SndGetVolume(SND_TYPE_UI), 0.5f, 0.001f);
    SndSetVolume(SND_TYPE_UI, 1.0f);
    EXPECT_EQ(SndGetVolume(SND_TYPE_UI), 1.0f);
    EXPECT_DEATH(SndSetVolume(SND_NUM_TYPES, 0.5f), "\\(unsigned\\)type < arrsize\\(s_volume\\)");
}

TEST_F(SndUtilityTest, FadersFollowTheEngineClock) {
    SndSetVolume(SND_TYPE_EFFECT, 1.0f);
    SndSetVolume(SND_TYPE_UI, 1.0f);

    SndSetTypeScale(SND_TYPE_EFFECT, 0.5f, 1000);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_EFFECT), 0);  // moves only at a fader pass
    Advance(500);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_EFFECT), SndLinearToMillibels(0.75f));
    Advance(499);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_EFFECT), SndLinearToMillibels(0.5f + 0.5f / 1000));
    Advance(1000);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_EFFECT), -602);

    // A fade of 0 ms lands at the next fader pass, not before.
    SndSetTypeScale(SND_TYPE_UI, 0.0f, 0);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_UI), 0);
    Advance(1);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_UI), 0);
    Advance(40);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_UI), -10000);

    // A fade back from silence starts at silence.
    SndSetTypeScale(SND_TYPE_UI, 1.0f, 1000);
    Advance(100);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_UI), -2000);

    EXPECT_DEATH(SndSetTypeScale(SND_NUM_TYPES, 1.0f, 0), "type < SND_NUM_TYPES");
    EXPECT_DEATH(SndSetTypeScale(0, 1.5f, 0), "scale >= 0.0f && scale <= 1.0f");
}

// The master scale multiplies every group's fade; a fade begun under it starts where the group
// stands instead of jumping down by the master scale once more.
TEST_F(SndUtilityTest, MasterScaleAppliesAtTheNextPassAndFadesStartWhereTheyStand) {
    SndSetVolume(SND_TYPE_DIALOG, 1.0f);
    SndSetMasterScale(0.5f);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_DIALOG), 0);
    Advance(40);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_DIALOG), -602);

    SndSetTypeScale(SND_TYPE_DIALOG, 0.5f, 1000);
    Advance(40);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_DIALOG), SndLinearToMillibels(0.5f * 0.98f));
    Advance(1000);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_DIALOG), -1204);

    SndSetMasterScale(2.0f);  // limited to 1
    Advance(40);
    EXPECT_EQ(SndGetTypeVolume(SND_TYPE_DIALOG), -602);
}

TEST_F(SndUtilityTest, VolumeRule) {
    SndLoadCategories(WriteCategories({{u"loud", {{u"Volume", u"-500"}}}}).c_str());
    SndSetVolume(SND_TYPE_EFFECT, 0.5f);  // -602

    const struct {
        u32 flags;
        int handleVolume, volumeOffset;
        const char *category;
        int expected;
    } cases[] = {
        {SND_TYPE_EFFECT, 0, 0, nullptr, -602},
        {SND_TYPE_EFFECT, -100, -50, nullptr, -752},
        {SND_TYPE_EFFECT | SND_FLAG_CATEGORY, 0, 0, "loud", -1102},
        {SND_TYPE_EFFECT, 0, 0, "loud", -602},              // the key counts only with its flag
        {SND_TYPE_EFFECT, 0, 5000, nullptr, 0},             // above full
        {SND_TYPE_EFFECT, -9000, -2000, nullptr, -10000},   // below silent
        {SND_TYPE_EFFECT, -2147483647, -2147483647, nullptr, -10000},
        {SND_TYPE_EFFECT, 0, 2147483647, nullptr, 0},
    };
    for (const auto &c : cases) {
        SndPlayInfo info;
        info.flags = c.flags;
        info.handleVolume = c.handleVolume;
        info.volumeOffset = c.volumeOffset;
        info.category = c.category ? SndNameKey(c.category) : 0;
        EXPECT_EQ(SndComputeVolume(&info), c.expected) << c.handleVolume << " " << c.volumeOffset;
    }

    // The default category stands in for an unknown key (it has no section: volume 0).
    SndPlayInfo unknown;
    unknown.flags = SND_TYPE_EFFECT | SND_FLAG_CATEGORY;
    unknown.category = SndNameKey("nosuch");
    EXPECT_EQ(SndComputeVolume(&unknown), -602);

    // Inactive without global focus: silent; with it, or active again: the real volume.
    SndPlayInfo plain;
    plain.flags = SND_TYPE_EFFECT;
    SndSetActive(FALSE);
    EXPECT_EQ(SndComputeVolume(&plain), -10000);
    SndSetGlobalFocus(TRUE);
    EXPECT_EQ(SndComputeVolume(&plain), -602);
    SndSetGlobalFocus(FALSE);
    EXPECT_EQ(SndComputeVolume(&plain), -10000);
    SndSetActive(TRUE);
    EXPECT_EQ(SndComputeVolume(&plain), -602);
}

TEST_F(SndUtilityTest, CategoryFile) {
    const std::u16string path = WriteCategories({
        {u"music",
         {{u"Volume", u"-300"},
          {u"Effects", u"-2000"},
          {u"MinSounds", u"2"},
          {u"MaxSounds", u"6"},
          {u"SoundType", u"3"},
          {u"3DMode", u"1"}}},
        // Only lower-case letters make the key: this one is the key of "ialog".
        {u"Dialog", {{u"Volume", u"-100"}}},
        {u"toolongx", {{u"Volume", u"-900"}}},
        {u"sevench", {{u"Mute", u"1"}}},
        // A unit beyond ASCII is no letter of the key, whatever its low byte.
        {u"\u0161ong", {{u"Volume", u"-700"}}},
    });
    SndLoadCategories(path.c_str());
    EXPECT_EQ(Errors(m_log),
              std::vector<std::string>{"Sound: Category name 'toolongx' is longer than seven characters"});

    ISndCategory *music = Category("music");
    EXPECT_EQ(music->GetVolume(), -300);
    EXPECT_EQ(music->GetEffects(), -2000);
    EXPECT_EQ(music->GetCurrentLimit(), 6);
    EXPECT_EQ(music->GetSoundType(), 3);
    EXPECT_EQ(music->Get3dMode(), 1);
    EXPECT_EQ(music->GetSolo(), 0);
    EXPECT_STREQ(music->GetName(), "music");

    // Defaults of a section that names nothing.
    ISndCategory *dialog = Category("ialog");
    EXPECT_STREQ(dialog->GetName(), "Dialog");
    EXPECT_EQ(dialog->GetVolume(), -100);
    EXPECT_EQ(dialog->GetEffects(), -10000);
    EXPECT_EQ(dialog->GetCurrentLimit(), 8);
    EXPECT_EQ(dialog->GetSoundType(), 0);

    EXPECT_EQ(Category("sevench")->GetMute(), 1);
    EXPECT_EQ(Category("sevench")->GetCurrentLimit(), 0);
    EXPECT_STREQ(Category("ong")->GetName(), "?ong");
    EXPECT_EQ(Category("ong")->GetVolume(), -700);

    // The file has no default section: the default category is made with every value 0, so
    // sounds that name no known category have no voice. The skipped section is such a one.
    ISndCategory *fallback = SndGetCategory(SND_CATEGORY_DEFAULT);
    EXPECT_EQ(Category("toolongx"), fallback);
    EXPECT_EQ(Category("nosuch"), fallback);
    EXPECT_EQ(fallback->GetCurrentLimit(), 0);
    EXPECT_EQ(fallback->GetEffects(), 0);
    EXPECT_STREQ(fallback->GetName(), "");
    SndUpdateCategoryLimitsAt(1.0f);
    EXPECT_EQ(fallback->GetCurrentLimit(), 0);

    // Playing counts.
    music->AddPlaying();
    music->AddPlaying();
    music->RemovePlaying();
    EXPECT_EQ(music->GetNumPlaying(), 1);
    music->RemovePlaying();
    EXPECT_DEATH(music->RemovePlaying(), "m_playing > 0");
}

// Values the engine cannot carry are replaced, each with a line that names the section.
TEST_F(SndUtilityTest, CategoryFileValuesAreBounded) {
    const struct {
        const char16_t *key, *value;
        int soundType, mode3d, minSounds, maxSounds;
        const char *logged;
    } cases[] = {
        {u"SoundType", u"5", 0, 0, 4, 8, "Sound: Category 'cat' has SoundType 5 outside 0..4; using 0"},
        {u"SoundType", u"-1", 0, 0, 4, 8, "Sound: Category 'cat' has SoundType -1 outside 0..4; using 0"},
        {u"SoundType", u"4", 4, 0, 4, 8, ""},
        {u"3DMode", u"3", 0, 0, 4, 8, "Sound: Category 'cat' has 3DMode 3 outside 0..2; using 0"},
        {u"3DMode", u"2", 0, 2, 4, 8, ""},
        {u"MaxSounds", u"1000", 0, 0, 4, 256,
         "Sound: Category 'cat' has MinSounds 4 and MaxSounds 1000; using 4 and 256"},
        {u"MaxSounds", u"-3", 0, 0, 0, 0,
         "Sound: Category 'cat' has MinSounds 4 and MaxSounds -3; using 0 and 0"},
        {u"MaxSounds", u"2", 0, 0, 2, 2,
         "Sound: Category 'cat' has MinSounds 4 and MaxSounds 2; using 2 and 2"},
        {u"MinSounds", u"-1", 0, 0, 0, 8,
         "Sound: Category 'cat' has MinSounds -1 and MaxSounds 8; using 0 and 8"},
        {u"MaxSounds", u"256", 0, 0, 4, 256, ""},
    };
    for (const auto &c : cases) {
        SndLoadCategories(WriteCategories({{u"cat", {{c.key, c.value}}}}).c_str());
        ISndCategory *category = Category("cat");
        EXPECT_EQ(category->GetSoundType(), c.soundType) << c.logged;
        EXPECT_EQ(category->Get3dMode(), c.mode3d) << c.logged;
        EXPECT_EQ(category->GetCurrentLimit(), c.maxSounds) << c.logged;
        SndUpdateCategoryLimitsAt(0.0f);
        EXPECT_EQ(category->GetCurrentLimit(), c.minSounds) << c.logged;
        EXPECT_EQ(Errors(m_log), Lines(c.logged));
        SndDeleteCategories();
    }
}

// Without a file, categories made on demand get 4 to 12 voices; a file that cannot be read counts
// as none, logged with the path or, for an archive file, its id.
TEST_F(SndUtilityTest, MissingCategoryFile) {
    EXPECT_EQ(Category("early")->GetCurrentLimit(), 8);
    SndUpdateCategoryLimitsAt(1.0f);
    EXPECT_EQ(Category("early")->GetCurrentLimit(), 12);
    SndUpdateCategoryLimitsAt(0.0f);
    EXPECT_EQ(Category("early")->GetCurrentLimit(), 4);
    EXPECT_EQ(Category("early")->GetEffects(), 0);

    char16_t archivePath[3];
    FileMakeArchivePath(0x2AC57, archivePath);
    const std::u16string missing = TestU16(m_dir.File("Missing.ini"));
    // Files without a single section: nothing to go by, as when there is no file.
    const std::u16string empty = TestU16(m_dir.File("Empty.ini"));
    TestWriteFile(m_dir.File("Empty.ini"), "");
    const std::u16string binary = TestU16(m_dir.File("Binary.ini"));
    TestWriteFile(m_dir.File("Binary.ini"), std::string("\x00\x01\x02\xff\x10\x00", 6));
    const struct {
        const char16_t *path;
        std::string logged;
    } cases[] = {
        {nullptr, ""},
        {u"", ""},
        {archivePath, "Sound: Failed to load category init file 0x02ac57"},
        {missing.c_str(), "Sound: Failed to load category init file " + m_dir.File("Missing.ini")},
        {empty.c_str(), "Sound: Failed to load category init file " + m_dir.File("Empty.ini")},
        {binary.c_str(), "Sound: Failed to load category init file " + m_dir.File("Binary.ini")},
    };
    for (const auto &c : cases) {
        SndDeleteCategories();
        SndLoadCategories(c.path);
        EXPECT_EQ(Errors(m_log), Lines(c.logged));
        EXPECT_EQ(SndGetCategory(SND_CATEGORY_DEFAULT)->GetCurrentLimit(), 8) << c.logged;
        EXPECT_EQ(Category("music")->GetVolume(), 0) << c.logged;
    }
}

// A solo category leaves every category without Solo no voice, also ones made later on demand;
// the flag stays when a later file has no solo category.
TEST_F(SndUtilityTest, SoloAndMuteSilenceCategories) {
    SndLoadCategories(WriteCategories({
                                          {u"voice", {{u"Solo", u"1"}}},
                                          {u"music", {{u"Volume", u"0"}}},
                                          {u"quiet", {{u"Solo", u"1"}, {u"Mute", u"1"}}},
                                      })
                          .c_str());
    SndUpdateCategoryLimits();
    EXPECT_EQ(Category("voice")->GetCurrentLimit(), 8);
    EXPECT_EQ(Category("music")->GetCurrentLimit(), 0);
    EXPECT_EQ(Category("quiet")->GetCurrentLimit(), 0);

    SndLoadCategories(nullptr);
    ISndCategory *later = SndFindOrCreateCategory(SndNameKey("later"));
    EXPECT_EQ(later->GetCurrentLimit(), 8);
    SndUpdateCategoryLimits();
    EXPECT_EQ(later->GetCurrentLimit(), 0);
    EXPECT_EQ(Category("voice")->GetCurrentLimit(), 8);
}

// The limit follows the headroom between MinSounds and MaxSounds, rounded halves to even, and
// moves only by more than one voice.
TEST_F(SndUtilityTest, LimitsFollowTheHeadroom) {
    SndLoadCategories(WriteCategories({{u"amb", {{u"MinSounds", u"4"}, {u"MaxSounds", u"8"}}}}).c_str());
    ISndCategory *amb = Category("amb");
    const struct {
        float headroom;
        int limit;
    } steps[] = {{1.0f, 8}, {0.5f, 6}, {0.75f, 6}, {0.625f, 6}, {1.0f, 8}, {0.125f, 4}, {0.0f, 4}};
    for (const auto &step : steps) {
        SndUpdateCategoryLimitsAt(step.headroom);
        EXPECT_EQ(amb->GetCurrentLimit(), step.limit) << step.headroom;
    }
}

}  // namespace snd_util_test
