// What start-up's own files share: the device steps and the stand-ins start-up runs until the
// screens that take them over land.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Client/Ui/UiStartup.h"
#include "Engine/Gr/GrDevice.h"

// The device in the preferred display mode, else the first fallback that validates; null when
// none does (no handle is left open then).
HGrDevice UiDeviceCreate(const LoginDefaults *block);
// FALSE when the card is warned about and the player declines, or its settings then fail.
BOOL UiDeviceCheckCard(HGrDevice device);
void UiDeviceOnDriverError(const EventHdr *hdr, const void *payload);
