// The checkout page's billing-address and payment forms: the country order, which fields each
// choice shows and asks for, the payment options of the subtotal answers, and what the forms write
// into the checkout record, byte for byte at its offsets.
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Time.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Tests/Client/Ui/Store/StoreTestHost.h"

namespace StoreFormsTest {

// ---- the country order --------------------------------------------------------------------------

TEST(StoreCountryListSort, TheLeadingCodesComeFirstInTheirOrderThenTheTextsWithoutAsciiCase) {
    // The function answers whether its first entry belongs after its second. Each of the 28 pairs
    // i < j is asked both ways round, with "Aaa" always on the code that must come later, so a
    // comparison by text alone would fail every pair.
    const char16_t *const leading[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
    // Texts that would sort the other way round: the codes decide.
    for (unsigned i = 0; i < 8; ++i) {
        for (unsigned j = i + 1; j < 8; ++j) {
            EXPECT_TRUE(StoreCountryListSort(u"Aaa", leading[j], u"Zzz", leading[i])) << i << " " << j;
            EXPECT_FALSE(StoreCountryListSort(u"Zzz", leading[i], u"Aaa", leading[j])) << i << " " << j;
        }
        // A code outside the leading eight, here AT, goes after each of them even with the smaller
        // text.
        EXPECT_TRUE(StoreCountryListSort(u"Aaa", u"AT", u"Zzz", leading[i]));
        EXPECT_FALSE(StoreCountryListSort(u"Zzz", leading[i], u"Aaa", u"AT"));
    }
    // The flag `after` is the expected answer for (entry 1, entry 2). Pairs listed in both orders
    // show the comparison is strict: exactly one direction is true, or neither for a tie, as a
    // sort needs.
    const struct {
        const char16_t *text1, *value1, *text2, *value2;
        bool after;
    } cases[] = {
        {u"Belgium", u"BE", u"austria", u"AT", true},
        {u"austria", u"AT", u"Belgium", u"BE", false},
        // Letter case of ASCII aside: a tie either way.
        {u"AUSTRIA", u"AT", u"austria", u"XX", false},
        {u"austria", u"XX", u"AUSTRIA", u"AT", false},
        // Only ASCII letters fold: U+00E9 stands after U+00C9.
        {u"\u00e9", u"AA", u"\u00c9", u"BB", true},
        {u"\u00c9", u"BB", u"\u00e9", u"AA", false},
        // Both entries of one leading code: their texts decide.
        {u"Ontario", u"CA", u"Alberta", u"CA", true},
        // A missing text counts as empty.
        {nullptr, u"AT", u"Austria", u"XX", false},
    };
    // The failure message narrows the first two units of each code to char, so every code in the
    // table must be at least two ASCII characters long.
    for (const auto &c : cases)
        EXPECT_EQ(StoreCountryListSort(c.text1, c.value1, c.text2, c.value2) != FALSE, c.after)
            << std::string(c.value1, c.value1 + 2) << " " << std::string(c.value2, c.value2 + 2);
}

// ---- the forms ----------------------------------------------------------------------------------

class StoreForms : public FrameTestHost {
protected:
    // The parent stands in for the checkout page: the form notifies it, and the reaction records
    // each completeness report. The value travels inside the notifyData pointer itself, so it is
    // converted back to an integer and never dereferenced. `notify` is cast before the message is
    // checked, but read only after the frame and message tests have passed.
    void SetUp() override {
        FrameTestHost::SetUp();
        m_parent = Make(0, 0, 1);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            const auto *notify = static_cast<const FrameMsgNotify *>(data);
            if (hdr->frameId == m_parent && hdr->msgId == FRAME_MSG_NOTIFY &&
                notify->notifyId == STORE_FORM_NOTIFY_COMPLETE)
                m_complete.push_back(u32(uintptr_t(notify->notifyData)));
            return 0;
        };
    }
    // The reaction captures this fixture, so it is removed before the host is torn down.
    void TearDown() override {
        FrameTestReact() = nullptr;
        FrameTestHost::TearDown();
    }
    // Sets m_form, through which every other helper finds its fields. A derived fixture therefore
    // calls it at the end of its SetUp, after the parent and the reaction exist.
    FrameId Create(FrameProc proc) {
        m_form = FrameCreate(m_parent, 0x300, 2, proc, nullptr, nullptr);
        const Coord2f pos = {0, 0}, size = {500, 600};
        FrameSetRect(m_form, &pos, &size);
        return m_form;
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_form, code); }
    // Adds to what the field already holds: typing "12" and later "3" leaves "123". A test that
    // wants fresh text calls Clear first.
    void Type(u32 code, const std::u16string &text) { storetest::TypeInto(Child(code), text); }
    // The text is emptied before the change notification goes out, so the form judges its
    // completeness with the field already empty.
    void Clear(u32 code) {
        CtlEditSetText(Child(code), u"");
        FrameNotify(Child(code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    // Takes the entry's position in the list, not its code or item value; Country, State and
    // ChooseOption translate those into positions.
    void Choose(u32 code, u32 index) { storetest::ChooseEntry(Child(code), index); }
    // A code without a child counts as not shown, which lets ShownFields try every code in its
    // range.
    bool Shown(u32 code) const { return Child(code) && FrameIsShown(Child(code)); }
    // The last completeness the form reported, -1 for none since the last call.
    int Complete() {
        // Taking the value empties the record, so the next call sees only reports made after this
        // one. A step that makes the form report nothing yields -1 and fails against an expected 0
        // or 1.
        const int last = m_complete.empty() ? -1 : int(m_complete.back());
        m_complete.clear();
        return last;
    }
    std::vector<u32> m_complete;
    FrameId m_parent = 0;
    FrameId m_form = 0;
};

// The offset counts bytes, the length counts 16-bit units: (1144, 3) covers bytes 1144 to 1149.
// Reading stops at the first zero unit or at the end of the field, so a field filled without a
// terminator shows up at full length instead of running into its neighbour. The copy through
// memcpy makes no demand on alignment.
std::u16string TextAt(const StoreCheckoutRecord &record, unsigned offset, unsigned units) {
    std::u16string out;
    for (unsigned i = 0; i < units; ++i) {
        char16_t c;
        memcpy(&c, reinterpret_cast<const u8 *>(&record) + offset + 2 * i, 2);
        if (!c)
            break;
        out += c;
    }
    return out;
}
// Reads the four bytes as little-endian, so the expected numbers do not depend on the host's byte
// order.
u32 U32At(const StoreCheckoutRecord &record, unsigned offset) {
    return LoadU32Le(reinterpret_cast<const u8 *>(&record) + offset);
}

// ---- billing ------------------------------------------------------------------------------------

class StoreBilling : public StoreForms {
protected:
    // The base comes first because Create needs the parent, and the reaction must be in place to
    // catch the form's first reports.
    void SetUp() override {
        StoreForms::SetUp();
        Create(StoreBillingFormProc);
    }
    // Looks the position up at the moment of the call. Positions shift when the list is rebuilt
    // without its "no country" entry, so a result should not be kept across a language change.
    u32 Country(const char16_t *code) const { return StoreCountryListFind(Child(STORE_BILLING_CHILD_COUNTRY), code); }
    u32 State(const char16_t *code) const { return StoreStateListFind(Child(STORE_BILLING_CHILD_STATE), code); }
    // The record starts zeroed and the form writes into it through the message's result pointer.
    // Any byte that is still zero afterwards was left alone or written as zero, which the range
    // checks below rely on.
    StoreCheckoutRecord Fill() {
        StoreCheckoutRecord record = {};
        FrameSendMsg(m_form, STORE_BILLING_MSG_FILL, nullptr, &record);
        return record;
    }
};

TEST_F(StoreBilling, CompletenessFollowsTheFieldsTheCountryAndTheStateAsk) {
    // A fresh form: "no country" chosen, no state fields.
    EXPECT_EQ(StoreCountryListCode(Child(STORE_BILLING_CHILD_COUNTRY),
                                   CtlDropListGetSelection(Child(STORE_BILLING_CHILD_COUNTRY))),
              std::u16string(STORE_COUNTRY_NONE));
    EXPECT_FALSE(Shown(STORE_BILLING_CHILD_STATE));
    EXPECT_FALSE(Shown(STORE_BILLING_CHILD_STATE_LABEL));
    EXPECT_FALSE(Shown(STORE_BILLING_CHILD_STATE_NAME));
    EXPECT_FALSE(Shown(STORE_BILLING_CHILD_PROVINCE));
    // The steps build on one another and cannot be reordered. With the three texts typed, choosing
    // the United States completes the form at once, without a state being picked by hand. State
    // "Ot" additionally demands a name, so it drops to 0 until "Guam" is typed; an ordinary state
    // hides that field and no longer asks for it.
    const struct {
        const char *step;
        std::function<void()> act;
        int complete;
        bool stateShown, stateNameShown;
    } steps[] = {
        {"line 1", [&] { Type(STORE_BILLING_CHILD_LINE1, u"1 Main St"); }, 0, false, false},
        {"city", [&] { Type(STORE_BILLING_CHILD_CITY, u"Springfield"); }, 0, false, false},
        {"postal code", [&] { Type(STORE_BILLING_CHILD_POSTAL, u"12345"); }, 0, false, false},
        {"the United States", [&] { Choose(STORE_BILLING_CHILD_COUNTRY, Country(u"US")); }, 1, true, false},
        {"state other", [&] { Choose(STORE_BILLING_CHILD_STATE, State(u"Ot")); }, 0, true, true},
        {"its name", [&] { Type(STORE_BILLING_CHILD_STATE_NAME, u"Guam"); }, 1, true, true},
        {"a state", [&] { Choose(STORE_BILLING_CHILD_STATE, State(u"CA")); }, 1, true, false},
        {"no country", [&] { Choose(STORE_BILLING_CHILD_COUNTRY, Country(u"__")); }, 0, false, false},
        {"another country", [&] { Choose(STORE_BILLING_CHILD_COUNTRY, Country(u"GB")); }, 1, false, false},
        {"no city", [&] { Clear(STORE_BILLING_CHILD_CITY); }, 0, false, false},
    };
    for (const auto &s : steps) {
        // Reports from before the first step are not drained, but Complete returns the last one,
        // which is the one this action caused.
        s.act();
        EXPECT_EQ(Complete(), s.complete) << s.step;
        EXPECT_EQ(Shown(STORE_BILLING_CHILD_STATE), s.stateShown) << s.step;
        EXPECT_EQ(Shown(STORE_BILLING_CHILD_STATE_LABEL), s.stateShown) << s.step;
        EXPECT_EQ(Shown(STORE_BILLING_CHILD_STATE_NAME), s.stateNameShown) << s.step;
    }
}

TEST_F(StoreBilling, TheRecordHoldsTheAddressTheStateCodeAndTheStateNameOnlyWhereShown) {
    Type(STORE_BILLING_CHILD_LINE1, u"1 Main St");
    Type(STORE_BILLING_CHILD_CITY, u"Springfield");
    Type(STORE_BILLING_CHILD_POSTAL, u"AB1 2CD");
    Choose(STORE_BILLING_CHILD_COUNTRY, Country(u"US"));
    Choose(STORE_BILLING_CHILD_STATE, State(u"Ot"));
    Type(STORE_BILLING_CHILD_STATE_NAME, u"Guam");
    StoreCheckoutRecord r = Fill();
    // The address fields lie back to back: 960 + 64 units is 1088, + 28 is 1144, + 3 is 1150, + 28
    // is 1206, + 3 is 1212, + 28 is 1268. The postal code stands apart at 1396, behind the 64
    // units of the card number, which belongs to the payment form.
    EXPECT_EQ(TextAt(r, 960, 64), u"1 Main St");  // an empty second line adds nothing
    EXPECT_EQ(TextAt(r, 1088, 28), u"Springfield");
    EXPECT_EQ(TextAt(r, 1144, 3), u"Ot");
    EXPECT_EQ(TextAt(r, 1150, 28), u"Guam");
    EXPECT_EQ(TextAt(r, 1206, 3), u"US");
    EXPECT_EQ(TextAt(r, 1212, 28), u"");
    EXPECT_EQ(TextAt(r, 1396, 12), u"AB1 2CD");
    // Nothing beyond the address fields is written.
    const u8 *bytes = reinterpret_cast<const u8 *>(&r);
    // ASSERT stops at the first stray byte, so a misplaced write gives one failure with its offset
    // rather than hundreds.
    for (unsigned i = 0; i < 960; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    for (unsigned i = 1268; i < 1396; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // "DE" is looked up among the states here, not the countries. The name typed for "Ot" must not
    // leak into the record once an ordinary state is chosen.
    Choose(STORE_BILLING_CHILD_STATE, State(u"DE"));
    EXPECT_EQ(TextAt(Fill(), 1144, 3), u"DE");
    EXPECT_EQ(TextAt(Fill(), 1150, 28), u"");
    // Outside the United States: state "Ot" and no state name, whatever the hidden edit holds.
    Choose(STORE_BILLING_CHILD_COUNTRY, Country(u"FR"));
    r = Fill();
    EXPECT_EQ(TextAt(r, 1144, 3), u"Ot");
    EXPECT_EQ(TextAt(r, 1150, 28), u"");
    EXPECT_EQ(TextAt(r, 1206, 3), u"FR");

    // The second line after one newline unit, the whole cut to the field.
    Type(STORE_BILLING_CHILD_LINE2, u"Apt 4");
    EXPECT_EQ(TextAt(Fill(), 960, 64), u"1 Main St\nApt 4");
    // Both lines are emptied first, since typing would otherwise add to the earlier address.
    Clear(STORE_BILLING_CHILD_LINE1);
    Clear(STORE_BILLING_CHILD_LINE2);
    Type(STORE_BILLING_CHILD_LINE1, std::u16string(40, u'a'));
    Type(STORE_BILLING_CHILD_LINE2, std::u16string(40, u'b'));
    EXPECT_EQ(TextAt(Fill(), 960, 64), std::u16string(32, u'a') + u"\n" + std::u16string(30, u'b'));
}

TEST_F(StoreBilling, ALanguageChangeRefillsTheListsAndKeepsTheChoices) {
    const FrameId countries = Child(STORE_BILLING_CHILD_COUNTRY), states = Child(STORE_BILLING_CHILD_STATE);
    // This count includes the "no country" entry. That entry survives a refill only while it is
    // still the choice; once a real country is chosen, the refill leaves it out and the list is
    // one shorter.
    const u32 withNone = CtlDropListGetCount(countries);
    // Nothing chosen yet: the country list stays as it is.
    FrameForwardMsg(m_form, FRAME_MSG_LANGUAGE_CHANGED, nullptr, nullptr);
    EXPECT_EQ(CtlDropListGetCount(countries), withNone);
    EXPECT_EQ(StoreCountryListCode(countries, CtlDropListGetSelection(countries)), std::u16string(u"__"));
    Choose(STORE_BILLING_CHILD_COUNTRY, Country(u"US"));
    Choose(STORE_BILLING_CHILD_STATE, State(u"Ot"));
    FrameForwardMsg(m_form, FRAME_MSG_LANGUAGE_CHANGED, nullptr, nullptr);
    EXPECT_EQ(CtlDropListGetCount(countries), withNone - 1);
    // The choices are compared by code because the dropped entry moves positions, so an unchanged
    // index could mean a different country.
    EXPECT_EQ(StoreCountryListCode(countries, CtlDropListGetSelection(countries)), std::u16string(u"US"));
    EXPECT_EQ(StoreStateListCode(states, CtlDropListGetSelection(states)), std::u16string(u"Ot"));
    EXPECT_TRUE(Shown(STORE_BILLING_CHILD_STATE_NAME));
}

// ---- payment ------------------------------------------------------------------------------------

// A subtotal answer with the options {type, value}.
std::vector<u8> Options(const std::vector<std::pair<u32, i32>> &options) {
    // The count lies at byte 36, the types start at 40 and the values at 104. That leaves (104 -
    // 40) / 4 = 16 slots, so a longer list would write types over values. Option 1, for example,
    // has its type at 44 and its value at 108. A value of -1 is stored as 0xFFFFFFFF and marks an
    // option that is not preselected.
    std::vector<u8> a(STORE_CARD_OPTIONS_BYTES, 0);
    StoreU32Le(a.data() + 36, u32(options.size()));
    for (size_t i = 0; i < options.size(); ++i) {
        StoreU32Le(a.data() + 40 + 4 * i, options[i].first);
        StoreU32Le(a.data() + 104 + 4 * i, u32(options[i].second));
    }
    return a;
}

class StoreCard : public StoreForms {
protected:
    // The date is fixed before the form is created so that the year entries are known: expiry
    // entry 0 is 2027 and entry 20 is 2047, whatever day the test runs.
    void SetUp() override {
        StoreForms::SetUp();
        storetest::SetDate(2027, 5, 10);
        Create(StoreCardFormProc);
    }
    // The answer's bytes live only until this call returns, so the form has to take what it needs
    // while handling the message.
    void Answer(const std::vector<std::pair<u32, i32>> &options) {
        std::vector<u8> a = Options(options);
        FrameSendMsg(m_form, STORE_CARD_MSG_OPTIONS, a.data(), nullptr);
    }
    FrameId List() const { return Child(STORE_CARD_CHILD_OPTIONS); }
    // An entry's item value is the option's index in the answer, which differs from both its
    // position in the list and its payment type once options have been skipped.
    std::vector<u32> Entries() const {
        std::vector<u32> out;
        for (u32 i = 0; i < CtlDropListGetCount(List()); ++i)
            out.push_back(CtlDropListGetItemValue(List(), i));
        return out;
    }
    // The option list's entry of option i chosen by the player.
    void ChooseOption(u32 option) {
        // With the entries {0, 2, 6}, option 6 sits at position 2, and that position is what gets
        // chosen. If there is no such entry, FAIL leaves only this helper and the test goes on.
        for (u32 i = 0; i < CtlDropListGetCount(List()); ++i)
            if (CtlDropListGetItemValue(List(), i) == option)
                return Choose(STORE_CARD_CHILD_OPTIONS, i);
        FAIL() << "no entry for option " << option;
    }
    // Collects the codes in ascending order, so the result compares directly with the literal
    // lists in the tests. Codes above that of the option list are not looked at.
    std::vector<u32> ShownFields() const {
        std::vector<u32> out;
        for (u32 code = 0; code <= STORE_CARD_CHILD_OPTIONS; ++code)
            if (Shown(code))
                out.push_back(code);
        return out;
    }
    StoreCheckoutRecord Fill() {
        StoreCheckoutRecord record = {};
        FrameSendMsg(m_form, STORE_CARD_MSG_FILL, nullptr, &record);
        return record;
    }
    // The box is set first and the notification sent second, so the form reads the new state when
    // it reacts.
    void Check(bool checked) {
        CtlBtnSetCheck(Child(STORE_CARD_CHILD_NO_START), checked);
        FrameNotify(Child(STORE_CARD_CHILD_NO_START), checked ? CTL_BTN_NOTIFY_CHECKED : CTL_BTN_NOTIFY_UNCHECKED,
                    nullptr, nullptr);
    }
};

TEST_F(StoreCard, EachTypeShowsItsFieldsAndAsksForThem) {
    // The reset's fields: the card's, the expiry, the logos and the empty list.
    EXPECT_EQ(ShownFields(), (std::vector<u32>{0, 1, 2, 7, 8, 11, 12, 16, 18}));
    Answer({{1, -1}, {4, -1}, {8, -1}, {9, -1}, {12, -1}, {13, 77}});
    const std::vector<u32> card = {0, 1, 2, 7, 8, 11, 12, 16, 18};
    // Fields 7, 16 and 18 stay for every type. Type 8 adds 6, 10, 13, 14, 15 and 17 to the card's
    // fields; type 9 adds the same except 15 and 17. Type 12 swaps the code and expiry fields for
    // 3, 4 and 5, and type 13 shows 9 instead of anything to type in.
    const struct {
        u32 option;
        std::vector<u32> shown;
    } types[] = {
        {0, card},
        {1, card},
        {2, {0, 1, 2, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
        {3, {0, 1, 2, 6, 7, 8, 10, 11, 12, 13, 14, 16, 18}},
        {4, {0, 1, 2, 3, 4, 5, 7, 16, 18}},
        {5, {7, 9, 16, 18}},
    };
    // The option of value 77 (type 13) was preselected.
    EXPECT_EQ(ShownFields(), types[5].shown);
    // Type 13 asks for no input, so preselecting it completes the form straight away.
    EXPECT_EQ(Complete(), 1);
    for (const auto &t : types) {
        ChooseOption(t.option);
        EXPECT_EQ(ShownFields(), t.shown) << t.option;
    }

    // Typed text and chosen dates carry over from step to step, also across a change of type. The
    // code grows from "12" to "123" to "1234". Start years count from 2000, so entry 27 is 2027:
    // start 2027-01 is not before expiry 2027-01 and fails, moving the expiry to 2027-02 passes,
    // and an equal start of 2027-02 fails again. Ticking the box takes the start date out of the
    // comparison.
    const struct {
        const char *step;
        u32 option;
        std::function<void()> act;
        int complete;
    } steps[] = {
        {"type 1, nothing typed", 0, [] {}, 0},
        {"a name", 0, [&] { Type(STORE_CARD_CHILD_NAME, u"Ada Lovelace"); }, 0},
        {"a number", 0, [&] { Type(STORE_CARD_CHILD_NUMBER, u"4111111111111111"); }, 0},
        {"two digits of code", 0, [&] { Type(STORE_CARD_CHILD_CODE, u"12"); }, 0},
        {"three", 0, [&] { Type(STORE_CARD_CHILD_CODE, u"3"); }, 1},
        {"type 4 wants four", 1, [] {}, 0},
        {"four", 1, [&] { Type(STORE_CARD_CHILD_CODE, u"4"); }, 1},
        // Type 8: the start must come before the expiry (2027-01 by the lists' first entries).
        {"type 8, start 2000-01", 2, [] {}, 1},
        {"start 2027-01", 2, [&] { Choose(STORE_CARD_CHILD_START_YEAR, 27); }, 0},
        {"expiry 2027-02", 2, [&] { Choose(STORE_CARD_CHILD_EXPIRY_MONTH, 1); }, 1},
        {"start 2027-02", 2, [&] { Choose(STORE_CARD_CHILD_START_MONTH, 1); }, 0},
        {"no start date", 2, [&] { Check(true); }, 1},
        {"type 9 reads the box too", 3, [] {}, 1},
        {"the box cleared", 3, [&] { Check(false); }, 0},
        {"expiry 2028-02", 3, [&] { Choose(STORE_CARD_CHILD_EXPIRY_YEAR, 1); }, 1},
        {"type 12 without bank fields", 4, [] {}, 0},
        {"two bank fields", 4,
         [&] {
             Type(STORE_CARD_CHILD_BANK1, u"Bank");
             Type(STORE_CARD_CHILD_BANK2, u"Branch");
         },
         0},
        {"the third", 4, [&] { Type(STORE_CARD_CHILD_BANK3, u"12345678"); }, 1},
        {"type 13 with empty fields", 5, [&] { Clear(STORE_CARD_CHILD_NAME); }, 1},
        {"type 1 without its name", 0, [] {}, 0},
    };
    for (const auto &s : steps) {
        // The option is chosen again in every step, even when it is already current. This is what
        // makes the form report in steps whose action is empty.
        ChooseOption(s.option);
        s.act();
        EXPECT_EQ(Complete(), s.complete) << s.step;
    }
}

TEST_F(StoreCard, TheOptionListKeepsItsFirstAnswerUntilTheReset) {
    // Types 3 and 5 are never offered; a type outside the name table is skipped.
    Answer({{1, -1}, {3, -1}, {2, -1}, {5, -1}, {0, -1}, {14, -1}, {12, -1}});
    // The answer's types by index are 1, 3, 2, 5, 0, 14, 12. Indexes 1 and 3 are never offered, 4
    // and 5 have no name, which leaves 0, 2 and 6.
    EXPECT_EQ(Entries(), (std::vector<u32>{0, 2, 6}));
    // Nothing preselected: the first entry, without the focus.
    EXPECT_EQ(CtlDropListGetSelection(List()), 0u);
    EXPECT_TRUE(FrameIsEnabled(List()));
    ChooseOption(6);
    // A later answer leaves the list and the player's choice as they are.
    Answer({{2, 5}});
    // The ignored answer carried a value of 5, which would have been preselected had the list been
    // rebuilt.
    EXPECT_EQ(Entries(), (std::vector<u32>{0, 2, 6}));
    EXPECT_EQ(CtlDropListGetItemValue(List(), CtlDropListGetSelection(List())), 6u);
    EXPECT_TRUE(Shown(STORE_CARD_CHILD_BANK1));

    // After a purchase the form is reset and the next answer builds the list again; an option the
    // account uses is preselected and its fields are shown at once, the focus on the number.
    Type(STORE_CARD_CHILD_NUMBER, u"4111111111111111");
    Type(STORE_CARD_CHILD_CODE, u"123");
    Type(STORE_CARD_CHILD_NAME, u"Ada");
    FrameSendMsg(m_form, STORE_CARD_MSG_RESET, nullptr, nullptr);
    EXPECT_TRUE(Entries().empty());
    // The reset empties the number and the code but keeps the holder's name, and the shown fields
    // go back to the plain card's.
    EXPECT_EQ(CtlEditGetTextLength(Child(STORE_CARD_CHILD_NUMBER)), 0u);
    EXPECT_EQ(CtlEditGetTextLength(Child(STORE_CARD_CHILD_CODE)), 0u);
    EXPECT_EQ(CtlEditGetTextLength(Child(STORE_CARD_CHILD_NAME)), 3u);
    EXPECT_FALSE(Shown(STORE_CARD_CHILD_BANK1));
    EXPECT_EQ(Complete(), 0);
    Answer({{1, -1}, {8, 3}, {2, -1}});
    EXPECT_EQ(Entries(), (std::vector<u32>{0, 1, 2}));
    EXPECT_EQ(CtlDropListGetSelection(List()), 1u);
    EXPECT_TRUE(Shown(STORE_CARD_CHILD_NO_START));
    EXPECT_EQ(FrameGetFocus(), Child(STORE_CARD_CHILD_NUMBER));

    // An answer without options leaves the list empty and the form incomplete; the next one may
    // still fill it.
    FrameSendMsg(m_form, STORE_CARD_MSG_RESET, nullptr, nullptr);
    // Discards the reset's own report, so the 0 expected below has to come from the empty answer.
    Complete();
    Answer({});
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(Complete(), 0);
    // An empty answer does not count as the first one, so this answer still builds the list. Its
    // only option has a value, is preselected and needs no fields, hence the immediate 1.
    Answer({{13, 9}});
    EXPECT_EQ(Entries(), (std::vector<u32>{0}));
    EXPECT_EQ(Complete(), 1);
}

TEST_F(StoreCard, TheRecordTakesTheCardTheExpiryByItsEntriesAndTheStartDate) {
    Answer({{1, -1}, {8, -1}, {12, -1}});
    Type(STORE_CARD_CHILD_NAME, u"Ada Lovelace");
    Type(STORE_CARD_CHILD_NUMBER, u"4111111111111111");
    Type(STORE_CARD_CHILD_CODE, u"123");
    // Month entries count from zero, so entry 2 is written as "03"; the year is left at its first
    // entry, 2027.
    Choose(STORE_CARD_CHILD_EXPIRY_MONTH, 2);
    StoreCheckoutRecord r = Fill();
    // The record stores the payment type, not the option's index: option 0 gives 1 here, and
    // option 1 gives 8 further down.
    EXPECT_EQ(U32At(r, 804), 1u);
    EXPECT_EQ(TextAt(r, 808, 6), u"123");
    EXPECT_EQ(TextAt(r, 832, 64), u"Ada Lovelace");
    EXPECT_EQ(TextAt(r, 1268, 64), u"4111111111111111");
    EXPECT_EQ(TextAt(r, 1420, 64), u"03/2027");
    EXPECT_EQ(U32At(r, 820), 0u);
    EXPECT_EQ(U32At(r, 824), 0u);
    // Nothing of the billing address's.
    const u8 *bytes = reinterpret_cast<const u8 *>(&r);
    // Bytes 960 to 1267 belong to the billing form. Both forms write into the same record layout,
    // so neither may touch the other's part.
    for (unsigned i = 960; i < 1268; ++i)
        ASSERT_EQ(bytes[i], 0) << i;

    // Type 8: the issue number, and the start date unless the card has none.
    ChooseOption(1);
    // The issue number is stored as a number, so the leading zero of "07" disappears. Start month
    // entry 4 is written as 5, counted from one, and start year entry 5 as 5, counted from 2000.
    Type(STORE_CARD_CHILD_ISSUE, u"07");
    Choose(STORE_CARD_CHILD_START_MONTH, 4);
    Choose(STORE_CARD_CHILD_START_YEAR, 5);
    Choose(STORE_CARD_CHILD_EXPIRY_YEAR, 20);
    r = Fill();
    EXPECT_EQ(U32At(r, 804), 8u);
    EXPECT_EQ(U32At(r, 820), 7u);
    EXPECT_EQ(U32At(r, 824), 5u);
    EXPECT_EQ(U32At(r, 828), 5u);
    EXPECT_EQ(TextAt(r, 1420, 64), u"03/2047");
    Check(true);
    // With the box ticked both start values become zero although the lists keep their choices; the
    // issue number is unaffected.
    r = Fill();
    EXPECT_EQ(U32At(r, 820), 7u);
    EXPECT_EQ(U32At(r, 824), 0u);
    EXPECT_EQ(U32At(r, 828), 0u);

    // Type 12: the bank fields and no expiry.
    ChooseOption(2);
    Type(STORE_CARD_CHILD_BANK1, u"Bank");
    Type(STORE_CARD_CHILD_BANK2, u"Branch");
    Type(STORE_CARD_CHILD_BANK3, u"12345678");
    r = Fill();
    EXPECT_EQ(U32At(r, 804), 12u);
    // The expiry lists still hold March 2047, but type 12 does not use them, so the field stays
    // empty.
    EXPECT_EQ(TextAt(r, 1420, 64), u"");
    EXPECT_EQ(TextAt(r, 1548, 64), u"Bank");
    EXPECT_EQ(TextAt(r, 1676, 64), u"Branch");
    EXPECT_EQ(TextAt(r, 1804, 10), u"12345678");
}

TEST_F(StoreCard, TheSecretFieldsKeepTheirTextOutOfTheSceneDumpAndTakeOnlyTheirDigits) {
    Answer({{12, -1}});
    // The style must be present on all these fields whichever type is chosen, including those type
    // 12 does not show.
    for (u32 code : {STORE_CARD_CHILD_NUMBER, STORE_CARD_CHILD_CODE, STORE_CARD_CHILD_BANK1, STORE_CARD_CHILD_BANK2,
                     STORE_CARD_CHILD_BANK3})
        EXPECT_TRUE(FrameTestStyles(Child(code), CTL_EDIT_STYLE_SECRET)) << code;
    EXPECT_FALSE(FrameTestStyles(Child(STORE_CARD_CHILD_NAME), CTL_EDIT_STYLE_SECRET));
    // The text holds 20 digits; hyphens and spaces are refused and the field stops at 19. The code
    // likewise keeps "9876" of five digits, and the bank field drops the angle brackets.
    Type(STORE_CARD_CHILD_NUMBER, u"4111-1111 1111 1111 9999");
    Type(STORE_CARD_CHILD_CODE, u"98765");
    Type(STORE_CARD_CHILD_BANK1, u"<Sentinel>Bank");
    EXPECT_EQ(CtlEditGetTextLength(Child(STORE_CARD_CHILD_NUMBER)), 19u);
    EXPECT_EQ(CtlEditGetTextLength(Child(STORE_CARD_CHILD_CODE)), 4u);
    EXPECT_EQ(TextAt(Fill(), 1548, 64), u"SentinelBank");
    // A frame is processed after the typing, so that the dump describes the scene with the new
    // text in place.
    Tick(16);
    const std::string dump = FrameSceneDump();
    // The needles match the text as the fields hold it: "41111" spans the removed hyphen, "9876"
    // is the whole stored code, and "Sentinel" stands without its brackets. Searching for the text
    // as typed could miss a leak.
    for (const char *secret : {"41111", "9876", "Sentinel"})
        EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
}

}  // namespace StoreFormsTest
