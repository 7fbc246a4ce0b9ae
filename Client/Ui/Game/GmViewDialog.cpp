// The floating dialogs' table and opener: placeholders until the table lands.
#include "Client/Ui/Game/GmViewDialog.h"

#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiSeam.h"

const GmViewDialogRow *GmViewDialogGetTable(unsigned *count) {
    *count = 0;
    return nullptr;
}

FrameId GmViewDialogOpen(FrameId, unsigned index, BOOL show, void *) {
    UiSeamCall("GmViewDialogOpen(%u, %d)", index, show);
    return 0;
}

FrameId GmViewDialogToggle(FrameId viewId, unsigned index, void *createParam) {
    return GmViewDialogOpen(viewId, index, !GmViewDialogGetFrame(viewId, index), createParam);
}

FrameId GmViewDialogGetFrame(FrameId viewId, unsigned index) {
    return FrameGetChild(viewId, GM_DIALOG_CODE_FIRST + index);
}

void GmViewCloseNpcWindows(FrameId) {
    UiSeamCall("GmViewCloseNpcWindows()");
}

void GmViewDialogSavePlacement(FrameId, u32) {}

void GmViewDialogApplyPlacement(FrameId, BOOL, BOOL, u32) {}

unsigned GmViewTemplateDialog(unsigned templateType) {
    return 46 + templateType;
}

void GmViewDialogReopen(FrameId) {}

void GmViewDialogOnMoved(FrameId, FrameId) {}

int GmViewDialogOnNotify(FrameId, unsigned, u32, void *) {
    return 0;
}

int GmViewOnKeyRemapChanged(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}
