// Dye colours, packed and guild colours, indexed colours, hair and skin, rotation-scale.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Client/Const/Const.h"
#include "Tests/Client/Const/ConstTestUtil.h"
#include "Tests/TestSupport.h"

namespace {

// One full turn in radians, the unit of both the hue and the decoded rotation.
constexpr float TWO_PI = 2 * std::numbers::pi_v<float>;

// The five expected values stand in the order offset, multiplier, hue, saturation, lightness, as
// in the dye entries.
void ExpectColor(const ItemColor &c, const float expected[5], float tolerance, const char *what) {
    EXPECT_NEAR(c.offset, expected[0], tolerance) << what;
    EXPECT_NEAR(c.multiplier, expected[1], tolerance) << what;
    EXPECT_NEAR(c.hue, expected[2], tolerance) << what;
    EXPECT_NEAR(c.saturation, expected[3], tolerance) << what;
    EXPECT_NEAR(c.lightness, expected[4], tolerance) << what;
}

// The colour that changes nothing: no offset, no hue turn and all three factors at 1.
const float NEUTRAL[5] = {0, 1, 0, 1, 1};

TEST(ConstColorTest, PackedColours) {
    ItemColor c;
    ConstItemColorCompute(57400, 0, 3, &c);
    ExpectColor(c, NEUTRAL, 1e-3f, "57400");
    // The flag decides how the same number is read. 57400 is the default only as packed channels,
    // 0 only as a set of dyes, so the flag must travel with the value.
    EXPECT_TRUE(ConstItemColorIsDefault(57400, 0));
    EXPECT_FALSE(ConstItemColorIsDefault(0, 0));
    EXPECT_TRUE(ConstItemColorIsDefault(0, ITEM_FLAG_DYE_SET));
    EXPECT_FALSE(ConstItemColorIsDefault(57400, ITEM_FLAG_DYE_SET));
    // All bits set reach every channel's maximum.
    ConstItemColorCompute(0xFFFF, 0, 0, &c);
    const float maxima[5] = {0, 1.25f, 6.2831855f, 2.214f, 1.3f};
    ExpectColor(c, maxima, 1e-5f, "0xFFFF");
    ConstItemColorCompute(0, 0, 0, &c);
    // Zero is far from neutral here: it darkens by 0.25 and halves the multiplier. Together with
    // the maxima above this fixes the range of every channel.
    const float minima[5] = {-0.25f, 0.5f, 0, 0, 1};
    ExpectColor(c, minima, 1e-6f, "0");
    // Channel 2 is the hue, stored in 31 steps over a full turn: 31 / 6.2832 is about 4.93 steps
    // per radian. The dequantising scale must stay its reciprocal, or packing and unpacking drift
    // apart.
    EXPECT_NEAR(ConstItemColorGetChannel(2)->quantScale, 31 / 6.2831855f, 1e-5f);
    EXPECT_NEAR(ConstItemColorGetChannel(2)->dequantScale * ConstItemColorGetChannel(2)->quantScale, 1, 1e-6f);
    // With the dye-set flag the same value is a set of dyes.
    ItemColor viaCompute, viaGet;
    // 0x21 holds one dye per four bits, dyes 1 and 2. The bytewise comparison demands identical
    // floats, so both calls must go through the same arithmetic.
    ConstItemColorCompute(0x21, ITEM_FLAG_DYE_SET, 4, &viaCompute);
    ConstItemColorGet(0x21, 4, &viaGet);
    EXPECT_EQ(memcmp(&viaCompute, &viaGet, sizeof(ItemColor)), 0);
}

TEST(ConstColorTest, DecodeDye) {
    // Offset is (255 - 128) / 255, multiplier 64 * 4 / 256 = 1, hue 128 / 256 of a turn,
    // saturation 32 * 4 / 256 = 0.5 and lightness 128 * 2 / 256 = 1.
    const u8 entry[5] = {255, 64, 128, 32, 128};
    ItemColor c;
    ConstColorDecodeDye(entry, &c);
    const float expected[5] = {127.0f / 255, 1, std::numbers::pi_v<float>, 0.5f, 1};
    ExpectColor(c, expected, 1e-6f, "entry");
}

TEST(ConstColorTest, DyeToRgbAgainstColorsys) {
    auto vectors = ConstVectors("rgb");
    // Without this the loop would pass on an empty or shortened vector list.
    ASSERT_GT(vectors.size(), 50u);
    for (const ConstVector &v : vectors) {
        // Arguments are the five bytes of a dye entry, the result is the three RGB bytes. A
        // difference of 1 per byte is allowed for rounding.
        std::vector<unsigned> e = ConstNumbers(v.args), want = ConstNumbers(v.result);
        u8 entry[5] = {(u8)e[0], (u8)e[1], (u8)e[2], (u8)e[3], (u8)e[4]};
        u8 out[3];
        ConstColorDyeToRgb(entry, out);
        for (unsigned ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(out[ch], want[ch], 1) << v.args[2] << " " << v.args[3] << " " << v.args[4] << " ch " << ch;
    }
}

TEST(ConstColorTest, MixingDyes) {
    auto vectors = ConstVectors("mix");
    ASSERT_FALSE(vectors.empty());
    for (const ConstVector &v : vectors) {
        // The arguments are the material and then the packed dyes, which ConstItemColorGet takes
        // in the opposite order.
        std::vector<unsigned> a = ConstNumbers(v.args), e = ConstNumbers(v.result);
        ItemColor c;
        ConstItemColorGet(a[1], (int)a[0], &c);
        // Each byte of the mixed entry within one step of the model.
        const float step[5] = {1.0f / 255, 4.0f / 256, TWO_PI / 256, 4.0f / 256, 2.0f / 256};
        const float expected[5] = {(float)((int)e[0] - 128) / 255, e[1] * 4.0f / 256, e[2] * TWO_PI / 256,
                                   e[3] * 4.0f / 256, e[4] * 2.0f / 256};
        const float got[5] = {c.offset, c.multiplier, c.hue, c.saturation, c.lightness};
        for (unsigned k = 0; k < 5; ++k)
            EXPECT_NEAR(got[k], expected[k], step[k] * 1.01f) << "material " << a[0] << " dyes " << a[1] << " field " << k;
    }
    // Dye 1 through the mixing path differs from dye 1 alone.
    ItemColor alone, mixed;
    // In 0xE1 the low four bits are dye 1 and the high four are 14, which names no dye. Dye 1 is
    // thus the only real ingredient, yet the value no longer takes the single-dye route.
    ConstItemColorGet(1, 5, &alone);
    ConstItemColorGet(0xE1, 5, &mixed);
    EXPECT_NE(memcmp(&alone, &mixed, sizeof(ItemColor)), 0);
    // A material beyond the table is material 1.
    ItemColor m1, m50, mNeg;
    // A negative material falls back in the same way as one that is too large.
    ConstItemColorGet(3, 1, &m1);
    ConstItemColorGet(3, 50, &m50);
    ConstItemColorGet(3, -1, &mNeg);
    EXPECT_EQ(memcmp(&m1, &m50, sizeof(ItemColor)), 0);
    EXPECT_EQ(memcmp(&m1, &mNeg, sizeof(ItemColor)), 0);
    ItemColor single;
    // A single dye is not mixed: the result is its table entry for that material, decoded as it
    // stands.
    ConstItemColorGet(13, 2, &single);
    ConstColorDecodeDye(ConstItemGetColor(13, 2), &mixed);
    EXPECT_EQ(memcmp(&single, &mixed, sizeof(ItemColor)), 0);
}

TEST(ConstColorTest, ServerValuesThatNameNoDyeAreNeutral) {
    CTestLog log;
    // Covers no dye at all, 14 and 15 alone, a value wider than 16 bits, and two positions that
    // both name nothing. The 9s make an output left unwritten fail the comparison, which allows no
    // tolerance.
    for (unsigned packed : {0u, 14u, 15u, 0x12345u, 0xEEu, 0xF0u}) {
        ItemColor c = {9, 9, 9, 9, 9};
        ConstItemColorGet(packed, 0, &c);
        ExpectColor(c, NEUTRAL, 0, std::to_string(packed).c_str());
    }
    EXPECT_FALSE(log.Take().empty());
    // Four dyes are still a colour.
    ItemColor four;
    ConstItemColorGet(0x4321, 0, &four);
    EXPECT_NE(four.multiplier, 1.0f);
}

TEST(ConstColorTest, GuildColours) {
    auto vectors = ConstVectors("guild");
    // One vector per byte value, so the round trip below covers the entire packed range.
    ASSERT_EQ(vectors.size(), 256u);
    for (const ConstVector &v : vectors) {
        // The first argument is the packed byte and the next five are the expected colour fields.
        unsigned packed = std::stoul(v.args[0]);
        float expected[5];
        for (unsigned k = 0; k < 5; ++k)
            expected[k] = std::stof(v.args[k + 1]);
        ItemColor c;
        ConstColorFromPacked(packed, &c);
        ExpectColor(c, expected, 1e-5f, v.args[0].c_str());
        ColorGuild g = ConstColorUnpackGuild(packed);
        // The high four bits are the colour and the low four the brightness. 0xF0 splits into
        // colour 15 and brightness 0, whose offset is -0.2.
        EXPECT_EQ(g.colorId, packed / 16);
        EXPECT_EQ(g.brightness, packed % 16);
        EXPECT_EQ(ConstColorPackGuild(&g), packed);
    }
    ItemColor c;
    ConstColorFromPacked(0xF0, &c);
    EXPECT_NEAR(c.offset, -0.2f, 1e-6f);
}

TEST(ConstColorTest, IndexedColours) {
    u32 argb = 0, argb2 = 0;
    // The value is 0xAARRGGBB, so this is opaque blue. Index 200 still gets a grey below, whereas
    // index 0 fails an assertion.
    ConstColorGetArgb(&argb, 1);
    EXPECT_EQ(argb, 0xFF0000FFu);
    ConstColorGetArgb2(&argb2, 1);
    EXPECT_EQ(argb2, 0xFF99CCFFu);
    ConstColorGetArgb(&argb, 9);
    EXPECT_EQ(argb, 0xFF606060u);
    ConstColorGetArgb2(&argb2, 200);
    EXPECT_EQ(argb2, 0xFFCCCCCCu);
    // Index 9 uses the record of index 7 but has a text of its own, so equal records do not mean
    // equal names.
    EXPECT_EQ(ConstColorGetTextId(9), 2180u);
    EXPECT_NE(ConstColorGetTextId(7), 2180u);
    EXPECT_EQ(ConstColorGetRecord(9), ConstColorGetRecord(7));
    EXPECT_FLOAT_EQ(ConstColorGetRecord(3)->lightness, 1.08f);
    EXPECT_FLOAT_EQ(ConstColorGetRecord(5)->hue, 4.68f);
}

TEST(ConstColorTest, HairAndSkinTables) {
    for (unsigned race = 0; race < 4; ++race) {
        for (unsigned profession = 0; profession < CHAR_PROFESSIONS; ++profession) {
            unsigned count0 = 0, count1 = 0;
            const u8 *sex0 = ConstColorHairGet(race, 0, profession, &count0);
            const u8 *sex1 = ConstColorHairGet(race, 1, profession, &count1);
            EXPECT_EQ(count0, count1);
            // The sex-1 table lies directly after the sex-0 table of 243 entries.
            EXPECT_EQ(sex1 - sex0, 243 * 5);
            // Sex 7 selects the sex-1 table, so this getter does not reject values above 1.
            EXPECT_EQ(ConstColorHairGet(race, 7, profession, &count1), sex1);
            // Entries are five bytes, as for dyes, so the two skin tables of 161 entries lie 805
            // bytes apart.
            const u8 *skin0 = ConstColorSkinGet(race, 0, profession, &count0);
            EXPECT_EQ(ConstColorSkinGet(race, 1, profession, &count1) - skin0, 161 * 5);
        }
    }
    // The last valid index of each table, which also shows that the flags are contiguous, one per
    // colour entry.
    EXPECT_EQ(ConstColorHairGetFlags(242), ConstColorHairGetFlags(0) + 242);
    EXPECT_EQ(ConstColorSkinGetFlags(160), ConstColorSkinGetFlags(0) + 160);
}

TEST(ConstColorTest, RotationScale) {
    struct Case {
        u8 angle;
        i8 scaleX, scaleY;
        float rotation, x, y;
    };
    // An angle counts hundredths of a turn, so 25 is a quarter. A scale byte is a percentage added
    // to 1: 10 gives 1.1, -100 gives 0 and -128 gives -0.28. For 0x80, 128 + 100 = 228 reads as
    // -28, and for 0xFF, 355 - 256 = 99.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 1},
        {25, 10, -10, TWO_PI / 4, 1.1f, 0.9f},
        {50, -100, 100, TWO_PI / 2, 0, 2},
        // Bit 7 set: 100 is added modulo 256, then the byte is signed.
        {0x80, 0, 0, (float)(i8)(0x80 + 100) * TWO_PI / 100, 1, 1},
        {0xFF, 127, -128, (float)(i8)(0xFF + 100) * TWO_PI / 100, 2.27f, -0.28f},
    };
    for (const Case &c : cases) {
        float out[3];
        ConstDecodeRotationScale(c.angle, c.scaleX, c.scaleY, out);
        EXPECT_NEAR(out[0], c.rotation, 1e-5f) << (unsigned)c.angle;
        EXPECT_NEAR(out[1], c.x, 1e-6f);
        EXPECT_NEAR(out[2], c.y, 1e-6f);
    }
}

}  // namespace
