/*
 * Checks how web addresses are built from an id, the current language and a page name, which
 * addresses may be opened, and how DNS names are put together. The language is state of the whole
 * process, so tests set it before they ask for an address. The fixture points the settings at a
 * directory of its own. Settings that are read once are tested in child processes, which report
 * through their exit code. Opened addresses go to the file named by VY_URL_SINK, where the tests
 * read them back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "Base/Os/OsReg.h"
#include "Base/Services/DnsName.h"
#include "Base/Services/Url.h"
#include "Tests/TestSupport.h"

namespace {

// Settings come from a store of the test's own, empty unless a test writes one.
class UrlTest : public ::testing::Test {
protected:
    // Runs before each test body. The sink variable is removed so that one set outside the test
    // has no effect.
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        unsetenv("VY_URL_SINK");
    }
    void SetSetting(const char16_t *name, const char16_t *value) {
        HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, OS_REG_PRODUCT_KEY, KEY_READ | KEY_WRITE);
        // A failed ASSERT leaves only this helper, so the calling test goes on without the
        // setting.
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(OsRegSetString(key, name, value));
        OsRegCloseKey(key);
    }
    // The '#' filling makes a missing terminator visible, because the returned text would then run
    // on into it. The count includes the terminator.
    static std::string Get(unsigned id, const char *pageName = "", unsigned chars = 512) {
        std::string buffer(chars, '#');
        UrlGet(id, pageName, chars, buffer.data());
        return buffer.c_str();
    }
    CTestDir m_dir;
};

TEST_F(UrlTest, EveryIdInTwoLanguages) {
    std::istringstream list(TestReadFile(TestDataPath("Url/UrlGet.txt")));
    std::string line;
    unsigned checked = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Each line holds a language, an id and the expected address, separated by blanks.
        std::istringstream fields(line);
        int language;
        unsigned id;
        std::string address;
        fields >> language >> id >> address;
        UrlSetLanguage(language);
        EXPECT_EQ(Get(id), address) << "language " << language << " id " << id;
        ++checked;
    }
    // Guards against a short or unreadable list, which would otherwise pass without checking
    // anything. One id, URL_ID_NONE, has no address, hence the minus one for each language.
    EXPECT_EQ(checked, 2 * (URL_IDS - 1));
}

TEST_F(UrlTest, PageNamesLanguagesAndCuts) {
    UrlSetLanguage(17);  // not a language of addresses: English
    EXPECT_EQ(Get(1), "https://help.veyrmont.invalid/hc/en-us/3d-init-failure");
    UrlSetLanguage(-1);
    EXPECT_EQ(Get(4), "https://www.veyrmont.invalid/en");
    UrlSetLanguage(10);
    // Ids 20 and 3 append the page name to the address. Id 40 ignores it, and id 21 ends the
    // process when given one, as the misuse test shows.
    EXPECT_EQ(Get(20, "Skills"), "https://wiki.veyrmont.invalid/wiki/Skills");
    EXPECT_EQ(Get(3, "Skills"), "https://wiki.veyrmont.invalid/wiki/Skills");
    EXPECT_EQ(Get(40, "ignored"), "https://www.veyrmont.invalid/herald/default.php?id=11&lang=ru");
    // UrlGet cuts to its buffer.
    EXPECT_EQ(Get(4, "", 9), "https://");
    // With room for one character only the terminator is written.
    char one[1] = {'#'};
    UrlGetDefault(4, 1, one);
    EXPECT_EQ(one[0], 0);

    char buffer[256];
    // A blank becomes '+', and '&' becomes %26 so that it does not start a new query field. Other
    // text is turned into UTF-8 first, so each é gives two escapes.
    UrlGetWikiSearch(u"a b&c", sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "https://wiki.veyrmont.invalid/wiki/?search=a+b%26c");
    UrlGetWikiSearch(u"\u00e9t\u00e9", sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "https://wiki.veyrmont.invalid/wiki/?search=%C3%A9t%C3%A9");
    // A long search keeps whole escapes within its 256-byte page name.
    char wide[512];
    UrlGetWikiSearch(std::u16string(200, u'&').c_str(), sizeof(wide), wide);
    std::string page = strstr(wide, "?search=");
    // "?search=" takes 8 bytes and 82 escapes take 246, which makes 255 with the terminator. One
    // more escape would need 258, so the search ends after a whole one.
    EXPECT_EQ(page, "?search=" + [] {
        std::string s;
        for (int i = 0; i < 82; ++i)
            s += "%26";
        return s;
    }());
}

TEST(Url, Escape) {
    // The count includes the terminator, and an escape is written whole or not at all. "a&b" with
    // 4 places gives "a", since "a%26" and its terminator need 5.
    struct Case {
        const char *src;
        unsigned chars;
        const char *expect;
    } cases[] = {
        {"ab c", 4, "ab+"}, {"ab c", 3, "ab"},       {"a&b", 4, "a"},     {"a&b", 5, "a%26"},
        {"Az09_", 16, "Az09_"}, {"-.~/", 16, "%2D%2E%7E%2F"}, {"\xC3\xA9", 16, "%C3%A9"},
        {"", 1, ""},        {"x", 1, ""},
    };
    for (const Case &c : cases) {
        char dst[16];
        memset(dst, '#', sizeof(dst));
        UrlEscape(dst, c.src, c.chars);
        EXPECT_STREQ(dst, c.expect) << c.src << " " << c.chars;
    }
    // This is the worst case and not the exact size: 4 characters at 3 bytes each and the
    // terminator make 13, although "ab+c" would need only 5.
    EXPECT_EQ(UrlEscapeBytes("ab c"), 13u);
    EXPECT_EQ(UrlEscapeBytes(""), 1u);
}

// An address needs http or https, in either case of letters, and a host name. Text that could be
// taken for an option or a local file must not reach the opener.
TEST_F(UrlTest, OnlyWebAddressesAreOpened) {
    std::string sink = m_dir.File("opened.txt");
    setenv("VY_URL_SINK", sink.c_str(), 1);
    UrlSetLanguage(3);
    CTestLog log;
    UrlOpenText("file:///etc/passwd");
    UrlOpenText("-x");
    UrlOpenText(u"--help=https://a.invalid");
    UrlOpenText("https:///etc/passwd");
    UrlOpenText("javascript:alert(1)");
    UrlOpenText("");
    UrlOpenText(u"\xD800https://a.invalid");  // not valid text
    UrlOpenText("HTTPS://upper.invalid/x");
    UrlOpenText(u"http://wide.invalid/\u00e9");
    UrlOpen(1);
    // The sink holds one address to a line in the order of opening, and only the last three calls
    // appear. The other seven leave one log line each.
    EXPECT_EQ(TestReadFile(sink),
              "HTTPS://upper.invalid/x\n"
              "http://wide.invalid/\xC3\xA9\n"
              "https://help.veyrmont.invalid/hc/de/3d-init-failure\n");
    EXPECT_EQ(log.Take().size(), 7u);
    // The environment belongs to the whole process, so the variable would otherwise outlast this
    // test.
    unsetenv("VY_URL_SINK");
}

// Settings are read once, so each of these runs in a child with its own store.
TEST_F(UrlTest, SitesAndDomainsComeFromSettings) {
    // Get(11) is there to show that an address without a setting keeps its default. The DNS name
    // has 5 + 1 + 13 = 19 characters; index 1 is not shown. The child leaves through _exit, which
    // runs no destructors, so the parent's directory object is not torn down twice.
    EXPECT_EXIT(
        {
            SetSetting(URL_SETTING_WEB_SITE, u"https://web.test.invalid");
            SetSetting(URL_SETTING_SUPPORT_JPN, u"https://jp.test.invalid/support");
            SetSetting(DNS_SETTING_BASE1, u"other.invalid");
            UrlSetLanguage(8);
            char16_t name[64];
            bool ok = Get(4) == "https://web.test.invalid/jpn" &&
                      Get(18) == "https://jp.test.invalid/support" &&
                      Get(11) == "https://account.veyrmont.invalid/password-reset" &&
                      DnsNameFormat(1, u"Auth", 1, 1, 64, name, 0) == 19 &&
                      std::u16string(name) == u"Auth1.other.invalid";
            _exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// These settings take effect at the next Get, so no child process is needed and a changed value is
// seen at once.
TEST_F(UrlTest, TheStorePagesAreSettingsReadAtEveryUse) {
    UrlSetLanguage(3);
    const std::string built = Get(41);
    EXPECT_EQ(built, "https://www.veyrmont.invalid/herald/default.php?id=12&lang=de");
    SetSetting(u"StoreUrl41", u"https://shop.test.invalid/page41");
    SetSetting(u"StoreUrl51", u"https://shop.test.invalid/page51");
    SetSetting(u"StoreUrl39", u"https://shop.test.invalid/page39");
    EXPECT_EQ(Get(41), "https://shop.test.invalid/page41");
    EXPECT_EQ(Get(51), "https://shop.test.invalid/page51");
    // Only some ids look for a StoreUrl setting. Id 39 does not, so the value written for it above
    // changes nothing.
    EXPECT_EQ(Get(39), "https://help.veyrmont.invalid/hc/de/articles/115015910888-Error-Code-45");
    SetSetting(u"StoreUrl41", u"https://shop.test.invalid/other");
    EXPECT_EQ(Get(41), "https://shop.test.invalid/other");
    EXPECT_EQ(Get(41, "", 12), "https://sho");
    EXPECT_EQ(Get(40), "https://www.veyrmont.invalid/herald/default.php?id=11&lang=de");
}

TEST_F(UrlTest, AnAddressTooLongForItsBufferIsNotOpenedCut) {
    // The site has 8 + 230 + 8 = 246 characters. With "/en" it still fits, while the 33-byte path
    // takes it to 279, and that address must be logged and dropped rather than opened in part.
    EXPECT_EXIT(
        {
            std::string sink = m_dir.File("opened.txt");
            setenv("VY_URL_SINK", sink.c_str(), 1);
            std::u16string site = u"https://" + std::u16string(230, u'w') + u".invalid";
            SetSetting(URL_SETTING_WEB_SITE, site.c_str());
            UrlSetLanguage(0);
            CTestLog log;
            UrlOpen(4);   // 243 bytes: fits
            UrlOpen(26);  // the site and a 33-byte path: too long
            std::string opened = TestReadFile(sink);
            bool ok = opened == std::string(site.begin(), site.end()) + "/en\n" &&
                      log.Take().size() == 1;
            _exit(ok ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// GoogleTest runs suites whose names end in DeathTest before the others. The first check depends
// on this, because it needs a process in which no language has been set.
TEST(UrlDeathTest, Misuse) {
    char buffer[64];
    EXPECT_EXIT(UrlGetDefault(4, sizeof(buffer), buffer), ::testing::ExitedWithCode(1),
                "LANGUAGE_INVALID != language");
    // From here on the language is valid, so each call below gets as far as its own check. The
    // expected messages are regular expressions, hence the escaped brackets.
    UrlSetLanguage(0);
    EXPECT_EXIT(UrlGetDefault(URL_ID_NONE, sizeof(buffer), buffer), ::testing::ExitedWithCode(1),
                "urlId != URL_ID_NONE");
    EXPECT_EXIT(UrlGetDefault(URL_IDS, sizeof(buffer), buffer), ::testing::ExitedWithCode(1),
                "urlId < arrsize\\(s_urls\\)");
    EXPECT_EXIT(UrlGet(21, "page", sizeof(buffer), buffer), ::testing::ExitedWithCode(1), "!pageName\\[0\\]");
    EXPECT_EXIT(UrlGet(4, nullptr, sizeof(buffer), buffer), ::testing::ExitedWithCode(1), "pageName");
    EXPECT_EXIT(UrlGetDefault(4, 0, buffer), ::testing::ExitedWithCode(1), "chars > 0");
    EXPECT_EXIT(UrlGetWikiSearch(u"", sizeof(buffer), buffer), ::testing::ExitedWithCode(1), "searchText\\[0\\]");
    EXPECT_EXIT(UrlEscape(buffer, "x", 0), ::testing::ExitedWithCode(1), "chars");
}

TEST_F(UrlTest, DnsNames) {
    // The result is the length without the terminator, or -1 if the name does not fit.
    // "File3.marrowin.invalid" has 22 characters, so 23 places are enough and 22 are not. Index 1
    // is left out unless the flag asks for it, while 0 and 2 are shown.
    struct Case {
        unsigned base;
        const char16_t *prefix;
        unsigned number, index, flags, chars;
        int result;
        const char16_t *name;
    } cases[] = {
        {0, u"File", 3, 1, 0, 64, 22, u"File3.marrowin.invalid"},
        {0, u"File", 3, 2, 0, 64, 24, u"File3.2.marrowin.invalid"},
        {0, u"File", 3, 1, DNS_NAME_FQDN, 64, 23, u"File3.marrowin.invalid."},
        {0, u"File", 3, 1, DNS_NAME_ALWAYS_INDEX, 64, 24, u"File3.1.marrowin.invalid"},
        {0, u"File", 12, 100, 0, 64, 27, u"File12.100.marrowin.invalid"},  // the whole index
        {0, u"File", 3, 0, 0, 64, 24, u"File3.0.marrowin.invalid"},
        {1, u"Auth", 1, 1, 0, 64, 27, u"Auth1.publisher-net.invalid"},
        {0, u"File", 3, 1, 0, 23, 22, u"File3.marrowin.invalid"},  // exactly fits
        {0, u"File", 3, 1, 0, 22, -1, u""},                        // never cut
        {0, u"File", 3, 1, 0, 0, -1, nullptr},
    };
    for (const Case &c : cases) {
        char16_t name[64] = u"#";
        EXPECT_EQ(DnsNameFormat(c.base, c.prefix, c.number, c.index, c.chars, name, c.flags), c.result);
        // With no room at all the buffer must stay untouched, so the '#' is still there. With too
        // little room the name becomes empty.
        if (c.name)
            EXPECT_EQ(std::u16string(name), c.name);
        else
            EXPECT_EQ(name[0], u'#');
    }
    // Bases 0 and 1 exist, so 2 is the first one out of range.
    EXPECT_EXIT(DnsNameFormat(2, u"File", 1, 1, 64, nullptr, 0), ::testing::ExitedWithCode(1),
                "\\(unsigned\\)dnsBase < arrsize\\(s_dnsBaseNames\\)");
}

}  // namespace
