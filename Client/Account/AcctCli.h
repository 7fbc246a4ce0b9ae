// The account client (slot 10): so far its context, which holds the template store (AcctStore.h),
// and the connection hooks.
#pragma once

#include "Base/Os/OsTypes.h"

// Slot PROP_SLOT_ACCOUNT: its create and destroy callbacks.
void AccountCliRegister();

// Connection hooks of the mission client.
void AccountCliOnConnect();
void AccountCliReset();
