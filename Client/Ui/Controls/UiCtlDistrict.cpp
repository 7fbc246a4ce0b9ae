// The district picker: region table, district names and drop list entry values.
#include "Client/Ui/Controls/UiCtlDistrict.h"

#include "Base/Rtl/Log.h"
#include "Client/Lang/LangApi.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 TEXT_DISTRICT_NAME = 68160;

// The language a territory's districts are named by; -1 for the district's own.
i32 TerritoryNameLanguage(i32 territory) {
    switch (territory) {
    case 1:
        return LANGUAGE_KOREAN;
    case 3:
        return LANGUAGE_CHT;
    case 4:
        return LANGUAGE_JPN;
    case 5:
    case 6:
        return LANGUAGE_CHS;
    default:
        return -1;
    }
}

}  // namespace

unsigned UiDistrictGetRegion(i32 territory) {
    switch (territory) {
    case 0:
        return 0;
    case 1:
    case 3:
    case 4:
        return 3;
    case 2:
        return 4;
    case 5:
        return 2;
    case 6:
        return 1;
    case UI_TERRITORY_INTERNATIONAL:
        return 5;
    default:
        LogMsg(LOG_TYPE_ERROR, "District: territory %d has no region", territory);
        return UI_DISTRICT_REGIONS;
    }
}

u32 UiDistrictGetRegionText(unsigned region) {
    static const u32 kText[UI_DISTRICT_REGIONS] = {68161, 68162, 68162, 68162, 68163, 68164};
    return region < UI_DISTRICT_REGIONS ? kText[region] : 0;
}

const char16_t *UiDistrictGetNameText(i32 territory, i32 language) {
    const unsigned region = UiDistrictGetRegion(territory);
    if (region == UI_DISTRICT_REGIONS)
        return u"";
    const char16_t *regionName = TextEncodeId(UiDistrictGetRegionText(region));
    if (region == 5)
        return regionName;
    const i32 named = TerritoryNameLanguage(territory);
    const i32 nameLanguage = named < 0 ? language : named;
    if (nameLanguage < 0 || nameLanguage >= LANGUAGES)
        return regionName;
    const char16_t *languageName = TextEncodeId(LangGetNameText(LANGUAGE(nameLanguage)));
    return TextEncode(TEXT_DISTRICT_NAME, TEXT_PARAM_CODED_1, regionName, TEXT_PARAM_CODED_2, languageName, 0);
}

u32 UiDistrictEntryEncode(const UiDistrictEntry &entry) {
    return (u32(entry.territory) << 24) | ((u32(entry.language) << 16) & 0xFFFFFFu) | ((entry.kind & 0xF) << 12) |
           (entry.number & UI_DISTRICT_NUMBER_MAX);
}

UiDistrictEntry UiDistrictEntryDecode(u32 value) {
    return {(value >> 12) & 0xF, i32(i8(value >> 24)), i32(i8(value >> 16)), value & UI_DISTRICT_NUMBER_MAX};
}
