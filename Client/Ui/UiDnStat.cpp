// The download and network status indicator.
#include "Client/Ui/UiDnStat.h"

#include <math.h>
#include <string.h>

#include "Base/File/File.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs a small status frame through the messages that DnStatProc receives. Creation puts a DnStat
// in the frame's parameter slot, where it stays until the destroy message deletes it. A repeating
// timer reads the ping and the update tick reads the download rate; both end in UpdateTip, which
// rebuilds the tooltip and asks for a repaint when the grade changes. The enabled flag, the
// tracking flag and the grade images are shared by all indicators, so class init has to load the
// images before a grade can be painted.
constexpr u32 ART_GRADES = 277147;     // four 16 x 16 grade icons side by side
constexpr u32 ART_DOWNLOAD = 8976;     // the download icon, 16 x 16
constexpr u32 CHILD_ICON = 0;
constexpr u32 TIMER_PING = 0;
constexpr float kPingSeconds = 1;
constexpr float kQuietSeconds = 3;     // the icon stays this long after the rate last changed
constexpr u32 kPerfFrames = 4;         // the graphics core's frame counter

const DnStatSources kRealSources = {DownloadIsBusy, DownloadGetProgress, DownloadTrackBegin,
                                    DownloadTrackEnd, VcGetPing, MissionCliGetTransferKey};
const DnStatSources *s_sources = &kRealSources;

bool s_enabled;
// True from trackBegin until trackEnd; callers test it first, so that each end has its begin.
bool s_tracking;
HFrameImageList s_gradeImages;

void StopTracking() {
    s_tracking = false;
    s_sources->trackEnd();
}

// Clamps zero and negative readings to 0; cast directly, -1 would become a rate of 4294967295.
u32 ReadRate() {
    int bytes = 0;
    s_sources->getProgress(&bytes);
    return bytes > 0 ? u32(bytes) : 0;
}

struct DnStat {
    FrameId frame = 0;
    u32 averagePing = 0;
    u32 rate = 0;
    u32 lastPing = 0;
    bool iconShown = false;
    u32 grade = DNSTAT_GRADE_NONE;
    // Infinity plus any elapsed time stays infinite, so the quiet period cannot show the icon
    // before tracking or a rate change sets this to 0.
    float quietSeconds = INFINITY;
    TArray<char16_t> tip;
};

DnStat *Self(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<DnStat *>(*hdr->param);
}

void UpdateTip(DnStat *self) {
    MissionCliTransferKey key;
    s_sources->getTransferKey(&key);
    DnStatBuildTip(&self->tip, GrPerfGetCounter(kPerfFrames, GR_PERIOD_LAST_SECOND), self->lastPing,
                   self->averagePing, &key, self->rate);
    FrameSetTip(self->frame, 0, UiTipTextProc, self->tip.Ptr(), self->tip.Bytes());
    const Coord2f offset = {0, 0};
    FrameSetTipPlacement(self->frame, 3, 12, &offset);
    const u32 grade = DnStatGrade(self->lastPing, self->averagePing);
    // Repaints only when the grade changes: a ping going from 100 to 200 stays GOOD, while 240 to
    // 260 turns FAIR and invalidates the content.
    if (grade != self->grade) {
        self->grade = grade;
        FrameInvalidateContent(self->frame);
    }
}

void CreateIcon(FrameId frame) {
    char16_t path[3];
    FileMakeArchivePath(ART_DOWNLOAD, path);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_FULL_DETAIL);
    const unsigned op = 7;
    const u32 texFlags = 0x180;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0x3E0, 0);
    HandleCloseSafe(texture);
    CtlImgImage image = {material, {1, 1}, {0, 0}, {16, 16}};
    const FrameId icon = FrameCreate(frame, 0x100, CHILD_ICON, CtlImgProc, &image, nullptr);
    HandleCloseSafe(material);
    // Starts hidden to match iconShown = false, because OnUpdateTick calls FrameShow only when the
    // two states differ.
    FrameShow(icon, false);
}

void OnCreate(const FrameMsgHdr *hdr) {
    auto *self = new DnStat;
    *hdr->param = self;
    self->frame = hdr->frameId;
    FrameSetMouseFlags(self->frame, 0x10, 0x28);
    // Read before the first tip and tick, so that the tip has a rate and the tick has a value to
    // compare with.
    self->rate = ReadRate();
    FrameRegisterMsg(self->frame, FRAME_MSG_UPDATE_TICK);
    CreateIcon(self->frame);
    FrameSetTimer(self->frame, TIMER_PING, kPingSeconds);
    UpdateTip(self);
}

void OnUpdateTick(DnStat *self, float elapsed) {
    self->quietSeconds += elapsed;
    bool changed = false, wanted = false;
    u32 rate = self->rate;
    if (s_enabled) {
        if (!s_tracking && s_sources->isBusy()) {
            self->quietSeconds = 0;
            s_tracking = true;
            s_sources->trackBegin(FALSE, FALSE);
        }
        if (s_tracking) {
            rate = ReadRate();
            changed = rate != self->rate;
            // A rate change restarts the quiet time below. With no change and nothing busy, the
            // icon still shows at exactly 3 seconds and goes on the first tick past that.
            wanted = changed || self->quietSeconds <= kQuietSeconds || s_sources->isBusy();
        }
    }
    if (wanted != self->iconShown) {
        self->iconShown = wanted;
        FrameShow(FrameGetChild(self->frame, CHILD_ICON), wanted);
        // DnStatSetEnabled may already have ended tracking, so the flag is checked to avoid a
        // second trackEnd.
        if (!wanted && s_tracking)
            StopTracking();
    }
    if (changed) {
        self->quietSeconds = 0;
        self->rate = rate;
        UpdateTip(self);
    }
}

void OnPaint(DnStat *self, const FrameMsgPaint *paint) {
    // DNSTAT_GRADE_NONE is 3, which is also a valid index into the four-image strip, so it has to
    // be ruled out here.
    if (!(paint->dirtyLayers & 1) || self->grade == DNSTAT_GRADE_NONE || !s_gradeImages)
        return;
    FrameAddImage(self->frame, &paint->client, s_gradeImages, self->grade, 0, nullptr);
}

}  // namespace

// Disabling ends tracking at once, but each icon is hidden by its own indicator's next tick.
void DnStatSetEnabled(BOOL enabled) {
    s_enabled = enabled != FALSE;
    if (!s_enabled && s_tracking)
        StopTracking();
}

// The average matters only for telling whether there is a ping at all. A last ping of 249 is GOOD,
// 250 is FAIR and 750 is POOR; 0 with a nonzero average is GOOD.
u32 DnStatGrade(u32 lastPingMs, u32 averagePingMs) {
    if (!lastPingMs && !averagePingMs)
        return DNSTAT_GRADE_NONE;
    return lastPingMs < 250 ? DNSTAT_GRADE_GOOD : lastPingMs < 750 ? DNSTAT_GRADE_FAIR : DNSTAT_GRADE_POOR;
}

const char16_t *DnStatBuildTip(TArray<char16_t> *buffer, u32 framesPerSecond, u32 lastPingMs, u32 averagePingMs,
                               const MissionCliTransferKey *server, u32 bytesPerSecond) {
    TextBufferSet(buffer, DNSTAT_TEXT_FRAMES, TEXT_PARAM_NUM_1, framesPerSecond, 0);
    // Called only by the optional parts, just before their text, so the tip never ends in a
    // separator.
    const auto Break = [buffer] {
        TextBufferAppendId(buffer, DNSTAT_TEXT_BREAK);
        TextBufferAppendId(buffer, DNSTAT_TEXT_BREAK);
    };
    if (lastPingMs || averagePingMs) {
        Break();
        TextBufferAppend(buffer, DNSTAT_TEXT_PING, TEXT_PARAM_NUM_1, lastPingMs, TEXT_PARAM_NUM_2, averagePingMs, 0);
    }
    ExeAddr addr;
    static_assert(sizeof(MissionCliTransferKey) == sizeof(ExeAddr));
    if (server)
        memcpy(&addr, server, sizeof(addr));
    // Tests server first because addr is filled only when there is one. A zero first byte counts
    // as no address.
    if (server && reinterpret_cast<const u8 *>(&addr)[0]) {
        // An address is at most 15 units; the bound keeps whatever the key holds inside it.
        char16_t text[32];
        ExeAddrToString(&addr, text, 32, EXE_ADDR_FORMAT_HOST);
        Break();
        TextBufferAppend(buffer, DNSTAT_TEXT_SERVER, TEXT_PARAM_LITERAL_1, text, 0);
    }
    if (bytesPerSecond) {
        // Whole kilobytes below 1000 * 1024, then megabytes with one decimal: 1023999 gives 999,
        // and 2560000 gives 2 and 25 % 10 = 5, so 2.5.
        const char16_t *rate =
            bytesPerSecond < 1024000
                ? TextEncode(DNSTAT_TEXT_RATE_KB, TEXT_PARAM_NUM_1, bytesPerSecond / 1024, 0)
                : TextEncode(DNSTAT_TEXT_RATE_MB, TEXT_PARAM_NUM_1, bytesPerSecond / 1024000, TEXT_PARAM_NUM_2,
                             bytesPerSecond / 102400 % 10, 0);
        Break();
        TextBufferAppend(buffer, DNSTAT_TEXT_DOWNLOAD, TEXT_PARAM_CODED_1, rate, 0);
    }
    return buffer->Ptr();
}

// Keeps the pointer, not a copy, so the table must outlive its use.
void DnStatSetSourcesForTest(const DnStatSources *sources) {
    s_sources = sources ? sources : &kRealSources;
}

void DnStatResetForTest() {
    s_enabled = false;
    s_tracking = false;
}

int DnStatProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_gradeImages && "!s_gradeImages");
        char16_t path[3];
        FileMakeArchivePath(ART_GRADES, path);
        const Coord2u image = {16, 16}, art = {64, 16};
        s_gradeImages = FrameImageListCreate(0, 7, 18, &image, &art, path, 4);
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_gradeImages);
        // Cleared so that a later class init passes its assertion and OnPaint skips the image.
        s_gradeImages = nullptr;
        break;
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!*hdr.param");
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        OnPaint(Self(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        if (const FrameId icon = FrameGetChild(hdr->frameId, CHILD_ICON)) {
            Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
            FrameMarginsPlace(icon, FRAME_MARGINS_CENTER, &margins, nullptr);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        // The default handling runs first so that its answer cannot replace the fixed size, hence
        // the direct return.
        const int answer = FrameDefProc(hdr, msgData, result);
        *static_cast<FrameMsgMeasure *>(msgData)->size = {16, 16};
        return answer;
    }
    case FRAME_MSG_TIMER: {
        if (static_cast<const FrameMsgTimer *>(msgData)->code != TIMER_PING)
            break;
        DnStat *self = Self(hdr);
        // Every firing sets the timer again, which keeps the ping readings coming.
        FrameSetTimer(hdr->frameId, TIMER_PING, kPingSeconds);
        s_sources->getPing(&self->lastPing, &self->averagePing);
        UpdateTip(self);
        break;
    }
    case FRAME_MSG_UPDATE_TICK:
        OnUpdateTick(Self(hdr), static_cast<const FrameMsgUpdateTick *>(msgData)->smoothed);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
