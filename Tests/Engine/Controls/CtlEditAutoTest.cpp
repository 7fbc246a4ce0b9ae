/*
 * Drives the auto-complete edit with forwarded key messages and checks what a user would see: the
 * box's text, caret and selection, and the suggestions in its list. Box builds a focused control
 * from a block of zero-separated names; Type and Key then act on it, and State and Shown turn the
 * result into strings to compare. The fixture's hook collects notification codes in m_notes, which
 * Box empties last so that creation and focus leave nothing there. The tests cover completion,
 * arrow keys, replacing the set, clicks, the side the list opens on, and the show-all style.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Engine/Controls/CtlEditAuto.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace CtlEditAutoTestNs {

namespace {

constexpr u32 kBackspace = 18, kDown = 28, kUp = 31;

// Each UTF-16 unit is cut to a char, so this is only right for ASCII text, which is what these
// tests use.
std::string Narrow(const std::u16string &s) {
    return std::string(s.begin(), s.end());
}

class CtlEditAutoTest : public CtlTestHost {
protected:
    void SetUp() override {
        CtlTestHost::SetUp();
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            return 0;
        };
    }
    // A focused box at y over the parent, with the suggestions given as one block.
    FrameId Box(float y, const std::u16string &block, u32 styles = 0) {
        const FrameId f = Place(FrameCreate(m_parent, styles, 7, CtlEditAutoCompleteProc, nullptr, nullptr), 10, y, 200, 30);
        CtlEditAutoCompleteSetSuggestions(f, block.data(), u32(block.size()));
        Tick(16);
        FrameSetFocus(f);
        m_notes.clear();
        return f;
    }
    static void Type(FrameId f, const std::u16string &text) {
        for (char16_t c : text) {
            FrameMsgKey k = {c, 0, 0};
            FrameForwardMsg(f, FRAME_MSG_CHAR, &k, nullptr);
        }
    }
    static void Key(FrameId f, u32 key) {
        FrameMsgKey k = {key, 0, 0};
        FrameForwardMsg(f, FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    // "text|caret|selection end"
    static std::string State(FrameId f) {
        u32 caret, selection;
        CtlEditGetSelectionForTest(f, &caret, &selection);
        // One unit more than the length makes room for the terminator, which the resize below
        // drops again: "bean" is read through a buffer of 5.
        std::u16string t(CtlEditGetTextLength(f) + 1, u'\0');
        CtlEditGetText(f, u32(t.size()), t.data());
        t.resize(t.size() - 1);
        return Narrow(t) + "|" + std::to_string(caret) + "|" + std::to_string(selection);
    }
    static FrameId List(FrameId f) { return FrameGetChild(f, CTL_EDITAC_CHILD_LIST); }
    static std::vector<FrameId> Items(FrameId f) {
        std::vector<FrameId> out;
        // The items hang under the list's page frame, not under the list itself. They come back in
        // list order, hidden ones included.
        const FrameId page = CtlViewGetPageFrame(List(f));
        for (FrameId i = FrameGetRelative(page, FRAME_REL_FIRST_SIBLING, 0); i;
             i = FrameGetRelative(page, FRAME_REL_NEXT_SIBLING, i))
            out.push_back(i);
        return out;
    }
    static std::string Text(FrameId item) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(item, &text);
        return Narrow(text.Ptr());
    }
    // The shown suggestions in list order, the selected one in brackets.
    static std::vector<std::string> Shown(FrameId f) {
        std::vector<std::string> out;
        if (!List(f))
            return out;
        // Filtering hides items instead of destroying them, so Items can hold more than Shown:
        // with "b" typed, apple is still an item.
        for (FrameId i : Items(f))
            if (FrameIsShown(i))
                out.push_back(CtlTextSelectableIsSelected(i) ? "[" + Text(i) + "]" : Text(i));
        return out;
    }
    using Strings = std::vector<std::string>;
    std::vector<u32> m_notes;
};

TEST_F(CtlEditAutoTest, TypingCompletesTheFirstMatchAndDeletingOnlyFilters) {
    // The last name ends with the block, not with a zero.
    const FrameId f = Box(300, std::u16string(u"apple\0Banana\0bean", 17));
    EXPECT_EQ(List(f), 0u);
    Type(f, u"b");
    EXPECT_EQ(Shown(f), (Strings{"Banana", "bean"}));
    // The completed "anana" is selected, from 1 to the caret at 6, so the next character typed
    // overwrites it. The match ignores case, and the box takes the name's own spelling: B for the
    // typed b.
    EXPECT_EQ(State(f), "Banana|6|1");
    EXPECT_EQ(m_notes, (std::vector<u32>{CTL_EDIT_NOTIFY_CHANGED}));  // the parent still hears of it
    Type(f, u"e");  // replaces the completed part
    EXPECT_EQ(Shown(f), (Strings{"bean"}));
    EXPECT_EQ(State(f), "bean|4|2");
    Key(f, kBackspace);  // the completed part goes, nothing comes back
    EXPECT_EQ(State(f), "be|2|2");
    Key(f, kBackspace);
    EXPECT_EQ(State(f), "b|1|1");
    EXPECT_EQ(Shown(f), (Strings{"Banana", "bean"}));
    Type(f, u"x");
    EXPECT_EQ(Shown(f), Strings{});
    EXPECT_EQ(State(f), "bx|2|2");
    // Emptied without the show-all style: the list closes.
    Key(f, kBackspace);
    Key(f, kBackspace);
    EXPECT_EQ(List(f), 0u);
}

TEST_F(CtlEditAutoTest, ArrowsWalkTheShownSuggestionsAndRoundTheEnds) {
    const FrameId f = Box(300, std::u16string(u"apple\0Banana\0bean\0", 18));
    Type(f, u"b");
    // One walk, each step going on from the last. The typed text is a stop between the last name
    // and the first, so two matches make a ring of three.
    const struct {
        u32 key;
        const char *text;
        Strings shown;
    } steps[] = {
        {kDown, "Banana", {"[Banana]", "bean"}},
        {kDown, "bean", {"Banana", "[bean]"}},
        {kDown, "b", {"Banana", "bean"}},  // past the last: the typed text again
        {kUp, "bean", {"Banana", "[bean]"}},  // nothing selected: the last
        {kUp, "Banana", {"[Banana]", "bean"}},
        {kUp, "b", {"Banana", "bean"}},
    };
    for (const auto &step : steps) {
        Key(f, step.key);
        EXPECT_EQ(State(f).substr(0, State(f).find('|')), step.text);
        EXPECT_EQ(Shown(f), step.shown);
    }
}

TEST_F(CtlEditAutoTest, ReplacingTheSetKeepsUnchangedItemsAndListsDuplicatesOnce) {
    const FrameId f = Box(300, std::u16string(u"apple\0Banana\0bean\0", 18));
    Type(f, u"b");
    const std::vector<FrameId> before = Items(f);
    ASSERT_EQ(before.size(), 3u);
    // Another order, an empty name, and BEAN beside bean. The empty one is skipped and the two
    // spellings count as one, so the same three item frames must remain, in the same order.
    const std::u16string reordered(u"bean\0\0apple\0BEAN\0Banana\0", 24);
    CtlEditAutoCompleteSetSuggestions(f, reordered.data(), u32(reordered.size()));
    EXPECT_EQ(Items(f), before);
    EXPECT_EQ(Shown(f), (Strings{"Banana", "bean"}));
    // A new name while the list is open takes its sorted place when it matches the box's text; a
    // dropped one leaves.
    Key(f, kBackspace);
    // Against the set before, apple and Banana go, bean stays and bat is new.
    const std::u16string next(u"bean\0bat\0", 9);
    CtlEditAutoCompleteSetSuggestions(f, next.data(), u32(next.size()));
    EXPECT_EQ(Shown(f), (Strings{"bat", "bean"}));
    EXPECT_EQ(Items(f).size(), 2u);
    CtlEditAutoCompleteSetSuggestions(f, nullptr, 0);
    EXPECT_EQ(Items(f).size(), 0u);
}

TEST_F(CtlEditAutoTest, NamesShowAsGivenAndAClickTakesOne) {
    // Brackets and digits would be markup or parameters in a coded text.
    const FrameId f = Box(300, std::u16string(u"[Guild] Name 12\0%1 <b>x</b>\0", 29));
    Type(f, u"[");
    EXPECT_EQ(Shown(f), (Strings{"[Guild] Name 12"}));
    Key(f, kBackspace);
    Key(f, kBackspace);
    Type(f, u"%");
    EXPECT_EQ(State(f), "%1 <b>x</b>|11|1");
    // Items are sorted and % comes before [, so the first item is the one wanted, although the
    // guild name is still there, hidden.
    const FrameId item = Items(f)[0];
    FrameNotify(item, CTL_TEXTSEL_NOTIFY_CLICK, nullptr, nullptr);
    EXPECT_EQ(List(f), 0u);
    // A click leaves the caret at the end with nothing selected, unlike the 11|1 that completion
    // gave.
    EXPECT_EQ(State(f), "%1 <b>x</b>|11|11");
}

TEST_F(CtlEditAutoTest, ListOpensUpwardAtTheBottomOfTheScreen) {
    // y grows upward. At 300 there is room below, so the list's top edge meets the box's bottom
    // edge; at 2 there is not, so its bottom edge meets the box's top edge.
    for (float y : {300.0f, 2.0f}) {
        const FrameId f = Box(y, std::u16string(u"alpha\0beta\0", 11));
        Type(f, u"a");
        Tick(16);
        Rect2f box, list;
        FrameGetScreenRect(f, &box);
        FrameGetScreenRect(List(f), &list);
        SCOPED_TRACE(y);
        EXPECT_GT(list.y1 - list.y0, 0);
        if (y > 100) {
            EXPECT_FLOAT_EQ(list.y1, box.y0);
        } else {
            EXPECT_FLOAT_EQ(list.y0, box.y1);
        }
        EXPECT_FLOAT_EQ(list.x0, box.x0);
        EXPECT_FLOAT_EQ(list.x1, box.x1);
        FrameDestroy(f);
    }
}

TEST_F(CtlEditAutoTest, FocusOpensEveryNameWithShowAllAndLosingItCloses) {
    const FrameId f = Box(300, std::u16string(u"b\0a\0", 4), CTL_EDITAC_STYLE_SHOW_ALL);
    // The focus given in Box is enough to open the list. The names come sorted, although the block
    // has b first.
    EXPECT_EQ(Shown(f), (Strings{"a", "b"}));
    Type(f, u"a");
    Key(f, kBackspace);
    EXPECT_EQ(Shown(f), (Strings{"a", "b"}));  // an empty text keeps it open
    FrameSetFocus(0);
    EXPECT_EQ(List(f), 0u);
}

}  // namespace

}  // namespace CtlEditAutoTestNs
