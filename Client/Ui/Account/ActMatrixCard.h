// The matrix-card challenge of the login screen: the card's grid with the three requested cells
// marked, and a shuffled keypad on which the user types their numbers.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

constexpr u32 MATRIX_ROW_COUNT = 10;     // the drawn grid, with its header row
constexpr u32 MATRIX_COLUMN_COUNT = 10;  // and header column
constexpr u32 ACT_MATRIX_CELLS = 81;     // of the card: 9 x 9, row-major
constexpr u32 ACT_MATRIX_ANSWER_CHARS = 32;

// Creation parameter: the three cell indexes (const u32[3]), each below ACT_MATRIX_CELLS.
// Notifies its parent 7 with the answer (const char16_t *), 6 on cancel.
int ActMatrixCardProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_MATRIX_CHILD_TITLE = 0,
    ACT_MATRIX_CHILD_CANCEL = 1,
    ACT_MATRIX_CHILD_SUBMIT = 2,
    ACT_MATRIX_CHILD_ANSWER = 3,
    ACT_MATRIX_CHILD_LABEL = 4,
    ACT_MATRIX_CHILD_GRID = 5,
    ACT_MATRIX_CHILD_KEYPAD = 6,

    ACT_MATRIX_NOTIFY_CANCEL = 6,
    ACT_MATRIX_NOTIFY_ANSWER = 7,
};

// The grid: a frame list of 100 cells, code row x 10 + column. Creation parameter as the dialog's.
int ActMatrixGridProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// A cell: child 0 its centred label. Control message 70 makes it a header, 71 a requested cell,
// each with its character; 72 answers its type.
int ActMatrixCellProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_MATRIX_CELL_PLAIN = 0,
    ACT_MATRIX_CELL_HEADER = 1,
    ACT_MATRIX_CELL_REQUESTED = 2,
    ACT_MATRIX_CELL_TYPES = 3,

    ACT_MATRIX_CELL_MSG_HEADER = 70,
    ACT_MATRIX_CELL_MSG_REQUESTED = 71,
    ACT_MATRIX_CELL_MSG_GET_TYPE = 72,
    ACT_MATRIX_CELL_MSG_GET_CHAR = 73,
    ACT_MATRIX_CELL_CHILD_LABEL = 0,
};
// The grid cell code of a card index.
u32 ActMatrixCellCode(u32 index);

// The keypad: digit buttons 0..9 and the clear button 10, their slots shuffled at every layout.
// Notifies its parent 6 with the digit, 7 for clear.
int ActMatrixKeypadProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    ACT_MATRIX_KEYPAD_CLEAR = 10,
    ACT_MATRIX_KEYPAD_MSG_GET_ORDER = 70,  // data: u32[10], the slot of each digit
    ACT_MATRIX_KEYPAD_NOTIFY_DIGIT = 6,
    ACT_MATRIX_KEYPAD_NOTIFY_CLEAR = 7,
};
// A new digit order: the identity, each entry i swapped with entry RandomGetRange(0, 9).
void ActMatrixKeypadShuffle(u32 order[10]);
// Where slot s goes on a keypad of this height and text height (lower-left corners).
Coord2f ActMatrixKeypadSlot(u32 slot, float height, float textHeight);
Coord2f ActMatrixKeypadClearPos(float height, float textHeight);
