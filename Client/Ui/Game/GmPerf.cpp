// The performance display and the overlay flash.
#include "Client/Ui/Game/GmPerf.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgChannel.h"

namespace {

// ---- the performance display ---------------------------------------------------------------------

constexpr u32 kSeries = 5;
constexpr u32 kCounterA = 12, kCounterB = 4;
constexpr u32 kTextColor = 0xFFFFFFFF;
constexpr u32 kTextFlags = FRAME_TEXT_SHADOW;
constexpr u32 kTextLayer = 6;
constexpr float kMebibyte = 1048576.0f;

// One per performance frame, made in OnCreate, reached through the frame's param and deleted in
// OnDestroy. The coded text is kept beside the decoded one so that a language change can decode it
// again; the decoded text is what gets painted and stays empty until a decode answers.
struct PerfFrame {
    std::u16string coded;
    std::u16string decoded;
    FrameId frameId;
};

// Every performance frame, and what they share.
std::vector<PerfFrame *> s_frames;
HGrPerfGraph s_graph;

PerfFrame *Self(const FrameMsgHdr *hdr) {
    auto *self = static_cast<PerfFrame *>(*hdr->param);
    ASSERT(self && "prop");
    return self;
}

// Timer callback that adds itself again at its end, so one timer serves every performance frame.
// The rate shown is the larger of the two directions, not their sum: 300 sent and 1200 received
// give 1200.
void Refresh(const EventHdr *, const void *) {
    const u32 rate = std::max(MsgPerfGetRate(MSG_PERF_SEND), MsgPerfGetRate(MSG_PERF_RECV));
    const std::u16string text = TextEncode(GM_PERF_TEXT, TEXT_PARAM_NUM_1, GrPerfGetCounter(kCounterA, GR_PERIOD_LAST_FRAME),
                                           TEXT_PARAM_NUM_2, GrPerfGetCounter(kCounterB, GR_PERIOD_LAST_SECOND),
                                           TEXT_PARAM_NUM_3, rate, 0);
    // A decode may answer at once: each frame is known by its id across the loop.
    std::vector<FrameId> frames;
    // This loop only stores the text and copies the ids. The decodes run in a second loop that no
    // longer walks s_frames, so a frame that goes away while a decode is answered cannot break the
    // iteration, and its id is skipped.
    for (PerfFrame *frame : s_frames) {
        frame->coded = text;
        frames.push_back(frame->frameId);
    }
    for (FrameId id : frames)
        if (FrameIsValid(id))
            FrameDecodeText(id, text.c_str(), 0);
    EventTimerAdd(GM_PERF_SECONDS, Refresh, 0);
}

// Names and colours pair up by index, and AddSample must fill its values in this same order, or a
// curve would run under another series' name.
void CreateGraph() {
    const char16_t *names[kSeries] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
    const u32 colors[kSeries] = {0xff00ff00, 0xffffff40, 0xff8080ff, 0xffff0000, 0xffff00ff};
    const float range[2] = {0, 100};
    s_graph = GrPerfGraphCreate(u"Sounds", kSeries, names, colors, range, 0, nullptr);
}

void OnCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const FrameId id = hdr->frameId;
    auto *self = new PerfFrame{{}, {}, id};
    *hdr->param = self;
    FrameSetMouseFlags(id, 0, ~0u);
    // The render-done message drives AddSample, so the graph advances with rendering while the
    // text advances with the timer.
    FrameRegisterMsg(id, FRAME_MSG_RENDER_DONE);
    s_frames.push_back(self);
    // Tested after the push, so a size of 1 means this is the first frame. Later frames join the
    // running timer and the existing graph. The delay of 0 spares the first text the full
    // GM_PERF_SECONDS wait.
    if (s_frames.size() == 1) {
        CreateGraph();
        EventTimerAdd(0, Refresh, 0);
    }
}

void OnDestroy(const FrameMsgHdr *hdr) {
    PerfFrame *self = Self(hdr);
    // The pointer leaves the list before the delete, since Refresh and GmPerfGetCodedText follow
    // every pointer in it. The find relies on OnCreate having pushed each frame.
    s_frames.erase(std::find(s_frames.begin(), s_frames.end(), self));
    delete self;
    *hdr->param = nullptr;
    if (!s_frames.empty())
        return;
    EventTimerRemove(Refresh, 0);
    if (s_graph)
        HandleClose(s_graph);
    // AddSample and GmPerfGetGraph take null to mean that there is no graph.
    s_graph = nullptr;
}

void AddSample() {
    if (!s_graph)
        return;
    // Only the fourth value is scaled, from bytes to mebibytes, to suit the graph's range of 0 to
    // 100: 52428800 becomes 50.
    const float values[kSeries] = {float(SndGetStat(0)), float(SndGetStat(1)), float(SndGetStat(2)),
                                   float(SndGetStat(3)) / kMebibyte, float(SndGetStat(4))};
    GrPerfGraphAddSample(s_graph, values);
}

// ---- the overlay ---------------------------------------------------------------------------------

constexpr unsigned kTexOp = 7;
constexpr u32 kTexFlags = 18, kMaterialFlags = 992;
constexpr u32 kOverlayLayer = 8;

}  // namespace

HGrPerfGraph GmPerfGetGraph() {
    return s_graph;
}

// The pointer leads into the frame's own string, so it holds only until the next Refresh or the
// frame's destruction. An unknown id gives an empty string, not null.
const char16_t *GmPerfGetCodedText(FrameId frameId) {
    for (const PerfFrame *frame : s_frames)
        if (frame->frameId == frameId)
            return frame->coded.c_str();
    return u"";
}

int GmPerfProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        OnDestroy(hdr);
        break;
    case FRAME_MSG_TEXT_DECODED: {
        PerfFrame *self = Self(hdr);
        ASSERT(id == self->frameId && "frameId == prop->frameId");
        const auto *decoded = static_cast<const FrameMsgTextDecoded *>(msgData);
        // A null text counts as empty, which the paint case then skips. The text layer is marked
        // with 1 << 6 = 64, the bit that paint tests, and the layout is renewed because the new
        // text may take another size.
        self->decoded = decoded->text ? decoded->text : u"";
        FrameInvalidateContentLayers(id, 1u << kTextLayer);
        FrameInvalidateLayout(id);
        return 0;
    }
    case FRAME_MSG_LANGUAGE_CHANGED: {
        const PerfFrame *self = Self(hdr);
        // Decodes the stored text at once instead of waiting for the next Refresh; before the
        // first Refresh there is nothing to decode.
        if (!self->coded.empty())
            FrameDecodeText(id, self->coded.c_str(), 0);
        break;
    }
    case FRAME_MSG_TEXT_STYLE:
        FrameInvalidateLayout(id);
        FrameInvalidateContent(id);
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const PerfFrame *self = Self(hdr);
        if ((paint->dirtyLayers & (1u << kTextLayer)) && !self->decoded.empty())
            FrameAddText(id, self->decoded.c_str(), -1, &paint->client, 0, FrameGetTextStyle(id), kTextFlags, kTextColor,
                         nullptr, nullptr, kTextLayer);
        break;
    }
    case FRAME_MSG_RENDER_DONE:
        AddSample();
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// The overlay needs no record of its own: the frame's param holds the material handle itself.
int GmOverlayProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        // The message data points to the create parameter, which in turn points to the flash
        // record, hence the extra dereference.
        const auto *flash = static_cast<const AvUiOverlayFlash *>(*static_cast<void **>(msgData));
        ASSERT(flash && "msg.createParam");
        FrameSetMouseFlags(id, 0, ~0u);
        HGrTexture texture = GrBuildSolidColorTexture(&flash->color);
        const unsigned texOp = kTexOp;
        const u32 texFlags = kTexFlags;
        *hdr->param = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, kMaterialFlags, 0);
        // Only the material is kept in the param, so the texture handle is released here and
        // destruction has a single handle to close.
        HandleClose(texture);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (*hdr->param)
            HandleClose(static_cast<HGrMaterial>(*hdr->param));
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // With no material in the param nothing is drawn, and the destroy case likewise skips the
        // close.
        if ((paint->dirtyLayers & (1u << kOverlayLayer)) && *hdr->param) {
            const Coord2f uvSize = {1, 1}, uvPos = {0, 0};
            FrameAddMaterial(id, &paint->client, static_cast<HGrMaterial>(*hdr->param), &uvSize, &uvPos,
                             kOverlayLayer, nullptr);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
