#include "Client/Main/MainAlert.h"

#include <SDL.h>
#include <stdio.h>
#include <stdlib.h>

#include "Base/Rtl/Log.h"

BOOL MainDisplayPresent() {
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void MainShowError(const char *text) {
    LogMsg(LOG_TYPE_ERROR, "%s", text);
    if (MainDisplayPresent() && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Veyrmont", text, nullptr) == 0)
        return;
    fprintf(stderr, "Veyrmont: %s\n", text);
}
