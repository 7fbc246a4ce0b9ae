// The skill tome dialog of GmSkDialogs.h.
#include "Base/Rtl/Log.h"
#include "Client/Account/AcctCli.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharSkills.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmSkDialogs.h"
#include "Client/Ui/Game/GmSkDialogsInt.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextMl.h"

using namespace GmSkDialogs;

namespace {

enum : u32 {
    kTextUse = 58763,
    kTextCancel = 24,
    kTextPrompt = 58764,
    kTextCaptionElite = 58898,   // {profession}
    kTextCaptionPlain = 58899,
};
constexpr u32 kButtonStyles = 0x20100;
constexpr u32 kPromptStyles = 0x100;
// This is every bit but 0x2, the bit kRefusing names.
constexpr u32 kListFilter = 0xFFFFFFFD;
constexpr float kMinButtonWidth = 100;
constexpr float kDialogWidth = 360;
constexpr float kDialogHeight = 420;

// An entry with this bit (every owned one has it) cannot be chosen: the tome teaches new skills.
constexpr u32 kRefusing = 0x2;

// OnCreate makes one from the server's values once they pass its checks, and keeps it in the
// frame's parameter slot. A dialog whose values were refused stays without one, so GmSkTomeProc
// tests the slot before it hands out the tome.
struct Tome {
    FrameId frameId;
    u32 itemId;
    u32 profession;
    bool elite;
};

// The slot must already be filled. Callers test *hdr->param first, since the assertion would fire
// on a dialog that OnCreate turned down.
Tome *GetTome(const FrameMsgHdr *hdr) {
    auto *tome = hdr->param ? static_cast<Tome *>(*hdr->param) : nullptr;
    ASSERT(tome && "obj");
    return tome;
}

FrameId List(FrameId dialog) {
    return FrameGetChild(dialog, GM_SK_TOME_CHILD_LIST);
}

// Run this after a Fill and after a change of selection, as both can alter which skill is chosen
// and whether it carries the refusing bit.
void UpdateUseButton(FrameId dialog) {
    UpdateButton(FrameGetChild(dialog, GM_SK_TOME_CHILD_USE), List(dialog), kRefusing);
}

// Every unlocked skill of the tome's profession and kind, the selection kept.
void Fill(FrameId dialog, const Tome *tome) {
    const FrameId list = List(dialog);
    // The list may be absent, because OnCreate carries on when its creation fails.
    if (!list)
        return;
    // The selection has to be read before the clear message, since it is put back by skill id once
    // the list is filled again.
    const GmCtlSkListEntry selection = ListSelection(list);
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_CLEAR, nullptr, nullptr);
    TArray<u32> unlocks;
    AccountCliGetSkillUnlocks(&unlocks);
    // The unlocks are a bitmap of 32 skills per word, lowest bit first: bit 5 of word 2 is skill 2
    // * 32 + 5 = 69.
    for (u32 word = 0; word < unlocks.Count(); ++word)
        for (u32 bit = 0; bit < 32; ++bit) {
            if (!(unlocks[word] & (1u << bit)))
                continue;
            const u32 skill = word * 32 + bit;
            // Skill 0 stands for "no skill", as in the test of selection.skillId below, so the
            // lowest bit of the first word is passed over.
            if (!skill)
                continue;
            // The bitmap can be longer than the skill table, so the range is tested before
            // ConstSkillGet is asked for the entry.
            if (skill >= SKILLS) {
                LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmSkTome: unlocked skill %u is not in the table; left out",
                                skill);
                continue;
            }
            // The flag test is turned into a bool before it is compared with elite. An elite tome
            // thus lists elite skills alone and a plain tome lists the others, both within the one
            // profession.
            const SkillConst &constant = *ConstSkillGet(skill);
            if (constant.profession == tome->profession && ((constant.flags & SKILLFLAG_ELITE) != 0) == tome->elite)
                ListAdd(list, skill);
        }
    unlocks.Free();
    if (selection.skillId)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SELECT, Value(selection.skillId), nullptr);
}

void OnCreate(const FrameMsgHdr *hdr, const WorldItemDialog *param) {
    ASSERT(!*hdr->param && "!obj");
    // The server's tome: an item and a profession the table has.
    if (!param || !param->value || param->value2 >= CHAR_PROFESSIONS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmSkTome: tome item %u of profession %u; the dialog does not open",
                        param ? param->value : 0, param ? param->value2 : 0);
        // The slot stays null and no messages are registered, so the proc later skips
        // notifications for this frame.
        return;
    }
    const FrameId dialog = hdr->frameId;
    // The dialog's three values are the item, the profession and, when not zero, the mark of an
    // elite tome.
    auto *tome = new Tome{dialog, param->value, param->value2, param->value3 != 0};
    *hdr->param = tome;
    FrameCreate(dialog, kButtonStyles, GM_SK_TOME_CHILD_USE, UiCtlBtnProc, Coded(kTextUse), nullptr);
    FrameCreate(dialog, kButtonStyles, GM_SK_TOME_CHILD_CANCEL, UiCtlBtnProc, Coded(kTextCancel), nullptr);
    // The list is set up in full before Fill adds skills to it. Without a list the rest of the
    // dialog is still built.
    if (const FrameId list = FrameCreate(dialog, 0, GM_SK_TOME_CHILD_LIST, GmCtlSkListProc, nullptr, nullptr)) {
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_FILTER, Value(kListFilter), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_AGENT, Value(CharCliAgentGetControlled()), nullptr);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE, Value(GM_CTL_SKILL_LIST_PREF_TOME), nullptr);
        const char16_t *caption = TextEncode(tome->elite ? kTextCaptionElite : kTextCaptionPlain, TEXT_PARAM_CODED_1,
                                             ProfessionName(tome->profession), 0);
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_SET_CAPTION, const_cast<char16_t *>(caption), nullptr);
    }
    FrameCreate(dialog, kPromptStyles, GM_SK_TOME_CHILD_PROMPT, CtlTextMlProc, Coded(kTextPrompt), nullptr);
    // Both calls find the list and the button by child id, so they must come after the children
    // are created.
    Fill(dialog, tome);
    UpdateUseButton(dialog);
    // These ids must match the cases in GmSkTomeProc that lead to OnUiMsg. One registered here but
    // not listed there would go to FrameDefProc and refresh nothing.
    for (u32 msgId : {u32(UI_MSG_AGENT_PROFESSIONS), u32(UI_MSG_SKILL_INVENTORY_REMOVED), u32(UI_MSG_SKILL_INVENTORY_COUNT),
                      u32(UI_MSG_SKILLS_UNLOCKED), u32(UI_MSG_SKILL_UNLOCK_SET), u32(UI_MSG_SKILL_UNLOCKS_REPLACED),
                      u32(UI_MSG_ITEM_CHANGED)})
        FrameRegisterMsg(dialog, msgId);
}

void OnNotify(FrameId dialog, const Tome *tome, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case GM_SK_TOME_CHILD_USE:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK) {
            // The selection is checked again at the click instead of relying on the button's
            // state. With no skill, or one that refuses, the dialog stays open.
            const GmCtlSkListEntry selection = ListSelection(List(dialog));
            if (!selection.skillId || (selection.flags & kRefusing))
                return;
            // The item id is read before the frame is destroyed, and nothing touches the tome
            // after that.
            ItemCliUseTome(tome->itemId, selection.skillId);
            FrameDestroy(dialog);
        }
        break;
    case GM_SK_TOME_CHILD_CANCEL:
        if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
            FrameDestroy(dialog);
        break;
    case GM_SK_TOME_CHILD_LIST:
        if (notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_SELECTION)
            UpdateUseButton(dialog);
        break;
    default:
        break;
    }
}

void OnUiMsg(FrameId dialog, const Tome *tome, u32 msgId, const void *data) {
    switch (msgId) {
    case UI_MSG_AGENT_PROFESSIONS: {
        // The tome teaches the character's professions only.
        const auto *msg = static_cast<const u32 *>(data);
        // The message holds an agent and its two professions. For a tome of profession 3,
        // professions 3 and 5 keep the dialog open, while 1 and 5 close it. Other agents are
        // ignored.
        if (msg && msg[0] == CharCliAgentGetControlled() && msg[1] != tome->profession && msg[2] != tome->profession)
            FrameDestroy(dialog);
        break;
    }
    case UI_MSG_ITEM_CHANGED: {
        const auto *msg = static_cast<const WorldItemSlotNotice *>(data);
        // Any change to the tome's own item closes the dialog, whatever the change was.
        if (msg && msg->item == tome->itemId)
            FrameDestroy(dialog);
        break;
    }
    // The other registered messages concern the skills themselves, so the list is rebuilt and the
    // button brought into line with it.
    default:
        Fill(dialog, tome);
        UpdateUseButton(dialog);
        break;
    }
}

// The buttons along the bottom, the prompt on top, the list between with half a line above and
// below it.
void OnSize(FrameId dialog, const FrameMsgSize *size) {
    // A frame without area has nothing to lay out.
    if (size->clientSize.x == 0 || size->clientSize.y == 0)
        return;
    // The margins shrink with each step: the buttons take their part first, then the prompt, then
    // the gaps. The order therefore decides who gets which space.
    Rect2f margins = PlaceButtons(dialog, {GM_SK_TOME_CHILD_CANCEL, GM_SK_TOME_CHILD_USE}, kMinButtonWidth,
                                  size->clientSize);
    if (const FrameId prompt = FrameGetChild(dialog, GM_SK_TOME_CHILD_PROMPT)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(prompt, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V, &margins, &params);
    }
    // A text height of 16 reserves 8 above the list and 8 below it.
    const float half = FrameGetTextHeight(dialog) / 2;
    FrameMarginsReserve(half, FRAME_MARGINS_TOP, &margins);
    FrameMarginsReserve(half, FRAME_MARGINS_BOTTOM, &margins);
    // The list comes last because it takes what the earlier steps left over.
    PlaceRest(List(dialog), &margins);
}

}  // namespace

int GmSkTomeProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    // Lifecycle sees each message first, and one it reports as handled goes no further.
    if (Lifecycle<Tome>(hdr))
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // On creation msgData points to the creation parameter, which is itself a pointer, hence
        // the extra dereference. FrameDefProc still runs afterwards, even if OnCreate refused the
        // values.
        OnCreate(hdr, static_cast<const WorldItemDialog *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_NOTIFY:
        // Without a tome the notification is swallowed unread. The same holds for the interface
        // messages below.
        if (*hdr->param)
            OnNotify(dialog, GetTome(hdr), static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case UI_MSG_AGENT_PROFESSIONS:
    case UI_MSG_SKILL_INVENTORY_REMOVED:
    case UI_MSG_SKILL_INVENTORY_COUNT:
    case UI_MSG_SKILLS_UNLOCKED:
    case UI_MSG_SKILL_UNLOCK_SET:
    case UI_MSG_SKILL_UNLOCKS_REPLACED:
    case UI_MSG_ITEM_CHANGED:
        if (*hdr->param)
            OnUiMsg(dialog, GetTome(hdr), hdr->msgId, msgData);
        return 1;
    case FRAME_MSG_SIZE:
        OnSize(dialog, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        return AnswerSize(msgData, kDialogWidth, kDialogHeight);
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
