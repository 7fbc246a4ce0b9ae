// The dispatch of the character module's server messages.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsgInt.h"

int CharMsgDispatch(const void *msg, void *) {
    u32 id;
    std::memcpy(&id, msg, 4);
    LogMsg(LOG_TYPE_DEBUG, "Game message 0x%x not handled yet", id);
    return 1;
}
