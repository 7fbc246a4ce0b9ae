// A small reader of the JSON transcriptions under Tests/Data: objects, arrays, strings without
// escapes, integers, true, false and null. A malformed file ends the test with an exception.
#pragma once

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Tests/TestSupport.h"

// One parsed value. kind tells which member holds it: number for NUMBER and BOOL (1 or 0), text
// for STRING, items for ARRAY, fields for OBJECT. The others stay empty or zero.
struct TestJson {
    enum Kind { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT } kind = NUL;
    long long number = 0;
    std::string text;
    std::vector<TestJson> items;
    std::map<std::string, TestJson> fields;

    // at() throws std::out_of_range for a missing key or index, so a lookup never adds a field.
    const TestJson &operator[](const std::string &key) const { return fields.at(key); }
    const TestJson &operator[](size_t i) const { return items.at(i); }
    bool IsNull() const { return kind == NUL; }
    // A string of a hexadecimal number ("0x59").
    unsigned long Hex() const { return std::strtoul(text.c_str(), nullptr, 16); }
    // The number, or orNull for null.
    long long NumberOr(long long orNull) const { return kind == NUL ? orNull : number; }
};

class TestJsonReader {
public:
    explicit TestJsonReader(std::string text) : m_s(std::move(text)) {}

    // Recursive descent: the first character after whitespace picks the branch, containers call
    // Value again for their elements, and each branch leaves m_i just past what it read.
    TestJson Value() {
        Skip();
        TestJson v;
        const char c = At();
        if (c == '{') {
            v.kind = TestJson::OBJECT;
            ++m_i;
            // Skip runs before each test for the closing brace, so an empty object and space
            // before the brace both work; text that ends too soon throws in At.
            while (Skip(), At() != '}') {
                const std::string key = Value().text;
                Expect(':');
                // A repeated key overwrites the earlier value.
                v.fields[key] = Value();
                Comma();
            }
            ++m_i;
        } else if (c == '[') {
            v.kind = TestJson::ARRAY;
            ++m_i;
            while (Skip(), At() != ']') {
                v.items.push_back(Value());
                Comma();
            }
            ++m_i;
        } else if (c == '"') {
            v.kind = TestJson::STRING;
            const size_t end = m_s.find('"', m_i + 1);
            if (end == std::string::npos)
                throw std::runtime_error("unterminated string");
            v.text = m_s.substr(m_i + 1, end - m_i - 1);
            m_i = end + 1;
        } else if (Word("null")) {
            v.kind = TestJson::NUL;
        } else if (Word("true")) {
            v.kind = TestJson::BOOL;
            v.number = 1;
        } else if (Word("false")) {
            v.kind = TestJson::BOOL;
        } else {
            v.kind = TestJson::NUMBER;
            size_t used = 0;
            // stoll throws when no number starts here, which is also how an unknown word is
            // rejected. used carries m_i past the sign and digits.
            v.number = std::stoll(m_s.substr(m_i), &used);
            m_i += used;
        }
        return v;
    }

    static TestJson ReadFile(const char *relative) {
        std::ifstream in(TestDataPath(relative));
        if (!in)
            throw std::runtime_error(std::string("no file ") + relative);
        std::stringstream text;
        text << in.rdbuf();
        // Only the first value is read; text after it is not looked at.
        return TestJsonReader(text.str()).Value();
    }

private:
    char At() const {
        if (m_i >= m_s.size())
            throw std::runtime_error("unexpected end");
        return m_s[m_i];
    }
    void Skip() {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
    }
    void Expect(char c) {
        Skip();
        if (At() != c)
            throw std::runtime_error(std::string("expected ") + c);
        ++m_i;
    }
    // Takes a comma when there is one and demands none, so the last element needs no special case
    // and a trailing comma passes.
    void Comma() {
        Skip();
        if (At() == ',')
            ++m_i;
    }
    bool Word(const char *word) {
        const std::string w(word);
        if (m_s.compare(m_i, w.size(), w) != 0)
            return false;
        m_i += w.size();
        return true;
    }
    std::string m_s;
    size_t m_i = 0;
};
