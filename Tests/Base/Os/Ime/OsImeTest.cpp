/*
 * Feeds hand-built SDL text events into the input layer and checks the composition, status and
 * character messages that come out. The fixture's helpers build the events, OsInputFeedEvent takes
 * them in, and Drain empties the queue into a Read for the test to compare. ImeSetText and
 * ImeSetSelection give the edit text into which a composition is put, so a test that wants a known
 * base calls them before its first edit. The language is set before ImeInitialize; changing it
 * takes a shutdown and a new start.
 */
#include <SDL.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Os/Ime/OsIme.h"
#include "Base/Os/Input/OsInput.h"
#include "Base/Os/Mem.h"

namespace {

struct Composition {
    ImeCompositionHead head;
    std::u16string text;
    // A run is three values with an exclusive end: {0, 2, attribute} covers units 0 and 1.
    std::vector<u32> runs;  // start, end, attribute, ...
};

// One drain's messages sorted by kind. Order is kept within a list but lost between lists, and
// messages of other types are dropped.
struct Read {
    std::vector<Composition> compositions;
    std::vector<OsMsg> status;
    std::u16string chars;
};

class OsIme : public ::testing::Test {
protected:
    void SetUp() override {
        OsInputResetForTest();
        ImeSetLanguageForTest(IME_LANG_JAPANESE);
        ImeInitialize();
        ImeEnable();
    }
    void TearDown() override {
        // Unread composition messages still own their records, so they are drained and freed
        // before the queue is reset.
        Drain();
        ImeShutdown(nullptr);
        OsInputResetForTest();
    }

    static void Edit(const char *text, int start, int length) {
        SDL_Event e = {};
        e.type = SDL_TEXTEDITING;
        // The array holds 32 bytes with the terminator, so longer texts go through EditExt.
        strncpy(e.edit.text, text, sizeof(e.edit.text));
        e.edit.start = start;
        e.edit.length = length;
        OsInputFeedEvent(&e);
    }
    static void EditExt(const std::string &text, int start, int length) {
        SDL_Event e = {};
        e.type = SDL_TEXTEDITING_EXT;
        // The event points into this local string, so the feed may neither free the text nor keep
        // the pointer after it returns.
        std::string copy = text;
        e.editExt.text = copy.data();
        e.editExt.start = start;
        e.editExt.length = length;
        OsInputFeedEvent(&e);
    }
    static void Input(const char *text) {
        SDL_Event e = {};
        e.type = SDL_TEXTINPUT;
        strncpy(e.text.text, text, sizeof(e.text.text));
        OsInputFeedEvent(&e);
    }

    // Reads until the queue is empty. The record belongs to the reader, so it is copied out and
    // then freed here.
    Read Drain() {
        Read r;
        OsMsg msg;
        while (OsInputGetMessage(&msg)) {
            if (msg.type == OS_MSG_IME_COMPOSITION) {
                Composition c;
                const u8 *p = (const u8 *)msg.record;
                memcpy(&c.head, p, sizeof(c.head));
                EXPECT_EQ(msg.extra, sizeof(c.head) + c.head.textBytes + c.head.runBytes);
                // textBytes counts the terminator: one unit of text is 4 bytes, and 4 / 2 - 1
                // gives 1.
                c.text.assign((const char16_t *)(p + sizeof(c.head)), c.head.textBytes / 2 - 1);
                c.runs.resize(c.head.runBytes / 4);
                if (c.head.runBytes)
                    memcpy(c.runs.data(), p + sizeof(c.head) + c.head.textBytes, c.head.runBytes);
                r.compositions.push_back(c);
                MemFree(msg.record);
            } else if (msg.type == OS_MSG_IME_STATUS) {
                r.status.push_back(msg);
            } else if (msg.type == OS_MSG_CHAR) {
                r.chars.push_back((char16_t)msg.param);
            }
        }
        return r;
    }
};

// The commit may come before the clearing edit, after it, or without one. The three orders must
// end in the same closing composition.
TEST_F(OsIme, ComposedThenCommittedInEitherOrder) {
    for (int order = 0; order < 3; ++order) {
        SCOPED_TRACE(order);
        // SetUp ran once for the three passes, so the text committed by the pass before is cleared
        // here.
        ImeSetText(u"", 1);
        ImeSetSelection(0, 0, 0);
        Edit("か", 1, 0);
        Edit("かな", 0, 2);
        if (order == 0) {
            Input("仮名");
            Edit("", 0, 0);
        } else if (order == 1) {
            Edit("", 0, 0);
            Input("仮名");
        } else {
            Input("仮名");
        }
        Read r = Drain();
        // The commit arrives as a composition with composing 0. Characters as well would enter the
        // text twice.
        EXPECT_EQ(r.chars, u"");
        // A lower bound, because the clearing edit may add a message of its own; the checks look
        // at the first two and the last.
        ASSERT_GE(r.compositions.size(), 3u);
        const Composition &first = r.compositions[0];
        EXPECT_EQ(first.text, u"か");
        EXPECT_EQ(first.head.composing, 1u);
        EXPECT_EQ(first.head.cursor, 1u);
        const Composition &second = r.compositions[1];
        EXPECT_EQ(second.text, u"かな");
        EXPECT_EQ(second.head.start, 0u);
        EXPECT_EQ(second.head.end, 2u);
        EXPECT_EQ(second.runs, (std::vector<u32>{0, 2, IME_ATTR_TARGET_CONVERTED}));
        const Composition &last = r.compositions.back();
        EXPECT_EQ(last.text, u"仮名");
        EXPECT_EQ(last.head.composing, 0u);
        EXPECT_EQ(last.head.start, 2u);
        EXPECT_EQ(last.head.end, 2u);
        EXPECT_EQ(last.head.runCount, 0u);
        // Open while composing, closed after; Japanese in the flags.
        ASSERT_GE(r.status.size(), 2u);
        EXPECT_EQ(r.status.front().param, 1u);
        EXPECT_EQ(r.status.front().flags, IME_LANG_JAPANESE);
        EXPECT_EQ(r.status.back().param, 0u);
        // The next key typed is a character again.
        SDL_Event key = {};
        key.type = SDL_KEYDOWN;
        OsInputFeedEvent(&key);
        Input("a");
        EXPECT_EQ(Drain().chars, u"a");
    }
}

TEST_F(OsIme, CompositionReplacesTheSelectionOfTheEditText) {
    // The count includes the terminator: five units and 1.
    ImeSetText(u"ab cd", 6);
    ImeSetSelection(3, 3, 5);  // "cd" selected
    Edit("xyz", 1, 1);
    Read r = Drain();
    ASSERT_EQ(r.compositions.size(), 1u);
    const Composition &c = r.compositions[0];
    EXPECT_EQ(c.text, u"ab xyz");
    EXPECT_EQ(c.head.start, 3u);
    EXPECT_EQ(c.head.end, 6u);
    // The event's start 1 is relative to the composition, which begins at 3.
    EXPECT_EQ(c.head.cursor, 4u);
    // Start 1 and length 1 pick out the "y". Shifted by 3 that is 4 to 5 with attribute 1, and the
    // rest splits into a run on either side.
    EXPECT_EQ(c.runs, (std::vector<u32>{3, 4, 0, 4, 5, 1, 5, 6, 0}));
}

TEST_F(OsIme, LongCompositionAndInvalidText) {
    // Past the 32 bytes of SDL_TEXTEDITING: the extended event carries it whole.
    std::string longText;
    // 30 characters of 3 bytes make 90 bytes but 30 UTF-16 units, so the cursor below counts
    // units.
    for (int i = 0; i < 30; ++i)
        longText += "あ";
    EditExt(longText, 30, 0);
    // The literal is split because "b" would otherwise be read as another hex digit of \xfe.
    EditExt("a\xff\xfe" "b", 0, 0);
    Read r = Drain();
    ASSERT_EQ(r.compositions.size(), 2u);
    EXPECT_EQ(r.compositions[0].text.size(), 30u);
    EXPECT_EQ(r.compositions[0].head.cursor, 30u);
    EXPECT_EQ(r.compositions[1].text, u"a\uFFFD\uFFFDb");
}

TEST_F(OsIme, CancelAndComplete) {
    ImeSetText(u"x", 2);
    ImeSetSelection(1, 1, 1);
    Edit("かな", 2, 0);
    ImeCommand(IME_CMD_CANCEL_COMPOSITION, 0, 0);
    Read r = Drain();
    ASSERT_EQ(r.compositions.size(), 2u);
    EXPECT_EQ(r.compositions[1].text, u"x");
    EXPECT_EQ(r.compositions[1].head.composing, 0u);
    EXPECT_EQ(r.compositions[1].head.start, 1u);
    EXPECT_EQ(r.compositions[1].head.end, 1u);

    Edit("かな", 2, 0);
    ImeCommand(IME_CMD_COMPLETE_COMPOSITION, 0, 0);
    // Candidate commands do nothing; no composition left to cancel.
    ImeCommand(IME_CMD_SELECT_CANDIDATE, 1, 2);
    ImeCommand(IME_CMD_CANCEL_COMPOSITION, 0, 0);
    r = Drain();
    // The edit and the completion. A third message would mean that the candidate command or the
    // late cancel had done something.
    ASSERT_EQ(r.compositions.size(), 2u);
    EXPECT_EQ(r.compositions[1].text, u"xかな");
    EXPECT_EQ(r.compositions[1].head.composing, 0u);
    // The caret ends behind the inserted text: 1 + 2 = 3.
    EXPECT_EQ(r.compositions[1].head.start, 3u);
    EXPECT_EQ(r.compositions[1].head.end, 3u);
    EXPECT_EXIT(ImeCommand(7, 0, 0), ::testing::ExitedWithCode(1), "No valid case");
}

TEST_F(OsIme, DisabledTypesCharactersAndDropsCompositions) {
    ImeCommand(IME_CMD_DISABLE, 0, 0);
    Edit("か", 1, 0);
    Input("ab");
    Read r = Drain();
    EXPECT_TRUE(r.compositions.empty());
    EXPECT_EQ(r.chars, u"ab");
}

TEST_F(OsIme, KoreanCompositionIsMarked) {
    // The fixture has already started in Japanese, so the module is restarted for the new
    // language.
    ImeShutdown(nullptr);
    ImeSetLanguageForTest(IME_LANG_KOREAN);
    ImeInitialize();
    ImeEnable();
    Edit("한", 1, 0);
    Input("한");
    Read r = Drain();
    ASSERT_EQ(r.compositions.size(), 2u);
    EXPECT_EQ(r.compositions[0].head.korean, 1u);
    EXPECT_EQ(r.compositions[1].head.korean, 0u);
    EXPECT_EQ(r.status.front().flags, IME_LANG_KOREAN);
    EXPECT_EQ(ImeLanguageOf(2), IME_LANG_KOREAN);
    EXPECT_EQ(ImeLanguageOf(1), IME_LANG_NONE);
}

}  // namespace
