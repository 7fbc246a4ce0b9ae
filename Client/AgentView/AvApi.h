// The agent views' api as the character and cinematic clients call it: the manager's part in
// AvView.h, the character operations below. Operations on an agent without a character view do
// nothing or keep the values in the agent's character data. The gadget, item, mannequin and flag
// views have their own headers (AvGadget.h, AvItem.h, AvMannequin.h, AvFlag.h).
#pragma once

#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Path/PathData.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Client/AgentView/AvView.h"
#include "Client/Composite/CompositeApi.h"

// ---- views and their queries --------------------------------------------------------------------
// A monster class; AvCreateCharEx for a player class.
void AvCreateChar(u32 agentId, u32 classId);
void AvCreateCharEx(u32 agentId, u32 classId, u32 playerId);
void AvDestroyView(u32 agentId);

// ---- target ------------------------------------------------------------------------------------
// Sets the manual target (0 clears it).
void AvSelectAgent(u32 agentId);
u32 AvGetManualTarget();
// The manual target when one is set, else the automatic target; 0 when none.
u32 AvGetTarget();

// ---- character actions: queued, shown at the matching animation moment -------------------------
void AvCharAttack(u32 agentId, u32 sourceAgent, u32 value);
void AvCharAttackImpact(u32 agentId);
void AvCharAttackFinish(u32 agentId);
void AvCharAttackStop(u32 agentId);
// The next attack or skill cast queued on the agent carries the pending flag.
void AvCharSetPendingFlag(u32 agentId);
void AvCharSkillCast(u32 agentId, u32 sourceAgent, u32 skillId);
void AvCharSkillCastInterrupt(u32 agentId);
void AvCharSkillImpact(u32 agentId);
void AvCharSkillFinish(u32 agentId);
void AvCharSkillRelease(u32 agentId);
void AvCharSkillActivate(u32 agentId, u32 sourceAgent, u32 skillId);
void AvCharSkillActivateInterrupt(u32 agentId);
// How long the next skill activation lasts.
void AvCharSetSkillActivationTime(u32 agentId, float seconds);
void AvCharEmote(u32 agentId, u32 sequenceHash, u32 variant, u32 flags);
void AvCharEmoteProfession(u32 agentId, u32 value, u32 effectIndex);
void AvCharPlaySequenceEffect(u32 agentId, u32 sequenceHash, u32 level);
void AvCharPlaySequenceEffectIndexed(u32 agentId, u32 sequenceHash, u32 index);
// Puts an item in a view slot (0 and 1 are the hands).
void AvCharEquip(u32 agentId, u32 hand, u32 item);
void AvUnequipChar(u32 agentId, u32 hand);
// Takes both weapons out of hand, or puts back the items the character client reports.
void AvCharShowWeapons(u32 agentId, BOOL hide);
void AvCharQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                           u32 projectileId);
// The agent's queue waits for the projectile to arrive.
void AvCharWaitProjectile(u32 agentId, u32 projectileId, u32 value);
void AvCharInteract(u32 agentId, u32 value);
// Rebuilds the composite model once the actions before it have run.
void AvCharRefreshComposite(u32 agentId);
// Runs proc(param) once every character action queued before it has run (at once when none waits).
void AvRunAfterActions(void (*proc)(void *), void *param);

// ---- character effects: queued, linked to the last action that produced them --------------------
// Adds (on) or removes an aura model.
void AvCharSetAura(u32 agentId, u32 aura, BOOL on);
void AvCharCameraImpulse(u32 agentId);
// Health change with its floating number; flags 0x2 shows it without changing the health.
void AvShowCharDamage(u32 agentId, u32 source, float change, u32 value, u32 flags);
// 0 resets the agent's skill target state at once.
void AvCharSetComboState(u32 agentId, u32 state);
void AvCharShowTextNumber(u32 agentId, u32 number);
void AvCharShowTextNumberColored(u32 agentId, u32 colorIndex, u32 number);
void AvCharShowFloatNumber(u32 agentId, u32 kind, u32 number);
void AvCharLevelUp(u32 agentId, u32 level);
void AvCharAttackResult(u32 agentId, u32 source, u32 result);
void AvCharSetAllegiance(u32 agentId, int allegiance);
// The effect id's model on the agent; source is the agent that caused it.
void AvCharPlayEffect(u32 agentId, u32 source, u32 effectId);
// An effect model standing at a map point for `duration` seconds (at most 255); no agent.
void AvCharPlayEffectAtPoint(const AgentPoint *point, u32 value, u32 effectId, u32 duration, u8 color);
// A change with its floating number; without a view flags bit 0 leaves the stored value alone.
void AvShowCharStatChange(u32 agentId, u32 source, u32 stat, float change, u32 value, u32 flags);
// A cap on the stat as a fraction of its maximum, and the rate at which the cap moves.
void AvCharSetStatLimit(u32 agentId, u32 stat, float maxFraction, float rate);
void AvCharSetStatMaximum(u32 agentId, u32 stat, u32 maximum);
// How fast the stat's current value changes (regeneration).
void AvCharSetStatRate(u32 agentId, u32 stat, float rate);
void AvCharAddEnergy(u32 agentId, u32 stat, float change);
void AvSetCharStatus(u32 agentId, u32 status);
// As AvSetCharStatus, keeping the stat values unless the agent newly dies.
void AvCharUpdateStatus(u32 agentId, u32 status);
void AvCharQueueKnockdown(u32 agentId, float seconds);

// ---- character data, applied at once ------------------------------------------------------------
void AvSetCharVisible(u32 agentId, BOOL visible);
// Fades the maximum opacity over `ms` milliseconds (at once for 0).
void AvCharFadeTo(u32 agentId, float opacity, u32 ms);
void AvSetCharGlow(u32 agentId, u32 glowId);
// Shows the agent as the monster class (an override of its own class).
void AvCharSetMonsterModel(u32 agentId, u32 classId);
void AvCharRebuildComposite(u32 agentId);
// Re-applies the items of the nine composite slots.
void AvRefreshCharEquipment(u32 agentId);
// The marker model over a non-player character's head.
void AvCharSetBang(u32 agentId, u32 bangId);
void AvCharClearBang(u32 agentId);
// A word of the model's look; Set rebuilds only on a change, Reset always.
void AvCharSetModelWord(u32 agentId, u16 value);
void AvCharResetModelWord(u32 agentId, u16 value);
// Attack animation timing: the base interval and its modifier, neither 0.
void AvCharSetAnimScale(u32 agentId, float base, float modifier);
void AvCharSetLevel(u32 agentId, u32 level);
void AvCharSetProfessions(u32 agentId, u8 primary, u8 secondary);
void AvCharSetStatValue(u32 agentId, u32 stat, float current);
void AvCharSetNameColorIndex(u32 agentId, u32 index);
// The guild changes the colours only when it differs; the forced form always applies them and
// keeps nothing for an agent without a view.
void AvCharSetGuild(u32 agentId, u16 guild);
void AvCharSetGuildForced(u32 agentId, u16 guild);
// The pose the view takes when it is made in the posed status (1-5; others the plain pose).
void AvCharSetPoseByte(u32 agentId, u8 pose);
void AvCharSetExtraByte(u32 agentId, u8 value);
// Forgets what was stored for an agent without a view (level, stats, status ...).
void AvCharResetPendingData(u32 agentId);
void AvCharNoOp(u32 agentId);
// The character view asks the party client again whether it is in the own party.
void AvRefreshPartyFlag(u32 agentId);

// ---- what the interface reads of a character --------------------------------------------------
// From the character view when the agent has one, else from its character data.
struct AvStatBars {
    float fraction;  // the bar shown, 0..1; 0 when dead
    u32 maximum;     // the absolute maximum, 0 unknown
    float rate;      // per second; 0 when dead
    float value;     // the current fraction, not below 0; 1 when dead
    u32 status;
};
// Health, then energy.
void AvGetStatBars(u32 agentId, AvStatBars *out);
void AvGetStatBarsSecondary(u32 agentId, AvStatBars *out);
// 255 when unknown.
u32 AvGetLevel(u32 agentId);
void AvGetProfessions(u32 agentId, u32 *primary, u32 *secondary);
// The status word.
u32 AvGetFlags(u32 agentId);
// 0-3.
u32 AvGetSkillTargetState(u32 agentId);
u32 AvGetNameColorIndex(u32 agentId);
// The team colour of a character view's health bar: 1-7 by its team, AV_HEALTH_COLOR_NONE without a
// team; without a character view the same, logged.
constexpr u32 AV_HEALTH_COLOR_NONE = 8;
u32 AvGetHealthColorIndex(u32 agentId);
// A new display copy of a character view's model, idle: the model and its composite, which the
// caller owns and closes; both null without a character view.
void AvGetModelHandles(u32 agentId, HModel *model, HComposite *composite);
// A character view or character data.
BOOL AvIsChar(u32 agentId);
// Answers of the character view itself (its class, player and colours); without one, those of an
// agent nobody draws.
u32 AvGetNameColor(u32 *argb, u32 agentId, BOOL flag);
u32 AvGetPlayerId(u32 agentId);
// 1-6; 7 without a view.
u32 AvGetAllegiance(u32 agentId);
BOOL AvHasPlayerFlag(u32 agentId);
BOOL AvIsPlayer(u32 agentId);

// ---- scripted animation, deformers and voice (cinematics) ---------------------------------------
// Returns the sequence index, -1 when none was played.
int AvCharPlayScriptedAnim(u32 agentId, u32 sequenceId, BOOL loop, u32 variant);
void AvCharStopScriptedAnim(u32 agentId);
void AvPlayDeformer(u32 agentId, u32 deformer, BOOL flag);
void AvStopDeformer(u32 agentId, u32 deformer);
void AvSetDeformerWeight(u32 agentId, u32 deformer, float weight);
// Moves the agent's mouth with a playing sound.
void AvStartLipSync(u32 agentId, HSound sound);
void AvStopLipSync(u32 agentId);
void AvPlayVoice(u32 agentId, const char16_t *file, u32 flags);

// ---- gadgets launching projectiles --------------------------------------------------------------
void AvGadgetQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                             u32 projectileId);
void AvGadgetWaitProjectile(u32 agentId, u32 projectileId, u32 value);

// ---- mannequins: figures the server places without agents ---------------------------------------
// Builds the figure from the appearance and the first count (at most 5) items.
void AvMannequinSet(u32 index, u32 appearance, u32 count, const u32 ids[], const u32 valuesA[],
                    const u32 valuesB[]);
// Drops the figure's model; its place stays.
void AvMannequinClear(u32 index);
// Where the next AvMannequinSet poses the figure.
void AvMannequinSetPlace(u32 index, const float point[3], const float direction[2]);

// ---- agent shadows ------------------------------------------------------------------------------
DECLARE_HANDLE(HShadow);
// priority: the controlled agent's shadow, placed first.
HShadow AvShadowCreate(HModel model, const Coord3f *position, BOOL priority);
void AvShadowClose(HShadow shadow);
// One frame of the shadow at the camera distance; *drew: the shadow advanced the model itself.
void AvShadowRender(HShadow shadow, HModel model, const Coord3f *position, u32 plane, float elapsed,
                    float speed, float distance, BOOL *drew);
void AvShadowSetFadeOut(HShadow shadow, float seconds);
// 2500 with the best shadow quality (4), else 1500.
float AvShadowDistanceMax();
// 0 to 4 (0 and 1 blobs only, 2 to 4 more dynamic shadows); outside that range it is clamped with a
// log line.
void AvShadowSetQuality(i32 quality);
// The agent view's preferences for the options screens: only 0, the shadow quality.
u32 AvGetShadowPref(u32 pref);
void AvSetShadowPref(u32 pref, i32 value);

// ---- agent sounds and footprints ---------------------------------------------------------------
// surface: the map's surface code / 4; own: the controlled character's.
void AvSoundPlayFootstep(HModel model, u32 foot, u32 profession, u32 surface, const Coord3f *position, BOOL own);
// The rattle of what the character wears; materials: slot material flags ORed.
void AvSoundPlayConditionStep(u32 kind, u32 materials, const Coord3f *position, BOOL own);
// range: 0 the default hearing range.
void AvSoundPlayHit(HModel attackerModel, u32 soundClass, u32 material, const Coord3f *position, float range,
                    BOOL critical, BOOL killed, BOOL own);
void AvSoundPlayProjectile(float flightTime, const Coord3f *start, const Coord3f *end, BOOL own);
void AvSoundPlayEffect(u32 effect, const Coord3f *position, BOOL own);
// An attack's result heard at the target: the attacker's weapon sound class against the material.
void AvSoundPlayAttackResult(u32 soundClass, u32 material, u32 result, const Coord3f *position, BOOL own);
// A file among those the model keys to key, picked at random when there are several; NULL for none.
const char16_t *AvSoundPickModelFile(HModel model, u32 key);
// The caller owns the sound.
HSound AvSoundPlayFile(const char16_t *path, const Coord3f *position, BOOL own);
// type: the foot (0, 1), plus 2 for the second print set.
void AvFootprintAdd(const Coord3f *position, u32 plane, const float direction[2], float scale, u32 type);
// Every item view waiting for the character's pickup is taken.
void AvItemPickupComplete(u32 agentId);

// ---- the call log -------------------------------------------------------------------------------
// The calls made since the last take (the character operations, the gadget, item, mannequin and
// flag entries, the selection component's and those of AvValidate, AvGetPosition, AvGetHeight,
// AvDestroyView, AvSetControlledAgent, AvFollowMarker, the hiding and the cinematic entries), one
// line each with the input arguments: "AvName(arg, ...)". The newest AV_RECORD_LOG_MAX are kept.
constexpr size_t AV_RECORD_LOG_MAX = 4096;
std::vector<std::string> AvRecordTakeLog();
// Tests of the clients above: TRUE queues an action on the world view (made when outside a map)
// that holds every deferred call queued after it, as an animation still playing would; FALSE
// flushes the world view, which runs them.
void AvHoldActionsForTest(BOOL hold);
// Sets the manager's flag word (tests).
void AvSetManagerFlagsForTest(u32 flags);
// For tests without views: what AvGetManualTarget answers (no marks, no report).
void AvSetManualTargetForTest(u32 agentId);
