// Player and server text through the string helpers: UTF-8 decoding and encoding, numbers and
// the tokenizer. Besides not crashing, decoding what we encoded gives the same units back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16)
        return 0;

    // The bytes as UTF-8 text.
    std::vector<char> utf8(data, data + size);
    utf8.push_back(0);
    std::vector<char16_t> wide(size + 1);
    unsigned chars = StrFromUtf8(wide.data(), utf8.data(), (unsigned)wide.size());
    if (chars >= wide.size() || wide[chars])
        abort();
    std::vector<char> encoded(StrUtf8Bytes(wide.data(), chars));
    unsigned bytes = StrToUtf8(encoded.data(), wide.data(), (unsigned)encoded.size());
    if (bytes >= encoded.size() || encoded[bytes])
        abort();
    std::vector<char16_t> again(chars + 1);
    if (StrFromUtf8(again.data(), encoded.data(), (unsigned)again.size()) != chars ||
        memcmp(again.data(), wide.data(), chars * sizeof(char16_t)))
        abort();

    // The bytes as UTF-16 units: numbers and tokens never read past the terminator.
    std::vector<char16_t> units(size / 2 + 1);
    memcpy(units.data(), data, size / 2 * 2);
    units.back() = 0;
    const char16_t *text = units.data();
    const char16_t *end = nullptr;
    StrToInt(text, &end, 0);
    if (end < text || end > text + units.size() - 1)
        abort();
    StrToUnsigned(text, &end, 16);
    if (end < text || end > text + units.size() - 1)
        abort();
    StrToFloat(text, &end);
    if (end < text || end > text + units.size() - 1)
        abort();
    const char16_t *cursor = text;
    char16_t token[16];
    while (StrTokenize(&cursor, token, 16, u" ,\t\""))
        if (cursor < text || cursor > text + units.size() - 1 || StrLen(token) > 15)
            abort();
    return 0;
}
