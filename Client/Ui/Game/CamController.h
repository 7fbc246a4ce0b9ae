// The camera's controllers: exactly one exists at a time, chosen by the camera's mode flags. Each
// tells the rig every frame what to orbit, which way to face and how fast to follow, and answers
// the player's turn and zoom input.
#pragma once

#include <memory>

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Game/CamRig.h"

// Controller kinds, in the camera's numbering.
enum : u32 {
    CAM_KIND_FOLLOW,
    CAM_KIND_CINEMATIC,
    CAM_KIND_DEATH,
    CAM_KIND_FREE,
    CAM_KIND_STICK_MOVE,
    CAM_KIND_KEY_MOVE,
    CAM_KIND_MOUSE_MOVE,
    CAM_KIND_OBSERVE,
    CAM_KIND_OBSERVE_OVERVIEW,
    CAM_KIND_DUO,
    CAM_KINDS
};

// Skills on the player that change the follow framing.
enum : u32 {
    CAM_SKILL_HIGH_VIEW    = 2504,   // the pivot ahead of and high above the character
    CAM_SKILL_RAISED_PIVOT = 3401,   // the pivot 80 units above the character
};

class CamController {
public:
    virtual ~CamController() = default;
    // FALSE when there is no agent to frame (the last view stays).
    virtual BOOL Update(CamRig *rig, float dt, u32 agent) = 0;
    virtual void OnBuffAdd(u32 skillId) { (void)skillId; }
    virtual void OnDeactivate(CamRig *rig) { (void)rig; }
    virtual void OnInput(CamRig *rig, u32 flags, const float delta[2]) { CamDefaultInput(rig, flags, delta); }
    virtual void OnZoom(CamRig *rig, int steps) { CamDefaultZoom(rig, steps); }
    virtual void OnBuffRemove(u32 skillId) { (void)skillId; }
};

// What a new controller starts from: the camera's agent, marker and look-at agent.
struct CamControllerArgs {
    u32 agent;
    u32 markerId;
    u32 lookAtAgent;
};

// Builds a controller of the kind; construction sets the rig up as the kind needs. The observer
// kinds need an agent or a marker.
std::unique_ptr<CamController> CamControllerCreate(u32 kind, CamRig *rig, const CamControllerArgs *args);

// The zoom has reached its nearest step and the eye sits in the head; zoom-out steps taken while
// in it gather in exit.
struct CamFirstPerson {
    BOOL on;
    float exit;
};
CamFirstPerson *CamGetFirstPerson();

// Rig operations that read the world.
// Faces from agent a to agent b when both are set (*rate = 3); FALSE when either is 0.
BOOL CamSetYawBetween(CamRig *rig, u32 agentA, u32 agentB, float *rate);
// targetYaw lies within a degree of the controlled character's movement direction.
BOOL CamYawMatchesHeading(const CamRig *rig);
// 0 when the camera-behind preference is set and the user neither turned nor reset for a second.
BOOL CamHoldView(const CamRig *rig);
// Ends first person after enough zoom-out steps, else lets the steps decay.
void CamFirstPersonTick(CamController *controller, CamRig *rig, float dt);
// The average position of the agents in the ring [minRadius, maxRadius] around the point whose
// team token differs from excludeTeam (0: any); the point itself when none qualifies.
Coord3f CamAverageAgents(TArray<u32> *reusable, const Coord3f *point, float minRadius, float maxRadius,
                         u32 excludeTeam);
// The cinematic eye's smoothing in (length, yaw, elevation) about the target.
void CamSphericalSmooth(CamPointSmoother *smoother, float dt, const Coord3f *newEye, const Coord3f *target);
