// The request interface: account, character, friend, district, map-transfer and store requests,
// the messages sent without a request, and the getters of the account state. A request returns at
// once; its result reaches the interface later as the client message of its kind, whose payload
// starts with the u32 error. Interactive context only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTypes.h"
#include "Base/Rtl/Array.h"
#include "Client/Net/Cli/VcAccount.h"

// Territory arguments: the current one.
constexpr int VC_TERRITORY_CURRENT = -3;
constexpr u32 VC_LANGUAGE_MAX = 10;
constexpr u32 VC_CHARACTER_DELETED = 3600;
constexpr unsigned VC_STORE_MAX_ITEMS = 128;
constexpr unsigned VC_STORE_MAX_OPTIONS = 16;
// The checkout could not encrypt the card (the StoreKey setting holds no usable key).
constexpr u32 VC_ERROR_STORE_KEY = 0x10001;

// Client messages and their payload sizes.
enum : u32 {
    VC_MSG_CREATE_ACCOUNT     = 13,   // {error}: 0 created, 1 cancelled, else the server's refusal
    VC_MSG_CHANGE_EMAIL       = 16,
    VC_MSG_EMAIL_VALIDATION   = 17,
    VC_MSG_PASSWORD_RESET     = 18,
    VC_MSG_CHANGE_PASSWORD    = 19,
    VC_MSG_AUTH_DATA          = 21,
    VC_MSG_DISTRICT_COUNTS    = 27,
    VC_MSG_MAP_TRANSFER       = 29,
    VC_MSG_DELETE_CHARACTER   = 33,
    VC_MSG_PLAY_CHARACTER     = 35,
    VC_MSG_CREATE_CHARACTER   = 36,
    VC_MSG_RENAME_CHARACTER   = 37,
    VC_MSG_FRIEND             = 38,
    VC_MSG_FRIEND_RENAME      = 39,
    VC_MSG_STORE_VALUE        = 55,
    VC_MSG_STORE_CATALOGUE    = 56,
    VC_MSG_STORE_CHECKOUT     = 59,
    VC_MSG_STORE_OPTIONS      = 60,
    VC_MSG_STORE_24           = 62,
    VC_MSG_STORE_22           = 190,
    VC_MSG_REQUEST_26         = 191,
    VC_MSG_REQUEST_25         = 193,
    VC_MSG_STORE_21           = 201,
    VC_MSG_RENAME_PAID        = 203,
};
constexpr u32 VC_STORE_CATALOGUE_BYTES = 10768;
// Play result: error, name, character id, game server address, ticket.
constexpr u32 VC_PLAY_RESULT_BYTES = 88;

// ---- account -------------------------------------------------------------------------------------
// Cancels the requests whose kind has these low 16 bits, then pumps.
void VcCancelRequests(u32 kind);
// A new account (request kind 0: VcCancelRequests(0) cancels it). Only the password's digest is
// kept and sent; the caller wipes the password it passed.
void VcCreateAccount(const char16_t *email, const char16_t *password);
void VcChangeEmail(const char16_t *newEmail, const char16_t *password);
void VcChangePassword(const char16_t *oldPassword, const char16_t *newPassword);
void VcRequestEmailValidation();
void VcRequestPasswordReset(const char16_t *email);
// FALSE while the server has not said the blob yet; TRUE at once for the same bytes it holds.
BOOL VcSetAuthData(unsigned bytes, const void *data);
void VcGetAuthData(TArray<u8> *data);

// ---- characters ----------------------------------------------------------------------------------
void VcDeleteCharacter(const char16_t *name);
void VcPlayCharacter(const char16_t *name);
void VcCreateCharacter(const char16_t *name, const u8 key[16], unsigned summaryBytes, const void *summary);
void VcRenameCharacter(const char16_t *oldName, const char16_t *newName);
void VcRenameCharacterPaid(const char16_t *oldName, const char16_t *newName);
void VcAddPaidRenameUsed();

// ---- friends -------------------------------------------------------------------------------------
void VcFriendAdd(const char16_t *ownName, const char16_t *friendName, u32 category);
// Category 0 removes the entry.
void VcFriendSetCategory(const u8 entryId[16], const char16_t *friendName, u32 category);
void VcFriendRename(const u8 entryId[16], const char16_t *newName);

// ---- districts and map transfers -----------------------------------------------------------------
// Answered by client message 27 {error, game type, map, region, total, 11 counts by language}.
void VcRequestDistrictCounts(u32 gameType, u32 map, u32 region);
void VcRequestMapTransfer(int gameType, u32 map, u32 district, int territory, const char16_t *characterName,
                          const u8 characterId[16], const u8 key[16], u32 value);
void VcRequestMapTransferDefault();

// ---- store ---------------------------------------------------------------------------------------
// The checkout form's strings in the order they travel, with their field sizes. The card and its
// code travel encrypted together; only the card's last two characters go in clear.
enum : unsigned {
    VC_CHECKOUT_CARD = 0,       // 32
    VC_CHECKOUT_FIRST_NAME,     // 64
    VC_CHECKOUT_LAST_NAME,      // 64
    VC_CHECKOUT_ADDRESS_1,      // 28
    VC_CHECKOUT_FIELD_4,        // 4
    VC_CHECKOUT_FIELD_5,        // 4
    VC_CHECKOUT_FIELD_12,       // 12
    VC_CHECKOUT_EXPIRY,         // 8: "1/27" goes as "01/27"
    VC_CHECKOUT_ADDRESS_2,      // 32
    VC_CHECKOUT_CITY,           // 28
    VC_CHECKOUT_EMAIL,          // 64
    VC_CHECKOUT_CONTACT,        // 64
    VC_CHECKOUT_POSTCODE,       // 10
    VC_CHECKOUT_CODE,           // 6
    VC_CHECKOUT_FIELDS,
};
struct VcCheckoutForm {
    const char16_t *field[VC_CHECKOUT_FIELDS];  // NULL: empty
};
void VcStoreCheckout(unsigned itemCount, const u32 *items, const u32 *second, const u32 values[5],
                     const VcCheckoutForm *form);
void VcRequest1C(u32 value);
void VcRequest1D();
void VcRequest1DAlt();
// strings: the sixteen strings of the message, NULL for empty.
void VcRequest1E(const u32 values[5], const char16_t *const strings[16]);
void VcRequest1F(const char16_t *first, const char16_t *second);
void VcRequest21(u32 a, u32 b, u32 c, const char16_t *text);
void VcRequest22(u32 a, u32 b);
void VcRequest23(unsigned count, const u32 *first, const u32 *second);
void VcRequest24();
void VcRequest25();
void VcRequest26(const char16_t *code);

// ---- messages without a request ------------------------------------------------------------------
void VcSetLanguage(u32 language);
void VcSetPlayerStatus(u32 status);
void VcResendText(const char16_t *text);
void VcSendAuthByte(u8 value);

// ---- getters and setters -------------------------------------------------------------------------
// 0 while connected, -1 while connecting, else 58 or 26.
int VcAuthPoll();
BOOL VcGetCharacter(unsigned index, CharSummary *out);
// name NULL: the current character. Zeroed and FALSE when absent.
BOOL VcFindCharacter(const char16_t *name, CharSummary *out);
int VcGetAccountTerritory();
int VcGetCurrentTerritory();
void VcSetCurrentTerritory(int territory);
u32 VcGetPaidRenamesUsed();
void VcGetAccountEmail(char16_t *buffer, unsigned chars);
void VcGetAccountGuid(u8 guid[16]);
void VcGetServerPerf(float *cpu, int *tickRate);
void VcSetServerPerf(float cpu, int tickRate);
// 0 and the latest welcome's second field while connected; else -1 and the connection status.
int VcGetAuthWelcome(int *value);
// -1 until the stored data file arrived in this run, then 0.
int VcGetStoredFileState();

// Tests: the stored blob's state as the sign-in or a store leaves it.
void VcSetAuthDataStateForTest(int state, unsigned bytes, const void *data);
