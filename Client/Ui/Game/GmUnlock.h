// Unlock notices: the windows the game view queues in its "UnlockBlurb" queue (child 97) when the
// account or the character gains a hero, a player-versus-player unlock, a map or a skill. Each
// shows a picture, a title, the name of what was unlocked and its description; once its queue
// shows it, it fades in, posts its chat line, stays for the description's reading time (at least
// 6 s) and fades out. A click removes it at once; the queue then shows the next one.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    GM_UNLOCK_HERO = 0,    // data: const u32[4] {hero id, -, model file, second model file}
    GM_UNLOCK_PVP = 1,     // data: const AccountUnlockNotice * {index, coded name, coded description, texture file}
    GM_UNLOCK_MAP = 2,     // data: const CharWordPair * {map id, value}
    GM_UNLOCK_SKILL = 3,   // data: const u32 * the skill id
    GM_UNLOCK_KINDS = 4,
};

// Create parameter of UnlockBlurbProc. The data is read at creation only.
struct GmUnlock {
    u32 kind;
    const void *data;
};

// Children.
enum : u32 {
    GM_UNLOCK_CHILD_IMAGE = 0,        // the picture of a PvP unlock
    GM_UNLOCK_CHILD_DOLL = 1,         // the hero's model
    GM_UNLOCK_CHILD_SKILL = 2,        // the skill's icon
    GM_UNLOCK_CHILD_MAP = 3,          // the map's picture
    GM_UNLOCK_CHILD_TITLE = 4,
    GM_UNLOCK_CHILD_NAME = 5,         // its user value is the kind
    GM_UNLOCK_CHILD_DESCRIPTION = 6,
};

constexpr float GM_UNLOCK_MIN_SECONDS = 6.0f;

int UnlockBlurbProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Seconds a notice stays once faded in: the description's reading time, at least 6 s; a missing
// description (null) gives 6 s.
float GmUnlockGetDisplayTime(const char16_t *description);

// The records come from the server: an unlock without data or with an id outside its table gets
// no notice. False (with one log line) for such an unlock.
bool GmUnlockIsShowable(const GmUnlock &unlock);
