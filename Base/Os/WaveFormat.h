// The PCM format record the sound devices, the decoder and the audio layer exchange. Its field names
// and packed 18-byte layout are those of the stored sample headers and device calls that use it.
#pragma once

#include "Base/Os/OsTypes.h"

#pragma pack(push, 1)
struct WAVEFORMATEX {
    u16 wFormatTag;      // 1: PCM
    u16 nChannels;
    u32 nSamplesPerSec;
    u32 nAvgBytesPerSec; // nSamplesPerSec * nBlockAlign
    u16 nBlockAlign;     // nChannels * wBitsPerSample / 8
    u16 wBitsPerSample;
    u16 cbSize;          // extra bytes after the record; 0 for PCM
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");

constexpr u16 WAVE_FORMAT_PCM = 1;
