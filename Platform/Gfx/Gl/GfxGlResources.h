// Textures and buffers of the GL device, and what they need of it.
#pragma once

#include <vector>

#include "Base/Os/Err.h"
#include "Platform/Gfx/GfxApi.h"
#include "Platform/Gfx/Gl/GfxGlFormats.h"

// The reference count every object of the GL device keeps: Release at 0 frees it.
template <class I>
class TGlObject : public I {
public:
    u32 AddRef() override { return ++m_refs; }
    u32 Release() override {
        ASSERT(m_refs);
        u32 refs = --m_refs;
        if (!refs)
            delete this;
        return refs;
    }

protected:
    ~TGlObject() override = default;
    u32 m_refs = 1;
};

// The device as its resources see it. Resources hold a reference on the device, so its GL context
// outlives them.
class IGlHost {
public:
    virtual IGfxDevice *Device() = 0;
    // Makes the device's context current.
    virtual void Use() = 0;
    virtual GlFuncs &Gl() = 0;
    virtual u32 MaxTextureSize() = 0;
    // A surface over one level (and face) of a colour texture, holding a reference on container.
    // A format GL cannot render into gets a surface without a framebuffer, which only a
    // same-size StretchRect fills; NULL when GL refuses the level.
    virtual IGfxSurface *WrapTextureLevel(IGfxUnknown *container, GLuint texture, GLenum target,
                                          GLint level, const GfxSurfaceDesc &desc) = 0;
    // A system-memory surface over one level's bytes of a texture in system memory (a format
    // of whole pixels), holding a reference on container; writes through it raise *dirty.
    virtual IGfxSurface *WrapTextureMemory(IGfxUnknown *container, std::vector<u8> *memory,
                                           bool *dirty, const GfxSurfaceDesc &desc) = 0;

protected:
    ~IGlHost() = default;
};

// faces 1: a 2-D texture (IGfxTexture), 6: a cube texture (IGfxCubeTexture).
u32 GfxGlCreateTexture(IGlHost *host, unsigned faces, u32 width, u32 height, u32 levels,
                       u32 usage, u32 format, u32 pool, IGfxBaseTexture **out);
u32 GfxGlCreateBuffer(IGlHost *host, bool vertex, u32 bytes, u32 usage, u32 format, u32 fvf,
                      u32 pool, IGfxUnknown **out);
u32 GfxGlUpdateTexture(IGfxBaseTexture *source, IGfxBaseTexture *dest);
// Binds a texture of this device to a texture unit (NULL unbinds); false for a foreign object.
bool GfxGlBindTexture(IGlHost *host, u32 unit, IGfxBaseTexture *texture);
// 1 for a 2-D texture of this device, 2 for a cube texture, 0 for anything else.
u32 GfxGlTextureKind(IGfxBaseTexture *texture);
