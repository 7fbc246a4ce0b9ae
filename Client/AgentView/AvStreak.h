// Streaks: the fading ribbon a swung weapon or a flying projectile leaves behind. The emission and
// fade work on a streak's state and a vertex buffer given by a sink, so tests can replay them on
// plain memory.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

constexpr u32 STREAK_POINTS_KEY = 0x5D820664;
constexpr u32 STREAK_FVF = 0x109;
constexpr unsigned STREAK_SLOT_VERTICES = 6;

struct StreakVertex {
    Coord3f position;
    u32 color;
    float u, v;
};
static_assert(sizeof(StreakVertex) == 24);

// Where a streak's vertices live: Lock gives all of count vertices (keeping those written before);
// Unlock passes the bounds of what was written.
class IStreakSink {
public:
    virtual StreakVertex *Lock(unsigned vertexCount) = 0;
    virtual void Unlock(const Coord3f *boundMin, const Coord3f *boundMax) = 0;

protected:
    ~IStreakSink() = default;
};

struct StreakState {
    float age;
    u32 segmentCount;  // of the class
    u8 alpha;          // start alpha
    float createRate;  // segments per second
    float fadeRate;    // alpha units per second
    Coord3f prevEdge[2];
    Coord3f curEdge[2];
    int lastSegment;
    Coord3f boundMax, boundMin;
    u32 slots;
    u32 count;
};

// Trail points A and B of the model; FALSE when it has neither them nor an origin. A point whose
// x is +infinity means the model is gone.
BOOL StreakReadPoints(HModel model, BOOL allowOrigin, Coord3f points[2]);

void StreakStateInit(StreakState *state, u32 segmentCount, float fadeTime, u8 alpha, float duration,
                     const Coord3f points[2]);
// One frame: fades every segment, emits those now due from points (NULL or x = +infinity: the
// model is gone). Returns TRUE once the streak is dead.
BOOL StreakStep(StreakState *state, float elapsed, const Coord3f *points, IStreakSink *sink);

// The segment from the old edge (the previous slot's new edge, or the current edge at the start
// alpha) to the points blended at fraction f.
void StreakFillSegment(StreakState *state, StreakVertex *vertices, const Coord3f points[2], float f, int previous,
                       u32 slot);

DECLARE_HANDLE(HStreak);
// NULL when model is none, duration <= 0 or the model has no points to follow; a handle only
// without noHandle.
HStreak StreakCreate(u32 streakClass, HModel model, float duration, BOOL noHandle, BOOL allowOrigin);
// Live streaks in the list (tests and benchmarks).
unsigned AvStreakCount();
