/*
 * Walks coded strings: runs of literal text and id segments with parameters, closed by a
 * terminator word, where a parameter may itself hold such a string. Validate is the fully
 * bounds-checked walk; the other passes assume its rules and assert some of them on the way, so a
 * string has to be valid before it reaches them. CollectIds reports the ids whose nested strings
 * hold no further id. Substitute turns segments of one such id into literal text and reports the
 * enclosing ids this made ready, so a decode works from the innermost strings outwards. Top-level
 * passes register their data in the text context for Dump, and one cannot start while another is
 * open there.
 */
#include "Engine/Text/TextParser.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"

// A structural check of a walked string: dumps it before the assertion fails.
#define PARSER_ASSERT(expr)                                  \
    do {                                                     \
        if (!(expr)) {                                       \
            CParser::Dump();                                 \
            ErrAssertFailed(#expr, __FILE__, __LINE__);      \
        }                                                    \
    } while (0)

namespace {

// Sets the debug fields for one top-level pass and clears them at its end.
class CPassScope {
public:
    CPassScope(const char16_t *data, const char16_t *term, unsigned substituteId = 0,
               const char16_t *substituteText = nullptr)
        : m_context(TextGetContext()) {
        TextContext *context = m_context;
        // Passes do not nest on one context: a second scope opened while this one lives would
        // overwrite the data Dump prints, and its end would clear the fields too early.
        ASSERT(!context->parserDebugDataStart);
        ASSERT(!context->parserDebugDataTerm);
        ASSERT(data);
        ASSERT(term);
        context->parserDebugDataStart = data;
        context->parserDebugDataTerm = term;
        context->parserDebugSubstituteId = substituteId;
        context->parserDebugSubstituteText = substituteText;
    }
    ~CPassScope() {
        TextContext *context = m_context;
        ASSERT(context->parserDebugDataStart);
        ASSERT(context->parserDebugDataTerm);
        context->parserDebugDataStart = nullptr;
        context->parserDebugDataTerm = nullptr;
        context->parserDebugSubstituteId = 0;
        context->parserDebugSubstituteText = nullptr;
    }
    CPassScope(const CPassScope &) = delete;
    CPassScope &operator=(const CPassScope &) = delete;

private:
    TextContext *m_context;
};

// ---- validation ----

class CValidator {
public:
    CValidator(const char16_t *term, BOOL assertOnError)
        : m_term(term), m_assertOnError(assertOnError) {}

    // The walk of one (possibly nested) string from an item start; NULL when invalid.
    const char16_t *Items(const char16_t *p, unsigned depth) {
        // The outermost string has depth 0, so TEXT_MAX_NESTING levels may lie inside it. The
        // later walks recurse without a depth check and rely on this limit.
        if (depth > TEXT_MAX_NESTING)
            return Fail();
        for (;;) {
            if (p >= m_term)
                return Fail();
            switch (*p) {
            case TERM_INTERMEDIATE:
                // An intermediate terminator closes a nested string, so at least one more word,
                // belonging to the enclosing string, must follow.
                return p + 1 < m_term ? p + 1 : Fail();
            case TERM_FINAL:
                // The final terminator must be the very last word before term; data after it makes
                // the string invalid.
                return p + 1 == m_term ? p + 1 : Fail();
            case CONCAT_LITERAL:
                if (!(p = Literal(p + 1)))
                    return nullptr;
                continue;
            // The marker is needed when a segment follows another segment: without it the
            // parameter loop would take the id's words for parameters. At the start of a string or
            // after a literal run the id may stand without it.
            case CONCAT_CODED:
                ++p;
                break;
            default:
                break;
            }
            if (!(p = Value(p)))
                return nullptr;
            // A key is recognised by the more bit on its first word, which parameter codes do not
            // carry; without that bit the word starts the parameters or ends the segment.
            if (p < m_term && (*p & WORD_BIT_MORE) && !(p = Value(p)))
                return nullptr;
            // Parameters until a word 0..3.
            while (p < m_term && *p > CONCAT_LITERAL) {
                if (IsParamSegment(p)) {
                    if (!(p = Items(p + 1, depth + 1)))
                        return nullptr;
                    // Items also accepts a final terminator at the end of the data, so the kind of
                    // terminator is checked here: a parameter's string must end with the
                    // intermediate one.
                    if (p[-1] != TERM_INTERMEDIATE)
                        return Fail();
                } else if (!IsParam(p)) {
                    return Fail();
                } else if (IsParamLiteral(p)) {
                    if (!(p = Literal(p + 1)))
                        return nullptr;
                } else if (!IsParamNumeric(p)) {
                    return Fail();
                } else if (!(p = Value(p + 1))) {
                    return nullptr;
                }
            }
        }
    }

private:
    // Checks the form of a number and not its size: value words with the more bit set, then one
    // without it. Data that ends while the bit is still set is invalid.
    const char16_t *Value(const char16_t *p) {
        for (; p < m_term; ++p) {
            if (!IsValueWord(*p))
                return Fail();
            if (!(*p & WORD_BIT_MORE))
                return p + 1;
        }
        return Fail();
    }

    // Accepts an empty run, where the intermediate terminator comes at once. The result may equal
    // term; the callers' loops then fail for want of a terminator.
    const char16_t *Literal(const char16_t *p) {
        for (; p < m_term; ++p) {
            if (*p == TERM_INTERMEDIATE)
                return p + 1;
            if (*p < STRING_CHAR_FIRST)
                return Fail();
        }
        return Fail();
    }

    const char16_t *Fail() {
        // The caller's assertion on the result fails with its own text after the dump.
        if (m_assertOnError)
            CParser::Dump();
        return nullptr;
    }

    const char16_t *m_term;
    BOOL m_assertOnError;
};

// ---- shared walking helpers (on valid strings) ----

// Position after a segment's id and key.
const char16_t *SkipIdAndKey(const char16_t *data, const char16_t *term, u32 *id, u64 *key) {
    data = CParser::ReadValue(data, term, id);
    *key = 0;
    PARSER_ASSERT(data < term);
    // A key that is present spans at least two words, since its first must have the more bit.
    // Without one, *key stays 0.
    if (*data & WORD_BIT_MORE)
        data = CParser::ReadValue64(data, term, key);
    return data;
}

// Returns the position after the run's terminator. The asserts demand a word beyond it, as a run
// cannot be the last thing in a string.
const char16_t *SkipLiteral(const char16_t *data, const char16_t *term) {
    while (*data != TERM_INTERMEDIATE) {
        PARSER_ASSERT(data + 1 < term);
        ++data;
    }
    PARSER_ASSERT(data + 1 < term);
    return data + 1;
}

const char16_t *SkipItems(const char16_t *data, const char16_t *term);

// Position after one non-segment parameter with its payload, or after a nested string.
const char16_t *SkipParam(const char16_t *data, const char16_t *term) {
    PARSER_ASSERT(IsParam(data));
    if (IsParamSegment(data))
        return SkipItems(data + 1, term);
    if (IsParamLiteral(data))
        return SkipLiteral(data + 1, term);
    u32 value;
    return CParser::ReadValue(data + 1, term, &value);
}

// The item walk shared by the passes: each callback sees one item, the walk ends after the
// string's terminator.
const char16_t *ItemEnd(const char16_t *data, const char16_t *term) {
    if (*data == TERM_INTERMEDIATE) {
        PARSER_ASSERT(data + 1 < term);
    } else {
        PARSER_ASSERT(data + 1 == term);
    }
    return data + 1;
}

// Steps over a whole string, nested ones included, through mutual recursion with SkipParam, and
// returns the position after its terminator.
const char16_t *SkipItems(const char16_t *data, const char16_t *term) {
    for (;;) {
        PARSER_ASSERT(data < term);
        if (*data <= TERM_INTERMEDIATE)
            return ItemEnd(data, term);
        if (*data == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term);
            continue;
        }
        if (*data == CONCAT_CODED)
            ++data;
        u32 id;
        u64 key;
        data = SkipIdAndKey(data, term, &id, &key);
        while (*data > CONCAT_LITERAL)
            data = SkipParam(data, term);
    }
}

// ---- collecting ids ----

const char16_t *CollectItems(const char16_t *data, const char16_t *term, TArray<u32> *ids,
                             bool *parentReady) {
    // Adds the ids of segments that have no id segment in their nested strings. With A holding B,
    // and B holding plain text, B is added and A is not. An id that occurs twice is added twice.
    for (;;) {
        PARSER_ASSERT(data < term);
        if (*data <= TERM_INTERMEDIATE)
            return ItemEnd(data, term);
        if (*data == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term);
            continue;
        }
        if (*data == CONCAT_CODED)
            ++data;
        // Any id segment in this string keeps the enclosing segment from being ready, whether or
        // not it is ready itself.
        if (parentReady)
            *parentReady = false;
        u32 id;
        u64 key;
        data = SkipIdAndKey(data, term, &id, &key);
        bool ready = true;
        while (*data > CONCAT_LITERAL) {
            if (IsParamSegment(data))
                data = CollectItems(data + 1, term, ids, &ready);
            else
                data = SkipParam(data, term);
        }
        if (ready)
            ids->Add(id);
    }
}

// ---- finding a key ----

const char16_t *FindKeyItems(const char16_t *data, const char16_t *term, unsigned stringId,
                             u64 *found) {
    for (;;) {
        PARSER_ASSERT(data < term);
        if (*data <= TERM_INTERMEDIATE)
            return ItemEnd(data, term);
        if (*data == CONCAT_LITERAL) {
            data = SkipLiteral(data + 1, term);
            continue;
        }
        if (*data == CONCAT_CODED)
            ++data;
        u32 id;
        u64 key;
        data = SkipIdAndKey(data, term, &id, &key);
        // The walk goes on after a match, so the last one wins, and a nested segment with the same
        // id replaces the key of its encloser. Without a match *found is left as it was.
        if (id == stringId)
            *found = key;
        while (*data > CONCAT_LITERAL) {
            if (IsParamSegment(data))
                data = FindKeyItems(data + 1, term, stringId, found);
            else
                data = SkipParam(data, term);
        }
    }
}

// ---- substituting ----

// The copying walk of Substitute and ResolveParams: copies terminators and literal runs to dest.
// Returns false with *data after the string's terminator, or true when an id segment starts,
// with *segStart at it (its CONCAT_CODED, if any) and *data after its id and key.
bool CopyToSegment(const char16_t **data, const char16_t *term, TArray<char16_t> *dest,
                   const char16_t **segStart, u32 *id) {
    const char16_t *p = *data;
    for (;;) {
        PARSER_ASSERT(p < term);
        if (*p <= TERM_INTERMEDIATE) {
            dest->Add(*p);
            *data = ItemEnd(p, term);
            return false;
        }
        if (*p != CONCAT_LITERAL)
            break;
        dest->Add(CONCAT_LITERAL);
        // CopyLiteral leaves out the run's framing words, so both are written here to keep the
        // output a valid coded string.
        p = CParser::CopyLiteral(p + 1, term, dest);
        dest->Add(TERM_INTERMEDIATE);
    }
    *segStart = p;
    if (*p == CONCAT_CODED)
        ++p;
    u64 key;
    *data = SkipIdAndKey(p, term, id, &key);
    return true;
}

// State of one Substitute pass, which rewrites the string into dest and replaces ready segments of
// stringId by the expansion of text.
struct CSubstitute {
    const char16_t *term;
    unsigned stringId;
    const char16_t *text;
    TArray<char16_t> *dest;
    // Receives the ids that this pass made ready; Ready also borrows its tail as scratch space.
    TArray<u32> *ids;

    // A segment is ready when none of its nested strings holds an id segment.
    bool Ready(const char16_t *data) {
        // CollectItems adds at least one id whenever a nested string holds an id segment, because
        // the innermost is always ready. A changed count therefore means not ready, and SetCount
        // drops the borrowed entries again.
        unsigned before = ids->Count();
        bool ready = true;
        while (*data > CONCAT_LITERAL) {
            if (IsParamSegment(data)) {
                data = CollectItems(data + 1, term, ids, nullptr);
                if (ids->Count() != before)
                    ready = false;
                ids->SetCount(before);
            } else {
                data = SkipParam(data, term);
            }
        }
        return ready;
    }

    // Rewrites one string and returns the position after it. The two flags report to the enclosing
    // segment whether an id segment remains here and whether one was replaced; both are null at
    // the top level, which has no encloser.
    const char16_t *Items(const char16_t *data, bool *parentAllLiteral, bool *parentSubstituted) {
        for (;;) {
            const char16_t *segStart;
            u32 id;
            if (!CopyToSegment(&data, term, dest, &segStart, &id))
                return data;
            if (id == stringId && Ready(data)) {
                // The segment's own id, key and CONCAT_CODED are dropped and its text is framed as
                // a literal run, which also ends the parameters of a segment before it.
                dest->Add(CONCAT_LITERAL);
                data = CParser::ExpandTemplate(data, term, text, dest);
                dest->Add(TERM_INTERMEDIATE);
                if (parentSubstituted)
                    *parentSubstituted = true;
                continue;
            }
            if (parentAllLiteral)
                *parentAllLiteral = false;
            // The segment stays, so its words from segStart up to the parameters are copied
            // unchanged; its nested strings may still change below.
            dest->Append(segStart, (unsigned)(data - segStart));
            bool allLiteral = true;
            bool substituted = false;
            while (*data > CONCAT_LITERAL) {
                if (IsParamSegment(data)) {
                    dest->Add(*data);
                    // The parameter code is already written, and the recursive call copies the
                    // nested string with its terminator. The flags gather over all parameters of
                    // the segment.
                    data = Items(data + 1, &allLiteral, &substituted);
                } else {
                    const char16_t *paramStart = data;
                    data = SkipParam(data, term);
                    dest->Append(paramStart, (unsigned)(data - paramStart));
                }
            }
            // Both flags are needed: a segment whose strings were literal before this pass was
            // ready already and is not reported again, and one with a remaining id must wait for a
            // later pass.
            if (allLiteral && substituted)
                ids->Add(id);
        }
    }
};

// ---- resolving id parameters ----

struct CResolve {
    const char16_t *term;
    // Inclusive range of numeric parameter codes to resolve. The offset from firstCode picks the
    // string slot, so a range of at most three codes stays within the slots 7..9 and 10..12 that
    // WriteParam reads.
    unsigned firstCode;
    unsigned lastCode;
    // Gives the coded string for a value, or NULL for none. It runs while a pass is open, so it
    // must not start another pass on the same context.
    TextResolveProc proc;
    TArray<char16_t> *dest;

    const char16_t *Items(const char16_t *data) {
        for (;;) {
            const char16_t *segStart;
            u32 id;
            if (!CopyToSegment(&data, term, dest, &segStart, &id))
                return data;
            dest->Append(segStart, (unsigned)(data - segStart));
            while (*data > CONCAT_LITERAL) {
                unsigned code = *data - WORD_VALUE_BASE;
                if (IsParamSegment(data)) {
                    dest->Add(*data);
                    data = Items(data + 1);
                } else if (IsParamNumeric(data) && code >= firstCode && code <= lastCode) {
                    u32 value;
                    data = CParser::ReadValue(data + 1, term, &value);
                    if (const char16_t *coded = proc(value)) {
                        // With firstCode 4, code 5 becomes the coded string parameter 11, or the
                        // literal parameter 8 with empty text when there is no string. A template
                        // reads both through the same placeholder, number 8.
                        dest->Add((char16_t)(WORD_VALUE_BASE + code - firstCode + 10));
                        // StrLen leaves out the final terminator of coded; the intermediate one
                        // added below closes it as a nested string. The inserted words are not
                        // walked, so id parameters inside them stay unresolved.
                        dest->Append(coded, StrLen(coded));
                    } else {
                        dest->Add((char16_t)(WORD_VALUE_BASE + code - firstCode + 7));
                    }
                    dest->Add(TERM_INTERMEDIATE);
                } else {
                    const char16_t *paramStart = data;
                    data = SkipParam(data, term);
                    dest->Append(paramStart, (unsigned)(data - paramStart));
                }
            }
        }
    }
};

void DumpWords(const char16_t *words, unsigned count) {
    // Room for eight groups of four hex digits and a space, plus the terminating zero. A line is
    // logged when it is full or at the last word.
    char line[8 * 5 + 1];
    unsigned used = 0;
    for (unsigned i = 0; i < count; ++i) {
        StrPrintf(line + used, (unsigned)sizeof(line) - used, "%04x ", (unsigned)words[i]);
        used += 5;
        if (used == 8 * 5 || i + 1 == count) {
            LogMsg(LOG_TYPE_ERROR, "%s", line);
            used = 0;
        }
    }
    LogMsg(LOG_TYPE_ERROR, "");
}

}  // namespace

const char16_t *CParser::Validate(const char16_t *data, const char16_t *term,
                                  BOOL assertOnError) {
    // Opened before the empty check, so data and term must not be null even for an empty range,
    // which is reported as invalid. It must also be alive when a failure calls Dump.
    CPassScope scope(data, term);
    if (data >= term)
        return nullptr;
    return CValidator(term, assertOnError).Items(data, 0);
}

const char16_t *CParser::ReadValue(const char16_t *data, const char16_t *term, u32 *result) {
    u32 acc = 0;
    for (;;) {
        PARSER_ASSERT(data < term);
        char16_t value = *data++;
        PARSER_ASSERT((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
        if (!(value & WORD_BIT_MORE)) {
            *result = acc + value - WORD_VALUE_BASE;
            return data;
        }
        // Digits come with the highest first, each stored with WORD_VALUE_BASE added. Digits 3 and
        // 7 give 3 * TEXT_VALUE_RADIX + 7. Nothing checks the size: a longer number wraps modulo
        // 2^32.
        acc = (acc + (value & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * TEXT_VALUE_RADIX;
    }
}

const char16_t *CParser::ReadValue64(const char16_t *data, const char16_t *term, u64 *result) {
    u64 acc = 0;
    for (;;) {
        PARSER_ASSERT(data < term);
        char16_t value = *data++;
        PARSER_ASSERT((value & ~WORD_BIT_MORE) >= WORD_VALUE_BASE);
        if (!(value & WORD_BIT_MORE)) {
            *result = acc + value - WORD_VALUE_BASE;
            return data;
        }
        acc = (acc + (value & ~WORD_BIT_MORE) - WORD_VALUE_BASE) * TEXT_VALUE_RADIX;
    }
}

const char16_t *CParser::CopyLiteral(const char16_t *data, const char16_t *term,
                                     TArray<char16_t> *dest) {
    // Copies the text without its terminator and returns the position after that, so the caller
    // frames the run in dest if it needs to.
    while (*data != TERM_INTERMEDIATE) {
        PARSER_ASSERT(data + 1 < term);
        dest->Add(*data++);
    }
    PARSER_ASSERT(data + 1 < term);
    return data + 1;
}

const char16_t *CParser::CollectIds(const char16_t *data, const char16_t *term, TArray<u32> *ids) {
    CPassScope scope(data, term);
    return CollectItems(data, term, ids, nullptr);
}

// *key is written when the id is found and otherwise left alone, so the caller should set it
// beforehand.
void CParser::FindKey(const char16_t *data, const char16_t *term, unsigned stringId, u64 *key) {
    CPassScope scope(data, term);
    FindKeyItems(data, term, stringId, key);
}

void CParser::Substitute(const char16_t *data, const char16_t *term, unsigned stringId,
                         const char16_t *text, TArray<char16_t> *dest, TArray<u32> *ids) {
    CPassScope scope(data, term, stringId, text);
    ASSERT(text);
    CSubstitute pass{term, stringId, text, dest, ids};
    pass.Items(data, nullptr, nullptr);
}

const char16_t *CParser::FormatNumber(const char16_t *data, const char16_t *term,
                                      TArray<char16_t> *dest) {
    u32 value;
    data = ReadValue(data, term, &value);
    unsigned digits = 1;
    u32 power = 1;
    // Finds the highest power of ten not above value; 0 keeps one digit. The power ends at
    // 1000000000 at most, which fits u32.
    while (digits < 10 && value / power >= 10) {
        power *= 10;
        ++digits;
    }
    for (unsigned left = digits; left; --left, power /= 10) {
        u32 digit = value / power % 10;
        ASSERT(digit < 10);
        dest->Add((char16_t)(u'0' + digit));
        // A separator token follows a digit when a multiple of three digits is still to come:
        // 1234567 gives 1[sep]234[sep]567 and then [plur].
        if (left > 1 && (left - 1) % 3 == 0)
            dest->Append(u"[sep]", 5);
    }
    // The plural token is for every value but 1, including 0. It stays in the text as a token for
    // the grammar fix-ups.
    if (value != 1)
        dest->Append(u"[plur]", 6);
    else
        dest->Append(u"[sing]", 6);
    return data;
}

// The table order is the numbering: numeric placeholders give 1..6 and string placeholders 7..9,
// which WriteParam compares with parameter codes. Reordering it would change which parameter is
// written. 0 means unknown.
static unsigned PlaceholderNumber(u32 key) {
    static const u32 s_keys[] = {TEXT_KEY_NUM1, TEXT_KEY_NUM2, TEXT_KEY_NUM3,
                                 TEXT_KEY_NUM4, TEXT_KEY_NUM5, TEXT_KEY_NUM6,
                                 TEXT_KEY_STR1, TEXT_KEY_STR2, TEXT_KEY_STR3};
    for (unsigned i = 0; i < arrsize(s_keys); ++i) {
        if (s_keys[i] == key)
            return i + 1;
    }
    return 0;
}

// Writes parameter n of the segment whose parameters start at data.
static void WriteParam(const char16_t *data, const char16_t *term, unsigned n,
                       TArray<char16_t> *dest) {
    while (*data > CONCAT_LITERAL) {
        PARSER_ASSERT(IsParam(data));
        unsigned code = *data - WORD_VALUE_BASE;
        // A string placeholder matches its literal code or the coded one three higher: n = 8 takes
        // code 8 or 11. The first match is written, and without a match nothing is.
        if (code != n && !(n >= 7 && code == n + 3)) {
            data = SkipParam(data, term);
            continue;
        }
        if (code >= 7 && code <= 9) {
            CParser::CopyLiteral(data + 1, term, dest);
        } else if (code >= 10 && code <= 12) {
            // The nested string must consist of literal runs by now, which CSubstitute::Ready
            // checks before it lets a segment be expanded. The runs are joined without their
            // framing words.
            for (++data; *data != TERM_INTERMEDIATE;) {
                PARSER_ASSERT(*data == CONCAT_LITERAL);
                data = CParser::CopyLiteral(data + 1, term, dest);
            }
        } else {
            const char16_t *checkData = data;
            PARSER_ASSERT(IsParamNumeric(checkData));
            CParser::FormatNumber(data + 1, term, dest);
        }
        return;
    }
}

// Writes bare text: the caller adds the framing of the literal run. Returns the position after the
// segment's parameters, whether or not the template used them.
const char16_t *CParser::ExpandTemplate(const char16_t *data, const char16_t *term,
                                        const char16_t *text, TArray<char16_t> *dest) {
    const char16_t *t = text;
    while (*t) {
        if (*t != u'%') {
            dest->Add(*t++);
            continue;
        }
        ++t;
        // A doubled percent sign stands for one literal sign.
        if (*t == u'%') {
            dest->Add(u'%');
            ++t;
            continue;
        }
        const char16_t *end = t;
        while (*end && *end != u'%')
            ++end;
        // Without a closing percent sign the expansion stops, and the rest of the template from
        // the opening sign on is not written.
        if (!*end)
            break;
        // The key is hashed from the five characters after the opening sign. An unknown
        // placeholder leaves nothing in the text.
        if (unsigned n = PlaceholderNumber(StrHashI(t, 5)))
            WriteParam(data, term, n, dest);
        t = end + 1;
    }
    while (*data > CONCAT_LITERAL)
        data = SkipParam(data, term);
    return data;
}

void CParser::Dump() {
    TextContext *context = TextGetContext();
    const char16_t *start = context->parserDebugDataStart;
    const char16_t *term = context->parserDebugDataTerm;
    // Outside a pass these fields are null and nothing is printed, so a failed assertion in a
    // helper called on its own logs no data.
    if (start && term && term > start && start[0]) {
        LogMsg(LOG_TYPE_ERROR, "Text parser data string:");
        DumpWords(start, (unsigned)(term - start));
    }
    if (const char16_t *text = context->parserDebugSubstituteText) {
        LogMsg(LOG_TYPE_ERROR, "Text parser substitute string %u:",
               context->parserDebugSubstituteId);
        DumpWords(text, StrLen(text));
    }
}

const char16_t *TextResolveParams(const char16_t *coded, unsigned firstCode, unsigned lastCode,
                                  TextResolveProc resolveProc) {
    ASSERT(coded);
    ASSERT(resolveProc);
    // One past the zero that ends the string, as the walk expects the final terminator to be the
    // last word before term.
    const char16_t *term = coded + StrLen(coded) + 1;
    TArray<char16_t> *buffer = TextScratchTake();
    {
        // The inner block ends this scope before Validate opens its own; with both open, the
        // assertion in the CPassScope constructor would fail.
        CPassScope scope(coded, term);
        CResolve pass{term, firstCode, lastCode, resolveProc, buffer};
        pass.Items(coded);
    }
    // The inserted strings come from resolveProc and may be malformed or push the nesting over the
    // limit, so the result is validated as a whole. On failure it becomes a string with the single
    // id 0 and no parameters, so the caller still gets a well-formed string.
    if (CParser::Validate(buffer->Ptr(), buffer->Term(), FALSE) != buffer->Term()) {
        buffer->SetCount(0);
        TextWriteValue(buffer, 0);
        buffer->Add(TERM_FINAL);
    }
    // The result points into the scratch array, so the caller does not own it.
    return buffer->Ptr();
}
