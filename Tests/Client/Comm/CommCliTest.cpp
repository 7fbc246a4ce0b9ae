// The comm client: the ring of sent lines and the server's resend request, the chat line's record,
// coded texts into the chat, and the chat result codes' texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/Os/Exe.h"
#include "Client/Char/CharRecvUiMsg.h"
#include "Client/Chat/Chat.h"
#include "Client/Comm/CommCli.h"
#include "Client/Net/Cli/VcGame.h"
#include "Client/World/World.h"
#include "Engine/Text/TextCoded.h"
#include "Net/Msg/MsgFormat.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace CommCliTestNs {

struct Sent {
    u32 id, value;
    std::u16string text;
};
std::vector<Sent> g_sent;
std::vector<std::u16string> g_resent;
std::vector<CharChatLine> g_posted;
u32 g_ms = 1000;

u32 Clock() {
    return g_ms;
}

void Sink(const void *record, unsigned bytes, void *) {
    const u8 *b = (const u8 *)record;
    Sent s = {};
    std::memcpy(&s.id, b, 4);
    std::memcpy(&s.value, b + 4, 4);
    // The string field: its units up to the terminator, which must lie inside the record.
    for (unsigned at = 8;; at += 2) {
        ASSERT_LT(at + 1, bytes);
        char16_t unit;
        std::memcpy(&unit, b + at, 2);
        if (!unit)
            break;
        s.text += unit;
    }
    g_sent.push_back(s);
}

void Tap(unsigned id, const void *payload, void *) {
    if (id == UI_MSG_CHAT_LOG_ADD)
        g_posted.push_back(*(const CharChatLine *)payload);
}

std::u16string Line(unsigned n) {
    std::string s = "line " + std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

class CommCliTest : public PropContextTest {
protected:
    void SetUp() override {
        PropContextTest::SetUp();
        VcGameUnregister();
        VcGameRegister();
        CommCliReset();
        g_sent.clear(), g_resent.clear(), g_posted.clear();
        WorldSendSinkSet(Sink, nullptr);
        WorldUiTapSet(Tap, nullptr);
        ExeTimeSetSourceForTest(Clock);
        CommCliSetResendForTest([](const char16_t *line) { g_resent.push_back(line); });
        m_log.Take();
    }
    void TearDown() override {
        CommCliSetResendForTest(nullptr);
        ExeTimeSetSourceForTest(nullptr);
        WorldUiTapSet(nullptr, nullptr);
        WorldSendSinkSet(nullptr, nullptr);
        CommCliReset();
        VcGameUnregister();
        PropContextTest::TearDown();
    }
    // The server's resend request through the registered entry, 20 s after the last so no drop
    // line is held back.
    static void Resend(u32 index) {
        g_ms += 20000;
        u32 record[2] = {0x105, index};
        const MsgRecvEntry *entry = MsgChannelGetRecvMsg(MsgChannelFind(MSG_CHANNEL_GAME, nullptr), 0x105);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(MsgFormatValidate(entry->cmds, entry->count, MSG_FIELD_LIMIT_LARGE), sizeof(record));
        EXPECT_EQ(entry->dispatch(record, nullptr), 1);
    }
    static std::u16string Slot(u32 slot) {
        const char16_t *line = CommCliGetSentLine(slot);
        return line ? line : u"(empty)";
    }
    CTestLog m_log;
};

TEST_F(CommCliTest, SeventeenLinesWrapTheRing) {
    for (unsigned n = 1; n <= 17; ++n)
        EXPECT_TRUE(CommCliSendChat(Line(n).c_str(), 0));
    EXPECT_EQ(Slot(0), Line(17));
    EXPECT_EQ(Slot(1), Line(2));
    EXPECT_EQ(Slot(15), Line(16));
    EXPECT_EQ(CommCliGetSentPos(), 1u);
    ASSERT_EQ(g_sent.size(), 17u);
    EXPECT_EQ(g_sent[16].id, 0x63u);
    EXPECT_EQ(g_sent[16].text, Line(17));
    EXPECT_EQ(CommCliGetSentLine(COMM_SENT_LINES), nullptr);
}

// Remembered whole, sent cut to what the record holds with its terminator.
TEST_F(CommCliTest, LongLinesAreSentCutAndRememberedWhole) {
    const struct {
        unsigned units, sent;
    } cases[] = {{0, 0}, {137, 137}, {138, 137}, {200, 137}};
    for (const auto &c : cases) {
        std::u16string text;
        for (unsigned i = 0; i < c.units; ++i)
            text += char16_t(u'a' + i % 26);
        g_sent.clear();
        EXPECT_TRUE(CommCliSendChat(text.c_str(), 99));
        ASSERT_EQ(g_sent.size(), 1u);
        EXPECT_EQ(g_sent[0].value, 99u);
        EXPECT_EQ(g_sent[0].text, text.substr(0, c.sent)) << c.units;
        EXPECT_EQ(Slot(CommCliGetSentPos() - 1), text.empty() ? u"" : text);
    }
}

TEST_F(CommCliTest, ALineSentWhileDisconnectedIsKeptForResend) {
    WorldSendSinkSet(nullptr, nullptr);
    ASSERT_FALSE(WorldSendReady());
    EXPECT_FALSE(CommCliSendChat(u"hello", 0));
    std::vector<std::string> lines = m_log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no game connection"), std::string::npos) << lines[0];
    EXPECT_EQ(Slot(0), u"hello");
    Resend(0);
    EXPECT_EQ(g_resent, std::vector<std::u16string>{u"hello"});
}

// Only a held slot at 15 or below is resent; an index past the ring is dropped with a line.
TEST_F(CommCliTest, ResendRequests) {
    for (unsigned n = 0; n < 4; ++n)
        CommCliSendChat(Line(n).c_str(), 0);
    m_log.Take();
    Resend(3);
    Resend(4);
    EXPECT_EQ(g_resent, std::vector<std::u16string>{Line(3)});
    EXPECT_TRUE(m_log.Take().size() <= 1u);  // at most a debug line for the empty slot
    for (u32 index : {16u, 0x100u, 0xffffffffu}) {
        Resend(index);
        std::vector<std::string> lines = m_log.Take();
        ASSERT_EQ(lines.size(), 1u) << index;
        EXPECT_NE(lines[0].find("resend index above 15"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(g_resent.size(), 1u);

    // Clearing keeps the position, the connection's reset starts again at slot 0.
    CommCliClearHistory();
    Resend(3);
    EXPECT_EQ(CommCliGetSentPos(), 4u);
    CommCliSendChat(u"again", 0);
    WorldRunResets();
    Resend(4);
    EXPECT_EQ(CommCliGetSentPos(), 0u);
    EXPECT_EQ(g_resent.size(), 1u);
}

// A valid text reaches the chat window (and through the root frame the chat log); one that fails the check is dropped with
// the line, never asserted.
TEST_F(CommCliTest, PostedTextsAreValidatedBeforeTheChat) {
    ChatInit();
    const char16_t *good = TextEncodeId(1646);
    const std::u16string goodCopy = good;
    CommCliPostText(10, good);
    ASSERT_EQ(g_posted.size(), 1u);
    EXPECT_EQ(g_posted[0].channel, 10u);
    EXPECT_EQ(std::u16string(g_posted[0].text), goodCopy);
    EXPECT_EQ(m_log.Take().size(), 0u);

    const char16_t unterminatedParam[] = {goodCopy[0], 0x0101, 0};
    for (const char16_t *bad : {(const char16_t *)nullptr, u"", unterminatedParam}) {
        ASSERT_TRUE(!bad || !TextValidateCoded(bad));
        CommCliPostText(14, bad);
        std::vector<std::string> lines = m_log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("Invalid coded string received from server"), std::string::npos) << lines[0];
    }
    EXPECT_EQ(g_posted.size(), 1u);
    // Only the broadcast: the root frame stores the line it hears, once.
    unsigned position = 0, channel;
    u64 time;
    EXPECT_EQ(ChatLogEnum(&position, &channel, &time), nullptr);
    ChatClear();
}

TEST_F(CommCliTest, ChatResultCodesHaveTheirTexts) {
    const struct {
        u32 code, text;
    } cases[] = {{2, 1646}, {118, 1646}, {23, 501}, {55, 1918}, {91, 502}, {231, 83574},
                 {0, 0},    {1, 0},      {119, 0},  {232, 0},   {0xffffffff, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CommCliChannelGetText(c.code), c.text) << c.code;
}

}  // namespace CommCliTestNs
