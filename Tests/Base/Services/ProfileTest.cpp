// Profiles: the text format's line cases, typed getters and their log lines, saving (exact bytes
// and a round trip of awkward values), enumeration.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Base/File/File.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Tests/TestSupport.h"

namespace {

// The getter returns this for a missing section, key or index, and also for a value that is empty.
// Through Get the tests therefore can't tell an empty value from a missing one; the key lists and
// log lines do that.
const char16_t DEF[] = u"<default>";

// Copies the result into a string of its own, so it stays valid when the profile is changed or
// closed later.
std::u16string Get(HProfile profile, const char16_t *section, const char16_t *key, unsigned index = 0) {
    return ProfileGetString(profile, section, key, DEF, index);
}

// Collects the names in the order the enumerator gives them, until it returns null. The enumerator
// is a handle of its own and is closed here; the profile stays with the caller.
std::vector<std::u16string> Sections(HProfile profile) {
    std::vector<std::u16string> names;
    HProfSectionEnum e = ProfileSectionEnumCreate(profile);
    while (const char16_t *name = ProfileSectionEnumNext(e))
        names.push_back(name);
    HandleClose(e);
    return names;
}

// An unknown section still gives an enumerator that can be read and closed. It returns null at
// once, so the result is empty.
std::vector<std::u16string> Keys(HProfile profile, const char16_t *section) {
    std::vector<std::u16string> names;
    HProfKeyEnum e = ProfileKeyEnumCreate(profile, section);
    while (const char16_t *name = ProfileKeyEnumNext(e))
        names.push_back(name);
    HandleClose(e);
    return names;
}

// One UTF-16 unit needs at most three bytes in UTF-8, and one more byte is kept for the
// terminator: a euro sign gets 4 bytes of room and uses 3. The returned length then trims the
// string, so it can be joined into longer texts.
std::string Utf8(const std::u16string &text) {
    std::string out(text.size() * 3 + 1, '\0');
    out.resize(StrToUtf8(out.data(), text.c_str(), (unsigned)out.size()));
    return out;
}

// Each test gets a new fixture object and with it a directory of its own, so files saved by one
// test are not seen by another.
class ProfileTest : public ::testing::Test {
protected:
    // Cases.ini is Cases.txt as UTF-16LE with a byte-order mark:
    //   { printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE Cases.txt; } > Cases.ini
    HProfile LoadCases() {
        HProfile profile = ProfileCreate();
        EXPECT_TRUE(ProfileAddFile(profile, Fixture("Cases.ini").c_str()));
        return profile;
    }
    // A private copy: the first opener of a file holds it without sharing, so test processes
    // running side by side must not open the committed fixture itself.
    std::u16string Fixture(const char *name) const {
        TestWriteFile(m_dir.File(name), TestReadFile(TestDataPath((std::string("Profile/") + name).c_str())));
        return Path(name);
    }
    std::u16string Path(const char *name) const { return TestU16(m_dir.File(name)); }
    // Saves and waits until the file is on disk.
    BOOL Save(HProfile profile, const char *name) {
        // Callers read the file straight after this returns, so the wait must come first. It also
        // runs when the save reports failure, because a file may have been written all the same.
        BOOL ok = ProfileSave(profile, Path(name).c_str());
        ExeFileWaitClosedForTest(Path(name).c_str());
        return ok;
    }
    CTestDir m_dir;
};

}  // namespace

TEST_F(ProfileTest, LineCasesOfAFile) {
    HProfile profile = LoadCases();
    // The index is the position in the comma-separated list of values. Names match without regard
    // to case: "SCREEN" and "resolution" at index 1 reach the 768 of [Screen] Resolution. A comma
    // inside quotes does not split, so Quoted holds "a, b" and then "c".
    struct Case {
        const char16_t *section, *key;
        unsigned index;
        const char16_t *value;
    } const cases[] = {
        {u"", u"Top", 0, u"before any section"},
        {u"Screen", u"Resolution", 0, u"800"},  // a later section line adds, a later value replaces
        {u"SCREEN", u"resolution", 1, u"768"},
        {u"Screen", u"Resolution", 2, DEF},
        {u"Screen", u"Quoted", 0, u"a, b"},
        {u"Screen", u"Quoted", 1, u"c"},
        {u"Screen", u"Leading", 0, DEF},
        {u"Screen", u"Leading", 1, u"x"},
        {u"Screen", u"Trailing", 0, u"x"},
        {u"Screen", u"Trailing", 1, DEF},
        {u"Screen", u"Url", 0, u"a:b;c"},
        {u"Screen", u"Flag", 0, DEF},
        {u"Screen", u"Indented", 0, u"v1"},
        {u"Screen", u"Semi", 0, u"a"},
        {u"Screen", u"Multi", 0, u"one\ntwo"},  // quoted LF kept, CR dropped
        {u"Screen", u"Empty", 0, DEF},
        {u"Screen", u"Blanks", 0, u"  a  "},
        {u"Other", u"x", 0, u"1"},
        {u"Screen", u"x", 0, DEF},
        {u"Missing", u"Top", 0, DEF},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Get(profile, c.section, c.key, c.index), c.value) << Utf8(c.key);

    // Sections come in order of first appearance. The empty name stands for the keys before any
    // section line, and Screen is listed once although the file opens it twice.
    EXPECT_EQ(Sections(profile), (std::vector<std::u16string>{u"", u"Screen", u"Other"}));
    // The lower-case name finds the section, while the keys keep the spelling of the file. Flag,
    // Leading and Empty are listed too, although their first value reads as the default.
    EXPECT_EQ(Keys(profile, u"screen"),
              (std::vector<std::u16string>{u"Resolution", u"Quoted", u"Leading", u"Trailing", u"Url",
                                           u"Flag", u"Int", u"NotInt", u"Hex", u"Neg", u"Float",
                                           u"Indented", u"Semi", u"Multi", u"Empty", u"Blanks"}));
    EXPECT_TRUE(Keys(profile, u"Missing").empty());
    HandleClose(profile);
}

TEST_F(ProfileTest, TypedGettersLogWhatTheyCannotParse) {
    HProfile profile = LoadCases();
    CTestLog log;
    // A number followed by other text still counts: '12abc' gives 12 and a log line about the
    // rest. Text with no number at its start gives the caller's default and a different line.
    EXPECT_EQ(ProfileGetInt(profile, u"Screen", u"Int", -1, 0), 12);
    EXPECT_EQ(ProfileGetInt(profile, u"Screen", u"NotInt", -1, 0), -1);
    EXPECT_EQ(ProfileGetInt(profile, u"Screen", u"Leading", -1, 0), -1);  // an empty value
    // Take also empties the log, so each later check sees only the lines written since the one
    // before.
    EXPECT_EQ(log.Take(), (std::vector<std::string>{
                              "The profile string [Screen]:Int:'12abc' contains trailing "
                              "non-whitespace characters.",
                              "The profile string [Screen]:NotInt:'abc' is not a valid integer.",
                              "The profile string [Screen]:Leading:'' is not a valid integer."}));
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Screen", u"Hex", 0, 0), 31u);
    EXPECT_EQ(ProfileGetInt(profile, u"Screen", u"Neg", 0, 0), -5);
    EXPECT_EQ(ProfileGetFloat(profile, u"Screen", u"Float", 0.0f, 0), 2.5f);
    EXPECT_EQ(ProfileGetInt(profile, u"Screen", u"Resolution", 0, 1), 768);
    // Missing values are silent.
    EXPECT_EQ(ProfileGetInt(profile, u"Screen", u"Nothing", 7, 0), 7);
    // Flag is a known key without a value, so it counts as missing and nothing is logged. Leading
    // differs: its value 0 is an empty text in front of "x", which is reported as not a valid
    // integer.
    EXPECT_EQ(ProfileGetFloat(profile, u"Screen", u"Flag", 1.5f, 0), 1.5f);
    // Resolution holds two values, so index 5 is past its end and gives the default 9 without a
    // log line.
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Screen", u"Resolution", 9, 5), 9u);
    EXPECT_TRUE(log.Take().empty());
    EXPECT_EQ(ProfileGetUnsigned(profile, u"Screen", u"Url", 9, 0), 9u);
    EXPECT_EQ(log.Take(), std::vector<std::string>{
                              "The profile string [Screen]:Url:'a:b;c' is not a valid unsigned integer."});
    EXPECT_EQ(ProfileGetFloat(profile, u"Screen", u"Semi", 3.0f, 0), 3.0f);
    EXPECT_EQ(log.Take(),
              std::vector<std::string>{"The profile string [Screen]:Semi:'a' is not a valid float."});
    HandleClose(profile);
}

TEST_F(ProfileTest, TextsMustStartWithTheMark) {
    HProfile profile = ProfileCreate();
    CTestLog log;
    // Without U+FEFF in front the whole text is refused, so not even the unnamed section appears.
    ProfileParse(profile, u"A=1\r\n");
    EXPECT_EQ(log.Take(), std::vector<std::string>{"Profile: Invalid unicode file"});
    EXPECT_TRUE(Sections(profile).empty());

    // Files are turned into UTF-16 with the mark whatever their encoding.
    EXPECT_TRUE(ProfileAddFile(profile, Fixture("Utf8.ini").c_str()));
    EXPECT_EQ(Get(profile, u"", u"Name"), u"caf\u00E9");
    EXPECT_EQ(Get(profile, u"S", u"k"), u"\u20AC");
    EXPECT_TRUE(log.Take().empty());
    // A file that does not exist is reported by the return value alone; the empty log at the end
    // of the test covers this call too.
    EXPECT_FALSE(ProfileAddFile(profile, Path("missing.ini").c_str()));

    // CR alone ends lines; a ';' right after the mark starts a comment; a second file adds.
    ProfileParse(profile, u"\uFEFF;Skipped=1\r[S]\rk=2\rj = \"q\" tail ,\"\" ,  \r[T]");
    EXPECT_EQ(Get(profile, u"", u";Skipped"), DEF);
    EXPECT_EQ(Get(profile, u"S", u"k"), u"2");
    EXPECT_EQ(Get(profile, u"S", u"j", 0), u"q tail");
    EXPECT_EQ(Get(profile, u"S", u"j", 1), DEF);
    // S keeps its place from the first file, and T is listed without having a key.
    EXPECT_EQ(Sections(profile), (std::vector<std::u16string>{u"", u"S", u"T"}));
    EXPECT_TRUE(log.Take().empty());
    HandleClose(profile);
}

TEST_F(ProfileTest, SavedBytes) {
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"S", u"K", u"a", 0);
    // The lower-case names reach the same section and key, and the first spelling is the one
    // saved. Index 1 is skipped on purpose: the file must hold "a,,c" so that c is still value 2
    // when read back.
    ProfileSetString(profile, u"s", u"k", u"c", 2);
    // The number is above 2147483647, the largest signed 32-bit value, so a signed conversion on
    // the way would show up as a minus sign.
    ProfileSetUnsigned(profile, u"S", u"N", 4000000000u, 0);
    // A leading blank and a comma inside a value are the two cases here that need quotes. The
    // plain values of K are written bare.
    ProfileSetString(profile, u"T", u"Q", u" x", 0);
    ProfileSetString(profile, u"T", u"Q", u"y,z", 1);
    ProfileSetString(profile, u"T", u"Flag", u"", 0);
    EXPECT_TRUE(Save(profile, "out.ini"));
    // The file starts with the mark, lines end with CR LF, and a blank line follows each section.
    // The comparison takes two bytes for each unit, in the byte order of the machine.
    std::u16string expected =
        u"\uFEFF[S]\r\nK=a,,c\r\nN=4000000000\r\n\r\n[T]\r\nQ=\" x\",\"y,z\"\r\nFlag=\r\n\r\n";
    EXPECT_EQ(TestReadFile(m_dir.File("out.ini")),
              std::string((const char *)expected.data(), expected.size() * 2));
    EXPECT_EQ(Get(profile, u"S", u"K", 1), DEF);
    // A path that cannot be opened for writing.
    EXPECT_FALSE(ProfileSave(profile, TestU16(m_dir.Path()).c_str()));
    HandleClose(profile);
}

// Every value sits at index 1 between "before" and "after". A value that can't be saved must leave
// an empty place, so that its neighbours keep their indexes.
TEST_F(ProfileTest, SavedValuesReadBackOrAreLeftOutWithALogLine) {
    const std::u16string longValue(5000, u'v');
    struct Case {
        std::u16string section, key, value;
        // VALUE_LEFT_OUT loses only the middle value, and KEY_LEFT_OUT loses all three. Quotes can
        // protect commas, outer blanks, semicolons and LF. They can't protect a CR, which the
        // reader drops even inside quotes, so "a\rb" would come back as "ab". Names have no
        // quoting, so one that would read back differently costs the whole key.
        enum { KEPT, VALUE_LEFT_OUT, KEY_LEFT_OUT } result;
    } const cases[] = {
        {u"R", u"Commas", u"a,b,,c", Case::KEPT},
        {u"R", u"Outer", u" lead and trail\t", Case::KEPT},
        {u"R", u"Semicolon", u"x ;y", Case::KEPT},
        {u"R", u"StartSemi", u";y", Case::KEPT},
        {u"R", u"Lf", u"line\nbreak", Case::KEPT},
        {u"R", u"Long", longValue, Case::KEPT},
        {u"R", u"Bracket", u"[x]=y", Case::KEPT},
        {u"R", u"Injection", u"a\r\nInjected=1", Case::VALUE_LEFT_OUT},
        {u"R", u"Quote", u"say \"hi\"", Case::VALUE_LEFT_OUT},
        {u"R", u"Cr", u"a\rb", Case::VALUE_LEFT_OUT},
        {u"R", u" Spaced", u"1", Case::KEY_LEFT_OUT},
        {u"R", u"Eq=Key", u"1", Case::KEY_LEFT_OUT},
        {u"R", u"[Sect", u"1", Case::KEY_LEFT_OUT},
        {u"R", u";Comment", u"1", Case::KEY_LEFT_OUT},
        {u"R", u"Semi ;Key", u"1", Case::KEY_LEFT_OUT},
        {u"R", u"Trail\t", u"1", Case::KEY_LEFT_OUT},
        {u"R", u"Odd;Name \"q\"", u"1", Case::KEPT},
        {u"Bad]Section", u"K", u"1", Case::KEY_LEFT_OUT},
        {u"Line\nSection", u"K", u"1", Case::KEY_LEFT_OUT},
        {u" Outer ;Section[", u"K", u"1", Case::KEPT},
    };
    HProfile profile = ProfileCreate();
    for (const Case &c : cases) {
        ProfileSetString(profile, c.section.c_str(), c.key.c_str(), u"before", 0);
        ProfileSetString(profile, c.section.c_str(), c.key.c_str(), c.value.c_str(), 1);
        ProfileSetString(profile, c.section.c_str(), c.key.c_str(), u"after", 2);
    }
    // Starts after the values are set and before the save, so the lines taken are those written
    // while saving.
    CTestLog log;
    // The save returns FALSE because something was left out, yet the rest is written: the load
    // below must succeed.
    EXPECT_FALSE(Save(profile, "round.ini"));
    std::vector<std::string> lines = log.Take();
    HandleClose(profile);

    // A second profile, filled only from the file, so no value can come from memory.
    HProfile loaded = ProfileCreate();
    ASSERT_TRUE(ProfileAddFile(loaded, Path("round.ini").c_str()));
    std::set<std::u16string> want;
    for (const Case &c : cases) {
        // Builds the "[section]:key" form used in the log lines, so that a line can be traced to
        // its case.
        std::string name = "[" + Utf8(c.section) + "]:" + Utf8(c.key);
        bool logged = false;
        // A left-out entry must be named in some line, and a kept one in none.
        for (const std::string &line : lines)
            logged |= line.find(name) != std::string::npos;
        EXPECT_EQ(logged, c.result != Case::KEPT) << name;
        std::u16string read = Get(loaded, c.section.c_str(), c.key.c_str(), 1);
        EXPECT_EQ(read, c.result == Case::KEPT ? c.value : DEF) << name;
        if (c.result != Case::KEY_LEFT_OUT) {
            EXPECT_EQ(Get(loaded, c.section.c_str(), c.key.c_str(), 0), u"before") << name;
            EXPECT_EQ(Get(loaded, c.section.c_str(), c.key.c_str(), 2), u"after") << name;
            // Joins section and key with LF to form one set entry. No kept section holds an LF, so
            // two different pairs can't give the same text.
            want.insert(c.section + u"\n" + c.key);
        }
    }
    // Nothing else appears.
    std::set<std::u16string> keys;
    // Comparing complete sets also catches extra keys. If "a\r\nInjected=1" had been written as it
    // stands, the reader would find a key Injected here.
    for (const std::u16string &section : Sections(loaded))
        for (const std::u16string &key : Keys(loaded, section.c_str()))
            keys.insert(section + u"\n" + key);
    EXPECT_EQ(keys, want);
    HandleClose(loaded);
}

TEST_F(ProfileTest, EnumeratorsKeepTheProfileAlive) {
    HProfile profile = ProfileCreate();
    ProfileSetString(profile, u"A", u"k1", u"1", 0);
    // The enumerator is asked for "a" and finds the section stored as "A".
    HProfKeyEnum keys = ProfileKeyEnumCreate(profile, u"a");
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"k1");
    // Added meanwhile: still met.
    ProfileSetString(profile, u"A", u"k2", u"2", 0);
    ProfileSetString(profile, u"B", u"k", u"3", 0);
    // From here on only the two enumerators refer to the profile. They must still deliver what
    // they had not yet returned, including k2 and B, which were added after both were created.
    HandleClose(profile);
    EXPECT_EQ(std::u16string(ProfileKeyEnumNext(keys)), u"k2");
    EXPECT_EQ(ProfileKeyEnumNext(keys), nullptr);
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"A");
    EXPECT_EQ(std::u16string(ProfileSectionEnumNext(sections)), u"B");
    EXPECT_EQ(ProfileSectionEnumNext(sections), nullptr);
    HandleClose(keys);
    HandleClose(sections);
}

// Each check runs in a child process that must exit with code 1 and print the name of the bad
// argument. The parent's profile is untouched by this and is closed as usual.
TEST_F(ProfileTest, NullArgumentsAreFatal) {
    HProfile profile = ProfileCreate();
    EXPECT_EXIT(ProfileGetString(nullptr, u"S", u"K", DEF, 0), testing::ExitedWithCode(1), "profile");
    EXPECT_EXIT(ProfileGetString(profile, nullptr, u"K", DEF, 0), testing::ExitedWithCode(1),
                "sectionStr");
    EXPECT_EXIT(ProfileSetString(profile, u"S", nullptr, u"v", 0), testing::ExitedWithCode(1), "keyStr");
    EXPECT_EXIT(ProfileSetString(profile, u"S", u"K", nullptr, 0), testing::ExitedWithCode(1),
                "valuestr");
    HandleClose(profile);
}
