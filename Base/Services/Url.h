// Web pages by id: the address of a page for the player's language, and opening it in the
// desktop's browser. The sites are settings (OsSettingGet) read once on first use.
#pragma once

#include "Base/Os/OsTypes.h"

constexpr unsigned URL_ID_NONE = 0;
// Ids 1 to URL_IDS - 1 are valid.
constexpr unsigned URL_IDS = 52;

// The settings naming the sites, each an https address without a final '/'.
#define URL_SETTING_WEB_SITE u"WebSite"
#define URL_SETTING_ACCOUNT_SITE u"AccountSite"
#define URL_SETTING_HELP_SITE u"HelpSite"
#define URL_SETTING_WIKI_SITE u"WikiSite"
#define URL_SETTING_STORE_SITE u"StoreSite"
#define URL_SETTING_SECURE_SITE u"SecureSite"
#define URL_SETTING_MAKER_SITE u"MakerSite"
#define URL_SETTING_SUPPORT_FR u"SupportFr"
#define URL_SETTING_SUPPORT_DE u"SupportDe"
#define URL_SETTING_SUPPORT_IT u"SupportIt"
#define URL_SETTING_SUPPORT_ES u"SupportEs"
#define URL_SETTING_SUPPORT_JPN u"SupportJpn"
#define URL_SETTING_SUPPORT_OTHER u"SupportOther"
// The store's pages, ids URL_ID_STORE_FIRST to URL_ID_STORE_LAST: each is the setting of this name
// with its id ("StoreUrl40"), read at every use; without it, the address built from the sites.
#define URL_SETTING_STORE_PAGE u"StoreUrl"
constexpr unsigned URL_ID_STORE_FIRST = 40;
constexpr unsigned URL_ID_STORE_LAST = 51;

// The language of addresses (a LANGUAGE id): 0 to 10 are kept, anything else selects English.
// Addresses can be built only once it is set.
void UrlSetLanguage(int language);
// The address of urlId into buffer (chars bytes with the terminator; cut to fit). pageName is
// the wiki page for wiki addresses, else empty.
void UrlGet(unsigned urlId, const char *pageName, unsigned chars, char *buffer);
void UrlGetDefault(unsigned urlId, unsigned chars, char *buffer);
// The wiki's search for searchText (not empty).
void UrlGetWikiSearch(const char16_t *searchText, unsigned chars, char *buffer);
// src escaped as a query value: A-Z, a-z, 0-9 and '_' stay, a blank becomes '+', any other byte
// "%XX". An escape that would not fit whole ends dst before it.
void UrlEscape(char *dst, const char *src, unsigned dstChars);
// The room any escape of src can need: 3 bytes per byte and the terminator.
unsigned UrlEscapeBytes(const char *src);
// Opens the page in the desktop's browser (xdg-open). Only absolute http and https addresses are
// opened; others, and addresses too long for the 256-byte buffer of UrlOpen, are logged and left.
// With VY_URL_SINK set in the environment, each address is appended to that file, one a line,
// instead.
void UrlOpen(unsigned urlId);
// An absolute http or https address with a host: never an option, a file or another scheme.
BOOL UrlIsWebAddress(const char *url);
void UrlOpenText(const char *url);
void UrlOpenText(const char16_t *url);
// Opens a file the program itself wrote (its absolute path) with the desktop's opener; the same
// sink as UrlOpen for tests.
void UrlOpenFile(const char *path);
