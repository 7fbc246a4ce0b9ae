/*
 * Keeps each sound as an object in a map by id and hands out its address as the DevSound handle. A
 * device call takes m_mutex, resolves its handle through Get, changes the sound and appends a line
 * to the log. Get, Record, RecordCall and Fails take no lock themselves: they count on the caller
 * holding m_mutex, which can't be locked twice by one thread. Tests work from the other side,
 * scripting answers, moving cursors and reading state back, and each new line wakes WaitForLines
 * so a test can follow another thread.
 */
#include "Tests/Support/SndRecordingDevice.h"

#include <gtest/gtest.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <sstream>

// One sound, owned by m_sounds. Its address is the handle, so it must stay in one place on the
// heap while it lives. Fields without an initialiser are filled in by CreateSound and
// DuplicateSound.
struct CSndRecordingDevice::Sound {
    int id;
    u32 refs = 1;
    u32 flags;
    WAVEFORMATEX format;
    std::shared_ptr<std::vector<u8>> bytes;  // shared by duplicates
    u32 cursor = 0;
    int volume = 0;
    float pan = 0;
    u32 frequency;
    bool looping;
    // Stays true after the first Play, while playing can go back to false.
    bool played = false;
    bool playing = false;
    bool locked = false;
};

namespace {

std::set<std::string> Words(const std::string &names) {
    std::set<std::string> words;
    std::istringstream in(names);
    std::string word;
    while (in >> word)
        words.insert(word);
    return words;
}

}  // namespace

CSndRecordingDevice::CSndRecordingDevice() = default;

CSndRecordingDevice::~CSndRecordingDevice() {
    // Zero means Install was not called, and the device table is then left alone.
    if (m_installedAs)
        SndSetDeviceObject(m_installedAs, nullptr);
}

void CSndRecordingDevice::Install(SndDeviceKind kind) {
    m_installedAs = kind;
    SndSetDeviceObject(kind, this);
}

// ---- log ------------------------------------------------------------------------------------------

void CSndRecordingDevice::Record(const char *call, const char *fmt, ...) {
    if (m_ignored.count(call))
        return;
    // vsnprintf gets only the room left after the name, so a line is cut at 511 characters.
    char text[512];
    const int n = snprintf(text, sizeof(text), "%s ", call);
    va_list args;
    va_start(args, fmt);
    vsnprintf(text + n, sizeof(text) - n, fmt, args);
    va_end(args);
    m_log.push_back(text);
    m_logged.notify_all();
}

// For calls logged without arguments: the line is the bare name, without the space Record puts
// after it.
void CSndRecordingDevice::RecordCall(const char *call) {
    if (m_ignored.count(call))
        return;
    m_log.push_back(call);
    m_logged.notify_all();
}

std::vector<std::string> CSndRecordingDevice::TakeLog() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> log;
    log.swap(m_log);
    return log;
}

// The match is on text alone: "Play id=1" also finds "Play id=12", so end the prefix with a space
// to mean one id.
std::vector<std::string> CSndRecordingDevice::Lines(const std::string &prefix) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> lines;
    for (const std::string &line : m_log)
        if (line.compare(0, prefix.size(), prefix) == 0)
            lines.push_back(line);
    return lines;
}

void CSndRecordingDevice::Ignore(const std::string &names) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string &name : Words(names))
        m_ignored.insert(name);
}

bool CSndRecordingDevice::WaitForLines(const std::string &prefix, size_t count, int seconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the first wait, so lines already in the log count. wait_for
    // gives up m_mutex while it sleeps, which lets the other thread record.
    return m_logged.wait_for(lock, std::chrono::seconds(seconds), [&] {
        size_t found = 0;
        for (const std::string &line : m_log)
            found += line.compare(0, prefix.size(), prefix) == 0;
        return found >= count;
    });
}

// ---- scripting and queries ------------------------------------------------------------------------

CSndRecordingDevice::Sound *CSndRecordingDevice::Get(DevSound sound) {
    // The handle is compared with the live sounds before anything is read through it, so a
    // released one is reported and not followed.
    Sound *s = reinterpret_cast<Sound *>(sound);
    for (auto &entry : m_sounds)
        if (entry.second.get() == s)
            return s;
    ADD_FAILURE() << "the recording device was given a sound it does not hold";
    // Callers use the result unchecked, so a miss gives them a blank sound, reset each time so
    // that earlier writes don't show. Its id is 0, which no sound in the map has.
    static Sound s_none;
    s_none = Sound{};
    s_none.bytes = std::make_shared<std::vector<u8>>();
    return &s_none;
}

void CSndRecordingDevice::SetFail(const std::string &names, bool fail) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const std::string &name : Words(names)) {
        if (fail)
            m_failing.insert(name);
        else
            m_failing.erase(name);
    }
}

void CSndRecordingDevice::SetHasFailed(bool failed) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasFailed = failed;
}

void CSndRecordingDevice::SetCursor(DevSound sound, u32 cursor) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Get(sound)->cursor = cursor;
}

void CSndRecordingDevice::Advance(DevSound sound, u32 bytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    const u64 size = s->bytes->size();
    // Added in 64 bits so a large step can't overflow. With 100 bytes, cursor 90 and a step of 30
    // the sum is 120: a looping sound goes to 20, another stays at 100 and stops. Landing exactly
    // on 100 already counts as the end.
    const u64 cursor = (u64)s->cursor + bytes;
    if (cursor < size) {
        s->cursor = (u32)cursor;
    } else if (s->looping && size) {
        s->cursor = (u32)(cursor % size);
    } else {
        s->cursor = (u32)size;
        s->playing = false;
    }
}

void CSndRecordingDevice::SetPlaying(DevSound sound, bool playing) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Get(sound)->playing = playing;
}

std::vector<DevSound> CSndRecordingDevice::GetSounds() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<DevSound> sounds;
    for (auto &entry : m_sounds)
        sounds.push_back(reinterpret_cast<DevSound>(entry.second.get()));
    return sounds;
}

DevSound CSndRecordingDevice::Find(int id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_sounds.find(id);
    return it == m_sounds.end() ? nullptr : reinterpret_cast<DevSound>(it->second.get());
}

// Each getter copies one field under the lock and logs nothing; an unknown handle fails the test
// and yields the blank sound's value.
#define QUERY(type, name, field)                    \
    type CSndRecordingDevice::name(DevSound sound) { \
        std::lock_guard<std::mutex> lock(m_mutex);   \
        return Get(sound)->field;                    \
    }
QUERY(int, GetId, id)
QUERY(u32, GetRefs, refs)
QUERY(u32, GetFlags, flags)
QUERY(WAVEFORMATEX, GetFormat, format)
QUERY(u32, GetCursor, cursor)
QUERY(int, GetVolume, volume)
QUERY(float, GetPan, pan)
QUERY(u32, GetFrequency, frequency)
QUERY(bool, IsLooping, looping)
QUERY(bool, WasPlayed, played)
#undef QUERY

std::vector<u8> CSndRecordingDevice::GetBytes(DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return *Get(sound)->bytes;
}

// ---- the device -----------------------------------------------------------------------------------

void CSndRecordingDevice::AddRef(DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    ++s->refs;
    Record("AddRef", "id=%d refs=%u", s->id, s->refs);
}

DevSound CSndRecordingDevice::CreateSound(u32 flags, const WAVEFORMATEX *format, u32 bytes,
                                          const void *data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A scripted failure uses up no id, so the next sound created gets the number this one would
    // have had.
    if (Fails("CreateSound")) {
        Record("CreateSound", "id=0 flags=0x%X rate=%u ch=%u bits=%u bytes=%u data=%d", flags,
               format->nSamplesPerSec, format->nChannels, format->wBitsPerSample, bytes, data != nullptr);
        return nullptr;
    }
    auto s = std::make_unique<Sound>();
    s->id = m_nextId++;
    s->flags = flags;
    s->format = *format;
    // The vector starts zeroed, so a sound created without data reads as zeros until something is
    // written through Lock.
    s->bytes = std::make_shared<std::vector<u8>>(bytes);
    if (data)
        memcpy(s->bytes->data(), data, bytes);
    s->frequency = format->nSamplesPerSec;
    s->looping = (flags & SND_FLAG_DEVICE_LOOP) != 0;
    Record("CreateSound", "id=%d flags=0x%X rate=%u ch=%u bits=%u bytes=%u data=%d", s->id, flags,
           format->nSamplesPerSec, format->nChannels, format->wBitsPerSample, bytes, data != nullptr);
    // Taken before the move, which empties s but leaves the object at the same address.
    DevSound sound = reinterpret_cast<DevSound>(s.get());
    m_sounds[s->id] = std::move(s);
    return sound;
}

void CSndRecordingDevice::Shutdown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes no sounds; they stay in the map until released.
    RecordCall("Shutdown");
}

DevSound CSndRecordingDevice::DuplicateSound(DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *from = Get(sound);
    if (Fails("DuplicateSound")) {
        Record("DuplicateSound", "id=%d -> id=0", from->id);
        return nullptr;
    }
    auto s = std::make_unique<Sound>();
    s->id = m_nextId++;
    s->flags = from->flags;
    s->format = from->format;
    // Shares the bytes but not the playback state: a write through Lock on either shows in both,
    // while cursor, volume, pan and the lock flag start at their defaults. The frequency comes
    // from the format, not from what the source was last set to.
    s->bytes = from->bytes;
    s->frequency = from->format.nSamplesPerSec;
    s->looping = from->looping;
    Record("DuplicateSound", "id=%d -> id=%d", from->id, s->id);
    DevSound dup = reinterpret_cast<DevSound>(s.get());
    m_sounds[s->id] = std::move(s);
    return dup;
}

BOOL CSndRecordingDevice::HasFailed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The answer comes from SetHasFailed and ClearFailed; names given to SetFail don't change it.
    Record("HasFailed", "-> %d", m_hasFailed);
    return m_hasFailed;
}

BOOL CSndRecordingDevice::GetPosition(DevSound sound, u32 *cursor) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    // On failure *cursor is left unwritten.
    if (Fails("GetPosition")) {
        Record("GetPosition", "id=%d -> fail", s->id);
        return FALSE;
    }
    *cursor = s->cursor;
    Record("GetPosition", "id=%d -> %u", s->id, s->cursor);
    return TRUE;
}

BOOL CSndRecordingDevice::Initialize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordCall("Initialize");
    return !Fails("Initialize");
}

BOOL CSndRecordingDevice::Lock(DevSound sound, u32 offset, u32 bytes, void **part1, u32 *bytes1,
                               void **part2, u32 *bytes2) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    const u32 size = (u32)s->bytes->size();
    // Refuses a second lock before Unlock, a start at or past the end, and more bytes than the
    // sound has. An empty sound can't be locked, as offset 0 is already its end.
    if (Fails("Lock") || s->locked || offset >= size || bytes > size) {
        Record("Lock", "id=%d offset=%u bytes=%u -> fail", s->id, offset, bytes);
        return FALSE;
    }
    EXPECT_TRUE((part2 && bytes2) || offset + bytes <= size) << "a wrapping lock without a second part";
    s->locked = true;
    // Splits a range that runs over the end. With 100 bytes, offset 80 and bytes 50, first is 20
    // and the other 30 start again at byte 0, logged as 20+30. Both pointers go straight into the
    // vector, so Unlock has nothing to copy.
    const u32 first = std::min(bytes, size - offset);
    *part1 = s->bytes->data() + offset;
    *bytes1 = first;
    if (part2)
        *part2 = first < bytes ? s->bytes->data() : nullptr;
    if (bytes2)
        *bytes2 = bytes - first;
    Record("Lock", "id=%d offset=%u bytes=%u -> %u+%u", s->id, offset, bytes, first, bytes - first);
    return TRUE;
}

void CSndRecordingDevice::Play(const SndPlayInfo *info, const WAVEFORMATEX *, DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    s->played = s->playing = true;
    s->volume = info->currentVolume;
    // Without their flags pan and frequency keep their old values, though the log line shows what
    // info holds either way.
    if (info->flags & SND_FLAG_PAN)
        s->pan = info->pan;
    // info->frequency is a factor on the format's rate: 1.5 at 22050 Hz gives 33075.
    if (info->flags & SND_FLAG_FREQUENCY)
        s->frequency = (u32)(info->frequency * (float)s->format.nSamplesPerSec);
    Record("Play", "id=%d flags=0x%X vol=%d pan=%g freq=%g dist=%g pos=%g,%g,%g", s->id, info->flags,
           info->currentVolume, info->pan, info->frequency, info->distance, info->position.x,
           info->position.y, info->position.z);
}

BOOL CSndRecordingDevice::IsPlaying(DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    Record("IsPlaying", "id=%d -> %d", s->id, s->playing);
    return s->playing;
}

u32 CSndRecordingDevice::Release(DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    EXPECT_GT(s->refs, 0u);
    // Kept in a local because erase destroys s. After that Get no longer knows the handle, while
    // duplicates keep the shared bytes alive.
    const u32 refs = --s->refs;
    Record("Release", "id=%d refs=%u", s->id, refs);
    if (!refs)
        m_sounds.erase(s->id);
    return refs;
}

void CSndRecordingDevice::SetMaxEaxVersion(u32 version) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("SetMaxEaxVersion", "v=%u", version);
}

void CSndRecordingDevice::SetMaxHardwareSounds(u32 count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("SetMaxHardwareSounds", "n=%u", count);
}

void CSndRecordingDevice::SetForceStereo(BOOL on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("SetForceStereo", "on=%d", on ? 1 : 0);
}

void CSndRecordingDevice::Set3dParams(float rolloff, float minScale, float maxScale,
                                      float defaultDistance) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("Set3dParams", "rolloff=%g min=%g max=%g dist=%g", rolloff, minScale, maxScale,
           defaultDistance);
}

void CSndRecordingDevice::ClearFailed() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hasFailed = false;
    RecordCall("ClearFailed");
}

void CSndRecordingDevice::StopLooping(DevSound sound) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    // The sound plays on; the next Advance that reaches the end stops there instead of wrapping.
    s->looping = false;
    Record("StopLooping", "id=%d", s->id);
}

void CSndRecordingDevice::Update() {
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordCall("Update");
}

void CSndRecordingDevice::SetFrequency(DevSound sound, u32 hz) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    s->frequency = hz;
    Record("SetFrequency", "id=%d hz=%u", s->id, hz);
}

void CSndRecordingDevice::UpdateListener(const float pos[3], const float front[3]) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("UpdateListener", "pos=%g,%g,%g front=%g,%g,%g", pos[0], pos[1], pos[2], front[0],
           front[1], front[2]);
}

void CSndRecordingDevice::SetEnvironment(const SndEnvironment *) {
    std::lock_guard<std::mutex> lock(m_mutex);
    RecordCall("SetEnvironment");
}

void CSndRecordingDevice::SetPan(DevSound sound, float pan) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    s->pan = pan;
    Record("SetPan", "id=%d pan=%g", s->id, pan);
}

void CSndRecordingDevice::SetPosition(DevSound sound, const float pos[3]) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("SetPosition", "id=%d pos=%g,%g,%g", Get(sound)->id, pos[0], pos[1], pos[2]);
}

void CSndRecordingDevice::SetSoundEnvironment(DevSound sound, const SndSoundEnvironment *) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Record("SetSoundEnvironment", "id=%d", Get(sound)->id);
}

void CSndRecordingDevice::SetVolume(DevSound sound, int millibels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    s->volume = millibels;
    Record("SetVolume", "id=%d vol=%d", s->id, millibels);
}

void CSndRecordingDevice::Unlock(DevSound sound, void *, u32 bytes1, void *, u32 bytes2) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Sound *s = Get(sound);
    // A failed expectation marks the test but lets the call go on. The byte counts only reach the
    // log.
    EXPECT_TRUE(s->locked) << "Unlock without Lock";
    s->locked = false;
    Record("Unlock", "id=%d bytes=%u+%u", s->id, bytes1, bytes2);
}
