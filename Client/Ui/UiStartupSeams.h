// Stand-ins start-up runs until the pre-game screens land: they sign in with the start-up
// credentials and fetch the download manifests on the first entry.
#pragma once

#include "Client/Ui/UiStartup.h"

// With e-mail and password in the block: the login page's stand-in signs in, plays the block's
// character (else the first) and enters the game server it is given; the password is then
// forgotten. Starts the manifests' download when downloading is on.
void UiStartupSeamsStart(const LoginDefaults *block);
void UiStartupSeamsStop();
