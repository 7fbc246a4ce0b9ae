#include "Client/Main/ClientSeams.h"

#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Lang/LangApi.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Engine/Text/TextDecode.h"

namespace {

// Strings per string file.
constexpr unsigned kStringsPerFile = 1024;
const LANGUAGE s_stringLanguages[] = {
    LANGUAGE_ENGLISH, LANGUAGE_KOREAN, LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_ITALIAN,
    LANGUAGE_SPANISH, LANGUAGE_CHT,    LANGUAGE_JPN,    (LANGUAGE)17,    LANGUAGE_CHS,
    LANGUAGE_POLISH,  LANGUAGE_RUSSIAN,
};

void StringFileDownload(unsigned fileId) {
    u32 id = fileId;
    DownloadRequest(1, &id, DOWNLOAD_FLAG_URGENT);
}

}  // namespace

void ClientSeamsRegisterTextFiles() {
    TextSetDownloadProc(StringFileDownload, kStringsPerFile);
    for (LANGUAGE language : s_stringLanguages)
        TextSetLanguageFiles(language, 99, ConstTextGetFileIds((unsigned)language));
}

void ClientSeamsStop() {
    UiSeamSignInStop();
}
