// The trade client through its game messages: the requests' guards and single flight seen in the
// records it sends, the server's answers and messages seen in the UI messages it posts, in order.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Trade/TradeCli.h"
#include "Client/Trade/TradeCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace TradeCliTestNs {

// What left the client, in order: "ui <name> [payload words]" and "send <id> [field words]".
std::vector<std::string> g_events;
u32 g_ms = 1000;

u32 Clock() {
    return g_ms;
}

std::string Hex(u32 v) {
    char text[16];
    snprintf(text, sizeof(text), "%x", v);
    return text;
}

std::string UiName(unsigned id) {
    switch (id) {
        case UI_MSG_TRADE_ITEM_ADDED: return "added";
        case UI_MSG_TRADE_ITEM_REMOVED: return "removed";
        case UI_MSG_TRADE_CLOSED: return "closed";
        case UI_MSG_TRADE_PARTNER_GOLD: return "partner-gold";
        case UI_MSG_TRADE_COMPLETED: return "completed";
        case UI_MSG_TRADE_REQUEST: return "request";
        case UI_MSG_TRADE_ACCEPTED: return "accepted";
        case UI_MSG_TRADE_OFFER_RESET: return "offer-reset";
        case UI_MSG_TRADE_REPLY_3: return "reply-3";
        case UI_MSG_TRADE_STATUS: return "status";
        case UI_MSG_TRADE_REQUEST_REFUSED: return "refused";
        case UI_MSG_TRADE_REQUEST_DONE: return "done";
        default: return Hex(id);
    }
}

void Tap(unsigned id, const void *payload, void *) {
    std::string e = "ui " + UiName(id);
    if (id == UI_MSG_TRADE_ITEM_ADDED || id == UI_MSG_TRADE_ITEM_REMOVED || id == UI_MSG_TRADE_STATUS)
        e += " " + std::to_string(*(const u32 *)payload);
    if (id == UI_MSG_TRADE_REQUEST) {
        const WorldTradeRequest *r = (const WorldTradeRequest *)payload;
        e += " " + std::to_string(r->byOther) + " " + std::to_string(r->agent);
    }
    // The window lists both offers when a session ends: they must still be there.
    if (id == UI_MSG_TRADE_CLOSED || id == UI_MSG_TRADE_COMPLETED) {
        const TradeOfferItem *items;
        u32 own, partner, gold;
        TradeCliGetOwnOffer(&items, &own, &gold);
        TradeCliGetPartnerOffer(&items, &partner, &gold);
        e += " " + std::to_string(own) + "+" + std::to_string(partner);
    }
    g_events.push_back(e);
}

// A sent record as its id and every field word after it.
void Sink(const void *record, unsigned bytes, void *) {
    std::vector<u32> words(bytes / 4);
    std::memcpy(words.data(), record, words.size() * 4);
    std::string e = "send " + Hex(words[0]);
    for (size_t i = 1; i < words.size(); ++i)
        e += " " + std::to_string(words[i]);
    g_events.push_back(e);
}

// A server record of the registered receive format; fields are integers held in u32 slots.
std::vector<u8> Rec(u32 id, std::initializer_list<u32> fields = {}) {
    MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
    const MsgRecvEntry *entry = channel ? MsgChannelGetRecvMsg(channel, id) : nullptr;
    EXPECT_NE(entry, nullptr) << id;
    if (!entry)
        return {};
    std::vector<u8> bytes(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), 0);
    EXPECT_EQ(bytes.size(), 4 + 4 * fields.size()) << id;
    std::memcpy(bytes.data(), &id, 4);
    unsigned at = 4;
    for (u32 v : fields) {
        std::memcpy(&bytes[at], &v, 4);
        at += 4;
    }
    return bytes;
}

class TradeCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        g_events.clear();
        WorldUiTapSet(Tap, nullptr);
        WorldSendSinkSet(Sink, nullptr);
        ExeTimeSetSourceForTest(Clock);
    }
    void TearDown() override {
        ExeTimeSetSourceForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        WorldUiTapSet(nullptr, nullptr);
        VcGameUnregister();
        PropContextTest::TearDown();
    }
    // Dispatches a server record, 20 s after the last so no drop line is held back.
    static void Recv(u32 id, std::initializer_list<u32> fields = {}) {
        g_ms += 20000;
        std::vector<u8> bytes = Rec(id, fields);
        MsgChannel *channel = MsgChannelFind(MSG_CHANNEL_GAME, nullptr);
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, id)->dispatch(bytes.data(), nullptr), 1);
    }
    static std::vector<std::string> Take() { return std::exchange(g_events, {}); }
    // A session the player opened, with nothing recorded.
    static void Open() {
        Recv(0x05, {77});
        Take();
    }
    // Adds the item and has the server grant it.
    static void Add(u32 item, u32 quantity) {
        ASSERT_TRUE(TradeCliAddItem(item, quantity));
        Recv(0x01, {0});
    }
    static std::vector<TradeOfferItem> Own() {
        const TradeOfferItem *items;
        u32 count, gold;
        TradeCliGetOwnOffer(&items, &count, &gold);
        return std::vector<TradeOfferItem>(items, items + count);
    }
    static u32 Flags() { return TradeCliGetContext()->flags; }
    CTestLog m_log;
};

using Events = std::vector<std::string>;

TEST_F(TradeCliTest, SessionsOpenFromEitherSide) {
    Recv(0x00, {42});
    EXPECT_EQ(Take(), (Events{"send 0 42", "ui request 1 42"}));
    EXPECT_EQ(Flags(), TRADE_FLAG_SESSION);
    TradeCliReset();
    Recv(0x05, {43});
    EXPECT_EQ(Take(), (Events{"ui request 0 43"}));
    EXPECT_EQ(Flags(), TRADE_FLAG_SESSION);
}

// Outside a session only cancel answers, without sending; inside one a second request waits for
// the answer to the first, cancel included.
TEST_F(TradeCliTest, RequestsNeedASessionAndGoOneAtATime) {
    EXPECT_TRUE(TradeCliCancel());
    EXPECT_FALSE(TradeCliAddItem(5, 1));
    EXPECT_FALSE(TradeCliSetGold(10));
    EXPECT_FALSE(TradeCliSubmitOffer());
    EXPECT_EQ(Take(), Events{});
    EXPECT_FALSE(TradeCliIsRequestPending());

    Open();
    EXPECT_TRUE(TradeCliAddItem(5, 3));
    EXPECT_TRUE(TradeCliIsRequestPending());
    EXPECT_FALSE(TradeCliAddItem(6, 1));
    EXPECT_FALSE(TradeCliSetGold(10));
    EXPECT_FALSE(TradeCliSubmitOffer());
    EXPECT_FALSE(TradeCliCancel());
    EXPECT_EQ(Take(), (Events{"send 2 5 3"}));
    Recv(0x01, {0});
    EXPECT_EQ(Take(), (Events{"ui added 5", "ui done"}));
    EXPECT_FALSE(TradeCliIsRequestPending());
    EXPECT_TRUE(TradeCliCancel());
    EXPECT_EQ(Take(), (Events{"send 1"}));
}

// The quantity travels in a byte.
TEST_F(TradeCliTest, QuantitiesOutsideAByteAreRefused) {
    Open();
    const struct {
        u32 quantity;
        bool sent;
    } cases[] = {{0, false}, {1, true}, {255, true}, {256, false}, {0x10001, false}, {0xffffffff, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(TradeCliAddItem(9, c.quantity), c.sent) << c.quantity;
        EXPECT_EQ(Take(), c.sent ? Events{"send 2 9 " + std::to_string(c.quantity)} : Events{}) << c.quantity;
        if (c.sent)
            Recv(0x01, {1});
        Take();
    }
    EXPECT_EQ(Own().size(), 0u);
}

// Each request's answer, granted or refused, and what the player may ask next.
TEST_F(TradeCliTest, AnswersSettleTheGoldAndSubmitFlags) {
    struct Case {
        const char *name;
        std::function<void()> before;  // requests already granted
        std::function<BOOL()> request;
        u32 result;
        Events events;  // the request's record, then what the answer posted
        u32 flags;      // besides the session
        u32 gold;
    };
    const Case cases[] = {
        {"set gold granted", [] {}, [] { return TradeCliSetGold(500); }, 0, {"send 3 500", "ui done"},
         TRADE_FLAG_GOLD, 500},
        // Refused, the gold can be offered again.
        {"set gold refused", [] {}, [] { return TradeCliSetGold(500); }, 1, {"send 3 500", "ui refused"}, 0, 0},
        {"release gold granted", [] { TradeCliSetGold(40), Recv(0x01, {0}); }, [] { return TradeCliReleaseGold(); },
         0, {"send 6", "ui done"}, 0, 40},
        {"release gold refused", [] { TradeCliSetGold(40), Recv(0x01, {0}); }, [] { return TradeCliReleaseGold(); },
         1, {"send 6", "ui refused"}, TRADE_FLAG_GOLD, 40},
        {"submit granted", [] {}, [] { return TradeCliSubmitOffer(); }, 0, {"send 7", "ui done"},
         TRADE_FLAG_SUBMITTED, 0},
        {"submit refused", [] {}, [] { return TradeCliSubmitOffer(); }, 1, {"send 7", "ui refused"}, 0, 0},
        {"withdraw granted",
         [] { TradeCliSetGold(8), Recv(0x01, {0}), TradeCliSubmitOffer(), Recv(0x01, {0}); },
         [] { return TradeCliWithdrawOffer(); }, 0, {"send 4", "ui done"}, 0, 8},
        {"withdraw refused",
         [] { TradeCliSetGold(8), Recv(0x01, {0}), TradeCliSubmitOffer(), Recv(0x01, {0}); },
         [] { return TradeCliWithdrawOffer(); }, 1, {"send 4", "ui refused"}, TRADE_FLAG_GOLD | TRADE_FLAG_SUBMITTED,
         8},
        {"cancel refused", [] {}, [] { return TradeCliCancel(); }, 1, {"send 1", "ui refused"}, 0, 0},
        // Result 3 changes nothing, the request stays pending.
        {"reply 3", [] {}, [] { return TradeCliSubmitOffer(); }, 3, {"send 7", "ui reply-3"}, TRADE_FLAG_SUBMITTED, 0},
        {"unknown result", [] {}, [] { return TradeCliSubmitOffer(); }, 9, {"send 7"}, TRADE_FLAG_SUBMITTED, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TradeCliReset();
        Open();
        c.before();
        Take();
        EXPECT_TRUE(c.request());
        Recv(0x01, {c.result});
        EXPECT_EQ(Take(), c.events);
        EXPECT_EQ(Flags(), TRADE_FLAG_SESSION | c.flags);
        const TradeOfferItem *items;
        u32 count, gold;
        TradeCliGetOwnOffer(&items, &count, &gold);
        EXPECT_EQ(gold, c.gold);
        EXPECT_EQ(TradeCliIsRequestPending(), c.result >= 2);
    }
    // What each flag allows.
    TradeCliReset();
    Open();
    EXPECT_FALSE(TradeCliReleaseGold());
    EXPECT_FALSE(TradeCliWithdrawOffer());
    TradeCliSetGold(1), Recv(0x01, {0});
    EXPECT_FALSE(TradeCliSetGold(2));
    EXPECT_TRUE(TradeCliReleaseGold());
}

// The same item twice: removing it sends the first entry's quantity and removes the entry that
// matches both.
TEST_F(TradeCliTest, RemovingAnItemOfferedTwiceTakesTheFirstEntry) {
    Open();
    Add(5, 2);
    Add(6, 1);
    Add(5, 9);
    Take();
    EXPECT_FALSE(TradeCliRemoveItem(7));
    EXPECT_TRUE(TradeCliRemoveItem(5));
    Recv(0x01, {0});
    EXPECT_EQ(Take(), (Events{"send 5 5 2", "ui removed 5", "ui done"}));
    ASSERT_EQ(Own().size(), 2u);
    EXPECT_EQ(Own()[0].itemId, 6u);
    EXPECT_EQ(Own()[1].quantity, 9u);
    // Refused: the offer stays.
    EXPECT_TRUE(TradeCliRemoveItem(6));
    Recv(0x01, {1});
    EXPECT_EQ(Take(), (Events{"send 5 6 1", "ui refused"}));
    EXPECT_EQ(Own().size(), 2u);
}

// The window still reads both offers when the closing message arrives; after it all is empty.
TEST_F(TradeCliTest, SessionEndAnnouncesEveryOwnItemThenCloses) {
    for (u32 closing : {0x01u, 0x09u}) {
        TradeCliReset();
        Open();
        Add(1, 1);
        Add(2, 2);
        Add(3, 3);
        TradeCliSetGold(30), Recv(0x01, {0});
        Recv(0x04, {50, 1});
        TradeCliSubmitOffer();
        Take();
        if (closing == 0x01)
            Recv(0x01, {2});
        else
            Recv(0x09);
        EXPECT_EQ(Take(), (Events{"ui removed 1", "ui removed 2", "ui removed 3",
                                  closing == 0x01 ? "ui closed 3+1" : "ui completed 3+1"}));
        EXPECT_EQ(Flags(), 0u);
        EXPECT_FALSE(TradeCliIsRequestPending());
        EXPECT_EQ(Own().size(), 0u);
        // An answer after the end is ignored.
        Recv(0x01, {0});
        EXPECT_EQ(Take(), Events{});
    }
}

TEST_F(TradeCliTest, PartnerOfferFollowsTheServer) {
    Open();
    Recv(0x03, {700});
    Recv(0x04, {11, 4});
    Recv(0x06);
    EXPECT_EQ(Take(), (Events{"ui partner-gold", "ui accepted"}));
    const TradeOfferItem *items;
    u32 count, gold;
    TradeCliGetPartnerOffer(&items, &count, &gold);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(items[0].itemId, 11u);
    EXPECT_EQ(items[0].quantity, 4u);
    EXPECT_EQ(gold, 700u);

    // 0x07 also takes back the own submission, 0x08 does not.
    for (u32 id : {0x08u, 0x07u}) {
        TradeCliSubmitOffer(), Recv(0x01, {0});
        Recv(0x03, {5}), Recv(0x04, {12, 1});
        Take();
        Recv(id);
        EXPECT_EQ(Take(), (Events{"ui offer-reset"}));
        TradeCliGetPartnerOffer(&items, &count, &gold);
        EXPECT_EQ(count + gold, 0u);
        EXPECT_EQ(Flags() & TRADE_FLAG_SUBMITTED, id == 0x08 ? TRADE_FLAG_SUBMITTED : 0u);
        if (id == 0x08)
            TradeCliWithdrawOffer(), Recv(0x01, {0});
    }
}

// Status other than the offer count and a partner list past its cap: one drop line each, nothing
// posted, the connection kept.
TEST_F(TradeCliTest, HostileRecordsAreDroppedWithALine) {
    Open();
    m_log.Take();
    Recv(0x02, {0, 6});
    EXPECT_EQ(Take(), (Events{"ui status 6"}));
    Recv(0x02, {1, 6});
    EXPECT_EQ(Take(), Events{});
    for (u32 i = 0; i < TRADE_PARTNER_ITEMS_MAX + 1; ++i)
        Recv(0x04, {100 + i, 1});
    const TradeOfferItem *items;
    u32 count, gold;
    TradeCliGetPartnerOffer(&items, &count, &gold);
    EXPECT_EQ(count, TRADE_PARTNER_ITEMS_MAX);
    EXPECT_EQ(items[count - 1].itemId, 100 + TRADE_PARTNER_ITEMS_MAX - 1);
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("status other than the offer count"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("partner offer full"), std::string::npos) << lines[1];
}

// The connection's reset ends the session silently; the partner's name outlives it.
TEST_F(TradeCliTest, ResetKeepsOnlyThePartnerName) {
    Open();
    Add(3, 1);
    TradeCliSetGold(9);
    Recv(0x04, {4, 1});
    TradeCliSetPartnerName(u"Ann Vale");
    Take();
    WorldRunResets();
    EXPECT_EQ(Take(), Events{});
    const TradeCliContext *c = TradeCliGetContext();
    EXPECT_EQ(c->flags | c->pending | c->pendingArg | c->pendingQuantity, 0u);
    EXPECT_EQ(c->ownOffer.items.size() + c->partnerOffer.items.size() + c->ownOffer.gold, 0u);
    EXPECT_TRUE(TradeCliIsPartnerName(u"Ann Vale"));

    const struct {
        const char16_t *name;
        BOOL is;
    } names[] = {{u"Ann Vale", TRUE}, {u"ann vale", FALSE}, {u"Ann Val", FALSE}, {u"Ann Vale ", FALSE}, {nullptr, FALSE}};
    for (const auto &n : names)
        EXPECT_EQ(TradeCliIsPartnerName(n.name), n.is);
    TradeCliSetPartnerName(u"");
    EXPECT_TRUE(TradeCliIsPartnerName(u""));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartnerName(u""));
}

}  // namespace TradeCliTestNs
