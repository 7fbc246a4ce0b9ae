// Inside the graphics core: texture objects, their data objects and the file records that load
// them.
#pragma once

#include "Base/File/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTexture.h"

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

// A file table and its pending-load list.
struct GrTextureFileTable {
    THashTable<CIGrTextureFile, CIGrTextureFile> table;
    TList<CIGrTextureFile> pending;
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

// The texture frame counter.
u32 GrTextureGetFrame();
