// The recharge sweep: a translucent dark fan over the part of a skill icon whose share of the
// recharge time has not passed yet, measured as an angle around the icon's centre from the middle
// of its upper edge towards its right edge. One value per recharging icon; the skill image control
// advances it every frame and draws its model in the icon's rectangle.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrModel.h"

// The sweep's vertices: position, colour, one texture set (24 bytes).
constexpr u32 GM_CLOCK_FVF = 265;
// Five triangles of three vertices at most.
constexpr unsigned GM_CLOCK_MAX_VERTICES = 15;

struct GmClockVertex {
    float x, y, z;
    u32 color;
    float u, v;
};
static_assert(sizeof(GmClockVertex) == 24);

class GmClock {
public:
    explicit GmClock(float totalSeconds);
    ~GmClock();
    GmClock(const GmClock &) = delete;
    GmClock &operator=(const GmClock &) = delete;

    // Recharge times come from the server: an elapsed time above the total is taken as the total.
    void Set(float elapsedSeconds, float seconds);
    // TRUE while time is left; at the end the last fan stays in place.
    BOOL Advance(float dt);
    // A new model of the fan in the rectangle, on render layer 6; the caller draws and closes it.
    HGrModel Draw(const Rect2f *rect);

    float GetElapsed() const { return m_elapsedSeconds; }
    float GetTotal() const { return m_totalSeconds; }
    // The fan last written (also what the vertex set holds).
    unsigned GetVertexCount() const { return m_vertexCount; }
    const GmClockVertex *GetVertices() const { return m_vertices; }
    // Tests: the instances alive, which share one material.
    static int GetCountForTest();

private:
    void Rebuild();

    HGrDynaset m_dynaset = nullptr;
    float m_elapsedSeconds = 0;
    Rect2f m_rect = {0, 0, 0, 0};
    float m_totalSeconds = 0;
    unsigned m_vertexCount = 0;
    GmClockVertex m_vertices[GM_CLOCK_MAX_VERTICES] = {};
};
