// The creation context on an injected clock: what it sends to the game server and when, what it
// broadcasts, and the appearance feature values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Time.h"
#include "Client/Char/CharCliQuery.h"
#include "Client/Composite/Data/CompositeData.h"
#include "Client/Const/Const.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/Ui/Game/CharCreate/CrContext.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"
#include "Net/Msg/MsgChannel.h"
#include "Tests/Client/Pref/PrefFixture.h"
#include "Tests/TestSupport.h"

namespace cr_context_test {

// The context clock that TimeGetMs reads, moved forward to ms.
void Now(u32 ms) {
    // Hands the clock the distance to the target, not the target itself: with the clock at 1000,
    // Now(1010) advances it by 10.
    TimeAdvanceContextClock(ms - TimeGetMs());
}
// Both lists are globals because the hooks that fill them are plain functions. They outlive a
// test, so SetUp clears them.
std::vector<std::string> g_sent;
std::vector<std::string> g_posts;

// "id field ..." of a game message as it left.
void Sink(const void *record, unsigned, void *) {
    u32 id;
    std::memcpy(&id, record, 4);
    // The channel's entry for this id describes the record's fields, which the reader below needs
    // to walk them. An id without an entry fails the test and leaves Sink before anything is
    // recorded.
    const MsgSendEntry *entry = MsgChannelGetSendMsg(MsgChannelFind(MSG_CHANNEL_GAME, nullptr), id);
    ASSERT_NE(entry, nullptr) << id;
    WorldMsgReader r(record, entry->cmds, entry->count);
    std::string line = std::to_string(id);
    // Field 0 is the id already written, so the loop starts at 1. Message 138 is recorded as its
    // id alone.
    for (unsigned field = 1; field < entry->count && id != 138; ++field)
        line += ' ' + std::to_string(r.U32(field));
    g_sent.push_back(line);
}

void Record(u32 msgId, u32 value) {
    // Indexed by the distance from CR_MSG_PROPERTY_CHANGED, so the order must follow the message
    // ids, and only the nine ids from that one on may arrive here.
    static const char *const names[] = {"property", "sex", "chapter", "ready", "slot", "flags", "profession", "?", "state"};
    std::string line = names[msgId - CR_MSG_PROPERTY_CHANGED];
    // Only these three keep their value in the line, as in "chapter 2". For the others the value
    // is dropped and tests compare the bare name.
    if (msgId == CR_MSG_PROPERTY_CHANGED || msgId == CR_MSG_CHAPTER_CHANGED || msgId == CR_MSG_SLOT_ITEM_CHANGED)
        line += ' ' + std::to_string(value);
    g_posts.push_back(line);
}

// Swapping empties the source, so the next check sees only what was recorded since this one.
template <class T> std::vector<T> Take(std::vector<T> &from) {
    std::vector<T> out;
    out.swap(from);
    return out;
}

// Each test drives m_cr by hand: Now or Tick sets the time, the OnProfessionConfirmed and
// OnItemArrived calls play the server's answers, and g_sent and g_posts show the result. Nothing
// is answered unless the test does it.
class CrContextTest : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        PrefInitialize();
        VcGameUnregister();
        VcGameRegister();
        Now(1000);
        g_sent.clear();
        g_posts.clear();
        WorldSendSinkSet(Sink, nullptr);
        CrContextSetBroadcastForTest(Record);
        m_cr.Init(7);
        m_cr.ClearPvp();
        // Drops whatever the setup itself broadcast, so that a test can compare the whole list
        // with its own posts.
        g_posts.clear();
    }
    void TearDown() override {
        CrContextSetBroadcastForTest(nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        VcGameUnregister();
        PrefFixture::TearDown();
    }
    // Profession messages only, the re-dyes that go with them dropped.
    static std::vector<std::string> Professions() {
        // Empties g_sent completely, so the dropped messages cannot be checked afterwards. The
        // space in the prefix keeps longer ids that begin with 95 out.
        std::vector<std::string> out;
        for (const std::string &line : Take(g_sent))
            if (line.rfind("95 ", 0) == 0)
                out.push_back(line);
        return out;
    }
    // A dye colour other than the slot's.
    u32 OtherColor(u32 slot, unsigned skip = 0) const {
        // The slot's own colour fails the first condition and so uses up no skip. With skip 2, two
        // differing colours are passed over and the third is returned; 0 means the palette had too
        // few.
        for (u32 i = 0; i < CR_DYE_COLORS; ++i)
            if (CrDyeColor(i) != m_cr.GetSlotColor(slot) && skip-- == 0)
                return CrDyeColor(i);
        return 0;
    }
    // The clock moves before OnTick runs, so the context judges its waiting requests at the given
    // time.
    void Tick(u32 at) {
        Now(at);
        m_cr.OnTick();
    }
    CrContext m_cr;
};

TEST_F(CrContextTest, InitStartsOnThePageBeforeTheFirstAndDyesEverySlotAlike) {
    CrContext cr;
    cr.Init(9);
    EXPECT_EQ(cr.GetState(), CR_STATE_NONE);
    EXPECT_EQ(cr.GetProfession(), 1u);
    EXPECT_EQ(cr.GetPreviewFrame(), 9u);
    EXPECT_FALSE(cr.IsReady());
    u32 color = cr.GetSlotColor(0);
    EXPECT_NE(color, 0u);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        EXPECT_EQ(cr.GetSlotColor(slot), color) << slot;
    // Leaving CR_STATE_NONE for state 0 is the only broadcast, which also shows that Init posted
    // nothing. Neither call sends a message.
    cr.SetPvp();
    EXPECT_EQ(Take(g_posts), (std::vector<std::string>{"state"}));
    EXPECT_TRUE(cr.IsPvp());
    EXPECT_EQ(cr.GetState(), 0u);
    EXPECT_TRUE(Take(g_sent).empty());
}

// The first click leaves at once. Later ones replace each other and wait for two things: the
// answer to the outstanding request, and 50 ms of quiet after the last click. Here that is 1020 +
// 50 = 1070.
TEST_F(CrContextTest, ThreeProfessionClicksWithinTheDebounceSendTheFirstAndTheLast) {
    m_cr.RequestProfession(2);
    std::vector<std::string> sent = Take(g_sent);
    ASSERT_EQ(sent.size(), 8u);  // the profession, then slots 0..6 re-dyed in their colours
    EXPECT_EQ(sent[0], "95 0 2");
    // The message carries the equipment slot, not the colour slot's index: colour slot 0 goes out
    // as 4, slot 1 as 2 and slot 6 as 1.
    EXPECT_EQ(sent[1], "131 4 " + std::to_string(m_cr.GetSlotColor(0)));
    EXPECT_EQ(sent[7], "131 1 " + std::to_string(m_cr.GetSlotColor(6)));
    Now(1010);
    m_cr.RequestProfession(3);
    Now(1020);
    m_cr.RequestProfession(4);
    Tick(1030);
    EXPECT_TRUE(Take(g_sent).empty()) << "the answer has not arrived";
    // The answer is for the first click. It sets the profession to 2 but must not discard the
    // waiting click on 4.
    m_cr.OnProfessionConfirmed(2);
    EXPECT_EQ(m_cr.GetProfession(), 2u);
    Tick(1069);
    EXPECT_TRUE(Take(g_sent).empty()) << "49 ms after the last click";
    Tick(1070);
    EXPECT_EQ(Professions(), (std::vector<std::string>{"95 0 4"}));
    m_cr.OnProfessionConfirmed(4);
    Tick(5000);
    EXPECT_TRUE(Take(g_sent).empty()) << "profession 3 is never sent";
    EXPECT_EQ(m_cr.GetProfession(), 4u);
}

// The changes fall at 1000, 1100, 1200, 1300 and 1400. Each one restarts the 500 ms wait, so the
// last colour is due at 1400 + 500 = 1900, while the three in between are never sent.
TEST_F(CrContextTest, FiveDyesWithinHalfASecondSendTheFirstAndTheLast) {
    const u32 slot = 1;  // equipment slot 2
    std::vector<u32> colors;
    // Gathered before any colour is set. OtherColor compares with the slot's current colour, so
    // picking inside the loop below would shift the choice as the slot changes.
    for (unsigned i = 0; i < 5; ++i)
        colors.push_back(OtherColor(slot, i));
    for (unsigned i = 0; i < 5; ++i) {
        Now(1000 + 100 * i);
        m_cr.SetSlotColor(slot, colors[i]);
    }
    EXPECT_EQ(Take(g_sent), (std::vector<std::string>{"131 2 " + std::to_string(colors[0])}));
    EXPECT_TRUE(m_cr.IsSlotBusy(slot));
    // The answer comes before the debounce ends, so from here only the quiet time holds the last
    // colour back.
    Now(1450);
    m_cr.OnItemArrived(0);  // the answer: no item of ours, yet it frees the request
    Tick(1899);
    EXPECT_TRUE(Take(g_sent).empty()) << "499 ms after the last change";
    Tick(1900);
    EXPECT_EQ(Take(g_sent), (std::vector<std::string>{"131 2 " + std::to_string(colors[4])}));
    m_cr.OnItemArrived(0);
    Tick(9000);
    EXPECT_TRUE(Take(g_sent).empty());
    EXPECT_EQ(m_cr.GetSlotColor(slot), colors[4]);
}

// A lone dye would leave at once; the unanswered profession request holds this one. The 500 ms
// count from the change at 1010, not from the answer at 1100, which makes it due at 1510.
TEST_F(CrContextTest, ADyeDuringAProfessionRequestWaitsForTheAnswerAndTheDebounce) {
    m_cr.RequestProfession(2);
    Take(g_sent);
    Now(1010);
    u32 color = OtherColor(0);
    m_cr.SetSlotColor(0, color);
    EXPECT_TRUE(Take(g_sent).empty());
    Now(1100);
    m_cr.OnProfessionConfirmed(2);
    Tick(1509);
    EXPECT_TRUE(Take(g_sent).empty());
    Tick(1510);
    EXPECT_EQ(Take(g_sent), (std::vector<std::string>{"131 4 " + std::to_string(color)}));
}

TEST_F(CrContextTest, TheChapterKeepsOnlyProfessionsItOffersAndAlwaysSends) {
    struct Case {
        u32 profession, chapter;
        const char *sent;
    } cases[] = {{3, 2, "95 2 1"}, {7, 2, "95 2 7"}, {9, 3, "95 3 9"}, {9, 2, "95 2 1"}, {1, 1, "95 1 1"}};
    for (const Case &c : cases) {
        // The clock only moves on from case to case, and Init starts the context afresh so that no
        // case inherits the previous one's chapter or profession.
        Now(TimeGetMs() + 1000);
        m_cr.Init(7);
        m_cr.ClearPvp();
        m_cr.RequestProfession(c.profession);
        m_cr.OnProfessionConfirmed(c.profession);
        Take(g_sent);
        g_posts.clear();
        // A second is well past the 50 ms profession debounce, and no tick follows, so SetChapter
        // itself has to send the request.
        Now(TimeGetMs() + 1000);
        m_cr.SetChapter(c.chapter);
        // The fields are the chapter, then the profession. Profession 9 stays in chapter 3 but
        // becomes 1 in chapter 2, and the last case sends although the profession was 1 already.
        EXPECT_EQ(Professions(), (std::vector<std::string>{c.sent})) << c.profession << " " << c.chapter;
        EXPECT_EQ(g_posts.back(), "chapter " + std::to_string(c.chapter));
        // Chapters count from 1, campaigns and the race property from 0: chapter 3 gives 2 for
        // both.
        EXPECT_EQ(m_cr.GetCampaign(), c.chapter - 1);
        EXPECT_EQ(m_cr.GetProperty(CHAR_APPEARANCE_RACE), c.chapter - 1);
    }
    // Core professions in every chapter, the others in their own.
    m_cr.OnProfessionConfirmed(1);
    m_cr.SetChapter(2);
    for (u32 p = 1; p < CR_PROFESSIONS; ++p)
        EXPECT_EQ(m_cr.IsProfessionOffered(p), p <= 6 || p == 7 || p == 8) << p;
}

TEST_F(CrContextTest, APvpCharacterSendsChapterZeroAndIgnoresDyesOfEmptySlots) {
    // A chapter is chosen first so that the 0 in the message below comes from SetPvp and not from
    // a chapter that was never set.
    m_cr.SetChapter(2);
    m_cr.OnProfessionConfirmed(1);
    Take(g_sent);
    m_cr.SetPvp();
    Now(5000);
    m_cr.RequestProfession(5);
    EXPECT_EQ(Professions(), (std::vector<std::string>{"95 0 5"}));
    m_cr.OnProfessionConfirmed(5);
    Now(9000);
    // The dye is discarded, not postponed: by 20000 its debounce is long over, yet nothing was
    // sent and the slot is not busy.
    m_cr.SetSlotColor(2, OtherColor(2));
    Tick(20000);
    EXPECT_TRUE(Take(g_sent).empty());
    EXPECT_FALSE(m_cr.IsSlotBusy(2));
    m_cr.SetNameValid(true);
    EXPECT_TRUE(m_cr.IsReady());
}

TEST_F(CrContextTest, ReadyFollowsTheNameAndTheOutstandingRequest) {
    m_cr.SetNameValid(true);
    EXPECT_TRUE(m_cr.IsReady());
    m_cr.RequestProfession(2);
    EXPECT_FALSE(m_cr.IsReady());
    m_cr.OnProfessionConfirmed(2);
    EXPECT_TRUE(m_cr.IsReady());
    // "ready" is posted on a change in either direction: on with the name, off with the request,
    // on again with the answer. The number after "property" is the property's own, not its new
    // value.
    EXPECT_EQ(Take(g_posts),
              (std::vector<std::string>{"ready", "ready", "profession", "property 3", "ready"}));
    // A click inside the debounce keeps Create off until it is sent and answered.
    Now(1020);
    m_cr.RequestProfession(3);
    EXPECT_FALSE(m_cr.IsReady());
    Tick(1070);
    m_cr.OnProfessionConfirmed(3);
    EXPECT_TRUE(m_cr.IsReady());
}

TEST_F(CrContextTest, TheSameValueTwicePostsOnce) {
    // Adding 1 within four bits always gives a different value, 15 wrapping to 0, so the first
    // call is a real change and the second a repeat.
    m_cr.SetProperty(CHAR_APPEARANCE_BODY_SCALE, (m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE) + 1) & 15);
    m_cr.SetProperty(CHAR_APPEARANCE_BODY_SCALE, m_cr.GetProperty(CHAR_APPEARANCE_BODY_SCALE));
    m_cr.SetSex(m_cr.GetSex() ^ 1);
    m_cr.SetSex(m_cr.GetSex());
    m_cr.SetFlags(CR_FLAG_SHOW_HEAD);
    m_cr.SetFlags(CR_FLAG_SHOW_HEAD);
    m_cr.SetState(3);
    m_cr.SetState(3);
    EXPECT_EQ(Take(g_posts), (std::vector<std::string>{"property 5", "sex", "flags", "state"}));
}

TEST_F(CrContextTest, HostileAnswersAndNoConnection) {
    m_cr.SetNameValid(true);
    // None of these is accepted as a profession, so the old one stays. The answer must still end
    // the request, or IsReady would remain false.
    for (u32 primary : {0u, 11u, 255u, 0xFFFFFFFFu}) {
        Now(TimeGetMs() + 1000);
        m_cr.RequestProfession(2);
        Take(g_sent);
        m_cr.OnProfessionConfirmed(primary);
        EXPECT_EQ(m_cr.GetProfession(), 1u) << primary;
        EXPECT_TRUE(m_cr.IsReady()) << "the request is cleared";
    }
    // Without a connection nothing is sent and nothing waits for an answer.
    WorldSendSinkSet(nullptr, nullptr);
    CTestLog log;
    Now(TimeGetMs() + 1000);
    m_cr.RequestProfession(4);
    // Steps past the debounce so that the dye is tried immediately and logs its own line.
    Now(TimeGetMs() + 1000);
    m_cr.SetSlotColor(0, OtherColor(0));
    EXPECT_TRUE(m_cr.IsReady());
    EXPECT_TRUE(g_sent.empty());
    unsigned lines = 0;
    for (const std::string &line : log.Take())
        lines += line.find("no game connection") != std::string::npos;
    // One line for the profession and one for the dye. The seven re-dyes that normally follow a
    // profession add none.
    EXPECT_EQ(lines, 2u);
}

TEST_F(CrContextTest, FrozenSendsNothing) {
    m_cr.Freeze();
    m_cr.RequestProfession(3);
    m_cr.SetSlotColor(0, OtherColor(0));
    // Far beyond both debounces, so only the freeze can be holding the requests back. The dye is
    // kept, not dropped, as the busy slot shows.
    Tick(60000);
    EXPECT_TRUE(g_sent.empty());
    EXPECT_TRUE(m_cr.IsSlotBusy(0));
}

// Appearance values against the constant tables, with the composite fixture's part lists.
TEST(CrFeatures, RandomAppearancesAndFaceValues) {
    CTestPropContext context;
    for (u32 campaign = 0; campaign < CR_CAMPAIGNS; ++campaign)
        for (u32 sex = 0; sex < 2; ++sex)
            for (u32 profession = 1; profession < CR_PROFESSIONS; ++profession) {
                // Mind the argument order: this call and RandomAppearance take the profession
                // before the sex, the Feature functions take the sex first.
                unsigned faces = ConstCharGetAppearanceCount(CHAR_APPEARANCE_FACE, campaign, profession, sex);
                for (u32 i = 0; i < faces; ++i) {
                    u32 value = FeatureValueFromIndex(CHAR_APPEARANCE_FACE, i, campaign, sex, profession);
                    ASSERT_EQ(FeatureIndexFromValue(CHAR_APPEARANCE_FACE, value, campaign, sex, profession), i)
                        << campaign << " " << sex << " " << profession;
                }
            }
    // Has to run before the fixture is loaded below, since the 0 expected here depends on there
    // being no part lists.
    EXPECT_EQ(RandomAppearance(1, 3, 0), 0u) << "no part lists loaded";

    std::string hex = TestPythonOutput("import sys\nsys.path.insert(0, '" VY_SOURCE_DIR "/Tools/content')\n"
                                       "import compositedata as cd\nopen(sys.argv[1], 'w').write(cd.fixture().hex())\n");
    std::string bytes;
    // Two hex digits make one byte, so "0aff" becomes 0x0A, 0xFF. A line end or a single leftover
    // digit stops the loop.
    for (size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        bytes.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
    ASSERT_TRUE(CompositeDataLoadBytes(bytes.data(), (unsigned)bytes.size())) << CompositeDataGetError();
    unsigned draws = 0, empty = 0;
    for (u32 campaign = 0; campaign < CR_CAMPAIGNS; ++campaign)
        for (u32 sex = 0; sex < 2; ++sex)
            for (u32 profession = 1; profession < CR_PROFESSIONS; ++profession)
                for (int draw = 0; draw < 8; ++draw) {
                    SCOPED_TRACE(std::to_string(campaign) + " " + std::to_string(sex) + " " + std::to_string(profession));
                    u32 word = RandomAppearance(campaign, profession, sex);
                    unsigned hairs = FeatureCount(CHAR_APPEARANCE_HAIR_COLOR, campaign, sex, profession);
                    unsigned skins = FeatureCount(CHAR_APPEARANCE_SKIN_COLOR, campaign, sex, profession);
                    ++draws;
                    if (!word) {
                        // Only a colour list without an entry marked for random use gives none.
                        bool hairMarked = false, skinMarked = false;
                        // Bit 0 of an entry's flags marks it for random use. An empty word is
                        // accepted only if at least one of the two lists has no such entry.
                        for (u32 i = 0; i < hairs; ++i)
                            hairMarked |= *ConstColorHairGetFlags(i) & 1;
                        for (u32 i = 0; i < skins; ++i)
                            skinMarked |= *ConstColorSkinGetFlags(i) & 1;
                        EXPECT_FALSE(hairMarked && skinMarked);
                        ++empty;
                        continue;
                    }
                    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_RACE, word), campaign);
                    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_PROFESSION, word), profession);
                    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_SEX, word), sex);
                    // The fixture has one face and one hair style in each list.
                    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_FACE, word),
                              FeatureValueFromIndex(CHAR_APPEARANCE_FACE, 0, campaign, sex, profession));
                    EXPECT_EQ(CharCliAppearanceGet(CHAR_APPEARANCE_HAIR_STYLE, word),
                              FeatureValueFromIndex(CHAR_APPEARANCE_HAIR_STYLE, 0, campaign, sex, profession));
                    // The colours are among the entries marked for random appearances.
                    bool hairFound = false, skinFound = false;
                    // The word holds a colour value, not a list index, so each marked entry is
                    // converted to its value before comparing.
                    for (u32 i = 0; i < hairs; ++i)
                        hairFound |= (*ConstColorHairGetFlags(i) & 1) &&
                                     FeatureValueFromIndex(CHAR_APPEARANCE_HAIR_COLOR, i, campaign, sex, profession) ==
                                         CharCliAppearanceGet(CHAR_APPEARANCE_HAIR_COLOR, word);
                    for (u32 i = 0; i < skins; ++i)
                        skinFound |= (*ConstColorSkinGetFlags(i) & 1) &&
                                     FeatureValueFromIndex(CHAR_APPEARANCE_SKIN_COLOR, i, campaign, sex, profession) ==
                                         CharCliAppearanceGet(CHAR_APPEARANCE_SKIN_COLOR, word);
                    EXPECT_TRUE(hairFound);
                    EXPECT_TRUE(skinFound);
                }
    // Empty draws skip the checks above, so this keeps the test from passing with hardly anything
    // checked: of 100 draws at most 49 may be empty.
    EXPECT_LT(empty, draws / 2);
    // The part lists are still loaded here, so the 0 is due to the profession alone.
    EXPECT_EQ(RandomAppearance(0, 0, 0), 0u) << "profession 0 has no parts";
    // The loaded lists are shared state; left in place, they would break a later check that
    // expects none.
    CompositeDataFree();
}

}  // namespace cr_context_test
