// Server records through the item module's entries on a fresh item context: each record starts
// with a byte that picks one of the module's receive ids (in table order), followed by its record
// bytes in the layout the parser builds (missing bytes are 0). Counts may exceed their maxima and
// strings come unterminated, as no parser would pass them. Nothing may crash, leak or assert, no
// record may stop the connection, and after every record the links of the items, bags and
// inventories must agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Item/ItemBag.h"
#include "Client/Item/ItemMsg.h"
#include "Client/Main/ProgramModules.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgFormat.h"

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
    PropContext *previous = PropContextGet();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    unsigned count;
    const MsgRecvEntry *table = ItemMsgGetRecvTable(&count);
    std::vector<u32> record;
    while (size) {
        const MsgRecvEntry &entry = table[data[0] % count];
        ++data;
        --size;
        unsigned bytes = MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_LARGE);
        record.assign((bytes + 3) / 4, 0);
        record[0] = entry.cmds[0];
        size_t n = size < bytes - 4 ? size : bytes - 4;
        std::memcpy(record.data() + 1, data, n);
        data += n;
        size -= n;
        if (entry.dispatch(record.data(), nullptr) != 1)
            abort();
        if (!ItemBagCheckInvariants())
            abort();
    }
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
