// Closed forms of the movement: facing modes, segment durations and contact times.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Agent/AgentInt.h"

static void Normalise(float out[2], float x, float y) {
    float length = std::sqrt(x * x + y * y);
    out[0] = length > 0 ? x / length : 0;
    out[1] = length > 0 ? y / length : 0;
}

bool AgentApplyFacing(float direction[2], const float p[2], u32 mode) {
    const float r[2] = {p[1], -p[0]};
    const float l[2] = {-p[1], p[0]};
    switch (mode & AGENT_FACING_MASK) {
        case 1: direction[0] = p[0], direction[1] = p[1]; break;
        case 2: Normalise(direction, 2 * p[0] + r[0], 2 * p[1] + r[1]); break;
        case 3: Normalise(direction, 2 * p[0] + l[0], 2 * p[1] + l[1]); break;
        case 4: direction[0] = -p[0], direction[1] = -p[1]; break;
        case 5: Normalise(direction, r[0] - p[0], r[1] - p[1]); break;
        case 6: Normalise(direction, l[0] - p[0], l[1] - p[1]); break;
        case 7: direction[0] = r[0], direction[1] = r[1]; break;
        case 8: direction[0] = l[0], direction[1] = l[1]; break;
        default: return false;
    }
    return true;
}

u32 AgentDurationMs(float distance, float speed) {
    // Speeds of 0 and huge distances never reach an integer conversion unbounded.
    double ms = speed > 0 ? std::floor((double)distance * 1000.0 / (double)speed) : INFINITY;
    return ms >= (double)AGENT_MAX_DURATION_MS ? AGENT_MAX_DURATION_MS : (u32)std::max(ms, 0.0);
}

float AgentContactTime(const float p[2], const float v[2], float distance) {
    const float inf = std::numeric_limits<float>::infinity();
    float a = v[0] * v[0] + v[1] * v[1];
    if (a == 0)
        return inf;
    float b = 2 * (p[0] * v[0] + p[1] * v[1]);
    float c = p[0] * p[0] + p[1] * p[1] - distance * distance;
    // Already touching (rounding can put a touching pair a hair inside): the contact is now.
    if (c < 0)
        return 0;
    float disc = b * b - 4 * a * c;
    if (disc <= 0)
        return inf;
    float t = (-b - std::sqrt(disc)) / (2 * a);
    return t >= 0 ? t : inf;
}
