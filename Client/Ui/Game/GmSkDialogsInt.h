// What the skill dialogs share: their skill list's entries and the button row along the bottom.
#pragma once

#include <algorithm>
#include <initializer_list>

#include "Client/Char/CharCliQuery.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Game/GmCtlSkList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/TextCoded.h"

namespace GmSkDialogs {

inline void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}
inline u32 Word(const void *value) {
    return u32(reinterpret_cast<uintptr_t>(value));
}
inline void *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}
inline bool Alive(FrameId frame) {
    return FrameIsValid(frame) && !FrameIsDestroying(frame);
}

// A profession's name; text 3 for one the character client does not know (yet).
inline const char16_t *ProfessionName(u32 profession) {
    constexpr u32 kTextNoString = 3;
    return TextEncodeId(profession < CHAR_PROFESSIONS ? ConstCharGetProfessionName(profession) : kTextNoString);
}

// The creation and destruction every skill dialog shares: its object T marks a dialog that opened;
// one that gave up at its creation (the server's offer could not be shown) goes once it exists.
// TRUE when the message is done with.
template <class T>
bool Lifecycle(const FrameMsgHdr *hdr) {
    if (hdr->msgId == FRAME_MSG_CREATED && !*hdr->param) {
        FrameDestroy(hdr->frameId);
        return true;
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        delete static_cast<T *>(*hdr->param);
        *hdr->param = nullptr;
    }
    return false;
}
// The size a dialog asks for when no placement is stored.
inline int AnswerSize(void *msgData, float width, float height) {
    *static_cast<FrameMsgMeasure *>(msgData)->size = {width, height};
    return 1;
}

// The entry of a skill: marked when the character owns it.
inline void ListAdd(FrameId list, u32 skillId) {
    GmCtlSkListEntry entry = {skillId, CharCliSkillGetCopies(skillId) ? GM_CTL_SKILL_LIST_ENTRY_OWNED : 0u};
    FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_ADD, &entry, nullptr);
}
inline GmCtlSkListEntry ListSelection(FrameId list) {
    GmCtlSkListEntry entry = {0, 0};
    if (list)
        FrameSendMsg(list, GM_CTL_SKILL_LIST_MSG_GET_SELECTION, nullptr, &entry);
    return entry;
}
// The button is enabled while the selection holds a skill without the flag.
inline void UpdateButton(FrameId button, FrameId list, u32 refusingFlag) {
    const GmCtlSkListEntry selection = ListSelection(list);
    if (button)
        FrameEnable(button, selection.skillId && !(selection.flags & refusingFlag));
}

// The buttons side by side from the right along the bottom, at least minWidth wide; the margins
// of the client area above the row.
inline Rect2f PlaceButtons(FrameId dialog, std::initializer_list<u32> codes, float minWidth, const Coord2f &client) {
    Rect2f row = {0, 0, client.x, client.y};
    float height = 0;
    for (u32 code : codes)
        if (const FrameId button = FrameGetChild(dialog, code)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_MIN_WIDTH, minWidth, 0, 0, 0, 0, 0};
            FrameMarginsPlace(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H, &row,
                              &params);
            height = std::max(height, params.resultHeight);
        }
    Rect2f margins = {0, 0, client.x, client.y};
    FrameMarginsReserve(height, FRAME_MARGINS_BOTTOM, &margins);
    return margins;
}
// The list takes what the margins leave.
inline void PlaceRest(FrameId child, Rect2f *margins) {
    if (!child)
        return;
    FrameMarginsParams params = {};
    FrameMarginsPlace(child, FRAME_MARGINS_FILL_H | FRAME_MARGINS_FILL_V, margins, &params);
}

}  // namespace GmSkDialogs
