// The item view and its part of the agent views' api.
#include "Client/AgentView/AvItem.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvChar.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvInt.h"
#include "Client/AgentView/AvRecord.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Const/Const.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/TextCoded.h"

using namespace IAgentView;

namespace {

// Shows items lying in the world as agent views and handles their drop, reservation and pickup.
// AvItemDropped puts an agent id on a waiting list, and a view built for that id stays undrawn
// until AvItemShow; any other view appears at once. An optional drop effect carries the item's
// model first, and a trigger at its end brings the glow and the sound. AvItemViewSetOwner pairs a
// view with its taker, which shields it from AvItemViewRemove until AvItemPickupComplete removes
// it. The two static lists tie these calls together, so AvItemDropped must come before
// AvCreateItemView to hold a view back.
constexpr u32 ITEM_FLAG_NO_NEAR_LABEL = 0x8;
constexpr u32 ITEM_FLAG_NO_GLOW = 0x2000;
constexpr u32 AGENT_DEF_CHAR = 1;
constexpr u32 LABEL_GREY = 0xFF808080;
constexpr u32 TEXT_SEPARATOR = 2;
constexpr u32 TEXT_RESERVED_FOR = 2502;
constexpr float PICK_RADIUS_SCALE = 1.5f;
constexpr float PICK_HEIGHT_MIN = 25.0f;

// Item types with sounds of their own: {types}, drop, pickup.
struct TypeSounds {
    // An initializer_list does not own its values. It works here because TYPE_SOUNDS has static
    // storage, which keeps the arrays behind its lists alive just as long.
    std::initializer_list<u32> types;
    u32 drop;
    u32 pickup;
};
const TypeSounds TYPE_SOUNDS[] = {
    {{0, 19}, 91602, 91603},          {{2, 15, 16, 24}, 91612, 91613}, {{4, 13, 27, 32}, 91617, 91618},
    {{5, 26}, 91626, 91627},          {{7}, 91604, 91605},             {{10}, 91619, 91620},
    {{20}, 91606, 91611},
};
constexpr u32 DEFAULT_DROP = 91607;
constexpr u32 DEFAULT_PICKUP = 91614;

// Only these types are drawn during a cinematic.
bool DrawnInCinematic(u32 type) {
    return type == 6 || type == 21;
}

// Items waiting for their dropper, and {item, owner} pairs waiting for the owner's pickup.
std::vector<u32> s_pendingDrops;
// An item is in at most one pair, since AV_ITEM_FLAG_PICKUP is set with the entry and blocks a
// second one. One owner may stand in several pairs.
std::vector<std::pair<u32, u32>> s_pickups;

// The caller owns the returned handle and closes it.
HModel CreateFileModel(u32 fileId, const Coord3f *position) {
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    return ModelCreate(path, position, 0, nullptr);
}

// The handle is closed right away, so nothing here can stop or move the sound later. The call is
// recorded even when no sound starts.
void PlayFile(u32 agentId, u32 fileId, const Coord3f *position) {
    AvRecord("AvItemPlaySound", agentId, fileId);
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    if (HSound sound = AvSoundPlayFile(path, position, FALSE))
        HandleClose(sound);
}

// Nulling the pointer makes a second call harmless and lets the callers test it for "no model".
void CloseModel(HModel *model) {
    if (*model)
        HandleClose(*model);
    *model = nullptr;
}

// Two flags carry the view's state: AV_ITEM_FLAG_READY lets it be drawn, AV_ITEM_FLAG_PICKUP marks
// it as being taken, which stops its updates and hides it from kind searches.
class AvItem : public AvAgent {
public:
    AvItem(u32 agentId, u32 itemId);
    ~AvItem() override;

    BOOL GetSelectRing(BOOL isTarget, AvSelectRing *out) override;
    void GetLabels(AvLabel *primary, AvLabel *secondary) override;
    void Update(float elapsed) override;
    BOOL IntersectRay(const Coord3f *origin, const Coord3f *direction, float *distance) override;
    u32 Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) override;
    BOOL MatchesKind(u32 kindMask, float *priority) override;
    void OnEvent(const void *trigger) override;

    void LoadModel();
    void Appear();
    void Show(BOOL withDrop);
    void RefreshLabelFlag();
    u32 Type() const { return ItemCliGetType(m_itemId); }

    // Agent the item is kept for; 0 means anyone.
    u32 m_reservedFor = 0;
    u32 m_itemId;
    // Set only while the drop effect runs; Collect then draws it in place of the item's own model.
    HModel m_dropModel = nullptr;
    HModel m_glowModel = nullptr;
};

// The model is loaded even for a waiting item, so Show has it at hand. A waiting id is used up
// here: the view stays without AV_ITEM_FLAG_READY, and a later view of the same agent is not held
// back.
AvItem::AvItem(u32 agentId, u32 itemId) : AvAgent(agentId, AV_KIND_ITEM), m_itemId(itemId) {
    LoadModel();
    const auto pending = std::find(s_pendingDrops.begin(), s_pendingDrops.end(), agentId);
    if (pending != s_pendingDrops.end()) {
        s_pendingDrops.erase(pending);
        return;
    }
    m_avFlags |= AV_ITEM_FLAG_READY;
    Appear();
}

// A view can go in mid-pickup, for instance when AvCreateItemView replaces it. Its pair must go
// too, or the owner's pickup would later act on a new view with the same agent id.
AvItem::~AvItem() {
    if (m_avFlags & AV_ITEM_FLAG_PICKUP)
        std::erase_if(s_pickups, [this](const std::pair<u32, u32> &p) { return p.first == m_agentId; });
    CloseModel(&m_glowModel);
    CloseModel(&m_dropModel);
}

// The item's data decides the model: a composite item's, or its file's with the dye applied.
void AvItem::LoadModel() {
    const ItemCliData *data = m_itemId ? ItemCliGetData(m_itemId) : nullptr;
    if (!data) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: item view %u of unknown item %u has no model", m_agentId, m_itemId);
        return;
    }
    HModel model = nullptr;
    if (data->flags & ITEM_FLAG_COMPOSITE) {
        model = CompositeCreateItemModel(m_itemId, &m_position);
    } else if (data->fileId && data->fileId <= FILE_MAX_PATH_ID) {
        model = CreateFileModel(data->fileId, &m_position);
        // The type word is packed: dye in the upper 16 bits, a second colour input in bits 8 to
        // 15. For 0x00051203 the dye is 5 and the other value 0x12, that is 18.
        const u32 dye = data->typeWord >> 16;
        if (!ConstItemColorIsDefault(dye, data->flags)) {
            HGrTexture texture = nullptr;
            ModelGetTexture(model, 1, &texture, nullptr);
            if (texture) {
                ItemColor color;
                ConstItemColorCompute(dye, data->flags, (int)((data->typeWord >> 8) & 0xFF), &color);
                GrTextureAdjustColor(texture, color.offset, color.multiplier, color.hue, color.saturation,
                                     color.lightness);
                HandleClose(texture);
            }
        }
    }
    // Reached with no model when the file id is 0 or above FILE_MAX_PATH_ID, or when creation
    // failed. The view itself lives on without a new model.
    if (!model) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: item %u has no model file", m_itemId);
        return;
    }
    SetModel(model);
    // Only the local handle is given up; from here on the view works through m_model.
    HandleClose(model);
    ModelPlaySequence(m_model, AV_ITEM_SEQ_REST, 3);
    const Coord3f forward = {m_direction[0], m_direction[1], 0};
    ModelSetPositionForward(m_model, &m_position, &forward);
}

// Final step of becoming visible, reached from the constructor, from Show without a drop effect,
// or from OnEvent after one. An existing glow is kept, and an item without data still gets one.
void AvItem::Appear() {
    const ItemCliData *data = ItemCliGetData(m_itemId);
    if (!m_glowModel && !(data && (data->flags & ITEM_FLAG_NO_GLOW)))
        m_glowModel = CreateFileModel(AV_ITEM_GLOW_FILE, &m_position);
    u32 drop, pickup;
    AvItemTypeSounds(Type(), &drop, &pickup);
    PlayFile(m_agentId, drop, &m_position);
    RefreshLabelFlag();
}

// Ready is set before the effect starts, because Collect would otherwise skip the drop model as
// well.
void AvItem::Show(BOOL withDrop) {
    m_avFlags |= AV_ITEM_FLAG_READY;
    if (withDrop && !m_dropModel) {
        m_dropModel = CreateFileModel(AV_ITEM_DROP_FILE, &m_position);
        const int index = AvSeqFindIndex(m_dropModel, 0, 0);
        // Without the sequence there is no length to time the trigger by, so the effect is dropped
        // and the item appears at once.
        if (index >= 0) {
            if (m_model)
                ModelLink(m_dropModel, AV_ITEM_POINT_DROP, m_model, 0);
            // The glow and the sound wait for the drop's end.
            TriggerCreate(AV_TRIGGER_ITEM_DROPPED, AvSeqGetLength(m_dropModel, index), 0, 0, m_agentId);
            return;
        }
        CloseModel(&m_dropModel);
    }
    Appear();
}

// The result depends on the controlled agent: an item reserved for agent 7 has its near label
// suppressed while agent 9 is controlled, but not while 7 is. It must therefore run again when
// either changes.
void AvItem::RefreshLabelFlag() {
    const ItemCliData *data = ItemCliValidate(m_itemId) ? ItemCliGetData(m_itemId) : nullptr;
    const BOOL suppress = (data && (data->flags & ITEM_FLAG_NO_NEAR_LABEL)) ||
                          (m_reservedFor && m_reservedFor != ManagerGetControlledAgent());
    SetFlags(AV_FLAG_NO_NEAR_LABEL, suppress);
}

BOOL AvItem::GetSelectRing(BOOL isTarget, AvSelectRing *out) {
    out->kind = 1;
    out->color = isTarget ? 0xFF00FF00 : 0x6000FF00;
    return TRUE;
}

// Either pointer may be null. Both labels are cleared first, so an invalid item leaves them empty.
// A reservation for an agent that is no longer valid counts as free.
void AvItem::GetLabels(AvLabel *primary, AvLabel *secondary) {
    if (primary)
        *primary = {};
    if (secondary)
        *secondary = {};
    if (!ItemCliValidate(m_itemId))
        return;
    const BOOL reserved = m_reservedFor && AgentIsValid(m_reservedFor);
    const BOOL free = !reserved || m_reservedFor == ManagerGetControlledAgent();
    if (primary) {
        const u32 color = free ? 0 : LABEL_GREY;
        *primary = {ItemCliGetDisplayName(m_itemId, free ? 255 : 254, 0), 1, color, color, 0};
    }
    if (!secondary)
        return;
    const char16_t *text = ItemCliGetName(m_itemId, 255, 0);
    // Asking for the secondary label also has a side effect: a reservation whose agent is gone is
    // cleared for good.
    if (m_reservedFor && !reserved) {
        m_reservedFor = 0;
    } else if (reserved) {
        u32 def = 0;
        void *object = nullptr;
        const AvCharCliProcs *procs = AvGetCharCliProcs();
        const char16_t *name = procs->agentGetName ? procs->agentGetName(m_reservedFor) : nullptr;
        // The note is added only for a character with a name; other holders leave the plain item
        // name. Without an item name the note stands alone.
        if (name && AgentGetDef(m_reservedFor, &def, &object) && def == AGENT_DEF_CHAR)
            text = text ? TextConcat(TextConcatId(text, TEXT_SEPARATOR), TEXT_RESERVED_FOR, TEXT_PARAM_CODED_1, name, 0)
                        : TextEncode(TEXT_RESERVED_FOR, TEXT_PARAM_CODED_1, name, 0);
    }
    secondary->text = text;
}

// An item being picked up stays where it lies.
void AvItem::Update(float elapsed) {
    if (!(m_avFlags & AV_ITEM_FLAG_PICKUP))
        AvAgent::Update(elapsed);
}

BOOL AvItem::IntersectRay(const Coord3f *origin, const Coord3f *direction, float *distance) {
    if (!m_opacity)
        return FALSE;
    // Small items get a larger target. With z growing downward the cylinder reaches up from the
    // item's position: height 10 becomes 25, so at z 100 it spans 75 to 100, and a radius of 20
    // becomes 30.
    const float height = std::max(Height(), PICK_HEIGHT_MIN);
    const float cylinder[5] = {m_position.x, m_position.y, Radius() * PICK_RADIUS_SCALE, m_position.z - height,
                               m_position.z};
    return AvUtilRayCylinder(cylinder, origin, direction, distance);
}

u32 AvItem::Collect(BOOL culled, float elapsed, TArray<HGrModel> *models) {
    if (culled)
        return 0;
    if ((AvManagerGetFlags() & AV_MANAGER_CINEMATIC) && !DrawnInCinematic(Type()))
        return 0;
    // The fade must be brought up to date before the opacity test below. Culled views and those
    // hidden by a cinematic return earlier and skip it.
    UpdateFade();
    if (!(m_avFlags & AV_ITEM_FLAG_READY) || !m_opacity)
        return 0;
    u32 added = 0;
    if (HModel shown = m_dropModel ? m_dropModel : m_model)
        added += AvUtilCollectModel(shown, elapsed, models);
    if (m_glowModel)
        added += AvUtilCollectModel(m_glowModel, elapsed, models);
    m_avFlags |= AV_FLAG_DRAWN;
    return added;
}

BOOL AvItem::MatchesKind(u32 kindMask, float *priority) {
    *priority = 0;
    if (!(kindMask & AV_KIND_ITEM) || (m_avFlags & AV_ITEM_FLAG_PICKUP))
        return FALSE;
    // Only a search with AV_KIND_ITEM_FREE leaves out items reserved for another valid agent; a
    // plain item search still finds them.
    if ((kindMask & AV_KIND_ITEM_FREE) && m_reservedFor && AgentIsValid(m_reservedFor) &&
        m_reservedFor != ManagerGetControlledAgent())
        return FALSE;
    return TRUE;
}

// End of the drop effect started in Show. The item's model is unlinked before the effect closes,
// and with m_dropModel null again Collect goes back to drawing the item itself.
void AvItem::OnEvent(const void *event) {
    const CTrigger *trigger = (const CTrigger *)event;
    if (trigger->kind != AV_TRIGGER_ITEM_DROPPED || !m_dropModel)
        return;
    if (m_model)
        ModelUnlink(m_dropModel, AV_ITEM_POINT_DROP, m_model);
    CloseModel(&m_dropModel);
    Appear();
}

// Null when there is no item view for the agent, so callers test the result.
AvItem *Find(u32 agentId) {
    return dynamic_cast<AvItem *>(ManagerFindItem(agentId));
}

}  // namespace

// Both outputs are always written. Type 15 gives 91612 and 91613; type 1 is in no entry and keeps
// the defaults 91607 and 91614. Each type stands in one entry only, as a later match would
// override an earlier one.
void AvItemTypeSounds(u32 type, u32 *dropFile, u32 *pickupFile) {
    *dropFile = DEFAULT_DROP;
    *pickupFile = DEFAULT_PICKUP;
    for (const TypeSounds &entry : TYPE_SOUNDS)
        if (std::find(entry.types.begin(), entry.types.end(), type) != entry.types.end()) {
            *dropFile = entry.drop;
            *pickupFile = entry.pickup;
        }
}

void AvCreateItemView(u32 agentId, u32 itemId) {
    AvRecord(__func__, agentId, itemId);
    if (!AvIsInitialized() || !agentId || agentId >= AGENT_ID_LIMIT) {
        LogMsg(LOG_TYPE_ERROR, "AgentView: no item view for agent %u outside a map", agentId);
        return;
    }
    if (AvAgent *old = ManagerFindAgent(agentId)) {
        LogMsg(LOG_TYPE_ERROR, "Agentview type %d replaced by item", (int)old->m_kind);
        ManagerRemoveView(old);
    }
    ManagerAddView(new AvItem(agentId, itemId));
}

// Swaps the model in place, keeping reservation, flags, glow and a running drop effect. The old
// model must leave the effect before its release, and the new one is linked at the same point.
void AvItemViewRefresh(u32 agentId) {
    AvRecord(__func__, agentId);
    AvItem *view = Find(agentId);
    if (!view)
        return;
    if (view->m_dropModel && view->m_model)
        ModelUnlink(view->m_dropModel, AV_ITEM_POINT_DROP, view->m_model);
    if (view->m_model)
        view->ReleaseModel();
    view->LoadModel();
    if (view->m_dropModel && view->m_model)
        ModelLink(view->m_dropModel, AV_ITEM_POINT_DROP, view->m_model, 0);
}

void AvItemViewRemove(u32 agentId) {
    AvRecord(__func__, agentId);
    AvItem *view = Find(agentId);
    // A view in pickup is left alone here; AvItemPickupComplete still needs it for the sound and
    // the message.
    if (view && !(view->m_avFlags & AV_ITEM_FLAG_PICKUP))
        ManagerRemoveView(view);
}

void AvItemViewSetOwner(u32 agentId, u32 ownerAgentId) {
    AvRecord(__func__, agentId, ownerAgentId);
    AvItem *view = Find(agentId);
    if (!view || (view->m_avFlags & AV_ITEM_FLAG_PICKUP))
        return;
    // Without a character view for the owner there is no pickup to wait for, so the item goes at
    // once.
    if (!ManagerFindChar(ownerAgentId)) {
        ManagerRemoveView(view);
        return;
    }
    s_pickups.emplace_back(agentId, ownerAgentId);
    view->m_avFlags |= AV_ITEM_FLAG_PICKUP;
}

void AvItemViewSetReserved(u32 agentId, u32 reservedFor) {
    AvRecord(__func__, agentId, reservedFor);
    AvItem *view = Find(agentId);
    if (!view || view->m_reservedFor == reservedFor)
        return;
    view->m_reservedFor = reservedFor;
    SelectRefreshAgent(agentId);
    // A view not yet ready needs no refresh, as Appear does it later.
    if (view->m_avFlags & AV_ITEM_FLAG_READY)
        view->RefreshLabelFlag();
}

u32 AvItemViewGetItem(u32 agentId) {
    const AvItem *view = Find(agentId);
    return view ? view->m_itemId : 0;
}

void AvItemDropped(u32 itemAgentId, u32 dropperAgentId) {
    AvRecord(__func__, itemAgentId, dropperAgentId);
    AvAgent *dropper = ManagerFindAgent(dropperAgentId);
    // Only a character or a gadget lets a dropped item go again.
    if (!dropper || (dropper->m_kind != AV_KIND_CHAR && dropper->m_kind != AV_KIND_GADGET))
        return;
    // The constructor erases a single entry, so a duplicate would wrongly hold back the next view
    // with this agent id.
    if (std::find(s_pendingDrops.begin(), s_pendingDrops.end(), itemAgentId) == s_pendingDrops.end())
        s_pendingDrops.push_back(itemAgentId);
    if (dropper->m_kind == AV_KIND_CHAR)
        AvCharNoteDroppedItem(itemAgentId, dropperAgentId);
    else
        AvGadgetNoteDroppedItem(itemAgentId, dropperAgentId);
}

void AvItemShow(u32 itemAgent, BOOL withDrop) {
    AvRecord(__func__, itemAgent, withDrop);
    if (AvItem *view = Find(itemAgent))
        view->Show(withDrop);
}

// Finishes all pickups of one owner. Removal moves the last pair into the freed slot, so i stays
// put to check it: with {1,7}, {2,9}, {3,7} and owner 7, {3,7} moves to slot 0 and is handled
// next, leaving {2,9}.
void AvItemPickupComplete(u32 ownerAgentId) {
    AvRecord(__func__, ownerAgentId);
    for (size_t i = 0; i < s_pickups.size();) {
        if (s_pickups[i].second != ownerAgentId) {
            ++i;
            continue;
        }
        const u32 item = s_pickups[i].first;
        s_pickups[i] = s_pickups.back();
        s_pickups.pop_back();
        AvItem *view = Find(item);
        if (!view)
            continue;
        // Only the player's own pickups are heard and reported to the UI. The message takes a
        // pointer into the view, so it is posted before the view is removed.
        if (ownerAgentId == ManagerGetControlledAgent()) {
            u32 drop, pickup;
            AvItemTypeSounds(view->Type(), &drop, &pickup);
            PlayFile(item, pickup, &view->m_position);
            WorldUiPost(UI_MSG_ITEM_PICKED_UP, &view->m_itemId);
        }
        // The pair is already gone, so clearing the flag spares the destructor a search of the
        // list.
        view->m_avFlags &= ~AV_ITEM_FLAG_PICKUP;
        ManagerRemoveView(view);
    }
}

void AvItemRefreshLabelFlags() {
    TArray<u32> items;
    ManagerEnumAgents(AV_KIND_ITEM, &items);
    for (u32 agentId : items)
        if (AvItem *view = Find(agentId))
            view->RefreshLabelFlag();
}

u32 AvItemPickupCount() {
    return (u32)s_pickups.size();
}

u32 AvItemPendingDropCount() {
    return (u32)s_pendingDrops.size();
}

// Drops only the two lists; the views themselves are not touched here.
void AvItemShutdown() {
    s_pendingDrops.clear();
    s_pendingDrops.shrink_to_fit();
    s_pickups.clear();
    s_pickups.shrink_to_fit();
}
