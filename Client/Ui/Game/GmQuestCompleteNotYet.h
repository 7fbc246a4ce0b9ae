// Stand-in for the call of the cinematic effects the completion display makes before that unit
// has landed: it goes with it.
#pragma once

// The height of each letterbox bar for a view of width x height.
float GmCinematicBarHeight(float width, float height);
