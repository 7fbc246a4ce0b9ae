// The postal address page the account wizards place in their page area (form "ActCrAddress"): the
// name, two address lines, city, postal code and a country list; complete when every field but one
// address line holds text and a country is chosen.
#pragma once

#include <stddef.h>

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// Notifies 6 when the player's change left it complete, else 7 (ACT_CR_PAGE_NOTIFY_*, ActCrEmail.h).
int ActCrAddressProc(const FrameMsgHdr *hdr, void *msgData, void *result);

enum : u32 {
    ACT_CR_ADDRESS_CHILD_FIRST_TEXT = 0,
    ACT_CR_ADDRESS_CHILD_FIRST = 1,
    ACT_CR_ADDRESS_CHILD_LAST_TEXT = 2,
    ACT_CR_ADDRESS_CHILD_LAST = 3,
    ACT_CR_ADDRESS_CHILD_EXPLAIN = 4,
    ACT_CR_ADDRESS_CHILD_ADDRESS1_TEXT = 5,
    ACT_CR_ADDRESS_CHILD_ADDRESS1 = 6,
    ACT_CR_ADDRESS_CHILD_ADDRESS2_TEXT = 7,
    ACT_CR_ADDRESS_CHILD_ADDRESS2 = 8,
    ACT_CR_ADDRESS_CHILD_CITY_TEXT = 9,
    ACT_CR_ADDRESS_CHILD_CITY = 10,
    ACT_CR_ADDRESS_CHILD_POSTAL_TEXT = 11,
    ACT_CR_ADDRESS_CHILD_POSTAL = 12,
    ACT_CR_ADDRESS_CHILD_COUNTRY_TEXT = 13,
    ACT_CR_ADDRESS_CHILD_COUNTRY = 14,
    ACT_CR_ADDRESS_CHILD_ERROR_IMG = 16,
    ACT_CR_ADDRESS_CHILD_BORDER = 17,
    ACT_CR_ADDRESS_CHILD_ERROR = 18,
};
enum : u32 {
    ACT_CR_ADDRESS_MSG_GET = 70,   // data: ActAddressRecord *, filled from the page
    ACT_CR_ADDRESS_MSG_SET = 71,   // data: const ActAddressRecord *, written to the page
};

constexpr unsigned ACT_ADDRESS_NAME_CHARS = 28;
constexpr unsigned ACT_ADDRESS_LINE_CHARS = 32;
constexpr unsigned ACT_ADDRESS_POSTAL_CHARS = 12;
constexpr unsigned ACT_ADDRESS_CITY_CHARS = 28;
constexpr unsigned ACT_ADDRESS_COUNTRY_CHARS = 28;
// The address the page enters: personal data, never logged. Fields end within their arrays when
// the page wrote them; a record from elsewhere is read no further than its fields.
struct ActAddressRecord {
    u32 reserved;
    char16_t firstName[ACT_ADDRESS_NAME_CHARS];
    char16_t lastName[ACT_ADDRESS_NAME_CHARS];
    char16_t address1[ACT_ADDRESS_LINE_CHARS];
    char16_t address2[ACT_ADDRESS_LINE_CHARS];
    char16_t postalCode[ACT_ADDRESS_POSTAL_CHARS];
    char16_t city[ACT_ADDRESS_CITY_CHARS];
    char16_t country[ACT_ADDRESS_COUNTRY_CHARS];
};
static_assert(sizeof(ActAddressRecord) == 380);
static_assert(offsetof(ActAddressRecord, firstName) == 4 && offsetof(ActAddressRecord, lastName) == 60 &&
              offsetof(ActAddressRecord, address1) == 116 && offsetof(ActAddressRecord, address2) == 180 &&
              offsetof(ActAddressRecord, postalCode) == 244 && offsetof(ActAddressRecord, city) == 268 &&
              offsetof(ActAddressRecord, country) == 324);

// The country list: item value 0 is no country ("__"), value i + 1 the country table's entry i.
constexpr u32 ACT_COUNTRY_NONE = 0;
// The code of an item value; "__" for no country and for values beyond the table.
const char16_t *ActCrAddressCountryCode(u32 value);
// The list's order (a drop list sort function, non-zero when A goes first): "__", "CA", "FR",
// "DE", "IT", "ES", "GB", "US" in that order, then every other country by name with ASCII case
// folded.
int ActCrAddressCountrySort(const char16_t *textA, u32 valueA, const char16_t *textB, u32 valueB);
// Complete: both names, the city, the postal code, one address line at least and a country.
bool ActCrAddressIsComplete(const ActAddressRecord &record);
