// Lightning: a dynaset of short-lived jagged bolts from source points to target points. Each
// source fires at its own period toward one random target it may reach; a bolt's inner points
// are displaced by midpoint subdivision, re-jittered at the flicker rate, and drawn as a ribbon
// facing the camera with a scrolling texture and a colour over its age. Positions are in the
// effect's local space, times in seconds.
#pragma once

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"

DECLARE_HANDLE(HGrLightning);

// Shapes of sources and targets: where a bolt ends around the point.
enum : u32 {
    GR_LIGHTNING_SHAPE_RING      = 0,  // on a circle in the xy plane, radius from the range
    GR_LIGHTNING_SHAPE_HALF_BALL = 1,  // a random vector turned toward the other end
    GR_LIGHTNING_SHAPE_BALL      = 2,
};

// Flags: add each bolt's random value to its texture offset.
constexpr u32 GR_LIGHTNING_RANDOM_TEXTURE = 1;

// lifetime {min, max}; numSegments at least 1.
HGrLightning GrLightningCreate(unsigned transformIndex, const float lifetime[2], u32 flags,
                               float flickerRate, unsigned numSegments, float scrollRate,
                               float textureLength, float halfWidth, float jitter);
// Returns the source's index. range {min, max} of the shape.
unsigned GrLightningAddSource(HGrLightning lightning, u32 shape, float period,
                              const float range[2], const Coord3f *position, u32 targetMask);
// At most 32 targets.
void GrLightningAddTarget(HGrLightning lightning, u32 shape, const float range[2],
                          const Coord3f *position);
// Moving a source or target moves the live bolts that start or end there.
void GrLightningSetSource(HGrLightning lightning, unsigned index, u32 shape, float period,
                          const float range[2], const Coord3f *position, u32 targetMask);
void GrLightningSetTarget(HGrLightning lightning, unsigned index, u32 shape, const float range[2],
                          const Coord3f *position);
// Ages, flickers and fires; TRUE while bolts exist. The masks select the active sources and the
// targets they may reach.
BOOL GrLightningUpdate(HGrLightning lightning, float dt, u32 sourceMask, u32 targetMask);
// Colour over bolt age.
void GrLightningSetColorRamp(HGrLightning lightning, unsigned rampKeyCount, const float *rampTime,
                             const u32 *rampColor);

// ---- inside the graphics core ---------------------------------------------------------------------

class CIGrLightning final : public CIGrDynaset {
public:
    struct Params {
        float lifetimeMin, lifetimeMax;
        u32 flags;
        float flickerRate;
        u32 numSegments;
        float scrollRate, textureLength, halfWidth, jitter;
    };
    struct Bolt {
        Coord3f start, end;
        float age, lifetime;
        float *displacement;  // numSegments + 2 pairs across the bolt; the end pairs stay 0
        float random;
        u32 source, target;
    };
    struct Endpoint {
        Coord3f position;
        u32 shape;
        GrEffectRange range;
    };
    struct Source {
        Endpoint ep;
        float timer, period;
        u32 targetMask;
    };

    explicit CIGrLightning(unsigned transformIndex, const Params &params);
    ~CIGrLightning() override;

    u32 GetVertexFvf() override { return GR_EFFECT_FVF; }
    u32 GetVertexCount() override { return m_bolts.Count() * (m_params.numSegments * 2 + 2); }
    u32 GetIndexCount() override { return m_bolts.Count() * 6 * m_params.numSegments; }
    void OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                        u16 *indices, const GrMatrix *matrix, CIGrView *view, BOOL *transformed,
                        u32 extra) override;

    BOOL Update(float dt, u32 sourceMask, u32 targetMask);
    void Fire(unsigned sourceIndex, u32 allowed);
    void Jitter(Bolt *bolt);
    void Subdivide(float *pairs, unsigned a, unsigned b);

    TArray<Bolt> m_bolts;
    TArray<u32> m_colors;
    float m_colorRate = 0;
    u32 m_targetBits = 0;
    float m_flickerTimer;
    TArray<float *> m_freeBuffers;
    Params m_params;
    TArray<Source> m_sources;
    TArray<Endpoint> m_targets;
    float m_phase = 0;
};

CIGrLightning *GrLightningFromHandle(HGrLightning lightning);
