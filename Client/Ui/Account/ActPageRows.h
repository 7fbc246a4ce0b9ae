// The children of a multi-page account screen by state: each row names a child, the states that
// show it and how it behaves there. The creation and edit wizards share the rule.
#pragma once

#include <span>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

enum : u32 {
    ACT_ROW_FOCUS = 1,   // focused when shown and the focus is outside it
    ACT_ROW_NEXT = 4,    // enabled only while the current state has a next state
};
constexpr u32 ACT_ROW_NO_TEXT_STYLE = ~0u;

struct ActPageRow {
    u32 code;
    const char16_t *name;
    FrameProc (*proc)();   // a null answer leaves the row out
    u32 stateMask;         // bit n: shown in state n
    int layer;
    u32 flags;             // ACT_ROW_*
    bool panel;            // on the account pages' panel art
    u32 styles;
    u32 textId;            // the create parameter's coded text; 0: none
    u32 textStyle;         // ACT_ROW_NO_TEXT_STYLE: the child's own
};

// Shows the rows of the state, making the children that are missing, and hides the others.
void ActPageRowsShow(FrameId screen, std::span<const ActPageRow> rows, u32 state, bool hasNext);
