// Particle clouds: a dynaset that emits, moves and draws point particles (smoke, sparks, dust,
// drips, magic). Emitters are placed every frame from the world transform and sweep a smooth path
// between placements; particles move under force, gravity and drag, meet obstacle planes, change
// colour and size with age, and are written out as camera-facing or flat quads, or single
// triangles. Times are seconds; positions, velocities and sizes are in the cloud's local units.
#pragma once

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"
#include "Engine/Gr/GrModel.h"

DECLARE_HANDLE(HGrCloud);

// Cloud flags.
enum : u32 {
    GR_CLOUD_QUAD_GEOMETRY = 1,  // four vertices and six indices a particle, else one triangle
    GR_CLOUD_FLAT_QUADS    = 2,  // quads lie in the x-y plane, turned by the particle's variant
};

// Emitter shapes: where around the emitter's path a particle starts.
enum : u32 {
    GR_CLOUD_SHAPE_RING      = 0,  // on a circle in the placement's first two axes
    GR_CLOUD_SHAPE_LINE      = 1,  // along the placement's first axis
    GR_CLOUD_SHAPE_MODEL     = 2,  // at a vertex of the emitter's model, pushed off its surface
    GR_CLOUD_SHAPE_RECTANGLE = 3,  // in a rectangle of the placement's first two axes
    GR_CLOUD_SHAPE_SPHERE    = 4,  // in a ball
};

// Obstacle types: what a particle crossing the plane from its front does.
enum : u32 {
    GR_CLOUD_OBSTACLE_BOUNCE = 0,
    GR_CLOUD_OBSTACLE_SLIDE  = 1,
    GR_CLOUD_OBSTACLE_STOP   = 2,
    GR_CLOUD_OBSTACLE_KILL   = 3,
};

// Render flags of order-dependent blending: particles are written farthest first.
constexpr u32 GR_CLOUD_SORT_BLEND = 0x20000 | 0x40000 | 0x80000;

// A cloud holds at most this many particles, so that every vertex has a 16-bit index.
constexpr u32 GR_CLOUD_MAX_QUADS     = GR_EFFECT_MAX_VERTICES / 4;
constexpr u32 GR_CLOUD_MAX_TRIANGLES = (GR_EFFECT_MAX_VERTICES - 1) / 3;

// Ranges are {min, max}. particleLifetime's min above 0; a rebirth probability needs a rebirth
// cloud, which stays referenced while this cloud lives.
HGrCloud GrCloudCreate(unsigned transformIndex, float defaultSize, const Coord3f *force,
                       const Coord3f *acceleration, float drag, const float particleLifetime[2],
                       float rebirthProbability, HGrCloud rebirthCloud, u32 flags);
// Appends an emitter and returns its index. period and the mass's min above 0.
unsigned GrCloudSetEmitterParams(HGrCloud cloud, u32 shape, float period, const float shapeRange[2],
                                 const Coord3f *velocity, const float inheritRange[2],
                                 const float radialRange[2], const float randomRange[2],
                                 const float particleMass[2]);
// The model whose listed submodels a GR_CLOUD_SHAPE_MODEL emitter emits from (NULL for none).
void GrCloudSetEmitterModel(HGrCloud cloud, unsigned emitter, HGrModel model,
                            unsigned submodelCount, const u32 *submodels);
// Places the emitter at the current world transform.
void GrCloudSetEmitterTransform(HGrCloud cloud, unsigned emitter);
// planes: count x {nx, ny, nz, d}, a point in front when n . p + d > 0.
void GrCloudSetObstacles(HGrCloud cloud, unsigned count, const float *planes, const u32 *types,
                         const float *damping);
// Keys in seconds of particle age, ascending.
void GrCloudSetColorRamp(HGrCloud cloud, unsigned rampKeyCount, const float *rampTime,
                         const u32 *rampColor);
void GrCloudSetScaleRamp(HGrCloud cloud, unsigned rampKeyCount, const float *rampTime,
                         const float *rampScale);
// Animated texture cells of a columns x rows grid; makes the cloud draw quads.
void GrCloudSetTextureFrames(HGrCloud cloud, unsigned columns, unsigned rows, unsigned firstFrame,
                             unsigned frameCount, float framesPerSecond);
// Moves the particles and runs the enabled ones of the first emitterCount emitters; TRUE while
// particles remain. reserved is not read.
BOOL GrCloudUpdate(HGrCloud cloud, float dt, const void *reserved, unsigned emitterCount,
                   const BOOL *emitterEnabled);
// Ends emission; returns how long the longest-lived particle still lives (0 without any).
float GrCloudStopEmitters(HGrCloud cloud);

// ---- inside the graphics core ---------------------------------------------------------------

class CIGrCloud final : public CIGrDynaset {
public:
    struct Particle {
        Coord3f position, velocity, acceleration;
        float inverseMass, age, lifetime;
        u32 variant;  // four random bits
    };
    struct Emitter {
        u32 shape;
        float time;  // toward the next emission
        float period;
        GrEffectRange shapeRange;
        Coord3f velocity;
        GrEffectRange inherit, radial, random, mass;
        Coord3f prevPosition = {0, 0, 0}, prevVelocity = {0, 0, 0};
        CIGrModel *model = nullptr;
        TArray<u32> submodels;
        GrMatrix placement;
    };
    struct Obstacle {
        float plane[4];
        u32 type;
        float damping;
    };
    struct Frames {
        unsigned columns, rows, first, count;
        float framesPerSecond;
        TArray<float> coords;  // count x 4 corners x {u, v}
    };
    struct Box {
        Coord3f lo, hi;
    };

    CIGrCloud(unsigned transformIndex, u32 flags);
    ~CIGrCloud() override;

    u32 GetVertexFvf() override { return GR_EFFECT_FVF; }
    u32 GetVertexCount() override;
    u32 GetIndexCount() override;
    void OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                        u16 *indices, const GrMatrix *matrix, CIGrView *view, BOOL *transformed,
                        u32 extra) override;

    BOOL Update(float dt, unsigned emitterCount, const BOOL *emitterEnabled);
    // Steps the particles from the last down to first; survivors widen the box.
    void StepParticles(float dt, unsigned first, Box *box);
    BOOL StepParticle(Particle *p, float dt);
    void Emit(Emitter *e, float dt, Box *box);
    u32 MaxParticles() const;
    float LongestLifetime() const { return m_lifetime.min + m_lifetime.span; }

    BOOL m_updated = FALSE;
    Coord3f m_force = {0, 0, 0};
    Coord3f m_acceleration = {0, 0, 0};
    float m_drag = 0;
    GrEffectRange m_lifetime = {1, 0};
    u32 m_rebirthProbability = 0;
    CIGrCloud *m_rebirthCloud = nullptr;
    u32 m_flags;
    Frames *m_frames = nullptr;
    TArray<Emitter *> m_emitters;
    TArray<Particle> m_particleArray;
    TArray<Obstacle> m_obstacles;
    TArray<u32> m_colors;
    TArray<float> m_scales;
    float m_defaultSize = 1;
    float m_rampRate = 0;
    // Scratch: surface vertices of a model emission ({position, normal}), sort order of output.
    TArray<float> m_surface;
    TArray<u64> m_order;
    TArray<Particle> m_sorted;
};

CIGrCloud *GrCloudFromHandle(HGrCloud cloud);
