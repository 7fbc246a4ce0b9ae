// Server records through the character module's dispatch on a fresh character context: each
// record starts with a byte that picks one of the module's receive ids (in table order), followed
// by its fields at their wire widths (Fuzz/FuzzWorldRecords.h; missing bytes are 0). Strings may
// come unterminated and counts above their maxima, as no parser would pass them. Nothing may crash,
// leak or assert, and no record may stop the connection.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Pref/Pref.h"
#include "Fuzz/FuzzWorldRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        // As the program does before it connects: the character preference record loads into them.
        PrefInitialize();
        return true;
    }();
    (void)s_init;
    if (size > 1 << 16)
        return 0;
    PropContext *previous = PropContextGet();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    unsigned count;
    const MsgRecvEntry *table = CharMsgGetRecvTable(&count);
    std::vector<u32> record;
    while (size) {
        const MsgRecvEntry &entry = table[data[0] % count];
        ++data;
        --size;
        size_t n = fuzz::WorldRecordBuild(entry, MSG_FIELD_LIMIT_SMALL, data, size, &record);
        data += n;
        size -= n;
        if (CharMsgDispatch(record.data(), nullptr) != 1)
            abort();
    }
    PropContextSet(previous);
    PropContextDestroy(context);
    return 0;
}
