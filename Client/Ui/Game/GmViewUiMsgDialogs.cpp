// The game view's UI messages that open dialogs and those of the chat, mission, party and guild
// clients (placeholders until they land).
#include "Client/Ui/Game/GmViewInt.h"

const GmViewUiHandler *GmViewUiHandlersDialogs(unsigned *count) {
    *count = 0;
    return nullptr;
}
