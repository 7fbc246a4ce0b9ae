#include "Client/Ui/Game/GmAgentStatus.h"

#include "Client/Ui/UiSeam.h"

int GmAgentStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"GmAgentStatusProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
