/*
 * Keeps one record per icon file id in a hash table whose list order doubles as the order of last
 * use. AddRef and Preload both go through FindOrCreate, so an icon is loaded once for as long as
 * its record lasts. Release only lowers a count; while the cache lives, Trim is what drops
 * textures. The free functions share one reference-counted cache: GmCtlSkImageCacheAddRef must
 * come before preloading or trimming, and the last GmCtlSkImageCacheRelease destroys it.
 */
#include "Client/Ui/Game/GmTextureCache.h"

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Ui/Game/GmApi.h"

namespace {

constexpr u32 TEXTURE_FLAGS = 0x30;
constexpr unsigned TRIM_ENTRIES = 100;

GmCtlTextureCache *s_iconTextureCache;
u32 s_iconTextureCacheReferenceCount;

}  // namespace

GmCtlTextureCache::GmCtlTextureCache() {
    m_textureTable.SetSlotCount(HASH_DEFAULT_SLOTS);
    m_textureTable.SetMaxSlots(HASH_DEFAULT_MAX_SLOTS);
}

GmCtlTextureCache::~GmCtlTextureCache() {
    // Free unlinks the head record, so each pass sees a new head until the table is empty.
    while (Record *record = m_textureTable.Head()) {
        ASSERT(!record->referenceCount);
        Free(record);
    }
    ASSERT(!m_textureCount);
    delete m_format;
}

GmCtlTextureCache::Record *GmCtlTextureCache::Find(u32 fileId) const {
    return m_textureTable.Find(THashKeyVal<u32>(fileId));
}

GmCtlTextureCache::Record *GmCtlTextureCache::FindOrCreate(u32 fileId) {
    // A record whose texture came back null is kept too, so later calls return it without trying
    // the file again until a trim removes it.
    if (Record *record = Find(fileId))
        return record;
    Record *record = new Record;
    record->SetValue(fileId);
    char16_t path[4];
    FileMakeArchivePath(fileId, 0, path);
    // The texture exists at once and fills in when the file arrives.
    record->texture = GrTextureCreateFromFile(path, TEXTURE_FLAGS);
    if (m_format && record->texture) {
        const Coord2u dims = {m_format->width, m_format->height};
        HGrTexture converted = GrTextureCreateEmpty(m_format->format, &dims, 0, TEXTURE_FLAGS);
        const Coord2u origin = {0, 0};
        GrTextureBltAll(converted, &origin, record->texture, 0);
        // The record owns a single handle, so the loaded texture's is closed before the field
        // takes the copy's.
        HandleClose(record->texture);
        record->texture = converted;
    }
    m_textureTable.Add(record, record->GetHash());
    ++m_textureCount;
    return record;
}

// Keeps handle, table and count in step. Remove has to precede delete because the link lives
// inside the record. The reference count is not checked here; the callers do that.
void GmCtlTextureCache::Free(Record *record) {
    ASSERT(m_textureCount);
    if (record->texture)
        HandleClose(record->texture);
    m_textureTable.Remove(record);
    delete record;
    --m_textureCount;
}

void GmCtlTextureCache::AddRef(u32 fileId, HGrTexture *out) {
    Record *record = FindOrCreate(fileId);
    ++record->referenceCount;
    // Without out the reference still counts, but the icon keeps its place in the order.
    if (!out)
        return;
    *out = record->texture ? HandleDuplicate(record->texture) : nullptr;
    m_textureTable.MoveToTail(record);
}

void GmCtlTextureCache::GetTexture(u32 fileId, HGrTexture *out) {
    Record *record = Find(fileId);
    ASSERT(record);
    ASSERT(record->referenceCount);
    ASSERT(out);
    *out = record->texture ? HandleDuplicate(record->texture) : nullptr;
    m_textureTable.MoveToTail(record);
}

void GmCtlTextureCache::Release(u32 fileId) {
    Record *record = Find(fileId);
    ASSERT(record);
    ASSERT(record->referenceCount);
    --record->referenceCount;
}

void GmCtlTextureCache::Preload(u32 fileId) {
    FindOrCreate(fileId);
}

void GmCtlTextureCache::SetFormat(const GmCtlTextureFormat *format) {
    if (!format) {
        delete m_format;
        m_format = nullptr;
        return;
    }
    if (!m_format)
        m_format = new GmCtlTextureFormat;
    *m_format = *format;
}

void GmCtlTextureCache::Trim(unsigned maxEntries) {
    if (m_textureCount <= maxEntries)
        return;
    // With 103 records and a limit of 100, excess is 3; if only two are unreferenced, the walk
    // ends with excess at 1 and 101 records stay.
    unsigned excess = m_textureCount - maxEntries;
    for (Record *record = m_textureTable.Head(); record && excess;) {
        // Taken before Free, which deletes the record holding the link.
        Record *next = m_textureTable.Next(record);
        if (!record->referenceCount) {
            Free(record);
            --excess;
        }
        record = next;
    }
}

std::vector<u32> GmCtlTextureCache::GetOrderForTest() const {
    std::vector<u32> order;
    for (const Record *record = m_textureTable.Head(); record; record = m_textureTable.Next(record))
        order.push_back(record->GetValue());
    return order;
}

int GmCtlTextureCache::GetReferencesForTest(u32 fileId) const {
    const Record *record = Find(fileId);
    return record ? int(record->referenceCount) : -1;
}

// ---- the skill images' cache ---------------------------------------------------------------------

void GmCtlSkImageCacheAddRef() {
    if (!s_iconTextureCacheReferenceCount) {
        ASSERT(!s_iconTextureCache);
        s_iconTextureCache = new GmCtlTextureCache;
    }
    ++s_iconTextureCacheReferenceCount;
}

void GmCtlSkImageCachePreload(unsigned count, const u32 *iconFileIds) {
    ASSERT(s_iconTextureCache);
    // An empty list returns before the array is checked, so it may come with a null pointer.
    if (!count)
        return;
    const u32 *iconFileIdFirst = iconFileIds;
    ASSERT(iconFileIdFirst);
    for (unsigned i = 0; i < count; ++i)
        s_iconTextureCache->Preload(iconFileIds[i]);
}

void GmCtlSkImageCacheRelease() {
    ASSERT(s_iconTextureCacheReferenceCount);
    if (--s_iconTextureCacheReferenceCount)
        return;
    // The destructor asserts that each icon's count is zero, so icon references must be gone
    // before the last cache reference is.
    delete s_iconTextureCache;
    s_iconTextureCache = nullptr;
}

void GmCtlSkImageCacheTrim() {
    ASSERT(s_iconTextureCache);
    s_iconTextureCache->Trim(TRIM_ENTRIES);
}

void GmApiSkImageCachePreload(unsigned count, const u32 *iconFileIds) {
    GmCtlSkImageCachePreload(count, iconFileIds);
}

void GmApiSkImageCacheRelease() {
    GmCtlSkImageCacheRelease();
}

GmCtlTextureCache *GmCtlSkImageCacheGet() {
    return s_iconTextureCache;
}

u32 GmCtlSkImageCacheGetRefsForTest() {
    return s_iconTextureCacheReferenceCount;
}
