// What 2D and cube texture data share: file records and their tables, the file load step by
// step, the frame pump's load part, the placeholder, owners and back-end invalidation.
#include <string.h>

#include "Base/Os/Mem.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Loads texture files in steps and keeps the ownership and change state that 2D and cube data
// share. GrTextureFileOpen finds or makes a record in the kind's table, attaches it to the data
// and takes the first LoadStep. While the record stays on the pending list, GrTextureFilePump
// repeats the step until the file is read, decoded and passed to Install. The data owns its record
// and deletes it; the record points back without a counted reference.
constexpr u32 POLL_FRAMES = 10;
// Tested after each file: with 60000 bytes read another file may still load, so a frame can go
// past 65536 by most of that file's size.
constexpr u32 FRAME_BYTES = 0x10000;
int s_syncLoad;   // GrTextureSetSyncFileLoad's count

}  // namespace

// Built on the first call and shared from then on, so callers may copy from it but must not adopt
// or free it.
void **GrTexturePlaceholder() {
    // Both colours 0xFFFF and every index 3: fully transparent.
    static void **s_block = [] {
        Coord2u dims{GR_TEXTURE_PLACEHOLDER_SIDE, GR_TEXTURE_PLACEHOLDER_SIDE};
        void **block = ImgMemAlloc(GR_FORMAT_DXT1, &dims, 1, nullptr);
        memset(block[0], 0xFF, 8);
        return block;
    }();
    return s_block;
}

BOOL GrTextureCheckDimsError(const Coord2u *dims) {
    return dims->x < 4 || dims->y < 4 || !MathIsPow2(dims->x) || !MathIsPow2(dims->y);
}

void GrTextureNoteConversion(unsigned passes, const char16_t *label, u32 destFormat,
                             u32 sourceFormat) {
    if (passes > 1)
        GrPerfNoteConversion(__FILE__, __LINE__, label, destFormat, sourceFormat, 0);
}

// ---- file records --------------------------------------------------------------------------------

CIGrTextureFile::CIGrTextureFile(const char16_t *name, u32 key, u32 stamp, CIGrTextureData *data)
    : m_name(StrDup(name)), m_key(key), m_stamp(stamp), m_data(data) {}

// This can run in the middle of a load, so it closes a file still open and unlinks the record from
// the table and the pending list.
CIGrTextureFile::~CIGrTextureFile() {
    if (m_file)
        HandleClose(m_file);
    m_hashLink.m_linkToFull.Unlink();
    m_hashLink.m_linkToSlot.Unlink();
    m_pendingLink.Unlink();
    MemFree(m_name);
}

GrTextureFileTable::GrTextureFileTable()
    : table(LINK_OFFSET(CIGrTextureFile, m_hashLink)),
      pending(LINK_OFFSET(CIGrTextureFile, m_pendingLink)) {
    table.SetSlotCount(8);
}

// The key separates the two records a file can have, with and without mip levels. Names that
// StrCmpI holds equal need equal StrHash values, or Find misses them.
u32 GrTextureFileHash(const char16_t *name, u32 key) {
    return StrHash(name) ^ key;
}

CIGrTextureFile *GrTextureFileTable::Find(const char16_t *name, u32 key) const {
    return table.FindMatch(GrTextureFileHash(name, key), [&](const CIGrTextureFile *file) {
        return !StrCmpI(file->m_name, name) && file->m_key == key;
    });
}

void GrTextureFileTable::Add(CIGrTextureFile *file) {
    table.Add(file, GrTextureFileHash(file->m_name, file->m_key));
    pending.InsertTail(file);
}

void GrTextureFileTable::Remove(CIGrTextureFile *file) {
    if (InTable(file))
        table.Remove(file);
}

BOOL GrTextureFileTable::InTable(const CIGrTextureFile *file) const {
    return file->m_hashLink.m_linkToFull.IsLinked();
}

BOOL GrTextureFileTable::IsPending(const CIGrTextureFile *file) const {
    return file->m_pendingLink.IsLinked();
}

// Also puts back a record that had left the list, which is how Reload starts a load over.
void GrTextureFileTable::MoveToTail(CIGrTextureFile *file) {
    pending.InsertTail(file);
}

void GrTextureFileTable::LeavePending(CIGrTextureFile *file) {
    file->m_pendingLink.Unlink();
}

// ---- the shared data object ----------------------------------------------------------------------

CIGrTextureFileData::CIGrTextureFileData(u32 flags) : m_flags(GrTextureCompleteFlags(flags)) {}

CIGrTextureFileData::~CIGrTextureFileData() {
    if (m_bits)
        MemFree(m_bits);
    delete m_file;
}

void CIGrTextureFileData::FreeBits() {
    if (m_bits)
        MemFree(m_bits);
    m_bits = nullptr;
}

void CIGrTextureFileData::AddOwner(CIGrTexture *texture, BOOL readOnly) {
    if (!(m_flags & GR_TEXTURE_ENABLE_MODIFICATION))
        ASSERT(!m_ownerCount);
    AddRef();
    ++m_ownerCount;
    if (readOnly) {
        ASSERT(!m_readOnlyTexture);
        m_readOnlyTexture = texture;
    }
}

// Owners are counted apart from references because others, such as the pump, hold the data too.
// OnLastOwnerGone comes before Release, which may destroy this object.
void CIGrTextureFileData::RemoveOwner(CIGrTexture *texture) {
    if (m_readOnlyTexture == texture)
        m_readOnlyTexture = nullptr;
    ASSERT(m_ownerCount);
    if (!--m_ownerCount)
        OnLastOwnerGone();
    Release();
}

void CIGrTextureFileData::ReportInfo(Coord2u *dims, u32 *levels, u32 *flags) {
    if (HasImage()) {
        *dims = m_dims;
        *levels = m_levels;
    } else {
        *dims = {GR_TEXTURE_PLACEHOLDER_SIDE, GR_TEXTURE_PLACEHOLDER_SIDE};
        *levels = 1;
    }
    *flags = m_flags;
}

// Repeated changes give one notice until m_invalidated is cleared, as cube data does in GetInfo.
void CIGrTextureFileData::MarkChanged() {
    if (m_invalidated)
        return;
    m_invalidated = TRUE;
    GrIdRelease(DDI_ID_TEXTURE, m_id);
}

void CIGrTextureFileData::LoadNowIfOpen() {
    if (m_file && m_file->m_file && !m_ready)
        LoadStep(TRUE, nullptr);
}

// m_file must still be set here for the message to name the file. The old bits go first because
// cube SetData asserts that there are none.
void CIGrTextureFileData::ReportLoadError(u32 message) {
    char16_t name[OS_MAX_PATH];
    FileDisplayNameInit(name, OS_MAX_PATH, m_file ? m_file->m_name : u"");
    LogMsg(LOG_TYPE_ERROR, Message(message), name);
    m_valid = FALSE;
    FreeBits();
    InstallPlaceholder();
}

// Goes as far as it can: open, wait until readable, then read, decode and install in one call.
// force skips only the wait. TRUE also covers a file still awaited and one that failed to decode,
// so it does not promise an image.
BOOL CIGrTextureFileData::LoadStep(BOOL force, u32 *bytesRead) {
    CIGrTextureFile *rec = m_file;
    GrTextureFileTable &files = Files();
    if (!files.IsPending(rec))
        return TRUE;
    if (!rec->m_file) {
        rec->m_file = FileOpen(rec->m_name, FILE_OPEN_READ, nullptr);
        if (!rec->m_file) {
            // Archive files may still arrive: they are polled again.
            if (ExtractArchiveFileId(rec->m_name, nullptr))
                return TRUE;
            ReportLoadError(GR_TEXTURE_MSG_NOT_FOUND);
            return FALSE;
        }
        files.MoveToTail(rec);
    }
    if (!force && !FileIsReady(rec->m_file))
        return TRUE;
    unsigned bytes = 0;
    const void *data = FileRead(rec->m_file, &bytes);
    if (bytesRead)
        *bytesRead += bytes;
    void *bits = nullptr;
    u32 format, levels;
    Coord2u dims;
    BOOL result = Decode(bytes, data, &bits, &format, &dims, &levels);
    ASSERT(result == (bits != nullptr));
    FileReleaseData(rec->m_file, data);
    // The file is closed and the record taken off the list before anything is installed, so a
    // nested LoadStep on this data returns at once.
    HandleClose(rec->m_file);
    rec->m_file = nullptr;
    files.LeavePending(rec);
    // GR_TEXTURE_MSGS, one past the last message, stands for no problem. dims are looked at only
    // after a successful decode; 2 x 6 reports too small because that test comes first.
    u32 problem = GR_TEXTURE_MSGS;
    if (!result)
        problem = GR_TEXTURE_MSG_UNRECOGNIZED;
    else if (dims.x < 4 || dims.y < 4)
        problem = GR_TEXTURE_MSG_TOO_SMALL;
    else if (!MathIsPow2(dims.x) || !MathIsPow2(dims.y))
        problem = GR_TEXTURE_MSG_NOT_POW2;
    if (problem != GR_TEXTURE_MSGS) {
        GrImageFree(bits);
        ReportLoadError(problem);
        return TRUE;
    }
    // A reload of data whose copy was kept.
    FreeBits();
    Install((void **)bits, format, &dims, levels);
    return TRUE;
}

// The old bits stay until LoadStep has a result. force completes only a load whose file is already
// open; otherwise the pump opens it.
void CIGrTextureFileData::Reload(BOOL force) {
    ASSERT(m_file);
    m_ready = FALSE;
    Files().MoveToTail(m_file);
    if (force)
        LoadNowIfOpen();
}

// ---- creation from a file and the pump -----------------------------------------------------------

CIGrTexture *GrTextureFileOpen(GrTextureFileTable &files, const char16_t *filename, u32 flags,
                               CIGrTextureFileData *(*make)(u32 flags),
                               void (*found)(CIGrTextureFileData *data, u32 flags)) {
    u32 key = (flags & GR_TEXTURE_NO_MIP_LEVELS) ? 0 : 1;
    CIGrTextureFile *rec = files.Find(filename, key);
    CIGrTextureFileData *data;
    BOOL isNew = rec == nullptr;
    if (rec) {
        data = static_cast<CIGrTextureFileData *>(rec->m_data);
        // Called before the new flags are merged, so found can still compare old with new.
        found(data, flags);
        data->m_flags |= flags;
    } else {
        data = make(flags);
        rec = new CIGrTextureFile(filename, key, files.frame, data);
        files.Add(rec);
    }
    // Held while its first owner is made and the first step runs.
    data->AddRef();
    // Each modifiable open gets a texture object of its own, while read-only opens share one as
    // long as it exists.
    BOOL modifiable = (flags & GR_TEXTURE_ENABLE_MODIFICATION) != 0;
    CIGrTexture *texture = modifiable || !data->m_readOnlyTexture
                               ? IGrTextureNew(data, !modifiable)
                               : data->m_readOnlyTexture;
    texture->AddRef();
    if (isNew) {
        ASSERT(!data->m_file);
        // LoadStep works through m_file, so the record is attached first. If the file is missing,
        // m_file is cleared before the delete, or the data's destructor would delete the record
        // again; a later open of the name then starts afresh.
        data->m_file = rec;
        if (!data->LoadStep(s_syncLoad > 0, nullptr)) {
            data->m_file = nullptr;
            delete rec;
        }
    }
    data->Release();
    return texture;
}

// Calls nest: the first step of a new record is forced while the count is above zero.
int GrTextureSetSyncFileLoad(int enable) {
    return s_syncLoad += enable ? 1 : -1;
}

void GrTextureFilePump(GrTextureFileTable &files) {
    ++files.frame;
    u32 bytes = 0;
    while (CIGrTextureFile *rec = files.pending.Head()) {
        // A record stamped at frame 100 is due again at frame 110, and the unsigned difference
        // stays right when the counter wraps. A head that is not due ends the pass.
        if (files.frame - rec->m_stamp < POLL_FRAMES)
            break;
        // Stamping also ends the loop: if this record comes round to the head again, its age is 0.
        rec->m_stamp = files.frame;
        files.MoveToTail(rec);
        // The load may run queued changes that let go of the data: it is held meanwhile.
        CIGrTextureFileData *data = static_cast<CIGrTextureFileData *>(rec->m_data);
        data->AddRef();
        // A file gone since it was first found: the data keeps its placeholder.
        if (!data->LoadStep(FALSE, &bytes))
            files.LeavePending(rec);
        // rec is not used after this, since the last release destroys the data and its record with
        // it.
        data->Release();
        if (bytes >= FRAME_BYTES)
            break;
    }
}
