#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Map/Services/MapProcs.h"
#include "Tests/TestSupport.h"
#include "Tests/PropFixture.h"

// Fake modules that record the order their callbacks run in.
static std::vector<int> s_calls;
static int s_state[PROP_SLOTS];

template <unsigned Slot>
static void *FakeCreate() {
    s_calls.push_back((int)Slot);
    return &s_state[Slot];
}
template <unsigned Slot>
static void FakeDestroy(void *state) {
    EXPECT_EQ(state, &s_state[Slot]);
    s_calls.push_back(-(int)Slot - 1);
}

static void *SeesLowerSlotCreate() {
    // Runs with the new context current: the slot below is already filled.
    EXPECT_EQ(PropGetSlot(0), &s_state[0]);
    EXPECT_FALSE(PropIsDefault());
    s_calls.push_back(7);
    return &s_state[7];
}

TEST_F(PropContextTest, CallbacksRunUpwardOnCreateAndDownwardOnDestroy) {
    ResetRegistration();
    s_calls.clear();
    PropRegisterCreate(0, FakeCreate<0>);
    PropRegisterDestroy(0, FakeDestroy<0>);
    PropRegisterCreate(7, SeesLowerSlotCreate);
    PropRegisterDestroy(7, FakeDestroy<7>);
    PropRegisterCreate(23, FakeCreate<23>);
    PropRegisterDestroy(23, FakeDestroy<23>);
    PropRegisterDestroy(8, FakeDestroy<8>);  // destroy only, never filled

    PropContext *before = PropContextGet();
    PropContext *context = PropContextCreate(0);
    EXPECT_EQ(PropContextGet(), before);
    EXPECT_EQ(context->slots[7], &s_state[7]);
    EXPECT_EQ(context->slots[8], nullptr);
    PropContextDestroy(context);
    EXPECT_EQ(PropContextGet(), before);
    EXPECT_EQ(s_calls, (std::vector<int>{0, 7, 23, -24, -8, -1}));
}

TEST_F(PropContextTest, NoCreateFlagLeavesSlotsEmpty) {
    ResetRegistration();
    s_calls.clear();
    PropRegisterCreate(0, FakeCreate<0>);
    PropRegisterDestroy(0, FakeDestroy<0>);
    PropRegisterCreate(3, FakeCreate<3>);
    PropRegisterDestroy(3, FakeDestroy<3>);

    PropContext *context = PropContextCreate(PROP_CONTEXT_NO_CREATE);
    for (void *slot : context->slots)
        EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(s_calls.empty());

    PropContextSet(context);
    EXPECT_FALSE(PropIsInteractive());
    PropSetSlot(3, &s_state[3]);
    // Destroying the current context leaves the thread on the default one.
    PropContextDestroy(context);
    EXPECT_TRUE(PropIsDefault());
    EXPECT_EQ(s_calls, (std::vector<int>{-4}));
}

TEST_F(PropContextTest, InteractiveFlagAndDefaultContext) {
    EXPECT_TRUE(PropIsInteractive());  // the fixture's context
    PropContext *previous = PropContextGet();
    PropContextSet(nullptr);
    EXPECT_TRUE(PropIsDefault());
    EXPECT_TRUE(PropIsInteractive());
    PropContextSet(previous);

    CTestPropContext background(0);
    EXPECT_FALSE(PropIsInteractive());
    EXPECT_EQ(PropGetSlot(PROP_SLOT_MAP), nullptr);
    PropSetSlot(PROP_SLOT_MAP, &s_state[5]);
    EXPECT_EQ(background.Get()->slots[PROP_SLOT_MAP], &s_state[5]);
    PropSetSlot(PROP_SLOT_MAP, nullptr);
}

// Start-up's explicit list fills every slot whose module is built so far.
TEST_F(PropContextTest, EveryModuleIsRegistered) {
    ResetRegistration();
    ProgramRegisterModules();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    const unsigned registered[] = {PROP_SLOT_RANDOM, PROP_SLOT_TIME, PROP_SLOT_AGENT, PROP_SLOT_EVENT, PROP_SLOT_FRAME,
                                    PROP_SLOT_MSG, PROP_SLOT_TEXT, PROP_SLOT_FILECLI, PROP_SLOT_CHAR,
                                    PROP_SLOT_CINEMATIC, PROP_SLOT_ACCOUNT, PROP_SLOT_ITEM, PROP_SLOT_MISSION,
                                    PROP_SLOT_GADGET, PROP_SLOT_PARTY, PROP_SLOT_GUILD, PROP_SLOT_TRADE};
    for (unsigned slot : registered)
        EXPECT_NE(context->slots[slot], nullptr) << "slot " << slot;
    PropContextDestroy(context);
}

// A map left in its slot is freed with the context.
TEST_F(PropContextTest, TheMapSlotFreesAMapLeftInIt) {
    ResetRegistration();
    ProgramRegisterModules();
    CTestLog log;
    {
        CTestPropContext context;
        MapCreate(u"(null)", 0, nullptr, nullptr);
        ModelSetTextureVariant(3);
        ASSERT_NE(context.Get()->slots[PROP_SLOT_MAP], nullptr);
        // Element modules reach the map through the procedures it registered.
        float rect[4];
        EXPECT_EQ(MsMapGetRect(rect)[2], 3072.0f);
        MapSetMissionId(9);
        EXPECT_EQ(MsMapGetMissionId(), 9u);
        log.Take();
    }
    // Freeing a map resets the models' texture variant.
    EXPECT_EQ(ModelGetTextureVariant(), 0u);
}

static void ReportDestroy(void *) {
    fputs("default slot torn down\n", stderr);
}

TEST(PropContextDeathTest, ExitTearsDownTheDefaultContext) {
    // Exit on the default context runs its destroy callbacks.
    EXPECT_EXIT(
        {
            PropRegisterDestroy(PROP_SLOT_MAP, ReportDestroy);
            PropSetSlot(PROP_SLOT_MAP, &s_state[5]);
            exit(0);
        },
        ::testing::ExitedWithCode(0), "default slot torn down");
    // Exit while a context of one's own is still current is a fault.
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(0));
            exit(0);
        },
        ::testing::ExitedWithCode(1), "context == &s_defaultContext");
}
