// The languages of the client's text and content: their ids, which of them the client may use for
// its own text, and the order the options offer them in, the user's own language first.
#pragma once

#include "Base/Os/OsTypes.h"

enum LANGUAGE : int {
    LANGUAGE_INVALID = -1,
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_KOREAN = 1,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
    LANGUAGE_CHT = 6,
    LANGUAGE_CHS = 7,
    LANGUAGE_JPN = 8,
    LANGUAGE_POLISH = 9,
    LANGUAGE_RUSSIAN = 10,
    LANGUAGES = 18,
};

// English, Korean, French, German, Italian, Spanish and Simplified Chinese.
BOOL LangIsSupported(LANGUAGE language);
// language when supported, else the user's language when that is, else English.
LANGUAGE LangGetSupported(LANGUAGE language);
unsigned LangGetOfferedCount();
// The offered languages in menu order: the user's own first, then the rest in id order.
LANGUAGE LangGetOffered(u32 index);
// String ids of a language's name, and of the form labelling a district or team by language.
u32 LangGetNameText(LANGUAGE language);
u32 LangGetNameTextAlt(LANGUAGE language);
