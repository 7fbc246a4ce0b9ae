// The character client's commands: what the player's input and the windows ask of the server.
// Each checks its guard, may stop the controlled character's walk, and sends one message.
// Arguments that come from the player (text, a turn input, a vote) are refused with a line when
// out of range; the rest come from our own windows and are asserted.
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharMsgSend.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"

namespace {

// Carries requests from the input code and the windows to the controlled CChar and on to the
// server. A guard picks the character out of the context first, any local change to it (a stop, a
// predicted walk, a new facing) comes next, and the message goes out last. The context also holds
// state shared between calls: the last stop point, which holds back repeated stops, and the active
// quest, which the query functions read. Commands with a u32 result return 0 when they have no
// refusal to report and a nonzero reason otherwise.
CChar *Controlled() {
    CharCliContext *c = CharCliGetContext();
    return c ? c->playerControlledChar : nullptr;
}

// Null covers both no character and a dead one. Commands that must answer the two cases
// differently, such as CharCliSkillUse, call Controlled and test IsDead themselves.
CChar *Alive() {
    CChar *ch = Controlled();
    return ch && !ch->IsDead() ? ch : nullptr;
}

// What a command with a result answers for a dead controlled character: never 0.
u32 DeadRefusal(const CChar *ch) {
    // The complement is taken before the shift, so the low four status bits drop out. A status of
    // 0x10 gives 0xFFFFFFEF, then 0x0FFFFFFE.
    u32 refusal = ~ch->m_status >> 4;
    // The shifted value is 0 only when status bits 4 to 31 are all set. It is replaced by 1 then,
    // because callers read 0 as no refusal.
    return refusal ? refusal : 1;
}

// A walk the prediction could not start: stop, and when the character stands off the walkable
// map, take every agent back from the server's world.
void WalkFailed(CChar *ch, const AgentPoint *at) {
    ch->StopMovement();
    // The point tested is where the character stands, not where it wanted to go. If that point is
    // on the map, the stop alone is enough and the other agents are left as they are.
    if (!CharCliGetMapProcs()->containsPoint(at))
        AgentResyncAll();
}

// The rectangle is read as low x, low y, high x, high y, with the high edges excluded: for 0, 0,
// 100, 100 a point at x = 0 is inside and one at x = 100 is not. A NaN coordinate fails the
// comparisons and counts as outside.
bool InsideMap(const AgentPoint *point) {
    float rect[4];
    CharCliGetMapProcs()->getRect(rect);
    return point->x >= rect[0] && point->x < rect[2] && point->y >= rect[1] && point->y < rect[3];
}

// Alive and, for the world actions, its walk stopped first.
CChar *AliveStopped() {
    // The callers here use the result only as a yes or no. By the time they send their message,
    // the local walk has already been stopped.
    CChar *ch = Alive();
    if (ch)
        ch->StopMovement();
    return ch;
}

}  // namespace

// Only the signs of the inputs matter, so forward 5 with strafe -1 picks the last row and first
// column and gives 2. No input at all gives 1, the same code as straight forward.
u32 CharCliMoveCode(int forward, int strafe) {
    static const u32 s_codes[3][3] = {
        {5, 4, 6},  // backward: left, none, right
        {7, 1, 8},  // neither
        {2, 1, 3},  // forward
    };
    unsigned row = forward >= 1 ? 2 : forward == 0 ? 1 : 0;
    unsigned col = strafe < 0 ? 0 : strafe == 0 ? 1 : 2;
    return s_codes[row][col];
}

// ---- player control ------------------------------------------------------------------------------
void CharCliMoveInDirection(const float dir[2], float scale, int forward, int strafe, BOOL send) {
    CChar *ch = Alive();
    if (!ch)
        return;
    AgentPoint start;
    // Read before the prediction starts, so that the local walk, the failure check and the message
    // all work from the same start point.
    AgentGetPoint(&start, ch->m_agent);
    // A direction of (0.6, 0.8) with scale 10 gives a step of (6, 8). The prediction takes both
    // forms, while the message carries only the scaled one.
    const float step[2] = {dir[0] * scale, dir[1] * scale};
    u32 code = CharCliMoveCode(forward, strafe);
    // A failed prediction does not end the command: the character is stopped locally, and the
    // message below still goes out if it was asked for.
    if (!ch->MoveInDirection(&start, dir, step, code))
        WalkFailed(ch, &start);
    // With send off, only the local prediction moves and the server hears nothing of this call.
    if (send)
        CharMsgSendMove(&start, step, code);
}

// Walks the character locally at once and also tells the server. A point outside the map rectangle
// is dropped without a line or a message.
void CharCliWalkToPoint(const AgentPoint *point) {
    if (!InsideMap(point))
        return;
    CChar *ch = Alive();
    if (!ch)
        return;
    if (!ch->MoveToPoint(point)) {
        AgentPoint at;
        // The character's own position is passed on, not the target, since WalkFailed asks whether
        // the character itself has left the walkable map.
        WalkFailed(ch, AgentGetPoint(&at, ch->m_agent));
    }
    // Sent whether or not the local walk could start, so the server gets the request in both
    // cases.
    CharMsgSendWalkToPoint(point);
}

// Unlike CharCliWalkToPoint, this starts no local walk: it only sends the request, under the same
// map and life checks.
void CharCliMoveToPoint(const AgentPoint *point) {
    if (!InsideMap(point) || !Alive())
        return;
    CharMsgSendMoveToPoint(point);
}

void CharCliSendStopPoint() {
    CChar *ch = Alive();
    if (!ch)
        return;
    // No null check is needed, because Alive has just found a character through this same context.
    CharCliContext *c = CharCliGetContext();
    AgentPoint p;
    AgentGetPoint(&p, ch->m_agent);
    const AgentPoint &last = c->lastStopPoint;
    // A stop within 1 unit on both axes and on the same plane counts as already sent, and then the
    // local Stop is skipped too. With the last point at (10, 10), a stop at (10.5, 10.9) is
    // dropped and one at (11, 10) goes through.
    if (std::fabs(p.x - last.x) < 1 && std::fabs(p.y - last.y) < 1 && p.plane == last.plane)
        return;
    // Changed only when a stop is really sent. Small moves are therefore measured from the last
    // sent point and add up until they reach the limit.
    c->lastStopPoint = p;
    ch->Stop();
    CharMsgSendStopPoint(&p);
}

BOOL CharCliSetRotation(float rotation) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused as
    // well. The ends -1 and 1 are accepted.
    if (!(rotation >= -1.0f && rotation <= 1.0f)) {
        LogMsg(LOG_TYPE_ERROR, "CharCliSetRotation: turn input %g outside [-1, 1] refused", (double)rotation);
        return FALSE;
    }
    CChar *ch = Alive();
    if (ch)
        ch->SetRotation(rotation);
    // FALSE means only that the input was out of range. A valid input returns TRUE even when there
    // is no living character to turn.
    return TRUE;
}

void CharCliSetFacingDirection(const float dir[2]) {
    if (CChar *ch = Alive())
        ch->SetDirection(dir);
}

// Takes the character from Controlled rather than Alive, so the setting can also be changed while
// the character is dead.
void CharCliSetAutoFacing(BOOL on) {
    if (CChar *ch = Controlled())
        ch->SetAutoFacing(on);
}

// ---- skills and commanded agents ----------------------------------------------------------------
u32 CharCliSkillUse(AgentId agent, u32 hotKey, AgentId target, u32 flag) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    u32 map = MissionCliGetMap();
    // On any other map the map value itself is handed back as the answer, and the character is not
    // looked at.
    if (map != MISSION_MAP_GAME)
        return map;
    CChar *ch = Controlled();
    if (!ch)
        return 1;
    if (ch->IsDead())
        return DeadRefusal(ch);
    u32 skill, copy;
    // Must come before the recharge test and the constant lookup: it fills skill and copy, which
    // the rest of the function uses. A nonzero answer is passed straight to the caller.
    if (u32 empty = SkillBarGetSkill(agent, hotKey, &skill, &copy))
        return empty;
    // The remaining recharge doubles as the refusal, so a skill passes only when it is 0.
    if (u32 recharge = SkillBarGetRecharge(agent, hotKey))
        return recharge;
    const SkillConst *constant = ConstSkillGet(skill);
    // These two types end here with 0, before any stop, pending entry or message. A result of 0
    // therefore does not prove that something was sent.
    if (constant->type == 0 || constant->type == 17)
        return 0;
    // Either the skill's type or bit 0x800000 of its own flags lets the walk go on. All other
    // skills stop the character before the message is sent.
    bool keepsWalking = ConstSkillTypeKeepsMoving(constant->type) || (constant->flags & 0x800000);
    if (!keepsWalking)
        ch->StopMovement();
    // Entered before the send, so the skill bar already knows of this use when the message leaves.
    SkillBarPendingAdd(agent, skill, copy);
    // Type 14 has a message of its own, with the same four arguments in the same order.
    if (constant->type == 14)
        CharMsgSendSkillUseType14(skill, copy, target, flag);
    else
        CharMsgSendSkillUse(skill, copy, target, flag);
    return 0;
}

void CharCliSetAiMode(AgentId agent, u32 mode) {
    ASSERT(mode < CHAR_AI_MODES);
    CharMsgSendSetAiMode(agent, mode);
}
void CharCliCommandTarget(AgentId agent, AgentId target) {
    CharMsgSendCommandTarget(agent, target);
}
void CharCliCommandClear(AgentId agent) {
    CharMsgSendCommandClear(agent);
}
void CharCliCommandHotKey(AgentId agent, u32 hotKey) {
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    CharMsgSendCommandHotKey(agent, hotKey);
}
void CharCliRequest64(AgentId agent, u32 value) {
    CharMsgSendRequest64(agent, value);
}

// ---- heroes --------------------------------------------------------------------------------------
u32 CharCliHeroAdd(u32 hero) {
    ASSERT(hero != HERO_UNUSED);
    ASSERT(hero < HEROES);
    u32 map = MissionCliGetMap();
    // Heroes are added only on the outpost map. Elsewhere the map value is returned as the refusal
    // and nothing is sent.
    if (map != MISSION_MAP_OUTPOST)
        return map;
    CharMsgSendHeroAdd(hero);
    return 0;
}

u32 CharCliHeroKick(u32 hero) {
    ASSERT(hero != HERO_UNUSED);
    ASSERT(hero <= HEROES);
    u32 map = MissionCliGetMap();
    if (map != MISSION_MAP_OUTPOST)
        return map;
    CharMsgSendHeroKick(hero);
    return 0;
}

// ---- quests --------------------------------------------------------------------------------------
namespace {

// The quest's record in the sorted challenge list; null (with a line) when it is not listed.
const CharCliQuest *ListedQuest(u32 quest, const char *command) {
    // The halving below relies on this list being in ascending order of id. An entry out of order
    // could make a listed quest look missing.
    const CharArray<CharCliQuest, 4> &list = CharCliGetContext()->challengeSortArray;
    unsigned lo = 0, hi = list.Count();
    while (lo < hi) {
        // Finds the first entry whose id is not below the one asked for. With ids 3, 7, 9 and
        // quest 7, mid 1 sets hi to 1, then mid 0 sets lo to 1, and the search ends on the 7.
        unsigned mid = (lo + hi) / 2;
        if (list[mid].id < quest)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A quest above every listed id leaves lo equal to the count, so the range is tested before
    // the entry is read.
    if (lo < list.Count() && list[lo].id == quest)
        return &list[lo];
    LogMsg(LOG_TYPE_ERROR, "%s: quest %u is not listed", command, quest);
    return nullptr;
}

// Copies the bit pattern instead of converting the number: 1.0f becomes 0x3F800000, where a cast
// would give 1. The marker payload is made of u32 words and needs the float unchanged.
u32 FloatBits(float f) {
    u32 bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

BOOL CharCliChallengeSetActive(u32 quest) {
    const CharCliQuest *q = ListedQuest(quest, "CharCliChallengeSetActive");
    if (!q)
        return FALSE;
    CharCliGetContext()->activeQuest = quest;
    const float inf = INFINITY;
    // Infinity in both coordinates is the mark for a quest without a place on the map.
    // CharCliChallengeGetActive hands out the same form when no quest is active.
    bool noMarker = q->marker.x == inf && q->marker.y == inf;
    if (!noMarker) {
        const u32 payload[7] = {quest, FloatBits(q->marker.x), FloatBits(q->marker.y), q->marker.plane, 0,
                                q->mission, q->flags};
        WorldUiPost(UI_MSG_QUEST_MARKER, payload);
    }
    // The message goes out with or without a marker, and its second argument tells the server
    // which case it was.
    CharMsgSendChallengeSetActive(quest, noMarker);
    return TRUE;
}

void CharCliChallengeClearActive() {
    // All bits set stands for no quest, the value CharCliChallengeEnum also returns at its end.
    CharCliGetContext()->activeQuest = (u32)-1;
    WorldUiPost(UI_MSG_QUEST_ACTIVE_CLEARED, nullptr);
    CharMsgSendChallengeClearActive();
}

void CharCliChallengeRequestA(u32 quest) {
    if (ListedQuest(quest, "CharCliChallengeRequestA"))
        CharMsgSendChallengeRequestA(quest);
}

void CharCliChallengeRequestB(u32 quest) {
    if (ListedQuest(quest, "CharCliChallengeRequestB"))
        CharMsgSendChallengeRequestB(quest);
}

// ---- targets and world actions -------------------------------------------------------------------
void CharCliWorldAction0(AgentId agent, u32 flag) {
    // Needs the game map and a controlled character but, unlike the actions below that use
    // AliveStopped, does not ask whether the character is alive.
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    CChar *ch = Controlled();
    if (!ch)
        return;
    ch->StopMovement();
    CharMsgSendWorldAction0(agent, flag);
}
void CharCliWorldAction1(AgentId agent) {
    if (AliveStopped())
        CharMsgSendWorldAction1(agent);
}
void CharCliWorldAction2(AgentId agent, u32 flag) {
    if (AliveStopped())
        CharMsgSendWorldAction2(agent, flag);
}
void CharCliWorldAction3(AgentId agent, u32 flag) {
    if (AliveStopped())
        CharMsgSendWorldAction3(agent, flag);
}
void CharCliWorldAction5(AgentId agent, u32 flag) {
    if (AliveStopped())
        CharMsgSendWorldAction5(agent, flag);
}
void CharCliRequest72(AgentId agent) {
    if (AliveStopped())
        CharMsgSendRequest72(agent);
}
void CharCliRequest81(AgentId agent, u32 value) {
    if (AliveStopped())
        CharMsgSendRequest81(agent, value);
}
void CharCliAgentNotice(u32 kind, AgentId agent) {
    CharMsgSendAgentNotice(kind, agent);
}
void CharCliSendTargets(AgentId manualTarget, AgentId autoTarget) {
    CharMsgSendTargets(manualTarget, autoTarget);
}

// ---- items, bundles and vendors ------------------------------------------------------------------
void CharCliDropBundle() {
    CChar *ch = Controlled();
    // Sends only while a bundle is held: held type 6 with an item in equipment slot 0, the same
    // test as in CharCliAgentGetBundle.
    if (ch && ch->m_heldItemType == 6 && ch->m_equip[0])
        CharMsgSendDropBundle();
}
void CharCliUseItem(u32 item) {
    CharMsgSendUseItem(item);
}
void CharCliUseItemOnAgent(AgentId agent, u32 item) {
    CharMsgSendUseItemOnAgent(agent, item);
}
void CharCliSwitchWeaponSet(u32 slot) {
    ASSERT(slot < ITEM_PLAYER_EQUIP_SETS);
    CharMsgSendSwitchWeaponSet(slot);
}
void CharCliItemMove(u32 value1, u32 value2, u32 value3) {
    CharMsgSendItemMove(value1, value2, value3);
}
void CharCliItemMoveForAgent(AgentId agent, u32 value1, u32 value2, u32 value3) {
    CharMsgSendItemMoveForAgent(agent, value1, value2, value3);
}

u32 CharCliTransact(u32 kind, u32 giveValue, unsigned giveCount, const u32 *give, const u32 *giveQuantities,
                    u32 recvValue, unsigned recvCount, const u32 *recv, const u32 *recvQuantities) {
    // Both limits equal the size of the local array of ones further down, which may be passed with
    // either count.
    ASSERT(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    ASSERT(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT);
    CChar *ch = Controlled();
    if (!ch)
        return 0;
    if (ch->IsDead())
        return DeadRefusal(ch);
    // Full stacks need no quantities.
    if (giveQuantities) {
        bool allFull = true;
        // Stops at the first partial stack. Quantities 250 and 10 for stacks of 250 and 20 fail on
        // the second, so the array is kept; with no items at all it counts as full.
        for (unsigned i = 0; i < giveCount && allFull; ++i)
            allFull = giveQuantities[i] == ItemCliGetQuantity(give[i]);
        if (allFull)
            giveQuantities = nullptr;
    }
    if (!giveQuantities && !recvQuantities) {
        CharMsgSendTransact(kind, giveValue, giveCount, give, recvValue, recvCount, recv);
        return 0;
    }
    u32 ones[CHAR_MAX_TRANSACT_ITEM_COUNT];
    for (u32 &one : ones)
        one = 1;
    CharMsgSendTransactQuantities(kind, giveValue, giveCount, give, giveQuantities ? giveQuantities : ones,
                                  recvValue, recvCount, recv, recvQuantities ? recvQuantities : ones);
    return 0;
}

void CharCliTransactQuoteRequest(u32 kind) {
    if (Alive())
        CharMsgSendTransactQuoteRequest(kind);
}
void CharCliTransactQuote(u32 kind, u32 flag, u32 giveValue, unsigned giveCount, const u32 *give, u32 recvValue,
                          unsigned recvCount, const u32 *recv) {
    if (Alive())
        CharMsgSendTransactQuote(kind, flag, giveValue, giveCount, give, recvValue, recvCount, recv);
}
// FALSE has two causes: no living character, which leaves no line, and a name the sender would not
// take, which is logged.
BOOL CharCliSetAccountName(u32 kind, const char16_t *name) {
    if (!Alive())
        return FALSE;
    if (!CharMsgSendSetAccountName(kind, name)) {
        LogMsg(LOG_TYPE_ERROR, "CharCliSetAccountName: name too long, not sent");
        return FALSE;
    }
    return TRUE;
}
void CharCliGuildAddService(u32 value1, u32 value2, unsigned count, const u32 *items) {
    if (Alive())
        CharMsgSendGuildAddService(value1, value2, count, items);
}
void CharCliGuildAdjustFaction(u32 value1, u32 value2, u32 value3) {
    if (Alive())
        CharMsgSendGuildAdjustFaction(value1, value2, value3);
}
BOOL CharCliGuildRegister(u32 value, const char16_t *name, const char16_t *tag) {
    if (!Alive())
        return FALSE;
    if (!CharMsgSendGuildRegister(value, name, tag)) {
        LogMsg(LOG_TYPE_ERROR, "CharCliGuildRegister: guild name or tag too long, not sent");
        return FALSE;
    }
    return TRUE;
}
void CharCliGuildTabard(u32 value, const u32 emblem[7]) {
    if (Alive())
        CharMsgSendGuildTabard(value, emblem);
}
void CharCliRequest58(u32 value) {
    if (Alive())
        CharMsgSendRequest58(value);
}
void CharCliRequest59(u32 value) {
    if (Alive())
        CharMsgSendRequest59(value);
}
void CharCliRequest82(u32 value) {
    if (Alive())
        CharMsgSendRequest82(value);
}

// ---- compass, titles, votes and other requests ---------------------------------------------------
void CharCliMinimapDrawPoint(u32 value, const AgentPoint *point) {
    // Points and line ends are sent only from the game map, while CharCliMinimapDrawKnots makes no
    // such check.
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendMinimapDrawPoint(value, point);
}
void CharCliMinimapDrawEnd(const AgentPoint *point) {
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendMinimapDrawEnd(point);
}
void CharCliMinimapDrawKnots(u32 value, unsigned count, const CharKnot *knots) {
    ASSERT(count <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT);
    CharMsgSendMinimapDrawKnots(value, count, knots);
}
void CharCliTitleSelect(u32 title) {
    CharMsgSendTitleSelect(title);
}
void CharCliTitleClear() {
    CharMsgSendTitleClear();
}
BOOL CharCliVote(const char16_t *name, u32 vote) {
    if (vote >= CHAR_VOTES) {
        LogMsg(LOG_TYPE_ERROR, "CharCliVote: vote %u refused", vote);
        return FALSE;
    }
    if (!CharMsgSendVote(name, vote)) {
        LogMsg(LOG_TYPE_ERROR, "CharCliVote: player name too long, not sent");
        return FALSE;
    }
    return TRUE;
}
void CharCliSendPrefBlock(unsigned bytes, const void *data) {
    // The character must exist but may be dead. A block of exactly CHAR_PREFERENCE_BYTES is still
    // sent.
    if (!Controlled())
        return;
    if (bytes > CHAR_PREFERENCE_BYTES) {
        LogMsg(LOG_TYPE_ERROR, "Character preferences not sent: %u bytes is too large", bytes);
        return;
    }
    CharMsgSendPrefBlock(bytes, data);
}
void CharCliRequest39() {
    if (Alive())
        CharMsgSendRequest39();
}
void CharCliRequest40(u32 value) {
    if (Controlled())
        CharMsgSendRequest40(value);
}
void CharCliRequest43(u32 value) {
    // Uses the same message as CharCliRequest43Flag, with the flag fixed at 1.
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendRequest43(value, 1);
}
void CharCliRequest43Flag(u32 value, u32 flag) {
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSendRequest43(value, flag);
}
void CharCliRequest31(u32 value) {
    CharMsgSendRequest31(value);
}
void CharCliRequest32(AgentId agent, u32 value) {
    CharMsgSendRequest32(agent, value);
}
void CharCliRequest33(AgentId agent, u32 value) {
    CharMsgSendRequest33(agent, value);
}

// The call-outs name agents and skills the server reported: one outside the tables is refused
// with a line rather than sent back.
namespace {
bool CalloutAgentOk(const char *command, AgentId agent) {
    // Agent 0 means no agent and is refused along with ids at or above the limit.
    if (agent && agent < AGENT_ID_LIMIT)
        return true;
    LogMsg(LOG_TYPE_ERROR, "%s: agent %u refused", command, agent);
    return false;
}
}  // namespace

void CharCliCalloutEffect(AgentId agent, u32 skillId) {
    // __func__ is taken here and not in the helper, so the logged line names the command that was
    // called.
    if (!CalloutAgentOk(__func__, agent))
        return;
    if (skillId >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "%s: skill %u refused", __func__, skillId);
        return;
    }
    // The same message as CharCliRequest33, which sends its arguments without these checks.
    CharMsgSendRequest33(agent, skillId);
}

void CharCliCalloutUpkeep(AgentId sourceAgent, u32 buffId) {
    if (CalloutAgentOk(__func__, sourceAgent))
        CharMsgSendRequest32(sourceAgent, buffId);
}

// Goes through CharCliRequest40 and so needs a controlled character, dead or alive.
void CharCliBuffDrop(u32 buffId) {
    CharCliRequest40(buffId);
}
void CharCliRequest35(AgentId agent, u32 value) {
    CharMsgSendRequest35(agent, value);
}
void CharCliRequest36(AgentId agent, u32 value1, u32 value2) {
    CharMsgSendRequest36(agent, value1, value2);
}
void CharCliRequest46(u32 value) {
    CharMsgSendRequest46(value);
}
void CharCliRequest65(AgentId agent) {
    CharMsgSendRequest65(agent);
}
void CharCliRequest66(u32 value) {
    CharMsgSendRequest66(value);
}
void CharCliRequest67(u32 value) {
    CharMsgSendRequest67(value);
}
void CharCliRequest84(u32 value) {
    CharMsgSendRequest84(value);
}
void CharCliRequest86(u32 value1, u32 value2) {
    CharMsgSendRequest86(value1, value2);
}
void CharCliRequest89() {
    CharMsgSendRequest89();
}
void CharCliRequest90(u32 value) {
    CharMsgSendRequest90(value);
}
void CharCliRequest95(u32 value1, u32 value2) {
    CharMsgSendRequest95(value1, value2);
}
// Sends the same message as CharCliRequest95, with the chapter first and the profession second.
void CharCliCreateSetProfession(u32 chapter, u32 profession) {
    CharMsgSendRequest95(chapter, profession);
}
