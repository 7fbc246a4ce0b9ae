// Stand-in bodies until the panel is written.
#include "Client/Ui/Char/UiChInfo.h"

int UiChInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    (void)hdr, (void)msgData, (void)result;
    return 0;
}

int UiChInfoBackground(const FrameMsgHdr *hdr, void *msgData, void *result) {
    (void)hdr, (void)msgData, (void)result;
    return 0;
}
