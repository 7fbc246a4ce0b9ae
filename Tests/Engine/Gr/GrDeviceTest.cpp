// Devices, frames and the command stream over the recording back end.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDeviceInt.h"
#include "Engine/Gr/GrHook.h"
#include "Tests/Engine/Gr/GrFixture.h"
#include "Tests/TestSupport.h"

namespace {

TEST_F(GrDeviceTest, CreateMakesContextAndDefault) {
    EXPECT_FALSE(GrDeviceExists());
    // While no device exists, a null handle gets the count of the enumeration back. GR_MODES is
    // one past the last valid mode, so a caller can tell the answer from a real one.
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODES);  // no device yet
    EXPECT_EQ(GrDeviceGetInterface(nullptr), GR_INTERFACES);
    HGrDevice device = Create();
    ASSERT_TRUE(device);
    EXPECT_TRUE(GrDeviceExists());
    // DdiRecordTypes lists the command types in the order the recorder ran them, separated by
    // spaces. Creating a device sends a single record, of type 12.
    EXPECT_EQ(DdiRecordTypes(), "12");
    u32 index = GrDeviceGetDefaultId();
    ASSERT_TRUE(DdiRecordGetContext(index));
    EXPECT_EQ(DdiRecordGetContext(index)->callbacks, GrDeviceGetCallbacks());
    // What the adapter reported at creation is there in every mode; the shader level is 3.
    for (u32 mode = 0; mode < GR_MODES; mode++) {
        // The recorder's default adapter reports 256u << 20, that is 268,435,456 bytes. The metric
        // is in bytes, not megabytes.
        EXPECT_EQ(GrDeviceGetModeMetric(device, mode, GR_METRIC_VIDEO_MEMORY), 256u << 20);
        EXPECT_EQ(GrDeviceGetModeMetric(device, mode, GR_METRIC_SHADER_LEVEL), 3u);
    }
    EXPECT_EQ(GrDeviceGetShaderLevel(index), 3u);
    EXPECT_STREQ(GrDeviceDdiGetTitle(index), "Untitled");
    // The title goes in as UTF-16 and the back end reads it as UTF-8: U+00E9 becomes the two bytes
    // C3 A9.
    GrDeviceSetTitle(device, u"Tal \u00e9t\u00e9");
    EXPECT_STREQ(GrDeviceDdiGetTitle(index), "Tal \xc3\xa9t\xc3\xa9");

    // A second device copies the first one's settings and title but does not take the default.
    GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 1280);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    HGrDevice copy = GrDeviceCreate(GR_INTERFACE_PROBE, 0, device);
    ASSERT_TRUE(copy);
    EXPECT_EQ(GrDeviceGetInterface(copy), GR_INTERFACE_DDI);  // the probe picks 1
    EXPECT_EQ(GrDeviceGetDefaultId(), index);
    EXPECT_STREQ(GrDeviceDdiGetTitle(Index(copy)), "Tal \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(GrDeviceGetModeMetric(copy, GR_MODE_WINDOWED, GR_METRIC_WIDTH), 1280u);
    HandleClose(copy);
    EXPECT_FALSE(GrDeviceExists());  // the copy had become the default
}

TEST_F(GrDeviceTest, FailedCreationDestroysTheDevice) {
    // The last argument is how many records of this type get the status. With 1, the next context
    // creation fails and later ones run normally.
    DdiRecordInjectStatus(DDI_CMD_CREATE_CONTEXT, DDI_ERR_NO_DEVICE, 1);
    EXPECT_FALSE(Create());
    EXPECT_FALSE(GrDeviceExists());
    // The failed creation record, type 12, is followed by one of type 5 before the empty handle
    // comes back, so the back end hears about the teardown too.
    EXPECT_EQ(DdiRecordTypes(), "12 5");
    // The absent back end gives no device at all.
    EXPECT_FALSE(GrDeviceCreate(GR_INTERFACE_NULL, 0, nullptr));
    EXPECT_FALSE(GrDeviceExists());
}

TEST_F(GrDeviceTest, QueriesAnswerForTheAdapter) {
    // Eight units hold seven characters and the terminator, so the adapter's longer name is cut to
    // "Recordi" below.
    char16_t description[8];
    // Both start at 1 so that the expected 0 in caps proves the query wrote it.
    u32 caps = 1, memory = 1;
    EXPECT_TRUE(GrDeviceQueryCaps(GR_INTERFACE_DDI, 0, 8, description, &caps, &memory));
    EXPECT_EQ(std::u16string(description), u"Recordi");
    EXPECT_EQ(caps, 0u);
    EXPECT_EQ(memory, 256u << 20);
    // Adapter 1 does not exist: the recorder stands for a single adapter, number 0.
    EXPECT_FALSE(GrDeviceQueryCaps(GR_INTERFACE_DDI, 1, 8, description, &caps, &memory));
    EXPECT_EQ(description[0], 0);  // cleared even on failure
    EXPECT_FALSE(GrDeviceQueryCaps(GR_INTERFACE_NULL, 0, 8, description, &caps, &memory));

    // The user interface enumerates until FALSE.
    std::vector<std::string> modes;
    u32 width, height, bits, refresh;
    // The index runs from 0 and the loop relies on the query returning FALSE one past the last
    // mode, here at index 4.
    for (u32 i = 0; GrDeviceQueryMode(GR_INTERFACE_PROBE, 0, i, &width, &height, &bits, &refresh); i++)
        modes.push_back(std::to_string(width) + "x" + std::to_string(height) + "x" +
                        std::to_string(bits) + "@" + std::to_string(refresh));
    EXPECT_EQ(modes, (std::vector<std::string>{"640x480x32@60", "800x600x32@60",
                                               "1024x768x32@60", "1920x1080x32@60"}));
    // The failing call that ended the loop zeroed its outputs. Otherwise width would still hold
    // 1920 from the mode at index 3.
    EXPECT_EQ(width, 0u);
}

TEST_F(GrDeviceTest, RecorderAnswersAsABackEnd) {
    // In order: name, caps, video memory in bytes, number of modes, and the modes as width,
    // height, bits and refresh. The mode count must match the list, since the query for mode 1
    // below has to fail.
    DdiRecordAdapter adapter = {u"Small", 0x40000, 64u << 20, 1, {{320, 200, 16, 70}}};
    DdiRecordSetAdapter(&adapter);
    u32 caps, memory, width, height, bits, refresh;
    // A caller that needs just the numbers may pass a description size of 0 with a null pointer.
    EXPECT_TRUE(GrDeviceQueryCaps(GR_INTERFACE_DDI, 0, 0, nullptr, &caps, &memory));
    EXPECT_EQ(caps, 0x40000u);
    EXPECT_EQ(memory, 64u << 20);
    EXPECT_TRUE(GrDeviceQueryMode(GR_INTERFACE_DDI, 0, 0, &width, &height, &bits, &refresh));
    EXPECT_EQ(refresh, 70u);
    EXPECT_FALSE(GrDeviceQueryMode(GR_INTERFACE_DDI, 0, 1, &width, &height, &bits, &refresh));

    HGrDevice device = Create();
    u32 index = Index(device);
    struct Case {
        const char *name;
        // word8 is the word at byte offset 8, the first one after the header: the slot for a light
        // record.
        u32 type, bytes, word8;
        u32 injected;  // status injected for the record, or 0
        BOOL ok;
    } cases[] = {
        {"light slot 31", DDI_CMD_SET_LIGHT, DDI_LIGHT_BYTES, 31, 0, TRUE},
        {"light slot 32", DDI_CMD_SET_LIGHT, DDI_LIGHT_BYTES, 32, 0, FALSE},
        {"destroy of an id never marked", DDI_CMD_DESTROY_ID, DDI_DESTROY_ID_BYTES, 4, 0, FALSE},
        {"type 19", 19, 8, 0, 0, FALSE},
        {"type 40", 40, 12, 0, 0, FALSE},
        {"a lost device is not a failure", DDI_CMD_CLEAR, DDI_CLEAR_BYTES, 0, DDI_ERR_DEVICE_LOST, TRUE},
        {"nor a driver error", DDI_CMD_CLEAR, DDI_CLEAR_BYTES, 0, DDI_ERR_DRIVER, TRUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *cmd = GrDeviceAllocCommand(device, 2, c.bytes);
        DdiSetU32(cmd, DDI_HDR_TYPE, c.type);
        // A record of type 19 is a bare 8-byte header, so writing at offset 8 would go past its
        // end.
        if (c.bytes > 8)
            DdiSetU32(cmd, 8, c.word8);
        if (c.injected)
            DdiRecordInjectStatus(c.type, c.injected, 1);
        // Each case is flushed alone, so the answer belongs to that one record. A refused record
        // gives FALSE, while the lost-device and driver-error statuses still give TRUE.
        EXPECT_EQ(GrDeviceFlush(device), c.ok);
    }
    EXPECT_EQ(DdiRecordGetContext(index)->lightType[31], 0u);
    // The last record decides; an earlier failure does not stop the buffer.
    for (u32 type : {19u, (u32)DDI_CMD_CLEAR}) {
        // The buffer holds a refused record of type 19 and then a good clear. The flush answers
        // TRUE because the clear ran last.
        void *cmd = GrDeviceAllocCommand(device, 2, type == 19 ? 8u : (u32)DDI_CLEAR_BYTES);
        DdiSetU32(cmd, DDI_HDR_TYPE, type);
    }
    EXPECT_TRUE(GrDeviceFlush(device));
}

TEST_F(GrDeviceTest, MetricsSetPendingBits) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    u32 index = GrDeviceGetDefaultId();
    // The first validation sends the full mask, whatever metrics were set before it, so the back
    // end starts from a complete set of settings.
    EXPECT_EQ(DdiRecordGetContext(index)->lastPendingMask, GR_PENDING_ALL);
    // The back end reported the size it obtained (no pending bit: the user did not ask).
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_WIDTH), 640u);
    EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_HEIGHT), 480u);

    // Indexed by metric. Metrics may share a bit (6 and 7 both give 0x400) and one may set
    // several: 0x82400 for metric 16 is 0x80000, 0x2000 and 0x400. A 0 means a change of that
    // metric makes nothing pending. A metric added to the enumeration needs its entry here at the
    // same position.
    const u32 expected[GR_METRICS] = {
        0x1,    0x4,    0x8,    0x10,   0x20,    0x100, 0x400, 0x400, 0x800,
        0x1000, 0x2000, 0x2000, 0x4000, 0x8000,  0x20000, 0x800, 0x82400,
        0,      0,      0,      0,      0,       0,     0,     0,     0,
        0x2000,
    };
    for (u32 metric = 0; metric < GR_METRICS; metric++) {
        SCOPED_TRACE(metric);
        EXPECT_EQ(GrDeviceMetricPendingBit(metric), expected[metric]);
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY) {
            EXPECT_EQ(GrDeviceGetMetric(device, metric), 0u);  // never set: reads 0
            continue;
        }
        // Starting from an empty log keeps a settings record of the metric before from being taken
        // for this one's.
        DdiRecordClearLog();
        GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, metric, 7);
        EXPECT_EQ(GrDeviceGetModeMetric(device, GR_MODE_WINDOWED, metric), 7u);
        if (!expected[metric]) {
            EXPECT_EQ(DdiRecordBufferCount(), 0u);  // nothing pending, nothing sent
            continue;
        }
        EXPECT_EQ(LastWord(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_MASK), expected[metric]);
    }

    // Another mode's metric sets nothing; a switch to it marks everything but 0x80000.
    DdiRecordClearLog();
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 0x10000);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(DdiRecordBufferCount(), 0u);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);  // the current mode: no change
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(DdiRecordBufferCount(), 0u);
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    EXPECT_TRUE(GrDeviceValidate(device));
    EXPECT_EQ(LastWord(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_MASK), 0xFFF7FFFFu);

    // A failed application keeps the mask for the next try.
    GrDeviceSetModeMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, 4);
    DdiRecordInjectStatus(DDI_CMD_APPLY_SETTINGS, DDI_ERR_SETTINGS, 1);
    EXPECT_FALSE(GrDeviceValidate(device));
    EXPECT_TRUE(GrDeviceValidate(device));
    // The mask is 0x100 alone, the antialias bit. The bits of the switch to fullscreen were
    // dropped when that application succeeded, while this one outlived the injected failure.
    EXPECT_EQ(LastWord(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_MASK), 0x100u);
}

// Fog, haze, clip planes and viewport take two routes. Inside a frame the record carries apply-now
// 1 and takes effect by itself. Outside, it carries 0 and a pending bit is set, so the next
// validation sends an APPLY_SETTINGS record with that bit.
TEST_F(GrDeviceTest, StateCommandsInsideAndOutsideAFrame) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    u32 index = GrDeviceGetDefaultId();
    const u32 fogColor = 0xFF102030;
    const float planes[2][4] = {{0, 0, 1, -5}, {1, 0, 0, 2}};
    const float rect[4] = {0, 0.25f, 0.5f, 1};

    // Each row pairs a command with the offset of its apply-now word and the bit it leaves pending
    // outside a frame. Fog and haze share one bit.
    struct Case {
        const char *name;
        u32 type, applyNowOffset, pendingBit;
    } cases[] = {
        {"fog", DDI_CMD_SET_FOG, DDI_FOG_APPLY_NOW, GR_PENDING_FOG},
        {"haze", DDI_CMD_SET_HAZE, DDI_HAZE_APPLY_NOW, GR_PENDING_FOG},
        {"clip planes", DDI_CMD_SET_CLIP_PLANES, DDI_CLIP_APPLY_NOW, GR_PENDING_CLIP_PLANES},
        {"viewport", DDI_CMD_SET_VIEWPORT, DDI_VIEWPORT_APPLY_NOW, GR_PENDING_VIEWPORT},
    };
    for (BOOL inFrame : {FALSE, TRUE}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (inFrame ? " in a frame" : " outside"));
            DdiRecordClearLog();
            // The clear opens the frame. The matching present further down closes it, which has to
            // happen before the next validation, as validating inside a sub-frame asserts.
            if (inFrame)
                GrDeviceClear(device, 2, nullptr);
            switch (c.type) {
            case DDI_CMD_SET_FOG:
                GrDeviceSetFog(device, &fogColor, 0, 100);
                break;
            case DDI_CMD_SET_HAZE:
                GrDeviceSetHaze(device, 10, 50);
                break;
            case DDI_CMD_SET_CLIP_PLANES:
                GrDeviceSetClipPlanes(device, 2, planes);
                break;
            default:
                GrDeviceSetViewport(device, rect);
                break;
            }
            if (inFrame)
                GrDevicePresent(device);
            else
                ASSERT_TRUE(GrDeviceValidate(device));
            EXPECT_EQ(LastWord(c.type, c.applyNowOffset), inFrame ? 1u : 0u);
            if (inFrame)
                EXPECT_TRUE(DdiRecordFind(DDI_CMD_APPLY_SETTINGS).empty());
            else
                EXPECT_EQ(LastWord(DDI_CMD_APPLY_SETTINGS, DDI_APPLY_MASK), c.pendingBit);
        }
    }
    // The back end keeps what it was given.
    const DdiRecordContext *ctx = DdiRecordGetContext(index);
    EXPECT_TRUE(ctx->fogOn);
    EXPECT_EQ(ctx->fogColor, fogColor);
    // Fog from 0 to 100 reaches the back end as a vector: element 2 is 1 / 100 = 0.01 and element
    // 3 is 1.
    EXPECT_FLOAT_EQ(ctx->fogVector[2], 0.01f);
    EXPECT_FLOAT_EQ(ctx->fogVector[3], 1.0f);
    EXPECT_TRUE(ctx->hazeOn);
    EXPECT_EQ(ctx->clipPlaneCount, 2u);
    EXPECT_EQ(ctx->clipPlanes[1][3], 2.0f);
    // The viewport stays in fractions of the target, as it was given, and is not turned into
    // pixels.
    EXPECT_EQ(ctx->viewport[1], 0.25f);
}

TEST_F(GrDeviceTest, FogStackPushAndPop) {
    HGrDevice device = Create();
    const u32 red = 0xFFFF0000, blue = 0xFF0000FF;
    // The distances 1 to 8 are all different, so a value from the wrong entry, or a start mixed up
    // with an end, shows in the checks.
    GrDeviceSetFog(device, &red, 1, 2);
    GrDeviceSetHaze(device, 3, 4);
    // One push covers fog and haze together: the single pop below brings both back.
    GrDevicePushFog(device);
    GrDeviceSetFog(device, &blue, 5, 6);
    GrDeviceSetHaze(device, 7, 8);
    GrDevicePopFog(device);
    // A flush is enough here because the test looks at the records sent. Validation would add an
    // application of the settings.
    ASSERT_TRUE(GrDeviceFlush(device));
    // The pop sends the entry now on top again.
    EXPECT_EQ(LastWord(DDI_CMD_SET_FOG, DDI_FOG_COLOR), red);
    EXPECT_EQ(DdiGetFloat(DdiRecordFind(DDI_CMD_SET_FOG).back().data(), DDI_FOG_END), 2.0f);
    EXPECT_EQ(DdiGetFloat(DdiRecordFind(DDI_CMD_SET_HAZE).back().data(), DDI_HAZE_START), 3.0f);
    EXPECT_EQ(DdiGetFloat(DdiRecordFind(DDI_CMD_SET_HAZE).back().data(), DDI_HAZE_END), 4.0f);
}

// An entry that runs the recorder and, from inside chosen buffers, writes more records the way a
// callback does.
struct Reentry {
    static inline u32 s_device;
    static inline u32 s_aimQueue;
    static inline u32 s_whenType;  // write when a buffer starts with a record of this type
    // Counts down the writes still to make. It has to run out, or a buffer that starts with
    // s_whenType would set off another write at each flush.
    static inline u32 s_writes;
    static u32 Entry(u32 deviceIndex, u32 bytes, const void *commands) {
        // Looks at the first record of the buffer alone, so a trigger record further in does not
        // set it off.
        if (s_writes && DdiGetU32(commands, DDI_HDR_TYPE) == s_whenType) {
            s_writes--;
            // Allocating before the recorder runs the buffer puts the new record into the stream
            // while the flush is busy with that queue. The device is named by its id, the form an
            // entry is called with.
            void *cmd = GrDeviceAllocCommandById(s_device, s_aimQueue, DDI_PRESENT_BYTES);
            DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_PRESENT);
            DdiSetU32(cmd, DDI_PRESENT_FLAGS, 0x77);
        }
        return DdiRecordExecute(deviceIndex, bytes, commands);
    }
};

TEST_F(GrDeviceTest, FlushOrderAndRecordsWrittenDuringAFlush) {
    HGrDevice device = Create();
    u32 index = GrDeviceGetDefaultId();
    // Drops the creation record, so the type lists below hold just what the flushes sent.
    DdiRecordClearLog();
    EXPECT_TRUE(GrDeviceFlush(device));  // all queues empty: the entry is not called
    EXPECT_EQ(DdiRecordBufferCount(), 0u);

    // The entry belongs to the interface, not to this device, so the end of the test must put
    // DdiRecordExecute back or later devices would run through Reentry.
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, Reentry::Entry);
    Reentry::s_device = index;

    // Written while queue 2 runs, aimed at queue 2: waits in queue 0 for the next flush.
    Reentry::s_aimQueue = 2;
    Reentry::s_whenType = DDI_CMD_SET_HAZE;
    Reentry::s_writes = 1;
    GrDeviceSetHaze(device, 1, 2);
    EXPECT_TRUE(GrDeviceFlush(device));
    // Type 10 is the haze. The present written meanwhile, type 15, is held back, since adding to
    // the queue being run would change the buffer under the back end.
    EXPECT_EQ(DdiRecordTypes(), "10");
    DdiRecordClearLog();
    GrDeviceSetHaze(device, 1, 2);
    EXPECT_TRUE(GrDeviceFlush(device));
    // The held present leaves from queue 0, which goes before queue 2, so it comes ahead of the
    // new haze. The two queues reach the entry as two buffers.
    EXPECT_EQ(DdiRecordTypes(), "15 10");
    EXPECT_EQ(DdiRecordBufferCount(), 2u);

    // Written while queue 0 runs, aimed at queue 0: joins queue 1 of the same flush.
    DdiRecordClearLog();
    Reentry::s_aimQueue = 0;
    Reentry::s_whenType = DDI_CMD_ENABLE_PERF_HUD;
    Reentry::s_writes = 1;
    void *cmd = GrDeviceAllocCommand(device, 0, DDI_PERF_HUD_BYTES);
    DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_ENABLE_PERF_HUD);
    EXPECT_TRUE(GrDeviceFlush(device));
    // Type 14 is the HUD record from queue 0. Queue 1 had not run yet when the present was moved
    // there, so the same flush still sends it.
    EXPECT_EQ(DdiRecordTypes(), "14 15");
    EXPECT_EQ(DdiRecordBufferCount(), 2u);

    // The last non-empty queue decides the answer.
    DdiRecordClearLog();
    DdiRecordInjectStatus(DDI_CMD_ENABLE_PERF_HUD, DDI_ERR_UNSUPPORTED, 1);
    // s_whenType still names this type, but s_writes has reached 0, so Entry adds no record here.
    cmd = GrDeviceAllocCommand(device, 1, DDI_PERF_HUD_BYTES);
    DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_ENABLE_PERF_HUD);
    GrDeviceSetHaze(device, 1, 2);
    // Queue 1 fails on the HUD record, then queue 2 succeeds with the haze, so the flush answers
    // TRUE. Below, the haze in queue 2 is the one that fails and the answer is FALSE.
    EXPECT_TRUE(GrDeviceFlush(device));
    DdiRecordInjectStatus(DDI_CMD_SET_HAZE, DDI_ERR_UNSUPPORTED, 1);
    GrDeviceSetHaze(device, 1, 2);
    EXPECT_FALSE(GrDeviceFlush(device));
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiRecordExecute);
}

TEST_F(GrDeviceTest, QueueBuffersAreKeptBetweenFrames) {
    HGrDevice device = Create();
    CIGrDevice *ptr = GrDeviceResolve(device);
    for (int i = 0; i < 3000; i++)
        GrDeviceSetHaze(device, 0, 1);  // 60,000 bytes: one growth step
    GrDevicePresent(device);
    const u8 *buffer = ptr->m_queue[2].buffer;
    // 3000 haze records of 20 bytes make 60,000 bytes, which fit the 65,536 of this capacity with
    // 5,536 to spare.
    EXPECT_EQ(ptr->m_queue[2].capacity, 0x10000u);
    for (int frame = 0; frame < 3; frame++) {
        for (int i = 0; i < 3000; i++)
            GrDeviceSetHaze(device, 0, 1);
        GrDevicePresent(device);
    }
    // Frames of the same size reuse the buffer: a present sets used back to 0 and keeps the
    // memory.
    EXPECT_EQ(ptr->m_queue[2].buffer, buffer);
    EXPECT_EQ(ptr->m_queue[2].used, 0u);
}

u32 s_allocations;
// Installed as the memory fail hook but answers FALSE, so it asks for no failure and just counts
// the calls.
BOOL CountAllocation(size_t) {
    s_allocations++;
    return FALSE;
}

TEST_F(GrDeviceTest, SteadyFrameAllocatesNothing) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    // The log keeps a copy of the records, so with logging on the recorder's own store would grow
    // during the measured frames.
    DdiRecordSetLogging(FALSE);
    const u32 color = 0xFF000000;
    const float rect[4] = {0, 0, 1, 1};
    auto frame = [&] {
        TimeAdvanceContextClock(16);
        GrDeviceClear(device, 3, &color);
        GrDeviceSetFog(device, &color, 1, 2);
        GrDeviceSetViewport(device, rect);
        GrDevicePresent(device);
    };
    // 100 frames of 16 ms move the clock 1,600 ms, enough to bring buffers and snapshots to their
    // lasting size before counting starts.
    for (int i = 0; i < 100; i++)  // over a second: the counter snapshots are reused from here
        frame();
    s_allocations = 0;
    MemSetFailProcForTest(CountAllocation);
    for (int i = 0; i < 50; i++)
        frame();
    // Taken out before the check, so that neither the test framework nor a later test runs with
    // the counter installed.
    MemSetFailProcForTest(nullptr);
    EXPECT_EQ(s_allocations, 0u);
}

// The recurrence of the smoothed frame time, in double.
struct FrameTimeModel {
    double smoothed = 0.03, carry = 0;
    // The reported times plus carry add up to the real time passed. From the start, 16 ms moves
    // smoothed from 30 to 28.25 ms, reports 28.25 and leaves a carry of -12.25. Then 17 ms gives
    // smoothed 26.84375, less an eighth of 12.25, so 25.3125 is reported and the carry becomes
    // -20.5625.
    double Step(double seconds) {
        if (seconds < 0.25) {
            smoothed += (seconds - smoothed) * 0.125;
            double reported = smoothed + carry * 0.125;
            carry += seconds - reported;
            return reported;
        }
        // A long frame pays off the whole carry at once and leaves smoothed alone, so one hitch
        // does not disturb the average that later frames start from.
        double reported = seconds + carry;
        carry = 0;
        return reported;
    }
};

TEST_F(GrDeviceTest, FrameTimeSmoothsAndCarries) {
    HGrDevice device = Create();
    GrDevicePresent(device);  // measured from 0: a long frame, carry 0
    u32 graphId = LastWord(DDI_CMD_PERF_GRAPH_SAMPLE, DDI_GRAPH_ID);
    FrameTimeModel model;
    // Stands for the first present. The exact length does not matter: from 0.25 s up, a step
    // leaves the carry at 0 and smoothed at 0.03.
    model.Step(1e9);
    // 250 and 249 sit on both sides of the limit: 0.25 s is not below 0.25 and counts as long,
    // 0.249 s is smoothed.
    const u32 steps[] = {16, 17, 33, 16, 300, 16, 20, 250, 249, 16, 16};
    for (u32 ms : steps) {
        SCOPED_TRACE(ms);
        TimeAdvanceContextClock(ms);
        GrDevicePresent(device);
        GrGraphData data(graphId);
        ASSERT_EQ(data.seriesCount, 2u);
        EXPECT_EQ(std::u16string(data.title), u"Frame Time (ms)");
        EXPECT_EQ(std::u16string(data.seriesNames[1]), u"Smooth time");
        EXPECT_EQ(data.range[1], 100.0f);
        double expected = model.Step(ms / 1000.0) * 1000.0;
        CIGrPerfGraph *graph = GrIdGet<CIGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId);
        EXPECT_FLOAT_EQ(graph->m_sample[0], (float)ms);
        // The tolerance is one part in a thousand, but not less than 0.001 ms: an expected 20 ms
        // may be off by 0.02.
        EXPECT_NEAR(graph->m_sample[1], expected, 1e-3 * std::max(1.0, expected));
        if (ms >= 250) {
            EXPECT_EQ(model.carry, 0.0);
        }
    }
}

TEST_F(GrDeviceTest, LossIsReportedWithTheNextPresent) {
    HGrDevice device = Create();
    u32 index = GrDeviceGetDefaultId();
    u32 resets = GrDeviceGetResetCount(device);
    DdiRecordLoseDevice(index);
    // The count rises as soon as the back end reports the loss, before a present is made.
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 1);
    GrDevicePresent(device);
    GrDevicePresent(device);
    std::vector<std::vector<u8>> presents = DdiRecordFind(DDI_CMD_PRESENT);
    ASSERT_EQ(presents.size(), 2u);
    // The first present after the loss carries the flag and uses it up, so the second one has 0.
    EXPECT_EQ(DdiGetU32(presents[0].data(), DDI_PRESENT_FLAGS), 1u);
    EXPECT_EQ(DdiGetU32(presents[1].data(), DDI_PRESENT_FLAGS), 0u);
    // A restart goes straight to the back end and counts as a reset too.
    GrDeviceRestart(device);
    EXPECT_EQ(GrDeviceGetResetCount(device), resets + 2);
    EXPECT_EQ(DdiRecordFind(DDI_CMD_RESTART).size(), 1u);
}

// Present's housekeeping and the sub-frame's end run through hook slots, in order.
std::string s_hookTrace;
// A hook receives just its argument, not its slot number. The template parameter makes a separate
// function for each slot, so the trace can tell them apart.
template <u32 kHook>
void TraceHook(u32 arg) {
    s_hookTrace += std::to_string(kHook) + ":" + std::to_string(arg) + " ";
}

TEST_F(GrDeviceTest, HooksRunInOrder) {
    HGrDevice device = Create();
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    u32 index = GrDeviceGetDefaultId();
    GrHookFn saved[GR_HOOKS];
    // The slot number is a template argument and must be a compile-time constant, so a fold over 0
    // to GR_HOOKS - 1 takes the place of a loop. The tracers do not call the saved hooks, so the
    // usual work of the slots is not done until they are restored.
    [&]<u32... kHooks>(std::integer_sequence<u32, kHooks...>) {
        ((saved[kHooks] = GrHookSet(kHooks, TraceHook<kHooks>)), ...);
    }(std::make_integer_sequence<u32, GR_HOOKS>());
    s_hookTrace.clear();
    GrDevicePresent(device);
    std::string id = std::to_string(index);
    // Slots 10, 8 and 9 get the device id and run first, then 0 to 7 run with 0.
    EXPECT_EQ(s_hookTrace, "10:" + id + " 8:" + id + " 9:" + id + " 0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0 ");
    s_hookTrace.clear();
    Close(device);
    // Closing uses some of the same slots in another order, and slot 7 gets 1 here where a present
    // gives it 0.
    EXPECT_EQ(s_hookTrace, "8:" + id + " 0:0 10:" + id + " 11:0 7:1 ");
    // The slots are shared by the whole process, so the saved hooks must go back before another
    // device is used.
    for (u32 hook = 0; hook < GR_HOOKS; hook++)
        GrHookSet(hook, saved[hook]);
}

TEST_F(GrDeviceTest, DebugViews) {
    HGrDevice device = Create();
    u32 index = GrDeviceGetDefaultId();
    struct Case {
        u32 mode;
        BOOL overlay;
        u32 clearFlags, clearColor;
    } cases[] = {
        {1, TRUE, 2, 0xFF000000},
        {0, FALSE, 2, 0xFF000000},
        {2, FALSE, 3, 0x00000080},
        {3, FALSE, 3, 0x00000080},
        {4, FALSE, 2, 0xFF000000},
        {5, FALSE, 2, 0xFF000000},
    };
    const u32 black = 0xFF000000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        GrDeviceSetDebugMode(device, c.mode);
        EXPECT_EQ(GrDeviceGetDebugMode(device), c.mode);
        // The debug object exists from mode 2 up. Modes 0 and 1 do without it, and going back to
        // them would have to free it.
        EXPECT_EQ(GrDeviceResolve(device)->m_debug != nullptr, c.mode >= 2);
        GrDeviceClear(device, 2, &black);
        GrDevicePresent(device);
        EXPECT_EQ(DdiRecordGetContext(index)->perfHud, c.overlay);
        EXPECT_EQ(LastWord(DDI_CMD_CLEAR, DDI_CLEAR_FLAGS), c.clearFlags);
        EXPECT_EQ(LastWord(DDI_CMD_CLEAR, DDI_CLEAR_COLOR), c.clearColor);
    }
}

TEST_F(GrDeviceTest, ConstantsReachTheBackEnd) {
    HGrDevice device = Create();
    // An id past every registered one: the table grows, the entries between hold zeros.
    const u32 id = GrMaterialConstantGetId("testConstantsReachTheBackEnd") + 2;
    const float value[4] = {1, 2, 3, 4};
    GrDeviceSetConstant(device, id, value);
    u32 count;
    const float(*values)[4];
    GrDeviceDdiGetConstants(GrDeviceGetDefaultId(), &count, &values);
    // The count is the highest id set plus one. If the name got id 10, id is 12, the count is 13,
    // and entry 11, which was not set, reads as zeros.
    ASSERT_EQ(count, id + 1);
    EXPECT_EQ(values[id - 1][3], 0.0f);
    EXPECT_EQ(values[id][2], 3.0f);
    // What every device holds for the programs.
    const u32 zhot = GrMaterialConstantGetId("grZhot"), one = GrMaterialConstantGetId("grOne");
    // These two are filled when the device is made: the test sets neither of them.
    EXPECT_EQ(std::vector<float>(values[zhot], values[zhot] + 4), (std::vector<float>{0, 0.5f, 1, 2}));
    EXPECT_EQ(std::vector<float>(values[one], values[one] + 4), (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(GrDeviceTest, BadRecordsStopTheBufferWithALogLine) {
    HGrDevice device = Create();
    CTestLog log;
    void *cmd = GrDeviceAllocCommand(device, 2, DDI_BATCH_BYTES);
    DdiSetU32(cmd, DDI_HDR_TYPE, DDI_CMD_DRAW_BATCH);
    DdiSetU32(cmd, DDI_BATCH_BATCH_BYTES, 64);  // past the buffer
    // The haze follows the bad batch in the same queue. Its absence from the log shows that the
    // buffer was given up there, unlike a refused record, after which the rest still runs.
    GrDeviceSetHaze(device, 0, 1);
    EXPECT_FALSE(GrDeviceFlush(device));
    EXPECT_TRUE(DdiRecordFind(DDI_CMD_SET_HAZE).empty());
    std::vector<std::string> lines = log.Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("batch bytes outside the buffer"), std::string::npos);
    EXPECT_NE(DdiRecordDump().find("bad batch bytes outside the buffer"), std::string::npos);
}

// GoogleTest runs suites whose names end in DeathTest before the others, hence the separate name
// for the same fixture.
class GrDeviceDeathTest : public GrDeviceTest {};

// An id object under the device family's key that is not a device.
struct CNotADevice : CIGrIdObject {
    CNotADevice() : CIGrIdObject(DDI_ID_MODEL) {}
};

TEST_F(GrDeviceDeathTest, ContractViolations) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child process starts this test again from the top, so the device
    // is made anew for each of the checks below.
    HGrDevice device = Create();
    // The handle has the device family's key, so it passes as a device handle and the type check
    // on the id object is what stops it: 1 is the device type, 5 the model type. Append mode keeps
    // the log, which opens the same file separately, and the assertion's report from overwriting
    // each other.
    EXPECT_EXIT(
        {
            HGrDevice wrong = HandleCreate<HGrDevice>(new CNotADevice, "HGrDevice", HandleKey("grdv"));
            // The log line goes to stderr too, ahead of the assertion's report.
            fcntl(STDERR_FILENO, F_SETFL, fcntl(STDERR_FILENO, F_GETFL) | O_APPEND);
            LogFileOpen(u"/dev/stderr");
            GrDeviceGetResetCount(wrong);
        },
        ::testing::ExitedWithCode(1),
        "Unexpected type on id object.  Expected 1, got 5.\n.*Assertion: ptr->m_type == type");
    EXPECT_EXIT(GrDeviceSetMode(device, GR_MODES), ::testing::ExitedWithCode(1), "mode < GR_MODES");
    EXPECT_EXIT(
        {
            GrDeviceClear(device, 1, nullptr);
            GrDeviceValidate(device);
        },
        ::testing::ExitedWithCode(1), "!ptr->InSubFrame\\(\\)");
    EXPECT_EXIT(GrPerfAddCounter(GR_COUNTER_FRAMES, 1), ::testing::ExitedWithCode(1),
                "counter == GR_COUNTER_DRAW_CALLS");
    // The bottom fog entry is never popped.
    EXPECT_EXIT(GrDevicePopFog(device), ::testing::ExitedWithCode(1), "Count\\(\\) >= 2");
    // The metric is checked even though the handle is null, so a bad metric is caught without
    // naming a device.
    EXPECT_EXIT(GrDeviceGetMetric(nullptr, GR_METRICS), ::testing::ExitedWithCode(1),
                "metric < GR_METRICS");
}

}  // namespace
