// Stand-ins of the in-game windows' controls and sub-contexts.
#include "Client/Ui/Seams/GmCtl.h"
#include "Client/Ui/Seams/UiSeam.h"

int GmDollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmDollProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

int GmCtlColorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmCtlColorProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

int GmCtlItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmCtlItemProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

void GmHelpGuideCreate() {
    UiSeamCall("GmHelpGuideCreate()");
}

void AtnContextCreate() {
    UiSeamCall("AtnContextCreate()");
}

void GuildContextCreate() {
    UiSeamCall("GuildContextCreate()");
}

void ObContextCreate() {
    UiSeamCall("ObContextCreate()");
}
