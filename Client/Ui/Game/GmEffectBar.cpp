// The effect bar: icons by child code, sorted by group, laid out from the corner nearest the
// screen's edge.
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmEffect.h"
#include "Client/Ui/Game/GmServicesNotYet.h"

namespace {

constexpr float kMaxIconSize = 52.0f;
constexpr u32 kSkillTypeNoHelp = 8;

// One per bar frame, held in the frame's param slot: allocated on create and deleted on destroy.
// layerCounter only grows, so the icon activated last has the highest layer number. placement is
// the last result of OnMove and stays 0 until a move changes it.
struct Bar {
    FrameId frameId;
    u32 agentId;
    float maxIconSize;
    int layerCounter;
    u32 placement;
};

Bar *BarOf(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && *hdr->param);
    return static_cast<Bar *>(*hdr->param);
}

bool Upkeep(const Bar *b) {
    return FrameTestStyles(b->frameId, EFFECT_BAR_STYLE_UPKEEP) != 0;
}

// Tests the upper bound only. Children with codes from the upkeep end on are left out of sorting,
// layout, counting and placement messages.
bool IsIconCode(u32 code) {
    return code < CTL_EFFECT_UPKEEP_TERM;
}

// The sort group is stored in the icon's user value, so comparing siblings needs no skill lookup.
u32 Group(FrameId icon) {
    return u32(FrameGetUserValue(icon));
}

// Puts an icon at the end of its sort group and plays its appearance. With siblings in groups 1,
// 4, 4, 7, a new icon of group 4 goes before the 7. It serves both new icons and icons that ask to
// be sorted again.
void ActivateEffect(Bar *b, FrameId icon, u32 code) {
    const bool wasSet = Group(icon) != GM_EFFECT_GROUP_UNSET;
    if (!wasSet)
        FrameSetUserValue(icon, GmEffectSortGroup(code));
    const u32 group = Group(icon);
    FrameId insertBefore = 0;
    for (FrameId child = FrameGetRelative(b->frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(b->frameId, FRAME_REL_NEXT_SIBLING, child)) {
        // Strictly greater, so icons of the same group stay in order of activation. With no
        // greater group insertBefore stays 0, which stands for the end of the list.
        if (child != icon && IsIconCode(FrameGetChildId(child)) && Group(child) > group) {
            insertBefore = child;
            break;
        }
    }
    // An icon that is already in place and had a group before returns without replaying its
    // appearance. A new icon goes on to the activation even when it needs no move.
    if (FrameGetRelative(b->frameId, FRAME_REL_NEXT_SIBLING, icon) != insertBefore) {
        FrameSetSiblingOrder(icon, 1, insertBefore);
        FrameInvalidateSize(b->frameId);
    } else if (wasSet) {
        return;
    }
    FrameSendMsg(icon, EFFECT_ICON_MSG_ACTIVATE, nullptr, nullptr);
    FrameSetLayer(icon, b->layerCounter++);
}

// Creates an icon and hands it over to ActivateEffect. Callers must check first that the code has
// no child yet. Creation can fail and nothing is returned, so a caller that needs the icon looks
// it up again by its code.
void AddEntry(Bar *b, u32 code, FrameProc proc, void *createParam) {
    ASSERT(!FrameGetChild(b->frameId, code) && "!FrameGetChild(ThisFrame(), effectCode)");
    const u32 styles = FrameTestStyles(b->frameId, EFFECT_BAR_STYLE_COMPACT) ? 0x1300 : 0x300;
    const FrameId icon = FrameCreate(b->frameId, styles, code, proc, createParam, nullptr);
    if (!icon)
        return;
    FrameSetLayer(icon, b->layerCounter++);
    // OnMove tells the icons only when the placement changes, so a new icon has to be given the
    // current bits here.
    FrameSendMsg(icon, EFFECT_ICON_MSG_SET_PLACEMENT, reinterpret_cast<void *>(uintptr_t(b->placement)), nullptr);
    // Marks the icon as not yet grouped. ActivateEffect relies on this to look up the group and to
    // play the appearance the first time.
    FrameSetUserValue(icon, GM_EFFECT_GROUP_UNSET);
    FrameSetSiblingOrder(icon, 0, 0);
    ActivateEffect(b, icon, code);
}

void AddEffect(Bar *b, const BuffTarget *record) {
    const u32 skill = record->skill;
    // The mission skill gets its own icon under a fixed code. That icon is given the agent id as
    // its create parameter and is sent no buff record.
    if (skill == GM_EFFECT_MISSION_SKILL) {
        if (!FrameGetChild(b->frameId, CTL_EFFECT_MISSION))
            AddEntry(b, CTL_EFFECT_MISSION, GmEffectMissionIconProc, &b->agentId);
        return;
    }
    // Skill ids come from the server: ones without a constant record (which also keeps them off
    // the other code ranges) make no icon.
    if (!skill || skill >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "GmEffect: buff %u on agent %u names skill %u, which has no icon", record->buffId,
               b->agentId, skill);
        return;
    }
    // Keeps the highest skill code below the first upkeep code, so the kind of an icon can be told
    // from its code alone.
    static_assert(SKILLS < CTL_EFFECT_SKILL_TERM - CTL_EFFECT_SKILL_FIRST);
    // Skill 100 becomes code 104; GmEffectSortGroup subtracts the same base to get the skill back.
    const u32 code = CTL_EFFECT_SKILL_FIRST + skill;
    if (const FrameId icon = FrameGetChild(b->frameId, code); !icon) {
        GmEffectIconCreate create = {b->agentId, skill};
        AddEntry(b, code, GmEffectIconProc, &create);
        if (const FrameId added = FrameGetChild(b->frameId, code))
            FrameSendMsg(added, EFFECT_ICON_MSG_ADD_BUFF, const_cast<BuffTarget *>(record), nullptr);
    }
    if (ConstSkillGet(skill)->type != kSkillTypeNoHelp)
        GmHelpGuideGetSkillEntry(skill);
}

void AddUpkeep(Bar *b, const BuffSource *record) {
    // The upper limit on the buff id keeps the code inside the upkeep range: id 5 gives 0x1000009,
    // and the first id refused is 0x1000000, whose code would no longer count as an icon.
    if (!record->buffId || record->buffId >= CTL_EFFECT_UPKEEP_TERM - CTL_EFFECT_UPKEEP_FIRST || !record->skill ||
        record->skill >= SKILLS) {
        LogMsg(LOG_TYPE_ERROR, "GmEffect: maintained buff %u of agent %u (skill %u) makes no icon", record->buffId,
               b->agentId, record->skill);
        return;
    }
    const u32 code = CTL_EFFECT_UPKEEP_FIRST + record->buffId;
    if (FrameGetChild(b->frameId, code))
        return;
    GmUpkeepIconCreate create = {b->agentId, *record};
    AddEntry(b, code, GmUpkeepIconProc, &create);
}

// Called when the agent is set and again on its broadcast, so it does nothing while the icon is up
// or the agent has no value pair.
void AddListValue(Bar *b) {
    ASSERT(b->agentId && "m_agentId");
    if (CharCliEffectPairGet(b->agentId) && !FrameGetChild(b->frameId, CTL_EFFECT_LIST_VALUE))
        AddEntry(b, CTL_EFFECT_LIST_VALUE, GmEffectValueIconProc, &b->agentId);
}

void AddMorale(Bar *b) {
    ASSERT(b->agentId && "m_agentId");
    if (GmEffectMoraleShown(CharCliMoraleGet(b->agentId)) && !FrameGetChild(b->frameId, CTL_EFFECT_MORALE))
        AddEntry(b, CTL_EFFECT_MORALE, GmEffectMoraleIconProc, &b->agentId);
}

// Rebuilds the bar from the character client's data. Setting the same agent again changes nothing,
// and agent 0 leaves the bar empty.
void SetAgent(Bar *b, u32 agentId) {
    if (agentId == b->agentId)
        return;
    b->agentId = agentId;
    // The old icons must go before the new ones are added: both agents may have the same skill,
    // and an icon left under that code would keep the new agent's icon from being made.
    FrameDestroyChildren(b->frameId);
    if (!agentId)
        return;
    unsigned index = 0;
    if (Upkeep(b)) {
        while (const BuffSource *source = CharCliBuffSourceEnum(agentId, &index))
            AddUpkeep(b, source);
        return;
    }
    AddListValue(b);
    AddMorale(b);
    while (const BuffTarget *target = CharCliBuffTargetEnum(agentId, &index))
        AddEffect(b, target);
}

void OnUiMsg(Bar *b, u32 msgId, void *data) {
    const u32 *w = static_cast<const u32 *>(data);
    // The first word of each of these broadcasts is compared as the agent id, so data for other
    // agents, or any data while no agent is set, is dropped here.
    if (!w || !b->agentId || w[0] != b->agentId)
        return;
    switch (msgId) {
    case UI_MSG_BUFF_TARGET_ADD:
        if (!Upkeep(b))
            AddEffect(b, static_cast<const BuffTarget *>(static_cast<const BuffAddPost *>(data)->entry));
        break;
    case UI_MSG_BUFF_SOURCE_ADD:
        if (Upkeep(b))
            AddUpkeep(b, static_cast<const BuffSource *>(static_cast<const BuffAddPost *>(data)->entry));
        break;
    case UI_MSG_EFFECT_LIST_ADD:
        if (!Upkeep(b))
            AddListValue(b);
        break;
    case UI_MSG_MORALE:
        if (!Upkeep(b))
            AddMorale(b);
        break;
    default:
        break;
    }
}

// Works out which part of the screen the bar's centre lies in, and its orientation. On a 1600 x
// 900 screen, a 300 x 50 bar centred at (1200, 300) gets RIGHT and TOP, so 3.
void OnMove(Bar *b, const FrameMsgMove *move) {
    Coord2f screen = {0, 0};
    FrameGetRect(FrameGetRoot(), nullptr, &screen, nullptr, nullptr);
    const Coord2f centre = {move->size.x / 2, move->size.y / 2};
    Coord2f mapped = {0, 0};
    FrameMapPoint(&mapped, b->frameId, &centre, FrameGetRoot());
    u32 placement = 0;
    if (mapped.x >= screen.x / 2)
        placement |= EFFECT_PLACE_RIGHT;
    // TOP goes with the half of low y; OnSize then starts at y 0 and steps towards higher y.
    if (mapped.y < screen.y / 2)
        placement |= EFFECT_PLACE_TOP;
    if (move->size.x < move->size.y)
        placement |= EFFECT_PLACE_VERTICAL;
    // Icons are told and the size invalidated only on a change, so moving the bar within the same
    // part of the screen costs no new layout.
    if (placement == b->placement)
        return;
    b->placement = placement;
    for (FrameId child = FrameGetRelative(b->frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(b->frameId, FRAME_REL_NEXT_SIBLING, child))
        if (IsIconCode(FrameGetChildId(child)))
            FrameSendMsg(child, EFFECT_ICON_MSG_SET_PLACEMENT, reinterpret_cast<void *>(uintptr_t(placement)), nullptr);
    FrameInvalidateSize(b->frameId);
}

// Lays the icons out in sibling order, which is the sort order. Example: 160 x 104 with a limit of
// 52 and only RIGHT set gives an edge of 52, three per line and two lines; the icons go to (108,
// 52), (56, 52), (4, 52) and then (108, 0).
void OnSize(const Bar *b, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y;
    const float s = GmEffectBarIconSize(w, h, b->maxIconSize);
    float x0 = (b->placement & EFFECT_PLACE_RIGHT) ? w - s : 0, dx = (b->placement & EFFECT_PLACE_RIGHT) ? -s : s;
    float y0 = (b->placement & EFFECT_PLACE_TOP) ? 0 : h - s, dy = (b->placement & EFFECT_PLACE_TOP) ? s : -s;
    const bool vertical = w < h;
    // The edge is at least 1, so the division is defined. GmEffectBarMeasure counts the same way,
    // and the two must stay in step.
    u32 perLine = u32(std::floor((vertical ? h : w) / s)), lines = u32(std::floor((vertical ? w : h) / s));
    perLine = std::max(perLine, 1u);
    // Along the line and across it.
    float *along = vertical ? &y0 : &x0, *across = vertical ? &x0 : &y0;
    const float alongStep = vertical ? dy : dx, acrossStep = vertical ? dx : dy;
    const float alongStart = *along;
    u32 placed = 0;
    const Coord2f dims = {s, s};
    for (FrameId child = FrameGetRelative(b->frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(b->frameId, FRAME_REL_NEXT_SIBLING, child)) {
        if (!IsIconCode(FrameGetChildId(child)))
            continue;
        const Coord2f pos = {x0, y0};
        FrameSetRect(child, &pos, &dims);
        *along += alongStep;
        // With room for a single line there is no wrapping: further icons continue along that
        // line.
        if (lines > 1 && ++placed == perLine) {
            placed = 0;
            *along = alongStart;
            *across += acrossStep;
        }
    }
}

u32 IconCount(const Bar *b) {
    u32 n = 0;
    for (FrameId child = FrameGetRelative(b->frameId, FRAME_REL_FIRST_SIBLING, 0); child;
         child = FrameGetRelative(b->frameId, FRAME_REL_NEXT_SIBLING, child))
        n += IsIconCode(FrameGetChildId(child));
    return n;
}

void OnNotify(Bar *b, const FrameMsgNotify *notify) {
    if (!notify || !IsIconCode(notify->controlId))
        return;
    const FrameId icon = FrameGetChild(b->frameId, notify->controlId);
    if (!icon)
        return;
    // An icon asks for its own sorting or removal. It is destroyed here by the bar, and the size
    // is invalidated because the icon count is part of the measured size.
    if (notify->notifyId == EFFECT_ICON_NOTIFY_SORT) {
        ActivateEffect(b, icon, notify->controlId);
    } else if (notify->notifyId == EFFECT_ICON_NOTIFY_REMOVE) {
        FrameDestroy(icon);
        FrameInvalidateSize(b->frameId);
    }
}

}  // namespace

// Types without a group of their own share 13 as long as they lie in 1 to 29. A skill id out of
// range is treated as type 0, which is logged and yields the unset value 14.
u32 GmEffectSkillSortGroup(u32 skillId) {
    const u32 type = skillId < SKILLS ? ConstSkillGet(skillId)->type : 0;
    switch (type) {
    case 8: return 4;
    case 4: return 5;
    case 22: return 6;
    case 5: return 7;
    case 10: return 8;
    case 3: return 9;
    case 19: return 10;
    case 12: return 11;
    case 6: return 12;
    default:
        if (type >= 1 && type < 30)
            return 13;
        LogMsg(LOG_TYPE_ERROR,
               "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort group. (Skill: %u) \n "
               "PLEASE REPORT THIS ERROR IN THE FORUMS!",
               type, skillId);
        return GM_EFFECT_GROUP_UNSET;
    }
}

// Fixes the order on the bar: mission 0, morale 1, list value 2, upkeep 3, then the skills by type
// from 4 on. Code 0 and codes past the upkeep range assert.
u32 GmEffectSortGroup(u32 code) {
    switch (code) {
    case CTL_EFFECT_MISSION: return 0;
    case CTL_EFFECT_LIST_VALUE: return 2;
    case CTL_EFFECT_MORALE: return 1;
    default:
        break;
    }
    ASSERT(code >= CTL_EFFECT_SKILL_FIRST && code < CTL_EFFECT_UPKEEP_TERM);
    if (code >= CTL_EFFECT_UPKEEP_FIRST)
        return 3;
    return GmEffectSkillSortGroup(code - CTL_EFFECT_SKILL_FIRST);
}

// The lower limit of 1 protects the callers, which divide by the result, when the bar has no width
// or height yet.
float GmEffectBarIconSize(float w, float h, float maxIconSize) {
    return std::max(1.0f, std::min({w, h, maxIconSize}));
}

// Size needed for the icons within the offered space. With 160 x 110, a limit of 52 and 4 icons,
// the edge is 52 with three per line and two lines, giving 156 x 104. A vertical bar swaps the two
// results.
void GmEffectBarMeasure(float w, float h, float maxIconSize, u32 icons, float out[2]) {
    const float s = GmEffectBarIconSize(w, h, maxIconSize);
    const bool vertical = w < h;
    const u32 perLine = std::max(1u, u32(std::floor((vertical ? h : w) / s)));
    const u32 lines = u32(std::floor((vertical ? w : h) / s));
    const u32 used = std::min(perLine, icons);
    // Division rounded up: 4 icons at 3 per line need 2 rows.
    const u32 rows = lines > 1 ? (icons + perLine - 1) / perLine : 1;
    const float along = s * float(used), across = s * float(rows);
    out[0] = vertical ? across : along;
    out[1] = vertical ? along : across;
}

int GmEffectBarProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!*hdr->param && "!*hdr.param");
        *hdr->param = new Bar{hdr->frameId, 0, kMaxIconSize, 0, 0};
        FrameSetMouseFlags(hdr->frameId, 0, 0xFFFFFFFF);
        for (u32 msgId : {u32(UI_MSG_BUFF_TARGET_ADD), u32(UI_MSG_BUFF_SOURCE_ADD), u32(UI_MSG_EFFECT_LIST_ADD),
                          u32(UI_MSG_MORALE)})
            FrameRegisterMsg(hdr->frameId, msgId);
        break;
    }
    case FRAME_MSG_DESTROY:
        delete BarOf(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        OnNotify(BarOf(hdr), static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case FRAME_MSG_MOVE:
        OnMove(BarOf(hdr), static_cast<const FrameMsgMove *>(msgData));
        break;
    case FRAME_MSG_SIZE:
        OnSize(BarOf(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        const auto *measure = static_cast<const FrameMsgMeasure *>(msgData);
        const Bar *b = BarOf(hdr);
        // A HUD bar takes all the space offered, whatever its icon count.
        if (FrameTestStyles(b->frameId, EFFECT_BAR_STYLE_HUD)) {
            *measure->size = measure->available;
            return 1;
        }
        float size[2];
        GmEffectBarMeasure(measure->available.x, measure->available.y, b->maxIconSize, IconCount(b), size);
        *measure->size = {size[0], size[1]};
        return 1;
    }
    case EFFECT_BAR_MSG_SET_AGENT:
        // The agent id travels as the value of the data pointer, not behind it.
        SetAgent(BarOf(hdr), u32(reinterpret_cast<uintptr_t>(msgData)));
        return 1;
    case EFFECT_BAR_MSG_SET_MAX_ICON_SIZE: {
        Bar *b = BarOf(hdr);
        // A null pointer restores the default limit.
        const float size = msgData ? *static_cast<const float *>(msgData) : kMaxIconSize;
        if (size != b->maxIconSize) {
            b->maxIconSize = size;
            FrameInvalidateSize(b->frameId);
            FrameInvalidateLayout(b->frameId);
        }
        return 1;
    }
    default:
        // Broadcast ids lie from 0x10000000 up. They end here and are not passed to the default
        // procedure.
        if (hdr->msgId >= 0x10000000) {
            OnUiMsg(BarOf(hdr), hdr->msgId, msgData);
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
