// Stand-in of the character selection page.
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiChSelect.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiChModel.h"
#include "Client/Ui/UiChSummary.h"

// ---- the selection page ---------------------------------------------------------------------------
// The page's choice: the character the sign-in settled on when the account has it, else the first.
static int s_selected = -1;

// Announces every character of the account to the parent, as the page does, and plays the chosen
// one once the account has signed in.
static void SelectAnnounce(FrameId frameId) {
    if (s_selected >= 0)
        FrameNotify(frameId, UI_CH_SELECT_NOTIFY_CLEAR, nullptr, nullptr);
    s_selected = -1;
    const char16_t *wanted = UiSeamSignInCharacter();
    char16_t chosen[20] = {};
    CharSummary character;
    for (unsigned i = 0; VcGetCharacter(i, &character); ++i) {
        UiChSummary summary;
        if (character.summaryBytes <= sizeof(character.summary))
            summary.Decode(character.summaryBytes, character.summary, nullptr);
        // The parent takes its own reference to the model it keeps.
        UiChModel *model = new UiChModel;
        model->AddRef();
        model->SetAppearance(summary.appearance);
        UiChSelectAnnounce announce = {&character, model};
        FrameNotify(frameId, UI_CH_SELECT_NOTIFY_CHARACTER, &announce, nullptr);
        model->Release();
        if (s_selected < 0 || (wanted[0] && !StrCmp(character.name, wanted, arrsize(character.name)))) {
            s_selected = int(i);
            StrCopy(chosen, character.name, arrsize(chosen));
        }
    }
    if (chosen[0])
        UiSeamSignInPlay(chosen);
}

static int SelectQuery(const FrameMsgHdr *hdr, void *, void *result) {
    if (hdr->msgId != UI_CH_SELECT_MSG_GET_SELECTED)
        return 0;
    *static_cast<int *>(result) = s_selected;
    return 1;
}

int UiChSelectProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    static const UiSeamForm form = {"UiChSelectProc", nullptr, SelectQuery};
    const int answer = UiSeamProc(form, hdr, msgData, result);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATED:
        SelectAnnounce(hdr->frameId);
        break;
    case UI_CH_SELECT_MSG_REFRESH:
        SelectAnnounce(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        s_selected = -1;
        break;
    default:
        break;
    }
    return answer;
}
