// The pre-game's first creation page: a two-card carousel choosing a roleplay (card 0) or a PvP
// (card 1) character, with Back and Next.
#pragma once

#include "Engine/Frame/Frame.h"

// Children of the page.
enum : u32 {
    UI_PREPARE_CHILD_TITLE = 1,
    UI_PREPARE_CHILD_CARDS = 2,
    UI_PREPARE_CHILD_BACK = 3,
    UI_PREPARE_CHILD_NEXT = 4,
};
// Notifications to the parent: 6 back (after the page disabled itself), 7 chosen with the data
// 0 roleplay or 1 PvP.
enum : u32 {
    UI_PREPARE_NOTIFY_BACK = 6,
    UI_PREPARE_NOTIFY_CHOSEN = 7,
};
constexpr u32 UI_PREPARE_SOUND_CLICK = 175328;
constexpr u32 UI_PREPARE_ART_ROLEPLAY = 164471;
constexpr u32 UI_PREPARE_ART_PVP = 164473;

// The pre-game scene's child 2.
int UiCharCreatePrepareProc(const FrameMsgHdr *hdr, void *msgData, void *result);
