// The character module's client messages: one sender each, through WorldSend. Senders keep no
// state; the commands decide whether a message may go. Ids 0x17, 0x29, 0x36, 0x39, 0x53, 0x60 and
// 0x61 are registered but this client never sends them.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Char/CharMsgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Path/PathData.h"

constexpr unsigned CHAR_MAX_ATTRIB_PAIRS = 16;
constexpr unsigned CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT = 16;
constexpr unsigned CHAR_MAX_GUILD_SERVICE_ITEMS = 4;
constexpr unsigned CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
constexpr unsigned CHAR_PREFERENCE_BYTES = 256;
constexpr unsigned CHAR_SKILL_BAR_SLOTS = 8;

void CharMsgSendAttribLower(AgentId agent, u32 sequence, u32 attribute);                 // 0x0d
void CharMsgSendAttribRaise(AgentId agent, u32 sequence, u32 attribute);                 // 0x0e
// At most 16 pairs go; more are cut.
void CharMsgSendAttribSet(AgentId agent, unsigned count, const u32 *attributes, const u32 *values);
void CharMsgSendChallengeRequestA(u32 challenge);                                        // 0x10
void CharMsgSendChallengeRequestB(u32 challenge);                                        // 0x11
void CharMsgSendChallengeClearActive();                                                  // 0x12
void CharMsgSendChallengeSetActive(u32 challenge, BOOL noMarker);                        // 0x13
void CharMsgSendSetAiMode(AgentId agent, u32 mode);                                      // 0x14
void CharMsgSendCommandTarget(AgentId agent, AgentId target);                            // 0x15
void CharMsgSendCommandClear(AgentId agent);                                             // 0x16
void CharMsgSendCommandHotKey(AgentId agent, u32 hotKey);                                // 0x18
void CharMsgSendMinimapDrawPoint(u32 value, const AgentPoint *point);                    // 0x19
void CharMsgSendMinimapDrawEnd(const AgentPoint *point);                                 // 0x1a
void CharMsgSendSkillBarUse(AgentId agent, u32 skill, u32 copy, AgentId target);         // 0x1b
void CharMsgSendSkillBarCancel(AgentId agent, u32 skill, u32 copy);                      // 0x1c
void CharMsgSendHeroAdd(u32 hero);                                                       // 0x1d
void CharMsgSendHeroKick(u32 hero);                                                      // 0x1e
void CharMsgSendRequest31(u32 value);                                                    // 0x1f
void CharMsgSendRequest32(AgentId agent, u32 value);                                     // 0x20
void CharMsgSendRequest33(AgentId agent, u32 value);                                     // 0x21
void CharMsgSendAgentNotice(u32 kind, AgentId agent);                                    // 0x22
void CharMsgSendRequest35(AgentId agent, u32 value);                                     // 0x23
void CharMsgSendRequest36(AgentId agent, u32 value1, u32 value2);                        // 0x24
void CharMsgSendWorldAction0(AgentId agent, u32 flag);                                   // 0x25
void CharMsgSendSkillUseType14(u32 skill, u32 copy, AgentId target, u32 flag);           // 0x26
void CharMsgSendRequest39();                                                             // 0x27
void CharMsgSendRequest40(u32 value);                                                    // 0x28
// Each knot goes as (y << 16) | x; more than 16 knots is the caller's fault.
void CharMsgSendMinimapDrawKnots(u32 value, unsigned count, const CharKnot *knots);      // 0x2a
void CharMsgSendRequest43(u32 value, u32 flag);                                          // 0x2b
void CharMsgSendDropBundle();                                                            // 0x2d
void CharMsgSendRequest46(u32 value);                                                    // 0x2e
void CharMsgSendUseItem(u32 item);                                                       // 0x2f
void CharMsgSendUseItemOnAgent(AgentId agent, u32 item);                                 // 0x30
void CharMsgSendSwitchWeaponSet(u32 slot);                                               // 0x31
void CharMsgSendWorldAction1(AgentId agent);                                             // 0x32
void CharMsgSendGuildAddService(u32 value1, u32 value2, unsigned count, const u32 *items); // 0x33
void CharMsgSendGuildAdjustFaction(u32 value1, u32 value2, u32 value3);                  // 0x34
// FALSE, sending nothing, when the name or the tag does not fit (31 and 5 units).
BOOL CharMsgSendGuildRegister(u32 value, const char16_t *name, const char16_t *tag);     // 0x35
// The emblem: five bytes, a u16 and a byte.
void CharMsgSendGuildTabard(u32 value, const u32 emblem[7]);                             // 0x37
void CharMsgSendWorldAction2(AgentId agent, u32 flag);                                   // 0x38
void CharMsgSendRequest58(u32 value);                                                    // 0x3a
void CharMsgSendRequest59(u32 value);                                                    // 0x3b
void CharMsgSendMove(const AgentPoint *start, const float step[2], u32 moveCode);       // 0x3c
void CharMsgSendWalkToPoint(const AgentPoint *point);                                    // 0x3d
void CharMsgSendWorldAction3(AgentId agent, u32 flag);                                   // 0x3e
// Both travel as their float bits.
void CharMsgSendRotate(float angle, float rate);                                         // 0x3f
void CharMsgSendRequest64(AgentId agent, u32 value);                                     // 0x40
void CharMsgSendRequest65(AgentId agent);                                                // 0x41
void CharMsgSendRequest66(u32 value);                                                    // 0x42
void CharMsgSendRequest67(u32 value);                                                    // 0x43
// Exactly the given bytes, at most 256.
void CharMsgSendPrefBlock(unsigned bytes, const void *data);                             // 0x44
void CharMsgSendSkillUse(u32 skill, u32 copy, AgentId target, u32 flag);                 // 0x45
void CharMsgSendStopPoint(const AgentPoint *point);                                      // 0x46
void CharMsgSendMoveToPoint(const AgentPoint *point);                                    // 0x47
void CharMsgSendRequest72(AgentId agent);                                                // 0x48
// Counts at most 16 (the caller's fault otherwise); quantities go as bytes.
void CharMsgSendTransact(u32 kind, u32 giveValue, unsigned giveCount, const u32 *give, u32 recvValue,
                         unsigned recvCount, const u32 *recv);                           // 0x49
void CharMsgSendTransactQuoteRequest(u32 kind);                                          // 0x4a
void CharMsgSendTransactQuote(u32 kind, u32 flag, u32 giveValue, unsigned giveCount, const u32 *give,
                              u32 recvValue, unsigned recvCount, const u32 *recv);       // 0x4b
void CharMsgSendTransactQuantities(u32 kind, u32 giveValue, unsigned giveCount, const u32 *give,
                                   const u32 *giveQuantities, u32 recvValue, unsigned recvCount,
                                   const u32 *recv, const u32 *recvQuantities);          // 0x4c
// FALSE, sending nothing, when the name does not fit (121 units).
BOOL CharMsgSendSetAccountName(u32 kind, const char16_t *name);                          // 0x4d
void CharMsgSendItemMove(u32 value1, u32 value2, u32 value3);                            // 0x4e
void CharMsgSendItemMoveForAgent(AgentId agent, u32 value1, u32 value2, u32 value3);     // 0x4f
void CharMsgSendWorldAction5(AgentId agent, u32 flag);                                   // 0x50
void CharMsgSendRequest81(AgentId agent, u32 value);                                     // 0x51
void CharMsgSendRequest82(u32 value);                                                    // 0x52
void CharMsgSendRequest84(u32 value);                                                    // 0x54
void CharMsgSendHeroAppearance(u32 hero, u32 appearance);                                // 0x55
void CharMsgSendRequest86(u32 value1, u32 value2);                                       // 0x56
void CharMsgSendTitleSelect(u32 title);                                                  // 0x57
void CharMsgSendTitleClear();                                                            // 0x58
void CharMsgSendRequest89();                                                             // 0x59
void CharMsgSendRequest90(u32 value);                                                    // 0x5a
void CharMsgSendSkillBarSetHotKey(AgentId agent, u32 hotKey, u32 skill, u32 copy);       // 0x5b
// At most 8 skills go; more are cut.
void CharMsgSendSkillBarSetAll(AgentId agent, unsigned count, const u32 *skills);        // 0x5c
void CharMsgSendSkillBarSwap(AgentId agent, u32 skill1, u32 copy1, u32 skill2, u32 copy2); // 0x5d
void CharMsgSendSkillBarMove(AgentId agent, u32 skill, u32 copy, u32 hotKey);            // 0x5e
void CharMsgSendRequest95(u32 value1, u32 value2);                                       // 0x5f
// FALSE, sending nothing, when the name does not fit (31 units).
BOOL CharMsgSendVote(const char16_t *name, u32 vote);                                    // 0xbf
void CharMsgSendTargets(AgentId manualTarget, AgentId autoTarget);                       // 0xc0
