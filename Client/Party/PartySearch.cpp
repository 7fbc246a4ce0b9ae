// The party search board: entries by search id, the request bits between them and the own entry,
// and the player's search commands.
#include <iterator>

#include "Base/Rtl/Str.h"
#include "Client/Party/PartyCliInt.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

// Keeps the search entries in a table indexed by search id, with two bit sets for the requests
// sent from and received by the own entry. Server changes update this state first and then post a
// UI message, and the commands check it before sending. The request bits mean something only
// relative to ownSearchId, so a reset that sets a new own id clears both sets but keeps the
// entries. Removing an entry also clears its bits.
PartySearch &Search() {
    return PartyCliGetContext()->search;
}

// Null stands for both an id past the table and an empty slot, so callers need no range check of
// their own.
PartySearchEntry *Entry(u32 searchId) {
    PartySearch &s = Search();
    return searchId < s.entries.size() ? s.entries[searchId].get() : nullptr;
}

// Bit 37 is bit 5 of word 1. A word past the end counts as clear, so the sets need not be as long
// as the entry table.
bool BitTest(const std::vector<u32> &set, u32 bit) {
    return bit / 32 < set.size() && (set[bit / 32] >> (bit % 32) & 1);
}

void BitSet(std::vector<u32> &set, u32 bit) {
    if (set.size() <= bit / 32)
        set.resize(bit / 32 + 1);
    set[bit / 32] |= 1u << (bit % 32);
}

// A bit beyond the set is already clear, so the set is not grown for it.
void BitClear(std::vector<u32> &set, u32 bit) {
    if (bit / 32 < set.size())
        set[bit / 32] &= ~(1u << (bit % 32));
}

// The changes value is a mask: 1 for b2 and b3, 2 for valueB, 4 for valueA. A wholly rewritten
// entry is posted with 0.
void PostUpdate(const PartySearchEntry *e, u32 changes) {
    WorldPartySearchUpdate update = {e, changes};
    WorldUiPost(UI_MSG_PARTY_SEARCH_UPDATE, &update);
}

}  // namespace

u32 PartyCliSearchGetOwnId() {
    return Search().ownSearchId;
}

const PartySearchEntry *PartyCliSearchGetParty(u32 searchId) {
    return Entry(searchId);
}

// Works as a cursor: start with *position at 0 and repeat until null. Empty slots left by removals
// are skipped.
const PartySearchEntry *PartyCliSearchEnum(u32 *position) {
    PartySearch &s = Search();
    for (u32 i = *position; i < s.entries.size(); ++i)
        if (s.entries[i]) {
            *position = i + 1;
            return s.entries[i].get();
        }
    *position = (u32)s.entries.size();
    return nullptr;
}

BOOL PartyCliSearchHasRequestFrom(u32 searchId) {
    return BitTest(Search().requestsReceived, searchId) ? TRUE : FALSE;
}

BOOL PartyCliSearchHasRequestTo(u32 searchId) {
    return BitTest(Search().requestsSent, searchId) ? TRUE : FALSE;
}

// ---- server changes --------------------------------------------------------------------------------

void PartyCliSearchOnEntry(const PartySearchEntry &entry) {
    PartySearch &s = Search();
    if (s.entries.size() <= entry.searchId)
        s.entries.resize(entry.searchId + 1);
    // An existing entry is overwritten in its own allocation, so pointers to it stay valid across
    // an update.
    auto &slot = s.entries[entry.searchId];
    bool added = !slot;
    if (added)
        slot = std::make_unique<PartySearchEntry>();
    *slot = entry;
    // The terminators are forced after the copy, so both strings end within their arrays whatever
    // the caller filled in.
    slot->text[PARTY_SEARCH_TEXT_UNITS - 1] = 0;
    slot->name[PARTY_SEARCH_NAME_UNITS - 1] = 0;
    if (added)
        WorldUiPost(UI_MSG_PARTY_SEARCH_ADDED, slot.get());
    else
        PostUpdate(slot.get(), 0);
}

void PartyCliSearchOnValues(u32 searchId, u32 b2, u32 b3) {
    PartySearchEntry *e = Entry(searchId);
    if (!e)
        return;
    e->b2 = b2;
    e->b3 = b3;
    // Posted even when both values are the same as before, unlike the valueA and valueB update.
    PostUpdate(e, 1);
}

void PartyCliSearchOnValueAB(u32 searchId, u32 valueA, u32 valueB) {
    PartySearchEntry *e = Entry(searchId);
    if (!e)
        return;
    // The comparison has to precede the assignments. If only valueA differs the mask is 4, if both
    // differ it is 6, and 0 posts nothing.
    u32 changes = (e->valueA != valueA ? 4u : 0u) | (e->valueB != valueB ? 2u : 0u);
    e->valueA = valueA;
    e->valueB = valueB;
    if (changes)
        PostUpdate(e, changes);
}

void PartyCliSearchOnRequestSet(u32 from, u32 to) {
    PartySearch &s = Search();
    // Both ends must be known entries, so no bit is set for an empty slot.
    if (!Entry(from) || !Entry(to))
        return;
    if (from == s.ownSearchId) {
        BitSet(s.requestsSent, to);
        PartyCliPostValue(UI_MSG_PARTY_SEARCH_OWN, to);
    } else if (to == s.ownSearchId) {
        BitSet(s.requestsReceived, from);
        PartyCliPostValue(UI_MSG_PARTY_SEARCH_REQUEST, from);
    }
}

void PartyCliSearchOnRequestClear(u32 from, u32 to) {
    PartySearch &s = Search();
    if (!Entry(from) || !Entry(to))
        return;
    // Neither side the own entry: no request of ours ended, nothing to announce.
    if (from == s.ownSearchId) {
        BitClear(s.requestsSent, to);
        PartyCliPostValue(UI_MSG_PARTY_SEARCH_FLAGS, to);
    } else if (to == s.ownSearchId) {
        BitClear(s.requestsReceived, from);
        PartyCliPostValue(UI_MSG_PARTY_SEARCH_FLAGS, from);
    }
}

void PartyCliSearchOnReset(u32 ownSearchId) {
    PartySearch &s = Search();
    s.ownSearchId = ownSearchId;
    s.requestsSent.clear();
    s.requestsReceived.clear();
    PartyCliPostValue(UI_MSG_PARTY_SEARCH_RESET, ownSearchId);
}

const char *PartyCliSearchOnRemove(u32 searchId) {
    PartySearch &s = Search();
    if (!Entry(searchId))
        return "search entry unknown";
    // Without this, a later entry reusing the id would appear to have a request pending.
    if (BitTest(s.requestsSent, searchId) || BitTest(s.requestsReceived, searchId)) {
        BitClear(s.requestsSent, searchId);
        BitClear(s.requestsReceived, searchId);
        PartyCliPostValue(UI_MSG_PARTY_SEARCH_FLAGS, searchId);
    }
    s.entries[searchId].reset();
    // The entry is already freed, so the message carries its id instead of a pointer.
    PartyCliPostValue(UI_MSG_PARTY_SEARCH_REMOVED, searchId);
    return nullptr;
}

// ---- commands --------------------------------------------------------------------------------------

void PartyCliSearchRequestA7(u32 searchId) {
    if (Entry(searchId))
        PartyCliSend(0xa7, {searchId});
}

void PartyCliSearchRequestA8(u32 searchId) {
    if (Entry(searchId))
        PartyCliSend(0xa8, {searchId});
}

void PartyCliSearchAdvertise(u32 value, const char16_t *text, u32 searchId) {
    if (!PartyCliHasPartyFlag())
        return;
    char16_t cut[PARTY_SEARCH_TEXT_UNITS];
    StrCopy(cut, text ? text : u"", (unsigned)std::size(cut));
    // An id without an entry is sent as 0 rather than stopping the command.
    PartyCliSend(0xa9, {value, Entry(searchId) ? searchId : 0}, cut);
}

void PartyCliSearchSetValue(u32 value) {
    // An own id of 0 means there is no own entry, and then nothing is sent.
    if (Search().ownSearchId)
        PartyCliSend(0xad, {value});
}
