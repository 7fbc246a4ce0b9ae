// The recording null device.
#include "Platform/Gfx/GfxNull.h"

#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/Rtl/Crc.h"

namespace {

// -------------------------------------------------------------------------------------------
// Process-wide recorder state: one log, one id counter and the injected faults, so that a test
// sees every device's calls in order.
struct NullState {
    // Recursive because a holder may log: GfxNullCreateFactory can call AppendLine with the lock
    // held, and AppendLine takes it again. A plain mutex would deadlock there.
    std::recursive_mutex lock;
    std::string log;
    int fd = -1;
    bool fdChecked = false;
    // Ids start at 1, which leaves 0 free as ObjectId's answer for null and unlisted objects.
    unsigned nextId = 1;
    bool hasProfile = false;
    GfxNullProfile profile{};
    unsigned faultAt[GFX_NULL_FAULTS] = {};
    unsigned refuseVertexShaders = 0;
    GfxNullStats stats{};
};

NullState &State() {
    // Allocated and not deleted, so that objects released during program exit can still log and
    // account after other statics are destroyed.
    static NullState *s_state = new NullState;
    return *s_state;
}

const char *ResultName(u32 result) {
    switch (result) {
        case GFX_OK: return "OK";
        case GFX_ERR_NOTAVAILABLE: return "NOTAVAILABLE";
        case GFX_ERR_DEVICELOST: return "DEVICELOST";
        case GFX_ERR_DEVICENOTRESET: return "DEVICENOTRESET";
        case GFX_ERR_DRIVERINTERNALERROR: return "DRIVERINTERNALERROR";
        case GFX_ERR_OUTOFVIDEOMEMORY: return "OUTOFVIDEOMEMORY";
        case GFX_ERR_INVALIDCALL: return "INVALIDCALL";
        case GFX_E_OUTOFMEMORY: return "E_OUTOFMEMORY";
        default: return "?";
    }
}

// The memory copy of the lines stays below this; the VY_GFX_LOG file keeps all of them.
constexpr size_t kLogMaxBytes = 32u << 20;

void AppendLine(const std::string &line) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.log += line;
    s.log += '\n';
    if (s.log.size() > kLogMaxBytes) {
        // A long run keeps its newest lines: the older half goes, from a line start.
        size_t cut = s.log.find('\n', s.log.size() / 2);
        // The search from the middle finds the end of the line lying across it, and the erase
        // takes that newline too, so what stays begins with a whole line. If the newest line
        // itself covers the middle, nothing stays.
        s.log.erase(0, cut == std::string::npos ? s.log.size() : cut + 1);
    }
    // The file opens with the first line logged and in append mode, so lines already in it stay.
    // If open fails, fd stays -1 and, with fdChecked set, no later line tries again until
    // GfxNullReset.
    if (!s.fdChecked) {
        s.fdChecked = true;
        const char *path = getenv("VY_GFX_LOG");
        if (path && *path)
            s.fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    if (s.fd >= 0) {
        std::string out = line + '\n';
        const char *p = out.data();
        size_t left = out.size();
        // write may take only part of the line, so the loop goes on from where it stopped. An
        // error or a zero count drops the rest of this line only; fd stays open and the next line
        // tries again.
        while (left) {
            ssize_t n = write(s.fd, p, left);
            if (n <= 0)
                break;  // a log that cannot be written is not the caller's failure
            p += n;
            left -= (size_t)n;
        }
    }
}

// Formats into a fixed buffer, so a result is cut at 511 characters; longer text has to be joined
// from several calls. The attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) std::string Fmt(const char *format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// Logs "<text> = <result>" and returns the result.
u32 Log(u32 result, const std::string &text) {
    // Logging and returning the same value keeps the log and the caller's return code from
    // differing: GFX_OK with "BeginScene" logs "BeginScene = OK".
    AppendLine(text + " = " + ResultName(result));
    return result;
}

// True when the injected fault fires on this call.
bool Fires(GfxNullFault fault) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Counts down only while armed. From 3, two calls take the count to 2 and 1 and return false,
    // the third takes it to 0 and returns true, and the fault is then unarmed. Asking uses up a
    // call, so callers ask only where the fault could apply.
    return s.faultAt[fault] && !--s.faultAt[fault];
}

unsigned NewId() {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Numbers follow creation order. After GfxNullReset a factory is #1, its device #2, the back
    // buffer #3 and an automatic depth surface #4, if nothing else is created in between.
    return s.nextId++;
}

std::string IdText(const void *object, unsigned id) {
    return object ? Fmt("#%u", id) : std::string("null");
}

// -------------------------------------------------------------------------------------------
// Formats.
bool IsBlockFormat(u32 format) {
    return format == GFX_FMT_DXT1 || format == GFX_FMT_DXT2 || format == GFX_FMT_DXT3 ||
           format == GFX_FMT_DXT4 || format == GFX_FMT_DXT5;
}

unsigned FormatBits(u32 format) {
    // Bits per texel, averaged over the 4 x 4 block for block formats: DXT1 has 8 bytes for 16
    // texels, hence 4. The 0 for an unlisted format doubles as the unknown-format test in
    // CheckCreate, MakeSurface and CheckDeviceFormat.
    switch (format) {
        case GFX_FMT_DXT1: return 4;
        case GFX_FMT_DXT2: case GFX_FMT_DXT3: case GFX_FMT_DXT4: case GFX_FMT_DXT5: return 8;
        case GFX_FMT_R3G3B2: case GFX_FMT_A8: case GFX_FMT_P8: case GFX_FMT_L8:
        case GFX_FMT_A4L4:
            return 8;
        case GFX_FMT_R5G6B5: case GFX_FMT_X1R5G5B5: case GFX_FMT_A1R5G5B5:
        case GFX_FMT_A4R4G4B4: case GFX_FMT_A8R3G3B2: case GFX_FMT_X4R4G4B4: case GFX_FMT_A8P8:
        case GFX_FMT_A8L8: case GFX_FMT_V8U8: case GFX_FMT_L6V5U5: case GFX_FMT_D16_LOCKABLE:
        case GFX_FMT_D15S1: case GFX_FMT_D16: case GFX_FMT_L16: case GFX_FMT_R16F:
            return 16;
        case GFX_FMT_R8G8B8: return 24;
        case GFX_FMT_A8R8G8B8: case GFX_FMT_X8R8G8B8: case GFX_FMT_A2B10G10R10:
        case GFX_FMT_A8B8G8R8: case GFX_FMT_X8B8G8R8: case GFX_FMT_G16R16:
        case GFX_FMT_A2R10G10B10: case GFX_FMT_X8L8V8U8: case GFX_FMT_Q8W8V8U8:
        case GFX_FMT_V16U16: case GFX_FMT_D32: case GFX_FMT_D24S8: case GFX_FMT_D24X8:
        case GFX_FMT_D24X4S4: case GFX_FMT_D32F_LOCKABLE: case GFX_FMT_D24FS8:
        case GFX_FMT_G16R16F: case GFX_FMT_R32F:
            return 32;
        case GFX_FMT_A16B16G16R16: case GFX_FMT_A16B16G16R16F: case GFX_FMT_G32R32F: return 64;
        case GFX_FMT_A32B32G32R32F: return 128;
        default: return 0;
    }
}

bool IsDepthFormat(u32 format) {
    // Relies on the numeric order of the format constants: what lies between the two ends counts
    // as depth, except GFX_FMT_L16. A constant added inside the range would become a depth format
    // here.
    return format >= GFX_FMT_D16_LOCKABLE && format <= GFX_FMT_D24FS8 && format != GFX_FMT_L16;
}

// Row pitch and row count of a level: rows of 4 x 4 blocks for block formats.
void LevelLayout(u32 format, u32 width, u32 height, u32 *pitch, u32 *rows) {
    // Partial blocks round up: a 10 x 6 DXT1 level is 3 x 2 blocks, so its pitch is 24 and it has
    // 2 rows. A 5 x 5 GFX_FMT_R5G6B5 level has a pitch of 10 and 5 rows.
    if (IsBlockFormat(format)) {
        *pitch = ((width + 3) / 4) * (format == GFX_FMT_DXT1 ? 8 : 16);
        *rows = (height + 3) / 4;
    } else {
        *pitch = (width * FormatBits(format) + 7) / 8;
        *rows = height;
    }
}

unsigned FullChain(u32 width, u32 height) {
    unsigned levels = 1;
    // Holds the shorter side at 1 while the longer goes on halving: 256 x 64 gives 9 levels and
    // 640 x 480 gives 10.
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

class CNullDevice;

// -------------------------------------------------------------------------------------------
// Reference counting shared by every object.
template <class I>
class TNullObject : public I {
public:
    TNullObject() : m_id(NewId()) {}
    u32 AddRef() override {
        ++m_refs;
        AppendLine(Fmt("AddRef #%u refs=%u", m_id, m_refs));
        return m_refs;
    }
    u32 Release() override {
        // One release too many would wrap the unsigned count to 0xFFFFFFFF.
        ASSERT(m_refs);
        u32 refs = --m_refs;
        // The line comes before the delete, and refs is a local, since no member may be read once
        // the object is gone.
        AppendLine(Fmt("Release #%u refs=%u", m_id, refs));
        if (!refs && !m_deviceOwned)
            delete this;
        return refs;
    }
    unsigned Id() const { return m_id; }
    u32 Refs() const { return m_refs; }

protected:
    // Protected, so that an object goes through Release, or through DestroyOwned for a surface the
    // device owns, and not through a delete by its holder.
    ~TNullObject() override = default;

    unsigned m_id;
    // Creation hands the caller one reference, so a single matching Release frees the object.
    // SetDeviceOwned sets the count to 0 instead.
    u32 m_refs = 1;
    bool m_deviceOwned = false;  // the device frees it; the caller's references only borrow
};

// One lockable block of memory: a buffer, a surface or one level of a texture.
struct NullMemory {
    std::vector<u8> bytes;
    // Bytes per stored row. For block formats rows counts rows of blocks, so a level 16 texels
    // high has 4.
    u32 pitch = 0;
    u32 rows = 0;
    u32 width = 0;   // texels
    u32 height = 0;
    u32 unit = 1;    // texel rows per row
    bool locked = false;
    // The span the current lock handed out. An unlock call does not name it, so it is kept here
    // for UnlockMemory's checksum.
    u32 lockOffset = 0;
    u32 lockBytes = 0;
};

bool Listed(unsigned count, const u32 *formats, u32 format) {
    // An empty list accepts every format, so a profile that leaves its lists out sets no
    // restriction through them.
    if (!count)
        return true;
    for (unsigned i = 0; i < count; ++i)
        if (formats[i] == format)
            return true;
    return false;
}
bool NullTextureFormat(const GfxNullAdapter &a, u32 format) {
    return Listed(a.textureFormatCount, a.textureFormats, format);
}
bool NullRenderTargetFormat(const GfxNullAdapter &a, u32 format) {
    return Listed(a.renderTargetFormatCount, a.renderTargetFormats, format);
}

void LayoutMemory(NullMemory *mem, u32 format, u32 width, u32 height) {
    LevelLayout(format, width, height, &mem->pitch, &mem->rows);
    mem->width = width;
    mem->height = height;
    // LockMemory divides a rectangle's top by this to get the stored row.
    mem->unit = IsBlockFormat(format) ? 4 : 1;
    // The product is taken in size_t because pitch times rows can pass 32 bits. The bytes start as
    // zeros, so checksums of untouched memory repeat from run to run.
    mem->bytes.assign((size_t)mem->pitch * mem->rows, 0);
}

// Declared ahead because the resource templates below call them, while AccountResource's body
// needs the complete CNullDevice.
void AccountResource(CNullDevice *device, u32 pool, u64 bytes, int sign);
void AccountBytes(u64 bytes, int sign);

// What every created resource shares: its device, pool and memory figure, counted while alive.
template <class I>
class TNullResource : public TNullObject<I> {
public:
    TNullResource(CNullDevice *device, u32 pool, u64 bytes)
        : m_device(device), m_pool(pool), m_bytes(bytes) {
        // The destructor reverses this with the same pool and whatever m_bytes holds by then, so
        // m_bytes may change only through AddBytes or the live figures stop balancing.
        AccountResource(m_device, m_pool, m_bytes, +1);
    }

protected:
    // Reaches the device through a plain pointer with no reference held, so the device must
    // outlive its resources.
    ~TNullResource() override { AccountResource(m_device, m_pool, m_bytes, -1); }
    // For surfaces and textures, whose size is known only after the base has been built with 0
    // bytes. The object count is left alone, since the constructor has already raised it.
    void AddBytes(u64 bytes) {
        m_bytes += bytes;
        AccountBytes(bytes, +1);
    }

    CNullDevice *m_device;
    u32 m_pool;
    u64 m_bytes;
};

// head names the call and the object ("LockRect #5 level=0").
u32 LockMemory(const std::string &head, NullMemory *mem, const GfxRect *rect,
               GfxLockedRect *locked, u32 flags, bool lockable);
u32 UnlockMemory(const std::string &head, NullMemory *mem);

// -------------------------------------------------------------------------------------------
// Surfaces: standalone (render target, depth, offscreen, back buffer) or a level of a texture,
// whose memory it borrows while holding a reference on the texture.
class CNullSurface : public TNullObject<IGfxSurface> {
public:
    CNullSurface(const GfxSurfaceDesc &desc, NullMemory *memory, IGfxUnknown *container,
                 bool lockable)
        : m_desc(desc), m_memory(memory), m_container(container), m_lockable(lockable) {
        // No memory passed in means a standalone surface, which lays out its own; the device's
        // implicit surfaces come this way. A texture level passes a pointer into its texture
        // instead.
        if (!m_memory) {
            m_own = std::make_unique<NullMemory>();
            LayoutMemory(m_own.get(), desc.Format, desc.Width, desc.Height);
            m_memory = m_own.get();
        }
        // m_memory points into the texture, so this reference keeps that storage alive after the
        // caller releases the texture. In the log, the texture's AddRef line comes ahead of the
        // GetSurfaceLevel line that caused it.
        if (m_container)
            m_container->AddRef();
    }
    // Drops the creation reference, so that Refs() counts only what the caller holds, which is
    // what Reset tests. With m_deviceOwned set, a Release back to 0 does not free the surface.
    void SetDeviceOwned() {
        m_deviceOwned = true;
        m_refs = 0;
    }
    // Frees the surface whatever its count. FreeImplicit needs this, since Release does not delete
    // a device-owned object.
    void DestroyOwned() { delete this; }
    u32 GetDesc(GfxSurfaceDesc *desc) override {
        *desc = m_desc;
        return Log(GFX_OK, Fmt("GetDesc #%u", m_id));
    }
    u32 LockRect(GfxLockedRect *locked, const GfxRect *rect, u32 flags) override;
    u32 UnlockRect() override { return UnlockMemory(Fmt("UnlockRect #%u", m_id), m_memory); }
    NullMemory *Memory() { return m_memory; }
    const GfxSurfaceDesc &Desc() const { return m_desc; }

protected:
    ~CNullSurface() override {
        // This may free the texture, if the surface held its last reference.
        if (m_container)
            m_container->Release();
    }

private:
    GfxSurfaceDesc m_desc;
    std::unique_ptr<NullMemory> m_own;
    NullMemory *m_memory;
    IGfxUnknown *m_container;
    bool m_lockable;
};

// A standalone surface counted as a resource of its device.
class CNullSurfaceResource : public TNullResource<IGfxSurface> {
public:
    // Unlike CNullSurface, this counts toward the live figures, so a default-pool surface still
    // held makes Reset fail through m_livePool.
    CNullSurfaceResource(CNullDevice *device, const GfxSurfaceDesc &desc, bool lockable)
        : TNullResource(device, desc.Pool, 0), m_desc(desc), m_lockable(lockable) {
        LayoutMemory(&m_memory, desc.Format, desc.Width, desc.Height);
        AddBytes(m_memory.bytes.size());
    }
    u32 GetDesc(GfxSurfaceDesc *desc) override {
        *desc = m_desc;
        return Log(GFX_OK, Fmt("GetDesc #%u", m_id));
    }
    u32 LockRect(GfxLockedRect *locked, const GfxRect *rect, u32 flags) override {
        return LockMemory(Fmt("LockRect #%u", m_id), &m_memory, rect, locked, flags, m_lockable);
    }
    u32 UnlockRect() override { return UnlockMemory(Fmt("UnlockRect #%u", m_id), &m_memory); }
    NullMemory *Memory() { return &m_memory; }
    const GfxSurfaceDesc &Desc() const { return m_desc; }

private:
    GfxSurfaceDesc m_desc;
    NullMemory m_memory;
    bool m_lockable;
};

u32 CNullSurface::LockRect(GfxLockedRect *locked, const GfxRect *rect, u32 flags) {
    return LockMemory(Fmt("LockRect #%u", m_id), m_memory, rect, locked, flags, m_lockable);
}

// Any surface's description and memory, whichever class made it.
bool SurfaceInfo(IGfxSurface *surface, GfxSurfaceDesc *desc, NullMemory **memory,
                 unsigned *id) {
    // The two surface classes have no common base that offers Desc and Memory, so each is tried in
    // turn. On false the outputs are left unset and must not be read.
    if (auto *s = dynamic_cast<CNullSurface *>(surface)) {
        *desc = s->Desc();
        *memory = s->Memory();
        *id = s->Id();
        return true;
    }
    if (auto *s = dynamic_cast<CNullSurfaceResource *>(surface)) {
        *desc = s->Desc();
        *memory = s->Memory();
        *id = s->Id();
        return true;
    }
    return false;
}

unsigned ObjectId(IGfxUnknown *object);

// -------------------------------------------------------------------------------------------
// Textures: 1 face (2-D) or 6 (cube), each a chain of levels.
template <class I>
class TNullTexture : public TNullResource<I> {
public:
    TNullTexture(CNullDevice *device, u32 width, u32 height, u32 levels, u32 usage, u32 format,
                 u32 pool, unsigned faces)
        : TNullResource<I>(device, pool, 0), m_width(width), m_height(height), m_usage(usage),
          m_format(format), m_faces(faces) {
        // 0 asks for the full chain; any other count has been limited by CheckCreate to what the
        // size allows.
        m_levels = levels ? levels : FullChain(width, height);
        // Sized once and not resized afterwards, because surfaces and locked callers hold pointers
        // into it.
        m_memory.resize((size_t)m_levels * faces);
        u64 total = 0;
        for (unsigned face = 0; face < faces; ++face) {
            for (unsigned level = 0; level < m_levels; ++level) {
                // The levels of one face lie together: with 3 levels, face 2 level 1 is entry 2 *
                // 3 + 1 = 7.
                NullMemory &mem = m_memory[face * m_levels + level];
                LayoutMemory(&mem, format, LevelSize(width, level), LevelSize(height, level));
                total += mem.bytes.size();
            }
        }
        // this-> makes the compiler look the name up in the base class, which depends on I; the
        // plain name would not be found.
        this->AddBytes(total);
    }
    u32 GetLevelCount() override {
        AppendLine(Fmt("GetLevelCount #%u = %u", this->m_id, m_levels));
        return m_levels;
    }
    u32 SetLOD(u32 lod) override {
        // Only logged: the value is not kept, and 0 is returned whatever was set before.
        AppendLine(Fmt("SetLOD #%u %u", this->m_id, lod));
        return 0;
    }
    void PreLoad() override { AppendLine(Fmt("PreLoad #%u", this->m_id)); }
    u32 SetPriority(u32 priority) override {
        AppendLine(Fmt("SetPriority #%u %u", this->m_id, priority));
        u32 old = m_priority;
        m_priority = priority;
        return old;
    }
    unsigned Faces() const { return m_faces; }
    unsigned Levels() const { return m_levels; }
    u32 Format() const { return m_format; }
    u32 Pool() const { return this->m_pool; }
    // Has no range check; callers stay below Faces() and Levels().
    NullMemory *Level(unsigned face, unsigned level) { return &m_memory[face * m_levels + level]; }

protected:
    static u32 LevelSize(u32 size, unsigned level) {
        // Each level halves the size and stops at 1: a width of 20 gives 20, 10, 5, 2, 1, and 1
        // again for level 5.
        size >>= level;
        return size ? size : 1;
    }
    bool Lockable() const {
        // In the default pool a texture must be dynamic to be locked; in the other pools usage
        // does not matter.
        return this->m_pool != GFX_POOL_DEFAULT || (m_usage & GFX_USAGE_DYNAMIC);
    }
    u32 LevelDesc(const char *name, u32 level, GfxSurfaceDesc *desc) {
        if (level >= m_levels)
            return Log(GFX_ERR_INVALIDCALL, Fmt("%s #%u level=%u", name, this->m_id, level));
        *desc = MakeDesc(level);
        return Log(GFX_OK, Fmt("%s #%u level=%u", name, this->m_id, level));
    }
    // A level takes format, usage and pool from the texture, and only its size is its own: level 3
    // of a 64 x 16 texture reports 8 x 2.
    GfxSurfaceDesc MakeDesc(u32 level) const {
        GfxSurfaceDesc desc{};
        desc.Format = m_format;
        desc.Type = GFX_RTYPE_SURFACE;
        desc.Usage = m_usage;
        desc.Pool = this->m_pool;
        desc.Width = LevelSize(m_width, level);
        desc.Height = LevelSize(m_height, level);
        return desc;
    }
    u32 Surface(const char *name, u32 face, u32 level, IGfxSurface **surface) {
        std::string text = Fmt("%s #%u face=%u level=%u", name, this->m_id, face, level);
        if (face >= m_faces || level >= m_levels) {
            *surface = nullptr;
            return Log(GFX_ERR_INVALIDCALL, text);
        }
        // Each call makes a new object with its own id and one reference for the caller. Two
        // surfaces of one level share its memory and its lock state. A render target's surface can
        // be locked even where LockRect on the texture itself is refused.
        auto *s = new CNullSurface(MakeDesc(level), &m_memory[face * m_levels + level], this,
                                   Lockable() || (m_usage & GFX_USAGE_RENDERTARGET));
        *surface = s;
        return Log(GFX_OK, text + " -> " + IdText(s, s->Id()));
    }
    u32 Lock(const char *name, u32 face, u32 level, GfxLockedRect *locked, const GfxRect *rect,
             u32 flags) {
        // Needed before the index is formed: with 3 levels, level 3 of face 0 would otherwise be
        // entry 3, which is face 1 level 0, or lie past the end.
        if (face >= m_faces || level >= m_levels)
            return Log(GFX_ERR_INVALIDCALL,
                       Fmt("%s #%u face=%u level=%u", name, this->m_id, face, level));
        return LockMemory(Head(name, face, level), &m_memory[face * m_levels + level], rect,
                          locked, flags, Lockable());
    }
    u32 Unlock(const char *name, u32 face, u32 level) {
        if (face >= m_faces || level >= m_levels)
            return Log(GFX_ERR_INVALIDCALL,
                       Fmt("%s #%u face=%u level=%u", name, this->m_id, face, level));
        return UnlockMemory(Head(name, face, level), &m_memory[face * m_levels + level]);
    }

    std::string Head(const char *name, u32 face, u32 level) const {
        return m_faces > 1 ? Fmt("%s #%u face=%u level=%u", name, this->m_id, face, level)
                           : Fmt("%s #%u level=%u", name, this->m_id, level);
    }

    u32 DirtyRect(u32 face, const GfxRect *rect) {
        std::string text = m_faces > 1 ? Fmt("AddDirtyRect #%u face=%u", this->m_id, face)
                                       : Fmt("AddDirtyRect #%u", this->m_id);
        if (rect)
            text += Fmt(" rect=%d,%d,%d,%d", rect->left, rect->top, rect->right, rect->bottom);
        // No dirty region is kept. The rectangle goes to the log unchecked, and only the face
        // decides the result.
        return Log(face < m_faces ? GFX_OK : GFX_ERR_INVALIDCALL, text);
    }

    u32 m_width, m_height, m_usage, m_format;
    u32 m_priority = 0;
    unsigned m_faces, m_levels;
    std::vector<NullMemory> m_memory;
};

class CNullTexture2d : public TNullTexture<IGfxTexture> {
public:
    using TNullTexture::TNullTexture;
    u32 GetLevelDesc(u32 level, GfxSurfaceDesc *desc) override {
        return LevelDesc("GetLevelDesc", level, desc);
    }
    u32 GetSurfaceLevel(u32 level, IGfxSurface **surface) override {
        // A 2-D texture is the one-face case of the shared code, so it passes face 0 throughout.
        return Surface("GetSurfaceLevel", 0, level, surface);
    }
    u32 LockRect(u32 level, GfxLockedRect *locked, const GfxRect *rect, u32 flags) override {
        return Lock("LockRect", 0, level, locked, rect, flags);
    }
    u32 UnlockRect(u32 level) override { return Unlock("UnlockRect", 0, level); }
    u32 AddDirtyRect(const GfxRect *rect) override { return DirtyRect(0, rect); }
};

class CNullTextureCube : public TNullTexture<IGfxCubeTexture> {
public:
    using TNullTexture::TNullTexture;
    u32 GetLevelDesc(u32 level, GfxSurfaceDesc *desc) override {
        return LevelDesc("GetLevelDesc", level, desc);
    }
    u32 GetCubeMapSurface(u32 face, u32 level, IGfxSurface **surface) override {
        return Surface("GetCubeMapSurface", face, level, surface);
    }
    u32 LockRect(u32 face, u32 level, GfxLockedRect *locked, const GfxRect *rect,
                 u32 flags) override {
        return Lock("LockRect", face, level, locked, rect, flags);
    }
    u32 UnlockRect(u32 face, u32 level) override { return Unlock("UnlockRect", face, level); }
    u32 AddDirtyRect(u32 face, const GfxRect *rect) override { return DirtyRect(face, rect); }
};

// -------------------------------------------------------------------------------------------
// Buffers.
template <class I>
class TNullBuffer : public TNullResource<I> {
public:
    TNullBuffer(CNullDevice *device, u32 bytes, u32 usage, u32 format, u32 fvf, u32 pool,
                u32 type)
        : TNullResource<I>(device, pool, bytes) {
        // Positional, so the order has to follow the fields of GfxBufferDesc.
        m_desc = {format, type, usage, pool, bytes, fvf};
        m_memory.bytes.assign(bytes, 0);
        m_memory.pitch = bytes;
        m_memory.rows = 1;
        m_memory.width = bytes;
        m_memory.height = 1;
    }
    u32 GetDesc(GfxBufferDesc *desc) override {
        *desc = m_desc;
        return Log(GFX_OK, Fmt("GetDesc #%u", this->m_id));
    }
    u32 Lock(u32 offset, u32 bytes, void **data, u32 flags) override {
        std::string text = Fmt("Lock #%u offset=%u bytes=%u flags=0x%x", this->m_id, offset,
                               bytes, flags);
        *data = nullptr;
        // The size test subtracts, so that offset + bytes cannot wrap: in a buffer of 100, offset
        // 40 with 60 bytes passes and with 61 fails. Testing offset > Size first keeps the
        // subtraction from going below 0. A second lock is refused until Unlock.
        if (m_memory.locked || offset > m_desc.Size || bytes > m_desc.Size - offset)
            return Log(GFX_ERR_INVALIDCALL, text);
        // Asked after the checks, so a call that is refused anyway does not use up the countdown.
        if (Fires(GFX_NULL_FAULT_DRIVER_LOCK))
            return Log(GFX_ERR_DRIVERINTERNALERROR, text);
        // 0 bytes at offset 0 stands for the whole buffer. At another offset it stays an empty
        // span, and the unlock line shows bytes=0.
        if (!bytes && !offset)
            bytes = m_desc.Size;
        m_memory.locked = true;
        m_memory.lockOffset = offset;
        m_memory.lockBytes = bytes;
        *data = m_memory.bytes.data() + offset;
        return Log(GFX_OK, text);
    }
    u32 Unlock() override { return UnlockMemory(Fmt("Unlock #%u", this->m_id), &m_memory); }

private:
    GfxBufferDesc m_desc;
    NullMemory m_memory;
};
using CNullVertexBuffer = TNullBuffer<IGfxVertexBuffer>;
using CNullIndexBuffer = TNullBuffer<IGfxIndexBuffer>;

// Neither this nor the shader classes keep contents: elements and tokens go to the log at
// creation, and the object is just an id and a reference count.
class CNullDecl : public TNullObject<IGfxVertexDeclaration> {};
class CNullVertexShader : public TNullObject<IGfxVertexShader> {};
class CNullPixelShader : public TNullObject<IGfxPixelShader> {};
class CNullStateBlock : public TNullObject<IGfxStateBlock> {
public:
    // Apply and Capture record the call and touch no device state.
    u32 Apply() override { return Log(GFX_OK, Fmt("Apply #%u", m_id)); }
    u32 Capture() override { return Log(GFX_OK, Fmt("Capture #%u", m_id)); }
};

unsigned ObjectId(IGfxUnknown *object) {
    // TNullObject<I> is a different class for each interface, so there is no common type to ask
    // for Id(). An object whose class is missing from this list is logged as #0.
    if (!object)
        return 0;
    // Every object of this file derives from one TNullObject instance; ask each kind.
    if (auto *o = dynamic_cast<CNullSurface *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullSurfaceResource *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullTexture2d *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullTextureCube *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullVertexBuffer *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullIndexBuffer *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullDecl *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullVertexShader *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullPixelShader *>(object)) return o->Id();
    if (auto *o = dynamic_cast<CNullStateBlock *>(object)) return o->Id();
    return 0;
}

std::string Obj(IGfxUnknown *object) {
    return object ? Fmt("#%u", ObjectId(object)) : std::string("null");
}

u32 LockMemory(const std::string &head, NullMemory *mem, const GfxRect *rect,
               GfxLockedRect *locked, u32 flags, bool lockable) {
    std::string text = head;
    if (rect)
        text += Fmt(" rect=%d,%d,%d,%d", rect->left, rect->top, rect->right, rect->bottom);
    text += Fmt(" flags=0x%x", flags);
    // Cleared before any check, so a refused lock leaves the caller no stale pointer.
    locked->pBits = nullptr;
    locked->Pitch = 0;
    if (!lockable || mem->locked || !mem->pitch)
        return Log(GFX_ERR_INVALIDCALL, text);
    u32 offset = 0, bytes = (u32)mem->bytes.size();
    // The sign and order tests come before the casts to u32, which would turn a negative edge into
    // a huge number.
    if (rect) {
        // Rectangles are in texels; a row of a block format covers 4 texel rows.
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left ||
            rect->bottom <= rect->top || (u32)rect->right > mem->width ||
            (u32)rect->bottom > mem->height)
            return Log(GFX_ERR_INVALIDCALL, text);
        // A 64 x 64 DXT1 level has a pitch of 128 and 2048 bytes: top 8 is stored row 2, so offset
        // is 256 and bytes 1792. The span runs to the end of the memory, not to the rectangle's
        // bottom, and the unlock checksum covers all of it.
        offset = ((u32)rect->top / mem->unit) * mem->pitch;
        bytes = (u32)mem->bytes.size() - offset;
    }
    // Shares one countdown with buffer locks, so locks of both kinds count toward the same number.
    if (Fires(GFX_NULL_FAULT_DRIVER_LOCK))
        return Log(GFX_ERR_DRIVERINTERNALERROR, text);
    mem->locked = true;
    mem->lockOffset = offset;
    mem->lockBytes = bytes;
    locked->pBits = mem->bytes.data() + offset;
    locked->Pitch = (int)mem->pitch;
    return Log(GFX_OK, text);
}

u32 UnlockMemory(const std::string &head, NullMemory *mem) {
    if (!mem->locked)
        return Log(GFX_ERR_INVALIDCALL, head);
    mem->locked = false;
    // Taken at unlock because only then has the caller finished writing. It lets two logs be
    // compared for the uploaded bytes without storing them.
    u32 crc = CrcCompute(0, mem->bytes.data() + mem->lockOffset, mem->lockBytes);
    return Log(GFX_OK, head + Fmt(" bytes=%u crc=%08x", mem->lockBytes, crc));
}

// Shader tokens up to and including the end token; 0 when there is none among the first count
// (or within the limit).
size_t ShaderTokenCount(const u32 *tokens, size_t count) {
    constexpr size_t kMaxTokens = 1 << 16;
    if (!tokens)
        return 0;
    // Starts at 1 because token 0 is the version. The scan stays within both the caller's count
    // and 65536 tokens, and a stream without an end token in that range gives 0.
    for (size_t i = 1; i < std::min(count, kMaxTokens); ++i) {
        u32 token = tokens[i];
        if (token == 0x0000FFFF)
            return i + 1;
        // The length sits in bits 16 to 30. For 0x0002FFFE at index 1, i moves to 3 and the loop's
        // ++i to 4, past words 2 and 3. Without the skip, a comment word equal to the end token
        // would cut the shader short.
        if ((token & 0xFFFF) == 0xFFFE)  // a comment: skip its words
            i += (token >> 16) & 0x7FFF;
    }
    return 0;
}

std::string TokenText(const u32 *tokens, size_t count) {
    // Each token gets its own Fmt call: at 9 characters a token, Fmt's buffer would have room for
    // only 56.
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += Fmt(" %08x", tokens[i]);
    return text;
}

GfxGammaRamp IdentityRamp() {
    GfxGammaRamp ramp;
    // 257 is 0x101, which spreads 8 bits evenly over 16: 0 stays 0, 128 gives 32896 and 255 gives
    // 65535.
    for (unsigned i = 0; i < 256; ++i)
        ramp.red[i] = ramp.green[i] = ramp.blue[i] = (u16)(i * 257);
    return ramp;
}

// What a display refuses of presentation parameters: a full-screen refresh rate none of the
// adapter's modes has, and (injected) a depth format with stencil.
u32 RefusedParams(const GfxNullAdapter &adapter, const GfxPresentParameters &p) {
    // A windowed request, or a rate of 0, is not held against the mode list.
    if (!p.Windowed && p.FullScreen_RefreshRateInHz) {
        bool listed = false;
        for (unsigned i = 0; i < adapter.modeCount; ++i)
            listed |= adapter.modes[i].RefreshRate == p.FullScreen_RefreshRateInHz;
        if (!listed)
            return GFX_ERR_INVALIDCALL;
    }
    // Fires comes last in the condition, so only requests for this depth format move the
    // countdown.
    if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat == GFX_FMT_D24S8 &&
        Fires(GFX_NULL_FAULT_STENCIL_REFUSED))
        return GFX_ERR_NOTAVAILABLE;
    return GFX_OK;
}

bool SameRequest(const GfxPresentParameters &a, const GfxPresentParameters &b) {
    // The automatic depth fields are left out, because Reset uses this to recognise a repeat that
    // changes only the depth format.
    return a.BackBufferWidth == b.BackBufferWidth && a.BackBufferHeight == b.BackBufferHeight &&
           a.BackBufferFormat == b.BackBufferFormat && a.MultiSampleType == b.MultiSampleType &&
           a.MultiSampleQuality == b.MultiSampleQuality && a.Windowed == b.Windowed &&
           a.FullScreen_RefreshRateInHz == b.FullScreen_RefreshRateInHz &&
           a.PresentationInterval == b.PresentationInterval;
}

// -------------------------------------------------------------------------------------------
class CNullDevice : public TNullObject<IGfxDevice> {
public:
    // The adapter is copied, so the refusedResets countdown belongs to this device and the
    // factory's next device starts afresh. The implicit surfaces are not made here; MakeImplicit
    // must follow.
    CNullDevice(const GfxNullAdapter &adapter, const GfxPresentParameters &params, u32 flags)
        : m_adapter(adapter), m_params(params), m_flags(flags) {
        NullState &s = State();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        ++s.stats.devices;
    }
    void MakeImplicit() {
        // Makes and binds the back buffer, and a depth surface if asked for, from m_params. Reset
        // runs this again, but only after FreeImplicit: surfaces still present would have their
        // pointers overwritten.
        GfxSurfaceDesc desc{};
        desc.Format = m_params.BackBufferFormat ? m_params.BackBufferFormat : GFX_FMT_X8R8G8B8;
        desc.Type = GFX_RTYPE_SURFACE;
        desc.Usage = GFX_USAGE_RENDERTARGET;
        desc.Pool = GFX_POOL_DEFAULT;
        desc.MultiSampleType = m_params.MultiSampleType;
        desc.MultiSampleQuality = m_params.MultiSampleQuality;
        // Zero sizes become 640 x 480, so the surface always has memory and a pitch.
        desc.Width = m_params.BackBufferWidth ? m_params.BackBufferWidth : 640;
        desc.Height = m_params.BackBufferHeight ? m_params.BackBufferHeight : 480;
        m_backBuffer = new CNullSurface(desc, nullptr, nullptr, false);
        m_backBuffer->SetDeviceOwned();
        m_renderTarget = m_backBuffer;
        if (m_params.EnableAutoDepthStencil) {
            // desc is reused, so size and multisampling match the back buffer; only format and
            // usage change.
            desc.Format = m_params.AutoDepthStencilFormat;
            desc.Usage = GFX_USAGE_DEPTHSTENCIL;
            m_depth = new CNullSurface(desc, nullptr, nullptr, false);
            m_depth->SetDeviceOwned();
            m_depthBound = m_depth;
        }
    }

    // Counted by every resource of this device.
    unsigned m_livePool[4] = {};

    u32 TestCooperativeLevel() override {
        // A lost device reports at once that it can be reset, with no phase of DEVICELOST from
        // this call. Only a Reset that succeeds clears m_lost.
        return Log(m_lost ? GFX_ERR_DEVICENOTRESET : GFX_OK, "TestCooperativeLevel");
    }
    u32 GetAvailableTextureMem() override {
        // An adapter without a figure reports 512 MB, which is 536870912 bytes.
        u32 bytes = m_adapter.availableVidMem ? m_adapter.availableVidMem : 512u << 20;
        AppendLine(Fmt("GetAvailableTextureMem = %u", bytes));
        return bytes;
    }
    u32 EvictManagedResources() override { return Log(GFX_OK, "EvictManagedResources"); }
    u32 GetDeviceCaps(GfxCaps *caps) override {
        *caps = m_adapter.caps;
        // CreateDevice accepts only this type, so it is set over whatever the profile's caps hold.
        caps->DeviceType = GFX_DEVTYPE_HAL;
        return Log(GFX_OK, "GetDeviceCaps");
    }
    u32 GetDisplayMode(u32 swapChain, GfxDisplayMode *mode) override {
        // The display is given the back buffer's size, even for a windowed device. mode is filled
        // also when a swap chain other than 0 makes the call fail.
        mode->Width = m_backBuffer ? m_backBuffer->Desc().Width : 0;
        mode->Height = m_backBuffer ? m_backBuffer->Desc().Height : 0;
        mode->RefreshRate = 60;
        mode->Format = GFX_FMT_X8R8G8B8;
        return Log(swapChain ? GFX_ERR_INVALIDCALL : GFX_OK, Fmt("GetDisplayMode %u", swapChain));
    }
    u32 Reset(GfxPresentParameters *params) override {
        // A refused reset leaves the old surfaces, parameters and lost state in place. The first
        // check also covers an open scene and implicit surfaces the caller still holds, so its
        // line can show live=0.
        std::string text = Fmt("Reset %ux%u format=%u ms=%u/%u windowed=%d depth=%u interval=0x%x",
                               params->BackBufferWidth, params->BackBufferHeight,
                               params->BackBufferFormat, params->MultiSampleType,
                               params->MultiSampleQuality, params->Windowed,
                               params->EnableAutoDepthStencil ? params->AutoDepthStencilFormat : 0,
                               params->PresentationInterval);
        // Default-pool objects, and references the caller holds on the implicit surfaces, must
        // all be gone before a reset.
        if (m_livePool[GFX_POOL_DEFAULT] || (m_backBuffer && m_backBuffer->Refs()) ||
            (m_depth && m_depth->Refs()) || m_inScene)
            return Log(GFX_ERR_INVALIDCALL, text + Fmt(" live=%u", m_livePool[GFX_POOL_DEFAULT]));
        if (u32 refused = RefusedParams(m_adapter, *params))
            return Log(refused, text);
        // The back end retries a refused reset with another depth format: the same request.
        const bool retry = m_refused.BackBufferWidth && m_refused.AutoDepthStencilFormat != params->AutoDepthStencilFormat &&
                           SameRequest(m_refused, *params);
        // One unit of refusedResets covers a request and its retries with another depth format.
        // With 1, a reset with GFX_FMT_D24S8 is refused and the count drops to 0; the same request
        // with GFX_FMT_D16 is a retry and is refused too. The first request made again has the
        // remembered depth format, so it is no retry and goes through.
        if (m_adapter.refusedResets || retry) {
            if (!retry) {
                --m_adapter.refusedResets;
                m_refused = *params;
            }
            return Log(GFX_ERR_NOTAVAILABLE, text + " refused");
        }
        // Forgets the refused request: a zero width is what tells the retry test that there is
        // none.
        m_refused = {};
        // FreeImplicit comes before MakeImplicit, which overwrites the pointers, and the copy
        // comes in time for MakeImplicit to read it. Afterwards the new surfaces are bound,
        // whatever SetRenderTarget had chosen.
        FreeImplicit();
        m_params = *params;
        MakeImplicit();
        m_lost = false;
        return Log(GFX_OK, text);
    }
    u32 Present(const GfxRect *, const GfxRect *, void *, const void *) override {
        NullState &s = State();
        {
            // The inner braces release the lock early. presents counts refused calls too.
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            ++s.stats.presents;
        }
        // While the device is lost, the countdown stands still. Once the fault has fired, Present
        // returns DEVICELOST until a Reset succeeds, and that code also takes precedence over the
        // error for presenting inside a scene.
        if (!m_lost && Fires(GFX_NULL_FAULT_LOST_AT_PRESENT))
            m_lost = true;
        return Log(m_lost ? GFX_ERR_DEVICELOST : (m_inScene ? GFX_ERR_INVALIDCALL : GFX_OK),
                   "Present");
    }
    u32 GetRasterStatus(u32 swapChain, GfxRasterStatus *status) override {
        // The raster does not move: a loop waiting for InVBlank or for another scan line would not
        // end on this device.
        status->InVBlank = FALSE;
        status->ScanLine = 0;
        return Log(GFX_OK, Fmt("GetRasterStatus %u", swapChain));
    }
    void GetGammaRamp(u32, GfxGammaRamp *ramp) override { *ramp = m_ramp; }
    void SetGammaRamp(u32 swapChain, u32 flags, const GfxGammaRamp *ramp) override {
        // Kept for GetGammaRamp; the log gets one checksum in place of the single values.
        m_ramp = *ramp;
        AppendLine(Fmt("SetGammaRamp %u flags=0x%x crc=%08x", swapChain, flags,
                       CrcCompute(0, ramp, sizeof(*ramp))));
    }
    u32 SetCursorProperties(u32 hotX, u32 hotY, IGfxSurface *image) override {
        return Log(image ? GFX_OK : GFX_ERR_INVALIDCALL,
                   Fmt("SetCursorProperties %u,%u ", hotX, hotY) + Obj(image));
    }
    void SetCursorPosition(int x, int y, u32 flags) override {
        AppendLine(Fmt("SetCursorPosition %d,%d flags=0x%x", x, y, flags));
    }
    BOOL ShowCursor(BOOL show) override {
        // The caller gets the state before the call: on a new device, two calls with TRUE return
        // FALSE and then TRUE.
        BOOL previous = m_cursorShown;
        m_cursorShown = show;
        AppendLine(Fmt("ShowCursor %d = %d", show, previous));
        return previous;
    }

    u32 CreateTexture(u32 width, u32 height, u32 levels, u32 usage, u32 format, u32 pool,
                      IGfxTexture **texture, void *) override {
        std::string text = Fmt("CreateTexture %ux%u levels=%u usage=0x%x format=%u pool=%u",
                               width, height, levels, usage, format, pool);
        *texture = nullptr;
        // The output is null before any check can fail, and the object is built only after all
        // have passed, so a failure has nothing to free. The cube, buffer and surface calls below
        // keep the same order.
        u32 check = CheckCreate(width, height, levels, format, pool);
        if (check != GFX_OK)
            return Log(check, text);
        auto *t = new CNullTexture2d(this, width, height, levels, usage, format, pool, 1);
        *texture = t;
        return Log(GFX_OK, text + " -> " + IdText(t, t->Id()));
    }
    u32 CreateCubeTexture(u32 edge, u32 levels, u32 usage, u32 format, u32 pool,
                          IGfxCubeTexture **texture, void *) override {
        std::string text = Fmt("CreateCubeTexture %u levels=%u usage=0x%x format=%u pool=%u",
                               edge, levels, usage, format, pool);
        *texture = nullptr;
        u32 check = CheckCreate(edge, edge, levels, format, pool);
        if (check != GFX_OK)
            return Log(check, text);
        auto *t = new CNullTextureCube(this, edge, edge, levels, usage, format, pool, 6);
        *texture = t;
        return Log(GFX_OK, text + " -> " + IdText(t, t->Id()));
    }
    u32 CreateVertexBuffer(u32 bytes, u32 usage, u32 fvf, u32 pool, IGfxVertexBuffer **buffer,
                           void *) override {
        std::string text =
            Fmt("CreateVertexBuffer bytes=%u usage=0x%x fvf=0x%x pool=%u", bytes, usage, fvf, pool);
        *buffer = nullptr;
        u32 check = CheckBuffer(bytes, pool);
        if (check != GFX_OK)
            return Log(check, text);
        auto *b = new CNullVertexBuffer(this, bytes, usage, GFX_FMT_VERTEXDATA, fvf, pool,
                                        GFX_RTYPE_VERTEXBUFFER);
        *buffer = b;
        return Log(GFX_OK, text + " -> " + IdText(b, b->Id()));
    }
    u32 CreateIndexBuffer(u32 bytes, u32 usage, u32 format, u32 pool, IGfxIndexBuffer **buffer,
                          void *) override {
        std::string text = Fmt("CreateIndexBuffer bytes=%u usage=0x%x format=%u pool=%u", bytes,
                               usage, format, pool);
        *buffer = nullptr;
        u32 check = CheckBuffer(bytes, pool);
        // The format is looked at only if CheckBuffer passed, so CheckBuffer's error code wins
        // over this one.
        if (check == GFX_OK && format != GFX_FMT_INDEX16 && format != GFX_FMT_INDEX32)
            check = GFX_ERR_INVALIDCALL;
        if (check != GFX_OK)
            return Log(check, text);
        auto *b = new CNullIndexBuffer(this, bytes, usage, format, 0, pool, GFX_RTYPE_INDEXBUFFER);
        *buffer = b;
        return Log(GFX_OK, text + " -> " + IdText(b, b->Id()));
    }
    u32 CreateRenderTarget(u32 width, u32 height, u32 format, u32 ms, u32 msQuality,
                           BOOL lockable, IGfxSurface **surface, void *) override {
        std::string text = Fmt("CreateRenderTarget %ux%u format=%u ms=%u/%u lockable=%d", width,
                               height, format, ms, msQuality, lockable);
        return MakeSurface(text, width, height, format, GFX_USAGE_RENDERTARGET, GFX_POOL_DEFAULT,
                           ms, msQuality, lockable, surface);
    }
    u32 CreateDepthStencilSurface(u32 width, u32 height, u32 format, u32 ms, u32 msQuality,
                                  BOOL discard, IGfxSurface **surface, void *) override {
        std::string text = Fmt("CreateDepthStencilSurface %ux%u format=%u ms=%u/%u discard=%d",
                               width, height, format, ms, msQuality, discard);
        *surface = nullptr;
        // Three stages in order: the format, the fault particular to depth surfaces, then
        // MakeSurface with its size check and the general creation fault.
        if (!IsDepthFormat(format))
            return Log(GFX_ERR_INVALIDCALL, text);
        if (Fires(GFX_NULL_FAULT_DEPTH_OUTOFVIDMEM))
            return Log(GFX_ERR_OUTOFVIDEOMEMORY, text);
        bool lockable = format == GFX_FMT_D16_LOCKABLE || format == GFX_FMT_D32F_LOCKABLE;
        return MakeSurface(text, width, height, format, GFX_USAGE_DEPTHSTENCIL, GFX_POOL_DEFAULT,
                           ms, msQuality, lockable, surface);
    }
    u32 CreateOffscreenPlainSurface(u32 width, u32 height, u32 format, u32 pool,
                                    IGfxSurface **surface, void *) override {
        std::string text = Fmt("CreateOffscreenPlainSurface %ux%u format=%u pool=%u", width,
                               height, format, pool);
        if (pool == GFX_POOL_MANAGED) {
            *surface = nullptr;
            return Log(GFX_ERR_INVALIDCALL, text);
        }
        // The pool is the caller's choice here, while render targets and depth surfaces are fixed
        // to the default pool. A system memory surface made here can receive GetRenderTargetData
        // and does not hold up Reset.
        return MakeSurface(text, width, height, format, 0, pool, 0, 0, true, surface);
    }
    u32 UpdateSurface(IGfxSurface *source, const GfxRect *, IGfxSurface *dest,
                      const void *) override {
        // Logged only: no pixels move, so the destination keeps its old bytes.
        return Log(source && dest ? GFX_OK : GFX_ERR_INVALIDCALL,
                   "UpdateSurface " + Obj(source) + " " + Obj(dest));
    }
    u32 GetRenderTargetData(IGfxSurface *renderTarget, IGfxSurface *dest) override {
        std::string text = "GetRenderTargetData " + Obj(renderTarget) + " " + Obj(dest);
        GfxSurfaceDesc sd, dd;
        NullMemory *sm, *dm;
        unsigned sid, did;
        // SurfaceInfo fills the descriptions, so it must stand before the comparisons, and ||
        // stops before them if it fails. The destination has to be in system memory and match in
        // size and format.
        if (!renderTarget || !dest || !SurfaceInfo(renderTarget, &sd, &sm, &sid) ||
            !SurfaceInfo(dest, &dd, &dm, &did) || dd.Pool != GFX_POOL_SYSTEMMEM ||
            sd.Width != dd.Width || sd.Height != dd.Height || sd.Format != dd.Format)
            return Log(GFX_ERR_INVALIDCALL, text);
        // Asked before the lost state is looked at, so the countdown also moves on a lost device.
        if (Fires(GFX_NULL_FAULT_READBACK_NOTAVAIL))
            return Log(GFX_ERR_NOTAVAILABLE, text);
        if (m_lost)
            return Log(GFX_ERR_DEVICELOST, text);
        // Draw calls and Clear do not write to memory, so the copy shows only what locks or copy
        // calls have put into the source.
        if (dm->bytes.size() == sm->bytes.size())
            memcpy(dm->bytes.data(), sm->bytes.data(), sm->bytes.size());
        return Log(GFX_OK, text);
    }
    u32 UpdateTexture(IGfxBaseTexture *source, IGfxBaseTexture *dest) override {
        std::string text = "UpdateTexture " + Obj(source) + " " + Obj(dest);
        // Generic, so that 2-D and cube textures share one body. A null src or dst means a null
        // argument or a texture of the other kind, and both are refused.
        auto copy = [&](auto *src, auto *dst) {
            if (!src || !dst || src->Pool() != GFX_POOL_SYSTEMMEM ||
                dst->Pool() != GFX_POOL_DEFAULT || src->Format() != dst->Format() ||
                src->Levels() != dst->Levels())
                return Log(GFX_ERR_INVALIDCALL, text);
            for (unsigned face = 0; face < src->Faces(); ++face) {
                for (unsigned level = 0; level < src->Levels(); ++level) {
                    NullMemory *from = src->Level(face, level), *to = dst->Level(face, level);
                    // memcpy needs equal sizes, and equal formats and level counts do not ensure
                    // them: 64 x 64 and 32 x 32 with 1 level each get this far.
                    if (from->bytes.size() != to->bytes.size())
                        return Log(GFX_ERR_INVALIDCALL, text);
                    memcpy(to->bytes.data(), from->bytes.data(), from->bytes.size());
                }
            }
            // The checksum covers the first level of the first face only; the other levels are
            // copied but do not show in the line.
            return Log(GFX_OK, text + Fmt(" crc=%08x", CrcCompute(0, dst->Level(0, 0)->bytes.data(),
                                                       (unsigned)dst->Level(0, 0)->bytes.size())));
        };
        // dynamic_cast of null gives null, so a missing source falls through to the cube call and
        // is refused there.
        if (auto *src = dynamic_cast<CNullTexture2d *>(source))
            return copy(src, dynamic_cast<CNullTexture2d *>(dest));
        return copy(dynamic_cast<CNullTextureCube *>(source),
                    dynamic_cast<CNullTextureCube *>(dest));
    }
    u32 GetBackBuffer(u32 swapChain, u32 index, u32 type, IGfxSurface **surface) override {
        std::string text = Fmt("GetBackBuffer %u %u %u", swapChain, index, type);
        if (swapChain || index || !m_backBuffer) {
            *surface = nullptr;
            return Log(GFX_ERR_INVALIDCALL, text);
        }
        *surface = m_backBuffer;
        // The caller owes a Release: the first such reference takes the count from 0 to 1, and
        // Reset is refused until it is back at 0.
        m_backBuffer->AddRef();
        return Log(GFX_OK, text + " -> " + Obj(m_backBuffer));
    }
    u32 StretchRect(IGfxSurface *source, const GfxRect *, IGfxSurface *dest, const GfxRect *,
                    u32 filter) override {
        return Log(source && dest ? GFX_OK : GFX_ERR_INVALIDCALL,
                   "StretchRect " + Obj(source) + " " + Obj(dest) + Fmt(" filter=%u", filter));
    }
    u32 SetRenderTarget(u32 index, IGfxSurface *surface) override {
        std::string text = Fmt("SetRenderTarget %u ", index) + Obj(surface);
        if (index || !surface)
            return Log(GFX_ERR_INVALIDCALL, text);
        // Bound without a reference, so the caller must keep the surface alive while it is bound;
        // GetRenderTarget follows this pointer. Only target 0 can be set, and null does not unbind
        // it.
        m_renderTarget = surface;
        return Log(GFX_OK, text);
    }
    u32 GetRenderTarget(u32 index, IGfxSurface **surface) override {
        *surface = index ? nullptr : m_renderTarget;
        if (*surface)
            (*surface)->AddRef();
        return Log(*surface ? GFX_OK : GFX_ERR_NOTAVAILABLE,
                   Fmt("GetRenderTarget %u -> ", index) + Obj(*surface));
    }
    u32 SetDepthStencilSurface(IGfxSurface *surface) override {
        // Null is accepted and unbinds depth, after which GetDepthStencilSurface answers
        // NOTAVAILABLE. As with the render target, no reference is taken.
        m_depthBound = surface;
        return Log(GFX_OK, "SetDepthStencilSurface " + Obj(surface));
    }
    u32 GetDepthStencilSurface(IGfxSurface **surface) override {
        *surface = m_depthBound;
        if (*surface)
            (*surface)->AddRef();
        return Log(*surface ? GFX_OK : GFX_ERR_NOTAVAILABLE,
                   "GetDepthStencilSurface -> " + Obj(*surface));
    }

    u32 BeginScene() override {
        // Scenes do not nest. m_inScene also gates other calls: drawing needs it set, while
        // Present and Reset need it clear.
        if (m_inScene)
            return Log(GFX_ERR_INVALIDCALL, "BeginScene");
        m_inScene = true;
        return Log(GFX_OK, "BeginScene");
    }
    u32 EndScene() override {
        if (!m_inScene)
            return Log(GFX_ERR_INVALIDCALL, "EndScene");
        m_inScene = false;
        return Log(GFX_OK, "EndScene");
    }
    u32 Clear(u32 count, const GfxRect *, u32 flags, u32 color, float z, u32 stencil) override {
        // Accepted outside a scene too. The log gets the number of rectangles but not their edges.
        return Log(GFX_OK, Fmt("Clear count=%u flags=0x%x color=%08x z=%g stencil=%u", count,
                               flags, color, z, stencil));
    }
    u32 SetViewport(const GfxViewport *v) override {
        return Log(GFX_OK, Fmt("SetViewport %u,%u %ux%u z=%g..%g", v->X, v->Y, v->Width,
                               v->Height, v->MinZ, v->MaxZ));
    }
    u32 SetTransform(u32 state, const float matrix[16]) override {
        return Log(GFX_OK, Fmt("SetTransform %u crc=%08x", state, CrcCompute(0, matrix, 64)));
    }
    u32 SetClipPlane(u32 index, const float p[4]) override {
        // The limit comes from the adapter's caps: with the gl profile's 8 planes, index 7 is the
        // last accepted.
        return Log(index < m_adapter.caps.MaxUserClipPlanes ? GFX_OK : GFX_ERR_INVALIDCALL,
                   Fmt("SetClipPlane %u %g %g %g %g", index, p[0], p[1], p[2], p[3]));
    }
    u32 SetScissorRect(const GfxRect *r) override {
        return Log(GFX_OK,
                   Fmt("SetScissorRect %d,%d,%d,%d", r->left, r->top, r->right, r->bottom));
    }

    u32 SetRenderState(u32 state, u32 value) override {
        return Log(GFX_OK, Fmt("SetRenderState %u 0x%x", state, value));
    }
    u32 SetSamplerState(u32 sampler, u32 type, u32 value) override {
        return Log(GFX_OK, Fmt("SetSamplerState %u %u 0x%x", sampler, type, value));
    }
    u32 SetTextureStageState(u32 stage, u32 type, u32 value) override {
        // Stages 0 to 7 pass; the render state and sampler state calls above accept any number.
        return Log(stage < 8 ? GFX_OK : GFX_ERR_INVALIDCALL,
                   Fmt("SetTextureStageState %u %u 0x%x", stage, type, value));
    }
    u32 SetTexture(u32 stage, IGfxBaseTexture *texture) override {
        // Nothing is remembered or referenced; the texture is only named in the log.
        return Log(GFX_OK, Fmt("SetTexture %u ", stage) + Obj(texture));
    }
    u32 CreateStateBlock(u32 type, IGfxStateBlock **block) override {
        auto *b = new CNullStateBlock;
        *block = b;
        return Log(GFX_OK, Fmt("CreateStateBlock %u -> #%u", type, b->Id()));
    }
    u32 BeginStateBlock() override {
        // The flag pairs this with EndStateBlock. State set in between is logged as usual and not
        // gathered into the block.
        if (m_recording)
            return Log(GFX_ERR_INVALIDCALL, "BeginStateBlock");
        m_recording = true;
        return Log(GFX_OK, "BeginStateBlock");
    }
    u32 EndStateBlock(IGfxStateBlock **block) override {
        if (!m_recording) {
            *block = nullptr;
            return Log(GFX_ERR_INVALIDCALL, "EndStateBlock");
        }
        m_recording = false;
        auto *b = new CNullStateBlock;
        *block = b;
        return Log(GFX_OK, Fmt("EndStateBlock -> #%u", b->Id()));
    }

    u32 SetFVF(u32 fvf) override { return Log(GFX_OK, Fmt("SetFVF 0x%x", fvf)); }
    u32 CreateVertexDeclaration(const GfxVertexElement *e,
                                IGfxVertexDeclaration **decl) override {
        std::string text = "CreateVertexDeclaration";
        unsigned count = 0;
        // An element with stream 0xFF ends the list. Index 64 is refused, so at most 64 elements
        // pass and a list without an end mark stops there. The refused element is already in the
        // line by then.
        for (; e[count].Stream != 0xFF; ++count) {
            const GfxVertexElement &el = e[count];
            text += Fmt(" %u:%u:%u:%u:%u:%u", el.Stream, el.Offset, el.Type, el.Method, el.Usage,
                        el.UsageIndex);
            if (count >= 64 || el.Type >= GFX_DECLTYPE_UNUSED) {
                *decl = nullptr;
                return Log(GFX_ERR_INVALIDCALL, text);
            }
        }
        auto *d = new CNullDecl;
        *decl = d;
        return Log(GFX_OK, text + Fmt(" -> #%u", d->Id()));
    }
    u32 SetVertexDeclaration(IGfxVertexDeclaration *decl) override {
        return Log(GFX_OK, "SetVertexDeclaration " + Obj(decl));
    }
    u32 SetStreamSource(u32 stream, IGfxVertexBuffer *buffer, u32 offset, u32 stride) override {
        // Only stream 0 decides whether a draw counts as bound. The pointer is tested against null
        // and not followed, and the same holds for m_indices.
        if (!stream)
            m_stream = buffer;
        return Log(GFX_OK, Fmt("SetStreamSource %u ", stream) + Obj(buffer) +
                               Fmt(" offset=%u stride=%u", offset, stride));
    }
    u32 SetIndices(IGfxIndexBuffer *buffer) override {
        m_indices = buffer;
        return Log(GFX_OK, "SetIndices " + Obj(buffer));
    }
    u32 CreateVertexShader(const u32 *tokens, u32 tokenCount, IGfxVertexShader **shader) override {
        // Software vertex processing runs every vertex shader version up to 3.0.
        u32 limit = (m_flags & (GFX_CREATE_SOFTWARE_VERTEXPROCESSING |
                                GFX_CREATE_MIXED_VERTEXPROCESSING))
                        ? GfxVsVersion(3, 0)
                        : m_adapter.caps.VertexShaderVersion;
        {
            NullState &s = State();
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            // Counts calls, so a malformed shader uses up a refusal too. A limit of 0 lies below
            // every vertex shader's version token, since these begin with 0xFFFE.
            if (s.refuseVertexShaders) {
                --s.refuseVertexShaders;
                limit = 0;  // refused like a program beyond the device's reach
            }
        }
        return CreateShader<CNullVertexShader>("CreateVertexShader", tokens, tokenCount, 0xFFFE0000,
                                               limit, shader);
    }
    u32 CreatePixelShader(const u32 *tokens, u32 tokenCount, IGfxPixelShader **shader) override {
        // A PixelShaderVersion of 0, as in the gl profile, refuses every pixel shader, because a
        // token beginning with 0xFFFF lies above it.
        return CreateShader<CNullPixelShader>("CreatePixelShader", tokens, tokenCount, 0xFFFF0000,
                                              m_adapter.caps.PixelShaderVersion, shader);
    }
    u32 SetVertexShader(IGfxVertexShader *shader) override {
        return Log(GFX_OK, "SetVertexShader " + Obj(shader));
    }
    u32 SetPixelShader(IGfxPixelShader *shader) override {
        return Log(GFX_OK, "SetPixelShader " + Obj(shader));
    }
    u32 SetVertexShaderConstantF(u32 start, const float *data, u32 count4) override {
        // A constant is four floats, 16 bytes. With the gl profile's limit of 256, start 250 can
        // take 6 of them, and 7 are refused.
        return Log(start + count4 <= m_adapter.caps.MaxVertexShaderConst ? GFX_OK
                                                                         : GFX_ERR_INVALIDCALL,
                   Fmt("SetVertexShaderConstantF %u %u crc=%08x", start, count4,
                       CrcCompute(0, data, count4 * 16)));
    }
    u32 SetPixelShaderConstantF(u32 start, const float *data, u32 count4) override {
        return Log(GFX_OK, Fmt("SetPixelShaderConstantF %u %u crc=%08x", start, count4,
                               CrcCompute(0, data, count4 * 16)));
    }
    u32 SetSoftwareVertexProcessing(BOOL software) override {
        return Log(GFX_OK, Fmt("SetSoftwareVertexProcessing %d", software));
    }

    u32 DrawPrimitive(u32 type, u32 startVertex, u32 count) override {
        // An unindexed draw needs a buffer on stream 0; an indexed one needs an index buffer as
        // well. The vertex and index ranges are not held against the buffers' sizes.
        return Draw(Fmt("DrawPrimitive %u %u %u", type, startVertex, count), m_stream != nullptr);
    }
    u32 DrawIndexedPrimitive(u32 type, int baseVertex, u32 minIndex, u32 vertexCount,
                             u32 startIndex, u32 count) override {
        return Draw(Fmt("DrawIndexedPrimitive %u %d %u %u %u %u", type, baseVertex, minIndex,
                        vertexCount, startIndex, count),
                    m_stream && m_indices);
    }
    u32 DrawPrimitiveUP(u32 type, u32 count, const void *vertices, u32 stride) override {
        // Gives the length of the caller's array for the checksum. Lists take 3, 2 or 1 vertices a
        // primitive, a line strip one extra vertex, and the remaining types two: a strip of 4
        // triangles has 6 vertices, which at stride 20 is 120 bytes.
        u32 vertexCount = type == GFX_PT_TRIANGLELIST   ? count * 3
                          : type == GFX_PT_LINELIST     ? count * 2
                          : type == GFX_PT_POINTLIST    ? count
                          : type == GFX_PT_LINESTRIP    ? count + 1
                                                        : count + 2;
        // This happens even when Draw then refuses the call. A DrawPrimitive that follows is
        // refused until SetStreamSource binds stream 0 again.
        m_stream = nullptr;  // as the platform does: the stream is unset afterwards
        return Draw(Fmt("DrawPrimitiveUP %u %u stride=%u crc=%08x", type, count, stride,
                        vertices ? CrcCompute(0, vertices, vertexCount * stride) : 0),
                    vertices != nullptr);
    }

    void AddLive(u32 pool, int sign) {
        // A pool outside the array is skipped on creation and destruction alike, as in
        // AccountResource.
        if (pool < 4)
            m_livePool[pool] += sign;
    }

protected:
    ~CNullDevice() override {
        FreeImplicit();
        NullState &s = State();
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        --s.stats.devices;
    }

private:
    void FreeImplicit() {
        // The device's own surfaces go with the device; a caller still holding one is its bug.
        for (CNullSurface **surface : {&m_backBuffer, &m_depth}) {
            if (*surface) {
                (*surface)->DestroyOwned();
                *surface = nullptr;
            }
        }
        // The bound pointers may name the surfaces just freed, so they are cleared; a target of
        // the caller's own is unbound with them.
        m_renderTarget = nullptr;
        m_depthBound = nullptr;
    }
    u32 CheckCreate(u32 width, u32 height, u32 levels, u32 format, u32 pool) {
        // A level count of 0 is let through and becomes the full chain in TNullTexture; 256 x 64
        // allows up to 9. The pool test relies on GFX_POOL_SCRATCH being the highest pool number.
        if (!width || !height || !FormatBits(format) || pool > GFX_POOL_SCRATCH ||
            !NullTextureFormat(m_adapter, format) ||
            (levels && levels > FullChain(width, height)) ||
            width > m_adapter.caps.MaxTextureWidth || height > m_adapter.caps.MaxTextureHeight)
            return GFX_ERR_INVALIDCALL;
        // One countdown serves devices, textures, buffers and surfaces. Armed with 3 before a
        // device, a texture and a buffer are created, it fails the buffer.
        if (Fires(GFX_NULL_FAULT_DRIVER_CREATE))
            return GFX_ERR_DRIVERINTERNALERROR;
        return GFX_OK;
    }
    u32 CheckBuffer(u32 bytes, u32 pool) {
        if (!bytes || pool > GFX_POOL_SCRATCH)
            return GFX_ERR_INVALIDCALL;
        // Two faults apply to buffers. When this one fires, the function returns before the other
        // is asked, whose countdown stays where it was.
        if (Fires(GFX_NULL_FAULT_BUFFER_OUTOFMEMORY))
            return GFX_E_OUTOFMEMORY;
        if (Fires(GFX_NULL_FAULT_DRIVER_CREATE))
            return GFX_ERR_DRIVERINTERNALERROR;
        return GFX_OK;
    }
    u32 MakeSurface(const std::string &text, u32 width, u32 height, u32 format, u32 usage,
                    u32 pool, u32 ms, u32 msQuality, BOOL lockable, IGfxSurface **surface) {
        *surface = nullptr;
        // The adapter's format lists and texture size limits are not consulted for surfaces; any
        // format FormatBits knows gets through with a nonzero size.
        if (!width || !height || !FormatBits(format))
            return Log(GFX_ERR_INVALIDCALL, text);
        if (Fires(GFX_NULL_FAULT_DRIVER_CREATE))
            return Log(GFX_ERR_DRIVERINTERNALERROR, text);
        GfxSurfaceDesc desc{};
        desc.Format = format;
        desc.Type = GFX_RTYPE_SURFACE;
        desc.Usage = usage;
        desc.Pool = pool;
        desc.MultiSampleType = ms;
        desc.MultiSampleQuality = msQuality;
        desc.Width = width;
        desc.Height = height;
        // The device counts the surface but keeps no pointer to it; the one reference belongs to
        // the caller.
        auto *s = new CNullSurfaceResource(this, desc, lockable);
        *surface = s;
        return Log(GFX_OK, text + " -> " + IdText(s, s->Id()));
    }
    // A shader of the kind whose version tokens start with prefix, up to version limit.
    template <class TObj, class I>
    u32 CreateShader(const char *name, const u32 *tokens, u32 tokenCount, u32 prefix, u32 limit,
                     I **shader) {
        size_t count = ShaderTokenCount(tokens, tokenCount);
        // The token stream is logged for a refused shader too. One without an end token has count
        // 0 and logs the name alone.
        std::string text = name + TokenText(tokens, count);
        *shader = nullptr;
        // Testing count first protects the read of tokens[0], since ShaderTokenCount returns 0 for
        // null. The prefix test keeps a pixel shader out of CreateVertexShader and the other way
        // round; only then are versions compared.
        if (!count || (tokens[0] & 0xFFFF0000) != prefix || tokens[0] > limit)
            return Log(GFX_ERR_INVALIDCALL, text);
        auto *s = new TObj;
        *shader = s;
        return Log(GFX_OK, text + Fmt(" -> #%u", s->Id()));
    }
    u32 Draw(const std::string &text, bool bound) {
        NullState &s = State();
        {
            std::lock_guard<std::recursive_mutex> guard(s.lock);
            // Counted ahead of the checks, so draws includes refused calls.
            ++s.stats.draws;
        }
        // A draw outside a scene, or without its data bound, does not move the fault countdown.
        if (!m_inScene || !bound)
            return Log(GFX_ERR_INVALIDCALL, text);
        if (Fires(GFX_NULL_FAULT_DRIVER_DRAW))
            return Log(GFX_ERR_DRIVERINTERNALERROR, text);
        return Log(GFX_OK, text);
    }

    friend class CNullFactory;
    GfxNullAdapter m_adapter;
    GfxPresentParameters m_params;
    GfxPresentParameters m_refused = {};  // the last reset the profile's knob refused
    u32 m_flags;
    bool m_lost = false;
    bool m_inScene = false;
    bool m_recording = false;
    BOOL m_cursorShown = FALSE;
    GfxGammaRamp m_ramp = IdentityRamp();
    CNullSurface *m_backBuffer = nullptr;
    CNullSurface *m_depth = nullptr;
    IGfxSurface *m_renderTarget = nullptr;
    IGfxSurface *m_depthBound = nullptr;
    IGfxVertexBuffer *m_stream = nullptr;
    IGfxIndexBuffer *m_indices = nullptr;
};

void AccountBytes(u64 bytes, int sign) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Removal adds the negated value, and unsigned arithmetic wraps to the right sum: 100 plus (0
    // - 30) is 70.
    s.stats.liveBytes += sign > 0 ? bytes : (u64)0 - bytes;
}

void AccountResource(CNullDevice *device, u32 pool, u64 bytes, int sign) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.stats.liveObjects += sign;
    // These figures span all devices and feed GfxNullGetStats. The device's own count, raised
    // below through AddLive, is the one Reset looks at, so another device's resources do not block
    // it.
    if (pool < 4)
        s.stats.livePool[pool] += sign;
    s.stats.liveBytes += sign > 0 ? bytes : (u64)0 - bytes;
    if (device)
        device->AddLive(pool, sign);
}

// -------------------------------------------------------------------------------------------
class CNullFactory : public TNullObject<IGfxFactory> {
public:
    explicit CNullFactory(const GfxNullProfile &profile) : m_profile(profile) {
        // Adapter() relies on this cap to stay inside the adapters array.
        if (m_profile.adapterCount > GFX_NULL_MAX_ADAPTERS)
            m_profile.adapterCount = GFX_NULL_MAX_ADAPTERS;
    }

    u32 GetAdapterCount() override {
        AppendLine(Fmt("GetAdapterCount = %u", m_profile.adapterCount));
        return m_profile.adapterCount;
    }
    u32 GetAdapterIdentifier(u32 adapter, u32 flags, GfxAdapterIdentifier *id) override {
        std::string text = Fmt("GetAdapterIdentifier %u flags=%u", adapter, flags);
        const GfxNullAdapter *a = Adapter(adapter);
        if (!a)
            return Log(GFX_ERR_INVALIDCALL, text);
        *id = a->identifier;
        return Log(GFX_OK, text);
    }
    u32 GetDeviceCaps(u32 adapter, u32 deviceType, GfxCaps *caps) override {
        std::string text = Fmt("GetDeviceCaps %u type=%u", adapter, deviceType);
        const GfxNullAdapter *a = Adapter(adapter);
        // An adapter that does not exist is an invalid call; one whose profile sets capsFail
        // exists but gives no caps, and the two codes keep the cases apart.
        if (!a || a->capsFail)
            return Log(a ? GFX_ERR_NOTAVAILABLE : GFX_ERR_INVALIDCALL, text);
        *caps = a->caps;
        caps->DeviceType = deviceType;
        caps->AdapterOrdinal = adapter;
        // Only the hardware device rasterises in hardware.
        if (deviceType != GFX_DEVTYPE_HAL)
            caps->DevCaps &= ~(GFX_DEVCAPS_HWRASTERIZATION | GFX_DEVCAPS_HWTRANSFORMANDLIGHT);
        return Log(GFX_OK, text);
    }
    u32 GetAdapterModeCount(u32 adapter, u32 format) override {
        const GfxNullAdapter *a = Adapter(adapter);
        u32 count = 0;
        if (a)
            for (unsigned i = 0; i < a->modeCount; ++i)
                count += a->modes[i].Format == format;
        AppendLine(Fmt("GetAdapterModeCount %u format=%u = %u", adapter, format, count));
        return count;
    }
    u32 EnumAdapterModes(u32 adapter, u32 format, u32 mode, GfxDisplayMode *out) override {
        std::string text = Fmt("EnumAdapterModes %u format=%u mode=%u", adapter, format, mode);
        const GfxNullAdapter *a = Adapter(adapter);
        if (a) {
            for (unsigned i = 0; i < a->modeCount; ++i) {
                // mode counts only modes of this format. The format is tested first, so the
                // decrement passes over the others: mode 2 skips two matches and returns the
                // third. text was built earlier and keeps the number asked for.
                if (a->modes[i].Format == format && !mode--) {
                    *out = a->modes[i];
                    return Log(GFX_OK, text + Fmt(" -> %ux%u@%u", out->Width, out->Height,
                                                  out->RefreshRate));
                }
            }
        }
        return Log(GFX_ERR_INVALIDCALL, text);
    }
    u32 GetAdapterDisplayMode(u32 adapter, GfxDisplayMode *out) override {
        std::string text = Fmt("GetAdapterDisplayMode %u", adapter);
        const GfxNullAdapter *a = Adapter(adapter);
        if (!a)
            return Log(GFX_ERR_INVALIDCALL, text);
        // The desktop is the largest mode listed.
        GfxDisplayMode best = {1024, 768, 60, GFX_FMT_X8R8G8B8};
        // Makes the first listed mode replace the default even if it is smaller, so the default
        // comes back only for an adapter without modes. Equal areas keep the earlier mode. The gl
        // profile gives 1920 x 1080.
        bool found = false;
        for (unsigned i = 0; i < a->modeCount; ++i) {
            const GfxDisplayMode &m = a->modes[i];
            if (!found || (u64)m.Width * m.Height > (u64)best.Width * best.Height) {
                best = m;
                found = true;
            }
        }
        *out = best;
        return Log(GFX_OK, text + Fmt(" -> %ux%u@%u", best.Width, best.Height, best.RefreshRate));
    }
    u32 CheckDeviceType(u32 adapter, u32 deviceType, u32 displayFormat, u32 backBufferFormat,
                        BOOL windowed) override {
        std::string text = Fmt("CheckDeviceType %u type=%u %u %u windowed=%d", adapter,
                               deviceType, displayFormat, backBufferFormat, windowed);
        // The formats and windowed go to the log but do not affect the answer.
        return Log(Adapter(adapter) && deviceType == GFX_DEVTYPE_HAL ? GFX_OK
                                                                      : GFX_ERR_NOTAVAILABLE,
                   text);
    }
    u32 CheckDeviceFormat(u32 adapter, u32 deviceType, u32 adapterFormat, u32 usage,
                          u32 resourceType, u32 checkFormat) override {
        std::string text = Fmt("CheckDeviceFormat %u type=%u %u usage=0x%x rtype=%u %u", adapter,
                               deviceType, adapterFormat, usage, resourceType, checkFormat);
        const GfxNullAdapter *a = Adapter(adapter);
        // The two palette formats are refused although FormatBits knows their size. Since ok
        // includes a, the code below may use *a wherever ok still holds.
        bool ok = a && FormatBits(checkFormat) && checkFormat != GFX_FMT_P8 &&
                  checkFormat != GFX_FMT_A8P8;
        // Depth usage needs a depth format, and a depth format needs depth usage; either without
        // the other fails.
        if (ok && (usage & GFX_USAGE_DEPTHSTENCIL))
            ok = IsDepthFormat(checkFormat);
        else if (ok && IsDepthFormat(checkFormat))
            ok = false;
        // Render targets and textures are held against the adapter's lists. A plain surface
        // without render target usage passes with any format that got this far.
        if (ok && (usage & GFX_USAGE_RENDERTARGET))
            ok = !IsBlockFormat(checkFormat) && NullRenderTargetFormat(*a, checkFormat);
        else if (ok && (resourceType == GFX_RTYPE_TEXTURE || resourceType == GFX_RTYPE_CUBETEXTURE))
            ok = NullTextureFormat(*a, checkFormat);
        return Log(ok ? GFX_OK : GFX_ERR_NOTAVAILABLE, text);
    }
    u32 CheckDepthStencilMatch(u32 adapter, u32 deviceType, u32 adapterFormat, u32 rtFormat,
                               u32 depthFormat) override {
        const GfxNullAdapter *a = Adapter(adapter);
        return Log(a && IsDepthFormat(depthFormat) && NullRenderTargetFormat(*a, rtFormat)
                       ? GFX_OK
                       : GFX_ERR_NOTAVAILABLE,
                   Fmt("CheckDepthStencilMatch %u type=%u %u %u %u", adapter, deviceType,
                       adapterFormat, rtFormat, depthFormat));
    }
    u32 CheckDeviceMultiSampleType(u32 adapter, u32 deviceType, u32 surfaceFormat,
                                   BOOL windowed, u32 type, u32 *qualityLevels) override {
        std::string text = Fmt("CheckDeviceMultiSampleType %u type=%u format=%u windowed=%d ms=%u",
                               adapter, deviceType, surfaceFormat, windowed, type);
        const GfxNullAdapter *a = Adapter(adapter);
        // The range test comes first because type indexes msQualityLevels. No multisampling has
        // one level. In the gl profile 4 samples also has one and the other types 0, which answers
        // NOTAVAILABLE.
        u32 levels = !a || type >= GFX_NULL_MS_TYPES ? 0
                     : type == GFX_MULTISAMPLE_NONE  ? 1
                                                     : a->msQualityLevels[type];
        if (qualityLevels)
            *qualityLevels = levels;
        return Log(levels ? GFX_OK : GFX_ERR_NOTAVAILABLE, text + Fmt(" -> %u", levels));
    }
    u32 GetAdapterMemory(u32 adapter, GfxAdapterMemory *out) override {
        std::string text = Fmt("GetAdapterMemory %u", adapter);
        const GfxNullAdapter *a = Adapter(adapter);
        if (!a || !a->memoryKnown)
            return Log(GFX_ERR_NOTAVAILABLE, text);
        out->DedicatedVideoMemory = a->dedicatedVideoMemory;
        out->SharedSystemMemory = a->sharedSystemMemory;
        // The loop stops one short of the array to leave room for the terminator. The cast to u8
        // keeps high bytes from being sign-extended: 0xE9 becomes 0x00E9 and not 0xFFE9.
        unsigned i = 0;
        for (; i + 1 < arrsize(out->Description) && a->identifier.Description[i]; ++i)
            out->Description[i] = (char16_t)(u8)a->identifier.Description[i];
        out->Description[i] = 0;
        return Log(GFX_OK, text);
    }
    u32 GetAvailableVidMem(u32 adapter, u32 *totalBytes) override {
        std::string text = Fmt("GetAvailableVidMem %u", adapter);
        const GfxNullAdapter *a = Adapter(adapter);
        // 0 in the profile means no figure. This call reports that as a failure, where the
        // device's GetAvailableTextureMem answers 512 MB.
        if (!a || !a->availableVidMem)
            return Log(GFX_ERR_NOTAVAILABLE, text);
        *totalBytes = a->availableVidMem;
        return Log(GFX_OK, text + Fmt(" -> %u", *totalBytes));
    }
    u32 CreateDevice(u32 adapter, u32 deviceType, void *, u32 flags, GfxPresentParameters *p,
                     IGfxDevice **device) override {
        std::string text = Fmt("CreateDevice %u type=%u flags=0x%x %ux%u format=%u ms=%u/%u "
                               "windowed=%d depth=%u interval=0x%x",
                               adapter, deviceType, flags, p->BackBufferWidth,
                               p->BackBufferHeight, p->BackBufferFormat, p->MultiSampleType,
                               p->MultiSampleQuality, p->Windowed,
                               p->EnableAutoDepthStencil ? p->AutoDepthStencilFormat : 0,
                               p->PresentationInterval);
        *device = nullptr;
        const GfxNullAdapter *a = Adapter(adapter);
        if (!a || deviceType != GFX_DEVTYPE_HAL)
            return Log(GFX_ERR_INVALIDCALL, text);
        // When this fires, RefusedParams is not reached, so the stencil fault keeps its countdown.
        if (Fires(GFX_NULL_FAULT_DRIVER_CREATE))
            return Log(GFX_ERR_DRIVERINTERNALERROR, text);
        if (u32 refused = RefusedParams(*a, *p))
            return Log(refused, text);
        // Until MakeImplicit has run there is no back buffer and no bound target, so it comes
        // before the device is handed out. The caller owns the one reference.
        auto *d = new CNullDevice(*a, *p, flags);
        d->MakeImplicit();
        *device = d;
        return Log(GFX_OK, text + Fmt(" -> #%u", d->Id()));
    }

private:
    const GfxNullAdapter *Adapter(u32 adapter) const {
        return adapter < m_profile.adapterCount ? &m_profile.adapters[adapter] : nullptr;
    }

    // A copy, so a later GfxNullSetProfile does not reach factories already made.
    GfxNullProfile m_profile;
};

// -------------------------------------------------------------------------------------------
// Built-in profiles: what the GL device reports (with the anisotropic filter a hardware
// rasteriser has), and the same with pixel shader 1.1.
void FillGlAdapter(GfxNullAdapter *a) {
    *a = {};
    // Fields not set below stay 0 from the assignment above: caps succeed, memory and available
    // figures are unknown, and no reset is refused.
    strcpy(a->identifier.Driver, "null");
    strcpy(a->identifier.Description, "Null device");
    GfxCaps &c = a->caps;
    c.DeviceType = GFX_DEVTYPE_HAL;
    c.Caps2 = GFX_CAPS2_FULLSCREENGAMMA;
    c.CursorCaps = GFX_CURSORCAPS_COLOR;
    c.DevCaps = GFX_DEVCAPS_HWRASTERIZATION | GFX_DEVCAPS_HWTRANSFORMANDLIGHT;
    c.TextureCaps = GFX_PTEXTURECAPS_ALPHA | GFX_PTEXTURECAPS_CUBEMAP | GFX_PTEXTURECAPS_MIPMAP |
                    GFX_PTEXTURECAPS_MIPCUBEMAP;
    u32 filters = GFX_PTFILTERCAPS_MINFPOINT | GFX_PTFILTERCAPS_MINFLINEAR |
                  GFX_PTFILTERCAPS_MINFANISOTROPIC | GFX_PTFILTERCAPS_MIPFPOINT |
                  GFX_PTFILTERCAPS_MIPFLINEAR | GFX_PTFILTERCAPS_MAGFPOINT |
                  GFX_PTFILTERCAPS_MAGFLINEAR | GFX_PTFILTERCAPS_MAGFANISOTROPIC;
    c.TextureFilterCaps = filters;
    c.CubeTextureFilterCaps = filters;
    c.MaxTextureWidth = 8192;
    c.MaxTextureHeight = 8192;
    c.MaxAnisotropy = 16;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = 8;
    c.MaxUserClipPlanes = 8;
    c.MaxPrimitiveCount = 0xFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 16;
    c.VertexShaderVersion = GfxVsVersion(1, 1);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = 0;
    static const u32 kModes[][2] = {{640, 480},   {800, 600},   {1024, 768},
                                    {1280, 720},  {1280, 1024}, {1920, 1080}};
    // modeCount starts at 0 and is the index while the list fills; the adapter's array needs room
    // for these 6 modes.
    for (const auto &m : kModes)
        a->modes[a->modeCount++] = {m[0], m[1], 60, GFX_FMT_X8R8G8B8};
    a->msQualityLevels[GFX_MULTISAMPLE_4_SAMPLES] = 1;
    // Count and bytes come from the same table, so they stay in step when it changes; the
    // adapter's array must be large enough for it.
    a->textureFormatCount = arrsize(g_gfxGlTextureFormats);
    memcpy(a->textureFormats, g_gfxGlTextureFormats, sizeof(g_gfxGlTextureFormats));
    a->renderTargetFormatCount = arrsize(g_gfxGlRenderTargetFormats);
    memcpy(a->renderTargetFormats, g_gfxGlRenderTargetFormats, sizeof(g_gfxGlRenderTargetFormats));
}

const GfxNullProfile &GlProfile() {
    // Built once on first use, and a second thread waits until that is done. GfxNullProfileGet
    // hands out a pointer to this object, which the caller must not free.
    static const GfxNullProfile s_profile = [] {
        GfxNullProfile p{};
        p.adapterCount = 1;
        FillGlAdapter(&p.adapters[0]);
        return p;
    }();
    return s_profile;
}

const GfxNullProfile &Ps11Profile() {
    static const GfxNullProfile s_profile = [] {
        // Starts from a copy, so a change to the gl profile carries over to this one.
        GfxNullProfile p = GlProfile();
        p.adapters[0].caps.PixelShaderVersion = GfxPsVersion(1, 1);
        return p;
    }();
    return s_profile;
}

}  // namespace

// FillGlAdapter copies this into the built-in profiles, where CheckCreate then refuses a texture
// in a format not listed here.
const u32 g_gfxGlTextureFormats[17] = {
    GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R8G8B8, GFX_FMT_A4R4G4B4, GFX_FMT_A1R5G5B5,
    GFX_FMT_X1R5G5B5, GFX_FMT_R5G6B5,   GFX_FMT_L8,     GFX_FMT_A8L8,     GFX_FMT_A8,
    GFX_FMT_V8U8,     GFX_FMT_R32F,     GFX_FMT_DXT1,   GFX_FMT_DXT2,     GFX_FMT_DXT3,
    GFX_FMT_DXT4,     GFX_FMT_DXT5,
};
// Consulted by CheckDeviceFormat and CheckDepthStencilMatch, but not by CreateRenderTarget, which
// takes any format FormatBits knows.
const u32 g_gfxGlRenderTargetFormats[6] = {
    GFX_FMT_X8R8G8B8, GFX_FMT_A8R8G8B8, GFX_FMT_R5G6B5,
    GFX_FMT_A1R5G5B5, GFX_FMT_A4R4G4B4, GFX_FMT_X1R5G5B5,
};

const GfxNullProfile *GfxNullProfileGet(const char *name) {
    // Null and empty both mean the gl profile, which makes it the choice when VY_GFX_PROFILE is
    // unset.
    if (!name || !*name || !strcmp(name, "gl"))
        return &GlProfile();
    if (!strcmp(name, "ps11"))
        return &Ps11Profile();
    return nullptr;
}

void GfxNullSetProfile(const GfxNullProfile *profile) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Applies to factories created later without a profile of their own. Null leaves the old copy
    // stored but unused, and the environment decides again.
    s.hasProfile = profile != nullptr;
    if (profile)
        s.profile = *profile;
}

IGfxFactory *GfxNullCreateFactory(const GfxNullProfile *profile) {
    NullState &s = State();
    GfxNullProfile chosen;
    {
        std::lock_guard<std::recursive_mutex> guard(s.lock);
        // The argument comes first, then the profile from GfxNullSetProfile, then VY_GFX_PROFILE.
        if (profile) {
            chosen = *profile;
        } else if (s.hasProfile) {
            chosen = s.profile;
        } else {
            const char *name = getenv("VY_GFX_PROFILE");
            std::string base = name ? name : "";
            unsigned refused = 0;
            const size_t comma = base.find(',');
            if (comma != std::string::npos) {
                char *end = nullptr;
                const char *knob = base.c_str() + comma + 1;
                // "ps11,refuse=2" gives refused 2 and base "ps11"; ",refuse=1" leaves an empty
                // base and so the gl profile. Without the prefix end stays null, without digits it
                // equals knob + 7, and with trailing characters *end is not 0; each rejects the
                // value. knob points into base, so base changes only after the parse.
                refused = strncmp(knob, "refuse=", 7) ? 0 : (unsigned)strtoul(knob + 7, &end, 10);
                if (!end || *end || end == knob + 7)
                    base = "?";  // an unknown knob names no profile
                else
                    base.resize(comma);
            }
            const GfxNullProfile *named = GfxNullProfileGet(base.c_str());
            if (!named) {
                // name cannot be null here: an unset variable gives an empty base, which
                // GfxNullProfileGet accepts.
                AppendLine(Fmt("GfxNullCreateFactory profile=%s = NOTAVAILABLE", name));
                return nullptr;
            }
            chosen = *named;
            // chosen is a copy, so the shared built-in profile keeps its 0. Each device in turn
            // copies the count from its adapter and runs it down on its own.
            for (GfxNullAdapter &a : chosen.adapters)
                a.refusedResets = refused;
        }
    }
    auto *factory = new CNullFactory(chosen);
    AppendLine(Fmt("GfxNullCreateFactory adapters=%u -> #%u", chosen.adapterCount,
                   factory->Id()));
    return factory;
}

void GfxNullInject(GfxNullFault fault, unsigned n) {
    ASSERT(fault < GFX_NULL_FAULTS);
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // 1 hits the next call that asks for this fault, 3 the third, and 0 disarms it. Setting it
    // again starts the count over.
    s.faultAt[fault] = n;
}

void GfxNullRefuseVertexShaders(unsigned count) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // Unlike an injected fault, which fires once, this refuses the next count calls in a row.
    s.refuseVertexShaders = count;
}

void GfxNullGetStats(GfxNullStats *out) {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    *out = s.stats;
}

std::string GfxNullLog() {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    // The copy in memory; after a long run its oldest lines may be gone, as AppendLine trims it.
    return s.log;
}

void GfxNullReset() {
    NullState &s = State();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    s.log.clear();
    if (s.fd >= 0)
        close(s.fd);
    s.fd = -1;
    // The next line logged reads VY_GFX_LOG again, so a changed path takes effect from there.
    s.fdChecked = false;
    // Objects still alive keep their old ids, which new ones can then repeat, so release them
    // first if the log is to be unambiguous.
    s.nextId = 1;
    s.hasProfile = false;
    for (unsigned &n : s.faultAt)
        n = 0;
    s.refuseVertexShaders = 0;
    // Only these two totals go back to 0. The live objects, bytes, pools and devices describe
    // things that still exist and are counted down when they go, so clearing them would take the
    // figures below 0.
    s.stats.presents = 0;
    s.stats.draws = 0;
}
