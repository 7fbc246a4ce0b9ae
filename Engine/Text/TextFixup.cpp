/*
 * Resolves the bracketed grammar tokens in decoded text: articles, plural endings, particles,
 * gendered forms and escapes. The text is first cut into spans, and each token is matched by hash,
 * language and position to a rule row. The spans are then played in order: ordinary ones are
 * copied, tokens are evaluated. A token looks back or ahead through neighbouring spans for tags
 * that give gender and number, and may also edit the end of the output written so far. The span
 * array is shared by the thread's context, so it must be empty on entry and is emptied at the end.
 */
#include "Engine/Text/TextFixup.h"

#include "Base/Lang/LangApi.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Each value must equal the hash TokenKey computes for the token's text; for quoted forms that
// text ends with the first quote.
enum : u32 {
    KEY_M = 0x0B81B762,
    KEY_PROPER = 0x0C5AEFEC,
    KEY_U = 0x0EE05402,
    KEY_E = 0x0EE05432,
    KEY_KR_GWA = 0x0F42F2A2,
    KEY_EINEM = 0x16B35BF5,
    KEY_PN = 0x1BFFDE88,
    KEY_PF = 0x25A194EB,
    KEY_DEN = 0x2BF9BD5E,
    KEY_AN = 0x2D1887E4,
    KEY_NOSEP = 0x2F8DE7BE,
    KEY_S = 0x33A5EAC2,
    KEY_UNDERSCORE = 0x37CA9163,
    KEY_F = 0x41CD9892,
    KEY_RBRACKET = 0x45FB21B0,
    KEY_KR_EUN = 0x46E6B73D,
    KEY_EN = 0x47988030,
    KEY_UN = 0x47988080,
    KEY_PLUR = 0x48D633B8,
    KEY_A = 0x5B0236BF,
    KEY_EINES = 0x5EAF9055,
    KEY_EL = 0x66DDF346,
    KEY_LBRACKET = 0x69D5F712,
    KEY_HI = 0x6E0D3F25,
    KEY_I = 0x6F0D9D1D,
    KEY_KR_EURO = 0x733972C1,
    KEY_ER = 0x7754090C,
    KEY_SEP = FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR,
    KEY_DER = 0x7A253792,
    KEY_FEMININE = 0x81FF8DB2,
    KEY_DES = 0x820B988D,
    KEY_EINEN = 0x86A175A2,
    KEY_NULL = 0x9439A742,
    KEY_N = 0x9BB7CEB3,
    KEY_SING = 0x9F439ECD,
    KEY_LE = 0x9FAFBBCC,
    KEY_P = 0x9FFDDB59,
    KEY_ES = 0xAF66AC63,
    KEY_EIN = 0xB3910700,
    KEY_THE = 0xC067241E,
    KEY_AL = 0xCFDDB272,
    KEY_PM = 0xD2D31168,
    KEY_DEM = 0xDBEFE72D,
    KEY_KR_I = 0xE55CD33A,
    KEY_IL = 0xE7DD7DAA,
    KEY_QUOTED = 0xE87B47C7,
    KEY_B = 0xE87B47E7,
    KEY_KR_EUL = 0xF29C088E,
    KEY_PLURAL_FORM = 0xF327AD12,
    KEY_X = 0xF86832CC,
};

constexpr u32 EN = LANGUAGE_ENGLISH, KR = LANGUAGE_KOREAN, FR = LANGUAGE_FRENCH,
              DE = LANGUAGE_GERMAN, IT = LANGUAGE_ITALIAN, ES = LANGUAGE_SPANISH, ANY = LANGUAGE_ANY;
constexpr u32 AFTER = FIXUP_POSITION_AFTER_WORD, NOT_AFTER = FIXUP_POSITION_NOT_AFTER_WORD,
              POS_ANY = FIXUP_POSITION_ANY;
constexpr u32 BREAK = FIXUP_TYPE_BREAK, ESCAPE = FIXUP_TYPE_ESCAPE, REPLACE = FIXUP_TYPE_REPLACE,
              PLURAL = FIXUP_TYPE_PLURAL, TAG = FIXUP_TYPE_TAG, ARTICLE = FIXUP_TYPE_ARTICLE,
              PARTICLE = FIXUP_TYPE_PARTICLE;

// Digits, ASCII letters and everything from 192 up form words; the rest separates them. So '-'
// (45) ends a word, while U+00E9 (233) and Korean syllables continue it. Tokenize and
// RemovePrecedingWord share this test and thus agree on where a word begins.
bool IsOtherUnit(char16_t ch) {
    return ch <= 47 || (ch >= 58 && ch <= 64) || (ch >= 91 && ch <= 96) ||
           (ch >= 123 && ch <= 191);
}

}  // namespace

// Must stay in ascending order of fixup, or the binary search in FixupFind misses rows; rows of
// equal key stand together. Language and position tell those apart: KEY_N is a German plural
// ending after a word and a gender tag elsewhere. The two override values from the header have to
// fit their places in this order as well.
const FixupData g_fixupTable[FIXUP_RULES] = {
    {ANY, TAG, FIXUP_TAG_MASCULINE_OVERRIDE, NOT_AFTER},
    {ANY, TAG, KEY_M, NOT_AFTER},
    {ANY, TAG, KEY_PROPER, NOT_AFTER},
    {ANY, TAG, KEY_U, NOT_AFTER},
    {IT, PLURAL, KEY_E, AFTER},
    {DE, PLURAL, KEY_E, AFTER},
    {KR, PARTICLE, KEY_KR_GWA, POS_ANY},
    {DE, ARTICLE, KEY_EINEM, POS_ANY},
    {ANY, TAG, KEY_PN, NOT_AFTER},
    {ANY, TAG, KEY_PF, NOT_AFTER},
    {DE, ARTICLE, KEY_DEN, POS_ANY},
    {EN, ARTICLE, KEY_AN, POS_ANY},
    {ANY, TAG, KEY_NOSEP, NOT_AFTER},
    {ES, PLURAL, KEY_S, AFTER},
    {EN, PLURAL, KEY_S, AFTER},
    {FR, PLURAL, KEY_S, AFTER},
    {DE, PLURAL, KEY_S, AFTER},
    {IT, PLURAL, KEY_UNDERSCORE, AFTER},
    {ANY, TAG, KEY_F, NOT_AFTER},
    {ANY, ESCAPE, KEY_RBRACKET, POS_ANY},
    {KR, PARTICLE, KEY_KR_EUN, POS_ANY},
    {DE, PLURAL, KEY_EN, AFTER},
    {ES, ARTICLE, KEY_UN, POS_ANY},
    {FR, ARTICLE, KEY_UN, POS_ANY},
    {IT, ARTICLE, KEY_UN, POS_ANY},
    {ANY, TAG, KEY_PLUR, POS_ANY},
    {IT, PLURAL, KEY_A, AFTER},
    {DE, ARTICLE, KEY_EINES, POS_ANY},
    {ES, ARTICLE, KEY_EL, POS_ANY},
    {ANY, ESCAPE, KEY_LBRACKET, POS_ANY},
    {IT, PLURAL, KEY_HI, AFTER},
    {IT, PLURAL, KEY_I, AFTER},
    {KR, PARTICLE, KEY_KR_EURO, POS_ANY},
    {DE, PLURAL, KEY_ER, AFTER},
    {ANY, ESCAPE, KEY_SEP, POS_ANY},
    {DE, ARTICLE, KEY_DER, POS_ANY},
    {ANY, TAG, FIXUP_TAG_FEMININE_OVERRIDE, NOT_AFTER},
    {ANY, REPLACE, KEY_FEMININE, AFTER},
    {DE, ARTICLE, KEY_DES, POS_ANY},
    {DE, ARTICLE, KEY_EINEN, POS_ANY},
    {ANY, ESCAPE, KEY_NULL, POS_ANY},
    {DE, PLURAL, KEY_N, AFTER},
    {ANY, TAG, KEY_N, NOT_AFTER},
    {ANY, TAG, KEY_SING, POS_ANY},
    {FR, ARTICLE, KEY_LE, POS_ANY},
    {ANY, TAG, KEY_P, NOT_AFTER},
    {ES, PLURAL, KEY_ES, AFTER},
    {DE, ARTICLE, KEY_EIN, POS_ANY},
    {EN, ARTICLE, KEY_THE, POS_ANY},
    {FR, PLURAL, KEY_AL, AFTER},
    {ANY, TAG, KEY_PM, NOT_AFTER},
    {DE, ARTICLE, KEY_DEM, POS_ANY},
    {KR, PARTICLE, KEY_KR_I, POS_ANY},
    {IT, ARTICLE, KEY_IL, POS_ANY},
    {ANY, PLURAL, KEY_QUOTED, AFTER},
    {ANY, BREAK, KEY_B, POS_ANY},
    {KR, PARTICLE, KEY_KR_EUL, POS_ANY},
    {ANY, PLURAL, KEY_PLURAL_FORM, AFTER},
    {FR, PLURAL, KEY_X, AFTER},
};

// Finds the first row with this key by binary search, then tries the rows of equal key until
// language and position fit. For KEY_S after a French word it passes over the Spanish and English
// rows. Returns nullptr when no row fits.
const FixupData *FixupFind(unsigned fixup, unsigned language, unsigned position) {
    unsigned lo = 0, hi = FIXUP_RULES;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (g_fixupTable[mid].fixup < fixup)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < FIXUP_RULES && g_fixupTable[lo].fixup == fixup; ++lo) {
        const FixupData &row = g_fixupTable[lo];
        if ((row.language == language || row.language == LANGUAGE_ANY) &&
            (row.position == position || row.position == FIXUP_POSITION_ANY))
            return &row;
    }
    return nullptr;
}

// ---- token text ----

namespace {

// The units between a token's brackets.
void TokenText(const TextSpan &span, const char16_t **first, const char16_t **end) {
    const char16_t *s = span.start;
    const char16_t *e = span.last + 1;
    // Either bracket may be absent: the text can end inside a token, and an escape or coded unit
    // inside one cuts it into several spans.
    if (*s == u'[')
        ++s;
    if (e > s && e[-1] == u']')
        --e;
    *first = s;
    *end = e;
}

// The key of a token, and its replacement text for the quoted forms (empty when none).
u32 TokenKey(const TextSpan &span, const char16_t **replStart, const char16_t **replEnd) {
    const char16_t *s, *e;
    TokenText(span, &s, &e);
    *replStart = *replEnd = s;
    // Only the part up to the first quote is the key; what follows, without the closing quote, is
    // the replacement. ["geese"] gives the key of a lone quote and the replacement geese. The
    // search for the quote needs no bound, since the last unit is one.
    if (e - s > 1 && e[-1] == u'"') {
        const char16_t *quote = s;
        while (*quote != u'"')
            ++quote;
        // A single quote leaves an empty replacement.
        *replStart = quote + 1;
        *replEnd = e - 1 > quote ? e - 1 : quote + 1;
        return StrHashI(s, (unsigned)(quote + 1 - s));
    }
    return StrHashI(s, (unsigned)(e - s));
}

unsigned UnitClass(char16_t ch) {
    return IsOtherUnit(ch) ? SPAN_TYPE_OTHER : SPAN_TYPE_WORD;
}

// Lists lower case only. Units from NextWordChar arrive lowered, but the last output unit does
// not, so a word ending in a capital vowel gets no Italian plural ending. A 0 is no vowel.
bool IsVowelIt(char16_t ch) {
    static const char16_t s_vowels[] = u"aeiou\u00e0\u00e4\u00e8\u00eb\u00ec\u00ef\u00f2\u00f6\u00f9\u00fc";
    for (const char16_t *v = s_vowels; *v; ++v) {
        if (*v == ch)
            return true;
    }
    return false;
}

}  // namespace

// ---- the engine ----

CFixup::CFixup(TextContext *context, TArray<char16_t> *dest, const char16_t *text,
               unsigned language, unsigned sex)
    : m_spanArray(context->m_spanArray), m_dest(dest), m_text(text), m_language(language),
      m_sex(sex), m_dropSpaceSpan(~0u) {}

// The result is appended to dest, so the caller empties it first. text must not lie in dest,
// because the spans point into text while dest grows; the decoder meets this by switching between
// two buffers.
void CFixup::Apply(TArray<char16_t> *dest, const char16_t *text, unsigned language,
                   unsigned sex) {
    ASSERT(dest);
    ASSERT(text);
    CFixup fixup(TextGetContext(), dest, text, language, sex);
    fixup.Run();
}

// The first pass gives every unit a kind and joins neighbours of the same kind; the second finds
// the rule of each token. Spans hold pointers into m_text and copy nothing.
void CFixup::Tokenize() {
    unsigned escape = 0;
    bool inBrackets = false;
    bool inMarkup = false;
    for (const char16_t *p = m_text; *p; ++p) {
        char16_t ch = *p;
        unsigned type;
        bool tokenStart = false;
        // These coded units leave the escape and bracket state alone. They still form a span of
        // their own kind, so a token directly behind one does not count as following a word.
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL) {
            type = SPAN_TYPE_OTHER;
        } else {
            // The count of 2 covers the backslash and the unit after it. In \[ the bracket sees 1
            // and is plain text; the unit after it sees 0 and is read normally. In a doubled
            // backslash the second is the escaped one and starts no new escape.
            if (escape)
                --escape;
            if (ch == u'\\' && !escape) {
                escape = 2;
                type = SPAN_TYPE_OTHER;
            } else if (escape) {
                type = SPAN_TYPE_OTHER;
            } else if (inBrackets) {
                type = SPAN_TYPE_FIXUP;
                if (ch == u']')
                    inBrackets = false;
            } else if (inMarkup) {
                type = SPAN_TYPE_MARKUP;
                if (ch == u'>')
                    inMarkup = false;
            } else if (ch == u'[') {
                type = SPAN_TYPE_FIXUP;
                inBrackets = true;
                tokenStart = true;
            } else if (ch == u'<') {
                type = SPAN_TYPE_MARKUP;
                inMarkup = true;
            } else {
                type = UnitClass(ch);
            }
        }
        // Adjacent tokens such as [a][b] have the same kind and would merge into one span without
        // tokenStart. Adjacent markup may merge, since it is only copied.
        if (!m_spanArray.Count() || tokenStart || m_spanArray.Top().spanType != type) {
            m_spanArray.Add(TextSpan{p, p, type, nullptr});
        } else {
            m_spanArray.Top().last = p;
        }
    }

    // Tokens leave the position unchanged, so several in a row behind a word all count as
    // following it. The start of the text counts as not after a word.
    unsigned position = FIXUP_POSITION_NOT_AFTER_WORD;
    for (TextSpan &span : m_spanArray) {
        if (span.spanType != SPAN_TYPE_FIXUP) {
            position = span.spanType == SPAN_TYPE_WORD ? FIXUP_POSITION_AFTER_WORD
                                                       : FIXUP_POSITION_NOT_AFTER_WORD;
            continue;
        }
        const char16_t *rs, *re;
        u32 key = TokenKey(span, &rs, &re);
        span.fixupData = FixupFind(key, m_language, position);
        // Text left in English still works under another language: with French set, KEY_THE has no
        // French row and resolves to the English one, and ApplyFixup then goes by the language of
        // the row.
        if (!span.fixupData && m_language != LANGUAGE_ENGLISH)
            span.fixupData = FixupFind(key, LANGUAGE_ENGLISH, position);
        if (!span.fixupData) {
            char16_t head[16];
            unsigned chars = (unsigned)(span.last + 1 - span.start);
            StrCopy(head, span.start, chars < arrsize(head) ? chars + 1 : (unsigned)arrsize(head));
            LogMsg(LOG_TYPE_ERROR, "Invalid text fixup %S hash %u language %u position %u", head,
                   key, m_language, position);
            LogMsg(LOG_TYPE_ERROR, "in text string \"%S\"", m_text);
            // An unknown token is shown as written. This also keeps the rule that a span of kind
            // SPAN_TYPE_FIXUP has a rule row, on which Key and FixupType depend.
            span.spanType = SPAN_TYPE_OTHER;
        }
    }
}

// Plays the spans in order. m_dropSpaceSpan is set by a token for the span right behind it, so the
// mark is in place before that span is copied; it has no effect if that span is another token.
void CFixup::Run() {
    ASSERT(!m_spanArray.Count());
    Tokenize();
    for (unsigned i = 0; i < m_spanArray.Count(); ++i) {
        const TextSpan &span = m_spanArray[i];
        if (span.spanType != SPAN_TYPE_FIXUP)
            CopySpan(span.start, span.last + 1,
                     i == m_dropSpaceSpan && span.spanType == SPAN_TYPE_OTHER);
        else
            ApplyFixup(i);
    }
    m_dest->Add(0);
    m_spanArray.SetCount(0);
}

// Copies text without its coded units and escape backslashes. Both units of an escape have the
// same kind and so share a span, which is why the escape state can start afresh on every call.
void CFixup::CopySpan(const char16_t *start, const char16_t *end, bool dropSpace) {
    if (dropSpace && start < end && *start == u' ')
        ++start;
    bool escaped = false;
    for (const char16_t *p = start; p < end; ++p) {
        char16_t ch = *p;
        if (ch == TERM_INTERMEDIATE || ch == CONCAT_LITERAL)
            continue;
        ASSERT(ch >= STRING_CHAR_FIRST);
        if (!escaped && ch == u'\\') {
            escaped = true;
            continue;
        }
        escaped = false;
        m_dest->Add(ch);
    }
}

void CFixup::Write(const char16_t *s) {
    m_dest->Append(s, StrLen(s));
}

// Works on the output, so endings already written go with the word: "a goose" becomes "a ". Stops
// at the first unit that is no word unit or when the output is empty.
void CFixup::RemovePrecedingWord() {
    while (m_dest->Count() && !IsOtherUnit(m_dest->Top()))
        m_dest->SetCount(m_dest->Count() - 1);
}

// The span stores only its rule row, so the replacement text is found again from the token. For
// goose["geese"] in a plural context, goose is taken back and geese is written.
void CFixup::Replace(unsigned spanIndex) {
    const char16_t *rs, *re;
    TokenKey(m_spanArray[spanIndex], &rs, &re);
    RemovePrecedingWord();
    CopySpan(rs, re, false);
}

u32 CFixup::Key(unsigned spanIndex) const {
    const TextSpan &span = m_spanArray[spanIndex];
    return span.spanType == SPAN_TYPE_FIXUP ? span.fixupData->fixup : 0;
}

// Spans without a rule give a value that matches no type, so the walks below pass over them.
unsigned CFixup::FixupType(unsigned spanIndex) const {
    const TextSpan &span = m_spanArray[spanIndex];
    return span.spanType == SPAN_TYPE_FIXUP ? span.fixupData->type : ~0u;
}

bool CFixup::IsTag(unsigned spanIndex, u32 key) const {
    return FixupType(spanIndex) == FIXUP_TYPE_TAG && Key(spanIndex) == key;
}

// An article or a break bounds the phrase a token may look at. In "[the] dog and [an] apple" the
// tags of the apple do not reach the first article.
static bool EndsWalk(unsigned type) {
    return type == FIXUP_TYPE_ARTICLE || type == FIXUP_TYPE_BREAK;
}

// Walks back to the nearest number tag, which decides. From an ending behind "dog", KEY_PLUR
// before the word gives the plural and KEY_SING the singular. Reaching an article, a break or the
// start of the text means singular.
bool CFixup::PluralContext(unsigned spanIndex) const {
    for (unsigned i = spanIndex; i-- > 0;) {
        unsigned type = FixupType(i);
        if (EndsWalk(type))
            return false;
        if (type != FIXUP_TYPE_TAG)
            continue;
        u32 key = Key(i);
        if (key == KEY_PN || key == KEY_PF || key == KEY_PLUR || key == KEY_P || key == KEY_PM)
            return true;
        if (key == KEY_SING)
            return false;
    }
    return false;
}

// The forward counterpart for articles. KEY_PLUR counts only while no word but numbers has been
// passed: in "[the] 3 [plur]dogs" it makes the article plural, in "[the] box of 3 [plur]apples" it
// belongs to the apples and the article stays singular. The tags that carry a noun's own number
// count anywhere in the phrase.
bool CFixup::ArticlePlural(unsigned spanIndex) const {
    bool wordSeen = false;
    for (unsigned i = spanIndex + 1; i < m_spanArray.Count(); ++i) {
        const TextSpan &span = m_spanArray[i];
        if (span.spanType == SPAN_TYPE_WORD && !(*span.start >= u'0' && *span.start <= u'9'))
            wordSeen = true;
        unsigned type = FixupType(i);
        if (EndsWalk(type))
            return false;
        if (type != FIXUP_TYPE_TAG)
            continue;
        u32 key = Key(i);
        if (key == KEY_PN || key == KEY_PF || key == KEY_P || key == KEY_PM)
            return true;
        if (key == KEY_PLUR && !wordSeen)
            return true;
        if (key == KEY_SING)
            return false;
    }
    return false;
}

// The first gender tag ahead decides, and plural tags are reduced to their gender. KEY_N is also
// the answer when there is no tag, so callers cannot tell neuter from unknown.
u32 CFixup::Gender(unsigned spanIndex) const {
    for (unsigned i = spanIndex + 1; i < m_spanArray.Count(); ++i) {
        unsigned type = FixupType(i);
        if (EndsWalk(type))
            break;
        // Needed besides the key: KEY_N is also a German plural ending, which says nothing about
        // gender.
        if (type != FIXUP_TYPE_TAG)
            continue;
        u32 key = Key(i);
        if (key == KEY_M || key == KEY_PM)
            return KEY_M;
        if (key == KEY_F || key == KEY_PF)
            return KEY_F;
        if (key == KEY_N || key == KEY_PN)
            return KEY_N;
    }
    return KEY_N;
}

// Gives gender and number in one key. The first gender tag is kept, while the last number tag
// wins, unlike in ArticlePlural, where the first decides. KEY_M followed by KEY_P becomes KEY_PM.
// A tag that is plural by itself stays plural even with KEY_SING behind it.
u32 CFixup::GenderNumber(unsigned spanIndex) const {
    u32 gender = 0;
    bool plural = false;
    bool wordSeen = false;
    for (unsigned i = spanIndex + 1; i < m_spanArray.Count(); ++i) {
        const TextSpan &span = m_spanArray[i];
        if (span.spanType == SPAN_TYPE_WORD && !(*span.start >= u'0' && *span.start <= u'9'))
            wordSeen = true;
        unsigned type = FixupType(i);
        if (EndsWalk(type))
            break;
        if (type != FIXUP_TYPE_TAG)
            continue;
        u32 key = Key(i);
        if (!gender && (key == KEY_M || key == KEY_F || key == KEY_N || key == KEY_PM ||
                        key == KEY_PF || key == KEY_PN))
            gender = key;
        else if (key == KEY_P)
            plural = true;
        else if (key == KEY_PLUR && !wordSeen)
            plural = true;
        else if (key == KEY_SING)
            plural = false;
    }
    if (!gender)
        gender = KEY_N;
    if (plural) {
        if (gender == KEY_M)
            gender = KEY_PM;
        else if (gender == KEY_F)
            gender = KEY_PF;
        else if (gender == KEY_N)
            gender = KEY_PN;
    }
    return gender;
}

// Looks for a tag in the token's own phrase, up to the next article or break. The article rules
// use it to find nouns marked with KEY_U or KEY_PROPER.
bool CFixup::FollowedBy(unsigned spanIndex, u32 key) const {
    for (unsigned i = spanIndex + 1; i < m_spanArray.Count(); ++i) {
        if (EndsWalk(FixupType(i)))
            return false;
        if (IsTag(i, key))
            return true;
    }
    return false;
}

// Passes over spaces, markup and tags, and unlike the tag walks does not stop at a break. A number
// counts as a word.
const TextSpan *CFixup::NextWord(unsigned spanIndex) const {
    for (unsigned i = spanIndex + 1; i < m_spanArray.Count(); ++i) {
        if (m_spanArray[i].spanType == SPAN_TYPE_WORD)
            return &m_spanArray[i];
    }
    return nullptr;
}

// A unit of the next word, lower-cased; 0 past its end or when there is none.
char16_t CFixup::NextWordChar(unsigned spanIndex, unsigned index) const {
    const TextSpan *word = NextWord(spanIndex);
    if (!word || word->start + index > word->last)
        return 0;
    return StrCharToLower(word->start[index]);
}

// Handles the keys common to the languages first, then those belonging to the language of the rule
// row. Tags have no case and write nothing; they act only through the walks of other tokens.
// Evaluation adds no spans, so currSpan stays valid throughout.
void CFixup::ApplyFixup(unsigned spanIndex) {
    const TextSpan *currSpan = &m_spanArray[spanIndex];
    ASSERT(currSpan->spanType == SPAN_TYPE_FIXUP);
    u32 key = currSpan->fixupData->fixup;
    switch (key) {
    case KEY_RBRACKET:
        Write(u"]");
        break;
    case KEY_LBRACKET:
        Write(u"[");
        break;
    case KEY_NULL:
        break;
    case KEY_SEP: {
        ASSERT(currSpan->fixupData->fixup == FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR);
        // Looks back through the digits for KEY_NOSEP, which suppresses the separator. Text
        // between words ends the search, so the tag covers only the number it belongs to.
        for (unsigned i = spanIndex; i-- > 0;) {
            const TextSpan &span = m_spanArray[i];
            if (span.spanType == SPAN_TYPE_OTHER || FixupType(i) == FIXUP_TYPE_BREAK)
                break;
            if (IsTag(i, KEY_NOSEP))
                return;
        }
        // Relies on the order of the LANGUAGE values. Between 1 and 234 English writes 1,234,
        // while French and Spanish write 1.234.
        Write(m_language >= LANGUAGE_FRENCH && m_language <= LANGUAGE_SPANISH ? u"." : u",");
        break;
    }
    case KEY_FEMININE: {
        bool replace = m_sex != 0;
        // Searches the whole text, not just the phrase. The first override tag found beats the
        // player's sex.
        for (unsigned i = 0; i < m_spanArray.Count(); ++i) {
            if (IsTag(i, FIXUP_TAG_MASCULINE_OVERRIDE)) {
                replace = false;
                break;
            }
            if (IsTag(i, FIXUP_TAG_FEMININE_OVERRIDE)) {
                replace = true;
                break;
            }
        }
        if (replace)
            Replace(spanIndex);
        break;
    }
    case KEY_QUOTED:
    case KEY_PLURAL_FORM:
        if (PluralContext(spanIndex))
            Replace(spanIndex);
        break;
    default:
        break;
    }

    switch (currSpan->fixupData->language) {
    case LANGUAGE_ENGLISH:
        English(spanIndex, key);
        break;
    case LANGUAGE_KOREAN:
        Korean(spanIndex, key);
        break;
    case LANGUAGE_FRENCH:
        French(spanIndex, key);
        break;
    case LANGUAGE_GERMAN:
        German(spanIndex, key);
        break;
    case LANGUAGE_ITALIAN:
        Italian(spanIndex, key);
        break;
    case LANGUAGE_SPANISH:
        Spanish(spanIndex, key);
        break;
    default:
        break;
    }
}

void CFixup::English(unsigned spanIndex, u32 key) {
    if (key == KEY_S) {
        if (PluralContext(spanIndex))
            Write(u"s");
        return;
    }
    // Nouns with these tags take no article in English, and the space behind it goes too: "[the]
    // [proper]Rome" becomes "Rome".
    if (FollowedBy(spanIndex, KEY_U) || FollowedBy(spanIndex, KEY_PROPER)) {
        m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    if (key == KEY_THE) {
        Write(u"the");
        return;
    }
    // With no word ahead both forms are shown. Otherwise the first letter or digit decides; 8 is
    // listed because it is spoken with a vowel, as in "an 8".
    char16_t c = NextWordChar(spanIndex, 0);
    if (!c)
        Write(u"a(n)");
    else if (c == u'8' || c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u')
        Write(u"an");
    else
        Write(u"a");
}

void CFixup::French(unsigned spanIndex, u32 key) {
    if (key == KEY_S || key == KEY_X) {
        if (PluralContext(spanIndex))
            Write(key == KEY_S ? u"s" : u"x");
        return;
    }
    if (key == KEY_AL) {
        // cheval, chevaux
        if (PluralContext(spanIndex) && m_dest->Count() && m_dest->Top() == u'l') {
            // Only the l is taken back, so "cheva" plus "ux" gives the plural. A word that does
            // not end in l is left as it is.
            m_dest->SetCount(m_dest->Count() - 1);
            Write(u"ux");
        }
        return;
    }
    if (FollowedBy(spanIndex, KEY_U)) {
        m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    // Before a proper name the indefinite article falls through to the definite forms below.
    if (key == KEY_UN && !FollowedBy(spanIndex, KEY_PROPER)) {
        if (ArticlePlural(spanIndex)) {
            Write(u"des");
            return;
        }
        u32 gender = Gender(spanIndex);
        Write(gender == KEY_M ? u"un" : gender == KEY_F ? u"une" : u"un(e)");
        return;
    }
    // [le], and [un] before a proper name.
    if (ArticlePlural(spanIndex)) {
        Write(u"les");
        return;
    }
    // Checked after the plural, since "les" is not shortened. The space is dropped as well, so
    // "[le] arbre" becomes "l'arbre".
    char16_t c = NextWordChar(spanIndex, 0);
    if (c == u'a' || c == u'e' || c == u'i' || c == u'o' || c == u'u' || c == u'y') {
        Write(u"l'");
        m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    // Without a gender tag Gender gives KEY_N, and both forms are shown.
    u32 gender = Gender(spanIndex);
    Write(gender == KEY_M ? u"le" : gender == KEY_F ? u"la" : u"le(la)");
}

void CFixup::German(unsigned spanIndex, u32 key) {
    struct Row {
        u32 key;
        u32 properAs;  // 0: no effect
        const char16_t *plural;  // nullptr: nothing, next space dropped
        const char16_t *forms[3];  // masculine, feminine, neuter
    };
    // Indefinite articles have no plural, so before a plural noun they vanish with their space,
    // while KEY_DEM becomes "den". properAs names the definite article of the same case, used
    // before proper names: KEY_EINEM then reads as KEY_DEM.
    static const Row s_rows[] = {
        {KEY_EIN, KEY_DER, nullptr, {u"ein", u"eine", u"ein"}},
        {KEY_EINEN, KEY_DEN, nullptr, {u"einen", u"eine", u"ein"}},
        {KEY_EINEM, KEY_DEM, nullptr, {u"einem", u"einer", u"einem"}},
        {KEY_EINES, KEY_DES, nullptr, {u"eines", u"einer", u"eines"}},
        {KEY_DER, 0, u"die", {u"der", u"die", u"das"}},
        {KEY_DEN, 0, u"die", {u"den", u"die", u"das"}},
        {KEY_DEM, 0, u"den", {u"dem", u"der", u"dem"}},
        {KEY_DES, 0, u"der", {u"des", u"der", u"des"}},
    };
    if (FixupType(spanIndex) == FIXUP_TYPE_PLURAL) {
        if (!PluralContext(spanIndex))
            return;
        Write(key == KEY_E ? u"e" : key == KEY_S ? u"s" : key == KEY_EN ? u"en"
              : key == KEY_ER ? u"er" : u"n");
        return;
    }
    const Row *row = nullptr;
    for (const Row &r : s_rows) {
        if (r.key == key)
            row = &r;
    }
    if (!row)
        return;
    if (FollowedBy(spanIndex, KEY_U)) {
        m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    if (row->properAs && FollowedBy(spanIndex, KEY_PROPER)) {
        // Once switched, row has a properAs of 0, which no key in the table equals, so the rest of
        // the loop cannot switch again.
        for (const Row &r : s_rows) {
            if (r.key == row->properAs)
                row = &r;
        }
    }
    if (ArticlePlural(spanIndex)) {
        if (row->plural)
            Write(row->plural);
        else
            m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    u32 gender = Gender(spanIndex);
    Write(row->forms[gender == KEY_M ? 0 : gender == KEY_F ? 1 : 2]);
}

void CFixup::Italian(unsigned spanIndex, u32 key) {
    if (FixupType(spanIndex) == FIXUP_TYPE_PLURAL) {
        // The ending replaces the final vowel: ragazzo with KEY_I becomes ragazzi. KEY_UNDERSCORE
        // just removes the vowel, turning figlio into figli. A word that does not end in a listed
        // vowel stays unchanged.
        if (!PluralContext(spanIndex) || !m_dest->Count() || !IsVowelIt(m_dest->Top()))
            return;
        m_dest->SetCount(m_dest->Count() - 1);
        Write(key == KEY_E ? u"e" : key == KEY_A ? u"a" : key == KEY_HI ? u"hi"
              : key == KEY_I ? u"i" : u"");
        return;
    }
    if (FollowedBy(spanIndex, KEY_U)) {
        m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    bool definite = key == KEY_IL || FollowedBy(spanIndex, KEY_PROPER);

    // Elision class of the next word.
    unsigned elision;
    // Class 1 is a vowel, h or y, class 2 the sounds that take "uno" and "lo", class 0 the other
    // consonants. "studente" starts with s and a consonant and gives 2, "sale" gives 0, "amica" 1,
    // "iato" 2 because a vowel follows the i. Class 3, no word at all, writes nothing.
    char16_t c1 = NextWordChar(spanIndex, 0);
    char16_t c2 = NextWordChar(spanIndex, 1);
    if (!c1)
        elision = 3;
    else if (IsVowelIt(c1) || c1 == u'h' || c1 == u'y')
        elision = ((c1 == u'i' || c1 == u'\u00ec' || c1 == u'\u00ef') && IsVowelIt(c2)) ? 2 : 1;
    else if ((c1 == u'g' && c2 == u'n') || (c1 == u'p' && (c2 == u'n' || c2 == u's')) ||
             (c1 == u's' && !IsVowelIt(c2)) || c1 == u'x' || c1 == u'z')
        elision = 2;
    else
        elision = 0;
    if (elision == 3)
        return;

    // Columns: m, f, n, pm, pf, pn; "'" at the end joins the next word.
    static const char16_t *const s_un[3][6] = {
        {u"un", u"una", u"un", u"dei", u"delle", u"un"},
        {u"un", u"un'", u"un", u"degli", u"delle", u"un"},
        {u"uno", u"una", u"uno", u"degli", u"delle", u"uno"},
    };
    static const char16_t *const s_il[3][6] = {
        {u"il", u"la", u"il", u"i", u"le", u"il"},
        {u"l'", u"l'", u"l'", u"gli", u"le", u"l'"},
        {u"lo", u"la", u"lo", u"gli", u"le", u"lo"},
    };
    // A feminine "amica" picks row 1, column 1 and becomes "un'amica". The last column repeats the
    // singular forms. No form may be empty, because its last unit is read below.
    u32 gn = GenderNumber(spanIndex);
    unsigned column = gn == KEY_M ? 0 : gn == KEY_F ? 1 : gn == KEY_N ? 2 : gn == KEY_PM ? 3
                      : gn == KEY_PF ? 4 : 5;
    const char16_t *form = (definite ? s_il : s_un)[elision][column];
    Write(form);
    if (form[StrLen(form) - 1] == u'\'')
        m_dropSpaceSpan = spanIndex + 1;
}

void CFixup::Spanish(unsigned spanIndex, u32 key) {
    if (FixupType(spanIndex) == FIXUP_TYPE_PLURAL) {
        if (PluralContext(spanIndex))
            Write(key == KEY_S ? u"s" : u"es");
        return;
    }
    if (FollowedBy(spanIndex, KEY_U)) {
        m_dropSpaceSpan = spanIndex + 1;
        return;
    }
    // Only masculine plural and the feminine forms differ. Neuter or a missing gender tag ends in
    // the masculine singular, "el" or "un".
    bool definite = key == KEY_EL || FollowedBy(spanIndex, KEY_PROPER);
    u32 gn = GenderNumber(spanIndex);
    if (definite)
        Write(gn == KEY_PF ? u"las" : gn == KEY_F ? u"la" : gn == KEY_PM ? u"los" : u"el");
    else
        Write(gn == KEY_PF ? u"unas" : gn == KEY_F ? u"una" : gn == KEY_PM ? u"unos" : u"un");
}

// Chooses the particle by how the word before it ends: form 0 after a consonant, 1 after a vowel,
// and 2, which shows both, when that is unknown, as after a Latin letter or with no word before
// it. Only the nearest word is looked at.
void CFixup::Korean(unsigned spanIndex, u32 key) {
    unsigned form = 2;  // combined
    for (unsigned i = spanIndex; i-- > 0;) {
        const TextSpan &span = m_spanArray[i];
        if (span.spanType != SPAN_TYPE_WORD)
            continue;
        char16_t ch = *span.last;
        // Precomposed syllables come in groups of 28 that differ in the final consonant, the first
        // having none. U+AC00 leaves 0 and takes the vowel form; U+AC01 leaves 1 and takes the
        // consonant form. Digits go by their Korean reading: 1 is "il", 2 is "i".
        if (ch >= 0xAC00 && ch <= 0xD7A3)
            form = (ch - 0xAC00) % 28 ? 0 : 1;
        else if (ch == u'0' || ch == u'1' || ch == u'3' || ch == u'6' || ch == u'7' || ch == u'8')
            form = 0;
        else if (ch == u'2' || ch == u'4' || ch == u'5' || ch == u'9')
            form = 1;
        break;
    }
    struct Row {
        u32 key;
        const char16_t *forms[3];
    };
    static const Row s_rows[] = {
        {KEY_KR_I, {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"}},
        {KEY_KR_EUN, {u"\uC740", u"\uB294", u"\uC740(\uB294)"}},
        {KEY_KR_EUL, {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"}},
        {KEY_KR_GWA, {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"}},
        {KEY_KR_EURO, {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"}},
    };
    for (const Row &row : s_rows) {
        if (row.key == key)
            Write(row.forms[form]);
    }
}
