// A character view's queues: the actions and effects the character client's events become, shown at
// the matching moment of the animation; the triggers the view waits on; and the one global
// sequence of every queued action in queuing order, behind which deferred calls wait. A character
// view holds one AvCharQueue (AvAgent::m_charQueue); the world view's, for agent 0, lives from
// AvCharInitialize to AvCharShutdown.
#pragma once

#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvProj.h"

class AvAgent;

enum : u32 {
    AV_ACTION_ATTACK_IMPACT              = 0,
    AV_ACTION_ATTACK_FINISH              = 1,
    AV_ACTION_ATTACK_STOP                = 2,
    AV_ACTION_ATTACK                     = 3,
    AV_ACTION_EMOTE                      = 5,
    AV_ACTION_EMOTE_PROFESSION           = 6,
    AV_ACTION_SEQUENCE_EFFECT            = 7,
    AV_ACTION_SEQUENCE_EFFECT_INDEXED    = 8,
    AV_ACTION_EQUIP                      = 9,
    AV_ACTION_PROJECTILE_LAUNCH          = 11,
    AV_ACTION_PROJECTILE_WAIT            = 12,
    AV_ACTION_INTERACT                   = 13,
    AV_ACTION_COMPOSITE_REFRESH          = 15,
    AV_ACTION_DEFERRED_CALL              = 16,
    AV_ACTION_SKILL_IMPACT               = 17,
    AV_ACTION_SKILL_FINISH               = 18,
    AV_ACTION_SKILL_CAST_INTERRUPT       = 19,
    AV_ACTION_PLAY_ANIMATION_40          = 20,  // nothing queues it
    AV_ACTION_SKILL_CAST                 = 21,
    AV_ACTION_SKILL_RELEASE              = 22,
    AV_ACTION_SKILL_ACTIVATE_INTERRUPT   = 23,
    AV_ACTION_SKILL_ACTIVATION_TIME      = 24,
    AV_ACTION_SKILL_ACTIVATE             = 25,
    AV_ACTION_UNEQUIP                    = 27,
};

enum : u32 {
    AV_EFFECT_AURA            = 0,
    AV_EFFECT_CAMERA_IMPULSE  = 1,
    AV_EFFECT_DAMAGE          = 2,
    AV_EFFECT_COMBO_STATE     = 3,
    AV_EFFECT_TEXT_NUMBER     = 4,
    AV_EFFECT_TEXT_NUMBER_COLORED = 5,
    AV_EFFECT_LEVEL           = 6,
    AV_EFFECT_ATTACK_RESULT   = 7,
    AV_EFFECT_ALLEGIANCE      = 8,
    AV_EFFECT_GHOST           = 9,
    AV_EFFECT_GHOST_AT_POINT  = 10,
    AV_EFFECT_STAT_CHANGE     = 11,
    AV_EFFECT_STAT_LIMIT      = 12,
    AV_EFFECT_FLOAT_NUMBER    = 13,
    AV_EFFECT_STAT_MAXIMUM    = 14,
    AV_EFFECT_STAT_RATE       = 15,
    AV_EFFECT_ENERGY_CHANGE   = 16,
    AV_EFFECT_STATUS          = 17,
    AV_EFFECT_STATUS_UPDATE   = 18,
    AV_EFFECT_KNOCKDOWN       = 19,
};

// What an action waits on, by code: a release-type trigger (the impact trigger with
// AV_ACTION_FLAG_IMPACT, else the release trigger), the finish trigger; or it starts a timeline.
constexpr u32 AV_ACTION_CODES = 28;
enum : u32 {
    AV_ACTION_FLAG_RELEASE  = 0x1,
    AV_ACTION_FLAG_FINISH   = 0x2,
    AV_ACTION_FLAG_IMPACT   = 0x4,
    AV_ACTION_FLAG_TIMELINE = 0x8,
};
extern const u32 AV_ACTION_FLAGS[AV_ACTION_CODES];

// Damage flags (p4 of AV_EFFECT_DAMAGE): the blow that killed or knocked down.
constexpr u32 AV_DAMAGE_FATAL = 0x10000;

// Bounds on floods from the server: actions one processing call runs; queued actions past which a
// view is flushed before its frame; rounds of a flush before what is left is completed.
constexpr u32 AV_CHAR_ACTIONS_PER_CALL = 500;
constexpr u32 AV_CHAR_QUEUE_FLOOD = 256;
constexpr u32 AV_CHAR_FLUSH_ROUNDS = 100;
// Their log lines, each at most once per view and second.
enum : u32 { AV_CHAR_FLOOD_CALL, AV_CHAR_FLOOD_QUEUE, AV_CHAR_FLOOD_ROUNDS, AV_CHAR_FLOOD_KINDS };

// Trigger kinds; the table below gives each its fixed properties.
enum : u32 {
    AV_TRIGGER_GADGET_SEQUENCE    = 0,
    AV_TRIGGER_COMBAT_STANCE_END  = 1,
    AV_TRIGGER_ATTACH_HELD        = 2,
    AV_TRIGGER_ANIMATION_END      = 3,
    AV_TRIGGER_PLAY_PACKED        = 4,
    AV_TRIGGER_PLAY_PACKED_B      = 5,
    AV_TRIGGER_RELEASE            = 6,
    AV_TRIGGER_FINISH             = 7,
    AV_TRIGGER_IMPACT             = 8,
    AV_TRIGGER_IDLE_VARIATION     = 9,
    AV_TRIGGER_FOOTSTEP           = 10,
    AV_TRIGGER_GHOST_A            = 11,
    AV_TRIGGER_GHOST_B            = 12,
    AV_TRIGGER_HIT_FLASH_END      = 13,
    AV_TRIGGER_PROJECTILE_ARRIVAL = 14,
    AV_TRIGGER_GADGET_LAUNCH      = 15,
    AV_TRIGGER_ITEM_PICKUP        = 16,
    AV_TRIGGER_IDLE_17            = 17,  // no work
    AV_TRIGGER_SWING_SOUND        = 18,
    AV_TRIGGER_GET_UP             = 19,
    AV_TRIGGER_IDLE_20            = 20,  // no work
    AV_TRIGGER_LINK_REMOVE        = 21,
};
constexpr u32 AV_TRIGGER_KINDS = 22;
struct AvTriggerKind {
    u32 eventId;  // the sequence event placing it; AV_TRIGGER_NO_EVENT none
    u32 animFlag; // set in animFlags while one of the kind is pending
    u32 fireOnFlush;
};
constexpr u32 AV_TRIGGER_NO_EVENT = 22;
extern const AvTriggerKind AV_TRIGGER_KIND_TABLE[AV_TRIGGER_KINDS];

// animFlags: the queue waits for a trigger.
constexpr u32 AV_ANIM_BLOCKED = 0x400;
// viewFlags: the dead pose.
constexpr u32 AV_CHAR_VIEW_DEAD = 0x8;

// The status bits the interface is told about.
constexpr u32 AV_CHAR_STATUS_REPORTED = 0x80008892;

struct AvCharQueue {
    // view: the character view holding it (null for the world view's).
    AvCharQueue(AvAgent *view, u32 agentId);
    // Effects and actions still queued go back to their pools unshown; no deferred call runs.
    ~AvCharQueue();
    AvCharQueue(const AvCharQueue &) = delete;
    AvCharQueue &operator=(const AvCharQueue &) = delete;

    AvAgent *view;
    u32 agentId;
    TList<IAgentView::ActionChar> actionQueue{LINK_OFFSET(IAgentView::ActionChar, queueLink)};
    TList<IAgentView::ActionChar> actionSidelineQueue{LINK_OFFSET(IAgentView::ActionChar, queueLink)};
    TList<IAgentView::EffectChar> effectQueue{LINK_OFFSET(IAgentView::EffectChar, queueLink)};
    TList<IAgentView::CTrigger> triggerList{LINK_OFFSET(IAgentView::CTrigger, ownerLink)};
    // The view's state the queueing operations read and write.
    u32 animFlags = 0;
    u32 viewFlags = 0;
    u8 comboState = 0;
    IAgentView::CCharData *data = nullptr;  // the agent's shared entry (pending data); none for agent 0
    IAgentView::CCharData dataVisible;      // what the view shows now
    // When each flood line was last logged (ExeTimeGetMs), for the kinds whose bit is set.
    u32 floodLogMs[AV_CHAR_FLOOD_KINDS] = {};
    u32 floodLogged = 0;
};

// The queue of an agent's character view; null without one (agent 0 has none: see AvCharWorldQueue).
AvCharQueue *AvCharQueueFind(u32 agentId);
// The world view's queue (agent 0), null outside a map.
AvCharQueue *AvCharWorldQueue();

// ---- records --------------------------------------------------------------------------------------
IAgentView::ActionChar *AvCharQueueAction(AvCharQueue *queue, u32 code);
// Linked to the last linkable action when that one is still queued on its view.
IAgentView::EffectChar *AvCharQueueEffect(AvCharQueue *queue, u32 code);
void AvCharCompleteAction(AvCharQueue *queue, IAgentView::ActionChar *action);
void AvCharSidelineAction(AvCharQueue *queue, IAgentView::ActionChar *action, BOOL leaveSequence);
// Runs the deferred calls at the head of the global sequence.
void AvCharRunDeferred();
void AvCharDiscardEffect(AvCharQueue *queue, IAgentView::EffectChar *effect);
// The head of the global sequence is more than 5 s old and the clock past 30 s.
BOOL AvCharSequenceStalled();
// Every effect applied, then every action run and trigger fired until all three lists are empty.
void AvCharFlush(AvCharQueue *queue);
void AvCharFlushAll(AvCharQueue *queue);
// Fires the kinds marked to fire on a flush, cancels the others, up to the last one present now.
void AvCharFireTriggers(AvCharQueue *queue);
void AvCharWorldFlush();
IAgentView::CTrigger *AvCharFindTrigger(AvCharQueue *queue, u32 kind);
IAgentView::CTrigger *AvCharFindPendingTrigger(AvCharQueue *queue, u32 kind);
// A trigger of the view after delay seconds; its kind's bit is set in animFlags.
IAgentView::CTrigger *AvCharAddTrigger(AvCharQueue *queue, float delay, u32 kind, u32 a, u32 b);

// Entering a map: the world view's queue made, the last linkable action cleared.
void AvCharQueueInitialize();
// Leaving it: the world view's queue and what views still standing queued freed unshown, every
// record of the global sequence back to its pool unrun, the links and the pending flag cleared.
void AvCharSequenceShutdown();
// The links the queueing operations keep: the last linkable action (agent 0: none) and the pending
// attack flag the next attack or cast takes.
void AvCharSetLastLinkable(u32 code, u32 agentId);
void AvCharClearLastLinkable();
void AvCharSetPendingAttackFlagValue(u32 value);
// Tests: the global sequence's length and the last linkable action (agent 0: none).
u32 AvCharSequenceCount();
void AvCharGetLastLinkable(u32 *code, u32 *agentId);
u32 AvCharGetPendingAttackFlag();

// ---- processing (AvCharProcess.cpp)
// Runs the queued actions until the queue is empty or blocked, at most AV_CHAR_ACTIONS_PER_CALL.
void AvCharProcessActions(AvCharQueue *queue);
// Shows one effect and frees it.
void AvCharApplyEffect(AvCharQueue *queue, IAgentView::EffectChar *effect);
// Shows the effects at the head of the queue that wait for no action.
void AvCharApplyReadyEffects(AvCharQueue *queue);
// Shows the action's effects on their targets, each after the target's earlier effects; effects
// whose target has no view go unshown; the action stays.
void AvCharReleaseActionEffects(AvCharQueue *queue, IAgentView::ActionChar *action);
// A gadget's projectile arrived: the world view's newest wait for it shows its effects and completes.
void AvCharReleaseWorldProjectileWait(u32 projectileId);
// A flush that ran out of rounds: logged, and every action left completes after showing its effects.
void AvCharFlushRoundsExhausted(AvCharQueue *queue);
// The effect model file of AV_ACTION_SEQUENCE_EFFECT (value: the level) or
// AV_ACTION_SEQUENCE_EFFECT_INDEXED (value: the index); 0 none.
u32 AvCharSequenceEffectFile(u32 code, u32 value);
// The activation time the next skill activation takes (+infinity: none).
double AvCharGetActivationTime();
void AvCharResetActivationTime();
// Queues the equip action for each hand whose item the character client reports (no call record).
void AvCharReequipHands(u32 agentId);
// ---- elsewhere in the views
// The view's colours after a guild or team change.
void AvCharApplyColors(AvCharQueue *queue);
// The selection looks at the agent again.
void SelectRefreshAgent(u32 agentId);
