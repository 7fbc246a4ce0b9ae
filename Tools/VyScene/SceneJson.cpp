/*
 * Parses a JSON text into a SceneJson tree by recursive descent. SceneJsonParse resets the result
 * and runs a Reader over the text; Value chooses a method by the first character, and Object and
 * Array call Value again for what they contain. The methods share a cursor that moves forward to
 * the end of the text, and the reason of the first failure. A failure returns false through all
 * levels, and SceneJsonParse then hands out that reason.
 */
#include "Tools/VyScene/SceneJson.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Bounds the recursion, and so the stack a hostile or broken text can use. The outermost value has
// depth 0, so a value at depth 32 is read and one at 33 is refused.
constexpr unsigned kMaxDepth = 32;

// Keeps pointers into the caller's string, which must stay alive and unchanged while the Reader is
// used.
class Reader {
public:
    explicit Reader(const std::string &text) : m_at(text.c_str()), m_end(text.c_str() + text.size()) {}

    bool Document(SceneJson *out) {
        if (!Value(out, 0))
            return false;
        // White space may follow the value, but "1 2" is refused.
        Space();
        return m_at == m_end || Fail("text after the value");
    }
    std::string m_why;

private:
    bool Fail(const char *why) {
        // The first reason wins, so the innermost one survives: a bad escape in a key is still
        // reported as such after Object adds its own complaint.
        if (m_why.empty())
            m_why = why;
        return false;
    }
    void Space() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r' || *m_at == '\n'))
            ++m_at;
    }
    bool Word(const char *word) {
        size_t n = strlen(word);
        // The length test comes first so that a text ending in "tr" is not read past its end. What
        // follows the word is left to the caller, which refuses "truex".
        if ((size_t)(m_end - m_at) < n || memcmp(m_at, word, n))
            return Fail("not a JSON value");
        m_at += n;
        return true;
    }

    // Expects a fresh SceneJson in out: null stores nothing and leaves the kind as it was.
    bool Value(SceneJson *out, unsigned depth) {
        if (depth > kMaxDepth)
            return Fail("nested too deeply");
        Space();
        if (m_at == m_end)
            return Fail("a value is missing");
        switch (*m_at) {
            case '{':
                return Object(out, depth);
            case '[':
                return Array(out, depth);
            case '"':
                out->kind = SceneJson::STRING;
                return String(&out->text);
            case 't':
                out->kind = SceneJson::BOOL;
                out->boolean = true;
                return Word("true");
            case 'f':
                out->kind = SceneJson::BOOL;
                return Word("false");
            case 'n':
                return Word("null");
            default:
                // Any other character lands here, so a stray letter is refused by Number for want
                // of a digit.
                return Number(out);
        }
    }

    bool Object(SceneJson *out, unsigned depth) {
        out->kind = SceneJson::OBJECT;
        ++m_at;
        Space();
        // The empty object is handled before the loop, so a key is required after each comma and
        // {"a":1,} is refused.
        if (m_at < m_end && *m_at == '}')
            return ++m_at, true;
        for (;;) {
            Space();
            std::string key;
            if (m_at == m_end || *m_at != '"' || !String(&key))
                return Fail("an object key is not a string");
            Space();
            if (m_at == m_end || *m_at++ != ':')
                return Fail("a ':' is missing");
            // The member is added first and its value parsed in place. The reference stays good
            // because nested values grow their own lists, not this one. Repeated keys are all
            // kept, in text order.
            out->members.emplace_back(std::move(key), SceneJson());
            if (!Value(&out->members.back().second, depth + 1))
                return false;
            Space();
            if (m_at < m_end && *m_at == ',') {
                ++m_at;
                continue;
            }
            if (m_at < m_end && *m_at == '}')
                return ++m_at, true;
            return Fail("a ',' or '}' is missing");
        }
    }

    bool Array(SceneJson *out, unsigned depth) {
        out->kind = SceneJson::ARRAY;
        ++m_at;
        Space();
        if (m_at < m_end && *m_at == ']')
            return ++m_at, true;
        for (;;) {
            // An element is added before it is read, so a failed parse can leave an unfinished one
            // at the end.
            out->items.emplace_back();
            if (!Value(&out->items.back(), depth + 1))
                return false;
            Space();
            if (m_at < m_end && *m_at == ',') {
                ++m_at;
                continue;
            }
            if (m_at < m_end && *m_at == ']')
                return ++m_at, true;
            return Fail("a ',' or ']' is missing");
        }
    }

    // Expects a code point up to 0x10FFFF that is no surrogate, which String ensures. Shifts bind
    // tighter than |, so 0xE9 gives 0xC0 | 3 and 0x80 | 0x29, the bytes C3 A9.
    static void PutUtf8(std::string *s, unsigned c) {
        if (c < 0x80) {
            *s += (char)c;
        } else if (c < 0x800) {
            *s += (char)(0xC0 | c >> 6);
            *s += (char)(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *s += (char)(0xE0 | c >> 12);
            *s += (char)(0x80 | (c >> 6 & 0x3F));
            *s += (char)(0x80 | (c & 0x3F));
        } else {
            *s += (char)(0xF0 | c >> 18);
            *s += (char)(0x80 | (c >> 12 & 0x3F));
            *s += (char)(0x80 | (c >> 6 & 0x3F));
            *s += (char)(0x80 | (c & 0x3F));
        }
    }

    bool Hex4(unsigned *out) {
        if (m_end - m_at < 4)
            return Fail("a \\u escape is cut short");
        *out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *m_at++;
            // 16 stands for no hex digit, as real digits end at 15.
            unsigned digit = c >= '0' && c <= '9'   ? (unsigned)(c - '0')
                             : c >= 'a' && c <= 'f' ? (unsigned)(c - 'a' + 10)
                             : c >= 'A' && c <= 'F' ? (unsigned)(c - 'A' + 10)
                                                    : 16u;
            if (digit == 16)
                return Fail("a \\u escape is not hex");
            *out = *out << 4 | digit;
        }
        return true;
    }

    // The string's bytes as UTF-8; the caller checks the UTF-8 where it converts it.
    bool String(std::string *out) {
        ++m_at;
        while (m_at < m_end && *m_at != '"') {
            // Unsigned, since with a signed char the bytes of UTF-8 text from 0x80 up would be
            // negative and be refused as control characters.
            unsigned char c = (unsigned char)*m_at++;
            if (c < 0x20)
                return Fail("a control character in a string");
            if (c != '\\') {
                *out += (char)c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported below as an
            // unclosed string.
            if (m_at == m_end)
                break;
            char e = *m_at++;
            switch (e) {
                case '"': *out += '"'; break;
                case '\\': *out += '\\'; break;
                case '/': *out += '/'; break;
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    unsigned unit;
                    if (!Hex4(&unit))
                        return false;
                    if (unit >= 0xDC00 && unit < 0xE000)
                        return Fail("a lone low surrogate");
                    if (unit >= 0xD800 && unit < 0xDC00) {
                        unsigned low;
                        if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u')
                            return Fail("a lone high surrogate");
                        m_at += 2;
                        if (!Hex4(&low))
                            return false;
                        if (low < 0xDC00 || low >= 0xE000)
                            return Fail("a lone high surrogate");
                        // Joins the pair, ten bits from each half: D83D and DE00 give 0x10000 +
                        // 0xF400 + 0x200 = 0x1F600.
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    }
                    PutUtf8(out, unit);
                    break;
                }
                default:
                    return Fail("an unknown escape");
            }
        }
        if (m_at == m_end)
            return Fail("a string is not closed");
        ++m_at;
        return true;
    }

    bool Number(SceneJson *out) {
        const char *start = m_at;
        if (m_at < m_end && *m_at == '-')
            ++m_at;
        const char *digits = m_at;
        while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
            ++m_at;
        // Refuses a missing digit, as in "-" or ".5", and a leading zero, as in "007"; "0" and
        // "-0" pass.
        if (m_at == digits || (*digits == '0' && m_at - digits > 1))
            return Fail("not a JSON value");
        bool integral = true;
        if (m_at < m_end && *m_at == '.') {
            integral = false;
            const char *fraction = ++m_at;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            if (m_at == fraction)
                return Fail("a number's fraction is empty");
        }
        if (m_at < m_end && (*m_at == 'e' || *m_at == 'E')) {
            // An exponent makes the number non-integral even when its value is whole, so 1e3 does
            // not fit an integer parameter of a scene call.
            integral = false;
            ++m_at;
            if (m_at < m_end && (*m_at == '+' || *m_at == '-'))
                ++m_at;
            const char *exponent = m_at;
            while (m_at < m_end && *m_at >= '0' && *m_at <= '9')
                ++m_at;
            if (m_at == exponent)
                return Fail("a number's exponent is empty");
        }
        // A copy of just the checked characters, so the conversions below stop where the grammar
        // above did.
        std::string text(start, m_at);
        out->kind = SceneJson::NUMBER;
        out->number = strtod(text.c_str(), nullptr);
        if (integral) {
            // strtoll reports overflow through errno but does not clear it on success, and strtod
            // may have set it. 9223372036854775808 overflows, so integral stays false and number
            // holds the value.
            errno = 0;
            out->integer = strtoll(text.c_str(), nullptr, 10);
            out->integral = errno == 0;
        }
        return true;
    }

    const char *m_at;
    const char *m_end;
};

}  // namespace

// With repeated keys the first one wins. The pointer is into this tree and lasts until members
// changes or the tree goes away.
const SceneJson *SceneJson::Find(const char *key) const {
    for (const auto &[name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

bool SceneJsonParse(const std::string &text, SceneJson *out, std::string *why) {
    Reader reader(text);
    *out = SceneJson();
    if (reader.Document(out))
        return true;
    *why = reader.m_why;
    // After a failure out may hold the part read so far, so callers should use it only when the
    // result is true.
    return false;
}
