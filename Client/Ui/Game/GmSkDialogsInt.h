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

// The buttons side by side from the right along the bottom, at least minWidth wide; the height
// of the row.
inline float PlaceButtons(FrameId dialog, std::initializer_list<u32> codes, float minWidth, Rect2f *margins) {
    float height = 0;
    for (u32 code : codes)
        if (const FrameId button = FrameGetChild(dialog, code)) {
            FrameMarginsParams params = {FrameMarginsParams::INPUT_MIN_WIDTH, minWidth, 0, 0, 0, 0, 0};
            FrameMarginsPlace(button, FRAME_MARGINS_BOTTOM | FRAME_MARGINS_RIGHT | FRAME_MARGINS_CONSUME_H, margins,
                              &params);
            height = std::max(height, params.resultHeight);
        }
    return height;
}

}  // namespace GmSkDialogs
