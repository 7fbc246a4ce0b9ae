// The character module's tables, built from the rows of CharMsgRows.h. Every dispatch goes
// through CharMsgDispatch (CharMsgRecv.cpp).
#include "Client/Char/CharMsg.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharMsgRows.h"
#include "Net/Msg/MsgFieldShort.h"
#include "Net/Msg/MsgFormat.h"

namespace {

using namespace MsgFieldShort;

// One static format array per row, named by direction and id.
#define CHAR_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
// The id is the first word of each format array, which is why the lookups below compare cmds[0].
// __VA_OPT__ drops the comma for a row without fields.
#define CHAR_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
CHAR_MSG_ROWS
#undef CHAR_C2S
#undef CHAR_S2C

#define CHAR_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define CHAR_S2C(id, ...)
const MsgSendEntry s_send[] = {CHAR_MSG_ROWS};
#undef CHAR_C2S
#undef CHAR_S2C

// Send rows expand to nothing here, so a single row list can fill both tables.
#define CHAR_C2S(id, ...)
#define CHAR_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), CharMsgDispatch},
const MsgRecvEntry s_recv[] = {CHAR_MSG_ROWS};
#undef CHAR_C2S
#undef CHAR_S2C

// Adding or losing a row without adjusting the counts in CharMsg.h stops the build.
static_assert(std::size(s_send) == CHAR_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == CHAR_MSG_RECV_COUNT);

}  // namespace

// Each send format is validated and measured against the size limit before either table is
// registered.
void CharMsgRegister() {
    for (const MsgSendEntry &entry : s_send)
        ASSERT(MsgFormatValidate(entry.cmds, entry.count, MSG_FIELD_LIMIT_SMALL) <= CHAR_MSG_MAX_SEND_BYTES);
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *CharMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *CharMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

// A plain scan, so the send rows may stand in any order.
const MsgSendEntry *CharMsgFindSend(u32 id) {
    for (const MsgSendEntry &entry : s_send)
        if (entry.cmds[0] == id)
            return &entry;
    return nullptr;
}

// The binary search depends on ascending ids: a row out of place could be missed, and
// CharMsgDispatch asserts that it finds its entry.
const MsgRecvEntry *CharMsgFindRecv(u32 id) {
    // The receive rows are in id order.
    const MsgRecvEntry *it = std::lower_bound(std::begin(s_recv), std::end(s_recv), id,
                                              [](const MsgRecvEntry &e, u32 v) { return e.cmds[0] < v; });
    return it != std::end(s_recv) && it->cmds[0] == id ? it : nullptr;
}
