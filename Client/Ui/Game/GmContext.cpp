/*
 * Holds the one in-game UI context behind a file-level pointer that the constructor sets and the
 * destructor clears. Construction and reset share one routine for the record's starting values.
 * Reset and destroy run the windows' sub-contexts first, while GmContextGet still answers with the
 * record.
 */
#include "Client/Ui/Game/GmContext.h"

#include <string.h>

#include <initializer_list>

#include "Client/Ui/Game/GmServicesNotYet.h"

namespace {

GmContext *s_context;

void ResetRecord(GmContext *context) {
    memset(context->deckSelection, 0, sizeof(context->deckSelection));
    context->heroCommanders.SetCount(0);
    memset(context->heroCommanderSlot, 0, sizeof(context->heroCommanderSlot));
    context->heroLockedTargets.clear();
    context->worldMapZoom = 1.0f;
    context->value11 = 11;
    // Each guide list restarts with a single 0 entry, so neither is empty after a reset.
    for (TArray<u16> *list : {&context->battleGuideListA, &context->battleGuideListB}) {
        list->SetCount(0);
        list->Add(0);
    }
    context->partySearchTab = 0;
}

}  // namespace

// Only the record is reset here: the windows' sub-contexts are made after this one.
GmContext::GmContext() {
    ASSERT(!s_context);
    // Grow steps come before the reset, which already adds an entry to both guide lists.
    heroCommanders.SetGrowStep(21);
    heroCommanders.SetAlloc(7, 0);
    battleGuideListA.SetGrowStep(128);
    battleGuideListB.SetGrowStep(128);
    ResetRecord(this);
    s_context = this;
}

GmContext::~GmContext() {
    if (s_context == this)
        s_context = nullptr;
}

GmContext *GmContextGet() {
    ASSERT(s_context);
    return s_context;
}

void GmContextReset() {
    ASSERT(s_context);
    AtnContextReset();
    GuildContextReset();
    GmHelpGuideReset();
    ObContextReset();
    GmPersonReset();
    GmCtlSkListContextReset();
    ResetRecord(s_context);
}

void GmContextDestroy() {
    ASSERT(s_context);
    AtnContextDestroy();
    GuildContextDestroy();
    GmHelpGuideDestroy();
    ObContextDestroy();
    GmPersonDestroy();
    delete s_context;
    s_context = nullptr;
}
