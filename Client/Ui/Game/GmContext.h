// The in-game interface context: the little state of the game UI that outlives any one window
// (hero commander slots, the world map's zoom, the party search tab, the battle guide's lists).
// The shell makes it at start-up, resets it whenever play begins anew and ends it at shutdown.
#pragma once

#include <unordered_map>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"

constexpr unsigned DLG_AGENT_COMMANDERS = 7;
constexpr unsigned GM_DECK_SELECTIONS = 8;  // the controlled character, then heroes 0..6

// One hero commander of the player (the commanders fill it).
struct GmHeroCommander {
    u32 words[3];
};

struct GmContext {
    // Asserts that no context exists; the record starts reset.
    GmContext();
    ~GmContext();
    GmContext(const GmContext &) = delete;
    GmContext &operator=(const GmContext &) = delete;

    u32 deckSelection[GM_DECK_SELECTIONS];
    TArray<GmHeroCommander> heroCommanders;
    u32 heroCommanderSlot[DLG_AGENT_COMMANDERS];
    // The targets the hero commanders locked, by hero: the character client keeps none.
    std::unordered_map<u32, u32> heroLockedTargets;
    float worldMapZoom;  // the map window keeps it within 1.0..3.5
    u32 value11;
    TArray<u16> battleGuideListA;
    TArray<u16> battleGuideListB;
    u32 partySearchTab;  // below the party search's 3 lists
};

// Asserts that the context exists.
GmContext *GmContextGet();
// The sub-contexts of the in-game windows (tournament, guild, help guide, observer, person
// notices, skill lists) in that order, then the record.
void GmContextReset();
// Ends the windows' sub-contexts, frees the record and forgets it.
void GmContextDestroy();
