// Forms: loading form files, registering from code, binding children and their placements.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FramePriv.h"
#include "Tests/FrameTestHost.h"
#include "Tests/TestSupport.h"

namespace {

// A form file as the loader reads it: UTF-16LE with a byte-order mark.
void WriteFormFile(const std::string &path, const std::u16string &text) {
    // Binary mode keeps the stream from translating newline bytes, which would insert a byte
    // inside a two-byte unit and shift the rest of the text.
    std::ofstream out(path, std::ios::binary);
    const std::u16string whole = u"\uFEFF" + text;
    // Low byte first, so the mark U+FEFF lands in the file as FF FE whatever the byte order of the
    // machine.
    for (char16_t c : whole) {
        const char bytes[2] = {char(c & 0xFF), char(c >> 8)};
        out.write(bytes, 2);
    }
}

// A control line holds x, y, width, height, the letters and a smallest width and height; Pinned
// leaves the last pair out. Positions are relative to the form's DefSize, so a parent of another
// size moves or stretches the control.
const char16_t kForms[] =
    u"[Dialog]\r\n"
    u"DefSize = 400, 300\r\n"
    u"Corner = 10, 20, 80, 24, RB, 0, 0\r\n"
    u"Stretch = 10, 40, 380, 200, lrtb, 0, 0\r\n"
    u"Centre = 10, 20, 80, 24, , 0, 0\r\n"
    u"Pinned = 0, 0, 100, 20, SLT\r\n"
    u"Minimum = 10, 20, 80, 24, LT, 90, 30\r\n"
    u"TooWide = 70000, 0, 10, 10, LT, 0, 0\r\n"
    u"Negative = 0, 0, -4, 10, LT, 0, 0\r\n"
    u"[Sizeless]\r\n"
    u"Right = 0, 0, 10, 10, R\r\n"
    u"[Clash]\r\n"  // the two keys hash alike
    u"Key166082 = 1, 2, 30, 40, LT\r\n"
    u"Key168062 = 5, 6, 70, 80, LT\r\n";

// Every test starts with a fresh log queue, a form file on disk that is not loaded yet, and a
// parent frame 200 units wider and 200 taller than Dialog's DefSize. That difference makes the
// effect of the letters visible.
class FrameFormTest : public FrameTestHost {
protected:
    void SetUp() override {
        FrameTestHost::SetUp();
        m_log = LogQueueCreate(0);
        m_path = m_dir.File("forms.txt");
        WriteFormFile(m_path, kForms);
        m_parent = Make();
        const Coord2f pos = {100, 50}, size = {600, 500};
        FrameSetRect(m_parent, &pos, &size);
    }
    void TearDown() override {
        LogQueueDestroy(m_log);
        FrameTestHost::TearDown();
    }
    FrameId Child(const char16_t *key) { return FrameCreate(m_parent, 0, 0, FrameTestProc, nullptr, key); }
    // Reading empties the queue, so a call returns the errors since the previous call and also
    // serves to discard old ones. Messages of other severities are consumed and dropped.
    std::vector<std::string> Errors() {
        std::vector<std::string> out;
        unsigned severity;
        while (const char16_t *text = LogQueueRead(m_log, &severity))
            if (severity == LOG_TYPE_ERROR) {
                // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four
                // for its two units.
                char utf8[LOG_MAX_CHARS * 3];
                StrToUtf8(utf8, text, sizeof(utf8));
                out.push_back(utf8);
            }
        return out;
    }
    // x from the parent's left edge, y from its top edge down to the child's top, and the size.
    static std::vector<float> Placed(FrameId child) {
        Coord2f pos, size, view;
        FrameGetRect(child, &pos, &size, &view, nullptr);
        // Frame positions count upwards from the parent's bottom edge. Corner has pos.y 256 in a
        // parent 500 high, so its distance from the top is 500 - 256 - 24 = 220.
        return {pos.x, view.y - pos.y - size.y, size.x, size.y};
    }

    CTestDir m_dir;
    std::string m_path;
    FrameId m_parent = 0;
    LogQueue m_log = nullptr;
};

TEST_F(FrameFormTest, ControlsArePlacedByTheirLetters) {
    // The key STRETCH finds the control written as Stretch, as case does not count in keys.
    const FrameId corner = Child(u"Corner"), stretch = Child(u"STRETCH"), centre = Child(u"Centre");
    const FrameId pinned = Child(u"Pinned"), minimum = Child(u"Minimum");
    FrameLoadFormFile(TestU16(m_path).c_str());
    const std::vector<std::string> errors = Errors();
    // Sizeless gives two errors for the single letter R: the vertical axis has no letter, and that
    // placement needs a DefSize height too.
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Frame: Control 'TooWide' in form 'Dialog' has a value out of range; skipped.",
                          "Frame: Control 'Negative' in form 'Dialog' has a value out of range; skipped.",
                          "Control 'Right' in form 'Sizeless' requires a non-zero 'DefSize' width value",
                          "Control 'Right' in form 'Sizeless' requires a non-zero 'DefSize' height value",
                          "Frame: Control key 'Key168062' in form 'Clash' hashes to the same value as another key "
                          "in the same section."}));
    FrameApplyForm(m_parent, u"dialog");
    // Placements are read after a tick, once the frames have been laid out.
    Tick(16);
    // R and B keep the distance to the right and bottom edges: x = 10 + (600 - 400) = 210, y = 20
    // + (500 - 300) = 220.
    EXPECT_EQ(Placed(corner), (std::vector<float>{210, 220, 80, 24}));
    // Opposite letters together keep both margins, so the size takes the difference: 380 + 200 by
    // 200 + 200.
    EXPECT_EQ(Placed(stretch), (std::vector<float>{10, 40, 580, 400}));
    // Without letters the control moves by half the difference: 10 + 100 and 20 + 100.
    EXPECT_EQ(Placed(centre), (std::vector<float>{110, 120, 80, 24}));
    // The last pair, 90 by 30, wins over the smaller 80 by 24, and becomes the frame's default
    // size as well.
    EXPECT_EQ(Placed(minimum), (std::vector<float>{10, 20, 90, 30}));
    Coord2u def;
    FrameGetDefSize(minimum, &def);
    EXPECT_EQ(def.x, 90u);
    EXPECT_EQ(def.y, 30u);
    // S places against the screen, whatever the parent.
    Rect2f screen;
    FrameGetScreenRect(pinned, &screen);
    // The parent starts at x 100, so 0 here can't be relative to it. Screen y grows upwards, which
    // makes y1 the top edge.
    EXPECT_EQ(screen.x0, 0);
    EXPECT_EQ(screen.y1, 768);
    EXPECT_EQ(screen.x1, 100);

    // Refused controls bind nothing.
    const FrameId tooWide = Child(u"TooWide");
    // Applying binds the children that exist at that moment, so the form is applied again for the
    // new child.
    FrameApplyForm(m_parent, u"Dialog");
    EXPECT_EQ(FrameIdGetObject(tooWide)->form.ctlSpec, -1);

    // A second load reports every form and keeps the first.
    FrameLoadFormFile(TestU16(m_path).c_str());
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Frame: Form 'Dialog' hashes to same value as an existing form.",
                                                  "Frame: Form 'Sizeless' hashes to same value as an existing form.",
                                                  "Frame: Form 'Clash' hashes to same value as an existing form."}));
    Tick(16);
    EXPECT_EQ(Placed(corner), (std::vector<float>{210, 220, 80, 24}));

    // Of two keys with one hash the first keeps its control.
    const FrameId clash = Child(u"Key166082");
    FrameApplyForm(m_parent, u"Clash");
    Tick(16);
    EXPECT_EQ(Placed(clash), (std::vector<float>{1, 2, 30, 40}));
}

TEST_F(FrameFormTest, FormsFromCodeMatchChildCodes) {
    const FrameId coded = FrameCreate(m_parent, 0, 7, FrameTestProc, nullptr, nullptr);
    const int def[2] = {400, 300};
    // The first column is the child code, matched against the 7 given to FrameCreate; the rest
    // follows the order of a form file's line.
    const int controls[][8] = {{7, 10, 20, 80, 24, FORM_ANCHOR_R | FORM_ANCHOR_B, 0, 0}};
    // Registering also applies the form to the frame, so no FrameApplyForm call follows.
    FrameRegisterForm(m_parent, u"Coded", def, 1, controls);
    Tick(16);
    EXPECT_EQ(Placed(coded), (std::vector<float>{210, 220, 80, 24}));
    // A name registered again changes nothing.
    const int other[][8] = {{7, 0, 0, 10, 10, FORM_ANCHOR_L | FORM_ANCHOR_T, 0, 0}};
    FrameRegisterForm(m_parent, u"coded", def, 1, other);
    Tick(16);
    EXPECT_EQ(Placed(coded), (std::vector<float>{210, 220, 80, 24}));
}

TEST_F(FrameFormTest, AFormsDefSizeMeasuresTheFrameItIsAppliedTo) {
    FrameLoadFormFile(TestU16(m_path).c_str());
    const FrameId window = Make();
    Coord2f measured;
    FrameMeasureUnbounded(&measured, window);
    // A frame with no form and no children measures zero, so the 400 by 300 below comes from
    // DefSize alone.
    EXPECT_EQ(measured.x, 0);
    FrameApplyForm(window, u"Dialog");
    FrameMeasureUnbounded(&measured, window);
    EXPECT_EQ(measured.x, 400);
    EXPECT_EQ(measured.y, 300);
}

// The same files Tools/FormFiles.py check flags, by their prefix: a bad- file gets an error line.
// Their form names differ from file to file, since forms stay loaded.
TEST_F(FrameFormTest, TheCheckedFilesLoadWithErrorsOnlyWhenBad) {
    const std::string folder = TestDataPath("Frame");
    DIR *dir = opendir(folder.c_str());
    ASSERT_NE(dir, nullptr);
    unsigned files = 0;
    while (dirent *entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // The length test comes first because size() - 4 would wrap around for entries such as "."
        // and make substr throw.
        if (name.size() < 4 || name.substr(name.size() - 4) != ".txt")
            continue;
        // Form sources are UTF-8; these are ASCII.
        const std::string source = TestReadFile(folder + "/" + name);
        // Widening byte by byte is right for ASCII only; a multi-byte UTF-8 character would become
        // several wrong units.
        WriteFormFile(m_path, std::u16string(source.begin(), source.end()));
        Errors();
        FrameLoadFormFile(TestU16(m_path).c_str());
        // rfind at position 0 is a prefix test. Comparing the two booleans catches both a bad file
        // that loads silently and a good one that reports an error.
        EXPECT_EQ(!Errors().empty(), name.rfind("bad-", 0) == 0) << name;
        ++files;
    }
    closedir(dir);
    // Without this, a folder with no form files would pass without checking anything.
    EXPECT_GT(files, 5u);
}

TEST_F(FrameFormTest, MissingFileIsLogged) {
    FrameLoadFormFile(TestU16(m_dir.File("none.txt")).c_str());
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    // Only the start is compared, since the rest of the message depends on the test directory.
    EXPECT_EQ(errors[0].rfind("Frame: Failed to load form file ", 0), 0u);
}

}  // namespace

namespace {

TEST_F(FrameFormTest, AnUnknownFormIsLoggedOnceWhenAFormFileIsLoaded) {
    // Without a form file no form is known: nothing to report.
    FrameApplyForm(m_parent, u"Nowhere");
    EXPECT_TRUE(Errors().empty());
    FrameLoadFormFile(TestU16(m_path).c_str());
    // Discards the errors that the faulty controls in the form file produce on loading.
    Errors();
    for (int i = 0; i < 2; ++i) {
        FrameApplyForm(m_parent, u"Dialog");
        FrameApplyForm(m_parent, u"Nowhere");
        FrameApplyForm(m_parent, u"NOWHERE");  // the names' case does not count
    }
    // Four requests in two spellings give one line, with the spelling used first; the known form
    // Dialog adds none.
    EXPECT_EQ(Errors(), std::vector<std::string>{"Frame: missing form 'Nowhere'"});
}

}  // namespace
