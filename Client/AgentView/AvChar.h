// The character view: one per character agent (player, hero, henchman, monster, NPC). It shows the
// agent's composite model with what it holds, its overhead bar and pointer, shadow, name and name
// colour, and runs the queues through which the character client's events reach the picture. The
// world view (agent 0) carries only a queue and a bar; it is the target of point effects.
#pragma once

#include <vector>

#include "Base/Rtl/List.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvCharFx.h"
#include "Client/AgentView/AvCharQueue.h"
#include "Client/AgentView/AvCharTrig.h"
#include "Client/Composite/CompositeApi.h"
#include "Engine/Gr/GrDynaset.h"

// m_viewFlags (held in the queue object: m_queue.viewFlags).
enum : u32 {
    AV_CHAR_COMBAT          = 0x1,
    AV_CHAR_NPC_MARKER      = 0x2,
    AV_CHAR_OWN_PLAYER      = 0x4,
    AV_CHAR_DEAD_POSE       = 0x8,  // = AV_CHAR_VIEW_DEAD
    AV_CHAR_ANIM_WATCHED    = 0x10,
    AV_CHAR_EMOTE_LINK      = 0x40,
    AV_CHAR_DANCER          = 0x80,
    AV_CHAR_APPEARANCE_6    = 0x200,
    AV_CHAR_TEAM_EFFECT     = 0x400,
    AV_CHAR_TEAM_EFFECT_KEEP = 0x800,
    AV_CHAR_HIDDEN          = 0x1000,
    AV_CHAR_HIT_FLASH       = 0x2000,
    AV_CHAR_IN_WATER        = 0x4000,
    AV_CHAR_DEEP_WATER      = 0x8000,
    AV_CHAR_DEATH_PENDING   = 0x10000,
    AV_CHAR_PARTY           = 0x20000,
    AV_CHAR_POSE            = 0x40000,
    AV_CHAR_SEQ_RESTART     = 0x100000,
    AV_CHAR_SEQ_STARTED     = 0x200000,
    AV_CHAR_CONTROLLED      = 0x400000,
};

// Below this much water the character is in deep water.
constexpr float AV_CHAR_DEEP_WATER_DEPTH = 24.0f;
// The bar is rebuilt for changes of at least this much.
constexpr float AV_CHAR_BAR_STEP = 0.005f;
// Frame advances outside [0, this) are logged; the step clamps them to [0, AV_CHAR_ADVANCE_CLAMP].
constexpr float AV_CHAR_ADVANCE_LIMIT = 10000.0f;
constexpr float AV_CHAR_ADVANCE_CLAMP = 10.0f;
// Weapon class of an empty hand.
constexpr u8 AV_CHAR_WEAPON_NONE = 46;

// Bar geometry: four quads of four vertices.
constexpr u32 AV_CHAR_BAR_VERTICES = 16;
constexpr u32 AV_CHAR_BAR_INDICES = 24;
struct AvCharBarVertex {
    float x, y, z;
    float u0, v0;  // first layer
    float u1, v1;  // second layer
};

struct AvCharBar {
    HGrDynaset geometry = nullptr;
    HGrModel bar = nullptr;
    HGrModel pointer = nullptr;
    float fraction = 1.0f;
    u32 emphasis = 0;  // 1 while highlighted or targeted: the second layer's texture row
};

class AvChar : public AvAgent {
public:
    // Agent 0 makes the world view: bar and queue only.
    AvChar(u32 agentId, u32 classId, u8 allegiance, u32 playerId);
    ~AvChar() override;

    BOOL GetSelectRing(BOOL isTarget, AvSelectRing *out) override;
    void GetLabels(AvLabel *primary, AvLabel *secondary) override;
    void Update(float elapsed) override;
    void FlushActions() override;
    BOOL IntersectRay(const Coord3f *origin, const Coord3f *direction, float *distance) override;
    u32 Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) override;
    BOOL MatchesKind(u32 kindMask, float *weight) override;
    void OnEvent(const void *trigger) override;

    // The queues with the view's animation and view flags, combo state and character data.
    AvCharQueue m_queue;
    u32 m_animation = CHAR_ANIMATION_NONE;
    float m_animScale = 1.0f;
    AvCharAnimData *m_animSet = nullptr;
    AvCharAnimData *m_animSetOverride = nullptr;  // the second model's; asked first
    float m_attackInterval = 1.0f;
    float m_attackModifier = 1.0f;
    u32 m_classId;
    u32 m_secondClassId = 0;
    HComposite m_composite = nullptr;
    HComposite m_secondComposite = nullptr;
    float m_fade[3] = {1.0f, 0.0f, 1.0f};  // current, rate per second, target
    AvCharBar m_healthBar;
    HSound m_lipSyncSound = nullptr;
    TList<IAgentView::LinkObject> m_linkObjects{LINK_OFFSET(IAgentView::LinkObject, link)};
    u32 m_playerId;
    float m_sequenceLength = 0.0f;
    u32 m_sequenceHash = 0;
    i32 m_sequenceIndex = -1;
    HShadow m_shadow = nullptr;
    HSound m_voiceSound = nullptr;
    // Sounds playing on the character, following it.
    std::vector<HSound> m_sounds;
    u8 m_allegiance;
    u8 m_weaponSoundClass = 0;
    u8 m_streakClass = 0;
    u16 m_skillId = 0;
    u8 m_animVariant = 0;
    u8 m_weaponClass[2] = {AV_CHAR_WEAPON_NONE, AV_CHAR_WEAPON_NONE};
    u32 m_weaponItem[2] = {0, 0};  // item ids are 32-bit on the wire

    u32 &ViewFlags() { return m_queue.viewFlags; }
    u32 &AnimFlags() { return m_queue.animFlags; }
    IAgentView::CCharData &DataVisible() { return m_queue.dataVisible; }
    IAgentView::CCharData *Data() { return m_queue.data; }
    // The eight words of the class record, null when unknown.
    const u32 *ClassData() const;
    u32 ClassFlags() const;
    // The model shown: the second model's while there is one.
    HModel Model() const { return m_model; }
};

// The character view of an agent, null without one; AvCharWorldView for agent 0 inside a map.
AvChar *AvCharFind(u32 agentId);
AvChar *AvCharWorldView();

// ---- the module with the map ------------------------------------------------------------------
// AvCharInitialize, AvCharShutdown and AvCharUpdateMarkerPhase are the manager's (AvInt.h).
float AvCharGetMarkerPhase();

// ---- names, colours and labels ----------------------------------------------------------------
// Coded text in the thread's scratch buffer.
const char16_t *AvCharGetName(AvChar *view);
void AvCharGetNameColor(AvChar *view, u32 *argb, BOOL alternate);
void AvCharApplyColors(AvChar *view);
// The overhead bar and pointer in the name colour.
void AvCharApplyBarColor(AvChar *view);
// The same colour rule on plain values (tests and tools).
struct AvCharColorInput {
    BOOL dead;
    u32 allegiance;
    u32 playerId;
    BOOL ownPlayer;
    u32 mapKind;    // AvMapGetKind
    u32 mapFlags;   // AvMapGetFlags
    u32 team;       // the shared data's team byte
    u32 linkedSecond;  // the second value of the player's linked pair
};
u32 AvCharNameColorOf(const AvCharColorInput *in, BOOL alternate);

// ---- models and equipment ---------------------------------------------------------------------
void AvCharSetSecondModel(AvChar *view, u32 classId);
void AvCharClearSecondModel(AvChar *view);
void AvCharCreatePreview(AvChar *view, HModel *model, HComposite *composite);
void AvCharEquipItem(AvChar *view, u32 slot, u32 itemId);
void AvCharRefreshEquipment(AvChar *view);
u32 AvCharGetSlotMaterial(AvChar *view, u32 slot);
// Maps model geometry flags (or a slot's class flags) to material flags; 8 when none is set.
u32 AvCharMapMaterialFlags(u32 flags);

// ---- state ------------------------------------------------------------------------------------
void AvCharEnterCombat(AvChar *view);
void AvCharLeaveCombat(AvChar *view, BOOL fromTrigger);
void AvCharSetFade(AvChar *view, float target, u32 ms);
float AvCharGetHealthFraction(AvChar *view);
// The water effects of the map's environment value: the splash and the water ghost (0: none).
void AvCharWaterFiles(int env, u32 *enterFile, u32 *ghostFile);
void AvCharNoteDroppedItem(u32 itemAgent, u32 charAgent);
void AvCharReleaseDroppedItems(u32 charAgent);
u32 AvCharDroppedItemCount();

// ---- bar ---------------------------------------------------------------------------------------
// The 16 vertices of the bar for a fraction and emphasis row.
void AvCharBarVertices(float fraction, u32 emphasis, AvCharBarVertex out[AV_CHAR_BAR_VERTICES]);
void AvCharRebuildBar(AvCharBar *bar);
// request: the base flags' highlight and target bits.
void AvCharDrawOverheadBar(AvCharBar *bar, const Coord3f *position, u32 request, TArray<HGrModel> *models);

// ---- frame step, kind test, flags -------------------------------------------------------------
void AvCharUpdateModel(AvChar *view, BOOL updateOnly, float elapsed, float scale, TArray<HGrModel> *models);
BOOL AvCharMatchesKind(AvChar *view, u32 kindMask, float *weight);
// The same test on plain values (tests and tools).
struct AvCharKindInput {
    u32 classFlags;
    u32 viewFlags;
    u32 status;     // visible status word
    u32 allegiance; // 1-6
    u32 playerId;
    BOOL controlled;
};
BOOL AvCharKindTest(const AvCharKindInput *in, u32 kindMask, float *weight);
void AvCharSetVisible(AvChar *view, BOOL visible);
void AvCharSetControlled(AvChar *view, BOOL controlled);
void AvCharRefreshPartyMember(AvChar *view);

// ---- action and effect processing -------------------------------------------------------------
// The frame's driver after the ready effects: the death step, the flood bound, congestion, and the
// drain of a backlog older than two seconds.
void AvCharFlushActions(AvChar *view);

// ---- status, death and damage display ----------------------------------------------------------
// AV_EFFECT_DAMAGE: p0 source agent, p1 health fraction change, p2 applied change, p3 skill, p4 flags.
void AvCharShowDamage(AvChar *view, const IAgentView::EffectChar *effect);
// AV_EFFECT_STAT_CHANGE: p0 source agent, p1 stat, p2 requested and p3 applied change, p4 skill,
// p5 flags.
void AvCharShowStatChange(AvChar *view, const IAgentView::EffectChar *effect);
// The visible status word: the bits with their own handling in a fixed order, then the whole word.
void AvCharSetStatus(AvChar *view, u32 status);
// The dead bit of status differs from the visible one: death or resurrection.
void AvCharOnDeathChanged(AvChar *view, u32 status);
// The frame after a death: the queue drained and the dying animation started.
void AvCharDeathStep(AvChar *view);

// ---- attacks, skills and emotes (AvCharAtk.cpp) -------------------------------------------------
// The steps of their action codes; the caller completes the action.
void AvCharStartAttack(AvChar *view, IAgentView::ActionChar *action);
void AvCharStartCast(AvChar *view, IAgentView::ActionChar *action);
void AvCharStartActivation(AvChar *view, IAgentView::ActionChar *action);
void AvCharInterruptCast(AvChar *view, IAgentView::ActionChar *action);
void AvCharInterruptActivation(AvChar *view, IAgentView::ActionChar *action);
void AvCharPlayEmote(AvChar *view, IAgentView::ActionChar *action);
void AvCharPlayProfessionEmote(AvChar *view, IAgentView::ActionChar *action);
// AV_EFFECT_ATTACK_RESULT.
void AvCharShowAttackResult(AvChar *view, const IAgentView::EffectChar *effect);

// The dance every dancer model plays.
constexpr u32 AV_DANCE_SEQUENCE = 0x43394F1D;
// Activations shorter than this are released without an animation; a lead-in longer than this
// plays before the activation animation.
constexpr float AV_ACTIVATION_QUICK = 0.1f;
// The animation of an activation and its lead-in, by the skill and whether it targets another.
void AvCharActivationAnimations(u32 skillFlags, u32 skillType, float activation, BOOL otherTarget, u32 *animation,
                                u32 *leadIn);
struct AvCharActivationInput {
    float activation;  // after the given activation time replaced the skill's
    u32 skillType;
    u32 skillFlags;
    BOOL otherTarget;
    float t1;          // event 1 of the activation animation's sequence, +infinity for none
    float length;      // that sequence's length
};
struct AvCharActivation {
    BOOL quick;        // released after `release` without an animation
    u32 animation;
    u32 leadIn;
    BOOL withLeadIn;   // TRUE: the lead-in now, the activation animation after leadInDelay
    float leadInDelay;
    float duration;    // the activation animation played now over this (+infinity with the lead-in)
    float release;
    float warmup[2];   // the warm-up message's times: until the release, and in all
};
void AvCharActivationPlan(const AvCharActivationInput *in, AvCharActivation *out);
// The profession emote's sequence of a class profession (others as 0).
u32 AvCharProfessionEmoteSequence(u32 classProfession, BOOL slot6);
// The coded string over a character told the result of its attack.
u32 AvCharAttackResultText(u32 result);

// ---- effect models ------------------------------------------------------------------------------
// An effect model of an archive file on the view (nothing for file 0); source: the agent causing it.
void AvCharSubmitGhostFile(AvChar *view, u32 fileId, u32 sourceAgent);

// ---- animation playback (AvCharPlay.cpp) --------------------------------------------------------
void AvCharPlayAnimation(AvChar *view, u32 animation, u32 sequenceHash, i32 sequenceIndex, float duration);
void AvCharSetSequence(AvChar *view, u32 sequenceHash, i32 sequenceIndex, float duration);
void AvCharPlayAnimationIndex(AvChar *view, u32 animation);
void AvCharPlayAnimationTimed(AvChar *view, u32 animation, float duration);
u32 AvCharSelectStand(AvChar *view);
u32 AvCharSelectMovement(AvChar *view);
u32 AvCharSelectIdle(AvChar *view);
void AvCharStartSequenceTriggers(AvChar *view);
void AvCharScheduleIdleVariation(AvChar *view);
void AvCharSetPose(AvChar *view, u32 pose);

// ---- weapons and model construction (AvCharWeapon.cpp) ------------------------------------------
void AvCharSetWeaponItems(AvChar *view, u32 item0, u32 item1);
void AvCharApplyWeaponDrawState(AvChar *view);
void AvCharApplySheathState(AvChar *view);
void AvCharUnequip(AvChar *view, u32 slot);
void AvCharSetCompositeItem(AvChar *view, u32 slot, u32 itemId);
void AvCharSetAttackTiming(AvChar *view, float interval, float modifier);
// Player or monster composite, animation data and scale.
void AvCharBuildModel(AvChar *view);
