// The credentials page and its account field: the suffix a name gets, the marks, the record the
// page fills and when it is ready to log in.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Lang/LangApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Account/ActLogin.h"
#include "Engine/Controls/CtlEdit.h"
#include "Tests/Engine/Controls/CtlTestHost.h"

namespace {

// Each row runs one combination through both functions. A territory of 1 or 2 decides alone: row
// four has Korean and server 1, yet gives "@china-ct". Territory 0 and ACT_LOGIN_TERRITORY_NONE
// both leave the choice to the language or the server, and a server such as 2, 7 or -1 with
// English ends in the empty text.
TEST(ActLoginSuffix, KindByLoginTerritoryLanguageAndServer) {
    const struct {
        u32 loginTerritory, language;
        int server;
        const char16_t *text;
    } cases[] = {
        {ACT_LOGIN_TERRITORY_NONE, LANGUAGE_KOREAN, 0, u"@Sarvik"},
        {ACT_LOGIN_TERRITORY_NONE, LANGUAGE_CHT, 0, u"@svtaiwan"},
        {ACT_LOGIN_TERRITORY_NONE, LANGUAGE_JPN, 0, u"@svjapan"},
        {1, LANGUAGE_KOREAN, 1, u"@china-ct"},  // the chosen territory wins over the language
        {2, LANGUAGE_ENGLISH, 0, u"@china-cnc"},
        {0, LANGUAGE_ENGLISH, 1, u"@Sarvik"},   // then the server's territory
        {0, LANGUAGE_ENGLISH, 3, u"@svtaiwan"},
        {0, LANGUAGE_ENGLISH, 4, u"@svjapan"},
        {0, LANGUAGE_ENGLISH, 2, u""},
        {ACT_LOGIN_TERRITORY_NONE, LANGUAGE_ENGLISH, 7, u""},
        {0, LANGUAGE_ENGLISH, -1, u""},
    };
    for (const auto &c : cases) {
        // The rows share one EXPECT, so the trace names the three inputs of the row that failed.
        SCOPED_TRACE(std::to_string(c.loginTerritory) + " " + std::to_string(c.language) + " " + std::to_string(c.server));
        // Both sides are compared as strings, since comparing two char16_t pointers would compare
        // addresses.
        EXPECT_EQ(std::u16string(ActLoginSuffixText(ActLoginSuffixKind(c.loginTerritory, c.language, c.server))),
                  c.text);
    }
}

TEST(ActLoginMarks, RefusedCharactersAreMarkedAfterLowering) {
    const struct {
        std::u16string text;
        std::vector<u32> marks;
    } cases[] = {
        {u"Ann", {0, 0, 0}},                      // upper case is lowered first
        {u"a b", {0, 1, 0}},                      // a space is not part of a name
        {u"dom\\x;y", {0, 0, 0, 0, 0, 0, 0}},     // the backslash and ';' are
        {std::u16string(u"ab\0cd", 5), {0, 0}},   // a pasted zero unit ends the scan
    };
    for (const auto &c : cases) {
        // The buffer has one slot more than the text and starts at 99, a value no row expects, so
        // a counted slot that was never written shows up as a mismatch.
        std::vector<u32> marks(c.text.size() + 1, 99);
        // The full length is passed even for the text with the zero unit: 5 goes in and 2 comes
        // back, so it is the zero and not the length that stops the scan there.
        const u32 count = ActLoginMarkChars(c.text.c_str(), marks.data(), u32(c.text.size()));
        marks.resize(count);
        EXPECT_EQ(marks, c.marks);
    }
}

class ActCtlLoginTest : public CtlTestHost {
protected:
    // Preferences are reset and then initialized before any page exists, and reset again after the
    // host is torn down, so a test does not depend on values left by another.
    void SetUp() override {
        CtlTestHost::SetUp();
        PrefResetForTest();
        PrefInitialize();
        // Only the can-log-in notification addressed to the parent is kept. Its notifyData is the
        // flag itself stored in the pointer, not an address, so it is cast and never dereferenced.
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *n = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                n->notifyId == ACT_LOGIN_PAGE_NOTIFY_CAN_LOG_IN)
                m_notes.push_back(reinterpret_cast<uintptr_t>(n->notifyData));
            return 0;
        };
    }
    void TearDown() override {
        CtlTestHost::TearDown();
        PrefResetForTest();
    }
    // A null email is accepted and gives a page to be typed into. The page takes child code 1
    // under the parent, so a test that wants a second page destroys the first. Notes sent during
    // creation are dropped, leaving only those the test causes.
    FrameId MakePage(const char16_t *email, u32 styles = 0) {
        ActLoginCreateParam param = {email, nullptr};
        const FrameId page = FrameCreate(m_parent, styles, 1, ActCtlLoginProc, &param, nullptr);
        EXPECT_NE(page, 0u);
        m_notes.clear();
        return page;
    }
    static FrameId Field(FrameId page, u32 code) { return FrameGetChild(page, code); }
    // The change notification is sent by hand after the text is set. The page reacts to that
    // notification, and one call here accounts for exactly one can-log-in note.
    static void Type(FrameId page, u32 code, const char16_t *text) {
        CtlEditSetText(Field(page, code), text);
        FrameNotify(Field(page, code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    static ActLoginCredentials Read(FrameId page) {
        ActLoginCredentials record;
        // The record is filled with 0xAB first, so any unit the page leaves unwritten reads as
        // 0xABAB instead of passing for a terminator.
        memset(&record, 0xAB, sizeof(record));
        FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_GET_CREDENTIALS, &record, nullptr);
        return record;
    }
    static u32 CanLogIn(FrameId page) {
        // The flag starts at 7, neither of the two answers, so a message nobody handles fails
        // whichever answer is expected.
        u32 flag = 7;
        FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_CAN_LOG_IN, &flag, nullptr);
        return flag;
    }
    // The can-log-in flags the page told its parent since the last call.
    std::vector<uintptr_t> Notes() { return std::exchange(m_notes, {}); }

    std::vector<uintptr_t> m_notes;
};

TEST_F(ActCtlLoginTest, RecordHoldsTheAccountWithItsSuffixAndThePasswordZeroFilled) {
    const FrameId page = MakePage(u"ann");
    Type(page, ACT_LOGIN_PAGE_CHILD_PASSWORD, u"pw1");
    ActLoginCredentials record = Read(page);
    EXPECT_EQ(std::u16string(record.account), u"ann");  // no suffix on an English client off line
    EXPECT_EQ(std::u16string(record.password), u"pw1");
    // The password array holds a unit at index ACT_LOGIN_PASSWORD_CHARS, past the longest
    // password, while the account's last unit is at ACT_LOGIN_ACCOUNT_CHARS - 1. Both must be zero
    // although the text before them is short.
    EXPECT_EQ(record.password[ACT_LOGIN_PASSWORD_CHARS], 0);
    EXPECT_EQ(record.account[ACT_LOGIN_ACCOUNT_CHARS - 1], 0);

    // A chosen login territory completes the name; a name with '@' stays as typed.
    FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_SET_TERRITORY, reinterpret_cast<void *>(uintptr_t(1)), nullptr);
    EXPECT_EQ(std::u16string(Read(page).account), u"ann@china-ct");
    FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_SET_TERRITORY, reinterpret_cast<void *>(uintptr_t(2)), nullptr);
    // The suffix is worked out from the typed "ann" at each read. Were it written into the field,
    // the second territory would find an '@' and the name would stay "ann@china-ct".
    EXPECT_EQ(std::u16string(Read(page).account), u"ann@china-cnc");
    Type(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT, u"ann@x.org");
    EXPECT_EQ(std::u16string(Read(page).account), u"ann@x.org");
    EXPECT_EQ(FrameGetChild(Field(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT), ACT_LOGIN_ACCOUNT_CHILD_SUFFIX), 0u);
}

TEST_F(ActCtlLoginTest, CanLogInNeedsAnAccountAndAPasswordOrADomainName) {
    const FrameId page = MakePage(nullptr);
    const struct {
        const char16_t *account, *password;
        u32 ready;
    } cases[] = {
        {u"", u"pw", 0},
        {u"ann@x.org", u"", 0},
        {u"ann@x.org", u"pw", 1},
        {u"region\\ann", u"", 1},
    };
    // One page serves all rows, so both fields are typed each time, even when the text is empty,
    // to replace what the row before left.
    for (const auto &c : cases) {
        Type(page, ACT_LOGIN_PAGE_CHILD_ACCOUNT, c.account);
        Type(page, ACT_LOGIN_PAGE_CHILD_PASSWORD, c.password);
        EXPECT_EQ(CanLogIn(page), c.ready);
        // Each change told the parent.
        const std::vector<uintptr_t> notes = Notes();
        // This has to be fatal, because back() on an empty vector is undefined. Only the second
        // note sees both new texts; the first is sent while the previous row's password is still
        // in place.
        ASSERT_EQ(notes.size(), 2u);
        EXPECT_EQ(notes.back(), c.ready);
    }
}

TEST_F(ActCtlLoginTest, ClearingEmptiesTheFieldsAndReportsNotReady) {
    const FrameId page = MakePage(u"ann@x.org");
    Type(page, ACT_LOGIN_PAGE_CHILD_PASSWORD, u"pw");
    // The notes from typing are thrown away here, so the 0 read below can only come from the
    // clear.
    Notes();
    FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_CLEAR_PASSWORD, nullptr, nullptr);
    EXPECT_EQ(std::u16string(Read(page).password), u"");
    EXPECT_EQ(std::u16string(Read(page).account), u"ann@x.org");
    EXPECT_EQ(Notes().back(), 0u);
    // The password is typed again so that the full clear has two filled fields to empty.
    Type(page, ACT_LOGIN_PAGE_CHILD_PASSWORD, u"pw");
    FrameSendMsg(page, ACT_LOGIN_PAGE_MSG_CLEAR, nullptr, nullptr);
    const ActLoginCredentials record = Read(page);
    EXPECT_EQ(record.account[0], 0);
    EXPECT_EQ(record.password[0], 0);
}

TEST_F(ActCtlLoginTest, FixedAccountAndNoRememberStyles) {
    const FrameId plain = MakePage(u"ann");
    EXPECT_TRUE(FrameIsEnabled(Field(plain, ACT_LOGIN_PAGE_CHILD_ACCOUNT)));
    EXPECT_NE(Field(plain, ACT_LOGIN_PAGE_CHILD_REMEMBER), 0u);
    // The next page uses the same child code, so this one has to go first.
    FrameDestroy(plain);
    const FrameId fixed = MakePage(u"ann", ACT_LOGIN_PAGE_STYLE_ACCOUNT_FIXED | ACT_LOGIN_PAGE_STYLE_NO_REMEMBER);
    EXPECT_FALSE(FrameIsEnabled(Field(fixed, ACT_LOGIN_PAGE_CHILD_ACCOUNT)));
    // The no-remember style leaves the child out altogether, so the lookup gives 0 rather than a
    // disabled frame.
    EXPECT_EQ(Field(fixed, ACT_LOGIN_PAGE_CHILD_REMEMBER), 0u);
}

}  // namespace
