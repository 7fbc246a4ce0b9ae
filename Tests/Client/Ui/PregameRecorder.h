// The "Game" frame's tests put a recording page in the pre-game scene's place: it keeps its create
// parameter and every message (UiSeamGetRecord) and answers the UI state as the login page until the
// account has signed in and as the selection after. The scene itself is tested in UiPregameTest.cpp.
#pragma once

#include "Client/Net/Cli/VcAuth.h"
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
        *static_cast<int *>(result) = VcAuthIsSignedIn() ? UI_STATE_PREGAME_CHAR_SELECT : UI_STATE_PREGAME_LOGIN;
        return 1;
    default:
        return 0;
    }
}

inline int PregameRecorderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiPregameProc", u"UiPregame", PregameRecorderQuery};
    return UiSeamProc(form, hdr, msgData, result);
}
