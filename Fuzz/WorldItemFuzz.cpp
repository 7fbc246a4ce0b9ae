// Server records through the item module's entries on a fresh item context: each record starts with
// a byte that picks one of the module's receive ids (in table order), followed by its fields at
// their wire widths (Fuzz/FuzzWorldRecords.h; missing bytes are 0). Counts may exceed their maxima
// and strings come unterminated, as no parser would pass them. Nothing may crash, leak or assert,
// no record may stop the connection, and after every record the links of the items, bags and
// inventories must agree.
#include <cstdint>

#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemMsg.h"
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
    const MsgRecvEntry *table = ItemMsgGetRecvTable(&count);
    fuzz::WorldRecordsRun(table, count, data, size, fuzz::WorldRecordAccepted,
                          [] { return ItemBagCheckInvariants() != 0; });
    return 0;
}
