// The agent-view api entries a scene may call by name: each takes numbers (ids, masks, floats,
// points as consecutive numbers) and answers a number, a point "X,Y,Z", a direction "X,Y", agent
// ids "A,B,..." ("none" for no id) or "-" for nothing.
#pragma once

#include <string>
#include <vector>

#include "Tools/VyScene/SceneJson.h"

// One number of a call's arguments: a JSON number, or a "0x..." string for an integer.
struct SceneArg {
    bool integral = false;
    long long integer = 0;
    double number = 0;
};

struct SceneCall {
    const char *name;
    // How many numbers the entry takes.
    unsigned numbers;
    // False when a number does not fit its parameter (an id that is no u32, a float out of range).
    bool (*check)(const SceneArg *args);
    std::string (*run)(const SceneArg *args);
};

// The entry of that name, null when the table has none.
const SceneCall *SceneCallFind(const std::string &name);
// The numbers of a call line's "args" for call; false with why.
bool SceneCallParse(const SceneCall *call, const SceneJson &args, std::vector<SceneArg> *out, std::string *why);
