// The character operations of the agent views' api: each queues an action or an effect on the
// agent's character view, keeps the last linkable action that later effects wait for, and changes
// the character data at once where the picture must not wait. Without a view most do nothing; those
// that keep data change the agent's stored entry instead.
#include <algorithm>
#include <bit>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"

using namespace IAgentView;
using AvRecordNs::Hex;

namespace {

// What an action does to the last linkable action.
enum Link { LINK_SET, LINK_RESET, LINK_KEEP };

// Flight times above this are cut to it in AvCharQueueProjectile, not refused: 75 seconds is
// queued as 59.9.
constexpr float FLIGHT_TIME_MAX = 59.9f;
constexpr float KNOCKDOWN_MAX = 60.0f;

// Action and effect parameters are u32 slots, so a float travels as its raw bit pattern (1.0f as
// 0x3F800000). Whoever reads such a slot must cast the bits back and not convert the integer.
u32 Bits(float value) {
    return std::bit_cast<u32>(value);
}

// Floats come from the server: one that is not a number never reaches a bar or a record.
bool Finite(float value, const char *what, u32 agentId) {
    // Infinities fail this test as well as NaN, so callers can clamp and compare the value
    // afterwards without special cases.
    if (std::isfinite(value))
        return true;
    LogMsg(LOG_TYPE_ERROR, "AgentView: %s for agent %u that is not a number refused", what, agentId);
    return false;
}

// Entries that need a real agent: id 0 (the world view's) is logged and ignored.
bool NeedAgent(u32 agentId, const char *what) {
    if (agentId)
        return true;
    LogMsg(LOG_TYPE_ERROR, "AgentView: %s for agent 0 ignored", what);
    return false;
}

// Must come before any use of stats[stat]: the index arrives from outside and nothing further down
// checks it.
bool StatInRange(u32 stat, const char *what, u32 agentId) {
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsg(LOG_TYPE_ERROR, "AgentView: %s of stat %u for agent %u refused", what, stat, agentId);
    return false;
}

// Queues the action and then updates the last linkable action. That record is shared across
// agents: the clear takes no agent id, so a LINK_RESET for one character also drops a link another
// one set. Without a view it returns null and leaves the link alone, which lets callers pass the
// result straight to Params.
ActionChar *Act(u32 agentId, u32 code, Link link) {
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (!queue)
        return nullptr;
    ActionChar *action = AvCharQueueAction(queue, code);
    if (link == LINK_SET)
        AvCharSetLastLinkable(code, agentId);
    else if (link == LINK_RESET)
        AvCharClearLastLinkable();
    return action;
}

// Takes the null that Act gives for an agent without a view. Values land in p in list order, so
// the list order is the contract with the code that plays the action, and the list must not be
// longer than p.
void Params(ActionChar *action, std::initializer_list<u32> values) {
    if (!action)
        return;
    u32 i = 0;
    for (u32 value : values)
        action->p[i++] = value;
}

// The effect counterpart of Act and Params together. It never changes the last linkable action,
// and it returns null without a view, so data changes that must happen anyway belong outside it.
EffectChar *Effect(u32 agentId, u32 code, std::initializer_list<u32> values) {
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (!queue)
        return nullptr;
    EffectChar *effect = AvCharQueueEffect(queue, code);
    u32 i = 0;
    for (u32 value : values)
        effect->p[i++] = value;
    return effect;
}

// Skill ids come from the server; the views read the skill's record.
bool KnownSkill(u32 skillId, u32 agentId) {
    if (skillId < SKILLS)
        return true;
    LogMsg(LOG_TYPE_ERROR, "AgentView: skill %u for agent %u out of range; ignored", skillId, agentId);
    return false;
}

// The attack and the cast take the pending flag with them.
void QueueStart(u32 agentId, u32 code, u32 sourceAgent, u32 value) {
    // The pending flag is read into slot 3 first and cleared afterwards. Both happen only once an
    // action is really queued, so a start for an agent without a view leaves the flag for the next
    // one.
    if (ActionChar *action = Act(agentId, code, LINK_RESET)) {
        Params(action, {sourceAgent, 0, value, AvCharGetPendingAttackFlag()});
        AvCharSetPendingAttackFlagValue(0);
    }
}

void PostLevel(u32 agentId, u32 level) {
    const AvUiAgentValue payload = {agentId, level};
    WorldUiPost(UI_MSG_AGENT_LEVEL, &payload);
}

// Only the status is masked here. The changed bits go out as given, so callers pass a value
// already limited to AV_CHAR_STATUS_REPORTED.
void PostStatus(u32 agentId, u32 status, u32 changed) {
    const AvUiStatusChanged payload = {agentId, status & AV_CHAR_STATUS_REPORTED, changed};
    WorldUiPost(UI_MSG_AGENT_STATUS_CHANGED, &payload);
}

// Empties each bar and stops its rate, but keeps maximum, limit and limit rate, so these are still
// there if the character gets up again.
void KillBars(CCharData *data) {
    for (AvCharStat &stat : data->stats)
        stat.current = stat.currentRate = 0;
}

// The change applied to a bar: r - from, as AvCharStatAddCurrent moved it.
float AddCurrent(AvCharStat *stat, float change) {
    // A bar standing above its limit starts from the limit. With current 1.0 and limit 0.8, a
    // change of -0.1 is worked out from 0.8, and the drop from 1.0 to 0.8 is not part of the
    // applied amount returned.
    const float from = std::min(stat->maxFraction, stat->current);
    float applied;
    AvCharStatAdd(from, change, &stat->current, &applied);
    return applied;
}

}  // namespace

// ---- actions ------------------------------------------------------------------------------------

void AvCharAttackImpact(u32 agentId) {
    // The record call comes before any check in these operations, so calls that are then refused
    // or ignored pass through it too.
    AvRecord(__func__, agentId);
    // Impact and finish set the link, so effects queued after them, such as a damage number, are
    // tied to that moment of the swing.
    Act(agentId, AV_ACTION_ATTACK_IMPACT, LINK_SET);
}

void AvCharAttackFinish(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_ATTACK_FINISH, LINK_SET);
}

// Stopping keeps the link: effects that follow stay tied to whatever was last set, for example an
// impact already queued.
void AvCharAttackStop(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_ATTACK_STOP, LINK_KEEP);
}

void AvCharAttack(u32 agentId, u32 sourceAgent, u32 value) {
    AvRecord(__func__, agentId, sourceAgent, value);
    QueueStart(agentId, AV_ACTION_ATTACK, sourceAgent, value);
}

// The agent id only decides whether the flag is raised. The flag itself is stored without an id,
// so the next attack or cast queued through QueueStart takes it, whichever agent that is for.
void AvCharSetPendingFlag(u32 agentId) {
    AvRecord(__func__, agentId);
    if (AvCharQueueFind(agentId))
        AvCharSetPendingAttackFlagValue(1);
}

void AvCharSkillCast(u32 agentId, u32 sourceAgent, u32 skillId) {
    AvRecord(__func__, agentId, sourceAgent, skillId);
    // Checked before QueueStart, so a refused skill neither resets the link nor uses up the
    // pending flag.
    if (!KnownSkill(skillId, agentId))
        return;
    QueueStart(agentId, AV_ACTION_SKILL_CAST, sourceAgent, skillId);
}

void AvCharSkillCastInterrupt(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_SKILL_CAST_INTERRUPT, LINK_KEEP);
}

void AvCharSkillImpact(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_SKILL_IMPACT, LINK_SET);
}

void AvCharSkillFinish(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_SKILL_FINISH, LINK_SET);
}

void AvCharSkillRelease(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_SKILL_RELEASE, LINK_SET);
}

// Unlike the cast, the activation neither reads nor clears the pending attack flag, and its skill
// id sits in slot 1 where the cast has it in slot 2.
void AvCharSkillActivate(u32 agentId, u32 sourceAgent, u32 skillId) {
    AvRecord(__func__, agentId, sourceAgent, skillId);
    if (!KnownSkill(skillId, agentId))
        return;
    Params(Act(agentId, AV_ACTION_SKILL_ACTIVATE, LINK_RESET), {sourceAgent, skillId});
}

void AvCharSkillActivateInterrupt(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_SKILL_ACTIVATE_INTERRUPT, LINK_KEEP);
}

void AvCharSetSkillActivationTime(u32 agentId, float seconds) {
    AvRecord(__func__, agentId, seconds);
    // The time is queued as an action of its own with the link kept, so effects queued afterwards
    // still wait for the earlier action. A refused value queues nothing.
    if (Finite(seconds, "skill activation time", agentId))
        Params(Act(agentId, AV_ACTION_SKILL_ACTIVATION_TIME, LINK_KEEP), {Bits(seconds)});
}

void AvCharEmote(u32 agentId, u32 sequenceHash, u32 variant, u32 flags) {
    AvRecord(__func__, agentId, Hex{sequenceHash}, variant, Hex{flags});
    // The slot order differs from the argument order: flags go in p[1] and the variant in p[2].
    Params(Act(agentId, AV_ACTION_EMOTE, LINK_RESET), {sequenceHash, flags, variant});
}

void AvCharEmoteProfession(u32 agentId, u32 value, u32 effectIndex) {
    AvRecord(__func__, agentId, value, effectIndex);
    Params(Act(agentId, AV_ACTION_EMOTE_PROFESSION, LINK_RESET), {value, effectIndex});
}

void AvCharPlaySequenceEffect(u32 agentId, u32 sequenceHash, u32 level) {
    AvRecord(__func__, agentId, Hex{sequenceHash}, level);
    Params(Act(agentId, AV_ACTION_SEQUENCE_EFFECT, LINK_RESET), {sequenceHash, level});
}

// Same slots as AvCharPlaySequenceEffect, but the separate action code makes p[1] an index instead
// of a level.
void AvCharPlaySequenceEffectIndexed(u32 agentId, u32 sequenceHash, u32 index) {
    AvRecord(__func__, agentId, Hex{sequenceHash}, index);
    Params(Act(agentId, AV_ACTION_SEQUENCE_EFFECT_INDEXED, LINK_RESET), {sequenceHash, index});
}

void AvCharEquip(u32 agentId, u32 hand, u32 item) {
    AvRecord(__func__, agentId, hand, item);
    // Act would skip a missing view silently. The explicit test is here so that the lost equip
    // shows up in the log.
    if (!AvCharQueueFind(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: equip of agent %u without a character view ignored", agentId);
        return;
    }
    Params(Act(agentId, AV_ACTION_EQUIP, LINK_RESET), {hand, item});
}

void AvUnequipChar(u32 agentId, u32 hand) {
    AvRecord(__func__, agentId, hand);
    if (!AvCharQueueFind(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: unequip of agent %u without a character view ignored", agentId);
        return;
    }
    Params(Act(agentId, AV_ACTION_UNEQUIP, LINK_RESET), {hand});
}

// Hidden: both hands emptied; shown: each hand takes again what the character client says it holds.
void AvCharShowWeapons(u32 agentId, BOOL hide) {
    AvRecord(__func__, agentId, hide);
    if (!AvCharQueueFind(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: weapons of agent %u without a character view ignored", agentId);
        return;
    }
    // A zero argument means show. The re-equip asks for the items held now, so nothing has to be
    // remembered from the time the weapons were hidden.
    if (!hide) {
        AvCharReequipHands(agentId);
        return;
    }
    for (u32 hand = 0; hand < 2; ++hand)
        Params(Act(agentId, AV_ACTION_UNEQUIP, LINK_RESET), {hand});
}

// Works from the registered character client procs, which may be absent or lack this entry; the
// item then counts as 0. For item 0 nothing is queued, so a hand the client calls empty is not
// unequipped here.
void AvCharReequipHands(u32 agentId) {
    if (!AvCharQueueFind(agentId))
        return;
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    for (u32 hand = 0; hand < 2; ++hand)
        if (const u32 item = procs && procs->agentGetEquippedItem ? procs->agentGetEquippedItem(agentId, hand) : 0)
            Params(Act(agentId, AV_ACTION_EQUIP, LINK_RESET), {hand, item});
}

void AvCharQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                           u32 projectileId) {
    AvRecord(__func__, agentId, target, flightTime, effectId, projectileId);
    if (!AvCharQueueFind(agentId))
        return;
    // The null test must stay first, since the later tests read through target. One bad coordinate
    // drops the whole launch, as no part of it makes sense alone.
    if (!target || !Finite(target->x, "projectile target", agentId) ||
        !Finite(target->y, "projectile target", agentId) || !Finite(flightTime, "flight time", agentId))
        return;
    // Zero and negative times are refused instead of clamped; NaN has already been turned away
    // above.
    if (!(flightTime > 0)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: projectile of agent %u with flight time %g refused", agentId, flightTime);
        return;
    }
    flightTime = std::min(flightTime, FLIGHT_TIME_MAX);
    // The projectile id goes in p[0], the same slot AvCharWaitProjectile uses, so a wait can be
    // matched to its launch. The target is copied by value, so the caller's point need not outlive
    // the call.
    Params(Act(agentId, AV_ACTION_PROJECTILE_LAUNCH, LINK_SET),
           {projectileId, Bits(flightTime), effectId, Bits(target->x), Bits(target->y), target->plane});
}

// Sets the link as the launch does, so effects queued after the wait are tied to the wait and not
// to the launch.
void AvCharWaitProjectile(u32 agentId, u32 projectileId, u32 value) {
    AvRecord(__func__, agentId, projectileId, value);
    Params(Act(agentId, AV_ACTION_PROJECTILE_WAIT, LINK_SET), {projectileId, value});
}

void AvCharInteract(u32 agentId, u32 value) {
    AvRecord(__func__, agentId, value);
    Params(Act(agentId, AV_ACTION_INTERACT, LINK_RESET), {value});
}

void AvCharRefreshComposite(u32 agentId) {
    AvRecord(__func__, agentId);
    Act(agentId, AV_ACTION_COMPOSITE_REFRESH, LINK_RESET);
}

// ---- effects ------------------------------------------------------------------------------------

void AvCharSetAura(u32 agentId, u32 aura, BOOL on) {
    AvRecord(__func__, agentId, aura, on);
    // Tested before the view lookup, so a bad aura is logged even for an agent that has no view.
    if (aura >= AURAS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: aura %u for agent %u refused", aura, agentId);
        return;
    }
    Effect(agentId, AV_EFFECT_AURA, {aura, (u32)on});
}

// The empty list writes no slots: this effect carries nothing beyond its code and the agent it is
// queued on.
void AvCharCameraImpulse(u32 agentId) {
    AvRecord(__func__, agentId);
    Effect(agentId, AV_EFFECT_CAMERA_IMPULSE, {});
}

void AvShowCharDamage(u32 agentId, u32 source, float change, u32 value, u32 flags) {
    AvRecord(__func__, agentId, source, change, value, Hex{flags});
    if (!NeedAgent(agentId, "damage") || !Finite(change, "damage", agentId))
        return;
    // Damage lowers health; a rise comes only as a heal (flag 0x2). Neither bar nor number moves.
    if (change > 0 && !(flags & 0x2)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: positive damage %g for agent %u shown as 0", (double)change, agentId);
        change = 0;
    }
    // With a view its pending data is changed, otherwise the agent's stored entry. The same choice
    // is made throughout the data operations below, and data may be null when the agent has
    // neither.
    AvCharQueue *queue = AvCharQueueFind(agentId);
    CCharData *data = queue ? queue->data : AvCharDataGet(agentId);
    float applied = 0;
    // A heal (flag 0x2) does not move the bar here, so its effect carries the full change with an
    // applied amount of 0. For damage, applied can differ from change when the bar has less left
    // to give.
    if (data && !(flags & 0x2))
        applied = AddCurrent(&data->stats[AV_CHAR_STAT_HEALTH], change);
    // The bar in the pending data has already moved. The effect carries both the requested and the
    // applied amount, so showing it later needs no second calculation.
    if (queue)
        Effect(agentId, AV_EFFECT_DAMAGE, {source, Bits(change), Bits(applied), value, flags});
}

void AvCharSetComboState(u32 agentId, u32 state) {
    AvRecord(__func__, agentId, state);
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (!queue)
        return;
    // A newer state replaces the one still waiting to be shown.
    for (EffectChar *effect = queue->effectQueue.Tail(); effect; effect = queue->effectQueue.Prev(effect)) {
        // The walk goes from the newest entry back and discards at most one. Leaving the loop at
        // once also matters because Prev must not be called on an effect that has just been
        // discarded.
        if (effect->code == AV_EFFECT_COMBO_STATE) {
            AvCharDiscardEffect(queue, effect);
            break;
        }
    }
    // Only a non-zero state is queued. Zero takes effect immediately: the view's state is cleared
    // and the interface told without waiting for the last linkable action.
    if (state) {
        Effect(agentId, AV_EFFECT_COMBO_STATE, {state});
        return;
    }
    queue->comboState = 0;
    const AvUiAgentValue payload = {agentId, 0};
    WorldUiPost(UI_MSG_AGENT_COMBO_STATE, &payload);
}

void AvCharShowTextNumber(u32 agentId, u32 number) {
    AvRecord(__func__, agentId, number);
    Effect(agentId, AV_EFFECT_TEXT_NUMBER, {number});
}

void AvCharShowTextNumberColored(u32 agentId, u32 colorIndex, u32 number) {
    AvRecord(__func__, agentId, colorIndex, number);
    Effect(agentId, AV_EFFECT_TEXT_NUMBER_COLORED, {colorIndex, number});
}

void AvCharShowFloatNumber(u32 agentId, u32 kind, u32 number) {
    AvRecord(__func__, agentId, kind, number);
    Effect(agentId, AV_EFFECT_FLOAT_NUMBER, {kind, number});
}

void AvCharLevelUp(u32 agentId, u32 level) {
    AvRecord(__func__, agentId, level);
    if (!NeedAgent(agentId, "level"))
        return;
    // With a view only the pending level changes now and the new level is queued as an effect; no
    // interface message is posted from here. Without a view there is nothing to wait for, so the
    // stored entry and the message go together.
    if (AvCharQueue *queue = AvCharQueueFind(agentId)) {
        queue->data->level = (u8)level;
        Effect(agentId, AV_EFFECT_LEVEL, {level});
        return;
    }
    if (CCharData *data = AvCharDataGet(agentId)) {
        data->level = (u8)level;
        PostLevel(agentId, level);
    }
}

void AvCharAttackResult(u32 agentId, u32 source, u32 result) {
    AvRecord(__func__, agentId, source, result);
    Effect(agentId, AV_EFFECT_ATTACK_RESULT, {source, result});
}

void AvCharSetAllegiance(u32 agentId, int allegiance) {
    AvRecord(__func__, agentId, allegiance);
    // A negative allegiance survives as its two's complement bits (-1 becomes 0xFFFFFFFF), so the
    // reader has to cast it back to int.
    Effect(agentId, AV_EFFECT_ALLEGIANCE, {(u32)allegiance});
}

void AvCharPlayEffect(u32 agentId, u32 source, u32 effectId) {
    AvRecord(__func__, agentId, source, effectId);
    Effect(agentId, AV_EFFECT_GHOST, {source, effectId});
}

void AvCharPlayEffectAtPoint(const AgentPoint *point, u32 value, u32 effectId, u32 duration, u8 color) {
    AvRecord(__func__, point, value, effectId, duration, color);
    AvCharQueue *world = AvCharWorldQueue();
    // These checks log agent 0 because the effect belongs to the world view and not to a
    // character.
    if (!world || !point || !Finite(point->x, "effect point", 0) || !Finite(point->y, "effect point", 0))
        return;
    // Queued directly because Effect looks queues up by agent id, while the world queue comes from
    // its own call.
    EffectChar *effect = AvCharQueueEffect(world, AV_EFFECT_GHOST_AT_POINT);
    // Three values share one slot: plane in the low 16 bits, duration in the next 8, colour in the
    // top 8. The duration saturates instead of spilling into the colour: plane 3, duration 300,
    // colour 2 give 0x02FF0003.
    const u32 packed = (point->plane & 0xFFFF) | (std::min(duration, 255u) << 16) | ((u32)color << 24);
    const u32 params[5] = {value, effectId, Bits(point->x), Bits(point->y), packed};
    std::copy(params, params + 5, effect->p);
    // Nothing to wait for: shown now.
    if (!effect->source)
        AvCharApplyEffect(world, effect);
}

void AvShowCharStatChange(u32 agentId, u32 source, u32 stat, float change, u32 value, u32 flags) {
    AvRecord(__func__, agentId, source, stat, change, value, Hex{flags});
    if (!NeedAgent(agentId, "stat change") || !StatInRange(stat, "change", agentId) ||
        !Finite(change, "stat change", agentId))
        return;
    if (AvCharQueue *queue = AvCharQueueFind(agentId)) {
        // With a view the bar moves whatever the flags say, and the flags travel on with the
        // effect.
        const float applied = AddCurrent(&queue->data->stats[stat], change);
        Effect(agentId, AV_EFFECT_STAT_CHANGE, {source, stat, Bits(change), Bits(applied), value, flags});
        return;
    }
    // Without a view, flag 0x1 means the stored entry stays as it is; other changes are added to
    // it so that a view made later starts from the right value.
    if (!(flags & 0x1))
        if (CCharData *data = AvCharDataGet(agentId))
            AddCurrent(&data->stats[stat], change);
}

void AvCharSetStatLimit(u32 agentId, u32 stat, float maxFraction, float rate) {
    AvRecord(__func__, agentId, stat, maxFraction, rate);
    if (!NeedAgent(agentId, "stat limit") || !StatInRange(stat, "limit", agentId) ||
        !Finite(maxFraction, "stat limit", agentId) || !Finite(rate, "stat limit rate", agentId))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (CCharData *data = queue ? queue->data : AvCharDataGet(agentId)) {
        // The current value is not cut to the new limit. AddCurrent and StatBars take the smaller
        // of the two when they use it, so raising the limit again can bring the old value back.
        data->stats[stat].maxFraction = maxFraction;
        data->stats[stat].maxFractionRate = rate;
    }
    if (queue)
        Effect(agentId, AV_EFFECT_STAT_LIMIT, {stat, Bits(maxFraction), Bits(rate)});
}

void AvCharSetStatMaximum(u32 agentId, u32 stat, u32 maximum) {
    AvRecord(__func__, agentId, stat, maximum);
    if (!NeedAgent(agentId, "stat maximum") || !StatInRange(stat, "maximum", agentId))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (!queue) {
        if (CCharData *data = AvCharDataGet(agentId))
            data->stats[stat].maximum = maximum;
        return;
    }
    AvCharStat &pending = queue->data->stats[stat];
    // For a dead character only the number is replaced, which leaves the zeroed bar alone. A
    // living one goes through AvCharStatSetMaximum, which works on the whole stat.
    if (queue->data->status & AV_CHAR_STATUS_DEAD)
        pending.maximum = maximum;
    else
        AvCharStatSetMaximum(&pending, maximum);
    // A visible maximum of 0 means none has been given yet, so the first one is shown at once. An
    // existing one is not touched here, and the new one travels in the effect.
    if (!queue->dataVisible.stats[stat].maximum)
        queue->dataVisible.stats[stat].maximum = maximum;
    // Outposts keep bars full, so the pending bar is refilled after the new maximum has been set,
    // for dead characters too.
    if (AvMapGetKind() == MISSION_MAP_OUTPOST)
        pending.current = 1.0f;
    Effect(agentId, AV_EFFECT_STAT_MAXIMUM, {stat, maximum});
}

void AvCharSetStatRate(u32 agentId, u32 stat, float rate) {
    AvRecord(__func__, agentId, stat, rate);
    if (!NeedAgent(agentId, "stat rate") || !StatInRange(stat, "rate", agentId) ||
        !Finite(rate, "stat rate", agentId))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (CCharData *data = queue ? queue->data : AvCharDataGet(agentId))
        data->stats[stat].currentRate = rate;
    if (queue)
        Effect(agentId, AV_EFFECT_STAT_RATE, {stat, Bits(rate)});
}

void AvCharAddEnergy(u32 agentId, u32 stat, float change) {
    AvRecord(__func__, agentId, stat, change);
    if (!NeedAgent(agentId, "energy") || !Finite(change, "energy change", agentId))
        return;
    // The stat is passed in, but only energy is accepted. The equality test also bounds the index,
    // so no range check is needed.
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: energy change on stat %u for agent %u refused", stat, agentId);
        return;
    }
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (CCharData *data = queue ? queue->data : AvCharDataGet(agentId))
        AddCurrent(&data->stats[AV_CHAR_STAT_ENERGY], change);
    // Only the requested change is sent. Unlike a stat change or damage, this effect has no slot
    // for the applied amount.
    if (queue)
        Effect(agentId, AV_EFFECT_ENERGY_CHANGE, {stat, Bits(change)});
}

void AvSetCharStatus(u32 agentId, u32 status) {
    AvRecord(__func__, agentId, Hex{status});
    if (!NeedAgent(agentId, "status"))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    CCharData *data = queue ? queue->data : AvCharDataGet(agentId);
    if (!data)
        return;
    data->status = status;
    const bool dead = (status & AV_CHAR_STATUS_DEAD) != 0;
    // Runs whenever the given status is dead, even if the character was dead before;
    // AvCharUpdateStatus does it only on the change from alive to dead.
    if (dead)
        KillBars(data);
    if (!queue) {
        // This call sets the status outright, so the whole reported mask is passed as changed
        // instead of a comparison with the old value.
        PostStatus(agentId, status, AV_CHAR_STATUS_REPORTED);
        return;
    }
    // The view's dead bit follows the status immediately, in both directions, before the queued
    // effect is shown.
    queue->viewFlags = dead ? queue->viewFlags | AV_CHAR_VIEW_DEAD : queue->viewFlags & ~AV_CHAR_VIEW_DEAD;
    Effect(agentId, AV_EFFECT_STATUS, {status});
    if (queue->view)
        queue->view->SetAlignToGround(dead);
}

void AvCharUpdateStatus(u32 agentId, u32 status) {
    AvRecord(__func__, agentId, Hex{status});
    if (!NeedAgent(agentId, "status update"))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    CCharData *data = queue ? queue->data : AvCharDataGet(agentId);
    if (!data)
        return;
    // The old status must be read before it is overwritten, as both tests below compare against
    // it.
    const u32 old = data->status;
    // status & ~old leaves the bits that have just appeared. From 0101 to 0110 that is 0010, while
    // status ^ old gives 0011, which also counts the bit that went away.
    if ((status & ~old) & AV_CHAR_STATUS_DEAD)
        KillBars(data);
    data->status = status;
    if (queue) {
        Effect(agentId, AV_EFFECT_STATUS_UPDATE, {status});
        return;
    }
    // A change confined to bits outside the reported mask posts nothing. With a view this point is
    // not reached, because the update goes through the effect queue.
    if (const u32 changed = (status ^ old) & AV_CHAR_STATUS_REPORTED)
        PostStatus(agentId, status, changed);
}

void AvCharQueueKnockdown(u32 agentId, float seconds) {
    AvRecord(__func__, agentId, seconds);
    // The view is tested first, so without one even a bad time is dropped without a log line.
    if (!AvCharQueueFind(agentId) || !Finite(seconds, "knockdown", agentId))
        return;
    // Negative times become 0 and long ones 60, so -1 is queued as 0 and 90 as 60.
    Effect(agentId, AV_EFFECT_KNOCKDOWN, {Bits(std::clamp(seconds, 0.0f, KNOCKDOWN_MAX))});
}

// ---- character data, applied at once ------------------------------------------------------------

void AvCharSetLevel(u32 agentId, u32 level) {
    AvRecord(__func__, agentId, level);
    if (!NeedAgent(agentId, "level"))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    CCharData *data = queue ? queue->data : AvCharDataGet(agentId);
    if (!data)
        return;
    // Writes pending and visible data together and posts at once, so this level does not wait
    // behind queued actions as AvCharLevelUp's does.
    data->level = (u8)level;
    if (queue)
        queue->dataVisible.level = (u8)level;
    PostLevel(agentId, level);
}

void AvCharSetProfessions(u32 agentId, u8 primary, u8 secondary) {
    AvRecord(__func__, agentId, primary, secondary);
    if (!NeedAgent(agentId, "professions"))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    CCharData *data = queue ? queue->data : AvCharDataGet(agentId);
    if (!data)
        return;
    data->professions[0] = primary;
    data->professions[1] = secondary;
    // The visible copy must be written too: AvGetProfessions reads it whenever a view exists, and
    // no effect is queued to carry the change over.
    if (queue) {
        queue->dataVisible.professions[0] = primary;
        queue->dataVisible.professions[1] = secondary;
    }
    const AvUiProfessions payload = {agentId, primary, secondary};
    WorldUiPost(UI_MSG_AGENT_VIEW_PROFESSIONS, &payload);
}

void AvCharSetStatValue(u32 agentId, u32 stat, float current) {
    AvRecord(__func__, agentId, stat, current);
    if (!NeedAgent(agentId, "stat value") || !StatInRange(stat, "value", agentId) ||
        !Finite(current, "stat value", agentId))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    // The value is stored as given, with no cut to the limit or to 0..1. StatBars does that
    // cutting when the bar is read.
    if (CCharData *data = queue ? queue->data : AvCharDataGet(agentId))
        data->stats[stat].current = current;
    if (queue)
        queue->dataVisible.stats[stat].current = current;
}

void AvCharSetNameColorIndex(u32 agentId, u32 index) {
    AvRecord(__func__, agentId, index);
    if (!NeedAgent(agentId, "name colour"))
        return;
    if (AvCharQueue *queue = AvCharQueueFind(agentId)) {
        // The index is narrowed before comparing because the stored team is a byte; an index above
        // 255 would otherwise look like a change each time. An unchanged team skips the
        // recolouring.
        if (queue->data->team != (u8)index) {
            queue->data->team = (u8)index;
            AvCharApplyColors(queue);
        }
        return;
    }
    if (CCharData *data = AvCharDataGet(agentId)) {
        data->team = (u8)index;
        SelectRefreshAgent(agentId);
    }
}

void AvCharSetGuild(u32 agentId, u16 guild) {
    AvRecord(__func__, agentId, guild);
    if (!NeedAgent(agentId, "guild"))
        return;
    if (AvCharQueue *queue = AvCharQueueFind(agentId)) {
        // Colours are applied again only for a real change. AvCharSetGuildForced is the variant
        // that recolours even when the guild is the same.
        if (queue->data->guild != guild) {
            queue->data->guild = guild;
            AvCharApplyColors(queue);
        }
        return;
    }
    if (CCharData *data = AvCharDataGet(agentId))
        data->guild = guild;
}

void AvCharSetGuildForced(u32 agentId, u16 guild) {
    AvRecord(__func__, agentId, guild);
    if (!NeedAgent(agentId, "forced guild"))
        return;
    // Works only on a view: without one the stored entry keeps its old guild.
    if (AvCharQueue *queue = AvCharQueueFind(agentId)) {
        queue->data->guild = guild;
        AvCharApplyColors(queue);
    }
}

void AvCharSetPoseByte(u32 agentId, u8 pose) {
    AvRecord(__func__, agentId, pose);
    if (!NeedAgent(agentId, "pose"))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    // Only the bytes are changed, in both copies. Nothing here plays the pose.
    if (CCharData *data = queue ? queue->data : AvCharDataGet(agentId))
        data->pose = pose;
    if (queue)
        queue->dataVisible.pose = pose;
}

void AvCharSetExtraByte(u32 agentId, u8 value) {
    AvRecord(__func__, agentId, value);
    if (!NeedAgent(agentId, "extra byte"))
        return;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (CCharData *data = queue ? queue->data : AvCharDataGet(agentId))
        data->extra = value;
    if (queue)
        queue->dataVisible.extra = value;
}

void AvCharResetPendingData(u32 agentId) {
    AvRecord(__func__, agentId);
    // Find is used as the test so that an agent without an entry is left alone. Agent 0 is skipped
    // without a log line.
    if (agentId && AvCharDataFind(agentId)) {
        // The pose outlives the reset: a character posed before its view exists keeps it.
        CCharData *data = AvCharDataGet(agentId);
        const u8 pose = data->pose;
        *data = CCharData{};
        data->pose = pose;
    }
}

// ---- getters ------------------------------------------------------------------------------------

namespace {
// What is shown: the view's visible data, else the agent's stored entry (null when neither).
const CCharData *Shown(u32 agentId) {
    // Visible data can lag behind the pending data while effects wait, so getters built on this
    // agree with the picture and not with the newest values.
    if (AvCharQueue *queue = AvCharQueueFind(agentId))
        return &queue->dataVisible;
    return AvCharDataFind(agentId);
}

void StatBars(u32 agentId, u32 stat, AvStatBars *out) {
    ASSERT(out);
    static const CCharData s_default;
    const CCharData *data = Shown(agentId);
    // An agent with neither view nor entry reads as a default character, so out is filled in
    // either way.
    if (!data)
        data = &s_default;
    // stat is not checked here; the two callers pass constants. The bar is cut to the limit and to
    // 0..1, while the plain value is only kept from going negative: current 0.9 with limit 0.7
    // gives 0.7 and 0.9.
    const AvCharStat &s = data->stats[stat];
    *out = {std::clamp(std::min(s.current, s.maxFraction), 0.0f, 1.0f), s.maximum, s.currentRate,
            std::max(s.current, 0.0f), data->status};
    // Death overrides the numbers even if the visible bars are not empty yet. The value reads 1.0,
    // not 0, so callers must look at the status or the fraction to recognise the dead.
    if (data->status & AV_CHAR_STATUS_DEAD) {
        out->fraction = 0;
        out->rate = 0;
        out->value = 1.0f;
    }
}
}  // namespace

u32 AvGetSkillTargetState(u32 agentId) {
    if (!NeedAgent(agentId, "skill target state"))
        return 0;
    AvCharQueue *queue = AvCharQueueFind(agentId);
    return queue ? queue->comboState : 0;
}

u32 AvGetNameColorIndex(u32 agentId) {
    if (!NeedAgent(agentId, "name colour index"))
        return 0;
    const CCharData *data = AvCharDataFind(agentId);
    return data ? data->team : 0;
}

u32 AvGetHealthColorIndex(u32 agentId) {
    // Reads the pending data, not the visible copy, so a team change counts here as soon as it is
    // set.
    AvCharQueue *queue = AvCharQueueFind(agentId);
    if (!queue || !queue->data) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: health colour of agent %u without a character view", agentId);
        return AV_HEALTH_COLOR_NONE;
    }
    // The team byte names the indexed colours 1..7 (higher ones count as 7); 0 is no team.
    const u32 team = queue->data->team;
    return team ? std::min(team, AV_HEALTH_COLOR_NONE - 1) : AV_HEALTH_COLOR_NONE;
}

void AvGetStatBars(u32 agentId, AvStatBars *out) {
    StatBars(agentId, AV_CHAR_STAT_HEALTH, out);
}

void AvGetStatBarsSecondary(u32 agentId, AvStatBars *out) {
    StatBars(agentId, AV_CHAR_STAT_ENERGY, out);
}

u32 AvGetLevel(u32 agentId) {
    const CCharData *data = Shown(agentId);
    // 255 stands for an unknown agent, so it can be told apart from a stored level of 0.
    return data ? data->level : 255;
}

// Both pointers must be valid; unknown agents get 0 for each profession.
void AvGetProfessions(u32 agentId, u32 *primary, u32 *secondary) {
    const CCharData *data = Shown(agentId);
    *primary = data ? data->professions[0] : 0;
    *secondary = data ? data->professions[1] : 0;
}

u32 AvGetFlags(u32 agentId) {
    const CCharData *data = Shown(agentId);
    return data ? data->status : 0;
}

BOOL AvIsChar(u32 agentId) {
    return AvCharQueueFind(agentId) || AvCharDataFind(agentId) ? TRUE : FALSE;
}
