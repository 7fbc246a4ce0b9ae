// GL textures and buffers. Managed textures keep a system-memory copy that locks write into and
// unlocks upload; system-memory textures are that copy alone, uploaded into a default-pool texture
// by UpdateTexture; default-pool textures (render targets among them) live on the GPU only.
// Buffers are GL buffer objects in every pool: a discard lock orphans the storage, a no-overwrite
// lock maps without waiting for the GPU.
#include <string.h>

#include <vector>

#include "Base/Os/Err.h"
#include "Platform/Gfx/Gl/GfxGl.h"
#include "Platform/Gfx/Gl/GfxGlResources.h"

namespace {

// Each side halves until it reaches 1 and then stays there: 256 x 64 passes through 8 x 2, 4 x 1
// and 2 x 1 to 1 x 1, which makes 9 levels.
u32 ChainLength(u32 width, u32 height) {
    u32 levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

// A side shifted down to 0 counts as 1: level 6 of a 256 x 16 texture is 4 x 1.
u32 LevelSize(u32 size, u32 level) {
    size >>= level;
    return size ? size : 1;
}

// What 2-D and cube textures share.
class CGlTextureCore {
public:
    IGlHost *m_host = nullptr;
    GLuint m_name = 0;
    GLenum m_target = GL_TEXTURE_2D;
    const GlFormat *m_fmt = nullptr;
    u32 m_width = 0, m_height = 0, m_levels = 0, m_faces = 1, m_usage = 0, m_pool = 0;
    u32 m_lod = 0, m_priority = 0;
    std::vector<std::vector<u8>> m_mem;  // face * levels + level; empty on the GPU-only pools
    std::vector<u32> m_lockFlags;        // ~0u while not locked
    bool m_dirty = true;                 // a system-memory texture changed since its last update

    // This goes by the pool and not by m_name, so code that needs the GL texture still tests
    // m_name.
    bool OnGpu() const { return m_pool != GFX_POOL_SYSTEMMEM && m_pool != GFX_POOL_SCRATCH; }
    bool HasMemory() const { return !m_mem.empty(); }
    // The cube face targets are consecutive GL values, so face 3 is the negative Y face. Uploads
    // name a single face this way, while binds and parameters go to m_target.
    GLenum FaceTarget(u32 face) const {
        return m_faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
    }
    u32 Pitch(u32 level) const { return GlLevelPitch(m_fmt, LevelSize(m_width, level)); }
    u32 Rows(u32 level) const { return GlLevelRows(m_fmt, LevelSize(m_height, level)); }

    // Checks the request, records the shape, then makes the system copy and the GL texture as the
    // pool asks. A failure late in the call leaves what was made so far to the owner's destructor.
    u32 Init(IGlHost *host, unsigned faces, u32 width, u32 height, u32 levels, u32 usage,
             u32 format, u32 pool) {
        m_host = host;  // first: the owner returns its device reference through it
        m_fmt = GlFindFormat(format);
        const u32 chain = width && height ? ChainLength(width, height) : 0;
        // Everything is checked before any storage is made: a size beyond the device's largest
        // texture must not become a huge allocation.
        if (!m_fmt || !m_fmt->texture || !width || !height || levels > chain ||
            width > host->MaxTextureSize() || height > host->MaxTextureSize() ||
            (faces == 6 && width != height) || pool > GFX_POOL_SCRATCH ||
            ((usage & GFX_USAGE_RENDERTARGET) &&
             (!m_fmt->renderTarget || pool != GFX_POOL_DEFAULT)))
            return GFX_ERR_INVALIDCALL;
        m_width = width;
        m_height = height;
        // Zero levels asks for the full chain, so 64 x 64 gets 7.
        m_levels = levels ? levels : chain;
        m_faces = faces;
        m_usage = usage;
        m_pool = pool;
        m_target = faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        m_lockFlags.assign((size_t)m_faces * m_levels, ~0u);
        // Each level has a zero-filled vector of its own, sized once here. Surface hands out
        // pointers to these vectors, so m_mem must not be resized while such a surface lives.
        if (pool != GFX_POOL_DEFAULT) {
            m_mem.resize((size_t)m_faces * m_levels);
            for (u32 face = 0; face < m_faces; ++face)
                for (u32 level = 0; level < m_levels; ++level)
                    m_mem[face * m_levels + level].assign((size_t)Pitch(level) * Rows(level), 0);
        }
        if (!OnGpu())
            return GFX_OK;
        host->Use();
        GlFuncs &gl = host->Gl();
        // Clears errors left by earlier calls, so that the check at the end sees only those raised
        // here.
        while (gl.GetError() != GL_NO_ERROR) {
        }
        gl.GenTextures(1, &m_name);
        gl.BindTexture(m_target, m_name);
        // The storage is immutable: size, format and level count are fixed from here on, and
        // uploads only replace contents through the Sub calls.
        gl.TexStorage2D(m_target, (GLsizei)m_levels, m_fmt->internal, (GLsizei)width,
                        (GLsizei)height);
        gl.TexParameteri(m_target, GL_TEXTURE_MAX_LEVEL, (GLint)m_levels - 1);
        // The swizzle is part of the texture, so shaders sample L8 or A8 like any other format.
        static const GLenum kSwizzle[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G,
                                           GL_TEXTURE_SWIZZLE_B, GL_TEXTURE_SWIZZLE_A};
        for (int i = 0; i < 4; ++i)
            gl.TexParameteri(m_target, kSwizzle[i], m_fmt->swizzle[i]);
        // Any GL error since the loop above, whatever its kind, is reported as a lack of video
        // memory.
        return gl.GetError() == GL_NO_ERROR ? GFX_OK : GFX_ERR_OUTOFVIDEOMEMORY;
    }

    // Clearing the name makes a second call do nothing. The device must still be alive, since its
    // context is made current first.
    void Free() {
        if (m_name) {
            m_host->Use();
            m_host->Gl().DeleteTextures(1, &m_name);
            m_name = 0;
        }
    }

    // Uploads one level of the system copy (or of bytes) to the GPU texture.
    bool UploadLevel(u32 face, u32 level, const u8 *bytes) {
        if (!m_name)
            return false;
        m_host->Use();
        GlFuncs &gl = m_host->Gl();
        // The texture stays bound to the active unit afterwards, replacing what was bound there.
        gl.BindTexture(m_target, m_name);
        const GLsizei w = (GLsizei)LevelSize(m_width, level), h = (GLsizei)LevelSize(m_height, level);
        // Compressed uploads take the size in texels but the data in whole blocks: a 2 x 2 DXT1
        // level passes w = h = 2 with 8 bytes.
        if (m_fmt->blockBytes)
            gl.CompressedTexSubImage2D(FaceTarget(face), (GLint)level, 0, 0, w, h, m_fmt->internal,
                                       (GLsizei)(Pitch(level) * Rows(level)), bytes);
        else
            gl.TexSubImage2D(FaceTarget(face), (GLint)level, 0, 0, w, h, m_fmt->external,
                             m_fmt->type, bytes);
        return gl.GetError() == GL_NO_ERROR;
    }
    // The caller must have matched faces, levels, size and format, because from.m_mem is indexed
    // with this texture's own m_levels. GfxGlUpdateTexture does so.
    void UploadAll(const CGlTextureCore &from) {
        for (u32 face = 0; face < m_faces; ++face)
            for (u32 level = 0; level < m_levels; ++level)
                UploadLevel(face, level, from.m_mem[face * m_levels + level].data());
    }

    // Hands out a pointer into the system copy, so a default-pool texture, which has none, is
    // refused. Each level of each face is locked on its own, once at a time, and its flags are
    // kept to tell Unlock what to do.
    u32 Lock(u32 face, u32 level, GfxLockedRect *locked, const GfxRect *rect, u32 flags) {
        // Cleared first, so a refused lock leaves a null pointer and not an old one.
        locked->pBits = nullptr;
        locked->Pitch = 0;
        if (face >= m_faces || level >= m_levels || !HasMemory())
            return GFX_ERR_INVALIDCALL;
        u32 &state = m_lockFlags[face * m_levels + level];
        if (state != ~0u)
            return GFX_ERR_INVALIDCALL;
        const u32 w = LevelSize(m_width, level), h = LevelSize(m_height, level);
        size_t offset = 0;
        if (rect) {
            // Right and bottom are exclusive. Once left and top are known not to be negative,
            // right and bottom must be above 0, so the casts to u32 cannot wrap.
            if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
                rect->top >= rect->bottom || (u32)rect->right > w || (u32)rect->bottom > h)
                return GFX_ERR_INVALIDCALL;
            // A corner inside a block moves back to the block's start. In a DXT1 level 64 wide the
            // pitch is 128, so left 4, top 8 gives 2 * 128 + 1 * 8 = 264.
            if (m_fmt->blockBytes)
                offset = (size_t)(rect->top / 4) * Pitch(level) +
                         (size_t)(rect->left / 4) * m_fmt->blockBytes;
            else
                offset = (size_t)rect->top * Pitch(level) + (size_t)rect->left * m_fmt->bytes;
        }
        state = flags;
        // The pitch is that of the full level even when only a rectangle is locked.
        locked->Pitch = (int)Pitch(level);
        locked->pBits = m_mem[face * m_levels + level].data() + offset;
        return GFX_OK;
    }
    // Closes a lock and passes the change on by the flags Lock stored. A managed level is uploaded
    // whole, even if only a rectangle of it was locked.
    u32 Unlock(u32 face, u32 level) {
        if (face >= m_faces || level >= m_levels)
            return GFX_ERR_INVALIDCALL;
        u32 &state = m_lockFlags[face * m_levels + level];
        if (state == ~0u)
            return GFX_ERR_INVALIDCALL;
        const u32 flags = state;
        // Reset before the upload, so the level can be locked again even if the upload fails.
        state = ~0u;
        if (flags & GFX_LOCK_READONLY)
            return GFX_OK;
        if (!OnGpu()) {
            if (!(flags & GFX_LOCK_NO_DIRTY_UPDATE))
                m_dirty = true;
            return GFX_OK;
        }
        // With GFX_LOCK_NO_DIRTY_UPDATE the new bytes stay in the system copy until Dirty or a
        // later unlock of this level uploads them.
        if (!(flags & GFX_LOCK_NO_DIRTY_UPDATE) &&
            !UploadLevel(face, level, m_mem[face * m_levels + level].data()))
            return GFX_ERR_DRIVERINTERNALERROR;
        return GFX_OK;
    }
    // A managed texture uploads what was changed; a system-memory one waits for UpdateTexture.
    u32 Dirty(u32 face) {
        if (face >= m_faces)
            return GFX_ERR_INVALIDCALL;
        // One flag stands for the whole texture, so marking one face makes the next update send
        // them all.
        if (!OnGpu()) {
            m_dirty = true;
            return GFX_OK;
        }
        // A default-pool texture has no copy to upload, so the call succeeds without doing
        // anything.
        if (HasMemory())
            for (u32 level = 0; level < m_levels; ++level)
                if (!UploadLevel(face, level, m_mem[face * m_levels + level].data()))
                    return GFX_ERR_DRIVERINTERNALERROR;
        return GFX_OK;
    }
    u32 LevelDesc(u32 level, GfxSurfaceDesc *desc) const {
        if (level >= m_levels)
            return GFX_ERR_INVALIDCALL;
        *desc = {m_fmt->format, GFX_RTYPE_SURFACE, m_usage, m_pool, 0, 0,
                 LevelSize(m_width, level), LevelSize(m_height, level)};
        return GFX_OK;
    }
    // Levels on the GPU wrap the GL texture; those in system memory wrap their bytes, as a
    // read-back's staging texture needs.
    u32 Surface(IGfxUnknown *container, u32 face, u32 level, IGfxSurface **out) {
        *out = nullptr;
        GfxSurfaceDesc desc;
        // LevelDesc both checks the level and fills desc for the surface.
        if (face >= m_faces || LevelDesc(level, &desc) != GFX_OK)
            return GFX_ERR_INVALIDCALL;
        // The surface gets the address of m_dirty as well as the bytes, so that writes through it
        // reach the next GfxGlUpdateTexture.
        if (!OnGpu()) {
            if (m_fmt->blockBytes || !HasMemory())
                return GFX_ERR_INVALIDCALL;
            *out = m_host->WrapTextureMemory(container, &m_mem[face * m_levels + level], &m_dirty,
                                             desc);
        } else {
            if (!m_name)
                return GFX_ERR_INVALIDCALL;
            *out = m_host->WrapTextureLevel(container, m_name, FaceTarget(face), (GLint)level,
                                            desc);
        }
        return *out ? GFX_OK : GFX_ERR_NOTAVAILABLE;
    }
    // Returns the previous value; outside the managed pool it changes nothing and returns 0. A lod
    // past the end is clamped, so 9 on a texture of 5 levels becomes 4. Sampling then starts at
    // that level, while the larger ones stay in storage.
    u32 SetLod(u32 lod) {
        u32 old = m_lod;
        if (m_pool != GFX_POOL_MANAGED)
            return 0;
        m_lod = lod < m_levels ? lod : m_levels - 1;
        if (m_name) {
            m_host->Use();
            m_host->Gl().BindTexture(m_target, m_name);
            m_host->Gl().TexParameteri(m_target, GL_TEXTURE_BASE_LEVEL, (GLint)m_lod);
        }
        return old;
    }
};

// The methods that need no face argument, forwarded to m_core; the two derived classes add those
// whose signatures differ. m_core is public because MakeTexture and CoreOf reach into it.
template <class I>
class TGlTexture : public TGlObject<I> {
public:
    u32 GetLevelCount() override { return m_core.m_levels; }
    u32 SetLOD(u32 lod) override { return m_core.SetLod(lod); }
    void PreLoad() override {}
    u32 SetPriority(u32 priority) override {
        u32 old = m_core.m_priority;
        m_core.m_priority = priority;
        return old;
    }
    u32 GetLevelDesc(u32 level, GfxSurfaceDesc *desc) override {
        return m_core.LevelDesc(level, desc);
    }

    CGlTextureCore m_core;

protected:
    // The GL texture goes first: Free works through the host, and releasing the device may end the
    // host's life. m_host is null only if Init never ran.
    ~TGlTexture() override {
        m_core.Free();
        if (m_core.m_host)
            m_core.m_host->Device()->Release();
    }
};

class CGlTexture2d : public TGlTexture<IGfxTexture> {
public:
    u32 GetSurfaceLevel(u32 level, IGfxSurface **surface) override {
        return m_core.Surface(this, 0, level, surface);
    }
    u32 LockRect(u32 level, GfxLockedRect *locked, const GfxRect *rect, u32 flags) override {
        return m_core.Lock(0, level, locked, rect, flags);
    }
    u32 UnlockRect(u32 level) override { return m_core.Unlock(0, level); }
    // The rectangle is ignored, and the whole face counts as changed.
    u32 AddDirtyRect(const GfxRect *) override { return m_core.Dirty(0); }
};

class CGlTextureCube : public TGlTexture<IGfxCubeTexture> {
public:
    u32 GetCubeMapSurface(u32 face, u32 level, IGfxSurface **surface) override {
        return m_core.Surface(this, face, level, surface);
    }
    u32 LockRect(u32 face, u32 level, GfxLockedRect *locked, const GfxRect *rect,
                 u32 flags) override {
        return m_core.Lock(face, level, locked, rect, flags);
    }
    u32 UnlockRect(u32 face, u32 level) override { return m_core.Unlock(face, level); }
    u32 AddDirtyRect(u32 face, const GfxRect *) override { return m_core.Dirty(face); }
};

// Finds the core of a texture made here, and gives NULL for a null pointer or a foreign object.
// The two classes come from different instances of TGlTexture and share no base that holds m_core,
// so each is tried in turn.
CGlTextureCore *CoreOf(IGfxBaseTexture *t) {
    if (auto *t2 = dynamic_cast<CGlTexture2d *>(t))
        return &t2->m_core;
    if (auto *cube = dynamic_cast<CGlTextureCube *>(t))
        return &cube->m_core;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
template <class I>
class TGlBuffer : public TGlObject<I> {
public:
    u32 Init(IGlHost *host, u32 bytes, u32 usage, u32 format, u32 fvf, u32 pool, u32 type) {
        // Set before the checks, so the destructor gives back the device reference even when
        // creation is refused.
        m_host = host;
        if (!bytes || pool > GFX_POOL_SCRATCH)
            return GFX_ERR_INVALIDCALL;
        m_desc = {format, type, usage, pool, bytes, fvf};
        host->Use();
        GlFuncs &gl = host->Gl();
        while (gl.GetError() != GL_NO_ERROR) {
        }
        // CreateBuffers makes the object at once, so the Named calls work without binding it and
        // leave the current buffer bindings alone.
        gl.CreateBuffers(1, &m_name);
        gl.NamedBufferData(m_name, bytes, nullptr, GL_STREAM_DRAW);
        return gl.GetError() == GL_NO_ERROR ? GFX_OK : GFX_ERR_OUTOFVIDEOMEMORY;
    }
    u32 GetDesc(GfxBufferDesc *desc) override {
        *desc = m_desc;
        return GFX_OK;
    }
    // Maps a range of the buffer; one lock at a time covers the whole object, whatever its range.
    u32 Lock(u32 offset, u32 bytes, void **data, u32 flags) override {
        *data = nullptr;
        // Offset 0 with 0 bytes means the whole buffer; 0 bytes at any other offset is refused
        // below.
        if (!bytes && !offset)
            bytes = m_desc.Size;
        // The offset is tested before the subtraction, which therefore cannot wrap: for a size of
        // 100 and offset 80, up to 20 bytes pass.
        if (m_mapped || offset > m_desc.Size || !bytes || bytes > m_desc.Size - offset)
            return GFX_ERR_INVALIDCALL;
        m_host->Use();
        GlFuncs &gl = m_host->Gl();
        GLbitfield access;
        if (flags & GFX_LOCK_READONLY) {
            access = GL_MAP_READ_BIT;
        } else {
            access = GL_MAP_WRITE_BIT;
            // Unless the buffer was made write-only, the caller may also read through the pointer.
            if (!(m_desc.Usage & GFX_USAGE_WRITEONLY))
                access |= GL_MAP_READ_BIT;
            if (flags & GFX_LOCK_DISCARD) {
                // New storage for the buffer: draws still reading the old one keep it.
                gl.NamedBufferData(m_name, m_desc.Size, nullptr, GL_STREAM_DRAW);
                // The fresh storage has undefined contents, so there is nothing to read. Discard
                // is tested first and wins if both flags are given.
                access &= ~GL_MAP_READ_BIT;
            } else if (flags & GFX_LOCK_NOOVERWRITE) {
                // The read bit is left out because GL refuses it together with the unsynchronized
                // bit. The caller must keep off bytes that queued draws still read.
                access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
            }
        }
        *data = gl.MapNamedBufferRange(m_name, offset, bytes, access);
        if (!*data)
            return GFX_ERR_DRIVERINTERNALERROR;
        // Set only once the map has succeeded, so a failed lock can be tried again.
        m_mapped = true;
        return GFX_OK;
    }
    u32 Unlock() override {
        if (!m_mapped)
            return GFX_ERR_INVALIDCALL;
        // Cleared before the unmap, whose result is false if GL lost the contents while they were
        // mapped. The caller then gets an error but can lock and fill the buffer again.
        m_mapped = false;
        m_host->Use();
        return m_host->Gl().UnmapNamedBuffer(m_name) ? GFX_OK : GFX_ERR_DRIVERINTERNALERROR;
    }
    GLuint Name() const { return m_name; }

private:
    // Unmaps a buffer still locked, deletes it, and only then lets go of the device, whose context
    // both calls need.
    ~TGlBuffer() override {
        if (!m_host)
            return;
        if (m_name) {
            m_host->Use();
            if (m_mapped)
                m_host->Gl().UnmapNamedBuffer(m_name);
            m_host->Gl().DeleteBuffers(1, &m_name);
        }
        m_host->Device()->Release();
    }
    IGlHost *m_host = nullptr;
    GfxBufferDesc m_desc{};
    GLuint m_name = 0;
    bool m_mapped = false;
};
using CGlVertexBuffer = TGlBuffer<IGfxVertexBuffer>;
using CGlIndexBuffer = TGlBuffer<IGfxIndexBuffer>;

// The new object starts with one reference, which passes to the caller on success. On failure,
// Release drops it, and the destructor frees any GL texture and returns the device reference.
template <class T>
u32 MakeTexture(IGlHost *host, unsigned faces, u32 width, u32 height, u32 levels, u32 usage,
                u32 format, u32 pool, IGfxBaseTexture **out) {
    auto *t = new T;
    host->Device()->AddRef();  // the core names its host first thing, so Release returns it
    u32 r = t->m_core.Init(host, faces, width, height, levels, usage, format, pool);
    if (GfxFailed(r)) {
        t->Release();
        return r;
    }
    *out = t;
    return GFX_OK;
}

}  // namespace

u32 GfxGlCreateTexture(IGlHost *host, unsigned faces, u32 width, u32 height, u32 levels,
                       u32 usage, u32 format, u32 pool, IGfxBaseTexture **out) {
    *out = nullptr;
    // Any face count other than 6 makes a 2-D texture.
    if (faces == 6)
        return MakeTexture<CGlTextureCube>(host, 6, width, height, levels, usage, format, pool,
                                           out);
    return MakeTexture<CGlTexture2d>(host, 1, width, height, levels, usage, format, pool, out);
}

u32 GfxGlCreateBuffer(IGlHost *host, bool vertex, u32 bytes, u32 usage, u32 format, u32 fvf,
                      u32 pool, IGfxUnknown **out) {
    *out = nullptr;
    // The device reference is taken after Init but must come before b->Release, since the
    // destructor gives one back on the failure path too.
    auto make = [&](auto *b, u32 type) {
        u32 r = b->Init(host, bytes, usage, format, fvf, pool, type);
        host->Device()->AddRef();
        if (GfxFailed(r)) {
            b->Release();
            return r;
        }
        *out = b;
        return (u32)GFX_OK;
    };
    if (vertex)
        return make(new CGlVertexBuffer, GFX_RTYPE_VERTEXBUFFER);
    // Tested before the object exists, so there is nothing to undo.
    if (format != GFX_FMT_INDEX16)
        return GFX_ERR_INVALIDCALL;  // 16-bit indices only
    return make(new CGlIndexBuffer, GFX_RTYPE_INDEXBUFFER);
}

// Copies a system-memory texture into one on the GPU. Both must agree in format, faces, levels and
// size; comparing m_fmt pointers is enough, as each format has one row. Null or foreign textures
// fail through CoreOf.
u32 GfxGlUpdateTexture(IGfxBaseTexture *source, IGfxBaseTexture *dest) {
    CGlTextureCore *from = CoreOf(source), *to = CoreOf(dest);
    if (!from || !to || from->OnGpu() || !to->OnGpu() || !to->m_name ||
        from->m_fmt != to->m_fmt || from->m_faces != to->m_faces ||
        from->m_levels != to->m_levels || from->m_width != to->m_width ||
        from->m_height != to->m_height)
        return GFX_ERR_INVALIDCALL;
    // An unchanged source is not sent again, and the call still succeeds.
    if (from->m_dirty) {
        to->UploadAll(*from);
        from->m_dirty = false;
    }
    return GFX_OK;
}

bool GfxGlBindTexture(IGlHost *host, u32 unit, IGfxBaseTexture *texture) {
    CGlTextureCore *core = texture ? CoreOf(texture) : nullptr;
    // A system-memory texture has no GL name, so it is refused like a foreign object, before any
    // GL state changes.
    if (texture && (!core || !core->m_name))
        return false;
    host->Use();
    host->Gl().ActiveTexture(GL_TEXTURE0 + unit);
    if (core)
        host->Gl().BindTexture(core->m_target, core->m_name);
    else
        host->Gl().BindTexture(GL_TEXTURE_2D, 0);
    // Init, UploadLevel and SetLod bind on whichever unit is active, so going back to unit 0 keeps
    // their binds off the unit just set.
    host->Gl().ActiveTexture(GL_TEXTURE0);
    return true;
}

// Gives 0 for null, for a foreign object and for a texture that lives in system memory only.
unsigned GfxGlTextureName(IGfxBaseTexture *texture) {
    CGlTextureCore *core = texture ? CoreOf(texture) : nullptr;
    return core ? core->m_name : 0;
}

// Vertex and index buffers are separate template instances, so both casts are needed; anything
// else gives 0.
unsigned GfxGlBufferName(IGfxUnknown *buffer) {
    if (auto *b = dynamic_cast<CGlVertexBuffer *>(buffer))
        return b->Name();
    if (auto *b = dynamic_cast<CGlIndexBuffer *>(buffer))
        return b->Name();
    return 0;
}

// Goes by the class and face count alone, so a system-memory texture reports its kind too.
u32 GfxGlTextureKind(IGfxBaseTexture *texture) {
    CGlTextureCore *core = texture ? CoreOf(texture) : nullptr;
    return !core ? 0 : core->m_faces == 6 ? 2 : 1;
}
