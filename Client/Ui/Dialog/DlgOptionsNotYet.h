// What the options window needs of units that have not landed yet.
#pragma once

// The sound device's status for the sound page (1 to 4 have texts of their own); the engine
// does not report one yet: 0 with a log line.
int DlgOptSoundDeviceStatus();
