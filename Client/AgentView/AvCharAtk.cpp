// What a character starts: weapon attacks, skill casts with a swing, skill activations with their
// lead-in, the interrupts of both, emotes (with the dancer models and emote props) and profession
// emotes, and the result shown for an attack. Each step chooses the animations, places the
// triggers at which the swing lands or the skill is released, starts effect models and tells the
// interface how long the warm-up lasts; the action processing completes the action after it.
#include <cmath>
#include <limits>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvCharPlay.h"
#include "Client/AgentView/AvCharTrig.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/AgentView/AvView.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"

using namespace IAgentView;

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// These numbers are row indices of the animation table and must follow its order. Rows 12 and 13
// differ only in their play flags, 4 against 0.
constexpr u32 ANIM_EMOTE = 12;
constexpr u32 ANIM_EMOTE_RESTART = 13;
constexpr u32 ANIM_ATTACK = 41;
constexpr u32 ANIM_ATTACK_PENDING = 42;
constexpr u32 ANIM_ATTACK_SECOND = 43;
constexpr u32 ANIM_ATTACK_AGAIN = 44;
// The row of 45 has only a marker for a family, so the sequence to play has to be supplied along
// with it; AvCharStartCast does so.
constexpr u32 ANIM_CAST = 45;
// Lengthens a pending swing: 2.0 seconds become 2.5.
constexpr float PENDING_FACTOR = 1.25f;

constexpr u32 SKILL_TYPE_CAST_SWING = 14;
constexpr u32 SKILL_TYPE_FIRST_SET = 22;
constexpr u32 SKILL_TYPE_MARKED = 27;
constexpr u32 SKILL_FLAG_OWN_ANIMATIONS = 0x100;
constexpr u32 EFFECT_MARK_SHORT = 1587;
constexpr u32 EFFECT_MARK_LONG = 1588;
constexpr u32 EFFECT_CAST_SWING = 620;
constexpr float MARK_SHORT_SECONDS = 1.5f;
constexpr u32 INTERRUPT_FILE = 22223;

constexpr u32 CLASS_WORD_APPEARANCE = 3;
constexpr u32 CLASS_WORD_PROFESSION = 5;
constexpr u32 CLASS_FLAGS_OWN_PROFESSION = 0x2030;
constexpr u32 CLASS_FLAGS_SKILL_MARKS = 0x30;
constexpr u32 APPEARANCE_SLOT_6 = 6;

// Emote flags (p1 of AV_ACTION_EMOTE).
constexpr u32 EMOTE_PROP = 0x01;
constexpr u32 EMOTE_DANCER = 0x02;
constexpr u32 EMOTE_DANCE_PROP = 0x04;
constexpr u32 EMOTE_KEEP = 0x08;
constexpr u32 EMOTE_RESTART = 0x10;
constexpr u32 DANCE_FALLBACK = 0x31939CBB;

constexpr u32 RESULT_COLOR = 0xFFFFFF00;

float SkillActivation(const SkillConst *skill) {
    return skill->seconds1;
}

const u32 *ClassWords(AvChar *view) {
    return view->ClassData();
}

// 0 when the view has no class data, which the switches below treat as a class without dancer or
// prop.
u32 ClassProfession(AvChar *view) {
    const u32 *words = ClassWords(view);
    return words ? words[CLASS_WORD_PROFESSION] : 0;
}

// Also 0 when the class data or the callback is absent, so a caller cannot tell that from a real
// 0.
u32 ClassSlot6(AvChar *view) {
    const u32 *words = ClassWords(view);
    const AvCharCliProcs *procs = AvGetCharCliProcs();
    if (!words || !procs || !procs->appearanceGet)
        return 0;
    return procs->appearanceGet(APPEARANCE_SLOT_6, words[CLASS_WORD_APPEARANCE]);
}

// The primary profession shown, else the class's own for classes that carry one.
u32 ShownProfession(AvChar *view) {
    const u32 primary = view->DataVisible().professions[0];
    if (primary || !(view->ClassFlags() & CLASS_FLAGS_OWN_PROFESSION))
        return primary;
    return ClassProfession(view);
}

BOOL IsControlled(AvChar *view) {
    return (view->ViewFlags() & AV_CHAR_CONTROLLED) ? TRUE : FALSE;
}

// The view's "no animation" (63) lies outside the table and counts as 0, so anything may replace
// it. The range test also keeps AvCharAnimGetRow's assertion from firing.
u32 Priority(u32 animation) {
    return animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(animation)->priority : 0;
}

AvCharAnimData *AnimData(AvChar *view) {
    return view->m_animSetOverride ? view->m_animSetOverride : view->m_animSet;
}

// The sequence of an animation in the view's stance; index -1 when the model has none.
void SequenceOf(AvChar *view, u32 animation, u32 *hash, i32 *index) {
    u32 h, i;
    if (AvCharSelectSequence(view, animation, &h, &i)) {
        *hash = h;
        *index = (i32)i;
    } else {
        *hash = AV_SEQ_NONE;
        *index = -1;
    }
}

// The first of the skill's own sequences the animation data has.
BOOL SkillSequence(AvChar *view, const SkillConst *skill, u32 *hash, i32 *index) {
    AvCharAnimData *data = AnimData(view);
    if (!data || !view->Model())
        return FALSE;
    // The families are tried in the skill's order. Only an index comes back from the lookup, so
    // the id is read from the model. On FALSE the outputs are left untouched, and callers fall
    // back to SequenceOf.
    for (u32 family : skill->sequences) {
        u32 first;
        if (AvCharAnimFindFamily(data, view->m_animVariant, family, &first)) {
            ModelSequenceInfo info;
            ModelGetSequenceInfo(view->Model(), first, &info);
            *hash = info.animationId;
            *index = (i32)first;
            return TRUE;
        }
    }
    return FALSE;
}

// An effect model of the file on the character (mode 1, the controlled build flag); nothing for 0.
void SubmitEffectModel(AvChar *view, u32 fileId) {
    if (!fileId)
        return;
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    if (PendingGhost *ghost = AvCharPendingGhostNew(view, path, 0, 0, 1)) {
        ghost->buildFlags = AvCharGhostBuildFlags(view);
        AvCharSubmitPendingGhost(ghost);
    }
}

// The effects both skill steps start: the mark of type 27 and the skill's own effect.
void StartSkillEffects(AvChar *view, const SkillConst *skill, float activation) {
    // An activation of exactly 1.5 seconds already takes the long mark.
    if (skill->type == SKILL_TYPE_MARKED && (view->m_playerId || (view->ClassFlags() & CLASS_FLAGS_SKILL_MARKS)))
        SubmitEffectModel(view, AvCharEffectFile(activation < MARK_SHORT_SECONDS ? EFFECT_MARK_SHORT : EFFECT_MARK_LONG));
    const u32 own = skill->effects[0];
    if (own && own < EFFECTS)
        AvCharSubmitGhostFile(view, AvCharEffectFile(own), 0);
}

// Records made elsewhere than by the forwarders are not trusted with a table index.
const SkillConst *SkillOf(AvChar *view, u32 skillId) {
    // A null result makes both callers return before they change the view, start effects or queue
    // triggers.
    if (skillId >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: skill %u of agent %u out of range", skillId, view->m_agentId);
        return nullptr;
    }
    return ConstSkillGet(skillId);
}

void PostWarmup(AvChar *view, u32 skillId, float untilRelease, float total) {
    const AvUiSkillWarmup payload = {view->m_agentId, skillId, untilRelease, total};
    WorldUiPost(UI_MSG_SKILL_WARMUP, &payload);
}

// Reads the view's m_skillId, so the interrupt steps must call it before they clear that field.
void PostInterrupted(AvChar *view) {
    const AvUiAgentValue payload = {view->m_agentId, view->m_skillId};
    WorldUiPost(UI_MSG_SKILL_INTERRUPTED, &payload);
}

void PlayIdle(AvChar *view) {
    AvCharPlayAnimationIndex(view, AvCharSelectIdle(view));
}

void TargetEntersCombat(u32 targetAgent) {
    if (AvChar *target = targetAgent ? AvCharFind(targetAgent) : nullptr)
        AvCharEnterCombat(target);
}

// The timeline's out streak replaces the one given only when the weapon yields one.
void TakeStreak(AvChar *view, ActionChar *action, u32 streak) {
    // With streak 0 the value already in p[1] stands, including one AvCharStartAttack has just
    // written there. The view keeps only its low byte.
    if (streak)
        action->p[1] = streak;
    view->m_streakClass = (u8)(action->p[1] & 0xFF);
}

// The dancer model of a dance emote; FALSE when the class has none or the ghost cannot be made.
BOOL MakeDancer(AvChar *view) {
    const u32 slot6 = ClassSlot6(view);
    u32 fileId = 0;
    // Goes by the class profession, while AvCharPlayEmote admits by the profession shown. If the
    // two differ, this can return FALSE and the emote uses the fallback dance.
    switch (ClassProfession(view)) {
    case 7:
        fileId = slot6 == 0 ? 193187 : 193192;
        break;
    case 8:
        fileId = slot6 == 0 ? 193193 : 193194;
        break;
    default:
        return FALSE;
    }
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    const float point[3] = {view->m_position.x, view->m_position.y, view->m_position.z};
    AvGhost *ghost = GhostCreate(path, AV_DANCE_SEQUENCE, INF, point, GHOST_FLAG_NO_PRELOAD);
    if (!ghost) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: dancer of agent %u (file %u) could not be made", view->m_agentId, fileId);
        return FALSE;
    }
    GhostSetFacing(ghost, view->m_direction);
    AvCharAddDancer(view->m_agentId, ghost);
    // Set only once the dancer is registered; AvCharPlayEmote relies on it to remove the dancer or
    // to avoid making a second one.
    view->ViewFlags() |= AV_CHAR_DANCER;
    return TRUE;
}

BOOL AttachDanceProp(AvChar *view) {
    u32 fileId;
    switch (ClassProfession(view)) {
    case 9:
        fileId = 272500;
        break;
    case 10:
        fileId = 272495;
        break;
    default:
        return FALSE;
    }
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    AvCharAddLinkObject(view, AV_LINK_AURA, 0, path, 1.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
    // Marks the emote link as taken, so that AvCharPlayEmote attaches neither this prop nor a
    // profession prop on top of it.
    view->ViewFlags() |= AV_CHAR_EMOTE_LINK;
    return TRUE;
}

u32 EmotePropFile(u32 classProfession) {
    static constexpr u32 FILES[11] = {144780, 144781, 144782, 144780, 144779, 144776,
                                      175338, 175337, 175343, 275022, 275021};
    // A profession past the table gets the entry of 0.
    return classProfession < 11 ? FILES[classProfession] : FILES[0];
}

}  // namespace

// ---- plans ------------------------------------------------------------------------------------------

void AvCharActivationAnimations(u32 skillFlags, u32 skillType, float activation, BOOL otherTarget, u32 *animation,
                                u32 *leadIn) {
    // Skills with this flag ignore both the length and the target: type 22 gets 46 with lead-in
    // 38, other types get 47 with lead-in 39.
    if (skillFlags & SKILL_FLAG_OWN_ANIMATIONS) {
        const BOOL first = skillType == SKILL_TYPE_FIRST_SET;
        *animation = first ? 46 : 47;
        *leadIn = first ? 38 : 39;
        return;
    }
    // Both limits belong to the lower step: 0.667 gives step 0, 1.0 and 1.5 give step 1, and 2.0
    // gives step 2. Step 0 uses animation 52 whoever the target is.
    const u32 step = activation <= 0.667f ? 0 : activation <= 1.5f ? 1 : 2;
    static constexpr u32 SELF[3] = {52, 50, 48}, OTHER[3] = {52, 51, 49};
    *animation = otherTarget ? OTHER[step] : SELF[step];
    *leadIn = otherTarget ? 37 : 36;
}

// Arranges for event 1 of the animation, at t1 seconds into the sequence, to fall at the end of
// the activation. Either a lead-in fills the time before the animation, or the animation is
// rescaled. It only computes; AvCharStartActivation carries the plan out.
void AvCharActivationPlan(const AvCharActivationInput *in, AvCharActivation *out) {
    *out = {};
    const float a = in->activation;
    out->release = a;
    // A quick activation gets no animation at all, only the release time and the warm-up.
    if (a < AV_ACTIVATION_QUICK) {
        out->quick = TRUE;
        out->warmup[0] = out->warmup[1] = a;
        return;
    }
    AvCharActivationAnimations(in->skillFlags, in->skillType, a, in->otherTarget, &out->animation, &out->leadIn);
    // Infinity means the sequence has no such event. The event then counts as time 0, so the whole
    // activation becomes lead time.
    const float t = std::isinf(in->t1) ? 0.0f : in->t1;
    const float lead = a - t;
    // With an activation of 3 seconds and the event at 0.5, the lead is 2.5; if that exceeds the
    // limit, the lead-in covers it and the animation starts then at its own pace.
    if (lead > AV_ACTIVATION_QUICK) {
        out->withLeadIn = TRUE;
        out->leadInDelay = lead;
        out->duration = INF;
    } else {
        // Scales the sequence so that its event lands on the activation time. Length 1.2, event at
        // 0.4 and activation 0.5 give a duration of 1.5, in which the event comes at 0.5. An event
        // later than the activation gives a negative lead and shortens the sequence in the same
        // way.
        out->duration = in->length * a / t;
    }
    out->warmup[0] = lead + t;
    out->warmup[1] = a;
}

// ---- the steps ------------------------------------------------------------------------------------

void AvCharStartAttack(AvChar *view, ActionChar *action) {
    // Both values are factors of the duration below, so a zero in either would leave a swing
    // without length.
    ASSERT(view->m_attackInterval != 0 && "m_attackInterval");
    ASSERT(view->m_attackModifier != 0 && "m_attackModifier");
    const BOOL pending = action->p[3] ? TRUE : FALSE;
    // Pending outranks the second swing, and both outrank the check for an attack already showing,
    // which selects the repeat animation.
    const u32 animation = pending          ? ANIM_ATTACK_PENDING
                          : action->p[2]   ? ANIM_ATTACK_SECOND
                          : (view->AnimFlags() & AV_CHAR_ANIM_ATTACK) ? ANIM_ATTACK_AGAIN
                                                                      : ANIM_ATTACK;
    u32 hash;
    i32 index;
    SequenceOf(view, animation, &hash, &index);
    float duration = view->m_attackInterval * view->m_attackModifier;
    if (pending)
        duration *= PENDING_FACTOR;

    // Drawn states 6-14 and 15 swing with their own trails; a two-handed grip by the main hand.
    u32 swing = 1, streakClass = 2;
    const u32 status = view->DataVisible().status;
    // Bits 16 to 23 hold the drawn state and bits 24 to 30 the grip; the top bit is masked off. A
    // status of 0x02060000 reads as drawn 6 and grip 2, and the drawn state then decides.
    const u32 drawn = (status >> 16) & 0xFF;
    const u32 grip = (status >> 24) & 0x7F;
    if (drawn >= 6 && drawn <= 15) {
        // State 6 becomes 13, 14 becomes 21, and 15 becomes 12. Writing p[1] as well makes this
        // the streak that TakeStreak keeps when the timeline yields none.
        swing = streakClass = action->p[1] = drawn == 15 ? 12 : drawn + 7;
    } else if (grip == 2) {
        // Most of these change the swing and leave the streak class at 2. Class 36 sets all three
        // values to 10, whereas class 27 shares its swing but not its streak.
        switch (view->m_weaponClass[0]) {
        case 35:
            swing = 9;
            break;
        case 27:
            swing = 10;
            break;
        case 36:
            swing = streakClass = action->p[1] = 10;
            break;
        case 15:
            swing = 11;
            break;
        default:
            break;
        }
    }
    u32 streak = 0;
    // No warm-up is announced for a plain attack, so the total and impact times that
    // AvCharStartCast asks for are not requested.
    AvCharAttackTimeline(view, animation, hash, index, pending, duration, swing, streakClass, nullptr, nullptr,
                         &streak);
    TakeStreak(view, action, streak);
    TargetEntersCombat(action->p[0]);
}

void AvCharStartCast(AvChar *view, ActionChar *action) {
    const SkillConst *skill = SkillOf(view, action->p[2]);
    if (!skill)
        return;
    view->m_skillId = (u16)action->p[2];
    AvCharPreloadSkillFiles(action->p[2]);
    const float activation = SkillActivation(skill);
    StartSkillEffects(view, skill, activation);
    // Other types have no swing here: the interface is told of a release at the very end of the
    // activation, and neither an animation nor a trigger is started.
    if (skill->type != SKILL_TYPE_CAST_SWING) {
        PostWarmup(view, action->p[2], activation, activation);
        return;
    }
    SubmitEffectModel(view, AvCharEffectFile(EFFECT_CAST_SWING));
    const BOOL pending = action->p[3] ? TRUE : FALSE;
    u32 hash;
    i32 index;
    // The animation stays ANIM_CAST either way; only the sequence is borrowed from the attack rows
    // when the model has none of the skill's own.
    if (!SkillSequence(view, skill, &hash, &index))
        SequenceOf(view, pending ? ANIM_ATTACK_PENDING : ANIM_ATTACK, &hash, &index);
    // A skill without an activation time swings at the weapon's pace. The modifier applies in both
    // cases: activation 1.0 with modifier 0.75 lasts 0.75 seconds.
    float duration = (activation != 0 ? activation : view->m_attackInterval) * view->m_attackModifier;
    if (pending)
        duration *= PENDING_FACTOR;
    float total = 0, impact = 0;
    u32 streak = 0;
    // A skill with weapon 0 passes that on as its swing but uses streak class 2.
    AvCharAttackTimeline(view, ANIM_CAST, hash, index, pending, duration, skill->weapon,
                         skill->weapon ? skill->weapon : 2, &total, &impact, &streak);
    TakeStreak(view, action, streak);
    TargetEntersCombat(action->p[0]);
    // Has to follow the timeline call, which fills in both times.
    PostWarmup(view, action->p[2], impact, total);
}

void AvCharStartActivation(AvChar *view, ActionChar *action) {
    const u32 skillId = action->p[1];
    const SkillConst *skill = SkillOf(view, skillId);
    if (!skill)
        return;
    view->m_skillId = (u16)skillId;
    AvCharPreloadSkillFiles(skillId);
    float activation = SkillActivation(skill);
    // A finite time given from outside replaces the skill's own and is reset right away, so that
    // it is used for this activation alone. The effects below already go by the replaced value.
    if (const double given = AvCharGetActivationTime(); std::isfinite(given)) {
        activation = (float)given;
        AvCharResetActivationTime();
    }
    StartSkillEffects(view, skill, activation);
    if (skill->type == SKILL_TYPE_CAST_SWING)
        SubmitEffectModel(view, AvCharEffectFile(EFFECT_CAST_SWING));

    AvCharQueue *queue = &view->m_queue;
    const u32 target = action->p[0];
    // A target of 0 or the character itself counts as no other target. The infinite event time and
    // length 1 stay in place when there is no model or sequence, and the plan then treats all the
    // time as lead.
    AvCharActivationInput in = {activation, skill->type, skill->flags, target && target != view->m_agentId, INF, 1.0f};
    u32 hash = AV_SEQ_NONE;
    i32 index = -1;
    // The same limit as in AvCharActivationPlan, so a sequence is looked up only when the plan
    // will use one.
    if (activation >= AV_ACTIVATION_QUICK) {
        u32 animation, leadIn;
        // The plan makes the same choice from the same inputs, so the sequence measured here
        // belongs to the animation it returns.
        AvCharActivationAnimations(in.skillFlags, in.skillType, activation, in.otherTarget, &animation, &leadIn);
        if (!SkillSequence(view, skill, &hash, &index))
            SequenceOf(view, animation, &hash, &index);
        if (view->Model() && index >= 0) {
            in.t1 = AvSeqGetEventTime(view->Model(), index, 1);
            in.length = AvSeqGetLength(view->Model(), index);
        }
    }
    AvCharActivation plan;
    AvCharActivationPlan(&in, &plan);
    if (!plan.quick) {
        if (plan.withLeadIn) {
            AvCharPlayAnimationIndex(view, plan.leadIn);
            // The sequence is settled now and packed into the trigger, which starts the main
            // animation once the lead-in has had its time. The plan's duration is used only in the
            // other branch.
            AvCharAddTrigger(queue, plan.leadInDelay, AV_TRIGGER_PLAY_PACKED_B, hash,
                             AvCharPackPlayB(plan.animation, view->m_secondComposite != nullptr, (u32)index));
        } else {
            AvCharPlayAnimation(view, plan.animation, hash, index, plan.duration);
        }
    }
    // Queued for quick activations too, since the release does not depend on any animation.
    AvCharAddTrigger(queue, plan.release, AV_TRIGGER_RELEASE, 0, 0);
    PostWarmup(view, skillId, plan.warmup[0], plan.warmup[1]);
}

void AvCharInterruptCast(AvChar *view, ActionChar *) {
    AvCharQueue *queue = &view->m_queue;
    AvCharRemoveLinkObjects(view, AV_LINK_HELD, 0);
    AvCharResetActivationTime();
    if (view->AnimFlags() & 0x100)
        AvCharCancelTrigger(queue, AV_TRIGGER_PLAY_PACKED);
    // Whatever the stopped cast had still queued must go, or its swing sound, impact or release
    // would come after the interrupt.
    for (u32 kind : {AV_TRIGGER_ATTACH_HELD, AV_TRIGGER_SWING_SOUND, AV_TRIGGER_IMPACT, AV_TRIGGER_RELEASE, AV_TRIGGER_FINISH})
        AvCharCancelTrigger(queue, kind);
    // If another animation has replaced the cast in the meantime, it is left to play.
    if (view->m_animation == ANIM_CAST)
        PlayIdle(view);
    SubmitEffectModel(view, INTERRUPT_FILE);
    PostInterrupted(view);
    view->m_skillId = 0;
    view->m_streakClass = 0;
}

void AvCharInterruptActivation(AvChar *view, ActionChar *) {
    AvCharQueue *queue = &view->m_queue;
    AvCharResetActivationTime();
    if (view->AnimFlags() & 0x200)
        AvCharCancelTrigger(queue, AV_TRIGGER_PLAY_PACKED_B);
    AvCharCancelTrigger(queue, AV_TRIGGER_RELEASE);
    // An activation can be showing a lead-in (36 to 39) or a main animation (46 to 52), so a flag
    // is tested here where the cast compares one animation number.
    if (view->AnimFlags() & AV_CHAR_ANIM_ACTIVATION)
        PlayIdle(view);
    SubmitEffectModel(view, INTERRUPT_FILE);
    AvSoundPlayEffect(0, &view->m_position, IsControlled(view));
    PostInterrupted(view);
    view->m_skillId = 0;
    view->m_streakClass = 0;
}

void AvCharPlayEmote(AvChar *view, ActionChar *action) {
    // Only a strictly higher priority blocks the emote, whose own is 32: an attack at 288 does,
    // another emote does not.
    if (Priority(view->m_animation) > Priority(ANIM_EMOTE))
        return;
    const u32 flags = action->p[1];
    u32 &viewFlags = view->ViewFlags();
    if (flags & EMOTE_RESTART) {
        // The wanted sequence is already the current one, so it runs on undisturbed.
        if ((flags & EMOTE_KEEP) && action->p[0] == view->m_sequenceHash)
            return;
        if (!(flags & EMOTE_KEEP))
            viewFlags |= AV_CHAR_SEQ_RESTART;
    }
    const u32 animation = (flags & EMOTE_RESTART) ? ANIM_EMOTE_RESTART : ANIM_EMOTE;
    if (!(flags & EMOTE_KEEP)) {
        // An emote that does not keep the old state sends the previous dancer away first, so a new
        // dance makes a fresh one. With EMOTE_KEEP the existing dancer is reused below.
        if (viewFlags & AV_CHAR_DANCER) {
            AvCharRemoveDancer(view->m_agentId);
            viewFlags &= ~AV_CHAR_DANCER;
        }
        if (flags & EMOTE_RESTART)
            viewFlags |= AV_CHAR_SEQ_RESTART;
    }

    u32 hash = action->p[0];
    const BOOL second = view->m_secondComposite != nullptr;
    if (hash == AV_DANCE_SEQUENCE) {
        const u32 profession = ShownProfession(view);
        BOOL applied = FALSE;
        if ((flags & EMOTE_DANCER) && (profession == 7 || profession == 8) && !second)
            applied = (viewFlags & AV_CHAR_DANCER) ? TRUE : MakeDancer(view);
        else if ((flags & EMOTE_DANCE_PROP) && (profession == 9 || profession == 10) && !second &&
                 !(viewFlags & AV_CHAR_EMOTE_LINK))
            applied = AttachDanceProp(view);
        // The dance sequence is kept only when its dancer or prop is in place; otherwise, as with
        // a second composite, the fallback sequence is played instead.
        if (!applied)
            hash = DANCE_FALLBACK;
    }
    // Tests the hash after the dance step, so a dance that fell back can still receive the
    // profession prop.
    if ((flags & EMOTE_PROP) && hash != AV_DANCE_SEQUENCE && !second && !(viewFlags & AV_CHAR_EMOTE_LINK)) {
        char16_t path[3];
        FileMakeArchivePath(EmotePropFile(ClassProfession(view)), path);
        AvCharAddLinkObject(view, AV_LINK_PROFESSION_EMOTE, 0, path, 1.0f, AV_LINK_UNIQUE | AV_LINK_NO_PRELOAD);
        viewFlags |= AV_CHAR_EMOTE_LINK;
    }

    const int index = view->Model() ? AvSeqFindIndex(view->Model(), hash, action->p[2]) : -1;
    if (index >= 0)
        AvCharPlayAnimation(view, animation, hash, index, INF);
    else
        PlayIdle(view);
}

u32 AvCharProfessionEmoteSequence(u32 classProfession, BOOL slot6) {
    static constexpr u32 TABLE[11][2] = {
        {0x3730E023, 0x3730E023}, {0x3730E023, 0x3730E013}, {0x3730E013, 0x3730E013}, {0x51A96BA6, 0x4EF90442},
        {0x3730E013, 0x352AB742}, {0x352AB742, 0x4FA342D5}, {0x3730E013, 0x51A96BB6}, {0x352AB742, 0x3730E015},
        {0x3730E015, 0x3730E015}, {0xD18C4B3A, 0xD18C4B39}, {0xD559E6F2, 0xD559E6F2},
    };
    // A profession past the table uses row 0, and any nonzero slot6 picks the second column:
    // profession 3 gives 0x51A96BA6 or 0x4EF90442.
    return TABLE[classProfession < 11 ? classProfession : 0][slot6 ? 1 : 0];
}

void AvCharPlayProfessionEmote(AvChar *view, ActionChar *action) {
    const u32 hash = AvCharProfessionEmoteSequence(ClassProfession(view), ClassSlot6(view) == 1);
    const int index = view->Model() ? AvSeqFindIndex(view->Model(), hash, 0) : -1;
    // Unlike AvCharPlayEmote, a model without the sequence keeps its present animation instead of
    // going idle. The effect below starts regardless.
    if (index >= 0)
        AvCharPlayAnimation(view, ANIM_EMOTE, hash, index, INF);
    // 0 starts no effect, 1 the first file, and 2 or more the second.
    if (action->p[1])
        SubmitEffectModel(view, action->p[1] < 2 ? 352171 : 352174);
}

u32 AvCharAttackResultText(u32 result) {
    static constexpr u32 TEXTS[5] = {471, 473, 475, 476, 478};
    return result < 5 ? TEXTS[result] : 480;
}

void AvCharShowAttackResult(AvChar *view, const EffectChar *effect) {
    const u32 attacker = effect->p[0], result = effect->p[1];
    AvCharEnterCombat(view);
    if (AvChar *source = effect->source ? AvCharFind(effect->source->agentId) : nullptr) {
        AvCharEnterCombat(source);
        // Eight entries to match the mask of 7. The repeats are weights: slot 2 comes up three
        // times in eight, slot 3 twice, and 4, 5 and 6 once each.
        static constexpr u32 BODY_SLOTS[8] = {2, 2, 2, 3, 3, 4, 5, 6};
        const u32 material = AvCharGetSlotMaterial(view, BODY_SLOTS[RandomGetUnsigned() & 7]);
        AvSoundPlayAttackResult(source->m_weaponSoundClass, material, result, &view->m_position,
                                IsControlled(view) || IsControlled(source));
        if (result == 0)
            AvCharSpawnResultGhost(view, attacker, 1);
    }
    // The text appears only for attacks of the controlled agent, and it needs no source view,
    // unlike the sound and the result ghost above.
    if (attacker && attacker == ManagerGetControlledAgent())
        view->PostFloatModelText(TextEncodeId(AvCharAttackResultText(result)), RESULT_COLOR, 9, 2);
}

