// Games the player may watch (requested at most every 15 s, received as a batch that replaces the
// table at its end) and the loading of a game's map, whose outcome the server hears.
#include <cmath>
#include <cstring>
#include <numbers>

#include "Base/File/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"

namespace {

constexpr u32 MSG_MAP_FAILED = 0x8b;
constexpr u32 MSG_OBSERVE_GAME = 0x8d;
constexpr u32 MSG_OBSERVE_LIST = 0x8e;
constexpr u32 MSG_MAP_LOADED = 0x8f;

// Builds one game from a 0x19c record. The fields before the group describe the game, and fields 8
// to 17 repeat for each team.
MissionCliObserveEntry EntryFromRecord(const WorldMsgReader &r) {
    MissionCliObserveEntry e = {};
    e.key = e.gameKey = r.U32(1);
    e.a = r.U32(2);
    e.b = r.U32(3);
    e.c = r.U32(4);
    e.d = r.U32(5);
    e.e = r.U32(6);
    e.teamCount = r.U32(7);
    // The dispatch refuses a team count above 2 for 0x19c before this runs, so the index stays
    // within the group's two repetitions.
    for (unsigned i = 0; i < e.teamCount; ++i) {
        MissionCliObserveTeam &t = e.teams[i];
        const u32 t1 = r.U32(8, i);
        t.t2 = r.U32(9, i);
        // Field 8 packs two flags into one byte: 3 sets both, 2 sets just t1Bit1, and bits above
        // the second are dropped.
        t.t1Bit0 = t1 & 1;
        t.t1Bit1 = (t1 >> 1) & 1;
        t.t3 = r.U32(10, i);
        t.t4 = r.U32(11, i);
        t.t5 = r.U32(12, i);
        t.t6 = r.U32(13, i);
        t.t7 = r.U32(14, i);
        t.t8 = r.U32(15, i);
        t.t9 = r.U32(16, i);
        r.String(17, t.name, MISSION_OBSERVE_NAME_CHARS, i);
    }
    return e;
}

void AddPending(MissionObserveTable &table, const WorldMsgReader &r) {
    const MissionCliObserveEntry entry = EntryFromRecord(r);
    // A game sent twice in one batch keeps its last record, so the index by key and the list agree.
    for (MissionCliObserveEntry &e : table.pending)
        if (e.gameKey == entry.gameKey) {
            e = entry;
            return;
        }
    // Tested after the search for a repeat, so a game already in the batch can still be updated
    // when the batch is full; it is a new game that gets dropped.
    if (table.pending.size() >= MISSION_OBSERVE_PENDING_MAX) {
        WorldDrop(r.Id(), "observe list full");
        return;
    }
    table.pending.push_back(entry);
}

// Ends a batch. Until this runs, readers see the previous list whole, because AddPending touches
// nothing but the pending one. Pointers handed out by the getters must not be kept across this
// call.
void CommitPending(MissionObserveTable &table) {
    table.entries = std::move(table.pending);
    // The next batch has to start empty, whatever the move left behind.
    table.pending.clear();
    // The index holds positions, and those of the old list mean nothing in the new one. Games with
    // keys 7 and 9 give 7 to 0 and 9 to 1.
    table.byGameKey.clear();
    for (unsigned i = 0; i < table.entries.size(); ++i)
        table.byGameKey[table.entries[i].gameKey] = i;
    WorldUiPost(UI_MSG_MISSION_REFRESH_WAIT, nullptr);
}

void SendId(u32 id) {
    WorldSend(&id, sizeof(id));
}

}  // namespace

void MissionObserveRecv(const WorldMsgReader &r) {
    MissionObserveTable &table = MissionCliGetContext()->observe;
    // Handle sends just two ids here, so anything but 0x19c is the end of the batch, 0x19d.
    if (r.Id() == 0x19c)
        AddPending(table, r);
    else
        CommitPending(table);
}

void MissionCliRequestObserveList() {
    MissionCliContext *c = MissionCliGetContext();
    const u32 now = TimeGetMs();
    // The flag lets the first request through whatever the clock reads. The unsigned difference
    // survives a wrap of the millisecond count: last 0xfffffff0 and now 0x10 give 32 ms.
    if (c->observeRequested && now - c->lastObserveRequestMs < MISSION_OBSERVE_REQUEST_MS) {
        // A request that comes too soon sends nothing, but the interface still gets the message
        // that a finished batch posts and can go on with the table it has.
        WorldUiPost(UI_MSG_MISSION_REFRESH_WAIT, nullptr);
        return;
    }
    c->observeRequested = TRUE;
    c->lastObserveRequestMs = now;
    SendId(MSG_OBSERVE_LIST);
}

u32 MissionCliObserveGetCount() {
    return (u32)MissionCliGetContext()->observe.entries.size();
}

const MissionCliObserveEntry *MissionCliObserveGetByIndex(u32 index) {
    const MissionObserveTable &table = MissionCliGetContext()->observe;
    // An index past the end gives null, which also covers an empty table. The entry belongs to the
    // table and lasts until the next batch is committed.
    return index < table.entries.size() ? &table.entries[index] : nullptr;
}

const MissionCliObserveEntry *MissionCliObserveFind(u32 gameKey) {
    const MissionObserveTable &table = MissionCliGetContext()->observe;
    auto it = table.byGameKey.find(gameKey);
    return it == table.byGameKey.end() ? nullptr : &table.entries[it->second];
}

void MissionCliObserveGame(u32 gameKey) {
    // The window may hold a key from a list that has since been replaced.
    if (!MissionCliObserveFind(gameKey)) {
        LogMsg(LOG_TYPE_ERROR, "Observe request for game %#x refused: not in the observe list", gameKey);
        return;
    }
    const u32 record[] = {MSG_OBSERVE_GAME, gameKey};
    WorldSend(record, sizeof(record));
}

// ---- map load ------------------------------------------------------------------------------------

float MissionAngleFromByte(u32 angleByte) {
    // Dividing by 255 and not 256 makes the largest byte a full turn, so 0 and 255 face the same
    // way. A byte of 51 is a fifth of a turn, 0.4 pi.
    return (float)angleByte * (2.0f * std::numbers::pi_v<float>) / 255.0f;
}

namespace {

// A map that could not be created is deleted with every file sharing its data, so the next visit
// downloads it again. The program's own files are never among them.
void DeleteMapFiles(u32 fileId) {
    if (!FileHasDefaultArchive())
        return;
    u32 lowest = 0, highest = 0;
    if (!FileArchiveGetLinkRange(nullptr, fileId, &lowest, &highest))
        return;
    for (u32 id : {lowest, highest}) {
        // An id outside the range of map files is passed over, but the other end of the link range
        // still gets its turn.
        if (id < MISSION_MAP_FILE_MIN || id > FILE_MAX_PATH_ID)
            continue;
        char16_t path[3];
        FileMakeArchivePath(id, path);
        int error = 0;
        // A failed delete is worth logging only if the file is still there; one that was already
        // absent leaves nothing to do.
        if (!FileDelete(path, &error) && FileExists(nullptr, id, 0))
            LogMsg(LOG_TYPE_ERROR, "Map file %#x could not be deleted (error %d)", id, error);
        // With a single file both ends are the same id, and a second pass would try to delete it
        // again.
        if (lowest == highest)
            break;
    }
}

}  // namespace

// A failure of either message is answered with 0x8b. Success is answered with 0x8f for 0x194
// alone; a map loaded through 0x1a3 sends nothing from here.
void MissionMapLoad(u32 msgId, u32 fileId, float x, float y, u32 angleByte, u32 value) {
    // Refused before a path is built, and without DeleteMapFiles, so a bad id from the server does
    // not lead to a deletion.
    if (fileId < MISSION_MAP_FILE_MIN || !FileIdHasPath(fileId)) {
        WorldDrop(msgId, "map file id out of range");
        SendId(MSG_MAP_FAILED);
        return;
    }
    const MissionCliContext *c = MissionCliGetContext();
    char16_t path[3];
    FileMakeArchivePath(fileId, path);
    // The receiver of the post reports back through this pointer before the post returns. Starting
    // at FALSE means that a post nobody answers counts as a failed load.
    BOOL loaded = FALSE;
    const WorldMapCreate create = {path, c->mission, c->map, x, y, MissionAngleFromByte(angleByte), value, &loaded};
    WorldUiPost(UI_MSG_MAP_CREATE, &create);
    if (!loaded) {
        DeleteMapFiles(fileId);
        SendId(MSG_MAP_FAILED);
        return;
    }
    if (msgId == 0x194) {
        // Laid out as the row of 0x8f: the id, then the 16 bytes of the account's guid.
        u8 record[4 + 16];
        std::memcpy(record, &MSG_MAP_LOADED, 4);
        VcGetAccountGuid(record + 4);
        WorldSend(record, sizeof(record));
    }
}
