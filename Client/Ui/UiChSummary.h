// Character list records and the decoded appearance summary shared by the character screens: the
// selection screen's list items, the play record handed upward, the summary object and the list
// rules (build order, the three sort orders, the player's own slot order).
#pragma once

#include <stddef.h>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Net/Cli/VcAccount.h"

// One entry of the selection screen's list: a slot number (UI_CH_SLOT_NONE until placed) and the
// character's record; an empty name is an empty slot.
constexpr u32 UI_CH_SLOT_NONE = 0xFFFFFFFF;
struct CharListItem {
    u32 index;
    CharSummary character;
};
static_assert(sizeof(CharListItem) == 136);
static_assert(offsetof(CharListItem, character) == 4);
static_assert(offsetof(CharListItem, character) + offsetof(CharSummary, name) == 28);

// What the selection screen hands upward when the player chooses a character.
struct CharPlayInfo {
    u32 characterId[4];
    char16_t characterName[20];
    u32 summaryBytes;
    u8 summary[NET_CHARACTER_SUMMARY_MAX];
    u32 statusOverride;  // the online status picked on the screen
};
static_assert(sizeof(CharPlayInfo) == 128);
static_assert(offsetof(CharPlayInfo, characterName) == 16);
static_assert(offsetof(CharPlayInfo, summaryBytes) == 56);
static_assert(offsetof(CharPlayInfo, summary) == 60);
static_assert(offsetof(CharPlayInfo, statusOverride) == 124);

constexpr u32 UI_CH_SUMMARY_SERVER_VALUE = 0x6E657762;
constexpr unsigned UI_CH_SUMMARY_PARTS_MAX = 5;

// A character's decoded appearance summary.
class UiChSummary {
public:
    struct Part {
        u32 compositeId;
        u32 color;
        u32 dye;
    };

    UiChSummary();

    // Reads the server's bytes: the 8-byte appearance-only form, the 1-byte empty form or a
    // summary record of any readable version. 0 (every member back to its default) when the bytes
    // are not a summary; *outdated (may be null) set when an older version was upgraded.
    int Decode(unsigned bytes, const u8 *data, BOOL *outdated);
    // Appends the current-version record of every member.
    void Encode(TArray<u8> *out) const;
    // Stores the live values; FALSE (nothing changed) when they match the stored ones. partCount
    // above UI_CH_SUMMARY_PARTS_MAX is cut to it.
    BOOL Update(u32 isPvp, BOOL takeLocation, u32 mapId, u32 serverValue, const u32 guildId[4], u32 appearance,
                u32 chapter, unsigned partCount, const u32 *compositeIds, const u32 *colors, const u32 *dyes,
                u32 profSecondary, u32 level, u32 visibilityFlag);
    // FALSE with all three outputs 0 past the part list.
    BOOL GetPart(unsigned index, u32 *compositeId, u32 *color, u32 *dye) const;
    u32 GetProfession() const;
    BOOL HasGuild() const;

    u32 appearance;
    u32 chapter;
    u32 guildId[4];
    TArray<Part> parts;
    u32 level;
    u32 mapId;
    u32 serverValue;
    u32 isPvp;
    u32 profSecondary;
    u32 visibilityFlag;

private:
    void Reset();
};

// Tests: where Update reads a map's flags from (null: the client tables).
void UiChSummarySetMapFlagsForTest(u32 (*mapFlags)(u32 mapId));

// The slot total: 2 and the account's extra character slots, at most 255 (a slot is kept as one
// byte of the stored order).
unsigned UiChSlotTotal();
// Builds the list: the account's listed characters in name order (*charCount of them, may be
// null), then empty slots up to the slot total.
void UiChBuildItems(TArray<CharListItem> *items, unsigned *charCount);
// Sorts the list: order 0 by slot index, 1 by name (the built order), 2 PvP characters first,
// then the others, characters with undecodable or outdated summaries and empty slots last, by name
// within each kind. Stable.
void UiChSortItems(CharListItem *items, unsigned count, unsigned order);
// Gives every item its slot from the stored order (byte i = 1 + slot of item i, packed low byte
// first in each unit, ending at the first zero byte); items left over take the lowest free slots.
// FALSE when the stored order was inconsistent and should be saved again.
BOOL UiChSlotOrderApply(CharListItem *items, unsigned count, const char16_t *pref);
// Writes the items' slots as a stored order (up to the first empty name), zero-terminated within
// outChars units.
void UiChSlotOrderBuild(const CharListItem *items, unsigned count, char16_t *out, unsigned outChars);
