// The character module's game messages: its send and receive tables on the game channel, and a
// reader and writer of message records that find every field from the format words.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

constexpr unsigned CHAR_MSG_SEND_COUNT = 86;
constexpr unsigned CHAR_MSG_RECV_COUNT = 202;
// No client record of the module is larger.
constexpr unsigned CHAR_MSG_MAX_SEND_BYTES = 512;

// Adds both tables to the game channel; one entry of the game connection's module list.
void CharMsgRegister();
const MsgSendEntry *CharMsgGetSendTable(unsigned *count);
const MsgRecvEntry *CharMsgGetRecvTable(unsigned *count);
// The module's entry of an id, null when the module has none.
const MsgSendEntry *CharMsgFindSend(u32 id);
const MsgRecvEntry *CharMsgFindRecv(u32 id);

// Where a field lies in a record. Fields are numbered from 1 in format order; a field after a
// repeated group's count is found in repetition rep. FALSE for a field or repetition the format
// does not have.
struct CharMsgFieldPlace {
    unsigned offset;
    MsgField word;
};
BOOL CharMsgFieldLocate(const MsgField *cmds, unsigned count, unsigned field, unsigned rep,
                        CharMsgFieldPlace *place);

// Reads a received record of a validated format. Field numbers are the code's own: a wrong one
// is a fatal assertion, never a reason to read outside the record.
class CharMsgReader {
public:
    CharMsgReader(const void *record, const MsgField *cmds, unsigned count);
    u32 Id() const;
    // Fields are 1 to FieldCount() - 1.
    unsigned FieldCount() const { return m_count; }
    MsgField Word(unsigned field) const;
    // Integers, dwords and array counts.
    u32 U32(unsigned field, unsigned rep = 0) const;
    // One float of a float, float2 or float3 field, or the float bits of an integer field.
    float Float(unsigned field, unsigned part = 0, unsigned rep = 0) const;
    u32 U32Part(unsigned field, unsigned part) const;
    // Element i of the array that follows countField (u32 or byte elements), i below the maximum.
    u32 Element(unsigned countField, unsigned i) const;
    // The array's count cut to its format's maximum.
    unsigned Count(unsigned countField) const;
    // The string's units, always terminated within out (outUnits > 0).
    void String(unsigned field, char16_t *out, unsigned outUnits) const;

private:
    unsigned Offset(unsigned field, unsigned rep, unsigned bytes) const;
    const u8 *m_record;
    const MsgField *m_cmds;
    unsigned m_count;
};

// Builds a client record of the module's send format for an id, all fields 0.
class CharMsgWriter {
public:
    explicit CharMsgWriter(u32 id);
    void Set(unsigned field, u32 value);
    void SetFloat(unsigned field, unsigned part, float value);
    // FALSE, leaving the field empty, when the text does not fit with its terminator.
    BOOL SetString(unsigned field, const char16_t *text);
    // The count and the elements of the array after countField; n must fit its maximum.
    void SetArray(unsigned countField, unsigned n, const u32 *values);
    void SetBytes(unsigned countField, unsigned n, const u8 *bytes);
    unsigned ArrayMax(unsigned countField) const;
    const void *Record() const { return m_record; }
    unsigned Bytes() const { return m_bytes; }

private:
    unsigned Offset(unsigned field, unsigned bytes) const;
    const MsgSendEntry *m_entry;
    unsigned m_bytes;
    u32 m_record[CHAR_MSG_MAX_SEND_BYTES / 4];
};
