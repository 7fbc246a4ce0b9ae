/*
 * Passes the display check and the error text straight to the download layer.
 */
#include "Client/Main/MainAlert.h"

#include "Client/Download/DnSeams.h"

BOOL MainDisplayPresent() {
    return DnDisplayPresent();
}

void MainShowError(const char *text) {
    DnErrorShow(text);
}
