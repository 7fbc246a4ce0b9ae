/*
 * Runs a scrolling list of skills as frames: a row for each copy of a skill, an optional card
 * showing the selected skill, a caption, and on sealed-deck maps a drop menu. GmCtlSkListProc owns
 * a List and GmCtlSkListEntryProc an Entry, each created on FRAME_MSG_CREATE, kept in the frame's
 * param slot and freed on FRAME_MSG_DESTROY. Owners send control messages to the list, which finds
 * rows by a code built from skill id and copy index. Row events travel the other way: row to page,
 * page to ListNotify, and from there to the list's owner as the list's own notifications.
 * GmCtlSelectionProc draws the highlight behind a row from its hover and selected bits.
 */
#include "Client/Ui/Game/GmCtlSkList.h"

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Const/Const.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlMenu.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Game/GmCtlSkImage.h"
#include "Client/Ui/Game/GmSkBar.h"
#include "Client/Ui/Game/GmSkHelpers.h"
#include "Client/Ui/Game/GmTipSkill.h"
#include "Client/Ui/Shared/UiArt.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr u32 kViewStyles = 0x20000;
constexpr u32 kPageStyles = CTL_FRAMELIST_STYLE_KEEP_SELECTION | CTL_FRAMELIST_STYLE_SELECT_FIRST;
constexpr u32 kMenuStyles = 0x100;
constexpr u32 kCaptionStyles = u32(CTL_TEXT_STYLE_SINGLE_LINE) | u32(FRAME_STYLE_PARENT_SIZE);
constexpr u32 kNameStyles = u32(CTL_TEXT_STYLE_SINGLE_LINE) | u32(FRAME_STYLE_PARENT_SIZE);
constexpr u32 kTagStyles = u32(CTL_TEXT_STYLE_SINGLE_LINE) | u32(CTL_TEXT_STYLE_ALIGN_RIGHT) | u32(FRAME_STYLE_PARENT_SIZE);
constexpr u32 kTagTextStyle = 2;
constexpr u32 kTextTagA = 903;
constexpr u32 kTextTagB = 904;
constexpr u32 kTextNameWithTag = 31485;
constexpr u32 kColorMarked = 0xFFB932E6;   // skills of flag 0x2000000
constexpr u32 kSkillFlagMarked = 0x2000000;
constexpr u32 kColorElite = 0xFFE6B932;
// Copy indexes run from 0 to 0xFFFF: CopyCount stops probing at this bound and Add refuses a
// further row.
constexpr u32 kMaxCopies = 0x10000;
constexpr float kCardGap = 3;

// The sealed-deck menu's values and captions.
constexpr u32 kSealedAll = 1, kSealedOwn = 0;
constexpr u32 kTextSealedAll = 89070;
constexpr u32 kTextSealedOwn = 89072;

// Packs a number or bool into the pointer argument of a message. A masked flag keeps its own bit
// value, so receivers must test for nonzero, not for 1.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// The reverse of Value. Only the low 32 bits survive, which is enough for the ids, codes and
// choices read through it.
u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}

// Tag A wins when both bits are set; 0 means the entry has no tag.
u32 TagText(u32 flags) {
    return (flags & GM_CTL_SKILL_LIST_ENTRY_TAG_A) ? kTextTagA : (flags & GM_CTL_SKILL_LIST_ENTRY_TAG_B) ? kTextTagB : 0;
}

// Used on children that lie over or under a row's content, because the row itself handles presses
// and hover. An id of 0 from a failed create is ignored.
void MakeTransparent(FrameId id) {
    if (id)
        FrameSetMouseFlags(id, 0, ~0u);
}

// ---- the selection highlight -------------------------------------------------------------------
struct Selection {
    u32 bits = 0;   // 1 hover, 2 selected
};

}  // namespace

// Keeps the two highlight bits in the param slot and repaints when they change. Hover and selected
// messages are answered here; the rest also go on to FrameDefProc.
int GmCtlSelectionProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // Null until FRAME_MSG_CREATE has stored the state, so the hover, selected and paint cases may
    // only run after it.
    auto *state = hdr->param ? static_cast<Selection *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT(!*hdr->param && "!obj");
        *hdr->param = new Selection;
        MakeTransparent(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        // The slot is cleared after the delete so that a later message cannot pick up the freed
        // state.
        delete state;
        *hdr->param = nullptr;
        break;
    case GM_CTL_SELECTION_MSG_HOVER:
    case GM_CTL_SELECTION_MSG_SELECTED: {
        const u32 bit = hdr->msgId == GM_CTL_SELECTION_MSG_HOVER ? 1 : 2;
        // A non-null msgData turns the bit on, null turns it off, and the other bit stays. With
        // hover and selected both on (3), a hover message with null gives 3 & ~1 = 2, so the row
        // still shows as selected when the mouse leaves.
        const u32 bits = msgData ? state->bits | bit : state->bits & ~bit;
        // Repeated messages with the same value cost no repaint.
        if (bits != state->bits) {
            state->bits = bits;
            FrameInvalidateContent(hdr->frameId);
        }
        return 1;
    }
    case FRAME_MSG_PAINT: {
        const auto *paint = static_cast<const FrameMsgPaint *>(msgData);
        if (paint->dirtyLayers & 1)
            UiArtDrawHighlight(hdr->frameId, &paint->client, 0, state->bits & 2, state->bits & 1, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

namespace {

// ---- one entry row ---------------------------------------------------------------------------------
struct Entry {
    FrameId frameId;
    u32 skillId;
    u32 flags;
    // 0 until the list sends GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT; it decides the power used in
    // the tip and goes along in a drag.
    u32 agentId;
};

// Asserts that the state exists, so callers may use the result unchecked, but only between create
// and destroy.
Entry *GetEntry(const FrameMsgHdr *hdr) {
    auto *entry = hdr->param ? static_cast<Entry *>(*hdr->param) : nullptr;
    ASSERT(entry && "obj");
    return entry;
}

// Agent 0 gives the tip the default power; another id asks for that agent's power. Must be called
// again when the agent changes, since the id is fixed in the tip data.
void SetSkillTip(FrameId frame, u32 skillId, u32 agentId) {
    TipSkillMsgCreate tip = {skillId, 0, agentId ? TIP_SKILL_POWER_AGENT : TIP_SKILL_POWER_DEFAULT, agentId, 0};
    FrameSetTip(frame, 0, GmTipSkillProc, &tip, sizeof(tip));
}

// Stores the state first and then builds the children. Each child is optional from here on: sizing
// and selection look it up by its child id and skip it when it is absent.
void EntryCreate(const FrameMsgHdr *hdr, const GmCtlSkListEntry *create) {
    ASSERT(!*hdr->param && "!obj");
    ASSERT(create && create->skillId && "m_skillId");
    // The id goes straight to ConstSkillGet below. Add filters out larger ids before it creates a
    // row; other creators of this proc must do the same.
    ASSERT(create->skillId < SKILLS);
    auto *entry = new Entry{hdr->frameId, create->skillId, create->flags, 0};
    *hdr->param = entry;
    const FrameId row = hdr->frameId;
    const SkillConst &skill = *ConstSkillGet(entry->skillId);
    // The highlight sits on layer -1, apart from its siblings, because EntrySize stretches it over
    // the whole row.
    if (const FrameId selection =
            FrameCreate(row, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION, GmCtlSelectionProc, nullptr, nullptr))
        FrameSetLayer(selection, -1);
    if (const FrameId icon = FrameCreate(row, 0, GM_CTL_SKILL_LIST_ENTRY_CHILD_ICON, GmCtlSkImageProc, nullptr, nullptr)) {
        MakeTransparent(icon);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_UNAVAILABLE, Value(!GmSkillIsAvailable(entry->skillId)), nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_DARKEN, Value(entry->flags & GM_CTL_SKILL_LIST_ENTRY_GREY), nullptr);
        FrameSendMsg(icon, SKILL_IMAGE_MSG_SET_SKILL, Value(entry->skillId), nullptr);
    }
    // A grey entry shows its tag on a label of its own; otherwise the tag follows the name.
    const u32 tag = TagText(entry->flags);
    // A separate label exists only for an entry that has both a tag and the grey flag. For
    // example, tag A without grey becomes part of the name text through kTextNameWithTag, and no
    // tag child is created.
    const bool tagLabel = tag && (entry->flags & GM_CTL_SKILL_LIST_ENTRY_GREY);
    const char16_t *name = TextEncodeId(skill.nameText);
    if (tag && !tagLabel)
        name = TextEncode(kTextNameWithTag, TEXT_PARAM_CODED_1, name, TEXT_PARAM_CODED_2, TextEncodeId(tag), 0);
    if (const FrameId label =
            FrameCreate(row, kNameStyles, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME, CtlTextProc, const_cast<char16_t *>(name), nullptr)) {
        MakeTransparent(label);
        // The marked flag is tested before elite, so a skill with both gets kColorMarked. 0 means
        // that no colour is set and the label keeps its default.
        const u32 color = (skill.flags & kSkillFlagMarked) ? kColorMarked
                          : (skill.flags & SKILLFLAG_ELITE)       ? kColorElite
                                                                  : 0;
        if (color)
            CtlTextSetColor(label, &color);
    }
    if (tagLabel)
        if (const FrameId label = FrameCreate(row, kTagStyles, GM_CTL_SKILL_LIST_ENTRY_CHILD_TAG, CtlTextProc,
                                              const_cast<char16_t *>(TextEncodeId(tag)), nullptr)) {
            MakeTransparent(label);
            FrameSetTextStyle(label, kTagTextStyle);
        }
    // The row starts with agent 0 and so the default power; Add sends the list's agent once the
    // row exists.
    SetSkillTip(row, entry->skillId, 0);
    const Coord2f none = {0, 0};
    FrameSetTipPlacement(row, 5, 10, &none);
}

// The icon a square at the left, the tag at the right, the name between them.
void EntrySize(FrameId row, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y;
    if (const FrameId selection = FrameGetChild(row, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION)) {
        const Coord2f pos = {0, 0}, dims = {w, h};
        FrameSetRect(selection, &pos, &dims);
    }
    // Leaves one unit free above and below the icon: a row 24 high gives a side of 22 placed at
    // (1, 1). The clamp keeps the side from going negative in a row lower than 2.
    const float side = std::max(h - 2, 0.0f);
    if (const FrameId icon = FrameGetChild(row, GM_CTL_SKILL_LIST_ENTRY_CHILD_ICON)) {
        const Coord2f pos = {1, 1}, dims = {side, side};
        FrameSetRect(icon, &pos, &dims);
    }
    // The area for the texts. With h = 24 it starts at x = 22 + 5 = 27; if w is only 20, the right
    // edge is raised from 18 to 27, so the area becomes empty instead of inverted.
    Rect2f margins = {side + 5, 0, std::max(w - 2, side + 5), h};
    // The tag must be placed before the name: it consumes its width from the right of the margins,
    // then 5 more are reserved as a gap, and the name fills what is left.
    if (const FrameId tag = FrameGetChild(row, GM_CTL_SKILL_LIST_ENTRY_CHILD_TAG)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(tag, FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H, &margins, &params);
        FrameMarginsReserve(5, FRAME_MARGINS_RIGHT, &margins);
    }
    if (const FrameId name = FrameGetChild(row, GM_CTL_SKILL_LIST_ENTRY_CHILD_NAME)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(name, FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_FILL_H, &margins, &params);
    }
}

void EntrySelected(FrameId row, bool selected) {
    if (const FrameId selection = FrameGetChild(row, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION))
        FrameSendMsg(selection, GM_CTL_SELECTION_MSG_SELECTED, Value(selected), nullptr);
}

// A press selects the row; the owner may then let the skill be dragged out of the list.
void EntryPress(FrameId row, const Entry *entry, const FrameMsgMouse *mouse) {
    // Only button 0 selects or drags.
    if (mouse->button != 0)
        return;
    // Copied up front because the notifications below run owner code that may destroy the row, and
    // FRAME_MSG_DESTROY frees the entry. After the first FrameNotify, entry must not be read
    // again.
    const u32 skillId = entry->skillId, agentId = entry->agentId, flags = entry->flags;
    FrameNotify(row, CTL_FRAMELIST_ITEM_NOTIFY_SELECT, nullptr, nullptr);
    // Checked after each notification, since any of them may have removed the row.
    if (!FrameIsValid(row) || FrameIsDestroying(row))
        return;
    // Dragging is opt-in: the 0 stands unless a handler up the chain writes a nonzero value
    // through the pointer, which ListNotify passes on unchanged.
    u32 allow = 0;
    FrameNotify(row, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOW, nullptr, &allow);
    if (!allow || !FrameIsValid(row) || FrameIsDestroying(row))
        return;
    // Default width and height; the owner may overwrite them in place through the same relay.
    float size[2] = {GM_CTL_SKILL_LIST_DRAG_ICON, GM_CTL_SKILL_LIST_DRAG_ICON};
    FrameNotify(row, GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE, nullptr, size);
    if (!FrameIsValid(row) || FrameIsDestroying(row))
        return;
    // Half the size puts the hotspot in the middle of the dragged icon, whatever size the owner
    // chose.
    const Coord2f dims = {size[0], size[1]}, hotspot = {size[0] / 2, size[1] / 2};
    if (const FrameId drag = FrameCreateDragFrame(0, GmCtlSkImageProc, nullptr, &hotspot, &dims)) {
        FrameSendMsg(drag, SKILL_IMAGE_MSG_UNAVAILABLE, Value(!GmSkillIsAvailable(skillId)), nullptr);
        FrameSendMsg(drag, SKILL_IMAGE_MSG_DARKEN, Value(flags & GM_CTL_SKILL_LIST_ENTRY_GREY), nullptr);
        FrameSendMsg(drag, SKILL_IMAGE_MSG_SET_SKILL, Value(skillId), nullptr);
    }
    GmSkillDrag op = {skillId, agentId, CHAR_SKILL_HOTKEYS};
    // The drag begins even if no drag frame could be created. GmCtlSkListEntryProc destroys the
    // drag frame on FRAME_MSG_DRAG_END.
    FrameBeginDrag(row, 0, 0, MOUSE_OP_DRAG_SKILL, &op, sizeof(op));
}

// ---- the list ---------------------------------------------------------------------------------------
struct List {
    FrameId frameId;
    // Kept so that rows added later get the same agent as those already listed.
    u32 agentId = 0;
    u32 filterFlags = GM_CTL_SKILL_LIST_FILTER_ALL;
    u32 prefType = GM_CTL_SKILL_LIST_PREF_TYPES;
};

// Same contract as GetEntry: valid only between the list's create and destroy.
List *GetList(const FrameMsgHdr *hdr) {
    auto *list = hdr->param ? static_cast<List *>(*hdr->param) : nullptr;
    ASSERT(list && "obj");
    return list;
}

// Rows are children of the view's page, not of the view or the list. Returns 0 when there is no
// view.
FrameId Page(FrameId list) {
    const FrameId view = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_ENTRIES);
    return view ? CtlViewGetPageFrame(view) : 0;
}

// Counts by probing codes for copy 0, 1, 2 and so on until one is missing: with copies 0 and 1
// listed, the probe for 2 fails and the result is 2. This holds only while the indexes have no
// gaps, which Add and Remove ensure by working at the top end.
u32 CopyCount(FrameId page, u32 skillId) {
    u32 copies = 0;
    while (copies < kMaxCopies && CtlFrameListGetItemFrameId(page, GmCtlSkListEntryCode(skillId, copies)))
        ++copies;
    return copies;
}

// Asks the row itself for its skill and flags. Without an item the result is {0, 0}, which stands
// for no selection throughout the list.
GmCtlSkListEntry EntryOf(FrameId item) {
    GmCtlSkListEntry entry = {0, 0};
    if (item)
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY, nullptr, &entry);
    return entry;
}

GmCtlSkListEntry Selected(FrameId list) {
    const FrameId page = Page(list);
    u32 code = 0;
    if (!page || !CtlFrameListGetSelection(page, &code))
        return {0, 0};
    return EntryOf(CtlFrameListGetItemFrameId(page, code));
}

void ShowOnCard(FrameId list, const GmCtlSkListEntry &entry) {
    if (const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD)) {
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_SKILL, Value(entry.skillId), nullptr);
        // Only the low three flag bits are passed to the card.
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_FLAGS, Value(entry.flags & 7), nullptr);
    }
}

// Updates the card before telling the owner. The entry is taken by value, so the pointer handed to
// the owner stays good for the whole notification even if the row goes away.
void SelectionChanged(FrameId list, GmCtlSkListEntry entry) {
    ShowOnCard(list, entry);
    // The card messages run first, so the list is checked again before it notifies.
    if (FrameIsValid(list))
        FrameNotify(list, GM_CTL_SKILL_LIST_NOTIFY_SELECTION, &entry, nullptr);
}

// Builds the children without laying them out; ListSize places them. The menu and the card may be
// absent, so later code looks each child up before using it.
void ListCreate(const FrameMsgHdr *hdr) {
    ASSERT(!*hdr->param && "!obj");
    auto *state = new List{hdr->frameId};
    *hdr->param = state;
    const FrameId list = hdr->frameId;
    if (const FrameId view = FrameCreate(list, kViewStyles, GM_CTL_SKILL_LIST_CHILD_ENTRIES, UiCtlViewProc, nullptr, nullptr))
        CtlViewSetPage(view, kPageStyles, CtlFrameListSelProc, nullptr);
    // Decided once, at creation: a list that outlives a change of map keeps the menu it was
    // created with, or goes on without one.
    if (ConstIsSealedDeckMap(MissionCliGetMission())) {
        static const UiCtlDropMenuCreate kMenu = {UiCtlMenuBtnProc, nullptr};
        FrameCreate(list, kMenuStyles, GM_CTL_SKILL_LIST_CHILD_SEALED, UiCtlDropMenuProc,
                    const_cast<UiCtlDropMenuCreate *>(&kMenu), nullptr);
    }
    if (!FrameTestStyles(list, GM_CTL_SKILL_LIST_STYLE_NO_CARD))
        FrameCreate(list, 0, GM_CTL_SKILL_LIST_CHILD_CARD, GmCtlSkCardProc, nullptr, nullptr);
    // Created without text; GM_CTL_SKILL_LIST_MSG_SET_CAPTION supplies it.
    FrameCreate(list, kCaptionStyles, GM_CTL_SKILL_LIST_CHILD_CAPTION, CtlTextProc, nullptr, nullptr);
}

// Adds one more copy of a skill. Adding a skill that is already listed is not an error: it gets a
// row of its own.
void Add(FrameId list, const List *state, const GmCtlSkListEntry *entry) {
    ASSERT(entry && entry->skillId && "entry.skillId");
    // Skills come from the server through every owner: one the table lacks is not shown.
    if (entry->skillId >= SKILLS) {
        LogMsgThrottled(LOG_TYPE_ERROR, __FILE__, __LINE__, "GmCtlSkList: skill %u is beyond the table; not listed",
                        entry->skillId);
        return;
    }
    const FrameId page = Page(list);
    if (!page)
        return;
    // The count is also the next free copy index. With copies 0 and 1 present the new row gets
    // index 2, which keeps the sequence free of gaps for CopyCount.
    const u32 copies = CopyCount(page, entry->skillId);
    if (copies >= kMaxCopies)
        return;
    // A local copy, because the create parameter is passed as a non-const pointer; EntryCreate
    // takes what it needs from it while the row is being created.
    GmCtlSkListEntry create = *entry;
    const FrameId item =
        CtlFrameListAddItem(page, 0, GmCtlSkListEntryCode(entry->skillId, copies), GmCtlSkListEntryProc, &create);
    // EntryCreate leaves the agent at 0. If the list's agent is also 0, the row sees no change and
    // keeps its default tip.
    if (item && FrameIsValid(item))
        FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT, Value(state->agentId), nullptr);
}

// Takes away the copy with the highest index, never one in the middle: of copies 0, 1 and 2 it
// removes 2. Removing a lower one would leave a gap, and CopyCount would then miss the copies
// above it. A skill that is not listed is ignored.
void Remove(FrameId list, u32 skillId) {
    const FrameId page = Page(list);
    if (!page || skillId >= SKILLS)
        return;
    if (const u32 copies = CopyCount(page, skillId))
        CtlFrameListRemoveItem(page, GmCtlSkListEntryCode(skillId, copies - 1));
}

// Passes the agent on to the card and to the rows already present; rows added later read it from
// the state.
void SetAgent(FrameId list, List *state, u32 agentId) {
    if (agentId == state->agentId)
        return;
    state->agentId = agentId;
    if (const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD))
        FrameSendMsg(card, GM_CTL_SKILL_CARD_MSG_SET_AGENT, Value(agentId), nullptr);
    // Walks the page's children, starting from the first sibling, until the walk returns 0.
    if (const FrameId page = Page(list))
        for (FrameId item = FrameGetRelative(page, FRAME_REL_FIRST_SIBLING, 0); item;
             item = FrameGetRelative(page, FRAME_REL_NEXT_SIBLING, item))
            FrameSendMsg(item, GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT, Value(agentId), nullptr);
}

// Runs when the menu asks to be filled. The value given with each entry comes back as notifyData
// on selection and ends up in BroadcastSealed.
void FillSealedMenu(FrameId menu) {
    for (const auto &[value, text] : {std::pair{kSealedAll, kTextSealedAll}, std::pair{kSealedOwn, kTextSealedOwn}}) {
        const UiCtlDropMenuEntry entry = {value, nullptr, nullptr, nullptr, TextEncodeId(text)};
        FrameSendMsg(menu, UI_CTL_DROPMENU_MSG_ADD_ENTRY, const_cast<UiCtlDropMenuEntry *>(&entry), nullptr);
    }
}

// Gathers the sealed-deck seed, count and five flags from the preferences together with the
// choice. Any nonzero choice becomes kSealedAll, and 0 becomes kSealedOwn.
void BroadcastSealed(u32 choice) {
    GmCtlSkListSealed sealed = {PrefGetValue(PREF_VALUE_SEALED_SEED), PrefGetValue(PREF_VALUE_SEALED_COUNT),
                                {PrefGetFlag(PREF_FLAG_SEALED_C0), PrefGetFlag(PREF_FLAG_SEALED_C1),
                                 PrefGetFlag(PREF_FLAG_SEALED_C2), PrefGetFlag(PREF_FLAG_SEALED_C3),
                                 PrefGetFlag(PREF_FLAG_SEALED_C4)},
                                choice ? kSealedAll : kSealedOwn};
    // The rows are not changed here; filling the list to match the choice is left to whoever
    // handles the broadcast.
    FrameBroadcastMsg(UI_MSG_SKILL_LIST_SELECT, &sealed, nullptr);
}

void ListNotify(FrameId list, const FrameMsgNotify *notify) {
    switch (notify->controlId) {
    case GM_CTL_SKILL_LIST_CHILD_ENTRIES:
        if (notify->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            // notifyData carries the code of the selected row, which has to be turned into its
            // frame before the entry can be read. If no row has that code, {0, 0} is reported.
            SelectionChanged(list, EntryOf(CtlFrameListGetItemFrameId(Page(list), Word(notify->notifyData))));
        } else if (notify->notifyId == CTL_FRAMELIST_NOTIFY_DESELECTED) {
            // Deselection is reported to the card and the owner as the empty entry, not by a
            // notification of its own.
            SelectionChanged(list, {0, 0});
        } else if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && notify->notifyData) {
            // The page wraps a row's notification in its own, so the row's id and data are one
            // level down. notifyParam is passed on as it is: it points at the variable in
            // EntryPress that the owner fills in.
            const auto *item = static_cast<const FrameMsgNotify *>(notify->notifyData);
            if (item->notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_SIZE)
                FrameNotify(list, GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE, item->notifyData, item->notifyParam);
            else if (item->notifyId == GM_CTL_SKILL_LIST_ENTRY_NOTIFY_DRAG_ALLOW)
                FrameNotify(list, GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW, item->notifyData, item->notifyParam);
        }
        break;
    case GM_CTL_SKILL_LIST_CHILD_SEALED:
        if (notify->notifyId == UI_CTL_DROPMENU_NOTIFY_FILL)
            FillSealedMenu(notify->frameId);
        else if (notify->notifyId == UI_CTL_DROPMENU_NOTIFY_SELECT)
            BroadcastSealed(Word(notify->notifyData));
        break;
    case GM_CTL_SKILL_LIST_CHILD_CARD:
        // The card already uses the list's notification ids, so unlike those from rows they need
        // no translation.
        if (notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_SIZE || notify->notifyId == GM_CTL_SKILL_LIST_NOTIFY_DRAG_ALLOW)
            FrameNotify(list, notify->notifyId, notify->notifyData, notify->notifyParam);
        break;
    default:
        break;
    }
}

// The menu and the caption along the bottom, the card on top when room is left for rows under it,
// the rows between.
void ListSize(FrameId list, const FrameMsgSize *size) {
    const float w = size->clientSize.x, h = size->clientSize.y;
    Rect2f margins = {0, 0, w, h};
    // Height of the tallest item in the bottom band. The menu and the caption are placed first to
    // learn it. With a menu 20 high and a caption 14 high, the caption counts as 14 + 4 = 18, so
    // bottom is 20 and 22 are reserved below the rows.
    float bottom = 0;
    if (const FrameId menu = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_SEALED)) {
        FrameMarginsParams params = {};
        // Consuming the menu's width keeps the caption, placed next, from running under it.
        FrameMarginsPlace(menu, FRAME_MARGINS_RIGHT | FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CONSUME_H, &margins, &params);
        bottom = std::max(bottom, params.resultHeight);
    }
    if (const FrameId caption = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CAPTION)) {
        FrameMarginsReserve(4, FRAME_MARGINS_BOTTOM, &margins);
        FrameMarginsParams params = {};
        FrameMarginsPlace(caption, FRAME_MARGINS_LEFT | FRAME_MARGINS_BOTTOM, &margins, &params);
        bottom = std::max(bottom, params.resultHeight + 4);
    }
    // The margins start afresh: the first pass narrowed them for the caption, while the card and
    // the rows use the full width above the band.
    margins = {0, 0, w, h};
    FrameMarginsReserve(bottom + 2, FRAME_MARGINS_BOTTOM, &margins);
    if (const FrameId card = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CARD)) {
        // The height the rows would keep if the card and its gap were shown. At exactly
        // GM_CTL_SKILL_LIST_MIN_ROWS_HEIGHT the card still shows.
        const float rows = (margins.y1 - margins.y0) - GM_CTL_SKILL_LIST_CARD_HEIGHT - kCardGap;
        const bool room = rows >= GM_CTL_SKILL_LIST_MIN_ROWS_HEIGHT;
        // Decided anew at each sizing, so the card comes back when the list grows. While it is
        // hidden it consumes nothing and the rows get its space.
        FrameShow(card, room);
        if (room) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_HEIGHT, 0, GM_CTL_SKILL_LIST_CARD_HEIGHT, 0, 0, 0, 0};
            FrameMarginsPlace(card, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_H | FRAME_MARGINS_CONSUME_V, &margins, &params);
            FrameMarginsReserve(kCardGap, FRAME_MARGINS_TOP, &margins);
        }
    }
    // Placed last, since it fills whatever the band and the card have left.
    if (const FrameId view = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_ENTRIES)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(view, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, &margins, &params);
    }
}

// Control messages; FALSE for the others.
bool ListMsg(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId list = hdr->frameId;
    switch (hdr->msgId) {
    case GM_CTL_SKILL_LIST_MSG_CLEAR:
        if (const FrameId page = Page(list))
            CtlFrameListClear(page);
        return true;
    case GM_CTL_SKILL_LIST_MSG_ADD:
        Add(list, GetList(hdr), static_cast<const GmCtlSkListEntry *>(msgData));
        return true;
    case GM_CTL_SKILL_LIST_MSG_REMOVE:
        Remove(list, Word(msgData));
        return true;
    case GM_CTL_SKILL_LIST_MSG_IS_EMPTY: {
        ASSERT(result && "isEmpty");
        // A list without a page counts as empty.
        const FrameId page = Page(list);
        *static_cast<u32 *>(result) = !page || CtlFrameListIsEmpty(page) ? 1 : 0;
        return true;
    }
    case GM_CTL_SKILL_LIST_MSG_GET_SELECTION:
        ASSERT(result && "selection");
        *static_cast<GmCtlSkListEntry *>(result) = Selected(list);
        return true;
    case GM_CTL_SKILL_LIST_MSG_GET_COPY_COUNT: {
        ASSERT(result && "copyCount");
        const FrameId page = Page(list);
        // Id 0 and ids beyond the table answer 0 without probing the page.
        const u32 skillId = Word(msgData);
        *static_cast<u32 *>(result) = page && skillId && skillId < SKILLS ? CopyCount(page, skillId) : 0;
        return true;
    }
    case GM_CTL_SKILL_LIST_MSG_SELECT: {
        // Selects copy 0, which exists whenever any copy does because Remove takes the highest
        // index first. If the skill is not listed, the current selection stays.
        const u32 skillId = Word(msgData);
        const FrameId page = Page(list);
        if (page && skillId && skillId < SKILLS && CtlFrameListGetItemFrameId(page, GmCtlSkListEntryCode(skillId, 0)))
            CtlFrameListSelectItem(page, GmCtlSkListEntryCode(skillId, 0));
        return true;
    }
    case GM_CTL_SKILL_LIST_MSG_SET_AGENT:
        SetAgent(list, GetList(hdr), Word(msgData));
        return true;
    case GM_CTL_SKILL_LIST_MSG_SET_FILTER:
        GetList(hdr)->filterFlags = Word(msgData);
        return true;
    case GM_CTL_SKILL_LIST_MSG_SET_PREF_TYPE:
        GetList(hdr)->prefType = std::min(Word(msgData), u32(GM_CTL_SKILL_LIST_PREF_TYPES));
        return true;
    case GM_CTL_SKILL_LIST_MSG_SET_CAPTION:
        if (const FrameId caption = FrameGetChild(list, GM_CTL_SKILL_LIST_CHILD_CAPTION))
            CtlTextSetCodedText(caption, static_cast<const char16_t *>(msgData));
        // The caption's height feeds the bottom band in ListSize, so new text may move the rows
        // and show or hide the card.
        FrameInvalidateLayout(list);
        return true;
    default:
        return false;
    }
}

}  // namespace

// The row's side of the exchange with the list: it answers selection, entry and agent messages
// itself, and hands creation, sizing and hover on to FrameDefProc after its own work.
int GmCtlSkListEntryProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId row = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // msgData points to a slot that holds the create parameter, hence the extra dereference
        // before the cast.
        EntryCreate(hdr, static_cast<const GmCtlSkListEntry *>(*static_cast<void **>(msgData)));
        break;
    case FRAME_MSG_DESTROY:
        delete GetEntry(hdr);
        *hdr->param = nullptr;
        break;
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
        EntrySelected(row, hdr->msgId == CTL_FRAMELIST_ITEM_MSG_SELECT);
        return 1;
    case GM_CTL_SKILL_LIST_ENTRY_MSG_GET_ENTRY: {
        ASSERT(result && "entry");
        const Entry *entry = GetEntry(hdr);
        *static_cast<GmCtlSkListEntry *>(result) = {entry->skillId, entry->flags};
        return 1;
    }
    case GM_CTL_SKILL_LIST_ENTRY_MSG_SET_AGENT: {
        Entry *entry = GetEntry(hdr);
        // The tip is set again only when the agent really changes.
        if (Word(msgData) != entry->agentId) {
            entry->agentId = Word(msgData);
            SetSkillTip(row, entry->skillId, entry->agentId);
        }
        return 1;
    }
    case FRAME_MSG_MOUSE_BUTTON:
        EntryPress(row, GetEntry(hdr), static_cast<const FrameMsgMouse *>(msgData));
        return 1;
    // Reads the current state from FrameIsMouseOver, so the same path turns the hover bit on and
    // off.
    case FRAME_MSG_MOUSE_OVER:
        if (const FrameId selection = FrameGetChild(row, GM_CTL_SKILL_LIST_ENTRY_CHILD_SELECTION))
            FrameSendMsg(selection, GM_CTL_SELECTION_MSG_HOVER, Value(FrameIsMouseOver(row)), nullptr);
        break;
    case FRAME_MSG_DRAG_END:
        FrameDestroyDragFrame();
        break;
    case FRAME_MSG_MEASURE: {
        // Takes the full width on offer and a fixed height, so the rows are equally high whatever
        // their text.
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = {measure->available.x, GM_CTL_SKILL_LIST_ROW_HEIGHT};
        return 1;
    }
    case FRAME_MSG_SIZE:
        EntrySize(row, static_cast<const FrameMsgSize *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Handles the frame messages itself and leaves the control messages to ListMsg.
int GmCtlSkListProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ListCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        delete GetList(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        ListNotify(hdr->frameId, static_cast<const FrameMsgNotify *>(msgData));
        return 1;
    case FRAME_MSG_SIZE:
        ListSize(hdr->frameId, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        // Claims all the space available; ListSize then divides it up.
        auto *measure = static_cast<FrameMsgMeasure *>(msgData);
        *measure->size = measure->available;
        return 1;
    }
    default:
        // The range test relies on CLEAR and SET_CAPTION having the lowest and highest ids of the
        // control messages. A message added outside that span would never reach ListMsg; one
        // inside it that ListMsg does not know falls through to FrameDefProc.
        if (hdr->msgId >= GM_CTL_SKILL_LIST_MSG_CLEAR && hdr->msgId <= GM_CTL_SKILL_LIST_MSG_SET_CAPTION &&
            ListMsg(hdr, msgData, result))
            return 1;
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
