// The mission selection dialog (floating dialog 42): the party picks one of the maps the server
// offers and, where offered, an opponent option, or leaves either to chance. The answer to the
// parent (notify 6, GmSelectMissionAnswer) always names a concrete map and option: a random
// entry is drawn before it leaves.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

struct GmSelectMissionFoe {
    u32 value;
    u32 nameText;
    u32 descriptionText;
};
// Create parameter. Missions must be below MISSIONS; an empty or bad list leaves the dialog
// unopened (with a line). The foe options may be empty: the answer's value is then -1.
struct GmSelectMissionCreate {
    TArray<u32> missions;
    TArray<GmSelectMissionFoe> foes;
};
struct GmSelectMissionAnswer {
    u32 missionId;
    int foeOptionValue;
};

enum : u32 {
    GM_SELECT_MISSION_CHILD_ACCEPT = 0,
    GM_SELECT_MISSION_CHILD_CANCEL = 1,
    GM_SELECT_MISSION_CHILD_LIST = 2,   // a view whose page is the list
    GM_SELECT_MISSION_CHILD_FOES = 3,
};
// The list's random entry: its item code and the mission id that stands for it.
constexpr u32 GM_SELECT_MISSION_RANDOM = 0;
// The notify of the answer.
constexpr u32 GM_SELECT_MISSION_NOTIFY_ANSWER = 6;

// Children of a list item.
enum : u32 {
    GM_SELECT_MISSION_ITEM_CHILD_HIGHLIGHT = 0,
    GM_SELECT_MISSION_ITEM_CHILD_DESCRIPTION = 1,
    GM_SELECT_MISSION_ITEM_CHILD_NAME = 2,
    GM_SELECT_MISSION_ITEM_CHILD_PREVIEW = 3,
};
constexpr u32 GM_SELECT_MISSION_ITEM_NOTIFY_ACTIVATE = 8;

// Children and control messages of the foe panel.
enum : u32 {
    GM_SELECT_MISSION_FOE_CHILD_LIST = 0,
    GM_SELECT_MISSION_FOE_CHILD_DESCRIPTION = 1,
    GM_SELECT_MISSION_FOE_CHILD_LABEL = 2,
    GM_SELECT_MISSION_FOE_CHILD_MAP_NAME = 3,
};
enum : u32 {
    GM_SELECT_MISSION_FOE_MSG_GET_VALUE = 70,    // data: int * (-1 without options)
    GM_SELECT_MISSION_FOE_MSG_SET_MISSION = 71,  // data: the mission id
};

int GmSelectMissionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmSelectMissionItemProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int GmSelectMissionFoeProc(const FrameMsgHdr *hdr, void *msgData, void *result);
