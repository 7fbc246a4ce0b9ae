/*
 * Keeps the client's guild state in a property slot and answers the guild queries from it.
 * GuildCliStoreRecord files each record in byId, which owns it, and in byKey, which only points to
 * it, then passes the guild id on to alliance entries with the same key. Queries about a guild go
 * through GuildCliFindRecord, where id 0 stands for the own guild. GuildCliReset drops the records
 * but keeps the alliance entries, while GuildCliClearAll empties the alliance, history, invites
 * and members as well.
 */
#include "Client/Guild/GuildCli.h"

#include <string.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Guild/GuildCliInt.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Outside a context (start-up, tools) the answers are those of no game.
GuildCliContext s_noContext;

void *CreateSlot() {
    return new GuildCliContext;
}

void DestroySlot(void *state) {
    delete (GuildCliContext *)state;
}

// Compares pointers within the key's range, so another record filed under the same key keeps its
// link. It returns right after the erase, which invalidates the iterator.
void UnlinkByKey(GuildTable &table, const GuildRecord *record) {
    auto [first, last] = table.byKey.equal_range(record->key);
    for (auto it = first; it != last; ++it)
        if (it->second == record) {
            table.byKey.erase(it);
            return;
        }
}

void FreeRecords(GuildTable &table) {
    // byKey holds plain pointers to records that byId owns, so the index is emptied before the
    // records are freed.
    table.byKey.clear();
    table.byId.clear();
    table.byId.shrink_to_fit();
}

// Everything but the context itself: what the destroy of the slot would free.
void ClearContext(GuildCliContext *c) {
    c->playerName[0] = 0;
    c->dataReady = 0;
    c->guildId = 0;
    c->lastDoneToken = 0;
    c->rank = 0;
    c->guildHall = MISSIONS;
    c->announcement[0] = 0;
    c->announcementAuthor[0] = 0;
    c->guildKey = {};
    // This works on the current context rather than on c, so c must be the current one.
    GuildCliAllianceClear();
    c->history = GuildHistory{};
    FreeRecords(c->guilds);
    c->invites = GuildInviteTable{};
    c->members = GuildMemberTable{};
    c->memberUpdate.reset();
}

// ---- Client/World's guild entries
u32 GetGuildId() {
    return GuildCliGetContext()->guildId;
}

const char16_t *GetTag(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->tag : nullptr;
}

// Below GUILD_STATUS_CAPE the answer is null even though the record has a cape field.
const GuildCape *GetCape(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record && record->status >= GUILD_STATUS_CAPE ? &record->cape : nullptr;
}

}  // namespace

// Never null, so callers use the result unchecked.
GuildCliContext *GuildCliGetContext() {
    if (PropContextGet())
        if (void *slot = PropGetSlot(PROP_SLOT_GUILD))
            return (GuildCliContext *)slot;
    return &s_noContext;
}

GuildRecord *GuildCliFindRecord(u32 guildId) {
    GuildCliContext *c = GuildCliGetContext();
    if (!guildId)
        guildId = c->guildId;
    // Without a guild of its own the player's guild is unknown, whatever a record at id 0 says.
    if (!guildId)
        return nullptr;
    // The id is the index itself; an id never stored is either past the end or an empty slot, and
    // both give null.
    return guildId < c->guilds.byId.size() ? c->guilds.byId[guildId].get() : nullptr;
}

GuildRecord *GuildCliFindRecordByKey(const GuildKey &key) {
    GuildTable &table = GuildCliGetContext()->guilds;
    auto it = table.byKey.find(key);
    return it == table.byKey.end() ? nullptr : it->second;
}

// Creates the record or updates it in place, so a pointer to it survives later updates and growth
// of the table, until FreeRecords runs.
GuildRecord *GuildCliStoreRecord(const GuildRecordFields &f, BOOL fullForm) {
    GuildCliContext *c = GuildCliGetContext();
    GuildTable &table = c->guilds;
    ASSERT(f.guildId <= 0xffff);  // a 16-bit field of the message
    // Storing id 5 in an empty table makes 6 slots, with 0 to 4 left empty. The slot reference is
    // taken after the resize, since growth may move the slots and leave an earlier reference
    // dangling.
    if (f.guildId >= table.byId.size())
        table.byId.resize(f.guildId + 1);
    std::unique_ptr<GuildRecord> &slot = table.byId[f.guildId];
    if (slot) {
        // The record leaves the key index before it is re-added under its new key, so the index
        // never holds it twice nor keeps it under a key it no longer has.
        UnlinkByKey(table, slot.get());
        // The short form does not set value40, value112 or value172, so they are kept for the same
        // guild. A different key under this id means another guild, which must not inherit them.
        if (!fullForm && !(slot->key == f.key)) {
            slot->flags = 0;
            slot->value40 = 0;
            slot->value112 = 0;
            slot->value172 = GUILD_VALUE172_UNKNOWN;
        }
    } else {
        slot = std::make_unique<GuildRecord>();
        slot->faction = GUILD_FACTION_NONE;
        slot->value172 = GUILD_VALUE172_UNKNOWN;
    }
    GuildRecord *r = slot.get();
    r->key = f.key;
    r->guildId = f.guildId;
    r->status = f.status;
    r->faction = f.faction;
    r->factionValue = f.factionValue;
    r->cape = f.cape;
    StrCopy(r->name, f.name ? f.name : u"", GUILD_NAME_UNITS);
    StrCopy(r->tag, f.tag ? f.tag : u"", GUILD_TAG_UNITS);
    if (fullForm) {
        r->value40 = f.value40;
        r->value112 = f.value112;
        r->value124 = f.value124;
        r->value172 = f.value172;
        // The assignment drops all earlier flags, and those that still apply are set again below.
        // The short form only adds bits to the flags it kept.
        r->flags = GUILD_RECORD_FULL;
    } else {
        r->value124 = 0;
    }
    if (f.flags & 1)
        r->flags |= GUILD_RECORD_FLAG4;
    if (f.flags & 2)
        r->flags |= GUILD_RECORD_FLAG8;
    table.byKey.emplace(r->key, r);
    if (r->flags & GUILD_RECORD_FLAG8)
        table.flaggedGuildId = r->guildId;

    GuildAlliance &a = c->alliance;
    BOOL allied = FALSE;
    // Entries are matched by key because GuildCliReset zeroes their guild ids; each gets its id
    // back when its record arrives.
    if (auto it = a.byKey.find(r->key); it != a.byKey.end()) {
        it->second->guildId = r->guildId;
        allied = TRUE;
    }
    if (a.ownEntry && a.ownEntry->key == r->key) {
        a.ownEntry->guildId = r->guildId;
        allied = TRUE;
    }
    if (allied)
        r->flags |= GUILD_RECORD_ALLIANCE;

    WorldGuildRecordNotice notice = {r->guildId, r};
    WorldUiPost(fullForm ? UI_MSG_GUILD_RANK_CHANGED : UI_MSG_GUILD_RANK_CHANGED_2, &notice);
    return r;
}

// ---- queries ---------------------------------------------------------------------------------------

const GuildKey *GuildCliGetGuildGuid() {
    return &GuildCliGetContext()->guildKey;
}

u32 GuildCliGetRank() {
    return GuildCliGetContext()->rank;
}

const char16_t *GuildCliGetPlayerName() {
    const GuildCliContext *c = GuildCliGetContext();
    return c->playerName[0] ? c->playerName : nullptr;
}

BOOL GuildCliIsDataReady() {
    return GuildCliGetContext()->dataReady;
}

u32 GuildCliGetLastDoneToken() {
    return GuildCliGetContext()->lastDoneToken;
}

const char16_t *GuildCliGetAnnouncement() {
    return GuildCliGetContext()->announcement;
}

// With no announcement this returns the empty announcement itself, so the result is never null.
const char16_t *GuildCliGetAnnouncementAuthor() {
    const GuildCliContext *c = GuildCliGetContext();
    return c->announcement[0] ? c->announcementAuthor : c->announcement;
}

// The stored hall counts only once the own record has reached GUILD_STATUS_HALL; without a record
// or below that status the answer is MISSIONS.
u32 GuildCliGetGuildHall() {
    const GuildRecord *own = GuildCliFindRecord(0);
    return own && own->status >= GUILD_STATUS_HALL ? GuildCliGetContext()->guildHall : MISSIONS;
}

u32 GuildCliGetFlaggedGuildId() {
    return GuildCliGetContext()->guilds.flaggedGuildId;
}

const char16_t *GuildCliGetName(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->name : nullptr;
}

u32 GuildCliGetStatus(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->status : 0;
}

void GuildCliGetFaction(u32 guildId, u32 *faction, u32 *value) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    *faction = record ? record->faction : GUILD_FACTION_NONE;
    *value = record ? record->factionValue : 0;
}

u32 GuildCliGetValue40(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->value40 : 0;
}

u32 GuildCliGetValue112(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->value112 : 0;
}

u32 GuildCliGetValue124(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->value124 : 0;
}

// An unknown guild gives GUILD_VALUE172_UNKNOWN here, where the other value getters give 0.
u32 GuildCliGetValue172(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->value172 : GUILD_VALUE172_UNKNOWN;
}

// Returns the flag bit as masked, so test it for non-zero rather than against 1.
BOOL GuildCliIsInAlliance(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record ? record->flags & GUILD_RECORD_ALLIANCE : 0;
}

BOOL GuildCliHasFlag4(u32 guildId) {
    const GuildRecord *record = GuildCliFindRecord(guildId);
    return record && (record->flags & GUILD_RECORD_FLAG4) ? 1 : 0;
}

// ---- lifecycle -------------------------------------------------------------------------------------

void GuildCliOnConnect() {
    GuildCliContext *c = GuildCliGetContext();
    // Only the own id and rank go; records and alliance entries stay, but lookups with id 0 find
    // nothing until an own id is set again.
    c->guildId = 0;
    c->rank = 0;
}

void GuildCliReset() {
    GuildCliContext *c = GuildCliGetContext();
    c->guildId = 0;
    c->rank = 0;
    // The entries outlive the connection; their guild ids come back with the records.
    if (c->alliance.ownEntry)
        c->alliance.ownEntry->guildId = 0;
    for (GuildAllianceEntry &entry : c->alliance.entries)
        entry.guildId = 0;
    // Record pointers handed out earlier dangle after this.
    FreeRecords(c->guilds);
}

void GuildCliClearAll() {
    ClearContext(GuildCliGetContext());
    // Posted after the clearing, so receivers that query the guild client find it already empty.
    WorldUiPost(UI_MSG_GUILD_RESET, nullptr);
}

void GuildCliRegister() {
    PropRegisterCreate(PROP_SLOT_GUILD, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_GUILD, DestroySlot);
    // Other clients' entries stay as they filled them.
    WorldProcs procs = *WorldGetProcs();
    procs.guildGetGuildId = GetGuildId;
    // These getters accept id 0 for the own guild, as they resolve it through GuildCliFindRecord.
    procs.guildGetTag = GetTag;
    procs.guildGetCape = GetCape;
    procs.guildGetAllianceRole = GuildCliAllianceRoleOf;
    procs.guildDropData = GuildCliClearAll;
    WorldSetProcs(&procs);
}
