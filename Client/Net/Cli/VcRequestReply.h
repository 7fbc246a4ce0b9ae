// The request interface's reply handlers, called by channel 3's receive table: fill the awaiting
// request of the right kind. Returns 0 when the message breaks the connection.
#pragma once

#include "Base/Os/OsTypes.h"

int VcRequestOnReply(u32 msgId, const void *msg);
