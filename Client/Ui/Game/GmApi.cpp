/*
 * Gathers small services of the game UI behind free functions. The camera calls pass straight on
 * to the GmCam functions, while the rest answer from constant tables or from the character, friend
 * and mission clients. The lookups keep no state of their own, so an answer follows the
 * character's bits at the moment of the call. A map or unlock question goes from special cases to
 * general rules, and the first that matches decides.
 */
#include "Client/Ui/Game/GmApi.h"

#include <string>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Const/Const.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmServicesNotYet.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Engine/Frame/Frame.h"

namespace {

constexpr u32 KEY_ACTION_148 = 148;
constexpr unsigned MISSION_38 = 38;
constexpr u32 MISSION_BIT_EXEMPT = 1452;

// The map-kind record's words as the rule reads them.
u32 RecordKind(const MissionClientData *record) { return record->worldList; }
// Used as an index into the character's bit set C, and compared with the one exempt number.
u32 RecordBitNumber(const MissionClientData *record) { return record->value6; }

// Bit mask of word 3 of a set of at least four words.
bool Has(const TArray<u32> *bits, u32 mask) {
    // A set shorter than four words counts as having the bit clear, so word 3 is not read beyond
    // the end.
    return bits->Count() >= 4 && ((*bits)[3] & mask);
}

// Three bits must be set in turn, and either set may supply each of them: the first from A1 and
// the second from B1 is enough. Any one missing in both gives the locked kind.
unsigned Mission38Kind() {
    const TArray<u32> *a1 = CharCliGetMissionBitsA1(), *b1 = CharCliGetMissionBitsB1();
    if (!Has(a1, 0x100000) && !Has(b1, 0x100000))
        return GM_MAP_KIND_LOCKED;
    if (!Has(a1, 0x200000) && !Has(b1, 0x200000))
        return GM_MAP_KIND_LOCKED;
    return Has(a1, 0x400000) || Has(b1, 0x400000) ? 5 : GM_MAP_KIND_LOCKED;
}

// Text by item type when the item is unlocked (U) or can be (P); 0 where there is none.
struct UnlockRow {
    unsigned itemType;
    unsigned unlocked;
    unsigned unlockable;
};
// One row per item type, since the search stops at the first match. The last three rows have no
// unlocked text.
constexpr UnlockRow kUnlockRows[] = {
    {2, 8624, 8636},     {5, 8625, 8637},     {15, 8626, 8638},    {26, 8627, 8639},
    {27, 8628, 8640},    {32, 21694, 21697},  {35, 39535, 39539},  {36, 39536, 39540},
    {12, 0, 39659},      {22, 0, 39660},      {24, 0, 39661},
};

}  // namespace

void GmApiSetCameraFov(float degrees) {
    GmCamSetFovDegrees(degrees);
}

void GmApiSetCameraRate(float rate) {
    GmCamSetRate(rate);
}

void GmApiCalcOrbitView(const float point[2], float angle, Coord3f *target, Coord3f *eye) {
    GmCamCalcOrbitView(point, angle, target, eye);
}

// Title skills are described over the ranks 0..15, the others over 0..12.
const char16_t *GmApiGetSkillDescription(u32 skillId, BOOL concise) {
    const SkillConst *skill = ConstSkillGet(skillId);
    return GmSkillBuildDescription(skillId, 0, skill->title < CHAR_TITLES ? 15 : 12, concise);
}

// The tables are static, so the caller gets a borrowed pointer that stays valid. Art 0 is filled
// in by AtnGetArt; an unknown id leaves the cleared outputs.
void GmApiGetArt(unsigned artId, const GmArtPair **art, unsigned *count) {
    static const GmArtPair kArt16[] = {{2, 2}, {0, 0}, {1, 1}};
    static const GmArtPair kArt17[] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
    static const GmArtPair kArt18[] = {{2, 2}, {0, 0}, {1, 1}};
    ASSERT(art);
    ASSERT(count);
    *art = nullptr;
    *count = 0;
    switch (artId) {
    case 0:
        AtnGetArt(artId, art, count);
        break;
    case 16:
        *art = kArt16;
        *count = arrsize(kArt16);
        break;
    case 17:
        *art = kArt17;
        *count = arrsize(kArt17);
        break;
    case 18:
        *art = kArt18;
        *count = arrsize(kArt18);
        break;
    default:
        break;
    }
}

float GmTextGetDisplayTime(const char16_t *text) {
    ASSERT(text);
    // A text of 40 UTF-16 units stays 1 + 3 = 4 seconds, an empty one 1 second.
    return 1.0f + 0.075f * float(StrLen(text));
}

unsigned GmMissionGetMapKind(unsigned missionId) {
    return GmMissionGetMapKindOf(missionId, ConstMissionGetClientData(missionId));
}

unsigned GmMissionGetMapKindOf(unsigned missionId, const MissionClientData *record) {
    ASSERT(record);
    // Mission 38 is decided by the character's bits alone, before the record's fields are read.
    if (missionId == MISSION_38)
        return Mission38Kind();
    const u32 kind = RecordKind(record), bit = RecordBitNumber(record);
    // Locked only when every condition holds: kind 4 or 5, flag 0x100, no test mode, not the
    // exempt bit, and the character's bit still clear. Otherwise the record's own map type is the
    // answer.
    if ((kind == 4 || kind == 5) && (record->flags & 0x100) && !CharCliMissionTestModeA(missionId) &&
        bit != MISSION_BIT_EXEMPT && !GmBitTest(*CharCliGetMissionBitsC(), bit))
        return GM_MAP_KIND_LOCKED;
    return record->mapType;
}

unsigned GmItemGetUnlockKindText(unsigned itemType, u32 flags) {
    // This flag outranks the item type and both unlock flags.
    if (flags & 0x4000000)
        return 39906;
    const bool unlocked = flags & 0x10000, unlockable = flags & 0x100000;
    switch (itemType) {
    case 0: case 4: case 7: case 13: case 16: case 19:
        // These types have a text even when neither unlock flag is set.
        return unlocked ? 53717 : 8629;
    default:
        break;
    }
    for (const UnlockRow &row : kUnlockRows) {
        if (row.itemType != itemType)
            continue;
        if (unlocked && row.unlocked)
            return row.unlocked;
        // An unlocked item without an unlocked text falls through to here: type 12 with both flags
        // gives 39659, and with the unlocked flag alone no text.
        return unlockable ? row.unlockable : GM_UNLOCK_TEXT_NONE;
    }
    return GM_UNLOCK_TEXT_NONE;
}

BOOL GmBitTest(const TArray<u32> &bits, unsigned bit) {
    // Bit 70 is bit 6 of word 2, so the set needs at least three words for it to be read.
    const unsigned word = bit / 32;
    return word < bits.Count() && ((bits[word] >> (bit % 32)) & 1);
}

// The names are copied whole: the player's record may change while the friend client works.
void GmFriendAddPlayer(u32 playerId, u32 kind) {
    const char16_t *accountName = CharCliPlayerGetAccountNameAlt(playerId);
    if (!accountName || !*accountName)
        return;
    const std::u16string name = accountName;
    const char16_t *characterName = CharCliPlayerGetName(playerId);
    // A player whose character name is missing is added with the account name in both places.
    const std::u16string character = characterName && *characterName ? characterName : name;
    FriendCliAdd(character.c_str(), name.c_str(), kind);
}

BOOL GmKeyActionIsDown() {
    if (MissionCliIsObserver())
        return 0;
    unsigned index = 0;
    u32 osKey = 0;
    // The index is the enumeration's cursor and must keep its value between calls. One held key
    // among those bound is enough.
    while (FrameKeyEnumOsKeys(KEY_ACTION_148, &index, &osKey))
        if (FrameIsKeyDown(osKey))
            return 1;
    return 0;
}
