// The card frame of the character selection screen: one card a slot on the card carousel, empty
// slots on the empty-card art, live head portraits where the device allows them, and the band
// along its bottom edge.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

int UiChSelectorProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    UI_CH_SELECTOR_CHILD_CARDS = 0,
};

// Messages from the screen.
enum : u32 {
    UI_CH_SELECTOR_MSG_ADD = 70,          // const UiChSelectAnnounce *: a card, or an empty slot
    UI_CH_SELECTOR_MSG_CLEAR = 71,
    UI_CH_SELECTOR_MSG_SELECT = 72,       // const char16_t * or null: the card of that name, or none
    UI_CH_SELECTOR_MSG_GET_SELECTED = 73, // int *: the selected index, -1 for none
    UI_CH_SELECTOR_MSG_REMOVE = 74,       // const char16_t *: that card becomes an empty slot
    UI_CH_SELECTOR_MSG_RENAME = 75,       // const UiChRenameNotice *
};

// Notification 7 to the screen when the carousel's selection changes.
enum : u32 {
    UI_CH_SELECTOR_NOTIFY_SELECTED = 7,
};
struct UiChSelectorNotice {
    const char16_t *name;  // null for an empty slot
    u32 activated;
    u32 index;
};

// Tests: the number of slots and the name of a slot's card (null for an empty slot or past the end).
u32 UiChSelectorCountForTest(FrameId frameId);
const char16_t *UiChSelectorNameForTest(FrameId frameId, u32 index);
