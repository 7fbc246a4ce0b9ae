// Template codes: the text-bit mapping against base64, the codec against Tools/templatecode.py in
// both directions, headers, validation and the writers' refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Services/BitIo.h"
#include "Client/Account/AcctTemplate.h"
#include "Client/Const/Const.h"
#include "Tests/TestSupport.h"

namespace AcctTemplateTestNs {

std::string Hex(const TArray<u8> &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (u8 b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TArray<u8> FromHex(const std::string &hex) {
    TArray<u8> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.Add((u8)std::stoul(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string Narrow(const TArray<char16_t> &code) {
    std::string out;
    for (char16_t ch : code)
        if (ch)
            out += (char)ch;
    return out;
}

// Runs a script with Tools/ on its path; it writes its answer lines to sys.argv[1].
std::vector<std::string> PythonLines(const std::string &body) {
    std::string script = "import sys\nsys.path.insert(0, '" + std::string(VY_SOURCE_DIR) + "/Tools')\n" + body;
    std::istringstream in(TestPythonOutput(script.c_str()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<u32> Words(std::istringstream &in) {
    std::vector<u32> words;
    for (u32 w; in >> w;)
        words.push_back(w);
    return words;
}

// The template alphabet is base64's with every 6-bit value bit-reversed, and a template stream
// is base64's byte stream with every byte bit-reversed: base64 is an outside reference for both
// directions.
TEST(AcctTemplate, TextAndBitsAgreeWithBase64) {
    std::vector<std::string> lines = PythonLines(R"(
import base64, random
A = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'
rev6 = lambda v: int('{:06b}'.format(v)[::-1], 2)
rev8 = lambda v: int('{:08b}'.format(v)[::-1], 2)
rng = random.Random(111)
out = []
for _ in range(1000):
    n = rng.randrange(0, 120)
    text = ''.join(rng.choice(A) for _ in range(n))
    b64 = ''.join(A[rev6(A.index(c))] for c in text)
    b64 += 'A' * (-len(b64) % 4)
    data = bytes(rev8(b) for b in base64.b64decode(b64))[:(6 * n + 7) // 8]
    out.append('t %s %s' % (text or '-', data.hex() or '-'))
for _ in range(300):
    data = bytes(rng.randrange(256) for _ in range(rng.randrange(0, 90)))
    enc = base64.b64encode(bytes(rev8(b) for b in data)).decode().rstrip('=')
    out.append('b %s %s' % (data.hex() or '-', ''.join(A[rev6(A.index(c))] for c in enc) or '-'))
open(sys.argv[1], 'w').write('\n'.join(out) + '\n')
)");
    ASSERT_EQ(lines.size(), 1300u);
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string kind, a, b;
        in >> kind >> a >> b;
        if (a == "-")
            a.clear();
        if (b == "-")
            b.clear();
        if (kind == "t") {
            TArray<u8> bits;
            AcctTemplateTextToBits(&bits, a.c_str(), (unsigned)a.size());
            ASSERT_EQ(Hex(bits), b) << a;
        } else {
            TArray<char> text;
            AcctTemplateBitsToText(&text, FromHex(a));
            ASSERT_EQ(std::string(text.Ptr(), text.Count()), b) << a;
        }
    }
}

// Random valid records of both kinds: the reference's code is ours, and both read it back as
// the same record. Random texts that share a code's start are judged alike by both.
TEST(AcctTemplate, CodecAgreesWithTheReferenceBothWays) {
    std::vector<std::string> lines = PythonLines(R"(
import random, templatecode as t
c = t.Consts()
rng = random.Random(7)
out = []
for _ in range(300):
    for kind, words in (('skill', t.random_skill(rng, c)), ('equip', t.random_equip(rng))):
        code = t.encode_skill(words) if kind == 'skill' else t.encode_equip(words)
        out.append('%s %s %s' % (kind, code, ' '.join(map(str, words))))
for _ in range(600):
    base = t.encode_skill(t.random_skill(rng, c)) if rng.randrange(2) else t.encode_equip(t.random_equip(rng))
    mode = rng.randrange(3)
    if mode == 0:  # whole, then a character that ends it and more
        code = base + rng.choice('!-.') + ''.join(rng.choice(t.ALPHABET) for _ in range(5))
    elif mode == 1:
        code = base[:rng.randrange(1, len(base) + 1)]
    else:
        code = list(base)
        code[rng.randrange(len(code))] = rng.choice(t.ALPHABET)
        code = ''.join(code)
    kind, words = t.decode(code, c)
    skill, equip = t.decode_skill(code, c), t.decode_equip(code)
    out.append('any %s %d %d %d' % (code, kind, skill is not None, equip is not None))
open(sys.argv[1], 'w').write('\n'.join(out) + '\n')
)");
    ASSERT_EQ(lines.size(), 1200u);
    unsigned kinds[3] = {};
    for (const std::string &line : lines) {
        std::istringstream in(line);
        std::string kind, code;
        in >> kind >> code;
        std::u16string code16(code.begin(), code.end());
        if (kind == "skill" || kind == "equip") {
            std::vector<u32> words = Words(in);
            TArray<char16_t> ours;
            int error = -1;
            if (kind == "skill") {
                TemplateSkillData data;
                ASSERT_EQ(words.size(), 35u);
                std::memcpy(&data, words.data(), sizeof(data));
                ASSERT_TRUE(AcctTemplateSkillToCode(&data, &ours));
                TemplateSkillData back;
                ASSERT_TRUE(AcctTemplateSkillFromCode(code16.c_str(), &back, &error)) << code;
                EXPECT_EQ(std::memcmp(&back, &data, sizeof(data)), 0) << code;
                EXPECT_EQ(AccountCliTemplateParseCode(code16.c_str()), TEMPLATE_KIND_SKILL);
            } else {
                TemplateEquipData data;
                ASSERT_EQ(words.size(), 50u);
                std::memcpy(&data, words.data(), sizeof(data));
                ASSERT_TRUE(AcctTemplateEquipToCode(&data, &ours));
                TemplateEquipData back;
                ASSERT_TRUE(AcctTemplateEquipFromCode(code16.c_str(), &back, &error)) << code;
                EXPECT_EQ(std::memcmp(&back, &data, sizeof(data)), 0) << code;
                EXPECT_EQ(AccountCliTemplateParseCode(code16.c_str()), TEMPLATE_KIND_EQUIP);
            }
            EXPECT_EQ(Narrow(ours), code);
            EXPECT_EQ(error, ACCOUNT_TEMPLATE_OK);
        } else {
            unsigned kindRef, skillRef, equipRef;
            in >> kindRef >> skillRef >> equipRef;
            TemplateSkillData skill;
            TemplateEquipData equip;
            int error;
            EXPECT_EQ(AccountCliTemplateParseCode(code16.c_str()), kindRef) << code;
            EXPECT_EQ((unsigned)AcctTemplateSkillFromCode(code16.c_str(), &skill, &error), skillRef) << code;
            EXPECT_EQ((unsigned)AcctTemplateEquipFromCode(code16.c_str(), &equip, &error), equipRef) << code;
            ++kinds[kindRef];
        }
    }
    // The mutations reach every kind.
    for (unsigned n : kinds)
        EXPECT_GT(n, 20u);
}

TemplateSkillData EmptyBar(u32 profession) {
    TemplateSkillData data = {};
    data.profPrimary = profession;
    return data;
}

// A skill body right after a 4-bit header of 0, with no version field.
std::u16string HeaderZeroCode() {
    TArray<u8> bits;
    CBitWriter w;
    w.Init(&bits);
    w.Write(4, 0);
    w.Write(2, 0);
    w.Write(4, 1);   // primary
    w.Write(4, 0);   // secondary
    w.Write(4, 0);   // attributes
    w.Write(4, 0);   // attribute width
    w.Write(4, 0);   // skill width
    for (int i = 0; i < 8; ++i)
        w.Write(8, 0);
    w.Flush();
    TArray<char> text;
    AcctTemplateBitsToText(&text, bits);
    return std::u16string(text.Ptr(), text.Ptr() + text.Count());
}

TEST(AcctTemplate, HeadersDecideTheKind) {
    TArray<char16_t> code;
    TemplateSkillData empty = EmptyBar(1);
    ASSERT_TRUE(AcctTemplateSkillToCode(&empty, &code));
    EXPECT_EQ(Narrow(code), "OQAAAAAAAAAAAAAA");

    TemplateSkillData skill;
    TemplateEquipData equip;
    int error = -1;
    // A skill code is no equipment code.
    EXPECT_FALSE(AcctTemplateEquipFromCode(code.Ptr(), &equip, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_ERROR_DECODE);
    TemplateEquipData zero = {};
    EXPECT_EQ(std::memcmp(&equip, &zero, sizeof(zero)), 0);

    // First 4 bits 0: a skill body to the general parse, an equipment body to the equipment one.
    std::u16string headerZero = HeaderZeroCode();
    EXPECT_EQ(AccountCliTemplateParseCode(headerZero.c_str()), TEMPLATE_KIND_SKILL);
    EXPECT_TRUE(AcctTemplateSkillFromCode(headerZero.c_str(), &skill, &error));
    EXPECT_EQ(skill.profPrimary, 1u);
    EXPECT_TRUE(AcctTemplateEquipFromCode(headerZero.c_str(), &equip, &error));
    EXPECT_EQ(error, ACCOUNT_TEMPLATE_OK);

    // A version other than 0 is no template; header 1 is an equipment body without a version.
    std::u16string versioned = u"eQAAAAAAAAAAAAAA";  // version 1
    EXPECT_EQ(AccountCliTemplateParseCode(versioned.c_str()), TEMPLATE_KIND_NONE);
    EXPECT_FALSE(AcctTemplateSkillFromCode(versioned.c_str(), &skill, &error));
    EXPECT_EQ(AccountCliTemplateParseCode(u"BAAA"), TEMPLATE_KIND_EQUIP);  // header 1, no items
    EXPECT_EQ(AccountCliTemplateParseCode(u""), TEMPLATE_KIND_NONE);
}

TEST(AcctTemplate, DecodingStopsAtTheFirstCharacterOutsideTheCode) {
    // After the code: a line end, a non-ASCII unit, a blank; and a code longer than the limit
    // whose tail would make it invalid.
    const char16_t *codes[] = {u"OQAAAAAAAAAAAAAA\r\nXYZ", u"OQAAAAAAAAAAAAAA\u00e9AAAA", u"OQAAAAAAAAAAAAAA ///"};
    for (const char16_t *code : codes) {
        TemplateSkillData data;
        int error;
        EXPECT_TRUE(AcctTemplateSkillFromCode(code, &data, &error));
        EXPECT_EQ(data.profPrimary, 1u);
    }
    // Trailing zero bits are harmless; past 1,024 characters nothing more is read, so the stray
    // character at the end never counts.
    std::u16string longCode = u"OQAAAAAAAAAAAAAA" + std::u16string(TEMPLATE_CODE_MAX_CHARS, u'A') + u"\u2603/";
    TemplateSkillData data;
    int error;
    EXPECT_TRUE(AcctTemplateSkillFromCode(longCode.c_str(), &data, &error));
    EXPECT_EQ(AccountCliTemplateParseCode(std::u16string(100000, u'/').c_str()), TEMPLATE_KIND_NONE);
}

// A skill of a profession the template does not hold, an attribute of another profession, a
// primary-only attribute of the secondary profession: each makes the code invalid.
TEST(AcctTemplate, SkillTemplatesAreValidatedAgainstTheTables) {
    u32 third = 0, own = 0;
    for (u32 s = 1; s < SKILLS && (!third || !own); ++s) {
        const SkillConst *record = ConstSkillGet(s);
        if (record->smallValues[3] != 1)
            continue;
        if (record->profession == 3 && !third)
            third = s;
        if (record->profession == 1 && !own)
            own = s;
    }
    ASSERT_TRUE(third && own);
    auto attribOf = [](u32 profession, bool primary) {
        for (u32 a = 0; a < CHAR_ATTRIBS; ++a)
            if (ConstAttribGetProfession(a) == profession && (bool)ConstAttribIsPrimary(a) == primary)
                return a;
        return CHAR_ATTRIBS;
    };
    struct Case {
        const char *what;
        u32 secondary, attrib, skill;
        bool valid;
    } cases[] = {
        {"own skill", 2, CHAR_ATTRIBS, own, true},
        {"third profession's skill", 2, CHAR_ATTRIBS, third, false},
        {"third profession's skill as secondary", 3, CHAR_ATTRIBS, third, true},
        {"secondary attribute", 2, attribOf(2, false), 0, true},
        {"primary-only attribute of the secondary", 2, attribOf(2, true), 0, false},
        {"attribute of no profession", 2, attribOf(CHAR_PROFESSIONS, false), 0, false},
    };
    for (const Case &c : cases) {
        ASSERT_LT(c.attrib == CHAR_ATTRIBS ? 0 : c.attrib, CHAR_ATTRIBS) << c.what;
        TemplateSkillData data = EmptyBar(1);
        data.profSecondary = c.secondary;
        if (c.attrib != CHAR_ATTRIBS) {
            data.attribCount = 1;
            data.attrib[0] = c.attrib;
            data.attribValue[0] = 12;
        }
        data.skill[3] = c.skill;
        TArray<char16_t> code;
        ASSERT_TRUE(AcctTemplateSkillToCode(&data, &code)) << c.what;
        TemplateSkillData back;
        int error;
        EXPECT_EQ((bool)AcctTemplateSkillFromCode(code.Ptr(), &back, &error), c.valid) << c.what;
        // Normalising keeps a secondary profession something belongs to.
        TemplateSkillData normal = data;
        AccountCliSkillsNormalize(&normal);
        bool belongs = (c.skill && ConstSkillGet(c.skill)->profession == c.secondary) ||
                       (c.attrib != CHAR_ATTRIBS && ConstAttribGetProfession(c.attrib) == c.secondary);
        EXPECT_EQ((bool)AccountCliSkillsCheck(&data), belongs) << c.what;
        EXPECT_EQ(normal.profSecondary, belongs ? c.secondary : 0u) << c.what;
    }
}

// Records can carry server values: what the layout cannot hold is refused, never asserted.
TEST(AcctTemplate, WritersRefuseRecordsTheLayoutCannotHold) {
    TemplateEquipData equip = {};
    equip.itemCount = 1;
    equip.items[0] = {3, 10, 1, {5, 0, 0}, 0};
    TArray<char16_t> code;
    EXPECT_TRUE(AcctTemplateEquipToCode(&equip, &code));
    struct EquipCase {
        const char *what;
        void (*spoil)(TemplateEquipData *);
    } equipCases[] = {
        {"slot 8", [](TemplateEquipData *d) { d->items[0].slot = 8; }},
        {"item index", [](TemplateEquipData *d) { d->items[0].pvpItem = ITEM_PVP_ITEM_COUNT; }},
        {"upgrades", [](TemplateEquipData *d) { d->items[0].upgradeCount = 4; }},
        {"unlock id", [](TemplateEquipData *d) { d->items[0].unlockId[0] = ITEM_PVP_UNLOCK_COUNT; }},
        {"colour 1", [](TemplateEquipData *d) { d->items[0].color = 1; }},
        {"item count", [](TemplateEquipData *d) { d->itemCount = 8; }},
    };
    for (const EquipCase &c : equipCases) {
        TemplateEquipData bad = equip;
        c.spoil(&bad);
        EXPECT_FALSE(AcctTemplateEquipToCode(&bad, &code)) << c.what;
        EXPECT_EQ(code.Count(), 1u) << c.what;
        EXPECT_EQ(code[0], 0) << c.what;
    }
    struct SkillCase {
        const char *what;
        void (*spoil)(TemplateSkillData *);
    } skillCases[] = {
        {"profession", [](TemplateSkillData *d) { d->profPrimary = CHAR_PROFESSIONS; }},
        {"attribute count", [](TemplateSkillData *d) { d->attribCount = 12; }},
        {"attribute id", [](TemplateSkillData *d) { d->attribCount = 1, d->attrib[0] = CHAR_ATTRIBS; }},
        {"attribute value", [](TemplateSkillData *d) { d->attribCount = 1, d->attribValue[0] = 13; }},
        {"skill id", [](TemplateSkillData *d) { d->skill[7] = SKILLS; }},
    };
    for (const SkillCase &c : skillCases) {
        TemplateSkillData bad = EmptyBar(1);
        c.spoil(&bad);
        EXPECT_FALSE(AcctTemplateSkillToCode(&bad, &code)) << c.what;
        EXPECT_EQ(code.Count(), 1u) << c.what;
    }
    // The widest ids still fit: an attribute id of 50 and a skill id of 3433 widen their fields.
    TemplateSkillData wide = EmptyBar(10);
    wide.attribCount = 1;
    wide.attrib[0] = 50;
    wide.skill[0] = SKILLS - 1;
    CBitWriter writer;
    TArray<u8> bits;
    writer.Init(&bits);
    EXPECT_TRUE(AcctTemplateSkillWrite(&writer, &wide));
    writer.Flush();
    CBitReader reader;
    reader.Init(bits);
    EXPECT_EQ(reader.Read(8), 14u);
    reader.Read(2 + 4 + 4 + 4);
    EXPECT_EQ(reader.Read(4), 2u);  // attribute width code: 6 bits for 50
    reader.Read(6 + 4);
    EXPECT_EQ(reader.Read(4), 4u);  // skill width code: 12 bits for 3433
}

}  // namespace AcctTemplateTestNs
