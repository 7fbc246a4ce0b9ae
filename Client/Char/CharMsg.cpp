// The character module's tables, built from the rows of CharMsgRows.h, and the record reader and
// writer. Every dispatch goes through CharMsgDispatch (CharMsgRecv.cpp).
#include "Client/Char/CharMsg.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharMsgRows.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;

// One static format array per row, named by direction and id.
#define CHAR_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
#define CHAR_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
CHAR_MSG_ROWS
#undef CHAR_C2S
#undef CHAR_S2C

#define CHAR_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define CHAR_S2C(id, ...)
const MsgSendEntry s_send[] = {CHAR_MSG_ROWS};
#undef CHAR_C2S
#undef CHAR_S2C

#define CHAR_C2S(id, ...)
#define CHAR_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), CharMsgDispatch},
const MsgRecvEntry s_recv[] = {CHAR_MSG_ROWS};
#undef CHAR_C2S
#undef CHAR_S2C

static_assert(std::size(s_send) == CHAR_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == CHAR_MSG_RECV_COUNT);

// Record bytes of one field; an array's are its count's maximum.
unsigned FieldBytes(const MsgField *cmds, unsigned i) {
    return MsgFormatRecordBytes(cmds, i, i + 1);
}

}  // namespace

void CharMsgRegister() {
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= CHAR_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *CharMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *CharMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

const MsgSendEntry *CharMsgFindSend(u32 id) {
    for (const MsgSendEntry &entry : s_send)
        if (entry.cmds[0] == id)
            return &entry;
    return nullptr;
}

const MsgRecvEntry *CharMsgFindRecv(u32 id) {
    // The receive rows are in id order.
    const MsgRecvEntry *it = std::lower_bound(std::begin(s_recv), std::end(s_recv), id,
                                              [](const MsgRecvEntry &e, u32 v) { return e.cmds[0] < v; });
    return it != std::end(s_recv) && it->cmds[0] == id ? it : nullptr;
}

BOOL CharMsgFieldLocate(const MsgField *cmds, unsigned count, unsigned field, unsigned rep,
                        CharMsgFieldPlace *place) {
    if (!field || field >= count)
        return FALSE;
    unsigned offset = 4;
    unsigned group = 0;
    for (unsigned i = 1; i < field; ++i) {
        if (MSG_FIELD_TYPE_GET(cmds[i]) == MSG_FIELD_STRUCT_COUNT)
            group = i;
        offset += FieldBytes(cmds, i);
    }
    if (group) {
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
CharMsgReader::CharMsgReader(const void *record, const MsgField *cmds, unsigned count)
    : m_record((const u8 *)record), m_cmds(cmds), m_count(count) {}

u32 CharMsgReader::Id() const {
    u32 id;
    std::memcpy(&id, m_record, 4);
    return id;
}

MsgField CharMsgReader::Word(unsigned field) const {
    ASSERT(field && field < m_count);
    return m_cmds[field];
}

u32 CharMsgReader::U32Part(unsigned field, unsigned part) const {
    u32 value;
    std::memcpy(&value, m_record + Offset(field, 0, 4 * (part + 1)) + 4 * part, 4);
    return value;
}

unsigned CharMsgReader::Offset(unsigned field, unsigned rep, unsigned bytes) const {
    CharMsgFieldPlace place;
    ASSERT(CharMsgFieldLocate(m_cmds, m_count, field, rep, &place));
    ASSERT(bytes <= FieldBytes(m_cmds, field));
    return place.offset;
}

u32 CharMsgReader::U32(unsigned field, unsigned rep) const {
    u32 value;
    std::memcpy(&value, m_record + Offset(field, rep, 4), 4);
    return value;
}

float CharMsgReader::Float(unsigned field, unsigned part, unsigned rep) const {
    float value;
    std::memcpy(&value, m_record + Offset(field, rep, 4 * (part + 1)) + 4 * part, 4);
    return value;
}

unsigned CharMsgReader::Count(unsigned countField) const {
    ASSERT(MSG_FIELD_TYPE_GET(m_cmds[countField]) == MSG_FIELD_ARRAY_COUNT);
    return std::min(U32(countField), MSG_FIELD_COUNT_GET(m_cmds[countField]));
}

u32 CharMsgReader::Element(unsigned countField, unsigned i) const {
    MsgField word = m_cmds[countField];
    ASSERT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_ARRAY_COUNT);
    ASSERT(i < MSG_FIELD_COUNT_GET(word));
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

void CharMsgReader::String(unsigned field, char16_t *out, unsigned outUnits) const {
    ASSERT(MSG_FIELD_TYPE_GET(m_cmds[field]) == MSG_FIELD_STRING);
    ASSERT(outUnits);
    const u8 *at = m_record + Offset(field, 0, 0);
    unsigned units = std::min(MSG_FIELD_COUNT_GET(m_cmds[field]), outUnits - 1);
    unsigned n = 0;
    for (; n < units; ++n) {
        std::memcpy(&out[n], at + 2 * n, 2);
        if (!out[n])
            return;
    }
    out[n] = 0;
}

// ---- writer ---------------------------------------------------------------------------------------
CharMsgWriter::CharMsgWriter(u32 id) : m_entry(CharMsgFindSend(id)), m_record{} {
    ASSERT(m_entry);
    m_bytes = MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_SMALL);
    ASSERT(m_bytes <= sizeof(m_record));
    m_record[0] = id;
}

unsigned CharMsgWriter::Offset(unsigned field, unsigned bytes) const {
    CharMsgFieldPlace place;
    ASSERT(CharMsgFieldLocate(m_entry->cmds, m_entry->count, field, 0, &place));
    ASSERT(bytes <= FieldBytes(m_entry->cmds, field));
    return place.offset;
}

void CharMsgWriter::Set(unsigned field, u32 value) {
    std::memcpy((u8 *)m_record + Offset(field, 4), &value, 4);
}

void CharMsgWriter::SetFloat(unsigned field, unsigned part, float value) {
    std::memcpy((u8 *)m_record + Offset(field, 4 * (part + 1)) + 4 * part, &value, 4);
}

BOOL CharMsgWriter::SetString(unsigned field, const char16_t *text) {
    MsgField word = m_entry->cmds[field];
    ASSERT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_STRING);
    unsigned max = MSG_FIELD_COUNT_GET(word);
    unsigned n = 0;
    while (text[n]) {
        if (++n >= max)
            return FALSE;
    }
    std::memcpy((u8 *)m_record + Offset(field, 0), text, n * sizeof(char16_t));
    return TRUE;
}

unsigned CharMsgWriter::ArrayMax(unsigned countField) const {
    MsgField word = m_entry->cmds[countField];
    ASSERT(MSG_FIELD_TYPE_GET(word) == MSG_FIELD_ARRAY_COUNT);
    return MSG_FIELD_COUNT_GET(word);
}

void CharMsgWriter::SetArray(unsigned countField, unsigned n, const u32 *values) {
    ASSERT(n <= ArrayMax(countField));
    ASSERT(MSG_FIELD_INDEX_GET(m_entry->cmds[countField]) == 2);
    Set(countField, n);
    if (n)
        std::memcpy((u8 *)m_record + Offset(countField + 1, 0), values, n * 4);
}

void CharMsgWriter::SetBytes(unsigned countField, unsigned n, const u8 *bytes) {
    ASSERT(n <= ArrayMax(countField));
    ASSERT(MSG_FIELD_INDEX_GET(m_entry->cmds[countField]) == 0);
    Set(countField, n);
    if (n)
        std::memcpy((u8 *)m_record + Offset(countField + 1, 0), bytes, n);
}
