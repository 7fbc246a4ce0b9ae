// The lighting block an environment hands to the terrain, the shores and the map api: colours as
// B, G, R bytes (the fourth byte 0), intensities and the sun's angle in radians.
#pragma once

#include "Base/Os/OsTypes.h"

struct EnvLighting {
    u8 ambient[4];
    float ambientIntensity;
    u8 sun[4];
    float sunIntensity;
    float sunAngle;
};
