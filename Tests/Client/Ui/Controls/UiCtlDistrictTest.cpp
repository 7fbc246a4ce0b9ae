// The district picker's region table, district names and drop list entry values.
#include <gtest/gtest.h>

#include <string>

#include "Client/Lang/LangApi.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

class UiCtlDistrictTest : public CtlTestHost {};

TEST_F(UiCtlDistrictTest, EntryValuesRoundTripEveryKind) {
    static const UiDistrictEntry kEntries[] = {
        {UI_DISTRICT_ENTRY_ANY, 0, 0, 0},
        {UI_DISTRICT_ENTRY_ANY, -2, 17, 0},
        {UI_DISTRICT_ENTRY_NUMBER, -2, 0, 1},
        {UI_DISTRICT_ENTRY_NUMBER, 6, 7, 4095},
        {UI_DISTRICT_ENTRY_NUMBER, 1, 1, 12},
        {UI_DISTRICT_ENTRY_MORE, 7, 18, 0},
        {UI_DISTRICT_ENTRY_ANY, 7, -1, 0},
    };
    for (const UiDistrictEntry &e : kEntries) {
        const u32 value = UiDistrictEntryEncode(e);
        EXPECT_EQ(UiDistrictEntryDecode(value), e) << std::hex << value;
    }
    // Fixed values: the "more" entry, and the international territory as a signed byte.
    EXPECT_EQ(UiDistrictEntryEncode({UI_DISTRICT_ENTRY_MORE, 7, 18, 0}), UI_DISTRICT_ENTRY_MORE_VALUE);
    EXPECT_EQ(UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, -2, 5, 3}), 0xFE053003u);
    EXPECT_EQ(UiDistrictEntryDecode(0xFEFF0000u), (UiDistrictEntry{UI_DISTRICT_ENTRY_ANY, -2, -1, 0}));
    // Numbers keep 12 bits: nothing above spills into the kind.
    EXPECT_EQ(UiDistrictEntryEncode({UI_DISTRICT_ENTRY_NUMBER, 0, 0, 0x1001}), 0x00003001u);
}

TEST_F(UiCtlDistrictTest, RegionsAndNames) {
    struct Case {
        i32 territory;
        unsigned region;
    };
    static const Case kCases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 3}, {4, 3}, {5, 2}, {6, 1}, {-2, 5},
                                  {7, 6}, {-1, 6}, {-3, 6}, {127, 6}};
    for (const Case &c : kCases)
        EXPECT_EQ(UiDistrictGetRegion(c.territory), c.region) << c.territory;

    auto name = [](i32 territory, i32 language) { return std::u16string(UiDistrictGetNameText(territory, language)); };
    auto expected = [](u32 region, i32 language) {
        const char16_t *regionName = TextEncodeId(region);
        const char16_t *languageName = TextEncodeId(LangGetNameText(LANGUAGE(language)));
        return std::u16string(TextEncode(68160, TEXT_PARAM_CODED_1, regionName, TEXT_PARAM_CODED_2, languageName, 0));
    };
    // The district's own language, or the one its territory names.
    EXPECT_EQ(name(0, 2), expected(68161, 2));
    EXPECT_EQ(name(2, 4), expected(68163, 4));
    EXPECT_EQ(name(1, 0), expected(68162, LANGUAGE_KOREAN));
    EXPECT_EQ(name(3, 0), expected(68162, LANGUAGE_CHT));
    EXPECT_EQ(name(4, 0), expected(68162, LANGUAGE_JPN));
    EXPECT_EQ(name(5, 0), expected(68162, LANGUAGE_CHS));
    EXPECT_EQ(name(6, 0), expected(68162, LANGUAGE_CHS));
    // International: the region alone; an unknown language names no language.
    EXPECT_EQ(name(-2, 0), std::u16string(TextEncodeId(68164)));
    EXPECT_EQ(name(0, 18), std::u16string(TextEncodeId(68161)));
    EXPECT_EQ(name(0, -5), std::u16string(TextEncodeId(68161)));
    // A territory of no region from the server is named by nothing.
    EXPECT_EQ(name(7, 0), u"");
    EXPECT_EQ(name(99, 0), u"");
}

}  // namespace
