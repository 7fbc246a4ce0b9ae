// The skill place dialog of GmSkDialogs.h and its slot icons.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmSkDialogs.h"
#include "Client/Ui/Game/GmSkDialogsInt.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"

using namespace GmSkDialogs;

namespace {

// Texts for an owned skill and for a new one.
struct Texts {
    u32 learned, noRoom, equip, cancel;
};
constexpr Texts kOwned = {871, 872, 874, 875};
constexpr Texts kNew = {56176, 56177, 56175, 24};
constexpr u32 kTextTitle = 870;
constexpr u32 kTextLater = 873;
constexpr u32 kTitleTextStyle = 8;
constexpr u32 kEquipStyles = 0x24000;
constexpr u32 kCancelStyles = 0x20000;
constexpr u32 kBorderFlags = UI_CTL_PANEL_FLAG_ART_B;
constexpr float kMarkerGap = 2;
constexpr float kHoverGrowth = 0.1f;
// The form and the text set are chosen by the same owned flag in OnCreate; the children's layout
// names are shared by both.
const char16_t *const kFormOwned = u"GmSkillPlace";
const char16_t *const kFormNew = u"GmSkillPlace-NotOwned";
const char16_t *const kIconNames[CHAR_SKILL_HOTKEYS] = {u"SkillIcon1", u"SkillIcon2", u"SkillIcon3", u"SkillIcon4",
                                                        u"SkillIcon5", u"SkillIcon6", u"SkillIcon7", u"SkillIcon8"};

struct Place {
    FrameId frameId;
    // Signed to hold GM_SK_PLACE_DECLINED beside the slot numbers; cast to u32 when used as a slot
    // or sent.
    int selectedSlot;   // GM_SK_PLACE_DECLINED: none
    u32 skillId;
};

// For handlers that need a dialog with an accepted offer. GmSkPlaceProc tests *hdr->param before
// calling it, because a refused offer leaves that null.
Place *GetPlace(const FrameMsgHdr *hdr) {
    auto *place = hdr->param ? static_cast<Place *>(*hdr->param) : nullptr;
    ASSERT(place && "obj");
    return place;
}

// Slot and child code differ by a fixed offset; OnNotify subtracts it again to get the slot.
FrameId Icon(FrameId dialog, u32 slot) {
    return FrameGetChild(dialog, GM_SK_PLACE_CHILD_ICON_FIRST + slot);
}

// Each icon shows the controlled character's skill of its slot.
void Refresh(FrameId dialog) {
    const AgentId own = CharCliAgentGetControlled();
    for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot) {
        // Both start at 0 so that a slot the lookup leaves untouched shows as empty. An id outside
        // the table also becomes 0.
        u32 skill = 0, copy = 0;
        CharCliSkillGetHotKey(own, slot, &skill, &copy);
        if (const FrameId icon = Icon(dialog, slot))
            FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, Value(skill < SKILLS ? skill : 0), nullptr);
    }
}

FrameId Text(FrameId dialog, u32 code, u32 textId, const char16_t *layoutName) {
    return FrameCreate(dialog, 0, code, CtlTextProc, Coded(textId), layoutName);
}

void OnCreate(const FrameMsgHdr *hdr, const GmSkPlaceCreate *offer) {
    ASSERT(!*hdr->param && "!obj");
    // Returning here leaves *hdr->param null, and the close, notify and skillbar handlers test for
    // that.
    if (!offer || !offer->skillId || offer->skillId >= SKILLS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmSkPlace: offered skill %u is not in the table; the dialog does not open",
                        offer ? offer->skillId : 0);
        return;
    }
    const FrameId dialog = hdr->frameId;
    *hdr->param = new Place{dialog, GM_SK_PLACE_DECLINED, offer->skillId};
    const bool owned = offer->owned != 0;
    const Texts &texts = owned ? kOwned : kNew;
    FrameAddClass(dialog, CtlDefDlgProc, 0);
    if (const FrameId title = Text(dialog, GM_SK_PLACE_CHILD_TITLE, kTextTitle, u"TxtTitle"))
        FrameSetTextStyle(title, kTitleTextStyle);
    Text(dialog, GM_SK_PLACE_CHILD_LEARNED, texts.learned, u"TxtLearned");
    if (const FrameId card = FrameCreate(dialog, 0, GM_SK_PLACE_CHILD_CARD, GmCtlSkCardProc, nullptr, u"SkillInfo")) {
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_AGENT, Value(CharCliAgentGetControlled()), nullptr);
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, Value(offer->skillId), nullptr);
        FrameAddClass(card, UiCtlPanelProc, kBorderFlags);
    }
    Text(dialog, GM_SK_PLACE_CHILD_NO_ROOM, texts.noRoom, u"TxtNoRoom");
    for (u32 slot = 0; slot < CHAR_SKILL_HOTKEYS; ++slot)
        FrameCreate(dialog, 0, GM_SK_PLACE_CHILD_ICON_FIRST + slot, GmSkPlaceIconProc, nullptr, kIconNames[slot]);
    // Hidden and without a layout name: Choose places it from the chosen icon's rectangle and then
    // shows it.
    if (const FrameId marker = FrameCreate(dialog, FRAME_STYLE_HIDDEN, GM_SK_PLACE_CHILD_MARKER, GmCtlSkImageProc, nullptr, nullptr))
        FrameSendMsg(marker, SKILL_IMAGE_MSG_SET_SKILL, Value(offer->skillId), nullptr);
    if (owned)
        Text(dialog, GM_SK_PLACE_CHILD_LATER, kTextLater, u"TxtLater");
    // Disabled until Choose has a slot, since there is nothing to send before that.
    if (const FrameId equip = FrameCreate(dialog, kEquipStyles, GM_SK_PLACE_CHILD_EQUIP, UiCtlBtnProc, Coded(texts.equip), u"BtnEquip"))
        FrameEnable(equip, false);
    FrameCreate(dialog, kCancelStyles, GM_SK_PLACE_CHILD_CANCEL, UiCtlBtnProc, Coded(texts.cancel), u"BtnCancel");
    if (const FrameId border = FrameCreate(dialog, 0, GM_SK_PLACE_CHILD_BORDER, UiCtlPanelProc, nullptr, u"IconBorder")) {
        FrameSetClassFlags(border, UiCtlPanelProc, kBorderFlags, 0);
        FrameSetMouseFlags(border, 0, ~0u);
    }
    // Applied after the children with layout names exist; a new named child belongs above this
    // call.
    FrameApplyForm(dialog, owned ? kFormOwned : kFormNew);
    // Fills the slots once by hand; later changes arrive through the message registered next.
    Refresh(dialog);
    FrameRegisterMsg(dialog, UI_MSG_SKILLBAR_CHANGED);
}

// The chosen slot's icon is marked, the offered skill shown just above it.
void Choose(FrameId dialog, Place *place, u32 slot) {
    // A second click on the same slot must stop here: going on would mark the icon and then unmark
    // it again as the previous one.
    if (int(slot) == place->selectedSlot)
        return;
    const FrameId icon = Icon(dialog, slot);
    if (!icon)
        return;
    FrameSendMsg(icon, SKILL_IMAGE_MSG_SELECTED, Value(1), nullptr);
    const FrameId marker = FrameGetChild(dialog, GM_SK_PLACE_CHILD_MARKER);
    ASSERT(marker && "unequipId");
    Coord2f pos, size;
    FrameGetRect(icon, &pos, &size, nullptr, nullptr);
    // y grows upwards, so the marker's low edge is the icon's top plus the gap: an icon at y = 10
    // with height 40 puts it at 10 + 40 + 2 = 52.
    const Coord2f at = {pos.x, pos.y + size.y + kMarkerGap};
    FrameSetRect(marker, &at, &size);
    FrameShow(marker, true);
    if (place->selectedSlot != GM_SK_PLACE_DECLINED)
        if (const FrameId previous = Icon(dialog, u32(place->selectedSlot)))
            FrameSendMsg(previous, SKILL_IMAGE_MSG_SELECTED, Value(0), nullptr);
    if (const FrameId equip = FrameGetChild(dialog, GM_SK_PLACE_CHILD_EQUIP))
        FrameEnable(equip, true);
    // Stored last because the step that unmarks the previous icon still needs the old slot.
    place->selectedSlot = int(slot);
}

void OnNotify(FrameId dialog, Place *place, const FrameMsgNotify *notify) {
    const u32 code = notify->controlId;
    if (code >= GM_SK_PLACE_CHILD_ICON_FIRST && code < GM_SK_PLACE_CHILD_ICON_FIRST + CHAR_SKILL_HOTKEYS) {
        // Any mouse notice from a slot icon chooses it; there is no check of the button.
        if (notify->notifyId == FRAME_NOTIFY_MOUSE)
            Choose(dialog, place, code - GM_SK_PLACE_CHILD_ICON_FIRST);
        return;
    }
    if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
        return;
    // The slot is tested as well as the button's disabled state, so GM_SK_PLACE_DECLINED cannot go
    // out as an equip answer.
    if (code == GM_SK_PLACE_CHILD_EQUIP && place->selectedSlot != GM_SK_PLACE_DECLINED) {
        CharCliRequest59(u32(place->selectedSlot));
        // Destroyed, not closed: the close query sends GM_SK_PLACE_DECLINED, which would follow
        // the slot just sent with a refusal.
        FrameDestroy(dialog);
    } else if (code == GM_SK_PLACE_CHILD_CANCEL) {
        // Goes through FRAME_MSG_QUERY_CLOSE, where the refusal is sent, so cancelling and closing
        // the dialog give the same answer.
        FrameClose(dialog);
    }
}

}  // namespace

int GmSkPlaceProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    if (Lifecycle<Place>(hdr))
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr, static_cast<const GmSkPlaceCreate *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_QUERY_CLOSE:
        if (*hdr->param)
            CharCliRequest59(u32(GM_SK_PLACE_DECLINED));
        break;
    case FRAME_MSG_NOTIFY:
        if (*hdr->param)
            OnNotify(dialog, GetPlace(hdr), static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case UI_MSG_SKILLBAR_CHANGED:
        // The first word of the message is the agent whose bar changed; changes of others leave
        // the icons alone.
        if (*hdr->param && msgData && *static_cast<const u32 *>(msgData) == CharCliAgentGetControlled())
            Refresh(dialog);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// A skill image with a tip and a hover effect. Naming GmCtlSkImageProc as its base lets messages
// passed to FrameDefProc be handled by the plain image.
int GmSkPlaceIconProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId icon = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = GmCtlSkImageProc;
        return 0;
    case FRAME_MSG_CREATE: {
        const Coord2f offset = {-4, -4};
        FrameSetTipPlacement(icon, 12, 3, &offset);
        break;
    }
    case FRAME_MSG_PAINT: {
        // Under the mouse the icon grows by a tenth on every side.
        FrameMsgPaint paint = *static_cast<const FrameMsgPaint *>(msgData);
        // Works on a copy, so the message's own rectangle stays as it was. A 40 by 40 icon at {0,
        // 0} is painted from -4 to 44, 48 wide, which reaches over its neighbours.
        if (FrameIsMouseOver(icon) && MathRectIsValid(paint.client)) {
            const float dx = (paint.client.x1 - paint.client.x0) * kHoverGrowth;
            const float dy = (paint.client.y1 - paint.client.y0) * kHoverGrowth;
            paint.client = {paint.client.x0 - dx, paint.client.y0 - dy, paint.client.x1 + dx, paint.client.y1 + dy};
        }
        return FrameDefProc(hdr, &paint, result);
    }
    case FRAME_MSG_MOUSE_OVER:
        // The hovered icon moves up to layer 1 so that its grown edge is not hidden by icons on
        // layer 0. The repaint is needed because the size is worked out in the paint handler.
        FrameSetLayer(icon, FrameIsMouseOver(icon) ? 1 : 0);
        FrameInvalidateContent(icon);
        break;
    // Keeps the tip in step with the picture. It breaks instead of returning, so the base still
    // receives the message and changes the image.
    case SKILL_IMAGE_MSG_SET_SKILL: {
        const u32 skill = Word(msgData);
        if (skill && skill < SKILLS) {
            TipSkillMsgCreate tip = {skill, 0, TIP_SKILL_POWER_AGENT, CharCliAgentGetControlled(), 0};
            FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
        } else {
            FrameClearTip(icon);
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
