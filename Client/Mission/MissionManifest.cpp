// Manifest phases, the request of a completed manifest with its priority rules, the completion
// answers and the mission-version cache in archive file 5.
#include "Client/Mission/MissionManifest.h"

#include <cstring>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

static_assert(sizeof(MissionVersionCache::missionMask) == MISSION_MASK_BYTES);
// One bit per mission: the mask's 112 bytes give 896 bits, which must cover every id below
// MISSION_NONE.
static_assert(MISSION_MASK_BYTES * 8 >= MISSION_NONE);

namespace {

constexpr u32 MSG_MAP_FILES_READY = 0x87;
constexpr u32 MSG_MISSION_MASK = 0x91;
constexpr u32 MSG_MISSION_CHECK = 0x92;
constexpr u32 MSG_TEXT_LANGUAGE = 0x93;
constexpr u32 MSG_SECOND_LANGUAGE = 0x94;
constexpr u32 LANGUAGE_MAX = 10;

// Download flags, priority (higher pre-empts lower) and completion list of each manifest type.
struct ManifestType {
    u32 flags;
    u32 priority;
    int completionList;  // -1 none, 0 first, 1 second
};
// The index is the type the server sends. Type 3, the background check, has the lowest priority
// and gives way to the others, while types 0 and 2 share the highest and do not pre-empt each
// other.
const ManifestType s_types[MANIFEST_TYPES] = {
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_TRACKED, 3, 1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_URGENT, 2, 1},
    {DOWNLOAD_FLAG_CANCELABLE, 3, -1},
    {DOWNLOAD_FLAG_CANCELABLE | DOWNLOAD_FLAG_LOW_PRIORITY, 1, 0},
};

const MissionManifestProcs s_defaultProcs = {
    DownloadRequest, DownloadWhenDone, DownloadCancelWhenDone, DownloadCancelAll, DownloadIsLoadingScreenActive,
    nullptr,         nullptr,
};
// The calls out of this module go through this copy, so replacing an entry takes effect at the
// next call.
MissionManifestProcs s_procs = s_defaultProcs;

// The chunks of the cache file.
enum : u32 { CHUNK_HEADER = 0, CHUNK_MASK = 1, CHUNK_VERSIONS = 2 };
constexpr unsigned VERSIONS_BYTES = 4 * MISSION_NONE;

// Goes through memcpy because the position inside a buffer need not be aligned for a u32.
u32 LoadU32(const u8 *p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// Also closes the phase: further data is refused until a new phase message opens one.
void EmptyBuffers(MissionManifestState *m) {
    m->buffers[0].clear();
    m->buffers[1].clear();
    m->phase = MANIFEST_PHASE_NONE;
}

// A malformed manifest: logged and forgotten; the caller refuses the connection.
BOOL Refuse(MissionManifestState *m, const char *why) {
    LogMsg(LOG_TYPE_ERROR, "Manifest refused: %s", why);
    EmptyBuffers(m);
    return FALSE;
}

void Send(const u32 *record, unsigned bytes) {
    WorldSend(record, bytes);
}

// Finds the send table's entry by the message id in its first command word; WorldMsgWriter needs
// it to lay out the record.
const MsgSendEntry *SendEntry(u32 id) {
    unsigned count;
    const MsgSendEntry *table = MissionMsgGetSendTable(&count);
    for (unsigned i = 0; i < count; ++i)
        if (table[i].cmds[0] == id)
            return &table[i];
    ASSERT(!"send entry missing");
    return nullptr;
}

// ---- the cache -----------------------------------------------------------------------------------

BOOL ReadCacheFile(MissionVersionCache *cache) {
    // A missing archive or file returns without the log line below, as on a first start.
    if (!FileHasDefaultArchive() || !FileExists(nullptr, MISSION_VERSION_FILE_ID, 0))
        return FALSE;
    HFile file = FileOpenArchiveFile(MISSION_VERSION_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file)
        return FALSE;
    unsigned size = 0;
    const void *data = FileRead(file, &size);
    BOOL ok = FALSE;
    if (data && RiffGetType(size, data) == MISSION_VERSION_FILE_TYPE) {
        if (HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, size, data)) {
            unsigned headerBytes = 0, maskBytes = 0, versionBytes = 0;
            const u8 *header = (const u8 *)RiffChunkRead(riff, CHUNK_HEADER, &headerBytes);
            const u8 *mask = (const u8 *)RiffChunkRead(riff, CHUNK_MASK, &maskBytes);
            const u8 *versions = (const u8 *)RiffChunkRead(riff, CHUNK_VERSIONS, &versionBytes);
            // The sizes are tested first: && stops at a header of the wrong size, so the count at
            // offset 8 is read only when all 12 bytes are there. A file written for a different
            // number of missions is rejected here.
            ok = headerBytes == MISSION_VERSION_HEADER_BYTES && LoadU32(header + 8) == MISSION_NONE &&
                 maskBytes == MISSION_MASK_BYTES && versionBytes == VERSIONS_BYTES;
            // The cache is touched only after all three chunks have passed, so a bad file leaves
            // it empty rather than half filled.
            if (ok) {
                std::memcpy(&cache->maskTime, header, 8);
                std::memcpy(cache->missionMask, mask, MISSION_MASK_BYTES);
                for (unsigned m = 0; m < MISSION_NONE; ++m)
                    cache->versions[m] = LoadU32(versions + 4 * m);
            }
            // Cleanup runs in reverse order: chunks, container, file data, file. The container was
            // opened in place on the data, so it must be closed before that data is released.
            if (header)
                RiffChunkRelease(riff, CHUNK_HEADER);
            if (mask)
                RiffChunkRelease(riff, CHUNK_MASK);
            if (versions)
                RiffChunkRelease(riff, CHUNK_VERSIONS);
            HandleClose(riff);
        }
    }
    if (data)
        FileReleaseData(file, data);
    HandleClose(file);
    if (!ok)
        LogMsg(LOG_TYPE_ERROR, "Mission-version cache not valid; starting an empty one");
    return ok;
}

void LoadCache(MissionVersionCache *cache) {
    // Loading happens once; later calls return here. That is why the functions using the cache can
    // call this first without losing unsaved changes.
    if (cache->flags & MISSION_VERSIONS_LOADED)
        return;
    *cache = MissionVersionCache{};
    const u64 now = TimeGetFileTime();
    if (ReadCacheFile(cache)) {
        // A mask from the future is as stale as an old one.
        if (now < cache->maskTime || now - cache->maskTime > MISSION_MASK_MAX_AGE) {
            // Only the mask is cleared. The versions stay, so a mission whose version still
            // matches the server's can be marked again without a download.
            std::memset(cache->missionMask, 0, MISSION_MASK_BYTES);
            cache->maskTime = now;
            // Marked dirty so that the cleared mask and its new date reach the file at the next
            // WriteCache.
            cache->flags = MISSION_VERSIONS_DIRTY;
        } else {
            cache->flags = 0;
        }
    } else {
        // An empty mask is current: dated 0 it would be thrown away at every later load.
        cache->maskTime = now;
    }
    cache->flags |= MISSION_VERSIONS_LOADED;
}

void WriteCache(MissionVersionCache *cache) {
    // Both flags are required: a cache that was never loaded must not overwrite the file, and an
    // unchanged one need not.
    if ((cache->flags & (MISSION_VERSIONS_LOADED | MISSION_VERSIONS_DIRTY)) !=
        (MISSION_VERSIONS_LOADED | MISSION_VERSIONS_DIRTY))
        return;
    // Cleared before the attempt, so a cache that cannot be written stays in memory and is not
    // tried again until its next change.
    cache->flags &= ~MISSION_VERSIONS_DIRTY;
    if (!FileHasDefaultArchive())
        return;
    HRiff riff = RiffCreate(MISSION_VERSION_FILE_TYPE);
    TArray<u8> *chunk = RiffChunkWriteBegin(riff, CHUNK_HEADER);
    // The layout ReadCacheFile expects: 8 bytes of mask time, then the 4-byte mission count, 12 in
    // all.
    chunk->SetCount(MISSION_VERSION_HEADER_BYTES);
    std::memcpy(chunk->Ptr(), &cache->maskTime, 8);
    const u32 count = MISSION_NONE;
    std::memcpy(chunk->Ptr() + 8, &count, 4);
    RiffChunkWriteEnd(riff, CHUNK_HEADER);
    chunk = RiffChunkWriteBegin(riff, CHUNK_MASK);
    chunk->SetCount(MISSION_MASK_BYTES);
    std::memcpy(chunk->Ptr(), cache->missionMask, MISSION_MASK_BYTES);
    RiffChunkWriteEnd(riff, CHUNK_MASK);
    chunk = RiffChunkWriteBegin(riff, CHUNK_VERSIONS);
    chunk->SetCount(VERSIONS_BYTES);
    std::memcpy(chunk->Ptr(), cache->versions, VERSIONS_BYTES);
    RiffChunkWriteEnd(riff, CHUNK_VERSIONS);
    TArray<u8> image;
    // The file image is built completely in memory before the archive file is opened for writing.
    RiffWrite(riff, &image);
    HandleClose(riff);
    if (HFile file = FileOpenArchiveFile(MISSION_VERSION_FILE_ID, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, image.Ptr(), image.Count());
        HandleClose(file);
    } else {
        LogMsg(LOG_TYPE_ERROR, "Mission-version cache not written: the archive refused the file");
    }
}

// The mission must be below MISSION_NONE. Its bit is found by division: mission 19 is bit 3 (0x08)
// of byte 2. An unchanged bit and version leave the cache as it was, which saves a write.
void MarkVerified(MissionVersionCache *cache, u32 mission, u32 version) {
    ASSERT(mission < MISSION_NONE);
    LoadCache(cache);
    u8 &byte = cache->missionMask[mission / 8];
    const u8 bit = (u8)(1u << (mission % 8));
    if ((byte & bit) && cache->versions[mission] == version)
        return;
    byte |= bit;
    cache->versions[mission] = version;
    cache->flags |= MISSION_VERSIONS_DIRTY;
}

// The next step of the version check: one stale mission, or the mask once none is left.
void SendCheckStep(MissionCliContext *c) {
    // One message per call. The check moves on when a type 3 manifest finishes or the outpost is
    // ready; the mask goes out only when the queue is empty.
    if (c->manifest.recheck.empty()) {
        LoadCache(&c->versions);
        WorldMsgWriter w(SendEntry(MSG_MISSION_MASK));
        w.SetBytes(1, MISSION_MASK_BYTES, c->versions.missionMask);
        WorldSend(w.Record(), w.Bytes());
        return;
    }
    const u32 record[] = {MSG_MISSION_CHECK, c->manifest.recheck.front()};
    // Taken off the queue as it is sent, so the next step asks about the next mission.
    c->manifest.recheck.pop_front();
    Send(record, sizeof(record));
}

// MANIFEST_TYPES as the type means that no request is under way; the priority test and the reset
// both rely on it.
void ForgetRequest(MissionManifestState *m) {
    m->type = MANIFEST_TYPES;
    m->requestedMission = MISSION_NONE;
    m->requestedVersion = 0;
}

// The download callback takes no arguments, so what has finished is read from the request state
// that MissionManifestOnComplete recorded.
void ManifestDone() {
    MissionCliContext *c = MissionCliGetContext();
    MissionManifestState *m = &c->manifest;
    // The background check: the mission is marked, the cache saved, and the next step sent, which
    // may bring the next type 3 manifest. This repeats until the queue is empty.
    if (m->type == 3) {
        if (m->requestedMission < MISSION_NONE)
            MarkVerified(&c->versions, m->requestedMission, m->requestedVersion);
        WriteCache(&c->versions);
        SendCheckStep(c);
    } else if (m->type == 0) {
        // Verification and skill files matter only on a game map; the ready message below goes out
        // for type 0 on other maps too.
        if (c->map == MISSION_MAP_GAME) {
            if (m->requestedMission < MISSION_NONE)
                MarkVerified(&c->versions, m->requestedMission, m->requestedVersion);
            WriteCache(&c->versions);
            if (!m->skillArtFiles.empty()) {
                const WorldSkillFiles files = {(u32)m->skillArtFiles.size(), m->skillArtFiles.data()};
                WorldUiPost(UI_MSG_MANIFEST_SKILL_FILES, &files);
                // Emptied once posted, so the next manifest does not announce the same files
                // again.
                m->skillArtFiles.clear();
            }
        }
        const u32 record[] = {MSG_MAP_FILES_READY};
        Send(record, sizeof(record));
    }
    // Comes last because the code above still needs the type, mission and version.
    ForgetRequest(m);
}

// The callback is withdrawn before the downloads are cancelled, so that ManifestDone cannot run
// for files that never arrived.
void CancelRequest(MissionManifestState *m) {
    s_procs.downloadCancelWhenDone(ManifestDone);
    s_procs.downloadCancelAll();
    ForgetRequest(m);
}

void SetLanguage(u32 msgId, u32 language) {
    if (language > LANGUAGE_MAX)
        return;
    MissionCliContext *c = MissionCliGetContext();
    if (c->playerFlags & PLAYER_FLAG_CONNECTED) {
        const u32 record[] = {msgId, language};
        Send(record, sizeof(record));
    }
    // Missions verified for the old language must be checked again.
    MissionVersionCache *cache = &c->versions;
    LoadCache(cache);
    // The versions are kept and only their verified bits go. The empty mask is dated now, so the
    // next load does not find it too old.
    std::memset(cache->missionMask, 0, MISSION_MASK_BYTES);
    cache->maskTime = TimeGetFileTime();
    cache->flags |= MISSION_VERSIONS_DIRTY;
    WriteCache(cache);
}

}  // namespace

// ---- decoding --------------------------------------------------------------------------------------

BOOL ManifestDecode(const u8 *data, size_t bytes, std::vector<u32> *ids) {
    ids->clear();
    if (bytes == 0)
        return TRUE;
    if (bytes < 2)
        return FALSE;
    // The count is little-endian. It decides whether there are ids at all and how much to reserve;
    // the list itself runs to the end of the buffer.
    const unsigned count = data[0] | (unsigned)data[1] << 8;
    if (count == 0)
        return TRUE;
    const u8 *p = data + 2;
    const u8 *term = data + bytes;
    if (term - p < 4)
        return FALSE;
    u32 id = LoadU32(p);
    p += 4;
    ids->reserve(count);
    ids->push_back(id);
    // Each code adds a step to the previous id. The bytes 03 00, 64 00 00 00, 04, FE 0A 00 give
    // 100, then 100 + 4 + 1 = 105, then 105 + 10 + 255 = 370.
    while (p < term) {
        const u8 code = *p++;
        if (code < 254) {
            // The added 1 lets code 0 mean the very next id, so one byte covers steps of 1 to 254.
            id += code + 1u;
        } else if (code == 254) {
            if (term - p < 2) {
                ids->clear();
                return FALSE;
            }
            // Starts where the one-byte form ends: an operand of 0 is a step of 255, the largest
            // is 65790.
            id += (p[0] | (u32)p[1] << 8) + 255u;
            p += 2;
        } else {
            if (term - p < 4) {
                ids->clear();
                return FALSE;
            }
            // The full 32-bit step is added without an offset.
            id += LoadU32(p);
            p += 4;
        }
        ids->push_back(id);
    }
    return TRUE;
}

// ---- the server's messages -------------------------------------------------------------------------

BOOL MissionManifestOnPhase(u32 phase) {
    MissionManifestState *m = &MissionCliGetContext()->manifest;
    if (phase >= MANIFEST_PHASE_NONE)
        return Refuse(m, "phase out of range");
    // Opening a phase again discards what it had collected; the other phase's buffer is left
    // alone.
    m->buffers[phase].clear();
    m->phase = phase;
    return TRUE;
}

BOOL MissionManifestOnData(const u8 *data, unsigned bytes) {
    MissionManifestState *m = &MissionCliGetContext()->manifest;
    if (m->phase >= MANIFEST_PHASE_NONE)
        return Refuse(m, "data with no phase open");
    std::vector<u8> &buffer = m->buffers[m->phase];
    // Compares with the space left, which cannot go below zero because the buffer never passes the
    // limit. With 4194000 of 4194304 bytes held, 304 more are accepted and 305 refused.
    if (bytes > MANIFEST_MAX_BUFFER_BYTES - buffer.size())
        return Refuse(m, "phase buffer too large");
    buffer.insert(buffer.end(), data, data + bytes);
    return TRUE;
}

BOOL MissionManifestOnComplete(u32 type, u32 mission, u32 version) {
    MissionCliContext *c = MissionCliGetContext();
    MissionManifestState *m = &c->manifest;
    if (c->map >= MISSION_MAPS)
        return Refuse(m, "no map known");
    if (type >= MANIFEST_TYPES)
        return Refuse(m, "type out of range");
    if (mission >= MISSION_NONE)
        return Refuse(m, "mission out of range");
    const ManifestType &info = s_types[type];
    // A low-priority manifest is dropped while a loading screen is up. TRUE is returned because it
    // is not malformed, and the connection must stay.
    if ((info.flags & DOWNLOAD_FLAG_LOW_PRIORITY) && s_procs.downloadIsLoadingScreenActive()) {
        EmptyBuffers(m);
        return TRUE;
    }
    BOOL preempt = FALSE;
    if (m->type != MANIFEST_TYPES) {
        const u32 running = s_types[m->type].priority;
        // With type 0 running (3), an arriving type 3 (1) is dropped. With type 3 running, an
        // arriving type 1 (2) pre-empts it. Equal priority goes ahead without a cancel.
        if (info.priority < running) {
            EmptyBuffers(m);
            return TRUE;
        }
        preempt = info.priority > running;
    }
    // Both lists are decoded before anything is cancelled, so a malformed manifest does not stop
    // the download under way.
    std::vector<u32> files, composites;
    if (!ManifestDecode(m->buffers[MANIFEST_PHASE_FILE].data(), m->buffers[MANIFEST_PHASE_FILE].size(), &files))
        return Refuse(m, "file list malformed");
    if (!ManifestDecode(m->buffers[MANIFEST_PHASE_COMPOSITE].data(), m->buffers[MANIFEST_PHASE_COMPOSITE].size(),
                        &composites))
        return Refuse(m, "composite list malformed");
    if (preempt)
        CancelRequest(m);

    // Composites are turned into file ids by the composite client and added behind the decoded
    // files. While its entries are empty, only the decoded files are requested.
    TArray<u32> extra;
    if (type == 0 && c->map == MISSION_MAP_OUTPOST && s_procs.compositeGetAllFiles)
        s_procs.compositeGetAllFiles(&extra);
    if (s_procs.compositeGetManifestFiles && !composites.empty())
        s_procs.compositeGetManifestFiles((unsigned)composites.size(), composites.data(), &extra);
    files.insert(files.end(), extra.begin(), extra.end());

    // Remembers which of the files are skill art; ManifestDone posts them once they have been
    // downloaded.
    if (c->map == MISSION_MAP_GAME && type != 2)
        for (u32 file : files)
            if (c->skillFiles.Contains(file))
                m->skillArtFiles.push_back(file);

    // The request is recorded before the download is started and its callback registered, since
    // ManifestDone reads these fields.
    m->requestedVersion = version;
    m->requestedMission = mission;
    m->type = type;
    EmptyBuffers(m);
    s_procs.downloadRequest((unsigned)files.size(), files.data(), info.flags);
    // A type with list -1 registers no callback, so ManifestDone does not run for it.
    if (info.completionList >= 0)
        s_procs.downloadWhenDone(ManifestDone, info.completionList);
    return TRUE;
}

void MissionManifestOnVersionCheck(unsigned count, const u32 *missions, const u32 *versions) {
    MissionCliContext *c = MissionCliGetContext();
    LoadCache(&c->versions);
    for (unsigned i = 0; i < count; ++i) {
        if (missions[i] >= MISSION_NONE) {
            LogMsg(LOG_TYPE_ERROR, "Version check: mission %u out of range, skipped", missions[i]);
            continue;
        }
        // With version 7 cached, a 7 from the server marks the mission as verified without a
        // download, and an 8 puts it in the queue to be asked for.
        if (c->versions.versions[missions[i]] == versions[i])
            MarkVerified(&c->versions, missions[i], versions[i]);
        else
            c->manifest.recheck.push_back(missions[i]);
    }
    // Saved once after the loop rather than for each mission; then the first step of the check is
    // sent.
    WriteCache(&c->versions);
    SendCheckStep(c);
}

void MissionManifestOnOutpostReady() {
    MissionCliContext *c = MissionCliGetContext();
    if (c->map != MISSION_MAP_OUTPOST || (c->playerFlags & PLAYER_FLAG_OBSERVER))
        return;
    SendCheckStep(c);
}

// ---- lifecycle ---------------------------------------------------------------------------------------

void MissionManifestReset(MissionCliContext *c) {
    MissionManifestState *m = &c->manifest;
    // Cancelled while the type still tells that a request is running; ForgetRequest would erase
    // that.
    if (m->type != MANIFEST_TYPES)
        CancelRequest(m);
    ForgetRequest(m);
    EmptyBuffers(m);
    m->recheck.clear();
    m->skillArtFiles.clear();
    WriteCache(&c->versions);
    // Written first, then dropped. The loaded flag goes with it, so the next use reads the file
    // again.
    c->versions = MissionVersionCache{};
}

// Each skill adds two icon files. MissionManifestOnComplete looks them up in this set, so it must
// be filled before a game map's manifest completes.
void MissionManifestOnConnect() {
    CIdCache &set = MissionCliGetContext()->skillFiles;
    set.Clear();
    for (unsigned skill = 0; skill < SKILLS; ++skill) {
        const SkillConst *record = ConstSkillGet(skill);
        set.Add(record->iconFile);
        set.Add(record->iconFileAlt);
    }
}

void MissionCliSetTextLanguage(u32 language) {
    SetLanguage(MSG_TEXT_LANGUAGE, language);
}

void MissionCliSetSecondLanguage(u32 language) {
    SetLanguage(MSG_SECOND_LANGUAGE, language);
}

// The version is returned even when the verified bit is not set, so a cached version alone does
// not mean the mission is complete. An id past the table gives version 0 and FALSE.
BOOL MissionManifestIsVerified(u32 mission, u32 *version) {
    MissionVersionCache *cache = &MissionCliGetContext()->versions;
    LoadCache(cache);
    if (mission >= MISSION_NONE) {
        *version = 0;
        return FALSE;
    }
    *version = cache->versions[mission];
    return (cache->missionMask[mission / 8] >> (mission % 8)) & 1;
}

void MissionManifestSetProcs(const MissionManifestProcs *procs) {
    if (!procs) {
        s_procs = s_defaultProcs;
        return;
    }
// Copies one entry only when the caller filled it in, so a partial table changes just those calls.
#define MANIFEST_KEEP(name) \
    if (procs->name)        \
        s_procs.name = procs->name;
    MANIFEST_KEEP(downloadRequest);
    MANIFEST_KEEP(downloadWhenDone);
    MANIFEST_KEEP(downloadCancelWhenDone);
    MANIFEST_KEEP(downloadCancelAll);
    MANIFEST_KEEP(downloadIsLoadingScreenActive);
    MANIFEST_KEEP(compositeGetAllFiles);
    MANIFEST_KEEP(compositeGetManifestFiles);
#undef MANIFEST_KEEP
}
