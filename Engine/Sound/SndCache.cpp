// The sound data cache. An entry is made on the first play of a file in a play class and lives
// until the trim, a flush or shutdown deletes it; entries nobody uses wait in the LRU list, oldest
// first. Interactive thread only: whole-file decodes run on the decode thread and are only polled.
#include "Engine/Sound/SndCache.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/File/ExeFileLayer.h"
#include "Base/File/File.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndEngine.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

namespace {

// The play flags that make a distinct entry of one file: panned, frequency-scaled, 3-D.
constexpr u32 CLASS_FLAGS = 0x700;
// A volume group this quiet gets no new one-shot effects.
constexpr float QUIET_VOLUME = 0.01f;

// The sum of the m_cacheBytes of all entries. AddBytes and SubtractBytes alone change it, each
// time together with the entry's own count, so an entry that takes its count off before it goes
// leaves no remainder here.
u32 s_cacheBytes;
// Zero until a budget is set; the trim's test then holds even at zero bytes, so every unused entry
// goes.
u32 s_budget;
SndCacheSoundFactory s_soundFactory = SndSoundCreate;

void AddBytes(u32 *entryBytes, u32 bytes) {
    *entryBytes += bytes;
    s_cacheBytes += bytes;
}

// Both counts are unsigned: taking off more than was added would wrap the total to a huge value,
// and the trim would then delete every unused entry.
void SubtractBytes(u32 *entryBytes, u32 bytes) {
    ASSERT(s_cacheBytes >= bytes);
    ASSERT(*entryBytes >= bytes);
    *entryBytes -= bytes;
    s_cacheBytes -= bytes;
}

// The name messages print: the file id of an archive pseudo-path, else the path, its head only
// when it is long, so that the log line keeps the words after it.
void LogNamed(const char *format, const char16_t *name) {
    constexpr unsigned SHOWN_CHARS = 256;
    // Room for 256 characters, three dots and the terminator. The dots overwrite the terminator at
    // index 256 and bring their own.
    char16_t display[SHOWN_CHARS + 4];
    FileDisplayNameInit(display, SHOWN_CHARS + 1, name);
    // A 300-character path that fills all 256 places gets the dots. A name of exactly 256 does
    // not, nor does a long pseudo-path whose file id is shorter than that.
    if (StrLen(display) == SHOWN_CHARS && StrLen(name) > SHOWN_CHARS)
        StrCopy(display + SHOWN_CHARS, u"...", 4);
    LogMsg(LOG_TYPE_ERROR, format, display);
}

// The data of one file in one play class, shared by the sounds in m_sounds. Service drives it:
// Load ends in a device buffer, a script, the streaming flag, or an entry marked invalid or
// dropped, and HandOver then serves the sounds still waiting. After loading, only a streaming
// entry keeps its file and raw data, because OpenStream makes decode tasks on them.
class CSndCacheImp final : public ISndSource {
public:
    CSndCacheImp(const char16_t *name, unsigned nameChars, u32 key, u32 flags);
    ~CSndCacheImp() override;

    void AddSound(ISound *sound) override;
    void RemoveSound(ISound *sound) override;
    void ReleaseStreamBuffer() override;
    const WAVEFORMATEX *GetFormat() override { return &m_format; }
    const char16_t *GetName() override { return m_name.c_str(); }
    u32 GetFlags() override { return m_flags; }
    DevSound CreateVoice() override;
    void OpenStream(HDecodeTask *stream) override;
    BOOL PollStream(HDecodeTask *stream, DevSound *voice) override;
    void Invalidate() override { m_valid = FALSE; }
    void AccountStreamBuffer() override;
    void Tick(u32 ms) override;
    float GetLevel() override { return m_level; }
    BOOL HasScript() override { return m_script != nullptr; }

    // Flags 0x410 and 0x400 differ only in 0x10, outside the class bits, so a looping and a
    // one-shot 3-D play share an entry; 0x500 against 0x400 leaves 0x100 and does not match. The
    // name compare settles hash collisions.
    bool Matches(u32 key, u32 flags, const char16_t *name) const {
        return m_key == key && ((m_flags ^ flags) & CLASS_FLAGS) == 0 && !StrCmpI(m_name.c_str(), name);
    }
    bool HasSounds() const { return !m_sounds.empty(); }
    const std::vector<ISound *> &Sounds() const { return m_sounds; }
    u32 GetKey() const { return m_key; }
    // Opens the file; FALSE (logged) when it cannot be.
    BOOL Open();
    void Service();
    // Waits until the entry's file has loaded (tests).
    void WaitLoaded();

    // Separate links let an entry be on all three lists at once: one still loading that has no
    // sounds is both pending and evictable.
    TLink<CSndCacheImp> m_allLink;
    TLink<CSndCacheImp> m_pendingLink;
    TLink<CSndCacheImp> m_lruLink;

private:
    // TRUE once loading is over (data, script, stream, or invalid); FALSE to wait for the file or
    // the decode.
    bool Load();
    void LoadScript(const void *data, unsigned bytes);
    bool PollDecode();
    // TRUE when this one-shot sample may be skipped now instead of queued.
    bool DropNow() const;
    void ReleaseData();
    void CloseFile();
    // FALSE while a sound still waits for its stream.
    bool HandOver();

    u32 m_key;
    std::u16string m_name;
    // The flags of the play that made the entry, plus SND_FLAG_STREAMING once Load chooses it.
    // Later plays that share the entry do not change them.
    u32 m_flags;
    std::vector<ISound *> m_sounds;
    HFile m_file = nullptr;
    BOOL m_valid = TRUE;
    // The load was skipped: the next play opens the file again.
    bool m_dropped = false;
    WAVEFORMATEX m_format = {};
    DevSound m_buffer = nullptr;
    // This entry's share of s_cacheBytes: its decoded buffer, its script's file size, or the
    // stream rings accounted so far.
    u32 m_cacheBytes = 0;
    HSndScriptCode m_script = nullptr;
    // Raw file contents, kept until a whole-file decode ends, or as long as the entry lives when
    // it streams. They go back through m_file, so that must still be open.
    const void *m_data = nullptr;
    unsigned m_dataBytes = 0;
    // PollDecode and PollStream write it. The stream accounting adds and subtracts its current
    // value, so the size must stay the same between the two calls or the counts drift.
    u32 m_bufferSize = 0;
    HDecodeTask m_decodeTask = nullptr;
    CSndFilter *m_filter = nullptr;
    float m_level = 0;
};

TList<CSndCacheImp> s_all(LINK_OFFSET(CSndCacheImp, m_allLink));
TList<CSndCacheImp> s_pending(LINK_OFFSET(CSndCacheImp, m_pendingLink));
TList<CSndCacheImp> s_lru(LINK_OFFSET(CSndCacheImp, m_lruLink));
// A multimap, because one name in two play classes has the same key, as do different names whose
// hashes collide.
std::unordered_multimap<u32, CSndCacheImp *> s_table;

CSndCacheImp::CSndCacheImp(const char16_t *name, unsigned nameChars, u32 key, u32 flags)
    : m_key(key), m_name(name, nameChars), m_flags(flags) {
    s_all.InsertTail(this);
    s_table.emplace(key, this);
}

CSndCacheImp::~CSndCacheImp() {
    ASSERT(m_sounds.empty());
    if (m_buffer)
        SndGetDevice()->Release(m_buffer);
    // The amount is passed by value, so the entry's whole count comes off the total while the
    // count itself drops to zero.
    SubtractBytes(&m_cacheBytes, m_cacheBytes);
    if (m_data)
        ReleaseData();
    if (m_decodeTask)
        HandleClose(m_decodeTask);
    CloseFile();
    if (m_script)
        HandleClose(m_script);
    if (m_filter)
        SndFilterRelease(m_filter);
    // Erases only this entry's pair; erasing by key would also lose the file's entries in other
    // play classes.
    auto range = s_table.equal_range(m_key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == this) {
            s_table.erase(it);
            break;
        }
    }
}

// An entry in use leaves the LRU list, which is what keeps the trim from deleting it under its
// sounds.
void CSndCacheImp::AddSound(ISound *sound) {
    m_sounds.push_back(sound);
    m_lruLink.Unlink();
}

// The entry joins the tail when its last sound goes, so the list stays ordered by the time of last
// use.
void CSndCacheImp::RemoveSound(ISound *sound) {
    auto it = std::find(m_sounds.begin(), m_sounds.end(), sound);
    ASSERT(it != m_sounds.end());
    m_sounds.erase(it);
    if (m_sounds.empty())
        s_lru.InsertTail(this);
}

void CSndCacheImp::ReleaseStreamBuffer() {
    SubtractBytes(&m_cacheBytes, m_bufferSize);
}

void CSndCacheImp::AccountStreamBuffer() {
    AddBytes(&m_cacheBytes, m_bufferSize);
}

// The entry keeps its own reference in m_buffer and gives out duplicates, so releasing a voice
// leaves the cached data in place. The result is NULL for an invalid entry, a dropped load or a
// failed duplication.
DevSound CSndCacheImp::CreateVoice() {
    ASSERT(!(m_flags & SND_FLAG_STREAMING));
    if (!m_valid || !m_buffer)
        return nullptr;
    ISndDevice *device = SndGetDevice();
    if (DevSound voice = device->DuplicateSound(m_buffer))
        return voice;
    // The device lost the buffer: its data go, and with them the bytes counted for it.
    device->Release(m_buffer);
    m_buffer = nullptr;
    SubtractBytes(&m_cacheBytes, m_cacheBytes);
    return nullptr;
}

void CSndCacheImp::OpenStream(HDecodeTask *stream) {
    ASSERT(m_data);
    *stream = SndDecodeTaskCreate(m_file, m_data, m_dataBytes, m_flags, m_filter);
}

BOOL CSndCacheImp::PollStream(HDecodeTask *stream, DevSound *voice) {
    return SndDecodeTaskPoll(stream, voice, &m_bufferSize, &m_format);
}

void CSndCacheImp::Tick(u32 ms) {
    if (!m_filter)
        return;
    SndFilterTick(m_filter, ms);
    m_filter->Get(&m_level);
}

// Success means only that the file was opened; Load polls for its contents. A failure clears
// m_valid, after which Service no longer calls Load for this entry.
BOOL CSndCacheImp::Open() {
    ASSERT(!m_file);
    // A name that does not fit a path is refused whole: a cut name could open another file.
    if (m_name.size() < OS_MAX_PATH)
        m_file = FileOpen(m_name.c_str(), FILE_OPEN_READ, nullptr);
    if (!m_file) {
        LogNamed("Sound '%S' not found", m_name.c_str());
        m_valid = FALSE;
    }
    return m_file != nullptr;
}

void CSndCacheImp::ReleaseData() {
    ASSERT(m_file);
    FileReleaseData(m_file, m_data);
    m_data = nullptr;
    m_dataBytes = 0;
}

void CSndCacheImp::CloseFile() {
    if (m_file) {
        HandleClose(m_file);
        m_file = nullptr;
    }
}

// Looping sounds and groups above SND_TYPE_UI are never skipped. For the others, with a limit of 8
// decodes and 8 in flight, the next load is skipped rather than played late.
bool CSndCacheImp::DropNow() const {
    const unsigned type = m_flags & SND_FLAG_TYPE_MASK;
    if ((m_flags & SND_FLAG_LOOPING) || type > SND_TYPE_UI)
        return false;
    return SndGetVolume(type) < QUIET_VOLUME ||
           (u32)SndDecodeGetInFlight() >= SndGetQualitySettings()->decodesInFlight;
}

// The RIFF reads the data in place, so it is closed here, before Load gives the data back. The
// bytes counted are the file's size.
void CSndCacheImp::LoadScript(const void *data, unsigned bytes) {
    HRiff riff = RiffOpen(RIFF_CREATE_IN_PLACE, bytes, data);
    m_script = riff ? SndScriptCodeLoad(m_name.c_str(), riff) : nullptr;
    if (riff)
        HandleClose(riff);
    if (m_script) {
        AddBytes(&m_cacheBytes, bytes);
    } else {
        LogNamed("Sound script '%S' could not be loaded", m_name.c_str());
        m_valid = FALSE;
    }
}

// FALSE leaves the entry pending for the next update. Once the poll ends the task, the voice
// becomes the cached buffer, and a missing voice marks the entry invalid. Either way the raw data
// are no longer needed, and they go back before the file closes.
bool CSndCacheImp::PollDecode() {
    DevSound voice = nullptr;
    u32 bytes = 0;
    if (!SndDecodeTaskPoll(&m_decodeTask, &voice, &bytes, &m_format))
        return false;
    ASSERT(!m_decodeTask);
    m_buffer = voice;
    m_valid = voice != nullptr;
    if (voice) {
        m_bufferSize = bytes;
        AddBytes(&m_cacheBytes, bytes);
    }
    ReleaseData();
    CloseFile();
    return true;
}

bool CSndCacheImp::Load() {
    // A running decode is checked first: its file is still open, so going on would read it again
    // and start a second task.
    if (m_decodeTask)
        return PollDecode();
    if (!m_file) {
        // With no file and no skipped load there is nothing to load from, as after CreateVoice
        // gave up its buffer. Marking the entry invalid keeps Service from trying again.
        if (!m_dropped) {
            m_valid = FALSE;
            return true;
        }
        m_dropped = false;
        if (!Open())
            return true;
    }
    if (!FileIsReady(m_file))
        return false;

    unsigned bytes = 0;
    const void *data = FileRead(m_file, &bytes);
    if (!bytes) {
        LogNamed("Sound '%S' could not be read", m_name.c_str());
        FileReleaseData(m_file, data);
        CloseFile();
        m_valid = FALSE;
        return true;
    }
    // Scripts are recognised before DropNow is asked, so a script is never skipped.
    if (RiffGetType(bytes, data) == SND_RIFF_TYPE_SCRIPT) {
        LoadScript(data, bytes);
        FileReleaseData(m_file, data);
        CloseFile();
        return true;
    }
    if (DropNow()) {
        FileReleaseData(m_file, data);
        CloseFile();
        // The entry stays valid but has no buffer. The flag tells the next Load that the closed
        // file is to be opened again and is not a failure.
        m_dropped = true;
        return true;
    }

    m_data = data;
    m_dataBytes = bytes;
    // The filter has to exist before any decode task is made, since the tasks take it as an
    // argument.
    if ((m_flags & SND_FLAG_TICKS) && !m_filter)
        m_filter = SndFilterCreate(SND_FILTER_LEVEL);
    // Returns with the file open and the data held, for OpenStream to use.
    if (SndShouldStream(data, bytes, m_flags)) {
        m_flags |= SND_FLAG_STREAMING;
        return true;
    }
    m_decodeTask = SndDecodeTaskCreate(m_file, data, bytes, m_flags, m_filter);
    if (!m_decodeTask) {
        ReleaseData();
        CloseFile();
        m_valid = FALSE;
        return true;
    }
    return PollDecode();
}

bool CSndCacheImp::HandOver() {
    bool done = true;
    // Starting one sound may end others (a full voiced queue steals): walk a copy.
    const std::vector<ISound *> sounds = m_sounds;
    for (ISound *sound : sounds) {
        // Compares the pointer before using it: a sound ended by an earlier start has left
        // m_sounds and may already be deleted.
        if (std::find(m_sounds.begin(), m_sounds.end(), sound) == m_sounds.end())
            continue;
        // Service runs again on every play of the entry, so sounds served on an earlier pass are
        // passed over.
        if (sound->GetBuffer() || sound->GetContext() || sound->IsVirtual())
            continue;
        if (m_flags & SND_FLAG_STREAMING) {
            if (!sound->StartStream())
                done = false;
        } else if (m_script) {
            sound->AttachScript(m_script);
        } else if (!sound->Start()) {
            // A sound that cannot start is deleted rather than left waiting.
            delete sound;
        }
    }
    return done;
}

// Runs on each play and, while the entry is pending, on each update. A loaded or invalid entry
// skips Load and goes straight to its waiting sounds.
void CSndCacheImp::Service() {
    bool done = true;
    if (!m_buffer && !m_script && !(m_flags & SND_FLAG_STREAMING) && m_valid)
        done = Load();
    if (done)
        done = HandOver();
    if (done)
        m_pendingLink.Unlink();
    else if (!m_pendingLink.IsLinked())
        s_pending.InsertTail(this);
    // An entry nobody took (no sound object could be made) can still be evicted.
    if (m_sounds.empty() && !m_lruLink.IsLinked())
        s_lru.InsertTail(this);
    SndFilterReset(m_filter);
}

// The data are given back at once, as only the wait matters; Load reads them again. An entry that
// already holds its data has nothing to wait for.
void CSndCacheImp::WaitLoaded() {
    if (!m_file || m_data)
        return;
    unsigned bytes;
    FileReleaseData(m_file, FileRead(m_file, &bytes));
}

CSndCacheImp *Find(u32 key, u32 flags, const char16_t *name) {
    auto range = s_table.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second->Matches(key, flags, name))
            return it->second;
    return nullptr;
}

void DeleteWhere(bool (*pred)(CSndCacheImp *)) {
    for (CSndCacheImp *entry = s_all.Head(); entry;) {
        // Fetched first, because the entry's link goes with it.
        CSndCacheImp *next = s_all.Next(entry);
        if (pred(entry))
            delete entry;
        entry = next;
    }
}

}  // namespace

void SndCachePlay(const char16_t *name, CSoundHandle *handle, u32 flags, const SndPlayInfo *info) {
    ASSERT(name);
    const unsigned chars = StrLen(name);
    // The hash ignores case as Matches does; otherwise two spellings of one path would get two
    // entries.
    const u32 key = StrHashI(name);
    CSndCacheImp *entry = Find(key, flags, name);
    if (entry) {
        // Uniqueness is judged per entry, so the same file sounding in another play class does not
        // count. The return comes before a sound is made.
        if ((flags & SND_FLAG_UNIQUE) && entry->HasSounds())
            return;
    } else {
        entry = new CSndCacheImp(name, chars, key, flags);
        entry->Open();
        s_pending.InsertTail(entry);
    }
    s_soundFactory(entry, handle, flags, info);
    entry->Service();
}

void SndCacheUpdate() {
    for (CSndCacheImp *entry = s_pending.Head(); entry;) {
        // Service may unlink the entry, so its successor is taken beforehand.
        CSndCacheImp *next = s_pending.Next(entry);
        entry->Service();
        entry = next;
    }
}

// A total equal to the budget still evicts: at 0x1000000 of 0x1000000 bytes the oldest entry goes.
// Entries in use are not on the list, so the total can stay above the budget once the list is
// empty.
void SndCacheTrim() {
    while (s_cacheBytes >= s_budget) {
        CSndCacheImp *oldest = s_lru.Head();
        if (!oldest)
            break;
        delete oldest;
    }
}

// Walks the sounds in place, so ApplyGroupVolume must not add or end a sound of the entry.
void SndCacheApplyGroupVolume(unsigned type) {
    for (CSndCacheImp *entry = s_all.Head(); entry; entry = s_all.Next(entry))
        for (ISound *sound : entry->Sounds())
            sound->ApplyGroupVolume(type);
}

// The test is for a script, so entries still loading, dropped or invalid go too. The entries
// deleted must have no sounds left, as the destructor asserts.
void SndCacheFlushSamples() {
    DeleteWhere([](CSndCacheImp *entry) { return !entry->HasScript(); });
}

void SndCacheShutdown() {
    DeleteWhere([](CSndCacheImp *) { return true; });
    ASSERT(!s_pending.Head());
    ASSERT(!s_lru.Head());
}

// For example, 256 MB gives 16 MiB, 272 MB already gives 32 MiB, and 400 MB or more gives 64 MiB.
u32 SndCacheBudgetForMemory(u32 totalPhysMb) {
    if (totalPhysMb < 272)
        return 0x1000000;
    if (totalPhysMb < 400)
        return 0x2000000;
    return 0x4000000;
}

void SndCacheSetBudget() {
    OsMemoryStatus status;
    OsGetMemoryStatus(&status);
    s_budget = SndCacheBudgetForMemory(status.totalPhysMb);
}

u32 SndCacheGetBudget() {
    return s_budget;
}

u32 SndCacheGetBytes() {
    return s_cacheBytes;
}

void SndCacheSetBudgetForTest(u32 bytes) {
    s_budget = bytes;
}

void SndCacheSetSoundFactoryForTest(SndCacheSoundFactory factory) {
    s_soundFactory = factory ? factory : SndSoundCreate;
}

void SndCacheWaitLoadsForTest() {
    for (CSndCacheImp *entry = s_pending.Head(); entry; entry = s_pending.Next(entry))
        entry->WaitLoaded();
}
