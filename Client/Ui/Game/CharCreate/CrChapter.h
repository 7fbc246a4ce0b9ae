// The chapter page of character creation (state 0): one card per chapter; the newest is chosen
// when the page opens. Created with the CrContext as its create parameter.
#pragma once

#include "Engine/Frame/Frame.h"

constexpr u32 CR_CHAPTER_CARDS = 3;
// Card art of chapters 1 to 3.
constexpr u32 CR_CHAPTER_ART[CR_CHAPTER_CARDS] = {410201, 410202, 410203};
// The carousel is the page's child 0 on every page.
constexpr u32 CR_PAGE_CHILD_CARDS = 0;
// A page asks the root for the next page.
constexpr u32 CR_PAGE_NOTIFY_NEXT = 6;

int CrChapterProc(const FrameMsgHdr *hdr, void *msgData, void *result);
