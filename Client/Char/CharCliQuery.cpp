// The character client's queries.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharStore.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Answers questions about agents, players, quests, titles and skills from the client context and
// the agents' CChar objects. Small helpers do the lookups and range checks, and missing data comes
// back as null, 0, an empty text or a shared zeroed class record, in some cases with a logged
// line. The enumerating functions keep their place in an index owned by the caller, which they
// move past the entry they return. Many results point straight into the context's tables, so they
// are to be read and not kept across changes to those tables. The last part mostly hands its
// arguments on to the skill, attribute, pet and score components.
constexpr u32 TEXT_UNKNOWN_AGENT = 3;
constexpr u32 SOURCE_RECENT_MS = 2500;
// Given out wherever class data is missing, so that callers can read any of the eight words
// without a null test and find 0.
const CharCliClassData s_noClass = {};

// The agent's character object, null for an agent that is no character.
CChar *Char(AgentId agent) {
    u32 def = 0;
    void *object = nullptr;
    // The object is a CChar only for this agent definition. The cast below depends on this test,
    // because other agents may carry objects of another type.
    if (!AgentGetDef(agent, &def, &object) || def != VY_AGENTDEF_CHAR)
        return nullptr;
    return (CChar *)object;
}

// The agent's character object; a query about an agent that is no character is logged.
CChar *AskedChar(const char *query, AgentId agent) {
    CChar *c = Char(agent);
    if (!c)
        LogMsg(LOG_TYPE_ERROR, "%s: agent %u is no character", query, agent);
    return c;
}

// The agent-table record without growing the table.
const CharCliAgentInfo *Info(CharCliContext *context, AgentId agent) {
    // Only the range is checked. The table grows with zeroed records, so a record in range may
    // never have been filled, and callers still test the field they need.
    return agent < context->agentInfo.Count() ? &context->agentInfo[agent] : nullptr;
}

// Looks the player up by number and checks only the range, so the record it returns may still hold
// a null name.
const CharCliPlayer *PlayerIn(CharCliContext *context, u32 playerId) {
    return playerId < context->players.Count() ? &context->players[playerId] : nullptr;
}

// Never returns null: an unknown class gives the zeroed record instead.
const CharCliClassData *ClassOrNone(CharCliContext *context, u32 classId) {
    const CharCliClassData *data = CharCliClassGetData(context, classId);
    return data ? data : &s_noClass;
}

// A nonzero override takes the place of the character's own class. Queries that want the original
// read m_class directly.
u32 ClassOf(const CChar *c) {
    return c->m_classOverride ? c->m_classOverride : c->m_class;
}

// Bit 37 is bit 5 of word 1. A bit beyond the last word reads as clear, since the lists may be
// shorter than the ids asked about.
bool BitSet(const TArray<u32> &bits, u32 bit) {
    return (bit >> 5) < bits.Count() && (bits[bit >> 5] >> (bit & 31)) & 1;
}

}  // namespace

// ---- agents --------------------------------------------------------------------------------------
CharCliMonsterDisplay *CharCliMonsterDisplayFind(CharCliContext *context, AgentId agent, unsigned *index) {
    TArray<CharCliMonsterDisplay> &list = context->monsterDisplay;
    // A binary search, which needs the list kept in ascending order of agent id.
    CharCliMonsterDisplay *it = std::lower_bound(list.begin(), list.end(), agent,
                                                 [](const CharCliMonsterDisplay &d, u32 a) { return d.agent < a; });
    // Set even when the agent is not found. It is then the place where a new record would have to
    // go to keep the order.
    if (index)
        *index = (unsigned)(it - list.begin());
    return it != list.end() && it->agent == agent ? it : nullptr;
}

// Tries the most specific source first: the own coded name, the name in the agent's info record,
// the hero's name, and last the name of its player or monster class. If none has a name, the text
// for an unknown agent is returned.
const char16_t *CharCliAgentGetName(AgentId agent) {
    CharCliContext *context = CharCliGetContext();
    // The test for 0 keeps an empty agent id from matching when no character is controlled.
    if (agent && agent == CharCliAgentGetControlled() && context->ownCharNameCoded)
        return context->ownCharNameCoded;
    if (const CharCliAgentInfo *info = Info(context, agent); info && info->name)
        return info->name;
    if (const CharCliHero *hero = CharCliHeroGetByAgent(agent)) {
        const HeroConst *constant = ConstHeroGet(hero->hero);
        // A hero without a constant record falls through to the class name instead of ending here.
        if (constant)
            return TextEncodeId(constant->nameText);
    }
    CChar *c = Char(agent);
    if (!c)
        return TextEncodeId(TEXT_UNKNOWN_AGENT);
    // Without its base bits a class id is a plain number, an index for the player or monster
    // lookup. m_class is used and not the override, so a changed class does not change the name.
    u32 index = c->m_class & ~CHAR_CLASS_BASE_MASK;
    const char16_t *name = nullptr;
    if (CharClassIsPlayer(c->m_class)) {
        if (const CharCliPlayer *player = PlayerIn(context, index))
            name = player->name;
    } else if (const CharCliMonsterClass *monster = CharCliMonsterClassFind(context, index)) {
        name = monster->name;
    }
    return name ? name : TextEncodeId(TEXT_UNKNOWN_AGENT);
}

const CharCliClassData *CharCliAgentGetClassData(AgentId agent) {
    const CChar *c = AskedChar("CharCliAgentGetClassData", agent);
    return c ? ClassOrNone(CharCliGetContext(), ClassOf(c)) : &s_noClass;
}

// Reads the character's own class and ignores any override, where CharCliAgentGetClassData prefers
// the override.
const CharCliClassData *CharCliAgentGetBaseClassData(AgentId agent) {
    const CChar *c = AskedChar("CharCliAgentGetBaseClassData", agent);
    return c ? ClassOrNone(CharCliGetContext(), c->m_class) : &s_noClass;
}

const CharCliClassData *CharCliClassGetData(u32 classId) {
    u32 base = classId & CHAR_CLASS_BASE_MASK;
    // A class id must carry the monster or the player base. Anything else is logged and gets the
    // zeroed record.
    if (base != CHAR_CLASS_MONSTER_BASE && base != CHAR_CLASS_PLAYER_BASE) {
        LogMsg(LOG_TYPE_ERROR, "CharCliClassGetData: class 0x%x of no base", classId);
        return &s_noClass;
    }
    return ClassOrNone(CharCliGetContext(), classId);
}

u32 CharCliAgentGetModelValue(AgentId agent) {
    const CChar *c = AskedChar("CharCliAgentGetModelValue", agent);
    if (!c)
        return 0;
    CharCliContext *context = CharCliGetContext();
    u32 classId = ClassOf(c);
    // Players take the value from their class data, whatever the agent's info record says.
    if (CharClassIsPlayer(classId))
        return ClassOrNone(context, classId)->words[2];
    const CharCliAgentInfo *info = Info(context, agent);
    // The agent's own value counts only if its top byte is nonzero: 0x01000000 is used, while
    // 0x00123456 falls back to the class data.
    if (info && (info->modelValue >> 24))
        return info->modelValue;
    return ClassOrNone(context, classId)->words[2];
}

u32 CharCliAgentGetLevel(AgentId agent) {
    const CharCliAgentInfo *info = Info(CharCliGetContext(), agent);
    // A level of 0 means none was recorded for this agent, so the class data decides. For an agent
    // that is no character, that path logs a line and gives 0.
    if (info && info->level)
        return info->level;
    return CharCliAgentGetClassData(agent)->words[7];
}

u32 CharCliAgentGetCompositeModel(AgentId agent) {
    const CharCliAgentInfo *info = Info(CharCliGetContext(), agent);
    return info ? info->compositeFile : 0;
}

u32 CharCliAgentGetCompositePart(AgentId agent, u32 id) {
    // partFiles has five entries, so a larger id is a caller's error. An agent without an info
    // record simply gives 0.
    ASSERT(id < 5);
    const CharCliAgentInfo *info = Info(CharCliGetContext(), agent);
    return info ? info->partFiles[id] : 0;
}

u32 CharCliAgentGetCompositeColor(AgentId agent, u32 id) {
    ASSERT(id < 5);
    const CharCliAgentInfo *info = Info(CharCliGetContext(), agent);
    return info ? info->partColors[id] : 0;
}

// Steps through the parts of a monster class, one per call. The caller starts *index at 0 and
// passes it back unchanged; players and classes without a part list end at once.
BOOL CharCliCharacterEnumCompositeData(AgentId agent, unsigned *index, u32 *part) {
    const CChar *c = AskedChar("CharCliCharacterEnumCompositeData", agent);
    if (!c)
        return FALSE;
    u32 classId = ClassOf(c);
    if (CharClassIsPlayer(classId))
        return FALSE;
    const CharCliMonsterClass *monster = CharCliMonsterClassFind(CharCliGetContext(), classId & ~CHAR_CLASS_BASE_MASK);
    if (!monster || !monster->parts)
        return FALSE;
    while (*index < monster->parts->Count()) {
        unsigned i = (*index)++;
        // A set bit in the character's mask hides that part. With a mask of 0x2 and three parts,
        // the calls return parts 0 and 2, and the index moves past part 1 unseen. The bit number
        // repeats after 31.
        if (!(c->m_partMask & (1u << (i & 31)))) {
            *part = (*monster->parts)[i];
            return TRUE;
        }
    }
    return FALSE;
}

u32 CharCliAgentGetBundle(AgentId agent) {
    // Uses Char and not AskedChar, so asking about an agent that is no character gives 0 without a
    // logged line.
    const CChar *c = Char(agent);
    return c && c->m_heldItemType == 6 ? c->m_equip[0] : 0;
}

u32 CharCliAgentGetEquippedItem(AgentId agent, u32 slot) {
    // Callers number the slots in another order than m_equip: slot 3, for example, reads
    // m_equip[4]. Each index from 0 to 8 appears once, so no two slots share an item.
    static const u8 s_serverSlot[9] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
    ASSERT(slot < arrsize(s_serverSlot));
    const CChar *c = AskedChar("CharCliAgentGetEquippedItem", agent);
    return c ? c->m_equip[s_serverSlot[slot]] : 0;
}

BOOL CharCliAgentHasDisplay(AgentId agent) {
    return CharCliMonsterDisplayFind(CharCliGetContext(), agent, nullptr) ? TRUE : FALSE;
}

const CharCliClassData *CharCliAgentGetDisplay(AgentId agent) {
    CharCliContext *context = CharCliGetContext();
    const CharCliMonsterDisplay *display = CharCliMonsterDisplayFind(context, agent, nullptr);
    // Null means the agent has no display record at all. A record with a class that is no monster
    // gives the zeroed class data instead, so callers can tell the two apart.
    if (!display)
        return nullptr;
    bool monster = (display->classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE;
    return monster ? ClassOrNone(context, display->classId) : &s_noClass;
}

u32 CharCliAgentGetProfPrimary(AgentId agent) {
    return ProfessionGetPrimary(agent);
}

u32 CharCliAgentGetProfSecondary(AgentId agent) {
    return ProfessionGetSecondary(agent);
}

u32 CharCliAgentGetProfMask(AgentId agent) {
    return ProfessionGetSecondaryBits(agent);
}

BOOL CharCliAgentTestTarget(u32 targetType, AgentId agent) {
    // No agent, or one that is no character, is no target.
    const CChar *t = agent ? Char(agent) : nullptr;
    if (!t)
        return FALSE;
    CharCliContext *context = CharCliGetContext();
    AgentId controlled = CharCliAgentGetControlled();
    // Every target type needs a controlled character, even those whose test does not compare the
    // agent with it.
    if (!controlled || !Char(controlled))
        return FALSE;
    bool self = agent == controlled;
    bool dead = t->IsDead();
    int allegiance = CharCliAgentGetAllegiance(agent);
    // Everything that is not an enemy counts as friendly here, the controlled character included
    // unless a case rules it out.
    bool friendly = allegiance != CHAR_ALLEGIANCE_ENEMY;
    // Taken from the agent's own class, so an override does not change which targets it is valid
    // for.
    u32 flags = ClassOrNone(context, t->m_class)->words[4];
    bool player = t->IsPlayer();
    // Each case combines the facts gathered above. A type with no case, such as 17, leaves the
    // switch and is logged as refused.
    switch (targetType) {
        case 0: return !dead && self;
        case 1: return !dead;
        case 2: return !dead && !self;
        case 3: return friendly && !dead;
        case 4: return friendly && !dead && !self;
        case 5:
        case 16: return !friendly && !dead;
        // A dead party member other than oneself. Players are looked up by player number and all
        // others by agent id.
        case 6: {
            if (!dead || self)
                return FALSE;
            if (player)
                return PartyCliFindMemberByPlayer(0, t->m_class & ~CHAR_CLASS_BASE_MASK) != nullptr;
            return PartyCliFindMemberByAgent(0, agent) != nullptr;
        }
        case 7: {
            // The pet table holds the pets of the player's own agents.
            CharPet pet;
            return dead && PetGet(agent, &pet);
        }
        case 8:
        // Known types that never accept a target. They return here so that they do not reach the
        // error line below.
        case 10: return FALSE;
        case 9: return !dead && (flags & 0x200);
        // Besides being dead, the agent must have status bit 0x4 clear and class flag 0x8 set.
        case 11: return dead && !(t->m_status & 0x4) && (flags & 0x8);
        case 12: return !dead && player;
        case 13: return !dead && player && !self;
        case 14: return friendly && !dead && (flags & 0x100);
        case 15: return friendly && dead && !self;
        case 18: return friendly && !dead && (flags & 0x4000);
        case 19: return !dead && (flags & 0x4000);
    }
    LogMsg(LOG_TYPE_ERROR, "CharCliAgentTestTarget: target type %u refused", targetType);
    return FALSE;
}

// ---- players -------------------------------------------------------------------------------------
AgentId CharCliPlayerGetAgent(u32 playerId) {
    // Expects a bare player number. A class id that still carries its base bits must be stripped
    // by the caller first.
    ASSERT(!(playerId & CHAR_CLASS_BASE_MASK));
    CharCliPlayer *player = CharCliPlayerGet(CharCliGetContext(), playerId);
    return player ? player->agent : 0;
}

const CharCliClassData *CharCliPlayerGetClassData(u32 playerId) {
    ASSERT(!(playerId & CHAR_CLASS_BASE_MASK));
    CharCliPlayer *player = CharCliPlayerGet(CharCliGetContext(), playerId);
    return player ? &player->data : &s_noClass;
}

const char16_t *CharCliPlayerGetName(u32 playerId) {
    CharCliContext *context = CharCliGetContext();
    // The own player's name comes from the context if the coded form is there. Otherwise, and for
    // all others, the player table is used, and the result may be null.
    if (playerId && playerId == MissionCliGetPlayerId() && context->ownCharNameCoded)
        return context->ownCharNameCoded;
    const CharCliPlayer *player = PlayerIn(context, playerId);
    return player ? player->name : nullptr;
}

const char16_t *CharCliPlayerGetPlainName(u32 playerId) {
    const CharCliPlayer *player = PlayerIn(CharCliGetContext(), playerId);
    return player ? player->plainName : nullptr;
}

// Returns the same text as CharCliPlayerGetPlainName.
const char16_t *CharCliPlayerGetAccountNameAlt(u32 playerId) {
    return CharCliPlayerGetPlainName(playerId);
}

u32 CharCliPlayerFindByPlainName(const char16_t *name) {
    if (!name)
        return 0;
    const TArray<CharCliPlayer> &players = CharCliGetContext()->players;
    // Starts at 1, because 0 is the answer for no match. If two players share a plain name, the
    // lower number wins.
    for (u32 id = 1; id < players.Count(); ++id)
        if (players[id].plainName && !StrCmp(players[id].plainName, name))
            return id;
    return 0;
}

u32 CharCliPlayerGetTitle(u32 playerId) {
    const CharCliPlayer *player = PlayerIn(CharCliGetContext(), playerId);
    return player ? player->title : 0;
}

const u32 *CharCliPlayerGetLinkedPair(u32 playerId) {
    static const u32 s_none[2] = {};
    CharCliContext *context = CharCliGetContext();
    const CharCliPlayer *player = PlayerIn(context, playerId);
    // Follows the link one step only. An unknown player or an unknown linked player gives a pair
    // of zeros.
    const CharCliPlayer *leader = player ? PlayerIn(context, player->linkedPlayer) : nullptr;
    // The caller reads two words through a pointer to groupId, so groupValue has to follow it
    // directly. The build fails if someone moves the fields apart.
    static_assert(offsetof(CharCliPlayer, groupValue) == offsetof(CharCliPlayer, groupId) + 4);
    return leader ? &leader->groupId : s_none;
}

BOOL CharCliIsPvpCharacter() {
    u32 own = MissionCliGetPlayerId();
    // Without an own player number, or with one that carries base bits, there is no table record
    // to look at.
    if (!own || (own & CHAR_CLASS_BASE_MASK))
        return FALSE;
    const CharCliPlayer *player = PlayerIn(CharCliGetContext(), own);
    return player && (player->data.words[4] & 0x800) ? TRUE : FALSE;
}

// ---- the own character ---------------------------------------------------------------------------
u32 CharCliGetStat(u32 stat) {
    CharCliContext *context = CharCliGetContext();
    ASSERT(stat < arrsize(context->stat));
    // Each stat keeps two values, and this gives the announced one. A value that is still only
    // pending is not visible here.
    return context->stat[stat].announced;
}

u32 CharCliCompareFactionStats() {
    u32 a = CharCliGetStat(1), b = CharCliGetStat(3);
    // Equal stats give 4, a larger stat 3 gives 1 and a larger stat 1 gives 0. With 500 in stat 1
    // and 300 in stat 3 the answer is 0, so 0 is a real result here and not a failure.
    return a == b ? 4 : b > a ? 1 : 0;
}

u32 CharCliGetFactionValue0() { return CharCliGetContext()->factionValues[0]; }
u32 CharCliGetFactionValue1() { return CharCliGetContext()->factionValues[1]; }
u32 CharCliGetFactionValue2() { return CharCliGetContext()->factionValues[2]; }
u32 CharCliGetFactionValue3() { return CharCliGetContext()->factionValues[3]; }

BOOL CharCliTestVisibility(u32 vis) {
    ASSERT(vis < CHAR_STATS_VIS);
    return (CharCliGetContext()->visibilityFlags >> vis) & 1;
}

u32 CharCliGetVisibilityFlags() {
    return CharCliGetContext()->visibilityFlags;
}

const CharCliAccountName *CharCliGetAccountNameData() {
    return CharCliGetContext()->acctNameData;
}

const char16_t *CharCliGetOwnName() {
    return CharCliGetContext()->ownCharName;
}

void CharCliGetPartyFlag(u32 out[4]) {
    CharCliContext *context = CharCliGetContext();
    // The first two words receive the bit patterns of two floats and the last two are plain
    // integers. Callers must read the first pair back as floats.
    std::memcpy(out, context->partyFlag, 8);
    out[2] = context->partyFlagValues[0];
    out[3] = context->partyFlagValues[1];
}

u32 CharCliGetPartyFormationValue() { return CharCliGetContext()->partyFormation; }
u32 CharCliGetGameValue() { return CharCliGetContext()->gameScreenValue; }
u32 CharCliGetObservedAgent() { return CharCliGetContext()->observedAgent; }
u32 CharCliGetStatusValue0() { return CharCliGetContext()->statusPair[0]; }
u32 CharCliGetStatusValue1() { return CharCliGetContext()->statusPair[1]; }
u32 CharCliGetClientFlags() { return CharCliGetContext()->clientFlags; }
u32 CharCliGetPlayerTeamToken() { return CharCliGetContext()->playerTeamToken; }

float *CharCliGetControlledFacing(float out[2]) {
    const CChar *c = CharCliGetContext()->playerControlledChar;
    // Reads m_dir and not m_facingDir. Without a controlled character both values are 0, so out is
    // always filled.
    out[0] = c ? c->m_dir[0] : 0;
    out[1] = c ? c->m_dir[1] : 0;
    return out;
}

BOOL CharCliIsControlledFrozen() {
    const CChar *c = CharCliGetContext()->playerControlledChar;
    return c && (c->m_flags & CChar::FLAG_FROZEN) ? TRUE : FALSE;
}

BOOL CharCliControlledSourceIsRecent() {
    const CChar *c = CharCliGetContext()->playerControlledChar;
    // A time of 0 means no source has been noted. An age of 2499 still counts as recent and 2500
    // does not.
    return c && c->m_sourceMs && AgentGetTime() - c->m_sourceMs < SOURCE_RECENT_MS ? TRUE : FALSE;
}

void CharCliSetCameraInside(BOOL inside) {
    CChar *c = CharCliGetContext()->playerControlledChar;
    if (!c)
        return;
    // Only this one bit changes, so the rest of m_moveState is kept. The state belongs to the
    // character, so a newly controlled one brings its own.
    if (inside)
        c->m_moveState |= CChar::MOVE_STATE_CAMERA_INSIDE;
    else
        c->m_moveState &= ~CChar::MOVE_STATE_CAMERA_INSIDE;
}

BOOL CharCliIsCameraInside() {
    const CChar *c = CharCliGetContext()->playerControlledChar;
    return c && (c->m_moveState & CChar::MOVE_STATE_CAMERA_INSIDE) ? TRUE : FALSE;
}

// ---- lists ---------------------------------------------------------------------------------------
AgentId CharCliHenchmanEnum(unsigned *index) {
    const TArray<u32> &henchmen = CharCliGetContext()->henchmen;
    // The index moves only when an entry is returned. After the end, further calls keep giving 0.
    return *index < henchmen.Count() ? henchmen[(*index)++] : 0;
}

u32 CharCliEffectPairGet(u32 id) {
    // An absent id gives 0, which cannot be told apart from a stored value of 0.
    for (const CharCliIdValue &pair : CharCliGetContext()->effectPairs)
        if (pair.id == id)
            return pair.value;
    return 0;
}

u32 CharCliMissionTestModeA(u32 bit) {
    CharCliContext *context = CharCliGetContext();
    // The first list adds 2 and the second adds 1, so a bit set in both gives 3.
    // CharCliMissionTestModeB does the same with the next two lists.
    return (BitSet(context->missionBits[0], bit) ? 2 : 0) | (BitSet(context->missionBits[1], bit) ? 1 : 0);
}

u32 CharCliMissionTestModeB(u32 bit) {
    CharCliContext *context = CharCliGetContext();
    return (BitSet(context->missionBits[2], bit) ? 2 : 0) | (BitSet(context->missionBits[3], bit) ? 1 : 0);
}

u32 CharCliTitleGetValue(u32 index) {
    const TArray<CharCliTitle> &titles = CharCliGetContext()->titles;
    return index < titles.Count() ? titles[index].current : 0;
}

// ---- quests, maps, titles ------------------------------------------------------------------------
namespace {

constexpr u32 NONE = (u32)-1;
constexpr u32 TEXT_TITLE_VALUE_TENTHS = 33145;
constexpr u32 TEXT_TITLE_VALUE = 4;
constexpr u32 TEXT_TITLE_WITH_VALUE = 33146;
constexpr u32 TEXT_TITLE_FLAGGED = 10, TEXT_TITLE_PLAIN = 11;

// Turns a missing text into an empty one, so that callers and text parameters never receive null
// from it.
const char16_t *OrEmpty(const char16_t *text) {
    return text ? text : u"";
}

// Walks the whole list, so unlike ListedQuest among the commands it does not depend on the order
// of the ids.
const CharCliQuest *Quest(u32 quest, const char *query) {
    for (const CharCliQuest &q : CharCliGetContext()->challengeSortArray)
        if (q.id == quest)
            return &q;
    LogMsg(LOG_TYPE_ERROR, "%s: quest %u is not listed", query, quest);
    return nullptr;
}

const CharCliTitleTier *Tier(u32 index) {
    const TArray<CharCliTitleTier> &tiers = CharCliGetContext()->titleTiers;
    return index < tiers.Count() ? &tiers[index] : nullptr;
}

}  // namespace

u32 CharCliChallengeEnum(unsigned *index) {
    const TArray<CharCliQuest> &quests = CharCliGetContext()->challengeSortArray;
    // The end is marked with all bits set and not with 0, so a quest with id 0 can still be
    // returned.
    return *index < quests.Count() ? quests[(*index)++].id : NONE;
}

void CharCliChallengeGetText(u32 quest, CharCliQuestText *out) {
    // An unlisted quest is logged, but out is filled all the same, with empty texts and flags of
    // 0.
    const CharCliQuest *q = Quest(quest, "CharCliChallengeGetText");
    *out = {OrEmpty(q ? q->name : nullptr), OrEmpty(q ? q->description : nullptr), q ? q->flags : 0};
}

BOOL CharCliChallengeGetDesc(u32 quest, CharCliQuestDesc *out) {
    const CharCliQuest *q = Quest(quest, "CharCliChallengeGetDesc");
    // Bit 0 of the flags must be set for the details to be given. On FALSE out is left as it was,
    // so callers have to check the result.
    if (!q || !(q->flags & 1))
        return FALSE;
    *out = {OrEmpty(q->text2), OrEmpty(q->description2), OrEmpty(q->text3), q->value};
    return TRUE;
}

// Any of the three outputs may be null. Those given are filled even when the result is FALSE.
BOOL CharCliChallengeGetActive(u32 *id, AgentPoint *marker, u32 *mission) {
    const CharCliContext *context = CharCliGetContext();
    const CharCliQuest *active = nullptr;
    for (const CharCliQuest &q : context->challengeSortArray)
        if (q.id == context->activeQuest)
            active = &q;
    const float inf = INFINITY;
    if (id)
        *id = active ? active->id : 0;
    // With no active quest the marker gets infinite coordinates, which CharCliChallengeSetActive
    // also treats as no marker.
    if (marker)
        *marker = active ? active->marker : AgentPoint{inf, inf, 0, nullptr};
    if (mission)
        *mission = active ? active->mission : MISSION_NONE;
    return active ? TRUE : FALSE;
}

u32 CharCliQuestLogEnum(unsigned *index) {
    const TArray<CharCliQuestLogEntry> &log = CharCliGetContext()->questLog;
    return *index < log.Count() ? log[(*index)++].id : NONE;
}

void CharCliQuestLogEntryGet(u32 id, CharCliTextValue *out) {
    for (const CharCliQuestLogEntry &e : CharCliGetContext()->questLog) {
        if (e.id == id) {
            *out = {OrEmpty(e.text), e.value};
            return;
        }
    }
    // Reached only when no entry matched. The caller still gets a usable empty text and a value of
    // 0.
    LogMsg(LOG_TYPE_ERROR, "CharCliQuestLogEntryGet: entry %u is not in the log", id);
    *out = {u"", 0};
}

BOOL CharCliLabelTextEnum(unsigned *index, CharCliTextValue *out) {
    const TArray<CharCliValueText> &labels = CharCliGetContext()->labels;
    if (*index >= labels.Count()) {
        *out = {nullptr, 0};
        return FALSE;
    }
    // The text is passed on as stored, without OrEmpty, so it can be null although the call
    // returns TRUE.
    const CharCliValueText &label = labels[(*index)++];
    *out = {label.text, label.value};
    return TRUE;
}

const TArray<u32> *CharCliGetIdList() {
    return &CharCliGetContext()->completedChallenges;
}

BOOL CharCliMarkerEnum(unsigned *index, CharCliMarker *out) {
    const TArray<CharCliMarker> &markers = CharCliGetContext()->markers;
    while (*index < markers.Count()) {
        const CharCliMarker &m = markers[(*index)++];
        // Slots with id 0 are empty and are skipped. The copy handed out still shares its text
        // pointer with the context, so the caller must not free it.
        if (m.id) {
            *out = m;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CharCliMarkerGet(u32 markerId, CharCliMarker *out) {
    const TArray<CharCliMarker> &markers = CharCliGetContext()->markers;
    // The marker id is also its place in the table, so no search is needed. An empty slot is
    // treated like an id out of range: out is cleared and FALSE returned.
    if (markerId < markers.Count() && markers[markerId].id) {
        *out = markers[markerId];
        return TRUE;
    }
    *out = {};
    return FALSE;
}

const TArray<u32> *CharCliGetMissionBitsA1() { return &CharCliGetContext()->missionBits[0]; }
const TArray<u32> *CharCliGetMissionBitsA2() { return &CharCliGetContext()->missionBits[1]; }
const TArray<u32> *CharCliGetMissionBitsB1() { return &CharCliGetContext()->missionBits[2]; }
const TArray<u32> *CharCliGetMissionBitsB2() { return &CharCliGetContext()->missionBits[3]; }
const TArray<u32> *CharCliGetMissionBitsC() { return &CharCliGetContext()->missionBits[4]; }
const TArray<u32> *CharCliGetMissionBitsD() { return &CharCliGetContext()->sixthBits; }

u32 CharCliTitleEnum(unsigned *index) {
    const TArray<CharCliTitle> &titles = CharCliGetContext()->titles;
    while (*index < titles.Count()) {
        u32 i = (*index)++;
        // Titles whose current value is 0 are passed over. With values 0, 5, 0, 2 the calls return
        // 1, then 3, then NONE.
        if (titles[i].current)
            return i;
    }
    return NONE;
}

// Returns any title inside the table, including those with a current value of 0 that
// CharCliTitleEnum passes over.
const CharCliTitle *CharCliTitleGet(u32 index) {
    const TArray<CharCliTitle> &titles = CharCliGetContext()->titles;
    return index < titles.Count() ? &titles[index] : nullptr;
}

const char16_t *CharCliTitleGetName(u32 index) {
    const CharCliTitle *title = CharCliTitleGet(index);
    return title ? title->name : nullptr;
}

const char16_t *CharCliTitleGetText2(u32 index) {
    const CharCliTitle *title = CharCliTitleGet(index);
    return title ? title->text : nullptr;
}

const CharCliTitleTier *CharCliTitleTierGet(u32 index) {
    return Tier(index);
}

const char16_t *CharCliFormatTitleValue(u32 flags, u32 value) {
    // Bit 0 of the flags says that the value is held in tenths: 125 is passed to the text as 12
    // and 5. Otherwise the number is used whole.
    if (flags & 1)
        return TextEncode(TEXT_TITLE_VALUE_TENTHS, TEXT_PARAM_NUM_1, value / 10, TEXT_PARAM_NUM_2, value % 10, 0);
    return TextEncode(TEXT_TITLE_VALUE, TEXT_PARAM_NUM_1, value, 0);
}

const char16_t *CharCliTitleGetText(u32 tier, u32 flag, BOOL withValue) {
    const CharCliTitleTier *t = Tier(tier);
    if (!t)
        return nullptr;
    // Without the value the stored name is returned directly, flag is ignored, and the result may
    // be null.
    if (!withValue)
        return t->name;
    const char16_t *head = TextEncodeId(flag ? TEXT_TITLE_FLAGGED : TEXT_TITLE_PLAIN);
    const char16_t *value = CharCliFormatTitleValue(t->flags, t->value);
    // Joins the head chosen by flag with a text that takes the tier's name and its formatted
    // value. A tier without a name puts an empty text in that place.
    return TextConcat(head, TEXT_TITLE_WITH_VALUE, TEXT_PARAM_CODED_1, OrEmpty(t->name), TEXT_PARAM_CODED_2, value, 0);
}

// ---- character data ------------------------------------------------------------------------------
void CharCliExperienceGetSkillBounds(u32 experience, u32 *lo, u32 *hi) {
    CharDataExperienceGetSkillBounds(experience, lo, hi);
}

u32 CharCliGetPurchasePrice(u32 index) {
    return CharDataGetPurchasePrice(index);
}

u32 CharCliAppearanceMake(u32 slot, u32 value) {
    return CharDataAppearanceMake(slot, value);
}

u32 CharCliAppearanceGet(u32 slot, u32 packed) {
    return CharDataAppearanceGet(slot, packed);
}

void CharCliObserveRank() {
    ObserveRank();
}

// ---- forwarded to the client's components --------------------------------------------------------
namespace {

// Skill-bar reads of agent 0 mean something only to a synthetic client.
bool SkillAgentKnown(AgentId agent) {
    return agent || (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

}  // namespace

const AttribEntry *CharCliAttribGet(AgentId agent, u32 attrib) {
    // The number is checked here, so AttribGet is only called from this function with an attribute
    // below CHAR_ATTRIBS.
    if (attrib >= CHAR_ATTRIBS) {
        LogMsg(LOG_TYPE_ERROR, "CharCliAttribGet: attribute %u refused", attrib);
        return nullptr;
    }
    return AttribGet(agent, attrib);
}

const AttribEntry *CharCliAttribEnum(AgentId agent, unsigned *iterator) {
    return AttribEnum(agent, iterator);
}

int CharCliAttribGetPointsAvail(AgentId agent) {
    return AttribGetPointsAvail(agent);
}

u32 CharCliAttribGetPointsExtra(AgentId agent) {
    return AttribGetPointsExtra(agent);
}

u32 CharCliSkillGetHotKey(AgentId agent, u32 hotKey, u32 *skill, u32 *copy) {
    // Both outputs are cleared and a nonzero result given, which CharCliSkillUse also takes from
    // SkillBarGetSkill as a refusal.
    if (!SkillAgentKnown(agent)) {
        *skill = *copy = 0;
        return 1;
    }
    return SkillBarGetSkill(agent, hotKey, skill, copy);
}

u32 CharCliSkillGetAdrenaline(AgentId agent, u32 hotKey) {
    // A refused agent gives 0, the same answer as a slot without adrenaline, and nothing is
    // logged.
    return SkillAgentKnown(agent) ? SkillBarGetAdrenaline(agent, hotKey) : 0;
}

u32 CharCliSkillGetSlotFlag(AgentId agent, u32 hotKey) {
    return SkillAgentKnown(agent) ? SkillBarGetSlotFlag(agent, hotKey) : 0;
}

BOOL CharCliSkillIsPending(AgentId agent, u32 hotKey) {
    return SkillAgentKnown(agent) ? SkillBarIsPending(agent, hotKey) : FALSE;
}

BOOL CharCliSkillIsActive(AgentId agent, u32 hotKey) {
    return SkillAgentKnown(agent) ? SkillBarIsActive(agent, hotKey) : FALSE;
}

u32 CharCliSkillGetRecharge(AgentId agent, u32 hotKey) {
    return SkillAgentKnown(agent) ? SkillBarGetRecharge(agent, hotKey) : 0;
}

BOOL CharCliSkillInventoryEnum(u32 *iterator, u32 *skill, u32 *copies) {
    return SkillInventoryEnum(iterator, skill, copies);
}

u32 CharCliSkillGetCopies(u32 skill) {
    return SkillInventoryGetCopies(skill);
}

BOOL CharCliSkillFindByKeys(u32 key, u32 key2, u32 *index, u32 *skill) {
    *skill = 0;
    // Keys above 0xFF end the search with a line. *index is left alone, while *skill is already 0.
    if (key > 0xFF || key2 > 0xFF) {
        LogMsg(LOG_TYPE_ERROR, "CharCliSkillFindByKeys: keys %u, %u refused", key, key2);
        return FALSE;
    }
    // Wide: an index of 0xFFFFFFFF must not wrap round to the empty skill.
    for (u64 id = u64(*index) + 1; id < SKILLS; ++id) {
        const SkillConst *record = ConstSkillGet((unsigned)id);
        // A skill takes part in the search only when findFlag is 1, and both keys must match in
        // order. As the search starts one past *index, passing 0 begins at skill 1, and each hit
        // is where the next call continues.
        if (record->findFlag == 1 && record->findKeys[0] == key && record->findKeys[1] == key2) {
            *index = *skill = (u32)id;
            return TRUE;
        }
    }
    *index = SKILLS;
    // The index now stands at SKILLS, so calling again with it finds nothing instead of starting
    // over.
    return FALSE;
}

u32 CharCliScoreEnum(u32 *iterator) {
    // The history lives in the context, while the place in it is kept in the caller's iterator.
    return ScoreHistoryEnum(&CharCliGetContext()->scoreState, iterator);
}

void CharCliScoreGetColumn(u32 series, u32 column, TArray<u32> *out) {
    ScoreHistoryGetColumn(&CharCliGetContext()->scoreState, series, column, out);
}

BOOL CharCliPetEnum(unsigned *iterator, CharPet *out) {
    return PetEnum(iterator, out);
}

BOOL CharCliPetGet(AgentId agent, CharPet *out) {
    return PetGet(agent, out);
}
