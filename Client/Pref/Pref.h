// The preferences: the current value of every row of PrefTable.h, the getters and setters, the
// change messages to the frames, and the flush of each location some seconds after its first
// change (the account record to the authentication server, the character record to the game
// server, the local preferences to file 3 of the local archive). One instance, used only from
// the interactive event context; PrefInitialize runs before that context exists.
#pragma once

#include "Base/Event/EvtApi.h"
#include "Base/Os/OsTypes.h"
#include "Client/Pref/PrefTable.h"

// The key map: one key code per key action.
constexpr u32 PREF_KEYS = 117;

// The archive file that holds the local preferences.
constexpr u32 PREF_LOCAL_FILE_ID = 3;

enum : u32 {
    PREF_WINDOW_VISIBLE       = 0x1,
    PREF_WINDOW_DEFAULT       = 0x2,  // default placement
    PREF_WINDOW_ANCHOR_LEFT   = 0x4,
    PREF_WINDOW_ANCHOR_BOTTOM = 0x8,
    PREF_WINDOW_ANCHOR_RIGHT  = 0x10,
    PREF_WINDOW_ANCHOR_TOP    = 0x20,
};

struct PrefWindow {
    u32 flags;
    float left, bottom, right, top;
};

// Payload of UI_MSG_PREF_ENUM_CHANGED, _FLAG_CHANGED and _VALUE_CHANGED.
struct PrefMsg {
    u32 pref;
    u32 value;
};
// Payload of UI_MSG_PREF_WINDOW_CHANGED: the stored record, valid until the next change.
struct PrefWindowMsg {
    u32 pref;
    const PrefWindow *window;
};

struct FramePlacement;

// ---- life cycle ----------------------------------------------------------------------------------
void PrefInitialize();
BOOL PrefIsInitialized();
void PrefResetOnline();
// Records from the servers; bad or too new records change nothing.
void PrefLoadAccount(unsigned bytes, const void *data);
void PrefLoadCharacter(unsigned bytes, const void *data);
void PrefFlushLocal();
// Where a written character record goes: the character client's preference message, which the
// program sets at registration. Without one the record is dropped with a debug line.
typedef void (*PrefCharacterSendFunc)(unsigned bytes, const void *data);
void PrefSetCharacterSend(PrefCharacterSendFunc send);

// ---- getters -------------------------------------------------------------------------------------
u32 PrefGetEnumIndex(unsigned pref);
i32 PrefGetEnum(unsigned pref);
u32 PrefGetFlag(unsigned pref);
const char16_t *PrefGetString(unsigned pref);
u32 PrefGetValue(unsigned pref);
// The value as written to the records: the stored form of a mapped value.
u32 PrefGetStoredValue(unsigned pref);
void PrefGetWindow(unsigned pref, PrefWindow *out);
BOOL PrefIsWindowDefault(unsigned pref);
BOOL PrefGetWindowVisible(unsigned pref);
const u32 *PrefGetKeyMap();
// 0..3.
unsigned PrefGetChatFilterLevel();

// ---- setters (each schedules the flush of the preference's location) -------------------------------
void PrefSetEnum(unsigned pref, i32 choiceValue);
// TRUE when the value changed in truth.
BOOL PrefSetFlag(unsigned pref, u32 value);
void PrefSetChatFilterLevel(unsigned level);
void PrefSetString(unsigned pref, const char16_t *text);
void PrefSetValue(unsigned pref, u32 value);
// Nonzero when the record equals the stored one (nothing done).
BOOL PrefSetWindow(unsigned pref, const PrefWindow *window);
void PrefSetWindowVisible(unsigned pref, BOOL visible);
void PrefResetWindow(unsigned pref);
void PrefSetKeyMap(unsigned count, const u32 *keys);

// Flags 2 (3 when visible by default), coordinates 0.
void PrefGetDefaultWindow(unsigned pref, PrefWindow *out);
// Equal flags and coordinates that round to the same integers.
BOOL PrefWindowEqual(const PrefWindow &a, const PrefWindow &b);
void PrefWindowToPlacement(const PrefWindow *window, FramePlacement *out);
void PrefWindowFromPlacement(unsigned pref, const FramePlacement *placement, PrefWindow *out);

// ---- stores without the public checks, for loads and resets (flush FALSE schedules nothing) -------
void PrefStoreEnumIndex(unsigned pref, u32 index, BOOL flush);
BOOL PrefStoreFlag(unsigned pref, u32 value, BOOL flush);
void PrefStoreString(unsigned pref, const char16_t *text, unsigned chars, BOOL flush);
void PrefStoreValue(unsigned pref, u32 value, BOOL flush);
void PrefStoreValueFromRecord(unsigned pref, u32 stored, BOOL flush);
BOOL PrefStoreWindow(unsigned pref, const PrefWindow *window, BOOL flush);
void PrefStoreKeyMap(const u32 *keys, BOOL flush);
void PrefResetAccount();
void PrefResetCharacter();
void PrefResetLocal();

// ---- flushes -------------------------------------------------------------------------------------
// volatility 0: ordinary changes (written within 3 s), 1: window placements (30 s).
void PrefScheduleFlush(unsigned location, unsigned volatility);
// The timer of a location; its parameter is the location.
void PrefFlushTimerProc(const EventHdr *hdr, const void *payload);
void PrefWriteLocal();

// Back to the state before PrefInitialize, for tests.
void PrefResetForTest();
