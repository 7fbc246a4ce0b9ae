// Between the game view's own units.
#pragma once

#include "Base/Os/OsTypes.h"

// Walking's mouse move through the input calls in force (GmViewSetInputCallsForTest).
void GmViewWalkMouseMove(const float point[2]);
