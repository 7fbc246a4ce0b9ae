// The message-of-the-day file as the server sends it: byte 0 picks the client's territory, byte
// 1 its language, the rest are UTF-16LE units of the file (the byte-order mark added when
// missing). The sections a client keeps must each pass the flag rule by their own tokens, and
// every token list either parses to known bits or names a refused token inside itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Profile.h"
#include "Client/Ui/Account/ActMotd.h"

namespace {

constexpr u32 kKnownBits = 0x7FF | 0x7F0000;

void CheckTokens(const char16_t *text) {
    u32 bits = 0;
    const char16_t *bad = nullptr;
    unsigned units = 0;
    if (ActMotdParseFlagsEx(text, &bits, &bad, &units)) {
        if (bits & ~kKnownBits)
            abort();
        return;
    }
    const size_t length = std::char_traits<char16_t>::length(text);
    if (!bad || bad < text || bad + units > text + length || !units || *bad == u' ' || *bad == u'\t')
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const int territory = int(int8_t(data[0]));
    const unsigned language = data[1];
    std::u16string text((size - 2) / 2, u'\0');
    memcpy(text.data(), data + 2, text.size() * 2);
    if (text.empty() || text[0] != u'\xFEFF')
        text.insert(text.begin(), u'\xFEFF');
    CheckTokens(text.c_str() + 1);

    HProfile profile = ProfileCreate();
    ProfileParse(profile, text.c_str());
    const u32 flags = ActMotdClientFlags(territory, language);
    std::vector<ActMotdEntry> entries;
    ActMotdCollectFile(profile, flags, &entries);

    // Recount what should be kept, section by section.
    size_t kept = 0;
    HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
    while (const char16_t *section = ProfileSectionEnumNext(sections)) {
        const char16_t *exactText = ProfileGetString(profile, section, u"exact", u"", 0);
        const char16_t *partialText = ProfileGetString(profile, section, u"partial", u"", 0);
        CheckTokens(exactText);
        CheckTokens(partialText);
        u32 exact = 0, partial = 0;
        if (!StrCmpI(section, u"ChatFilter") || !ActMotdParseFlags(exactText, &exact) ||
            !ActMotdParseFlags(partialText, &partial))
            continue;
        if ((exact & flags) == exact && (!partial || (partial & flags)))
            ++kept;
    }
    HandleClose(sections);
    HandleClose(profile);
    if (kept != entries.size())
        abort();
    return 0;
}
