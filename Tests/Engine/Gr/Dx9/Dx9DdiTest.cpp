// Command dispatch, contexts, the thread binding, fog and haze.
#include <functional>
#include <thread>

#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

using Dx9Ddi = Dx9Test;

TEST_F(Dx9Ddi, RegistrationInstallsTheBackEnd) {
    ProgramRegisterModules();
    // Setting an entry returns the one it replaces. The test swaps in DdiNullExecute just to learn
    // what registration installed, then puts that back so that later users of the interface find
    // it.
    DdiEntry previous = GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, DdiNullExecute);
    EXPECT_EQ(previous, &DdiExecute);
    GrDeviceSetInterfaceEntry(GR_INTERFACE_DDI, previous);
}

TEST_F(Dx9Ddi, EmptyBufferRunsNothing) {
    // With a length of 0 the null data pointer is not read, and no context is made for the slot.
    EXPECT_EQ(DdiExecute(0, 0, nullptr), DDI_OK);
    EXPECT_EQ(DdiContextGet(0), nullptr);
    EXPECT_EQ(GfxNullLog(), "");
}

TEST_F(Dx9Ddi, CreateSetsUpTheContext) {
    UseProfile(*GfxNullProfileGet("ps11"));
    // The first argument is the adapter, the second the context slot. Using slot 1 shows that slot
    // 0 stays empty instead of being filled along the way.
    ASSERT_EQ(Create(0, 1), DDI_OK);
    DxContext *c = DdiContextGet(1);
    ASSERT_TRUE(c);
    EXPECT_EQ(DdiContextGet(0), nullptr);
    EXPECT_EQ(c->deviceIndex, 1u);
    EXPECT_EQ(c->frameCounter, 1u);
    EXPECT_EQ(c->devMode, GR_MODE_HIDDEN);  // until the first settings application
    EXPECT_TRUE(c->devWindow);
    EXPECT_EQ(c->clipFrustumId, DDI_INVALID_ID);
    EXPECT_EQ(c->cursorTextureId, DDI_INVALID_ID);
    EXPECT_EQ(c->devRenderTarget, DDI_INVALID_ID);
    EXPECT_EQ(c->viewport[2], 1.0f);
    EXPECT_EQ(c->viewport[3], 1.0f);
    // 256 - 53 leaves 203 constants. A matrix takes three, so 67 whole matrices fit and the
    // remainder of 2 is dropped.
    EXPECT_EQ(c->skinningMatrixLimit, (256u - 53) / 3);
    EXPECT_EQ(c->device, nullptr);  // the first settings application creates it
    EXPECT_EQ(c->textures.GrowStep(), 64u);
    EXPECT_EQ(c->geosetVertexCache.GrowStep(), 21u);
    // The back end must hold the fake core's own functions, or the metrics it reads and reports
    // would bypass the tests.
    EXPECT_EQ(DdiGetCallbacks()->GrDeviceDdiGetMetric, m_core.Table()->GrDeviceDdiGetMetric);
    EXPECT_EQ(IDxD3dBinding()->m_refCount, 1u);

    // The binding is counted per context.
    ASSERT_EQ(Create(0, 0), DDI_OK);
    EXPECT_EQ(IDxD3dBinding()->m_refCount, 2u);
    // The slot is an argument of Run and not part of the record, so one buffer serves to destroy
    // both contexts. When the second goes, the count reaches 0 and the binding gives up its d3d
    // pointer.
    CDdiBuffer destroy;
    destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    Run(destroy, 0);
    Run(destroy, 1);
    EXPECT_EQ(IDxD3dBinding()->d3d, nullptr);

    // Without vertex shaders there is no skinning limit.
    UseProfile(Gl());
    ASSERT_EQ(Create(0, 0), DDI_OK);
    EXPECT_EQ(DdiContextGet(0)->skinningMatrixLimit, 0u);
}

TEST_F(Dx9Ddi, DestroyFreesTheSlotEvenAfterAFailedCreate) {
    EXPECT_EQ(Create(5), DDI_ERR_NO_DEVICE);  // no adapter 5
    // A failed creation still leaves a context in the slot, in hidden mode, and with it a
    // reference to the binding. It has to be destroyed like any other.
    ASSERT_TRUE(DdiContextGet(0));
    EXPECT_EQ(DdiContextGet(0)->devMode, GR_MODE_HIDDEN);
    CDdiBuffer destroy;
    destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    EXPECT_EQ(Run(destroy), DDI_OK);
    EXPECT_EQ(DdiContextSlotCount(), 0u);
    EXPECT_EQ(IDxD3dBinding()->m_refCount, 0u);
    EXPECT_EQ(IDxD3dBinding()->d3d, nullptr);  // the last reference unloads

    // Trailing empty slots go; a slot below a live one stays.
    ASSERT_EQ(Create(0, 2), DDI_OK);
    ASSERT_EQ(Create(0, 4), DDI_OK);
    // Slot 4 makes the table five long, although only 2 and 4 are in use. Destroying 4 also trims
    // the empty slot 3 and stops at the live slot 2, which leaves three.
    EXPECT_EQ(DdiContextSlotCount(), 5u);
    EXPECT_EQ(Run(destroy, 4), DDI_OK);
    EXPECT_EQ(DdiContextSlotCount(), 3u);
}

TEST_F(Dx9Ddi, ResultsOfABuffer) {
    ASSERT_EQ(Create(), DDI_OK);
    // A buffer reports the result of its last record, so a success at the end hides an earlier
    // failure. Commands differ in whether they need a device: a light or a preload passes without
    // one, while validation and the overlay give 4.
    struct Case {
        const char *what;
        std::vector<u32> types;
        u32 result;
    } cases[] = {
        {"last result wins over an earlier failure", {DDI_CMD_CLEAR, 19}, 9},
        {"a failure before a success", {DDI_CMD_CLEAR, DDI_CMD_SET_FOG}, 0},
        {"no device", {DDI_CMD_SET_FOG, DDI_CMD_PRESENT}, 4},
        {"types naming no command", {19}, 9},
        {"", {31}, 9},
        {"", {35}, 9},
        {"", {0x7FFFFFFF}, 9},
        {"no window yet", {DDI_CMD_DESTROY_WINDOW, DDI_CMD_IME, DDI_CMD_APPLY_SETTINGS}, 0},
        {"graph sample without an overlay", {DDI_CMD_PERF_GRAPH_SAMPLE}, 0},
        {"overlay without a device", {DDI_CMD_ENABLE_PERF_HUD}, 4},
        {"light without a device", {DDI_CMD_SET_LIGHT}, 0},
        {"validate without a device", {DDI_CMD_VALIDATE_MATERIAL}, 4},
        {"preload without a device", {DDI_CMD_PRELOAD_TEXTURES}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Several rows have no text of their own, so the type number tells them apart in a
        // failure.
        SCOPED_TRACE(c.types[0]);
        CDdiBuffer b;
        for (u32 type : c.types) {
            // A type that names no command has no minimum size. Eight bytes still give it a whole
            // header, so it is turned down for its type and not for its length.
            u32 size = DdiMinRecordBytes(type);
            b.Add(type, size ? size : 8);
        }
        EXPECT_EQ(Run(b), c.result);
    }
}

TEST_F(Dx9Ddi, DeviceLossIsAbsorbed) {
    ASSERT_EQ(Create(), DDI_OK);
    DxContext *c = DdiContextGet(0);
    IGfxFactory *factory = IDxD3dGet();
    GfxPresentParameters params{};
    params.Windowed = TRUE;
    // The device is made directly through the factory, without the settings application, so that
    // the test alone decides when it counts as lost. Validation without a device would stop at 4
    // and never reach the check for a loss.
    ASSERT_EQ(factory->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &params, &c->device), GFX_OK);
    c->devLost = TRUE;
    CDdiBuffer b;
    b.Add(DDI_CMD_VALIDATE_MATERIAL, DDI_VALIDATE_BYTES);
    EXPECT_EQ(Run(b), DDI_OK);  // 2 is reported as success
    CDdiBuffer one;
    one.Add(DDI_CMD_VALIDATE_MATERIAL, DDI_VALIDATE_BYTES);
    u32 advance = 0;
    // Dispatching a single record shows the code that DdiExecute turns into success. The advance
    // is set on this failure too, since the walk over a buffer needs it to find the next record.
    EXPECT_EQ(DdiDispatchCommand(0, c, one.Data(), &advance), DDI_ERR_DEVICE_LOST);
    EXPECT_EQ(advance, DDI_VALIDATE_BYTES);

    // A batch inside an open scene of a lost device is skipped with 0.
    c->inScene = TRUE;
    CDdiBuffer batch;
    u32 at = batch.Add(DDI_CMD_DRAW_BATCH, DDI_BATCH_BYTES);
    // A batch of nothing but its own record: the length counts the record itself, so it is not 0.
    batch.U32(at, DDI_BATCH_BATCH_BYTES, DDI_BATCH_BYTES);
    EXPECT_EQ(Run(batch), DDI_OK);
    // Outside a scene the batch runs and opens one (here with a pending driver error).
    c->devLost = FALSE;
    c->driverError = TRUE;
    c->inScene = FALSE;
    EXPECT_EQ(DdiDispatchCommand(0, c, batch.Data(), &advance), DDI_OK);
    EXPECT_TRUE(c->inScene);
    c->inScene = FALSE;
    c->driverError = FALSE;
    // The test made this device by hand and so releases it by hand. Clearing the pointer keeps the
    // context from using or releasing it again later.
    c->device->Release();
    c->device = nullptr;
}

TEST_F(Dx9Ddi, RecordAfterABatchIsFoundByBatchBytes) {
    ASSERT_EQ(Create(), DDI_OK);
    CDdiBuffer b;
    u32 at = b.Add(DDI_CMD_DRAW_BATCH, DDI_BATCH_BYTES);
    b.Add(DDI_CMD_DRAW_GEOSET, DDI_DRAW_BYTES);
    // The step after a batch is batchBytes, not the size in the batch record's header. With the
    // header's size alone the walk would land on the draw record, which is refused outside a
    // batch, and the fog behind it would not run.
    b.U32(at, DDI_BATCH_BATCH_BYTES, DDI_BATCH_BYTES + DDI_DRAW_BYTES);
    b.Fog(0xFF102030, 0, 100);
    EXPECT_EQ(Run(b), DDI_OK);
    EXPECT_TRUE(DdiContextGet(0)->fogOn);
    u32 advance = 0;
    DdiDispatchCommand(0, DdiContextGet(0), b.Data(), &advance);
    EXPECT_EQ(advance, DDI_BATCH_BYTES + DDI_DRAW_BYTES);
}

TEST_F(Dx9Ddi, RefusedRecordsStopTheBuffer) {
    ASSERT_EQ(Create(), DDI_OK);
    struct Case {
        const char *what;
        // Each builder appends one bad record behind a valid clear, either by asking Add for too
        // few bytes or by overwriting a length afterwards.
        std::function<void(CDdiBuffer &)> build;
    } cases[] = {
        {"size 0", [](CDdiBuffer &b) { b.U32(b.Add(DDI_CMD_SET_FOG, 8), DDI_HDR_SIZE, 0); }},
        {"below its layout", [](CDdiBuffer &b) { b.Add(DDI_CMD_SET_FOG, 12); }},
        {"past the end",
         [](CDdiBuffer &b) { b.U32(b.Add(DDI_CMD_SET_FOG, DDI_FOG_BYTES), DDI_HDR_SIZE, 64); }},
        {"batch bytes leave the buffer",
         [](CDdiBuffer &b) {
             // 4096 is far more than the buffer holds, so the batch would end beyond the data.
             b.U32(b.Add(DDI_CMD_DRAW_BATCH, DDI_BATCH_BYTES), DDI_BATCH_BATCH_BYTES, 4096);
         }},
        {"draw record outside a batch", [](CDdiBuffer &b) { b.Add(DDI_CMD_DRAW_GEOSET, DDI_DRAW_BYTES); }},
        {"truncated header", [](CDdiBuffer &b) { b.Add(DDI_CMD_SET_FOG, 4); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DdiContextGet(0)->fogOn = FALSE;
        CDdiBuffer b;
        b.Add(DDI_CMD_CLEAR, DDI_CLEAR_BYTES);
        c.build(b);
        CDdiBuffer tail;
        tail.Fog(0xFFFFFFFF, 0, 10);
        std::vector<u8> bytes(b.Data(), b.Data() + b.Bytes());
        // The fog record at the end would switch fog on if the walk went past the bad record. The
        // three cases named here depend on where the data ends: the tail's first bytes would
        // complete a truncated header, and a size of 64 could come to fit.
        if (std::string(c.what) != "past the end" && std::string(c.what) != "truncated header" &&
            std::string(c.what) != "batch bytes leave the buffer")
            bytes.insert(bytes.end(), tail.Data(), tail.Data() + tail.Bytes());
        CTestLog log;
        EXPECT_EQ(DdiExecute(0, (u32)bytes.size(), bytes.data()), DDI_ERR_FAILED);
        EXPECT_FALSE(DdiContextGet(0)->fogOn);  // nothing after the bad record ran
        std::vector<std::string> lines = log.Take();
        ASSERT_EQ(lines.size(), 2u);  // the clear's missing device, then the refusal
        EXPECT_NE(lines[1].find("DdiExecute: "), std::string::npos) << lines[1];
    }
}

TEST_F(Dx9Ddi, FogAndHaze) {
    ASSERT_EQ(Create(), DDI_OK);
    DxContext *c = DdiContextGet(0);
    // Fog is on as long as start does not lie beyond end. Equal values count as on, and so do
    // negative ones in the right order.
    struct Fog {
        float start, end;
        bool on;
    } fogs[] = {{10, 0, false}, {10, 5, false}, {0, 100, true}, {5, 5, true}, {-10, -5, true}};
    for (const Fog &f : fogs) {
        SCOPED_TRACE(f.start);
        CDdiBuffer b;
        b.Fog(0x80FF8000, f.start, f.end);
        EXPECT_EQ(Run(b), DDI_OK);
        EXPECT_EQ(c->fogOn, f.on);
    }
    CDdiBuffer fog;
    fog.Fog(0x80FF8000, 0, 100);
    Run(fog);
    // Start, end and 1 / (end - start), here 1 / 100 = 0.01, followed by a constant 1.
    const float vector[4] = {0, 100, 0.01f, 1};
    // The channels of 0x80FF8000 divided by 255: red 0xFF gives 1, green 0x80 gives 128 / 255 and
    // blue 0. Alpha comes out as 1 whatever the top byte holds; only fogArgb keeps the 0x80.
    const float color[4] = {1, 128 / 255.0f, 0, 1};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(c->fogVector[i], vector[i]);
        EXPECT_FLOAT_EQ(c->fogColor[i], color[i]);
    }
    EXPECT_EQ(c->fogArgb, 0x80FF8000u);
    // Off keeps the values.
    CDdiBuffer off;
    off.Fog(0xFFFFFFFF, 10, 0);
    Run(off);
    EXPECT_FALSE(c->fogOn);
    EXPECT_EQ(c->fogArgb, 0x80FF8000u);
    EXPECT_FLOAT_EQ(c->fogVector[1], 100);

    CDdiBuffer haze;
    haze.Haze(0, 50);
    Run(haze);
    EXPECT_TRUE(c->hazeOn);
    // The third value is the reciprocal of the span, 1 / (50 - 0) = 0.02.
    const float hazeVector[4] = {0, 0.01f, 0.02f, 1};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(c->hazeVector[i], hazeVector[i]);
    CDdiBuffer flat;
    // An empty span has no reciprocal, and unlike fog it switches haze off.
    flat.Haze(100, 100);
    Run(flat);
    EXPECT_FALSE(c->hazeOn);
    // Adapters with the haze fault ignore the command.
    c->adapterInfo.compatFlags |= COMPAT_IGNORE_HAZE;
    // The same record switched haze on above, so only the compatibility bit can keep it off now.
    Run(haze);
    EXPECT_FALSE(c->hazeOn);

    // Without a context there is nothing to keep them in.
    EXPECT_EQ(Run(fog, 3), DDI_ERR_NO_DEVICE);
}

TEST_F(Dx9Ddi, DeviceInfoAndWindow) {
    ASSERT_EQ(Create(), DDI_OK);
    // Neither 0 nor 1, so the check sees whether the command really wrote the flag. The window
    // pointer likewise starts as something that is no window.
    u32 flag = 7;
    char16_t name[8] = u"xxxxxxx";
    void *window = &flag;
    CDdiBuffer b;
    u32 at = b.Add(DDI_CMD_GET_DEVICE_INFO, DDI_DEVICE_INFO_BYTES);
    b.Addr(at, DDI_DEVICE_INFO_OUT_FLAG, &flag);
    b.U32(at, DDI_DEVICE_INFO_BUFFER_CHARS, 4);
    b.Addr(at, DDI_DEVICE_INFO_BUFFER, name);
    at = b.Add(DDI_CMD_GET_WINDOW, DDI_GET_WINDOW_BYTES);
    // The records hold the addresses of flag, name and window, so these must outlive the buffer,
    // which is run a second time further down.
    b.Addr(at, DDI_GET_WINDOW_OUT, &window);
    EXPECT_EQ(Run(b), DDI_OK);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(name[0], 0);  // the device layer's adapter has no vendor name
    EXPECT_EQ(window, DdiContextGet(0)->devWindow);  // the game window, made at creation
    EXPECT_TRUE(window);

    // A vendor with a name, on a driver that withdraws the flag.
    GfxNullProfile p = Gl();
    p.adapters[0].identifier.VendorId = 0x10DE;
    p.adapters[0].identifier.DeviceId = 0x0040;
    p.adapters[0].identifier.DriverVersion = DxDriverVersion(6, 14, 10, 6000);
    CDdiBuffer destroy;
    destroy.Add(DDI_CMD_DESTROY_DEVICE, DDI_DESTROY_DEVICE_BYTES);
    // The first context goes before the profile changes, and the Create that follows takes up the
    // new identity.
    Run(destroy);
    UseProfile(p);
    ASSERT_EQ(Create(), DDI_OK);
    EXPECT_EQ(Run(b), DDI_OK);
    EXPECT_EQ(flag, 0u);
    // A capacity of 4 characters leaves room for three and the terminator, so the name is cut
    // short.
    EXPECT_EQ(std::u16string(name), u"NVI");
}

// The device binds the thread id it is created on; the child of a plain fork has another.
using Dx9DdiFresh = Dx9Test;

TEST_F(Dx9DdiFresh, DestroyIdKinds) {
    ASSERT_EQ(Create(), DDI_OK);
    // Freeing an id that was never built succeeds for these kinds and needs no device.
    for (u32 kind : {DDI_ID_GEOSET, DDI_ID_PERF_GRAPH, DDI_ID_SHADER, DDI_ID_TEXTURE}) {
        CDdiBuffer b;
        b.DestroyId(kind, 3);  // never built: nothing to free
        EXPECT_EQ(Run(b), DDI_OK) << kind;
    }
    CDdiBuffer model;
    model.DestroyId(DDI_ID_MODEL, 3);
    // Models have no case in the switch, which ends the program. The death test runs the statement
    // in a child process, so the context made above is left as it was.
    EXPECT_EXIT(Run(model), ::testing::ExitedWithCode(1),
                "No valid case for switch variable 'cmd.type'");
}

TEST_F(Dx9Ddi, QueriesBeforeAnyDeviceFreeTheThread) {
    u32 caps = 0, mode[4] = {};
    CDdiBuffer b;
    b.QueryCaps(0, nullptr, 0, &caps, nullptr);
    // Mode 1 is asked for here, and its first value is the width, 800. Neither query makes a
    // context.
    b.QueryMode(0, 1, mode);
    EXPECT_EQ(Run(b), DDI_OK);
    EXPECT_EQ(DdiContextGet(0), nullptr);
    EXPECT_EQ(mode[0], 800u);
    EXPECT_NE(caps, 0u);

    // The mode query alone keeps the binding; the caps query drops it.
    CDdiBuffer modeOnly;
    modeOnly.QueryMode(0, 0, mode);
    Run(modeOnly);
    CDdiBuffer capsOnly;
    capsOnly.QueryCaps(0, nullptr, 0, &caps, nullptr);
    // Run after the mode query, so that the thread is free again. Had the binding stayed, the
    // second thread would end the program, as the next test shows.
    Run(capsOnly);
    // Any value but DDI_OK will do: success can then only have been written by the thread.
    u32 result = 99;
    std::thread other([&] { result = Run(capsOnly); });
    other.join();
    EXPECT_EQ(result, DDI_OK);
}

TEST_F(Dx9Ddi, AnotherThreadIsFatalWhileBound) {
    // Creation is part of the tested statement, so the binding to the first thread happens inside
    // the child process. Setting fog needs no device, which leaves the thread check as the only
    // thing that can stop the second thread.
    EXPECT_EXIT(
        {
            Create();
            std::thread other([&] {
                CDdiBuffer b;
                b.Fog(0, 0, 1);
                Run(b);
            });
            other.join();
        },
        ::testing::ExitedWithCode(1), "s_threadId == threadId");
}

}  // namespace
