/*
 * Joins the game-state clients to what lies around them: UI messages go out through WorldUiPost,
 * game messages through WorldSend, and calls to higher clients through a table of function
 * pointers. That table starts as a copy of neutral answers and is overlaid by WorldSetProcs, so
 * the named wrappers can call through it at any time without a null check. Two more tables hold
 * the reset and connect hooks, which run in a fixed order with empty entries skipped. All of this
 * state lives in file statics, and each setter replaces what was set before.
 */
#include "Client/World/World.h"

#include <string.h>

#include "Base/Rtl/HashRand.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgConn.h"

// Null means no tap; the parameter is handed back to the tap untouched.
static WorldUiTapFunc s_tap;
static void *s_tapParam;

void WorldUiTapSet(WorldUiTapFunc tap, void *param) {
    s_tap = tap;
    s_tapParam = param;
}

// The payload may be null, as in the guild reset below, so a tap or receiver must know from the id
// whether there is one to read.
void WorldUiPost(u32 id, const void *payload) {
    if (s_tap)
        s_tap(id, payload, s_tapParam);
    // Receivers read the payload only; the frame api takes it untyped.
    FrameBroadcastMsg(id, const_cast<void *>(payload), nullptr);
}

// ---- neutral answers of the clients not registered yet -------------------------------------------
// Nothing known: 0, FALSE or null.
template <class R, class... Args>
R Nothing(Args...) {
    // Value-initialising R gives 0, FALSE or null, and for void it is still a valid return, so one
    // template also serves entries such as partyAddMinion. The types spelled out in the table must
    // match the entry's signature exactly or its address will not convert.
    return R();
}
static u32 NeutralItemGetEquipped(u32, u32, BOOL *displayed) {
    if (displayed)
        *displayed = FALSE;
    // Reports an empty slot; the flag is cleared above so that a caller's uninitialised variable
    // is not read as a real answer.
    return 0;
}
static void NeutralItemPvpUnlockGetText(u32, u32, u32, const u32 *, const char16_t **name,
                                        const char16_t **description) {
    if (name)
        *name = nullptr;
    if (description)
        *description = nullptr;
}
static void NeutralItemEnableFileNotify() {
    LogMsg(LOG_TYPE_DEBUG, "World: item file notices asked for, no item client");
}
// Serves the player, henchman and hero lookups, which share one signature. The cleared index is
// not a position; only the return value tells whether the member was found.
static BOOL NeutralPartyFind(u32, u32, u32 *index) {
    if (index)
        *index = 0;
    return FALSE;
}
// No guild data is held, but the interface still hears that none is left.
static void NeutralGuildDropData() {
    WorldUiPost(UI_MSG_GUILD_RESET, nullptr);
}
// Logs only the channel and the length, not the text; a null text counts as 0 units and is not
// passed to StrLen.
static void NeutralCommPostText(u32 channel, const char16_t *coded) {
    LogMsg(LOG_TYPE_DEBUG, "World: chat text on channel %u (%u units), no comm client", channel,
           coded ? (unsigned)StrLen(coded) : 0u);
}

// Every entry needs a function here. A field left out of this list would be null, and its wrapper
// would then call through a null pointer. Designated initialisers must also keep the order of the
// struct's fields.
static const WorldProcs s_neutral = {
    .itemGetType = Nothing<u32, u32>,
    .itemValidate = Nothing<BOOL, u32>,
    .itemGetData = Nothing<const ItemCliData *, u32>,
    .itemGetQuantity = Nothing<u32, u32>,
    .itemGetName = Nothing<const char16_t *, u32, u32, u32>,
    .itemGetDisplayName = Nothing<const char16_t *, u32, u32, u32>,
    .itemGetPlayerInventoryId = Nothing<u32>,
    .itemGetEquipped = NeutralItemGetEquipped,
    .itemPvpUnlockGetText = NeutralItemPvpUnlockGetText,
    .itemIsDetailHigh = Nothing<BOOL, u32>,
    .itemHasModifier598 = Nothing<BOOL, u32>,
    .itemGetModifier587 = Nothing<u32, u32>,
    .itemEnableFileNotify = NeutralItemEnableFileNotify,
    .friendIsIgnored = Nothing<BOOL, const char16_t *>,
    .friendEnumOnline = Nothing<const char16_t *, u32 *>,
    .friendGetRelation = Nothing<u32, const char16_t *>,
    .partyGetPlayerParty = Nothing<u32, u32>,
    .partyAddMinion = Nothing<void, u32, u32>,
    .partyRemoveMinion = Nothing<void, u32, u32>,
    .partyFindMemberByAgent = Nothing<const PartyMember *, u32, u32>,
    .partyFindMemberByPlayer = Nothing<const PartyMember *, u32, u32>,
    .partyFindPlayer = NeutralPartyFind,
    .partyGetHenchman = NeutralPartyFind,
    .partyFindHero = NeutralPartyFind,
    .partySetPlayerState = Nothing<void, u32, u32>,
    .partyGetOwnId = Nothing<u32>,
    .partyIsBusy = Nothing<BOOL>,
    .partyHasServerEntry = Nothing<BOOL>,
    .partyHasManagerFlag = Nothing<BOOL>,
    .guildGetPlayerGuild = Nothing<u32, u32>,
    .guildGetGuildId = Nothing<u32>,
    .guildGetTag = Nothing<const char16_t *, u32>,
    .guildGetCape = Nothing<const GuildCape *, u32>,
    .guildGetAllianceRole = Nothing<u32, u32>,
    .guildDropData = NeutralGuildDropData,
    .commPostText = NeutralCommPostText,
    .commChannelGetText = Nothing<u32, u32>,
};
// Must stay below s_neutral, because statics in one file are initialised in the order they are
// defined.
static WorldProcs s_procs = s_neutral;

// Copies the given entries that are set.
template <auto... Entries>
static void Fill(WorldProcs &to, const WorldProcs &from) {
    // Guards the list in WorldSetProcs by size: 37 entries of 8 bytes make 296 on a 64-bit build,
    // so a 38th field in WorldProcs stops the build until it is listed there too. It counts and
    // does not compare names, so each entry must be listed exactly once. The fold below then keeps
    // the target's own pointer wherever the source has null.
    static_assert(sizeof...(Entries) * sizeof(void (*)()) == sizeof(WorldProcs), "an entry is missing");
    ((to.*Entries = from.*Entries ? from.*Entries : to.*Entries), ...);
}

// Points at the live table, so a held pointer sees later WorldSetProcs calls. Entries without a
// wrapper below, such as partyGetPlayerParty and partyGetOwnId, are reached this way.
const WorldProcs *WorldGetProcs() {
    return &s_procs;
}

void WorldSetProcs(const WorldProcs *procs) {
    // Going back to neutral first means that calls replace each other and do not add up: entries
    // from an earlier call are lost unless given again. To extend the table, change a copy of it;
    // the pointer from WorldGetProcs itself must not be passed, as this line would wipe the
    // entries before Fill reads them.
    s_procs = s_neutral;
    if (!procs)
        return;
    Fill<&WorldProcs::itemGetType, &WorldProcs::itemValidate, &WorldProcs::itemGetData,
         &WorldProcs::itemGetQuantity, &WorldProcs::itemGetName, &WorldProcs::itemGetDisplayName,
         &WorldProcs::itemGetPlayerInventoryId, &WorldProcs::itemGetEquipped, &WorldProcs::itemPvpUnlockGetText,
         &WorldProcs::itemIsDetailHigh, &WorldProcs::itemHasModifier598, &WorldProcs::itemGetModifier587,
         &WorldProcs::itemEnableFileNotify, &WorldProcs::friendIsIgnored, &WorldProcs::friendEnumOnline,
         &WorldProcs::friendGetRelation,
         &WorldProcs::partyGetPlayerParty, &WorldProcs::partyAddMinion, &WorldProcs::partyRemoveMinion,
         &WorldProcs::partyFindMemberByAgent, &WorldProcs::partyFindMemberByPlayer, &WorldProcs::partyFindPlayer,
         &WorldProcs::partyGetHenchman, &WorldProcs::partyFindHero, &WorldProcs::partySetPlayerState,
         &WorldProcs::partyGetOwnId, &WorldProcs::partyIsBusy, &WorldProcs::partyHasServerEntry,
         &WorldProcs::partyHasManagerFlag,
         &WorldProcs::guildGetPlayerGuild, &WorldProcs::guildGetGuildId, &WorldProcs::guildGetTag,
         &WorldProcs::guildGetCape, &WorldProcs::guildGetAllianceRole, &WorldProcs::guildDropData,
         &WorldProcs::commPostText, &WorldProcs::commChannelGetText>(s_procs, *procs);
}

// ---- the calls by their clients' names -----------------------------------------------------------
u32 ItemCliGetType(u32 item) {
    return s_procs.itemGetType(item);
}
BOOL ItemCliValidate(u32 item) {
    return s_procs.itemValidate(item);
}
// Null as long as no item client has filled the entry, so the result needs a test before use.
const ItemCliData *ItemCliGetData(u32 item) {
    return s_procs.itemGetData(item);
}
u32 ItemCliGetQuantity(u32 item) {
    return s_procs.itemGetQuantity(item);
}
const char16_t *ItemCliGetName(u32 item, u32 flags, u32 quantity) {
    return s_procs.itemGetName(item, flags, quantity);
}
const char16_t *ItemCliGetDisplayName(u32 item, u32 flags, u32 quantity) {
    return s_procs.itemGetDisplayName(item, flags, quantity);
}
u32 ItemCliGetPlayerInventoryId() {
    return s_procs.itemGetPlayerInventoryId();
}
u32 ItemCliGetEquipped(u32 inventory, u32 slot, BOOL *displayed) {
    return s_procs.itemGetEquipped(inventory, slot, displayed);
}
void ItemCliPvpUnlockGetText(u32 unlockIndex, u32 flags, u32 wordCount, const u32 *words, const char16_t **name,
                             const char16_t **description) {
    s_procs.itemPvpUnlockGetText(unlockIndex, flags, wordCount, words, name, description);
}
BOOL ItemCliIsDetailHigh(u32 item) {
    return s_procs.itemIsDetailHigh(item);
}
BOOL ItemCliHasModifier598(u32 item) {
    return s_procs.itemHasModifier598(item);
}
u32 ItemCliGetModifier587(u32 item) {
    return s_procs.itemGetModifier587(item);
}
void ItemCliEnableFileNotify() {
    s_procs.itemEnableFileNotify();
}
BOOL FriendCliIsIgnored(const char16_t *name) {
    return s_procs.friendIsIgnored(name);
}
// The neutral answer is null with the cursor unmoved, so a loop that runs until null ends at once.
const char16_t *FriendCliEnumOnline(u32 *cursor) {
    return s_procs.friendEnumOnline(cursor);
}
u32 FriendCliGetRelation(const char16_t *characterName) {
    return s_procs.friendGetRelation(characterName);
}
void PartyCliAddMinion(u32 party, u32 agent) {
    s_procs.partyAddMinion(party, agent);
}
void PartyCliRemoveMinion(u32 party, u32 agent) {
    s_procs.partyRemoveMinion(party, agent);
}
const PartyMember *PartyCliFindMemberByAgent(u32 party, u32 agent) {
    return s_procs.partyFindMemberByAgent(party, agent);
}
const PartyMember *PartyCliFindMemberByPlayer(u32 party, u32 playerId) {
    return s_procs.partyFindMemberByPlayer(party, playerId);
}
BOOL PartyCliFindPlayer(u32 party, u32 playerId, u32 *index) {
    return s_procs.partyFindPlayer(party, playerId, index);
}
BOOL PartyCliGetHenchman(u32 party, u32 agent, u32 *index) {
    return s_procs.partyGetHenchman(party, agent, index);
}
BOOL PartyCliFindHero(u32 party, u32 agent, u32 *index) {
    return s_procs.partyFindHero(party, agent, index);
}
void PartyCliSetPlayerState(u32 playerId, u32 value) {
    s_procs.partySetPlayerState(playerId, value);
}
u32 GuildCliGetGuildId() {
    return s_procs.guildGetGuildId();
}
const char16_t *GuildCliGetTag(u32 guildId) {
    return s_procs.guildGetTag(guildId);
}
const GuildCape *GuildCliGetCape(u32 guildId) {
    return s_procs.guildGetCape(guildId);
}
u32 GuildCliGetAllianceRole(u32 guildId) {
    return s_procs.guildGetAllianceRole(guildId);
}
void GuildCliDropGuildData() {
    // Even the neutral entry posts UI_MSG_GUILD_RESET, so the interface is told with or without a
    // guild client.
    s_procs.guildDropData();
}
void CommCliPostText(u32 channel, const char16_t *coded) {
    s_procs.commPostText(channel, coded);
}
u32 CommCliChannelGetText(u32 code) {
    return s_procs.commChannelGetText(code);
}

u32 FriendKeyHash(const u32 key[4]) {
    u8 bytes[16];
    // Copies the four words out in memory order, so the position of each byte affects the hash.
    memcpy(bytes, key, sizeof(bytes));
    // Each step adds a mix of two table entries and the shifted hash, wrapping at 32 bits. Both
    // indexes stay within 0 to 255: one is the hash's top byte, the other the key byte. From this
    // start value the first step reads entry 50, as 844963502 >> 24 is 50.
    u32 hash = 844963502u;
    for (u8 b : bytes)
        hash += g_hashRandTable[hash >> 24] ^ g_hashRandTable[b] ^ (hash >> 6);
    return hash;
}

void WorldDrop(u32 msgId, const char *why) {
    // File and line name this spot for every caller, so the id and the reason are what tell drops
    // apart.
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Game message 0x%x dropped: %s", msgId, why);
}

static WorldSendSink s_sendSink;
static void *s_sendSinkParam;

void WorldSendSinkSet(WorldSendSink sink, void *param) {
    s_sendSink = sink;
    s_sendSinkParam = param;
}

BOOL WorldSendReady() {
    // A set sink is enough by itself; the connection is then not asked for.
    return s_sendSink || VcGetGameConn();
}

void WorldSend(const void *record, unsigned bytes) {
    u32 id;
    // The record must hold at least 4 bytes and begin with its message id; memcpy spares it any
    // alignment need. The id serves only the log line below, and the record goes out whole.
    memcpy(&id, record, 4);
    // A sink takes the message instead of the connection, even when one is open.
    if (s_sendSink) {
        s_sendSink(record, bytes, s_sendSinkParam);
        return;
    }
    MsgConn *conn = VcGetGameConn();
    // The message is not queued for later and the caller gets no result, so one that must know
    // asks WorldSendReady first.
    if (!conn) {
        LogMsg(LOG_TYPE_DEBUG, "Game message 0x%x not sent: no game connection", id);
        return;
    }
    MsgConnSend(conn, bytes, record);
}

static WorldResetHooks s_resetHooks;

void WorldSetResetHooks(const WorldResetHooks *hooks) {
    // Copies the table, so the caller's struct need not outlive the call.
    s_resetHooks = hooks ? *hooks : WorldResetHooks{};
}

void WorldRunResets() {
    // This list sets the running order, not the struct's layout. A hook added to WorldResetHooks
    // must be added here as well, or it is stored but does not run. The pointers are read before
    // the first call, so a reset that changes the hooks does not affect the current run.
    void (*const order[])() = {s_resetHooks.accountReset, s_resetHooks.cinematicReset, s_resetHooks.commReset,
                               s_resetHooks.partyReset,   s_resetHooks.charReset,      s_resetHooks.itemReset,
                               s_resetHooks.guildReset,   s_resetHooks.tradeReset};
    for (void (*reset)() : order)
        if (reset)
            reset();
}

static WorldConnectHooks s_connectHooks;

void WorldSetConnectHooks(const WorldConnectHooks *hooks) {
    s_connectHooks = hooks ? *hooks : WorldConnectHooks{};
}

void WorldRunConnects() {
    // Works like the reset list: a new connect hook needs its place here, and a null entry is
    // passed over without stopping the ones after it.
    void (*const order[])() = {s_connectHooks.accountConnect, s_connectHooks.guildConnect,
                               s_connectHooks.skillFilesConnect};
    for (void (*connect)() : order)
        if (connect)
            connect();
}
