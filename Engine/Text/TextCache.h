// The decoder's records, kept in the text context: cached strings, string files and requests.
#pragma once

#include <unordered_set>

#include "Base/File/File.h"
#include "Base/Lang/LangApi.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Text/TextDecode.h"

// A record of a string file: this header, then bytes - 6 bytes of payload.
constexpr unsigned TEXT_RECORD_HEADER_BYTES = 6;
struct StringHeader {
    u16 bytes;  // the whole record
    u16 base;   // the character packed code 32 stands for
    u8 bits;    // bits per packed code, 1..16
    u8 reserved;
};

// One decode request, recycled through the free list.
class CDecode {
public:
    TextStringResultProc resultFunc;  // NULL once cancelled
    void *param;
    unsigned current;  // index of the buffer holding the coded string
    TArray<char16_t> m_buffer[2];
    unsigned language;
    unsigned sex;
    // Outstanding deliveries, plus one while the request is started or a string is processed.
    unsigned m_pendingCount;
    bool invalid;  // a string held characters display text may not contain
    THashLink<CDecode> m_hashLink;
    TLink<CDecode> m_link;  // in the pending or the free list
};

// Requests are looked up by FindMatch on (resultFunc, param) under their XOR; no key is kept.
struct CDecodeKey {
    unsigned GetHash() const { return 0; }
    bool operator==(const CDecodeKey &) const { return true; }
};

class CDecodeTable {
public:
    TListDecl<CDecode, LINK_OFFSET(CDecode, m_link)> m_pendingList;
    TListDecl<CDecode, LINK_OFFSET(CDecode, m_link)> m_freeList;
    THashTableDecl<CDecode, CDecodeKey, LINK_OFFSET(CDecode, m_hashLink)> m_table;
};

struct StringKey {
    u32 id;
    u32 language;
    unsigned GetHash() const { return id; }
    bool operator==(const StringKey &other) const {
        return id == other.id && language == other.language;
    }
};

// One cached string: empty while its file loads, then holding a heap copy of its record.
struct CStringEntry : StringKey {
    TArray<CDecode *> m_pendingArray;
    u8 *record;
    u32 lastUse;  // cache clock at the last request or store
    THashLink<CStringEntry> m_hashLink;
    TLink<CStringEntry> m_readyLink;
};

// One string file of one language.
struct CStringFile {
    BOOL downloadRequested;
    BOOL waitLogged;
    u32 pollMs;  // accumulated while loading, 0 when idle
    TArray<char16_t> path;
    HFile file;
    unsigned language;
    u32 first;
    u32 end;
    TLink<CStringFile> m_loadLink;
};

class CStringCache {
public:
    TextDownloadProc m_downloadFunc;
    // Least recently used first.
    THashTableDecl<CStringEntry, StringKey, LINK_OFFSET(CStringEntry, m_hashLink)> m_table;
    TListDecl<CStringEntry, LINK_OFFSET(CStringEntry, m_readyLink)> m_readyList;
    TArray<CStringFile *> m_fileArray[LANGUAGES];
    TListDecl<CStringFile, LINK_OFFSET(CStringFile, m_loadLink)> m_loadingList;
    unsigned m_stringsPerFile;
    u32 clock;
    // Ids outside the registered files already logged.
    std::unordered_set<u32> m_badIds;
};

// Frees everything the decoder holds in the context, calling no result procedure.
struct TextContext;
void TextDecodeDestroy(TextContext *context);
