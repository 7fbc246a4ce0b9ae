// The matrix card: the requested cells marked on the grid, the headers, the keypad's shuffled
// slots, and the answer typed on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Client/Ui/Account/ActMatrixCard.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace matrixcard {

// Runs the matrix card dialog with three requested cells and checks its marks, its layout and the
// way an answer travels out of it. The fixture queries grid cells by message and types by raising
// the click notification on a key's frame; the dialog's own notifications reach the parent, where
// the hook stores them in m_notes and the submitted text in m_answer. The layout tests place
// frames at fixed sizes and compare rectangles, while the cell code and the shuffle are also
// called directly.
class ActMatrixCardTest : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX) {
                m_notes.push_back(n->notifyId);
                // The text is copied while the notification runs, since the pointer belongs to the
                // sender; by the time the click on submit returns, the answer field is already
                // empty.
                if (n->notifyId == ACT_MATRIX_NOTIFY_ANSWER)
                    m_answer = static_cast<const char16_t *>(n->notifyData);
            }
            return 0;
        };
        m_dialog = FrameCreate(m_parent, 0, 12, ActMatrixCardProc, m_cells, nullptr);
        ASSERT_NE(m_dialog, 0u);
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_dialog, code); }
    // Grid items are keyed by row times 10 plus column. Row 0 and column 0 hold the headers, so
    // the card's own cells run from 11 to 99 without the multiples of ten.
    FrameId Cell(u32 code) const { return CtlFrameListGetItemFrameId(Child(ACT_MATRIX_CHILD_GRID), code); }
    std::pair<int, char16_t> CellState(u32 code) const {
        return {FrameSendMsg(Cell(code), ACT_MATRIX_CELL_MSG_GET_TYPE, nullptr, nullptr),
                char16_t(FrameSendMsg(Cell(code), ACT_MATRIX_CELL_MSG_GET_CHAR, nullptr, nullptr))};
    }
    // A key's child code is its digit, not its slot, so the tests can type without knowing the
    // shuffle.
    void Key(u32 digit) {
        FrameNotify(FrameGetChild(Child(ACT_MATRIX_CHILD_KEYPAD), digit), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    }
    std::u16string AnswerText() const {
        char16_t text[ACT_MATRIX_ANSWER_CHARS] = {};
        CtlEditGetText(Child(ACT_MATRIX_CHILD_ANSWER), ACT_MATRIX_ANSWER_CHARS, text);
        return text;
    }

    // Cells count from 0 along the rows, nine to a row: 40 is row 4, column 4 and, with the
    // headers added, code 55. The position in this array decides the mark, so cell 80 in second
    // place shows '2'.
    u32 m_cells[3] = {0, 80, 40};
    FrameId m_dialog = 0;
    std::vector<u32> m_notes;
    std::u16string m_answer;
};

TEST_F(ActMatrixCardTest, TheRequestedCellsAndHeadersAreMarked) {
    // A1 '1', I9 '2', E5 '3'.
    EXPECT_EQ(CellState(11), std::make_pair(int(ACT_MATRIX_CELL_REQUESTED), u'1'));
    EXPECT_EQ(CellState(99), std::make_pair(int(ACT_MATRIX_CELL_REQUESTED), u'2'));
    EXPECT_EQ(CellState(55), std::make_pair(int(ACT_MATRIX_CELL_REQUESTED), u'3'));
    EXPECT_EQ(CellState(1), std::make_pair(int(ACT_MATRIX_CELL_HEADER), u'A'));
    EXPECT_EQ(CellState(9), std::make_pair(int(ACT_MATRIX_CELL_HEADER), u'I'));
    EXPECT_EQ(CellState(10), std::make_pair(int(ACT_MATRIX_CELL_HEADER), u'1'));
    EXPECT_EQ(CellState(90), std::make_pair(int(ACT_MATRIX_CELL_HEADER), u'9'));
    EXPECT_EQ(CellState(0), std::make_pair(int(ACT_MATRIX_CELL_PLAIN), u'\0'));
    EXPECT_EQ(CellState(12), std::make_pair(int(ACT_MATRIX_CELL_PLAIN), u'\0'));
    // Ten rows of ten, headers included, end at code 99, so 100 must find no item.
    EXPECT_EQ(CtlFrameListGetItemFrameId(Child(ACT_MATRIX_CHILD_GRID), 100), 0u);
}

// On the program's form a click on any control reaches that control: none covers another, and
// the keypad's keys stay inside the keypad.
TEST_F(ActMatrixCardTest, OnTheProgramsFormNoControlCoversAnother) {
    FrameLoadFormFile(TestU16(std::string(VY_SOURCE_DIR) + "/Content/Forms/Forms.txt").c_str());
    // The dialog from SetUp was created before the form was loaded, so a second one is made under
    // another child code.
    const FrameId dialog = FrameCreate(m_parent, 0, 13, ActMatrixCardProc, m_cells, nullptr);
    Place(dialog, 0, 0, 400, 360);
    for (int i = 0; i < 4; ++i) {
        TextUpdate(16);
        FrameTestStep(16);
    }
    const u32 codes[] = {ACT_MATRIX_CHILD_GRID, ACT_MATRIX_CHILD_KEYPAD, ACT_MATRIX_CHILD_ANSWER,
                         ACT_MATRIX_CHILD_SUBMIT, ACT_MATRIX_CHILD_CANCEL};
    Rect2f rects[std::size(codes)];
    for (size_t i = 0; i < std::size(codes); ++i) {
        FrameGetScreenRect(FrameGetChild(dialog, codes[i]), &rects[i]);
        const Rect2f &r = rects[i];
        EXPECT_TRUE(r.x0 >= 0 && r.y0 >= 0 && r.x1 <= 400 && r.y1 <= 360 && r.x1 > r.x0 && r.y1 > r.y0) << codes[i];
    }
    for (size_t i = 0; i < std::size(codes); ++i)
        for (size_t j = i + 1; j < std::size(codes); ++j) {
            const Rect2f &a = rects[i], &b = rects[j];
            // The comparisons are strict, so controls may share an edge: one ending at x 100 and
            // another starting at 100 do not overlap.
            EXPECT_FALSE(a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1) << codes[i] << " and " << codes[j];
        }
    const FrameId keypad = FrameGetChild(dialog, ACT_MATRIX_CHILD_KEYPAD);
    for (u32 key = 0; key <= ACT_MATRIX_KEYPAD_CLEAR; ++key) {
        Rect2f r;
        if (!FrameGetChild(keypad, key))
            continue;
        FrameGetScreenRect(FrameGetChild(keypad, key), &r);
        // Index 1 is the keypad's place in codes; reordering that array would compare the keys
        // with another control.
        const Rect2f &k = rects[1];
        EXPECT_TRUE(r.x0 >= k.x0 && r.y0 >= k.y0 && r.x1 <= k.x1 && r.y1 <= k.y1) << "key " << key;
    }
    FrameDestroy(dialog);
}

TEST(ActMatrixCellCode, RowsAndColumnsOfTheCard) {
    EXPECT_EQ(ActMatrixCellCode(0), 11u);
    EXPECT_EQ(ActMatrixCellCode(8), 19u);
    EXPECT_EQ(ActMatrixCellCode(9), 21u);
    EXPECT_EQ(ActMatrixCellCode(80), 99u);
    // 90 / 9 gives row 10, past the card's last row. The check ends the process, so the call runs
    // in a child process whose exit code and message are matched.
    EXPECT_EXIT(ActMatrixCellCode(90), testing::ExitedWithCode(1), "row < MATRIX_ROW_COUNT");
}

TEST_F(ActMatrixCardTest, KeypadSlotsFollowTheShuffleAtEveryLayout) {
    const FrameId keypad = Child(ACT_MATRIX_CHILD_KEYPAD);
    const float height = 300, textHeight = FrameGetTextHeight(keypad);
    std::vector<std::vector<u32>> orders;
    Coord2f clearPos[2];
    for (int layout = 0; layout < 2; ++layout) {
        // The width grows by one on the second pass, so that the keypad really changes size and is
        // laid out, and shuffled, again.
        Place(keypad, 0, 0, 200 + float(layout), height);
        Tick(1);
        u32 order[10];
        FrameSendMsg(keypad, ACT_MATRIX_KEYPAD_MSG_GET_ORDER, order, nullptr);
        orders.emplace_back(order, order + 10);
        // A permutation of the slots.
        std::vector<u32> sorted(order, order + 10);
        std::sort(sorted.begin(), sorted.end());
        for (u32 i = 0; i < 10; ++i)
            EXPECT_EQ(sorted[i], i);
        for (u32 digit = 0; digit < 10; ++digit) {
            Coord2f pos;
            FrameGetRect(FrameGetChild(keypad, digit), &pos, nullptr, nullptr, nullptr);
            // order[digit] is the slot, three to a row, with rows counted back from height. With a
            // text height of 20 the step is 42, so slot 7 lies in column 1 of the third row: x 42,
            // y 300 - 126 = 174.
            const float step = textHeight / 2 + 32;
            EXPECT_FLOAT_EQ(pos.x, step * float(order[digit] % 3)) << digit;
            EXPECT_FLOAT_EQ(pos.y, height - step * float(order[digit] / 3 + 1)) << digit;
        }
        FrameGetRect(FrameGetChild(keypad, ACT_MATRIX_KEYPAD_CLEAR), &clearPos[layout], nullptr, nullptr, nullptr);
    }
    EXPECT_NE(orders[0], orders[1]);
    // The clear key has no entry in the order and must keep its place through a reshuffle.
    EXPECT_EQ(clearPos[0].x, clearPos[1].x);
    EXPECT_EQ(clearPos[0].y, clearPos[1].y);
}

TEST_F(ActMatrixCardTest, TheShuffleNeverDrawsNine) {
    // Slot 9 is only touched by the last swap, with an entry below 9: it never keeps digit 9.
    for (int round = 0; round < 50; ++round) {
        u32 order[10];
        // The array goes in uninitialised: the shuffle has to fill it, not rearrange what it
        // finds.
        ActMatrixKeypadShuffle(order);
        EXPECT_NE(order[9], 9u);
    }
}

TEST_F(ActMatrixCardTest, TheAnswerIsTypedOnTheKeypad) {
    const FrameId submit = Child(ACT_MATRIX_CHILD_SUBMIT);
    EXPECT_FALSE(FrameIsEnabled(submit));
    Key(4);
    Key(0);
    Key(7);
    EXPECT_EQ(AnswerText(), u"407");
    EXPECT_TRUE(FrameIsEnabled(submit));
    // Clear empties it and disables submit.
    FrameNotify(FrameGetChild(Child(ACT_MATRIX_CHILD_KEYPAD), ACT_MATRIX_KEYPAD_CLEAR), CTL_BTN_NOTIFY_CLICK, nullptr,
                nullptr);
    EXPECT_EQ(AnswerText(), u"");
    EXPECT_FALSE(FrameIsEnabled(submit));
    // At most 31 digits.
    for (int i = 0; i < 40; ++i)
        Key(u32(i % 10));
    // Of the 40 presses the first 31 are kept and the rest are dropped.
    EXPECT_EQ(AnswerText().size(), 31u);
    FrameNotify(submit, CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    // An exact match: typing and clearing must not have told the parent anything before the
    // submit.
    EXPECT_EQ(m_notes, std::vector<u32>{ACT_MATRIX_NOTIFY_ANSWER});
    EXPECT_EQ(m_answer.size(), 31u);
    EXPECT_EQ(AnswerText(), u"");
    FrameNotify(Child(ACT_MATRIX_CHILD_CANCEL), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(m_notes.back(), u32(ACT_MATRIX_NOTIFY_CANCEL));
}

}  // namespace matrixcard
