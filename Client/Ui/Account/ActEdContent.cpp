// The account content page: the campaigns the account holds (filtered by its territory and the
// text language), its account features with their counts, and the store hint with its link.
#include "Client/Ui/Account/ActEdContent.h"

#include <algorithm>

#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcAuth.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Account/ActCrEmail.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Shared/UiLanguage.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_MAJOR = 126,
    TEXT_MINOR = 127,
    TEXT_ROW = 10,
    FEATURE_STORE_68 = 68,
    FEATURE_STORE_70 = 70,
};
constexpr u32 kSmallTextStyle = 8;
constexpr u32 kArtParameter = ACT_PAGE_ART_ALT;
constexpr u32 kListBorderParameter = 4;
constexpr float kItemInset = 3;
// A feature whose text id equals this gets no line, the same as one with text id 0.
constexpr u32 kNoText = STRINGS;

// A row of the content tables: where it shows (0: everywhere) and its text.
struct ContentRow {
    u32 territoryMask;
    u32 languageMask;
    u32 chapter;
    u32 text;
};
// The campaigns (chapters 1 to 4), then the three-row table. Placeholder masks: every row shows
// in every territory and language.
const ContentRow kRows[] = {
    {0, 0, 1, 91}, {0, 0, 2, 92}, {0, 0, 3, 51763}, {0, 0, 4, 57877},
    {0, 0, 0, 56053}, {0, 0, 0, 56054}, {0, 0, 0, 56055},
};
// Account features counted in units (storage and character slots): their lines show the count.
constexpr u32 kCountedFeatures[] = {2, 3, 44, 45};

// Mask 6 holds bits 1 and 2, so bit 2 gives true and bit 0 false. A bit of -1 or 40 is tested as
// bit 0, which also avoids a shift by 32 or more, undefined for a 32-bit value.
bool MaskHas(u32 mask, int bit) {
    // Values beyond the mask count as 0, as territories above 7 do.
    const unsigned index = bit >= 0 && bit < 32 ? unsigned(bit) : 0;
    return !mask || (mask >> index) & 1;
}

char16_t *Coded(const char16_t *text) {
    return const_cast<char16_t *>(text);
}

// A plain label with room of at least 3 units on every side.
int ItemProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        // The item is a text label underneath: the create parameter goes on unchanged, so
        // CtlTextProc receives the coded text given to AddItem.
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = CtlTextProc;
        *base->baseCreateParam = base->createParam;
        return 0;
    }
    case FRAME_MSG_GET_INSETS: {
        // The default answer fills the insets first; each side is then raised to at least 3, so 1
        // becomes 3 and 5 stays 5.
        const int answer = FrameDefProc(hdr, msgData, result);
        auto *insets = static_cast<FrameInsets *>(result);
        insets->left = std::max(insets->left, kItemInset);
        insets->bottom = std::max(insets->bottom, kItemInset);
        insets->right = std::max(insets->right, kItemInset);
        insets->top = std::max(insets->top, kItemInset);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

FrameId MakeList(FrameId page, u32 code, const char16_t *name) {
    const FrameId list = FrameCreate(page, 0, code, CtlFrameListProc, nullptr, name);
    if (list)
        FrameAddClass(list, ActBorderArtProc, kListBorderParameter);
    return list;
}

// The code is both the next item's code and the number of items so far. It moves only when the
// list exists, so a list that could not be created leaves its count at 0.
void AddItem(FrameId list, u32 *code, const char16_t *text) {
    if (list)
        CtlFrameListAddItem(list, 0, (*code)++, ItemProc, Coded(text));
}

void Create(FrameId page) {
    const FrameId textMajor =
        FrameCreate(page, 0, ACT_ED_CONTENT_CHILD_TEXT_MAJOR, CtlTextProc, Coded(TextEncodeId(TEXT_MAJOR)), u"TextMajor");
    const FrameId major = MakeList(page, ACT_ED_CONTENT_CHILD_LIST_MAJOR, u"ListMajor");
    const FrameId textMinor =
        FrameCreate(page, 0, ACT_ED_CONTENT_CHILD_TEXT_MINOR, CtlTextProc, Coded(TextEncodeId(TEXT_MINOR)), u"TextMinor");
    const FrameId minor = MakeList(page, ACT_ED_CONTENT_CHILD_LIST_MINOR, u"ListMinor");
    for (const FrameId label : {textMajor, textMinor})
        if (label)
            FrameSetTextStyle(label, kSmallTextStyle);
    // Made without a text: the hint is set further down, once it is known that a campaign is
    // listed.
    const FrameId store = FrameCreate(page, 0, ACT_ED_CONTENT_CHILD_STORE, CtlTextMlProc, nullptr, u"TextStore");

    // Read once: the lists are filled in this function and nowhere else, so both values count as
    // they are when the page is created.
    const int territory = VcGetAccountTerritory();
    const int language = int(UiLanguageGet(0));
    u32 majorCount = 0;
    for (const ContentRow &row : kRows)
        if (MaskHas(row.territoryMask, territory) && MaskHas(row.languageMask, language))
            AddItem(major, &majorCount, TextEncode(TEXT_ROW, TEXT_PARAM_CODED_1, TextEncodeId(row.text), 0));

    u32 minorCount = 0;
    // Features are listed in the order of their numbers. One the account lacks (count 0) or that
    // has no text gets no line.
    for (u32 feature = 0; feature < ACCOUNT_FEATURES; ++feature) {
        const u32 count = VcGetAccountFeatureCount(feature);
        const u32 text = ConstAccountGetFeatureText(feature);
        if (!count || !text || text == kNoText)
            continue;
        // With a count of 2, feature 3 gets text 120 with the 2 and its own text; feature 5 gets
        // its own text alone.
        if (ActEdContentFeatureShowsCount(feature))
            AddItem(minor, &minorCount,
                    TextEncode(ACT_ED_CONTENT_TEXT_FEATURE_COUNT, TEXT_PARAM_NUM_1, count, TEXT_PARAM_CODED_1,
                               TextEncodeId(text), 0));
        else
            AddItem(minor, &minorCount, TextEncodeId(text));
    }

    // The message is itself an item and raises the count, so the store hint is decided in the same
    // test. With no campaign listed, the store control is left without a text.
    if (!majorCount) {
        AddItem(major, &majorCount, TextEncodeId(ACT_ED_CONTENT_TEXT_NO_CAMPAIGN));
    } else if (store) {
        // Feature 68 is tried first, so an account with both 68 and 70 gets the 68 text.
        const u32 hint = VcGetAccountFeatureCount(FEATURE_STORE_68)   ? ACT_ED_CONTENT_TEXT_STORE_68
                         : VcGetAccountFeatureCount(FEATURE_STORE_70) ? ACT_ED_CONTENT_TEXT_STORE_70
                                                                      : ACT_ED_CONTENT_TEXT_STORE;
        CtlTextMlSetCodedText(store, TextEncodeId(hint));
    }
    if (!minorCount)
        AddItem(minor, &minorCount, TextEncodeId(ACT_ED_CONTENT_TEXT_NO_FEATURE));
}

}  // namespace

bool ActEdContentFeatureShowsCount(u32 feature) {
    return std::find(std::begin(kCountedFeatures), std::end(kCountedFeatures), feature) != std::end(kCountedFeatures);
}

// The children are made on CREATE; the art and the form wait for CREATED, when the named children
// exist. A notification is answered with 0 and not passed on, while the other messages go to
// FrameDefProc.
int ActEdContentProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        Create(page);
        break;
    case FRAME_MSG_CREATED:
        FrameAddClass(page, ActPageArtProc, kArtParameter);
        FrameApplyForm(page, u"ActEdContent");
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->controlId == ACT_ED_CONTENT_CHILD_STORE && notify->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_CLICK)
            UiOpenUrl(ACT_ED_CONTENT_STORE_URL);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
