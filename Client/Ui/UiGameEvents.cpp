// The "Game" frame's events: a lost game connection, the mission client's errors and messages,
// every child's notification, the account wizards and the two message boxes.
#include <cstring>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/Err.h"
#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Download/Download.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiGameNotify.h"
#include "Client/Ui/UiGamePriv.h"
#include "Client/Ui/UiReconnect.h"
#include "Client/Ui/UiRoot.h"
#include "Client/Ui/UiScreen.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Ids only: TextEncodeId turns each into coded text before a dialog or a button gets it.
enum : u32 {
    TEXT_OK = 23,
    TEXT_YES = 25,
    TEXT_NO = 26,
    TEXT_ACCOUNT_DETAILS = 1260,
    TEXT_RECONNECT_LOST = 47342,
    TEXT_RECONNECT_ERROR = 47343,
    TEXT_RECONNECT_FAILED = 47358,
};

enum : u32 {
    URL_ACCOUNT_CREATE_ALT = 26,   // account creation of the territories with a language of their own
    URL_ACCOUNT_EDIT = 48,
};

// Error kinds of the boxes (UiErrorBuildText).
enum : u32 {
    ERROR_KIND_TRAVEL = 29,
    ERROR_KIND_CONNECTION = 31,
};

// Mission errors with a handling of their own.
enum : u32 {
    MISSION_ERROR_NONE = 0,
    MISSION_ERROR_LOGGED_OUT = 1,
    MISSION_ERROR_SERVER_GONE = 5,
    MISSION_ERROR_ACCOUNT_DETAILS = 106,
    MISSION_ERROR_ACCOUNT_DETAILS_2 = 116,
    MISSION_ERROR_SERVER_GONE_2 = 187,
};

// Friend statuses: online, and the one a character entered from creation asks for (taken as
// online).
enum : u32 {
    FRIEND_STATUS_ONLINE = 1,
    FRIEND_STATUS_PLAYING = 4,
};

// These reasons steer OnDisconnected. 0 and 1 bring no error box; 7 can lead to the reconnect
// offer; a reason other than 0 and 1 that gets past that offer is shown by its code.
constexpr u32 kReasonGraceful = 0;
constexpr u32 kReasonClosed = 1;
constexpr u32 kReasonLost = 7;

// The account-creation page of the web replaces the wizard for text language 7 in territories
// 5 and 6.
constexpr LANGUAGE kLanguageRestricted = LANGUAGE(7);

constexpr u32 kBoxStyle = 0x200000;
constexpr u32 kMessageStyles = kBoxStyle | DLG_MSG_STYLE_IMAGE_0 | DLG_MSG_STYLE_BTN_OK;                        // 0x288000
constexpr u32 kConfirmStyles = kBoxStyle | DLG_MSG_STYLE_IMAGE_0 | DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO;  // 0x294000

void Broadcast(u32 msgId) {
    FrameBroadcastMsg(msgId, nullptr, nullptr);
}

// A query character creation answers; FALSE when nobody does.
bool AskCharCreate(u32 msgId) {
    // Starts at 0 because a broadcast that no frame answers leaves it untouched.
    int answer = 0;
    FrameBroadcastMsg(msgId, nullptr, &answer);
    return answer != 0;
}

bool CanReconnect() {
    return MissionCliCanReconnect(MissionCliGetCharacterKey());
}

// A child of a code made anew: one that is up already goes first, so that a code names one child.
FrameId Replace(FrameId game, u32 code, u32 styles, void *param) {
    // Destroyed without asking whether it exists. The param of the callers here often points to a
    // local of theirs, so the new child has to read it while it is being created and must not keep
    // the pointer.
    UiGameDestroyChild(game, code);
    return UiGameCreateChild(game, code, styles, param);
}

void OpenReconnect(FrameId game, u32 code, u32 countdown, u32 textId) {
    // A countdown of 0 comes from a lost connection, 1 from a mission error; the answer to either
    // dialog arrives in OnReconnectLostNotify.
    DlgReconnectParams params = {countdown, TextEncodeId(textId)};
    Replace(game, code, 0, &params);
}

void ShowError(FrameId game, u32 code, u32 textId) {
    UiGameDestroyChild(game, code);
    UiErrorDlgCreate(game, code, TextEncodeId(textId), FALSE, FALSE);
}

void ShowErrorCode(FrameId game, u32 code, u32 kind, const ErrorRecord *record) {
    UiGameDestroyChild(game, code);
    UiErrorShowCode(game, code, kind, record);
}

void SendPregame(FrameId game, u32 msgId, void *data = nullptr) {
    // Without a pre-game frame the message is dropped silently, so callers may send it at any
    // stage.
    if (const FrameId pregame = UiGameGetChild(game, UI_GAME_CHILD_PREGAME))
        FrameSendMsg(pregame, msgId, data, nullptr);
}

void ShowPregamePage(FrameId game, bool show) {
    // The message carries the address of a BOOL, hence the copy. Each page that covers the
    // pre-game one hides it with false and has to give it back with true when it closes.
    BOOL shown = show;
    SendPregame(game, PREGAME_MSG_SHOW_PAGE, &shown);
}

// Waits for a travel behind the network-cancel dialog of a code.
void WaitForTravel(FrameId game, u32 code) {
    Replace(game, code, 0, nullptr);
    // Disabling comes last: replacing an older dialog can bring its FRAME_NOTIFY_DESTROYED, and
    // OnNotify answers that by enabling the screens. They are enabled again when this dialog is
    // cancelled or destroyed.
    UiGameEnableScreens(game, FALSE);
}

// A reconnect with the record; false when no record names the playing character.
bool Reconnect() {
    // Asked before the attempt starts, and the attempt is made either way. The result tells
    // whether there was a record for the character, not whether the connection comes back.
    const bool valid = CanReconnect();
    MissionCliReconnect();
    return valid;
}

// A box over a text from a server: shown only when it is sound coded text.
void ShowServerText(FrameId game, u32 code, u32 styles, const char16_t *text) {
    // No text is an ordinary case and passes without a log line; unsound text is logged and leaves
    // a box that is already up in place.
    if (!text)
        return;
    if (!TextValidateCoded(text)) {
        LogMsg(LOG_TYPE_ERROR, "Game: the text of box %u is not valid coded text; nothing is shown.", code);
        return;
    }
    // A newer text replaces the box that is up.
    Replace(game, code, styles, const_cast<char16_t *>(text));
}

// ---- lost connection --------------------------------------------------------------------------------

void OnDisconnected(FrameId game, u32 reason) {
    // The view and the world are torn down for every reason, before it is decided which page
    // follows. The early returns below therefore leave no game view behind.
    UiGameDestroyChild(game, UI_GAME_CHILD_VIEW);
    // The screen table may lack this hook, so it is tested before the call.
    if (const auto trim = UiScreenTableGet()->gmCtlSkImageCacheTrim)
        trim();
    UiDistrictCountsPurge();
    UiGameTeardownWorld();

    // Character creation on its way into the world, or a connection already being made, means the
    // client is between two connections. The handling ends here: no page change, no error box, and
    // the travel flags stay set for later.
    if (AskCharCreate(UI_MSG_CHAR_CREATE_IS_ENTERING) || MissionCliIsConnecting())
        return;
    // The order of these branches decides the page. A cancelled creation wins over a reconnect
    // offer, the offer wins over the flags, and returning to the pre-game scene is the fallback.
    if (AskCharCreate(UI_MSG_CHAR_CREATE_IS_CANCELLED)) {
        // Back to the selection behind a cancelled creation.
        if (const FrameId create = UiGameGetChild(game, UI_GAME_CHILD_CHAR_CREATE))
            FrameDestroy(create);
        else
            LogMsg(LOG_TYPE_ERROR, "Game: lost connection after a cancelled creation without a creation frame.");
        if (UiGameGetChild(game, UI_GAME_CHILD_PREGAME))
            SendPregame(game, PREGAME_MSG_END_CREATE);
        else
            LogMsg(LOG_TYPE_ERROR, "Game: lost connection after a cancelled creation without a pre-game frame.");
        UiGameSetDownloadMode(game, UI_GAME_DOWNLOAD_PREGAME);
    } else if (reason == kReasonLost && CanReconnect()) {
        // Returns with the flags untouched and no error box, since the player's answer decides: No
        // logs out, Yes tries the reconnect.
        OpenReconnect(game, UI_GAME_CHILD_RECONNECT_LOST, 0, TEXT_RECONNECT_LOST);
        return;
    } else if (UiGameGetFlags() & (UI_GAME_FLAG_CREATE_TRAVEL | UI_GAME_FLAG_TO_LOGIN)) {
        // Both bits are cleared before the logout, so they steer one disconnection; unless they
        // are set again, the next one can reach UiGameReturnToPregame.
        UiGameSetFlags(UiGameGetFlags() & ~(UI_GAME_FLAG_CREATE_TRAVEL | UI_GAME_FLAG_TO_LOGIN));
        UiGameLogout(game);
    } else {
        UiGameReturnToPregame(game);
    }
    // Reached after the page is chosen, also for a cancelled creation. With reason 7 and no
    // reconnect record the player gets the new page and a box for code 7; with reason 1 just the
    // page.
    if (reason != kReasonGraceful && reason != kReasonClosed) {
        ErrorRecord record = {};
        record.code = reason;
        ShowErrorCode(game, UI_GAME_CHILD_ERROR_CONNECTION, ERROR_KIND_CONNECTION, &record);
    }
}

// ---- mission errors ---------------------------------------------------------------------------------

void OnMissionError(FrameId game, const WorldMissionError *error) {
    // Any report ends the wait for a travel, success included. The dialog's destruction
    // notification then enables the screens through OnNotify. The creation dialog below goes only
    // on a real error.
    UiGameDestroyChild(game, UI_GAME_CHILD_TRAVEL);
    const u32 code = error->result;
    if (code == MISSION_ERROR_NONE)
        return;
    UiGameDestroyChild(game, UI_GAME_CHILD_CREATE_TRAVEL);
    // Codes 5 and 187 offer a reconnect while a record for the character exists. Without one they
    // go on below, where the switch has no case for them and they end in the default error box.
    if ((code == MISSION_ERROR_SERVER_GONE || code == MISSION_ERROR_SERVER_GONE_2) && CanReconnect()) {
        OpenReconnect(game, UI_GAME_CHILD_RECONNECT_LOST, 1, TEXT_RECONNECT_ERROR);
        return;
    }
    // Every error that gets here gives up the reconnect record, before the pages and boxes below
    // are opened.
    MissionCliForgetReconnect();
    switch (code) {
    case MISSION_ERROR_LOGGED_OUT:
        // During a creation travel the logout is left to the disconnection: the flag stays set,
        // and OnDisconnected logs out when it reaches its flag branch.
        if (!(UiGameGetFlags() & UI_GAME_FLAG_CREATE_TRAVEL))
            UiGameLogout(game);
        break;
    case MISSION_ERROR_ACCOUNT_DETAILS:
    case MISSION_ERROR_ACCOUNT_DETAILS_2:
        // The wizard is opened first and hides the pre-game page; the box telling why comes after
        // it.
        UiGameOpenAccountEdit(game, UI_GAME_ACCOUNT_EDIT_DETAILS);
        ShowError(game, UI_GAME_CHILD_ERROR_EDIT, TEXT_ACCOUNT_DETAILS);
        break;
    default: {
        ErrorRecord record = {};
        record.code = code;
        // The key is copied as raw bytes into the record's address field, so the two must stay the
        // same size. A change to either type stops the build here instead of overrunning the
        // record.
        static_assert(sizeof(record.addr) == sizeof(error->key));
        memcpy(&record.addr, error->key, sizeof(record.addr));
        record.flags = error->value;
        // The answer to this box returns through OnNotify: OK logs out, the other button retries
        // the travel.
        ShowErrorCode(game, UI_GAME_CHILD_ERROR_MISSION, ERROR_KIND_TRAVEL, &record);
        break;
    }
    }
}

// ---- notifications ------------------------------------------------------------------------------------

void SetLoginName(const char16_t *name) {
    if (!name) {
        LogMsg(LOG_TYPE_ERROR, "Game: a login name notification without a name.");
        return;
    }
    UiGameSetLoginName(name);
}

void OnStoreRequest(FrameId game, const UiGameStoreRequest *request) {
    if (!request) {
        LogMsg(LOG_TYPE_ERROR, "Game: a store request without its record.");
        return;
    }
    // The store's local message ids are creation's too: never both alive.
    if (UiGameGetChild(game, UI_GAME_CHILD_CHAR_CREATE)) {
        LogMsg(LOG_TYPE_ERROR, "Game: the store refused while character creation is open.");
        return;
    }
    // Downloads are cancelled before the mode changes, and the pre-game scene stops rendering and
    // hides its page before the store is made. OnStoreClosed turns the rendering and the page back
    // on.
    DownloadCancelAll();
    UiGameSetDownloadMode(game, UI_GAME_DOWNLOAD_SCREEN);
    if (const FrameId pregame = UiGameGetChild(game, UI_GAME_CHILD_PREGAME))
        FrameSetRenderCallback(pregame, false);
    ShowPregamePage(game, false);
    // The store gets b, a, kind, in that order: a request with a = 5, b = 9 and kind = 2 becomes
    // {9, 5, 2}. The array is local, so the store must read it during its creation.
    u32 words[3] = {request->b, request->a, request->kind};
    Replace(game, UI_GAME_CHILD_STORE, 0, words);
}

void OnStoreClosed(FrameId game) {
    if (const FrameId pregame = UiGameGetChild(game, UI_GAME_CHILD_PREGAME))
        FrameSetRenderCallback(pregame, true);
    ShowPregamePage(game, true);
    // Sent last, once the scene renders again and its page is shown.
    SendPregame(game, PREGAME_MSG_REFRESH_SELECT);
}

// The summary bytes of a record, or none when they do not fit the record.
const void *Summary(u32 bytes, const void *summary) {
    // A size equal to the maximum is accepted. Too many bytes, or a size without a pointer, is
    // logged; zero bytes gives null without a log line. Callers pass a size of 0 whenever null
    // comes back, so size and pointer always agree.
    if (bytes > NET_CHARACTER_SUMMARY_MAX || (bytes && !summary)) {
        LogMsg(LOG_TYPE_ERROR, "Game: a character record with %u summary bytes; played without its summary.", bytes);
        return nullptr;
    }
    return bytes ? summary : nullptr;
}

constexpr u32 kZeroKey[4] = {};

void OnPlay(FrameId game, const UiGamePlayRecord *record) {
    if (!record) {
        LogMsg(LOG_TYPE_ERROR, "Game: a character to play without its record.");
        return;
    }
    char16_t name[arrsize(record->name)];
    StrCopy(name, record->name, arrsize(name));
    // The character's own key and name are set here, before the world is entered. The call below
    // names no map and takes the friend status from the record, while a created character brings
    // its map and a fixed status.
    UiGameSetCharacter(record->key, name);
    const void *summary = Summary(record->summaryBytes, record->summary);
    UiGameEnterWorld(game, UI_TRAVEL_MAP_NONE, kZeroKey, record->status, summary ? record->summaryBytes : 0,
                     summary);
}

void OnCreated(FrameId game, const UiGameCreatedRecord *record) {
    if (!record) {
        LogMsg(LOG_TYPE_ERROR, "Game: a new character without its record.");
        return;
    }
    // The creation travel is over. Left set, the bit would make a later disconnection log out and
    // would hold back the logout on MISSION_ERROR_LOGGED_OUT.
    UiGameSetFlags(UiGameGetFlags() & ~UI_GAME_FLAG_CREATE_TRAVEL);
    char16_t name[arrsize(record->name)];
    StrCopy(name, record->name, arrsize(name));
    UiGameSetCharacter(record->key, name);
    const void *summary = Summary(record->summaryBytes, record->summary);
    UiGameEnterWorld(game, record->map, kZeroKey, FRIEND_STATUS_PLAYING, summary ? record->summaryBytes : 0,
                     summary);
}

void OnCreateTravel(FrameId game, bool pvp) {
    WaitForTravel(game, UI_GAME_CHILD_CREATE_TRAVEL);
    // The PvP bit is set or cleared each time, so nothing remains of an earlier creation, and
    // other bits are kept: flags 6 without PvP become 5, flags 0 with PvP become 3. This comes
    // before the travel starts because the error and disconnection handlers read the travel bit.
    const u32 flags = UiGameGetFlags();
    UiGameSetFlags(pvp ? flags | UI_GAME_FLAG_CREATE_TRAVEL | UI_GAME_FLAG_CREATE_PVP
                       : (flags & ~UI_GAME_FLAG_CREATE_PVP) | UI_GAME_FLAG_CREATE_TRAVEL);
    MissionCliTravelDefault(pvp);
}

void OnPregameNotify(FrameId game, u32 code, void *data) {
    // What data points to depends on the code, so each case makes its own cast. Unknown codes are
    // ignored, yet OnNotify still reports the notification as handled.
    switch (code) {
    case UI_GAME_PREGAME_ACCOUNT_CREATE:
        UiGameOpenAccountCreate(game, 0);
        break;
    case UI_GAME_PREGAME_ACCOUNT_EDIT:
        UiGameOpenAccountEdit(game, 0);
        break;
    case UI_GAME_PREGAME_ACCOUNT_CREATE_ALT:
        UiGameOpenAccountCreate(game, UI_GAME_ACCOUNT_CREATE_ALT);
        break;
    case UI_GAME_PREGAME_ACCOUNT_EDIT_ALT:
        UiGameOpenAccountEdit(game, UI_GAME_ACCOUNT_EDIT_ALT);
        break;
    case UI_GAME_PREGAME_STORE:
        OnStoreRequest(game, static_cast<const UiGameStoreRequest *>(data));
        break;
    case UI_GAME_PREGAME_SIGNED_IN:
        if (data)
            UiGameOnSignedIn(game, static_cast<const AccountRecord *>(data));
        else
            LogMsg(LOG_TYPE_ERROR, "Game: a sign-in without its account record.");
        break;
    case UI_GAME_PREGAME_PLAY:
        OnPlay(game, static_cast<const UiGamePlayRecord *>(data));
        break;
    case UI_GAME_PREGAME_LOGIN_NAME:
        SetLoginName(static_cast<const char16_t *>(data));
        break;
    case UI_GAME_PREGAME_CREATE_TRAVEL:
        // Here data is no pointer but a number in a pointer's place: anything but 0 asks for a PvP
        // character. It must not be dereferenced.
        OnCreateTravel(game, reinterpret_cast<uintptr_t>(data) != 0);
        break;
    default:
        break;
    }
}

void OnCreateNotify(FrameId game, u32 code, void *data) {
    switch (code) {
    case UI_GAME_CREATE_LOGOUT:
        UiGameLogout(game);
        break;
    case UI_GAME_CREATE_CANCEL: {
        // Only the flag and the suspension are dealt with here; the creation frame stays.
        // OnDisconnected destroys it when the connection ends and creation answers that it was
        // cancelled.
        UiGameSetFlags(UiGameGetFlags() & ~UI_GAME_FLAG_CREATE_TRAVEL);
        UiGameSuspendMsg resume = {0, 0};
        FrameBroadcastMsg(UI_MSG_GAME_SUSPEND, &resume, nullptr);
        break;
    }
    case UI_GAME_CREATE_DONE:
        OnCreated(game, static_cast<const UiGameCreatedRecord *>(data));
        break;
    default:
        break;
    }
}

void OnReconnectLostNotify(FrameId game, FrameId dialog, u32 code) {
    if (code == DLG_RECONNECT_NOTIFY_NO) {
        MissionCliForgetReconnect();
        UiGameLogout(game);
    } else if (code == DLG_RECONNECT_NOTIFY_YES) {
        FrameDestroy(dialog);
        // Without a record nothing is left to return to, so the player is logged out, and the box
        // is made after the logout has changed the page.
        if (!Reconnect()) {
            UiGameLogout(game);
            ShowError(game, UI_GAME_CHILD_ERROR_CONNECTION, TEXT_RECONNECT_FAILED);
        }
    }
}

void OnReconnectSignInNotify(FrameId game, FrameId dialog, u32 code) {
    if (code == DLG_RECONNECT_NOTIFY_NO) {
        FrameDestroy(dialog);
        MissionCliForgetReconnect();
    } else if (code == DLG_RECONNECT_NOTIFY_YES) {
        FrameDestroy(dialog);
        CharSummary current;
        // At sign-in the character comes from the account's data instead of a play record. It is
        // made the current one before Reconnect, which checks the mission client's current
        // character key.
        VcFindCharacter(nullptr, &current);
        u32 key[4];
        // The id is 16 bytes, read as four little-endian words whatever the machine's byte order:
        // i = 1 takes bytes 4 to 7, and bytes 78 56 34 12 give 0x12345678.
        for (unsigned i = 0; i < 4; ++i)
            key[i] = LoadU32Le(current.id + 4 * i);
        char16_t name[arrsize(current.name)];
        StrCopy(name, current.name, arrsize(name));
        UiGameSetCharacter(key, name);
        UiGameSetPlaying(TRUE, FRIEND_STATUS_ONLINE);
        // Unlike the lost-connection dialog, a failure here does not log out; the error box is all
        // that happens.
        if (!Reconnect())
            ShowError(game, UI_GAME_CHILD_ERROR_CONNECTION, TEXT_RECONNECT_FAILED);
    }
}

// Each child's notification; FALSE for those the frame leaves alone.
bool OnNotify(FrameId game, const FrameMsgNotify *notify) {
    const u32 code = notify->notifyId;
    // The control id is the child code the frame was created with, so each case speaks for one
    // kind of page or dialog. Notification codes have a meaning only within their own child.
    switch (notify->controlId) {
    case UI_GAME_CHILD_ACCOUNT_CREATE:
    case UI_GAME_CHILD_ACCOUNT_EDIT:
        if (code == UI_GAME_PAGE_CLOSED)
            ShowPregamePage(game, true);
        else if (code == UI_GAME_ACCOUNT_EDIT_WEB && notify->controlId == UI_GAME_CHILD_ACCOUNT_EDIT)
            UiOpenUrl(URL_ACCOUNT_EDIT);
        else
            return false;
        return true;
    case UI_GAME_CHILD_STORE:
        if (code != UI_GAME_PAGE_CLOSED)
            return false;
        OnStoreClosed(game);
        return true;
    case UI_GAME_CHILD_CHAR_CREATE:
        OnCreateNotify(game, code, notify->notifyData);
        return true;
    case UI_GAME_CHILD_PREGAME:
        OnPregameNotify(game, code, notify->notifyData);
        return true;
    case UI_GAME_CHILD_CREATE_TRAVEL:
    case UI_GAME_CHILD_TRAVEL:
        // The player's own cancel stops the mission client's work before the dialog goes. Only a
        // normal travel also broadcasts the pre-game result; a creation travel does not.
        if (code == UI_GAME_NET_CANCEL) {
            MissionCliCancelAll();
            UiGameEnableScreens(game, TRUE);
            FrameDestroy(notify->frameId);
            if (notify->controlId == UI_GAME_CHILD_TRAVEL)
                Broadcast(UI_MSG_PREGAME_RESULT);
        } else if (code == FRAME_NOTIFY_DESTROYED) {
            // The dialog was taken down by other code, for instance OnMissionError. Without this
            // the screens disabled by WaitForTravel would stay dead.
            UiGameEnableScreens(game, TRUE);
        } else {
            return false;
        }
        return true;
    case UI_GAME_CHILD_RECONNECT_LOST:
        OnReconnectLostNotify(game, notify->frameId, code);
        return true;
    case UI_GAME_CHILD_RECONNECT_SIGNIN:
        OnReconnectSignInNotify(game, notify->frameId, code);
        return true;
    case UI_GAME_CHILD_CONFIRM:
        // Yes travels to the destination stored earlier, not as a party. No has to broadcast the
        // result, since no travel follows that could report one.
        if (code == DLG_MSG_NOTIFY_YES)
            UiGameTravel(game, UiGameGetDestination(), FALSE);
        else if (code == DLG_MSG_NOTIFY_NO)
            Broadcast(UI_MSG_PREGAME_RESULT);
        else
            return false;
        return true;
    case UI_GAME_CHILD_CHOICE:
        if (code == UI_GAME_CHOICE_FIRST)
            UiGameLogout(game);
        else if (code == UI_GAME_CHOICE_SECOND)
            UiGameReturnToPregame(game);
        else
            return false;
        return true;
    case UI_GAME_CHILD_ERROR_MISSION:
        if (code == UI_ERROR_NOTIFY_OK) {
            UiGameLogout(game);
            Broadcast(UI_MSG_PREGAME_RESULT);
        } else if (code == UI_ERROR_NOTIFY_OTHER) {
            // The waiting dialog goes up before the retry starts, so that the retry's own report
            // finds it there to close.
            WaitForTravel(game, UI_GAME_CHILD_TRAVEL);
            MissionCliRetryTravel();
        } else {
            return false;
        }
        return true;
    // The plain message box and the account-edit and connection error boxes end here: their
    // buttons need no action from this frame.
    default:
        return false;
    }
}

// ---- message boxes ------------------------------------------------------------------------------------

void SetButtonText(FrameId box, u32 msgId, u32 textId) {
    FrameSendMsg(box, msgId, const_cast<char16_t *>(TextEncodeId(textId)), nullptr);
}

// The dialog chrome's message box under a box of the frame; the buttons' texts once it is made.
int BoxProc(const FrameMsgHdr *hdr, void *msgData, void *result, bool confirm) {
    switch (hdr->msgId) {
    // Naming the standard message box as base class makes FrameDefProc pass on to it whatever is
    // not handled here. The query is fully answered, so it returns without going further.
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlMsgBoxProc;
        return 0;
    case FRAME_MSG_CREATED:
        // The chrome class goes on once the frame is made: adding a class moves the class list that
        // the create message's header points into.
        FrameAddClass(hdr->frameId, UiCtlDlgProc, 0);
        if (confirm) {
            SetButtonText(hdr->frameId, DLG_MSG_MSG_SET_BTN_YES_TEXT, TEXT_YES);
            SetButtonText(hdr->frameId, DLG_MSG_MSG_SET_BTN_NO_TEXT, TEXT_NO);
        } else {
            SetButtonText(hdr->frameId, DLG_MSG_MSG_SET_BTN_OK_TEXT, TEXT_OK);
        }
        // Goes on to FrameDefProc, so the base class sees the creation too.
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

// ---- the frame's events --------------------------------------------------------------------------------

int UiGameHandleEvent(const FrameMsgHdr *hdr, void *msgData, void *) {
    // Returns 1 for an event that was taken, including one whose data is missing, and 0 for one
    // left to others. Disconnections and mission errors without data are logged; the two text
    // messages ignore it quietly.
    const FrameId game = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        return OnNotify(game, static_cast<const FrameMsgNotify *>(msgData)) ? 1 : 0;
    case UI_MSG_GAME_DISCONNECTED:
        if (!msgData) {
            LogMsg(LOG_TYPE_ERROR, "Game: a lost connection without its reason.");
            return 1;
        }
        OnDisconnected(game, *static_cast<const u32 *>(msgData));
        return 1;
    case UI_MSG_MISSION_ERROR:
        if (!msgData) {
            LogMsg(LOG_TYPE_ERROR, "Game: a mission error without its record.");
            return 1;
        }
        OnMissionError(game, static_cast<const WorldMissionError *>(msgData));
        return 1;
    case UI_MSG_MISSION_MESSAGE_A8:
        if (msgData)
            ShowServerText(game, UI_GAME_CHILD_MESSAGE, kMessageStyles, static_cast<const WorldText *>(msgData)->text);
        return 1;
    case UI_MSG_PARTY_STATUS_TEXT:
        if (msgData)
            ShowServerText(game, UI_GAME_CHILD_CONFIRM, kConfirmStyles,
                           static_cast<const WorldPartyCodeText *>(msgData)->text);
        return 1;
    default:
        return 0;
    }
}

// ---- account wizards -----------------------------------------------------------------------------------

void UiGameOpenAccountCreate(FrameId frame, u32 styles) {
    // The web case returns before the pre-game page is hidden: no wizard exists then whose
    // UI_GAME_PAGE_CLOSED would bring the page back. Language 7 in territory 5 opens the web page;
    // language 7 in territory 4 gets the wizard.
    const int territory = InstallGetTerritory();
    if (UiLanguageGetEffective(UI_LANGUAGE_USE_TEXT) == kLanguageRestricted && (territory == 5 || territory == 6)) {
        UiOpenUrl(URL_ACCOUNT_CREATE_ALT);
        return;
    }
    ShowPregamePage(frame, false);
    Replace(frame, UI_GAME_CHILD_ACCOUNT_CREATE, styles, nullptr);
}

void UiGameOpenAccountEdit(FrameId frame, u32 styles) {
    // Hidden until the wizard reports UI_GAME_PAGE_CLOSED. The styles are passed to the wizard
    // unchanged; besides 0, callers here use the alternative form and the one that asks for
    // missing details after a mission error.
    ShowPregamePage(frame, false);
    Replace(frame, UI_GAME_CHILD_ACCOUNT_EDIT, styles, nullptr);
}

// ---- message boxes -------------------------------------------------------------------------------------

int UiGameMessageDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // One OK button, matching kMessageStyles; the texts BoxProc sets must fit the buttons that the
    // styles create.
    return BoxProc(hdr, msgData, result, false);
}

// Yes and No buttons, matching kConfirmStyles; the answers are handled in OnNotify under
// UI_GAME_CHILD_CONFIRM.
int UiGameConfirmDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return BoxProc(hdr, msgData, result, true);
}
