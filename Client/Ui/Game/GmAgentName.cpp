// The agent name label.
#include "Client/Ui/Game/GmAgentName.h"

#include <algorithm>
#include <string>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvGadget.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvView.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Const.h"
#include "Client/Const/ConstTypes.h"
#include "Client/World/World.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Both children start with this text and Clear puts it back; ProfessionShown compares against it
// to decide whether the profession takes up room.
constexpr u32 kTextEmpty = 1;
constexpr u32 kTextProfession = 825;
constexpr u32 kTextProfessions = 826;
constexpr u32 kFlagDisabled = 0x1;
constexpr u32 kItemNameFlags = 255;
// Measure adds this gap and Layout reserves it under the same ProfessionShown test, so the
// measured width matches the placement.
constexpr float kProfessionGap = 6;
constexpr u32 kMarginsLeft = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_H;  // 134

// One per frame, owned through *hdr->param from create to destroy. A nonzero playerId takes
// precedence over agentId when the name is looked up; agentId is what incoming agent messages are
// matched against.
struct Label {
    FrameId frameId = 0;
    u32 agentId = 0;
    u32 playerId = 0;
    u32 flags = 0;
};

// Valid only between create and destroy, since the pointer is null outside that span and the
// asserts fire.
Label *Self(const FrameMsgHdr *hdr) {
    ASSERT(hdr->param && "hdr.param");
    Label *label = static_cast<Label *>(*hdr->param);
    ASSERT(label && "ptr");
    return label;
}

// OnCreate makes no name child under GM_AGENT_NAME_STYLE_NO_NAME, so callers test the id before
// using it.
FrameId NameChild(const Label *label) {
    return FrameGetChild(label->frameId, GM_AGENT_NAME_CHILD_NAME);
}
FrameId ProfessionChild(const Label *label) {
    return FrameGetChild(label->frameId, GM_AGENT_NAME_CHILD_PROFESSION);
}

// A label set by player counts as a character whatever its agent is; the agent's kind is asked
// only when neither the player id nor the style settles it.
bool CountsAsChar(const Label *label) {
    return label->playerId || FrameTestStyles(label->frameId, GM_AGENT_NAME_STYLE_ALL_CHARS) ||
           AvGetKind(label->agentId) == AV_KIND_CHAR;
}

void SetText(FrameId child, const char16_t *coded) {
    if (child)
        CtlTextMlSetCodedText(child, coded);
}

// An abbreviation's text id; a profession beyond the table (a server's value) has none.
bool Abbrev(u32 profession, u32 *textId) {
    // On failure *textId is left untouched, so the caller has to test the result or supply a
    // fallback.
    if (profession >= CHAR_PROFESSIONS) {
        LogMsg(LOG_TYPE_ERROR, "GmAgentName: profession %u out of range", profession);
        return false;
    }
    *textId = ConstCharGetProfessionAbbrev(profession);
    return true;
}

// Tries the player, then the character, then the gadget or item name. When no name is found the
// text already shown stays, which is why Show clears the label before calling this.
void RefreshName(Label *label) {
    const FrameId child = NameChild(label);
    if ((label->flags & kFlagDisabled) || !child)
        return;
    const char16_t *name = nullptr;
    if (label->playerId) {
        // Looked up by player id, so the name does not depend on agentId.
        name = CharCliPlayerGetName(label->playerId);
    } else if (CountsAsChar(label)) {
        name = CharCliAgentGetName(label->agentId);
    } else {
        switch (AvGetKind(label->agentId)) {
        case AV_KIND_GADGET:
            name = AvGetGadgetName(label->agentId);
            break;
        case AV_KIND_ITEM:
            // An item view without an item leaves name null, and the old text stands.
            if (const u32 item = AvItemViewGetItem(label->agentId))
                name = ItemCliGetDisplayName(item, kItemNameFlags, 0);
            break;
        default:
            return;
        }
    }
    // A null or empty name is skipped rather than written, so a refresh never blanks the label.
    if (name && *name)
        SetText(child, name);
}

// Unlike RefreshName this writes on each enabled call: an agent that does not count as a character
// gets the empty text, which also takes the profession out of the layout.
void RefreshProfession(Label *label) {
    if (label->flags & kFlagDisabled)
        return;
    const char16_t *text = TextEncodeId(kTextEmpty);
    if (CountsAsChar(label))
        text = GmAgentGetProfessionText(label->agentId,
                                        !FrameTestStyles(label->frameId, GM_AGENT_NAME_STYLE_NO_LEVEL));
    SetText(ProfessionChild(label), text);
}

// Zeroing flags also lifts kFlagDisabled, so setting a new agent or player turns refreshing back
// on.
void Clear(Label *label) {
    SetText(NameChild(label), TextEncodeId(kTextEmpty));
    SetText(ProfessionChild(label), TextEncodeId(kTextEmpty));
    label->agentId = label->playerId = label->flags = 0;
}

// The order matters: Clear zeroes both ids and the disabled flag, so the ids are stored after it,
// and the refreshes read them.
void Show(Label *label, u32 agentId, u32 playerId) {
    Clear(label);
    label->agentId = agentId;
    label->playerId = playerId;
    RefreshName(label);
    RefreshProfession(label);
}

// Reads the text back from the child instead of keeping a flag, so a profession written directly
// by GM_AGENT_NAME_MSG_SET_PROFESSION counts as well.
bool ProfessionShown(const Label *label) {
    const FrameId child = ProfessionChild(label);
    if (!child)
        return false;
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(child, &coded);
    const char16_t *empty = TextEncodeId(kTextEmpty);
    // The count is tested first so that StrCmp is not handed an empty array.
    return coded.Count() && StrCmp(coded.Ptr(), empty) != 0;
}

// The profession is placed first and consumes its width from the left; after the gap the name gets
// what remains. The area is shifted by 1 along y with its height unchanged.
void Layout(const Label *label, const FrameMsgSize *size) {
    Rect2f margins = {0, 1, size->clientSize.x, size->clientSize.y + 1};
    if (ProfessionShown(label)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(ProfessionChild(label), kMarginsLeft, &margins, &params);
        FrameMarginsReserve(kProfessionGap, FRAME_MARGINS_LEFT, &margins);
    }
    if (const FrameId name = NameChild(label)) {
        FrameMarginsParams params = {};
        FrameMarginsPlace(name, kMarginsLeft, &margins, &params);
    }
}

// Widths add up and the taller child sets the height: a 20 x 12 profession and a 60 x 14 name give
// 20 + 60 + 6 = 86 by 14.
void Measure(const Label *label, FrameMsgMeasure *measure) {
    Coord2f total = {0, 0};
    const bool profession = ProfessionShown(label);
    // A hidden profession is passed as 0 and skipped, so its empty text adds neither width nor
    // height.
    for (const FrameId child : {profession ? ProfessionChild(label) : FrameId(0), NameChild(label)}) {
        if (!child)
            continue;
        Coord2f size;
        FrameMeasure(&size, child, &measure->available);
        total.x += size.x;
        total.y = std::max(total.y, size.y);
    }
    if (profession)
        total.x += kProfessionGap;
    *measure->size = total;
}

void OnCreate(const FrameMsgHdr *hdr) {
    // A second create would overwrite the pointer and leak the first label.
    ASSERT(!*hdr->param && "!*hdr.param");
    // The ids start at 0, so OnAgentMsg ignores messages until an agent or player is set.
    Label *label = new Label;
    label->frameId = hdr->frameId;
    *hdr->param = label;
    const FrameId id = hdr->frameId;
    const char16_t *empty = TextEncodeId(kTextEmpty);
    // The texts leave the mouse to whoever carries the label.
    if (!(hdr->styles & GM_AGENT_NAME_STYLE_NO_NAME)) {
        const FrameId name = FrameCreate(id, CTL_TEXTML_STYLE_SINGLE_LINE, GM_AGENT_NAME_CHILD_NAME, CtlTextMlProc,
                                         const_cast<char16_t *>(empty), nullptr);
        FrameSetMouseFlags(name, 0, 0xFFFFFFFFu);
    }
    const FrameId profession = FrameCreate(id, CTL_TEXTML_STYLE_SINGLE_LINE, GM_AGENT_NAME_CHILD_PROFESSION,
                                           CtlTextMlProc, const_cast<char16_t *>(empty), nullptr);
    FrameSetMouseFlags(profession, 0, 0xFFFFFFFFu);
    if (hdr->styles & GM_AGENT_NAME_STYLE_HALF)
        FrameSetOpacity(id, 0.5f);
    FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    FrameRegisterMsg(id, UI_MSG_AGENT_CHAR_CREATED);
    FrameRegisterMsg(id, UI_MSG_AGENT_LEVEL);
    FrameRegisterMsg(id, UI_MSG_AGENT_VIEW_PROFESSIONS);
    // This message refreshes only the name, so a label without a name child has no use for it.
    if (!(hdr->styles & GM_AGENT_NAME_STYLE_NO_NAME))
        FrameRegisterMsg(id, UI_MSG_AGENT_CHAR_DATA);
}

// Both texts, or the one named, when the message is about the label's agent.
void OnAgentMsg(Label *label, u32 msgId, const void *msgData) {
    // The message data is read as starting with the agent id. A label whose agentId is 0 drops all
    // of these messages, even one that carries 0.
    if (!msgData || !label->agentId || *static_cast<const u32 *>(msgData) != label->agentId)
        return;
    // Level and profession messages touch only the profession, character data only the name;
    // UI_MSG_AGENT_CHAR_CREATED passes both tests and refreshes both.
    if (msgId != UI_MSG_AGENT_LEVEL && msgId != UI_MSG_AGENT_VIEW_PROFESSIONS)
        RefreshName(label);
    if (msgId != UI_MSG_AGENT_CHAR_DATA)
        RefreshProfession(label);
    FrameInvalidateSize(label->frameId);
}

}  // namespace

// Primary 1 with secondary 2 uses text 826; with secondary 0, or one outside the table, it falls
// back to text 825 with the primary alone.
const char16_t *GmProfessionGetText(u32 primary, u32 secondary, int level) {
    u32 primaryText = 0, secondaryText = 0;
    if (!Abbrev(primary, &primaryText))
        Abbrev(0, &primaryText);
    // A secondary of 0 means none and skips the lookup, so it is not logged.
    const bool two = secondary && Abbrev(secondary, &secondaryText);
    // Copied because encoded texts live in scratch buffers, which the later encode calls may
    // reuse.
    const std::u16string first = TextEncodeId(primaryText);
    if (!two) {
        // Only -1 leaves out the number parameter; level 0 is still passed as a number. The
        // trailing 0 ends the parameter list.
        if (level == -1)
            return TextEncode(kTextProfession, TEXT_PARAM_CODED_1, first.c_str(), 0);
        return TextEncode(kTextProfession, TEXT_PARAM_CODED_1, first.c_str(), TEXT_PARAM_NUM_1, u32(level), 0);
    }
    const std::u16string second = TextEncodeId(secondaryText);
    if (level == -1)
        return TextEncode(kTextProfessions, TEXT_PARAM_CODED_1, first.c_str(), TEXT_PARAM_CODED_2, second.c_str(), 0);
    return TextEncode(kTextProfessions, TEXT_PARAM_CODED_1, first.c_str(), TEXT_PARAM_CODED_2, second.c_str(),
                      TEXT_PARAM_NUM_1, u32(level), 0);
}

const char16_t *GmAgentGetProfessionText(u32 agentId, BOOL withLevel) {
    u32 primary = 0, secondary = 0;
    AvGetProfessions(agentId, &primary, &secondary);
    return GmProfessionGetText(primary, secondary, withLevel ? int(AvGetLevel(agentId)) : -1);
}

int GmAgentNameProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        OnCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        // Deleted and nulled before the default handling, so nothing after this may call Self.
        delete Self(hdr);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        Layout(Self(hdr), static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE:
        Measure(Self(hdr), static_cast<FrameMsgMeasure *>(msgData));
        // The size is fully answered here, so the default handler is not asked.
        return 0;
    case UI_MSG_AGENT_CHAR_CREATED:
    case UI_MSG_AGENT_LEVEL:
    case UI_MSG_AGENT_VIEW_PROFESSIONS:
    case UI_MSG_AGENT_CHAR_DATA:
        OnAgentMsg(Self(hdr), hdr->msgId, msgData);
        break;
    case GM_AGENT_NAME_MSG_SET_AGENT:
        Show(Self(hdr), u32(uintptr_t(msgData)), 0);
        FrameInvalidateSize(hdr->frameId);
        break;
    case GM_AGENT_NAME_MSG_SET_COLOR: {
        Label *label = Self(hdr);
        // The colour itself travels in the pointer, while the text control wants an address, hence
        // the local copy.
        const u32 color = u32(uintptr_t(msgData));
        for (const FrameId child : {NameChild(label), ProfessionChild(label)})
            if (child)
                CtlTextMlSetTextColor(child, &color);
        break;
    }
    case GM_AGENT_NAME_MSG_ENABLE: {
        Label *label = Self(hdr);
        if (!msgData) {
            // The texts stay as they are; only later refreshes are held back.
            label->flags |= kFlagDisabled;
        } else if (label->flags & kFlagDisabled) {
            // Cleared before the refreshes, which return at once while it is set. They catch up on
            // changes missed while disabled.
            label->flags &= ~kFlagDisabled;
            RefreshName(label);
            RefreshProfession(label);
            FrameInvalidateSize(hdr->frameId);
        }
        break;
    }
    case GM_AGENT_NAME_MSG_SET_TEXT_FLAGS: {
        Label *label = Self(hdr);
        for (const FrameId child : {NameChild(label), ProfessionChild(label)})
            if (child)
                CtlTextMlSetTextFlags(child, u32(uintptr_t(msgData)));
        break;
    }
    case GM_AGENT_NAME_MSG_SET_PLAYER: {
        const u32 playerId = u32(uintptr_t(msgData));
        // The player's agent is resolved once, here. If it is 0 at this moment, later agent
        // messages do not reach the label until it is set again.
        Show(Self(hdr), playerId ? u32(CharCliPlayerGetAgent(playerId)) : 0, playerId);
        FrameInvalidateSize(hdr->frameId);
        break;
    }
    // Writes the text without recording it, even while disabled; the next RefreshName that finds a
    // name replaces it.
    case GM_AGENT_NAME_MSG_SET_NAME:
        if (msgData)
            SetText(NameChild(Self(hdr)), static_cast<const char16_t *>(msgData));
        FrameInvalidateSize(hdr->frameId);
        break;
    case GM_AGENT_NAME_MSG_SET_PROFESSION: {
        const auto *record = static_cast<const GmProfessionRecord *>(msgData);
        ASSERT(record && "record");
        // Also bypasses the label's state, so the next RefreshProfession overwrites it unless the
        // label is disabled.
        SetText(ProfessionChild(Self(hdr)), GmProfessionGetText(record->primary, record->secondary, record->level));
        FrameInvalidateSize(hdr->frameId);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
