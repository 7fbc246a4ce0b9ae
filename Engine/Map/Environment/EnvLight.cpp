// The environment's lights: a sun light in the default zone, a world zone whose light follows the
// sun, and a character zone with a white fill light that follows the camera.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Environment/EnvInt.h"

namespace {

const u8 WHITE[3] = {255, 255, 255};
constexpr float FILL_SHARE = 0.35f;
constexpr float FILL_TILT  = 3.14159265358979f / 3;

// Lights take red first; the environment keeps blue first.
void Rgb(const u8 bgr[4], u8 rgb[3]) {
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
}

Coord3f SunDirection(float angle) {
    return {cosf(angle), 0, sinf(angle)};
}

void SetAmbient(EnvLights *lights, const EnvLighting *lighting) {
    u8 rgb[3];
    Rgb(lighting->ambient, rgb);
    GrLightSetAmbient(lights->sun, rgb, lighting->ambientIntensity);
    GrLightSetAmbient(lights->world, rgb, lighting->ambientIntensity);
}

// v rotated by angle about the unit axis.
Coord3f Rotate(const Coord3f &v, const Coord3f &k, float angle) {
    float c = cosf(angle), s = sinf(angle);
    float dot = k.x * v.x + k.y * v.y + k.z * v.z;
    Coord3f cross = {k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
    return {v.x * c + cross.x * s + k.x * dot * (1 - c), v.y * c + cross.y * s + k.y * dot * (1 - c),
            v.z * c + cross.z * s + k.z * dot * (1 - c)};
}

}  // namespace

void EnvLightingOf(const EnvValues *v, EnvLighting *out) {
    memset(out, 0, sizeof *out);
    memcpy(out->ambient, v->ambientColor, 3);
    out->ambientIntensity = v->ambientIntensity;
    memcpy(out->sun, v->sunColor, 3);
    out->sunIntensity = v->sunIntensity;
    out->sunAngle = v->sunAngle;
}

void EnvLightCreate(EnvLights *lights, const Rect2f *mapRect, const EnvLighting *lighting) {
    u8 sun[3];
    Rgb(lighting->sun, sun);
    lights->sunDirection = SunDirection(lighting->sunAngle);
    lights->sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, sun, lighting->sunIntensity);
    GrLightSetDirection(lights->sun, &lights->sunDirection, FALSE);

    lights->characterZone = GrLightZoneCreate(0);
    lights->fill = GrLightCreateInZone(lights->characterZone, GR_LIGHT_DIRECTIONAL, WHITE,
                                       FILL_SHARE * lighting->sunIntensity);

    lights->worldZone = GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE);
    lights->world = GrLightCreateInZone(lights->worldZone, GR_LIGHT_DIRECTIONAL, sun,
                                        lighting->sunIntensity);
    GrLightSetDirection(lights->world, &lights->sunDirection, FALSE);
    SetAmbient(lights, lighting);

    // The default zone keeps the map's ranged lights in a grid over the map.
    const float bounds[4] = {mapRect->x0, mapRect->y0, mapRect->x1, mapRect->y1};
    GrLightZoneSetBounds(nullptr, bounds, 32);
}

void EnvLightUpdate(EnvLights *lights, const Coord3f *cameraDirection, const EnvLighting *previous,
                    const EnvLighting *lighting) {
    lights->sunDirection = SunDirection(lighting->sunAngle);
    if (memcmp(previous->sun, lighting->sun, 3) || previous->sunIntensity != lighting->sunIntensity) {
        u8 sun[3];
        Rgb(lighting->sun, sun);
        GrLightSetDiffuse(lights->sun, sun, lighting->sunIntensity);
        GrLightSetDiffuse(lights->world, sun, lighting->sunIntensity);
        GrLightSetDiffuse(lights->fill, WHITE, FILL_SHARE * lighting->sunIntensity);
    }
    if (memcmp(previous->ambient, lighting->ambient, 3) ||
        previous->ambientIntensity != lighting->ambientIntensity)
        SetAmbient(lights, lighting);
    if (previous->sunAngle != lighting->sunAngle) {
        GrLightSetDirection(lights->sun, &lights->sunDirection, FALSE);
        GrLightSetDirection(lights->world, &lights->sunDirection, FALSE);
    }
    // The fill light comes from 60 degrees above the camera's line of sight.
    const Coord3f &d = *cameraDirection;
    Coord3f axis = {d.y, -d.x, 0};
    float length = sqrtf(axis.x * axis.x + axis.y * axis.y);
    if (length > 0)
        axis = {axis.x / length, axis.y / length, 0};
    Coord3f fill = Rotate({-d.x, -d.y, -d.z}, axis, FILL_TILT);
    // A camera without a direction leaves the fill light where it was.
    if (fill.x * fill.x + fill.y * fill.y + fill.z * fill.z > 0)
        GrLightSetDirection(lights->fill, &fill, FALSE);
}

void EnvLightFree(EnvLights *lights) {
    HandleCloseSafe(lights->sun);
    HandleCloseSafe(lights->fill);
    HandleCloseSafe(lights->world);
    HandleCloseSafe(lights->characterZone);
    HandleCloseSafe(lights->worldZone);
    memset(lights, 0, sizeof *lights);
}
