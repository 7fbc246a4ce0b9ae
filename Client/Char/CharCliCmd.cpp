// The character client's commands: what the player's input and the windows ask of the server.
// Each checks its guard, may stop the controlled character's walk, and sends one message.
#include "Base/Rtl/Log.h"
#include "Client/Char/CharCli.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharMsgSend.h"

void CharCliSendPrefBlock(unsigned bytes, const void *data) {
    if (!CharCliGetContext() || !CharCliGetContext()->playerControlledChar)
        return;
    if (bytes > CHAR_PREFERENCE_BYTES) {
        LogMsg(LOG_TYPE_ERROR, "Character preferences not sent: %u bytes is too large", bytes);
        return;
    }
    CharMsgSendPrefBlock(bytes, data);
}
