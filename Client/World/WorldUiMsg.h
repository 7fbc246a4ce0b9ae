// UI message ids no caller fixed a value for: one list from 0x10000400, later modules append.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    WORLD_UI_MSG_FIRST = 0x10000400,
};
