// The skill image control and its overlays: frame kind and duration colour over type x elite x profession 10 x
// style (expected values from the table, exemplar skills drawn from the constants), the frames'
// texture rectangles from a short Python model, the combo and weapon requirement evaluations, and
// a control fed bad input from the server (unknown skills, non-finite or reversed seconds) and the
// same skill twice; the fill's blink schedule from the same Python model, the overlay rule, the
// clock's end and the key label.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <algorithm>
#include <limits>
#include <vector>

#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmClock.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmCtlSkImageEffect.h"
#include "Client/Ui/Game/GmTextureCache.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Tests/Support/GmViewHost.h"

namespace GmCtlSkImageTestNs {

// Checks the skill image control at two levels. The table tests call its pure functions directly
// with fixed inputs, and the fill test steps a plain state struct, so none of them needs a frame.
// The fixture tests create a real control under the root frame, drive it through messages, and
// then read its state, its child frames and the icon cache's reference counts. Small arguments
// such as a skill id travel packed in the message pointer, while pairs of seconds or charge travel
// by address. Message order matters in the overlay tests, because each message leaves state behind
// that the later expectations rely on.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

constexpr u32 kFrames = GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES;

// The first skill of the type class (4, 6, 8, other), elite or not, of profession 10 or not.
u32 FindSkill(int typeClass, bool elite, bool profession10) {
    // Starts at 1 because 0 is the answer for "no such skill". Every type other than 4, 6 and 8
    // folds into class 0, so a row for class 0 may be served by a skill of any other type.
    for (u32 id = 1; id < SKILLS; ++id) {
        const SkillConst *c = ConstSkillGet(id);
        const int cls = c->type == 4 ? 4 : c->type == 6 ? 6 : c->type == 8 ? 8 : 0;
        if (cls == typeClass && bool(c->flags & 0x4) == elite && (c->profession == 10) == profession10)
            return id;
    }
    return 0;
}

TEST(GmCtlSkImageTables, FrameKindAndDurationColourFollowTypeEliteProfessionAndStyle) {
    // Profession 10 changes the result for type 6 alone: kinds 2 and 3 become 10 and 11, with
    // another colour. The last two rows pin that types 4 and 8 ignore it. In each pair, elite adds
    // one to the kind and leaves the colour as it is.
    const struct {
        int typeClass;
        bool elite, profession10;
        u32 kind, color;  // with the type-frames style
    } rows[] = {
        {4, false, false, 4, 0xFFE93DB5},  {4, true, false, 5, 0xFFE93DB5},  {6, false, false, 2, 0xFFA8D438},
        {6, true, false, 3, 0xFFA8D438},   {6, false, true, 10, 0xFFBE9F49}, {6, true, true, 11, 0xFFBE9F49},
        {8, false, false, 0, 0xFFDFB13E},  {8, true, false, 1, 0xFFDFB13E},  {0, false, false, 6, 0xFF4E9C49},
        {0, true, false, 7, 0xFF4E9C49},   {4, false, true, 4, 0xFFE93DB5},  {8, true, true, 1, 0xFFDFB13E},
    };
    int found = 0;
    for (const auto &r : rows) {
        const u32 skill = FindSkill(r.typeClass, r.elite, r.profession10);
        if (!skill)
            continue;  // the table has no such skill
        ++found;
        SCOPED_TRACE(testing::Message() << "skill " << skill << " type class " << r.typeClass);
        EXPECT_EQ(GmCtlSkImageFrameKind(skill, kFrames), r.kind);
        EXPECT_EQ(GmCtlSkImageDurationColor(skill, kFrames), r.color);
        // Without the type-frames style only elite still counts, giving kind 9 or 8, and the
        // duration colour is the same for every skill found.
        EXPECT_EQ(GmCtlSkImageFrameKind(skill, 0), r.elite ? 9u : 8u);
        EXPECT_EQ(GmCtlSkImageDurationColor(skill, 0), 0xFFC3C1BBu);
    }
    // Rows without an exemplar are skipped, so this floor keeps the test from passing on a table
    // that yields almost nothing.
    EXPECT_GE(found, 4);
    // Zero, the first id past the table and one well beyond it take the plain frame, kind 8. Their
    // colour is white, which differs from the colour a valid skill gets without the style.
    for (u32 skill : {0u, SKILLS, SKILLS + 100}) {
        EXPECT_EQ(GmCtlSkImageFrameKind(skill, kFrames), 8u);
        EXPECT_EQ(GmCtlSkImageDurationColor(skill, kFrames), 0xFFFFFFFFu);
    }
}

// Kinds are not cell numbers. Kind 0 sits in cell 4, column 0 and row 1: its left edge is 0 +
// 1/512 = 0.001953125 and its top is 56/256 + 1/512 = 0.220703125. Kind 8 has cell 0. Every value
// is a multiple of 1/512, which a float holds exactly, so the comparison can be exact.
TEST(GmCtlSkImageTables, FrameRectanglesAreTheCellsInsetByHalfATexel) {
    // From the Python model: cell c of 56 x 56 at (c % 4, c / 4) on 256 x 256, +-1/512.
    const float expected[GM_SKILL_FRAME_KINDS][4] = {
        {0.001953125f, 0.220703125f, 0.216796875f, 0.435546875f},
        {0.220703125f, 0.220703125f, 0.435546875f, 0.435546875f},
        {0.439453125f, 0.220703125f, 0.654296875f, 0.435546875f},
        {0.658203125f, 0.220703125f, 0.873046875f, 0.435546875f},
        {0.001953125f, 0.439453125f, 0.216796875f, 0.654296875f},
        {0.220703125f, 0.439453125f, 0.435546875f, 0.654296875f},
        {0.439453125f, 0.001953125f, 0.654296875f, 0.216796875f},
        {0.658203125f, 0.001953125f, 0.873046875f, 0.216796875f},
        {0.001953125f, 0.001953125f, 0.216796875f, 0.216796875f},
        {0.220703125f, 0.001953125f, 0.435546875f, 0.216796875f},
        {0.439453125f, 0.439453125f, 0.654296875f, 0.654296875f},
        {0.658203125f, 0.439453125f, 0.873046875f, 0.654296875f},
    };
    for (u32 g = 0; g < GM_SKILL_FRAME_KINDS; ++g) {
        float uv[4];
        GmCtlSkImageFrameUv(g, uv);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(uv[i], expected[g][i]) << "kind " << g << " word " << i;
    }
}

// A link is the index of a requirement bit. Bits 0, 1 and 2 ask for target states 3, 1 and 2, and
// bits 3 and 4 ask for flags 0x80 and 0x800. All the bits asked must be met, so 0x18 with only
// 0x80 fails. With several bits the link is neither simply the lowest nor the one met: 0x5 against
// state 3 meets bit 0 yet reports link 2.
TEST(GmCtlSkImageTables, ComboRequirementAgainstTargetStatesFlagsAndAllegiances) {
    const struct {
        u32 bits;
        GmCtlSkImageComboTarget target;
        u32 link;
        BOOL failed;
    } rows[] = {
        {0, {TRUE, 3, 1, 0}, GM_SKILL_COMBO_LINK_NONE, FALSE},
        {0x20, {TRUE, 3, 1, 0}, GM_SKILL_COMBO_LINK_NONE, FALSE},  // above the five bits
        {0x1, {TRUE, 3, 3, 0}, 0, FALSE},
        {0x1, {TRUE, 2, 1, 0}, 0, TRUE},
        {0x2, {TRUE, 2, 1, 0}, 1, FALSE},
        {0x4, {TRUE, 3, 2, 0}, 2, FALSE},
        {0x4, {TRUE, 1, 2, 0}, 2, TRUE},  // allegiance 1: nothing is met
        {0x4, {FALSE, 3, 2, 0}, 2, TRUE},
        {0x8, {TRUE, 3, 0, 0x80}, 3, FALSE},
        {0x8, {TRUE, 3, 0, 0x800}, 3, TRUE},
        {0x10, {TRUE, 2, 0, 0x800}, 4, FALSE},
        {0x18, {TRUE, 2, 0, 0x880}, 3, FALSE},
        {0x18, {TRUE, 2, 0, 0x80}, 3, TRUE},
        {0x7, {TRUE, 3, 1, 0}, 1, TRUE},  // one state met of three asked
        {0x5, {TRUE, 3, 3, 0}, 2, TRUE},
    };
    for (const auto &r : rows) {
        // Starts as neither TRUE nor FALSE, so an evaluation that leaves the output unwritten
        // fails the comparison below.
        BOOL failed = 2;
        EXPECT_EQ(GmCtlSkImageComboEvaluate(r.bits, &r.target, &failed), r.link) << std::hex << r.bits;
        EXPECT_EQ(failed, r.failed) << std::hex << r.bits << " state " << r.target.skillTargetState;
    }
}

TEST(GmCtlSkImageTables, WeaponTypeOfMasksAndBitsOfItemTypes) {
    // Whole groups are recognised before single bits: 0xB9 gives 4 and 0x46 gives 5, and 0xFF,
    // which contains both, gives 4. Otherwise the lowest bit with a type of its own decides. Bit
    // 0x4 has none, so 0xC skips it and answers 2 for 0x8.
    const u32 types[][2] = {{0xB9, 4}, {0xFF, 4}, {0x46, 5}, {0x4, GM_SKILL_WEAPON_TYPE_NONE},
                            {0x1, 0},  {0x2, 1},  {0x8, 2},  {0x10, 3}, {0x20, 6}, {0x40, 7}, {0x80, 8},
                            {0x6, 1},  {0xC, 2},  {0x30, 3}};
    for (const auto &t : types)
        EXPECT_EQ(GmCtlSkImageWeaponType(t[0]), t[1]) << std::hex << t[0];
    // Item types 22 and 26 share bit 0x4. Types outside the mapping, such as 0, 24 and 255, give
    // no bit at all.
    const u32 bits[][2] = {{2, 0x1},   {5, 0x2},   {15, 0x10}, {22, 0x4}, {26, 0x4}, {27, 0x80},
                           {32, 0x8},  {35, 0x20}, {36, 0x40}, {0, 0},    {24, 0},   {255, 0}};
    for (const auto &b : bits)
        EXPECT_EQ(GmCtlSkImageWeaponBit(b[0]), b[1]) << b[0];
}

class GmCtlSkImageTest : public GmViewSupport::GmViewHost {
protected:
    FrameId Make(u32 styles = 0) {
        return FrameCreate(FrameGetRoot(), styles, 1, GmCtlSkImageProc, nullptr, nullptr);
    }
    // Dereferences without a check, so the id must belong to a live skill image.
    const GmCtlSkImageState &State(FrameId id) { return *GmCtlSkImageGetState(id); }
};

TEST_F(GmCtlSkImageTest, UnknownSkillsShowTheEmptySlotAndOneSkillHoldsOneReference) {
    const FrameId image = Make(kFrames);
    GmCtlTextureCache *cache = GmCtlSkImageCacheGet();
    ASSERT_TRUE(cache);
    EXPECT_EQ(State(image).frameKind, 8u);
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(1), nullptr);
    const u32 icon = UiSkillGetIcon(1);
    EXPECT_EQ(cache->GetReferencesForTest(icon), 1);
    // Setting the same skill again must not take a second reference; otherwise the single release
    // when the skill changes would leave the icon held for good.
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(1), nullptr);
    EXPECT_EQ(cache->GetReferencesForTest(icon), 1);
    // From the server: no assertion, the empty slot, the old icon's reference given back.
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(SKILLS), nullptr);
    EXPECT_EQ(State(image).skillId, 0u);
    EXPECT_EQ(State(image).iconFileId, 0u);
    EXPECT_EQ(cache->GetReferencesForTest(icon), 0);
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(0xFFFFFFFF), nullptr);
    EXPECT_EQ(State(image).skillId, 0u);
    FrameDestroy(image);
}

TEST_F(GmCtlSkImageTest, BadSecondsCountAsNoneAndRemainingAboveTotalShowsAll) {
    const FrameId image = Make();
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (u32 msg : {u32(SKILL_IMAGE_MSG_DURATION), u32(SKILL_IMAGE_MSG_RECHARGE)}) {
        // Each pair is remaining then total. The total is a valid 10 throughout, so the bad
        // remaining time alone has to reject the pair, and no clock may be created for it.
        for (const auto &bad : {std::array<float, 2>{nan, 10}, std::array<float, 2>{-3, 10},
                                std::array<float, 2>{-inf, 10}}) {
            float times[2] = {bad[0], bad[1]};
            FrameSendMsg(image, msg, times, nullptr);
            EXPECT_EQ(State(image).duration[0], 0.0f);
            EXPECT_EQ(State(image).recharge[0], 0.0f);
            EXPECT_FALSE(State(image).clock);
        }
    }
    // Remaining 30 of 10 raises the total to 30 instead of cutting the remaining time. Elapsed is
    // then 30 - 30 = 0, so the clock starts from its beginning rather than at a negative time.
    float over[2] = {30, 10};
    FrameSendMsg(image, SKILL_IMAGE_MSG_RECHARGE, over, nullptr);
    EXPECT_EQ(State(image).recharge[0], 30.0f);
    EXPECT_EQ(State(image).recharge[1], 30.0f);
    ASSERT_TRUE(State(image).clock);
    EXPECT_EQ(State(image).clock->GetElapsed(), 0.0f);
    EXPECT_EQ(State(image).clock->GetTotal(), 30.0f);
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, over, nullptr);
    EXPECT_EQ(State(image).duration[0], 30.0f);
    EXPECT_EQ(State(image).duration[1], 30.0f);
    // A NaN total with a usable remaining time is replaced by that time, giving 4 of 4.
    float nanTotal[2] = {4, nan};
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, nanTotal, nullptr);
    EXPECT_EQ(State(image).duration[0], 4.0f);
    EXPECT_EQ(State(image).duration[1], 4.0f);
    for (float pulse : {nan, -1.0f}) {
        FrameSendMsg(image, SKILL_IMAGE_MSG_ADRENALINE_PULSE, &pulse, nullptr);
        EXPECT_EQ(State(image).adrenalinePulse, 0.0f);
    }
    FrameDestroy(image);
}

// Ticks of 1/64 s at which the countdown toggles (negative: the tick it ends on), from the
// Python model of the fill in float32 arithmetic.
TEST(GmCtlSkImageFill, TheBlinkScheduleOfTenAndTwoSeconds) {
    // The 10 s row first toggles at tick 384, which is 6 s in, when 4 s remain. The 2 s row is
    // inside the blink window from the start and toggles on tick 1. The gaps shrink from 22 ticks
    // to 4 towards the end.
    const struct {
        float seconds;
        std::vector<int> toggles;
    } cases[] = {
        {10, {384, 406, 428, 450, 472, 493, 512, 528, 542, 555, 566, 576, 584, 591, 598, 604, 609, 613, 617, 621, 625,
              629, 633, 637, -640}},
        {2, {1, 17, 31, 44, 55, 65, 73, 80, 86, 92, 97, 101, 105, 109, 113, 117, 121, 125, -128}},
    };
    for (const auto &c : cases) {
        GmCtlSkImageFillState fill = {};
        fill.ratio = 1;
        fill.remaining = c.seconds;
        // Blinking covers at most the last 4 seconds; a shorter countdown blinks for its whole
        // length.
        fill.blinkAt = std::min(c.seconds, 4.0f);
        std::vector<int> toggles;
        BOOL hidden = FALSE;
        // The longest case ends at tick 640, so the limit only stops a countdown that fails to
        // end.
        for (int tick = 1; tick <= 1000 && fill.remaining > 0; ++tick) {
            GmCtlSkImageFillStep(&fill, 1.0f / 64);
            // The end is tested before the toggle, so the final tick is recorded once, as a
            // negative number, even though the fill also changes to hidden on it.
            if (fill.remaining <= 0)
                toggles.push_back(-tick);
            else if (fill.hidden != hidden)
                toggles.push_back(tick);
            hidden = fill.hidden;
        }
        EXPECT_EQ(toggles, c.toggles) << c.seconds << " s";
        // Both schedules hold an even number of toggles, which leaves the fill visible just before
        // the end. Running out must therefore hide it by itself.
        EXPECT_TRUE(fill.hidden);
        // Over: no more toggles.
        EXPECT_FALSE(GmCtlSkImageFillStep(&fill, 1.0f / 64) && !fill.hidden);
    }
}

TEST(GmCtlSkImageKey, KeyImages) {
    // Two runs of codes share images 0 to 8: 57 - 49 = 8 and 104 - 96 = 8. Codes 48 and 95 share
    // image 9. The image count itself is the answer for a key without an image.
    const u32 cases[][2] = {{49, 0}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21},
                            {44, GM_SKILL_KEY_IMAGES}, {0, GM_SKILL_KEY_IMAGES}, {116, GM_SKILL_KEY_IMAGES}};
    for (const auto &c : cases)
        EXPECT_EQ(GmCtlSkImageKeyImage(c[0]), c[1]) << c[0];
}

class GmCtlSkImageOverlayTest : public GmCtlSkImageTest {
protected:
    // False for a hidden child and for one that does not exist. Tests that care about the
    // difference also ask FrameGetChild.
    bool Shown(FrameId image, u32 code) {
        const FrameId child = FrameGetChild(image, code);
        return child && FrameIsShown(child);
    }
};

TEST_F(GmCtlSkImageOverlayTest, TheMaskHidesClockLoopAndFillAndGivesThemBack) {
    const FrameId image = Make();
    FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(1), nullptr);
    FrameSendMsg(image, SKILL_IMAGE_MSG_USABLE, Value(1), nullptr);
    EXPECT_TRUE(Shown(image, 11));   // ready art: nothing else shows
    FrameSendMsg(image, SKILL_IMAGE_MSG_UNAVAILABLE, Value(1), nullptr);
    EXPECT_TRUE(Shown(image, 4));
    // Unlike the overlays checked below, the ready art is destroyed rather than hidden.
    EXPECT_FALSE(FrameGetChild(image, 11));
    float recharge[2] = {5, 10};
    FrameSendMsg(image, SKILL_IMAGE_MSG_RECHARGE, recharge, nullptr);
    FrameSendMsg(image, SKILL_IMAGE_MSG_PENDING, Value(1), nullptr);
    u32 charge[2] = {3, 10};
    FrameSendMsg(image, SKILL_IMAGE_MSG_ADRENALINE, charge, nullptr);
    // Codes 12, 9 and 1 are the clock, the loop and the fill. They are created while the mask is
    // up, so lifting it can show them without any message being sent again.
    for (u32 code : {12u, 9u, 1u}) {
        EXPECT_TRUE(FrameGetChild(image, code)) << code;   // hidden, never destroyed
        EXPECT_FALSE(Shown(image, code)) << code;
    }
    ASSERT_TRUE(GmCtlSkImageFillGetState(FrameGetChild(image, 1)));
    // Charge 3 of 10 must reach the fill even while it is hidden.
    EXPECT_FLOAT_EQ(GmCtlSkImageFillGetState(FrameGetChild(image, 1))->ratio, 0.3f);
    FrameSendMsg(image, SKILL_IMAGE_MSG_UNAVAILABLE, Value(0), nullptr);
    EXPECT_FALSE(FrameGetChild(image, 4));
    // The clock wins over the loop; the fill shows with the clock.
    EXPECT_TRUE(Shown(image, 12));
    EXPECT_FALSE(Shown(image, 9));
    EXPECT_TRUE(Shown(image, 1));
    EXPECT_FALSE(FrameGetChild(image, 11));
    // A null pointer in place of the pair ends the recharge and removes the clock.
    FrameSendMsg(image, SKILL_IMAGE_MSG_RECHARGE, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(image, 12));
    EXPECT_TRUE(Shown(image, 9));
    EXPECT_FALSE(Shown(image, 1));   // the loop hides the fill
    FrameSendMsg(image, SKILL_IMAGE_MSG_PENDING, Value(0), nullptr);
    EXPECT_TRUE(Shown(image, 1));
    // A full charge, 10 of 10, removes the fill. With recharge and pending gone too, the ready art
    // returns, although the usable message was sent only once at the start.
    charge[0] = 10;
    FrameSendMsg(image, SKILL_IMAGE_MSG_ADRENALINE, charge, nullptr);
    EXPECT_FALSE(FrameGetChild(image, 1));
    EXPECT_TRUE(Shown(image, 11));
    FrameDestroy(image);
}

TEST_F(GmCtlSkImageOverlayTest, TheClockEndsByItselfAndTheKeyLabelComesAndGoes) {
    const FrameId image = Make();
    float recharge[2] = {0.5f, 1};
    FrameSendMsg(image, SKILL_IMAGE_MSG_RECHARGE, recharge, nullptr);
    ASSERT_TRUE(FrameGetChild(image, 12));
    ASSERT_TRUE(State(image).clock);
    EXPECT_EQ(State(image).clock->GetElapsed(), 0.5f);
    // Half a second at 16 ms a tick is over by the 32nd tick, since 32 x 16 = 512. The limit of 40
    // keeps a clock that fails to end from hanging the test.
    for (int i = 0; i < 40 && FrameGetChild(image, 12); ++i)
        Tick(16);
    EXPECT_FALSE(FrameGetChild(image, 12));
    // The control must drop its clock pointer and its seconds together with the child frame, or
    // later reads would see a recharge that is already over.
    EXPECT_FALSE(State(image).clock);
    EXPECT_EQ(State(image).recharge[0], 0.0f);
    // A recharge without end is a still sweep that stays.
    const float inf = std::numeric_limits<float>::infinity();
    // Positive infinity is accepted as a remaining time, unlike NaN and negative infinity.
    float forever[2] = {inf, inf};
    FrameSendMsg(image, SKILL_IMAGE_MSG_RECHARGE, forever, nullptr);
    Tick(1000);
    EXPECT_TRUE(FrameGetChild(image, 12));
    FrameSendMsg(image, SKILL_IMAGE_MSG_KEY, Value(49), nullptr);
    EXPECT_TRUE(FrameGetChild(image, 6));
    FrameSendMsg(image, SKILL_IMAGE_MSG_KEY, Value(GM_SKILL_KEY_NONE), nullptr);
    EXPECT_FALSE(FrameGetChild(image, 6));
    float duration[2] = {15, 30};
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, duration, nullptr);
    EXPECT_TRUE(FrameGetChild(image, 3));
    // Zero remaining removes the duration child even though the total is still 30.
    duration[0] = 0;
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, duration, nullptr);
    EXPECT_FALSE(FrameGetChild(image, 3));
    FrameDestroy(image);
}

TEST_F(GmCtlSkImageOverlayTest, RequirementIndicatorsFollowTheSkill) {
    // Picks a type 4 skill whose own comboProvided is zero, yet the control is expected to report
    // provided link 4 for it.
    u32 type4 = 0;
    for (u32 id = 1; id < SKILLS && !type4; ++id)
        if (ConstSkillGet(id)->type == 4 && !ConstSkillGet(id)->comboProvided)
            type4 = id;
    ASSERT_TRUE(type4);
    // The warning style must make no difference here, because this skill has no requirement that
    // could fail.
    for (u32 styles : {0u, u32(GM_CTL_SKILL_IMAGE_STYLE_WARN_ON_FAILED_REQUIREMENTS)}) {
        const FrameId image = Make(styles);
        EXPECT_FALSE(FrameGetChild(image, 13));
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(type4), nullptr);
        ASSERT_TRUE(GmCtlSkImageReqGet(FrameGetChild(image, 13)));
        // Refers to state held by child 13. Setting skill 0 below removes that child, so the
        // reference must not be used after that message.
        const GmCtlSkImageRequirements &r = *GmCtlSkImageReqGet(FrameGetChild(image, 13));
        EXPECT_EQ(r.providedComboLink, 4u);
        EXPECT_EQ(r.requiredWeaponType, GM_SKILL_WEAPON_TYPE_NONE);
        EXPECT_FALSE(r.requirementsFailed);
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(0), nullptr);
        EXPECT_FALSE(FrameGetChild(image, 13));
        FrameDestroy(image);
    }
}

}  // namespace GmCtlSkImageTestNs
