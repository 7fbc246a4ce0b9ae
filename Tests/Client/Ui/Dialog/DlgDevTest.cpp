// The developer dialogs: the 3-D sound sliders into the engine, and the text-style sheet's lines.
#include <gtest/gtest.h>

#include <stdio.h>

#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Dialog/DlgDev.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace DlgDevTest {

// Casts each unit to char, which keeps ASCII text intact and nothing wider. A null pointer ends
// the loop at once and gives an empty string.
std::string Narrow(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s)
        out += char(*s);
    return out;
}

// The counterpart of Narrow: one byte becomes one unit, so it suits ASCII names and would not
// decode UTF-8.
std::u16string Wide(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// Reads the text as displayed, not the coded form behind it. An empty result is turned into an
// empty string before Ptr() is touched.
std::string LabelText(FrameId frame) {
    TArray<char16_t> text;
    CtlTextGetText(frame, &text);
    return text.Count() ? Narrow(text.Ptr()) : std::string();
}

// The slider values live outside the dialog and the sound log outside the fixture, so both are
// reset on either side of a test. Otherwise the first labels a test reads would depend on the test
// before it.
class DlgDevSoundTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        DlgDevSoundResetForTest();
        SndResetForTest();
        SndSetDeviceTypeForTest(3);
        SndInitialize(1);
        // Taking the log empties it. The lines written while the engine starts are dropped here,
        // so that Params sees what the dialog sends.
        SndTakeLog();
    }
    void TearDown() override {
        // The dialog goes before the engine and its values are reset, and before the host that
        // owns its parent frame is torn down. After Close the id is 0 and this step is skipped.
        if (m_dialog)
            FrameDestroy(m_dialog);
        SndResetForTest();
        DlgDevSoundResetForTest();
        CtlTestHost::TearDown();
    }
    FrameId Open() {
        m_dialog = FrameCreate(m_parent, 0x20, 16, DlgDevSoundProc, nullptr, nullptr);
        EXPECT_NE(m_dialog, 0u);
        return m_dialog;
    }
    void Close() {
        FrameDestroy(m_dialog);
        // Clearing the id stops TearDown from destroying the same frame a second time.
        m_dialog = 0;
    }
    std::string Label(u32 code) const { return LabelText(FrameGetChild(m_dialog, code)); }
    // Plays the part of a slider reporting a change, with the value carried in the data pointer.
    // The cast through intptr_t keeps the sign, which the category value of -1200 needs. The
    // slider control itself is not moved. A failed assertion leaves this helper but not the
    // calling test.
    void Slide(u32 code, i32 value) {
        const FrameId slider = FrameGetChild(m_dialog, code);
        ASSERT_NE(slider, 0u) << code;
        FrameNotify(slider, CTL_SLIDER_NOTIFY_CHANGE, reinterpret_cast<void *>(intptr_t(value)), nullptr);
    }
    // Takes the whole log and keeps the lines that begin with SndSet3dParams; the rest are
    // discarded. Since taking empties the log, a second call returns just what was sent since the
    // first, and an empty result means the engine was not told anything.
    static std::vector<std::string> Params() {
        std::vector<std::string> out;
        for (const std::string &line : SndTakeLog())
            if (line.rfind("SndSet3dParams", 0) == 0)
                out.push_back(line);
        return out;
    }

    FrameId m_dialog = 0;
};

TEST_F(DlgDevSoundTest, SlidersSetTheEngineAndTheirLabelsAndOutliveTheDialog) {
    Open();
    EXPECT_EQ(Label(2), "1.50");
    EXPECT_EQ(Label(5), "30%");
    EXPECT_EQ(Label(8), "400%");
    EXPECT_EQ(Label(11), "40'");
    // Both default distances are worked out from the sliders: 30% of 40' is 12', and 400% of 40'
    // is 160'.
    EXPECT_EQ(Label(DLG_DEV_SOUND_DEF_MIN), "DefMinDist: 12.00'");
    EXPECT_EQ(Label(DLG_DEV_SOUND_DEF_MAX), "DefMaxDist: 160.00'");
    EXPECT_TRUE(Params().empty());

    // Fall-off 150 reaches the engine as 1.5, the distances as fractions, the default times 12.
    Slide(DlgDevSoundSlider(1), 50);
    // One slider moved, yet the call carries all four parameters. The last is 40' times 12, or
    // 480. The minimum label follows as well: 50% of 40' is 20'.
    EXPECT_EQ(Params(), std::vector<std::string>{"SndSet3dParams(1.5, 0.5, 4, 480)"});
    EXPECT_EQ(Label(5), "50%");
    EXPECT_EQ(Label(DLG_DEV_SOUND_DEF_MIN), "DefMinDist: 20.00'");
    // The default distance (3) is moved before the maximum (2), so the log shows which argument
    // belongs to which slider: 100 times 12 gives 1200 in the second line, and 1000% gives 10 in
    // the third.
    Slide(DlgDevSoundSlider(0), 275);
    Slide(DlgDevSoundSlider(3), 100);
    Slide(DlgDevSoundSlider(2), 1000);
    EXPECT_EQ(Params(), (std::vector<std::string>{"SndSet3dParams(2.75, 0.5, 4, 480)",
                                                  "SndSet3dParams(2.75, 0.5, 4, 1200)",
                                                  "SndSet3dParams(2.75, 0.5, 10, 1200)"}));
    EXPECT_EQ(Label(2), "2.75");
    EXPECT_EQ(Label(8), "1000%");
    EXPECT_EQ(Label(11), "100'");
    // The same sums with the new default of 100': 50% gives 50' and 1000% gives 1000'.
    EXPECT_EQ(Label(DLG_DEV_SOUND_DEF_MIN), "DefMinDist: 50.00'");
    EXPECT_EQ(Label(DLG_DEV_SOUND_DEF_MAX), "DefMaxDist: 1000.00'");

    // A category keeps its value and shows it; the engine hears nothing of it.
    const u32 last = DLG_DEV_SOUND_CATEGORIES - 1;
    Slide(DlgDevSoundCategorySlider(last), -1200);
    EXPECT_EQ(Label(DlgDevSoundCategorySlider(last) + 1), "-1200");
    EXPECT_EQ(DlgDevSoundGetValues().category[last], -1200);
    EXPECT_TRUE(Params().empty());

    // The next opening shows the same values.
    Close();
    // The sliders are new frames here, and Slide never moved the old ones, so 275 and -1200 can
    // come only from the values kept outside the dialog.
    Open();
    EXPECT_EQ(CtlSliderGetValue(FrameGetChild(m_dialog, DlgDevSoundSlider(0))), 275);
    EXPECT_EQ(CtlSliderGetValue(FrameGetChild(m_dialog, DlgDevSoundCategorySlider(last))), -1200);
    EXPECT_EQ(Label(DlgDevSoundCategorySlider(last) + 1), "-1200");
    EXPECT_EQ(Label(DLG_DEV_SOUND_DEF_MAX), "DefMaxDist: 1000.00'");
}

// The count is 4 groups of 3 controls, the 2 default-distance labels and 23 categories of 3
// controls: 12 + 2 + 69 = 83. The codes run from 0 without a gap, and the first code past the end
// must have no child.
TEST_F(DlgDevSoundTest, EightyThreeControlsPlacedByTheFormInCode) {
    Open();
    for (u32 code = 0; code < DLG_DEV_SOUND_CONTROLS; ++code)
        EXPECT_NE(FrameGetChild(m_dialog, code), 0u) << code;
    EXPECT_EQ(FrameGetChild(m_dialog, DLG_DEV_SOUND_CONTROLS), 0u);
    const char *names[] = {"default", "fires", "watfall", "shrine", "skillb", "skills", "skillw", "axehit",
                           "hamhit", "swohit", "arrhit", "maghit", "woosh", "plyvoc", "monvoc", "ambloop",
                           "ambone", "feet", "chamhit", "caxehit", "cmaghit", "carrhit", "speech"};
    // The loop below indexes names by category, so a category added without a name here has to
    // stop the build rather than read past the array.
    static_assert(std::size(names) == DLG_DEV_SOUND_CATEGORIES);
    for (u32 c = 0; c < DLG_DEV_SOUND_CATEGORIES; ++c) {
        EXPECT_STREQ(DlgDevSoundCategoryName(c), names[c]);
        EXPECT_EQ(DlgDevSoundCategoryKey(c), SndNameKey(names[c]));
        TArray<char16_t> coded;
        // A category's name label has the code before its slider. The coded text is compared,
        // which shows that the name goes in as a literal parameter.
        CtlTextGetCodedText(FrameGetChild(m_dialog, DlgDevSoundCategorySlider(c) - 1), &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()), std::u16string(TextEncode(8, TEXT_PARAM_LITERAL_1, Wide(names[c]).c_str(), 0)));
        EXPECT_EQ(CtlSliderGetValue(FrameGetChild(m_dialog, DlgDevSoundCategorySlider(c))), 0);
    }

    Place(m_dialog, 0, 0, 404, 666);
    Tick(16);
    // Looks the child up afresh and returns its position as first and its size as second. It is
    // called after the dialog has been given its size and a tick has run.
    const auto rect = [&](u32 code) {
        Coord2f pos, size;
        FrameGetRect(FrameGetChild(m_dialog, code), &pos, &size, nullptr, nullptr);
        return std::pair<Coord2f, Coord2f>(pos, size);
    };
    // The four groups side by side 96 units apart, each a column of label, slider and value.
    for (u32 g = 0; g < DLG_DEV_SOUND_GROUPS; ++g) {
        // Groups take three codes apiece, so g * 3 is the label of group g and the next code is
        // its slider. The absolute differences below leave open which way the y axis runs.
        EXPECT_FLOAT_EQ(rect(g * 3).first.x - rect(0).first.x, 96.0f * float(g)) << g;
        EXPECT_FLOAT_EQ(rect(g * 3 + 1).first.x, rect(g * 3).first.x) << g;
        EXPECT_FLOAT_EQ(std::abs(rect(g * 3 + 1).first.y - rect(g * 3).first.y), 24.0f) << g;
    }
    // A category a row, 24 units high, in one column of sliders.
    for (u32 c = 1; c < DLG_DEV_SOUND_CATEGORIES; ++c) {
        const u32 slider = DlgDevSoundCategorySlider(c), above = DlgDevSoundCategorySlider(c - 1);
        EXPECT_FLOAT_EQ(rect(slider).first.x, rect(above).first.x) << c;
        EXPECT_FLOAT_EQ(std::abs(rect(slider).first.y - rect(above).first.y), 24.0f) << c;
        EXPECT_FLOAT_EQ(rect(slider).second.y, 24.0f) << c;
    }
}

// The sound engine runs threads: the death test forks a fresh process.
class DlgDevSoundFresh : public DlgDevSoundTest {};

TEST_F(DlgDevSoundFresh, OneSoundDialogAtATime) {
    // The first dialog stays open while the second is attempted. EXPECT_EXIT makes that attempt in
    // a child process, so its exit with code 1 does not end the test run, and the pattern is
    // matched against what the child wrote to stderr. In the parent m_dialog still names the first
    // dialog, which Close then releases.
    Open();
    EXPECT_EXIT(FrameCreate(m_parent, 0x20, 18, DlgDevSoundProc, nullptr, nullptr), testing::ExitedWithCode(1),
                "s_instance");
    // Closed, it opens again.
    Close();
    Open();
}

// ---- text-style sheet -----------------------------------------------------------------------------------
std::string Height(u32 style) {
    // The height is asked of the engine rather than written into the expected text. One decimal is
    // the format the description uses.
    char text[32];
    snprintf(text, sizeof(text), "%.1f", double(FrameTextStyleGetHeight(style)));
    return text;
}

// The dialog chrome reads a flag preference.
class DlgDevTextTest : public CtlTestHost {
protected:
    void SetUp() override {
        // Preferences are reset and initialised before a test creates the dialog, because its
        // chrome reads one of them.
        CtlTestHost::SetUp();
        PrefResetForTest();
        PrefInitialize();
    }
    void TearDown() override {
        if (m_dialog)
            FrameDestroy(m_dialog);
        PrefResetForTest();
        CtlTestHost::TearDown();
    }
    // Returns the frame that holds the samples, not the dialog. The dialog's view child is asked
    // for its page through the message's result pointer; list stays 0 if no page comes back, and
    // the expectation reports it.
    FrameId OpenList() {
        m_dialog = FrameCreate(m_parent, 0, 17, DlgDevTextProc, nullptr, u"DevText");
        EXPECT_NE(m_dialog, 0u);
        FrameId list = 0;
        FrameSendMsg(FrameGetChild(m_dialog, DLG_DEV_TEXT_CHILD_VIEW), CTL_VIEW_MSG_GET_PAGE, nullptr, &list);
        EXPECT_NE(list, 0u);
        return list;
    }
    FrameId m_dialog = 0;
};

// The list's child codes carry the layout: style s has its sample at 2 * s and its description at
// 2 * s + 1, and the colours follow from DLG_DEV_TEXT_FIRST_COLOR.
TEST_F(DlgDevTextTest, EveryStyleHasASampleAndItsDescriptionThenTheNamedColours) {
    const FrameId list = OpenList();
    EXPECT_TRUE(FrameHasClass(m_dialog, UiCtlDlgProc));
    for (u32 style = 0; style < DLG_DEV_TEXT_STYLES; ++style) {
        const FrameId sample = FrameGetChild(list, 2 * style);
        ASSERT_NE(sample, 0u) << style;
        EXPECT_EQ(FrameGetTextStyle(sample), style);
        ASSERT_NE(FrameGetChild(list, 2 * style + 1), 0u) << style;
    }
    // Written out from the style table by hand.
    const struct {
        u32 style;
        std::string lines;
    } rows[] = {
        {0, "    * Style: BODY (0)\n    * Font: BODY (0)\n    * Effects: 0\n"
            "    * Color (RGB): 0xF0F0F0 (240, 240, 240)\n"},
        {3, "    * Style: CONTROL (3)\n    * Font: BODY (0)\n    * Effects: 0x42 (Hotkey, Shadow Soft)\n"
            "    * Color (RGB): 0xFFEAB8 (255, 234, 184)\n"},
        {9, "    * Style: BANNER_SUB (9)\n    * Font: BANNER_SUB (6)\n    * Effects: 0x10 (Shadow)\n"
            "    * Color (RGB): 0xEBD7A0 (235, 215, 160)\n"},
        {13, "    * Style: ? (13)\n    * Font: HEADER_1 (3)\n    * Effects: 0\n"
             "    * Color (RGB): 0x000A20 (0, 10, 32)\n"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(LabelText(FrameGetChild(list, 2 * row.style + 1)),
                  row.lines + "    * Height: " + Height(row.style) + "\n\n")
            << row.style;
    for (u32 i = 0; i < DLG_DEV_TEXT_COLORS; ++i) {
        const FrameId item = FrameGetChild(list, DLG_DEV_TEXT_FIRST_COLOR + i);
        ASSERT_NE(item, 0u) << i;
        EXPECT_EQ(FrameGetTextStyle(item), 9u);
    }
    TArray<char16_t> coded;
    // Colour 14 is looked at closely: its name is shown inside a colour tag that uses the same
    // name, so the line appears in the colour it names.
    CtlTextMlGetCodedText(FrameGetChild(list, DLG_DEV_TEXT_FIRST_COLOR + 14), &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()),
              std::u16string(TextEncode(8, TEXT_PARAM_LITERAL_1, u"<c=@Warning>@Warning</c>", 0)));
    EXPECT_EQ(FrameGetChild(list, DLG_DEV_TEXT_FIRST_COLOR + DLG_DEV_TEXT_COLORS), 0u);
}

// Needs no fixture, since DlgDevTextDescribe works from its arguments alone.
TEST(DlgDevText, DescriptionsNameEveryStyleFontAndEffectBit) {
    // Cuts the effects out of the full description. The 9 is the length of "Effects: ", and the
    // cut ends at the line break.
    const auto effects = [](u32 bits) {
        const std::string all = Narrow(DlgDevTextDescribe(0, 0, bits, 0, 0).c_str());
        const size_t at = all.find("Effects: ") + 9;
        return all.substr(at, all.find('\n', at) - at);
    };
    EXPECT_EQ(effects(0), "0");
    EXPECT_EQ(effects(0x1FF), "0x1ff (Bold, Hotkey, Inverse, Outline, Shadow, Shadow Inverse, Shadow Soft, "
                              "Strikeout, Underline)");
    EXPECT_EQ(effects(0x120), "0x120 (Shadow Inverse, Underline)");
    // Bits above 0x100 have no name. They add a single question mark after the names that are
    // known, and stand alone as one when no named bit is set.
    EXPECT_EQ(effects(0x201), "0x201 (Bold, ?)");
    EXPECT_EQ(effects(0x80000000u), "0x80000000 (?)");

    const char *styles[] = {"BODY",     "BODY_EMPHASIS", "BODY_DEEMPHASIS", "CONTROL",    "CONTROL_DISABLED",
                            "CONTROL_HIGHLIGHT", "TITLEBAR", "HEADER_1", "HEADER_2", "BANNER_SUB", "BANNER",
                            "CINECAPTION", "?", "?"};
    const char *fonts[] = {"BODY",     "BODY_EMPHASIS", "TITLEBAR", "HEADER_1", "HEADER_2",
                           "CINECAPTION", "BANNER_SUB", "BANNER", "?", "?"};
    for (u32 s = 0; s < std::size(styles); ++s) {
        // The last entry stands for an index far outside the table. 0xFFFFFFFF is printed as a
        // signed number, so the line ends in (-1).
        const u32 index = s == 13 ? 0xFFFFFFFFu : s;
        const std::string line = Narrow(DlgDevTextDescribe(index, 0, 0, 0, 0).c_str());
        EXPECT_EQ(line.substr(0, line.find('\n')), "    * Style: " + std::string(styles[s]) + " (" +
                                                       std::to_string(int(index)) + ")");
    }
    for (u32 f = 0; f < std::size(fonts); ++f) {
        // Entry 8 is the first index past the named fonts, and the last entry is replaced by 100
        // to try one well beyond them.
        const u32 index = f == 9 ? 100 : f;
        const std::string all = Narrow(DlgDevTextDescribe(0, index, 0, 0, 0).c_str());
        const size_t at = all.find("    * Font: ");
        EXPECT_EQ(all.substr(at, all.find('\n', at) - at),
                  "    * Font: " + std::string(fonts[f]) + " (" + std::to_string(index) + ")");
    }
    // The five arguments together, with values unlike one another so that a swap would show.
    // 0x001547 splits into 0x00, 0x15 and 0x47, which are 0, 21 and 71.
    EXPECT_EQ(Narrow(DlgDevTextDescribe(14, 4, 0, 0x001547, 12.3f).c_str()),
              "    * Style: ? (14)\n    * Font: HEADER_2 (4)\n    * Effects: 0\n"
              "    * Color (RGB): 0x001547 (0, 21, 71)\n    * Height: 12.3\n\n");
}

}  // namespace DlgDevTest
