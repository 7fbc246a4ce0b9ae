/*
 * Runs a dialog in which the player picks one of a fixed set of reasons and sends a vote on a
 * named player. GmVoteProc receives the frame messages and passes creation, clicks, sizing and
 * measuring to the helpers. Creation hangs the player's name off the frame's param, and
 * destruction frees it. The picked reason lives in a preference instead: a click on a reason
 * writes it, Select reads it back to update the controls, and the vote button sends it with the
 * name. Measuring and sizing walk the same rows with the same gaps, so a layout change has to be
 * made in both.
 */
#include "Client/Ui/Game/GmVote.h"

#include <algorithm>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

enum : u32 {
    TEXT_TITLE = 77607,
    TEXT_VOTE = 77606,
    TEXT_CANCEL = 24,
    TEXT_LEECH_NOT_ALLOWED = 77612,
};
enum : u32 {
    REASON_BUTTON_STYLES = 0x40300,
    CANCEL_STYLES = 0x22300,
    VOTE_STYLES = 0x20300,
    TIP_PLACEMENT_FLAGS = 10,
    TIP_ANCHOR = 5,
};
constexpr u32 kArtFile = 144535;
constexpr u32 kArtCells = 3;
constexpr u32 kArtCellShown = 1;
constexpr float kImageSize = 64;
constexpr float kMinWidth = 450;
constexpr float kTitleExtra = 56;

// An entry's index is also the id of its button, while reason is the value that gets stored and
// sent. The two differ: child 0 stands for reason 2, and reason 3 sits at child 5.
struct Reason {
    u32 reason;
    u32 buttonText;
    u32 descriptionText;
};
// In child order.
constexpr Reason kReasons[CHAR_VOTES] = {
    {2, 77613, 77614}, {1, 77610, 77611}, {4, 77617, 77618},
    {0, 77608, 77609}, {5, 83740, 83741}, {3, 77615, 77616},
};

// Shared by all dialogs of this class, from class init to class uninit.
HFrameImageList s_images;

// Per-dialog state, owned through the frame's param. It keeps its own copy of the name because the
// vote is sent long after the create message.
struct Vote {
    std::u16string name;
};

// Asserts on a null param, so callers test the param first.
Vote *Get(const FrameMsgHdr *hdr) {
    auto *vote = hdr->param ? static_cast<Vote *>(*hdr->param) : nullptr;
    ASSERT(vote && "vote");
    return vote;
}

void *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// The stored reason; the server keeps the value, so one outside 0..5 is the default.
u32 StoredReason() {
    // The preference is not corrected here, so a bad value is logged at each read until a reason
    // is clicked.
    const u32 reason = PrefGetValue(PREF_VALUE_VOTE);
    if (reason < CHAR_VOTES)
        return reason;
    LogMsg(LOG_TYPE_ERROR, "Vote: stored reason %u is out of range; reason %u is used", reason,
           unsigned(GM_VOTE_REASON_DEFAULT));
    return GM_VOTE_REASON_DEFAULT;
}

// Checks the button of the stored reason and shows its description. Stored reason 3, for example,
// checks child 5 and shows text 77616.
void Select(FrameId dialog) {
    u32 reason = StoredReason();
    FrameId button = FrameGetChild(dialog, GmVoteChildOfReason(reason));
    // OnCreate disables only the leech button, which is why no other reason is expected here.
    if (button && !FrameIsEnabled(button)) {
        ASSERT(reason == GM_VOTE_REASON_LEECH && "reason == CHAR_VOTE_LEECH");
        reason = GM_VOTE_REASON_DEFAULT;
        button = FrameGetChild(dialog, GmVoteChildOfReason(reason));
    }
    if (button)
        CtlBtnSetCheck(button, true);
    if (const FrameId description = FrameGetChild(dialog, GM_VOTE_CHILD_DESCRIPTION))
        CtlTextMlSetCodedText(description, TextEncodeId(kReasons[GmVoteChildOfReason(reason)].descriptionText));
}

// The param is set only once the name is known to be usable. An early return leaves it null, and
// FRAME_MSG_CREATED takes that as the sign to destroy the dialog.
void OnCreate(const FrameMsgHdr *hdr, const CharVoteDialog *create) {
    const FrameId dialog = hdr->frameId;
    ASSERT(!*hdr->param && "!*hdr.param");
    // The name comes from the server; without one there is nobody to vote on.
    if (!create || !create->text || !create->text[0]) {
        LogMsg(LOG_TYPE_ERROR, "Vote: no player name; the dialog does not open");
        return;
    }
    auto *vote = new Vote;
    vote->name = create->text;
    *hdr->param = vote;

    CtlImageListImage image = {s_images, kArtCellShown};
    FrameCreate(dialog, 0, GM_VOTE_CHILD_IMAGE, CtlImageListProc, s_images ? &image : nullptr, nullptr);
    const char16_t *title = TextEncode(TEXT_TITLE, TEXT_PARAM_LITERAL_1, vote->name.c_str(), 0);
    FrameCreate(dialog, 0, GM_VOTE_CHILD_TITLE, CtlTextMlProc, const_cast<char16_t *>(title), nullptr);
    // The loop index serves as both child id and table index, which lets OnNotify turn a control
    // id straight into a reason.
    for (u32 child = 0; child < CHAR_VOTES; ++child)
        FrameCreate(dialog, REASON_BUTTON_STYLES, child, UiCtlBtnProc, Coded(kReasons[child].buttonText), nullptr);
    // With a kind of zero the leech reason stays visible but disabled, and a tip gives the
    // explanation.
    if (!create->kind) {
        const FrameId leech = FrameGetChild(dialog, GmVoteChildOfReason(GM_VOTE_REASON_LEECH));
        FrameEnable(leech, false);
        const std::u16string tip = TextEncodeId(TEXT_LEECH_NOT_ALLOWED);
        // The size is in bytes and includes the terminator: a tip of 10 characters passes 22.
        FrameSetTip(leech, 0, UiTipTextProc, const_cast<char16_t *>(tip.c_str()),
                    u32((tip.size() + 1) * sizeof(char16_t)));
        const Coord2f offset = {0, 0};
        FrameSetTipPlacement(leech, TIP_PLACEMENT_FLAGS, TIP_ANCHOR, &offset);
    }
    FrameCreate(dialog, 0, GM_VOTE_CHILD_DESCRIPTION, CtlTextMlProc, nullptr, nullptr);
    // Has to follow the creation of the description, which it fills, and the disabling above,
    // which it tests.
    Select(dialog);
    if (const FrameId cancel = FrameCreate(dialog, CANCEL_STYLES, GM_VOTE_CHILD_CANCEL, UiCtlBtnProc,
                                           Coded(TEXT_CANCEL), nullptr))
        FrameSetClassFlags(cancel, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
    if (const FrameId send = FrameCreate(dialog, VOTE_STYLES, GM_VOTE_CHILD_VOTE, UiCtlBtnProc, Coded(TEXT_VOTE),
                                         nullptr))
        FrameSetClassFlags(send, UiCtlBtnProc, UI_CTL_BTN_FLAG_MIN_WIDTH_100, 0);
}

void OnNotify(FrameId dialog, Vote *vote, const FrameMsgNotify *notify) {
    if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
        return;
    if (notify->controlId == GM_VOTE_CHILD_CANCEL) {
        FrameDestroy(dialog);
    } else if (notify->controlId == GM_VOTE_CHILD_VOTE) {
        // The name must be used before FrameDestroy, since the destroy message deletes vote.
        CharCliVote(vote->name.c_str(), StoredReason());
        FrameDestroy(dialog);
    } else if (notify->controlId < CHAR_VOTES) {
        // Stored first because Select reads the preference back. The choice is kept even if the
        // dialog is then cancelled.
        PrefSetValue(PREF_VALUE_VOTE, GmVoteReasonOfChild(notify->controlId));
        Select(dialog);
    }
}

// The unit for all gaps, so spacing follows the text height.
float HalfLine(FrameId dialog) {
    return FrameGetTextHeight(dialog) / 2;
}

// A missing child measures as zero.
Coord2f Measured(FrameId child) {
    Coord2f size = {0, 0};
    if (child)
        FrameMeasureUnbounded(&size, child);
    return size;
}

void Place(FrameId dialog, u32 code, u32 flags, Rect2f *margins) {
    FrameMarginsParams params = {};
    if (const FrameId child = FrameGetChild(dialog, code))
        FrameMarginsPlace(child, flags, margins, &params);
}

// Starts from the whole client area and lets each placement or reserve cut its share off margins,
// so the order of calls is the layout.
void OnSize(FrameId dialog, const FrameMsgSize *size) {
    const float h = HalfLine(dialog);
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    if (const FrameId image = FrameGetChild(dialog, GM_VOTE_CHILD_IMAGE)) {
        FrameMarginsParams params = {FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, kImageSize,
                                     kImageSize, 0, 0, 0, 0};
        FrameMarginsPlace(image, FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &margins,
                          &params);
        FrameMarginsReserve(2 * h, FRAME_MARGINS_LEFT, &margins);
    }
    constexpr u32 kRow = FRAME_MARGINS_CONSUME_V | FRAME_MARGINS_FILL_H | FRAME_MARGINS_TOP;
    constexpr u32 kButton = FRAME_MARGINS_CONSUME_H | FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM;
    Place(dialog, GM_VOTE_CHILD_TITLE, kRow, &margins);
    for (u32 child = 0; child < CHAR_VOTES; ++child) {
        FrameMarginsReserve(h, FRAME_MARGINS_TOP, &margins);
        Place(dialog, child, kRow, &margins);
    }
    FrameMarginsReserve(h, FRAME_MARGINS_TOP, &margins);
    Place(dialog, GM_VOTE_CHILD_DESCRIPTION, kRow, &margins);
    FrameMarginsReserve(h, FRAME_MARGINS_TOP, &margins);
    // Cancel is placed first and so takes the right edge; the vote button lands to its left.
    Place(dialog, GM_VOTE_CHILD_CANCEL, kButton, &margins);
    FrameMarginsReserve(h, FRAME_MARGINS_RIGHT, &margins);
    Place(dialog, GM_VOTE_CHILD_VOTE, kButton, &margins);
}

// Example with h = 8, a title and reason rows 20 high, a description of 40 and buttons of 24: 20 +
// 6 * 28 = 188, then 8 + 40 + 8 + 24 gives 268.
void OnMeasure(FrameId dialog, FrameMsgMeasure *measure) {
    const float h = HalfLine(dialog);
    const Coord2f title = Measured(FrameGetChild(dialog, GM_VOTE_CHILD_TITLE));
    float widest = 0, height = title.y;
    for (u32 child = 0; child < CHAR_VOTES; ++child) {
        const Coord2f button = Measured(FrameGetChild(dialog, child));
        widest = std::max(widest, button.x);
        height += h + button.y;
    }
    const Coord2f description = Measured(FrameGetChild(dialog, GM_VOTE_CHILD_DESCRIPTION));
    const Coord2f cancel = Measured(FrameGetChild(dialog, GM_VOTE_CHILD_CANCEL));
    const Coord2f send = Measured(FrameGetChild(dialog, GM_VOTE_CHILD_VOTE));
    height += h + description.y + h + std::max(cancel.y, send.y);
    // Matches the image and the gap that OnSize takes from the left: 64 + 16 = 80 when h is 8.
    const float beside = kImageSize + 2 * h;
    const float width = std::max({kMinWidth, beside + widest, beside + title.x + kTitleExtra,
                                  beside + cancel.x + h + send.x});
    *measure->size = {width, std::max(height, kImageSize)};
}

}  // namespace

// An unknown reason yields the default's child. The recursion ends only because the default reason
// is in kReasons, so keep it there.
u32 GmVoteChildOfReason(u32 reason) {
    for (u32 child = 0; child < CHAR_VOTES; ++child)
        if (kReasons[child].reason == reason)
            return child;
    return GmVoteChildOfReason(GM_VOTE_REASON_DEFAULT);
}

// The inverse lookup: child 5 gives reason 3.
u32 GmVoteReasonOfChild(u32 child) {
    ASSERT(child < CHAR_VOTES && "child < CHAR_VOTES");
    return kReasons[child].reason;
}

int GmVoteProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT: {
        ASSERT(!s_images && "!s_images");
        char16_t path[3];
        FileMakeArchivePath(kArtFile, path);
        const Coord2u cell = {64, 64}, art = {256, 64};
        s_images = FrameImageListCreate(0, 7, 0, &cell, &art, path, kArtCells);
        break;
    }
    case FRAME_MSG_CLASS_UNINIT:
        HandleCloseSafe(s_images);
        s_images = nullptr;
        break;
    case FRAME_MSG_CREATE:
        // msgData points to a pointer to the create data, hence the extra dereference.
        OnCreate(hdr, static_cast<const CharVoteDialog *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_CREATED:
        // A dialog that gave up at its creation goes once it exists.
        if (!*hdr->param) {
            FrameDestroy(dialog);
            return 0;
        }
        break;
    case FRAME_MSG_DESTROY:
        // The param is null for a dialog that gave up at creation.
        if (*hdr->param)
            delete Get(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        if (*hdr->param) {
            OnNotify(dialog, Get(hdr), static_cast<const FrameMsgNotify *>(msgData));
            return 1;
        }
        break;
    case FRAME_MSG_SIZE:
        OnSize(dialog, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(dialog, static_cast<FrameMsgMeasure *>(msgData));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
