#include "Client/Ui/UiScreen.h"

namespace {
// Read on the interactive thread only, filled at registration.
UiScreenTable s_screenTable;
}  // namespace

const UiScreenTable *UiScreenTableGet() {
    return &s_screenTable;
}

void UiScreenTableSet(const UiScreenTable *table) {
    ASSERT(table);
    s_screenTable = *table;
}
