// The reconnect record (archive file 11): the connect request of a game the player may return to
// after the connection was lost. It holds the transfer key, so it lives only in the archive, is
// never logged, and every copy on the stack is wiped.
#include <cstring>

#include "Base/File/File.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Client/Mission/MissionCliInt.h"

namespace {

// Copies bytes instead of storing through a u32 pointer, because the one-byte version puts the
// fields that follow at odd offsets such as 1, 5 and 9.
void Store32(u8 *at, u32 value) {
    std::memcpy(at, &value, 4);
}

u32 Load32(const u8 *at) {
    u32 value;
    std::memcpy(&value, at, 4);
    return value;
}

// Field offsets.
enum : unsigned {
    // The fields are packed without gaps: the key's 24 bytes run from 17 to 40, the character's 16
    // from 49 to 64, and the checksum at 69 ends the record at 73 bytes. Moving a field or
    // changing its size calls for a new version number, since stored records are read by these
    // offsets.
    AT_VERSION = 0,
    AT_BUILD = 1,
    AT_SERVER = 5,
    AT_MISSION = 9,
    AT_RECONNECTABLE = 13,
    AT_KEY = 17,
    AT_VALUE = 41,
    AT_VALUE2 = 45,
    AT_CHARACTER = 49,
    AT_MINUTES = 65,
    AT_CRC = 69,
};
static_assert(AT_CRC + 4 == MISSION_RECONNECT_BYTES);

// The record as stored, when the archive has one (wiped by the caller).
BOOL ReadRecord(u8 out[MISSION_RECONNECT_BYTES], unsigned *bytes) {
    *bytes = 0;
    if (!FileHasDefaultArchive() || !FileExists(nullptr, MISSION_RECONNECT_FILE_ID, 0))
        return FALSE;
    HFile file = FileOpenArchiveFile(MISSION_RECONNECT_FILE_ID, FILE_OPEN_READ, nullptr);
    if (!file)
        return FALSE;
    unsigned size = 0;
    const void *data = FileRead(file, &size);
    if (data) {
        *bytes = size;
        // The true size is reported even when it is wrong, but out is filled only on an exact
        // match. MissionReconnectDecode rejects other sizes before it looks at a byte, so an
        // unfilled buffer is not read.
        if (size == MISSION_RECONNECT_BYTES)
            std::memcpy(out, data, MISSION_RECONNECT_BYTES);
        // The data is given back while the file is still open, so the release has to stay ahead of
        // HandleClose.
        FileReleaseData(file, data);
    }
    HandleClose(file);
    return data != nullptr;
}

// The valid record's request and character key (wiped by the caller).
BOOL LoadValid(MissionConnectRequest *request, u32 characterKey[4]) {
    u8 record[MISSION_RECONNECT_BYTES];
    unsigned bytes;
    // When nothing could be read the decode is skipped and the caller's key is left unset, so
    // callers may use the outputs only after TRUE.
    BOOL valid = ReadRecord(record, &bytes) &&
                 MissionReconnectDecode(record, bytes, TimeGetMinutes(), request, characterKey);
    explicit_bzero(record, sizeof(record));
    return valid;
}

// Rewrites the record with the current minute and arms itself again, which keeps a running game's
// record younger than the age limit.
void UpkeepTimer(const EventHdr *, const void *) {
    MissionCliContext *c = MissionCliGetContext();
    // With the flag cleared, a tick that still arrives writes nothing and ends the chain by not
    // adding the timer again.
    if (!(c->gameFlags & MISSION_GAME_RECONNECT))
        return;
    MissionCliWriteReconnect(c);
    MissionCliNet()->timerAdd(MISSION_RECONNECT_REFRESH_SECONDS, UpkeepTimer, 0);
}

}  // namespace

void MissionReconnectEncode(const MissionConnectRequest *request, const u32 characterKey[4], u32 minutes,
                            u8 out[MISSION_RECONNECT_BYTES]) {
    out[AT_VERSION] = MISSION_RECONNECT_VERSION;
    Store32(out + AT_BUILD, BuildGetId());
    Store32(out + AT_SERVER, request->server);
    Store32(out + AT_MISSION, request->mission);
    Store32(out + AT_RECONNECTABLE, request->reconnectable);
    for (unsigned i = 0; i < 6; ++i)
        Store32(out + AT_KEY + 4 * i, request->transferKey.words[i]);
    Store32(out + AT_VALUE, request->value);
    Store32(out + AT_VALUE2, request->value2);
    for (unsigned i = 0; i < 4; ++i)
        Store32(out + AT_CHARACTER + 4 * i, characterKey[i]);
    Store32(out + AT_MINUTES, minutes);
    // Computed last, over bytes 0 to 68, so a field stored after this line would make the record
    // fail its own check.
    Store32(out + AT_CRC, CrcCompute(0, out, AT_CRC));
}

BOOL MissionReconnectDecode(const void *data, unsigned bytes, u32 now, MissionConnectRequest *request,
                            u32 characterKey[4]) {
    *request = MissionConnectRequest{};
    // The outputs are cleared before any test, so a rejected record leaves an empty request and a
    // zero key, not the values of an earlier call.
    std::memset(characterKey, 0, 16);
    if (bytes != MISSION_RECONNECT_BYTES)
        return FALSE;
    const u8 *in = (const u8 *)data;
    // A record written by another build is refused even if its version and checksum agree.
    if (in[AT_VERSION] != MISSION_RECONNECT_VERSION || Load32(in + AT_BUILD) != BuildGetId() ||
        Load32(in + AT_CRC) != CrcCompute(0, in, AT_CRC))
        return FALSE;
    // Written in the last ten minutes, never ahead of now (the signed difference: the count wraps).
    const i32 age = (i32)(now - Load32(in + AT_MINUTES));
    if (age < 0 || age > (i32)MISSION_RECONNECT_MAX_AGE_MINUTES)
        return FALSE;
    // The mission is the index of a constant table: a record naming none is no record.
    if (Load32(in + AT_MISSION) >= MISSION_NONE)
        return FALSE;
    request->server = Load32(in + AT_SERVER);
    request->mission = Load32(in + AT_MISSION);
    request->reconnectable = Load32(in + AT_RECONNECTABLE);
    for (unsigned i = 0; i < 6; ++i)
        request->transferKey.words[i] = Load32(in + AT_KEY + 4 * i);
    request->value = Load32(in + AT_VALUE);
    request->value2 = Load32(in + AT_VALUE2);
    for (unsigned i = 0; i < 4; ++i)
        characterKey[i] = Load32(in + AT_CHARACTER + 4 * i);
    return TRUE;
}

void MissionCliWriteReconnect(const MissionCliContext *c) {
    // Also the way a record gets removed: once the game cannot be returned to, or the ready flag
    // is set, an upkeep tick deletes the stored record instead of renewing it.
    if (!c->connect.reconnectable || (c->gameFlags & MISSION_GAME_READY)) {
        MissionCliForgetReconnect();
        return;
    }
    if (!FileHasDefaultArchive())
        return;
    u8 record[MISSION_RECONNECT_BYTES];
    MissionReconnectEncode(&c->connect, c->characterKey, TimeGetMinutes(), record);
    if (HFile file = FileOpenArchiveFile(MISSION_RECONNECT_FILE_ID, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, record, sizeof(record));
        HandleClose(file);
    } else {
        LogMsg(LOG_TYPE_ERROR, "Reconnect record not written: the archive refused the file");
    }
    // Placed after both branches, so the key is wiped from the stack whether or not the file could
    // be opened.
    explicit_bzero(record, sizeof(record));
}

void MissionCliStartReconnectUpkeep() {
    MissionCliContext *c = MissionCliGetContext();
    // 0x18d may come again while the upkeep is running. Removing the old timer first leaves a
    // single one, where otherwise two chains would each re-arm themselves.
    if (c->gameFlags & MISSION_GAME_RECONNECT)
        MissionCliNet()->timerRemove(UpkeepTimer, 0);
    c->gameFlags |= MISSION_GAME_RECONNECT;
    MissionCliWriteReconnect(c);
    MissionCliNet()->timerAdd(MISSION_RECONNECT_REFRESH_SECONDS, UpkeepTimer, 0);
}

void MissionCliStopReconnectUpkeep(MissionCliContext *c) {
    // Ends the refreshing but leaves the stored record in place, so it can still be used until it
    // grows too old. Calling this when no upkeep runs does nothing.
    if (!(c->gameFlags & MISSION_GAME_RECONNECT))
        return;
    c->gameFlags &= ~MISSION_GAME_RECONNECT;
    MissionCliNet()->timerRemove(UpkeepTimer, 0);
}

void MissionCliForgetReconnect() {
    if (FileHasDefaultArchive() && FileExists(nullptr, MISSION_RECONNECT_FILE_ID, 0))
        FileArchiveDelete(nullptr, MISSION_RECONNECT_FILE_ID);
}

BOOL MissionCliCanReconnect(const u32 characterKey[4]) {
    MissionConnectRequest request;
    u32 key[4];
    // The keys are compared only after a successful load, since a failed one may leave key unset.
    // The answer is taken before the wipes below erase what it depends on.
    BOOL can = LoadValid(&request, key) && !std::memcmp(key, characterKey, sizeof(key));
    explicit_bzero(&request, sizeof(request));
    explicit_bzero(key, sizeof(key));
    return can;
}

void MissionCliGetReconnectKey(MissionCliTransferKey *out) {
    // The whole request is loaded although just its transfer key is handed out, so the rest is
    // wiped below. No usable record gives an empty key, and the stored character is not compared.
    // The copy in out is the caller's to wipe.
    MissionConnectRequest request;
    u32 key[4];
    *out = LoadValid(&request, key) ? request.transferKey : MissionCliTransferKey{};
    explicit_bzero(&request, sizeof(request));
    explicit_bzero(key, sizeof(key));
}

void MissionCliReconnect() {
    MissionCliContext *c = MissionCliGetContext();
    MissionConnectRequest request;
    u32 key[4];
    // Another character's record would connect this one into that character's game.
    if (!LoadValid(&request, key) || std::memcmp(key, c->characterKey, sizeof(key))) {
        // A missing, stale or damaged record and one of another character end the same way: both
        // copies are wiped and no connection is tried.
        explicit_bzero(&request, sizeof(request));
        explicit_bzero(key, sizeof(key));
        MissionCliDropGuildData();
        return;
    }
    // One use: a lost connection writes a new record.
    MissionCliForgetReconnect();
    // The request is a local copy, so deleting the stored record just before loses nothing. The
    // key goes in by pointer, which is why the wipe has to wait until the call returns.
    MissionCliConnectGame(request.server, request.mission, request.reconnectable, &request.transferKey, request.value,
                          request.value2, FALSE);
    explicit_bzero(&request, sizeof(request));
    explicit_bzero(key, sizeof(key));
}
