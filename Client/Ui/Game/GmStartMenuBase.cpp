// The start menu's items and the rules that show, offer and enable them.
#include <iterator>

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kNoOsKey = 117;
// Index into s_items, so reordering the table means changing this too.
constexpr u32 kItemPartySearch = 14;
constexpr u32 kMissionFlag40000 = 0x40000;
constexpr u32 kMissionFlag80000 = 0x80000;
constexpr u32 kMissionType4 = 4;

// The index is the item number, and icon codes, popup order and art all depend on it. Two pairs
// share a key action and a window preference: 10 and 11 (194, 45), 13 and 14 (191, 47). Their
// flags keep both of a pair from being shown at once: 0x480 bars observers while 0x100 demands
// one, and 0x10 wants an explorable map while 0x1200 wants an outpost.
const GmStartMenuItem s_items[START_MENU_ITEMS] = {
    {843, 843, 184, 0x48, 35, GM_START_MENU_DIALOG, 19},
    {844, 844, 138, 0x48, 36, GM_START_MENU_DIALOG, 8},
    {35893, 78943, 143, 0x40, 37, GM_START_MENU_DIALOG, 10},
    {846, 846, 135, 0, 38, GM_START_MENU_OPTIONS_MENU, 0},
    {847, 847, 185, 0, 39, GM_START_MENU_DIALOG, 13},
    {848, 848, 186, 0, 40, GM_START_MENU_DIALOG, 14},
    {69098, 69098, 228, 0, 41, GM_START_MENU_DIALOG, 16},
    {849, 849, 139, 0x48, 42, GM_START_MENU_DIALOG, 17},
    {850, 850, 140, 0, 43, GM_START_MENU_WORLD_MAP, 0},
    {851, 851, 182, 0x4, 44, GM_START_MENU_DIALOG, 23},
    {852, 852, 194, 0x480, 45, GM_START_MENU_DIALOG, 26},
    {853, 853, 194, 0x100, 45, GM_START_MENU_LEAVE_OBSERVING, 0},
    {854, 854, 141, 0, 46, GM_START_MENU_OPTIONS_MENU_2, 0},
    {855, 855, 191, 0x10, 47, GM_START_MENU_PARTY_WINDOW, 0},
    {47732, 47732, 191, 0x1200, 47, GM_START_MENU_DIALOG, 29},
    {856, 856, 142, 0x40, 49, GM_START_MENU_DIALOG, 39},
    {1151, 1151, 189, 0x2000, 50, GM_START_MENU_DIALOG, 41},
};

// Twenty entries: items 0 to 16 once each plus three separators. The separator equals
// START_MENU_ITEMS, so a reader must test for it before passing an entry to Item, which asserts on
// it.
const u32 s_popupOrder[] = {3, 12, 6, GM_START_MENU_SEPARATOR, 16, 13, 14, 5, 4, GM_START_MENU_SEPARATOR,
                            10, 11, 9, 8, GM_START_MENU_SEPARATOR, 15, 2, 0, 7, 1};

GmStartMenuEnv s_testEnv;
// Kept apart from s_testEnv because an all-zero environment is a valid one to test with.
bool s_testEnvSet;

// A score entry at index 0 reads as the end of the list: the series itself is asked then.
bool HasScores() {
    // The enumeration is tried first; the column is fetched only when that yields zero.
    u32 cursor = 0;
    if (CharCliScoreEnum(&cursor))
        return true;
    TArray<u32> column;
    CharCliScoreGetColumn(0, 0, &column);
    return column.Count() != 0;
}

// Each call takes a fresh snapshot, so a rule that reads several fields should keep one copy, as
// the two rule functions do.
GmStartMenuEnv Env() {
    GmStartMenuEnv env;
    GmStartMenuGetEnv(&env);
    return env;
}

const GmStartMenuItem &Item(u32 item) {
    ASSERT(item < START_MENU_ITEMS);
    return s_items[item];
}

}  // namespace

const GmStartMenuItem *GmStartMenuGetItems(unsigned *count) {
    *count = START_MENU_ITEMS;
    return s_items;
}

const u32 *GmStartMenuGetPopupOrder(unsigned *count) {
    *count = unsigned(std::size(s_popupOrder));
    return s_popupOrder;
}

// The single source for every rule here; a test environment replaces all the fields together,
// never some of them.
void GmStartMenuGetEnv(GmStartMenuEnv *out) {
    if (s_testEnvSet) {
        *out = s_testEnv;
        return;
    }
    out->map = MissionCliGetMap();
    out->observer = MissionCliIsObserver();
    out->privileged = MissionCliIsPrivileged();
    out->gameMaster = MissionCliIsGameMaster();
    out->missionFlags = MissionCliGetMissionFlags();
    out->missionType = MissionCliGetMissionType();
    out->chapterFive = MissionCliIsChapterFive();
    out->inParty = PartyCliGetPartyId() != 0;
    out->hasScores = HasScores();
}

// The environment is copied, so the caller's may go away afterwards. Null only clears the flag;
// the old copy stays but is no longer read.
void GmStartMenuSetEnvForTest(const GmStartMenuEnv *env) {
    s_testEnvSet = env != nullptr;
    if (env)
        s_testEnv = *env;
}

u32 GmStartMenuItemGetPref(u32 item) {
    return Item(item).windowPref;
}

const char16_t *GmStartMenuItemGetText(u32 item) {
    const GmStartMenuItem &i = Item(item);
    return TextEncodeId(Env().chapterFive ? i.textChapterFive : i.text);
}

void GmStartMenuItemGetKey(u32 item, u32 *keyAction, u32 *osKey) {
    *keyAction = Item(item).keyAction;
    // A zero cursor starts the enumeration afresh, so the first binding is the one reported.
    unsigned cursor = 0;
    if (!FrameKeyEnumOsKeys(*keyAction, &cursor, osKey))
        *osKey = kNoOsKey;
}

// Each flag can only veto, so an item with flags 0 is shown everywhere. Availability flags are
// ignored here: item 10 (0x480) counts as shown to a non-observer in an explorable map, and its
// 0x400 part fails it later in GmStartMenuIsItemAvailable.
BOOL GmStartMenuIsItemShown(u32 item) {
    const u32 flags = Item(item).flags;
    const GmStartMenuEnv env = Env();
    if ((flags & GM_START_MENU_PRIVILEGED) && !env.privileged)
        return FALSE;
    if ((flags & GM_START_MENU_PRIVILEGED_OR_GM) && !env.privileged && !env.gameMaster)
        return FALSE;
    if ((flags & GM_START_MENU_EXPLORABLE) && env.map != MISSION_MAP_GAME)
        return FALSE;
    if ((flags & GM_START_MENU_OUTPOST) && env.map != MISSION_MAP_OUTPOST)
        return FALSE;
    if ((flags & GM_START_MENU_OBSERVER) && !env.observer)
        return FALSE;
    if ((flags & GM_START_MENU_NOT_OBSERVER) && env.observer)
        return FALSE;
    return TRUE;
}

BOOL GmStartMenuIsItemAvailable(u32 item) {
    const u32 flags = Item(item).flags;
    const GmStartMenuEnv env = Env();
    const bool explorable = env.map == MISSION_MAP_GAME;
    // Flag 0x40000 counts only in explorable maps, whereas flag 0x80000 below is tested on any
    // map.
    const bool flag40000 = explorable && (env.missionFlags & kMissionFlag40000);
    if ((flags & GM_START_MENU_NEEDS_FLAG_40000) && !flag40000)
        return FALSE;
    if ((flags & GM_START_MENU_OUTPOST_ONLY) && env.map != MISSION_MAP_OUTPOST)
        return FALSE;
    if ((flags & GM_START_MENU_NOT_OBSERVING) && env.observer)
        return FALSE;
    if ((flags & GM_START_MENU_NOT_TYPE_4) && env.missionType == kMissionType4)
        return FALSE;
    if ((flags & GM_START_MENU_NOT_FLAG_80000) && (env.missionFlags & kMissionFlag80000))
        return FALSE;
    // Either condition is enough: item 16 is available in an outpost once a score exists, and
    // without one where flag40000 holds.
    if ((flags & GM_START_MENU_SCORES) && !flag40000 && !env.hasScores)
        return FALSE;
    if ((flags & GM_START_MENU_NOT_CHAPTER_FIVE) && explorable && env.chapterFive)
        return FALSE;
    return TRUE;
}

BOOL GmStartMenuIsItemEnabled(u32 item) {
    if (!GmStartMenuIsItemShown(item) || !GmStartMenuIsItemAvailable(item))
        return FALSE;
    // Party search also needs a party; for other items the short circuit avoids a further
    // snapshot.
    return item != kItemPartySearch || Env().inParty;
}

// Walks the table without checking whether items are enabled, which is left to the caller. For key
// action 191, successive calls from cursor 0 return 13 (cursor 14), 14 (cursor 15), then 17 with
// the cursor at 17.
u32 GmStartMenuNextItemForKey(u32 keyAction, u32 *cursor) {
    for (u32 item = *cursor; item < START_MENU_ITEMS; ++item)
        if (s_items[item].keyAction == keyAction) {
            *cursor = item + 1;
            return item;
        }
    *cursor = START_MENU_ITEMS;
    return START_MENU_ITEMS;
}
