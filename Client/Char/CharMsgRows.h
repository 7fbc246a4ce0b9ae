#pragma once

// The character module's game messages, both directions, in one list. Each row is an id and its
// fields in wire order; the sender and receiver tables, their record sizes and the dispatch are
// all built from these rows. Client rows keep the order the send table registers them in.
// CHAR_C2S(id, fields...) client to server, CHAR_S2C(id, fields...) server to client.
// Field words (CharMsg.cpp): DW dword, F2 float2, F3 float3, U8/U16/U32 integers of that width
// carried in a u32 slot, STR(n) a string of n units with its terminator, C4(n)/C1(n) the count of
// an array of up to n u32 or byte elements and ARR the array itself, GRP(n) a repeated group of
// every later field, at most n times.
#define CHAR_MSG_ROWS \
    CHAR_C2S(0x0d, DW, U32, U32) \
    CHAR_C2S(0x0e, DW, U32, U32) \
    CHAR_C2S(0x0f, DW, C4(16), ARR, C4(16), ARR) \
    CHAR_C2S(0x10, U32) \
    CHAR_C2S(0x11, U32) \
    CHAR_C2S(0x12) \
    CHAR_C2S(0x13, U32, U8) \
    CHAR_C2S(0x14, DW, U32) \
    CHAR_C2S(0x15, DW, DW) \
    CHAR_C2S(0x16, DW) \
    CHAR_C2S(0x17, U32) \
    CHAR_C2S(0x18, DW, U32) \
    CHAR_C2S(0x19, DW, F2, U32) \
    CHAR_C2S(0x1a, F2, U32) \
    CHAR_C2S(0x1b, DW, U32, U32, DW) \
    CHAR_C2S(0x1c, DW, U32, U32) \
    CHAR_C2S(0x1d, U16) \
    CHAR_C2S(0x1e, U16) \
    CHAR_C2S(0x1f, U8) \
    CHAR_C2S(0x20, DW, U32) \
    CHAR_C2S(0x21, DW, U32) \
    CHAR_C2S(0x22, U8, DW) \
    CHAR_C2S(0x23, DW, U32) \
    CHAR_C2S(0x24, DW, U32, U32) \
    CHAR_C2S(0x25, DW, U8) \
    CHAR_C2S(0x26, DW, U32, U32, U8) \
    CHAR_C2S(0x27) \
    CHAR_C2S(0x28, U32) \
    CHAR_C2S(0x29, U32) \
    CHAR_C2S(0x2a, U32, C4(16), ARR) \
    CHAR_C2S(0x2b, U32, U8) \
    CHAR_C2S(0x2d) \
    CHAR_C2S(0x2e, U32) \
    CHAR_C2S(0x2f, U32) \
    CHAR_C2S(0x30, DW, U32) \
    CHAR_C2S(0x31, U8) \
    CHAR_C2S(0x32, DW) \
    CHAR_C2S(0x33, U32, U8, C4(4), ARR) \
    CHAR_C2S(0x34, U32, U8, U32) \
    CHAR_C2S(0x35, U32, STR(32), STR(6)) \
    CHAR_C2S(0x36, U32, C4(4), ARR) \
    CHAR_C2S(0x37, U32, U8, U8, U8, U8, U8, U16, U8) \
    CHAR_C2S(0x38, DW, U8) \
    CHAR_C2S(0x39, U32, C4(4), ARR) \
    CHAR_C2S(0x3a, U32) \
    CHAR_C2S(0x3b, U32) \
    CHAR_C2S(0x3c, F2, U32, F2, U32) \
    CHAR_C2S(0x3d, F2, U32) \
    CHAR_C2S(0x3e, DW, U8) \
    CHAR_C2S(0x3f, U32, U32) \
    CHAR_C2S(0x40, DW, U8) \
    CHAR_C2S(0x41, DW) \
    CHAR_C2S(0x42, U8) \
    CHAR_C2S(0x43, U32) \
    CHAR_C2S(0x44, C1(256), ARR) \
    CHAR_C2S(0x45, U32, U32, DW, U8) \
    CHAR_C2S(0x46, F2, U32) \
    CHAR_C2S(0x47, F2, U32) \
    CHAR_C2S(0x48, DW) \
    CHAR_C2S(0x49, U8, U32, C4(16), ARR, U32, C4(16), ARR) \
    CHAR_C2S(0x4a, U8) \
    CHAR_C2S(0x4b, U8, U8, U32, C4(16), ARR, U32, C4(16), ARR) \
    CHAR_C2S(0x4c, U8, U32, C4(16), ARR, C1(16), ARR, U32, C4(16), ARR, C1(16), ARR) \
    CHAR_C2S(0x4d, U8, STR(122)) \
    CHAR_C2S(0x4e, U8, U16, U8) \
    CHAR_C2S(0x4f, DW, U8, U16, U8) \
    CHAR_C2S(0x50, DW, U8) \
    CHAR_C2S(0x51, DW, U32) \
    CHAR_C2S(0x52, U32) \
    CHAR_C2S(0x53, U32, U32, U8, U8, U8, U8, U8) \
    CHAR_C2S(0x54, U32) \
    CHAR_C2S(0x55, U16, U32) \
    CHAR_C2S(0x56, U32, U32) \
    CHAR_C2S(0x57, U32) \
    CHAR_C2S(0x58) \
    CHAR_C2S(0x59) \
    CHAR_C2S(0x5a, U32) \
    CHAR_C2S(0x5b, DW, U32, U32, U32) \
    CHAR_C2S(0x5c, DW, C4(8), ARR) \
    CHAR_C2S(0x5d, DW, U32, U32, U32, U32) \
    CHAR_C2S(0x5e, DW, U32, U32, U32) \
    CHAR_C2S(0x5f, U8, U8) \
    CHAR_C2S(0x60, STR(32)) \
    CHAR_C2S(0xbf, STR(32), U8) \
    CHAR_C2S(0x61, STR(32), U8) \
    CHAR_C2S(0xc0, DW, DW) \
    CHAR_S2C(0x30, STR(32), U32, U32, U32, U32, U32, U32) \
    CHAR_S2C(0x31, STR(32)) \
    CHAR_S2C(0x32, U32, U32, U32, U32, U32, U32) \
    CHAR_S2C(0x33, STR(64)) \
    CHAR_S2C(0x34, U16, DW) \
    CHAR_S2C(0x35, DW, U32, U32) \
    CHAR_S2C(0x36, DW, U32) \
    CHAR_S2C(0x37, DW, U8, U8) \
    CHAR_S2C(0x38, DW, U8) \
    CHAR_S2C(0x39, DW, U8) \
    CHAR_S2C(0x3a, DW, C4(48), ARR) \
    CHAR_S2C(0x3b, DW, U8, U8, U8) \
    CHAR_S2C(0x3c, STR(8), STR(128), U8, U32) \
    CHAR_S2C(0x3d, DW) \
    CHAR_S2C(0x3e, DW, DW, U16, U32, U32) \
    CHAR_S2C(0x3f, DW, U32) \
    CHAR_S2C(0x40, DW, DW, U16, U32, U32) \
    CHAR_S2C(0x41, DW, U16, U32, U32, U32) \
    CHAR_S2C(0x42, DW, U32, U32, U32) \
    CHAR_S2C(0x43, DW, U32) \
    CHAR_S2C(0x44, U32, U32) \
    CHAR_S2C(0x45, U32, U32, DW) \
    CHAR_S2C(0x46, U32, U32, F2, U16) \
    CHAR_S2C(0x47, DW, U8) \
    CHAR_S2C(0x48, U32, F2, U16, U16, U32, STR(8), STR(8), STR(8), U16) \
    CHAR_S2C(0x49, U32) \
    CHAR_S2C(0x4a, C4(64), ARR) \
    CHAR_S2C(0x4b, U32, STR(128), STR(128)) \
    CHAR_S2C(0x4c, U32, F2, U16, U16) \
    CHAR_S2C(0x4d, U32, U32, U32) \
    CHAR_S2C(0x4f, U32, U32, STR(8), STR(8), STR(8), U16) \
    CHAR_S2C(0x50, U32, F2, U16, U16) \
    CHAR_S2C(0x51, U32) \
    CHAR_S2C(0x52, U32, F2, U16, U16) \
    CHAR_S2C(0x53, U32, STR(128)) \
    CHAR_S2C(0x55, U32, U32, U32, U32, U32, U32, U8, U8, STR(8)) \
    CHAR_S2C(0x56, U32, C4(8), ARR) \
    CHAR_S2C(0x57, U32, STR(32)) \
    CHAR_S2C(0x58, U32, DW, U32, U8, U32, U32, STR(32)) \
    CHAR_S2C(0x59, U32) \
    CHAR_S2C(0x5a, U32) \
    CHAR_S2C(0x5b, DW, DW, U32) \
    CHAR_S2C(0x5c, STR(122)) \
    CHAR_S2C(0x5d, U16, U8) \
    CHAR_S2C(0x5e, DW, U8, STR(8)) \
    CHAR_S2C(0x5f, U8, STR(32), STR(6)) \
    CHAR_S2C(0x60, U16, U8) \
    CHAR_S2C(0x61, DW, U32) \
    CHAR_S2C(0x62, DW, DW) \
    CHAR_S2C(0x63, DW, U8, U8) \
    CHAR_S2C(0x64, DW, U8) \
    CHAR_S2C(0x65, DW, F2, U16) \
    CHAR_S2C(0x66, F2, U16) \
    CHAR_S2C(0x67, DW, U16, U32) \
    CHAR_S2C(0x68, DW) \
    CHAR_S2C(0x69, U32) \
    CHAR_S2C(0x6a, U8, U32) \
    CHAR_S2C(0x6b, U32, U32, U32) \
    CHAR_S2C(0x6c, DW, U32, U32) \
    CHAR_S2C(0x6d, DW, U32, U32, U32, U32, U32, U32, U32, U32, U32) \
    CHAR_S2C(0x6e, DW, U32, U32) \
    CHAR_S2C(0x6f, U8) \
    CHAR_S2C(0x70, DW) \
    CHAR_S2C(0x71, U16, DW, U32, U32) \
    CHAR_S2C(0x72, U16, U8, U8, U8, U32, U32, U8, U8) \
    CHAR_S2C(0x73, U16, U8, U8, U8, U32, U32, U8, U8, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, STR(32)) \
    CHAR_S2C(0x74, DW) \
    CHAR_S2C(0x75, U16) \
    CHAR_S2C(0x76, U16) \
    CHAR_S2C(0x77, U8, GRP(32), U16, U8, U32, U32, U8) \
    CHAR_S2C(0x78, U16, U32) \
    CHAR_S2C(0x79, U32, STR(8), U32, U32, U32) \
    CHAR_S2C(0x7a, U32) \
    CHAR_S2C(0x7b, U32) \
    CHAR_S2C(0x7c, U32) \
    CHAR_S2C(0x7d, U8, STR(128), U32, U32) \
    CHAR_S2C(0x7f, STR(122)) \
    CHAR_S2C(0x80, DW) \
    CHAR_S2C(0x81, DW, U16) \
    CHAR_S2C(0x82, DW, U8, U32) \
    CHAR_S2C(0x83, C4(16), ARR) \
    CHAR_S2C(0x84, U8) \
    CHAR_S2C(0x85, U8) \
    CHAR_S2C(0x86, U8, U32, U32, U32, U32, U32, U32, U32, U16, U16, U16, U16, U16, U8, U8, U8, U8, U8) \
    CHAR_S2C(0x87, U8) \
    CHAR_S2C(0x88, U8, F3, F2) \
    CHAR_S2C(0x89, C4(64), ARR) \
    CHAR_S2C(0x8a, U32, U32, U32) \
    CHAR_S2C(0x8b, U32, U32) \
    CHAR_S2C(0x8c, U32, F2, U16, U8, U32, U32, STR(8)) \
    CHAR_S2C(0x8d, U32) \
    CHAR_S2C(0x8e, U32, U8) \
    CHAR_S2C(0x8f, U32, U32) \
    CHAR_S2C(0x90, U16, U32, C4(16), ARR) \
    CHAR_S2C(0x91, U32, U32) \
    CHAR_S2C(0x92, DW, U32) \
    CHAR_S2C(0x93, C4(32), ARR, C4(32), ARR, C4(32), ARR, C4(32), ARR, C4(32), ARR) \
    CHAR_S2C(0x94, U16, U32) \
    CHAR_S2C(0x95, U32, U32, U32, U32, U32) \
    CHAR_S2C(0x96, U8, STR(128)) \
    CHAR_S2C(0x97, U8, U32, U32, U32) \
    CHAR_S2C(0x98, U16, U8) \
    CHAR_S2C(0x99, DW, U32) \
    CHAR_S2C(0x9a, DW, STR(32)) \
    CHAR_S2C(0x9b, DW, U32) \
    CHAR_S2C(0x9c, DW, U32, U32) \
    CHAR_S2C(0x9d, DW, STR(32), U8, STR(122)) \
    CHAR_S2C(0x9e, U32, DW, U32) \
    CHAR_S2C(0x9f, U32, DW, DW, U32) \
    CHAR_S2C(0xa0, F2, U16, DW, U16, U8, U8) \
    CHAR_S2C(0xa1, U32, DW, U32) \
    CHAR_S2C(0xa2, U32, DW, DW, U32) \
    CHAR_S2C(0xa3, DW, F2, U16, U32, U32, U32, U8) \
    CHAR_S2C(0xa4, DW, STR(122)) \
    CHAR_S2C(0xa5, DW, U8, U8) \
    CHAR_S2C(0xa6, DW, U32, U32) \
    CHAR_S2C(0xa7, F2, U16, U32) \
    CHAR_S2C(0xa8, DW, U32) \
    CHAR_S2C(0xa9, DW, U32, U32) \
    CHAR_S2C(0xaa) \
    CHAR_S2C(0xab, DW, U8) \
    CHAR_S2C(0xac, U32, U8) \
    CHAR_S2C(0xad, DW, U32) \
    CHAR_S2C(0xae, STR(32)) \
    CHAR_S2C(0xaf, U16, U8) \
    CHAR_S2C(0xb0, U16, U16) \
    CHAR_S2C(0xb1, DW, DW, STR(32), U32, U32, U32) \
    CHAR_S2C(0xb2, DW) \
    CHAR_S2C(0xb3, DW, STR(32)) \
    CHAR_S2C(0xb4, C1(256), ARR) \
    CHAR_S2C(0xb5, DW, U32) \
    CHAR_S2C(0xb6, DW, U8, U8, U8) \
    CHAR_S2C(0xb7) \
    CHAR_S2C(0xb8, STR(128), U32) \
    CHAR_S2C(0xb9) \
    CHAR_S2C(0xba, U32, U32, STR(128)) \
    CHAR_S2C(0xbb, U32) \
    CHAR_S2C(0xbc, U32, STR(128)) \
    CHAR_S2C(0xbd, DW) \
    CHAR_S2C(0xbe, C4(64), ARR) \
    CHAR_S2C(0xbf, U32, U32, U32, STR(128), STR(128)) \
    CHAR_S2C(0xc0, U32, U32) \
    CHAR_S2C(0xc1, U32, U32) \
    CHAR_S2C(0xc2, U8, U32) \
    CHAR_S2C(0xc3, DW) \
    CHAR_S2C(0xc4, U8, STR(122)) \
    CHAR_S2C(0xc5, U8, U32) \
    CHAR_S2C(0xc6, U8, U32, C4(16), ARR) \
    CHAR_S2C(0xc7, U8, U32, U32) \
    CHAR_S2C(0xc8, U8, U8) \
    CHAR_S2C(0xc9, U8, U32) \
    CHAR_S2C(0xca, U8) \
    CHAR_S2C(0xcb, U8) \
    CHAR_S2C(0xcc, U8, U32, U8, U8) \
    CHAR_S2C(0xcd, U32, U32) \
    CHAR_S2C(0xce, DW, U32) \
    CHAR_S2C(0xcf, DW) \
    CHAR_S2C(0xd0, DW, U16, U32, U32) \
    CHAR_S2C(0xd1, DW, U16, U32) \
    CHAR_S2C(0xd2, C4(128), ARR) \
    CHAR_S2C(0xd3) \
    CHAR_S2C(0xd4) \
    CHAR_S2C(0xd5, U16, U16, U32) \
    CHAR_S2C(0xd6, C4(8), ARR) \
    CHAR_S2C(0xd7, C4(4), ARR) \
    CHAR_S2C(0xd8, DW, U8, U16, U32) \
    CHAR_S2C(0xd9, DW, C4(8), ARR, C4(8), ARR, U8) \
    CHAR_S2C(0xda, C4(128), ARR) \
    CHAR_S2C(0xdb, U16, U32) \
    CHAR_S2C(0xdc, U16, U32) \
    CHAR_S2C(0xdd, U16) \
    CHAR_S2C(0xde, DW, U32) \
    CHAR_S2C(0xdf, U8, C4(16), ARR) \
    CHAR_S2C(0xe0, U8) \
    CHAR_S2C(0xe1, DW, U16, U32) \
    CHAR_S2C(0xe2, DW, U16, U32) \
    CHAR_S2C(0xe3, DW, U16, U32) \
    CHAR_S2C(0xe4, DW, U16, U32, U32) \
    CHAR_S2C(0xe5, DW, U16, U32) \
    CHAR_S2C(0xe6, DW, U16, U32) \
    CHAR_S2C(0xe7, DW, U16, U32, U32, U32) \
    CHAR_S2C(0xe8, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32, U32) \
    CHAR_S2C(0xe9, U32) \
    CHAR_S2C(0xea, U32) \
    CHAR_S2C(0xeb, U32) \
    CHAR_S2C(0xec, U32) \
    CHAR_S2C(0xed, U32, U32) \
    CHAR_S2C(0xee, U32, U32) \
    CHAR_S2C(0xef, DW, U32) \
    CHAR_S2C(0xf0, DW, U32) \
    CHAR_S2C(0xf1, U32) \
    CHAR_S2C(0xf2, U32, U32, U32, STR(8)) \
    CHAR_S2C(0xf3, U16, U32) \
    CHAR_S2C(0xf4, U32, U32) \
    CHAR_S2C(0xf5, U32, U32, U32, U32, U32, U32, U32, U32, U32, STR(8), STR(8)) \
    CHAR_S2C(0xf6, U32, U32) \
    CHAR_S2C(0xf7, DW) \
    CHAR_S2C(0xf8, C4(16), ARR) \
    CHAR_S2C(0xf9, C4(32), ARR) \
    CHAR_S2C(0xfa, U16, U32, U32) \
    CHAR_S2C(0xfb, U32, U32) \
    CHAR_S2C(0xfc, STR(32), U8)
