// The mission status display: the host, the status frame with its panels' life and layout, and
// the panels with their clocks and buttons.
#include "Client/Ui/Game/GmMissionStatus.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Party/PartyMsg.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmMissionNotYet.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/UiPlacementContainer.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kChildStyles = FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT;
constexpr u32 kButtonStyles = u32(CTL_BTN_STYLE_NO_INDICATOR) | kChildStyles;
constexpr u32 kClockStyles = u32(CTL_TEXT_STYLE_SINGLE_LINE) | kChildStyles;
constexpr u32 kTextStyles = u32(CTL_TEXT_STYLE_ALIGN_HCENTER) | kChildStyles;
constexpr u32 kTextStyle = 8;
constexpr u32 kTextPartyButton = 1210, kTextCancelButton = 24, kTextGuideButton = 63139;
constexpr u32 kTextPartyWait = 59834, kTextUnknownName = 3;
constexpr u32 kMissionTypeNoCancel = 4;
constexpr u32 kNotifyClick = CTL_BTN_NOTIFY_CLICK;
constexpr u32 kTimerClock = 0;
constexpr u32 kPanelMsgGetFlags = 71;   // result: u32 *
constexpr float kClockSeconds = 0.25f;
constexpr float kBlinkSeconds = 0.5f;
// The tip chrome's tint of a highlighted notice.
constexpr u32 kHighlightTint = 0xFFFFD060;
constexpr float kPanelGapHorizontal = 5, kPanelGapVertical = 10, kScoreGap = 10;
constexpr float kPanelTextMaxWidth = 300, kPanelButtonWidth = 100, kPanelGap = 4;
// Each child is centred at the top of what remains and consumes its height, so the next one lands
// below it.
constexpr u32 kPlaceColumn = FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_V;
const FrameInsets kPlainInsets = {7, 9, 7, 9};

// ---- panel -------------------------------------------------------------------------------------------

struct Panel {
    FrameId frameId;
    // Sent along with the party and guide broadcasts when their buttons are clicked.
    u32 clickParam = 0;
    u32 flags = 0;
    bool tipSkin = false;
    // The handle needed to take the tip class off again; it means something only while tipSkin is
    // set.
    unsigned tipClass = 0;
    u32 timerType = TIMER_TYPE_MISSION;
    // Keeps fractions of a second, so that quarter-second ticks add up correctly; the label shows
    // a rounded copy.
    double timeSec = 0;
    // The whole second last written to the label. It starts at -1, which no clock time rounds to,
    // as the times never go below 0.
    long shownSeconds = -1;
};

Panel *PanelOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param && "obj");
    return static_cast<Panel *>(*hdr->param);
}

// A child that isn't there is fine, so callers need not check first.
void DestroyChild(FrameId parent, u32 code) {
    if (const FrameId child = FrameGetChild(parent, code))
        FrameDestroy(child);
}

FrameId CreateButton(const Panel *p, u32 code, u32 textId) {
    return FrameCreate(p->frameId, kButtonStyles, code, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(textId)),
                       nullptr);
}

// Starts from no buttons and creates those the flags ask for, so it serves both a new record and a
// change of the blink flag during a countdown.
void RebuildButtons(const Panel *p) {
    const FrameId id = p->frameId;
    DestroyChild(id, MISSION_STATUS_PANEL_BTN_PARTY);
    DestroyChild(id, MISSION_STATUS_PANEL_BTN_CANCEL);
    DestroyChild(id, MISSION_STATUS_PANEL_BTN_GUIDE);
    if (p->flags & MISSION_STATUS_FLAG_BTN_GUIDE) {
        const FrameId guide = CreateButton(p, MISSION_STATUS_PANEL_BTN_GUIDE, kTextGuideButton);
        // The broadcast is a question: a receiver may write a non-zero answer, which disables the
        // guide button. With no answer it stays 0 and the button is usable. Later changes arrive
        // as UI_MSG_AUTO_TOURNAMENT_STATE.
        int shown = 0;
        FrameBroadcastMsg(UI_MSG_MISSION_STATUS_SHOWN, nullptr, &shown);
        if (shown)
            FrameEnable(guide, false);
    }
    if (p->flags & MISSION_STATUS_FLAG_BTN_PARTY) {
        const FrameId party = CreateButton(p, MISSION_STATUS_PANEL_BTN_PARTY, kTextPartyButton);
        // The button has just been created, so blinking has to be switched on again after each
        // rebuild.
        if (p->flags & MISSION_STATUS_FLAG_BLINK) {
            float seconds = kBlinkSeconds;
            FrameSendMsg(party, CTL_BTN_MSG_SET_BLINK, &seconds, nullptr);
        }
    }
    if (p->flags & MISSION_STATUS_FLAG_BTN_CANCEL)
        CreateButton(p, MISSION_STATUS_PANEL_BTN_CANCEL, kTextCancelButton);
    FrameInvalidateLayout(id);
}

// Moves the clock on by elapsed seconds, rewrites the label only when the rounded second changes
// or forced is set, and sets the timer for the next tick. PanelApply starts the chain with no
// elapsed time and forced set.
void ClockTick(Panel *p, double elapsed, bool forced) {
    switch (p->timerType) {
    case TIMER_TYPE_COUNT_DOWN:
        // Held at 0, so a late tick can't make the countdown negative.
        p->timeSec = std::max(p->timeSec - elapsed, 0.0);
        break;
    case TIMER_TYPE_COUNT_UP:
        p->timeSec += elapsed;
        break;
    case TIMER_TYPE_MISSION: {
        // The mission time is read afresh on each tick and elapsed is ignored, so this clock can't
        // drift from the mission client's. It starts from 0 in case nothing is filled in.
        u32 ms = 0;
        MissionCliGetCountdown(&ms);
        p->timeSec = ms / 1000.0;
        break;
    }
    default:
        // Without a clock type the timer is not set again, which ends the ticking.
        return;
    }
    // Rounded to the nearest second: 9.6 s left shows as 10, 9.4 s as 9.
    const long whole = std::lround(p->timeSec);
    if (whole != p->shownSeconds || forced) {
        p->shownSeconds = whole;
        if ((p->flags & MISSION_STATUS_FLAG_BTN_PARTY) && p->timerType == TIMER_TYPE_COUNT_DOWN) {
            const bool blink = p->timeSec <= MISSION_STATUS_BLINK_SECONDS;
            // Compared with the present flag so that the buttons are rebuilt once, when the
            // countdown crosses the threshold, and not every second. As the two differ here,
            // flipping the bit below makes them equal.
            if (blink != bool(p->flags & MISSION_STATUS_FLAG_BLINK)) {
                p->flags ^= MISSION_STATUS_FLAG_BLINK;
                RebuildButtons(p);
            }
        }
        CtlTextSetCodedText(FrameGetChild(p->frameId, MISSION_STATUS_PANEL_CLOCK),
                            ConstTimeFormatHms(unsigned(whole)));
    }
    // Set again on every tick, whether or not the label changed.
    FrameSetTimer(p->frameId, kTimerClock, kClockSeconds);
}

// The chrome: the tip class on top of the panel, or none (the panel's own plain borders).
void SetSkin(Panel *p, bool tip) {
    // Guards the class stack: without it a second record with the same skin would add the class
    // twice, or remove one that was not added.
    if (tip == p->tipSkin)
        return;
    if (tip)
        p->tipClass = FrameAddClass(p->frameId, UiCtlTipProc, 0);
    else
        FrameRemoveClass(p->frameId, p->tipClass);
    p->tipSkin = tip;
}

// Brings the panel in line with a record. Clock and text children are reused when still wanted and
// destroyed when not, so it also works on a panel that already shows something. Flags are stored
// first, because the skin, the clock and the buttons all read them.
void PanelApply(Panel *p, const MissionStatusRecord &record) {
    const FrameId id = p->frameId;
    ASSERT((record.clockSeconds == 0 || record.timerType != TIMER_TYPE_NONE) &&
           "msg.clockSeconds == 0 || msg.timerType != TIMER_TYPE_NONE");
    p->flags = record.flags;
    p->clickParam = record.clickParam;
    SetSkin(p, (p->flags & MISSION_STATUS_FLAG_TIP_SKIN) != 0);
    // The tint message is meant for the tip class, so it is sent only after SetSkin has put that
    // class on.
    if (p->tipSkin && (p->flags & MISSION_STATUS_FLAG_TINT)) {
        u32 tint = kHighlightTint;
        FrameSendMsg(id, UI_CTL_DLG_MSG_SET_TINT, &tint, nullptr);
    }
    FrameInvalidateSize(id);
    // Ends the previous record's ticks; ClockTick sets the timer again if the new record has a
    // clock.
    FrameKillTimer(id, kTimerClock);

    p->timerType = record.timerType;
    if (p->timerType == TIMER_TYPE_COUNT_DOWN) {
        // A countdown must start above 0. The notices built in OnMessage keep to this by choosing
        // no timer when their seconds are 0.
        ASSERT(record.clockSeconds > 0 && "m_timeSec > 0");
        p->timeSec = record.clockSeconds;
    } else {
        p->timeSec = 0;
    }
    if (p->timerType != TIMER_TYPE_NONE) {
        if (!FrameGetChild(id, MISSION_STATUS_PANEL_CLOCK)) {
            const FrameId clock =
                FrameCreate(id, kClockStyles, MISSION_STATUS_PANEL_CLOCK, UiCtlTextProc, nullptr, nullptr);
            FrameSetTextStyle(clock, kTextStyle);
        }
        // Runs after the label exists, since it writes into it. It is forced, because a new label
        // must be filled even if the second equals the one last shown.
        ClockTick(p, 0, true);
    } else {
        DestroyChild(id, MISSION_STATUS_PANEL_CLOCK);
    }

    bool hasText = record.text && *record.text;
    if (hasText && !TextValidateCoded(record.text)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GmMissionStatus: panel %u's text is not a coded text; left out", FrameGetChildId(id));
        // From here on a bad text counts as none, so a text child left from an earlier record is
        // removed too.
        hasText = false;
    }
    if (hasText) {
        FrameId text = FrameGetChild(id, MISSION_STATUS_PANEL_TEXT);
        if (!text) {
            text = FrameCreate(id, kTextStyles, MISSION_STATUS_PANEL_TEXT, UiCtlTextProc, nullptr, nullptr);
            FrameSetTextStyle(text, kTextStyle);
        }
        CtlTextSetCodedText(text, record.text);
    } else {
        DestroyChild(id, MISSION_STATUS_PANEL_TEXT);
    }
    // Comes last because the clock's first tick may have changed the blink flag, which decides how
    // the party button is made.
    RebuildButtons(p);
}

void PanelClick(const Panel *p, const FrameMsgNotify &n) {
    if (n.notifyId != kNotifyClick)
        return;
    // Receivers get the address of this copy, not of the panel's own field.
    u32 param = p->clickParam;
    switch (n.controlId) {
    case MISSION_STATUS_PANEL_BTN_PARTY:
        FrameBroadcastMsg(UI_MSG_MISSION_STATUS_PARTY, &param, nullptr);
        break;
    case MISSION_STATUS_PANEL_BTN_CANCEL:
        // Disabled before the request goes out, so that repeated clicks don't send it again.
        FrameEnable(n.frameId, false);
        PartyCliRequestA2();
        break;
    case MISSION_STATUS_PANEL_BTN_GUIDE:
        FrameBroadcastMsg(UI_MSG_OPEN_BATTLE_GUIDE, &param, nullptr);
        break;
    default:
        break;
    }
}

// The column's children in their order, with the widths they are given.
struct ColumnEntry {
    u32 code;
    // Says how the width is meant: an upper limit of 300 for the text, an exact 100 for the
    // buttons. The clock sets no bit and keeps its own width.
    u32 inputMask;
    float width;
    bool gapAfter;
};
// PanelSize and PanelMeasure both walk this table, which keeps the measured size and the placement
// in step. The order is from top to bottom.
const ColumnEntry s_column[] = {
    {MISSION_STATUS_PANEL_TEXT, FrameMarginsParams::INPUT_MAX_WIDTH, kPanelTextMaxWidth, true},
    {MISSION_STATUS_PANEL_CLOCK, 0, 0, true},
    {MISSION_STATUS_PANEL_BTN_GUIDE, FrameMarginsParams::INPUT_WIDTH, kPanelButtonWidth, false},
    {MISSION_STATUS_PANEL_BTN_PARTY, FrameMarginsParams::INPUT_WIDTH, kPanelButtonWidth, false},
    {MISSION_STATUS_PANEL_BTN_CANCEL, FrameMarginsParams::INPUT_WIDTH, kPanelButtonWidth, false},
};

// Each placed child shrinks the margins for the next one. A missing child takes neither room nor
// gap: with a text 30 high and no clock, the first button starts 34 below the top.
void PanelSize(FrameId id, const FrameMsgSize *size) {
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    for (const ColumnEntry &e : s_column) {
        const FrameId child = FrameGetChild(id, e.code);
        if (!child)
            continue;
        FrameMarginsParams params = {};
        params.inputMask = e.inputMask;
        params.width = e.width;
        FrameMarginsPlace(child, kPlaceColumn, &margins, &params);
        if (e.gapAfter)
            FrameMarginsReserve(kPanelGap, FRAME_MARGINS_TOP, &margins);
    }
}

// The same walk as PanelSize with the same gaps, but collecting the occupied extent instead of
// placing. A change to one has to be made in the other, or children would be cut off or leave
// empty space.
void PanelMeasure(FrameId id, const FrameMsgMeasure *measure) {
    Rect2f margins = {0, 0, measure->available.x, measure->available.y};
    Coord2f occupied = {0, 0};
    // Stays false when the panel has no children, and the answer is then 0 by 0.
    bool any = false;
    for (const ColumnEntry &e : s_column) {
        const FrameId child = FrameGetChild(id, e.code);
        if (!child)
            continue;
        FrameMarginsParams params = {};
        params.inputMask = e.inputMask;
        params.width = e.width;
        FrameMarginsMeasure(child, kPlaceColumn, &margins, &occupied, &params);
        if (e.gapAfter)
            FrameMarginsReserveMeasure(kPanelGap, FRAME_MARGINS_TOP, &margins, &occupied);
        any = true;
    }
    *measure->size = any ? occupied : Coord2f{0, 0};
}

// ---- status frame ------------------------------------------------------------------------------------

class MissionStatus : public UiCtlHandler {
public:
    void OnCreate(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;
    // Returns true when the message was dealt with here, with the frame's answer in *answer; false
    // leaves the message to others.
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    BOOL m_fadeInPanels = FALSE;

private:
    void OnMessage(u32 msgId, const void *msgData);
    void CreatePanel(u32 code, const MissionStatusRecord &record);
    void DestroyPanel(u32 code);
    void PartyWait(u32 value);
    void UpdateScore();

    // pos is the lower left corner, as y grows upwards; a panel hanging from height t therefore
    // has its y at t minus its height.
    struct Placed {
        FrameId frame;
        Coord2f pos;
        Coord2f size;
    };
    // The children's rects in a frame w wide whose top edge is at top; the extent they take.
    Coord2f Layout(float w, float top, const Coord2f &offer, std::vector<Placed> *out) const;
};

bool MissionStatus::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *, int *answer) {
    switch (hdr->msgId) {
    case UI_MSG_MISSION_OBJECTIVE_CLEAR:
    case UI_MSG_MISSION_OBJECTIVE:
    case UI_MSG_PARTY_FLAG_8:
    case UI_MSG_MISSION_PROGRESS_TOURN:
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
    case UI_MSG_PARTY_READY_STATE:
        UiCtlInstancePtr<MissionStatus>(hdr)->OnMessage(hdr->msgId, msgData);
        *answer = 0;
        return true;
    case MISSION_STATUS_MSG_PARTY_WAIT:
        // Here the value is the pointer itself, whereas the membership lock message points to its
        // value and is read through ValueOf.
        UiCtlInstancePtr<MissionStatus>(hdr)->PartyWait(u32(uintptr_t(msgData)));
        *answer = 0;
        return true;
    default:
        return false;
    }
}

void MissionStatus::OnCreate(void *) {
    m_fadeInPanels = FALSE;
    FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFFu);
    // Created once and kept; UpdateScore only shows or hides it, and Layout finds it by its child
    // code.
    FrameCreate(m_frameId, FRAME_STYLE_PARENT_SIZE | FRAME_STYLE_PARENT_LAYOUT, MISSION_STATUS_CHILD_SCORE,
                ScoreBoxListProc, nullptr, nullptr);
    const std::initializer_list<u32> msgs = {UI_MSG_PARTY_MEMBERSHIP_LOCK,  UI_MSG_PARTY_FLAG_8,
                                             UI_MSG_PARTY_READY_STATE,      UI_MSG_MISSION_PROGRESS_TOURN,
                                             UI_MSG_MISSION_OBJECTIVE_CLEAR, UI_MSG_MISSION_OBJECTIVE};
    for (u32 msg : msgs)
        FrameRegisterMsg(m_frameId, msg);
}

// A message without data reads as 0, which the callers take as not locked or not ready.
u32 ValueOf(const void *msgData) {
    return msgData ? *static_cast<const u32 *>(msgData) : 0;
}

// Turns each notice into a panel record with its flags and clock. Wait and tournament notices with
// a null or empty text withdraw their panel, while the objective has a clear message of its own.
void MissionStatus::OnMessage(u32 msgId, const void *msgData) {
    switch (msgId) {
    case UI_MSG_MISSION_OBJECTIVE_CLEAR:
        DestroyPanel(MISSION_STATUS_CHILD_OBJECTIVE);
        break;
    case UI_MSG_MISSION_OBJECTIVE: {
        const auto *o = static_cast<const WorldMissionObjective *>(msgData);
        ASSERT(o && "msg");
        // The objective's clock follows the mission countdown, so it carries no seconds of its
        // own; the second flag bit leaves the clock out.
        MissionStatusRecord record = {0, 0, o->flagBit0 ? MISSION_STATUS_FLAG_TIP_SKIN : 0u, o->text,
                                      o->flagBit1 ? TIMER_TYPE_NONE : TIMER_TYPE_MISSION, 0};
        // An outpost party waiting for the server may give up its entry.
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST && MissionCliGetMissionType() != kMissionTypeNoCancel &&
            PartyCliHasServerEntry() && PartyCliHasPartyFlag())
            record.flags |= MISSION_STATUS_FLAG_BTN_CANCEL;
        CreatePanel(MISSION_STATUS_CHILD_OBJECTIVE, record);
        break;
    }
    case UI_MSG_PARTY_FLAG_8: {
        const auto *f = static_cast<const WorldPartyFlag8 *>(msgData);
        ASSERT(f && "msg");
        if (!f->text || !*f->text) {
            DestroyPanel(MISSION_STATUS_CHILD_WAIT);
            break;
        }
        // The notice's word is its clock in seconds.
        const u32 seconds = f->value;
        // A value of 90 with the flag set gives a countdown from 90 s with a cancel button. A
        // value of 0 selects no timer, as PanelApply accepts no countdown from 0.
        const MissionStatusRecord record = {
            seconds, 0, (f->flag ? MISSION_STATUS_FLAG_BTN_CANCEL : 0u) | MISSION_STATUS_FLAG_TIP_SKIN, f->text,
            seconds ? TIMER_TYPE_COUNT_DOWN : TIMER_TYPE_NONE, 0};
        CreatePanel(MISSION_STATUS_CHILD_WAIT, record);
        break;
    }
    case UI_MSG_MISSION_PROGRESS_TOURN: {
        const auto *t = static_cast<const WorldTournamentNotice *>(msgData);
        ASSERT(t && "msg");
        if (!t->text || !*t->text) {
            DestroyPanel(MISSION_STATUS_CHILD_TOURNAMENT);
            break;
        }
        // The kind is a set of bits: 1 adds the highlight and the party button, 2 the cancel
        // button, 4 the guide button. Kind 5 thus gives a tinted panel with guide and party
        // buttons.
        const u32 flags = MISSION_STATUS_FLAG_TIP_SKIN | (t->kind & 2 ? MISSION_STATUS_FLAG_BTN_CANCEL : 0u) |
                          (t->kind & 4 ? MISSION_STATUS_FLAG_BTN_GUIDE : 0u) |
                          (t->kind & 1 ? MISSION_STATUS_FLAG_TINT | MISSION_STATUS_FLAG_BTN_PARTY : 0u);
        const MissionStatusRecord record = {t->seconds, 0, flags, t->text,
                                            t->seconds ? TIMER_TYPE_COUNT_DOWN : TIMER_TYPE_NONE, t->tournament};
        CreatePanel(MISSION_STATUS_CHILD_TOURNAMENT, record);
        break;
    }
    case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        PartyWait(ValueOf(msgData));
        break;
    case UI_MSG_PARTY_READY_STATE:
        // A non-zero state leaves the wait panel as it is.
        if (ValueOf(msgData))
            break;
        // The old notice goes first, whatever it said; if the server still holds the party locked,
        // the waiting text takes its place.
        DestroyPanel(MISSION_STATUS_CHILD_WAIT);
        if (PartyCliIsLockedByServer())
            PartyWait(1);
        break;
    default:
        break;
    }
}

// Shows or removes the notice that the party is waiting for its leader. It does nothing at all
// while the party flag is set, so a wait panel already up stays even when value is 0.
void MissionStatus::PartyWait(u32 value) {
    if (PartyCliHasPartyFlag())
        return;
    if (!value) {
        DestroyPanel(MISSION_STATUS_CHILD_WAIT);
        return;
    }
    const char16_t *name = nullptr;
    // A missing leader is logged, but the notice still appears, with the text for an unknown name.
    // A leader whose name isn't available is treated the same way, without the log.
    if (const PartyPlayer *leader = PartyCliGetPlayer(0, 0))
        name = CharCliPlayerGetName(leader->playerId);
    else
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GmMissionStatus: party wait without a leader (leaderMember)");
    // The encoder's scratch holds both texts until the panel has copied its own.
    if (!name)
        name = TextEncodeId(kTextUnknownName);
    const char16_t *text = TextEncode(kTextPartyWait, TEXT_PARAM_CODED_1, name, 0);
    const MissionStatusRecord record = {0, 0, MISSION_STATUS_FLAG_PARTY_WAIT | MISSION_STATUS_FLAG_TIP_SKIN, text,
                                        TIMER_TYPE_NONE, 0};
    CreatePanel(MISSION_STATUS_CHILD_WAIT, record);
}

// Shows a record in a new panel under the given code, replacing one that is already there. The
// three tests tell which panels would stand afterwards, with the requested one counted as present.
void MissionStatus::CreatePanel(u32 code, const MissionStatusRecord &record) {
    const bool wait = code == MISSION_STATUS_CHILD_WAIT || FrameGetChild(m_frameId, MISSION_STATUS_CHILD_WAIT);
    const bool tournament =
        code == MISSION_STATUS_CHILD_TOURNAMENT || FrameGetChild(m_frameId, MISSION_STATUS_CHILD_TOURNAMENT);
    const bool objective =
        code == MISSION_STATUS_CHILD_OBJECTIVE || FrameGetChild(m_frameId, MISSION_STATUS_CHILD_OBJECTIVE);
    // Replacing one of two shown panels passes, because its code is counted only once. With the
    // wait and objective panels up, a tournament notice makes all three true and is refused,
    // leaving the shown ones alone.
    if (wait && tournament && objective) {
        // The server's notices would stack a third panel: the new one is left out.
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                        "GmMissionStatus: panel %u refused, two are shown (!(redirectFrame && gameClock && partyWait))",
                        code);
        return;
    }
    // Destroyed rather than updated, so the new panel starts without the old one's clock, skin or
    // flags.
    DestroyChild(m_frameId, code);
    const FrameId panel = FrameCreate(m_frameId, kChildStyles, code, GmMissionStatusPanelProc, nullptr, nullptr);
    if (panel) {
        MissionStatusRecord copy = record;
        FrameSendMsg(panel, MISSION_STATUS_PANEL_MSG_SET, &copy, nullptr);
    }
    // Runs after the panel is created, since UpdateScore looks at which panels exist.
    UpdateScore();
}

// Ends with UpdateScore, which brings the score list back once neither a wait nor a tournament
// panel is left.
void MissionStatus::DestroyPanel(u32 code) {
    DestroyChild(m_frameId, code);
    UpdateScore();
}

// The score list gives way to the wait and tournament panels but stays visible beside an
// objective.
void MissionStatus::UpdateScore() {
    const bool show = !FrameGetChild(m_frameId, MISSION_STATUS_CHILD_WAIT) &&
                      !FrameGetChild(m_frameId, MISSION_STATUS_CHILD_TOURNAMENT);
    if (const FrameId score = FrameGetChild(m_frameId, MISSION_STATUS_CHILD_SCORE))
        FrameShow(score, show);
    // Done even if the score list's visibility stays the same, because this is also what gets
    // added and removed panels laid out.
    FrameInvalidateLayout(m_frameId);
}

// Serves both OnSize and OnMeasure, so the size asked for and the placement come from one
// calculation. Panels hang from the top edge, and the score list goes below them.
Coord2f MissionStatus::Layout(float w, float top, const Coord2f &offer, std::vector<Placed> *out) const {
    const FrameId score = FrameGetChild(m_frameId, MISSION_STATUS_CHILD_SCORE);
    Coord2f scoreSize = {0, 0};
    if (score)
        FrameMeasure(&scoreSize, score, &offer);
    // The score list's shape picks the arrangement: wider than high sets the panels side by side,
    // anything else stacks them. Without a score list both sizes are 0 and the panels stack.
    const bool horizontal = scoreSize.x > scoreSize.y;
    const float centre = w / 2;
    // One slot for each of the three codes looked up below.
    Placed panels[3];
    unsigned count = 0;
    for (u32 code : {MISSION_STATUS_CHILD_WAIT, MISSION_STATUS_CHILD_OBJECTIVE, MISSION_STATUS_CHILD_TOURNAMENT})
        if (const FrameId panel = FrameGetChild(m_frameId, code)) {
            panels[count] = {panel, {0, 0}, {0, 0}};
            FrameMeasure(&panels[count].size, panel, &offer);
            ++count;
        }
    float width = 0, height = 0;
    if (horizontal) {
        for (unsigned i = 0; i < count; ++i) {
            Placed &p = panels[i];
            height = std::max(height, p.size.y);
            // Side by side, the panels share their top edge, and the tallest sets the height.
            p.pos.y = top - p.size.y;
            if (count == 1) {
                p.pos.x = centre - p.size.x / 2;
                width = p.size.x;
                continue;
            }
            // Of two, the first in the order 1, 3, 2 goes left of the centre line unless it is
            // the objective, which always sits right of it.
            const bool left = i == 0 ? FrameGetChildId(p.frame) != MISSION_STATUS_CHILD_OBJECTIVE
                                     : FrameGetChildId(panels[0].frame) == MISSION_STATUS_CHILD_OBJECTIVE;
            p.pos.x = left ? centre - kPanelGapHorizontal - p.size.x : centre + kPanelGapHorizontal;
            // The extent is kept even on both sides of the centre line: panels 100 and 60 wide
            // start at centre - 105 and centre + 5, and the width is 2 * 105 = 210.
            width = std::max(width, 2 * (kPanelGapHorizontal + p.size.x));
        }
    } else {
        // y runs down from the top edge: with top 200, panels 50 and 30 high land at y 150 and
        // 110, and the height comes to 90 with the gap of 10 between them.
        float y = top;
        for (unsigned i = 0; i < count; ++i) {
            Placed &p = panels[i];
            if (i)
                y -= kPanelGapVertical;
            p.pos = {centre - p.size.x / 2, y - p.size.y};
            y -= p.size.y;
            width = std::max(width, p.size.x);
        }
        height = top - y;
    }
    for (unsigned i = 0; i < count; ++i)
        out->push_back(panels[i]);
    // A hidden score list has still been measured, since its shape chose the arrangement, but it
    // takes no room and gets no rectangle.
    if (score && FrameIsShown(score)) {
        // The gap separates the list from panels above it; with none there, the list sits right at
        // the top.
        const float gap = count ? kScoreGap : 0;
        out->push_back({score, {centre - scoreSize.x / 2, top - height - gap - scoreSize.y}, scoreSize});
        width = std::max(width, scoreSize.x);
        height += gap + scoreSize.y;
    }
    return {width, height};
}

void MissionStatus::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    std::vector<Placed> placed;
    // The client height is passed as the top edge, because y grows upwards.
    Layout(size->clientSize.x, size->clientSize.y, size->clientSize, &placed);
    for (const Placed &p : placed)
        FrameSetRect(p.frame, &p.pos, &p.size);
}

void MissionStatus::OnMeasure(void *data) {
    const auto *measure = static_cast<const FrameMsgMeasure *>(data);
    // The list is filled but not used here. Width and top can be 0, because the returned extent
    // depends only on the children's sizes and not on where they are put.
    std::vector<Placed> placed;
    *measure->size = Layout(0, 0, measure->available, &placed);
}

}  // namespace

int GmMissionStatusHostProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiPlacementContainerProc;
        return 0;
    case FRAME_MSG_CREATED: {
        // The base container handles the message first, so the status frame is placed into a host
        // that has finished its own setup.
        const int answer = FrameDefProc(hdr, msgData, result);
        UiPlacementCalc(hdr->frameId, 0, 0, GmMissionStatusProc, nullptr);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmMissionStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<MissionStatus>::Proc(hdr, msgData, result);
}

u32 GmMissionStatusPanelGetFlags(FrameId panel) {
    // Stays 0 if the frame doesn't answer the message.
    u32 flags = 0;
    FrameSendMsg(panel, kPanelMsgGetFlags, nullptr, &flags);
    return flags;
}

int GmMissionStatusPanelProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The slot owns the panel from here until the destroy message deletes it.
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new Panel{id};
        FrameRegisterMsg(id, UI_MSG_AUTO_TOURNAMENT_STATE);
        break;
    case FRAME_MSG_DESTROY:
        delete PanelOf(hdr);
        *hdr->param = nullptr;
        break;
    case MISSION_STATUS_PANEL_MSG_SET: {
        const auto *record = static_cast<const MissionStatusRecord *>(msgData);
        ASSERT(record && "msg");
        // Applying may add or drop a class of this frame: the header's slot is not read after.
        PanelApply(PanelOf(hdr), *record);
        // Asked for even when the record changed only texts, as the column's heights may have
        // changed with them.
        FrameInvalidateLayout(id);
        return 0;
    }
    case kPanelMsgGetFlags:
        *static_cast<u32 *>(result) = PanelOf(hdr)->flags;
        return 0;
    case UI_MSG_AUTO_TOURNAMENT_STATE:
        // Null data enables the guide button and anything else disables it. A panel without that
        // button ignores the message.
        if (const FrameId guide = FrameGetChild(id, MISSION_STATUS_PANEL_BTN_GUIDE))
            FrameEnable(guide, msgData == nullptr);
        return 0;
    case FRAME_MSG_NOTIFY:
        PanelClick(PanelOf(hdr), *static_cast<const FrameMsgNotify *>(msgData));
        break;
    case FRAME_MSG_TIMER:
        // Only the clock's own timer advances the clock; its message also carries the elapsed
        // seconds that ClockTick adds or subtracts.
        if (static_cast<const FrameMsgTimer *>(msgData)->code == kTimerClock)
            ClockTick(PanelOf(hdr), static_cast<const FrameMsgTimer *>(msgData)->seconds, false);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets *>(result) = kPlainInsets;
        return 0;
    case FRAME_MSG_SIZE:
        PanelSize(id, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        PanelMeasure(id, static_cast<const FrameMsgMeasure *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
