// Inside the graphics core: texture objects, their data objects and the file records that load
// them.
#pragma once

#include "Base/File/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"

class CIGrTexture;

// What a texture object needs of its data, 2D or cube.
class CIGrTextureData : public CIGrIdObject {
public:
    CIGrTextureData() : CIGrIdObject(DDI_ID_TEXTURE) {}
    virtual void AddOwner(CIGrTexture *texture, BOOL readOnly) = 0;
    virtual void RemoveOwner(CIGrTexture *texture) = 0;
    virtual void DiscardBits() = 0;
    virtual CIGrTextureData *CloneForModification(u32 flags) = 0;
    virtual void Flush() = 0;
    virtual void GetInfo(Coord2u *dims, u32 *levels, u32 *flags) = 0;
    virtual u32 GetFlags() = 0;
    virtual u32 GetFormat() = 0;
    virtual u32 GetType() = 0;
    virtual BOOL IsReady() = 0;
    virtual BOOL PrepareModification() = 0;
};

typedef void (*GrTextureDestroyFn)(CIGrTexture *texture, void *user);

class CIGrTexture : public CRefObj {
public:
    explicit CIGrTexture(CIGrTextureData *data, BOOL readOnly);
    ~CIGrTexture() override;

    CIGrTextureData *m_data;
    GrTextureDestroyFn m_destroy = nullptr;
    void *m_destroyUser = nullptr;
};

CIGrTexture *IGrTextureNew(CIGrTextureData *data, BOOL readOnly);
void IGrTextureSetDestroyCallback(CIGrTexture *texture, GrTextureDestroyFn fn, void *user);
u32 IGrTextureGetId(CIGrTexture *texture);
u32 IGrTextureGetType(CIGrTexture *texture);
void IGrTextureFlush(CIGrTexture *texture);
BOOL IGrTextureIsReady(CIGrTexture *texture);
u32 IGrTextureGetCopyCount();
void IGrTexturePrepareModification(CIGrTexture *texture);
// The texture object of a handle ("texturePtr" when there is none).
CIGrTexture *IGrTextureFromHandle(HGrTexture texture);
// A new handle on a texture object.
HGrTexture IGrTextureMakeHandle(CIGrTexture *texture);
// With one extra reference for the caller.
CIGrTexture *IGrTextureCreate(const void *bits, u32 format, const Coord2u *dims, u32 levels,
                              u32 flags);

// The level count rule of every texture.
u32 GrTextureCalcLevels(u32 flags, const Coord2u *dims, u32 levels);
// The flags a creation call's flags become.
u32 GrTextureCompleteFlags(u32 flags);

// One file load: shared by 2D and cube textures, each kind with a table of its own.
class CIGrTextureFile {
public:
    CIGrTextureFile(const char16_t *name, u32 key, u32 stamp, CIGrTextureData *data);
    virtual ~CIGrTextureFile();

    char16_t *m_name;
    u32 m_key;
    u32 m_stamp;
    CIGrTextureData *m_data;
    HFile m_file = nullptr;
    THashLink<CIGrTextureFile> m_hashLink;
    TLink<CIGrTextureFile> m_pendingLink;
};

// A file table, its pending-load list and its frame counter.
struct GrTextureFileTable {
    THashTable<CIGrTextureFile, CIGrTextureFile> table;
    TList<CIGrTextureFile> pending;
    u32 frame = 0;
    GrTextureFileTable();
    CIGrTextureFile *Find(const char16_t *name, u32 key) const;
    void Add(CIGrTextureFile *file);
    // Leaves the table only; loading goes on.
    void Remove(CIGrTextureFile *file);
    BOOL InTable(const CIGrTextureFile *file) const;
    BOOL IsPending(const CIGrTextureFile *file) const;
    void MoveToTail(CIGrTextureFile *file);
    void LeavePending(CIGrTextureFile *file);
};
u32 GrTextureFileHash(const char16_t *name, u32 key);

// Messages of a kind of texture data, in this order.
enum : u32 {
    GR_TEXTURE_MSG_NOT_FOUND,
    GR_TEXTURE_MSG_UNRECOGNIZED,
    GR_TEXTURE_MSG_TOO_SMALL,
    GR_TEXTURE_MSG_NOT_POW2,
    GR_TEXTURE_MSGS,
};

// What 2D and cube data share: owners, the read-only texture object, the file load and the
// placeholder a failed load leaves.
class CIGrTextureFileData : public CIGrTextureData {
public:
    explicit CIGrTextureFileData(u32 flags);
    ~CIGrTextureFileData() override;

    void AddOwner(CIGrTexture *texture, BOOL readOnly) override;
    void RemoveOwner(CIGrTexture *texture) override;
    u32 GetFlags() override { return m_flags; }

    // One step of the file load; FALSE when a disk file is missing (the data then holds the
    // placeholder).
    BOOL LoadStep(BOOL force, u32 *bytesRead);
    void ReportLoadError(u32 message);
    void Reload(BOOL force);
    void LoadNowIfOpen();
    // The back end's copy is stale: it asks again through the info callback.
    void MarkChanged();
    // dims, levels and flags as the back end sees them.
    void ReportInfo(Coord2u *dims, u32 *levels, u32 *flags);
    BOOL HasImage() const { return m_bits || (m_flags & DDI_TEXTURE_RENDER_TARGET); }

    // The kind's decoder, messages, table, and installation of a decoded image (adopted) and of
    // the placeholder.
    virtual BOOL Decode(u32 bytes, const void *data, void **bits, u32 *format, Coord2u *dims,
                        u32 *levels) = 0;
    virtual const char16_t *Message(u32 message) = 0;
    virtual GrTextureFileTable &Files() = 0;
    virtual void Install(void **bits, u32 format, const Coord2u *dims, u32 levels) = 0;
    virtual void InstallPlaceholder() = 0;
    virtual void FreeBits();
    // The last texture object left: drops what nobody can observe any more.
    virtual void OnLastOwnerGone() {}

    void **m_bits = nullptr;
    Coord2u m_dims{0, 0};
    CIGrTextureFile *m_file = nullptr;
    u32 m_flags;
    u32 m_format = GR_FORMATS;
    u32 m_levels = 0;
    u32 m_ownerCount = 0;
    CIGrTexture *m_readOnlyTexture = nullptr;
    BOOL m_ready = FALSE;
    BOOL m_invalidated = FALSE;
    BOOL m_valid = TRUE;
};

// The record of (name, key) in the table, or a new one for data made by make(flags); the texture
// object the caller's handle names (a new one when modifiable or when none is shared yet). A new
// record takes its first load step at once.
CIGrTexture *GrTextureFileOpen(GrTextureFileTable &files, const char16_t *filename, u32 flags,
                               CIGrTextureFileData *(*make)(u32 flags),
                               void (*found)(CIGrTextureFileData *data, u32 flags));
// The load part of a frame pump.
void GrTextureFilePump(GrTextureFileTable &files);
// The transparent 4 x 4 DXT1 block (one level) of data still loading or failed.
void **GrTexturePlaceholder();
constexpr u32 GR_TEXTURE_PLACEHOLDER_SIDE = 4;
// Both sides at least 4 and powers of two.
BOOL GrTextureCheckDimsError(const Coord2u *dims);
void GrTextureNoteConversion(unsigned passes, const char16_t *label, u32 destFormat,
                             u32 sourceFormat);
