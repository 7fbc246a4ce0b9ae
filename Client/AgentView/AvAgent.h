// The base of every agent view: follows its agent's point and direction, keeps its model on the
// ground, fades with distance, carries the flags behind selection marks and name labels, and
// answers the manager's picking and culling questions. Views are made by the api and destroyed
// only by the manager.
#pragma once

#include "Base/Rtl/List.h"
#include "Client/AgentView/AvView.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Model/Model.h"
#include "Engine/Services/Partition.h"

// One label of a view (GetLabels).
struct AvLabel {
    const char16_t *text;
    u32 persistent;  // nonzero: stays although only near
    u32 color;       // ARGB
    u32 nearColor;   // ARGB while shown only for being near and not the target
    u32 value;
};

struct AvSelectRing {
    u32 color;  // ARGB
    u32 kind;
};

struct AvCharQueue;

class AvAgent {
public:
    AvAgent(u32 agentId, u32 kind);
    AvAgent(const AvAgent &) = delete;
    AvAgent &operator=(const AvAgent &) = delete;

    // Ring colour and kind under a targeted (isTarget) or highlighted view; FALSE: the default.
    virtual BOOL GetSelectRing(BOOL isTarget, AvSelectRing *out);
    // secondary may be null.
    virtual void GetLabels(AvLabel *primary, AvLabel *secondary);
    virtual ~AvAgent();
    virtual void Update(float elapsed);
    virtual void FlushActions() {}
    virtual BOOL IntersectRay(const Coord3f *origin, const Coord3f *direction, float *distance);
    // Appends the view's models to the frame list; culled when neither visibility stamp matched.
    virtual u32 Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) = 0;
    // Kind test; priority biases picking (x 200 units) and cycling (x 750).
    virtual BOOL MatchesKind(u32 kindMask, float *priority);
    virtual void OnEvent(const void *) {}

    // ---- base operations
    void SetFlags(u32 mask, BOOL on);
    void NotifyFlags(u32 oldFlags, u32 newFlags, BOOL force);
    void SetModel(HModel model);
    void ReleaseModel();
    BOOL LabelVisible() const;
    void SetScale(float scale, BOOL apply);
    void SetMaxOpacity(u8 opacity);
    void SetTranslucent(BOOL on);
    void SetHighlight(BOOL on);
    void SetTarget(BOOL on);
    void SetAutoTarget(BOOL on);
    void SetAlignToGround(BOOL on);
    void GetAttachPoint(u32 actionPointId, Coord3f *out);
    Coord3f *GetVelocity(Coord3f *out);
    // Fades with the distance from the eye; the derived Collect calls it.
    void UpdateFade();
    // Hover test against the ray; tolerance widens the volume with distance.
    BOOL HitsRay(const Coord3f *origin, const Coord3f *direction, float maxDistance, float tolerance) const;
    BOOL ModelHitsRay(HGrModel model, const Coord3f *origin, const Coord3f *direction, float *distance) const;
    // Floating notices near the eye.
    void PostFloatText(u32 kind, const char16_t *text, const u32 *color, u32 a, u32 b);
    void PostFloatNumber(u32 a, u32 b, u32 c);
    void PostFloatModelText(const char16_t *text, u32 a, u32 b, u32 c);
    // A number with the coded name of the skill (an unknown skill is logged and shows nothing).
    void PostSkillNumber(u32 skillId, u32 a, u32 b, u32 c);
    float Radius() const { return m_cylinders[1][0]; }
    float Height() const { return m_cylinders[1][1]; }

    // ---- parts of the update
    BOOL Turn(float elapsed);
    float QueryGround(const AgentPoint *point, Coord3f *normal);
    void ComputeBasis(const Coord3f *normal);
    void CreateSelectRing(BOOL isTarget);
    void CloseSelectRing();
    void PlaceModel();

    PartitionLink m_partitionLink;
    TLink<AvAgent> m_managerLink;
    TLink<AvAgent> m_selectLink;
    u32 m_agentId;
    float m_groundZ = 0;
    float m_cylinders[3][2] = {};  // {radius, height} scaled
    float m_heading = 0;
    float m_direction[2] = {1, 0};
    u32 m_avFlags = 0;
    u32 m_plane = 0;
    HModel m_model = nullptr;
    Coord3f m_groundNormal = {0, 0, -1};
    u8 m_opacity = 255;
    u8 m_maxOpacity = 255;
    float m_groundKeyX;
    float m_groundKeyY;
    u32 m_groundKeyPlane = 0xFFFFFFFF;
    const PathTrapezoid *m_groundKeyTrapezoid = nullptr;
    Coord3f m_position = {};
    u16 m_frameModelCount = 0;
    u16 m_frameModelStart = 0;
    float m_scale = 1.0f;
    HMapOverlay m_selectRing = nullptr;
    u32 m_kind;
    Coord3f m_velocity = {};
    Coord3f m_forward = {1, 0, 0};
    Coord3f m_up = {0, 0, -1};
    // The manager's visibility stamps of the last frame: cells of the first and second rows.
    // Kept apart from the partition's own stamp, which rectangle queries advance.
    u32 m_visStamp[2] = {~0u, ~0u};
    // A character view's queues (AvCharQueue.h); null for other views.
    AvCharQueue *m_charQueue = nullptr;
};

// The label state of a flag word: 0 not shown, 1 shown, 2 shown only for being near.
u32 AvAgentLabelState(u32 flags);
