// Arbitrary bytes as a character's summary from the server and as a stored slot order. No input
// may crash or read outside the bytes; a summary read is encoded and read again to the same
// members, and every list item ends in a slot of its own.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Client/Ui/UiChSummary.h"

namespace {

bool SameMembers(const UiChSummary &a, const UiChSummary &b) {
    if (a.parts.Count() != b.parts.Count())
        return false;
    for (unsigned i = 0; i < a.parts.Count(); ++i)
        if (memcmp(&a.parts[i], &b.parts[i], sizeof(UiChSummary::Part)) != 0)
            return false;
    return a.appearance == b.appearance && a.chapter == b.chapter && !memcmp(a.guildId, b.guildId, sizeof(a.guildId)) &&
           a.level == b.level && a.mapId == b.mapId && a.serverValue == b.serverValue && a.isPvp == b.isPvp &&
           a.profSecondary == b.profSecondary && a.visibilityFlag == b.visibilityFlag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Exactly the bytes given, on the heap, so that a read past them is caught.
    std::vector<u8> bytes(data, data + size);
    UiChSummary summary;
    BOOL outdated;
    if (summary.Decode(unsigned(size), bytes.empty() ? nullptr : bytes.data(), &outdated)) {
        TArray<u8> again;
        summary.Encode(&again);
        UiChSummary back = summary;
        if (!back.Decode(again.Count(), again.Ptr(), &outdated) || outdated || !SameMembers(back, summary))
            __builtin_trap();
    }

    // The same bytes as a stored order over a list of (first byte) items.
    const unsigned count = size ? data[0] : 0;
    std::vector<char16_t> pref(size / 2 + 1, 0);
    if (size >= 2)
        memcpy(pref.data(), data, size / 2 * 2);
    std::vector<CharListItem> items(count, CharListItem{UI_CH_SLOT_NONE, {}});
    for (unsigned i = 0; i < count; ++i)
        items[i].character.name[0] = u'A';
    UiChSlotOrderApply(items.data(), count, pref.data());
    std::vector<u8> taken(count, 0);
    for (const CharListItem &item : items) {
        if (item.index >= count || taken[item.index])
            __builtin_trap();
        taken[item.index] = 1;
    }
    std::vector<char16_t> built(count / 2 + 2);
    UiChSlotOrderBuild(items.data(), count, built.data(), unsigned(built.size()));
    return 0;
}
