// The demo's pre-game scene: the scene frame over the whole screen on its selection page, listing
// an account of two characters with the first one current.
#pragma once

#include "Engine/Frame/Frame.h"

// Makes the scene under the root; its id.
FrameId PregameSceneBuild();
