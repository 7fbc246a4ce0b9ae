// The game's fixed tables: their counts and record layouts. Records are read-only; every getter
// returns a pointer into the table (never a copy). Pointers are 64-bit here, so records holding
// them are larger than their stored forms elsewhere; the field order is the same.
#pragma once

#include "Engine/Model/ModelConst.h"
#include "Base/Os/OsTypes.h"

// Text id STRINGS means "no text"; SKILLS, EFFECTS and MISSIONS mean "none" inside records.
constexpr u32 STRINGS = 100298;
constexpr u32 SKILLS = 3434;
constexpr u32 EFFECTS = 2077;
constexpr u32 MISSIONS = 877;
constexpr u32 AURAS = 44;

constexpr u32 TEXTEMBS = 72;
constexpr u32 TEXTEMB_VARIANTS = 11;
constexpr u32 CHAPTERS = 6;
constexpr u32 MISSION_CHAPTER_COUNT = 5;
constexpr u32 WORLDS = 9;
constexpr u32 CHAR_PROFESSIONS = 11;
constexpr u32 CHAR_ATTRIBS = 51;
constexpr u32 CHAR_TITLES = 48;
constexpr u32 CHAR_APPEARANCES = 8;
constexpr u32 CHAR_APPEARANCE_SEXES = 2;
constexpr u32 ITEM_COLORS = 14;
constexpr u32 ITEM_MATERIALS = 50;
constexpr u32 ITEM_ATTRIBUTES = 559;
constexpr u32 ITEM_BOOKS = 33;
constexpr u32 ITEM_DESCRIPTIONS = 356;
constexpr u32 ITEM_ELEMENTS = 41;
constexpr u32 ITEM_FORMULAS = 1498;
constexpr u32 ITEM_STARTER_TYPES = 6;
constexpr u32 ITEM_PVP_ITEM_COUNT = 340;
constexpr u32 ITEM_PVP_UNLOCK_COUNT = 390;
constexpr u32 ACCOUNT_FEATURES = 132;
constexpr u32 ACCOUNT_PROMOTIONS = 10;
constexpr u32 GUILD_SERVICES = 15;
constexpr u32 COSTUME_BODY_COUNT = 23;
constexpr u32 COSTUME_HAT_COUNT = 59;
constexpr u32 COSTUME_COLUMNS = 10;
constexpr u32 COMPOSITE_COMPONENTS = 8;
constexpr u32 COLOR_COUNT_GUILD = 16;
constexpr u32 COLOR_COUNT_GUILD_BRIGHTNESS = 16;
constexpr u32 CONST_KEY_FIRST = 128;
constexpr u32 CONST_KEY_TERM = 298;
constexpr u32 CONST_KEY_LOW_COUNT = 117;
constexpr u32 CONST_KEY_REMAP_COUNT = 117;
constexpr u32 CONST_TEXT_FILES = 99;
constexpr u32 CONST_FONT_RANGES = 13;
constexpr u32 CONST_COUNTRIES = 196;
constexpr u32 CONST_STATES = 61;

struct FontConst {
    u32 fontIndex;
    u32 variant;
    u32 size;
    u32 flags;
    u32 extentX;
    u32 extentY;
    // Archive pseudo-path of the file covering each character range, or NULL.
    const char16_t *files[CONST_FONT_RANGES];
};

struct FontCharRange {
    u32 first;
    u32 term;  // one past the last
};

struct TextStyleConst {
    u32 style;
    u32 font;
    u32 size;
    u32 red;
    u32 green;
    u32 blue;
    const char16_t *name;  // empty for unnamed styles
};

struct TxtEmbConst {
    u32 id;
    const char *text[TEXTEMB_VARIANTS];  // UTF-8, one per variant
};

struct StoreConst {
    u32 id;
    u8 category;
    u8 quantity;
    u8 zero[2];
    u32 region;  // language variant; 0 = every region
    u32 text1;
    u32 text2;
    u32 value;
    u32 text3;
    u32 file1;
    u32 file2;  // 0 = none
    u32 file3;
    u32 file4;  // 0 = none
};

// A row of the store's product rule table.
struct StoreRuleConst {
    u32 groups;   // 1, 2, 4: unavailable while the cart holds a product of group 2, 4, 8
    u32 word[3];  // not read by the client
    u32 feature;  // the account feature the product grants, 0 = none
    u32 index;    // store item index
};

// The inclusive range of one category in the category-sorted store index.
struct StoreCategory {
    const StoreConst *const *first;
    const StoreConst *const *last;
};

struct HeroConst {
    u32 heroId;
    u32 value;
    u32 file;
    u32 nameText;
    u32 text2;
    u32 text3;
};

struct AttribConst {
    u32 profession;  // 1..10, 11 = of no profession
    u32 attribute;
    u32 nameText;
    u32 descriptionText;
    u32 primary;
};

struct TitleConst {
    u32 title;
    u32 text;
};

struct SkillConst {
    u32 skillId;
    u32 value1;
    u32 campaign;
    u32 type;
    u32 flags;
    u32 displayValues[4];
    u32 displayValue;
    u8 profession;
    u8 attribute;  // CHAR_ATTRIBS = none
    u8 title;      // CHAR_TITLES = none
    u32 relatedSkill;  // SKILLS = none
    u8 smallValues[4];
    u8 cost;  // 99 = none
    u8 energyIndex;
    u8 value100;
    u16 value250;
    float seconds1;
    float seconds2;
    u32 scale3[2];  // third scaled number at rank 0 and 15
    u32 recharge;
    u32 displayA;
    u32 displayB;
    u32 value7;
    u32 scale1[2];
    u32 scale2[2];
    float amount1;
    float amount2;
    u32 effects[6];  // EFFECTS = none
    u32 iconFile;
    u32 iconFileAlt;  // 0 = none
    u32 nameText;
    u32 shortDescriptionText;
    u32 descriptionText;
    // Read by the agent views: the sequences the skill's animations prefer and the weapon byte of
    // its swing (0 none). seconds1 is the activation time.
    u32 sequences[2];
    u8 weapon;
    // Read by the character client's find-by-keys query: 1 marks a findable skill, and its two
    // keys. Their place in the record is the constants generator's choice.
    u8 findFlag;
    u8 findKeys[2];
    // Read by the skill images: the combo the skill provides (1..3, 0 none), the combos it needs
    // (low five bits) and the weapons it needs (a mask of weapon bits, 0 any). Tables without
    // the columns leave them 0.
    u8 comboProvided = 0;
    u8 comboRequired = 0;
    u8 weaponMask = 0;
};

enum : u32 {
    SKILL_FLAG_SINGLE_SLOT = 0x4,
    SKILL_FLAG_REPEATABLE = 0x10,
    SKILL_FLAG_LIMITED = 0x80000,
    SKILL_FLAG_SEALED_RELATED = 0x400000,
    SKILL_FLAG_KEEP_MOVING = 0x800000,
};

struct MissionClientData {
    u32 campaign;
    u32 worldList;  // 9 = in none
    u32 region;
    u32 mapType;
    u32 flags;
    u32 file1;  // 0 = none
    u32 value1;
    u32 largestParty;
    u32 value2;
    u32 memberLimit2;
    u32 ordinal1;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 relatedMap;  // MISSIONS = none
    u32 markerX;
    u32 markerY;
    u32 rect1[4];
    u32 rect2[4];
    u32 file2;  // 0 = none
    u32 ordinal2;
    u32 ordinal3;
    u32 nameText;
    u32 descriptionText;
};

struct MissionChapterData {
    u32 maps[3];  // MISSIONS = none
    u32 worldCount;
    const u32 *worlds;
};

struct WorldMissions {
    u32 count;
    const u32 *maps;
};

struct WorldConst {
    u32 campaign;
    u32 chunkCX;
    u32 chunkCY;
    u32 parchmentCX;
    u32 parchmentCY;
    u32 tileSize;
    u32 satelliteCX;
    u32 satelliteCY;
    u32 originX;
    u32 originY;
    u32 width;
    u32 height;
};

struct WorldTileFiles {
    u32 count;
    const char16_t *const *files;  // row-major, NULL where a tile has no image
};

struct CapeBackground {
    u32 file1;
    u32 file2;
};

struct ItemPvpConst {
    u32 values[9];
};
struct ItemPvpUnlockConst {
    u32 values[10];
};
struct ItemBookConst {
    u32 values[7];
};
struct ItemElementConst {
    u32 values[3];
};
struct ItemFormulaConst {
    u32 values[5];
};

struct PromotionConst {
    u32 nameText;
    u32 type;
    u32 detailText;
};

struct KeyInfo {
    u32 nameText;
    u32 longNameText;
};

struct GlowConst {
    u32 id;
    u8 blue;
    u8 green;
    u8 red;
    u8 zero;
};

struct NpcBangConst {
    u32 id;
    u32 files[3];
};

struct EffectConst {
    u32 id;
    u32 file;
    u32 value1;
    u32 value2;
    u32 fileAlt;  // the model file in a territory with alternate content; 0 = the normal file
};

struct AuraConst {
    u32 id;
    u32 file;
    u32 value;
};

// The agreement text of a territory: its version and one text file per language (0..10).
struct EulaConst {
    u32 territory;
    u32 version;
    const char16_t *pages[11];
};

struct CreditsConst {
    u32 category;
    u32 texts[4];
};

struct FeatConst {
    u32 id;
    u32 value1;
    u32 text;
    u32 value2;
};

struct StreakClassConst {
    u32 size;
    float value;
    u32 file;
    u8 angle;
    i8 scaleX;
    i8 scaleY;
    u8 value2;
};

struct MusicModeConst {
    u32 mode;
    u32 parameter;
};

// offset, multiplier, hue (radians), saturation, lightness.
struct ItemColor {
    float offset;
    float multiplier;
    float hue;
    float saturation;
    float lightness;
};

struct ItemColorChannel {
    u32 bits;
    u32 shift;
    float minimum;
    float maximum;
    float quantScale;
    float dequantScale;
};

struct ColorGuild {
    u32 colorId;
    u32 brightness;
};

struct ColorInfo {
    u32 first;
    u32 count;
};

struct BlitRect {
    u32 left;
    u32 top;
    u32 right;
    u32 bottom;
};

struct CompositeDims {
    u32 width;
    u32 height;
};

struct CostumeBodyConst {
    u32 aura;  // AURAS = none
    u32 items[COSTUME_COLUMNS][4];
};

struct CostumeHatConst {
    u32 aura;
    u32 items[COSTUME_COLUMNS];
};

struct ObserveMatch {
    u32 type;
    u32 number1;
    u32 number2;
};
