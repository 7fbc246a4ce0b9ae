// Stand-in for the chat edit line: nothing is kept yet.
#include "Client/Chat/ChatEditNotYet.h"

#include "Base/Rtl/Log.h"

void ChatEditClear() {}

void ChatEditAddReplyName(const char16_t *) {
    LogMsg(LOG_TYPE_DEBUG, "Chat: reply name not kept (no chat edit line yet)");
}
