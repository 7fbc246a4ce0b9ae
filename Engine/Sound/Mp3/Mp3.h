// The MPEG audio Layer III decoder: MPEG-1, MPEG-2 lower rates and the 2.5 extension, over an MP3
// held whole in memory, handing out interleaved 16-bit PCM one frame at a time. The decode thread
// is its only user; one stream is used by one thread at a time.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Os/WaveFormat.h"

constexpr unsigned MP3_MAX_CHANNELS = 2;
constexpr unsigned MP3_MAX_GRANULES = 2;
constexpr unsigned MP3_GRANULE_LINES = 576;
constexpr unsigned MP3_SUBBANDS = 32;
constexpr unsigned MP3_SLOTS = 18;
// Most PCM bytes one frame yields: 1,152 samples x 2 channels x 2 bytes.
constexpr unsigned MP3_MAX_FRAME_PCM_BYTES = 1152 * 2 * 2;
// The bit reservoir; bytes after it read as zero.
constexpr unsigned MP3_MAIN_DATA_BYTES = 8192;
constexpr unsigned MP3_MAIN_DATA_PAD = 16;
// How far a search for the next frame may read.
constexpr unsigned MP3_SYNC_SEARCH_BYTES = 4096;

// Side information of one granule of one channel.
struct Mp3Granule {
    u16 part23Length;
    u16 bigValues;
    u16 globalGain;
    u16 scalefacCompress;
    u8 windowSwitching;
    u8 blockType;
    u8 mixedBlock;
    u8 tableSelect[3];
    u8 subblockGain[3];
    u8 region0Count;
    u8 region1Count;
    u8 preflag;
    u8 scalefacScale;
    u8 count1Table;
};

// Scale factors of one granule and channel: long bands, short bands by window, and for the lower
// rates each band's largest value (an intensity position equal to it is no position).
struct Mp3Scalefac {
    u8 l[22];
    u8 s[13][3];
    u8 lMax[22];
    u8 sMax[13];
};

struct Mp3Header {
    u8 mpeg1;  // version bit: 1 for MPEG-1
    u8 mpeg25; // the 2.5 extension (lower sync bit clear)
    u8 layer;
    u8 protection; // 1: no CRC word
    u8 bitrateIndex;
    u8 rateIndex;
    u8 padding;
    u8 privateBit;
    u8 mode; // 3: single channel
    u8 modeExt;
    u8 copyright;
    u8 original;
    u8 emphasis;
};

struct Mp3Stream {
    // Source.
    const u8 *m_src;
    unsigned m_srcBytes;
    unsigned m_readPos;
    // The current frame and the first accepted one, which later frames must match.
    Mp3Header m_header;
    Mp3Header m_reference;
    BOOL m_haveReference;
    unsigned m_headerBytes;
    unsigned m_sideBytes;
    unsigned m_mainBytes;
    // Side information.
    unsigned m_mainDataBegin;
    u8 m_scfsi[MP3_MAX_CHANNELS][4];
    Mp3Granule m_granule[MP3_MAX_GRANULES][MP3_MAX_CHANNELS];
    // Bit reservoir: valid bytes before the write position, and the cursor of the current granule.
    unsigned m_mainWritePos;
    unsigned m_mainValid;
    unsigned m_bitPos;
    alignas(16) u8 m_mainData[MP3_MAIN_DATA_BYTES + MP3_MAIN_DATA_PAD];
    // Scale factors of the last granule per channel (granule 1 may reuse granule 0's).
    Mp3Scalefac m_scalefac[MP3_MAX_CHANNELS];
    // Quantised values (magnitude, sign in MP3_SIGN_BIT), spectra, transform state.
    u16 m_quant[MP3_MAX_CHANNELS][MP3_GRANULE_LINES];
    alignas(16) float m_spectrum[MP3_MAX_CHANNELS][MP3_GRANULE_LINES];
    alignas(16) float m_overlap[MP3_MAX_CHANNELS][MP3_SUBBANDS][MP3_SLOTS];
    alignas(16) float m_subbandOut[MP3_SLOTS][MP3_SUBBANDS];
    alignas(16) float m_ring[MP3_MAX_CHANNELS][16][64];
    unsigned m_ringSlot[MP3_MAX_CHANNELS];
    unsigned m_lines[MP3_MAX_CHANNELS]; // lines up to the last non-zero one
    // PCM of the current frame not yet handed out.
    alignas(16) i16 m_pcm[1152 * MP3_MAX_CHANNELS];
    unsigned m_pcmStart;
    unsigned m_pcmEnd;
    // Frame figures: the output's channels (those of the first frame) and the current frame's.
    unsigned m_channels;
    unsigned m_frameChannels;
    unsigned m_granules;
    unsigned m_bitrate;
    unsigned m_sampleRate;
    // Where the next decode synchronises from: 0 after Mp3Open, then MP3_SYNC_CONTINUE.
    unsigned m_syncFrom;
};

constexpr unsigned MP3_SYNC_CONTINUE = 0xFFFFFFFF;
// Results of Mp3DecodeFrame besides 1 (PCM delivered) and 0 (no frame).
constexpr int MP3_DECODE_NO_ROOM = -2;

// Builds the shared tables and selects the kernels; a second call does nothing. Returns 1.
int Mp3Startup();
// Frees the Huffman trees and the x^(4/3) table.
void Mp3Shutdown();
// Clears the stream, takes the source and finds its first frame. format, when given, receives the
// PCM format of the output. FALSE when no acceptable frame is found.
BOOL Mp3Open(Mp3Stream *mp, const void *data, unsigned bytes, WAVEFORMATEX *format);
// Decodes the next frame and copies its PCM to *dstPtr, advancing it and lowering *dstBytes.
// 1: PCM delivered; 0: no further frame; MP3_DECODE_NO_ROOM: *dstBytes is smaller than the frame's
// PCM, which is dropped. A frame whose reservoir is missing (a stream entered mid-way) gives silence.
int Mp3DecodeFrame(Mp3Stream *mp, unsigned char **dstPtr, unsigned *dstBytes);
// Bytes of PCM one frame yields at this rate and channel count.
unsigned Mp3GetFrameBytes(unsigned rate, unsigned channels, unsigned bytesPerSample);
