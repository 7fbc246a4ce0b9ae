#pragma once

// The trade module's game messages, both directions, in one list, in the order the module
// registers them. TRADE_C2S(id, fields...) client to server, TRADE_S2C(id, fields...) server to
// client; field words of Net/Msg/MsgFieldShort.h.
#define TRADE_MSG_ROWS \
    TRADE_C2S(0x01) \
    TRADE_C2S(0x00, U32) \
    TRADE_C2S(0x07) \
    TRADE_C2S(0x02, U32, U8) \
    TRADE_C2S(0x04) \
    TRADE_C2S(0x05, U32, U8) \
    TRADE_C2S(0x06) \
    TRADE_C2S(0x03, U32) \
    TRADE_S2C(0x01, U8) \
    TRADE_S2C(0x09) \
    TRADE_S2C(0x03, U32) \
    TRADE_S2C(0x04, U32, U8) \
    TRADE_S2C(0x00, U32) \
    TRADE_S2C(0x05, U32) \
    TRADE_S2C(0x06) \
    TRADE_S2C(0x07) \
    TRADE_S2C(0x08) \
    TRADE_S2C(0x02, U8, U32)
