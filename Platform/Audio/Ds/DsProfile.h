// The behaviour profile of the layer's objects, parsed from VY_DS_PROFILE.
#pragma once

#include "Platform/Audio/Ds/Ds.h"

enum DsInjection : unsigned {
    DS_INJECT_NODRIVER_CREATE,
    DS_INJECT_NODRIVER_PLAY,
    DS_INJECT_NODRIVER_STATUS,
    DS_INJECT_LOST_LOCK,
    DS_INJECT_COMMIT_FAIL,
    DS_INJECT_PROP_FAIL,
    DS_INJECTIONS,
};

struct DsProfile {
    u32 hwVoices = 0;  // of each kind
    u32 eax = 0;       // 0 or 2..5
    bool shortDesc = false;
    bool no3d = false;
    u32 inject[DS_INJECTIONS] = {};  // 0: never; n: the n-th call
};

// Unknown or malformed items are logged and skipped.
void DsProfileParse(const char *text, DsProfile *out);
// The reverb version a property set belongs to; 0 for another set.
u32 DsPropertySetVersion(const GUID &set);
