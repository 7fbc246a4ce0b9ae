/*
 * Converts skill and equipment templates between their structs, a packed bit stream and a short
 * text code that carries six bits in each character. Writing checks the struct against the limits
 * of the layout, packs the fields and turns the bits into text; reading takes the same steps
 * backwards and then checks the values against the game's constant tables. The write and read
 * functions of a kind must agree on field order and widths, since the stream has no field markers
 * beyond its header and the widths it states. Readers may leave partly filled data when they
 * refuse a code, and the code-level wrappers clear it. The functions keep no state between calls.
 */
#include "Client/Account/AcctTemplate.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Base/Services/BitIo.h"
#include "Client/Const/Const.h"

namespace {

// The position of a character is its six-bit value, in the usual Base64 order. AlphabetIndex does
// the reverse by arithmetic, so the two must change together.
const char s_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Index of a character in the alphabet, -1 outside it.
int AlphabetIndex(char ch) {
    // The ranges follow one another: 'A' is 0, 'a' is 26, '0' is 52, and the two signs take 62 and
    // 63.
    if (ch >= 'A' && ch <= 'Z')
        return ch - 'A';
    if (ch >= 'a' && ch <= 'z')
        return ch - 'a' + 26;
    if (ch >= '0' && ch <= '9')
        return ch - '0' + 52;
    if (ch == '+')
        return 62;
    if (ch == '/')
        return 63;
    return -1;
}

// The first four bits of a code tell its kind. For 14 and 15 a four-bit version follows, and only
// version 0 is accepted.
constexpr u32 HEADER_SKILL = 14;
constexpr u32 HEADER_EQUIP = 15;
// An old equipment header without a version field.
constexpr u32 HEADER_EQUIP_OLD = 1;

// Skills a template may name: byte 51 of the skill record; its profession is byte 40.
static_assert(offsetof(SkillConst, smallValues) + 3 == 51 && offsetof(SkillConst, profession) == 40);
BOOL SkillAllowedInTemplate(const SkillConst *skill) {
    return skill->smallValues[3] == 1;
}

// The header a decoder of one kind reads: its own kind with version 0, or any value but the
// other kind's (a code without a version field).
BOOL HeaderAccepts(CBitReader *reader, u32 own, u32 other) {
    // For a skill decoder, 14 must be followed by version 0 and 15 is refused. Any other value is
    // accepted with no version read, so the body starts right after these four bits.
    u32 header = reader->Read(4);
    if (header == other)
        return FALSE;
    return header != own || reader->Read(4) == 0;
}

// The number of bits a value needs: 10 gives 4, 16 gives 5 and 0 gives 0.
unsigned BitLength(u32 value) {
    return (unsigned)std::bit_width(value);
}

// The record's own values against the layout's fields and the tables' bounds.
BOOL SkillFits(const TemplateSkillData &d) {
    if (d.profPrimary >= CHAR_PROFESSIONS || d.profSecondary >= CHAR_PROFESSIONS)
        return FALSE;
    // Tested before the loop, because the count is what bounds the index into the attribute
    // arrays.
    if (d.attribCount >= TEMPLATE_ATTRIBS)
        return FALSE;
    for (unsigned i = 0; i < d.attribCount; ++i)
        if (d.attrib[i] >= CHAR_ATTRIBS || d.attribValue[i] > 12)
            return FALSE;
    for (u32 skill : d.skill)
        if (skill >= SKILLS)
            return FALSE;
    return TRUE;
}

// Wide enough for the item count plus one. The widths are written into the code in four-bit
// fields, hence the assertion that both stay below 16.
constexpr unsigned EQUIP_ITEM_INDEX_BITS = std::bit_width(ITEM_PVP_ITEM_COUNT + 1);
constexpr unsigned EQUIP_UNLOCK_BITS = std::bit_width(ITEM_PVP_UNLOCK_COUNT + 1);
static_assert(EQUIP_ITEM_INDEX_BITS < 16 && EQUIP_UNLOCK_BITS < 16);

BOOL EquipFits(const TemplateEquipData &d) {
    // As with skills, the count is checked before it is used to index the items.
    if (d.itemCount > TEMPLATE_ITEMS)
        return FALSE;
    for (unsigned i = 0; i < d.itemCount; ++i) {
        const TemplateEquipItem &item = d.items[i];
        // The slot travels in 3 bits: slot 8 is a slot the layout cannot carry.
        if (item.slot > 7 || item.pvpItem >= ITEM_PVP_ITEM_COUNT || item.upgradeCount > TEMPLATE_UPGRADES ||
            item.color >= ITEM_COLORS || item.color == 1)
            return FALSE;
        for (unsigned u = 0; u < item.upgradeCount; ++u)
            if (item.unlockId[u] >= ITEM_PVP_UNLOCK_COUNT)
                return FALSE;
    }
    return TRUE;
}

// The code's characters as narrow text: ASCII units only, at most TEMPLATE_CODE_MAX_CHARS.
void CodeToBits(const char16_t *code, TArray<u8> *bits) {
    // Not terminated: the length goes along with it. Reading ends at the terminator, the first
    // non-ASCII unit or the size limit, and text past that point is dropped without an error.
    char text[TEMPLATE_CODE_MAX_CHARS];
    unsigned n = 0;
    while (n < TEMPLATE_CODE_MAX_CHARS && code[n] && code[n] < 0x80) {
        text[n] = (char)code[n];
        ++n;
    }
    AcctTemplateTextToBits(bits, text, n);
}

// Bits to the terminated wide code.
void BitsToCode(const TArray<u8> &bits, TArray<char16_t> *code) {
    TArray<char> text;
    AcctTemplateBitsToText(&text, bits);
    // The output is cleared first, so no bits give a code that is just the terminator.
    code->SetCount(0);
    for (char ch : text)
        code->Add((char16_t)ch);
    code->Add(0);
}

}  // namespace

// ---- text and bits -------------------------------------------------------------------------------
void AcctTemplateTextToBits(TArray<u8> *bits, const char *text, unsigned length) {
    ASSERT(bits);
    ASSERT(text || !length);
    CBitWriter writer;
    writer.Init(bits);
    for (unsigned i = 0; i < length; ++i) {
        // The first character outside the alphabet ends the code instead of failing it, so padding
        // or a line break after it is ignored. Whether enough bits came through is left to the
        // reader's overrun check.
        int value = AlphabetIndex(text[i]);
        if (value < 0)
            break;
        writer.Write(6, (u32)value);
    }
    writer.Flush();
}

void AcctTemplateBitsToText(TArray<char> *text, const TArray<u8> &bits) {
    ASSERT(text);
    CBitReader reader;
    reader.Init(bits);
    // The characters are added after whatever the array already holds, and no terminator is
    // written.
    while (!reader.IsDone())
        text->Add(s_alphabet[reader.Read(6)]);
}

// ---- skill templates -----------------------------------------------------------------------------
BOOL AcctTemplateSkillWrite(CBitWriter *writer, const TemplateSkillData *data) {
    ASSERT(writer);
    ASSERT(data);
    const TemplateSkillData &d = *data;
    // Checked before the first bit is written, so refused data leave the writer untouched.
    if (!SkillFits(d))
        return FALSE;
    // Profession fields are 2 * w + 4 bits wide. A largest value that needs 4 bits gives w = 0,
    // and one that needs 5 gives w = (5 - 3) / 2 = 1 and thus 6-bit fields.
    unsigned profBits = BitLength(std::max({d.profPrimary, d.profSecondary, 1u}));
    unsigned w = profBits <= 4 ? 0 : (profBits - 3) / 2;
    u32 maxAttrib = 1;
    for (unsigned i = 0; i < d.attribCount; ++i)
        maxAttrib = std::max(maxAttrib, d.attrib[i]);
    u32 maxSkill = 1;
    for (u32 skill : d.skill)
        maxSkill = std::max(maxSkill, skill);
    // One width serves all attributes and another all skills, set by the largest value. If the
    // highest skill is 1000, which needs 10 bits, s is 2 and each skill takes 10 bits.
    unsigned a = BitLength(maxAttrib) > 4 ? BitLength(maxAttrib) - 4 : 0;
    unsigned s = BitLength(maxSkill) > 8 ? BitLength(maxSkill) - 8 : 0;
    // w is stored in two bits and a and s in four, so a larger value would be cut off and the
    // reader would use wrong widths.
    ASSERT(w < 4);
    ASSERT(a < 16 && s < 16);

    writer->Write(4, HEADER_SKILL);
    writer->Write(4, 0);
    writer->Write(2, w);
    writer->Write(2 * w + 4, d.profPrimary);
    writer->Write(2 * w + 4, d.profSecondary);
    writer->Write(4, d.attribCount);
    writer->Write(4, a);
    for (unsigned i = 0; i < d.attribCount; ++i) {
        writer->Write(a + 4, d.attrib[i]);
        writer->Write(4, d.attribValue[i]);
    }
    writer->Write(4, s);
    // Empty slots are written as 0 at full width. The number of skills is not stored, so the
    // reader counts on finding every slot.
    for (u32 skill : d.skill)
        writer->Write(s + 8, skill);
    return TRUE;
}

BOOL AcctTemplateSkillRead(TemplateSkillData *data, CBitReader *reader) {
    ASSERT(data);
    ASSERT(reader);
    TemplateSkillData &d = *data;
    std::memset(&d, 0, sizeof(d));
    // A bad value only marks the result and reading goes on, so on FALSE the struct may hold
    // values that failed the checks.
    BOOL valid = TRUE;
    unsigned w = reader->Read(2);
    d.profPrimary = reader->Read(2 * w + 4);
    d.profSecondary = reader->Read(2 * w + 4);
    // A primary profession is required, while a secondary of 0 means there is none.
    if (d.profPrimary < 1 || d.profPrimary > 10 || d.profSecondary > 10)
        valid = FALSE;
    unsigned count = reader->Read(4);
    // Writing allows fewer than TEMPLATE_ATTRIBS attributes, so a larger count is refused. It is
    // also cut down here, because the loop below still runs and stores into the arrays.
    if (count >= TEMPLATE_ATTRIBS) {
        valid = FALSE;
        count = TEMPLATE_ATTRIBS;
    }
    d.attribCount = count;
    unsigned a = reader->Read(4);
    for (unsigned i = 0; i < count; ++i) {
        u32 attrib = reader->Read(a + 4);
        u32 value = reader->Read(4);
        d.attrib[i] = attrib;
        d.attribValue[i] = value;
        // The continue keeps an attribute outside the table from being looked up below.
        if (value > 12 || attrib >= CHAR_ATTRIBS) {
            valid = FALSE;
            continue;
        }
        // An attribute must belong to one of the template's two professions, and a primary
        // attribute only counts for the primary one. CHAR_PROFESSIONS stands for an attribute
        // without a profession, which is refused.
        u32 prof = ConstAttribGetProfession(attrib);
        if (prof == CHAR_PROFESSIONS || (prof != d.profPrimary && prof != d.profSecondary))
            valid = FALSE;
        else if (ConstAttribIsPrimary(attrib) && prof != d.profPrimary)
            valid = FALSE;
    }
    unsigned s = reader->Read(4);
    for (u32 &skill : d.skill) {
        skill = reader->Read(s + 8);
        // 0 is an empty slot and valid in any position.
        if (!skill)
            continue;
        if (skill >= SKILLS) {
            valid = FALSE;
            continue;
        }
        // The range test above must come first, since the number is used to look up the skill. A
        // skill whose profession is 0 passes for any pair of professions.
        const SkillConst *record = ConstSkillGet(skill);
        if (!SkillAllowedInTemplate(record) ||
            (record->profession && record->profession != d.profPrimary && record->profession != d.profSecondary))
            valid = FALSE;
    }
    // A code that is too short may still yield values that pass every check, so running past its
    // end refuses it too.
    return valid && !reader->overrun;
}

BOOL AcctTemplateSkillParse(TemplateSkillData *data, CBitReader *reader) {
    // When the header is refused the read never starts and data keep their old contents, so a
    // caller must not count on them being cleared.
    return HeaderAccepts(reader, HEADER_SKILL, HEADER_EQUIP) && AcctTemplateSkillRead(data, reader);
}

// ---- equipment templates -------------------------------------------------------------------------
BOOL AcctTemplateEquipWrite(CBitWriter *writer, const TemplateEquipData *data) {
    ASSERT(writer);
    ASSERT(data);
    const TemplateEquipData &d = *data;
    if (!EquipFits(d))
        return FALSE;
    writer->Write(4, HEADER_EQUIP);
    writer->Write(4, 0);
    // The widths travel with the code and the reader uses those instead of its own constants, so a
    // code written with other widths can still be read.
    writer->Write(4, EQUIP_ITEM_INDEX_BITS);
    writer->Write(4, EQUIP_UNLOCK_BITS);
    writer->Write(3, d.itemCount);
    for (unsigned i = 0; i < d.itemCount; ++i) {
        const TemplateEquipItem &item = d.items[i];
        writer->Write(3, item.slot);
        writer->Write(EQUIP_ITEM_INDEX_BITS, item.pvpItem);
        writer->Write(2, item.upgradeCount);
        writer->Write(4, item.color);
        for (unsigned u = 0; u < item.upgradeCount; ++u)
            writer->Write(EQUIP_UNLOCK_BITS, item.unlockId[u]);
    }
    return TRUE;
}

BOOL AcctTemplateEquipRead(TemplateEquipData *data, CBitReader *reader) {
    ASSERT(data);
    ASSERT(reader);
    TemplateEquipData &d = *data;
    std::memset(&d, 0, sizeof(d));
    BOOL valid = TRUE;
    // The widths for the item and unlock numbers come from the code itself. As in the skill
    // reader, bad values are noted and reading continues.
    unsigned p = reader->Read(4);
    unsigned u = reader->Read(4);
    d.itemCount = reader->Read(3);
    for (unsigned i = 0; i < d.itemCount; ++i) {
        TemplateEquipItem &item = d.items[i];
        item.slot = reader->Read(3);
        item.pvpItem = reader->Read(p);
        item.upgradeCount = reader->Read(2);
        item.color = reader->Read(4);
        if (item.slot > 8 || item.pvpItem >= ITEM_PVP_ITEM_COUNT || item.upgradeCount > TEMPLATE_UPGRADES ||
            item.color >= ITEM_COLORS || item.color == 1)
            valid = FALSE;
        for (unsigned k = 0; k < item.upgradeCount; ++k) {
            item.unlockId[k] = reader->Read(u);
            if (item.unlockId[k] >= ITEM_PVP_UNLOCK_COUNT)
                valid = FALSE;
        }
    }
    return valid && !reader->overrun;
}

BOOL AcctTemplateEquipParse(TemplateEquipData *data, CBitReader *reader) {
    return HeaderAccepts(reader, HEADER_EQUIP, HEADER_SKILL) && AcctTemplateEquipRead(data, reader);
}

// Finds out the kind as it reads: 15 and the old header 1 lead to the equipment reader, and
// everything else, including 14, to the skill reader. Only 14 and 15 have a version to check. On
// success, only the struct of the kind returned has been filled.
unsigned AcctTemplateParse(CBitReader *reader, TemplateSkillData *skillData, TemplateEquipData *equipData) {
    ASSERT(reader);
    ASSERT(skillData);
    ASSERT(equipData);
    u32 header = reader->Read(4);
    if ((header == HEADER_SKILL || header == HEADER_EQUIP) && reader->Read(4) != 0)
        return TEMPLATE_KIND_NONE;
    if (header == HEADER_EQUIP || header == HEADER_EQUIP_OLD)
        return AcctTemplateEquipRead(equipData, reader) ? TEMPLATE_KIND_EQUIP : TEMPLATE_KIND_NONE;
    return AcctTemplateSkillRead(skillData, reader) ? TEMPLATE_KIND_SKILL : TEMPLATE_KIND_NONE;
}

// ---- codes ---------------------------------------------------------------------------------------
namespace {

// A record written, flushed and turned into its terminated code; an empty code when refused.
template <class Data>
BOOL ToCode(const Data *data, TArray<char16_t> *code, BOOL (*write)(CBitWriter *, const Data *)) {
    ASSERT(code);
    TArray<u8> bits;
    CBitWriter writer;
    writer.Init(&bits);
    BOOL ok = write(&writer, data);
    writer.Flush();
    // The bits are dropped after the flush, so nothing the writer still held can end up in the
    // code of a refused record.
    if (!ok)
        bits.SetCount(0);
    BitsToCode(bits, code);
    return ok;
}

template <class Data>
BOOL FromCode(const char16_t *code, Data *data, int *error, BOOL (*parse)(Data *, CBitReader *)) {
    *error = ACCOUNT_TEMPLATE_OK;
    TArray<u8> bits;
    CodeToBits(code, &bits);
    CBitReader reader;
    reader.Init(bits);
    if (parse(data, &reader))
        return TRUE;
    // Covers both ways to fail: a refused header, which leaves old contents, and a refused body,
    // which leaves partial ones.
    std::memset(data, 0, sizeof(*data));
    *error = ACCOUNT_TEMPLATE_ERROR_DECODE;
    return FALSE;
}

}  // namespace

BOOL AcctTemplateSkillToCode(const TemplateSkillData *data, TArray<char16_t> *code) {
    return ToCode(data, code, AcctTemplateSkillWrite);
}

BOOL AcctTemplateEquipToCode(const TemplateEquipData *data, TArray<char16_t> *code) {
    return ToCode(data, code, AcctTemplateEquipWrite);
}

BOOL AcctTemplateSkillFromCode(const char16_t *code, TemplateSkillData *skillData, int *error) {
    ASSERT(code);
    ASSERT(skillData);
    // The error pointer is required at this level; the AccountCli versions below accept null and
    // supply a variable of their own.
    ASSERT(error);
    return FromCode(code, skillData, error, AcctTemplateSkillParse);
}

BOOL AcctTemplateEquipFromCode(const char16_t *code, TemplateEquipData *equipData, int *error) {
    ASSERT(code);
    ASSERT(equipData);
    ASSERT(error);
    return FromCode(code, equipData, error, AcctTemplateEquipParse);
}

// ---- secondary profession ------------------------------------------------------------------------
BOOL AcctTemplateSkillCheck(const TemplateSkillData *data) {
    ASSERT(data);
    u32 secondary = data->profSecondary;
    if (!secondary)
        return FALSE;
    // The data may come straight from a caller and not from the reader, so the count is limited
    // and each index is tested before the lookup.
    unsigned count = std::min(data->attribCount, TEMPLATE_ATTRIBS);
    // One listed attribute of the secondary profession is enough, whatever its value, even 0.
    for (unsigned i = 0; i < count; ++i)
        if (data->attrib[i] < CHAR_ATTRIBS && ConstAttribGetProfession(data->attrib[i]) == secondary)
            return TRUE;
    for (u32 skill : data->skill)
        if (skill && skill < SKILLS && ConstSkillGet(skill)->profession == secondary)
            return TRUE;
    return FALSE;
}

// Clears a secondary profession that no attribute or skill of the template uses; other data stay
// as they are.
void AccountCliSkillsNormalize(TemplateSkillData *data) {
    ASSERT(data);
    if (data->profSecondary && !AcctTemplateSkillCheck(data))
        data->profSecondary = 0;
}

unsigned AccountCliTemplateParseCode(const char16_t *templateCode) {
    ASSERT(templateCode);
    TArray<u8> bits;
    CodeToBits(templateCode, &bits);
    CBitReader reader;
    reader.Init(bits);
    // Both structs are scratch space for the checks: the caller learns just the kind, or
    // TEMPLATE_KIND_NONE.
    TemplateSkillData skill;
    TemplateEquipData equip;
    return AcctTemplateParse(&reader, &skill, &equip);
}

// ---- the account client's names ------------------------------------------------------------------
BOOL AccountCliSkillsToCode(const TemplateSkillData *data, TArray<char16_t> *code) {
    return AcctTemplateSkillToCode(data, code);
}

BOOL AccountCliEquipToCode(const TemplateEquipData *data, TArray<char16_t> *code) {
    return AcctTemplateEquipToCode(data, code);
}

BOOL AccountCliSkillsFromCode(const char16_t *code, TemplateSkillData *data, int *error) {
    // Takes the error code when the caller passed null, because the decoder writes through the
    // pointer on every call.
    int ignored;
    return AcctTemplateSkillFromCode(code, data, error ? error : &ignored);
}

BOOL AccountCliEquipFromCode(const char16_t *code, TemplateEquipData *data, int *error) {
    int ignored;
    return AcctTemplateEquipFromCode(code, data, error ? error : &ignored);
}

BOOL AccountCliSkillsCheck(const TemplateSkillData *data) {
    return AcctTemplateSkillCheck(data);
}
