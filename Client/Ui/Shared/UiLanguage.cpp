// The text and audio languages of the interface: who may use which, handing the choice to every
// module that keeps one, the temporary switch of the held key, and the string files.
#include "Client/Ui/Shared/UiLanguage.h"

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Client/Chat/Chat.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/TextDecode.h"

namespace {

LANGUAGE s_language[LANGUAGE_USES] = {LANGUAGE_INVALID, LANGUAGE_INVALID};
LANGUAGE s_languageOverride[LANGUAGE_USES] = {LANGUAGE_INVALID, LANGUAGE_INVALID};
// A choice the store refused, applied when it closes.
LANGUAGE s_languagePending[LANGUAGE_USES] = {LANGUAGE_INVALID, LANGUAGE_INVALID};

// The languages start-up and the default pick from when nothing better fits.
constexpr int kFirstFallback = 0, kLastFallback = 10;
// Strings per string file.
constexpr unsigned kStringsPerFile = 1024;
constexpr unsigned kStringFiles = 99;
// The text system takes them in this order: language 7 after 8 and 17.
constexpr LANGUAGE kStringLanguages[] = {
    LANGUAGE_ENGLISH, LANGUAGE_KOREAN, LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_ITALIAN, LANGUAGE_SPANISH,
    LANGUAGE_CHT,     LANGUAGE_JPN,    LANGUAGE(17),    LANGUAGE_CHS,    LANGUAGE_POLISH,  LANGUAGE_RUSSIAN,
};

bool ValidateLanguage(int language) {
    return language >= 0 && language < LANGUAGES;
}

bool IsTerritoryAltContent(int territory) {
    return territory == 5 || territory == 6;
}

// Text takes every language but 7 (the chat's rule); audio the ones with recorded speech.
bool IsOffered(LANGUAGE language, unsigned use) {
    return use == UI_LANGUAGE_USE_TEXT ? ChatIsLanguageValid(u32(language)) : LangIsSupported(language);
}

// The preference keeps only what its clamp accepts; a language it would change stays for this run.
void StorePref(unsigned pref, u32 (*clamp)(unsigned, u32), LANGUAGE language) {
    if (clamp(pref, u32(language)) != u32(language)) {
        LogMsg(LOG_TYPE_ERROR, "UI language %d not stored: preference %u cannot hold it", int(language), pref);
        return;
    }
    PrefSetValue(pref, u32(language));
}

// The text system and the frames show the temporary language of use 0.
void ShowTemporary(LANGUAGE language) {
    TextSetLanguage(language);
    FrameSetLanguage(u32(language), language == LANGUAGE_ENGLISH ? 3 : 2);
}

// The use's temporary language, unless it shows already or may not be used.
void SwitchTo(LANGUAGE target, unsigned use) {
    if (target == UiLanguageGetEffective(use) || !UiLanguageIsUsable(target, use, nullptr))
        return;
    s_languageOverride[use] = target;
    if (use == UI_LANGUAGE_USE_TEXT)
        ShowTemporary(target);
}

// The system's language may be anything: one out of range switches nothing.
bool PickValidAlternate(LANGUAGE *alternate) {
    *alternate = UiLanguagePickAlternate();
    if (ValidateLanguage(*alternate))
        return true;
    LogMsg(LOG_TYPE_ERROR, "Alternate UI language %d out of range", int(*alternate));
    return false;
}

void StringFileDownload(unsigned fileId) {
    u32 id = fileId;
    DownloadRequest(1, &id, DOWNLOAD_FLAG_URGENT);
}

// The stored choice, else the first of the fallbacks the use accepts.
void ChooseAtStartup(u32 stored, unsigned use) {
    if (UiLanguageSet(LANGUAGE(stored), use, nullptr))
        return;
    for (int language = kFirstFallback; language <= kLastFallback; ++language)
        if (UiLanguageSet(LANGUAGE(language), use, nullptr))
            return;
    LogMsg(LOG_TYPE_DEBUG, "No usable language for use %u", use);
}

}  // namespace

LANGUAGE UiLanguageGet(unsigned use) {
    ASSERT((unsigned)use < LANGUAGE_USES);
    return s_language[use];
}

LANGUAGE UiLanguageGetEffective(unsigned use) {
    ASSERT((unsigned)use < LANGUAGE_USES);
    return s_languageOverride[use] != LANGUAGE_INVALID ? s_languageOverride[use] : s_language[use];
}

BOOL UiLanguageIsUsable(LANGUAGE language, unsigned use, int *reason) {
    ASSERT((unsigned)use < LANGUAGE_USES);
    int unused;
    if (!reason)
        reason = &unused;
    *reason = UI_LANGUAGE_REASON_NONE;
    // Stored preferences and the system's language come from outside: refused, never asserted.
    if (!ValidateLanguage(language)) {
        LogMsg(LOG_TYPE_ERROR, "UI language %d out of range for use %u", int(language), use);
        *reason = UI_LANGUAGE_REASON_NOT_OFFERED;
        return FALSE;
    }
    if (!IsOffered(language, use)) {
        *reason = UI_LANGUAGE_REASON_NOT_OFFERED;
        return FALSE;
    }

    const int state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        // Before sign-in the installation's territory stands for the account's. Its text must be
        // language 7, which text never takes, so text has no language there.
        if (!IsTerritoryAltContent(InstallGetTerritory()))
            return TRUE;
        return use == UI_LANGUAGE_USE_AUDIO && (language == LANGUAGE_CHS || language == LANGUAGE_ENGLISH);
    }

    if (MissionCliIsGameMaster())
        return TRUE;
    if (state == UI_STATE_STORE && (language == LANGUAGE_CHT || language > LANGUAGE_RUSSIAN)) {
        *reason = UI_LANGUAGE_REASON_STORE;
        return FALSE;
    }
    if (IsTerritoryAltContent(VcGetAccountTerritory())) {
        if (language == LANGUAGE_CHS || (use == UI_LANGUAGE_USE_AUDIO && language == LANGUAGE_ENGLISH))
            return TRUE;
        *reason = UI_LANGUAGE_REASON_TERRITORY;
        return FALSE;
    }
    if (language == LANGUAGE_CHS) {
        *reason = UI_LANGUAGE_REASON_RESERVED;
        return FALSE;
    }
    return TRUE;
}

BOOL UiLanguageSet(LANGUAGE language, unsigned use, int *reason) {
    int refusal;
    if (!UiLanguageIsUsable(language, use, &refusal)) {
        if (refusal == UI_LANGUAGE_REASON_STORE)
            s_languagePending[use] = language;
        if (reason)
            *reason = refusal;
        return FALSE;
    }
    if (reason)
        *reason = refusal;
    s_languagePending[use] = LANGUAGE_INVALID;
    UiLanguageApply(language, use);
    return TRUE;
}

void UiLanguageIsAvailable() {
    for (unsigned use = 0; use < LANGUAGE_USES; ++use) {
        const LANGUAGE pending = s_languagePending[use];
        s_languagePending[use] = LANGUAGE_INVALID;
        if (pending != LANGUAGE_INVALID && UiLanguageIsUsable(pending, use, nullptr))
            UiLanguageApply(pending, use);
    }
}

void UiLanguageApply(LANGUAGE language, unsigned use) {
    ASSERT((unsigned)use < LANGUAGE_USES);
    ASSERT(ValidateLanguage(language));
    if (s_language[use] == language)
        return;
    LogMsg(LOG_TYPE_DEBUG, "UI language of use %u: %d", use, int(language));
    s_language[use] = language;
    s_languageOverride[use] = LANGUAGE_INVALID;
    s_languagePending[use] = LANGUAGE_INVALID;
    if (use == UI_LANGUAGE_USE_TEXT) {
        StorePref(PREF_VALUE_LANGUAGE, PrefClampLanguage, language);
        TextSetLanguage(language);
        VcSetLanguage(u32(language));
        UrlSetLanguage(language);
        MissionCliSetTextLanguage(u32(language));
        FrameSetLanguage(u32(language), 0);
    } else {
        MissionCliSetSecondLanguage(u32(language));
        StorePref(PREF_VALUE_LANGUAGE_AUDIO, PrefClampLanguageAudio, language);
    }
}

BOOL UiLanguageIsRestricted(LANGUAGE language) {
    return language == LANGUAGE_CHS;
}

LANGUAGE UiLanguagePickAlternate() {
    const LANGUAGE system = LANGUAGE(OsGetUserLanguage());
    if (UiLanguageIsUsable(system, UI_LANGUAGE_USE_TEXT, nullptr))
        return system;
    for (int language = kFirstFallback; language <= kLastFallback; ++language)
        if (UiLanguageIsUsable(LANGUAGE(language), UI_LANGUAGE_USE_TEXT, nullptr))
            return LANGUAGE(language);
    return system;
}

void UiLanguageApplyDefault() {
    LANGUAGE text;
    if (!PickValidAlternate(&text))
        return;
    UiLanguageApply(text, UI_LANGUAGE_USE_TEXT);
    UiLanguageApply(LangIsSupported(text) ? text : LangGetSupported(text), UI_LANGUAGE_USE_AUDIO);
}

void UiLanguageSwitch(LANGUAGE primaryLanguage, LANGUAGE alternateLanguage, unsigned use) {
    ASSERT(ValidateLanguage(primaryLanguage));
    ASSERT(ValidateLanguage(alternateLanguage));
    ASSERT((unsigned)use < LANGUAGE_USES);
    SwitchTo(UiLanguageGetEffective(use) == primaryLanguage ? alternateLanguage : primaryLanguage, use);
}

void UiLanguageUseAlternate() {
    LANGUAGE alternate;
    if (PickValidAlternate(&alternate))
        UiLanguageSwitch(alternate, alternate, UI_LANGUAGE_USE_TEXT);
}

void UiLanguageSwitchTemporary() {
    LANGUAGE alternate;
    if (!PickValidAlternate(&alternate))
        return;
    SwitchTo(UiLanguageGetEffective(UI_LANGUAGE_USE_TEXT) != LANGUAGE_ENGLISH ? LANGUAGE_ENGLISH : alternate,
             UI_LANGUAGE_USE_TEXT);
}

void UiLanguageRestore() {
    for (unsigned use = 0; use < LANGUAGE_USES; ++use) {
        const LANGUAGE current = s_language[use];
        if (s_languageOverride[use] == LANGUAGE_INVALID || !ValidateLanguage(current) ||
            !UiLanguageIsUsable(current, use, nullptr))
            continue;
        s_languageOverride[use] = LANGUAGE_INVALID;
        if (use == UI_LANGUAGE_USE_TEXT) {
            TextSetLanguage(current);
            FrameSetLanguage(u32(current), 2);
        }
    }
}

void UiLanguageRegisterFiles() {
    TextSetDownloadProc(StringFileDownload, kStringsPerFile);
    for (LANGUAGE language : kStringLanguages)
        TextSetLanguageFiles(language, kStringFiles, ConstTextGetFileIds(unsigned(language)));
}

void UiLanguageStartup() {
    const u32 storedText = PrefGetValue(PREF_VALUE_LANGUAGE);
    ChooseAtStartup(storedText, UI_LANGUAGE_USE_TEXT);
    // Audio may follow the stored text choice, not the fallback text got.
    ChooseAtStartup(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? storedText
                                                                     : PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO),
                    UI_LANGUAGE_USE_AUDIO);
    UiLanguageRegisterFiles();
}

void UiLanguageResetForTest() {
    for (unsigned use = 0; use < LANGUAGE_USES; ++use)
        s_language[use] = s_languageOverride[use] = s_languagePending[use] = LANGUAGE_INVALID;
}
