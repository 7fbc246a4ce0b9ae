// The skill-icon texture cache: one texture per icon file of the archive, the users holding each,
// least recently used first. The skill images hold one reference on their icon; the game UI
// preloads a mission's icons and trims the cache when the game view is rebuilt.
#pragma once

#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Gr/GrTexture.h"

// New icons are copied into an empty texture of this format and size when one is set.
struct GmCtlTextureFormat {
    u32 format;
    u32 width;
    u32 height;
};

class GmCtlTextureCache {
public:
    GmCtlTextureCache();
    // Every icon must have been released by its users.
    ~GmCtlTextureCache();
    GmCtlTextureCache(const GmCtlTextureCache &) = delete;
    GmCtlTextureCache &operator=(const GmCtlTextureCache &) = delete;

    // Finds or loads the icon and counts a reference; with out, a duplicate handle (the caller's to
    // close) and the icon becomes the most recently used.
    void AddRef(u32 fileId, HGrTexture *out);
    // A duplicate handle of a referenced icon, which becomes the most recently used.
    void GetTexture(u32 fileId, HGrTexture *out);
    // Drops a reference; the texture stays until a trim.
    void Release(u32 fileId);
    // Finds or loads the icon without a reference and without touching the order.
    void Preload(u32 fileId);
    // Null: none. Textures made before keep their format.
    void SetFormat(const GmCtlTextureFormat *format);
    // Releases unreferenced icons, least recently used first, until at most maxEntries are left
    // or none is unreferenced.
    void Trim(unsigned maxEntries);

    unsigned GetCount() const { return m_textureCount; }
    // Tests: the file ids from least to most recently used, and an icon's references (-1: none).
    std::vector<u32> GetOrderForTest() const;
    int GetReferencesForTest(u32 fileId) const;

private:
    struct Record : THashKeyVal<u32> {
        THashLink<Record> link;
        HGrTexture texture = nullptr;
        u32 referenceCount = 0;
    };
    Record *Find(u32 fileId) const;
    Record *FindOrCreate(u32 fileId);
    void Free(Record *record);

    THashTableDecl<Record, THashKeyVal<u32>, LINK_OFFSET(Record, link)> m_textureTable;
    u32 m_textureCount = 0;
    GmCtlTextureFormat *m_format = nullptr;
};

// The skill images' cache; these act on it as the skill image control's side does.
// Fatal without the cache, or with icons but no array.
void GmCtlSkImageCachePreload(unsigned count, const u32 *iconFileIds);
// Fatal without a reference.
void GmCtlSkImageCacheRelease();
// Null while nobody holds it.
GmCtlTextureCache *GmCtlSkImageCacheGet();
u32 GmCtlSkImageCacheGetRefsForTest();
