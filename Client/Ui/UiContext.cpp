/*
 * Keeps the single interface context and ties the district counts and the screens' contexts to its
 * life. Creation must come before UiContextGet or UiContextSetAccount. The screen table supplies
 * optional hooks, each tested for null before use; only the in-game context they build is stored
 * in the record, to be handed back to the reset and destroy hooks.
 */
#include "Client/Ui/UiContext.h"

#include <string.h>

#include "Base/Rtl/Time.h"
#include "Client/Ui/Shared/UiShared.h"
#include "Client/Ui/UiScreen.h"

namespace {

UiContext *s_context;

}  // namespace

void UiContextCreate() {
    ASSERT(!s_context);
    // The braces zero the record, so the first non-zero account key counts as a change.
    s_context = new UiContext{};
    s_context->playStartMinutes = s_context->lastPlayTimeNoticeMinutes = TimeGetMinutes();
    UiDistrictCountsCreate();
    const UiScreenTable *table = UiScreenTableGet();
    if (table->gmContextCreate)
        s_context->game = table->gmContextCreate();
    for (void (*create)() : {table->atnContextCreate, table->guildContextCreate, table->obContextCreate,
                             table->gmHelpGuideCreate})
        if (create)
            create();
}

void UiContextDestroy() {
    if (!s_context)
        return;
    UiDistrictCountsDestroy();
    const UiScreenTable *table = UiScreenTableGet();
    // Must precede the delete, since the record holds the pointer.
    if (s_context->game && table->gmContextDestroy)
        table->gmContextDestroy(s_context->game);
    delete s_context;
    s_context = nullptr;
}

UiContext *UiContextGet() {
    ASSERT(s_context);
    return s_context;
}

BOOL UiContextExists() {
    return s_context != nullptr;
}

void UiContextSetAccount(const u32 key[4]) {
    UiContext *context = UiContextGet();
    if (!memcmp(context->accountKey, key, sizeof(context->accountKey)))
        return;
    UiDistrictCountsReset();
    const UiScreenTable *table = UiScreenTableGet();
    if (context->game && table->gmContextReset)
        table->gmContextReset(context->game);
    memcpy(context->accountKey, key, sizeof(context->accountKey));
    context->playStartMinutes = context->lastPlayTimeNoticeMinutes = TimeGetMinutes();
}
