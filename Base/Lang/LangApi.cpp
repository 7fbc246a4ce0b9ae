/*
 * Tells which languages the client may use, in what order they are offered, and which string ids
 * name them. The offered list is a fixed table, copied once into a reordered one that
 * LangGetOffered reads. Support is a separate, narrower test, so an offered language such as
 * LANGUAGE_CHT can still be unsupported.
 */
#include "Base/Lang/LangApi.h"

#include "Base/Os/OsSystem.h"

// The string id of "no text".
static constexpr u32 TEXT_NONE = 100298;

static const LANGUAGE s_offered[] = {
    LANGUAGE_ENGLISH, LANGUAGE_KOREAN, LANGUAGE_FRENCH, LANGUAGE_GERMAN,
    LANGUAGE_ITALIAN, LANGUAGE_SPANISH, LANGUAGE_CHT, LANGUAGE_CHS,
    LANGUAGE_JPN, LANGUAGE_POLISH, LANGUAGE_RUSSIAN, (LANGUAGE)17,
};

static LANGUAGE s_langEnumLUT[arrsize(s_offered)];

// Built on first use: the user's language (the first entry when it is not offered) moved ahead.
static void BuildEnumLut() {
    // Initialising a local static runs the lambda once, even when threads race here. For a Korean
    // user the table becomes Korean, English, French and so on.
    static const bool s_built = [] {
        unsigned user = 0;
        for (unsigned i = 0; i < arrsize(s_offered); ++i)
            if (s_offered[i] == OsGetUserLanguage())
                user = i;
        unsigned n = 0;
        s_langEnumLUT[n++] = s_offered[user];
        for (unsigned i = 0; i < arrsize(s_offered); ++i)
            if (i != user)
                s_langEnumLUT[n++] = s_offered[i];
        return true;
    }();
    (void)s_built;
}

BOOL LangIsSupported(LANGUAGE language) {
    // The unsigned cast turns LANGUAGE_INVALID (-1) into a huge value, which fails the range test.
    return (unsigned)language <= LANGUAGE_SPANISH || language == LANGUAGE_CHS;
}

LANGUAGE LangGetSupported(LANGUAGE language) {
    if (LangIsSupported(language))
        return language;
    LANGUAGE user = (LANGUAGE)OsGetUserLanguage();
    return LangIsSupported(user) ? user : LANGUAGE_ENGLISH;
}

unsigned LangGetOfferedCount() {
    return arrsize(s_offered);
}

LANGUAGE LangGetOffered(u32 index) {
    BuildEnumLut();
    ASSERT(index < arrsize(s_langEnumLUT));
    return s_langEnumLUT[index];
}

u32 LangGetNameText(LANGUAGE language) {
    // Ids 0 to 7 map to 2563 to 2570; the later ones follow no such run, hence the switch.
    if ((unsigned)language <= LANGUAGE_CHS)
        return 2563 + (u32)language;
    switch ((int)language) {
    case LANGUAGE_JPN:
        return 57795;
    case LANGUAGE_POLISH:
        return 44179;
    case LANGUAGE_RUSSIAN:
        return 58781;
    case 17:
        return 2572;
    default:
        return TEXT_NONE;
    }
}

u32 LangGetNameTextAlt(LANGUAGE language) {
    if ((unsigned)language <= LANGUAGE_POLISH)
        return 57796 + (u32)language;
    switch ((int)language) {
    case LANGUAGE_RUSSIAN:
        return 58782;
    case 17:
        return 57806;
    default:
        return TEXT_NONE;
    }
}
