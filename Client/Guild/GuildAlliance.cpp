// The alliance (the own entry and the other guilds' entries, leaders first) and the territory
// records of the last batch.
#include <algorithm>
#include <iterator>

#include "Base/Rtl/Str.h"
#include "Client/Guild/GuildCli.h"
#include "Client/Guild/GuildCliInt.h"
#include "Client/World/WorldUiMsg.h"

namespace {

GuildAlliance &Alliance() {
    return GuildCliGetContext()->alliance;
}

void PostValue(u32 uiMsg, u32 value) {
    WorldUiPost(uiMsg, &value);
}

// An entry's guild id names a guild; 0 (not known yet) names none.
const GuildRecord *RecordOf(u32 guildId) {
    return guildId ? GuildCliFindRecord(guildId) : nullptr;
}

// The entry of a guild id, 0 the own guild: the other entries in list order, then the own entry.
const GuildAllianceEntry *FindByGuild(u32 guildId) {
    if (!guildId)
        guildId = GuildCliGetContext()->guildId;
    // Without a guild there is nothing to name; entries waiting for their record hold 0 too.
    if (!guildId)
        return nullptr;
    const GuildAlliance &a = Alliance();
    for (const GuildAllianceEntry &entry : a.entries)
        if (entry.guildId == guildId)
            return &entry;
    if (a.ownEntry && a.ownEntry->guildId == guildId)
        return a.ownEntry.get();
    return nullptr;
}

// Drops the listed entry filed under the key; an unknown key changes and posts nothing. The own
// entry is never filed in byKey, so it cannot be removed here.
void RemoveByKey(const GuildKey &key) {
    GuildAlliance &a = Alliance();
    auto found = a.byKey.find(key);
    if (found == a.byKey.end())
        return;
    const GuildAllianceEntry *entry = found->second;
    a.byKey.erase(found);
    auto it = std::find_if(a.entries.begin(), a.entries.end(),
                           [entry](const GuildAllianceEntry &e) { return &e == entry; });
    const u32 guildId = it->guildId;
    const u32 role = it->role;
    // Receivers of the messages may still look the entry up: it goes after them.
    std::list<GuildAllianceEntry> removed;
    // Splicing moves the node without copying it, so pointers to the entry stay valid until the
    // local list dies on return, though walks over entries no longer meet it.
    removed.splice(removed.begin(), a.entries, it);
    PostValue(UI_MSG_ALLIANCE_MEMBER, guildId);
    // With a leader gone, GuildCliGetAllianceLeader falls back to the own entry unless another
    // leader is in front, so the own entry is announced as changed.
    if (role == GUILD_ROLE_LEADER && a.ownEntry)
        WorldUiPost(UI_MSG_ALLIANCE_CHANGED, a.ownEntry.get());
}

}  // namespace

// ---- alliance ----------------------------------------------------------------------------------------

const char *GuildCliAllianceAdd(u32 guildId, const GuildKey &key, u32 role, u32 value) {
    GuildAlliance &a = Alliance();
    // A key already listed is replaced and leaves the count as it was, so only a new key is
    // refused when the list is full. The refusal comes before anything is touched; null means
    // success.
    if (!a.byKey.count(key) && a.entries.size() >= GUILD_ALLIANCE_MAX)
        return "alliance entries full";
    RemoveByKey(key);
    // The entry takes value before role, the reverse of the parameter order.
    const GuildAllianceEntry made = {guildId, value, role, key};
    GuildAllianceEntry *entry;
    if (role == GUILD_ROLE_LEADER) {
        if (a.ownEntry)
            PostValue(UI_MSG_ALLIANCE_MEMBER, GuildCliGetContext()->guildId);
        // Leaders go to the front because GuildCliGetAllianceLeader and GuildCliGetAllianceFaction
        // look there. List nodes do not move, so the pointer filed in byKey stays valid as other
        // entries come and go.
        entry = &a.entries.emplace_front(made);
    } else {
        entry = &a.entries.emplace_back(made);
    }
    a.byKey.emplace(key, entry);
    WorldUiPost(UI_MSG_ALLIANCE_CHANGED, entry);
    return nullptr;
}

void GuildCliAllianceLeave(const GuildKey &key) {
    GuildAlliance &a = Alliance();
    const GuildAllianceEntry *entry = nullptr;
    if (auto it = a.byKey.find(key); it != a.byKey.end())
        entry = it->second;
    else if (a.ownEntry && a.ownEntry->key == key)
        entry = a.ownEntry.get();
    if (!entry)
        return;
    if (entry->guildId != GuildCliGetContext()->guildId) {
        RemoveByKey(key);
        return;
    }
    // The own guild left: the others go, the own entry stays.
    a.byKey.clear();
    a.entries.clear();
    WorldUiPost(UI_MSG_ALLIANCE_CLEARED, nullptr);
    if (a.ownEntry)
        WorldUiPost(UI_MSG_ALLIANCE_CHANGED, a.ownEntry.get());
}

// Rebuilds the own entry from the record, or drops it on null. It gets the leader role because the
// own guild counts as leading until a leader is listed. Nothing is posted here.
void GuildCliAllianceSetOwn(const GuildRecord *ownRecord) {
    GuildAlliance &a = Alliance();
    a.ownEntry.reset();
    if (ownRecord)
        a.ownEntry.reset(new GuildAllianceEntry{ownRecord->guildId, 0, GUILD_ROLE_LEADER, ownRecord->key});
}

void GuildCliAllianceClear() {
    GuildAlliance &a = Alliance();
    a.byKey.clear();
    a.entries.clear();
    a.ownEntry.reset();
    WorldUiPost(UI_MSG_ALLIANCE_CLEARED, nullptr);
}

// With own guild 7 and no leader listed the answer is 7; adding leader 9 puts it in front and the
// answer becomes 9. An entry still waiting for its record gives 0.
u32 GuildCliGetAllianceLeader() {
    const GuildAlliance &a = Alliance();
    if (!a.entries.empty() && a.entries.front().role == GUILD_ROLE_LEADER)
        return a.entries.front().guildId;
    return a.ownEntry ? a.ownEntry->guildId : 0;
}

BOOL GuildCliIsAllianceLeader() {
    const GuildCliContext *c = GuildCliGetContext();
    // The guildId test matters: without a guild both ids can be 0 and would compare equal. Only
    // the highest rank, GUILD_RANKS - 1, qualifies.
    return c->guildId && c->rank == GUILD_RANKS - 1 && GuildCliGetAllianceLeader() == c->guildId;
}

u32 GuildCliAllianceRoleOf(u32 guildId) {
    const GuildAllianceEntry *entry = FindByGuild(guildId);
    return entry ? entry->role : 0;
}

const GuildKey *GuildCliGetAllianceGuildKey(u32 guildId) {
    const GuildAllianceEntry *entry = FindByGuild(guildId);
    return entry ? &entry->key : nullptr;
}

// Pass null to start and the last result to go on; null ends the walk. The own entry is returned
// only when no other is listed, and the step after it ends the walk.
const GuildAllianceEntry *GuildCliAllianceEnum(const GuildAllianceEntry *position) {
    const GuildAlliance &a = Alliance();
    if (!position)
        return a.entries.empty() ? a.ownEntry.get() : &a.entries.front();
    auto it = std::find_if(a.entries.begin(), a.entries.end(),
                           [position](const GuildAllianceEntry &e) { return &e == position; });
    if (it == a.entries.end() || std::next(it) == a.entries.end())
        return nullptr;
    return &*std::next(it);
}

void GuildCliGetAllianceFaction(u32 *faction, u32 *value) {
    const GuildAlliance &a = Alliance();
    *faction = GUILD_FACTION_NONE;
    *value = 0;
    if (a.entries.empty()) {
        if (a.ownEntry)
            if (const GuildRecord *own = RecordOf(a.ownEntry->guildId)) {
                *faction = own->faction;
                *value = own->factionValue;
            }
        return;
    }
    if (const GuildRecord *first = RecordOf(a.entries.front().guildId))
        *faction = first->faction;
    // Only roles above 1 sharing the first entry's faction add up: with such roles, 100 and 50 in
    // that faction and 30 in another give 150. An entry without a record adds nothing.
    for (const GuildAllianceEntry &entry : a.entries) {
        const GuildRecord *record = RecordOf(entry.guildId);
        if (entry.role > 1 && record && record->faction == *faction)
            *value += record->factionValue;
    }
}

// ---- territory ---------------------------------------------------------------------------------------

const char *GuildCliTerritoryAdd(u32 key, u32 value, u32 side, u32 value2, const char16_t *name,
                                 const char16_t *tag, const GuildCape &cape) {
    GuildTerritory &t = GuildCliGetContext()->territory;
    if (side >= GUILD_TERRITORY_SIDES)
        return "territory side out of range";
    // The old batch is cleared only when the next one's first record arrives, so lookups keep
    // working in between. A record with a bad side is refused before this and leaves the old batch
    // alone.
    if (t.restartBatch) {
        t.records.clear();
        t.sideCounts[0] = t.sideCounts[1] = 0;
        t.restartBatch = 0;
    }
    if (t.records.size() >= GUILD_TERRITORY_MAX)
        return "territory records full";
    GuildTerritoryRecord &r = t.records.emplace_back();
    r.value = value;
    r.side = side;
    r.value2 = value2;
    StrCopy(r.name, name ? name : u"", GUILD_NAME_UNITS);
    StrCopy(r.tag, tag ? tag : u"", GUILD_TAG_UNITS);
    r.cape = cape;
    r.key = key;
    t.sideCounts[side]++;
    return nullptr;
}

void GuildCliTerritoryEnd(u32 value, u32 value2) {
    GuildTerritory &t = GuildCliGetContext()->territory;
    t.batchValue = value;
    t.territoryValue = value2;
    t.restartBatch = 1;
    // GuildCliFindMapRecord does a binary search and depends on this order.
    std::sort(t.records.begin(), t.records.end(),
              [](const GuildTerritoryRecord &x, const GuildTerritoryRecord &y) { return x.key < y.key; });
    WorldUiPost(UI_MSG_ALLIANCE_TERRITORY, nullptr);
}

const GuildTerritoryRecord *GuildCliFindMapRecord(u32 key) {
    const std::vector<GuildTerritoryRecord> &records = GuildCliGetContext()->territory.records;
    // The search stops at the first key not below the one asked for, so equality must still be
    // tested: with keys 3 and 8, asking for 5 lands on 8 and gives null.
    auto it = std::lower_bound(records.begin(), records.end(), key,
                               [](const GuildTerritoryRecord &r, u32 k) { return r.key < k; });
    return it != records.end() && it->key == key ? &*it : nullptr;
}

u32 GuildCliGetTerritoryValue() {
    return GuildCliGetContext()->territory.territoryValue;
}
