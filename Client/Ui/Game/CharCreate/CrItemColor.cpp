// The dye page: its rows, the rows' highlight, and the dye and show-head choices sent on to the
// creation context.
#include "Client/Ui/Game/CharCreate/CrItemColor.h"

#include <string>

#include "Base/Rtl/Log.h"
#include "Client/Item/ItemCalls.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/Ui/Game/CharCreate/CrLabel.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiScreen.h"
#include "Client/Ui/UiTip/UiTip.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Lets the player dye the five creation slots and choose whether the head piece is shown. The page
// creates one row per slot and pushes the slot's colour and item into it by message, at creation
// and again when the context reports a change. A row reports a choice upward as a notification
// carrying its slot and a colour index, which the page turns back into a colour and hands to the
// context. Both sides get their colours from CrItemColorOffered, so an index means the same colour
// in each. Mouse movement and profession changes only shift the highlight between rows by fading
// their opacity.
constexpr u32 kMaxColors = 32;
constexpr u32 kHeadRow = 0;
constexpr u32 kTorsoRow = 1;
constexpr u32 kBodyPage = 4;
constexpr u32 kTorsoProfession = 6;
constexpr u32 kShowHeadText = 409;
constexpr u32 kLabelText = 385;
constexpr u32 kLabelTextStyle = 8;
constexpr u32 kLabelColor = 0xFFFFEAB8;
constexpr u32 kColorsStyles = 0x100;
constexpr u32 kColorsColumns = 2;
constexpr u32 kSoundSelect = 175330;
// Opacity of the rows that are not highlighted.
constexpr float kDim = 0.1f;
constexpr float kFadeSeconds = 0.25f;

const char16_t *const kRowNames[CR_ITEM_COLOR_ROWS] = {u"Head", u"Torso", u"Legs", u"Hands", u"Feet"};
const char16_t *const kLabelNames[CR_ITEM_COLOR_ROWS] = {u"HeadLabel", u"TorsoLabel", u"LegsLabel", u"HandsLabel",
                                                         u"FeetLabel"};

// The colour control's create parameter, as the in-game colour picker reads it.
struct ColorPickerCreate {
    // Points at the row's own array, which lives as long as the row.
    const u32 *colors;
    u32 reserved[2];
    u32 count;
    u32 columns;
    int selection;  // -1: none
};
struct ItemIconCreate {
    u32 words[4];
};
struct ItemIconSet {
    u32 zero;
    u32 item;
    u32 flags;
};
constexpr u32 kItemIconSetItem = 75;
constexpr u32 kColorsSelect = 71;
constexpr u32 kColorsNotifyChosen = 6;

// Helms of these professions take no dye.
bool NoHelmColor(u32 profession) {
    return profession == 6 || profession == 9;
}

float Highlight(u32 row, u32 profession) {
    // Profession 6 starts with the torso row lit, the others with the head row: for profession 6,
    // row 0 gets 0.1 and row 1 gets 1.
    const u32 lit = profession == kTorsoProfession ? kTorsoRow : kHeadRow;
    return row == lit ? 1.0f : kDim;
}

const char16_t *GroupForm(u32 profession) {
    return NoHelmColor(profession) ? u"CharCreate-ItemColorGroupNoHelmColor" : u"CharCreate-ItemColorGroup";
}

const char16_t *RowForm(u32 row, u32 profession) {
    // Only the head row's form depends on the profession.
    if (row != kHeadRow)
        return u"CharCreate-ItemColorPick";
    return NoHelmColor(profession) ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead";
}

void PlaySelect() {
    UiPlaySoundFile(kSoundSelect, FALSE);
}

u32 Word(const void *msgData, unsigned index = 0) {
    // Null data reads as 0. Otherwise the caller must know that the data holds at least index + 1
    // words.
    return msgData ? static_cast<const u32 *>(msgData)[index] : 0;
}

// ---- a row --------------------------------------------------------------------------------------------

struct Row {
    FrameId frame = 0;
    // Creation slot, equal to the row's child id on the page.
    u32 slot = 0;
    // Item shown by the icon; 0 for none.
    u32 item = 0;
    // The offered colours in picker order. SelectColor searches them to turn a colour into the
    // picker's index.
    u32 colors[kMaxColors] = {};
    unsigned colorCount = 0;

    FrameId Child(u32 id) const { return FrameGetChild(frame, id); }
    void Create();
    void ShowItem(u32 newItem);
    void RefreshIcon() const;
    void SelectColor(u32 color) const;
    void OnNotify(const FrameMsgNotify *notify) const;
};

void Row::Create() {
    // Filled before the picker is created, since its create parameter carries this array and its
    // count.
    colorCount = CrItemColorOffered(colors, kMaxColors);
    const UiScreenTable *screens = UiScreenTableGet();
    // The icon and picker procedures come from the screen table. Where one is missing the child is
    // not created, which is why the other methods look their child up and test it first.
    if (screens->gmCtlItemProc) {
        ItemIconCreate icon = {{2, 0, 0, 0}};
        FrameCreate(frame, 0, CR_ITEM_COLOR_ROW_ICON, screens->gmCtlItemProc, &icon, u"ItemIcon");
    }
    if (screens->gmCtlColorProc) {
        // Starts with no selection; the page sends the slot's colour once the row exists.
        ColorPickerCreate picker = {colors, {0, 0}, colorCount, kColorsColumns, -1};
        FrameCreate(frame, kColorsStyles, CR_ITEM_COLOR_ROW_COLORS, screens->gmCtlColorProc, &picker, u"Colors");
    }
    if (slot == kHeadRow) {
        static const std::u16string s_label = TextEncodeId(kShowHeadText);
        FrameCreate(frame, CTL_BTN_STYLE_TOGGLE, CR_ITEM_COLOR_ROW_SHOW_HEAD, UiCtlBtnProc,
                    const_cast<char16_t *>(s_label.c_str()), u"ShowHead");
    }
    // No item is known yet, so the head row takes the form with a picker; ShowItem chooses again
    // when the item arrives.
    FrameApplyForm(frame, slot == kHeadRow ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick");
    FrameRegisterMsg(frame, UI_MSG_GAME_DISCONNECTED);
}

void Row::RefreshIcon() const {
    const FrameId icon = Child(CR_ITEM_COLOR_ROW_ICON);
    if (!icon)
        return;
    ItemIconSet set = {0, item, 0};
    FrameSendMsg(icon, kItemIconSetItem, &set, nullptr);
}

void Row::ShowItem(u32 newItem) {
    // Stored first because RefreshIcon sends the stored item.
    item = newItem;
    RefreshIcon();
    const FrameId picker = Child(CR_ITEM_COLOR_ROW_COLORS);
    // The decision follows the item's own profession, not the context's. With item 0 there is
    // nothing to ask, and the picker is shown.
    if (slot == kHeadRow && item && NoHelmColor(ItemCliGetProfession(item))) {
        if (picker)
            FrameShow(picker, false);
        FrameApplyForm(frame, u"CharCreate-ItemColorNoHelmColor");
    } else {
        if (picker)
            FrameShow(picker, true);
        FrameApplyForm(frame, slot == kHeadRow ? u"CharCreate-ItemColorPickHead" : u"CharCreate-ItemColorPick");
    }
    // Showing or hiding the picker and changing the form alter the space the children need.
    FrameInvalidateLayout(frame);
}

void Row::SelectColor(u32 color) const {
    const FrameId picker = Child(CR_ITEM_COLOR_ROW_COLORS);
    if (!picker)
        return;
    // The picker selects by index, so the colour is looked up first: with offered colours 5, 9, 12
    // the colour 9 sends index 1. A colour that is not offered sends nothing and leaves the
    // picker's selection as it was.
    for (u32 i = 0; i < colorCount; ++i)
        if (colors[i] == color) {
            FrameSendMsg(picker, kColorsSelect, &i, nullptr);
            return;
        }
}

void Row::OnNotify(const FrameMsgNotify *notify) const {
    if (notify->controlId == CR_ITEM_COLOR_ROW_COLORS && notify->notifyId == kColorsNotifyChosen) {
        // The slot and the index into the offered colours: the third colour on the torso row gives
        // {1, 2}.
        u32 choice[2] = {slot, Word(notify->notifyData)};
        FrameNotify(frame, CR_ITEM_COLOR_NOTIFY_COLOR, choice, nullptr);
        if (slot == kHeadRow) {
            // A dyed helm is worth seeing.
            if (const FrameId check = Child(CR_ITEM_COLOR_ROW_SHOW_HEAD)) {
                bool on = true;
                FrameSendMsg(check, CTL_BTN_MSG_SET_CHECK, &on, nullptr);
            }
            // The page is told directly, whether or not the toggle exists, so the context's flag
            // follows the dye choice.
            u32 on = 1;
            FrameNotify(frame, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, &on, nullptr);
        }
    } else if (notify->controlId == CR_ITEM_COLOR_ROW_SHOW_HEAD &&
               (notify->notifyId == CTL_BTN_NOTIFY_CHECKED || notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
        PlaySelect();
        u32 on = notify->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0;
        FrameNotify(frame, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, &on, nullptr);
    }
}

int CrItemColorRowProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    auto *row = static_cast<Row *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The message data points at the create parameter, which is itself a pointer to the slot
        // number. The slot is copied into the row below because the page passes the address of a
        // loop variable.
        const u32 *slot = msgData ? *static_cast<const u32 **>(msgData) : nullptr;
        ASSERT(slot && "msg.createParam");
        ASSERT(*slot < EQUIPMENT_SLOTS && "m_slot < EQUIPMENT_SLOTS");
        row = new Row;
        row->frame = hdr->frameId;
        row->slot = *slot;
        *hdr->param = row;
        // Runs after the row is stored in the frame's parameter, so that messages arriving while
        // the children are made find it.
        row->Create();
        break;
    }
    case FRAME_MSG_DESTROY:
        delete row;
        if (hdr->param)
            *hdr->param = nullptr;
        break;
    default:
        // Before creation and after destruction there is no row, and messages go to the default
        // handling.
        if (!row)
            break;
        switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            row->OnNotify(static_cast<const FrameMsgNotify *>(msgData));
            return 1;
        case CR_ITEM_COLOR_MSG_SET_COLOR:
            row->SelectColor(Word(msgData));
            return 1;
        case CR_ITEM_COLOR_MSG_SET_ITEM:
            row->ShowItem(Word(msgData));
            return 1;
        // Sends the unchanged item to the icon once more; the page uses this when the sex changes,
        // with the item id staying the same.
        case CR_ITEM_COLOR_MSG_REFRESH:
            ASSERT(row->Child(CR_ITEM_COLOR_ROW_ICON) && "itemIcon");
            row->RefreshIcon();
            return 1;
        case UI_MSG_GAME_DISCONNECTED:
            // Drops the item at a disconnect, leaving an empty icon and a visible picker.
            row->ShowItem(0);
            return 0;
        default:
            break;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// ---- the page -----------------------------------------------------------------------------------------

struct Page {
    // Not owned: deleting the page leaves the context alone.
    CrContext *context = nullptr;
    FrameId frame = 0;

    FrameId RowFrame(u32 row) const { return FrameGetChild(frame, row); }
    void Create();
    // Passes the address of its own parameter, so the value has to be read during the send. A row
    // that was not created is skipped.
    void SendRow(u32 row, u32 msgId, u32 value) const {
        if (const FrameId rowFrame = RowFrame(row))
            FrameSendMsg(rowFrame, msgId, &value, nullptr);
    }
    void OnNotify(const FrameMsgNotify *notify) const;
    void OnMouseOver(FrameId hovered) const;
    void OnProfessionChanged() const;
};

void Page::Create() {
    const u32 profession = context->GetProfession();
    for (u32 row = 0; row < CR_ITEM_COLOR_ROWS; ++row) {
        // A copy for the create parameter, so that the loop counter itself is not exposed to the
        // row.
        u32 slot = row;
        const FrameId rowFrame = FrameCreate(frame, 0, row, CrItemColorRowProc, &slot, kRowNames[row]);
        if (rowFrame)
            FrameAddClass(rowFrame, UiCtlTipProc, 0);
        // Encoded on first use and kept across pages, as the label gets a pointer into the string.
        // Row 3 uses text 388 and becomes label child 8.
        static std::u16string s_labels[CR_ITEM_COLOR_ROWS];
        if (s_labels[row].empty())
            s_labels[row] = TextEncodeId(kLabelText + row);
        if (const FrameId label = FrameCreate(frame, 0, CR_ITEM_COLOR_CHILD_LABEL + row, CrLabelProc,
                                              const_cast<char16_t *>(s_labels[row].c_str()), kLabelNames[row])) {
            FrameSetTextStyle(label, kLabelTextStyle);
            CtlTextSetColor(label, &kLabelColor);
        }
        if (!rowFrame)
            continue;
        // A new row knows only its slot; its colour and item come from the context here.
        SendRow(row, CR_ITEM_COLOR_MSG_SET_COLOR, context->GetSlotColor(row));
        SendRow(row, CR_ITEM_COLOR_MSG_SET_ITEM, context->GetSlotDisplayedItem(row));
        // The rows start fully visible and then fade to their highlight level, so on opening the
        // unlit ones are seen to dim.
        FrameSetOpacity(rowFrame, 1);
        FrameFade(rowFrame, 1, Highlight(row, profession), kFadeSeconds, 0);
    }
    for (u32 msgId : {CR_MSG_SEX_CHANGED, CR_MSG_SLOT_ITEM_CHANGED, CR_MSG_PROFESSION_CHANGED,
                      u32(FRAME_MSG_MOUSE_OVER_CHANGED)})
        FrameRegisterMsg(frame, msgId);
    FrameApplyForm(frame, GroupForm(profession));
}

void Page::OnNotify(const FrameMsgNotify *notify) const {
    // Ids from 5 up belong to the labels; a row's id is its slot.
    if (notify->controlId >= CR_ITEM_COLOR_ROWS)
        return;
    // The sound plays only while the context is on the body page, not for notices that arrive in
    // another state.
    if (context->GetState() == kBodyPage)
        PlaySelect();
    if (notify->notifyId == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD) {
        if (Word(notify->notifyData))
            context->SetFlags(CR_FLAG_SHOW_HEAD);
        else
            context->ClearFlags(CR_FLAG_SHOW_HEAD);
    } else if (notify->notifyId == CR_ITEM_COLOR_NOTIFY_COLOR && notify->notifyData) {
        const u32 slot = Word(notify->notifyData, 0), index = Word(notify->notifyData, 1);
        u32 colors[kMaxColors];
        // Fetched anew rather than read from the row, through the same function, so the index
        // refers to the same order.
        const unsigned count = CrItemColorOffered(colors, kMaxColors);
        // The control's index is checked against what was offered before a dye request goes out.
        if (slot >= CR_ITEM_COLOR_ROWS || index >= count) {
            LogMsg(LOG_TYPE_ERROR, "Character creation: colour %u of %u offered for creation slot %u ignored", index, count,
                   slot);
            return;
        }
        // The context receives the colour value, not the index.
        context->SetSlotColor(slot, colors[index]);
    }
}

void Page::OnMouseOver(FrameId hovered) const {
    if (!hovered)
        return;
    // CR_ITEM_COLOR_ROWS stands for no row.
    u32 lit = CR_ITEM_COLOR_ROWS;
    // A row counts as hovered when the pointer is over one of its descendants too, such as the
    // icon or the picker.
    for (u32 row = 0; row < CR_ITEM_COLOR_ROWS; ++row)
        if (const FrameId rowFrame = RowFrame(row); rowFrame && FrameIsAncestor(rowFrame, hovered))
            lit = row;
    // Off the rows the highlight stays where it is.
    if (lit == CR_ITEM_COLOR_ROWS)
        return;
    for (u32 row = 0; row < CR_ITEM_COLOR_ROWS; ++row)
        if (const FrameId rowFrame = RowFrame(row))
            FrameFade(rowFrame, row == lit ? kDim : 1, row == lit ? 1 : kDim, kFadeSeconds, 0);
}

void Page::OnProfessionChanged() const {
    const u32 profession = context->GetProfession();
    for (u32 row = 0; row < CR_ITEM_COLOR_ROWS; ++row) {
        const FrameId rowFrame = RowFrame(row);
        if (!rowFrame)
            continue;
        // A slot without an item keeps what its row last showed, but its highlight and form are
        // still updated.
        if (const u32 item = context->GetSlotDisplayedItem(row)) {
            SendRow(row, CR_ITEM_COLOR_MSG_SET_ITEM, item);
            SendRow(row, CR_ITEM_COLOR_MSG_SET_COLOR, context->GetSlotColor(row));
        }
        // Starts from the current opacity, because the mouse may have moved the highlight since
        // the last change.
        FrameFade(rowFrame, FrameGetOpacity(rowFrame), Highlight(row, profession), kFadeSeconds, 0);
        // Has to follow the item message: ShowItem applies a form based on the item, and this one,
        // based on the context's profession, must win.
        FrameApplyForm(rowFrame, RowForm(row, profession));
    }
    FrameApplyForm(frame, GroupForm(profession));
}

}  // namespace

unsigned CrItemColorOffered(u32 *colors, unsigned max) {
    unsigned count = 0;
    // A colour of 0 ends the list, so it can never be offered itself. If CrDyeColor yields 4, 7, 0
    // the count is 2. The limit is tested first, so nothing is written past max entries.
    for (u32 color; count < max && (color = CrDyeColor(count)) != 0; ++count)
        colors[count] = color;
    return count;
}

int CrItemColorProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    auto *page = static_cast<Page *>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // Here the create parameter is the context pointer itself, one indirection less than for a
        // row.
        auto *context = msgData ? *static_cast<CrContext **>(msgData) : nullptr;
        ASSERT(context && "m_context");
        // Aggregate initialization relies on context and frame being the first two members, in
        // that order.
        page = new Page{context, hdr->frameId};
        *hdr->param = page;
        page->Create();
        break;
    }
    case FRAME_MSG_DESTROY:
        delete page;
        if (hdr->param)
            *hdr->param = nullptr;
        break;
    default:
        if (!page)
            break;
        switch (hdr->msgId) {
        case FRAME_MSG_NOTIFY:
            page->OnNotify(static_cast<const FrameMsgNotify *>(msgData));
            return 1;
        case FRAME_MSG_MOUSE_OVER_CHANGED:
            // The first word of the data is the frame now under the mouse. Null data gives 0,
            // which OnMouseOver ignores.
            page->OnMouseOver(msgData ? static_cast<const FrameId *>(msgData)[0] : 0);
            return 0;
        case CR_MSG_SEX_CHANGED:
            // The item ids are unchanged, so the rows only redraw their icons. Here each of the
            // five rows must exist.
            for (u32 row = 0; row < CR_ITEM_COLOR_ROWS; ++row) {
                const FrameId rowFrame = page->RowFrame(row);
                ASSERT(rowFrame && "slotFrame");
                FrameSendMsg(rowFrame, CR_ITEM_COLOR_MSG_REFRESH, nullptr, nullptr);
            }
            return 0;
        case CR_MSG_SLOT_ITEM_CHANGED: {
            const u32 slot = Word(msgData);
            // Creation slots from 5 up have no row on this page.
            if (slot < CR_ITEM_COLOR_ROWS) {
                page->SendRow(slot, CR_ITEM_COLOR_MSG_SET_ITEM, page->context->GetSlotDisplayedItem(slot));
                page->SendRow(slot, CR_ITEM_COLOR_MSG_SET_COLOR, page->context->GetSlotColor(slot));
                if (const FrameId rowFrame = page->RowFrame(slot))
                    FrameSendMsg(rowFrame, CR_ITEM_COLOR_MSG_REFRESH, nullptr, nullptr);
            }
            return 0;
        }
        case CR_MSG_PROFESSION_CHANGED:
            page->OnProfessionChanged();
            return 0;
        default:
            break;
        }
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
