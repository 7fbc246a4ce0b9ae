#pragma once

// The guild module's game messages, both directions, in one list. Each row is an id and its fields
// in wire order; the send and receive tables and their record sizes are built from these rows, in
// the order the module registers them. Every command starts with the caller's request token.
// GUILD_C2S(id, fields...) client to server, GUILD_S2C(id, fields...) server to client.
// Field words as the mission rows' (Net/Msg/MsgFieldShort.h).
#define GUILD_MSG_ROWS \
    GUILD_C2S(0xb2, U32, STR(20)) \
    GUILD_C2S(0xb3, U32, STR(20)) \
    GUILD_C2S(0xb4, U32, STR(32), U8) \
    GUILD_C2S(0xb5, U32, BLOB(16), U8) \
    GUILD_C2S(0xb6, U32, BLOB(16), U8) \
    GUILD_C2S(0xb7, U32, STR(20)) \
    GUILD_C2S(0xb8, U32, U16) \
    GUILD_C2S(0xb9, U32, STR(20)) \
    GUILD_C2S(0xbb, U32) \
    GUILD_C2S(0xba, U32) \
    GUILD_C2S(0xbc, U32, STR(20)) \
    GUILD_C2S(0xbd, U32, STR(256)) \
    GUILD_C2S(0xbe, U32, U8, STR(32)) \
    GUILD_S2C(0x115, U16, BLOB(16), U8, U32) \
    GUILD_S2C(0x116, BLOB(16)) \
    GUILD_S2C(0x119, U16, U8, U8, U32, STR(32), STR(6), U8, U8, U8, U8, U8, U16, U8) \
    GUILD_S2C(0x11a, U32, U8) \
    GUILD_S2C(0x11c, U8) \
    GUILD_S2C(0x11b) \
    GUILD_S2C(0x11e, U32, STR(64)) \
    GUILD_S2C(0x11d, U16, U32) \
    GUILD_S2C(0x117, U16, BLOB(16), U8) \
    GUILD_S2C(0x118) \
    GUILD_S2C(0x11f, U16, BLOB(16), STR(32), STR(6), U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U8) \
    GUILD_S2C(0x120, U16, BLOB(16), STR(32), STR(6), U8, U8, U8, U8, U8, U8, U8, U16, U8, U8, U32, U32, U32, U32, \
              U8) \
    GUILD_S2C(0x121, U16, U8, U32) \
    GUILD_S2C(0x124, U16, U32) \
    GUILD_S2C(0x125, U16, U8) \
    GUILD_S2C(0x12d, U16) \
    GUILD_S2C(0x12f, U16, U32) \
    GUILD_S2C(0x130) \
    GUILD_S2C(0x133) \
    GUILD_S2C(0x122, BLOB(16), STR(32), STR(6), STR(20), U32, U32, U8) \
    GUILD_S2C(0x123, BLOB(16), U8) \
    GUILD_S2C(0x126, STR(20), STR(20), STR(20), STR(64), U32, U32, U32, U32, U8) \
    GUILD_S2C(0x127, STR(20)) \
    GUILD_S2C(0x128, STR(20)) \
    GUILD_S2C(0x129, STR(20)) \
    GUILD_S2C(0x12a, U32, STR(64)) \
    GUILD_S2C(0x12b, U32, U32) \
    GUILD_S2C(0x12c, U8) \
    GUILD_S2C(0x12e, STR(256), STR(20)) \
    GUILD_S2C(0x131, U32, U8) \
    GUILD_S2C(0x132, U32)
