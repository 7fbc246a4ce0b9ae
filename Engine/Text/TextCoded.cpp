/*
 * Builds coded text as 16-bit words in an array: the string id, then parameter codes with their
 * values, closed by a zero. The encoding functions differ in where the target comes from (a new
 * scratch buffer, a scratch copy of an existing string or the caller's array) and in how
 * parameters arrive (none, a va_list or an array). They hand both to an encoder, which closes and
 * validates the string before the buffer's pointer is returned. Appending turns the old terminator
 * into a joiner, so a filled buffer must end in one.
 */
#include "Engine/Text/TextCoded.h"

#include <stdarg.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"
#include "Engine/Text/TextParser.h"

namespace {

// (code, value) pairs from a va_list of 64-bit slots or from an array; code 0 ends both.
class CParamSource {
public:
    explicit CParamSource(va_list *args) : m_args(args) {}
    CParamSource(const TextParam *params, unsigned count) : m_params(params), m_left(count) {}
    CParamSource() = default;

    // The va_list ends in a lone code slot with no value behind it, so the value is read only
    // after a non-zero code. An array ends at a zero code or after count pairs, whichever comes
    // first.
    bool Next(unsigned *code, u64 *value) {
        if (m_args) {
            *code = (unsigned)va_arg(*m_args, u64);
            if (!*code)
                return false;
            *value = va_arg(*m_args, u64);
            return true;
        }
        if (!m_left || !m_params->code)
            return false;
        *code = m_params->code;
        *value = m_params->value;
        ++m_params;
        --m_left;
        return true;
    }

private:
    va_list *m_args = nullptr;
    const TextParam *m_params = nullptr;
    unsigned m_left = 0;
};

// The target words, with Top() as the address of the last word so the checks read naturally.
class CWords {
public:
    explicit CWords(TArray<char16_t> *array) : m_array(array) {}
    unsigned Count() const { return m_array->Count(); }
    char16_t *Top() const { return &m_array->Top(); }
    const char16_t *Ptr() const { return m_array->Ptr(); }
    const char16_t *Term() const { return m_array->Term(); }
    void Add(char16_t word) { m_array->Add(word); }
    void Append(const char16_t *words, unsigned count) { m_array->Append(words, count); }
    TArray<char16_t> *Array() const { return m_array; }

private:
    TArray<char16_t> *m_array;
};

// Encode, EncodeCoded and AppendCoded each run Begin, write one piece and run Finish. m_buffer
// points at the encoder's own m_words, so a copied encoder would still write through the original.
class CEncoder {
public:
    explicit CEncoder(TArray<char16_t> *array) : m_words(array), m_buffer(&m_words) {}

    void Encode(unsigned stringId, CParamSource *params) {
        Begin();
        if (IsSecure(stringId)) {
            LogMsg(LOG_TYPE_ERROR,
                   "Text: Encoding encrypted string (%u). Check this string's security field.",
                   stringId);
            // Id 0 takes the secure string's place, and the parameters still follow it.
            stringId = 0;
        }
        TextWriteValue(m_buffer->Array(), stringId);
        WriteParams(params);
        Finish();
    }

    // The id (and key) come from the server, so no secure-string check is made.
    void EncodeCoded(const char16_t *codedId, CParamSource *params) {
        ASSERT(codedId);
        Begin();
        const char16_t *p = CopyValue(codedId);
        // Parameter words lie in 257 to 271, without the high bit, so a word with that bit set
        // starts the key and not a parameter.
        if (*p & WORD_BIT_MORE)
            CopyValue(p);
        WriteParams(params);
        Finish();
    }

    void AppendCoded(const char16_t *coded) {
        Begin();
        // The zero of coded is left out, since Finish adds the one that ends the joined string.
        m_buffer->Append(coded, StrLen(coded));
        Finish();
    }

private:
    // Words 261, 0 in the buffer become 261, 2 here, and the new segment follows. An empty buffer
    // gets no joiner.
    void Begin() {
        CWords *buffer = m_buffer;
        if (buffer->Count()) {
            ASSERT(*buffer->Top() == TERM_FINAL);
            *buffer->Top() = CONCAT_CODED;
        }
    }

    // One bit per id, 32 to a word: id 37 is bit 5 of word 1. Ids from strCount up count as not
    // secure, and the bitmap is not read for them.
    bool IsSecure(unsigned stringId) const {
        TextContext *context = TextGetContext();
        return context->secureStrings && stringId < context->strCount &&
               (context->secureStrings[stringId / 32] & (1u << (stringId % 32)));
    }

    // Copies up to and including the first word without WORD_BIT_MORE, the value's last digit, and
    // returns the position after it.
    const char16_t *CopyValue(const char16_t *p) {
        for (;;) {
            char16_t value = *p++;
            ASSERT((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
            m_buffer->Add(value);
            if (!(value & WORD_BIT_MORE))
                return p;
        }
    }

    void WriteParams(CParamSource *params) {
        unsigned code;
        u64 value;
        while (params && params->Next(&code, &value)) {
            m_buffer->Add((char16_t)(WORD_VALUE_BASE + code));
            if (code >= 7 && code <= 9) {
                const char16_t *string = (const char16_t *)(uintptr_t)value;
                ASSERT(string);
                // The text a[b goes out as a, backslash, [, b. Empty text leaves only the
                // terminator below.
                for (; *string; ++string) {
                    if (*string == u'[' || *string == u']' || *string == u'\\')
                        m_buffer->Add(u'\\');
                    // Units below the first text unit would end or split the parameter; literal
                    // text often comes from a server or a player, so they become spaces.
                    m_buffer->Add(*string < STRING_CHAR_FIRST ? u' ' : *string);
                }
                // Text carries no length, so this word marks its end; a zero here would end the
                // whole coded string.
                m_buffer->Add(TERM_INTERMEDIATE);
            } else if (code >= 10 && code <= 12) {
                const char16_t *codedString = (const char16_t *)(uintptr_t)value;
                ASSERT(codedString);
                // Already coded, so it is copied without escaping, and without its zero, which
                // would cut the outer string short.
                m_buffer->Append(codedString, StrLen(codedString));
                m_buffer->Add(TERM_INTERMEDIATE);
            } else {
                // A number ends itself through the clear high bit of its last digit, so it needs
                // no terminator. Only the low 32 bits of value are kept.
                TextWriteValue(m_buffer->Array(), (u32)value);
            }
        }
    }

    void Finish() {
        ASSERT(m_buffer->Count());
        // A terminator or joiner as the last word would mean that nothing was written since Begin.
        ASSERT(*m_buffer->Top() != TERM_FINAL);
        ASSERT(*m_buffer->Top() != CONCAT_CODED);
        ASSERT(*m_buffer->Top() != CONCAT_LITERAL);
        m_buffer->Add(TERM_FINAL);
        CWords *buffer = m_buffer;
        // Covers the whole buffer, earlier segments included, and must stop exactly past the new
        // zero.
        ASSERT(CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term());
    }

    CWords m_words;
    CWords *m_buffer;
};

void CheckExisting(const char16_t *existing) {
    ASSERT(existing);
    const char16_t *existingTerm = existing + StrLen(existing) + 1;
    ASSERT(!existing[0] || (CParser::Validate(existing, existingTerm, true ) == existingTerm));
}

void CheckBuffer(const TArray<char16_t> *buffer) {
    ASSERT(buffer);
    ASSERT(!buffer->Count() || (CParser::Validate(buffer->Ptr(), buffer->Term(), true ) == buffer->Term()));
}

// Unlike CheckExisting, this refuses an empty string: appending one would leave the joiner as the
// last word.
void CheckCoded(const char16_t *codedString) {
    ASSERT(codedString);
    ASSERT(codedString[0]);
    const char16_t *codedTerm = codedString + StrLen(codedString) + 1;
    ASSERT(CParser::Validate(codedString, codedTerm, true ) == codedTerm);
}

// Taking a new scratch buffer leaves the earlier ones alone, so existing may itself be an
// unreleased scratch result. Its zero is copied too, because Begin expects a filled buffer to end
// in one.
TArray<char16_t> *ConcatStart(const char16_t *existing) {
    CheckExisting(existing);
    TArray<char16_t> *buffer = TextScratchTake();
    buffer->Append(existing, StrLen(existing) + 1);
    return buffer;
}

const char16_t *EncodeInto(TArray<char16_t> *buffer, unsigned stringId, CParamSource *params) {
    CEncoder(buffer).Encode(stringId, params);
    return buffer->Ptr();
}

}  // namespace

// Each digit is stored plus 256, which keeps it within 0x0100 to 0x7FFF and leaves the high bit
// free to say that more digits follow. So 32,511 is the single word 0x7FFF, while 32,512 becomes
// 0x8101, 0x0100.
void TextWriteValue(TArray<char16_t> *buffer, u32 value) {
    if (value < TEXT_VALUE_RADIX) {
        buffer->Add((char16_t)(WORD_VALUE_BASE + value));
        return;
    }
    // Finds the weight of the top digit. It cannot overflow: the largest u32 stops at 32,512
    // squared, 1,057,030,144, with a top digit of 4, so a value takes at most three words.
    u32 factor = TEXT_VALUE_RADIX;
    while (value / factor >= TEXT_VALUE_RADIX)
        factor *= TEXT_VALUE_RADIX;
    for (; factor > 1; factor /= TEXT_VALUE_RADIX)
        buffer->Add((char16_t)((value / factor) % TEXT_VALUE_RADIX + WORD_BIT_MORE + WORD_VALUE_BASE));
    buffer->Add((char16_t)(value % TEXT_VALUE_RADIX + WORD_VALUE_BASE));
}

const char16_t *TextEncodeId(unsigned stringId) {
    return EncodeInto(TextScratchTake(), stringId, nullptr);
}

const char16_t *TextEncodeSlots(unsigned stringId, ...) {
    va_list args;
    va_start(args, stringId);
    // The source keeps a pointer to args, so encoding must be done before va_end.
    CParamSource params(&args);
    const char16_t *result = EncodeInto(TextScratchTake(), stringId, &params);
    va_end(args);
    return result;
}

// count bounds the reading, so a full array needs no closing zero code.
const char16_t *TextEncodeArray(unsigned stringId, const TextParam *params, unsigned count) {
    CParamSource source(params, count);
    return EncodeInto(TextScratchTake(), stringId, &source);
}

// Only the id and key at the start of codedId are used; whatever follows them there is not copied.
const char16_t *TextEncodeCodedSlots(const char16_t *codedId, ...) {
    va_list args;
    va_start(args, codedId);
    CParamSource params(&args);
    TArray<char16_t> *buffer = TextScratchTake();
    CEncoder(buffer).EncodeCoded(codedId, &params);
    va_end(args);
    return buffer->Ptr();
}

const char16_t *TextConcatId(const char16_t *existing, unsigned stringId) {
    return EncodeInto(ConcatStart(existing), stringId, nullptr);
}

const char16_t *TextConcatSlots(const char16_t *existing, unsigned stringId, ...) {
    TArray<char16_t> *buffer = ConcatStart(existing);
    va_list args;
    va_start(args, stringId);
    CParamSource params(&args);
    EncodeInto(buffer, stringId, &params);
    va_end(args);
    return buffer->Ptr();
}

const char16_t *TextConcatCoded(const char16_t *existing, const char16_t *coded) {
    TArray<char16_t> *buffer = ConcatStart(existing);
    CheckCoded(coded);
    CEncoder(buffer).AppendCoded(coded);
    return buffer->Ptr();
}

const char16_t *TextBufferSetId(TArray<char16_t> *buffer, unsigned stringId) {
    ASSERT(buffer);
    buffer->SetCount(0);
    return EncodeInto(buffer, stringId, nullptr);
}

const char16_t *TextBufferSetSlots(TArray<char16_t> *buffer, unsigned stringId, ...) {
    ASSERT(buffer);
    // Emptied first, so Begin writes no joiner. Text passed as a parameter must not lie in this
    // buffer, because it is read while the buffer fills.
    buffer->SetCount(0);
    va_list args;
    va_start(args, stringId);
    CParamSource params(&args);
    EncodeInto(buffer, stringId, &params);
    va_end(args);
    return buffer->Ptr();
}

const char16_t *TextBufferAppendId(TArray<char16_t> *buffer, unsigned stringId) {
    CheckBuffer(buffer);
    return EncodeInto(buffer, stringId, nullptr);
}

const char16_t *TextBufferAppendSlots(TArray<char16_t> *buffer, unsigned stringId, ...) {
    CheckBuffer(buffer);
    va_list args;
    va_start(args, stringId);
    CParamSource params(&args);
    EncodeInto(buffer, stringId, &params);
    va_end(args);
    return buffer->Ptr();
}

const char16_t *TextBufferAppendArray(TArray<char16_t> *buffer, unsigned stringId,
                                      const TextParam *params, unsigned count) {
    CheckBuffer(buffer);
    CParamSource source(params, count);
    return EncodeInto(buffer, stringId, &source);
}

// coded must not point into buffer: Begin overwrites the old zero before the length of coded is
// taken.
const char16_t *TextBufferAppendCoded(TArray<char16_t> *buffer, const char16_t *coded) {
    CheckBuffer(buffer);
    CheckCoded(coded);
    CEncoder(buffer).AppendCoded(coded);
    return buffer->Ptr();
}

BOOL TextValidateCoded(const char16_t *coded) {
    if (!coded || (coded[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE)
        return FALSE;
    // Null, empty and joiner-led strings are already refused above. The end lies past the zero, so
    // a validator that stops earlier gives FALSE.
    const char16_t *term = coded + StrLen(coded) + 1;
    return CParser::Validate(coded, term, FALSE) == term;
}
