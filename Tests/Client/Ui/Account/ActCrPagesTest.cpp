// The account pages: the e-mail page's checks, marks, notifications and record (its passwords
// leave the page with the record); the address page's completeness, country order (against the
// order Tools/content/actpages.py sorts in Python), record in and out; the content page's lists
// and store hint; the account page art's looks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Base/Event/EvtApi.h"
#include "Client/Net/Cli/VcAccount.h"
#include "Client/Net/Cli/VcNet.h"
#include "Client/Net/Cli/VcRequest.h"
#include "Client/Net/Cli/VcTrans.h"
#include "Client/Ui/Account/ActCrAddress.h"
#include "Client/Ui/Account/ActCrEmail.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Account/ActEdContent.h"
#include "Client/Ui/Shared/ShellUiMsg.h"
#include "Client/Ui/UiError.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlListPriv.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/FrameHandlers.h"
#include "Engine/Text/TextCoded.h"
#include "Tests/Client/Ui/Account/ActLoginHost.h"

namespace actpages {

// Runs the account pages as real frames under the login host: typed text, presses and messages go
// in; marks, focus, filled records and notifications to the parent come out. A reaction on the
// parent collects notification ids and opened addresses, and Notes() hands the ids over and
// empties the list, so each check covers the steps since the last one. Child and the helpers look
// codes up under m_page, which a fixture or test must set first. A page sends 6 when the player's
// typing leaves it complete, and 7 when it is incomplete or was filled by a record. The check,
// completeness and art functions are also called directly, without frames.
class ActPageHost : public ActLoginHost {
protected:
    void SetUp() override {
        ActLoginHost::SetUp();
        // The account is shared by the whole process, so features left by an earlier test would
        // change what a page shows.
        VcAuthAccount()->features.clear();
        // The address message is a broadcast: without this subscription the parent would not get
        // it and m_urls would stay empty.
        FrameRegisterMsg(m_parent, UI_MSG_OPEN_URL);
        FrameTestReact() = [this](const FrameMsgHdr *hdr, void *data, void *) {
            if (hdr->frameId != m_parent)
                return 0;
            // The id is tested first because data is a FrameMsgNotify only for this message.
            // Notifications below FRAME_NOTIFY_EX are the framework's own, such as mouse presses,
            // and are left out; the pages' 6 and 7 pass.
            if (hdr->msgId == FRAME_MSG_NOTIFY && static_cast<const FrameMsgNotify *>(data)->notifyId >= FRAME_NOTIFY_EX)
                m_notes.push_back(static_cast<const FrameMsgNotify *>(data)->notifyId);
            if (hdr->msgId == UI_MSG_OPEN_URL)
                m_urls.push_back(static_cast<const UiUrlMsg *>(data)->url);
            return 0;
        };
    }
    void TearDown() override {
        // The reaction holds a pointer to this fixture, so it must go before the fixture does, and
        // before the host's teardown can send further messages.
        FrameTestReact() = nullptr;
        VcAuthAccount()->features.clear();
        ActLoginHost::TearDown();
    }
    FrameId Child(u32 code) const { return FrameGetChild(m_page, code); }
    // What the player typed: the edit's new text and its change notification.
    void Type(u32 code, const char16_t *text) {
        CtlEditSetText(Child(code), text);
        FrameNotify(Child(code), CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
    }
    std::u16string EditText(u32 code) const {
        char16_t text[128] = {};
        CtlEditGetText(Child(code), 128, text);
        return text;
    }
    std::vector<u32> Notes() { return std::exchange(m_notes, {}); }
    // A press on a child, as the frame system reports it to the page (framework notification 5).
    void Pressed(u32 code) {
        FrameMsgMouse press = {};
        FrameMsgNotify note = {Child(code), code, FRAME_NOTIFY_MOUSE, &press, nullptr};
        FrameDispatch(FrameIdGetObject(m_page), FRAME_MSG_NOTIFY, &note, nullptr);
    }

    FrameId m_page = 0;
    std::vector<u32> m_notes;
    std::vector<std::string> m_urls;
};

// ---- the e-mail page -----------------------------------------------------------------------------

TEST(ActCrEmailCheckTest, EachCheckAndItsDependence) {
    // The results stand in the order e-mail, its confirmation, password, its confirmation. A
    // confirmation passes only when its own field does: in the second row the two addresses are
    // equal, but both fail because the address has no dot.
    const struct {
        const char16_t *email, *emailVerify, *password, *passwordVerify;
        std::vector<bool> passed;
    } cases[] = {
        {u"ann@x.org", u"ann@x.org", u"secret7", u"secret7", {true, true, true, true}},
        // The dot after the '@' is required here.
        {u"ann@xorg", u"ann@xorg", u"secret7", u"secret7", {false, false, true, true}},
        {u"annx.org", u"annx.org", u"secret7", u"secret7", {false, false, true, true}},
        // Confirmations differing only in letter case fail.
        {u"ann@x.org", u"Ann@x.org", u"secret7", u"Secret7", {true, false, true, false}},
        // Six characters are too few, seven enough.
        {u"ann@x.org", u"ann@x.org", u"secre6", u"secre6", {true, true, false, false}},
        {u"ann@x.org", u"ann@x.org", u"1234567", u"1234567", {true, true, true, true}},
        {u"", u"", u"", u"", {false, false, false, false}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto &c = cases[i];
        const ActCrEmailChecks checks = ActCrEmailCheck(c.email, c.emailVerify, c.password, c.passwordVerify);
        const std::vector<bool> passed(checks.passed, checks.passed + ACT_CR_EMAIL_CHECKS);
        EXPECT_EQ(passed, c.passed) << i;
        // All() must be true exactly when the four single results are, so it is compared in the
        // failing rows as well.
        EXPECT_EQ(checks.All(), c.passed == std::vector<bool>(4, true)) << i;
    }
}

class ActCrEmailTest : public ActPageHost {
protected:
    void SetUp() override {
        ActPageHost::SetUp();
        m_page = FrameCreate(m_parent, 0, 4, ActCrEmailProc, nullptr, u"Email");
        ASSERT_TRUE(m_page);
    }
    std::vector<u32> Marks() const {
        std::vector<u32> marks;
        // Relies on the four mark images having consecutive child codes in the order of the
        // checks; a code put between them would make this read the wrong child.
        for (u32 i = 0; i < ACT_CR_EMAIL_CHECKS; ++i)
            marks.push_back(CtlImageListGetIndex(Child(ACT_CR_EMAIL_CHILD_EMAIL_IMG + i)));
        return marks;
    }
};

TEST_F(ActCrEmailTest, MarksAndNotificationsFollowTheTyping) {
    const u32 P = ACT_MARK_PASSED, F = ACT_MARK_FAILED;
    EXPECT_EQ(Marks(), (std::vector<u32>{F, F, F, F}));
    // Laid out and drawn with its art strip.
    EXPECT_TRUE(FrameHasClass(m_page, ActPageArtProc));
    // Nothing is checked after this; one layout and one drawn frame have to get through before the
    // typing starts.
    Place(m_page, 262, 120, 500, 480);
    Tick(16);
    Type(ACT_CR_EMAIL_CHILD_EMAIL, u"ann@x.org");
    EXPECT_EQ(Marks(), (std::vector<u32>{P, F, F, F}));
    Type(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"ann@x.org");
    Type(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret7");
    Type(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret7");
    EXPECT_EQ(Marks(), (std::vector<u32>{P, P, P, P}));
    // One notification for each edit and none from creating the page: three edits leave it
    // incomplete (7, 7, 7) and the fourth completes it (6).
    EXPECT_EQ(Notes(), (std::vector<u32>{7, 7, 7, 6}));
    // Changing the address undoes its confirmation too.
    Type(ACT_CR_EMAIL_CHILD_EMAIL, u"ann@x");
    // "ann@x" has no dot after the '@', so the address fails and takes its confirmation with it.
    // The password pair does not depend on it and keeps its marks.
    EXPECT_EQ(Marks(), (std::vector<u32>{F, F, P, P}));
    EXPECT_EQ(Notes(), (std::vector<u32>{7}));
}

TEST_F(ActCrEmailTest, TheRecordTakesThePasswordAndThePageLetsItGo) {
    Type(ACT_CR_EMAIL_CHILD_EMAIL, u"ann@x.org");
    Type(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"ann@x.org");
    Type(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret7");
    Type(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret7");
    Notes();
    ActEmailRecord record;
    // Filling the record with a pattern shows whether the page writes the terminators itself; in a
    // zeroed record a missing one would go unnoticed.
    memset(&record, 0x55, sizeof(record));
    FrameSendMsg(m_page, ACT_MSG_GET_EMAIL_RECORD, &record, nullptr);
    EXPECT_EQ(std::u16string(record.email), u"ann@x.org");
    EXPECT_EQ(std::u16string(record.password), u"secret7");
    // Pins the layout: the password starts 128 bytes into the record, so resizing or moving what
    // stands before it fails here.
    EXPECT_EQ(reinterpret_cast<const u8 *>(&record.password) - reinterpret_cast<const u8 *>(&record), 128);
    // The passwords are gone from the page, which is incomplete again; the address stays.
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_PASSWORD), u"");
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY), u"");
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_EMAIL), u"ann@x.org");
    // Emptying two edits posts a single 7, not one for each.
    EXPECT_EQ(Notes(), (std::vector<u32>{7}));
}

TEST_F(ActCrEmailTest, AnErrorLabelLeadsToItsField) {
    for (u32 i = 0; i < ACT_CR_EMAIL_CHECKS; ++i) {
        Pressed(ACT_CR_EMAIL_CHILD_EMAIL_ERROR + i);
        // Labels are numbered one apart but fields two apart: the last label, EMAIL_ERROR + 3,
        // leads to the child EMAIL + 6.
        EXPECT_EQ(FrameGetFocus(), Child(ACT_CR_EMAIL_CHILD_EMAIL + 2 * i)) << i;
    }
}

// The page in the account-creation wizard: a request takes the passwords, and after a refusal the
// wizard waits for them to be typed again.
TEST_F(ActPageHost, TheCreationWizardAsksForThePasswordsAgainAfterARefusal) {
    // Takes the place of the real post and reports success, so the request counts as sent and no
    // connection is needed.
    VcSetPostProcForTest([](u32, const void *, u32) { return BOOL(TRUE); });
    const FrameId wizard = FrameCreate(m_parent, 0, 1, ActCreateProc, nullptr, nullptr);
    ASSERT_TRUE(wizard);
    // Looks the child up at each use, because the wizard's children come and go: the error box,
    // for one, exists only after the refusal.
    auto child = [&](u32 code) { return FrameGetChild(wizard, code); };
    // Goes the player's way to the e-mail page: Create on the login page, then Next.
    FrameNotify(FrameGetChild(child(ACT_CREATE_CHILD_LOGIN), ACT_LOGIN_CHILD_CREATE), CTL_TEXTBTN_NOTIFY_CLICK,
                nullptr, nullptr);
    FrameNotify(child(ACT_CREATE_CHILD_NEXT), CTL_BTN_NOTIFY_CLICK, nullptr, nullptr);
    m_page = child(ACT_CREATE_CHILD_EMAIL);
    ASSERT_TRUE(m_page && FrameHasClass(m_page, ActCrEmailProc));
    auto typeAll = [&] {
        Type(ACT_CR_EMAIL_CHILD_EMAIL, u"ann@x.org");
        Type(ACT_CR_EMAIL_CHILD_EMAIL_VERIFY, u"ann@x.org");
        Type(ACT_CR_EMAIL_CHILD_PASSWORD, u"secret7");
        Type(ACT_CR_EMAIL_CHILD_PASSWORD_VERIFY, u"secret7");
    };
    typeAll();
    ASSERT_TRUE(FrameIsEnabled(child(ACT_CREATE_CHILD_CREATE)));
    FrameNotify(child(ACT_CREATE_CHILD_CREATE), CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
    // Pressing Create made the wizard fetch the record, and handing over the record empties the
    // password fields.
    EXPECT_EQ(EditText(ACT_CR_EMAIL_CHILD_PASSWORD), u"");
    // The server refuses (code 8); its box acknowledged, the wizard is enabled without Create.
    u8 payload[sizeof(EventMessage) + 4];
    // The answer is an EventMessage head followed directly by its data, here the 4 bytes of the
    // result code. Both are copied in bytewise, since the buffer is a plain byte array.
    const EventMessage head = {VC_MSG_CREATE_ACCOUNT, nullptr, 4};
    const u32 code = 8;
    memcpy(payload, &head, sizeof(head));
    memcpy(payload + sizeof(head), &code, 4);
    const EventHdr hdr = {EVENT_FLAG_LIVE, EVENT_MESSAGE, sizeof(payload), nullptr, nullptr};
    FrameInputEventHandler(&hdr, payload);
    ASSERT_TRUE(child(ACT_CREATE_CHILD_ERROR));
    FrameNotify(child(ACT_CREATE_CHILD_ERROR), UI_ERROR_NOTIFY_OK, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(m_page));
    // The page can be used again, but its passwords are empty and so it is incomplete; typing them
    // once more is what brings Create back.
    EXPECT_FALSE(FrameIsEnabled(child(ACT_CREATE_CHILD_CREATE)));
    typeAll();
    EXPECT_TRUE(FrameIsEnabled(child(ACT_CREATE_CHILD_CREATE)));
    FrameDestroy(wizard);
    // The transactions and the post hook outlive the wizard, so both are cleared here; otherwise
    // later tests would find them.
    VcTransDestroyAll();
    VcSetPostProcForTest(nullptr);
}

// ---- the address page ----------------------------------------------------------------------------

ActAddressRecord Complete() {
    // The record starts zeroed, so fields not set below, the second address line among them, are
    // empty strings.
    ActAddressRecord r = {};
    auto set = [](char16_t *field, const char16_t *text) {
        // One more than the length, so the terminator is copied too. The size of the field is not
        // checked; the text has to fit.
        std::char_traits<char16_t>::copy(field, text, std::char_traits<char16_t>::length(text) + 1);
    };
    set(r.firstName, u"Ann");
    set(r.lastName, u"Lee");
    set(r.address1, u"1 High Street");
    set(r.postalCode, u"AB1 2CD");
    set(r.city, u"Town");
    set(r.country, u"GB");
    return r;
}

TEST(ActCrAddressCompleteTest, EveryFieldButOneLine) {
    EXPECT_TRUE(ActCrAddressIsComplete(Complete()));
    ActAddressRecord onlySecondLine = Complete();
    // Swapping the arrays exchanges their contents: the street moves to the second line and the
    // first becomes empty. One filled line of the two is enough.
    std::swap(onlySecondLine.address1, onlySecondLine.address2);
    EXPECT_TRUE(ActCrAddressIsComplete(onlySecondLine));
    // The first line belongs in this list although either line would do: the second is empty in
    // Complete(), so clearing the first leaves none.
    const std::vector<size_t> required = {offsetof(ActAddressRecord, firstName), offsetof(ActAddressRecord, lastName),
                                          offsetof(ActAddressRecord, address1), offsetof(ActAddressRecord, postalCode),
                                          offsetof(ActAddressRecord, city), offsetof(ActAddressRecord, country)};
    for (const size_t offset : required) {
        ActAddressRecord r = Complete();
        reinterpret_cast<char16_t *>(reinterpret_cast<u8 *>(&r) + offset)[0] = 0;
        EXPECT_FALSE(ActCrAddressIsComplete(r)) << offset;
    }
    ActAddressRecord noCountry = Complete();
    // "__" is the code of the list's entry for no country: the field is not empty, yet the record
    // must count as incomplete.
    std::char_traits<char16_t>::copy(noCountry.country, u"__", 3);
    EXPECT_FALSE(ActCrAddressIsComplete(noCountry));
}

class ActCrAddressTest : public ActPageHost {
protected:
    void SetUp() override {
        ActPageHost::SetUp();
        m_page = FrameCreate(m_parent, 0, 2, ActCrAddressProc, nullptr, u"Address");
        ASSERT_TRUE(m_page);
    }
    FrameId Countries() const { return Child(ACT_CR_ADDRESS_CHILD_COUNTRY); }
    std::u16string SelectedCode() const {
        const u32 selection = CtlDropListGetSelection(Countries());
        // Goes from position to item value to code. The item value identifies the country wherever
        // sorting has put it; the position alone would not.
        return ActCrAddressCountryCode(CtlDropListGetItemValue(Countries(), selection));
    }
    u32 Mark() const { return CtlImageListGetIndex(Child(ACT_CR_ADDRESS_CHILD_ERROR_IMG)); }
    void Write(const ActAddressRecord &record) {
        FrameSendMsg(m_page, ACT_CR_ADDRESS_MSG_SET, const_cast<ActAddressRecord *>(&record), nullptr);
    }
    ActAddressRecord Read() {
        ActAddressRecord record;
        // The pattern makes a terminator the page failed to write show up as extra text.
        memset(&record, 0x55, sizeof(record));
        FrameSendMsg(m_page, ACT_CR_ADDRESS_MSG_GET, &record, nullptr);
        return record;
    }
};

// The list's order by the Python reference: "code<TAB>name" lines.
std::vector<std::pair<std::string, std::string>> ReferenceOrder() {
    std::istringstream in(TestReadFile(std::string(VY_SOURCE_DIR) + "/Tests/Data/Ui/CountryOrder.txt"));
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            rows.emplace_back(line.substr(0, line.find('\t')), line.substr(line.find('\t') + 1));
    return rows;
}

std::u16string Wide(const std::string &ascii) {
    // Widens each byte to one unit, which is right for ASCII text alone; a multi-byte character
    // would come apart.
    return std::u16string(ascii.begin(), ascii.end());
}

TEST_F(ActCrAddressTest, CountriesFollowThePriorityCodesThenTheirNamesCaseFolded) {
    const auto reference = ReferenceOrder();
    std::map<std::u16string, std::u16string> names;
    for (const auto &[code, name] : reference)
        names[Wide(code)] = Wide(name);
    // A language whose string files cover the countries' ids and never appear: every name waits
    // for the test.
    TextSetDownloadProc(CtlTestNoDownload, 1024);
    std::vector<std::u16string> files;
    for (unsigned i = 0; i < 100; ++i)
        files.push_back(TestU16(m_dir.File(("fr" + std::to_string(i)).c_str())));
    // A second loop on purpose: a short string keeps its text inside itself, so a pointer taken
    // while the vector was still growing would dangle once the strings move.
    std::vector<const char16_t *> paths;
    for (const std::u16string &file : files)
        paths.push_back(file.c_str());
    TextSetLanguageFiles(LANGUAGE_FRENCH, u32(paths.size()), paths.data());
    TextSetLanguage(LANGUAGE_FRENCH);
    // The page from SetUp was built under the former language, so it is replaced by one created
    // after the switch, whose names are still outstanding.
    FrameDestroy(m_page);
    m_page = FrameCreate(m_parent, 0, 3, ActCrAddressProc, nullptr, u"Address");
    const FrameId list = Countries();
    const u32 count = CtlDropListGetCount(list);
    ASSERT_EQ(count, reference.size());
    EXPECT_EQ(CtlDropListGetSelection(list), 0u);
    // Every item waits for its name; the names arrive in table order, each sorting what has come.
    std::vector<std::pair<u32, u32>> requests;
    // The pairs of request and value are gathered before any name is delivered, because each
    // arrival sorts the list again and an index would then mean another item.
    for (u32 i = 0; i < count; ++i)
        requests.emplace_back(CtlDropListItemRequest(list, i), CtlDropListGetItemValue(list, i));
    for (const auto &[request, value] : requests)
        Decoded(list, request, names.at(ActCrAddressCountryCode(value)).c_str());
    // Compared by code, position by position, against the reference file.
    for (u32 i = 0; i < count; ++i) {
        const std::u16string code = ActCrAddressCountryCode(CtlDropListGetItemValue(list, i));
        EXPECT_EQ(code, Wide(reference[i].first)) << i;
    }
    // The selection stayed on no country.
    EXPECT_EQ(SelectedCode(), u"__");
}

TEST_F(ActCrAddressTest, AWrittenRecordFillsTheFieldsAndTheCountryCaseFolded) {
    ActAddressRecord record = Complete();
    std::char_traits<char16_t>::copy(record.country, u"gB", 3);
    Write(record);
    // The record said "gB"; the code is matched without regard to case, and the list gives back
    // its own spelling.
    EXPECT_EQ(SelectedCode(), u"GB");
    EXPECT_EQ(EditText(ACT_CR_ADDRESS_CHILD_CITY), u"Town");
    EXPECT_EQ(Mark(), ACT_MARK_PASSED);
    // Complete, but not by the player's hand.
    EXPECT_EQ(Notes(), (std::vector<u32>{7}));
    // A code of no country leaves the selection alone.
    std::char_traits<char16_t>::copy(record.country, u"ZZ", 3);
    Write(record);
    EXPECT_EQ(SelectedCode(), u"GB");

    const ActAddressRecord back = Read();
    EXPECT_EQ(std::u16string(back.firstName), u"Ann");
    EXPECT_EQ(std::u16string(back.address1), u"1 High Street");
    EXPECT_EQ(std::u16string(back.address2), u"");
    EXPECT_EQ(std::u16string(back.postalCode), u"AB1 2CD");
    EXPECT_EQ(std::u16string(back.country), u"GB");
    // Drops what the second write announced, so that the checks below see the typing alone.
    Notes();
    // With the second line empty as well, no address line is left: 7. Filling the second line
    // completes the page again, this time by typing: 6.
    Type(ACT_CR_ADDRESS_CHILD_ADDRESS1, u"");
    EXPECT_EQ(Notes(), (std::vector<u32>{7}));
    Type(ACT_CR_ADDRESS_CHILD_ADDRESS2, u"Flat 2");
    EXPECT_EQ(Notes(), (std::vector<u32>{6}));
    // Choosing no country makes it incomplete.
    CtlDropListSetSelection(Countries(), 0);
    FrameNotify(Countries(), CTL_DROPLIST_NOTIFY_SELECT, nullptr, nullptr);
    EXPECT_EQ(Notes(), (std::vector<u32>{7}));
    EXPECT_EQ(Mark(), ACT_MARK_FAILED);
}

TEST_F(ActCrAddressTest, FieldsWithoutTheirEndAreReadNoFurther) {
    // Every field full to its last unit and no terminator anywhere (ASan watches the reads).
    ActAddressRecord *record = new ActAddressRecord;
    // The fill starts 4 bytes in and covers the rest of the record in 16-bit units, leaving no
    // zero to stop at.
    std::fill_n(reinterpret_cast<char16_t *>(reinterpret_cast<u8 *>(record) + 4), (sizeof(*record) - 4) / 2, u'W');
    Write(*record);
    // A field of N units yields N - 1 characters, the last unit being kept for the terminator.
    EXPECT_EQ(EditText(ACT_CR_ADDRESS_CHILD_FIRST), std::u16string(ACT_ADDRESS_NAME_CHARS - 1, u'W'));
    EXPECT_EQ(EditText(ACT_CR_ADDRESS_CHILD_POSTAL), std::u16string(ACT_ADDRESS_POSTAL_CHARS - 1, u'W'));
    // Freed before the page is read back, so the page must hold copies and not pointers into the
    // record.
    delete record;
    // What comes back ends inside every field.
    const ActAddressRecord back = Read();
    EXPECT_EQ(back.lastName[ACT_ADDRESS_NAME_CHARS - 1], 0);
    EXPECT_EQ(back.postalCode[ACT_ADDRESS_POSTAL_CHARS - 1], 0);
    // A country field full of W names no country, so the selection stays where creation put it.
    EXPECT_EQ(std::u16string(back.country), u"__");
}

TEST_F(ActCrAddressTest, TheErrorLabelLeadsToTheFirstMissingField) {
    ActAddressRecord record = Complete();
    // City is the one field missing and not the first on the page, so focus on it shows that the
    // label searches for the gap.
    record.city[0] = 0;
    Write(record);
    Pressed(ACT_CR_ADDRESS_CHILD_ERROR);
    EXPECT_EQ(FrameGetFocus(), Child(ACT_CR_ADDRESS_CHILD_CITY));
}

// ---- the content page ----------------------------------------------------------------------------

class ActEdContentTest : public ActPageHost {
protected:
    FrameId Open(std::vector<VcFeature> features) {
        // The features have to be in place before FrameCreate, since the page fills its lists from
        // the account while it is being created.
        VcAuthAccount()->features = std::move(features);
        m_page = FrameCreate(m_parent, 0, 24, ActEdContentProc, nullptr, u"Content");
        return m_page;
    }
    std::vector<std::u16string> Items(u32 listCode) const {
        std::vector<std::u16string> texts;
        const FrameId list = Child(listCode);
        // Item codes count up from 0, and the first code without a frame, id 0, ends the walk.
        for (u32 code = 0; const FrameId item = CtlFrameListGetItemFrameId(list, code); ++code) {
            TArray<char16_t> text;
            CtlTextGetCodedText(item, &text);
            texts.push_back(text.Ptr());
        }
        return texts;
    }
    std::u16string StoreText() const {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(Child(ACT_ED_CONTENT_CHILD_STORE), &text);
        return text.Count() ? text.Ptr() : u"";
    }
};

TEST_F(ActEdContentTest, FeaturesWithCountsUseTheCountText) {
    // Feature 2 is counted in units, feature 1 is not, feature 7 has no text.
    ASSERT_TRUE(Open({{1, 1}, {2, 3}, {7, 2}}));
    ASSERT_TRUE(ActEdContentFeatureShowsCount(2));
    ASSERT_FALSE(ActEdContentFeatureShowsCount(1));
    // Feature 1 gives its plain text, feature 2 the count text around the number 3 and its own
    // text, and feature 7 no row. Coded strings are compared, so no language file is needed.
    EXPECT_EQ(Items(ACT_ED_CONTENT_CHILD_LIST_MINOR),
              (std::vector<std::u16string>{
                  TextEncodeId(2073),
                  TextEncode(ACT_ED_CONTENT_TEXT_FEATURE_COUNT, TEXT_PARAM_NUM_1, 3, TEXT_PARAM_CODED_1,
                             TextEncodeId(2074), 0)}));
    // Every campaign row shows, each in text 10.
    const auto major = Items(ACT_ED_CONTENT_CHILD_LIST_MAJOR);
    ASSERT_EQ(major.size(), 7u);
    // The arguments after the text id are pairs of parameter kind and value, and the 0 ends the
    // list; without it the call would read on past its arguments.
    EXPECT_EQ(major[0], TextEncode(10, TEXT_PARAM_CODED_1, TextEncodeId(91), 0));
    EXPECT_EQ(major[6], TextEncode(10, TEXT_PARAM_CODED_1, TextEncodeId(56055), 0));
}

TEST_F(ActEdContentTest, NoFeaturesShowText124) {
    ASSERT_TRUE(Open({}));
    EXPECT_EQ(Items(ACT_ED_CONTENT_CHILD_LIST_MINOR), (std::vector<std::u16string>{TextEncodeId(124)}));
}

TEST_F(ActEdContentTest, TheStoreHintByFeatures68And70) {
    const struct {
        std::vector<VcFeature> features;
        u32 text;
    } cases[] = {
        {{{68, 1}, {70, 1}}, ACT_ED_CONTENT_TEXT_STORE_68},
        {{{70, 1}}, ACT_ED_CONTENT_TEXT_STORE_70},
        {{}, ACT_ED_CONTENT_TEXT_STORE},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(Open(c.features));
        EXPECT_EQ(StoreText(), TextEncodeId(c.text)) << c.text;
        // Open overwrites m_page and uses the same child code each time, so the old page has to go
        // before the next one is created.
        FrameDestroy(m_page);
    }
}

TEST_F(ActEdContentTest, TheStoreLinkOpensTheStoresAddress) {
    ASSERT_TRUE(Open({}));
    // The data argument carries the number 1 in the shape of a pointer, not an address to read
    // from.
    FrameNotify(Child(ACT_ED_CONTENT_CHILD_STORE), CTL_TEXTML_NOTIFY_ANCHOR_CLICK, reinterpret_cast<void *>(uintptr_t(1)),
                nullptr);
    ASSERT_EQ(m_urls.size(), 1u);
    EXPECT_FALSE(m_urls[0].empty());
}

// ---- the account page art ------------------------------------------------------------------------

TEST(ActPageArtTest, ArtAndTintByParameter) {
    // Parameters 0, 4 and 8 share one art and 1, 5 and 9 the other; a step of four changes the
    // tint. 4 and 5 are tinted alike, but 8 and 9 each have their own hue and saturation.
    const struct {
        u32 parameter, art;
        float hue, saturation;
    } cases[] = {
        {0, 191398, 0, 1},     {4, 191398, -3, 1},    {8, 191398, -1.6f, 0.46f},
        {1, 191400, 0, 1},     {5, 191400, -3, 1},    {9, 191400, -2.5f, 1},
    };
    for (const auto &c : cases) {
        const ActPageArtLook look = ActPageArtGetLook(c.parameter);
        EXPECT_EQ(look.art, c.art) << c.parameter;
        // An exact comparison of floats, which holds as long as the look returns these constants
        // as they are and does not compute them.
        EXPECT_EQ(look.hue, c.hue) << c.parameter;
        EXPECT_EQ(look.saturation, c.saturation) << c.parameter;
    }
}

}  // namespace actpages
