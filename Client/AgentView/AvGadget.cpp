// The gadget view and its part of the agent views' api.
#include "Client/AgentView/AvGadget.h"

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Map.h"

using namespace IAgentView;

namespace {

// Shows gadget agents and turns what the gadget client asks of them into sequences and timed
// moments. The public functions look a view up, play a sequence and create a trigger at the time
// of its event 1; when that trigger fires, OnEvent shows dropped items, sends a projectile off or
// ends waits. A projectile passes through two triggers: a launch trigger holds it as an action,
// then Launch queues an arrival trigger on which waits are held. Definitions, names and team
// colours come through the procs table, and one list of dropped items serves all the gadgets.
constexpr u32 RENDER_LAYER = 3;
constexpr u32 ACTION_LAUNCH = 11;
constexpr u32 ACTION_WAIT = 12;
constexpr u32 EVENT_MOMENT = 1;
constexpr u32 TRIGGER_OPEN = 0;

// s_procs points here until a table is set and again after a null one, so callers test the single
// entries and never the table pointer.
const AvGadgetCliProcs NO_PROCS = {};
const AvGadgetCliProcs *s_procs = &NO_PROCS;

// {item agent, gadget agent}: items shown when their gadget opens.
std::vector<std::pair<u32, u32>> s_droppedItems;

// Action parameters are 32-bit words, so floats travel in them as raw bits: 0.5 is stored as
// 0x3F000000 and FloatOf gives 0.5 back. A plain cast would cut it to 0.
u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}
float FloatOf(u32 bits) {
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

// Answers a zeroed definition when the client has none, so callers need no failure path: model
// file 0 gives a view without a model and flags 0 fail the kind test.
AvGadgetDef GetDef(u32 defIndex) {
    AvGadgetDef def = {};
    if (!s_procs->getDef || !s_procs->getDef(defIndex, &def)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: gadget definition %u was never sent", defIndex);
        // The callback may have filled part of the record before it answered FALSE.
        def = {};
    }
    return def;
}

// The blit texture that carries a gadget's colour: slot 2, else slot 1; 0 with neither.
u32 ColorSlot(HModel model, HGrTexture *texture) {
    *texture = nullptr;
    if (!model)
        return 0;
    // Slot 2 has to be tried first: AvGadgetSetTeam takes an answer of 2 as the place where a cape
    // can be drawn. A texture found here comes with a handle that the caller closes.
    for (u32 slot : {2u, 1u}) {
        ModelGetTexture(model, slot, texture, nullptr);
        if (*texture)
            return slot;
    }
    return 0;
}

// Adjusts the texture as it stands, so the gadget callers restore the blit texture first;
// otherwise each new colour would be laid over the last one.
void Tint(HGrTexture texture, u32 color) {
    const ItemColor *record = ConstColorGetRecord(color);
    GrTextureAdjustColor(texture, record->offset, record->multiplier, record->hue, record->saturation,
                         record->lightness);
}

// Each action is on two lists at once, the view's m_actions and the list of the trigger that runs
// it. Triggers in m_triggers can be found by FirstTrigger and are ended by FlushActions and the
// destructor; some functions create triggers for the agent without putting them there.
class AvGadget : public AvAgent {
public:
    AvGadget(u32 agentId, u32 defIndex);
    ~AvGadget() override;

    BOOL GetSelectRing(BOOL isTarget, AvSelectRing *out) override;
    void GetLabels(AvLabel *primary, AvLabel *secondary) override;
    void FlushActions() override;
    u32 Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) override;
    BOOL MatchesKind(u32 kindMask, float *priority) override;
    void OnEvent(const void *trigger) override;

    // A gadget action on the trigger that runs it; the trigger need not be in m_triggers.
    ActionChar *QueueAction(CTrigger *trigger, u32 code);
    CTrigger *FirstTrigger(u32 kind);
    void Launch(CTrigger *trigger);
    void Arrive(CTrigger *trigger);
    void OnOpenMoment();

    TList<ActionChar> m_actions{LINK_OFFSET(ActionChar, queueLink)};
    u32 m_defIndex;
    u32 m_defFlags;
    TList<CTrigger> m_triggers{LINK_OFFSET(CTrigger, ownerLink)};
};

// Reads the definition once and keeps its flags for MatchesKind, so a definition that changes
// later does not alter whether this view can be targeted.
AvGadget::AvGadget(u32 agentId, u32 defIndex) : AvAgent(agentId, AV_KIND_GADGET), m_defIndex(defIndex) {
    const AvGadgetDef def = GetDef(defIndex);
    m_defFlags = def.flags;
    // A definition without a usable file gives a view without a model: it still takes part in
    // the gadget's messages.
    if (!def.modelFileId || def.modelFileId > FILE_MAX_PATH_ID) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: gadget %u of definition %u has no model file", agentId, defIndex);
    } else {
        char16_t path[3];
        FileMakeArchivePath(def.modelFileId, path);
        HModel model = ModelCreate(path, &m_position, 0, nullptr);
        SetModel(model);
        ModelSetRenderLayer(model, RENDER_LAYER);
        // From here on the view reaches the model through m_model, which SetModel has set; the
        // local handle is no longer needed.
        HandleClose(model);
    }
    // The definition holds a percentage: 150 becomes a scale of 1.5, and 100 needs no call.
    if (def.scalePercent != 100)
        SetScale((float)def.scalePercent * 0.01f, TRUE);
    // A new gadget starts out closed. The 7 is the same flag value that AvGadgetClose works out
    // for a state word of 0, 4 + 3.
    if (m_model)
        ModelPlaySequence(m_model, AV_GADGET_SEQ_CLOSED, 7);
}

AvGadget::~AvGadget() {
    // A gadget that goes before it opens lets its dropped items appear; none are left out of
    // sight until the map ends.
    OnOpenMoment();
    // This loop and the next take the head until the list is empty, so they rely on ActionCharFree
    // and TriggerCancel removing what they are given from the view's lists.
    while (ActionChar *action = m_actions.Head())
        ActionCharFree(action);
    while (CTrigger *trigger = m_triggers.Head())
        TriggerCancel(trigger);
}

// Accepts any gadget. A target's ring has the same green as the others and differs in the top
// byte, FF instead of 60.
BOOL AvGadget::GetSelectRing(BOOL isTarget, AvSelectRing *out) {
    out->kind = 1;
    out->color = isTarget ? 0xFF00FF00 : 0x6000FF00;
    return TRUE;
}

// Either pointer may be null when the caller wants one label. The secondary label is emptied, so
// nothing stale is left in it.
void AvGadget::GetLabels(AvLabel *primary, AvLabel *secondary) {
    const char16_t *name = s_procs->getName ? s_procs->getName(m_agentId) : nullptr;
    if (primary)
        *primary = {name, 0, 0xFFFFFF00, 0xC0FFFF00, 0};
    if (secondary)
        *secondary = {};
}

void AvGadget::FlushActions() {
    // Firing a trigger can add new ones: Launch appends an arrival. The tail is noted beforehand
    // so that the loop ends with the triggers that were waiting at the start. With one launch
    // trigger, the loop fires it and stops, and the arrival it added is cancelled by the last loop
    // below.
    const CTrigger *last = m_triggers.Tail();
    while (CTrigger *trigger = m_triggers.Head()) {
        // Compared before the trigger is fired or cancelled, since it may no longer exist
        // afterwards.
        const bool wasLast = trigger == last;
        // The kind is checked against the table's size before it is used as an index; a kind
        // outside the table is cancelled.
        if (!trigger->fired && trigger->kind < AV_TRIGGER_KINDS && AV_TRIGGER_KIND_TABLE[trigger->kind].fireOnFlush)
            TriggerFireNow(trigger);
        else
            TriggerCancel(trigger);
        if (wasLast)
            break;
    }
    while (ActionChar *action = m_actions.Head())
        ActionCharFree(action);
    while (CTrigger *trigger = m_triggers.Head())
        TriggerCancel(trigger);
}

u32 AvGadget::Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) {
    // The fade advances even when the view is culled or has no model, so that its opacity is right
    // when it comes back into sight.
    UpdateFade();
    if (culled || !m_opacity || !m_model)
        return 0;
    const u32 added = AvUtilCollectModel(m_model, elapsed, models);
    m_avFlags |= AV_FLAG_DRAWN;
    return added;
}

BOOL AvGadget::MatchesKind(u32 kindMask, float *priority) {
    *priority = 0;
    // The definition needs at least one of the two bits in 6, so flags of 2 or 4 will do and flags
    // of 1 will not. The untargetable flag overrides them.
    return (kindMask & AV_KIND_GADGET) && (m_defFlags & AV_GADGET_DEF_TARGETABLE) &&
           !(m_avFlags & AV_GADGET_FLAG_UNTARGETABLE);
}

// Stamps the action with the current clock and leaves its parameters to the caller, which has to
// fill p before the trigger runs.
ActionChar *AvGadget::QueueAction(CTrigger *trigger, u32 code) {
    ActionChar *action = ActionCharAlloc();
    action->code = code;
    action->agentId = m_agentId;
    action->time = AvProjGetClock();
    m_actions.InsertTail(action);
    trigger->actions.InsertTail(action);
    return action;
}

// Finds the oldest trigger of the kind that has not fired, so new work joins the moment that comes
// first. Triggers created outside m_triggers are not found.
CTrigger *AvGadget::FirstTrigger(u32 kind) {
    for (CTrigger *trigger = m_triggers.Head(); trigger; trigger = m_triggers.Next(trigger))
        if (trigger->kind == kind && !trigger->fired)
            return trigger;
    return nullptr;
}

// The launch moment: the projectile flies from the launch point to the ground at the target.
void AvGadget::Launch(CTrigger *trigger) {
    // A launch trigger may fire with nothing queued on it; then no projectile flies and no arrival
    // is set up.
    const ActionChar *action = trigger->actions.Head();
    if (!action)
        return;
    // The words are read in the order AvGadgetQueueProjectile packed them: flight time in 1,
    // effect in 2, x and y in 3 and 4, plane in 5.
    const float flight = FloatOf(action->p[1]);
    const u32 file = AvEffectNormalFile(action->p[2]);
    Coord3f start;
    GetAttachPoint(AV_GADGET_POINT_LAUNCH, &start);
    const AgentPoint target = {FloatOf(action->p[3]), FloatOf(action->p[4]), action->p[5], nullptr};
    // The target comes without a height, so the end point takes the ground's altitude there, or 0
    // when no map is created.
    const float end[3] = {target.x, target.y, MapIsCreated() ? MapGetAltitude(&target, 5.0f) : 0.0f};
    const float from[3] = {start.x, start.y, start.z};
    if (file && file <= FILE_MAX_PATH_ID) {
        char16_t path[3];
        FileMakeArchivePath(file, path);
        ProjCreate(path, from, end, flight, 0);
    }
    // Queued even when no projectile file was usable, so that the arrival still happens after the
    // flight time. Being in m_triggers, it can be found by AvGadgetWaitProjectile, which hangs its
    // waits on it.
    m_triggers.InsertTail(TriggerCreate(AV_TRIGGER_PROJECTILE_ARRIVAL, flight, 0, 0, m_agentId));
    // One projectile per launch moment; others queued on it are dropped now rather than held
    // until the gadget goes.
    while (ActionChar *held = trigger->actions.Head())
        ActionCharFree(held);
}

// Every wait held on the arrival ends, so that no wait of the world view is left blocking it.
void AvGadget::Arrive(CTrigger *trigger) {
    while (ActionChar *action = trigger->actions.Head()) {
        // p[0] is the projectile id that AvGadgetWaitProjectile stored both here and in the world
        // view's wait.
        AvCharReleaseWorldProjectileWait(action->p[0]);
        ActionCharFree(action);
    }
}

// Shows the items noted for this gadget and forgets them, so a second call, as from the destructor
// after an opening, finds nothing left to show.
void AvGadget::OnOpenMoment() {
    for (size_t i = 0; i < s_droppedItems.size();) {
        if (s_droppedItems[i].second != m_agentId) {
            ++i;
            continue;
        }
        const u32 item = s_droppedItems[i].first;
        // The index stays put because the next pair moves into this place. For gadget 9 and the
        // pairs {5,9}, {6,8}, {7,9}, the first is erased at 0, {6,8} is stepped over and {7,9} is
        // erased at 1.
        s_droppedItems.erase(s_droppedItems.begin() + (std::ptrdiff_t)i);
        // The item's own view may have gone while it waited; its pair is dropped all the same.
        if (ManagerFindItem(item))
            AvItemShow(item, TRUE);
    }
}

void AvGadget::OnEvent(const void *event) {
    CTrigger *trigger = (CTrigger *)event;
    switch (trigger->kind) {
    case AV_TRIGGER_GADGET_LAUNCH:
        Launch(trigger);
        break;
    case AV_TRIGGER_PROJECTILE_ARRIVAL:
        Arrive(trigger);
        break;
    case TRIGGER_OPEN:
        // An open trigger carries its sequence in param0, and no other sequence counts as the
        // gadget's opening.
        if (trigger->param0 == AV_GADGET_SEQ_OPEN)
            OnOpenMoment();
        break;
    default:
        break;
    }
}

// Calls from the gadget client about an agent without a gadget view are logged and ignored: the
// client and the views may disagree for a moment while a map changes.
AvGadget *Find(u32 agentId, const char *what) {
    // Tools and tests make gadget-kind test views of their own.
    AvGadget *view = dynamic_cast<AvGadget *>(ManagerFindGadget(agentId));
    // Callers that pass no description get a quiet null: the launch and projectile functions do
    // so.
    if (!view && what)
        LogMsg(LOG_TYPE_ERROR, "AgentView: %s for agent %u without a gadget view ignored", what, agentId);
    return view;
}

// The time of the sequence's moment; 0 when it has none.
float MomentOf(HModel model, int index) {
    // A sequence without the event yields a time that is not finite, which must not reach
    // TriggerCreate as a delay.
    const float t = AvSeqGetEventTime(model, index, EVENT_MOMENT);
    return std::isfinite(t) ? t : 0.0f;
}

}  // namespace

// The table is kept by pointer and not copied, so it has to stay alive until another one, or null,
// is set.
void AvSetGadgetCliProcs(const AvGadgetCliProcs *procs) {
    s_procs = procs ? procs : &NO_PROCS;
}

const char16_t *AvGetGadgetName(u32 agentId) {
    return s_procs->getName ? s_procs->getName(agentId) : nullptr;
}

// Refuses an agent that has a view of any kind, not just a gadget view. The new view is handed to
// the manager, and AvRemoveGadgetView removes it through the manager too.
AvAgent *AvCreateGadgetView(u32 agentId, u32 defIndex) {
    AvRecord(__func__, agentId, defIndex);
    if (!AvIsInitialized() || !agentId || agentId >= AGENT_ID_LIMIT || ManagerFindAgent(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: no gadget view for agent %u (outside a map, or it has a view)", agentId);
        return nullptr;
    }
    return ManagerAddView(new AvGadget(agentId, defIndex));
}

void AvRemoveGadgetView(u32 agentId) {
    AvRecord(__func__, agentId);
    if (AvAgent *view = ManagerFindGadget(agentId))
        ManagerRemoveView(view);
}

void AvGadgetOpen(u32 agentId, u32 state) {
    AvRecord(__func__, agentId, AvRecordNs::Hex{state});
    AvGadget *view = Find(agentId, "gadget open");
    if (!view)
        return;
    float t = 0;
    const int index = view->m_model ? AvSeqFindIndex(view->m_model, AV_GADGET_SEQ_OPEN, 0) : -1;
    if (index >= 0) {
        // Clear bits in the state add flags: state 0 gives 4 + 3 = 7, 0x8 gives 3, 0x2 gives 4 and
        // 0xA gives 0.
        const u32 flags = (state & 0x8 ? 0 : 4) + (state & 0x2 ? 0 : 3);
        ModelPlaySequenceIndex(view->m_model, (u32)index, flags);
        t = MomentOf(view->m_model, index);
    }
    // Created even without a model or an open sequence, then with delay 0, because dropped items
    // wait for this moment. It is not put in m_triggers, so FlushActions does not reach it.
    TriggerCreate(TRIGGER_OPEN, t, AV_GADGET_SEQ_OPEN, 0, agentId);
    view->m_avFlags |= AV_GADGET_FLAG_OPEN;
}

void AvGadgetClose(u32 agentId, u32 state) {
    AvRecord(__func__, agentId, AvRecordNs::Hex{state});
    AvGadget *view = Find(agentId, "gadget close");
    if (!view)
        return;
    int index = -1;
    if (view->m_model) {
        index = AvSeqFindIndex(view->m_model, AV_GADGET_SEQ_CLOSED, 0);
        // A model without a closed sequence falls back to sequence id 0. If that is missing too,
        // no sequence is played, but the open flag is still cleared.
        if (index < 0)
            index = AvSeqFindIndex(view->m_model, 0, 0);
    }
    if (index >= 0)
        ModelPlaySequenceIndex(view->m_model, (u32)index, (state & 0x8 ? 0 : 4) + (state & 0x4 ? 0 : 3));
    view->m_avFlags &= ~AV_GADGET_FLAG_OPEN;
}

// Plays the launch sequence and sets its moment. The trigger goes into m_triggers so that
// projectiles queued before it fires join it; without a model it is due at once.
void AvGadgetLaunch(u32 agentId) {
    AvRecord(__func__, agentId);
    AvGadget *view = Find(agentId, nullptr);
    if (!view)
        return;
    float t = 0;
    if (view->m_model) {
        int index = AvSeqFindIndex(view->m_model, AV_GADGET_SEQ_LAUNCH, 0);
        if (index < 0) {
            LogMsg(LOG_TYPE_ERROR, "Gadget lacks launch animation");
            // The model's first sequence stands in, and its event 1, if it has one, times the
            // launch.
            index = 0;
        }
        ModelPlaySequenceIndex(view->m_model, (u32)index, 4);
        // Does the same as MomentOf, but a missing event is logged here before the time becomes 0.
        t = AvSeqGetEventTime(view->m_model, index, EVENT_MOMENT);
        if (!std::isfinite(t)) {
            LogMsg(LOG_TYPE_ERROR, "Gadget launch animation lacks execute trigger");
            t = 0;
        }
    }
    view->m_triggers.InsertTail(TriggerCreate(AV_TRIGGER_GADGET_LAUNCH, t, 0, 0, agentId));
}

void AvGadgetQueueProjectile(u32 agentId, const AgentPoint *target, float flightTime, u32 effectId,
                             u32 projectileId) {
    AvRecord(__func__, agentId, target, flightTime, effectId, projectileId);
    AvGadget *view = Find(agentId, nullptr);
    if (!view || !target)
        return;
    // Checked before anything is queued: these values are packed as raw bits and would otherwise
    // come out as a trigger delay and a map position in Launch.
    if (!std::isfinite(target->x) || !std::isfinite(target->y) || !std::isfinite(flightTime) || flightTime < 0) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: gadget %u projectile with a bad target or flight time refused", agentId);
        return;
    }
    // Joins a launch that is still pending. Without one, a trigger with no delay sends the
    // projectile off by itself; that trigger is not in m_triggers, so the next projectile does not
    // join it.
    CTrigger *trigger = view->FirstTrigger(AV_TRIGGER_GADGET_LAUNCH);
    if (!trigger)
        trigger = TriggerCreate(AV_TRIGGER_GADGET_LAUNCH, 0, 0, 0, agentId);
    ActionChar *action = view->QueueAction(trigger, ACTION_LAUNCH);
    // Launch reads these words by position, so the order must change in both places together.
    const u32 p[6] = {projectileId, Bits(flightTime), effectId, Bits(target->x), Bits(target->y), target->plane};
    memcpy(action->p, p, sizeof(p));
}

// Puts down two actions with the same projectile id: one in the world view's queue, which holds
// that queue up, and one on the gadget's arrival trigger, which releases it through Arrive.
void AvGadgetWaitProjectile(u32 agentId, u32 projectileId, u32 value) {
    AvRecord(__func__, agentId, projectileId, value);
    AvGadget *view = Find(agentId, nullptr);
    AvCharQueue *world = AvCharWorldQueue();
    if (!view || !world)
        return;
    // An arrival exists once Launch has run. A wait that finds none gets a trigger with no delay,
    // so it ends promptly instead of blocking the world view.
    CTrigger *trigger = view->FirstTrigger(AV_TRIGGER_PROJECTILE_ARRIVAL);
    if (!trigger)
        trigger = TriggerCreate(AV_TRIGGER_PROJECTILE_ARRIVAL, 0, 0, 0, agentId);
    view->QueueAction(trigger, ACTION_WAIT)->p[0] = projectileId;
    ActionChar *wait = AvCharQueueAction(world, AV_ACTION_PROJECTILE_WAIT);
    wait->p[0] = projectileId;
    wait->p[1] = value;
    // The world view's wait is linkable for nobody: later effects stay unlinked.
    AvCharSetLastLinkable(AV_ACTION_PROJECTILE_WAIT, 0);
}

void AvGadgetSetColor(u32 agentId, u32 color) {
    AvRecord(__func__, agentId, color);
    AvGadget *view = Find(agentId, "gadget colour");
    if (!view)
        return;
    HGrTexture texture;
    const u32 slot = ColorSlot(view->m_model, &texture);
    if (!slot)
        return;
    // Starting from the model's own texture keeps colours from adding up, and for colour 0 this
    // step is the whole job.
    ModelRestoreBlitTexture(view->m_model, slot);
    if (color)
        Tint(texture, color);
    HandleClose(texture);
}

// Draws the guild cape where the model has slot 2, and otherwise applies the team's plain colour.
// A team without a party changes nothing.
void AvGadgetSetTeam(u32 agentId, u32 teamToken) {
    AvRecord(__func__, agentId, AvRecordNs::Hex{teamToken});
    AvGadget *view = Find(agentId, "gadget team");
    if (!view)
        return;
    u32 color = 0;
    const CompositeTabard *cape = nullptr;
    if (!s_procs->teamGetColors || !s_procs->teamGetColors(teamToken, &color, &cape)) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: gadget %u of team 0x%x that has no party; colours kept", agentId, teamToken);
        return;
    }
    HGrTexture texture;
    if (ColorSlot(view->m_model, &texture) != 2) {
        // AvGadgetSetColor looks the texture up again for itself, so this handle is closed first.
        // With no slot at all the texture is null and that call does nothing more.
        if (texture)
            HandleClose(texture);
        AvGadgetSetColor(agentId, color);
        return;
    }
    // With neither cape nor colour, the model's own texture is what remains.
    ModelRestoreBlitTexture(view->m_model, 2);
    if (cape)
        CompositeBlitTeamColors(texture, 0, cape, color);
    else if (color)
        Tint(texture, color);
    HandleClose(texture);
}

void AvGadgetSetUntargetable(u32 agentId, BOOL on) {
    AvRecord(__func__, agentId, on);
    AvGadget *view = Find(agentId, "gadget untargetable");
    if (!view)
        return;
    if (on) {
        view->m_avFlags |= AV_GADGET_FLAG_UNTARGETABLE;
        // The flag affects later kind tests; a selection already made has to be taken away here.
        // Turning the flag off does not bring the selection back.
        view->SetTarget(FALSE);
        view->SetAutoTarget(FALSE);
    } else {
        view->m_avFlags &= ~AV_GADGET_FLAG_UNTARGETABLE;
    }
}

u32 AvGetGadgetValue(u32 agentId) {
    AvGadget *view = Find(agentId, "gadget value");
    // Asks the client again instead of using m_defFlags, so the answer follows a definition that
    // was sent anew.
    return view ? GetDef(view->m_defIndex).flags : 0;
}

// The pair stays until the gadget's next open moment or its removal, whichever is first. An item
// noted after an opening therefore waits for the following one.
void AvGadgetNoteDroppedItem(u32 itemAgent, u32 gadgetAgent) {
    s_droppedItems.emplace_back(itemAgent, gadgetAgent);
}

u32 AvGadgetDroppedItemCount() {
    return (u32)s_droppedItems.size();
}

// Forgets the waiting items without showing them.
void AvGadgetShutdown() {
    s_droppedItems.clear();
    s_droppedItems.shrink_to_fit();
}
