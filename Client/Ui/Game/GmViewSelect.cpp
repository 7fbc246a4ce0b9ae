// The game view's interaction after a selection: the default world action on the selected agent,
// go-to when forced, the call-out otherwise, and the hint after repeated attacks on quest missions.
#include <algorithm>

#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCoreAction.h"
#include "Client/Ui/Game/GmView.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Tested on the controlled agent, not on the selected one. While it is set, no default action is
// looked up and a selection ends in the call-out check.
constexpr u32 kAgentFlagDead = 0x10;
// Missions with team colours never show the hint.
constexpr u32 kMissionFlagTeamColors = 0x40000;
constexpr u32 kQuestMissionType1 = 7, kQuestMissionType2 = 11;
constexpr float kQuestClicksForHint = 5;
constexpr u32 kQuestHintText = 2243;
constexpr u32 kQuestHintMs = 15000;
constexpr u32 kQuestHintValue = 18;

// Rises by 1 per counted attack and falls by the time given to GmViewQuestClickDecay. Five attacks
// at once reach the limit of 5; attacks half a second apart gain 0.5 net each, so the ninth
// reaches it.
float s_questClickAccumulator;

bool HintQueueSwitchedOff() {
    return (GmViewGetVisibility(GM_VIEW_CHILD_HINT) & (1u << GM_SHOW_CUSTOMIZE)) != 0;
}

// Repeated attacks on a quest mission suggest the player is looking for something else to do.
void CountAttack() {
    const u32 type = MissionCliGetMissionType();
    if ((MissionCliGetMissionFlags() & kMissionFlagTeamColors) || (type != kQuestMissionType1 && type != kQuestMissionType2))
        return;
    s_questClickAccumulator += 1;
    if (s_questClickAccumulator < kQuestClicksForHint)
        return;
    // Cleared before the queue is checked, so a switched-off queue also restarts the count and the
    // next hint needs another full run of attacks.
    s_questClickAccumulator = 0;
    if (HintQueueSwitchedOff())
        return;
    UiMsgHint hint = {UiMsgHint::HINT_ID_BIT_CLIENT, TextEncodeId(kQuestHintText), 0, kQuestHintMs, kQuestHintValue};
    FrameBroadcastMsg(UI_MSG_HINT, &hint, nullptr);
}

void CallOutWhenAsked(u32 agent, bool singleClick) {
    if (!singleClick && GmKeyActionIsDown())
        GmCoreActionCallOut(agent);
}

// A single click only selects these.
bool SelectOnly(u32 agent) {
    if (AvGetKind(agent) != AV_KIND_CHAR)
        return false;
    const u32 allegiance = AvGetAllegiance(agent);
    return allegiance == 1 || allegiance == 2 || allegiance == 4 || allegiance == 5;
}

}  // namespace

void GmViewGameSelect(u32 agent, BOOL forceGoTo, u32 selectFlags) {
    ASSERT(!(selectFlags & UiMsgGameSelect::FLAG_NO_INTERACT));
    ASSERT((selectFlags & 3) != UiMsgGameSelect::FLAG_DBL_CLICK);
    const bool dueToClick = (selectFlags & UiMsgGameSelect::FLAG_DUE_TO_CLICK) != 0;
    const bool singleClick = (selectFlags & 3) == UiMsgGameSelect::FLAG_DUE_TO_CLICK;
    if (!AvValidate(agent) || MissionCliIsObserver())
        return;
    const u32 viewFlags = GmViewGetFlags();
    const u32 controlled = AvGetControlledAgent();
    if ((viewFlags & GM_VIEW_FLAG_ACTIONS_SUPPRESSED) || (singleClick && (viewFlags & GM_VIEW_FLAG_NO_MOUSE_ACTION)) ||
        !controlled) {
        CallOutWhenAsked(agent, singleClick);
        return;
    }
    // WORLD_ACTIONS stands for "no action". It survives when the controlled agent is dead or is
    // itself the selected one, and the selection then ends in the call-out check.
    u32 action = WORLD_ACTIONS;
    if (!(AvGetFlags(controlled) & kAgentFlagDead) && agent != controlled) {
        if (singleClick && SelectOnly(agent))
            return;
        action = GmCoreDefaultWorldAction(agent);
        // A forced go-to replaces an attack or a missing default action (WORLD_ACTIONS) alike. It
        // returns before CountAttack, so a replaced attack does not feed the quest hint. Go-to and
        // trade take the normal path below.
        if (forceGoTo && action != WORLD_ACTION_GO_TO && action != WORLD_ACTION_TRADE) {
            if (dueToClick)
                GmCamNoteWorldClick();
            GmCoreActionRun(WORLD_ACTION_GO_TO, agent, singleClick);
            return;
        }
    }
    if (action == WORLD_ACTIONS) {
        CallOutWhenAsked(agent, singleClick);
        return;
    }
    if (action == WORLD_ACTION_ATTACK)
        CountAttack();
    if (dueToClick)
        GmCamNoteWorldClick();
    GmCoreActionRun(action, agent, singleClick);
}

void GmViewQuestClickDecay(float seconds) {
    // Clamped at zero, because a negative value would make later attacks pay off the idle time
    // before they counted towards the hint.
    s_questClickAccumulator = std::max(0.0f, s_questClickAccumulator - seconds);
}

float GmViewGetQuestClickAccumulator() {
    return s_questClickAccumulator;
}
