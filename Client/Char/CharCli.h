// The character client: the state of one game connection's characters (slot PROP_SLOT_CHAR), the
// controlled character, the stat announcement and the explored map.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Agent/Agent.h"

constexpr u32 CHAR_CLASS_BASE_MASK    = 0xF0000000;
constexpr u32 CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr u32 CHAR_CLASS_PLAYER_BASE  = 0x30000000;
constexpr unsigned CHAR_STATS = 15;
constexpr unsigned CHAR_STATS_VIS = 8;
// The explored map's largest side in cells.
constexpr u32 CHAR_MAP_DIM_LIMIT = 8192;

enum : int {
    CHAR_ALLEGIANCE_ALLY         = 1,
    CHAR_ALLEGIANCE_ANIM         = 2,
    CHAR_ALLEGIANCE_ENEMY        = 3,
    CHAR_ALLEGIANCE_TEAM         = 4,
    CHAR_ALLEGIANCE_TEAM_FLAGGED = 5,
    CHAR_ALLEGIANCE_NEUTRAL      = 6,
};

struct CharCliContext;

// Slot callbacks of PROP_SLOT_CHAR.
void CharCliRegister();
CharCliContext *CharCliContextCreate();
void CharCliContextDestroy(CharCliContext *context);
// The per-connection state is emptied when the game connection ends.
void CharCliReset();

AgentId CharCliAgentGetControlled();
int CharCliAgentGetAllegiance(AgentId agent);
// The deferred stat announcement.
void CharCliStatFlushCallback();

// The explored map: built from the accumulated server data, marked a run at a time. A refused
// size leaves the map empty; marks outside it are dropped.
BOOL CharCliMapBitsBuild();
BOOL CharCliMapBitsMark(u32 x, u32 y, u32 count);
const u32 *CharCliGetMapBits(unsigned *wordCount);
void CharCliGetMapDims(u32 *x, u32 *y);

// The path queries of the controlled character's walk, one table so that tests can answer them.
// The default asks the current map.
struct CharCliMapProcs {
    void (*walk)(const AgentPoint *from, const float vector[2], u32 param, unsigned maxCount,
                 unsigned *count, AgentPoint *points);
    void (*trace)(const AgentPoint *from, const AgentPoint *to, float limit, unsigned maxCount,
                  unsigned *count, AgentPoint *points);
    float (*findPath)(const AgentPoint *a, const AgentPoint *b, float maxLength, BOOL direct);
    BOOL (*containsPoint)(const AgentPoint *point);
    float *(*getRect)(float out[4]);
};
const CharCliMapProcs *CharCliGetMapProcs();
// Null restores the default table.
void CharCliSetMapProcs(const CharCliMapProcs *procs);

// The sender of game message 63 (rotation: angle, rate factor) until the protocol lands.
typedef void (*CharCliSendRotateFunc)(float angle, float rate);
void CharCliSetRotateSender(CharCliSendRotateFunc send);

// ---- commands ------------------------------------------------------------------------------------
// The character's preference record (message 0x44), with a controlled character only; a record
// over 256 bytes is refused with a line.
void CharCliSendPrefBlock(unsigned bytes, const void *data);
