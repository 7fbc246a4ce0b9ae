// The world-state clients' record reader and writer, and the dispatch that holds every server
// message to its module's bounds before the handler sees it.
#include "Client/World/WorldMsg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Client/World/World.h"
#include "Net/Msg/MsgFormat.h"

namespace {

// Record bytes of one field; an array's are its count's maximum.
unsigned FieldBytes(const MsgField *cmds, unsigned i) {
    // MsgFormatRecordBytes takes a half-open range of format words, so i to i + 1 measures field i
    // alone.
    return MsgFormatRecordBytes(cmds, i, i + 1);
}

}  // namespace

// Adds up the sizes of the fields before the wanted one, then steps over whole repetitions if a
// group count precedes it. A group runs to the end of the format. With five words, 4-byte fields
// and the group count at field 2, field 4 in repetition 1 lies at 4 + 3 * 4 + 1 * 8 = 24. On
// FALSE, place is left unwritten.
BOOL WorldMsgFieldLocate(const MsgField *cmds, unsigned count, unsigned field, unsigned rep,
                         WorldMsgFieldPlace *place) {
    if (!field || field >= count)
        return FALSE;
    // The message id fills the first four bytes; it is word 0 of the format, hence no field 0.
    unsigned offset = 4;
    unsigned group = 0;
    for (unsigned i = 1; i < field; ++i) {
        if (MSG_FIELD_TYPE_GET(cmds[i]) == MSG_FIELD_STRUCT_COUNT)
            group = i;
        offset += FieldBytes(cmds, i);
    }
    if (group) {
        // The limit is the format's maximum, not the count in the record, so callers walking
        // repetitions stop at Reps().
        if (rep >= MSG_FIELD_COUNT_GET(cmds[group]))
            return FALSE;
        offset += rep * MsgFormatRecordBytes(cmds, group + 1, count);
    } else if (rep) {
        return FALSE;
    }
    place->offset = offset;
    place->word = cmds[field];
    return TRUE;
}

// ---- reader ---------------------------------------------------------------------------------------
WorldMsgReader::WorldMsgReader(const void *record, const MsgField *cmds, unsigned count)
    : m_record((const u8 *)record), m_cmds(cmds), m_count(count) {}

u32 WorldMsgReader::Id() const {
    u32 id;
    std::memcpy(&id, m_record, 4);
    return id;
}

MsgField WorldMsgReader::Word(unsigned field) const {
    ASSERT(field && field < m_count);
    return m_cmds[field];
}

u32 WorldMsgReader::U32Part(unsigned field, unsigned part) const {
    u32 value;
    // The size asked for reaches to the end of the part, so part 2 of an 8-byte field asks for 12
    // bytes and asserts. memcpy puts no alignment demand on the record.
    std::memcpy(&value, m_record + Offset(field, 0, 4 * (part + 1)) + 4 * part, 4);
    return value;
}

unsigned WorldMsgReader::Offset(unsigned field, unsigned rep, unsigned bytes) const {
    WorldMsgFieldPlace place;
    ASSERT(WorldMsgFieldLocate(m_cmds, m_count, field, rep, &place));
    ASSERT(bytes <= FieldBytes(m_cmds, field));
    return place.offset;
}

u32 WorldMsgReader::U32(unsigned field, unsigned rep) const {
    u32 value;
    std::memcpy(&value, m_record + Offset(field, rep, 4), 4);
    return value;
}

float WorldMsgReader::Float(unsigned field, unsigned part, unsigned rep) const {
    float value;
    std::memcpy(&value, m_record + Offset(field, rep, 4 * (part + 1)) + 4 * part, 4);
    return value;
}

unsigned WorldMsgReader::Count(unsigned countField) const {
    ASSERT(MSG_FIELD_TYPE_GET(m_cmds[countField]) == MSG_FIELD_ARRAY_COUNT);
    // The count comes from the sender; cutting it keeps a loop up to Count() within what Element
    // accepts.
    return std::min(U32(countField), MSG_FIELD_COUNT_GET(m_cmds[countField]));
}

u32 WorldMsgReader::Element(unsigned countField, unsigned i) const {
    MsgField word = m_cmds[countField];
    ASSERT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_ARRAY_COUNT);
    // Tests the format's maximum only; an index at or past Count() would read an element the
    // sender did not count.
    ASSERT(i < MSG_FIELD_COUNT_GET(word));
    // For an array count, the index bits hold the power of two of the element size: 0 is one byte,
    // 1 is two, 2 is four.
    unsigned size = 1u << MSG_FIELD_INDEX_GET(word);
    const u8 *at = m_record + Offset(countField + 1, 0, 0) + i * size;
    u32 value = 0;
    if (size == 1)
        value = *at;
    else if (size == 2) {
        u16 v;
        std::memcpy(&v, at, 2);
        value = v;
    } else
        std::memcpy(&value, at, 4);
    return value;
}

unsigned WorldMsgReader::Reps(unsigned field) const {
    ASSERT(field && field < m_count);
    unsigned group = 0;
    // Stops before field itself, so a group's own count field yields 1, as WorldMsgFieldLocate
    // places it outside the group.
    for (unsigned i = 1; i < field; ++i)
        if (MSG_FIELD_TYPE_GET(m_cmds[i]) == MSG_FIELD_STRUCT_COUNT)
            group = i;
    return group ? std::min(U32(group), MSG_FIELD_COUNT_GET(m_cmds[group])) : 1;
}

void WorldMsgReader::String(unsigned field, char16_t *out, unsigned outUnits, unsigned rep) const {
    ASSERT(MSG_FIELD_TYPE_GET(m_cmds[field]) == MSG_FIELD_STRING);
    ASSERT(outUnits);
    const u8 *at = m_record + Offset(field, rep, 0);
    // One unit of out is kept for the terminator: with outUnits 8 and a 20-unit field, at most 7
    // are copied.
    unsigned units = std::min(MSG_FIELD_COUNT_GET(m_cmds[field]), outUnits - 1);
    unsigned n = 0;
    for (; n < units; ++n) {
        std::memcpy(&out[n], at + 2 * n, 2);
        if (!out[n])
            return;
    }
    // Reached when no terminator turned up within the units copied, because the text was cut or
    // fills its field.
    out[n] = 0;
}

// ---- writer ---------------------------------------------------------------------------------------
WorldMsgWriter::WorldMsgWriter(const MsgSendEntry *entry) : m_entry(entry), m_record{} {
    ASSERT(m_entry);
    // The size is fixed here from the format and no setter changes it, so a short array leaves
    // Bytes() the same.
    m_bytes = MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_SMALL);
    ASSERT(m_bytes <= sizeof(m_record));
    m_record[0] = m_entry->cmds[0];
}

unsigned WorldMsgWriter::Offset(unsigned field, unsigned bytes) const {
    WorldMsgFieldPlace place;
    // The repetition is fixed at 0, so the setters reach only the first one of a group.
    ASSERT(WorldMsgFieldLocate(m_entry->cmds, m_entry->count, field, 0, &place));
    ASSERT(bytes <= FieldBytes(m_entry->cmds, field));
    return place.offset;
}

void WorldMsgWriter::Set(unsigned field, u32 value) {
    std::memcpy((u8 *)m_record + Offset(field, 4), &value, 4);
}

void WorldMsgWriter::SetFloat(unsigned field, unsigned part, float value) {
    std::memcpy((u8 *)m_record + Offset(field, 4 * (part + 1)) + 4 * part, &value, 4);
}

BOOL WorldMsgWriter::SetString(unsigned field, const char16_t *text) {
    MsgField word = m_entry->cmds[field];
    ASSERT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_STRING);
    unsigned max = MSG_FIELD_COUNT_GET(word);
    unsigned n = 0;
    while (text[n]) {
        // The maximum includes the terminator: a 20-unit field takes 19 units, and the twentieth
        // is refused before anything is copied.
        if (++n >= max)
            return FALSE;
    }
    // The terminator is not copied; it comes from the zeros the constructor put in the record,
    // which holds for a field written once.
    std::memcpy((u8 *)m_record + Offset(field, 0), text, n * sizeof(char16_t));
    return TRUE;
}

unsigned WorldMsgWriter::ArrayMax(unsigned countField) const {
    MsgField word = m_entry->cmds[countField];
    ASSERT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_ARRAY_COUNT);
    return MSG_FIELD_COUNT_GET(word);
}

void WorldMsgWriter::SetArray(unsigned countField, unsigned n, const u32 *values) {
    ASSERT(n <= ArrayMax(countField));
    // Elements are copied as they lie in memory, so the format must declare four-byte ones;
    // SetBytes likewise requires one-byte ones.
    ASSERT(MSG_FIELD_INDEX_GET(m_entry->cmds[countField]) == 2);
    Set(countField, n);
    // With n 0 the pointer is never used and may be null.
    if (n)
        std::memcpy((u8 *)m_record + Offset(countField + 1, 0), values, n * 4);
}

void WorldMsgWriter::SetBytes(unsigned countField, unsigned n, const u8 *bytes) {
    ASSERT(n <= ArrayMax(countField));
    ASSERT(MSG_FIELD_INDEX_GET(m_entry->cmds[countField]) == 0);
    Set(countField, n);
    if (n)
        std::memcpy((u8 *)m_record + Offset(countField + 1, 0), bytes, n);
}

// ---- the validating dispatch ------------------------------------------------------------------------
const char *WorldMsgCheck(std::span<const WorldMsgBound> bounds, const WorldMsgReader &r) {
    u32 id = r.Id();
    for (const WorldMsgBound &bound : bounds) {
        if (bound.msgId != id)
            continue;
        unsigned type = MSG_FIELD_TYPE_GET(r.Word(bound.field));
        // A group with no repetitions in the record has nothing to check and passes.
        for (unsigned rep = 0, reps = r.Reps(bound.field); rep < reps; ++rep) {
            switch (bound.kind) {
                // The limit itself is refused: 877 lets 876 through but not 877. One value is read
                // per repetition, so this does not walk an array's elements.
                case WORLD_BOUND_BELOW:
                    if (r.U32(bound.field, rep) >= bound.limit)
                        return bound.why;
                    break;
                case WORLD_BOUND_FILE:
                    if (!WorldMsgFileIdOk(r.U32(bound.field, rep)))
                        return bound.why;
                    break;
                case WORLD_BOUND_FINITE: {
                    // A field of another type is read as a single float.
                    unsigned parts = type == MSG_FIELD_FLOAT3 ? 3 : type == MSG_FIELD_FLOAT2 ? 2 : 1;
                    for (unsigned part = 0; part < parts; ++part)
                        if (!std::isfinite(r.Float(bound.field, part, rep)))
                            return bound.why;
                    break;
                }
            }
        }
    }
    return nullptr;
}

int WorldMsgDispatch(const WorldMsgModule &module, const void *msg) {
    u32 id;
    std::memcpy(&id, msg, 4);
    // Word 0 of each receive format is its message id, so the match also gives the layout the
    // reader needs.
    auto entry = std::find_if(module.recv.begin(), module.recv.end(),
                              [id](const MsgRecvEntry &e) { return e.cmds[0] == id; });
    // The connection dispatched by this table, so the module has the id.
    ASSERT(entry != module.recv.end());
    WorldMsgReader r(msg, entry->cmds, entry->count);
    // The whole table is checked before the handler runs, so a refused record cannot leave a
    // change half made.
    if (const char *why = WorldMsgCheck(module.bounds, r)) {
        WorldDrop(id, why);
        return 1;
    }
    module.handle(r);
    return 1;
}
