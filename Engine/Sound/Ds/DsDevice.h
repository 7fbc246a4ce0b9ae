// The sound device on the buffer-and-listener layer (Platform/Audio/Ds): hardware voices where the
// driver has them, 3-D buffers under one listener, reverb environments through the driver's
// property sets, and a report of the output driver in the crash report. Each device sound is a
// layer buffer itself; the device keeps no record per sound. The default device unless the engine
// runs in software-only 3-D mode; "dsound" chooses it.
#pragma once

#include "Engine/Sound/SndDevice.h"
#include "Platform/Audio/Ds/Ds.h"

// The device object (a singleton for the process).
ISndDevice *DsGetDevice();
// Puts the device into the engine's device table as SND_DEVICE_DSOUND.
void DsDeviceRegister();

// For tests: the layer object while the device is open (NULL otherwise), and the EAX version in
// use (what environments are written with; GetEaxVersion is the probed one).
IDirectSound8 *DsGetObjectForTest();
u32 DsGetEaxInUseForTest();
// Forgets the listener faults counted and that the report was written.
void DsDeviceResetForTest();
