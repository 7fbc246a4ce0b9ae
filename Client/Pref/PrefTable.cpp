/*
 * Describes the enum, flag, string, value and window preferences in static tables, where a row's
 * position is the preference number. Callers read a row by that number, find one by key id, or
 * walk the rows of one location. The flag and window tables are filled from denser rows during
 * static initialisation, so they must not be read before that. Mapped values and the language
 * clamp go through s_neighbours, which PrefSetNeighbourProcs has to fill first. The end of the
 * code keeps values within their ranges and derives graphics defaults from device capabilities.
 */
#include "Client/Pref/PrefTable.h"

#include "Base/Lang/LangApi.h"
#include "Base/Os/OsSystem.h"
#include "Engine/Gr/GrDevice.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

constexpr u32 ACCT = PREF_LOCATION_ACCT;
constexpr u32 CHAR = PREF_LOCATION_CHAR;
constexpr u32 LOCAL = PREF_LOCATION_LOCAL;

// Read by GetNeighbourMapping and PrefClampLanguage, which both assert that the procedure they
// need is set.
PrefNeighbourProcs s_neighbours;

// The mapped rows name this; the interface's tables answer.
void GetNeighbourMapping(unsigned pref, const PrefValueMapping **table, unsigned *count) {
    // The installed procedure is looked up on each call, so the constant rows can name this
    // function and still follow a later PrefSetNeighbourProcs.
    ASSERT(s_neighbours.getMapping);
    s_neighbours.getMapping(pref, table, count);
}

const i32 s_choices3[] = {0, 1, 2};
const i32 s_choices4[] = {0, 1, 2, 3};
const i32 s_choices5[] = {0, 1, 2, 3, 4};
// Position and value differ here, unlike in the arrays above: position 0 holds -1 and position 3
// holds 2.
const i32 s_choicesUiScale[] = {-1, 0, 1, 2};

// The second column must equal the length of the choices array beside it; nothing checks that. The
// assert below catches a missing or extra row but not two rows in the wrong order.
const PrefEnumInfo s_enumInfo[] = {
    {u"CharSortOrder", 3, s_choices3, 7, LOCAL},
    {u"MultiSample", 5, s_choices5, 3, LOCAL},
    {u"Reflections", 4, s_choices4, 0, LOCAL},
    {u"ShaderQuality", 4, s_choices4, 6, LOCAL},
    {u"ShadowQuality", 5, s_choices5, 2, LOCAL},
    {u"TerrainQuality", 5, s_choices5, 1, LOCAL},
    {u"UiScale", 4, s_choicesUiScale, 5, LOCAL},
    {u"FpsLimit", 4, s_choices4, 8, LOCAL},
};
static_assert(arrsize(s_enumInfo) == PREF_ENUMS);

// Pairs the public description of a flag with its default, which PrefFlagInfo does not carry here;
// PrefGetFlagDefault reads it from this row.
struct FlagRow {
    PrefFlagInfo info;
    u32 def;
};
constexpr u32 OFF = PREF_FLAG_DEFAULT_OFF;
constexpr u32 ON = PREF_FLAG_DEFAULT_ON;
constexpr u32 NONE = PREF_FLAG_DEFAULT_NONE;
constexpr u32 REC = PREF_FLAG_DEFAULT_RECOMMENDED;

// Only the LOCAL rows have a name, so a reader of the other rows must expect null. Row order is
// not key order: flag 0 has key 72. Key ids count separately in each table, so 5 is a key of a
// flag, of a value and of a window.
const FlagRow s_flagRows[] = {
    {{nullptr, 72, ACCT}, OFF},  {{nullptr, 73, ACCT}, OFF},  {{nullptr, 17, ACCT}, OFF},
    {{nullptr, 16, ACCT}, OFF},  {{nullptr, 31, ACCT}, OFF},  {{nullptr, 35, ACCT}, OFF},
    {{nullptr, 18, ACCT}, OFF},  {{nullptr, 19, ACCT}, OFF},  {{nullptr, 20, ACCT}, OFF},
    {{nullptr, 21, ACCT}, OFF},  {{nullptr, 22, ACCT}, OFF},  {{nullptr, 36, CHAR}, ON},
    {{nullptr, 58, CHAR}, ON},   {{nullptr, 10, CHAR}, ON},   {{nullptr, 11, CHAR}, ON},
    {{nullptr, 12, CHAR}, ON},   {{nullptr, 13, CHAR}, ON},   {{nullptr, 48, ACCT}, NONE},
    {{nullptr, 76, ACCT}, ON},   {{u"LanguageAudioMatchText", 49, LOCAL}, ON},
    {{u"AutoHideUi", 40, LOCAL}, NONE},
    {{nullptr, 9, ACCT}, ON},    {{nullptr, 5, ACCT}, OFF},   {{nullptr, 3, ACCT}, ON},
    {{nullptr, 47, ACCT}, ON},   {{nullptr, 38, ACCT}, NONE}, {{nullptr, 37, ACCT}, NONE},
    {{nullptr, 63, ACCT}, NONE}, {{nullptr, 64, ACCT}, NONE}, {{nullptr, 65, ACCT}, NONE},
    {{nullptr, 66, ACCT}, NONE}, {{nullptr, 67, ACCT}, NONE}, {{nullptr, 68, ACCT}, NONE},
    {{nullptr, 69, ACCT}, NONE}, {{nullptr, 70, ACCT}, NONE}, {{nullptr, 71, ACCT}, NONE},
    {{nullptr, 30, ACCT}, OFF},  {{nullptr, 79, ACCT}, OFF},  {{nullptr, 53, ACCT}, OFF},
    {{nullptr, 54, ACCT}, OFF},  {{nullptr, 55, ACCT}, OFF},  {{nullptr, 56, ACCT}, OFF},
    {{nullptr, 57, ACCT}, OFF},  {{nullptr, 52, ACCT}, OFF},
    {{u"PostProcess", 1, LOCAL}, REC},
    {{u"EmailAddress", 15, LOCAL}, ON},
    {{u"Windowed", 2, LOCAL}, ON},
    {{nullptr, 4, ACCT}, ON},    {{nullptr, 6, CHAR}, ON},    {{nullptr, 7, CHAR}, OFF},
    {{nullptr, 77, ACCT}, ON},   {{nullptr, 43, ACCT}, OFF},  {{nullptr, 42, ACCT}, OFF},
    {{nullptr, 50, ACCT}, OFF},
    {{u"SoundEax", 34, LOCAL}, OFF},
    {{u"SoundGlobalFocus", 39, LOCAL}, OFF},
    {{u"SoundHardware3d", 33, LOCAL}, OFF},
    {{nullptr, 60, ACCT}, ON},   {{nullptr, 75, ACCT}, ON},   {{nullptr, 14, ACCT}, ON},
    {{nullptr, 78, ACCT}, OFF},  {{nullptr, 25, ACCT}, ON},   {{nullptr, 26, ACCT}, ON},
    {{nullptr, 27, ACCT}, ON},   {{nullptr, 28, ACCT}, ON},
    {{u"VerticalSync", 29, LOCAL}, ON},
    {{nullptr, 8, ACCT}, OFF},
    {{u"WarnOnUrlLaunchGeneric", 61, LOCAL}, ON},
    {{u"WarnOnUrlLaunchWiki", 62, LOCAL}, ON},
    {{nullptr, 41, ACCT}, NONE}, {{nullptr, 74, ACCT}, ON},
    {{u"MarketplaceDelistWarning", 80, LOCAL}, ON},
    {{u"MarketplaceOverdraftWarning", 81, LOCAL}, ON},
    {{u"SealedC0", 82, LOCAL}, ON},
    {{u"SealedC1", 83, LOCAL}, ON},
    {{u"SealedC2", 84, LOCAL}, ON},
    {{u"SealedC3", 85, LOCAL}, ON},
    {{u"SealedC4", 86, LOCAL}, ON},
    {{u"SoundOptimizeStereo", 87, LOCAL}, OFF},
    {{nullptr, 88, ACCT}, ON},
    {{u"PortalAuth", 89, LOCAL}, NONE},
    {{u"DisablePortal", 90, LOCAL}, NONE},
    {{u"PlayerResolution", 91, LOCAL}, OFF},
    {{u"WindowedFullscreen", 92, LOCAL}, OFF},
    {{u"NoLod", 93, LOCAL}, OFF},
    {{nullptr, 94, ACCT}, OFF},  {{nullptr, 95, ACCT}, OFF},  {{nullptr, 96, ACCT}, OFF},
    {{nullptr, 97, ACCT}, OFF},  {{nullptr, 98, ACCT}, OFF},  {{nullptr, 99, ACCT}, OFF},
    {{nullptr, 100, ACCT}, OFF}, {{nullptr, 101, ACCT}, NONE},
    {{u"EnableGamepad", 102, LOCAL}, OFF},
};
static_assert(arrsize(s_flagRows) == PREF_FLAGS);

// A plain array of descriptions without the defaults, so that FindByKey and NextByLocation can
// hand out whole rows as PrefFlagInfo.
PrefFlagInfo s_flagInfo[PREF_FLAGS];

const PrefStringInfo s_stringInfo[] = {
    {u"Email", 0, nullptr, 0, LOCAL},
    {u"SlotOrder", PREF_STRING_FLAG_CASE_SENSITIVE, nullptr, 1, ACCT},
    {u"SecurityCharacterName", PREF_STRING_FLAG_CASE_SENSITIVE, nullptr, 2, LOCAL},
};
static_assert(arrsize(s_stringInfo) == PREF_STRINGS);

constexpr u32 CHK = PREF_VALUE_FLAG_CHECKED;
// These two fill the last columns of s_valueInfo. A row has a clamp, a mapping or neither, but not
// both, so users of either pointer must expect null.
#define CLAMP PrefClampValue
#define MAP GetNeighbourMapping

// Names repeat while key ids do not: DistrictLastVisitedLanguage stands at 3 with key 29 and at 4
// with key 30. Identify a value by its number or key. A row added or moved here needs the same
// change in s_valueRange, which is matched by position.
const PrefValueInfo s_valueInfo[] = {
    {u"AutoTournPartySort", 0, 27, ACCT, nullptr, MAP},
    {u"ChatState", 0, 16, LOCAL, CLAMP, nullptr},
    {u"ChatTab", 0, 14, LOCAL, CLAMP, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 29, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedLanguage", 0, 30, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, ACCT, nullptr, nullptr},
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, ACCT, nullptr, nullptr},
    {u"FloaterScale", CHK, 21, LOCAL, CLAMP, nullptr},
    {u"FullscreenGamma", 0, 15, LOCAL, CLAMP, nullptr},
    {u"InventoryBag", CHK, 12, LOCAL, CLAMP, nullptr},
    {u"Language", CHK, 0, LOCAL, PrefClampLanguage, nullptr},
    {u"LanguageAudio", CHK, 20, LOCAL, PrefClampLanguageAudio, nullptr},
    {u"LastDevice", CHK, 13, LOCAL, CLAMP, nullptr},
    {u"Refresh", 0, 1, LOCAL, CLAMP, nullptr},
    {u"ScreenSizeX", 0, 2, LOCAL, CLAMP, nullptr},
    {u"ScreenSizeY", 0, 3, LOCAL, CLAMP, nullptr},
    {u"SkillListFilterRarity", 0, 24, ACCT, nullptr, MAP},
    {u"SkillListSortMethod", 0, 25, ACCT, nullptr, MAP},
    {u"SkillListViewMode", 0, 26, ACCT, nullptr, MAP},
    {u"SoundQuality", CHK, 17, LOCAL, CLAMP, nullptr},
    {u"StorageBagPage", 0, 23, LOCAL, CLAMP, nullptr},
    {u"Territory", 0, 22, LOCAL, CLAMP, nullptr},
    {u"TextureLod", 0, 4, LOCAL, CLAMP, nullptr},
    {u"TexFilterMode", 0, 28, LOCAL, CLAMP, nullptr},
    {u"VolBackground", CHK, 9, LOCAL, CLAMP, nullptr},
    {u"VolDialog", CHK, 18, LOCAL, CLAMP, nullptr},
    {u"VolEffect", CHK, 10, LOCAL, CLAMP, nullptr},
    {u"VolMusic", CHK, 11, LOCAL, CLAMP, nullptr},
    {u"VolUi", CHK, 19, LOCAL, CLAMP, nullptr},
    {u"Vote", 0, 33, ACCT, CLAMP, nullptr},
    {u"WindowPosX", 0, 5, LOCAL, CLAMP, nullptr},
    {u"WindowPosY", 0, 6, LOCAL, CLAMP, nullptr},
    {u"WindowSizeX", 0, 7, LOCAL, CLAMP, nullptr},
    {u"WindowSizeY", 0, 8, LOCAL, CLAMP, nullptr},
    {u"SealedSeed", 0, 34, LOCAL, CLAMP, nullptr},
    {u"SealedCount", 0, 35, LOCAL, CLAMP, nullptr},
    {u"CameraFov", 0, 36, LOCAL, CLAMP, nullptr},
    {u"CameraRotationSpeed", 0, 37, LOCAL, CLAMP, nullptr},
    {u"ScreenBorderless", 0, 38, LOCAL, CLAMP, nullptr},
    {u"VolMaster", CHK, 39, LOCAL, CLAMP, nullptr},
    {u"ClockMode", CHK, 40, ACCT, CLAMP, nullptr},
};
static_assert(arrsize(s_valueInfo) == PREF_VALUES);

// The ranges PrefClampValue enforces; rows it does not clamp accept every value.
struct Range {
    // Both bounds are inclusive and compared unsigned.
    u32 min, max;
};
// The largest u32, so as a maximum it can never be exceeded.
constexpr u32 ANY = 0xFFFFFFFFu;
// The array takes its size from PREF_VALUES, so a forgotten last row still compiles and becomes
// {0, 0}, which would turn that value into 0 whenever PrefClampValue handles it.
const Range s_valueRange[PREF_VALUES] = {
    {0, ANY}, {0, ANY}, {0, ANY}, {0, ANY}, {0, ANY}, {0, ANY}, {0, ANY},
    {0, 100},                // 7 FloaterScale
    {0, 229376},             // 8 FullscreenGamma
    {0, 5},                  // 9 InventoryBag
    {0, ANY}, {0, ANY},      // 10, 11: their own clamps
    {0, 65535},              // 12 LastDevice
    {0, ANY},                // 13
    {640, ANY}, {480, ANY},  // 14, 15
    {0, ANY}, {0, ANY}, {0, ANY},
    {0, 4},                  // 19 SoundQuality
    {0, 14},                 // 20 StorageBagPage
    {0, 6},                  // 21 Territory
    {0, 2},                  // 22 TextureLod
    {0, ANY},                // 23
    {0, 100}, {0, 100}, {0, 100}, {0, 100}, {0, 100},  // 24..28 volumes
    {0, ANY},                // 29
    {0, 0x7FFFFFFF}, {0, 0x7FFFFFFF},  // 30, 31 window position
    {20, ANY}, {20, ANY},    // 32, 33 window size
    {0, ANY}, {0, ANY},      // 34, 35
    {50, 100},               // 36 CameraFov
    {25, 175},               // 37 CameraRotationSpeed
    {0, ANY}, {0, ANY},      // 38, 39
    {0, 2},                  // 40 ClockMode
};

// key id, location and default visibility of each window, in table order.
struct WindowRow {
    // Each column is a byte; a constant that does not fit is rejected by the compiler, because
    // braces forbid narrowing.
    u8 keyId;
    u8 location;
    u8 visible;
};
const WindowRow s_windowRows[] = {
    {49, ACCT, 1}, {50, ACCT, 1}, {55, ACCT, 1}, {44, ACCT, 1}, {3, ACCT, 1}, {58, ACCT, 1},
    {103, ACCT, 1}, {0, ACCT, 1}, {77, ACCT, 1}, {78, ACCT, 1}, {7, ACCT, 1}, {82, ACCT, 1},
    {5, ACCT, 1}, {48, ACCT, 1}, {56, ACCT, 1}, {76, ACCT, 1}, {54, ACCT, 1}, {53, ACCT, 1},
    {57, ACCT, 1}, {59, ACCT, 1}, {10, ACCT, 1}, {6, ACCT, 1}, {60, ACCT, 1}, {4, ACCT, 1},
    {45, ACCT, 1}, {61, ACCT, 1}, {29, ACCT, 1}, {62, ACCT, 1}, {11, ACCT, 1}, {13, ACCT, 1},
    {12, ACCT, 1}, {8, ACCT, 1}, {63, ACCT, 1}, {9, ACCT, 1}, {1, ACCT, 1}, {14, ACCT, 1},
    {15, ACCT, 1}, {28, ACCT, 1}, {18, ACCT, 1}, {19, ACCT, 1}, {20, ACCT, 1}, {90, ACCT, 1},
    {21, ACCT, 1}, {22, ACCT, 1}, {23, ACCT, 1}, {47, ACCT, 1}, {24, ACCT, 1}, {25, ACCT, 1},
    {80, ACCT, 1}, {26, ACCT, 1}, {27, ACCT, 1},  // 0..50 visible
    {68, ACCT, 0}, {69, ACCT, 0}, {70, ACCT, 0}, {31, ACCT, 0}, {17, ACCT, 0}, {39, ACCT, 0},
    {81, ACCT, 0}, {32, ACCT, 0}, {33, ACCT, 0}, {93, ACCT, 0}, {89, ACCT, 0}, {34, ACCT, 0},
    {42, ACCT, 0}, {35, ACCT, 0}, {46, ACCT, 0}, {36, ACCT, 0}, {91, ACCT, 0}, {51, ACCT, 0},
    {65, ACCT, 0}, {66, LOCAL, 0}, {85, ACCT, 0}, {30, ACCT, 0}, {16, ACCT, 0}, {84, ACCT, 0},
    {86, ACCT, 0}, {87, ACCT, 0}, {88, ACCT, 0}, {79, ACCT, 0}, {37, ACCT, 0}, {64, ACCT, 0},
    {38, ACCT, 0}, {92, ACCT, 0}, {52, ACCT, 0}, {83, ACCT, 0}, {71, ACCT, 0}, {72, ACCT, 0},
    {73, ACCT, 0}, {74, ACCT, 0}, {75, ACCT, 0}, {40, ACCT, 0}, {67, ACCT, 0}, {43, ACCT, 0},
    {94, CHAR, 0}, {95, ACCT, 0}, {96, ACCT, 0}, {97, ACCT, 0}, {98, ACCT, 0}, {99, ACCT, 0},
    {100, ACCT, 0}, {101, ACCT, 0}, {102, ACCT, 0},
};
static_assert(arrsize(s_windowRows) == PREF_WINDOWS);

PrefWindowInfo s_windowInfo[PREF_WINDOWS];

// Expands the compact rows into the public tables. The constructor runs once, before main in the
// usual case. The order against static objects in other source files is not defined, so their
// constructors must not rely on the flag or window tables.
struct TableBuilder {
    TableBuilder() {
        for (unsigned i = 0; i < PREF_FLAGS; ++i)
            s_flagInfo[i] = s_flagRows[i].info;
        // Windows get no name, and the visible byte becomes the PREF_WINDOW_INFO_VISIBLE flag.
        for (unsigned i = 0; i < PREF_WINDOWS; ++i)
            s_windowInfo[i] = {nullptr, s_windowRows[i].keyId, s_windowRows[i].location,
                               s_windowRows[i].visible ? PREF_WINDOW_INFO_VISIBLE : 0u};
    }
};
const TableBuilder s_tableBuilder;

// Scans from the start and returns the first row with the key, so a duplicate key would hide the
// later row. Both outputs are optional and stay untouched when nothing matches.
template <typename Row, size_t N>
BOOL FindByKey(const Row (&table)[N], unsigned keyId, unsigned *pref, Row *out) {
    for (unsigned i = 0; i < N; ++i) {
        if (table[i].keyId != keyId)
            continue;
        if (pref)
            *pref = i;
        if (out)
            *out = table[i];
        return TRUE;
    }
    return FALSE;
}

// Finds the next row of a location, starting at *pos itself. On success *pos is left on the match,
// so the caller must add one before the next call or gets the same row again. For the LOCAL
// strings, starting at 0 gives 0, going on from 1 skips SlotOrder and gives 2, and going on from 3
// returns FALSE with *pos at 3.
template <typename Row, size_t N>
BOOL NextByLocation(const Row (&table)[N], unsigned location, unsigned *pos, Row *out) {
    ASSERT(pos);
    for (unsigned i = *pos; i < N; ++i) {
        if (table[i].location != location)
            continue;
        *pos = i;
        if (out)
            *out = table[i];
        return TRUE;
    }
    *pos = (unsigned)N;
    return FALSE;
}

}  // namespace

// This and the four getters below return references into static tables, so they stay valid while
// the program runs. The index must be below the table's row count.
const PrefEnumInfo &PrefGetEnumInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_enumInfo));
    return s_enumInfo[pref];
}
const PrefFlagInfo &PrefGetFlagInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_flagInfo));
    return s_flagInfo[pref];
}
const PrefStringInfo &PrefGetStringInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_stringInfo));
    return s_stringInfo[pref];
}
const PrefValueInfo &PrefGetValueInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_valueInfo));
    return s_valueInfo[pref];
}
const PrefWindowInfo &PrefGetWindowInfo(unsigned pref) {
    ASSERT(pref < arrsize(s_windowInfo));
    return s_windowInfo[pref];
}

// The result is one of the PREF_FLAG_DEFAULT codes, not a plain on or off: PostProcess gives the
// recommended code and AutoHideUi the one for no default.
u32 PrefGetFlagDefault(unsigned pref) {
    ASSERT(pref < arrsize(s_flagRows));
    return s_flagRows[pref].def;
}

BOOL PrefFindFlagByKey(unsigned keyId, unsigned *pref, PrefFlagInfo *out) {
    return FindByKey(s_flagInfo, keyId, pref, out);
}
BOOL PrefFindValueByKey(unsigned keyId, unsigned *pref, PrefValueInfo *out) {
    return FindByKey(s_valueInfo, keyId, pref, out);
}
BOOL PrefFindWindowByKey(unsigned keyId, unsigned *pref, PrefWindowInfo *out) {
    return FindByKey(s_windowInfo, keyId, pref, out);
}

BOOL PrefNextEnum(unsigned location, unsigned *pos, PrefEnumInfo *out) {
    return NextByLocation(s_enumInfo, location, pos, out);
}
BOOL PrefNextFlag(unsigned location, unsigned *pos, PrefFlagInfo *out) {
    return NextByLocation(s_flagInfo, location, pos, out);
}
BOOL PrefNextString(unsigned location, unsigned *pos, PrefStringInfo *out) {
    return NextByLocation(s_stringInfo, location, pos, out);
}
BOOL PrefNextValue(unsigned location, unsigned *pos, PrefValueInfo *out) {
    return NextByLocation(s_valueInfo, location, pos, out);
}
BOOL PrefNextWindow(unsigned location, unsigned *pos, PrefWindowInfo *out) {
    return NextByLocation(s_windowInfo, location, pos, out);
}

// Copies the set, so the caller's structure need not outlive the call. Null puts back an empty
// set, after which mapped values and PrefClampLanguage must not be used until a new one is
// installed.
void PrefSetNeighbourProcs(const PrefNeighbourProcs *procs) {
    s_neighbours = procs ? *procs : PrefNeighbourProcs{};
}

// A value outside its range becomes the minimum, not the nearest bound: a CameraFov of 120 gives
// 50, not 100. A negative window position stored as u32, such as 0xFFFFFFFF for -1, lies above
// 0x7FFFFFFF and so becomes 0.
u32 PrefClampValue(unsigned pref, u32 value) {
    ASSERT(pref < arrsize(s_valueRange));
    const Range &r = s_valueRange[pref];
    return value < r.min || value > r.max ? r.min : value;
}

u32 PrefClampLanguage(unsigned, u32 value) {
    // 0 to 10 and 17 are kept for the check below; another number, such as 12, is first replaced
    // by the user's system language. That replacement has to pass the same check, and 0 is the
    // last resort.
    if (value != 17 && value > 10)
        value = (u32)OsGetUserLanguage();
    ASSERT(s_neighbours.isLanguageValid);
    if (!s_neighbours.isLanguageValid(value))
        value = 0;
    return value;
}

u32 PrefClampLanguageAudio(unsigned, u32 value) {
    // The bound keeps the cast from giving LANGUAGE a value above the signed range. Unlike
    // PrefClampLanguage this needs no neighbour procedure, and its fallback is what
    // LangGetSupported returns for the system language.
    if (value <= 0x7FFFFFFF && LangIsSupported((LANGUAGE)value))
        return value;
    return (u32)LangGetSupported((LANGUAGE)OsGetUserLanguage());
}

void PrefRecommendGraphics(u32 caps, u32 videoMemory, u32 levelA, u32 levelB, PrefGraphicsDefaults *out) {
    ASSERT(out);
    // Whole megabytes, rounded down: 33000000 bytes count as 31 and miss the 32 MB limit for
    // reflections.
    const u32 mb = videoMemory / 1048576u;
    const bool shader = (caps & 0x100) != 0;
    const bool hiCaps = (caps & 0x8000) && (caps & 0x800000);
    // With enough memory and the shader bit, levelB 0, 1 and 2 or more give 1, 2 and 3. Exactly 32
    // MB is enough here, but the top terrain and shadow results below need more than 32.
    out->reflections = shader && mb >= 32 ? (levelB < 1 ? 1 : levelB == 1 ? 2 : 3) : 0;
    if (shader && mb >= 16 && (levelA || levelB))
        out->terrainQuality = mb > 32 && (caps & 0x8000) ? 3 : 2;
    else
        out->terrainQuality = 1;
    out->shadowQuality = mb > 32 && levelB >= 1 ? 2 : 1;
    out->postProcess = hiCaps && mb >= 64 && levelA >= 1 ? 1 : 0;
    out->optionFlag = hiCaps && levelA >= 2 ? 1 : 0;
    // Runs the other way, with the larger number for less memory: 8 MB gives 2, 16 MB gives 1 and
    // 17 MB gives 0.
    out->textureLod = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

void PrefGetRecommendedGraphics(BOOL fromDevice, PrefGraphicsDefaults *out) {
    // Only the device path replaces the levels. With both left at 1, the query path can reach at
    // most 2 for reflections, and optionFlag stays 0 because it needs a levelA of 2.
    u32 caps = 0, videoMemory = 0, levelA = 1, levelB = 1;
    if (fromDevice) {
        caps = GrDeviceGetMetric(nullptr, 19);
        videoMemory = GrDeviceGetMetric(nullptr, 25);
        levelA = GrDeviceGetMetric(nullptr, 20);
        levelB = GrDeviceGetMetric(nullptr, 21);
    } else if (!GrDeviceQueryCaps(0, 0, 0, nullptr, &caps, &videoMemory)) {
        // Drops whatever the failed query may have written. Zeros then yield the lowest results:
        // no reflections, terrain and shadows 1, no post-processing and textureLod 2.
        caps = 0;
        videoMemory = 0;
    }
    PrefRecommendGraphics(caps, videoMemory, levelA, levelB, out);
}
