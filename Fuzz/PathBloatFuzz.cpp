// Path payload loading over any bytes: a payload either is refused or loads into an element whose
// point tests, routes and walks stay inside it.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Path/Path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20)
        return 0;
    const u32 guid[4] = {1, 2, 3, 4};
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    PathState *path = PathBloat(guid, (u32)size, data, &progress);
    if (!path)
        return 0;
    // A payload that loads must leave exactly one task in the progress record.
    if (progress.m_tasks.Count() != 1)
        abort();
    const float rect[4] = {-1000, -1000, 1000, 1000};
    // The fourth point, (90, 20), is also the goal of every route, always on plane 0; the last one
    // has a negative x.
    const float probes[][2] = {{10, 10}, {50, 50}, {20, 80}, {90, 20}, {-5, 3}};
    AgentPoint points[16];
    // Both planes are tried without asking the payload whether it has them.
    for (u32 plane = 0; plane < 2; ++plane) {
        for (const float *p : probes) {
            AgentPoint a{p[0], p[1], plane, nullptr};
            PathContainsPoint(path, a);
            PathIsPointValid(path, rect, a);
            unsigned count = 0;
            // The limit of 16 is the size of points, so a larger count would claim entries the
            // array cannot hold.
            PathQueryRoute(path, a, AgentPoint{probes[3][0], probes[3][1], 0, nullptr}, 1e6f, 16,
                           &count, points);
            if (count > 16)
                abort();
            // Has unit length: 0.36 + 0.64 = 1.
            const float dir[2] = {0.6f, 0.8f};
            PathDirWalk(path, a, dir, 500, 1, 16, &count, points);
            if (count > 16)
                abort();
        }
    }
    // Queries must hand back their working state: nodes left in these containers would carry over
    // into the next search. Checked before the path is destroyed.
    if (path->usedNodes.Count() || path->openList.Count() || path->nodeCache.Count())
        abort();
    PathDestroy(path);
    return 0;
}
