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

// What the item client keeps of an item, as far as the lower clients read it.
struct ItemCliData {
    u32 fileId;     // the composite id for a composite item
    u32 typeWord;   // byte 0 the item type, byte 1 the material, the high 16 bits the dye
    u32 value;
    u32 flags;      // ITEM_FLAG_*; 0x2000 no ground glow, 0x20000000 dyed
};
enum : u32 { ITEM_FLAG_COMPOSITE = 4 };
// A guild's cape: its emblem colours as seven words.
struct GuildCape {
    u32 words[7];
};
// A party client's member record; only the party client reads it.
struct PartyMember;

// Calls into the higher clients. Until a client fills its entries at registration they answer
// neutrally: nothing known, nothing ignored, texts logged. Out parameters are cleared.
struct WorldProcs {
    // ---- item client
    // The low byte of an item's type word; 0 for an unknown item.
    u32 (*itemGetType)(u32 item);
    // Nonzero when the item client holds the item.
    BOOL (*itemValidate)(u32 item);
    // The item must be known to the item client.
    const ItemCliData *(*itemGetData)(u32 item);
    u32 (*itemGetQuantity)(u32 item);
    // Coded texts; the plain name is null when the item has none. Quantity 0 is the item's own.
    const char16_t *(*itemGetName)(u32 item, u32 flags, u32 quantity);
    const char16_t *(*itemGetDisplayName)(u32 item, u32 flags, u32 quantity);
    u32 (*itemGetPlayerInventoryId)();
    // The item in an equipment slot (< 9), 0 when empty; displayed tells whether it shows.
    u32 (*itemGetEquipped)(u32 inventory, u32 slot, BOOL *displayed);
    // The coded name and description of a PvP unlock (< 390) with its modifier words.
    void (*itemPvpUnlockGetText)(u32 unlockIndex, u32 flags, u32 wordCount, const u32 *words,
                                 const char16_t **name, const char16_t **description);
    // Nonzero when the item client knows the item in detail (its item code); the two modifier
    // entries below ask only such items.
    BOOL (*itemIsDetailHigh)(u32 item);
    // Item-code modifiers 598 and 587 of an item known in detail.
    BOOL (*itemHasModifier598)(u32 item);
    u32 (*itemGetModifier587)(u32 item);
    // The mission client passes on the server's request for the item client's files notices.
    void (*itemEnableFileNotify)();
    // ---- friend client
    BOOL (*friendIsIgnored)(const char16_t *name);
    // The character name of the next entry at or after *cursor whose status is not offline (0),
    // the cursor moved past it; null at the end.
    const char16_t *(*friendEnumOnline)(u32 *cursor);
    // The relation of the friend-table entry with that character name, 0 when there is none.
    u32 (*friendGetRelation)(const char16_t *characterName);
    // ---- party client; party 0 is the player's own
    u32 (*partyGetPlayerParty)(u32 playerId);
    void (*partyAddMinion)(u32 party, u32 agent);
    void (*partyRemoveMinion)(u32 party, u32 agent);
    const PartyMember *(*partyFindMemberByAgent)(u32 party, u32 agent);
    const PartyMember *(*partyFindMemberByPlayer)(u32 party, u32 playerId);
    // Nonzero when the member is in the party; index (may be null) gets its position.
    BOOL (*partyFindPlayer)(u32 party, u32 playerId, u32 *index);
    BOOL (*partyGetHenchman)(u32 party, u32 agent, u32 *index);
    BOOL (*partyFindHero)(u32 party, u32 agent, u32 *index);
    // The state value of a player of the own party.
    void (*partySetPlayerState)(u32 playerId, u32 value);
    // The own party's id (0 when none), its busy state, its server entry and its management flag,
    // which the tournament notice and the team labels read.
    u32 (*partyGetOwnId)();
    BOOL (*partyIsBusy)();
    BOOL (*partyHasServerEntry)();
    BOOL (*partyHasManagerFlag)();
    // ---- guild client
    u32 (*guildGetPlayerGuild)(u32 playerId);
    // The own guild, 0 when none.
    u32 (*guildGetGuildId)();
    // Null when the guild is unknown.
    const char16_t *(*guildGetTag)(u32 guildId);
    const GuildCape *(*guildGetCape)(u32 guildId);
    // The role in the guild's alliance entry, 0 when none.
    u32 (*guildGetAllianceRole)(u32 guildId);
    // Empties the guild data and tells the interface (UI_MSG_GUILD_RESET); the mission client's
    // reconnect without a valid record.
    void (*guildDropData)();
    // ---- comm client
    // A coded text to the chat on a channel.
    void (*commPostText)(u32 channel, const char16_t *coded);
    // The text id of a chat result code, 0 when it has none.
    u32 (*commChannelGetText)(u32 code);
};
const WorldProcs *WorldGetProcs();
// Null entries keep the neutral answer; a null table restores all of them.
void WorldSetProcs(const WorldProcs *procs);

// The calls of the table by their clients' names.
u32 ItemCliGetType(u32 item);
BOOL ItemCliValidate(u32 item);
const ItemCliData *ItemCliGetData(u32 item);
u32 ItemCliGetQuantity(u32 item);
const char16_t *ItemCliGetName(u32 item, u32 flags, u32 quantity);
const char16_t *ItemCliGetDisplayName(u32 item, u32 flags, u32 quantity);
u32 ItemCliGetPlayerInventoryId();
u32 ItemCliGetEquipped(u32 inventory, u32 slot, BOOL *displayed);
void ItemCliPvpUnlockGetText(u32 unlockIndex, u32 flags, u32 wordCount, const u32 *words, const char16_t **name,
                             const char16_t **description);
BOOL ItemCliIsDetailHigh(u32 item);
BOOL ItemCliHasModifier598(u32 item);
u32 ItemCliGetModifier587(u32 item);
void ItemCliEnableFileNotify();
BOOL FriendCliIsIgnored(const char16_t *name);
const char16_t *FriendCliEnumOnline(u32 *cursor);
u32 FriendCliGetRelation(const char16_t *characterName);
void PartyCliAddMinion(u32 party, u32 agent);
void PartyCliRemoveMinion(u32 party, u32 agent);
const PartyMember *PartyCliFindMemberByAgent(u32 party, u32 agent);
const PartyMember *PartyCliFindMemberByPlayer(u32 party, u32 playerId);
BOOL PartyCliFindPlayer(u32 party, u32 playerId, u32 *index);
BOOL PartyCliGetHenchman(u32 party, u32 agent, u32 *index);
BOOL PartyCliFindHero(u32 party, u32 agent, u32 *index);
void PartyCliSetPlayerState(u32 playerId, u32 value);
u32 GuildCliGetGuildId();
const char16_t *GuildCliGetTag(u32 guildId);
const GuildCape *GuildCliGetCape(u32 guildId);
u32 GuildCliGetAllianceRole(u32 guildId);
void GuildCliDropGuildData();
void CommCliPostText(u32 channel, const char16_t *coded);
u32 CommCliChannelGetText(u32 code);

// The hash of a 16-byte key (a guid or a guild key) that the friend and guild tables share; it only
// places entries, so any well-spread table serves.
u32 FriendKeyHash(const u32 key[4]);

// A game message refused by its dispatch: one error line with the id and the rule it broke, never
// the message's texts. The same line is written at most once in 10 seconds.
void WorldDrop(u32 msgId, const char *why);

// Every game message of the game-state clients leaves here: to the test sink when one is set,
// else on the game connection. Without a connection the message is dropped with a debug line.
void WorldSend(const void *record, unsigned bytes);
// Nonzero when WorldSend has somewhere to go: the test sink or the game connection.
BOOL WorldSendReady();
typedef void (*WorldSendSink)(const void *record, unsigned bytes, void *param);
// Null sends on the connection again.
void WorldSendSinkSet(WorldSendSink sink, void *param);

// What the game-state clients empty when the game connection ends, in this order; the program
// fills the entries of the clients it has, the mission client runs them (WorldRunResets).
struct WorldResetHooks {
    void (*accountReset)();
    void (*cinematicReset)();
    void (*commReset)();
    void (*partyReset)();
    void (*charReset)();
    void (*itemReset)();
    void (*guildReset)();
    void (*tradeReset)();
};
// Null empties the table.
void WorldSetResetHooks(const WorldResetHooks *hooks);
void WorldRunResets();

// What the game-state clients do once the game server has accepted the connection, in this
// order; the mission client runs them (WorldRunConnects) before it reports the result.
struct WorldConnectHooks {
    void (*accountConnect)();
    void (*guildConnect)();
    void (*skillFilesConnect)();  // the mission client's set of skill art files
};
// Null empties the table.
void WorldSetConnectHooks(const WorldConnectHooks *hooks);
void WorldRunConnects();
