// Test channel 7: one message per field type in both directions (id = type + 1; id 0 has no
// fields), plus a 2,000-byte send. Shared by the tests and the receive fuzz harness.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "Base/Os/ByteOrder.h"
#include "Net/Msg/MsgChannel.h"

// Describes one set of message formats twice, with a smaller array limit for sending than for
// receiving, and registers both under one channel. Each received message reaches its own instance
// of Dispatch, which has Describe turn the record into a line of text and appends it to the
// Dispatched log. Tests compare that log with expected strings, and can choose the handler's
// return value through DispatchResult.
constexpr u32 MSG_TEST_CHANNEL = 7;
constexpr u32 MSG_TEST_BIG_SEND = 14;

// Must stay defined until the last use of TEST_FORMATS, since a macro body is expanded where it is
// used. It is undefined at the end to keep so short a name out of including files.
#define F(type, index, count) MsgFieldMake(type, index, count)
// Send formats keep arrays within the 512-byte send limit; receive formats allow 4,096.
#define TEST_FORMATS(ARRAY_MAX)                                                                \
    static const MsgField s_f0[] = {0};                                                        \
    static const MsgField s_f1[] = {1, F(MSG_FIELD_DWORD, 0, 0)};                              \
    static const MsgField s_f2[] = {2, F(MSG_FIELD_FLOAT, 0, 0)};                              \
    static const MsgField s_f3[] = {3, F(MSG_FIELD_FLOAT2, 0, 0)};                             \
    static const MsgField s_f4[] = {4, F(MSG_FIELD_FLOAT3, 0, 0)};                             \
    static const MsgField s_f5[] = {5, F(MSG_FIELD_INT, 0, 3)};                                \
    static const MsgField s_f6[] = {6, F(MSG_FIELD_BLOB, 0, 20)};                              \
    static const MsgField s_f7[] = {7, F(MSG_FIELD_ARRAY_COUNT, 0, ARRAY_MAX),                 \
                                    F(MSG_FIELD_ARRAY, 0, 0)};                                 \
    static const MsgField s_f8[] = {8, F(MSG_FIELD_STRING, 1, 32)};                            \
    static const MsgField s_f9[] = {9, F(MSG_FIELD_INT_ALT, 0, 2)};                            \
    static const MsgField s_f10[] = {10, F(MSG_FIELD_BLOB_ALT, 0, 9)};                         \
    static const MsgField s_f11[] = {11, F(MSG_FIELD_ARRAY_COUNT, 2, 16),                      \
                                     F(MSG_FIELD_ARRAY_ALT, 0, 0)};                            \
    static const MsgField s_f12[] = {12, F(MSG_FIELD_ARRAY_COUNT, 1, 8),                       \
                                     F(MSG_FIELD_ARRAY, 0, 0)};                                \
    static const MsgField s_f13[] = {13, F(MSG_FIELD_STRUCT_COUNT, 0, 4),                      \
                                     F(MSG_FIELD_DWORD, 0, 0), F(MSG_FIELD_STRING, 1, 8),      \
                                     F(MSG_FIELD_ARRAY_COUNT, 0, 6), F(MSG_FIELD_ARRAY, 0, 0)};

namespace MsgTestSend {
// The two expansions declare the same names, s_f0 to s_f13, and only the namespaces keep them
// apart.
TEST_FORMATS(512)
}
namespace MsgTestRecv {
TEST_FORMATS(4096)
}

namespace MsgTest {

// A static inside an inline function is one object for the whole program, so every source file
// sees the same log. Entries stay until a test clears them.
inline std::vector<std::string> &Dispatched() {
    static std::vector<std::string> s_log;
    return s_log;
}
// What Dispatch returns to the connection; a test that changes it must set it back to 1 for the
// next.
inline int &DispatchResult() {
    static int s_result = 1;
    return s_result;
}

// A readable form of a received record: every field's meaningful bytes, walked by the format.
inline std::string Describe(const MsgField *cmds, unsigned count, const u8 *record) {
    char text[32];
    // A record starts with its message id as four little-endian bytes, so the first field is at
    // offset 4.
    std::string out = std::to_string(LoadU32Le(record));
    unsigned pos = 4, arrayBytes = 0, groupStart = 0, groupLeft = 0;
    // Prints n bytes at pos without moving pos, because an array takes up more room than it
    // prints. Zero bytes add nothing, not even the space, hence "7 #0".
    auto hex = [&](unsigned n) {
        if (!n)
            return;
        out += " ";
        for (unsigned k = 0; k < n; ++k) {
            snprintf(text, sizeof(text), "%02x", record[pos + k]);
            out += text;
        }
    };
    // Entry 0 of a format is the message id, not a field.
    for (unsigned i = 1; i < count; ++i) {
        MsgField f = cmds[i];
        unsigned type = MSG_FIELD_TYPE_GET(f), n = MSG_FIELD_COUNT_GET(f);
        switch (type) {
            case MSG_FIELD_FLOAT2: hex(8); pos += 8; break;
            case MSG_FIELD_FLOAT3: hex(12); pos += 12; break;
            case MSG_FIELD_BLOB: case MSG_FIELD_BLOB_ALT: hex(n); pos += n; break;
            case MSG_FIELD_ARRAY: case MSG_FIELD_ARRAY_ALT: {
                hex(arrayBytes);
                // Step over the array's full capacity, not just the part in use. The size comes
                // from the entry just before, so an array must directly follow its count: with 16
                // elements and index 2, one element prints 4 bytes but pos moves 16 << 2 = 64.
                pos += MSG_FIELD_COUNT_GET(cmds[i - 1]) << MSG_FIELD_INDEX_GET(cmds[i - 1]);
                break;
            }
            case MSG_FIELD_STRING: {
                out += " \"";
                // Stops at the terminator, while pos moves over all n two-byte units. The cast to
                // char keeps only ASCII text readable.
                for (unsigned k = 0; LoadU16Le(record + pos + 2 * k); ++k)
                    out += (char)LoadU16Le(record + pos + 2 * k);
                out += "\"";
                pos += 2 * n;
                break;
            }
            case MSG_FIELD_ARRAY_COUNT:
                // The count field's index is the shift from elements to bytes: 8 elements with
                // index 1 make 16 bytes.
                arrayBytes = LoadU32Le(record + pos) << MSG_FIELD_INDEX_GET(f);
                out += " #" + std::to_string(LoadU32Le(record + pos));
                pos += 4;
                break;
            case MSG_FIELD_STRUCT_COUNT:
                groupLeft = LoadU32Le(record + pos);
                out += " x" + std::to_string(groupLeft);
                pos += 4;
                // The group runs to the end of the format, so with no elements there is nothing
                // left to print.
                if (!groupLeft)
                    return out;
                // After the last entry, the end of the loop jumps back here while elements remain.
                // In message 13 this is entry 2, so four elements walk entries 2 to 5 four times.
                groupStart = i + 1;
                break;
            // Single values take a four-byte slot even when the integer is narrower: 0xBEEF prints
            // as efbe0000.
            default: hex(4); pos += 4; break;
        }
        if (i + 1 == count && groupLeft && --groupLeft)
            i = groupStart - 1;
    }
    return out;
}

// The handler's arguments do not say which format a record has, so the format is a template
// argument and each message gets its own function.
template <const MsgField *cmds, unsigned count>
int Dispatch(const void *msg, void *) {
    Dispatched().push_back(Describe(cmds, count, (const u8 *)msg));
    return DispatchResult();
}

// Registers channel 7 (once per channel list).
inline void RegisterChannel() {
    using namespace MsgTestSend;
    // The fields add up to 3 * 500 + 498 = 1998 bytes, two short of the 2,000-byte total, which
    // leaves room for the id.
    static const MsgField s_big[] = {MSG_TEST_BIG_SEND, F(MSG_FIELD_BLOB, 0, 500),
                                     F(MSG_FIELD_BLOB, 0, 500), F(MSG_FIELD_BLOB, 0, 500),
                                     F(MSG_FIELD_BLOB, 0, 498)};
#define SEND(n) {s_f##n, arrsize(s_f##n)}
    // The position of each entry equals its message id, with the big message last at 14.
    static const MsgSendEntry s_send[] = {SEND(0), SEND(1), SEND(2),  SEND(3),  SEND(4),
                                          SEND(5), SEND(6), SEND(7),  SEND(8),  SEND(9),
                                          SEND(10), SEND(11), SEND(12), SEND(13),
                                          {s_big, arrsize(s_big)}};
#undef SEND
    // Each direction is registered by its own call, with the other table passed as null and zero.
    MsgChannelRegister(MSG_TEST_CHANNEL, nullptr, s_send, arrsize(s_send), nullptr, 0);
#define RECV(n) {MsgTestRecv::s_f##n, arrsize(MsgTestRecv::s_f##n), Dispatch<MsgTestRecv::s_f##n, arrsize(MsgTestRecv::s_f##n)>}
    // Ids 0 to 13 only: the big message has no receive format, so it cannot be echoed back into
    // the log.
    static const MsgRecvEntry s_recv[] = {RECV(0), RECV(1), RECV(2),  RECV(3),  RECV(4),
                                          RECV(5), RECV(6), RECV(7),  RECV(8),  RECV(9),
                                          RECV(10), RECV(11), RECV(12), RECV(13)};
#undef RECV
    MsgChannelRegister(MSG_TEST_CHANNEL, nullptr, nullptr, 0, s_recv, arrsize(s_recv));
}

}  // namespace MsgTest
#undef F
