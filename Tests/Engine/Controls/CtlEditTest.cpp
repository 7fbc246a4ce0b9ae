/*
 * Checks the edit control from outside: tests forward characters, keys, mouse presses and
 * composition records to it, then compare its text, caret and selection, its notifications, the
 * clipboard or the scene dump. State packs the first three into one string, and Notes hands over
 * the notification codes gathered since its last call. Two tests compare against a model instead
 * of fixed results, one from a Python script and one from a plain string kept alongside. Tests
 * that need the clipboard start the video subsystem first and quit it at the end. The free hook is
 * shared by all edits, so TearDown removes it after each test.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/Os/Input/OsInput.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlScroll.h"
#include "Tests/Engine/Controls/CtlTestHost.h"
#include "Tests/TestEnv.h"

namespace CtlEditTestNs {

namespace {

// The letter keys have the ASCII value of the capital letter. Keys reach the edit apart from
// characters: these go out as FRAME_MSG_KEY_DOWN, typed text as FRAME_MSG_CHAR.
constexpr u32 kBackspace = 18, kDelete = 19, kEnter = 20, kTab = 22, kEnd = 23, kHome = 24, kDown = 28,
              kLeft = 29, kRight = 30, kUp = 31, kA = 65, kC = 67, kV = 86, kX = 88;
constexpr u32 kCtrl = FRAME_MOD_CTRL, kShift = FRAME_MOD_SHIFT;

// Reads four hex digits per UTF-16 unit, so "00610062" gives "ab". An empty text is written "-",
// because the fields around it are split at white space and an empty field would be lost.
std::u16string FromHex(const std::string &hex) {
    std::u16string out;
    if (hex == "-")
        return out;
    for (size_t i = 0; i + 4 <= hex.size(); i += 4)
        out.push_back(char16_t(std::stoul(hex.substr(i, 4), nullptr, 16)));
    return out;
}

class CtlEditTest : public CtlTestHost {
protected:
    // The clipboard tests start the display-less video driver, whatever driver the run was given.
    CTestEnv m_driver{"SDL_VIDEODRIVER", "dummy"};

    // The hook belongs to no single edit, so one left set would go on recording in the tests that
    // follow.
    void TearDown() override {
        CtlEditSetFreeHookForTest(nullptr);
        CtlTestHost::TearDown();
    }
    FrameId Edit(u32 styles, float w = 300, float h = 30) {
        const FrameId f = FrameCreate(m_parent, styles, 7, CtlEditProc, nullptr, nullptr);
        return Place(f, 10, 10, w, h);
    }
    // The message goes straight to the given frame, so the edit needs no focus to be typed into.
    static void Char(FrameId f, char16_t c) {
        FrameMsgKey k = {c, 0, 0};
        FrameForwardMsg(f, FRAME_MSG_CHAR, &k, nullptr);
    }
    static void TypeText(FrameId f, const std::u16string &text) {
        for (char16_t c : text)
            Char(f, c);
    }
    static void Key(FrameId f, u32 key, u32 modifiers = 0) {
        FrameMsgKey k = {key, 0, modifiers};
        FrameForwardMsg(f, FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    // The buffer has one unit more than the reported length, for the terminator at which the
    // returned string ends.
    static std::u16string Text(FrameId f) {
        std::vector<char16_t> buffer(CtlEditGetTextLength(f) + 1);
        CtlEditGetText(f, u32(buffer.size()), buffer.data());
        return buffer.data();
    }
    // "text|caret|selection"
    static std::string State(FrameId f) {
        // The caret and selection index the text the edit holds, which can be longer than the text
        // read back: "ab " in a multi-word edit gives "ab|3|3". The caret is the end that moves,
        // the selection the end that stays put; equal values mean nothing is selected.
        u32 caret, selection;
        CtlEditGetSelectionForTest(f, &caret, &selection);
        const std::u16string t = Text(f);
        return std::string(t.begin(), t.end()) + "|" + std::to_string(caret) + "|" + std::to_string(selection);
    }
    void SetUp() override {
        CtlTestHost::SetUp();
        // Notifications below FRAME_NOTIFY_EX are left out, so the tests can compare the whole
        // list of codes exactly.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
    }
    // The edits' notifications to their parent since the last call, as codes.
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }
    std::vector<u32> m_notes;
    static std::u16string Clipboard() {
        TArray<char16_t> text;
        return OsClipboardGetText(1000, &text);
    }
    // Every text buffer an edit frees from now on, as the free hook sees it.
    static std::vector<std::u16string> &Freed() {
        // Static because the hook in TrackFrees is a lambda without captures and cannot reach the
        // fixture. It therefore outlives a test, and TrackFrees empties it first.
        static std::vector<std::u16string> freed;
        return freed;
    }
    static void TrackFrees() {
        Freed().clear();
        // The contents are copied inside the hook, since the buffer is on its way to being freed.
        CtlEditSetFreeHookForTest([](const char16_t *buffer, u32 units) { Freed().emplace_back(buffer, units); });
    }
    // Growing past the first block reallocates, a shorter text replaces, destroying frees: each
    // buffer left was wiped first.
    void ExpectWipedThroughReplaceAndDestroy(FrameId f, char16_t filler) {
        // The filler must pass the edit's own filter, or the text would stay short and never
        // outgrow its first block; a numeric edit therefore needs a digit. The "12" that follows
        // is accepted by both kinds of edit tested.
        CtlEditSetText(f, std::u16string(300, filler).c_str());
        CtlEditSetText(f, u"12");
        Key(f, kBackspace);
        FrameDestroy(f);
        // Guards the loop below, which would pass on an empty list without having looked at any
        // buffer.
        ASSERT_GE(Freed().size(), 2u);
        for (const std::u16string &buffer : Freed())
            EXPECT_EQ(buffer, std::u16string(buffer.size(), u'\0'));
    }
};

// ---- the text rules -----------------------------------------------------------------------------

TEST_F(CtlEditTest, StylesFilterTypedAndSetText) {
    // Letters only, with single spaces allowed between words.
    const u32 words = CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA;
    // The two case styles together capitalise each word, "hELLO" to "Hello"; UPPERCASE alone makes
    // every letter a capital.
    const u32 capital = CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE;
    // One literal below is written in two pieces because a hex escape takes in every hex digit
    // after it: "\x01b" would be one character instead of two.
    struct Case {
        u32 styles;
        const char16_t *typed;
        const char16_t *set;   // set after typing when not null
        const char *state;     // text read back | caret | selection
    } cases[] = {
        {words, u"ab  cd", nullptr, "ab cd|5|5"},
        {words, u" a", nullptr, "a|1|1"},                 // a space first is refused
        {words, u"ab ", nullptr, "ab|3|3"},               // one trailing space is not read back
        {words, nullptr, u"a\tb\t\tc", "a b c|5|5"},      // tabs become spaces unless after white space
        {CTL_EDIT_STYLE_NUMERIC, u"a1b2", nullptr, "12|2|2"},
        {CTL_EDIT_STYLE_NUMERIC | CTL_EDIT_STYLE_ALPHA, u"a1-b2", nullptr, "a1b2|4|4"},
        {capital, u"hELLO wORLD", nullptr, "Hello World|11|11"},
        {CTL_EDIT_STYLE_UPPERCASE, u"abC", nullptr, "ABC|3|3"},
        {CTL_EDIT_STYLE_NO_WHITESPACE, u"a b\tc", nullptr, "abc|3|3"},
        {0, u"a\x01" u"b\x7f", nullptr, "a b |4|4"},      // control characters become spaces
        {CTL_EDIT_STYLE_MULTILINE, u"a\nb", nullptr, "a\nb|3|3"},
        {CTL_EDIT_STYLE_MULTILINE | CTL_EDIT_STYLE_NO_NEWLINE, u"a\nb", nullptr, "ab|2|2"},
        {CTL_EDIT_STYLE_MULTILINE, nullptr, u"x\ny", "x\ny|0|0"},  // set text puts the caret first
    };
    for (const Case &c : cases) {
        // A new edit for each case, so no text or caret carries over.
        const FrameId f = Edit(c.styles);
        if (c.typed)
            TypeText(f, c.typed);
        if (c.set)
            CtlEditSetText(f, c.set);
        EXPECT_EQ(State(f), c.state) << std::hex << c.styles;
        FrameDestroy(f);
    }
}

TEST_F(CtlEditTest, CapacityCountsTheTerminator) {
    const FrameId f = Edit(0);
    // The number travels in the pointer argument itself; nothing is pointed to. A capacity of 5
    // leaves room for 4 characters.
    FrameSendMsg(f, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(5)), nullptr);
    TypeText(f, u"abcdef");
    EXPECT_EQ(State(f), "abcd|4|4");
    CtlEditSetText(f, u"0123456789");
    EXPECT_EQ(State(f), "0123|4|4");
    // A selection makes room for what replaces it.
    CtlEditSetSelection(f, 1, 3);
    Char(f, u'x');
    // The text was full at 4. The typed x replaces "12" between 1 and 3, so the result has 3
    // characters and fits.
    EXPECT_EQ(State(f), "0x3|2|2");
    CtlEditSetText(f, u"abcd");
    FrameSendMsg(f, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(3)), nullptr);
    // Lowering the capacity cuts the text already there at once, and the caret moves back with it
    // from 4 to 2.
    EXPECT_EQ(State(f), "ab|2|2");
}

TEST_F(CtlEditTest, KeysMoveTheCaretAndEdit) {
    const FrameId f = Edit(0);
    CtlEditSetText(f, u"one two  three");
    // Each step starts from the state the one before left, so the order matters. With Shift only
    // the caret moves: from 4, Ctrl+Shift+Left gives 0|4. A Ctrl move stops at the start of a
    // word, going over both spaces from 4 to 9.
    struct Step {
        u32 key, modifiers;
        const char *state;
    } steps[] = {
        {kHome, 0, "one two  three|0|0"},
        {kRight, kCtrl, "one two  three|4|4"},
        {kRight, kCtrl, "one two  three|9|9"},
        {kLeft, kCtrl, "one two  three|4|4"},
        {kLeft, kCtrl | kShift, "one two  three|0|4"},
        {kRight, 0, "one two  three|4|4"},          // collapses to the selection's right end
        {kLeft, 0, "one two  three|3|3"},
        {kRight, kShift, "one two  three|4|3"},     // Shift+Right selects one character
        {kLeft, 0, "one two  three|3|3"},           // Left collapses to its left end
        {kEnd, kShift, "one two  three|14|3"},
        {kDelete, 0, "one|3|3"},
        {kBackspace, 0, "on|2|2"},
        {kA, kCtrl, "on|2|0"},
        {kHome, FRAME_MOD_ALT, "on|2|0"},           // nothing at all with Alt
        {kBackspace, 0, "|0|0"},
    };
    for (const Step &s : steps) {
        Key(f, s.key, s.modifiers);
        EXPECT_EQ(State(f), s.state) << s.key << " " << s.modifiers;
    }
    // Throws away the codes from the steps above, so the list compared below holds just the three
    // keys that follow.
    Notes();
    Key(f, kBackspace);  // nothing to delete: still a change notification
    // In this single-line edit Enter only notifies and leaves the text alone.
    Key(f, kEnter);
    Key(f, 9);
    EXPECT_EQ(Notes(), (std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_ENTER, CTL_EDIT_NOTIFY_ESCAPE}));
    // A read-only edit refuses typing and deleting without a change notification, unlike the
    // Backspace above that had nothing to delete.
    FrameSendMsg(f, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    TypeText(f, u"ab");
    Key(f, kBackspace);
    EXPECT_EQ(State(f), "|0|0");
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(CtlEditIsReadOnly(f));
}

// The model in Tools/EditModel.py, written from the rules alone, against the control on 5,000
// seeded random sequences.
TEST_F(CtlEditTest, AgreesWithTheModelOnRandomSequences) {
    ASSERT_TRUE(OsInputInitVideo());
    const char *data = getenv("VY_TEST_DATA");
    ASSERT_NE(data, nullptr);
    // The script is found from the test data directory, two levels up. The fixed seed gives the
    // same sequences on each run, so a failing case can be found again.
    const std::string command = "/usr/bin/python3 " + std::string(data) + "/../../Tools/EditModel.py --seed 7 --count 5000";
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string all;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
        all.append(chunk, n);
    // A script that failed to start or broke off shows here, before its partial output is used.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream lines(all);
    std::string line;
    int cases = 0, failures = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        // Each line holds the styles, the capacity, the clipboard at the start, the number of
        // operations and the operations themselves, then a separator and the expected text, caret,
        // selection and clipboard.
        u32 styles, maxChars, opCount;
        std::string clip;
        in >> styles >> maxChars >> clip >> opCount;
        // Set anew for each case, so nothing copied in the case before can be pasted in this one.
        OsClipboardSetText(FromHex(clip).c_str());
        const FrameId f = Edit(styles);
        FrameSendMsg(f, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(maxChars)), nullptr);
        for (u32 i = 0; i < opCount; ++i) {
            std::string op;
            in >> op;
            const std::string arg = op.substr(1);
            // The first letter names the operation and the rest is its argument. Where there are
            // two numbers, stoul stops at the comma for the first and starts after it for the
            // second: "k29,0" is key 29 without modifiers.
            switch (op[0]) {
            case 'c': Char(f, char16_t(std::stoul(arg, nullptr, 16))); break;
            case 'k': Key(f, u32(std::stoul(arg)), u32(std::stoul(arg.substr(arg.find(',') + 1)))); break;
            case 's': CtlEditSetText(f, FromHex(arg).c_str()); break;
            case 'r': FrameSendMsg(f, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<void *>(uintptr_t(arg == "1")), nullptr); break;
            case 'm': FrameSendMsg(f, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(std::stoul(arg))), nullptr); break;
            case 'x': {
                const u32 a = u32(std::stoul(arg)), b = u32(std::stoul(arg.substr(arg.find(',') + 1)));
                // Only after a disagreement can the model's indexes lie outside the text.
                u32 caret, selection, length;
                // The length comes from the edit's own state, the same text its indexes count in,
                // not from what is read back.
                CtlEditGetSelectionForTest(f, &caret, &selection, &length);
                if (std::max(a, b) <= length)
                    CtlEditSetSelection(f, a, b);
                break;
            }
            // Leaves the whole test, since an unknown operation means the rest of the line can't
            // be read reliably either.
            default: FAIL() << op;
            }
        }
        // The separator is read only to step over it.
        std::string arrow, text, clipOut;
        u32 caret, selection;
        in >> arrow >> text >> caret >> selection >> clipOut;
        u32 gotCaret, gotSelection;
        CtlEditGetSelectionForTest(f, &gotCaret, &gotSelection);
        // The comparison comes once, after all operations of the case, so a report shows the end
        // state and not the operation that went wrong.
        if (Text(f) != FromHex(text) || gotCaret != caret || gotSelection != selection || Clipboard() != FromHex(clipOut)) {
            // Every failure counts, but only the first five are printed in full.
            if (++failures <= 5)
                ADD_FAILURE() << "case " << cases << ": " << line << "\n got " << State(f);
        }
        FrameDestroy(f);
        FrameIdFlushPending();
        ++cases;
    }
    // Without the count, an empty output would pass with no disagreement found.
    EXPECT_EQ(cases, 5000);
    EXPECT_EQ(failures, 0);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- clipboard ----------------------------------------------------------------------------------

TEST_F(CtlEditTest, ClipboardRoundTripUnderTheDummyDriver) {
    ASSERT_TRUE(OsInputInitVideo());
    const FrameId from = Edit(0), to = Edit(0);
    CtlEditSetText(from, u"caf\u00E9 \u4E2D!");
    Key(from, kA, kCtrl);
    Key(from, kC, kCtrl);
    EXPECT_EQ(Clipboard(), u"caf\u00E9 \u4E2D!");
    Key(to, kV, kCtrl);
    // State cuts each unit to a char, so for these characters only its size is compared here; Text
    // below compares the characters themselves.
    EXPECT_EQ(State(to).size(), State(from).size());
    EXPECT_EQ(Text(to), u"caf\u00E9 \u4E2D!");
    // Cut moves the selection; paste takes only the room, and control characters become spaces.
    CtlEditSetSelection(from, 0, 4);
    Key(from, kX, kCtrl);
    EXPECT_EQ(Clipboard(), u"caf\u00E9");
    EXPECT_EQ(Text(from), u" \u4E2D!");
    // Capacity 5 leaves room for "a", tab, "b" and \x01, and both control characters arrive as
    // spaces: "a b ". The literal is split so that the escape does not take in the hex digits c,
    // d, e and f.
    OsClipboardSetText(u"a\tb\x01" u"cdefghij");
    const FrameId small = Edit(0);
    FrameSendMsg(small, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(5)), nullptr);
    // Empties the list so that the check below shows the paste giving one notification, not one
    // per character.
    Notes();
    Key(small, kV, kCtrl);
    EXPECT_EQ(State(small), "a b |4|4");
    EXPECT_EQ(Notes(), std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED});
    const FrameId noPaste = Edit(CTL_EDIT_STYLE_NO_PASTE);
    Key(noPaste, kV, kCtrl);
    EXPECT_EQ(State(noPaste), "|0|0");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(CtlEditTest, HintIsCopiedFromAnEmptyEdit) {
    ASSERT_TRUE(OsInputInitVideo());
    OsClipboardSetText(u"before");
    const FrameId f = Edit(0);
    FrameSendMsg(f, CTL_EDIT_MSG_SET_HINT, const_cast<char16_t *>(m_coded.c_str()), nullptr);
    Decoded(f, 0, u"Search");
    Key(f, kC, kCtrl);
    EXPECT_EQ(Clipboard(), u"Search");
    TypeText(f, u"x");
    // Puts the marker back, because the clipboard still holds "Search" and a second copy of the
    // hint would otherwise go unnoticed.
    OsClipboardSetText(u"before");
    Key(f, kC, kCtrl);  // nothing selected: the clipboard stays
    EXPECT_EQ(Clipboard(), u"before");
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- password -----------------------------------------------------------------------------------

TEST_F(CtlEditTest, PasswordNeverReachesTheClipboardAndIsWipedWhenFreed) {
    ASSERT_TRUE(OsInputInitVideo());
    // Tracking starts before the edit exists, so buffers it frees while being typed into are
    // recorded as well.
    TrackFrees();
    OsClipboardSetText(u"clip");
    const FrameId f = Edit(CTL_EDIT_STYLE_PASSWORD);
    TypeText(f, u"hunter2");
    Key(f, kA, kCtrl);
    Key(f, kC, kCtrl);
    Key(f, kX, kCtrl);
    EXPECT_EQ(Clipboard(), u"clip");
    // Ctrl+X must not delete either: text that can't go to the clipboard would simply be lost.
    EXPECT_EQ(Text(f), u"hunter2");
    ExpectWipedThroughReplaceAndDestroy(f, u's');
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A secret edit shows its text yet keeps it as a password edit does: never on the clipboard, from
// it or through the input method, wiped wherever it was, stars in the scene dump.
TEST_F(CtlEditTest, SecretIsShownButNeverCopiedPastedComposedOrDumped) {
    ASSERT_TRUE(OsInputInitVideo());
    TrackFrees();
    // Digits, so the numeric filter would let them through and a paste that got in would show in
    // the text.
    OsClipboardSetText(u"999");
    const FrameId f = Edit(CTL_EDIT_STYLE_SECRET | CTL_EDIT_STYLE_NUMERIC);
    TypeText(f, u"4111");
    Key(f, kA, kCtrl);
    Key(f, kC, kCtrl);
    Key(f, kX, kCtrl);
    EXPECT_EQ(Clipboard(), u"999");
    EXPECT_EQ(Text(f), u"4111");
    // Drops the selection, so a paste would add to the text instead of replacing it.
    Key(f, kEnd);
    Key(f, kV, kCtrl);
    EXPECT_EQ(Text(f), u"4111");
    FrameMsgInputLanguage language = {1, 3};
    FrameForwardMsg(f, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    // Digits again, which the numeric filter would accept. The record's length of 6 counts the
    // terminator.
    const char16_t composed[] = u"41115";
    FrameMsgImeComposition msg = {{5, 5, 0, 0, 0}, composed, 6, nullptr, 0};
    FrameForwardMsg(f, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
    EXPECT_EQ(Text(f), u"4111");
    // Shown as typed, dumped as stars.
    Tick(16);
    // The absence of "4111" alone would also hold if no text were drawn, so one text entry must
    // show four stars, one for each character.
    bool drawn = false;
    for (const std::string &line : FrameTestDumpLines(f)) {
        EXPECT_EQ(line.find("4111"), std::string::npos) << line;
        drawn = drawn || (line.find(" text ") != std::string::npos && line.find("****") != std::string::npos);
    }
    EXPECT_TRUE(drawn);
    ExpectWipedThroughReplaceAndDestroy(f, u'7');
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// ---- focus and keys in a dialog -----------------------------------------------------------------

int DialogProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // Names CtlDefDlgProc as the base class, from which the dialog gets its handling of Tab; every
    // other message goes to the default procedure.
    if (hdr->msgId == FRAME_MSG_GET_BASE) {
        *static_cast<FrameMsgGetBase *>(data)->baseProc = CtlDefDlgProc;
        return 0;
    }
    return FrameDefProc(hdr, data, result);
}

TEST_F(CtlEditTest, FocusSelectsAndTabMovesOn) {
    const FrameId dialog = Place(FrameCreate(m_parent, 0, 9, DialogProc, nullptr, nullptr), 0, 0, 600, 300);
    const FrameId a = Place(FrameCreate(dialog, 0, 1, CtlEditProc, nullptr, nullptr), 10, 200, 200, 30);
    const FrameId keep =
        Place(FrameCreate(dialog, CTL_EDIT_STYLE_KEEP_SELECTION, 2, CtlEditProc, nullptr, nullptr), 10, 100, 200, 30);
    CtlEditSetText(a, u"abc");
    CtlEditSetText(keep, u"xyz");
    Tick(16);
    FrameSetFocus(a);
    // Gaining the focus selects the whole text, with the caret at the end.
    EXPECT_EQ(State(a), "abc|3|0");
    // Tab notifies and the dialog moves the focus on.
    KeyDown(kTab);
    KeyUp(kTab);
    EXPECT_EQ(FrameGetFocus(), keep);
    EXPECT_EQ(State(a), "abc|3|3");   // collapsed on losing it
    // With KEEP_SELECTION, gaining the focus does not select everything either; the caret stays
    // where setting the text put it.
    EXPECT_EQ(State(keep), "xyz|3|3");
    CtlEditSetSelection(keep, 1, 2);
    FrameSetFocus(a);
    EXPECT_EQ(State(keep), "xyz|1|2");  // kept
    FrameSendMsg(a, CTL_EDIT_MSG_SET_READ_ONLY, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    // The focus has to leave and come back, since it is gaining it that selects.
    FrameSetFocus(keep);
    FrameSetFocus(a);
    EXPECT_EQ(State(a), "abc|3|3");  // read-only: nothing selected
}

TEST_F(CtlEditTest, InputMethodFocusSetsTheIndicator) {
    const FrameId f = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    Tick(16);
    FrameMsgInputLanguage language = {7, 3};
    FrameForwardMsg(f, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    // The edit learned of the language before it had the focus; the indicator is read once the
    // focus arrives and again after it has gone.
    FrameSetFocus(f);
    EXPECT_EQ(EventGetInputIndicatorLanguage(), 5u);
    EXPECT_EQ(EventGetInputIndicatorState(), 7u);
    FrameSetFocus(0);
    EXPECT_EQ(EventGetInputIndicatorLanguage(), 7u);
    EXPECT_EQ(EventGetInputIndicatorState(), 0u);
}

// ---- composition --------------------------------------------------------------------------------

TEST_F(CtlEditTest, HostileCompositionRecordIsClamped) {
    const FrameId f = Edit(CTL_EDIT_STYLE_ENABLE_IME);
    FrameMsgInputLanguage language = {1, 3};
    FrameForwardMsg(f, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    // Indexes past the text, runs reversed and past it, an attribute out of range, a length that
    // runs past the terminator.
    const char16_t text[] = u"ab\0zzzz";
    // Three runs of start, end and attribute: 50 to 2, 0 to 999, and 1 to 2 with attribute 77.
    const u32 runs[] = {50, 2, 1, 0, 999, 0, 1, 2, 77};
    FrameMsgImeComposition msg = {{1000, 5000, 0, 1, 1}, text, 8, runs, 3};
    Notes();
    FrameForwardMsg(f, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
    // The text ends at the zero after "ab" although the record claims 8 units, and the indexes
    // 1000 and 5000 are both brought down to its length, 2.
    EXPECT_EQ(State(f), "ab|2|2");
    EXPECT_EQ(Notes(), std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED});
    FrameMsgImeCursor cursor = {{9, 1, 4}};
    FrameForwardMsg(f, FRAME_MSG_IME_COMPOSITION_CURSOR, &cursor, nullptr);
    EXPECT_EQ(State(f), "ab|2|2");
    Tick(16);  // painting the runs and the selection stays inside the text
    // Typing during a composition cancels it; no text means an empty record.
    FrameMsgImeComposition none = {{0, 0, 0, 1, 0}, nullptr, 0, nullptr, 0};
    // A null text of length 0 empties the edit, so the q typed next stands alone.
    FrameForwardMsg(f, FRAME_MSG_IME_COMPOSITION, &none, nullptr);
    Char(f, u'q');
    EXPECT_EQ(State(f), "q|1|1");
    // A composition whose selection covers it may hold more than the capacity; typing then
    // cancels it and the text is cut back.
    FrameSendMsg(f, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(3)), nullptr);
    const char16_t longText[] = u"abcdef";
    // Capacity 3 means two characters, yet all six of the composition stay while it runs, selected
    // from 0 to 6. The z typed next replaces them all.
    FrameMsgImeComposition wide = {{0, 6, 0, 1, 0}, longText, 7, nullptr, 0};
    FrameForwardMsg(f, FRAME_MSG_IME_COMPOSITION, &wide, nullptr);
    EXPECT_EQ(State(f), "abcdef|0|6");
    Char(f, u'z');
    EXPECT_EQ(State(f), "z|1|1");
    // Collapsing that selection leaves the text over the capacity: a paste then inserts nothing
    // and cuts it back.
    FrameForwardMsg(f, FRAME_MSG_IME_COMPOSITION, &wide, nullptr);
    // Left collapses to the selection's left end, 0. Six characters now remain where two are
    // allowed, so the paste has less than no room and must not take the difference for a large
    // one.
    Key(f, kLeft);
    EXPECT_EQ(State(f), "abcdef|0|0");
    Key(f, kV, kCtrl);
    EXPECT_EQ(State(f), "ab|0|0");
    // A password edit takes no composition: its text never goes to the input method.
    const FrameId password = Edit(CTL_EDIT_STYLE_PASSWORD);
    FrameForwardMsg(password, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    FrameForwardMsg(password, FRAME_MSG_IME_COMPOSITION, &msg, nullptr);
    EXPECT_EQ(State(password), "|0|0");
}

// ---- mouse, paint, Caps Lock, multi-line --------------------------------------------------------

TEST_F(CtlEditTest, DoubleClickSelectsTheWordAndItsSpace) {
    const FrameId f = Edit(0);
    CtlEditSetText(f, u"alpha beta gamma");
    Tick(16);
    FrameSetFocus(f);  // gaining the focus (as a first click does) selects everything
    // A point in the middle of "beta".
    Coord2f size;
    FrameMsgMouse press = {0, 0, 0, 15, 1, 1, 0};
    const Rect2f wide = {0, 0, 1e6f, 100};
    // Measuring the text up to the middle of the word gives the x of index 8 without tying the
    // test to the font's widths. The very wide rectangle leaves the measured line all the room it
    // needs.
    FrameMeasureText(&size, f, u"alpha be", -1, &wide, FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    press.x = size.x;
    FrameForwardMsg(f, FRAME_MSG_MOUSE_BUTTON, &press, nullptr);
    EXPECT_EQ(State(f), "alpha beta gamma|8|8");
    press.doubleClick = 1;
    FrameForwardMsg(f, FRAME_MSG_MOUSE_BUTTON, &press, nullptr);
    // "beta" starts at 6, and with the space after it ends at 11, where the caret goes.
    EXPECT_EQ(State(f), "alpha beta gamma|11|6");
    // A point left of the text gives the first index, not a negative one.
    press = {0, 0, -50, 15, 1, 1, 0};
    FrameForwardMsg(f, FRAME_MSG_MOUSE_BUTTON, &press, nullptr);
    EXPECT_EQ(State(f), "alpha beta gamma|0|0");
}

// Indexed by paint type. The layer is stored plus one, so that 0 means the type was never asked
// for and layer 0 still shows as 1.
int g_requests[16];
int RecordBackgrounds(const FrameMsgHdr *hdr, void *data, void *result) {
    if (hdr->msgId == FRAME_MSG_PAINT_BACKGROUND) {
        const auto *msg = static_cast<const FrameMsgPaintBackground *>(data);
        // Keeps types past the end of g_requests out of it.
        if (msg->flags < 16)
            g_requests[msg->flags] = int(msg->layer) + 1;
    }
    // Only listens: the request still goes on to the classes below.
    return FrameDefProc(hdr, data, result);
}

TEST_F(CtlEditTest, HighlightsGoThroughTheTopClass) {
    const FrameId f = Edit(0);
    FrameAddClass(f, RecordBackgrounds, 0);
    CtlEditSetText(f, u"abcdef");
    // One class for each character of "abcdef". Class n is asked for as paint type n + 2, so 1
    // arrives as 3 and 8 as 10; class 0 asks for nothing, which the check on type 2 confirms.
    const u32 classes[] = {0, 1, 1, 8, 0, 0};
    CtlEditCharClasses charClasses = {6, classes};
    FrameSendMsg(f, CTL_EDIT_MSG_SET_CHAR_CLASSES, &charClasses, nullptr);
    FrameMsgInputLanguage language = {1, 3};
    FrameForwardMsg(f, FRAME_MSG_INPUT_LANGUAGE, &language, nullptr);
    FrameSetFocus(f);  // selects everything
    // Cleared right before the tick, so only this painting is counted and nothing from the setup.
    std::fill(std::begin(g_requests), std::end(g_requests), 0);
    Tick(16);
    // type -> layer + 1
    EXPECT_EQ(g_requests[CTL_EDIT_PAINT_FIELD], 1);
    EXPECT_EQ(g_requests[CTL_EDIT_PAINT_CARET], 8);
    EXPECT_EQ(g_requests[3], 5);    // class 1
    EXPECT_EQ(g_requests[10], 5);   // class 8
    EXPECT_EQ(g_requests[2], 0);
    EXPECT_EQ(g_requests[CTL_EDIT_PAINT_INDICATOR], 10);
    EXPECT_EQ(g_requests[CTL_EDIT_PAINT_SELECTION], 9);
}

TEST_F(CtlEditTest, SingleLineScrollsInStepsOf80) {
    const FrameId f = Edit(0, 100, 30);
    // Setting the text leaves the caret at its end, far past a field 100 wide, so the view has to
    // scroll.
    CtlEditSetText(f, std::u16string(200, u'm').c_str());
    Tick(16);
    const std::string dump = FrameSceneDump();
    // The text line of the edit starts a whole number of steps left of the field.
    Rect2f client;
    FrameGetClientRect(f, &client);
    const std::string prefix = std::to_string(f) + " 6 text ";
    const size_t at = dump.find(prefix);
    ASSERT_NE(at, std::string::npos) << dump;
    // The first number after the prefix is the left edge of the drawn text, which lies left of the
    // field once scrolled.
    const float x0 = std::stof(dump.substr(at + prefix.size()));
    const float steps = (client.x0 - x0) / 80;
    // Rules out no scrolling at all, since 0 is a whole number too and would pass the next check.
    EXPECT_GT(steps, 0.5f);
    EXPECT_NEAR(steps, roundf(steps), 0.02f);
    Key(f, kHome);
    Tick(16);
    const std::string back = FrameSceneDump();
    const size_t at2 = back.find(prefix);
    ASSERT_NE(at2, std::string::npos);
    EXPECT_NEAR(std::stof(back.substr(at2 + prefix.size())), client.x0, 0.5f);
}

int CapsWarningProc(const FrameMsgHdr *hdr, void *data, void *result) {
    // The edit asks its own classes for the warning's text, so this class on top can supply one.
    if (hdr->msgId == CTL_EDIT_MSG_GET_CAPS_WARNING)
        static_cast<CtlEditCapsWarning *>(result)->codedText = u"\x0101";
    return FrameDefProc(hdr, data, result);
}

TEST_F(CtlEditTest, CapsLockWarningFollowsTheLockState) {
    const FrameId f = Edit(CTL_EDIT_STYLE_PASSWORD);
    FrameAddClass(f, CapsWarningProc, 0);
    Tick(16);
    SDL_Event caps = {};
    caps.type = SDL_KEYDOWN;
    caps.key.keysym.scancode = SDL_SCANCODE_CAPSLOCK;
    caps.key.keysym.sym = SDLK_CAPSLOCK;
    OsInputFeedEvent(&caps);  // the lock goes on
    // The lock is already on when the focus arrives, and that is enough to show the warning
    // without a key being pressed.
    FrameSetFocus(f);
    EXPECT_NE(FrameGetChild(f, CTL_EDIT_CHILD_CAPS_WARNING), 0u);
    Char(f, u'a');  // typing fades it out
    // Twenty ticks give the fade time to run out, after which the child frame itself is gone, not
    // just invisible.
    for (int i = 0; i < 20; ++i)
        Tick(16);
    EXPECT_EQ(FrameGetChild(f, CTL_EDIT_CHILD_CAPS_WARNING), 0u);
    Key(f, 5);  // still on: back
    EXPECT_NE(FrameGetChild(f, CTL_EDIT_CHILD_CAPS_WARNING), 0u);
    // The lock changes on the press, so the key has to be released before a second press can turn
    // it off.
    caps.type = SDL_KEYUP;
    OsInputFeedEvent(&caps);
    caps.type = SDL_KEYDOWN;
    OsInputFeedEvent(&caps);  // off
    Key(f, 5);
    for (int i = 0; i < 20; ++i)
        Tick(16);
    EXPECT_EQ(FrameGetChild(f, CTL_EDIT_CHILD_CAPS_WARNING), 0u);
    // A plain edit never warns.
    const FrameId plain = Edit(0);
    FrameAddClass(plain, CapsWarningProc, 0);
    OsInputFeedEvent(&caps);
    FrameSetFocus(plain);
    EXPECT_EQ(FrameGetChild(plain, CTL_EDIT_CHILD_CAPS_WARNING), 0u);
}

TEST_F(CtlEditTest, MultiLineMovesByLineAndScrolls) {
    const FrameId f = Edit(CTL_EDIT_STYLE_MULTILINE, 300, 60);
    std::u16string text;
    // Twenty lines of 7 characters, feed included. The feed after the last one opens a further
    // empty line, so the lines count from 0 to 20, and 20 is the range's maximum.
    for (int i = 0; i < 20; ++i)
        text += u"line " + std::u16string(1, char16_t(u'a' + i)) + u"\n";
    CtlEditSetText(f, text.c_str());
    Tick(16);
    const FrameId bar = FrameGetChild(f, CTL_EDIT_CHILD_SCROLL);
    ASSERT_NE(bar, 0u);
    CtlScrollRange range;
    CtlScrollGetRange(bar, &range);
    EXPECT_EQ(range.max, 20);
    // Setting text in a multi-line edit leaves the caret at 0. Two steps right give 2, and Down
    // keeps that column in the next line: 7 + 2 = 9. End then stops before the feed, at 7 + 6 =
    // 13.
    Key(f, kRight);
    Key(f, kRight);
    Key(f, kDown);
    EXPECT_EQ(State(f), std::string(text.begin(), text.end()) + "|9|9");
    Key(f, kEnd);
    EXPECT_EQ(State(f).substr(State(f).size() - 6), "|13|13");
    Key(f, kEnd, kCtrl);
    Tick(16);
    i32 pos = -1;
    FrameSendMsg(bar, CTL_SCROLL_MSG_GET_POS, nullptr, &pos);
    EXPECT_GT(pos, 15);
    Notes();
    // In a multi-line edit Enter inserts a feed and still notifies, the change first. The text
    // grows by one.
    Key(f, kEnter);
    EXPECT_EQ(Notes(), (std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED, CTL_EDIT_NOTIFY_ENTER}));
    EXPECT_EQ(Text(f).size(), text.size() + 1);
    // Everything fits: range 0.
    CtlEditSetText(f, u"x");
    Tick(16);
    CtlScrollGetRange(bar, &range);
    EXPECT_EQ(range.max, 0);
}

// The lines a multi-line edit keeps from one edit to the next are those a fresh edit lays out for
// the same text: both draw the same scene, and moves by line land on the same character. Its
// text and caret follow a plain string model.
TEST_F(CtlEditTest, MultiLineKeepsItsLinesThroughRandomEdits) {
    const float x = 10, y = 10, w = 140, h = 650;   // narrow, so words wrap; tall, so every line shows
    const FrameId f = Edit(CTL_EDIT_STYLE_MULTILINE, w, h);
    // Words, spaces, feeds, an ideograph and characters a line may not begin or end with.
    const std::u16string alphabet = u"abcdefgh    \n(!\u4e2d.";
    // The standard fixes this generator's output for a given seed, and the plain remainders below
    // add nothing that varies between libraries, so a failing step number can be reproduced.
    std::mt19937 rng(11);
    std::u16string text;
    u32 caret = 0;
    auto caretOf = [](FrameId frame) {
        u32 at, selection;
        CtlEditGetSelectionForTest(frame, &at, &selection);
        return at;
    };
    for (int step = 0; step < 1500; ++step) {
        // Of 12 values, 0 to 6 type, 7 and 8 erase backward, 9 erases forward, 10 and 11 move.
        // Once the text reaches 250 characters, 0 to 6 fall through to the Backspace branch, so it
        // never grows beyond that.
        const u32 op = rng() % 12;
        if (op < 7 && text.size() < 250) {
            const char16_t c = alphabet[rng() % alphabet.size()];
            Char(f, c);
            text.insert(caret++, 1, c);
        } else if (op < 9) {
            Key(f, kBackspace);
            if (caret)
                text.erase(--caret, 1);
        } else if (op == 9) {
            Key(f, kDelete);
            if (caret < text.size())
                text.erase(caret, 1);
        } else {
            Key(f, op == 10 ? kLeft : kRight);
            // The model stops at both ends of the text, as the edit must.
            caret = op == 10 ? (caret ? caret - 1 : 0) : std::min<u32>(caret + 1, u32(text.size()));
        }
        Tick(16);
        ASSERT_TRUE(Text(f) == text) << "step " << step;
        ASSERT_EQ(caretOf(f), caret) << "step " << step;
        // The costly comparison with a fresh edit runs on every 25th step, 60 times in all; text
        // and caret are checked on each step.
        if (step % 25)
            continue;
        const FrameId fresh = Place(FrameCreate(m_parent, CTL_EDIT_STYLE_MULTILINE, 8, CtlEditProc, nullptr, nullptr),
                                    x, y, w, h);
        CtlEditSetText(fresh, text.c_str());
        // Setting the text left the caret at 0, so it is moved to the model's place before the two
        // scenes are compared.
        CtlEditSetSelection(fresh, caret, caret);
        Tick(16);
        ASSERT_EQ(FrameTestDumpLines(f), FrameTestDumpLines(fresh)) << "step " << step;
        const u32 key = std::vector<u32>{kUp, kDown, kHome, kEnd}[rng() % 4];
        Key(f, key);
        Key(fresh, key);
        // Where a move by line lands depends on the wrapping, which the string model knows nothing
        // of. Its caret is therefore taken from the edit, and the fresh edit confirms it.
        caret = caretOf(f);
        ASSERT_EQ(caret, caretOf(fresh)) << "step " << step << " key " << key;
        FrameDestroy(fresh);
        FrameIdFlushPending();
    }
}

}  // namespace

}  // namespace CtlEditTestNs
