// The bounds every character message is checked against before its handler sees it. Server
// values index tables and grow lists, so each one that does is bounded here, in one place.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Agent/Agent.h"

// Player ids travel as u16 in several messages, so no larger one can be meant.
constexpr u32 CHAR_PLAYER_ID_LIMIT = 1u << 16;
constexpr u32 CHAR_CLASS_INDEX_LIMIT = 1u << 16;
constexpr u32 CHAR_CHALLENGE_BIT_LIMIT = 1u << 16;
constexpr u32 CHAR_MARKER_LIMIT = 4096;
constexpr u32 CHAR_TITLE_LIMIT = 4096;
constexpr u32 CHAR_TIER_LIMIT = 4096;
// Entries of any list a message appends to.
constexpr u32 CHAR_LIST_LIMIT = 4096;

enum CharLimitKind : u8 {
    CHAR_LIMIT_AGENT,        // below AGENT_ID_LIMIT (0: none)
    CHAR_LIMIT_PLAYER,       // below CHAR_PLAYER_ID_LIMIT
    CHAR_LIMIT_CLASS_INDEX,  // a monster class index below CHAR_CLASS_INDEX_LIMIT
    CHAR_LIMIT_CLASS_ID,     // a class id whose index (below the base bits) is below the limit
    CHAR_LIMIT_CHALLENGE_BIT,
    CHAR_LIMIT_MARKER,
    CHAR_LIMIT_TITLE,
    CHAR_LIMIT_TIER,
    CHAR_LIMIT_FINITE,       // the float bits of an integer field
    CHAR_LIMIT_MARKER_POINT, // a float2 that is finite or +infinity on both axes (no marker)
    CHAR_LIMIT_FILE,         // a file id: 0 (none) or one with an archive path (WorldMsgFileIdOk)
};

// One bounded field: message id, field number in the format (from 1), kind. Every dword field
// is an agent id and every float2 or float3 must be finite unless this table says otherwise.
struct CharLimit {
    u32 msgId;
    u8 field;
    CharLimitKind kind;
};

inline constexpr CharLimit CHAR_LIMITS[] = {
    {0x55, 1, CHAR_LIMIT_CLASS_INDEX}, {0x56, 1, CHAR_LIMIT_CLASS_INDEX},
    {0xa9, 3, CHAR_LIMIT_CLASS_ID},    {0xad, 2, CHAR_LIMIT_CLASS_ID},
    {0x57, 1, CHAR_LIMIT_PLAYER},      {0x58, 1, CHAR_LIMIT_PLAYER},
    {0x59, 1, CHAR_LIMIT_PLAYER},      {0x7d, 3, CHAR_LIMIT_AGENT},
    {0xaf, 1, CHAR_LIMIT_PLAYER},      {0xb0, 1, CHAR_LIMIT_PLAYER},
    {0xb0, 2, CHAR_LIMIT_PLAYER},
    {0x94, 1, CHAR_LIMIT_CHALLENGE_BIT}, {0x98, 1, CHAR_LIMIT_CHALLENGE_BIT},
    {0xfa, 1, CHAR_LIMIT_CHALLENGE_BIT}, {0x49, 1, CHAR_LIMIT_CHALLENGE_BIT},
    {0xac, 1, CHAR_LIMIT_MARKER},      {0x8c, 1, CHAR_LIMIT_MARKER},
    {0x8d, 1, CHAR_LIMIT_MARKER},      {0x8e, 1, CHAR_LIMIT_MARKER},
    {0x8f, 1, CHAR_LIMIT_MARKER},
    {0xf3, 2, CHAR_LIMIT_TITLE},       {0xf4, 1, CHAR_LIMIT_TITLE},
    {0xf5, 1, CHAR_LIMIT_TITLE},       {0xf2, 1, CHAR_LIMIT_TIER},
    // Challenge points: +infinity is a challenge without a marker.
    {0x48, 2, CHAR_LIMIT_MARKER_POINT}, {0x4c, 2, CHAR_LIMIT_MARKER_POINT},
    {0x50, 2, CHAR_LIMIT_MARKER_POINT}, {0x52, 2, CHAR_LIMIT_MARKER_POINT},
    // Floats carried in integer fields.
    {0x35, 2, CHAR_LIMIT_FINITE}, {0x35, 3, CHAR_LIMIT_FINITE},
    {0x9c, 2, CHAR_LIMIT_FINITE}, {0x9c, 3, CHAR_LIMIT_FINITE},
    {0xa1, 3, CHAR_LIMIT_FINITE}, {0xa2, 4, CHAR_LIMIT_FINITE},
    {0xa3, 4, CHAR_LIMIT_FINITE},
    {0x44, 1, CHAR_LIMIT_FINITE}, {0x44, 2, CHAR_LIMIT_FINITE},
    {0x45, 1, CHAR_LIMIT_FINITE}, {0x45, 2, CHAR_LIMIT_FINITE},
    {0x46, 1, CHAR_LIMIT_FINITE}, {0x46, 2, CHAR_LIMIT_FINITE},
    {0xc9, 2, CHAR_LIMIT_FINITE}, {0x41, 5, CHAR_LIMIT_FINITE},
    {0x42, 4, CHAR_LIMIT_FINITE}, {0xe7, 5, CHAR_LIMIT_FINITE},
    // File ids: sounds, voices, prefetches and the mannequins' items.
    {0xa7, 3, CHAR_LIMIT_FILE}, {0xa8, 2, CHAR_LIMIT_FILE}, {0x69, 1, CHAR_LIMIT_FILE},
    {0x86, 4, CHAR_LIMIT_FILE}, {0x86, 5, CHAR_LIMIT_FILE}, {0x86, 6, CHAR_LIMIT_FILE},
    {0x86, 7, CHAR_LIMIT_FILE}, {0x86, 8, CHAR_LIMIT_FILE},
};

// Dword fields that carry a value rather than an agent id.
struct CharLimitValueDword {
    u32 msgId;
    u8 field;
};
inline constexpr CharLimitValueDword CHAR_LIMIT_VALUE_DWORDS[] = {
    {0x34, 2}, {0x62, 2}, {0x82, 1}, {0xb1, 2}, {0x3e, 1},
};
