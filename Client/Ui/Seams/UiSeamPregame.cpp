// Stand-ins of the pre-game scene and the character-creation pages.
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/Seams/UiSeam.h"

// The answers of a scene without a creation model or slot; its page is the login page until the
// account has signed in, the character selection after.
enum : u32 { PREGAME_NO_SLOT = ~0u, PREGAME_UI_STATE_LOGIN = 1, PREGAME_UI_STATE_CHAR_SELECT = 2 };

static int PregameQuery(const FrameMsgHdr *hdr, void *, void *result) {
    switch (hdr->msgId) {
    case PREGAME_MSG_GET_CREATE_HEIGHT:
        *static_cast<float *>(result) = 0;
        return 1;
    case PREGAME_MSG_GET_CREATE_SPAN:
        static_cast<float *>(result)[0] = static_cast<float *>(result)[1] = 0;
        return 1;
    case PREGAME_MSG_GET_CREATE_SLOT:
        *static_cast<u32 *>(result) = PREGAME_NO_SLOT;
        return 1;
    case PREGAME_MSG_GET_STATE:
        *static_cast<int *>(result) = UiSeamSignInIsSignedIn() ? PREGAME_UI_STATE_CHAR_SELECT : PREGAME_UI_STATE_LOGIN;
        return 1;
    default:
        return 0;
    }
}

int UiPregameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiPregameProc", u"UiPregame", PregameQuery};
    if (hdr->msgId == PREGAME_MSG_AUTO_LOGIN && msgData) {
        const auto *login = static_cast<const PregameAutoLogin *>(msgData);
        ActFrLoginAutoLogin(FrameGetChild(hdr->frameId, PREGAME_CHILD_LOGIN), login->email,
                            login->password, login->characterName, login->flag);
    }
    return UiSeamProc(form, hdr, msgData, result);
}

int CharCreateProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"CharCreateProc", nullptr, nullptr};
    return UiSeamProc(form, hdr, msgData, result);
}
