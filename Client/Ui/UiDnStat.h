// The download and network status indicator ("DnStat"): a 16 x 16 widget showing a download icon
// while archive files are fetched and the connection's grade, with a tooltip of frame counter,
// ping, game server and download rate.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

struct MissionCliTransferKey;

// Switches download tracking on and off for every indicator.
void DnStatSetEnabled(BOOL enabled);
// The indicator's frame procedure (no create parameter).
int DnStatProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Connection grades: by the last ping below 250 and 750 ms, else poor; none without a ping.
enum : u32 {
    DNSTAT_GRADE_GOOD = 0,
    DNSTAT_GRADE_FAIR = 1,
    DNSTAT_GRADE_POOR = 2,
    DNSTAT_GRADE_NONE = 3,
};
u32 DnStatGrade(u32 lastPingMs, u32 averagePingMs);

// The tooltip as coded text in buffer: the frame counter, the ping when there is one, the game
// server's address when the transfer key names one (null: none), the download rate when it is not
// zero, joined by two line breaks.
const char16_t *DnStatBuildTip(TArray<char16_t> *buffer, u32 framesPerSecond, u32 lastPingMs, u32 averagePingMs,
                               const MissionCliTransferKey *server, u32 bytesPerSecond);

// What the indicator reads: the download layer, the ping and the connect request's transfer key.
// Tests set their own; null goes back to the real calls.
struct DnStatSources {
    BOOL (*isBusy)();
    void (*getProgress)(int *bytesPerSecond);
    void (*trackBegin)(BOOL waitForRequest, BOOL loadingScreen);
    void (*trackEnd)();
    void (*getPing)(u32 *lastMs, u32 *averageMs);
    void (*getTransferKey)(MissionCliTransferKey *key);
};
void DnStatSetSourcesForTest(const DnStatSources *sources);
// Back to the start: disabled, not tracking.
void DnStatResetForTest();

// Text ids of the tooltip.
enum : u32 {
    DNSTAT_TEXT_BREAK = 2,
    DNSTAT_TEXT_DOWNLOAD = 8,
    DNSTAT_TEXT_RATE_KB = 47336,
    DNSTAT_TEXT_RATE_MB = 47337,
    DNSTAT_TEXT_SERVER = 47338,
    DNSTAT_TEXT_PING = 47339,
    DNSTAT_TEXT_FRAMES = 47357,
};
