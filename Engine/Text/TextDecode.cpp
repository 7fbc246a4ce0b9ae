/*
 * Turns coded strings into display text asynchronously. A request walks its coded string for
 * string ids and waits on a cache entry for each; an entry becomes ready when its record is
 * cached, its file has been read, or nothing can be had and the empty record stands in. Ready
 * entries hand their text to the waiting requests, which splice it in and may find further ids in
 * it. The last string to arrive triggers the grammar fix-ups and the result procedure. State sits
 * in the calling thread's context; the strings-per-file count must be set before language files
 * are registered.
 */
#include "Engine/Text/TextDecode.h"

#include <cstdio>

#include "Base/Crypt/CptApi.h"
#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextFixup.h"
#include "Engine/Text/TextParser.h"

namespace {

// The characters of packed codes 1..31.
constexpr char16_t s_codeTable[32] = {
    0,    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',
    u'n', u'u', u'm', u'(', u')', u'[', u']', u'<', u'>', u'%', u'#',
    u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

// What a string that cannot be had reads as: the empty UTF-16 string.
constexpr u8 s_emptyRecord[TEXT_RECORD_HEADER_BYTES] = {TEXT_RECORD_HEADER_BYTES, 0, 0, 0, 16, 0};

// Folds the upper pointer half into the lower, so both count in a 32-bit hash. Different pairs may
// collide; TextDecodeCancel therefore compares the real values as well.
unsigned DecodeHash(TextStringResultProc resultFunc, void *param) {
    uintptr_t value = (uintptr_t)resultFunc ^ (uintptr_t)param;
    return (unsigned)(value ^ ((u64)value >> 32));
}

// ---- the string cache ----------------------------------------------------------------------------

CStringEntry *FindEntry(CStringCache &cache, u32 id, unsigned language) {
    return cache.m_table.Find(StringKey{id, language});
}

// Finds or makes the entry and marks it used now.
CStringEntry *TouchEntry(CStringCache &cache, u32 id, unsigned language) {
    CStringEntry *entry = FindEntry(cache, id, language);
    if (entry) {
        // Keeps the table in order of last use, oldest at the head. Update relies on that order to
        // stop unloading at the first entry that is too young.
        cache.m_table.MoveToTail(entry);
    } else {
        entry = new CStringEntry();
        entry->id = id;
        entry->language = language;
        entry->m_pendingArray.SetGrowStep(64);
        cache.m_table.Add(entry, id);
    }
    entry->lastUse = cache.clock;
    return entry;
}

// Frees the entry without looking at its waiters. Callers make sure that none are left, except
// TextDecodeDestroy, which deletes the requests itself right afterwards.
void DeleteEntry(CStringCache &cache, CStringEntry *entry) {
    cache.m_table.Remove(entry);
    entry->m_readyLink.Unlink();
    delete[] entry->record;
    delete entry;
}

// Caches a copy of the record, so the file data can be released afterwards. A record already
// present is kept and only its time of use is renewed. An entry somebody waits on takes even an
// empty record.
void Store(CStringCache &cache, unsigned language, u32 id, const u8 *record, unsigned bytes) {
    CStringEntry *entry = FindEntry(cache, id, language);
    // An empty string nobody asked for is not worth an entry.
    if (!entry && bytes <= TEXT_RECORD_HEADER_BYTES)
        return;
    entry = TouchEntry(cache, id, language);
    if (entry->record)
        return;
    ASSERT(bytes);
    entry->record = new u8[bytes];
    memcpy(entry->record, record, bytes);
}

// Adds the request to the id's waiters and decides how the entry gets ready: at once when cached
// or out of range, otherwise by queueing its file. The caller must already have raised
// m_pendingCount for this id.
void Request(TextContext *context, unsigned language, u32 id, CDecode *request) {
    CStringCache &cache = context->cache;
    ASSERT(language < arrsize(cache.m_fileArray));
    CStringEntry *entry = TouchEntry(cache, id, language);
    entry->m_pendingArray.Add(request);
    if (entry->record) {
        cache.m_readyList.InsertTail(entry);
        return;
    }
    // Computed in 64 bits so the product cannot wrap. With 1024 strings per file and 3 files, id
    // 3071 is the last accepted and 3072 is refused. No files or a zero count refuses every id,
    // which also keeps the division below from dividing by zero.
    u64 strings = (u64)cache.m_stringsPerFile * cache.m_fileArray[language].Count();
    if (id >= strings) {
        // Ids come from the servers: one without a string file reads as the empty string.
        // Logged once per id, and only for the first ids, so a server can't grow the set.
        if (cache.m_badIds.size() < 1024 && cache.m_badIds.insert(id).second)
            LogMsg(LOG_TYPE_ERROR, "Text string %u has no string file in language %u", id,
                   language);
        cache.m_readyList.InsertTail(entry);
        return;
    }
    cache.m_loadingList.InsertTail(cache.m_fileArray[language][id / cache.m_stringsPerFile]);
}

// Puts every entry of the file that has waiters on the ready list; those without a record then
// receive the empty string.
void ReleaseWaiters(CStringCache &cache, const CStringFile *file) {
    for (u32 id = file->first; id < file->end; ++id) {
        CStringEntry *entry = FindEntry(cache, id, file->language);
        if (entry && entry->m_pendingArray.Count())
            cache.m_readyList.InsertTail(entry);
    }
}

// Records lie back to back in id order, and a record's place is known only from the sizes before
// it. After a bad one the rest cannot be located, so the walk stops; the earlier strings stay
// cached.
void StoreRecords(CStringCache &cache, const CStringFile *file, const u8 *data, unsigned bytes) {
    const u8 *p = data;
    const u8 *end = data + bytes;
    for (u32 id = file->first; id < file->end; ++id) {
        unsigned left = (unsigned)(end - p);
        // Fewer bytes than a header give size 0, which fails the check below without reading past
        // the end. The minimum size also guarantees that p moves forward.
        unsigned recordBytes = left >= TEXT_RECORD_HEADER_BYTES ? LoadU16Le(p) : 0;
        unsigned bits = left >= TEXT_RECORD_HEADER_BYTES ? p[4] : 0;
        if (recordBytes < TEXT_RECORD_HEADER_BYTES || recordBytes > left || !bits || bits > 16) {
            LogMsg(LOG_TYPE_ERROR, "Invalid text string file data at language %u string %u",
                   file->language, id);
            return;
        }
        Store(cache, file->language, id, p, recordBytes);
        p += recordBytes;
    }
}

// A first poll is due at once. Later ones are due when the time crosses a multiple of 32 ms, or of
// 128 ms once past 256: 30 to 40 crosses 32 and polls, 40 to 60 does not, 300 to 390 crosses 384
// and polls.
bool PollDue(u32 oldMs, u32 newMs) {
    if (!oldMs)
        return true;
    u32 boundaries = oldMs <= 256 ? ~31u : ~127u;
    return ((oldMs ^ newMs) & boundaries) != 0;
}

// Moves one queued file a step further: ask for the download once, open, wait until ready, read,
// cache, release the waiters. Where a step cannot finish yet, the file stays on the loading list
// and the next due poll resumes there.
void Poll(CStringCache &cache, CStringFile *file, unsigned elapsedMs) {
    u32 oldMs = file->pollMs;
    file->pollMs += elapsedMs;
    if (!PollDue(oldMs, file->pollMs))
        return;
    const char16_t *path = file->path.Ptr();
    if (u32 fileId = ExtractArchiveFileId(path, nullptr); fileId && !file->downloadRequested) {
        file->downloadRequested = TRUE;
        ASSERT(cache.m_downloadFunc);
        cache.m_downloadFunc(fileId);
    }
    if (!file->file) {
        int error = 0;
        file->file = FileOpen(path, FILE_OPEN_READ, &error);
        if (!file->file) {
            // Nobody waits forever for a file that does not come; a later request tries again.
            if (file->pollMs > TEXT_FILE_WAIT_MS) {
                if (!file->waitLogged) {
                    file->waitLogged = TRUE;
                    LogMsg(LOG_TYPE_ERROR,
                           "Text string file of language %u strings %u to %u not available (error %d)",
                           file->language, file->first, file->end - 1, error);
                }
                // pollMs stays above the limit while the file is missing, so requests made later
                // also get the empty string at the next due poll. Only the log line is limited to
                // once.
                ReleaseWaiters(cache, file);
            }
            return;
        }
    }
    if (!FileIsReady(file->file))
        return;
    unsigned bytes = 0;
    const void *data = FileRead(file->file, &bytes);
    StoreRecords(cache, file, (const u8 *)data, bytes);
    FileReleaseData(file->file, data);
    HandleClose(file->file);
    file->file = nullptr;
    // Strings of this file may expire and be asked for again; the reload then starts with an
    // immediate poll and a full waiting time.
    file->pollMs = 0;
    cache.m_loadingList.Unlink(file);
    ReleaseWaiters(cache, file);
}

// ---- requests ------------------------------------------------------------------------------------

// Display text holds no control characters but newlines; refused text is dumped to the log.
bool CheckDisplayText(const char16_t *text) {
    const char16_t *p = text;
    while (*p && (*p == u'\n' || *p >= 32))
        ++p;
    if (!*p)
        return true;
    LogMsg(LOG_TYPE_ERROR, "Invalid string:");
    unsigned count = StrLen(text);
    for (unsigned i = 0; i < count; i += 8) {
        // Eight units of four hex digits and a space, plus the terminator.
        char line[8 * 5 + 1];
        unsigned used = 0;
        for (unsigned j = i; j < count && j < i + 8; ++j)
            used += (unsigned)snprintf(line + used, sizeof(line) - used, "%04x ", (unsigned)text[j]);
        LogMsg(LOG_TYPE_ERROR, "%s", line);
    }
    return false;
}

// Raises the count once per collected id; OnString pays it back with one Release when the string
// arrives. The id array is shared by the whole context and must be empty again before the next
// parser pass.
void RequestCollected(TextContext *context, CDecode *request) {
    TArray<u32> &ids = context->decodeIdArray;
    for (unsigned i = 0; i < ids.Count(); ++i) {
        ++request->m_pendingCount;
        Request(context, request->language, ids[i], request);
    }
    ids.SetCount(0);
}

// Unpacks a record into the context's text buffer, zero-terminated.
void DecodeRecord(TextContext *context, const u8 *data, u64 key) {
    // The header holds the total size, the base character and the bits per code, in little-endian
    // order. A key of 0 means the payload is plain; otherwise it is deciphered with RC4 under a
    // key derived from the eight key bytes.
    unsigned bytes = LoadU16Le(data);
    ASSERT(bytes >= sizeof(StringHeader));
    unsigned base = LoadU16Le(data + 2);
    unsigned bits = data[4];
    ASSERT(bits && bits <= 16);
    unsigned payloadBytes = bytes - TEXT_RECORD_HEADER_BYTES;
    const u8 *payload = data + TEXT_RECORD_HEADER_BYTES;
    TArray<u8> &plain = context->byteBuffer;
    if (key && payloadBytes) {
        u8 keyBytes[8];
        StoreU64Le(keyBytes, key);
        TArray<u8> derived;
        CryptKeyDerive(CPT_ALG_RC4, 0, sizeof(keyBytes), keyBytes, &derived);
        HCryptKey cryptKey = CryptKeyCreate(CPT_ALG_RC4, derived.Count(), derived.Ptr());
        CryptKeyProcess(cryptKey, &plain, payloadBytes, payload);
        HandleClose(cryptKey);
    } else {
        plain.Assign(payload, payloadBytes);
    }
    TArray<char16_t> &text = context->textBuffer;
    text.SetCount(0);
    if (!base && bits == 16 && !(payloadBytes & 1)) {
        for (unsigned i = 0; i < payloadBytes; i += 2)
            text.Add(LoadU16Le(plain.Ptr() + i));
        text.Add(0);
        return;
    }
    // An upper bound, since a zero code ends the text earlier. Five payload bytes at 7 bits give
    // 40 / 7 + 1 = 6 codes; bits missing from the last one read as 0.
    unsigned chars = payloadBytes * 8 / bits + 1;
    u32 accumulator = 0;
    unsigned held = 0;
    unsigned next = 0;
    for (unsigned i = 0; i < chars; ++i) {
        // Codes are packed lowest bits first. At most 15 bits are held when a byte is added, so
        // the accumulator never needs more than 23.
        while (held < bits) {
            u32 byte = next < payloadBytes ? plain[next] : 0;
            ++next;
            accumulator |= byte << held;
            held += 8;
        }
        unsigned code = accumulator & ((1u << bits) - 1);
        accumulator >>= bits;
        held -= bits;
        if (!code)
            break;
        // Codes below 32 mean the same character in every record; the others count up from the
        // base. With base 0x61, code 5 is '4' and code 34 is 0x63, 'c'.
        text.Add(code < 32 ? s_codeTable[code] : (char16_t)(base + code - 32));
    }
    text.Add(0);
}

// Gives back one count, and the last one finishes the request. The fix-ups read one buffer and
// write the other, hence the swap.
void Release(TextContext *context, CDecode *request) {
    ASSERT(request->m_pendingCount);
    if (--request->m_pendingCount)
        return;
    unsigned source = request->current;
    request->current ^= 1;
    TArray<char16_t> *dest = &request->m_buffer[request->current];
    dest->SetCount(0);
    CFixup::Apply(dest, request->m_buffer[source].Ptr(), request->language, request->sex);
    ASSERT(dest->Count());
    ASSERT(!dest->Top());
    const char16_t *text = dest->Ptr();
    if (request->invalid || !CheckDisplayText(text))
        text = u"";

    // Out of the table before the call, so a cancel from inside it finds nothing to recycle.
    CDecodeTable &table = context->decodeTable;
    if (table.m_table.IsLinked(request))
        table.m_table.Remove(request);
    TextStringResultProc resultFunc = request->resultFunc;
    void *param = request->param;
    request->resultFunc = nullptr;
    request->param = nullptr;
    if (resultFunc)
        resultFunc(param, text);
    // Recycled only after the call: text points into this request's buffer, and a decode started
    // by the result procedure could otherwise take the record and overwrite it.
    table.m_freeList.InsertTail(request);
}

// Replaces one string id in the request's coded text by the decoded string, writing from the
// current buffer into the other. The key, if there is one, comes from the coded text itself, so
// the record is deciphered per request and cached as stored.
void OnString(TextContext *context, CDecode *request, u32 id, const u8 *record) {
    unsigned source = request->current;
    request->current ^= 1;
    TArray<char16_t> &sourceBuffer = request->m_buffer[source];
    TArray<char16_t> &destBuffer = request->m_buffer[request->current];
    destBuffer.SetCount(0);
    ASSERT(CParser::Validate(sourceBuffer.Ptr(), sourceBuffer.Term(), true ) == sourceBuffer.Term());
    u64 key = 0;
    CParser::FindKey(sourceBuffer.Ptr(), sourceBuffer.Term(), id, &key);
    DecodeRecord(context, record, key);
    // Control characters would break the coded string and the fix-ups: the string is refused
    // here, and the request's result becomes the empty string.
    const char16_t *text = context->textBuffer.Ptr();
    if (!CheckDisplayText(text)) {
        request->invalid = true;
        text = u"";
    }
    ASSERT(!context->decodeIdArray.Count());
    CParser::Substitute(sourceBuffer.Ptr(), sourceBuffer.Term(), id, text, &destBuffer,
                        &context->decodeIdArray);
    ASSERT(CParser::Validate(destBuffer.Ptr(), destBuffer.Term(), true ) == destBuffer.Term());
    // Ids found in the new text are counted before this string's own count is given back; the
    // other way round, the request could finish with nested strings still missing.
    RequestCollected(context, request);
    Release(context, request);
}

// Result procedures called from here may start or cancel decodes, so the ready list and the
// pending arrays are re-read after every delivery.
void DeliverReady(TextContext *context) {
    CStringCache &cache = context->cache;
    while (CStringEntry *entry = cache.m_readyList.Head()) {
        if (!entry->m_pendingArray.Count()) {
            cache.m_readyList.Unlink(entry);
            // Without a record the entry goes away altogether, so a later request for the id tries
            // its file anew.
            entry->m_pendingArray.Free();
            if (!entry->record)
                DeleteEntry(cache, entry);
            continue;
        }
        // Taken off before delivery, so a nested pass started by a result procedure cannot deliver
        // it twice. That pass may also delete the entry, which must not be touched after OnString
        // returns.
        CDecode *request = entry->m_pendingArray.Pop();
        OnString(context, request, entry->id, entry->record ? entry->record : s_emptyRecord);
    }
}

void Update(TextContext *context, unsigned elapsedMs) {
    CStringCache &cache = context->cache;
    cache.clock += elapsedMs;
    // Goes from the oldest entry and stops at the first that is loading, awaited or recent. The
    // signed difference survives a wrap of the clock: 0x100 - 0xFFFFFF00 is 0x200, or 512 ms.
    for (unsigned unloaded = 0; unloaded < TEXT_UNLOAD_MAX; ++unloaded) {
        CStringEntry *entry = cache.m_table.Head();
        if (!entry || !entry->record || entry->m_pendingArray.Count() ||
            entry->m_readyLink.IsLinked() ||
            (i32)(cache.clock - entry->lastUse) <= (i32)TEXT_STRING_EXPIRE_MS)
            break;
        DeleteEntry(cache, entry);
    }
    if (!cache.m_loadingList.Empty()) {
        // Poll unlinks a finished file from the loading list, so the walk goes over a copy.
        TArray<CStringFile *> files;
        for (CStringFile *file = cache.m_loadingList.Head(); file;
             file = cache.m_loadingList.Next(file))
            files.Add(file);
        for (CStringFile *file : files) {
            if (file->m_loadLink.IsLinked())
                Poll(cache, file, elapsedMs);
        }
    }
    DeliverReady(context);
}

}  // namespace

void TextSetDownloadProc(TextDownloadProc proc, unsigned stringsPerFile) {
    CStringCache &cache = TextGetContext()->cache;
    cache.m_downloadFunc = proc;
    cache.m_stringsPerFile = stringsPerFile;
}

// File i covers the ids from i * stringsPerFile up to the next file's first; with 1024 per file,
// file 2 holds 2048 to 3071. The path is copied with its terminator because Poll passes it on as a
// plain pointer.
void TextSetLanguageFiles(LANGUAGE language, unsigned count, const char16_t *const *paths) {
    CStringCache &cache = TextGetContext()->cache;
    ASSERT(language >= 0);
    ASSERT(language < LANGUAGES);
    ASSERT(!cache.m_fileArray[language].Count());
    ASSERT(cache.m_stringsPerFile);
    for (unsigned i = 0; i < count; ++i) {
        CStringFile *file = new CStringFile();
        file->path.Assign(paths[i], StrLen(paths[i]) + 1);
        file->language = (unsigned)language;
        file->first = i * cache.m_stringsPerFile;
        file->end = file->first + cache.m_stringsPerFile;
        cache.m_fileArray[language].Add(file);
    }
}

void TextSetLanguage(LANGUAGE language) {
    ASSERT(language >= 0);
    ASSERT(language < LANGUAGES);
    TextGetContext()->language = language;
}

LANGUAGE TextGetLanguage() {
    return TextGetContext()->language;
}

void TextSetPlayerSex(unsigned sex) {
    TextGetContext()->sex = sex;
}

CDecode *TextDecodeAsync(const char16_t *codedString, TextStringResultProc resultFunc, void *param) {
    ASSERT(codedString);
    ASSERT(resultFunc);
    ASSERT((codedString[0] & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
    const char16_t *codedStringTerm = codedString + StrLen(codedString) + 1;
    ASSERT(CParser::Validate(codedString, codedStringTerm, true ) == codedStringTerm);

    TextContext *context = TextGetContext();
    CDecodeTable &table = context->decodeTable;
    CDecode *request = table.m_freeList.Head();
    if (request) {
        table.m_freeList.Unlink(request);
    } else {
        request = new CDecode();
        request->m_buffer[0].SetGrowStep(128);
        request->m_buffer[1].SetGrowStep(128);
    }
    table.m_pendingList.InsertTail(request);
    request->resultFunc = resultFunc;
    request->param = param;
    table.m_table.Add(request, DecodeHash(resultFunc, param));

    ASSERT(!request->m_pendingCount);
    request->current = 0;
    request->invalid = false;
    TArray<char16_t> &buffer = request->m_buffer[0];
    buffer.Assign(codedString, (unsigned)(codedStringTerm - codedString));
    ASSERT(CParser::Validate(buffer.Ptr(), buffer.Term(), true ) == buffer.Term());
    // Copied into the request, so a later change of language or sex does not affect a decode under
    // way.
    request->language = (unsigned)context->language;
    request->sex = context->sex;
    // A count held by this function itself. It keeps the request from finishing and being recycled
    // while strings are still being registered and delivered below; the final Release gives it
    // back.
    request->m_pendingCount = 1;

    ASSERT(!context->decodeIdArray.Count());
    CParser::CollectIds(buffer.Ptr(), buffer.Term(), &context->decodeIdArray);
    ASSERT(context->decodeIdArray.Count());
    RequestCollected(context, request);

    // With no time passing, this delivers the strings already cached and polls newly queued files
    // at once. Result procedures of other requests may run here too.
    Update(context, 0);
    Release(context, request);
    return request;
}

void TextDecodeCancel(TextStringResultProc resultFunc, void *param) {
    CDecodeTable &table = TextGetContext()->decodeTable;
    unsigned hash = DecodeHash(resultFunc, param);
    auto match = [&](const CDecode *request) {
        return request->resultFunc == resultFunc && request->param == param;
    };
    // The same pair may have been started several times, hence the loop. Clearing resultFunc is
    // what silences a request; the record itself must live on because cache entries still point to
    // it.
    while (CDecode *request = table.m_table.FindMatch(hash, match)) {
        table.m_table.Remove(request);
        ASSERT(!table.m_table.IsLinked(request));
        request->resultFunc = nullptr;
        request->param = nullptr;
        // A request still receiving strings is recycled silently when its count reaches 0.
        if (!request->m_pendingCount)
            table.m_freeList.InsertTail(request);
    }
}

void TextUpdate(unsigned elapsedMs) {
    Update(TextGetContext(), elapsedMs);
}

// Drops everything without calling a result procedure. The loops over the request lists end only
// because deleting a request takes it off its list.
void TextDecodeDestroy(TextContext *context) {
    CStringCache &cache = context->cache;
    while (CStringEntry *entry = cache.m_table.Head())
        DeleteEntry(cache, entry);
    for (TArray<CStringFile *> &files : cache.m_fileArray) {
        for (CStringFile *file : files) {
            if (file->file)
                HandleClose(file->file);
            delete file;
        }
        files.Free();
    }
    CDecodeTable &table = context->decodeTable;
    while (CDecode *request = table.m_pendingList.Head()) {
        if (table.m_table.IsLinked(request))
            table.m_table.Remove(request);
        delete request;
    }
    while (CDecode *request = table.m_freeList.Head())
        delete request;
    ASSERT(!table.m_table.Head());
}
