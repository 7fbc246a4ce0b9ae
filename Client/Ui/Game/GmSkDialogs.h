// The three small dialogs through which the character gains skills, each a floating dialog of the
// game view answering the server: the skill capture (floating dialog 43: one of the offered skills,
// or none), the skill place (dialog 44: the bar slot for a new skill, or -1 for none) and the skill
// tome (dialog 45: the skill a tome item teaches). What the server offers is checked first: an
// offer that cannot be shown leaves the dialog unopened, skills the table lacks are left out, each
// with a line in the log.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// ---- skill capture ---------------------------------------------------------------------------------
// Create parameter: the character client's CharSkillCapture {bosses, skills}; at least one boss.
int GmSkCaptureProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_SK_CAPTURE_CHILD_CAPTURE = 0,
    GM_SK_CAPTURE_CHILD_CANCEL = 1,
    GM_SK_CAPTURE_CHILD_BOSSES = 2,   // a frame list of the bosses' names
    GM_SK_CAPTURE_CHILD_LIST = 3,     // the skill list
    GM_SK_CAPTURE_CHILD_PROMPT = 4,
    GM_SK_CAPTURE_CHILD_STATUS = 5,
};
enum : u32 {
    GM_SK_CAPTURE_TEXT_NEW = 865,        // at least one offered skill is new
    GM_SK_CAPTURE_TEXT_ALL_OWNED = 866,
    GM_SK_CAPTURE_TEXT_NONE = 867,       // no skill offered
};

// ---- skill place -------------------------------------------------------------------------------------
// Create parameter: the character client's record of the offer.
struct GmSkPlaceCreate {
    u32 agentId;
    u32 skillId;   // 1..SKILLS - 1
    u32 owned;     // the character already holds the skill
};
int GmSkPlaceProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// One bar slot of the dialog: a skill image that grows under the mouse and carries its tooltip.
int GmSkPlaceIconProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_SK_PLACE_CHILD_TITLE = 0,     // "TxtTitle"
    GM_SK_PLACE_CHILD_LEARNED = 1,   // "TxtLearned"
    GM_SK_PLACE_CHILD_CARD = 2,      // "SkillInfo"
    GM_SK_PLACE_CHILD_NO_ROOM = 3,   // "TxtNoRoom"
    GM_SK_PLACE_CHILD_LATER = 4,     // "TxtLater", only for an owned skill
    GM_SK_PLACE_CHILD_EQUIP = 5,     // "BtnEquip"
    GM_SK_PLACE_CHILD_CANCEL = 6,    // "BtnCancel"
    GM_SK_PLACE_CHILD_BORDER = 7,    // "IconBorder"
    GM_SK_PLACE_CHILD_MARKER = 8,    // the offered skill under the chosen slot, hidden until one is
    GM_SK_PLACE_CHILD_ICON_FIRST = 9,   // 9..16: "SkillIcon1".."SkillIcon8", slot = code - 9
};
// The slot sent when the player declines.
constexpr int GM_SK_PLACE_DECLINED = -1;

// ---- skill tome ----------------------------------------------------------------------------------------
// Create parameter: WorldItemDialog {item (non-zero), profession (below CHAR_PROFESSIONS), elite}.
int GmSkTomeProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    GM_SK_TOME_CHILD_USE = 0,
    GM_SK_TOME_CHILD_CANCEL = 1,
    GM_SK_TOME_CHILD_LIST = 2,
    GM_SK_TOME_CHILD_PROMPT = 3,
};
