// Server records through the party module's entries on a fresh party context: each record starts
// with a byte that picks one of the module's receive ids (in table order), followed by its fields
// at their wire widths (Fuzz/FuzzWorldRecords.h; missing bytes are 0). Strings may come
// unterminated and counts above their maxima, as no parser would pass them. The sends go nowhere.
// Nothing may crash, leak or assert, and no record may stop the connection.
#include <cstdint>

#include "Client/Main/ProgramModules.h"
#include "Client/Party/PartyMsg.h"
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
    const MsgRecvEntry *table = PartyMsgGetRecvTable(&count);
    fuzz::WorldRecordsRun(table, count, data, size, fuzz::WorldRecordAccepted);
    return 0;
}
