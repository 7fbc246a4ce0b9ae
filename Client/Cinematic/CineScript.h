// Cinematic scripts as the server sends them: a flag byte, then statements back to back. Each
// statement starts with its kind byte; the kind's definition lists the fields that follow, their
// wire type and the statement slot each fills. The decoder is driven by that table alone.
#pragma once

#include <unordered_map>
#include <vector>

#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Math.h"

constexpr unsigned CINE_STATEMENTS = 95;

// Wire types of a field.
enum : u32 {
    CINE_VALUE_U8     = 0,
    CINE_VALUE_U16    = 1,
    CINE_VALUE_U32    = 2,
    CINE_VALUE_STRING = 3,  // UTF-16 with its terminator; the value is its offset in the pool
    CINE_VALUE_FILE   = 4,  // read as CINE_VALUE_U32
    CINE_VALUE_END    = 5,
};

// Targets: where a decoded value goes and how it is converted.
enum : u32 {
    CINE_TARGET_KIND     = 0,
    CINE_TARGET_SCENE    = 1,
    CINE_TARGET_TIME     = 2,   // signed milliseconds to float seconds
    CINE_TARGET_SEQUENCE = 23,  // present only when the script's flag byte is nonzero
    CINE_TARGET_END      = 24,
};

struct CineStatementDef {
    u32 paramId;
    u32 targetField;
    u32 valueType;
};

// One decoded statement. The argument slots hold integers or float bits, as the kind says.
struct CineStatement {
    u32 kind;
    u32 sequence;
    u32 scene;
    float time;
    u32 a, b, c, d;
};

struct CineScene {
    u32 first;
    u32 count;
};

// What decoding fills: statements, the string pool, position tokens and the scene table.
struct CineScriptData {
    std::vector<CineStatement> statements;
    std::vector<char16_t> pool;
    std::unordered_map<u32, Coord3f> positions;
    std::vector<CineScene> scenes;
};

// The definition of a kind, null for the kinds without one; kind must be below CINE_STATEMENTS.
const CineStatementDef *CiCommandGetStatement(u32 kind);

// Decodes one statement at *cursor and advances it. 1 when stored; 0 when the input ended inside
// the statement, or the kind, a value type or a target is unknown (nothing is stored then).
int CinematicScriptParseStatement(CineScriptData *script, u8 flagByte, const u8 **cursor, const u8 *end);

// Decodes a whole script into an empty data record and fills its scene table. FALSE (with the
// error line "Invalid cinematic script received") when bytes is empty or a statement is bad;
// what was decoded before stays.
BOOL CinematicScriptDecode(CineScriptData *script, unsigned byteCount, const u8 *bytes);

// Signed degrees to radians in [-pi, pi], every step in single precision.
float CinematicAngleFromDegrees(int degrees);
// Radians into [-pi, pi]: the remainder of 2 pi, then one turn added or taken away.
float CinematicAngleNormalize(float radians);

inline float CineSlotFloat(u32 slot) {
    float f;
    __builtin_memcpy(&f, &slot, 4);
    return f;
}
inline u32 CineFloatSlot(float f) {
    u32 slot;
    __builtin_memcpy(&slot, &f, 4);
    return slot;
}
