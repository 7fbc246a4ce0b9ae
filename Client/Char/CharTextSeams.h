// Stand-ins for calls into the character client's queries and hero pool, which
// are built beside the text and quest messages; each answers neutrally with a debug line until
// its own code replaces it.
#pragma once

#include "Base/Os/OsTypes.h"

// The player's character name as coded text: null while the queries are not there.
const char16_t *CharCliPlayerGetName(u32 playerId);

// The hero pool's record, as the hero-unlock list lays its entries out.
struct CharCliHeroData {
    u32 hero;
    u32 agent;
    u32 level;
    u32 values[5];
    u32 flags;
    u32 custom;
    u32 parts[5];
    u32 colors[5];
    char16_t name[20];
};
