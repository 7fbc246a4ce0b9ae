// The user-interface shell's shared helpers, below the controls that call them: highlight and
// load-screen art, web addresses, anchors, the countdown timer, the UI language and the district
// counts (the last three answer as stand-ins until the shell's own context does).
#pragma once

#include "Client/AgentView/AvApi.h"
#include "Client/Lang/LangApi.h"
#include "Client/Mission/MissionCli.h"
#include "Engine/Frame/Frame.h"

// The highlight art over rect grown by 2 on every side on a content layer: one look when only
// highlighted, one when selected, one when both; nothing (0) when neither, else 1. outModel, when
// not null, receives a reference of the model (null when nothing was added).
int UiArtDrawHighlight(FrameId frameId, const Rect2f *rect, u32 layer, bool selected, bool highlighted,
                       HGrModel *outModel);

// ---- web addresses ---------------------------------------------------------------------------------------
// Opens fixed address urlId (1 to URL_IDS - 1) or an explicit absolute http/https address through
// the desktop's browser; anything else is logged and left.
void UiOpenUrl(unsigned urlId);
void UiOpenUrlString(const char *address);
// The address is on the wiki host (begins with the wiki site's address).
BOOL UiUrlIsWiki(const char *address);

// ---- anchors ---------------------------------------------------------------------------------------------
// The anchor flags of a rect within an area: left or right, bottom or top by the nearer edge on
// each axis, none on an axis whose centre is nearer still (unless noCentre).
u32 UiRectCalcAnchor(const float pos[2], const float size[2], const float area[2], BOOL noCentre);

// ---- countdown timer -------------------------------------------------------------------------------------
struct UiTimer {
    float seconds;
};
void UiTimerSet(UiTimer *timer, int seconds);
// *secondChanged (optional) says whether the whole second (rounded down) changed.
void UiTimerAdvance(UiTimer *timer, float delta, BOOL *secondChanged);
int UiTimerGetSeconds(const UiTimer *timer);
// Coded text 1130 with |whole seconds| as minutes and seconds, each "%02i" literal text (scratch).
const char16_t *UiTimerFormat(const UiTimer *timer);
constexpr u32 UI_TEXT_TIMER = 1130;

// ---- agent views and where the player is (their own modules) -------------------------------------------
constexpr u32 UI_MISSION_NONE = MISSION_NONE;       // no map
constexpr int UI_LANGUAGE_NONE = MISSION_LANGUAGE_NONE;   // no district language

// ---- UI language -----------------------------------------------------------------------------------------
// The UI language of a slot (0 primary).
LANGUAGE UiLanguageGet(unsigned use);

// ---- district counts -------------------------------------------------------------------------------------
// How many districts of each language a map has open in a territory, asked of the server.
enum : int {
    UI_DISTRICT_COUNTS_NONE = 0,    // no count record
    UI_DISTRICT_COUNTS_FRESH = 1,   // counts younger than 31 s, or a request still unanswered
    UI_DISTRICT_COUNTS_STALE = 2,   // counts older than 31 s
};
constexpr unsigned UI_DISTRICT_COUNT_LANGUAGES = 11;
int UiDistrictCountsQueryState(u32 mission, int territory);
// The number of districts of a language (below 11) in the record, which must exist.
u32 UiDistrictCountsGet(u32 mission, int territory, unsigned language);
// Asks the server for the counts unless they are fresh or asked already.
void UiDistrictCountsRequest(u32 mission, int territory);
// What the counts answer until the shell's own context does: one record per map and territory,
// filled by whoever stands for the server. Reset forgets every record.
void UiDistrictCountsSet(u32 mission, int territory, int state, const u32 counts[UI_DISTRICT_COUNT_LANGUAGES]);
void UiDistrictCountsReset();
// The number of UiDistrictCountsRequest calls since the last reset.
unsigned UiDistrictCountsRequests();

// ---- load screen art -------------------------------------------------------------------------------------
// The load screen's frame art over a frame of that size; draws nothing until the shell's art lands.
void UiArtDrawLoadScreen(FrameId frameId, const float size[2], u32 layer);
