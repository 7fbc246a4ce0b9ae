// The profession page of character creation (state 1): the professions the chosen chapter offers
// on tall cards with sideways labels, the profession's name and its description. Created with
// the CrContext as its create parameter.
#pragma once

#include <vector>

#include "Engine/Frame/Frame.h"

constexpr u32 CR_PROFESSION_CHILD_DESCRIPTION = 1;
constexpr u32 CR_PROFESSION_CHILD_NAME = 2;
// Card art of professions 1 to 10.
constexpr u32 CR_PROFESSION_ART_FIRST = 410211;
// The description text of professions 1 to 10 (the profession's name as its parameter).
constexpr u32 CR_PROFESSION_DESCRIPTION[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};

int CrProfessionProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// Tests: the professions of the page's cards in card order (empty for another frame).
std::vector<u32> CrProfessionGetOfferedForTest(FrameId page);
