// Stand-in for the comm client's table of chat result codes, until Client/Comm has it.
#pragma once

#include "Base/Os/OsTypes.h"

// The text id of a chat result code, 0 when it has none.
u32 FriendCommChannelGetText(u32 code);
