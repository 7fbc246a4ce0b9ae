#include "Client/Main/ClientSeams.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Lang/LangApi.h"
#include "Client/Main/Program.h"
#include "Client/Ui/UiStartup.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/TextDecode.h"

// The file id a pseudo-path names, for the log line of a seam that takes one.
// ---- content download -----------------------------------------------------------------------------

// ---- user interface -------------------------------------------------------------------------------

static u32 s_frameRateCap = ~0u;  // the last cap handed on, for its log line

// Strings per string file.
static const unsigned kStringsPerFile = 1024;
static const LANGUAGE s_stringLanguages[] = {
    LANGUAGE_ENGLISH, LANGUAGE_KOREAN, LANGUAGE_FRENCH, LANGUAGE_GERMAN, LANGUAGE_ITALIAN,
    LANGUAGE_SPANISH, LANGUAGE_CHT,    LANGUAGE_JPN,    (LANGUAGE)17,    LANGUAGE_CHS,
    LANGUAGE_POLISH,  LANGUAGE_RUSSIAN,
};

static void StringFileDownload(unsigned fileId) {
    u32 id = fileId;
    DownloadRequest(1, &id, DOWNLOAD_FLAG_URGENT);
}

// Until the pre-game screens exist: on the first entry (download mode 0 since the update step) they
// ask for the manifests and poll the progress each frame until the manifests are stored.
static BOOL s_manifestsPending;

static void UiOnManifestsStored() {
    s_manifestsPending = FALSE;
    LogMsg(LOG_TYPE_DEBUG, "Manifests stored");
}

static void UiPreGameOnFrame(const EventHdr *, const void *) {
    if (!s_manifestsPending)
        return;
    int bytes;
    DownloadGetProgress(&bytes);
}

static void UiPreGameStart() {
    if (!DownloadIsEnabled())
        return;
    DownloadRequestManifests();
    s_manifestsPending = TRUE;
    EventRegisterHandler(EVENT_FRAME_BEGIN, UiPreGameOnFrame, 0);
    DownloadWhenDone(UiOnManifestsStored, TRUE);
}

// Until the login screen exists: with e-mail and password in the start-up block the client signs
// in, plays the block's character (else the first) and enters the game server it is given.
static void UiSignIn(const LoginDefaults *defaults) {
    // The payload is the first event's own copy: its password goes once it has been handed on.
    char16_t *password = const_cast<char16_t *>(defaults->password);
    UiSeamSignIn(defaults->email, password, defaults->securityCharacterName);
    explicit_bzero(password, sizeof(defaults->password));
}

BOOL UiStartup(LogQueue *, const LoginDefaults *defaults) {
    LogMsg(LOG_TYPE_DEBUG, "UiStartup()");
    if (!UiFrameStart(defaults)) {
        if (defaults)
            explicit_bzero(const_cast<char16_t *>(defaults->password), sizeof(defaults->password));
        return FALSE;
    }
    FriendCliStart();
    MissionCliStart();
    if (defaults)
        UiSignIn(defaults);
    TextSetDownloadProc(StringFileDownload, kStringsPerFile);
    for (LANGUAGE language : s_stringLanguages)
        TextSetLanguageFiles(language, 99, ConstTextGetFileIds((unsigned)language));
    UiPreGameStart();
    return TRUE;
}

void UiSetFrameRateCap(u32 fps) {
    if (!fps)
        fps = 180;
    u32 refresh = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_DISPLAY_REFRESH) : 0;
    if (!refresh)
        refresh = 60;
    if (u32 option = ParamGetValue(PARAM_FPS)) {
        fps = fps < option ? fps : option;
    } else {
        static const u32 s_limits[] = {0, 30, 60, 0};
        i32 limit = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
        u32 cap = limit == 3 ? refresh : limit > 0 && limit < 3 ? s_limits[limit] : 0;
        if (cap && cap < fps)
            fps = cap;
    }
    if (!fps || fps > 180)
        fps = 180;
    if (fps < 15)
        fps = 15;
    // With vertical sync the display's blank paces the loop; the cap stays at its refresh rate for
    // a display that does not wait (a headless one), where an uncapped loop would spin.
    if (GrDeviceExists() && fps >= refresh && GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC))
        fps = refresh;
    if (fps != s_frameRateCap) {
        s_frameRateCap = fps;
        LogMsg(LOG_TYPE_DEBUG, "Frame rate cap %u", fps);
    }
    EventSetMaxFrameRate(fps);
}

void UiShutdown() {
    LogMsg(LOG_TYPE_DEBUG, "UiShutdown()");
    UiSeamSignInStop();
    if (s_manifestsPending)
        DownloadCancelWhenDone(UiOnManifestsStored);
    s_manifestsPending = FALSE;
    EventUnregisterHandler(EVENT_FRAME_BEGIN, UiPreGameOnFrame);
    MissionCliStop();
    FriendCliStop();
    UiFrameStop();
}

void ClientSeamsResetForTest() {
    s_frameRateCap = ~0u;
}
