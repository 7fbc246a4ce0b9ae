// The character doll and the agent doll around it.
#include "Client/Ui/Game/GmDoll.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Mission/MissionCli.h"
#include "Client/AgentView/AvApi.h"
#include "Client/Ui/Game/GmItem.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/UiChModel.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/Ctl3dModel.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Shows an agent as a 3D figure: an inner doll frame owns the model and an outer agent frame
// decides what it shows. The outer frame is told an agent id, looks up its model, cape, visibility
// and items, and sends them down as DOLL_MSG_ messages; the doll records them and feeds a 3D view
// child. Clicks and hover come back up as notifies, while drags are answered by the outer frame.
// Both objects live in their frame's param from create to destroy, with maps by frame id for
// outside readers. Equipment may reach the doll before its appearance, but parts must follow it.
int BorderProc(const FrameMsgHdr *hdr, void *msgData, void *result);

// Packs a small value into the message data pointer itself, so nothing has to outlive the send.
// WordOf is the inverse; a message must use the same convention on both sides, since others pass a
// real pointer to floats or words.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}
u32 WordOf(const void *data) {
    return u32(reinterpret_cast<uintptr_t>(data));
}

// ---- the character doll -------------------------------------------------------------------------------

struct Doll {
    // Holds what the doll was told, whether or not a figure exists to apply it to, and is what
    // GmDollGetState copies out.
    GmDollState state;
    FrameId frameId;
    // Kept even while there is no view, so that ShowModel can size and aim one it creates later.
    Coord2f size;
    // The doll's own duplicate of a model handle, closed by DropHanded. At most one of handed and
    // figure is set: SetFigure drops the first and SetHanded drops the second.
    HModel handed;       // 74 / 75
    UiChModel *figure;   // 71, dressed by 83 and 76
};

// Live dolls by frame, for the readers of their state.
std::unordered_map<FrameId, const Doll *> s_dolls;

// Null before create has stored the object and after destroy has cleared it, so the frame
// procedure checks the result before use.
Doll *DollOf(const FrameMsgHdr *hdr) {
    return static_cast<Doll *>(*hdr->param);
}

// The array's size is deduced from dst, so src must hold at least that many words. A null src
// zeroes the array, which is how a message clears its setting.
template <size_t N>
void CopyWords(u32 (&dst)[N], const void *src) {
    if (src)
        std::memcpy(dst, src, sizeof(dst));
    else
        std::memset(dst, 0, sizeof(dst));
}

// The view frames a standing figure about 70 units tall, or its head for a portrait, from the
// front (figures face +y; up is -z).
constexpr float kFigureHeight = 70, kFigureMargin = 1.15f;
// The portrait covers heights 50 to 74, centred on 62.
constexpr float kHeadCentre = 62, kHeadHalf = 12;
constexpr u32 kPartMaterialDefault = 43;
const u8 kLightRgb[3] = {255, 255, 255};
constexpr float kLightIntensity = 0.8f, kAmbientIntensity = 0.35f;
const Coord3f kLightDirection = {-0.3f, -1, 0.6f};

// A handed model wins over the built figure; null means there is nothing to show, and ShowModel
// then removes the view.
HModel Shown(const Doll *d) {
    if (d->handed)
        return d->handed;
    return d->figure ? d->figure->GetModel() : nullptr;
}

void DropHanded(Doll *d) {
    if (d->handed)
        HandleClose(d->handed);
    d->handed = nullptr;
}

// Gives back the reference SetFigure took and clears the flag that readers see. The recorded
// equipment stays, so a later figure can be dressed from it.
void DropFigure(Doll *d) {
    if (d->figure)
        d->figure->Release();
    d->figure = nullptr;
    d->state.figure = false;
}

// Places the eye straight in front of the figure at the height of the target, so the camera looks
// level. It depends on the size and the style, so it must run again after a resize.
void Aim(FrameId view, const Doll *d) {
    const bool portrait = (d->state.styles & DOLL_STYLE_PORTRAIT) != 0;
    const float centre = portrait ? kHeadCentre : kFigureHeight / 2;
    const float half = portrait ? kHeadHalf : kFigureHeight / 2 * kFigureMargin;
    // A doll that has not been sized yet has a zero size; the floor of 1 keeps the divisions below
    // from dividing by zero.
    const float w = std::max(d->size.x, 1.0f), h = std::max(d->size.y, 1.0f);
    // The field of view spans the diagonal: the share of it the height takes frames the figure.
    const float distance = half / (std::tan(CTL_3DMODEL_FOV / 2) * h / std::hypot(w, h));
    const Coord3f eye = {0, distance, -centre};
    Coord3f target = {0, 0, -centre};
    Ctl3dModelSetEye(view, &eye);
    FrameSendMsg(view, CTL_3DMODEL_MSG_SET_TARGET, &target, nullptr);
}

// The view shows what the doll has, or goes: a view without a model must not be drawn.
void ShowModel(Doll *d) {
    const FrameId id = d->frameId;
    const HModel model = Shown(d);
    FrameId view = FrameGetChild(id, DOLL_CHILD_VIEW);
    if (!model) {
        if (view)
            FrameDestroy(view);
        return;
    }
    // The view is made on first need and then reused for later models. Light and aim are therefore
    // set just once here; Resize aims it again when the size changes.
    if (!view) {
        view = FrameCreate(id, FRAME_STYLE_CLIP_CHILDREN, DOLL_CHILD_VIEW, Ctl3dModelProc, nullptr, nullptr);
        if (!view)
            return;
        // The doll frame below handles clicks and hover, so the view takes no mouse flags of its
        // own.
        FrameSetMouseFlags(view, 0, 0xFFFFFFFFu);
        const Coord2f origin = {0, 0};
        FrameSetRect(view, &origin, &d->size);
        Ctl3dModelSetLight(view, &kLightDirection, kLightRgb, kLightIntensity, kLightRgb, kAmbientIntensity);
        Aim(view, d);
    }
    const Coord3f origin = {0, 0, 0}, forward = {0, 1, 0};
    // Runs for a reused view too, because the model may be a new one that was posed elsewhere: it
    // is put at the origin and turned towards the eye.
    ModelSetPositionForward(model, &origin, &forward);
    // The state keeps the opacity as it was sent; only the value given to the model is clamped and
    // scaled, so 0.5 becomes 128 and 1.7 becomes 255.
    ModelSetOpacity(model, u32(std::lround(std::clamp(d->state.opacity, 0.0f, 1.0f) * 255)));
    Ctl3dModelSetInstance(view, model);
}

void Resize(Doll *d, const Coord2f &size) {
    d->size = size;
    if (const FrameId view = FrameGetChild(d->frameId, DOLL_CHILD_VIEW)) {
        const Coord2f origin = {0, 0};
        FrameSetRect(view, &origin, &size);
        Aim(view, d);
    }
}

// A figure of the appearance, wearing what the doll was told; appearance 0 is none.
void SetFigure(Doll *d, u32 appearance) {
    // Only the doll's own models change here; the caller follows with ShowModel so that the view
    // takes up the new one or goes.
    DropHanded(d);
    if (!appearance) {
        DropFigure(d);
        return;
    }
    if (!d->figure) {
        d->figure = new UiChModel;
        // This is the doll's reference, paired with the Release in DropFigure.
        d->figure->AddRef();
    }
    d->figure->SetAppearance(appearance);
    // The figure object is reused between appearances, so parts of the previous one have to go
    // before the new one is dressed.
    d->figure->ResetParts();
    d->state.figure = true;
    // Equipment is replayed from the state, so items sent before the appearance, or while a handed
    // model was shown, still end up on the figure.
    for (u32 slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot)
        if (d->state.equipped[slot])
            d->figure->SetEquipSlot(d->state.equipped[slot], slot);
}

// Takes a duplicate, so the sender may close its own handle as soon as the message returns. A null
// model leaves the doll with neither a handed model nor a figure.
void SetHanded(Doll *d, HModel model) {
    DropFigure(d);
    DropHanded(d);
    if (model)
        d->handed = HandleDuplicate(model);
}

// Records each message in the state and, where a model is affected, applies it at once. Data is
// either a pointer to floats or words, or a value packed into the pointer, depending on the
// message.
void DollOnControl(Doll *d, u32 msgId, const void *data) {
    GmDollState &s = d->state;
    switch (msgId) {
    case DOLL_MSG_PHASE:
        s.phase = data ? *static_cast<const float *>(data) : 0;
        break;
    case DOLL_MSG_APPEARANCE:
        s.appearance = WordOf(data);
        ++s.appearances;
        // Parts belong to one appearance. Starting the count again means parts sent before this
        // message are forgotten, so a sender must send the appearance first.
        s.partCount = 0;
        SetFigure(d, s.appearance);
        ShowModel(d);
        break;
    case DOLL_MSG_BACKGROUND:
        CopyWords(s.background, data);
        FrameInvalidateContent(d->frameId);
        break;
    case DOLL_MSG_TINT:
        // The cast back to int restores negative tints: -1 travels as 0xFFFFFFFF and arrives as
        // -1.
        s.tint = int(WordOf(data));
        break;
    case DOLL_MSG_MODEL:
    case DOLL_MSG_HERO_MODEL:
        // The two flags exclude each other, and a null handle clears both. The counter below still
        // goes up for a null, so it counts messages and not models.
        s.model = msgId == DOLL_MSG_MODEL && data;
        s.heroModel = msgId == DOLL_MSG_HERO_MODEL && data;
        ++s.models;
        // Without a handle the doll shows the figure its appearance builds next.
        SetHanded(d, static_cast<HModel>(const_cast<void *>(data)));
        ShowModel(d);
        break;
    case DOLL_MSG_EQUIP: {
        const auto *words = static_cast<const u32 *>(data);
        // Slots come from our own windows; an item of a slot beyond the nine is dropped.
        if (!words || words[1] >= DOLL_EQUIP_SLOTS)
            break;
        // Stored even without a figure, for SetFigure to replay. Item 0 empties the slot.
        s.equipped[words[1]] = words[0];
        if (d->figure)
            d->figure->SetEquipSlot(words[0], words[1]);
        break;
    }
    case DOLL_MSG_VIEW:
        CopyWords(s.view, data);
        break;
    case DOLL_MSG_OPACITY:
        s.opacity = data ? *static_cast<const float *>(data) : 0;
        // Applies to a model already on show; with none, ShowModel reads the stored value when one
        // arrives.
        if (const HModel model = Shown(d))
            ModelSetOpacity(model, u32(std::lround(std::clamp(s.opacity, 0.0f, 1.0f) * 255)));
        break;
    case DOLL_MSG_CAPE:
        s.cape = data != nullptr;
        CopyWords(s.capeWords, data);
        break;
    case DOLL_MSG_CAPE_COLOR:
        s.capeColor = WordOf(data);
        break;
    case DOLL_MSG_VISIBILITY:
        CopyWords(s.visibility, data);
        ++s.visibilities;
        break;
    case DOLL_MSG_PRESET:
        CopyWords(s.preset, data);
        break;
    case DOLL_MSG_PART:
        // Parts fill the array in order of arrival, and those beyond DOLL_PARTS are dropped so
        // that the copy stays inside it.
        if (data && s.partCount < DOLL_PARTS) {
            std::memcpy(s.parts[s.partCount++], data, sizeof(s.parts[0]));
            // {file, extra, colour}: the part's material is its file word's high half, else the default.
            const auto *words = static_cast<const u32 *>(data);
            // A file word of 0x00050123 gives file 0x123 with material 5, while 0x00000123 gives
            // the same file with material 43. A word whose low half is 0 is recorded but not put
            // on the figure.
            if (d->figure && (words[0] & 0xFFFF))
                d->figure->SetItem(words[0] & 0xFFFF, words[2], words[0] >> 16 ? words[0] >> 16 : kPartMaterialDefault);
        }
        break;
    default:
        break;
    }
}

// ---- the agent doll -----------------------------------------------------------------------------------

constexpr u32 kBorderStyles = 0x80;
constexpr u32 kDollStyles = 0x4080, kDollStylesBackground = 0x5080;
constexpr u32 kBorderHover = 1, kBorderSelected = 2;
constexpr u32 kBorderColorHover = 0xFFC0C0C0, kBorderColorSelected = 0xFFF0D050;
constexpr float kBorderGrow = 4;
constexpr u32 kBorderLayerHover = 9, kBorderLayerSelected = 7;
constexpr u32 kHeroModelOwnHero = 16;
constexpr u32 kCompositeSlots = 2;   // a composite agent other than the player shows its weapons
constexpr u32 kNeutralAppearanceSlot = 3, kNeutralAppearanceValue = 1;
constexpr int kNeutralTint = -1;
constexpr u32 kPresetTint = 0xFF70;
constexpr u32 kEquipSlot7 = 7;
constexpr u32 kMissionFlagHideHead = 0x40000, kMissionFlagKeepHead = 0x40000000;

// State of the outer frame: which agent is shown, and what was set on it from outside.
struct AgentDoll {
    FrameId frameId;
    // 0 means no agent; the refresh functions read this field, so it has to be set before they
    // run.
    u32 agentId;
    // True while a cape was given by AGENT_DOLL_MSG_CAPE. It takes precedence over the guild's
    // cape and also changes the visibility mask.
    bool hasCape;
    GuildCape cape;
    // Owned here because SetTip passes a pointer into it, and GmAgentDollGetTip reads it back.
    std::u16string tip;
};

std::unordered_map<FrameId, const AgentDoll *> s_agentDolls;

// For messages that need a live object; unlike DollOf, a missing one is an assertion failure.
AgentDoll *AgentDollOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<AgentDoll *>(*hdr->param);
    ASSERT(self);
    return self;
}

const GmAgentDollCalls kItemCalls = {ItemCliIsEquippable, ItemCliGetEquipSlotMask, ItemCliGetGold,
                                     ItemCliGetGoldStorage};
// The item calls go through this table so that a test can replace them; see
// GmAgentDollSetCallsForTest. Other item client functions, such as ItemCliValidate, are called
// directly.
GmAgentDollCalls s_calls = kItemCalls;

FrameId Inner(const AgentDoll *self) {
    return FrameGetChild(self->frameId, AGENT_DOLL_CHILD_DOLL);
}
// Does nothing when the doll child is missing, so callers need not check that its creation
// succeeded.
void ToDoll(const AgentDoll *self, u32 msgId, void *data) {
    if (const FrameId doll = Inner(self))
        FrameSendMsg(doll, msgId, data, nullptr);
}
void Equip(const AgentDoll *self, u32 item, u32 slot) {
    u32 record[3] = {item, slot, 0};
    ToDoll(self, DOLL_MSG_EQUIP, record);
}

// Agent 0 is never the controlled one, even when there is no controlled agent and the query gives
// 0 as well.
bool IsControlled(u32 agent) {
    return agent && agent == AvGetControlledAgent();
}

// A player-style composite other than the controlled agent.
bool IsComposite(u32 agent) {
    return !IsControlled(agent) && CharCliAgentGetCompositeModel(agent) != 0;
}

// The agent view's own model for a hero, a pet or any other agent; without one the doll is told
// none, so that it does not go on showing the agent before.
void SendViewModel(const AgentDoll *self, u32 msgId) {
    HModel model = nullptr;
    HComposite composite = nullptr;
    AvGetModelHandles(self->agentId, &model, &composite);
    // A null handle is sent as DOLL_MSG_MODEL whatever the caller asked for, which clears both
    // model flags in the doll.
    ToDoll(self, model ? msgId : u32(DOLL_MSG_MODEL), model);
    // The doll keeps what it needs of the copy.
    if (composite)
        HandleClose(composite);
    if (model)
        HandleClose(model);
}

// Picks the source of the model in a fixed order: the controlled agent's composite, another
// agent's composite, a hero's view model, then the view model of the agent itself. The first two
// are built from an appearance and the others are handed over as a ready model.
void RefreshModel(const AgentDoll *self) {
    const u32 agent = self->agentId;
    if (!agent)
        return;
    if (IsControlled(agent)) {
        // The player's own composite: none yet (0) until the agent's view has built it.
        CompositeSummary summary = {};
        CompositeGetSummary(nullptr, &summary);
        // The null model drops whatever the previous agent left, handed or built, before the
        // appearance builds a new figure.
        ToDoll(self, DOLL_MSG_MODEL, nullptr);
        ToDoll(self, DOLL_MSG_APPEARANCE, Word(summary.appearance));
        return;
    }
    if (const u32 appearance = CharCliAgentGetCompositeModel(agent)) {
        ToDoll(self, DOLL_MSG_MODEL, nullptr);
        ToDoll(self, DOLL_MSG_APPEARANCE, Word(appearance));
        // Parts go out after the appearance, which resets the doll's part count. Empty parts are
        // skipped, so the doll's list has no gaps and its index need not match the part number
        // here.
        for (u32 part = 0; part < DOLL_PARTS; ++part) {
            const u32 file = CharCliAgentGetCompositePart(agent, part);
            if (!file)
                continue;
            u32 record[3] = {file, 0, CharCliAgentGetCompositeColor(agent, part)};
            ToDoll(self, DOLL_MSG_PART, record);
        }
        return;
    }
    if (const CharCliHero *hero = CharCliHeroGetByAgent(agent)) {
        SendViewModel(self, hero->hero == kHeroModelOwnHero ? DOLL_MSG_HERO_MODEL : DOLL_MSG_MODEL);
        return;
    }
    SendViewModel(self, DOLL_MSG_MODEL);
}

// A cape set on the doll comes first, then the guild's cape for the controlled agent. Other agents
// get null, which clears a cape left by the agent before.
void RefreshCape(const AgentDoll *self) {
    const GuildCape *cape = nullptr;
    if (self->hasCape)
        cape = &self->cape;
    else if (IsControlled(self->agentId))
        cape = GuildCliGetCape(GuildCliGetGuildId());
    ToDoll(self, DOLL_MSG_CAPE, const_cast<GuildCape *>(cape));
}

// Turns the player's visibility flags into four mask bits; a flag that is clear sets its bit.
// Agents other than the controlled one get 0.
u32 VisibilityMask(const AgentDoll *self) {
    if (!IsControlled(self->agentId))
        return 0;
    const u32 v = CharCliGetVisibilityFlags();
    u32 mask = 0;
    switch (MissionCliGetMap()) {
    case MISSION_MAP_OUTPOST:
        // Outposts read the upper flag of each pair, and the game case below reads the lower. With
        // v = 0x82 the flags for bits 1 and 8 are set, so the mask is 2 | 4 = 6; the same v in a
        // game gives 15.
        mask = (v & 0x2 ? 0 : 1) | (v & 0x8 ? 0 : 2) | (v & 0x20 ? 0 : 4) | (v & 0x80 ? 0 : 8);
        break;
    case MISSION_MAP_GAME: {
        mask = (v & 0x1 ? 0 : 1) | (v & 0x4 ? 0 : 2) | (v & 0x10 ? 0 : 4) | (v & 0x40 ? 0 : 8);
        const u32 flags = MissionCliGetMissionFlags();
        // The mission can force bits 4 and 8 on over the player's choice, unless its second flag
        // cancels that.
        if ((flags & kMissionFlagHideHead) && !(flags & kMissionFlagKeepHead))
            mask |= 4 | 8;
        break;
    }
    default:
        break;
    }
    return mask;
}

void RefreshVisibility(const AgentDoll *self) {
    u32 mask = VisibilityMask(self);
    // With a cape set from outside, bit 1 is forced off and bits 4 and 8 on: a mask of 15 becomes
    // 14, and 0 becomes 12.
    if (self->hasCape)
        mask = (mask & ~1u) | 4 | 8;
    BOOL displayed = FALSE;
    // Only the displayed flag of slot 7 is wanted, so the returned item is ignored. Without an
    // inventory the flag stays FALSE.
    if (const u32 inventory = self->agentId ? GmItemAgentGetInventoryId(self->agentId) : 0)
        ItemCliGetEquipped(inventory, kEquipSlot7, &displayed);
    u32 record[3] = {0xFFFFFFFFu, mask, displayed ? 1u : 0u};
    ToDoll(self, DOLL_MSG_VISIBILITY, record);
}

void SetTip(AgentDoll *self, const char16_t *coded) {
    // The text is stored before the doll child is looked up, so GmAgentDollGetTip reports it even
    // when there is no child to carry it.
    self->tip = coded ? coded : u"";
    const FrameId doll = Inner(self);
    if (!doll)
        return;
    if (self->tip.empty()) {
        FrameClearTip(doll);
        return;
    }
    // The size is in bytes and includes the terminator: a text of 5 units is passed as 12 bytes.
    FrameSetTip(doll, 0, UiTipTextProc, const_cast<char16_t *>(self->tip.c_str()),
                u32((self->tip.size() + 1) * sizeof(char16_t)));
    const Coord2f offset = {0, 0};
    FrameSetTipPlacement(doll, 2, 4, &offset);
}

// Switches the frame to another agent, with 0 meaning none. Asking for the agent already shown
// does nothing, so later changes to it arrive through OnUiMsg and not by setting it again.
void ShowAgent(AgentDoll *self, u32 agent, u32 styles) {
    if (agent == self->agentId)
        return;
    self->agentId = agent;
    const FrameId doll = Inner(self);
    if (doll)
        FrameShow(doll, agent != 0);
    if (!agent) {
        SetTip(self, nullptr);
        return;
    }
    // The doll remembers its equipment and puts it on the next figure, so the old agent's items
    // must be cleared before RefreshModel builds one.
    for (u32 slot = 0; slot < DOLL_EQUIP_SLOTS; ++slot)
        Equip(self, 0, slot);
    RefreshModel(self);
    RefreshCape(self);
    RefreshVisibility(self);
    const u32 inventory = GmItemAgentGetInventoryId(agent);
    const u32 slots = IsComposite(agent) ? kCompositeSlots : DOLL_EQUIP_SLOTS;
    // An inventory id of 0 skips the loop and leaves the slots empty. The controlled agent is not
    // counted as a composite by IsComposite, so its full set of slots is read.
    for (u32 slot = 0; inventory && slot < slots; ++slot) {
        BOOL displayed = FALSE;
        const u32 item = ItemCliGetEquipped(inventory, slot, &displayed);
        // An item that is equipped but not displayed, or that the item client does not know,
        // leaves its slot as cleared above.
        if (item && displayed && ItemCliValidate(item))
            Equip(self, item, slot);
    }
    if (styles & AGENT_DOLL_STYLE_NAME_TIP)
        SetTip(self, CharCliAgentGetName(agent));
}

void SetBackground(AgentDoll *self, const u32 *record, u32 styles) {
    ASSERT(styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND);
    ToDoll(self, DOLL_MSG_BACKGROUND, const_cast<u32 *>(record));
    // With no agent to supply a model, the doll is given a neutral figure and tint to go with the
    // background.
    if (!self->agentId) {
        ToDoll(self, DOLL_MSG_APPEARANCE, Word(CharCliAppearanceMake(kNeutralAppearanceSlot, kNeutralAppearanceValue)));
        ToDoll(self, DOLL_MSG_TINT, Word(u32(kNeutralTint)));
    }
}

// A frame created without the border style has no such child, and the call then does nothing.
void SetBorder(AgentDoll *self, u32 flag, bool on) {
    if (const FrameId border = FrameGetChild(self->frameId, AGENT_DOLL_CHILD_BORDER))
        FrameSendMsg(border, flag == kBorderHover ? 70 : 71, Word(on), nullptr);
}

// The item a drag or drop carries: its first word, passed through the item client's check.
u32 DraggedItem(const FrameMsgDrag &drag) {
    if (!drag.data)
        return 0;
    u32 item = 0;
    // Copied out because the drag data is untyped and need not be aligned for a u32.
    std::memcpy(&item, drag.data, sizeof(item));
    if (!item || !ItemCliValidate(item)) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmAgentDoll: dragged item %u is not known; refused", item);
        return 0;
    }
    return item;
}

// Decides what dropping here would do: an AGENT_DOLL_ACCEPT_ value, or 0 to refuse. It changes
// nothing on the doll, so both the drag over and the drop can ask.
int DragAnswer(const AgentDoll *self, const FrameMsgDrag &drag) {
    const u32 agent = self->agentId;
    if (!agent)
        return 0;
    // Gold is taken only over the controlled agent, and only while GmGoldGetWithdrawLimit leaves
    // room to withdraw at least one piece.
    if (drag.code == AGENT_DOLL_DRAG_GOLD)
        return IsControlled(agent) && GmGoldGetWithdrawLimit() ? int(AGENT_DOLL_ACCEPT_GOLD) : 0;
    if (drag.code != AGENT_DOLL_DRAG_ITEM || !GmItemAgentGetInventoryId(agent))
        return 0;
    const u32 item = DraggedItem(drag);
    if (!item || !s_calls.itemIsEquippable(item))
        return 0;
    // Keeps the nine low bits, one for each equip slot.
    const u32 mask = s_calls.itemGetEquipSlotMask(item) & 0x1FF;
    const bool hero = CharCliHeroGetByAgent(agent) != nullptr;
    // Heroes refuse items that fit an armor slot; a weapon on a hero, or armor on an agent that is
    // not one, is accepted.
    return !GmItemEquipMaskHasArmor(mask) || !hero ? int(AGENT_DOLL_ACCEPT_ITEM) : 0;
}

// Builds the child frames and subscribes to the game messages. The border child exists only with
// its style, and the doll child's styles depend on whether a background is allowed.
void OnCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    auto *self = new AgentDoll{hdr->frameId, 0, false, {}, {}};
    *hdr->param = self;
    const FrameId id = hdr->frameId;
    s_agentDolls[id] = self;
    if (hdr->styles & AGENT_DOLL_STYLE_BORDER) {
        if (const FrameId border = FrameCreate(id, kBorderStyles, AGENT_DOLL_CHILD_BORDER, BorderProc,
                                               nullptr, nullptr)) {
            FrameSetLayer(border, 1);
            FrameSetMouseFlags(border, 0, 0xFFFFFFFFu);
        }
    }
    const u32 dollStyles = hdr->styles & AGENT_DOLL_STYLE_ENABLE_BACKGROUND ? kDollStylesBackground : kDollStyles;
    if (const FrameId doll = FrameCreate(id, dollStyles, AGENT_DOLL_CHILD_DOLL, GmDollProc, nullptr, nullptr)) {
        FrameSetLayer(doll, 0);
        // Stays hidden until ShowAgent gets an agent other than 0.
        FrameShow(doll, false);
    }
    FrameSetMouseFlags(id, FRAME_MOUSE_DROP, 0);
    // OnUiMsg handles exactly these messages; a new case there also needs its message added here.
    for (u32 msg : {u32(UI_MSG_AGENT_CHAR_CREATED), u32(UI_MSG_HERO_DATA_CHANGED), u32(UI_MSG_EQUIP_VISIBILITY_FLAGS),
                    u32(UI_MSG_GUILD_UPDATE), u32(UI_MSG_GUILD_RESET), u32(UI_MSG_GUILD_EMBLEM_CHANGED),
                    u32(UI_MSG_ITEM_EQUIP_SHOW), u32(UI_MSG_ITEM_UNEQUIPPED)})
        FrameRegisterMsg(id, msg);
}

// Equipment messages name an inventory, not an agent. Checking for zero first stops an agent
// without an inventory from matching a message that carries 0.
bool OwnInventory(const AgentDoll *self, u32 inventory) {
    return self->agentId && inventory && inventory == GmItemAgentGetInventoryId(self->agentId);
}

// Keeps the shown agent current without a full ShowAgent. Each case first checks that the message
// concerns this agent and refreshes just the part that can have changed.
void OnUiMsg(AgentDoll *self, u32 msgId, const void *data) {
    switch (msgId) {
    case UI_MSG_AGENT_CHAR_CREATED:
        if (data && *static_cast<const u32 *>(data) == self->agentId)
            RefreshModel(self);
        break;
    case UI_MSG_HERO_DATA_CHANGED: {
        const auto *hero = static_cast<const CharCliHeroData *>(data);
        if (hero && self->agentId && hero->agent == self->agentId)
            RefreshModel(self);
        break;
    }
    case UI_MSG_EQUIP_VISIBILITY_FLAGS:
        if (IsControlled(self->agentId))
            RefreshVisibility(self);
        break;
    case UI_MSG_GUILD_UPDATE:
    case UI_MSG_GUILD_RESET:
    case UI_MSG_GUILD_EMBLEM_CHANGED:
        if (self->agentId)
            RefreshCape(self);
        break;
    case UI_MSG_ITEM_EQUIP_SHOW: {
        const auto *shown = static_cast<const WorldItemEquipShow *>(data);
        if (!shown || !OwnInventory(self, shown->inventory) || shown->equipSlot >= DOLL_EQUIP_SLOTS)
            break;
        // Hidden or unknown items become 0, so the slot is emptied instead of keeping what it
        // showed before.
        const u32 item = shown->visible && ItemCliValidate(shown->item) ? shown->item : 0;
        Equip(self, item, shown->equipSlot);
        break;
    }
    case UI_MSG_ITEM_UNEQUIPPED: {
        const auto *gone = static_cast<const WorldItemUnequipped *>(data);
        if (gone && OwnInventory(self, gone->inventory) && gone->equipSlot < DOLL_EQUIP_SLOTS)
            Equip(self, 0, gone->equipSlot);
        break;
    }
    default:
        break;
    }
}

// ---- the border overlay ---------------------------------------------------------------------------------

struct Border {
    u32 flags;
};

// Messages 70 and 71 switch the hover and selected flags, and 72 reads them back. The two flags
// are independent, so both outlines can be drawn at once.
int BorderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = new Border{0};
        break;
    case FRAME_MSG_DESTROY:
        delete static_cast<Border *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case 70:
    case 71: {
        auto *border = static_cast<Border *>(*hdr->param);
        const u32 flag = hdr->msgId == 70 ? kBorderHover : kBorderSelected;
        const u32 flags = WordOf(msgData) ? border->flags | flag : border->flags & ~flag;
        // Repeated hover or selection messages that change nothing do not cause a repaint.
        if (flags != border->flags) {
            border->flags = flags;
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    case 72:
        if (result)
            *static_cast<u32 *>(result) = static_cast<Border *>(*hdr->param)->flags;
        return 1;
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        const u32 flags = static_cast<Border *>(*hdr->param)->flags;
        // The outline lies 4 units outside the client area on each side: a 64 x 64 client gives a
        // rectangle from -4 to 68.
        const Rect2f rect = {-kBorderGrow, -kBorderGrow, paint->clientWidth + kBorderGrow,
                             paint->clientHeight + kBorderGrow};
        // Each outline has its own layer and is added only when the paint marks that layer dirty.
        if ((flags & kBorderHover) && (paint->dirtyLayers & (1u << kBorderLayerHover))) {
            const FrameRectOutline outline = {hdr->frameId, rect, kBorderColorHover, 0xFFFFFFFFu, kBorderLayerHover,
                                              nullptr};
            FrameAddRectOutline(&outline);
        }
        if ((flags & kBorderSelected) && (paint->dirtyLayers & (1u << kBorderLayerSelected))) {
            const FrameRectOutline outline = {hdr->frameId, rect, kBorderColorSelected, 0xFFFFFFFFu,
                                              kBorderLayerSelected, nullptr};
            FrameAddRectOutline(&outline);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

// Control messages in the doll's range go to DollOnControl; the rest of the cases tie the object
// to the frame's life, size, painting and mouse.
int GmDollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE: {
        const auto *base = static_cast<const FrameMsgGetBase *>(msgData);
        if (base && base->styles)
            *base->styles |= 0x40;
        break;
    }
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        auto *doll = new Doll{};
        doll->frameId = hdr->frameId;
        doll->state.styles = hdr->styles;
        // A doll that is never sent an opacity is fully opaque.
        doll->state.opacity = 1;
        *hdr->param = doll;
        s_dolls[hdr->frameId] = doll;
        FrameSetMouseFlags(hdr->frameId, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        // The map entry goes before the object is deleted, so readers by frame id cannot reach a
        // freed doll.
        s_dolls.erase(hdr->frameId);
        if (Doll *doll = DollOf(hdr)) {
            DropHanded(doll);
            DropFigure(doll);
            delete doll;
        }
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        if (Doll *doll = DollOf(hdr))
            Resize(doll, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_PAINT: {
        const Doll *doll = DollOf(hdr);
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        // Background word 0 doubles as the switch: 0 draws nothing. The model is drawn by the view
        // child, not here.
        if (doll && paint && doll->state.background[0] && (paint->dirtyLayers & 1)) {
            const Rect2f rect = {0, 0, paint->clientWidth, paint->clientHeight};
            FrameAddBackground(hdr->frameId, &rect, doll->state.background[0], 0, nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        // Only button 0 is passed on as a click, but every button message is consumed.
        if (mouse && mouse->button == 0)
            FrameNotify(hdr->frameId, DOLL_NOTIFY_CLICK, Word(mouse->button), nullptr);
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        // The data is reduced to 1 or 0 for the parent, whatever non-zero value came in.
        FrameNotify(hdr->frameId, DOLL_NOTIFY_HOVER, Word(WordOf(msgData) ? 1 : 0), nullptr);
        break;
    default:
        if (hdr->msgId >= DOLL_MSG_PHASE && hdr->msgId < DOLL_MSG_EX) {
            if (Doll *doll = DollOf(hdr)) {
                // Logged before handling, so the list in the state shows the order of arrival,
                // including messages that had no effect.
                doll->state.messages.push_back(hdr->msgId);
                DollOnControl(doll, hdr->msgId, msgData);
            }
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Returns a copy, which later messages do not change. When the frame is not a live doll, out is
// left untouched.
bool GmDollGetState(FrameId frameId, GmDollState *out) {
    const auto it = s_dolls.find(frameId);
    if (it == s_dolls.end())
        return false;
    *out = it->second->state;
    return true;
}

// The caller owns the returned duplicate and must close it. Null means either no such doll or a
// doll with nothing to show.
HModel GmDollGetModel(FrameId frameId) {
    const auto it = s_dolls.find(frameId);
    const HModel model = it == s_dolls.end() ? nullptr : Shown(it->second);
    return model ? HandleDuplicate(model) : nullptr;
}

int GmAgentDollProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const u32 msgId = hdr->msgId;
    ASSERT(!((msgId >= FRAME_MSG_EX) && (msgId < DOLL_MSG_EX)));
    switch (msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        return FrameDefProc(hdr, msgData, result);
    case FRAME_MSG_DESTROY:
        s_agentDolls.erase(hdr->frameId);
        delete AgentDollOf(hdr);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, msgData, result);
    case AGENT_DOLL_MSG_SET_AGENT:
        ShowAgent(AgentDollOf(hdr), WordOf(msgData), hdr->styles);
        return 1;
    case AGENT_DOLL_MSG_BACKGROUND:
        SetBackground(AgentDollOf(hdr), static_cast<const u32 *>(msgData), hdr->styles);
        return 1;
    case AGENT_DOLL_MSG_HOVER:
        SetBorder(AgentDollOf(hdr), kBorderHover, WordOf(msgData) != 0);
        return 1;
    case AGENT_DOLL_MSG_SELECTED:
        SetBorder(AgentDollOf(hdr), kBorderSelected, WordOf(msgData) != 0);
        return 1;
    case AGENT_DOLL_MSG_VIEW:
        ToDoll(AgentDollOf(hdr), DOLL_MSG_VIEW, msgData);
        return 1;
    case AGENT_DOLL_MSG_CAPE: {
        AgentDoll *self = AgentDollOf(hdr);
        self->hasCape = msgData != nullptr;
        // The cape is copied, so the sender's buffer need not outlive the message.
        if (msgData)
            std::memcpy(&self->cape, msgData, sizeof(self->cape));
        RefreshCape(self);
        // The mask depends on hasCape, so setting or clearing a cape has to refresh visibility as
        // well.
        RefreshVisibility(self);
        return 1;
    }
    case AGENT_DOLL_MSG_PRESET: {
        AgentDoll *self = AgentDollOf(hdr);
        const auto *words = static_cast<const u32 *>(msgData);
        ToDoll(self, DOLL_MSG_PRESET, msgData);
        // The words {3, 5} give the tint 0xFF70, while {3, 0}, {2, 5} and a null pointer give tint
        // 0.
        const bool tinted = words && words[1] && words[0] == 3;
        ToDoll(self, DOLL_MSG_TINT, Word(tinted ? kPresetTint : 0));
        return 1;
    }
    case FRAME_MSG_DRAG_OVER: {
        const auto *drag = static_cast<const FrameMsgDrag *>(msgData);
        if (!drag)
            break;
        const int answer = DragAnswer(AgentDollOf(hdr), *drag);
        // A refusal leaves the target as it was; only an acceptance is written there, and the drop
        // handler reads it back.
        if (answer && drag->accept.target)
            *drag->accept.target = answer;
        return answer;
    }
    case FRAME_MSG_DROP: {
        const auto *drop = static_cast<const FrameMsgDrag *>(msgData);
        const AgentDoll *self = AgentDollOf(hdr);
        // A drop counts only when it carries an item and an earlier drag over left the item
        // acceptance in the target. Gold drops end here with no action.
        if (!drop || drop->code != AGENT_DOLL_DRAG_ITEM || !drop->accept.target ||
            *drop->accept.target != int(AGENT_DOLL_ACCEPT_ITEM))
            return 1;
        // The drag may have outlived the item or the doll's reasons.
        if (DragAnswer(self, *drop) != int(AGENT_DOLL_ACCEPT_ITEM))
            return 1;
        GmUiMsgItemUse use = {DraggedItem(*drop), self->agentId};
        // Only the request goes out. The doll's equipment is not touched here; it changes when an
        // equip message for this inventory reaches OnUiMsg.
        FrameBroadcastMsg(UI_MSG_ITEM_USE, &use, nullptr);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify && notify->controlId == AGENT_DOLL_CHILD_DOLL &&
            (notify->notifyId == DOLL_NOTIFY_CLICK || notify->notifyId == DOLL_NOTIFY_HOVER)) {
            // The doll's notifies are renamed to the agent doll's own and sent on from this frame,
            // so a parent never has to know about the inner child.
            FrameNotify(hdr->frameId, notify->notifyId == DOLL_NOTIFY_CLICK ? AGENT_DOLL_NOTIFY_CLICK
                                                                             : AGENT_DOLL_NOTIFY_HOVER,
                        notify->notifyData, nullptr);
            return 1;
        }
        break;
    }
    default:
        // Game messages start at this value; they are consumed here even when OnUiMsg finds
        // nothing to do.
        if (msgId >= 0x10000000u) {
            OnUiMsg(AgentDollOf(hdr), msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Gives 0 both for a frame that is not an agent doll and for one that shows no agent.
u32 GmAgentDollGetAgent(FrameId frameId) {
    const auto it = s_agentDolls.find(frameId);
    return it == s_agentDolls.end() ? 0 : it->second->agentId;
}

u32 GmAgentDollGetBorderFlags(FrameId frameId) {
    const FrameId border = FrameGetChild(frameId, AGENT_DOLL_CHILD_BORDER);
    // Stays 0 when the frame was created without a border, since nobody answers the query then.
    u32 flags = 0;
    if (border)
        FrameSendMsg(border, 72, nullptr, &flags);
    return flags;
}

std::u16string GmAgentDollGetTip(FrameId frameId) {
    const auto it = s_agentDolls.find(frameId);
    return it == s_agentDolls.end() ? std::u16string() : it->second->tip;
}

// Amounts are compared in 64 bits: gold from the server may be anything.
u32 GmGoldGetWithdrawLimit() {
    constexpr u64 kCarryMax = 100000;
    // Returning early when the purse is full or over also keeps the unsigned subtraction below
    // from wrapping. With 90000 carried and 50000 stored there is room for 10000, so the limit is
    // 10000.
    const u64 carried = s_calls.goldCarried(), stored = s_calls.goldStored();
    if (carried >= kCarryMax)
        return 0;
    return u32(std::min(stored, kCarryMax - carried));
}

u32 GmGoldGetDepositLimit() {
    constexpr u64 kStorageMax = 1000000;
    // Mirrors the withdraw limit with the storage's cap: 30000 carried and 990000 stored allow a
    // deposit of 10000.
    const u64 carried = s_calls.goldCarried(), stored = s_calls.goldStored();
    if (stored >= kStorageMax)
        return 0;
    return u32(std::min(carried, kStorageMax - stored));
}

// Copies the table, so the caller's need not stay alive; null puts the real item calls back.
void GmAgentDollSetCallsForTest(const GmAgentDollCalls *calls) {
    s_calls = calls ? *calls : kItemCalls;
}
