/*
 * Converts a character summary between an array of words and a packed little-endian byte record.
 * Writing produces the current version only. Reading first lifts an older record through the From
 * steps, each raising the version by one, and then decodes a single layout. ItemsFit guards every
 * step and the final decode, so the item count is checked against the bytes present before any
 * item is touched.
 */
#include "Client/Char/CharSummary.h"

#include <string.h>

#include "Base/Os/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/VersionUpgrade.h"

namespace {

// Offsets shared by versions 4 to 6; version 3 has no word at 33, its items start there.
enum : unsigned {
    AT_VALUE16 = 2,
    AT_VALUE32 = 4,
    AT_APPEARANCE = 8,
    // Four 32-bit words fill 12 to 27, which is why the flags start at 28.
    AT_WORDS = 12,
    AT_FLAGS = 28,
    AT_COUNT = 32,
    AT_SPARE = 33,
    AT_ITEMS = 37,
    V3_AT_ITEMS = 33,
};

constexpr u32 FLAG_BIT_14 = 1u << 14;

// The record's count when it is at most 5 and bytes hold every item of itemBytes from itemsAt.
bool ItemsFit(unsigned bytes, const u8 *in, unsigned itemsAt, unsigned itemBytes, unsigned *count) {
    // The count is the byte at 32, so at least 33 bytes are needed before it may be read.
    if (bytes <= AT_COUNT)
        return false;
    *count = in[AT_COUNT];
    // Three 5-byte items from 37 need 37 + 15 = 52 bytes; a longer record passes too.
    return *count <= CHAR_SUMMARY_ITEMS_MAX && bytes >= itemsAt + itemBytes * *count;
}

void PutU16(TArray<u8> *dst, unsigned v) {
    u8 b[2];
    StoreU16Le(b, (u16)v);
    dst->AddN(b, 2);
}

void PutU32(TArray<u8> *dst, u32 v) {
    u8 b[4];
    StoreU32Le(b, v);
    dst->AddN(b, 4);
}

// The first 33 bytes of a version-4-or-later record: the version, what version 3 had at 2..27,
// the given flags and the count.
void PutHead(TArray<u8> *dst, unsigned version, const u8 *in, u32 flags, unsigned count) {
    PutU16(dst, version);
    dst->AddN(in + AT_VALUE16, AT_FLAGS - AT_VALUE16);
    PutU32(dst, flags);
    dst->Add((u8)count);
}

BOOL From3(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    const u8 *in = (const u8 *)data;
    unsigned count;
    // ItemsFit must stay first: it proves the head is present before the version is loaded.
    if (!ItemsFit(bytes, in, V3_AT_ITEMS, 4, &count) || LoadU16Le(in) != 3)
        return FALSE;
    // Bits 20 to 23 of the appearance choose the new flags word: 0x00700000 gives 7 and so flags
    // 2, while 0x00100000 gives 1 and flags 1. CharSummaryRead later returns the low four flag
    // bits as the chapter.
    unsigned profession = (LoadU32Le(in + AT_APPEARANCE) >> 20) & 0xF;
    PutHead(dst, 4, in, profession == 7 || profession == 8 ? 2 : 1, count);
    // Inserts the word at 33, which moves the items from 33 to 37.
    PutU32(dst, 0);
    dst->AddN(in + V3_AT_ITEMS, 4 * count);
    return TRUE;
}

BOOL From4(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    const u8 *in = (const u8 *)data;
    unsigned count;
    if (!ItemsFit(bytes, in, AT_ITEMS, 4, &count) || LoadU16Le(in) != 4)
        return FALSE;
    // Keeps bits 0 to 13, sets bit 14 and drops everything above: 0xFFFF8001 becomes 0x4001.
    PutHead(dst, 5, in, (LoadU32Le(in + AT_FLAGS) & (FLAG_BIT_14 - 1)) | FLAG_BIT_14, count);
    // The spare word and the items are adjacent, so one copy takes both: 12 bytes for two items.
    dst->AddN(in + AT_SPARE, AT_ITEMS - AT_SPARE + 4 * count);
    return TRUE;
}

BOOL From5(unsigned bytes, const void *data, void *, TArray<u8> *dst) {
    const u8 *in = (const u8 *)data;
    unsigned count;
    if (!ItemsFit(bytes, in, AT_ITEMS, 4, &count) || LoadU16Le(in) != 5)
        return FALSE;
    // The head is copied whole and its version then overwritten at the start of dst, so dst must
    // be empty on entry.
    dst->AddN(in, AT_ITEMS);
    StoreU16Le(dst->Ptr(), 6);
    for (unsigned i = 0; i < count; ++i) {
        dst->AddN(in + AT_ITEMS + 4 * i, 4);
        // Items grow from 4 to 5 bytes; the added byte is read back as the item's extra, here 0.
        dst->Add(0);
    }
    return TRUE;
}

// Indexed by the version a step starts from. Raising CHAR_SUMMARY_VERSION without adding a step
// leaves the last entry null.
const VersionUpgradeStep s_steps[CHAR_SUMMARY_VERSION] = {nullptr, nullptr, nullptr, From3, From4, From5};

}  // namespace

BOOL CharSummaryWrite(const CharSummaryData *data, TArray<u8> *out) {
    const u32 *d = data->words;
    unsigned count = d[CHAR_SUMMARY_ITEM_COUNT];
    // Checked before the first append, so a refused summary leaves out as it was.
    if (count > CHAR_SUMMARY_ITEMS_MAX) {
        LogMsg(LOG_TYPE_ERROR, "Character summary not written: %u items", count);
        return FALSE;
    }
    // Each field is masked before its shift so that an oversized value cannot spill into its
    // neighbour. Chapter 2 with only flag 14 set packs to 0x4002.
    u32 flags = (d[CHAR_SUMMARY_CHAPTER] & 0xF) | (d[CHAR_SUMMARY_FLAGS_4] & 0x1F) << 4 |
                (d[CHAR_SUMMARY_FLAG_9] & 1) << 9 | (d[CHAR_SUMMARY_FLAGS_10] & 0xF) << 10 |
                (d[CHAR_SUMMARY_FLAG_14] & 1) << 14;
    PutU16(out, CHAR_SUMMARY_VERSION);
    PutU16(out, d[CHAR_SUMMARY_VALUE16]);
    PutU32(out, d[CHAR_SUMMARY_VALUE32]);
    PutU32(out, d[CHAR_SUMMARY_APPEARANCE]);
    for (unsigned i = 0; i < 4; ++i)
        PutU32(out, d[CHAR_SUMMARY_WORDS + i]);
    PutU32(out, flags);
    out->Add((u8)count);
    PutU32(out, 0);  // readers ignore it
    for (unsigned i = 0; i < count; ++i) {
        // Only the low 16 bits are stored: an id of 0x12345 would come back as 0x2345.
        PutU16(out, d[CHAR_SUMMARY_ITEM_IDS + i]);
        PutU16(out, d[CHAR_SUMMARY_ITEM_COLORS + i]);
        out->Add((u8)d[CHAR_SUMMARY_ITEM_EXTRAS + i]);
    }
    return TRUE;
}

BOOL CharSummaryRead(unsigned bytes, const void *record, CharSummaryData *out, BOOL *upgraded) {
    if (upgraded)
        *upgraded = FALSE;
    if (bytes < 2) {
        LogMsg(LOG_TYPE_ERROR, "Character summary refused: %u bytes", bytes);
        return FALSE;
    }
    unsigned version = LoadU16Le(record);
    if (version > CHAR_SUMMARY_VERSION) {
        LogMsg(LOG_TYPE_ERROR, "Character summary refused: version %u", version);
        return FALSE;
    }
    // Declared at this level because in may point into its storage until the decode ends.
    TArray<u8> upgradedRecord;
    const u8 *in = (const u8 *)record;
    if (version < CHAR_SUMMARY_VERSION) {
        if (VersionUpgrade(bytes, record, version, CHAR_SUMMARY_VERSION, s_steps, nullptr, &upgradedRecord) !=
            CHAR_SUMMARY_VERSION) {
            LogMsg(LOG_TYPE_ERROR, "Character summary refused: version %u does not upgrade", version);
            return FALSE;
        }
        in = upgradedRecord.Ptr();
        bytes = upgradedRecord.Count();
    }
    unsigned count;
    if (!ItemsFit(bytes, in, AT_ITEMS, 5, &count)) {
        LogMsg(LOG_TYPE_ERROR, "Character summary refused: %u bytes do not hold its items", bytes);
        return FALSE;
    }
    // Set only once the upgraded record has also passed the item check; on every refusal it stays
    // FALSE.
    if (upgraded && version < CHAR_SUMMARY_VERSION)
        *upgraded = TRUE;

    CharSummaryData data;
    // Item slots past the count stay 0. Decoding into a local means out is assigned only after all
    // checks have passed.
    memset(&data, 0, sizeof(data));
    u32 *d = data.words;
    u32 flags = LoadU32Le(in + AT_FLAGS);
    d[CHAR_SUMMARY_APPEARANCE] = LoadU32Le(in + AT_APPEARANCE);
    d[CHAR_SUMMARY_CHAPTER] = flags & 0xF;
    for (unsigned i = 0; i < 4; ++i)
        d[CHAR_SUMMARY_WORDS + i] = LoadU32Le(in + AT_WORDS + 4 * i);
    d[CHAR_SUMMARY_ITEM_COUNT] = count;
    for (unsigned i = 0; i < count; ++i) {
        const u8 *item = in + AT_ITEMS + 5 * i;
        d[CHAR_SUMMARY_ITEM_IDS + i] = LoadU16Le(item);
        d[CHAR_SUMMARY_ITEM_COLORS + i] = LoadU16Le(item + 2);
        d[CHAR_SUMMARY_ITEM_EXTRAS + i] = item[4];
    }
    // The shift binds tighter than the mask, so this is bits 4 to 8, mirroring the packing in
    // CharSummaryWrite.
    d[CHAR_SUMMARY_FLAGS_4] = flags >> 4 & 0x1F;
    d[CHAR_SUMMARY_VALUE16] = LoadU16Le(in + AT_VALUE16);
    d[CHAR_SUMMARY_VALUE32] = LoadU32Le(in + AT_VALUE32);
    d[CHAR_SUMMARY_FLAG_9] = flags >> 9 & 1;
    d[CHAR_SUMMARY_FLAGS_10] = flags >> 10 & 0xF;
    d[CHAR_SUMMARY_FLAG_14] = flags >> 14 & 1;
    *out = data;
    return TRUE;
}
