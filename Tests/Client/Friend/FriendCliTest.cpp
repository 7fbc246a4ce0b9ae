// The friend table: ids, the three lookups and the counts, the local categories, the requests the
// calls make, and the server's answers and notices as client messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Client/Friend/FriendCli.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/World/World.h"
#include "Client/World/WorldUiMsg.h"
#include "Client/World/WorldUiPayload.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace FriendCliTestNs {

// UI messages as "id-0x10000000 words...".
std::vector<std::string> g_posts;
// Client messages the network layer posted back, as {id, payload}.
struct Posted {
    u32 id;
    std::vector<u8> data;
};
std::vector<Posted> g_results;
std::vector<std::u16string> g_chat;

// Records each UI message as one text line so a test can compare whole sequences. The payload's
// type depends on the id, so each case casts it separately.
void Tap(unsigned id, const void *payload, void *) {
    std::string line = std::to_string(id - 0x10000000u);
    auto add = [&](u32 v) { line += " " + std::to_string(v); };
    switch (id) {
        case UI_MSG_FRIEND_ADDED:
            add(((const FriendEntry *)payload)->id);
            break;
        case UI_MSG_FRIEND_REMOVED:
            add(*(const u32 *)payload);
            break;
        // The line holds the entry's category and status from before the change. A friend moved
        // from category 1 to 2 therefore shows 1 here, and the new value has to be read from the
        // entry.
        case UI_MSG_FRIEND_STATUS: {
            auto *s = (const WorldFriendStatus *)payload;
            add(s->entry->id);
            add(s->previousCategory);
            add(s->previousStatus);
            break;
        }
        case UI_MSG_FRIEND_QUERY_RESULT: {
            auto *q = (const WorldFriendQueryResult *)payload;
            add(q->result);
            break;
        }
        // Other messages are logged by id alone, which is what Ui(UI_MSG_FRIEND_ADD_FAILED)
        // without words matches.
        default:
            break;
    }
    g_posts.push_back(line);
}

// Takes the place of the network layer's post call and copies the bytes out, so the tests can read
// them after the call has returned. The data is the message body without an EventMessage head: the
// category sits at offset 4 and the friend name at 64, where Answer puts them too.
BOOL Capture(u32 msgId, const void *data, u32 bytes) {
    g_results.push_back({msgId, std::vector<u8>((const u8 *)data, (const u8 *)data + bytes)});
    return TRUE;
}

void Chat(u32 channel, const char16_t *coded) {
    EXPECT_EQ(channel, 7u);
    g_chat.push_back(coded);
}

// Builds an expected line in exactly the format Tap writes; the two must change together.
std::string Ui(u32 id, std::initializer_list<u32> words = {}) {
    std::string line = std::to_string(id - 0x10000000u);
    for (u32 v : words)
        line += " " + std::to_string(v);
    return line;
}

// A client message as the network layer posts it.
struct Message {
    std::vector<u8> bytes;
    // The bytes start as zero, so fields a test does not set read as 0 and a name shorter than its
    // field is terminated.
    explicit Message(unsigned size) : bytes(size) {}
    Message &U32(unsigned at, u32 v) {
        memcpy(&bytes[at], &v, 4);
        return *this;
    }
    // Only the first word varies. The other three are fixed and must equal those in the guid
    // arrays that the lookups are tested with.
    Message &Guid(unsigned at, u32 first) {
        const u32 g[4] = {first, 0x11, 0x22, 0x33};
        memcpy(&bytes[at], g, 16);
        return *this;
    }
    // 20 units; a longer text fills the field without a terminator.
    Message &Name(unsigned at, const std::u16string &name) {
        memcpy(&bytes[at], name.data(), std::min<size_t>(name.size(), 20) * 2);
        return *this;
    }
};

// Lays out an EventMessage head directly followed by the body and hands it straight to the friend
// client's handler, so no connection is needed.
void Deliver(u32 msgId, const Message &m, unsigned cut = 0) {
    std::vector<u8> payload(sizeof(EventMessage) + m.bytes.size());
    EventMessage head = {msgId, nullptr, (u32)(m.bytes.size() - cut)};
    memcpy(payload.data(), &head, sizeof(head));
    memcpy(payload.data() + sizeof(head), m.bytes.data(), m.bytes.size());
    FriendCliOnEvent(nullptr, payload.data());
}

// Client message 38, the server's friend answer.
Message Answer(u32 error, u32 category, u32 guid, const std::u16string &character, const std::u16string &name) {
    // The layout is error at 0, category at 4, guid at 8, character name at 24 and friend name at
    // 64. Each name takes 20 units of 2 bytes, so the last one ends at 64 + 40 = 104.
    Message m(104);
    m.U32(0, error).U32(4, category).Name(24, character).Name(64, name);
    // Guid 0 leaves all 16 bytes zero. Calling Guid with 0 would still write 0x11, 0x22 and 0x33
    // and so make a guid that is not empty.
    if (guid)
        m.Guid(8, guid);
    return m;
}

// Client message 44, a friend's status.
Message Status(u32 guid, const std::u16string &name, const std::u16string &character, u32 status) {
    // The guid is at 0, the friend name at 16, the character name at 56 and the status at 96, 100
    // bytes in all. The names come in the opposite order to Answer's.
    Message m(100);
    m.Name(16, name).Name(56, character).U32(96, status);
    if (guid)
        m.Guid(0, guid);
    return m;
}

class FriendCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        FriendCliRegister();
        // Starts from the current table so that the calls not replaced below keep their procs.
        WorldProcs procs = *WorldGetProcs();
        procs.commPostText = Chat;
        // Error code 23 has text 501 and all others have none, which lets a test take both paths
        // of a failed answer.
        procs.commChannelGetText = [](u32 code) { return code == 23 ? 501u : 0u; };
        WorldSetProcs(&procs);
        // The friend table and the logs below are globals, so both are emptied here; otherwise ids
        // and lines from an earlier test would show up in this one.
        FriendCliClear();
        WorldUiTapSet(Tap, nullptr);
        VcSetPostProcForTest(Capture);
        g_posts.clear();
        g_results.clear();
        g_chat.clear();
    }
    void TearDown() override {
        FriendCliClear();
        WorldUiTapSet(nullptr, nullptr);
        VcSetPostProcForTest(nullptr);
        WorldSetProcs(nullptr);
        PropContextTest::TearDown();
    }
    // Returns 0 when no entry was made. That cannot be mistaken for an entry, as ids start at 1.
    static u32 Local(const char16_t *name, u32 category = FRIEND_CATEGORY_LOCAL_3) {
        const FriendEntry *e = FriendCliAdd(u"Character", name, category);
        return e ? e->id : 0;
    }
};

TEST_F(FriendCliTest, IdsComeFromTheFreeStackLastFreedFirst) {
    const char16_t *names[] = {u"a", u"b", u"c", u"d", u"e", u"f"};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(Local(names[i]), i + 1);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_3), 6u);
    g_posts.clear();
    FriendCliRemove(3);
    FriendCliRemove(5);
    EXPECT_EQ(g_posts, (std::vector<std::string>{Ui(UI_MSG_FRIEND_REMOVED, {3}), Ui(UI_MSG_FRIEND_REMOVED, {5})}));
    EXPECT_EQ(FriendCliGet(3), nullptr);
    EXPECT_EQ(FriendCliFindByName(u"c"), nullptr);
    // Id 3 was freed first and 5 last, so 5 is handed out first, then 3. With the freed ids used
    // up, the next add gets the fresh id 7.
    EXPECT_EQ(Local(u"g", FRIEND_CATEGORY_LOCAL_4), 5u);
    EXPECT_EQ(Local(u"h"), 3u);
    EXPECT_EQ(Local(u"i"), 7u);
    // Six entries less the two removed, plus "h" and "i", gives 6 again; "g" counts under the
    // other category.
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_3), 6u);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_4), 1u);

    // The same friend name again: the first entry, nothing posted.
    g_posts.clear();
    // The category asked for is ignored when the name exists: the entry stays in LOCAL_4, as
    // checked below.
    EXPECT_EQ(Local(u"g", FRIEND_CATEGORY_LOCAL_3), 5u);
    EXPECT_TRUE(g_posts.empty());
    EXPECT_EQ(FriendCliGet(5)->category, FRIEND_CATEGORY_LOCAL_4);

    std::vector<u32> ids;
    // The cursor must start at 0, and a null return ends the walk. The order is by id, not by time
    // of adding, although 5 and 3 were reused late.
    u32 cursor = 0;
    while (const FriendEntry *e = FriendCliEnum(&cursor))
        ids.push_back(e->id);
    EXPECT_EQ(ids, (std::vector<u32>{1, 2, 3, 4, 5, 6, 7}));
    FriendCliClear();
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_LOCAL_3), 0u);
    EXPECT_EQ(FriendCliGetStatus(), (u32)FRIEND_STATUS_UNKNOWN);
    EXPECT_EQ(FriendCliFindByName(u"a"), nullptr);
}

// Answers and notices of the server, each row after the ones before it.
TEST_F(FriendCliTest, ServerAnswersAndNoticesKeepTheTableConsistent) {
    const u32 guid[4] = {7, 0x11, 0x22, 0x33}, guid2[4] = {8, 0x11, 0x22, 0x33};
    // One entry, id 1, runs through the rows, and each status line shows what the row before left.
    // Status 9 is kept as 4 (unknown), so the "status 2" row still reports 4 as the previous one;
    // the move to category 2 then reports 1 and 2, and later rows report 2 and 2.
    struct Step {
        const char *what;
        u32 msgId;
        Message message;
        std::vector<std::string> posts;
    } const steps[] = {
        {"an unknown name with category 0 changes nothing", 38, Answer(0, 0, 7, u"Hero", u"pal"), {}},
        {"an unknown name with category 3 adds no entry", 38, Answer(0, 3, 7, u"Hero", u"pal"), {}},
        {"an unknown name with category 1 is added, status unknown", 38, Answer(0, 1, 7, u"Hero", u"pal"),
         {Ui(UI_MSG_FRIEND_ADDED, {1})}},
        {"status 9 is stored as unknown; the new character name and guid replace the old", 44,
         Status(8, u"pal", u"Other Hero", 9), {Ui(UI_MSG_FRIEND_STATUS, {1, 1, 4})}},
        {"status 2", 44, Status(0, u"pal", u"", 2), {Ui(UI_MSG_FRIEND_STATUS, {1, 1, 4})}},
        {"a known name moves to category 2", 38, Answer(0, 2, 0, u"", u"pal"), {Ui(UI_MSG_FRIEND_STATUS, {1, 1, 2})}},
        {"a value", 40, Message(56).Name(0, u"pal").U32(40, 77), {Ui(UI_MSG_FRIEND_STATUS, {1, 2, 2})}},
        {"a lookup answer renames the entry of its guid", 39, Message(60).Guid(4, 8).Name(20, u"new pal"),
         {Ui(UI_MSG_FRIEND_STATUS, {1, 2, 2}), Ui(UI_MSG_FRIEND_QUERY_RESULT, {0})}},
        {"an error without a text: no chat line, the failure posted", 38, Answer(5, 1, 9, u"X", u"x"),
         {Ui(UI_MSG_FRIEND_ADD_FAILED)}},
        {"an error with a text: a chat line, the failure posted", 38, Answer(23, 1, 9, u"X", u"x"),
         {Ui(UI_MSG_FRIEND_ADD_FAILED)}},
        {"a short message is refused", 44, Message(99), {}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        g_posts.clear();
        Deliver(s.msgId, s.message);
        EXPECT_EQ(g_posts, s.posts);
    }
    // Both failed answers ran, but only code 23 has a text, so there is one line and not two.
    ASSERT_EQ(g_chat.size(), 1u);  // the error with a text, on channel 7
    EXPECT_EQ(g_chat[0], TextEncode(501, TEXT_PARAM_LITERAL_1, u"x", 0));
    EXPECT_EQ(FriendCliFindByName(u"x"), nullptr);
    const FriendEntry *e = FriendCliFindByName(u"new pal");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, 1u);
    EXPECT_EQ(e->category, (u32)FRIEND_CATEGORY_IGNORED);
    EXPECT_EQ(e->status, 2u);
    EXPECT_EQ(e->value, 77u);
    EXPECT_EQ(FriendCliFindByName(u"pal"), nullptr);
    // The later rows with an empty character name and a zero guid left the stored ones alone, so
    // the entry is still found by "Other Hero" and by guid 8. The replaced keys must no longer
    // find it.
    EXPECT_EQ(FriendCliFindByCharacterName(u"Other Hero"), e);
    EXPECT_EQ(FriendCliFindByCharacterName(u"Hero"), nullptr);
    EXPECT_EQ(FriendCliFindByGuid(guid2), e);
    EXPECT_EQ(FriendCliFindByGuid(guid), nullptr);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_FRIEND), 0u);
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_IGNORED), 1u);

    // Category 0 for a known name removes it.
    g_posts.clear();
    // The guid is zero here, so the entry is found by its friend name alone. Removal has to take
    // it out of the guid and character name lookups as well.
    Deliver(38, Answer(0, 0, 0, u"", u"new pal"));
    EXPECT_EQ(g_posts, (std::vector<std::string>{Ui(UI_MSG_FRIEND_REMOVED, {1})}));
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_IGNORED), 0u);
    EXPECT_EQ(FriendCliFindByGuid(guid2), nullptr);
    EXPECT_EQ(FriendCliFindByCharacterName(u"Other Hero"), nullptr);
}

TEST_F(FriendCliTest, NamesFromTheServerAreCutToTheirField) {
    Deliver(38, Answer(0, 1, 7, u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"abcdefghijklmnopqrstuvwxyz"));
    // All 20 units of the field arrive filled, without a terminator. The entry keeps 19 of them,
    // "a" to "s", and ends the text itself.
    const FriendEntry *e = FriendCliFindByName(u"abcdefghijklmnopqrs");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::u16string(e->characterName), u"ABCDEFGHIJKLMNOPQRS");
}

// The chat asks through Client/World's table: character names, not friend names.
TEST_F(FriendCliTest, IgnoredGoesByCharacterName) {
    Deliver(38, Answer(0, 2, 7, u"Loud Hero", u"loud"));
    Deliver(38, Answer(0, 1, 8, u"Kind Hero", u"kind"));
    EXPECT_TRUE(FriendCliIsIgnored(u"Loud Hero"));
    EXPECT_FALSE(FriendCliIsIgnored(u"loud"));
    EXPECT_FALSE(FriendCliIsIgnored(u"Kind Hero"));
    EXPECT_FALSE(FriendCliIsIgnored(u"Nobody"));
    // The whisper check's relation is the entry's category, by character name too.
    EXPECT_EQ(FriendCliGetRelation(u"Kind Hero"), 1u);
    EXPECT_EQ(FriendCliGetRelation(u"kind"), 0u);
}

// Ids without an entry are refused with a line; nothing is sent or posted.
TEST_F(FriendCliTest, CallsOnAnIdWithoutAnEntryDoNothing) {
    Local(u"a");
    g_posts.clear();
    // The three ids are 0, which is never given out, 2, the next one not yet used, and 1000, far
    // past the entries in use.
    for (u32 id : {0u, 2u, 1000u}) {
        EXPECT_EQ(FriendCliGet(id), nullptr);
        FriendCliRemove(id);
        FriendCliRename(id, u"x");
        FriendCliSetCategory(id, 1);
    }
    EXPECT_EQ(FriendCliAdd(u"", u"b", 3), nullptr);
    EXPECT_EQ(FriendCliAdd(u"B", nullptr, 1), nullptr);
    EXPECT_TRUE(g_posts.empty());
    EXPECT_TRUE(g_results.empty());
    EXPECT_NE(FriendCliGet(1), nullptr);
}

// Requests go to the server. Without a connection they wait; cancelled, each comes back as a
// failed client message that still carries what was asked.
// The network layer's kind of the friend-list requests.
constexpr u32 kFriendRequests = 0x16;

TEST_F(FriendCliTest, ServerCategoriesGoAsRequests) {
    auto category = [](const Posted &p) {
        u32 v;
        memcpy(&v, p.data.data() + 4, 4);
        return v;
    };
    // A server category returns no entry even though the request was made; the entry appears only
    // with the server's answer.
    EXPECT_EQ(FriendCliAdd(u"Hero", u"pal", 1), nullptr);
    // Category 9 is sent as 3, as the second result shows.
    EXPECT_EQ(FriendCliAdd(u"Hero", u"foe", 9), nullptr);
    u32 local = Local(u"mine");
    FriendCliSetCategory(local, 2);
    // The requests are still waiting at this point. Cancelling brings them back through Capture in
    // the order they were made, so the results can be checked by index.
    VcCancelRequests(kFriendRequests);
    ASSERT_EQ(g_results.size(), 3u);
    EXPECT_EQ(category(g_results[0]), 1u);
    EXPECT_EQ(category(g_results[1]), 3u);
    EXPECT_EQ(category(g_results[2]), 2u);
    EXPECT_EQ(std::u16string((const char16_t *)(g_results[2].data.data() + 64)), u"mine");
    EXPECT_EQ(FriendCliFindByName(u"mine"), nullptr);  // it lives on the server now
    // Moving a local entry to a server category sends the request and drops the local entry at
    // once, without waiting for the answer.
    EXPECT_EQ(g_posts.back(), Ui(UI_MSG_FRIEND_REMOVED, {local}));
    EXPECT_EQ(FriendCliGetCategoryCount(FRIEND_CATEGORY_FRIEND), 0u);

    // Removing a server entry asks for category 0 and keeps it until the answer.
    Deliver(38, Answer(0, 1, 7, u"Hero", u"pal"));
    // Drops the three earlier results so that the count below covers the removal's request alone.
    g_results.clear();
    FriendCliRemove(FriendCliFindByName(u"pal")->id);
    VcCancelRequests(kFriendRequests);
    ASSERT_EQ(g_results.size(), 1u);
    EXPECT_EQ(category(g_results[0]), 0u);
    EXPECT_NE(FriendCliFindByName(u"pal"), nullptr);
}

}  // namespace FriendCliTestNs
