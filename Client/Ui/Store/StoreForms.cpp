// The checkout page's billing-address form and payment form: their fields, which of them are
// shown, when they are complete, the payment options of the shop's subtotal answer, and what they
// write into the checkout record.
#include "Client/Ui/Store/StoreForms.h"

#include <string.h>

#include <algorithm>

#include "Base/File/File.h"
#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Where the forms write in the checkout record (bytes; texts UTF-16 with their units).
struct Field {
    // offset is in bytes and units counts UTF-16 units with the terminating zero, so a slot takes
    // 2 * units bytes. The slots adjoin: the street at 960 with 64 units ends at 1088, where the
    // city begins.
    unsigned offset, units;
};
// These four are 32-bit numbers, not texts. The issue at 820, the start month at 824 and the start
// year at 828 follow each other, and the name begins right after them at 832.
constexpr unsigned kRecordCardType = 804, kRecordIssue = 820, kRecordStartMonth = 824, kRecordStartYear = 828;
constexpr Field kRecordCode = {808, 6}, kRecordName = {832, 64}, kRecordStreet = {960, 64},
                kRecordCity = {1088, 28}, kRecordState = {1144, 3}, kRecordStateName = {1150, 28},
                kRecordCountry = {1206, 3}, kRecordProvince = {1212, 28}, kRecordNumber = {1268, 64},
                kRecordPostal = {1396, 12}, kRecordExpiry = {1420, 64}, kRecordBank1 = {1548, 64},
                kRecordBank2 = {1676, 64}, kRecordBank3 = {1804, 10};
static_assert(sizeof(StoreCheckoutRecord) == STORE_CHECKOUT_RECORD_BYTES);
// Ties the last slot to the record's size: 1804 + 2 * 10 = 1824. Moving or widening a slot means
// shifting all that follow it.
static_assert(kRecordBank3.offset + 2 * kRecordBank3.units == STORE_CHECKOUT_RECORD_BYTES);

constexpr u32 kEditStyles = 0x300;
constexpr u32 kListStyles = 0x1300;
constexpr u32 kHeadingStyle = 7;
constexpr u32 kRightAligned = 0x8000;

// Carries a small number in a pointer-sized message argument. The number is not an address and
// must never be dereferenced.
void *Word(u32 value) {
    return reinterpret_cast<void *>(uintptr_t(value));
}

// Sent at each check and not just when the state changes, so the receiver must accept the same
// value repeatedly.
void NotifyComplete(FrameId form, bool complete) {
    FrameNotify(form, STORE_FORM_NOTIFY_COMPLETE, Word(complete ? 1 : 0), nullptr);
}

// ---- billing form --------------------------------------------------------------------------------

enum : u32 {
    TEXT_LINE1 = 34872,
    TEXT_LINE2 = 1,
    TEXT_CITY = 36095,
    TEXT_STATE_NAME = 40399,
    TEXT_POSTAL = 34887,
    TEXT_BILLING_HEADING = 40461,
    TEXT_COUNTRY = 36097,
    TEXT_STATE = 36096,
};

// Rows from top to bottom, each with its label, up to four fields and a status. A row whose
// children are all hidden disappears with its gap, which is how the state rows come and go with
// the country.
const StoreFormRow kBillingRows[] = {
    {STORE_BILLING_CHILD_HEADING, {STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_BILLING_CHILD_LINE1, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_BILLING_CHILD_LINE2, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_BILLING_CHILD_COUNTRY_LABEL, {STORE_BILLING_CHILD_COUNTRY, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE},
     STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_BILLING_CHILD_PROVINCE, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_BILLING_CHILD_STATE_LABEL, {STORE_BILLING_CHILD_STATE, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE},
     STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_BILLING_CHILD_STATE_NAME, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_BILLING_CHILD_CITY, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_BILLING_CHILD_POSTAL, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
};

// The address form. The chosen country and state live in m_choice; the other values stay in their
// controls and are read when completeness is checked or the record is filled. Each relevant change
// ends in a completeness notice to the parent.
class StoreBillingForm : public StoreAddressForm {
public:
    StoreBillingForm() : StoreAddressForm(kBillingRows, arrsize(kBillingRows)) {}
    void OnCreate(void *data) override;
    void OnNotify(void *data) override;

    // The second address line and the province are optional. The state's name is required just
    // while its field is shown, since otherwise a player outside the US could never complete the
    // form.
    bool Complete() const {
        return !StoreFieldIsEmpty(m_frameId, STORE_BILLING_CHILD_LINE1) &&
               !StoreFieldIsEmpty(m_frameId, STORE_BILLING_CHILD_CITY) &&
               (!m_choice.StateNameShown() || !StoreFieldIsEmpty(m_frameId, STORE_BILLING_CHILD_STATE_NAME)) &&
               m_choice.HasCountry() && !StoreFieldIsEmpty(m_frameId, STORE_BILLING_CHILD_POSTAL);
    }
    void Fill(void *record) const;
};

void StoreBillingForm::OnCreate(void *) {
    const FrameId f = m_frameId;
    // Comes first because ApplyVisibility at the end works through the child codes stored here.
    InitChoice(STORE_BILLING_CHILD_COUNTRY, STORE_BILLING_CHILD_STATE, STORE_BILLING_CHILD_STATE_LABEL,
               STORE_BILLING_CHILD_STATE_NAME);
    const u32 ime = kEditStyles | CTL_EDIT_STYLE_ENABLE_IME;
    StoreFieldEditCreate(f, STORE_BILLING_CHILD_LINE1, ime, 32, TEXT_LINE1);
    StoreFieldEditCreate(f, STORE_BILLING_CHILD_LINE2, ime, 32, TEXT_LINE2);
    StoreFieldEditCreate(f, STORE_BILLING_CHILD_CITY, ime, 28, TEXT_CITY);
    StoreFieldEditCreate(f, STORE_BILLING_CHILD_STATE_NAME, ime, 28, TEXT_STATE_NAME);
    // Starts hidden, and Complete does not ask for it. Fill writes an empty province unless the
    // field has been shown.
    StoreFieldEditCreate(f, STORE_BILLING_CHILD_PROVINCE, ime | FRAME_STYLE_HIDDEN, 28, TEXT_STATE_NAME);
    StoreFieldEditCreate(f, STORE_BILLING_CHILD_POSTAL, kEditStyles, 12, TEXT_POSTAL);
    StoreFieldLabelCreate(f, STORE_BILLING_CHILD_HEADING, 0, TEXT_BILLING_HEADING, kHeadingStyle);
    StoreFieldLabelCreate(f, STORE_BILLING_CHILD_COUNTRY_LABEL, kRightAligned, TEXT_COUNTRY);
    StoreFieldLabelCreate(f, STORE_BILLING_CHILD_STATE_LABEL, kRightAligned, TEXT_STATE);
    if (const FrameId list = StoreFieldListCreate(f, STORE_BILLING_CHILD_COUNTRY, kListStyles)) {
        // The entry for no country is included here, and the sort order puts it first. Selecting
        // entry 0 therefore starts the form without a country, and HasCountry keeps it incomplete.
        StoreCountryListFill(list, true);
        CtlDropListSetSelection(list, 0);
    }
    if (const FrameId list = StoreFieldListCreate(f, STORE_BILLING_CHILD_STATE, kListStyles | FRAME_STYLE_HIDDEN)) {
        StoreStateListFill(list);
        CtlDropListSetSelection(list, 1);
    }
    // Runs after all children exist, because showing or hiding a child that is not there has no
    // effect.
    m_choice.ApplyVisibility();
}

void StoreBillingForm::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    if (notify->notifyId != CTL_DROPLIST_NOTIFY_SELECT && notify->notifyId != CTL_EDIT_NOTIFY_CHANGED)
        return;
    // Holds the chosen index for a drop list's select notice. The edit fields' notices do not use
    // it.
    const u32 index = u32(uintptr_t(notify->notifyData));
    switch (notify->controlId) {
    case STORE_BILLING_CHILD_COUNTRY: m_choice.ChooseCountry(index); break;
    case STORE_BILLING_CHILD_STATE: m_choice.ChooseState(index); break;
    default:
        // The address fields have codes up to the postal code. Children numbered above it do not
        // affect completeness.
        if (notify->controlId > STORE_BILLING_CHILD_POSTAL)
            return;
        break;
    }
    // Checked after the choice is updated, since the chosen state decides whether its name is
    // required.
    NotifyComplete(m_frameId, Complete());
}

// Each address slot is written on every call, with an empty text for a field that is not shown, so
// nothing of an earlier address stays behind in a reused record.
void StoreBillingForm::Fill(void *record) const {
    const FrameId f = m_frameId;
    // line2 holds the field's limit of 32 characters and the terminating zero.
    char16_t street[kRecordStreet.units], line2[33];
    StoreFieldGetText(f, STORE_BILLING_CHILD_LINE1, street, kRecordStreet.units);
    StoreFieldGetText(f, STORE_BILLING_CHILD_LINE2, line2, arrsize(line2));
    if (line2[0]) {
        const unsigned n = StrLen(street);
        // Both lines share one slot, parted by a newline. With a first line of 4 characters the
        // newline goes to unit 4 and the second line to unit 5, with 59 units left. The test makes
        // sure there is room for the newline and a terminating zero.
        if (n + 1 < kRecordStreet.units) {
            street[n] = u'\n';
            StrCopy(street + n + 1, line2, kRecordStreet.units - n - 1);
        }
    }
    StoreRecordPutText(record, kRecordStreet.offset, kRecordStreet.units, street);
    StoreFieldPut(f, STORE_BILLING_CHILD_CITY, record, kRecordCity.offset, kRecordCity.units);
    // The code that stands for no country is internal to the list and is replaced by an empty text
    // in the record.
    StoreRecordPutText(record, kRecordCountry.offset, kRecordCountry.units, m_choice.HasCountry() ? m_choice.country : u"");
    if (FrameIsShown(FrameGetChild(f, STORE_BILLING_CHILD_PROVINCE)))
        StoreFieldPut(f, STORE_BILLING_CHILD_PROVINCE, record, kRecordProvince.offset, kRecordProvince.units);
    else
        StoreRecordPutText(record, kRecordProvince.offset, kRecordProvince.units, u"");
    // Outside the US this is the catch-all code, while the name slot below stays empty.
    StoreRecordPutText(record, kRecordState.offset, kRecordState.units, m_choice.StateCode());
    if (m_choice.StateNameShown())
        StoreFieldPut(f, STORE_BILLING_CHILD_STATE_NAME, record, kRecordStateName.offset, kRecordStateName.units);
    else
        StoreRecordPutText(record, kRecordStateName.offset, kRecordStateName.units, u"");
    StoreFieldPut(f, STORE_BILLING_CHILD_POSTAL, record, kRecordPostal.offset, kRecordPostal.units);
}

// ---- payment form --------------------------------------------------------------------------------

enum : u32 {
    TEXT_CARD_NAME = 34879,
    TEXT_CARD_NUMBER = 34882,
    TEXT_CARD_CODE = 34884,
    TEXT_BANK1 = 43664,
    TEXT_BANK2 = 43663,
    TEXT_BANK3 = 43662,
    TEXT_ISSUE = 43665,
    TEXT_CARD_HEADING = 40462,
    TEXT_EXPIRY = 34886,
    TEXT_NOTICE_NONE = 1,
    TEXT_START = 43666,
    TEXT_YEAR = 8,
    TEXT_NO_START = 44249,
    TEXT_NOTICE = 36099,
    TEXT_OPTION_IN_USE = 34866,
};
// Indexed by payment type, so the order must follow the type numbers and a new type needs an entry
// here.
constexpr u32 kOptionNames[STORE_CARD_TYPES] = {100298, 34854, 34855, 34856, 34857, 34858, 34859,
                                                 34860,  34861, 34862, 34863, 34864, 34865, 34866};
constexpr u32 kArtLogos = 200550, kArtPicture = 296977;
// The expiry list starts with the current year and holds 21 entries: made in 2020, it runs from
// 2020 to 2040.
constexpr unsigned kExpiryYears = 21, kStartYearFirst = 2000;
// An option with this value is offered under its plain name. Another value gets the wrapped name
// and makes BuildOptions select the option.
constexpr i32 kOrdinary = -1;
// Subtotal answer: the option count and the option types and values.
constexpr unsigned kAnswerOptionCount = 36, kAnswerTypes = 40, kAnswerValues = 104;

// The fields each type shows, and those Reset shows.
constexpr u32 Bit(u32 code) {
    // One bit for each child code, so codes used with it must be below 32.
    return 1u << code;
}
constexpr u32 kCardFields = Bit(STORE_CARD_CHILD_NAME) | Bit(STORE_CARD_CHILD_NUMBER) | Bit(STORE_CARD_CHILD_CODE) |
                            Bit(STORE_CARD_CHILD_EXPIRY_LABEL) | Bit(STORE_CARD_CHILD_EXPIRY_MONTH) |
                            Bit(STORE_CARD_CHILD_EXPIRY_YEAR);
constexpr u32 kStartFields = Bit(STORE_CARD_CHILD_ISSUE) | Bit(STORE_CARD_CHILD_START_LABEL) |
                             Bit(STORE_CARD_CHILD_START_MONTH) | Bit(STORE_CARD_CHILD_START_YEAR);
// The bank type shares the name, number and code fields with the cards but has no expiry date.
constexpr u32 kBankFields = Bit(STORE_CARD_CHILD_NAME) | Bit(STORE_CARD_CHILD_NUMBER) | Bit(STORE_CARD_CHILD_CODE) |
                            Bit(STORE_CARD_CHILD_BANK1) | Bit(STORE_CARD_CHILD_BANK2) | Bit(STORE_CARD_CHILD_BANK3);
// Every child the option's type shows or hides.
constexpr u32 kManaged = kCardFields | kStartFields | kBankFields | Bit(STORE_CARD_CHILD_NO_START) |
                         Bit(STORE_CARD_CHILD_PICTURE) | Bit(STORE_CARD_CHILD_NOTICE);

// Gives the set of children to show for a type. A type without a case gives 0, which hides every
// managed field. STORE_CARD_START_DATE differs from STORE_CARD_WITH_START by the box for having no
// start date and by the picture.
u32 FieldsOf(u32 type) {
    switch (type) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 10: case 11: return kCardFields;
    case STORE_CARD_START_DATE:
        return kCardFields | kStartFields | Bit(STORE_CARD_CHILD_NO_START) | Bit(STORE_CARD_CHILD_PICTURE);
    case STORE_CARD_WITH_START: return kCardFields | kStartFields;
    case STORE_CARD_BANK: return kBankFields;
    case STORE_CARD_NOTICE: return Bit(STORE_CARD_CHILD_NOTICE);
    default: return 0;
    }
}

// Rows for all types together; the type's visible fields decide which remain. The option list
// shares its row with the picture and takes the full width when the picture is hidden.
const StoreFormRow kCardRows[] = {
    {STORE_CARD_CHILD_HEADING, {STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_CARD_CHILD_NOTICE, {STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_NAME, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_OPTIONS, STORE_CARD_CHILD_PICTURE, STORE_ROW_NONE, STORE_ROW_NONE},
     STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_NUMBER, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_CODE, STORE_CARD_CHILD_LOGOS, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_CARD_CHILD_EXPIRY_LABEL, {STORE_CARD_CHILD_EXPIRY_MONTH, STORE_CARD_CHILD_EXPIRY_YEAR, STORE_ROW_NONE,
                                     STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_BANK1, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_BANK3, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_BANK2, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_CARD_CHILD_START_LABEL, {STORE_CARD_CHILD_START_MONTH, STORE_CARD_CHILD_START_YEAR,
                                    STORE_CARD_CHILD_NO_START, STORE_ROW_NONE}, STORE_ROW_NONE},
    {STORE_ROW_NONE, {STORE_CARD_CHILD_ISSUE, STORE_ROW_NONE, STORE_ROW_NONE, STORE_ROW_NONE}, STORE_ROW_NONE},
};

// One payment option as the subtotal answer gave it. For a notice the value is the number shown in
// its text.
struct CardData {
    u32 cardType;
    i32 value;
};

// The payment form. BuildOptions stores the offered options in m_cardData and lists them; the
// chosen entry leads back to its option, whose type decides the visible fields, the completeness
// rules and the slots that Fill writes. Reset empties the list, so that the next answer can build
// it again.
class StoreCardForm : public StoreRowForm {
public:
    StoreCardForm() : StoreRowForm(kCardRows, arrsize(kCardRows)) {}
    void OnCreate(void *data) override;
    void OnNotify(void *data) override;

    static bool ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer);

    FrameId Child(u32 code) const { return FrameGetChild(m_frameId, code); }
    void Reset();
    void BuildOptions(const u8 *answer);
    // The option of the list's chosen entry; STORE_CARD_OPTIONS for none.
    u32 ChosenOption() const;
    // With no entry chosen the option equals the array's size, so the bound is tested before the
    // array is read.
    u32 ChosenType() const {
        const u32 option = ChosenOption();
        return option < STORE_CARD_OPTIONS ? m_cardData[option].cardType : STORE_CARD_INVALID;
    }
    void ShowFields(u32 shown);
    void ShowNotice(u32 option);
    // The fields of the option's type shown; focus moves to its first field when asked.
    void Apply(u32 option, bool focus);
    bool Complete() const;
    void CheckComplete() const { NotifyComplete(m_frameId, Complete()); }
    void Fill(void *record) const;
    u32 Index(u32 list) const { return CtlDropListGetSelection(Child(list)); }
    // The year comes from the entry's index and not from its text: with a first year of 2020,
    // entry 3 is 2023. The clamp keeps a missing selection from producing a wild sum.
    u32 ExpiryYear() const { return m_expiryFirst + std::min(Index(STORE_CARD_CHILD_EXPIRY_YEAR), kExpiryYears); }
    u32 StartYear() const { return kStartYearFirst + std::min(Index(STORE_CARD_CHILD_START_YEAR), m_startYears); }

    CardData m_cardData[STORE_CARD_OPTIONS] = {};
    // The first year of each year list, as they were made: entries are years by their index.
    u32 m_expiryFirst = 0;
    // The number of entries in the start year list, at least 1. StartYear uses it as its clamp.
    u32 m_startYears = 1;
};

// Entry 0 is January, so code that reads the selected index adds 1 to get the month.
void AddMonths(FrameId list) {
    for (unsigned month = 1; month <= 12; ++month)
        CtlDropListAddItem(list, ConstTimeGetMonthText(month, TRUE), month);
}

// Entries are added in rising order without gaps. ExpiryYear and StartYear depend on that, as they
// compute first + index.
void AddYears(FrameId list, u32 first, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        // Enough for the ten digits of the largest u32 and the terminating zero.
        char16_t number[12];
        StrPrintf(number, arrsize(number), u"%u", first + i);
        CtlDropListAddItem(list, TextEncode(TEXT_YEAR, TEXT_PARAM_LITERAL_1, number, 0), first + i);
    }
}

FrameId Picture(FrameId parent, u32 code, u32 styles, u32 art, Coord2f uv, Coord2f size) {
    // The art lives in the archive; without one the picture stays empty.
    HGrMaterial material = FileHasDefaultArchive() ? StoreMaterialFromArt(art, FALSE) : nullptr;
    CtlImgImage image = {material, uv, {0, 0}, size};
    const FrameId frame = FrameCreate(parent, styles, code, CtlImgProc, material ? &image : nullptr, nullptr);
    // The handle is closed and the image on the stack ends with this function, so the control
    // cannot rely on either after FrameCreate has returned.
    HandleCloseSafe(material);
    return frame;
}

void StoreCardForm::OnCreate(void *) {
    const FrameId f = m_frameId;
    const u32 numeric = kEditStyles | CTL_EDIT_STYLE_NUMERIC;
    // The card or account number, its code and the bank fields are kept as secrets.
    const u32 secret = CTL_EDIT_STYLE_SECRET;
    StoreFieldEditCreate(f, STORE_CARD_CHILD_NAME, kEditStyles | CTL_EDIT_STYLE_ENABLE_IME, 64, TEXT_CARD_NAME);
    StoreFieldEditCreate(f, STORE_CARD_CHILD_NUMBER, numeric | secret, 19, TEXT_CARD_NUMBER);
    StoreFieldEditCreate(f, STORE_CARD_CHILD_CODE, numeric | secret, 4, TEXT_CARD_CODE);
    StoreFieldEditCreate(f, STORE_CARD_CHILD_BANK1, kEditStyles | secret, 64, TEXT_BANK1);
    StoreFieldEditCreate(f, STORE_CARD_CHILD_BANK2, kEditStyles | secret, 64, TEXT_BANK2);
    StoreFieldEditCreate(f, STORE_CARD_CHILD_BANK3, numeric | secret, 8, TEXT_BANK3);
    StoreFieldEditCreate(f, STORE_CARD_CHILD_ISSUE, numeric, 32, TEXT_ISSUE);
    StoreFieldLabelCreate(f, STORE_CARD_CHILD_HEADING, 0, TEXT_CARD_HEADING, kHeadingStyle);
    StoreFieldLabelCreate(f, STORE_CARD_CHILD_EXPIRY_LABEL, kRightAligned, TEXT_EXPIRY);
    StoreFieldLabelCreate(f, STORE_CARD_CHILD_NOTICE, 0, TEXT_NOTICE_NONE);
    StoreFieldLabelCreate(f, STORE_CARD_CHILD_START_LABEL, kRightAligned, TEXT_START);
    // The date is read once. Both year lists and the year computations use this reading, so the
    // entries keep their meaning if the year turns while the form is open.
    const StoreDate today = StoreToday();
    m_expiryFirst = today.year;
    // In 2020 this gives 21 entries, 2000 to 2020. A clock set before 2000 would make the
    // difference negative, so the list then has one entry.
    m_startYears = today.year >= kStartYearFirst ? today.year - kStartYearFirst + 1 : 1;
    if (const FrameId list = StoreFieldListCreate(f, STORE_CARD_CHILD_EXPIRY_MONTH, kListStyles))
        AddMonths(list);
    if (const FrameId list = StoreFieldListCreate(f, STORE_CARD_CHILD_EXPIRY_YEAR, kListStyles))
        AddYears(list, m_expiryFirst, kExpiryYears);
    if (const FrameId list = StoreFieldListCreate(f, STORE_CARD_CHILD_START_MONTH, kListStyles | FRAME_STYLE_HIDDEN))
        AddMonths(list);
    if (const FrameId list = StoreFieldListCreate(f, STORE_CARD_CHILD_START_YEAR, kListStyles | FRAME_STYLE_HIDDEN))
        AddYears(list, kStartYearFirst, m_startYears);
    FrameCreate(f, 0x8301, STORE_CARD_CHILD_NO_START, UiCtlBtnProc, const_cast<char16_t *>(TextEncodeId(TEXT_NO_START)),
                nullptr);
    Picture(f, STORE_CARD_CHILD_LOGOS, 0x300, kArtLogos, {1, 1}, {128, 32});
    Picture(f, STORE_CARD_CHILD_PICTURE, 0x301, kArtPicture, {0.75f, 0.453125f}, {48, 29});
    StoreFieldListCreate(f, STORE_CARD_CHILD_OPTIONS, 0x1302);
    // Comes last because it works on the children created above. The option list remains empty
    // until an answer arrives.
    Reset();
}

u32 StoreCardForm::ChosenOption() const {
    const FrameId list = Child(STORE_CARD_CHILD_OPTIONS);
    const u32 index = list ? CtlDropListGetSelection(list) : CTL_DROPLIST_INDEX_NULL;
    // Tests for no selection and for an index past the end, which an emptied list may still
    // report.
    if (index == CTL_DROPLIST_INDEX_NULL || index >= CtlDropListGetCount(list))
        return STORE_CARD_OPTIONS;
    // The item value is the option's index in m_cardData, which can differ from the list index
    // because some options are not listed.
    return std::min<u32>(CtlDropListGetItemValue(list, index), STORE_CARD_OPTIONS);
}

// Touches the managed children alone: the heading, the logos and the option list keep their
// visibility. A managed field missing from the set is hidden, so switching from a card to a bank
// account removes the expiry date.
void StoreCardForm::ShowFields(u32 shown) {
    for (u32 code = 0; code <= STORE_CARD_CHILD_OPTIONS; ++code)
        if (kManaged & Bit(code))
            StoreFieldShow(m_frameId, code, shown & Bit(code));
}

void StoreCardForm::ShowNotice(u32 option) {
    const FrameId notice = Child(STORE_CARD_CHILD_NOTICE);
    if (!notice)
        return;
    const bool shown = option < STORE_CARD_OPTIONS && m_cardData[option].cardType == STORE_CARD_NOTICE;
    if (shown) {
        char16_t number[12];
        // Room for the longest signed value, -2147483648, with its terminating zero.
        StrPrintf(number, arrsize(number), u"%d", m_cardData[option].value);
        CtlTextSetCodedText(notice, TextEncode(TEXT_NOTICE, TEXT_PARAM_LITERAL_1, number, 0));
    }
    FrameShow(notice, shown);
}

void StoreCardForm::Reset() {
    const FrameId f = m_frameId;
    // BuildOptions refuses to work on a list that has entries, so clearing it here is what lets a
    // new answer in.
    if (const FrameId list = Child(STORE_CARD_CHILD_OPTIONS))
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // The payment numbers and codes are wiped. The holder's name is not in the list and survives
    // the reset.
    for (u32 code : {STORE_CARD_CHILD_NUMBER, STORE_CARD_CHILD_CODE, STORE_CARD_CHILD_BANK3, STORE_CARD_CHILD_BANK2,
                     STORE_CARD_CHILD_BANK1, STORE_CARD_CHILD_ISSUE})
        if (const FrameId edit = Child(code))
            CtlEditSetText(edit, u"");
    // The date lists must keep consecutive child codes with no other kind of control between them;
    // OnNotify depends on the same range.
    for (u32 code = STORE_CARD_CHILD_EXPIRY_MONTH; code <= STORE_CARD_CHILD_START_YEAR; ++code)
        if (const FrameId list = Child(code))
            CtlDropListSetSelection(list, 0);
    ShowFields(kCardFields);
    ShowNotice(0);
    FrameInvalidateSize(f);
}

void StoreCardForm::Apply(u32 option, bool focus) {
    const u32 type = option < STORE_CARD_OPTIONS ? m_cardData[option].cardType : STORE_CARD_INVALID;
    // The notice is left out because ShowNotice sets its text and its visibility together.
    ShowFields(FieldsOf(type) & ~Bit(STORE_CARD_CHILD_NOTICE));
    ShowNotice(option);
    if (focus)
        if (const FrameId field = Child(type == STORE_CARD_NOTICE ? STORE_CARD_CHILD_NAME : STORE_CARD_CHILD_NUMBER))
            FrameSetFocus(field);
    // A change of type changes what is required, so completeness is reported even though no field
    // was edited.
    CheckComplete();
    FrameInvalidateSize(m_frameId);
}

void StoreCardForm::BuildOptions(const u8 *answer) {
    const FrameId list = Child(STORE_CARD_CHILD_OPTIONS);
    // A list that has entries is kept, so a repeated answer does not undo the player's choice.
    // Reset must come before different options can be taken over.
    if (!list || !answer || CtlDropListGetCount(list))
        return;
    FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    // Capped to the array's size, whatever count the answer gives. The types start at byte 40 and
    // the values at 104, which leaves room for 16 types of 4 bytes.
    const u32 count = std::min<u32>(LoadU32Le(answer + kAnswerOptionCount), STORE_CARD_OPTIONS);
    // The array's size stands for no preselected option.
    u32 applied = STORE_CARD_OPTIONS;
    for (u32 i = 0; i < count; ++i) {
        const u32 type = LoadU32Le(answer + kAnswerTypes + 4 * i);
        const i32 value = i32(LoadU32Le(answer + kAnswerValues + 4 * i));
        // Stored even if the option is then skipped, so that an index in m_cardData equals the
        // position in the answer.
        m_cardData[i] = {type, value};
        if (type == STORE_CARD_INVALID || type >= STORE_CARD_TYPES) {
            LogMsg(LOG_TYPE_ERROR, "Store: payment option %u of type %u skipped", i, type);
            continue;
        }
        // Two kinds of card the form cannot take are never offered.
        if (type == 3 || type == 5)
            continue;
        const char16_t *name = TextEncodeId(kOptionNames[type]);
        // The answer's index goes in as the item value. With types 1, 3, 2 the list gets two
        // entries with values 0 and 2, and choosing the second leads to option 2.
        CtlDropListAddItem(list, value == kOrdinary ? name : TextEncode(TEXT_OPTION_IN_USE, TEXT_PARAM_CODED_1, name, 0), i);
        // The entry just added is selected. If several options carry such a value, the last of
        // them wins.
        if (value != kOrdinary) {
            CtlDropListSetSelection(list, CtlDropListGetCount(list) - 1);
            applied = i;
        }
    }
    // Clears the slots beyond the count, so no option of an earlier, longer answer is left over.
    for (u32 i = count; i < STORE_CARD_OPTIONS; ++i)
        m_cardData[i] = {};
    if (applied < STORE_CARD_OPTIONS) {
        Apply(applied, true);
    } else if (CtlDropListGetCount(list)) {
        // The fields follow the first entry without taking the focus: a bank account or a notice
        // as the first offer must not leave the card fields of the reset asked for.
        CtlDropListSetSelection(list, 0);
        Apply(ChosenOption(), false);
    } else {
        // With nothing to choose the type is invalid, and this reports the form as incomplete.
        CheckComplete();
    }
    FrameEnable(list, true);
}

bool StoreCardForm::Complete() const {
    const u32 type = ChosenType();
    if (type == STORE_CARD_INVALID)
        return false;
    // A notice has no fields to fill in, so choosing it is enough.
    if (type == STORE_CARD_NOTICE)
        return true;
    // Types 4 and 5 need a code of four digits and the other types three. This is a minimum; the
    // field itself takes up to four.
    const u32 codeDigits = (type == 4 || type == 5) ? 4 : 3;
    if (StoreFieldIsEmpty(m_frameId, STORE_CARD_CHILD_NAME) || StoreFieldIsEmpty(m_frameId, STORE_CARD_CHILD_NUMBER) ||
        StoreFieldLength(m_frameId, STORE_CARD_CHILD_CODE) < codeDigits)
        return false;
    if (type == STORE_CARD_START_DATE || type == STORE_CARD_WITH_START) {
        if (!CtlBtnGetCheck(Child(STORE_CARD_CHILD_NO_START))) {
            const u32 expiryYear = ExpiryYear(), startYear = StartYear();
            // The start must lie before the expiry by at least a month: with both years 2021, May
            // to June passes and June to June does not. Both month lists begin with January, so
            // their indexes compare directly.
            if (expiryYear < startYear ||
                (expiryYear == startYear && Index(STORE_CARD_CHILD_START_MONTH) >= Index(STORE_CARD_CHILD_EXPIRY_MONTH)))
                return false;
        }
    }
    // The bank type needs all three of its own fields in addition to the name, number and code
    // tested above.
    if (type == STORE_CARD_BANK)
        for (u32 code : {STORE_CARD_CHILD_BANK1, STORE_CARD_CHILD_BANK2, STORE_CARD_CHILD_BANK3})
            if (StoreFieldIsEmpty(m_frameId, code))
                return false;
    return true;
}

void StoreCardForm::Fill(void *record) const {
    const u32 cardIndex = ChosenOption();
    // An entry must be chosen before the form is asked to fill a record, as the type is read from
    // its option.
    ASSERT(cardIndex < arrsize(m_cardData) && "cardIndex < arrsize(m_cardData)");
    const FrameId f = m_frameId;
    const u32 type = m_cardData[cardIndex].cardType;
    StoreRecordPutU32(record, kRecordCardType, type);
    StoreFieldPut(f, STORE_CARD_CHILD_NUMBER, record, kRecordNumber.offset, kRecordNumber.units);
    StoreFieldPut(f, STORE_CARD_CHILD_CODE, record, kRecordCode.offset, kRecordCode.units);
    // A bank account has no expiry date, so that slot keeps what the record held.
    if (type != STORE_CARD_BANK) {
        // The year by its entry: the list's texts arrive decoded later.
        char16_t expiry[16];
        // Entry 2 and the year 2023 give 03/2023. The cap of 11 keeps the month within 12.
        StrPrintf(expiry, arrsize(expiry), u"%02u/%u", std::min(Index(STORE_CARD_CHILD_EXPIRY_MONTH), 11u) + 1,
                  ExpiryYear());
        StoreRecordPutText(record, kRecordExpiry.offset, kRecordExpiry.units, expiry);
    }
    StoreFieldPut(f, STORE_CARD_CHILD_NAME, record, kRecordName.offset, kRecordName.units);
    if (type == STORE_CARD_START_DATE || type == STORE_CARD_WITH_START) {
        char16_t issue[32];
        StoreFieldGetText(f, STORE_CARD_CHILD_ISSUE, issue, arrsize(issue));
        // The issue goes into the record as a number, unlike the other edit fields, which are
        // copied as text.
        StoreRecordPutU32(record, kRecordIssue, StrToUnsigned(issue, nullptr, 10));
        if (type == STORE_CARD_START_DATE && CtlBtnGetCheck(Child(STORE_CARD_CHILD_NO_START))) {
            // With the box ticked, month 0 and year 0 stand for no start date. Returning here
            // skips nothing else, as the bank part below is for another type.
            StoreRecordPutU32(record, kRecordStartMonth, 0);
            StoreRecordPutU32(record, kRecordStartYear, 0);
            return;
        }
        StoreRecordPutU32(record, kRecordStartMonth, std::min(Index(STORE_CARD_CHILD_START_MONTH), 11u) + 1);
        // The start year is stored with two digits, 2015 as 15 and 2000 as 0, while the expiry
        // text keeps all four.
        StoreRecordPutU32(record, kRecordStartYear, StartYear() % 100);
    }
    if (type == STORE_CARD_BANK) {
        StoreFieldPut(f, STORE_CARD_CHILD_BANK1, record, kRecordBank1.offset, kRecordBank1.units);
        StoreFieldPut(f, STORE_CARD_CHILD_BANK2, record, kRecordBank2.offset, kRecordBank2.units);
        StoreFieldPut(f, STORE_CARD_CHILD_BANK3, record, kRecordBank3.offset, kRecordBank3.units);
    }
}

void StoreCardForm::OnNotify(void *data) {
    const auto *notify = static_cast<const FrameMsgNotify *>(data);
    const u32 code = notify->controlId;
    // Depends on the numbering of the children: the edit fields have codes up to the issue field.
    if (code <= STORE_CARD_CHILD_ISSUE && notify->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
        CheckComplete();
    } else if (code == STORE_CARD_CHILD_NO_START &&
               (notify->notifyId == CTL_BTN_NOTIFY_CHECKED || notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
        // Ticking the box means there is no start date, so the two lists are disabled but stay
        // visible.
        const bool enable = notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED;
        FrameEnable(Child(STORE_CARD_CHILD_START_MONTH), enable);
        FrameEnable(Child(STORE_CARD_CHILD_START_YEAR), enable);
        CheckComplete();
    } else if (code == STORE_CARD_CHILD_OPTIONS && notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
        // The player picked the option, so the focus may move on to the field to fill in next.
        Apply(ChosenOption(), true);
    } else if (code >= STORE_CARD_CHILD_EXPIRY_MONTH && code <= STORE_CARD_CHILD_START_YEAR &&
               notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
        // The dates decide the completeness of types 8 and 9.
        CheckComplete();
    }
}

// Handles the form's three own messages and sets the answer to 0. It returns false for any other
// message, and also while the header carries no instance.
bool StoreCardForm::ClassMsg(const FrameMsgHdr *hdr, void *msgData, void *result, int *answer) {
    if (hdr->msgId != STORE_CARD_MSG_RESET && hdr->msgId != STORE_CARD_MSG_FILL &&
        hdr->msgId != STORE_CARD_MSG_OPTIONS)
        return false;
    // Tested before the instance is fetched, since the calls below use it without a further check.
    if (!hdr->param || !*hdr->param)
        return false;
    StoreCardForm *self = UiCtlInstancePtr<StoreCardForm>(hdr);
    switch (hdr->msgId) {
    case STORE_CARD_MSG_RESET:
        self->Reset();
        // Reset does not report completeness itself, so the parent learns here that the emptied
        // form is no longer complete.
        self->CheckComplete();
        break;
    case STORE_CARD_MSG_FILL:
        ASSERT(result && "record");
        // The record to fill arrives through the result pointer and belongs to the sender; the
        // form keeps no reference to it.
        self->Fill(result);
        break;
    default:
        self->BuildOptions(static_cast<const u8 *>(msgData));
        break;
    }
    *answer = 0;
    return true;
}

}  // namespace

int StoreBillingFormProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    // The fill message is answered here, before the general procedure sees it, and only once an
    // instance exists. Until then it takes the same way as any other message.
    if (hdr->msgId == STORE_BILLING_MSG_FILL && hdr->param && *hdr->param) {
        ASSERT(result && "record");
        UiCtlInstancePtr<StoreBillingForm>(hdr)->Fill(result);
        return 0;
    }
    return UiCtlInstance<StoreBillingForm>::Proc(hdr, msgData, result);
}

int StoreCardFormProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    return UiCtlInstance<StoreCardForm>::Proc(hdr, msgData, result);
}
