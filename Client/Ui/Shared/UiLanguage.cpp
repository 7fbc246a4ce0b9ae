#include "Client/Ui/Shared/UiLanguage.h"

#include "Base/Rtl/Log.h"

static LANGUAGE s_language[LANGUAGE_USES] = {LANGUAGE_INVALID, LANGUAGE_INVALID};

LANGUAGE UiLanguageGet(unsigned use) {
    return s_language[use];
}
LANGUAGE UiLanguageGetEffective(unsigned use) {
    return s_language[use];
}
BOOL UiLanguageIsUsable(LANGUAGE, unsigned, int *reason) {
    if (reason)
        *reason = 0;
    return FALSE;
}
BOOL UiLanguageSet(LANGUAGE language, unsigned use, int *reason) {
    return UiLanguageIsUsable(language, use, reason);
}
void UiLanguageApply(LANGUAGE, unsigned) {
}
BOOL UiLanguageIsRestricted(LANGUAGE language) {
    return language == LANGUAGE_CHS;
}
LANGUAGE UiLanguagePickAlternate() {
    return LANGUAGE_ENGLISH;
}
void UiLanguageApplyDefault() {
}
void UiLanguageSwitch(LANGUAGE, LANGUAGE, unsigned) {
}
void UiLanguageUseAlternate() {
}
void UiLanguageSwitchTemporary() {
}
void UiLanguageRestore() {
}
void UiLanguageRegisterFiles() {
}
void UiLanguageStartup() {
    LogMsg(LOG_TYPE_DEBUG, "UiLanguageStartup()");
}
void UiLanguageResetForTest() {
    s_language[0] = s_language[1] = LANGUAGE_INVALID;
}
