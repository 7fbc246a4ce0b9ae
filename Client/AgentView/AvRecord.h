// The call lines of the agent views' api (AvRecordTakeLog): the entries the clients above call keep
// one line each, so that their tests read the calls they made.
#pragma once

#include <cstdio>
#include <string>

#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"

// Logs the line and keeps it for AvRecordTakeLog; the newest lines are kept so that a running
// client does not grow the log without end.
void AvRecordPushLine(std::string &&line);

namespace AvRecordNs {
// Arguments the log shows in another form than a plain number.
struct Hex {
    u32 value;
};
template <class T>
struct List {
    const T *values;
    u32 count;
};

inline void Put(std::string &line, unsigned value) {
    line += std::to_string(value);
}
inline void Put(std::string &line, int value) {
    line += std::to_string(value);
}
inline void Put(std::string &line, float value) {
    char text[32];
    snprintf(text, sizeof(text), "%g", value);
    line += text;
}
inline void Put(std::string &line, Hex value) {
    char text[16];
    snprintf(text, sizeof(text), "0x%x", value.value);
    line += text;
}
inline void Put(std::string &line, HSound sound) {
    char text[32];
    snprintf(text, sizeof(text), "%p", (void *)sound);
    line += text;
}
inline void Put(std::string &line, const char16_t *text) {
    if (!text) {
        line += "null";
        return;
    }
    std::string utf8(StrUtf8Bytes(text, StrLen(text)), '\0');
    utf8.resize(StrToUtf8(utf8.data(), text, (unsigned)utf8.size()));
    line += '"' + utf8 + '"';
}
template <class T>
void Put(std::string &line, List<T> list) {
    if (!list.values) {
        line += "null";
        return;
    }
    line += '[';
    for (u32 i = 0; i < list.count; ++i) {
        if (i)
            line += ", ";
        Put(line, list.values[i]);
    }
    line += ']';
}
inline void Put(std::string &line, const AgentPoint *point) {
    if (!point) {
        line += "null";
        return;
    }
    line += '(';
    Put(line, point->x);
    line += ", ";
    Put(line, point->y);
    line += ", ";
    Put(line, (unsigned)point->plane);
    line += ')';
}

// Records one call as "name(arg, ...)" and logs it.
template <class... Args>
void Record(const char *name, Args... args) {
    std::string line = name;
    line += '(';
    [[maybe_unused]] const char *separator = "";
    ((line += separator, Put(line, args), separator = ", "), ...);
    line += ')';
    AvRecordPushLine(std::move(line));
}
}  // namespace AvRecordNs

template <class... Args>
void AvRecord(const char *name, Args... args) {
    AvRecordNs::Record(name, args...);
}
