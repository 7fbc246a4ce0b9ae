// The interface's two languages: use 0 is the text language ("Language"), use 1 the spoken one
// ("LanguageAudio"). Which language a use may take in the current UI state and territory, applying
// one to every module that shows or asks for text, the held-key switch to English or the system's
// language and back, and the string files of every language. Runs on the interactive context.
#pragma once

#include "Base/Lang/LangApi.h"

enum : unsigned {
    UI_LANGUAGE_USE_TEXT = 0,
    UI_LANGUAGE_USE_AUDIO = 1,
    LANGUAGE_USES = 2,
};

// Why a language is refused (UiLanguageIsUsable's reason).
enum : int {
    UI_LANGUAGE_REASON_NONE = 0,
    UI_LANGUAGE_REASON_RESERVED = 1,       // language 7 is kept for accounts of territories 5 and 6
    UI_LANGUAGE_REASON_NOT_OFFERED = 2,    // not offered for this use (also any value outside 0..17)
    UI_LANGUAGE_REASON_STORE = 3,          // not offered in the store
    UI_LANGUAGE_REASON_TERRITORY = 4,      // accounts of territories 5 and 6 use language 7
};

// The current language of a use (-1 before start-up chose one).
LANGUAGE UiLanguageGet(unsigned use);
// The use's temporary language when one is set, else its current one.
LANGUAGE UiLanguageGetEffective(unsigned use);
// Whether the language may be used for the use now; *reason (optional) gets 0 when it may.
// Values outside 0..17 (a stored preference, the system's language) are refused with reason 2.
BOOL UiLanguageIsUsable(LANGUAGE language, unsigned use, int *reason);
// UiLanguageIsUsable, then UiLanguageApply when usable. A language refused only because the store
// is open (reason 3) is held back for UiLanguageIsAvailable.
BOOL UiLanguageSet(LANGUAGE language, unsigned use, int *reason);
// Applies each use's held-back language that may be used now, and forgets them all; the store
// calls it as it closes.
void UiLanguageIsAvailable();
// Makes the language current for the use, drops its temporary language, stores the preference
// and hands it to the modules that keep one. Nothing when it is current already.
void UiLanguageApply(LANGUAGE language, unsigned use);
// Language 7, which the options offer only to the accounts that may use it.
BOOL UiLanguageIsRestricted(LANGUAGE language);
// The system's language when usable for text, else the first usable of 0 to 10, else the system's.
LANGUAGE UiLanguagePickAlternate();
// Applies UiLanguagePickAlternate to the text and the nearest supported language to audio.
void UiLanguageApplyDefault();
// Temporarily shows primary, or alternate when primary is already shown; nothing when that is
// shown already or not usable.
void UiLanguageSwitch(LANGUAGE primary, LANGUAGE alternate, unsigned use);
// The text temporarily in UiLanguagePickAlternate's language.
void UiLanguageUseAlternate();
// The held key: text in English, or in the alternate language when English is shown.
void UiLanguageSwitchTemporary();
// Ends every temporary language whose use's current language is still usable.
void UiLanguageRestore();
// The text system's download procedure and the string files of every language.
void UiLanguageRegisterFiles();
// Start-up's choice: the stored "Language" for text, else the first usable of 0 to 10; for audio
// "LanguageAudio" (or the stored text value when "LanguageAudioMatchText" is set), else the first
// usable of 0 to 10; then UiLanguageRegisterFiles. A use nothing fits for stays at -1.
void UiLanguageStartup();

// Tests: both uses back to -1 without overrides.
void UiLanguageResetForTest();
