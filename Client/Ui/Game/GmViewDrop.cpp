// The game view's drag and drop: which drags the world accepts, and what a drop of gold, an item, a
// compass mark or an object given to an agent does. A single item asks for confirmation while a
// trade runs or shortly after the trade window last acted; a stack or gold asks for a quantity.
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCli.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmDropNotYet.h"
#include "Client/Ui/Game/GmGoldSplit.h"
#include "Client/Ui/Game/GmItem.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/Game/GmViewInt.h"
#include "Client/Ui/Game/GmViewNotify.h"
#include "Client/World/World.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Drop effects the view answers.
enum : int {
    kEffectNone = 0,
    kEffectCompass = 1,
    kEffectTake = 5,
};

constexpr u32 kCompassMsgDrop = 70;
constexpr u32 kSkillFromOutsideBar = 8;   // the skill drag record's slot word: not from a bar
constexpr u32 kGadgetTakesObjects = 0x4;

// Texts of the prompts.
enum : u32 {
    kTextYes = 25,
    kTextNo = 26,
    kTextItemSplitOk = 806,
    kTextItemSplitPrompt = 807,
    kTextGoldSplitOk = 808,
    kTextGoldSplitPrompt = 809,
    kTextDropWhileTrading = 1111,
    kTextDropAfterTrade = 1112,
};
constexpr u32 kDropPromptStyles = DLG_MSG_STYLE_IMAGE_0 | DLG_MSG_STYLE_BTN_YES | DLG_MSG_STYLE_BTN_NO;
constexpr int kPromptWindowMs = 60000;

bool Explorable() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool Outpost() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST;
}

bool Cinematic() {
    return GmCamGetMode(CAM_MODE_CINEMATIC) != 0;
}

bool TradeRunning() {
    return (TradeCliGetContext()->flags & TRADE_FLAG_SESSION) != 0;
}

// The first word of a drag's data; false without data.
bool DataWord(const FrameMsgDrag &drag, unsigned index, u32 *out) {
    if (!drag.data)
        return false;
    *out = static_cast<const u32 *>(drag.data)[index];
    return true;
}

// An item on the world: not one the server flags as kept (0x100).
bool ItemDroppable(u32 item) {
    if (!item || !ItemCliValidate(item))
        return false;
    const ItemCliData *data = ItemCliGetData(item);
    return data && !(data->flags & 0x100);
}

// A bag item leaves only while it is not in use as a bag.
bool BagItemDroppable(u32 item) {
    if (!item || !ItemCliValidate(item))
        return false;
    u32 bagSlot, itemCount;
    ItemCliGetBagInfo(item, &bagSlot, &itemCount);
    return bagSlot == ITEM_BAG_SLOTS;
}

// Whether the view answers the drag, and with what.
bool DragAnswer(FrameId viewId, const FrameMsgDrag &drag, int *answer) {
    const bool world = Explorable() && !Cinematic();
    u32 word = 0;
    switch (drag.code) {
    case GM_VIEW_DRAG_COMPASS:
        *answer = kEffectCompass;
        return true;
    case GM_VIEW_DRAG_GOLD:
        *answer = world ? kEffectTake : kEffectNone;
        return true;
    case GM_VIEW_DRAG_ITEM:
        *answer = world && DataWord(drag, 0, &word) && ItemDroppable(word) ? kEffectTake : kEffectNone;
        return true;
    case GM_VIEW_DRAG_BAG_ITEM:
        *answer = world && DataWord(drag, 0, &word) && BagItemDroppable(word) ? kEffectTake : kEffectNone;
        return true;
    case GM_VIEW_DRAG_TRADE_ITEM:
        *answer = kEffectTake;
        return true;
    case GM_VIEW_DRAG_SKILL:
        // A skill dragged off a bar in an outpost is taken (the bar empties its slot).
        if (!Outpost() || !DataWord(drag, 2, &word) || word == kSkillFromOutsideBar)
            return false;
        *answer = kEffectTake;
        return true;
    case GM_VIEW_DRAG_START_MENU_ITEM:
    case GM_VIEW_DRAG_START_MENU_ICON:
        *answer = int(drag.code);
        return true;
    case GM_VIEW_DRAG_GIVE: {
        GmViewState &s = GmViewGetState();
        if (drag.x != s.mousePos[0] || drag.y != s.mousePos[1])
            s.flags |= GM_VIEW_FLAG_MOUSE_MOVED;
        s.mousePos[0] = drag.x;
        s.mousePos[1] = drag.y;
        s.flags |= GM_VIEW_FLAG_MOUSE_VALID | GM_VIEW_FLAG_DRAG_OVER;
        const u32 agent = AvGetHighlight();
        if (!agent || !AvValidate(agent))
            return false;
        *answer = AvGetKind(agent) == AV_KIND_GADGET && (AvGetGadgetValue(agent) & kGadgetTakesObjects)
                      ? int(GM_VIEW_DRAG_GIVE)
                      : kEffectNone;
        return true;
    }
    default:
        (void)viewId;
        return false;
    }
}

// Replaces the view's child of the code by a new frame.
FrameId Replace(FrameId viewId, u32 styles, u32 code, FrameProc proc, void *createParam) {
    if (const FrameId old = FrameGetChild(viewId, code))
        FrameDestroy(old);
    return FrameCreate(viewId, styles, code, proc, createParam, nullptr);
}

void DropGold(FrameId viewId) {
    const u32 gold = ItemCliGetGold();
    if (gold == 0) {
        LogMsg(LOG_TYPE_DEBUG, "Gold drop ignored: no gold carried");
        return;
    }
    if (gold < 2) {
        CharCliRequest46(1);   // drops gold
        return;
    }
    // Coded texts live in scratch storage until the next encode: each is kept apart.
    const std::u16string prompt = TextEncodeId(kTextGoldSplitPrompt);
    const std::u16string ok = TextEncodeId(kTextGoldSplitOk);
    GmGoldSplitCreateParam param = {prompt.c_str(), ok.c_str()};
    if (const FrameId dialog = Replace(viewId, 0, GM_VIEW_NOTIFY_CODE_GOLD_SPLIT, GmGoldSplitProc, &param))
        FrameAddClass(dialog, UiCtlDlgProc, 0);
}

}  // namespace

int GmViewOnDragOver(const FrameMsgHdr *hdr, void *msgData, void *result) {
    auto *drag = static_cast<FrameMsgDrag *>(msgData);
    if (!drag)
        return FrameDefProc(hdr, msgData, result);
    int answer = kEffectNone;
    if (DragAnswer(hdr->frameId, *drag, &answer) && drag->accept.target)
        *drag->accept.target = answer;
    return 1;
}

int GmViewOnDrop(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const auto *drop = static_cast<const FrameMsgDrag *>(msgData);
    if (!drop)
        return FrameDefProc(hdr, msgData, result);
    const FrameId viewId = hdr->frameId;
    // The effect the view answered when the drag ended over it.
    const int effect = drop->accept.target ? *drop->accept.target : kEffectNone;
    u32 word = 0;
    switch (drop->code) {
    case GM_VIEW_DRAG_COMPASS:
        if (const FrameId compass = FrameGetChild(viewId, GM_VIEW_CHILD_COMPASS))
            FrameSendMsg(compass, kCompassMsgDrop, const_cast<FrameMsgDrag *>(drop), nullptr);
        break;
    case GM_VIEW_DRAG_GOLD:
        if (effect == kEffectTake)
            DropGold(viewId);
        break;
    case GM_VIEW_DRAG_ITEM:
    case GM_VIEW_DRAG_BAG_ITEM:
        if (effect == kEffectTake && DataWord(*drop, 0, &word))
            GmViewItemDropPrompt(viewId, word);
        break;
    case GM_VIEW_DRAG_GIVE:
        if (effect == int(GM_VIEW_DRAG_GIVE) && DataWord(*drop, 0, &word)) {
            const u32 agent = AvGetHighlight();
            if (agent && AvValidate(agent))
                CharCliRequest81(agent, word);   // gives the object to the agent
        }
        break;
    default:
        break;
    }
    return 1;
}

void GmViewItemDropPrompt(FrameId viewId, u32 item) {
    if (!item || !ItemCliValidate(item)) {
        LogMsg(LOG_TYPE_ERROR, "Item drop refused: item %u unknown", item);
        return;
    }
    if (ItemCliGetQuantity(item) > 1) {
        const std::u16string ok = TextEncodeId(kTextItemSplitOk);
        const std::u16string prompt = TextEncodeId(kTextItemSplitPrompt);
        GmItemSplitCreateParam param = {item, ok.c_str(), prompt.c_str()};
        if (const FrameId dialog = Replace(viewId, FRAME_STYLE_MODAL | FRAME_STYLE_TOPLEVEL,
                                           GM_VIEW_NOTIFY_CODE_ITEM_SPLIT, GmItemSplitProc, &param))
            FrameAddClass(dialog, UiCtlDlgProc, 0);
        return;
    }
    std::u16string text;
    if (TradeRunning()) {
        const char16_t *name = ItemCliGetDisplayName(item, 0, 0);
        text = name ? TextEncode(kTextDropWhileTrading, TEXT_PARAM_CODED_1, name, 0) : TextEncodeId(kTextDropWhileTrading);
    } else if (int(TimeGetMs() - GmViewGetState().lastPromptTime) < kPromptWindowMs) {
        text = TextEncodeId(kTextDropAfterTrade);
    } else {
        CharCliRequest43(item);   // drops the item
        return;
    }
    const FrameId box = Replace(viewId, kDropPromptStyles, GM_VIEW_NOTIFY_CODE_ITEM_DROP_PROMPT, UiCtlMsgBoxProc,
                                const_cast<char16_t *>(text.c_str()));
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_YES_TEXT, const_cast<char16_t *>(TextEncodeId(kTextYes)), nullptr);
    FrameSendMsg(box, DLG_MSG_MSG_SET_BTN_NO_TEXT, const_cast<char16_t *>(TextEncodeId(kTextNo)), nullptr);
    FrameSetUserValue(box, item);
}

BOOL GmViewItemMove(u32 item, u32 quantity, u32 bag, u32 slot) {
    if (!item || !ItemCliValidate(item) || bag >= ITEM_BAG_SLOTS) {
        LogMsg(LOG_TYPE_ERROR, "Item move refused: item %u to bag %u", item, bag);
        return FALSE;
    }
    const u32 whole = ItemCliGetQuantity(item);
    if (!quantity)
        quantity = whole;
    // An equipped stack only moves whole; the stack may have shrunk since the dialog opened.
    if (!quantity || (ItemCliGetEquipSlot(item) != ITEM_EQUIP_SLOTS && quantity != whole)) {
        LogMsg(LOG_TYPE_ERROR, "Item move refused: %u of item %u holding %u", quantity, item, whole);
        return FALSE;
    }
    const GmItemMoveRequest request = {item, quantity, bag, slot};
    return GmItemMove(&request);
}
