#include "Client/Ui/Game/GmRegister.h"

#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiScreen.h"

void GmRegister() {
    UiScreenTable table = *UiScreenTableGet();
    // context and entry points

    // the view
    table.gmViewProc = GmViewProc;

    UiScreenTableSet(&table);
}
