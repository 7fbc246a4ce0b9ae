// The GL factory: one adapter, described from GL itself where GL knows and otherwise from the
// "gl" profile of the null device, whose bookkeeping answers the format and mode queries.
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include <SDL2/SDL.h>

#include "Base/Rtl/Log.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GfxGlInt.h"
#include "Platform/Gfx/Gl/GlFuncs.h"
#include "Platform/Gfx/GfxNull.h"

namespace {

// Whether any OpenGL library is installed at all (as opposed to the video driver lacking it).
bool GlInstalled() {
    // Either library is enough, so the loop stops at the first that loads. The handle is closed at
    // once because only the presence of the library matters here, not its symbols.
    for (const char *name : {"libEGL.so.1", "libGL.so.1"}) {
        if (void *lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL)) {
            dlclose(lib);
            return true;
        }
    }
    return false;
}

// SDL keeps these attributes as global state and reads them when a window or context is created,
// so this has to run before ReadAdapter makes its window. They also stay in force for later GL
// windows until something sets them again.
void SetContextAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // All drawing goes to framebuffer objects; the window needs colour only.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

// Appends a mode unless one of the same width, height and refresh rate is listed; the format is
// not compared. Once the table is full, further modes are dropped silently, so the order of the
// calls decides which ones survive.
void AddMode(GfxNullAdapter *a, const GfxDisplayMode &m) {
    for (unsigned i = 0; i < a->modeCount; ++i)
        if (a->modes[i].Width == m.Width && a->modes[i].Height == m.Height &&
            a->modes[i].RefreshRate == m.RefreshRate)
            return;
    if (a->modeCount < GFX_NULL_MAX_MODES)
        a->modes[a->modeCount++] = m;
}

}  // namespace

// Matches by substring, since drivers put more text around the name: "llvmpipe (LLVM 15)" counts
// as software. A null string counts as hardware.
bool GfxGlIsSoftwareRenderer(const char *renderer) {
    if (!renderer)
        return false;
    for (const char *name : {"llvmpipe", "softpipe", "swrast"})
        if (strstr(renderer, name))
            return true;
    return false;
}

namespace {

// Reads the adapter from a short-lived hidden window and context; false with the reason in why
// when the video driver cannot give one.
bool ReadAdapter(GfxNullAdapter *a, u32 *maxSamples, char *why, unsigned whyChars) {
    SDL_Window *window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
        snprintf(why, whyChars, "No OpenGL window on this video driver: %s", SDL_GetError());
        return false;
    }
    // Creating the context also makes it current, which the function loading and the GetString and
    // GetIntegerv calls below rely on.
    SDL_GLContext ctx = SDL_GL_CreateContext(window);
    GlFuncs gl{};
    bool ok = ctx && GlFuncsLoad(&gl);
    if (!ok) {
        // The error text is taken before the clean-up below, whose SDL calls could replace it.
        snprintf(why, whyChars, "No OpenGL 4.5 core context: %s", SDL_GetError());
    } else {
        const char *renderer = (const char *)gl.GetString(GL_RENDERER);
        const char *version = (const char *)gl.GetString(GL_VERSION);
        // The strings belong to GL, so they are copied into the identifier while the context still
        // exists.
        snprintf(a->identifier.Description, sizeof(a->identifier.Description), "%s",
                 renderer ? renderer : "OpenGL");
        snprintf(a->identifier.Driver, sizeof(a->identifier.Driver), "gl %s",
                 version ? version : "");
        // Golden images compare exactly only on the version they were made on.
        LogMsg(LOG_TYPE_DEBUG, "GL_VERSION: %s | %s", renderer ? renderer : "", version ? version : "");
        // A GL query that fails leaves its variable alone, so zero here means "no answer" and the
        // profile's own value is kept below.
        GLint size = 0, aniso = 0, samples = 0;
        gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        gl.GetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &aniso);
        gl.GetIntegerv(GL_MAX_SAMPLES, &samples);
        // The anisotropy limit became core only in GL 4.6, so a 4.5 context may raise an error for
        // it. The loop empties the error queue.
        while (gl.GetError() != GL_NO_ERROR) {
        }
        if (size > 0)
            a->caps.MaxTextureWidth = a->caps.MaxTextureHeight = (u32)size;
        if (aniso > 0)
            a->caps.MaxAnisotropy = (u32)aniso;
        // A software rasteriser's anisotropic filter can take seconds, even minutes, for one
        // terrain chunk seen at a grazing angle: such an adapter offers plain filtering only.
        if (GfxGlIsSoftwareRenderer(renderer)) {
            a->caps.MaxAnisotropy = 1;
            const u32 aniso = GFX_PTFILTERCAPS_MINFANISOTROPIC | GFX_PTFILTERCAPS_MAGFANISOTROPIC;
            a->caps.TextureFilterCaps &= ~aniso;
            a->caps.CubeTextureFilterCaps &= ~aniso;
        }
        // Pixel programs up to version 1.4 are translated to GLSL, as vertex programs are.
        a->caps.PixelShaderVersion = GfxPsVersion(1, 4);
        *maxSamples = samples > 0 ? (u32)samples : 0;
        // The profile's levels are rebuilt from what GL reported. The type's value is compared
        // directly with the sample count: with a limit of 4, type 4 gets one quality level and
        // type 5 stays at zero.
        memset(a->msQualityLevels, 0, sizeof(a->msQualityLevels));
        for (u32 type = GFX_MULTISAMPLE_2_SAMPLES; type < GFX_NULL_MS_TYPES; ++type)
            if (type <= *maxSamples)
                a->msQualityLevels[type] = 1;
        if (*maxSamples >= 4)
            a->msQualityLevels[GFX_MULTISAMPLE_NONMASKABLE] = 1;
    }
    // Reached on success and failure alike; the context is null if its creation failed. It goes
    // before the window it was made for.
    if (ctx)
        SDL_GL_DeleteContext(ctx);
    SDL_DestroyWindow(window);
    if (!ok)
        return false;
    // The profile's own modes are discarded. The desktop mode goes in first, so it is kept even if
    // the display lists more modes than the table holds.
    a->modeCount = 0;
    GfxDisplayMode desktop;
    GfxGlDesktopMode(0, &desktop);
    AddMode(a, desktop);
    int count = SDL_GetNumDisplayModes(0);
    // A failed count is negative, so the loop is skipped and the desktop mode remains the only
    // entry.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m;
        // SDL returns zero on success. Modes that differ only in SDL's pixel format become
        // identical here, and AddMode keeps one of them.
        if (!SDL_GetDisplayMode(0, i, &m) && m.w > 0 && m.h > 0)
            AddMode(a, {(u32)m.w, (u32)m.h, (u32)m.refresh_rate, GFX_FMT_X8R8G8B8});
    }
    return true;
}

// Reference-counted factory that forwards most queries to a null-device factory built from the
// patched profile. It answers the desktop mode, the memory queries and device creation itself.
class CGlFactory : public IGfxFactory {
public:
    // Starts SDL video for the factory's lifetime (counted by SDL) and reads the adapter. False
    // with the reason in why when there is no video; a video driver without OpenGL gives a
    // factory of no adapters, with the reason too, unless the caller needs the adapter.
    bool Init(bool needAdapter, char *why, unsigned whyChars) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO)) {
            snprintf(why, whyChars, "No video for OpenGL: %s", SDL_GetError());
            return false;
        }
        // Set as soon as SDL video is up, so that the destructor gives back this start even when a
        // later step of Init fails.
        m_video = true;
        // The dummy driver has no windows, so nothing it draws is ever seen.
        const char *driver = SDL_GetCurrentVideoDriver();
        if (needAdapter && driver && !strcmp(driver, "dummy")) {
            snprintf(why, whyChars, "SDL's video driver is \"dummy\", which shows no window");
            return false;
        }
        SetContextAttributes();
        // A copy, so the adapter data written by ReadAdapter does not change the shared profile.
        GfxNullProfile profile = *GfxNullProfileGet("gl");
        profile.adapterCount = ReadAdapter(&profile.adapters[0], &m_maxSamples, why, whyChars) ? 1 : 0;
        if (needAdapter && !profile.adapterCount)
            return false;
        m_queries = GfxNullCreateFactory(&profile);
        return m_queries != nullptr;
    }

    u32 AddRef() override { return ++m_refs; }
    // The count is kept in a local because the member is gone once the object deletes itself.
    u32 Release() override {
        u32 refs = --m_refs;
        if (!refs)
            delete this;
        return refs;
    }

    u32 GetAdapterCount() override { return m_queries->GetAdapterCount(); }
    u32 GetAdapterIdentifier(u32 adapter, u32 flags, GfxAdapterIdentifier *id) override {
        return m_queries->GetAdapterIdentifier(adapter, flags, id);
    }
    u32 GetDeviceCaps(u32 adapter, u32 deviceType, GfxCaps *caps) override {
        return m_queries->GetDeviceCaps(adapter, deviceType, caps);
    }
    u32 GetAdapterModeCount(u32 adapter, u32 format) override {
        return m_queries->GetAdapterModeCount(adapter, format);
    }
    u32 EnumAdapterModes(u32 adapter, u32 format, u32 mode, GfxDisplayMode *out) override {
        return m_queries->EnumAdapterModes(adapter, format, mode, out);
    }
    // Asks SDL on each call instead of the stored mode list, so a desktop change after creation is
    // seen. With no adapters, every index is refused.
    u32 GetAdapterDisplayMode(u32 adapter, GfxDisplayMode *out) override {
        if (adapter >= GetAdapterCount())
            return GFX_ERR_INVALIDCALL;
        GfxGlDesktopMode(0, out);
        return GFX_OK;
    }
    u32 CheckDeviceType(u32 adapter, u32 deviceType, u32 displayFormat, u32 backBufferFormat,
                        BOOL windowed) override {
        return m_queries->CheckDeviceType(adapter, deviceType, displayFormat, backBufferFormat,
                                          windowed);
    }
    u32 CheckDeviceFormat(u32 adapter, u32 deviceType, u32 adapterFormat, u32 usage,
                          u32 resourceType, u32 checkFormat) override {
        return m_queries->CheckDeviceFormat(adapter, deviceType, adapterFormat, usage,
                                            resourceType, checkFormat);
    }
    u32 CheckDepthStencilMatch(u32 adapter, u32 deviceType, u32 adapterFormat, u32 rtFormat,
                               u32 depthFormat) override {
        return m_queries->CheckDepthStencilMatch(adapter, deviceType, adapterFormat, rtFormat,
                                                 depthFormat);
    }
    u32 CheckDeviceMultiSampleType(u32 adapter, u32 deviceType, u32 surfaceFormat,
                                   BOOL windowed, u32 type, u32 *qualityLevels) override {
        return m_queries->CheckDeviceMultiSampleType(adapter, deviceType, surfaceFormat,
                                                     windowed, type, qualityLevels);
    }
    u32 GetAdapterMemory(u32, GfxAdapterMemory *) override { return GFX_ERR_NOTAVAILABLE; }
    u32 GetAvailableVidMem(u32, u32 *) override { return GFX_ERR_NOTAVAILABLE; }
    // The output is nulled first, so a refused call leaves no stale pointer. Only the HAL type is
    // accepted, and the caps query doubles as the check of the adapter index.
    u32 CreateDevice(u32 adapter, u32 deviceType, void *focusWindow, u32,
                     GfxPresentParameters *params, IGfxDevice **device) override {
        *device = nullptr;
        GfxCaps caps;
        if (deviceType != GFX_DEVTYPE_HAL || GfxFailed(GetDeviceCaps(adapter, deviceType, &caps)))
            return GFX_ERR_INVALIDCALL;
        // The window in the parameters wins; the focus window is used only when that one is null.
        void *window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
        return GfxGlCreateDevice(this, window, m_maxSamples, caps, params, device);
    }
    BOOL NeedsGlWindow() override { return TRUE; }

private:
    // Private, so the object ends only through Release. Both members are tested because Init may
    // have stopped before setting either.
    virtual ~CGlFactory() {
        if (m_queries)
            m_queries->Release();
        if (m_video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Starts at one: whoever creates the factory owns that reference, and a failed creation is
    // undone with a single Release.
    u32 m_refs = 1;
    bool m_video = false;
    u32 m_maxSamples = 0;
    IGfxFactory *m_queries = nullptr;
};

}  // namespace

// Always fills the output, trying the desktop mode, then the usable bounds, then 1024x768. If the
// desktop mode fails and the usable area is 1920x1040, the result is 1920x1040.
void GfxGlDesktopMode(int display, GfxDisplayMode *out) {
    SDL_DisplayMode m{};
    *out = {1024, 768, 0, GFX_FMT_X8R8G8B8};
    if (!SDL_GetDesktopDisplayMode(display, &m) && m.w > 0 && m.h > 0) {
        *out = {(u32)m.w, (u32)m.h, (u32)m.refresh_rate, GFX_FMT_X8R8G8B8};
        return;
    }
    SDL_Rect usable;
    // The refresh rate still comes from the zero-initialised mode, so it is 0 unless SDL filled it
    // in.
    if (!SDL_GetDisplayUsableBounds(display, &usable) && usable.w > 0 && usable.h > 0)
        *out = {(u32)usable.w, (u32)usable.h, (u32)m.refresh_rate, GFX_FMT_X8R8G8B8};
}

// The tolerant creator: a video driver without OpenGL still yields a factory, one with zero
// adapters. Null means no GL library, no SDL video or no query factory.
IGfxFactory *GfxGlCreateFactory() {
    if (!GlInstalled()) {
        LogMsg(LOG_TYPE_ERROR, "OpenGL is not installed on this machine");
        return nullptr;
    }
    char why[256] = "";
    auto *factory = new CGlFactory;
    const bool ok = factory->Init(false, why, sizeof(why));
    // Tested apart from the result, because Init can succeed and still leave a reason when there
    // is no adapter.
    if (why[0])
        LogMsg(LOG_TYPE_ERROR, "%s", why);
    if (!ok) {
        factory->Release();
        return nullptr;
    }
    return factory;
}

// The strict creator: without a usable adapter it returns null, and the reason goes to the
// caller's buffer instead of the log.
IGfxFactory *GfxGlTryCreateFactory(char *why, unsigned whyChars) {
    if (!GlInstalled()) {
        snprintf(why, whyChars, "OpenGL is not installed on this machine");
        return nullptr;
    }
    auto *factory = new CGlFactory;
    if (!factory->Init(true, why, whyChars)) {
        factory->Release();
        return nullptr;
    }
    return factory;
}

void GfxGlRegister() {
    // Registers both creators under one name. Each returns either null or a factory whose single
    // reference belongs to the caller.
    GfxRegisterForm("gl", GfxGlCreateFactory, GfxGlTryCreateFactory);
}
