// The name entry: the control in which the player types a character name, a guild name or a
// guild tag. It offers the name modes of the account's territory, checks the text with the name
// rules at every change, marks the refused characters in its edit, and shows one line per rule
// with a passed or failed mark. Its create parameter is the creator type as a value (null: a
// character name). It notifies its parent UI_NAME_NOTIFY_CHANGED after every change of mode or
// text.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"

int UiNameCreatorProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    UI_NAME_CREATOR_CHARACTER = 0,
    UI_NAME_CREATOR_GUILD = 1,
    UI_NAME_CREATOR_GUILD_TAG = 2,
    UI_NAME_CREATOR_TYPES = 3,
};

// Messages: 70 {UiNameGetName} copies the typed text; 71 {u32 *} its length; 72 {int *} whether
// it is a valid name.
enum : u32 {
    UI_NAME_MSG_GET_NAME = 70,
    UI_NAME_MSG_GET_LENGTH = 71,
    UI_NAME_MSG_IS_VALID = 72,
    UI_NAME_NOTIFY_CHANGED = 6,
};
struct UiNameGetName {
    u32 length;        // units of buffer, the terminator included
    char16_t *buffer;
};

// Children.
enum : u32 {
    UI_NAME_CHILD_MODES = 0,
    UI_NAME_CHILD_EDIT = 1,
    UI_NAME_CHILD_EXPLANATION = 2,
    UI_NAME_CHILD_MODE_LABEL = 3,
    UI_NAME_CHILD_STATUS = 4,
    UI_NAME_CHILD_RULE_FIRST = 5,   // + rule check
    UI_NAME_RULE_CHECKS = 6,
    // A rule line's children: its mark and its text.
    UI_NAME_RULE_CHILD_IMAGE = 0,
    UI_NAME_RULE_CHILD_LABEL = 1,
    // The mark's cells in the shared art.
    UI_NAME_IMAGE_PASSED = 1,
    UI_NAME_IMAGE_FAILED = 3,
};
// The rule lines' art: four 32 x 32 cells on 64 x 64.
constexpr u32 UI_NAME_RULE_ART = 157942;
constexpr unsigned UI_NAME_MAX_CHARS = 32;

// A new list of the four marks (cell 1 passed, 3 failed) cut from the art; null, with a log line,
// when the art cannot be had. The caller closes it.
HFrameImageList UiNameMarkImagesCreate();

// The rule checks a mode's rule flags show, in order, and the flag bits each one stands for.
struct UiNameRuleLine {
    u32 check;
    u32 bits;
};
unsigned UiNameRuleLines(u32 ruleFlags, UiNameRuleLine lines[UI_NAME_RULE_CHECKS]);

// One check of typed text: what the control shows for it.
struct UiNameCheck {
    u32 failedFlags;
    unsigned vacant;
    u32 statusTextId;            // 1171 with vacant as its number, 1172 or 1173
    std::vector<u32> marks;      // one per typed unit: 1 refused, 0 kept
};
// Validates the first 32 units of typed under the creator type's rules in the mode.
void UiNameCheckText(u32 creatorType, u32 nameMode, const char16_t *typed, UiNameCheck *out);
