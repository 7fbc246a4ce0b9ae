// A recording double of the camera's world (CamWorld) over analytic terrain, for the rig, the
// controllers and the camera object. Install() puts it in place; the destructor puts the real
// world back.
//
// Terrain (z down): altitude(x, y) = base + tiltX * x + amplitude * sin(x / wavelength) *
// cos(y / wavelength) (the sine term only when amplitude is nonzero). The map rectangle is
// {-half, -half, half, half} with half = 96 * cells / 2; the sample grid holds altitude() at
// x = x0 + 96 i, y = y1 - 96 j for i, j in 0..cells (the row index runs down in y).
// Terrain line: n = max(1, ceil(length / 48)) equal steps from `from` to `to`, n + 1 samples
// {x, y, altitude}; outside the rectangle the line is empty.
// Line of sight: an optional wall, the vertical plane x = wallX between y = wallY0 and wallY1,
// from z = wallTop down; a segment crossing the plane inside that face is blocked at the
// fraction where it crosses. Without a wall nothing blocks.
// Walkable altitude (mapGetAltitude) = terrain altitude.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Client/Ui/Game/CamWorld.h"

struct CamTestAgent {
    Coord3f position = {};
    float direction[2] = {1, 0};
    float height = 100;
    u32 flags = 0;       // avGetFlags
    u32 statFlags = 0;   // avGetStatFlags (0x10: dead)
    u32 teamToken = 0;
    u32 kind = 0x80;     // matched against enumeration masks
    bool valid = true;
};

class CamWorldDouble {
public:
    CamWorldDouble();
    ~CamWorldDouble();
    CamWorldDouble(const CamWorldDouble &) = delete;
    CamWorldDouble &operator=(const CamWorldDouble &) = delete;

    // Puts this double in place of the real world.
    void Install();
    // Rebuilds the sample grid after the terrain fields changed.
    void BuildGrid();
    float Altitude(float x, float y) const;

    // Terrain, map.
    bool mapLoaded = true;
    u32 cells = 128;
    float base = 0;
    float tiltX = 0;
    float amplitude = 0;
    float wavelength = 400;
    bool wall = false;
    float wallX = 0, wallY0 = -1e9f, wallY1 = 1e9f, wallTop = -1e9f;
    u32 terrainBudget = 0;
    // When set, the terrain line answers lineSamples as they stand, wherever it is asked (for
    // profiles a map should never give).
    bool lineOverride = false;
    std::vector<Coord3f> lineSamples;

    // Agents, the controlled agent, the character client.
    std::map<u32, CamTestAgent> agents;
    u32 controlledAgent = 0;
    float moveDirection[2] = {0, 0};   // charGetMoveDirection; charSetMoveDirection writes it
    bool movedRecently = false;
    std::map<u32, Coord2f> markers;

    // The cinematic camera's answer and the mission.
    Coord3f cineEye = {}, cineTarget = {};
    float cineFov = 1.0f;
    u32 cineFlags = 0;
    u32 mission = 0;

    // Every call that changes something outside, one line each, e.g.
    // "moveDirection 0.707107,0.707107", "cameraInside 1", "alpha 5 128", "budget 1",
    // "chat <text>", "cinematic 0.1".
    std::vector<std::string> calls;
    // Counts of queries by name ("lineOfSight", "terrainLine", "tileIterate", "altitude").
    std::map<std::string, unsigned> queries;

private:
    BlockGrid m_grid = {};
};
