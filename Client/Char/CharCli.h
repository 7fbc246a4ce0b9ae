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
// Sizes the build accepts: a width in whole words, neither side above CHAR_MAP_DIM_LIMIT.
BOOL CharCliMapDimsValid(u32 x, u32 y);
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

// Tests: who hears game message 0x3f (rotation: angle, rate factor); null sends it.
typedef void (*CharCliSendRotateFunc)(float angle, float rate);
void CharCliSetRotateSender(CharCliSendRotateFunc send);

// ---- commands ------------------------------------------------------------------------------------
// Guards: "game map" and "outpost" commands return the map kind elsewhere; "controlled" ones do
// nothing without a controlled character; "alive" ones also nothing for a dead one (a command
// with a result then answers nonzero). Failing guards send nothing.
constexpr u32 CHAR_SKILL_HOTKEYS = 8;
constexpr u32 CHAR_AI_MODES = 3;
constexpr u32 CHAR_VOTES = 6;
constexpr u32 HEROES = 38;
constexpr u32 HERO_UNUSED = 0;
constexpr u32 ITEM_PLAYER_EQUIP_SETS = 4;
struct CharKnot;

// The movement code of the keys held (negative strafe is left).
u32 CharCliMoveCode(int forward, int strafe);
void CharCliMoveInDirection(const float dir[2], float scale, int forward, int strafe, BOOL send);
// Inside the map rectangle only.
void CharCliWalkToPoint(const AgentPoint *point);
void CharCliMoveToPoint(const AgentPoint *point);
// Sent only when the character moved by 1 or more or changed plane since the last one.
void CharCliSendStopPoint();
// A turn input outside [-1, 1] is refused with a line (FALSE).
BOOL CharCliSetRotation(float rotation);
void CharCliSetFacingDirection(const float dir[2]);
void CharCliSetAutoFacing(BOOL on);
// 0 when sent or when the skill's type sends nothing, else why not: the map kind, 1 without a
// controlled character, the refusal of a dead one, the empty slot's answer or the recharge left.
u32 CharCliSkillUse(AgentId agent, u32 hotKey, AgentId target, u32 flag);
void CharCliSetAiMode(AgentId agent, u32 mode);
void CharCliCommandTarget(AgentId agent, AgentId target);
void CharCliCommandClear(AgentId agent);
void CharCliCommandHotKey(AgentId agent, u32 hotKey);
void CharCliRequest64(AgentId agent, u32 value);
// Outpost only: 0 when sent, else the map kind.
u32 CharCliHeroAdd(u32 hero);
u32 CharCliHeroKick(u32 hero);
// Quests of the challenge list; one that is not listed is refused with a line.
BOOL CharCliChallengeSetActive(u32 quest);
void CharCliChallengeClearActive();
void CharCliChallengeRequestA(u32 quest);
void CharCliChallengeRequestB(u32 quest);
void CharCliWorldAction0(AgentId agent, u32 flag);
void CharCliWorldAction1(AgentId agent);
void CharCliWorldAction2(AgentId agent, u32 flag);
void CharCliWorldAction3(AgentId agent, u32 flag);
void CharCliWorldAction5(AgentId agent, u32 flag);
void CharCliRequest72(AgentId agent);
void CharCliRequest81(AgentId agent, u32 value);
void CharCliAgentNotice(u32 kind, AgentId agent);
void CharCliSendTargets(AgentId manualTarget, AgentId autoTarget);
void CharCliDropBundle();
void CharCliUseItem(u32 item);
void CharCliUseItemOnAgent(AgentId agent, u32 item);
void CharCliSwitchWeaponSet(u32 slot);
void CharCliItemMove(u32 value1, u32 value2, u32 value3);
void CharCliItemMoveForAgent(AgentId agent, u32 value1, u32 value2, u32 value3);
// Sends 0x4c when a quantity list remains (a missing one as quantities of 1), else 0x49; a give
// list of full stacks is dropped. 0 without a controlled character or when sent.
u32 CharCliTransact(u32 kind, u32 giveValue, unsigned giveCount, const u32 *give, const u32 *giveQuantities,
                    u32 recvValue, unsigned recvCount, const u32 *recv, const u32 *recvQuantities);
void CharCliTransactQuoteRequest(u32 kind);
void CharCliTransactQuote(u32 kind, u32 flag, u32 giveValue, unsigned giveCount, const u32 *give, u32 recvValue,
                          unsigned recvCount, const u32 *recv);
// Player text too long for its field is refused with a line (FALSE).
BOOL CharCliSetAccountName(u32 kind, const char16_t *name);
void CharCliGuildAddService(u32 value1, u32 value2, unsigned count, const u32 *items);
void CharCliGuildAdjustFaction(u32 value1, u32 value2, u32 value3);
BOOL CharCliGuildRegister(u32 value, const char16_t *name, const char16_t *tag);
void CharCliGuildTabard(u32 value, const u32 emblem[7]);
void CharCliRequest58(u32 value);
void CharCliRequest59(u32 value);
void CharCliRequest82(u32 value);
void CharCliMinimapDrawPoint(u32 value, const AgentPoint *point);
void CharCliMinimapDrawEnd(const AgentPoint *point);
void CharCliMinimapDrawKnots(u32 value, unsigned count, const CharKnot *knots);
void CharCliTitleSelect(u32 title);
void CharCliTitleClear();
// A vote of 6 or more or a name too long is refused with a line (FALSE).
BOOL CharCliVote(const char16_t *name, u32 vote);
// The character's preference record (message 0x44), with a controlled character only; a record
// over 256 bytes is refused with a line.
void CharCliSendPrefBlock(unsigned bytes, const void *data);
void CharCliRequest39();
void CharCliRequest40(u32 value);
void CharCliRequest43(u32 value);
void CharCliRequest43Flag(u32 value, u32 flag);
void CharCliRequest31(u32 value);
void CharCliRequest32(AgentId agent, u32 value);
void CharCliRequest33(AgentId agent, u32 value);
// Calls out to the party the skill's effect on an agent (message 33) and the buff a source agent
// maintains (32); an agent id outside the agent table or a skill outside the skill table is
// refused with a line. Buff ids are the server's own keys and go as they came.
void CharCliCalloutEffect(AgentId agent, u32 skillId);
void CharCliCalloutUpkeep(AgentId sourceAgent, u32 buffId);
// Ends a buff the controlled character maintains (message 40); nothing without one.
void CharCliBuffDrop(u32 buffId);
void CharCliRequest35(AgentId agent, u32 value);
void CharCliRequest36(AgentId agent, u32 value1, u32 value2);
void CharCliRequest46(u32 value);
void CharCliRequest65(AgentId agent);
void CharCliRequest66(u32 value);
void CharCliRequest67(u32 value);
void CharCliRequest84(u32 value);
void CharCliRequest86(u32 value1, u32 value2);
void CharCliRequest89();
void CharCliRequest90(u32 value);
void CharCliRequest95(u32 value1, u32 value2);
// Character creation: asks the server to make the player's agent that profession (chapter 0 for a
// PvP character).
void CharCliCreateSetProfession(u32 chapter, u32 profession);
