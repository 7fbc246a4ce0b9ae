// The district picker: a drop list of the districts of the player's map (the parallel copies of a
// map, each named by map, server territory, language and number), from which the player picks
// another. District data comes from the server: values out of range are logged and shown as no
// region or any district, never trusted.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Engine/Frame/Frame.h"

// A district, passed by pointer in messages and broadcasts.
struct UiDistrict {
    u32 mission;    // map id, 877 for none
    i32 territory;  // 0..6, or -2 international; 7 for none
    i32 language;   // district language; 18 for none
    u32 instance;   // district number from 1; 0 any district; -1 none
    bool operator==(const UiDistrict &) const = default;
};

constexpr i32 UI_TERRITORY_INTERNATIONAL = -2;
constexpr i32 UI_TERRITORIES = 7;
constexpr unsigned UI_DISTRICT_REGIONS = 6;   // also "no region"
constexpr u32 UI_DISTRICT_NUMBER_MAX = 0xFFF; // an entry value keeps 12 bits of the number

// The region a territory is shown under; 6 (none) for anything outside {-2, 0..6}.
unsigned UiDistrictGetRegion(i32 territory);
// The region's name text (0 for no region).
u32 UiDistrictGetRegionText(unsigned region);
// The coded district name: region name and the language the territory names (scratch). Empty
// for a territory of no region; the region name alone for the international region or a language
// the client does not know.
const char16_t *UiDistrictGetNameText(i32 territory, i32 language);

// ---- drop list entry values: territory and language as signed bytes, kind, 12-bit number ----------
enum : u32 {
    UI_DISTRICT_ENTRY_ANY = 0,
    UI_DISTRICT_ENTRY_MORE = 2,
    UI_DISTRICT_ENTRY_NUMBER = 3,
    UI_DISTRICT_ENTRY_NONE = 4,   // no entry selected (never stored)
};
constexpr u32 UI_DISTRICT_ENTRY_MORE_VALUE = 0x07122000u;

struct UiDistrictEntry {
    u32 kind;
    i32 territory;
    i32 language;
    u32 number;
    bool operator==(const UiDistrictEntry &) const = default;
};
u32 UiDistrictEntryEncode(const UiDistrictEntry &entry);
UiDistrictEntry UiDistrictEntryDecode(u32 value);

// ---- the control ------------------------------------------------------------------------------------
// FrameCreate(parent, styles, childId, UiCtlDistrictProc, null, "District"), then
// UI_CTL_DISTRICT_MSG_SET_CURRENT. In travel mode a pick is confirmed and broadcast as
// UI_MSG_TRAVEL_TO_DISTRICT; otherwise it is notified to the parent.
int UiCtlDistrictProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    UI_CTL_DISTRICT_STYLE_TRAVEL = 0x2000,
    UI_CTL_DISTRICT_MSG_SET_CURRENT = 70,   // const UiDistrict*
    UI_CTL_DISTRICT_NOTIFY_SELECT = 6,      // notifyData: const UiDistrict*, valid during the call
};

// The selection dialog: region, language and district number lists with OK and Cancel. The
// picker makes it as its child 1 (styles 0x1010 in travel mode, else FRAME_STYLE_MODAL).
int UiCtlDistrictDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);
enum : u32 {
    UI_CTL_DISTRICT_DLG_MSG_INIT = 70,        // const UiDistrict*: the first selection
    UI_CTL_DISTRICT_DLG_NOTIFY_OK = 70,       // const UiDistrict*; the dialog then destroys itself
    UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL = 71,   // the dialog then destroys itself
    UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED = 72,  // const UiDistrict*
};

// The picker sends UI_MSG_TRAVEL_TO_DISTRICT and follows UI_MSG_DISTRICT_COUNTS and
// UI_MSG_PREGAME_RESULT (ShellUiMsg.h), with the party's UI_MSG_PARTY_INVITE_ERROR and
// UI_MSG_PARTY_READY_STATE of Client/World/WorldUiMsg.h.
