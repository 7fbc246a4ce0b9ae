// The character client's context: creation with the property context, the reset at the end of a
// connection, the controlled character, the stat announcement and the explored map.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextCoded.h"

namespace {
// Infinity stands for "no position" in partyFlag and lastStopPoint, because zero is an ordinary
// coordinate and could not mark an unset one.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr u32 TEXT_STAT9_CHANGED = 84410;
constexpr u32 CHAT_CHANNEL_STAT = 10;
// The stat index whose change is also reported in chat, beside the UI message that each changed
// stat gets.
constexpr u32 STAT_CAPPED = 9;

// The member pointer picks the field that holds the text, so one helper serves record types that
// name it differently. The texts go first because the records hold plain pointers, which would be
// lost once the array is freed.
template <class T>
void FreeTexts(TArray<T> &array, char16_t *T::*text) {
    for (T &record : array)
        FREE(record.*text);
    array.Free();
}

void FreeQuests(TArray<CharCliQuest> &quests) {
    for (CharCliQuest &q : quests) {
        FREE(q.name);
        FREE(q.text2);
        FREE(q.text3);
        FREE(q.description);
        FREE(q.description2);
    }
    quests.Free();
}

// The name is released with FREE but parts with delete, so whoever fills a record must allocate
// each the matching way.
void FreeMonsterClasses(TArray<CharCliMonsterClass> &classes) {
    for (CharCliMonsterClass &c : classes) {
        FREE(c.name);
        delete c.parts;
    }
    classes.Free();
}

void FreePlayers(TArray<CharCliPlayer> &players) {
    for (CharCliPlayer &p : players) {
        FREE(p.name);
        FREE(p.plainName);
        delete p.members;
    }
    players.Free();
}

void FreeTitles(TArray<CharCliTitle> &titles) {
    for (CharCliTitle &t : titles) {
        FREE(t.name);
        FREE(t.text);
    }
    titles.Free();
}

// The context outlives a reset, so the pointer is cleared here; a later reset or the destruction
// then finds null and skips the block.
void FreeAccountName(CharCliContext *context) {
    if (context->acctNameData) {
        FREE(context->acctNameData->name);
        delete context->acctNameData;
        context->acctNameData = nullptr;
    }
}

// Each sound is stopped while its handle is still open, then the handle is closed. Emptying the
// list keeps a destruction that follows a reset from using closed handles.
void StopSounds(CharCliContext *context) {
    for (HSound sound : context->sounds) {
        SndStop(sound, 500);
        HandleClose(sound);
    }
    context->sounds.Free();
}

void *CreateSlot() {
    return CharCliContextCreate();
}

void DestroySlot(void *state) {
    CharCliContextDestroy((CharCliContext *)state);
}

// Every character's object that can still be controlled.
void ReleaseControlled(CharCliContext *context) {
    // The next link is read after Unbind returns, so Unbind must leave the object alive and in the
    // list.
    for (CChar *c = context->charHead; c; c = c->m_next)
        c->Unbind();
}
}  // namespace

// ---- context -------------------------------------------------------------------------------------
void CharCliRegister() {
    PropRegisterCreate(PROP_SLOT_CHAR, CreateSlot);
    PropRegisterDestroy(PROP_SLOT_CHAR, DestroySlot);
}

// Needs the slot to be filled already; callers use the result without a null check.
CharCliContext *CharCliGetContext() {
    CharCliContext *context = (CharCliContext *)PropGetSlot(PROP_SLOT_CHAR);
    ASSERT(context);
    return context;
}

CharCliContext *CharCliContextCreate() {
    CharCliContext *context = new CharCliContext();
    // These two fields and the stop point have an empty value other than zero, so they are set
    // explicitly both here and in CharCliReset.
    context->partyFlag[0] = context->partyFlag[1] = INF;
    CharCliClearStopPoint(context);
    // Definition 1 is tied to the character creator here, and CharCliAgentGetAllegiance relies on
    // the same number when it casts an agent's object to CChar.
    AgentRegisterDef(1, CharCliCreateChar);
    return context;
}

// Accepts null. The delete loop over charHead ends only if each destroyed object takes itself off
// the list.
void CharCliContextDestroy(CharCliContext *context) {
    if (!context)
        return;
    // The agent engine frees the agents left behind without notifying: their objects go here,
    // while the engine's timer queues still stand.
    while (context->charHead)
        delete context->charHead;
    FreeAccountName(context);
    FreeTexts(context->labels, &CharCliValueText::text);
    FreeQuests(context->challengeSortArray);
    FreeTexts(context->questLog, &CharCliQuestLogEntry::text);
    FREE(context->ownCharName);
    FREE(context->ownCharNameCoded);
    StopSounds(context);
    FreeTexts(context->agentInfo, &CharCliAgentInfo::name);
    FreeTexts(context->markers, &CharCliMarker::text);
    FreeMonsterClasses(context->monsterClasses);
    FreePlayers(context->players);
    FreeTitles(context->titles);
    FreeTexts(context->titleTiers, &CharCliTitleTier::name);
    delete context;
}

// Empties the context in place instead of replacing it, so the slot keeps the same pointer.
// Character objects are only unbound here; deleting the ones left over is up to
// CharCliContextDestroy.
void CharCliReset() {
    CharCliContext *context = CharCliGetContext();
    FreeAccountName(context);
    context->chatText.Free();
    context->npcText.Free();
    context->accumIntList[0].Free();
    context->accumIntList[1].Free();
    context->accumMapInitData.Free();
    context->accumMapInitDims = {};
    context->accumMapInitOffset = 0;
    context->medals.Free();
    context->scoreHistory.Free();
    context->agentPools.Free();
    context->monsterDisplay.Free();
    context->partyFlag[0] = context->partyFlag[1] = INF;
    FreeTexts(context->labels, &CharCliValueText::text);
    context->buffStore.clear();
    // No quest: 0 may name a quest the next connection lists.
    context->activeQuest = (u32)-1;
    FreeQuests(context->challengeSortArray);
    context->clientFlags = 0;
    context->prefetch.Free();
    // The third emote parameter and the fourth faction value outlive the connection.
    context->emoteParams[0] = context->emoteParams[1] = 0;
    context->emoteParams[3] = context->emoteParams[4] = 0;
    CharCliQuestLogClear(context);
    context->henchmen.Free();
    context->heroes.Free();
    context->heroPool.Free();
    context->effectPairs.Free();
    context->morale.Free();
    context->pendingSourceValue = 0;
    // An announcement that was already scheduled still calls CharCliStatFlushCallback later; the
    // zero makes that call return at once.
    context->pendingStat = 0;
    context->ownPlayerId = 0;
    ReleaseControlled(context);
    context->playerControlledChar = nullptr;
    context->partyFormation = 0;
    context->gameScreenValue = 0;
    FREE(context->ownCharName);
    // The context lives on, so the freed name must be nulled or the next reset would free it
    // twice.
    context->ownCharName = nullptr;
    FREE(context->ownCharNameCoded);
    context->ownCharNameCoded = nullptr;
    CharCliClearStopPoint(context);
    context->observedAgent = 0;
    context->playerTeamToken = 0;
    StopSounds(context);
    // Zeroing makes pending and announced equal for every stat, so the next connection starts with
    // nothing to announce.
    memset(context->stat, 0, sizeof(context->stat));
    context->visibilityFlags = 0;
    context->factionValues[0] = context->factionValues[1] = context->factionValues[2] = 0;
    FreeTexts(context->agentInfo, &CharCliAgentInfo::name);
    FreeTexts(context->markers, &CharCliMarker::text);
    FreeMonsterClasses(context->monsterClasses);
    FreePlayers(context->players);
    FreeTitles(context->titles);
    context->statusPair[0] = context->statusPair[1] = 0;
    CharSkillsReset(context);
}

void CharCliClearStopPoint(CharCliContext *context) {
    context->lastStopPoint = {INF, INF, 0, nullptr};
}

void CharCliQuestLogClear(CharCliContext *context) {
    FreeTexts(context->questLog, &CharCliQuestLogEntry::text);
}

// CharCliStatFlushCallback passes the address of a local variable, so a payload has to be used up
// before this call returns.
void CharCliPost(u32 id, const void *payload) {
    WorldUiPost(id, payload);
}

// ---- tables grown on demand ----------------------------------------------------------------------
CharCliAgentInfo *CharCliAgentInfoGet(CharCliContext *context, AgentId agent) {
    // The id decides how large the table becomes, so it is bounded before the table grows.
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: agent %u out of range", agent);
        return nullptr;
    }
    TArray<CharCliAgentInfo> &table = context->agentInfo;
    // Grows the table just far enough to hold the id: with 10 records and agent 12, the count
    // becomes 13 and records 10 to 12 are zeroed. Growth may move the records, so a returned
    // pointer should not be kept across a later call.
    if (agent >= table.Count()) {
        unsigned old = table.Count();
        table.SetCount(agent + 1);
        // FreeTexts later frees the name of every record, including those never filled in, so new
        // records must not hold leftover bytes as pointers.
        table.Zero(old, agent + 1 - old);
    }
    return &table[agent];
}

CharCliPlayer *CharCliPlayerGet(CharCliContext *context, u32 playerId) {
    // Player ids index their table directly and share the agent limit, which bounds its growth in
    // the same way.
    if (playerId >= AGENT_ID_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: player %u out of range", playerId);
        return nullptr;
    }
    TArray<CharCliPlayer> &table = context->players;
    if (playerId >= table.Count()) {
        unsigned old = table.Count();
        table.SetCount(playerId + 1);
        table.Zero(old, playerId + 1 - old);
    }
    return &table[playerId];
}

// A pure lookup: unlike the agent and player getters it does not grow the table, and an unknown
// index gives null.
CharCliMonsterClass *CharCliMonsterClassFind(CharCliContext *context, u32 index) {
    return index < context->monsterClasses.Count() ? &context->monsterClasses[index] : nullptr;
}

const CharCliClassData *CharCliClassGetData(CharCliContext *context, u32 classId) {
    // The top four bits tell the kind of class and the rest is the index: 0x30000005 gives index 5
    // in the player table, 0x20000007 index 7 among the monster classes. Classes that are not
    // players are looked up as monsters.
    u32 index = classId & ~CHAR_CLASS_BASE_MASK;
    if (CharClassIsPlayer(classId))
        return index < context->players.Count() ? &context->players[index].data : nullptr;
    const CharCliMonsterClass *monster = CharCliMonsterClassFind(context, index);
    return monster ? &monster->data : nullptr;
}

// ---- controlled character ------------------------------------------------------------------------
AgentId CharCliAgentGetControlled() {
    u32 playerId = MissionCliGetPlayerId();
    if (!playerId)
        return 0;
    // A player id is a bare table index; one with any of the top four bits set is a class value
    // and would index far outside the table.
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: player id 0x%x carries class bits", playerId);
        return 0;
    }
    // The lookup may create the player's record; a fresh one is zeroed, so its agent reads 0, the
    // same answer as having no controlled character.
    CharCliPlayer *player = CharCliPlayerGet(CharCliGetContext(), playerId);
    return player ? player->agent : 0;
}

// ---- stats ---------------------------------------------------------------------------------------
void CharCliStatFlushCallback() {
    CharCliContext *context = CharCliGetContext();
    // A reset ran while the announcement waited: nothing is pending any more.
    if (!context->pendingStat)
        return;
    // At most one announcement may be outstanding, so the count must drop from 1 to 0, which the
    // assert checks.
    --context->pendingStat;
    ASSERT(!context->pendingStat);
    unsigned changed[CHAR_STATS];
    unsigned count = 0;
    // All announced values are updated before the first message goes out, so a handler that reads
    // another stat already sees its new value. Each index is added at most once, so the array
    // cannot overflow.
    for (unsigned i = 0; i < CHAR_STATS; ++i) {
        CharCliStat &stat = context->stat[i];
        if (stat.pending != stat.announced) {
            stat.announced = stat.pending;
            changed[count++] = i;
        }
    }
    for (unsigned n = 0; n < count; ++n) {
        u32 index = changed[n];
        CharCliPost(UI_MSG_CHAR_STAT_CHANGED, &index);
        if (index == STAT_CAPPED) {
            u32 value = context->stat[index].announced;
            // The cap follows the value in steps: 10 gives 5, 11 to 15 give 10, and 16 or more
            // gives 15.
            u32 cap = value < 11 ? 5 : value < 16 ? 10 : 15;
            CommCliPostText(CHAT_CHANNEL_STAT, TextEncode(TEXT_STAT9_CHANGED, TEXT_PARAM_NUM_1, value, TEXT_PARAM_NUM_2, cap, 0));
        }
    }
}

// ---- explored map --------------------------------------------------------------------------------
namespace {
// Sets bits [from, to) of a bit run starting at words.
void SetBits(u32 *words, u64 from, u64 to) {
    // Works one word at a time. From 30 to 70 it sets bits 30 and 31 of word 0, all of word 1 and
    // bits 0 to 5 of word 2.
    while (from < to) {
        u32 bit = (u32)(from & 31);
        u64 end = std::min<u64>(to, (from | 31) + 1);
        u32 n = (u32)(end - from);
        // Shifting a 32-bit value by 32 is undefined in C++, so a full word gets its mask
        // directly.
        u32 mask = n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1) << bit;
        words[from >> 5] |= mask;
        from = end;
    }
}

// Decodes alternating runs of clear and set bits, starting with clear. Bytes 3, 4, 255, 10 leave
// bits 0 to 2 clear, set bits 3 to 7 (4 + 1), then leave 266 bits clear (1 + 255 + 10).
void BuildBand(u32 *band, u64 bandBits, const u8 *bytes, unsigned count) {
    u64 pos = 0;
    bool set = false;
    bool first = true;
    unsigned i = 0;
    while (i < count && pos < bandBits) {
        // Only the first run can be empty, which lets a band begin with set bits; later runs are
        // stored as their length minus one.
        u64 run = first ? 0 : 1;
        while (i < count) {
            u8 b = bytes[i++];
            run += b;
            // A byte of 255 means the run goes on in the next byte, so a run of exactly 255 more
            // needs a 0 after it.
            if (b < 255)
                break;
        }
        // Clamping to the band keeps an overlong run from writing into the next band or past the
        // array.
        u64 end = std::min(pos + run, bandBits);
        if (set)
            SetBits(band, pos, end);
        pos = end;
        set = !set;
        first = false;
    }
    // Only whole words are kept: a word the runs stopped inside stays clear.
    if (pos < bandBits && (pos & 31))
        band[pos >> 5] = 0;
}
}  // namespace

// With a width that is a multiple of 32, each row starts on a word boundary and the cell count
// divides evenly into words. Zero sides pass and give an empty map.
BOOL CharCliMapDimsValid(u32 x, u32 y) {
    return !(x & 31) && x <= CHAR_MAP_DIM_LIMIT && y <= CHAR_MAP_DIM_LIMIT;
}

BOOL CharCliMapBitsBuild() {
    CharCliContext *context = CharCliGetContext();
    u32 x = context->accumMapInitDims.x;
    u32 y = context->accumMapInitDims.y;
    // Cleared before the check, so after a refusal the size is 0 x 0 and CharCliMapBitsMark turns
    // every mark down.
    context->mapDims = {};
    u64 cells = (u64)x * y;
    if (!CharCliMapDimsValid(x, y)) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: explored map of %u x %u cells refused", x, y);
        context->mapBits.Free();
        return FALSE;
    }
    context->mapDims = {x, y};
    // Both sides are at most 8192 here, so the count is at most 2097152 words and the narrowing
    // loses nothing.
    unsigned words = (unsigned)(cells / 32);
    context->mapBits.SetCount(words);
    context->mapBits.Zero(0, words);
    const u8 *data = context->accumMapInitData.Ptr();
    unsigned size = context->accumMapInitData.Count();
    unsigned offset = 0;
    // A band covers 16 rows, so it takes x * 16 / 32 words: a width of 64 gives 32 words, or 1024
    // bits.
    u32 bandWords = x / 2;
    // Each band is a two-byte length followed by its run bytes. Bands missing from the data stay
    // clear, as do rows past the last full 16: a height of 40 reads two bands. The offset never
    // passes size, so the subtraction cannot wrap.
    for (u32 band = 0; band < y / 16 && size - offset >= 2; ++band) {
        // The length is stored low byte first: 0x34, 0x12 reads as 0x1234.
        unsigned bytes = data[offset] | (unsigned)data[offset + 1] << 8;
        offset += 2;
        // A length that claims more than what remains is cut to the remainder, which keeps the
        // reads inside the data.
        bytes = std::min(bytes, size - offset);
        if (bandWords)
            BuildBand(context->mapBits.Ptr() + (size_t)bandWords * band, (u64)bandWords * 32, data + offset, bytes);
        offset += bytes;
    }
    return TRUE;
}

BOOL CharCliMapBitsMark(u32 x, u32 y, u32 count) {
    CharCliContext *context = CharCliGetContext();
    const Coord2u dims = context->mapDims;
    // The sum is taken in 64 bits, since in 32 bits a large x plus count could wrap round and
    // pass. The run must also end within its row, so it cannot spill into the next one.
    if (!count || y >= dims.y || (u64)x + count > dims.x) {
        LogMsg(LOG_TYPE_ERROR, "CharCli: explored mark %u,%u +%u outside %u x %u", x, y, count, dims.x, dims.y);
        return FALSE;
    }
    u64 from = x + (u64)y * dims.x;
    // Holds because mapDims and mapBits are set together by the build, and the run was just
    // checked against those dimensions.
    ASSERT((from + count + 31) / 32 <= context->mapBits.Count());
    SetBits(context->mapBits.Ptr(), from, from + count);
    return TRUE;
}

// The pointer leads into the context's own array, so it is good only until the next build resizes
// or frees it.
const u32 *CharCliGetMapBits(unsigned *wordCount) {
    CharCliContext *context = CharCliGetContext();
    *wordCount = context->mapBits.Count();
    return context->mapBits.Ptr();
}

void CharCliGetMapDims(u32 *x, u32 *y) {
    CharCliContext *context = CharCliGetContext();
    *x = context->mapDims.x;
    *y = context->mapDims.y;
}

// ---- path queries --------------------------------------------------------------------------------
static const CharCliMapProcs s_mapDefault = {MapPathWalk, MapPathTrace, MapFindPath, MapPathContainsPoint,
                                             MapGetRect};
static const CharCliMapProcs *s_mapProcs = &s_mapDefault;

const CharCliMapProcs *CharCliGetMapProcs() {
    return s_mapProcs;
}

// Only the pointer is kept, so the caller's table must stay alive until another one is set.
void CharCliSetMapProcs(const CharCliMapProcs *procs) {
    s_mapProcs = procs ? procs : &s_mapDefault;
}

// ---- allegiance ----------------------------------------------------------------------------------
int CharCliAgentGetAllegiance(AgentId agent) {
    CharCliContext *context = CharCliGetContext();
    // Called for its side effects alone: it creates the agent's record if needed and logs an id
    // out of range. The result is not used.
    CharCliAgentInfoGet(context, agent);
    u32 def = 0;
    void *object = nullptr;
    AgentGetDef(agent, &def, &object);
    // The cast to CChar below is valid only for objects of definition 1.
    ASSERT(def == 1 && object);
    const CChar *c = (const CChar *)object;
    u32 token = AgentGetTeamToken(agent);
    // On another team the token alone decides; class flags count only for members of the player's
    // own team.
    if (token != context->playerTeamToken) {
        if (token == 0x616E696D)   // "anim"
            return CHAR_ALLEGIANCE_ANIM;
        return ConstCharIsNoncombatant(token) ? CHAR_ALLEGIANCE_NEUTRAL : CHAR_ALLEGIANCE_ENEMY;
    }
    if (c->IsPlayer())
        return CHAR_ALLEGIANCE_ALLY;
    const CharCliClassData *data = CharCliClassGetData(context, c->m_class);
    // A class with no data counts as having no flags and so ends as a plain team member.
    u32 flags = data ? data->words[4] : 0;
    // Either of the two bits is enough, and the order of the tests sets the priority: flags 0x310
    // give ally, 0x300 neutral and 0x100 alone the flagged team value.
    if (flags & 0x30)
        return CHAR_ALLEGIANCE_ALLY;
    if (flags & 0x200)
        return CHAR_ALLEGIANCE_NEUTRAL;
    if (flags & 0x100)
        return CHAR_ALLEGIANCE_TEAM_FLAGGED;
    return CHAR_ALLEGIANCE_TEAM;
}
