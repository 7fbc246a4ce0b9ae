// Server records through the guild module's entries: each record starts with a byte that picks one
// of the module's receive ids (in table order), followed by its fields at their wire widths
// (Fuzz/FuzzWorldRecords.h; missing bytes are 0). Strings may come unterminated and ranks, kinds
// and guild ids anything, as no parser would pass them. The sends go nowhere. Nothing may crash,
// leak or assert, and no record may stop the connection.
#include <cstdint>

#include "Client/Guild/GuildMsg.h"
#include "Client/Main/ProgramModules.h"
#include "Client/World/World.h"
#include "Fuzz/FuzzWorldRecords.h"

namespace {

void NoSend(const void *, unsigned, void *) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        WorldSendSinkSet(NoSend, nullptr);
        return true;
    }();
    (void)s_init;
    if (size > 1 << 16)
        return 0;
    unsigned count;
    const MsgRecvEntry *table = GuildMsgGetRecvTable(&count);
    fuzz::WorldRecordsRun(table, count, data, size, fuzz::WorldRecordAccepted);
    return 0;
}
