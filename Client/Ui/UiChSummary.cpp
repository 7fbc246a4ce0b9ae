// The character list records, the decoded summary and the list rules.
#include "Client/Ui/UiChSummary.h"

#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharSummary.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"

namespace {

// Converts packed character records to summaries and back, detects changes against live values,
// and builds, sorts and numbers the character list. UiChBuildItems makes a list without slot
// numbers, UiChSlotOrderApply assigns them from a stored order, and UiChSlotOrderBuild packs them
// into that form again. Sorting by slot therefore makes sense only after the numbers are assigned.
// Sorting by kind decodes each named character's summary on the way. The only state shared between
// calls is the map flag hook for tests.
constexpr u32 kMapFlagNoLocation = 0x400;   // maps never kept as the character's location
constexpr u32 kFeatureExtraSlots = 1;
constexpr unsigned kSlotsMax = 255;          // a slot is kept as 1 + slot in one byte
constexpr unsigned kNameChars = 20;

u32 (*s_mapFlagsForTest)(u32 mapId);

// Without the test hook the id indexes client data, so the caller checks it against MISSIONS
// first.
u32 MapFlags(u32 mapId) {
    return s_mapFlagsForTest ? s_mapFlagsForTest(mapId) : ConstMissionGetClientData(mapId)->flags;
}

// Compares position by position, so the same parts in another order count as a change. With a
// count of 0 the arrays are not read and may be null.
bool SameParts(const TArray<UiChSummary::Part> &parts, unsigned count, const u32 *ids, const u32 *colors,
               const u32 *dyes) {
    if (parts.Count() != count)
        return false;
    for (unsigned i = 0; i < count; ++i)
        if (parts[i].compositeId != ids[i] || parts[i].color != colors[i] || parts[i].dye != dyes[i])
            return false;
    return true;
}

}  // namespace

// ---- the summary ----------------------------------------------------------------------------------

UiChSummary::UiChSummary() {
    parts.SetGrowStep(21);
    Reset();
}

void UiChSummary::Reset() {
    appearance = 0;
    chapter = 1;
    memset(guildId, 0, sizeof(guildId));
    parts.SetCount(0);
    level = 0;
    mapId = 0;
    serverValue = UI_CH_SUMMARY_SERVER_VALUE;
    profSecondary = 0;
    isPvp = 0;
    visibilityFlag = 0;
}

// Has three outcomes: a short form changes some fields and returns 1, a full record replaces them
// all and returns 1, and anything unreadable resets the summary and returns 0. A result of 1 can
// still come with outdated set, so callers that care check both.
int UiChSummary::Decode(unsigned bytes, const u8 *data, BOOL *outdated) {
    if (outdated)
        *outdated = FALSE;
    // Null data then counts as an empty record: it matches neither short form and ends in the
    // reset below.
    if (!data)
        bytes = 0;
    // The short forms carry the appearance alone and keep the rest of the look.
    if (bytes == 8 || (bytes == 1 && data[0] == 0)) {
        // Only the first four of the eight bytes are read.
        if (bytes == 8)
            memcpy(&appearance, data, sizeof(appearance));
        else
            appearance = 0;
        // The location goes back to its defaults, while chapter, level, parts and the PvP flag
        // keep their earlier values. On a fresh summary those are the values from Reset.
        mapId = 0;
        serverValue = UI_CH_SUMMARY_SERVER_VALUE;
        memset(guildId, 0, sizeof(guildId));
        return 1;
    }
    CharSummaryData unpacked;
    if (!bytes || !CharSummaryRead(bytes, data, &unpacked, outdated)) {
        Reset();
        return 0;
    }
    const u32 *w = unpacked.words;
    appearance = w[CHAR_SUMMARY_APPEARANCE];
    chapter = w[CHAR_SUMMARY_CHAPTER];
    // The guild id lies directly behind the indexed words; Encode writes it to the same place.
    memcpy(guildId, w + CHAR_SUMMARY_WORDS, sizeof(guildId));
    // The count comes from the record, so it is capped before it drives the loop over the three
    // parallel arrays.
    const unsigned count = std::min<unsigned>(w[CHAR_SUMMARY_ITEM_COUNT], UI_CH_SUMMARY_PARTS_MAX);
    parts.SetCount(count);
    for (unsigned i = 0; i < count; ++i)
        parts[i] = {w[CHAR_SUMMARY_ITEM_IDS + i], w[CHAR_SUMMARY_ITEM_COLORS + i], w[CHAR_SUMMARY_ITEM_EXTRAS + i]};
    level = w[CHAR_SUMMARY_FLAGS_4];
    mapId = w[CHAR_SUMMARY_VALUE16];
    serverValue = w[CHAR_SUMMARY_VALUE32];
    isPvp = w[CHAR_SUMMARY_FLAG_9];
    profSecondary = w[CHAR_SUMMARY_FLAGS_10];
    visibilityFlag = w[CHAR_SUMMARY_FLAG_14];
    return 1;
}

// Mirrors the full form of Decode, word for word. The record starts zeroed, so the words of unused
// parts are written as zeros.
void UiChSummary::Encode(TArray<u8> *out) const {
    ASSERT(out);
    CharSummaryData packed = {};
    u32 *w = packed.words;
    w[CHAR_SUMMARY_APPEARANCE] = appearance;
    w[CHAR_SUMMARY_CHAPTER] = chapter;
    memcpy(w + CHAR_SUMMARY_WORDS, guildId, sizeof(guildId));
    const unsigned count = std::min(parts.Count(), UI_CH_SUMMARY_PARTS_MAX);
    w[CHAR_SUMMARY_ITEM_COUNT] = count;
    for (unsigned i = 0; i < count; ++i) {
        w[CHAR_SUMMARY_ITEM_IDS + i] = parts[i].compositeId;
        w[CHAR_SUMMARY_ITEM_COLORS + i] = parts[i].color;
        w[CHAR_SUMMARY_ITEM_EXTRAS + i] = parts[i].dye;
    }
    w[CHAR_SUMMARY_FLAGS_4] = level;
    w[CHAR_SUMMARY_VALUE16] = mapId;
    w[CHAR_SUMMARY_VALUE32] = serverValue;
    w[CHAR_SUMMARY_FLAG_9] = isPvp;
    w[CHAR_SUMMARY_FLAGS_10] = profSecondary;
    w[CHAR_SUMMARY_FLAG_14] = visibilityFlag;
    CharSummaryWrite(&packed, out);
}

// Brings the inputs into their stored form, compares them with the fields, and writes only on a
// difference, returning TRUE then. A PvP character in chapter 1 is kept as chapter 0, for example,
// so the comparison uses 0 too.
BOOL UiChSummary::Update(u32 isPvpIn, BOOL takeLocation, u32 mapIdIn, u32 serverValueIn, const u32 guildIdIn[4],
                         u32 appearanceIn, u32 chapterIn, unsigned partCount, const u32 *compositeIds,
                         const u32 *colors, const u32 *dyes, u32 profSecondaryIn, u32 levelIn, u32 visibilityFlagIn) {
    static const u32 s_noGuild[4] = {};
    if (!guildIdIn)
        guildIdIn = s_noGuild;
    if (partCount > UI_CH_SUMMARY_PARTS_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Character summary holds %u parts; the first %u kept.", partCount,
               UI_CH_SUMMARY_PARTS_MAX);
        // Capped before the comparison: a longer list would otherwise never match the stored
        // count, and every call would report a change.
        partCount = UI_CH_SUMMARY_PARTS_MAX;
    }
    if (partCount && (!compositeIds || !colors || !dyes))
        partCount = 0;
    // Compared as it would be stored, so that the same live values never count as a change.
    const u32 storedChapter = (isPvpIn && chapterIn == 1) ? 0 : chapterIn;
    // Without takeLocation, differences in guild, map and server value are ignored here and not
    // stored below.
    const bool sameLocation = !takeLocation || (!memcmp(guildId, guildIdIn, sizeof(guildId)) &&
                                                mapId == mapIdIn && serverValue == serverValueIn);
    if (isPvp == isPvpIn && appearance == appearanceIn && level == levelIn && chapter == storedChapter &&
        profSecondary == profSecondaryIn && sameLocation && SameParts(parts, partCount, compositeIds, colors, dyes))
        return FALSE;

    // The range test comes first, so MapFlags is not asked about an id from MISSIONS up; such an
    // id is stored unchecked. A flagged map leaves the previous guild, map and server value in
    // place, while the other fields still update.
    if (takeLocation &&
        (mapIdIn >= MISSIONS || !(MapFlags(mapIdIn) & kMapFlagNoLocation))) {
        memcpy(guildId, guildIdIn, sizeof(guildId));
        mapId = mapIdIn;
        serverValue = serverValueIn;
    }
    isPvp = isPvpIn;
    appearance = appearanceIn;
    chapter = storedChapter;
    profSecondary = profSecondaryIn;
    level = levelIn;
    visibilityFlag = visibilityFlagIn;
    parts.SetCount(partCount);
    for (unsigned i = 0; i < partCount; ++i)
        parts[i] = {compositeIds[i], colors[i], dyes[i]};
    return TRUE;
}

// An index past the end returns FALSE and writes zeros. Each output pointer may be null.
BOOL UiChSummary::GetPart(unsigned index, u32 *compositeId, u32 *color, u32 *dye) const {
    const bool found = index < parts.Count();
    const Part part = found ? parts[index] : Part{};
    if (compositeId)
        *compositeId = part.compositeId;
    if (color)
        *color = part.color;
    if (dye)
        *dye = part.dye;
    return found;
}

u32 UiChSummary::GetProfession() const {
    return CharCliAppearanceGet(CHAR_APPEARANCE_PROFESSION, appearance);
}

BOOL UiChSummary::HasGuild() const {
    return (guildId[0] | guildId[1] | guildId[2] | guildId[3]) != 0;
}

// Null brings back the flags from the client data.
void UiChSummarySetMapFlagsForTest(u32 (*mapFlags)(u32 mapId)) {
    s_mapFlagsForTest = mapFlags;
}

// ---- the list -------------------------------------------------------------------------------------

namespace {

bool NameLess(const CharListItem &a, const CharListItem &b) {
    return StrCmp(a.character.name, b.character.name, kNameChars) < 0;
}

// Order 2's key: empty slots last, then characters whose summary is not valid for display, then
// PvP characters before the others, by name within each kind.
struct KindKey {
    u8 empty;
    u8 invalid;
    u8 notPvp;
    // Points into the caller's array, which must not move or change while keys are in use.
    const CharListItem *item;
};

KindKey MakeKindKey(const CharListItem &item) {
    KindKey key = {0, 0, 0, &item};
    // An empty slot leaves the other fields at 0 and skips decoding.
    if (!item.character.name[0]) {
        key.empty = 1;
        return key;
    }
    const CharSummary &c = item.character;
    UiChSummary summary;
    BOOL outdated = FALSE;
    // A length beyond the record's buffer is no summary at all.
    const bool valid = c.summaryBytes <= sizeof(c.summary) && summary.Decode(c.summaryBytes, c.summary, &outdated) &&
                       !outdated;
    key.invalid = valid ? 0 : 1;
    // Stays 0 for an invalid summary, so invalid characters are ordered among themselves by name
    // alone.
    key.notPvp = valid && !summary.isPvp ? 1 : 0;
    return key;
}

bool KindLess(const KindKey &a, const KindKey &b) {
    if (a.empty != b.empty)
        return a.empty < b.empty;
    // Two empty slots are equal in both directions, so the stable sort keeps their order.
    if (a.empty)
        return false;
    if (a.invalid != b.invalid)
        return a.invalid < b.invalid;
    if (a.notPvp != b.notPvp)
        return a.notPvp < b.notPvp;
    return NameLess(*a.item, *b.item);
}

}  // namespace

// Two slots for each account plus the extra ones: a feature count of 3 gives 5.
unsigned UiChSlotTotal() {
    const u32 total = 2 + VcGetAccountFeatureCount(kFeatureExtraSlots);
    if (total > kSlotsMax) {
        LogMsg(LOG_TYPE_ERROR, "Character slot total %u above %u; %u shown.", total, kSlotsMax, kSlotsMax);
        return kSlotsMax;
    }
    return total;
}

void UiChBuildItems(TArray<CharListItem> *items, unsigned *charCount) {
    ASSERT(items);
    items->SetCount(0);
    CharSummary character;
    for (unsigned i = 0; VcGetCharacter(i, &character); ++i)
        if (!character.state)
            items->Add(CharListItem{UI_CH_SLOT_NONE, character});
    // Taken before the padding, so charCount holds real characters only.
    const unsigned count = items->Count();
    if (charCount)
        *charCount = count;
    // Sorted before the empty items are added, which keeps those at the end.
    std::stable_sort(items->begin(), items->end(), NameLess);
    const unsigned total = UiChSlotTotal();
    // With 3 characters and 5 slots, two empty items follow. With more characters than slots
    // nothing is added and no character is dropped.
    for (unsigned i = count; i < total; ++i)
        items->Add(CharListItem{UI_CH_SLOT_NONE, {}});
}

// Order 0 sorts by slot number and order 2 by kind; any other value leaves the items as they are.
void UiChSortItems(CharListItem *items, unsigned count, unsigned order) {
    if (!items || count < 2)
        return;
    if (order == 0) {
        std::stable_sort(items, items + count,
                         [](const CharListItem &a, const CharListItem &b) { return a.index < b.index; });
        return;
    }
    if (order != 2)
        return;
    // Each summary is decoded once, not at every comparison.
    std::vector<KindKey> keys(count);
    for (unsigned i = 0; i < count; ++i)
        keys[i] = MakeKindKey(items[i]);
    std::stable_sort(keys.begin(), keys.end(), KindLess);
    // The keys point into items, so the result is gathered in a second array; writing in place
    // would overwrite items still to be read.
    std::vector<CharListItem> sorted(count);
    for (unsigned i = 0; i < count; ++i)
        sorted[i] = *keys[i].item;
    memcpy(items, sorted.data(), count * sizeof(CharListItem));
}

// Expects every index to be UI_CH_SLOT_NONE, as UiChBuildItems leaves it, because slots already
// set are not marked as taken. Byte n of the order gives item n the slot one below its value.
// Returns FALSE when a byte repeats a slot or lies out of range; a null or short order is still
// consistent.
BOOL UiChSlotOrderApply(CharListItem *items, unsigned count, const char16_t *pref) {
    if (!items || !count)
        return TRUE;
    std::vector<u8> taken(count, 0);
    bool consistent = true;
    // Two bytes a unit, low byte first; the first zero byte ends the order.
    unsigned i = 0;
    for (const char16_t *unit = pref; unit && i < count; ++unit) {
        // With three items, the unit 0x0103 holds 3 and then 1: item 0 gets slot 2, item 1 gets
        // slot 0, and the loop below gives item 2 slot 1.
        const u8 halves[2] = {u8(*unit & 0xFF), u8(*unit >> 8)};
        bool ended = false;
        for (u8 byte : halves) {
            // The count is tested again per byte, since an odd count ends in the middle of a unit.
            if (!byte || i >= count) {
                ended = true;
                break;
            }
            const unsigned slot = byte - 1u;
            if (slot < count && !taken[slot]) {
                items[i].index = slot;
                taken[slot] = 1;
            } else {
                consistent = false;
            }
            // A rejected byte still uses up its item, so later bytes stay with their own items.
            ++i;
        }
        if (ended)
            break;
    }
    // Items left over take the lowest free slots in list order.
    unsigned next = 0;
    for (unsigned k = 0; k < count; ++k) {
        if (items[k].index != UI_CH_SLOT_NONE)
            continue;
        while (next < count && taken[next])
            ++next;
        ASSERT(next < count);
        items[k].index = next;
        taken[next] = 1;
    }
    return consistent ? TRUE : FALSE;
}

// Writes the form UiChSlotOrderApply reads. It stops at the first item without a name, so named
// characters must come first. A slot equal to the count is written too, and is rejected if read
// back with the same count.
void UiChSlotOrderBuild(const CharListItem *items, unsigned count, char16_t *out, unsigned outChars) {
    if (!out || !outChars)
        return;
    // The zeros end the order and also let the loop below OR each byte into place.
    memset(out, 0, outChars * sizeof(char16_t));
    // The last unit stays zero: the order is always terminated.
    const unsigned bytesMax = (outChars - 1) * 2;
    for (unsigned i = 0; items && i < count && i < bytesMax && items[i].character.name[0]; ++i) {
        // A list that just lost a deleted character may hold a slot equal to its length.
        ASSERT(items[i].index <= count && "characterList[slotIndex].index <= characterList.Count()");
        // Slot 255 would need the value 256, which does not fit a byte. The order ends here
        // because skipping one item would shift every later byte to the wrong item.
        if (items[i].index >= kSlotsMax)
            break;
        const u32 byte = items[i].index + 1;
        // Even items fill the low byte and odd ones the high byte: slots 2 and 0 become 3 and 1,
        // the unit 0x0103.
        out[i / 2] = char16_t(out[i / 2] | (byte << ((i & 1) * 8)));
    }
}
