// The in-game store: the shopping cart, the shared page controls and the backdrop.
#pragma once

#include "Base/Os/OsTypes.h"

// The currencies the store prices in.
constexpr unsigned STORE_CURRENCIES = 4;
