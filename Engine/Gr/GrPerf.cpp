/*
 * Keeps running performance counters and answers how much they grew over a period, and holds the
 * graph objects whose samples are queued to the device. Counters only accumulate; GrPerfFrame
 * copies them into a list of timed snapshots spanning about a second, and GrPerfGetCounter
 * subtracts one snapshot from another. Both start the list on first use. A graph keeps its names,
 * colours, range and latest sample; adding a sample queues a record with the graph's id and the
 * sample's address, and the Ddi functions look the graph up by that id.
 */
#include "Engine/Gr/GrPerf.h"

#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDeviceInt.h"

namespace {

struct Snapshot {
    u32 counter[GR_COUNTERS];
    u32 time;
    Snapshot *next;
};

// Snapshots oldest first; nodes that leave the window are reused.
struct FrameList {
    Snapshot *head = nullptr;
    Snapshot *tail = nullptr;
    Snapshot *free = nullptr;
    // Counter and time come back unset, so the caller has to fill them, as Append does.
    Snapshot *Take() {
        Snapshot *node = free;
        if (node)
            free = node->next;
        else
            node = new Snapshot;
        // A reused node still points into the free list, and the end of the frame list is
        // recognised by a null next.
        node->next = nullptr;
        return node;
    }
    void Append(const u32 *counter, u32 time) {
        Snapshot *node = Take();
        memcpy(node->counter, counter, sizeof(node->counter));
        node->time = time;
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = node;
    }
    void FreeAll() {
        for (Snapshot **list : {&head, &free}) {
            while (Snapshot *node = *list) {
                *list = node->next;
                delete node;
            }
        }
        // Append decides by tail whether the list is empty; a stale tail would make it write into
        // a deleted node.
        tail = nullptr;
    }
    ~FrameList() { FreeAll(); }
};

u32 s_counter[GR_COUNTERS];
FrameList s_frames;
// The snapshot before the tail; kept so that reading the last frame needs no walk.
Snapshot *s_beforeTail;

// Takes the baseline snapshot, so that head and tail are non-null for the callers and the first
// frame has something to be measured against.
void EnsureStarted() {
    if (!s_frames.head) {
        s_frames.Append(s_counter, TimeGetMs());
        s_beforeTail = nullptr;
    }
}

char16_t *CopyText(const char16_t *text) {
    return StrDup(text ? text : u"");
}

}  // namespace

void GrPerfCount(u32 counter, u32 amount) {
    ASSERT(counter < GR_COUNTERS);
    s_counter[counter] += amount;
}

void GrPerfAddCounter(u32 counter, i32 amount) {
    ASSERT(counter == GR_COUNTER_DRAW_CALLS || counter == GR_COUNTER_MATERIALS ||
           counter == GR_COUNTER_MATERIAL_PASSES ||
           counter == GR_COUNTER_VERTICES_HARDWARE_TRANSFORM ||
           counter == GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM ||
           counter == GR_COUNTER_VIDMEM_RESOURCES || counter == GR_COUNTER_VIDMEM_TOTAL);
    // A negative amount works through unsigned wraparound: 10 plus (u32)-3 gives 7.
    s_counter[counter] += (u32)amount;
}

void GrPerfFrame() {
    EnsureStarted();
    s_counter[GR_COUNTER_FRAMES]++;
    // The frame counter may advance only here, once per snapshot; counting it elsewhere breaks
    // this check.
    ASSERT(s_counter[GR_COUNTER_FRAMES] == s_frames.tail->counter[GR_COUNTER_FRAMES] + 1);
    u32 now = TimeGetMs();
    s_beforeTail = s_frames.tail;
    s_frames.Append(s_counter, now);
    // Keep the youngest snapshot that is at least a second old as the head.
    for (;;) {
        Snapshot *next = s_frames.head->next;
        ASSERT(next);
        // With snapshots at 0, 400, 900 and 1500 ms and now at 2000, 0 and 400 are dropped and 900
        // stays, since 1500 is only 500 ms old. The tail carries the time now, so the loop stops
        // before passing it and s_beforeTail is never recycled.
        if (TimeDiff(now, next->time) < 1000)
            break;
        Snapshot *old = s_frames.head;
        s_frames.head = next;
        old->next = s_frames.free;
        s_frames.free = old;
    }
}

// Except for the current period, results end at the last finished frame. The differences are
// unsigned, so they stay right when a counter wraps once within the period.
u32 GrPerfGetCounter(u32 counter, u32 period) {
    ASSERT(counter < GR_COUNTERS);
    ASSERT(period < GR_PERIODS);
    EnsureStarted();
    const Snapshot *tail = s_frames.tail;
    const Snapshot *head = s_frames.head;
    switch (period) {
    case GR_PERIOD_CURRENT:
        return s_counter[counter] - tail->counter[counter];
    case GR_PERIOD_LAST_FRAME:
        return s_beforeTail ? tail->counter[counter] - s_beforeTail->counter[counter] : 0;
    case GR_PERIOD_LAST_SECOND:
        return tail->counter[counter] - head->counter[counter];
    case GR_PERIOD_AVERAGE: {
        // Before the first frame there is nothing to average.
        u32 frames = tail->counter[GR_COUNTER_FRAMES] - head->counter[GR_COUNTER_FRAMES];
        if (!frames)
            return 0;
        // Adding half the divisor rounds to the nearest whole: 10 counts over 4 frames give (10 +
        // 2) / 4 = 3.
        return (tail->counter[counter] - head->counter[counter] + frames / 2) / frames;
    }
    default:
        return tail->counter[counter];
    }
}

// Only logs. The message names the source format first, the reverse of the parameter order.
void GrPerfNoteConversion(const char *file, int line, const char16_t *label, u32 destFormat,
                          u32 sourceFormat, u32 bltFlags) {
    DebugMsg("%s(%d): %S: No direct blitter for conversion from %u to %u%s%s%s", file, line, label,
             sourceFormat, destFormat, (bltFlags & 1) ? " (blending)" : "",
             (bltFlags & 4) ? " (preserve rgb)" : "", (bltFlags & 2) ? " (preserve alpha)" : "");
}

void GrPerfResetForTest() {
    memset(s_counter, 0, sizeof(s_counter));
    // Counters are cleared before the new baseline is taken, and s_beforeTail must be dropped
    // because it pointed into the freed list.
    s_frames.FreeAll();
    s_beforeTail = nullptr;
    EnsureStarted();
}

// ---- graphs ------------------------------------------------------------------------------------

static constexpr u32 GRAPH_KEY = HandleKey("grpg");

CIGrPerfGraph::CIGrPerfGraph() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}

CIGrPerfGraph::~CIGrPerfGraph() {
    FREE(m_title);
    for (char16_t *name : m_seriesName)
        FREE(name);
    for (char16_t *name : m_toggleName)
        FREE(name);
}

// Returns the object with one reference, which the caller must release. Texts are copied, a null
// one as an empty string; a null range leaves the object's initial range.
CIGrPerfGraph *GrPerfGraphCreateObject(const char16_t *title, u32 seriesCount,
                                       const char16_t **seriesName, const u32 *seriesColor,
                                       const float range[2], u32 toggleCount,
                                       const char16_t **toggleName) {
    ASSERT(title);
    ASSERT(seriesCount);
    ASSERT(seriesName);
    ASSERT(seriesColor);
    // The toggle states travel as a single u32.
    ASSERT(toggleCount <= 32);
    CIGrPerfGraph *graph = new CIGrPerfGraph;
    graph->AddRef();
    graph->m_title = CopyText(title);
    for (u32 i = 0; i < seriesCount; i++) {
        graph->m_seriesName.Add(CopyText(seriesName[i]));
        graph->m_seriesColor.Add(seriesColor[i]);
    }
    if (range) {
        graph->m_range[0] = range[0];
        graph->m_range[1] = range[1];
    }
    for (u32 i = 0; i < toggleCount; i++)
        graph->m_toggleName.Add(CopyText(toggleName[i]));
    // This size fixes how many floats each later sample copies. Queued records hold the array's
    // address, so it must not be resized afterwards.
    graph->m_sample.SetCount(seriesCount);
    for (float &value : graph->m_sample)
        value = 0;
    return graph;
}

HGrPerfGraph GrPerfGraphCreate(const char16_t *title, u32 seriesCount, const char16_t **seriesName,
                               const u32 *seriesColor, const float range[2], u32 toggleCount,
                               const char16_t **toggleName) {
    CIGrPerfGraph *graph = GrPerfGraphCreateObject(title, seriesCount, seriesName, seriesColor,
                                                   range, toggleCount, toggleName);
    HGrPerfGraph handle = HandleCreate<HGrPerfGraph>(graph, "HGrPerfGraph", GRAPH_KEY);
    graph->Release();  // the handle holds it now
    return handle;
}

// values must hold one float per series. The sample is stored even when there is no device.
void GrPerfGraphAddSample(CIGrPerfGraph *graph, const float *values) {
    ASSERT(graph);
    memcpy(graph->m_sample.Ptr(), values, graph->m_sample.Bytes());
    CIGrDevice *device = GrDeviceGetDefaultObject();
    if (!device)
        return;  // no back end to draw it
    // Receives the queue the record really went to, which is the one that must hold the graph.
    u32 landed;
    void *cmd = GrDeviceAllocIn(device, 2, DDI_GRAPH_BYTES, &landed);
    DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_PERF_GRAPH_SAMPLE);
    DdiSetU32(cmd, DDI_GRAPH_ID, graph->m_id);
    DdiSetAddr(cmd, DDI_GRAPH_VALUES, graph->m_sample.Ptr());
    // The record carries the sample's address: the graph must outlive that queue's execution.
    GrDeviceHoldForQueue(device, landed, graph);
}

void GrPerfGraphAddSample(HGrPerfGraph graph, const float *values) {
    CIGrIdObject *ptr = GrIdFromHandle((HHandle)graph, GRAPH_KEY, DDI_ID_PERF_GRAPH);
    GrPerfGraphAddSample(static_cast<CIGrPerfGraph *>(ptr), values);
}

// For an id that is no longer valid only the two counts are written, so check seriesCount before
// using the rest; a live graph has at least one series. The pointers returned lead into the
// graph's own arrays and last no longer than it does.
void GrPerfGraphDdiGetData(u32 graphId, const char16_t **title, u32 *seriesCount,
                           const char16_t *const **seriesNames, const u32 **seriesColors,
                           float range[2], u32 *toggleCount, const char16_t *const **toggleNames,
                           u32 *toggles) {
    if (!GrIdIsValid(DDI_ID_PERF_GRAPH, graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    CIGrPerfGraph *graph = GrIdGet<CIGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId);
    *title = graph->m_title;
    *seriesCount = graph->m_seriesName.Count();
    *seriesNames = graph->m_seriesName.Ptr();
    *seriesColors = graph->m_seriesColor.Ptr();
    range[0] = graph->m_range[0];
    range[1] = graph->m_range[1];
    *toggleCount = graph->m_toggleName.Count();
    *toggleNames = graph->m_toggleName.Ptr();
    *toggles = graph->m_toggles;
}

// Replaces the whole set, so changing one toggle means starting from the value
// GrPerfGraphDdiGetData gave. The id must belong to a live graph.
void GrPerfGraphDdiSetToggles(u32 graphId, u32 toggles) {
    GrIdGet<CIGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId)->m_toggles = toggles;
}
