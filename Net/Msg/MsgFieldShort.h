// Short names for the field words of message format tables, shared by the game modules' tables.
#pragma once
#include "Net/Msg/MsgChannel.h"

namespace MsgFieldShort {
// Packs a field's type, index and count into one word through MsgFieldMake, so that a format table
// reads as a row of short names.
constexpr MsgField DW = MsgFieldMake(MSG_FIELD_DWORD, 1, 0);
constexpr MsgField F1 = MsgFieldMake(MSG_FIELD_FLOAT, 0, 0);
constexpr MsgField F2 = MsgFieldMake(MSG_FIELD_FLOAT2, 1, 0);
constexpr MsgField F3 = MsgFieldMake(MSG_FIELD_FLOAT3, 0, 0);
constexpr MsgField U8 = MsgFieldMake(MSG_FIELD_INT, 0, 1);
constexpr MsgField U16 = MsgFieldMake(MSG_FIELD_INT, 0, 2);
constexpr MsgField U32 = MsgFieldMake(MSG_FIELD_INT, 0, 4);
constexpr MsgField ARR = MsgFieldMake(MSG_FIELD_ARRAY, 0, 0);
constexpr MsgField STR(unsigned n) {
    return MsgFieldMake(MSG_FIELD_STRING, 1, n);
}
constexpr MsgField BLOB(unsigned n) {
    return MsgFieldMake(MSG_FIELD_BLOB, 0, n);
}
// The 2 is a shift: MsgArrayMaxBytes computes count << index, so C4(10) reserves 10 << 2 = 40
// bytes, while C1(10) reserves 10.
constexpr MsgField C4(unsigned n) {
    return MsgFieldMake(MSG_FIELD_ARRAY_COUNT, 2, n);
}
constexpr MsgField C1(unsigned n) {
    return MsgFieldMake(MSG_FIELD_ARRAY_COUNT, 0, n);
}
// n is the count of the group, stored where the array counts keep theirs.
constexpr MsgField GRP(unsigned n) {
    return MsgFieldMake(MSG_FIELD_STRUCT_COUNT, 0, n);
}
}  // namespace MsgFieldShort
