// The skill card of GmCtlSkList.h.
#include "Client/Char/CharCli.h"
#include "Client/Char/CharSkills.h"
#include "Client/Const/Const.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Client/Ui/Game/GmCtlSkStat.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kDescriptionStyles = 0x20000;
constexpr u32 kNameStyles = CTL_TEXT_STYLE_SINGLE_LINE;
constexpr u32 kTagStyles = u32(CTL_TEXT_STYLE_SINGLE_LINE) | u32(CTL_TEXT_STYLE_ALIGN_RIGHT) | u32(FRAME_STYLE_HIDDEN);
constexpr u32 kNameTextStyle = 8;
constexpr u32 kTagTextStyle = 2;
constexpr u32 kTextNone = GM_SKILL_TEXT_EMPTY;
constexpr u32 kTextTagA = 903;
constexpr u32 kTextTagB = 904;
const char16_t *const kFormNoTag = u"GmCtlSkList-Description-NoTag";
const char16_t *const kFormTag = u"GmCtlSkList-Description-Tag";

// One Card exists per frame: OnCreate stores it in the frame's param slot and FRAME_MSG_DESTROY
// deletes it. The fields mirror what the children show, and the setters compare against them to
// skip unchanged values, so a field must not change without its children being refreshed.
struct Card {
    FrameId frameId;
    // Skill 0 is the empty card: it has no stats, shows the placeholder text and cannot be
    // dragged.
    u32 skillId = 0;
    u32 flags = 0;
    // With agent 0 the description is shown without a rank; otherwise it is worded for that
    // agent's rank in the skill's attribute.
    u32 agentId = 0;
};

Card *GetCard(const FrameMsgHdr *hdr) {
    auto *card = hdr->param ? static_cast<Card *>(*hdr->param) : nullptr;
    ASSERT(card && "obj");
    return card;
}

// Message parameters carry plain integers in the pointer itself. Value packs one and Word unpacks
// it, so neither result may be dereferenced.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

void SendIcon(const Card *card, u32 msgId, uintptr_t value) {
    if (const FrameId icon = FrameGetChild(card->frameId, GM_CTL_SKILL_CARD_CHILD_ICON))
        FrameSendMsg(icon, msgId, Value(value), nullptr);
}

// Rebuilds the description, name, tag and layout form from the card's current fields, so callers
// must store the new skill, agent or flags first. Children that do not exist are skipped.
void UpdateTexts(const Card *card) {
    const FrameId frame = card->frameId;
    // The coded text belongs to the page inside the scrolling view, not to the view, hence the
    // second lookup.
    if (const FrameId view = FrameGetChild(frame, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION))
        if (const FrameId page = CtlViewGetPageFrame(view)) {
            const char16_t *text = !card->skillId ? TextEncodeId(kTextNone)
                                   : card->agentId
                                       ? GmSkillGetDescriptionAtRank(card->skillId,
                                                                     GmSkillGetAttribRank(card->skillId, card->agentId))
                                       : GmSkillGetDescription(card->skillId);
            CtlTextMlSetCodedText(page, text);
        }
    if (const FrameId name = FrameGetChild(frame, GM_CTL_SKILL_CARD_CHILD_NAME))
        CtlTextSetCodedText(name, TextEncodeId(card->skillId ? ConstSkillGet(card->skillId)->nameText : kTextNone));
    // Tag A wins when both tag bits are set; 0 means no tag, which hides the label and selects the
    // form without one.
    const u32 tag = (card->flags & GM_CTL_SKILL_LIST_ENTRY_TAG_A)   ? kTextTagA
                    : (card->flags & GM_CTL_SKILL_LIST_ENTRY_TAG_B) ? kTextTagB
                                                                    : 0;
    if (const FrameId label = FrameGetChild(frame, GM_CTL_SKILL_CARD_CHILD_TAG)) {
        if (tag)
            CtlTextSetCodedText(label, TextEncodeId(tag));
        FrameShow(label, tag != 0);
    }
    FrameApplyForm(frame, tag ? kFormTag : kFormNoTag);
}

// The stats the skill has, each on its child: cost, time, recharge, then the extra one.
void MakeStats(const Card *card) {
    const u32 skillId = card->skillId;
    // The create block is a local, so the new stat can read it during FrameCreate but must not
    // keep its address.
    auto make = [&](u32 code, u32 stat, const char16_t *layoutName) {
        GmCtlSkStatCreate create = {skillId, stat};
        FrameCreate(card->frameId, 0, code, GmCtlSkStatProc, &create, layoutName);
    };
    // Energy and adrenaline share the cost child, so at most one is made, and a skill that has
    // both shows energy.
    if (GmCtlSkStatHas(skillId, GM_CTL_SKILL_STAT_ENERGY))
        make(GM_CTL_SKILL_CARD_CHILD_STAT_COST, GM_CTL_SKILL_STAT_ENERGY, u"SkillStat2");
    else if (GmCtlSkStatHas(skillId, GM_CTL_SKILL_STAT_ADRENALINE))
        make(GM_CTL_SKILL_CARD_CHILD_STAT_COST, GM_CTL_SKILL_STAT_ADRENALINE, u"SkillStat2");
    if (GmCtlSkStatHas(skillId, GM_CTL_SKILL_STAT_ACTIVATION))
        make(GM_CTL_SKILL_CARD_CHILD_STAT_TIME, GM_CTL_SKILL_STAT_ACTIVATION, u"SkillStat3");
    if (GmCtlSkStatHas(skillId, GM_CTL_SKILL_STAT_RECHARGE))
        make(GM_CTL_SKILL_CARD_CHILD_STAT_RECHARGE, GM_CTL_SKILL_STAT_RECHARGE, u"SkillStat4");
    // The extra child has room for one stat, so the first match in this order wins: a skill with
    // both a sacrifice and an overcast shows the sacrifice.
    for (u32 stat : {GM_CTL_SKILL_STAT_SPECIAL, GM_CTL_SKILL_STAT_SACRIFICE, GM_CTL_SKILL_STAT_OVERCAST})
        if (GmCtlSkStatHas(skillId, stat)) {
            make(GM_CTL_SKILL_CARD_CHILD_STAT_EXTRA, stat, u"SkillStat1");
            break;
        }
}

void SetSkill(Card *card, u32 skillId) {
    // The list and the dialogs give skills of the table only.
    ASSERT(skillId < SKILLS);
    // Setting the same skill again leaves the stats alone and keeps the reader's scroll position
    // in the description.
    if (skillId == card->skillId)
        return;
    card->skillId = skillId;
    SendIcon(card, SKILL_IMAGE_MSG_SET_SKILL, skillId);
    SendIcon(card, SKILL_IMAGE_MSG_UNAVAILABLE, !GmSkillIsAvailable(skillId));
    // The old stats go first because MakeStats creates the new ones under the same child codes. A
    // stat the new skill lacks then stays absent.
    for (u32 code : {GM_CTL_SKILL_CARD_CHILD_STAT_EXTRA, GM_CTL_SKILL_CARD_CHILD_STAT_RECHARGE,
                     GM_CTL_SKILL_CARD_CHILD_STAT_TIME, GM_CTL_SKILL_CARD_CHILD_STAT_COST})
        if (const FrameId stat = FrameGetChild(card->frameId, code))
            FrameDestroy(stat);
    if (skillId)
        MakeStats(card);
    UpdateTexts(card);
    // The view may still be scrolled down from the previous skill's text, so the new one starts at
    // its top.
    if (const FrameId view = FrameGetChild(card->frameId, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION))
        CtlViewSetVScrollPos(view, 0);
}

void SetFlags(Card *card, u32 flags) {
    if (flags == card->flags)
        return;
    // The XOR leaves just the bits that differ. Going from grey plus tag A to tag A alone gives
    // the grey bit, so the icon is told to brighten and the texts are not rebuilt.
    const u32 changed = flags ^ card->flags;
    card->flags = flags;
    // The masked bit is sent as it is; the icon tests it for nonzero, so its position does not
    // matter.
    if (changed & GM_CTL_SKILL_LIST_ENTRY_GREY)
        SendIcon(card, SKILL_IMAGE_MSG_DARKEN, flags & GM_CTL_SKILL_LIST_ENTRY_GREY);
    if (changed & (GM_CTL_SKILL_LIST_ENTRY_TAG_A | GM_CTL_SKILL_LIST_ENTRY_TAG_B))
        UpdateTexts(card);
}

void OnCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!obj");
    auto *card = new Card{hdr->frameId};
    *hdr->param = card;
    const FrameId frame = hdr->frameId;
    if (const FrameId icon = FrameCreate(frame, 0, GM_CTL_SKILL_CARD_CHILD_ICON, GmCtlSkImageProc, nullptr, u"ImgIcon"))
        FrameSetMouseFlags(icon, 0, ~0u);
    if (const FrameId view = FrameCreate(frame, kDescriptionStyles, GM_CTL_SKILL_CARD_CHILD_DESCRIPTION, UiCtlViewProc,
                                         nullptr, u"TxtDesc"))
        CtlViewSetPage(view, 0, CtlTextMlProc, nullptr);
    if (const FrameId name = FrameCreate(frame, kNameStyles, GM_CTL_SKILL_CARD_CHILD_NAME, CtlTextProc, nullptr, u"TxtName"))
        FrameSetTextStyle(name, kNameTextStyle);
    if (const FrameId tag = FrameCreate(frame, kTagStyles, GM_CTL_SKILL_CARD_CHILD_TAG, CtlTextProc, nullptr, u"TxtTag"))
        FrameSetTextStyle(tag, kTagTextStyle);
    // A new card already holds skill 0, for which SetSkill returns early, so the placeholder texts
    // and the untagged form have to be applied here.
    UpdateTexts(card);
    // These ids must match the cases that GmCtlSkCardProc forwards to OnUiMsg.
    for (u32 msgId : {u32(UI_MSG_ATTRIB_CHANGED), u32(UI_MSG_TITLE_DATA), u32(UI_MSG_PREF_FLAG_CHANGED)})
        FrameRegisterMsg(frame, msgId);
}

// Refreshes the texts just for changes that can alter this skill's description: its attribute on
// the card's agent, its title, or the concise description preference. An empty card or a null
// payload is ignored.
void OnUiMsg(const Card *card, u32 msgId, const void *data) {
    if (!card->skillId || !data)
        return;
    const SkillConst &skill = *ConstSkillGet(card->skillId);
    bool update = false;
    switch (msgId) {
    case UI_MSG_ATTRIB_CHANGED: {
        const auto *msg = static_cast<const CharAttribChangedMsg *>(data);
        update = msg->agent == card->agentId && msg->entry && msg->entry->attrib == skill.attribute;
        break;
    }
    case UI_MSG_TITLE_DATA:
        update = *static_cast<const u32 *>(data) == skill.title;
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        update = static_cast<const PrefMsg *>(data)->pref == PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS;
        break;
    default:
        break;
    }
    if (update)
        UpdateTexts(card);
}

// A press on a shown skill drags it out, when the owner allows it.
void OnPress(const Card *card, const FrameMsgMouse *mouse) {
    if (mouse->button != 0 || !card->skillId)
        return;
    const FrameId frame = card->frameId;
    // The notifications below run owner code that may destroy this frame and delete the card. The
    // ids are therefore copied now, and the frame is checked after each notification before going
    // on.
    const u32 skillId = card->skillId, agentId = card->agentId;
    u32 allow = 0;
    FrameNotify(frame, GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW, nullptr, &allow);
    if (!allow || !FrameIsValid(frame) || FrameIsDestroying(frame))
        return;
    // The default size stands unless the owner overwrites it in its answer.
    float size[2] = {GM_CTL_SKILL_LIST_DRAG_ICON, GM_CTL_SKILL_LIST_DRAG_ICON};
    FrameNotify(frame, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, nullptr, size);
    if (!FrameIsValid(frame) || FrameIsDestroying(frame))
        return;
    // The hotspot is the middle of the dragged icon: a size of 40 by 40 puts it at 20, 20.
    const Coord2f dims = {size[0], size[1]}, hotspot = {size[0] / 2, size[1] / 2};
    if (const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, &hotspot, &dims))
        FrameSendMsg(drag, SKILL_IMAGE_MSG_SET_SKILL, Value(skillId), nullptr);
    GmSkillDrag op = {skillId, agentId, CHAR_SKILL_HOTKEYS};
    FrameBeginDrag(frame, 0, 0, MOUSE_OP_DRAG_SKILL, &op, sizeof(op));
}

}  // namespace

int GmCtlSkCardProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete GetCard(hdr);
        *hdr->param = nullptr;
        break;
    // The agent affects just the description's rank here, so the texts are rebuilt and the icon
    // child is not told.
    case GM_CTL_SKILL_CARD_MSG_SET_AGENT: {
        Card *card = GetCard(hdr);
        if (Word(msgData) != card->agentId) {
            card->agentId = Word(msgData);
            UpdateTexts(card);
        }
        return 1;
    }
    case GM_CTL_SKILL_CARD_MSG_SET_FLAGS:
        SetFlags(GetCard(hdr), Word(msgData));
        return 1;
    case GM_CTL_SKILL_CARD_MSG_SET_SKILL:
        SetSkill(GetCard(hdr), Word(msgData));
        return 1;
    case UI_MSG_ATTRIB_CHANGED:
    case UI_MSG_TITLE_DATA:
    case UI_MSG_PREF_FLAG_CHANGED:
        OnUiMsg(GetCard(hdr), hdr->msgId, msgData);
        break;
    // Presses count as handled even when OnPress ignores them, so they do not reach the default
    // procedure.
    case FRAME_MSG_MOUSE_BUTTON:
        OnPress(GetCard(hdr), static_cast<const FrameMsgMouse *>(msgData));
        return 1;
    // Removes the drag frame that OnPress created, then lets the default procedure see the
    // message.
    case FRAME_MSG_DRAG_END:
        FrameDestroyDragFrame();
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
