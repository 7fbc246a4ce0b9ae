// The item text builder. Every piece (clause, line, prefix, suffix) is encoded into a small pool
// of reused buffers, so a warm build allocates nothing. A piece that would name the "no text" id
// is left out; a word whose argument lies outside the table it indexes is left out whole.
#include "Client/Item/ItemText.h"

#include <initializer_list>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Const/Const.h"
#include "Client/Item/ItemCliInt.h"
#include "Client/Item/ItemCode.h"
#include "Engine/Text/TextCoded.h"

namespace {

// Enc turns this id into a null piece, and Clause, Line and Affix ignore null pieces. A table or a
// local can therefore hold it to mean that nothing is to be said.
constexpr u32 NO_TEXT = STRINGS;
constexpr u32 CHAR_KINDS = 12;
// Also a value of its own in words 631 and 645, where an argument of exactly 9 means no condition
// and is tested before the range check would drop the word.
constexpr u32 CHAR_CONDITIONS = 9;
// The first number without a damage text as well as the start value of m_damage. DamageNoun gives
// 14 and anything above it text 3 instead of dropping the word.
constexpr u32 DAMAGE_NONE = 14;
constexpr u32 EVAL_CLASSES = 10;
constexpr u32 EVAL_ATTRIBS = 45;  // attributes with an evaluation class

// Builder flags.
enum : u32 {
    BF_ITEM_COLOR   = 0x1,     // a committed line took the item colour
    // Set when word 587 offers the damage type as prefix. It gives the damage line the item's
    // colour, and is cleared once word 584 or 634 has printed that line.
    BF_DAMAGE_PREFIX = 0x2,
    BF_COLORED      = 0x4,
    BF_ALWAYS_COUNT = 0x8,
    BF_INSCRIPTION  = 0x10,
    BF_PREFIX       = 0x20,
    BF_SUFFIX       = 0x40,
    // Skips the code words altogether; the leading and trailing lines are still written.
    BF_NO_GROUPS    = 0x80,
    BF_PRICE_TAG    = 0x100,
    BF_BRACKETS     = 0x200,
    // A waiting clause names a requirement. Commit reads this together with BF_BRACKETS to choose
    // the clause colour, then clears it so that the next line starts without it.
    BF_REQUIREMENT  = 0x400,
    BF_USAGE        = 0x800,
    BF_NO_AFFIX     = 0x1000,
    BF_DYED         = 0x2000,
};

// What Group tells a word about the affix word before it. A mark lasts for one looked-at word,
// which may then supply the prefix or suffix itself.
enum : u32 { MARK_INSCRIPTION = 1, MARK_PREFIX = 2, MARK_SUFFIX = 4 };

// Text wrapping a line of each colour; colour 2 (the item's colour) is resolved before use.
constexpr u32 s_colorText[] = {2366, 2363, NO_TEXT, 2364, 2370, 2368, 2371, 65820, 71727};
// Commit asserts its resolved colour against this, so a new colour needs its entry in s_colorText
// before a line may use it.
constexpr u32 ITEM_TEXT_COLORS = sizeof(s_colorText) / sizeof(s_colorText[0]);

constexpr u32 s_rankText[] = {2394, 2395, 2396};  // ranks 1 to 3
// Indexed by evaluation class from 0. The ids do not run in step with the index: class 2 is 79279
// and class 3 is 79278, so a base plus the class would not do.
constexpr u32 s_evalText[EVAL_CLASSES] = {79276, 79277, 79279, 79278, 79280, 79281, 79282, 79283, 79284, 79285};
// The length is passed to Pick by hand as 10 and has to follow a change here. Entry 7 is a valid
// argument that prints nothing, whereas argument 10 drops the word.
constexpr u32 s_text606[] = {2446, 2448, 2449, 2450, 2447, 74690, 74699, NO_TEXT, 84431, 84432};
constexpr u32 s_text609[] = {69416, 69417, 69418, 69419, 69420};
constexpr u32 s_text611[] = {NO_TEXT, 2444};
constexpr u32 s_text615[] = {2445};

// The attribute names one restriction number stands for. Words that spell a group out print one
// requirement line for each text.
struct TextGroup {
    const u32 *texts;
    u32 count;
};
constexpr u32 s_restrict45[] = {2104, 2078, 2092, 2098, 2146};
constexpr u32 s_restrict46[] = {2078, 2080, 2082, 2084};
constexpr u32 s_restrict47[] = {2092, 2086, 2090, 2088};
constexpr u32 s_restrict48[] = {2098, 2094, 2096, 2100, 2102};
constexpr u32 s_restrict49[] = {2104, 2106, 2110, 2108};
constexpr u32 s_restrict50[] = {2144, 2148, 2150, 2146};
// Indexed by restriction less 45, so 46 finds s_restrict46. The six rows cover 45 to 50;
// Restriction() refuses numbers from CHAR_ATTRIBS up, which keeps the index inside only while
// CHAR_ATTRIBS is at most 51.
constexpr TextGroup s_restrictGroup[] = {
    {s_restrict45, 5}, {s_restrict46, 4}, {s_restrict47, 4}, {s_restrict48, 5}, {s_restrict49, 4}, {s_restrict50, 4},
};
constexpr u32 RESTRICT_GROUP_FIRST = 45;

// A type without a name gives NO_TEXT, and as a label that makes the whole enclosing piece null,
// so the clause disappears rather than showing a gap.
u32 TypeGroupName(u32 type) {
    switch (type) {
    case 1: return 34036;
    case 2: return 931;
    case 3: return 956;
    case 4: return 948;
    case 5: return 946;
    case 6: return 950;
    case 7: return 936;
    case 8: return 940;
    case 9: return 32224;
    case 10: return 960;
    case 11: return 32222;
    case 12: return 952;
    case 14: return 911;
    case 15: return 944;
    case 16: return 942;
    case 19: return 923;
    case 20: return 938;
    case 21: return 958;
    case 23: return 32219;
    case 24: return 32220;
    case 25: return 954;
    case 26: return 38863;
    case 27: return 36382;
    case 28: return 18450;
    case 29: return 51773;
    default: return NO_TEXT;
    }
}

u32 UsageText(u32 type) {
    switch (type) {
    case 0:
    case 17: return 2462;
    case 8: return 2455;
    case 10: return 2456;
    case 14: return 2459;
    case 31: return 2463;
    case 33: return 771;
    case 34: return 770;
    default: return NO_TEXT;
    }
}

// One parameter of a piece: a number, a text id passed as a coded parameter, or a coded text.
struct Param {
    // NUM fills a number slot. LABEL is encoded by Enc into a pool buffer of its own. CODED passes
    // the pointer on, so its text must stay unchanged until the enclosing Enc has returned.
    enum Kind : u8 { NUM, LABEL, CODED } kind;
    u32 num;
    const char16_t *coded;
};
Param N(u32 v) { return {Param::NUM, v, nullptr}; }
Param L(u32 id) { return {Param::LABEL, id, nullptr}; }
Param C(const char16_t *coded) { return {Param::CODED, 0, coded}; }

// Thrown out of a word's description when an argument is outside its table.
struct Dropped {};

// Turns an item's code words into a name and a description. Words add clauses and line text;
// Commit joins them into one of three sections, and Build strings the sections together. Prefix
// and suffix are gathered on the way and used by Name, so names come after the words. The object
// outlives a build to keep its buffers, which is why Build resets the item's state first: a new
// field that describes the item has to be reset there too.
class CItemText {
public:
    const char16_t *Build(const char16_t *baseName, u32 quantity, u32 type, u32 scaling, u32 flags, u32 itemFlags,
                          u32 unitValue, u32 priceTag, u32 codeCount, const u32 *code, TArray<char16_t> *outName,
                          TArray<char16_t> *outNameSingle, TArray<char16_t> *outDescription);

private:
    // ---- pieces
    const char16_t *Enc(u32 id, std::initializer_list<Param> params = {});
    // The sign picks the template and the number is printed without it: 5 goes into 2436 as 5, and
    // -5 goes into 2430 as 5.
    const char16_t *Signed(u32 label, int v) { return v >= 0 ? Enc(2436, {L(label), N((u32)v)}) : Enc(2430, {L(label), N((u32)-v)}); }
    const char16_t *Gold(u32 amount, u32 flag);
    // Gives back every buffer at once. Pieces returned by Enc before this are overwritten by later
    // ones, so they must already be copied into a line, clause or affix.
    void ResetPool() { m_poolUsed = 0; }

    // ---- table lookups that leave the word out when the index is outside the table
    [[noreturn]] void Drop(u32 word);
    // Drop throws, so the lookup is not reached with a bad index. These helpers may be called only
    // while Group is running a word, since Group holds the catch.
    u32 Attrib(u32 a) {
        if (a >= CHAR_ATTRIBS)
            Drop(m_word);
        return ConstAttribGetNameText(a);
    }
    u32 ItemAttrib(u32 a) {
        if (a >= ITEM_ATTRIBUTES)
            Drop(m_word);
        return ConstItemGetAttributeText(a);
    }
    u32 Kind(u32 k) {
        if (k >= CHAR_KINDS)
            Drop(m_word);
        return ConstCharGetKindText(k);
    }
    u32 Condition(u32 c) {
        if (c >= CHAR_CONDITIONS)
            Drop(m_word);
        return ConstCharGetConditionText(c);
    }
    const SkillConst *Skill(u32 s) {
        if (s >= SKILLS)
            Drop(m_word);
        return ConstSkillGet(s);
    }
    static u32 DamageNoun(u32 d) { return d < DAMAGE_NONE ? ConstCharGetDamageText2(d) : 3; }
    u32 Pick(const u32 *table, u32 count, u32 index) {
        if (index >= count)
            Drop(m_word);
        return table[index];
    }
    // Without an ITEM_MOD_ATTRIB word m_attribRestrict still holds CHAR_ATTRIBS, so a word that
    // needs a requirement is dropped instead of printing one with no attribute.
    u32 Restriction() {
        if (m_attribRestrict >= CHAR_ATTRIBS)
            Drop(m_word);
        return m_attribRestrict;
    }

    // ---- lines
    void Clause(const char16_t *piece);
    void Line(const char16_t *piece, u32 section, u32 color);
    void Commit();
    void Prefix(const char16_t *piece) { Affix(&m_prefix, piece); }
    void Suffix(const char16_t *piece) { Affix(&m_suffix, piece); }
    void Affix(TArray<char16_t> *buffer, const char16_t *piece);
    // The restriction is checked while the piece is being made, before Clause changes anything, so
    // a drop leaves no half-written requirement.
    void Requirement() {
        Clause(Enc(2473, {L(Attrib(Restriction())), N(m_requiredRank)}));
        m_flags |= BF_REQUIREMENT;
    }
    void Armour(u32 tmpl, const char16_t *label, u32 v);
    void SkillLine(u32 skill, u32 rank, u32 mark);
    void DamageLine(u32 lo, u32 arg);

    // ---- words
    void Leading(u32 flags, u32 priceTag);
    void Trailing(u32 flags, u32 quantity, u32 unitValue, u32 priceTag);
    void Group(u32 first, u32 end);
    void Word(u32 index, u32 groupFirst, u32 mark);
    void ConditionWord(u32 word);
    void Effect(u32 index, u32 groupFirst, u32 mark);
    void AffixWord(u32 word);
    BOOL IsLastOfId(u32 index, u32 id) const;
    void Name(TArray<char16_t> *out, u32 count);
    // Group passes over hidden words and words of kind 3, and they do not use up a mark. Direct
    // reads of m_code, such as those in Leading and in words 546 and 644, do not apply this test.
    static BOOL IsLooked(u32 word) { return !ItemCodeWordIsHidden(word) && ItemCodeWordKind(word) != 3; }

    // The limit is per word, since Group empties the pool before each one. Every label takes a
    // buffer besides the piece it goes into, so words that print several lines use the most.
    static constexpr u32 POOL = 64;
    TArray<char16_t> m_pool[POOL];
    u32 m_poolUsed = 0;

    const char16_t *m_baseName = u"";
    const u32 *m_code = nullptr;
    u32 m_count = 0;
    u32 m_itemFlags = 0;
    u32 m_flags = 0;
    u32 m_type = 0;
    u32 m_scaling = 0;
    u32 m_requiredRank = 0;
    u32 m_attribRestrict = CHAR_ATTRIBS;
    u32 m_damage = DAMAGE_NONE;
    u32 m_inscription = NO_TEXT;
    u32 m_rememberLow = 0;  // what a 579 word left for the next 578 word
    u32 m_rememberArg = 0;
    // Section and colour belong to the line being gathered: Line sets them and Commit reads them.
    // Section 0 comes first in the description, then 1, then 2.
    u32 m_section = 2;
    u32 m_color = 1;
    u32 m_word = 0;       // the word being described, for the log
    BOOL m_logged = FALSE;
    // Clauses waiting for a line. They outlast the word that wrote them, which is how a condition
    // word qualifies the effect that follows it.
    TArray<char16_t> m_condition;
    TArray<char16_t> m_line;
    TArray<char16_t> m_sections[3];
    TArray<char16_t> m_prefix;
    TArray<char16_t> m_suffix;
};

// A null label or coded parameter makes the whole piece null, so one missing text removes the
// sentence built around it. Numbers and coded texts are numbered apart: {L(2382), N(3), N(5)}
// becomes coded 1, number 1 = 3 and number 2 = 5. Order therefore matters only within a kind, and
// there may be six parameters at most.
const char16_t *CItemText::Enc(u32 id, std::initializer_list<Param> params) {
    if (id == NO_TEXT)
        return nullptr;
    TextParam list[6];
    unsigned count = 0, nums = 0, codeds = 0;
    for (const Param &p : params) {
        ASSERT(count < 6);
        if (p.kind == Param::NUM) {
            list[count++] = {TEXT_PARAM_NUM_1 + nums++, p.num};
            continue;
        }
        const char16_t *coded = p.kind == Param::LABEL ? Enc(p.num) : p.coded;
        if (!coded)
            return nullptr;
        list[count++] = {TEXT_PARAM_CODED_1 + codeds++, (u64)(uintptr_t)coded};
    }
    // The buffer is taken after the parameters, because encoding a label calls Enc again and takes
    // one too. Each nested text so keeps its own buffer while this one is filled.
    ASSERT(m_poolUsed < POOL);
    TArray<char16_t> *buffer = &m_pool[m_poolUsed++];
    buffer->SetCount(0);
    return TextBufferAppendArray(buffer, id, list, count);
}

// Splits at 1000 and leaves out a part that is zero: 500 uses 2498, 3000 uses 2499, and 2345
// passes 2 and 345. The flag matters only in that last case, where both parts are present.
const char16_t *CItemText::Gold(u32 amount, u32 flag) {
    u32 t = amount / 1000, r = amount % 1000;
    if (!t)
        return Enc(2498, {N(r)});
    if (!r)
        return Enc(2499, {N(t)});
    return Enc(flag ? 2500 : 2501, {N(t), N(r)});
}

// Logs the first bad word of a build and stays quiet about later ones, but throws for each. Group
// catches it and goes on with the next word.
void CItemText::Drop(u32 word) {
    if (!m_logged)
        LogMsg(LOG_TYPE_ERROR, "Item text: word 0x%08x names an entry outside its table; left out", word);
    m_logged = TRUE;
    throw Dropped();
}

// Text 2475 is put between clauses, never before the first. Null pieces return before it, so they
// leave no stray separator.
void CItemText::Clause(const char16_t *piece) {
    if (!piece)
        return;
    if (m_condition.Count())
        TextBufferAppendId(&m_condition, 2475);
    TextBufferAppendCoded(&m_condition, piece);
}

// Section and colour are set even for a null piece, and the last call before Commit decides them
// for the whole line. Text is appended with no separator, so two pieces that should be separate
// lines need a Commit between them.
void CItemText::Line(const char16_t *piece, u32 section, u32 color) {
    m_section = section;
    m_color = color;
    if (piece)
        TextBufferAppendCoded(&m_line, piece);
}

// Moves the gathered line, followed by its clauses, into its section. With no line it returns at
// once and keeps the clauses, which then join the next line committed.
void CItemText::Commit() {
    if (!m_line.Count())
        return;
    // The wrappers made here are copied into the section; their pool entries go back after.
    u32 poolUsed = m_poolUsed;
    TArray<char16_t> *section = &m_sections[m_section];
    if (section->Count())
        TextBufferAppendId(section, 2);
    u32 color = m_color;
    // Colour 2 stands for the item's own colour and is settled by the first flag that matches: an
    // item with 0x20000 and neither 0x10 nor 0x400000 gets colour 5, text 2368. BF_ITEM_COLOR is
    // noted for Name, which then wraps an item without those flags in 2367 rather than 2365.
    if (color == 2) {
        m_flags |= BF_ITEM_COLOR;
        if ((m_itemFlags & 0x10) && !(m_itemFlags & ITEM_FLAG_PVP))
            color = 6;
        else if (m_itemFlags & 0x10)
            color = 7;
        else if (m_itemFlags & 0x400000)
            color = 4;
        else if (m_itemFlags & 0x20000)
            color = 5;
        else
            color = 3;
    }
    // Entry 2 of the table has no text, so an unresolved colour would make a null wrapper and lose
    // the line.
    ASSERT(color < ITEM_TEXT_COLORS && s_colorText[color] != NO_TEXT);
    if (m_flags & BF_COLORED)
        TextBufferAppendCoded(section, Enc(s_colorText[color], {C(m_line.Ptr())}));
    else
        TextBufferAppendCoded(section, m_line.Ptr());
    if (m_condition.Count()) {
        const char16_t *condition = Enc(2472, {C(m_condition.Ptr())});
        // Clauses take 2369 only when brackets were asked for and one of them is a requirement;
        // otherwise they take 2366. Without BF_COLORED the plain 2472 form is used.
        if (m_flags & BF_COLORED)
            condition = Enc((m_flags & (BF_BRACKETS | BF_REQUIREMENT)) == (BF_BRACKETS | BF_REQUIREMENT) ? 2369 : 2366,
                            {C(condition)});
        TextBufferAppendCoded(section, condition);
        m_flags &= ~BF_REQUIREMENT;
        m_condition.SetCount(0);
    }
    m_line.SetCount(0);
    // Goes back to the count at entry, not to zero: the caller may still hold pieces made earlier,
    // such as the label Armour uses for all three of its lines.
    m_poolUsed = poolUsed;
}

// The first text wins, since a filled buffer is left alone. Items with 0x10 but not ITEM_FLAG_PVP
// take no prefix or suffix, so their name stays the base name.
void CItemText::Affix(TArray<char16_t> *buffer, const char16_t *piece) {
    if (!piece || buffer->Count())
        return;
    if ((m_itemFlags & 0x10) && !(m_itemFlags & ITEM_FLAG_PVP))
        return;
    TextBufferAppendCoded(buffer, piece);
}

// The word holds a base value and the item type sets its factor. With v = 10, types 4, 13 and 16
// print 10, type 19 prints 20 and type 7 prints 30. For other types the part is not known, so 30,
// 20 and 10 are printed as three lines, each with its own clause.
void CItemText::Armour(u32 tmpl, const char16_t *label, u32 v) {
    switch (m_type) {
    case 4:
    case 13:
    case 16: Line(Enc(tmpl, {C(label), N(v)}), 1, 2); Commit(); return;
    case 7: Line(Enc(tmpl, {C(label), N(3 * v)}), 1, 2); Commit(); return;
    case 19: Line(Enc(tmpl, {C(label), N(2 * v)}), 1, 2); Commit(); return;
    default:
        Clause(Enc(51815));
        Line(Enc(tmpl, {C(label), N(3 * v)}), 1, 2);
        Commit();
        Clause(Enc(51816));
        Line(Enc(tmpl, {C(label), N(2 * v)}), 1, 2);
        Commit();
        Clause(Enc(51817));
        Line(Enc(tmpl, {C(label), N(v)}), 1, 2);
        Commit();
    }
}

// The skill is looked up first so that a bad number is dropped before the suffix or a clause is
// written.
void CItemText::SkillLine(u32 skill, u32 rank, u32 mark) {
    const SkillConst *record = Skill(skill);
    if (mark & MARK_SUFFIX) {
        const char16_t *name = Enc(record->nameText);
        if (rank >= 1 && rank <= 3)
            name = Enc(2443, {C(name), L(s_rankText[rank - 1])});
        Suffix(Enc(8, {C(name)}));
    }
    if (record->flags & 0x10000)
        Clause(Enc(8, {L(2481)}));
    if (record->flags & 0x20000)
        Clause(Enc(8, {L(2482)}));
    // Turns the rank into the attribute rank at which the description's number is worked out:
    // ranks 0 and 1 give 0, rank 2 gives 16 >> 1 = 8, and rank 3 gives 31 >> 1 = 15.
    u32 attribRank = (rank == 0 ? 1 : 15 * rank - 14) >> 1;
    int value = ConstSkillScaleValue(attribRank, (int)record->scale3[0], (int)record->scale3[1]);
    Line(Enc(8, {C(Enc(record->descriptionText, {N((u32)value)}))}), 1, 2);
    Commit();
}

// Depends on word 587 having come earlier in the code: it sets m_damage and perhaps the prefix
// flag. Without it the template with no damage type is used.
void CItemText::DamageLine(u32 lo, u32 arg) {
    u32 color = (m_flags & BF_DAMAGE_PREFIX) ? 2 : 1;
    if (m_damage == DAMAGE_NONE)
        Line(Enc(2440, {L(2382), N(lo), N(arg)}), 0, color);
    else
        Line(Enc(2441, {L(2382), L(DamageNoun(m_damage)), N(lo), N(arg)}), 0, color);
}

// Lets the last of several words with the same id speak for all of them, as words 556, 572 and 584
// do. The search runs to the end of the code, across group ends, and ignores words Group would
// pass over.
BOOL CItemText::IsLastOfId(u32 index, u32 id) const {
    for (u32 i = index + 1; i < m_count; ++i)
        if (IsLooked(m_code[i]) && ItemCodeWordId(m_code[i]) == id)
            return FALSE;
    return TRUE;
}

// Most of these words add only a clause, which waits for the line of a later word. Words 1, 11, 14
// and 20 also flag it as a requirement for the clause colour.
void CItemText::ConditionWord(u32 word) {
    u32 id = ItemCodeWordId(word), lo = ItemCodeWordLow(word), arg = ItemCodeWordArg(word);
    switch (id) {
    case 1:
    case 14:
        Clause(Enc(id == 1 ? 2473 : 2483, {L(Attrib(arg)), N(lo)}));
        m_flags |= BF_REQUIREMENT;
        break;
    case 3: Clause(Enc(2477)); break;
    case 4: Clause(Enc(2480)); break;
    case 5: Clause(Enc(2476, {L(DamageNoun(arg))})); break;
    case 6:
        // Kind 2 makes this a condition on another line; any other kind makes it a line of its own
        // in the last section.
        if (ItemCodeWordKind(word) == 2)
            Clause(Enc(2473, {L(2390), N(arg)}));
        else
            Line(Enc(2474, {L(2389), N(arg)}), 2, 0);
        break;
    case 8:
        Clause(Enc(2479, {L(Kind(arg))}));
        break;
    case 9: Clause(Enc(2484)); break;
    case 10: Clause(Enc(2496)); break;
    case 11:
    case 20:
        Clause(Enc(id == 11 ? 52124 : 52125, {L(TypeGroupName(arg))}));
        m_flags |= BF_REQUIREMENT;
        break;
    case 12: Clause(Enc(2489)); break;
    case 13: Clause(Enc(2495)); break;
    case 15: Clause(Enc(27726, {N(arg)})); break;
    case 16: Clause(Enc(31874, {N(arg)})); break;
    case 17: Clause(Enc(2490)); break;
    case 18: Clause(Enc(52062)); break;
    case 19: Clause(Enc(52064)); break;
    case 513:
        Clause(Enc(2484));
        Line(Enc(2430, {L(2372), N(lo)}), 1, 2);
        break;
    default: break;  // 2: nothing
    }
}

void CItemText::AffixWord(u32 word) {
    // Bits 1 to 16 hold the text's index, bit 0 tells suffix from prefix, and bit 17 marks an
    // inscription and is tested first. Low bits 0x25 mean suffix 18, 0x24 prefix 18 and 0x20024
    // inscription 18; the mask removes bit 17 after the shift.
    u32 text = ItemAttrib((word >> 1) & 0xffff);
    if (word & (1u << 17)) {
        if (!(m_flags & BF_INSCRIPTION)) {
            m_inscription = text;
            // A component gets no inscription line here because Name uses the inscription as its
            // whole name.
            if (m_type != ITEM_TYPE_COMPONENT && text != NO_TEXT) {
                Line(Enc(56261, {L(text)}), 1, 2);
                Commit();
            }
        }
        m_flags |= BF_INSCRIPTION;
    } else if (word & 1) {
        // The flag is set even when the text is empty, so a second suffix word cannot take the
        // place of the first. The effect word that follows can still fill the empty suffix through
        // its mark.
        if (!(m_flags & BF_SUFFIX))
            Suffix(Enc(text));
        m_flags |= BF_SUFFIX;
    } else {
        if (!(m_flags & BF_PREFIX))
            Prefix(Enc(text));
        m_flags |= BF_PREFIX;
    }
}

// Prints one effect word, normally as clauses followed by a line in section 1 in the item's
// colour. A case must do its lookups that can drop before its first Clause, Line, Prefix or
// Suffix, because Group does not undo what was already written.
void CItemText::Effect(u32 index, u32 groupFirst, u32 mark) {
    u32 word = m_code[index];
    u32 id = ItemCodeWordId(word), lo = ItemCodeWordLow(word), arg = ItemCodeWordArg(word);
    u32 val = ItemCodeWordValue(word);
    int sarg = ItemCodeWordArgSigned(word);
    auto req = [&] { Requirement(); };
    auto lineStd = [&](const char16_t *piece) { Line(piece, 1, 2); };
    switch (id) {
    case 514: Clause(Enc(2485)); lineStd(Enc(2430, {L(2372), N(lo)})); break;
    case 515:
    // Prints how far the argument lies below 100: 80 is shown as 20.
    case 516: lineStd(Enc(2431, {L(id == 515 ? 2374 : 2375), N(100 - arg)})); break;
    case 517:
    case 518: lineStd(Enc(2431, {L(id == 517 ? 2379 : 2380), N(lo)})); break;
    case 519: Clause(Enc(2439, {L(2376), N(arg)})); lineStd(Enc(2430, {L(56143), N(lo)})); break;
    case 520:
    case 521:
    case 522:
        Clause(Enc(id == 520 ? 2487 : id == 521 ? 2488 : 2490));
        lineStd(Enc(2430, {L(56143), N(lo)}));
        break;
    case 523:
    case 524:
    case 525:
    case 526: {
        static constexpr u32 labels[] = {2383, 2385, 2386, 2387};
        lineStd(Enc(2430, {L(labels[id - 523]), N(lo)}));
        break;
    }
    case 527: lineStd(Signed(2372, sarg)); break;
    case 528: lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 529: Clause(Enc(2476, {L(DamageNoun(arg))})); lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 530:
    case 531: Clause(Enc(2477)); lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 532: Clause(Enc(2479, {L(Kind(arg))})); lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 533:
    case 534: Clause(Enc(2480)); lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 535:
    case 536:
    case 537:
        Clause(Enc(id == 535 ? 2484 : id == 536 ? 2485 : 2487));
        lineStd(Enc(2436, {L(2372), N(lo)}));
        break;
    case 538:
    case 539: Clause(Enc(id == 538 ? 2492 : 2491, {L(2386), N(arg)})); lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 540: Clause(Enc(2488)); lineStd(Enc(2436, {L(2372), N(lo)})); break;
    case 541: lineStd(Enc(2437, {L(2374), N(arg)})); break;
    case 542:
    case 543: {
        // Kept in a local ahead of the Clause: if the lookup dropped the word afterwards, the
        // clause would stay behind and attach itself to another word's line.
        u32 text = Attrib(arg);
        Clause(Enc(id == 542 ? 2482 : 2481));
        lineStd(Enc(2436, {L(text), N(lo)}));
        if (mark & MARK_SUFFIX) {
            if (lo >= 1 && lo <= 3)
                Suffix(Enc(8, {C(Enc(2443, {L(text), L(s_rankText[lo - 1])}))}));
            else
                Suffix(Enc(text));
        }
        break;
    }
    case 544: Clause(Enc(2439, {L(2376), N(arg)})); lineStd(Enc(2432, {L(2375)})); break;
    case 545: {
        u32 text = Attrib(lo);
        Clause(Enc(2439, {L(2376), N(arg)}));
        lineStd(Enc(2433, {L(2375), L(text)}));
        break;
    }
    case 546:
    case 548: {
        // The slaying suffix reads the kind condition just before the affix word, never
        // before the start of the group.
        u32 slaying = NO_TEXT;
        // The mark says an affix word was looked at just before, normally at index - 1, so the
        // kind condition is expected at index - 2. In a group of words 8, 595 and 546, the last
        // stands at groupFirst + 2 and reaches the first.
        if ((mark & MARK_SUFFIX) && index >= groupFirst + 2 && ItemCodeWordId(m_code[index - 2]) == 8) {
            u32 kind = ItemCodeWordArg(m_code[index - 2]);
            if (kind >= CHAR_KINDS)
                Drop(word);
            slaying = ConstCharGetKindSlayingText(kind);
        }
        if (id == 546)
            lineStd(Signed(2382, sarg));
        else
            lineStd(sarg >= 0 ? Enc(2437, {L(2382), N((u32)sarg)}) : Enc(2431, {L(2382), N((u32)-sarg)}));
        Suffix(Enc(slaying));
        break;
    }
    case 547: lineStd(Enc(2437, {L(2380), N(lo)})); break;
    case 549:
    case 550: Clause(Enc(id == 549 ? 2478 : 2487)); lineStd(Enc(2437, {L(2380), N(lo)})); break;
    case 551:
    case 552: Clause(Enc(id == 551 ? 2492 : 2491, {L(2386), N(arg)})); lineStd(Enc(2437, {L(2380), N(lo)})); break;
    case 553:
    case 554: Clause(Enc(id == 553 ? 2488 : 2490)); lineStd(Enc(2437, {L(2380), N(lo)})); break;
    case 555: lineStd(Enc(2466, {N(lo)})); break;
    case 556:
        if (IsLastOfId(index, id))
            Line(Signed(2071, sarg), 0, 1);
        break;
    case 557: lineStd(Enc(2436, {L(2383), N(lo)})); break;
    case 558: lineStd(Signed(2072, sarg)); break;
    case 559:
    case 562: Clause(Enc(id == 559 ? 2487 : 2488)); lineStd(Enc(2436, {L(2383), N(lo)})); break;
    case 560:
    case 561: Clause(Enc(id == 560 ? 2492 : 2491, {L(2386), N(arg)})); lineStd(Enc(2436, {L(2383), N(lo)})); break;
    case 563:
    case 565: lineStd(Signed(id == 563 ? 2069 : 2070, sarg)); break;
    case 564: lineStd(Enc(2436, {L(2386), N(arg)})); break;
    case 566:
    case 567:
    case 568:
        Clause(Enc(id == 566 ? 2487 : id == 567 ? 2488 : 2490));
        lineStd(Enc(2436, {L(2386), N(arg)}));
        break;
    case 569: {
        u32 text = Attrib(lo);
        Clause(Enc(2439, {L(2376), N(arg)}));
        lineStd(Enc(2433, {L(2392), L(text)}));
        break;
    }
    case 570:
        Clause(Enc(2439, {L(2376), N(arg)}));
        if (lo == 1)
            Line(Enc(2432, {L(2392)}), 0, 1);
        else
            lineStd(Enc(2432, {L(2392)}));
        break;
    case 571: Clause(Enc(2439, {L(2376), N(lo)})); lineStd(Enc(2465)); break;
    case 572:
        if (IsLastOfId(index, id))
            Line(Enc(2438, {L(2372), N(arg)}), 0, 1);
        break;
    case 573:
        Clause(Enc(51163));
        // A scaling value picks one point on the way from lo to arg, with 20 as the far end: lo
        // 10, arg 30 and scaling 10 give 10 + 10 * 20 / 20 = 20. Scaling 0 prints both ends
        // instead.
        if (m_scaling)
            Line(Enc(2438, {L(2372), N(lo + m_scaling * (arg - lo) / 20)}), 0, 1);
        else
            Line(Enc(2440, {L(2372), N(lo), N(arg)}), 0, 1);
        break;
    case 574: lineStd(Enc(2437, {L(2373), N(lo)})); break;
    case 575: Clause(Enc(2439, {L(2376), N(arg)})); lineStd(Enc(2437, {L(2373), N(lo)})); break;
    case 577: {
        u32 text = Attrib(arg);
        Clause(Enc(2497, {N(lo)}));
        lineStd(Enc(2436, {L(text), N(1)}));
        if (mark & MARK_SUFFIX)
            Suffix(Enc(text));
        break;
    }
    case 578: {
        // Prints the amount and attribute that an earlier word 579 stored, so 579 has to come
        // first. Both start at 0 in each build and are not cleared after use.
        const SkillConst *record = Skill(val);
        u32 text = Attrib(m_rememberArg);
        Clause(Enc(2494, {L(record->nameText)}));
        lineStd(Enc(2436, {L(text), N(m_rememberLow)}));
        if (mark & MARK_SUFFIX)
            Suffix(Enc(8, {L(record->nameText)}));
        break;
    }
    case 579:
        m_rememberLow = lo;
        m_rememberArg = arg;
        break;
    case 580: Line(Enc(2464, {N(arg)}), 0, 1); break;
    case 581: Line(Enc(2438, {L(2377), N(val)}), 1, 0); break;
    case 582:
    case 583: {
        const SkillConst *record = Skill(val);
        Clause(Enc(2481));
        lineStd(Enc(id == 582 ? 2468 : 2471, {L(record->nameText)}));
        break;
    }
    case 584:
        // Printed once, for the last such word. The prefix flag is cleared afterwards so that a
        // later damage line returns to the plain colour.
        if (IsLastOfId(index, id)) {
            DamageLine(lo, arg);
            m_flags &= ~BF_DAMAGE_PREFIX;
        }
        break;
    case 585:
        // Only the part above 100 is shown: 125 prints 25, and 100 or less prints nothing.
        if (arg > 100)
            Line(Enc(2437, {L(2380), N(arg - 100)}), 1, 1);
        break;
    case 587:
        // Stored before any check, as later damage lines need it whether or not this word supplies
        // a prefix. A number above 14 is harmless there because DamageNoun falls back to text 3.
        m_damage = arg;
        if ((mark & MARK_PREFIX) && arg < DAMAGE_NONE) {
            Prefix(Enc(ConstCharGetDamageText(arg)));
            m_flags |= BF_DAMAGE_PREFIX;
        }
        if (m_type == ITEM_TYPE_COMPONENT)
            lineStd(Enc(2443, {L(2380), L(DamageNoun(arg))}));
        break;
    case 589:
        // Argument 0 means no dye: no line, no suffix and no BF_DYED, so Name keeps its ordinary
        // templates.
        if (!arg)
            break;
        if (arg >= ITEM_COLORS)
            Drop(word);
        Line(Enc(2442, {L(2378), L(ConstItemGetColorValue(arg))}), 0, 1);
        Suffix(Enc(8, {L(ConstItemGetColorValue(arg))}));
        m_flags |= BF_DYED;
        break;
    case 593: lineStd(Enc(2438, {L(2384), N(lo)})); break;
    case 594: lineStd(Enc(2438, {L(2388), N(arg)})); break;
    case 596: lineStd(Enc(2439, {L(2391), N(lo)})); break;
    case 600:
    // The value packs two numbers, the skill in the low 16 bits and the rank above them. Word 638
    // stores the rank less one, so its 0 means rank 1.
    case 601: SkillLine(val & 0xffff, val >> 16, mark); break;
    case 602: Clause(Enc(2439, {L(2376), N(lo)})); lineStd(Enc(2467)); break;
    case 603: {
        const ItemTypeInfo *info = ItemTypeGetInfo(arg);
        const char16_t *name = info ? Enc(info->nameText) : nullptr;
        if (!name)
            break;
        if (m_type == ITEM_TYPE_COMPONENT && (m_itemFlags & 0x4000000))
            name = Enc(56363, {C(name)});
        Line(Enc(37404, {C(name)}), 2, 0);
        break;
    }
    case 606:
        if (m_flags & BF_USAGE)
            Line(Enc(Pick(s_text606, 10, arg)), 2, 0);
        break;
    case 607:
    case 608: lineStd(Enc(id == 607 ? 2470 : 2469)); break;
    case 609:
        if (m_type == 5)
            Line(Enc(69415, {L(Pick(s_text609, 5, arg))}), 2, 0);
        break;
    case 610: Line(Enc(2505), 1, 1); break;
    case 611: Line(Enc(Pick(s_text611, 2, arg)), 2, 0); break;
    case 613:
    case 619: lineStd(Signed(id == 613 ? 2071 : 56143, sarg)); break;
    case 615: Line(Enc(Pick(s_text615, 1, lo), {N(arg)}), 2, 1); break;
    case 620: Armour(2436, Enc(2383), lo); break;
    case 621: Armour(2436, Enc(2386), arg); break;
    case 622:
    case 626:
        // One line for each fixed step, all with the same amount. The Commit inside the loop is
        // needed: without it the three texts and their clauses would run together into one line.
        for (u32 r : {1u, 3u, 5u}) {
            Clause(Enc(id == 622 ? 27726 : 52063, {N(r)}));
            lineStd(Enc(2436, {L(2372), N(arg)}));
            Commit();
        }
        break;
    case 623:
        for (u32 r : {1u, 2u, 3u}) {
            Clause(Enc(31874, {N(r)}));
            lineStd(Enc(2436, {L(2372), N(arg)}));
            Commit();
        }
        break;
    case 624:
        for (u32 t : {2094u, 2096u, 2100u, 2102u}) {
            Clause(Enc(2473, {L(t), N(lo)}));
            lineStd(Enc(2436, {L(2372), N(arg)}));
            Commit();
        }
        break;
    case 625: {
        u32 name = TypeGroupName(lo);
        // Checked before the loop because an unknown name would only remove the clause, leaving
        // four equal lines with no condition.
        if (name == NO_TEXT)
            break;
        for (u32 r : {1u, 2u, 3u, 4u}) {
            Clause(Enc(52126, {L(name), N(r)}));
            lineStd(Enc(2436, {L(2372), N(arg)}));
            Commit();
        }
        break;
    }
    case 627:
        for (u32 r : {80u, 60u, 40u, 20u}) {
            Clause(Enc(2491, {L(2386), N(r)}));
            lineStd(Enc(2436, {L(2372), N(arg)}));
            Commit();
        }
        break;
    case 628: Clause(Enc(53730)); lineStd(Enc(2436, {L(2372), N(arg)})); break;
    case 629:
    case 646: Armour(53729, Enc(DamageNoun(lo)), arg); break;
    case 631: {
        if (lo == CHAR_CONDITIONS)
            break;
        // Both conditions are looked up before the first line is committed. Once a line is in its
        // section it cannot be taken back, so a bad second condition has to drop the word here.
        u32 first = Condition(lo);
        u32 second = arg == CHAR_CONDITIONS ? NO_TEXT : Condition(arg);
        lineStd(Enc(2471, {L(first)}));
        Commit();
        if (arg != CHAR_CONDITIONS) {
            Clause(Enc(2482));
            lineStd(Enc(2471, {L(second)}));
        }
        break;
    }
    case 632:
        if (val >= ITEM_DESCRIPTIONS)
            Drop(word);
        Line(Enc(ConstItemGetDescriptionText(val)), 2, 0);
        break;
    case 634: {
        // An attribute below 45 is treated as a group of one; a higher number prints a line for
        // each name in its row, so 46 gives four lines. Pool buffers add up over the rounds: five
        // rounds of two for the clause and up to three for the line make 25 of 64.
        u32 restrict = Restriction();
        u32 one = restrict < RESTRICT_GROUP_FIRST ? Attrib(restrict) : NO_TEXT;
        TextGroup group = restrict < RESTRICT_GROUP_FIRST ? TextGroup{&one, 1}
                                                           : s_restrictGroup[restrict - RESTRICT_GROUP_FIRST];
        for (u32 i = 0; i < group.count; ++i) {
            Clause(Enc(2473, {L(group.texts[i]), N(m_requiredRank)}));
            m_flags |= BF_REQUIREMENT;
            DamageLine(lo, arg);
            Commit();
        }
        // Cleared only after the loop, so that all lines of the group get the same colour.
        m_flags &= ~BF_DAMAGE_PREFIX;
        break;
    }
    case 635: req(); Line(Enc(2438, {L(2372), N(arg)}), 0, 1); break;
    case 636:
        // Only 45 is spelled out name by name here. The other restrictions, 46 and up included,
        // print one line with the name Attrib gives for the number itself.
        if (Restriction() == RESTRICT_GROUP_FIRST) {
            for (u32 i = 0; i < s_restrictGroup[0].count; ++i) {
                Clause(Enc(2473, {L(s_restrictGroup[0].texts[i]), N(m_requiredRank)}));
                m_flags |= BF_REQUIREMENT;
                Line(Signed(2071, sarg), 0, 1);
                Commit();
            }
        } else {
            req();
            Line(Signed(2071, sarg), 0, 1);
        }
        break;
    case 637: req(); Line(Signed(2069, sarg), 0, 1); break;
    case 638: SkillLine(val & 0xffff, (val >> 16) + 1, mark); break;
    case 639: lineStd(Enc(2430, {L(56143), N(arg)})); break;
    case 640:
    case 642: {
        u32 label = id == 640 ? 2375 : 2392;
        // Having no attribute is an ordinary case for this word, so it is tested before Attrib,
        // which would drop the word. Word 643 does the same with text 56454.
        if (m_attribRestrict == CHAR_ATTRIBS) {
            Clause(Enc(2439, {L(2376), N(arg)}));
            lineStd(Enc(56260, {L(label)}));
        } else {
            u32 text = Attrib(m_attribRestrict);
            Clause(Enc(2439, {L(2376), N(arg)}));
            lineStd(Enc(2433, {L(label), L(text)}));
        }
        break;
    }
    case 641: req(); lineStd(Signed(2372, sarg)); break;
    case 643: {
        u32 text = m_attribRestrict == CHAR_ATTRIBS ? 56454 : Attrib(m_attribRestrict);
        Clause(Enc(2439, {L(2376), N(arg)}));
        lineStd(Enc(2436, {L(text), N(1)}));
        break;
    }
    case 644: {
        u32 text = 56454;
        // The attribute is that of the next word 542, even one in a later group; text 56454 stands
        // in when none follows.
        for (u32 i = index + 1; i < m_count; ++i)
            if (ItemCodeWordId(m_code[i]) == 542) {
                text = Attrib(ItemCodeWordArg(m_code[i]));
                break;
            }
        Clause(Enc(2481));
        lineStd(Enc(2436, {L(text), N(lo)}));
        break;
    }
    case 645:
        if (arg == CHAR_CONDITIONS)
            break;
        {
            u32 text = Condition(arg);
            Clause(Enc(2481));
            lineStd(Enc(2471, {L(text)}));
        }
        break;
    case 649: lineStd(Signed(2069, ItemCodeWordValueSigned(word))); break;
    case 650: {
        u32 text = Attrib(arg);
        u32 eval = NO_TEXT;
        if (mark & MARK_SUFFIX) {
            // An attribute's evaluation class: its profession, counted from 0.
            u32 evalClass = arg < EVAL_ATTRIBS ? ConstAttribGetProfession(arg) - 1 : EVAL_CLASSES;
            // Profession 1 becomes class 0 and text 79276. Profession 0 wraps to a huge unsigned
            // number and is refused by the same test as attributes from 45 up. Without the suffix
            // mark the class is not looked up at all.
            if (evalClass >= EVAL_CLASSES)
                Drop(word);
            eval = s_evalText[evalClass];
        }
        Clause(Enc(79272));
        lineStd(Enc(2438, {L(text), N(lo)}));
        Suffix(Enc(eval));
        break;
    }
    default: break;  // the skipped ids
    }
}

// Ids 7 and 595 are taken out first because they lie inside the condition and effect ranges tested
// next. Ids outside those ranges, and ids without a case, print nothing.
void CItemText::Word(u32 index, u32 groupFirst, u32 mark) {
    u32 word = m_code[index];
    u32 id = ItemCodeWordId(word);
    if (id == 7 || id == 595)
        AffixWord(word);
    else if ((id >= 1 && id <= 20) || id == 513)
        ConditionWord(word);
    else if (id >= 514 && id <= 650)
        Effect(index, groupFirst, mark);
}

// Runs the words from first up to but not including end, then commits what they left, so clauses
// and line text of one group normally form one line.
void CItemText::Group(u32 first, u32 end) {
    u32 mark = 0;
    BOOL skip = FALSE;
    for (u32 i = first; i < end; ++i) {
        u32 word = m_code[i];
        if (!IsLooked(word))
            continue;
        u32 id = ItemCodeWordId(word);
        // The mark is taken and cleared before anything else, so it reaches only the next
        // looked-at word, even if that word is then skipped.
        u32 markNow = mark;
        mark = 0;
        if (skip) {
            skip = FALSE;
            continue;
        }
        if ((id == 7 || id == 595) && (m_flags & BF_NO_AFFIX)) {
            // With affixes turned off, the affix word goes and so does the next looked-at word,
            // which is the effect belonging to it.
            skip = TRUE;
            continue;
        }
        m_word = word;
        ResetPool();
        // Everything the word writes is checked before it is written, so a dropped word leaves
        // the buffers as they were.
        try {
            Word(i, first, markNow);
        } catch (const Dropped &) {
            // A dropped affix word leaves the mark at 0, so the word after it prints its effect
            // but supplies no prefix or suffix from the mark.
            continue;
        }
        if (id == 7 || id == 595)
            mark = (word & (1u << 17)) ? MARK_INSCRIPTION : (word & 1) ? MARK_SUFFIX : MARK_PREFIX;
    }
    ResetPool();
    Commit();
}

// Writes the lines that depend on flags and type. It runs before the groups, so these lines stand
// at the top of their sections.
void CItemText::Leading(u32 flags, u32 priceTag) {
    if ((flags & ITEM_TEXT_PRICE_TAG) && priceTag)
        m_flags |= BF_PRICE_TAG;
    if (flags & ITEM_TEXT_USAGE)
        m_flags |= BF_USAGE;
    if (m_itemFlags & 0x800000) {
        Line(Enc(2453), 1, 2);
        Commit();
    }
    // True when 0x8000000 is set and 0x4000000 is not; testing the first bit alone would also take
    // items that have both.
    if ((m_itemFlags & 0xC000000) == 0x8000000) {
        Line(Enc(55327), 2, 2);
        Commit();
    }
    if ((m_itemFlags & 0x4002) == 0x4002 && m_type) {
        Line(Enc(70534), 2, 1);
        Commit();
    }
    if ((flags & ITEM_TEXT_TYPE_LINE) && !(m_itemFlags & 0x20100)) {
        u32 text = NO_TEXT;
        switch (m_type) {
        case 0:
        case 17: text = 2461; break;
        case 8: text = 2454; break;
        case 21: text = 2460; break;
        case 11: text = (m_itemFlags & 0x20) ? 2458 : 2457; break;
        default: break;
        }
        Line(Enc(text), 0, 1);
        Commit();
    }
    if (m_type == 17)
        m_flags |= BF_NO_GROUPS;
    if ((m_itemFlags & ITEM_FLAG_EQUIP_VISIBLE) && m_type != 5) {
        Line(Enc(m_type == 32 ? 2451 : 2452), 2, 0);
        Commit();
    }
    // Read ahead of the groups because a word that needs the requirement may come before it in the
    // code. When there are several such words, the last one counts.
    for (u32 i = 0; i < m_count; ++i)
        if (ItemCodeWordId(m_code[i]) == ITEM_MOD_ATTRIB) {
            m_requiredRank = ItemCodeWordLow(m_code[i]);
            m_attribRestrict = ItemCodeWordArg(m_code[i]);
        }
}

void CItemText::Trailing(u32 flags, u32 quantity, u32 unitValue, u32 priceTag) {
    // Shows the value of the whole stack: 3 at 400 each gives 1200, printed as 1 and 200. Type 20
    // is left out because its unit value serves as the count in its name instead.
    if ((flags & ITEM_TEXT_VALUE) && unitValue && m_type != 20 && m_type != ITEM_TYPE_BAG && (m_itemFlags & 0x1)) {
        Line(Enc(2442, {L(2393), C(Gold(quantity * unitValue, 1))}), 2, 0);
        Commit();
    }
    if (m_flags & BF_PRICE_TAG) {
        Line(Enc(2442, {L(71728), C(Gold(priceTag, 1))}), 2, 8);
        Commit();
    }
    if (m_flags & BF_USAGE) {
        Line(Enc(UsageText(m_type)), 2, 0);
        Commit();
    }
}

// Can run twice in one build, with different counts, since it only reads the gathered affixes and
// flags. It must follow the groups, which fill them, and it empties the pool, so no earlier piece
// may still be in use.
void CItemText::Name(TArray<char16_t> *out, u32 count) {
    ResetPool();
    out->SetCount(0);
    const char16_t *name = nullptr;
    const char16_t *base = m_baseName;
    BOOL dyed = (m_flags & BF_DYED) != 0;
    // An inscribed upgrade is named by its inscription, never colour-coded.
    BOOL inscribed = m_type == ITEM_TYPE_COMPONENT && m_inscription != NO_TEXT;
    if (inscribed) {
        name = Enc(56261, {L(m_inscription)});
    } else {
        const char16_t *prefix = m_prefix.Count() ? m_prefix.Ptr() : nullptr;
        const char16_t *suffix = m_suffix.Count() ? m_suffix.Ptr() : nullptr;
        // The templates with a count are for more than one, or for any number when the caller
        // always wants it. Without BF_ALWAYS_COUNT a count of 0 is named like a single item.
        if (count > 1 || (m_flags & BF_ALWAYS_COUNT)) {
            if (prefix && suffix)
                name = Enc(dyed ? 2360 : 2359, {N(count), C(base), C(prefix), C(suffix)});
            else if (prefix)
                name = Enc(2358, {N(count), C(base), C(prefix)});
            else if (suffix)
                name = Enc(dyed ? 2362 : 2361, {N(count), C(base), C(suffix)});
            else
                name = Enc(2357, {N(count), C(base)});
        } else {
            if (prefix && suffix)
                name = Enc(dyed ? 2354 : 2353, {C(base), C(prefix), C(suffix)});
            else if (prefix)
                name = Enc(2352, {C(base), C(prefix)});
            else if (suffix)
                name = Enc(dyed ? 2356 : 2355, {C(base), C(suffix)});
            else
                name = *base ? base : nullptr;
        }
    }
    if (name && !inscribed && (m_flags & BF_COLORED)) {
        u32 wrap;
        if (m_itemFlags & 0x10)
            wrap = (m_itemFlags & ITEM_FLAG_PVP) ? 65820 : 2371;
        else if (m_itemFlags & 0x20000)
            wrap = 2368;
        else if (m_itemFlags & 0x400000)
            wrap = 2370;
        else if (m_flags & BF_ITEM_COLOR)
            wrap = 2367;
        else
            wrap = 2365;
        name = Enc(wrap, {C(name)});
    }
    if (name)
        TextBufferAppendCoded(out, name);
    // Added after the name and outside its colour, and also when there is no name.
    if (m_flags & BF_PRICE_TAG)
        TextBufferAppendId(out, 71729);
}

// Runs the whole sequence: reset, leading lines, groups, trailing lines, then the outputs the
// caller passed. Each output may be null and is then skipped.
const char16_t *CItemText::Build(const char16_t *baseName, u32 quantity, u32 type, u32 scaling, u32 flags,
                                 u32 itemFlags, u32 unitValue, u32 priceTag, u32 codeCount, const u32 *code,
                                 TArray<char16_t> *outName, TArray<char16_t> *outNameSingle,
                                 TArray<char16_t> *outDescription) {
    // A missing or invalid base name becomes the empty text, so later templates can insert it
    // without checking.
    m_baseName = baseName && TextValidateCoded(baseName) ? baseName : u"";
    m_code = code;
    m_count = 0;
    // The code ends at its terminator or at codeCount, whichever comes first; a null code counts
    // as no words.
    while (code && m_count < codeCount && code[m_count] != ITEM_CODE_TERMINATOR)
        ++m_count;
    m_itemFlags = itemFlags;
    m_type = type;
    m_scaling = scaling;
    m_flags = 0;
    if (flags & ITEM_TEXT_COLORED)
        m_flags |= BF_COLORED;
    if (flags & ITEM_TEXT_NO_AFFIX)
        m_flags |= BF_NO_AFFIX;
    if (flags & ITEM_TEXT_BRACKETS)
        m_flags |= BF_BRACKETS;
    if (flags & ITEM_TEXT_ALWAYS_COUNT)
        m_flags |= BF_ALWAYS_COUNT;
    m_color = 1;
    m_section = 2;
    m_damage = DAMAGE_NONE;
    m_inscription = NO_TEXT;
    m_attribRestrict = CHAR_ATTRIBS;
    m_requiredRank = 0;
    m_rememberLow = m_rememberArg = 0;
    m_logged = FALSE;
    m_condition.SetCount(0);
    m_line.SetCount(0);
    for (TArray<char16_t> &section : m_sections)
        section.SetCount(0);
    m_prefix.SetCount(0);
    m_suffix.SetCount(0);
    ResetPool();

    Leading(flags, priceTag);
    if (!(m_flags & BF_NO_GROUPS)) {
        u32 first = 0;
        // A group ends at its end word, or at the last word if that one is missing. With an end
        // word at index 1 of three words, the groups are [0, 2) and [2, 3).
        for (u32 i = 0; i < m_count; ++i)
            if (ItemCodeWordIsGroupEnd(m_code[i]) || i + 1 == m_count) {
                Group(first, i + 1);
                first = i + 1;
            }
    }
    ResetPool();
    Trailing(flags, quantity, unitValue, priceTag);

    // Type 20 carries the number to show in its unit value, so that replaces the quantity here.
    if (outName)
        Name(outName, type == 20 ? unitValue : quantity);
    if (outNameSingle)
        Name(outNameSingle, 1);
    if (outDescription) {
        outDescription->SetCount(0);
        for (const TArray<char16_t> &section : m_sections) {
            if (!section.Count())
                continue;
            if (outDescription->Count())
                TextBufferAppendId(outDescription, 2);
            TextBufferAppendCoded(outDescription, section.Ptr());
        }
    }
    // Returns the description if it was asked for, else the single name, else the name. The
    // pointer belongs to the caller's array and lasts only until that array changes; an empty
    // result gives null.
    TArray<char16_t> *chosen = outDescription ? outDescription : outNameSingle ? outNameSingle : outName;
    return chosen && chosen->Count() ? chosen->Ptr() : nullptr;
}

// One builder per thread, so threads need no lock and each keeps its buffers warm. A build must
// not start another on the same thread, as both would write to the same state.
thread_local CItemText t_builder;

}  // namespace

const char16_t *ItemNameBuild(const char16_t *baseName, u32 quantity, u32 type, u32 scaling, u32 flags,
                              u32 itemFlags, u32 unitValue, u32 priceTag, u32 codeCount, const u32 *code,
                              TArray<char16_t> *outName, TArray<char16_t> *outNameSingle,
                              TArray<char16_t> *outDescription) {
    return t_builder.Build(baseName, quantity, type, scaling, flags, itemFlags, unitValue, priceTag, codeCount, code,
                           outName, outNameSingle, outDescription);
}

// Splits the amount as CItemText::Gold does, but encodes through TextEncode, since no builder and
// no pool are at hand here.
const char16_t *ItemCliGoldToText(u32 amount, u32 flag) {
    u32 t = amount / 1000, r = amount % 1000;
    if (!t)
        return TextEncode(2498, TEXT_PARAM_NUM_1, r, 0);
    if (!r)
        return TextEncode(2499, TEXT_PARAM_NUM_1, t, 0);
    return TextEncode(flag ? 2500 : 2501, TEXT_PARAM_NUM_1, t, TEXT_PARAM_NUM_2, r, 0);
}

// The item client's stored texts.
void ItemCliBuildTexts(const ItemClient::CItem *item, u32 quantity, std::u16string *name, std::u16string *nameSingle,
                       std::u16string *description) {
    // Scratch arrays kept per thread for reuse. An entry whose target is null is not passed to the
    // build and may hold an older text, so the loop below reads just those that were asked for.
    thread_local TArray<char16_t> s_out[3];
    const u32 *code = item->m_code.empty() ? nullptr : item->m_code.data();
    // Scaling is passed as 0, so word 573 shows its full range in the stored texts.
    ItemNameBuild(item->m_nameCoded.c_str(), quantity, item->m_data.m_type, 0, ITEM_TEXT_CLIENT, item->m_data.m_flags,
                  item->m_data.m_value, item->m_priceTag, item->CodeCount(), code, name ? &s_out[0] : nullptr,
                  nameSingle ? &s_out[1] : nullptr, description ? &s_out[2] : nullptr);
    std::u16string *targets[3] = {name, nameSingle, description};
    // An empty result is stored as an empty string, which also clears whatever the target held
    // before.
    for (u32 i = 0; i < 3; ++i)
        if (targets[i])
            targets[i]->assign(s_out[i].Count() ? s_out[i].Ptr() : u"");
}
