// Open ground for agent tests and benchmarks: walkable everywhere, no obstacles, paths are
// straight lines.
#pragma once

#include <cmath>
#include <limits>

#include "Engine/Agent/Agent.h"

namespace AgentOpenField {
inline BOOL Valid(const AgentPoint *) {
    return TRUE;
}
// Infinity exceeds every finite distance, and neither output pointer is written, so a caller must
// not read them after this result.
inline float Obstacle(const float *, const float *, float, const float *, float *, float *) {
    return std::numeric_limits<float>::infinity();
}
// The whole of v is applied in one step and the starting plane is kept, so from (1, 2) with v (3,
// 4) the single point is (4, 6).
inline void Walk(const AgentPoint *from, const float v[2], u32, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = {from->x + v[0], from->y + v[1], from->plane, nullptr};
    *count = 1;
}
inline float Path(const AgentPoint *a, const AgentPoint *b, float, BOOL) {
    return std::hypot(a->x - b->x, a->y - b->y);
}
// The path is just the destination; the start is not part of it.
inline void Trace(const AgentPoint *, const AgentPoint *to, float, unsigned, unsigned *count, AgentPoint *out) {
    out[0] = *to;
    *count = 1;
}
// Positional initialisation: the order must follow the members of AgentMapProcs.
inline const AgentMapProcs s_procs = {Valid, Obstacle, Walk, Path, Trace};
}  // namespace AgentOpenField
