// The info panel of the character selection screen: a column of labels describing the selected
// character (name, professions, kind, campaign, level, location), or one line when its summary
// could not be read.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Created with the character's name (const char16_t *) as its create parameter.
int UiChInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The class the screen adds to the panel: its backdrop art under the panel.
int UiChInfoBackground(const FrameMsgHdr *hdr, void *msgData, void *result);

// Messages: queries write a u32 through the message data (never null).
enum : u32 {
    UI_CH_INFO_MSG_GET_CHAPTER = 70,
    UI_CH_INFO_MSG_GET_PVP = 71,
    UI_CH_INFO_MSG_GET_PROF_PRIMARY = 72,
    UI_CH_INFO_MSG_GET_PROF_SECONDARY = 73,
    UI_CH_INFO_MSG_GET_SUMMARY_VALID = 74,
    UI_CH_INFO_MSG_SHOW = 75,  // const char16_t *: shows another character
};
