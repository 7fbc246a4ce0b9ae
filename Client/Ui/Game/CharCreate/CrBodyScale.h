// The body page's scale slider (the root's child 1): a vertical slider beside the preview
// character that follows the character's height on screen, with a marker and a label, and a
// track texture that sways. Its range is the appearance word's 4-bit body scale, -8 .. 7.
#pragma once

#include "Engine/Frame/Frame.h"

// Create parameter: the CrContext.
int CrBodyScaleProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CR_BODY_SCALE_CHILD_LABEL = 0,
    CR_BODY_SCALE_CHILD_SLIDER = 1,
    CR_BODY_SCALE_CHILD_MARKER = 2,
    CR_BODY_SCALE_MSG_TRACK_MODEL = 71,  // from the slider, data: HGrModel * (the page owns it)

    CR_BODY_SCALE_ART_BAND = 192421,     // 128 x 64
    CR_BODY_SCALE_ART_TRACK = 192422,    // 64 x 16
    CR_BODY_SCALE_ART_MARKER = 192423,   // 32 x 32
};
constexpr int CR_BODY_SCALE_MIN = -8, CR_BODY_SCALE_MAX = 7;

// A slider value as the body scale to store: clamped to -8 .. 7.
int CrBodyScaleClamp(int value);
// The body-scale field's 4 bits as the slider's value.
int CrBodyScaleFromField(u32 field);

// Tests: the track texture's time and whether the page holds a track model; false for another frame.
bool CrBodyScaleGetTrackForTest(FrameId page, float *time, bool *hasModel);
