// The shell's shared web addresses, anchors, countdown timer, UI state, district, skill, territory
// and unlock helpers and interface sounds.
#include "Client/Ui/Shared/UiShared.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Client/Account/AcctCli.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Net/GameLib/GmLib.h"
#include "Engine/Text/TextCoded.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Engine/Text/TextDecode.h"

// ---- web addresses ---------------------------------------------------------------------------------------

namespace {
// The root frame confirms and opens; addresses from a link or a setting may be empty, which is
// refused here rather than asserted.
void BroadcastUrl(const char *address) {
    // Null and empty end the same way, so UiOpenUrlWide can pass null on and share this log line.
    if (!address || !address[0]) {
        LogMsg(LOG_TYPE_ERROR, "Empty web address not opened");
        return;
    }
    // The message carries the caller's pointer, not a copy. UiOpenUrl and UiOpenUrlWide pass
    // buffers that die when they return, so a handler that needs the address later must copy it.
    UiUrlMsg msg = {address};
    FrameBroadcastMsg(UI_MSG_OPEN_URL, &msg, nullptr);
}
}  // namespace

void UiOpenUrl(unsigned urlId) {
    LogMsg(LOG_TYPE_DEBUG, "UiOpenUrl(%u)", urlId);
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < URL_IDS);
    char url[256];
    UrlGetDefault(urlId, sizeof(url), url);
    BroadcastUrl(url);
}

void UiOpenUrlString(const char *address) {
    LogMsg(LOG_TYPE_DEBUG, "UiOpenUrlString(%s)", address ? address : "(null)");
    BroadcastUrl(address);
}

void UiOpenUrlWide(const char16_t *address) {
    // Tested before StrLen reads the text.
    if (!address) {
        BroadcastUrl(nullptr);
        return;
    }
    std::vector<char> url(StrUtf8Bytes(address, StrLen(address)));
    StrToUtf8(url.data(), address, unsigned(url.size()));
    LogMsg(LOG_TYPE_DEBUG, "UiOpenUrlWide(%s)", url.data());
    BroadcastUrl(url.data());
}

BOOL UiUrlIsWiki(const char *address) {
    LogMsg(LOG_TYPE_DEBUG, "UiUrlIsWiki(%s)", address ? address : "");
    if (!address)
        return FALSE;
    // The wiki's main page address begins with the site; the site is what precedes "/wiki/".
    char page[256];
    UrlGet(20, "", sizeof(page), page);
    // For a page of the form SITE/wiki/Main the cut falls right after SITE, so any address
    // beginning with SITE matches, whatever path follows. Without "/wiki/" the whole page address
    // is the prefix.
    const char *cut = strstr(page, "/wiki/");
    const size_t siteChars = cut ? size_t(cut - page) : strlen(page);
    // A zero length would make strncmp compare nothing and match every address, so it is ruled out
    // first. The comparison is case-sensitive.
    return siteChars && strncmp(address, page, siteChars) == 0;
}

// ---- anchors ---------------------------------------------------------------------------------------------

u32 UiRectCalcAnchor(const float pos[2], const float size[2], const float area[2], BOOL noCentre) {
    LogMsg(LOG_TYPE_DEBUG, "UiRectCalcAnchor(%g %g, %g %g, %g %g, %d)", double(pos[0]), double(pos[1]),
           double(size[0]), double(size[1]), double(area[0]), double(area[1]), int(noCentre));
    // y grows upwards: the low edge of the vertical axis is the bottom.
    static const u32 kLow[2] = {FRAME_ANCHOR_LEFT, FRAME_ANCHOR_BOTTOM};
    static const u32 kHigh[2] = {FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_TOP};
    u32 flags = 0;
    for (unsigned axis = 0; axis < 2; ++axis) {
        // Distances, not signed offsets: a window hanging past an edge is still near it.
        const float low = fabsf(pos[axis]);
        // Position 700, size 200 in an area of 1000 gives low 700, high 100 and centre 300, so the
        // high edge wins. Position 400 gives 400, 400 and 0, so the axis gets no flag unless
        // noCentre is set.
        const float high = fabsf(pos[axis] + size[axis] - area[axis]);
        const float centre = fabsf(pos[axis] + size[axis] * 0.5f - area[axis] * 0.5f);
        // Strictly nearer: a rect filling the area has all three distances 0 and still gets an
        // edge flag.
        if (!noCentre && centre < fminf(low, high))
            continue;
        // A tie between the edges goes to the low one, left or bottom.
        flags |= low > high ? kHigh[axis] : kLow[axis];
    }
    return flags;
}

// ---- countdown timer -------------------------------------------------------------------------------------

void UiTimerSet(UiTimer *timer, int seconds) {
    // UiTimerAdvance adds its delta, so a countdown of n seconds is set as -n.
    timer->seconds = float(seconds);
}

void UiTimerAdvance(UiTimer *timer, float delta, BOOL *secondChanged) {
    // Taken before the addition, since only whole seconds are compared: -2.5 plus 0.4 stays in
    // second -3, plus 0.6 moves to -2. A delta that jumps several seconds still reports one
    // change.
    const int before = UiTimerGetSeconds(timer);
    timer->seconds += delta;
    if (secondChanged)
        *secondChanged = UiTimerGetSeconds(timer) != before;
}

// Whole seconds round down, so a countdown from -3 shows 03, 02 and 01 for a second each.
int UiTimerGetSeconds(const UiTimer *timer) {
    return int(floorf(timer->seconds));
}

const char16_t *UiTimerFormat(const UiTimer *timer) {
    const int seconds = UiTimerGetSeconds(timer);
    // Negated as unsigned, because negating the lowest int would overflow. The sign is dropped, so
    // a timer running past zero shows rising numbers again.
    const u32 magnitude = seconds < 0 ? 0u - u32(seconds) : u32(seconds);
    char16_t minutes[16], rest[4];
    StrPrintf(minutes, arrsize(minutes), u"%02i", int(magnitude / 60));
    // The remainder is at most 59, so two digits and the terminator fit; 125 seconds become "02"
    // and "05".
    StrPrintf(rest, arrsize(rest), u"%02i", int(magnitude % 60));
    return TextEncode(UI_TEXT_TIMER, TEXT_PARAM_LITERAL_1, minutes, TEXT_PARAM_LITERAL_2, rest, 0);
}

// ---- UI state --------------------------------------------------------------------------------------------

int UiGetState() {
    // Set before the broadcast, as this value is what remains when no frame writes an answer.
    int state = UI_STATE_NONE;
    FrameBroadcastMsg(UI_MSG_GET_UI_STATE, nullptr, &state);
    return state;
}

// ---- districts, skills, territories ----------------------------------------------------------------------

namespace {
constexpr int kTerritoryInternational = GM_TERRITORY_ANY;
constexpr int kTerritoryCount = int(GM_TERRITORIES);
constexpr u32 kMapTypeInternational = 19;

// A district language the territory keeps, below the languages districts are named for.
bool IsDistrictLanguage(int territory, int language) {
    // The range test comes first, so a stored negative or too large value is rejected before the
    // cast and lookup.
    return language >= 0 && language < int(UI_DISTRICT_COUNT_LANGUAGES) &&
           GmGetDistrictLanguage(unsigned(territory), LANGUAGE(language)) == language;
}
}  // namespace

// Starts from the stored district, replaces what does not fit, and lets the map type override the
// result last. The outputs are written only at the end.
void UiGetPreferredDistrict(u32 mission, int *preferredTerritory, int *preferredLanguage) {
    ASSERT(MISSIONS != mission);
    ASSERT(preferredTerritory);
    ASSERT(preferredLanguage);
    // Despite its name, this preference holds the territory; the next one holds the language.
    int territory = int(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2));
    int language = int(PrefGetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE));
    // An out-of-range stored territory gives way to the current one, and that to the account's.
    if (territory >= kTerritoryCount) {
        territory = VcGetCurrentTerritory();
        if (territory >= kTerritoryCount)
            territory = VcGetAccountTerritory();
    }
    // Checked against the territory settled above, so it must follow that step. The current
    // mission's language is tried next, and if the territory does not keep it either, it is mapped
    // to one by GmGetDistrictLanguage.
    if (!IsDistrictLanguage(territory, language)) {
        language = MissionCliGetLanguage();
        if (!IsDistrictLanguage(territory, language))
            language = GmGetDistrictLanguage(unsigned(territory), LANGUAGE(language));
    }
    const MissionClientData *data = ConstMissionGetClientData(mission);
    // This discards the territory chosen so far, so the language is mapped again for the new one.
    if (data->mapType == kMapTypeInternational &&
        GmTerritoryIsCompatible(unsigned(VcGetAccountTerritory()), kTerritoryInternational)) {
        territory = kTerritoryInternational;
        language = GmGetDistrictLanguage(unsigned(territory), LANGUAGE(language));
    }
    *preferredTerritory = territory;
    *preferredLanguage = language;
}

u32 UiSkillGetIcon(unsigned skillId) {
    const SkillConst *skill = ConstSkillGet(skillId);
    // An iconFileAlt of 0 means the skill has no alternative icon, and the ordinary one is used.
    if (MissionCliIsAltContentTerritory() && skill->iconFileAlt)
        return skill->iconFileAlt;
    return skill->iconFile;
}

BOOL UiAccountSkillIsUnlocked(unsigned skillId) {
    TArray<u32> unlocks;
    AccountCliGetSkillUnlocks(&unlocks);
    // One bit per skill, 32 to a word: skill 70 is bit 6 of word 2. The count test guards the
    // read, so a skill beyond the array counts as locked.
    return skillId / 32 < unlocks.Count() && (unlocks[skillId / 32] >> (skillId % 32) & 1) ? TRUE : FALSE;
}

u32 UiTerritoryGetNameText(int territory) {
    // Indexed by territory; 5 and 6 share one text.
    static const u32 kNames[GM_TERRITORIES] = {2576, 2580, 2578, 2581, 2579, 2577, 2577};
    if (territory == kTerritoryInternational)
        return 2575;
    if (territory < 0 || territory >= kTerritoryCount)
        return UI_TEXT_NONE;
    return kNames[territory];
}

// ---- account unlocks -------------------------------------------------------------------------------------

namespace {
struct UnlockType {
    unsigned nameFeature;
    // Loops must stop here: in rows with one feature the second slot is zero-filled and would read
    // as feature 0.
    unsigned count;  // of counted features
    unsigned features[2];
};
// The row index is the unlock type, so the order is fixed. Types 3 and 4 count two features each
// but take their name from the second.
const UnlockType kUnlockTypes[UI_UNLOCK_TYPES] = {
    {5, 1, {5}}, {36, 1, {36}}, {4, 1, {4}}, {2, 2, {44, 2}}, {3, 2, {45, 3}},
};

const UnlockType &Unlock(unsigned unlockType) {
    // UI_UNLOCK_TYPES itself is fatal here, so callers must test the result of
    // UiAccountFeatureToUnlockType before passing it on.
    if (unlockType >= UI_UNLOCK_TYPES)
        FATAL("No valid case for switch variable '\"\"'");
    return kUnlockTypes[unlockType];
}
}  // namespace

u32 UiAccountFeatureGetNameText(unsigned unlockType) {
    return ConstAccountGetFeatureText(Unlock(unlockType).nameFeature);
}

u32 UiAccountFeatureGetUnlockCount(unsigned unlockType) {
    const UnlockType &unlock = Unlock(unlockType);
    u32 count = 0;
    for (unsigned i = 0; i < unlock.count; ++i)
        count += AccountCliFeatureGetRemaining(unlock.features[i]);
    return count;
}

unsigned UiAccountFeatureToUnlockType(unsigned feature) {
    // No feature stands in two rows, so the first match is the only one: 44 and 2 both give type
    // 3.
    for (unsigned type = 0; type < UI_UNLOCK_TYPES; ++type)
        for (unsigned i = 0; i < kUnlockTypes[type].count; ++i)
            if (kUnlockTypes[type].features[i] == feature)
                return type;
    return UI_UNLOCK_TYPES;
}

// ---- interface sounds ------------------------------------------------------------------------------------

HSound UiPlaySound(const char16_t *soundFile, BOOL variant) {
    // Two-dimensional interface sounds; the variant sets one more play flag.
    return SndPlay(soundFile, variant ? 0x2062 : 0x2042);
}

HSound UiPlaySoundFile(u32 fileId, BOOL variant) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return UiPlaySound(path, variant);
}

namespace {

// The record keeps the menus' own numbers, so records written by earlier clients read the same.
constexpr PrefValueMapping kPartySort[] = {{0, 0}, {1, 1}};  // paired by match, list order
constexpr PrefValueMapping kRarityFilter[] = {{0, 0}, {1, 1}, {2, 2}};
constexpr PrefValueMapping kSortMethod[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
constexpr PrefValueMapping kViewMode[] = {{0, 0}, {1, 1}, {2, 2}};

// N is deduced from the array, so the count cannot drift from the table. The rows have static
// storage; callers may keep the pointer and must not free it.
template <unsigned N>
void Answer(const PrefValueMapping (&rows)[N], const PrefValueMapping **table, unsigned *count) {
    *table = rows;
    *count = N;
}

}  // namespace

void UiGetPrefMapping(unsigned pref, const PrefValueMapping **table, unsigned *count) {
    switch (pref) {
    case PREF_VALUE_AUTO_TOURN_PARTY_SORT: return Answer(kPartySort, table, count);
    case PREF_VALUE_SKILL_LIST_FILTER_RARITY: return Answer(kRarityFilter, table, count);
    case PREF_VALUE_SKILL_LIST_SORT_METHOD: return Answer(kSortMethod, table, count);
    case PREF_VALUE_SKILL_LIST_VIEW_MODE: return Answer(kViewMode, table, count);
    default: FATAL("No valid case for switch variable 'pref'"); return;
    }
}
