// The game's constant tables, reached only through these getters. An index beyond a table's bound
// is the caller's fault and ends the program with the failed expression (callers range-check
// values from servers first); the "soft" getters return a default instead. Enumerators take a
// cursor the caller sets to 0 and return the table's "none" value at the end. Everything is
// read-only and may be read from any thread.
//
// Coded texts returned here live in the thread's text scratch buffers (Engine/Text).
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/ConstTypes.h"

// ---- texts and fonts (ConstText.cpp) -------------------------------------------------------------
// The language's 99 string files as archive pseudo-paths.
const char16_t *const *ConstTextGetFileIds(unsigned language);
// STRINGS bits: the string ids the client must not encode.
const u32 *ConstTextGetSecureBitmap();
// The built-in text in the variant the system's code page and the user's language allow (UTF-8).
const char *ConstTxtEmbGet(unsigned textEmb);
// The variant for a code-page class and a user language (0 English).
unsigned ConstTxtEmbGetVariant(int codePageClass, int language);
const char *ConstTxtEmbGetVariantText(unsigned textEmb, unsigned variant);
const FontConst *ConstFontGet(unsigned index);
const FontCharRange *ConstFontGetCharRanges();
const TextStyleConst *ConstTxtStyleGet(unsigned index);

// ---- maps, worlds, capes and download lists (ConstMission.cpp) -----------------------------------
const MissionChapterData *ConstMissionGetChapterData(unsigned chapter);
const MissionClientData *ConstMissionGetClientData(unsigned mapId);
const u32 *ConstMissionGetWorldMissions(unsigned world, unsigned *outCount);
const WorldConst *ConstWorldGet(unsigned world);
// NULL for worlds 7 and 8 and for tiles without an image.
const char16_t *ConstWorldMapGetChunkFile(unsigned world, const u32 tile[2]);
const char16_t *ConstWorldMapGetParchmentFile(unsigned world, const u32 tile[2]);
const char16_t *ConstWorldMapGetSatelliteFile(unsigned world, const u32 tile[2]);
// Soft: the first entry for an index out of range.
u32 ConstCapeGetEmblemFile(unsigned index);
unsigned ConstCapeGetEmblemCount();
const CapeBackground *ConstCapeGetBackground(unsigned index);
unsigned ConstCapeGetBackgroundCount();
u32 ConstCapeGetPatternFile(unsigned index);
unsigned ConstCapeGetPatternCount();
unsigned ConstGuildGetEmblemCount();
const u32 *ConstManifestGet(unsigned manifest, unsigned *outCount);
u32 ConstManifestGetVersion();
// This build's program file on the file servers: the program's base id, as no server has assigned
// this build a newer one.
u32 ConstGetProgramFileId();

// ---- skills and the sealed deck (ConstSkill.cpp) -------------------------------------------------
const SkillConst *ConstSkillGet(unsigned skill);
const i32 *ConstSkillGetEnergy(unsigned index);
int ConstSkillScaleValue(unsigned rank, int value0, int value15);
// Bit i set for every bar slot that conflicts with placing skill (replaceSlot is being replaced).
u32 ConstSkillGetBarConflicts(unsigned skill, unsigned replaceSlot, const u32 bar[8]);
BOOL ConstSkillTypeKeepsMoving(unsigned type);
BOOL ConstIsSealedDeckMap(unsigned mapId);
BOOL ConstIsAllSkillsMap(unsigned mapId);
// Appends the deck's skills; profession 11 means every profession.
void ConstSealedDeckBuild(TArray<u32> *deck, u32 seed, unsigned size, unsigned profession,
                          BOOL noSingleSlot);
BOOL ConstSealedDeckContains(unsigned skill, u32 seed, unsigned profession, BOOL singleSlot);
// The steps both use.
void ConstSealedDeckDraw(TArray<u32> *deck, const u32 *pool, unsigned nPool, const u32 *listA,
                         unsigned nA, const u32 *listB, unsigned nB, u32 seed, unsigned picks);
BOOL ConstSealedDeckDrawContains(unsigned key, const u32 *pool, unsigned nPool, const u32 *listA,
                                 unsigned nA, const u32 *listB, unsigned nB, u32 seed,
                                 unsigned picks);
unsigned ConstSealedDeckAddFixed(TArray<u32> *deck, unsigned n, const u32 *list);

// ---- the store (ConstStore.cpp) ------------------------------------------------------------------
const StoreConst *ConstStoreGet(unsigned index);
StoreCategory ConstStoreGetCategory(unsigned category);
unsigned ConstStoreGetCategoryCount();
unsigned ConstStoreGetRegion(unsigned territory, int language);
// The language variant of the store's products for a territory and text language (the region).
unsigned ConstStoreGetVariant(int territory, unsigned language);
// The product rule table: rows by position, and the row of a store item (NULL when it has none).
const StoreRuleConst *ConstStoreGetRule(unsigned row);
unsigned ConstStoreGetRuleCount();
const StoreRuleConst *ConstStoreFindRule(unsigned index);

// ---- items (ConstItem.cpp) -----------------------------------------------------------------------
const ItemPvpConst *ConstItemPvpGet(unsigned index);
const ItemPvpUnlockConst *ConstItemPvpGetUnlock(unsigned index);
u32 ConstItemGetAttributeText(unsigned attribute);
const ItemBookConst *ConstItemGetBook(unsigned book);
const u8 *ConstItemGetColor(unsigned color, unsigned material);
u32 ConstItemGetColorValue(unsigned color);
u32 ConstItemGetDescriptionText(unsigned description);
const ItemElementConst *ConstItemGetElement(unsigned element);
const ItemFormulaConst *ConstItemGetFormula(unsigned formula);
// chapter 1..MISSION_CHAPTER_COUNT; outParallel may be NULL.
u32 ConstItemGetStarter(unsigned chapter, unsigned profession, unsigned type, u32 *outParallel);

// ---- characters, attributes, heroes and name tables (ConstChar.cpp) ------------------------------
u32 ConstAttribGetProfession(unsigned attrib);
u32 ConstAttribGetNameText(unsigned attrib);
u32 ConstAttribGetDescriptionText(unsigned attrib);
BOOL ConstAttribIsPrimary(unsigned attrib);
// The profession's attributes in turn, then CHAR_ATTRIBS.
unsigned ConstAttribEnumByProfession(unsigned profession, unsigned *cursor);
const TitleConst *ConstTitleGet(unsigned index);
const HeroConst *ConstHeroGet(unsigned index);
u32 ConstChapterGetNameText(unsigned chapter);
u32 ConstChapterGetText2(unsigned chapter);
u32 ConstChapterGetText3(unsigned chapter);
u32 ConstCharGetConditionText(unsigned condition);
u32 ConstCharGetDamageText(unsigned damage);
u32 ConstCharGetDamageText2(unsigned damage);
u32 ConstCharGetFactionText(unsigned faction);
u32 ConstCharGetKindText(unsigned kind);
u32 ConstCharGetKindSlayingText(unsigned kind);
u32 ConstCharGetMissionMedalText(unsigned medal);  // 1..3
u32 ConstCharGetProfessionName(unsigned profession);
u32 ConstCharGetProfessionText2(unsigned profession);
u32 ConstCharGetProfessionAbbrev(unsigned profession);
u32 ConstCharGetProfessionChapter(unsigned profession);
// Soft: NULL beyond the tables.
const char16_t *ConstCharGetCountryCode(unsigned index);
const char16_t *ConstCharGetCountryText(unsigned index);
const char16_t *ConstCharGetStateCode(unsigned index);
const char16_t *ConstCharGetStateText(unsigned index);
BOOL ConstCharIsNoncombatant(u32 classTag);
// This week's entries of the weekly rotations.
u32 ConstCharGetWeeklyIdA();
u32 ConstCharGetWeeklyIdB();
// The same for a minute count of the game clock (TimeGetMinutes).
u32 ConstCharGetWeeklyIdAAt(u32 minutes);
u32 ConstCharGetWeeklyIdBAt(u32 minutes);
u32 ConstCharGetMercenaryHero(unsigned id);

// ---- appearance, costumes and composite textures (ConstAppearance.cpp) ---------------------------
unsigned ConstCharGetAppearanceCount(unsigned appearance, unsigned chapter, unsigned profession,
                                     unsigned sex);
void ConstCharSplitSlot1Index(unsigned flat, unsigned profession, unsigned *outLocal,
                              unsigned *outChapter);
void ConstCharSplitSlot2Index(unsigned flat, unsigned profession, unsigned *outLocal,
                              unsigned *outChapter, unsigned sex);
void ConstCharSplitSlot7Index(unsigned flat, unsigned profession, unsigned *outLocal,
                              unsigned *outChapter);
unsigned ConstCharJoinSlot1Index(unsigned local, unsigned chapter, unsigned profession);
unsigned ConstCharJoinSlot2Index(unsigned local, unsigned chapter, unsigned profession,
                                 unsigned sex);
unsigned ConstCharJoinSlot7Index(unsigned local, unsigned chapter, unsigned profession);
unsigned ConstCharGetSlot1Limit(unsigned profession);
unsigned ConstCharGetSlot2Limit(unsigned profession, unsigned sex);
unsigned ConstCharGetSlot7Limit(unsigned profession);
const BlitRect *ConstCompositeGetBlit(unsigned profession, unsigned sex, unsigned blitId,
                                      unsigned component, int *outCount);
unsigned ConstCompositeGetComponent(unsigned type);
const CompositeDims *ConstCompositeGetDims(unsigned blitId);
unsigned ConstCompositeGetFormat(unsigned blitId);
// Sets 1..COSTUME_BODY_COUNT and 1..COSTUME_HAT_COUNT; columns 0..9 (profession - 1).
u32 ConstCostumeGetBody(unsigned set);
u32 ConstCostumeGetBodyPart(unsigned set, unsigned slot, unsigned column);
unsigned ConstCostumeFindBody(u32 item, unsigned column);
u32 ConstCostumeGetHat(unsigned set);
u32 ConstCostumeGetHatItem(unsigned set, unsigned column);
unsigned ConstCostumeFindHat(u32 item, unsigned column);

// ---- colours (ConstColor.cpp) --------------------------------------------------------------------
constexpr u32 ITEM_COLOR_IDENTITY = 0;
constexpr u32 ITEM_COLOR_PACKED_NEUTRAL = 57400;
constexpr u32 ITEM_FLAG_DYE_SET = 0x20000000;
void ConstColorDecodeDye(const u8 entry[5], ItemColor *out);
// out: blue, green, red.
void ConstColorDyeToRgb(const u8 entry[5], u8 out[3]);
// Values the server sends that name no dye (0, a single 14 or 15, five or more dyes) give the
// neutral colour with a log line.
void ConstItemColorGet(unsigned packedDyes, int material, ItemColor *out);
void ConstItemColorCompute(unsigned packed, unsigned itemFlags, int material, ItemColor *out);
BOOL ConstItemColorIsDefault(unsigned dye, unsigned itemFlags);
// Soft: 0 ends the list.
unsigned ConstItemColorGetCreationDye(unsigned index);
const ItemColorChannel *ConstItemColorGetChannel(unsigned channel);
u32 ConstColorPackGuild(const ColorGuild *colorGuild);
ColorGuild ConstColorUnpackGuild(unsigned packed);
void ConstColorGetGuild(const ColorGuild *color, ItemColor *result);
void ConstColorFromPacked(unsigned packed, ItemColor *out);
void ConstColorGetArgb(u32 *out, unsigned colorId);
void ConstColorGetArgb2(u32 *out, unsigned colorId);
u32 ConstColorGetTextId(unsigned colorId);
const ItemColor *ConstColorGetRecord(unsigned colorId);
const u8 *ConstColorHairGet(unsigned race, unsigned sex, unsigned profession, unsigned *outCount);
const u32 *ConstColorHairGetFlags(unsigned index);
const u8 *ConstColorSkinGet(unsigned race, unsigned sex, unsigned profession, unsigned *outCount);
const u32 *ConstColorSkinGetFlags(unsigned index);
void ConstDecodeRotationScale(u8 angle, i8 scaleX, i8 scaleY, float out[3]);

// ---- keys (ConstKey.cpp) -------------------------------------------------------------------------
const char16_t *ConstKeyGetText(unsigned key);
const char16_t *ConstKeyGet(unsigned key);
const u32 *ConstKeyGetDefaultRemap();
// The character a key code gives on a US English keyboard (letters as capitals), 0 for none.
unsigned ConstKeyToUsChar(unsigned key);

// ---- times (ConstTime.cpp) -----------------------------------------------------------------------
const char16_t *ConstTimeFormatDate(u64 fileTime);
const char16_t *ConstTimeFormatDateNumeric(u64 fileTime, BOOL alt);
const char16_t *ConstTimeFormatHms(unsigned seconds);
const char16_t *ConstTimeFormatElapsed(const TimeDuration *simpleElapsedDesc);
const char16_t *ConstTimeFormatDuration(unsigned seconds);
const char16_t *ConstTimeFormatHoursMinutes(unsigned seconds);
const char16_t *ConstTimeGetMonthText(unsigned month, BOOL second);
enum : unsigned {
    CONST_CLOCK_24 = 1,
    CONST_CLOCK_AMPM = 2,
    CONST_CLOCK_TWO_DIGIT_HOUR = 4,
    CONST_CLOCK_UTC = 8,
};
const char16_t *ConstTimeFormatClock(u64 fileTime, unsigned flags);

// ---- account, observer mode and the rest (ConstMisc.cpp) -----------------------------------------
u32 ConstAccountGetFeatureText(unsigned accountFeature);
u32 ConstAccountGetPromotion(unsigned promotion);
u32 ConstAccountGetPromotionName(unsigned promotion, unsigned msgType);
u32 ConstAccountGetPromotionDetail(unsigned promotion, unsigned msgType);
u32 ConstAccountGetPromotionFormat(unsigned msgType);
u32 ConstAccountGetPromotionText1(unsigned msgType);
u32 ConstAccountGetPromotionText2(unsigned msgType);
u32 ConstAccountGetPromotionFileId(unsigned msgType);
u32 ConstObserveGetCategoryText(unsigned category);
u32 ConstObserveGetTypeText(unsigned type);
const char16_t *ConstObserveFormatMatch(const ObserveMatch *match);
u32 ConstTournamentGetTicketText(unsigned ticket);
void ConstGuildGetService(unsigned service, u32 *outValue, u32 *outZero);
const GlowConst *ConstGlowGet(unsigned index);
const NpcBangConst *ConstNpcBangGet(unsigned index);
const EffectConst *ConstEffectGet(unsigned index);
const AuraConst *ConstAuraGet(unsigned index);
const EulaConst *ConstEulaGet(unsigned index);
// The credits lines of a category in turn, NULL at the end.
const CreditsConst *ConstCreditsEnum(unsigned category, unsigned *cursor);
const FeatConst *ConstFeatGet(unsigned index);
const StreakClassConst *ConstStreakGetClass(unsigned index);
const MusicModeConst *ConstMusicGetMode(unsigned index);
