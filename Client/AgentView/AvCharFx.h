// A character view's effect models, glow, voice and dancer: building the waiting effect models once
// their file is in, the result flash between two characters, the skill files fetched ahead, the
// glow material, the voice with its lip sync, the sounds that follow the character, and the dancer
// table (the dance ghost of each dancing character, by agent id).
#pragma once

#include "Client/AgentView/AvGhost.h"

class AvChar;

// Pending effect model mode bits.
enum : u32 {
    AV_GHOST_MODE_LINK   = 0x1,  // linked to the character's model at the model's attach key
    AV_GHOST_MODE_SCALE  = 0x2,  // scaled by the character's radius / 14
    AV_GHOST_MODE_FOLLOW = 0x4,
    AV_GHOST_MODE_POINT  = 0x8,  // free-standing at the record's point
};

// The attach key of models worn in two places: one on the back, one in the hand.
constexpr u32 AV_GHOST_KEY_TWO_PLACES = 0x1D0CF4FE;
constexpr u32 AV_GHOST_KEY_BACK = 0x0932B878;
constexpr u32 AV_GHOST_KEY_HAND = 0x5F19EA9B;
// Result flash files by variant (0 to 2).
constexpr u32 AV_RESULT_GHOST_FILES[3] = {9172, 284021, 80843};
constexpr u32 AV_GLOWS = 11;
constexpr u32 AV_GLOW_MATERIAL_EFFECT = 10;
constexpr u32 AV_VOICE_LIP_SYNC = 0x10000;

void AvCharPreloadSkillFiles(u32 skillId);
// Variants other than 0 to 2 and an attacker without a view spawn nothing.
void AvCharSpawnResultGhost(AvChar *view, u32 otherAgent, u32 variant);
void AvCharSetGlow(AvChar *view, u32 glowId);
void AvCharPlayVoice(AvChar *view, const char16_t *file, u32 flags);
// The controlled character in water: its water ghost, registered by agent id; leaving ends it.
void AvCharStartWaterGhost(AvChar *view, u32 fileId, u32 sequenceHash);
void AvCharEndWaterGhost(AvChar *view);
// The frame's step: playing sounds follow the character; ended ones are closed.
void AvCharUpdateSounds(AvChar *view);

// ---- the dancer table
// A missing ghost (its model did not load) is logged and leaves no entry.
void AvCharAddDancer(u32 agentId, AvGhost *ghost);
AvGhost *AvCharFindDancer(u32 agentId);
u32 AvCharDancerCount();
// Destroys the agent's dance ghost and drops its entry.
void AvCharRemoveDancer(u32 agentId);
// The ghosts are going all at once (leaving the map): the table only forgets them.
void AvCharDancerForget();

// Tests: ModelPreload's answer for effect model files (null: the model module's).
typedef BOOL (*AvPreloadFunc)(const char16_t *fileName);
void AvCharSetPreloadForTest(AvPreloadFunc preload);
