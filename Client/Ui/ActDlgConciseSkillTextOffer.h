// The concise skill text offer, a dialog of the "Game" frame (a stand-in in Client/Ui/Seams until
// it lands).
#pragma once

#include "Engine/Frame/Frame.h"

int ActDlgConciseSkillTextOffer(const FrameMsgHdr *hdr, void *msgData, void *result);
