// Shared by the channel tables and the connections: field sizes and checks whose failure text
// names the rule rather than the expression that tests it.
#pragma once

#include "Net/Msg/MsgChannel.h"

#define MSG_CHECK(cond, text) ((cond) ? (void)0 : ErrAssertFailed(text, __FILE__, __LINE__))

// The record part of one field; arrays take the preceding count's reserved bytes.
inline bool MsgFieldIsArray(unsigned type) {
    return type == MSG_FIELD_ARRAY || type == MSG_FIELD_ARRAY_ALT;
}
inline bool MsgFieldIsInt(unsigned type) {
    return type == MSG_FIELD_INT || type == MSG_FIELD_INT_ALT;
}
inline bool MsgFieldIsBlob(unsigned type) {
    return type == MSG_FIELD_BLOB || type == MSG_FIELD_BLOB_ALT;
}
inline unsigned MsgArrayMaxBytes(MsgField countField) {
    return MSG_FIELD_COUNT_GET(countField) << MSG_FIELD_INDEX_GET(countField);
}

// Record bytes of fields [first, end) of a validated format.
unsigned MsgFormatRecordBytes(const MsgField *cmds, unsigned first, unsigned end);
