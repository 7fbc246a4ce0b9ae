// The matrix-card challenge: the grid, its cells, the shuffled keypad and the dialog that
// gathers the answer.
#include "Client/Ui/Account/ActMatrixCard.h"

#include <cstring>
#include <string>

#include "Base/File/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Runs a challenge dialog built from frames that work together through messages and notifications.
// The dialog hands three card indexes to the grid, which copies them, creates its cells and then
// tells the header and requested cells what to show. The keypad reports digits and clears to the
// dialog, which edits the answer field and switches the submit button to match. Submitting passes
// the text to the parent during a notification, after which the local buffer and the field are
// emptied. All cells share one pair of colour materials, held by a user count, so cell creation
// and destruction must stay paired.
enum : u32 {
    TEXT_TITLE = 58760,
    TEXT_CANCEL = 24,
    TEXT_SUBMIT = 31,
    TEXT_LABEL = 58761,
    TEXT_CLEAR = 61655,
    TEXT_LITERAL = 8,

    BUTTON_STYLES = 0x20100,
    ANSWER_STYLES = 0x1000100,
    CELL_STYLES = 0x100,
    CELL_LABEL_STYLES = 0x24080,
    DIGIT_STYLES = 0x20000,
    TITLE_TEXT_STYLE = 7,

    CELL_ART = 282827,
    // The card without its header row and column, so it must stay one less than
    // MATRIX_COLUMN_COUNT for the codes to line up with the drawn grid.
    CARD_SIDE = 9,
    DIGITS = 10,
};
constexpr u32 kHeaderColour = 0x7F0000FF, kRequestedColour = 0x7F00FF00;
constexpr Coord2u kCellArtDims = {32, 32};

char16_t *Coded(u32 textId) {
    return const_cast<char16_t *>(TextEncodeId(textId));
}

// Carries a small number in a message's data pointer. The receivers here cast it back through
// uintptr_t and must not dereference it.
void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}

// Returns the string by value, so a c_str() taken from the temporary is valid only until the end
// of the calling statement.
std::u16string Literal(char16_t ch) {
    const char16_t text[2] = {ch, 0};
    return TextEncode(TEXT_LITERAL, TEXT_PARAM_LITERAL_1, text, 0);
}

// ---- cells ------------------------------------------------------------------------------------------
// The two colour quads every cell shares: made with the first cell, released with the last.
struct CellClass {
    unsigned users = 0;
    HGrMaterial header = nullptr, requested = nullptr;
};
CellClass s_cells;

void CellClassAddUser() {
    // The old count decides: only the step from 0 to 1 builds the materials. Of a first grid's 100
    // cells, 99 return here.
    if (s_cells.users++)
        return;
    s_cells.header = GrBuildSolidColorMaterial(&kHeaderColour);
    s_cells.requested = GrBuildSolidColorMaterial(&kRequestedColour);
}

void CellClassRemoveUser() {
    // Each call must match one CellClassAddUser. The count is unsigned, so an extra call at 0
    // would wrap round instead of stopping there.
    if (--s_cells.users)
        return;
    HandleCloseSafe(s_cells.header);
    HandleCloseSafe(s_cells.requested);
    // Cleared handles let the next first cell start afresh, and PaintCell takes a null handle as
    // no quad.
    s_cells.header = s_cells.requested = nullptr;
}

// The state of one cell frame, owned through the frame's param from create to destroy. Painting
// reads only the type; the character is kept for ACT_MATRIX_CELL_MSG_GET_CHAR, while the label
// shows its own encoded copy.
struct Cell {
    u32 type = ACT_MATRIX_CELL_PLAIN;
    char16_t ch = 0;
};

void SetCell(FrameId frame, Cell &cell, u32 type, char16_t ch) {
    ASSERT(type < ACT_MATRIX_CELL_TYPES && "m_type < TYPES");
    cell.type = type;
    cell.ch = ch;
    if (const FrameId label = FrameGetChild(frame, ACT_MATRIX_CELL_CHILD_LABEL))
        CtlTextSetCodedText(label, Literal(ch).c_str());
    // The type picks the colour quad, so the cell's own content has to be painted again, not just
    // the label.
    FrameInvalidateContent(frame);
}

void PaintCell(FrameId frame, const Cell &cell, const FrameMsgPaint *paint) {
    // Cell content sits in layer 0; when only other layers are dirty there is nothing to add.
    if (!(paint->dirtyLayers & 1))
        return;
    // A plain cell gets no quad, just the art that is added for every type.
    const HGrMaterial quad = cell.type == ACT_MATRIX_CELL_HEADER      ? s_cells.header
                             : cell.type == ACT_MATRIX_CELL_REQUESTED ? s_cells.requested
                                                                      : nullptr;
    if (quad) {
        const Coord2f uvSize = {1, 1}, uvPos = {0, 0};
        FrameAddMaterial(frame, &paint->client, quad, &uvSize, &uvPos, 0, nullptr);
    }
    char16_t path[3];
    FileMakeArchivePath(CELL_ART, path);
    const Coord2f uvPos = {0, 0}, uvSize = {float(kCellArtDims.x), float(kCellArtDims.y)};
    FrameAddArt(frame, &paint->client, path, &kCellArtDims, &uvPos, &uvSize, 7, 0, 0, nullptr);
}

// ---- grid -------------------------------------------------------------------------------------------
void LayOutGrid(const TArray<FrameId> *items, const FrameMsgSize *size) {
    // Splits the client area into equal cells. Positions are lower-left corners while codes run
    // from the top row down, hence the subtraction from the height. In a 320 by 320 area a cell is
    // 32 by 32, and code 23 (row 2, column 3) goes to x = 96, y = 320 - 96 = 224.
    const float width = size->clientSize.x / MATRIX_COLUMN_COUNT, height = size->clientSize.y / MATRIX_ROW_COUNT;
    const Coord2f dims = {width, height};
    for (unsigned i = 0; i < items->Count(); ++i) {
        const FrameId cell = (*items)[i];
        // The place comes from the child id, not from i, so the list's item order does not affect
        // the layout. CreateGrid has to keep passing the code as the item's id.
        const u32 code = FrameGetChildId(cell);
        const Coord2f pos = {width * float(code % MATRIX_COLUMN_COUNT),
                             size->clientSize.y - height * float(code / MATRIX_COLUMN_COUNT + 1)};
        FrameSetRect(cell, &pos, &dims);
    }
}

void CreateGrid(FrameId grid, const u32 *cells) {
    for (u32 code = 0; code < MATRIX_ROW_COUNT * MATRIX_COLUMN_COUNT; ++code)
        CtlFrameListAddItem(grid, CELL_STYLES, code, ActMatrixCellProc, nullptr);
    CtlFrameListSetLayoutFunc(grid, LayOutGrid);
    // Code 0, the corner, stays plain. For i = 1 this puts 'A' at code 1 and '1' at code 10; for i
    // = 9, 'I' at code 9 and '9' at code 90.
    for (u32 i = 1; i <= CARD_SIDE; ++i) {
        FrameSendMsg(CtlFrameListGetItemFrameId(grid, i), ACT_MATRIX_CELL_MSG_HEADER, Value(u'A' + i - 1), nullptr);
        FrameSendMsg(CtlFrameListGetItemFrameId(grid, i * MATRIX_COLUMN_COUNT), ACT_MATRIX_CELL_MSG_HEADER,
                     Value(u'0' + i), nullptr);
    }
    // The marks '1', '2' and '3' give the order of the three requested cells. If an index occurs
    // twice, the later mark replaces the earlier one in that cell.
    for (u32 k = 0; k < 3; ++k)
        FrameSendMsg(CtlFrameListGetItemFrameId(grid, ActMatrixCellCode(cells[k])), ACT_MATRIX_CELL_MSG_REQUESTED,
                     Value(u'1' + k), nullptr);
}

// ---- keypad -----------------------------------------------------------------------------------------
struct Keypad {
    // Indexed by digit, the value being its slot; always a permutation of 0 to 9, so no two digits
    // share a place.
    u32 order[DIGITS];
};

// The distance from one button's corner to the next, the same in both directions: a text height of
// 20 gives 42.
float KeyStep(float textHeight) {
    return textHeight / 2 + 32;
}

void LayOutKeypad(FrameId keypad, Keypad &object, const FrameMsgSize *size) {
    // Shuffling has to come before the buttons are placed. Only the places change: each button
    // keeps its digit as child id, so a click still reports the right digit.
    ActMatrixKeypadShuffle(object.order);
    const float textHeight = FrameGetTextHeight(keypad), height = size->clientSize.y;
    const float step = KeyStep(textHeight);
    // Two less than the step leaves a gap between neighbouring buttons; at a step of 42 they are
    // 40 wide.
    const Coord2f dims = {step - 2, step - 2};
    for (u32 digit = 0; digit < DIGITS; ++digit)
        if (const FrameId button = FrameGetChild(keypad, digit)) {
            const Coord2f pos = ActMatrixKeypadSlot(object.order[digit], height, textHeight);
            FrameSetRect(button, &pos, &dims);
        }
    if (const FrameId clear = FrameGetChild(keypad, ACT_MATRIX_KEYPAD_CLEAR)) {
        // Spans the second and third columns of the last row, beside slot 9: two steps wide, less
        // the same gap.
        const Coord2f pos = ActMatrixKeypadClearPos(height, textHeight), wide = {2 * step - 2, step - 2};
        FrameSetRect(clear, &pos, &wide);
    }
}

// ---- dialog -----------------------------------------------------------------------------------------
FrameId Answer(FrameId dialog) {
    return FrameGetChild(dialog, ACT_MATRIX_CHILD_ANSWER);
}

void EnableSubmit(FrameId dialog, bool enable) {
    if (const FrameId submit = FrameGetChild(dialog, ACT_MATRIX_CHILD_SUBMIT))
        FrameEnable(submit, enable);
}

void Wipe(char16_t *text, size_t units) {
    // Takes a count of char16_t units, not bytes. explicit_bzero is used because a plain memset on
    // a buffer that is not read again may be optimised away.
    explicit_bzero(text, units * sizeof(char16_t));
}

// Reads the field, adds one digit at the end and writes the whole text back, so the edit control
// remains the only lasting holder of the answer.
void AppendDigit(FrameId dialog, u32 digit) {
    const FrameId edit = Answer(dialog);
    if (!edit || digit >= DIGITS)
        return;
    char16_t text[ACT_MATRIX_ANSWER_CHARS + 1] = {};
    CtlEditGetText(edit, ACT_MATRIX_ANSWER_CHARS, text);
    const size_t length = std::char_traits<char16_t>::length(text);
    // Leaves room for the digit and the terminator within 32 units: at length 30 the digit goes to
    // index 30 and the zero to index 31. From length 31 on the digit is dropped and the field
    // stays as it was.
    if (length <= ACT_MATRIX_ANSWER_CHARS - 2) {
        text[length] = char16_t(u'0' + digit);
        text[length + 1] = 0;
        CtlEditSetText(edit, text);
    }
    // Tests the text rather than the append, so a digit refused for length still leaves the button
    // enabled.
    EnableSubmit(dialog, text[0] != 0);
    Wipe(text, ACT_MATRIX_ANSWER_CHARS + 1);
}

void Clear(FrameId dialog) {
    if (const FrameId edit = Answer(dialog))
        CtlEditSetText(edit, u"");
    EnableSubmit(dialog, false);
}

// The answer goes to the login screen, which sends it; it is wiped here at once.
void Submit(FrameId dialog) {
    char16_t text[ACT_MATRIX_ANSWER_CHARS] = {};
    if (const FrameId edit = Answer(dialog))
        CtlEditGetText(edit, ACT_MATRIX_ANSWER_CHARS, text);
    // The parent gets a pointer to this stack buffer, so it must use or copy the text before the
    // notification returns.
    FrameNotify(dialog, ACT_MATRIX_NOTIFY_ANSWER, text, nullptr);
    Wipe(text, ACT_MATRIX_ANSWER_CHARS);
    // The parent may destroy the dialog while handling the answer, so its children are touched
    // only if the frame still exists.
    if (FrameIsValid(dialog))
        Clear(dialog);
}

void CreateDialog(FrameId dialog, const u32 *cells) {
    if (const FrameId title = FrameCreate(dialog, 0, ACT_MATRIX_CHILD_TITLE, UiCtlTextProc, Coded(TEXT_TITLE), u"TxtTitle"))
        FrameSetTextStyle(title, TITLE_TEXT_STYLE);
    FrameCreate(dialog, BUTTON_STYLES, ACT_MATRIX_CHILD_CANCEL, UiCtlBtnProc, Coded(TEXT_CANCEL), u"BtnCancel");
    FrameCreate(dialog, BUTTON_STYLES, ACT_MATRIX_CHILD_SUBMIT, UiCtlBtnProc, Coded(TEXT_SUBMIT), u"BtnSubmit");
    if (const FrameId edit = FrameCreate(dialog, ANSWER_STYLES, ACT_MATRIX_CHILD_ANSWER, UiCtlEditProc, nullptr, u"EditAnswer"))
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Value(ACT_MATRIX_ANSWER_CHARS), nullptr);
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_LABEL, UiCtlTextProc, Coded(TEXT_LABEL), u"TxtLabel");
    // The grid copies the three indexes when it is created, so the caller's array need not outlive
    // this call. The cast only drops const for FrameCreate; the grid reads the array as const.
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_GRID, ActMatrixGridProc, const_cast<u32 *>(cells), u"Grid");
    FrameCreate(dialog, 0, ACT_MATRIX_CHILD_KEYPAD, ActMatrixKeypadProc, nullptr, u"Keypad");
    // The answer starts empty; AppendDigit turns the button on once there is text, and Clear turns
    // it off again.
    EnableSubmit(dialog, false);
    FrameApplyForm(dialog, u"ActMatrixCard");
}

}  // namespace

// Shifts a card index one row down and one column right, past the headers. Index 0 gives 11, index
// 40 (row 4, column 4) gives 5 + 50 = 55, and index 80 gives 99. The index must be below
// ACT_MATRIX_CELLS.
u32 ActMatrixCellCode(u32 index) {
    const u32 row = index / CARD_SIDE;
    ASSERT(row < MATRIX_ROW_COUNT);
    return (index % CARD_SIDE + 1) + (row + 1) * MATRIX_COLUMN_COUNT;
}

void ActMatrixKeypadShuffle(u32 order[10]) {
    for (u32 i = 0; i < DIGITS; ++i)
        order[i] = i;
    for (u32 i = 0; i < DIGITS; ++i) {
        // Both ends of the range are valid indexes. When j equals i the swap changes nothing, and
        // since entries are only ever swapped the result stays a permutation.
        const u32 j = RandomGetRange(0, DIGITS - 1);
        const u32 swap = order[i];
        order[i] = order[j];
        order[j] = swap;
    }
}

// Fills rows of three from the top. With height 200 and text height 20 the step is 42, so slot 5
// goes to x = 84, y = 200 - 84 = 116, and slot 9 stands alone at the left of the fourth row, at y
// = 32.
Coord2f ActMatrixKeypadSlot(u32 slot, float height, float textHeight) {
    const float step = KeyStep(textHeight);
    return {step * float(slot % 3), height - step * float(slot / 3 + 1)};
}

Coord2f ActMatrixKeypadClearPos(float height, float textHeight) {
    const float step = KeyStep(textHeight);
    return {step, height - 4 * step};
}

int ActMatrixCellProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId frame = hdr->frameId;
    // Null until the create message has stored the state, which is why creation can assert that
    // there is none yet.
    auto *cell = hdr->param ? static_cast<Cell *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT(!cell && "!*hdr.param");
        *hdr->param = new Cell;
        CellClassAddUser();
        if (const FrameId label = FrameCreate(frame, CELL_LABEL_STYLES, ACT_MATRIX_CELL_CHILD_LABEL, CtlTextProc,
                                              nullptr, nullptr)) {
            // Anchored to all four sides with zero offsets, so the label follows the cell when
            // LayOutGrid resizes it.
            const FramePlacement fill = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_TOP,
                                         0, 0, 0, 0};
            FrameSetPlacement(label, &fill);
        }
        break;
    }
    case FRAME_MSG_DESTROY:
        delete cell;
        *hdr->param = nullptr;
        CellClassRemoveUser();
        break;
    case ACT_MATRIX_CELL_MSG_HEADER:
    case ACT_MATRIX_CELL_MSG_REQUESTED:
        SetCell(frame, *cell, hdr->msgId == ACT_MATRIX_CELL_MSG_HEADER ? ACT_MATRIX_CELL_HEADER : ACT_MATRIX_CELL_REQUESTED,
                char16_t(reinterpret_cast<uintptr_t>(msgData)));
        return 0;
    // The type and the character are answered as the return value; the result pointer is not used.
    case ACT_MATRIX_CELL_MSG_GET_TYPE:
        return int(cell->type);
    case ACT_MATRIX_CELL_MSG_GET_CHAR:
        return int(cell->ch);
    case FRAME_MSG_PAINT:
        PaintCell(frame, *cell, static_cast<const FrameMsgPaint *>(msgData));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int ActMatrixGridProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    auto *cells = hdr->param ? static_cast<u32 *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_GET_BASE:
        *static_cast<FrameMsgGetBase *>(msgData)->baseProc = CtlFrameListProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The cells are made once the list under this class exists.
        const auto *given = static_cast<const u32 *>(*static_cast<void **>(msgData));
        ASSERT(given);
        *hdr->param = cells = new u32[3];
        // Copied because the indexes are needed again at FRAME_MSG_CREATED, after the creation
        // message and its parameter are done with.
        memcpy(cells, given, 3 * sizeof(u32));
        break;
    }
    case FRAME_MSG_CREATED:
        CreateGrid(hdr->frameId, cells);
        break;
    case FRAME_MSG_DESTROY:
        delete[] cells;
        *hdr->param = nullptr;
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

int ActMatrixKeypadProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId keypad = hdr->frameId;
    auto *object = hdr->param ? static_cast<Keypad *>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        *hdr->param = object = new Keypad;
        // Gives ACT_MATRIX_KEYPAD_MSG_GET_ORDER a valid answer even before the first size message
        // shuffles the slots.
        for (u32 i = 0; i < DIGITS; ++i)
            object->order[i] = i;
        // The child id is the digit itself, which the layout and the click handling both rely on;
        // the clear button's id 10 follows directly after.
        for (u32 digit = 0; digit < DIGITS; ++digit)
            FrameCreate(keypad, DIGIT_STYLES, digit, UiCtlBtnProc,
                        const_cast<char16_t *>(Literal(char16_t(u'0' + digit)).c_str()), nullptr);
        FrameCreate(keypad, 0, ACT_MATRIX_KEYPAD_CLEAR, UiCtlBtnProc, Coded(TEXT_CLEAR), nullptr);
        break;
    case FRAME_MSG_DESTROY:
        delete object;
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_SIZE:
        LayOutKeypad(keypad, *object, static_cast<const FrameMsgSize *>(msgData));
        break;
    case FRAME_MSG_MEASURE: {
        const float textHeight = FrameGetTextHeight(keypad);
        *static_cast<FrameMsgMeasure *>(msgData)->size = {2 * KeyStep(textHeight) + 96, 3 * (textHeight / 2) + 128};
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        if (notify->notifyId != CTL_BTN_NOTIFY_CLICK)
            break;
        if (notify->controlId < DIGITS)
            FrameNotify(keypad, ACT_MATRIX_KEYPAD_NOTIFY_DIGIT, Value(notify->controlId), nullptr);
        else if (notify->controlId == ACT_MATRIX_KEYPAD_CLEAR)
            FrameNotify(keypad, ACT_MATRIX_KEYPAD_NOTIFY_CLEAR, nullptr, nullptr);
        return 0;
    }
    case ACT_MATRIX_KEYPAD_MSG_GET_ORDER:
        // Writes all ten entries, so the caller's buffer must hold ten u32 values.
        memcpy(msgData, object->order, sizeof(object->order));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}

// Keeps no state of its own: the typed answer lives in the edit child and the requested cells in
// the grid.
int ActMatrixCardProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId dialog = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto *cells = static_cast<const u32 *>(*static_cast<void **>(msgData));
        ASSERT(cells);
        CreateDialog(dialog, cells);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        switch (notify->controlId) {
        case ACT_MATRIX_CHILD_KEYPAD:
            if (notify->notifyId == ACT_MATRIX_KEYPAD_NOTIFY_DIGIT)
                AppendDigit(dialog, u32(reinterpret_cast<uintptr_t>(notify->notifyData)));
            else if (notify->notifyId == ACT_MATRIX_KEYPAD_NOTIFY_CLEAR)
                Clear(dialog);
            return 0;
        case ACT_MATRIX_CHILD_SUBMIT:
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
                Submit(dialog);
            return 0;
        case ACT_MATRIX_CHILD_CANCEL:
            if (notify->notifyId == CTL_BTN_NOTIFY_CLICK)
                FrameNotify(dialog, ACT_MATRIX_NOTIFY_CANCEL, nullptr, nullptr);
            return 0;
        // Notifications from the remaining children, the answer field among them, go on to the
        // default handling.
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
