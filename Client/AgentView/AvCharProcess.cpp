// How a character view consumes its queues: actions run in order until one has to wait for a
// moment of an animation (it is sidelined onto that trigger and the queue blocks), effects are
// shown once the action they belong to has completed, and a queue that cannot drain is forced
// through. Floods from the server are bounded: a processing call runs at most
// AV_CHAR_ACTIONS_PER_CALL actions, a view holding more than AV_CHAR_QUEUE_FLOOD is flushed first,
// and a flush that runs out of rounds completes what is left.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "Base/File/File.h"
#include "Base/Os/Exe.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvCharTrig.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/TextCoded.h"

using namespace IAgentView;

// Indexed by action code and read through ActionFlags, so an entry's position is its meaning. The
// impact bit picks the trigger in SidelineOnImpact; the release and finish bits let an action pass
// a blocked head in AvCharProcessActions.
const u32 AV_ACTION_FLAGS[AV_ACTION_CODES] = {
    5, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 2, 0, 0, 8, 1, 0, 0, 8, 0, 0,
};

namespace {

// Age in seconds the head of a blocked queue may reach before AvCharFlushActions lifts the block.
constexpr float CONGESTION_SECONDS = 6.0f;
// A head at least this old is a stale backlog, and the forced drain starts. The drain then goes on
// until the head is younger than DRAIN_UNTIL_SECONDS, so it ends well below the age that started
// it.
constexpr float DRAIN_SECONDS = 2.0f;
constexpr float DRAIN_UNTIL_SECONDS = 0.05f;
constexpr u32 FLOOD_LOG_MS = 1000;
constexpr u32 INTERACT_ANIMATION = 33;
constexpr u32 SEQUENCE_ANIMATION = 12;
constexpr u32 ANIMATION_40 = 40;
constexpr u32 LEVEL_FILE = 9190;
constexpr float AURA_SCALE = 0.071428575f;  // 1/14 of the view's radius
constexpr float CAMERA_IMPULSE_STRENGTH = 16.0f;
constexpr float CAMERA_IMPULSE_SECONDS = 0.25f;
constexpr u32 TEXT_NUMBER = 1149;
constexpr u32 TEXT_NUMBER_COLORED = 1150;

// Code 7 by (level - 3) / 3, code 8 by index 1-12.
constexpr u32 SEQUENCE_LEVEL_FILES[5] = {143808, 143811, 151825, 157995, 345363};
constexpr u32 SEQUENCE_INDEX_FILES[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                          344810, 344813, 344816, 344819, 344822, 344825};
// Indexed by the first parameter of AV_EFFECT_TEXT_NUMBER_COLORED; an index of 4 or more falls
// back to 0xFFFFFFFF there.
constexpr u32 TEXT_COLORS[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};

// One value shared by every view, with infinity meaning that none is set.
// AV_ACTION_SKILL_ACTIVATION_TIME stores it, and a stopped attack on whichever queue clears it
// again.
double s_activationTime = std::numeric_limits<double>::infinity();

// Action and effect parameters are u32 words, and floats travel in them as their bit pattern.
// 0x3F800000 gives 1.0 here; a numeric cast would give 1065353216.
float FloatOf(u32 bits) {
    return std::bit_cast<float>(bits);
}

// The flags of a code; codes past the table have none (the step refuses them).
u32 ActionFlags(u32 code) {
    return code < AV_ACTION_CODES ? AV_ACTION_FLAGS[code] : 0;
}

// An animation number outside the table ranks 0, which keeps the row lookup in range for a view
// whose current animation is not a table entry.
u32 Priority(u32 animation) {
    return animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(animation)->priority : 0;
}

// Callers must expect null and still do the queue's own bookkeeping, because actions and effects
// have to leave the queue whether or not there is something to show them on.
AvChar *ViewOf(AvCharQueue *queue) {
    // The world queue and the tools' plain views have no character view behind them.
    return dynamic_cast<AvChar *>(queue->view);
}

// The flood lines: at most one of each kind per view and second.
void FloodLog(AvCharQueue *queue, u32 kind, const char *what) {
    const u32 now = ExeTimeGetMs();
    const u32 bit = 1u << kind;
    // The bit says whether the stored time is valid, so the first line of a kind is never held
    // back by an unset time. After a line at 5000 ms, one at 5400 is dropped and one at 6000 is
    // written.
    if ((queue->floodLogged & bit) && TimeDiff(now, queue->floodLogMs[kind]) < (int)FLOOD_LOG_MS)
        return;
    queue->floodLogged |= bit;
    queue->floodLogMs[kind] = now;
    LogMsg(LOG_TYPE_ERROR, "AgentView: agent %u %s", queue->agentId, what);
}

// Stops one past the limit, so a flooded list is not walked to its end. With limit 3, a list of 10
// returns 4, which is enough to tell that the limit is exceeded.
u32 CountUpTo(const TList<ActionChar> &list, u32 limit) {
    u32 count = 0;
    for (ActionChar *a = list.Head(); a && count <= limit; a = list.Next(a))
        ++count;
    return count;
}

// The view's queued actions, sidelined ones included, counted up to just past limit.
u32 QueuedUpTo(AvCharQueue *queue, u32 limit) {
    const u32 waiting = CountUpTo(queue->actionQueue, limit);
    // The early answer also keeps limit - waiting from wrapping below zero. With limit 10 and 4
    // waiting, up to 7 sidelined actions are counted, for a total of at most 11.
    return waiting > limit ? waiting : waiting + CountUpTo(queue->actionSidelineQueue, limit - waiting);
}

// ---- effect models ------------------------------------------------------------------------------

// The model file of an effect id by the alternate-content rule; 0 (logged) past the table.
u32 EffectFile(u32 effectId, u32 agentId) {
    if (effectId >= EFFECTS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: effect %u for agent %u out of range", effectId, agentId);
        return 0;
    }
    return AvCharEffectFile(effectId);
}

// A pending effect model of the file on the view; null for file 0.
PendingGhost *NewEffectModel(AvChar *view, u32 fileId, float duration, u32 mode) {
    // The model is created but not submitted: the caller fills in further fields first and then
    // passes it to AvCharSubmitPendingGhost. A null result means there is nothing to submit.
    if (!fileId)
        return nullptr;
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    PendingGhost *ghost = AvCharPendingGhostNew(view, path, 0, duration, mode);
    if (ghost)
        ghost->buildFlags = AvCharGhostBuildFlags(view);
    return ghost;
}

// ---- sidelining ---------------------------------------------------------------------------------

void WaitOn(AvCharQueue *queue, ActionChar *action, u32 kind) {
    // Actions waiting for the same moment share one trigger. When the animation has set none of
    // this kind, one is added with time 0, so that the action still has a trigger to hang on.
    CTrigger *trigger = AvCharFindTrigger(queue, kind);
    if (!trigger)
        trigger = AvCharAddTrigger(queue, 0, kind, 0, 0);
    trigger->actions.InsertTail(action);
    if (AvChar *view = ViewOf(queue))
        AvCharEnterCombat(view);
    // The action now sits in the sideline queue as well as in the trigger's list. Setting the
    // blocked flag below is what makes AvCharProcessActions stop after this step.
    AvCharSidelineAction(queue, action, FALSE);
    queue->animFlags |= AV_ANIM_BLOCKED;
}

// The trigger follows from the action's own flags and not from the caller, so an action that runs
// at the head and one that passes a blocked head end up waiting for the same moment.
void SidelineOnImpact(AvCharQueue *queue, ActionChar *action) {
    WaitOn(queue, action, (ActionFlags(action->code) & AV_ACTION_FLAG_IMPACT) ? AV_TRIGGER_IMPACT : AV_TRIGGER_RELEASE);
}

void SidelineOnFinish(AvCharQueue *queue, ActionChar *action) {
    WaitOn(queue, action, AV_TRIGGER_FINISH);
}

// ---- the steps ----------------------------------------------------------------------------------

void StopAttack(AvCharQueue *queue, AvChar *view, ActionChar *action) {
    // Without a character view the triggers are still cancelled and the action still completes;
    // just the held objects, the animation and the skill fields are skipped.
    if (view)
        AvCharRemoveLinkObjects(view, AV_LINK_HELD, 0);
    s_activationTime = std::numeric_limits<double>::infinity();
    if (queue->animFlags & 0x100)
        AvCharCancelTrigger(queue, AV_TRIGGER_PLAY_PACKED);
    // Cancelled before the idle animation is chosen, so that moments scheduled for the stopped
    // attack do not fire into the animation that replaces it.
    for (u32 kind : {AV_TRIGGER_ATTACH_HELD, AV_TRIGGER_SWING_SOUND, AV_TRIGGER_IMPACT, AV_TRIGGER_RELEASE, AV_TRIGGER_FINISH})
        AvCharCancelTrigger(queue, kind);
    if (view) {
        const u32 a = view->m_animation;
        // Just animations 35 and 41 to 44 are cut short. If something else has taken over the view
        // by now, it plays on.
        if (a == 35 || (a >= 41 && a <= 44))
            AvCharPlayAnimationIndex(view, AvCharSelectIdle(view));
    }
    AvCharCompleteAction(queue, action);
    if (view) {
        view->m_skillId = 0;
        view->m_streakClass = 0;
    }
}

// Codes 7 and 8: the sequence when the model has it, then the effect model of the file.
void SequenceEffect(AvChar *view, u32 sequenceHash, u32 fileId) {
    HModel model = view->Model();
    // Without a model, or when the model lacks the sequence, the index is negative and the
    // animation is skipped, but the effect model below is still submitted.
    const int index = model ? AvSeqFindIndex(model, sequenceHash, 0) : -1;
    if (index >= 0)
        AvCharPlayAnimation(view, SEQUENCE_ANIMATION, sequenceHash, index, std::numeric_limits<float>::infinity());
    if (fileId)
        AvCharSubmitGhostFile(view, fileId, 0);
}

void Interact(AvCharQueue *queue, AvChar *view) {
    // The comparison is strict, so an animation of equal priority is not interrupted.
    if (Priority(view->m_animation) < Priority(INTERACT_ANIMATION))
        AvCharPlayAnimationIndex(view, INTERACT_ANIMATION);
    float t = 0;
    // The time is taken from the sequence the view plays now, which is still the earlier one if
    // animation 33 was refused above. An event at 0.6 s with scale 1.5 gives 0.4 s; without a
    // model, sequence, finite event or positive scale it stays 0.
    if (view->Model() && view->m_sequenceIndex >= 0) {
        const float event = AvSeqGetEventTime(view->Model(), view->m_sequenceIndex, 1);
        if (std::isfinite(event) && view->m_animScale > 0)
            t = event / view->m_animScale;
    }
    // Added in every case, so the pickup moment comes even when no animation started. The action
    // itself does not wait for it and completes in RunStep.
    AvCharAddTrigger(queue, t, AV_TRIGGER_ITEM_PICKUP, 0, 0);
}

// Each step takes the action off the head of the queue: it is either sidelined, and the case
// returns, or completed. The loops that call this rely on that to make progress.
void RunStep(AvCharQueue *queue, AvChar *view, ActionChar *action) {
    const u32 code = action->code;
    switch (code) {
    case AV_ACTION_ATTACK_IMPACT:
    case AV_ACTION_PROJECTILE_LAUNCH:
    case AV_ACTION_SKILL_IMPACT:
    case AV_ACTION_SKILL_RELEASE:
        SidelineOnImpact(queue, action);
        return;
    case AV_ACTION_ATTACK_FINISH:
    case AV_ACTION_SKILL_FINISH:
        SidelineOnFinish(queue, action);
        return;
    case AV_ACTION_ATTACK_STOP:
        // StopAttack completes the action itself, so this case must return and not reach the
        // completion at the end.
        StopAttack(queue, view, action);
        return;
    case AV_ACTION_PROJECTILE_WAIT: {
        // Off the global sequence at once: deferred calls do not wait for a projectile.
        AvCharSidelineAction(queue, action, TRUE);
        // There is one trigger per projectile id, shared by the actions that wait for it. Unlike
        // WaitOn, this case leaves the blocked flag alone, so the actions behind it go on running.
        CTrigger *trigger = queue->triggerList.Head();
        while (trigger && !(trigger->kind == AV_TRIGGER_PROJECTILE_ARRIVAL && trigger->param0 == action->p[0]))
            trigger = queue->triggerList.Next(trigger);
        if (!trigger)
            trigger = AvCharAddTrigger(queue, 0, AV_TRIGGER_PROJECTILE_ARRIVAL, action->p[0], 0);
        trigger->actions.InsertTail(action);
        return;
    }
    case AV_ACTION_SKILL_ACTIVATION_TIME:
        s_activationTime = FloatOf(action->p[0]);
        break;
    case AV_ACTION_ATTACK:
    case AV_ACTION_EMOTE:
    case AV_ACTION_EMOTE_PROFESSION:
    case AV_ACTION_SEQUENCE_EFFECT:
    case AV_ACTION_SEQUENCE_EFFECT_INDEXED:
    case AV_ACTION_EQUIP:
    case AV_ACTION_INTERACT:
    case AV_ACTION_COMPOSITE_REFRESH:
    case AV_ACTION_SKILL_CAST_INTERRUPT:
    case AV_ACTION_PLAY_ANIMATION_40:
    case AV_ACTION_SKILL_CAST:
    case AV_ACTION_SKILL_ACTIVATE_INTERRUPT:
    case AV_ACTION_SKILL_ACTIVATE:
    case AV_ACTION_UNEQUIP:
        // What these show needs the character view; on others they only leave the queue.
        if (!view)
            break;
        switch (code) {
        case AV_ACTION_ATTACK:
            AvCharStartAttack(view, action);
            break;
        case AV_ACTION_EMOTE:
            AvCharPlayEmote(view, action);
            break;
        case AV_ACTION_EMOTE_PROFESSION:
            AvCharPlayProfessionEmote(view, action);
            break;
        case AV_ACTION_SEQUENCE_EFFECT:
            SequenceEffect(view, action->p[0], AvCharSequenceEffectFile(code, action->p[1]));
            break;
        case AV_ACTION_SEQUENCE_EFFECT_INDEXED:
            SequenceEffect(view, action->p[0], AvCharSequenceEffectFile(code, action->p[1]));
            break;
        case AV_ACTION_EQUIP:
            AvCharEquipItem(view, action->p[0], action->p[1]);
            break;
        case AV_ACTION_INTERACT:
            Interact(queue, view);
            break;
        case AV_ACTION_COMPOSITE_REFRESH:
            if (view->m_composite)
                CompositeSetAgentGeometry(view->m_composite, view->m_agentId);
            break;
        case AV_ACTION_SKILL_CAST_INTERRUPT:
            AvCharInterruptCast(view, action);
            break;
        case AV_ACTION_PLAY_ANIMATION_40:
            // Equal priority is enough here, so animation 40 can also restart itself, whereas
            // Interact needs a strictly higher priority.
            if (Priority(ANIMATION_40) >= Priority(view->m_animation))
                AvCharPlayAnimationIndex(view, ANIMATION_40);
            break;
        case AV_ACTION_SKILL_CAST:
            AvCharStartCast(view, action);
            break;
        case AV_ACTION_SKILL_ACTIVATE_INTERRUPT:
            AvCharInterruptActivation(view, action);
            break;
        case AV_ACTION_SKILL_ACTIVATE:
            AvCharStartActivation(view, action);
            break;
        case AV_ACTION_UNEQUIP:
            AvCharUnequip(view, action->p[0]);
            break;
        }
        break;
    default:
        // Codes come only from our own queueing operations.
        FATAL("No valid case for switch variable 'action->code'");
    }
    // Reached by the cases that leave the switch with break. The sidelined ones have returned,
    // since they are completed later.
    AvCharCompleteAction(queue, action);
}

// ---- effects ------------------------------------------------------------------------------------

AvCharStat *VisibleStat(AvCharQueue *queue, u32 stat) {
    // The forwarders refuse other stats; a record from elsewhere is not trusted with an index.
    if (stat >= AV_CHAR_STATS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: effect on stat %u of agent %u ignored", stat, queue->agentId);
        return nullptr;
    }
    return &queue->dataVisible.stats[stat];
}

void ShowText(AvChar *view, const char16_t *text, u32 color) {
    view->PostFloatText(2, text, &color, 8, 0);
}

// Checked at full width before the value is narrowed to u8; otherwise 257 would be stored as 1.
void SetAllegiance(AvChar *view, u32 allegiance) {
    if (allegiance < 1 || allegiance > 6) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: allegiance %u of agent %u outside 1-6 ignored", allegiance, view->m_agentId);
        return;
    }
    view->m_allegiance = (u8)allegiance;
    SelectRefreshAgent(view->m_agentId);
    ManagerRefreshLabelKinds(view);
    // Asked for after the new allegiance is stored, and then applied to whichever of the two bar
    // models exist.
    u32 color;
    AvCharGetNameColor(view, &color, FALSE);
    for (HGrModel model : {view->m_healthBar.bar, view->m_healthBar.pointer})
        if (model)
            GrModelSetSubmodelColor(model, 0, &color);
}

// The model hangs on the world view because the effect names a place and not an agent. Without a
// world view or a file nothing is shown.
void GhostAtPoint(const EffectChar *effect) {
    const u32 fileId = EffectFile(effect->p[1], 0);
    AvChar *world = AvCharWorldView();
    if (!fileId || !world)
        return;
    // One word packs three values: the plane in the low 16 bits, the duration in whole seconds in
    // the next 8, and the colour in the top 8. 0x02050001 means plane 1, 5 seconds, colour 2.
    const u32 plane = effect->p[4] & 0xFFFF;
    const u32 seconds = (effect->p[4] >> 16) & 0xFF;
    const AgentPoint at = {FloatOf(effect->p[2]), FloatOf(effect->p[3]), plane, nullptr};
    PendingGhost *ghost = NewEffectModel(world, fileId, (float)seconds, 8);
    if (!ghost)
        return;
    ghost->point[0] = at.x;
    ghost->point[1] = at.y;
    // The height comes from the map at that point and plane; with no map created it is 0.
    ghost->point[2] = MapIsCreated() ? MapGetAltitude(&at, 5.0f) : 0.0f;
    ghost->color = effect->p[4] >> 24;
    AvCharSubmitPendingGhost(ghost);
}

// The effect's work; view is null for the world queue and for views that are no character views.
void ShowEffect(AvCharQueue *queue, AvChar *view, EffectChar *effect) {
    // The effect is shown but not freed, which is left to AvCharApplyEffect. Codes without a case
    // are ignored and still freed there, unlike an unknown action code, which is fatal in RunStep.
    const u32 *p = effect->p;
    switch (effect->code) {
    case AV_EFFECT_AURA:
        if (!view)
            break;
        // A zero second parameter removes the aura and any other value adds it. Adding an id past
        // the table does nothing, and a view of radius 14 gets scale 1.
        if (!p[1]) {
            AvCharRemoveLinkObjects(view, AV_LINK_AURA, p[0]);
        } else if (p[0] < AURAS) {
            char16_t path[3];
            FileMakeArchivePath(ConstAuraGet(p[0])->file, path);
            AvCharAddLinkObject(view, AV_LINK_AURA, p[0], path, view->Radius() * AURA_SCALE, 0);
        }
        break;
    case AV_EFFECT_CAMERA_IMPULSE: {
        const AvUiCameraImpulse payload = {CAMERA_IMPULSE_STRENGTH, CAMERA_IMPULSE_SECONDS, effect->agentId};
        WorldUiPost(UI_MSG_CAMERA_IMPULSE_AGENT, &payload);
        break;
    }
    case AV_EFFECT_DAMAGE:
        if (view)
            AvCharShowDamage(view, effect);
        break;
    case AV_EFFECT_COMBO_STATE: {
        queue->comboState = (u8)p[0];
        const AvUiAgentValue payload = {effect->agentId, p[0]};
        WorldUiPost(UI_MSG_AGENT_COMBO_STATE, &payload);
        break;
    }
    case AV_EFFECT_TEXT_NUMBER:
        if (view)
            ShowText(view, TextEncode(TEXT_NUMBER, TEXT_PARAM_NUM_1, p[0], 0), 0xFF00FF00);
        break;
    case AV_EFFECT_TEXT_NUMBER_COLORED:
        if (view)
            ShowText(view, TextEncode(TEXT_NUMBER_COLORED, TEXT_PARAM_NUM_1, p[1], 0),
                     p[0] < 4 ? TEXT_COLORS[p[0]] : 0xFFFFFFFF);
        break;
    case AV_EFFECT_LEVEL: {
        // The visible level and the message to the interface do not depend on a character view;
        // just the effect model does.
        queue->dataVisible.level = (u8)p[0];
        if (view)
            if (PendingGhost *ghost = NewEffectModel(view, LEVEL_FILE, 0, 0)) {
                ghost->ghostFlags = (view->ViewFlags() & AV_CHAR_CONTROLLED) ? 5 : 1;
                AvCharSubmitPendingGhost(ghost);
            }
        const AvUiAgentValue payload = {effect->agentId, p[0]};
        WorldUiPost(UI_MSG_AGENT_LEVEL, &payload);
        break;
    }
    case AV_EFFECT_ATTACK_RESULT:
        if (view)
            AvCharShowAttackResult(view, effect);
        break;
    case AV_EFFECT_ALLEGIANCE:
        if (view)
            SetAllegiance(view, p[0]);
        break;
    case AV_EFFECT_GHOST:
        if (!view)
            break;
        if (const u32 fileId = EffectFile(p[1], effect->agentId))
            AvCharSubmitGhostFile(view, fileId, p[0]);
        break;
    case AV_EFFECT_GHOST_AT_POINT:
        GhostAtPoint(effect);
        break;
    case AV_EFFECT_STAT_CHANGE:
        if (view)
            AvCharShowStatChange(view, effect);
        break;
    case AV_EFFECT_STAT_LIMIT:
        if (AvCharStat *stat = VisibleStat(queue, p[0])) {
            stat->maxFractionRate = FloatOf(p[2]);
            stat->maxFraction = FloatOf(p[1]);
        }
        break;
    case AV_EFFECT_FLOAT_NUMBER:
        if (view)
            view->PostFloatNumber(p[1], effect->agentId, 1);
        break;
    case AV_EFFECT_STAT_MAXIMUM:
        if (AvCharStat *stat = VisibleStat(queue, p[0])) {
            // For a dead agent the maximum alone is written, without going through
            // AvCharStatSetMaximum. The value is a plain integer here, while rates and fractions
            // arrive as float bits.
            if (queue->dataVisible.status & AV_CHAR_STATUS_DEAD)
                stat->maximum = p[1];
            else
                AvCharStatSetMaximum(stat, p[1]);
            // The current value is a fraction of the maximum, so 1.0 shows a full bar in an
            // outpost, whatever it was before.
            if (AvMapGetKind() == MISSION_MAP_OUTPOST)
                stat->current = 1.0f;
        }
        break;
    case AV_EFFECT_STAT_RATE:
        if (AvCharStat *stat = VisibleStat(queue, p[0]))
            stat->currentRate = FloatOf(p[1]);
        break;
    case AV_EFFECT_ENERGY_CHANGE:
        if (AvCharStat *stat = VisibleStat(queue, p[0]))
            AvCharStatAddCurrent(stat, FloatOf(p[1]));
        break;
    case AV_EFFECT_STATUS:
    case AV_EFFECT_STATUS_UPDATE:
        // Both codes are applied alike; they differ in IsFatal, where just AV_EFFECT_STATUS_UPDATE
        // with the dead bit counts as a death.
        if (view)
            AvCharSetStatus(view, p[0]);
        break;
    case AV_EFFECT_KNOCKDOWN:
        if (view)
            AvCharKnockdown(view, FloatOf(p[0]));
        break;
    default:
        break;
    }
}

bool IsFatal(const EffectChar *effect) {
    return effect->code == AV_EFFECT_KNOCKDOWN ||
           (effect->code == AV_EFFECT_STATUS_UPDATE && (effect->p[0] & AV_CHAR_STATUS_DEAD));
}

// Completes every action still queued or sidelined, each after showing its effects, and drops the
// triggers: what is left when a flush runs out of rounds.
void ForceComplete(AvCharQueue *queue) {
    // Effects are released before their action completes, while the action still holds them. Both
    // loops read the head anew each time and end because completion takes the action off its list.
    for (TList<ActionChar> *list : {&queue->actionQueue, &queue->actionSidelineQueue}) {
        while (ActionChar *action = list->Head()) {
            AvCharReleaseActionEffects(queue, action);
            AvCharCompleteAction(queue, action);
        }
    }
    // Triggers go last, once the actions that waited on them are done.
    while (CTrigger *trigger = queue->triggerList.Head())
        TriggerCancel(trigger);
}

}  // namespace

// ---- processing ---------------------------------------------------------------------------------

void AvCharProcessActions(AvCharQueue *queue) {
    // The blocked flag is not tested on entry, so the callers decide whether the queue may run. A
    // call on a blocked queue still runs the head, and the drain in AvCharFlushActions counts on
    // that.
    AvChar *view = ViewOf(queue);
    for (u32 loop = 0; ActionChar *action = queue->actionQueue.Head(); ++loop) {
        // Tested before the step, so exactly AV_CHAR_ACTIONS_PER_CALL actions have run when it
        // stops; the rest keep their order for a later call.
        if (loop == AV_CHAR_ACTIONS_PER_CALL) {
            FloodLog(queue, AV_CHAR_FLOOD_CALL, "has more actions than one frame runs; the rest wait");
            return;
        }
        RunStep(queue, view, action);
        if (!(queue->animFlags & AV_ANIM_BLOCKED))
            continue;
        // Actions behind the blocking one pass it only when they wait on a trigger themselves.
        while (ActionChar *head = queue->actionQueue.Head()) {
            const u32 flags = ActionFlags(head->code);
            // The release bit is tested first and wins if a code has both. Behind a blocking
            // action, a release, a finish and a plain action end with the first two sidelined and
            // the plain one at the head, holding back what follows it.
            if (flags & AV_ACTION_FLAG_RELEASE)
                SidelineOnImpact(queue, head);
            else if (flags & AV_ACTION_FLAG_FINISH)
                SidelineOnFinish(queue, head);
            else
                break;
        }
        return;
    }
}

// The checks go from the most urgent to the ordinary: a pending death, a flood, a block, a fresh
// head and last a stale backlog. Each of the first four can end the call.
void AvCharFlushActions(AvChar *view) {
    AvCharQueue *queue = &view->m_queue;
    if (view->ViewFlags() & AV_CHAR_DEATH_PENDING) {
        AvCharDeathStep(view);
        return;
    }
    ActionChar *head = queue->actionQueue.Head();
    if (!head)
        return;
    // Checked before the block, so that a flooded view is flushed even while it waits for an
    // animation.
    if (QueuedUpTo(queue, AV_CHAR_QUEUE_FLOOD) > AV_CHAR_QUEUE_FLOOD) {
        FloodLog(queue, AV_CHAR_FLOOD_QUEUE, "has too many queued actions; flushed");
        AvCharFlush(queue);
        return;
    }
    const double now = AvProjGetClock();
    if (queue->animFlags & AV_ANIM_BLOCKED) {
        // The wait is measured by the age of the head, not from the moment the block began. Once
        // past 6 seconds the head is also past the 2 second test below, so a lifted block goes
        // straight on to the drain.
        if (now - head->time <= CONGESTION_SECONDS)
            return;
        AvSeqLogf(LOG_TYPE_ERROR, "ActionChar queue congestion");
        queue->animFlags &= ~AV_ANIM_BLOCKED;
    }
    if (now - head->time < DRAIN_SECONDS) {
        AvCharProcessActions(queue);
        return;
    }
    // A stale backlog drains within this frame: every trigger fires now, whatever its time. Each
    // round runs at least the head, so the loop ends with the queue.
    while ((head = queue->actionQueue.Head()) && now - head->time >= DRAIN_UNTIL_SECONDS) {
        // Marks where this round ends. Triggers added behind it while others fire are left for the
        // next round, so the inner loop cannot chase new ones forever.
        const CTrigger *last = queue->triggerList.Tail();
        while (CTrigger *trigger = queue->triggerList.Head()) {
            // Noted before the call, because firing or unlinking takes the trigger away and it
            // must not be looked at afterwards.
            const bool wasLast = trigger == last;
            // A trigger that has already fired is just taken off the list, so its actions are not
            // run a second time.
            if (trigger->fired)
                TriggerUnlink(trigger);
            else
                TriggerFireNow(trigger);
            if (wasLast)
                break;
        }
        AvCharProcessActions(queue);
    }
}

// The effect is used up: freeing it also takes it off its lists, which the loops here depend on,
// and the caller must not touch it afterwards.
void AvCharApplyEffect(AvCharQueue *queue, EffectChar *effect) {
    ShowEffect(queue, ViewOf(queue), effect);
    EffectCharFree(effect);
}

void AvCharApplyReadyEffects(AvCharQueue *queue) {
    while (EffectChar *effect = queue->effectQueue.Head()) {
        // An effect with a source still belongs to an action that has not completed. Stopping
        // here, and not skipping it, keeps the effects behind it in order.
        if (effect->source)
            return;
        AvCharApplyEffect(queue, effect);
    }
    // Nothing left to show: the bars catch up with what the server reported.
    if (IAgentView::CCharData *data = queue->data)
        for (u32 stat = 0; stat < AV_CHAR_STATS; ++stat)
            queue->dataVisible.stats[stat].current = std::min(data->stats[stat].maxFraction, data->stats[stat].current);
}

// An effect is in two lists, its action's and its target's queue. Each round takes the action's
// first effect and shows the target's queue up to and including it, so the action's list shrinks
// until it is empty.
void AvCharReleaseActionEffects(AvCharQueue *, ActionChar *action) {
    while (EffectChar *effect = action->effects.Head()) {
        AvCharQueue *target = effect->agentId ? AvCharQueueFind(effect->agentId) : AvCharWorldQueue();
        // The target may be gone by now. Its effect is dropped unseen, and the action's other
        // targets are still served.
        if (!target) {
            AvCharDiscardEffect(nullptr, effect);
            continue;
        }
        // A fatal blow: a damage shown together with a knockdown or a death. Everything this release
        // shows on the target is looked at, so that the order of the two does not matter.
        const EffectChar *lastOfAction = effect;
        // Finds the action's last effect on the same agent, which bounds the scan below. With a
        // damage followed by a knockdown, the scan reaches the knockdown and marks the damage
        // before it is shown.
        for (EffectChar *e = action->effects.Next(effect); e; e = action->effects.Next(e))
            if (e->agentId == effect->agentId)
                lastOfAction = e;
        EffectChar *damage = nullptr;
        bool fatal = false;
        for (EffectChar *e = target->effectQueue.Head(); e; e = target->effectQueue.Next(e)) {
            // A later damage replaces an earlier one, so at most one record in the range, the
            // last, gets the fatal flag.
            if (e->code == AV_EFFECT_DAMAGE)
                damage = e;
            fatal = fatal || IsFatal(e);
            if (e == lastOfAction)
                break;
        }
        if (damage && fatal)
            damage->p[4] |= AV_DAMAGE_FATAL;
        // The target's earlier effects go first, so that it shows them in their order.
        for (;;) {
            EffectChar *head = target->effectQueue.Head();
            ASSERT(head && "the effect is in its target's queue");
            // Compared before the effect is applied, since applying frees it.
            const bool wasEffect = head == effect;
            AvCharApplyEffect(target, head);
            if (wasEffect)
                break;
        }
        // Effects right behind the released one that wait for no action can now be shown too, up
        // to the next one that has a source.
        AvCharApplyReadyEffects(target);
    }
}

// Ends a wait that has not run yet: it searches the world's action queue and not the sidelined
// actions, and completes just the match nearest the tail.
void AvCharReleaseWorldProjectileWait(u32 projectileId) {
    AvCharQueue *world = AvCharWorldQueue();
    if (!world)
        return;
    for (ActionChar *action = world->actionQueue.Tail(); action; action = world->actionQueue.Prev(action)) {
        if (action->code == AV_ACTION_PROJECTILE_WAIT && action->p[0] == projectileId) {
            AvCharReleaseActionEffects(world, action);
            AvCharCompleteAction(world, action);
            return;
        }
    }
}

void AvCharFlushRoundsExhausted(AvCharQueue *queue) {
    FloodLog(queue, AV_CHAR_FLOOD_ROUNDS, "still had actions after a full flush; completed");
    ForceComplete(queue);
}

u32 AvCharSequenceEffectFile(u32 code, u32 value) {
    if (code == AV_ACTION_SEQUENCE_EFFECT) {
        // The subtraction is signed, so 0 gives -1 and is raised to the first entry, where
        // unsigned arithmetic would pick the last. Level 10 gives 7 / 3 = 2 and file 151825; from
        // 15 on it stays at the last entry.
        const int index = ((int)value - 3) / 3;
        return SEQUENCE_LEVEL_FILES[index < 1 ? 0 : index >= 4 ? 4 : index];
    }
    // Zero means no model, and SequenceEffect then plays just the sequence.
    if (!value)
        return 0;
    // Values 1 to 12 map to entries 0 to 11 and larger ones are held at the last, so 40 gives
    // 344825.
    return SEQUENCE_INDEX_FILES[(value < 2 ? 1 : value >= 12 ? 12 : value) - 1];
}

// Callers must allow for infinity, which is returned while no activation time is set.
double AvCharGetActivationTime() {
    return s_activationTime;
}

void AvCharResetActivationTime() {
    s_activationTime = std::numeric_limits<double>::infinity();
}
