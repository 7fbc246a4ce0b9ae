// Stand-ins start-up runs until the pre-game screens land: they fetch the download manifests on
// the first entry.
#pragma once

#include "Client/Ui/UiStartup.h"

// Starts the manifests' download when downloading is on.
void UiStartupSeamsStart();
void UiStartupSeamsStop();
