// The world clients' harnesses share their input form: each record starts with a byte that picks
// one of the module's receive ids (in table order), followed by its fields in the record's order,
// each at its wire width (missing bytes are 0). The records run through the table's dispatch on a
// fresh interactive context; `accept` says whether a dispatch result is allowed, `after` checks
// the module's invariants after each record. Either failing aborts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Net/Msg/MsgFormat.h"

namespace fuzz {

// One record of entry from the input. Integers take their 1, 2 or 4 wire bytes, array counts 2
// and group counts 1, so no slot holds a value the wire could not carry; floats, blobs, strings
// and arrays take their record bytes (strings may stay unterminated and counts exceed their
// maxima, which the record readers cut). A group's fields are read for every repetition the
// record has room for. Returns the input bytes used.
inline size_t WorldRecordBuild(const MsgRecvEntry &entry, unsigned limit, const uint8_t *data, size_t size,
                               std::vector<u32> *record) {
    unsigned bytes = MsgFormatValidate(entry.cmds, entry.count, limit);
    record->assign((bytes + 3) / 4, 0);
    (*record)[0] = entry.cmds[0];
    u8 *out = (u8 *)record->data();
    size_t used = 0;
    unsigned pos = 4;
    auto take = [&](unsigned wire, unsigned slot) {
        size_t n = size - used < wire ? size - used : wire;
        std::memcpy(out + pos, data + used, n);
        used += n;
        pos += slot;
    };
    unsigned group = 0, reps = 1;
    for (unsigned i = 1; i < entry.count; ++i) {
        MsgField word = entry.cmds[i];
        unsigned type = MSG_FIELD_TYPE_GET(word), count = MSG_FIELD_COUNT_GET(word);
        if (MsgFieldIsInt(type)) {
            take(count, 4);
        } else if (type == MSG_FIELD_ARRAY_COUNT) {
            take(2, 4);
        } else if (type == MSG_FIELD_STRUCT_COUNT) {
            take(1, 4);
            group = i + 1;
            reps = count;
        } else {
            unsigned n = MsgFormatRecordBytes(entry.cmds, i, i + 1);
            take(n, n);
        }
        if (i + 1 == entry.count && group && --reps)
            i = group - 1;
    }
    return used;
}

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
        size_t n = WorldRecordBuild(entry, MSG_FIELD_LIMIT_LARGE, data, size, &record);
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
