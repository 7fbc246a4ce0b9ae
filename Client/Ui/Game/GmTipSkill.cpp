/*
 * Shows a skill's name, its stat icons and a description worded for an agent's rank, a given rank
 * or no particular rank. Creation stores the request in the frame's param slot, makes a child for
 * each stat the skill has plus two texts, and registers for the messages that can change the
 * wording. GmTipSkillRefresh rebuilds only the description, at creation and again when OnUiMsg
 * finds a message relevant. Measuring and sizing walk the same stat row and skip absent children.
 * Messages other than the base query also go on to FrameDefProc.
 */
#include "Client/Ui/Game/GmTipSkill.h"

#include <algorithm>

#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmCtlSkStat.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 CHILD_STYLES = FRAME_STYLE_PARENT_LAYOUT | FRAME_STYLE_PARENT_SIZE;
constexpr u32 NAME_COLOR = 0xFFFFEAB8;
constexpr u32 DESCRIPTION_COLOR = 0xFFF0F0F0;
constexpr u32 KEY_ACTION_AI_TOGGLE = 208;
constexpr u32 TEXT_HINT_DISABLE = 54515;
constexpr u32 TEXT_HINT_ENABLE = 56680;
constexpr float STAT_MIN_WIDTH = 35;
constexpr float ROW_RAISE = 4;
constexpr float ROW_GAP = 5;
constexpr float NAME_GAP = 2;
constexpr float NARROW_WIDTH = 200;
// Placement flags of the name, the stats and the description.
constexpr u32 PLACE_NAME = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_CONSUME_H;     // 148
constexpr u32 PLACE_STAT = FRAME_MARGINS_TOP | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H;    // 152
constexpr u32 PLACE_DESCRIPTION = FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT;                         // 20

// Creation order, and the row's order from the right edge in (recharge at the outer end).
constexpr u32 s_statCreateOrder[] = {GM_CTL_SKILL_STAT_ADRENALINE, GM_CTL_SKILL_STAT_ENERGY, GM_CTL_SKILL_STAT_SACRIFICE,
                                     GM_CTL_SKILL_STAT_OVERCAST,   GM_CTL_SKILL_STAT_RECHARGE, GM_CTL_SKILL_STAT_ACTIVATION,
                                     GM_CTL_SKILL_STAT_SPECIAL};
// The stats are placed in this order, each taking its width off the right end of the row, so an
// absent stat leaves no hole.
constexpr u32 s_statRowOrder[] = {GM_CTL_SKILL_STAT_RECHARGE,   GM_CTL_SKILL_STAT_ACTIVATION, GM_CTL_SKILL_STAT_ADRENALINE,
                                  GM_CTL_SKILL_STAT_ENERGY,     GM_CTL_SKILL_STAT_OVERCAST,   GM_CTL_SKILL_STAT_SACRIFICE,
                                  GM_CTL_SKILL_STAT_SPECIAL};
// Stat types double as child codes, so they must stay below the codes of the text children, 11 and
// 12.
static_assert(u32(GM_CTL_SKILL_STAT_TYPES) <= u32(CHILD_STAT_TERM));

struct GmTipSkill {
    FrameId frameId;
    u32 skillId;
    u32 tipSkillFlags;
    u32 powerType;
    u32 agentId;
    u32 rank;
};

// For use while the param slot is filled, from creation to destruction; an empty slot is fatal.
GmTipSkill *Obj(const FrameMsgHdr *hdr) {
    auto *obj = static_cast<GmTipSkill *>(*hdr->param);
    ASSERT(obj);
    return obj;
}


FrameId MakeText(FrameId parent, u32 code, u32 color) {
    const FrameId child = FrameCreate(parent, CHILD_STYLES, code, CtlTextMlProc, nullptr, nullptr);
    FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    CtlTextMlSetTextColor(child, &color);
    return child;
}

// The key bound to the hero AI toggle, or the action's own name when none is.
const char16_t *AiToggleKeyName() {
    // The cursor starts at 0 and the call is made once, so when several keys are bound the first
    // one enumerated is shown.
    unsigned cursor = 0;
    u32 osKey = 0;
    if (FrameKeyEnumOsKeys(KEY_ACTION_AI_TOGGLE, &cursor, &osKey))
        return ConstKeyGetText(osKey);
    return ConstKeyGetText(KEY_ACTION_AI_TOGGLE);
}

// Builds the coded description from the stored request and sets it on the description child. For
// an agent the rank is looked up on each call rather than stored, which is why calling this again
// is enough after an attribute or title change.
void GmTipSkillRefresh(const GmTipSkill &tip) {
    const char16_t *text = nullptr;
    switch (tip.powerType) {
    case TIP_SKILL_POWER_AGENT:
        text = GmSkillGetDescriptionAtRank(tip.skillId, GmSkillGetAttribRank(tip.skillId, tip.agentId));
        break;
    case TIP_SKILL_POWER_DEFAULT:
        text = GmSkillGetDescription(tip.skillId);
        break;
    case TIP_SKILL_POWER_RANK:
        text = GmSkillGetDescriptionAtRank(tip.skillId, tip.rank);
        break;
    default:
        FATAL("No valid case for switch variable 'm_powerType'");
    }
    // Any nonzero flags add a hint on a new line, with the key name as its parameter; the disable
    // bit picks the wording and the enable hint is the fallback. Creation has already ruled out
    // both bits together.
    if (tip.tipSkillFlags) {
        const u32 hint = (tip.tipSkillFlags & TIP_SKILL_FLAG_DISABLE_AI_HINT) ? TEXT_HINT_DISABLE : TEXT_HINT_ENABLE;
        text = TextConcatId(text, GM_SKILL_TEXT_LINE_BREAK);
        text = TextConcat(text, hint, TEXT_PARAM_CODED_1, AiToggleKeyName(), 0);
    }
    CtlTextMlSetCodedText(FrameGetChild(tip.frameId, TIP_SKILL_CHILD_DESCRIPTION), text);
}

void OnCreate(const FrameMsgHdr *hdr, void *msgData) {
    ASSERT(!*hdr->param && "!obj");
    const auto *create = static_cast<const TipSkillMsgCreate *>(*static_cast<void **>(msgData));
    ASSERT(create && "msg.createParam");
    auto *tip = new GmTipSkill{hdr->frameId, create->skillId, create->tipSkillFlags, create->powerType, create->agentId,
                               create->rank};
    *hdr->param = tip;
    const u32 m_skillId = tip->skillId;
    ASSERT(m_skillId);
    // The id must be in range before ConstSkillGet is asked for its record below.
    ASSERT(m_skillId < SKILLS);
    const u32 m_tipSkillFlags = tip->tipSkillFlags;
    // The two hints exclude each other, as the refresh can show just one.
    ASSERT(!((m_tipSkillFlags & TIP_SKILL_FLAG_DISABLE_AI_HINT) && (m_tipSkillFlags & FLAG_SHOW_ENABLE_AI_HINT)));
    if (tip->powerType > TIP_SKILL_POWER_RANK)
        FATAL("No valid case for switch variable 'm_powerType'");

    const SkillConst &skill = *ConstSkillGet(m_skillId);
    for (u32 stat : s_statCreateOrder) {
        // Only stats the skill has get a child, so the layout code must expect FrameGetChild to
        // find none for the others.
        if (!GmCtlSkStatHas(m_skillId, stat))
            continue;
        GmCtlSkStatCreate param = {m_skillId, stat};
        const FrameId child = FrameCreate(hdr->frameId, CHILD_STYLES, stat, GmCtlSkStatProc, &param, nullptr);
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    const FrameId name = MakeText(hdr->frameId, TIP_SKILL_CHILD_NAME, NAME_COLOR);
    CtlTextMlSetCodedText(name, TextEncodeId(skill.nameText));
    MakeText(hdr->frameId, TIP_SKILL_CHILD_DESCRIPTION, DESCRIPTION_COLOR);
    // Has to follow the creation of the description child, which the refresh looks up by code.
    GmTipSkillRefresh(*tip);

    // Only this power type reads an agent's rank. With a given rank or none, the text can change
    // only through the description preference registered below.
    if (tip->powerType == TIP_SKILL_POWER_AGENT) {
        FrameRegisterMsg(hdr->frameId, UI_MSG_ATTRIB_CHANGED);
        FrameRegisterMsg(hdr->frameId, UI_MSG_TITLE_DATA);
    }
    FrameRegisterMsg(hdr->frameId, UI_MSG_PREF_FLAG_CHANGED);
}

// The name at the top left, the stats from the top right inwards reaching 4 units above the
// client area, the description below the taller of the two.
void OnSize(const FrameMsgHdr *hdr, const FrameMsgSize *size) {
    const FrameId id = hdr->frameId;
    const Rect2f client = {0, 0, size->clientSize.x, size->clientSize.y};
    Rect2f row = client;
    float nameHeight = 0;
    if (const FrameId name = FrameGetChild(id, TIP_SKILL_CHILD_NAME)) {
        FrameMarginsParams params = {};
        // Placing the name first takes its width off the left of the row, leaving the remainder to
        // the stats.
        FrameMarginsPlace(name, PLACE_NAME, &row, &params);
        nameHeight = std::max(params.resultHeight, 0.0f);
    }
    // Raised only after the name is placed, so the name stays at the client's top edge while the
    // stats start 4 units higher.
    row.y1 += ROW_RAISE;
    float rowHeight = 0;
    for (u32 stat : s_statRowOrder) {
        const FrameId child = FrameGetChild(id, stat);
        if (!child)
            continue;
        FrameMarginsParams params = {};
        // A narrow stat still takes 35 units, the same minimum OnMeasure counts; the two must
        // agree or the row would not fit the measured width.
        params.inputMask = FrameMarginsParams::INPUT_MIN_WIDTH;
        params.width = STAT_MIN_WIDTH;
        FrameMarginsPlace(child, PLACE_STAT, &row, &params);
        rowHeight = std::max(rowHeight, params.resultHeight);
    }
    Rect2f rest = client;
    // The stats begin 4 units above the client area, so only the part of the row below its top
    // edge counts. A name 16 high beside stats 24 high reserves max(16, 20) = 20, and the gap then
    // puts the description 25 below the top. Stats 18 high reach down only 14, so the name decides
    // and it starts at 21.
    FrameMarginsReserve(std::max(nameHeight, std::max(rowHeight - ROW_RAISE, 0.0f)), FRAME_MARGINS_TOP, &rest);
    FrameMarginsReserve(ROW_GAP, FRAME_MARGINS_TOP, &rest);
    if (const FrameId description = FrameGetChild(id, TIP_SKILL_CHILD_DESCRIPTION)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(description, PLACE_DESCRIPTION, &rest, &params);
    }
}

// The width comes from the row of name and stats, widened for the description only when that row
// is narrow; the height then follows from wrapping the description at the final width.
void OnMeasure(const FrameMsgHdr *hdr, FrameMsgMeasure *measure) {
    const FrameId id = hdr->frameId;
    Coord2f name = {0, 0};
    if (const FrameId child = FrameGetChild(id, TIP_SKILL_CHILD_NAME))
        FrameMeasureUnbounded(&name, child);
    float width = name.x + NAME_GAP, rowHeight = 0;
    for (u32 stat : s_statRowOrder) {
        const FrameId child = FrameGetChild(id, stat);
        if (!child)
            continue;
        Coord2f size;
        FrameMeasureUnbounded(&size, child);
        // A name 90 wide with stats of 20 and 40 gives 90 + 2 + 35 + 40 = 167.
        width += std::max(size.x, STAT_MIN_WIDTH);
        rowHeight = std::max(rowHeight, size.y);
    }
    const FrameId description = FrameGetChild(id, TIP_SKILL_CHILD_DESCRIPTION);
    Coord2f text = {0, 0};
    // A row under 200 would squeeze the description, so it is tried at 200 and the tooltip grows
    // to what the text used. From 167, a text 180 wide gives 180, while one 150 wide leaves 167.
    // Rows of 200 or more skip this and keep their width.
    if (description && width < NARROW_WIDTH) {
        const Coord2f narrow = {NARROW_WIDTH, 0};
        FrameMeasure(&text, description, &narrow);
        width = std::max(width, text.x);
    }
    if (description) {
        // Measured again because the final width can differ from the 200 tried above, and the
        // height depends on where the lines wrap.
        const Coord2f at = {width, 0};
        FrameMeasure(&text, description, &at);
    }
    *measure->size = {width, std::max(name.y, rowHeight) + ROW_GAP + text.y};
}

// Refills the description only when the message concerns this skill: its attribute on the tip's
// agent, its title, or the concise description preference. A message without data changes nothing.
void OnUiMsg(const FrameMsgHdr *hdr, const void *msgData) {
    GmTipSkill &tip = *Obj(hdr);
    const SkillConst &skill = *ConstSkillGet(tip.skillId);
    bool refill = false;
    switch (hdr->msgId) {
    case UI_MSG_ATTRIB_CHANGED: {
        const auto *msg = static_cast<const CharAttribChangedMsg *>(msgData);
        // Both the agent and the attribute must match, so other characters' changes and this
        // agent's other attributes are ignored.
        refill = msg && msg->agent == tip.agentId && msg->entry && msg->entry->attrib == skill.attribute;
        break;
    }
    case UI_MSG_TITLE_DATA:
        refill = msgData && *static_cast<const u32 *>(msgData) == skill.title;
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        refill = msgData && static_cast<const PrefMsg *>(msgData)->pref == PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS;
        break;
    default:
        break;
    }
    if (refill)
        GmTipSkillRefresh(tip);
}

}  // namespace

int GmTipSkillProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE:
        OnCreate(hdr, msgData);
        break;
    case FRAME_MSG_DESTROY:
        // Reads the slot directly instead of through Obj, so a frame destroyed with an empty slot
        // is accepted; deleting null does nothing.
        delete static_cast<GmTipSkill *>(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        OnSize(hdr, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        OnMeasure(hdr, static_cast<FrameMsgMeasure *>(msgData));
        break;
    case UI_MSG_ATTRIB_CHANGED:
    case UI_MSG_TITLE_DATA:
    case UI_MSG_PREF_FLAG_CHANGED:
        OnUiMsg(hdr, msgData);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
