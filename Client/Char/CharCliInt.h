// The character client's record and its per-agent object, for the module's own files and tests.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharPool.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/ScoreHistory.h"
#include "Client/Char/CharStore.h"
#include "Engine/Sound/Snd.h"

class CChar;

// A TArray created with its growth step.
template <class T, unsigned N>
struct CharArray : TArray<T> {
    CharArray() { this->SetGrowStep(N); }
};

// Records of the later parts of the client; their fields grow with the messages that fill them.
struct CharCliValueText {
    u32 value;
    char16_t *text;
};
struct CharCliQuestLogEntry {
    u32 id;
    char16_t *text;
    u32 value;
};
struct CharCliQuest {
    u32 id;
    u32 flags;
    char16_t *name, *text2, *text3;
    u32 value;
    AgentPoint marker;
    u32 mission;
    char16_t *description, *description2;
};
struct CharCliClassData {
    u32 words[8];
};
struct CharCliAgentInfo {
    u32 compositeFile;
    u32 partFiles[5];
    u32 partColors[5];
    u32 level;
    u32 modelValue;
    char16_t *name;
};
struct CharCliMonsterClass {
    CharCliClassData data;
    char16_t *name;
    TArray<u32> *parts;
};
struct CharCliPlayer {
    AgentId agent;
    CharCliClassData data;
    char16_t *name;
    char16_t *plainName;
    u32 linkedPlayer;
    u32 title;
    u32 groupId, groupValue;
    TArray<u32> *members;
};
struct CharCliMarker {
    u32 id;
    u32 data[7];
    u32 hidden;
    char16_t *text;
};
struct CharCliTitle {
    u32 id;
    u32 current;
    u32 track[6];
    char16_t *name;
    char16_t *text;
};
struct CharCliTitleTier {
    u32 flags;
    u32 value;
    char16_t *name;
};
struct CharCliMonsterDisplay {
    u32 agent, value, classId;
};
struct CharCliIdValue {
    u32 id, value;
};
struct CharCliAccountName {
    char16_t *name;
    u32 values[6];
};
struct CharCliStat {
    u32 pending;
    u32 announced;
};

struct CharCliContext {
    CharCliAccountName *acctNameData = nullptr;
    CharArray<char16_t, 128> chatText;
    CharArray<char16_t, 128> npcText;
    CharArray<u32, 64> accumIntList[2];
    CharArray<u8, 64> accumMapInitData;
    Coord2u accumMapInitDims = {};
    u32 accumMapInitOffset = 0;
    CharArray<CharMissionReward, 8> medals;
    CharArray<u32, 64> scoreHistory;
    CharArray<CharCliAgentPools, 4> agentPools;
    CharArray<CharCliMonsterDisplay, 21> monsterDisplay;
    float partyFlag[2];
    u32 partyFlagValues[2] = {};
    CChar *charHead = nullptr, *charTail = nullptr;
    CharArray<CharCliValueText, 32> labels;
    BuffStore buffStore;
    CharArray<u32, 64> completedChallenges;
    u32 activeQuest = 0;
    CharArray<CharCliQuest, 4> challengeSortArray;
    u32 clientFlags = 0;
    CharArray<u32, 64> prefetch;
    u32 emoteParams[5] = {};
    CharArray<CharCliQuestLogEntry, 21> questLog;
    CharArray<u32, 64> henchmen;
    CharArray<CharCliHero, 7> heroes;
    CharArray<CharCliHeroData, 2> heroPool;
    CharArray<u32, 64> mapBits;
    Coord2u mapDims = {};
    CharArray<CharCliIdValue, 32> effectPairs;
    CharArray<u32, 64> missionBits[5];
    CharArray<CharCliIdValue, 8> morale;
    u32 pendingSourceValue = 0;
    u32 pendingStat = 0;
    u32 ownPlayerId = 0;
    CChar *playerControlledChar = nullptr;
    u32 partyFormation = 0;
    u32 gameScreenValue = 0;
    char16_t *ownCharName = nullptr;       // as the server sent it
    char16_t *ownCharNameCoded = nullptr;  // the coded form every other name has
    u32 serverValue = 0;
    AgentPoint lastStopPoint;
    AgentId observedAgent = 0;
    u32 playerTeamToken = 0;
    ScoreHistory scoreState;
    CharArray<HSound, 64> sounds;
    CharCliStat stat[CHAR_STATS] = {};
    u32 factionValues[4] = {};
    u32 visibilityFlags = 0;
    CharArray<CharCliAgentInfo, 4> agentInfo;
    CharArray<CharCliMarker, 6> markers;
    CharArray<CharCliMonsterClass, 5> monsterClasses;
    CharArray<CharCliPlayer, 3> players;
    CharArray<CharCliTitle, 6> titles;
    CharArray<CharCliTitleTier, 21> titleTiers;
    CharArray<u32, 64> sixthBits;
    u32 statusPair[2] = {};
    // Skill bars, attributes, professions, pets and the observer.
    CharSkillsState skills;
};

// The context of the calling thread's property context, which must have one.
CharCliContext *CharCliGetContext();
// The agent's info record, grown (zeroed) as needed; null for an id at or above AGENT_ID_LIMIT.
CharCliAgentInfo *CharCliAgentInfoGet(CharCliContext *context, AgentId agent);
CharCliPlayer *CharCliPlayerGet(CharCliContext *context, u32 playerId);
CharCliMonsterClass *CharCliMonsterClassFind(CharCliContext *context, u32 index);
// The class data of a class id, null when the class is not known.
const CharCliClassData *CharCliClassGetData(CharCliContext *context, u32 classId);
// The agent's monster display record, null when none; index gets its sorted place.
CharCliMonsterDisplay *CharCliMonsterDisplayFind(CharCliContext *context, AgentId agent, unsigned *index);
void CharCliClearStopPoint(CharCliContext *context);
// Empties the quest log entries.
void CharCliQuestLogClear(CharCliContext *context);
void CharCliPost(u32 id, const void *payload);

// The agent definition of character agents.
constexpr u32 VY_AGENTDEF_CHAR = 1;

inline bool CharClassIsPlayer(u32 classId) {
    return (classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_PLAYER_BASE;
}

// ---- the per-agent object ------------------------------------------------------------------------
void CharCliCreateChar(AgentId agent, u32 agentClass, u32 spare, AgentNotifyFunc *notify, void **object,
                       float visibilityRadius[3], u32 visibilityDefMask[3]);
void CharCliAgentNotify(const AgentNotifyRecord *record);

class CChar : public AgentTimer {
public:
    enum : u32 {
        FLAG_FROZEN       = 0x1,
        FLAG_CONTROLLED   = 0x2,
        FLAG_AUTO_FACING  = 0x4,
        FLAG_CLASS_10     = 0x8,
        FLAG_CLASS_20     = 0x10,
        FLAG_NEVER_TURN   = 0x20,
        FLAG_DISPLAY      = 0x40,
    };
    enum : u32 { STATUS_BLOCKED = 0x100 };
    enum : u32 { MOVE_STATE_CAMERA_INSIDE = 0x10 };   // the camera's eye is inside the model
    enum : u32 { TIMER_FACING = 0x1, TIMER_VELOCITY = 0x2 };
    static constexpr unsigned PATH_POINTS = 8;

    CChar(CharCliContext *context, AgentId agent, u32 classId);
    ~CChar() override;
    void OnTimer() override;

    BOOL MoveInDirection(const AgentPoint *start, const float dir[2], const float step[2], u32 facing);
    BOOL MoveToPoint(const AgentPoint *target);
    void OnMoveDone(u32 value);
    void StopMovement();
    void Stop();
    void SetDirection(const float dir[2]);
    void SetRotation(float rotation);
    void SetAutoFacing(BOOL on);
    void SetStatus(u32 status);
    void SetEquip(unsigned slot, u32 item);
    void OnValue(u32 code, AgentId source, u32 value);
    void OnFloatValue(u32 code, float value);
    void FaceAgent(AgentId agent);
    void ResetPath();
    void Bind(u32 flags);
    // Takes control from the character that had it.
    void MakeControlled();
    // Drops control: the flag and both timers (another character binds, or the context resets).
    void Unbind();
    void ScheduleFacing();

    bool IsPlayer() const { return CharClassIsPlayer(m_class); }
    bool IsDead() const { return (m_status & CHAR_STATUS_DEAD) != 0; }

    AgentId m_agent;
    u32 m_class;
    u32 m_classOverride = 0;
    u32 m_partMask = 0;
    u32 m_equip[9] = {};
    u32 m_heldItemType = 46;
    float m_dir[2] = {};
    float m_facingDir[2] = {};
    u32 m_facingMode = 1;
    u32 m_moveFacing = 1;
    u32 m_moveState = 0;   // MOVE_STATE_*
    u32 m_flags = 0;
    u32 m_moveSeq = 0;
    float m_speed = 1.0f;
    AgentPoint m_path[PATH_POINTS];
    AgentPoint m_sourcePoint = {};
    float m_rotation = 0, m_rotateAngle = 0, m_rotateRate = 0;
    u32 m_status = 0;
    u32 m_timers = 0;
    u32 m_timerMs[2] = {};
    u32 m_sourceMs = 0;
    u32 m_activityMs = 0;
    float m_floatValue = 0;
    CharCliContext *m_context;
    CChar *m_prev = nullptr, *m_next = nullptr;

private:
    void ScheduleVelocitySample();
    void NoteActivity();
    void RearmTimer();
    void UpdateFacing();
    void CheckTeamToken() const;
    unsigned TakeWalkPoints(const AgentPoint *from, AgentPoint *points, unsigned count);
    void StorePath(const AgentPoint *points, unsigned count);
    void SendRotate(float angle, float rate);
};
