// What the store's forms and account pages share: their edit fields, drop lists and labels, the
// country and state lists in their order with the address rules that follow from them, record
// writes and the row layout.
#include <string.h>

#include <algorithm>

#include "Base/Os/ByteOrder.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/Store/StoreControls.h"
#include "Client/Ui/Store/StoreForms.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

// Gives the store's forms their common parts. The list functions fill drop lists with item values
// that lead back to the constant table, so a chosen index can be turned into a country or state
// code and a code into an index. StoreAddressChoice remembers the chosen codes and decides from
// them which state fields are shown. The field helpers copy text from edit controls into fixed
// slots of a byte record. The row layout measures and places the children that are shown at that
// moment, so each change of visibility has to be followed by FrameInvalidateSize.
const char16_t STORE_COUNTRY_NONE[] = u"__";
const char16_t STORE_STATE_OTHER[] = u"Ot";
const char16_t STORE_COUNTRY_US[] = u"US";

namespace {

constexpr u32 TEXT_NO_COUNTRY = 79;
constexpr float kListHeight = 160;
// Country list values: the table's index + 1; 0 is "no country".
constexpr u32 kNoCountryValue = 0;
constexpr const char16_t *kLeading[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};

// Undoes the shift made when the list is filled: table index 4 is stored as value 5 and read back
// here as index 4. Value 0 must not reach the table, since 0 - 1 would wrap.
const char16_t *CountryCodeOf(u32 value) {
    return value == kNoCountryValue ? STORE_COUNTRY_NONE : ConstCharGetCountryCode(value - 1);
}

// The drop list asks whether A comes before B.
int CountryBefore(const char16_t *textA, u32 valueA, const char16_t *textB, u32 valueB) {
    // StoreCountryListSort tells whether its first entry belongs after its second. Passing B first
    // and A second therefore answers whether A comes before B.
    return StoreCountryListSort(textB, CountryCodeOf(valueB), textA, CountryCodeOf(valueA));
}
int StateBefore(const char16_t *textA, u32 valueA, const char16_t *textB, u32 valueB) {
    return StoreCountryListSort(textB, ConstCharGetStateCode(valueB), textA, ConstCharGetStateCode(valueA));
}

// A null code equals nothing, not even another null, so a choice not yet made matches no entry.
bool Same(const char16_t *a, const char16_t *b) {
    return a && b && StrCmp(a, b) == 0;
}

Coord2f Measure(FrameId frame, float width) {
    Coord2f size = {0, 0};
    const Coord2f limit = {width, 0};
    FrameMeasure(&size, frame, &limit);
    return size;
}

// The shown child of a row's slot, 0 for none.
FrameId Shown(FrameId form, u32 code) {
    if (code == STORE_ROW_NONE)
        return 0;
    const FrameId child = FrameGetChild(form, code);
    return child && FrameIsShown(child) ? child : 0;
}

// The children of one row that are shown now. The first fieldCount entries of fields are valid,
// with no gaps between them.
struct RowParts {
    FrameId label = 0;
    FrameId fields[4] = {};
    unsigned fieldCount = 0;
    FrameId status = 0;
    bool Empty() const { return !label && !fieldCount && !status; }
};

// Hidden fields are dropped and later ones move up. If slot 0 is hidden and slot 1 shown, slot 1
// becomes fields[0] and gets the whole field width.
RowParts PartsOf(FrameId form, const StoreFormRow &row) {
    RowParts parts;
    parts.label = Shown(form, row.label);
    for (u32 code : row.fields)
        if (const FrameId field = Shown(form, code))
            parts.fields[parts.fieldCount++] = field;
    parts.status = Shown(form, row.status);
    return parts;
}

// Widths shared by all rows, so that labels and fields line up. 0 means that no row needs the
// column.
struct Columns {
    float label = 0;
    float status = 0;
};

Columns ColumnsOf(FrameId form, const StoreFormRow *rows, unsigned count) {
    Columns c;
    for (unsigned i = 0; i < count; ++i) {
        const RowParts parts = PartsOf(form, rows[i]);
        // A row of a label alone (a heading, a notice) spans the form.
        if (parts.label && (parts.fieldCount || parts.status))
            c.label = std::max(c.label, Measure(parts.label, 0).x);
        if (parts.status)
            c.status = std::max(c.status, Measure(parts.status, 0).x);
    }
    return c;
}

// The tallest part sets the height. Fields are measured at the width they will get, because a
// control's height may depend on it.
float RowHeight(const RowParts &parts, float fieldWidth) {
    float h = 0;
    if (parts.label)
        h = std::max(h, Measure(parts.label, 0).y);
    for (unsigned i = 0; i < parts.fieldCount; ++i)
        h = std::max(h, Measure(parts.fields[i], fieldWidth).y);
    if (parts.status)
        h = std::max(h, Measure(parts.status, 0).y);
    return h;
}

// A form narrower than its columns would give negative sizes; they become 0 here.
void Place(FrameId frame, float x, float y, float w, float h) {
    const Coord2f pos = {x, y}, size = {std::max(0.0f, w), std::max(0.0f, h)};
    FrameSetRect(frame, &pos, &size);
}

}  // namespace

// ---- country and state lists ---------------------------------------------------------------------

BOOL StoreCountryListSort(const char16_t *text1, const char16_t *value1, const char16_t *text2,
                          const char16_t *value2) {
    // The position in kLeading decides first. For US against FR the loop reaches FR, the second
    // entry, and returns true: US goes after FR. For CA against any code outside the list it
    // returns false, so CA stays ahead.
    for (const char16_t *code : kLeading) {
        const bool first = Same(value1, code), second = Same(value2, code);
        // Two entries with the same leading code cannot be told apart by position, so their texts
        // decide.
        if (first && second)
            break;
        if (first || second)
            return second;
    }
    // Equal texts give false, so neither of two equal entries claims to belong before the other.
    return StrCmpI(text1 ? text1 : u"", text2 ? text2 : u"") > 0;
}

void StoreCountryListFill(FrameId list, bool withNone) {
    // Installed before the first item is added, so that every entry goes in under this order.
    CtlDropListSetSortFunc(list, CountryBefore);
    if (withNone)
        CtlDropListAddItem(list, TextEncodeId(TEXT_NO_COUNTRY), kNoCountryValue);
    // Countries without a text are left out and the list is sorted, so a list index says nothing
    // about the table index. The item value carries it instead.
    for (unsigned i = 0; i < CONST_COUNTRIES; ++i)
        if (const char16_t *text = ConstCharGetCountryText(i))
            CtlDropListAddItem(list, text, i + 1);
}

void StoreStateListFill(FrameId list) {
    CtlDropListSetSortFunc(list, StateBefore);
    for (unsigned i = 0; i < CONST_STATES; ++i)
        if (const char16_t *text = ConstCharGetStateText(i))
            CtlDropListAddItem(list, text, i);
}

// The index is a position in the sorted list. The item value at that position leads to the code; a
// missing list or an index past the end gives null.
const char16_t *StoreCountryListCode(FrameId list, u32 index) {
    if (!list || index >= CtlDropListGetCount(list))
        return nullptr;
    return CountryCodeOf(CtlDropListGetItemValue(list, index));
}

const char16_t *StoreStateListCode(FrameId list, u32 index) {
    if (!list || index >= CtlDropListGetCount(list))
        return nullptr;
    return ConstCharGetStateCode(CtlDropListGetItemValue(list, index));
}

// Compares codes rather than texts, so an entry is found again whatever language the list is in.
u32 StoreCountryListFind(FrameId list, const char16_t *code) {
    for (u32 i = 0, n = list ? CtlDropListGetCount(list) : 0; i < n; ++i)
        if (Same(StoreCountryListCode(list, i), code))
            return i;
    return CTL_DROPLIST_INDEX_NULL;
}

u32 StoreStateListFind(FrameId list, const char16_t *code) {
    for (u32 i = 0, n = list ? CtlDropListGetCount(list) : 0; i < n; ++i)
        if (Same(StoreStateListCode(list, i), code))
            return i;
    return CTL_DROPLIST_INDEX_NULL;
}

bool StoreAddressChoice::IsUs() const {
    return Same(country, STORE_COUNTRY_US);
}

// The free-text state name belongs to the catch-all state entry, and to the US alone: a state left
// over from an earlier US choice does not show it for another country.
bool StoreAddressChoice::StateNameShown() const {
    return IsUs() && Same(state, STORE_STATE_OTHER);
}

bool StoreAddressChoice::HasCountry() const {
    return country && !Same(country, STORE_COUNTRY_NONE);
}

// An index without a code keeps the earlier country. The visibility is applied in either case.
void StoreAddressChoice::ChooseCountry(u32 index) {
    if (const char16_t *code = StoreCountryListCode(FrameGetChild(form, countryList), index))
        country = code;
    ApplyVisibility();
}

void StoreAddressChoice::ChooseState(u32 index) {
    if (const char16_t *code = StoreStateListCode(FrameGetChild(form, stateList), index))
        state = code;
    ApplyVisibility();
}

// Does nothing until InitChoice has set the form.
void StoreAddressChoice::ApplyVisibility() const {
    if (!form)
        return;
    StoreFieldShow(form, stateLabel, IsUs());
    StoreFieldShow(form, stateList, IsUs());
    StoreFieldShow(form, stateName, StateNameShown());
    // Rows whose children are all hidden take no height, so the form has to be measured again.
    FrameInvalidateSize(form);
}

void StoreAddressChoice::Rebuild() {
    // The lists keep their entries' texts in the new language; refilled, the chosen entries are
    // found again by their codes. A list nothing was chosen from stays as it is.
    if (const FrameId list = FrameGetChild(form, countryList); list && country) {
        FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
        StoreCountryListFill(list, false);
        const u32 at = StoreCountryListFind(list, country);
        CtlDropListSetSelection(list, at != CTL_DROPLIST_INDEX_NULL ? at : 1);
    }
    if (const FrameId list = FrameGetChild(form, stateList)) {
        if (state) {
            FrameSendMsg(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
            StoreStateListFill(list);
            const u32 at = StoreStateListFind(list, state);
            CtlDropListSetSelection(list, at != CTL_DROPLIST_INDEX_NULL ? at : 1);
        } else {
            // Nothing was chosen, so the list goes to the same entry that the billing form selects
            // when it creates the list.
            CtlDropListSetSelection(list, 1);
        }
    }
}

// Reads the list's selection and not the remembered state, so an entry selected by the form itself
// counts even if the player never touched the list. Countries other than the US get the catch-all
// code.
const char16_t *StoreAddressChoice::StateCode() const {
    if (!IsUs())
        return STORE_STATE_OTHER;
    const FrameId list = FrameGetChild(form, stateList);
    const char16_t *code = list ? StoreStateListCode(list, CtlDropListGetSelection(list)) : nullptr;
    return code ? code : STORE_STATE_OTHER;
}

// ---- shared fields -------------------------------------------------------------------------------

FrameId StoreFieldEditCreate(FrameId parent, u32 code, u32 styles, u32 chars, u32 hintText) {
    const FrameId edit = FrameCreate(parent, styles, code, UiCtlEditProc, nullptr, nullptr);
    if (!edit)
        return 0;
    FrameAddClass(edit, StoreEditFieldProc, 0);
    // The control is given one more than the wanted characters: 33 for a field of 32. With chars 0
    // no limit is set.
    if (chars)
        FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, reinterpret_cast<void *>(uintptr_t(chars + 1)), nullptr);
    FrameSendMsg(edit, CTL_EDIT_MSG_SET_HINT, const_cast<char16_t *>(TextEncodeId(hintText)), nullptr);
    return edit;
}

FrameId StoreFieldListCreate(FrameId parent, u32 code, u32 styles) {
    const FrameId list = FrameCreate(parent, styles, code, UiCtlDropListProc, nullptr, nullptr);
    if (list)
        CtlDropListSetListHeight(list, kListHeight);
    return list;
}

FrameId StoreFieldLabelCreate(FrameId parent, u32 code, u32 styles, u32 text, u32 textStyle) {
    const FrameId label = FrameCreate(parent, 0x300 | styles, code, CtlTextProc,
                                      const_cast<char16_t *>(TextEncodeId(text)), nullptr);
    if (label && textStyle)
        FrameSetTextStyle(label, textStyle);
    return label;
}

void StoreFieldGetText(FrameId form, u32 code, char16_t *buffer, u32 units) {
    // Cleared first, so a missing child yields an empty text. The buffer must hold at least one
    // unit.
    buffer[0] = 0;
    if (const FrameId edit = FrameGetChild(form, code))
        CtlEditGetText(edit, units, buffer);
}

bool StoreFieldIsEmpty(FrameId form, u32 code) {
    return StoreFieldLength(form, code) == 0;
}

u32 StoreFieldLength(FrameId form, u32 code) {
    const FrameId edit = FrameGetChild(form, code);
    // A missing child has length 0, so the completeness checks treat it as an empty field.
    return edit ? CtlEditGetTextLength(edit) : 0;
}

void StoreFieldPut(FrameId form, u32 code, void *record, unsigned byteOffset, unsigned units) {
    char16_t text[256];
    // The local buffer caps any field at 256 units, the terminating zero included.
    units = std::min<unsigned>(units, arrsize(text));
    StoreFieldGetText(form, code, text, units);
    // Copies the text and its zero but no padding: two characters write 6 bytes, and the rest of
    // the slot keeps what the record held.
    memcpy(static_cast<u8 *>(record) + byteOffset, text, 2 * (StrLen(text) + 1));
    // The field may hold a card number, a code or a password.
    explicit_bzero(text, sizeof(text));
}

void StoreRecordPutText(void *record, unsigned byteOffset, unsigned units, const char16_t *text) {
    // units counts the terminating zero and must be at least 1. With 3 units at most two
    // characters are kept and the zero goes to bytes 4 and 5 of the slot. A null text is written
    // as an empty one.
    const unsigned n = std::min<unsigned>(StrLen(text ? text : u""), units - 1);
    u8 *at = static_cast<u8 *>(record) + byteOffset;
    if (n)
        memcpy(at, text, 2 * n);
    StoreU16Le(at + 2 * n, 0);
}

void StoreRecordPutU32(void *record, unsigned byteOffset, u32 value) {
    StoreU32Le(static_cast<u8 *>(record) + byteOffset, value);
}

void StoreFieldShow(FrameId form, u32 code, bool show) {
    if (const FrameId child = FrameGetChild(form, code))
        FrameShow(child, show);
}

StoreDate StoreToday() {
    TimeDesc desc;
    OsTimeToDesc(TimeGetFileTime(), &desc);
    return {desc.year, desc.month, desc.day};
}

// ---- row layout ----------------------------------------------------------------------------------

void StoreFormLayoutArrange(FrameId form, const StoreFormRow *rows, unsigned count, const Coord2f &client) {
    const float gap = FrameGetTextHeight(form) / 2;
    const Columns columns = ColumnsOf(form, rows, count);
    // y grows upwards here, so the rows are placed from the top edge down. With a height of 100, a
    // gap of 5 and rows of 20, the first row lies at y 80 and the next at 55.
    float top = client.y;
    for (unsigned i = 0; i < count; ++i) {
        const RowParts parts = PartsOf(form, rows[i]);
        if (parts.Empty())
            continue;
        // A label with nothing beside it takes the full width, and ColumnsOf leaves it out so that
        // a long heading does not widen the label column.
        const bool spans = parts.label && !parts.fieldCount && !parts.status;
        const float x0 = spans ? 0 : (columns.label > 0 ? columns.label + gap : 0);
        const float x1 = client.x - (columns.status > 0 ? columns.status + gap : 0);
        const unsigned n = parts.fieldCount;
        // The gaps between fields come off before the division. With a width of 200, a label
        // column of 40, a gap of 5, no status and two fields, x0 is 45 and each field gets (155 -
        // 5) / 2 = 75, placed at 45 and 125.
        const float fieldWidth = n ? std::max(0.0f, (x1 - x0 - gap * float(n - 1)) / float(n)) : 0;
        const float h = RowHeight(parts, fieldWidth);
        const float y = top - h;
        if (parts.label)
            Place(parts.label, 0, y, spans ? client.x : columns.label, h);
        for (unsigned k = 0; k < n; ++k)
            Place(parts.fields[k], x0 + float(k) * (fieldWidth + gap), y, fieldWidth, h);
        if (parts.status)
            Place(parts.status, client.x - columns.status, y, columns.status, h);
        top = y - gap;
    }
}

Coord2f StoreFormLayoutMeasure(FrameId form, const StoreFormRow *rows, unsigned count, const Coord2f &available) {
    const float gap = FrameGetTextHeight(form) / 2;
    const Columns columns = ColumnsOf(form, rows, count);
    float height = 0, width = 0;
    bool any = false;
    for (unsigned i = 0; i < count; ++i) {
        const RowParts parts = PartsOf(form, rows[i]);
        if (parts.Empty())
            continue;
        float fields = 0;
        for (unsigned k = 0; k < parts.fieldCount; ++k)
            fields += Measure(parts.fields[k], 0).x + (k ? gap : 0);
        // Every row is charged the shared column widths, not those of its own label and status, as
        // the placement uses the shared ones too.
        width = std::max(width, columns.label + gap + fields + (columns.status > 0 ? columns.status + gap : 0));
        // The gap goes before each row except the first one that has content: three rows of 20
        // with a gap of 5 need 70.
        height += RowHeight(parts, 0) + (any ? gap : 0);
        any = true;
    }
    // A positive offered width is taken as it is; the computed one serves when none is offered.
    return {available.x > 0 ? available.x : width, height};
}

void StoreRowForm::OnSize(void *data) {
    const Coord2f client = static_cast<const FrameMsgSize *>(data)->clientSize;
    // The skin is a background outside the rows, so it is stretched over the whole client area
    // separately.
    if (const FrameId skin = m_skin != STORE_ROW_NONE ? FrameGetChild(m_frameId, m_skin) : 0) {
        const Coord2f pos = {0, 0};
        FrameSetRect(skin, &pos, &client);
    }
    StoreFormLayoutArrange(m_frameId, m_rows, m_rowCount, client);
}

void StoreRowForm::OnMeasure(void *data) {
    auto *measure = static_cast<FrameMsgMeasure *>(data);
    *measure->size = StoreFormLayoutMeasure(m_frameId, m_rows, m_rowCount, measure->available);
}

void StoreAddressForm::InitChoice(u32 countryList, u32 stateList, u32 stateLabel, u32 stateName) {
    // A derived form has to call this before its first ApplyVisibility, which does nothing while
    // form is null.
    m_choice.form = m_frameId;
    m_choice.countryList = countryList;
    m_choice.stateList = stateList;
    m_choice.stateLabel = stateLabel;
    m_choice.stateName = stateName;
    FrameRegisterMsg(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
}
