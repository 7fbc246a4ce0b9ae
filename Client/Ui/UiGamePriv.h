// The "Game" frame's pieces shared between its files: the state machine's core (UiGame.cpp: the
// children, the state, the subscriptions, the screen switches, travel, the map and the game view)
// and its events (UiGameEvents.cpp: lost connections, mission errors, the children's notifications,
// the account wizards, the two message boxes and the root frame's exit and options keys).
#pragma once

#include "Client/Ui/UiGame.h"
#include "Client/Composite/CompositeApi.h"
#include "Client/Ui/UiPregame.h"

// ---- the frame's flags (UI_GAME_FLAG_*) ---------------------------------------------------------
// UiGameGetFlags (UiGame.h) reads them.
void UiGameSetFlags(u32 flags);

// ---- children -----------------------------------------------------------------------------------
// The child of a code that counts: it exists and is not being destroyed; 0 otherwise.
FrameId UiGameGetChild(FrameId game, u32 code);
// Creates the child of a code (UI_GAME_CHILD_*) with its procedure, styles and layer from the
// children table, the styles given added; param is its create parameter (may be null). Codes
// without a table entry (the error boxes 14, 16, 17 and the other module's 15) are fatal: those
// are made by their own calls.
FrameId UiGameCreateChild(FrameId game, u32 code, u32 styles, void *param);
// Destroys the child of a code when it exists.
void UiGameDestroyChild(FrameId game, u32 code);
// Destroys the children of codes first to last, both included.
void UiGameDestroyChildren(FrameId game, u32 first, u32 last);
void UiGameDestroyAllChildren(FrameId game);

// ---- screen switches ----------------------------------------------------------------------------
// The download mode a screen switch applies on the second update tick after it.
enum : u32 {
    UI_GAME_DOWNLOAD_PREGAME = 1,   // ... then the manifests are requested
    UI_GAME_DOWNLOAD_SCREEN = 2,    // character creation and the store
    UI_GAME_DOWNLOAD_LOADING = 3,   // the load screen
    UI_GAME_DOWNLOAD_MAP = 4,       // set at once when the map is created
};
void UiGameSetDownloadMode(FrameId game, u32 mode);

// The UI state the live children give (UI_STATE_*): UI_MSG_GET_UI_STATE's answer.
int UiGameCalcState(FrameId game);

// The pre-game's notification 11: the account has signed in.
void UiGameOnSignedIn(FrameId game, const AccountRecord *account);

// Where a played character enters the world: an explicit map (not UI_TRAVEL_MAP_NONE), else a
// non-zero key, else map 0 with resetMap or without a decoded summary, else the summary's place:
// its server key, or its last map (by district when the account shares the preferred district's
// territory). A map the tables do not know, or one no character may enter, becomes map 0.
struct UiGameSummaryPlace {
    u32 lastMap;
    u32 serverKey[4];
};
UiTravelDest UiGameChooseDestination(u32 map, const u32 key[4], BOOL resetMap, const UiGameSummaryPlace *place);
// Tests: where the destination rule takes the type of a known map from (null: the client tables).
void UiGameSetMapTypeForTest(u32 (*mapType)(u32 map));

// UiGameSendCharacterSummary of a look: 0, with a log line, for a profession above 10 or a part
// the summary cannot hold, and 0 when the kept summary did not change; else the record goes to
// the character server and the answer is 1.
u32 UiGameSendSummaryOf(const CompositeSummary *look, u32 map, u32 value);

// The character the mission client plays: its key and name.
void UiGameSetCharacter(const u32 key[4], const char16_t *name);
// A login name goes to the mission client and the crash reporter.
void UiGameSetLoginName(const char16_t *name);
// The friend status (4 becomes 1) and UI_MSG_LOGOUT {playStarts, 0}.
void UiGameSetPlaying(BOOL playStarts, u32 friendStatus);

// ---- the event half (UiGameEvents.cpp) ----------------------------------------------------------
// Every message UiGameProc does not handle itself: the children's notifications (FRAME_MSG_NOTIFY)
// and the subscribed UI_MSG_GAME_DISCONNECTED, UI_MSG_MISSION_ERROR, UI_MSG_MISSION_MESSAGE_A8 and
// UI_MSG_PARTY_STATUS_TEXT, among others it ignores. Non-zero: it took the message and UiGameProc
// answers that; zero: the frame's default procedure gets the message.
int UiGameHandleEvent(const FrameMsgHdr *hdr, void *msgData, void *result);
// Children 11 (message box) and 12 (yes/no box), both over a coded text.
int UiGameMessageDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int UiGameConfirmDlgProc(const FrameMsgHdr *hdr, void *msgData, void *result);
