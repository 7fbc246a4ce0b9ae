// The game's tip frames: the tip chrome UiCtlTipProc (background art, optional tint, optional
// close button), which other small floating panels wear too, and the two tip procedures built on
// it: the text tip UiTipTextProc showing one coded text, and the live tip UiTipProc whose text
// comes from a content object that may follow UI messages while the tip is open.
//
// Set a tip with FrameSetTip(frame, styles, UiTipTextProc, codedText, bytes of the coded text) or
// FrameSetTip(frame, styles, UiTipProc, &UiTipCreateParam, sizeof(UiTipCreateParam)).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"

// Tints the dialog and tip chromes: msgData points at the ARGB (alpha 0: no tint).
constexpr u32 UI_CTL_DLG_MSG_SET_TINT = 0x7FFFFFFF;

// Class flag of the tip chrome.
enum : u32 {
    UI_CTL_TIP_CLOSE = 0x01,
};

// Tip frame styles: the text's width cap (400 with neither; narrow wins over wide).
enum : u32 {
    UI_TIP_STYLE_NARROW = 0x1000,   // 200
    UI_TIP_STYLE_WIDE = 0x2000,     // 600
};

// A live tip's content. The tip deletes it when the tip frame goes.
class UiTipContent {
public:
    virtual ~UiTipContent() = default;
    // The coded text to show.
    virtual const char16_t *GetText() = 0;
    // Every message the tip receives; non-zero when the text must be shown again.
    virtual int OnMessage(const FrameMsgHdr *hdr, void *msgData, void *result) = 0;
    // Appends the UI message ids the tip subscribes to.
    virtual void GetMessages(TArray<u32> *msgIds) = 0;
};

// The live tip's create parameter; the factory gets a pointer to the tip's copy of it.
struct UiTipCreateParam {
    UiTipContent *(*factory)(const void *param);
    uintptr_t data;
};

int UiCtlTipProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiTipTextProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiTipProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// ---- what the dialog chrome shares with the tip chrome ------------------------------------------------
// The close button's images: 0 normal, 1 hovered, 2 pressed.
HFrameImageList UiCtlCloseImageListCreate();
// Pressed while the press stays on the close button, hovered, else normal.
u32 UiCtlCloseImageIndex(const FrameMsgPaint *paint);
// UI_CTL_DLG_MSG_SET_TINT: a changed tint goes into the instance word and redraws the frame.
void UiCtlTintStore(const FrameMsgHdr *hdr, const void *msgData);
