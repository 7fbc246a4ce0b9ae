// The game view's HUD: the elements it creates and the ones the player may place and switch off.
#include <cstdint>
#include <string>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvView.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Param/Param.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlDistrict.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmAgentSelection.h"
#include "Client/Ui/Game/GmAgentStatus.h"
#include "Client/Ui/Game/GmBundle.h"
#include "Client/Ui/Game/GmDmgMonitor.h"
#include "Client/Ui/Game/GmEffect.h"
#include "Client/Ui/Game/GmLevelProgress.h"
#include "Client/Ui/Game/GmMissionProgress.h"
#include "Client/Ui/Game/GmMissionStatus.h"
#include "Client/Ui/Game/GmNotify.h"
#include "Client/Ui/Game/GmPerf.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkMonitor.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmStartMenu.h"
#include "Client/Ui/Game/GmViewDialog.h"
#include "Client/Ui/Game/GmWeaponBar.h"
#include "Client/Ui/Game/GmWindowsNotYet.h"
#include "Client/Ui/UiClock.h"
#include "Client/Ui/UiDnStat.h"
#include "Client/Ui/UiFrameQueue.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Builds the fixed elements of the game view from one table and applies the player's saved
// placement and visibility to them. GmViewCreateHud filters the rows by play mode and map, creates
// each frame and gives it its first data; the auxiliary inventory and the start menu icons follow.
// Later changes of the controlled agent arrive through GmViewHudSetAgent. GmViewApplyCustomization
// works from separate lists for players and observers, so both can arrange the same element
// differently. It has an effect only once the element exists.
constexpr u32 kNoText = 100298;
// Replaces the table's 0xE000 in explorable areas, which leaves out the 0x2000 bit.
constexpr u32 kSkillBarExplorableStyles = 0xC000;
constexpr u32 kTradeCaption = 1094;

// Frame queue kinds: the priority a queue's create parameter points to.
const u32 s_queueKind0 = 0, s_queueKind2 = 2, s_queueKind3 = 3;

// Messages the agent-bound elements take their agent with.
constexpr u32 kMsgAgent70 = 70, kMsgAgent71 = 71;

// Rows are created in this order. A row gives code, layout name, title, styles, layer, modes, rule
// and proc. Several rows share a proc and differ by styles or create parameter: StatEnergy and
// StatHealth are one proc with 0x92000 and 0xA2000.
const GmViewHudElement s_hud[] = {
    {86, u"ObserveAuto", 743, 0, 0, GM_HUD_OBSERVER, GM_HUD_ALWAYS, ObAutoProc},
    {88, u"ObservedPartiesHud", 744, 0, -3, GM_HUD_OBSERVER, GM_HUD_ALWAYS, PtObservedPartiesProc},
    {92, u"NpcDialogue1", 731, 0, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, UiFrameQueueProc},
    {93, u"NpcDialogue2", 732, 0, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, UiFrameQueueProc},
    {11, u"Bundle", 734, 0, 2, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmBundleProc},
    {13, u"Compass", 735, 0, -1, GM_HUD_PLAYER, GM_HUD_ALWAYS, CompassProc},
    {75, u"Effects", 737, 0x1000, -2, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmEffectBarProc},
    {95, u"Hint", 741, 0, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, UiFrameQueueProc},
    {79, u"LevelProgress", 739, 0, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmLevelProgressProc},
    {84, u"MissionProgress", 742, 0, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmMissionProgressProc},
    {101, u"SkillBar", 745, 0xE000, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmSkBarProc},
    {104, u"SkillWarmup", 747, 0, 1, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmSkWarmupProc},
    {103, u"SkillUpkeep", 748, 0x3000, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmEffectBarProc},
    {108, u"StatEnergy", 738, 0x92000, 1, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmAgentStatusProc},
    {109, u"StatHealth", 740, 0xA2000, 1, GM_HUD_PLAYER, GM_HUD_ALWAYS, GmAgentStatusProc},
    {112, u"BtnTrade", 39368, 0x20000, 0, GM_HUD_PLAYER, GM_HUD_ALWAYS, UiCtlBtnProc},
    {113, u"WeaponBar", 752, 0, 0, GM_HUD_PLAYER, GM_HUD_NOT_EXPLORABLE_CHAPTER_FIVE, GmWeaponBarProc},
    {94, u"Blurb", 733, 0, 0, GM_HUD_BOTH, GM_HUD_ALWAYS, UiFrameQueueProc},
    {12, u"Chat", 845, 0, 0, GM_HUD_BOTH, GM_HUD_ALWAYS, GmChatProc},
    {14, u"DamageMonitor", 51742, 0, 1, GM_HUD_BOTH, GM_HUD_ALWAYS, GmDmgMonitorProc},
    {76, u"District", 736, 0x2000, 0, GM_HUD_BOTH, GM_HUD_OUTPOST_WITH_TERRITORY, UiCtlDistrictProc},
    {77, u"DnStat", 57883, 0, 0, GM_HUD_BOTH, GM_HUD_ALWAYS, DnStatProc},
    {15, u"StClock", 78872, 0x800, 9, GM_HUD_BOTH, GM_HUD_ALWAYS, StClockProc},
    {85, u"MissionStatus", 59866, 0, 4, GM_HUD_BOTH, GM_HUD_ALWAYS, GmMissionStatusHostProc},
    {96, u"NotifyText", 51771, 0, 0, GM_HUD_BOTH, GM_HUD_ALWAYS, UiFrameQueueProc},
    {7, u"Perf", kNoText, 0, 8, GM_HUD_BOTH, GM_HUD_PERF_OPTION, GmPerfProc},
    {102, u"SkillMonitor", 746, 0, 1, GM_HUD_BOTH, GM_HUD_ALWAYS, GmSkMonitorProc},
    {110, u"StartMenuBar", 749, 0x20, 7, GM_HUD_BOTH, GM_HUD_ALWAYS, GmStartMenuBarProc},
    {111, u"Target", 750, 0, 0, GM_HUD_BOTH, GM_HUD_ALWAYS, GmAgentSelectionProc},
};

// {code, preference, always shown}.
const u32 s_playerCodes[] = {11, 12, 13, 14, 15, 76, 77, 75, 79, 84, 85, 92, 93,
                             94, 95, 96, 101, 102, 103, 104, 110, 108, 109, 111, 112, 113};
// Entry i belongs to entry i of the code list, so all three arrays must be edited together. Skill
// bar code 101 is at position 16 and therefore uses preference 20.
const u32 s_playerPrefs[] = {3, 4, 7, 8, 6, 10, 11, 12, 29, 14, 15, 0, 1, 2, 13, 17, 20, 21, 23, 24, 26, 28, 30, 31, 33, 34};
// The ones stand at positions 0, 10 and 20, which are Bundle (11), MissionStatus (85) and
// StartMenuBar (110).
const u8 s_playerAlways[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
const u32 s_observerCodes[] = {12, 14, 85, 86, 88, 102, 104, 110, 111};
// Separate numbers from the player's keep the two arrangements apart: Chat is preference 5 here
// and 4 for a player.
const u32 s_observerPrefs[] = {5, 9, 16, 18, 19, 22, 25, 27, 32};
// Only position 7, StartMenuBar, is forced; unlike a player, an observer can switch MissionStatus
// off.
const u8 s_observerAlways[] = {0, 0, 0, 0, 0, 0, 0, 1, 0};
// These catch a list of the wrong length, but not entries in the wrong order. The literal counts
// in the two records below must change along with them.
static_assert(std::size(s_playerCodes) == 26 && std::size(s_playerPrefs) == 26 && std::size(s_playerAlways) == 26);
static_assert(std::size(s_observerCodes) == 9 && std::size(s_observerPrefs) == 9 && std::size(s_observerAlways) == 9);

const GmViewCustomization s_player = {26, s_playerCodes, s_playerAlways, s_playerPrefs};
const GmViewCustomization s_observer = {9, s_observerCodes, s_observerAlways, s_observerPrefs};

// The mode is tested as a bit, so GM_HUD_BOTH rows pass for players and observers. The rule is
// looked at only after that.
bool Wanted(const GmViewHudElement &e, bool observer, bool explorable, bool outpost) {
    if (!(e.modes & (observer ? GM_HUD_OBSERVER : GM_HUD_PLAYER)))
        return false;
    switch (e.rule) {
    case GM_HUD_NOT_EXPLORABLE_CHAPTER_FIVE:
        // Both conditions must hold to drop the weapon bar; in a chapter five outpost it is still
        // created.
        return !(explorable && MissionCliIsChapterFive());
    case GM_HUD_OUTPOST_WITH_TERRITORY:
        // A negative territory means there is none to show, so the district element is left out.
        return outpost && MissionCliGetTerritory() >= 0;
    case GM_HUD_PERF_OPTION:
        return ParamGetFlag(PARAM_PERF) != 0;
    default:
        return true;
    }
}

// Each result points to static storage and stays valid after the creation call. The casts merely
// fit the untyped parameter; the data itself is const.
void *CreateParam(const GmViewHudElement &e) {
    switch (e.code) {
    case GM_VIEW_CHILD_NPC_DIALOGUE_1:
    case GM_VIEW_CHILD_NPC_DIALOGUE_2:
        return const_cast<u32 *>(&s_queueKind3);
    case GM_VIEW_CHILD_HINT:
        return const_cast<u32 *>(&s_queueKind2);
    case GM_VIEW_CHILD_BLURB:
    case GM_VIEW_CHILD_NOTIFY_TEXT:
        return const_cast<u32 *>(&s_queueKind0);
    case GM_VIEW_CHILD_TRADE: {
        // Encoded text lives in scratch storage until the next encode, so the caption is copied
        // once, at the first call, and kept for later views.
        static const std::u16string s_caption = TextEncodeId(kTradeCaption);
        return const_cast<char16_t *>(s_caption.c_str());
    }
    default:
        return nullptr;
    }
}

// Tells an element bound to the controlled agent its agent; false for the other elements.
bool TellAgent(FrameId child, u32 code, u32 agent) {
    // The agent number itself travels in the pointer argument; it is not an address and must not
    // be dereferenced.
    void *agentData = reinterpret_cast<void *>(uintptr_t(agent));
    switch (code) {
    case GM_VIEW_CHILD_EFFECTS:
    case GM_VIEW_CHILD_SKILL_UPKEEP:
    case GM_VIEW_CHILD_STAT_ENERGY:
    case GM_VIEW_CHILD_STAT_HEALTH:
        FrameSendMsg(child, kMsgAgent70, agentData, nullptr);
        return true;
    case GM_VIEW_CHILD_SKILL_BAR:
        // The skill bar takes its agent with message 71, where the other four elements use 70.
        FrameSendMsg(child, kMsgAgent71, agentData, nullptr);
        return true;
    default:
        return false;
    }
}

// What an element is told once it exists.
void Introduce(FrameId child, const GmViewHudElement &e, u32 agent) {
    // The agent-bound elements need nothing more, so the switch below deals with the rest.
    if (TellAgent(child, e.code, agent))
        return;
    switch (e.code) {
    case GM_VIEW_CHILD_DISTRICT: {
        UiDistrict current = {MissionCliGetMission(), MissionCliGetTerritory(), MissionCliGetLanguage(),
                              MissionCliGetDistrictNumber()};
        FrameSendMsg(child, UI_CTL_DISTRICT_MSG_SET_CURRENT, &current, nullptr);
        break;
    }
    case GM_VIEW_CHILD_BLURB: {
        // The blurb element is only a queue; its actual content is a GmBlurbProc frame, enqueued
        // here once per created HUD.
        UiPlacementCreate create = {0, 0, GmBlurbProc, nullptr};
        FrameSendMsg(child, UI_FRAME_QUEUE_MSG_ENQUEUE, &create, nullptr);
        break;
    }
    default:
        break;
    }
}

}  // namespace

const GmViewHudElement *GmViewGetHudTable(unsigned *count) {
    *count = unsigned(std::size(s_hud));
    return s_hud;
}

const GmViewCustomization *GmViewGetCustomization(BOOL observer) {
    return observer ? &s_observer : &s_player;
}

void GmViewHudSetAgent(FrameId viewId, u32 agent) {
    for (const GmViewHudElement &e : s_hud)
        if (const FrameId child = FrameGetChild(viewId, e.code))
            TellAgent(child, e.code, agent);
}

void GmViewCreateHud(FrameId viewId) {
    const bool observer = MissionCliIsObserver();
    const u32 map = MissionCliGetMap();
    const bool explorable = map == MISSION_MAP_GAME, outpost = map == MISSION_MAP_OUTPOST;
    // Read once, so that all elements start with the same agent.
    const u32 agent = AvGetControlledAgent();
    for (const GmViewHudElement &e : s_hud) {
        if (!Wanted(e, observer, explorable, outpost))
            continue;
        const u32 styles = e.code == GM_VIEW_CHILD_SKILL_BAR && explorable ? kSkillBarExplorableStyles : e.styles;
        const FrameId child = FrameCreate(viewId, styles, e.code, e.proc, CreateParam(e), e.layoutName);
        if (!child) {
            // One element failing does not stop the others; the rest of the HUD is still built.
            LogMsg(LOG_TYPE_ERROR, "GmView: HUD element %u was not created", e.code);
            continue;
        }
        if (e.layer)
            FrameSetLayer(child, e.layer);
        if (e.titleText != kNoText)
            FrameSetTitle(child, TextEncodeId(e.titleText));
        // Comes after layer and title, when the frame is fully set up to receive messages.
        Introduce(child, e, agent);
        // The trade button waits for a tradeable target.
        if (e.code == GM_VIEW_CHILD_TRADE)
            GmViewSetShown(viewId, e.code, FALSE, GM_SHOW_GAME);
    }
    GmViewDialogOpenHud(viewId);
    GmStartMenuCreateIcons(viewId);
}

void GmViewApplyCustomization(FrameId viewId, unsigned customizeIndex) {
    const GmViewCustomization &create = *GmViewGetCustomization(MissionCliIsObserver());
    // The index is a position in the current mode's list, not a child code: valid values are 0 to
    // 25 for a player and 0 to 8 for an observer.
    ASSERT(customizeIndex < create.codeCount);
    const u32 code = create.codes[customizeIndex];
    // A listed element need not exist. Code 104, for example, is in the observer list while the
    // HUD table creates it for players only.
    if (!FrameGetChild(viewId, code))
        return;
    PrefWindow window;
    PrefGetWindow(create.prefs[customizeIndex], &window);
    FramePlacement placement;
    PrefWindowToPlacement(&window, &placement);
    // Unlike the floating dialogs, the element keeps the saved width and height as they are.
    FrameSetPlacement(FrameGetChild(viewId, code), &placement);
    // The always-shown entry overrides a cleared visible flag, but the saved placement still
    // applies to such an element.
    const BOOL show = (window.flags & PREF_WINDOW_VISIBLE) || create.alwaysShown[customizeIndex];
    // Passes GM_SHOW_CUSTOMIZE, whereas the trade button is hidden at creation under GM_SHOW_GAME,
    // so the player's choice and the game's own are told apart.
    GmViewSetShown(viewId, code, show, GM_SHOW_CUSTOMIZE);
}
