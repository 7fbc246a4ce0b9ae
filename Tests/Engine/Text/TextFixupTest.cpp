/*
 * Checks how bracketed tokens in a text, such as [s] or [the], turn into finished wording for a
 * given language. A token is hashed, and the hash, the language and the place in the text together
 * select a row of g_fixupTable, whose rule then changes the text. The tests follow that path:
 * first the hashes and the order of the table, then the lookup by FixupFind, then whole texts
 * through CFixup::Apply. They rely on the text context of the fixture, whose span array has to be
 * empty again after each run.
 */
#include "Engine/Text/TextFixup.h"

#include <gtest/gtest.h>

#include "Base/Lang/LangApi.h"
#include "Base/Rtl/Str.h"
#include "Tests/Engine/Text/TextTestUtil.h"
#include "Tests/PropFixture.h"
#include "Tests/TestSupport.h"

namespace {

class TextFixupTest : public PropContextTest {
protected:
    // Each run also checks what Apply must leave behind: a terminated dest, which TextUtf8 relies
    // on as it gets just a pointer, and an empty span array, since leftovers in the context would
    // still be there for the next run.
    static std::string Fix(unsigned language, unsigned sex, const char16_t *text) {
        TArray<char16_t> dest;
        CFixup::Apply(&dest, text, language, sex);
        EXPECT_EQ(dest.Top(), 0);
        EXPECT_EQ(TextGetContext()->m_spanArray.Count(), 0u);
        return TextUtf8(dest.Ptr());
    }
};

TEST_F(TextFixupTest, TableKeysAreHashesOfTheTokens) {
    const std::pair<const char16_t *, u32> tokens[] = {
        {u"m", 0x0B81B762}, {u"proper", 0x0C5AEFEC}, {u"u", 0x0EE05402}, {u"e", 0x0EE05432},
        {u"\uacfc\uc640", 0x0F42F2A2}, {u"einem", 0x16B35BF5}, {u"pn", 0x1BFFDE88},
        {u"pf", 0x25A194EB}, {u"den", 0x2BF9BD5E}, {u"an", 0x2D1887E4}, {u"nosep", 0x2F8DE7BE},
        {u"s", 0x33A5EAC2}, {u"_", 0x37CA9163}, {u"f", 0x41CD9892}, {u"rbracket", 0x45FB21B0},
        {u"\uc740\ub294", 0x46E6B73D}, {u"en", 0x47988030}, {u"un", 0x47988080},
        {u"plur", 0x48D633B8}, {u"a", 0x5B0236BF}, {u"eines", 0x5EAF9055}, {u"el", 0x66DDF346},
        {u"lbracket", 0x69D5F712}, {u"hi", 0x6E0D3F25}, {u"i", 0x6F0D9D1D},
        {u"\uc73c\ub85c\ub85c", 0x733972C1}, {u"er", 0x7754090C}, {u"sep", 0x782D2CF2},
        {u"der", 0x7A253792}, {u"f:\"", 0x81FF8DB2}, {u"des", 0x820B988D},
        {u"einen", 0x86A175A2}, {u"null", 0x9439A742}, {u"n", 0x9BB7CEB3},
        {u"sing", 0x9F439ECD}, {u"le", 0x9FAFBBCC}, {u"p", 0x9FFDDB59}, {u"es", 0xAF66AC63},
        {u"ein", 0xB3910700}, {u"the", 0xC067241E}, {u"al", 0xCFDDB272}, {u"pm", 0xD2D31168},
        {u"dem", 0xDBEFE72D}, {u"\uc774\uac00", 0xE55CD33A}, {u"il", 0xE7DD7DAA},
        {u"\"", 0xE87B47C7}, {u"b", 0xE87B47E7}, {u"\uc744\ub97c", 0xF29C088E},
        {u"pl:\"", 0xF327AD12}, {u"x", 0xF86832CC},
    };
    for (const auto &[text, key] : tokens) {
        EXPECT_EQ(StrHashI(text), key) << TextUtf8(text);
        // Searched row by row rather than with FixupFind, which would also want a language and a
        // position.
        bool listed = false;
        for (const FixupData &row : g_fixupTable)
            listed = listed || row.fixup == key;
        EXPECT_TRUE(listed) << TextUtf8(text);
    }
    // Equal neighbours are allowed, since one token can have several rows, as [n] does for German
    // in the next test; a smaller key after a larger one is not.
    for (unsigned i = 1; i < FIXUP_RULES; ++i)
        EXPECT_LE(g_fixupTable[i - 1].fixup, g_fixupTable[i].fixup) << i;
}

TEST_F(TextFixupTest, FindPicksLanguageAndPosition) {
    // The hashes of "n" and "s" from the list above. In German the place of [n] decides its rule:
    // right after a word it is a plural ending, elsewhere a tag. English has no row for it after a
    // word, so that lookup returns null.
    const u32 keyN = 0x9BB7CEB3, keyS = 0x33A5EAC2;
    EXPECT_EQ(FixupFind(keyN, LANGUAGE_GERMAN, FIXUP_POSITION_AFTER_WORD)->type, FIXUP_TYPE_PLURAL);
    EXPECT_EQ(FixupFind(keyN, LANGUAGE_GERMAN, FIXUP_POSITION_NOT_AFTER_WORD)->type, FIXUP_TYPE_TAG);
    EXPECT_EQ(FixupFind(keyN, LANGUAGE_ENGLISH, FIXUP_POSITION_AFTER_WORD), nullptr);
    EXPECT_EQ(FixupFind(keyS, LANGUAGE_FRENCH, FIXUP_POSITION_AFTER_WORD)->language,
              (u32)LANGUAGE_FRENCH);
    EXPECT_EQ(FixupFind(keyS, LANGUAGE_KOREAN, FIXUP_POSITION_AFTER_WORD), nullptr);
    EXPECT_EQ(FixupFind(FIXUP_TAG_FEMININE_OVERRIDE, LANGUAGE_ITALIAN,
                        FIXUP_POSITION_NOT_AFTER_WORD)->type, FIXUP_TYPE_TAG);
    // No row has the key 1, so even a request for any position returns null.
    EXPECT_EQ(FixupFind(1, LANGUAGE_ENGLISH, FIXUP_POSITION_ANY), nullptr);
}

// Passed to Apply as the language, so they must match the LANGUAGE_ values, or a case would run
// under another language's rules.
enum : unsigned { EN = 0, KR = 1, FR = 2, DE = 3, IT = 4, ES = 5, CHS = 7 };

TEST_F(TextFixupTest, Grammar) {
    // [sing] or [plur] behind a number sets the count that later tokens read: "2[plur] cheval[al]"
    // replaces the final "al" and gives "chevaux", while after "1[sing]" the word stays. Articles
    // depend on what follows them: [le] becomes "la" before [f]maison and "l'" before "arbre".
    struct Case {
        unsigned language;
        // 1 picks the feminine form in [f:"..."], 0 keeps the word in front of it.
        unsigned sex;
        const char16_t *input;
        // In UTF-8, unlike input. Korean particles follow the sound before them, with digits as
        // they are read aloud: 3 takes the form after a consonant, 2 the form after a vowel. After
        // "a" the sound is not known, so the second form is added in parentheses.
        const char *output;
    } cases[] = {
        // Separators per language, and [nosep].
        {EN, 0, u"1[sep]234[sep]567[plur]", "1,234,567"},
        {DE, 0, u"1[sep]234[sep]567[plur]", "1.234.567"},
        {FR, 0, u"1[sep]000[plur]", "1.000"},
        {KR, 0, u"1[sep]000[plur]", "1,000"},
        {EN, 0, u"[nosep]1[sep]234[sep]567[plur]", "1234567"},
        {EN, 0, u"<c=red>1[sep]000[plur]</c>", "<c=red>1,000</c>"},
        // Plural endings after a count.
        {EN, 0, u"1[sing] item[s]", "1 item"},
        {EN, 0, u"2[plur] item[s]", "2 items"},
        {CHS, 0, u"2[plur] item[s]", "2 items"},  // English rules stand in
        {EN, 0, u"2[plur] mouse[pl:\"mice\"]", "2 mice"},
        {EN, 0, u"1[sing] mouse[pl:\"mice\"]", "1 mouse"},
        {EN, 0, u"2[plur] sheep[\"]", "2 "},
        // English articles.
        {EN, 0, u"[an] apple", "an apple"},
        {EN, 0, u"[an] 80", "an 80"},
        {EN, 0, u"[an] Pear", "a Pear"},
        {EN, 0, u"take [an]", "take a(n)"},
        {EN, 0, u"[the] [proper]Rurik", "Rurik"},
        {EN, 0, u"[the] sword", "the sword"},
        {EN, 0, u"[an] [u]gold", "gold"},
        // Feminine forms; a single quote is an empty replacement.
        {EN, 0, u"actor[f:\"actress\"]", "actor"},
        {EN, 1, u"actor[f:\"actress\"]", "actress"},
        {EN, 1, u"actor[f:\"]!", "!"},
        // French articles, elision and [al].
        {FR, 0, u"[le] [f]maison", "la maison"},
        {FR, 0, u"[le] arbre", "l'arbre"},
        {FR, 0, u"[le] [m]Hibou", "le Hibou"},
        {FR, 0, u"[un] [f]lame", "une lame"},
        {FR, 0, u"[un] objet", "un(e) objet"},
        {FR, 0, u"[un] [pm]chats", "des chats"},
        {FR, 0, u"[le] 2[plur] chats", "les 2 chats"},
        {FR, 0, u"2[plur] cheval[al]", "2 chevaux"},
        {FR, 0, u"1[sing] cheval[al]", "1 cheval"},
        {FR, 0, u"2[plur] prix[x]", "2 prixx"},
        // German articles and endings.
        {DE, 0, u"[ein] [f]Axt", "eine Axt"},
        {DE, 0, u"[ein] [pm]Hunde", "Hunde"},
        {DE, 0, u"[der] [f]Frau", "die Frau"},
        {DE, 0, u"[des] [m]Mannes", "des Mannes"},
        {DE, 0, u"[dem] [pn]Kindern", "den Kindern"},
        {DE, 0, u"[einem] [proper]Berg", "dem Berg"},
        {DE, 0, u"[der] [u]Gold", "Gold"},
        {DE, 0, u"2[plur] Hund[e]", "2 Hunde"},
        // Italian articles and elision.
        {IT, 0, u"[il] studente", "lo studente"},
        {IT, 0, u"[il] [f]amica", "l'amica"},
        {IT, 0, u"[un] [f]amica", "un'amica"},
        {IT, 0, u"[il] [m]libro", "il libro"},
        {IT, 0, u"[un] [pm]libri", "dei libri"},
        {IT, 0, u"[il] [m]zaino", "lo zaino"},
        {IT, 0, u"[il] [pm]amici", "gli amici"},
        {IT, 0, u"[il] [m]iato", "lo iato"},
        {IT, 0, u"prendi [il]", "prendi "},
        {IT, 0, u"2[plur] libro[i]", "2 libri"},
        {IT, 0, u"2[plur] cas[_]", "2 cas"},
        // Spanish articles and endings.
        {ES, 0, u"[el] [f]casa", "la casa"},
        {ES, 0, u"[un] [pm]perros", "unos perros"},
        {ES, 0, u"[el] 2[plur] [f]casas", "las 2 casas"},
        {ES, 0, u"[un] [proper]Pedro", "el Pedro"},
        {ES, 0, u"2[plur] perro[s]", "2 perros"},
        {ES, 0, u"2[plur] flor[es]", "2 flores"},
        // Korean particles: final consonant, vowel, digits, other.
        {KR, 0, u"\uc9d1[\uc774\uac00]", "\xec\xa7\x91\xec\x9d\xb4"},
        {KR, 0, u"\ub098\ubb34[\uc774\uac00]", "\xeb\x82\x98\xeb\xac\xb4\xea\xb0\x80"},
        {KR, 0, u"3[\uc774\uac00]", "3\xec\x9d\xb4"},
        {KR, 0, u"2[\uc744\ub97c]", "2\xeb\xa5\xbc"},
        {KR, 0, u"a[\uc774\uac00]", "a\xec\x9d\xb4(\xea\xb0\x80)"},
        {KR, 0, u"[\uc73c\ub85c\ub85c]", "(\xec\x9c\xbc)\xeb\xa1\x9c"},
        // Escapes, and the words that still separate literal runs.
        {EN, 0, u"a\\[b\\] \\\\[lbracket]x[rbracket][null]", "a[b] \\[x]"},
        {EN, 0, u"\x0003one\x0001\x0003two\x0001", "onetwo"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Fix(c.language, c.sex, c.input), c.output) << TextUtf8(c.input);
}

TEST_F(TextFixupTest, UnknownTokenLoggedAndShown) {
    CTestLog log;
    // An unknown token costs two log lines, one for the token and one for the whole text, and
    // stays in the output as it was written.
    EXPECT_EQ(Fix(EN, 0, u"a [xyz] b"), "a [xyz] b");
    std::vector<std::string> lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid text fixup [xyz] hash " + std::to_string(StrHashI(u"xyz")) +
                            " language 0 position 1");
    EXPECT_EQ(lines[1], "in text string \"a [xyz] b\"");
    // A tag right after a word has no rule there.
    EXPECT_EQ(Fix(EN, 0, u"x[m]"), "x[m]");
    // Without a closing bracket the text passes through unchanged.
    EXPECT_EQ(Fix(EN, 0, u"[unterminated"), "[unterminated");
}

}  // namespace
