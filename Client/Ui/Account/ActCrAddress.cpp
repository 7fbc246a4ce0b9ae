// The postal address page: the fields, the country list in its order, the completeness mark, and
// the record read from and written to the page. The address is personal data: nothing here logs it.
#include "Client/Ui/Account/ActCrAddress.h"

#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Ui/Account/ActCrEmail.h"
#include "Client/Ui/Account/ActCreate.h"
#include "Client/Ui/Controls/UiCtlSkin.h"
#include "Client/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Builds the address page from the kFields table and keeps its completeness state in step with
// what the controls hold. The same table drives creation, reading, writing and the search for the
// field to fix. A change in an edit or in the country list goes through Check, which reads the
// page into a temporary record, sets the mark and notifies. The page keeps no copy of the address:
// the controls hold it, and the GET and SET messages move it to and from the caller's record. The
// mark images are shared by the class, made at class init and closed at uninit.
enum : u32 {
    TEXT_EXPLAIN = 44,
    TEXT_FIRST = 45,
    TEXT_LAST = 46,
    TEXT_ADDRESS1 = 47,
    TEXT_ADDRESS2 = 48,
    TEXT_CITY = 49,
    TEXT_POSTAL = 50,
    TEXT_COUNTRY = 51,
    TEXT_ERROR = 43,
    TEXT_NO_COUNTRY = 79,
};
constexpr u32 kSmallTextStyle = 8;
constexpr u32 kErrorStyles = 0x2000;
// Bits 0x1 and 0x4 make 0x5, for which ActPageArtGetLook gives the alternate art with hue -3 and
// saturation 1.
constexpr u32 kArtParameter = ACT_PAGE_ART_ALT | ACT_PAGE_ART_TINT_A;
constexpr u32 kBorderFlags = 16;
constexpr float kCountryListHeight = 160;
constexpr const char16_t *kNoCountry = u"__";
// The countries that lead the list, in order, after no country.
constexpr const char16_t *kPriority[] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};
// Doubles as the rank of a country outside the list: ranks 0 to 7 belong to kPriority, 8 to the
// rest.
constexpr unsigned kPriorityCount = sizeof(kPriority) / sizeof(kPriority[0]);

HFrameImageList s_marks;
// Kept apart from s_marks because Create allows for a null list, and the asserts still have to
// tell an initialised class from an uninitialised one.
bool s_classInit;

// The edits in the order the error label leads through them, with their record fields.
struct Fields {
    u32 label, edit, text;
    const char16_t *labelName, *editName;
    // Counted in bytes from the start of the record.
    size_t offset;
    // Array length in char16_t units, terminator included.
    unsigned chars;
};
// Takes offset and length from the same member, so a resized field carries its new limit and place
// into the table. For city this gives offset 268 and 56 / 2 = 28 characters.
#define ACT_FIELD(label, edit, text, labelName, editName, member)                                        \
    Fields {                                                                                             \
        label, edit, text, labelName, editName, offsetof(ActAddressRecord, member),                     \
            sizeof(ActAddressRecord::member) / sizeof(char16_t)                                          \
    }
// City comes before postal code here, though the record stores them the other way round; the
// offsets keep the two orders independent.
const Fields kFields[] = {
    ACT_FIELD(ACT_CR_ADDRESS_CHILD_FIRST_TEXT, ACT_CR_ADDRESS_CHILD_FIRST, TEXT_FIRST, u"NameFirstText",
              u"NameFirstEdit", firstName),
    ACT_FIELD(ACT_CR_ADDRESS_CHILD_LAST_TEXT, ACT_CR_ADDRESS_CHILD_LAST, TEXT_LAST, u"NameLastText", u"NameLastEdit",
              lastName),
    ACT_FIELD(ACT_CR_ADDRESS_CHILD_ADDRESS1_TEXT, ACT_CR_ADDRESS_CHILD_ADDRESS1, TEXT_ADDRESS1, u"Address1Text",
              u"Address1Edit", address1),
    ACT_FIELD(ACT_CR_ADDRESS_CHILD_ADDRESS2_TEXT, ACT_CR_ADDRESS_CHILD_ADDRESS2, TEXT_ADDRESS2, u"Address2Text",
              u"Address2Edit", address2),
    ACT_FIELD(ACT_CR_ADDRESS_CHILD_CITY_TEXT, ACT_CR_ADDRESS_CHILD_CITY, TEXT_CITY, u"CityText", u"CityEdit", city),
    ACT_FIELD(ACT_CR_ADDRESS_CHILD_POSTAL_TEXT, ACT_CR_ADDRESS_CHILD_POSTAL, TEXT_POSTAL, u"PostalText",
              u"PostalEdit", postalCode),
};
#undef ACT_FIELD

// The record is walked as bytes before the cast back, because the offset counts bytes: 116 lands
// on address1.
char16_t *FieldOf(ActAddressRecord *record, const Fields &f) {
    return reinterpret_cast<char16_t *>(reinterpret_cast<u8 *>(record) + f.offset);
}
const char16_t *FieldOf(const ActAddressRecord *record, const Fields &f) {
    return reinterpret_cast<const char16_t *>(reinterpret_cast<const u8 *>(record) + f.offset);
}

void *Value(uintptr_t value) {
    return reinterpret_cast<void *>(value);
}
char16_t *Coded(const char16_t *text) {
    return const_cast<char16_t *>(text);
}

// Ranks an item by its country code, not by its position or name: "__" gives 0, "CA" 1, "US" 7 and
// an unlisted code 8. A value beyond the table also gives 0, since its code falls back to "__".
unsigned PriorityOf(u32 value) {
    const char16_t *code = ActCrAddressCountryCode(value);
    for (unsigned i = 0; i < kPriorityCount; ++i)
        if (!StrCmp(code, kPriority[i]))
            return i;
    return kPriorityCount;
}

FrameId CountryList(FrameId page) {
    return FrameGetChild(page, ACT_CR_ADDRESS_CHILD_COUNTRY);
}

// Fills the record from the controls. A missing edit yields an empty string, because the first
// character is cleared before the read; the last one is cleared afterwards, so the field ends
// within its array. The reserved member is left as it was.
void Read(FrameId page, ActAddressRecord *record) {
    for (const Fields &f : kFields) {
        char16_t *field = FieldOf(record, f);
        field[0] = 0;
        if (const FrameId edit = FrameGetChild(page, f.edit))
            CtlEditGetText(edit, f.chars, field);
        field[f.chars - 1] = 0;
    }
    // A missing list, no selection or an index past the end keeps this default, which reaches the
    // record as "__".
    u32 value = ACT_COUNTRY_NONE;
    const FrameId list = CountryList(page);
    if (list) {
        const u32 selection = CtlDropListGetSelection(list);
        if (selection != CTL_DROPLIST_INDEX_NULL && selection < CtlDropListGetCount(list))
            value = CtlDropListGetItemValue(list, selection);
    }
    StrCopy(record->country, ActCrAddressCountryCode(value), ACT_ADDRESS_COUNTRY_CHARS);
}

// Judges the page afresh from its controls. The mark shows the result either way, but completeness
// is notified only for a change by the player: a full address put in by Write gets the passed mark
// and still sends ACT_CR_PAGE_NOTIFY_INCOMPLETE.
void Check(FrameId page, bool byPlayer) {
    ActAddressRecord record = {};
    Read(page, &record);
    const bool complete = ActCrAddressIsComplete(record);
    if (const FrameId image = FrameGetChild(page, ACT_CR_ADDRESS_CHILD_ERROR_IMG))
        CtlImageListSetImage(image, s_marks, complete ? ACT_MARK_PASSED : ACT_MARK_FAILED);
    FrameNotify(page, complete && byPlayer ? ACT_CR_PAGE_NOTIFY_COMPLETE : ACT_CR_PAGE_NOTIFY_INCOMPLETE, nullptr,
                nullptr);
}

void Write(FrameId page, const ActAddressRecord *record) {
    for (const Fields &f : kFields) {
        // Read no further than the field, whether or not it ends inside it.
        char16_t text[ACT_ADDRESS_LINE_CHARS] = {};
        StrCopy(text, FieldOf(record, f), f.chars);
        if (const FrameId edit = FrameGetChild(page, f.edit))
            CtlEditSetText(edit, text);
    }
    char16_t code[ACT_ADDRESS_COUNTRY_CHARS] = {};
    StrCopy(code, record->country, ACT_ADDRESS_COUNTRY_CHARS);
    if (const FrameId list = CountryList(page)) {
        const u32 count = CtlDropListGetCount(list);
        // The search goes by item value, since sorting makes list positions unrelated to the
        // country table. Case is ignored, so "us" finds "US". A code that matches no item leaves
        // the selection as it was.
        for (u32 i = 0; i < count; ++i)
            if (!StrCmpI(ActCrAddressCountryCode(CtlDropListGetItemValue(list, i)), code)) {
                CtlDropListSetSelection(list, i);
                break;
            }
    }
    Check(page, false);
}

// The first field that keeps the page from being complete, else the first name.
FrameId FieldToFix(FrameId page) {
    ActAddressRecord record = {};
    Read(page, &record);
    const FrameId first = FrameGetChild(page, ACT_CR_ADDRESS_CHILD_FIRST);
    for (const Fields &f : kFields) {
        // The second line is not asked for: when both are empty, the first one is the field to
        // fix.
        if (f.edit == ACT_CR_ADDRESS_CHILD_ADDRESS2)
            continue;
        // One line is enough, so with address1 empty and address2 filled the search goes on to the
        // city.
        if (f.edit == ACT_CR_ADDRESS_CHILD_ADDRESS1 && record.address2[0])
            continue;
        if (!FieldOf(&record, f)[0])
            return FrameGetChild(page, f.edit);
    }
    // Reached once the text fields are in order, so the country is reported last.
    if (!StrCmp(record.country, kNoCountry))
        return CountryList(page);
    return first;
}

void Create(FrameId page) {
    const FrameId border = FrameCreate(page, 0, ACT_CR_ADDRESS_CHILD_BORDER, ActBorderArtProc, nullptr, u"Border");
    if (border) {
        FrameSetLayer(border, -1);
        FrameSetClassFlags(border, ActBorderArtProc, kBorderFlags, 0);
    }
    if (const FrameId explain = FrameCreate(page, 0, ACT_CR_ADDRESS_CHILD_EXPLAIN, CtlTextProc,
                                            Coded(TextEncodeId(TEXT_EXPLAIN)), u"AddressExplainText"))
        FrameSetTextStyle(explain, kSmallTextStyle);
    for (const Fields &f : kFields) {
        FrameCreate(page, 0, f.label, CtlTextProc, Coded(TextEncodeId(f.text)), f.labelName);
        // What the player types fits the record's field.
        if (const FrameId edit = FrameCreate(page, FRAME_STYLE_FOCUSABLE, f.edit, UiCtlEditProc, nullptr, f.editName))
            FrameSendMsg(edit, CTL_EDIT_MSG_SET_MAX_CHARS, Value(f.chars), nullptr);
    }
    FrameCreate(page, 0, ACT_CR_ADDRESS_CHILD_COUNTRY_TEXT, CtlTextProc, Coded(TextEncodeId(TEXT_COUNTRY)),
                u"CountryText");
    const FrameId list =
        FrameCreate(page, FRAME_STYLE_FOCUSABLE, ACT_CR_ADDRESS_CHILD_COUNTRY, UiCtlDropListProc, nullptr,
                    u"CountryDroplist");
    if (list) {
        CtlDropListSetListHeight(list, kCountryListHeight);
        // In place before the first item is added, so that additions can follow its order.
        CtlDropListSetSortFunc(list, ActCrAddressCountrySort);
        CtlDropListAddItem(list, TextEncodeId(TEXT_NO_COUNTRY), ACT_COUNTRY_NONE);
        // The table ends at the first null code. A country without a name is left out, but the
        // value stays table index + 1: with entry 4 skipped, entry 5 still gets 6 and leads to its
        // own code.
        for (unsigned i = 0; ConstCharGetCountryCode(i); ++i)
            if (const char16_t *name = ConstCharGetCountryText(i))
                CtlDropListAddItem(list, name, i + 1);
        // Index 0 is the no-country item, which ranks first in the sort.
        CtlDropListSetSelection(list, 0);
    }
    if (const FrameId error = FrameCreate(page, kErrorStyles, ACT_CR_ADDRESS_CHILD_ERROR, CtlTextProc,
                                          Coded(TextEncodeId(TEXT_ERROR)), u"ErrorAddress"))
        FrameSetMouseFlags(error, FRAME_MOUSE_LEFT, 0);
    // Creation runs no Check, so the mark starts on the failed cell, which fits a page with no
    // country chosen.
    CtlImageListImage mark = {s_marks, ACT_MARK_FAILED};
    FrameCreate(page, 0, ACT_CR_ADDRESS_CHILD_ERROR_IMG, CtlImageListProc, s_marks ? &mark : nullptr,
                u"ErrorAddressImg");
}

bool IsEdit(u32 code) {
    for (const Fields &f : kFields)
        if (f.edit == code)
            return true;
    return false;
}

}  // namespace

// Zero is answered first because value - 1 would wrap to 0xFFFFFFFF. Value 1 reads table entry 0,
// and a null from the table becomes "__", so the result is never null.
const char16_t *ActCrAddressCountryCode(u32 value) {
    if (value == ACT_COUNTRY_NONE)
        return kNoCountry;
    const char16_t *code = ConstCharGetCountryCode(value - 1);
    return code ? code : kNoCountry;
}

// Compares ranks first, and names only when both countries are outside kPriority. FR (2) against
// DE (3) gives 1, and 0 with the two swapped. Equal ranks inside the list give 0 both ways; a null
// name compares as an empty one.
int ActCrAddressCountrySort(const char16_t *textA, u32 valueA, const char16_t *textB, u32 valueB) {
    const unsigned a = PriorityOf(valueA), b = PriorityOf(valueB);
    if (a != b)
        return a < b;
    if (a < kPriorityCount)
        return 0;
    return StrCmpI(textA ? textA : u"", textB ? textB : u"") < 0;
}

// Tests the members by name, so a new row in kFields does not count towards completeness until it
// is added here. An empty country fails just as "__" does, which covers a zeroed record, and the
// comparison stops at the field's length.
bool ActCrAddressIsComplete(const ActAddressRecord &r) {
    return r.firstName[0] && r.lastName[0] && r.city[0] && r.postalCode[0] && (r.address1[0] || r.address2[0]) &&
           r.country[0] && StrCmp(r.country, kNoCountry, ACT_ADDRESS_COUNTRY_CHARS) != 0;
}

int ActCrAddressProc(const FrameMsgHdr *hdr, void *msgData, void *result) {
    const FrameId page = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT(!s_classInit && "!sm_imageList");
        s_classInit = true;
        s_marks = UiNameMarkImagesCreate();
        return 0;
    case FRAME_MSG_CLASS_UNINIT:
        ASSERT(s_classInit && "sm_imageList");
        s_classInit = false;
        HandleCloseSafe(s_marks);
        s_marks = nullptr;
        return 0;
    case FRAME_MSG_CREATE:
        Create(page);
        break;
    case FRAME_MSG_CREATED:
        FrameAddClass(page, CtlDefProc, 0);
        FrameAddClass(page, ActPageArtProc, kArtParameter);
        FrameApplyForm(page, u"ActCrAddress");
        break;
    case FRAME_MSG_NOTIFY: {
        const auto *notify = static_cast<const FrameMsgNotify *>(msgData);
        const u32 code = notify->controlId;
        // The notify id is paired with the control it may come from, so changes elsewhere on the
        // page do not start a check.
        if ((notify->notifyId == CTL_EDIT_NOTIFY_CHANGED && IsEdit(code)) ||
            (notify->notifyId == CTL_DROPLIST_NOTIFY_SELECT && code == ACT_CR_ADDRESS_CHILD_COUNTRY))
            Check(page, true);
        else if (notify->notifyId == FRAME_NOTIFY_MOUSE && code == ACT_CR_ADDRESS_CHILD_ERROR)
            if (const FrameId field = FieldToFix(page))
                FrameSetFocus(field);
        return 0;
    }
    case ACT_CR_ADDRESS_MSG_GET:
        if (msgData)
            Read(page, static_cast<ActAddressRecord *>(msgData));
        return 0;
    case ACT_CR_ADDRESS_MSG_SET:
        if (msgData)
            Write(page, static_cast<const ActAddressRecord *>(msgData));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, msgData, result);
}
