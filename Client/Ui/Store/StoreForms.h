// The checkout page's two forms: the billing address (its child 2) and the payment form (child 1)
// with its list of payment options; and what they share with the store account pages: the edit
// fields, the country and state lists with their order, and the rows the forms are laid out in.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Store/Store.h"
#include "Engine/Frame/Frame.h"

// ---- the forms ----------------------------------------------------------------------------------
// Each notifies its parent STORE_FORM_NOTIFY_COMPLETE after every change that may alter whether
// its required fields are filled; the data is 1 when they are, else 0.
int StoreBillingFormProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreCardFormProc(const FrameMsgHdr *hdr, void *msgData, void *result);
constexpr u32 STORE_FORM_NOTIFY_COMPLETE = 6;

enum : u32 {
    // Billing form: writes the address fields into the StoreCheckoutRecord at the result.
    STORE_BILLING_MSG_FILL = 70,
    // Payment form: empties the form and its option list (after a successful purchase).
    STORE_CARD_MSG_RESET = 70,
    // Payment form: writes the payment fields into the StoreCheckoutRecord at the result.
    STORE_CARD_MSG_FILL = 71,
    // Payment form: data, the subtotal answer (STORE_CARD_OPTIONS_BYTES); the first answer with
    // options builds the option list, later ones leave it until the form is reset.
    STORE_CARD_MSG_OPTIONS = 72,
};
constexpr unsigned STORE_CARD_OPTIONS_BYTES = 168;

// Child codes of the billing form.
enum : u32 {
    STORE_BILLING_CHILD_LINE1 = 0,
    STORE_BILLING_CHILD_LINE2 = 1,
    STORE_BILLING_CHILD_CITY = 2,
    STORE_BILLING_CHILD_STATE_NAME = 3,
    STORE_BILLING_CHILD_PROVINCE = 4,
    STORE_BILLING_CHILD_POSTAL = 5,
    STORE_BILLING_CHILD_HEADING = 6,
    STORE_BILLING_CHILD_COUNTRY_LABEL = 7,
    STORE_BILLING_CHILD_STATE_LABEL = 8,
    STORE_BILLING_CHILD_COUNTRY = 9,
    STORE_BILLING_CHILD_STATE = 10,
};

// Child codes of the payment form.
enum : u32 {
    STORE_CARD_CHILD_NAME = 0,
    STORE_CARD_CHILD_NUMBER = 1,
    STORE_CARD_CHILD_CODE = 2,
    STORE_CARD_CHILD_BANK1 = 3,
    STORE_CARD_CHILD_BANK2 = 4,
    STORE_CARD_CHILD_BANK3 = 5,
    STORE_CARD_CHILD_ISSUE = 6,
    STORE_CARD_CHILD_HEADING = 7,
    STORE_CARD_CHILD_EXPIRY_LABEL = 8,
    STORE_CARD_CHILD_NOTICE = 9,
    STORE_CARD_CHILD_START_LABEL = 10,
    STORE_CARD_CHILD_EXPIRY_MONTH = 11,
    STORE_CARD_CHILD_EXPIRY_YEAR = 12,
    STORE_CARD_CHILD_START_MONTH = 13,
    STORE_CARD_CHILD_START_YEAR = 14,
    STORE_CARD_CHILD_NO_START = 15,
    STORE_CARD_CHILD_LOGOS = 16,
    STORE_CARD_CHILD_PICTURE = 17,
    STORE_CARD_CHILD_OPTIONS = 18,
};

// Payment option types (the shop's card kinds); 0 is none.
enum : u32 {
    STORE_CARD_INVALID = 0,
    STORE_CARD_TYPES = 14,
    STORE_CARD_START_DATE = 8,    // may have a start date and an issue number
    STORE_CARD_WITH_START = 9,    // has a start date and an issue number
    STORE_CARD_BANK = 12,         // a bank account: three bank fields, no expiry
    STORE_CARD_NOTICE = 13,       // nothing to fill in: a notice with the option's number
};
// The options of one subtotal answer at most.
constexpr unsigned STORE_CARD_OPTIONS = 14;

// ---- country and state lists ---------------------------------------------------------------------
// Whether entry 1 comes after entry 2: the codes "__", "CA", "FR", "DE", "IT", "ES", "GB" and
// "US" lead in that order; other entries follow by their texts, letter case of ASCII aside.
BOOL StoreCountryListSort(const char16_t *text1, const char16_t *value1, const char16_t *text2,
                          const char16_t *value2);

// The code of "no country", the first entry of a new country list, and of "other" states.
extern const char16_t STORE_COUNTRY_NONE[];
extern const char16_t STORE_STATE_OTHER[];
extern const char16_t STORE_COUNTRY_US[];

// A drop list of the countries (kept sorted), "no country" first when withNone, no selection.
void StoreCountryListFill(FrameId list, bool withNone);
// A drop list of the states (kept sorted), no selection.
void StoreStateListFill(FrameId list);
// The code of a country or state list's entry; null for no entry.
const char16_t *StoreCountryListCode(FrameId list, u32 index);
const char16_t *StoreStateListCode(FrameId list, u32 index);
// The entry of a country or state list with that code; CTL_DROPLIST_INDEX_NULL for none.
u32 StoreCountryListFind(FrameId list, const char16_t *code);
u32 StoreStateListFind(FrameId list, const char16_t *code);

// The country and state an address form chose, and the rules that follow from them: the state
// label and list are shown for the United States only, the state-name edit for its state "Ot".
struct StoreAddressChoice {
    const char16_t *country = nullptr;   // a list code, null until the player picks one
    const char16_t *state = nullptr;
    FrameId form = 0;
    u32 countryList, stateList, stateLabel, stateName;   // child codes of the form

    bool IsUs() const;
    bool StateNameShown() const;
    // Country set and not "no country".
    bool HasCountry() const;
    void ChooseCountry(u32 index);
    void ChooseState(u32 index);
    void ApplyVisibility() const;
    // The lists again in the new language, the chosen entries selected.
    void Rebuild();
    // The state code an order or account carries: the chosen state for the United States, "Ot"
    // for any other country.
    const char16_t *StateCode() const;
};

// ---- shared fields -------------------------------------------------------------------------------
// A store edit box: the game's edit with the store's edit class, styles (frame and edit styles),
// at most chars characters when chars is not 0, the hint text.
FrameId StoreFieldEditCreate(FrameId parent, u32 code, u32 styles, u32 chars, u32 hintText);
// A drop list of the store's forms (list height 160).
FrameId StoreFieldListCreate(FrameId parent, u32 code, u32 styles);
// A label; textStyle 0 keeps the frame's.
FrameId StoreFieldLabelCreate(FrameId parent, u32 code, u32 styles, u32 text, u32 textStyle = 0);
// The text of a form's child edit into units units (terminated); empty without the child.
void StoreFieldGetText(FrameId form, u32 code, char16_t *buffer, u32 units);
bool StoreFieldIsEmpty(FrameId form, u32 code);
u32 StoreFieldLength(FrameId form, u32 code);
// The edit's text into a record's field of units units (terminated; the rest left as it was).
void StoreFieldPut(FrameId form, u32 code, void *record, unsigned byteOffset, unsigned units);
// A literal text into a record's field, cut to units - 1 and terminated.
void StoreRecordPutText(void *record, unsigned byteOffset, unsigned units, const char16_t *text);
void StoreRecordPutU32(void *record, unsigned byteOffset, u32 value);
// Shows or hides a form's child.
void StoreFieldShow(FrameId form, u32 code, bool show);
// The calendar date of the current UTC time (the context's clock).
struct StoreDate {
    u32 year, month, day;
};
StoreDate StoreToday();

// Rows of a form from the top: a label at the left in a column as wide as the widest shown label,
// the fields side by side to its right, on the account pages a status panel at the right; half a
// text line between rows. Hidden children take no room; a row with nothing shown none at all.
constexpr u32 STORE_ROW_NONE = ~0u;
struct StoreFormRow {
    u32 label;
    u32 fields[4];
    u32 status;
};
void StoreFormLayoutArrange(FrameId form, const StoreFormRow *rows, unsigned count, const Coord2f &client);
Coord2f StoreFormLayoutMeasure(FrameId form, const StoreFormRow *rows, unsigned count, const Coord2f &available);

// The object of a form or page laid out in its rows, a skin frame over the whole of it when it
// has one.
class StoreRowForm : public UiCtlHandler {
public:
    StoreRowForm(const StoreFormRow *rows, unsigned count, u32 skin = STORE_ROW_NONE)
        : m_rows(rows), m_rowCount(count), m_skin(skin) {}
    void OnSize(void *data) override;
    void OnMeasure(void *data) override;

private:
    const StoreFormRow *m_rows;
    unsigned m_rowCount;
    u32 m_skin;
};

// A row form with a country and a state list: their visibility rules again once it is enabled,
// the lists rebuilt on a language change (it subscribes at creation, with InitChoice).
class StoreAddressForm : public StoreRowForm {
public:
    using StoreRowForm::StoreRowForm;
    void OnDestroy() override { FrameUnregisterMsg(m_frameId, FRAME_MSG_LANGUAGE_CHANGED); }
    void OnEnable(void *data) override {
        if (data)
            m_choice.ApplyVisibility();
    }
    void OnLanguageChanged(void *) override { m_choice.Rebuild(); }
    void InitChoice(u32 countryList, u32 stateList, u32 stateLabel, u32 stateName);

    StoreAddressChoice m_choice;
};
