// The challenge, mission, explored-map, marker, text, chat, stat, title and merchant messages,
// driven through the module's dispatch as the server's records, and the score history.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharCliInt.h"
#include "Client/Char/CharData.h"
#include "Client/Char/CharLimits.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharMsgInt.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Char/CharStore.h"
#include "Client/Char/ScoreHistory.h"
#include "Client/Download/Download.h"
#include "Client/Pref/Pref.h"
#include "Client/Pref/PrefTable.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"
#include "Engine/Text/TextParser.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CharRecvTestNs {

// The x and y of a marker that has no position, as 0x4f leaves it. Posts carry it as raw bits, so
// they are compared with Bits(INF).
const float INF = INFINITY;

// Gives the float's bit pattern, so that a float can sit in a list of u32 words and be compared
// exactly.
u32 Bits(float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    return v;
}

// A server record of the module's receive format, fields placed by their format words.
class Rec {
public:
    // The id must be one the module receives, because the entry found here is read at once for the
    // record's size. The bytes start as zeros, so a field a test doesn't set arrives as 0 or as an
    // empty text.
    explicit Rec(u32 id) : m_entry(CharMsgFindRecv(id)) {
        EXPECT_NE(m_entry, nullptr) << std::hex << id;
        m_bytes.assign(MsgFormatValidate(m_entry->cmds, m_entry->count, MSG_FIELD_LIMIT_SMALL), 0);
        Put(0, id);
    }
    // The setters return the record, so calls can be chained. rep picks the element of a repeated
    // group, as the heroes of 0x77 need.
    Rec &U(unsigned field, u32 v, unsigned rep = 0) {
        Put(Place(field, rep), v);
        return *this;
    }
    // One format field holds both floats, so y goes four bytes after x instead of in a field of
    // its own.
    Rec &F2(unsigned field, float x, float y) {
        unsigned at = Place(field);
        Put(at, Bits(x));
        Put(at + 4, Bits(y));
        return *this;
    }
    // Copies the terminator too, hence size + 1 units of two bytes. The text has to fit the
    // field's room in the format, since nothing here cuts it.
    Rec &S(unsigned field, const std::u16string &text) {
        std::memcpy(&m_bytes[Place(field)], text.c_str(), 2 * (text.size() + 1));
        return *this;
    }
    // The count at countField and the u32 elements after it.
    Rec &A(unsigned countField, const std::vector<u32> &values) {
        // The elements belong to the format field right after the count, packed four bytes apart:
        // A(1, {5, 6}) puts 2 in field 1, then 5 and 6 from the start of field 2.
        U(countField, (u32)values.size());
        unsigned at = Place(countField + 1);
        for (size_t i = 0; i < values.size(); ++i)
            Put(at + 4 * (unsigned)i, values[i]);
        return *this;
    }
    const void *Data() const { return m_bytes.data(); }

private:
    // Asks the module's own format code for the offset, so the tests hold no record layouts. A
    // field or repeat the format lacks fails the test here, with the field number in the output.
    unsigned Place(unsigned field, unsigned rep = 0) {
        CharMsgFieldPlace place = {};
        EXPECT_TRUE(CharMsgFieldLocate(m_entry->cmds, m_entry->count, field, rep, &place)) << field;
        return place.offset;
    }
    // Copies bytes instead of storing through a u32 pointer, so the offset need not be aligned.
    void Put(unsigned at, u32 v) { std::memcpy(&m_bytes[at], &v, 4); }
    const MsgRecvEntry *m_entry;
    std::vector<u8> m_bytes;
};

// What a posted message carried, read while it was posted: its words, its first text, and the
// words of the list it pointed to.
struct Post {
    // Everything is copied out of the payload, so a test can look at a post after the message that
    // caused it has been handled.
    u32 id;
    std::vector<u32> words;
    std::u16string text;
    std::vector<u32> list;
    // Str turns a null pointer into an empty string, so this flag is what tells a missing text
    // from an empty one.
    bool nullText = false;
};
// Filled by Tap in posting order. SetUp empties it between tests, and Take empties it within a
// test.
std::vector<Post> g_posts;

// Accepts null and gives an empty string for it. Tests that care about the difference compare the
// pointer itself with nullptr.
std::u16string Str(const char16_t *s) {
    return s ? std::u16string(s) : std::u16string();
}
// Without n it copies the whole struct, which is how the fixed payloads are read. With n it copies
// that many words of an array, and for n = 0 it doesn't touch p, so an empty list may come with
// any pointer.
template <class T>
std::vector<u32> Words(const T *p, unsigned n = sizeof(T) / 4) {
    std::vector<u32> w(n);
    if (n)
        std::memcpy(w.data(), p, 4 * n);
    return w;
}

// Installed as the interface tap in SetUp. The message id alone tells which struct p points to, so
// a message whose payload changes must have its case here changed with it.
void Tap(unsigned id, const void *p, void *) {
    Post post = {id, {}, {}, {}};
    switch (id) {
        case UI_MSG_QUEST_ADDED: case UI_MSG_QUEST_UPDATED: case UI_MSG_QUEST_MARKER: case UI_MSG_QUEST_ACTIVE:
        case UI_MSG_QUEST_STATE:
            post.words = Words((const CharQuestNotice *)p);
            break;
        case UI_MSG_QUEST_COMPLETE: case UI_MSG_QUEST_COMPLETE_2: case UI_MSG_QUEST_COMPLETE_4:
        case UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL: {
            // The reward messages share this head. The two flag words after it are read only for
            // the mission message, because the others are known here just as a CharRewardNotice.
            const CharRewardNotice *n = (const CharRewardNotice *)p;
            post.words = {n->zero, n->count};
            if (id == UI_MSG_QUEST_COMPLETE_MISSION_NON_MEDAL) {
                const auto *m = (const UiMsgQuestCompleteMissionNonMedal *)p;
                post.words.push_back(m->flags);
                post.words.push_back(m->completionFlagsGained);
            }
            // Each reward is four words, so one reward gives a list of four and two give eight.
            // With no reward the pointer isn't read.
            post.list = n->count ? Words(n->rewards, 4 * n->count) : std::vector<u32>();
            break;
        }
        case UI_MSG_QUEST_COMPLETE_MISSION_MEDAL: {
            const CharMedalNotice *n = (const CharMedalNotice *)p;
            post.text = Str(n->text);
            post.words = {n->count, n->medal};
            // A medal reward is eight words, twice the size of the ones above.
            post.list = n->count ? Words(n->rewards, 8 * n->count) : std::vector<u32>();
            break;
        }
        case UI_MSG_QUEST_LOG_ENTRY: {
            const CharQuestLogNotice *n = (const CharQuestLogNotice *)p;
            post.words = {n->id, n->value};
            post.text = Str(n->text);
            break;
        }
        case UI_MSG_CHAR_NAME_TEXT: {
            const CharTextValue *n = (const CharTextValue *)p;
            post.words = {n->value};
            post.text = Str(n->text);
            break;
        }
        case UI_MSG_COMPASS_PING: {
            const CharCompassPing *n = (const CharCompassPing *)p;
            post.words = {n->source, n->value, n->count};
            // A knot is a pair of words, x and y, so two knots come out as four list entries.
            post.list = Words(n->knots, 2 * n->count);
            break;
        }
        case UI_MSG_CHAT_LOG_ADD: case UI_MSG_CHAT_PLAYER_MESSAGE: {
            const CharChatLine *n = (const CharChatLine *)p;
            post.words = {n->channel};
            // The player message is read through CharChatLine for its channel and text, which
            // relies on both structs starting alike. Only this id has the player word to read.
            if (id == UI_MSG_CHAT_PLAYER_MESSAGE)
                post.words.push_back(((const CharChatPlayer *)p)->player);
            post.text = Str(n->text);
            post.nullText = !n->text;
            break;
        }
        case UI_MSG_CHAT_NAMED_MESSAGE: {
            const CharChatNamed *n = (const CharChatNamed *)p;
            post.words = {n->channel};
            // Joins the three texts with bars so that one comparison covers them, as in
            // "text|Pal|d". A null text shows as nothing between its bars.
            post.text = Str(n->text) + u"|" + Str(n->sender) + u"|" + Str(n->data);
            break;
        }
        case UI_MSG_GADGET_TEXT: {
            const CharGadgetText *n = (const CharGadgetText *)p;
            post.words = {n->one, n->agent};
            post.text = Str(n->text);
            post.nullText = !n->text;
            break;
        }
        case UI_MSG_HINT: {
            const UiMsgHint *n = (const UiMsgHint *)p;
            post.words = {n->hintId, n->value1, n->milliseconds, n->value2};
            post.text = Str(n->data);
            break;
        }
        case UI_MSG_ACCT_NAME_DATA_INIT: case UI_MSG_ACCT_NAME_DATA_NAME: case UI_MSG_ACCT_NAME_DATA_VALUES: {
            const CharCliAccountName *n = (const CharCliAccountName *)p;
            post.words.assign(n->values, n->values + 6);
            post.text = Str(n->name);
            break;
        }
        case UI_MSG_ACCUM_INT_LIST: {
            // The head, then the words a test asks for through the list of the notice kinds it sends.
            const CharAccumNotice *n = (const CharAccumNotice *)p;
            // The head is four words, the same for all kinds. What follows it depends on the kind:
            // 10 brings pairs, 20 brings a float, a first value, a list and a text, and for other
            // kinds only the head is kept.
            post.words = Words(n);
            if (n->kind == 10) {
                const CharAccumPairs *pairs = (const CharAccumPairs *)p;
                post.list = Words(pairs->pairs, 2 * pairs->count);
            } else if (n->kind == 20) {
                const CharAccumText *t = (const CharAccumText *)p;
                post.words.push_back(Bits(t->one));
                post.words.push_back(t->first);
                post.list = Words(t->values, t->count);
                post.text = Str(t->text);
            }
            break;
        }
        case UI_MSG_VENDOR_QUOTE: {
            const CharVendorQuote *n = (const CharVendorQuote *)p;
            post.words = {n->kind, n->count};
            // Both columns go into one list, the first column whole and then the second: {1, 2}
            // and {9, 8} read as {1, 2, 9, 8}.
            post.list = Words(n->values0, n->count);
            for (u32 v : Words(n->values1, n->count))
                post.list.push_back(v);
            break;
        }
        case UI_MSG_UNLOCK_HERO_RESULT: {
            const CharUnlockHeroResult *n = (const CharUnlockHeroResult *)p;
            post.words = {n->value, n->count};
            // The heroes are kept as raw words, so a test sees the full layout of each
            // CharCliHeroData, including words that no record field fills.
            post.list = Words(n->heroes, n->count * sizeof(CharCliHeroData) / 4);
            break;
        }
        // Payloads of two or three words, or one value.
        case UI_MSG_CHAR_BIT_SET: case UI_MSG_EFFECT_LIST_ADD: case UI_MSG_EFFECT_STATUS_PAIR:
        case UI_MSG_EQUIP_VISIBILITY_FLAGS: case UI_MSG_OPEN_FEAT_BOARD: case UI_MSG_TRANSACTION_RESULT:
            post.words = Words((const u32 *)p, 2);
            break;
        case UI_MSG_COMPASS_PATH: case UI_MSG_OPEN_SKILL_PLACE: case UI_MSG_OPEN_ACCOUNT_STORAGE:
        case UI_MSG_ACCOUNT_ITEM_NOTICE: case UI_MSG_VENDOR_ITEMS:
            post.words = Words((const u32 *)p, 3);
            break;
        case UI_MSG_PARTY_FLAG_POINT:
            post.words = Words((const CharFlagPoint *)p);
            break;
        // Other messages are recorded by their first word, however long the payload is. A message
        // without payload leaves the words empty, so a test must not index them.
        default:
            if (p)
                post.words = {*(const u32 *)p};
    }
    g_posts.push_back(post);
}

// Each record comes 20 s after the last, so that no drop line is held back as a repeat.
u32 g_ms;
// Time stands still except when Send moves it. The value isn't reset between tests, so it keeps
// rising over the whole run.
u32 Clock() {
    return g_ms;
}

class CharRecvTest : public PropContextTest {
protected:
    // The base class sets up first, as it provides the context the module works on. Old posts are
    // cleared before the tap goes in, so a test sees only its own.
    void SetUp() override {
        PropContextTest::SetUp();
        g_posts.clear();
        WorldUiTapSet(Tap, nullptr);
        ExeTimeSetSourceForTest(Clock);
    }
    // The hooks come out before the base class tears down, so nothing posted during that reaches
    // Tap. Clearing the world procs also undoes what the chat tests install.
    void TearDown() override {
        ExeTimeSetSourceForTest(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        WorldSetProcs(nullptr);
        PropContextTest::TearDown();
    }
    // Dispatches records in order; the lines they wrote.
    std::vector<std::string> Send(std::initializer_list<Rec> records) {
        // Throws away lines written before this call, so the returned ones belong to these records
        // alone.
        m_log.Take();
        for (const Rec &r : records) {
            g_ms += 20000;
            // Dispatch gives 1 for a dropped record as well. A drop therefore shows only in the
            // log lines and in the state and posts that fail to change.
            EXPECT_EQ(CharMsgDispatch(r.Data(), nullptr), 1);
        }
        return m_log.Take();
    }
    // The swap hands over the posts and leaves the global list empty, so each call gives only what
    // was posted since the last one.
    std::vector<Post> Take() {
        std::vector<Post> out;
        out.swap(g_posts);
        return out;
    }
    // Takes the posts as it reads their ids, so a test that also wants the words has to call Take
    // instead and check the ids there.
    std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const Post &p : Take())
            ids.push_back(p.id);
        return ids;
    }
    // Looks for the text anywhere inside a line, so tests can leave out whatever else the log puts
    // around it.
    static bool Has(const std::vector<std::string> &lines, const std::string &text) {
        for (const std::string &line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    CharCliContext *Ctx() { return CharCliGetContext(); }
    CTestLog m_log;
};

// ---- challenges ----------------------------------------------------------------------------------
Rec Challenge48(u32 id, float x, u32 flags, const char16_t *name) {
    // Field 8 is left out and arrives empty; it is the third text. The 30 is the mission, the 4 in
    // field 9 the value, and y is 2 throughout, so tests vary only what they check.
    return Rec(0x48).U(1, id).F2(2, x, 2.0f).U(3, 1).U(4, 30).U(5, flags).S(6, name).S(7, u"t2").U(9, 4);
}

// Checks that a second 0x48 for a listed id updates the entry in place, that the list stays sorted
// by id, and which of the two add messages changes the active quest.
TEST_F(CharRecvTest, ChallengeAddKeepsTheFlagsOfAListedOneAndBecomesActive) {
    Send({Challenge48(7, 1.0f, 0x4, u"a"), Challenge48(3, 5.0f, 0, u"b")});
    // Again for 7: texts and marker replaced, the record's flags kept, the notice carries the new.
    Send({Challenge48(7, 9.0f, 0x10, u"c")});
    const auto &list = Ctx()->challengeSortArray;
    ASSERT_EQ(list.Count(), 2u);
    // 7 was sent before 3, yet 3 comes first: the position follows the id, not the order of
    // arrival.
    EXPECT_EQ(list[0].id, 3u);
    const CharCliQuest &q = list[1];
    EXPECT_EQ(q.flags, 0x4u);
    EXPECT_EQ(Str(q.name), u"c");
    EXPECT_EQ(Str(q.text2), u"t2");
    // An empty text field is stored as null, not as an empty string.
    EXPECT_EQ(q.text3, nullptr);
    EXPECT_EQ(q.marker.x, 9.0f);
    EXPECT_EQ(q.mission, 30u);
    EXPECT_EQ(q.value, 4u);
    EXPECT_EQ(Ctx()->activeQuest, 7u);
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[2].id, UI_MSG_QUEST_ADDED);
    // The words are id, x, y, field 3's value, a 0, the mission and the flags. The 0x10 here is
    // the record's own, while the list still holds 0x4.
    EXPECT_EQ(posts[2].words, (std::vector<u32>{7, Bits(9), Bits(2), 1, 0, 30, 0x10}));

    // Without a marker; the flags are replaced.
    Send({Rec(0x4f).U(1, 3).U(2, 0x20).S(3, u"n").U(6, 8)});
    EXPECT_EQ(list[0].flags, 0x20u);
    EXPECT_EQ(list[0].marker.x, INF);
    // This record has no position and no mission set, so the marker goes to infinity and the
    // mission to 877, in the list and in the notice alike.
    EXPECT_EQ(list[0].mission, 877u);
    EXPECT_EQ(Take()[0].words, (std::vector<u32>{3, Bits(INF), Bits(INF), 0, 0, 877, 0x20}));
    // The update of 3 came last and still leaves 7 active: 0x4f, unlike 0x48, doesn't take over
    // the active quest.
    EXPECT_EQ(Ctx()->activeQuest, 7u);
}

TEST_F(CharRecvTest, ChallengeUpdatesNeedAListedChallenge) {
    Send({Challenge48(7, 1.0f, 0, u"a"), Challenge48(8, 1.0f, 0, u"b")});
    Take();
    // Descriptions of 7; the second description alone only once they are filled.
    Send({Rec(0x53).U(1, 7).S(2, u"early"), Rec(0x4b).U(1, 7).S(2, u"d1").S(3, u"d2"),
          Rec(0x53).U(1, 7).S(2, u"d3")});
    const CharCliQuest &q = Ctx()->challengeSortArray[0];
    // Bit 0 says the descriptions are filled. 0x4b sets it; the early 0x53 came while it was clear
    // and left no trace.
    EXPECT_EQ(q.flags, 1u);
    EXPECT_EQ(Str(q.description), u"d1");
    EXPECT_EQ(Str(q.description2), u"d3");
    // Three records give two posts, because the early 0x53 posts nothing.
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_QUEST_UPDATED, UI_MSG_QUEST_UPDATED}));
    // 0x50 posts only for the active quest (8, the last added); 0x52 makes 7 active; 0x4c marks.
    Send({Rec(0x50).U(1, 7).F2(2, 3, 4).U(4, 5), Rec(0x52).U(1, 7).F2(2, 3, 4).U(4, 5),
          Rec(0x50).U(1, 7).F2(2, 6, 4).U(4, 5), Rec(0x4c).U(1, 8).F2(2, 1, 1).U(4, 2)});
    // Four records, three posts. The first 0x50 is silent because 8 is active. After 0x52 has made
    // 7 active, the same message posts its marker.
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_QUEST_ACTIVE, UI_MSG_QUEST_MARKER, UI_MSG_QUEST_STATE}));
    EXPECT_EQ(Ctx()->activeQuest, 7u);
    EXPECT_EQ(q.marker.x, 6.0f);
    EXPECT_EQ(Ctx()->challengeSortArray[1].flags, 2u);

    // A challenge not listed, and 0x4f claiming descriptions, are dropped with a line.
    const Rec dropped[] = {Rec(0x4b).U(1, 9), Rec(0x53).U(1, 9), Rec(0x4c).U(1, 9), Rec(0x50).U(1, 9),
                           Rec(0x52).U(1, 9), Rec(0x4f).U(1, 9).U(2, 1)};
    for (const Rec &r : dropped) {
        // Sent one at a time, so the line found is this record's own. The failure output reads the
        // id back from the record's first word.
        std::vector<std::string> lines = Send({r});
        EXPECT_TRUE(Has(lines, "dropped")) << std::hex << *(const u32 *)r.Data();
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Ctx()->challengeSortArray.Count(), 2u);
}

// 0x49 completes a challenge and 0x51 only removes it. Both take the entry out of the list and
// post, but only 0x49 sets a bit in the completed set.
TEST_F(CharRecvTest, RemovingAChallengeAlwaysPostsAndClearsOnlyAMatchingActiveQuest) {
    Send({Challenge48(4, 1, 0, u"a"), Challenge48(7, 1, 0, u"b"), Challenge48(9, 1, 0, u"c")});
    Take();
    // 5 was never listed, yet its removal is posted like the others. The active quest is 9, the
    // last one added, so removing 5 and 4 leaves it alone.
    Send({Rec(0x51).U(1, 5), Rec(0x51).U(1, 4)});
    EXPECT_EQ(Ctx()->activeQuest, 9u);
    Send({Rec(0x49).U(1, 9)});
    EXPECT_EQ(Ctx()->activeQuest, 0u);
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(posts[i].id, UI_MSG_QUEST_REMOVED);
        EXPECT_EQ(posts[i].words[0], (std::vector<u32>{5, 4, 9})[i]);
    }
    ASSERT_EQ(Ctx()->challengeSortArray.Count(), 1u);
    EXPECT_EQ(Str(Ctx()->challengeSortArray[0].name), u"b");
    // Id 9 is bit 9 of word 0. The bits for 4 and 5 stay clear because those went through 0x51.
    EXPECT_EQ(Ctx()->completedChallenges[0], 1u << 9);
    // Completed ids index a bit set: one past the bound is refused.
    EXPECT_TRUE(Has(Send({Rec(0x49).U(1, CHAR_CHALLENGE_BIT_LIMIT)}), "dropped: challenge bit out of range"));
    // The refused id must not make the set grow to reach its word.
    EXPECT_EQ(Ctx()->completedChallenges.Count(), 1u);
    // 0x4a replaces the whole set: the bit for 9 set above is gone and just the two words sent
    // remain.
    Send({Rec(0x4a).A(1, {5, 6})});
    EXPECT_EQ(std::vector<u32>(Ctx()->completedChallenges.begin(), Ctx()->completedChallenges.end()),
              (std::vector<u32>{5, 6}));
}

TEST_F(CharRecvTest, RewardNoticesPutTheThirdFieldBeforeTheSecond) {
    Send({Rec(0x4d).U(1, 1).U(2, 2).U(3, 3), Rec(0x6b), Rec(0x95).U(1, 0xff).U(2, 0xfe).U(4, 5),
          Rec(0x95).U(1, 1).U(2, 2).U(3, 1).U(4, 2).U(5, 3), Rec(0xfa).U(1, 40).U(2, 6).U(3, 7)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 5u);
    EXPECT_EQ(posts[0].id, UI_MSG_QUEST_COMPLETE);
    // A reward reads 4, a, c, b, so fields 1, 2, 3 holding 1, 2, 3 arrive as 4, 1, 3, 2.
    EXPECT_EQ(posts[0].list, (std::vector<u32>{4, 1, 3, 2}));
    EXPECT_EQ(posts[1].id, UI_MSG_QUEST_COMPLETE_2);
    EXPECT_EQ(posts[1].words, (std::vector<u32>{0, 0}));
    // a = c = 0: no reward, whatever b is; the flags keep their two low bits.
    EXPECT_EQ(posts[2].words, (std::vector<u32>{0, 0, 2, 3}));
    // Count 1, then the flags from field 2 and the gained flags from field 1, in that swapped
    // order. In the post before, 0xfe gives 2 and 0xff gives 3.
    EXPECT_EQ(posts[3].words, (std::vector<u32>{0, 1, 2, 1}));
    EXPECT_EQ(posts[3].list, (std::vector<u32>{4, 1, 3, 2}));
    EXPECT_EQ(posts[4].id, UI_MSG_QUEST_COMPLETE_4);
    EXPECT_EQ(posts[4].list, (std::vector<u32>{4, 6, 0, 7}));
    // Field 1 of 0xfa is a bit number in this set: 40 is bit 8 of word 1.
    EXPECT_EQ(Ctx()->sixthBits[1], 1u << 8);

    // Each 0x97 adds one reward and posts nothing. 0x96 then sends all of them in a single post
    // and empties the list. The second 0x97 sets one field, so the rest of its eight words are 0.
    Send({Rec(0x97).U(1, 2).U(2, 3).U(3, 4).U(4, 5), Rec(0x97).U(1, 6), Rec(0x96).U(1, 3).S(2, u"won")});
    posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].text, u"won");
    EXPECT_EQ(posts[0].words, (std::vector<u32>{2, 3}));
    EXPECT_EQ(posts[0].list, (std::vector<u32>{2, 3, 4, 5, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Ctx()->medals.Count(), 0u);
}

TEST_F(CharRecvTest, MissionBitSetsAndTheQuestLog) {
    // One record loads all five sets. The third starts empty, which makes the next record grow it.
    Send({Rec(0x93).A(1, {1}).A(3, {2}).A(5, {}).A(7, {4, 8}).A(9, {5})});
    // Flags bit 2 picks mode B's pair: set in the first, cleared in the second.
    Send({Rec(0x94).U(1, 35).U(2, 4 | 1), Rec(0x94).U(1, 0).U(2, 2), Rec(0x98).U(1, 33).U(2, 9)});
    // For mission 0 with flags 2, the first set's word goes from 1 to 0 and the second's from 2 to
    // 3. Bit 0 of the flags stands for the first set of the pair and bit 1 for the second, and the
    // one not given is cleared.
    const auto &bits = Ctx()->missionBits;
    EXPECT_EQ(bits[0][0], 0u);
    EXPECT_EQ(bits[1][0], 3u);
    // Mission 35 is bit 3 of word 1, so the empty third set grows to two words and gets an 8
    // there. The fourth set had that same 8 from the load and loses it.
    ASSERT_EQ(bits[2].Count(), 2u);
    EXPECT_EQ(bits[2][1], 8u);
    EXPECT_EQ(bits[3][1], 0u);
    // 0x98 sets mission 33, bit 1 of word 1, in the fifth set, which had one word before.
    EXPECT_EQ(bits[4][1], 2u);
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[3].id, UI_MSG_CHAR_BIT_SET);
    EXPECT_EQ(posts[3].words, (std::vector<u32>{33, 9}));

    // The second 0xba for 5 changes nothing, as the id is already there. 0xbb for 4 finds no
    // entry. Neither posts, so six records give four posts.
    Send({Rec(0xba).U(1, 5).U(2, 1).S(3, u"five"), Rec(0xba).U(1, 2).S(3, u"two"),
          Rec(0xba).U(1, 5).S(3, u"again"), Rec(0xbb).U(1, 5), Rec(0xbc).U(1, 2).S(2, u"new"),
          Rec(0xbb).U(1, 4)});
    const auto &log = Ctx()->questLog;
    ASSERT_EQ(log.Count(), 2u);
    EXPECT_EQ(log[0].id, 2u);
    EXPECT_EQ(Str(log[0].text), u"new");
    EXPECT_EQ(Str(log[1].text), u"five");
    // 0xbb keeps the entry in the log: its value goes from 1 to 3, and the interface is told that
    // it was removed.
    EXPECT_EQ(log[1].value, 3u);
    posts = Take();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{5, 1}));
    EXPECT_EQ(posts[0].text, u"five");
    EXPECT_EQ(posts[2].id, UI_MSG_QUEST_LOG_REMOVED);
    EXPECT_EQ(posts[3].id, UI_MSG_QUEST_LOG_DATA);

    // The label texts are coded ids, because 0xb8 refuses a text that isn't coded.
    const std::u16string l1 = TextEncodeId(1), l2 = TextEncodeId(2);
    Send({Rec(0xb8).S(1, l1).U(2, 7), Rec(0xb8).S(1, l2), Rec(0xb7)});
    // Read before 0xb9 goes out: 0xb7 posts but leaves the labels in place, and 0xb9 is what
    // empties them.
    EXPECT_EQ(Ctx()->labels.Count(), 2u);
    Send({Rec(0xb9)});
    EXPECT_EQ(Ctx()->labels.Count(), 0u);
    posts = Take();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].text, l1);
    EXPECT_EQ(posts[0].words[0], 7u);
    EXPECT_EQ(posts[2].words, (std::vector<u32>{0, 0, 1}));
    EXPECT_EQ(posts[3].id, UI_MSG_CHAR_TEXT_CLEARED);
}

// ---- the explored map ----------------------------------------------------------------------------
// Two bands of a 32 x 32 map: word 0 holds bit 3, word 16 bit 31 (ten bytes in all).
const u8 MAP_DATA[10] = {4, 0, 3, 0, 255, 252, 2, 0, 31, 0};

// Keeps the bytes in memory order, so once the word is put into a record the bytes lie there just
// as in the source array.
u32 Word(const u8 *bytes) {
    u32 w = 0;
    std::memcpy(&w, bytes, 4);
    return w;
}

TEST_F(CharRecvTest, ExploredMapArrivesInChunksAndBuildsOnce) {
    CharCliContext *c = Ctx();
    // Announces a 32 by 32 map in 10 bytes, then sends the first 8. Nothing is built until the
    // announced count has come in.
    Send({Rec(0x8a).U(1, 32).U(2, 32).U(3, 10), Rec(0x89).A(1, {Word(MAP_DATA), Word(MAP_DATA + 4)})});
    EXPECT_EQ(c->accumMapInitOffset, 8u);
    EXPECT_EQ(c->mapBits.Count(), 0u);
    // Eight bytes more are sent; two are taken.
    u8 tail[8] = {MAP_DATA[8], MAP_DATA[9], 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    Send({Rec(0x89).A(1, {Word(tail), Word(tail + 4)})});
    std::vector<u32> expected(32, 0);
    expected[0] = 0x8;
    expected[16] = 0x80000000u;
    EXPECT_EQ(std::vector<u32>(c->mapBits.begin(), c->mapBits.end()), expected);
    // The buffer and its offset both back at 0 mean the transfer is over, which is what makes the
    // next chunk unexpected.
    EXPECT_EQ(c->accumMapInitData.Count() + c->accumMapInitOffset, 0u);
    // Nothing more is expected: a chunk now is dropped.
    EXPECT_TRUE(Has(Send({Rec(0x89).A(1, {1})}), "Game message 0x89 dropped"));
    EXPECT_EQ(c->mapBits[0], 0x8u);
    EXPECT_TRUE(Take().empty());

    // Marks around (0, 0): rows 0, 0 and 1 from column 0, two wide; around (31, 31) the last two.
    Send({Rec(0x8b), Rec(0x8b).U(1, 31).U(2, 31)});
    // The bit for 3 was already set, and columns 0 and 1 add 3: 8 | 3 = 0xb. Row 1 had nothing and
    // gets 3.
    EXPECT_EQ(c->mapBits[0], 0xbu);
    EXPECT_EQ(c->mapBits[1], 0x3u);
    EXPECT_EQ(c->mapBits[30], 0xc0000000u);
    EXPECT_EQ(c->mapBits[31], 0xc0000000u);
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_MAP_EXPLORED_CHANGED, UI_MSG_MAP_EXPLORED_CHANGED}));
    // Columns run from 0 to 31 on this map, so 32 is the first one outside. Unlike the clipped
    // neighbours of a mark, a centre outside the map drops the message.
    EXPECT_TRUE(Has(Send({Rec(0x8b).U(1, 32)}), "Game message 0x8b dropped"));
    EXPECT_TRUE(Take().empty());

    // No data: an empty map at once.
    Send({Rec(0x8a).U(1, 64).U(2, 2)});
    // 64 by 2 is 128 bits, so four words, all clear. The earlier map with its marks is replaced.
    EXPECT_EQ(std::vector<u32>(c->mapBits.begin(), c->mapBits.end()), std::vector<u32>(4, 0));
}

TEST_F(CharRecvTest, ExploredMapOutsideItsBoundsAllocatesNothing) {
    CharCliContext *c = Ctx();
    // In turn: a byte count one past 16 MiB, a width that isn't a multiple of 32, too many rows,
    // and a width that is a multiple of 32 but whose product with the height doesn't fit in 32
    // bits.
    const u32 bad[][3] = {{32, 32, (16u << 20) + 1}, {33, 32, 10}, {32, 8193, 10}, {0xFFFFFFE0u, 32, 10}};
    for (const auto &b : bad) {
        // A transfer in progress ends too.
        Send({Rec(0x8a).U(1, 32).U(2, 32).U(3, 10)});
        std::vector<std::string> lines = Send({Rec(0x8a).U(1, b[0]).U(2, b[1]).U(3, b[2])});
        EXPECT_TRUE(Has(lines, "Game message 0x8a dropped")) << b[0] << " " << b[1] << " " << b[2];
        EXPECT_EQ(c->accumMapInitData.Count(), 0u);
        // Checks the allocation as well as the count: the buffer of the transfer just ended has to
        // be given back, not merely emptied.
        EXPECT_EQ(c->accumMapInitData.Alloc(), 0u);
        EXPECT_TRUE(Has(Send({Rec(0x89).A(1, {1, 2})}), "Game message 0x89 dropped"));
    }
    EXPECT_EQ(c->mapBits.Count(), 0u);
    // Marks before any map change nothing and post nothing.
    EXPECT_TRUE(Send({Rec(0x8b)}).empty());
    EXPECT_TRUE(Take().empty());
}

// The test server's explore script: its messages in order build the bitmap the tool's own decoder
// reads from the same records, with the marks laid over it as the message describes them.
TEST_F(CharRecvTest, ExploreScriptBuildsTheToolsBitmap) {
    // The string is split in two around VY_SOURCE_DIR so the macro is joined in. The script writes
    // one line per message, the id and then its fields, with an element count put before a chunk's
    // words. The last line is the expected bitmap. The chunk bytes are cut to the size the first
    // message announces, because chunks are padded to whole words.
    const char *script = R"(
import sys
sys.path.insert(0, ')" VY_SOURCE_DIR R"(/Tools')
import exploremap
x, y = 1024, 40
lines = exploremap.script(x, y, 7)
data = b''
out = []
for line in lines:
    f = line['fields']
    if line['id'] == 0x89:
        f = [len(f[0])] + f[0]
        data += b''.join(w.to_bytes(4, 'little') for w in f[1:])
    out.append(' '.join(str(v) for v in [line['id']] + f))
words = exploremap.decode(data[:lines[0]['fields'][2]], x, y)
for line in lines:
    if line['id'] == 0x8b:
        mx, my = line['fields']
        x0 = mx - min(mx, 1)
        for row in (my - min(my, 1), my, min(my + 1, y - 1)):
            for col in range(x0, min(mx + 2, x)):
                bit = row * x + col
                words[bit // 32] |= 1 << (bit % 32)
out.append(' '.join(str(w) for w in words))
open(sys.argv[1], 'w').write('\n'.join(out) + '\n')
)";
    std::istringstream in(TestPythonOutput(script));
    std::vector<std::vector<u32>> lines;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<u32> values;
        for (u64 v; words >> v;)
            values.push_back((u32)v);
        lines.push_back(values);
    }
    // The least that makes sense is one announcement, two chunks and the expected bitmap.
    ASSERT_GE(lines.size(), 4u);
    // The last line is the answer and not a message, so it comes off before the rest are sent.
    std::vector<u32> expected = lines.back();
    lines.pop_back();
    unsigned chunks = 0;
    for (const std::vector<u32> &l : lines) {
        Rec r(l[0]);
        if (l[0] == 0x89) {
            // Skips the id and the count, since A writes the count itself.
            r.A(1, std::vector<u32>(l.begin() + 2, l.end()));
            ++chunks;
        } else {
            // 0x8a and 0x8b both start with two numbers. Only 0x8a has a third, the byte count.
            r.U(1, l[1]).U(2, l[2]);
            if (l[0] == 0x8a)
                r.U(3, l[3]);
        }
        EXPECT_FALSE(Has(Send({r}), "dropped")) << l[0];
    }
    // Makes sure the map really came in pieces; with one chunk the joining would go untested.
    EXPECT_GE(chunks, 2u);
    EXPECT_EQ(std::vector<u32>(Ctx()->mapBits.begin(), Ctx()->mapBits.end()), expected);
}

// ---- markers, compass and effect pairs -----------------------------------------------------------
TEST_F(CharRecvTest, MarkersGrowToTheirIndexAndChangeOnlyWhenValid) {
    Send({Rec(0x8c).U(1, 3).F2(2, 1.5f, 2.5f).U(3, 2).U(4, 7).U(5, 8).U(6, 9).S(7, u"gate"),
          Rec(0x8e).U(1, 3).U(2, 4), Rec(0x8f).U(1, 3).U(2, 11)});
    const auto &m = Ctx()->markers;
    ASSERT_EQ(m.Count(), 4u);
    EXPECT_EQ(m[3].id, 3u);
    // The values 7, 8, 9 sent in fields 4 to 6 land in words 4 to 6. 0x8e then replaced the 7 with
    // 4 and 0x8f the 9 with 11.
    EXPECT_EQ(std::vector<u32>(m[3].data, m[3].data + 7), (std::vector<u32>{Bits(1.5f), Bits(2.5f), 2, 0, 4, 8, 11}));
    EXPECT_EQ(Str(m[3].text), u"gate");
    // Beyond the table, or a slot never set (its index is 0): nothing, no post.
    Send({Rec(0x8e).U(1, 9), Rec(0x8f).U(1, 2), Rec(0x8d).U(1, 1)});
    EXPECT_EQ(m.Count(), 4u);
    // Clearing a slot resets its id and text, and the table keeps its size.
    Send({Rec(0x8d).U(1, 3)});
    EXPECT_EQ(m[3].id, 0u);
    EXPECT_EQ(m[3].text, nullptr);
    std::vector<Post> posts = Take();
    // One post each for the set, the two changes and the clearing. The three refused messages add
    // none.
    ASSERT_EQ(posts.size(), 4u);
    for (const Post &p : posts)
        EXPECT_EQ(p.words, (std::vector<u32>{3}));
}

TEST_F(CharRecvTest, CompassFlagAndEffectPairs) {
    Send({Rec(0x66).F2(1, 4.0f, 5.0f).U(2, 3), Rec(0x90).U(1, 2).U(2, 6).A(3, {0xfffe0003, 0x00010000}),
          Rec(0x91).U(1, 0x8000ffff).U(2, 1), Rec(0x92).U(1, 5).U(2, 3), Rec(0x92).U(1, 6).U(2, 1),
          Rec(0x92).U(1, 5).U(2, 7), Rec(0xfb).U(1, 8).U(2, 9)});
    CharCliContext *c = Ctx();
    EXPECT_EQ(c->partyFlag[1], 5.0f);
    EXPECT_EQ(c->partyFlagValues[0], 3u);
    std::vector<u32> pairs;
    for (const CharCliIdValue &p : c->effectPairs) {
        pairs.push_back(p.id);
        pairs.push_back(p.value);
    }
    // The repeated 5 does two things: the first pair for 5 takes the new value 7, and a further
    // pair is added at the end. The list may therefore hold an id more than once.
    EXPECT_EQ(pairs, (std::vector<u32>{5, 7, 6, 1, 5, 7}));
    EXPECT_EQ(c->statusPair[1], 9u);
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 7u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{Bits(4.0f), Bits(5.0f), 3, 0}));
    EXPECT_EQ(posts[1].words, (std::vector<u32>{2, 6, 2}));
    // A knot is packed into one word as two signed halves, x low and y high: 0xfffe0003 is x = 3,
    // y = -2.
    EXPECT_EQ(posts[1].list, (std::vector<u32>{3, (u32)-2, 0, 1}));
    // The same split with extreme values: 0xffff is -1 and 0x8000 is -32768. Without sign
    // extension these would come out as 65535 and 32768.
    EXPECT_EQ(posts[2].words, (std::vector<u32>{(u32)-1, (u32)-32768, 1}));
    EXPECT_EQ(posts[5].words, (std::vector<u32>{5, 7}));
    EXPECT_EQ(posts[6].id, UI_MSG_EFFECT_STATUS_PAIR);
}

// ---- score history -------------------------------------------------------------------------------
std::vector<u32> Column(const ScoreHistory &h, u32 series, u32 column) {
    TArray<u32> out;
    out.Add(99);
    ScoreHistoryGetColumn(&h, series, column, &out);
    return std::vector<u32>(out.begin() + 1, out.end());
}

TEST_F(CharRecvTest, ScoreMessagesFillTheHistoryFromTheList) {
    // 0xbe only collects. 0xc0 then takes the six values as two time slices of one series with
    // three columns, {1, 2, 3} and {4, 5, 6}, so column 2 is 3, 6.
    Send({Rec(0xbe).A(1, {1, 2, 3, 4, 5}), Rec(0xbe).A(1, {6}), Rec(0xc0).U(1, 2).U(2, 1)});
    EXPECT_EQ(Column(Ctx()->scoreState, 0, 2), (std::vector<u32>{3, 6}));
    EXPECT_EQ(Ctx()->scoreHistory.Alloc(), 0u);
    // 0xc1 adds one slice to the history instead of replacing it. Its first field has to be the
    // number of slices already there, here 2.
    Send({Rec(0xbe).A(1, {7, 8, 9}), Rec(0xc1).U(1, 2).U(2, 1)});
    EXPECT_EQ(Column(Ctx()->scoreState, 0, 0), (std::vector<u32>{1, 4, 7}));
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, UI_MSG_SCORE_HISTORY_REPLACED);
    EXPECT_EQ(posts[1].words, (std::vector<u32>{3}));
    // Mismatches are dropped, the list emptied, nothing posted.
    EXPECT_TRUE(Has(Send({Rec(0xbe).A(1, {1, 2}), Rec(0xc1).U(1, 3).U(2, 1)}), "Game message 0xc1 dropped"));
    EXPECT_TRUE(Has(Send({Rec(0xbe).A(1, {1, 2, 3}), Rec(0xc1).U(1, 2).U(2, 1)}), "Game message 0xc1 dropped"));
    EXPECT_TRUE(Has(Send({Rec(0xbe).A(1, {1, 2, 3}), Rec(0xc0).U(1, 2).U(2, 1)}), "Game message 0xc0 dropped"));
    EXPECT_EQ(Ctx()->scoreHistory.Count(), 0u);
    EXPECT_EQ(Ctx()->scoreState.m_timeSliceCount, 3u);
    EXPECT_TRUE(Take().empty());
    // The list is capped as every appended list is.
    Ctx()->scoreHistory.SetCount(CHAR_LIST_LIMIT - 1);
    EXPECT_TRUE(Has(Send({Rec(0xbe).A(1, {1, 2})}), "Game message 0xbe dropped: list full"));
    EXPECT_EQ(Ctx()->scoreHistory.Count(), CHAR_LIST_LIMIT - 1);
}

// ---- texts and chat ------------------------------------------------------------------------------
BOOL IgnoresFoe(const char16_t *name) {
    return !StrCmp(name, u"Foe");
}

// A coded text referring to player 77, whom no table holds: whoever resolves it finds no name.
std::u16string Pending() {
    return TextEncode(100, TEXT_PARAM_ID_1, 77u, 0);
}
// What Pending turns into once resolved: the name that can't be found becomes an empty literal. A
// suffix of 0 or more is the id of a text joined on after it.
std::u16string Resolved(int suffix = -1) {
    std::u16string text = TextEncode(100, TEXT_PARAM_LITERAL_1, u"", 0);
    return suffix < 0 ? text : std::u16string(TextConcatId(text.c_str(), (unsigned)suffix));
}

class CharRecvChatTest : public CharRecvTest {
protected:
    void SetUp() override {
        CharRecvTest::SetUp();
        // Player 3 is female, 4 male, 5 on the ignore list.
        CharCliContext *c = Ctx();
        CharCliPlayerGet(c, 3)->data.words[3] = CharDataAppearanceMake(CHAR_APPEARANCE_SEX, 1);
        CharCliPlayerGet(c, 4)->data.words[3] = CharDataAppearanceMake(CHAR_APPEARANCE_SEX, 0);
        CharCliPlayerGet(c, 5)->plainName = StrDup(u"Foe");
        WorldProcs procs = {};
        procs.friendIsIgnored = IgnoresFoe;
        WorldSetProcs(&procs);
    }
    // Holds one piece of chat text. The module keeps it until a line message takes it, so the
    // order of records in a test matters.
    static Rec Chunk(const std::u16string &text) { return Rec(0x5c).S(1, text); }
};

TEST_F(CharRecvChatTest, ChunksJoinIntoOneText) {
    Send({Chunk(u"ab"), Chunk(u"cd")});
    // The count is 5 because the terminator is stored, once for the joined text and not once per
    // chunk.
    EXPECT_EQ(std::u16string(Ctx()->chatText.Ptr(), Ctx()->chatText.Count()), std::u16string(u"abcd", 5));
    // Two chunks of one coded text: string 0x101 with a literal parameter.
    const std::u16string text = TextEncode(0x101, TEXT_PARAM_LITERAL_1, u"xyz", 0);
    // Neither piece is a whole coded text, so the check has to wait for the joined one. The first
    // 0x80 uses the text up, which is why the second posts a null text.
    Send({Rec(0x7f).S(1, text.substr(0, 2)), Rec(0x7f).S(1, text.substr(2)), Rec(0x80).U(1, 9), Rec(0x80).U(1, 8)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{1, 9}));
    EXPECT_EQ(posts[0].text, text);
    EXPECT_TRUE(posts[1].nullText);
}

// A text that would pass its limit is thrown away whole, and the next one starts clean.
TEST_F(CharRecvChatTest, AnOverlongTextIsDroppedWhole) {
    TArray<char16_t> &text = Ctx()->chatText;
    // 65532 units with the terminator. "bc" makes 65534 and still fits; "def" would make 65537,
    // one more than the limit.
    text.SetCount(64 * 1024 - 4);
    std::fill(text.begin(), text.end(), u'a');
    text[text.Count() - 1] = 0;
    EXPECT_FALSE(Has(Send({Chunk(u"bc")}), "past 65536 units"));
    EXPECT_EQ(text.Count(), 64u * 1024 - 2);
    EXPECT_TRUE(Has(Send({Chunk(u"def")}), "past 65536 units"));
    EXPECT_EQ(text.Count(), 0u);
    Send({Chunk(u"g")});
    EXPECT_EQ(std::u16string(text.Ptr()), u"g");
}

TEST_F(CharRecvChatTest, PlayerLinesAreCheckedResolvedAndGetTheSpeakersSuffix) {
    // Player 3 is female and gets suffix 10. The second line names player 0, so the own player 4
    // is used, who is male and gets 11.
    Ctx()->ownPlayerId = 4;
    Send({Chunk(Pending()), Rec(0x5d).U(1, 3).U(2, 2), Chunk(Pending()), Rec(0x5d).U(2, 6)});
    Ctx()->ownPlayerId = 0;
    Send({Chunk(Pending()), Rec(0x5d).U(2, 7), Chunk(Pending()), Rec(0x60).U(1, 3).U(2, 1)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{2}));
    EXPECT_EQ(posts[0].text, Resolved(10));
    EXPECT_EQ(posts[1].text, Resolved(11));  // player 0 speaks as the own player
    EXPECT_EQ(posts[2].text, Resolved());    // no own player: no suffix
    EXPECT_EQ(posts[3].id, UI_MSG_CHAT_PLAYER_MESSAGE);
    // 0x60 reports the player in the notice itself and adds no suffix, though player 3 would get
    // one through 0x5d.
    EXPECT_EQ(posts[3].words, (std::vector<u32>{1, 3}));
    EXPECT_EQ(posts[3].text, Resolved());
    EXPECT_EQ(Ctx()->chatText.Count(), 0u);

    // An invalid text logs once and posts nothing; the next line finds the text empty.
    std::vector<std::string> lines = Send({Chunk(u"plain"), Rec(0x5d).U(1, 3), Rec(0x5d).U(1, 3)});
    // Counts the lines, because the second 0x5d must not log: the invalid text went with the first
    // one, and an empty text isn't an error here.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.find("Invalid coded string received from server") != std::string::npos; }),
              1);
    posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_TRUE(posts[0].nullText);

    // An ignored player's lines are dropped with their text.
    Send({Chunk(Pending()), Rec(0x5d).U(1, 5), Chunk(Pending()), Rec(0x60).U(1, 5)});
    EXPECT_TRUE(Take().empty());
    // The text has to go even though the line isn't shown, or the next speaker's line would start
    // with it.
    EXPECT_EQ(Ctx()->chatText.Count(), 0u);
}

TEST_F(CharRecvChatTest, NamedAndAgentLines) {
    // 0x5f brings the speaker's name in the record, so the ignore check uses that name and no
    // player entry is needed.
    Send({Chunk(Pending()), Rec(0x5f).U(1, 4).S(2, u"Foe"), Chunk(Pending()),
          Rec(0x5f).U(1, 4).S(2, u"Pal").S(3, u"d"), Chunk(Pending()), Rec(0x5e).U(1, 12).U(2, 3).S(3, u"x")});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{4}));
    EXPECT_EQ(posts[0].text, Resolved() + u"|Pal|d");
    EXPECT_EQ(posts[1].id, UI_MSG_CHAT_AGENT_MESSAGE);
    // A named line needs a text.
    EXPECT_TRUE(Has(Send({Rec(0x5f).S(2, u"Pal")}), "Invalid coded string received from server"));
    EXPECT_TRUE(Take().empty());
}

// ---- notices, commands, stats and titles ---------------------------------------------------------
TEST_F(CharRecvTest, AccountNameDataComesOnceAndFirst) {
    EXPECT_TRUE(Has(Send({Rec(0x31).S(1, u"late")}), "Game message 0x31 dropped: account name data not set"));
    EXPECT_TRUE(Has(Send({Rec(0x32)}), "Game message 0x32 dropped"));
    // Fields 2 to 7 of 0x30 are the six values, so the first and the last are set here.
    Send({Rec(0x30).S(1, u"acct").U(2, 1).U(7, 6), Rec(0x31).S(1, u"renamed"), Rec(0x32).U(1, 9)});
    EXPECT_TRUE(Has(Send({Rec(0x30).S(1, u"again")}), "Game message 0x30 dropped: account name data already set"));
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].text, u"acct");
    EXPECT_EQ(posts[0].words, (std::vector<u32>{1, 0, 0, 0, 0, 6}));
    EXPECT_EQ(posts[1].id, UI_MSG_ACCT_NAME_DATA_NAME);
    EXPECT_EQ(posts[1].text, u"renamed");
    // 0x32 replaces all six values: the 1 and the 6 from 0x30 are gone, not kept beside the new 9.
    EXPECT_EQ(posts[2].words, (std::vector<u32>{9, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Str(Ctx()->acctNameData->name), u"renamed");
}

// The texts of these messages reach the interface as coded text: one that is not is dropped here
// with the message, and no window sees it.
TEST_F(CharRecvTest, TextsThatAreNotCodedTextAreDroppedWhereReceived) {
    const std::u16string coded = TextEncodeId(5), plain = u"plain";
    const struct {
        u32 id;
        // Builds the record with the text in the field under test and sets what else the message
        // needs to be accepted. 0x9d is listed twice because two of its fields hold texts.
        Rec (*make)(const std::u16string &text);
    } cases[] = {
        {0x33, [](const std::u16string &t) { return Rec(0x33).S(1, t); }},
        {0x3c, [](const std::u16string &t) { return Rec(0x3c).S(2, t); }},
        {0x7d, [](const std::u16string &t) { return Rec(0x7d).S(2, t).U(3, 4); }},
        {0x9d, [](const std::u16string &t) { return Rec(0x9d).U(1, 4).S(4, t); }},
        {0x9d, [](const std::u16string &t) { return Rec(0x9d).U(1, 4).S(2, t); }},
        {0xa4, [](const std::u16string &t) { return Rec(0xa4).U(1, 4).S(2, t); }},
        {0xbf, [](const std::u16string &t) { return Rec(0xbf).S(5, t); }},
        {0xfc, [](const std::u16string &t) { return Rec(0xfc).S(1, t).U(2, 1); }},
        {0xb8, [](const std::u16string &t) { return Rec(0xb8).S(1, t).U(2, 7); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        Take();
        char line[64];
        snprintf(line, sizeof line, "Game message 0x%x dropped: text is not coded text", c.id);
        EXPECT_TRUE(Has(Send({c.make(plain)}), line));
        EXPECT_TRUE(Take().empty());
        EXPECT_FALSE(Has(Send({c.make(coded)}), "dropped"));
        // The same record with a coded text goes through, so the drop above came from the text and
        // not from another field.
        EXPECT_EQ(Take().size(), 1u);
    }
    // The NPC text of 0x80 is gathered from chunks first.
    EXPECT_TRUE(Has(Send({Rec(0x7f).S(1, plain), Rec(0x80).U(1, 9)}), "Game message 0x80 dropped: text is not coded text"));
    EXPECT_TRUE(Take().empty());
    // The plain text must be gone by now, or this chunk would be joined to it and dropped as well.
    Send({Rec(0x7f).S(1, coded), Rec(0x80).U(1, 9)});
    EXPECT_EQ(Take().size(), 1u);
}

TEST_F(CharRecvTest, CommandsHintsAndSkillPlaces) {
    for (u32 command = 0; command < 7; ++command)
        Send({Rec(0x82).U(1, 40).U(2, command).U(3, 3)});
    std::vector<Post> posts = Take();
    // Commands 0 to 5 post one message each, in order, so the index into posts is also the
    // command.
    ASSERT_EQ(posts.size(), 6u);  // command 6 opens nothing
    EXPECT_EQ(posts[0].words, (std::vector<u32>{40, 1, 2}));
    EXPECT_EQ(posts[1].words, (std::vector<u32>{40}));
    EXPECT_EQ(posts[2].words, (std::vector<u32>{40, 3}));
    EXPECT_EQ(posts[5].id, UI_MSG_EXTERNAL_PAGE_WAIT_REQUEST);

    // Ids with this bit belong to hints the client raises itself, so a server record with it set
    // is refused.
    EXPECT_TRUE(Has(Send({Rec(0x79).U(1, UiMsgHint::HINT_ID_BIT_CLIENT | 3)}), "Game message 0x79 dropped"));
    Send({Rec(0x79).U(1, 3).S(2, u"h").U(3, 2).U(4, 5).U(5, 6), Rec(0x79).U(1, 3).U(3, 0xFFFFFFFFu)});
    posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    // The notice has the values in another order than the record: field 4, then field 3 turned
    // into milliseconds (2 gives 2500), then field 5.
    EXPECT_EQ(posts[0].words, (std::vector<u32>{3, 5, 2500, 6}));
    EXPECT_EQ(posts[0].text, u"h");
    EXPECT_EQ(posts[1].words[2], 0xFFFFFFFFu);  // saturated, not wrapped

    // No skill is held on a fresh context.
    Send({Rec(0x81).U(1, 5).U(2, 300)});
    // The last word tells whether the skill is held, hence 0.
    EXPECT_EQ(Take()[0].words, (std::vector<u32>{5, 300, 0}));
}

// Stands in for the file client. It notes the ids asked for and reports a connected state, so
// requests are made without a network. The members are static because the download module takes
// plain function pointers.
struct FakeFc {
    static std::vector<u32> s_requested;
    static u32 Request(const u32 *ids, unsigned count, unsigned) {
        s_requested.insert(s_requested.end(), ids, ids + count);
        return 1;
    }
    static void Cancel(u32) {}
    static EFileCliState State(u32) { return FILECLI_STATE_CONNECTED; }
    static EFileCliState Progress(FileCliProgress *) { return FILECLI_STATE_CONNECTED; }
    static void Mode(u32) {}
    static BOOL Flush() { return TRUE; }
};
std::vector<u32> FakeFc::s_requested;

TEST_F(CharRecvTest, PrefetchRequestsEachFileOnce) {
    const DownloadFcProcs procs = {FakeFc::Request, FakeFc::Cancel, FakeFc::State, FakeFc::Progress, FakeFc::Mode,
                                   FakeFc::Flush};
    DownloadResetForTest();
    DownloadSetFcProcsForTest(&procs);
    DownloadSetEnabled(TRUE);
    FakeFc::s_requested.clear();
    std::vector<std::string> lines = Send({Rec(0x69).U(1, 40), Rec(0x69).U(1, 7), Rec(0x69).U(1, 40), Rec(0x69)});
    DownloadResetForTest();
    // The fake sees the ids in order of arrival, while the context's list is sorted. The sorted
    // list is what makes the second 40 known and keeps it from being requested again.
    EXPECT_EQ(FakeFc::s_requested, (std::vector<u32>{40, 7}));
    EXPECT_EQ(std::vector<u32>(Ctx()->prefetch.begin(), Ctx()->prefetch.end()), (std::vector<u32>{7, 40}));
    EXPECT_TRUE(Has(lines, "Game message 0x69 dropped: file id 0"));
}

TEST_F(CharRecvTest, SealedDeckResetSetsThePreferences) {
    PrefResetForTest();
    PrefInitialize();
    // Field 2 is the seed. The count of 20 and the five flags are set by the message without being
    // in the record.
    Send({Rec(0xde).U(1, 12).U(2, 777)});
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_SEED), 777u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SEALED_COUNT), 20u);
    for (unsigned flag = PREF_FLAG_SEALED_C0; flag <= PREF_FLAG_SEALED_C4; ++flag)
        EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    // Puts the preferences back before the remaining checks, so the values set here don't reach
    // other tests.
    PrefResetForTest();
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{777}));
    EXPECT_EQ(posts[1].id, UI_MSG_SKILLBAR_CHANGED);
    EXPECT_EQ(posts[1].words, (std::vector<u32>{12}));
}

TEST_F(CharRecvTest, StatsAreSilentTheFirstTimeThenAnnouncedInOrder) {
    Rec first(0xe8), second(0xe8);
    for (unsigned i = 0; i < CHAR_STATS; ++i) {
        first.U(1 + i, 10 + i);
        second.U(1 + i, 10 + i);
    }
    // Stat 9 goes from 19 to 1 and stat 2 from 12 to 50; the others are sent again unchanged. 9 is
    // written first to show that the posts follow the stat's index.
    second.U(1 + 9, 1).U(1 + 2, 50);
    Send({first});
    EXPECT_TRUE(Take().empty());
    Send({second});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].id, UI_MSG_CHAR_STAT_CHANGED);
    EXPECT_EQ(posts[0].words[0], 2u);
    EXPECT_EQ(posts[1].words[0], 9u);
    EXPECT_EQ(Ctx()->stat[2].announced, 50u);

    Ctx()->visibilityFlags = 0x6;
    Send({Rec(0xee).U(1, 0x1).U(2, 0x3), Rec(0xeb).U(1, 5), Rec(0x6f).U(1, 3)});
    // Field 2 is a mask and field 1 the new bits under it: 0x6 loses its two low bits and becomes
    // 0x4, then 0x1 is added for 0x5. The notice carries the mask and the result.
    EXPECT_EQ(Ctx()->visibilityFlags, 0x5u);
    EXPECT_EQ(Ctx()->factionValues[2], 5u);
    posts = Take();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{0x3, 0x5}));
    EXPECT_EQ(posts[1].id, UI_MSG_FACTION_VALUE_0 + 2);
    EXPECT_EQ(posts[2].words, (std::vector<u32>{3}));
}

TEST_F(CharRecvTest, TitlesAndTiers) {
    Rec data(0xf5);
    // Field 1 is the index in the table, 2 the id, 3 the current value, and 9 the last of the six
    // track words. The second name in field 11 is left empty on purpose.
    data.U(1, 2).U(2, 70).U(3, 4).U(9, 8).S(10, u"t");
    Send({data, Rec(0xf4).U(1, 2).U(2, 9), Rec(0xf4).U(1, 6).U(2, 9)});
    const auto &titles = Ctx()->titles;
    // Index 2 makes three entries. 0xf4 for index 6 doesn't make the table grow.
    ASSERT_EQ(titles.Count(), 3u);
    EXPECT_EQ(titles[2].id, 70u);
    EXPECT_EQ(titles[2].track[5], 8u);
    EXPECT_EQ(titles[2].current, 4u);  // no second name: 0xf4 changes nothing
    EXPECT_EQ(Ids(), (std::vector<u32>{UI_MSG_TITLE_DATA}));
    // S changes the same record in place, so everything sent before goes again with the second
    // name added. Now 0xf4 is accepted and posts too.
    Send({data.S(11, u"s"), Rec(0xf4).U(1, 2).U(2, 9)});
    EXPECT_EQ(titles[2].current, 9u);
    EXPECT_EQ(Str(titles[2].text), u"s");
    EXPECT_EQ(Take().size(), 2u);

    Send({Rec(0xf2).U(1, 4).U(2, 1).U(3, 25).S(4, u"tier"), Rec(0xf2).U(1, 4).U(3, 26)});
    ASSERT_EQ(Ctx()->titleTiers.Count(), 5u);
    EXPECT_EQ(Ctx()->titleTiers[4].value, 26u);
    // A second 0xf2 for the same tier replaces the whole entry: the missing name becomes null
    // instead of keeping "tier".
    EXPECT_EQ(Ctx()->titleTiers[4].name, nullptr);
    EXPECT_TRUE(Take().empty());
}

// ---- merchants and accumulated lists -------------------------------------------------------------
TEST_F(CharRecvTest, ListsCloseIntoOneQuoteAndEmpty) {
    // 0x83 fills list 0 and 0xd7 list 1. 0x85 pairs them into one quote and uses both up, so they
    // must be equally long.
    Send({Rec(0x83).A(1, {1, 2}), Rec(0xd7).A(1, {9, 8}), Rec(0x85).U(1, 12)});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{12, 2}));
    EXPECT_EQ(posts[0].list, (std::vector<u32>{1, 2, 9, 8}));
    EXPECT_EQ(Ctx()->accumIntList[0].Count() + Ctx()->accumIntList[1].Count(), 0u);
    // Lists of different lengths: dropped, both emptied.
    EXPECT_TRUE(Has(Send({Rec(0x83).A(1, {1}), Rec(0xdf).U(1, 2).A(2, {5, 6}), Rec(0x85)}), "Game message 0x85 dropped"));
    EXPECT_EQ(Ctx()->accumIntList[0].Count() + Ctx()->accumIntList[1].Count(), 0u);
    // 0xdf: kind 2 to list 1, others to list 0; 0xd6 to list 0, 0xf8 to list 1.
    Send({Rec(0xdf).U(1, 3).A(2, {4}), Rec(0xdf).A(2, {5}), Rec(0xdf).U(1, 2).A(2, {6}), Rec(0xd6).A(1, {7}),
          Rec(0xf8).A(1, {8, 9})});
    const TArray<u32> *lists = Ctx()->accumIntList;
    EXPECT_EQ(std::vector<u32>(lists[0].begin(), lists[0].end()), (std::vector<u32>{4, 5, 7}));
    EXPECT_EQ(std::vector<u32>(lists[1].begin(), lists[1].end()), (std::vector<u32>{6, 8, 9}));
    // Filling the lists is silent; nothing is posted until a closing message comes.
    EXPECT_TRUE(Take().empty());
}

// 0xc3 stores the merchant and raises the flag. The next notice posted carries the flag as 1 and
// lowers it, while the merchant stays for the notices after it.
TEST_F(CharRecvTest, TheMerchantFlagLastsForOneNotice) {
    Send({Rec(0xc3).U(1, 33), Rec(0xc2).U(1, 1).U(2, 5), Rec(0xc2).U(1, 1).U(2, 6)});
    Send({Rec(0xc3).U(1, 34), Rec(0xcc).U(1, 14), Rec(0xca).U(1, 9), Rec(0xcc).U(1, 13).U(2, 7).U(3, 8)});
    Send({Rec(0x83).A(1, {0x80000005, 7}), Rec(0xca).U(1, 10), Rec(0x83).A(1, {1}), Rec(0xca).U(1, 9)});
    // 0xca of kind 9 posts nothing but still uses up the list, so the 1 sent before it doesn't
    // leak into a later notice.
    EXPECT_EQ(Ctx()->accumIntList[0].Count(), 0u);
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{1, 33, 5, 1}));
    EXPECT_EQ(posts[1].words, (std::vector<u32>{1, 33, 6, 0}));
    // 0xcc of kind 14 and 0xca of kind 9 post nothing and leave the flag.
    EXPECT_EQ(posts[2].words, (std::vector<u32>{13, 34, 0, 1}));
    EXPECT_EQ(posts[3].words, (std::vector<u32>{10, 34, 0, 0}));
    // The top bit of each value is split off into the second word of its pair: 0x80000005 becomes
    // 5, 1 and 7 becomes 7, 0.
    EXPECT_EQ(posts[3].list, (std::vector<u32>{5, 1, 7, 0}));
}

TEST_F(CharRecvTest, TextNoticeNeedsAListAndHeroUnlocksAreLaidOutAsThePool) {
    EXPECT_TRUE(Has(Send({Rec(0xd7).A(1, {3}), Rec(0xc4).U(1, 20)}), "Game message 0xc4 dropped"));
    // Only list 1 had been filled, and the dropped 0xc4 empties it all the same.
    EXPECT_EQ(Ctx()->accumIntList[1].Count(), 0u);
    Send({Rec(0xc3).U(1, 21), Rec(0x83).A(1, {4, 5, 6}), Rec(0xc4).U(1, 20).S(2, u"buy")});
    std::vector<Post> posts = Take();
    ASSERT_EQ(posts.size(), 1u);
    // After the four head words come the float 1.0 and the first list value, 4. The list itself
    // then starts with the second value.
    EXPECT_EQ(posts[0].words, (std::vector<u32>{20, 21, 0, 1, Bits(1.0f), 4}));
    EXPECT_EQ(posts[0].list, (std::vector<u32>{5, 6}));
    EXPECT_EQ(posts[0].text, u"buy");

    Rec heroes(0x77);
    heroes.U(1, 3).U(2, 2).U(3, 11, 0).U(4, 1, 0).U(5, 2, 0).U(6, 3, 0).U(7, 1, 0).U(3, 12, 1);
    Send({heroes, Rec(0x77)});
    posts = Take();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].words, (std::vector<u32>{3, 2}));
    const unsigned words = sizeof(CharCliHeroData) / 4;
    // Stops the test if the list is short, because the lines below index into it.
    ASSERT_EQ(posts[0].list.size(), 2 * words);
    // The record's values are spread over the struct's own layout. The 20 in word 2 is in no field
    // of the record: the module puts it there.
    EXPECT_EQ(std::vector<u32>(posts[0].list.begin(), posts[0].list.begin() + 10),
              (std::vector<u32>{11, 0, 20, 1, 0, 2, 3, 0, 2, 0}));
    EXPECT_EQ(posts[0].list[words], 12u);
    EXPECT_EQ(posts[0].list[words + 8], 0u);
    // A record without heroes is still posted, with a count of 0.
    EXPECT_EQ(posts[1].words, (std::vector<u32>{0, 0}));
}

}  // namespace CharRecvTestNs
