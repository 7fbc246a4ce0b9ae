// Bounds of every getter, the soft getters' defaults, the derived indexes and the tables whose
// values the client's logic depends on.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "Base/File/File.h"
#include "Client/Const/Const.h"
#include "Tests/PropFixture.h"

namespace {

using ::testing::ExitedWithCode;

// One call that must end the process. name labels the failure output, and text is a regular
// expression searched for in what the dying process prints to stderr.
struct DeathCase {
    const char *name;
    std::function<void()> call;
    const char *text;
};

// EXPECT_EXIT runs each call in a child process, so what a case writes never reaches the next one:
// tile[0] = 32 in "chunk x" is gone when "parchment y" runs. GoogleTest also runs suites whose
// name ends in DeathTest ahead of the others.
TEST(ConstGetterDeathTest, BoundsFailWithTheirExpression) {
    // These locals serve as outputs and inputs of the cases. The lambdas capture them by
    // reference, so they must outlive the loop at the end of the test.
    u32 tile[2] = {0, 0};
    u32 bar[8] = {};
    unsigned count;
    u32 value, zero;
    int blits;
    ItemColor color;
    // Unit 7 lies outside the unit strings, which is what the "elapsed unit" case relies on.
    TimeDuration duration = {7, 1};
    // Guild colours run from 0 to 15, since a packed byte keeps them in its high four bits. 16 is
    // the first bad one and would pack to 256, which ConstColorFromPacked refuses too.
    ColorGuild badGuild = {16, 0};
    // Many cases pass the table size itself, the first index past the end, so that an off-by-one
    // in a bound is caught. Some pass a value below the range: for "body set" 0 the unsigned set -
    // 1 wraps to a huge number, and one comparison covers both ends. The texts are the asserted
    // expressions with brackets, plus signs and bars escaped for the regular expression, so
    // rewording an assertion in a getter means changing its text here.
    const DeathCase cases[] = {
        {"skill", [] { ConstSkillGet(SKILLS); }, "index < arrsize\\(s_skill\\)"},
        {"energy", [] { ConstSkillGetEnergy(19); }, "index < arrsize\\(s_energyTable\\)"},
        {"bar skill", [&] { ConstSkillGetBarConflicts(SKILLS, 0, bar); }, "skill < arrsize\\(s_skill\\)"},
        {"bar entry", [&] { bar[3] = SKILLS; ConstSkillGetBarConflicts(1, 0, bar); },
         "hotkeySkills\\[hotkey\\] < arrsize\\(s_skill\\)"},
        {"sealed profession", [] { ConstSealedDeckContains(5, 1, 11, FALSE); }, "profession < CHAR_PROFESSIONS"},
        {"map", [] { ConstMissionGetClientData(MISSIONS); }, "index < arrsize\\(s_missionClientData\\)"},
        {"chapter data", [] { ConstMissionGetChapterData(6); }, "index < arrsize\\(s_missionChapterData\\)"},
        {"world missions", [&] { ConstMissionGetWorldMissions(6, &count); }, "index < arrsize\\(s_worldMissions\\)"},
        {"world", [] { ConstWorldGet(9); }, "index < arrsize\\(s_worldData\\)"},
        {"tile world", [&] { ConstWorldMapGetChunkFile(9, tile); }, "world < WORLDS"},
        {"chunk x", [&] { tile[0] = 32; ConstWorldMapGetChunkFile(0, tile); }, "chunk.x < worldData.chunkCX"},
        {"parchment y", [&] { tile[1] = 4; ConstWorldMapGetParchmentFile(0, tile); }, "chunk.y < worldData.parchmentCY"},
        {"satellite x", [&] { tile[0] = 2; ConstWorldMapGetSatelliteFile(1, tile); }, "chunk.x < worldData.satelliteCX"},
        {"manifest", [&] { ConstManifestGet(3, &count); }, "No valid case for switch variable 'manifest'"},
        {"file ids", [] { ConstTextGetFileIds(18); }, "language < arrsize\\(s_fileId\\)"},
        {"text emb", [] { ConstTxtEmbGet(TEXTEMBS); }, "textEmb < TEXTEMBS"},
        {"font", [] { ConstFontGet(120); }, "index < arrsize\\(s_font\\)"},
        {"style", [] { ConstTxtStyleGet(15); }, "index < arrsize\\(s_textStyle\\)"},
        {"store", [] { ConstStoreGet(100); }, "index < arrsize\\(s_store\\)"},
        {"store category", [] { ConstStoreGetCategory(ConstStoreGetCategoryCount()); }, "category < s_categories"},
        {"store rule", [] { ConstStoreGetRule(ConstStoreGetRuleCount()); }, "row < arrsize\\(s_storeRule\\)"},
        {"store rule of an item", [] { ConstStoreFindRule(100); }, "index < arrsize\\(s_store\\)"},
        {"pvp item", [] { ConstItemPvpGet(ITEM_PVP_ITEM_COUNT); }, "index < ITEM_PVP_ITEM_COUNT"},
        {"pvp unlock", [] { ConstItemPvpGetUnlock(ITEM_PVP_UNLOCK_COUNT); }, "index < ITEM_PVP_UNLOCK_COUNT"},
        {"book", [] { ConstItemGetBook(ITEM_BOOKS); }, "book < ITEM_BOOKS"},
        {"item colour", [] { ConstItemGetColor(ITEM_COLORS, 0); }, "color < ITEM_COLORS"},
        {"item material", [] { ConstItemGetColor(0, ITEM_MATERIALS); }, "material < ITEM_MATERIALS"},
        {"formula", [] { ConstItemGetFormula(ITEM_FORMULAS); }, "formula < ITEM_FORMULAS"},
        {"starter chapter", [] { ConstItemGetStarter(0, 1, 0, nullptr); }, "chapter"},
        {"starter type", [] { ConstItemGetStarter(1, 1, ITEM_STARTER_TYPES, nullptr); }, "type < ITEM_STARTER_TYPES"},
        {"attribute", [] { ConstAttribGetProfession(CHAR_ATTRIBS); }, "index < arrsize\\(s_attrib\\)"},
        {"title", [] { ConstTitleGet(48); }, "index < arrsize\\(s_titleClientData\\)"},
        {"hero", [] { ConstHeroGet(38); }, "index < arrsize\\(s_heroClientData\\)"},
        {"campaign text", [] { ConstChapterGetNameText(CHAPTERS); }, "chapter < CHAPTERS"},
        {"profession", [] { ConstCharGetProfessionName(11); }, "profession < arrsize\\(s_charProfession\\)"},
        {"medal zero", [] { ConstCharGetMissionMedalText(0); }, "medal"},
        {"mercenary", [] { ConstCharGetMercenaryHero(8); }, "id < 8"},
        {"feature", [] { ConstAccountGetFeatureText(ACCOUNT_FEATURES); }, "accountFeature < ACCOUNT_FEATURES"},
        {"promotion", [] { ConstAccountGetPromotion(ACCOUNT_PROMOTIONS); }, "promotion < ACCOUNT_PROMOTIONS"},
        {"guild service", [&] { ConstGuildGetService(GUILD_SERVICES, &value, &zero); }, "service < GUILD_SERVICES"},
        {"effect", [] { ConstEffectGet(EFFECTS); }, "index < arrsize\\(s_effect\\)"},
        {"aura", [] { ConstAuraGet(AURAS); }, "index < arrsize\\(s_aura\\)"},
        {"observer category", [] { ConstObserveGetCategoryText(10); }, "index < arrsize\\(s_categoryName\\)"},
        {"ticket", [] { ConstTournamentGetTicketText(32); }, "index < arrsize\\(s_ticketName\\)"},
        {"key below", [] { ConstKeyGetText(117); }, "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)"},
        {"key above", [] { ConstKeyGetText(CONST_KEY_TERM); }, "key - CONST_KEY_FIRST < arrsize\\(s_keyInfo\\)"},
        {"key long low", [] { ConstKeyGet(127); }, "key >= CONST_KEY_FIRST"},
        {"key long high", [] { ConstKeyGet(CONST_KEY_TERM); }, "key < CONST_KEY_TERM"},
        {"clock flags", [] { ConstTimeFormatClock(0, CONST_CLOCK_24 | CONST_CLOCK_AMPM); }, "!showAmPm \\|\\| !use24"},
        {"elapsed unit", [&] { ConstTimeFormatElapsed(&duration); }, "simpleElapsedDesc.timeUnit < arrsize\\(s_unitStrs\\)"},
        {"month zero", [] { ConstTimeGetMonthText(0, FALSE); }, "month"},
        {"month", [] { ConstTimeGetMonthText(13, TRUE); }, "month < arrsize\\(s_monthStr\\)"},
        {"dye out", [] { ConstItemColorGet(1, 0, nullptr); }, "shift"},
        {"guild colour", [&] { ConstColorGetGuild(&badGuild, &color); }, "color.colorId < COLOR_COUNT_GUILD"},
        {"guild pack", [&] { ConstColorPackGuild(&badGuild); }, "colorGuild.colorId < COLOR_COUNT_GUILD"},
        {"guild packed", [&] { ConstColorFromPacked(256, &color); }, "packed < 256"},
        {"indexed colour", [&] { ConstColorGetArgb(&value, 0); }, "colorId"},
        {"hair race", [&] { ConstColorHairGet(4, 0, 1, &count); }, "race < arrsize\\(s_colorInfo\\)"},
        {"skin profession", [&] { ConstColorSkinGet(0, 0, 11, &count); }, "profession < arrsize\\(s_colorInfo\\[0\\]\\)"},
        {"hair flags", [] { ConstColorHairGetFlags(243); }, "index < arrsize\\(s_flags\\)"},
        {"skin flags", [] { ConstColorSkinGetFlags(161); }, "index < arrsize\\(s_flags\\)"},
        {"appearance", [] { ConstCharGetAppearanceCount(8, 0, 1, 0); }, "appearance < CHAR_APPEARANCES"},
        {"appearance chapter", [] { ConstCharGetAppearanceCount(0, 3, 1, 0); }, "chapter < 3"},
        {"appearance profession", [] { ConstCharGetAppearanceCount(0, 0, 0, 0); }, "profession"},
        {"appearance sex", [] { ConstCharGetAppearanceCount(0, 0, 1, 2); }, "sex <= 1"},
        {"join profession", [] { ConstCharJoinSlot1Index(0, 1, 11); }, "profession < CHAR_PROFESSIONS"},
        {"blit", [&] { ConstCompositeGetBlit(0, 0, 6, 0, &blits); }, "blitId < MODEL_NUM_TEX_BLITIDS"},
        {"blit count", [] { ConstCompositeGetBlit(0, 0, 0, 0, nullptr); }, "count"},
        {"component", [] { ConstCompositeGetComponent(20); }, "type < arrsize\\(s_components\\)"},
        {"dims", [] { ConstCompositeGetDims(6); }, "blitId < arrsize\\(s_dims\\)"},
        {"format", [] { ConstCompositeGetFormat(6); }, "blitId < arrsize\\(s_format\\)"},
        {"body set", [] { ConstCostumeGetBody(0); }, "set - 1 < COSTUME_BODY_COUNT"},
        {"body slot", [] { ConstCostumeGetBodyPart(1, 4, 0); }, "slot < 4"},
        // The tables have ten columns: column 10 must not read past a row.
        {"body column", [] { ConstCostumeGetBodyPart(1, 0, 10); }, "column < COSTUME_COLUMNS"},
        {"find column", [] { ConstCostumeFindBody(1, 10); }, "column < COSTUME_COLUMNS"},
        {"hat set", [] { ConstCostumeGetHat(COSTUME_HAT_COUNT + 1); }, "set - 1 < COSTUME_HAT_COUNT"},
        {"hat column", [] { ConstCostumeGetHatItem(1, 10); }, "column < COSTUME_COLUMNS"},
    };
    for (const DeathCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Demands an orderly exit with code 1 along with the message. A getter that returned
        // normally, or crashed on a bad read, would fail its case even if the index was wrong as
        // intended.
        EXPECT_EXIT(c.call(), ExitedWithCode(1), c.text);
    }
}

TEST(ConstGetterTest, LastRecordsAndSoftDefaults) {
    // The last skill still carries its own index as its id, so a row added or lost before it is
    // noticed.
    EXPECT_EQ(ConstSkillGet(SKILLS - 1)->skillId, SKILLS - 1);
    // Compares addresses: the records are contiguous, and the last one lies MISSIONS - 1 after the
    // first.
    EXPECT_EQ(ConstMissionGetClientData(MISSIONS - 1), ConstMissionGetClientData(0) + MISSIONS - 1);
    // Cape getters do not assert. An index equal to the count gives entry 0, here for emblems,
    // backgrounds and patterns alike.
    EXPECT_EQ(ConstCapeGetEmblemFile(174), ConstCapeGetEmblemFile(0));
    EXPECT_EQ(ConstCapeGetEmblemFile(173), ConstCapeGetEmblemFile(173));
    EXPECT_EQ(ConstCapeGetBackground(9), ConstCapeGetBackground(0));
    EXPECT_EQ(ConstCapeGetPatternFile(32), ConstCapeGetPatternFile(0));
    EXPECT_EQ(ConstCapeGetEmblemCount(), 174u);
    // Two fewer than the 174 emblem files of the cape table, so the two counts cannot stand in for
    // each other.
    EXPECT_EQ(ConstGuildGetEmblemCount(), 172u);
    EXPECT_EQ(ConstCapeGetBackgroundCount(), 9u);
    EXPECT_EQ(ConstCapeGetPatternCount(), 32u);
    EXPECT_EQ(ConstItemColorGetCreationDye(0), 9u);
    EXPECT_EQ(ConstItemColorGetCreationDye(7), 8u);
    // One past the last index gives 0, which ConstItemColorGet treats as no dye.
    EXPECT_EQ(ConstItemColorGetCreationDye(8), 0u);
    // STRINGS is the answer for "no text". These values lie just outside the two groups that have
    // texts, and the next loop tests the values just inside: 1 and 24, 100 and 102.
    for (unsigned type : {0u, 25u, 99u, 103u})
        EXPECT_EQ(ConstObserveGetTypeText(type), STRINGS) << type;
    for (unsigned type : {1u, 24u, 100u, 102u})
        EXPECT_NE(ConstObserveGetTypeText(type), STRINGS) << type;
    // Past the end these getters give a null pointer, so a caller must check before building a
    // string from the result.
    EXPECT_EQ(ConstCharGetCountryCode(196), nullptr);
    EXPECT_EQ(ConstCharGetStateCode(61), nullptr);
    EXPECT_EQ(std::u16string(ConstCharGetStateCode(60)), u"Ot");
    // Both start at 1 so that the 0 expected afterwards can only come from the call.
    u32 value = 1, zero = 1;
    ConstGuildGetService(14, &value, &zero);
    EXPECT_EQ(zero, 0u);
}

TEST(ConstGetterTest, CountryAndStateOrder) {
    // The tables are not sorted by code: DZ comes before AD. The index is what callers pass, so
    // sorting the rows would change which country an index means.
    const char16_t *countries[] = {u"AF", u"AL", u"DZ", u"AD", u"AR", u"AU"};
    for (unsigned i = 0; i < arrsize(countries); ++i)
        EXPECT_EQ(std::u16string(ConstCharGetCountryCode(i)), countries[i]);
    const char16_t *states[] = {u"AL", u"AK", u"AS", u"AZ", u"AR", u"CA", u"CZ"};
    for (unsigned i = 0; i < arrsize(states); ++i)
        EXPECT_EQ(std::u16string(ConstCharGetStateCode(i)), states[i]);
    // The three codes between the regular list and the final entry, again in an order that is not
    // alphabetical.
    EXPECT_EQ(std::u16string(ConstCharGetStateCode(57)), u"AE");
    EXPECT_EQ(std::u16string(ConstCharGetStateCode(58)), u"AA");
    EXPECT_EQ(std::u16string(ConstCharGetStateCode(59)), u"AP");
    std::set<std::u16string> distinct;
    for (unsigned i = 0; i < CONST_COUNTRIES; ++i)
        distinct.insert(ConstCharGetCountryCode(i));
    // A code entered twice would make the set smaller than the table.
    EXPECT_EQ(distinct.size(), CONST_COUNTRIES);
}

TEST(ConstGetterTest, StoreCategoriesCoverEveryOfferOnce) {
    unsigned categories = ConstStoreGetCategoryCount();
    EXPECT_EQ(categories, 2u);
    std::set<const StoreConst *> seen;
    for (unsigned c = 0; c < categories; ++c) {
        // first and last are pointers into a list of offer pointers, and last is the final offer
        // itself, not one past it. Hence the <= in the loop below.
        StoreCategory range = ConstStoreGetCategory(c);
        // Must be fatal, as both pointers are dereferenced or compared right after.
        ASSERT_TRUE(range.first && range.last);
        for (const StoreConst *const *p = range.first; p <= range.last; ++p) {
            EXPECT_EQ((*p)->category, (*range.first)->category);
            seen.insert(*p);
        }
        // Categories must strictly rise from range to range. As a range holds a single category,
        // two ranges can never belong to the same one.
        if (c) {
            EXPECT_GT((*range.first)->category, (*ConstStoreGetCategory(c - 1).first)->category);
        }
    }
    // 100 is also the first index that ConstStoreGet refuses, so the ranges together reach the
    // whole store table.
    EXPECT_EQ(seen.size(), 100u);
    // For territory 2 the region follows the language through a mapping without a simple formula:
    // 2, 3, 4, 5 become 3, 5, 4, 6, and language 0 gives 2. Territory 1 ignores the language.
    EXPECT_EQ(ConstStoreGetRegion(2, 2), 3u);
    EXPECT_EQ(ConstStoreGetRegion(2, 3), 5u);
    EXPECT_EQ(ConstStoreGetRegion(2, 4), 4u);
    EXPECT_EQ(ConstStoreGetRegion(2, 5), 6u);
    EXPECT_EQ(ConstStoreGetRegion(2, 0), 2u);
    EXPECT_EQ(ConstStoreGetRegion(1, 2), 1u);
    // The store's language variant is the region: territory 2 by language, any other 1.
    for (unsigned language = 0; language < 8; ++language) {
        EXPECT_EQ(ConstStoreGetVariant(2, language), ConstStoreGetRegion(2, (int)language));
        EXPECT_EQ(ConstStoreGetVariant(0, language), 1u);
    }
}

TEST(ConstGetterTest, AttributesByProfession) {
    unsigned cursor = 0;
    // CHAR_ATTRIBS is the end mark of the enumeration. Professions 0 and 12 have no attributes, so
    // it comes at once.
    EXPECT_EQ(ConstAttribEnumByProfession(0, &cursor), CHAR_ATTRIBS);
    // The cursor holds the position between calls, so it has to go back to 0 before another
    // enumeration starts.
    cursor = 0;
    EXPECT_EQ(ConstAttribEnumByProfession(12, &cursor), CHAR_ATTRIBS);
    // Runs to 11, one more than the professions that have a name. 11 is allowed attributes but no
    // primary one, while 1 to 10 must have exactly one each.
    for (unsigned profession = 1; profession <= 11; ++profession) {
        std::set<unsigned> expected, got;
        unsigned primaries = 0;
        for (unsigned a = 0; a < CHAR_ATTRIBS; ++a) {
            if (ConstAttribGetProfession(a) == profession) {
                // The expected set comes from asking each attribute for its profession,
                // independently of the enumeration it is compared with.
                expected.insert(a);
                primaries += ConstAttribIsPrimary(a);
            }
        }
        cursor = 0;
        // The insert reports false for a repeated attribute, which comparing the sets alone would
        // not reveal.
        for (unsigned a; (a = ConstAttribEnumByProfession(profession, &cursor)) != CHAR_ATTRIBS;)
            EXPECT_TRUE(got.insert(a).second);
        EXPECT_EQ(got, expected) << profession;
        EXPECT_EQ(primaries, profession <= 10 ? 1u : 0u) << profession;
    }
}

TEST(ConstGetterTest, WorldMapTiles) {
    u32 origin[2] = {0, 0};
    // Worlds 7 and 8 have a record with grid sizes but no tile files, so the getters give null for
    // them. Only world 9 and above fail an assertion.
    EXPECT_EQ(ConstWorldMapGetChunkFile(7, origin), nullptr);
    EXPECT_EQ(ConstWorldMapGetSatelliteFile(8, origin), nullptr);
    // Every tile of the grid is reachable, and tiles hold distinct files or none.
    unsigned nulls = 0;
    // Only worlds 0 to 6 are walked, those before the two without files.
    for (unsigned world = 0; world < 7; ++world) {
        const WorldConst *w = ConstWorldGet(world);
        for (u32 y = 0; y < w->chunkCY; ++y) {
            for (u32 x = 0; x < w->chunkCX; ++x) {
                u32 tile[2] = {x, y};
                const char16_t *path = ConstWorldMapGetChunkFile(world, tile);
                // A null path inside the grid is a legitimate hole and is only counted. A path
                // that exists must yield an archive id other than 0.
                nulls += !path;
                if (path) {
                    EXPECT_NE(ExtractArchiveFileId(path, nullptr), 0u);
                }
            }
        }
    }
    // Holes do occur, so code that draws tiles has to handle a null path even for coordinates
    // within bounds.
    EXPECT_GT(nulls, 0u);
    // Worlds 7 and 8 match the sizes of worlds 0 and 3 in the fields compared here.
    EXPECT_EQ(ConstWorldGet(7)->chunkCX, ConstWorldGet(0)->chunkCX);
    EXPECT_EQ(ConstWorldGet(8)->parchmentCY, ConstWorldGet(3)->parchmentCY);
}

TEST(ConstGetterTest, ListsKeepTheirCountsAndOrder) {
    // Number of maps listed for worlds 0 to 5, the last index that ConstMissionGetWorldMissions
    // accepts.
    const unsigned worldCounts[] = {362, 15, 168, 183, 123, 24};
    for (unsigned w = 0; w < 6; ++w) {
        unsigned count = 0;
        const u32 *maps = ConstMissionGetWorldMissions(w, &count);
        EXPECT_EQ(count, worldCounts[w]);
        for (unsigned i = 0; i < count; ++i) {
            // The same relation is stored twice, as the list of a world and as worldList in the
            // map record. Moving a map to another world means changing both.
            EXPECT_EQ(ConstMissionGetClientData(maps[i])->worldList, w);
            // Strictly rising ids also exclude duplicates. The first entry has no predecessor to
            // compare with.
            if (i) {
                EXPECT_LT(maps[i - 1], maps[i]);
            }
        }
    }
    const unsigned manifestCounts[] = {4704, 3659, 109};
    for (unsigned m = 0; m < 3; ++m) {
        unsigned count = 0;
        const u32 *ids = ConstManifestGet(m, &count);
        EXPECT_EQ(count, manifestCounts[m]);
        // Starts at 1 because ids[i - 1] would read before the list at 0. The strict order rules
        // out repeated ids as well.
        for (unsigned i = 1; i < count; ++i)
            EXPECT_LT(ids[i - 1], ids[i]);
    }
    EXPECT_EQ(ConstManifestGetVersion(), 381636u);
    // String files: distinct archive ids across all languages.
    std::set<u32> files;
    // Collects the id behind each string file of the 18 languages in one set, so a file shared by
    // two languages or two positions makes the set too small.
    for (unsigned language = 0; language < 18; ++language) {
        const char16_t *const *row = ConstTextGetFileIds(language);
        for (unsigned i = 0; i < CONST_TEXT_FILES; ++i)
            files.insert(ExtractArchiveFileId(row[i], nullptr));
    }
    EXPECT_EQ(files.size(), 18u * CONST_TEXT_FILES);
    // Needed besides the size: a single path that gave id 0 would still count as one distinct
    // element.
    EXPECT_EQ(files.count(0), 0u);
}

TEST(ConstGetterTest, LiteralTables) {
    // Spot checks of one complete style record, so a shifted column in the table shows up in at
    // least one field.
    const TextStyleConst *header1 = ConstTxtStyleGet(7);
    EXPECT_EQ(header1->font, 3u);
    EXPECT_EQ(header1->size, 64u);
    EXPECT_EQ(header1->red, 255u);
    EXPECT_EQ(header1->green, 245u);
    EXPECT_EQ(header1->blue, 223u);
    EXPECT_EQ(std::u16string(header1->name), u"Header1");
    EXPECT_EQ(std::u16string(ConstTxtStyleGet(14)->name), u"");
    EXPECT_EQ(ConstTxtStyleGet(14)->blue, 71u);
    const FontCharRange *ranges = ConstFontGetCharRanges();
    EXPECT_EQ(ranges[0].first, 33u);
    EXPECT_EQ(ranges[0].term, 127u);
    EXPECT_EQ(ranges[9].first, 44032u);
    EXPECT_EQ(ranges[12].term, 65511u);
    // Codes 0 to 10 stand for themselves, after that the table jumps: 11 is 15, 12 is 25 and 17 is
    // 200. Code 18 holds -1, so the value has to be read as signed. Code 19 is the first that
    // ConstSkillGetEnergy refuses.
    const i32 energy[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};
    for (unsigned i = 0; i < arrsize(energy); ++i)
        EXPECT_EQ(*ConstSkillGetEnergy(i), energy[i]);
    // The two ends of the mercenary range: ids 0 to 7 are the valid ones, and their heroes here
    // are 28 and 35.
    EXPECT_EQ(ConstCharGetMercenaryHero(0), 28u);
    EXPECT_EQ(ConstCharGetMercenaryHero(7), 35u);
    // The three values differ in their last byte only. 0x63 and 0x6E are accepted but 0x64 between
    // them is not, so the test is for particular values and not for a range or a common prefix.
    EXPECT_TRUE(ConstCharIsNoncombatant(0x6E6F6E63));
    EXPECT_TRUE(ConstCharIsNoncombatant(0x6E6F6E6E));
    EXPECT_FALSE(ConstCharIsNoncombatant(0x6E6F6E64));
    // Hero 0 has a record but no name: STRINGS marks the missing text, as it does for observer
    // types.
    EXPECT_EQ(ConstHeroGet(0)->nameText, STRINGS);
    EXPECT_EQ(ConstCompositeGetComponent(19), 1u);
    // COMPOSITE_COMPONENTS means that the type has no component. It lies one past the components
    // that the rectangle test walks.
    EXPECT_EQ(ConstCompositeGetComponent(0), COMPOSITE_COMPONENTS);
    EXPECT_EQ(ConstCompositeGetDims(1)->height, 512u);
    EXPECT_EQ(ConstCompositeGetFormat(0), 15u);
}

TEST(ConstGetterTest, CursorsAndSmallTables) {
    // Credits come category by category, each line once, then NULL.
    unsigned total = 0;
    for (unsigned category = 0; category < 8; ++category) {
        // The cursor starts at 0 for each category and carries the position from call to call.
        unsigned cursor = 0;
        for (const CreditsConst *line; (line = ConstCreditsEnum(category, &cursor)) != nullptr; ++total)
            EXPECT_EQ(line->category, category);
        // Asking again after the end must keep giving null and not start over.
        EXPECT_EQ(ConstCreditsEnum(category, &cursor), nullptr);
    }
    EXPECT_GT(total, 0u);
    for (unsigned t = 0; t < 7; ++t) {
        const EulaConst *eula = ConstEulaGet(t);
        // The record repeats its own index as territory, which catches rows in the wrong order.
        EXPECT_EQ(eula->territory, t);
        EXPECT_NE(eula->version, 0u);
        for (unsigned i = 0; i < 11; ++i)
            EXPECT_NE(eula->pages[i], nullptr);
    }
    u32 parallel = 0;
    // Chapters count from 1 here, so MISSION_CHAPTER_COUNT is the last valid one and 0 fails an
    // assertion.
    u32 starter = ConstItemGetStarter(MISSION_CHAPTER_COUNT, 7, 3, &parallel);
    EXPECT_NE(starter, 0u);
    EXPECT_NE(parallel, 0u);
    // The parallel output is optional: passing null leaves the returned item the same.
    EXPECT_EQ(ConstItemGetStarter(MISSION_CHAPTER_COUNT, 7, 3, nullptr), starter);
    // No item, and no parallel value, where a profession has no outfit.
    EXPECT_EQ(ConstItemGetStarter(MISSION_CHAPTER_COUNT, 10, ITEM_STARTER_TYPES - 1, &parallel), 0u);
    EXPECT_EQ(parallel, 0u);
    for (unsigned c = 0; c < CHAPTERS; ++c) {
        const MissionChapterData *chapter = ConstMissionGetChapterData(c);
        // Only the first worldCount entries are checked, and those must be valid world indexes.
        for (unsigned i = 0; i < chapter->worldCount; ++i)
            EXPECT_LT(chapter->worlds[i], WORLDS);
        // MISSIONS itself is permitted as a map, though ConstMissionGetClientData refuses it. Test
        // for it before looking up the record.
        for (u32 map : chapter->maps)
            EXPECT_LE(map, MISSIONS);
    }
}

TEST(ConstGetterTest, AccountAndObserverTexts) {
    // Texts do not follow the feature number: 4 and 5 are crossed, and 44 and 45 reuse the texts
    // of 2 and 3. The last two rows, 0 and 131, have no text and give STRINGS.
    const std::pair<unsigned, u32> features[] = {{1, 2073}, {2, 2074}, {3, 2075}, {4, 2077}, {5, 2076},
                                                 {44, 2074}, {45, 2075}, {36, 78987}, {0, STRINGS}, {131, STRINGS}};
    for (auto [feature, text] : features)
        EXPECT_EQ(ConstAccountGetFeatureText(feature), text) << feature;
    EXPECT_EQ(ConstAccountGetPromotionName(0, 79), 82764u);
    // Neighbouring promotions need not have rising text ids: 81 gives 88083 and 82 gives 88082.
    EXPECT_EQ(ConstAccountGetPromotionDetail(3, 81), 88083u);
    EXPECT_EQ(ConstAccountGetPromotionDetail(3, 82), 88082u);
    // The format text depends on the promotion, and even the neighbours 97 and 98 differ.
    EXPECT_EQ(ConstAccountGetPromotionFormat(78), 82404u);
    EXPECT_EQ(ConstAccountGetPromotionFormat(97), 82405u);
    EXPECT_EQ(ConstAccountGetPromotionFormat(98), 81955u);
    EXPECT_EQ(ConstAccountGetPromotionText1(78), 82799u);
    EXPECT_EQ(ConstAccountGetPromotionText2(79), 81954u);
    EXPECT_EQ(ConstAccountGetPromotionFileId(81), 359267u);
    // 0 means that the promotion has no file, so the id must be checked before it is used to open
    // one.
    EXPECT_EQ(ConstAccountGetPromotionFileId(83), 0u);
}

}  // namespace
