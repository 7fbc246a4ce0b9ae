// How many players are in each language district of a map in a region, asked of the
// authentication server at most every 31 s per (map, region) record. The context lives with the
// interface context; the district picker and the load screen read it.
#pragma once

#include "Base/Os/OsTypes.h"

enum : int {
    UI_DISTRICT_COUNTS_NONE = 0,    // no count record
    UI_DISTRICT_COUNTS_FRESH = 1,   // no answer yet, or the last answer is younger than 31 s
    UI_DISTRICT_COUNTS_STALE = 2,   // the last answer is 31 s old or older
};
constexpr unsigned UI_DISTRICT_COUNT_LANGUAGES = 11;
constexpr u32 UI_DISTRICT_COUNTS_REFRESH_MS = 31000;
// Records whose last answer is older than this are dropped by the purge.
constexpr u32 UI_DISTRICT_COUNTS_PURGE_MS = 300999;

// Creates the empty context (one per process) and takes client message 27 from then on.
void UiDistrictCountsCreate();
void UiDistrictCountsDestroy();
// Frees every record (the account changed).
void UiDistrictCountsReset();
// Drops the records whose last answer is too old (the connection to a game server was lost).
void UiDistrictCountsPurge();
// Asks the server for the counts unless they are fresh or asked already; signs in first when the
// authentication client is not signed in.
void UiDistrictCountsRequest(u32 mission, int territory);
int UiDistrictCountsQueryState(u32 mission, int territory);
// The players of a language (below 11) in the record, which must exist.
u32 UiDistrictCountsGet(u32 mission, int territory, unsigned language);

// Tests: a record as an answer of that age would leave it (FRESH: now, STALE: 31 s ago; counts
// NULL: zeros), and the number of requests sent to the server since the last reset.
void UiDistrictCountsSet(u32 mission, int territory, int state, const u32 counts[UI_DISTRICT_COUNT_LANGUAGES]);
unsigned UiDistrictCountsRequests();
