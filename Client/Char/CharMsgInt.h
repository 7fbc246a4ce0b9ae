// Inside the character module's messages: the one dispatch every receive entry names, and the
// handlers it calls where a message's fields reach its handler in another shape than the format's.
// The handlers' bodies land with the character client's message handling; until then each writes
// one debug line of what it received.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Path/PathData.h"

class WorldMsgReader;
using CharMsgReader = WorldMsgReader;

// Checks the record against the module's bounds (CharLimits.h), then hands it to its handler;
// always 1, so no character message ends the connection. A refused record goes to WorldDrop.
int CharMsgDispatch(const void *msg, void *param);

// The handlers of each group of server messages, reading their fields from the checked record;
// each answers false for an id that is not its group's, and the dispatch then hands the fields to
// CharCliRecvFields.
bool CharCliRecvAgentMsg(const CharMsgReader &r);     // agents, players, classes, equipment
bool CharCliRecvEventMsg(const CharMsgReader &r);     // agent events, effects, camera, sounds
bool CharCliRecvMissionMsg(const CharMsgReader &r);   // challenges, missions, explored map, markers
bool CharCliRecvTextMsg(const CharMsgReader &r);      // texts, chat, notices, commands, stats, titles
bool CharCliRecvMerchantMsg(const CharMsgReader &r);  // merchants, quotes, accumulated lists
bool CharCliRecvForwardMsg(const CharMsgReader &r);   // forwarded to the client's components

// Every handler without a shape of its own: its fields in format order, one word each (a float2
// and plane pair as a position record x, y, plane, 0; a string as its first unit's place 0).
void CharCliRecvFields(u32 msgId, unsigned wordCount, const u32 *words);
// 0x9f, and 0x9e with source 0.
void CharCliRecvAgentEvent(u32 type, AgentId agent, AgentId source, u32 value);
// 0xa2, and 0xa1 with source 0.
void CharCliRecvAgentFloatEvent(u32 type, AgentId agent, AgentId source, float value);
// 0x3a: count / 3 attributes, as three parallel lists.
void CharCliRecvAttributes(AgentId agent, unsigned count, const u32 *ids, const u32 *bases,
                           const u32 *values);
// 0x56: the class's composite dwords.
void CharCliRecvMonsterComposite(u32 classIndex, unsigned count, const u32 *dwords);
// 0x90: compass knots unpacked and sign-extended.
struct CharKnot {
    int x;
    int y;
};
void CharCliRecvMinimapKnots(u32 source, u32 value, unsigned count, const CharKnot *knots);
// 0x72 and 0x73: the shorter passes no extra records and no name.
struct CharHeroRecord {
    u32 hero, level, value1, value2, value3, value4, value5, disabled;
    u32 custom;
    u32 parts[5];
    u32 colours[5];
};
void CharCliRecvHero(const CharHeroRecord *record, const char16_t *name);
// 0x83 and 0xd6 append to list 0, 0xd7 and 0xf8 to list 1; 0xdf to list 1 when its flag is set.
void CharCliRecvListAppend(unsigned list, unsigned count, const u32 *values);
void CharCliRecvMerchantItems(BOOL toList1, unsigned count, const u32 *items);
// 0xe1 and 0xe2: a pending skill use ended.
void CharCliRecvSkillPendingRelease(AgentId agent, u32 skill, u32 copy);
