// The path-based file api over the file layer: handles, pseudo-paths and the default archive.
#include "Base/File/File.h"

#include <stdlib.h>

#include <atomic>
#include <mutex>
#include <unordered_set>

#include "Base/Os/Mem.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

// Turns a path or file id into a handle and forwards reads, writes and queries to the archive or
// plain-file layer. Opening picks the route: a path that decodes as an archive file id goes to the
// default archive, while another path is made full and opened as a disk file. Either result is
// wrapped in a CFile, which keeps the open flags and counts the buffers still locked. A default
// archive must be set before a call that passes a null archive, and data from a read must be
// released before the CFile ends.
static constexpr u32 FILE_HANDLE_KEY = HandleKey("file");
// Units of a pseudo-path carry this many values each, from 0x100 up.
static constexpr u32 PATH_UNIT_RANGE = 65280;

// ---- pseudo-paths --------------------------------------------------------------------------------

void FileMakeArchivePath(u32 fileId, unsigned stream, char16_t path[4]) {
    ASSERT(fileId);
    ASSERT(fileId <= FILE_MAX_PATH_ID);
    ASSERT(stream <= 0xFF);
    ASSERT(path);
    // The id less one is split into two base-65280 digits, each raised by 0x100 so that no unit is
    // a terminator or an ASCII character. Id 65281 leaves 65280, which gives the units 0x100 and
    // 0x101.
    path[0] = (char16_t)((fileId - 1) % PATH_UNIT_RANGE + 0x100);
    path[1] = (char16_t)((fileId - 1) / PATH_UNIT_RANGE + 0x100);
    if (stream) {
        // The 0x100 bit keeps the unit nonzero and is masked off when decoding: stream 5 becomes
        // 0x105. Stream 0 is expressed by leaving the unit out.
        path[2] = (char16_t)(stream | 0x100);
        path[3] = 0;
    } else {
        path[2] = 0;
    }
}

void FileMakeArchivePath(u32 fileId, char16_t path[3]) {
    ASSERT(fileId);
    ASSERT(fileId <= FILE_MAX_PATH_ID);
    ASSERT(path);
    path[0] = (char16_t)((fileId - 1) % PATH_UNIT_RANGE + 0x100);
    path[1] = (char16_t)((fileId - 1) / PATH_UNIT_RANGE + 0x100);
    path[2] = 0;
}

// Returns 0 when the path is not a pseudo-path, and then leaves *stream unset. Real ids start at
// 1, so the two cases cannot be confused.
u32 ExtractArchiveFileId(const char16_t *data, unsigned *stream) {
    ASSERT(data);
    // The tests run left to right and stop at a terminator, so a short string is not read past its
    // end.
    if (data[0] < 0x100 || data[1] < 0x100)
        return 0;
    if (data[2] && (data[2] < 0x100 || data[3]))
        return 0;
    if (stream)
        *stream = data[2] & 0xFF;
    // The constant takes off both 0x100 offsets and adds the one back: 256 * 65280 + 256 - 1.
    // Units 0x100 and 0x101 give 256 + 257 * 65280 - 16711935 = 65281.
    return (u32)data[0] + (u32)data[1] * PATH_UNIT_RANGE - 0xFF00FF;
}

// A pseudo-path is shown as its file id in hexadecimal because its units are not readable text;
// the stream number is dropped.
void FileDisplayNameInit(char16_t *dst, unsigned dstChars, const char16_t *path) {
    ASSERT(dst && dstChars && path);
    if (u32 fileId = ExtractArchiveFileId(path, nullptr))
        StrPrintf(dst, dstChars, u"%#08x", fileId);
    else
        StrCopy(dst, path, dstChars);
}

// ---- file objects --------------------------------------------------------------------------------

namespace {

// The object behind an HFile or HArchive: exactly one of the archive and the disk file is set.
class CFile final : public CRefObj {
public:
    ~CFile() override;

    const void *Read(unsigned *bytes);
    void ReleaseData(const void *data);
    void Write(const void *buffer, unsigned bytes);
    BOOL IsReady();
    u64 GetTime();
    void SetAsDefault();

    CExeArchive *m_archive = nullptr;
    CExeStandalone *m_standalone = nullptr;
    u32 m_fileId = 0;  // an archive stream's file id; 0 for an archive or a disk file
    u8 stream = 0;
    unsigned m_flags = 0;
    CExeStream *opened = nullptr;  // the stream the layer holds open for us
    // Reads add one and ReleaseData takes one off, so the destructor can assert that no buffer is
    // still locked.
    unsigned m_lockCount = 0;      // buffers read and not yet released
};

}  // namespace

// Set and cleared only on a thread without an event context; read from any thread.
static std::atomic<CFile *> s_defaultArchive;

CFile::~CFile() {
    ASSERT(!m_lockCount);
    // The default archive is a bare pointer to this object, so it must be cleared here or later
    // null-archive calls would use a dead object.
    if (s_defaultArchive.load() == this) {
        ASSERT(PropIsDefault());
        s_defaultArchive.store(nullptr);
    }
    if (m_archive) {
        // A stream object gives back what ExeArchiveStreamOpen and later writes recorded in
        // opened; an archive object gives back its one reference from ExeArchiveOpen.
        if (m_fileId)
            ExeArchiveStreamClose(m_archive, m_fileId, stream, &opened);
        else
            ExeArchiveClose(m_archive);
    } else {
        ASSERT(m_standalone);
        ExeStandaloneClose(m_standalone);
    }
}

const void *CFile::Read(unsigned *bytes) {
    ASSERT((m_archive != NULL) != (m_standalone != NULL));
    ASSERT(m_flags & FILE_OPEN_READ);
    ++m_lockCount;
    if (m_archive) {
        // An object for a whole archive has id 0 and no content of its own, so only stream objects
        // can be read.
        ASSERT(m_fileId);
        return ExeArchiveStreamRead(m_archive, m_fileId, stream, bytes);
    }
    return ExeStandaloneRead(m_standalone, bytes);
}

void CFile::ReleaseData(const void *data) {
    ASSERT(m_flags & FILE_OPEN_READ);
    ASSERT(m_lockCount);
    --m_lockCount;
    ExeBufferRelease(data);
}

void CFile::Write(const void *buffer, unsigned bytes) {
    ASSERT(buffer);
    ASSERT(m_flags & FILE_OPEN_WRITE);
    if (m_archive) {
        ASSERT(m_fileId);
        // The address of opened is passed because a write-only open holds no stream yet; the layer
        // can record it here for the destructor to close.
        ExeArchiveStreamWrite(m_archive, m_fileId, stream, buffer, bytes, 0, &opened);
    } else {
        // With FILE_OPEN_ORDERED, growing a 100-byte file to 150 bytes queues bytes 100 to 149,
        // then a flush, then bytes 0 to 99.
        ExeStandaloneWrite(m_standalone, buffer, bytes, (m_flags & FILE_OPEN_ORDERED) != 0);
    }
}

BOOL CFile::IsReady() {
    if (m_archive)
        return ExeArchiveStreamIsReady(m_archive, m_fileId, stream);
    return ExeStandaloneIsReady(m_standalone);
}

// For an archive stream this is the time of the whole archive file, not of the stream.
u64 CFile::GetTime() {
    return m_archive ? ExeArchiveGetTime(m_archive) : ExeStandaloneGetTime(m_standalone);
}

// Takes no reference: the default lasts only as long as this object does.
void CFile::SetAsDefault() {
    ASSERT(m_archive);
    ASSERT(!m_fileId);
    ASSERT(PropIsDefault());
    s_defaultArchive.store(this);
}

BOOL FileHasDefaultArchive() {
    return s_defaultArchive.load() != nullptr;
}

// HFile and HArchive share one key and one class, so this lookup does not tell them apart; callers
// that need a particular kind assert it themselves.
static CFile *GetFile(HHandle handle) {
    return static_cast<CFile *>(HandleGetObject(handle, FILE_HANDLE_KEY));
}

// The archive object of an archive argument, the default archive for NULL.
static CFile *GetArchive(HArchive archive) {
    CFile *archivePtr = archive ? GetFile((HHandle)archive) : s_defaultArchive.load();
    ASSERT(archivePtr);
    return archivePtr;
}

// Callers of this api may pass a null error, and on success their variable is left untouched.
static void SetError(int *error, int code) {
    if (error)
        *error = code;
}

// ---- opening -------------------------------------------------------------------------------------

// With VY_FILE_TRACE set, the first read of each archive stream is logged, and its first miss,
// so that a run can list the content it asked for (the end-to-end tools record it).
static void TraceRead(u32 fileId, unsigned stream, unsigned flags, bool found) {
    // The environment is looked up once, on the first call, so setting the variable later has no
    // effect.
    static const bool s_trace = getenv("VY_FILE_TRACE") != nullptr;
    if (!s_trace || !(flags & FILE_OPEN_READ))
        return;
    static std::mutex s_lock;
    static std::unordered_set<u64> s_seen;
    {
        std::lock_guard<std::mutex> hold(s_lock);
        // The stream fills bits 1 to 8 and found is bit 0, so a hit and a miss are logged
        // separately: id 3, stream 2 gives 1541 when found and 1540 when missing. The archive is
        // not part of the key.
        if (!s_seen.insert(u64(fileId) << 9 | stream << 1 | (found ? 1 : 0)).second)
            return;
    }
    LogMsg(LOG_TYPE_DEBUG, "File: read %#08x.%u%s", fileId, stream, found ? "" : " missing from the archive");
}

static HFile OpenArchiveStream(CFile &source, u32 fileId, unsigned stream, unsigned flags, int *error) {
    ASSERT(source.m_archive);
    ASSERT(!source.m_fileId);
    ASSERT(fileId);
    ASSERT(stream <= 0xFF);
    // A stream may not ask for more access than its archive was opened with, so writing through a
    // read-only archive handle asserts.
    ASSERT(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags));
    CExeStream *opened = nullptr;
    if (!ExeArchiveStreamOpen(source.m_archive, fileId, stream, flags, &opened)) {
        TraceRead(fileId, stream, flags, false);
        SetError(error, FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    TraceRead(fileId, stream, flags, true);
    CFile *file = new CFile;
    file->m_archive = source.m_archive;
    file->m_fileId = fileId;
    file->stream = (u8)stream;
    file->m_flags = flags;
    file->opened = opened;
    return HandleCreate<HFile>(file, "HFile", FILE_HANDLE_KEY);
}

// The full path of a disk path; FALSE (error 3) when it cannot be made.
static BOOL MakeFullPath(const char16_t *path, char16_t full[OS_MAX_PATH], int *error) {
    if (PathFromString(full, path, OS_MAX_PATH))
        return TRUE;
    SetError(error, FILE_ERROR_PATH);
    return FALSE;
}

HFile FileOpen(const char16_t *path, unsigned flags, int *error) {
    ASSERT(path);
    unsigned stream;
    if (u32 fileId = ExtractArchiveFileId(path, &stream)) {
        // Archive names come from content: without an archive they name nothing.
        if (!s_defaultArchive.load()) {
            SetError(error, FILE_ERROR_NO_ARCHIVE);
            return nullptr;
        }
        return OpenArchiveStream(*GetArchive(nullptr), fileId, stream, flags, error);
    }
    char16_t full[OS_MAX_PATH];
    if (!MakeFullPath(path, full, error))
        return nullptr;
    // The layer asserts a non-null error pointer, so a local takes the code and SetError passes it
    // on if the caller wants it.
    int code = FILE_SUCCESS;
    CExeStandalone *standalone = ExeStandaloneOpen(full, flags, &code);
    if (!standalone) {
        SetError(error, code);
        return nullptr;
    }
    // Opens of the same path share one CExeStandalone, but each gets its own CFile with its own
    // flags and lock count.
    CFile *file = new CFile;
    file->m_standalone = standalone;
    file->m_flags = flags;
    return HandleCreate<HFile>(file, "HFile", FILE_HANDLE_KEY);
}

// Unlike FileOpen, which reports FILE_ERROR_NO_ARCHIVE, this asserts when no default archive is
// set.
HFile FileOpenArchiveFile(u32 fileId, unsigned flags, int *error) {
    return OpenArchiveStream(*GetArchive(nullptr), fileId, 0, flags, error);
}

HFile FileOpenArchiveStream(HArchive archive, u32 fileId, unsigned stream, unsigned flags, int *error) {
    return OpenArchiveStream(*GetArchive(archive), fileId, stream, flags, error);
}

HArchive FileOpenArchive(const char16_t *path, unsigned flags, int *error, ExeArchiveProgressFn progressFn) {
    ASSERT(path);
    ASSERT(!ExtractArchiveFileId(path, 0));
    char16_t full[OS_MAX_PATH];
    if (!MakeFullPath(path, full, error))
        return nullptr;
    int code = FILE_SUCCESS;
    CExeArchive *exeArchive = ExeArchiveOpen(full, flags, &code, progressFn);
    if (!exeArchive) {
        SetError(error, code);
        return nullptr;
    }
    CFile *file = new CFile;
    file->m_archive = exeArchive;
    // The layer always opens archives for reading.
    file->m_flags = flags | FILE_OPEN_READ;
    return HandleCreate<HArchive>(file, "HArchive", FILE_HANDLE_KEY);
}

void FileSetDefaultArchive(HArchive archive) {
    CFile *archivePtr = GetFile((HHandle)archive);
    ASSERT(archivePtr);
    archivePtr->SetAsDefault();
}

// ---- content -------------------------------------------------------------------------------------

const void *FileRead(HFile file, unsigned *bytes) {
    ASSERT(bytes);
    CFile *filePtr = GetFile((HHandle)file);
    ASSERT(filePtr);
    // May wait for loading to finish. Each read needs one FileReleaseData through the same handle,
    // even when *bytes comes back 0, because the lock is counted there.
    return filePtr->Read(bytes);
}

const char16_t *FileReadText(HFile file, unsigned *bytes) {
    const void *data = FileRead(file, bytes);
    // The input size is passed by value before *bytes receives the text's size. If the text is a
    // new buffer the input has already been released, so the caller still owes one release, for
    // the returned pointer.
    return ExeTextFromBuffer(data, *bytes, bytes);
}

void FileReleaseData(HFile file, const void *data) {
    CFile *filePtr = GetFile((HHandle)file);
    ASSERT(filePtr);
    filePtr->ReleaseData(data);
}

void FileWrite(HFile file, const void *buffer, unsigned bytes) {
    CFile *filePtr = GetFile((HHandle)file);
    ASSERT(filePtr);
    filePtr->Write(buffer, bytes);
}

// For plain files only. Blocks until the queue shared by all openers of the path is empty and a
// final flush has completed.
BOOL FileFlush(HFile file) {
    CFile *filePtr = GetFile((HHandle)file);
    ASSERT(filePtr);
    ASSERT(filePtr->m_standalone);
    ASSERT(filePtr->m_flags & FILE_OPEN_WRITE);
    return ExeStandaloneFlush(filePtr->m_standalone);
}

BOOL FileIsReady(HFile file) {
    CFile *filePtr = GetFile((HHandle)file);
    ASSERT(filePtr);
    return filePtr->IsReady();
}

u64 FileGetTime(HFile file) {
    CFile *filePtr = GetFile((HHandle)file);
    ASSERT(filePtr);
    return filePtr->GetTime();
}

u64 FileGetTime(HArchive archive) {
    CFile *filePtr = GetFile((HHandle)archive);
    ASSERT(filePtr);
    return filePtr->GetTime();
}

// For a stream handle this gives the whole archive's object. No reference is added for the caller.
CExeFile *FileGetImpl(HFile file) {
    CFile *archivePtr = GetFile((HHandle)file);
    ASSERT(archivePtr);
    return archivePtr->m_archive ? (CExeFile *)archivePtr->m_archive : (CExeFile *)archivePtr->m_standalone;
}

CExeArchive *FileGetImpl(HArchive archive) {
    CFile *archivePtr = GetFile((HHandle)archive);
    ASSERT(archivePtr);
    ASSERT(archivePtr->m_archive);
    return archivePtr->m_archive;
}

// ---- archive maintenance -------------------------------------------------------------------------

BOOL FileExists(HArchive archive, u32 fileId, unsigned stream) {
    CFile *archivePtr = GetArchive(archive);
    ASSERT(fileId);
    return ExeArchiveHasStream(archivePtr->m_archive, fileId, stream);
}

BOOL FileExistsPath(HArchive archive, const char16_t *path) {
    unsigned stream = 0;
    // A disk path decodes to 0 and trips the assert in FileExists, so only pseudo-paths may be
    // passed.
    u32 fileId = ExtractArchiveFileId(path, &stream);
    return FileExists(archive, fileId, stream);
}

BOOL FileArchiveDelete(HArchive archive, u32 fileId) {
    CFile *archivePtr = GetArchive(archive);
    ASSERT(fileId);
    return ExeArchiveDeleteFile(archivePtr->m_archive, fileId);
}

BOOL FileDelete(const char16_t *path, int *error) {
    ASSERT(path);
    // The stream part of a pseudo-path is ignored, since archive deletion works on the file id.
    if (u32 fileId = ExtractArchiveFileId(path, nullptr)) {
        if (FileArchiveDelete(nullptr, fileId))
            return TRUE;
        SetError(error, FILE_ERROR_NOT_FOUND);
        return FALSE;
    }
    char16_t full[OS_MAX_PATH];
    if (!MakeFullPath(path, full, error))
        return FALSE;
    int code = FILE_SUCCESS;
    if (ExeStandaloneDelete(full, &code))
        return TRUE;
    SetError(error, code);
    return FALSE;
}

BOOL FileArchiveGetLinkRange(HArchive archive, u32 fileId, u32 *lowest, u32 *highest) {
    CFile *archivePtr = GetArchive(archive);
    ASSERT(fileId);
    ASSERT(lowest && highest);
    *lowest = 0;
    *highest = 0;
    // Both outputs are zeroed beforehand, so they hold defined values even if the call fails
    // without setting them.
    return ExeArchiveGetLinkRange(archivePtr->m_archive, fileId, lowest, highest);
}

void FileArchiveSetAutoFlush(HArchive archive, BOOL autoFlush) {
    CFile *archivePtr = GetArchive(archive);
    ExeArchiveSetAutoFlush(archivePtr->m_archive, autoFlush);
}

void FileDisableLeakReports() {
    MemDisableLeakReport();
}
