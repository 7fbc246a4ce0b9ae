// The demo's pre-game scene: the scene frame over the whole screen on its selection page, with two
// characters announced as the selection page announces them and the first one focused.
#pragma once

#include "Engine/Frame/Frame.h"

// Makes the scene under the root; its id.
FrameId PregameSceneBuild();
