// Ghosts: free-standing effect models of the agent views. A ghost plays one sequence of its model
// and goes when the sequence (or a given time) has run, after its particles have died out. It may
// stay at a point, follow a view, face another view, span a beam between two views or float on the
// water. Records are recycled: ended ghosts wait one render step on the dead list, then go free.
#pragma once

#include "Base/Rtl/List.h"
#include "Client/AgentView/AvProj.h"
#include "Engine/Model/Model.h"

enum : u32 {
    GHOST_FLAG_CENTER_ON_BODY = 0x1,
    GHOST_FLAG_NO_PRELOAD     = 0x2,
    GHOST_FLAG_MODEL_VARIANT  = 0x4,
    GHOST_FLAG_WATER_EFFECT   = 0x8,
    GHOST_FLAG_ENDING         = 0x10,
    GHOST_FLAG_BEAM           = 0x20,
    GHOST_FLAG_MOVED          = 0x40,
    GHOST_FLAG_FOLLOW_AGENT   = 0x80,
    GHOST_FLAG_FACE_AGENT     = 0x100,
};

// Trigger kinds of a ghost's life.
constexpr u32 TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
constexpr u32 TRIGGER_TYPE_GHOST_DESTROY_START = 12;

// A water ghost floats this far above the surface (z grows downward).
constexpr float GHOST_WATER_LIFT = 0.5f;

struct AvGhost;
typedef void (*GhostDestroyFunc)(AvGhost *ghost);

struct AvGhost {
    u32 followAgentId = 0;
    u32 attachKey = 0;
    GhostDestroyFunc destroyCallback = nullptr;
    float facing[2] = {1, 0};
    u32 flags = 0;
    HModel model = nullptr;
    u32 targetAgentId = 0;
    Coord3f position = {};
    TList<IAgentView::CTrigger> triggers{LINK_OFFSET(IAgentView::CTrigger, ownerLink)};
    TLink<AvGhost> link;
    // Its index in the module's slot table: the triggers name the ghost by it.
    u32 slot = 0;
};

// None when the model file is not ready (unless GHOST_FLAG_NO_PRELOAD) or the model fails to load.
AvGhost *GhostCreate(const char16_t *modelFile, u32 sequenceId, float duration, const float point[3], u32 flags);
// Over a new reference of an existing model; none for a model that is not loaded.
AvGhost *GhostCreateFromModel(HModel model, u32 sequenceId, float duration, const float point[3], u32 flags);
// At the agent view's position (its body's middle with GHOST_FLAG_CENTER_ON_BODY), the origin
// without a view.
AvGhost *GhostCreateAtAgent(HModel model, u32 sequenceId, float duration, u32 agentId, u32 flags);
// At once: the ghost is dead and reused from the next render step on.
void GhostDestroy(AvGhost *ghost);
// Its life ends after delay seconds; it leaves the water registry now.
void GhostEnd(AvGhost *ghost, float delay);
void GhostFollowAgent(AvGhost *ghost, u32 agentId);
void GhostFaceAgent(AvGhost *ghost, u32 agentId);
void GhostSetBeamTarget(AvGhost *ghost, u32 agentId);
void GhostSetFacing(AvGhost *ghost, const float dir[2]);
void GhostSetScale(AvGhost *ghost, float scale);
void GhostSetColor(AvGhost *ghost, u32 colorId);
void GhostPlaySequence(AvGhost *ghost, u32 sequenceId);
// The first ghost registered as the agent's water ghost, none without.
AvGhost *GhostFindWater(u32 agentId);
void GhostUnlinkTrigger(AvGhost *ghost, IAgentView::CTrigger *trigger);
// The trigger handler of ghost lives (kinds 11 and 12).
void GhostOnTrigger(IAgentView::CTrigger *trigger);

// For tests and the benchmark: ghosts in the active list, one of them by its place (none past the
// end), the water registry's size.
u32 AvGhostActiveCount();
AvGhost *AvGhostActiveAt(u32 index);
u32 AvGhostWaterCount();
