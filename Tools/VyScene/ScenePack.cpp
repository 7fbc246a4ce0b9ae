/*
 * Turns a scene line's JSON field values into the bytes of a server message and feeds such bytes
 * to a local connection. ScenePackRecord writes the message id, then a Packer walks the format's
 * commands and the values side by side, appending to one output vector. A cursor moves on with
 * each value taken, and whoever started a walk checks afterwards that no value is left over.
 * SceneConn sets up both ends of the cipher in its constructor, so a packed record can then be
 * enciphered with the server's half and received by the connection.
 */
#include "Tools/VyScene/ScenePack.h"

#include <float.h>
#include <string.h>

#include <cmath>

#include "Base/Os/OsStr.h"

namespace {

// "0x" and up to 16 hex digits.
bool HexBits(const std::string &text, unsigned long long *out) {
    // At least one digit is needed, and at most 16 keeps the shifts below from losing bits; *out
    // is untouched on failure.
    if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    unsigned long long value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        char c = text[i];
        unsigned digit = c >= '0' && c <= '9'   ? (unsigned)(c - '0')
                         : c >= 'a' && c <= 'f' ? (unsigned)(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? (unsigned)(c - 'A' + 10)
                                                : 16u;
        if (digit == 16)
            return false;
        // "0x1F" goes 0, 1, then 1 << 4 | 15 = 31.
        value = value << 4 | digit;
    }
    *out = value;
    return true;
}

// Low byte first: 0x1234 in 2 bytes appends 34 12. Higher bits are dropped silently, so callers
// check the range before.
void PutLe(std::vector<u8> *out, unsigned long long value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((u8)(value >> (8 * i)));
}

// Packs one record. It borrows the entry and the output, which must outlive it, and a failure
// leaves the bytes written so far in the output.
class Packer {
public:
    Packer(const MsgRecvEntry *entry, std::vector<u8> *out) : m_entry(entry), m_out(out) {}
    // Empty until something fails, then the first reason.
    std::string m_why;

    // Fields [first, end of format) from values[*next ...].
    bool Fields(unsigned first, const std::vector<SceneJson> &values, size_t *next) {
        // True between an array's count command and the array command that must follow it.
        bool counted = false;
        for (unsigned i = first; i < m_entry->count; ++i) {
            MsgField field = m_entry->cmds[i];
            unsigned count = MSG_FIELD_COUNT_GET(field);
            switch (MSG_FIELD_TYPE_GET(field)) {
                case MSG_FIELD_DWORD:
                    if (!Int(Take(values, next), 4))
                        return false;
                    break;
                case MSG_FIELD_FLOAT:
                case MSG_FIELD_FLOAT2:
                case MSG_FIELD_FLOAT3: {
                    // Relies on the three float types being numbered in a row: FLOAT2 - FLOAT + 1
                    // = 2 values, each taken separately.
                    unsigned floats = MSG_FIELD_TYPE_GET(field) - MSG_FIELD_FLOAT + 1;
                    for (unsigned k = 0; k < floats; ++k)
                        if (!Float(Take(values, next)))
                            return false;
                    break;
                }
                case MSG_FIELD_INT:
                case MSG_FIELD_INT_ALT:
                    if (!Int(Take(values, next), count))
                        return false;
                    break;
                case MSG_FIELD_BLOB:
                case MSG_FIELD_BLOB_ALT:
                    if (!Blob(Take(values, next), count))
                        return false;
                    break;
                case MSG_FIELD_STRING:
                    if (!String(Take(values, next), count))
                        return false;
                    break;
                case MSG_FIELD_ARRAY_COUNT: {
                    const SceneJson *list = Take(values, next);
                    // A null list lands here too, but Fail keeps the "too few values" that Take
                    // has already set.
                    if (!list || list->kind != SceneJson::ARRAY || list->items.size() > count)
                        return Fail("an array is a list of at most " + std::to_string(count) + " elements");
                    PutLe(m_out, list->items.size(), 2);
                    // The element width is a power of two from the command's index: 0, 1, 2 give
                    // 1, 2, 4 bytes.
                    for (const SceneJson &element : list->items)
                        if (!Int(&element, 1u << MSG_FIELD_INDEX_GET(field)))
                            return false;
                    counted = true;
                    break;
                }
                case MSG_FIELD_ARRAY:
                case MSG_FIELD_ARRAY_ALT:
                    // The count command has already written the elements, so this one takes no
                    // value and only checks the pairing.
                    if (!counted)
                        return Fail("an array without its count");
                    counted = false;
                    break;
                case MSG_FIELD_STRUCT_COUNT: {
                    const SceneJson *groups = Take(values, next);
                    unsigned limit = count < MSG_FIELD_MAX_STRUCT_COUNT ? count : MSG_FIELD_MAX_STRUCT_COUNT;
                    if (!groups || groups->kind != SceneJson::ARRAY || groups->items.size() > limit)
                        return Fail("a repetition is a list of at most " + std::to_string(limit) + " groups");
                    m_out->push_back((u8)groups->items.size());
                    // Each group replays all the commands after this one with a cursor of its own.
                    // Two groups over two later dwords give the byte 2, then 16 bytes; an empty
                    // list gives just the byte 0.
                    for (const SceneJson &group : groups->items) {
                        if (group.kind != SceneJson::ARRAY)
                            return Fail("a repeated group is a list of values");
                        size_t at = 0;
                        if (!Fields(i + 1, group.items, &at))
                            return false;
                        // Take reports too few values; a surplus shows only here.
                        if (at != group.items.size())
                            return Fail("too many values in a group");
                    }
                    // The groups have used up the rest of the format, so going on with the loop
                    // would pack those fields once more.
                    return true;
                }
                default:
                    return Fail("a field type the format does not know");
            }
            if (!m_why.empty())
                return false;
        }
        return true;
    }

private:
    // Keeps the first reason, the one closest to the cause, and returns false so that callers can
    // return it directly.
    bool Fail(const std::string &why) {
        if (m_why.empty())
            m_why = why;
        return false;
    }

    // Null when the values have run out, with the reason already set; that is why the methods
    // below return false on null without one.
    const SceneJson *Take(const std::vector<SceneJson> &values, size_t *next) {
        if (*next >= values.size()) {
            Fail("too few values");
            return nullptr;
        }
        return &values[(*next)++];
    }

    bool Int(const SceneJson *v, unsigned bytes) {
        if (!v)
            return false;
        // A 64-bit shift by 64 is undefined, so 8 bytes take all ones directly; 2 bytes give
        // 65535.
        unsigned long long limit = bytes >= 8 ? ~0ull : (1ull << (8 * bytes)) - 1;
        unsigned long long value = 0;
        bool ok = false;
        // Negative numbers and fractions are refused: a dword of -1 has to be given as
        // "0xFFFFFFFF".
        if (v->kind == SceneJson::STRING)
            ok = HexBits(v->text, &value);
        else if (v->kind == SceneJson::NUMBER && v->integral && v->integer >= 0)
            ok = (value = (unsigned long long)v->integer, true);
        if (!ok || value > limit)
            return Fail("a value does not fit " + std::to_string(bytes) + " unsigned bytes");
        PutLe(m_out, value, bytes);
        return true;
    }

    bool Float(const SceneJson *v) {
        if (!v)
            return false;
        u32 bits;
        // A bit pattern is copied as it is, so it can also carry infinities and NaNs, which the
        // number branch refuses.
        if (v->kind == SceneJson::STRING) {
            unsigned long long value;
            if (!HexBits(v->text, &value) || value > 0xFFFFFFFFull)
                return Fail("a float is a number or a 0x bit pattern");
            bits = (u32)value;
        } else if (v->kind == SceneJson::NUMBER) {
            // Written as a negation so that a NaN fails too; the check comes before the cast,
            // since converting a double beyond float's range is undefined.
            if (!(std::fabs(v->number) <= FLT_MAX))
                return Fail("a float out of range");
            float f = (float)v->number;
            memcpy(&bits, &f, 4);
        } else {
            return Fail("a float is a number or a 0x bit pattern");
        }
        PutLe(m_out, bits, 4);
        return true;
    }

    bool Blob(const SceneJson *v, unsigned bytes) {
        if (!v)
            return false;
        const std::string &hex = v->text;
        if (v->kind != SceneJson::STRING || hex.size() != 2 * (size_t)bytes)
            return Fail("a blob is a hex string of " + std::to_string(bytes) + " bytes");
        for (size_t i = 0; i < hex.size(); i += 2) {
            unsigned long long byte;
            // Each pair borrows HexBits by gaining a prefix: "0a1F" is read as "0x0a" and "0x1F".
            // Two digits cannot exceed a byte.
            if (!HexBits("0x" + hex.substr(i, 2), &byte))
                return Fail("a blob is a hex string of " + std::to_string(bytes) + " bytes");
            m_out->push_back((u8)byte);
        }
        return true;
    }

    bool String(const SceneJson *v, unsigned chars) {
        if (!v)
            return false;
        // The record keeps a terminator; a zero inside would cut the text short.
        if (v->kind != SceneJson::STRING || memchr(v->text.data(), 0, v->text.size()))
            return Fail("a string field takes a JSON string without zeros");
        // One unit per UTF-8 byte is enough, as even a 4-byte sequence becomes only two units; the
        // extra one is for the terminator.
        std::vector<char16_t> units(v->text.size() + 1);
        if (!OsStrFromUtf8Strict(units.data(), v->text.c_str(), units.size()))
            return Fail("a string is not valid UTF-8");
        size_t length = 0;
        while (units[length])
            ++length;
        // Strictly fewer, to leave room for the terminator: a field of 20 takes at most 19 units.
        if (length >= chars)
            return Fail("a string of fewer than " + std::to_string(chars) + " units");
        // The length counts UTF-16 units and no terminator is sent: "hi" becomes 02 00 68 00 69
        // 00.
        PutLe(m_out, length, 2);
        for (size_t i = 0; i < length; ++i)
            PutLe(m_out, units[i], 2);
        return true;
    }

    const MsgRecvEntry *m_entry;
    std::vector<u8> *m_out;
};

}  // namespace

bool ScenePackRecord(const MsgRecvEntry *entry, const SceneJson &fields, std::vector<u8> *wire,
                     std::string *why) {
    wire->clear();
    if (fields.kind != SceneJson::ARRAY) {
        *why = "fields is a list";
        return false;
    }
    // Command 0 holds the message id, so the fields start at command 1.
    PutLe(wire, entry->cmds[0], 2);
    Packer packer(entry, wire);
    size_t next = 0;
    if (!packer.Fields(1, fields.items, &next)) {
        *why = packer.m_why;
        return false;
    }
    if (next != fields.items.size()) {
        *why = std::to_string(fields.items.size() - next) + " values too many";
        return false;
    }
    return true;
}

SceneConn::SceneConn() {
    // Used for both the connection and the exchange below, so that the two ends reach the same
    // key.
    static const u8 s_secret[MSGCONN_KEY_BYTES] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};
    unsigned blobBytes = 0;
    const void *blob = MsgGetKeyBlob(&blobBytes);
    m_conn = MsgConnCreate(nullptr, MSG_CHANNEL_GAME, [](void *, unsigned) { return 1; }, blobBytes, blob,
                           sizeof(s_secret), s_secret);
    if (!m_conn)
        return;
    // The server's half: the same agreed key, then the seed both sides mix into it.
    u8 key[MSGCONN_KEY_BYTES];
    TArray<u8> publicValue;
    MsgKeyExchange(blobBytes, blob, sizeof(s_secret), s_secret, key, &publicValue);
    // The packet type, the size of the whole packet, then the seed bytes.
    u8 seed[2 + MSGCONN_KEY_BYTES] = {MSGCONN_PACKET_SEED, (u8)sizeof(seed)};
    for (unsigned i = 0; i < MSGCONN_KEY_BYTES; ++i)
        seed[2 + i] = (u8)(0x40 + i);
    // Must come before MsgCipherInit, which starts the server's cipher from the mixed key.
    for (unsigned i = 0; i < MSGCONN_KEY_BYTES; ++i)
        key[i] ^= seed[2 + i];
    MsgCipherInit(&m_server, sizeof(key), key);
    // Unlike a plain memset, this clearing is not optimised away.
    explicit_bzero(key, sizeof(key));
    // The seed goes in unenciphered and ahead of any record, since the connection needs it to
    // match m_server. If it is refused, the connection is dropped and Ok() reports false.
    if (!MsgConnReceive(m_conn, seed, sizeof(seed), nullptr)) {
        MsgConnDestroy(m_conn, FALSE, 0);
        m_conn = nullptr;
    }
}

SceneConn::~SceneConn() {
    if (m_conn)
        MsgConnDestroy(m_conn, FALSE, 0);
}

bool SceneConn::Receive(const std::vector<u8> &wire) {
    if (!m_conn)
        return false;
    // Enciphers into a copy, leaving the caller's record as it was packed.
    std::vector<u8> cipher(wire.size());
    MsgCipherApply(&m_server, (unsigned)wire.size(), wire.data(), cipher.data());
    // As the game connection does: a null parameter.
    return MsgConnReceive(m_conn, cipher.data(), (unsigned)cipher.size(), nullptr) != FALSE;
}
