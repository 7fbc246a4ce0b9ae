// The mission module's tables, built from the rows of MissionMsgRows.h, the dispatch with its
// bounds, and the handler of every server message of the module.
#include "Client/Mission/MissionMsg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "Base/Rtl/Log.h"
#include "Client/Mission/MissionMsgRows.h"
#include "Client/World/World.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;

#define MISSION_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
#define MISSION_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
MISSION_MSG_ROWS
#undef MISSION_C2S
#undef MISSION_S2C

#define MISSION_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define MISSION_S2C(id, ...)
const MsgSendEntry s_send[] = {MISSION_MSG_ROWS};
#undef MISSION_C2S
#undef MISSION_S2C

#define MISSION_C2S(id, ...)
#define MISSION_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), MissionMsgDispatch},
const MsgRecvEntry s_recv[] = {MISSION_MSG_ROWS};
#undef MISSION_C2S
#undef MISSION_S2C

static_assert(std::size(s_send) == MISSION_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == MISSION_MSG_RECV_COUNT);

MissionMsgProcs s_procs;

}  // namespace

void MissionCliRegisterFormats() {
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= MISSION_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *MissionMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *MissionMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

void MissionMsgSetProcs(const MissionMsgProcs *procs) {
    s_procs = procs ? *procs : MissionMsgProcs{};
}

// ---- reading a record -----------------------------------------------------------------------------
namespace {

// Fields are numbered from 1 in format order; a field after a group's count is that of its first
// repetition. Field numbers are the code's own: a wrong one is a fatal assertion.
class CRecord {
public:
    CRecord(const void *msg, const MsgRecvEntry &entry) : m_msg((const u8 *)msg), m_entry(entry) {}
    u32 Id() const { return m_entry.cmds[0]; }
    unsigned FieldCount() const { return m_entry.count; }
    MsgField Word(unsigned field) const {
        ASSERT(field && field < m_entry.count);
        return m_entry.cmds[field];
    }
    u32 U32(unsigned field) const {
        u32 value;
        std::memcpy(&value, m_msg + Offset(field), 4);
        return value;
    }
    float Float(unsigned field) const {
        float value;
        std::memcpy(&value, m_msg + Offset(field), 4);
        return value;
    }
    // A blob's bytes, or the bytes of the array after countField.
    const u8 *Bytes(unsigned field) const { return m_msg + Offset(field); }
    // The string's units up to its terminator, at most the field's count less one.
    std::u16string Text(unsigned field) const {
        ASSERT(MSG_FIELD_TYPE_GET(Word(field)) == MSG_FIELD_STRING);
        const u8 *at = m_msg + Offset(field);
        unsigned max = MSG_FIELD_COUNT_GET(Word(field)) - 1;
        std::u16string text;
        for (unsigned i = 0; i < max; ++i) {
            char16_t unit;
            std::memcpy(&unit, at + 2 * i, 2);
            if (!unit)
                break;
            text.push_back(unit);
        }
        return text;
    }

private:
    unsigned Offset(unsigned field) const {
        ASSERT(field && field < m_entry.count);
        return 4 + MsgFormatRecordBytes(m_entry.cmds, 1, field);
    }
    const u8 *m_msg;
    const MsgRecvEntry &m_entry;
};

const MsgRecvEntry *FindRecv(u32 id) {
    for (const MsgRecvEntry &entry : s_recv)
        if (entry.cmds[0] == id)
            return &entry;
    return nullptr;
}

}  // namespace
