// vymapel's props commands:
//   vymapel props-bloat STRIPPED NAMES.txt -o OUT   bloats a stripped props payload
//   vymapel props-dump BLOATED NAMES.txt [--rect x0,y0,x1,y1]
//                                                   imports it (keeping the pathing data) as JSON
// NAMES.txt holds the map's file names one a line (UTF-8). Exit 0 done, 1 refused input, 2 usage.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Map/Props/Props.h"

namespace {

int PropsUsage() {
    fputs("usage: vymapel props-bloat STRIPPED NAMES.txt -o OUT\n"
          "       vymapel props-dump BLOATED NAMES.txt [--rect x0,y0,x1,y1]\n",
          stderr);
    return 2;
}

// Binary mode keeps the bytes exactly as stored, which the payload needs. It also leaves carriage
// returns in the names file for ReadNames to strip.
BOOL ReadAll(const char *path, std::string *out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "vymapel: cannot read %s\n", path);
        return FALSE;
    }
    out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return TRUE;
}

// The packed list: each line's name and its terminator, then the empty name.
BOOL ReadNames(const char *path, std::u16string *names) {
    std::string text;
    if (!ReadAll(path, &text))
        return FALSE;
    names->clear();
    size_t start = 0;
    // Accepts LF and CRLF endings, and a last line without a newline. For example "ab", CRLF, a
    // blank line and "c" become ab, 0, c, 0, 0.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        // An empty name marks the end of the packed list, so keeping a blank line would cut off
        // every name after it.
        if (line.empty())
            continue;
        // UTF-8 never needs fewer bytes than UTF-16 needs units, so the byte length plus one for
        // the terminator is enough room.
        std::vector<char16_t> units(line.size() + 1);
        StrFromUtf8(units.data(), line.c_str(), (unsigned)units.size());
        *names += units.data();
        names->push_back(0);
    }
    // The extra zero is the empty name that closes the list. An empty file gives this zero alone.
    names->push_back(0);
    return TRUE;
}

// Nine significant digits are enough to restore any finite float. Whole numbers keep no decimal
// point here, so 3 prints as "3".
std::string F(float v) {
    char buffer[32];
    snprintf(buffer, sizeof buffer, "%.9g", (double)v);
    return buffer;
}

// Reads n floats lying next to each other in memory. Callers below also pass the address of an x
// member with n of 2, which relies on y following it directly.
std::string Vec(const float *v, unsigned n) {
    std::string s = "[";
    for (unsigned i = 0; i < n; ++i)
        s += (i ? ", " : "") + F(v[i]);
    return s + "]";
}

// Writes props first, then the pathing data read back through two further calls, all gathered in
// one string. The props must have been imported with their pathing data kept, or the later
// sections have nothing to draw on.
void Dump(Props *props, unsigned version) {
    std::string o = "{\"version\": " + std::to_string(version) + ", \"props\": [";
    for (unsigned i = 0; i < PropsGetCount(props); ++i) {
        PropsPropInfo info;
        if (!PropsGetPropInfo(props, i, &info))
            continue;
        o += i ? ",\n  " : "\n  ";
        o += "{\"file\": " + std::to_string(info.fileIndex) + ", \"position\": " + Vec(info.position, 3) +
             ", \"up\": " + Vec(info.up, 3) + ", \"forward\": " + Vec(info.forward, 3) +
             ", \"scale\": " + F(info.scale) + ", \"radius\": " + F(info.radius) +
             ", \"flags\": " + std::to_string(info.flags) + ", \"footprint\": [";
        for (u32 k = 0; k < info.footprintCount; ++k)
            o += (k ? ", " : "") + Vec(&info.footprint[k].x, 2);
        // The PROPS_NO_PROP marker becomes null, so a reader does not take it for a real id.
        o += "], \"id\": " + (info.id == PROPS_NO_PROP ? std::string("null") : std::to_string(info.id)) + "}";
    }
    TArray<PathPoint> points;
    TArray<Coord2f> portals;
    // One call fills both arrays, though the portals are printed only after the path map table.
    PropsGetPathingPoints(props, &points, &portals);
    o += "],\n \"points\": [";
    for (unsigned i = 0; i < points.Count(); ++i) {
        const PathPoint &p = points[i];
        // Each point is a bare array of seven values, so readers depend on this order: x, y, z,
        // map, flags, portalId, otherMap.
        o += (i ? ", " : "") + std::string("[") + F(p.x) + ", " + F(p.y) + ", " + F(p.z) + ", " +
             std::to_string(p.map) + ", " + std::to_string(p.flags) + ", " +
             std::to_string(p.portalId) + ", " + std::to_string(p.otherMap) + "]";
    }
    unsigned count = 0;
    // The table's length comes back through count, and the loop below relies on it. The pointer is
    // used while props is alive and is not freed here.
    const u16 *table = PropsGetPathMapProps(props, &count);
    o += "],\n \"pathMaps\": [";
    for (unsigned i = 0; i < count; ++i)
        o += (i ? ", " : "") + std::to_string(table[i]);
    o += "],\n \"portals\": [";
    for (unsigned i = 0; i < portals.Count(); ++i)
        o += (i ? ", " : "") + Vec(&portals[i].x, 2);
    puts((o + "]}").c_str());
}

}  // namespace

// Parses the arguments, reads both input files whole, then either bloats the payload into a new
// file or imports it and prints it as JSON. The names are read for both commands, since each hands
// them to the engine with the payload. Returns the process exit code.
int VyMapElProps(int argc, char **argv) {
    std::string command = argv[1];
    std::vector<const char *> args;
    const char *out = nullptr;
    // The largest rectangle the props partition holds, around the origin.
    Rect2f rect = {-254 * 768.0f, -254 * 768.0f, 254 * 768.0f, 254 * 768.0f};
    // Starts right after the command name, so the payload and names paths are the two plain
    // arguments and options may stand anywhere among them.
    for (int i = 2; i < argc; ++i) {
        if (!strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
        } else if (!strcmp(argv[i], "--rect") && i + 1 < argc) {
            // Replaces the default square, which reaches from -195072 to 195072 on both axes, 254
            // times 768 being 195072.
            if (sscanf(argv[++i], "%f,%f,%f,%f", &rect.x0, &rect.y0, &rect.x1, &rect.y1) != 4)
                return PropsUsage();
        } else if (argv[i][0] == '-' && argv[i][1] == '-') {
            return PropsUsage();
        } else {
            args.push_back(argv[i]);
        }
    }
    // The comparison of two truth values ties -o to props-bloat: bloating without an output is a
    // usage error, and so is dumping with one.
    if (args.size() != 2 || (command == "props-bloat") != (out != nullptr) ||
        (command != "props-bloat" && command != "props-dump"))
        return PropsUsage();
    std::string data;
    std::u16string names;
    if (!ReadAll(args[0], &data) || !ReadNames(args[1], &names))
        return 1;
    // ReadAll succeeds on a file of no bytes, so that case is refused here, before either engine
    // call sees it.
    if (data.empty()) {
        fprintf(stderr, "vymapel: %s is empty\n", args[0]);
        return 1;
    }
    if (command == "props-bloat") {
        TArray<u8> buffer;
        if (!PropsBloat((u32)data.size(), data.data(), names.c_str(), nullptr, &buffer)) {
            fprintf(stderr, "vymapel: %s is not a stripped props payload\n", args[0]);
            return 1;
        }
        FILE *f = fopen(out, "wb");
        // The result of fclose counts as part of the write, because buffered bytes may reach the
        // disk only then and a full disk can first show up at that point.
        if (!f || fwrite(buffer.Ptr(), 1, buffer.Count(), f) != buffer.Count() || fclose(f)) {
            fprintf(stderr, "vymapel: cannot write %s\n", out);
            return 1;
        }
        return 0;
    }
    // The final TRUE asks the import to keep the pathing data, which Dump goes on to print.
    Props *props = PropsImport(&rect, (u32)data.size(), data.data(), names.c_str(), TRUE);
    if (!props) {
        fprintf(stderr, "vymapel: %s is not a loadable props payload\n", args[0]);
        return 1;
    }
    // The version is the payload's fifth byte, and a payload of four bytes or fewer reports 0. The
    // cast to u8 matters where char is signed: a byte of 0x80 would otherwise become a huge
    // unsigned number.
    Dump(props, data.size() > 4 ? (u8)data[4] : 0);
    PropsDestroy(props);
    return 0;
}
