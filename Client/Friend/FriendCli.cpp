/*
 * Holds one process-wide table of friend entries that can be found by id, friend name, character
 * name or guid. Calls about server entries send a request, and the table follows later, when
 * FriendCliOnEvent hands the matching client message to its handler. Local entries are added and
 * removed at once. Both routes go through the same small node functions, which keep the id array,
 * the three hash tables and the category counts in agreement. FriendCliStart must run before
 * messages are heard, and FriendCliStop empties the table again.
 */
#include "Client/Friend/FriendCli.h"

#include <string.h>

#include "Base/Event/EvtApi.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Client messages of the friend requests and of the server's friend notices.
enum : u32 {
    CM_FRIEND = 38,         // {error, category, guid, character name, friend name}
    CM_FRIEND_LOOKUP = 39,  // {result, guid, name}
    CM_FRIEND_VALUE = 40,   // {friend name, value, ...}
    CM_FRIEND_STATUS = 44,  // {guid, friend name, character name, status}
};
constexpr unsigned kNameBytes = 2 * FRIEND_NAME_CHARS;
constexpr u32 kChatChannelErrors = 7;

// One heap block per entry, owned by the table. A FriendEntry pointer given out points into it and
// stays valid until RemoveNode deletes the node, even when the id array grows.
struct FriendNode {
    FriendEntry entry;
    THashLink<FriendNode> byFriend;
    THashLink<FriendNode> byCharacter;
    THashLink<FriendNode> byGuid;
};
// The nodes carry three links, so the tables are searched by hash and match, never by key type.
using FriendHash = THashTable<FriendNode, FriendNode>;

// For a live node, array[entry.id] points to it, byFriend and byCharacter hold it, byGuid holds it
// if its guid is not zero, and categoryCount includes it. Each slot above 0 is either live or
// listed in freeIds. Change these fields through the node functions below, or they drift apart.
struct FriendTable {
    TArray<FriendNode *> array;  // by id; slot 0 stays empty
    TArray<u32> freeIds;         // reused last freed first
    FriendHash byFriend{(int)offsetof(FriendNode, byFriend)};
    FriendHash byCharacter{(int)offsetof(FriendNode, byCharacter)};
    FriendHash byGuid{(int)offsetof(FriendNode, byGuid)};
    u32 categoryCount[FRIEND_CATEGORIES] = {};
    u32 ownStatus = FRIEND_STATUS_UNKNOWN;
};

// Made once and never destroyed: nothing runs on it at exit.
FriendTable &Table() {
    // The lambda runs on the first call only. The null it puts in slot 0 makes 1 the first id, and
    // the countdown in FriendCliClear relies on that slot being there.
    static FriendTable *s_table = [] {
        FriendTable *t = new FriendTable;
        t->array.Add(nullptr);
        return t;
    }();
    return *s_table;
}

bool GuidIsZero(const u32 guid[4]) {
    return !(guid[0] | guid[1] | guid[2] | guid[3]);
}

void GuidBytes(const u32 guid[4], u8 out[16]) {
    memcpy(out, guid, 16);
}

FriendNode *FindNodeByName(const char16_t *name) {
    return Table().byFriend.FindMatch(
        StrHash(name), [&](const FriendNode *n) { return !StrCmp(n->entry.friendName, name); });
}

// Nothing keeps character names unique; if two entries share one, this returns one of them.
FriendNode *FindNodeByCharacter(const char16_t *name) {
    return Table().byCharacter.FindMatch(
        StrHash(name), [&](const FriendNode *n) { return !StrCmp(n->entry.characterName, name); });
}

// A zero guid finds nothing, since AddNode and SetGuid do not file such nodes here.
FriendNode *FindNodeByGuid(const u32 guid[4]) {
    return Table().byGuid.FindMatch(FriendKeyHash(guid),
                                    [&](const FriendNode *n) { return !memcmp(n->entry.guid, guid, 16); });
}

FriendNode *NodeOf(u32 id, const char *what) {
    FriendTable &t = Table();
    FriendNode *node = id < t.array.Count() ? t.array[id] : nullptr;
    if (!node)
        LogMsg(LOG_TYPE_ERROR, "Friend %s: no entry %u", what, id);
    return node;
}

// Undoes AddNode but posts nothing. Callers announce the removal with PostRemoved and an id they
// hold themselves, because the node is gone on return. Nodes with a zero guid were not filed in
// byGuid, yet Remove is called for them too.
void RemoveNode(FriendNode *node) {
    FriendTable &t = Table();
    t.byFriend.Remove(node);
    t.byCharacter.Remove(node);
    t.byGuid.Remove(node);
    t.array[node->entry.id] = nullptr;
    t.freeIds.Add(node->entry.id);
    --t.categoryCount[node->entry.category];
    delete node;
}

void PostRemoved(u32 id) {
    WorldUiPost(UI_MSG_FRIEND_REMOVED, &id);
}

// A new entry; one already held under the friend name goes first.
FriendNode *AddNode(u32 category, u32 status, const u32 guid[4], const char16_t *friendName,
                    const char16_t *characterName) {
    FriendTable &t = Table();
    if (FriendNode *old = FindNodeByName(friendName))
        RemoveNode(old);
    FriendNode *node = new FriendNode{};
    FriendEntry &e = node->entry;
    // The category must be below FRIEND_CATEGORIES, as it indexes categoryCount further down.
    e.category = category;
    e.status = status;
    memcpy(e.guid, guid, 16);
    StrCopy(e.friendName, friendName, FRIEND_NAME_CHARS);
    // Without a character name the friend name takes its place, so byCharacter gets no empty key.
    StrCopy(e.characterName, characterName[0] ? characterName : friendName, FRIEND_NAME_CHARS);
    // The id freed last is used first: after 2 and then 5 are freed, the next entry gets 5 and the
    // one after it 2. The array grows only when no id is free.
    if (t.freeIds.Count()) {
        e.id = t.freeIds.Top();
        t.freeIds.SetCountFewer(t.freeIds.Count() - 1);
        t.array[e.id] = node;
    } else {
        e.id = t.array.Count();
        t.array.Add(node);
    }
    ++t.categoryCount[category];
    // Hashes come from the stored copies, which may have been cut, so that a search by the stored
    // name meets the same hash.
    t.byFriend.Add(node, StrHash(e.friendName));
    t.byCharacter.Add(node, StrHash(e.characterName));
    if (!GuidIsZero(e.guid))
        t.byGuid.Add(node, FriendKeyHash(e.guid));
    return node;
}

// The node leaves the table before its name changes and returns under the new hash. Changed in
// place, it would stay filed under the old hash and no search would find it. An empty name keeps
// the held one.
void SetCharacterName(FriendNode *node, const char16_t *name) {
    if (!name[0] || !StrCmp(node->entry.characterName, name))
        return;
    FriendTable &t = Table();
    t.byCharacter.Remove(node);
    StrCopy(node->entry.characterName, name, FRIEND_NAME_CHARS);
    t.byCharacter.Add(node, StrHash(node->entry.characterName));
}

void SetGuid(FriendNode *node, const u32 guid[4]) {
    if (GuidIsZero(guid) || !memcmp(node->entry.guid, guid, 16))
        return;
    FriendTable &t = Table();
    t.byGuid.Remove(node);
    memcpy(node->entry.guid, guid, 16);
    t.byGuid.Add(node, FriendKeyHash(guid));
}

// Does not look for another holder of the name. The caller removes that one first, as
// OnLookupAnswer does, or two entries would share a friend name.
void SetFriendName(FriendNode *node, const char16_t *name) {
    FriendTable &t = Table();
    t.byFriend.Remove(node);
    StrCopy(node->entry.friendName, name, FRIEND_NAME_CHARS);
    t.byFriend.Add(node, StrHash(node->entry.friendName));
}

void SetCategory(FriendNode *node, u32 category) {
    FriendTable &t = Table();
    --t.categoryCount[node->entry.category];
    node->entry.category = category;
    ++t.categoryCount[category];
}

// The entry already holds the new values, so callers that change category or status must save the
// old ones beforehand. Callers that change neither pass the current ones.
void PostStatus(const FriendNode *node, u32 previousCategory, u32 previousStatus) {
    const WorldFriendStatus status = {&node->entry, previousCategory, previousStatus};
    WorldUiPost(UI_MSG_FRIEND_STATUS, &status);
}

// Server categories 0 to 2 as they are, any other local one as 3.
u32 ServerCategory(u32 category) {
    return category <= FRIEND_CATEGORY_IGNORED ? category : FRIEND_CATEGORY_LOCAL_3;
}

bool IsLocal(u32 category) {
    return category == FRIEND_CATEGORY_LOCAL_3 || category == FRIEND_CATEGORY_LOCAL_4;
}

// A name field of a client message, cut to the table's width and terminated.
void ReadName(const u8 *field, char16_t out[FRIEND_NAME_CHARS]) {
    memcpy(out, field, kNameBytes);
    // The field may fill all 20 units without a terminator; overwriting the last leaves at most 19
    // characters.
    out[FRIEND_NAME_CHARS - 1] = 0;
}

void ReadGuid(const u8 *field, u32 out[4]) {
    memcpy(out, field, 16);
}

// The error, whether the friend name is known, and the category decide between a refusal, a new
// entry, a removal and an update. Category 0 for a known name deletes the entry, which is how
// FriendCliRemove takes effect for server entries.
void OnFriendAnswer(const u8 *m) {
    u32 error = LoadU32Le(m), category = LoadU32Le(m + 4);
    u32 guid[4];
    char16_t characterName[FRIEND_NAME_CHARS], friendName[FRIEND_NAME_CHARS];
    ReadGuid(m + 8, guid);
    ReadName(m + 24, characterName);
    ReadName(m + 64, friendName);
    // A refusal leaves the table alone. The chat line needs a text for the error, but the UI
    // message is posted either way.
    if (error) {
        if (u32 textId = CommCliChannelGetText(error))
            CommCliPostText(kChatChannelErrors, TextEncode(textId, TEXT_PARAM_LITERAL_1, friendName, 0));
        WorldUiPost(UI_MSG_FRIEND_ADD_FAILED, nullptr);
        return;
    }
    if (!friendName[0]) {
        LogMsg(LOG_TYPE_ERROR, "Friend answer without a name ignored");
        return;
    }
    FriendNode *node = FindNodeByName(friendName);
    if (!node) {
        // Only friends and ignored people are made here: the server has no business creating a
        // transient entry, and a category of its own would fall outside the counts.
        if (category == FRIEND_CATEGORY_FRIEND || category == FRIEND_CATEGORY_IGNORED)
            WorldUiPost(UI_MSG_FRIEND_ADDED, &AddNode(category, FRIEND_STATUS_UNKNOWN, guid, friendName,
                                                      characterName)->entry);
        else if (category != FRIEND_CATEGORY_TRANSIENT)
            LogMsg(LOG_TYPE_ERROR, "Friend answer with category %u for an unknown name ignored", category);
        return;
    }
    SetCharacterName(node, characterName);
    SetGuid(node, guid);
    const u32 previousCategory = node->entry.category, previousStatus = node->entry.status;
    if (category == FRIEND_CATEGORY_TRANSIENT) {
        // Saved first, because RemoveNode deletes the node that holds it.
        const u32 id = node->entry.id;
        RemoveNode(node);
        PostRemoved(id);
        return;
    }
    if (category == FRIEND_CATEGORY_FRIEND || category == FRIEND_CATEGORY_IGNORED)
        SetCategory(node, category);
    PostStatus(node, previousCategory, previousStatus);
}

// The guid picks the entry and the message brings its current friend name, so this is where a
// rename reaches the table. The query result is posted in each case, also after a failed lookup or
// for a guid no entry has.
void OnLookupAnswer(const u8 *m) {
    u32 result = LoadU32Le(m), guid[4];
    char16_t name[FRIEND_NAME_CHARS];
    ReadGuid(m + 4, guid);
    ReadName(m + 20, name);
    if (!result && name[0]) {
        if (FriendNode *node = FindNodeByGuid(guid)) {
            if (StrCmp(node->entry.friendName, name)) {
                // If entry 4 is to take a name that entry 7 holds, entry 7 is removed and
                // announced before entry 4 is filed under it.
                if (FriendNode *other = FindNodeByName(name); other && other != node) {
                    const u32 id = other->entry.id;
                    RemoveNode(other);  // one entry a friend name
                    PostRemoved(id);
                }
                SetFriendName(node, name);
            }
            PostStatus(node, node->entry.category, node->entry.status);
        }
    }
    const WorldFriendQueryResult query = {name, result};
    WorldUiPost(UI_MSG_FRIEND_QUERY_RESULT, &query);
}

void OnValue(const u8 *m) {
    char16_t name[FRIEND_NAME_CHARS];
    ReadName(m, name);
    if (FriendNode *node = FindNodeByName(name)) {
        node->entry.value = LoadU32Le(m + kNameBytes);
        PostStatus(node, node->entry.category, node->entry.status);
    }
}

void OnStatus(const u8 *m) {
    u32 guid[4];
    char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    ReadGuid(m, guid);
    ReadName(m + 16, friendName);
    ReadName(m + 56, characterName);
    FriendNode *node = FindNodeByName(friendName);
    if (!node)
        return;
    const u32 previousCategory = node->entry.category, previousStatus = node->entry.status;
    u32 status = LoadU32Le(m + 96);
    // Values 0 to 3 are stored as sent; a larger one such as 9 becomes FRIEND_STATUS_UNKNOWN.
    node->entry.status = status < FRIEND_STATUSES ? status : FRIEND_STATUS_UNKNOWN;
    SetCharacterName(node, characterName);
    SetGuid(node, guid);
    PostStatus(node, previousCategory, previousStatus);
}

const char16_t *EnumOnline(u32 *cursor) {
    while (const FriendEntry *e = FriendCliEnum(cursor))
        if (e->status)
            return e->characterName;
    return nullptr;
}

u32 GetRelation(const char16_t *characterName) {
    const FriendEntry *e = characterName ? FriendCliFindByCharacterName(characterName) : nullptr;
    return e ? e->category : 0;
}

BOOL IsIgnored(const char16_t *characterName) {
    const FriendEntry *e = characterName ? FriendCliFindByCharacterName(characterName) : nullptr;
    return e && e->category == FRIEND_CATEGORY_IGNORED;
}

}  // namespace

void FriendCliRegister() {
    // Other clients' entries stay as they filled them.
    WorldProcs procs = *WorldGetProcs();
    procs.friendIsIgnored = IsIgnored;
    procs.friendEnumOnline = EnumOnline;
    procs.friendGetRelation = GetRelation;
    WorldSetProcs(&procs);
}

// Unregistering first keeps a second start from leaving the handler registered twice.
void FriendCliStart() {
    FriendCliClear();
    EventUnregisterHandler(EVENT_MESSAGE, FriendCliOnEvent);
    EventRegisterHandler(EVENT_MESSAGE, FriendCliOnEvent, 0);
}

void FriendCliStop() {
    FriendTable &t = Table();
    t.ownStatus = 0;
    VcSetPlayerStatus(0);
    // The handler goes before the table is emptied, so that no message can fill it again.
    EventUnregisterHandler(EVENT_MESSAGE, FriendCliOnEvent);
    FriendCliClear();
    // With the table empty, each slot but 0 is free: if ids 1 to 3 were ever used, the array
    // counts 4 and the free list 3.
    ASSERT(t.array.Count() == (1 + t.freeIds.Count()));
    ASSERT(!t.byCharacter.Head());
    ASSERT(!t.byFriend.Head());
    ASSERT(!t.byGuid.Head());
    for (u32 count : t.categoryCount)
        ASSERT(!count);
}

// Posts no removal messages. With ids 1 to 3 in use, they are freed as 3, 2, 1, which leaves 1 on
// top for the next AddNode. The loop decrements before it tests, so an array holding slot 0 alone
// is passed over, while a count of 0 would wrap around.
void FriendCliClear() {
    FriendTable &t = Table();
    // Highest first, so that the next entries take the lowest ids again.
    for (u32 id = t.array.Count(); --id;)
        if (FriendNode *node = t.array[id])
            RemoveNode(node);
    t.ownStatus = FRIEND_STATUS_UNKNOWN;
}

const FriendEntry *FriendCliAdd(const char16_t *characterName, const char16_t *friendName, u32 category) {
    if (!characterName || !characterName[0] || !friendName || !friendName[0]) {
        LogMsg(LOG_TYPE_ERROR, "Friend not added: a name is empty");
        return nullptr;
    }
    if (!IsLocal(category)) {
        VcFriendAdd(characterName, friendName, ServerCategory(category));
        return nullptr;
    }
    char16_t name[FRIEND_NAME_CHARS];
    // Stored names are cut to this width, so the search needs the cut name too. A longer name used
    // as given would miss its own entry, and a second one would be made.
    StrCopy(name, friendName, FRIEND_NAME_CHARS);
    if (FriendNode *node = FindNodeByName(name))
        return &node->entry;
    static const u32 s_noGuid[4] = {};
    // A local entry starts with status 1, which EnumOnline lets through, and a zero guid, which
    // keeps it out of byGuid.
    FriendNode *node = AddNode(category, 1, s_noGuid, name, characterName);
    WorldUiPost(UI_MSG_FRIEND_ADDED, &node->entry);
    return &node->entry;
}

void FriendCliRemove(u32 id) {
    FriendNode *node = NodeOf(id, "not removed");
    if (!node)
        return;
    if (IsLocal(node->entry.category)) {
        RemoveNode(node);
        PostRemoved(id);
        return;
    }
    // A server entry stays in the table for now. The request asks for category 0, and
    // OnFriendAnswer removes the entry when that category comes back.
    u8 guid[16];
    GuidBytes(node->entry.guid, guid);
    VcFriendSetCategory(guid, node->entry.friendName, FRIEND_CATEGORY_TRANSIENT);
}

// The table keeps the old name until OnLookupAnswer receives the new one for this guid.
void FriendCliRename(u32 id, const char16_t *newName) {
    FriendNode *node = NodeOf(id, "not renamed");
    if (!node || (node->entry.category != FRIEND_CATEGORY_FRIEND && node->entry.category != FRIEND_CATEGORY_IGNORED))
        return;
    u8 guid[16];
    GuidBytes(node->entry.guid, guid);
    VcFriendRename(guid, newName);
}

void FriendCliSetCategory(u32 id, u32 category) {
    FriendNode *node = NodeOf(id, "category not set");
    if (!node)
        return;
    if (category == FRIEND_CATEGORY_IGNORED)
        node->entry.value = 0;
    if (IsLocal(node->entry.category)) {
        // The request reads both names from the node, so it must come before RemoveNode. The entry
        // is gone from here on, until OnFriendAnswer reports it as a server entry.
        VcFriendAdd(node->entry.characterName, node->entry.friendName, ServerCategory(category));
        RemoveNode(node);
        PostRemoved(id);
        return;
    }
    u8 guid[16];
    GuidBytes(node->entry.guid, guid);
    VcFriendSetCategory(guid, node->entry.friendName, ServerCategory(category));
}

void FriendCliSetStatus(u32 status) {
    ASSERT(status < FRIEND_STATUSES);
    Table().ownStatus = status;
    VcSetPlayerStatus(status);
}

u32 FriendCliGetStatus() {
    return Table().ownStatus;
}

u32 FriendCliGetCategoryCount(u32 category) {
    ASSERT(category < FRIEND_CATEGORIES);
    return Table().categoryCount[category];
}

const FriendEntry *FriendCliGet(u32 id) {
    FriendNode *node = NodeOf(id, "not found");
    return node ? &node->entry : nullptr;
}

// Start with *cursor at 0; the empty slot 0 is skipped like a freed one. With entries at 1 and 3
// the calls give entry 1 (cursor 2), entry 3 (cursor 4), then null. The cursor is already past the
// returned entry, so that entry may be removed during the walk.
const FriendEntry *FriendCliEnum(u32 *cursor) {
    FriendTable &t = Table();
    for (u32 id = *cursor; id < t.array.Count(); ++id)
        if (FriendNode *node = t.array[id]) {
            *cursor = id + 1;
            return &node->entry;
        }
    *cursor = t.array.Count();
    return nullptr;
}

const FriendEntry *FriendCliFindByName(const char16_t *friendName) {
    FriendNode *node = FindNodeByName(friendName);
    return node ? &node->entry : nullptr;
}

const FriendEntry *FriendCliFindByCharacterName(const char16_t *characterName) {
    FriendNode *node = FindNodeByCharacter(characterName);
    return node ? &node->entry : nullptr;
}

const FriendEntry *FriendCliFindByGuid(const u32 guid[4]) {
    FriendNode *node = FindNodeByGuid(guid);
    return node ? &node->entry : nullptr;
}

void FriendCliOnEvent(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages carry their procedure).
    if (msg.proc)
        return;
    // The minimum sizes come to 104, 60, 44 and 100 bytes. The handlers read at fixed offsets
    // without looking at the length, so a size here must grow with any field its handler starts to
    // read.
    static const struct {
        u32 id, bytes;
        void (*handle)(const u8 *);
    } s_messages[] = {
        {CM_FRIEND, 24 + 2 * kNameBytes, OnFriendAnswer},
        {CM_FRIEND_LOOKUP, 20 + kNameBytes, OnLookupAnswer},
        {CM_FRIEND_VALUE, kNameBytes + 4, OnValue},
        {CM_FRIEND_STATUS, 16 + 2 * kNameBytes + 4, OnStatus},
    };
    // A longer message is accepted and its tail ignored; an id not listed is passed over without a
    // log line.
    for (const auto &m : s_messages) {
        if (m.id != msg.msgId)
            continue;
        if (msg.bytes < m.bytes) {
            LogMsg(LOG_TYPE_ERROR, "Client message %u of %u bytes: too short, ignored", msg.msgId, msg.bytes);
            return;
        }
        m.handle(data);
        return;
    }
}
