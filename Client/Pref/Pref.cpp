/*
 * Holds the current preferences in one array per kind. A setter checks its arguments and normally
 * hands over to a PrefStore function, which changes the array and, when flush is TRUE, calls
 * PrefScheduleFlush. Frames hear of flags and windows from the store itself, but of enums and
 * values from the setter, so loads change those two silently. PrefFlushTimerProc later writes the
 * location's record or local profile. Resets and loads pass flush FALSE, so their data does not
 * count as unsaved. Defaults must be in place before a load, because a load only overlays what its
 * data contains.
 */
#include "Client/Pref/Pref.h"

#include <string.h>

#include "Base/File/File.h"
#include "Base/Os/OsSystem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Client/Const/Const.h"
#include "Client/Param/Param.h"
#include "Client/Pref/PrefRecord.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Pref/PrefTable.h"
#include "Engine/Event/EvtFrameMsg.h"
#include "Engine/Frame/Frame.h"

#define arrsize(a) (sizeof(a) / sizeof((a)[0]))

namespace {

// The stored form of one mapped value, filed under the key id of its row.
struct MappedValue {
    u32 keyId;
    u32 storedValue;
};

const char16_t PREFS_SECTION[] = u"Prefs";

BOOL s_initialized;
// Each entry is an index into the row's choices, not the choice value itself.
u32 s_enums[PREF_ENUMS];
u32 s_flags[PREF_FLAGS];
char16_t s_strings[PREF_STRINGS][PREF_STRING_CHARS];
u32 s_values[PREF_VALUES];
PrefWindow s_windows[PREF_WINDOWS];
u32 s_keyMap[PREF_KEYS];
// Sorted by keyId for BinarySearch. PrefStoreValue keeps an entry only where the stored form
// differs from the client value.
TArray<MappedValue> s_mappedValues;

// One bit per location, set by PrefScheduleFlush and tested before a write.
u32 s_dirtyFlags;
// One bit per location; while it is set, s_firstChange holds the time from which the delays count.
u32 s_pendingFlags;
u32 s_firstChange[PREF_LOCATION_COUNT];
// Milliseconds given to the waiting timer, -1 when no flush is waiting.
int s_flushDelay[PREF_LOCATION_COUNT];
// Milliseconds from the first change to the write, indexed by volatility.
const int s_delay[] = {3000, 30000};

void Broadcast(u32 msgId, u32 pref, u32 value) {
    PrefMsg msg = {pref, value};
    FrameBroadcastMsg(msgId, &msg, nullptr);
}

// Sends a pointer into s_windows, not a copy, so call it after the record has been changed.
void BroadcastWindow(u32 pref) {
    PrefWindowMsg msg = {pref, &s_windows[pref]};
    FrameBroadcastMsg(UI_MSG_PREF_WINDOW_CHANGED, &msg, nullptr);
}

// Ends a flush period: the next PrefScheduleFlush for this location takes a new first-change time
// and counts its full delay from there.
void ClearFlushState(unsigned location) {
    ASSERT(location < arrsize(s_flushDelay));
    s_flushDelay[location] = -1;
    s_firstChange[location] = TimeGetMs();
    s_dirtyFlags &= ~(1u << location);
    s_pendingFlags &= ~(1u << location);
}

// Fills s_windows directly, with no message to the frames and no flush, for the windows of every
// location.
void ResetAllWindows() {
    for (unsigned i = 0; i < PREF_WINDOWS; ++i)
        PrefGetDefaultWindow(i, &s_windows[i]);
}

// The index of the first choice equal to value, 0 when none is.
u32 FindChoice(unsigned pref, i32 value) {
    // With choices 2, 4 and 8, the value 4 gives index 1 and the unknown value 5 gives 0, so
    // callers get a usable index but cannot tell a miss from the first choice.
    const PrefEnumInfo &info = PrefGetEnumInfo(pref);
    ASSERT(info.choiceCount);
    const u32 tableCount = info.choiceCount;
    ASSERT(tableCount);
    for (u32 i = 0; i < tableCount; ++i) {
        if (info.choices[i] == value)
            return i;
    }
    return 0;
}

// Call this just for rows that have a getMappingProc. The asserts demand at least one entry, which
// callers rely on when they read table[0].
void GetMapping(unsigned pref, const PrefValueMapping **table, unsigned *count) {
    const PrefValueInfo &info = PrefGetValueInfo(pref);
    ASSERT(info.getMappingProc);
    const PrefValueMapping *mappingPtr = nullptr;
    unsigned tableSize = 0;
    info.getMappingProc(pref, &mappingPtr, &tableSize);
    ASSERT(mappingPtr);
    ASSERT(tableSize);
    *table = mappingPtr;
    *count = tableSize;
}

// Folds only A to Z, so "É" and "é" stay different. The characters are compared before the end
// test, so strings of different length part at the shorter one's terminator and neither is read
// past its end.
bool AsciiEqualIgnoringCase(const char16_t *a, const char16_t *b) {
    for (;; ++a, ++b) {
        char16_t ca = *a >= u'A' && *a <= u'Z' ? (char16_t)(*a + 32) : *a;
        char16_t cb = *b >= u'A' && *b <= u'Z' ? (char16_t)(*b + 32) : *b;
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

// The caller supplies the buffer and gets the same pointer back, so the path lives only as long as
// that buffer.
char16_t *ArchivePath(char16_t path[3]) {
    FileMakeArchivePath(PREF_LOCAL_FILE_ID, path);
    return path;
}

// Each current value is passed as the fallback for its key, so a key missing from the file keeps
// the default that PrefResetLocal stored just before.
void ReadLocalFile() {
    HProfile profile = ProfileCreate();
    char16_t path[3];
    if (ProfileAddFile(profile, ArchivePath(path))) {
        PrefFlagInfo flag;
        // PrefNextFlag moves i to the row it found and ++i steps past it, so the body can use i as
        // the preference index. The other kinds are walked the same way.
        for (unsigned i = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &i, &flag); ++i) {
            // A flag without a name has no key in the file; PrefWriteLocal skips it too.
            if (flag.name)
                PrefStoreFlag(i, ProfileGetUnsigned(profile, PREFS_SECTION, flag.name, s_flags[i], 0), FALSE);
        }
        PrefEnumInfo en;
        for (unsigned i = 0; PrefNextEnum(PREF_LOCATION_LOCAL, &i, &en); ++i) {
            u32 index = ProfileGetUnsigned(profile, PREFS_SECTION, en.name, s_enums[i], 0);
            if (index >= en.choiceCount) {
                // The getter would read past the choices.
                LogMsg(LOG_TYPE_ERROR, u"Pref: %s index %u out of range, default kept", en.name, index);
                continue;
            }
            PrefStoreEnumIndex(i, index, FALSE);
        }
        PrefValueInfo value;
        for (unsigned i = 0; PrefNextValue(PREF_LOCATION_LOCAL, &i, &value); ++i) {
            u32 stored = ProfileGetUnsigned(profile, PREFS_SECTION, value.name, PrefGetStoredValue(i), 0);
            PrefStoreValueFromRecord(i, stored, FALSE);
        }
        PrefStringInfo str;
        for (unsigned i = 0; PrefNextString(PREF_LOCATION_LOCAL, &i, &str); ++i) {
            const char16_t *text = ProfileGetString(profile, PREFS_SECTION, str.name, s_strings[i], 0);
            PrefStoreString(i, text, StrLen(text), FALSE);
        }
    }
    HandleClose(profile);
}

}  // namespace

// ---- life cycle ----------------------------------------------------------------------------------

void PrefInitialize() {
    // A second call returns at once, so it cannot undo values loaded or changed since the first.
    if (s_initialized)
        return;
    s_initialized = TRUE;
    // The order matters from here on: flush state, then defaults, then the local file on top of
    // them.
    for (unsigned location = 0; location < PREF_LOCATION_COUNT; ++location)
        ClearFlushState(location);
    ResetAllWindows();
    PrefResetAccount();
    PrefResetCharacter();
    PrefResetLocal();
    // With the parameter set, the file is left unread and the defaults above stand.
    if (!ParamGetFlag(PARAM_PREFRESETLOCAL))
        ReadLocalFile();
}

// Puts the account and character preferences back to defaults and gives up their changes still
// waiting to be written. Their dirty bits and timers go first, so no old timer fires later and
// writes the defaults. The local location keeps its flush state, but ResetAllWindows covers every
// window whatever its location.
void PrefResetOnline() {
    ASSERT(s_initialized);
    // Walks a range of enumerators, which works only while these two are adjacent and the local
    // location lies outside the range.
    for (unsigned location = PREF_LOCATION_ACCT; location <= PREF_LOCATION_CHAR; ++location) {
        ClearFlushState(location);
        EventTimerRemove(PrefFlushTimerProc, location);
    }
    ResetAllWindows();
    PrefResetAccount();
    PrefResetCharacter();
}

// The key store under PrefReadRecord only copies, so the map is handed to the frames here. That
// happens even when the record was rejected and the map is unchanged.
void PrefLoadAccount(unsigned bytes, const void *data) {
    ASSERT(s_initialized);
    PrefReadRecord(PREF_LOCATION_ACCT, bytes, data);
    FrameKeySetRemapTable(PREF_KEYS, s_keyMap);
}

void PrefLoadCharacter(unsigned bytes, const void *data) {
    ASSERT(s_initialized);
    const unsigned characterWindow = 93;
    // Hidden before the read, so window 93 ends up visible only when the record itself holds it
    // with the visible bit.
    if (s_windows[characterWindow].flags & PREF_WINDOW_VISIBLE) {
        s_windows[characterWindow].flags &= ~PREF_WINDOW_VISIBLE;
        BroadcastWindow(characterWindow);
    }
    PrefReadRecord(PREF_LOCATION_CHAR, bytes, data);
}

// Writes local changes now instead of waiting for the timer. Without a local change, or before
// PrefInitialize, it does nothing.
void PrefFlushLocal() {
    if (s_initialized && (s_dirtyFlags & (1u << PREF_LOCATION_LOCAL)))
        PrefWriteLocal();
}

// ---- getters -------------------------------------------------------------------------------------

u32 PrefGetEnumIndex(unsigned pref) {
    ASSERT(pref < PREF_ENUMS);
    return s_enums[pref];
}

i32 PrefGetEnum(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_ENUMS);
    const PrefEnumInfo &info = PrefGetEnumInfo(pref);
    // Catches an index stored without a check, since PrefStoreEnumIndex does not compare it with
    // choiceCount.
    ASSERT(s_enums[pref] < info.choiceCount);
    return info.choices[s_enums[pref]];
}

u32 PrefGetFlag(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_FLAGS);
    return s_flags[pref];
}

// Returns the live buffer, so the text changes with the next store to this preference.
const char16_t *PrefGetString(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_STRINGS);
    return s_strings[pref];
}

u32 PrefGetValue(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_VALUES);
    return s_values[pref];
}

u32 PrefGetStoredValue(unsigned pref) {
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = PrefGetValueInfo(pref);
    if (info.getMappingProc) {
        unsigned index;
        // A miss falls through to the client value, which then serves as the stored form too.
        if (const MappedValue *entry = s_mappedValues.BinarySearch(info.keyId, &index))
            return entry->storedValue;
    }
    return s_values[pref];
}

void PrefGetWindow(unsigned pref, PrefWindow *out) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    *out = s_windows[pref];
}

BOOL PrefIsWindowDefault(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    return (s_windows[pref].flags & PREF_WINDOW_DEFAULT) != 0;
}

BOOL PrefGetWindowVisible(unsigned pref) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    return (s_windows[pref].flags & PREF_WINDOW_VISIBLE) != 0;
}

const u32 *PrefGetKeyMap() {
    ASSERT(s_initialized);
    return s_keyMap;
}

// Territories 5 and 6 force level 3 whatever the flags say. Elsewhere flag 2 wins over flag 3:
// both set give 2, flag 3 alone gives 0, neither gives 1.
unsigned PrefGetChatFilterLevel() {
    ASSERT(s_initialized);
    int territory = VcGetAccountTerritory();
    if (territory == 5 || territory == 6)
        return 3;
    if (s_flags[2])
        return 2;
    if (s_flags[3])
        return 0;
    return 1;
}

// ---- setters -------------------------------------------------------------------------------------

void PrefSetEnum(unsigned pref, i32 choiceValue) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_ENUMS);
    // The comparison and the message below both work with this index, not with the choice value.
    u32 index = FindChoice(pref, choiceValue);
    if (index == s_enums[pref])
        return;
    PrefStoreEnumIndex(pref, index, TRUE);
    Broadcast(UI_MSG_PREF_ENUM_CHANGED, pref, index);
}

BOOL PrefSetFlag(unsigned pref, u32 value) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_FLAGS);
    return PrefStoreFlag(pref, value, TRUE);
}

// Levels 1 and 3 both clear the two flags, so each reads back as 1 unless the territory forces 3.
// Each flag that changes sends its own message.
void PrefSetChatFilterLevel(unsigned level) {
    PrefSetFlag(2, level == 2);
    PrefSetFlag(3, level == 0);
}

void PrefSetString(unsigned pref, const char16_t *string) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_STRINGS);
    ASSERT(string);
    const PrefStringInfo &info = PrefGetStringInfo(pref);
    char16_t scratch[PREF_STRING_CHARS];
    // scratch has to stay alive until the copy below, as normalize may return a pointer into it.
    const char16_t *text = info.normalize ? info.normalize(string, PREF_STRING_CHARS, scratch) : string;
    // Compare what would be stored: the text cut to the preference's size.
    char16_t cut[PREF_STRING_CHARS];
    StrCopy(cut, text, PREF_STRING_CHARS);
    // Without case sensitivity, "Abc" after "abc" counts as the same text and the old spelling
    // stays.
    bool same = (info.flags & PREF_STRING_FLAG_CASE_SENSITIVE) ? StrCmp(cut, s_strings[pref]) == 0
                                                                : AsciiEqualIgnoringCase(cut, s_strings[pref]);
    if (same)
        return;
    PrefStoreString(pref, cut, StrLen(cut), TRUE);
}

void PrefSetValue(unsigned pref, u32 value) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = PrefGetValueInfo(pref);
    // This check only reports a value out of range. PrefStoreValue applies the clamp again, also
    // for rows without the checked flag.
    if ((info.flags & PREF_VALUE_FLAG_CHECKED) && info.clampProc) {
        const u32 clientValue = value;
        const u32 clampedValue = info.clampProc(pref, value);
        if (clampedValue != clientValue) {
            LogMsg(LOG_TYPE_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)", pref,
                   clientValue, clampedValue);
            ASSERT(clampedValue == clientValue);
        }
    }
    PrefStoreValue(pref, value, TRUE);
    // Sent even when the value did not change, and with the stored number, which may be the
    // clamped one.
    Broadcast(UI_MSG_PREF_VALUE_CHANGED, pref, s_values[pref]);
}

BOOL PrefSetWindow(unsigned pref, const PrefWindow *window) {
    ASSERT(s_initialized);
    ASSERT(pref < PREF_WINDOWS);
    ASSERT(window);
    // The store returns TRUE for a change, the opposite of this function's result.
    return !PrefStoreWindow(pref, window, TRUE);
}

// Changes the one bit in place instead of going through PrefStoreWindow, so placement and anchors
// stay as they are.
void PrefSetWindowVisible(unsigned pref, BOOL visible) {
    ASSERT(pref < PREF_WINDOWS);
    const bool was = (s_windows[pref].flags & PREF_WINDOW_VISIBLE) != 0;
    if (was == !!visible)
        return;
    // XOR is enough, because the test above has shown that the bit differs from the request.
    s_windows[pref].flags ^= PREF_WINDOW_VISIBLE;
    PrefScheduleFlush(PrefGetWindowInfo(pref).location, 1);
    BroadcastWindow(pref);
}

// This also restores the default visibility, since the default record carries that bit.
void PrefResetWindow(unsigned pref) {
    PrefWindow w;
    PrefGetDefaultWindow(pref, &w);
    PrefSetWindow(pref, &w);
}

// An equal map returns before the store. Otherwise the frames get the new table here, because
// PrefStoreKeyMap only copies.
void PrefSetKeyMap(unsigned count, const u32 *keys) {
    ASSERT(s_initialized);
    ASSERT(count == PREF_KEYS);
    ASSERT(keys);
    if (!memcmp(keys, s_keyMap, sizeof(s_keyMap)))
        return;
    PrefStoreKeyMap(keys, TRUE);
    FrameKeySetRemapTable(PREF_KEYS, s_keyMap);
}

// ---- placements ----------------------------------------------------------------------------------

void PrefGetDefaultWindow(unsigned pref, PrefWindow *out) {
    *out = {};
    out->flags = PREF_WINDOW_DEFAULT |
                 ((PrefGetWindowInfo(pref).flags & PREF_WINDOW_INFO_VISIBLE) ? PREF_WINDOW_VISIBLE : 0u);
}

// Left edges 10.2 and 10.4 both round to 10 and count as equal, so such a move causes no message
// and no write. The server records hold whole numbers as well.
BOOL PrefWindowEqual(const PrefWindow &a, const PrefWindow &b) {
    return a.flags == b.flags && MathRoundToInt(a.left) == MathRoundToInt(b.left) &&
           MathRoundToInt(a.bottom) == MathRoundToInt(b.bottom) && MathRoundToInt(a.right) == MathRoundToInt(b.right) &&
           MathRoundToInt(a.top) == MathRoundToInt(b.top);
}

namespace {
// Pairs a window flag with its placement flag. Both conversions below loop over this table, so a
// pair added here works in both directions.
const u32 s_placementPairs[][2] = {
    {PREF_WINDOW_DEFAULT, FRAME_ANCHOR_FORM},     {PREF_WINDOW_ANCHOR_LEFT, FRAME_ANCHOR_LEFT},
    {PREF_WINDOW_ANCHOR_BOTTOM, FRAME_ANCHOR_BOTTOM}, {PREF_WINDOW_ANCHOR_RIGHT, FRAME_ANCHOR_RIGHT},
    {PREF_WINDOW_ANCHOR_TOP, FRAME_ANCHOR_TOP},
};
}  // namespace

void PrefWindowToPlacement(const PrefWindow *window, FramePlacement *out) {
    ASSERT(window);
    ASSERT(out);
    // Also clears anchorFlags, which the loop builds up with OR.
    memset(out, 0, sizeof(*out));
    for (const auto &pair : s_placementPairs) {
        if (window->flags & pair[0])
            out->anchorFlags |= pair[1];
    }
    out->left = window->left;
    out->top = window->top;
    out->right = window->right;
    out->bottom = window->bottom;
}

// Starts from the stored window because the paired flags do not include the visible bit. That bit
// is kept, while the five paired flags and the four edges are replaced.
void PrefWindowFromPlacement(unsigned pref, const FramePlacement *placement, PrefWindow *window) {
    ASSERT(window);
    ASSERT(placement);
    ASSERT(pref < PREF_WINDOWS);
    *window = s_windows[pref];
    for (const auto &pair : s_placementPairs) {
        // Cleared first, so that an anchor missing from the placement does not survive from the
        // stored window.
        window->flags &= ~pair[0];
        if (placement->anchorFlags & pair[1])
            window->flags |= pair[0];
    }
    window->left = placement->left;
    window->top = placement->top;
    window->right = placement->right;
    window->bottom = placement->bottom;
}

// ---- stores --------------------------------------------------------------------------------------

void PrefStoreEnumIndex(unsigned pref, u32 index, BOOL flush) {
    ASSERT(pref < PREF_ENUMS);
    // Stored without a message and without a look at the choice count. The caller must bring a
    // valid index, from FindChoice or after a check like the one in ReadLocalFile.
    s_enums[pref] = index;
    if (flush)
        PrefScheduleFlush(PrefGetEnumInfo(pref).location, 0);
}

BOOL PrefStoreFlag(unsigned pref, u32 value, BOOL flush) {
    ASSERT(pref < PREF_FLAGS);
    // Compares truth, not numbers: going from 1 to 2 is no change, returns FALSE and keeps the 1.
    if (!s_flags[pref] == !value)
        return FALSE;
    s_flags[pref] = value;
    if (flush)
        PrefScheduleFlush(PrefGetFlagInfo(pref).location, 0);
    // Does not depend on flush, so resets and loads send it as well.
    Broadcast(UI_MSG_PREF_FLAG_CHANGED, pref, value);
    return TRUE;
}

// Stops at chars, at a terminator or at PREF_STRING_CHARS - 1, whichever comes first, so there is
// room for the terminator added below. No message is sent.
void PrefStoreString(unsigned pref, const char16_t *text, unsigned chars, BOOL flush) {
    ASSERT(pref < PREF_STRINGS);
    ASSERT(text || !chars);
    unsigned n = 0;
    while (n < chars && n < PREF_STRING_CHARS - 1 && text[n])
        ++n;
    // Built in a local buffer first, because text may point into s_strings itself, for example if
    // ReadLocalFile gets its own fallback back.
    char16_t copy[PREF_STRING_CHARS];
    memcpy(copy, text, n * sizeof(char16_t));
    copy[n] = 0;
    memcpy(s_strings[pref], copy, sizeof(copy));
    if (flush)
        PrefScheduleFlush(PrefGetStringInfo(pref).location, 0);
}

// Clamps before comparing, so a number that clamps to the current value is no change. It sends no
// message; PrefSetValue does that.
void PrefStoreValue(unsigned pref, u32 value, BOOL flush) {
    ASSERT(pref < PREF_VALUES);
    const PrefValueInfo &info = PrefGetValueInfo(pref);
    if (info.clampProc)
        value = info.clampProc(pref, value);
    if (value == s_values[pref])
        return;
    s_values[pref] = value;
    if (info.getMappingProc) {
        const PrefValueMapping *table;
        unsigned count;
        GetMapping(pref, &table, &count);
        const PrefValueMapping *mappingPtr = table;
        const PrefValueMapping *mappingTerm = table + count;
        // Finds the row of the client value. The assert below requires the table to cover each
        // value that gets this far.
        while (mappingPtr != mappingTerm && mappingPtr->clientValue != value)
            ++mappingPtr;
        ASSERT(mappingPtr != mappingTerm);
        unsigned index;
        // On a miss, index is the place where the key belongs, so Insert keeps the array sorted.
        MappedValue *entry = s_mappedValues.BinarySearch(info.keyId, &index);
        // If client 5 is stored as 9, the entry holds 9. If client 4 is stored as 4, no entry is
        // needed, and an old one is deleted so that PrefGetStoredValue falls back to s_values.
        if (mappingPtr->storedValue != value) {
            if (entry)
                entry->storedValue = mappingPtr->storedValue;
            else
                s_mappedValues.Insert({info.keyId, mappingPtr->storedValue}, index);
        } else if (entry) {
            s_mappedValues.Delete(index);
        }
    }
    if (flush)
        PrefScheduleFlush(info.location, 0);
}

// Translates a stored number back to the client value. With rows of client 0 stored as 0 and
// client 3 stored as 7, the number 7 gives 3, and 9, which matches no row, gives the first row's
// 0. Without a mapping the number passes unchanged.
void PrefStoreValueFromRecord(unsigned pref, u32 stored, BOOL flush) {
    const PrefValueInfo &info = PrefGetValueInfo(pref);
    if (info.getMappingProc) {
        const PrefValueMapping *table;
        unsigned count;
        GetMapping(pref, &table, &count);
        u32 client = table[0].clientValue;
        for (unsigned i = 0; i < count; ++i) {
            if (table[i].storedValue == stored) {
                client = table[i].clientValue;
                break;
            }
        }
        stored = client;
    }
    PrefStoreValue(pref, stored, flush);
}

// Compares before copying, so a placement that rounds to the stored one is dropped. A change waits
// for the longer delay of volatility 1, which lets several moves end in one write.
BOOL PrefStoreWindow(unsigned pref, const PrefWindow *window, BOOL flush) {
    ASSERT(pref < PREF_WINDOWS);
    if (PrefWindowEqual(*window, s_windows[pref]))
        return FALSE;
    s_windows[pref] = *window;
    if (flush)
        PrefScheduleFlush(PrefGetWindowInfo(pref).location, 1);
    BroadcastWindow(pref);
    return TRUE;
}

// keys must hold PREF_KEYS entries. The frames are not told here, so callers follow up with
// FrameKeySetRemapTable, as PrefLoadAccount, PrefSetKeyMap and PrefResetAccount do.
void PrefStoreKeyMap(const u32 *keys, BOOL flush) {
    memcpy(s_keyMap, keys, sizeof(s_keyMap));
    if (flush)
        PrefScheduleFlush(PREF_LOCATION_ACCT, 0);
}

// ---- resets --------------------------------------------------------------------------------------

void PrefResetAccount() {
    PrefStoreString(PREF_STRING_SLOT_ORDER, u"", 0, FALSE);
    PrefFlagInfo flag;
    for (unsigned i = 0; PrefNextFlag(PREF_LOCATION_ACCT, &i, &flag); ++i) {
        // A flag whose default is neither of the two constants keeps its current value.
        u32 def = PrefGetFlagDefault(i);
        if (def == PREF_FLAG_DEFAULT_ON || def == PREF_FLAG_DEFAULT_OFF)
            PrefStoreFlag(i, def, FALSE);
    }
    // These rows need a mapping, because their default is the client value of its first entry.
    for (unsigned pref : {0u, 16u, 17u, 18u}) {
        const PrefValueMapping *table;
        unsigned count;
        GetMapping(pref, &table, &count);
        PrefStoreValue(pref, table[0].clientValue, FALSE);
    }
    PrefStoreValue(PREF_VALUE_CLOCK_MODE, 0, FALSE);
    PrefStoreKeyMap(ConstKeyGetDefaultRemap(), FALSE);
    FrameKeySetRemapTable(PREF_KEYS, s_keyMap);
}

void PrefResetCharacter() {
    for (unsigned pref : {11u, 12u, 13u, 14u, 15u, 16u, 48u})
        PrefStoreFlag(pref, 1, FALSE);
    PrefStoreFlag(49, 0, FALSE);
}

void PrefResetLocal() {
    const u32 language = (u32)OsGetUserLanguage();
    PrefStoreValue(PREF_VALUE_LANGUAGE, language, FALSE);
    PrefStoreValue(PREF_VALUE_LANGUAGE_AUDIO, language, FALSE);
    PrefStoreFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1, FALSE);

    PrefGraphicsDefaults rec;
    PrefGetRecommendedGraphics(FALSE, &rec);
    // The recommended settings are choice values while s_enums holds indices, so each goes through
    // FindChoice.
    PrefStoreEnumIndex(PREF_ENUM_REFLECTIONS, FindChoice(PREF_ENUM_REFLECTIONS, (i32)rec.reflections), FALSE);
    PrefStoreEnumIndex(PREF_ENUM_TERRAIN_QUALITY, FindChoice(PREF_ENUM_TERRAIN_QUALITY, (i32)rec.terrainQuality), FALSE);
    PrefStoreEnumIndex(PREF_ENUM_SHADOW_QUALITY, FindChoice(PREF_ENUM_SHADOW_QUALITY, (i32)rec.shadowQuality), FALSE);
    PrefStoreFlag(PREF_FLAG_POST_PROCESS, rec.postProcess, FALSE);
    PrefStoreValue(PREF_VALUE_TEXTURE_LOD, rec.textureLod, FALSE);

    PrefStoreValue(PREF_VALUE_FULLSCREEN_GAMMA, 0, FALSE);
    PrefStoreFlag(PREF_FLAG_VERTICAL_SYNC, 1, FALSE);
    PrefStoreFlag(PREF_FLAG_NO_LOD, 0, FALSE);
    PrefStoreEnumIndex(PREF_ENUM_MULTI_SAMPLE, FindChoice(PREF_ENUM_MULTI_SAMPLE, 0), FALSE);
    // 3 is a choice value too; if the row has no such choice, index 0 is stored.
    PrefStoreEnumIndex(PREF_ENUM_SHADER_QUALITY, FindChoice(PREF_ENUM_SHADER_QUALITY, 3), FALSE);
    PrefStoreValue(PREF_VALUE_TEX_FILTER_MODE, 0, FALSE);
    PrefStoreEnumIndex(PREF_ENUM_UI_SCALE, FindChoice(PREF_ENUM_UI_SCALE, 0), FALSE);
    PrefStoreEnumIndex(PREF_ENUM_FPS_LIMIT, FindChoice(PREF_ENUM_FPS_LIMIT, 0), FALSE);
    PrefStoreFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0, FALSE);
    static const u32 s_values0[][2] = {
        {PREF_VALUE_REFRESH, 0},          {PREF_VALUE_SCREEN_SIZE_X, 1024},  {PREF_VALUE_SCREEN_SIZE_Y, 768},
        {PREF_VALUE_WINDOW_POS_X, 0},     {PREF_VALUE_WINDOW_POS_Y, 0},      {PREF_VALUE_WINDOW_SIZE_X, 1024},
        {PREF_VALUE_WINDOW_SIZE_Y, 768},
    };
    for (const auto &v : s_values0)
        PrefStoreValue(v[0], v[1], FALSE);
    PrefStoreFlag(PREF_FLAG_WINDOWED, 1, FALSE);
    static const u32 s_values1[][2] = {
        {PREF_VALUE_SCREEN_BORDERLESS, 2}, {PREF_VALUE_VOL_MASTER, 100},    {PREF_VALUE_VOL_BACKGROUND, 75},
        {PREF_VALUE_VOL_EFFECT, 75},       {PREF_VALUE_VOL_MUSIC, 75},      {PREF_VALUE_VOL_DIALOG, 75},
        {PREF_VALUE_VOL_UI, 75},           {PREF_VALUE_CAMERA_FOV, 75},     {PREF_VALUE_CAMERA_ROTATION_SPEED, 100},
        {PREF_VALUE_FLOATER_SCALE, 50},    {PREF_VALUE_INVENTORY_BAG, 1},   {PREF_VALUE_CHAT_TAB, 0},
        {PREF_VALUE_CHAT_STATE, 0},        {3, 18},                         {4, 7},
        {5, 18},                           {6, 7},                          {PREF_VALUE_SOUND_QUALITY, 2},
    };
    for (const auto &v : s_values1)
        PrefStoreValue(v[0], v[1], FALSE);
    for (unsigned pref : {54u, 55u, 56u, 78u})
        PrefStoreFlag(pref, 0, FALSE);
    for (unsigned pref : {67u, 68u, 71u, 72u})
        PrefStoreFlag(pref, 1, FALSE);
    PrefStoreFlag(PREF_FLAG_PLAYER_RESOLUTION, 0, FALSE);
    PrefStoreFlag(PREF_FLAG_EMAIL_ADDRESS, 1, FALSE);
    PrefStoreValue(PREF_VALUE_SEALED_SEED, 0, FALSE);
    PrefStoreValue(PREF_VALUE_SEALED_COUNT, 0, FALSE);
    // Relies on the flags from C0 to C4 having consecutive numbers.
    for (unsigned pref = PREF_FLAG_SEALED_C0; pref <= PREF_FLAG_SEALED_C4; ++pref)
        PrefStoreFlag(pref, 1, FALSE);
    PrefStoreFlag(PREF_FLAG_ENABLE_GAMEPAD, 0, FALSE);
}

// ---- flushes -------------------------------------------------------------------------------------

void PrefScheduleFlush(unsigned location, unsigned volatility) {
    ASSERT(location < PREF_LOCATION_COUNT);
    // During event playback no dirty bit and no timer are set, so replayed changes cause no write.
    if (EventIsPlayback())
        return;
    const u32 now = TimeGetMs();
    int elapsed = 0;
    if (s_pendingFlags & (1u << location)) {
        elapsed = TimeDiff(now, s_firstChange[location]);
    } else {
        s_pendingFlags |= 1u << location;
        s_firstChange[location] = now;
    }
    ASSERT(volatility < arrsize(s_delay));
    // Counts from the first change, not the last. With ordinary changes at 0 and 1000 ms, the
    // second finds 2000 ms left and the write still comes at 3000 ms. A window change at 0 and an
    // ordinary one at 10000 ms give 3000 - 10000, raised to 0 below, so the write follows at once.
    int remaining = s_delay[volatility] - elapsed;
    if (remaining < 0)
        remaining = 0;
    // Takes the shortest wait asked for so far; a negative entry means that none is set yet.
    if (s_flushDelay[location] < 0 || remaining < s_flushDelay[location])
        s_flushDelay[location] = remaining;
    // Removed before adding, so that a location has one timer at most.
    EventTimerRemove(PrefFlushTimerProc, location);
    EventTimerAdd((float)s_flushDelay[location] / 1000.0f, PrefFlushTimerProc, location);
    s_dirtyFlags |= 1u << location;
}

void PrefFlushTimerProc(const EventHdr *, const void *payload) {
    EventTimerPayload timer;
    // The payload arrives as an untyped pointer, so it is copied into a typed struct before use.
    memcpy(&timer, payload, sizeof(timer));
    const u32 location = timer.param;
    ASSERT(s_dirtyFlags != 0);
    if (s_dirtyFlags & (1u << location)) {
        switch (location) {
            case PREF_LOCATION_ACCT:
            case PREF_LOCATION_CHAR:
                PrefWriteRecord(location);
                break;
            case PREF_LOCATION_LOCAL:
                PrefWriteLocal();
                break;
            default:
                FATAL("No valid case for switch variable 'location'");
        }
    }
    // Resets the delay along with the bits, so the next change starts a fresh period instead of
    // inheriting this one.
    ClearFlushState(location);
}

// Fills a new profile with the current local rows, changed or not, without reading the old file
// first.
void PrefWriteLocal() {
    HProfile profile = ProfileCreate();
    PrefFlagInfo flag;
    for (unsigned i = 0; PrefNextFlag(PREF_LOCATION_LOCAL, &i, &flag); ++i) {
        // Written as 1 or 0, since s_flags can hold another nonzero number.
        if (flag.name)
            ProfileSetUnsigned(profile, PREFS_SECTION, flag.name, s_flags[i] ? 1 : 0, 0);
    }
    PrefEnumInfo en;
    for (unsigned i = 0; PrefNextEnum(PREF_LOCATION_LOCAL, &i, &en); ++i)
        ProfileSetUnsigned(profile, PREFS_SECTION, en.name, s_enums[i], 0);
    PrefValueInfo value;
    for (unsigned i = 0; PrefNextValue(PREF_LOCATION_LOCAL, &i, &value); ++i)
        ProfileSetUnsigned(profile, PREFS_SECTION, value.name, s_values[i], 0);
    PrefStringInfo str;
    for (unsigned i = 0; PrefNextString(PREF_LOCATION_LOCAL, &i, &str); ++i)
        ProfileSetString(profile, PREFS_SECTION, str.name, s_strings[i], 0);
    char16_t path[3];
    if (!ProfileSave(profile, ArchivePath(path)))
        LogMsg(LOG_TYPE_ERROR, "Failed to write preferences file to archive.");
    HandleClose(profile);
}

BOOL PrefIsInitialized() {
    return s_initialized;
}

// Leaves s_firstChange and s_flushDelay alone, because the next PrefInitialize sets both through
// ClearFlushState.
void PrefResetForTest() {
    s_initialized = FALSE;
    memset(s_enums, 0, sizeof(s_enums));
    memset(s_flags, 0, sizeof(s_flags));
    memset(s_strings, 0, sizeof(s_strings));
    memset(s_values, 0, sizeof(s_values));
    memset(s_windows, 0, sizeof(s_windows));
    memset(s_keyMap, 0, sizeof(s_keyMap));
    // Has to go together with s_values: an entry left behind would give an old stored form for a
    // value that is now 0.
    s_mappedValues.SetCountFewer(0);
    s_dirtyFlags = 0;
    s_pendingFlags = 0;
}
