// Dye entries and the colours items, guild capes, hair and skin are tinted with.
#include <algorithm>
#include <numbers>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Services/Color.h"
#include "Client/Const/Const.h"

#include "Client/Const/ConstColorData.inc"

// Turns compact colour codes into ItemColor adjustments and looks up colour tables. An item's
// colour has two encodings, told apart by ITEM_FLAG_DYE_SET: with the flag it is a dye id, or up
// to four ids in 4-bit groups that are mixed by way of RGB; without it, five quantised channels.
// Guild colours pack an id and a brightness into one number, and indexed colours clamp their id
// before the lookup. The hair and skin getters hand out runs of five-byte entries.
constexpr float PI_F = std::numbers::pi_v<float>;
constexpr float TWO_PI_F = 6.2831855f;
static constexpr ItemColor NEUTRAL_COLOR = {0, 1, 0, 1, 1};
constexpr unsigned MAX_MIXED_DYES = 4;
constexpr unsigned DYE_LAST = 13;
constexpr unsigned MATERIAL_FALLBACK = 1;

// Channels of the packed item colour; the scales are computed by the compiler.
static constexpr ItemColorChannel MakeChannel(u32 bits, u32 shift, float minimum, float maximum) {
    // The highest code, 2^bits - 1, lands exactly on the maximum. Two bits over 0.5 to 1.25 give 3
    // / 0.75 = 4 codes per unit, so the steps are 0.25 and the values 0.5, 0.75, 1 and 1.25.
    float quantScale = (float)((1u << bits) - 1) / (maximum - minimum);
    return {bits, shift, minimum, maximum, quantScale, 1.0f / quantScale};
}
// The rows follow the field order offset, multiplier, hue, saturation, lightness, which
// ConstItemColorCompute relies on. Their bits fill 16 without overlap, so changing one width means
// moving the shifts above it.
static constexpr ItemColorChannel s_itemColorChannel[] = {
    MakeChannel(2, 14, -0.25f, 0.0f),
    MakeChannel(2, 12, 0.5f, 1.25f),
    MakeChannel(5, 7, 0.0f, TWO_PI_F),
    MakeChannel(5, 2, 0.0f, 2.214f),
    MakeChannel(2, 0, 1.0f, 1.3f),
};

namespace {
// One guild colour. The tint is fixed except for the offset, which the brightness slides between
// offsetMin and offsetMax.
struct GuildColorRow {
    float offsetMin;
    float offsetMax;
    float multiplier;
    float hue;
    float saturation;
    float lightness;
};
}  // namespace

static constexpr GuildColorRow s_guildColor[COLOR_COUNT_GUILD] = {
    {-0.4f, 0.4f, 1, 0, 1, 1},       {-0.1f, 0.3f, 1, 0.6f, 1, 1},
    {-0.15f, 0.3f, 1, 0.73f, 0.8f, 0.7f}, {-0.1f, 0.7f, 1, 0.96f, 1, 0.5f},
    {-1, 0.1f, 1, 1.41f, 1, 0.2f},   {-0.1f, 0.3f, 1, 1.8f, 0.6f, 1},
    {0.1f, 0.5f, 1, 0.9f, 1, 1},     {-0.1f, 0.35f, 1, 2.78f, 0.8f, 0.8f},
    {-0.3f, 0.3f, 1, 4.16f, 1, 1},   {-0.5f, 0, 1, 3.84f, 0.9f, 0.8f},
    {-0.1f, 0.6f, 1, 3.42f, 1, 1},   {-0.3f, 0.3f, 1, 5.32f, 0.8f, 0.4f},
    {-0.1f, 0.5f, 1, 4.83f, 0.8f, 0.69f}, {-0.4f, 0.7f, 1, 5.55f, 1, 0.15f},
    {-0.05f, 0.5f, 1, 5.9f, 0.8f, 0.6f}, {-0.2f, 0.6f, 1, 0, 0, 1},
};

// Indexed colours 1..7; ids above 7 count as 7.
constexpr unsigned INDEXED_COLOR_LAST = 7;
constexpr u32 INDEXED_COLOR_TEXT_OTHER = 2180;
// Slot 0 is only a filler that lets ids 1 to 7 index directly; IndexedColor asserts that it is not
// asked for.
static constexpr u32 s_indexedArgb[] = {0, 0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF,
                                        0xFFFF00FF, 0xFF00FF00, 0xFF606060};
static constexpr u32 s_indexedArgb2[] = {0, 0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99, 0xFF99FFFF,
                                         0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};
static constexpr ItemColor s_indexedColor[] = {
    {0, 1, 0, 1, 1},          {0, 1, 3.89f, 0.59f, 1}, {0, 1, 0, 1.01f, 1},
    {0, 1, 1.05f, 1.18f, 1.08f}, {0, 1, 3, 0.73f, 1},    {0, 1, 4.68f, 0.66f, 1.09f},
    {0, 1, 1.89f, 0.73f, 1},  {0, 1, 0, 0, 1},
};

static constexpr unsigned s_creationDyes[] = {9, 2, 3, 4, 5, 6, 7, 8};

// Returns the five bytes of one dye entry. The table is indexed by material first, the reverse of
// the parameter order.
const u8 *ConstItemGetColor(unsigned color, unsigned material) {
    ASSERT(color < ITEM_COLORS);
    ASSERT(material < ITEM_MATERIALS);
    return s_itemColor[material][color];
}

// Each byte has its own scale: 128 is offset 0, 64 is multiplier or saturation 1, 128 is lightness
// 1, and 256 hue steps make a full turn. The entry {128, 64, 0, 64, 128} therefore decodes to
// NEUTRAL_COLOR.
void ConstColorDecodeDye(const u8 entry[5], ItemColor *out) {
    ASSERT(entry);
    ASSERT(out);
    out->offset = (float)(entry[0] - 128) / 255.0f;
    out->multiplier = (float)entry[1] * 4.0f / 256.0f;
    out->hue = (float)entry[2] * 2.0f * PI_F / 256.0f;
    out->saturation = (float)entry[3] * 4.0f / 256.0f;
    out->lightness = (float)entry[4] * 2.0f / 256.0f;
}

static u8 ChannelToByte(float channel) {
    return (u8)std::clamp(MathRoundToInt(channel * 255.0f), 0, 255);
}

// Gives a dye a plain colour that can be averaged, leaving out its offset and multiplier bytes.
// Saturation is full from 64 up, and lightness is squeezed into 0.25 to 0.75. The bytes are stored
// blue, green, red, and readers of the result must keep to that order.
void ConstColorDyeToRgb(const u8 entry[5], u8 out[3]) {
    ASSERT(entry);
    ASSERT(out);
    float h = (float)entry[2] / 255.0f;
    float s = std::min((float)entry[3] / 64.0f, 1.0f);
    float l = (float)entry[4] / 510.0f + 0.25f;
    float r, g, b;
    ColorHslToRgb(h, s, l, &r, &g, &b);
    out[2] = ChannelToByte(r);
    out[1] = ChannelToByte(g);
    out[0] = ChannelToByte(b);
}

// A dye value the server sent that names no dye: shown undyed.
static void NoDye(unsigned packedDyes, ItemColor *out) {
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Item dye value 0x%x names no dye", packedDyes);
    *out = NEUTRAL_COLOR;
}

void ConstItemColorGet(unsigned packedDyes, int material, ItemColor *out) {
    // The cast turns a negative material into a huge number, so one comparison catches both ends
    // of the range.
    if ((unsigned)material >= ITEM_MATERIALS)
        material = MATERIAL_FALLBACK;
    ItemColor *shift = out;
    ASSERT(shift);
    // These must be caught before the single-dye lookup below, since 14 and 15 lie beyond the last
    // dye but would pass its test.
    if (packedDyes == ITEM_COLOR_IDENTITY || packedDyes == 14 || packedDyes == 15) {
        NoDye(packedDyes, out);
        return;
    }
    if (packedDyes <= 15) {
        ConstColorDecodeDye(s_itemColor[material][packedDyes], out);
        return;
    }
    u8 colors[MAX_MIXED_DYES][3];
    unsigned colorCount = 0;
    unsigned sum0 = 0, sum1 = 0;
    // Takes one dye from each 4-bit group, lowest first, and skips groups holding 0, 14 or 15. In
    // 0x203 the groups are 3, 0 and 2, so dyes 3 and 2 are mixed. A dye that is repeated counts
    // each time, and a fifth valid one makes the whole value undyed.
    for (unsigned rest = packedDyes; rest; rest >>= 4) {
        unsigned dye = rest & 0xF;
        if (dye < 1 || dye > DYE_LAST)
            continue;
        if (colorCount >= arrsize(colors)) {
            NoDye(packedDyes, out);
            return;
        }
        const u8 *entry = s_itemColor[material][dye];
        ConstColorDyeToRgb(entry, colors[colorCount++]);
        sum0 += entry[0];
        sum1 += entry[1];
    }
    // Without this test, a value made only of skipped groups, such as 0xE0, would divide by zero
    // below.
    if (!colorCount) {
        NoDye(packedDyes, out);
        return;
    }
    u8 average[3];
    ColorAverage(colorCount, &colors[0][0], average);
    float hue, saturation, lightness;
    ColorRgbToHsl(average[2] / 255.0f, average[1] / 255.0f, average[0] / 255.0f, &hue, &saturation,
                  &lightness);
    // Puts the mix back into entry form so that ConstColorDecodeDye can finish it. Offset and
    // multiplier are averaged from the source bytes, because the RGB step does not carry them.
    u8 mixed[5];
    mixed[0] = (u8)(sum0 / colorCount);
    // The rounded constant adds 10 to the average, which raises the decoded multiplier by 10 * 4 /
    // 256, about 0.16.
    mixed[1] = (u8)(MathRoundToInt(9.6f) + sum1 / colorCount);
    mixed[2] = ChannelToByte(hue);
    // The factor 0.25 roughly undoes the division by 64 in ConstColorDyeToRgb, after a boost of
    // 0.1. A saturation of 0.5 becomes byte 38, which decodes to about 0.59.
    mixed[3] = ChannelToByte((saturation + 0.1f) * 0.25f);
    mixed[4] = ChannelToByte(lightness);
    ConstColorDecodeDye(mixed, out);
}

void ConstItemColorCompute(unsigned packed, unsigned itemFlags, int material, ItemColor *out) {
    ASSERT(out);
    if (itemFlags & ITEM_FLAG_DYE_SET) {
        ConstItemColorGet(packed, material, out);
        return;
    }
    // Must stay in the order of s_itemColorChannel. For example, 0xE038 holds the codes 3, 2, 0,
    // 14 and 0, which give offset 0, multiplier 1, hue 0, saturation about 1 and lightness 1.
    float *channels[] = {&out->offset, &out->multiplier, &out->hue, &out->saturation, &out->lightness};
    for (unsigned k = 0; k < arrsize(s_itemColorChannel); ++k) {
        const ItemColorChannel &c = s_itemColorChannel[k];
        *channels[k] = (float)((packed >> c.shift) & ((1u << c.bits) - 1)) * c.dequantScale + c.minimum;
    }
}

// The flag picks the encoding here as well, so a value must be tested with the flags it was stored
// under.
BOOL ConstItemColorIsDefault(unsigned dye, unsigned itemFlags) {
    if (itemFlags & ITEM_FLAG_DYE_SET)
        return dye == ITEM_COLOR_IDENTITY;
    return dye == ITEM_COLOR_PACKED_NEUTRAL;
}

unsigned ConstItemColorGetCreationDye(unsigned index) {
    // An index past the list gives 0, which is outside the dye ids 1 to 13.
    return index < arrsize(s_creationDyes) ? s_creationDyes[index] : 0;
}

const ItemColorChannel *ConstItemColorGetChannel(unsigned channel) {
    ASSERT(channel < arrsize(s_itemColorChannel));
    return &s_itemColorChannel[channel];
}

u32 ConstColorPackGuild(const ColorGuild *colorGuildPtr) {
    ASSERT(colorGuildPtr);
    const ColorGuild &colorGuild = *colorGuildPtr;
    ASSERT(colorGuild.colorId < COLOR_COUNT_GUILD);
    ASSERT(colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    // Brightness is the low digit and the id the high one, in base COLOR_COUNT_GUILD_BRIGHTNESS;
    // ConstColorUnpackGuild reverses it with the same base.
    return colorGuild.colorId * COLOR_COUNT_GUILD_BRIGHTNESS + colorGuild.brightness;
}

ColorGuild ConstColorUnpackGuild(unsigned packed) {
    ASSERT(packed < 256);
    return {packed / COLOR_COUNT_GUILD_BRIGHTNESS, packed % COLOR_COUNT_GUILD_BRIGHTNESS};
}

void ConstColorGetGuild(const ColorGuild *colorPtr, ItemColor *result) {
    ASSERT(colorPtr);
    const ColorGuild &color = *colorPtr;
    ASSERT(color.brightness < COLOR_COUNT_GUILD_BRIGHTNESS);
    ASSERT(color.colorId < COLOR_COUNT_GUILD);
    ASSERT(result);
    const GuildColorRow &row = s_guildColor[color.colorId];
    // Brightness 0 gives offsetMin and the highest brightness offsetMax. The cast has to come
    // before the division, or integer division would turn all but the highest brightness into 0.
    result->offset = row.offsetMin +
                     (float)color.brightness / (COLOR_COUNT_GUILD_BRIGHTNESS - 1) * (row.offsetMax - row.offsetMin);
    result->multiplier = row.multiplier;
    result->hue = row.hue;
    result->saturation = row.saturation;
    result->lightness = row.lightness;
}

void ConstColorFromPacked(unsigned packed, ItemColor *out) {
    ASSERT(packed < 256);
    ColorGuild color = ConstColorUnpackGuild(packed);
    ConstColorGetGuild(&color, out);
}

static unsigned IndexedColor(unsigned colorId) {
    ASSERT(colorId);
    return std::min(colorId, INDEXED_COLOR_LAST);
}

void ConstColorGetArgb(u32 *out, unsigned colorId) {
    ASSERT(out);
    *out = s_indexedArgb[IndexedColor(colorId)];
}

void ConstColorGetArgb2(u32 *out, unsigned colorId) {
    ASSERT(out);
    *out = s_indexedArgb2[IndexedColor(colorId)];
}

u32 ConstColorGetTextId(unsigned colorId) {
    // Called before the comparison so that id 0 is asserted here too. An id of 9 gets the colours
    // of 7 but the separate text 2180.
    unsigned id = IndexedColor(colorId);
    return colorId > INDEXED_COLOR_LAST ? INDEXED_COLOR_TEXT_OTHER : s_indexedText[id];
}

const ItemColor *ConstColorGetRecord(unsigned colorId) {
    return &s_indexedColor[IndexedColor(colorId)];
}

// Hair and skin keep one table per sex; the names keep the assertion texts the same for both.
template <unsigned N>
static const u8 *ColorChoiceGet(const ColorInfo (&s_colorInfo)[4][CHAR_PROFESSIONS],
                                const u8 (&entries)[2][N][5], unsigned race, unsigned sex,
                                unsigned profession, unsigned *outCount) {
    ASSERT(race < arrsize(s_colorInfo));
    ASSERT(profession < arrsize(s_colorInfo[0]));
    ASSERT(outCount);
    const ColorInfo &info = s_colorInfo[race][profession];
    *outCount = info.count;
    // Points at the first of outCount consecutive five-byte entries, and the caller must not read
    // beyond them. Any nonzero sex selects the second table.
    return entries[sex ? 1 : 0][info.first];
}

template <unsigned N>
static const u32 *ColorFlagsGet(const u32 (&s_flags)[N], unsigned index) {
    ASSERT(index < arrsize(s_flags));
    return &s_flags[index];
}

const u8 *ConstColorHairGet(unsigned race, unsigned sex, unsigned profession, unsigned *outCount) {
    return ColorChoiceGet(s_colorHairInfo, s_colorHair, race, sex, profession, outCount);
}

const u32 *ConstColorHairGetFlags(unsigned index) {
    return ColorFlagsGet(s_colorHairFlags, index);
}

const u8 *ConstColorSkinGet(unsigned race, unsigned sex, unsigned profession, unsigned *outCount) {
    return ColorChoiceGet(s_colorSkinInfo, s_colorSkin, race, sex, profession, outCount);
}

const u32 *ConstColorSkinGetFlags(unsigned index) {
    return ColorFlagsGet(s_colorSkinFlags, index);
}

void ConstDecodeRotationScale(u8 angle, i8 scaleX, i8 scaleY, float out[3]) {
    ASSERT(out);
    // Angles are hundredths of a turn, and a negative one is moved up by a full turn. The byte 231
    // is -25 when signed; adding 100 wraps it to 75, three quarters of a turn.
    if (angle & 0x80)
        angle = (u8)(angle + 100);
    out[0] = (float)(i8)angle * TWO_PI_F / 100.0f;
    // Scales are signed percentages around 1, so -50 gives 0.5 and 0 leaves the size alone.
    out[1] = 1.0f + (float)scaleX * 0.01f;
    out[2] = 1.0f + (float)scaleY * 0.01f;
}
