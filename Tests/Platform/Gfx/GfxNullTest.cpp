// The recording null device: its lines, bookkeeping, profiles and injected failures.
#include <stdlib.h>
#include <zlib.h>

#include <functional>

#include <gtest/gtest.h>

#include "Platform/Gfx/GfxNull.h"
#include "Tests/TestSupport.h"

namespace {

// Fixture for tests that run against the null device. SetUp selects it through the environment and
// clears the device layer's global state, MakeDevice builds a factory and a device on demand, and
// TearDown gives back whatever the test still holds. A test that wants a log file or another
// profile sets its variable after SetUp and before it creates the factory.
class GfxNull : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are cleared first, so values from the shell that started the tests cannot
        // change the log or the caps they expect.
        unsetenv("VY_GFX_LOG");
        unsetenv("VY_GFX_PROFILE");
        setenv("VY_GFX", "null", 1);
        GfxNullReset();
    }
    // Also runs after a failed ASSERT, so either pointer may still be null. The device goes before
    // the factory that created it.
    void TearDown() override {
        if (m_device)
            m_device->Release();
        if (m_factory)
            m_factory->Release();
        unsetenv("VY_GFX_LOG");
        GfxNullReset();
    }
    // Leaves its results in m_factory and m_device rather than returning them, since the ASSERT
    // macros need a function that returns void.
    void MakeDevice() {
        m_factory = GfxCreateFactory();
        ASSERT_TRUE(m_factory);
        GfxPresentParameters params{};
        params.BackBufferWidth = 640;
        params.BackBufferHeight = 480;
        params.BackBufferFormat = GFX_FMT_X8R8G8B8;
        params.Windowed = TRUE;
        // The automatic depth surface takes an object id of its own, so the first object a test
        // creates is #5. Turning this off would shift the ids in the expected log.
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = GFX_FMT_D24S8;
        ASSERT_EQ(m_factory->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr,
                                          GFX_CREATE_HARDWARE_VERTEXPROCESSING, &params, &m_device),
                  GFX_OK);
    }

    // References owned by the fixture. A test that releases one itself must set it back to null,
    // or TearDown would release it a second time.
    IGfxFactory *m_factory = nullptr;
    IGfxDevice *m_device = nullptr;
};

// Compares the whole log as one string, so the wording, the object ids and the order of the calls
// all count. An extra device call in this test needs its own line in the expected text.
TEST_F(GfxNull, LinesOfAShortSequenceInMemoryAndInTheLogFile) {
    CTestDir dir;
    std::string path = dir.File("gfx.log");
    setenv("VY_GFX_LOG", path.c_str(), 1);
    // The expected text begins with the creation of the factory, so the log path and this reset
    // both have to come before MakeDevice.
    GfxNullReset();
    MakeDevice();

    IGfxTexture *texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &texture,
                                      nullptr),
              GFX_OK);
    GfxLockedRect locked;
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), GFX_OK);
    // Four texels of 4 bytes make a 16-byte row without padding, which is why a single 64-byte
    // memcpy can fill all four rows below.
    ASSERT_EQ(locked.Pitch, 16);
    u8 pixels[64];
    // The cast wraps at 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, the 64 bytes all differ,
    // and a misplaced byte would change the checksum.
    for (unsigned i = 0; i < sizeof(pixels); ++i)
        pixels[i] = (u8)(i * 7);
    memcpy(locked.pBits, pixels, sizeof(pixels));
    ASSERT_EQ(texture->UnlockRect(0), GFX_OK);
    const u32 tokens[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000FFFF};
    IGfxVertexShader *shader = nullptr;
    // The count is in 32-bit words, not bytes: 20 / 4 = 5, the same five words the log line
    // repeats in hexadecimal.
    ASSERT_EQ(m_device->CreateVertexShader(tokens, (u32)(sizeof(tokens) / 4), &shader), GFX_OK);
    EXPECT_EQ(m_device->BeginScene(), GFX_OK);
    EXPECT_EQ(m_device->SetRenderState(GFX_RS_CULLMODE, GFX_CULL_NONE), GFX_OK);
    EXPECT_EQ(m_device->EndScene(), GFX_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
    // The shader goes before the texture, as in the last two expected lines, #6 and then #5.
    shader->Release();
    texture->Release();

    char crc[16];
    // Eight lower-case digits padded with zeros, the form used in the UnlockRect line. The
    // checksum is computed from the source bytes, so a match shows that the device saw exactly
    // what was written through the lock.
    snprintf(crc, sizeof(crc), "%08lx", crc32(0, pixels, sizeof(pixels)));
    std::string expected =
        "GfxNullCreateFactory adapters=1 -> #1\n"
        "CreateDevice 0 type=1 flags=0x40 640x480 format=22 ms=0/0 windowed=1 depth=75 "
        "interval=0x0 -> #2 = OK\n"
        "CreateTexture 4x4 levels=1 usage=0x0 format=21 pool=1 -> #5 = OK\n"
        "LockRect #5 level=0 flags=0x0 = OK\n"
        "UnlockRect #5 level=0 bytes=64 crc=" + std::string(crc) + " = OK\n"
        "CreateVertexShader fffe0101 0000001f 80000000 900f0000 0000ffff -> #6 = OK\n"
        "BeginScene = OK\n"
        "SetRenderState 22 0x1 = OK\n"
        "EndScene = OK\n"
        "Present = OK\n"
        "Release #6 refs=0\n"
        "Release #5 refs=0\n";
    // Object ids 3 and 4 are the device's back buffer and depth surface.
    std::string log = GfxNullLog();
    // Checked while the device and factory are still alive, so the text has no lines for their
    // release.
    EXPECT_EQ(log, expected);
    EXPECT_EQ(TestReadFile(path), log);
}

// Reset is tried with one blocker at a time: first a default-pool buffer, then a held back buffer,
// and then with neither. The managed texture lives through all three attempts, which shows that
// its pool does not block.
TEST_F(GfxNull, ResetRefusedWhileDefaultPoolObjectsLive) {
    MakeDevice();
    GfxPresentParameters params{};
    params.BackBufferWidth = 800;
    params.BackBufferHeight = 600;
    params.Windowed = TRUE;

    IGfxVertexBuffer *buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(256, GFX_USAGE_DYNAMIC, 0, GFX_POOL_DEFAULT, &buffer,
                                           nullptr),
              GFX_OK);
    IGfxTexture *managed = nullptr;
    // Zero levels asks for the full chain: 8, 4, 2 and 1 texels a side, hence the 4 levels
    // expected below.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 0, 0, GFX_FMT_DXT1, GFX_POOL_MANAGED, &managed,
                                      nullptr),
              GFX_OK);
    EXPECT_EQ(managed->GetLevelCount(), 4u);
    GfxNullStats stats;
    GfxNullGetStats(&stats);
    // Only the vertex buffer is counted here. The device's own back buffer and depth surface are
    // left out of the figures.
    EXPECT_EQ(stats.livePool[GFX_POOL_DEFAULT], 1u);
    EXPECT_EQ(stats.livePool[GFX_POOL_MANAGED], 1u);
    EXPECT_EQ(stats.liveBytes, 256u + 32 + 8 + 8 + 8);  // DXT1 blocks: 2 x 2, then 1 each

    EXPECT_EQ(m_device->Reset(&params), GFX_ERR_INVALIDCALL);
    buffer->Release();
    // A reference the caller holds on the back buffer blocks it too.
    IGfxSurface *back = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, GFX_BACKBUFFER_TYPE_MONO, &back), GFX_OK);
    EXPECT_EQ(m_device->Reset(&params), GFX_ERR_INVALIDCALL);
    back->Release();
    EXPECT_EQ(m_device->Reset(&params), GFX_OK);
    managed->Release();
    GfxNullGetStats(&stats);
    // The device and the factory still exist at this point, so the count covers only the resources
    // made from the device.
    EXPECT_EQ(stats.liveObjects, 0u);
    EXPECT_EQ(stats.liveBytes, 0u);
}

TEST_F(GfxNull, LockedBytesStayAndBadLocksAreRefused) {
    MakeDevice();
    IGfxIndexBuffer *indices = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(64, 0, GFX_FMT_INDEX16, GFX_POOL_MANAGED, &indices,
                                          nullptr),
              GFX_OK);
    void *data = nullptr;
    // Offset 16, size 8: the pointer returned is already moved to byte 16, so the copy starts at
    // its beginning.
    ASSERT_EQ(indices->Lock(16, 8, &data, 0), GFX_OK);
    memcpy(data, "abcdefgh", 8);
    EXPECT_EQ(indices->Lock(0, 0, &data, 0), GFX_ERR_INVALIDCALL);  // already locked
    ASSERT_EQ(indices->Unlock(), GFX_OK);
    EXPECT_EQ(indices->Unlock(), GFX_ERR_INVALIDCALL);
    // Offset and size zero lock the whole buffer, so the bytes written earlier are found 16 past
    // the pointer.
    ASSERT_EQ(indices->Lock(0, 0, &data, GFX_LOCK_READONLY), GFX_OK);
    EXPECT_EQ(memcmp((u8 *)data + 16, "abcdefgh", 8), 0);
    indices->Unlock();
    // 60 + 8 = 68 exceeds the 64 bytes. The buffer was unlocked just before, so the range alone is
    // the reason for the refusal.
    EXPECT_EQ(indices->Lock(60, 8, &data, 0), GFX_ERR_INVALIDCALL);  // past the end
    indices->Release();

    // Default-pool textures are not lockable; draws need a scene and bound buffers.
    IGfxTexture *texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_DEFAULT, &texture,
                                      nullptr),
              GFX_OK);
    GfxLockedRect locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), GFX_ERR_INVALIDCALL);
    texture->Release();
    EXPECT_EQ(m_device->DrawPrimitive(GFX_PT_TRIANGLELIST, 0, 1), GFX_ERR_INVALIDCALL);
}

// Each case makes the same call three times with the fault set for the second: success, failure,
// success. The objects the calls share are created first, so their creation does not use up a
// fault.
TEST_F(GfxNull, EachInjectedFailureFiresOnce) {
    MakeDevice();
    IGfxVertexBuffer *vb = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, 0, GFX_POOL_MANAGED, &vb, nullptr), GFX_OK);
    IGfxIndexBuffer *ib = nullptr;
    ASSERT_EQ(m_device->CreateIndexBuffer(64, 0, GFX_FMT_INDEX16, GFX_POOL_MANAGED, &ib, nullptr),
              GFX_OK);
    IGfxSurface *target = nullptr;
    ASSERT_EQ(m_device->CreateRenderTarget(4, 4, GFX_FMT_X8R8G8B8, 0, 0, FALSE, &target, nullptr),
              GFX_OK);
    IGfxSurface *copy = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, GFX_FMT_X8R8G8B8, GFX_POOL_SYSTEMMEM,
                                                    &copy, nullptr),
              GFX_OK);
    // The draw case needs both bindings. At a stride of 16 the 64 bytes hold four vertices, enough
    // for the three that one triangle uses.
    m_device->SetStreamSource(0, vb, 0, 16);
    m_device->SetIndices(ib);

    struct Case {
        GfxNullFault fault;
        u32 failure;
        std::function<u32()> call;
    } cases[] = {
        {GFX_NULL_FAULT_DRIVER_DRAW, GFX_ERR_DRIVERINTERNALERROR,
         [&] {
             m_device->BeginScene();
             u32 r = m_device->DrawIndexedPrimitive(GFX_PT_TRIANGLELIST, 0, 0, 3, 0, 1);
             // The scene is closed even when the draw fails, so the next of the three calls can
             // begin a new one.
             m_device->EndScene();
             return r;
         }},
        {GFX_NULL_FAULT_DRIVER_LOCK, GFX_ERR_DRIVERINTERNALERROR,
         [&] {
             void *data;
             u32 r = vb->Lock(0, 0, &data, 0);
             // Only a successful lock is undone. Left in place, it would make the next call fail
             // as already locked and hide the injected result.
             if (r == GFX_OK)
                 vb->Unlock();
             return r;
         }},
        {GFX_NULL_FAULT_DRIVER_CREATE, GFX_ERR_DRIVERINTERNALERROR,
         [&] {
             IGfxTexture *t = nullptr;
             u32 r = m_device->CreateTexture(4, 4, 1, 0, GFX_FMT_A8R8G8B8, GFX_POOL_MANAGED, &t,
                                             nullptr);
             if (t)
                 t->Release();
             return r;
         }},
        {GFX_NULL_FAULT_DEPTH_OUTOFVIDMEM, GFX_ERR_OUTOFVIDEOMEMORY,
         [&] {
             IGfxSurface *s = nullptr;
             u32 r = m_device->CreateDepthStencilSurface(64, 64, GFX_FMT_D24S8, 0, 0, FALSE, &s,
                                                         nullptr);
             if (s)
                 s->Release();
             return r;
         }},
        {GFX_NULL_FAULT_READBACK_NOTAVAIL, GFX_ERR_NOTAVAILABLE,
         [&] { return m_device->GetRenderTargetData(target, copy); }},
        {GFX_NULL_FAULT_BUFFER_OUTOFMEMORY, GFX_E_OUTOFMEMORY,
         [&] {
             IGfxVertexBuffer *b = nullptr;
             u32 r = m_device->CreateVertexBuffer(32, 0, 0, GFX_POOL_DEFAULT, &b, nullptr);
             if (b)
                 b->Release();
             return r;
         }},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.fault);
        // The 2 counts calls from here: the first passes and the second fails. The third shows
        // that the fault is spent and has left the device usable.
        GfxNullInject(c.fault, 2);
        EXPECT_EQ(c.call(), GFX_OK);
        EXPECT_EQ(c.call(), c.failure);
        EXPECT_EQ(c.call(), GFX_OK);
    }
    copy->Release();
    target->Release();
    ib->Release();
    vb->Release();
}

// Unlike the faults that hit a single call, a loss is a lasting state: the third Present fails
// too, although the fault was set only for the second.
TEST_F(GfxNull, DeviceLostAtPresentStaysUntilReset) {
    MakeDevice();
    GfxNullInject(GFX_NULL_FAULT_LOST_AT_PRESENT, 2);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_ERR_DEVICELOST);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_ERR_DEVICELOST);
    // This answer tells the caller that the device is ready to be reset, whereas Present keeps
    // reporting the loss itself.
    EXPECT_EQ(m_device->TestCooperativeLevel(), GFX_ERR_DEVICENOTRESET);
    // The back buffer size stays zero, and the null device accepts that for a windowed reset.
    GfxPresentParameters params{};
    params.Windowed = TRUE;
    EXPECT_EQ(m_device->Reset(&params), GFX_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), GFX_OK);
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), GFX_OK);
}

// Needs only factories, so MakeDevice is not used. Every factory made here is released and its
// pointer cleared before the next one is created.
TEST_F(GfxNull, ProfilesAndForms) {
    m_factory = GfxCreateFactory();
    ASSERT_TRUE(m_factory);
    ASSERT_EQ(m_factory->GetAdapterCount(), 1u);
    GfxAdapterIdentifier id;
    ASSERT_EQ(m_factory->GetAdapterIdentifier(0, 0, &id), GFX_OK);
    EXPECT_STREQ(id.Description, "Null device");
    EXPECT_EQ(id.VendorId, 0u);
    EXPECT_EQ(id.DeviceId, 0u);
    EXPECT_EQ(id.DriverVersion, 0u);
    GfxCaps caps;
    ASSERT_EQ(m_factory->GetDeviceCaps(0, GFX_DEVTYPE_HAL, &caps), GFX_OK);
    EXPECT_EQ(caps.MaxAnisotropy, 16u);
    EXPECT_EQ(caps.PixelShaderVersion, 0u);
    EXPECT_EQ(caps.VertexShaderVersion, GfxVsVersion(1, 1));
    EXPECT_EQ(caps.MaxVertexShaderConst, 256u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_EQ(m_factory->GetAdapterModeCount(0, GFX_FMT_X8R8G8B8), 6u);
    GfxDisplayMode mode;
    // Modes are numbered from zero, so index 5 is the last of the six.
    ASSERT_EQ(m_factory->EnumAdapterModes(0, GFX_FMT_X8R8G8B8, 5, &mode), GFX_OK);
    EXPECT_EQ(mode.Width, 1920u);
    EXPECT_EQ(mode.Height, 1080u);
    u32 levels = 0;
    // Four samples are offered and two are not, so support for one count says nothing about a
    // smaller one.
    EXPECT_EQ(m_factory->CheckDeviceMultiSampleType(0, GFX_DEVTYPE_HAL, GFX_FMT_X8R8G8B8, FALSE,
                                                    4, &levels),
              GFX_OK);
    EXPECT_EQ(m_factory->CheckDeviceMultiSampleType(0, GFX_DEVTYPE_HAL, GFX_FMT_X8R8G8B8, FALSE,
                                                    2, &levels),
              GFX_ERR_NOTAVAILABLE);
    GfxAdapterMemory memory;
    EXPECT_EQ(m_factory->GetAdapterMemory(0, &memory), GFX_ERR_NOTAVAILABLE);
    u32 total;
    EXPECT_EQ(m_factory->GetAvailableVidMem(0, &total), GFX_ERR_NOTAVAILABLE);
    m_factory->Release();
    m_factory = nullptr;

    // No GfxNullReset is needed in between: the new profile takes effect with the next factory,
    // raising the pixel shader version from 0 to 1.1.
    setenv("VY_GFX_PROFILE", "ps11", 1);
    m_factory = GfxCreateFactory();
    ASSERT_TRUE(m_factory);
    m_factory->GetDeviceCaps(0, GFX_DEVTYPE_HAL, &caps);
    EXPECT_EQ(caps.PixelShaderVersion, GfxPsVersion(1, 1));
    m_factory->Release();
    m_factory = nullptr;

    setenv("VY_GFX_PROFILE", "unknown", 1);
    // An unknown profile name yields no factory at all rather than the default profile.
    EXPECT_EQ(GfxCreateFactory(), nullptr);
    // Cleared before the next check, so that the null result there comes from the device name and
    // not from the bad profile.
    unsetenv("VY_GFX_PROFILE");
    setenv("VY_GFX", "none", 1);
    EXPECT_EQ(GfxCreateFactory(), nullptr);
    setenv("VY_GFX", "null", 1);
}

}  // namespace

// The device reads no token past the count it is given: a program whose end token lies beyond
// (or is skipped over by a comment) is refused.
TEST_F(GfxNull, ShaderTokensEndWithinTheirCount) {
    MakeDevice();
    const u32 whole[] = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000, 0x0000FFFF};
    // The second word opens a comment that claims to run beyond the three words given, so the last
    // word counts as skipped text and not as the end of the program.
    const u32 comment[] = {0xFFFE0101, 0x7FFFFFFE, 0x0000FFFF};
    // The second row passes the complete array with a count of 4. The end token is still there in
    // memory, so a device that ignored the count would accept the program and fail the test.
    struct {
        const char *name;
        const u32 *tokens;
        u32 count;
        bool ok;
    } cases[] = {
        {"whole", whole, 5, true},
        {"end token past the count", whole, 4, false},
        {"no tokens", whole, 0, false},
        {"comment past the end", comment, 3, false},
    };
    for (const auto &c : cases) {
        IGfxVertexShader *shader = nullptr;
        EXPECT_EQ(m_device->CreateVertexShader(c.tokens, c.count, &shader) == GFX_OK, c.ok) << c.name;
        // A refused program must also leave the output pointer null, which the release below
        // relies on.
        EXPECT_EQ(shader != nullptr, c.ok) << c.name;
        if (shader)
            shader->Release();
    }
}
