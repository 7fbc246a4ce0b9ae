// The preferences' neighbours a benchmark without the whole program gives them: the interface's
// mapping tables and the chat module's language rule, as the program's registration does.
#pragma once

#include "Client/Chat/Chat.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/Ui/Shared/UiShared.h"

inline void BenchRegisterPrefs() {
    static const PrefNeighbourProcs procs = {UiGetPrefMapping, ChatIsLanguageValid};
    PrefSetNeighbourProcs(&procs);
}
