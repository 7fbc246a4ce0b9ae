/*
 * Wraps the outside component in a bridge object and turns float positions into the integer ones
 * it works with. PeCreate opens the component and makes the engine and agent shape; PeLoad adds
 * the mesh and prepares it for that shape. Altitude, trace and walk queries first snap their
 * points to the mesh, and answer with nothing when there is no mesh or the start is off it.
 * PeDestroy takes everything down in reverse.
 */
#include <cmath>
#include <cstdlib>

#include "Base/Rtl/Log.h"
#include "Engine/Map/PathEngine/PathEngine.h"

namespace {

const i32 VERTICAL_RANGE = 50000;
// Six x, y corners of a hexagon reaching 10 units from its centre; the 6 passed to NewShape must
// match.
const i32 SHAPE[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

void *AbsentOpen() {
    return nullptr;
}
PeEntryProc AbsentEntry(void *) {
    return nullptr;
}
void AbsentClose(void *) {}

// open answers NULL, so PeCreate stops before it would call the other two entries.
const PeProvider s_absent = {AbsentOpen, AbsentEntry, AbsentClose};
const PeProvider *s_provider = &s_absent;

class CPeErrorHandler : public IPeErrorHandler {
public:
    int HandleError(const char *type, const char *description, const char *const *) override {
        LogMsg(LOG_TYPE_ERROR, "Path error (%s): %s", type ? type : "(null)",
               description ? description : "(null)");
        return 0;
    }
};

// Nearest integer, ties to even; out-of-range values saturate.
i32 Round(float v) {
    // With the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    double r = std::nearbyint((double)v);
    // Only NaN differs from itself; it becomes 0.
    if (!(r == r))
        return 0;
    // Limits are tested before the cast, because converting an out-of-range double to an integer
    // is undefined.
    if (r > 2147483647.0)
        return 2147483647;
    if (r < -2147483648.0)
        return (-2147483647 - 1);
    return (i32)r;
}

PePosition PositionOf(PeBridge *bridge, i32 x, i32 y);

// Points beyond maxCount are dropped silently.
void Write(unsigned maxCount, unsigned *count, AgentPoint *points, i32 x, i32 y) {
    if (*count < maxCount)
        points[(*count)++] = AgentPoint{(float)x, (float)y, 0, nullptr};
}

// One unit towards the walkable side of line L: x when it is steeper than it is wide, else y.
void StepUnit(i64 lx, i64 ly, i64 *x, i64 *y) {
    // A point is on the walkable side when ly * (x - x0) <= lx * (y - y0). For a line along +x (lx
    // 10, ly 0) that means y >= y0, so the step is y + 1.
    if (std::llabs(lx) < std::llabs(ly))
        *x += ly <= 0 ? 1 : -1;
    else
        *y += lx < 0 ? -1 : 1;
}

}  // namespace

struct PeBridge {
    IPeEngine *engine;
    IPeMesh *mesh;
    IPeShape *shape;
    CPeErrorHandler *errorHandler;
    void *module;
    PeEntryProc entry;
    // Kept so that the module is closed by the provider that opened it, even after PeSetProvider.
    const PeProvider *provider;
};

namespace {
PePosition PositionOf(PeBridge *bridge, i32 x, i32 y) {
    return bridge->mesh->PositionNear(x, y, VERTICAL_RANGE);
}
}  // namespace

const PeProvider *PeGetAbsentProvider() {
    return &s_absent;
}

void PeSetProvider(const PeProvider *provider) {
    s_provider = provider ? provider : &s_absent;
}

PeBridge *PeCreate() {
    // Value initialisation nulls every pointer, so the early returns below hand out a bridge that
    // is valid but empty.
    PeBridge *bridge = new PeBridge{};
    bridge->provider = s_provider;
    bridge->module = bridge->provider->open();
    if (!bridge->module)
        return bridge;
    bridge->entry = bridge->provider->getEntry(bridge->module);
    if (!bridge->entry) {
        bridge->provider->close(bridge->module);
        // Cleared so that PeDestroy does not close the module a second time.
        bridge->module = nullptr;
        return bridge;
    }
    bridge->errorHandler = new CPeErrorHandler;
    bridge->engine = bridge->entry(bridge->errorHandler);
    if (bridge->engine)
        bridge->shape = bridge->engine->NewShape(6, SHAPE);
    return bridge;
}

PeBridge *PeLoad(u32 meshBytes, const void *mesh) {
    PeBridge *bridge = PeCreate();
    // A missing engine or shape also yields a bridge without a mesh, not NULL.
    if (!meshBytes || !bridge->engine || !bridge->shape)
        return bridge;
    bridge->mesh = bridge->engine->LoadMesh("tok", mesh, meshBytes, nullptr);
    if (!bridge->mesh) {
        PeDestroy(bridge);
        return nullptr;
    }
    // Both preparations use the same shape that the later collision and path queries pass.
    bridge->mesh->PrepareCollision(bridge->shape, nullptr);
    bridge->mesh->PreparePathfinding(bridge->shape, nullptr);
    return bridge;
}

void PeDestroy(PeBridge *bridge) {
    if (!bridge)
        return;
    // The engine's objects go first, while the error handler and the module they may still use
    // exist; the module is closed last.
    if (bridge->engine)
        bridge->engine->DeleteAllObjects();
    delete bridge->errorHandler;
    if (bridge->module)
        bridge->provider->close(bridge->module);
    delete bridge;
}

BOOL PeIsLoaded(const PeBridge *bridge) {
    return bridge && bridge->mesh ? TRUE : FALSE;
}

BOOL PeQueryAltitude(PeBridge *bridge, const AgentPoint *point, float *altitude) {
    ASSERT(bridge && point && altitude);
    *altitude = 0;
    if (!bridge->mesh)
        return FALSE;
    // A mesh height of 120 is answered as altitude -120.
    PePosition p = PositionOf(bridge, Round(point->x), Round(point->y));
    if (p.cell == -1)
        return FALSE;
    *altitude = -bridge->mesh->Height(p);
    return TRUE;
}

void PeTrace(PeBridge *bridge, const AgentPoint *from, const AgentPoint *to, u32 curved, float,
             unsigned maxCount, unsigned *count, AgentPoint *points) {
    ASSERT(bridge && from && to && count && (points || !maxCount));
    *count = 0;
    if (!bridge->mesh)
        return;
    PePosition start = PositionOf(bridge, Round(from->x), Round(from->y));
    PePosition goal = PositionOf(bridge, Round(to->x), Round(to->y));
    if (start.cell == -1 || goal.cell == -1)
        return;
    IPePath *path = bridge->mesh->FindShortestPath(bridge->shape, nullptr, start, goal);
    if (!path)
        return;
    // If smoothing yields nothing, the plain path is kept. Either way exactly one path is left to
    // release at the end.
    if (curved) {
        IPePath *smooth =
            bridge->mesh->MakeCurvedPath(bridge->shape, nullptr, path, 0, 0, 0, 20, 0.3f, 0.4f);
        if (smooth) {
            path->Release();
            path = smooth;
        }
    }
    u32 size = path->Size();
    // A path longer than maxCount loses its far end, including the goal.
    for (u32 i = 0; i < size && i < maxCount; ++i) {
        PePosition p = path->Position(i);
        Write(maxCount, count, points, p.x, p.y);
    }
    path->Release();
}

void PeWalk(PeBridge *bridge, const AgentPoint *from, const float vector[2], u32 noSlide,
            unsigned maxCount, unsigned *count, AgentPoint *points) {
    ASSERT(bridge && from && vector && count && (points || !maxCount));
    *count = 0;
    if (!bridge->mesh)
        return;
    PePosition p = PositionOf(bridge, Round(from->x), Round(from->y));
    if (p.cell == -1)
        return;
    float vx = vector[0], vy = vector[1];
    // The first pass goes to the target or the contact, the second slides along the line that was
    // hit. Example: from (50, 30) by (20, -60) against the line (0, 0)-(100, 0), s is -3600 /
    // -6000 = 0.6 and the contact (60, 0). The projected vector is (20, 0), so an unhindered slide
    // ends at (80, 0).
    for (int pass = 0; pass < 2; ++pass) {
        const i32 tx = Round((float)p.x + vx), ty = Round((float)p.y + vy);
        IPeCollision *hit = bridge->mesh->FirstCollision(bridge->shape, nullptr, p, tx, ty);
        if (!hit) {
            Write(maxCount, count, points, tx, ty);
            return;
        }
        i32 line[4];
        hit->GetCollidingLine(line);
        hit->Release();
        // Integer contact with the line: products in 64 bits.
        const i64 x0 = line[0], y0 = line[1];
        // Widened before subtracting, as the difference of two i32 values may not fit in 32 bits.
        const i64 lx = (i64)line[2] - x0, ly = (i64)line[3] - y0;
        const i64 mx = (i64)tx - p.x, my = (i64)ty - p.y;
        const i64 c = lx * my - ly * mx;
        i64 kx = p.x, ky = p.y;
        // c is 0 when the move is parallel to the line or either has no length; the contact is
        // then the current position.
        if (c != 0) {
            const double s = (double)(mx * (y0 - p.y) - my * (x0 - p.x)) / (double)c;
            kx = (i64)((double)x0 + (double)lx * s);
            ky = (i64)((double)y0 + (double)ly * s);
            // Truncation can put the contact on the wrong side. On a line from (0, 0) to (3, 1),
            // (2.7, 0.9) becomes (2, 0); 1 * 2 > 3 * 0, so y steps to 1.
            if (ly * (kx - x0) > lx * (ky - y0))
                StepUnit(lx, ly, &kx, &ky);
        }
        Write(maxCount, count, points, (i32)kx, (i32)ky);
        // A line of no length gives no direction to slide along.
        if (noSlide || (lx == 0 && ly == 0))
            return;
        // The next collision query needs a mesh position with a cell, so the contact is snapped
        // again.
        p = PositionOf(bridge, (i32)kx, (i32)ky);
        if (p.cell == -1)
            return;
        // ll cannot be 0, since a line of no length returned above. The whole vector is projected,
        // not just the part left after the contact.
        const double ll = (double)lx * lx + (double)ly * ly;
        const double along = ((double)lx * vx + (double)ly * vy) / ll;
        vx = (float)(lx * along);
        vy = (float)(ly * along);
        const i64 ex = (i64)Round(vx) + p.x, ey = (i64)Round(vy) + p.y;
        // The same side test for the slide's end. The vector is nudged instead of the point,
        // because the next pass adds it to p.
        if (ly * (ex - x0) > lx * (ey - y0)) {
            if (std::llabs(lx) < std::llabs(ly))
                vx += ly <= 0 ? 1.0f : -1.0f;
            else
                vy += lx < 0 ? -1.0f : 1.0f;
        }
    }
}
