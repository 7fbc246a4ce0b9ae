#pragma once

// The mission module's game messages, both directions, in one list. Each row is an id and its
// fields in wire order; the send and receive tables and their record sizes are built from these
// rows, in the order the module registers them.
// MISSION_C2S(id, fields...) client to server, MISSION_S2C(id, fields...) server to client.
// Field words (Net/Msg/MsgFieldShort.h): U8/U16/U32 integers of that width carried in a u32 slot,
// F1 a float, BLOB(n) n raw bytes, STR(n) a string of n units with its terminator, C1(n) the count
// of up to n bytes and ARR the bytes themselves, GRP(n) a repeated group of every later field, at
// most n times.
#define MISSION_MSG_ROWS \
    MISSION_C2S(0x87) \
    MISSION_C2S(0x88) \
    MISSION_C2S(0x89) \
    MISSION_C2S(0x8a, STR(20), BLOB(8)) \
    MISSION_C2S(0x8b) \
    MISSION_C2S(0x8c, U16, U8) \
    MISSION_C2S(0x8d, U32) \
    MISSION_C2S(0x8e) \
    MISSION_C2S(0x8f, BLOB(16)) \
    MISSION_C2S(0x90, U8, U8) \
    MISSION_C2S(0x91, C1(112), ARR) \
    MISSION_C2S(0x92, U16) \
    MISSION_C2S(0x93, U8) \
    MISSION_C2S(0x94, U8) \
    MISSION_C2S(0x95, U32, U16, U8) \
    MISSION_S2C(0x16d, U8) \
    MISSION_S2C(0x16e) \
    MISSION_S2C(0x16f) \
    MISSION_S2C(0x170, U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, U16, U16, \
                U32, U8, U8, U32, U8) \
    MISSION_S2C(0x171, U32) \
    MISSION_S2C(0x172, U32) \
    MISSION_S2C(0x173, U32, U8, U32, U32, U32, U32, U32, U32, U8, U8, U8, U8, U8, U16, U16, U16, U16, U16, \
                U32, U8, U8, U32, U8) \
    MISSION_S2C(0x174, U32, U16, U8, STR(64)) \
    MISSION_S2C(0x175, U32, U16) \
    MISSION_S2C(0x176, U32, U16, U8, STR(64)) \
    MISSION_S2C(0x177, U16, STR(64), STR(6), U16, U8, U8, U8, U8, U16, U16, U8, U8, U8, U8, U16, U16, U32, U32, \
                U32, U8) \
    MISSION_S2C(0x178, U32, U16, U8) \
    MISSION_S2C(0x179, U8) \
    MISSION_S2C(0x17a) \
    MISSION_S2C(0x17b, U8, U8, U8, U8) \
    MISSION_S2C(0x17c, STR(20)) \
    MISSION_S2C(0x17d) \
    MISSION_S2C(0x17e, U32) \
    MISSION_S2C(0x17f, STR(122), U8, U32, U32) \
    MISSION_S2C(0x180, U32) \
    MISSION_S2C(0x181, STR(122), U8) \
    MISSION_S2C(0x182, STR(128), U32) \
    MISSION_S2C(0x183, STR(128), STR(256)) \
    MISSION_S2C(0x184, STR(128), U32) \
    MISSION_S2C(0x185) \
    MISSION_S2C(0x186, U32) \
    MISSION_S2C(0x187, BLOB(16), STR(20), U16, C1(1024), ARR) \
    MISSION_S2C(0x188) \
    MISSION_S2C(0x189) \
    MISSION_S2C(0x18a, U32) \
    MISSION_S2C(0x18b, U8) \
    MISSION_S2C(0x18c, U16) \
    MISSION_S2C(0x18d) \
    MISSION_S2C(0x18e, U16, U16, U32) \
    MISSION_S2C(0x190, U16) \
    MISSION_S2C(0x18f, U8, U32) \
    MISSION_S2C(0x191, U16, U8, U8, U8, U32, STR(64), GRP(8), STR(20)) \
    MISSION_S2C(0x192, U16, U8) \
    MISSION_S2C(0x193, U8) \
    MISSION_S2C(0x194, U32, F1, F1, U16, U8, U8, BLOB(8)) \
    MISSION_S2C(0x195, C1(1024), ARR) \
    MISSION_S2C(0x196, U8, U16, U32) \
    MISSION_S2C(0x197, U8) \
    MISSION_S2C(0x198, U32, U16, U8, U32, U8, U8) \
    MISSION_S2C(0x199, U32, U32) \
    MISSION_S2C(0x19a, U16) \
    MISSION_S2C(0x19b, STR(122)) \
    MISSION_S2C(0x19c, U32, U16, U16, U8, U8, U8, GRP(2), U8, U8, U8, U8, U8, U8, U8, U16, U8, STR(48)) \
    MISSION_S2C(0x19d) \
    MISSION_S2C(0x19e, GRP(16), U16, U32) \
    MISSION_S2C(0x19f, U8, STR(122), STR(122), U8, U32, U32, U32, U32) \
    MISSION_S2C(0x1a0, U8) \
    MISSION_S2C(0x1a1, U8, U8, U32, U32, U32, U32) \
    MISSION_S2C(0x1a2, U8, STR(122), STR(122)) \
    MISSION_S2C(0x1a5, U8, U8, U32, STR(122), U32, STR(122), U32, U8, U8) \
    MISSION_S2C(0x1a6, U8) \
    MISSION_S2C(0x1a7, U8, U32) \
    MISSION_S2C(0x1a8, U8, U32) \
    MISSION_S2C(0x1a3, U32, U16, U8, U32, U8, U8, U32, F1, F1, U16, U8, U8, STR(20), BLOB(8)) \
    MISSION_S2C(0x1a4, BLOB(24), U32, U8, U16, U8, U32) \
    MISSION_S2C(0x1a9, U8) \
    MISSION_S2C(0x1aa, U32) \
    MISSION_S2C(0x1ab, U16, U32, U32, STR(20)) \
    MISSION_S2C(0x1ac, U16, U32, U8, U8, U8, STR(20)) \
    MISSION_S2C(0x1ad, U16, U8, U8, U8, U8, U8, U16, U8, U32, U32, STR(32), STR(6)) \
    MISSION_S2C(0x1ae, STR(122)) \
    MISSION_S2C(0x1af, U32) \
    MISSION_S2C(0x1b0, U16, U8, U32) \
    MISSION_S2C(0x1d3, STR(122))
