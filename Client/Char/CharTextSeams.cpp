/*
 * Logs the queried player id and returns null for every player.
 */
#include "Client/Char/CharTextSeams.h"

#include "Base/Rtl/Log.h"

const char16_t *CharCliPlayerGetName(u32 playerId) {
    LogMsg(LOG_TYPE_DEBUG, "CharCliPlayerGetName(%u): not built yet", playerId);
    return nullptr;
}
