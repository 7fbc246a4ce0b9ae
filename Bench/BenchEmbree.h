// The reference ray caster's query for a segment: the ray from `from` to `to`, hits for t in [0, 1].
#pragma once

#include <embree3/rtcore.h>

#include "Base/Rtl/Math.h"

// TRUE on a hit; *t (may be NULL) the hit's fraction of the segment.
inline bool BenchEmbreeSegmentHit(RTCScene scene, RTCIntersectContext *context, const Coord3f &from,
                                  const Coord3f &to, float *t) {
    RTCRayHit rh = {};
    rh.ray.org_x = from.x;
    rh.ray.org_y = from.y;
    rh.ray.org_z = from.z;
    rh.ray.dir_x = to.x - from.x;
    rh.ray.dir_y = to.y - from.y;
    rh.ray.dir_z = to.z - from.z;
    rh.ray.tfar = 1;
    rh.ray.mask = 0xFFFFFFFF;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, context, &rh);
    if (t)
        *t = rh.ray.tfar;
    return rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}
