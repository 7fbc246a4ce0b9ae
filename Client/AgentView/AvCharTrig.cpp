// A character view's triggers and the work they carry out; the attack timeline, hits and numbers;
// scripted sequences; link objects, waiting effect models, lip sync and deformers.
#include "Client/AgentView/AvCharTrig.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "Base/File/File.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvCharWeapon.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvStreak.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/World/World.h"
#include "Engine/Map/Map.h"

using namespace IAgentView;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Sequence events placing a swing's moments.
constexpr u32 EVENT_RELEASE = 1;
constexpr u32 EVENT_ATTACH_HELD = 19;
constexpr u32 EVENT_FINISH = 21;
// When event 1 is missing the swing is taken to release at once.
constexpr float NO_RELEASE_EVENT_TIME = 0.001f;
constexpr float STRETCH_SLACK = 0.05f;
constexpr float SWING_SOUND_LEAD = 0.1f;
constexpr float IMPACT_LEAD = 0.05f;
constexpr float FINISH_SOUND_LEAD = 0.05f;

constexpr u32 ANIM_WIND_UP = 35;
constexpr u32 ANIM_FLINCH = 53;
constexpr u32 ANIM_FLINCH_B = 54;
constexpr u32 ANIM_SCRIPTED = 59;
constexpr u32 ANIM_SCRIPTED_LOOP = 60;

constexpr u32 HELD_MODEL_FILE = 8502;
constexpr u32 MODEL_EVENT_SWING = 5;
constexpr u32 EFFECT_HELD_PROJECTILE = 143;
constexpr u32 ITEM_CLASS_THROWN = 36;
constexpr u32 ITEM_CLASS_DOUBLE_STREAK = 32;
constexpr u32 MISSION_NO_WATER_STEPS = 677;
constexpr u32 CLASS_WORD_PROFESSION = 5;
constexpr u32 CLASS_FLAGS_OWN_PROFESSION = 0x2030;
constexpr u32 CLASS_FLAG_BANG_B = 0x40;
constexpr u32 CLASS_FLAG_BANG_C = 0x80;

constexpr u32 KEY_HAND = 0x5F19EA9B;
constexpr u32 KEY_BACK = 0x932B878;
constexpr u32 KEY_MAP_MARKER = 0x9A20;
constexpr u32 KEY_SHIELD = 0x2AE38F;
constexpr u32 KEY_LAUNCH = 0xAFF10225;
constexpr u32 KEY_FOOT[2] = {0x0932A411, 0x5F19F6F2};

constexpr u32 GHOST_MODE_FILE = 1;
constexpr float POINTS_LIMIT = (float)0x1FFFFF;
constexpr u32 GHOST_MODE_POINT = 8;

AvCharQueue *QueueOf(AvChar *view) {
    return &view->m_queue;
}

BOOL IsControlled(AvChar *view) {
    return (view->ViewFlags() & AV_CHAR_CONTROLLED) ? TRUE : FALSE;
}

BOOL IsDrawn(AvChar *view) {
    return (view->m_avFlags & AV_FLAG_DRAWN) ? TRUE : FALSE;
}

u32 Priority(u32 animation) {
    return animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(animation)->priority : 0;
}

BOOL OtherPending(AvCharQueue *queue, const CTrigger *self, u32 kind) {
    for (CTrigger *t = queue->triggerList.Head(); t; t = queue->triggerList.Next(t))
        if (t != self && t->kind == kind && !t->fired)
            return TRUE;
    return FALSE;
}

// Shows the effects of every action waiting on the trigger, then completes it.
BOOL CompleteWaiting(AvChar *view, CTrigger *trigger) {
    BOOL any = FALSE;
    while (ActionChar *action = trigger->actions.Head()) {
        any = TRUE;
        AvCharReleaseActionEffects(QueueOf(view), action);
        AvCharCompleteAction(QueueOf(view), action);
    }
    return any;
}

// The weapon model of slot 0 (or the view's own model for an empty hand), with a reference for the
// caller; null without either.
HModel WeaponModel(AvChar *view, BOOL secondLink) {
    if (view->m_weaponClass[0] == AV_CHAR_WEAPON_NONE)
        return !secondLink && view->Model() ? HandleDuplicate(view->Model()) : nullptr;
    return view->m_composite ? CompositeGetSlotModel(view->m_composite, 0, secondLink) : nullptr;
}

AvCharAnimData *ActionPointData(AvChar *view) {
    return view->m_animSetOverride ? view->m_animSetOverride : view->m_animSet;
}

float FloatOf(u32 bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// ---- trigger work --------------------------------------------------------------------------------

void PlayPacked(AvChar *view, const CTrigger *trigger) {
    const u32 b = trigger->param1;
    const bool kindB = trigger->kind == AV_TRIGGER_PLAY_PACKED_B;
    const u32 animation = kindB ? (b >> 16) & 0xFF : b >> 24;
    const bool second = kindB ? (b & AV_PACKED_B_SECOND_COMPOSITE) != 0 : (b & AV_PACKED_SECOND_COMPOSITE) != 0;
    const u32 streakClass = kindB ? 0 : (b >> 16) & 0x7F;
    if (animation >= CHAR_ANIMATIONS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: packed animation %u of agent %u ignored", animation, view->m_agentId);
        return;
    }
    // 0xFFFF is the packed form of "no sequence".
    const i32 index = trigger->param0 && (b & 0xFFFF) != 0xFFFF ? (i32)(b & 0xFFFF) : -1;
    if (second == (view->m_secondComposite != nullptr))
        AvCharPlayAnimation(view, animation, trigger->param0, index, INF);
    else  // the model changed since the swing was packed: its sequence index means nothing now
        AvCharPlayAnimationTimed(view, animation, INF);
    if (!streakClass)
        return;
    if (CTrigger *release = AvCharFindPendingTrigger(QueueOf(view), AV_TRIGGER_RELEASE)) {
        const float left = (float)(release->FireTime() - AvProjGetClock());
        if (left > 0 && view->m_opacity)
            AvCharStartStreaks(view, streakClass, left);
    }
}

void Release(AvChar *view, CTrigger *trigger) {
    AvCharQueue *queue = QueueOf(view);
    queue->animFlags &= ~AV_ANIM_BLOCKED;
    BOOL any = FALSE;
    while (ActionChar *action = trigger->actions.Head()) {
        any = TRUE;
        switch (action->code) {
        case AV_ACTION_ATTACK_IMPACT:
            AvCharRemoveLinkObjects(view, AV_LINK_HELD, 0);
            break;
        case AV_ACTION_PROJECTILE_LAUNCH:
            AvCharLaunchProjectile(view, action);
            break;
        case AV_ACTION_SKILL_IMPACT:
        case AV_ACTION_SKILL_RELEASE: {
            const AvUiAgentValue payload = {view->m_agentId, view->m_skillId};
            WorldUiPost(UI_MSG_SKILL_EXECUTED, &payload);
            break;
        }
        case AV_ACTION_ATTACK_FINISH:
        case AV_ACTION_SKILL_FINISH:
            // They wait on finish triggers only.
            ASSERT(0);
            break;
        default:
            break;
        }
        AvCharReleaseActionEffects(queue, action);
        AvCharCompleteAction(queue, action);
    }
    if (any && !AvCharFindTrigger(queue, AV_TRIGGER_FINISH))
        view->m_skillId = 0, view->m_streakClass = 0;
}

void Finish(AvChar *view, CTrigger *trigger) {
    if (trigger->param0)
        AvCharShowHit(view, trigger->param0, AV_HIT_NO_FLINCH, 0);
    QueueOf(view)->animFlags &= ~AV_ANIM_BLOCKED;
    if (CompleteWaiting(view, trigger))
        view->m_skillId = 0, view->m_streakClass = 0;
}

void Impact(AvChar *view, CTrigger *trigger) {
    AvCharQueue *queue = QueueOf(view);
    if (!trigger->actions.Empty() && IsDrawn(view)) {
        EffectChar *damage = nullptr;
        BOOL fatal = FALSE;
        for (ActionChar *a = trigger->actions.Head(); a; a = trigger->actions.Next(a))
            for (EffectChar *e = a->effects.Head(); e; e = a->effects.Next(e)) {
                if (e->code == AV_EFFECT_DAMAGE)
                    damage = e;
                else if (e->code == AV_EFFECT_KNOCKDOWN ||
                         (e->code == AV_EFFECT_STATUS_UPDATE && (e->p[0] & AV_CHAR_STATUS_DEAD)))
                    fatal = TRUE;
            }
        if (damage) {
            if (fatal)
                damage->p[4] |= AV_HIT_NO_FLINCH;
            AvCharShowHit(view, damage->agentId, damage->p[4], 0);
            if (CTrigger *finish = AvCharFindTrigger(queue, AV_TRIGGER_FINISH))
                finish->param0 = damage->agentId;
            damage->p[4] |= AV_HIT_SHOWN;
        }
    }
    CTrigger *release = AvCharFindTrigger(queue, AV_TRIGGER_RELEASE);
    if (!release)
        release = AvCharAddTrigger(queue, 0, AV_TRIGGER_RELEASE, 0, 0);
    while (ActionChar *action = trigger->actions.Head()) {
        trigger->actions.Unlink(action);
        release->actions.InsertTail(action);
    }
}

void SwingSound(AvChar *view) {
    if (!IsDrawn(view))
        return;
    if (HModel model = WeaponModel(view, FALSE)) {
        AvSoundRelease(AvSoundPlayModelEvent(model, MODEL_EVENT_SWING, &view->m_position, IsControlled(view)));
        HandleClose(model);
    }
}

u32 Profession(AvChar *view) {
    const u32 primary = view->DataVisible().professions[0];
    if (primary || !(view->ClassFlags() & CLASS_FLAGS_OWN_PROFESSION))
        return primary;
    const u32 *words = view->ClassData();
    return words ? words[CLASS_WORD_PROFESSION] : 0;
}

// ---- link objects ---------------------------------------------------------------------------------

void FreeLinkObject(AvChar *view, LinkObject *object) {
    for (u32 i = 0; i < 2; ++i) {
        if (!object->models[i])
            continue;
        if (object->parent)
            ModelUnlink(object->parent, object->keys[i], object->models[i]);
        HandleClose(object->models[i]);
    }
    if (object->parent)
        HandleClose(object->parent);
    view->m_linkObjects.Unlink(object);
    object->~LinkObject();
    MemFree(object);
}

float StopParticles(const LinkObject *object) {
    float life = 0;
    for (HModel model : object->models)
        if (model)
            life = std::max(life, ModelGetParticleLifetime(model, TRUE));
    return life;
}

// Frees the object now, or marks it and lets a trigger free it once its particles are gone.
void RemoveLinkObject(AvChar *view, LinkObject *object, BOOL immediate) {
    const float life = StopParticles(object);
    if (life <= 0 || immediate) {
        FreeLinkObject(view, object);
        return;
    }
    if (object->removing)
        return;  // its removal trigger is already waiting
    object->removing = 1;
    AvCharAddTrigger(QueueOf(view), life, AV_TRIGGER_LINK_REMOVE, object->linkClass, object->id);
}

// ---- waiting effect models ------------------------------------------------------------------------

TListDecl<PendingGhost, LINK_OFFSET(PendingGhost, link)> s_pendingGhosts;
u32 s_pendingGhostCount;

void SubmitNamed(AvChar *view, const char16_t *filename, u32 sourceAgent) {
    PendingGhost *ghost = AvCharPendingGhostNew(view, filename, 0, 0, GHOST_MODE_FILE);
    ghost->buildFlags = AvCharGhostBuildFlags(view);
    ghost->sourceAgent = sourceAgent;
    AvCharSubmitPendingGhost(ghost);
}

}  // namespace

// ---- triggers -------------------------------------------------------------------------------------

void AvCharCancelTriggers(AvCharQueue *queue, u32 kind) {
    BOOL left = FALSE;
    for (CTrigger *trigger = queue->triggerList.Head(); trigger;) {
        CTrigger *next = queue->triggerList.Next(trigger);
        if (trigger->kind == kind && !trigger->fired) {
            // An action waiting on it keeps it: cancelling would lose the action's moment.
            if (trigger->actions.Empty())
                TriggerCancel(trigger);
            else
                left = TRUE;
        }
        trigger = next;
    }
    if (!left && kind < AV_TRIGGER_KINDS)
        queue->animFlags &= ~AV_TRIGGER_KIND_TABLE[kind].animFlag;
}

void AvCharCancelTrigger(AvCharQueue *queue, u32 kind) {
    CTrigger *victim = nullptr;
    BOOL other = FALSE;
    for (CTrigger *trigger = queue->triggerList.Head(); trigger; trigger = queue->triggerList.Next(trigger)) {
        if (trigger->kind != kind || trigger->fired)
            continue;
        if (!victim && trigger->actions.Empty())
            victim = trigger;
        else
            other = TRUE;
    }
    if (victim)
        TriggerCancel(victim);
    if (!other && kind < AV_TRIGGER_KINDS)
        queue->animFlags &= ~AV_TRIGGER_KIND_TABLE[kind].animFlag;
}

void AvCharOnTrigger(AvChar *view, CTrigger *trigger) {
    const u32 kind = trigger->kind;
    if (kind >= AV_TRIGGER_KINDS)
        return;
    if (!OtherPending(QueueOf(view), trigger, kind))
        view->AnimFlags() &= ~AV_TRIGGER_KIND_TABLE[kind].animFlag;
    switch (kind) {
    case AV_TRIGGER_COMBAT_STANCE_END:
        AvCharLeaveCombat(view, TRUE);
        break;
    case AV_TRIGGER_ATTACH_HELD: {
        char16_t path[3];
        FileMakeArchivePath(HELD_MODEL_FILE, path);
        AvCharAddLinkObject(view, AV_LINK_HELD, 0, path, 1.0f, AV_LINK_UNIQUE);
        break;
    }
    case AV_TRIGGER_ANIMATION_END:
    case AV_TRIGGER_IDLE_VARIATION:
    case AV_TRIGGER_GET_UP:
        AvCharPlayOnTrigger(view, trigger);
        break;
    case AV_TRIGGER_PLAY_PACKED:
    case AV_TRIGGER_PLAY_PACKED_B:
        PlayPacked(view, trigger);
        break;
    case AV_TRIGGER_RELEASE:
        Release(view, trigger);
        break;
    case AV_TRIGGER_FINISH:
        Finish(view, trigger);
        break;
    case AV_TRIGGER_IMPACT:
        Impact(view, trigger);
        break;
    case AV_TRIGGER_FOOTSTEP:
        AvCharFootstep(view, trigger->param0);
        break;
    case AV_TRIGGER_HIT_FLASH_END:
        view->ViewFlags() &= ~AV_CHAR_HIT_FLASH;
        if (view->Model())
            ModelRemoveMaterialEffect(view->Model(), 8);
        break;
    case AV_TRIGGER_PROJECTILE_ARRIVAL:
        CompleteWaiting(view, trigger);
        break;
    case AV_TRIGGER_ITEM_PICKUP:
        AvItemPickupComplete(view->m_agentId);
        break;
    case AV_TRIGGER_SWING_SOUND:
        SwingSound(view);
        break;
    case AV_TRIGGER_LINK_REMOVE:
        AvCharEndLinkRemoval(view, trigger->param0, trigger->param1);
        break;
    default:
        break;
    }
}

u32 AvCharFootstepSurface(u32 viewFlags, u32 mission, u32 mapSurface) {
    if ((viewFlags & AV_CHAR_IN_WATER) && mission != MISSION_NO_WATER_STEPS)
        return (viewFlags & AV_CHAR_DEEP_WATER) ? 36 : 32;
    return mapSurface;
}

u32 AvCharFootstepSplashFile(u32 surface) {
    switch (surface) {
    case 4: return 9167;
    case 24: return 74041;
    case 44: return 51367;
    case 48: return 153614;
    default: return 0;
    }
}

void AvCharFootstep(AvChar *view, u32 foot) {
    foot &= 1;
    const u32 flags = view->ViewFlags();
    u32 surface;
    if ((flags & AV_CHAR_IN_WATER) && MissionCliGetMission() != MISSION_NO_WATER_STEPS) {
        surface = AvCharFootstepSurface(flags, MissionCliGetMission(), 0);
    } else {
        const AgentPoint at = {view->m_position.x, view->m_position.y, view->m_plane, nullptr};
        surface = MapQuerySurface(&at);
    }
    const BOOL own = IsControlled(view);
    if (own) {
        if (const u32 file = AvCharFootstepSplashFile(surface)) {
            char16_t path[3];
            FileMakeArchivePath(file, path);
            PendingGhost *ghost = AvCharPendingGhostNew(view, path, 0, 0, GHOST_MODE_POINT);
            ghost->buildFlags = AvCharGhostBuildFlags(view);
            ghost->point[0] = view->m_position.x + view->m_velocity.x * 0.06f;
            ghost->point[1] = view->m_position.y + view->m_velocity.y * 0.06f;
            ghost->point[2] = view->m_position.z;
            AvCharSubmitPendingGhost(ghost);
        }
    }
    if (surface == 0)
        surface = view->m_plane ? 12 : 4;
    HModel model = view->Model();
    AvSoundPlayFootstep(model, foot, Profession(view), surface / 4, &view->m_position, own);
    AvSoundPlayConditionStep(0, AvCharGetSlotMaterial(view, 3) | AvCharGetSlotMaterial(view, 2), &view->m_position,
                             own);
    Coord3f at = view->m_position;
    Coord3f point;
    if (view->m_frameModelCount && model && AvUtilGetActionPoint(model, KEY_FOOT[foot], &point))
        at = point;
    AvFootprintAdd(&at, view->m_plane, view->m_direction, model ? ModelGetScale(model) : 1.0f,
                   (flags & AV_CHAR_APPEARANCE_6) ? foot : foot + 2);
}

u32 AvCharEffectFile(u32 effectId) {
    const u32 normal = AvEffectNormalFile(effectId);
    if (effectId >= EFFECTS)
        return 0;
    const u32 alternate = ConstEffectGet(effectId)->fileAlt;
    return alternate && MissionCliIsAltContentTerritory() ? alternate : normal;
}

u32 AvEffectNormalFile(u32 effectId) {
    // The id comes from the server: one past the table names no file.
    if (effectId >= EFFECTS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: effect %u out of range", effectId);
        return 0;
    }
    return ConstEffectGet(effectId)->file;
}

void AvCharLaunchProjectile(AvChar *view, ActionChar *action) {
    AvCharAnimData *data = ActionPointData(view);
    const u32 key = data && AvCharAnimHasActionPoint(data, KEY_LAUNCH) ? KEY_LAUNCH : KEY_HAND;
    Coord3f start;
    view->GetAttachPoint(key, &start);
    const AgentPoint startPoint = {start.x, start.y, 0, nullptr};
    const float ground = MapGetAltitude(&startPoint, 5.0f);
    // z grows downward: a hand below the ground launches from just above it.
    if (start.z > ground)
        start.z = ground - 1;
    AvCharRemoveLinkObjects(view, AV_LINK_HELD, 0);

    const u32 effectId = action->p[2];
    u32 file = 0;
    if (view->m_weaponClass[0] == ITEM_CLASS_THROWN && effectId == EFFECT_HELD_PROJECTILE) {
        const ItemCliData *item = ItemCliGetData(view->m_weaponItem[0]);
        file = item ? item->fileId : 0;
    } else {
        file = AvCharEffectFile(effectId);
    }
    const float flight = FloatOf(action->p[1]);
    const AgentPoint target = {FloatOf(action->p[3]), FloatOf(action->p[4]), action->p[5], nullptr};
    const float end[3] = {target.x, target.y, MapGetAltitude(&target, 5.0f) - 24.0f};
    const float from[3] = {start.x, start.y, start.z};
    if (file) {
        char16_t path[3];
        FileMakeArchivePath(file, path);
        if (AvProjectile *proj = ProjCreate(path, from, end, flight, 0))
            if (view->m_streakClass)
                ProjSetStreakClass(proj, view->m_streakClass);
    }
    if (view->m_animVariant == 4 && flight > 0.25f) {
        const Coord3f to = {end[0], end[1], end[2]};
        AvSoundPlayProjectile(flight, &start, &to, IsControlled(view));
    }
    AvCharAddTrigger(QueueOf(view), std::isfinite(flight) && flight > 0 ? flight : 0, AV_TRIGGER_PROJECTILE_ARRIVAL,
                     action->p[0], 0);
}

// ---- attack timeline ------------------------------------------------------------------------------

void AvCharTimelinePlan(const AvCharTimelineInput *in, AvCharTimeline *out) {
    *out = {};
    const float d = in->duration;
    const float t1 = std::isfinite(in->t1) ? in->t1 : NO_RELEASE_EVENT_TIME;
    out->streak = in->weaponClass == 5 || in->weaponClass == 28;
    float t19 = in->weaponClass == 5 ? in->t19 : INF;
    const float impact = d * (in->pending ? 0.4f : 0.5f);
    float t21 = in->t21;
    if (!std::isfinite(t21) && in->pending)
        t21 = impact + 0.3f * d;
    out->impact = impact;
    if (t1 + STRETCH_SLACK >= impact) {
        out->stretched = TRUE;
        out->ratio = impact / t1;
        out->total = in->length * out->ratio;
        t19 *= out->ratio;
        t21 *= out->ratio;
    } else {
        out->delay = impact - t1;
        out->total = d;
        t19 += out->delay;
        t21 += out->delay;
    }
    auto add = [out](u32 kind, float delay) { out->triggers[out->count++] = {kind, delay}; };
    add(AV_TRIGGER_SWING_SOUND, impact - SWING_SOUND_LEAD);
    add(AV_TRIGGER_IMPACT, impact - IMPACT_LEAD);
    add(AV_TRIGGER_RELEASE, impact);
    if (std::isfinite(t19))
        add(AV_TRIGGER_ATTACH_HELD, t19);
    if (std::isfinite(t21)) {
        add(AV_TRIGGER_SWING_SOUND, std::max(t21 - FINISH_SOUND_LEAD, 0.0f));
        add(AV_TRIGGER_FINISH, t21);
    }
}

void AvCharAttackTimeline(AvChar *view, u32 animation, u32 sequenceHash, i32 sequenceIndex, BOOL pendingAttack,
                          float duration, u32 swingType, u32 streakClass, float *totalTime, float *impactTime,
                          u32 *streak) {
    if (totalTime)
        *totalTime = 0;
    if (impactTime)
        *impactTime = 0;
    if (streak)
        *streak = 0;
    // The duration comes from the server's attack speed: one that is not a time places nothing.
    if (!(duration > 0) || !std::isfinite(duration) || animation >= CHAR_ANIMATIONS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: attack of %g s (animation %u) for agent %u refused", (double)duration,
               animation, view->m_agentId);
        return;
    }
    HModel model = view->Model();
    AvCharTimelineInput in = {duration, INF, INF, INF, 1.0f, pendingAttack, view->m_weaponClass[0]};
    if (model) {
        in.t1 = AvSeqGetEventTime(model, sequenceIndex, EVENT_RELEASE);
        in.t19 = AvSeqGetEventTime(model, sequenceIndex, EVENT_ATTACH_HELD);
        in.t21 = AvSeqGetEventTime(model, sequenceIndex, EVENT_FINISH);
        in.length = AvSeqGetLength(model, sequenceIndex);
    }
    AvCharTimeline plan;
    AvCharTimelinePlan(&in, &plan);
    if (plan.streak && streak)
        *streak = streakClass;
    AvCharQueue *queue = QueueOf(view);
    if (plan.stretched) {
        AvCharPlayAnimation(view, animation, sequenceHash, sequenceIndex, plan.total);
        if (swingType && view->m_opacity)
            AvCharStartStreaks(view, swingType, plan.impact);
    } else {
        AvCharPlayAnimationTimed(view, ANIM_WIND_UP, INF);
        AvCharAddTrigger(queue, plan.delay, AV_TRIGGER_PLAY_PACKED, sequenceHash,
                         AvCharPackPlay(animation, view->m_secondComposite != nullptr, swingType, (u32)sequenceIndex));
    }
    for (u32 i = 0; i < plan.count; ++i)
        AvCharAddTrigger(queue, plan.triggers[i].delay, plan.triggers[i].kind, 0, 0);
    if (totalTime)
        *totalTime = plan.total;
    if (impactTime)
        *impactTime = plan.impact;
}

void AvCharStartStreaks(AvChar *view, u32 streakClass, float seconds) {
    if (!(seconds > 0) || !IsDrawn(view))
        return;
    if (HModel model = WeaponModel(view, FALSE)) {
        StreakCreate(streakClass, model, seconds, TRUE, FALSE);
        HandleClose(model);
    }
    if (view->m_weaponClass[0] == ITEM_CLASS_DOUBLE_STREAK)
        if (HModel second = WeaponModel(view, TRUE)) {
            StreakCreate(streakClass, second, seconds, TRUE, FALSE);
            HandleClose(second);
        }
}

// ---- hits and numbers -----------------------------------------------------------------------------

AvCharFlinchBlend AvCharFlinchOf(BOOL critical) {
    return critical ? AvCharFlinchBlend{0.4f, 0.1f, 0.3f, 0.8f} : AvCharFlinchBlend{0.25f, 0.05f, 0.2f, 0.5f};
}

void AvCharShowHit(AvChar *attacker, u32 struckAgent, u32 flags, u32 soundItem) {
    AvChar *struck = struckAgent ? AvCharFind(struckAgent) : nullptr;
    if (!struck)
        return;
    const u8 variant = attacker->m_animVariant;
    const float range = IsControlled(attacker) && (variant == 4 || variant == 7 || variant == 8) ? 2000.0f : 0.0f;
    const BOOL critical = (flags & AV_HIT_CRITICAL) ? TRUE : FALSE;
    const CCharData &pending = struck->Data() ? *struck->Data() : struck->DataVisible();
    const AvCharStat &health = pending.stats[AV_CHAR_STAT_HEALTH];
    const BOOL killed = std::min(health.maxFraction, health.current) <= 0;
    const u32 soundClass = (flags & AV_HIT_ITEM_SOUND) ? AvSoundWeaponClassOfItem(soundItem) : attacker->m_weaponSoundClass;
    if (!(flags & AV_HIT_SILENT)) {
        static constexpr u32 BODY_SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};
        const u32 material = AvCharGetSlotMaterial(struck, BODY_SLOTS[RandomGetUnsigned() & 7]);
        AvSoundPlayHit(attacker->Model(), soundClass, material, &struck->m_position, range, critical, killed,
                       IsControlled(attacker) || IsControlled(struck));
    }
    AvCharSpawnResultGhost(struck, attacker->m_agentId, critical ? 2 : 0);
    if ((flags & AV_HIT_NO_FLINCH) || (struck->AnimFlags() & AV_CHAR_ANIM_KNOCKDOWN) ||
        (struck->ViewFlags() & AV_CHAR_DEAD_POSE) || !struck->Model())
        return;
    const u32 flinch = (struck->DataVisible().status & AV_CHAR_STATUS_STAND_A) ? ANIM_FLINCH_B : ANIM_FLINCH;
    u32 hash, index;
    if (!AvCharSelectSequence(struck, flinch, &hash, &index))
        return;
    const AvCharFlinchBlend blend = AvCharFlinchOf(critical);
    ModelBlendSequence(struck->Model(), index, 0, blend.blend, blend.rampIn, blend.rampOut, blend.ratio);
}

void AvCharShowDamageNumbers(AvChar *struck, u32 source, float fractionChange, float visibleChange, u32 skillId,
                             u32 flags) {
    BOOL sees = FALSE, observed = FALSE;
    if (struck->ViewFlags() & AV_CHAR_OWN_PLAYER) {
        sees = TRUE;
    } else if (IsControlled(struck) && MissionCliIsObserver()) {
        sees = observed = TRUE;
    } else if (AvChar *from = source ? AvCharFind(source) : nullptr) {
        sees = (from->ViewFlags() & AV_CHAR_OWN_PLAYER) ? TRUE : FALSE;
    }
    if (sees) {
        // The maximum and the change come from the server: a product past what a number can show
        // is shown at the limit.
        float product = (float)struck->DataVisible().stats[AV_CHAR_STAT_HEALTH].maximum * fractionChange;
        product = std::isfinite(product) ? std::clamp(product, -POINTS_LIMIT, POINTS_LIMIT) : 0.0f;
        const int points = MathRoundToInt(product);
        const u32 color = (flags & AV_DAMAGE_HEAL)                      ? AV_DAMAGE_COLOR_HEAL
                          : observed || struck->m_allegiance != 3 ? AV_DAMAGE_COLOR_TAKEN
                                                                      : AV_DAMAGE_COLOR_DEALT;
        const BOOL rising = points >= 1 || (points == 0 && (flags & AV_DAMAGE_HEAL));
        if (!rising && (observed || color == AV_DAMAGE_COLOR_TAKEN)) {
            const AvUiDamageMonitor record = {-points, skillId};
            WorldUiPost(UI_MSG_DAMAGE_MONITOR_ADD, &record);
        }
        if (!struck->m_opacity) {
            if (!observed && color == AV_DAMAGE_COLOR_TAKEN) {
                const AvUiOverlayFlash record = {AV_DAMAGE_COLOR_TAKEN, 1};
                WorldUiPost(UI_MSG_OVERLAY_FLASH, &record);
            }
        } else if (skillId) {
            struck->PostSkillNumber(skillId, (u32)points, source, 0);
        } else {
            struck->PostFloatNumber((u32)points, source, 0);
        }
    }
    CCharData &visible = struck->DataVisible();
    if (!(visible.status & AV_CHAR_STATUS_DEAD)) {
        AvCharStat &health = visible.stats[AV_CHAR_STAT_HEALTH];
        AvCharStatAdd(std::min(health.maxFraction, health.current), visibleChange, &health.current, nullptr);
    }
}

// ---- scripted sequences -----------------------------------------------------------------------------

int AvCharPlayScripted(AvChar *view, u32 sequenceHash, BOOL loop, u32 variant) {
    HModel model = view->Model();
    if (Priority(view->m_animation) > Priority(ANIM_SCRIPTED) || !model)
        return -1;
    const int index = AvSeqFindIndex(model, sequenceHash, variant);
    if (index < 0)
        return -1;
    AvCharPlayAnimation(view, loop ? ANIM_SCRIPTED_LOOP : ANIM_SCRIPTED, sequenceHash, index, INF);
    return index;
}

void AvCharStopScripted(AvChar *view) {
    if (view->m_animation == ANIM_SCRIPTED_LOOP)
        AvCharPlayAnimationIndex(view, AvCharSelectIdle(view));
}

// ---- link objects ---------------------------------------------------------------------------------

u32 AvCharLinkModelCount(u32 linkClass) {
    return linkClass == 4 || linkClass == 5 || linkClass == 7 ? 2 : 1;
}

u32 AvCharAttachKey(AvChar *view, u32 linkClass, HModel model, u32 index) {
    u32 key;
    switch (linkClass) {
    case 0:
    case 9: key = KEY_HAND; break;
    case 2: key = KEY_MAP_MARKER; break;
    case 3: key = AV_LINK_DEFAULT_KEY; break;
    case 4:
    case 5:
    case 7: key = index ? KEY_HAND : KEY_BACK; break;
    case 8: key = KEY_BACK; break;
    case 10: key = KEY_SHIELD; break;
    default: key = model ? ModelGetAttachKey(model) : 0; break;
    }
    AvCharAnimData *data = ActionPointData(view);
    if (!key || !data || !AvCharAnimHasActionPoint(data, key))
        return AV_LINK_DEFAULT_KEY;
    return key;
}

void AvCharAddLinkObject(AvChar *view, u32 linkClass, u32 id, const char16_t *file, float scale, u32 flags) {
    HModel parent = view->Model();
    if ((view->ViewFlags() & AV_CHAR_DEAD_POSE) || !parent || !file)
        return;
    // A file still on its way is not waited for: callers attach again on a later event.
    if (!(flags & AV_LINK_NO_PRELOAD) && !ModelPreload(file))
        return;
    if (flags & AV_LINK_UNIQUE)
        for (LinkObject *o = view->m_linkObjects.Head(); o; o = view->m_linkObjects.Next(o))
            if (o->linkClass == linkClass && o->id == id && !o->removing)
                return;
    float s = ModelGetSkeletonScale(parent);
    if (s == 1.0f)
        s = scale;
    LinkObject *object = new (MemAlloc(sizeof(LinkObject), 0, __FILE__, __LINE__)) LinkObject;
    object->linkClass = linkClass;
    object->id = id;
    object->parent = HandleDuplicate(parent);
    view->m_linkObjects.InsertTail(object);
    const Coord3f origin = {0, 0, 0};
    for (u32 i = 0; i < AvCharLinkModelCount(linkClass); ++i) {
        HModel model = ModelCreate(file, &origin, 2, nullptr);
        if (!model)
            continue;
        if (s != 1.0f && s != 0)
            ModelSetScale(model, s);
        ModelSetRenderLayer(model, 2);
        object->keys[i] = AvCharAttachKey(view, linkClass, model, i);
        object->models[i] = model;
        ModelLink(parent, object->keys[i], model, 2);
    }
}

void AvCharRemoveLinkObjects(AvChar *view, u32 linkClass, u32 id) {
    for (LinkObject *o = view->m_linkObjects.Head(); o;) {
        LinkObject *next = view->m_linkObjects.Next(o);
        if (o->linkClass == linkClass && o->id == id && !o->removing)
            RemoveLinkObject(view, o, FALSE);
        o = next;
    }
}

void AvCharRemoveLinkObjectsExcept(AvChar *view, BOOL immediate, u32 keptClass) {
    for (LinkObject *o = view->m_linkObjects.Head(); o;) {
        LinkObject *next = view->m_linkObjects.Next(o);
        if (o->linkClass != keptClass)
            RemoveLinkObject(view, o, immediate);
        o = next;
    }
}

void AvCharEndLinkRemoval(AvChar *view, u32 linkClass, u32 id) {
    for (LinkObject *o = view->m_linkObjects.Head(); o;) {
        LinkObject *next = view->m_linkObjects.Next(o);
        if (o->linkClass == linkClass && o->id == id && o->removing)
            FreeLinkObject(view, o);
        o = next;
    }
}

void AvCharFreeLinkObjects(AvChar *view) {
    while (LinkObject *o = view->m_linkObjects.Head())
        FreeLinkObject(view, o);
}

u32 AvCharLinkObjectCount(AvChar *view, u32 linkClass) {
    u32 count = 0;
    for (LinkObject *o = view->m_linkObjects.Head(); o; o = view->m_linkObjects.Next(o))
        count += o->linkClass == linkClass;
    return count;
}

BOOL AvCharAttachBang(AvChar *view, u32 index) {
    const NpcBangConst *bang = index < AV_NPC_BANGS ? ConstNpcBangGet(index) : nullptr;
    if (!bang) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: marker %u for agent %u refused", index, view->m_agentId);
        return FALSE;
    }
    const u32 classFlags = view->ClassFlags();
    const u32 file = (classFlags & CLASS_FLAG_BANG_B)   ? bang->files[1]
                     : (classFlags & CLASS_FLAG_BANG_C) ? bang->files[2]
                                                        : bang->files[0];
    for (LinkObject *o = view->m_linkObjects.Head(); o;) {
        LinkObject *next = view->m_linkObjects.Next(o);
        if (o->linkClass == AV_LINK_NPC_MARKER && o->id != index && !o->removing)
            RemoveLinkObject(view, o, FALSE);
        o = next;
    }
    char16_t path[3];
    FileMakeArchivePath(file, path);
    AvCharAddLinkObject(view, AV_LINK_NPC_MARKER, index, path, 1.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
    view->ViewFlags() |= AV_CHAR_NPC_MARKER;
    ManagerRefreshLabelKinds(view);
    return TRUE;
}

void AvCharDetachBang(AvChar *view) {
    for (LinkObject *o = view->m_linkObjects.Head(); o;) {
        LinkObject *next = view->m_linkObjects.Next(o);
        if (o->linkClass == AV_LINK_NPC_MARKER && !o->removing)
            RemoveLinkObject(view, o, FALSE);
        o = next;
    }
    view->ViewFlags() &= ~AV_CHAR_NPC_MARKER;
    ManagerRefreshLabelKinds(view);
}

// ---- waiting effect models ------------------------------------------------------------------------

PendingGhost *AvCharPendingGhostNew(AvChar *view, const char16_t *filename, u32 sequenceHash, float duration,
                                    u32 modeBits) {
    PendingGhost *ghost = new (MemAlloc(sizeof(PendingGhost), 0, __FILE__, __LINE__)) PendingGhost;
    ghost->view = view;
    ghost->filename = filename;
    ghost->sequenceHash = sequenceHash;
    ghost->duration = duration;
    ghost->modeBits = modeBits;
    return ghost;
}

void AvCharPendingGhostFree(PendingGhost *ghost) {
    if (ghost->link.IsLinked()) {
        s_pendingGhosts.Unlink(ghost);
        --s_pendingGhostCount;
    }
    ghost->~PendingGhost();
    MemFree(ghost);
}

void AvCharPendingGhostWait(PendingGhost *ghost, u32 fileId) {
    ASSERT(fileId && "fileId");
    ghost->fileId = fileId;
    ghost->filename = nullptr;
    s_pendingGhosts.InsertTail(ghost);
    ++s_pendingGhostCount;
}

u32 AvCharGhostBuildFlags(AvChar *view) {
    return (view->ViewFlags() >> 19) & 8;
}

void AvCharSubmitGhostFile(AvChar *view, u32 fileId, u32 sourceAgent) {
    if (!fileId)
        return;
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    SubmitNamed(view, path, sourceAgent);
}

void AvCharSubmitGhostName(AvChar *view, const char16_t *filename, u32 sourceAgent) {
    if (filename)
        SubmitNamed(view, filename, sourceAgent);
}

void AvCharUpdatePreloads() {
    for (PendingGhost *curr = s_pendingGhosts.Head(); curr;) {
        PendingGhost *next = s_pendingGhosts.Next(curr);
        ASSERT(curr->fileId && "curr->fileId");
        char16_t path[3];
        FileMakeArchivePath(curr->fileId, path);
        if (ModelPreload(path)) {
            curr->filename = path;
            AvCharCreatePendingGhost(curr);
            AvCharPendingGhostFree(curr);
        }
        curr = next;
    }
}

void AvCharDropPendingGhosts(AvChar *view) {
    for (PendingGhost *ghost = s_pendingGhosts.Head(); ghost;) {
        PendingGhost *next = s_pendingGhosts.Next(ghost);
        if (ghost->view == view || (view->m_agentId && ghost->sourceAgent == view->m_agentId))
            AvCharPendingGhostFree(ghost);
        ghost = next;
    }
}

void AvCharPendingGhostShutdown() {
    while (PendingGhost *ghost = s_pendingGhosts.Head())
        AvCharPendingGhostFree(ghost);
}

u32 AvCharPendingGhostCount() {
    return s_pendingGhostCount;
}

// ---- lip sync and deformers -------------------------------------------------------------------------

void AvCharStartLipSync(AvChar *view, HSound sound) {
    AvCharStopLipSync(view);
    ASSERT(!view->m_lipSyncSound && "!m_lipSyncSound");
    if (!sound)
        return;
    view->m_lipSyncSound = HandleDuplicate(sound);
    if (view->Model())
        ModelPlayDeformer(view->Model(), AV_LIPSYNC_DEFORMER, 1.0f, 0);
}

void AvCharStopLipSync(AvChar *view) {
    if (!view->m_lipSyncSound)
        return;
    if (SndIsPlaying(view->m_lipSyncSound))
        SndStop(view->m_lipSyncSound, 0);
    HandleClose(view->m_lipSyncSound);
    view->m_lipSyncSound = nullptr;
    if (view->Model())
        ModelStopDeformer(view->Model(), AV_LIPSYNC_DEFORMER);
}

void AvCharLipSyncStep(AvChar *view) {
    if (!view->m_lipSyncSound)
        return;
    if (!SndIsPlaying(view->m_lipSyncSound)) {
        AvCharStopLipSync(view);
        return;
    }
    if (view->Model())
        ModelSetDeformerWeight(view->Model(), AV_LIPSYNC_DEFORMER, std::min(SndGetTime(view->m_lipSyncSound), 1.0f));
}

void AvCharPlayDeformer(AvChar *view, u32 animationId, BOOL once) {
    if (view->Model())
        ModelPlayDeformer(view->Model(), animationId, 1.0f, once ? 4 : 12);
}

void AvCharStopDeformer(AvChar *view, u32 animationId) {
    if (view->Model())
        ModelStopDeformer(view->Model(), animationId);
}

void AvCharSetDeformerWeight(AvChar *view, u32 animationId, float weight) {
    // Scripts give the weight: one that is not a number places the deformer nowhere.
    if (!std::isfinite(weight)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: deformer weight %g for agent %u refused", (double)weight, view->m_agentId);
        return;
    }
    if (view->Model())
        ModelSetDeformerWeight(view->Model(), animationId, weight);
}

// ---- the api's entries --------------------------------------------------------------------------

namespace {
// The character view of an agent; agent 0 is the world view, which shows no character.
AvChar *ViewOf(u32 agentId) {
    return agentId ? AvCharFind(agentId) : nullptr;
}
}  // namespace

void AvCharSetBang(u32 agentId, u32 bangId) {
    AvRecord(__func__, agentId, bangId);
    if (bangId >= AV_NPC_BANGS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: marker %u for agent %u refused", bangId, agentId);
        return;
    }
    if (AvChar *view = ViewOf(agentId))
        AvCharAttachBang(view, bangId);
}

void AvCharClearBang(u32 agentId) {
    AvRecord(__func__, agentId);
    if (AvChar *view = ViewOf(agentId))
        AvCharDetachBang(view);
}

int AvCharPlayScriptedAnim(u32 agentId, u32 sequenceId, BOOL loop, u32 variant) {
    AvRecord(__func__, agentId, AvRecordNs::Hex{sequenceId}, loop, variant);
    AvChar *view = ViewOf(agentId);
    return view ? AvCharPlayScripted(view, sequenceId, loop, variant) : -1;
}

void AvCharStopScriptedAnim(u32 agentId) {
    AvRecord(__func__, agentId);
    if (AvChar *view = ViewOf(agentId))
        AvCharStopScripted(view);
}

void AvPlayDeformer(u32 agentId, u32 deformer, BOOL flag) {
    AvRecord(__func__, agentId, deformer, flag);
    if (AvChar *view = ViewOf(agentId))
        AvCharPlayDeformer(view, deformer, flag);
}

void AvStopDeformer(u32 agentId, u32 deformer) {
    AvRecord(__func__, agentId, deformer);
    if (AvChar *view = ViewOf(agentId))
        AvCharStopDeformer(view, deformer);
}

void AvSetDeformerWeight(u32 agentId, u32 deformer, float weight) {
    AvRecord(__func__, agentId, deformer, weight);
    if (AvChar *view = ViewOf(agentId))
        AvCharSetDeformerWeight(view, deformer, weight);
}

void AvStartLipSync(u32 agentId, HSound sound) {
    AvRecord(__func__, agentId, sound);
    if (AvChar *view = ViewOf(agentId))
        AvCharStartLipSync(view, sound);
}

void AvStopLipSync(u32 agentId) {
    AvRecord(__func__, agentId);
    if (AvChar *view = ViewOf(agentId))
        AvCharStopLipSync(view);
}
