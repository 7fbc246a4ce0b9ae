// The decoder's interface: shared tables, opening a stream, frame synchronisation and header
// checks, the bit reservoir, and handing out PCM frame by frame.
#include <cmath>
#include <cstring>

#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Mp3/Mp3Int.h"
#include "Engine/Sound/Mp3/Mp3Kernels.h"

// Decodes an in-memory MPEG Layer III stream into 16-bit PCM, one frame per call. Mp3Startup
// builds the tables in g_mp3, which the streams share, and must run before Mp3Open, which clears
// the stream object and syncs once to learn the format. Mp3DecodeFrame then finds a frame with
// Sync, queues its main data with FillReservoir, runs Mp3DecodeGranules and copies the samples
// out. The stream keeps only a pointer to the source bytes, so they must outlive it.
Mp3Shared g_mp3;

namespace {

// Set while the shared tables exist.
BOOL s_mp3Started;

// Layer III bitrates in kbit/s: MPEG-1, then MPEG-2 and 2.5.
const u16 s_bitrates[2][15] = {
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// [2.5 flag][version bit][rate index].
const u32 s_rates[2][2][3] = {
    {{22050, 24000, 16000}, {44100, 48000, 32000}},
    {{11025, 12000, 8000}, {0, 0, 0}},
};
// Room for main data in the reservoir before its upper half moves down.
constexpr unsigned kReservoirFull = 8187;

// Fills every field even when it refuses the header, so Sync parses into a local copy first.
// Example: 0xFFFB9064 gives mpeg1 1, layer 1 (the code for Layer III), protection 1, bitrateIndex
// 9 (128 kbit/s), rateIndex 0 (44100 Hz) and mode 1.
bool ParseHeader(u32 h, Mp3Header *hdr) {
    hdr->mpeg25 = !((h >> 20) & 1);
    hdr->mpeg1 = (h >> 19) & 1;
    hdr->layer = (h >> 17) & 3;
    hdr->protection = (h >> 16) & 1;
    hdr->bitrateIndex = (h >> 12) & 15;
    hdr->rateIndex = (h >> 10) & 3;
    hdr->padding = (h >> 9) & 1;
    hdr->privateBit = (h >> 8) & 1;
    hdr->mode = (h >> 6) & 3;
    hdr->modeExt = (h >> 4) & 3;
    hdr->copyright = (h >> 3) & 1;
    hdr->original = (h >> 2) & 1;
    hdr->emphasis = h & 3;
    // Layer III only; 2.5 with the MPEG-1 version bit is a reserved combination.
    return hdr->layer == 1 && hdr->bitrateIndex != 15 && hdr->rateIndex != 3 && !(hdr->mpeg25 && hdr->mpeg1);
}

// Reads n bits of the side information at *bit of the given bytes.
unsigned SideBits(const u8 *p, unsigned *bit, unsigned n) {
    unsigned v = 0;
    // Takes the highest bit of each byte first: three bits from 0xB0 at bit 0 give 101, or 5, and
    // leave *bit at 3.
    for (unsigned i = 0; i < n; ++i, ++*bit)
        v = (v << 1) | ((p[*bit >> 3] >> (7 - (*bit & 7))) & 1);
    return v;
}

// The fields read add up exactly to the sideBytes that Sync has checked for. MPEG-1 stereo, for
// example, takes 9 + 3 + 8 bits and four times 59, which is 256 bits or 32 bytes.
void ReadSideInfo(Mp3Stream *mp, const u8 *p) {
    unsigned bit = 0;
    bool mpeg1 = mp->m_header.mpeg1;
    unsigned ch = mp->m_frameChannels;
    mp->m_mainDataBegin = SideBits(p, &bit, mpeg1 ? 9 : 8);
    // Steps over the private bits, whose number depends on version and channel count.
    bit += mpeg1 ? (ch == 1 ? 5 : 3) : (ch == 1 ? 1 : 2);
    if (mpeg1)
        for (unsigned c = 0; c < ch; ++c)
            for (unsigned g = 0; g < 4; ++g)
                mp->m_scfsi[c][g] = (u8)SideBits(p, &bit, 1);
    for (unsigned gr = 0; gr < mp->m_granules; ++gr) {
        for (unsigned c = 0; c < ch; ++c) {
            Mp3Granule &g = mp->m_granule[gr][c];
            // Clears what the branches below do not read, such as subblockGain without window
            // switching or preflag outside MPEG-1.
            memset(&g, 0, sizeof(g));
            g.part23Length = (u16)SideBits(p, &bit, 12);
            g.bigValues = (u16)SideBits(p, &bit, 9);
            g.globalGain = (u16)SideBits(p, &bit, 8);
            g.scalefacCompress = (u16)SideBits(p, &bit, mpeg1 ? 4 : 9);
            g.windowSwitching = (u8)SideBits(p, &bit, 1);
            // Both branches consume 22 bits, so the fields after them line up either way.
            if (g.windowSwitching) {
                g.blockType = (u8)SideBits(p, &bit, 2);
                g.mixedBlock = (u8)SideBits(p, &bit, 1);
                g.tableSelect[0] = (u8)SideBits(p, &bit, 5);
                g.tableSelect[1] = (u8)SideBits(p, &bit, 5);
                for (unsigned w = 0; w < 3; ++w)
                    g.subblockGain[w] = (u8)SideBits(p, &bit, 3);
                // This form sends only two table numbers and no region counts, so the counts are
                // fixed here. The 36 exceeds the number of bands, which leaves nothing for a third
                // region.
                g.region0Count = g.blockType == 2 && !g.mixedBlock ? 8 : 7;
                g.region1Count = 36;
            } else {
                for (unsigned r = 0; r < 3; ++r)
                    g.tableSelect[r] = (u8)SideBits(p, &bit, 5);
                g.region0Count = (u8)SideBits(p, &bit, 4);
                g.region1Count = (u8)SideBits(p, &bit, 3);
            }
            if (mpeg1)
                g.preflag = (u8)SideBits(p, &bit, 1);
            g.scalefacScale = (u8)SideBits(p, &bit, 1);
            g.count1Table = (u8)SideBits(p, &bit, 1);
        }
    }
}

// Finds the next acceptable frame from `from` and reads its header, CRC word and side information.
bool Sync(Mp3Stream *mp, unsigned from) {
    u32 window = 0;
    unsigned have = 0;
    for (unsigned pos = from;;) {
        if (pos >= mp->m_srcBytes || pos - from >= MP3_SYNC_SEARCH_BYTES)
            return false;
        window = (window << 8) | mp->m_src[pos++];
        if (++have < 4 || (window >> 21) != 0x7FF)
            continue;
        Mp3Header hdr;
        if (!ParseHeader(window, &hdr))
            continue;
        // Sync bits also turn up by chance inside audio data, so a candidate must match the first
        // frame's version and sample rate. Bitrate and mode may differ from frame to frame.
        if (mp->m_haveReference && (hdr.mpeg1 != mp->m_reference.mpeg1 || hdr.mpeg25 != mp->m_reference.mpeg25 ||
                                    hdr.rateIndex != mp->m_reference.rateIndex))
            continue;
        // A set protection bit means there is no CRC; a clear one adds two bytes after the header.
        unsigned headerBytes = hdr.protection ? 4 : 6;
        unsigned channels = hdr.mode == 3 ? 1 : 2;
        unsigned sideBytes = hdr.mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
        unsigned start = pos - 4;
        if (mp->m_srcBytes - start < headerBytes + sideBytes)
            return false;
        // The first accepted frame fixes the output channel count for the whole stream; later
        // frames only change m_frameChannels.
        if (!mp->m_haveReference) {
            mp->m_reference = hdr;
            mp->m_haveReference = TRUE;
            mp->m_channels = channels;
        }
        mp->m_header = hdr;
        mp->m_headerBytes = headerBytes;
        mp->m_sideBytes = sideBytes;
        mp->m_frameChannels = channels;
        mp->m_granules = hdr.mpeg1 ? 2 : 1;
        mp->m_bitrate = s_bitrates[hdr.mpeg1 ? 0 : 1][hdr.bitrateIndex] * 1000u;
        // The zero row of the table is out of reach because ParseHeader refuses that combination,
        // so the division below has a nonzero divisor.
        mp->m_sampleRate = s_rates[hdr.mpeg25][hdr.mpeg1][hdr.rateIndex];
        ReadSideInfo(mp, mp->m_src + start + headerBytes);
        // Example: 128000 * 144 / 44100 gives 417 bytes, and without padding or CRC in stereo 417
        // - 36 leaves 381 of main data. Bitrate index 0 makes the difference negative, hence the
        // clamp to zero.
        unsigned frameBytes = mp->m_bitrate * (hdr.mpeg1 ? 144 : 72) / mp->m_sampleRate;
        int mainBytes = (int)(frameBytes + hdr.padding) - (int)(headerBytes + sideBytes);
        mp->m_mainBytes = mainBytes > 0 ? (unsigned)mainBytes : 0;
        mp->m_readPos = start + headerBytes + sideBytes;
        return true;
    }
}

// Appends the frame's main data to the reservoir; false when its first granule begins before the
// buffered data.
bool FillReservoir(Mp3Stream *mp) {
    // A frame brings under 1500 bytes, so the write position is already above 6600 when this
    // triggers. Frames reach back 511 bytes at most, so the older half can go.
    if (mp->m_mainWritePos + mp->m_mainBytes > kReservoirFull) {
        const unsigned half = MP3_MAIN_DATA_BYTES / 2;
        memmove(mp->m_mainData, mp->m_mainData + half, half);
        mp->m_mainWritePos -= half;
        if (mp->m_mainValid > mp->m_mainWritePos)
            mp->m_mainValid = mp->m_mainWritePos;
    }
    unsigned avail = mp->m_srcBytes - mp->m_readPos;
    unsigned copy = mp->m_mainBytes < avail ? mp->m_mainBytes : avail;
    u8 *dst = mp->m_mainData + mp->m_mainWritePos;
    memcpy(dst, mp->m_src + mp->m_readPos, copy);
    // Zeroes what a cut-off last frame lacks, plus eight bytes past the end that m_mainWritePos
    // does not count and the next frame overwrites.
    memset(dst + copy, 0, mp->m_mainBytes - copy + 8);
    mp->m_readPos += copy;
    // Must be tested before m_mainValid grows, since m_mainDataBegin counts back from the old end.
    // With 400 bytes written and a begin of 100, decoding starts at byte 300, bit 2400. The data
    // is queued even when this is false, so later frames can refer to it.
    bool whole = mp->m_mainDataBegin <= mp->m_mainValid;
    mp->m_bitPos = (mp->m_mainWritePos - (whole ? mp->m_mainDataBegin : 0)) * 8;
    mp->m_mainWritePos += mp->m_mainBytes;
    mp->m_mainValid += mp->m_mainBytes;
    return whole;
}

}  // namespace

// Repeated calls are not counted: the first builds the tables and a single Mp3Shutdown frees them.
int Mp3Startup() {
    if (s_mp3Started)
        return 1;
    Mp3HuffBuild();
    g_mp3.pow43 = (float *)ALLOC(MP3_POW43_ENTRIES * sizeof(float));
    for (unsigned i = 0; i < MP3_POW43_ENTRIES; ++i)
        g_mp3.pow43[i] = (float)pow((double)i, 4.0 / 3.0);
    for (unsigned i = 0; i < 256; ++i) {
        // A gain index of 210 gives 1, and every 4 steps double it, so 214 gives 2.
        g_mp3.gain[i] = (float)pow(2.0, ((double)i - 210.0) / 4.0);
        g_mp3.halfPow[i] = (float)pow(2.0, -(double)i / 2.0);
        g_mp3.quarterPow[i] = (float)pow(2.0, -2.0 * i);
    }
    const double pi = 3.14159265358979323846;
    for (unsigned p = 0; p < 7; ++p) {
        // The tangent has no finite value at p = 6, so the limit of the formula is stored
        // directly. The two factors always add up to 1; p = 3 gives 0.5 each.
        if (p == 6) {
            g_mp3.isRatio[p][0] = 1.0f;
            g_mp3.isRatio[p][1] = 0.0f;
            continue;
        }
        double t = tan(p * pi / 12);
        g_mp3.isRatio[p][0] = (float)(t / (1 + t));
        g_mp3.isRatio[p][1] = (float)(1 / (1 + t));
    }
    for (unsigned i = 0; i < 32; ++i) {
        // The bases are 2^-1/4 and 2^-1/2, so the factor halves every 4 steps in the first row and
        // every 2 in the second.
        g_mp3.isLsf[0][i] = (float)pow(0.8408964152537145, (double)i);
        g_mp3.isLsf[1][i] = (float)pow(0.7071067811865476, (double)i);
    }
    static const double aliasC[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (unsigned i = 0; i < 8; ++i) {
        // Each pair satisfies cs² + ca² = 1, so a butterfly using it keeps the energy of its two
        // lines.
        g_mp3.aliasCs[i] = (float)(1.0 / sqrt(1.0 + aliasC[i] * aliasC[i]));
        g_mp3.aliasCa[i] = (float)(aliasC[i] / sqrt(1.0 + aliasC[i] * aliasC[i]));
    }
    Mp3KernelsBuild();
    Mp3SelectKernels(Mp3CpuFeatures());
    s_mp3Started = TRUE;
    return 1;
}

void Mp3Shutdown() {
    // The flag goes down with the tables: a later start-up builds them again, and a decode after
    // shutdown stops at the check instead of reading freed tables.
    s_mp3Started = FALSE;
    Mp3HuffFree();
    MemFree(g_mp3.pow43);
    g_mp3.pow43 = nullptr;
}

BOOL Mp3Open(Mp3Stream *mp, const void *data, unsigned bytes, WAVEFORMATEX *format) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    memset(mp, 0, sizeof(*mp));
    mp->m_src = (const u8 *)data;
    // Null data counts as zero bytes, which makes Sync fail at once. On failure format is left
    // untouched.
    mp->m_srcBytes = data ? bytes : 0;
    if (!Sync(mp, 0))
        return FALSE;
    // Decoding starts over at byte 0, so the frame parsed here for its format is also the first
    // one played.
    mp->m_syncFrom = 0;
    if (format) {
        format->wFormatTag = WAVE_FORMAT_PCM;
        format->nChannels = (u16)mp->m_channels;
        format->nSamplesPerSec = mp->m_sampleRate;
        format->nAvgBytesPerSec = mp->m_sampleRate * mp->m_channels * 2;
        format->nBlockAlign = (u16)(mp->m_channels * 2);
        format->wBitsPerSample = 16;
        format->cbSize = 0;
    }
    return TRUE;
}

// Returns 1 for a frame, 0 when no further frame is found, or MP3_DECODE_NO_ROOM. Only success
// advances *dstPtr and reduces *dstBytes.
int Mp3DecodeFrame(Mp3Stream *mp, unsigned char **dstPtr, unsigned *dstBytes) {
    ASSERT(s_mp3Started);
    ASSERT(mp);
    ASSERT(dstPtr);
    ASSERT(dstBytes);
    if (!mp->m_src || !mp->m_haveReference)
        return 0;
    unsigned from = mp->m_syncFrom == MP3_SYNC_CONTINUE ? mp->m_readPos : mp->m_syncFrom;
    mp->m_syncFrom = MP3_SYNC_CONTINUE;
    if (!Sync(mp, from))
        return 0;
    // Uses the stream's channel count, not the frame's, so the output layout stays constant. Two
    // granules in stereo make 2304 samples, or 4608 bytes.
    unsigned samples = mp->m_granules * MP3_GRANULE_LINES * mp->m_channels;
    if (FillReservoir(mp))
        Mp3DecodeGranules(mp);
    else
        memset(mp->m_pcm, 0, samples * sizeof(i16)); // a stream entered mid-way: silence
    mp->m_pcmStart = 0;
    mp->m_pcmEnd = samples;
    unsigned bytes = samples * (unsigned)sizeof(i16);
    // The frame has already been taken from the source here, so the next call goes on with the one
    // after it. Offer at least Mp3GetFrameBytes.
    if (*dstBytes < bytes) {
        mp->m_pcmStart = mp->m_pcmEnd;
        return MP3_DECODE_NO_ROOM;
    }
    memcpy(*dstPtr, mp->m_pcm, bytes);
    *dstPtr += bytes;
    *dstBytes -= bytes;
    mp->m_pcmStart = mp->m_pcmEnd;
    return 1;
}

// Rates from 32000 Hz up are MPEG-1 with two granules per frame, lower ones have one: 44100 Hz
// stereo gives 4608 bytes, 22050 Hz mono 1152.
unsigned Mp3GetFrameBytes(unsigned rate, unsigned channels, unsigned bytesPerSample) {
    ASSERT(channels==1 || channels==2);
    ASSERT(bytesPerSample == 2);
    return (rate < 32000 ? 576 : 1152) * channels * bytesPerSample;
}
