#pragma once

// The item module's game messages, both directions, in one list. Each row is an id and its fields
// in wire order; the send and receive tables and their record sizes are built from these rows, in
// the order the module registers them (the server's tables are in this order too, so 0x7c and 0x7d
// follow 0x82, and 0x15b follows 0x15c).
// ITEM_C2S(id, fields...) client to server, ITEM_S2C(id, fields...) server to client.
// Field words (Net/Msg/MsgFieldShort.h): U8/U16/U32 integers of that width carried in a u32 slot,
// STR(n) a string of n units with its terminator, C4(n)/C2(n) the count of up to n elements of 4
// or 2 bytes and ARR the elements, GRP(n) a repeated group of every later field, at most n times.
#define ITEM_MSG_ROWS \
    ITEM_C2S(0x64, U32) \
    ITEM_C2S(0x65, U32, U32, U8) \
    ITEM_C2S(0x66, U32, U8, U16, U8) \
    ITEM_C2S(0x67, U16) \
    ITEM_C2S(0x68, U32) \
    ITEM_C2S(0x69, U32, C4(4), ARR) \
    ITEM_C2S(0x6a, U32, U8) \
    ITEM_C2S(0x6b, U32, U32) \
    ITEM_C2S(0x6c, U32, U32) \
    ITEM_C2S(0x6d, U32, U32) \
    ITEM_C2S(0x6e, U32, U32) \
    ITEM_C2S(0x6f, U32) \
    ITEM_C2S(0x70, U8, GRP(6), U8, U32) \
    ITEM_C2S(0x71, U32, U16, U8) \
    ITEM_C2S(0x72, U16) \
    ITEM_C2S(0x73, U8, U8) \
    ITEM_C2S(0x74, U32, U32, U16, U8) \
    ITEM_C2S(0x76, U16, U32, U32) \
    ITEM_C2S(0x77) \
    ITEM_C2S(0x78) \
    ITEM_C2S(0x79) \
    ITEM_C2S(0x7a, U8) \
    ITEM_C2S(0x7b, U32, U32) \
    ITEM_C2S(0x7e, U8, U32) \
    ITEM_C2S(0x7f, U16, U32) \
    ITEM_C2S(0x80) \
    ITEM_C2S(0x81) \
    ITEM_C2S(0x82, U8) \
    ITEM_C2S(0x7c, U32, U16, U8) \
    ITEM_C2S(0x7d, U32) \
    ITEM_C2S(0x83, U8, U8) \
    ITEM_C2S(0x84, U16) \
    ITEM_C2S(0x85, U16, U16, C2(4), ARR, U8, U8, U8) \
    ITEM_C2S(0x86, U8, U8, U8) \
    ITEM_S2C(0x134, U32, U16, U32) \
    ITEM_S2C(0x135, U32) \
    ITEM_S2C(0x136, U32, U32) \
    ITEM_S2C(0x137, U32, U8, STR(8), STR(8), STR(8), STR(8)) \
    ITEM_S2C(0x138, U32, U32) \
    ITEM_S2C(0x139, U32, STR(32)) \
    ITEM_S2C(0x13a, U32, U32) \
    ITEM_S2C(0x13b, U8, U32) \
    ITEM_S2C(0x13c, U32, U16, U8) \
    ITEM_S2C(0x13d, U16, U32, U16, U8) \
    ITEM_S2C(0x13e, U16, U8, U8, U16, U8, U32) \
    ITEM_S2C(0x13f, U16, U32) \
    ITEM_S2C(0x140, U16, U32) \
    ITEM_S2C(0x141, U16) \
    ITEM_S2C(0x142, U16, U16) \
    ITEM_S2C(0x143, U16, U8) \
    ITEM_S2C(0x144, U16) \
    ITEM_S2C(0x145, U16, U8, U16, U8, U32) \
    ITEM_S2C(0x146, U16, U8, U32, U32) \
    ITEM_S2C(0x147, U16, U8) \
    ITEM_S2C(0x148, U16, U16, U8) \
    ITEM_S2C(0x14a, U16, U32, U16, U8) \
    ITEM_S2C(0x14b, U16, U8, U8) \
    ITEM_S2C(0x14c, U16, U32) \
    ITEM_S2C(0x14d, U16, U16) \
    ITEM_S2C(0x14e, U16, U32) \
    ITEM_S2C(0x14f, U16, U32) \
    ITEM_S2C(0x150, U16, U32) \
    ITEM_S2C(0x151, U16, U32, U32) \
    ITEM_S2C(0x152, U16, U32, U16, U8) \
    ITEM_S2C(0x153, U32, U8, U8) \
    ITEM_S2C(0x154, U32, U32) \
    ITEM_S2C(0x155, U32) \
    ITEM_S2C(0x156, U32, U32, U32, U32) \
    ITEM_S2C(0x157, U8, U8) \
    ITEM_S2C(0x158, U32, U16) \
    ITEM_S2C(0x159, U32, U8) \
    ITEM_S2C(0x15a, U32, U32) \
    ITEM_S2C(0x15c, U32, U32) \
    ITEM_S2C(0x15b, U16, GRP(7), U8, U16, U8, U16, U16, U16, U16) \
    ITEM_S2C(0x15d, U32, U32, U8, U8, U16, U16, U8, U32, U32) \
    ITEM_S2C(0x15e, U32, U32, U8, U8, U16, U16, U8, U32, U32) \
    ITEM_S2C(0x15f, U32, U32, U32, STR(64), GRP(64), U32) \
    ITEM_S2C(0x160, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, STR(64), GRP(64), U32) \
    ITEM_S2C(0x161, U32, U32, U8, U8, U16, U16, U8, U32, U32, U32, U32, STR(64), GRP(64), U32) \
    ITEM_S2C(0x162, U16, U32, C4(3), ARR) \
    ITEM_S2C(0x163) \
    ITEM_S2C(0x164) \
    ITEM_S2C(0x165) \
    ITEM_S2C(0x166, U8) \
    ITEM_S2C(0x167, U16, U16) \
    ITEM_S2C(0x168, U8, U32) \
    ITEM_S2C(0x169, U16, U32, C4(3), ARR) \
    ITEM_S2C(0x16a) \
    ITEM_S2C(0x16b) \
    ITEM_S2C(0x16c, U8)
