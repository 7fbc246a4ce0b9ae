// vymapel trace GRID.json [--debug]: the terrain outline tracing of a sample grid.
//   GRID.json: {"w": W, "h": H, "samples": [W*H heights, row-major], "corner": [left, top],
//               "flags": build flags, "seeds": [[x, y]...], "forced": [[x0, y0, x1, y1]...]}
//   prints {"segments": [[x0, y0, x1, y1], ...]}; --debug adds, seed by seed, the loops as traced
//   and as simplified ([[x, y, flags]...] each).
// Exit 0 done, 1 refused input, 2 usage.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Services/MsChunk.h"

namespace {

// Limits that keep every coordinate well inside what the tracer's rounding takes.
constexpr size_t MAX_FILE_BYTES = 512u << 20;
// Limit for each side of the grid; the product has its own limit below. A grid of 8192 by 2048
// just fits, one of 8192 by 8192 does not.
constexpr double MAX_SIDE = 8192;
constexpr double MAX_SAMPLES = 16777216;
// At this size a float still has a spacing of 1/16, and whole numbers are exact, so narrowing the
// coordinates to float costs little.
constexpr double MAX_COORD = 1000000;
// Applies to the trace command only; path-build sets its own limit on seeds.
constexpr size_t MAX_SEEDS = 4096;
// Shared by the forced lines here and by the segments, points, pairs and zones of path-build,
// counted in tuples, not in floats.
constexpr size_t MAX_FORCED = 1000000;
constexpr int MAX_DEPTH = 16;

// A parsed value whose kind selects the field in use; true and false are kept as 1 and 0 in
// number. Lists of plain numbers and lists of anything else sit in different fields, so every
// check of a list has to look at the right one, and usually at the other being empty.
struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    double number = 0;
    std::string text;
    // An array of numbers only keeps them in `numbers`; any other array keeps `items`.
    std::vector<double> numbers;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
};

// Parses a byte range without copying it, so the bytes must stay in place while it runs. Read does
// the work and the other methods each consume one kind of token from m_p; the first false ends the
// parse and m_error tells why.
class CJsonReader {
public:
    CJsonReader(const char *p, const char *end) : m_p(p), m_end(end) {}

    bool ReadDocument(JsonValue *out) {
        if (!Read(out, 0))
            return false;
        Space();
        return m_p == m_end || Fail("trailing data");
    }

    std::string m_error;

private:
    bool Fail(const char *what) {
        // While the recursion unwinds, a later message cannot replace the first.
        if (m_error.empty())
            m_error = what;
        return false;
    }
    void Space() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool Literal(const char *word) {
        size_t n = strlen(word);
        if ((size_t)(m_end - m_p) < n || memcmp(m_p, word, n))
            return Fail("unknown literal");
        m_p += n;
        return true;
    }
    // Starts on the opening quote and ends just past the closing one; used for keys and for string
    // values alike.
    bool ReadString(std::string *out) {
        ++m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\') {
                if (++m_p == m_end)
                    break;
                char c = *m_p;
                // Four-digit escapes are refused instead of decoded, so such characters have to be
                // written directly as UTF-8.
                if (c == 'u')
                    return Fail("escapes in strings are not supported");
                out->push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
            } else {
                out->push_back(*m_p);
            }
            ++m_p;
        }
        if (m_p == m_end)
            return Fail("unterminated string");
        ++m_p;
        return true;
    }
    // Takes the longest run of number characters and leaves the syntax to strtod, which must
    // consume all of it: "-1.5e3" gives -1500, while "1.2.3" stops at the second dot and is
    // refused.
    bool ReadNumber(double *out) {
        const char *start = m_p;
        while (m_p < m_end && strchr("+-0123456789.eE", *m_p))
            ++m_p;
        std::string s(start, m_p);
        char *end = nullptr;
        *out = strtod(s.c_str(), &end);
        if (s.empty() || *end)
            return Fail("bad number");
        if (!std::isfinite(*out))
            return Fail("number out of range");
        return true;
    }
    // Dispatches on the first character after whitespace. Containers recurse with depth + 1, so
    // input nested beyond MAX_DEPTH fails with a message before it can exhaust the stack.
    bool Read(JsonValue *out, int depth) {
        if (depth > MAX_DEPTH)
            return Fail("nested too deeply");
        Space();
        if (m_p == m_end)
            return Fail("unexpected end");
        char c = *m_p;
        if (c == '{') {
            out->kind = JsonValue::OBJECT;
            ++m_p;
            Space();
            if (m_p < m_end && *m_p == '}')
                return ++m_p, true;
            for (;;) {
                Space();
                if (m_p == m_end || *m_p != '"')
                    return Fail("expected a key");
                std::string key;
                if (!ReadString(&key))
                    return false;
                Space();
                // The test itself steps over the colon when it is there.
                if (m_p == m_end || *m_p++ != ':')
                    return Fail("expected ':'");
                if (!Read(&out->members[key], depth + 1))
                    return false;
                Space();
                if (m_p < m_end && *m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (m_p < m_end && *m_p == '}')
                    return ++m_p, true;
                return Fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out->kind = JsonValue::ARRAY;
            ++m_p;
            Space();
            if (m_p < m_end && *m_p == ']')
                return ++m_p, true;
            for (;;) {
                Space();
                bool isNumber = m_p < m_end && strchr("+-0123456789.", *m_p);
                // A sample grid can hold millions of heights, so a list stays in this compact form
                // until an item of another kind turns up.
                if (isNumber && out->items.empty()) {
                    out->numbers.emplace_back();
                    if (!ReadNumber(&out->numbers.back()))
                        return false;
                } else {
                    // Moves the numbers read so far into items ahead of the new value. [[0, 0], 5]
                    // never comes here with numbers to move, whereas [5, [0, 0]] moves the 5 and
                    // then reads the inner list.
                    for (double n : out->numbers) {
                        out->items.emplace_back();
                        out->items.back().kind = JsonValue::NUMBER;
                        out->items.back().number = n;
                    }
                    out->numbers.clear();
                    out->items.emplace_back();
                    if (!Read(&out->items.back(), depth + 1))
                        return false;
                }
                Space();
                if (m_p < m_end && *m_p == ',') {
                    ++m_p;
                    continue;
                }
                if (m_p < m_end && *m_p == ']')
                    return ++m_p, true;
                return Fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out->kind = JsonValue::STRING;
            return ReadString(&out->text);
        }
        if (c == 't' || c == 'f') {
            out->kind = JsonValue::BOOL;
            out->number = c == 't';
            return Literal(c == 't' ? "true" : "false");
        }
        if (c == 'n')
            return Literal("null");
        out->kind = JsonValue::NUMBER;
        return ReadNumber(&out->number);
    }

    const char *m_p;
    const char *m_end;
};

int Refuse(const char *file, const std::string &why) {
    fprintf(stderr, "vymapel: %s: %s\n", file, why.c_str());
    return 1;
}

const JsonValue *Member(const JsonValue &obj, const char *key) {
    auto it = obj.members.find(key);
    return it == obj.members.end() ? nullptr : &it->second;
}

// Accepts whole numbers from 0 to max inclusive; 3.5 and -1 are refused. An absent value is
// refused too, so callers test optional members with Member first.
bool Integer(const JsonValue *v, double max, double *out) {
    if (!v || v->kind != JsonValue::NUMBER || v->number < 0 || v->number > max ||
        v->number != std::floor(v->number))
        return false;
    *out = v->number;
    return true;
}

// A list of points or point tuples of `width` coordinates each, appended to `out`.
bool Tuples(const JsonValue *v, size_t width, size_t maxCount, std::vector<float> *out) {
    if (!v)
        return true;
    if (v->kind != JsonValue::ARRAY || v->items.size() > maxCount)
        return false;
    // A flat list such as [1, 2, 3, 4] is refused; the coordinates must be grouped.
    if (!v->numbers.empty())
        return false;
    for (const JsonValue &t : v->items) {
        if (t.kind != JsonValue::ARRAY || !t.items.empty() || t.numbers.size() != width)
            return false;
        for (double c : t.numbers) {
            if (std::fabs(c) > MAX_COORD)
                return false;
            out->push_back((float)c);
        }
    }
    return true;
}

// Nine significant digits are enough for any float to read back unchanged.
std::string Num(double v) {
    char buf[40];
    snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}

// Turns the flat vertex list into one bracketed list per loop. A vertex with FLOOD_LOOP_END only
// closes the loop and is not printed itself: A, B, end, C, end becomes [[[A], [B]], [[C]]]. The
// brackets balance only if each loop has a vertex and ends with that marker.
std::string Loops(const std::vector<PathTraceVertex> &vertices) {
    std::string o = "[";
    bool open = false;
    for (const PathTraceVertex &v : vertices) {
        if (v.flags & FLOOD_LOOP_END) {
            o += "]";
            open = false;
            continue;
        }
        // Three cases: a further vertex of the same loop, the first vertex of a later loop, and
        // the very first vertex, when o is still the single opening bracket.
        o += open ? ", [" : (o.size() > 1 ? ", [[" : "[[");
        open = true;
        o += Num(v.pos.x) + ", " + Num(v.pos.y) + ", " + std::to_string(v.flags) + "]";
    }
    return o + "]";
}

}  // namespace

// Checks each field of the grid before the tracer sees it, then prints the segments. Output is
// gathered in one string and written at the end, so refused input prints nothing to stdout.
int MapElTrace(int argc, char **argv) {
    bool debug = false;
    const char *file = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "--debug"))
            debug = true;
        else if (!file && argv[i][0] != '-')
            file = argv[i];
        else
            file = nullptr, i = argc;
    }
    if (!file) {
        fputs("usage: vymapel trace GRID.json [--debug]\n", stderr);
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return Refuse(file, "cannot read");
    std::string bytes;
    char buf[65536];
    // The last read usually comes up short and fails, but gcount still reports its bytes, so they
    // are appended before the loop ends. Testing the size per block stops an oversized file soon
    // after the limit instead of loading all of it.
    while (in.read(buf, sizeof buf) || in.gcount()) {
        bytes.append(buf, (size_t)in.gcount());
        if (bytes.size() > MAX_FILE_BYTES)
            return Refuse(file, "too large");
    }
    JsonValue doc;
    CJsonReader reader(bytes.data(), bytes.data() + bytes.size());
    if (!reader.ReadDocument(&doc))
        return Refuse(file, "not JSON: " + reader.m_error);
    if (doc.kind != JsonValue::OBJECT)
        return Refuse(file, "expected an object");

    // Kept as doubles so that w * h is computed without integer overflow; with both sides at most
    // 8192 the product is exact.
    double w, h, flags = 0;
    if (!Integer(Member(doc, "w"), MAX_SIDE, &w) || !Integer(Member(doc, "h"), MAX_SIDE, &h))
        return Refuse(file, "\"w\" and \"h\" must be whole numbers up to 8192");
    if (w * h > MAX_SAMPLES)
        return Refuse(file, "more than 16777216 samples");
    if (Member(doc, "flags") && !Integer(Member(doc, "flags"), 4294967295.0, &flags))
        return Refuse(file, "\"flags\" must be a 32-bit unsigned number");
    const JsonValue *samples = Member(doc, "samples");
    // A list with mixed items has empty numbers, and the count must match exactly. A side of 0 is
    // allowed and then needs an empty list.
    if (!samples || samples->kind != JsonValue::ARRAY || !samples->items.empty() ||
        samples->numbers.size() != (size_t)(w * h))
        return Refuse(file, "\"samples\" must hold w * h numbers");
    std::vector<float> heights;
    heights.reserve(samples->numbers.size());
    for (double s : samples->numbers) {
        // The largest float is about 3.4e38, so this bound keeps the conversion below finite.
        if (std::fabs(s) > 3.0e38)
            return Refuse(file, "\"samples\" must hold w * h numbers");
        heights.push_back((float)s);
    }
    std::vector<float> corner;
    const JsonValue *cornerValue = Member(doc, "corner");
    JsonValue wrapped;
    // Wrapping the corner in a list of one lets Tuples apply its width and range checks. An absent
    // corner leaves the list empty, which Tuples accepts, so the size test after it catches that
    // case.
    wrapped.kind = JsonValue::ARRAY;
    if (cornerValue)
        wrapped.items.push_back(*cornerValue);
    if (!Tuples(&wrapped, 2, 1, &corner) || corner.size() != 2)
        return Refuse(file, "\"corner\" must be [left, top] within 1000000");
    // The grid runs right and down from the corner in steps of 96, with two cells to spare. A side
    // of 8192 reaches (8192 + 2) * 96 = 786624 units, so its left edge may be at most 213376.
    if (std::fabs(corner[0] + (w + 2) * 96) > MAX_COORD || std::fabs(corner[1] - (h + 2) * 96) > MAX_COORD)
        return Refuse(file, "the grid reaches beyond 1000000 units");
    std::vector<float> seeds, forced;
    if (!Tuples(Member(doc, "seeds"), 2, MAX_SEEDS, &seeds))
        return Refuse(file, "\"seeds\" must be up to 4096 [x, y] points within 1000000");
    if (!Tuples(Member(doc, "forced"), 4, MAX_FORCED, &forced))
        return Refuse(file, "\"forced\" must be [x0, y0, x1, y1] lines within 1000000");

    TArray<PathSegment> segments;
    // Stays null without --debug; the same pointer later decides whether the loops are printed.
    std::unique_ptr<PathTraceDebug> trace(debug ? new PathTraceDebug : nullptr);
    u32 flagsWord = (u32)flags;
    // The top byte of the flags goes in as its own argument and bit 0 as another: 0x02000001
    // passes 2 and 1. The forced count is in points, two per line, which is why four floats per
    // line are divided by 2.
    PathTraceOutlines(flagsWord >> 24, (unsigned)w, (unsigned)h, heights.data(), corner.data(),
                      flagsWord & 1, (unsigned)(seeds.size() / 2), seeds.data(),
                      (unsigned)(forced.size() / 2), forced.data(), &segments, trace.get());

    std::string o = "{\"segments\": [";
    for (unsigned i = 0; i < segments.Count(); ++i) {
        const PathSegment &s = segments[i];
        o += (i ? ", [" : "[") + Num(s.start.x) + ", " + Num(s.start.y) + ", " + Num(s.end.x) + ", " +
             Num(s.end.y) + "]";
    }
    o += "]";
    if (trace) {
        o += ", \"seeds\": [";
        // raw and simplified are read with the same index, one entry of each per seed.
        for (size_t i = 0; i < trace->raw.size(); ++i)
            o += std::string(i ? ", " : "") + "{\"raw\": " + Loops(trace->raw[i]) +
                 ", \"simplified\": " + Loops(trace->simplified[i]) + "}";
        o += "]";
    }
    o += "}\n";
    fwrite(o.data(), 1, o.size(), stdout);
    return 0;
}

// ---- the local build ---------------------------------------------------------------------------
// vymapel path-build IN.json -o OUT: the import of a stripped path payload made from IN.json's
//   "seeds" and "stored_checksum", reading "rect", "flags", map-0 walls ("segments", [x0, y0, x1,
//   y1] each, in place of the tracing) or a "terrain" grid ({"w", "h", "samples"} as trace takes
//   them), pathing "points" ([x, y, z, map, flags, portal, other]), forced-line "pairs" ([x0, y0,
//   x1, y1]), "prop_maps" (the prop of each path map) and "zones" ([x, y, r]); writes the bloated
//   payload and prints {"checksum", "mismatch"}.
// vymapel path-checksum IN.json: prints the checksum alone, for the content builder's tag 14.
// vymapel path-cuts IN.json: the segment intersection tree's cuts for "segments" inserted in order,
//   [[t, isNew]...] per segment with t exact (%.17g).
namespace {

// Everything the import callbacks hand out, already checked and converted by PathBuildCommand.
// Each forced line takes two consecutive entries in pairs, and w and h stay 0 without a terrain.
struct BuildScene {
    unsigned w = 0, h = 0;
    std::vector<float> samples;
    std::vector<PathPoint> points;
    std::vector<Coord2f> pairs;
    std::vector<u16> propMaps;
    std::vector<PathPlacement> zones;
};
// The callbacks are plain functions without a context argument of their own, so they reach the
// scene through this pointer. It must be set before PathImport runs.
BuildScene *s_scene;

// Stands in for the map data the import would otherwise ask for. The entries are matched to the
// members of PathImportCalls by position, so their order must not change. They ignore the object
// pointers they receive and answer from s_scene; the third adds nothing, so all points and pairs
// come from the second.
const PathImportCalls s_toolCalls = {
    [](ClientTerrain *, Coord2u *dims, TArray<float> *samples) {
        *dims = {s_scene->w, s_scene->h};
        for (float v : s_scene->samples)
            samples->Add(v);
    },
    [](CollisionElement *, TArray<PathPoint> *points, TArray<Coord2f> *pairs) {
        for (const PathPoint &p : s_scene->points)
            points->Add(p);
        for (const Coord2f &p : s_scene->pairs)
            pairs->Add(p);
    },
    [](Props *, TArray<PathPoint> *, TArray<Coord2f> *) {},
    [](Props *, unsigned *count) -> const u16 * {
        *count = (unsigned)s_scene->propMaps.size();
        // Hands out the scene's own storage without a copy, so propMaps must not change or go away
        // while the import runs.
        return s_scene->propMaps.data();
    },
    [](ZonesElement *, TArray<PathPlacement> *out) {
        for (const PathPlacement &p : s_scene->zones)
            out->Add(p);
    },
};

// Loads and parses a file for the path commands. On failure it returns false with the reason in
// why, and the caller adds the file name; on success the root is known to be an object.
bool ReadJsonFile(const char *file, JsonValue *doc, std::string *why) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return *why = "cannot read", false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > MAX_FILE_BYTES)
        return *why = "too large", false;
    CJsonReader reader(bytes.data(), bytes.data() + bytes.size());
    if (!reader.ReadDocument(doc))
        return *why = "not JSON: " + reader.m_error, false;
    if (doc->kind != JsonValue::OBJECT)
        return *why = "expected an object", false;
    return true;
}

// Inserts the segments one by one and prints the cuts each insertion reports. The result depends
// on the order, since every segment meets the tree built from those before it.
int PathCuts(const char *file) {
    JsonValue doc;
    std::string why;
    if (!ReadJsonFile(file, &doc, &why))
        return Refuse(file, why);
    std::vector<float> unused;
    const JsonValue *segs = Member(doc, "segments");
    if (!segs || segs->kind != JsonValue::ARRAY || !segs->numbers.empty())
        return Refuse(file, "\"segments\" must be [x0, y0, x1, y1] lines");
    PathBspTree *tree = PathBspCreate();
    std::string o = "{\"cuts\": [";
    bool first = true;
    for (const JsonValue &t : segs->items) {
        // Coordinates are read straight from the doubles, not through Tuples, which would round
        // them to float and change the exact cut values.
        if (t.kind != JsonValue::ARRAY || t.numbers.size() != 4) {
            PathBspDestroy(tree);
            return Refuse(file, "\"segments\" must be [x0, y0, x1, y1] lines");
        }
        PathSegment s{};
        PathPointD a = {t.numbers[0], t.numbers[1]}, b = {t.numbers[2], t.numbers[3]};
        // Puts each segment in one direction whichever way it was written: start has the larger y
        // or, at equal y, the larger x. (0, 0) to (0, 10) is swapped, giving start (0, 10) and
        // vector (0, -10).
        if (b.y > a.y || (b.y == a.y && b.x > a.x))
            std::swap(a, b);
        s.start = a;
        s.end = b;
        s.vector = {b.x - a.x, b.y - a.y};
        s.portal = -1;
        const PathCut *cuts = nullptr;
        PathSegment clipped;
        // A segment of zero length has no direction and is not inserted. It still prints an empty
        // list, so the output keeps one entry per input segment.
        unsigned n = (a.x == b.x && a.y == b.y) ? 0 : PathBspInsert(tree, s, &cuts, &clipped);
        o += first ? "[" : ", [";
        first = false;
        for (unsigned i = 0; i < n; ++i) {
            char buf[64];
            snprintf(buf, sizeof buf, "%s[%.17g, %u]", i ? ", " : "", cuts[i].t, cuts[i].isNew);
            o += buf;
        }
        o += "]";
    }
    PathBspDestroy(tree);
    o += "]}\n";
    fwrite(o.data(), 1, o.size(), stdout);
    return 0;
}

// Builds the scene and a small stripped payload from the JSON, runs PathImport on them with the
// tool's callbacks, and prints the result. With checksumOnly set nothing is written to disk, and
// outFile may be null.
int PathBuildCommand(bool checksumOnly, const char *file, const char *outFile) {
    JsonValue doc;
    std::string why;
    if (!ReadJsonFile(file, &doc, &why))
        return Refuse(file, why);
    BuildScene scene;
    std::vector<float> rect;
    // The rectangle is optional; if absent, rect stays empty and is derived from the terrain
    // further down.
    if (const JsonValue *r = Member(doc, "rect")) {
        if (r->kind != JsonValue::ARRAY || r->numbers.size() != 4)
            return Refuse(file, "\"rect\" must be [x0, y0, x1, y1]");
        for (double v : r->numbers) {
            if (std::fabs(v) > MAX_COORD)
                return Refuse(file, "\"rect\" must be [x0, y0, x1, y1]");
            rect.push_back((float)v);
        }
    }
    double flags = 0, stored = 0;
    if (Member(doc, "flags") && !Integer(Member(doc, "flags"), 4294967295.0, &flags))
        return Refuse(file, "\"flags\" must be a 32-bit unsigned number");
    if (Member(doc, "stored_checksum") &&
        !Integer(Member(doc, "stored_checksum"), 4294967295.0, &stored))
        return Refuse(file, "\"stored_checksum\" must be a 32-bit unsigned number");
    std::vector<float> seeds, walls, points, pairs, zones;
    if (!Tuples(Member(doc, "seeds"), 2, 65535, &seeds))
        return Refuse(file, "\"seeds\" must be up to 65535 [x, y] points");
    if (!Tuples(Member(doc, "segments"), 4, MAX_FORCED, &walls))
        return Refuse(file, "\"segments\" must be [x0, y0, x1, y1] lines");
    if (!Tuples(Member(doc, "points"), 7, MAX_FORCED, &points))
        return Refuse(file, "\"points\" must be [x, y, z, map, flags, portal, other] records");
    if (!Tuples(Member(doc, "pairs"), 4, MAX_FORCED, &pairs))
        return Refuse(file, "\"pairs\" must be [x0, y0, x1, y1] lines");
    if (!Tuples(Member(doc, "zones"), 3, MAX_FORCED, &zones))
        return Refuse(file, "\"zones\" must be [x, y, r] circles");
    if (const JsonValue *pm = Member(doc, "prop_maps")) {
        if (pm->kind != JsonValue::ARRAY || !pm->items.empty() || pm->numbers.size() > 65535)
            return Refuse(file, "\"prop_maps\" must be up to 65535 prop indexes");
        for (double v : pm->numbers) {
            // Checked before the cast, so each index fits u16 without wrapping or losing a
            // fraction.
            if (v < 0 || v > 65535 || v != std::floor(v))
                return Refuse(file, "\"prop_maps\" must be up to 65535 prop indexes");
            scene.propMaps.push_back((u16)v);
        }
    }
    if (const JsonValue *t = Member(doc, "terrain")) {
        double w, h;
        const JsonValue *samples = t->kind == JsonValue::OBJECT ? Member(*t, "samples") : nullptr;
        // The order matters: w and h are multiplied only after both have been read. A terrain that
        // is not an object has no members, so it already fails at w.
        if (!Integer(Member(*t, "w"), MAX_SIDE, &w) || !Integer(Member(*t, "h"), MAX_SIDE, &h) ||
            w * h > MAX_SAMPLES || !samples || samples->kind != JsonValue::ARRAY ||
            samples->numbers.size() != (size_t)(w * h))
            return Refuse(file, "\"terrain\" must be {\"w\", \"h\", \"samples\"} as trace takes it");
        scene.w = (unsigned)w;
        scene.h = (unsigned)h;
        for (double v : samples->numbers)
            scene.samples.push_back(std::fabs(v) > 3.0e38 ? 0.0f : (float)v);
    }
    // Each wall becomes two consecutive points, and the flag on the second keeps it from opening a
    // wall of its own. Map and z stay 0 from the initializer. The walls go in ahead of the
    // explicit points.
    for (size_t i = 0; i + 3 < walls.size(); i += 4) {
        PathPoint a{}, b{};
        a.x = walls[i];
        a.y = walls[i + 1];
        b.x = walls[i + 2];
        b.y = walls[i + 3];
        b.flags = PATH_POINT_NO_START;
        scene.points.push_back(a);
        scene.points.push_back(b);
    }
    for (size_t i = 0; i + 6 < points.size(); i += 7) {
        PathPoint p{};
        p.x = points[i];
        p.y = points[i + 1];
        p.z = points[i + 2];
        // Map, portal and other must fit u16, so they are checked before the casts. Flags only
        // needs a lower bound, because Tuples has already refused anything above MAX_COORD.
        if (points[i + 3] < 0 || points[i + 3] > 65535 || points[i + 4] < 0 || points[i + 5] < 0 ||
            points[i + 5] > 65535 || points[i + 6] < 0 || points[i + 6] > 65535)
            return Refuse(file, "\"points\" must be [x, y, z, map, flags, portal, other] records");
        p.map = (u16)points[i + 3];
        p.flags = (u32)points[i + 4];
        p.portalId = (u16)points[i + 5];
        p.otherMap = (u16)points[i + 6];
        scene.points.push_back(p);
    }
    // Splits each line into its two end points, kept next to each other.
    for (size_t i = 0; i + 3 < pairs.size(); i += 4) {
        scene.pairs.push_back({pairs[i], pairs[i + 1]});
        scene.pairs.push_back({pairs[i + 2], pairs[i + 3]});
    }
    for (size_t i = 0; i + 2 < zones.size(); i += 3)
        scene.zones.push_back({zones[i], zones[i + 1], zones[i + 2]});
    // Without a rect the area starts at the origin and covers the terrain at 96 units per sample:
    // 32 by 32 samples give {0, 0, 3072, 3072}. With no terrain either, it is all zeros.
    if (rect.size() != 4)
        rect = {0, 0, (float)(scene.w * 96.0), (float)(scene.h * 96.0)};

    TArray<u8> strip;
    // The four writes append to the same buffer, so their order is the layout of the payload; the
    // end record has to come last.
    PathWriteHeader(MAP_STAGE_STRIP, 1, &strip);
    PathWriteSeeds(MAP_STAGE_STRIP, (unsigned)(seeds.size() / 2), seeds.data(), &strip);
    PathWriteChecksum(MAP_STAGE_STRIP, (u32)stored, 0, &strip);
    PathWriteEnd(MAP_STAGE_STRIP, &strip);

    // The scene and the callbacks must both be in place before PathImport, which pulls the map
    // data through them. scene is a local, so it outlives the call.
    s_scene = &scene;
    PathSetImportCalls(&s_toolCalls);
    TArray<u8> out;
    PathImportResult result{};
    u32 flagsWord = (u32)flags;
    BOOL ok = PathImport(flagsWord >> 24, rect.data(), flagsWord, strip.Count(), strip.Ptr(),
                         nullptr, nullptr, nullptr, nullptr, nullptr, &out, &result);
    // Removed before ok is tested, so a failed build does not leave the callbacks installed.
    PathSetImportCalls(nullptr);
    if (!ok)
        return Refuse(file, "the path build failed");
    char buf[96];
    if (checksumOnly) {
        snprintf(buf, sizeof buf, "%u\n", result.checksum);
    } else {
        // Opened only after the import succeeded, so a failed build does not truncate an existing
        // file. A failed open shows up in the write test below.
        std::ofstream o(outFile, std::ios::binary | std::ios::trunc);
        if (!o.write((const char *)out.Ptr(), out.Count()) || !o.flush())
            return Refuse(outFile, "cannot write");
        // Formatted after the write test, so the JSON line on stdout also means that the file was
        // written.
        snprintf(buf, sizeof buf, "{\"checksum\": %u, \"mismatch\": %u}\n", result.checksum,
                 result.mismatch);
    }
    fputs(buf, stdout);
    return 0;
}

}  // namespace

// Needs argv[1] to be present. Each command demands its exact argument count, so a known command
// with missing or extra arguments falls through to the usage text and returns 2.
int MapElPathBuild(int argc, char **argv) {
    std::string command = argv[1];
    if (command == "path-cuts" && argc == 3)
        return PathCuts(argv[2]);
    if (command == "path-checksum" && argc == 3)
        return PathBuildCommand(true, argv[2], nullptr);
    if (command == "path-build" && argc == 5 && !strcmp(argv[3], "-o"))
        return PathBuildCommand(false, argv[2], argv[4]);
    fputs("usage: vymapel path-build IN.json -o OUT\n"
          "       vymapel path-checksum IN.json\n"
          "       vymapel path-cuts IN.json\n",
          stderr);
    return 2;
}
