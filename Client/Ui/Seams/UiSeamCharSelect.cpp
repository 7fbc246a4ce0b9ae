// Stand-ins of the character selection page and its summaries.
#include <cstring>

#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharData.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Seams/UiAccount.h"
#include "Client/Ui/Seams/UiChSelect.h"
#include "Client/Ui/Seams/UiSeam.h"
#include "Client/Ui/UiChModel.h"

// ---- summaries ------------------------------------------------------------------------------------
BOOL UiChSummaryParse(UiChSummary *summary, u32 type, unsigned bytes, const void *record) {
    CharSummaryData data;
    if (!summary || !record || !CharSummaryRead(bytes, record, &data, nullptr))
        return FALSE;
    UiSeamCall("UiChSummaryParse(%u, %u)", type, bytes);
    summary->data = data;
    return TRUE;
}

BOOL UiChSummaryBuild(UiChSummary *summary) {
    return summary && summary->data.words[CHAR_SUMMARY_ITEM_COUNT] <= CHAR_SUMMARY_ITEMS_MAX;
}

void UiChSummarySerialize(const UiChSummary *summary, TArray<u8> *out) {
    if (summary && out)
        CharSummaryWrite(&summary->data, out);
}

BOOL UiChSummaryGetItem(const UiChSummary *summary, unsigned index, u32 *compositeId, u32 *dyes) {
    if (!summary || index >= summary->data.words[CHAR_SUMMARY_ITEM_COUNT] ||
        index >= CHAR_SUMMARY_ITEMS_MAX)
        return FALSE;
    if (compositeId)
        *compositeId = summary->data.words[CHAR_SUMMARY_ITEM_IDS + index];
    if (dyes)
        *dyes = summary->data.words[CHAR_SUMMARY_ITEM_COLORS + index];
    return TRUE;
}

u32 UiChSummaryGetProfession(const UiChSummary *summary) {
    return summary ? CharCliAppearanceGet(CHAR_APPEARANCE_PROFESSION,
                                          summary->data.words[CHAR_SUMMARY_APPEARANCE])
                   : 0;
}

UiChSummary *UiChSummaryGetShared() {
    static UiChSummary s_summary;
    return &s_summary;
}

u32 UiChSummaryGetLastMap(const UiChSummary *summary) {
    return summary ? summary->lastMap : 0;
}

void UiChSummaryGetServerKey(const UiChSummary *summary, u32 key[4]) {
    memset(key, 0, 16);
    if (summary)
        memcpy(key, summary->serverKey, 16);
}

BOOL UiChSummaryMakeUpload(const UiChSummaryUpload *upload, TArray<u8> *out) {
    if (!upload || !out || upload->partCount > CHAR_SUMMARY_ITEMS_MAX)
        return FALSE;
    CharSummaryData data = {};
    data.words[CHAR_SUMMARY_APPEARANCE] = upload->appearance;
    data.words[CHAR_SUMMARY_ITEM_COUNT] = upload->partCount;
    for (u32 i = 0; i < upload->partCount; ++i) {
        if (!upload->parts[i])
            return FALSE;
        data.words[CHAR_SUMMARY_ITEM_IDS + i] = upload->parts[i];
        data.words[CHAR_SUMMARY_ITEM_COLORS + i] = upload->dyes[i];
    }
    UiSeamCall("UiChSummaryMakeUpload(%u, %u)", upload->map, upload->partCount);
    return CharSummaryWrite(&data, out);
}

BOOL UiChSummaryGetLook(const UiChSummary *summary, UiChSummaryLook *look) {
    if (!look)
        return FALSE;
    *look = UiChSummaryLook{};
    if (!summary)
        return FALSE;
    StrCopy(look->name, summary->name, arrsize(look->name));
    const u32 *words = summary->data.words;
    look->appearance = words[CHAR_SUMMARY_APPEARANCE];
    look->chapter = words[CHAR_SUMMARY_CHAPTER];
    look->allParts = words[CHAR_SUMMARY_FLAG_9] != 0;
    if (words[CHAR_SUMMARY_ITEM_COUNT] > CHAR_SUMMARY_ITEMS_MAX)
        return FALSE;
    look->itemCount = words[CHAR_SUMMARY_ITEM_COUNT];
    for (u32 i = 0; i < look->itemCount; ++i) {
        look->items[i] = words[CHAR_SUMMARY_ITEM_IDS + i];
        look->dyes1[i] = words[CHAR_SUMMARY_ITEM_COLORS + i];
        look->dyes2[i] = words[CHAR_SUMMARY_ITEM_EXTRAS + i];
    }
    return TRUE;
}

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
        UiChSummary summary = {};
        StrCopy(summary.name, character.name, arrsize(summary.name));
        const unsigned bytes = character.summaryBytes < sizeof(character.summary)
                                   ? character.summaryBytes
                                   : sizeof(character.summary);
        UiChSummaryParse(&summary, 0, bytes, character.summary);
        // The parent takes its own reference to the model it keeps.
        UiChModel *model = new UiChModel;
        model->AddRef();
        UiChSelectAnnounce announce = {&summary, model};
        FrameNotify(frameId, UI_CH_SELECT_NOTIFY_CHARACTER, &announce, nullptr);
        model->Release();
        if (s_selected < 0 || (wanted[0] && !StrCmp(summary.name, wanted))) {
            s_selected = int(i);
            StrCopy(chosen, summary.name, arrsize(chosen));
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
