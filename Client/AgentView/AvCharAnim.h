// Character animation data. A character plays one of 63 abstract animations in one of 12 variants;
// model files only list u32 sequence ids, so a (variant, animation) pair is found through families,
// variant letters and fallbacks. The answer is resolved once per model file and shared by every
// character of that file; an entry stays a minute after its last user.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Model/Model.h"

constexpr u32 AV_CHAR_ANIM_VARIANTS = 12;
// Per variant, the variants tried in order; the first is the variant itself.
constexpr u32 AV_CHAR_ANIM_VARIANT_FALLBACKS = 8;
constexpr u32 CHAR_ANIMATIONS = 63;
// The view's "no animation".
constexpr u32 CHAR_ANIMATION_NONE = 63;
constexpr u32 AV_CHAR_ANIM_FAMILY_NONE = 0xFFFFFFFF;
// Sequence runs per model file kept; a model with more keeps the first ones.
constexpr u32 AV_CHAR_ANIM_MAX_RUNS = 0xFFFF;
// Idle entries are looked at no more often than this, and dropped this long after their last use.
constexpr u32 AV_CHAR_ANIM_PURGE_INTERVAL_MS = 15000;
constexpr u32 AV_CHAR_ANIM_IDLE_MS = 60000;

enum : u32 {
    // On the first family attempt, try only the variant itself.
    AV_CHAR_ANIM_SEL_OWN_VARIANT_FIRST = 0x1,
    // Kept through a switch when the new animation's keep flags have it; cleared otherwise.
    AV_CHAR_ANIM_FLAG_SWITCH_CLEAR = 0x20,
};

struct AvCharAnimRow {
    u32 family;
    u32 secondFamily;  // AV_CHAR_ANIM_FAMILY_NONE: none
    u32 priority;      // may replace the current animation when at least its priority
    u32 selectFlags;   // AV_CHAR_ANIM_SEL_*
    u32 setA;
    u32 setB;
    u32 keepC;
    u32 playFlags;     // MODEL_PLAY_* of the animation's sequence
};

struct AvCharAnimVariant {
    char letter;
    u32 fallbacks[AV_CHAR_ANIM_VARIANT_FALLBACKS];
};

// animation < CHAR_ANIMATIONS, variant < AV_CHAR_ANIM_VARIANTS.
const AvCharAnimRow *AvCharAnimGetRow(u32 animation);
const AvCharAnimVariant *AvCharAnimGetVariant(u32 variant);
// The sequence id of a family in a variant letter (a to y without k, v and z).
u32 AvCharAnimSequenceId(u32 family, char letter);

// The resolved animations of one model file; reference-counted.
struct AvCharAnimData;

// The entry of the model's file with one reference for the caller, built from this model on a
// miss (collectSpecials counts only then). Idle entries unused for a minute are dropped here and
// in AvCharAnimRelease.
AvCharAnimData *AvCharAnimGet(HModel model, BOOL collectSpecials);
void AvCharAnimRelease(AvCharAnimData *data);
// Leaving a map: destroys every idle entry.
void AvCharAnimShutdown();
// Entries the cache holds, idle or in use.
u32 AvCharAnimCachedCount();

// TRUE with the sequence of the pair (a random one of its run when the run has several); FALSE
// with AV_SEQ_NONE and index 0.
BOOL AvCharAnimSelect(AvCharAnimData *data, u8 variant, u32 animation, u32 *sequenceId, u32 *sequenceIndex);
// The first sequence index of the family in the variant's letter, its second and third fallback
// letters, then u; FALSE and 0 when none is present.
BOOL AvCharAnimFindFamily(AvCharAnimData *data, u8 variant, u32 family, u32 *firstIndex);
// One of the model's special sequence ids at random; AV_SEQ_NONE when it has none.
u32 AvCharAnimRandomSpecial(AvCharAnimData *data);
BOOL AvCharAnimHasActionPoint(AvCharAnimData *data, u32 actionPointId);
// What switching from current (CHAR_ANIMATION_NONE allowed) to next does to the view's animation
// flags: flags &= ~clear, then flags |= set.
void AvCharAnimSwitchFlags(u32 current, u32 next, u32 *set, u32 *clear);
