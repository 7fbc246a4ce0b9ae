// The mixer's records, shared by the mixing core and the outputs.
#pragma once

#include <pthread.h>

#include <mutex>
#include <vector>

#include "Platform/Audio/Audio.h"

struct ExeThreadHandle;

enum AudioSink : int {
    AUDIO_SINK_SDL,
    AUDIO_SINK_WAV,
    AUDIO_SINK_NONE,
    AUDIO_SINK_MANUAL,
};

struct AudioSoundRec {
    AudioSystemRec *system;
    u8 *data;
    u32 bytes;
    u32 frames;
    u32 rate;
    u32 mode;
    u16 channels;
    u16 blockAlign;
    // The one outstanding lock: a copy of the locked bytes.
    u8 *stage;
    u32 lockOffset;
    u32 lockBytes1;
    u32 lockBytes2;
};

struct AudioChannelRec {
    u64 id;  // 0: free
    AudioSoundRec *sound;
    u64 position;  // frames, 32.32
    float frequency;
    float volume;
    float pan;
    int loopCount;
    BOOL paused;
    float position3d[3];
    float minDistance;
    float maxDistance;
};

struct AudioSdlOut {
    u32 device;  // SDL_AudioDeviceID, 0 when closed
    BOOL subsystem;  // SDL's audio subsystem taken by this system
    ExeThreadHandle *thread;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    BOOL stop;
};

struct AudioWavOut {
    std::mutex lock;  // Updates from several threads write in turn
    int fd;
    u64 framesWritten;
    u64 elapsedMs;
    u32 lastMs;
    BOOL failed;
};

struct AudioSystemRec {
    std::mutex lock;
    AudioSink sink;
    char wavPath[OS_MAX_PATH];
    BOOL initialized;
    int softwareChannels;
    int speakerMode;
    u32 blockFrames;
    u32 blockCount;
    unsigned channelCount;
    AudioChannelRec channels[AUDIO_MAX_CHANNELS];
    std::vector<AudioSoundRec *> sounds;
    float listenerPos[3];
    float listenerRight[3];
    float dopplerScale;
    float distanceFactor;
    float rolloffScale;
    AudioSdlOut sdl;
    AudioWavOut wav;
    std::vector<float> mix;  // one block of interleaved stereo
};

// Mixes frames into out under the system's lock (the caller holds none).
void AudioMixRender(AudioSystemRec *system, i16 *out, u32 frames);

// Outputs (AudioOut.cpp). Called with the system's lock not held.
AudioSink AudioOutChoose(char *wavPath, unsigned wavPathChars);
AudioResult AudioOutOpen(AudioSystemRec *system);
void AudioOutClose(AudioSystemRec *system);
void AudioOutUpdate(AudioSystemRec *system);
int AudioOutDriverCount(AudioSystemRec *system);
BOOL AudioOutDriverName(AudioSystemRec *system, int driver, char *name, unsigned nameChars);
BOOL AudioOutDriverCaps(AudioSystemRec *system, int driver, AudioDriverCaps *caps);
// Drops what SDL's driver list took (at AudioSystemRelease).
void AudioOutReleaseDrivers(AudioSystemRec *system);
