// Stand-ins for the core actions until they land: nothing fits any target.
#include "Client/Ui/Game/GmCoreAction.h"

u32 GmCoreDefaultWorldAction(u32) {
    return WORLD_ACTIONS;
}

void GmCoreActionList(u32, TArray<u32> *) {}
void GmCoreActionRun(u32, u32, BOOL) {}
void GmCoreActionExecute(const GmCoreActionTarget *, u32) {}

int GmCoreActionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return FrameDefProc(hdr, msgData, result);
}
