// The pitch that keeps the camera's line of sight above the terrain: a profile of the ground from
// the pivot out to the orbit distance, raised by a clearance that grows towards the eye.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/Ui/Game/CamRig.h"
#include "Client/Ui/Game/CamWorld.h"

namespace {

constexpr float kClearance = 40;        // above the ground at the orbit distance, 0 at the pivot
constexpr float kNearestLimiter = 25;   // samples nearer the pivot than this never raise the eye

float FastSqrt(float v) {
    if (!(v > 0))
        return 0;
    MathFastSqrt(&v);
    return v;
}

// Map data the profile cannot be read from: the pitch stays, and the log hears of it once.
float BadProfile(float pitch, unsigned count) {
    static bool s_logged;
    if (!s_logged)
        LogMsg(LOG_TYPE_ERROR, "Camera: the terrain profile is unusable (%u samples, distances not increasing); the pitch is kept.",
               count);
    s_logged = true;
    return pitch;
}

bool Outside(float h, float z, float distanceSq) {
    return h * h + z * z >= distanceSq;
}

}  // namespace

float CamRigLimitPitchByTerrain(CamRig *rig, const float dir[2], float pitch, float distance, const Coord3f *pivot) {
    const CamWorld *world = CamWorldGet();
    if ((dir[0] == 0 && dir[1] == 0) || (rig->flags & CAM_RIG_NO_TERRAIN) || !world->mapIsLoaded())
        return pitch;
    const float slope0 = -std::tan(pitch);
    if (distance == 0)
        return pitch;

    // The profile, as (h, 0, z): h from the pivot, z raised by the clearance and relative to the pivot.
    TArray<Coord3f> &line = rig->m_lineList;
    line.SetCount(0);
    const Coord2f from = {pivot->x, pivot->y};
    const Coord2f to = {pivot->x - distance * dir[0], pivot->y - distance * dir[1]};
    world->mapQueryTerrainLine(&from, &to, &line);
    const unsigned count = line.Count();
    if (count < 2)
        return BadProfile(pitch, count);
    for (Coord3f &sample : line) {
        const float dx = sample.x - pivot->x, dy = sample.y - pivot->y;
        const float h = FastSqrt(dx * dx + dy * dy);
        sample = {h, 0, sample.z - kClearance * h / distance - pivot->z};
    }

    // Walk out until a sample (or its point on the line of sight) leaves the orbit circle; the
    // samples inside lower the slope so that the line passes above them.
    const float distanceSq = distance * distance;
    float slope = slope0;
    unsigned i = 1;
    for (; i < count; ++i) {
        const Coord3f &curr = line[i];
        if (Outside(curr.x, std::min(curr.z, slope * curr.x), distanceSq))
            break;
        if (curr.x >= kNearestLimiter)
            slope = std::min(slope, curr.z / curr.x);
    }

    // A sample outside the circle and above the line: where the ground between it and the one
    // before rises through the line inside the circle, aim at the circle's crossing of the ground.
    if (i < count && line[i].z < slope * line[i].x) {
        const Coord3f &curr = line[i];
        unsigned j = i - 1;
        while (j > 0 && line[j].x == curr.x)
            --j;
        const Coord3f &prev = line[j];
        if (prev.x > curr.x)
            return BadProfile(pitch, count);
        if (prev.x < curr.x) {
            const float l = (curr.z - prev.z) / (curr.x - prev.x);
            const float m = prev.z - l * prev.x;
            const float meet = slope == l ? curr.x : m / (slope - l);
            if (!Outside(meet, slope * meet, distanceSq)) {
                const float qa = l * l + 1, qb = 2 * m * l, qc = m * m - distanceSq;
                const float h = (FastSqrt(qb * qb - 4 * qa * qc) - qb) / (2 * qa);
                const float crossing = (h * l + m) / h;
                if (h > 0 && std::isfinite(crossing))
                    slope = crossing;
            }
        }
    }

    return slope == slope0 ? pitch : -std::atan(slope);
}
