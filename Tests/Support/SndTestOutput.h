// What the sound devices' tests read back: the error lines logged, and the level of what the WAV
// output wrote.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Snd.h"

// Every log line of severity 2 from its creation.
class CSndErrorLog {
public:
    CSndErrorLog() : m_queue(LogQueueCreate(0)) {}
    ~CSndErrorLog() { LogQueueDestroy(m_queue); }
    CSndErrorLog(const CSndErrorLog &) = delete;
    CSndErrorLog &operator=(const CSndErrorLog &) = delete;
    bool Has(const char16_t *text) {
        unsigned severity;
        while (const char16_t *line = LogQueueRead(m_queue, &severity))
            if (severity == LOG_TYPE_ERROR)
                m_lines.push_back(line);
        for (const std::u16string &line : m_lines)
            if (line == text)
                return true;
        return false;
    }

private:
    LogQueue m_queue;
    std::vector<std::u16string> m_lines;
};

// The interleaved left and right samples of a WAV file the output wrote (after its 44-byte header).
std::vector<i16> SndReadWavSamples(const std::string &path);

// The RMS of each side over the steady middle of the one sound in out: from a fifth of a second
// after its first non-silent frame to a fifth of a second before its last. FALSE when the sound is
// not longer than minFrames.
bool SndSteadyRms(const std::vector<i16> &out, size_t minFrames, double rms[2]);

// Runs 20 ms engine frames (the cache's loads, a decode pass, the clock, the update) while sound
// plays, at most maxFrames; returns how many ran.
int SndRunWhilePlaying(HSound sound, std::atomic<u32> *nowMs, int maxFrames);
