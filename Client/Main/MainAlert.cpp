#include "Client/Main/MainAlert.h"

#include <stdlib.h>

#include "Client/Download/DnSeams.h"

BOOL MainDisplayPresent() {
    const char *x = getenv("DISPLAY");
    const char *w = getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void MainShowError(const char *text) {
    DnErrorShow(text);
}
