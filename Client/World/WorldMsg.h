// Game message records of the world-state clients: a reader and a writer that find every field
// from the format words, and the dispatch every module's server messages go through, which checks
// a record against the module's one bounds table before its handler sees it.
#pragma once

#include <span>

#include "Base/File/File.h"
#include "Base/Os/OsTypes.h"
#include "Net/Msg/MsgChannel.h"

// No client record of a world module is larger.
constexpr unsigned WORLD_MSG_MAX_SEND_BYTES = 1024;

// Where a field lies in a record. Fields are numbered from 1 in format order; a field after a
// repeated group's count is found in repetition rep. FALSE for a field or repetition the format
// does not have.
struct WorldMsgFieldPlace {
    unsigned offset;
    MsgField word;
};
BOOL WorldMsgFieldLocate(const MsgField *cmds, unsigned count, unsigned field, unsigned rep,
                         WorldMsgFieldPlace *place);

// Reads a received record of a validated format. Field numbers are the code's own: a wrong one
// is a fatal assertion, never a reason to read outside the record.
class WorldMsgReader {
public:
    WorldMsgReader(const void *record, const MsgField *cmds, unsigned count);
    u32 Id() const;
    // Fields are 1 to FieldCount() - 1.
    unsigned FieldCount() const { return m_count; }
    MsgField Word(unsigned field) const;
    // Integers, dwords and array counts.
    u32 U32(unsigned field, unsigned rep = 0) const;
    // One float of a float, float2 or float3 field, or the float bits of an integer field.
    float Float(unsigned field, unsigned part = 0, unsigned rep = 0) const;
    u32 U32Part(unsigned field, unsigned part) const;
    // Element i of the array that follows countField (u32 or byte elements), i below the maximum.
    u32 Element(unsigned countField, unsigned i) const;
    // The array's count cut to its format's maximum.
    unsigned Count(unsigned countField) const;
    // The repetitions of the group field belongs to that the record holds, cut to the format's
    // maximum; 1 for a field outside a group.
    unsigned Reps(unsigned field) const;
    // The string's units, always terminated within out (outUnits > 0); rep as for U32.
    void String(unsigned field, char16_t *out, unsigned outUnits, unsigned rep = 0) const;

private:
    unsigned Offset(unsigned field, unsigned rep, unsigned bytes) const;
    const u8 *m_record;
    const MsgField *m_cmds;
    unsigned m_count;
};

// Builds a client record of a send format, all fields 0.
class WorldMsgWriter {
public:
    explicit WorldMsgWriter(const MsgSendEntry *entry);
    void Set(unsigned field, u32 value);
    void SetFloat(unsigned field, unsigned part, float value);
    // FALSE, leaving the field empty, when the text does not fit with its terminator.
    BOOL SetString(unsigned field, const char16_t *text);
    // The count and the elements of the array after countField; n must fit its maximum.
    void SetArray(unsigned countField, unsigned n, const u32 *values);
    void SetBytes(unsigned countField, unsigned n, const u8 *bytes);
    unsigned ArrayMax(unsigned countField) const;
    const void *Record() const { return m_record; }
    unsigned Bytes() const { return m_bytes; }

private:
    unsigned Offset(unsigned field, unsigned bytes) const;
    const MsgSendEntry *m_entry;
    unsigned m_bytes;
    u32 m_record[WORLD_MSG_MAX_SEND_BYTES / 4];
};

// ---- the validating dispatch
enum WorldBoundKind : u8 {
    WORLD_BOUND_BELOW,   // an integer or dword field below limit
    WORLD_BOUND_FINITE,  // every float of a float, float2 or float3 field finite
    WORLD_BOUND_FILE,    // a file id WorldMsgFileIdOk keeps (limit unused)
};
// A file id a server names: 0 (none) or one with an archive path. Every module checks the file ids
// of its messages with this where they are received, so none reaches FileMakeArchivePath's checks.
inline bool WorldMsgFileIdOk(u32 fileId) {
    return !fileId || FileIdHasPath(fileId);
}
// One bounded field of a server message: message id, field number in the format (from 1), the
// rule and, for the drop line, what a refused value is. A field of a repeated group is checked
// in every repetition the record holds.
struct WorldMsgBound {
    u32 msgId;
    u8 field;
    WorldBoundKind kind;
    u32 limit;
    const char *why;
};
// A module's server messages: its receive table (the formats), its bounds and the handler of a
// record that keeps them.
struct WorldMsgModule {
    std::span<const MsgRecvEntry> recv;
    std::span<const WorldMsgBound> bounds;
    void (*handle)(const WorldMsgReader &r);
};
// Checks msg against the module's bounds and hands it to the handler. A record outside its bounds
// is dropped with one WorldDrop line and the handler is not called. Always 1: no world message
// ends the connection.
int WorldMsgDispatch(const WorldMsgModule &module, const void *msg);
// Null when the record keeps every bound of the table, else the refused bound's text.
const char *WorldMsgCheck(std::span<const WorldMsgBound> bounds, const WorldMsgReader &r);
