/*
 * Logs the code and answers 0 for any value.
 */
#include "Client/Friend/FriendCommNotYet.h"

#include "Base/Rtl/Log.h"

u32 FriendCommChannelGetText(u32 code) {
    LogMsg(LOG_TYPE_DEBUG, "Friend error %u: no text without the comm client", code);
    return 0;
}
