// The world clients' harnesses share their input form: each record starts with a byte that picks
// one of the module's receive ids (in table order), followed by its record bytes in the layout the
// parser builds (missing bytes are 0). The records run through the table's dispatch on a fresh
// interactive context; `accept` says whether a dispatch result is allowed, `after` checks the
// module's invariants after each record. Either failing aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Net/Msg/MsgFormat.h"

namespace fuzz {

inline void WorldRecordsRun(const MsgRecvEntry *table, unsigned count, const uint8_t *data, size_t size,
                            bool (*accept)(uint32_t id, int result), bool (*after)() = nullptr) {
    PropContext *previous = PropContextGet();
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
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
        if (!accept(entry.cmds[0], entry.dispatch(record.data(), nullptr)))
            abort();
        if (after && !after())
            abort();
    }
    PropContextSet(previous);
    PropContextDestroy(context);
}

// Every world handler accepts its message.
inline bool WorldRecordAccepted(uint32_t, int result) {
    return result == 1;
}

}  // namespace fuzz
