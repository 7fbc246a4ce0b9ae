// The sex page of character creation (state 2): one card per sex showing a live preview of that
// sex's stored look, drawn into a render target each frame, or the sex's card art on devices
// without render targets. Created with the CrContext as its create parameter.
#pragma once

#include "Engine/Frame/Frame.h"

constexpr u32 CR_SEXES = 2;
// Card art of sexes 0 and 1, and their caption texts.
constexpr u32 CR_SEX_ART[CR_SEXES] = {410231, 410232};
constexpr u32 CR_SEX_TEXT[CR_SEXES] = {421, 420};
constexpr u32 CR_SEX_TARGET_WIDTH = 256, CR_SEX_TARGET_HEIGHT = 512;
// The device capability bit of render targets.
constexpr u32 CR_SEX_CAPS_RENDER_TARGETS = 1u << 19;

int CrSexProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Tests: the page's preview model of a sex (null for another frame), how many render targets were
// made and how many previews were drawn into them.
class UiChModel;
UiChModel *CrSexGetModelForTest(FrameId page, u32 sex);
u32 CrSexGetTargetsMadeForTest();
u32 CrSexGetPreviewsDrawnForTest();
