// The "Game" frame's tests put a recording page in the pre-game scene's place: it keeps its create
// parameter and every message (UiSeamGetRecord), answers the UI state as the login page until the
// account has signed in and as the selection after, and hands start-up credentials to the login
// page. The scene itself is tested in UiPregameTest.cpp.
#pragma once

#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiPregame.h"

inline int PregameRecorderQuery(const FrameMsgHdr *hdr, void *, void *result) {
    switch (hdr->msgId) {
    case PREGAME_MSG_GET_CREATE_HEIGHT:
        *static_cast<float *>(result) = 0;
        return 1;
    case PREGAME_MSG_GET_CREATE_SPAN:
        static_cast<float *>(result)[0] = static_cast<float *>(result)[1] = 0;
        return 1;
    case PREGAME_MSG_GET_CREATE_SLOT:
        *static_cast<u32 *>(result) = ~0u;
        return 1;
    case PREGAME_MSG_GET_STATE:
        *static_cast<int *>(result) = UiSeamSignInIsSignedIn() ? UI_STATE_PREGAME_CHAR_SELECT : UI_STATE_PREGAME_LOGIN;
        return 1;
    default:
        return 0;
    }
}

inline int PregameRecorderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiPregameProc", u"UiPregame", PregameRecorderQuery};
    if (hdr->msgId == PREGAME_MSG_AUTO_LOGIN && msgData) {
        const auto *login = static_cast<const PregameAutoLogin *>(msgData);
        ActFrLoginAutoLogin(FrameGetChild(hdr->frameId, PREGAME_CHILD_LOGIN), login->email, login->password,
                            login->characterName, login->flag);
    }
    return UiSeamProc(form, hdr, msgData, result);
}
