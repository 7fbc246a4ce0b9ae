// Stand-ins of the account screens, their dialogs and the name entry, and the sign-in they and
// the program's start-up share until the login screen lands.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiChSelect.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Event/EvtApi.h"

// ---- sign-in ------------------------------------------------------------------------------------
enum : u32 { SIGN_IN_IDLE, SIGN_IN_LOGIN, SIGN_IN_SELECT, SIGN_IN_PLAY, SIGN_IN_CONNECT, SIGN_IN_DONE };
static u32 s_signIn = SIGN_IN_IDLE;
static FrameId s_signInPage;
static FrameId s_signInLogin;   // the login page handed the credentials (0: none)
static char16_t s_signInCharacter[20];

static void SignInPlay(const char16_t *name) {
    s_signIn = SIGN_IN_PLAY;
    VcPlayCharacter(name);
}

static void SignInOnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages stop at their own handler).
    if (msg.proc || msg.bytes < 4 || s_signIn == SIGN_IN_IDLE || s_signIn == SIGN_IN_DONE)
        return;
    u32 error;
    memcpy(&error, data, 4);
    LogMsg(LOG_TYPE_DEBUG, "Client message %u error %u", msg.msgId, error);
    if (msg.msgId == VC_MSG_SIGN_IN && s_signIn == SIGN_IN_LOGIN && !error) {
        if (s_signInPage && FrameIsValid(s_signInPage)) {
            s_signIn = SIGN_IN_SELECT;
            FrameSendMsg(s_signInPage, UI_CH_SELECT_MSG_REFRESH, nullptr, nullptr);
            return;
        }
        // The login page reports the sign-in as the page does; the selection page it leads to
        // chooses the character.
        if (s_signInLogin && FrameIsValid(s_signInLogin)) {
            s_signIn = SIGN_IN_SELECT;
            const VcAccountState *state = VcAuthAccount();
            AccountRecord account = {};
            memcpy(account.accountKey, state->accountId, sizeof(account.accountKey));
            memcpy(account.detailKey, state->accountId, sizeof(account.detailKey));
            StrCopy(account.accountName, state->email, arrsize(account.accountName));
            const FrameId login = s_signInLogin;
            s_signInLogin = 0;
            FrameNotify(login, ACT_LOGIN_NOTIFY_SIGNED_IN, &account, nullptr);
            return;
        }
        CharSummary first;
        const char16_t *name = s_signInCharacter;
        if (!name[0] && VcGetCharacter(0, &first))
            name = first.name;
        SignInPlay(name);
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
        // The game entered is one to come back to after a lost connection: the mission client
        // keeps its reconnect record once the server reports the outpost ready.
        MissionCliConnectGame(ticket, 0, 1, &address, 0, 0, FALSE);
        explicit_bzero(&address, sizeof(address));
    } else if (msg.msgId == VC_MSG_GAME_CONNECTED && s_signIn == SIGN_IN_CONNECT) {
        s_signIn = SIGN_IN_DONE;
        LogMsg(LOG_TYPE_DEBUG, error ? "Game server not entered" : "Game server entered");
    }
}

void UiSeamSignIn(const char16_t *email, const char16_t *password, const char16_t *characterName) {
    if (!email || !email[0] || !password || !password[0] || s_signIn != SIGN_IN_IDLE)
        return;
    StrCopy(s_signInCharacter, characterName ? characterName : u"", arrsize(s_signInCharacter));
    MissionCliSetLoginName(email);
    s_signIn = SIGN_IN_LOGIN;
    EventRegisterHandler(EVENT_MESSAGE, SignInOnMessage, 0);
    VcLogin(email, password, s_signInCharacter[0] ? s_signInCharacter : nullptr);
}

void UiSeamSignInSetPage(FrameId pageFrameId) {
    s_signInPage = pageFrameId;
}

BOOL UiSeamSignInPlay(const char16_t *name) {
    if (s_signIn != SIGN_IN_SELECT || !name || !name[0])
        return FALSE;
    SignInPlay(name);
    return TRUE;
}

BOOL UiSeamSignInIsSignedIn() {
    return s_signIn != SIGN_IN_IDLE && s_signIn != SIGN_IN_LOGIN;
}

const char16_t *UiSeamSignInCharacter() {
    return s_signInCharacter;
}

void UiSeamSignInStop() {
    if (s_signIn != SIGN_IN_IDLE)
        EventUnregisterHandler(EVENT_MESSAGE, SignInOnMessage);
    s_signIn = SIGN_IN_IDLE;
    s_signInCharacter[0] = 0;
    s_signInLogin = 0;
}

// ---- pages and dialogs --------------------------------------------------------------------------
// A login page made while a sign-in runs reports it when it succeeds.
int ActFrLoginSeam(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"ActFrLogin", nullptr, nullptr};
    if (hdr->msgId == FRAME_MSG_CREATED && s_signIn == SIGN_IN_LOGIN)
        s_signInLogin = hdr->frameId;
    else if (hdr->msgId == FRAME_MSG_DESTROY && s_signInLogin == hdr->frameId)
        s_signInLogin = 0;
    return UiSeamProc(form, hdr, msgData, result);
}

void ActFrLoginAutoLogin(FrameId loginFrameId, const char16_t *email, const char16_t *password,
                         const char16_t *characterName, BOOL flag) {
    UiSeamCall("ActFrLoginAutoLogin(%u, %d)", loginFrameId, flag);
    if (s_signIn == SIGN_IN_IDLE && loginFrameId)
        s_signInLogin = loginFrameId;
    UiSeamSignIn(email, password, characterName);
}

int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Message 70's record stays as the caller filled it: nothing has been entered.
    static const UiSeamForm form = {"ActCrEmailProc", u"Email", nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"ActDlgAuthProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

// Nothing has been entered: the name reads empty and is not valid.
int UiNameCreatorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiNameCreatorProc", nullptr, nullptr};
    if (hdr->msgId == UI_NAME_MSG_GET_NAME && msgData) {
        auto *get = static_cast<UiNameGetName *>(msgData);
        if (get->buffer && get->length)
            get->buffer[0] = 0;
    } else if (hdr->msgId == UI_NAME_MSG_IS_VALID && msgData) {
        *static_cast<int *>(msgData) = 0;
    }
    return UiSeamProc(form, hdr, msgData, result);
}
