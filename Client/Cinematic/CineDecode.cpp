/*
 * Turns the bytes of a cinematic script into statements, scene ranges and named positions in a
 * CineScriptData. Constant tables list, for each statement kind, the values that follow in the
 * byte stream and the field each one goes to. CinematicScriptDecode takes the leading flag byte
 * and calls CinematicScriptParseStatement until the input ends or a statement fails; that walks
 * the kind's table, with ReadValue taking each value from the bytes and Store converting it into a
 * statement slot. Scene ranges are worked out last, from the finished statement list.
 */
#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Client/Cinematic/CineScript.h"
#include "Engine/Map/Map.h"

namespace {

// Argument entries of a definition: (target, value type); the parameter ids follow 3, 4, 5, 6.
struct Arg {
    // The case in Store that takes the value; it decides both the slot (a to d) and the
    // conversion.
    u32 target;
    // The CINE_VALUE_ type by which ReadValue knows how many bytes to take.
    u32 type;
};

// A definition with its head (kind, sequence, scene, time, or the kind alone), its arguments and
// the end entry.
template <unsigned N>
struct Def {
    // Sized for the timed form: four head entries, N arguments and the end. The untimed form fills
    // only N + 2, and the zeroed rest lies behind its end entry, where a walk does not come.
    CineStatementDef entries[N + 5];
    constexpr Def(bool timed, const Arg (&args)[N]) : entries{} {
        unsigned n = 0;
        entries[n++] = {0, CINE_TARGET_KIND, CINE_VALUE_U8};
        if (timed) {
            entries[n++] = {23, CINE_TARGET_SEQUENCE, CINE_VALUE_U8};
            entries[n++] = {1, CINE_TARGET_SCENE, CINE_VALUE_U8};
            entries[n++] = {2, CINE_TARGET_TIME, CINE_VALUE_U32};
        }
        // Parameter ids count up from 3 in argument order, which is also the order of the values
        // in the script.
        for (unsigned i = 0; i < N; ++i)
            entries[n++] = {3 + i, args[i].target, args[i].type};
        entries[n++] = {CINE_TARGET_END, CINE_TARGET_END, CINE_VALUE_END};
    }
};
// The timed form without arguments. It needs its own type because C++ has no arrays of length 0,
// so Def cannot be used with N = 0.
struct Def0 {
    CineStatementDef entries[5];
    constexpr Def0()
        : entries{{0, CINE_TARGET_KIND, CINE_VALUE_U8},
                  {23, CINE_TARGET_SEQUENCE, CINE_VALUE_U8},
                  {1, CINE_TARGET_SCENE, CINE_VALUE_U8},
                  {2, CINE_TARGET_TIME, CINE_VALUE_U32},
                  {CINE_TARGET_END, CINE_TARGET_END, CINE_VALUE_END}} {}
};

template <unsigned N>
constexpr Def<N> Timed(const Arg (&args)[N]) {
    return Def<N>(true, args);
}
template <unsigned N>
constexpr Def<N> Untimed(const Arg (&args)[N]) {
    return Def<N>(false, args);
}

// Entry order is byte order, so moving, adding or retyping an argument changes how every script
// with that statement is read. Two arguments of one statement must not have targets that share a
// slot in Store, or the later value replaces the earlier.
constexpr auto s_marker = Timed({{16, 2}});
// The two position tokens are the only untimed definitions: they have no sequence, scene or time,
// as they describe a point and not something that happens. The terrain form leaves out target 22,
// the height.
constexpr auto s_positionToken = Untimed({{19, 0}, {20, 2}, {21, 2}, {22, 2}});
constexpr auto s_positionTokenOnTerrain = Untimed({{19, 0}, {20, 2}, {21, 2}});
constexpr auto s_delay = Timed({{16, 1}});
constexpr auto s_fade = Timed({{16, 1}});
constexpr auto s_fadeColor = Timed({{16, 1}, {17, 0}});
constexpr auto s_soundCategoryVolume = Timed({{16, 0}, {17, 0}, {18, 1}});
constexpr auto s_soundPlay = Timed({{16, 4}, {17, 0}});
constexpr auto s_soundPlayAtCharacter = Timed({{16, 2}, {17, 4}, {18, 0}});
constexpr auto s_soundPlayCategory2 = Timed({{16, 4}, {17, 0}});
constexpr auto s_soundPlayAtPosition = Timed({{16, 2}, {17, 4}, {18, 0}});
constexpr auto s_soundPlayCategory3 = Timed({{16, 4}, {17, 0}});
constexpr auto s_soundPlayVoice = Timed({{16, 2}, {17, 4}, {18, 0}});
constexpr auto s_environmentFade = Timed({{16, 1}, {17, 1}, {18, 1}});
constexpr auto s_cameraShake = Timed({{16, 0}, {17, 2}});
constexpr auto s_cameraShakeEx = Timed({{16, 0}, {17, 0}, {18, 2}});
// Targets 7 to 10 fill slots a to d, each with its own conversion; the start form below sets only
// d and leaves the others 0.
constexpr auto s_cameraAngle = Timed({{7, 1}, {8, 1}, {9, 0}, {10, 0}});
constexpr auto s_cameraAngleStart = Timed({{10, 0}});
constexpr auto s_cameraFov = Timed({{11, 0}, {12, 0}});
constexpr auto s_cameraFovStart = Timed({{12, 0}});
constexpr auto s_cameraHeightCharacter = Timed({{16, 2}});
constexpr Def0 s_cameraHeightReset;
// Target 14 goes to slot a and 13 to slot b, so the values are read in slot order although the
// target numbers fall.
constexpr auto s_cameraLookAtCharacter = Timed({{14, 0}, {13, 0}});
constexpr auto s_cameraLookAtPosition = Timed({{14, 0}, {13, 0}});
constexpr auto s_cameraLookAtPositionRelative = Timed({{14, 0}, {13, 0}, {15, 0}});
constexpr auto s_cameraLookAtStart = Timed({{13, 0}});
constexpr auto s_cameraFollowCharacter = Timed({{14, 0}});
constexpr auto s_text = Timed({{16, 3}, {17, 0}});
constexpr auto s_characterFade = Timed({{16, 2}, {17, 0}, {18, 1}});
constexpr auto s_characterSpeech = Timed({{16, 2}, {17, 3}});
constexpr auto s_characterSpeechPair = Timed({{16, 2}, {17, 3}, {18, 3}});
constexpr auto s_characterHideWeapons = Timed({{16, 2}, {17, 0}});
constexpr auto s_characterAnimate = Timed({{16, 2}, {17, 2}});
constexpr auto s_characterAnimateLoopBegin = Timed({{16, 2}, {17, 2}});
constexpr auto s_characterAnimateOffset = Timed({{16, 2}, {17, 2}, {18, 2}});
constexpr auto s_characterAnimateLoopBeginOffset = Timed({{16, 2}, {17, 2}, {18, 2}});
constexpr auto s_characterAnimateStop = Timed({{16, 2}});
constexpr auto s_characterDeformerPlay = Timed({{16, 2}, {17, 2}});
constexpr auto s_characterDeformerStop = Timed({{16, 2}, {17, 2}});
constexpr auto s_characterDeformerWeight = Timed({{16, 2}, {17, 2}, {18, 0}});
constexpr auto s_characterDeformerLoop = Timed({{16, 2}, {17, 2}});
constexpr auto s_title = Timed({{16, 3}, {17, 3}, {18, 1}});
constexpr auto s_postFxIn = Timed({{16, 1}});
constexpr auto s_postFxBloom = Timed({{16, 0}});
constexpr auto s_postFxLevels = Timed({{16, 0}, {17, 0}});
constexpr auto s_postFxOut = Timed({{16, 1}});
constexpr auto s_postFxTint = Timed({{16, 0}, {17, 0}, {18, 0}});
constexpr auto s_terrainShow = Timed({{16, 0}});
constexpr auto s_repeatSequence = Timed({{16, 0}});

// Indexed by the kind byte. A null entry is an undefined kind, at which decoding stops, so each
// definition must stay at its own number.
const CineStatementDef *const s_statements[CINE_STATEMENTS] = {
    nullptr,                            // 0
    s_marker.entries,                   // 1
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 2-7
    s_positionToken.entries,            // 8
    s_positionTokenOnTerrain.entries,   // 9
    s_delay.entries,                    // 10
    s_fade.entries,                     // 11
    s_fadeColor.entries,                // 12
    s_soundCategoryVolume.entries,      // 13
    s_soundPlay.entries,                // 14
    s_soundPlayAtCharacter.entries,     // 15
    s_soundPlayCategory2.entries,       // 16
    s_soundPlayAtPosition.entries,      // 17
    s_soundPlayCategory3.entries,       // 18
    s_soundPlayVoice.entries,           // 19
    s_environmentFade.entries,          // 20
    s_cameraShake.entries,              // 21
    s_cameraShakeEx.entries,            // 22
    s_cameraAngle.entries,              // 23
    s_cameraAngleStart.entries,         // 24
    s_cameraFov.entries,                // 25
    s_cameraFovStart.entries,           // 26
    s_cameraHeightCharacter.entries,    // 27
    s_cameraHeightReset.entries,        // 28
    s_cameraLookAtCharacter.entries,    // 29
    s_cameraLookAtPosition.entries,     // 30
    s_cameraLookAtPositionRelative.entries,  // 31
    s_cameraLookAtStart.entries,        // 32
    s_cameraFollowCharacter.entries,    // 33
    s_text.entries,                     // 34
    nullptr, nullptr,                   // 35, 36
    s_characterFade.entries,            // 37
    nullptr, nullptr,                   // 38, 39
    s_characterSpeech.entries,          // 40
    s_characterSpeechPair.entries,      // 41
    nullptr, nullptr,                   // 42, 43
    s_characterHideWeapons.entries,     // 44
    nullptr, nullptr, nullptr, nullptr, nullptr,  // 45-49
    s_characterAnimate.entries,         // 50
    s_characterAnimateLoopBegin.entries,        // 51
    s_characterAnimateOffset.entries,           // 52
    s_characterAnimateLoopBeginOffset.entries,  // 53
    s_characterAnimateStop.entries,     // 54
    s_characterDeformerPlay.entries,    // 55
    s_characterDeformerStop.entries,    // 56
    s_characterDeformerWeight.entries,  // 57
    s_characterDeformerLoop.entries,    // 58
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // 59-67
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,           // 68-75
    s_title.entries,                    // 76
    nullptr, nullptr, nullptr, nullptr, nullptr,  // 77-81
    s_postFxIn.entries,                 // 82
    s_postFxBloom.entries,              // 83
    s_postFxLevels.entries,             // 84
    s_postFxOut.entries,                // 85
    s_postFxTint.entries,               // 86
    nullptr, nullptr,                   // 87, 88
    s_terrainShow.entries,              // 89
    s_repeatSequence.entries,           // 90
    nullptr, nullptr, nullptr, nullptr, // 91-94
};

constexpr float CINE_PI = 3.14159265358979323846f;
constexpr float CINE_TWO_PI = 6.28318530717958647692f;

// A value of its wire type at *cursor; FALSE when it would run past the end.
bool ReadValue(CineScriptData *script, u32 type, const u8 **cursor, const u8 *end, u32 *value) {
    const u8 *p = *cursor;
    size_t left = (size_t)(end - p);
    switch (type) {
    case CINE_VALUE_U8:
        if (left < 1)
            return false;
        *value = p[0];
        *cursor = p + 1;
        return true;
    case CINE_VALUE_U16:
        if (left < 2)
            return false;
        *value = (u32)p[0] | (u32)p[1] << 8;
        *cursor = p + 2;
        return true;
    case CINE_VALUE_U32:
    case CINE_VALUE_FILE:
        if (left < 4)
            return false;
        *value = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
        *cursor = p + 4;
        return true;
    case CINE_VALUE_STRING: {
        // The terminator must lie inside the input before anything is appended.
        size_t units = 0;
        for (;; ++units) {
            // Tested before each unit is looked at, so a string without a terminator fails at the
            // end of the input and is not read past it.
            if (left < 2 * units + 2)
                return false;
            if (!p[2 * units] && !p[2 * units + 1])
                break;
        }
        *value = (u32)script->pool.size();
        for (size_t i = 0; i <= units; ++i)
            script->pool.push_back((char16_t)(p[2 * i] | p[2 * i + 1] << 8));
        *cursor = p + 2 * units + 2;
        return true;
    }
    default:
        return false;
    }
}

// Slots are u32, so a float goes in through CineFloatSlot and has to be read back with
// CineSlotFloat.
u32 AngleSlot(int degrees) {
    return CineFloatSlot(CinematicAngleFromDegrees(degrees));
}

// Stores a value by its target; FALSE for a target the table does not know.
bool Store(CineStatement *st, u32 target, u32 value) {
    switch (target) {
    case CINE_TARGET_KIND: st->kind = value; return true;
    case CINE_TARGET_SCENE: st->scene = value; return true;
    // Milliseconds become seconds: 1500 is stored as 1.5.
    case CINE_TARGET_TIME: st->time = (float)(int32_t)value / 1000.0f; return true;
    case 7: st->a = CineFloatSlot((float)value); return true;
    // The narrowing casts bring back the sign that ReadValue dropped: 0xFFA6 is -90 degrees here,
    // and 0xF6 is -10 degrees for targets 9 and 11.
    case 8: st->b = AngleSlot((int16_t)(u16)value); return true;
    case 9: st->c = AngleSlot((int8_t)(u8)value); return true;
    case 10: st->d = value; return true;
    case 11: st->a = AngleSlot((int8_t)(u8)value); return true;
    case 12: case 13: case 17: st->b = value; return true;
    case 14: case 16: case 19: st->a = value; return true;
    case 15: case 18: st->c = value; return true;
    case 20: st->b = CineFloatSlot((float)(int32_t)value); return true;
    case 21: st->c = CineFloatSlot((float)(int32_t)value); return true;
    case 22: st->d = CineFloatSlot((float)(int32_t)value); return true;
    case CINE_TARGET_SEQUENCE: st->sequence = value; return true;
    default: return false;
    }
}

}  // namespace

// Null for a number without a definition. Otherwise the entries run up to the one whose target is
// CINE_TARGET_END; no count is given.
const CineStatementDef *CiCommandGetStatement(u32 statement) {
    ASSERT(statement < CINE_STATEMENTS);
    return s_statements[statement];
}

float CinematicAngleNormalize(float radians) {
    // fmod keeps the sign and leaves less than one full turn, so a single correction is enough to
    // land between -pi and pi. 270 degrees, about 4.712, becomes -1.571.
    float r = std::fmod(radians, CINE_TWO_PI);
    if (r > CINE_PI)
        r -= CINE_TWO_PI;
    else if (r < -CINE_PI)
        r += CINE_TWO_PI;
    return r;
}

float CinematicAngleFromDegrees(int degrees) {
    float r = (float)degrees * CINE_PI;
    r /= 180.0f;
    return CinematicAngleNormalize(r);
}

// Returns 1 with the cursor behind the statement, or 0 with the cursor and the script as they
// were. Statements read earlier are kept either way.
int CinematicScriptParseStatement(CineScriptData *script, u8 flagByte, const u8 **cursor, const u8 *end) {
    if (*cursor >= end)
        return 0;
    // Only a look at the kind. The cursor does not move, because the first table entry reads the
    // same byte again and stores it.
    u32 kind = **cursor;
    // Undefined kinds end decoding as a cut statement does: the server's bytes decide them.
    if (kind >= CINE_STATEMENTS || !s_statements[kind])
        return 0;
    // A statement may fail after one of its strings has already been added, as when the first text
    // of a title is whole and the second is cut. The pool then goes back to this size.
    const size_t poolBefore = script->pool.size();
    const u8 *p = *cursor;
    CineStatement st = {};
    for (const CineStatementDef *e = s_statements[kind]; e->targetField != CINE_TARGET_END; ++e) {
        // A script whose flag byte is 0 carries no sequence bytes, so the entry must be skipped
        // without reading; st.sequence stays 0.
        if (e->targetField == CINE_TARGET_SEQUENCE && !flagByte)
            continue;
        u32 value;
        if (!ReadValue(script, e->valueType, &p, end, &value) || !Store(&st, e->targetField, value)) {
            script->pool.resize(poolBefore);
            return 0;
        }
    }
    *cursor = p;
    // Position tokens go into the table of positions under their number in slot a, not into the
    // statement list, so they belong to no scene. A later token with the same number replaces the
    // point.
    if (kind == 8 || kind == 9) {
        Coord3f point = {CineSlotFloat(st.b), CineSlotFloat(st.c), CineSlotFloat(st.d)};
        if (kind == 9) {
            // The height is looked up during decoding, so the map should be there before the
            // script is decoded; without one the point gets z = 0 and an error is logged.
            if (MapIsCreated()) {
                const float xy[2] = {point.x, point.y};
                point.z = MapQueryTerrainAltitude(xy, 0);
            } else {
                LogMsg(LOG_TYPE_ERROR, "Cinematic position token %u on terrain with no map; z = 0", st.a);
                point.z = 0;
            }
        }
        script->positions[st.a] = point;
        return 1;
    }
    script->statements.push_back(st);
    // Grows the list so that st.scene is a valid index; scenes skipped on the way get an empty
    // range. Scene 3 as the first one seen makes four entries. The number is read from one byte,
    // so the list stays at 256 or fewer.
    if (script->scenes.size() < st.scene + 1)
        script->scenes.resize(st.scene + 1, CineScene{0, 0});
    return 1;
}

// The first byte is the flag for the whole script, so an input of that byte alone is valid and
// adds nothing. After a bad statement the result is FALSE, but the statements before it stay in
// the script and still get their scene ranges.
BOOL CinematicScriptDecode(CineScriptData *script, unsigned byteCount, const u8 *bytes) {
    bool ok = byteCount > 0;
    if (ok) {
        const u8 flagByte = bytes[0];
        const u8 *cursor = bytes + 1, *end = bytes + byteCount;
        while (cursor < end)
            if (!CinematicScriptParseStatement(script, flagByte, &cursor, end)) {
                ok = false;
                break;
            }
    }
    if (!ok)
        LogMsg(LOG_TYPE_ERROR, "Invalid cinematic script received");
    // Runs of one scene set its range; a later run replaces an earlier one.
    const auto &sts = script->statements;
    for (size_t i = 0; i < sts.size();) {
        size_t j = i;
        while (j < sts.size() && sts[j].scene == sts[i].scene)
            ++j;
        // Stores the first index and the count: statements of scenes 0, 0, 1, 1, 1 give scene 0
        // {0, 2} and scene 1 {2, 3}. The index is in range because parsing grew the list for each
        // statement it added.
        script->scenes[sts[i].scene] = {(u32)i, (u32)(j - i)};
        i = j;
    }
    return ok ? TRUE : FALSE;
}
