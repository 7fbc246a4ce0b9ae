// The concise skill text offer, child 7 of the "Game" frame: opened once after sign-in while the
// account flag 37 (the offer is pending) is set, it shows one skill described in full and in the
// concise form; the player's choice goes into the account flag 50 (concise skill descriptions)
// and the offer is not made again. Also the account screens' "BtnCreate" and "BottomBar" classes.
#pragma once

#include "Engine/Frame/Frame.h"

enum : u32 {
    ACT_OFFER_CHILD_CONCISE = 0,       // text button 81865
    ACT_OFFER_CHILD_FULL = 1,          // text button 81866
    ACT_OFFER_CHILD_EXPLAIN = 2,       // markup text 81867
    ACT_OFFER_CHILD_CONCISE_TEXT = 3,  // markup text 81868 {name, concise description}
    ACT_OFFER_CHILD_FULL_TEXT = 4,     // markup text 81869 {name, full description}
};
enum : u32 {
    ACT_OFFER_NOTIFY_CONCISE = 6,
    ACT_OFFER_NOTIFY_FULL = 7,
};
enum : u32 {
    ACT_PREF_FLAG_CONCISE_SKILL_TEXT = 50,
    ACT_PREF_FLAG_CONCISE_OFFER_PENDING = 37,
};
constexpr u32 ACT_OFFER_SKILL = 345;
// The example texts are wrapped at no less than this width.
constexpr float ACT_OFFER_MIN_TEXT_WIDTH = 400;

int ActDlgConciseSkillTextOffer(const FrameMsgHdr *hdr, void *msgData, void *result);

// "BtnCreate": a text button with text 447.
int ActBtnCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// "BottomBar": the bar art along the frame.
int ActBottomBarProc(const FrameMsgHdr *hdr, void *msgData, void *result);
