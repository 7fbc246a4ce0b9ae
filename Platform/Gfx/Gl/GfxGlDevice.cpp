// The OpenGL device core: back buffer, surfaces, render targets, clears, viewports, copies,
// read-backs and presentation; textures and buffers are GfxGlResources.cpp, vertex input,
// shaders, states and draws GfxGlDraw.cpp. State blocks are not provided: their creation answers
// NOTAVAILABLE.
#include <string.h>

#include <algorithm>
#include <vector>

#include <SDL2/SDL.h>

#include "Base/Rtl/Log.h"
#include "Platform/Gfx/Gl/GfxGlConventions.h"
#include "Platform/Gfx/Gl/GfxGlDraw.h"
#include "Platform/Gfx/Gl/GfxGlGamma.h"
#include "Platform/Gfx/Gl/GfxGlInt.h"
#include "Platform/Gfx/Gl/GfxGlResources.h"

namespace {


// Runs the graphics device interface on one OpenGL context: callers draw into framebuffer objects,
// and Present copies the back buffer's image to the SDL window. GfxGlCreateDevice builds a
// CGlDevice and calls Init, which ends in BuildImplicit; Reset goes through BuildImplicit again to
// remake the back buffer and automatic depth. Surfaces are CGlSurface objects that register with
// the device by Track and reach GL through it, while vertex input, shaders, states and draws are
// forwarded to m_draw. The GL bindings, write masks and error flags are shared by all of this, so
// code here makes the context current with Use and binds what it needs just before using it.
class CGlDevice;

// A surface in system memory (offscreen plain in the system-memory or scratch pool), or on the
// GPU: a texture for single-sampled colour, a renderbuffer for multisampled colour and depth.
// Colour surfaces on the GPU have a framebuffer object of their own.
class CGlSurface : public TGlObject<IGfxSurface> {
public:
    // Registers the surface with the device but allocates nothing. A surface of its own needs
    // CreateStorage next, while the WrapTexture functions fill in a texture's name or memory
    // instead.
    CGlSurface(CGlDevice *device, const GfxSurfaceDesc &desc, const GlFormat *fmt, u32 samples,
               bool implicit);
    // False means GL reported an error or the framebuffer is incomplete. Names already generated
    // stay in the members, so the caller just releases the surface and the destructor frees them.
    bool CreateStorage();
    // Frees the GL objects; the surface stays a husk until its last reference goes.
    void Drop();

    u32 GetDesc(GfxSurfaceDesc *desc) override {
        *desc = m_desc;
        return GFX_OK;
    }
    u32 LockRect(GfxLockedRect *locked, const GfxRect *rect, u32 flags) override;
    u32 UnlockRect() override;

    // Goes by the pool alone, so it stays true for a GPU surface whose GL objects are gone; Alive
    // tells the two apart.
    bool OnGpu() const { return m_desc.Pool != GFX_POOL_SYSTEMMEM && m_desc.Pool != GFX_POOL_SCRATCH; }
    bool IsColour() const { return !m_fmt->depth; }
    // False for a husk: either the device has gone, or a GPU surface has had its names zeroed by
    // Drop. System-memory surfaces have no names to test and count as alive while the device
    // exists.
    bool Alive() const { return m_device && (!OnGpu() || m_tex || m_rb); }
    // Rows are packed without padding: a 565 row of 5 pixels takes 5 * 2 = 10 bytes. Transfers
    // rely on the pack and unpack alignment of 1 set in Init, as GL's default of 4 would expect
    // 12.
    u32 Pitch() const { return m_desc.Width * m_fmt->bytes; }
    // The bytes of a system-memory surface.
    std::vector<u8> &Mem() { return m_shared ? *m_shared : m_mem; }
    void Wrote() {
        if (m_sharedDirty)
            *m_sharedDirty = true;
    }

    // Not counted, and set to null by the device's destructor when a surface outlives it, so it
    // must be tested before use there.
    CGlDevice *m_device;
    GfxSurfaceDesc m_desc;
    const GlFormat *m_fmt;
    // As returned by CGlDevice::Samples: 0 stands for single-sampled, not 1.
    u32 m_samples;
    bool m_implicit;  // the back buffer or automatic depth, dropped at every reset
    // At most one of m_tex and m_rb is set. m_fbo stays 0 for depth surfaces, for texture levels
    // GL cannot render into and for system memory, and several calls use that as their test for
    // what can be read or blitted.
    GLuint m_tex = 0, m_rb = 0, m_fbo = 0;
    bool m_ownTex = true;                // false: a level of a texture object's storage
    IGfxUnknown *m_container = nullptr;  // that texture object, held while the surface lives
    GLenum m_texTarget = GL_TEXTURE_2D;  // the face of a cube level
    GLint m_texLevel = 0;
    GLuint m_fboDepth = 0;  // the depth renderbuffer attached to m_fbo
    std::vector<u8> m_mem;  // system memory, or the copy a lock reads into
    std::vector<u8> *m_shared = nullptr;  // instead of m_mem: a system-memory texture's level
    bool *m_sharedDirty = nullptr;        // that texture's flag: changed since its last update
    bool m_locked = false;
    // Kept from LockRect because UnlockRect is given no flags, and must know whether the bytes
    // were open for writing.
    u32 m_lockFlags = 0;

private:
    // Private, so that outside code ends a surface by releasing its reference rather than deleting
    // it.
    ~CGlSurface() override;
};

// An unchecked cast: the pointer must be a surface made by this GL device. Null stays null, and
// the callers test for it.
CGlSurface *AsSurface(IGfxSurface *s) {
    return static_cast<CGlSurface *>(s);
}

// ---------------------------------------------------------------------------------------------
class CGlDevice : public TGlObject<IGfxDevice>, public IGlHost {
public:
    // Takes a reference on the factory, given back as the destructor's last step. Nothing here
    // touches GL; that waits for Init, which can report failure.
    CGlDevice(IGfxFactory *factory, SDL_Window *window, u32 maxSamples, const GfxCaps &caps)
        : m_factory(factory), m_window(window), m_maxSamples(maxSamples), m_caps(caps) {
        m_factory->AddRef();
        // The identity ramp: i * 257 spreads 0..255 evenly over 0..65535, so 0 stays 0, 128
        // becomes 32896 and 255 becomes 65535.
        for (unsigned i = 0; i < 256; ++i)
            m_ramp.red[i] = m_ramp.green[i] = m_ramp.blue[i] = (u16)(i * 257);
    }

    // The order matters: the context comes first, then the function table everything else calls
    // through, and the resolve framebuffer and m_draw must exist before BuildImplicit, which uses
    // both. Any failure returns with the device half built; the caller releases it and the
    // destructor frees what was made.
    u32 Init(const GfxPresentParameters &params) {
        // SDL makes a new context current on this thread, so the calls that follow need no Use.
        m_ctx = SDL_GL_CreateContext(m_window);
        if (!m_ctx) {
            LogMsg(LOG_TYPE_ERROR, "OpenGL 4.5 context refused: %s", SDL_GetError());
            return GFX_ERR_NOTAVAILABLE;
        }
        if (!GlFuncsLoad(&m_gl))
            return GFX_ERR_NOTAVAILABLE;
        GfxGlApplyConventions(m_gl);
        m_gl.GenFramebuffers(1, &m_resolveFbo);
        if (!m_draw.Init(&m_gl))
            return GFX_ERR_NOTAVAILABLE;
        return BuildImplicit(params);
    }

    // The GL context is current on the calling thread for every call that touches GL.
    void Use() override {
        // Switches only when another context is current, such as that of a second device, which
        // keeps the frequent calls from draws and state changes cheap.
        if (SDL_GL_GetCurrentContext() != m_ctx)
            SDL_GL_MakeCurrent(m_window, m_ctx);
    }
    GlFuncs &Gl() override { return m_gl; }
    u32 LinkCount() const { return m_draw.LinkCount(); }
    IGfxDevice *Device() override { return this; }
    // One limit for both sides, so the smaller of the two is taken.
    u32 MaxTextureSize() override { return std::min(m_caps.MaxTextureWidth, m_caps.MaxTextureHeight); }
    IGfxSurface *WrapTextureLevel(IGfxUnknown *container, GLuint texture, GLenum target,
                                  GLint level, const GfxSurfaceDesc &desc) override;
    IGfxSurface *WrapTextureMemory(IGfxUnknown *container, std::vector<u8> *memory, bool *dirty,
                                   const GfxSurfaceDesc &desc) override;
    // Copies r of a surface GL can read into a level of a block format at (x, y): GL encodes.
    u32 Encode(CGlSurface *src, const GfxRect &r, CGlSurface *dst, i32 x, i32 y);
    // Surfaces do not keep the device alive (the device holds its targets, which would make a
    // cycle); it keeps a list of them instead and turns them into husks when it goes.
    void Track(CGlSurface *s, bool add) {
        // The list holds bare pointers, not references. Removal expects the surface to be listed,
        // which holds because the constructor adds it once and the destructor takes it out once,
        // and then only while m_device is still set.
        if (add)
            m_surfaces.push_back(s);
        else
            m_surfaces.erase(std::find(m_surfaces.begin(), m_surfaces.end(), s));
    }
    // Turns a multisample type into a sample count: 0 for single-sampled, ~0u for more than the
    // device offers. With m_maxSamples at 4, a plain type of 4 gives 4 and a type of 8 gives ~0u;
    // the nonmaskable type asks for 4 samples.
    u32 Samples(u32 type) const {
        if (type == GFX_MULTISAMPLE_NONE)
            return 0;
        u32 samples = type == GFX_MULTISAMPLE_NONMASKABLE ? 4 : type;
        return samples <= m_maxSamples ? samples : ~0u;
    }

    // Reads a colour surface's pixels, top row first, into bytes of the given pitch; a
    // multisampled surface is resolved first.
    bool ReadPixels(CGlSurface *s, u8 *bytes, u32 pitch, const GfxRect &r);
    bool Upload(CGlSurface *s, const u8 *bytes, u32 pitch, const GfxRect &r, i32 x, i32 y);

    // ---- Life and presentation.
    u32 TestCooperativeLevel() override { return GFX_OK; }
    // A fixed figure, not a measurement: 256 << 20 is 268,435,456 bytes, or 256 MiB, however many
    // textures exist.
    u32 GetAvailableTextureMem() override { return 256u << 20; }
    u32 EvictManagedResources() override { return GFX_OK; }
    u32 GetDeviceCaps(GfxCaps *caps) override {
        *caps = m_caps;
        return GFX_OK;
    }
    u32 GetDisplayMode(u32 swapChain, GfxDisplayMode *mode) override {
        if (swapChain)
            return GFX_ERR_INVALIDCALL;
        // SDL answers a negative index when it cannot place the window on a display; display 0 is
        // used then.
        int display = SDL_GetWindowDisplayIndex(m_window);
        GfxGlDesktopMode(display < 0 ? 0 : display, mode);
        return GFX_OK;
    }
    // Puts the draw state back before the implicit surfaces are remade. Surfaces and textures made
    // by callers keep their contents, unlike the back buffer and automatic depth. If the rebuild
    // fails there is no back buffer, and Present and GetBackBuffer answer INVALIDCALL until a
    // later Reset succeeds.
    u32 Reset(GfxPresentParameters *params) override {
        Use();
        m_draw.Reset();
        return BuildImplicit(*params);
    }
    u32 Present(const GfxRect *, const GfxRect *, void *, const void *) override;
    u32 GetRasterStatus(u32, GfxRasterStatus *status) override {
        status->InVBlank = FALSE;
        status->ScanLine = 0;
        return GFX_OK;
    }
    // Only stores the ramp; it takes effect at the next Present, where the window mode decides
    // whether it is applied.
    void SetGammaRamp(u32, u32, const GfxGammaRamp *ramp) override { m_ramp = *ramp; }
    void GetGammaRamp(u32, GfxGammaRamp *ramp) override { *ramp = m_ramp; }
    u32 SetCursorProperties(u32 hotX, u32 hotY, IGfxSurface *image) override;
    void SetCursorPosition(int x, int y, u32) override { SDL_WarpMouseInWindow(m_window, x, y); }
    BOOL ShowCursor(BOOL show) override {
        BOOL was = m_cursorShown;
        m_cursorShown = show;
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
        return was;
    }

    // ---- Resources.
    u32 CreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                      IGfxTexture **texture, void *) override {
        // The shared creator hands back a base pointer, so it goes through a local first. The
        // local starts as null and a cast of null is null, so a failure that sets nothing leaves
        // the caller's pointer null too.
        IGfxBaseTexture *t = nullptr;
        u32 r = GfxGlCreateTexture(this, 1, width, height, levels, usage, format, pool, &t);
        *texture = static_cast<IGfxTexture *>(t);
        return r;
    }
    u32 CreateCubeTexture(u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                          IGfxCubeTexture **texture, void *) override {
        IGfxBaseTexture *t = nullptr;
        // Same creator as CreateTexture, with 6 faces in place of 1 and the edge length as both
        // width and height.
        u32 r = GfxGlCreateTexture(this, 6, edge, edge, levels, usage, format, pool, &t);
        *texture = static_cast<IGfxCubeTexture *>(t);
        return r;
    }
    u32 CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, u32 pool, IGfxVertexBuffer **buffer,
                           void *) override {
        IGfxUnknown *b = nullptr;
        // The flag selects a vertex buffer, which has a fixed format and carries the caller's fvf;
        // CreateIndexBuffer passes false, its index format and an fvf of 0.
        u32 r = GfxGlCreateBuffer(this, true, bytes, usage, GFX_FMT_VERTEXDATA, fvf, pool, &b);
        *buffer = static_cast<IGfxVertexBuffer *>(b);
        return r;
    }
    u32 CreateIndexBuffer(u32 bytes, u32 usage, u32 format, u32 pool, IGfxIndexBuffer **buffer,
                          void *) override {
        IGfxUnknown *b = nullptr;
        u32 r = GfxGlCreateBuffer(this, false, bytes, usage, format, 0, pool, &b);
        *buffer = static_cast<IGfxIndexBuffer *>(b);
        return r;
    }
    u32 UpdateTexture(IGfxBaseTexture *source, IGfxBaseTexture *dest) override {
        return GfxGlUpdateTexture(source, dest);
    }
    // The unnamed BOOL has no effect: LockRect decides from the sample count, format and
    // framebuffer whether a surface can be locked.
    u32 CreateRenderTarget(u32 width, u32 height, u32 format, u32 ms, u32 msq, BOOL,
                           IGfxSurface **surface, void *) override {
        return MakeSurface(width, height, format, GFX_USAGE_RENDERTARGET, GFX_POOL_DEFAULT, ms,
                           msq, surface);
    }
    u32 CreateDepthStencilSurface(u32 width, u32 height, u32 format, u32 ms, u32 msq, BOOL,
                                  IGfxSurface **surface, void *) override {
        return MakeSurface(width, height, format, GFX_USAGE_DEPTHSTENCIL, GFX_POOL_DEFAULT, ms,
                           msq, surface);
    }
    u32 CreateOffscreenPlainSurface(u32 width, u32 height, u32 format, u32 pool,
                                    IGfxSurface **surface, void *) override {
        // The usage passed on is 0, so even a plain surface in the default pool cannot become the
        // render target: SetRenderTarget checks the usage, not just the storage.
        if (pool == GFX_POOL_MANAGED)
            return GFX_ERR_INVALIDCALL;
        return MakeSurface(width, height, format, 0, pool, 0, 0, surface);
    }
    u32 UpdateSurface(IGfxSurface *source, const GfxRect *sourceRect, IGfxSurface *dest,
                      const void *destPoint) override;
    u32 GetRenderTargetData(IGfxSurface *renderTarget, IGfxSurface *dest) override;
    u32 GetBackBuffer(u32 swapChain, u32 index, u32, IGfxSurface **surface) override {
        *surface = nullptr;
        if (swapChain || index || !m_backBuffer)
            return GFX_ERR_INVALIDCALL;
        // The caller gets a reference of its own. If it is still held at the next Reset the
        // surface survives as an object, but its GL storage is gone and locks on it are refused.
        m_backBuffer->AddRef();
        *surface = m_backBuffer;
        return GFX_OK;
    }
    u32 StretchRect(IGfxSurface *source, const GfxRect *sourceRect, IGfxSurface *dest,
                    const GfxRect *destRect, u32 filter) override;
    u32 SetRenderTarget(u32 index, IGfxSurface *surface) override;
    u32 GetRenderTarget(u32 index, IGfxSurface **surface) override {
        *surface = nullptr;
        if (index || !m_rt)
            return index ? GFX_ERR_INVALIDCALL : GFX_ERR_NOTAVAILABLE;
        m_rt->AddRef();
        *surface = m_rt;
        return GFX_OK;
    }
    // Null is accepted and means drawing without depth. The surface is only recorded here, since
    // GL keeps the depth attachment in the colour target's framebuffer; BindTarget attaches it
    // before the next draw or clear.
    u32 SetDepthStencilSurface(IGfxSurface *surface) override {
        CGlSurface *s = AsSurface(surface);
        if (s && (s->IsColour() || !s->Alive()))
            return GFX_ERR_INVALIDCALL;
        Hold(&m_ds, s);
        return GFX_OK;
    }
    u32 GetDepthStencilSurface(IGfxSurface **surface) override {
        *surface = m_ds;
        if (!m_ds)
            return GFX_ERR_NOTAVAILABLE;
        m_ds->AddRef();
        return GFX_OK;
    }

    // ---- Frames.
    u32 BeginScene() override {
        // The flag checks only that BeginScene and EndScene pair up; the draw calls here do not
        // look at it. BuildImplicit clears it, so a reset in the middle of a scene does not block
        // the next BeginScene.
        if (m_scene)
            return GFX_ERR_INVALIDCALL;
        m_scene = true;
        return GFX_OK;
    }
    u32 EndScene() override {
        if (!m_scene)
            return GFX_ERR_INVALIDCALL;
        m_scene = false;
        return GFX_OK;
    }
    u32 Clear(u32 count, const GfxRect *rects, u32 flags, u32 color, float z,
              u32 stencil) override;
    u32 SetViewport(const GfxViewport *viewport) override {
        if (!m_rt)
            return GFX_ERR_INVALIDCALL;
        const GfxSurfaceDesc &d = m_rt->m_desc;
        // The sums are made in 64 bits because 32 would wrap: X = 0xFFFFFFFF with Width = 2 would
        // come to 1 and pass. The viewport must lie wholly inside the current target, which is why
        // one has to be set.
        if ((u64)viewport->X + viewport->Width > d.Width ||
            (u64)viewport->Y + viewport->Height > d.Height)
            return GFX_ERR_INVALIDCALL;
        // This copy outlives the GL state: Clear limits itself to it, and Present restores it
        // after the gamma pass has changed the GL viewport.
        m_viewport = *viewport;
        m_draw.SetViewport(*viewport);
        Use();
        m_gl.Viewport((GLint)viewport->X, (GLint)viewport->Y, (GLsizei)viewport->Width,
                      (GLsizei)viewport->Height);
        m_gl.DepthRange(viewport->MinZ, viewport->MaxZ);
        return GFX_OK;
    }
    u32 SetTransform(u32 state, const float *matrix) override {
        return matrix ? m_draw.SetTransform(state, matrix) : GFX_ERR_INVALIDCALL;
    }
    u32 SetClipPlane(u32 index, const float *plane) override {
        return index < m_caps.MaxUserClipPlanes ? m_draw.SetClipPlane(index, plane)
                                                : GFX_ERR_INVALIDCALL;
    }
    u32 SetScissorRect(const GfxRect *rect) override {
        return rect ? m_draw.SetScissorRect(*rect) : GFX_ERR_INVALIDCALL;
    }

    // ---- States.
    u32 SetRenderState(u32 state, u32 value) override {
        return m_draw.SetRenderState(state, value);
    }
    u32 SetSamplerState(u32 sampler, u32 type, u32 value) override {
        Use();
        return m_draw.SetSamplerState(sampler, type, value);
    }
    u32 SetTextureStageState(u32 stage, u32 type, u32 value) override {
        if (stage >= m_caps.MaxTextureBlendStages)
            return GFX_ERR_INVALIDCALL;
        return m_draw.SetTextureStageState(stage, type, value);
    }
    u32 SetTexture(u32 stage, IGfxBaseTexture *texture) override {
        if (stage >= m_caps.MaxSimultaneousTextures)
            return GFX_ERR_INVALIDCALL;
        // Binding comes first, so that m_draw is told of the new texture only once the bind has
        // worked; after a refusal its record is left as it was.
        if (!GfxGlBindTexture(this, stage, texture))
            return GFX_ERR_INVALIDCALL;
        m_draw.NoteTexture(stage, texture, GfxGlTextureKind(texture));
        return GFX_OK;
    }
    u32 CreateStateBlock(u32, IGfxStateBlock **block) override {
        *block = nullptr;
        return GFX_ERR_NOTAVAILABLE;
    }
    u32 BeginStateBlock() override { return GFX_ERR_NOTAVAILABLE; }
    u32 EndStateBlock(IGfxStateBlock **block) override {
        *block = nullptr;
        return GFX_ERR_INVALIDCALL;
    }

    // ---- Vertex input, shaders and draws.
    u32 SetFVF(u32 fvf) override {
        Use();
        return m_draw.SetFVF(fvf);
    }
    u32 CreateVertexDeclaration(const GfxVertexElement *elements,
                                IGfxVertexDeclaration **decl) override {
        return m_draw.CreateVertexDeclaration(this, elements, decl);
    }
    u32 SetVertexDeclaration(IGfxVertexDeclaration *decl) override {
        return m_draw.SetVertexDeclaration(decl);
    }
    u32 SetStreamSource(u32 stream, IGfxVertexBuffer *buffer, u32 offset, u32 stride) override {
        return m_draw.SetStreamSource(stream, buffer, offset, stride);
    }
    u32 SetIndices(IGfxIndexBuffer *buffer) override { return m_draw.SetIndices(buffer); }
    u32 CreateVertexShader(const u32 *tokens, u32 tokenCount, IGfxVertexShader **shader) override {
        return m_draw.CreateVertexShader(this, tokens, tokenCount, shader);
    }
    u32 CreatePixelShader(const u32 *tokens, u32 tokenCount, IGfxPixelShader **shader) override {
        return m_draw.CreatePixelShader(tokens, tokenCount, shader);
    }
    u32 SetVertexShader(IGfxVertexShader *shader) override {
        return m_draw.SetVertexShader(shader);
    }
    u32 SetPixelShader(IGfxPixelShader *shader) override {
        return m_draw.SetPixelShader(shader);
    }
    u32 SetVertexShaderConstantF(u32 start, const float *data, u32 count4) override {
        return m_draw.SetVertexShaderConstantF(start, data, count4);
    }
    u32 SetPixelShaderConstantF(u32 start, const float *data, u32 count4) override {
        return m_draw.SetPixelShaderConstantF(start, data, count4);
    }
    u32 SetSoftwareVertexProcessing(BOOL) override { return GFX_OK; }
    u32 DrawPrimitive(u32 type, u32 startVertex, u32 primitiveCount) override {
        // BeginDraw comes before m_draw in all three draw calls, because m_draw is not told which
        // framebuffer to use and draws into whatever is bound.
        if (!BeginDraw())
            return GFX_ERR_INVALIDCALL;
        return m_draw.DrawPrimitive(type, startVertex, primitiveCount);
    }
    u32 DrawIndexedPrimitive(u32 type, int baseVertex, u32 minIndex, u32 vertexCount,
                             u32 startIndex, u32 primitiveCount) override {
        if (!BeginDraw())
            return GFX_ERR_INVALIDCALL;
        return m_draw.DrawIndexedPrimitive(type, baseVertex, minIndex, vertexCount, startIndex,
                                           primitiveCount);
    }
    u32 DrawPrimitiveUP(u32 type, u32 primitiveCount, const void *vertices,
                        u32 stride) override {
        if (!BeginDraw())
            return GFX_ERR_INVALIDCALL;
        return m_draw.DrawPrimitiveUP(type, primitiveCount, vertices, stride);
    }

private:
    // Teardown runs from what needs the context to the context itself, so GL objects are deleted
    // while it is still current. It also has to cope with an Init that stopped early, hence the
    // tests on m_ctx and on the single names.
    ~CGlDevice() override {
        if (m_ctx)
            Use();
        m_draw.Free();
        Hold(&m_rt, nullptr);
        Hold(&m_ds, nullptr);
        DropImplicit();
        // Callers may still hold these surfaces. Drop has to come before m_device is cleared, as
        // it does nothing without a device, and the null pointer then keeps the surface's own
        // destructor from reaching back here. Neither step changes m_surfaces, so the loop's
        // iterators stay valid.
        for (CGlSurface *s : m_surfaces) {
            s->Drop();
            s->m_device = nullptr;
        }
        if (m_resolveFbo)
            m_gl.DeleteFramebuffers(1, &m_resolveFbo);
        if (m_resolveTex)
            m_gl.DeleteTextures(1, &m_resolveTex);
        if (m_ctx)
            GlGammaFree(m_gl, &m_gamma);
        if (m_cursor)
            SDL_FreeCursor(m_cursor);
        if (m_ctx)
            SDL_GL_DeleteContext(m_ctx);
        // Last, because the factory keeps SDL video running for its lifetime, and the cursor and
        // context above need it to be freed.
        m_factory->Release();
    }

    // Puts s, or null, into a counted slot. The new reference is taken before the old one is
    // released: when both are the same surface, releasing first could destroy it.
    static void Hold(CGlSurface **slot, CGlSurface *s) {
        if (s)
            s->AddRef();
        if (*slot)
            (*slot)->Release();
        *slot = s;
    }

    void DropImplicit() {
        // Drop frees the GL storage at once even if a caller still holds the surface; Release then
        // gives up only the device's own reference. The slots are cleared, so a second call does
        // nothing.
        for (CGlSurface **s : {&m_backBuffer, &m_autoDepth}) {
            if (*s) {
                (*s)->Drop();
                (*s)->Release();
                *s = nullptr;
            }
        }
    }

    // The one path for back buffer, automatic depth, render targets, depth surfaces and plain
    // surfaces. A colour format must be one GL can render to, even for system memory, and a depth
    // format is accepted exactly when the usage asks for depth. On success the caller owns one
    // reference; on failure *out is null.
    u32 MakeSurface(u32 width, u32 height, u32 format, u32 usage, u32 pool, u32 ms, u32 msq,
                    IGfxSurface **out, bool implicit = false) {
        *out = nullptr;
        const GlFormat *fmt = GlFindFormat(format);
        u32 samples = Samples(ms);
        if (!fmt || !fmt->bytes || (!fmt->depth && !fmt->renderTarget) || !width || !height ||
            samples == ~0u || fmt->depth != ((usage & GFX_USAGE_DEPTHSTENCIL) != 0) ||
            width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight)
            return GFX_ERR_INVALIDCALL;
        // Outside the default pool the storage is a plain byte array with one value per pixel,
        // which has no room for samples and no use as a depth buffer.
        if (pool != GFX_POOL_DEFAULT && (fmt->depth || samples))
            return GFX_ERR_INVALIDCALL;
        GfxSurfaceDesc desc = {format, GFX_RTYPE_SURFACE, usage, pool, ms, msq, width, height};
        Use();
        auto *s = new CGlSurface(this, desc, fmt, samples, implicit);
        if (!s->CreateStorage()) {
            // Drops the only reference, so the destructor frees whatever part of the storage was
            // made. Any storage failure is reported as lack of video memory, whatever GL's own
            // error was.
            s->Release();
            return GFX_ERR_OUTOFVIDEOMEMORY;
        }
        *out = s;
        return GFX_OK;
    }

    // Both bindings and the old surfaces go first, so that the old back buffer's memory is free
    // before the new one is asked for. m_params then holds the settings in force with defaults
    // filled in, and the presentation code reads those rather than the caller's structure.
    u32 BuildImplicit(const GfxPresentParameters &p) {
        Hold(&m_rt, nullptr);
        Hold(&m_ds, nullptr);
        DropImplicit();
        if (m_resolveTex) {
            m_gl.DeleteTextures(1, &m_resolveTex);
            m_resolveTex = 0;
        }
        m_params = p;
        // One zero side replaces both: a request of 0 by 720 takes the window's full drawable
        // size. A window with no area reports 0, which is raised to 1 because a surface needs at
        // least one pixel each way.
        if (!m_params.BackBufferWidth || !m_params.BackBufferHeight) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(m_window, &w, &h);
            m_params.BackBufferWidth = std::max(w, 1);
            m_params.BackBufferHeight = std::max(h, 1);
        }
        if (m_params.BackBufferFormat == GFX_FMT_UNKNOWN)
            m_params.BackBufferFormat = GFX_FMT_X8R8G8B8;
        if (m_params.BackBufferFormat != GFX_FMT_X8R8G8B8 &&
            m_params.BackBufferFormat != GFX_FMT_R5G6B5)
            return GFX_ERR_INVALIDCALL;
        IGfxSurface *bb = nullptr, *depth = nullptr;
        u32 r = MakeSurface(m_params.BackBufferWidth, m_params.BackBufferHeight,
                            m_params.BackBufferFormat, GFX_USAGE_RENDERTARGET, GFX_POOL_DEFAULT,
                            m_params.MultiSampleType, m_params.MultiSampleQuality, &bb, true);
        if (GfxFailed(r))
            return r;
        m_backBuffer = AsSurface(bb);
        if (m_params.EnableAutoDepthStencil) {
            r = MakeSurface(m_params.BackBufferWidth, m_params.BackBufferHeight,
                            m_params.AutoDepthStencilFormat, GFX_USAGE_DEPTHSTENCIL,
                            GFX_POOL_DEFAULT, m_params.MultiSampleType,
                            m_params.MultiSampleQuality, &depth, true);
            // A back buffer without the depth asked for is not kept, so a failed build leaves
            // neither implicit surface behind.
            if (GfxFailed(r)) {
                DropImplicit();
                return r;
            }
            m_autoDepth = AsSurface(depth);
        }
        // A multisampled image cannot go straight to a differently sized or flipped window, so it
        // is resolved into this texture first. It uses the back buffer's internal format because
        // GL refuses a multisample resolve between differing formats, and it is a texture because
        // the gamma pass takes one as its source.
        if (m_backBuffer->m_samples) {
            m_gl.GenTextures(1, &m_resolveTex);
            m_gl.BindTexture(GL_TEXTURE_2D, m_resolveTex);
            m_gl.TexStorage2D(GL_TEXTURE_2D, 1, m_backBuffer->m_fmt->internal,
                              (GLsizei)m_params.BackBufferWidth,
                              (GLsizei)m_params.BackBufferHeight);
            m_gl.BindFramebuffer(GL_FRAMEBUFFER, m_resolveFbo);
            m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      m_resolveTex, 0);
        }
        Hold(&m_ds, m_autoDepth);
        // Also sets a viewport over the whole back buffer, replacing any viewport from before the
        // reset.
        SetRenderTarget(0, m_backBuffer);
        // Just two cases: immediate presentation does not wait for the display, and any other
        // interval waits for one refresh.
        SDL_GL_SetSwapInterval(m_params.PresentationInterval == GFX_PRESENT_INTERVAL_IMMEDIATE
                                   ? 0 : 1);
        m_scene = false;
        return GFX_OK;
    }

    // Makes the context current and binds the target for a draw; false without a target.
    bool BeginDraw() {
        if (!m_rt || !m_rt->Alive())
            return false;
        Use();
        BindTarget();
        // Passed on before each draw, because the depth surface can change without m_draw being
        // told; UNKNOWN stands for no depth surface.
        m_draw.SetDepthFormat(m_ds ? m_ds->m_desc.Format : GFX_FMT_UNKNOWN);
        return true;
    }

    // Binds the current target with the current depth surface for drawing.
    void BindTarget() {
        // Each colour surface has its own framebuffer, so the depth attachment belongs to the
        // target, not the device. m_fboDepth remembers what is attached, and GL is called only
        // when that differs from the current depth surface.
        CGlSurface *rt = m_rt;
        GLuint depth = m_ds && m_ds->Alive() ? m_ds->m_rb : 0;
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, rt->m_fbo);
        if (rt->m_fboDepth != depth) {
            bool stencil = m_ds && m_ds->m_fmt->stencil;
            // Both attachment points are emptied first. Going from a depth-stencil surface to one
            // with depth alone would otherwise replace the depth part and leave the old stencil
            // attached beside it.
            m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                                         GL_RENDERBUFFER, 0);
            if (depth)
                m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER,
                                             stencil ? GL_DEPTH_STENCIL_ATTACHMENT
                                                     : GL_DEPTH_ATTACHMENT,
                                             GL_RENDERBUFFER, depth);
            rt->m_fboDepth = depth;
        }
    }

    // The single-sampled framebuffer holding the back buffer's image, resolving it if needed.
    GLuint ResolvedBackBuffer() {
        // A single-sampled back buffer is its own answer. Otherwise the samples are resolved
        // afresh at each call, since drawing may have gone on since the last one. That path
        // changes both the read and the draw framebuffer, so callers bind theirs afterwards.
        if (!m_backBuffer->m_samples)
            return m_backBuffer->m_fbo;
        GLint w = (GLint)m_params.BackBufferWidth, h = (GLint)m_params.BackBufferHeight;
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, m_backBuffer->m_fbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, m_resolveFbo);
        m_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return m_resolveFbo;
    }

    IGfxFactory *m_factory;
    // Every surface alive on this device, without owning any of them; the destructor walks it to
    // turn survivors into husks.
    std::vector<CGlSurface *> m_surfaces;
    SDL_Window *m_window;
    SDL_GLContext m_ctx = nullptr;
    GlFuncs m_gl{};
    CGlDraw m_draw;
    u32 m_maxSamples;
    GfxCaps m_caps;
    GfxPresentParameters m_params{};
    // The device owns one reference to each implicit surface, and m_rt and m_ds count theirs
    // separately: a back buffer that is also the current target holds two, and setting another
    // target does not free it.
    CGlSurface *m_backBuffer = nullptr;
    CGlSurface *m_autoDepth = nullptr;
    CGlSurface *m_rt = nullptr;
    CGlSurface *m_ds = nullptr;
    GLuint m_resolveFbo = 0;
    GLuint m_resolveTex = 0;  // the resolved image of a multisampled back buffer
    GlGammaPass m_gamma;
    GfxViewport m_viewport{};
    GfxGammaRamp m_ramp;
    bool m_scene = false;
    BOOL m_cursorShown = TRUE;
    SDL_Cursor *m_cursor = nullptr;
};

// ---------------------------------------------------------------------------------------------
CGlSurface::CGlSurface(CGlDevice *device, const GfxSurfaceDesc &desc, const GlFormat *fmt,
                       u32 samples, bool implicit)
    : m_device(device), m_desc(desc), m_fmt(fmt), m_samples(samples), m_implicit(implicit) {
    m_device->Track(this, true);
}

// Drop needs m_device and so comes first. The container goes last, because for a texture level it
// owns the storage that the framebuffer just deleted was attached to.
CGlSurface::~CGlSurface() {
    Drop();
    if (m_device)
        m_device->Track(this, false);
    if (m_container)
        m_container->Release();
}

bool CGlSurface::CreateStorage() {
    GLsizei w = (GLsizei)m_desc.Width, h = (GLsizei)m_desc.Height;
    if (!OnGpu()) {
        // Zero-filled. The size is computed in size_t because a u32 could wrap: a pitch of 131,072
        // times 32,768 rows is 4,294,967,296, one more than a u32 holds.
        m_mem.assign((size_t)Pitch() * m_desc.Height, 0);
        return true;
    }
    GlFuncs &gl = m_device->Gl();
    // GL keeps an error until it is read, so leftovers are cleared first; otherwise an earlier
    // call's error would look like a failed allocation here.
    while (gl.GetError() != GL_NO_ERROR) {
    }
    // Depth and multisampled surfaces are not sampled as textures, so a renderbuffer serves. A
    // sample count of 0 makes it single-sampled, which lets plain depth share this call.
    if (m_fmt->depth || m_samples) {
        gl.GenRenderbuffers(1, &m_rb);
        gl.BindRenderbuffer(GL_RENDERBUFFER, m_rb);
        gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, (GLsizei)m_samples, m_fmt->internal,
                                          w, h);
    } else {
        gl.GenTextures(1, &m_tex);
        gl.BindTexture(GL_TEXTURE_2D, m_tex);
        gl.TexStorage2D(GL_TEXTURE_2D, 1, m_fmt->internal, w, h);
    }
    if (gl.GetError() != GL_NO_ERROR)
        return false;
    // Depth surfaces get no framebuffer; BindTarget attaches them to that of the colour target in
    // use.
    if (m_fmt->depth)
        return true;
    gl.GenFramebuffers(1, &m_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    if (m_tex)
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_tex, 0);
    else
        gl.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_rb);
    return gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Can be called repeatedly, as the names are zeroed at the end. A texture level deletes its
// framebuffer but leaves the texture to its container. Without a device it does nothing, because
// the GL objects went before the pointer was cleared.
void CGlSurface::Drop() {
    if (!m_device || (!m_tex && !m_rb && !m_fbo))
        return;
    m_device->Use();
    GlFuncs &gl = m_device->Gl();
    if (m_fbo)
        gl.DeleteFramebuffers(1, &m_fbo);
    if (m_tex && m_ownTex)
        gl.DeleteTextures(1, &m_tex);
    if (m_rb)
        gl.DeleteRenderbuffers(1, &m_rb);
    m_fbo = m_tex = m_rb = 0;
}

u32 CGlSurface::LockRect(GfxLockedRect *locked, const GfxRect *rect, u32 flags) {
    GfxRect whole = {0, 0, (i32)m_desc.Width, (i32)m_desc.Height};
    const GfxRect &r = rect ? *rect : whole;
    // Refuses a second lock, husks, depth and multisampled surfaces, and rectangles that are empty
    // or reach outside. The signed checks on left and top come first: with left >= 0 and right >
    // left, right is positive and its cast to u32 is exact.
    if (m_locked || !Alive() || m_fmt->depth || m_samples || r.left < 0 || r.top < 0 ||
        r.left >= r.right || r.top >= r.bottom || (u32)r.right > m_desc.Width ||
        (u32)r.bottom > m_desc.Height)
        return GFX_ERR_INVALIDCALL;
    if (OnGpu()) {
        // A level GL cannot render into has no framebuffer to read.
        if (!m_fbo)
            return GFX_ERR_INVALIDCALL;
        // The whole surface is read even for a small rectangle, because UnlockRect uploads the
        // whole copy; pixels outside the rectangle must hold their current values or they would be
        // overwritten with stale ones.
        m_mem.resize((size_t)Pitch() * m_desc.Height);
        if (!m_device->ReadPixels(this, m_mem.data(), Pitch(), whole))
            return GFX_ERR_DRIVERINTERNALERROR;
    }
    m_locked = true;
    m_lockFlags = flags;
    locked->Pitch = (int)Pitch();
    // The pointer is to the rectangle's first pixel, while the pitch stays that of the full
    // surface. For left 2, top 3 on a surface 100 pixels wide at 4 bytes each: 3 * 400 + 2 * 4 =
    // 1208 bytes in.
    locked->pBits = Mem().data() + (size_t)r.top * Pitch() + (size_t)r.left * m_fmt->bytes;
    return GFX_OK;
}

u32 CGlSurface::UnlockRect() {
    if (!m_locked)
        return GFX_ERR_INVALIDCALL;
    m_locked = false;
    if (!(m_lockFlags & GFX_LOCK_READONLY))
        Wrote();
    // Alive is asked again because the device may have dropped the storage while the surface was
    // locked. A read-only lock skips the upload, and a system-memory surface needs none, as the
    // caller wrote into its storage directly.
    if (Alive() && OnGpu() && !(m_lockFlags & GFX_LOCK_READONLY)) {
        GfxRect whole = {0, 0, (i32)m_desc.Width, (i32)m_desc.Height};
        m_device->Upload(this, m_mem.data(), Pitch(), whole, 0, 0);
    }
    return GFX_OK;
}

// ---------------------------------------------------------------------------------------------
bool CGlDevice::ReadPixels(CGlSurface *s, u8 *bytes, u32 pitch, const GfxRect &r) {
    // Picks a single-sampled framebuffer to read from: the resolved back buffer, a temporary one
    // for other multisampled surfaces, or the surface's own. The surface must have a framebuffer,
    // which the callers check. The framebuffer bindings are left changed, and the drawing code
    // binds its own again.
    Use();
    GLuint fbo = s->m_fbo;
    GLuint tempFbo = 0, tempRb = 0;
    if (s == m_backBuffer) {
        fbo = ResolvedBackBuffer();
    } else if (s->m_samples) {
        m_gl.GenRenderbuffers(1, &tempRb);
        m_gl.BindRenderbuffer(GL_RENDERBUFFER, tempRb);
        // A sample count of 0 makes the temporary buffer single-sampled, so the blit below
        // averages the samples into it. It has the full surface's size, which lets r be used
        // unchanged for the read.
        m_gl.RenderbufferStorageMultisample(GL_RENDERBUFFER, 0, s->m_fmt->internal,
                                            (GLsizei)s->m_desc.Width, (GLsizei)s->m_desc.Height);
        m_gl.GenFramebuffers(1, &tempFbo);
        m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, tempFbo);
        m_gl.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                     tempRb);
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s->m_fbo);
        GLint w = (GLint)s->m_desc.Width, h = (GLint)s->m_desc.Height;
        m_gl.BlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        fbo = tempFbo;
    }
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    m_gl.ReadBuffer(GL_COLOR_ATTACHMENT0);
    // GL counts row length in pixels, so a pitch of 400 bytes at 4 bytes per pixel becomes 100. It
    // returns to 0 afterwards, because other transfers expect rows as wide as their rectangle.
    m_gl.PixelStorei(GL_PACK_ROW_LENGTH, (GLint)(pitch / s->m_fmt->bytes));
    m_gl.ReadPixels(r.left, r.top, r.right - r.left, r.bottom - r.top, s->m_fmt->external,
                    s->m_fmt->type, bytes);
    m_gl.PixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (tempFbo) {
        m_gl.DeleteFramebuffers(1, &tempFbo);
        m_gl.DeleteRenderbuffers(1, &tempRb);
    }
    return m_gl.GetError() == GL_NO_ERROR;
}

bool CGlDevice::Upload(CGlSurface *s, const u8 *bytes, u32 pitch, const GfxRect &r, i32 x,
                       i32 y) {
    // Only texture-backed surfaces with plain pixels can take bytes this way: renderbuffers have
    // no upload call, and block formats are not laid out as single pixels. r selects the part of
    // the source bytes, and x and y place it in the surface.
    if (!s->m_tex || s->m_fmt->blockBytes)
        return false;
    Use();
    // A cube map is bound as a whole, but its faces are written one at a time, so the bind and the
    // upload take different targets.
    const GLenum bindTarget = s->m_texTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D
                                                               : GL_TEXTURE_CUBE_MAP;
    m_gl.BindTexture(bindTarget, s->m_tex);
    // The source may be wider than the rectangle, so GL is told the full row length and steps over
    // the rest of each row.
    m_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, (GLint)(pitch / s->m_fmt->bytes));
    m_gl.TexSubImage2D(s->m_texTarget, s->m_texLevel, x, y, r.right - r.left, r.bottom - r.top,
                       s->m_fmt->external, s->m_fmt->type,
                       bytes + (size_t)r.top * pitch + (size_t)r.left * s->m_fmt->bytes);
    m_gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return m_gl.GetError() == GL_NO_ERROR;
}

u32 CGlDevice::Present(const GfxRect *, const GfxRect *, void *, const void *) {
    if (!m_backBuffer)
        return GFX_ERR_INVALIDCALL;
    Use();
    // Comes before the blits, because GL clips a blit to the scissor rectangle when that test is
    // on.
    m_draw.Neutral();
    GLint w = (GLint)m_params.BackBufferWidth, h = (GLint)m_params.BackBufferHeight;
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(m_window, &dw, &dh);
    // The call is needed for its effect as well as its answer: it resolves a multisampled back
    // buffer, which the blit below then reads through m_resolveFbo. It may change the draw
    // framebuffer, so the window is bound after it.
    GLuint image = ResolvedBackBuffer() == m_resolveFbo ? m_resolveTex : m_backBuffer->m_tex;
    bool scaled = dw != w || dh != h;
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    m_gl.DrawBuffer(GL_BACK);
    // The window's first row is its bottom one: the one flip of the frame happens here, and the
    // gamma ramp applies in full screen only, as on a desktop shared with other programs.
    bool ok = true;
    if (!m_params.Windowed && !GlGammaIsIdentity(m_ramp)) {
        ok = GlGammaDraw(m_gl, &m_gamma, m_ramp, image, scaled, dw, dh);
        // The gamma pass draws over the window's size and so needs another viewport; this brings
        // back the one the next draws expect.
        m_gl.Viewport((GLint)m_viewport.X, (GLint)m_viewport.Y, (GLsizei)m_viewport.Width,
                      (GLsizei)m_viewport.Height);
    } else {
        m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER,
                             m_backBuffer->m_samples ? m_resolveFbo : m_backBuffer->m_fbo);
        // The destination's bottom and top are swapped, which makes the flip: with dh = 720, image
        // row 0 lands in the window's GL row 719, its top one. Pixels are copied exactly when the
        // sizes match and filtered only when they differ.
        m_gl.BlitFramebuffer(0, 0, w, h, 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                             scaled ? GL_LINEAR : GL_NEAREST);
    }
    // The swap happens even if the gamma pass failed; the failure shows in the result.
    SDL_GL_SwapWindow(m_window);
    return ok && m_gl.GetError() == GL_NO_ERROR ? GFX_OK : GFX_ERR_DRIVERINTERNALERROR;
}

u32 CGlDevice::SetRenderTarget(u32 index, IGfxSurface *surface) {
    CGlSurface *s = AsSurface(surface);
    // Only target 0 exists, and unlike the depth surface it cannot be set to null. Texture levels
    // qualify too if their usage says render target. The framebuffer is not bound here but by
    // BindTarget at the next draw or clear.
    if (index || !s || !s->IsColour() || !s->OnGpu() || !s->Alive() ||
        !(s->m_desc.Usage & GFX_USAGE_RENDERTARGET))
        return GFX_ERR_INVALIDCALL;
    Hold(&m_rt, s);
    // A new target gets a viewport over the whole of it.
    GfxViewport whole = {0, 0, s->m_desc.Width, s->m_desc.Height, 0.0f, 1.0f};
    return SetViewport(&whole);
}

u32 CGlDevice::Clear(u32 count, const GfxRect *rects, u32 flags, u32 color, float z,
                     u32 stencil) {
    if (!m_rt || (count && !rects))
        return GFX_ERR_INVALIDCALL;
    GLbitfield mask = 0;
    if (flags & GFX_CLEAR_TARGET)
        mask |= GL_COLOR_BUFFER_BIT;
    if (flags & (GFX_CLEAR_ZBUFFER | GFX_CLEAR_STENCIL)) {
        // Checked before anything is cleared, so a request for a missing depth or stencil part
        // fails as a whole and leaves the colour untouched.
        if (!m_ds || ((flags & GFX_CLEAR_STENCIL) && !m_ds->m_fmt->stencil))
            return GFX_ERR_INVALIDCALL;
        if (flags & GFX_CLEAR_ZBUFFER)
            mask |= GL_DEPTH_BUFFER_BIT;
        if (flags & GFX_CLEAR_STENCIL)
            mask |= GL_STENCIL_BUFFER_BIT;
    }
    Use();
    m_draw.Neutral();
    BindTarget();
    // Unpacks an ARGB word into GL's red, green, blue, alpha order: 0x80FF4000 gives red 1.0,
    // green 64 / 255 = 0.251, blue 0 and alpha 128 / 255 = 0.502.
    m_gl.ClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                    (color & 0xFF) / 255.0f, (color >> 24) / 255.0f);
    m_gl.ClearDepth(z);
    m_gl.ClearStencil((GLint)stencil);
    // GL clears obey the write masks, so a mask left closed by an earlier draw would leave that
    // part uncleared.
    m_gl.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    m_gl.DepthMask(GL_TRUE);
    m_gl.StencilMask(0xFFFFFFFF);
    // GL clears ignore the viewport but obey the scissor, which is how the limits below are
    // enforced.
    m_gl.Enable(GL_SCISSOR_TEST);
    // A clear touches only the viewport, and within it only the rectangles given.
    GfxRect vp = {(i32)m_viewport.X, (i32)m_viewport.Y, (i32)(m_viewport.X + m_viewport.Width),
                  (i32)(m_viewport.Y + m_viewport.Height)};
    // A count of 0 still runs once, with the whole viewport. Otherwise each rectangle is cut to
    // it: left 600 to right 700 in a viewport 640 wide clears 600 to 640.
    for (u32 i = 0; i < std::max(count, 1u); ++i) {
        GfxRect r = vp;
        if (count) {
            r.left = std::max(r.left, rects[i].left);
            r.top = std::max(r.top, rects[i].top);
            r.right = std::min(r.right, rects[i].right);
            r.bottom = std::min(r.bottom, rects[i].bottom);
        }
        // A rectangle wholly outside the viewport comes out empty or reversed, and GL rejects a
        // scissor of negative size.
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        m_gl.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_gl.Clear(mask);
    }
    m_gl.Disable(GL_SCISSOR_TEST);
    return GFX_OK;
}

u32 CGlDevice::UpdateSurface(IGfxSurface *source, const GfxRect *sourceRect, IGfxSurface *dest,
                             const void *destPoint) {
    CGlSurface *src = AsSurface(source), *dst = AsSurface(dest);
    // Goes from system memory to a GPU texture of the same format. Depth and multisampled
    // destinations live in renderbuffers, have no m_tex, and are refused here.
    if (!src || !dst || src->OnGpu() || !dst->OnGpu() || !dst->m_tex ||
        src->m_desc.Format != dst->m_desc.Format)
        return GFX_ERR_INVALIDCALL;
    GfxRect r = sourceRect ? *sourceRect
                           : GfxRect{0, 0, (i32)src->m_desc.Width, (i32)src->m_desc.Height};
    i32 x = 0, y = 0;
    if (destPoint) {
        // The untyped point is read as two 32-bit integers, x then y; null means the top left
        // corner.
        const i32 *p = static_cast<const i32 *>(destPoint);
        x = p[0];
        y = p[1];
    }
    // Nothing is clipped or scaled, so the rectangle must fit whole at its destination: 64 pixels
    // at x = 200 would end at 264 and are refused by a surface 256 wide.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        (u32)r.right > src->m_desc.Width || (u32)r.bottom > src->m_desc.Height || x < 0 ||
        y < 0 || (u64)x + (u32)(r.right - r.left) > dst->m_desc.Width ||
        (u64)y + (u32)(r.bottom - r.top) > dst->m_desc.Height)
        return GFX_ERR_INVALIDCALL;
    return Upload(dst, src->Mem().data(), src->Pitch(), r, x, y) ? GFX_OK
                                                                  : GFX_ERR_DRIVERINTERNALERROR;
}

u32 CGlDevice::GetRenderTargetData(IGfxSurface *renderTarget, IGfxSurface *dest) {
    CGlSurface *src = AsSurface(renderTarget), *dst = AsSurface(dest);
    // Copies the whole surface, so format and size must match exactly. A locked destination is
    // refused, since its caller holds a pointer into the bytes about to be replaced. Multisampled
    // sources are allowed, as ReadPixels resolves them.
    if (!src || !dst || !src->OnGpu() || !src->IsColour() || !src->Alive() || !src->m_fbo ||
        dst->OnGpu() || src->m_desc.Format != dst->m_desc.Format ||
        src->m_desc.Width != dst->m_desc.Width || src->m_desc.Height != dst->m_desc.Height ||
        dst->m_locked)
        return GFX_ERR_INVALIDCALL;
    GfxRect whole = {0, 0, (i32)src->m_desc.Width, (i32)src->m_desc.Height};
    if (!ReadPixels(src, dst->Mem().data(), dst->Pitch(), whole))
        return GFX_ERR_DRIVERINTERNALERROR;
    // The destination may be a level of a system-memory texture; marking it changed tells that
    // texture its contents are newer than its last update.
    dst->Wrote();
    return GFX_OK;
}

u32 CGlDevice::StretchRect(IGfxSurface *source, const GfxRect *sourceRect, IGfxSurface *dest,
                           const GfxRect *destRect, u32 filter) {
    CGlSurface *src = AsSurface(source), *dst = AsSurface(dest);
    // A level GL cannot render into (a block format) has no framebuffer: GL encodes what is
    // uploaded into it.
    const bool encoded = dst && !dst->m_fbo && dst->m_tex && !dst->m_ownTex;
    // Depth surfaces and system memory have no framebuffer and are refused here, as is a copy
    // within one surface.
    if (!src || !dst || !src->m_fbo || (!dst->m_fbo && !encoded) || src == dst)
        return GFX_ERR_INVALIDCALL;
    GfxRect sr = sourceRect ? *sourceRect
                            : GfxRect{0, 0, (i32)src->m_desc.Width, (i32)src->m_desc.Height};
    GfxRect dr = destRect ? *destRect
                          : GfxRect{0, 0, (i32)dst->m_desc.Width, (i32)dst->m_desc.Height};
    auto inside = [](const GfxRect &r, const GfxSurfaceDesc &d) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               (u32)r.right <= d.Width && (u32)r.bottom <= d.Height;
    };
    if (!inside(sr, src->m_desc) || !inside(dr, dst->m_desc))
        return GFX_ERR_INVALIDCALL;
    // Compares sizes, not positions: a copy that only moves the pixels counts as the same.
    bool same = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
    // GL cannot scale into a multisampled target, so only a single-sampled source of equal size is
    // let through.
    if (dst->m_samples && (!same || src->m_samples))
        return GFX_ERR_INVALIDCALL;
    // The encoding path uploads pixels one for one and has no filter, so it cannot scale.
    if (encoded)
        return same ? Encode(src, sr, dst, dr.left, dr.top) : GFX_ERR_INVALIDCALL;
    Use();
    m_draw.Neutral();
    GLuint readFbo = src->m_fbo;
    // GL resolves during a blit only when the sizes agree, so an unscaled copy needs no extra
    // step. For a scaled one, the back buffer is the only surface with a standing place to resolve
    // into.
    if (src->m_samples && !same) {
        // A multisampled source is resolved before it is scaled.
        if (src != m_backBuffer)
            return GFX_ERR_INVALIDCALL;
        readFbo = ResolvedBackBuffer();
    }
    // The result below rests on GL's error flag, so errors from earlier calls are cleared first.
    while (m_gl.GetError() != GL_NO_ERROR) {
    }
    m_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, readFbo);
    m_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, dst->m_fbo);
    m_gl.BlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right,
                         dr.bottom, GL_COLOR_BUFFER_BIT,
                         filter == GFX_TEXF_LINEAR && !same ? GL_LINEAR : GL_NEAREST);
    // GL itself refuses some pairs that pass the checks above, such as a multisampled source with
    // a differing destination format, and that is reported as an invalid call.
    return m_gl.GetError() == GL_NO_ERROR ? GFX_OK : GFX_ERR_INVALIDCALL;
}

u32 CGlDevice::SetCursorProperties(u32 hotX, u32 hotY, IGfxSurface *image) {
    CGlSurface *s = AsSurface(image);
    // The pixels must be in system memory, as SDL reads them directly, and 4 bytes each to match
    // the ARGB layout named below. The hot spot has to lie inside the image.
    if (!s || s->OnGpu() || s->m_fmt->bytes != 4 || hotX >= s->m_desc.Width ||
        hotY >= s->m_desc.Height)
        return GFX_ERR_INVALIDCALL;
    // This SDL surface borrows the bytes rather than copying them. It is needed only while the
    // cursor is made and is freed straight after, before the image can change or go away.
    SDL_Surface *pixels = SDL_CreateRGBSurfaceWithFormatFrom(
        s->Mem().data(), (int)s->m_desc.Width, (int)s->m_desc.Height, 32, (int)s->Pitch(),
        SDL_PIXELFORMAT_ARGB8888);
    SDL_Cursor *cursor = pixels ? SDL_CreateColorCursor(pixels, (int)hotX, (int)hotY) : nullptr;
    if (pixels)
        SDL_FreeSurface(pixels);
    if (!cursor) {
        // Some video drivers have no cursors at all: the default one stays.
        LogMsg(LOG_TYPE_DEBUG, "Cursor not made: %s", SDL_GetError());
        return GFX_OK;
    }
    // The new cursor is put in use before the old one is freed, so the cursor on screen is not the
    // one being deleted.
    SDL_SetCursor(cursor);
    if (m_cursor)
        SDL_FreeCursor(m_cursor);
    m_cursor = cursor;
    return GFX_OK;
}

// Reads the source pixels back to memory and uploads them in their plain format, leaving the
// compression to GL. The buffer is exactly the rectangle: 100 by 50 pixels at 4 bytes give a pitch
// of 400 and 20,000 bytes.
u32 CGlDevice::Encode(CGlSurface *src, const GfxRect &r, CGlSurface *dst, i32 x, i32 y) {
    const u32 pitch = (u32)(r.right - r.left) * src->m_fmt->bytes;
    std::vector<u8> pixels((size_t)pitch * (u32)(r.bottom - r.top));
    const GfxRect at = {0, 0, r.right - r.left, r.bottom - r.top};
    if (!ReadPixels(src, pixels.data(), pitch, r))
        return GFX_ERR_DRIVERINTERNALERROR;
    Use();
    // Cleared so that the final check reports this upload alone, for example when the block format
    // cannot take a rectangle at that position.
    while (m_gl.GetError() != GL_NO_ERROR) {
    }
    m_gl.BindTexture(dst->m_texTarget == GL_TEXTURE_2D ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP,
                     dst->m_tex);
    // Relies on the unpack row length being 0, as Upload leaves it, because the rows here are
    // exactly as wide as the rectangle.
    m_gl.TexSubImage2D(dst->m_texTarget, dst->m_texLevel, x, y, at.right, at.bottom,
                       src->m_fmt->external, src->m_fmt->type, pixels.data());
    return m_gl.GetError() == GL_NO_ERROR ? GFX_OK : GFX_ERR_INVALIDCALL;
}

// Wraps one level of an existing texture without copying: the surface draws into and reads from
// the texture's own storage. The caller gets one reference, or null for an unknown format or a
// level GL will not render into although its format should allow it.
IGfxSurface *CGlDevice::WrapTextureLevel(IGfxUnknown *container, GLuint texture, GLenum target,
                                         GLint level, const GfxSurfaceDesc &desc) {
    const GlFormat *fmt = GlFindFormat(desc.Format);
    if (!fmt)
        return nullptr;
    Use();
    auto *s = new CGlSurface(this, desc, fmt, 0, false);
    s->m_tex = texture;
    s->m_ownTex = false;
    s->m_texTarget = target;
    s->m_texLevel = level;
    // Keeps the texture alive as long as the surface, since the surface uses its GL name without
    // owning it. The destructor gives this reference back, also on the failure path below.
    container->AddRef();
    s->m_container = container;
    // Without a framebuffer the level cannot be locked or read, but it can still receive pixels:
    // StretchRect recognises this case and encodes into it.
    if (!fmt->renderTarget)
        return s;
    m_gl.GenFramebuffers(1, &s->m_fbo);
    m_gl.BindFramebuffer(GL_FRAMEBUFFER, s->m_fbo);
    m_gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, level);
    if (m_gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The destructor deletes the framebuffer and releases the container, so nothing needs
        // undoing by hand.
        s->Release();
        return nullptr;
    }
    return s;
}

// The system-memory counterpart of WrapTextureLevel: locks and copies work directly on the
// texture's bytes. desc.Pool must be system memory or scratch, as OnGpu goes by it and a surface
// without GL names would otherwise count as dead.
IGfxSurface *CGlDevice::WrapTextureMemory(IGfxUnknown *container, std::vector<u8> *memory,
                                          bool *dirty, const GfxSurfaceDesc &desc) {
    const GlFormat *fmt = GlFindFormat(desc.Format);
    // The vector must hold at least the full level, because LockRect and the copy functions work
    // out addresses from the size in desc without checking the vector again.
    if (!fmt || fmt->blockBytes || fmt->depth ||
        memory->size() < (size_t)desc.Width * fmt->bytes * desc.Height)
        return nullptr;
    auto *s = new CGlSurface(this, desc, fmt, 0, false);
    s->m_shared = memory;
    s->m_sharedDirty = dirty;
    // Both memory and dirty belong to the container, so it has to outlive the surface that points
    // at them.
    container->AddRef();
    s->m_container = container;
    return s;
}

}  // namespace

u32 GfxGlCreateDevice(IGfxFactory *factory, void *window, u32 maxSamples, const GfxCaps &caps,
                      GfxPresentParameters *params, IGfxDevice **device) {
    *device = nullptr;
    auto *sdlWindow = static_cast<SDL_Window *>(window);
    // SDL can make a GL context only for a window created with the OpenGL flag, so others are
    // refused before a device is built.
    if (!sdlWindow || !(SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_OPENGL)) {
        LogMsg(LOG_TYPE_ERROR, "The OpenGL device needs an OpenGL window");
        return GFX_ERR_INVALIDCALL;
    }
    auto *d = new CGlDevice(factory, sdlWindow, maxSamples, caps);
    u32 r = d->Init(*params);
    if (GfxFailed(r)) {
        // The device holds one reference from its creation; releasing it runs the destructor,
        // which frees whatever Init had finished and the factory reference.
        d->Release();
        return r;
    }
    *device = d;
    return GFX_OK;
}

unsigned GfxGlLinkCount(IGfxDevice *device) {
    // The cast checks the actual type, so a null pointer or a device of another kind gives null
    // and a count of 0.
    auto *d = dynamic_cast<CGlDevice *>(device);
    return d ? d->LinkCount() : 0;
}
