// Server messages that no group handles: one debug line of what was received (never text
// contents).
#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsgInt.h"

void CharCliRecvFields(u32 msgId, unsigned wordCount, const u32 *) {
    LogMsg(LOG_TYPE_DEBUG, "Char: message 0x%x, %u words", msgId, wordCount);
}
