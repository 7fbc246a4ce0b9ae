// What the game-state clients share: the one way out for UI messages, and the table through which
// lower clients reach the item, party, guild, friend and comm clients that sit above them.
#pragma once

#include "Base/Os/OsTypes.h"

// Every UI message of the game-state clients leaves here: first to the test tap, then to the
// frames subscribed to it.
void WorldUiPost(u32 id, const void *payload);
// The tap sees every posted message before the frames do; null removes it.
typedef void (*WorldUiTapFunc)(unsigned id, const void *payload, void *param);
void WorldUiTapSet(WorldUiTapFunc tap, void *param);

// Calls into the higher clients. Until a client fills its entries at registration they answer
// neutrally: nothing known, nothing ignored, texts logged.
struct WorldProcs {
    // The low byte of an item's type word; 0 for an unknown item.
    u32 (*itemGetType)(u32 item);
    BOOL (*friendIsIgnored)(const char16_t *name);
    u32 (*partyGetPlayerParty)(u32 playerId);
    u32 (*guildGetPlayerGuild)(u32 playerId);
    // A coded text to the chat on a channel.
    void (*commPostText)(u32 channel, const char16_t *coded);
};
const WorldProcs *WorldGetProcs();
// Null entries keep the neutral answer; a null table restores all of them.
void WorldSetProcs(const WorldProcs *procs);

u32 ItemCliGetType(u32 item);
void CommCliPostText(u32 channel, const char16_t *coded);
