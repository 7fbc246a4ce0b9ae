// The store account pages: the link page (sign in with an existing store account or make a new
// one) and the two pages of a new account, its login data and its owner's personal data. Each
// checks its fields after every change, marks each missing group, tells the store frame whether
// it is complete and writes its fields into the request record the store frame sends.
#pragma once

#include "Base/Os/OsTypes.h"
#include "Engine/Frame/Frame.h"

// The link page, child 11 of the store frame. Message 70 (STORE_PAGE_MSG_FILL) empties its
// password; 71 fills the StoreLoginRecord at the result. It notifies STORE_LINK_NOTIFY_CHOICE with
// data 1 when the player chose to sign in, 0 when to make a new account, and
// STORE_ACCOUNT_NOTIFY_COMPLETE with data 1 when both the name and the password are typed.
int StoreLinkExistingProc(const FrameMsgHdr *hdr, void *msgData, void *result);
// The new account's login data (child 8) and personal data (child 9): message 70 fills their part
// of the StoreAccountRecord at the result; STORE_ACCOUNT_NOTIFY_COMPLETE with data 1 while every
// group is complete, else 0.
int StoreAccountLoginProc(const FrameMsgHdr *hdr, void *msgData, void *result);
int StoreAccountNewProc(const FrameMsgHdr *hdr, void *msgData, void *result);

constexpr u32 STORE_ACCOUNT_NOTIFY_COMPLETE = 6;
constexpr u32 STORE_LINK_NOTIFY_CHOICE = 7;

// Link page children.
enum : u32 {
    STORE_LINK_CHILD_SKIN = 0,
    STORE_LINK_CHILD_SIGN_IN = 1,
    STORE_LINK_CHILD_NEW = 2,
    STORE_LINK_CHILD_NAME = 3,
    STORE_LINK_CHILD_PASSWORD = 4,
    STORE_LINK_CHILD_PICTURE = 5,
    STORE_LINK_CHILD_LABEL = 6,
};
// The link page's password: what the login request takes.
constexpr u32 STORE_LINK_PASSWORD_CHARS = 15;

// Login-data page children.
enum : u32 {
    STORE_LOGIN_CHILD_SKIN = 0,
    STORE_LOGIN_CHILD_AGREE = 1,
    STORE_LOGIN_CHILD_NAME = 2,
    STORE_LOGIN_CHILD_PASSWORD = 3,
    STORE_LOGIN_CHILD_REPEAT = 4,
    STORE_LOGIN_CHILD_QUESTION = 5,
    STORE_LOGIN_CHILD_ANSWER = 6,
    STORE_LOGIN_CHILD_LABEL_HEAD = 7,
    STORE_LOGIN_CHILD_LABEL_NAME = 8,
    STORE_LOGIN_CHILD_LABEL_PASSWORD = 9,
    STORE_LOGIN_CHILD_LABEL_QUESTION = 10,
    STORE_LOGIN_CHILD_STATUS_NAME = 11,
    STORE_LOGIN_CHILD_STATUS_PASSWORD = 12,
    STORE_LOGIN_CHILD_STATUS_QUESTION = 13,
};
enum : u32 {
    STORE_LOGIN_DONE_NAME = 1,
    STORE_LOGIN_DONE_PASSWORD = 2,
    STORE_LOGIN_DONE_QUESTION = 4,
    STORE_LOGIN_DONE_ALL = 7,
};

// Personal-data page children.
enum : u32 {
    STORE_PERSONAL_CHILD_SKIN = 0,
    STORE_PERSONAL_CHILD_COUNTRY = 1,
    STORE_PERSONAL_CHILD_BIRTH_MONTH = 2,
    STORE_PERSONAL_CHILD_BIRTH_DAY = 3,
    STORE_PERSONAL_CHILD_BIRTH_YEAR = 4,
    STORE_PERSONAL_CHILD_STATE = 5,
    STORE_PERSONAL_CHILD_CHOICE_A = 6,
    STORE_PERSONAL_CHILD_CHOICE_B = 7,
    STORE_PERSONAL_CHILD_FIRST_NAME = 8,
    STORE_PERSONAL_CHILD_LAST_NAME = 9,
    STORE_PERSONAL_CHILD_LINE1 = 10,
    STORE_PERSONAL_CHILD_LINE2 = 11,
    STORE_PERSONAL_CHILD_CITY = 12,
    STORE_PERSONAL_CHILD_POSTAL = 13,
    STORE_PERSONAL_CHILD_STATE_NAME = 14,
    STORE_PERSONAL_CHILD_PHONE = 15,
    STORE_PERSONAL_CHILD_EMAIL = 16,
    STORE_PERSONAL_CHILD_LABEL_COUNTRY = 17,
    STORE_PERSONAL_CHILD_LABEL_BIRTH = 18,
    STORE_PERSONAL_CHILD_LABEL_NAME = 19,
    STORE_PERSONAL_CHILD_LABEL_ADDRESS = 20,
    STORE_PERSONAL_CHILD_LABEL_CONTACT = 21,
    STORE_PERSONAL_CHILD_LABEL_STATE = 22,
    STORE_PERSONAL_CHILD_STATUS_NAME = 23,
    STORE_PERSONAL_CHILD_STATUS_BIRTH = 24,
    STORE_PERSONAL_CHILD_STATUS_ADDRESS = 25,
    STORE_PERSONAL_CHILD_STATUS_PHONE = 26,
    STORE_PERSONAL_CHILD_STATUS_EMAIL = 27,
};
enum : u32 {
    STORE_PERSONAL_DONE_NAME = 1,
    STORE_PERSONAL_DONE_AGE = 2,
    STORE_PERSONAL_DONE_ADDRESS = 4,
    STORE_PERSONAL_DONE_PHONE = 8,
    STORE_PERSONAL_DONE_EMAIL = 16,
    STORE_PERSONAL_DONE_ALL = 31,
};
// The youngest age the store takes, and the birth years it lists from.
constexpr u32 STORE_PERSONAL_MIN_AGE = 13;
constexpr u32 STORE_PERSONAL_FIRST_YEAR = 1900;

// The rules of the pages, for tests and the pages alike.
// A store user name: at least 5 characters, the first an ASCII letter.
bool StoreAccountNameIsValid(const char16_t *name);
// A store password and its repetition (compared exactly): at least 8 characters, the first an
// ASCII letter, another not an ASCII letter.
bool StoreAccountPasswordIsValid(const char16_t *password, const char16_t *repeat);
// Full years on the given date of someone born on the other.
u32 StoreAccountAge(u32 year, u32 month, u32 day, u32 birthYear, u32 birthMonth, u32 birthDay);
// Keeps the characters a telephone number may hold (digits, space, parentheses, '+', '-', '/',
// '\\', 'X' and 'x'); true when it removed any. The number counts when it holds 9 digits.
bool StoreAccountCleanPhone(char16_t *text);
bool StoreAccountPhoneIsValid(const char16_t *text);
