// The scene file's JSON: one value per line, read into a small tree. Numbers keep whether they were
// written as integers, since ids and bit patterns must not pass through a float.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SceneJson {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT };
    Kind kind = NUL;
    bool boolean = false;
    double number = 0;
    // An integer without fraction or exponent that fits 64 bits.
    bool integral = false;
    long long integer = 0;
    // A string's UTF-8.
    std::string text;
    std::vector<SceneJson> items;
    std::vector<std::pair<std::string, SceneJson>> members;

    // The member of that key, null when absent (the first of repeated keys).
    const SceneJson *Find(const char *key) const;
};

// The whole text as one value; false with why when it is not JSON (or nests deeper than 32).
bool SceneJsonParse(const std::string &text, SceneJson *out, std::string *why);
