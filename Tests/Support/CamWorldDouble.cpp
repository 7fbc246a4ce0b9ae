/*
 * Answers the camera's world queries from the plain fields of one CamWorldDouble. The table holds
 * free functions, which reach the object through a file-level pointer, so Install() must come
 * before the first query and the double installed last is the one that answers. Altitudes are
 * computed from the fields at each call, while tile iteration reads a grid sampled earlier by
 * BuildGrid(); a test that changes the terrain has to rebuild the grid or the two disagree.
 */
#include "Tests/Support/CamWorldDouble.h"

#include <cmath>
#include <cstdio>


namespace {

constexpr float kTile = 96;
constexpr float kLineStep = 48;

// Not owned; the table's functions use it without a null check.
CamWorldDouble *s_double;

float Half() {
    return kTile * float(s_double->cells) / 2;
}

// Values pass as doubles to suit %g, which keeps six significant digits: 0.70710678 is recorded as
// 0.707107 and 1234567 as 1.23457e+06. A format with one conversion ignores b.
std::string Fmt(const char *format, double a, double b = 0) {
    char line[96];
    snprintf(line, sizeof(line), format, a, b);
    return line;
}

BOOL MapIsLoaded() {
    return s_double->mapLoaded;
}

float *MapRect(float out[4]) {
    const float half = Half();
    out[0] = -half, out[1] = -half, out[2] = half, out[3] = half;
    return out;
}

// Samples sit on tile corners, so each side has one more than it has tiles: 129 for 128 cells.
void TerrainInfo(Rect2u *samples) {
    *samples = {0, 0, s_double->cells + 1, s_double->cells + 1};
}

void TileIterate(BlockGridIter *iter, const Rect2u *samples);

// The edges count as inside: with 128 cells, half is 6144 and x = 6144 still passes.
bool Inside(float x, float y) {
    const float half = Half();
    return x >= -half && x <= half && y >= -half && y <= half;
}

unsigned TerrainLine(const Coord2f *from, const Coord2f *to, TArray<Coord3f> *out) {
    ++s_double->queries["terrainLine"];
    out->SetCount(0);
    if (s_double->lineOverride) {
        for (const Coord3f &sample : s_double->lineSamples)
            out->Add(sample);
        return out->Count();
    }
    if (!Inside(from->x, from->y) || !Inside(to->x, to->y))
        return 0;
    const float dx = to->x - from->x, dy = to->y - from->y;
    // A length of 100 gives ceil(2.08) = 3 steps and so 4 samples. The minimum of 1 keeps t from
    // becoming 0/0 when both ends coincide; that line yields two equal samples.
    const unsigned n = std::max(1u, unsigned(std::ceil(std::sqrt(dx * dx + dy * dy) / kLineStep)));
    for (unsigned i = 0; i <= n; ++i) {
        const float t = float(i) / float(n);
        const float x = from->x + dx * t, y = from->y + dy * t;
        out->Add({x, y, s_double->Altitude(x, y)});
    }
    return out->Count();
}

float TerrainAltitude(const float xy[2]) {
    ++s_double->queries["altitude"];
    return s_double->Altitude(xy[0], xy[1]);
}

BOOL LineOfSight(const Coord3f *from, const Coord3f *to, u32, float *fraction) {
    ++s_double->queries["lineOfSight"];
    *fraction = 1;
    const CamWorldDouble &d = *s_double;
    // A segment with constant x never crosses the plane, and would divide by zero below; the
    // fraction stays 1.
    if (!d.wall || from->x == to->x)
        return FALSE;
    const float t = (d.wallX - from->x) / (to->x - from->x);
    if (!(t >= 0 && t <= 1))
        return FALSE;
    const float y = from->y + (to->y - from->y) * t, z = from->z + (to->z - from->z) * t;
    // z points down, so a smaller z than wallTop means the segment passes over the wall.
    if (y < d.wallY0 || y > d.wallY1 || z < d.wallTop)
        return FALSE;
    *fraction = t;
    return TRUE;
}

float WalkAltitude(const float xy[2]) {
    return s_double->Altitude(xy[0], xy[1]);
}

void TerrainBudget(u32 budget) {
    s_double->terrainBudget = budget;
    s_double->calls.push_back(Fmt("budget %g", budget));
}

// Null for an unknown id, without adding one to the map. The valid flag is left to AvValidate and
// the enumerations, so the other getters still answer for an agent marked invalid.
const CamTestAgent *Agent(u32 agent) {
    auto it = s_double->agents.find(agent);
    return it == s_double->agents.end() ? nullptr : &it->second;
}

BOOL AvValidate(u32 agent) {
    const CamTestAgent *a = Agent(agent);
    return a && a->valid;
}

Coord3f *AvPosition(Coord3f *out, u32 agent) {
    const CamTestAgent *a = Agent(agent);
    *out = a ? a->position : Coord3f{};
    return out;
}

float *AvDirection(float out[2], u32 agent) {
    const CamTestAgent *a = Agent(agent);
    out[0] = a ? a->direction[0] : 1;
    out[1] = a ? a->direction[1] : 0;
    return out;
}

float AvHeight(u32 agent) {
    const CamTestAgent *a = Agent(agent);
    return a ? a->height : 0;
}

u32 AvFlags(u32 agent) {
    const CamTestAgent *a = Agent(agent);
    return a ? a->flags : 0;
}

u32 AvStatFlags(u32 agent) {
    const CamTestAgent *a = Agent(agent);
    return a ? a->statFlags : 0;
}

// Appends without clearing out, in ascending id order because the agents are in a std::map.
void AvEnum(u32 kindMask, TArray<u32> *out) {
    for (const auto &[id, a] : s_double->agents)
        if (a.valid && (a.kind & kindMask))
            out->Add(id);
}

void AvEnumInRect(const float bounds[4], u32 kindMask, TArray<u32> *out) {
    for (const auto &[id, a] : s_double->agents)
        if (a.valid && (a.kind & kindMask) && a.position.x >= bounds[0] && a.position.y >= bounds[1] &&
            a.position.x <= bounds[2] && a.position.y <= bounds[3])
            out->Add(id);
}

u32 AvControlled() {
    return s_double->controlledAgent;
}

void AvAlpha(u32 agent, u8 alpha) {
    s_double->calls.push_back(Fmt("alpha %g %g", agent, alpha));
}

u32 TeamToken(u32 agent) {
    const CamTestAgent *a = Agent(agent);
    return a ? a->teamToken : 0;
}

// Stored as well as recorded, so GetMoveDirection reads back the last direction set.
void SetMoveDirection(const float dir[2]) {
    s_double->moveDirection[0] = dir[0];
    s_double->moveDirection[1] = dir[1];
    s_double->calls.push_back(Fmt("moveDirection %g,%g", dir[0], dir[1]));
}

float *GetMoveDirection(float out[2]) {
    out[0] = s_double->moveDirection[0];
    out[1] = s_double->moveDirection[1];
    return out;
}

BOOL MovedRecently() {
    return s_double->movedRecently;
}

void CameraInside(BOOL inside) {
    s_double->calls.push_back(Fmt("cameraInside %g", inside));
}

BOOL MarkerGet(u32 markerId, float out[2]) {
    auto it = s_double->markers.find(markerId);
    if (it == s_double->markers.end())
        return FALSE;
    out[0] = it->second.x;
    out[1] = it->second.y;
    return TRUE;
}

// The elapsed time is only recorded; the answer stays the same until the test changes the cine
// fields.
void CinematicUpdate(float seconds, Coord3f *eye, Coord3f *target, float *fov, u32 *flags) {
    s_double->calls.push_back(Fmt("cinematic %g", seconds));
    *eye = s_double->cineEye;
    *target = s_double->cineTarget;
    *fov = s_double->cineFov;
    *flags = s_double->cineFlags;
}

u32 Mission() {
    return s_double->mission;
}

void ChatPost(const char16_t *coded) {
    std::string text;
    // Each unit outside ASCII becomes one '?', which keeps the record printable; a null text
    // records "chat " alone.
    for (; coded && *coded; ++coded)
        text += *coded < 0x80 ? char(*coded) : '?';
    s_double->calls.push_back("chat " + text);
}

// The entries are positional and must follow the member order of CamWorld. AvFlags, AvStatFlags
// and TeamToken share a signature, so swapping them would still compile.
const CamWorld s_table = {
    MapIsLoaded, MapRect,       TerrainInfo,   TileIterate,      TerrainLine,   TerrainAltitude, LineOfSight,
    WalkAltitude, TerrainBudget, AvValidate,   AvPosition,       AvDirection,   AvHeight,        AvFlags,
    AvStatFlags, AvEnum,        AvEnumInRect,  AvControlled,     AvAlpha,       TeamToken,       SetMoveDirection,
    GetMoveDirection, MovedRecently, CameraInside, MarkerGet, CinematicUpdate, Mission,     ChatPost,
};

BlockGrid *s_grid;

void TileIterate(BlockGridIter *iter, const Rect2u *samples) {
    ++s_double->queries["tileIterate"];
    BlockGridIterInit(iter, s_grid, samples);
}

}  // namespace

CamWorldDouble::CamWorldDouble() {
    BuildGrid();
}

CamWorldDouble::~CamWorldDouble() {
    // A double that another has since replaced must leave the newer one in place. For the
    // installed one, the table is withdrawn before its grid is freed.
    if (s_double == this) {
        CamSetWorldForTest(nullptr);
        s_double = nullptr;
        s_grid = nullptr;
    }
    BlockGridFree(&m_grid);
}

void CamWorldDouble::Install() {
    s_double = this;
    s_grid = &m_grid;
    CamSetWorldForTest(&s_table);
}

float CamWorldDouble::Altitude(float x, float y) const {
    float z = base + tiltX * x;
    // Skipping the term at zero amplitude also keeps the wavelength out of the division.
    if (amplitude != 0)
        z += amplitude * std::sin(x / wavelength) * std::cos(y / wavelength);
    return z;
}

void CamWorldDouble::BuildGrid() {
    // Frees the previous samples on a rebuild; on the constructor's call m_grid is still zeroed.
    BlockGridFree(&m_grid);
    const Coord2u dims = {cells, cells};
    BlockGridInit(&m_grid, &dims, 4);
    const float half = kTile * float(cells) / 2;
    // Both bounds are inclusive to reach the far corners. Row 0 lies at y = +half and the last at
    // -half: with 128 cells, 6144 down to -6144.
    for (u32 j = 0; j <= cells; ++j)
        for (u32 i = 0; i <= cells; ++i)
            *static_cast<float *>(BlockGridCell(&m_grid, i, j)) =
                Altitude(-half + kTile * float(i), half - kTile * float(j));
}
