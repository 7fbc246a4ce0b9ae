// Coded strings as hexadecimal words, for readable expectations.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "Base/Rtl/Str.h"

// The words of a coded string through its terminator, as "0105 0000".
inline std::string TextHex(const char16_t *coded) {
    std::string out;
    char word[8];
    for (const char16_t *p = coded;; ++p) {
        snprintf(word, sizeof(word), "%04x", (unsigned)*p);
        out += out.empty() ? "" : " ";
        out += word;
        if (!*p)
            return out;
    }
}

// Words from hexadecimal separated by spaces or dots ("-" for none).
inline std::u16string TextWords(const std::string &hex) {
    std::u16string words;
    if (hex == "-")
        return words;
    std::string text = hex;
    for (char &c : text) {
        if (c == '.')
            c = ' ';
    }
    std::istringstream in(text);
    unsigned word;
    while (in >> std::hex >> word)
        words.push_back((char16_t)word);
    return words;
}

inline std::string TextUtf8(const char16_t *text) {
    std::string out(StrUtf8Bytes(text, StrLen(text)) + 1, '\0');
    unsigned bytes = StrToUtf8(out.data(), text, (unsigned)out.size());
    out.resize(bytes);
    return out;
}
