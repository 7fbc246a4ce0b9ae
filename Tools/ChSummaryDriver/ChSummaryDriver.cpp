// Runs the character summary and the list rules for their model test
// (Tests/Tools/ChSummaryRefTest.py). One command a line on standard input, one answer line each:
//   decode HEX            -> RESULT OUTDATED MEMBERS (from a fresh summary)
//   encode MEMBERS        -> HEX of the encoded record
//   sort ORDER ITEM...    -> the items' input positions in sorted order; ITEM is
//                            INDEX,SUMMARYBYTES,NAMEHEX,SUMMARYHEX (NAMEHEX UTF-16LE, '-' empty)
//   slots COUNT NAMED HEX -> CONSISTENT INDEXES... / HEX: COUNT items of which the first NAMED
//                            have names, the stored order HEX (UTF-16LE units, '-' none) applied,
//                            then the order built from the result
// MEMBERS: appearance chapter guild0..3 level map serverValue pvp secondary flag count
// {compositeId color dye}...
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Ui/UiChSummary.h"

namespace {

// Takes two digits at a time, so "0aff" gives the bytes 0x0a and 0xff. A lone last digit is
// dropped, and "-" stands for no bytes.
std::vector<u8> FromHex(const std::string &hex) {
    std::vector<u8> bytes;
    if (hex == "-")
        return bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(u8(strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
    return bytes;
}

std::string ToHex(const u8 *bytes, size_t count) {
    std::string hex;
    // Room for two digits and the terminator that snprintf adds.
    char two[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(two, sizeof(two), "%02x", bytes[i]);
        hex += two;
    }
    // No bytes are written as "-", the form FromHex reads back, so the field is never blank.
    return hex.empty() ? "-" : hex;
}

// Prints the members in the order in which Encode reads them, so the part of a decode answer after
// its first two numbers can be passed to encode as it stands.
void PrintMembers(const UiChSummary &s) {
    printf("%u %u %u %u %u %u %u %u %u %u %u %u %u", s.appearance, s.chapter, s.guildId[0], s.guildId[1],
           s.guildId[2], s.guildId[3], s.level, s.mapId, s.serverValue, s.isPvp, s.profSecondary, s.visibilityFlag,
           s.parts.Count());
    for (const UiChSummary::Part &p : s.parts)
        printf(" %u %u %u", p.compositeId, p.color, p.dye);
}

void Decode(std::istringstream &in) {
    std::string hex;
    in >> hex;
    const std::vector<u8> bytes = FromHex(hex);
    UiChSummary summary;
    // Starts at 7, which is neither TRUE nor FALSE, so a Decode that leaves the flag untouched
    // shows up in the answer.
    BOOL outdated = 7;
    const int result = summary.Decode(unsigned(bytes.size()), bytes.data(), &outdated);
    printf("%d %d ", result, outdated);
    PrintMembers(summary);
}

void Encode(std::istringstream &in) {
    UiChSummary s;
    unsigned count = 0;
    in >> s.appearance >> s.chapter >> s.guildId[0] >> s.guildId[1] >> s.guildId[2] >> s.guildId[3] >> s.level >>
        s.mapId >> s.serverValue >> s.isPvp >> s.profSecondary >> s.visibilityFlag >> count;
    // The parts must exist before the loop reads into them; a count of 2 takes six more numbers
    // from the line.
    s.parts.SetCount(count);
    for (UiChSummary::Part &p : s.parts)
        in >> p.compositeId >> p.color >> p.dye;
    TArray<u8> out;
    s.Encode(&out);
    printf("%s", ToHex(out.Ptr(), out.Count()).c_str());
}

// Tags each item with its input position, sorts, and prints the tags in their new order.
void Sort(std::istringstream &in) {
    unsigned order = 0;
    in >> order;
    std::vector<CharListItem> items;
    std::string word;
    while (in >> word) {
        // Zeroed first, so a name or summary shorter than its array is followed by zeros.
        CharListItem item = {};
        std::istringstream fields(word);
        std::string index, bytes, name, summary;
        // For "3,0,-,-" the index is 3, the summary size is 0, and the name and summary are both
        // empty.
        std::getline(fields, index, ',');
        std::getline(fields, bytes, ',');
        std::getline(fields, name, ',');
        std::getline(fields, summary, ',');
        item.index = u32(strtoul(index.c_str(), nullptr, 10));
        // The size comes from the command and not from the length of the hex, so the two can be
        // made to differ.
        item.character.summaryBytes = u32(strtoul(bytes.c_str(), nullptr, 10));
        const std::vector<u8> nameBytes = FromHex(name);
        const std::vector<u8> summaryBytes = FromHex(summary);
        // Copies are skipped when there are no bytes and cut to the size of the array when there
        // are too many.
        if (!nameBytes.empty())
            memcpy(item.character.name, nameBytes.data(), std::min(nameBytes.size(), sizeof(item.character.name)));
        if (!summaryBytes.empty())
            memcpy(item.character.summary, summaryBytes.data(),
                   std::min(summaryBytes.size(), sizeof(item.character.summary)));
        // The position is kept in the first four bytes of the id and moves with the item. If the
        // second of three items sorts first, then the third, then the first, the answer is "1 2
        // 0".
        const u32 position = u32(items.size());
        memcpy(item.character.id, &position, sizeof(position));
        items.push_back(item);
    }
    UiChSortItems(items.data(), unsigned(items.size()), order);
    for (size_t i = 0; i < items.size(); ++i) {
        u32 position;
        memcpy(&position, items[i].character.id, sizeof(position));
        printf("%s%u", i ? " " : "", position);
    }
}

void Slots(std::istringstream &in) {
    unsigned count = 0, named = 0;
    std::string hex;
    in >> count >> named >> hex;
    std::vector<CharListItem> items(count);
    for (unsigned i = 0; i < count; ++i) {
        // Every item starts without a slot, so other indexes in the answer come from applying the
        // order.
        items[i].index = UI_CH_SLOT_NONE;
        if (i < named)
            items[i].character.name[0] = u'A';
    }
    const std::vector<u8> prefBytes = FromHex(hex);
    // The extra unit stays zero and ends the text. Four bytes give two units and the terminator;
    // an odd last byte is left out.
    std::vector<char16_t> pref(prefBytes.size() / 2 + 1, 0);
    if (prefBytes.size() >= 2)
        memcpy(pref.data(), prefBytes.data(), prefBytes.size() / 2 * 2);
    // "-" passes a null pointer, which is not the same as passing an empty order.
    const BOOL consistent = UiChSlotOrderApply(items.data(), count, hex == "-" ? nullptr : pref.data());
    printf("%d", consistent);
    for (const CharListItem &item : items)
        printf(" %u", item.index);
    // Prefilled with 0xFFFF and printed whole, so units that the build does not write appear as
    // ffff. A count of 5 gives 4 units, or 16 hex digits.
    std::vector<char16_t> built(count / 2 + 2, 0xFFFF);
    UiChSlotOrderBuild(items.data(), count, built.data(), unsigned(built.size()));
    printf(" / %s", ToHex(reinterpret_cast<const u8 *>(built.data()), built.size() * 2).c_str());
}

}  // namespace

// Each line gets its own string stream, so unread words or a failed read do not affect the next
// command.
int main() {
    std::string line;
    char buffer[65536];
    // A command has to fit the buffer, newline and terminator included, because fgets returns a
    // longer line in pieces and each piece would be taken as a command.
    while (fgets(buffer, sizeof(buffer), stdin)) {
        std::istringstream in(buffer);
        std::string command;
        in >> command;
        if (command == "decode")
            Decode(in);
        else if (command == "encode")
            Encode(in);
        else if (command == "sort")
            Sort(in);
        else if (command == "slots")
            Slots(in);
        else
            printf("unknown");
        printf("\n");
        // Sends the answer out at once, since stdout to a pipe is buffered and a caller may wait
        // for this line before it writes the next command.
        fflush(stdout);
    }
    return 0;
}
