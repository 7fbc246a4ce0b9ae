// The trade module's tables, built from the rows of TradeMsgRows.h, the dispatch with its bounds,
// and the handler of every server message of the module.
#include "Client/Trade/TradeMsg.h"

#include <iterator>

#include "Base/Rtl/Log.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Trade/TradeMsgRows.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Client/World/WorldUiMsg.h"
#include "Net/Msg/MsgFieldShort.h"

namespace {

using namespace MsgFieldShort;

// Each row becomes a field array that starts with the message id. The id is pasted into the
// array's name, so it must be a single token such as 0x02, and __VA_OPT__ drops the comma for a
// row without fields.
#define TRADE_C2S(id, ...) const MsgField s_send_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
// The separate prefix lets both directions use the same id.
#define TRADE_S2C(id, ...) const MsgField s_recv_##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
TRADE_MSG_ROWS
#undef TRADE_C2S
#undef TRADE_S2C

#define TRADE_C2S(id, ...) {s_send_##id, (unsigned)std::size(s_send_##id)},
#define TRADE_S2C(id, ...)
const MsgSendEntry s_send[] = {TRADE_MSG_ROWS};
#undef TRADE_C2S
#undef TRADE_S2C

#define TRADE_C2S(id, ...)
// Every received row gets the same entry point; Handle later tells the messages apart by id.
#define TRADE_S2C(id, ...) {s_recv_##id, (unsigned)std::size(s_recv_##id), TradeMsgDispatch},
const MsgRecvEntry s_recv[] = {TRADE_MSG_ROWS};
#undef TRADE_C2S
#undef TRADE_S2C

// Stops the build when a row is added or removed without its count.
static_assert(std::size(s_send) == TRADE_MSG_SEND_COUNT);
static_assert(std::size(s_recv) == TRADE_MSG_RECV_COUNT);

// The status message carries the partner's offer count only; another status has no meaning here.
constexpr u32 TRADE_STATUS_OFFER_COUNT = 0;
// Field 1 of message 0x02 must be below 1, so 0 passes and 1 does not. Handle relies on this and
// reads only field 2.
const WorldMsgBound s_bounds[] = {
    {0x02, 1, WORLD_BOUND_BELOW, TRADE_STATUS_OFFER_COUNT + 1, "status other than the offer count"},
};

// Field indexes start at 1, because element 0 of every row is the id.
void Handle(const WorldMsgReader &r) {
    const u32 id = r.Id();
    switch (id) {
        case 0x00:
            TradeCliOnRequestByOther(r.U32(1));
            return;
        case 0x01:
            TradeCliOnAnswer(r.U32(1));
            return;
        case 0x02: {
            const u32 value = r.U32(2);
            WorldUiPost(UI_MSG_TRADE_STATUS, &value);
            return;
        }
        case 0x03:
            TradeCliOnPartnerGold(r.U32(1));
            return;
        case 0x04:
            if (const char *why = TradeCliOnPartnerItem(r.U32(1), r.U32(2)))
                WorldDrop(id, why);
            return;
        case 0x05:
            TradeCliOnRequestOpened(r.U32(1));
            return;
        case 0x06:
            TradeCliOnAccepted();
            return;
        case 0x07:
            TradeCliOnPartnerReset(TRUE);
            return;
        case 0x08:
            TradeCliOnPartnerReset(FALSE);
            return;
        case 0x09:
            TradeCliOnCompleted();
            return;
        default:
            return;
    }
}

// Searches by the id at the head of each row; null when no row has it, which TradeMsgSend asserts
// against.
const MsgSendEntry *SendEntry(u32 id) {
    for (const MsgSendEntry &entry : s_send)
        if (entry.cmds[0] == id)
            return &entry;
    return nullptr;
}

}  // namespace

void TradeCliRegisterFormats() {
    MsgChannelRegister(MSG_CHANNEL_GAME, nullptr, s_send, (unsigned)std::size(s_send), s_recv,
                       (unsigned)std::size(s_recv));
}

const MsgSendEntry *TradeMsgGetSendTable(unsigned *count) {
    *count = (unsigned)std::size(s_send);
    return s_send;
}

const MsgRecvEntry *TradeMsgGetRecvTable(unsigned *count) {
    *count = (unsigned)std::size(s_recv);
    return s_recv;
}

// The entry's count includes the id, so a row of one element sends neither argument, a row of two
// sends a, and a row of three sends a and b. Arguments the row has no field for are ignored.
void TradeMsgSend(u32 id, u32 a, u32 b) {
    const MsgSendEntry *entry = SendEntry(id);
    ASSERT(entry);
    WorldMsgWriter w(entry);
    if (entry->count > 1)
        w.Set(1, a);
    if (entry->count > 2)
        w.Set(2, b);
    WorldSend(w.Record(), w.Bytes());
}

int TradeMsgDispatch(const void *msg, void *) {
    // Ties the receive table, the bounds and the handler together for WorldMsgDispatch; being
    // static, it is set up once and outlives the call.
    static const WorldMsgModule s_module = {s_recv, s_bounds, Handle};
    return WorldMsgDispatch(s_module, msg);
}
