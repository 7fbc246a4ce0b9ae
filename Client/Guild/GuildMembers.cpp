// The member, invitation and history tables of the guild context. Members and invitations take
// the last freed slot before a new one, so the windows' slot numbers stay small and stable.
#include <iterator>
#include <string>

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Guild/GuildMembers.h"
#include "Client/Guild/GuildProtoInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Keeps the member, invitation and history tables that the server message handlers fill and the
// windows read. The slot vectors own the entries, while the name index, the counts and the free
// list describe the same entries and have to change together with them. Ranks and kinds index the
// count arrays unchecked here, so callers must pass values already held to their range. Changes to
// an existing member are first gathered part by part in one pending update, which GuildMemberApply
// then writes to the member it is given.
constexpr u32 SENIOR_RANK_FIRST = 3;

// The slot a new entry of a table takes: the last freed one, else a new one at the end.
template <class T>
u32 TakeSlot(std::vector<std::unique_ptr<T>> &slots, std::vector<u32> &freeSlots) {
    // The slot returned is still null, and the caller must move its entry in. As the vectors start
    // with the unused slot 0, the first entry gets slot 1.
    if (freeSlots.empty()) {
        slots.emplace_back();
        return (u32)slots.size() - 1;
    }
    // With 4 and then 2 freed, 2 is handed out first and 4 next.
    const u32 slot = freeSlots.back();
    freeSlots.pop_back();
    return slot;
}

// A freed slot, slot 0 and a number past the end all give null.
template <class T>
const T *SlotGet(const std::vector<std::unique_ptr<T>> &slots, u32 slot) {
    return slot < slots.size() ? slots[slot].get() : nullptr;
}

// The position is the slot to look at next, and a walk starts at 0. With entries in slots 1 and 3,
// the first call returns slot 1 and leaves 2, the second returns slot 3 and leaves 4, and the
// third returns null.
template <class T>
const T *SlotEnum(const std::vector<std::unique_ptr<T>> &slots, u32 *position) {
    for (u32 slot = *position; slot < slots.size(); ++slot) {
        if (slots[slot]) {
            *position = slot + 1;
            return slots[slot].get();
        }
    }
    *position = (u32)slots.size();
    return nullptr;
}

GuildMemberTable &Members() {
    return GuildCliGetContext()->members;
}

GuildInviteTable &Invites() {
    return GuildCliGetContext()->invites;
}

// There is one pending update per context and it holds no member name. The first part creates it
// and later parts join it until GuildMemberApply uses it up.
GuildMemberUpdate &Pending() {
    std::unique_ptr<GuildMemberUpdate> &update = GuildCliGetContext()->memberUpdate;
    if (!update)
        update = std::make_unique<GuildMemberUpdate>();
    return *update;
}

// The count goes down first because the kind is read from the entry about to be freed. The slot
// stays in the vector as a hole, so the other invitations keep their numbers.
void InviteFree(GuildInviteTable &t, u32 slot, BOOL announce) {
    --t.kindCounts[t.slots[slot]->kind];
    t.slots[slot].reset();
    t.freeSlots.push_back(slot);
    if (announce) {
        const u32 value = slot;
        WorldUiPost(UI_MSG_GUILD_INVITE_REMOVE, &value);
    }
}

}  // namespace

// ---- members ---------------------------------------------------------------------------------------
const char *GuildMemberAdd(const GuildMember &member) {
    GuildMemberTable &t = Members();
    // A known name may come in even when the table is full, since its old entry makes room. The
    // check runs before the removal, so a refused member changes nothing.
    const bool replaces = t.byName.count(member.name) != 0;
    if (!replaces && t.count >= GUILD_MEMBERS_MAX)
        return "member table full";
    // The old entry's slot becomes the last freed one, so TakeSlot gives the replacement the same
    // number. The interface sees a remove and then an add.
    if (replaces)
        GuildMemberRemove(member.name);
    auto m = std::make_unique<GuildMember>(member);
    m->name[GUILD_PLAYER_NAME_UNITS - 1] = 0;
    if (!m->displayName[0])
        StrCopy(m->displayName, m->name, GUILD_PLAYER_NAME_UNITS);
    m->updateTime = TimeGetMs();
    m->slot = TakeSlot(t.slots, t.freeSlots);
    // The raw pointer is taken before the move empties m. It stays valid while the vector grows,
    // because only the owning pointers are moved, and byName relies on that.
    GuildMember *added = m.get();
    t.slots[added->slot] = std::move(m);
    t.byName.emplace(added->name, added);
    ++t.count;
    ++t.rankCounts[added->rank];
    WorldUiPost(UI_MSG_GUILD_MEMBER_ADD, added);
    return nullptr;
}

void GuildMemberRemove(const char16_t *name) {
    GuildMemberTable &t = Members();
    auto it = t.byName.find(name);
    if (it == t.byName.end())
        return;
    // Copied out now, as the entry is gone by the time the slot is freed and posted. An unknown
    // name returned above without a message.
    const u32 slot = it->second->slot;
    --t.count;
    --t.rankCounts[it->second->rank];
    t.byName.erase(it);
    t.slots[slot].reset();
    t.freeSlots.push_back(slot);
    WorldUiPost(UI_MSG_GUILD_MEMBER_REMOVE, &slot);
}

void GuildMemberUpdateDisplayName(const char16_t *displayName) {
    GuildMemberUpdate &u = Pending();
    StrCopy(u.displayName, displayName, GUILD_PLAYER_NAME_UNITS);
    u.parts |= GUILD_UPDATE_DISPLAY_NAME;
}

void GuildMemberUpdateText(const char16_t *text) {
    GuildMemberUpdate &u = Pending();
    StrCopy(u.text, text, GUILD_TEXT_UNITS);
    u.parts |= GUILD_UPDATE_TEXT;
}

// Both values share one part bit, so they are always applied together.
void GuildMemberUpdateValues(u32 value, u32 value4) {
    GuildMemberUpdate &u = Pending();
    u.value = value;
    u.value4 = value4;
    u.parts |= GUILD_UPDATE_VALUES;
}

void GuildMemberUpdateRank(u32 rank) {
    GuildMemberUpdate &u = Pending();
    u.rank = rank;
    u.parts |= GUILD_UPDATE_RANK;
}

void GuildMemberApply(const char16_t *name) {
    GuildCliContext *c = GuildCliGetContext();
    GuildMemberTable &t = c->members;
    auto it = t.byName.find(name);
    // Without a member the parts wait for the next apply; without parts there is nothing to do.
    if (it == t.byName.end() || !c->memberUpdate)
        return;
    GuildMember &m = *it->second;
    const GuildMemberUpdate &u = *c->memberUpdate;
    // Takes the old time and value4 before the parts are written, while the member pointer shows
    // the new ones. If value4 goes from 3 to 5, the notice carries 3 and the member reads 5.
    const WorldGuildMemberUpdate notice = {&m, m.updateTime, m.value4};
    if (u.parts & GUILD_UPDATE_DISPLAY_NAME)
        StrCopy(m.displayName, u.displayName, GUILD_PLAYER_NAME_UNITS);
    if (u.parts & GUILD_UPDATE_TEXT)
        StrCopy(m.text, u.text, GUILD_TEXT_UNITS);
    // Only this part renews updateTime; a new text or rank leaves it alone.
    if (u.parts & GUILD_UPDATE_VALUES) {
        m.value = u.value;
        m.updateTime = TimeGetMs();
        m.value4 = u.value4;
    }
    if (u.parts & GUILD_UPDATE_RANK) {
        // The old rank's count must drop before the rank is overwritten: from 2 to 4,
        // rankCounts[2] loses one and rankCounts[4] gains one.
        --t.rankCounts[m.rank];
        m.rank = u.rank;
        ++t.rankCounts[m.rank];
    }
    WorldUiPost(UI_MSG_GUILD_MEMBER_UPDATE, &notice);
    // Freed so that these parts are not applied again to the next member named. It comes last
    // because u refers to it.
    c->memberUpdate.reset();
}

// A fresh table also brings back the empty slot 0. Nothing is posted here.
void GuildMembersClear() {
    Members() = GuildMemberTable();
}

const GuildMember *GuildCliMemberGet(u32 slot) {
    return SlotGet(Members().slots, slot);
}

const GuildMember *GuildCliMemberEnum(u32 *position) {
    return SlotEnum(Members().slots, position);
}

u32 GuildCliGetMemberCount() {
    return Members().count;
}

// Adds the counts of ranks 3, 4 and 5: rankCounts of {9, 7, 4, 2, 1, 1} give 4.
u32 GuildCliGetSeniorMemberCount() {
    const GuildMemberTable &t = Members();
    u32 n = 0;
    for (u32 rank = SENIOR_RANK_FIRST; rank < GUILD_RANKS; ++rank)
        n += t.rankCounts[rank];
    return n;
}

// ---- invitations -----------------------------------------------------------------------------------
const char *GuildInviteAdd(const GuildInvitation &invite) {
    GuildInviteTable &t = Invites();
    // The invitations held are the slots without slot 0 and the free ones: 6 slots with 2 free
    // hold 3.
    if (t.slots.size() - 1 - t.freeSlots.size() >= GUILD_INVITES_MAX)
        return "invitation table full";
    auto in = std::make_unique<GuildInvitation>(invite);
    in->guildName[GUILD_NAME_UNITS - 1] = 0;
    in->tag[GUILD_TAG_UNITS - 1] = 0;
    in->name[GUILD_NAME_UNITS - 1] = 0;
    // The arrival time and the slot are set here, whatever the caller passed.
    in->arrivalTime = TimeGetMs();
    in->slot = TakeSlot(t.slots, t.freeSlots);
    ++t.kindCounts[in->kind];
    const GuildInvitation *added = in.get();
    t.slots[in->slot] = std::move(in);
    WorldUiPost(UI_MSG_GUILD_INVITE_ADD, added);
    return nullptr;
}

// Key and kind must both match, since one guild can have invitations of different kinds open. The
// first match in slot order is removed, and no match does nothing.
void GuildInviteRemove(const GuildKey &key, u32 kind) {
    GuildInviteTable &t = Invites();
    for (u32 slot = 1; slot < t.slots.size(); ++slot) {
        if (t.slots[slot] && t.slots[slot]->kind == kind && t.slots[slot]->key == key) {
            InviteFree(t, slot, TRUE);
            return;
        }
    }
}

// Freeing inside the loop is fine because InviteFree leaves the vector's size unchanged.
void GuildInvitesRemoveKind(u32 kind, BOOL announce) {
    GuildInviteTable &t = Invites();
    for (u32 slot = 1; slot < t.slots.size(); ++slot)
        if (t.slots[slot] && t.slots[slot]->kind == kind)
            InviteFree(t, slot, announce);
}

void GuildInvitesClear() {
    Invites() = GuildInviteTable();
}

const GuildInvitation *GuildCliInviteEnum(u32 *position) {
    return SlotEnum(Invites().slots, position);
}

const GuildInvitation *GuildCliGetInvite(u32 slot) {
    return SlotGet(Invites().slots, slot);
}

// Points into the table's entry, so it is valid only while the invitation is there.
const GuildKey *GuildCliGetInviteKey(u32 slot) {
    const GuildInvitation *invite = GuildCliGetInvite(slot);
    return invite ? &invite->key : nullptr;
}

u32 GuildCliGetInviteCount(u32 kind) {
    return kind < GUILD_INVITE_KINDS ? Invites().kindCounts[kind] : 0;
}

// ---- history ---------------------------------------------------------------------------------------
void GuildHistoryAdd(u32 value, const char16_t *text) {
    auto &events = GuildCliGetContext()->history.events;
    if (events.size() >= GUILD_HISTORY_MAX) {
        // Dropping the front shifts every position, so the stored indexes are renumbered. At the
        // cap of 4096, the 4095 events left get 0 to 4094 and the new one 4095.
        events.pop_front();
        for (u32 i = 0; i < events.size(); ++i)
            events[i]->index = i;
    }
    auto event = std::make_unique<GuildHistoryEvent>();
    event->value = value;
    StrCopy(event->text, text, GUILD_TEXT_UNITS);
    // Read before the push, so the size is the position the event is about to take.
    event->index = (u32)events.size();
    events.push_back(std::move(event));
    WorldUiPost(UI_MSG_GUILD_HISTORY_ADD, events.back().get());
}

void GuildHistoryClear() {
    GuildCliGetContext()->history.events.clear();
}

const GuildHistoryEvent *GuildCliGetHistoryEvent(u32 index) {
    const auto &events = GuildCliGetContext()->history.events;
    return index < events.size() ? events[index].get() : nullptr;
}

u32 GuildCliGetHistoryCount() {
    return (u32)GuildCliGetContext()->history.events.size();
}
