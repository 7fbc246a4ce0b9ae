// The sound stand-in's log line of an interface sound played from an archive file, and how many
// times a log holds it.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "Base/File/File.h"

inline std::string UiTestSoundLine(u32 fileId) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    std::string line = "SndPlay(";
    for (const char16_t *c = path; *c; ++c) {
        char unit[8];
        snprintf(unit, sizeof(unit), "\\u%04x", unsigned(*c));
        line += unit;
    }
    return line + ", 0x2042)";
}

inline unsigned UiTestCountSounds(const std::vector<std::string> &log, u32 fileId) {
    unsigned count = 0;
    for (const std::string &line : log)
        count += line == UiTestSoundLine(fileId);
    return count;
}
