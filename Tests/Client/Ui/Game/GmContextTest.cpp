// The in-game interface context: its values after a reset, the order in which it resets and ends
// the in-game windows' sub-contexts, and its misuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Ui/Game/GmContext.h"
#include "Client/Ui/UiSeam.h"

namespace gm_context_test {

// Checks the values and the window calls of the single global context through creation, reset and
// destruction. ExpectReset holds the starting values and runs on a new context and again after
// every field it reads was changed. UiSeamTakeCalls empties the record as it returns it, so each
// comparison sees only the calls since the last one.
void ExpectReset(const GmContext *context) {
    for (u32 selection : context->deckSelection)
        EXPECT_EQ(selection, 0u);
    EXPECT_EQ(context->heroCommanders.Count(), 0u);
    for (u32 slot : context->heroCommanderSlot)
        EXPECT_EQ(slot, 0u);
    EXPECT_EQ(context->worldMapZoom, 1.0f);
    EXPECT_EQ(context->value11, 11u);
    for (const TArray<u16> *list : {&context->battleGuideListA, &context->battleGuideListB}) {
        // Stops here on an empty list, before element 0 is read.
        ASSERT_EQ(list->Count(), 1u);
        EXPECT_EQ((*list)[0], 0u);
    }
    EXPECT_EQ(context->partySearchTab, 0u);
}

TEST(GmContext, StartsResetAndResetsTheWindowsInOrder) {
    UiSeamResetForTest();
    GmContext *context = new GmContext;
    EXPECT_EQ(GmContextGet(), context);
    ExpectReset(context);
    EXPECT_EQ(context->heroCommanders.Alloc(), 7u);
    // Making it touches no window: their contexts come after it.
    EXPECT_TRUE(UiSeamTakeCalls().empty());

    context->deckSelection[7] = 3;
    context->heroCommanders.Add(GmHeroCommander{{1, 2, 3}});
    context->heroCommanderSlot[6] = 9;
    context->worldMapZoom = 3.5f;
    context->value11 = 0;
    // The lists are spoiled in opposite ways, A to two entries and B to none; both must return to
    // a single 0.
    context->battleGuideListA.Add(4);
    context->battleGuideListB.SetCount(0);
    context->partySearchTab = 2;
    GmContextReset();
    ExpectReset(context);
    EXPECT_EQ(UiSeamTakeCalls(),
              (std::vector<std::string>{"AtnContextReset()", "GuildContextReset()", "GmHelpGuideReset()",
                                        "ObContextReset()", "GmPersonReset()", "GmCtlSkListContextReset()"}));

    GmContextDestroy();
    // Five calls against the reset's six: GmCtlSkList is reset but has no destroy call.
    EXPECT_EQ(UiSeamTakeCalls(),
              (std::vector<std::string>{"AtnContextDestroy()", "GuildContextDestroy()", "GmHelpGuideDestroy()",
                                        "ObContextDestroy()", "GmPersonDestroy()"}));
    EXPECT_EXIT(GmContextGet(), ::testing::ExitedWithCode(1), "s_context");
    EXPECT_EXIT(GmContextReset(), ::testing::ExitedWithCode(1), "s_context");
}

TEST(GmContext, ASecondContextIsFatal) {
    GmContext *context = new GmContext;
    // The exit happens in a child process, so the first context still lives here and needs its
    // destroy.
    EXPECT_EXIT(new GmContext, ::testing::ExitedWithCode(1), "!s_context");
    GmContextDestroy();
    EXPECT_NE(context, nullptr);
    UiSeamResetForTest();
}

}  // namespace gm_context_test
