/*
 * Holds profiles as tables of sections, each with a table of keys, each with an array of value
 * strings, and turns them from and into text. Files are only opened when added; GetProfile parses
 * the waiting ones in order before a call reads or changes the tables, so later settings win over
 * earlier files. CParser takes text one unit at a time through a small state machine, and
 * BuildText writes the same syntax back, leaving out names and values that its checks refuse.
 * Enumerators share the profile by reference count and walk its tables directly.
 */
#include "Base/Services/Profile.h"

#include "Base/File/File.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr char16_t BYTE_ORDER_MARK = 0xFEFF;

// Named nodes in creation order, found without regard to ASCII case; the table owns them.
template <class Node, int kLinkOffset>
class TNameTable : public THashTableDecl<Node, THashKeyStrI, kLinkOffset> {
public:
    ~TNameTable() {
        while (Node *node = this->Head()) {
            this->Remove(node);
            delete node;
        }
    }
    Node *FindName(const char16_t *name) const { return this->Find(THashKeyStrI(name)); }
    Node *FindOrAdd(const char16_t *name) {
        // A name found in another case keeps its first spelling: after "Size", a line with "SIZE"
        // reaches the same node, still named "Size".
        Node *node = FindName(name);
        if (!node) {
            node = new Node(name);
            this->Add(node, node->GetHash());
        }
        return node;
    }
};

struct CProfKey : THashKeyStrI {
    // The key owns a duplicate of its name, since the text passed in may be the parser's buffer,
    // which the next name overwrites.
    explicit CProfKey(const char16_t *keyName) : THashKeyStrI(StrDup(keyName)) {
        values.SetGrowStep(64);
    }
    virtual ~CProfKey() {
        for (char16_t *value : values)
            FREE(value);
        FREE((void *)m_name);
    }
    TArray<char16_t *> values;  // an entry is NULL when a later index was set first
    THashLink<CProfKey> link;
};

struct CProfSection : THashKeyStrI {
    explicit CProfSection(const char16_t *sectionName) : THashKeyStrI(StrDup(sectionName)) {}
    virtual ~CProfSection() { FREE((void *)m_name); }
    TNameTable<CProfKey, LINK_OFFSET(CProfKey, link)> keys;
    THashLink<CProfSection> link;
};

class CProfile : public CRefObj {
public:
    CProfile() { pending.SetGrowStep(64); }
    ~CProfile() override {
        // Files that were queued but not yet parsed are still open here.
        for (HFile file : pending)
            HandleClose(file);
    }
    CProfKey *FindKey(const char16_t *sectionName, const char16_t *keyName) const {
        CProfSection *section = sections.FindName(sectionName);
        return section ? section->keys.FindName(keyName) : nullptr;
    }

    TNameTable<CProfSection, LINK_OFFSET(CProfSection, link)> sections;
    TArray<HFile> pending;
};

// Enumerators hold a reference to the profile; cursor is the last name returned.
template <class Node>
class CProfEnum : public CRefObj {
public:
    CProfEnum(CProfile *profileObj, CProfSection *sectionObj)
        : profile(profileObj), section(sectionObj) {
        // The reference keeps the section and cursor pointers valid after the profile's own handle
        // is closed, as nodes are deleted only with the profile.
        profile->AddRef();
    }
    ~CProfEnum() override { profile->Release(); }
    CProfile *profile;
    CProfSection *section;  // key enumerators: NULL when the section is missing
    Node *cursor = nullptr;
};
using CSectionEnum = CProfEnum<CProfSection>;
using CKeyEnum = CProfEnum<CProfKey>;

void ParseText(CProfile *profile, const char16_t *text, unsigned count);

// The profile of a handle, with its queued files parsed.
CProfile *GetProfile(HProfile handle) {
    CProfile *profile = static_cast<CProfile *>(HandleGetObject(handle, 0));
    ASSERT(profile);
    while (profile->pending.Count()) {
        HFile file = profile->pending[0];
        // The handle leaves the queue before parsing, so that it is closed once, below, and not
        // again by the destructor.
        profile->pending.Delete(0);
        unsigned bytes;
        const char16_t *text = FileReadText(file, &bytes);
        // Bytes become units, an odd last byte being dropped: 7 bytes give 3 units. The parser
        // goes by this count and needs no terminator.
        ParseText(profile, text, bytes / sizeof(char16_t));
        FileReleaseData(file, text);
        HandleClose(file);
    }
    return profile;
}

void SetValue(CProfKey *key, unsigned index, const char16_t *value, unsigned length) {
    if (index >= key->values.Count()) {
        // Setting index 3 on a key with one value makes first 1 and zeroes entries 1 to 3, so the
        // gap reads as NULL and the FREE below meets NULL, not garbage.
        unsigned first = key->values.Count();
        key->values.SetCount(index + 1);
        key->values.Zero(first, index + 1 - first);
    }
    // The copy comes before the FREE because value may be the stored string itself, as when a
    // result of ProfileGetString is set again.
    char16_t *copy = (char16_t *)ALLOC(((size_t)length + 1) * sizeof(char16_t));
    memcpy(copy, value, (size_t)length * sizeof(char16_t));
    copy[length] = 0;
    FREE(key->values[index]);
    key->values[index] = copy;
}

// The stored value, NULL when there is none.
const char16_t *GetValue(CProfile *profile, const char16_t *sectionStr, const char16_t *keyStr,
                         unsigned index) {
    ASSERT(sectionStr);
    ASSERT(keyStr);
    CProfKey *key = profile->FindKey(sectionStr, keyStr);
    if (!key || index >= key->values.Count())
        return nullptr;
    return key->values[index];
}

BOOL IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t';
}
BOOL IsWhite(char16_t ch) {
    return IsBlank(ch) || ch == u'\r' || ch == u'\n';
}
BOOL IsLineEnd(char16_t ch) {
    return ch == u'\r' || ch == u'\n';
}

// A growable name or value, terminated on demand.
class CTextBuf {
public:
    CTextBuf() { m_buf.SetGrowStep(256); }
    void Clear() {
        m_buf.SetCountFewer(0);
        m_trailing = 0;
    }
    // Trimmable units count as trailing until another unit follows: in "a  b" the blanks raise the
    // count to 2 and the "b" resets it, so they stay.
    void Add(char16_t ch, BOOL trimmable) {
        m_buf.Add(ch);
        m_trailing = trimmable ? m_trailing + 1 : 0;
    }
    unsigned Count() const { return m_buf.Count(); }
    // The text without its trailing white space.
    const char16_t *Trimmed(unsigned *length) {
        *length = m_buf.Count() - m_trailing;
        m_buf.SetCountFewer(*length);
        m_trailing = 0;
        // The terminator goes in just past the count, so it is not part of the text; the pointer
        // holds until the buffer is added to again.
        m_buf.Add(0);
        m_buf.SetCountFewer(*length);
        return m_buf.Ptr() ? m_buf.Ptr() : u"";
    }

private:
    TArray<char16_t> m_buf;
    unsigned m_trailing = 0;
};

// PARSE_LINE also follows a ']', so in "[a] k=1" the key k starts on the section's own line.
enum ParseState { PARSE_LINE, PARSE_COMMENT, PARSE_SECTION, PARSE_KEY, PARSE_VALUES };

// One parser serves one text. A new text starts with no section, so its first keys go to "" even
// when the text before it ended inside another section.
class CParser {
public:
    explicit CParser(CProfile *profile) : m_profile(profile) {}
    void Run(const char16_t *text, unsigned count);

private:
    void Step(char16_t ch, char16_t prev);
    // Section units are added as not trimmable, so blanks next to the brackets belong to the name:
    // "[ a ]" is " a ".
    void EndSection() {
        unsigned length;
        m_section = m_profile->sections.FindOrAdd(m_name.Trimmed(&length));
    }
    void EndKey() {
        if (!m_section)
            m_section = m_profile->sections.FindOrAdd(u"");
        unsigned length;
        m_key = m_section->keys.FindOrAdd(m_name.Trimmed(&length));
        // Counting restarts for a repeated key: "k=1,2" followed by "k=3" replaces index 0 and
        // leaves "3", "2".
        m_index = 0;
        m_quoted = FALSE;
        m_value.Clear();
    }
    // A ',' stores even an empty value; the end of the line only a non-empty one.
    void EndValue(BOOL always) {
        // "k=1,,2" gives "1", "" and "2", but "k=1," gives just "1" and "k=" a key without values.
        if (!always && !m_value.Count())
            return;
        unsigned length;
        const char16_t *value = m_value.Trimmed(&length);
        SetValue(m_key, m_index++, value, length);
        m_value.Clear();
    }

    CProfile *m_profile;
    ParseState m_state = PARSE_LINE;
    CProfSection *m_section = nullptr;
    CProfKey *m_key = nullptr;
    unsigned m_index = 0;
    BOOL m_quoted = FALSE;
    CTextBuf m_name;  // section or key name
    CTextBuf m_value;
};

void CParser::Run(const char16_t *text, unsigned count) {
    // An empty text is refused here too, before text[0] is read.
    if (!count || text[0] != BYTE_ORDER_MARK) {
        LogMsg(LOG_TYPE_ERROR, "Profile: Invalid unicode file");
        return;
    }
    // Starting at 1 skips the mark yet passes it as prev, so a ';' right after it opens a comment.
    for (unsigned i = 1; i < count; ++i)
        Step(text[i], text[i - 1]);
    // A text may stop without a line end; what is still open is stored now, an unclosed quoted
    // value included.
    switch (m_state) {
        case PARSE_SECTION:
            EndSection();
            break;
        case PARSE_KEY:
            EndKey();
            break;
        case PARSE_VALUES:
            EndValue(FALSE);
            break;
        default:
            break;
    }
}

void CParser::Step(char16_t ch, char16_t prev) {
    // The mark or white space before a ';' makes it a comment.
    BOOL comment = ch == u';' && (IsWhite(prev) || prev == BYTE_ORDER_MARK);
    switch (m_state) {
        case PARSE_LINE:
            if (IsWhite(ch))
                return;
            if (comment) {
                m_state = PARSE_COMMENT;
                return;
            }
            m_name.Clear();
            if (ch == u'[') {
                m_state = PARSE_SECTION;
                return;
            }
            // The unit that starts a key is part of its name, or ends an empty name when it is
            // '='.
            m_state = PARSE_KEY;
            [[fallthrough]];
        case PARSE_KEY:
            if (ch == u'=') {
                EndKey();
                m_state = PARSE_VALUES;
            } else if (IsLineEnd(ch)) {
                EndKey();
                m_state = PARSE_LINE;
            } else if (comment) {
                // The blank before the ';' was counted as trailing and drops out, and the key is
                // created without values.
                EndKey();
                m_state = PARSE_COMMENT;
            } else {
                m_name.Add(ch, IsBlank(ch));
            }
            return;
        case PARSE_SECTION:
            if (ch == u']' || IsLineEnd(ch)) {
                EndSection();
                m_state = PARSE_LINE;
            } else {
                m_name.Add(ch, FALSE);
            }
            return;
        case PARSE_COMMENT:
            if (IsLineEnd(ch))
                m_state = PARSE_LINE;
            return;
        case PARSE_VALUES:
            // Inside quotation marks line ends are data, less the CR: CR LF becomes LF and the
            // value runs on over the next line. The marks themselves are not stored and may open
            // anywhere, so a"b,c"d is the value ab,cd.
            if (m_quoted) {
                if (ch == u'"')
                    m_quoted = FALSE;
                else if (ch != u'\r')
                    m_value.Add(ch, FALSE);
            } else if (ch == u'"') {
                m_quoted = TRUE;
            } else if (ch == u',') {
                EndValue(TRUE);
            } else if (IsLineEnd(ch) || comment) {
                // "k=1;2" keeps "1;2", as no white space comes before the ';'; "k=1 ;2" stores "1"
                // and skips the rest.
                EndValue(FALSE);
                m_state = comment ? PARSE_COMMENT : PARSE_LINE;
            } else if (IsBlank(ch)) {
                // Blanks before the value are dropped at once; later ones are kept as trimmable,
                // since more text may follow.
                if (m_value.Count())
                    m_value.Add(ch, TRUE);
            } else {
                m_value.Add(ch, FALSE);
            }
            return;
    }
}

void ParseText(CProfile *profile, const char16_t *text, unsigned count) {
    CParser parser(profile);
    parser.Run(text, count);
}

template <class T>
T ParseNumber(HProfile handle, const char16_t *sectionStr, const char16_t *keyStr, T def,
              unsigned index, const char16_t *typeName, T (*parse)(const char16_t *, const char16_t **)) {
    // An empty stored value is not missing here: unlike in ProfileGetString it goes on to parse.
    const char16_t *valueText = GetValue(GetProfile(handle), sectionStr, keyStr, index);
    if (!valueText)
        return def;
    const char16_t *end;
    T result = parse(valueText, &end);
    // ProfileCheckValue
    if (end == valueText) {
        LogMsg(LOG_TYPE_ERROR, u"The profile string [%s]:%s:'%s' is not a valid %s.", sectionStr,
               keyStr, valueText, typeName);
        return def;
    }
    for (; *end; ++end) {
        // "12 " passes in silence; "12px" gives 12 and logs once, because the loop stops at the
        // first such unit.
        if (!StrChr(u"\t\n\v\f\r ", *end)) {
            LogMsg(LOG_TYPE_PERF,
                   u"The profile string [%s]:%s:'%s' contains trailing non-whitespace characters.",
                   sectionStr, keyStr, valueText);
            break;
        }
    }
    return result;
}

// ---- saving ----------------------------------------------------------------------------------

// A section name reads back as itself up to ']' or the line end.
BOOL SectionNameFits(const char16_t *name) {
    // Written out, "a]b" would read back as section "a" and then a key "b]".
    for (const char16_t *p = name; *p; ++p)
        if (*p == u']' || IsLineEnd(*p))
            return FALSE;
    return TRUE;
}

// A key name reads back when nothing in it ends the name, starts a comment or a section, or is
// trimmed as white space.
BOOL KeyNameFits(const char16_t *name) {
    // A line starting with '=' reads back as the empty key name.
    if (!*name)
        return TRUE;
    // Refusing a leading ';' here also means p[-1] below is never read before the start of the
    // name.
    if (IsBlank(name[0]) || name[0] == u'[' || name[0] == u';')
        return FALSE;
    for (const char16_t *p = name; *p; ++p) {
        if (*p == u'=' || IsLineEnd(*p) || (*p == u';' && IsBlank(p[-1])))
            return FALSE;
        if (!p[1] && IsBlank(*p))
            return FALSE;
    }
    return TRUE;
}

// Quotation marks would switch quoting and a CR is dropped even inside quotes.
BOOL ValueFits(const char16_t *value) {
    return !StrChr(value, u'"') && !StrChr(value, u'\r');
}

// Outer blanks and any ',', ';' or LF keep their meaning only inside quotation marks.
BOOL ValueNeedsQuotes(const char16_t *value, unsigned length) {
    if (!length)
        return FALSE;
    if (IsBlank(value[0]) || IsBlank(value[length - 1]))
        return TRUE;
    for (unsigned i = 0; i < length; ++i)
        if (value[i] == u',' || value[i] == u';' || value[i] == u'\n')
            return TRUE;
    return FALSE;
}

void Append(TArray<char16_t> *out, const char16_t *text) {
    out->AddN(text, StrLen(text));
}

// FALSE when something had to be left out.
BOOL AppendKey(TArray<char16_t> *out, const CProfSection *section, const CProfKey *key) {
    const char16_t *sectionName = section->GetName();
    const char16_t *keyName = key->GetName();
    // The name is checked before anything is written, so a refused key leaves no half line.
    if (!KeyNameFits(keyName)) {
        LogMsg(LOG_TYPE_ERROR, u"Profile: the key name [%s]:%s cannot be saved as text", sectionName,
               keyName);
        return FALSE;
    }
    BOOL ok = TRUE;
    Append(out, keyName);
    out->Add(u'=');
    for (unsigned i = 0; i < key->values.Count(); ++i) {
        // The ',' is written even for a NULL or refused value, so later values keep their index:
        // "a", NULL, "b" become k=a,,b.
        if (i)
            out->Add(u',');
        const char16_t *value = key->values[i];
        if (!value)
            continue;
        if (!ValueFits(value)) {
            LogMsg(LOG_TYPE_ERROR, u"Profile: value %u of [%s]:%s cannot be saved as text", i,
                   sectionName, keyName);
            ok = FALSE;
            continue;
        }
        unsigned length = StrLen(value);
        BOOL quote = ValueNeedsQuotes(value, length);
        if (quote)
            out->Add(u'"');
        out->AddN(value, length);
        if (quote)
            out->Add(u'"');
    }
    Append(out, u"\r\n");
    return ok;
}

BOOL BuildText(const CProfile *profile, TArray<char16_t> *out) {
    BOOL ok = TRUE;
    out->Add(BYTE_ORDER_MARK);
    for (CProfSection *section = profile->sections.Head(); section;
         section = profile->sections.Next(section)) {
        if (!SectionNameFits(section->GetName())) {
            LogMsg(LOG_TYPE_ERROR, u"Profile: the section name [%s] cannot be saved as text",
                   section->GetName());
            // Without their section line these keys would land in the section before, so they are
            // left out with it.
            for (CProfKey *key = section->keys.Head(); key; key = section->keys.Next(key))
                LogMsg(LOG_TYPE_ERROR, u"Profile: [%s]:%s is left out", section->GetName(),
                       key->GetName());
            ok = FALSE;
            continue;
        }
        // The section "" becomes "[]", which reads back as the empty name.
        out->Add(u'[');
        Append(out, section->GetName());
        Append(out, u"]\r\n");
        // The &= evaluates AppendKey for each key even after one has failed, where && would skip
        // the rest.
        for (CProfKey *key = section->keys.Head(); key; key = section->keys.Next(key))
            ok &= AppendKey(out, section, key);
        Append(out, u"\r\n");
    }
    return ok;
}

template <class Node>
const char16_t *EnumNext(CProfEnum<Node> *enumerator, Node *first,
                         Node *(*next)(const CProfEnum<Node> *, const Node *)) {
    // The cursor stays on the last node returned, so nodes appended meanwhile are still met.
    Node *node = enumerator->cursor ? next(enumerator, enumerator->cursor) : first;
    if (!node)
        return nullptr;
    enumerator->cursor = node;
    return node->GetName();
}

}  // namespace

HProfile ProfileCreate() {
    return HandleCreate<HProfile>(new CProfile, "HProfile", 0);
}

BOOL ProfileAddFile(HProfile handle, const char16_t *path) {
    // GetProfile would parse the queue at once; taking the object directly leaves the files
    // waiting.
    CProfile *prof = static_cast<CProfile *>(HandleGetObject(handle, 0));
    ASSERT(prof);
    ASSERT(path);
    HFile file = FileOpen(path, FILE_OPEN_READ, nullptr);
    if (!file)
        return FALSE;
    prof->pending.Add(file);
    return TRUE;
}

void ProfileParse(HProfile handle, const char16_t *text) {
    // Queued files are parsed first, so this text replaces their values and not the other way
    // round.
    CProfile *profile = GetProfile(handle);
    ASSERT(text);
    ParseText(profile, text, StrLen(text));
}

const char16_t *ProfileGetString(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                                 const char16_t *def, unsigned index) {
    const char16_t *value = GetValue(GetProfile(profile), sectionStr, keyStr, index);
    return value && *value ? value : def;
}

int ProfileGetInt(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, int def,
                  unsigned index) {
    return ParseNumber<int>(profile, sectionStr, keyStr, def, index, u"integer",
                            [](const char16_t *s, const char16_t **end) { return StrToInt(s, end, 0); });
}

unsigned ProfileGetUnsigned(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                            unsigned def, unsigned index) {
    return ParseNumber<unsigned>(
        profile, sectionStr, keyStr, def, index, u"unsigned integer",
        [](const char16_t *s, const char16_t **end) { return StrToUnsigned(s, end, 0); });
}

float ProfileGetFloat(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr, float def,
                      unsigned index) {
    return ParseNumber<float>(profile, sectionStr, keyStr, def, index, u"float",
                              [](const char16_t *s, const char16_t **end) { return StrToFloat(s, end); });
}

void ProfileSetString(HProfile handle, const char16_t *sectionStr, const char16_t *keyStr,
                      const char16_t *valuestr, unsigned index) {
    // Parsing the queue first keeps a queued file from overwriting this value later.
    CProfile *profile = GetProfile(handle);
    ASSERT(sectionStr);
    ASSERT(keyStr);
    ASSERT(valuestr);
    SetValue(profile->sections.FindOrAdd(sectionStr)->keys.FindOrAdd(keyStr), index, valuestr, StrLen(valuestr));
}

void ProfileSetUnsigned(HProfile profile, const char16_t *sectionStr, const char16_t *keyStr,
                        unsigned value, unsigned index) {
    char16_t text[16];
    StrPrintf(text, 16, u"%u", value);
    ProfileSetString(profile, sectionStr, keyStr, text, index);
}

BOOL ProfileSave(HProfile handle, const char16_t *path) {
    // Queued files are parsed and closed before the output is opened, which matters when path is
    // one of them.
    CProfile *profile = GetProfile(handle);
    ASSERT(path);
    HFile file = FileOpen(path, FILE_OPEN_WRITE | FILE_OPEN_ORDERED, nullptr);
    if (!file)
        return FALSE;
    TArray<char16_t> text;
    // This makes room but leaves the count 0, so the mark added by BuildText is the first unit.
    text.SetCount(0x10000, 0);
    BOOL ok = BuildText(profile, &text);
    FileWrite(file, text.Ptr(), text.Bytes());
    HandleClose(file);
    return ok;
}

HProfSectionEnum ProfileSectionEnumCreate(HProfile handle) {
    // Files queued up to now are parsed here; the Next functions do not parse, so a file added
    // later shows up only after another call has parsed it.
    CProfile *profile = GetProfile(handle);
    return HandleCreate<HProfSectionEnum>(new CSectionEnum(profile, nullptr), "HProfSectionEnum", 0);
}

const char16_t *ProfileSectionEnumNext(HProfSectionEnum handle) {
    CSectionEnum *enumerator = static_cast<CSectionEnum *>(HandleGetObject(handle, 0));
    ASSERT(enumerator);
    return EnumNext<CProfSection>(enumerator, enumerator->profile->sections.Head(),
                                  [](const CSectionEnum *e, const CProfSection *node) {
                                      return e->profile->sections.Next(node);
                                  });
}

HProfKeyEnum ProfileKeyEnumCreate(HProfile handle, const char16_t *sectionStr) {
    CProfile *profile = GetProfile(handle);
    ASSERT(sectionStr);
    // The section is looked up once: if it is missing now, the enumerator stays at its end even
    // when the section is created later.
    return HandleCreate<HProfKeyEnum>(new CKeyEnum(profile, profile->sections.FindName(sectionStr)),
                                      "HProfKeyEnum", 0);
}

const char16_t *ProfileKeyEnumNext(HProfKeyEnum handle) {
    CKeyEnum *enumerator = static_cast<CKeyEnum *>(HandleGetObject(handle, 0));
    ASSERT(enumerator);
    if (!enumerator->section)
        return nullptr;
    return EnumNext<CProfKey>(enumerator, enumerator->section->keys.Head(),
                              [](const CKeyEnum *e, const CProfKey *node) {
                                  return e->section->keys.Next(node);
                              });
}
