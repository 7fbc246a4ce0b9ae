// The hero commander slots of the in-game UI context, the hero and pet commanders and their buttons.
#include "Client/Ui/Game/GmCommander.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvUiMsg.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Party/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmAgentName.h"
#include "Client/Ui/Game/GmAgentStatus.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Client/Ui/Game/GmEffect.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/Ui/Shared/GameUiMsg.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/World.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Some frame messages carry a small value in the data pointer itself: Word packs it and WordOf
// unpacks it, and such a pointer must not be dereferenced. Deref is for the messages whose data
// points to a u32.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}
u32 WordOf(const void *data) {
    return u32(reinterpret_cast<uintptr_t>(data));
}
// Missing data reads as 0, the value that stands for no agent in this code.
u32 Deref(const void *data) {
    return data ? *static_cast<const u32 *>(data) : 0;
}

// The commanders' coded titles, by dialog.
std::unordered_map<FrameId, std::u16string> s_titles;

// Both dialogs set their titles through here, and the kept copy is what GmCommanderGetTitle
// returns. Their destroy handlers erase the entry, so a frame id used again does not show an old
// title.
void SetTitle(FrameId dialog, const char16_t *coded) {
    s_titles[dialog] = coded;
    FrameSetTitle(dialog, coded);
}

// ---- hero commander slots ---------------------------------------------------------------------------------

enum : unsigned { kRosterIndex = 0, kSlotIndex = 1, kHeroId = 2 };
// Marks a record whose hero has not been given a place in the party list. The roster index is that
// place and moves down when an earlier hero leaves; the slot index is fixed for the record's life.
constexpr u32 kNoRosterIndex = 0xFFFFFFFFu;

// The own player's heroes of the own party, in list order; more than the slots are cut with a line.
unsigned CollectOwnHeroes(u32 heroes[HERO_COMMANDER_SLOTS]) {
    const u32 player = MissionCliGetPlayerId();
    const u32 count = PartyCliGetHeroCount(0);
    unsigned found = 0;
    for (u32 i = 0; i < count; ++i) {
        const PartyHero *hero = PartyCliGetHero(0, i);
        // Heroes of other players take no index, so a position in the result is the roster index
        // among the own heroes only.
        if (!hero || hero->ownerPlayerId != player)
            continue;
        if (found == HERO_COMMANDER_SLOTS) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "GmCommander: the party lists more than %u own heroes; hero %u gets no commander",
                            HERO_COMMANDER_SLOTS, hero->heroValue);
            continue;
        }
        heroes[found++] = hero->heroValue;
    }
    return found;
}

// The first record whose hero id is not below the key.
unsigned LowerBound(const GmContext *context, u32 heroId) {
    // Binary search that relies on the records being sorted by hero id. With ids 3, 7, 9 and key 8
    // it tries 7, then 9, and returns 2, which is also where 8 has to be inserted. A key above all
    // ids returns Count(), so callers test the bound before they read the record.
    unsigned lo = 0, hi = context->heroCommanders.Count();
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (context->heroCommanders[mid].words[kHeroId] < heroId)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// A hero that leaves the party forgets the target it was locked on: it must not come back locked.
void FreeSlot(GmContext *context, const GmHeroCommander &record) {
    // Clears the lock and the slot but leaves the record in the array; the caller deletes it
    // afterwards. The caller passes its own copy of the record.
    context->heroLockedTargets.erase(record.words[kHeroId]);
    const u32 slot = record.words[kSlotIndex];
    ASSERT(slot < arrsize(context->heroCommanderSlot));
    context->heroCommanderSlot[slot] = 0;
}

// ---- shared button art --------------------------------------------------------------------------------------

constexpr u32 kArtHeroModes = 265563, kArtPetModes = 283999, kArtTarget = 265564, kArtHighlight = 152636;
constexpr float kButtonSide = 32;
constexpr u32 kHighlightLayer = 5;

// Art shared by the buttons of one kind, with the number of buttons that use it. The handles are
// null exactly while users is 0, which the asserts in Acquire and Release check.
struct ImageLists {
    HFrameImageList buttons = nullptr, highlight = nullptr;
    unsigned users = 0;
};

HFrameImageList MakeList(u32 art, u32 artWidth, u32 artHeight, u32 cells, u32 flags) {
    char16_t path[3];
    FileMakeArchivePath(art, path);
    // The first size is one cell and the second the whole picture: 128 x 64 has room for eight 32
    // x 32 cells, of which the mode buttons use six.
    const Coord2u image = {u32(kButtonSide), u32(kButtonSide)}, dims = {artWidth, artHeight};
    return FrameImageListCreate(flags == 0x100000 ? 21 : 2, flags == 0x100000 ? 14 : 7, flags, &image, &dims, path,
                                cells);
}

// The first user loads both lists and later ones only add to the count. Each create handler calls
// this once and its destroy handler calls Release once; an unpaired call would leave the lists
// loaded or close them under buttons still in use.
void Acquire(ImageLists &lists, u32 art, u32 artWidth, u32 artHeight, u32 cells) {
    if (lists.users++)
        return;
    ASSERT(!lists.buttons && "!sm_buttonImageList");
    ASSERT(!lists.highlight && "!sm_highlightImageList");
    lists.buttons = MakeList(art, artWidth, artHeight, cells, 18);
    lists.highlight = MakeList(kArtHighlight, 32, 32, 1, 0x100000);
}

void Release(ImageLists &lists) {
    ASSERT(lists.users);
    if (--lists.users)
        return;
    ASSERT(lists.buttons && "sm_buttonImageList");
    ASSERT(lists.highlight && "sm_highlightImageList");
    HandleClose(lists.buttons);
    HandleClose(lists.highlight);
    lists.buttons = lists.highlight = nullptr;
}

ImageLists s_heroModeLists, s_petModeLists, s_targetLists;

void PaintButton(FrameId id, const FrameMsgPaint *paint, const ImageLists &lists, u32 cell) {
    // The art keeps its 32 x 32 size and is centred: a client width of 40 gives x = 4.
    const float x = (paint->clientWidth - kButtonSide) / 2, y = (paint->clientHeight - kButtonSide) / 2;
    const Rect2f rect = {x, y, x + kButtonSide, y + kButtonSide};
    // An image is added only for a layer that is being repainted. The button's cell is on layer 0
    // and the highlight on layer 5, drawn only while the mouse is over the button.
    if ((paint->dirtyLayers & 1) && lists.buttons)
        FrameAddImage(id, &rect, lists.buttons, cell, 0, nullptr);
    if ((paint->dirtyLayers & (1u << kHighlightLayer)) && lists.highlight && FrameIsMouseOver(id))
        FrameAddImage(id, &rect, lists.highlight, 0, kHighlightLayer, nullptr);
}

// A button's view for tests and its tooltip.
struct Button {
    // One struct serves the three kinds of button. The target and pet flags tell them apart, and
    // with both false it is a hero mode button.
    FrameId frameId = 0;
    u32 agentId = 0;
    u32 mode = 0;
    bool target = false;   // the hero target button
    bool pet = false;
    bool enabled = true;
    std::u16string tip;
};
// A lookup for GmCommanderButtonGetView that owns nothing. The frame's param slot owns the Button,
// so each destroy handler erases the entry here before deleting it.
std::unordered_map<FrameId, Button *> s_buttons;

Button *ButtonOf(const FrameMsgHdr *hdr) {
    return static_cast<Button *>(*hdr->param);
}

// Null and empty text both clear the tip. An unchanged text returns early, so the refreshes that
// follow every target change do not set the same tip again.
void SetTip(Button *button, const char16_t *coded) {
    const std::u16string tip = coded ? coded : u"";
    if (tip == button->tip)
        return;
    // Stored before FrameSetTip, so that the pointer passed below is to the button's own copy and
    // not to the local string.
    button->tip = tip;
    if (tip.empty()) {
        FrameClearTip(button->frameId);
        return;
    }
    // The size is in bytes and includes the terminator: a text of 5 characters passes 12.
    FrameSetTip(button->frameId, 0, UiTipTextProc, const_cast<char16_t *>(button->tip.c_str()),
                u32((button->tip.size() + 1) * sizeof(char16_t)));
}

// Keeps the flag and the frame in step; TargetCell and OnTargetClick read the flag, not the frame.
void SetEnabled(Button *button, bool enabled) {
    button->enabled = enabled;
    FrameEnable(button->frameId, enabled);
}

// ---- targets and names ------------------------------------------------------------------------------------

constexpr u32 kTextNoName = 704;

// The order of the tests matters: the agent must pass AvValidate before its kind and allegiance
// are asked. Agent 0 is not hostile.
bool IsHostile(u32 agent) {
    return agent && AvValidate(agent) && AvGetKind(agent) == AV_KIND_CHAR &&
           (AvGetAllegiance(agent) == 2 || AvGetAllegiance(agent) == 3);
}

// A target id that AgentIsValid refuses counts as no target, so it neither enables a button nor
// appears in a tip.
u32 CurrentTarget() {
    const u32 target = AvGetTarget();
    return target && AgentIsValid(target) ? target : 0;
}

// A display name for a tooltip's coded parameter.
std::u16string NameOf(u32 agent) {
    // An agent that is 0, not valid in the view, not a character or without a name gets text 704
    // instead. The result is a string by value; callers hold it in a local so that c_str() stays
    // valid through TextEncode.
    const char16_t *name = agent && AvValidate(agent) && AvGetKind(agent) == AV_KIND_CHAR ? CharCliAgentGetName(agent)
                                                                                          : nullptr;
    return name && *name ? std::u16string(name) : std::u16string(TextEncodeId(kTextNoName));
}

// The target our hero target button locked for the hero of the agent.
u32 HeroLockedTarget(u32 heroAgent) {
    // Locks are stored by hero id, not by agent id, so the agent is first turned into its hero
    // record. No hero and no lock both give 0.
    const CharCliHero *hero = heroAgent ? CharCliHeroGetByAgent(heroAgent) : nullptr;
    if (!hero)
        return 0;
    const std::unordered_map<u32, u32> &locked = GmContextGet()->heroLockedTargets;
    const auto it = locked.find(hero->hero);
    return it == locked.end() ? 0 : it->second;
}

// ---- hero mode buttons ---------------------------------------------------------------------------------------

constexpr u32 kTextHeroModes[CHAR_AI_MODES] = {44156, 44157, 44158};

// Each mode has two cells, the even one for idle and the odd one for the hero's present mode. The
// button for mode 1 shows cell 3 when the hero is in mode 1 and cell 2 otherwise.
u32 HeroModeCell(const Button &button) {
    const CharCliHero *hero = button.agentId ? CharCliHeroGetByAgent(button.agentId) : nullptr;
    return 2 * button.mode + (hero && hero->aiMode == button.mode ? 1 : 0);
}

int HeroModeButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *button = new Button{};
        button->frameId = hdr->frameId;
        *hdr->param = button;
        s_buttons[hdr->frameId] = button;
        Acquire(s_heroModeLists, kArtHeroModes, 128, 64, 6);
        // The button starts as mode 0 with that mode's tip. OnHeroCreate then sends message 71;
        // for mode 0 nothing differs there, so this tip is the one that stays.
        SetTip(button, TextEncodeId(kTextHeroModes[0]));
        FrameRegisterMsg(hdr->frameId, UI_MSG_HERO_AI_MODE);
        break;
    }
    case FRAME_MSG_DESTROY:
        s_buttons.erase(hdr->frameId);
        delete ButtonOf(hdr);
        *hdr->param = nullptr;
        Release(s_heroModeLists);
        break;
    case 70: {
        Button *button = ButtonOf(hdr);
        // Message 70 gives the button its agent; 0 leaves it without one, and clicks then do
        // nothing.
        if (button->agentId != WordOf(msgData)) {
            button->agentId = WordOf(msgData);
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    case 71: {
        const u32 mode = WordOf(msgData);
        // The mode indexes kTextHeroModes below, so it has to be in range.
        ASSERT(mode < CHAR_AI_MODES && "aiMode < CHAR_AI_MODES");
        Button *button = ButtonOf(hdr);
        if (button->mode != mode) {
            button->mode = mode;
            SetTip(button, TextEncodeId(kTextHeroModes[mode]));
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    case FRAME_MSG_PAINT:
        PaintButton(hdr->frameId, static_cast<const FrameMsgPaint *>(msgData), s_heroModeLists,
                    HeroModeCell(*ButtonOf(hdr)));
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        const Button *button = ButtonOf(hdr);
        // Only the request is sent. The button keeps its look until UI_MSG_HERO_AI_MODE makes it
        // repaint, and the lit cell then comes from the hero record.
        if (mouse && mouse->button == 0 && button->agentId && CharCliHeroGetByAgent(button->agentId))
            CharCliSetAiMode(button->agentId, button->mode);
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        // The highlight is decided at paint time by FrameIsMouseOver, so a change of hover needs a
        // repaint.
        FrameInvalidateContent(hdr->frameId);
        break;
    case UI_MSG_HERO_AI_MODE: {
        const auto *hero = static_cast<const CharCliHero *>(msgData);
        if (hero && hero->agent == ButtonOf(hdr)->agentId)
            FrameInvalidateContent(hdr->frameId);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the hero target button ------------------------------------------------------------------------------

constexpr u32 kTextTargetBundle = 57912, kTextTargetOutpost = 56288, kTextTargetLocked = 56286,
              kTextTargetHostile = 56285, kTextTargetNone = 56287;

// Unlike NameOf, this asks for the name without first requiring the agent to pass AvValidate.
std::u16string HeroName(u32 agent) {
    const char16_t *name = CharCliAgentGetName(agent);
    return name && *name ? std::u16string(name) : std::u16string(TextEncodeId(kTextNoName));
}

// Works out the enabled state and the tip from the hero's bundle, its lock and the player's
// target. It does not repaint; callers whose change can alter the cell invalidate the content
// themselves.
void RefreshTarget(Button *button) {
    const u32 agent = button->agentId;
    const bool hero = agent && CharCliHeroGetByAgent(agent);
    const u32 bundle = agent ? CharCliAgentGetBundle(agent) : 0;
    const u32 locked = hero ? HeroLockedTarget(agent) : 0;
    const u32 target = CurrentTarget();
    const bool game = MissionCliGetMap() == MISSION_MAP_GAME;
    // Enabled only on a game map, for a hero, and when a click has something to do: act on the
    // bundle, clear the lock, or lock a hostile target. A locked hero thus keeps the button usable
    // even when the player's own target is friendly.
    SetEnabled(button, game && hero && (bundle || locked || IsHostile(target)));
    if (!hero) {
        SetTip(button, nullptr);
        return;
    }
    const std::u16string name = HeroName(agent);
    // The order of the cases sets which tip wins. A carried bundle comes before the map test, so a
    // hero with a bundle outside a game map gets the bundle tip on a disabled button.
    if (bundle) {
        // The item is validated before its name is asked; without a name the tip falls back to
        // text 704.
        const char16_t *itemName = ItemCliValidate(bundle) ? ItemCliGetDisplayName(bundle, 0, 0) : nullptr;
        const std::u16string item = itemName ? std::u16string(itemName) : std::u16string(TextEncodeId(kTextNoName));
        SetTip(button, TextEncode(kTextTargetBundle, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, item.c_str(), 0));
    } else if (!game) {
        SetTip(button, TextEncode(kTextTargetOutpost, TEXT_PARAM_CODED_1, name.c_str(), 0));
    } else if (locked) {
        const std::u16string lockedName = NameOf(locked);
        SetTip(button, TextEncode(kTextTargetLocked, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2,
                                  lockedName.c_str(), 0));
    } else if (IsHostile(target)) {
        const std::u16string targetName = NameOf(target);
        SetTip(button, TextEncode(kTextTargetHostile, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2,
                                  targetName.c_str(), 0));
    } else {
        SetTip(button, TextEncode(kTextTargetNone, TEXT_PARAM_CODED_1, name.c_str(), 0));
    }
}

// Picks one of four cells in order of precedence: 2 disabled, 3 carrying a bundle, 1 locked, 0
// otherwise. Disabled wins even when the hero carries something.
u32 TargetCell(const Button &button) {
    if (!button.enabled)
        return 2;
    if (button.agentId && CharCliAgentGetBundle(button.agentId))
        return 3;
    return HeroLockedTarget(button.agentId) ? 1 : 0;
}

void OnTargetClick(Button *button) {
    const u32 agent = button->agentId;
    if (!agent || !button->enabled)
        return;
    // A bundle takes the click before targeting does. The controlled agent drops it directly,
    // while for another agent a clear command is sent.
    if (CharCliAgentGetBundle(agent)) {
        if (agent == AvGetControlledAgent())
            CharCliDropBundle();
        else
            CharCliCommandClear(agent);
    } else {
        const CharCliHero *hero = CharCliHeroGetByAgent(agent);
        if (!hero)
            return;
        // The click toggles: with a lock the new target is 0, otherwise it is the player's present
        // target. A lock on 41 is therefore cleared by one click, and the next click with 57
        // targeted locks 57.
        const u32 target = HeroLockedTarget(agent) ? 0 : AvGetTarget();
        std::unordered_map<u32, u32> &locked = GmContextGet()->heroLockedTargets;
        // Only non-zero targets are stored, so HeroLockedTarget may use 0 for no lock.
        if (target)
            locked[hero->hero] = target;
        else
            locked.erase(hero->hero);
        CharCliCommandTarget(agent, target);
    }
    // Has to run after the map has changed, because the tip, the enabled state and the cell all
    // read the lock from it.
    RefreshTarget(button);
    FrameInvalidateContent(button->frameId);
}

int TargetButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto *button = new Button{};
        button->frameId = hdr->frameId;
        button->target = true;
        *hdr->param = button;
        s_buttons[hdr->frameId] = button;
        Acquire(s_targetLists, kArtTarget, 128, 32, 4);
        // The agent is still 0 here, so the button starts disabled and without a tip until message
        // 70 names one.
        RefreshTarget(button);
        // These are the events that can change what RefreshTarget reads: the target, the bundle,
        // the hero record, and the arrival of an agent whose name a tip shows.
        for (u32 msg : {u32(UI_MSG_AGENT_CHAR_CREATED), u32(UI_MSG_SELECT_TARGETS), u32(UI_MSG_BUNDLE_EQUIPPED),
                        u32(UI_MSG_BUNDLE_DROPPED), u32(UI_MSG_HERO_FLAGS)})
            FrameRegisterMsg(hdr->frameId, msg);
        break;
    }
    case FRAME_MSG_DESTROY:
        s_buttons.erase(hdr->frameId);
        delete ButtonOf(hdr);
        *hdr->param = nullptr;
        Release(s_targetLists);
        break;
    case 70: {
        Button *button = ButtonOf(hdr);
        if (button->agentId != WordOf(msgData)) {
            button->agentId = WordOf(msgData);
            RefreshTarget(button);
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    case FRAME_MSG_PAINT:
        PaintButton(hdr->frameId, static_cast<const FrameMsgPaint *>(msgData), s_targetLists, TargetCell(*ButtonOf(hdr)));
        break;
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse && mouse->button == 0)
            OnTargetClick(ButtonOf(hdr));
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidateContent(hdr->frameId);
        break;
    case UI_MSG_SELECT_TARGETS:
        RefreshTarget(ButtonOf(hdr));
        FrameInvalidateContent(hdr->frameId);
        return 1;
    case UI_MSG_BUNDLE_EQUIPPED:
    case UI_MSG_BUNDLE_DROPPED:
        if (Deref(msgData) == ButtonOf(hdr)->agentId) {
            RefreshTarget(ButtonOf(hdr));
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    case UI_MSG_HERO_FLAGS: {
        const auto *hero = static_cast<const CharCliHero *>(msgData);
        if (hero && hero->agent == ButtonOf(hdr)->agentId) {
            RefreshTarget(ButtonOf(hdr));
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    case UI_MSG_AGENT_CHAR_CREATED: {
        const Button *button = ButtonOf(hdr);
        const u32 agent = Deref(msgData);
        // A locked target that was not in the view was shown as text 704; once its agent is
        // created the real name can replace it. The cell does not depend on the name, so no
        // repaint is asked for.
        if (agent && agent == HeroLockedTarget(button->agentId))
            RefreshTarget(ButtonOf(hdr));
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the hero commander ------------------------------------------------------------------------------------

constexpr u32 kTextHeroTitle = 50497, kTextAgentTitle = 44155;
constexpr u32 kStylesModeButton = 0x100, kStylesPortrait = 0x2000, kStylesEffects = 0x4100,
              kStylesSkillsGame = 0x14100, kStylesSkillsOutpost = 0x16100, kStylesEnergy = 0x90100,
              kStylesHealth = 0xa0100, kStylesTarget = 0x100, kStylesUpkeep = 0x6100;
constexpr u32 kEffectBarMsgAgent = 70;
constexpr u32 kNotifyClosing = 6, kNotifyCreated = 7;

// agentId stays 0 from create until message 70, and the handlers treat 0 as a dialog with no hero.
struct HeroCommander {
    FrameId frameId;
    u32 agentId;
};

HeroCommander *HeroCommanderOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<HeroCommander *>(*hdr->param);
    ASSERT(self);
    return self;
}

void RefreshHeroTitle(const HeroCommander *self) {
    const u32 agent = self->agentId;
    if (!agent)
        return;
    const char16_t *professionText = GmAgentGetProfessionText(agent, TRUE);
    // A missing profession text becomes an empty parameter. The text is copied because more text
    // calls follow before it is used.
    const std::u16string profession = professionText ? professionText : u"";
    const std::u16string name = HeroName(agent);
    const CharCliHero *hero = CharCliHeroGetByAgent(agent);
    const GmHeroCommander *commander = hero ? GmHeroCommanderFind(hero->hero) : nullptr;
    if (hero && !commander)
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmCommander: hero %u has no commander slot", hero->hero);
    // The numbered title needs a roster index, which is shown from 1: index 0 reads as number 1.
    // An agent that is no hero, or whose record has no roster index, gets the title without a
    // number.
    if (commander && commander->words[kRosterIndex] != kNoRosterIndex) {
        SetTitle(self->frameId, TextEncode(kTextHeroTitle, TEXT_PARAM_NUM_1, commander->words[kRosterIndex] + 1,
                                                TEXT_PARAM_CODED_1, profession.c_str(), TEXT_PARAM_CODED_2,
                                                name.c_str(), 0));
        return;
    }
    SetTitle(self->frameId,
                  TextEncode(kTextAgentTitle, TEXT_PARAM_CODED_1, profession.c_str(), TEXT_PARAM_CODED_2, name.c_str(), 0));
}

// Passes a new agent on to the title and to the child frames. The same agent again returns at
// once, so a change to the agent's own data has to come through the messages that call
// RefreshHeroTitle.
void SetHeroAgent(HeroCommander *self, u32 agent) {
    if (agent == self->agentId)
        return;
    // Stored first, since RefreshHeroTitle reads the agent from self. With agent 0 the title stays
    // as it was, but the children are still told.
    self->agentId = agent;
    RefreshHeroTitle(self);
    const FrameId id = self->frameId;
    // These children take the agent under the same message number, 70; the skill bar and the
    // portrait have messages of their own below. A child that does not exist is skipped.
    for (u32 code : {u32(GM_HERO_COMMANDER_CHILD_EFFECTS), u32(GM_HERO_COMMANDER_CHILD_ENERGY),
                     u32(GM_HERO_COMMANDER_CHILD_HEALTH), u32(GM_HERO_COMMANDER_CHILD_UPKEEP),
                     u32(GM_HERO_COMMANDER_CHILD_TARGET), 0u, 1u, 2u})
        if (const FrameId child = FrameGetChild(id, code))
            FrameSendMsg(child, kEffectBarMsgAgent, Word(agent), nullptr);
    if (const FrameId skills = FrameGetChild(id, GM_HERO_COMMANDER_CHILD_SKILLS))
        FrameSendMsg(skills, SKILL_BAR_MSG_SET_AGENT, Word(agent), nullptr);
    if (const FrameId portrait = FrameGetChild(id, GM_HERO_COMMANDER_CHILD_PORTRAIT)) {
        FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_AGENT, Word(agent), nullptr);
        u32 preset[2] = {3, 1};
        FrameSendMsg(portrait, AGENT_DOLL_MSG_PRESET, preset, nullptr);
    }
    // Sent last, when the title and the children already show the new agent.
    u32 value = agent;
    FrameBroadcastMsg(UI_MSG_HERO_PANEL_183, &value, nullptr);
}

// Portrait and buttons on top, then the bars, the skill bar and the effect strips.
constexpr float kPortraitSide = 64, kBarHeight = 12, kStripHeight = 26, kSkillRow = 36, kGap = 2;

void LayoutCommander(FrameId id, bool hero, const Coord2f &size) {
    // A missing child is skipped, and a negative size becomes 0, as can happen when the dialog is
    // smaller than its rows.
    const auto place = [id](u32 code, float x, float y, float w, float h) {
        if (const FrameId child = FrameGetChild(id, code)) {
            const Coord2f pos = {x, y}, dims = {w < 0 ? 0 : w, h < 0 ? 0 : h};
            FrameSetRect(child, &pos, &dims);
        }
    };
    // y grows upwards and top is the upper edge of the next row. In a hero dialog 188 high, the
    // portrait takes 124 to 188, energy 110 to 122, health 96 to 108, skills 58 to 94, effects 30
    // to 56 and upkeep 2 to 28.
    float top = size.y;
    const float portraitSide = kPortraitSide;
    place(hero ? GM_HERO_COMMANDER_CHILD_PORTRAIT : GM_PET_COMMANDER_CHILD_PORTRAIT, 0, top - portraitSide,
          portraitSide, portraitSide);
    float x = portraitSide + kGap;
    // A hero's target button comes first, at x = 66, with the mode buttons at 100, 134 and 168. A
    // pet has no target button, so its modes start at 66. All line up with the portrait's upper
    // edge.
    if (hero) {
        place(GM_HERO_COMMANDER_CHILD_TARGET, x, top - kButtonSide, kButtonSide, kButtonSide);
        x += kButtonSide + kGap;
    }
    for (u32 mode = 0; mode < CHAR_AI_MODES; ++mode, x += kButtonSide + kGap)
        place(GM_COMMANDER_CHILD_MODE_FIRST + mode, x, top - kButtonSide, kButtonSide, kButtonSide);
    top -= portraitSide + kGap;
    if (hero) {
        place(GM_HERO_COMMANDER_CHILD_ENERGY, 0, top - kBarHeight, size.x, kBarHeight);
        top -= kBarHeight + kGap;
    }
    place(hero ? GM_HERO_COMMANDER_CHILD_HEALTH : GM_PET_COMMANDER_CHILD_HEALTH, 0, top - kBarHeight, size.x, kBarHeight);
    top -= kBarHeight + kGap;
    if (hero) {
        place(GM_HERO_COMMANDER_CHILD_SKILLS, 0, top - kSkillRow, size.x, kSkillRow);
        top -= kSkillRow + kGap;
    }
    place(hero ? GM_HERO_COMMANDER_CHILD_EFFECTS : GM_PET_COMMANDER_CHILD_EFFECTS, 0, top - kStripHeight, size.x,
          kStripHeight);
    top -= kStripHeight + kGap;
    place(hero ? GM_HERO_COMMANDER_CHILD_UPKEEP : GM_PET_COMMANDER_CHILD_UPKEEP, 0, top - kStripHeight, size.x,
          kStripHeight);
}

// Adds up the same rows and gaps that LayoutCommander places: 188 for a hero, 136 for a pet, which
// has no energy or skill row. A row changed in one must change in the other, or the last strip no
// longer fits.
float CommanderHeight(bool hero) {
    return kPortraitSide + kGap + (hero ? kBarHeight + kGap + kSkillRow + kGap : 0) + kBarHeight + kGap +
           2 * (kStripHeight + kGap);
}

FrameId MakePortrait(FrameId id, u32 code) {
    const FrameId portrait = FrameCreate(id, kStylesPortrait, code, GmAgentDollProc, nullptr, nullptr);
    if (portrait) {
        u32 view[3] = {0, 0, 14};
        FrameSendMsg(portrait, AGENT_DOLL_MSG_VIEW, view, nullptr);
    }
    return portrait;
}

void OnHeroCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const FrameId id = hdr->frameId;
    *hdr->param = new HeroCommander{id, 0};
    for (u32 mode = 0; mode < CHAR_AI_MODES; ++mode)
        if (const FrameId button = FrameCreate(id, kStylesModeButton, GM_COMMANDER_CHILD_MODE_FIRST + mode,
                                               HeroModeButtonProc, nullptr, nullptr))
            FrameSendMsg(button, 71, Word(mode), nullptr);
    MakePortrait(id, GM_HERO_COMMANDER_CHILD_PORTRAIT);
    FrameCreate(id, kStylesEffects, GM_HERO_COMMANDER_CHILD_EFFECTS, GmEffectBarProc, nullptr, nullptr);
    // The skill bar's styles are chosen once, by the map type at create; nothing here changes them
    // later.
    const u32 skillStyles = MissionCliGetMap() == MISSION_MAP_OUTPOST ? kStylesSkillsOutpost : kStylesSkillsGame;
    FrameCreate(id, skillStyles, GM_HERO_COMMANDER_CHILD_SKILLS, GmSkBarProc, nullptr, nullptr);
    FrameCreate(id, kStylesEnergy, GM_HERO_COMMANDER_CHILD_ENERGY, GmAgentStatusProc, nullptr, nullptr);
    FrameCreate(id, kStylesHealth, GM_HERO_COMMANDER_CHILD_HEALTH, GmAgentStatusProc, nullptr, nullptr);
    FrameCreate(id, kStylesTarget, GM_HERO_COMMANDER_CHILD_TARGET, TargetButtonProc, nullptr, nullptr);
    FrameCreate(id, kStylesUpkeep, GM_HERO_COMMANDER_CHILD_UPKEEP, GmEffectBarProc, nullptr, nullptr);
    for (u32 msg : {u32(UI_MSG_AGENT_LEVEL), u32(UI_MSG_AGENT_VIEW_PROFESSIONS), u32(UI_MSG_AGENT_CHAR_DATA),
                    u32(UI_MSG_HERO_PANEL_CHANGED), u32(UI_MSG_HERO_COMMANDER_SLOT)})
        FrameRegisterMsg(id, msg);
    // The parent hears of the dialog only after its children exist and its messages are
    // registered, so it can answer by sending the agent with message 70.
    FrameNotify(id, kNotifyCreated, nullptr, nullptr);
}

// ---- pet mode buttons -------------------------------------------------------------------------------------

constexpr u32 kTextPetModes[CHAR_AI_MODES] = {58774, 58775, 58776};
// The pet's mode buttons do not store the pet, its saved mode or its lock. They ask the dialog
// with the first three codes and report a new lock with the fourth; OnPetNotify answers them.
constexpr u32 kPetAskAgent = 6, kPetAskMode = 7, kPetAskLocked = 8, kPetTellLocked = 9;

// The answer starts at 0, so a parent that does not reply reads as no pet, no lock or mode 0.
u32 AskDialog(FrameId button, u32 notifyId, u32 data) {
    u32 answer = 0;
    FrameNotify(button, notifyId, Word(data), &answer);
    return answer;
}

// Titles and tips take coded text. A name that is already valid coded text is used as it is, a
// plain one is wrapped as the literal of text 1, and an empty one becomes text 704.
std::u16string PetName(const CharPet &pet) {
    if (pet.name.empty())
        return TextEncodeId(kTextNoName);
    if (TextValidateCoded(pet.name.c_str()))
        return pet.name;
    return TextEncode(1, TEXT_PARAM_LITERAL_1, pet.name.c_str(), 0);
}

void RefreshPetAggressive(Button *button) {
    const u32 pet = AskDialog(button->frameId, kPetAskAgent, 0);
    CharPet record;
    // Without a pet or its record only the tip is cleared; the enabled state stays as it was.
    if (!pet || !CharCliPetGet(pet, &record)) {
        SetTip(button, nullptr);
        return;
    }
    const u32 target = CurrentTarget();
    const bool hostile = IsHostile(target);
    // record.state holds the agent the pet is locked on, or 0. The button can be used when there
    // is a lock to clear or a hostile target to lock.
    SetEnabled(button, record.state || hostile);
    const std::u16string name = PetName(record);
    if (record.state) {
        const std::u16string locked = NameOf(record.state);
        SetTip(button, TextEncode(kTextTargetLocked, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, locked.c_str(), 0));
    } else if (hostile) {
        const std::u16string current = NameOf(target);
        SetTip(button,
               TextEncode(kTextTargetHostile, TEXT_PARAM_CODED_1, name.c_str(), TEXT_PARAM_CODED_2, current.c_str(), 0));
    } else {
        SetTip(button, TextEncode(kTextTargetNone, TEXT_PARAM_CODED_1, name.c_str(), 0));
    }
}

// The dialog's mode for a button; CHAR_AI_MODES when the pet's mode is none of the three.
u32 PetMode(FrameId button, u32 data) {
    // A non-zero data asks for the mode to show, which a lock turns into 0; data 0 asks for the
    // saved mode behind the lock. A value outside the three becomes CHAR_AI_MODES, which matches
    // no button, so none is lit.
    const u32 mode = AskDialog(button, kPetAskMode, data);
    if (mode < CHAR_AI_MODES)
        return mode;
    LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmCommander: pet AI mode %u is none of the %u modes", mode,
                    CHAR_AI_MODES);
    return CHAR_AI_MODES;
}

void OnPetModeClick(const Button *button) {
    const FrameId id = button->frameId;
    const u32 pet = AskDialog(id, kPetAskAgent, 0);
    if (!pet)
        return;
    u32 mode = button->mode, target = 0;
    // Only the aggressive button deals in targets. With 57 targeted and no lock it locks 57 and
    // keeps the aggressive mode. Clicked again on 57, or with no target at all, it sends target 0
    // and returns to the saved mode. The other two buttons clear the lock and set their own mode.
    if (mode == CHAR_AI_MODE_AGGRESSIVE) {
        const u32 current = AvGetTarget();
        const u32 locked = AskDialog(id, kPetAskLocked, 0);
        if (!current || current == locked)
            mode = PetMode(id, 0);
        else
            target = current;
    }
    // The dialog learns of the lock before the commands go out. Its UI_MSG_PET_AI_MODE handler
    // stores a mode only while nothing is locked, so the mode to return to is kept when locking,
    // and the new one is stored after unlocking.
    AskDialog(id, kPetTellLocked, target);
    CharCliCommandTarget(pet, target);
    // A mode to return to that is none of the three only unlocks.
    if (mode < CHAR_AI_MODES)
        CharCliSetAiMode(pet, mode);
}

int PetModeButtonProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The create message's data points to the create parameter, which is the mode itself
        // packed by Word and not an address. Hero buttons get their mode by message 71 instead.
        const u32 mode = WordOf(*static_cast<void **>(msgData));
        ASSERT(mode < CHAR_AI_MODES && "m_aiMode < CHAR_AI_MODES");
        auto *button = new Button{};
        button->frameId = hdr->frameId;
        button->mode = mode;
        button->pet = true;
        *hdr->param = button;
        s_buttons[hdr->frameId] = button;
        Acquire(s_petModeLists, kArtPetModes, 128, 64, 6);
        // Only the aggressive button's tip and enabled state depend on the player's target, so
        // only it listens for target changes. The other two have a fixed tip.
        if (mode == CHAR_AI_MODE_AGGRESSIVE)
            FrameRegisterMsg(hdr->frameId, UI_MSG_SELECT_TARGETS);
        else
            SetTip(button, TextEncodeId(kTextPetModes[mode]));
        break;
    }
    case FRAME_MSG_CREATED:
        // The dialog knows its pet once the button stands.
        if (ButtonOf(hdr)->mode == CHAR_AI_MODE_AGGRESSIVE)
            RefreshPetAggressive(ButtonOf(hdr));
        break;
    case FRAME_MSG_DESTROY:
        s_buttons.erase(hdr->frameId);
        delete ButtonOf(hdr);
        *hdr->param = nullptr;
        Release(s_petModeLists);
        break;
    case FRAME_MSG_PAINT: {
        const Button *button = ButtonOf(hdr);
        // Asked with data 1 to get the mode to show, so during a lock the button for mode 0 is
        // lit, whatever mode is saved.
        const u32 mode = PetMode(hdr->frameId, 1);
        PaintButton(hdr->frameId, static_cast<const FrameMsgPaint *>(msgData), s_petModeLists,
                    2 * button->mode + (mode == button->mode ? 1 : 0));
        break;
    }
    case FRAME_MSG_MOUSE_BUTTON: {
        const auto *mouse = static_cast<const FrameMsgMouse *>(msgData);
        if (mouse && mouse->button == 0)
            OnPetModeClick(ButtonOf(hdr));
        return 1;
    }
    case FRAME_MSG_MOUSE_OVER:
        FrameInvalidateContent(hdr->frameId);
        break;
    case UI_MSG_SELECT_TARGETS:
        // Only the aggressive button registers for this message at create.
        ASSERT(ButtonOf(hdr)->mode == CHAR_AI_MODE_AGGRESSIVE && "m_aiMode == CHAR_AI_MODE_AGGRESSIVE");
        RefreshPetAggressive(ButtonOf(hdr));
        FrameInvalidateContent(hdr->frameId);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the pet commander -------------------------------------------------------------------------------------

constexpr u32 kTextPetTitle = 63271;
// Fills savedMode until OnPetCreate has read the pet's record.
constexpr u32 kNoMode = 0xFFFFFFFFu;

// savedMode is the mode the pet goes back to when a lock ends. lockedTarget is the agent it is
// locked on, 0 for none. The mode buttons read and change both only through OnPetNotify and the
// pet messages.
struct PetCommander {
    FrameId frameId;
    u32 petAgentId;
    u32 savedMode;
    u32 lockedTarget;
};

PetCommander *PetCommanderOf(const FrameMsgHdr *hdr) {
    auto *self = static_cast<PetCommander *>(*hdr->param);
    ASSERT(self);
    return self;
}

void RefreshPetTitle(const PetCommander *self) {
    CharPet pet;
    const std::u16string name = CharCliPetGet(self->petAgentId, &pet) ? PetName(pet) : std::u16string(TextEncodeId(kTextNoName));
    // The number comes from whichever frame answers the broadcast; with no answer the title shows
    // 0.
    u32 agent = self->petAgentId, number = 0;
    FrameBroadcastMsg(UI_MSG_PET_COMMANDER_QUERY, &agent, &number);
    SetTitle(self->frameId, TextEncode(kTextPetTitle, TEXT_PARAM_NUM_1, number, TEXT_PARAM_CODED_1, name.c_str(), 0));
}

// All three are repainted, because a change of mode or lock can dim one button and light another.
void InvalidateModes(FrameId id) {
    for (u32 mode = 0; mode < CHAR_AI_MODES; ++mode)
        if (const FrameId button = FrameGetChild(id, GM_COMMANDER_CHILD_MODE_FIRST + mode))
            FrameInvalidateContent(button);
}

void OnPetCreate(const FrameMsgHdr *hdr, void *msgData) {
    ASSERT(!*hdr->param && "!*hdr.param");
    const auto *param = static_cast<const GmPetCommanderCreate *>(*static_cast<void **>(msgData));
    ASSERT(param && "msg.createParam");
    const FrameId id = hdr->frameId;
    // The state is stored before the children are created: the aggressive button asks the dialog
    // for its pet as soon as it is created, and PetCommanderOf asserts on an empty slot.
    auto *self = new PetCommander{id, param->petAgentId, kNoMode, 0};
    *hdr->param = self;
    const u32 pet = self->petAgentId;
    for (u32 mode = 0; mode < CHAR_AI_MODES; ++mode)
        FrameCreate(id, kStylesModeButton, GM_COMMANDER_CHILD_MODE_FIRST + mode, PetModeButtonProc, Word(mode), nullptr);
    MakePortrait(id, GM_PET_COMMANDER_CHILD_PORTRAIT);
    FrameCreate(id, kStylesEffects, GM_PET_COMMANDER_CHILD_EFFECTS, GmEffectBarProc, nullptr, nullptr);
    FrameCreate(id, kStylesHealth, GM_PET_COMMANDER_CHILD_HEALTH, GmAgentStatusProc, nullptr, nullptr);
    FrameCreate(id, kStylesUpkeep, GM_PET_COMMANDER_CHILD_UPKEEP, GmEffectBarProc, nullptr, nullptr);
    for (u32 code : {u32(GM_PET_COMMANDER_CHILD_EFFECTS), u32(GM_PET_COMMANDER_CHILD_HEALTH),
                     u32(GM_PET_COMMANDER_CHILD_UPKEEP)})
        if (const FrameId child = FrameGetChild(id, code))
            FrameSendMsg(child, kEffectBarMsgAgent, Word(pet), nullptr);
    if (const FrameId portrait = FrameGetChild(id, GM_PET_COMMANDER_CHILD_PORTRAIT)) {
        FrameSendMsg(portrait, AGENT_DOLL_MSG_SET_AGENT, Word(pet), nullptr);
        u32 preset[2] = {3, 1};
        FrameSendMsg(portrait, AGENT_DOLL_MSG_PRESET, preset, nullptr);
    }
    RefreshPetTitle(self);
    CharPet record;
    // The dialog is opened only for a pet that has a record; its mode becomes the first mode to
    // return to.
    const BOOL success = CharCliPetGet(pet, &record);
    ASSERT(success && "success");
    self->savedMode = record.aiMode;
    for (u32 msg : {u32(UI_MSG_PET_RENAMED), u32(UI_MSG_PET_REMOVED), u32(UI_MSG_PET_AI_MODE), u32(UI_MSG_PET_STATE),
                    u32(UI_MSG_TEAM_AGENT_QUERY)})
        FrameRegisterMsg(id, msg);
    u32 value = pet;
    // Despite its name, this message goes out here, at the end of create, with the pet's agent id
    // as data.
    FrameBroadcastMsg(UI_MSG_PET_COMMANDER_REMOVED, &value, nullptr);
}

// Returns 1 when the notification was one of the buttons' questions and 0 to leave it to the
// default handling. A question without a place for the answer still counts as handled.
int OnPetNotify(PetCommander *self, const FrameMsgNotify *notify) {
    // Only controls 0 to 2, the mode buttons, are served; the other children may use the same
    // notification numbers for something else.
    if (notify->controlId >= CHAR_AI_MODES)
        return 0;
    auto *answer = static_cast<u32 *>(notify->notifyParam);
    const u32 data = WordOf(notify->notifyData);
    switch (notify->notifyId) {
    case kPetAskAgent:
        if (answer)
            *answer = self->petAgentId;
        return 1;
    case kPetAskMode:
        // With a saved mode of 2 and a lock, data 1 is answered with 0 and data 0 with 2. Without
        // a lock both get 2.
        if (answer)
            *answer = self->lockedTarget && data ? 0 : self->savedMode;
        return 1;
    case kPetAskLocked:
        if (answer)
            *answer = self->lockedTarget;
        return 1;
    case kPetTellLocked:
        self->lockedTarget = data;
        InvalidateModes(self->frameId);
        return 1;
    default:
        return 0;
    }
}

}  // namespace

// ---- hero commander slots -------------------------------------------------------------------------------------

u32 GmHeroCommanderGetRosterIndex(const GmHeroCommander *commander) {
    return commander->words[kRosterIndex];
}
u32 GmHeroCommanderGetSlotIndex(const GmHeroCommander *commander) {
    return commander->words[kSlotIndex];
}
u32 GmHeroCommanderGetHeroId(const GmHeroCommander *commander) {
    return commander->words[kHeroId];
}

// Finds the hero's record or creates one. The pointer is into the sorted array, so do not keep it
// across a call that may insert or delete a record.
GmHeroCommander *GmHeroCommanderGet(u32 heroId) {
    GmContext *context = GmContextGet();
    const unsigned at = LowerBound(context, heroId);
    if (at < context->heroCommanders.Count() && context->heroCommanders[at].words[kHeroId] == heroId)
        return &context->heroCommanders[at];
    // A new hero takes the lowest free slot. The assert fails when all are taken, so slots of
    // heroes that left must be freed first, as GmHeroCommanderSync does.
    unsigned slotIndex = 0;
    while (slotIndex < arrsize(context->heroCommanderSlot) && context->heroCommanderSlot[slotIndex])
        ++slotIndex;
    ASSERT(slotIndex < arrsize(context->heroCommanderSlot));
    context->heroCommanderSlot[slotIndex] = heroId;
    // Inserting at the position LowerBound returned keeps the ids sorted. The roster index is
    // unset until Attach or Sync fills it in.
    context->heroCommanders.Insert(GmHeroCommander{{kNoRosterIndex, slotIndex, heroId}}, at);
    return &context->heroCommanders[at];
}

// The hero must already be one of the player's own in the party list; the assert fails otherwise.
// An existing record keeps its slot and only gets the new roster index.
GmHeroCommander *GmHeroCommanderAttach(u32 heroId) {
    u32 heroes[HERO_COMMANDER_SLOTS];
    const unsigned count = CollectOwnHeroes(heroes);
    unsigned rosterIndex = (unsigned)-1;
    for (unsigned i = 0; i < count; ++i)
        if (heroes[i] == heroId)
            rosterIndex = i;
    ASSERT(rosterIndex != (unsigned)-1);
    GmHeroCommander *commander = GmHeroCommanderGet(heroId);
    commander->words[kRosterIndex] = rosterIndex;
    return commander;
}

// Unlike GmHeroCommanderGet, this does not create a record and returns null for an unknown hero.
GmHeroCommander *GmHeroCommanderFind(u32 heroId) {
    GmContext *context = GmContextGet();
    const unsigned at = LowerBound(context, heroId);
    if (at < context->heroCommanders.Count() && context->heroCommanders[at].words[kHeroId] == heroId)
        return &context->heroCommanders[at];
    return nullptr;
}

// Returns null both for a slot number out of range and for a free slot.
GmHeroCommander *GmHeroCommanderGetBySlot(unsigned slot) {
    if (slot >= HERO_COMMANDER_SLOTS)
        return nullptr;
    const u32 hero = GmContextGet()->heroCommanderSlot[slot];
    return hero ? GmHeroCommanderFind(hero) : nullptr;
}

// Walks the slots in order; start with a cursor of 0 and call until null. With heroes 7 and 9 in
// slots 0 and 2, the first call returns 7 and leaves the cursor at 1, the second returns 9 and
// leaves it at 3.
GmHeroCommander *GmHeroCommanderEnum(unsigned *cursor) {
    GmContext *context = GmContextGet();
    for (; *cursor < HERO_COMMANDER_SLOTS; ++*cursor) {
        const u32 hero = context->heroCommanderSlot[*cursor];
        if (!hero)
            continue;
        GmHeroCommander *commander = GmHeroCommanderFind(hero);
        ASSERT(commander && "commander");
        // Moved on before returning, or the next call would find the same hero again.
        ++*cursor;
        return commander;
    }
    return nullptr;
}

void GmHeroCommanderSync() {
    u32 heroes[HERO_COMMANDER_SLOTS];
    const unsigned count = CollectOwnHeroes(heroes);
    GmContext *context = GmContextGet();
    // Heroes that left are removed before new ones are added, so that their slots are free again;
    // with full slots a swapped hero would otherwise trip the assert in GmHeroCommanderGet. The
    // walk runs backwards because a delete shifts only the records after it.
    for (unsigned i = context->heroCommanders.Count(); i-- > 0;) {
        const GmHeroCommander record = context->heroCommanders[i];
        bool kept = false;
        for (unsigned h = 0; h < count; ++h)
            kept = kept || heroes[h] == record.words[kHeroId];
        if (kept)
            continue;
        FreeSlot(context, record);
        context->heroCommanders.Delete(i);
    }
    for (unsigned h = 0; h < count; ++h) {
        GmHeroCommander *commander = GmHeroCommanderGet(heroes[h]);
        // Rewritten for heroes that stayed as well, since their place in the party list may have
        // moved.
        commander->words[kRosterIndex] = h;
        const u32 slot = commander->words[kSlotIndex];
        // Turns the slot into the id of its window preference: slots 0 to 2 map to 51 to 53, and
        // from slot 3 on the ids continue at 94. Only a window remembered as visible gets the
        // broadcast.
        if (PrefGetWindowVisible(slot <= 2 ? slot + 51 : slot + 91)) {
            u32 hero = heroes[h];
            FrameBroadcastMsg(UI_MSG_HERO_COMMAND_B, &hero, nullptr);
        }
    }
}

void GmHeroCommanderRemove(u32 heroId) {
    GmContext *context = GmContextGet();
    const unsigned at = LowerBound(context, heroId);
    if (at >= context->heroCommanders.Count() || context->heroCommanders[at].words[kHeroId] != heroId)
        return;
    // A copy, because the delete below removes the entry while its roster index is still needed.
    const GmHeroCommander removed = context->heroCommanders[at];
    FreeSlot(context, removed);
    context->heroCommanders.Delete(at);
    // A hero that never had a place in the party list left no gap, so nobody has to move up.
    if (removed.words[kRosterIndex] == kNoRosterIndex)
        return;
    // Broadcasts may reach windows that touch the records: walk by hero id, not by pointer.
    std::vector<u32> later;
    for (const GmHeroCommander &record : context->heroCommanders)
        if (record.words[kRosterIndex] != kNoRosterIndex && record.words[kRosterIndex] > removed.words[kRosterIndex])
            later.push_back(record.words[kHeroId]);
    // Each hero behind the removed one moves up by one: when index 1 goes, 2 becomes 1 and 3
    // becomes 2.
    for (u32 hero : later) {
        GmHeroCommander *record = GmHeroCommanderFind(hero);
        // An earlier broadcast in this loop may have removed this hero's record.
        if (!record)
            continue;
        --record->words[kRosterIndex];
        // The commander dialogs compare the message with their agent id, so the hero id has to be
        // turned into an agent. Without one only the broadcast is left out; the record itself is
        // already renumbered.
        const CharCliHeroData *data = CharCliHeroDataGet(hero);
        if (!data || !data->agent) {
            LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__,
                            "GmCommander: hero %u has no active record; its commander is not renumbered on screen", hero);
            continue;
        }
        u32 agent = data->agent;
        FrameBroadcastMsg(UI_MSG_HERO_COMMANDER_SLOT, &agent, nullptr);
    }
}

// ---- dialogs -------------------------------------------------------------------------------------------------

int GmAgentCommanderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // A hero's dialog is created empty and gets its agent with message 70, which SetHeroAgent
    // passes on to the children. Messages about an agent then act only when they name the one the
    // dialog shows.
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnHeroCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        s_titles.erase(hdr->frameId);
        delete HeroCommanderOf(hdr);
        *hdr->param = nullptr;
        break;
    case 70:
        SetHeroAgent(HeroCommanderOf(hdr), WordOf(msgData));
        return 1;
    case FRAME_MSG_QUERY_CLOSE: {
        u32 agent = HeroCommanderOf(hdr)->agentId;
        // The broadcast and the notification go out before the default handling, which still
        // decides the result of the query.
        FrameBroadcastMsg(UI_MSG_HERO_PANEL_181, &agent, nullptr);
        FrameNotify(hdr->frameId, kNotifyClosing, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_SIZE:
        LayoutCommander(hdr->frameId, true, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        // Asks for 202 x 188: the portrait and its gap, then four buttons of 34 with their gaps.
        if (measure && measure->size) {
            *measure->size = {kPortraitSide + kGap + 4 * (kButtonSide + kGap), CommanderHeight(true)};
            return 1;
        }
        break;
    }
    case UI_MSG_AGENT_LEVEL:
    case UI_MSG_AGENT_VIEW_PROFESSIONS:
    case UI_MSG_AGENT_CHAR_DATA:
    case UI_MSG_HERO_COMMANDER_SLOT: {
        const HeroCommander *self = HeroCommanderOf(hdr);
        // The test for a non-zero agent keeps an empty dialog from matching a message without
        // data, which Deref reads as 0.
        if (self->agentId && Deref(msgData) == self->agentId)
            RefreshHeroTitle(self);
        return 1;
    }
    case UI_MSG_HERO_PANEL_CHANGED: {
        auto *isOpen = static_cast<int *>(result);
        ASSERT(isOpen && "isOpen");
        const HeroCommander *self = HeroCommanderOf(hdr);
        // A question to all open commanders: the one that shows the agent writes 1 and the others
        // leave the result alone, so no answer is overwritten.
        if (self->agentId && Deref(msgData) == self->agentId)
            *isOpen = 1;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int GmPetCommanderProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnPetCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        s_titles.erase(hdr->frameId);
        delete PetCommanderOf(hdr);
        *hdr->param = nullptr;
        break;
    case 70:
        // Here message 70 asks for the pet's agent id; in the hero dialog the same number sets the
        // agent. A pet dialog keeps the pet it was created for.
        if (result)
            *static_cast<u32 *>(result) = PetCommanderOf(hdr)->petAgentId;
        return 1;
    case FRAME_MSG_QUERY_CLOSE: {
        u32 pet = PetCommanderOf(hdr)->petAgentId;
        FrameBroadcastMsg(UI_MSG_PET_COMMANDER_CHANGED, &pet, nullptr);
        break;
    }
    case FRAME_MSG_NOTIFY:
        if (msgData && OnPetNotify(PetCommanderOf(hdr), static_cast<const FrameMsgNotify *>(msgData)))
            return 1;
        break;
    case FRAME_MSG_SIZE:
        LayoutCommander(hdr->frameId, false, static_cast<const FrameMsgSize *>(msgData)->clientSize);
        break;
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        // Asks for 168 x 136, as a pet has three buttons and fewer rows than a hero.
        if (measure && measure->size) {
            *measure->size = {kPortraitSide + kGap + 3 * (kButtonSide + kGap), CommanderHeight(false)};
            return 1;
        }
        break;
    }
    case UI_MSG_TEAM_AGENT_QUERY:
        if (result && Deref(msgData) == PetCommanderOf(hdr)->petAgentId)
            *static_cast<int *>(result) = 1;
        return 1;
    case UI_MSG_PET_REMOVED:
        // The state is freed by the destroy message, so nothing here may use it after this call.
        if (Deref(msgData) == PetCommanderOf(hdr)->petAgentId)
            FrameDestroy(hdr->frameId);
        return 1;
    case UI_MSG_PET_AI_MODE: {
        PetCommander *self = PetCommanderOf(hdr);
        const auto *words = static_cast<const u32 *>(msgData);
        if (words && words[0] == self->petAgentId) {
            // While a lock is on, the reported mode belongs to the lock. Storing it would lose the
            // mode the pet should go back to.
            if (!self->lockedTarget)
                self->savedMode = words[1];
            InvalidateModes(hdr->frameId);
        }
        return 1;
    }
    case UI_MSG_PET_STATE: {
        PetCommander *self = PetCommanderOf(hdr);
        const auto *words = static_cast<const u32 *>(msgData);
        if (words && words[0] == self->petAgentId) {
            // The second word is the agent the pet is now locked on, 0 when the lock has ended.
            self->lockedTarget = words[1];
            InvalidateModes(hdr->frameId);
        }
        return 1;
    }
    case UI_MSG_PET_RENAMED:
        if (Deref(msgData) == PetCommanderOf(hdr)->petAgentId)
            RefreshPetTitle(PetCommanderOf(hdr));
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Returns false and leaves the output alone for a frame that is no commander button. The tip
// points into the button's own string, so it holds only until the tip changes or the button is
// destroyed.
bool GmCommanderButtonGetView(FrameId button, GmCommanderButtonView *out) {
    const auto it = s_buttons.find(button);
    if (it == s_buttons.end())
        return false;
    const Button &b = *it->second;
    if (b.target)
        out->cell = TargetCell(b);
    else if (b.pet) {
        // The same rule as in the pet button's paint handler; the two must change together, or the
        // view reports a cell that is not drawn.
        const u32 mode = PetMode(b.frameId, 1);
        out->cell = 2 * b.mode + (mode == b.mode ? 1 : 0);
    } else
        out->cell = HeroModeCell(b);
    out->enabled = b.enabled;
    out->tip = b.tip.c_str();
    return true;
}

// Returns a copy, which stays usable after the dialog is gone. A dialog with no recorded title
// gives an empty string.
std::u16string GmCommanderGetTitle(FrameId dialog) {
    const auto it = s_titles.find(dialog);
    return it == s_titles.end() ? std::u16string() : it->second;
}
