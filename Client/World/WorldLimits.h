// The bounds the world-state clients hold server values to. A value that indexes a table, picks
// a kind or grows a list is checked against one of these in the module's bounds table
// (WorldMsg.h) before a handler sees it; a refused record is dropped, never asserted on.
#pragma once

#include "Base/Os/OsTypes.h"

// Mission ids index the constant mission table; its count (877) also means "no mission".
constexpr u32 WORLD_MISSION_LIMIT = 877;
// Game types of a travel request (their low five bits; 17 means none).
constexpr u32 WORLD_GAME_TYPE_LIMIT = 17;
constexpr u32 WORLD_GAME_TYPE_MASK = 0x1f;
// Map kinds: outpost 0, game 1, none 2.
constexpr u32 WORLD_MAP_KIND_LIMIT = 3;
// Text a module accumulates from several messages, in UTF-16 units without the terminator.
constexpr u32 WORLD_PENDING_TEXT_LIMIT = 4096;
// Entries of any list a message appends to.
constexpr u32 WORLD_LIST_LIMIT = 4096;
