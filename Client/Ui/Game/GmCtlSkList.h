// The skill list: the skills a window offers one agent, one row each (icon, name, tag), the
// selected skill shown on a skill card above the rows and a caption under them; on sealed-deck
// maps an option menu whose choice every deck builder hears. The owner fills and empties it and
// hears of the selection and of skill drags by notification. The skill card shows one skill in
// detail (icon, name, tag, stats, description at the agent's rank) and is a drag source too.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The record of one entry, exchanged with the owner (messages 71 and 74, notification 8).
struct GmCtlSkListEntry {
    u32 skillId;
    u32 flags;
};
static_assert(sizeof(GmCtlSkListEntry) == 8);

// Entry flags.
enum : u32 {
    GM_CTL_SKILL_LIST_ENTRY_GREY = 0x1,    // the icon greyed; the tag gets a label of its own
    GM_CTL_SKILL_LIST_ENTRY_TAG_A = 0x2,   // tag text 903
    GM_CTL_SKILL_LIST_ENTRY_TAG_B = 0x4,   // tag text 904 (without TAG_A)
    GM_CTL_SKILL_LIST_ENTRY_OWNED = 0x3,   // what owners mark a skill the character owns with
};

// Control messages of the list (FrameSendMsg wparam, lparam).
enum : u32 {
    GM_CTL_SKILL_LIST_MSG_CLEAR = 70,           // every entry goes
    GM_CTL_SKILL_LIST_MSG_ADD = 71,             // wparam -> GmCtlSkListEntry (skill 1..SKILLS - 1)
    GM_CTL_SKILL_LIST_MSG_REMOVE = 72,          // wparam skill id: its last copy goes
    GM_CTL_SKILL_LIST_MSG_IS_EMPTY = 73,        // lparam -> u32: 1 when the list has no entry, else 0
    GM_CTL_SKILL_LIST_MSG_GET_SELECTION = 74,   // lparam -> GmCtlSkListEntry, zeroed without one
    GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT = 75,  // wparam skill id, lparam -> u32: its entries
    GM_CTL_SKILL_LIST_MSG_SELECT = 76,          // wparam skill id: its first copy, when listed
    GM_CTL_SKILL_LIST_MSG_SET_AGENT = 77,       // wparam agent id
    GM_CTL_SKILL_LIST_MSG_SET_FILTER = 78,      // wparam filter word (kept; hides nothing)
    GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE = 79,   // wparam list kind below
    GM_CTL_SKILL_LIST_MSG_SET_CAPTION = 80,     // wparam coded caption (copied)
};

// Notifications to the owner (FrameMsgNotify notifyData, notifyParam).
enum : u32 {
    GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE = 6,     // param -> float[2] {56, 56}: the dragged icon's size
    GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW = 7,    // param -> u32 preset 0: non-zero lets the drag start
    GM_CTL_SKILL_LIST_NOTIFY_SELECTION = 8,     // data -> GmCtlSkListEntry, zeroed when deselected
};
constexpr float GM_CTL_SKILL_LIST_DRAG_ICON = 56;

// List kinds (message 79): which window the list serves.
enum : u32 {
    GM_CTL_SKILL_LIST_PREF_CAPTURE = 0,
    GM_CTL_SKILL_LIST_PREF_DECK_BUILDER = 1,
    GM_CTL_SKILL_LIST_PREF_TOME = 2,
    GM_CTL_SKILL_LIST_PREF_TRAINER = 3,
    GM_CTL_SKILL_LIST_PREF_UNLOCK = 4,
    GM_CTL_SKILL_LIST_PREF_TYPES = 5,           // also the initial value: no kind
};
constexpr u32 GM_CTL_SKILL_LIST_FILTER_ALL = 0xFFFFFFFF;

// Style of the list frame: no skill card.
constexpr u32 GM_CTL_SKILL_LIST_STYLE_NO_CARD = 0x1000;

// Children of the list.
enum : u32 {
    GM_CTL_SKILL_LIST_CHILD_ENTRIES = 0,   // a scroll view; its page is a selectable frame list
    GM_CTL_SKILL_LIST_CHILD_SEALED = 1,    // sealed-deck option menu, only on sealed-deck maps
    GM_CTL_SKILL_LIST_CHILD_CARD = 4,      // only without GM_CTL_SKILL_LIST_STYLE_NO_CARD
    GM_CTL_SKILL_LIST_CHILD_CAPTION = 5,
};
// The card's height above the rows; under this much room left for the rows the card is hidden.
constexpr float GM_CTL_SKILL_LIST_CARD_HEIGHT = 145;
constexpr float GM_CTL_SKILL_LIST_MIN_ROWS_HEIGHT = 60;

// The item code of an entry in the frame list: copies of one skill are numbered 0, 1, 2 ...
constexpr u32 GmCtlSkListEntryCode(u32 skillId, u32 copy) {
    return skillId + copy * 0x10000;
}

// Broadcast when the sealed-deck menu's choice is made: the deck's preferences and the choice
// (1: every profession's skills, 0: the character's own).
constexpr u32 UI_MSG_SKILL_LIST_SELECT = 0x1000018F;
struct GmCtlSkListSealed {
    u32 sealedSeed;
    u32 sealedCount;
    u32 sealedC[5];
    u32 allProfessions;
};
static_assert(sizeof(GmCtlSkListSealed) == 32);

int GmCtlSkListProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// One row of the list; create parameter -> GmCtlSkListEntry.
int GmCtlSkListEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The hover and selection highlight behind a row: 70 (wparam on/off) hover, 71 selected.
int GmCtlSelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_CTL_SELECTION_MSG_HOVER = 70,
    GM_CTL_SELECTION_MSG_SELECTED = 71,
};

// Messages of an entry row: 70 and 71 are the frame list's deselect and select.
enum : u32 {
    GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY = 73,  // lparam -> GmCtlSkListEntry
    GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT = 74,  // wparam agent id
};
// Its notifications to the frame list, which passes them on inside its item notification.
enum : u32 {
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE = 8,
    GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOW = 9,
};

// Children of an entry row.
enum : u32 {
    GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION = 0,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_ICON = 1,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME = 6,
    GM_CTL_SKILL_LIST_ENTRY_CHILD_TAG = 7,   // only with a tag flag
};
constexpr float GM_CTL_SKILL_LIST_ROW_HEIGHT = 26;

// ---- the skill card -------------------------------------------------------------------------------
int GmCtlSkCardProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_CTL_SKILL_CARD_MSG_SET_AGENT = 70,   // wparam agent id
    GM_CTL_SKILL_CARD_MSG_SET_FLAGS = 71,   // wparam entry flags
    GM_CTL_SKILL_CARD_MSG_SET_SKILL = 72,   // wparam skill id below SKILLS, 0 none
};
// Its notifications are the list's drag notifications (6 and 7), which the list passes on.
enum : u32 {
    GM_CTL_SKILL_CARD_CHILD_ICON = 0,       // "ImgIcon"
    GM_CTL_SKILL_CARD_CHILD_STAT_COST = 1,  // "SkillStat2": energy or adrenaline
    GM_CTL_SKILL_CARD_CHILD_STAT_TIME = 2,  // "SkillStat3"
    GM_CTL_SKILL_CARD_CHILD_STAT_RECHARGE = 3,  // "SkillStat4"
    GM_CTL_SKILL_CARD_CHILD_STAT_EXTRA = 4, // "SkillStat1": upkeep, sacrifice or overcast
    GM_CTL_SKILL_CARD_CHILD_DESCRIPTION = 5,  // "TxtDesc", a scroll view of a markup text
    GM_CTL_SKILL_CARD_CHILD_TAG = 6,        // "TxtTag"
    GM_CTL_SKILL_CARD_CHILD_NAME = 7,       // "TxtName"
};
