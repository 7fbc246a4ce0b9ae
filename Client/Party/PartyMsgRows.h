#pragma once

// The party module's game messages, both directions, in one list. Each row is an id and its fields
// in wire order; the send and receive tables and their record sizes are built from these rows, in
// the order the module registers them. 0x1d3 sits among these ids but is the mission module's.
// PARTY_C2S(id, fields...) client to server, PARTY_S2C(id, fields...) server to client.
// Field words as the mission rows' (Net/Msg/MsgFieldShort.h); C2(n) counts up to n u16 elements.
#define PARTY_MSG_ROWS \
    PARTY_C2S(0x97) \
    PARTY_C2S(0xa3, U8, STR(64)) \
    PARTY_C2S(0x98) \
    PARTY_C2S(0x99) \
    PARTY_C2S(0x9a, U8) \
    PARTY_C2S(0x9b, U16) \
    PARTY_C2S(0x9c, U16) \
    PARTY_C2S(0x9d, U16) \
    PARTY_C2S(0x9e, U16) \
    PARTY_C2S(0x9f, U16) \
    PARTY_C2S(0xa0, STR(20)) \
    PARTY_C2S(0xa1) \
    PARTY_C2S(0xa4, U8) \
    PARTY_C2S(0xa5, U16, U32, U8) \
    PARTY_C2S(0xa6) \
    PARTY_C2S(0xa2) \
    PARTY_C2S(0xa7, U16) \
    PARTY_C2S(0xa8, U16) \
    PARTY_C2S(0xa9, U8, STR(32), U16) \
    PARTY_C2S(0xaa) \
    PARTY_C2S(0xab, U16) \
    PARTY_C2S(0xac, U16) \
    PARTY_C2S(0xad, U8) \
    PARTY_C2S(0xae, U8) \
    PARTY_C2S(0xaf, BLOB(16), U8) \
    PARTY_C2S(0xb0, U16, U8, U16, U8, U8) \
    PARTY_C2S(0xb1, U8) \
    PARTY_S2C(0x1b1, U16, U8) \
    PARTY_S2C(0x1b2, U8, U8, STR(32), U32, U8, U32) \
    PARTY_S2C(0x1b3) \
    PARTY_S2C(0x1b4, U8, U8, STR(32), U32, U8, U32) \
    PARTY_S2C(0x1b5) \
    PARTY_S2C(0x1b6, U8) \
    PARTY_S2C(0x1b7, U8) \
    PARTY_S2C(0x1b8) \
    PARTY_S2C(0x1b9) \
    PARTY_S2C(0x1ba, U16, U8, STR(122)) \
    PARTY_S2C(0x1bb, U8) \
    PARTY_S2C(0x1bc, U32) \
    PARTY_S2C(0x1bd, U8) \
    PARTY_S2C(0x1be, U16, U16, STR(20), U8, U8) \
    PARTY_S2C(0x1bf, U16, U16) \
    PARTY_S2C(0x1c0, U16) \
    PARTY_S2C(0x1c1, U16, U16, U16, U8, U8) \
    PARTY_S2C(0x1c2, U16, U16, U16) \
    PARTY_S2C(0x1c4, U16) \
    PARTY_S2C(0x1c3, U16) \
    PARTY_S2C(0x1c6, U16) \
    PARTY_S2C(0x1c5, U16) \
    PARTY_S2C(0x1c8, U16) \
    PARTY_S2C(0x1c7, U16) \
    PARTY_S2C(0x1c9, U8) \
    PARTY_S2C(0x1cd, U16, U16) \
    PARTY_S2C(0x1ce, U16, U16) \
    PARTY_S2C(0x1ca, U16, U16, U8) \
    PARTY_S2C(0x1cb, U16, U16) \
    PARTY_S2C(0x1cc, U16, U16) \
    PARTY_S2C(0x1cf, U16, U16) \
    PARTY_S2C(0x1d0, U16, U16, U8) \
    PARTY_S2C(0x1d1, U16) \
    PARTY_S2C(0x1d2, U16) \
    PARTY_S2C(0x1d4) \
    PARTY_S2C(0x1d7) \
    PARTY_S2C(0x1d5, U8) \
    PARTY_S2C(0x1d6, C2(16), ARR, GRP(16), U32, U32, U32) \
    PARTY_S2C(0x1d8, U8, U8, STR(122)) \
    PARTY_S2C(0x1d9, U16, U8) \
    PARTY_S2C(0x1da, U16, U16) \
    PARTY_S2C(0x1db, U16, U16) \
    PARTY_S2C(0x1dc, U16, U16, U8, U8, U8, U8, U8, STR(32), STR(20), U8, U8, U8, U32) \
    PARTY_S2C(0x1dd, U16) \
    PARTY_S2C(0x1de, U16) \
    PARTY_S2C(0x1df, U16, U8, U8) \
    PARTY_S2C(0x1e0, U16, U8, U8) \
    PARTY_S2C(0x1e1, U8) \
    PARTY_S2C(0x1e2, STR(122)) \
    PARTY_S2C(0x1e3, U8) \
    PARTY_S2C(0x1e4, U8)
