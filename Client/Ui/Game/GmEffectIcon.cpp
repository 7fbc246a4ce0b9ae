// The five kinds of icon the effect bar holds, the upkeep tooltip and the mission state.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlBar.h"
#include "Client/Ui/Game/GmApi.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmEffect.h"
#include "Client/Ui/Game/GmEffectFloater.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Client/Ui/UiIcon.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/TextCoded.h"

namespace {

// While this preference flag is on, the skill, mission, list-value and morale icons carry no
// tooltip. The upkeep icon sets its tip without asking it.
constexpr u32 kPrefFlagHideEffectTips = 51;
// A callout of this skill's icon goes out as an agent notice of kind kCalloutEffect; other skills
// are called out by agent and skill id through CharCliCalloutEffect.
constexpr u32 kSkillCalledOutAsAgent = 2854;
// Kinds passed to CharCliAgentNotice, together with the icon's agent, when an icon is clicked with
// the action key down.
enum : u32 {
    kCalloutMission = 4,
    kCalloutListValue = 6,
    kCalloutMorale = 7,
    kCalloutEffect = 8,
};
// On maps with this flag the mission tooltip reports the two status counters, and a non-zero first
// counter keeps the mission from counting as done.
constexpr u32 kMapFlagCounters = 0x10000000;

// Arts of the shared image lists.
constexpr u32 kArtMission = 293028;        // {0x7DA3, 0x0104}, two 56 x 56 cells on 128 x 64
constexpr u32 kArtListValue = 193167;      // {0xF58E, 0x0102}
constexpr u32 kArtMoraleBoost = 32745;     // {0x80E8, 0x0100}
constexpr u32 kArtMoralePenalty = 32746;   // {0x80E9, 0x0100}
constexpr u32 kIconTextureFlags = 80;

// Texts.
enum : u32 {
    kTextNumber = 4,
    kTextUnknownTarget = 704,
    kTextUpkeepHint = 1114,
    // The Other texts take the agent's coded name as TEXT_PARAM_CODED_1, which the Own texts do
    // without. Both list-value texts also take the value as their number.
    kTextListValueOwn = 50499,
    kTextListValueOther = 50498,
    kTextMoraleBoostOther = 50500,
    kTextMoraleBoostOwn = 50501,
    kTextMoralePenaltyOther = 50502,
    kTextMoralePenaltyOwn = 50503,
    kTextMissionComplete = 64875,
    kTextMissionMedals = 64876,
    kTextMissionNoMedals = 64877,
    kTextMissionNotCompletable = 64878,
    kTextCountersNone = 64879,
    kTextCounters = 64880,
};

// Carries a small number in a message's data pointer. The result is no address and must not be
// dereferenced; Word turns it back into the same 32 bits.
void *Value(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

// Copies the coded text into a string of its own, so the result does not depend on the source
// buffer. Null becomes an empty string, because a u16string may not be built from a null pointer.
std::u16string Coded(const char16_t *coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

// Asks the direct parent for its style, so it gives the right answer only for a frame that is
// itself a child of the bar. Without a parent it is false.
bool OnHudBar(FrameId icon) {
    const FrameId bar = FrameGetParent(icon);
    return bar && FrameTestStyles(bar, EFFECT_BAR_STYLE_HUD);
}

void Notify(FrameId icon, u32 code) {
    FrameNotify(icon, code, nullptr, nullptr);
}

// Null message data counts as no click, so a caller may read the mouse record once this has
// returned true.
bool Clicked(const FrameMsgMouse *mouse) {
    return mouse && mouse->button == 0 && mouse->inside;
}

void SetPlacement(FrameId icon, u32 placement) {
    u32 flags, anchor;
    GmEffectTipPlacementFromMode(placement, &flags, &anchor);
    const Coord2f offset = {0, 0};
    FrameSetTipPlacement(icon, flags, anchor, &offset);
}

// ---- the appearance ------------------------------------------------------------------------------

void CreateFloater(FrameId parent, u32 code, int layer, HGrModel model) {
    // Times are gaps and every ease belongs to the key that ends its segment: opacity climbs from
    // 0 to 1 during the first 0.2 and then stays there.
    static const GmEffectKey kOpacity[] = {{0, 0, 0}, {0.2f, GM_EFFECT_EASE_CUBE_ROOT, 1}};
    // A single key holds the position for the whole run. With the relative style, 0.5 and 0.5 are
    // the middle of the floater.
    static const GmEffectKey2 kPosition[] = {{0, 0, 0.5f, 0.5f}};
    // The gaps 0, 0.2 and 0.3 put the keys at 0, 0.2 and 0.5: the icon grows from a quarter of its
    // size to 1.6 times, then settles at 1. Off the HUD bar the overshoot is 4 times.
    static const GmEffectKey kSizeHud[] = {
        {0, 0, 0.25f}, {0.2f, GM_EFFECT_EASE_CUBE_ROOT, 1.6f}, {0.3f, GM_EFFECT_EASE_CUBIC, 1}};
    static const GmEffectKey kSizeOther[] = {
        {0, 0, 0.25f}, {0.2f, GM_EFFECT_EASE_CUBE_ROOT, 4}, {0.3f, GM_EFFECT_EASE_CUBIC, 1}};
    // The rect {0, 0, 1, 1} is the extent of the unit quad that ListImageModel builds. The literal
    // counts 2, 1 and 3 must follow the lengths of the tables above.
    GmEffectFloaterCreate create = {model, {0, 0, 1, 1}, {1, 1}, kOpacity, 2, kPosition, 1,
                                    OnHudBar(parent) ? kSizeHud : kSizeOther, 3};
    // 0x1080 contains GM_EFFECT_FLOATER_STYLE_RELATIVE, without which the size and position keys
    // would not be fractions of the frame. The code is the child id by which the icon later finds
    // the floater and recognises its notification.
    if (const FrameId floater = FrameCreate(parent, 0x1080, code, GmEffectFloaterProc, &create, nullptr))
        FrameSetLayer(floater, layer);
}

// Lets the image control fill in the record. The record starts zeroed, so the result is null if
// there is no image or it leaves the model unset. The caller passes the handle to PlayAppearance,
// which closes it.
HGrModel SkillImageModel(FrameId image) {
    GmCtlSkImageIconModel iconModel = {};
    if (image)
        FrameSendMsg(image, SKILL_IMAGE_MSG_ICON_MODEL, nullptr, &iconModel);
    return iconModel.model;
}

// Builds a unit quad showing one cell of a list, or gives null when there is no list or no
// material for the cell. The cell's texture rectangle becomes two corners: position (0.25, 0) with
// size (0.5, 0.5) gives {0.25, 0, 0.75, 0.5}. The material handle is closed here; the model handle
// passes to the caller.
HGrModel ListImageModel(HFrameImageList list, u32 index) {
    if (!list)
        return nullptr;
    Coord2f texDims = {0, 0}, texPos = {0, 0};
    HGrMaterial material = FrameImageListGetMaterial(list, index, &texDims, &texPos);
    if (!material)
        return nullptr;
    const float uv[4] = {texPos.x, texPos.y, texPos.x + texDims.x, texPos.y + texDims.y};
    static const float kOrigin[2] = {0, 0}, kUnit[2] = {1, 1};
    HGrModel model = GmCtlSkImageBuildQuad(uv, material, kOrigin, kUnit);
    HandleClose(material);
    return model;
}

// Takes over the model handle and closes it on both paths, which is possible because the floater
// works on its own duplicate. While a floater with this code exists the call changes nothing, so a
// second request does not restart a running animation.
void PlayAppearance(FrameId icon, u32 floaterCode, int layer, std::initializer_list<u32> hide, HGrModel model) {
    if (FrameGetChild(icon, floaterCode)) {
        if (model)
            HandleClose(model);
        return;
    }
    // The real children would otherwise show beneath the animated copy. They stay hidden until the
    // icon's procedure receives the floater's done notification and shows them again.
    for (u32 child : hide)
        if (const FrameId f = FrameGetChild(icon, child))
            FrameShow(f, false);
    CreateFloater(icon, floaterCode, layer, model);
    if (model)
        HandleClose(model);
}

// ---- shared image lists -----------------------------------------------------------------------------

struct SharedList {
    // Created for the first user and closed with the last one; AcquireList and ReleaseList are the
    // two functions that change this pair.
    HFrameImageList list = nullptr;
    u32 users = 0;
};

HFrameImageList FromArt(u32 artId, Coord2u cell, Coord2u dims, u32 count) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    return FrameImageListCreate(0, 7, 26, &cell, &dims, path, count);
}

// Loads one art into a cell of the list. The local texture handle is closed once the image has
// been set; after a failed load it is null and there is nothing to close.
void DrawArt(HFrameImageList list, u32 index, u32 artId) {
    char16_t path[3];
    FileMakeArchivePath(artId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, kIconTextureFlags);
    const Coord2u origin = {0, 0};
    FrameImageListSetImage(list, index, texture, &origin, 0, 0);
    if (texture)
        HandleClose(texture);
}

// One list for each kind, shared by all icons of that kind. Skill and upkeep icons draw through a
// skill image control and use none of these.
SharedList s_missionList, s_valueList, s_moraleList;

// Counts a user and returns the list, building it if this is the first one. Each call must be
// matched by one ReleaseList, which the icons make when they are destroyed. The frame and the kind
// matter only when the list is built.
HFrameImageList AcquireList(SharedList *shared, FrameId frameId, u32 kind) {
    // The test sees the count before the increment: going from 0 to 1 builds the list, going from
    // 1 to 2 reuses it.
    if (!shared->users++) {
        ASSERT(!shared->list && "!sm_imageList");
        switch (kind) {
        case CTL_EFFECT_MISSION:
            shared->list = FromArt(kArtMission, {56, 56}, {128, 64}, 2);
            break;
        case CTL_EFFECT_LIST_VALUE:
            shared->list = UiIconCreateSkillList(frameId, 1);
            DrawArt(shared->list, FrameImageListAllocIndex(shared->list), kArtListValue);
            break;
        default:
            // The drawing order is part of the contract: ValueRefresh picks cell 0 for a boost and
            // cell 1 for a penalty.
            shared->list = UiIconCreateSkillList(frameId, 1);
            DrawArt(shared->list, FrameImageListAllocIndex(shared->list), kArtMoraleBoost);
            DrawArt(shared->list, FrameImageListAllocIndex(shared->list), kArtMoralePenalty);
            break;
        }
    }
    return shared->list;
}

void ReleaseList(SharedList *shared) {
    ASSERT(shared->users && shared->list && "sm_imageList");
    if (--shared->users)
        return;
    // The last user is gone. The pointer must be cleared too, or the assertion in AcquireList
    // would fire for the next first user.
    HandleClose(shared->list);
    shared->list = nullptr;
}

// ---- text sources of the tooltips -------------------------------------------------------------------

class CAgentTipSource : public UiTipContent {
public:
    explicit CAgentTipSource(u32 agentId, u32 msgId) : m_agentId(agentId), m_msgId(msgId) {}
    // Non-zero only for the message chosen in the constructor, and only if its first word is this
    // source's agent; changes to other agents are ignored.
    int OnMessage(const FrameMsgHdr *hdr, void *msgData, void *) override {
        const u32 *w = static_cast<const u32 *>(msgData);
        return hdr->msgId == m_msgId && w && w[0] == m_agentId;
    }
    void GetMessages(TArray<u32> *msgIds) override { msgIds->Add(m_msgId); }

protected:
    // Compared afresh on every call, so the wording follows a change of the controlled agent.
    bool Own() const { return m_agentId == CharCliAgentGetControlled(); }
    // The agent's coded name; text 3 while it has none.
    const char16_t *Name() const {
        const char16_t *name = CharCliAgentGetName(m_agentId);
        return name && *name ? name : TextEncodeId(3);
    }
    u32 m_agentId;
    u32 m_msgId;
    // Backs the pointer GetText returns, which therefore holds only until the next GetText or the
    // end of the source.
    std::u16string m_text;
};

class CListValueSource : public CAgentTipSource {
public:
    explicit CListValueSource(u32 agentId) : CAgentTipSource(agentId, UI_MSG_EFFECT_LIST_ADD) {}
    const char16_t *GetText() override {
        const u32 v = CharCliEffectPairGet(m_agentId);
        m_text = Own() ? Coded(TextEncode(kTextListValueOwn, TEXT_PARAM_NUM_1, v, 0))
                       : Coded(TextEncode(kTextListValueOther, TEXT_PARAM_NUM_1, v, TEXT_PARAM_CODED_1, Name(), 0));
        return m_text.c_str();
    }
};

class CMoraleSource : public CAgentTipSource {
public:
    explicit CMoraleSource(u32 agentId) : CAgentTipSource(agentId, UI_MSG_MORALE) {}
    const char16_t *GetText() override {
        // 110 reads as a boost and 85 as a penalty. 100 and 0 also fall on the penalty side here,
        // but GmEffectMoraleShown excludes both from being shown on an icon.
        const bool penalty = CharCliMoraleGet(m_agentId) <= 100;
        if (Own())
            m_text = Coded(TextEncodeId(penalty ? kTextMoralePenaltyOwn : kTextMoraleBoostOwn));
        else
            m_text = Coded(TextEncode(penalty ? kTextMoralePenaltyOther : kTextMoraleBoostOther, TEXT_PARAM_CODED_1,
                                      Name(), 0));
        return m_text.c_str();
    }
};

// The range check comes before the table lookup, so a mission id outside the table yields null and
// CountersShown turns false.
const MissionClientData *CurrentMap() {
    const u32 mission = MissionCliGetMission();
    return mission < MISSIONS ? ConstMissionGetClientData(mission) : nullptr;
}

bool CountersShown() {
    const MissionClientData *map = CurrentMap();
    return map && (map->flags & kMapFlagCounters);
}

class CMissionSource : public UiTipContent {
public:
    // On a counter map the counters replace the completion text altogether: the first counter
    // chooses between the two texts and the second is the number given to them.
    const char16_t *GetText() override {
        if (CountersShown()) {
            m_text = Coded(TextEncode(CharCliGetStatusValue0() ? kTextCounters : kTextCountersNone, TEXT_PARAM_NUM_1,
                                      CharCliGetStatusValue1(), 0));
            return m_text.c_str();
        }
        BOOL can, medals, complete;
        GmEffectGetMissionState(&can, &medals, &complete);
        // The order of the tests sets the priority: a map that cannot be completed comes first,
        // then completion, and whether there are medals matters only while the mission is
        // incomplete.
        const u32 id = !can ? kTextMissionNotCompletable : complete ? kTextMissionComplete
                                                       : medals  ? kTextMissionMedals
                                                                 : kTextMissionNoMedals;
        m_text = Coded(TextEncodeId(id));
        return m_text.c_str();
    }
    // No agent is compared, since the text is built from the current mission and the client's own
    // counters.
    int OnMessage(const FrameMsgHdr *hdr, void *, void *) override {
        return hdr->msgId == UI_MSG_EFFECT_STATUS_PAIR || hdr->msgId == UI_MSG_QUEST_COMPLETE_4;
    }
    void GetMessages(TArray<u32> *msgIds) override {
        msgIds->Add(UI_MSG_EFFECT_STATUS_PAIR);
        msgIds->Add(UI_MSG_QUEST_COMPLETE_4);
    }

private:
    std::u16string m_text;
};

// The factories receive the UiTipCreateParam that UpdateTextTip filled in; its data field is the
// agent id. The mission factory ignores it because its text depends on no agent.
UiTipContent *MakeListValueSource(const void *param) {
    return new CListValueSource(u32(static_cast<const UiTipCreateParam *>(param)->data));
}
UiTipContent *MakeMoraleSource(const void *param) {
    return new CMoraleSource(u32(static_cast<const UiTipCreateParam *>(param)->data));
}
UiTipContent *MakeMissionSource(const void *) {
    return new CMissionSource;
}

// Sets or clears the tip according to the preference, so running it again after a preference
// change is enough to bring the icon up to date.
void UpdateTextTip(FrameId icon, UiTipContent *(*factory)(const void *), u32 agentId) {
    if (PrefGetFlag(kPrefFlagHideEffectTips)) {
        FrameClearTip(icon);
        return;
    }
    UiTipCreateParam param = {factory, agentId};
    FrameSetTip(icon, 0x1000, UiTipProc, &param, sizeof(param));
}

// The first word of the message is the number of the flag that changed; changes to other flags and
// null data give false.
bool TipPrefChanged(const void *data) {
    const u32 *w = static_cast<const u32 *>(data);
    return w && w[0] == kPrefFlagHideEffectTips;
}

// ---- skill effect icon ----------------------------------------------------------------------------

enum : u32 {
    // Child codes are separate for each kind of icon: here the image is 0 and the floater 1, while
    // the other kinds have the floater at 0.
    kSkillChildImage = 0,
    kSkillChildFloater = 1,
};

struct Buff {
    u32 buffId;
    // The agent the buff comes from; a click on the icon tries to select it.
    u32 agent;
    // The record's value. AddBuff orders by it and UpdateRank reads the rank from it, as the part
    // above 100.
    u32 key;
};

struct SkillIcon {
    FrameId frameId;
    // What GmEffectIconGetInfo exposes to other code, so the count, rank and timer in it must be
    // brought up to date before the parent is notified.
    GmEffectIconInfo info;
    // One entry for each buff of this skill on the agent, distinguished by buffId. AddBuff places
    // larger keys further back; the rank and the click both start from the back.
    std::vector<Buff> buffs;
};

// Maps the frames of living skill icons to their state, so GmEffectIconGetInfo can be asked about
// any frame id without trusting that frame's parameter. The pointers are not owned: creation
// enters them and destruction removes them before deleting the icon.
std::unordered_map<FrameId, SkillIcon *> &LiveSkillIcons() {
    static std::unordered_map<FrameId, SkillIcon *> live;
    return live;
}

// Usable between the create and destroy messages; outside that span the slot is null and the
// assertion fires.
SkillIcon *SkillIconOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<SkillIcon *>(*hdr->param);
}

FrameId SkillImage(const SkillIcon *s) {
    return FrameGetChild(s->frameId, kSkillChildImage);
}

// The rank is written into the tip's create record, so the tip must be set again whenever the rank
// or the preference changes.
void UpdateSkillTip(const SkillIcon *s) {
    if (PrefGetFlag(kPrefFlagHideEffectTips)) {
        FrameClearTip(s->frameId);
        return;
    }
    TipSkillMsgCreate create = {s->info.skillId, 0, TIP_SKILL_POWER_RANK, 0, s->info.rank};
    FrameSetTip(s->frameId, 0, GmTipSkillProc, &create, sizeof(create));
}

// Takes the rank from the last buff: key 112 gives rank 12, while a key below 100 or an empty list
// gives 0.
void UpdateRank(SkillIcon *s) {
    const u32 key = s->buffs.empty() ? 0 : s->buffs.back().key;
    const u32 rank = key >= 100 ? key - 100 : 0;
    // Must stand before the early return, because the count can change while the rank stays the
    // same.
    s->info.buffs = u32(s->buffs.size());
    if (rank == s->info.rank)
        return;
    s->info.rank = rank;
    UpdateSkillTip(s);
}

// Sends the image the remaining time and the longest time seen. With a total of 30 and a timer
// just set to 20 it gets {20, 30}, a sweep that starts at two thirds.
void ShowImageTimer(SkillIcon *s) {
    const FrameId image = SkillImage(s);
    if (!image)
        return;
    FrameSetOpacity(image, s->info.timer.opacity);
    float times[2] = {s->info.timer.duration - s->info.timer.elapsed, s->info.timer.total};
    FrameSendMsg(image, SKILL_IMAGE_MSG_DURATION, times, nullptr);
}

// Can only lengthen the time left: with 10 seconds remaining, a request for 8 changes nothing. An
// accepted time also subscribes to the update tick, which the tick handler drops again when the
// timer stops.
void SetTimer(SkillIcon *s, float seconds) {
    if (!GmEffectTimerSet(&s->info.timer, seconds))
        return;
    ShowImageTimer(s);
    FrameRegisterMsg(s->frameId, FRAME_MSG_UPDATE_TICK);
}

void AddBuff(SkillIcon *s, const BuffTarget *record) {
    // The bar may hand over a buff the icon's own subscription has taken already.
    for (const Buff &b : s->buffs)
        if (b.buffId == record->buffId)
            return;
    const Buff buff = {record->buffId, record->sourceAgent, record->value};
    // Finds the first entry whose key is not smaller, so a buff with an equal key goes in front of
    // the one already there. The older of two equals thus stays nearer the back and is the first
    // to be tried on a click.
    const auto at = std::lower_bound(s->buffs.begin(), s->buffs.end(), buff.key,
                                     [](const Buff &b, u32 key) { return b.key < key; });
    s->buffs.insert(at, buff);
    // A record without a positive duration starts no timer.
    if (record->duration > 0) {
        // The buff may have been running for a while when it arrives. With a duration of 30 and a
        // start 4500 ms ago, 25.5 seconds remain. The 32-bit unsigned difference stays right when
        // the millisecond clock wraps.
        const float remaining = record->duration - float(u32(TimeGetMs() - record->startMs)) / 1000;
        if (remaining > 0)
            SetTimer(s, remaining);
    }
    // The rank and count are updated first, so the icon's info is current when the parent hears
    // that it should sort.
    UpdateRank(s);
    Notify(s->frameId, EFFECT_ICON_NOTIFY_SORT);
}

// Builds the state and the image child, then subscribes to the messages that change them. The icon
// starts with no buffs; they come through EFFECT_ICON_MSG_ADD_BUFF or its own subscription.
void SkillIconCreate(const FrameMsgHdr *hdr, const GmEffectIconCreate *create) {
    ASSERT(create && "msg.createParam");
    ASSERT(create->agentId && "m_agentId");
    ASSERT(create->skillId && "m_skillId");
    ASSERT(!*hdr->param);
    SkillIcon *s = new SkillIcon{hdr->frameId, {create->agentId, create->skillId, 0, 0, {}}, {}};
    // The timer is otherwise zeroed, which would mean an opacity of 0; an icon with no time
    // running has to read as fully opaque.
    s->info.timer.opacity = 1;
    *hdr->param = s;
    LiveSkillIcons()[hdr->frameId] = s;
    if (const FrameId image = FrameCreate(s->frameId, 0x1080, kSkillChildImage, GmCtlSkImageProc, nullptr, nullptr)) {
        // Clears all mouse flags of the picture, since clicks are handled by the icon's own
        // procedure.
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(create->skillId), nullptr);
    }
    for (u32 msgId : {u32(UI_MSG_BUFF_TARGET_ADD), u32(UI_MSG_BUFF_TARGET_EXTEND), u32(UI_MSG_BUFF_TARGET_REMOVE),
                      u32(UI_MSG_PREF_FLAG_CHANGED)})
        FrameRegisterMsg(s->frameId, msgId);
    UpdateSkillTip(s);
}

// One click can do two things: select the agent behind a buff and, with the action key down, call
// the effect out. The callout does not depend on an agent having been found.
void SkillIconClick(SkillIcon *s, const FrameMsgMouse *mouse) {
    if (!Clicked(mouse))
        return;
    // Goes from the back, where AddBuff puts the larger keys, and stops at the first source agent
    // that still validates.
    for (auto it = s->buffs.rbegin(); it != s->buffs.rend(); ++it) {
        if (it->agent && AvValidate(it->agent)) {
            UiMsgGameSelect select = {(mouse->doubleClick & 1) ? 7u : 6u, it->agent};
            FrameBroadcastMsg(UI_MSG_GAME_SELECT, &select, nullptr);
            break;
        }
    }
    if (!GmKeyActionIsDown())
        return;
    if (s->info.skillId == kSkillCalledOutAsAgent)
        CharCliAgentNotice(kCalloutEffect, s->info.agentId);
    else
        CharCliCalloutEffect(s->info.agentId, s->info.skillId);
}

void SkillIconUiMsg(SkillIcon *s, u32 msgId, void *data) {
    switch (msgId) {
    case UI_MSG_BUFF_TARGET_ADD: {
        const auto *post = static_cast<const BuffAddPost *>(data);
        const auto *record = post ? static_cast<const BuffTarget *>(post->entry) : nullptr;
        // The subscription delivers additions for other agents and skills too, so both have to
        // match before the buff is taken.
        if (record && post->agent == s->info.agentId && record->skill == s->info.skillId)
            AddBuff(s, record);
        break;
    }
    case UI_MSG_BUFF_TARGET_EXTEND: {
        const auto *extend = static_cast<const BuffExtendPost *>(data);
        if (!extend)
            break;
        // The message is matched by buff id alone; an id this icon does not hold belongs to
        // another icon and is ignored.
        auto it = std::find_if(s->buffs.begin(), s->buffs.end(), [&](const Buff &b) { return b.buffId == extend->buffId; });
        if (it == s->buffs.end())
            break;
        it->key = extend->value;
        SetTimer(s, extend->seconds);
        UpdateRank(s);
        Notify(s->frameId, EFFECT_ICON_NOTIFY_SORT);
        break;
    }
    case UI_MSG_BUFF_TARGET_REMOVE: {
        const u32 buffId = data ? *static_cast<const u32 *>(data) : 0;
        // Null data is treated as id 0.
        auto it = std::find_if(s->buffs.rbegin(), s->buffs.rend(), [&](const Buff &b) { return b.buffId == buffId; });
        if (it == s->buffs.rend())
            break;
        // The base of a reverse iterator lies one element after the one it refers to, so it is
        // advanced once before conversion. With three buffs and a match on the last, it.base() is
        // end() and next(it).base() is the third buff.
        s->buffs.erase(std::next(it).base());
        UpdateRank(s);
        // The icon does not destroy itself but asks its parent to remove it. Keep this the last
        // use of s, because the destroy message deletes it.
        if (s->buffs.empty())
            Notify(s->frameId, EFFECT_ICON_NOTIFY_REMOVE);
        break;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (TipPrefChanged(data))
            UpdateSkillTip(s);
        break;
    default:
        break;
    }
}

// ---- upkeep icon ------------------------------------------------------------------------------------

enum : u32 {
    kUpkeepChildFloater = 0,
    kUpkeepChildImage = 1,
};

struct UpkeepIcon {
    // The buff record is a copy of the one in the create parameter. Its extra field is the agent
    // that a click selects and that the tooltip names.
    FrameId frameId;
    u32 sourceAgentId;
    BuffSource buff;
};

UpkeepIcon *UpkeepOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<UpkeepIcon *>(*hdr->param);
}

// The icon stands for one fixed buff, so after creation it needs just the removal message; it
// keeps no timer and follows no rank.
void UpkeepCreate(const FrameMsgHdr *hdr, const GmUpkeepIconCreate *create) {
    ASSERT(create && "msg.createParam");
    ASSERT(create->sourceAgentId && "m_sourceAgentId");
    ASSERT(create->buff.buffId && "m_sourceBuff.buffId");
    UpkeepIcon *u = new UpkeepIcon{hdr->frameId, create->sourceAgentId, create->buff};
    *hdr->param = u;
    if (const FrameId image = FrameCreate(u->frameId, 0x80, kUpkeepChildImage, GmCtlSkImageProc, nullptr, nullptr)) {
        FrameSetMouseFlags(image, 0, 0xFFFFFFFF);
        FrameSetLayer(image, 0);
        FrameSendMsg(image, SKILL_IMAGE_MSG_SET_SKILL, Value(u->buff.skill), nullptr);
    }
    GmUpkeepInfoCreate tip = {u->buff.buffId, u->buff.skill, u->buff.extra};
    FrameSetTip(u->frameId, 0, GmUpkeepInfoProc, &tip, sizeof(tip));
    FrameRegisterMsg(u->frameId, UI_MSG_BUFF_SOURCE_REMOVE);
}

// A double click drops the upkeep and ends there. A single click selects the target if it still
// validates, and also calls the upkeep out when the action key is down.
void UpkeepClick(UpkeepIcon *u, const FrameMsgMouse *mouse) {
    if (!Clicked(mouse))
        return;
    if (mouse->doubleClick & 1) {
        CharCliBuffDrop(u->buff.buffId);
        return;
    }
    if (u->buff.extra && AvValidate(u->buff.extra))
        AvSelectAgent(u->buff.extra);
    if (GmKeyActionIsDown())
        CharCliCalloutUpkeep(u->sourceAgentId, u->buff.buffId);
}

// ---- mission status icon ----------------------------------------------------------------------------

enum : u32 {
    kMissionChildFloater = 0,
    kMissionChildImage = 1,
    kMissionChildProgress = 2,
    kMissionChildText = 3,
};

struct MissionIcon {
    FrameId frameId;
    u32 agentId;
    // True from the start of the floater until its done notification. Counter messages can arrive
    // in between, and this keeps the refreshes from showing the text and the bar under the
    // animation.
    bool appearing;
};

MissionIcon *MissionOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<MissionIcon *>(*hdr->param);
}

// The bar's range is the sum of both counters and its fill is the second: with 8 and 12 it stands
// at 12 of 20. When the sum is 0 it is hidden and the range is left alone, so no maximum of 0 is
// set.
void MissionRefreshProgress(const MissionIcon *m) {
    const FrameId progress = FrameGetChild(m->frameId, kMissionChildProgress);
    if (!progress)
        return;
    const u32 a = CharCliGetStatusValue0(), b = CharCliGetStatusValue1();
    const u32 total = a + b;
    FrameShow(progress, total != 0 && !m->appearing);
    if (!total)
        return;
    CtlProgressSetMax(progress, total);
    CtlProgressSetCurrent(progress, b);
    const u32 colour = GmEffectMissionIsDone() ? 0xFFCCAA00 : 0xFFCC0000;
    FrameSendMsg(progress, UI_CTL_FILL_MSG_SET_FILL_COLOR, const_cast<u32 *>(&colour), nullptr);
}

// Brings picture, number and bar in line with the current state, and can be called at any time
// after creation. The number is the second counter, shown while the first is non-zero: at 0 and 20
// the number is gone while the bar is full.
void MissionRefresh(const MissionIcon *m) {
    // Cell 0 is the picture of an open mission, cell 1 that of a finished one.
    if (const FrameId image = FrameGetChild(m->frameId, kMissionChildImage))
        CtlImageListSetImage(image, s_missionList.list, GmEffectMissionIsDone() ? 1 : 0);
    if (const FrameId text = FrameGetChild(m->frameId, kMissionChildText)) {
        FrameShow(text, CharCliGetStatusValue0() != 0 && !m->appearing);
        CtlTextSetCodedText(text, TextEncode(kTextNumber, TEXT_PARAM_NUM_1, CharCliGetStatusValue1(), 0));
    }
    MissionRefreshProgress(m);
}

void MissionAppear(MissionIcon *m) {
    // Checked before the picture model is built; a floater already under way keeps its animation
    // and the flag it set.
    if (FrameGetChild(m->frameId, kMissionChildFloater))
        return;
    m->appearing = true;
    // Layer 3 puts the floater above the picture (0), the text (1) and the bar (2).
    PlayAppearance(m->frameId, kMissionChildFloater, 3, {kMissionChildImage, kMissionChildProgress, kMissionChildText},
                   ListImageModel(s_missionList.list, GmEffectMissionIsDone() ? 1 : 0));
}

void MissionCreate(const FrameMsgHdr *hdr, const u32 *agentId) {
    ASSERT(agentId && "msg.createParam");
    ASSERT(*agentId && "m_agentId");
    MissionIcon *m = new MissionIcon{hdr->frameId, *agentId, false};
    *hdr->param = m;
    // Taken before the picture child is created, because that child's create record carries the
    // list. The destroy handler gives this use back.
    HFrameImageList list = AcquireList(&s_missionList, hdr->frameId, CTL_EFFECT_MISSION);
    const CtlImageListImage image = {list, 0};
    if (const FrameId f = FrameCreate(m->frameId, 0x100, kMissionChildImage, CtlImageListProc,
                                      const_cast<CtlImageListImage *>(&image), nullptr))
        FrameSetLayer(f, 0);
    if (const FrameId f = FrameCreate(m->frameId, 0x100, kMissionChildProgress, UiCtlProgressFillProc, nullptr, nullptr))
        FrameSetLayer(f, 2);
    if (const FrameId f = FrameCreate(m->frameId, 0x100, kMissionChildText, CtlTextProc, nullptr, nullptr)) {
        FrameSetLayer(f, 1);
        FrameSetTextStyle(f, 0);
        const u32 white = 0xFFFFFFFF;
        CtlTextSetColor(f, &white);
    }
    for (u32 msgId : {u32(UI_MSG_EFFECT_STATUS_PAIR), u32(UI_MSG_PREF_FLAG_CHANGED), u32(UI_MSG_QUEST_COMPLETE_4)})
        FrameRegisterMsg(m->frameId, msgId);
    // Has to follow the creation of the children, as it looks each one up and skips those it does
    // not find. It also replaces the initial cell 0 with the right one.
    MissionRefresh(m);
    UpdateTextTip(m->frameId, MakeMissionSource, m->agentId);
}

// Places the children as fractions of the icon. For 100 x 100 units the bar is 85 wide from 7.5 to
// 92.5, and a number 20 wide starts at 69 so that it ends at 89.
void MissionSize(const MissionIcon *m, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y;
    const Coord2f origin = {0, 0};
    if (const FrameId image = FrameGetChild(m->frameId, kMissionChildImage))
        FrameSetRect(image, &origin, &size->clientSize);
    if (const FrameId progress = FrameGetChild(m->frameId, kMissionChildProgress)) {
        Coord2f measured = {0, 0};
        const Coord2f limit = {0.85f * w, h};
        FrameMeasure(&measured, progress, &limit);
        // A pixel size of 0 or less is replaced with 1, since it is a divisor below.
        const float pixel = FrameGetPixelSize() > 0 ? FrameGetPixelSize() : 1;
        // The bar's offset is rounded down to whole pixels: height 64 with a pixel size of 0.75
        // gives 2.56, which is 3 pixels or 2.25. Its height is whatever the control measured for
        // itself.
        const Coord2f pos = {0.075f * w, std::floor(0.04f * h / pixel) * pixel}, dims = {0.85f * w, measured.y};
        FrameSetRect(progress, &pos, &dims);
    }
    if (const FrameId text = FrameGetChild(m->frameId, kMissionChildText)) {
        Coord2f measured = {0, 0};
        FrameMeasure(&measured, text, &size->clientSize);
        const Coord2f pos = {0.89f * w - measured.x, 0.125f * h};
        FrameSetRect(text, &pos, &measured);
    }
}

// ---- list-value and morale icons ----------------------------------------------------------------

enum : u32 {
    kValueChildFloater = 0,
    kValueChildImage = 1,
    kValueChildText = 2,
};

struct ValueIcon {
    FrameId frameId;
    u32 agentId;
    u32 kind;   // CTL_EFFECT_LIST_VALUE or CTL_EFFECT_MORALE
    // The cell ValueRefresh chose last, from which the floater's model is built on activation. It
    // stays 0 for the list-value icon, whose list has one cell.
    u32 cell;
};

ValueIcon *ValueOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<ValueIcon *>(*hdr->param);
}

// Acquiring, drawing and releasing must go through the same list for a kind, otherwise the user
// counts would no longer match.
SharedList *ListOf(u32 kind) {
    return kind == CTL_EFFECT_LIST_VALUE ? &s_valueList : &s_moraleList;
}

// Shows the current value; false when the icon has nothing to show.
bool ValueRefresh(ValueIcon *v) {
    const FrameId text = FrameGetChild(v->frameId, kValueChildText);
    if (v->kind == CTL_EFFECT_LIST_VALUE) {
        // Zero stands for no value, and the caller then asks for the icon's removal.
        const u32 value = CharCliEffectPairGet(v->agentId);
        if (!value)
            return false;
        if (text)
            CtlTextSetCodedText(text, TextEncode(kTextNumber, TEXT_PARAM_NUM_1, value, 0));
        return true;
    }
    const u32 morale = CharCliMoraleGet(v->agentId);
    if (!GmEffectMoraleShown(morale))
        return false;
    // 100 and 0 have been turned away above, so what is left is a boost over 100 or a penalty
    // under it.
    v->cell = morale > 100 ? 0 : 1;
    if (const FrameId image = FrameGetChild(v->frameId, kValueChildImage))
        CtlImageListSetImage(image, s_moraleList.list, v->cell);
    const std::u16string shown = GmEffectMoraleText(morale);
    // The percentage is plain text, whereas the list value above is sent as a coded text.
    if (text)
        CtlTextSetText(text, shown.c_str());
    LogMsg(LOG_TYPE_DEBUG, "GmEffect: morale icon of agent %u shows %S in cell %u", v->agentId, shown.c_str(), v->cell);
    return true;
}

// Serves both kinds, which differ in their list, their update message and their tooltip source.
void ValueCreate(const FrameMsgHdr *hdr, const u32 *agentId, u32 kind) {
    ASSERT(agentId && "msg.createParam");
    ASSERT(*agentId && "m_agentId");
    ValueIcon *v = new ValueIcon{hdr->frameId, *agentId, kind, 0};
    *hdr->param = v;
    const CtlImageListImage image = {AcquireList(ListOf(kind), hdr->frameId, kind), 0};
    if (const FrameId f = FrameCreate(v->frameId, 0x80, kValueChildImage, CtlImageListProc,
                                      const_cast<CtlImageListImage *>(&image), nullptr))
        FrameSetLayer(f, 0);
    if (const FrameId f = FrameCreate(v->frameId, 0x94080, kValueChildText, CtlTextProc, nullptr, nullptr)) {
        FrameSetLayer(f, 1);
        // The text style depends on the parent bar, so the icon must already be its child when it
        // is created.
        FrameSetTextStyle(f, OnHudBar(v->frameId) ? 0 : 8);
    }
    FrameRegisterMsg(v->frameId, kind == CTL_EFFECT_LIST_VALUE ? u32(UI_MSG_EFFECT_LIST_ADD) : u32(UI_MSG_MORALE));
    FrameRegisterMsg(v->frameId, UI_MSG_PREF_FLAG_CHANGED);
    // The result goes unused: a removal is requested from ValueUiMsg, when a message reports a
    // value with nothing to show.
    ValueRefresh(v);
    UpdateTextTip(v->frameId, kind == CTL_EFFECT_LIST_VALUE ? MakeListValueSource : MakeMoraleSource, v->agentId);
}

void ValueUiMsg(ValueIcon *v, u32 msgId, void *data) {
    // Must be handled before the agent test below, because the first word of this message is a
    // flag number and not an agent id.
    if (msgId == UI_MSG_PREF_FLAG_CHANGED) {
        if (TipPrefChanged(data))
            UpdateTextTip(v->frameId, v->kind == CTL_EFFECT_LIST_VALUE ? MakeListValueSource : MakeMoraleSource,
                          v->agentId);
        return;
    }
    const u32 *w = static_cast<const u32 *>(data);
    if (!w || w[0] != v->agentId)
        return;
    // Every message about this agent leads to one notification: sort while there is a value to
    // show, remove once there is none. After it v should not be used, since the parent may have
    // destroyed the icon.
    Notify(v->frameId, ValueRefresh(v) ? EFFECT_ICON_NOTIFY_SORT : EFFECT_ICON_NOTIFY_REMOVE);
}

// The placement every kind takes from the bar.
int CommonIconMsg(const FrameMsgHdr *hdr, void *msgData) {
    // Answers 1 for a message it has dealt with. The placement travels as a number in the data
    // pointer, so it is read with Word and not dereferenced.
    if (hdr->msgId == EFFECT_ICON_MSG_SET_PLACEMENT) {
        SetPlacement(hdr->frameId, Word(msgData));
        return 1;
    }
    return 0;
}

// Notification from the floater that has finished.
bool FloaterDone(const void *msgData, u32 floaterCode) {
    // Notifications of other children reach the icon under the same message, so both the child
    // code and the notification id have to match.
    const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
    return notify && notify->controlId == floaterCode && notify->notifyId == GM_EFFECT_FLOATER_NOTIFY_DONE;
}

// Once the floater is gone, the next activation can play again; PlayAppearance declines as long as
// it finds this child.
void DestroyFloater(FrameId icon, u32 code) {
    if (const FrameId f = FrameGetChild(icon, code))
        FrameDestroy(f);
}

}  // namespace

// ---- shared rules ----------------------------------------------------------------------------------

bool GmEffectMoraleShown(u32 morale) {
    // No entry (0) means the server never sent a morale for the agent: nothing to show.
    return morale != 100 && morale != 0;
}

// Shows the distance from 100 with its sign: 110 gives "+10%" and 85 gives "-15%". Every character
// is ASCII, so widening them one by one yields valid UTF-16.
std::u16string GmEffectMoraleText(u32 morale) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%+i%%", int(morale) - 100);
    return std::u16string(buffer, buffer + std::strlen(buffer));
}

// The flags depend on the side alone; the vertical bit decides which half of them the anchor
// mirrors. For EFFECT_PLACE_RIGHT alone the flags are 2 | 1 and the anchor is 2 | 8; with
// EFFECT_PLACE_VERTICAL added the flags stay and the anchor becomes 4 | 1.
void GmEffectTipPlacementFromMode(u32 placement, u32 *flags, u32 *anchor) {
    const bool right = placement & EFFECT_PLACE_RIGHT, top = placement & EFFECT_PLACE_TOP;
    *flags = (right ? 2 : 4) | (top ? 8 : 1);
    if (placement & EFFECT_PLACE_VERTICAL)
        *anchor = (right ? 4 : 2) | (top ? 8 : 1);
    else
        *anchor = (right ? 2 : 4) | (top ? 1 : 8);
}

// Mode 0 is the one without medals; GmEffectGetMissionState reports medals for the others.
bool GmEffectMissionModeIsValid(u32 mode) {
    return mode == 0 || mode == 2 || mode == 4 || mode == 5 || mode == 6;
}

// All three results are written on every path and start as FALSE, so an unknown mission or a map
// of another type reads as not completable, without medals and not complete.
void GmEffectGetMissionState(BOOL *missionCanBeCompleted, BOOL *missionUsesMedals, BOOL *missionIsComplete) {
    ASSERT(missionCanBeCompleted);
    ASSERT(missionUsesMedals);
    ASSERT(missionIsComplete);
    *missionCanBeCompleted = *missionUsesMedals = *missionIsComplete = FALSE;
    const u32 mission = MissionCliGetMission();
    if (mission >= MISSIONS)
        return;
    const MissionClientData *map = ConstMissionGetClientData(mission);
    // Only these two map types can be completed; the mode is read and asserted for them alone.
    if (map->mapType != 5 && map->mapType != 6)
        return;
    *missionCanBeCompleted = TRUE;
    const u32 mode = map->worldList;
    ASSERT(GmEffectMissionModeIsValid(mode));
    const BOOL complete = CharCliMissionTestModeB(mission) == 3;
    if (mode == 0) {
        *missionIsComplete = complete;
        return;
    }
    *missionUsesMedals = TRUE;
    *missionIsComplete = complete;
}

// Chooses the picture and the bar colour of the mission icon. An open first counter on a counter
// map comes before everything else; after that, a map that cannot be completed counts as done.
BOOL GmEffectMissionIsDone() {
    if (CountersShown() && CharCliGetStatusValue0())
        return FALSE;
    BOOL can, medals, complete;
    GmEffectGetMissionState(&can, &medals, &complete);
    return !can || complete;
}

// Accepts a time only if it is longer than what is left, and tells the caller whether it did. A
// fresh timer has 0 left, so a request for 0 is refused.
BOOL GmEffectTimerSet(GmEffectTimer *t, float seconds) {
    if (seconds <= t->duration - t->elapsed)
        return FALSE;
    // The total keeps the longest time ever set. A timer of 30 that is set to 20 with 5 left keeps
    // 30 as its total, so the sweep on the image resumes at 20 of 30.
    t->total = std::max(t->total, seconds);
    t->elapsed = 0;
    t->duration = seconds;
    t->opacity = 1;
    // Blinking covers the last fifth of the time, but at least 2 and at most 4 seconds: 30 seconds
    // start to blink at 26, 5 seconds at 3, and 1 second at once, since the negative start is
    // raised to 0.
    t->blinkStart = std::max(0.0f, seconds - std::clamp(0.2f * seconds, 2.0f, 4.0f));
    t->running = TRUE;
    return TRUE;
}

// Advances the timer and changes its opacity; the caller applies the opacity to the image and ends
// the tick subscription once running is false.
void GmEffectTimerTick(GmEffectTimer *t, float dt) {
    if (!t->running)
        return;
    t->elapsed += dt;
    if (t->elapsed > t->duration) {
        // An expired timer leaves the icon dimmed and does not remove it; that waits for the
        // message that takes its last buff away.
        t->opacity = 0.25f;
        t->running = FALSE;
        return;
    }
    if (t->elapsed > t->blinkStart) {
        t->opacity = t->opacity <= 0.25f ? 1.0f : 0.25f;
        // The next change comes after an eighth of the remaining time, kept between 0.0625 and
        // 0.333 seconds, so the blinking quickens towards the end. With 4 seconds left the eighth
        // is 0.5 and is cut to 0.333; under half a second the lower limit holds. One call makes at
        // most one change.
        t->blinkStart += std::clamp(0.125f * (t->duration - t->blinkStart), 0.0625f, 0.333f);
    }
}

// Null for a frame that is no living skill icon. The pointer leads into the icon's own state and
// ends with the icon, so look it up again instead of keeping it.
const GmEffectIconInfo *GmEffectIconGetInfo(FrameId frameId) {
    const auto it = LiveSkillIcons().find(frameId);
    return it == LiveSkillIcons().end() ? nullptr : &it->second->info;
}

// ---- frame procedures --------------------------------------------------------------------------------

int GmEffectIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // The create message's data points to the pointer to the create record, hence the extra
        // dereference; the other procedures read it the same way.
        SkillIconCreate(hdr, *static_cast<const GmEffectIconCreate **>(msgData));
        break;
    case FRAME_MSG_DESTROY: {
        SkillIcon *s = SkillIconOf(hdr);
        // The entry must go before the delete, since the key is read from s and a later lookup
        // would otherwise find a dead pointer.
        LiveSkillIcons().erase(s->frameId);
        delete s;
        *hdr->param = nullptr;
        break;
    }
    case FRAME_MSG_UPDATE_TICK: {
        SkillIcon *s = SkillIconOf(hdr);
        const auto *tick = static_cast<const FrameMsgUpdateTick *>(msgData);
        // A missing or negative step counts as 0, so the timer cannot run backwards.
        GmEffectTimerTick(&s->info.timer, tick && tick->raw > 0 ? tick->raw : 0);
        if (const FrameId image = SkillImage(s))
            FrameSetOpacity(image, s->info.timer.opacity);
        // Stops the updates once the time is up; SetTimer subscribes again when a new time is
        // accepted.
        if (!s->info.timer.running)
            FrameUnregisterMsg(s->frameId, FRAME_MSG_UPDATE_TICK);
        return 1;
    }
    case FRAME_MSG_NOTIFY:
        if (FloaterDone(msgData, kSkillChildFloater)) {
            SkillIcon *s = SkillIconOf(hdr);
            // The image is shown before the floater goes, so there is no moment with neither of
            // them.
            if (const FrameId image = SkillImage(s))
                FrameShow(image, true);
            DestroyFloater(s->frameId, kSkillChildFloater);
        }
        return 1;
    case FRAME_MSG_MOUSE_BUTTON:
        SkillIconClick(SkillIconOf(hdr), static_cast<const FrameMsgMouse *>(msgData));
        return 1;
    case EFFECT_ICON_MSG_ACTIVATE: {
        SkillIcon *s = SkillIconOf(hdr);
        // PlayAppearance makes the same test, but testing here first avoids fetching a model just
        // to close it.
        if (!FrameGetChild(s->frameId, kSkillChildFloater))
            PlayAppearance(s->frameId, kSkillChildFloater, 1, {kSkillChildImage}, SkillImageModel(SkillImage(s)));
        return 1;
    }
    case EFFECT_ICON_MSG_ADD_BUFF: {
        SkillIcon *s = SkillIconOf(hdr);
        const auto *record = static_cast<const BuffTarget *>(msgData);
        // The sender must have chosen the icon by skill; a record of another skill would mix ranks
        // of different effects.
        ASSERT(record && record->skill == s->info.skillId && "targetBuff.skill == m_skillId");
        AddBuff(s, record);
        return 1;
    }
    default:
        if (CommonIconMsg(hdr, msgData))
            return 1;
        // Message ids from here up are the UI messages the icon subscribed to. Lower ids that were
        // not handled above go on to the default procedure.
        if (hdr->msgId >= 0x10000000) {
            SkillIconUiMsg(SkillIconOf(hdr), hdr->msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Follows the same pattern as the skill icon, but handles its single UI message as a case of its
// own instead of by id range.
int GmUpkeepIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        UpkeepCreate(hdr, *static_cast<const GmUpkeepIconCreate **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        delete UpkeepOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        if (FloaterDone(msgData, kUpkeepChildFloater)) {
            UpkeepIcon *u = UpkeepOf(hdr);
            if (const FrameId image = FrameGetChild(u->frameId, kUpkeepChildImage))
                FrameShow(image, true);
            DestroyFloater(u->frameId, kUpkeepChildFloater);
        }
        return 1;
    case FRAME_MSG_MOUSE_BUTTON:
        UpkeepClick(UpkeepOf(hdr), static_cast<const FrameMsgMouse *>(msgData));
        return 1;
    case EFFECT_ICON_MSG_ACTIVATE: {
        UpkeepIcon *u = UpkeepOf(hdr);
        if (!FrameGetChild(u->frameId, kUpkeepChildFloater))
            PlayAppearance(u->frameId, kUpkeepChildFloater, 1, {kUpkeepChildImage},
                           SkillImageModel(FrameGetChild(u->frameId, kUpkeepChildImage)));
        return 1;
    }
    case UI_MSG_BUFF_SOURCE_REMOVE: {
        UpkeepIcon *u = UpkeepOf(hdr);
        const auto *post = static_cast<const BuffSourceRemovePost *>(msgData);
        // Removals for other agents and buffs arrive too, so both ids must match before the parent
        // is asked to remove this icon.
        if (post && post->agent == u->sourceAgentId && post->buffId == u->buff.buffId)
            Notify(u->frameId, EFFECT_ICON_NOTIFY_REMOVE);
        return 1;
    }
    default:
        if (CommonIconMsg(hdr, msgData))
            return 1;
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Combines the icon's child layout with three sources of change: the counters, the mission's
// completion and the preferences. Creation, destruction and sizing also go on to the default
// procedure.
int GmEffectMissionIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        MissionCreate(hdr, *static_cast<const u32 **>(msgData));
        break;
    case FRAME_MSG_DESTROY:
        delete MissionOf(hdr);
        *hdr->param = nullptr;
        // Gives back the use of the list that MissionCreate took.
        ReleaseList(&s_missionList);
        break;
    case FRAME_MSG_SIZE:
        MissionSize(MissionOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_NOTIFY:
        if (FloaterDone(msgData, kMissionChildFloater)) {
            MissionIcon *m = MissionOf(hdr);
            // Must be cleared before MissionRefreshProgress, which would otherwise keep the bar
            // hidden.
            m->appearing = false;
            if (const FrameId f = FrameGetChild(m->frameId, kMissionChildImage))
                FrameShow(f, true);
            // The same condition as in MissionRefresh: no number while the first counter is 0.
            if (const FrameId f = FrameGetChild(m->frameId, kMissionChildText))
                FrameShow(f, CharCliGetStatusValue0() != 0);
            MissionRefreshProgress(m);
            DestroyFloater(m->frameId, kMissionChildFloater);
        }
        return 1;
    case FRAME_MSG_MOUSE_BUTTON:
        if (Clicked(static_cast<const FrameMsgMouse *>(msgData)) && GmKeyActionIsDown())
            CharCliAgentNotice(kCalloutMission, MissionOf(hdr)->agentId);
        return 1;
    case EFFECT_ICON_MSG_ACTIVATE:
        MissionAppear(MissionOf(hdr));
        return 1;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (TipPrefChanged(msgData))
            UpdateTextTip(hdr->frameId, MakeMissionSource, MissionOf(hdr)->agentId);
        MissionRefresh(MissionOf(hdr));
        return 1;
    case UI_MSG_QUEST_COMPLETE_4:
        MissionRefresh(MissionOf(hdr));
        return 1;
    case UI_MSG_EFFECT_STATUS_PAIR: {
        MissionIcon *m = MissionOf(hdr);
        // Runs before the appearance, so the floater copies a picture chosen from the same state.
        MissionRefresh(m);
        const auto *pair = static_cast<const CharWordPair *>(msgData);
        // A non-zero first counter with the second still at 0 marks a new count: {20, 0} plays the
        // appearance, {19, 1} just refreshes.
        if (pair && pair->a && !pair->b)
            MissionAppear(m);
        return 1;
    }
    default:
        if (CommonIconMsg(hdr, msgData))
            return 1;
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

namespace {

// Shared procedure of the list-value and morale icons. The kind comes from the two wrappers below
// and has to be the same for every message of a frame, as it selects the list to acquire and
// release.
int ValueIconProc(const FrameMsgHdr *hdr, void *msgData, void *result, u32 kind) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ValueCreate(hdr, *static_cast<const u32 **>(msgData), kind);
        break;
    case FRAME_MSG_DESTROY:
        delete ValueOf(hdr);
        *hdr->param = nullptr;
        // Uses the argument for the kind, because the icon's own record has already been deleted.
        ReleaseList(ListOf(kind));
        break;
    case FRAME_MSG_NOTIFY:
        if (FloaterDone(msgData, kValueChildFloater)) {
            ValueIcon *v = ValueOf(hdr);
            for (u32 child : {kValueChildImage, kValueChildText})
                if (const FrameId f = FrameGetChild(v->frameId, child))
                    FrameShow(f, true);
            DestroyFloater(v->frameId, kValueChildFloater);
        }
        return 1;
    case FRAME_MSG_MOUSE_BUTTON:
        if (Clicked(static_cast<const FrameMsgMouse *>(msgData)) && GmKeyActionIsDown())
            CharCliAgentNotice(kind == CTL_EFFECT_LIST_VALUE ? kCalloutListValue : kCalloutMorale, ValueOf(hdr)->agentId);
        return 1;
    case EFFECT_ICON_MSG_ACTIVATE: {
        ValueIcon *v = ValueOf(hdr);
        if (!FrameGetChild(v->frameId, kValueChildFloater))
            PlayAppearance(v->frameId, kValueChildFloater, 2, {kValueChildImage, kValueChildText},
                           ListImageModel(ListOf(kind)->list, v->cell));
        return 1;
    }
    default:
        if (CommonIconMsg(hdr, msgData))
            return 1;
        if (hdr->msgId >= 0x10000000) {
            ValueUiMsg(ValueOf(hdr), hdr->msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

}  // namespace

int GmEffectValueIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return ValueIconProc(hdr, msgData, result, CTL_EFFECT_LIST_VALUE);
}

int GmEffectMoraleIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return ValueIconProc(hdr, msgData, result, CTL_EFFECT_MORALE);
}

// ---- upkeep information tooltip ----------------------------------------------------------------------

namespace {

// Also the range of child codes: creation, sizing and measuring all walk the labels 0 to 2 in this
// order, being skill name, target and hint.
constexpr u32 kUpkeepInfoLabels = 3;

// Reads everything once, so the tooltip does not follow later changes of the target's name.
void UpkeepInfoCreate(const FrameMsgHdr *hdr, const GmUpkeepInfoCreate *create) {
    ASSERT(create && "msg.createParam");
    const FrameId id = hdr->frameId;
    const u32 colours[kUpkeepInfoLabels] = {0xFFFFFF80, 0xFFFFFFFF, 0xFFFFFFFF};
    std::u16string texts[kUpkeepInfoLabels];
    // An id outside the skill table gives an empty line instead of a read past the table.
    texts[0] = create->skillId < SKILLS ? Coded(TextEncodeId(ConstSkillGet(create->skillId)->nameText)) : u"";
    // The target's coded name; an agent that is no character has the coded stand-in.
    const u32 target = create->targetAgentId;
    // The kind is checked before the character lookup; with no target, another kind of agent or no
    // name, the line falls back to the unknown-target text.
    const char16_t *name = target && AvGetKind(target) == AV_KIND_CHAR ? CharCliAgentGetName(target) : nullptr;
    texts[1] = Coded(name ? name : TextEncodeId(kTextUnknownTarget));
    texts[2] = Coded(TextEncodeId(kTextUpkeepHint));
    for (u32 i = 0; i < kUpkeepInfoLabels; ++i) {
        // The strings live in the local array, so the label gets a pointer that holds for the
        // length of this function.
        const FrameId label = FrameCreate(id, 0x300, i, CtlTextProc, const_cast<char16_t *>(texts[i].c_str()), nullptr);
        if (!label)
            continue;
        FrameSetTextStyle(label, 0);
        CtlTextSetColor(label, &colours[i]);
    }
    FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
}

}  // namespace

int GmUpkeepInfoProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    // Makes the tooltip control the base procedure and adds a style to it; the styles pointer may
    // be null and is tested first.
    case FRAME_MSG_GET_BASE: {
        auto *base = static_cast<FrameMsgGetBase *>(msgData);
        *base->baseProc = UiCtlTipProc;
        if (base->styles)
            *base->styles |= 0x20;
        return 0;
    }
    case FRAME_MSG_CREATE:
        UpkeepInfoCreate(hdr, *static_cast<const GmUpkeepInfoCreate **>(msgData));
        break;
    case FRAME_MSG_SIZE: {
        const auto *size = static_cast<const FrameMsgSize *>(msgData);
        // Starts at the full height and steps down by each label, so label 0 has the highest y.
        // With height 60 and labels of 20, 15 and 15, the positions are 40, 25 and 10.
        float y = size->clientSize.y;
        for (u32 i = 0; i < kUpkeepInfoLabels; ++i) {
            const FrameId label = FrameGetChild(hdr->frameId, i);
            if (!label)
                continue;
            Coord2f measured = {0, 0};
            FrameMeasure(&measured, label, &size->clientSize);
            y -= measured.y;
            const Coord2f pos = {0, y}, dims = {size->clientSize.x, measured.y};
            FrameSetRect(label, &pos, &dims);
        }
        break;
    }
    // Must mirror the stacking in the size handler: the widest label sets the width and the
    // heights add up. Labels of 80 x 20, 120 x 15 and 100 x 15 need 120 x 50.
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        Coord2f total = {0, 0};
        for (u32 i = 0; i < kUpkeepInfoLabels; ++i) {
            const FrameId label = FrameGetChild(hdr->frameId, i);
            if (!label)
                continue;
            Coord2f measured = {0, 0};
            FrameMeasure(&measured, label, &measure->available);
            total.x = std::max(total.x, measured.x);
            total.y += measured.y;
        }
        *measure->size = total;
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
