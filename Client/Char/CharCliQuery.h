// The character client's read side: what the interface, the agent views and the composite models
// ask about characters. Nothing here changes state except the player-table reads, which grow the
// table to the id asked. Reads the interface makes never stop the program on outside values: an
// agent beyond the tables answers 0 or null, an unknown class a zeroed record.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Char/CharCli.h"
#include "Engine/Map/Path/PathData.h"

struct CharCliClassData;
struct CharCliAccountName;

// ---- agents --------------------------------------------------------------------------------------
const char16_t *CharCliAgentGetName(AgentId agent);
const CharCliClassData *CharCliAgentGetClassData(AgentId agent);
const CharCliClassData *CharCliAgentGetBaseClassData(AgentId agent);
const CharCliClassData *CharCliClassGetData(u32 classId);
u32 CharCliAgentGetModelValue(AgentId agent);
u32 CharCliAgentGetLevel(AgentId agent);
u32 CharCliAgentGetCompositeModel(AgentId agent);
u32 CharCliAgentGetCompositePart(AgentId agent, u32 id);
u32 CharCliAgentGetCompositeColor(AgentId agent, u32 id);
BOOL CharCliCharacterEnumCompositeData(AgentId agent, unsigned *index, u32 *part);
u32 CharCliAgentGetBundle(AgentId agent);
// Equip slot 0..8.
u32 CharCliAgentGetEquippedItem(AgentId agent, u32 slot);
BOOL CharCliAgentHasDisplay(AgentId agent);
// Null when the agent has no display record.
const CharCliClassData *CharCliAgentGetDisplay(AgentId agent);
u32 CharCliAgentGetProfPrimary(AgentId agent);
u32 CharCliAgentGetProfSecondary(AgentId agent);
u32 CharCliAgentGetProfMask(AgentId agent);
// Whether the agent qualifies as a target of a skill's target type (0..19).
BOOL CharCliAgentTestTarget(u32 targetType, AgentId agent);

// ---- players -------------------------------------------------------------------------------------
AgentId CharCliPlayerGetAgent(u32 playerId);
const CharCliClassData *CharCliPlayerGetClassData(u32 playerId);
const char16_t *CharCliPlayerGetName(u32 playerId);
const char16_t *CharCliPlayerGetPlainName(u32 playerId);
const char16_t *CharCliPlayerGetAccountNameAlt(u32 playerId);
u32 CharCliPlayerFindByPlainName(const char16_t *name);
u32 CharCliPlayerGetTitle(u32 playerId);
// {group id, group value} of the player's group leader; zeros when either is unknown.
const u32 *CharCliPlayerGetLinkedPair(u32 playerId);
BOOL CharCliIsPvpCharacter();

// ---- the own character ---------------------------------------------------------------------------
u32 CharCliGetStat(u32 stat);
u32 CharCliCompareFactionStats();
u32 CharCliGetFactionValue0();
u32 CharCliGetFactionValue1();
u32 CharCliGetFactionValue2();
u32 CharCliGetFactionValue3();
BOOL CharCliTestVisibility(u32 vis);
u32 CharCliGetVisibilityFlags();
const CharCliAccountName *CharCliGetAccountNameData();
const char16_t *CharCliGetOwnName();
void CharCliGetPartyFlag(u32 out[4]);
u32 CharCliGetPartyFormationValue();
u32 CharCliGetGameValue();
u32 CharCliGetObservedAgent();
u32 CharCliGetStatusValue0();
u32 CharCliGetStatusValue1();
float *CharCliGetControlledFacing(float out[2]);
BOOL CharCliIsControlledFrozen();
BOOL CharCliControlledSourceIsRecent();
// The camera's eye is inside the controlled character's model; nothing without one.
void CharCliSetCameraInside(BOOL inside);
BOOL CharCliIsCameraInside();
u32 CharCliGetClientFlags();
u32 CharCliGetPlayerTeamToken();

// ---- lists ---------------------------------------------------------------------------------------
// The next henchman from index on, 0 at the end.
AgentId CharCliHenchmanEnum(unsigned *index);
u32 CharCliEffectPairGet(u32 id);
// 2 when the bit is set in the first set, OR 1 when set in the second; a bit beyond a set is clear.
u32 CharCliMissionTestModeA(u32 bit);
u32 CharCliMissionTestModeB(u32 bit);
u32 CharCliTitleGetValue(u32 index);

// ---- quests, maps, titles ------------------------------------------------------------------------
struct CharCliMarker;
struct CharCliTitle;
struct CharCliTitleTier;
struct CharCliQuestText {
    const char16_t *name;
    const char16_t *description;
    u32 flags;
};
struct CharCliQuestDesc {
    const char16_t *text2;
    const char16_t *description2;
    const char16_t *text3;
    u32 value;
};
struct CharCliTextValue {
    const char16_t *text;
    u32 value;
};
// The next quest id of the challenge list, -1 at the end.
u32 CharCliChallengeEnum(unsigned *index);
// A quest the list does not hold is refused with a line and answers empty texts.
void CharCliChallengeGetText(u32 quest, CharCliQuestText *out);
BOOL CharCliChallengeGetDesc(u32 quest, CharCliQuestDesc *out);
// Each out pointer may be null; without an active quest: 0, no marker, MISSION_NONE and FALSE.
BOOL CharCliChallengeGetActive(u32 *id, AgentPoint *marker, u32 *mission);
u32 CharCliQuestLogEnum(unsigned *index);
// A missing id is refused with a line and answers an empty text.
void CharCliQuestLogEntryGet(u32 id, CharCliTextValue *out);
BOOL CharCliLabelTextEnum(unsigned *index, CharCliTextValue *out);
const TArray<u32> *CharCliGetIdList();
// Copies of the next marker with a nonzero id, or of one id; FALSE (and a zeroed copy) without.
BOOL CharCliMarkerEnum(unsigned *index, CharCliMarker *out);
BOOL CharCliMarkerGet(u32 markerId, CharCliMarker *out);
const TArray<u32> *CharCliGetMissionBitsA1();
const TArray<u32> *CharCliGetMissionBitsA2();
const TArray<u32> *CharCliGetMissionBitsB1();
const TArray<u32> *CharCliGetMissionBitsB2();
const TArray<u32> *CharCliGetMissionBitsC();
const TArray<u32> *CharCliGetMissionBitsD();
// The next title index whose current value is nonzero, -1 at the end.
u32 CharCliTitleEnum(unsigned *index);
// Null beyond the table.
const CharCliTitle *CharCliTitleGet(u32 index);
const char16_t *CharCliTitleGetName(u32 index);
const char16_t *CharCliTitleGetText2(u32 index);
const CharCliTitleTier *CharCliTitleTierGet(u32 index);
const char16_t *CharCliTitleGetText(u32 tier, u32 flag, BOOL withValue);
const char16_t *CharCliFormatTitleValue(u32 flags, u32 value);

// ---- character data ------------------------------------------------------------------------------
void CharCliExperienceGetSkillBounds(u32 experience, u32 *lo, u32 *hi);
u32 CharCliGetPurchasePrice(u32 index);
u32 CharCliAppearanceMake(u32 slot, u32 value);
u32 CharCliAppearanceGet(u32 slot, u32 packed);
// Ranks the observed parties again.
void CharCliObserveRank();

// ---- forwarded to the client's components --------------------------------------------------------
struct AttribEntry;
struct CharPet;
// Null for an attribute id of CHAR_ATTRIBS or more.
const AttribEntry *CharCliAttribGet(AgentId agent, u32 attrib);
const AttribEntry *CharCliAttribEnum(AgentId agent, unsigned *iterator);
int CharCliAttribGetPointsAvail(AgentId agent);
u32 CharCliAttribGetPointsExtra(AgentId agent);
// Agent 0 answers as an agent without a bar unless the client flag CHAR_CLIENT_FLAG_SYNTH is set.
u32 CharCliSkillGetHotKey(AgentId agent, u32 hotKey, u32 *skill, u32 *copy);
u32 CharCliSkillGetAdrenaline(AgentId agent, u32 hotKey);
u32 CharCliSkillGetSlotFlag(AgentId agent, u32 hotKey);
BOOL CharCliSkillIsPending(AgentId agent, u32 hotKey);
BOOL CharCliSkillIsActive(AgentId agent, u32 hotKey);
u32 CharCliSkillGetRecharge(AgentId agent, u32 hotKey);
BOOL CharCliSkillInventoryEnum(u32 *iterator, u32 *skill, u32 *copies);
u32 CharCliSkillGetCopies(u32 skill);
// The next skill after *index whose constant record is findable (flag byte 1) with keys key and
// key2: *index and *skill become it. FALSE at the end of the table (*skill 0, *index SKILLS); a
// key no byte can hold is refused with a line.
BOOL CharCliSkillFindByKeys(u32 key, u32 key2, u32 *index, u32 *skill);
u32 CharCliScoreEnum(u32 *iterator);
void CharCliScoreGetColumn(u32 series, u32 column, TArray<u32> *out);
BOOL CharCliPetEnum(unsigned *iterator, CharPet *out);
BOOL CharCliPetGet(AgentId agent, CharPet *out);
