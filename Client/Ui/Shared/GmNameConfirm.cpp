/*
 * Checks a typed name against the expected one and turns the dialog's control notifications into a
 * result for its parent. Each edit change re-reads the text and switches OK on or off; OK or
 * Cancel then notifies the parent and closes the dialog. No state is kept between calls: the
 * dialog's procedure passes the expected name every time.
 */
#include "Client/Ui/Shared/GmNameConfirm.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlEdit.h"
#include "Net/GameLib/Name.h"

namespace {

// Notifies before destroying, so the parent still has a live dialog while it handles the result.
void Finish(FrameId dialog, u32 notifyId, const char16_t *name) {
    FrameNotify(dialog, notifyId, const_cast<char16_t *>(name), nullptr);
    // The parent may have destroyed the dialog while it handled the notification.
    if (FrameIsValid(dialog) && !FrameIsDestroying(dialog))
        FrameDestroy(dialog);
}

}  // namespace

bool GmNameConfirmMatches(const char16_t *typed, const char16_t *expected) {
    ASSERT(typed);
    ASSERT(expected);
    // NameNormalizeSpaces edits in place, so it gets a copy, terminator included. Only the typed
    // side is normalised; expected must already be in that form to match.
    std::vector<char16_t> text(typed, typed + StrLen(typed) + 1);
    NameNormalizeSpaces(text.data());
    return !StrCmp(expected, text.data());
}

bool GmNameConfirmDlgOnNotify(FrameId dialog, const char16_t *expectedName, const FrameMsgNotify *notify) {
    ASSERT(expectedName);
    ASSERT(notify);
    if (notify->notifyId != FRAME_NOTIFY_EX)
        return false;
    switch (notify->controlId) {
    case GM_NAME_CONFIRM_CHILD_EDIT: {
        // One more than the length, for the terminator; an empty edit still gives a valid empty
        // string.
        std::vector<char16_t> text(CtlEditGetTextLength(notify->frameId) + 1, 0);
        CtlEditGetText(notify->frameId, u32(text.size()), text.data());
        if (const FrameId ok = FrameGetChild(dialog, GM_NAME_CONFIRM_CHILD_OK))
            FrameEnable(ok, GmNameConfirmMatches(text.data(), expectedName));
        return true;
    }
    case GM_NAME_CONFIRM_CHILD_OK:
        // Sends the expected name, not the edit's text. The match is not tested again here: OK's
        // enabled state carries it.
        Finish(dialog, GM_NAME_CONFIRM_NOTIFY_OK, expectedName);
        return true;
    case GM_NAME_CONFIRM_CHILD_CANCEL:
        Finish(dialog, GM_NAME_CONFIRM_NOTIFY_CANCEL, nullptr);
        return true;
    default:
        return false;
    }
}

// With a line of 16, a prompt 20 high, an edit 24 high and buttons 30 high, the height is 20 + 16
// + 24 + 16 + 30 = 106. A missing child counts as zero size, though prompt and edit still add
// their line.
void GmNameConfirmDlgOnMeasure(FrameId dialog, FrameMsgMeasure *measure) {
    ASSERT(measure && measure->size);
    const float line = FrameGetTextHeight(dialog);
    Coord2f size = {0, 0};
    const Coord2f textMax = {GM_NAME_CONFIRM_TEXT_WIDTH, 0};
    for (u32 code : {GM_NAME_CONFIRM_CHILD_PROMPT, GM_NAME_CONFIRM_CHILD_EDIT}) {
        Coord2f child = {0, 0};
        if (const FrameId frame = FrameGetChild(dialog, code))
            FrameMeasure(&child, frame, &textMax);
        size.x = std::max(size.x, child.x);
        size.y += child.y + line;
    }
    const Coord2f buttonMax = {GM_NAME_CONFIRM_BUTTON_WIDTH, 0};
    float buttons = 0;
    for (u32 code : {GM_NAME_CONFIRM_CHILD_OK, GM_NAME_CONFIRM_CHILD_CANCEL}) {
        Coord2f child = {0, 0};
        if (const FrameId frame = FrameGetChild(dialog, code))
            FrameMeasure(&child, frame, &buttonMax);
        // The buttons sit side by side, so only the taller one adds height.
        buttons = std::max(buttons, child.y);
    }
    size.y += buttons;
    size.x = std::max(size.x, 2 * GM_NAME_CONFIRM_BUTTON_WIDTH);
    *measure->size = size;
}
