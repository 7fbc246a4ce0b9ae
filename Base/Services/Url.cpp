/*
 * Turns a page id into an address and passes addresses or file paths to the desktop's opener.
 * BuildUrl picks a row of s_urls, and the row's type decides how site, text, page name and
 * language are joined; store pages may then be replaced by a setting. UrlGet copies the result
 * out, while UrlOpen and UrlOpenText go through OpenAddress, which checks the scheme before
 * HandToOpener starts the program. UrlSetLanguage must be called before any address is built.
 */
#include "Base/Services/Url.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "Base/Os/OsSetting.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

// POSIX has programs declare this themselves; it gives the opener the environment of this process.
extern char **environ;

namespace {

// The language ids of Base/Lang, kept here so this module links no language table.
constexpr int LANGUAGE_INVALID = -1;
// These values are also indexes into s_languageAbbrev, so 3 must stay the place of "de" and 8 that
// of "jpn".
constexpr int LANGUAGE_FRENCH = 2, LANGUAGE_GERMAN = 3, LANGUAGE_ITALIAN = 4, LANGUAGE_SPANISH = 5,
              LANGUAGE_JPN = 8;

// Indexed by language id. Entry 0 is also what UrlSetLanguage falls back to, and the array's
// length sets the highest id it accepts.
const char *const s_languageAbbrev[] = {"en", "kr", "fr", "de", "it", "es", "cht", "chs", "jpn", "pl", "ru"};

// Atomic because the language may be set on one thread while another builds an address. The
// initial value makes BuildUrl assert until a language is set.
std::atomic<int> s_language{LANGUAGE_INVALID};

// Address kinds.
enum : u32 {
    URL_TYPE_SITE_PAGE = 0,   // web site / text / language
    URL_TYPE_ACCOUNT = 1,     // account site / text
    URL_TYPE_NEWS = 2,        // news item; no page name
    URL_TYPE_FIXED = 3,       // site + text; no page name
    URL_TYPE_HELP = 4,        // help-centre article; no page name
    URL_TYPE_WIKI = 5,        // wiki page: the page name, else text, else the main page
    URL_TYPE_SUPPORT = 6,     // support page by language
    URL_TYPE_NEWS_ANY = 7,    // news item; the page name is ignored
};

// Indexes s_siteSettings and Sites::address, so a new site needs its settings row at the same
// position.
enum Site : u8 {
    SITE_WEB,
    SITE_ACCOUNT,
    SITE_HELP,
    SITE_WIKI,
    SITE_STORE,
    SITE_SECURE,
    SITE_MAKER,
    SITE_SUPPORT_FR,
    SITE_SUPPORT_DE,
    SITE_SUPPORT_IT,
    SITE_SUPPORT_ES,
    SITE_SUPPORT_JPN,
    SITE_SUPPORT_OTHER,
    SITES
};

const struct {
    const char16_t *setting;
    const char16_t *defaultValue;
} s_siteSettings[SITES] = {
    {URL_SETTING_WEB_SITE, u"https://www.veyrmont.invalid"},
    {URL_SETTING_ACCOUNT_SITE, u"https://account.veyrmont.invalid"},
    {URL_SETTING_HELP_SITE, u"https://help.veyrmont.invalid"},
    {URL_SETTING_WIKI_SITE, u"https://wiki.veyrmont.invalid"},
    {URL_SETTING_STORE_SITE, u"https://store.veyrmont.invalid"},
    {URL_SETTING_SECURE_SITE, u"https://secure.publisher.invalid"},
    {URL_SETTING_MAKER_SITE, u"https://www.marrowin.invalid"},
    {URL_SETTING_SUPPORT_FR, u"https://support.veyrmont.invalid/fr"},
    {URL_SETTING_SUPPORT_DE, u"https://support.veyrmont.invalid/de"},
    {URL_SETTING_SUPPORT_IT, u"https://support.veyrmont.invalid/it"},
    {URL_SETTING_SUPPORT_ES, u"https://support.veyrmont.invalid/es"},
    {URL_SETTING_SUPPORT_JPN, u"https://support.veyrmont.invalid/jpn"},
    {URL_SETTING_SUPPORT_OTHER, u"https://support.veyrmont.invalid/en"},
};

// Room for a site setting in UTF-16 units, terminator included.
constexpr unsigned SITE_CHARS = 256;

// One UTF-16 unit becomes at most 3 bytes of UTF-8 (a surrogate pair, two units, becomes 4), so a
// full setting of 255 units needs at most 766 of the 768 bytes.
struct Sites {
    char address[SITES][3 * SITE_CHARS];
};

// The static is filled by the first caller while others wait, as C++ guarantees for local statics.
// A site setting changed after that has no effect until the program restarts, and the returned
// pointer stays valid meanwhile.
const char *GetSite(Site site) {
    static const Sites s_sites = [] {
        Sites sites;
        for (unsigned i = 0; i < SITES; ++i) {
            char16_t value[SITE_CHARS];
            OsSettingGet(s_siteSettings[i].setting, s_siteSettings[i].defaultValue, SITE_CHARS, value);
            StrToUtf8(sites.address[i], value, sizeof(sites.address[i]));
        }
        return sites;
    }();
    return s_sites.address[site];
}

struct UrlData {
    u32 type;
    Site site;  // of fixed addresses
    // A page name, a news number or, for fixed addresses, a path with its own leading '/'. NULL
    // only in row 0, which BuildUrl refuses.
    const char *text;
};

// The row number is the page id, so rows can't be inserted or reordered. UrlGetWikiSearch counts
// on row 20 being the wiki with an empty text, and rows 40 to 51 are the store range of the
// header. The site column is read only for URL_TYPE_FIXED; row 18, for instance, gets its site
// from the language.
const UrlData s_urls[URL_IDS] = {
    /* 0 */ {0, SITE_WEB, nullptr},
    /* 1 */ {URL_TYPE_HELP, SITE_HELP, "3d-init-failure"},
    /* 2 */ {URL_TYPE_HELP, SITE_HELP, "unsupported-hardware"},
    /* 3 */ {URL_TYPE_WIKI, SITE_WIKI, "List_of_fansites"},
    /* 4 */ {URL_TYPE_SITE_PAGE, SITE_WEB, ""},
    /* 5 */ {URL_TYPE_WIKI, SITE_WIKI, "Category:Guides"},
    /* 6 */ {URL_TYPE_HELP, SITE_HELP, "graphics-driver-failure"},
    /* 7 */ {URL_TYPE_HELP, SITE_HELP, "hardware-failure"},
    /* 8 */ {URL_TYPE_HELP, SITE_HELP, "networknews"},
    /* 9 */ {URL_TYPE_HELP, SITE_HELP, "new-player-faq"},
    /* 10 */ {URL_TYPE_FIXED, SITE_ACCOUNT, ""},
    /* 11 */ {URL_TYPE_ACCOUNT, SITE_ACCOUNT, "password-reset"},
    /* 12 */ {URL_TYPE_FIXED, SITE_ACCOUNT, "/modals/change-pw"},
    /* 13 */ {URL_TYPE_HELP, SITE_HELP, "blocked-region"},
    /* 14 */ {URL_TYPE_HELP, SITE_HELP, "gold-buying"},
    /* 15 */ {URL_TYPE_FIXED, SITE_HELP, "/hc/en-us/articles/360001804087"},
    /* 16 */ {URL_TYPE_HELP, SITE_HELP, "open-proxy"},
    /* 17 */ {URL_TYPE_FIXED, SITE_HELP, "/hc"},
    /* 18 */ {URL_TYPE_SUPPORT, SITE_SUPPORT_OTHER, ""},
    /* 19 */ {URL_TYPE_WIKI, SITE_WIKI, "Game_updates"},
    /* 20 */ {URL_TYPE_WIKI, SITE_WIKI, ""},
    /* 21 */ {URL_TYPE_NEWS, SITE_WEB, "2"},
    /* 22 */ {URL_TYPE_NEWS, SITE_WEB, "4"},
    /* 23 */ {URL_TYPE_NEWS, SITE_WEB, "5"},
    /* 24 */ {URL_TYPE_NEWS, SITE_WEB, "1"},
    /* 25 */ {URL_TYPE_NEWS, SITE_WEB, "3"},
    /* 26 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_create-chs.html"},
    /* 27 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_create-jpn.html"},
    /* 28 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_create-kr.html"},
    /* 29 */ {URL_TYPE_FIXED, SITE_STORE, ""},
    /* 30 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_create-cht.html"},
    /* 31 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_edit-chs.html"},
    /* 32 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_edit-jpn.html"},
    /* 33 */ {URL_TYPE_FIXED, SITE_SECURE, "/cgi-bin/accountManagement.pl"},
    /* 34 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_edit-portal.html"},
    /* 35 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_edit-cht.html"},
    /* 36 */ {URL_TYPE_FIXED, SITE_WEB, "/support/account_edit_password-cht.html"},
    /* 37 */ {URL_TYPE_FIXED, SITE_SECURE, "/login"},
    /* 38 */ {URL_TYPE_FIXED, SITE_MAKER, ""},
    /* 39 */ {URL_TYPE_HELP, SITE_HELP, "articles/115015910888-Error-Code-45"},
    /* 40 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "11"},
    /* 41 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "12"},
    /* 42 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "13"},
    /* 43 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "14"},
    /* 44 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "15"},
    /* 45 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "16"},
    /* 46 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "17"},
    /* 47 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "18"},
    /* 48 */ {URL_TYPE_FIXED, SITE_STORE, ""},
    /* 49 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "20"},
    /* 50 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "21"},
    /* 51 */ {URL_TYPE_NEWS_ANY, SITE_WEB, "23"},
};

// Languages without a support site of their own, such as ids 0, 1 and 9, share SITE_SUPPORT_OTHER.
Site SupportSite(int language) {
    switch (language) {
    case LANGUAGE_FRENCH:
        return SITE_SUPPORT_FR;
    case LANGUAGE_GERMAN:
        return SITE_SUPPORT_DE;
    case LANGUAGE_ITALIAN:
        return SITE_SUPPORT_IT;
    case LANGUAGE_SPANISH:
        return SITE_SUPPORT_ES;
    case LANGUAGE_JPN:
        return SITE_SUPPORT_JPN;
    default:
        return SITE_SUPPORT_OTHER;
    }
}

// A store page's setting in place of the address built for it.
void ApplyStoreSetting(unsigned urlId, TArray<char> *url) {
    char16_t name[32], built[3 * SITE_CHARS], value[3 * SITE_CHARS];
    // Id 40 reads the setting "StoreUrl40".
    StrPrintf(name, arrsize(name), u"%s%u", URL_SETTING_STORE_PAGE, urlId);
    // The address already built serves as the default handed to OsSettingGet; if that returns
    // FALSE, url keeps it untouched.
    StrFromUtf8(built, url->Ptr(), arrsize(built));
    if (!OsSettingGet(name, built, arrsize(value), value))
        return;
    // Again 3 bytes for each UTF-16 unit of value: 3 * 768 = 2304.
    char utf8[9 * SITE_CHARS];
    StrToUtf8(utf8, value, sizeof(utf8));
    // StrAppendPrintf adds to what is there, so the built address is emptied first. The setting is
    // passed as an argument, not as the format, because an address may contain '%'.
    url->SetCount(0);
    StrAppendPrintf(url, "%s", utf8);
}

// The whole address of urlId.
void BuildUrl(unsigned urlId, const char *pageName, TArray<char> *url) {
    ASSERT(urlId != URL_ID_NONE);
    ASSERT(urlId < arrsize(s_urls));
    ASSERT(pageName);
    // Read once, so the abbreviation, the help locale and the support site agree even if another
    // thread changes the language meanwhile.
    int language = s_language.load();
    ASSERT(LANGUAGE_INVALID != language);
    const UrlData &urlData = s_urls[urlId];
    const char *abbrev = s_languageAbbrev[language];
    switch (urlData.type) {
    case URL_TYPE_SITE_PAGE:
        // With an empty text, as in row 4, the first form would put two slashes before the
        // language.
        if (urlData.text[0])
            StrAppendPrintf(url, "%s/%s/%s", GetSite(SITE_WEB), urlData.text, abbrev);
        else
            StrAppendPrintf(url, "%s/%s", GetSite(SITE_WEB), abbrev);
        break;
    case URL_TYPE_ACCOUNT:
        StrAppendPrintf(url, "%s/%s", GetSite(SITE_ACCOUNT), urlData.text);
        break;
    case URL_TYPE_NEWS:
        // The only difference from URL_TYPE_NEWS_ANY: a page name given here is a caller's
        // mistake, there it is ignored. Both build the same address; id 21 in French asks for id=2
        // and lang=fr.
        ASSERT(!pageName[0]);
        [[fallthrough]];
    case URL_TYPE_NEWS_ANY:
        StrAppendPrintf(url, "%s/herald/default.php?id=%s&lang=%s", GetSite(SITE_WEB), urlData.text, abbrev);
        break;
    case URL_TYPE_FIXED:
        ASSERT(!pageName[0]);
        // No separator in the format: the text brings its '/', or is empty for the bare site.
        StrAppendPrintf(url, "%s%s", GetSite(urlData.site), urlData.text);
        break;
    case URL_TYPE_HELP:
        ASSERT(!pageName[0]);
        // The help site's English locale is "en-us" rather than the table's "en"; German uses
        // plain "de".
        StrAppendPrintf(url, "%s/hc/%s/%s", GetSite(SITE_HELP), language ? abbrev : "en-us", urlData.text);
        break;
    case URL_TYPE_WIKI:
        // The page name goes in as given, so the caller escapes it where needed. UrlGetWikiSearch
        // uses this to pass a whole "?search=" query in its place.
        StrAppendPrintf(url, "%s/wiki/%s", GetSite(SITE_WIKI),
                        pageName[0] ? pageName : urlData.text[0] ? urlData.text : "Main_Page");
        break;
    case URL_TYPE_SUPPORT:
        StrAppendPrintf(url, "%s", GetSite(SupportSite(language)));
        break;
    default:
        FATAL("No valid case for switch variable 'urlData.type'");
    }
    // Runs last because the finished address is the default for the store page's setting.
    if (urlId >= URL_ID_STORE_FIRST && urlId <= URL_ID_STORE_LAST)
        ApplyStoreSetting(urlId, url);
}

// Thread entry, also called directly. The pid travels inside the pointer itself, so no memory has
// to outlive the caller. The exit status is dropped: an opener that starts and then fails goes
// unreported.
void *ReapChild(void *param) {
    int status;
    // A signal can interrupt the wait; without the retry the ended child would stay behind as a
    // zombie.
    while (waitpid((pid_t)(intptr_t)param, &status, 0) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// Hands one argument to the desktop's opener (or, for tests, to the sink file).
void HandToOpener(const char *url) {
    if (const char *sink = getenv("VY_URL_SINK")) {
        // Appending keeps the lines of earlier calls, and close-on-exec keeps the descriptor out
        // of programs started meanwhile.
        int fd = open(sink, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        TArray<char> line;
        StrAppendPrintf(&line, "%s\n", url);
        // Count() includes the terminator, which must not reach the file. A short write is logged
        // as a failure too.
        if (fd < 0 || write(fd, line.Ptr(), line.Count() - 1) != (ssize_t)(line.Count() - 1))
            LogMsg(LOG_TYPE_ERROR, "Url sink %s failed [%d]", sink, errno);
        if (fd >= 0)
            close(fd);
        // With a sink set the opener is never started, even when writing failed.
        return;
    }
    // An argument vector, never a shell.
    char program[] = "xdg-open";
    char *argv[] = {program, const_cast<char *>(url), nullptr};
    pid_t pid;
    // Searches PATH for the program and returns the error number itself instead of setting errno.
    int err = posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
    if (err) {
        LogMsg(LOG_TYPE_ERROR, "Opening %s failed [%d]", url, err);
        return;
    }
    // The opener may wait for the browser: its end is collected off this thread.
    pthread_t thread;
    if (pthread_create(&thread, nullptr, ReapChild, (void *)(intptr_t)pid) == 0) {
        // Named before detaching: until then the handle stays valid even if the thread has already
        // ended.
        pthread_setname_np(thread, "UrlOpenReap");
        pthread_detach(thread);
    } else {
        // Without a thread the wait happens here, and the caller blocks until the opener exits.
        ReapChild((void *)(intptr_t)pid);
    }
}

// The common gate for UrlOpen and both UrlOpenText overloads. UrlOpenFile goes around it, since a
// path would fail the scheme test.
void OpenAddress(const char *url) {
    if (!UrlIsWebAddress(url)) {
        LogMsg(LOG_TYPE_ERROR, "Not opened, not a web address: %s", url);
        return;
    }
    HandToOpener(url);
}

}  // namespace

BOOL UrlIsWebAddress(const char *url) {
    const char *rest = nullptr;
    if (!StrCmpI(url, "https://", 8))
        rest = url + 8;
    else if (!StrCmpI(url, "http://", 7))
        rest = url + 7;
    return rest && *rest && *rest != '/';
}

void UrlOpenFile(const char *path) {
    // Only absolute paths: a relative one could read as an option or an address.
    if (!path || path[0] != '/') {
        LogMsg(LOG_TYPE_ERROR, "Not opened, not an absolute path: %s", path ? path : "(null)");
        return;
    }
    HandToOpener(path);
}

void UrlSetLanguage(int language) {
    // Never stores LANGUAGE_INVALID: -1 and 11 both become 0, so one call is enough to satisfy
    // BuildUrl's assert.
    s_language.store(language >= 0 && (unsigned)language < arrsize(s_languageAbbrev) ? language : 0);
}

void UrlGet(unsigned urlId, const char *pageName, unsigned chars, char *buffer) {
    ASSERT(chars > 0);
    ASSERT(buffer);
    TArray<char> url;
    // Built at full length first; only the copy into buffer is cut, without telling the caller.
    // UrlOpen refuses an address that is too long instead.
    BuildUrl(urlId, pageName, &url);
    StrCopy(buffer, url.Ptr(), chars);
}

void UrlGetDefault(unsigned urlId, unsigned chars, char *buffer) {
    UrlGet(urlId, "", chars, buffer);
}

void UrlGetWikiSearch(const char16_t *searchText, unsigned chars, char *buffer) {
    ASSERT(searchText[0]);
    TArray<char> utf8;
    utf8.SetCount(StrUtf8Bytes(searchText, STR_NO_LIMIT));
    StrToUtf8(utf8.Ptr(), searchText, utf8.Count());
    // The page name fits 256 bytes: escapes are kept whole.
    static const char s_prefix[] = "?search=";
    char pageName[256];
    StrCopy(pageName, s_prefix, sizeof(pageName));
    // The prefix is 8 characters and sizeof counts its terminator, so escaping starts on that
    // terminator with 248 bytes left. That holds 247 characters, or 82 whole "%XX" escapes; longer
    // searches are shortened.
    UrlEscape(pageName + sizeof(s_prefix) - 1, utf8.Ptr(), sizeof(pageName) - (sizeof(s_prefix) - 1));
    UrlGet(20, pageName, chars, buffer);
}

// dst must not overlap src, because one byte read can become three written. "a b&" becomes
// "a+b%26".
void UrlEscape(char *dst, const char *src, unsigned chars) {
    ASSERT(chars);
    unsigned used = 0;
    for (; *src; ++src) {
        // Unsigned, so that bytes of 0x80 and above shift down to a digit from 8 to 15 rather than
        // a negative number.
        u8 c = (u8)*src;
        char piece[4];
        unsigned length;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
            piece[0] = (char)c;
            length = 1;
        } else if (c == ' ') {
            piece[0] = '+';
            length = 1;
        } else {
            piece[0] = '%';
            piece[1] = (char)StrHexDigit(c >> 4);
            piece[2] = (char)StrHexDigit(c);
            length = 3;
        }
        // Using >= keeps a byte for the terminator: "%26" fits when chars is 4 but not when it is
        // 3. Stopping here, rather than skipping, keeps dst an escaped beginning of src.
        if (used + length >= chars)
            break;
        for (unsigned i = 0; i < length; ++i)
            dst[used++] = piece[i];
    }
    dst[used] = 0;
}

unsigned UrlEscapeBytes(const char *src) {
    // With this much room UrlEscape never stops early: n bytes write at most 3n characters, which
    // is below 3n + 1.
    return 3 * StrLen(src) + 1;
}

void UrlOpen(unsigned urlId) {
    char url[256];
    TArray<char> whole;
    BuildUrl(urlId, "", &whole);
    // Count() includes the terminator, so an address of 255 characters still passes. The length is
    // checked on the whole address because a cut one could open a different page.
    if (whole.Count() > sizeof(url)) {
        LogMsg(LOG_TYPE_ERROR, "Not opened, address %u is longer than %u bytes", urlId, (unsigned)sizeof(url) - 1);
        return;
    }
    StrCopy(url, whole.Ptr(), sizeof(url));
    ASSERT(url[0]);
    OpenAddress(url);
}

void UrlOpenText(const char *url) {
    ASSERT(url);
    OpenAddress(url);
}

void UrlOpenText(const char16_t *url) {
    ASSERT(url);
    TArray<char> utf8;
    utf8.SetCount(StrUtf8Bytes(url, STR_NO_LIMIT));
    // If the conversion fails nothing is opened, rather than an address that differs from the one
    // given.
    if (!OsStrToUtf8Strict(utf8.Ptr(), url, utf8.Count())) {
        LogMsg(LOG_TYPE_ERROR, "Not opened, an address that is not valid text");
        return;
    }
    OpenAddress(utf8.Ptr());
}
