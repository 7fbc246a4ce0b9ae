// Server records through the mission module's entries on a fresh mission context: each record
// starts with a byte that picks one of the module's receive ids (in table order), followed by its
// record bytes in the layout the parser builds (missing bytes are 0). Strings may come
// unterminated and counts above their maxima, as no parser would pass them. The network layer's
// calls and the sends go nowhere; downloads of a manifest complete at once. Nothing may crash,
// leak or assert, and no record but a malformed manifest may stop the connection.
#include <cstdint>

#include "Client/Main/ProgramModules.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Mission/MissionManifest.h"
#include "Client/Mission/MissionMsg.h"
#include "Client/Pref/Pref.h"
#include "Client/World/World.h"
#include "Fuzz/FuzzWorldRecords.h"

namespace {

void NoSend(const void *, unsigned, void *) {}

const MissionCliNetProcs s_noNet = {
    [](u32, u32, const ExeAddr *, u32, u32, u32) {},
    [](int, u32, u32, int, const char16_t *, const u8 *, const u8 *, u32) {},
    [] {},
    [](u32) {},
    [](int) {},
    [] { return -1; },
    [] { return -1; },
    [] { return 0; },
    [](float, MissionCliTimerProc, u32) {},
    [](MissionCliTimerProc, u32) {},
};

const MissionManifestProcs s_noDownloads = {
    [](unsigned, const u32 *, u32) {},
    [](void (*proc)(), BOOL) { proc(); },
    [](void (*)()) {},
    [] {},
    [] { return FALSE; },
    nullptr,
    nullptr,
};

// Every handler accepts its message but the manifest messages, which refuse a malformed manifest
// by failing the connection.
bool Accepted(uint32_t id, int result) {
    return result == 1 || (result == 0 && id >= 0x195 && id <= 0x197);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool s_init = [] {
        ProgramRegisterModules();
        // The announce step reads the language preferences.
        PrefInitialize();
        MissionCliSetNetProcsForTest(&s_noNet);
        MissionManifestSetProcs(&s_noDownloads);
        WorldSendSinkSet(NoSend, nullptr);
        return true;
    }();
    (void)s_init;
    if (size > 1 << 16)
        return 0;
    unsigned count;
    const MsgRecvEntry *table = MissionMsgGetRecvTable(&count);
    fuzz::WorldRecordsRun(table, count, data, size, Accepted);
    return 0;
}
