// The software-mixing sound device, on our mixer (Platform/Audio): the default device when the
// engine runs in software-only 3-D mode, and the one "sndasio" and "sndwinmm" choose. It has no
// reverb environments. Every call into the mixer is made under one lock of the device, because
// the interactive thread and the decode thread both call it.
#pragma once

#include "Engine/Sound/SndDevice.h"
#include "Platform/Audio/Audio.h"

// The device object (a singleton for the process).
ISndDevice *FModGetDevice();
// Puts the device into the engine's device table as SND_DEVICE_FMOD.
void FModDeviceRegister();

// For tests: the mixer system while the device is initialised (NULL otherwise), and the
// mixer channel a device sound plays on.
HAudioSystem FModGetSystemForTest();
HAudioChannel FModGetChannelForTest(DevSound sound);
