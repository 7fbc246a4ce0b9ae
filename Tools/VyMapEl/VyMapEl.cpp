// vymapel: loads a map element payload and answers questions about it as JSON on stdout.
//   vymapel path-dump PAYLOAD
//   vymapel path-locate PAYLOAD x y plane     (x "-": "x y plane" lines from stdin, a JSON list)
//   vymapel path-point PAYLOAD x y plane
//   vymapel path-route PAYLOAD sx sy sp gx gy gp [--limit L] [--max N]
//   vymapel path-advance PAYLOAD x y plane dx dy dist [--max N]
//   vymapel path-walk PAYLOAD x y plane dx dy dist mode [--max N]   (mode 0 slides)
//   vymapel path-tiles PAYLOAD     (one string of 0 and 1 per tile row, top row first)
//   vymapel path-prop PAYLOAD map
//   vymapel trace GRID.json [--debug]          (VyMapElTrace.cpp)
//   vymapel path-build IN.json -o OUT, path-checksum IN.json, path-cuts IN.json (VyMapElTrace.cpp)
//   vymapel props-bloat, props-dump: see VyMapElProps.cpp
//   vymapel sight-build, sight-query, sight-corners: see VyMapElSight.cpp
//   vymapel batch     (commands from stdin, one process: Tools/Batch/ToolBatch.h)
// Options follow a command's arguments; --rect x0,y0,x1,y1 sets the map rectangle (default: the
// box of map 0's trapezoids). Exit 0 done, 1 refused input, 2 usage. The log goes to stderr.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Tools/Batch/ToolBatch.h"

namespace {

const float INF = std::numeric_limits<float>::infinity();
// Four sides in the order x0, y0, x1, y1. Run fills it from --rect or through DefaultRect, and it
// is read both by the ToolRect hook and by the path-point query, so it must hold the current map's
// rectangle before any query runs.
float s_rect[4];

// Installed as the getRect hook, which has no context argument, so the rectangle has to come from
// file scope.
BOOL ToolRect(float rect[4]) {
    // The size comes from s_rect because the rect parameter is really a pointer, and its own
    // sizeof would give the pointer's size.
    memcpy(rect, s_rect, sizeof s_rect);
    return TRUE;
}

// Narrows UTF-16 to ASCII one unit at a time. Anything from 0x80 up becomes '?', so a character
// stored as a surrogate pair shows as two of them.
void LogToStderr(unsigned, const char16_t *text) {
    std::string s;
    for (; *text; ++text)
        s += *text < 0x80 ? (char)*text : '?';
    fprintf(stderr, "%s\n", s.c_str());
}

int Usage() {
    fputs("usage: vymapel path-dump PAYLOAD\n"
          "       vymapel path-locate PAYLOAD x y plane\n"
          "       vymapel path-point PAYLOAD x y plane\n"
          "       vymapel path-route PAYLOAD sx sy sp gx gy gp [--limit L] [--max N]\n"
          "       vymapel path-advance PAYLOAD x y plane dx dy dist [--max N]\n"
          "       vymapel path-walk PAYLOAD x y plane dx dy dist mode [--max N]\n"
          "       vymapel path-tiles PAYLOAD\n"
          "       vymapel path-prop PAYLOAD map\n"
          "       vymapel trace GRID.json [--debug]\n"
          "       vymapel path-build IN.json -o OUT\n"
          "       vymapel path-checksum IN.json\n"
          "       vymapel path-cuts IN.json\n"
          "options: --rect x0,y0,x1,y1\n",
          stderr);
    return 2;
}

// Succeeds only if strtof consumed the whole string: "1.5x" fails on the leftover x and "" fails
// because nothing was read. The output is written even on failure, so callers must test the result
// first.
BOOL ParseFloat(const char *s, float *out) {
    char *end = nullptr;
    *out = strtof(s, &end);
    return end != s && *end == 0;
}

// Base 0 lets the prefix choose the radix, so "0x10" gives 16 and "010" gives 8.
BOOL ParseU32(const char *s, u32 *out) {
    char *end = nullptr;
    unsigned long v = strtoul(s, &end, 0);
    // strtoul accepts a minus sign and wraps the value round instead of failing, hence the test on
    // the first character. The upper bound matters where unsigned long is 64 bits wide, since the
    // cast below would drop the high half.
    if (end == s || *end || v > 0xFFFFFFFFul || s[0] == '-')
        return FALSE;
    *out = (u32)v;
    return TRUE;
}

// Exact decimal of a float, so that readers get the stored value back.
std::string Num(float v) {
    // JSON has no literals for these values. NaN becomes null, and an infinity becomes a number
    // too large for a double, which many parsers read back as infinity.
    if (!std::isfinite(v))
        return v != v ? "null" : (v > 0 ? "1e999" : "-1e999");
    char buf[40];
    // Seventeen significant digits restore a double exactly, and so the float widened into it.
    // 0.1f prints as 0.10000000149011612.
    snprintf(buf, sizeof buf, "%.17g", (double)v);
    std::string s = buf;
    // Keeps whole numbers looking like floats to readers that tell the two apart: 3 is printed by
    // %g as "3" and leaves here as "3.0".
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

std::string U(u32 v) {
    return std::to_string(v);
}

// The in-map index of a trapezoid of `plane`, or -1.
long long TrapIndex(const PathState *path, u32 plane, const PathTrapezoid *t) {
    // The plane is checked before it indexes the map array, so a plane number typed by the user
    // may be out of range and simply gives -1.
    if (!t || plane >= path->staticData->map.Count())
        return -1;
    const PathMap &map = path->staticData->map[plane];
    // The trapezoid may belong to another map than the one asked about. Only a pointer inside this
    // map's array, end excluded, may be turned into an index by subtraction.
    if (t < map.trapezoids || t >= map.trapezoids + map.trapezoidCount)
        return -1;
    return t - map.trapezoids;
}

std::string IndexOrNull(long long index) {
    return index < 0 ? "null" : std::to_string(index);
}

// Lists the non-null entries of a pair as indices into the map's own trapezoid array, so both
// pointers must come from that map. Which slot a neighbour sat in is not kept: a null first slot
// and index 5 in the second print as "[5]".
std::string Neighbours(const PathMap &map, PathTrapezoid *const pair[2]) {
    std::string s = "[";
    for (int i = 0; i < 2; ++i) {
        if (!pair[i])
            continue;
        // Anything beyond the opening bracket means an entry was already written. Testing i
        // instead would put a comma in front when the first slot is null.
        if (s.size() > 1)
            s += ", ";
        s += std::to_string(pair[i] - map.trapezoids);
    }
    return s + "]";
}

// Gathers the whole document in one string and prints it with a single puts, so the result is one
// line. Pointers in the static data are written as array indices, which lets a reader follow the
// links without addresses.
void Dump(const PathState *path) {
    const PathStaticData *data = path->staticData;
    std::string o = "{\"maps\": [";
    for (unsigned m = 0; m < data->map.Count(); ++m) {
        const PathMap &map = data->map[m];
        if (m)
            o += ", ";
        o += "{\"propIndex\": " + U(map.propIndex) + ", \"propLayer\": " + U(map.propLayer) +
             ", \"startPoints\": [";
        for (u32 i = 0; i < map.startPointCount; ++i)
            o += (i ? ", [" : "[") + Num(map.startPoints[i].x) + ", " + Num(map.startPoints[i].y) + "]";
        o += "], \"trapezoids\": [";
        for (u32 i = 0; i < map.trapezoidCount; ++i) {
            const PathTrapezoid &t = map.trapezoids[i];
            o += i ? ", " : "";
            o += "{\"above\": " + Neighbours(map, t.above) + ", \"below\": " + Neighbours(map, t.below) +
                 ", \"portalLeft\": " + U(t.portalLeft) + ", \"portalRight\": " + U(t.portalRight) +
                 ", \"xLeftTop\": " + Num(t.xLeftTop) + ", \"xRightTop\": " + Num(t.xRightTop) +
                 ", \"yTop\": " + Num(t.yTop) + ", \"xLeftBottom\": " + Num(t.xLeftBottom) +
                 ", \"xRightBottom\": " + Num(t.xRightBottom) + ", \"yBottom\": " + Num(t.yBottom) + "}";
        }
        o += "], \"portals\": [";
        for (u32 i = 0; i < map.portalCount; ++i) {
            const PathPortal &p = map.portals[i];
            o += i ? ", " : "";
            std::string pair = "null";
            // A portal's partner may lie in another map, so its index is counted from the portal
            // array of the map the partner names. The result is a [map, portal] couple, or null
            // for a portal without a partner.
            if (p.pair) {
                const PathMap &other = data->map[p.pair->map];
                pair = "[" + U(p.pair->map) + ", " + std::to_string(p.pair - other.portals) + "]";
            }
            o += "{\"otherMap\": " + U(p.otherMap) + ", \"sides\": " + U(p.sides) + ", \"pair\": " +
                 pair + ", \"trapezoids\": [";
            for (u32 k = 0; k < p.trapezoidCount; ++k)
                o += (k ? ", " : "") + std::to_string(p.trapezoids[k] - map.trapezoids);
            o += "]}";
        }
        o += "]}";
    }
    const PathObstacleSet &obs = data->obstacles;
    o += "], \"obstacles\": {\"width\": " + U(obs.width) + ", \"height\": " + U(obs.height) +
         ", \"cells\": [";
    // Cells are written as [count, first], in that order.
    for (unsigned i = 0; i < obs.cells.Count(); ++i)
        o += (i ? ", [" : "[") + U(obs.cells[i].count) + ", " + U(obs.cells[i].first) + "]";
    o += "], \"circles\": [";
    for (unsigned i = 0; i < obs.circles.Count(); ++i) {
        const PathCircle &c = obs.circles[i];
        o += (i ? ", [" : "[") + Num(c.x) + ", " + Num(c.y) + ", " + Num(c.radius) + "]";
    }
    o += "]}, \"outOfSync\": " + U(data->outOfSync) + "}";
    puts(o.c_str());
}

// Runs three lookups on the same point and reports them side by side, so that the exact hit, the
// buffer hit and the final located position can be compared. Used for one point from the command
// line and for each line of a stdin list.
std::string Locate(PathState *path, float x, float y, u32 plane) {
    AgentPoint p{x, y, plane, nullptr};
    const PathTrapezoid *exact = FindTrapezoid(path, p);
    const PathTrapezoid *buffer = FindBufferTrapezoid(path, p);
    AgentPoint out;
    const PathTrapezoid *located = PathLocatePoint(path, p, &out);
    const float pt[2] = {x, y};
    // All three indices are taken against the requested plane, so a trapezoid found in another map
    // prints as null. The point at the end carries its own plane, which need not be the requested
    // one.
    std::string o = "{\"exact\": " + IndexOrNull(TrapIndex(path, plane, exact)) +
                    ", \"buffer\": " + IndexOrNull(TrapIndex(path, plane, buffer)) +
                    ", \"bufferDistSq\": " + (buffer ? Num(PathTrapezoidDistSq(pt, buffer)) : "null") +
                    ", \"trapezoid\": " + IndexOrNull(TrapIndex(path, plane, located)) +
                    ", \"point\": [" + Num(out.x) + ", " + Num(out.y) + ", " + U(out.plane) + "]}";
    return o;
}

// Reads exactly count entries, so count must not exceed the size of the caller's buffer.
void PrintPoints(unsigned count, const AgentPoint *points) {
    std::string o = "{\"count\": " + U(count) + ", \"points\": [";
    for (unsigned i = 0; i < count; ++i)
        o += (i ? ", [" : "[") + Num(points[i].x) + ", " + Num(points[i].y) + ", " +
             U(points[i].plane) + "]";
    puts((o + "]}").c_str());
}

// Computes the bounding box of map 0 in the order x0, y0, x1, y1. With no maps, or no trapezoids
// in map 0, the rectangle stays inverted: infinity on the low sides and minus infinity on the high
// ones.
void DefaultRect(const PathState *path, float rect[4]) {
    // Starting inverted makes the first trapezoid set every side, with no special case for it.
    rect[0] = rect[1] = INF;
    rect[2] = rect[3] = -INF;
    if (!path->staticData->map.Count())
        return;
    const PathMap &map = path->staticData->map[0];
    for (u32 i = 0; i < map.trapezoidCount; ++i) {
        const PathTrapezoid &t = map.trapezoids[i];
        // Left corners alone feed the minimum and right corners the maximum, relying on left not
        // exceeding right. Left corners at 2 and 0 with right corners at 8 and 10 give an x range
        // of 0 to 10.
        rect[0] = std::min({rect[0], t.xLeftTop, t.xLeftBottom});
        rect[2] = std::max({rect[2], t.xRightTop, t.xRightBottom});
        rect[1] = std::min(rect[1], t.yBottom);
        rect[3] = std::max(rect[3], t.yTop);
    }
}

}  // namespace

// These stand outside the unnamed namespaces on purpose. Declared inside one, they would name
// separate internal functions and not the ones the other source files define.
int MapElTrace(int argc, char **argv);
int MapElPathBuild(int argc, char **argv);
int VyMapElProps(int argc, char **argv);
int VyMapElSight(int argc, char **argv);

namespace {

// Handles one command and returns its exit code. Commands of the other source files are passed on
// with argv untouched; the path queries check all their arguments first, then load the payload,
// answer and tear down. Batch mode hands this function to the batch server, so nothing may be left
// installed or allocated for the next command.
int Run(int argc, char **argv) {
    // Comes before the argument count check, so "trace" with nothing after it still reaches its
    // own handler.
    if (argc >= 2 && !strcmp(argv[1], "trace"))
        return MapElTrace(argc, argv);
    if (argc < 3)
        return Usage();
    std::string command = argv[1];
    if (command == "path-build" || command == "path-checksum" || command == "path-cuts")
        return MapElPathBuild(argc, argv);
    // rfind with position 0 can only match at the start, which makes this a prefix test.
    if (command.rfind("props-", 0) == 0)
        return VyMapElProps(argc, argv);
    if (command.rfind("sight-", 0) == 0)
        return VyMapElSight(argc, argv);
    std::vector<const char *> args;
    BOOL haveRect = FALSE;
    float limit = INF;
    u32 maxCount = 64;
    // argv[2] is the payload path, so scanning starts after it. Options and plain arguments may be
    // mixed, and the plain ones keep their relative order in args.
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        // Each option needs a following word. One given last fails this test and ends up in the
        // "--" branch below, which reports usage.
        if (a == "--rect" && i + 1 < argc) {
            if (sscanf(argv[++i], "%f,%f,%f,%f", &s_rect[0], &s_rect[1], &s_rect[2], &s_rect[3]) != 4)
                return Usage();
            haveRect = TRUE;
        } else if (a == "--limit" && i + 1 < argc) {
            if (!ParseFloat(argv[++i], &limit))
                return Usage();
        } else if (a == "--max" && i + 1 < argc) {
            // This count sizes the point buffers before the query runs, so it is held to 1 through
            // 100000.
            if (!ParseU32(argv[++i], &maxCount) || !maxCount || maxCount > 100000)
                return Usage();
        } else if (a.rfind("--", 0) == 0) {
            // Only a double dash is refused. A negative coordinate such as "-5" and the lone "-"
            // of path-locate must fall through to the plain arguments.
            return Usage();
        } else {
            args.push_back(argv[i]);
        }
    }
    // Number of plain arguments each command takes. The largest size_t marks an unknown command,
    // and a command added below must also be listed here or it is refused as usage.
    size_t want = command == "path-dump" || command == "path-tiles" ? 0
                  : command == "path-prop" ? 1
                  : command == "path-walk" ? 7
                  : command == "path-locate" || command == "path-point" ? 3
                  : command == "path-route" ? 6
                  : command == "path-advance" ? 6
                  : (size_t)-1;
    if (want == (size_t)-1)
        return Usage();
    // A single "-" stands in for the three arguments of path-locate, so it has to be excused from
    // the count check.
    BOOL stdinPoints = command == "path-locate" && args.size() == 1 && !strcmp(args[0], "-");
    if (args.size() != want && !stdinPoints)
        return Usage();
    // Both arrays are indexed by argument position, and each argument fills just one of them. That
    // is why the calls below read f[0], f[1] and then planes[2].
    std::vector<float> f(args.size());
    std::vector<u32> planes(args.size());
    for (size_t i = 0; i < args.size() && !stdinPoints; ++i) {
        BOOL walk = command == "path-advance" || command == "path-walk";
        // Point commands repeat x, y, plane, so positions 2 and 5 are integers. The walking
        // commands have a plane at 2, direction and distance at 3 to 5, and for path-walk a mode
        // at 6; under the first rule the distance at 5 would be parsed as a plane. The one
        // argument of path-prop is an integer too.
        BOOL isPlane = (!walk && i % 3 == 2) || (walk && (i == 2 || i == 6)) ||
                       command == "path-prop";
        if (isPlane ? !ParseU32(args[i], &planes[i]) : !ParseFloat(args[i], &f[i]))
            return Usage();
    }

    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        fprintf(stderr, "vymapel: cannot read %s\n", argv[2]);
        return 1;
    }
    // The extra parentheses around the first iterator stop the line from being parsed as a
    // function declaration.
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const u32 guid[4] = {};
    PathState *path = PathBloat(guid, (u32)bytes.size(), bytes.data(), nullptr);
    if (!path) {
        fprintf(stderr, "vymapel: %s is not a loadable path payload\n", argv[2]);
        return 1;
    }
    // Has to wait until the payload is loaded, since the default is measured from its trapezoids.
    // It is recomputed on each run without --rect, so a rectangle from an earlier batch command
    // does not carry over.
    if (!haveRect)
        DefaultRect(path, s_rect);
    // Only getRect is supplied; value initialisation leaves the other hooks zero. The structure is
    // local to this function and the hooks are withdrawn before it goes out of scope. A return
    // added among the queries would have to do that and destroy the path as well.
    MsMapProcs procs{};
    procs.getRect = ToolRect;
    MsSetMapProcs(&procs);

    if (command == "path-dump") {
        Dump(path);
    } else if (command == "path-locate" && stdinPoints) {
        std::string o = "[";
        float x, y;
        unsigned plane;
        BOOL first = TRUE;
        // Stops at the end of input or at the first word that does not parse. The points answered
        // so far are still printed as a complete list.
        while (std::cin >> x >> y >> plane) {
            o += (first ? "" : ", ") + Locate(path, x, y, plane);
            first = FALSE;
        }
        puts((o + "]").c_str());
    } else if (command == "path-locate") {
        puts(Locate(path, f[0], f[1], planes[2]).c_str());
    } else if (command == "path-point") {
        AgentPoint p{f[0], f[1], planes[2], nullptr};
        BOOL contains = PathContainsPoint(path, p);
        BOOL valid = PathIsPointValid(path, s_rect, p);
        printf("{\"contains\": %s, \"valid\": %s}\n", contains ? "true" : "false",
               valid ? "true" : "false");
    } else if (command == "path-walk") {
        // The buffer holds exactly maxCount points, and the same number goes to the walk as its
        // limit.
        std::vector<AgentPoint> points(maxCount);
        unsigned count = 0;
        const float dir[2] = {f[3], f[4]};
        BOOL ok = PathWalkDirection(path, AgentPoint{f[0], f[1], planes[2], nullptr}, dir, f[5],
                                    planes[6], maxCount, &count, points.data());
        // Prints the points whatever ok says, unlike path-advance below, which shows a failed walk
        // as an empty list.
        std::string o = std::string("{\"ok\": ") + (ok ? "true" : "false") + ", \"count\": " +
                        U(count) + ", \"points\": [";
        for (unsigned i = 0; i < count; ++i)
            o += (i ? ", [" : "[") + Num(points[i].x) + ", " + Num(points[i].y) + ", " +
                 U(points[i].plane) + "]";
        puts((o + "]}").c_str());
    } else if (command == "path-tiles") {
        Coord2u dims = {0, 0};
        TArray<u8> tiles;
        PathFloodTiles(path, &dims, &tiles);
        std::string o = "{\"dims\": [" + U(dims.x) + ", " + U(dims.y) + "], \"rows\": [";
        // The grid is stored row by row, so tile (c, r) is at r * dims.x + c. With dims 3 by 2,
        // the second row is entries 3 to 5.
        for (u32 r = 0; r < dims.y; ++r) {
            o += r ? ", \"" : "\"";
            for (u32 c = 0; c < dims.x; ++c)
                o += tiles[r * dims.x + c] ? '1' : '0';
            o += "\"";
        }
        puts((o + "]}").c_str());
    } else if (command == "path-prop") {
        // Zeroed first because the result of the call is not examined and both values are printed
        // regardless.
        u32 prop = 0, layer = 0;
        PathGetProp(path, planes[0], &prop, &layer);
        printf("{\"prop\": %u, \"layer\": %u}\n", prop, layer);
    } else if (command == "path-route") {
        std::vector<AgentPoint> points(maxCount);
        unsigned count = 0;
        // Without --limit the limit is infinity.
        PathQueryRoute(path, AgentPoint{f[0], f[1], planes[2], nullptr},
                       AgentPoint{f[3], f[4], planes[5], nullptr}, limit, maxCount, &count,
                       points.data());
        PrintPoints(count, points.data());
    } else {
        // Only path-advance can get here, because unknown commands were refused when the arguments
        // were counted.
        std::vector<AgentPoint> points(maxCount);
        unsigned count = 0;
        const float dir[2] = {f[3], f[4]};
        BOOL ok = PathDirWalk(path, AgentPoint{f[0], f[1], planes[2], nullptr}, dir, f[5], 1,
                              maxCount, &count, points.data());
        // A failed walk prints as an empty list, and the exit code is still 0.
        if (!ok)
            count = 0;
        PrintPoints(count, points.data());
    }
    PathDestroy(path);
    MsSetMapProcs(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Registered before either mode starts, so log lines go to stderr and stdout carries only the
    // answers.
    LogAddHandler(LogToStderr);
    if (argc == 2 && !strcmp(argv[1], "batch"))
        return ToolBatchServe(argv[0], Run);
    return Run(argc, argv);
}
