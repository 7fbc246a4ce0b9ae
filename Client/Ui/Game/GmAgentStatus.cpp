// The agent status row.
#include "Client/Ui/Game/GmAgentStatus.h"

#include <math.h>

#include <algorithm>
#include <cmath>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmAgentName.h"
#include "Client/Ui/Game/GmAgentStatusDot.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCoreAction.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Row flags.
enum : u32 {
    FLAG_DEAD = 0x1,
    // The one flag RecomputeFlags carries over. Show(false) sets it and Show(true) clears it, so
    // it survives a change of agent.
    FLAG_NOTHING = 0x2,
    FLAG_MOUSE_OVER = 0x4,
    FLAG_VIEW_GONE = 0x8,
    FLAG_TARGET = 0x10,
};

// Bar skins and colours of the stat bar.
enum : u32 {
    SKIN_HEALTH_DEGEN = 0,
    SKIN_HEALTH_HEXED = 1,
    SKIN_NOTHING = 2,
    SKIN_ENERGY = 3,
    SKIN_HEALTH = 5,
    SKIN_HEALTH_BLEEDING = 7,
    SKIN_NOT_A_CHAR = 8,
    SKIN_PLAIN = 9,
};
// Doubles as the upper bound for a health colour index: RedrawHealth lets this value through as
// "no colour" and replaces anything larger with it.
constexpr u32 kNoColor = COLOR_IDS;
constexpr u32 kColorNotValid = 7;

// The agent view's status word: dead.
constexpr u32 kStatusDead = 0x10;

// Status bits of the stat records.
enum : u32 {
    STAT_DEGEN = 0x1,
    STAT_DEAD = 0x10,
    STAT_SCALED = 0x20,
    STAT_BLEEDING = 0x40,
    STAT_HEXED = 0x400,
};

// Bars work in whole steps, so a fraction of 0.5 is sent as 1024 of 2048.
constexpr u32 kBarSteps = 2048;
constexpr float kScale = 0.8f;
constexpr float kEnergyPipDivisor = 0.33f;
constexpr float kHealthPipDivisor = 2;
// Keeps a living agent's number at 1 or more: 0.3 points left reads as 1. Only a dead agent's
// health number becomes 0.
constexpr float kHealthMinimum = 1;
constexpr int kPipsMax = 100;
constexpr u32 kTextNumber = 4;
constexpr u32 kBarStyles = 0x8100;
constexpr u32 kBarStyleThin = 0x10000;
constexpr u32 kBarStyleTall = 0x20000;
constexpr u32 kLabelStyles = 0x100;
constexpr u32 kLabelTextFlags = 16;
constexpr u32 kMouseFlags = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;   // 17
constexpr float kEnergyStrip = 12;
// Used by both OnMeasure and OnSize, so the height a two-bar row asks for matches the height the
// energy bar is given.
constexpr float kHeight = 22;
constexpr float kThinShare = 0.08f;
constexpr float kThinMin = 4;
constexpr float kLabelReserve = 4;
constexpr float kMarkerSide = 24;

constexpr u32 kArtMarker = 301080;
constexpr u32 kMarkerImage = 1;

constexpr u32 kPlaceLeft = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;     // 134
constexpr u32 kPlaceRight = FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;   // 138
constexpr u32 kPlaceStrip = FRAME_MARGINS_BOTTOM | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V;  // 0x121
// Without a consume bit the placement leaves the free rectangle as it was, which is how the dots
// and the label come to lie over the bars.
constexpr u32 kPlaceFill = FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V;                            // 96

// Shared by all rows. The first row that needs a party marker creates it in RebuildMarker, and
// ClassMsg closes it when the class goes away.
HFrameImageList s_markerList;
GmAgentStatusStatSource s_statSource;

// The source is looked up on each call, so a source set while rows exist takes effect at their
// next bar redraw.
void Stat(u32 agentId, bool energy, AvStatBars *out) {
    if (s_statSource)
        s_statSource(agentId, energy, out);
    else if (energy)
        AvGetStatBarsSecondary(agentId, out);
    else
        AvGetStatBars(agentId, out);
}

// Stat records carry server values: a fraction or cap outside 0..1, or not a number, is brought
// into range before it is rounded.
float Unit(float f) {
    // The order of the tests matters: a NaN fails the first comparison and comes out as 0, as does
    // -0.2, while 1.3 comes out as 1.
    return f >= 0 ? (f <= 1 ? f : 1) : 0;
}

// The input must not be negative, because the cast to u32 would turn it into a huge step count.
// FromRecord passes fractions through Unit first. 0.75 gives 1536.
u32 Steps(float f) {
    return u32(lroundf(f * float(kBarSteps)));
}

// What one bar is told.
struct BarDraw {
    // The defaults describe an empty bar: value 0 against a full limit, no text, no arrows, no
    // colour. EmptyBar therefore needs to set just the skin.
    u32 value = 0;
    bool text = false;
    u32 number = 0;
    u32 limit = kBarSteps;
    int pips = 0;
    u32 color = kNoColor;
    u32 skin = SKIN_PLAIN;
};

BarDraw EmptyBar(u32 skin) {
    BarDraw d;
    d.skin = skin;
    return d;
}

// Here r.fraction is the current fill and r.value the cap on it. With fraction 0.5, cap 0.9,
// maximum 480 and scale 0, the bar gets value 1024, limit 1843 and, in a compact row, the number
// 240.
BarDraw FromRecord(const AvStatBars &r, float pipDivisor, float minimum, float scale, bool compact) {
    BarDraw d;
    const float cap = Unit(r.value);
    // Clipping to the cap is what makes the assertion below hold: a fraction of 0.7 under a cap of
    // 0.6 is drawn as 0.6.
    const float low = std::min(Unit(r.fraction), cap);
    if (compact) {
        d.text = true;
        // The 0.001 makes up for fractions that a float stores slightly too small: 0.7f of 100 is
        // 69.999999, which a bare floor would show as 69. A dead agent shows 0 and skips the
        // minimum.
        d.number = (r.status & STAT_DEAD) ? 0 : u32(floor(std::max(double(minimum), double(low) * r.maximum) + 0.001));
    }
    // The rate is a share of the maximum. A rate of -0.01 with a maximum of 400 is -4 points, and
    // the health divisor of 2 makes that -2 pips.
    const double pips = double(r.rate) * r.maximum / pipDivisor;
    // Clamping comes before rounding because lround has no defined result for a value that does
    // not fit. An infinite or NaN product has no useful sign or size and counts as 0 pips.
    d.pips = std::isfinite(pips) ? int(lround(std::clamp(pips, double(-kPipsMax), double(kPipsMax)))) : 0;
    // A scale of 0 means "not scaled", and the limit then shows the cap. With a scale, the limit
    // is the scale itself and the cap acts only through low: scale 0.8 and low 0.5 give value 819
    // and limit 1638.
    if (scale == 0) {
        d.value = Steps(low);
        d.limit = Steps(cap);
    } else {
        d.value = Steps(scale * low);
        d.limit = Steps(scale);
    }
    // Both numbers go through the same rounding, which cannot reverse their order, so low <= cap
    // (or low <= 1 when scaled) is enough for the check.
    const u32 progressCurr = d.value, progressLowMax = d.limit;
    ASSERT(progressCurr <= progressLowMax && "progressCurr <= progressLowMax");
    return d;
}

// Sends every field each time, even unchanged ones, so nothing from an earlier agent or state
// stays on the bar.
void SendBar(FrameId bar, const BarDraw &d) {
    CtlProgressSetCurrent(bar, d.value);
    CtlProgressSetCodedText(bar, d.text ? TextEncode(kTextNumber, TEXT_PARAM_NUM_1, d.number, 0) : nullptr);
    FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_LIMIT, reinterpret_cast<void *>(uintptr_t(d.limit)), nullptr);
    // The pip count is signed, hence intptr_t here and uintptr_t for the others: the sign has to
    // survive the trip through the pointer.
    FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_ARROWS, reinterpret_cast<void *>(intptr_t(d.pips)), nullptr);
    FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_COLOR_ID, reinterpret_cast<void *>(uintptr_t(d.color)), nullptr);
    FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_SKIN, reinterpret_cast<void *>(uintptr_t(d.skin)), nullptr);
}

void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

bool InOutpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

// Control and broadcast messages enter through ClassMsg, frame events through the On... overrides.
// Both end in changes to the agent id, the player id or the flags, followed by redraws: SetFlags
// recolours the name, RedrawHighlight updates the bar overlays, and the bars are reread from the
// stat records on each tick.
class AgentStatus : public UiCtlHandler {
public:
    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    void OnCreate(void *data) override;
    void OnDestroy() override;
    void OnEnable(void *data) override;
    void OnMouseButton(void *data) override;
    void OnMouseOver(void *data) override;
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;
    void OnUpdateTick(void *data) override;

private:
    bool Styled(u32 mask) const { return FrameTestStyles(m_frameId, mask) != 0; }
    // Which children exist depends on the styles and on the party marker, so callers test the
    // result before they use it.
    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }

    void ShowAgent(u32 agentId);
    void ShowPlayer(u32 playerId);
    void Show(BOOL show);
    void SetSelected(BOOL selected);
    void OnAgentCreated(u32 agentId);
    void OnAgentDestroyed(u32 agentId);
    void OnStatusChanged(const AvUiStatusChanged *change);
    void OnSelectTargets(u32 manual);
    void OnPartyPlayerFlag(const WorldPartyPlayerNotice *notice);

    void ResetBars();
    void RecomputeFlags();
    void SetFlags(u32 flags);
    void RedrawNameColor();
    void RedrawHighlight();
    void RedrawBars();
    void RedrawHealth(FrameId bar);
    void RedrawEnergy(FrameId bar);
    void RebuildMarker();
    void RefreshMarker();
    void SetMouseFlags(bool on);

    // 0 means the row shows no agent. The message handlers test for 0 first, so an empty row does
    // not match an id of 0 in a message.
    u32 m_agentId = 0;
    // Nonzero only while the row stands for a party player. ShowAgent clears it, so ShowPlayer has
    // to set it afterwards.
    u32 m_playerId = 0;
    // Written through SetFlags alone, so that the name colour follows each change.
    u32 m_flags = 0;
    // Remembers whether the party flag message is registered, which keeps register and unregister
    // calls paired over repeated RebuildMarker calls and at destruction.
    bool m_markerRegistered = false;
};

// Returns true when the message was dealt with here, with the answer taken from FrameDefProc, and
// false when it was not.
bool AgentStatus::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    (void)result;
    // This first switch is a filter. Class messages and unlisted ones leave before an instance
    // pointer is fetched, since a class message has no row behind it.
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_UNINIT:
        if (s_markerList)
            HandleClose(s_markerList);
        s_markerList = nullptr;
        return false;
    case FRAME_MSG_UPDATE_TICK:
    case AGENT_STATUS_MSG_SET_AGENT:
    case AGENT_STATUS_MSG_SHOW:
    case AGENT_STATUS_MSG_SET_PLAYER:
    case AGENT_STATUS_MSG_SET_SELECTED:
    case AGENT_STATUS_MSG_SET_NAME:
    case AGENT_STATUS_MSG_SET_PROFESSION:
    case UI_MSG_AGENT_CHAR_CREATED:
    case UI_MSG_AGENT_DESTROYED:
    case UI_MSG_AGENT_STATUS_CHANGED:
    case UI_MSG_SELECT_TARGETS:
    case UI_MSG_PARTY_PLAYER_FLAG:
        break;
    default:
        return false;
    }
    // ClassMsg does no work for a tick; the redraw for it is in OnUpdateTick.
    if (hdr->msgId == FRAME_MSG_UPDATE_TICK)
        return false;
    AgentStatus *self = UiCtlInstancePtr<AgentStatus>(hdr);
    switch (hdr->msgId) {
    case AGENT_STATUS_MSG_SET_AGENT:
        self->ShowAgent(u32(uintptr_t(msgData)));
        break;
    case AGENT_STATUS_MSG_SHOW:
        self->Show(msgData != nullptr);
        break;
    case AGENT_STATUS_MSG_SET_PLAYER:
        self->ShowPlayer(u32(uintptr_t(msgData)));
        break;
    case AGENT_STATUS_MSG_SET_SELECTED:
        self->SetSelected(msgData != nullptr);
        break;
    case AGENT_STATUS_MSG_SET_NAME:
        // Name and profession go straight to the label and are not kept in the row. A compact row
        // has no label, so there they are dropped.
        if (const FrameId label = self->Child(AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_NAME, msgData, nullptr);
        break;
    case AGENT_STATUS_MSG_SET_PROFESSION:
        if (const FrameId label = self->Child(AGENT_STATUS_CHILD_NAME))
            FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_PROFESSION, msgData, nullptr);
        break;
    case UI_MSG_AGENT_CHAR_CREATED:
        self->OnAgentCreated(AvUiIdOf(msgData));
        break;
    case UI_MSG_AGENT_DESTROYED:
        self->OnAgentDestroyed(AvUiIdOf(msgData));
        break;
    case UI_MSG_AGENT_STATUS_CHANGED:
        self->OnStatusChanged(static_cast<const AvUiStatusChanged *>(msgData));
        break;
    case UI_MSG_SELECT_TARGETS:
        self->OnSelectTargets(static_cast<const AvUiSelectTargets *>(msgData)->manual);
        break;
    case UI_MSG_PARTY_PLAYER_FLAG:
        self->OnPartyPlayerFlag(static_cast<const WorldPartyPlayerNotice *>(msgData));
        break;
    default:
        break;
    }
    *answer = FrameDefProc(hdr, msgData, nullptr);
    return true;
}

void AgentStatus::OnCreate(void *data) {
    const FrameId id = m_frameId;
    // In the create message data points at the parameter, and the parameter's pointer value is the
    // agent id. In the control messages msgData is itself the value, so there is one step less.
    const u32 agentId = u32(uintptr_t(*static_cast<void **>(data)));
    if (Styled(AGENT_STATUS_STYLE_CORE_ACTION))
        FrameCreate(id, 0, AGENT_STATUS_CHILD_CORE_ACTION, GmCoreActionProc, nullptr, nullptr);
    u32 barStyles = kBarStyles;
    if (Styled(AGENT_STATUS_STYLE_THIN))
        barStyles |= kBarStyleThin;
    if (Styled(AGENT_STATUS_STYLE_TALL))
        barStyles |= kBarStyleTall;
    // Each bar exists only if its own style is set; the rest of the class finds out through Child.
    for (const u32 code : {AGENT_STATUS_CHILD_ENERGY, AGENT_STATUS_CHILD_HEALTH}) {
        if (!Styled(code == AGENT_STATUS_CHILD_ENERGY ? AGENT_STATUS_STYLE_SHOW_ENERGY : AGENT_STATUS_STYLE_SHOW_HEALTH))
            continue;
        const FrameId bar = FrameCreate(id, barStyles, code, UiCtlProgressStatProc, nullptr, nullptr);
        CtlProgressSetMax(bar, kBarSteps);
        FrameSetLayer(bar, -1);
        // Clicks and hover belong to the row, which draws them on the bars.
        FrameSetMouseFlags(bar, 0, 0xFFFFFFFFu);
    }
    if (!Styled(AGENT_STATUS_STYLE_COMPACT)) {
        if (!Styled(AGENT_STATUS_STYLE_NO_DOTS))
            FrameCreate(id, 0, AGENT_STATUS_CHILD_DOTS, GmAgentStatusDotProc, nullptr, nullptr);
        u32 labelStyles = kLabelStyles;
        if (Styled(AGENT_STATUS_STYLE_NO_DOTS))
            labelStyles |= GM_AGENT_NAME_STYLE_NO_LEVEL;
        if (Styled(AGENT_STATUS_STYLE_TALL))
            labelStyles |= GM_AGENT_NAME_STYLE_HALF;
        if (Styled(AGENT_STATUS_STYLE_ANY_AGENT))
            labelStyles |= GM_AGENT_NAME_STYLE_ALL_CHARS;
        const FrameId label = FrameCreate(id, labelStyles, AGENT_STATUS_CHILD_NAME, GmAgentNameProc, nullptr, nullptr);
        FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_TEXT_FLAGS, Value(kLabelTextFlags), nullptr);
    }
    // Needed besides ShowAgent, which resets the bars only when the id differs from m_agentId.
    // That starts at 0, so a row created with agent 0 would otherwise keep its bars unset.
    ResetBars();
    ShowAgent(agentId);
    // A row without bars has nothing to poll. OnUpdateTick asserts the same styles, so the two
    // conditions must change together.
    if (Styled(AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))
        FrameRegisterMsg(id, FRAME_MSG_UPDATE_TICK);
    FrameRegisterMsg(id, UI_MSG_AGENT_CHAR_CREATED);
    FrameRegisterMsg(id, UI_MSG_AGENT_DESTROYED);
    FrameRegisterMsg(id, UI_MSG_AGENT_STATUS_CHANGED);
    // UI_MSG_PARTY_PLAYER_FLAG is left out here: RebuildMarker registers it only for as long as
    // the row has a marker.
    FrameRegisterMsg(id, UI_MSG_SELECT_TARGETS);
}

void AgentStatus::OnDestroy() {
    if (m_markerRegistered)
        FrameUnregisterMsg(m_frameId, UI_MSG_PARTY_PLAYER_FLAG);
}

void AgentStatus::OnEnable(void *data) {
    SetMouseFlags(data != nullptr);
}

// The 0xFFFFFFFF mask replaces the whole flag set. OnEnable, Show and ShowAgent all come through
// here, so the latest call decides whether the row takes the mouse.
void AgentStatus::SetMouseFlags(bool on) {
    FrameSetMouseFlags(m_frameId, on ? kMouseFlags : 0, 0xFFFFFFFFu);
}

void AgentStatus::OnMouseButton(void *data) {
    const auto *mouse = static_cast<const FrameMsgMouse *>(data);
    if (mouse->button != 0)
        return;
    const bool compact = Styled(AGENT_STATUS_STYLE_COMPACT);
    const bool health = Styled(AGENT_STATUS_STYLE_SHOW_HEALTH);
    const bool dbl = mouse->doubleClick != 0;
    // A call-out needs a compact row with a bar, the action key held and a character. It does not
    // end the click: the selection below still goes out.
    if (compact && (health || Styled(AGENT_STATUS_STYLE_SHOW_ENERGY)) && GmKeyActionIsDown() && AvIsChar(m_agentId)) {
        // A dead agent gets notice 0 whichever bar is shown. For a living one the health bar takes
        // precedence, so a row with both bars sends 5.
        if (m_flags & FLAG_DEAD)
            CharCliAgentNotice(0, m_agentId);
        else
            CharCliAgentNotice(health ? 5 : 1, m_agentId);
    }
    // A single click carries FLAG_NO_INTERACT in both kinds of row. On a double click the full row
    // drops that flag, while the compact row keeps it and adds FLAG_DBL_CLICK.
    u32 flags;
    if (compact)
        flags = UiMsgGameSelect::FLAG_NO_INTERACT | UiMsgGameSelect::FLAG_DUE_TO_CLICK |
                (dbl ? u32(UiMsgGameSelect::FLAG_DBL_CLICK) : 0u);
    else
        flags = dbl ? UiMsgGameSelect::FLAG_DBL_CLICK | UiMsgGameSelect::FLAG_DUE_TO_CLICK
                    : UiMsgGameSelect::FLAG_NO_INTERACT | UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    // Copied to a local because the object may be gone after the broadcast; from there on no
    // member may be read.
    const FrameId id = m_frameId;
    // The player id has precedence, so a party player whose agent id is 0 can still be selected.
    if (m_playerId) {
        UiMsgGameSelect select = {flags, m_playerId};
        FrameBroadcastMsg(UI_MSG_GAME_SELECT_PLAYER, &select, nullptr);
    } else {
        UiMsgGameSelect select = {flags, m_agentId};
        FrameBroadcastMsg(UI_MSG_GAME_SELECT, &select, nullptr);
    }
    // The selection may have destroyed the row.
    if (FrameIsValid(id) && !FrameIsDestroying(id) && InOutpost())
        FrameNotify(id, AGENT_STATUS_NOTIFY_SELECTED, nullptr, nullptr);
}

void AgentStatus::OnMouseOver(void *data) {
    // SetFlags only recolours the name. The hover overlay on the bars needs the separate
    // RedrawHighlight call.
    SetFlags(data ? m_flags | FLAG_MOUSE_OVER : m_flags & ~FLAG_MOUSE_OVER);
    RedrawHighlight();
}

void AgentStatus::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    if (size->clientSize.x <= 0 || size->clientSize.y <= 0)
        return;
    // This is the space still free. Placements with a consume bit shrink it, so the order below
    // decides the layout: whatever is placed first gets the outer edge.
    Rect2f margins = {0, 0, size->clientSize.x, size->clientSize.y};
    FrameMarginsParams params = {};
    if (const FrameId core = Child(AGENT_STATUS_CHILD_CORE_ACTION))
        FrameMarginsPlace(core, kPlaceLeft, &margins, &params);
    const FrameId health = Child(AGENT_STATUS_CHILD_HEALTH), energy = Child(AGENT_STATUS_CHILD_ENERGY);
    // The energy strip must come first, as it takes 12 off the bottom and the health bar fills
    // what remains. In a row 34 high that leaves 22 for health, and the dots and name are then
    // centred on the health bar.
    if (health && energy) {
        params = {};
        params.inputMask = FrameMarginsParams::INPUT_HEIGHT;
        params.height = kEnergyStrip;
        FrameMarginsPlace(energy, kPlaceStrip, &margins, &params);
        params = {};
        FrameMarginsPlace(health, kPlaceFill, &margins, &params);
    } else if (health || energy) {
        params = {};
        FrameMarginsPlace(health ? health : energy, kPlaceFill, &margins, &params);
    }
    const FrameId dots = Child(AGENT_STATUS_CHILD_DOTS);
    // Hidden dots take no width, which leaves their space to the name. ShowAgent and Show
    // invalidate the size after switching them for this reason.
    if (dots && FrameIsShown(dots)) {
        params = {};
        FrameMarginsPlace(dots, kPlaceRight, &margins, &params);
    }
    if (const FrameId marker = Child(AGENT_STATUS_CHILD_PARTY_MARKER)) {
        params = {};
        params.inputMask = FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT;
        params.width = params.height = kMarkerSide;
        FrameMarginsPlace(marker, kPlaceLeft, &margins, &params);
    }
    if (const FrameId label = Child(AGENT_STATUS_CHILD_NAME)) {
        params = {};
        // Characters, and everything in an any-agent row, get a left-aligned name with a gap of 4;
        // other agents get a centred one.
        if (AvIsChar(m_agentId) || Styled(AGENT_STATUS_STYLE_ANY_AGENT)) {
            FrameMarginsReserve(kLabelReserve, FRAME_MARGINS_LEFT, &margins);
            FrameMarginsPlace(label, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER, &margins, &params);
        } else {
            FrameMarginsPlace(label, FRAME_MARGINS_CENTER, &margins, &params);
        }
    }
}

void AgentStatus::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    const Coord2f available = measure->available;
    Coord2f size = {available.x, kHeight};
    // The thickness is 8% of the longer side, limited by the shorter side but not below 4. With
    // 200 x 30 available the row is 16 high; with 40 x 30 the 3.2 becomes 4; with 20 x 300 it
    // stands upright and is 20 wide.
    if (Styled(AGENT_STATUS_STYLE_THIN)) {
        if (available.x >= available.y)
            size.y = std::max(kThinMin, std::min(kThinShare * available.x, available.y));
        else
            size = {std::max(kThinMin, std::min(kThinShare * available.y, available.x)), available.y};
    }
    // Two bars make a normal row 22 + 12 = 34 high.
    if (Styled(AGENT_STATUS_STYLE_SHOW_ENERGY) && Styled(AGENT_STATUS_STYLE_SHOW_HEALTH))
        size.y += kEnergyStrip;
    *measure->size = size;
}

void AgentStatus::OnUpdateTick(void *data) {
    (void)data;
    ASSERT(FrameTestStyles(m_frameId, (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH)) &&
           "FrameTestStyles(ThisFrame(), (AGENT_STATUS_STYLE_SHOW_ENERGY | AGENT_STATUS_STYLE_SHOW_HEALTH))");
    // Health and energy are polled: each tick reads the records again.
    RedrawBars();
}

// ---- showing ---------------------------------------------------------------------------------------------

void AgentStatus::ShowAgent(u32 agentId) {
    if (agentId != m_agentId)
        ResetBars();
    // Has to be set before RecomputeFlags, which derives the flags from it.
    m_agentId = agentId;
    // Makes this a plain agent row again. ShowPlayer relies on calling this method first and
    // setting its player id after it.
    m_playerId = 0;
    RecomputeFlags();
    RedrawHighlight();
    // Called directly because SetFlags skips the redraw when the flags did not change, as for a
    // new row whose flags stay 0. The label would then never be told its colour.
    RedrawNameColor();
    // The core-action control takes only an agent that lives.
    if (const FrameId core = Child(AGENT_STATUS_CHILD_CORE_ACTION); core && agentId && AvValidate(agentId))
        FrameSendMsg(core, GM_CORE_ACTION_MSG_SET_AGENT, Value(agentId), nullptr);
    if (const FrameId label = Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_AGENT, Value(agentId), nullptr);
    if (const FrameId dots = Child(AGENT_STATUS_CHILD_DOTS)) {
        FrameSendMsg(dots, GM_AGENT_STATUS_DOT_MSG_SET_AGENT, Value(agentId), nullptr);
        FrameShow(dots, !(m_flags & FLAG_NOTHING));
    }
    SetMouseFlags(true);
    // RecomputeFlags has already set FLAG_TARGET if this agent is the current target, so the flag
    // does not newly appear here and the parent gets no selection notice merely because the row
    // was filled.
    OnSelectTargets(AvGetManualTarget());
    RedrawBars();
    FrameInvalidateSize(m_frameId);
}

void AgentStatus::ShowPlayer(u32 playerId) {
    // A player id of 0 empties the row.
    const u32 agentId = playerId ? u32(CharCliPlayerGetAgent(playerId)) : 0;
    // The order is fixed: ShowAgent clears m_playerId and gives the label an agent, then the
    // player id is stored and sent, and RebuildMarker comes last because it reads m_playerId.
    ShowAgent(agentId);
    m_playerId = playerId;
    if (const FrameId label = Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_PLAYER, Value(playerId), nullptr);
    RebuildMarker();
}

void AgentStatus::Show(BOOL show) {
    SetFlags(show ? m_flags & ~FLAG_NOTHING : m_flags | FLAG_NOTHING);
    if (const FrameId dots = Child(AGENT_STATUS_CHILD_DOTS))
        FrameShow(dots, show);
    if (const FrameId label = Child(AGENT_STATUS_CHILD_NAME))
        FrameSendMsg(label, GM_AGENT_NAME_MSG_ENABLE, Value(show ? 1 : 0), nullptr);
    // In an outpost an empty row still takes clicks; elsewhere it ignores the mouse until it is
    // shown again.
    SetMouseFlags(show || InOutpost());
    RedrawBars();
    FrameInvalidateSize(m_frameId);
}

void AgentStatus::SetSelected(BOOL selected) {
    // Lets the parent set or clear the selection without any change of the manual target. In an
    // outpost this is how a row loses it, since OnSelectTargets does not take it away there.
    SetFlags(selected ? m_flags | FLAG_TARGET : m_flags & ~FLAG_TARGET);
    RedrawHighlight();
}

void AgentStatus::OnAgentCreated(u32 agentId) {
    if (agentId && agentId == m_agentId && Styled(AGENT_STATUS_STYLE_TRACK_VIEW))
        SetFlags(m_flags & ~FLAG_VIEW_GONE);
}

void AgentStatus::OnAgentDestroyed(u32 agentId) {
    // The agent id is kept, so that OnAgentCreated can clear the flag if the same id comes back.
    if (agentId && agentId == m_agentId && Styled(AGENT_STATUS_STYLE_TRACK_VIEW))
        SetFlags(m_flags | FLAG_VIEW_GONE);
}

void AgentStatus::OnStatusChanged(const AvUiStatusChanged *change) {
    // The message covers many status bits. Unless the dead bit is among the changed ones, the flag
    // is already right.
    if (!change || !m_agentId || change->agentId != m_agentId || !(change->changed & kStatusDead))
        return;
    SetFlags((change->status & kStatusDead) ? m_flags | FLAG_DEAD : m_flags & ~FLAG_DEAD);
}

void AgentStatus::OnSelectTargets(u32 manual) {
    const bool was = (m_flags & FLAG_TARGET) != 0;
    const bool outpost = InOutpost();
    u32 flags = m_flags;
    // In an outpost the flag is only added. If the target moves from agent 12 to agent 40, the row
    // of 40 gains it and notifies the parent, and the row of 12 keeps it until SetSelected.
    // Outside an outpost the row of 12 drops it at once.
    if (m_agentId && manual == m_agentId)
        flags |= FLAG_TARGET;
    else if (!outpost)
        flags &= ~FLAG_TARGET;
    SetFlags(flags);
    RedrawHighlight();
    // Notifies only on the change from unselected to selected, so a repeated message for the same
    // target stays silent.
    if (!was && (m_flags & FLAG_TARGET) && outpost)
        FrameNotify(m_frameId, AGENT_STATUS_NOTIFY_SELECTED, nullptr, nullptr);
}

void AgentStatus::OnPartyPlayerFlag(const WorldPartyPlayerNotice *notice) {
    if (notice && notice->party == 0 && notice->entry && m_playerId && notice->entry->playerId == m_playerId)
        RefreshMarker();
}

// ---- flags, colours and bars -----------------------------------------------------------------------------

void AgentStatus::RecomputeFlags() {
    // Everything except FLAG_NOTHING is worked out afresh, so no state of the previous agent is
    // left over.
    u32 flags = m_flags & FLAG_NOTHING;
    if (m_agentId && AvIsChar(m_agentId) && (AvGetFlags(m_agentId) & kStatusDead))
        flags |= FLAG_DEAD;
    if (m_agentId && AvGetManualTarget() == m_agentId)
        flags |= FLAG_TARGET;
    if (FrameIsMouseOver(m_frameId))
        flags |= FLAG_MOUSE_OVER;
    if (Styled(AGENT_STATUS_STYLE_TRACK_VIEW) && !AvGetKind(m_agentId))
        flags |= FLAG_VIEW_GONE;
    SetFlags(flags);
}

// Only the name colour is kept in step here. Callers that change hover, target or FLAG_NOTHING
// redraw the overlays or the bars themselves.
void AgentStatus::SetFlags(u32 flags) {
    const u32 old = m_flags;
    m_flags = flags;
    if (old != flags)
        RedrawNameColor();
}

void AgentStatus::RedrawNameColor() {
    const FrameId label = Child(AGENT_STATUS_CHILD_NAME);
    if (!label)
        return;
    u32 color = 0xFFFFFFFF;
    // The first match wins, so a dead agent that is also the target has a grey name, not a yellow
    // one.
    if (m_flags & FLAG_NOTHING)
        color = 0xFF808080;
    else if (m_flags & FLAG_DEAD)
        color = 0xFFA0A0A0;
    else if (m_flags & FLAG_VIEW_GONE)
        color = 0xFFC0C0C0;
    else if ((m_flags & FLAG_TARGET) && Styled(AGENT_STATUS_STYLE_SELECTION))
        color = 0xFFFFEB46;
    FrameSendMsg(label, GM_AGENT_NAME_MSG_SET_COLOR, Value(color), nullptr);
}

// Hover and target use separate overlays and can both be on. Without the selection style the bars
// are never sent either one.
void AgentStatus::RedrawHighlight() {
    if (!Styled(AGENT_STATUS_STYLE_SELECTION))
        return;
    for (const u32 code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
        if (const FrameId bar = Child(code)) {
            FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_OVERLAY_1, Value((m_flags & FLAG_MOUSE_OVER) ? 1 : 0), nullptr);
            FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_OVERLAY_2, Value((m_flags & FLAG_TARGET) ? 1 : 0), nullptr);
        }
    }
}

// Resets skin and colour only; value, limit, text and arrows keep their state until the next
// SendBar.
void AgentStatus::ResetBars() {
    for (const u32 code : {AGENT_STATUS_CHILD_HEALTH, AGENT_STATUS_CHILD_ENERGY}) {
        if (const FrameId bar = Child(code)) {
            FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_SKIN, Value(SKIN_PLAIN), nullptr);
            FrameSendMsg(bar, UI_CTL_STATBAR_MSG_SET_COLOR_ID, Value(kNoColor), nullptr);
        }
    }
}

void AgentStatus::RedrawBars() {
    if (const FrameId bar = Child(AGENT_STATUS_CHILD_HEALTH))
        RedrawHealth(bar);
    if (const FrameId bar = Child(AGENT_STATUS_CHILD_ENERGY))
        RedrawEnergy(bar);
}

void AgentStatus::RedrawHealth(FrameId bar) {
    if (m_flags & FLAG_NOTHING) {
        SendBar(bar, EmptyBar(SKIN_NOTHING));
        return;
    }
    if (!AvIsChar(m_agentId)) {
        if (!Styled(AGENT_STATUS_STYLE_ANY_AGENT)) {
            SendBar(bar, EmptyBar(SKIN_NOT_A_CHAR));
            return;
        }
        BarDraw full;
        // The limit defaults to the same number of steps, so the bar is drawn full without any
        // record being read.
        full.value = kBarSteps;
        full.skin = SKIN_HEALTH;
        SendBar(bar, full);
        return;
    }
    // Zeroed first, so a field the source leaves alone counts as 0.
    AvStatBars record = {};
    Stat(m_agentId, false, &record);
    BarDraw d = FromRecord(record, kHealthPipDivisor, kHealthMinimum, (record.status & STAT_SCALED) ? kScale : 0,
                           Styled(AGENT_STATUS_STYLE_COMPACT));
    // With this style the view's colour index replaces the status skins. Otherwise the first match
    // among bleeding, degen and hexed decides: a status of 0x440 draws as bleeding, not hexed.
    if (Styled(AGENT_STATUS_STYLE_VIEW_HEALTH_COLOR)) {
        // The index is asked only of an agent that passes AvValidate; any other gets the fixed
        // kColorNotValid.
        u32 color = AvValidate(m_agentId) ? AvGetHealthColorIndex(m_agentId) : kColorNotValid;
        if (color > kNoColor) {
            LogMsg(LOG_TYPE_ERROR, "GmAgentStatus: health colour %u of agent %u out of range", color, m_agentId);
            color = kNoColor;
        }
        d.color = color;
        d.skin = SKIN_HEALTH;
    } else if (record.status & STAT_BLEEDING) {
        d.skin = SKIN_HEALTH_BLEEDING;
    } else if (record.status & STAT_DEGEN) {
        d.skin = SKIN_HEALTH_DEGEN;
    } else {
        d.skin = (record.status & STAT_HEXED) ? SKIN_HEALTH_HEXED : SKIN_HEALTH;
    }
    SendBar(bar, d);
}

void AgentStatus::RedrawEnergy(FrameId bar) {
    if (m_flags & FLAG_NOTHING) {
        SendBar(bar, EmptyBar(SKIN_NOTHING));
        return;
    }
    // Unlike the health bar, this one has no full-bar case for any-agent rows.
    if (!AvIsChar(m_agentId)) {
        SendBar(bar, EmptyBar(SKIN_NOT_A_CHAR));
        return;
    }
    AvStatBars record = {};
    Stat(m_agentId, true, &record);
    // The minimum of 0 lets a living agent's energy number reach 0, and the scale of 0 means
    // energy is never drawn scaled.
    BarDraw d = FromRecord(record, kEnergyPipDivisor, 0, 0, Styled(AGENT_STATUS_STYLE_COMPACT));
    d.skin = SKIN_ENERGY;
    SendBar(bar, d);
}

// ---- the party marker --------------------------------------------------------------------------------

void AgentStatus::RebuildMarker() {
    // The old marker always goes first, even if a new one follows, so there is never more than one
    // child with this code.
    if (const FrameId old = Child(AGENT_STATUS_CHILD_PARTY_MARKER))
        FrameDestroy(old);
    // Filled by the lookup but not used afterwards; only whether the player was found matters.
    u32 index = 0;
    // The marker is for other players in the own party, in an outpost, and not while observing.
    // The player id is tested first, so a plain agent row asks the party nothing.
    const bool marked = m_playerId && PartyCliFindPlayer(PartyCliGetPartyId(), m_playerId, &index) &&
                        m_playerId != MissionCliGetPlayerId() && InOutpost() && !MissionCliIsObserver();
    if (!marked) {
        if (m_markerRegistered)
            FrameUnregisterMsg(m_frameId, UI_MSG_PARTY_PLAYER_FLAG);
        m_markerRegistered = false;
        return;
    }
    if (!s_markerList) {
        char16_t path[3];
        FileMakeArchivePath(kArtMarker, path);
        // Art of 128 x 32 holds four images of 32 x 32 side by side, which is the count passed
        // last.
        const Coord2u image = {32, 32}, art = {128, 32};
        s_markerList = FrameImageListCreate(0, 7, 18, &image, &art, path, 4);
    }
    CtlImageListImage marker = {s_markerList, kMarkerImage};
    const FrameId child = FrameCreate(m_frameId, 0, AGENT_STATUS_CHILD_PARTY_MARKER, CtlImageListProc, &marker, nullptr);
    FrameSetLayer(child, 1);
    // Going from one marked player to another rebuilds the marker but keeps the existing
    // registration.
    if (!m_markerRegistered)
        FrameRegisterMsg(m_frameId, UI_MSG_PARTY_PLAYER_FLAG);
    m_markerRegistered = true;
    // Sets the first visibility of the new marker; from then on party flag notices do it.
    RefreshMarker();
    FrameInvalidateLayout(m_frameId);
}

void AgentStatus::RefreshMarker() {
    // When the flag is off the marker is only hidden, so a later notice can show it without a
    // rebuild.
    if (const FrameId marker = Child(AGENT_STATUS_CHILD_PARTY_MARKER))
        FrameShow(marker, PartyCliPlayerTestFlag2(PartyCliGetPartyId(), m_playerId) != 0);
}

}  // namespace

int GmAgentStatusProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<AgentStatus>::Proc(hdr, msgData, result);
}

void GmAgentStatusSetStatSourceForTest(GmAgentStatusStatSource source) {
    // One setting for all rows. It stays until the next call, so a test has to put null back
    // itself.
    s_statSource = source;
}
