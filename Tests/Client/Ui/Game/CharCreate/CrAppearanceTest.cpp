// The appearance pickers and the body-scale page on a creation context of their own, with the
// composite fixture's part lists: arrow navigation, the cells' views and grid, stale cells refilled
// one a tick, the active picker following the mouse with the arrow keys, and the body-scale slider
// with its range and its place beside the preview character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Ui/Game/CharCreate/CrAppearance.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/CharCreate/CrBodyScale.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiScreen.h"
#include "Engine/Controls/CtlSlider.h"
#include "Tests/Client/Ui/Shared/UiSharedFixture.h"
#include "Tests/TestSupport.h"

namespace cr_appearance_test {

TEST(CrAppearancePickNavigate, ArrowKeysStayWithinTheChoices) {
    struct Row {
        u32 key;
        int current, count, expected;
    };
    const Row rows[] = {
        {CR_PICK_KEY_DOWN, 5, 6, 1},   // past the last row: the same column in the first
        {CR_PICK_KEY_DOWN, 1, 6, 5},
        {CR_PICK_KEY_DOWN, 2, 6, 2},   // the column has one row
        {CR_PICK_KEY_UP, 1, 6, 5},     // above the first row: the column's last
        {CR_PICK_KEY_UP, 2, 6, 2},
        {CR_PICK_KEY_UP, 5, 6, 1},
        {CR_PICK_KEY_LEFT, 0, 6, 5},
        {CR_PICK_KEY_LEFT, 3, 6, 2},
        {CR_PICK_KEY_RIGHT, 5, 6, 0},
        {CR_PICK_KEY_RIGHT, 4, 6, 5},
        {CR_PICK_KEY_UP, 3, 16, 15},
        {CR_PICK_KEY_DOWN, 13, 16, 1},
        {CR_PICK_KEY_DOWN, 3, 0, 3},   // no choices: nothing changes
        {CR_PICK_KEY_LEFT, 0, 0, 0},
        {CR_PICK_KEY_DOWN, 0, 1, 0},
        {CR_PICK_KEY_UP, 0, 1, 0},
        {CR_PICK_KEY_LEFT, 0, 1, 0},
        {CR_PICK_KEY_RIGHT, 0, 1, 0},
        {CR_PICK_KEY_RIGHT, 37, 6, 0},  // a current outside the choices counts from the last
        {CR_PICK_KEY_UP, -3, 6, 4},     // ... or the first
        {9, 2, 6, 2},                   // another key
    };
    for (const Row &row : rows)
        EXPECT_EQ(CrAppearancePickNavigate(row.key, row.current, row.count), row.expected)
            << "key " << row.key << " from " << row.current << " of " << row.count;
    // Whatever the list gives, the result is a choice.
    for (int count = 1; count <= 21; ++count)
        for (int current = -1; current <= count; ++current)
            for (u32 key = CR_PICK_KEY_DOWN; key <= CR_PICK_KEY_UP; ++key) {
                const int next = CrAppearancePickNavigate(key, current, count);
                ASSERT_TRUE(next >= 0 && next < count) << key << " " << current << " " << count;
            }
}

TEST(CrAppearancePickGeometry, CellsOnAFourColumnGridFromTheTop) {
    const float height = CrAppearancePickSize(6).y;
    EXPECT_EQ(height, 2 * 73 + 27.0f);
    EXPECT_EQ(CrAppearancePickSize(0).y, 27.0f);
    EXPECT_EQ(CrAppearancePickSize(17).y, 5 * 73 + 27.0f);
    EXPECT_EQ(CrAppearancePickSize(1).x, 308.0f);
    const Coord2f first = CrAppearancePickCellPos(0, height), sixth = CrAppearancePickCellPos(5, height);
    EXPECT_EQ(first.x, 8.0f);
    EXPECT_EQ(first.y, height - 73 - 23);
    EXPECT_EQ(sixth.x, 73 + 8.0f);
    EXPECT_EQ(sixth.y, height - 2 * 73 - 23);
}

// ---- the pages -------------------------------------------------------------------------------------------

class CrAppearanceTest : public UiSharedFixture {
protected:
    void SetUp() override {
        UiSharedFixture::SetUp();
        UiSeamResetForTest();
        m_savedTable = *UiScreenTableGet();
        UiSeamsRegister();
        LoadCompositeFixture();
        auto shell = FrameTestReact();
        FrameTestReact() = [this, shell](const FrameMsgHdr *hdr, void *data, void *result) {
            if (hdr->frameId == m_preview && hdr->msgId == PREGAME_MSG_GET_CREATE_SPAN && result) {
                std::memcpy(result, m_span, sizeof(m_span));
                return 1;
            }
            return shell(hdr, data, result);
        };
        m_parent = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, FrameTestProc, nullptr, nullptr);
        m_preview = FrameCreate(0, 0, 1, FrameTestProc, nullptr, nullptr);
        m_cr.Init(m_preview);
        m_cr.ClearPvp();
        // 17 hair colours (one past the cells) and 15 skin colours.
        m_cr.OnProfessionConfirmed(4);
        m_cr.SetState(3);
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        FrameDestroy(m_preview);
        CompositeDataFree();
        UiScreenTableSet(&m_savedTable);
        UiSharedFixture::TearDown();
    }
    static void LoadCompositeFixture() {
        static const std::string s_hex = TestPythonOutput(
            "import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
            "import compositedata as cd\nopen(sys.argv[1], 'w').write(cd.fixture().hex())\n");
        std::string bytes;
        for (size_t i = 0; i + 1 < s_hex.size() && s_hex[i] != '\n'; i += 2)
            bytes.push_back(char(std::stoi(s_hex.substr(i, 2), nullptr, 16)));
        ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), unsigned(bytes.size())));
    }
    FrameId Group() {
        CrContext *context = &m_cr;
        m_page = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 0, CrAppearanceProc, context, nullptr);
        return m_page;
    }
    FrameId BodyScale() {
        CrContext *context = &m_cr;
        m_page = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, 1, CrBodyScaleProc, context, nullptr);
        return m_page;
    }
    FrameId Picker(u32 id) const { return FrameGetChild(m_page, id); }
    static FrameId Cell(FrameId picker, u32 index) { return FrameGetChild(picker, CR_PICK_CHILD_FIRST_CELL + index); }
    static CrAppearancePickState State(FrameId picker) {
        CrAppearancePickState state = {};
        EXPECT_TRUE(CrAppearancePickGetStateForTest(picker, &state));
        return state;
    }
    static GmDollState View(FrameId cell) {
        GmDollState view = {};
        EXPECT_TRUE(GmDollGetState(cell, &view));
        return view;
    }
    u32 Count(u32 field) const { return FeatureCount(field, m_cr.GetCampaign(), m_cr.GetSex(), m_cr.GetProfession()); }
    u32 Index(u32 field) const {
        return FeatureIndexFromValue(field, m_cr.GetProperty(field), m_cr.GetCampaign(), m_cr.GetSex(),
                                     m_cr.GetProfession());
    }
    // The frame system's hover moved onto the frame, as its broadcast tells the group.
    void Hover(FrameId frame) {
        FrameId ids[2] = {frame, 0};
        FrameForwardMsg(m_page, FRAME_MSG_MOUSE_OVER_CHANGED, ids, nullptr);
    }
    static void Key(u32 key) {
        EventKeyPayload down = {key, 0, 0};
        EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_KEY_DOWN, sizeof(down), nullptr, nullptr};
        EventTrackInput(EVENT_KEY_DOWN, &down);
        FrameKeyDownHandler(&hdr, &down);
        hdr.id = EVENT_KEY_UP;
        EventTrackInput(EVENT_KEY_UP, &down);
        FrameKeyUpHandler(&hdr, &down);
    }
    // Loop steps of 16 ms: layout, update ticks, timers, render-done.
    static void Run(unsigned frames) {
        for (unsigned i = 0; i < frames; ++i) {
            u32 ms = 16;
            EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_FRAME_BEGIN, sizeof(ms), nullptr, nullptr};
            FrameElapsedHandler(&hdr, &ms);
            EventFrameRecord record = {};
            hdr.id = EVENT_FRAME_END;
            hdr.data = &record;
            FrameUpdateHandler(&hdr, &ms);
        }
    }
    static Coord2f Pos(FrameId frame) {
        Coord2f pos = {0, 0};
        FrameGetRect(frame, &pos, nullptr, nullptr, nullptr);
        return pos;
    }
    static Coord2f Size(FrameId frame) {
        Coord2f size = {0, 0};
        FrameGetRect(frame, nullptr, &size, nullptr, nullptr);
        return size;
    }

    UiScreenTable m_savedTable = {};
    CrContext m_cr;
    FrameId m_parent = 0, m_preview = 0, m_page = 0;
    float m_span[2] = {0, 0};
};

TEST_F(CrAppearanceTest, CellsAreHeadViewsOnTheGridAndThePickersStandInTwoColumns) {
    Group();
    const u32 presets[CR_APPEARANCE_PICKERS] = {5, 5, 4, 3};
    for (u32 id = 0; id < CR_APPEARANCE_PICKERS; ++id) {
        SCOPED_TRACE(id);
        for (u32 i = 0; i < CR_PICK_CELLS; ++i) {
            const FrameId cell = Cell(Picker(id), i);
            ASSERT_TRUE(cell);
            const GmDollState view = View(cell);
            EXPECT_EQ(view.preset[0], presets[id]);
            EXPECT_EQ(view.preset[1], 1u);
            EXPECT_EQ(view.tint, -16);
            EXPECT_EQ(view.view[2], presets[id]);
            const std::vector<u32> &messages = view.messages;
            const auto at = [&](u32 msg) { return std::find(messages.begin(), messages.end(), msg) - messages.begin(); };
            EXPECT_LT(at(71), at(82));
            EXPECT_LT(at(82), at(73));
            EXPECT_LT(at(73), at(77));
        }
    }
    // A cell's head is the current look with its own choice, at every bit of the body scale.
    const FrameId colors = Picker(CR_APPEARANCE_CHILD_HAIR_COLOR);
    const u32 count = Count(CHAR_APPEARANCE_HAIR_COLOR);
    ASSERT_GE(count, 3u) << "the hair colour table offers a few choices";
    const u32 word = View(Cell(colors, 2)).appearance;
    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, word),
              FeatureValueFromIndex(CHAR_APPEARANCE_HAIR_COLOR, 2, 0, m_cr.GetSex(), m_cr.GetProfession()));
    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_BODY_SCALE, word), 15u);
    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_FACE, word), m_cr.GetProperty(CHAR_APPEARANCE_FACE));

    Hover(Cell(colors, 0));
    Run(4);
    EXPECT_TRUE(FrameIsShown(Cell(colors, 0)));
    const Coord2f size = Size(colors);
    EXPECT_EQ(size.x, 308.0f);
    EXPECT_EQ(size.y, CrAppearancePickSize(count).y);
    const u32 current = Index(CHAR_APPEARANCE_HAIR_COLOR), other = current == 0 ? 1 : 0;
    const Coord2f rest = CrAppearancePickCellPos(other, size.y), pos = Pos(Cell(colors, other));
    EXPECT_EQ(pos.x, rest.x);
    EXPECT_EQ(pos.y, rest.y);
    EXPECT_EQ(Size(Cell(colors, other)).x, 68.0f);
    EXPECT_GT(Size(Cell(colors, current)).x, 68.0f) << "the current choice's cell rises from the start";
    const Coord2f chosen = CrAppearancePickCellPos(current, size.y);
    const Coord2f selection = Pos(FrameGetChild(colors, CR_PICK_CHILD_SELECTION));
    EXPECT_NEAR(selection.x, chosen.x - 8.1f, 1e-3f);
    EXPECT_NEAR(selection.y, chosen.y - 7.1f, 1e-3f);
    EXPECT_NEAR(Size(FrameGetChild(colors, CR_PICK_CHILD_SELECTION)).x, 85.1f, 1e-3f);
    for (u32 i = std::min<u32>(count, CR_PICK_CELLS); i < CR_PICK_CELLS; ++i)
        EXPECT_FALSE(FrameIsShown(Cell(colors, i))) << i;

    // Hair style and hair colour on the left from the bottom up, face and skin colour on the right.
    const float width = Size(m_page).x;
    const FrameId style = Picker(CR_APPEARANCE_CHILD_HAIR_STYLE), face = Picker(CR_APPEARANCE_CHILD_FACE);
    const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
    EXPECT_EQ(Pos(style).x, 20.0f);
    EXPECT_EQ(Pos(style).y, 36.0f);
    EXPECT_EQ(Pos(colors).x, 20.0f);
    EXPECT_EQ(Pos(colors).y, 36 + Size(style).y + 40);
    EXPECT_EQ(Pos(face).x, width - 20 - 308);
    EXPECT_EQ(Pos(face).y, 36.0f);
    EXPECT_EQ(Pos(skin).y, 36 + Size(face).y + 40);
}

TEST_F(CrAppearanceTest, AHairColourChangeMarksTheOtherPickersStaleAndTheActiveOneRefillsACellATick) {
    Group();
    const FrameId style = Picker(CR_APPEARANCE_CHILD_HAIR_STYLE), colors = Picker(CR_APPEARANCE_CHILD_HAIR_COLOR);
    const FrameId face = Picker(CR_APPEARANCE_CHILD_FACE), skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
    ASSERT_TRUE(State(style).active);
    const u32 skins = std::min<u32>(Count(CHAR_APPEARANCE_SKIN_COLOR), CR_PICK_CELLS);
    ASSERT_GE(skins, 3u);
    const unsigned colourPictures = View(Cell(colors, 0)).appearances;
    const unsigned facePictures = View(Cell(face, 0)).appearances;

    const u32 next = (Index(CHAR_APPEARANCE_HAIR_COLOR) + 1) % Count(CHAR_APPEARANCE_HAIR_COLOR);
    m_cr.SetProperty(CHAR_APPEARANCE_HAIR_COLOR, next);
    const u32 value = m_cr.GetProperty(CHAR_APPEARANCE_HAIR_COLOR);
    EXPECT_TRUE(State(face).stale);
    EXPECT_TRUE(State(skin).stale);
    EXPECT_FALSE(State(colors).stale);
    // The active hair-style picker starts again at once with its first cell.
    EXPECT_FALSE(State(style).stale);
    EXPECT_EQ(State(style).filled, 1u);
    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, View(Cell(style, 0)).appearance), value);

    // The skin picker becomes active: one cell now, one more every 1/32 s.
    Hover(Cell(skin, 1));
    EXPECT_FALSE(State(style).active);
    EXPECT_FALSE(State(skin).stale);
    for (u32 filled = 1; filled <= skins; ++filled) {
        SCOPED_TRACE(filled);
        EXPECT_EQ(State(skin).filled, filled);
        EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, View(Cell(skin, filled - 1)).appearance), value);
        if (filled < skins) {
            EXPECT_NE(CharCliAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, View(Cell(skin, filled)).appearance), value);
        }
        FrameTimerAdvance(CR_PICK_FILL_SECONDS / 2);
        EXPECT_EQ(State(skin).filled, filled);
        FrameTimerAdvance(CR_PICK_FILL_SECONDS / 2);
    }
    EXPECT_EQ(State(skin).filled, skins);
    // The inactive face picker waits with its old pictures; the hair colours keep theirs.
    EXPECT_TRUE(State(face).stale);
    EXPECT_EQ(View(Cell(face, 0)).appearances, facePictures);
    EXPECT_EQ(View(Cell(colors, 0)).appearances, colourPictures);
    Hover(Cell(face, 0));
    EXPECT_FALSE(State(face).stale);
    EXPECT_EQ(View(Cell(face, 0)).appearances, facePictures + 1);
}

TEST_F(CrAppearanceTest, TheActivePickerFollowsTheMouseAndAloneTakesTheArrowKeys) {
    Group();
    Run(2);
    const FrameId colors = Picker(CR_APPEARANCE_CHILD_HAIR_COLOR), face = Picker(CR_APPEARANCE_CHILD_FACE);
    const FrameId skin = Picker(CR_APPEARANCE_CHILD_SKIN_COLOR);
    Hover(Cell(face, 0));
    EXPECT_TRUE(State(face).active);
    EXPECT_EQ(FrameGetFocus(), face);
    Hover(FrameGetChild(colors, CR_PICK_CHILD_BACKGROUND));
    EXPECT_FALSE(State(face).active);
    EXPECT_TRUE(State(colors).active);
    EXPECT_FALSE(State(skin).active);
    EXPECT_EQ(FrameGetFocus(), colors);

    const u32 count = Count(CHAR_APPEARANCE_HAIR_COLOR);
    const u32 skinIndex = Index(CHAR_APPEARANCE_SKIN_COLOR);
    u32 index = Index(CHAR_APPEARANCE_HAIR_COLOR);
    Key(CR_PICK_KEY_RIGHT);
    index = (index + 1) % count;
    EXPECT_EQ(Index(CHAR_APPEARANCE_HAIR_COLOR), index);
    Key(CR_PICK_KEY_LEFT);
    Key(CR_PICK_KEY_LEFT);
    index = (index + count - 2) % count;
    EXPECT_EQ(Index(CHAR_APPEARANCE_HAIR_COLOR), index);
    EXPECT_EQ(Index(CHAR_APPEARANCE_SKIN_COLOR), skinIndex);
    // The selected cell rises; the active picker's heads fade in, the others' out, the frame and
    // the doll's model together.
    Run(40);
    EXPECT_GT(Size(Cell(colors, index)).x, 75.0f);
    EXPECT_EQ(FrameGetOpacity(Cell(colors, 0)), 1.0f);
    EXPECT_EQ(View(Cell(colors, 0)).opacity, 1.0f);
    EXPECT_EQ(FrameGetOpacity(Cell(face, 0)), 0.0f);
    EXPECT_EQ(View(Cell(face, 0)).opacity, 0.0f);
    // Moving within the active picker does not fade its heads again.
    Hover(Cell(colors, 1));
    Run(1);
    EXPECT_EQ(FrameGetOpacity(Cell(colors, 0)), 1.0f);

    // The seventeenth hair colour has no cell, but the keys reach it and the selection stands in
    // its place on the fifth row.
    ASSERT_EQ(count, 17u);
    m_cr.SetProperty(CHAR_APPEARANCE_HAIR_COLOR, 12);
    Key(CR_PICK_KEY_DOWN);
    EXPECT_EQ(Index(CHAR_APPEARANCE_HAIR_COLOR), 16u);
    Run(1);
    const Coord2f past = CrAppearancePickCellPos(16, Size(colors).y);
    EXPECT_NEAR(Pos(FrameGetChild(colors, CR_PICK_CHILD_SELECTION)).y, past.y - 7.1f, 1e-3f);
    Key(CR_PICK_KEY_DOWN);
    EXPECT_EQ(Index(CHAR_APPEARANCE_HAIR_COLOR), 0u);

    // Leaving the pickers keeps the last one active; an inactive one ignores a key sent to it.
    Hover(0);
    EXPECT_TRUE(State(colors).active);
    FrameMsgKey key = {CR_PICK_KEY_RIGHT, 0, 0};
    FrameForwardMsg(skin, FRAME_MSG_KEY_DOWN, &key, nullptr);
    EXPECT_EQ(Index(CHAR_APPEARANCE_SKIN_COLOR), skinIndex);
}

TEST_F(CrAppearanceTest, ASexChangeShowsEachCellItsNewChoiceAtOnce) {
    Group();
    const FrameId colors = Picker(CR_APPEARANCE_CHILD_HAIR_COLOR), style = Picker(CR_APPEARANCE_CHILD_HAIR_STYLE);
    Hover(Cell(colors, 0));
    m_cr.SetSex(1 - m_cr.GetSex());
    EXPECT_FALSE(State(colors).reassign);
    EXPECT_TRUE(State(style).reassign);
    // Each head is the new sex's look with the cell's own choice.
    const auto expected = [&](u32 field, u32 i) {
        const u32 value = FeatureValueFromIndex(field, i, 0, m_cr.GetSex(), m_cr.GetProfession());
        return (m_cr.GetAppearance() & ~CharCliAppearanceMake(field, ~0u)) | CharCliAppearanceMake(field, value) |
               CharCliAppearanceMake(CHAR_APPEARANCE_BODY_SCALE, ~0u);
    };
    const u32 count = std::min<u32>(Count(CHAR_APPEARANCE_HAIR_COLOR), CR_PICK_CELLS);
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(View(Cell(colors, i)).appearance, expected(CHAR_APPEARANCE_HAIR_COLOR, i)) << i;
    Hover(Cell(style, 0));
    EXPECT_FALSE(State(style).reassign);
    EXPECT_EQ(View(Cell(style, 0)).appearance, expected(CHAR_APPEARANCE_HAIR_STYLE, 0));
}

TEST_F(CrAppearanceTest, OffThePageAPickerOnlyRemembersItsActivation) {
    m_cr.SetState(4);
    Group();
    const FrameId style = Picker(CR_APPEARANCE_CHILD_HAIR_STYLE);
    EXPECT_TRUE(State(style).active);
    EXPECT_NE(FrameGetFocus(), style);
    m_cr.SetState(3);
    EXPECT_EQ(State(style).state, 3u);
    EXPECT_EQ(FrameGetFocus(), style);
}

// ---- body scale ---------------------------------------------------------------------------------------------

TEST(CrBodyScaleField, FourBitsSignExtendedAndSliderValuesClamped) {
    for (u32 field = 0; field < 16; ++field)
        EXPECT_EQ(CrBodyScaleFromField(field), field < 8 ? int(field) : int(field) - 16) << field;
    EXPECT_EQ(CrBodyScaleClamp(12), 7);
    EXPECT_EQ(CrBodyScaleClamp(-9), -8);
    EXPECT_EQ(CrBodyScaleClamp(-3), -3);
}

TEST_F(CrAppearanceTest, TheSliderRunsFromMinusEightToSevenAndStartsAtTheRandomScale) {
    const int start = CrBodyScaleFromField(m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE));
    BodyScale();
    const FrameId slider = FrameGetChild(m_page, CR_BODY_SCALE_CHILD_SLIDER);
    EXPECT_EQ(CtlSliderGetValue(slider), start);
    // Stepped to either end, the slider writes each value into the appearance word.
    int ends[2];
    for (u32 side = 0; side < 2; ++side) {
        FrameMsgKey key = {side ? 28u : 31u, 0, 0};
        for (int i = 0; i < 20; ++i)
            FrameForwardMsg(slider, FRAME_MSG_KEY_DOWN, &key, nullptr);
        ends[side] = CtlSliderGetValue(slider);
        EXPECT_EQ(CrBodyScaleFromField(m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE)), ends[side]);
    }
    EXPECT_EQ(std::min(ends[0], ends[1]), -8);
    EXPECT_EQ(std::max(ends[0], ends[1]), 7);
    // A value past the range is clamped before it is written.
    FrameNotify(slider, CTL_SLIDER_NOTIFY_RELEASE, reinterpret_cast<void *>(intptr_t(-30)), nullptr);
    EXPECT_EQ(m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE), 8u);
    FrameNotify(slider, CTL_SLIDER_NOTIFY_CHANGE, reinterpret_cast<void *>(intptr_t(9)), nullptr);
    EXPECT_EQ(m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE), 7u);
    // Another page's change to the scale moves the slider.
    m_cr.SetProperty(CHAR_APPEARANCE_BODY_SCALE, u32(-5));
    EXPECT_EQ(CtlSliderGetValue(slider), -5);
}

TEST_F(CrAppearanceTest, TheSliderStandsBesideThePreviewCharacterAndFadesWithoutOne) {
    BodyScale();
    Run(1);
    const FrameId slider = FrameGetChild(m_page, CR_BODY_SCALE_CHILD_SLIDER);
    const FrameId marker = FrameGetChild(m_page, CR_BODY_SCALE_CHILD_MARKER);
    const FrameId label = FrameGetChild(m_page, CR_BODY_SCALE_CHILD_LABEL);
    float elapsed = 0.25f;
    // A rendered frame with the character's edges, then the layout pass of the next.
    const auto render = [&](float first, float second) {
        m_span[0] = first;
        m_span[1] = second;
        FrameForwardMsg(m_page, FRAME_MSG_RENDER_DONE, &elapsed, nullptr);
        Run(1);
    };
    render(-0.5f, 0.5f);
    // On a 768-high screen the character spans 192 .. 576.
    EXPECT_EQ(Pos(slider).x, 0.0f);
    EXPECT_EQ(Pos(slider).y, 192 - 48.0f);
    EXPECT_EQ(Size(slider).x, 512.0f);
    EXPECT_EQ(Size(slider).y, 384 + 32.0f);
    EXPECT_EQ(Pos(marker).x, 512 - 32.0f);
    EXPECT_EQ(Pos(marker).y, 192 - 32.0f);
    EXPECT_EQ(Size(marker).y, 384.0f);
    EXPECT_EQ(Pos(label).x, 512 - 144.0f);
    EXPECT_EQ(Pos(label).y, 144 + 130.0f);

    // A small change leaves the parts; more than a tenth moves them.
    render(-0.5f, 0.52f);
    EXPECT_EQ(Size(slider).y, 384 + 32.0f);
    render(-0.5f, 0.6f);
    EXPECT_NEAR(Size(slider).y, 1.1f / 2 * 768 + 32, 1e-3f);

    // Without a character the slider fades out and shows the context's scale.
    m_span[0] = m_span[1] = 0;
    Run(80);
    EXPECT_EQ(FrameGetOpacity(slider), 0.0f);
    EXPECT_EQ(CtlSliderGetValue(slider), CrBodyScaleFromField(m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE)));
    // Back where it was, the character has the slider placed again and faded in.
    m_span[0] = -0.5f;
    m_span[1] = 0.6f;
    Run(80);
    EXPECT_EQ(FrameGetOpacity(slider), 1.0f);
    EXPECT_NEAR(Size(slider).y, 1.1f / 2 * 768 + 32, 1e-3f);

    // The track's texture sways with the rendered time.
    float time = 0;
    bool track = false;
    ASSERT_TRUE(CrBodyScaleGetTrackForTest(m_page, &time, &track));
    EXPECT_TRUE(track);
    EXPECT_GT(time, 0.75f);
}

}  // namespace cr_appearance_test
