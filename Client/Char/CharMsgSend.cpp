// The character module's senders: each fills its record through the writer and hands it to
// WorldSend.
#include "Client/Char/CharMsgSend.h"

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharMsg.h"
#include "Client/World/World.h"

namespace {

// The one place in this file that calls WorldSend. Every sender reaches it last, after its fields
// are set, so a sender that returns earlier puts nothing on the wire.
void Send(const CharMsgWriter &w) {
    WorldSend(w.Record(), w.Bytes());
}

// A message of plain integer fields in order.
template <class... Values>
void SendPlain(u32 id, Values... values) {
    CharMsgWriter w(id);
    unsigned field = 1;
    (w.Set(field++, (u32)values), ...);
    Send(w);
}

// A float2 point and its plane from field first on.
void SetPoint(CharMsgWriter *w, unsigned first, const AgentPoint *point) {
    w->SetFloat(first, 0, point->x);
    w->SetFloat(first, 1, point->y);
    w->Set(first + 1, point->plane);
}

// For rows that are exactly F2, U32: 0x1a, 0x3d, 0x46 and 0x47.
void SendPoint(u32 id, const AgentPoint *point) {
    CharMsgWriter w(id);
    SetPoint(&w, 1, point);
    Send(w);
}

// Narrows word values to the byte elements of a C1 array. Only the low 8 bits survive, so a value
// of 300 would go as 44; callers keep each value within 0 to 255.
void SetBytesFromWords(CharMsgWriter *w, unsigned countField, unsigned n, const u32 *words) {
    u8 bytes[CHAR_MAX_TRANSACT_ITEM_COUNT];
    // Must come before the loop, which writes n entries into a fixed buffer of 16.
    ASSERT(n <= std::size(bytes));
    for (unsigned i = 0; i < n; ++i)
        bytes[i] = (u8)words[i];
    w->SetBytes(countField, n, bytes);
}

}  // namespace

void CharMsgSendAttribLower(AgentId agent, u32 sequence, u32 attribute) {
    SendPlain(0x0d, agent, sequence, attribute);
}
void CharMsgSendAttribRaise(AgentId agent, u32 sequence, u32 attribute) {
    SendPlain(0x0e, agent, sequence, attribute);
}
void CharMsgSendAttribSet(AgentId agent, unsigned count, const u32 *attributes, const u32 *values) {
    // Clamped once, ahead of both arrays, so that attributes and values keep the same length and
    // stay paired. With 20 pairs the first 16 go.
    count = std::min(count, CHAR_MAX_ATTRIB_PAIRS);
    CharMsgWriter w(0x0f);
    w.Set(1, agent);
    // A count and its array are two fields, addressed by the number of the count. This call covers
    // fields 2 and 3, which is why the next array starts at 4.
    w.SetArray(2, count, attributes);
    w.SetArray(4, count, values);
    Send(w);
}
void CharMsgSendChallengeRequestA(u32 challenge) {
    SendPlain(0x10, challenge);
}
void CharMsgSendChallengeRequestB(u32 challenge) {
    SendPlain(0x11, challenge);
}
void CharMsgSendChallengeClearActive() {
    SendPlain(0x12);
}
void CharMsgSendChallengeSetActive(u32 challenge, BOOL noMarker) {
    // A BOOL may hold any nonzero integer, while the row has a one-byte field here, so it is
    // reduced to exactly 0 or 1.
    SendPlain(0x13, challenge, noMarker ? 1u : 0u);
}
void CharMsgSendSetAiMode(AgentId agent, u32 mode) {
    SendPlain(0x14, agent, mode);
}
void CharMsgSendCommandTarget(AgentId agent, AgentId target) {
    SendPlain(0x15, agent, target);
}
void CharMsgSendCommandClear(AgentId agent) {
    SendPlain(0x16, agent);
}
void CharMsgSendCommandHotKey(AgentId agent, u32 hotKey) {
    SendPlain(0x18, agent, hotKey);
}
void CharMsgSendMinimapDrawPoint(u32 value, const AgentPoint *point) {
    CharMsgWriter w(0x19);
    w.Set(1, value);
    // The leading value holds field 1, so the point takes 2 and 3. The end message has no such
    // value and starts its point at 1.
    SetPoint(&w, 2, point);
    Send(w);
}
void CharMsgSendMinimapDrawEnd(const AgentPoint *point) {
    SendPoint(0x1a, point);
}
void CharMsgSendSkillBarUse(AgentId agent, u32 skill, u32 copy, AgentId target) {
    SendPlain(0x1b, agent, skill, copy, target);
}
void CharMsgSendSkillBarCancel(AgentId agent, u32 skill, u32 copy) {
    SendPlain(0x1c, agent, skill, copy);
}
// The row gives the hero 16 bits although the parameter is a u32, so larger values do not belong
// here. The kick and appearance messages have the same limit.
void CharMsgSendHeroAdd(u32 hero) {
    SendPlain(0x1d, hero);
}
void CharMsgSendHeroKick(u32 hero) {
    SendPlain(0x1e, hero);
}
void CharMsgSendRequest31(u32 value) {
    SendPlain(0x1f, value);
}
void CharMsgSendRequest32(AgentId agent, u32 value) {
    SendPlain(0x20, agent, value);
}
void CharMsgSendRequest33(AgentId agent, u32 value) {
    SendPlain(0x21, agent, value);
}
void CharMsgSendAgentNotice(u32 kind, AgentId agent) {
    SendPlain(0x22, kind, agent);
}
void CharMsgSendRequest35(AgentId agent, u32 value) {
    SendPlain(0x23, agent, value);
}
void CharMsgSendRequest36(AgentId agent, u32 value1, u32 value2) {
    SendPlain(0x24, agent, value1, value2);
}
void CharMsgSendWorldAction0(AgentId agent, u32 flag) {
    SendPlain(0x25, agent, flag);
}
void CharMsgSendSkillUseType14(u32 skill, u32 copy, AgentId target, u32 flag) {
    SendPlain(0x26, skill, copy, target, flag);
}
void CharMsgSendRequest39() {
    SendPlain(0x27);
}
void CharMsgSendRequest40(u32 value) {
    SendPlain(0x28, value);
}
void CharMsgSendMinimapDrawKnots(u32 value, unsigned count, const CharKnot *knots) {
    u32 packed[CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
    ASSERT(count <= std::size(packed));
    // y fills the high half and x the low half: x = 3, y = 2 gives 0x00020003. The mask keeps any
    // upper bits of x, such as the sign bits of a negative one, from overwriting y.
    for (unsigned i = 0; i < count; ++i)
        packed[i] = (u32)knots[i].y << 16 | ((u32)knots[i].x & 0xffff);
    CharMsgWriter w(0x2a);
    w.Set(1, value);
    w.SetArray(2, count, packed);
    Send(w);
}
void CharMsgSendRequest43(u32 value, u32 flag) {
    SendPlain(0x2b, value, flag);
}
void CharMsgSendDropBundle() {
    SendPlain(0x2d);
}
void CharMsgSendRequest46(u32 value) {
    SendPlain(0x2e, value);
}
void CharMsgSendUseItem(u32 item) {
    SendPlain(0x2f, item);
}
void CharMsgSendUseItemOnAgent(AgentId agent, u32 item) {
    SendPlain(0x30, agent, item);
}
void CharMsgSendSwitchWeaponSet(u32 slot) {
    SendPlain(0x31, slot);
}
void CharMsgSendWorldAction1(AgentId agent) {
    SendPlain(0x32, agent);
}
void CharMsgSendGuildAddService(u32 value1, u32 value2, unsigned count, const u32 *items) {
    // The row has room for four elements. Unlike the attribute and skill bar senders, this one
    // does not shorten a longer list.
    ASSERT(count <= CHAR_MAX_GUILD_SERVICE_ITEMS);
    CharMsgWriter w(0x33);
    w.Set(1, value1);
    w.Set(2, value2);
    w.SetArray(3, count, items);
    Send(w);
}
void CharMsgSendGuildAdjustFaction(u32 value1, u32 value2, u32 value3) {
    SendPlain(0x34, value1, value2, value3);
}
BOOL CharMsgSendGuildRegister(u32 value, const char16_t *name, const char16_t *tag) {
    CharMsgWriter w(0x35);
    w.Set(1, value);
    // The tag is tried only once the name has fitted. Either failure returns before Send, so the
    // half-filled record is dropped with the local writer.
    if (!w.SetString(2, name) || !w.SetString(3, tag))
        return FALSE;
    Send(w);
    return TRUE;
}
void CharMsgSendGuildTabard(u32 value, const u32 emblem[7]) {
    CharMsgWriter w(0x37);
    w.Set(1, value);
    // Fields 2 to 8 in array order: emblem[0] to emblem[4] are the bytes, emblem[5] the u16 in
    // field 7 and emblem[6] the last byte in field 8.
    for (unsigned i = 0; i < 7; ++i)
        w.Set(2 + i, emblem[i]);
    Send(w);
}
void CharMsgSendWorldAction2(AgentId agent, u32 flag) {
    SendPlain(0x38, agent, flag);
}
void CharMsgSendRequest58(u32 value) {
    SendPlain(0x3a, value);
}
void CharMsgSendRequest59(u32 value) {
    SendPlain(0x3b, value);
}
void CharMsgSendMove(const AgentPoint *start, const float step[2], u32 moveCode) {
    CharMsgWriter w(0x3c);
    SetPoint(&w, 1, start);
    // The start point already used fields 1 and 2, so the step is a second float2 in field 3, with
    // no plane of its own.
    w.SetFloat(3, 0, step[0]);
    w.SetFloat(3, 1, step[1]);
    w.Set(4, moveCode);
    Send(w);
}
void CharMsgSendWalkToPoint(const AgentPoint *point) {
    SendPoint(0x3d, point);
}
void CharMsgSendWorldAction3(AgentId agent, u32 flag) {
    SendPlain(0x3e, agent, flag);
}
void CharMsgSendRotate(float angle, float rate) {
    // The row declares two U32 fields, but SendPlain would convert the numbers to integers and
    // lose the fractions. SetFloat on component 0 of each field stores the bits instead.
    CharMsgWriter w(0x3f);
    w.SetFloat(1, 0, angle);
    w.SetFloat(2, 0, rate);
    Send(w);
}
void CharMsgSendRequest64(AgentId agent, u32 value) {
    SendPlain(0x40, agent, value);
}
void CharMsgSendRequest65(AgentId agent) {
    SendPlain(0x41, agent);
}
void CharMsgSendRequest66(u32 value) {
    SendPlain(0x42, value);
}
void CharMsgSendRequest67(u32 value) {
    SendPlain(0x43, value);
}
void CharMsgSendPrefBlock(unsigned bytes, const void *data) {
    // The length goes in the count field ahead of the data, so a block shorter than the row's
    // 256-byte limit is allowed.
    ASSERT(bytes <= CHAR_PREFERENCE_BYTES);
    CharMsgWriter w(0x44);
    w.SetBytes(1, bytes, (const u8 *)data);
    Send(w);
}
void CharMsgSendSkillUse(u32 skill, u32 copy, AgentId target, u32 flag) {
    SendPlain(0x45, skill, copy, target, flag);
}
void CharMsgSendStopPoint(const AgentPoint *point) {
    SendPoint(0x46, point);
}
void CharMsgSendMoveToPoint(const AgentPoint *point) {
    SendPoint(0x47, point);
}
void CharMsgSendRequest72(AgentId agent) {
    SendPlain(0x48, agent);
}
// Two halves of the same shape, a value and then a counted array. Give takes fields 2 to 4 and
// receive takes 5 to 7; the counts are independent of each other.
void CharMsgSendTransact(u32 kind, u32 giveValue, unsigned giveCount, const u32 *give, u32 recvValue,
                         unsigned recvCount, const u32 *recv) {
    ASSERT(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    ASSERT(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    CharMsgWriter w(0x49);
    w.Set(1, kind);
    w.Set(2, giveValue);
    w.SetArray(3, giveCount, give);
    w.Set(5, recvValue);
    w.SetArray(6, recvCount, recv);
    Send(w);
}
void CharMsgSendTransactQuoteRequest(u32 kind) {
    SendPlain(0x4a, kind);
}
void CharMsgSendTransactQuote(u32 kind, u32 flag, u32 giveValue, unsigned giveCount, const u32 *give,
                              u32 recvValue, unsigned recvCount, const u32 *recv) {
    ASSERT(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    ASSERT(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    CharMsgWriter w(0x4b);
    w.Set(1, kind);
    // The flag moves everything after it up by one compared with 0x49, so the arrays start at
    // fields 4 and 7 instead of 3 and 6.
    w.Set(2, flag);
    w.Set(3, giveValue);
    w.SetArray(4, giveCount, give);
    w.Set(6, recvValue);
    w.SetArray(7, recvCount, recv);
    Send(w);
}
void CharMsgSendTransactQuantities(u32 kind, u32 giveValue, unsigned giveCount, const u32 *give,
                                   const u32 *giveQuantities, u32 recvValue, unsigned recvCount,
                                   const u32 *recv, const u32 *recvQuantities) {
    ASSERT(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    ASSERT(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    CharMsgWriter w(0x4c);
    w.Set(1, kind);
    w.Set(2, giveValue);
    w.SetArray(3, giveCount, give);
    // Each quantity array reuses the count of its item array, so entry i of one belongs to entry i
    // of the other, and the caller must supply at least that many quantities. Each array adds two
    // fields, which puts the receive half at 7 to 11.
    SetBytesFromWords(&w, 5, giveCount, giveQuantities);
    w.Set(7, recvValue);
    w.SetArray(8, recvCount, recv);
    SetBytesFromWords(&w, 10, recvCount, recvQuantities);
    Send(w);
}
BOOL CharMsgSendSetAccountName(u32 kind, const char16_t *name) {
    CharMsgWriter w(0x4d);
    w.Set(1, kind);
    if (!w.SetString(2, name))
        return FALSE;
    Send(w);
    return TRUE;
}
void CharMsgSendItemMove(u32 value1, u32 value2, u32 value3) {
    SendPlain(0x4e, value1, value2, value3);
}
// The agent comes first and shifts the other three values from fields 1 to 3 up to 2 to 4. In both
// messages value1 and value3 are byte fields and value2 is 16 bits.
void CharMsgSendItemMoveForAgent(AgentId agent, u32 value1, u32 value2, u32 value3) {
    SendPlain(0x4f, agent, value1, value2, value3);
}
void CharMsgSendWorldAction5(AgentId agent, u32 flag) {
    SendPlain(0x50, agent, flag);
}
void CharMsgSendRequest81(AgentId agent, u32 value) {
    SendPlain(0x51, agent, value);
}
void CharMsgSendRequest82(u32 value) {
    SendPlain(0x52, value);
}
void CharMsgSendRequest84(u32 value) {
    SendPlain(0x54, value);
}
void CharMsgSendHeroAppearance(u32 hero, u32 appearance) {
    SendPlain(0x55, hero, appearance);
}
void CharMsgSendRequest86(u32 value1, u32 value2) {
    SendPlain(0x56, value1, value2);
}
void CharMsgSendTitleSelect(u32 title) {
    SendPlain(0x57, title);
}
void CharMsgSendTitleClear() {
    SendPlain(0x58);
}
void CharMsgSendRequest89() {
    SendPlain(0x59);
}
void CharMsgSendRequest90(u32 value) {
    SendPlain(0x5a, value);
}
void CharMsgSendSkillBarSetHotKey(AgentId agent, u32 hotKey, u32 skill, u32 copy) {
    SendPlain(0x5b, agent, hotKey, skill, copy);
}
void CharMsgSendSkillBarSetAll(AgentId agent, unsigned count, const u32 *skills) {
    CharMsgWriter w(0x5c);
    w.Set(1, agent);
    // Only the upper bound is applied: 10 skills are cut to the first 8, while a shorter list goes
    // with its own count.
    w.SetArray(2, std::min(count, CHAR_SKILL_BAR_SLOTS), skills);
    Send(w);
}
void CharMsgSendSkillBarSwap(AgentId agent, u32 skill1, u32 copy1, u32 skill2, u32 copy2) {
    SendPlain(0x5d, agent, skill1, copy1, skill2, copy2);
}
// The hot key comes last here but directly after the agent in 0x5b. All three are plain u32
// values, so the compiler would not notice them swapped.
void CharMsgSendSkillBarMove(AgentId agent, u32 skill, u32 copy, u32 hotKey) {
    SendPlain(0x5e, agent, skill, copy, hotKey);
}
void CharMsgSendRequest95(u32 value1, u32 value2) {
    SendPlain(0x5f, value1, value2);
}
BOOL CharMsgSendVote(const char16_t *name, u32 vote) {
    // Ids are separate for each direction: the server also has a 0xbf, with a different set of
    // fields.
    CharMsgWriter w(0xbf);
    if (!w.SetString(1, name))
        return FALSE;
    w.Set(2, vote);
    Send(w);
    return TRUE;
}
void CharMsgSendTargets(AgentId manualTarget, AgentId autoTarget) {
    SendPlain(0xc0, manualTarget, autoTarget);
}
