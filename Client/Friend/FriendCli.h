// The friend client: the player's friend table (friends, ignored people and two categories kept
// only on this computer), changed through the authentication server's friend requests and its
// answers, which arrive as client messages 38, 39, 40 and 44. Every change is announced with a
// UI_MSG_FRIEND_* message. Interactive context only.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/World/World.h"  // FriendCliIsIgnored is reached through its call table

constexpr unsigned FRIEND_CATEGORIES = 5;
constexpr unsigned FRIEND_STATUSES = 4;
constexpr unsigned FRIEND_NAME_CHARS = 20;
enum : u32 {
    FRIEND_CATEGORY_TRANSIENT = 0,
    FRIEND_CATEGORY_FRIEND = 1,
    FRIEND_CATEGORY_IGNORED = 2,
    FRIEND_CATEGORY_LOCAL_3 = 3,  // 3 and 4 never reach the server
    FRIEND_CATEGORY_LOCAL_4 = 4,
    FRIEND_STATUS_UNKNOWN = 4,
};

struct FriendEntry {
    u32 category;
    u32 status;   // 0..3 online status, FRIEND_STATUS_UNKNOWN
    u32 guid[4];  // the server's id of the entry; zero for local entries
    char16_t friendName[FRIEND_NAME_CHARS];     // the account-wide name it was added under
    char16_t characterName[FRIEND_NAME_CHARS];  // the character the friend plays
    u32 id;       // the entry's index in the table, never 0
    u32 value;    // the last value of client message 40
};

// Fills Client/World's friend entries.
void FriendCliRegister();
// Start empties the table and listens to the client messages; Stop sends status 0, stops
// listening and empties the table.
void FriendCliStart();
void FriendCliStop();
// Removes every entry; the own status becomes unknown.
void FriendCliClear();

// Categories 0 to 2 are asked of the server (above 4: as category 3), null returned; 3 and 4 are
// added here at once, or the entry already held under friendName returned. Empty names are refused.
const FriendEntry *FriendCliAdd(const char16_t *characterName, const char16_t *friendName, u32 category);
// Local entries go at once, others through the server. An id without an entry does nothing.
void FriendCliRemove(u32 id);
// Friends and ignored people only.
void FriendCliRename(u32 id, const char16_t *newName);
void FriendCliSetCategory(u32 id, u32 category);
// status < FRIEND_STATUSES; stored and sent.
void FriendCliSetStatus(u32 status);
u32 FriendCliGetStatus();
// category < FRIEND_CATEGORIES.
u32 FriendCliGetCategoryCount(u32 category);

// Null (with a log line) for an id without an entry.
const FriendEntry *FriendCliGet(u32 id);
// The next entry at or after *cursor, the cursor moved past it; null at the end.
const FriendEntry *FriendCliEnum(u32 *cursor);
// Names compared exactly.
const FriendEntry *FriendCliFindByName(const char16_t *friendName);
const FriendEntry *FriendCliFindByCharacterName(const char16_t *characterName);
const FriendEntry *FriendCliFindByGuid(const u32 guid[4]);

// The EVENT_MESSAGE handler FriendCliStart registers.
struct EventHdr;
void FriendCliOnEvent(const EventHdr *hdr, const void *payload);
