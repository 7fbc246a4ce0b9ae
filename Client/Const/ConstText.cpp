// Built-in texts, the string files, the secure-string bitmap, fonts and text styles.
#include "Base/Lang/LangApi.h"
#include "Base/Os/OsSystem.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstGetter.h"

#include "Client/Const/ConstTextData.inc"

// Supplies built-in texts, string file names, fonts and text styles from fixed tables.
// ConstTxtEmbGet asks the system for its code page class and user language, has
// ConstTxtEmbGetVariant turn the pair into a column number, and reads that column of the text's
// row. ConstTxtEmbGetVariantText skips the system query for callers that already have a column.
// The remaining getters are plain lookups.
static_assert(arrsize(s_secureBitmap) * 32 >= STRINGS);
static_assert(arrsize(s_txtEmb) == TEXTEMBS);

// Ranges are half-open, so {33, 127} ends at 126. They aren't in ascending order (44032 stands
// before 19968), which rules out a binary search.
static constexpr FontCharRange s_fontCharRanges[CONST_FONT_RANGES] = {
    {33, 127},     {161, 255},     {256, 384},     {913, 1120},    {8208, 9835},
    {12288, 12320}, {12353, 12544}, {12549, 12586}, {12593, 12687}, {44032, 55204},
    {19968, 40870}, {63744, 64107}, {65281, 65511},
};

// The style number of a row equals its position, so a row can't be moved without breaking lookups
// by style.
static constexpr TextStyleConst s_textStyle[] = {
    {0, 0, 0, 240, 240, 240, u"Body"},
    {1, 1, 0, 255, 255, 255, u"Emphasis"},
    {2, 0, 0, 180, 180, 180, u"Deemphasis"},
    {3, 0, 66, 255, 234, 184, u""},
    {4, 0, 66, 160, 160, 160, u""},
    {5, 0, 66, 255, 245, 223, u""},
    {6, 2, 64, 255, 241, 215, u""},
    {7, 3, 64, 255, 245, 223, u"Header1"},
    {8, 4, 64, 255, 234, 184, u"Header2"},
    {9, 6, 16, 235, 215, 160, u"BannerSub"},
    {10, 7, 16, 255, 235, 180, u""},
    {11, 5, 64, 240, 240, 240, u""},
    {12, 0, 0, 15, 15, 15, u""},
    {13, 3, 0, 0, 10, 32, u""},
    {14, 4, 0, 0, 21, 71, u""},
};
static_assert(arrsize(s_textStyle) == 15);

const char16_t *const *ConstTextGetFileIds(unsigned language) {
    ASSERT(language < arrsize(s_fileId));
    return s_fileId[language];
}

// At one bit per string, 100298 strings need at least 3135 words.
const u32 *ConstTextGetSecureBitmap() {
    return s_secureBitmap;
}

// A language is offered only where the system's code page can show its texts.
unsigned ConstTxtEmbGetVariant(int codePageClass, int language) {
    // Results run from 0 to 10, below TEXTEMB_VARIANTS, so ConstTxtEmbGet can index with them
    // unchecked. Korean gives 1 in class 2 but falls back to 0 in class 3.
    switch (codePageClass) {
        case 1:
            switch (language) {
                case LANGUAGE_FRENCH: return 2;
                case LANGUAGE_GERMAN: return 3;
                case LANGUAGE_ITALIAN: return 4;
                case LANGUAGE_SPANISH: return 5;
                default: return 0;
            }
        case 2: return language == LANGUAGE_KOREAN ? 1 : 0;
        case 3: return language == LANGUAGE_CHT ? 6 : 0;
        case 4: return language == LANGUAGE_CHS ? 7 : 0;
        case 5: return language == LANGUAGE_JPN ? 8 : 0;
        case 6: return language == LANGUAGE_POLISH ? 9 : 0;
        case 7: return language == LANGUAGE_RUSSIAN ? 10 : 0;
        default: return 0;
    }
}

const char *ConstTxtEmbGetVariantText(unsigned textEmb, unsigned variant) {
    ASSERT(textEmb < TEXTEMBS);
    ASSERT(variant < TEXTEMB_VARIANTS);
    return s_txtEmb[textEmb].text[variant];
}

const char *ConstTxtEmbGet(unsigned textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    unsigned variant = ConstTxtEmbGetVariant(OsGetCodePageClass(), OsGetUserLanguage());
    return s_txtEmb[textEmb].text[variant];
}

CONST_GET_RECORD(ConstFontGet, FontConst, index, s_font)

const FontCharRange *ConstFontGetCharRanges() {
    return s_fontCharRanges;
}

CONST_GET_RECORD(ConstTxtStyleGet, TextStyleConst, index, s_textStyle)
