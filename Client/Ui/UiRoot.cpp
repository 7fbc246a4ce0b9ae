#include "Client/Ui/UiRoot.h"

// The root's own contents (window buttons, the game frame, its housekeeping) come with the shell's
// screens; until then it is a plain frame.
int UiRootProc(const FrameMsgHdr *hdr, void *data, void *result) {
    return FrameDefProc(hdr, data, result);
}
