// Map images for the map tests: committed fixtures written by Tools/content/map.py, and edits of
// them through the chunk-file layer.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Map/MapFile.h"
#include "Tests/TestSupport.h"

namespace maptest {

constexpr u32 kFileId = 0x4321;

inline std::u16string ArchiveName(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return std::u16string(path, 2);
}

inline std::string Fixture(const char *name) {
    return TestReadFile(TestDataPath((std::string("Map/") + name).c_str()));
}

// A copy of a map image with chunks replaced or added; an empty body removes the chunk.
inline std::string Edit(const std::string &image, const std::vector<std::pair<u32, std::string>> &edits) {
    HRiff riff = RiffOpen(RIFF_CREATE_WRITE, (unsigned)image.size(), image.data());
    for (const auto &[id, body] : edits) {
        TArray<u8> *chunk = RiffChunkWriteBegin(riff, id);
        chunk->AddN((const u8 *)body.data(), (unsigned)body.size());
        RiffChunkWriteEnd(riff, id);
    }
    TArray<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    return std::string((const char *)out.Ptr(), out.Count());
}

inline bool Logged(const std::vector<std::string> &lines, const std::string &text) {
    for (const auto &line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

inline unsigned CountLogged(const std::vector<std::string> &lines, const std::string &text) {
    unsigned n = 0;
    for (const auto &line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

inline std::string Bytes(std::initializer_list<u32> words) {
    std::string out;
    for (u32 w : words)
        out.append((const char *)&w, 4);
    return out;
}

// A Map Parameters chunk.
inline std::string Params(const float rect[4], u32 flags, const u32 key[4]) {
    std::string out = Bytes({MAP_PARAMS_MAGIC});
    out.push_back((char)MAP_PARAMS_VERSION);
    out.append((const char *)rect, 16);
    out.append((const char *)&flags, 4);
    out.append((const char *)key, 16);
    return out;
}

}  // namespace maptest
