// The text module's per-context state (slot PROP_SLOT_TEXT): the scratch buffers that encoding
// results live in, the parser's debug fields, the decoder's cache, files and requests, the fix-up
// work array and the secure-string bitmap. Everything here belongs to the calling thread's
// context, so no locks are taken.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Text/TextCache.h"

// A scratch buffer: a coded string that lives until the thread's next TextReleaseBuffers.
struct TextScratch {
    TextScratch *next;
    TArray<char16_t> words;
};

// A row of the fix-up rule table.
struct FixupData {
    u32 language;
    u32 type;
    u32 fixup;  // StrHashI of the token's text
    u32 position;
};

// A run of units of one kind in a text being fixed up.
struct TextSpan {
    const char16_t *start;
    const char16_t *last;  // the span's last unit
    unsigned spanType;
    const FixupData *fixupData;
};

struct TextContext {
    // Scratch pool: in-use list (in order of taking) and spare list.
    TextScratch *inUseHead;
    TextScratch *inUseTail;
    unsigned inUseCount;
    TextScratch *freeHead;
    TextScratch *freeTail;
    unsigned m_freeCount;

    // The coded string a parser pass is walking, and the substitute text of Substitute; set only
    // while a top-level pass runs, so passes cannot nest on one thread.
    const char16_t *parserDebugDataStart;
    const char16_t *parserDebugDataTerm;
    unsigned parserDebugSubstituteId;
    const char16_t *parserDebugSubstituteText;

    CStringCache cache;
    TArray<u8> byteBuffer;     // a record's payload, deciphered or copied
    TArray<u32> decodeIdArray; // ids collected by one parser pass, empty between calls
    TArray<char16_t> textBuffer;  // the unpacked text of one record
    CDecodeTable decodeTable;

    // Fix-up work array, empty between calls.
    TArray<TextSpan> m_spanArray;

    unsigned sex;
    LANGUAGE language;

    // String ids the client may not encode itself: strCount bits in 32-bit words (not copied).
    unsigned strCount;
    const u32 *secureStrings;
};

// Registers the slot's create and destroy callbacks.
void TextRegister();

// The calling thread's text context; the thread's context must own one.
TextContext *TextGetContext();

// Stores the bitmap of string ids that must not be encoded here. A second call must give the
// same count.
void TextSetSecureStrings(unsigned count, const u32 *bitmap);

// An empty scratch buffer, valid until the next TextReleaseBuffers.
TArray<char16_t> *TextScratchTake();

// Recycles every scratch buffer of the thread; at most TEXT_SCRATCH_SPARE_MAX stay spare.
constexpr unsigned TEXT_SCRATCH_SPARE_MAX = 16;
constexpr unsigned TEXT_SCRATCH_GROW_STEP = 128;
void TextReleaseBuffers();
