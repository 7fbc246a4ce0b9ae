// The event layer's reference to the graphics device, kept for the interactive context's life.
#pragma once

#include "Engine/Gr/GrDevice.h"

// Once, when the frame system starts: keeps a second handle to device, releases it when the
// interactive context ends, and applies the device's pending settings (fatal when they fail).
void EventSetGrDevice(HGrDevice device);
void EventReleaseGrDevice();
HGrDevice EventGetGrDevice();
