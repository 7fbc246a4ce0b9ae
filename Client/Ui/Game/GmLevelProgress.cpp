// The experience bar and its level-up button.
#include "Client/Ui/Game/GmLevelProgress.h"

#include <algorithm>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Controls/UiCtlGame.h"
#include "Client/Ui/Game/GmApi.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kButtonStyles = 0x20000 | FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_TOPLEVEL;
constexpr u32 kBarStyles = u32(UI_CTL_STATBAR_STYLE_WIDE_FRAME) | u32(FRAME_STYLE_FILL_PARENT);
constexpr u32 kBarSkin = 4;
constexpr u32 kCalloutOwnAgent = 2;
constexpr float kThickness = 0.08f, kMinThickness = 4, kButtonGap = 1;

// Held in the frame's param word from create to destroy. The three flags are what OnMove last
// found out about the bar's place, and OnSize reads them to put the button on the side facing the
// parent's middle.
struct LevelProgress {
    FrameId frameId;
    bool vertical, inUpperHalf, inRightHalf;
};

// Asserts when called before the create message or after the destroy message, when the param word
// is null.
LevelProgress *Self(const FrameMsgHdr *hdr) {
    auto *self = static_cast<LevelProgress *>(*hdr->param);
    ASSERT(self && "obj");
    return self;
}

// Carries a plain number in a message's pointer argument; the result must not be dereferenced.
void *Value(uintptr_t v) {
    return reinterpret_cast<void *>(v);
}

// Reads the statistics afresh on each call, so no copy can go stale. withTip is needed only at
// creation and on a level message, because the tip text holds the level and not the experience.
void Refresh(FrameId id, bool withTip) {
    const FrameId bar = FrameGetChild(id, GM_LEVEL_PROGRESS_CHILD_BAR);
    if (!bar)
        return;
    const u32 xp = CharCliGetStat(GM_LEVEL_PROGRESS_STAT_XP);
    u32 start = 0, end = 0, value = 0, range = 0;
    CharCliExperienceGetSkillBounds(xp, &start, &end);
    GmLevelProgressRange(xp, start, end, &value, &range);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, Value(range), nullptr);
    FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CURRENT, Value(value), nullptr);
    if (withTip) {
        const u32 level = CharCliGetStat(GM_LEVEL_PROGRESS_STAT_LEVEL);
        FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_CODED_TEXT,
                     const_cast<char16_t *>(TextEncode(GM_LEVEL_PROGRESS_TEXT_TIP, TEXT_PARAM_NUM_1, level, 0)), nullptr);
    }
}

// An existing button is kept, so a repeated flag message cannot add a second one. A new button
// needs the layout request because OnSize is where it gets its rectangle.
void CreateButton(FrameId id) {
    if (FrameGetChild(id, GM_LEVEL_PROGRESS_CHILD_BUTTON))
        return;
    FrameCreate(id, kButtonStyles, GM_LEVEL_PROGRESS_CHILD_BUTTON, UiCtlTipBtnProc,
                const_cast<char16_t *>(TextEncodeId(GM_LEVEL_PROGRESS_TEXT_BUTTON)), nullptr);
    FrameInvalidateLayout(id);
}

// The button follows the preference, not the event behind it: level messages, clicks and spent
// points only write the flag, and the change message brings control here to create or destroy the
// button.
void OnPrefFlag(FrameId id, const PrefMsg *msg) {
    if (!msg || msg->pref != GM_LEVEL_PROGRESS_PREF_NOTICE)
        return;
    if (msg->value) {
        CreateButton(id);
    } else if (const FrameId button = FrameGetChild(id, GM_LEVEL_PROGRESS_CHILD_BUTTON)) {
        FrameDestroy(button);
    }
}

void OnStat(FrameId id, const u32 *stat) {
    if (!stat)
        return;
    if (*stat == GM_LEVEL_PROGRESS_STAT_LEVEL) {
        Refresh(id, true);
        PrefSetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE, 1);
    } else if (*stat == GM_LEVEL_PROGRESS_STAT_XP) {
        Refresh(id, false);
    }
}

// Selects the controlled character if the agent view knows it; the action key only adds the
// notice, so the selection happens with or without it.
void OnBarClick() {
    const u32 agent = CharCliAgentGetControlled();
    if (!agent || !AvValidate(agent))
        return;
    AvSelectAgent(agent);
    if (GmKeyActionIsDown())
        CharCliAgentNotice(kCalloutOwnAgent, agent);
}

void OnNotify(FrameId id, const FrameMsgNotify *notify) {
    if (notify->controlId == GM_LEVEL_PROGRESS_CHILD_BUTTON && notify->notifyId == FRAME_NOTIFY_EX) {
        // The parent is told first, while the button still exists: clearing the flag leads to
        // OnPrefFlag, which destroys it.
        FrameNotify(id, FRAME_NOTIFY_EX, nullptr, nullptr);
        PrefSetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE, 0);
    } else if (notify->controlId == GM_LEVEL_PROGRESS_CHILD_BAR && notify->notifyId == FRAME_NOTIFY_MOUSE) {
        const auto *mouse = static_cast<const FrameMsgMouse *>(notify->notifyData);
        if (mouse && mouse->button == 0)
            OnBarClick();
    }
}

// Compares the bar's centre with the parent's. In a parent 1000 high, a bar 20 high at y 900 has
// its centre at 910, above 500, and so counts as upper; a centre exactly on the middle counts as
// lower or left. The size is invalidated only when a flag changes, not on every step of a move.
void OnMove(LevelProgress *self, const FrameMsgMove *move) {
    const bool vertical = move->size.y > move->size.x;
    const bool upper = move->pos.y + move->size.y / 2 > move->parentSize.y / 2;
    const bool right = move->pos.x + move->size.x / 2 > move->parentSize.x / 2;
    if (vertical == self->vertical && upper == self->inUpperHalf && right == self->inRightHalf)
        return;
    self->vertical = vertical;
    self->inUpperHalf = upper;
    self->inRightHalf = right;
    FrameInvalidateSize(self->frameId);
}

// The button outside the bar: below it in the upper half, above it otherwise.
void OnSize(const LevelProgress *self, const FrameMsgSize *size) {
    const FrameId button = FrameGetChild(self->frameId, GM_LEVEL_PROGRESS_CHILD_BUTTON);
    if (!button)
        return;
    Coord2f dims = {0, 0};
    FrameMeasureUnbounded(&dims, button);
    const Coord2f bar = size->clientSize;
    Coord2f pos = {0, 0};
    // With a bar 20 high and a button 30 high, the upper half gives y -31, so the button ends 1
    // unit under the bar; the lower half gives 21, 1 unit over it.
    pos.y = self->inUpperHalf ? -kButtonGap - dims.y : bar.y + kButtonGap;
    // An upright bar has the button centred on its width. A lying one aligns it with the bar's
    // outer edge: for a bar 300 wide and a button 80 wide, x is 220 in the right half and 0 in the
    // left.
    if (self->vertical)
        pos.x = (bar.x - dims.x) / 2;
    else
        pos.x = self->inRightHalf ? bar.x - dims.x : 0;
    FrameSetRect(button, &pos, &dims);
}

// The longer side is taken whole and the other becomes 8 % of it, at most what is available: 500
// by 100 gives 500 by 40, and 500 by 30 stays at 30. The minimum is applied last, so 500 by 3
// still gives a thickness of 4. Equal sides count as lying.
void OnMeasure(FrameMsgMeasure *measure) {
    const float w = measure->available.x, h = measure->available.y;
    if (h <= w)
        *measure->size = {w, std::max(std::min(kThickness * w, h), kMinThickness)};
    else
        *measure->size = {std::max(std::min(kThickness * h, w), kMinThickness), h};
}

}  // namespace

// Experience 2500 in a level from 2000 to 4000 gives 500 of 2000. The guard keeps the unsigned
// subtractions from wrapping and the range from becoming 0; what it catches shows as a full bar.
void GmLevelProgressRange(u32 xp, u32 start, u32 end, u32 *value, u32 *range) {
    if (xp < start || xp > end || end <= start) {
        *value = *range = 1;
        return;
    }
    *value = xp - start;
    *range = end - start;
}

int GmLevelProgressProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!obj");
        *hdr->param = new LevelProgress{id, false, false, false};
        // The outer frame gives up the mouse and the bar inside takes left clicks and hovering, so
        // clicks come back as notifications from the child.
        FrameSetMouseFlags(id, 0, ~0u);
        const FrameId bar = FrameCreate(id, kBarStyles, GM_LEVEL_PROGRESS_CHILD_BAR, UiCtlProgressStatProc, nullptr, nullptr);
        FrameSetMouseFlags(bar, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_SKIN, Value(kBarSkin), nullptr);
        // The flag may already be set when the bar is created, and then no change message would
        // come to add the button.
        if (PrefGetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE))
            CreateButton(id);
        Refresh(id, true);
        FrameRegisterMsg(id, UI_MSG_ATTRIB_POINTS);
        FrameRegisterMsg(id, UI_MSG_CHAR_STAT_CHANGED);
        FrameRegisterMsg(id, UI_MSG_PREF_FLAG_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case UI_MSG_CHAR_STAT_CHANGED:
        OnStat(id, static_cast<const u32 *>(msgData));
        return 0;
    case UI_MSG_ATTRIB_POINTS: {
        // Only the second word is looked at: 0 there clears the notice, and the button goes with
        // the flag's own change message.
        const auto *points = static_cast<const u32 *>(msgData);
        if (points && points[1] == 0)
            PrefSetFlag(GM_LEVEL_PROGRESS_PREF_NOTICE, 0);
        return 0;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        OnPrefFlag(id, static_cast<const PrefMsg *>(msgData));
        return 0;
    case FRAME_MSG_NOTIFY:
        OnNotify(id, static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_MOVE:
        OnMove(Self(hdr), static_cast<const FrameMsgMove *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        OnSize(Self(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(static_cast<FrameMsgMeasure *>(msgData));
        // Returns without the default procedure, so the size set by OnMeasure stands as the
        // answer.
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
