// vymapel's sight commands:
//   vymapel sight-build IN.json -o OUT    builds the bloated sight chunk of a scene:
//     {"rect": [x0, y0, x1, y1], "models": {name: [{"flags": F, "planes": [[nx, ny, nz, d], ...]},
//      ...]}, "placements": [{"model": name, "position": [x, y, z], "forward": [0, 1, 0],
//      "up": [0, 0, -1], "scale": 1, "flags": 0, "key": K}, ...]} (forward ... key optional)
//   vymapel sight-query CHUNK x0 y0 z0 x1 y1 z1 [--mask M] [--radius R] [--state KEY:VALUE]...
//                                          -> {"blocked": B, "fraction": F}
//   vymapel sight-corners IN.json          the corners of each solid of each model, as JSON
// Exit 0 done, 1 refused input, 2 usage. The log goes to stderr.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Map/Sight/Sight.h"

namespace {

// The root value has depth 0 and Read refuses anything above this limit, which also bounds its
// recursion on the stack. The deepest list the build needs, one plane of a solid, sits at depth 5:
// document, models, list of solids, solid, planes, plane.
constexpr int MAX_DEPTH = 16;
constexpr size_t MAX_FILE_BYTES = 256u << 20;

// One parsed value; kind tells which field counts. A BOOL keeps 1 or 0 in number, and NUL is both
// JSON null and the state of a value not yet read. An empty list leaves numbers and items both
// empty, so code that wants a list of objects refuses on non-empty numbers and still lets []
// through.
struct JsonValue {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    double number = 0;
    std::string text;
    // An array of numbers only keeps them in `numbers`; any other array keeps `items`.
    std::vector<double> numbers;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
};

// Recursive descent parser over the bytes from p to end. It keeps only the two pointers, so the
// buffer must outlive it. Each step moves m_p forward and returns false after Fail, and callers
// hand that false straight up; the output value is then half filled and must not be used.
class CJsonReader {
public:
    CJsonReader(const char *p, const char *end) : m_p(p), m_end(end) {}

    // Only whitespace may follow the root value, so two documents in a row are refused as trailing
    // data.
    bool ReadDocument(JsonValue *out) {
        if (!Read(out, 0))
            return false;
        Space();
        return m_p == m_end || Fail("trailing data");
    }

    // Holds the first failure only, and is empty as long as nothing failed.
    std::string m_error;

private:
    // Returns false so that a caller can report and leave in one statement. An error already
    // recorded is kept, since the first one is closest to the cause.
    bool Fail(const char *what) {
        if (m_error.empty())
            m_error = what;
        return false;
    }
    void Space() {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    // The length is compared before memcmp, so a file that ends in "tru" fails here and is not
    // read past its end. What follows the word is left to the caller: "truex" matches, then fails
    // where a comma, a bracket or the end is expected.
    bool Literal(const char *word) {
        size_t n = strlen(word);
        if ((size_t)(m_end - m_p) < n || memcmp(m_p, word, n))
            return Fail("unknown literal");
        m_p += n;
        return true;
    }
    // Expects m_p on the opening quote and leaves it after the closing one. Characters are
    // appended to out, and bytes outside escapes are copied unchanged, so UTF-8 text passes
    // through.
    bool ReadString(std::string *out) {
        ++m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p == '\\') {
                // A backslash as the last byte stops the loop with m_p at the end, which the test
                // below reports as an unterminated string.
                if (++m_p == m_end)
                    break;
                char c = *m_p;
                if (c == 'u')
                    return Fail("escapes in strings are not supported");
                // n and t become newline and tab; a quote, backslash or slash after the backslash
                // stands for itself.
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
    // Collects the whole run of characters that can occur in a number, then demands that strtod
    // uses all of it. "1-2" is taken as one run, strtod stops at the minus, and the value is
    // refused instead of being read as 1.
    bool ReadNumber(double *out) {
        const char *start = m_p;
        while (m_p < m_end && strchr("+-0123456789.eE", *m_p))
            ++m_p;
        // strtod needs a terminated string, and the input buffer is only delimited by m_end, so
        // the run is copied first.
        std::string s(start, m_p);
        char *end = nullptr;
        *out = strtod(s.c_str(), &end);
        if (s.empty() || *end)
            return Fail("bad number");
        // A literal such as 1e999 overflows to infinity in strtod and is refused here, so later
        // range checks deal with finite values only.
        if (!std::isfinite(*out))
            return Fail("number out of range");
        return true;
    }
    // Reads one value of any kind at m_p, choosing by its first character, and calls itself for
    // members and list items one level deeper. out is expected to be freshly constructed, because
    // the fields that do not belong to the kind are not reset.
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
            // Each round reads one key, colon and value. After a comma the loop demands another
            // key, so {"a": 1,} is refused.
            for (;;) {
                Space();
                if (m_p == m_end || *m_p != '"')
                    return Fail("expected a key");
                std::string key;
                if (!ReadString(&key))
                    return false;
                Space();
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
                // e and E are left out here, unlike in ReadNumber, because they can only occur
                // inside a number.
                bool isNumber = m_p < m_end && strchr("+-0123456789.", *m_p);
                // Long coordinate lists stay as plain doubles, which costs far less memory than a
                // JsonValue each. This path also skips the depth check, as it does not recurse.
                if (isNumber && out->items.empty()) {
                    out->numbers.emplace_back();
                    if (!ReadNumber(&out->numbers.back()))
                        return false;
                } else {
                    // The first item that is not a number turns the list into items: for [1, 2,
                    // "a"] the numbers 1 and 2 move over as NUMBER values, numbers is emptied, and
                    // "a" follows as the third item. The order is kept, and later numbers go to
                    // items as well because it is no longer empty.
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
        // Whatever matched nothing above is tried as a number, so a stray letter or a closing
        // bracket after a comma ends as "bad number".
        out->kind = JsonValue::NUMBER;
        return ReadNumber(&out->number);
    }

    const char *m_p;
    const char *m_end;
};

// The solids of one model, with flags and counts running in parallel, one entry per solid. The
// planes of all solids lie end to end: with counts {6, 4}, the second solid owns planes 6 to 9.
struct ToolModel {
    std::vector<u32> flags;
    std::vector<u32> counts;
    std::vector<ModelPlane> planes;
};
// Filled by ReadModels, then read by Corners or, during SightImport, by ToolReadSolids. It is
// global because the callback receives nothing but a model name.
std::map<std::u16string, ToolModel> s_models;

// The callback that SightImport uses to get the solids of a model. It appends to the three arrays
// and leaves them untouched when the name is not in s_models.
BOOL ToolReadSolids(const char16_t *name, TArray<u32> *flags, TArray<u32> *planeCounts,
                    TArray<ModelPlane> *planes) {
    auto found = s_models.find(name);
    if (found == s_models.end())
        return FALSE;
    flags->AddN(found->second.flags.data(), (unsigned)found->second.flags.size());
    planeCounts->AddN(found->second.counts.data(), (unsigned)found->second.counts.size());
    planes->AddN(found->second.planes.data(), (unsigned)found->second.planes.size());
    return TRUE;
}

int SightUsage() {
    fputs("usage: vymapel sight-build IN.json -o OUT\n"
          "       vymapel sight-query CHUNK x0 y0 z0 x1 y1 z1 [--mask M] [--radius R]"
          " [--state KEY:VALUE]...\n"
          "       vymapel sight-corners IN.json\n",
          stderr);
    return 2;
}

// Returns the exit code for refused input, so callers can report and leave in one statement.
int SightRefuse(const char *file, const std::string &why) {
    fprintf(stderr, "vymapel: %s: %s\n", file, why.c_str());
    return 1;
}

// Reads the whole file before it tests the size, and a file over the limit gives the same FALSE as
// one that cannot be opened.
BOOL ReadFile(const char *path, std::string *out) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return FALSE;
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return out->size() <= MAX_FILE_BYTES;
}

std::u16string U16(const std::string &utf8) {
    // UTF-16 never needs more units than UTF-8 needs bytes (a four-byte sequence becomes two
    // units), so the byte count plus one for the terminator is enough.
    std::vector<char16_t> units(utf8.size() + 1);
    StrFromUtf8(units.data(), utf8.c_str(), (unsigned)units.size());
    return units.data();
}

// Returns null for an absent key, and also for a value that is not an object, since its members
// are empty. The pointer belongs to obj.
const JsonValue *Get(const JsonValue &obj, const char *key) {
    auto it = obj.members.find(key);
    return it == obj.members.end() ? nullptr : &it->second;
}

// A list of n numbers (an absent value keeps the defaults).
bool Numbers(const JsonValue *v, size_t n, float *out) {
    if (!v)
        return true;
    // A list with any other kind of item has empty numbers, so the count test refuses it too.
    if (v->kind != JsonValue::ARRAY || v->numbers.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        out[i] = (float)v->numbers[i];
    return true;
}

// An absent value succeeds and leaves *out alone, so the caller must set the default first. Both
// limits are allowed, and a double holds every 32-bit integer exactly, so 0xFFFFFFFF arrives
// intact.
bool Number(const JsonValue *v, double lo, double hi, double *out) {
    if (!v)
        return true;
    if (v->kind != JsonValue::NUMBER || !(v->number >= lo && v->number <= hi))
        return false;
    *out = v->number;
    return true;
}

// Moves the "models" object into s_models and returns an error text, empty on success. A model is
// stored only after all its solids have passed.
std::string ReadModels(const JsonValue &doc) {
    const JsonValue *models = Get(doc, "models");
    if (!models || models->kind != JsonValue::OBJECT)
        return "\"models\" must be an object";
    for (const auto &[name, solids] : models->members) {
        ToolModel model;
        if (solids.kind != JsonValue::ARRAY || !solids.numbers.empty())
            return "model " + name + ": a list of solids expected";
        for (const JsonValue &solid : solids.items) {
            double flags = 0;
            if (solid.kind != JsonValue::OBJECT || !Number(Get(solid, "flags"), 0, 0xFFFFFFFF, &flags))
                return "model " + name + ": bad solid";
            const JsonValue *planes = Get(solid, "planes");
            if (!planes || planes->kind != JsonValue::ARRAY || !planes->numbers.empty())
                return "model " + name + ": \"planes\" must be a list of [nx, ny, nz, d]";
            for (const JsonValue &plane : planes->items) {
                float p[4];
                // The pointer is never null here, so the rule for absent values does not apply and
                // success means that p is filled.
                if (!Numbers(&plane, 4, p))
                    return "model " + name + ": a plane is four numbers";
                model.planes.push_back({p[0], p[1], p[2], p[3]});
            }
            model.flags.push_back((u32)flags);
            model.counts.push_back((u32)planes->items.size());
        }
        s_models[U16(name)] = model;
    }
    return "";
}

// Formats the corners that SightSolidCorners finds for each solid. Models come out in the order of
// the map, sorted by name, not in the order of the input.
std::string Corners() {
    std::string o = "{";
    bool firstModel = true;
    for (const auto &[name, model] : s_models) {
        std::string utf8(name.begin(), name.end());
        o += std::string(firstModel ? "" : ", ") + "\"" + utf8 + "\": [";
        firstModel = false;
        size_t first = 0;
        for (size_t s = 0; s < model.counts.size(); ++s) {
            TArray<Coord3f> corners;
            SightSolidCorners(model.counts[s], model.planes.data() + first, &corners);
            // Steps to the next solid's planes; skipping this would give every solid the planes of
            // the first.
            first += model.counts[s];
            o += s ? ", [" : "[";
            for (unsigned c = 0; c < corners.Count(); ++c) {
                char buf[128];
                snprintf(buf, sizeof buf, "%s[%.9g, %.9g, %.9g]", c ? ", " : "",
                         (double)corners[c].x, (double)corners[c].y, (double)corners[c].z);
                o += buf;
            }
            o += "]";
        }
        o += "]";
    }
    return o + "}";
}

// Serves both sight-build and sight-corners: parse, fill s_models, then either print corners or
// gather the placements and run SightImport. With cornersOnly set it returns before rect,
// placements and outPath are touched, so outPath may be null then.
int Build(const char *in, const char *outPath, bool cornersOnly) {
    std::string text;
    if (!ReadFile(in, &text))
        return SightRefuse(in, "cannot read");
    JsonValue doc;
    CJsonReader reader(text.data(), text.data() + text.size());
    if (!reader.ReadDocument(&doc))
        return SightRefuse(in, reader.m_error);
    if (doc.kind != JsonValue::OBJECT)
        return SightRefuse(in, "an object expected");
    std::string error = ReadModels(doc);
    if (!error.empty())
        return SightRefuse(in, error);
    if (cornersOnly) {
        puts(Corners().c_str());
        return 0;
    }
    float rect[4];
    // Numbers accepts an absent value, so a required one needs the separate Get test; otherwise
    // rect would be used uninitialized.
    if (!Get(doc, "rect") || !Numbers(Get(doc, "rect"), 4, rect))
        return SightRefuse(in, "\"rect\" must be [x0, y0, x1, y1]");
    const JsonValue *list = Get(doc, "placements");
    if (!list || list->kind != JsonValue::ARRAY || !list->numbers.empty())
        return SightRefuse(in, "\"placements\" must be a list of objects");
    // Owns the converted names that the placements point to, so it must live until SightImport has
    // returned.
    std::vector<std::u16string> names(list->items.size());
    std::vector<SightPlacementIn> placements;
    for (size_t i = 0; i < list->items.size(); ++i) {
        const JsonValue &p = list->items[i];
        const JsonValue *model = p.kind == JsonValue::OBJECT ? Get(p, "model") : nullptr;
        if (!model || model->kind != JsonValue::STRING)
            return SightRefuse(in, "placement " + std::to_string(i) + ": \"model\" missing");
        names[i] = U16(model->text);
        // These defaults stay in force for each optional member the placement leaves out.
        float position[3] = {0, 0, 0}, forward[3] = {0, 1, 0}, up[3] = {0, 0, -1};
        double scale = 1, flags = 0, key = SIGHT_NO_KEY;
        if (!Get(p, "position") || !Numbers(Get(p, "position"), 3, position) ||
            !Numbers(Get(p, "forward"), 3, forward) || !Numbers(Get(p, "up"), 3, up) ||
            !Number(Get(p, "scale"), -1e6, 1e6, &scale) ||
            !Number(Get(p, "flags"), 0, 0xFFFFFFFF, &flags) ||
            !Number(Get(p, "key"), 0, 0xFFFFFFFF, &key))
            return SightRefuse(in, "placement " + std::to_string(i) + ": bad values");
        placements.push_back({nullptr, {position[0], position[1], position[2]},
                              {forward[0], forward[1], forward[2]}, {up[0], up[1], up[2]},
                              (float)scale, (u32)flags, (u32)key});
    }
    // The name pointers are filled in only once every string in names has its final value.
    for (size_t i = 0; i < placements.size(); ++i)
        placements[i].modelName = names[i].c_str();
    const u8 strip[9] = {0x54, 0x48, 0x47, 0x53, 2, 0, 0, 0, 0xFF};
    const Rect2f r{rect[0], rect[1], rect[2], rect[3]};
    static const SightModelCalls calls = {ToolReadSolids};
    SightSetModelCalls(&calls);
    TArray<u8> out;
    BOOL ok = SightImport(&r, (unsigned)placements.size(), placements.data(), 0, nullptr,
                          sizeof strip, strip, &out);
    // Cleared before ok is looked at, so the callback is uninstalled on failure as well as on
    // success.
    SightSetModelCalls(nullptr);
    if (!ok)
        return SightRefuse(in, "the build failed");
    std::ofstream file(outPath, std::ios::binary);
    file.write((const char *)out.Ptr(), out.Count());
    // A failed open or write leaves the stream in a failed state, so this one test covers both.
    // The file is opened only after a successful build, so a refused input leaves an existing
    // output as it was.
    if (!file.flush())
        return SightRefuse(outPath, "cannot write");
    return 0;
}

bool ParseNumber(const char *s, float *out) {
    char *end = nullptr;
    *out = strtof(s, &end);
    // Refuses an empty argument, trailing characters as in "1.5x", and infinity or NaN.
    return end != s && !*end && std::isfinite(*out);
}

bool ParseU32(const char *s, u32 *out) {
    char *end = nullptr;
    // Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, and "010" gives 8.
    unsigned long long v = strtoull(s, &end, 0);
    // strtoull accepts a minus sign and wraps the value, so the sign is tested on its own. A value
    // too large even for 64 bits comes back as the maximum and fails the 32-bit limit.
    if (end == s || *end || s[0] == '-' || v > 0xFFFFFFFFull)
        return false;
    *out = (u32)v;
    return true;
}

// Options and coordinates may be mixed in any order after the chunk path. All arguments are parsed
// before the chunk is read, so a usage error is reported even when the file is missing.
int Query(int argc, char **argv) {
    std::vector<const char *> args;
    u32 mask = 0;
    float radius = 0;
    std::vector<std::pair<u32, u32>> states;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--mask" && i + 1 < argc) {
            if (!ParseU32(argv[++i], &mask))
                return SightUsage();
        } else if (a == "--radius" && i + 1 < argc) {
            if (!ParseNumber(argv[++i], &radius))
                return SightUsage();
        } else if (a == "--state" && i + 1 < argc) {
            std::string kv = argv[++i];
            size_t colon = kv.find(':');
            u32 key, value;
            if (colon == std::string::npos || !ParseU32(kv.substr(0, colon).c_str(), &key) ||
                !ParseU32(kv.substr(colon + 1).c_str(), &value))
                return SightUsage();
            states.push_back({key, value});
        } else if (a.rfind("--", 0) == 0) {
            return SightUsage();
        } else {
            args.push_back(argv[i]);
        }
    }
    float v[6];
    // Six coordinates also guarantee that argv[2], used below, exists.
    if (args.size() != 6)
        return SightUsage();
    for (int i = 0; i < 6; ++i)
        if (!ParseNumber(args[i], &v[i]))
            return SightUsage();
    std::string chunk;
    if (!ReadFile(argv[2], &chunk))
        return SightRefuse(argv[2], "cannot read");
    const Rect2f rect{0, 0, 0, 0};
    SightState *sight = SightBloat(&rect, (u32)chunk.size(), chunk.data());
    if (!sight)
        return SightRefuse(argv[2], "not a loadable sight chunk");
    // Applied in command-line order and before the query, so that the line is tested against the
    // requested states.
    for (const auto &[key, value] : states)
        SightSetSolidEnabled(sight, key, value);
    const Coord3f from{v[0], v[1], v[2]}, to{v[3], v[4], v[5]};
    float fraction = 1;
    BOOL blocked = SightQueryLine(sight, &from, &to, mask, &fraction, radius);
    printf("{\"blocked\": %s, \"fraction\": %.9g}\n", blocked ? "true" : "false",
           (double)fraction);
    SightDestroy(sight);
    return 0;
}

}  // namespace

// Needs argv[1] to be present. The argument counts include the program and the command, so
// sight-build takes exactly 5.
int VyMapElSight(int argc, char **argv) {
    std::string command = argv[1];
    if (command == "sight-build") {
        if (argc != 5 || strcmp(argv[3], "-o"))
            return SightUsage();
        return Build(argv[2], argv[4], false);
    }
    if (command == "sight-corners") {
        if (argc != 3)
            return SightUsage();
        return Build(argv[2], nullptr, true);
    }
    if (command == "sight-query")
        return Query(argc, argv);
    return SightUsage();
}
