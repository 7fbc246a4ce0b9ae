// Values the server tunes by name: two number tables and a string table in the mission context,
// filled by 0x182, 0x184 and 0x183 and kept across game connections.
#include <cstring>
#include <string>

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Client/Mission/MissionCli.h"
#include "Client/Mission/MissionCliInt.h"
#include "Client/World/World.h"
#include "Client/World/WorldMsg.h"

namespace {

// A name field holds 127 units and its terminator; each unit takes at most 3 bytes of UTF-8.
constexpr unsigned NAME_UNITS = 128;
constexpr unsigned VALUE_UNITS = 256;

// The 8-bit name of a received name: strict UTF-8, cut on a character boundary. FALSE for text
// that is not valid UTF-16.
BOOL NameFromWire(const char16_t *wire, std::string *name) {
    char utf8[3 * NAME_UNITS + 1];
    if (!OsStrToUtf8Strict(utf8, wire, sizeof(utf8)))
        return FALSE;
    size_t n = std::strlen(utf8);
    if (n > MISSION_SERVER_VALUE_NAME_BYTES) {
        n = MISSION_SERVER_VALUE_NAME_BYTES;
        while (n && ((u8)utf8[n] & 0xC0) == 0x80)
            --n;
    }
    name->assign(utf8, n);
    return TRUE;
}

// Replaces or adds the name's value; a new name past the table's cap is refused.
template <typename Map, typename Value>
void Store(u32 msgId, Map &table, const std::string &name, Value &&value) {
    auto it = table.find(name);
    if (it != table.end()) {
        it->second = std::forward<Value>(value);
        return;
    }
    if (table.size() >= MISSION_SERVER_VALUE_NAMES) {
        WorldDrop(msgId, "server value table full");
        return;
    }
    table.emplace(name, std::forward<Value>(value));
}

}  // namespace

void MissionValuesRecv(const WorldMsgReader &r) {
    char16_t wire[NAME_UNITS];
    r.String(1, wire, NAME_UNITS);
    std::string name;
    if (!NameFromWire(wire, &name)) {
        WorldDrop(r.Id(), "server value name not valid text");
        return;
    }
    MissionServerValueTables &tables = MissionCliGetContext()->serverValues;
    switch (r.Id()) {
        case 0x182:
            Store(r.Id(), tables.numbers1, name, r.U32(2));
            return;
        case 0x184:
            Store(r.Id(), tables.numbers2, name, r.U32(2));
            return;
        case 0x183: {
            char16_t value[VALUE_UNITS];
            r.String(2, value, VALUE_UNITS);
            Store(r.Id(), tables.strings, name, std::u16string(value));
            return;
        }
    }
}

int MissionCliServerValueLookup(const char *name, int defaultValue) {
    ASSERT(name);
    const auto &table = MissionCliGetContext()->serverValues.numbers2;
    auto it = table.find(name);
    return it == table.end() ? defaultValue : (int)it->second;
}

int MissionCliGetServerValue(const char *name, int defaultValue) {
    return MissionCliServerValueLookup(name, defaultValue);
}

void MissionCliSetServerValueForTest(const char *name, int value) {
    auto &table = MissionCliGetContext()->serverValues.numbers2;
    if (!name)
        table.clear();
    else
        table[name] = (u32)value;
}
