// Player and server text through the name, e-mail and chat rules. Byte 0 picks the destination
// size, the rest are UTF-16LE units. Every checker must stay inside its destination and
// terminate it; the word filter must change only units it turns into '-'.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Net/GameLib/ChatText.h"
#include "Net/GameLib/Name.h"

namespace {

// Sits one unit past the room each call is told about, so a write beyond dstChars shows up as a
// changed value.
constexpr char16_t GUARD = 0xBEEF;

// Expects dst to hold dstChars + 1 units, the last being the guard. A length below dstChars means
// the terminator lies inside the stated room.
void CheckDst(const std::vector<char16_t> &dst, unsigned dstChars) {
    if (dst[dstChars] != GUARD || StrLen(dst.data()) >= dstChars)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    // Gives 2 to 65 units: a byte of 64 gives 2, a byte of 63 gives 65. There is thus room for at
    // least one character and its terminator.
    const unsigned dstChars = 2 + data[0] % 64;
    // The extra unit stays zero and terminates the text. With size 6, five bytes follow the first:
    // two units are copied, the odd byte is dropped and the vector holds three.
    std::vector<char16_t> text((size - 1) / 2 + 1, 0);
    memcpy(text.data(), data + 1, (size - 1) / 2 * 2);

    // One buffer serves all the calls below and the guard is never rewritten, so it has to survive
    // each of them.
    std::vector<char16_t> dst(dstChars + 1, GUARD);
    for (unsigned mode = 0; mode < NAME_MODES; ++mode) {
        u32 failed;
        unsigned vacant;
        NameValidateCharacter(dst.data(), text.data(), dstChars, mode, &failed, &vacant);
        CheckDst(dst, dstChars);
        NameValidateGuild(dst.data(), text.data(), dstChars, mode, &failed, &vacant);
        CheckDst(dst, dstChars);
        NameValidateGuildTag(dst.data(), text.data(), dstChars, mode, &failed, &vacant);
        CheckDst(dst, dstChars);
    }
    // Runs through all combinations of the three low flag bits.
    for (u32 flags = 0; flags < 8; ++flags) {
        NameValidateEmail(dst.data(), text.data(), dstChars, flags);
        CheckDst(dst, dstChars);
        NameCleanEmail(dst.data(), text.data(), dstChars, flags);
        CheckDst(dst, dstChars);
    }
    for (unsigned territory = 0; territory < CHAT_TERRITORIES; ++territory) {
        u32 failure;
        ChatTextFilter(dst.data(), text.data(), dstChars, territory, territory & 1, &failure);
        CheckDst(dst, dstChars);
    }

    // Normalizing works in place, so it gets a copy; the result may shrink but not grow, as the
    // buffer has no spare room.
    std::vector<char16_t> name(text);
    NameNormalizeSpaces(name.data());
    if (StrLen(name.data()) > StrLen(text.data()))
        abort();

    // Levels 0 and 4 must leave the text unchanged, while 1 to 3 may only put '-' in place of a
    // unit.
    for (unsigned level = 0; level <= 4; ++level) {
        std::vector<char16_t> filtered(text);
        ChatFilterProfanity(filtered.data(), level);
        for (size_t i = 0; i < text.size(); ++i)
            if (filtered[i] != text[i] && (filtered[i] != u'-' || !level || level > 3))
                abort();
    }
    return 0;
}
