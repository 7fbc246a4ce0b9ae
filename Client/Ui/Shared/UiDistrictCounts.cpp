// The district counts context: one record per (map, region), refreshed at most every 31 s, filled
// by client message 27 and announced with UI_MSG_DISTRICT_COUNTS.
#include "Client/Ui/Shared/UiDistrictCounts.h"

#include <algorithm>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcPortal.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Engine/Frame/Frame.h"

namespace {

// Keeps player counts in a flat vector of records, reached through one static context. A request
// creates the record and marks it pending; OnMessage later finds it again by map and region, fills
// it and broadcasts the key. An answer whose record was reset or purged meanwhile finds no match
// and is dropped. Create must run before any other function here, since they all reach the context
// through an asserting accessor.
struct DistrictCounts {
    struct QueryRecord {
        u32 map;
        u32 region;
        u32 districtCounts[UI_DISTRICT_COUNT_LANGUAGES];
        // Stays TRUE through later refreshes, so the old counts remain readable while a new
        // request is pending.
        BOOL received;
        BOOL pending;
        u32 time;   // TimeGetMs of the last answer
    };
    std::vector<QueryRecord> records;
    unsigned requestsSent = 0;
    static DistrictCounts *s_context;
};
DistrictCounts *DistrictCounts::s_context;
using QueryRecord = DistrictCounts::QueryRecord;

// The element count of an array member.
#define marrsize(type, member) (sizeof(type::member) / sizeof(type::member[0]))

// Client message 27: {result, game type, map, region, total, 11 counts}.
enum : unsigned {
    MSG27_RESULT = 0,
    MSG27_MAP = 8,
    MSG27_REGION = 12,
    // The total at offset 16 is skipped. With 11 counts the shortest accepted message is 20 + 4 *
    // 11 = 64 bytes.
    MSG27_COUNTS = 20,
    MSG27_BYTES = MSG27_COUNTS + 4 * UI_DISTRICT_COUNT_LANGUAGES,
};

// The purge subtracts this like a real time: now - 0xFFFFFFFF wraps to now + 1. The other age
// tests check received first, so they never use it.
constexpr u32 kNeverAnswered = 0xFFFFFFFF;

DistrictCounts &Context() {
    ASSERT(DistrictCounts::s_context);
    return *DistrictCounts::s_context;
}

// The result points into the vector, so adding or removing records can invalidate it; null means
// no such record.
QueryRecord *Find(u32 map, int region) {
    for (QueryRecord &record : Context().records)
        if (record.map == map && record.region == u32(region))
            return &record;
    return nullptr;
}

void OnMessage(const EventHdr *, const void *payload) {
    EventMessage msg;
    const u8 *data = static_cast<const u8 *>(EventReadMessage(payload, &msg));
    if (msg.proc || msg.msgId != VC_MSG_DISTRICT_COUNTS)
        return;
    if (msg.bytes < MSG27_BYTES) {
        LogMsg(LOG_TYPE_ERROR, "District counts of %u bytes: too short, dropped", msg.bytes);
        return;
    }
    // A failed request stays pending until the purge or a reset removes its record.
    if (LoadU32Le(data + MSG27_RESULT) != 0)
        return;
    const u32 map = LoadU32Le(data + MSG27_MAP), region = LoadU32Le(data + MSG27_REGION);
    if (map >= MISSION_NONE) {
        LogMsg(LOG_TYPE_ERROR, "District counts for map %u: no such map, dropped", map);
        return;
    }
    QueryRecord *record = Find(map, int(region));
    if (!record)
        return;
    for (unsigned i = 0; i < UI_DISTRICT_COUNT_LANGUAGES; ++i)
        record->districtCounts[i] = LoadU32Le(data + MSG27_COUNTS + 4 * i);
    record->received = TRUE;
    record->pending = FALSE;
    record->time = TimeGetMs();
    u32 key[2] = {map, region};
    // Sent only after the record is complete, so a handler that queries this key reads the new
    // counts.
    FrameBroadcastMsg(UI_MSG_DISTRICT_COUNTS, key, nullptr);
}

}  // namespace

void UiDistrictCountsCreate() {
    ASSERT(!DistrictCounts::s_context);
    DistrictCounts::s_context = new DistrictCounts;
    EventRegisterHandler(EVENT_MESSAGE, OnMessage, 0);
}

void UiDistrictCountsDestroy() {
    // Unregistering comes first, so no message reaches OnMessage once the context is gone, where
    // Context() would assert.
    EventUnregisterHandler(EVENT_MESSAGE, OnMessage);
    delete &Context();
    DistrictCounts::s_context = nullptr;
}

void UiDistrictCountsReset() {
    DistrictCounts &context = Context();
    context.records.clear();
    context.requestsSent = 0;
}

void UiDistrictCountsPurge() {
    // Unanswered records carry 0xFFFFFFFF, so they go too once the clock has passed 300,998 ms.
    const u32 now = TimeGetMs();
    std::erase_if(Context().records,
                  [now](const QueryRecord &record) { return now - record.time > UI_DISTRICT_COUNTS_PURGE_MS; });
}

void UiDistrictCountsRequest(u32 mission, int territory) {
    QueryRecord *record = Find(mission, territory);
    if (!record) {
        Context().records.push_back({mission, u32(territory), {}, FALSE, FALSE, kNeverAnswered});
        record = &Context().records.back();
    }
    // Tested before the age, so a stale record with a request still out is not asked for again.
    if (record->pending)
        return;
    // Unsigned subtraction survives the clock's wrap: an answer stamped 0xFFFFFF00 and read at
    // 0x100 is 0x200 = 512 ms old.
    if (record->received && TimeGetMs() - record->time < UI_DISTRICT_COUNTS_REFRESH_MS)
        return;
    if (!VcIsLoggedIn())
        VcLogin(nullptr, nullptr, nullptr);
    VcRequestDistrictCounts(MissionCliGetGameType(mission, 0), mission, u32(territory));
    record->pending = TRUE;
    ++Context().requestsSent;
}

int UiDistrictCountsQueryState(u32 mission, int territory) {
    const QueryRecord *record = Find(mission, territory);
    if (!record)
        return UI_DISTRICT_COUNTS_NONE;
    // A refresh under way does not change the result: an old answer stays stale until the new one
    // resets its time.
    if (!record->received || TimeGetMs() - record->time < UI_DISTRICT_COUNTS_REFRESH_MS)
        return UI_DISTRICT_COUNTS_FRESH;
    return UI_DISTRICT_COUNTS_STALE;
}

u32 UiDistrictCountsGet(u32 mission, int territory, unsigned language) {
    const QueryRecord *queryRecord = Find(mission, territory);
    ASSERT(queryRecord);
    ASSERT(language < marrsize(DistrictCounts::QueryRecord, districtCounts));
    // Zeros until the first answer, because records are created with empty counts.
    return queryRecord->districtCounts[language];
}

void UiDistrictCountsSet(u32 mission, int territory, int state, const u32 counts[UI_DISTRICT_COUNT_LANGUAGES]) {
    QueryRecord *record = Find(mission, territory);
    if (!record) {
        Context().records.push_back({mission, u32(territory), {}, FALSE, FALSE, kNeverAnswered});
        record = &Context().records.back();
    }
    for (unsigned i = 0; i < UI_DISTRICT_COUNT_LANGUAGES; ++i)
        record->districtCounts[i] = counts ? counts[i] : 0;
    record->received = TRUE;
    record->pending = FALSE;
    // Backdating by exactly 31000 ms is enough: the age test is a strict less-than, so the record
    // reads as stale at once.
    record->time = TimeGetMs() - (state == UI_DISTRICT_COUNTS_STALE ? UI_DISTRICT_COUNTS_REFRESH_MS : 0);
}

unsigned UiDistrictCountsRequests() {
    return Context().requestsSent;
}
