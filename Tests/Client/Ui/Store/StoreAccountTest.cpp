// The store account pages: the rules of names, passwords, ages and telephone numbers; the link
// page's choice and login; each data page's groups with their status panels; and a new store
// account made through the store frame's pages, down to the creation request's texts.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Client/Ui/Store/StoreAccount.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameImageList.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"

namespace StoreAccountTest {

// ---- rules --------------------------------------------------------------------------------------

TEST(StoreAccountRules, NamesPasswordsAgesAndTelephoneNumbers) {
    // The two accepted names have five characters and begin with a letter, in either case. A digit
    // or an underscore in front is refused.
    for (const auto &[name, valid] : std::vector<std::pair<const char16_t *, bool>>{
             {u"abcd1", true}, {u"Zy123", true}, {u"1abcd", false}, {u"abcd", false}, {u"_abcd", false}})
        EXPECT_EQ(StoreAccountNameIsValid(name), valid) << std::string(name, name + StrLen(name));
    // A password needs eight characters, a letter first, a digit somewhere and an exact
    // repetition. Each refused row breaks just one of these, so a failing row points at its rule.
    const struct {
        const char16_t *password, *repeat;
        bool valid;
    } passwords[] = {
        {u"Abcdefgh", u"Abcdefgh", false},   // letters only
        {u"Abcdefg1", u"Abcdefg1", true},
        {u"Abcdefg1", u"ABCDEFG1", false},   // the repetition differs in case
        {u"ABCDEFG1", u"Abcdefg1", false},
        {u"Abcdef1", u"Abcdef1", false},     // seven
        {u"1bcdefgh", u"1bcdefgh", false},   // a digit first
        {u"A1234567", u"A1234567", true},
        {u"Abcdefg1", u"Abcdefg2", false},
    };
    // The failure message copies eight units of both strings. For the seven-character row the
    // eighth is the terminator, so the copy stays inside the literal; a shorter row would need a
    // different message.
    for (const auto &p : passwords)
        EXPECT_EQ(StoreAccountPasswordIsValid(p.password, p.repeat), p.valid)
            << std::string(p.password, p.password + 8) << " " << std::string(p.repeat, p.repeat + 8);
    // Today 2027-05-10: the 13th birthday today counts 13, tomorrow's 12.
    EXPECT_EQ(StoreAccountAge(2027, 5, 10, 2014, 5, 10), 13u);
    // 2027 - 2014 gives 13, less one because the 11th has not been reached on the 10th.
    EXPECT_EQ(StoreAccountAge(2027, 5, 10, 2014, 5, 11), 12u);
    // The month is compared before the day: day 30 is greater than 10, but April is over, so the
    // full 13 count.
    EXPECT_EQ(StoreAccountAge(2027, 5, 10, 2014, 4, 30), 13u);
    // The reverse case: day 1 is less than 10, yet June is still to come, so one year comes off.
    EXPECT_EQ(StoreAccountAge(2027, 5, 10, 2014, 6, 1), 12u);
    // A birth after today must give 0; a plain unsigned subtraction would wrap to a huge age and
    // pass a minimum-age check.
    EXPECT_EQ(StoreAccountAge(2027, 5, 10, 2030, 1, 1), 0u);
    // Cleaning keeps digits, spaces, the punctuation shown and the x of an extension, and drops
    // other letters. Validity counts digits only: the last row keeps all its characters but has
    // just five digits, and eight are still too few.
    const struct {
        const char16_t *typed, *kept;
        bool valid;
    } phones[] = {
        {u"+1 (555) 123-4567", u"+1 (555) 123-4567", true},
        {u"555 123 4567 x89", u"555 123 4567 x89", true},
        {u"call 555ab1234c567", u" 5551234567", true},
        {u"12345678", u"12345678", false},
        {u"0/1\\2-3 X4", u"0/1\\2-3 X4", false},
    };
    for (const auto &p : phones) {
        // The cleaning works in place, so it needs a writable copy of the literal.
        std::u16string text = p.typed;
        // The result tells whether anything was removed, so the expectation is derived from the
        // row: true only where the kept text differs from the typed one.
        EXPECT_EQ(StoreAccountCleanPhone(text.data()), std::u16string(p.typed) != p.kept);
        // The string object still has its old length after the terminator moved forward. In the
        // third row 18 units become 11, and without the cut the comparison would include the
        // leftovers.
        text.resize(StrLen(text.c_str()));
        EXPECT_EQ(text, p.kept);
        EXPECT_EQ(StoreAccountPhoneIsValid(text.c_str()), p.valid);
    }
}

// ---- the pages on their own ---------------------------------------------------------------------

class StorePages : public FrameTestHost {
protected:
    // The parent stands in for the store frame: it is the frame the pages notify, and the reaction
    // below records what reaches it.
    void SetUp() override {
        FrameTestHost::SetUp();
        m_parent = Make(0, 0, 1);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY) {
                const auto *notify = static_cast<const FrameMsgNotify *>(data);
                // Ids below FRAME_NOTIFY_EX are left out, so that tests can compare the whole list
                // with the page's own notifications. The data pointer carries a plain number,
                // hence the cast.
                if (notify->notifyId >= FRAME_NOTIFY_EX)
                    m_notes.push_back({notify->notifyId, u32(uintptr_t(notify->notifyData))});
            }
            return 0;
        };
    }
    void TearDown() override {
        // The reaction captures this fixture, so it is removed before the host shuts down;
        // otherwise a later message would call into an object being destroyed.
        FrameTestReact() = nullptr;
        FrameTestHost::TearDown();
    }
    // Call this before any helper below: they find their controls through m_page, which is set
    // here.
    FrameId Create(FrameProc proc, u32 code) {
        m_page = FrameCreate(m_parent, 0x300, code, proc, nullptr, nullptr);
        const Coord2f pos = {0, 0}, size = {600, 500};
        FrameSetRect(m_page, &pos, &size);
        return m_page;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_page, code); }
    // Typing adds to the text already in the field. A test that wants to replace the text empties
    // the field with CtlEditSetText first.
    void Type(u32 code, const std::u16string &text) { storetest::TypeInto(Child(code), text); }
    void Choose(u32 code, u32 index) { storetest::ChooseEntry(Child(code), index); }
    void Click(u32 code) { FrameSendMsg(Child(code), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
    std::u16string Text(u32 code) const {
        char16_t buffer[300];
        CtlEditGetText(Child(code), 300, buffer);
        return buffer;
    }
    // The page's own notifications {id, data} to the parent since the last call.
    std::vector<std::pair<u32, u32>> Notes() { return std::exchange(m_notes, {}); }
    // Gives the data of the last completeness notification, or -1 when there was none, which keeps
    // "incomplete" (0) apart from "silent". Typing a word may notify several times and only the
    // final state counts. The call empties the notes, so a second one straight after it returns
    // -1.
    int LastComplete() {
        int last = -1;
        for (const auto &[id, data] : Notes())
            if (id == STORE_ACCOUNT_NOTIFY_COMPLETE)
                last = int(data);
        return last;
    }
    // The status panels from the first code on: 1 shows the ok icon, 0 the missing one.
    std::string Statuses(u32 first, u32 count) const {
        // The panels must have consecutive codes. "110" means the first two groups are right and
        // the third is not; a panel without an icon, or with some other image, gives '-' and so
        // matches neither.
        std::string out;
        for (u32 i = 0; i < count; ++i) {
            const FrameId icon = FrameGetChild(Child(first + i), 0);
            const u32 image = icon ? CtlImageListGetIndex(icon) : CTL_IMAGELIST_NONE;
            out += image == STORE_FIELD_STATUS_IMAGE_OK ? '1' : image == STORE_FIELD_STATUS_IMAGE_BAD ? '0' : '-';
        }
        return out;
    }

    FrameId m_parent = 0;
    FrameId m_page = 0;
    // Filled by the parent's reaction and emptied by Notes(), so a check sees only what came since
    // the previous one.
    std::vector<std::pair<u32, u32>> m_notes;
};

TEST_F(StorePages, TheLinkPageEnablesTheLoginForASignInAndGreysItForANewAccount) {
    Create(StoreLinkExistingProc, 11);
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_LINK_CHILD_NAME)));
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_LINK_CHILD_PASSWORD)));
    EXPECT_TRUE(FrameTestStyles(Child(STORE_LINK_CHILD_PASSWORD), CTL_EDIT_STYLE_PASSWORD));
    Click(STORE_LINK_CHILD_SIGN_IN);
    // The choice is announced before the completeness, which is 0 because name and password are
    // still empty.
    EXPECT_EQ(Notes(), (std::vector<std::pair<u32, u32>>{{STORE_LINK_NOTIFY_CHOICE, 1}, {STORE_ACCOUNT_NOTIFY_COMPLETE, 0}}));
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_LINK_CHILD_NAME)));
    EXPECT_EQ(FrameGetFocus(), Child(STORE_LINK_CHILD_NAME));
    Type(STORE_LINK_CHILD_NAME, u"buyer");
    EXPECT_EQ(LastComplete(), 0);
    // The password takes what the login request does, no more.
    Type(STORE_LINK_CHILD_PASSWORD, u"0123456789abcdefXYZ");
    // Nineteen characters were typed and the field kept the first fifteen; the page is complete
    // with the shortened password.
    EXPECT_EQ(LastComplete(), 1);
    EXPECT_EQ(Text(STORE_LINK_CHILD_PASSWORD), u"0123456789abcde");
    StoreLoginRecord login = {};
    // The login record is one run of units: the name starts at unit 0 and the password at unit 36,
    // each with its own terminator.
    FrameSendMsg(m_page, STORE_PAGE_MSG_71, nullptr, &login);
    EXPECT_EQ(std::u16string(login.units), u"buyer");
    EXPECT_EQ(std::u16string(login.units + 36), u"0123456789abcde");

    Click(STORE_LINK_CHILD_NEW);
    // Choosing a new account sends the choice alone, with no completeness after it, since no login
    // has to be filled in.
    EXPECT_EQ(Notes(), (std::vector<std::pair<u32, u32>>{{STORE_LINK_NOTIFY_CHOICE, 0}}));
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_LINK_CHILD_NAME)));
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_LINK_CHILD_PASSWORD)));
    EXPECT_EQ(FrameGetFocus(), 0u);
    // The store's refresh keeps the choice; message 70 forgets the password.
    FrameBroadcastMsg(STORE_MSG_LINK_PAGE_REFRESH, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(Child(STORE_LINK_CHILD_NAME)));
    EXPECT_TRUE(Notes().empty());
    // The data pages fill a record on this same message; here it comes without one.
    FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, nullptr, nullptr);
    EXPECT_EQ(Text(STORE_LINK_CHILD_PASSWORD), u"");
    // The checks are set directly instead of by a click, so it is the refresh that has to read
    // them and enable the fields. It reports completeness but no new choice, and that is 0 because
    // the password was emptied above.
    CtlBtnSetCheck(Child(STORE_LINK_CHILD_NEW), false);
    CtlBtnSetCheck(Child(STORE_LINK_CHILD_SIGN_IN), true);
    FrameBroadcastMsg(STORE_MSG_LINK_PAGE_REFRESH, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(Child(STORE_LINK_CHILD_PASSWORD)));
    EXPECT_EQ(Notes(), (std::vector<std::pair<u32, u32>>{{STORE_ACCOUNT_NOTIFY_COMPLETE, 0}}));
}

TEST_F(StorePages, TheLoginDataPageChecksEachGroupAndMarksWhatIsMissing) {
    Create(StoreAccountLoginProc, 8);
    EXPECT_TRUE(FrameTestStyles(m_page, FRAME_STYLE_FOCUSABLE));
    EXPECT_TRUE(FrameTestStyles(Child(STORE_LOGIN_CHILD_ANSWER), CTL_EDIT_STYLE_SECRET));
    // The steps run in order on one page and build on the text left by the earlier ones, so they
    // cannot be reordered. The three marks are name, password with its repetition, and question
    // with answer; only "111" is complete.
    const struct {
        const char *step;
        std::function<void()> act;
        const char *statuses;
        int complete;
    } steps[] = {
        {"a name beginning with a digit", [&] { Type(STORE_LOGIN_CHILD_NAME, u"1abcd"); }, "000", 0},
        {"one beginning with a letter", [&] {
             // The field still holds the refused name, and typing would add to it.
             CtlEditSetText(Child(STORE_LOGIN_CHILD_NAME), u"");
             Type(STORE_LOGIN_CHILD_NAME, u"abcd1");
         }, "100", 0},
        {"letters only", [&] {
             Type(STORE_LOGIN_CHILD_PASSWORD, u"Abcdefgh");
             Type(STORE_LOGIN_CHILD_REPEAT, u"Abcdefgh");
         }, "100", 0},
        {"a digit, repeated in other case", [&] {
             // Seven letters are set and the digit is typed after them, giving Abcdefg1 against
             // ABCDEFG1. The password itself is now valid, so only the case of the repetition
             // keeps the mark off.
             CtlEditSetText(Child(STORE_LOGIN_CHILD_PASSWORD), u"Abcdefg");
             CtlEditSetText(Child(STORE_LOGIN_CHILD_REPEAT), u"ABCDEFG");
             Type(STORE_LOGIN_CHILD_PASSWORD, u"1");
             Type(STORE_LOGIN_CHILD_REPEAT, u"1");
         }, "100", 0},
        {"repeated exactly", [&] {
             CtlEditSetText(Child(STORE_LOGIN_CHILD_REPEAT), u"Abcdefg");
             Type(STORE_LOGIN_CHILD_REPEAT, u"1");
         }, "110", 0},
        {"a question without an answer", [&] { Type(STORE_LOGIN_CHILD_QUESTION, u"Pet?"); }, "110", 0},
        {"the answer", [&] { Type(STORE_LOGIN_CHILD_ANSWER, u"Rex"); }, "111", 1},
    };
    // LastComplete empties the notes, so a step is judged by its own notifications. It must cause
    // at least one, as silence would give -1 instead of 0.
    for (const auto &s : steps) {
        s.act();
        EXPECT_EQ(Statuses(STORE_LOGIN_CHILD_STATUS_NAME, 3), s.statuses) << s.step;
        EXPECT_EQ(LastComplete(), s.complete) << s.step;
    }
    // The page was already complete in the last step: the agreement goes into the record but is no
    // condition for completeness.
    Click(STORE_LOGIN_CHILD_AGREE);
    // Zeroed first, so that the fields the page leaves alone can be checked for 0 below.
    StoreAccountRecord record = {};
    FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, nullptr, &record);
    EXPECT_EQ(std::u16string(record.accountName), u"abcd1");
    EXPECT_EQ(std::u16string(record.password), u"Abcdefg1");
    EXPECT_EQ(std::u16string(record.question), u"Pet?");
    EXPECT_EQ(std::u16string(record.answer), u"Rex");
    EXPECT_EQ(record.agreed, 1u);
    EXPECT_EQ(record.birthYear, 0u);   // the personal page's part
    EXPECT_EQ(record.firstName[0], 0);
    // A disabled page reports nothing.
    FrameEnable(m_page, false);
    // The expected -1 covers the time since the last step, so the agreement's click and the
    // filling must not have reported completeness either.
    Type(STORE_LOGIN_CHILD_ANSWER, u"x");
    EXPECT_EQ(LastComplete(), -1);
}

class StorePersonal : public StorePages {
protected:
    void SetUp() override {
        StorePages::SetUp();
        // The date is set before the page is created, because the range of birth years depends on
        // it: 2027 - 13 = 2014 is the last one.
        storetest::SetDate(2027, 5, 10);
        Create(StoreAccountNewProc, 9);
    }
    u32 Country(const char16_t *code) const { return StoreCountryListFind(Child(STORE_PERSONAL_CHILD_COUNTRY), code); }
    u32 State(const char16_t *code) const { return StoreStateListFind(Child(STORE_PERSONAL_CHILD_STATE), code); }
    // Turns a date into list positions counted from 0: with 1900 as the first year, 2014-05-11
    // selects entries 114, 4 and 10.
    void Birth(u32 year, u32 month, u32 day) {
        Choose(STORE_PERSONAL_CHILD_BIRTH_YEAR, year - STORE_PERSONAL_FIRST_YEAR);
        Choose(STORE_PERSONAL_CHILD_BIRTH_MONTH, month - 1);
        Choose(STORE_PERSONAL_CHILD_BIRTH_DAY, day - 1);
    }
    // The record starts zeroed, so a field the page does not write reads as 0 or empty.
    StoreAccountRecord Fill() {
        StoreAccountRecord record = {};
        FrameSendMsg(m_page, STORE_PAGE_MSG_FILL, nullptr, &record);
        return record;
    }
};

TEST_F(StorePersonal, EachGroupSetsItsBitAndTheAgeCountsOnTheUtcDate) {
    EXPECT_EQ(CtlDropListGetSelection(Child(STORE_PERSONAL_CHILD_BIRTH_YEAR)), CTL_DROPLIST_INDEX_NULL);
    // The birth years end 13 years before this one.
    EXPECT_EQ(CtlDropListGetCount(Child(STORE_PERSONAL_CHILD_BIRTH_YEAR)), 2014u - 1900u + 1);
    // These steps also build on one another. A mark can go off again: choosing state "Ot" takes
    // the address back to 0 until the state's name is typed. The telephone passes from eight
    // digits to nine by one added character, and completeness needs all five marks.
    const struct {
        const char *step;
        std::function<void()> act;
        const char *statuses;   // name, age, address, telephone, e-mail
        int complete;
    } steps[] = {
        {"first name", [&] { Type(STORE_PERSONAL_CHILD_FIRST_NAME, u"Ada"); }, "00000", 0},
        {"last name", [&] { Type(STORE_PERSONAL_CHILD_LAST_NAME, u"Lovelace"); }, "10000", 0},
        {"13 tomorrow", [&] { Birth(2014, 5, 11); }, "10000", 0},
        {"13 today", [&] { Choose(STORE_PERSONAL_CHILD_BIRTH_DAY, 9); }, "11000", 0},
        {"line 1, city, postal code", [&] {
             Type(STORE_PERSONAL_CHILD_LINE1, u"1 Main St");
             Type(STORE_PERSONAL_CHILD_CITY, u"Springfield");
             Type(STORE_PERSONAL_CHILD_POSTAL, u"12345");
         }, "11000", 0},
        {"the United States", [&] { Choose(STORE_PERSONAL_CHILD_COUNTRY, Country(u"US")); }, "11100", 0},
        {"state other", [&] { Choose(STORE_PERSONAL_CHILD_STATE, State(u"Ot")); }, "11000", 0},
        {"its name", [&] { Type(STORE_PERSONAL_CHILD_STATE_NAME, u"Guam"); }, "11100", 0},
        {"eight digits", [&] { Type(STORE_PERSONAL_CHILD_PHONE, u"+1 (555) 123-4"); }, "11100", 0},
        {"nine", [&] { Type(STORE_PERSONAL_CHILD_PHONE, u"5"); }, "11110", 0},
        {"an address without a dot", [&] { Type(STORE_PERSONAL_CHILD_EMAIL, u"ada@example"); }, "11110", 0},
        {"with one", [&] { Type(STORE_PERSONAL_CHILD_EMAIL, u".invalid"); }, "11111", 1},
        {"letters in the number", [&] { Type(STORE_PERSONAL_CHILD_PHONE, u"ab"); }, "11111", 1},
    };
    for (const auto &s : steps) {
        s.act();
        EXPECT_EQ(Statuses(STORE_PERSONAL_CHILD_STATUS_NAME, 5), s.statuses) << s.step;
        EXPECT_EQ(LastComplete(), s.complete) << s.step;
    }
    // The added 5 is the ninth digit; the "ab" typed last was taken out of the field again.
    EXPECT_EQ(Text(STORE_PERSONAL_CHILD_PHONE), u"+1 (555) 123-45");
    EXPECT_TRUE(FrameIsShown(Child(STORE_PERSONAL_CHILD_STATE)));
    EXPECT_TRUE(FrameIsShown(Child(STORE_PERSONAL_CHILD_LABEL_STATE)));
    Click(STORE_PERSONAL_CHILD_CHOICE_B);
    // The record holds the date itself, not the list positions: entry 9 of the days comes back as
    // 10.
    StoreAccountRecord r = Fill();
    EXPECT_EQ(r.birthYear, 2014u);
    EXPECT_EQ(r.birthMonth, 5u);
    EXPECT_EQ(r.birthDay, 10u);
    EXPECT_EQ(r.firstChoice, 0u);
    EXPECT_EQ(std::u16string(r.firstName), u"Ada");
    EXPECT_EQ(std::u16string(r.lastName), u"Lovelace");
    EXPECT_EQ(std::u16string(r.address1), u"1 Main St");
    EXPECT_EQ(std::u16string(r.city), u"Springfield");
    // The state's code and the typed name go into separate fields; "Ot" alone does not say which
    // state is meant.
    EXPECT_EQ(std::u16string(r.state), u"Ot");
    EXPECT_EQ(std::u16string(r.stateName), u"Guam");
    EXPECT_EQ(std::u16string(r.country), u"US");
    EXPECT_EQ(std::u16string(r.postalCode), u"12345");
    EXPECT_EQ(std::u16string(r.phone), u"+1 (555) 123-45");
    EXPECT_EQ(std::u16string(r.email), u"ada@example.invalid");
    EXPECT_EQ(r.accountName[0], 0);   // the login page's part
    // Outside the United States: state "Ot" and no state name.
    Choose(STORE_PERSONAL_CHILD_COUNTRY, Country(u"DE"));
    // "Guam" was typed into this field earlier, so the empty state name below shows that text for
    // a hidden field does not reach the record.
    EXPECT_FALSE(FrameIsShown(Child(STORE_PERSONAL_CHILD_STATE_NAME)));
    Click(STORE_PERSONAL_CHILD_CHOICE_A);
    r = Fill();
    EXPECT_EQ(std::u16string(r.state), u"Ot");
    EXPECT_EQ(std::u16string(r.stateName), u"");
    EXPECT_EQ(std::u16string(r.country), u"DE");
    EXPECT_EQ(r.firstChoice, 1u);
}

// ---- a new store account through the store frame -------------------------------------------------

class StoreNewAccount : public storetest::StoreHost {
protected:
    FrameId Page(u32 code) const { return Child(code); }
    // Takes the page's code in the store frame, then the control's code within that page, as two
    // pages are filled in the same test.
    void Type(u32 page, u32 code, const std::u16string &text) {
        storetest::TypeInto(FrameGetChild(Page(page), code), text);
    }
    void Choose(u32 page, u32 code, u32 index) { storetest::ChooseEntry(FrameGetChild(Page(page), code), index); }
    void Click(u32 page, u32 code) { FrameSendMsg(FrameGetChild(Page(page), code), CTL_BTN_MSG_CLICK, nullptr, nullptr); }
};

TEST_F(StoreNewAccount, ThePagesFillTheCreationRequestInItsOrder) {
    OpenToStart(176);
    StoreShopCartAdd(0);
    Notify(STORE_CHILD_NAV_BAR, 70);
    EXPECT_EQ(State().state, STORE_STATE_LINK_CHOICE);
    Click(STORE_CHILD_LINK_EXISTING, STORE_LINK_CHILD_NEW);
    // The click only sets where Next will lead; the state itself changes when the button is
    // pressed.
    EXPECT_EQ(State().next, i32(STORE_STATE_CREATE_NEW));
    Notify(STORE_CHILD_BTN_NEXT, CTL_BTN_NOTIFY_CLICK);
    ASSERT_EQ(State().state, STORE_STATE_CREATE_NEW);
    const u32 p = STORE_CHILD_CREATE_NEW;
    Type(p, STORE_PERSONAL_CHILD_FIRST_NAME, u"Ada");
    Type(p, STORE_PERSONAL_CHILD_LAST_NAME, u"Lovelace");
    // Positions again, not values: 80 is 1900 + 80 = 1980, the year expected in the request, 11 is
    // December and 9 is the 10th.
    Choose(p, STORE_PERSONAL_CHILD_BIRTH_YEAR, 80);
    Choose(p, STORE_PERSONAL_CHILD_BIRTH_MONTH, 11);
    Choose(p, STORE_PERSONAL_CHILD_BIRTH_DAY, 9);
    Type(p, STORE_PERSONAL_CHILD_LINE1, u"1 Main St");
    // The angle brackets are here to be removed: the request must carry "Flat 2".
    Type(p, STORE_PERSONAL_CHILD_LINE2, u"Flat <2>");
    Type(p, STORE_PERSONAL_CHILD_CITY, u"Leeds");
    Type(p, STORE_PERSONAL_CHILD_POSTAL, u"LS1 4AP");
    Choose(p, STORE_PERSONAL_CHILD_COUNTRY, StoreCountryListFind(FrameGetChild(Page(p), STORE_PERSONAL_CHILD_COUNTRY), u"GB"));
    Type(p, STORE_PERSONAL_CHILD_PHONE, u"0113 496 0000");
    // Only the e-mail address is missing, and -1 means there is no page to go on to yet.
    EXPECT_EQ(State().next, -1);
    Type(p, STORE_PERSONAL_CHILD_EMAIL, u"ada@example.invalid");
    EXPECT_EQ(State().next, i32(STORE_STATE_CREATE_LOGIN));
    Notify(STORE_CHILD_BTN_NEXT, CTL_BTN_NOTIFY_CLICK);
    ASSERT_EQ(State().state, STORE_STATE_CREATE_LOGIN);
    const u32 l = STORE_CHILD_CREATE_LOGIN;
    Type(l, STORE_LOGIN_CHILD_NAME, u"ada1815");
    Type(l, STORE_LOGIN_CHILD_PASSWORD, u"Engine42");
    Type(l, STORE_LOGIN_CHILD_REPEAT, u"Engine42");
    Type(l, STORE_LOGIN_CHILD_QUESTION, u"First machine?");
    Type(l, STORE_LOGIN_CHILD_ANSWER, u"Difference");
    // The way on is open before the agreement is clicked, as the login page counts as complete
    // without it.
    EXPECT_EQ(State().next, i32(STORE_STATE_MARK));
    Click(l, STORE_LOGIN_CHILD_AGREE);
    Notify(STORE_CHILD_NEW_NEXT, CTL_BTN_NOTIFY_CLICK);
    EXPECT_EQ(storetest::TakeRequests(), std::vector<std::string>{"create 1980 1"});
    // The order is the request's, not that of filling in: the login page's four texts come first
    // although they were typed last. Empty texts keep their places, so the positions after them do
    // not shift. With GB as the country the state is "Ot" and its name empty.
    EXPECT_EQ(storetest::LastTexts(),
              (std::vector<std::u16string>{u"ada1815", u"Engine42", u"First machine?", u"Difference", u"Ada",
                                           u"Lovelace", u"1 Main St", u"Flat 2", u"Leeds", u"Ot", u"", u"GB", u"",
                                           u"LS1 4AP", u"0113 496 0000", u"ada@example.invalid"}));
    EXPECT_EQ(State().accountStatus, 1u);
}

}  // namespace StoreAccountTest
