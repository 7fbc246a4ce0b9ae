#include "Client/Main/ClientSeams.h"

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Download/Download.h"
#include "Client/Lang/LangApi.h"
#include "Client/Main/Program.h"
#include "Client/Main/UiFrameStart.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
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
enum : u32 { SIGN_IN_IDLE, SIGN_IN_LOGIN, SIGN_IN_PLAY, SIGN_IN_CONNECT, SIGN_IN_DONE };
static u32 s_signIn = SIGN_IN_IDLE;
static char16_t s_signInCharacter[20];

static void UiSignInOnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages stop at their own handler).
    if (msg.proc || msg.bytes < 4 || s_signIn == SIGN_IN_IDLE || s_signIn == SIGN_IN_DONE)
        return;
    u32 error;
    memcpy(&error, data, 4);
    LogMsg(LOG_TYPE_DEBUG, "Client message %u error %u", msg.msgId, error);
    if (msg.msgId == VC_MSG_SIGN_IN && s_signIn == SIGN_IN_LOGIN && !error) {
        CharSummary first;
        const char16_t *name = s_signInCharacter;
        if (!name[0] && VcGetCharacter(0, &first))
            name = first.name;
        s_signIn = SIGN_IN_PLAY;
        VcPlayCharacter(name);
    } else if (msg.msgId == VC_MSG_PLAY_CHARACTER && s_signIn == SIGN_IN_PLAY && !error &&
               msg.bytes == VC_PLAY_RESULT_BYTES) {
        // The grant: the character's name and key, the game server's address record, the ticket.
        char16_t name[20];
        u32 key[4], ticket;
        MissionCliTransferKey address;
        memcpy(name, data + 4, sizeof(name));
        name[19] = 0;
        memcpy(key, data + 44, sizeof(key));
        memcpy(&address, data + 60, sizeof(address));
        memcpy(&ticket, data + 84, 4);
        s_signIn = SIGN_IN_CONNECT;
        MissionCliSetCharacterKey(key);
        MissionCliSetCharacterName(name);
        MissionCliConnectGame(ticket, 0, 0, &address, 0, 0, FALSE);
        explicit_bzero(&address, sizeof(address));
    } else if (msg.msgId == VC_MSG_GAME_CONNECTED && s_signIn == SIGN_IN_CONNECT) {
        s_signIn = SIGN_IN_DONE;
        LogMsg(LOG_TYPE_DEBUG, error ? "Game server not entered" : "Game server entered");
    }
}

static void UiSignIn(const LoginDefaults *defaults) {
    // The payload is the first event's own copy: its password goes once it has been handed on.
    char16_t *password = const_cast<char16_t *>(defaults->password);
    if (defaults->email[0] && password[0]) {
        StrCopy(s_signInCharacter, defaults->securityCharacterName, arrsize(s_signInCharacter));
        MissionCliSetLoginName(defaults->email);
        s_signIn = SIGN_IN_LOGIN;
        EventRegisterHandler(EVENT_MESSAGE, UiSignInOnMessage, 0);
        VcLogin(defaults->email, password, s_signInCharacter[0] ? s_signInCharacter : nullptr);
    }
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
    if (s_signIn != SIGN_IN_IDLE)
        EventUnregisterHandler(EVENT_MESSAGE, UiSignInOnMessage);
    s_signIn = SIGN_IN_IDLE;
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
