// Server records through the trade and comm modules' entries (the trade table, then the comm
// table), read as the other world harnesses read theirs (Fuzz/FuzzWorldRecords.h). After each
// record the player makes the next of the trade requests in turn, so the server's answers meet
// every pending request. The sends go nowhere. Nothing may crash, leak or assert, no record may
// stop the connection, and the trade state keeps its rules.
#include <cstdint>
#include <vector>

#include "Client/Comm/CommCli.h"
#include "Client/Main/ProgramModules.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/Trade/TradeMsg.h"
#include "Client/World/World.h"
#include "Fuzz/FuzzWorldRecords.h"

namespace {

void NoSend(const void *, unsigned, void *) {}

unsigned s_turn;

bool RequestThenCheck() {
    switch (s_turn++ % 7) {
        case 0: TradeCliAddItem(s_turn, s_turn % 300); break;
        case 1: TradeCliSetGold(s_turn); break;
        case 2: TradeCliSubmitOffer(); break;
        case 3: TradeCliRemoveItem(s_turn - 3); break;
        case 4: TradeCliWithdrawOffer(); break;
        case 5: TradeCliReleaseGold(); break;
        default: TradeCliCancel(); break;
    }
    const TradeCliContext *c = TradeCliGetContext();
    if (c->flags & ~(TRADE_FLAG_SESSION | TRADE_FLAG_GOLD | TRADE_FLAG_SUBMITTED))
        return false;
    if (c->pending > TRADE_PENDING_SET_GOLD || (!(c->flags & TRADE_FLAG_SESSION) && c->pending))
        return false;
    if (c->partnerOffer.items.size() > TRADE_PARTNER_ITEMS_MAX)
        return false;
    for (const TradeOfferItem &item : c->ownOffer.items)
        if (item.quantity == 0 || item.quantity > 255)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::vector<MsgRecvEntry> s_table = [] {
        ProgramRegisterModules();
        WorldSendSinkSet(NoSend, nullptr);
        // Lines in the ring, so that a resend finds some.
        CommCliSendChat(u"first", 0);
        CommCliSendChat(u"second", 0);
        unsigned trades, comms;
        const MsgRecvEntry *trade = TradeMsgGetRecvTable(&trades);
        const MsgRecvEntry *comm = CommMsgGetRecvTable(&comms);
        std::vector<MsgRecvEntry> table(trade, trade + trades);
        table.insert(table.end(), comm, comm + comms);
        return table;
    }();
    if (size > 1 << 16)
        return 0;
    s_turn = 0;
    fuzz::WorldRecordsRun(s_table.data(), (unsigned)s_table.size(), data, size, fuzz::WorldRecordAccepted,
                          RequestThenCheck);
    return 0;
}
