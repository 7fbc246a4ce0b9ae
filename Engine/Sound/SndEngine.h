// What the engine front shares with the other sound modules: the engine clock, quality settings,
// listener, 3-D state and the call log that tests read.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

struct SndQualitySettings {
    u32 decodesInFlight;       // whole-file decodes above which droppable sounds are skipped
    u32 faderIntervalMs;       // also paces envelopes
    u32 software3dIntervalMs;  // 3-D pass interval in 3-D mode 2
    u32 hardware3dIntervalMs;  // in modes 0 and 1
    u32 decodeSteps;           // decode thread steps per pass
    float moveThreshold;       // squared units the listener (or a sound) must move
    float turnThreshold;       // cosine the listener must turn below
};

// Engine time, read once per update and at start-up.
u32 SndGetTimeMs();
float SndGetTimeSeconds();
// Elapsed time of the current update, 0..200 ms.
u32 SndGetElapsedMs();
float SndGetElapsedSeconds();
const Coord3f *SndGetListenerPosition();
// 0 hardware 3-D with enough 2-D channels, 1 hardware 3-D with fewer, 2 software 3-D.
int SndGet3dMode();
unsigned SndGetVoiceBudget();
const SndQualitySettings *SndGetQualitySettings();
// (maximum scale x default distance) squared, and the maximum scale squared: they bound audibility.
float SndGetMaxDistanceSq();
float SndGetMaxScaleSq();
// How much of the categories' voice ranges may be used, 0..1.
float SndGetHeadroom();
BOOL SndIsActive();
BOOL SndIsNullDevice();
void SndRequest3dUpdate();

// Adds a line to the call log tests read (SndTakeLog).
void SndRecord(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// While one lives, calls the engine makes itself through the api leave no line.
class CSndQuietLog {
public:
    CSndQuietLog();
    ~CSndQuietLog();
    CSndQuietLog(const CSndQuietLog &) = delete;
    CSndQuietLog &operator=(const CSndQuietLog &) = delete;
};
// Also writes the line to the debug log, where the client's start is followed.
void SndRecordStartup(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The archive file id of a pseudo-path (0 for a disk path or NULL), as start-up lines print it.
u32 SndPathFileId(const char16_t *path);

void SndSetHeadroomForTest(float factor);
// Shuts the engine down and puts its state back to the start's.
void SndResetEngineForTest();
