/*
 * Presents the teams of a match as a ring of panels that appear, stay for a while and leave.
 * GmMatchShow collects one key for each team that has a party and creates the ring when there are
 * at least two; the ring sorts them by rank and creates one entry per key. The key doubles as the
 * entry's child id, by which the entry finds its party again. Each entry then runs its own timers
 * and destroys itself, and the ring follows when its child list is down to one. Create parameters
 * are stack addresses, read only during creation.
 */
#include "Client/Ui/Game/GmMatch.h"

#include <math.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr u32 kMatchStyles = FRAME_STYLE_TOPLEVEL | FRAME_STYLE_FILL_PARENT;
constexpr u32 kEntryStyles = FRAME_STYLE_PARENT_SIZE;
constexpr unsigned kKeyGrowStep = 64;
constexpr u32 kUnranked = 0xffffffff;
constexpr float kFirstDelay = 2.0f;
constexpr float kDelayStep = 0.2f;
constexpr float kFadeInSeconds = 1.0f;
constexpr float kShowSeconds = 10.0f;
constexpr float kFadeOutSeconds = 0.5f;
constexpr float kEntryWidth = 300, kEntryHeight = 96;
constexpr float kCapeSide = 96;
constexpr float kTextLeft = 100;
constexpr float kTextGap = 4;
constexpr unsigned kNameLines = 2;
constexpr u32 kRatingDefault = 1000;

enum : u32 {
    TIMER_FADE_IN = 0,
    TIMER_FADE_OUT = 1,
};
enum : u32 {
    TEXT_RANK = 4,
    TEXT_RANK_LINE = 531,
    TEXT_RANK_LINE_16 = 61746,
    TEXT_UNRANKED = 537,
};
enum : u32 {
    TEXT_STYLE_NAME = 8,
    TEXT_STYLE_TERRITORY = 7,
    TEXT_STYLE_RANK = 0,
};
constexpr u32 kNameStyles = FRAME_STYLE_PARENT_SIZE;
constexpr u32 kTerritoryStyles = 0x80100;
constexpr u32 kRankStyles = FRAME_STYLE_PARENT_SIZE;
constexpr u32 kCapeStyles = 0xf100;

// The character doll's messages as the ring uses them.
enum : u32 {
    DOLL_MSG_BACKGROUND = 72,  // {ARGB, 1}
    DOLL_MSG_TINT = 73,        // by value
    DOLL_MSG_OPACITY = 78,     // const float *
    DOLL_MSG_CAPE = 79,        // const GuildCape *, null without a guild
    DOLL_MSG_CAPE_COLOUR = 80, // by value
    DOLL_MSG_VIEW = 82,        // {1, 1}
};
constexpr int kDollTint = -129;

bool IsTeamMatch(u32 missionType) {
    return missionType == 3 || missionType == 12 || missionType == 16;
}

// Rank 0 stands for no rank and would sort first, so it is turned into the largest u32 and lands
// behind every ranked team.
u32 RankOf(u32 teamKey) {
    const u32 rank = MissionCliTeamPartyGetRank(MissionCliTeamPartyFind(teamKey, 0));
    return rank ? rank : kUnranked;
}

// ---- the ring -----------------------------------------------------------------------------------------

class CMatch : public UiCtlHandler {
public:
    void OnCreate(void *data) override;
    void OnNotify(void *data) override;
    void OnSize(void *data) override;

    float m_angleStep = 0;
    float m_radius = 0;
};

void CMatch::OnCreate(void *data) {
    const auto *keys = static_cast<const TArray<u32> *>(*static_cast<void **>(data));
    ASSERT(keys && "createParam");
    const unsigned n = keys->Count();
    ASSERT(n && "teamCount");
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    struct Team {
        u32 key, rank;
    };
    std::vector<Team> teams;
    for (u32 key : *keys)
        teams.push_back({key, RankOf(key)});
    // Ranks 0, 12 and 5 come out as 5, 12, unranked. The sort is stable, so teams of equal rank,
    // the unranked ones among them, keep the order in which GmMatchShow found them.
    std::stable_sort(teams.begin(), teams.end(), [](const Team &a, const Team &b) { return a.rank < b.rank; });
    float delay = kFirstDelay;
    for (unsigned i = 0; i < n; ++i) {
        // Two teams appear together at 2 s. With more, each waits 0.2 s longer than the one
        // before: four teams start at 2.0, 2.2, 2.4 and 2.6 s.
        if (i && n > 2)
            delay += kDelayStep;
        // Every entry gets the address of the same variable, which changes on the next pass, so
        // the entry has to read it before FrameCreate returns.
        FrameCreate(m_frameId, kEntryStyles, teams[i].key, GmMatchEntryProc, &delay, nullptr);
    }
    m_angleStep = GmMatchAngleStep(n);
    m_radius = GmMatchRadius(n);
}

void CMatch::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    // When the ring itself is being destroyed its entries go too, and their notices must not start
    // another fade on it.
    if (notify->notifyId != FRAME_NOTIFY_DESTROYED || FrameIsDestroying(m_frameId))
        return;
    const FrameId first = FrameGetRelative(m_frameId, FRAME_REL_FIRST_SIBLING, 0);
    const FrameId last = FrameGetRelative(m_frameId, FRAME_REL_LAST_SIBLING, 0);
    // Equal ends mean that a single child is in the list; for an empty list first is 0 and nothing
    // is done. The fade has no length and serves only to destroy the ring.
    if (first && first == last)
        FrameFade(m_frameId, 1, 0, 0, FRAME_FADE_DESTROY);
}

void CMatch::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float width = size->clientSize.x, height = size->clientSize.y;
    float angle = 0;
    for (FrameId entry = FrameGetRelative(m_frameId, FRAME_REL_FIRST_SIBLING, 0); entry;
         entry = FrameGetRelative(m_frameId, FRAME_REL_NEXT_SIBLING, entry)) {
        Coord2f dims;
        FrameMeasureUnbounded(&dims, entry);
        // Angle 0 points straight up, and the angle grows clockwise. Four entries at radius 200
        // have their centres at (0, 200), (200, 0), (0, -200) and (-200, 0) from the middle; half
        // the entry's size is taken off because the rectangle is placed by its lower left corner.
        const Coord2f pos = {width / 2 + sinf(angle) * m_radius - dims.x / 2,
                             height / 2 + cosf(angle) * m_radius - dims.y / 2};
        FrameSetRect(entry, &pos, &dims);
        angle += m_angleStep;
    }
}

// ---- one entry ---------------------------------------------------------------------------------------

class CMatchEntry : public UiCtlHandler {
public:
    void OnCreate(void *data) override;
    void OnUpdateTick(void *data) override;
    void OnTimer(void *data) override;
    void OnMeasure(void *data) override;
    void OnSize(void *data) override;
};

FrameId MakeLabel(FrameId entry, u32 styles, u32 code, const char16_t *coded, u32 textStyle) {
    const FrameId label = FrameCreate(entry, styles, code, CtlTextProc, const_cast<char16_t *>(coded), nullptr);
    FrameSetTextStyle(label, textStyle);
    return label;
}

// The rank text is encoded first and nested in the line as a coded parameter. A rank of 0 gives
// the unranked text, and a rating of 0 is shown as 1000.
const char16_t *RankLine(u32 partyId) {
    const u32 rank = MissionCliTeamPartyGetRank(partyId);
    const u32 rating = MissionCliTeamPartyGetRating(partyId);
    const char16_t *rankText = rank ? TextEncode(TEXT_RANK, TEXT_PARAM_NUM_1, rank, 0) : TextEncodeId(TEXT_UNRANKED);
    const u32 line = MissionCliGetMissionType() == 16 ? TEXT_RANK_LINE_16 : TEXT_RANK_LINE;
    return TextEncode(line, TEXT_PARAM_CODED_1, rankText, TEXT_PARAM_NUM_1, rating ? rating : kRatingDefault, 0);
}

void CMatchEntry::OnCreate(void *data) {
    const auto *delay = static_cast<const float *>(*static_cast<void **>(data));
    ASSERT(delay && "createParam");
    // The child id is the team key given by CMatch::OnCreate. GmMatchShow has dropped keys without
    // a party, which is what the assertion below relies on.
    const u32 partyId = MissionCliTeamPartyFind(FrameGetChildId(m_frameId), 0);
    ASSERT(partyId && "partyId");
    FrameSetMouseFlags(m_frameId, 0, ~0u);
    MakeLabel(m_frameId, kNameStyles, GM_MATCH_ENTRY_CHILD_NAME, MissionCliTeamPartyGetName(partyId), TEXT_STYLE_NAME);
    MakeLabel(m_frameId, kTerritoryStyles, GM_MATCH_ENTRY_CHILD_TERRITORY,
              TextEncodeId(UiTerritoryGetNameText(int(MissionCliTeamPartyGetAllegiance(partyId)))),
              TEXT_STYLE_TERRITORY);
    MakeLabel(m_frameId, kRankStyles, GM_MATCH_ENTRY_CHILD_RANK, RankLine(partyId), TEXT_STYLE_RANK);
    // The panel starts invisible, since its fade-in begins only when the timer set below fires.
    FrameSetOpacity(m_frameId, 0);
    FrameRegisterMsg(m_frameId, FRAME_MSG_UPDATE_TICK);
    FrameSetTimer(m_frameId, TIMER_FADE_IN, *delay);

    // The doll comes from the in-game controls through the screen table; without it, no cape.
    const FrameProc dollProc = UiScreenTableGet()->gmDollProc;
    // The labels, the tick and the timer are set up before this return, so an entry without a doll
    // still appears and leaves on time. Anything every entry needs belongs above it.
    if (!dollProc)
        return;
    const FrameId cape = FrameCreate(m_frameId, kCapeStyles, GM_MATCH_ENTRY_CHILD_CAPE, dollProc, nullptr, nullptr);
    FrameAddClass(cape, UiCtlFrameSkinProc, UI_CTL_PANEL_FLAG_OVERLAY);
    const Coord2f capeSize = {kCapeSide, kCapeSide};
    FrameSetSize(cape, &capeSize);
    FrameSetMouseFlags(cape, 0, ~0u);
    // The team colour is used in two forms: converted to ARGB for the background, and as it stands
    // for the cape.
    const u32 colour = MissionCliTeamPartyGetColor(partyId);
    u32 background[2] = {0, 1};
    ConstColorGetArgb(&background[0], colour);
    FrameSendMsg(cape, DOLL_MSG_TINT, reinterpret_cast<void *>(intptr_t(kDollTint)), nullptr);
    FrameSendMsg(cape, DOLL_MSG_BACKGROUND, background, nullptr);
    FrameSendMsg(cape, DOLL_MSG_CAPE, const_cast<GuildCape *>(MissionCliTeamPartyGetCape(partyId)), nullptr);
    FrameSendMsg(cape, DOLL_MSG_CAPE_COLOUR, reinterpret_cast<void *>(uintptr_t(colour)), nullptr);
    u32 view[2] = {1, 1};
    FrameSendMsg(cape, DOLL_MSG_VIEW, view, nullptr);
    // Matches the panel's own starting opacity, so the cape does not show before the first tick.
    float opacity = 0;
    FrameSendMsg(cape, DOLL_MSG_OPACITY, &opacity, nullptr);
}

// The 3-D cape fades with the panel.
void CMatchEntry::OnUpdateTick(void *) {
    if (const FrameId cape = FrameGetChild(m_frameId, GM_MATCH_ENTRY_CHILD_CAPE)) {
        // Copying the panel's current opacity on each tick makes the cape follow both fades
        // without timers of its own.
        float opacity = FrameGetOpacity(m_frameId);
        FrameSendMsg(cape, DOLL_MSG_OPACITY, &opacity, nullptr);
    }
}

void CMatchEntry::OnTimer(void *data) {
    switch (static_cast<const FrameMsgTimer *>(data)->code) {
    case TIMER_FADE_IN:
        FrameFade(m_frameId, 0, 1, kFadeInSeconds, 0);
        // The 10 s run from the start of the fade-in and include it: an entry that starts at 2 s
        // begins to leave at 12 s and is gone at 12.5 s.
        FrameSetTimer(m_frameId, TIMER_FADE_OUT, kShowSeconds);
        break;
    case TIMER_FADE_OUT:
        // The destruction at the end of this fade is what CMatch::OnNotify waits for.
        FrameFade(m_frameId, 1, 0, kFadeOutSeconds, FRAME_FADE_DESTROY);
        break;
    default:
        break;
    }
}

void CMatchEntry::OnMeasure(void *data) {
    *static_cast<FrameMsgMeasure *>(data)->size = {kEntryWidth, kEntryHeight};
}

// The cape at the left; name (two lines at most), territory and rank line stacked beside it.
void CMatchEntry::OnSize(void *data) {
    const auto *size = static_cast<const FrameMsgSize *>(data);
    const float width = size->clientSize.x, height = size->clientSize.y;
    if (const FrameId cape = FrameGetChild(m_frameId, GM_MATCH_ENTRY_CHILD_CAPE)) {
        const Coord2f pos = {0, (height - kCapeSide) / 2}, dims = {kCapeSide, kCapeSide};
        FrameSetRect(cape, &pos, &dims);
    }
    // An entry narrower than the text's left edge gets width 0 instead of a negative one.
    const float textWidth = std::max(width - kTextLeft, 0.0f);
    // Stacks from the top edge downwards, with y growing upwards. In a panel 96 high, a name of 40
    // sits at y 56; after the gap of 4, a territory line of 16 sits at 36 and a rank line of 16 at
    // 16. A missing label takes no room.
    float top = height;
    for (u32 code : {GM_MATCH_ENTRY_CHILD_NAME, GM_MATCH_ENTRY_CHILD_TERRITORY, GM_MATCH_ENTRY_CHILD_RANK}) {
        const FrameId label = FrameGetChild(m_frameId, code);
        if (!label)
            continue;
        Coord2f dims;
        const Coord2f available = {textWidth, 0};
        FrameMeasure(&dims, label, &available);
        if (code == GM_MATCH_ENTRY_CHILD_NAME)
            dims.y = std::min(dims.y, kNameLines * FrameGetTextHeight(label));
        dims.x = std::min(dims.x, textWidth);
        top -= dims.y;
        const Coord2f pos = {kTextLeft, top};
        FrameSetRect(label, &pos, &dims);
        top -= kTextGap;
    }
}

}  // namespace

// Entries are 300 wide and 96 high, so a bigger ring needs a bigger radius. Two entries at radius
// 100 stand one above the other with 104 between them; with four, the left and right ones would
// overlap at 100 but are 100 apart at 200.
float GmMatchRadius(unsigned teamCount) {
    return teamCount > 4 ? 240.0f : teamCount >= 3 ? 200.0f : 100.0f;
}

// Shares the full circle equally, in radians: four teams give about 1.571. The zero case avoids a
// division by zero.
float GmMatchAngleStep(unsigned teamCount) {
    return teamCount ? 2 * kPi / float(teamCount) : 0.0f;
}

FrameId GmMatchShow(FrameId parentId) {
    if (MissionCliGetMap() != MISSION_MAP_GAME || !IsTeamMatch(MissionCliGetMissionType()))
        return 0;
    std::vector<u32> parties;
    MissionCliTeamEnumKeys(&parties);
    TArray<u32> keys;
    keys.SetGrowStep(kKeyGrowStep);
    for (u32 key : parties) {
        // One entry a team, whichever of its parties named it.
        if (std::find(keys.begin(), keys.end(), key) != keys.end())
            continue;
        // The server's team table: a team without a party gets no entry.
        if (!MissionCliTeamPartyFind(key, 0)) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "Match: team %u has no party", key);
            continue;
        }
        keys.Add(key);
    }
    // A single team has nobody to face. The test also guarantees the ring at least two keys, so
    // its team count assertion holds.
    if (keys.Count() <= 1)
        return 0;
    // The key list is a local, so the ring must finish reading it during creation; CMatch keeps
    // only the step and the radius.
    return FrameCreate(parentId, kMatchStyles, 0, GmMatchProc, &keys, nullptr);
}

int GmMatchProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<CMatch>::Proc(hdr, msgData, result);
}

int GmMatchEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Names the tip control as the entry's base procedure; this query is answered here, and all
    // other messages go to CMatchEntry.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTipProc;
        return 0;
    }
    return UiCtlInstance<CMatchEntry>::Proc(hdr, msgData, result);
}
