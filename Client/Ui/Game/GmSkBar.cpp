/*
 * Runs the skill bar as two frame procedures: the bar lays out and paints itself and hands its
 * agent and mode to its child slots, and each slot shows one hot key through an image child. A
 * slot caches the skill and copy the character client holds. Edits by click or drop go out as
 * SkillBar calls rather than into the cache, which follows on UI_MSG_SKILLBAR_CHANGED; CheckCache
 * catches a change that was missed. Refresh turns the cache into image messages. Until an agent is
 * set, a slot stays empty and refuses drops.
 */
#include "Client/Ui/Game/GmSkBar.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/TextCoded.h"

namespace {

// The style bits a bar passes on to its slots; the single-row and framed styles concern only the
// bar and are masked out.
constexpr u32 kSlotStyles = SKILL_BAR_STYLE_ALWAYS_TIP | SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON | SKILL_SLOT_STYLE_USABLE;
// One past the last slot index, so it cannot be mistaken for a slot. OnDrop places such a skill
// instead of swapping two slots.
constexpr u32 kHotKeyFromOutside = CHAR_SKILL_HOTKEYS;
constexpr u32 kChildDarkener = 0;
constexpr u32 kChildImage = 2;
constexpr u32 kImageStyles = 0x2080;
constexpr u32 kDarkenerStyles = 0x80;
constexpr u32 kDarkenColor = 0xA0000000;
constexpr int kDarkenerLayer = 2;

constexpr u32 kPrefFlagHideSkillBarTips = 52;
// The action of slot 0; the others follow in order, so slot 3 answers to action 167.
constexpr u32 kKeyActionSkill1 = 164;
constexpr u32 kCalloutSkillBar = 9;
constexpr u32 kChatChannelSystem = 10;
constexpr u32 kTextSkillRemoved = 72196;
constexpr u32 kTipFlagDisableHint = 1;
constexpr u32 kTipFlagEnableHint = 2;   // FLAG_SHOW_ENABLE_AI_HINT
// UI_MSG_HERO_COMMANDER_FADE counts slots from here: the value 8 means slot 2.
constexpr u32 kHintKindFirstSlot = 6;

// Drop answers.
constexpr int kDropAccepted = 3;
constexpr int kDropTaken = 5;   // released where nobody took it: the slot empties

// Skills whose placement is another's.
constexpr u32 kSkillPlacedAsOther = 3068;
constexpr u32 kSkillPlacedInstead = 411;

// Cursors of a skill drag.
constexpr u32 kCursorAccepted = 9075;    // {0x2472, 0x0100}
constexpr u32 kCursorRefused = 8957;     // {0x23FC, 0x0100}
constexpr u32 kCursorSlotRefused = 89820;  // {0x60DB, 0x0101}

// The bar's frame art by mode: file, insets (left, top, right, bottom), mirror, tooltip placement.
struct ArtRow {
    u32 art;
    float insets[4];
    // Bit 0 flips the art left to right and bit 1 top to bottom. That lets edges 1 and 2 share one
    // file, and edges 0 and 3 another.
    u32 mirror;
    u32 tipFlags;
    u32 tipAnchor;
    float tipOffset[2];
};
constexpr u32 kArtLockedHorz = 143021;    // {0x31AC, 0x0102}
constexpr u32 kArtLockedVert = 143022;    // {0x31AD, 0x0102}
constexpr u32 kArtUnlockedHorz = 143023;  // {0x31AE, 0x0102}
constexpr u32 kArtUnlockedVert = 143024;  // {0x31AF, 0x0102}
// Indexed by modeType, then by the edge from GmSkBarCalcEdge: 0 lower half, 1 left, 2 right, 3
// upper half. The tooltip offsets point away from that edge, for example 18 upwards for a bar in
// the lower half.
const ArtRow s_art[MODE_TYPES][MODE_EDGES] = {
    {
        {kArtLockedHorz, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},
        {kArtLockedVert, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
        {kArtLockedVert, {7, 16, 11, 16}, 1, 10, 12, {-18, 0}},
        {kArtLockedHorz, {16, 7, 16, 11}, 2, 3, 10, {0, -18}},
    },
    {
        {kArtUnlockedHorz, {16, 11, 16, 7}, 0, 10, 3, {0, 18}},
        {kArtUnlockedVert, {11, 16, 7, 16}, 0, 12, 10, {18, 0}},
        {kArtUnlockedVert, {7, 16, 11, 16}, 1, 10, 12, {-18, 0}},
        {kArtUnlockedHorz, {16, 7, 16, 11}, 2, 3, 10, {0, -18}},
    },
};

// Lives in the frame's param word from FRAME_MSG_CREATE to FRAME_MSG_DESTROY, and the frame
// procedure owns it.
struct Bar {
    FrameId frameId;
    u32 agentId;
    u32 modeEdge;
    u32 modeType;
};

// Owned by the slot's frame in the same way as Bar. skillId and skillCopy are a cache of the
// character client's state, and skillId 0 means an empty slot.
struct Slot {
    FrameId frameId;
    u32 agentId;
    u32 hotKey;
    u32 skillId;
    u32 skillCopy;
    BOOL darkened;
    // MODE_EDGES and MODE_TYPES stand for "not set yet"; UpdateTipPlacement does nothing while
    // either is out of range.
    u32 modeEdge;
    u32 modeType;
    FrameId darkenerFrameId;
    int dragVerdict;   // the last drag answer shown, -1 none
};

// Packs a number into the pointer argument of a message, and Word takes it out again. Nothing lies
// behind such a pointer, so a receiver must know which messages carry a value and never
// dereference those.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

bool GameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// A manual target takes precedence; the automatic one counts only when the manual one is 0.
u32 CurrentTarget() {
    const u32 manual = AvGetManualTarget();
    return manual ? manual : AvGetAutoTarget();
}

void ArtPath(u32 fileId, char16_t path[3]) {
    FileMakeArchivePath(fileId, path);
}

// ---- slots -------------------------------------------------------------------------------------------

Slot *SlotOf(const FrameMsgHdr *hdr) {
    // Trips on any message that needs the record before the create message has stored it or after
    // the destroy message has cleared it.
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Slot *>(*hdr->param);
}

FrameId Image(const Slot *s) {
    return FrameGetChild(s->frameId, kChildImage);
}

void SendImage(const Slot *s, u32 msgId, void *wparam) {
    // A slot whose image could not be created still runs; its image messages are simply dropped.
    if (const FrameId image = Image(s))
        FrameSendMsg(image, msgId, wparam, nullptr);
}

// The outputs are zeroed first, so agent 0 reads as an empty slot and callers need no check of
// their own.
void ReadSlot(u32 agentId, u32 hotKey, u32 *skill, u32 *copy) {
    *skill = *copy = 0;
    if (agentId)
        CharCliSkillGetHotKey(agentId, hotKey, skill, copy);
}

// The cached skill follows the character client's, which the server drives: a slot that missed a
// change reads it again.
void CheckCache(Slot *s) {
    // Without an agent the cache is 0/0 already, as SlotCreate and ReadSlot leave it, so there is
    // nothing to compare.
    if (!s->agentId)
        return;
    u32 skill, copy;
    ReadSlot(s->agentId, s->hotKey, &skill, &copy);
    // The copy number counts too: OnUiMsg matches state messages by skill and copy, and a stale
    // copy would make the slot ignore its own.
    if (skill == s->skillId && copy == s->skillCopy)
        return;
    LogMsg(LOG_TYPE_ERROR, "GmSkBar: slot %u of agent %u held %u/%u, the character client %u/%u", s->hotKey,
           s->agentId, s->skillId, s->skillCopy, skill, copy);
    s->skillId = skill;
    s->skillCopy = copy;
}

void UpdateTip(const Slot *s) {
    const BOOL alwaysTip = FrameTestStyles(s->frameId, SKILL_BAR_STYLE_ALWAYS_TIP) != 0;
    // A tip needs a skill, and either the always-tip style or a preference that does not hide
    // tips. Otherwise an earlier tip is removed, so an emptied slot does not keep its old one.
    if (!s->skillId || !(alwaysTip || !PrefGetFlag(kPrefFlagHideSkillBarTips))) {
        FrameClearTip(s->frameId);
        return;
    }
    u32 flags = 0;
    // Only hero slots get a hint, and it names the opposite of the present state: a set slot flag
    // gives the enable hint, a clear one the disable hint.
    if (s->agentId && CharCliHeroGetByAgent(s->agentId))
        flags = CharCliSkillGetSlotFlag(s->agentId, s->hotKey) ? kTipFlagEnableHint : kTipFlagDisableHint;
    TipSkillMsgCreate create = {s->skillId, flags, 0, s->agentId, 0};
    FrameSetTip(s->frameId, 0, GmTipSkillProc, &create, sizeof(create));
}

void UpdateTipPlacement(const Slot *s) {
    // SlotCreate calls this before the bar has sent a mode, when the indices would still point
    // past the table.
    if (s->modeEdge >= MODE_EDGES || s->modeType >= MODE_TYPES)
        return;
    const ArtRow &row = s_art[s->modeType][s->modeEdge];
    const Coord2f offset = {row.tipOffset[0], row.tipOffset[1]};
    FrameSetTipPlacement(s->frameId, row.tipFlags, row.tipAnchor, &offset);
}

// Looks for the key that triggers this slot by searching the remap table backwards, from action to
// key. If several keys share the action, the lowest key number is shown. Only usable slots of the
// controlled agent get a label, so a hero's bar shows none.
u32 KeyLabel(const Slot *s) {
    if (!FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_USABLE) || !s->agentId ||
        s->agentId != CharCliAgentGetControlled())
        return GM_SKILL_KEY_NONE;
    u32 table[FRAME_KEYS];
    FrameKeyGetRemapTable(FRAME_KEYS, table);
    for (u32 key = 0; key < FRAME_KEYS; ++key)
        if (table[key] == kKeyActionSkill1 + s->hotKey)
            return key;
    return GM_SKILL_KEY_NONE;
}

void UpdateKeyLabel(const Slot *s) {
    SendImage(s, SKILL_IMAGE_MSG_KEY, Value(KeyLabel(s)));
}

// Sends the image its whole state, not just what changed. For an empty slot each value goes out as
// zero or null, so nothing of the previous skill stays visible.
void Refresh(const Slot *s) {
    const u32 skill = s->skillId, agent = s->agentId, hotKey = s->hotKey;
    SendImage(s, SKILL_IMAGE_MSG_SET_SKILL, Value(skill));
    // Adrenaline is shown only on a game map; elsewhere null takes the display away.
    if (skill && GameMap()) {
        ASSERT(s->agentId && "m_agentId");
        u32 adrenaline[2] = {CharCliSkillGetAdrenaline(agent, hotKey), ConstSkillGet(skill)->value250};
        SendImage(s, SKILL_IMAGE_MSG_ADRENALINE, adrenaline);
    } else {
        SendImage(s, SKILL_IMAGE_MSG_ADRENALINE, nullptr);
    }
    SendImage(s, SKILL_IMAGE_MSG_SLOT_FLAG, Value(skill ? CharCliSkillGetSlotFlag(agent, hotKey) : 0));
    SendImage(s, SKILL_IMAGE_MSG_PENDING, Value(skill ? CharCliSkillIsPending(agent, hotKey) : 0));
    SendImage(s, SKILL_IMAGE_MSG_ACTIVE, Value(skill ? CharCliSkillIsActive(agent, hotKey) : 0));
    float recharge[2] = {0, 0};
    const u32 ms = skill ? CharCliSkillGetRecharge(agent, hotKey) : 0;
    // The value 0x7FFFFFFF means a recharge without end, so both the time left and the total
    // become infinity.
    if (ms == 0x7FFFFFFF) {
        recharge[0] = recharge[1] = std::numeric_limits<float>::infinity();
    } else if (ms) {
        recharge[0] = float(ms) / 1000;
        const u32 base = ConstSkillGet(skill)->recharge;
        // The total is never less than the time left: with 12000 ms to go and a base of 8 seconds,
        // both become 12. A base without end counts as 0 here, so the time left sets the total.
        recharge[1] = std::max(base == 0x7FFFFFFF ? 0.0f : float(base), recharge[0]);
    }
    SendImage(s, SKILL_IMAGE_MSG_RECHARGE, recharge);
    SendImage(s, SKILL_IMAGE_MSG_UNAVAILABLE, Value(skill && !GmSkillIsAvailable(skill)));
    const bool usable = FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_USABLE) && skill && GameMap();
    SendImage(s, SKILL_IMAGE_MSG_USABLE, Value(usable));
    UpdateTip(s);
}

void SetDarkened(Slot *s, u32 on) {
    // Any nonzero value darkens, but only slots with the deck builder style; for the others the
    // result stays FALSE.
    const BOOL darken = on && FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON);
    // Returning when nothing changes keeps overlay creation and destruction strictly paired, which
    // the two assertions below depend on.
    if (darken == s->darkened)
        return;
    s->darkened = darken;
    SendImage(s, SKILL_IMAGE_MSG_DARKEN, Value(darken));
    if (darken) {
        ASSERT(!s->darkenerFrameId && "!darkenerFrameId");
        const u32 color = kDarkenColor;
        HGrMaterial material = GrBuildSolidColorMaterial(&color);
        CtlImgImage image = {material, {1, 1}, {0, 0}, {0, 0}};
        s->darkenerFrameId = FrameCreate(s->frameId, kDarkenerStyles, kChildDarkener, CtlImgProc, &image, nullptr);
        // Releases this function's own handle, whether or not the frame was created.
        HandleClose(material);
        if (s->darkenerFrameId) {
            // The overlay takes no mouse input, so clicks and drops on a darkened slot still reach
            // the slot itself.
            FrameSetMouseFlags(s->darkenerFrameId, 0, 0xFFFFFFFF);
            FrameSetLayer(s->darkenerFrameId, kDarkenerLayer);
        }
    } else {
        ASSERT(s->darkenerFrameId && "darkenerFrameId");
        FrameDestroy(s->darkenerFrameId);
        s->darkenerFrameId = 0;
    }
}

void SlotSetAgent(Slot *s, u32 agentId) {
    if (agentId == s->agentId)
        return;
    // The agent has to be stored before the reads below, since Refresh, the tip and the key label
    // all work from the record.
    s->agentId = agentId;
    SendImage(s, SKILL_IMAGE_MSG_SET_AGENT, Value(agentId));
    ReadSlot(agentId, s->hotKey, &s->skillId, &s->skillCopy);
    Refresh(s);
    UpdateKeyLabel(s);
    int deckBuilderAgent = 0;
    // Asks whether a deck builder is already open, since this slot may have had no agent when it
    // was announced. If nobody answers, the value stays 0 and the slot is not darkened.
    FrameBroadcastMsg(UI_MSG_SKILLBAR_DRAG, nullptr, &deckBuilderAgent);
    SetDarkened(s, u32(deckBuilderAgent));
}

void SlotSetMode(Slot *s, const GmSkBarMode *mode) {
    ASSERT(mode->modeEdge < MODE_EDGES && "msg.modeEdge < MODE_EDGES");
    ASSERT(mode->modeType < MODE_TYPES && "msg.modeType < MODE_TYPES");
    if (mode->modeEdge == s->modeEdge && mode->modeType == s->modeType)
        return;
    s->modeEdge = mode->modeEdge;
    s->modeType = mode->modeType;
    UpdateTipPlacement(s);
}

void SlotCreate(const FrameMsgHdr *hdr, void *createParam) {
    ASSERT(!*hdr->param && "!*hdr.param");
    // The values follow the field order of Slot. The mode starts out of range, so the bar's first
    // SKILL_SLOT_MSG_SET_MODE always counts as a change.
    Slot *s = new Slot{hdr->frameId, 0, Word(createParam), 0, 0, FALSE, MODE_EDGES, MODE_TYPES, 0, -1};
    *hdr->param = s;
    ASSERT(s->hotKey < CHAR_SKILL_HOTKEYS);
    if (const FrameId image = FrameCreate(s->frameId, kImageStyles, kChildImage, GmCtlSkImageProc, nullptr, nullptr)) {
        // The image covers the slot but gives up the mouse, so the slot receives the clicks,
        // hovers and drops.
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        FrameSetLayer(image, 0);
    }
    Refresh(s);
    UpdateTipPlacement(s);
    UpdateKeyLabel(s);
    FrameSetMouseFlags(s->frameId, FRAME_MOUSE_DROP, 0);
    // A new case in OnUiMsg needs its message id in this list as well.
    for (u32 msgId : {u32(UI_MSG_SKILLBAR_PULSE), u32(UI_MSG_SKILLBAR_ADRENALINE), u32(UI_MSG_SKILLBAR_SLOT_FLAG),
                      u32(UI_MSG_SKILLBAR_SLOT_STATE), u32(UI_MSG_SKILLBAR_RECHARGE), u32(UI_MSG_SKILLBAR_EVENT),
                      u32(UI_MSG_SKILLBAR_CHANGED), u32(UI_MSG_PREF_FLAG_CHANGED), u32(UI_MSG_DECK_BUILDER_SELECT),
                      u32(UI_MSG_HERO_COMMANDER_FADE), u32(FRAME_MSG_KEY_REMAP_CHANGED)})
        FrameRegisterMsg(s->frameId, msgId);
    if (FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
        FrameRegisterMsg(s->frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
}

void BeginDrag(Slot *s, u32 button) {
    if (!s->skillId)
        return;
    Coord2f size = {0, 0};
    if (const FrameId image = Image(s))
        FrameGetRect(image, nullptr, &size, nullptr, nullptr);
    // Half the size puts the middle of the dragged image at the pointer: an image of 64 by 64
    // gives (32, 32).
    const Coord2f offset = {size.x / 2, size.y / 2};
    if (const FrameId dragFrame = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, &offset, &size))
        FrameSendMsg(dragFrame, SKILL_IMAGE_MSG_SET_SKILL, Value(s->skillId), nullptr);
    // The source slot travels with the skill, so that OnDrop can check the slot still holds it.
    GmSkillDrag drag = {s->skillId, s->agentId, s->hotKey};
    // Forgets the last drag's answer, so the first move of this one sets a cursor whichever way it
    // is answered.
    s->dragVerdict = -1;
    FrameBeginDrag(s->frameId, button, 0, MOUSE_OP_DRAG_SKILL, &drag, sizeof(drag));
}

// The cases are tried in order and the first that fits ends the click: a hero command while
// actions are suppressed, a callout, the deck builder, then using the skill. What is left starts a
// drag, so a slot with the deck builder style never starts one, and a usable slot does so only off
// the game map.
void OnClick(Slot *s, const FrameMsgMouse *mouse) {
    if (mouse->button != 0)
        return;
    const u32 agent = s->agentId, hotKey = s->hotKey;
    const bool isHero = agent && CharCliHeroGetByAgent(agent);
    if (isHero && s->skillId) {
        // Any frame may answer the broadcast. A nonzero answer turns the click on a hero's skill
        // into a command instead of a use.
        int suppressed = 0;
        FrameBroadcastMsg(UI_MSG_SUPPRESS_ACTIONS, nullptr, &suppressed);
        if (suppressed) {
            CharCliCommandHotKey(agent, hotKey);
            return;
        }
    }
    if (GmKeyActionIsDown() && Outpost()) {
        CharCliAgentNotice(kCalloutSkillBar, agent);
        return;
    }
    if (FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)) {
        // The deck builder takes the agent word as its create parameter.
        u32 agentWord = agent;
        FrameBroadcastMsg(UI_MSG_OPEN_DECK_BUILDER, &agentWord, nullptr);
        return;
    }
    if (FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_USABLE)) {
        if (!s->skillId)
            return;
        if (GameMap()) {
            // A click on a hero's skill toggles it: an active one is cancelled, another is used on
            // the current target.
            if (isHero) {
                if (CharCliSkillIsActive(agent, hotKey))
                    SkillBarSendCancel(agent, hotKey);
                else
                    SkillBarSendUse(agent, hotKey, CurrentTarget());
            } else if (agent && agent == CharCliAgentGetControlled()) {
                // Reached only for the controlled agent, which GmSkillUseHotKey asserts. Clicks on
                // any other agent's slot do nothing.
                GmSkillUseHotKey(agent, hotKey);
            }
            return;
        }
    }
    BeginDrag(s, mouse->button);
}

void ShowDragCursor(Slot *s, int verdict) {
    // Drag moves arrive in a stream, so the cursor art is set only when the answer changes. The
    // starting value -1 differs from both 0 and 1.
    if (verdict == s->dragVerdict)
        return;
    s->dragVerdict = verdict;
    char16_t path[3];
    const Coord2u hotspot = {0, 0};
    ArtPath(verdict ? kCursorAccepted : kCursorRefused, path);
    FrameSetCursorArtHotspot(s->frameId, path, &hotspot);
    if (!verdict) {
        ArtPath(kCursorSlotRefused, path);
        FrameSetCursorArt(s->frameId, path);
    }
}

void OnDragEnd(Slot *s, const FrameMsgDrag *drag) {
    ASSERT(MOUSE_OP_DRAG_SKILL == drag->code);
    CheckCache(s);
    // The slot is emptied through the character client and not in the cache; the picture changes
    // when UI_MSG_SKILLBAR_CHANGED comes back.
    if (drag->accept.value == kDropTaken && s->agentId)
        SkillBarSetHotKey(s->agentId, s->hotKey, 0, 0);
    FrameClearCursor(s->frameId);
    s->dragVerdict = -1;
    FrameDestroyDragFrame();
}

void OnDragOver(Slot *s, const FrameMsgDrag *drag) {
    if (drag->code != MOUSE_OP_DRAG_SKILL || !drag->data)
        return;
    CheckCache(s);
    const auto *op = static_cast<const GmSkillDrag *>(drag->data);
    // A drop must come from the same agent and bring a skill other than the one here, which also
    // refuses a slot's own skill. Skills from outside the bar are taken only in an outpost, while
    // swaps between slots are allowed on any map.
    const bool accept = s->agentId && op->agentId == s->agentId && op->skillId != s->skillId &&
                        !(!Outpost() && op->hotKeyIndex == kHotKeyFromOutside);
    SendImage(s, SKILL_IMAGE_MSG_DROP_TARGET, Value(accept));
    if (drag->accept.target)
        *drag->accept.target = accept ? kDropAccepted : 0;
}

void OnDrop(Slot *s, const FrameMsgDrag *drag) {
    if (drag->code != MOUSE_OP_DRAG_SKILL || !drag->data)
        return;
    CheckCache(s);
    const auto *op = static_cast<const GmSkillDrag *>(drag->data);
    ASSERT(s->agentId && "m_agentId");
    ASSERT(op->skillId && "mouseOp.skillId");
    ASSERT(op->agentId && "mouseOp.agentId");
    ASSERT(op->hotKeyIndex <= CHAR_SKILL_HOTKEYS && "mouseOp.hotKeyIndex <= CHAR_SKILL_HOTKEYS");
    if (op->hotKeyIndex == kHotKeyFromOutside) {
        GmSkBarPlaceSkill(s->agentId, s->hotKey, op->skillId);
    } else {
        u32 skill, copy;
        // The bar may have changed during the drag, so the source slot is read again; the swap
        // happens only if it still holds the dragged skill.
        ReadSlot(op->agentId, op->hotKeyIndex, &skill, &copy);
        if (op->agentId == s->agentId && skill == op->skillId)
            SkillBarSwap(s->agentId, op->hotKeyIndex, s->hotKey);
    }
    // Takes away the highlight OnDragOver switched on, whatever became of the drop.
    SendImage(s, SKILL_IMAGE_MSG_DROP_TARGET, Value(0));
}

// UI messages; every one but a change of the bar finds the cache as the character client has it.
void OnUiMsg(Slot *s, u32 msgId, void *data) {
    // A change message must find the old skill in the cache, because its case compares old with
    // new to decide on the flash. Checking first would also log an error for an ordinary update.
    if (msgId != UI_MSG_SKILLBAR_CHANGED)
        CheckCache(s);
    // Two messages carry a value rather than a record.
    if (msgId == UI_MSG_DECK_BUILDER_SELECT) {
        SetDarkened(s, Word(data));
        return;
    }
    if (msgId == UI_MSG_HERO_COMMANDER_FADE) {
        if (Word(data) == s->hotKey + kHintKindFirstSlot && s->agentId && s->agentId == CharCliAgentGetControlled())
            SendImage(s, SKILL_IMAGE_MSG_FLASH, nullptr);
        return;
    }
    const u32 *w = static_cast<const u32 *>(data);
    // The first word is the agent in the bar's messages, and null data never matches. In the
    // preference message it is a flag number, so that case does not use agentMatch.
    const bool agentMatch = w && s->agentId && w[0] == s->agentId;
    // Only the messages of a skill copy carry the skill and copy words.
    auto copyMatch = [&] { return agentMatch && s->skillId && w[1] == s->skillId && w[2] == s->skillCopy; };
    switch (msgId) {
    case UI_MSG_SKILLBAR_PULSE:
        // The image gets the record from its second word on, without the agent.
        if (agentMatch)
            SendImage(s, SKILL_IMAGE_MSG_ADRENALINE_PULSE, const_cast<u32 *>(w + 1));
        break;
    case UI_MSG_SKILLBAR_ADRENALINE:
        if (agentMatch)
            Refresh(s);
        break;
    case UI_MSG_SKILLBAR_SLOT_FLAG:
        // This message names the hot key rather than skill and copy. The tip is rebuilt as well,
        // because a hero's hint depends on the flag.
        if (agentMatch && w[1] == s->hotKey) {
            SendImage(s, SKILL_IMAGE_MSG_SLOT_FLAG, Value(w[2]));
            UpdateTip(s);
        }
        break;
    case UI_MSG_SKILLBAR_SLOT_STATE:
        if (copyMatch())
            SendImage(s, SKILL_IMAGE_MSG_PENDING, Value(w[3]));
        break;
    // Despite its name this message carries the active state; the recharge times come with
    // UI_MSG_SKILLBAR_EVENT.
    case UI_MSG_SKILLBAR_RECHARGE:
        if (copyMatch())
            SendImage(s, SKILL_IMAGE_MSG_ACTIVE, Value(w[3]));
        break;
    case UI_MSG_SKILLBAR_EVENT:
        // Refresh sends two floats under the same image message, so the words from w[3] on must
        // hold that layout: seconds left, then the total.
        if (copyMatch())
            SendImage(s, SKILL_IMAGE_MSG_RECHARGE, const_cast<u32 *>(w + 3));
        break;
    case UI_MSG_SKILLBAR_CHANGED:
        if (agentMatch) {
            u32 skill, copy;
            ReadSlot(s->agentId, s->hotKey, &skill, &copy);
            // Compared before the cache is overwritten. The flash marks a new skill during play;
            // emptying a slot or editing in an outpost gives none.
            if (skill && skill != s->skillId && GameMap())
                SendImage(s, SKILL_IMAGE_MSG_FLASH, nullptr);
            s->skillId = skill;
            s->skillCopy = copy;
            Refresh(s);
        }
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (w && w[0] == kPrefFlagHideSkillBarTips)
            UpdateTip(s);
        break;
    default:
        break;
    }
}

// ---- the bar -------------------------------------------------------------------------------------------

Bar *BarOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Bar *>(*hdr->param);
}

void BarSetMode(Bar *b, u32 edge, u32 type) {
    b->modeEdge = edge;
    b->modeType = type;
    // SlotSetMode copies both fields, so this local record can serve all slots.
    GmSkBarMode mode = {edge, type};
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (const FrameId slot = FrameGetChild(b->frameId, i))
            FrameSendMsg(slot, SKILL_SLOT_MSG_SET_MODE, &mode, nullptr);
    // The frame art, its insets and its mirroring all depend on the mode, so the bar has to be
    // painted anew.
    FrameInvalidateContent(b->frameId);
}

void BarCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    Bar *b = new Bar{hdr->frameId, 0, MODE_EDGES, MODE_TYPES};
    *hdr->param = b;
    const u32 slotStyles = hdr->styles & kSlotStyles;
    // The child id is also the hot key index. Layout, mode and agent messages all find the slots
    // by it.
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        FrameCreate(b->frameId, slotStyles, i, GmSkSlotProc, Value(i), nullptr);
    // The type is settled here for the bar's lifetime, 1 in an outpost and 0 elsewhere. The edge
    // is provisional until FRAME_MSG_MOVE tells the position.
    BarSetMode(b, 0, Outpost() ? 1 : 0);
}

void BarPaint(const Bar *b, const FrameMsgPaint *paint) {
    ASSERT(b->modeEdge < MODE_EDGES && "m_modeEdge < MODE_EDGES");
    ASSERT(b->modeType < MODE_TYPES && "m_modeType < MODE_TYPES");
    const ArtRow &row = s_art[b->modeType][b->modeEdge];
    // y grows upwards: the top inset raises y1, the bottom one lowers y0.
    Rect2f rect = {paint->client.x0 - row.insets[0], paint->client.y0 - row.insets[3],
                   paint->client.x1 + row.insets[2], paint->client.y1 + row.insets[1]};
    // Reversed coordinates mirror the art. The insets are applied first, so they refer to screen
    // sides: on edge 2 a client span of 0 to 50 becomes -7 to 61, then 61 to -7.
    if (row.mirror & 1)
        std::swap(rect.x0, rect.x1);
    if (row.mirror & 2)
        std::swap(rect.y0, rect.y1);
    char16_t path[3];
    ArtPath(row.art, path);
    const Coord2u dims = {64, 64};
    FrameAddArtFrameThirds(b->frameId, &rect, path, &dims, 7, 26, 0, nullptr);
}

void BarSize(const FrameMsgHdr *hdr, const FrameMsgSize *size) {
    const GmSkBarGrid grid = GmSkBarCalcGrid(size->clientSize, FrameTestStyles(hdr->frameId, SKILL_BAR_STYLE_SINGLE_ROW));
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        const FrameId slot = FrameGetChild(hdr->frameId, i);
        if (!slot)
            continue;
        // Slot 0 is at the top left and rows run downwards while y grows upwards. In a bar of 200
        // by 100 with 4 columns and cell 50, slot 5 sits in column 1 of row 1, at (50, 0).
        const Coord2f pos = {float(i % grid.cols) * grid.cell, size->clientSize.y - grid.cell * float(1 + i / grid.cols)};
        const Coord2f dims = {grid.cell, grid.cell};
        FrameSetRect(slot, &pos, &dims);
    }
}

}  // namespace

// ---- grid and edge -------------------------------------------------------------------------------------

GmSkBarGrid GmSkBarCalcGrid(const Coord2f &size, BOOL singleRow) {
    // A zero height would divide by zero below, so it gives a grid with cells of size 0.
    if (size.y == 0)
        return {8, 1, 0};
    if (singleRow)
        return {8, 1, std::min(size.y, size.x * 0.125f)};
    const float ratio = size.x / size.y;
    // With n columns there are 8 / n rows, so square cells need a ratio of n * n / 8: 0.125, 0.5,
    // 2 or 8 for 1, 2, 4 or 8 columns. The nearest ratio wins, and a tie keeps fewer columns: 5 is
    // as far from 2 as from 8 and gives 4.
    u32 best = 1;
    float bestError = std::fabs(ratio - 0.125f);
    for (u32 cols : {2u, 4u, 8u}) {
        const float error = std::fabs(ratio - float(cols * cols) * 0.125f);
        if (error < bestError)
            best = cols, bestError = error;
    }
    const u32 rows = 8 / best;
    // The smaller limit keeps the cells square and inside the area: 300 by 100 gives 4 columns, 2
    // rows and a cell of 50, leaving 100 of the width unused.
    return {best, rows, std::min(size.y / float(rows), size.x / float(best))};
}

u32 GmSkBarCalcEdge(const Coord2f &pos, const Coord2f &size, const Coord2f &parentSize) {
    // The centre of the bar decides the half it belongs to, and a square bar counts as horizontal.
    // In a parent 800 high, a wide bar 50 high at y 20 has its centre at 45, below 400, so it gets
    // edge 0.
    if (size.x < size.y)
        return parentSize.x / 2 < pos.x + size.x / 2 ? 2 : 1;
    return parentSize.y / 2 < pos.y + size.y / 2 ? 3 : 0;
}

// ---- placement and use -----------------------------------------------------------------------------

void GmSkBarPlaceSkill(u32 agentId, u32 hotKey, u32 sourceSkillId) {
    ASSERT(sourceSkillId && "sourceSkillId");
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS);
    u32 slotSkill, slotCopy;
    ReadSlot(agentId, hotKey, &slotSkill, &slotCopy);
    ASSERT(sourceSkillId != slotSkill && "sourceSkillId != m_skillId");
    // The counterpart variant of a skill goes on the bar as the skill it stands for.
    u32 skill = sourceSkillId;
    const SkillConst *source = ConstSkillGet(sourceSkillId);
    if (source->relatedSkill != SKILLS && (source->flags & SKILL_FLAG_SEALED_RELATED))
        skill = source->relatedSkill;
    if (skill == kSkillPlacedAsOther)
        skill = kSkillPlacedInstead;
    const SkillConst *record = ConstSkillGet(skill);

    // How many copies of the skill this bar may hold; 0 ends the placement without a change.
    u32 copies = 0;
    if (agentId == CharCliAgentGetControlled()) {
        copies = CharCliSkillGetCopies(skill);
        const u32 mission = MissionCliGetMission();
        const u32 seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
        const BOOL elite = (record->flags & SKILL_FLAG_SINGLE_SLOT) != 0;
        // On a sealed deck map a skill found in the seeded deck counts as one copy, whether listed
        // under its own profession or under profession 0. This replaces the owned count.
        if (ConstIsSealedDeckMap(mission) && seed &&
            (ConstSealedDeckContains(skill, seed, record->profession, elite) ||
             ConstSealedDeckContains(skill, seed, 0, elite)))
            copies = 1;
        if (ConstIsAllSkillsMap(mission))
            copies = 1;
    } else {
        ASSERT(CharCliHeroGetByAgent(agentId) && "CharCliHeroGetByAgent(agentId)");
        // The unlocks are the server's: one gone since the list was shown refuses the drop.
        if (!UiAccountSkillIsUnlocked(sourceSkillId)) {
            LogMsg(LOG_TYPE_ERROR, "GmSkBar: skill %u is not unlocked for hero agent %u", sourceSkillId, agentId);
            return;
        }
        copies = 1;
    }
    if (!copies)
        return;

    u32 bar[CHAR_SKILL_HOTKEYS], copiesOnBar[CHAR_SKILL_HOTKEYS];
    u32 inUse = 0, hotKeyOfCopyZero = CHAR_SKILL_HOTKEYS;
    // Counts down so that hotKeyOfCopyZero ends at the lowest slot holding copy 0. The bar read
    // here is also the snapshot the removals below work from.
    for (u32 i = CHAR_SKILL_HOTKEYS; i-- > 0;) {
        ReadSlot(agentId, i, &bar[i], &copiesOnBar[i]);
        if (bar[i] != skill)
            continue;
        // A shift by 32 or more is undefined in C++, so larger copy numbers are left out of the
        // mask.
        if (copiesOnBar[i] < 32)
            inUse |= 1u << copiesOnBar[i];
        if (copiesOnBar[i] == 0)
            hotKeyOfCopyZero = i;
    }
    u32 freeCopy = 0;
    while (freeCopy < 32 && (inUse & (1u << freeCopy)))
        ++freeCopy;
    // The lowest unused number decides. With copies 0 and 1 on the bar freeCopy is 2: an owner of
    // two moves a copy, an owner of three places copy 2.
    if (freeCopy >= copies) {
        // Every owned copy is on the bar already: the skill moves.
        ASSERT(CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero);
        // copies is at least 1 here, so freeCopy is too, and copy 0 must therefore be on the bar.
        // Its old slot is cleared before the same copy goes into the new one.
        SkillBarSetHotKey(agentId, hotKeyOfCopyZero, 0, 0);
        SkillBarSetHotKey(agentId, hotKey, skill, 0);
        return;
    }
    // One bit per slot that cannot stay beside the new skill. Those slots are emptied before the
    // skill goes on.
    const u32 conflicts = ConstSkillGetBarConflicts(skill, hotKey, bar);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (!(conflicts & (1u << i)))
            continue;
        // Taken from the snapshot, because the slot itself is cleared before the skill's name is
        // needed for the chat line.
        const u32 removedSkill = bar[i];
        ASSERT(removedSkill < SKILLS);
        SkillBarSetHotKey(agentId, i, 0, 0);
        const SkillConst *removed = ConstSkillGet(removedSkill);
        if (removed->flags & SKILL_FLAG_LIMITED)
            CommCliPostText(kChatChannelSystem,
                            TextEncode(kTextSkillRemoved, TEXT_PARAM_NUM_1, 3u, TEXT_PARAM_ID_1, removed->nameText, 0));
    }
    SkillBarSetHotKey(agentId, hotKey, skill, freeCopy);
}

u32 GmSkillUseHotKey(u32 agentId, u32 hotKey) {
    ASSERT(agentId && "agentId");
    ASSERT(hotKey < CHAR_SKILL_HOTKEYS && "hotkeyIndex < CHAR_SKILL_HOTKEYS");
    ASSERT(CharCliAgentGetControlled() == agentId);
    u32 skill, copy;
    ReadSlot(agentId, hotKey, &skill, &copy);
    // An empty slot sends nothing and returns 0; otherwise the result is that of CharCliSkillUse.
    if (!skill)
        return 0;
    const u32 flag = GmKeyActionIsDown();
    const u32 type = ConstSkillGet(skill)->smallValues[1];
    u32 target = 0;
    // Type 0 skips the choice and sends target 0. Otherwise the first fit wins: the manual target,
    // the agent itself, then the automatic target.
    if (type) {
        u32 manual = AvGetManualTarget();
        // A target may have become invalid since it was chosen; it then counts as none.
        if (manual && !AvValidate(manual))
            manual = 0;
        u32 automatic = AvGetAutoTarget();
        if (automatic && !AvValidate(automatic))
            automatic = 0;
        if (manual && CharCliAgentTestTarget(type, manual)) {
            target = manual;
        } else if (CharCliAgentTestTarget(type, agentId)) {
            target = agentId;
        } else if (automatic && CharCliAgentTestTarget(type, automatic)) {
            // The automatic target is also selected, but only after the use, whose result is kept
            // for the caller.
            const u32 result = CharCliSkillUse(agentId, hotKey, automatic, flag);
            AvSelectAgent(automatic);
            return result;
        } else {
            // Nothing fits, so the manual target goes out as it is, or 0 if there is none.
            target = manual;
        }
    }
    return CharCliSkillUse(agentId, hotKey, target, flag);
}

// ---- frame procedures ----------------------------------------------------------------------------------

int GmSkSlotProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // On creation msgData points to the create parameter, here the packed hot key index from
        // BarCreate, hence the extra dereference.
        SlotCreate(hdr, *static_cast<void **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        delete SlotOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MOUSE_BUTTON:
        OnClick(SlotOf(hdr), static_cast<const FrameMsgMouse *>(msgData));
        return 1;
    case FRAME_MSG_MOUSE_OVER: {
        Slot *s = SlotOf(hdr);
        // Deck builder slots light up together through FRAME_MSG_MOUSE_OVER_CHANGED below, so the
        // single slot's hover is left out.
        if (FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
            break;
        const bool entering = msgData != nullptr;
        SendImage(s, SKILL_IMAGE_MSG_HOVER, Value(entering && s->skillId));
        break;
    }
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        Slot *s = SlotOf(hdr);
        ASSERT(FrameTestStyles(s->frameId, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON));
        const FrameId *ids = static_cast<const FrameId *>(msgData);
        const FrameId parent = FrameGetParent(s->frameId);
        // The hover is on while the frame named by the first id lies under this slot's bar, so all
        // its slots reach the same answer.
        const bool on = ids && ids[0] && parent && FrameIsAncestor(parent, ids[0]);
        SendImage(s, SKILL_IMAGE_MSG_HOVER, Value(on));
        break;
    }
    case FRAME_MSG_DRAG_MOVE: {
        const auto *drag = static_cast<const FrameMsgDrag *>(msgData);
        ASSERT(MOUSE_OP_DRAG_SKILL == drag->code);
        ShowDragCursor(SlotOf(hdr), drag->accept.value ? 1 : 0);
        break;
    }
    case FRAME_MSG_DRAG_END:
        OnDragEnd(SlotOf(hdr), static_cast<const FrameMsgDrag *>(msgData));
        break;
    case FRAME_MSG_DRAG_OVER:
        OnDragOver(SlotOf(hdr), static_cast<const FrameMsgDrag *>(msgData));
        return 1;
    case FRAME_MSG_DROP:
        OnDrop(SlotOf(hdr), static_cast<const FrameMsgDrag *>(msgData));
        return 1;
    case FRAME_MSG_DRAG_TARGET:
        // Null data means the drag no longer targets this slot, so its highlight goes out.
        if (!msgData) {
            Slot *s = SlotOf(hdr);
            CheckCache(s);
            SendImage(s, SKILL_IMAGE_MSG_DROP_TARGET, Value(0));
        }
        break;
    case FRAME_MSG_KEY_REMAP_CHANGED:
        UpdateKeyLabel(SlotOf(hdr));
        break;
    case SKILL_SLOT_MSG_SET_AGENT:
        SlotSetAgent(SlotOf(hdr), Word(msgData));
        return 1;
    case SKILL_SLOT_MSG_SET_MODE:
        SlotSetMode(SlotOf(hdr), static_cast<const GmSkBarMode *>(msgData));
        return 1;
    default:
        // Ids from 0x10000000 up are treated as UI messages and stop here; lower ones without a
        // case go on to FrameDefProc.
        if (hdr->msgId >= 0x10000000) {
            OnUiMsg(SlotOf(hdr), hdr->msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmSkBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        BarCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete BarOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_PAINT:
        if (FrameTestStyles(hdr->frameId, SKILL_BAR_STYLE_FRAMED))
            BarPaint(BarOf(hdr), static_cast<const FrameMsgPaint *>(msgData));
        break;
    case FRAME_MSG_MOVE: {
        Bar *b = BarOf(hdr);
        const auto *move = static_cast<const FrameMsgMove *>(msgData);
        const u32 edge = GmSkBarCalcEdge(move->pos, move->size, move->parentSize);
        // Moving within the same half changes nothing, which spares the slots a mode message and
        // the bar a repaint. The type is passed on as it was.
        if (edge != b->modeEdge)
            BarSetMode(b, edge, b->modeType);
        break;
    }
    case FRAME_MSG_SIZE:
        BarSize(hdr, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        // Asks only for what the grid fills: of 300 by 100 available, it claims 200 by 100.
        const GmSkBarGrid grid = GmSkBarCalcGrid(measure->available, FrameTestStyles(hdr->frameId, SKILL_BAR_STYLE_SINGLE_ROW));
        *measure->size = {grid.cell * float(grid.cols), grid.cell * float(grid.rows)};
        return 1;
    }
    case SKILL_BAR_MSG_GET_ICON_DIMS: {
        auto *iconDims = static_cast<float *>(msgData);
        ASSERT(iconDims);
        Coord2f size = {0, 0};
        // The cells are all the same size, so slot 0 speaks for the rest; without it the answer is
        // 0 by 0.
        if (const FrameId slot = FrameGetChild(hdr->frameId, 0))
            FrameGetRect(slot, nullptr, &size, nullptr, nullptr);
        iconDims[0] = size.x;
        iconDims[1] = size.y;
        return 1;
    }
    case SKILL_BAR_MSG_SET_AGENT: {
        Bar *b = BarOf(hdr);
        const u32 agent = Word(msgData);
        // Slots make the same comparison, so setting the same agent again causes no refresh at
        // either level.
        if (agent == b->agentId)
            return 1;
        b->agentId = agent;
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            if (const FrameId slot = FrameGetChild(hdr->frameId, i))
                FrameSendMsg(slot, SKILL_SLOT_MSG_SET_AGENT, msgData, nullptr);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
