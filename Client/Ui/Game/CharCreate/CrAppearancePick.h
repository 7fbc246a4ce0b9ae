// One appearance picker of character creation: a grid of live head previews (the cells), one per
// choice of an appearance field, under a label and with an animated selection over the current
// choice. Only the active picker animates, fills its cells and takes the arrow keys; the others
// keep their cells faded out. A choice beyond the sixteenth has no cell but still counts for the
// arrow keys and the picker's height.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

class CrContext;

// The create parameter.
struct CrAppearancePickParam {
    CrContext *context;
    u32 field;       // the appearance field the picker chooses
    u32 viewPreset;  // how its cells frame the head
};
int CrAppearancePickProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    CR_PICK_MSG_ACTIVATE = 70,   // data: const u32 * (non-zero: active); acts only on the appearance page
    CR_PICK_CELL_MSG_SELECT = 84,  // data: const u32 * (non-zero: selected)
    CR_PICK_CELL_MSG_FADE = 85,    // data: const CrPickFade *

    CR_PICK_CHILD_BACKGROUND = 0,
    CR_PICK_CHILD_LABEL = 1,
    CR_PICK_CHILD_SELECTION = 2,
    CR_PICK_CHILD_FIRST_CELL = 3,
    CR_PICK_CELLS = 16,
    CR_PICK_COLUMNS = 4,

    // The arrow keys: next row, previous column, next column, previous row.
    CR_PICK_KEY_DOWN = 28,
    CR_PICK_KEY_LEFT = 29,
    CR_PICK_KEY_RIGHT = 30,
    CR_PICK_KEY_UP = 31,

    CR_PICK_ART_CELL_FRAME = 192420,  // 64 x 64, framed in thirds
};
constexpr float CR_PICK_WIDTH = 308;
constexpr float CR_PICK_PITCH = 73;   // cell to cell
constexpr float CR_PICK_CELL_SIZE = 68;
constexpr float CR_PICK_FILL_SECONDS = 0.03125f;

// An opacity animation towards `to`, over the part of `seconds` that remains from the current opacity.
struct CrPickFade {
    float from;
    float to;
    float seconds;
};

// The choice an arrow key leads to from current among count choices; the result always lies in
// 0 .. count - 1 (a current outside them counts from the nearest), and is current itself for
// count 0 or another key.
int CrAppearancePickNavigate(u32 key, int current, int count);
// Cell i's lower-left corner at rest in a picker of the given height, and the picker's size for count
// choices.
Coord2f CrAppearancePickCellPos(u32 index, float pickerHeight);
Coord2f CrAppearancePickSize(u32 count);

// Tests: a picker's flags and filled count; false for a frame that is no picker.
struct CrAppearancePickState {
    bool active;
    bool stale;
    bool reassign;
    u32 filled;
    u32 state;
};
bool CrAppearancePickGetStateForTest(FrameId picker, CrAppearancePickState *out);
