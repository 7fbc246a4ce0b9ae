// The preference tables: every setting kept from one run to the next, by kind (enumerated
// choices, flags, strings, numeric values, window placements). A preference is addressed by its
// kind and index (the PREF_* ids), by its key id in the server records and by its name in the
// local file; its location says where it is kept.
#pragma once

#include "Base/Os/OsTypes.h"

enum : u32 {
    PREF_LOCATION_ACCT  = 0,
    PREF_LOCATION_CHAR  = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

constexpr u32 PREF_ENUMS   = 8;
constexpr u32 PREF_FLAGS   = 94;
constexpr u32 PREF_STRINGS = 3;
constexpr u32 PREF_VALUES  = 41;
constexpr u32 PREF_WINDOWS = 102;

// Units of a string preference, terminator included.
constexpr u32 PREF_STRING_CHARS = 256;

enum : u32 {
    PREF_ENUM_CHAR_SORT_ORDER = 0,
    PREF_ENUM_MULTI_SAMPLE    = 1,
    PREF_ENUM_REFLECTIONS     = 2,
    PREF_ENUM_SHADER_QUALITY  = 3,
    PREF_ENUM_SHADOW_QUALITY  = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE        = 6,
    PREF_ENUM_FPS_LIMIT       = 7,
};

// The named flags; the others are addressed by index.
enum : u32 {
    PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT   = 19,
    PREF_FLAG_AUTO_HIDE_UI                = 20,
    PREF_FLAG_POST_PROCESS                = 44,
    PREF_FLAG_EMAIL_ADDRESS               = 45,
    PREF_FLAG_WINDOWED                    = 46,
    PREF_FLAG_SOUND_EAX                   = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS          = 55,
    PREF_FLAG_SOUND_HARDWARE_3D           = 56,
    PREF_FLAG_VERTICAL_SYNC               = 65,
    PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC  = 67,
    PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI     = 68,
    PREF_FLAG_WINDOW_DISABLE_CLOSE        = 69,   // Escape closes no window
    PREF_FLAG_MARKETPLACE_DELIST_WARNING  = 71,
    PREF_FLAG_MARKETPLACE_OVERDRAFT_WARNING = 72,
    PREF_FLAG_SEALED_C0                   = 73,
    PREF_FLAG_SEALED_C1                   = 74,
    PREF_FLAG_SEALED_C2                   = 75,
    PREF_FLAG_SEALED_C3                   = 76,
    PREF_FLAG_SEALED_C4                   = 77,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO       = 78,
    PREF_FLAG_PORTAL_AUTH                 = 80,
    PREF_FLAG_DISABLE_PORTAL              = 81,
    PREF_FLAG_PLAYER_RESOLUTION           = 82,
    PREF_FLAG_WINDOWED_FULLSCREEN         = 83,
    PREF_FLAG_NO_LOD                      = 84,
    PREF_FLAG_ENABLE_GAMEPAD              = 93,
};

enum : u32 {
    PREF_STRING_EMAIL                    = 0,
    PREF_STRING_SLOT_ORDER               = 1,
    PREF_STRING_SECURITY_CHARACTER_NAME  = 2,
};

enum : u32 {
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_CHAT_STATE = 1,
    PREF_VALUE_CHAT_TAB = 2,
    PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE = 3,
    PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2 = 4,
    PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE = 5,
    PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2 = 6,
    PREF_VALUE_FLOATER_SCALE = 7,
    PREF_VALUE_FULLSCREEN_GAMMA = 8,
    PREF_VALUE_INVENTORY_BAG = 9,
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_LAST_DEVICE = 12,
    PREF_VALUE_REFRESH = 13,
    PREF_VALUE_SCREEN_SIZE_X = 14,
    PREF_VALUE_SCREEN_SIZE_Y = 15,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_STORAGE_BAG_PAGE = 20,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_TEX_FILTER_MODE = 23,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOTE = 29,
    PREF_VALUE_WINDOW_POS_X = 30,
    PREF_VALUE_WINDOW_POS_Y = 31,
    PREF_VALUE_WINDOW_SIZE_X = 32,
    PREF_VALUE_WINDOW_SIZE_Y = 33,
    PREF_VALUE_SEALED_SEED = 34,
    PREF_VALUE_SEALED_COUNT = 35,
    PREF_VALUE_CAMERA_FOV = 36,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    PREF_VALUE_SCREEN_BORDERLESS = 38,
    PREF_VALUE_VOL_MASTER = 39,
    PREF_VALUE_CLOCK_MODE = 40,
};

// PrefStringInfo flags: a new text is a change when it differs case-sensitively (clear: only
// when it differs ignoring ASCII case).
constexpr u32 PREF_STRING_FLAG_CASE_SENSITIVE = 1;
// PrefValueInfo flags: the public setter requires a value that needs no clamping.
constexpr u32 PREF_VALUE_FLAG_CHECKED = 1;
// PrefWindowInfo flags.
constexpr u32 PREF_WINDOW_INFO_VISIBLE = 1;

struct PrefValueMapping {
    u32 clientValue;
    u32 storedValue;
};

typedef const char16_t *(*PrefNormalizeProc)(const char16_t *text, unsigned capacity, char16_t *scratch);
typedef u32 (*PrefClampProc)(unsigned pref, u32 value);
typedef void (*PrefGetMappingProc)(unsigned pref, const PrefValueMapping **table, unsigned *count);

struct PrefEnumInfo {
    const char16_t *name;
    u32 choiceCount;
    const i32 *choices;
    u32 keyId;
    u32 location;
};

struct PrefFlagInfo {
    const char16_t *name;  // NULL for unnamed rows
    u32 keyId;
    u32 location;
};

struct PrefStringInfo {
    const char16_t *name;
    u32 flags;
    PrefNormalizeProc normalize;
    u32 keyId;
    u32 location;
};

struct PrefValueInfo {
    const char16_t *name;
    u32 flags;
    u32 keyId;
    u32 location;
    PrefClampProc clampProc;
    PrefGetMappingProc getMappingProc;
};

struct PrefWindowInfo {
    const char16_t *name;  // NULL in every row
    u32 keyId;
    u32 location;
    u32 flags;
};

const PrefEnumInfo &PrefGetEnumInfo(unsigned pref);
const PrefFlagInfo &PrefGetFlagInfo(unsigned pref);
const PrefStringInfo &PrefGetStringInfo(unsigned pref);
const PrefValueInfo &PrefGetValueInfo(unsigned pref);
const PrefWindowInfo &PrefGetWindowInfo(unsigned pref);

// The first row in table order with keyId: its index and a copy. FALSE when none has it.
BOOL PrefFindFlagByKey(unsigned keyId, unsigned *pref, PrefFlagInfo *out);
BOOL PrefFindValueByKey(unsigned keyId, unsigned *pref, PrefValueInfo *out);
BOOL PrefFindWindowByKey(unsigned keyId, unsigned *pref, PrefWindowInfo *out);

// From *pos on, the first row of location; *pos is left at its index (add one to go on). FALSE
// at the end of the table.
BOOL PrefNextEnum(unsigned location, unsigned *pos, PrefEnumInfo *out);
BOOL PrefNextFlag(unsigned location, unsigned *pos, PrefFlagInfo *out);
BOOL PrefNextString(unsigned location, unsigned *pos, PrefStringInfo *out);
BOOL PrefNextValue(unsigned location, unsigned *pos, PrefValueInfo *out);
BOOL PrefNextWindow(unsigned location, unsigned *pos, PrefWindowInfo *out);

// What the tables ask of the modules above them; the program's registration sets it before the
// preferences are first used, and a table used without it is a fault of the program.
struct PrefNeighbourProcs {
    // The interface's mapping of value preferences 0, 16, 17 and 18 (UiGetPrefMapping).
    PrefGetMappingProc getMapping;
    // The chat module's rule of the languages text may take (ChatIsLanguageValid).
    BOOL (*isLanguageValid)(u32 language);
};
void PrefSetNeighbourProcs(const PrefNeighbourProcs *procs);

// The clamps of the value rows. PrefClampValue: below the minimum or above the maximum gives
// the minimum.
u32 PrefClampValue(unsigned pref, u32 value);
u32 PrefClampLanguage(unsigned pref, u32 value);
u32 PrefClampLanguageAudio(unsigned pref, u32 value);

// Flag defaults the resets apply.
enum : u32 {
    PREF_FLAG_DEFAULT_OFF = 0,
    PREF_FLAG_DEFAULT_ON = 1,
    PREF_FLAG_DEFAULT_NONE = 2,         // no reset sets it
    PREF_FLAG_DEFAULT_RECOMMENDED = 3,  // from PrefGetRecommendedGraphics
};
u32 PrefGetFlagDefault(unsigned pref);

struct PrefGraphicsDefaults {
    u32 reflections;
    u32 terrainQuality;
    u32 shadowQuality;
    u32 postProcess;
    u32 optionFlag;  // read only by the options dialog
    u32 textureLod;
};

// fromDevice: the current device's metrics; otherwise the adapter's capabilities without a
// device.
void PrefGetRecommendedGraphics(BOOL fromDevice, PrefGraphicsDefaults *out);
// The rule itself: capability flags, video memory in bytes, the two capability levels.
void PrefRecommendGraphics(u32 caps, u32 videoMemory, u32 levelA, u32 levelB, PrefGraphicsDefaults *out);
