// What a character view does with its triggers, and the work that hangs off them: the attack
// timeline that places a swing's moments, the hit shown on the struck character, damage numbers,
// scripted sequences, the models linked to the view (link objects), effect models waiting for
// their file, lip sync and deformers.
#pragma once

#include "Base/Rtl/List.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

class AvChar;

// ---- triggers -----------------------------------------------------------------------------------
// Cancels every unfired trigger of the kind that no action waits on; the kind's bit is cleared
// when none of the kind is left unfired.
void AvCharCancelTriggers(AvCharQueue *queue, u32 kind);
// Only the first unfired trigger of the kind without waiting actions; the bit is cleared only when
// no other unfired trigger of the kind was seen.
void AvCharCancelTrigger(AvCharQueue *queue, u32 kind);
// The view's work when one of its triggers fires (the view's OnEvent).
void AvCharOnTrigger(AvChar *view, IAgentView::CTrigger *trigger);
// A foot (0 left, 1 right) touching the ground: splash, sounds and footprint.
void AvCharFootstep(AvChar *view, u32 foot);
// The ground a foot touches: 36 deep in water, 32 in water (not in mission 677), else the map's
// surface code at the point.
u32 AvCharFootstepSurface(u32 viewFlags, u32 mission, u32 mapSurface);
// The splash file of a surface for the controlled character's footsteps; 0 for none.
u32 AvCharFootstepSplashFile(u32 surface);
// The model file of an effect id (0 for none or an id past the table, logged): the effect's
// alternate-content file when the account's territory shows alternate content and the effect has
// one, else its normal file.
u32 AvCharEffectFile(u32 effectId);
// The effect's normal model file in every territory (the gadget views' projectiles).
u32 AvEffectNormalFile(u32 effectId);
// Launches the projectile of a released AV_ACTION_PROJECTILE_LAUNCH.
void AvCharLaunchProjectile(AvChar *view, IAgentView::ActionChar *action);

// The packing of the play-packed triggers' second parameter.
constexpr u32 AV_PACKED_SECOND_COMPOSITE = 0x800000;  // kind 4
constexpr u32 AV_PACKED_B_SECOND_COMPOSITE = 0x1000000;  // kind 5
inline u32 AvCharPackPlay(u32 animation, BOOL secondComposite, u32 streakClass, u32 sequenceIndex) {
    return (animation << 24) | (secondComposite ? AV_PACKED_SECOND_COMPOSITE : 0) | ((streakClass & 0x7F) << 16) |
           (sequenceIndex & 0xFFFF);
}
inline u32 AvCharPackPlayB(u32 animation, BOOL secondComposite, u32 sequenceIndex) {
    return ((animation & 0xFF) << 16) | (secondComposite ? AV_PACKED_B_SECOND_COMPOSITE : 0) | (sequenceIndex & 0xFFFF);
}

// ---- attack timeline ----------------------------------------------------------------------------
// The swing's moments in seconds from now, computed from the sequence's event times alone.
constexpr u32 AV_TIMELINE_MAX_TRIGGERS = 6;
struct AvCharTimelineInput {
    float duration;   // D
    float t1;         // event 1 of the sequence, +infinity for none
    float t19;        // event 19, read only for main-hand class 5
    float t21;        // event 21, +infinity for none
    float length;     // the sequence's length
    BOOL pending;     // a pending attack lands earlier (0.4 D instead of 0.5 D)
    u32 weaponClass;  // the main-hand item class
};
struct AvCharTimelineTrigger {
    u32 kind;
    float delay;
};
struct AvCharTimeline {
    BOOL stretched;   // TRUE: the swing plays now over length x ratio; FALSE: 35 now, the swing after delay
    float ratio;      // stretched: impact / t1
    float delay;      // delayed: impact - t1
    float impact;
    float total;
    BOOL streak;      // the weapon class gives the streak class (5 and 28)
    u32 count;
    AvCharTimelineTrigger triggers[AV_TIMELINE_MAX_TRIGGERS];
};
void AvCharTimelinePlan(const AvCharTimelineInput *in, AvCharTimeline *out);
// Plays the swing, adds its triggers and answers the total and impact times (either may be null)
// and the streak class the weapon gives (0 none).
void AvCharAttackTimeline(AvChar *view, u32 animation, u32 sequenceHash, i32 sequenceIndex, BOOL pendingAttack,
                          float duration, u32 swingType, u32 streakClass, float *totalTime, float *impactTime,
                          u32 *streak);
// Weapon trails for `seconds` on a view that has been drawn.
void AvCharStartStreaks(AvChar *view, u32 streakClass, float seconds);

// ---- hits and numbers ---------------------------------------------------------------------------
enum : u32 {
    AV_HIT_CRITICAL      = 0x1,
    AV_HIT_NO_FLINCH     = 0x10000,
    AV_HIT_SHOWN         = 0x20000,  // the damage display does not repeat the reaction
    AV_HIT_SILENT        = 0x40000,
    AV_HIT_ITEM_SOUND    = 0x80000,
};
// Sound, result ghost and flinch on the struck character's view.
void AvCharShowHit(AvChar *attacker, u32 struckAgent, u32 flags, u32 soundItem);
// The flinch blend of a hit.
struct AvCharFlinchBlend {
    float blend;
    float rampIn;
    float rampOut;
    float ratio;
};
AvCharFlinchBlend AvCharFlinchOf(BOOL critical);

// Damage number colours.
constexpr u32 AV_DAMAGE_COLOR_HEAL = 0xFF00FFFF;
constexpr u32 AV_DAMAGE_COLOR_TAKEN = 0xFFFF8080;
constexpr u32 AV_DAMAGE_COLOR_DEALT = 0xFFFFFF00;
// flags 0x2: a heal.
constexpr u32 AV_DAMAGE_HEAL = 0x2;
void AvCharShowDamageNumbers(AvChar *struck, u32 source, float fractionChange, float visibleChange, u32 skillId,
                             u32 flags);

// ---- scripted sequences (cinematics) ------------------------------------------------------------
// The sequence index played, -1 when refused (a higher-priority animation or no such sequence).
int AvCharPlayScripted(AvChar *view, u32 sequenceHash, BOOL loop, u32 variant);
void AvCharStopScripted(AvChar *view);

// ---- link objects -------------------------------------------------------------------------------
namespace IAgentView {
struct LinkObject {
    u32 linkClass = 0;
    u32 id = 0;
    u32 removing = 0;  // 1 while its particles die out
    HModel models[2] = {};
    // Where each model hangs: the parent is held so that it is unlinked from the model it was
    // linked to even when the view's model changed since.
    HModel parent = nullptr;
    u32 keys[2] = {};
    TLink<LinkObject> link;
};
}  // namespace IAgentView

enum : u32 {
    AV_LINK_HELD = 0,
    AV_LINK_AURA = 1,
    AV_LINK_MAP_MARKER = 2,
    AV_LINK_NPC_MARKER = 3,
    AV_LINK_PROFESSION_EMOTE = 5,
    AV_LINK_STATUS = 6,
    AV_LINK_KEPT = 11,  // nothing attaches it: the clearing calls keep it
};
// flags: 0x1 not when one of the class and id stands; 0x2 without waiting for the file.
constexpr u32 AV_LINK_UNIQUE = 0x1;
constexpr u32 AV_LINK_NO_PRELOAD = 0x2;
constexpr u32 AV_LINK_DEFAULT_KEY = 0x8EBF;
// Marker indices at or above this are refused.
constexpr u32 AV_NPC_BANGS = 8;

u32 AvCharLinkModelCount(u32 linkClass);
// The action point a link object's model hangs from; AV_LINK_DEFAULT_KEY when the view's model
// lacks it.
u32 AvCharAttachKey(AvChar *view, u32 linkClass, HModel model, u32 index);
void AvCharAddLinkObject(AvChar *view, u32 linkClass, u32 id, const char16_t *file, float scale, u32 flags);
// Objects still emitting particles go after their longest particle lifetime.
void AvCharRemoveLinkObjects(AvChar *view, u32 linkClass, u32 id);
// Every link object but those of keptClass; immediate: also those whose particles still live.
void AvCharRemoveLinkObjectsExcept(AvChar *view, BOOL immediate, u32 keptClass);
// Frees the objects of that class and id marked removing (the removal trigger).
void AvCharEndLinkRemoval(AvChar *view, u32 linkClass, u32 id);
// The view goes: every object at once, whatever its particles.
void AvCharFreeLinkObjects(AvChar *view);
u32 AvCharLinkObjectCount(AvChar *view, u32 linkClass);
// The marker over a non-player character's head; FALSE (logged) for an index past the table.
BOOL AvCharAttachBang(AvChar *view, u32 index);
void AvCharDetachBang(AvChar *view);

// ---- effect models waiting for their file -------------------------------------------------------
namespace IAgentView {
struct PendingGhost {
    AvChar *view = nullptr;
    float duration = 0;  // seconds, +infinity for unbounded
    u32 fileId = 0;      // kept while the file is not ready
    const char16_t *filename = nullptr;  // valid only while being submitted
    TLink<PendingGhost> link;
    u32 modeBits = 0;
    u32 sequenceHash = 0;
    u32 color = 0;
    u32 ghostFlags = 0;
    u32 buildFlags = 0;
    float point[3] = {};
    u32 sourceAgent = 0;
};
}  // namespace IAgentView
IAgentView::PendingGhost *AvCharPendingGhostNew(AvChar *view, const char16_t *filename, u32 sequenceHash,
                                                float duration, u32 modeBits);
void AvCharPendingGhostFree(IAgentView::PendingGhost *ghost);
// The controlled character's records build with flag 8.
u32 AvCharGhostBuildFlags(AvChar *view);
void AvCharSubmitGhostName(AvChar *view, const char16_t *filename, u32 sourceAgent);
// Built now when the file is ready, else kept in the pending list (with its file id).
void AvCharSubmitPendingGhost(IAgentView::PendingGhost *ghost);
// Into the pending list, to be built once AvCharUpdatePreloads finds its file ready.
void AvCharPendingGhostWait(IAgentView::PendingGhost *ghost, u32 fileId);
void AvCharCreatePendingGhost(IAgentView::PendingGhost *ghost);
// Drops the waiting records the view owns or that its agent caused.
void AvCharDropPendingGhosts(AvChar *view);
// Leaving a map: whatever still waits is freed unbuilt.
void AvCharPendingGhostShutdown();
u32 AvCharPendingGhostCount();

// ---- lip sync and deformers ---------------------------------------------------------------------
constexpr u32 AV_LIPSYNC_DEFORMER = 0x339EC012;
void AvCharStartLipSync(AvChar *view, HSound sound);
void AvCharStopLipSync(AvChar *view);
// The frame's step: the weight follows the sound's first second; the end stops it.
void AvCharLipSyncStep(AvChar *view);
void AvCharPlayDeformer(AvChar *view, u32 animationId, BOOL once);
void AvCharStopDeformer(AvChar *view, u32 animationId);
void AvCharSetDeformerWeight(AvChar *view, u32 animationId, float weight);
