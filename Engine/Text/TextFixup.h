// Grammar fix-ups: the last step of a decode turns a substituted coded string (literal runs
// only) into display text, resolving the bracketed tokens of the templates and of the number
// format: digit separators, articles, plural endings, Korean particles, feminine forms and
// bracket escapes. Tokens are looked up by StrHashI of their text in a fixed table, per
// language, with English as the fallback; an unknown token is logged and shown as it stands.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Engine/Text/TextContext.h"

enum : unsigned {
    SPAN_TYPE_FIXUP = 0,
    SPAN_TYPE_MARKUP = 1,
    SPAN_TYPE_WORD = 2,
    SPAN_TYPE_OTHER = 3,
};

enum : unsigned {
    FIXUP_TYPE_BREAK = 0,
    FIXUP_TYPE_ESCAPE = 1,
    FIXUP_TYPE_REPLACE = 2,
    FIXUP_TYPE_PLURAL = 3,
    FIXUP_TYPE_TAG = 4,
    FIXUP_TYPE_ARTICLE = 5,
    FIXUP_TYPE_PARTICLE = 6,
};

enum : unsigned {
    FIXUP_POSITION_AFTER_WORD = 0,
    FIXUP_POSITION_NOT_AFTER_WORD = 1,
    FIXUP_POSITION_ANY = 2,
};

// Rules that hold for every language.
constexpr unsigned LANGUAGE_ANY = 18;

// Token keys the engine treats itself.
enum : u32 {
    FIXUP_TAG_MASCULINE_OVERRIDE = 0x0477E01A,
    FIXUP_TAG_FEMININE_OVERRIDE = 0x7E23DCAA,
    FIXUP_ESCAPE_AUTO_DIGIT_SEPARATOR = 0x782D2CF2,
};

// The rule table, sorted by fixup.
constexpr unsigned FIXUP_RULES = 59;
extern const FixupData g_fixupTable[FIXUP_RULES];

// The first rule of the key for the language (or any) and the position (or any); NULL if none.
const FixupData *FixupFind(unsigned fixup, unsigned language, unsigned position);

class CFixup {
public:
    // Appends the display text of text (zero-terminated) and a terminator to dest, on the calling
    // thread's text context.
    static void Apply(TArray<char16_t> *dest, const char16_t *text, unsigned language,
                      unsigned sex);

private:
    CFixup(TextContext *context, TArray<char16_t> *dest, const char16_t *text, unsigned language,
           unsigned sex);
    void Tokenize();
    void Run();
    void CopySpan(const char16_t *start, const char16_t *last, bool dropSpace);
    void ApplyFixup(unsigned spanIndex);
    void Write(const char16_t *s);
    void RemovePrecedingWord();
    void Replace(unsigned spanIndex);

    u32 Key(unsigned spanIndex) const;
    bool IsTag(unsigned spanIndex, u32 key) const;
    unsigned FixupType(unsigned spanIndex) const;
    bool PluralContext(unsigned spanIndex) const;
    bool ArticlePlural(unsigned spanIndex) const;
    u32 Gender(unsigned spanIndex) const;
    u32 GenderNumber(unsigned spanIndex) const;
    bool FollowedBy(unsigned spanIndex, u32 key) const;
    const TextSpan *NextWord(unsigned spanIndex) const;
    char16_t NextWordChar(unsigned spanIndex, unsigned index) const;

    void English(unsigned spanIndex, u32 key);
    void French(unsigned spanIndex, u32 key);
    void German(unsigned spanIndex, u32 key);
    void Italian(unsigned spanIndex, u32 key);
    void Spanish(unsigned spanIndex, u32 key);
    void Korean(unsigned spanIndex, u32 key);

    TArray<TextSpan> &m_spanArray;
    TArray<char16_t> *m_dest;
    const char16_t *m_text;
    unsigned m_language;
    unsigned m_sex;
    unsigned m_dropSpaceSpan;  // the span whose leading space is not copied
};
