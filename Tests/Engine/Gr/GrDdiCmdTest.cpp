// The shared record reader and the 8-byte address fields.
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Gr/GrDdiCmd.h"

namespace {

// Builds buffers of records word by word.
struct Buf {
    std::vector<u8> bytes;
    // Appends a record with a zeroed body and returns its offset. An offset stays valid when a
    // later Add makes the vector move its bytes, whereas a pointer from At does not.
    u32 Add(u32 size, u32 type) {
        u32 at = (u32)bytes.size();
        bytes.resize(at + size);
        DdiSetHeader(&bytes[at], size, type);
        return at;
    }
    u8 *At(u32 offset) { return &bytes[offset]; }
    // Takes the address and size as they are now, so it belongs after the last Add.
    CDdiReader Reader() const { return CDdiReader(bytes.data(), (u32)bytes.size()); }
};

TEST(GrDdiCmd, AddressFieldsAreEightBytesInPlace) {
    // Sizes and offsets of every record that carries an address.
    struct Case { u32 type, size; std::vector<u32> addresses; } cases[] = {
        {DDI_CMD_GET_DEVICE_INFO, 28, {8, 20}},
        {DDI_CMD_GET_WINDOW, 16, {8}},
        {DDI_CMD_CREATE_CONTEXT, 20, {12}},
        {DDI_CMD_CAPTURE, 36, {8, 28}},
        {DDI_CMD_QUERY_CAPS, 40, {16, 24, 32}},
        {DDI_CMD_QUERY_MODE, 48, {16, 24, 32, 40}},
        {DDI_CMD_PERF_GRAPH_SAMPLE, 20, {12}},
        {DDI_CMD_DRAW_DYNASET, 52, {40}},
        {DDI_CMD_DRAW_GEOSET, 52, {40}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DdiMinRecordBytes(c.type), c.size) << c.type;
        for (u32 offset : c.addresses) {
            // Larger than the biggest record in the table, so each address fits with its full
            // eight bytes.
            u8 record[64] = {};
            int target = 0;
            DdiSetAddr(record, offset, &target);
            EXPECT_EQ(DdiGetAddr<int>(record, offset), &target);
            // Checks the whole stored field, so where pointers have four bytes the upper half must
            // be zero.
            EXPECT_EQ(LoadU64Le(record + offset), (u64)(uintptr_t)&target);
        }
    }
    // The neighbours of the address fields must leave room for eight bytes: the address at 40 ends
    // at 48, and the one at 8 ends at 16.
    EXPECT_EQ(DDI_DRAW_CONSTANT_COUNT, 48u);
    EXPECT_EQ(DDI_CAPTURE_FORMAT, 16u);
    EXPECT_EQ(DDI_CAPTURE_HEIGHT, 24u);
}

TEST(GrDdiCmd, ReaderWalksRecordsAndBatches) {
    Buf buf;
    u32 fog = buf.Add(DDI_FOG_BYTES, DDI_CMD_SET_FOG);
    DdiSetFloat(buf.At(fog), DDI_FOG_END, 100.0f);
    u32 batch = buf.Add(DDI_BATCH_BYTES, DDI_CMD_DRAW_BATCH);
    buf.Add(DDI_SHADER_BYTES, DDI_CMD_DRAW_SHADER);
    buf.Add(DDI_DRAW_BYTES, DDI_CMD_DRAW_GEOSET);
    // The batch's own size covers its fixed part alone, while this field spans that part and the
    // records inside it.
    DdiSetU32(buf.At(batch), DDI_BATCH_BATCH_BYTES, DDI_BATCH_BYTES + DDI_SHADER_BYTES + DDI_DRAW_BYTES);
    buf.Add(8, 19);  // no command: handed on for the consumer to answer
    buf.Add(DDI_CLIP_SIZE(2), DDI_CMD_SET_CLIP_PLANES);
    // The clip record is the last one, so its offset is the buffer's end less its size.
    DdiSetU32(buf.At((u32)buf.bytes.size() - DDI_CLIP_SIZE(2)), DDI_CLIP_COUNT, 2);

    CDdiReader reader = buf.Reader();
    DdiRecord rec;
    ASSERT_EQ(reader.Next(&rec), DDI_READ_RECORD);
    EXPECT_EQ(rec.type, DDI_CMD_SET_FOG);
    EXPECT_EQ(DdiGetFloat(rec.data, DDI_FOG_END), 100.0f);
    ASSERT_EQ(reader.Next(&rec), DDI_READ_RECORD);
    EXPECT_EQ(rec.type, DDI_CMD_DRAW_BATCH);
    // The outer reader steps over the batch and its contents in one go: 16 + 16 + 52 bytes. The
    // records inside are reached through a reader of their own.
    EXPECT_EQ(rec.advance, 84u);
    CDdiReader sub = CDdiReader::Batch(rec);
    DdiRecord inner;
    ASSERT_EQ(sub.Next(&inner), DDI_READ_RECORD);
    EXPECT_EQ(inner.type, DDI_CMD_DRAW_SHADER);
    ASSERT_EQ(sub.Next(&inner), DDI_READ_RECORD);
    EXPECT_EQ(inner.type, DDI_CMD_DRAW_GEOSET);
    // The inner reader stops at the end of the batch although more records follow in the buffer.
    EXPECT_EQ(sub.Next(&inner), DDI_READ_END);
    ASSERT_EQ(reader.Next(&rec), DDI_READ_RECORD);
    EXPECT_EQ(rec.type, 19u);
    ASSERT_EQ(reader.Next(&rec), DDI_READ_RECORD);
    EXPECT_EQ(rec.type, DDI_CMD_SET_CLIP_PLANES);
    EXPECT_EQ(reader.Next(&rec), DDI_READ_END);
}

TEST(GrDdiCmd, ReaderRefusesBadRecords) {
    struct Case {
        const char *name;
        // The words are size, type and then the body. In the last case the batch spans 24 bytes,
        // 16 of them its own, so the 16-byte record inside exceeds the remaining 8 even though the
        // buffer is long enough.
        std::vector<u32> words;
    } cases[] = {
        {"size 0", {0, DDI_CMD_CLEAR, 0, 0}},
        {"size below header", {4, DDI_CMD_RESTART}},
        {"header cut", {8}},
        {"below layout", {12, DDI_CMD_CLEAR, 0}},
        {"past the end", {20, DDI_CMD_CLEAR, 0, 0}},
        {"sub-record at top level", {16, DDI_CMD_DRAW_SHADER, 1, 0}},
        {"batch bytes past the end", {16, DDI_CMD_DRAW_BATCH, 0, 32}},
        {"batch bytes below header", {16, DDI_CMD_DRAW_BATCH, 0, 8}},
        {"clip count past record", {32, DDI_CMD_SET_CLIP_PLANES, 1, 2, 0, 0, 0, 0}},
        {"preload words past record", {16, DDI_CMD_PRELOAD_TEXTURES, 2, 0}},
        {"non-draw record inside batch", {28, DDI_CMD_DRAW_BATCH, 0, 28, 12, DDI_CMD_PRESENT, 0}},
        {"batch inside batch", {32, DDI_CMD_DRAW_BATCH, 0, 32, 16, DDI_CMD_DRAW_BATCH, 0, 16}},
        {"sub-record past batch", {32, DDI_CMD_DRAW_BATCH, 0, 24, 16, DDI_CMD_DRAW_SHADER, 0, 0}},
    };
    for (const Case &c : cases) {
        std::vector<u8> bytes(c.words.size() * 4);
        for (size_t i = 0; i < c.words.size(); i++)
            StoreU32Le(&bytes[i * 4], c.words[i]);
        CDdiReader reader(bytes.data(), (u32)bytes.size());
        DdiRecord rec;
        u32 result = reader.Next(&rec);
        // Some of the batches are sound in themselves and are accepted at top level. Their fault
        // lies inside, so the inner reader has to find it.
        if (result == DDI_READ_RECORD && rec.type == DDI_CMD_DRAW_BATCH) {
            CDdiReader sub = CDdiReader::Batch(rec);
            // Skips the good records. Ending with DDI_READ_END instead would mean that the fault
            // was accepted.
            while ((result = sub.Next(&rec)) == DDI_READ_RECORD) {
            }
            EXPECT_EQ(result, DDI_READ_BAD) << c.name;
            EXPECT_NE(sub.Reason(), nullptr) << c.name;
            continue;
        }
        EXPECT_EQ(result, DDI_READ_BAD) << c.name;
        EXPECT_NE(reader.Reason(), nullptr) << c.name;
        // The reader stays at the bad record.
        EXPECT_EQ(reader.Next(&rec), DDI_READ_BAD) << c.name;
    }
}

}  // namespace
