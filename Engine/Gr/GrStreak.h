// Streaks: a dynaset of ribbon trails (weapon swishes, motion trails). Each emitter is fed every
// frame with the ribbon's two edge points and their velocities; it lays a cross-section ("drop")
// every drop period, lets drops drift with their velocities and fade over their lifetime, and
// joins them into a strip of quads. Positions are in the streak's local space; times in seconds,
// or distance for an emitter driven by distance.
#pragma once

#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrEffect.h"

DECLARE_HANDLE(HGrStreak);

// Emitter flags.
enum : u32 {
    GR_STREAK_CONSTANT_ALPHA = 1,  // every drop opaque whatever its life
    GR_STREAK_FIXED_TEXTURE  = 2,  // the texture stays on the drops instead of on the head
    GR_STREAK_BY_DISTANCE    = 4,  // periods are distances moved by the first point
};

HGrStreak GrStreakCreate(unsigned transformIndex);
// Returns the emitter's index. lifeTime and period above 0; textureScale is texture repeats
// along one lifetime of trail.
unsigned GrStreakAddEmitter(HGrStreak streak, float lifeTime, float period, float textureScale,
                            u32 flags);
void GrStreakSetEmitterValue(HGrStreak streak, unsigned emitter, const u32 *color);
void GrStreakEmit(HGrStreak streak, unsigned emitter, float dt, const Coord3f *a,
                  const Coord3f *velocityA, const Coord3f *b, const Coord3f *velocityB);
// The bound of every emitter's drops; at least one emitter.
void GrStreakUpdateBounds(HGrStreak streak);

// ---- inside the graphics core ---------------------------------------------------------------------

class CIGrStreak final : public CIGrDynaset {
public:
    struct Drop {
        Coord3f a, b;
        Coord3f velocityA, velocityB;
        float life;  // 1 new, 0 expired
        float stamp;
    };
    struct Emitter {
        u32 color = 0xFFFFFFFF;
        float time = 0;
        float period;
        BOOL firstEmit = TRUE;
        u32 flags;
        Coord3f prevA, prevB, earlierA, earlierB;
        float lifetime;
        Coord3f boxMax, boxMin;
        u32 capacity;
        u32 count = 0;
        Drop *ring;
        u32 oldest = 0;
        float textureScale;
        float totalTime = 0;

        Drop &At(u32 i) { return ring[(oldest + i) % capacity]; }
    };

    explicit CIGrStreak(unsigned transformIndex);
    ~CIGrStreak() override;

    u32 GetVertexFvf() override { return GR_EFFECT_FVF; }
    u32 GetVertexCount() override { return 2 * m_totalSegments; }
    u32 GetIndexCount() override;
    void OutputVertices(u32 vertexCount, void *vertices, u32 vertexFvf, u32 indexCount,
                        u16 *indices, const GrMatrix *matrix, CIGrView *view, BOOL *transformed,
                        u32 extra) override;

    void Emit(Emitter *e, float dt, const Coord3f &a, const Coord3f &velocityA, const Coord3f &b,
              const Coord3f &velocityB);

    TArray<Emitter *> m_emitters;
    u32 m_totalSegments = 0;
};

CIGrStreak *GrStreakFromHandle(HGrStreak streak);
