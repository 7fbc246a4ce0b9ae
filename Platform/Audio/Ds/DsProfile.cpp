// Reading VY_DS_PROFILE.
#include "Platform/Audio/Ds/DsProfile.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "Base/Rtl/Log.h"

namespace {

// Largest voice count that a hw item may ask for; a higher one is rejected, not clamped.
constexpr u32 kMaxHwVoices = 1024;

// Maps the text key to the slot in DsProfile::inject. The kind is stored beside the name, so the
// order of rows here is free to change.
const struct {
    const char *name;
    DsInjection kind;
} kInjections[] = {
    {"nodriver-create", DS_INJECT_NODRIVER_CREATE}, {"nodriver-play", DS_INJECT_NODRIVER_PLAY},
    {"nodriver-status", DS_INJECT_NODRIVER_STATUS}, {"lost-lock", DS_INJECT_LOST_LOCK},
    {"commit-fail", DS_INJECT_COMMIT_FAIL},         {"prop-fail", DS_INJECT_PROP_FAIL},
};

// A decimal count from 1 to max; FALSE for anything else.
bool ParseCount(const std::string &text, u32 max, u32 *out) {
    // Nine digits at most keep the value below 2^32, and the digit test refuses the signs and
    // spaces that strtoul would accept.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long n = strtoul(text.c_str(), nullptr, 10);
    // A refused count leaves *out as it was, so an earlier valid item keeps its value.
    if (n < 1 || n > max)
        return false;
    *out = (u32)n;
    return true;
}

bool ParseItem(const std::string &item, DsProfile *out) {
    // Accepted as a valid item that changes no field.
    if (item == "sdl")
        return true;
    if (item == "short-desc") {
        out->shortDesc = true;
        return true;
    }
    if (item == "no3d") {
        out->no3d = true;
        return true;
    }
    // "eax3" stores '3' - '0' = 3; "eax6" falls through to the colon test and is refused.
    if (item.size() == 4 && item.compare(0, 3, "eax") == 0 && item[3] >= '2' && item[3] <= '5') {
        out->eax = (u32)(item[3] - '0');
        return true;
    }
    const size_t colon = item.find(':');
    if (colon == std::string::npos)
        return false;
    // "lost-lock:3" splits into "lost-lock" and "3"; a second colon stays in the value and fails
    // the digit test.
    const std::string key = item.substr(0, colon), value = item.substr(colon + 1);
    if (key == "hw")
        return ParseCount(value, kMaxHwVoices, &out->hwVoices);
    for (const auto &injection : kInjections)
        if (key == injection.name)
            return ParseCount(value, 0x7FFFFFFF, &out->inject[injection.kind]);
    return false;
}

}  // namespace

void DsProfileParse(const char *text, DsProfile *out) {
    *out = DsProfile{};
    if (!text)
        return;
    std::string rest = text;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        // Without a comma the item already took the whole rest, so emptying it ends the loop.
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        // Empty items, as from "no3d,,eax2" or a trailing comma, pass without a log line.
        if (!item.empty() && !ParseItem(item, out))
            LogMsg(LOG_TYPE_ERROR, "VY_DS_PROFILE: \"%s\" is not a profile item; skipped",
                   item.c_str());
    }
}

u32 DsPropertySetVersion(const GUID &set) {
    if (set == EAX2_LISTENER_SET || set == EAX2_BUFFER_SET)
        return 2;
    if (set == EAX3_LISTENER_SET || set == EAX3_BUFFER_SET)
        return 3;
    // One match among the probe sets is enough.
    for (const GUID &probe : EAX4_PROBE_SETS)
        if (set == probe)
            return 4;
    for (const GUID &probe : EAX5_PROBE_SETS)
        if (set == probe)
            return 5;
    return 0;
}
