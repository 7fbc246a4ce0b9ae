#include "Client/Comm/CommCli.h"

BOOL CommCliSendChat(const char16_t *, u32) { return FALSE; }
const char16_t *CommCliGetSentLine(u32) { return nullptr; }
u32 CommCliGetSentPos() { return 0; }
void CommCliClearHistory() {}
void CommCliReset() {}
void CommCliRegister() {}
void CommCliRegisterFormats() {}
const MsgSendEntry *CommMsgGetSendTable(unsigned *count) {
    *count = 0;
    return nullptr;
}
const MsgRecvEntry *CommMsgGetRecvTable(unsigned *count) {
    *count = 0;
    return nullptr;
}
int CommMsgDispatch(const void *, void *) { return 1; }
