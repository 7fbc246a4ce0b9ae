// Stand-ins of the account screens and their dialogs, and the play the selection
// page's stand-in starts once the account has signed in.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiChSelect.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Event/EvtApi.h"

// ---- playing a character ----------------------------------------------------------------------------
// Once the login screen has signed the account in, the selection page's stand-in plays a character
// and enters the game server it is given.
enum : u32 { PLAY_IDLE, PLAY_REQUESTED, PLAY_CONNECT, PLAY_DONE };
static u32 s_play = PLAY_IDLE;

static void PlayOnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = (const u8 *)EventReadMessage(payload, &msg);
    // Only the network layer's client messages (socket messages stop at their own handler).
    if (msg.proc || msg.bytes < 4 || s_play == PLAY_IDLE || s_play == PLAY_DONE)
        return;
    u32 error;
    memcpy(&error, data, 4);
    LogMsg(LOG_TYPE_DEBUG, "Client message %u error %u", msg.msgId, error);
    if (msg.msgId == VC_MSG_PLAY_CHARACTER && s_play == PLAY_REQUESTED) {
        if (error || msg.bytes != VC_PLAY_RESULT_BYTES) {
            s_play = PLAY_DONE;
            LogMsg(LOG_TYPE_ERROR, "Character not played (error %u, %u bytes)", error, msg.bytes);
            return;
        }
        // The grant: the character's name and key, the game server's address record, the ticket.
        char16_t name[20];
        u32 key[4], ticket;
        MissionCliTransferKey address;
        memcpy(name, data + 4, sizeof(name));
        name[19] = 0;
        memcpy(key, data + 44, sizeof(key));
        memcpy(&address, data + 60, sizeof(address));
        memcpy(&ticket, data + 84, 4);
        s_play = PLAY_CONNECT;
        MissionCliSetCharacterKey(key);
        MissionCliSetCharacterName(name);
        // The game entered is one to come back to after a lost connection: the mission client
        // keeps its reconnect record once the server reports the outpost ready.
        MissionCliConnectGame(ticket, 0, 1, &address, 0, 0, FALSE);
        explicit_bzero(&address, sizeof(address));
    } else if (msg.msgId == VC_MSG_GAME_CONNECTED && s_play == PLAY_CONNECT) {
        s_play = PLAY_DONE;
        LogMsg(LOG_TYPE_DEBUG, error ? "Game server not entered" : "Game server entered");
    }
}

BOOL UiSeamSignInPlay(const char16_t *name) {
    if (s_play != PLAY_IDLE || !name || !name[0] || !VcAuthIsSignedIn())
        return FALSE;
    EventRegisterHandler(EVENT_MESSAGE, PlayOnMessage, 0);
    s_play = PLAY_REQUESTED;
    VcPlayCharacter(name);
    return TRUE;
}

const char16_t *UiSeamSignInCharacter() {
    return VcAuthIsSignedIn() ? VcAuthAccount()->characterName : u"";
}

void UiSeamSignInStop() {
    if (s_play != PLAY_IDLE)
        EventUnregisterHandler(EVENT_MESSAGE, PlayOnMessage);
    s_play = PLAY_IDLE;
}

// ---- pages and dialogs --------------------------------------------------------------------------
int ActCrEmailProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Message 70's record stays as the caller filled it: nothing has been entered.
    static const UiSeamForm form = {"ActCrEmailProc", u"Email", nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}

int ActDlgAuthProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"ActDlgAuthProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
